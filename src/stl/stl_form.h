// Which form an STL file is in, from its first bytes and, where known, its
// size. Many exporters begin a binary header with "solid", so the size
// decides first: 84 bytes of header and count, then 50 bytes a facet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tubewrap {

inline constexpr std::size_t binary_header_size = 80;
inline constexpr std::size_t binary_head_size = 84; // the header and the facet count
inline constexpr std::size_t binary_record_size = 50;

enum class StlForm {
    ascii,
    binary,
    damaged_binary, // binary by its bytes, but its size does not fit its count
};

// The little-endian facet count in bytes 80 to 83; head holds all 84.
std::uint32_t binary_facet_count(std::string_view head);

// `head` is the file's first 84 bytes (all of it if shorter); `size` the
// whole file's size, or negative where it cannot be known (a pipe).
StlForm detect_stl_form(std::string_view head, long long size);

} // namespace tubewrap
