// The binary form's reader: an 84-byte head (header and facet count), then
// one 50-byte record a facet. Faults are given by facet number, or for the
// file as a whole where its length does not fit its count.
#pragma once

#include "io/byte_reader.h"
#include "stl/facet.h"
#include "stl/facet_reading.h"
#include "stl/input_form.h"
#include "stl/stl_fault.h"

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
                                         FacetProgress& progress, StlFault& fault);

// The record's twelve floats as six 64-bit words, two floats a word,
// each float's exponent field raised so that the top bit of its 32-bit
// lane is set exactly when the field reaches the lane's limit; ORed
// together, so that one test decides the whole record. A lane's limit E
// is raised by 2^31 - E * 2^23, which leaves it below 2^32, so no lane
// carries into the next.
inline std::uint64_t record_exponent_flags(const char* p, const std::uint64_t (&raises)[6]) {
    constexpr std::uint64_t exponent_fields = 0x7f8000007f800000;
    std::uint64_t flags = 0;
    for (std::size_t i = 0; i < 6; ++i) {
        std::uint64_t pair;
        std::memcpy(&pair, p + 8 * i, sizeof pair);
        flags |= (pair & exponent_fields) + raises[i];
    }
    return flags & 0x8000000080000000;
}

// Raises for two lanes whose exponent fields must stay below `low` and
// `high`.
constexpr std::uint64_t exponent_raises(std::uint64_t low, std::uint64_t high) {
    return (0x80000000 - (low << 23)) | (0x80000000 - (high << 23)) << 32;
}

// An exponent field of 255: an infinity or NaN.
inline constexpr std::uint64_t not_finite = 255;
// An exponent field of 252 or more: a size of 2^125 or more.
inline constexpr std::uint64_t beyond_tame = 252;

// Whether none of the record's twelve floats is an infinity or NaN.
inline bool record_is_finite(const char* p) {
    constexpr std::uint64_t r = exponent_raises(not_finite, not_finite);
    return record_exponent_flags(p, {r, r, r, r, r, r}) == 0;
}

// Finite, and each vertex's z below 2^125 in size: bent at a radius below
// 2^125 in size, such a vertex cannot leave float range (|R + z| < 2^126,
// so the new x is below that and the new z below 2^127), and needs no
// check. The floats in order: the normal, then x, y, z of each vertex.
inline bool record_is_tame(const char* p) {
    constexpr std::uint64_t f = exponent_raises(not_finite, not_finite);
    constexpr std::uint64_t y_z = exponent_raises(not_finite, beyond_tame);
    constexpr std::uint64_t z_x = exponent_raises(beyond_tame, not_finite);
    return record_exponent_flags(p, {f, f, y_z, f, z_x, y_z}) == 0;
}

// How far ahead of its use a run of records asks for them: a file read
// through views comes from memory the processor has not seen, and its own
// prefetching stops at each page's end, so the asking reaches well into
// the next page (a 4 KiB page holds 82 records).
inline constexpr std::size_t records_asked_ahead = 128;

// The radius below which tame records need no check of their bend.
inline constexpr float tame_radius_limit = 0x1p125f;

// The next facet, or the end after the declared count. A normal or
// coordinate that is not finite is a fault of its facet; an input that
// ends before its facets do, or goes on after them, a fault of the file.
inline FacetReadStatus read_binary_facet(BinaryReader& reader, Facet& facet,
                                         FacetProgress& progress, StlFault& fault) {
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
void describe_damaged_binary(std::string_view head, long long size, StlFault& fault);

} // namespace tubewrap
