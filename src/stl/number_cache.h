// Memo tables for the conversion's numbers. An STL mesh writes each vertex
// in about six facets, so the same number texts and the same bent values
// come round again and again; a hit costs a hash and a compare instead of
// a conversion. Results are the uncached ones by construction (a reading
// depends only on the token's bytes, a text only on the value's bits), and
// the tables have a fixed size whatever the mesh.
#pragma once

#include "stl/byte_reader.h"
#include "stl/number_format.h"
#include "stl/number_reading.h"

#include <cstddef>
#include <cstdint>

namespace tubewrap {

inline constexpr std::size_t number_cache_slots = 4096;

// Number tokens of up to 15 bytes, as their two 8-byte words.
struct CachedReading {
    std::uint64_t words[2];
    std::uint8_t length = 0; // token length; 0 marks an empty slot
    std::uint8_t taken;      // bytes the number took (a token such as "1e" keeps the rest)
    float value;
};

struct CachedText {
    std::uint64_t bits;
    std::uint8_t length = 0; // 0 marks an empty slot
    char text[16] = {};      // a hit copies all 16 bytes, so all are defined
};

struct NumberCache {
    CachedReading readings[number_cache_slots];
    CachedText texts[number_cache_slots];
};

// As read_number.
NumberReading read_number_cached(ByteReader& in, NumberCache& cache);

// As format_number; writes up to 16 bytes at out.
char* format_number_cached(NumberCache& cache, char* out, double value);

} // namespace tubewrap
