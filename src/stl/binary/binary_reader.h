// The binary form's reader: an 84-byte head (header and facet count), then
// one 50-byte record a facet. Faults are given by facet number, or for the
// file as a whole where its length does not fit its count.
#pragma once

#include "io/byte_reader.h"
#include "stl/facet.h"
#include "stl/facet_reading.h"
#include "stl/input_fault.h"
#include "stl/stl_form.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tubewrap {

struct BinaryReader {
    ByteReader* in = nullptr;
    std::uint32_t declared = 0;   // the count in the head
    unsigned long long taken = 0; // records read so far
};

// Reads the facet of the 50-byte record at p (little-endian floats; the
// project builds for little-endian machines only).
inline Facet binary_record_facet(const char* p) {
    Facet facet;
    std::memcpy(&facet.normal, p, sizeof facet.normal);
    std::memcpy(&facet.vertices, p + 12, sizeof facet.vertices);
    facet.attribute = static_cast<std::uint16_t>(static_cast<unsigned char>(p[48]) |
                                                 static_cast<unsigned char>(p[49]) << 8);
    return facet;
}

// Takes the head; the reader stands at the input's start with its first
// 84 bytes buffered.
void open_binary_stl(BinaryReader& reader);

// read_binary_facet's general case: the end, faults, and records across
// a refill.
FacetReadStatus read_binary_facet_slowly(BinaryReader& reader, Facet& facet,
                                         FacetProgress& progress, InputFault& fault);

// Whether none of the record's twelve floats has the exponent of an
// infinity or NaN.
inline bool record_is_finite(const char* p) {
    constexpr std::uint32_t exponent = 0x7f800000;
    bool finite = true;
    for (std::size_t i = 0; i < 12; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, p + 4 * i, sizeof bits);
        finite &= (bits & exponent) != exponent;
    }
    return finite;
}

// The next facet, or the end after the declared count. A normal or
// coordinate that is not finite is a fault of its facet; an input that
// ends before its facets do, or goes on after them, a fault of the file.
inline FacetReadStatus read_binary_facet(BinaryReader& reader, Facet& facet,
                                         FacetProgress& progress, InputFault& fault) {
    ByteReader& in = *reader.in;
    // The common record: wholly buffered, finite, not past the count.
    if (reader.taken < reader.declared && in.end - in.pos >= binary_record_size &&
        record_is_finite(in.buffer + in.pos)) [[likely]] {
        facet = binary_record_facet(in.buffer + in.pos);
        in.pos += binary_record_size;
        ++reader.taken;
        progress = {true, 3};
        return FacetReadStatus::facet;
    }
    return read_binary_facet_slowly(reader, facet, progress, fault);
}

// Why an input that is not text does not fit the binary form: its size
// (negative where unknown) against the count in its head.
void describe_damaged_binary(std::string_view head, long long size, InputFault& fault);

} // namespace tubewrap
