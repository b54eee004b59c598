// The binary form's reader: an 84-byte head (header and facet count), then
// one 50-byte record a facet. Faults are given by facet number, or for the
// file as a whole where its length does not fit its count.
#pragma once

#include "io/byte_reader.h"
#include "stl/facet.h"
#include "stl/facet_reading.h"
#include "stl/input_fault.h"

#include <cstdint>
#include <string_view>

namespace tubewrap {

struct BinaryReader {
    ByteReader* in = nullptr;
    std::uint32_t declared = 0;   // the count in the head
    unsigned long long taken = 0; // records read so far
};

// Reads the facet of the 50-byte record at p (little-endian floats).
Facet binary_record_facet(const char* p);

// Takes the head; the reader stands at the input's start with its first
// 84 bytes buffered.
void open_binary_stl(BinaryReader& reader);

// The next facet, or the end after the declared count. A normal or
// coordinate that is not finite is a fault of its facet; an input that
// ends before its facets do, or goes on after them, a fault of the file.
ReadStatus read_binary_facet(BinaryReader& reader, Facet& facet, FacetProgress& progress,
                             InputFault& fault);

// Why an input that is not text does not fit the binary form: its size
// (negative where unknown) against the count in its head.
void describe_damaged_binary(std::string_view head, long long size, InputFault& fault);

} // namespace tubewrap
