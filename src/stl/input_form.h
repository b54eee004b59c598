// Which form an input is in, from its first bytes and, where known, its
// size: an STL file's two forms, or a 3MF package. Many exporters begin a
// binary header with "solid", so the size decides first: 84 bytes of
// header and count, then 50 bytes a facet. A package is a ZIP archive,
// told by its first signature.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tubewrap {

inline constexpr std::size_t binary_header_size = 80;
inline constexpr std::size_t binary_head_size = 84; // the header and the facet count
inline constexpr std::size_t binary_record_size = 50;

enum class InputForm {
    ascii,
    binary,
    damaged_binary, // binary by its bytes, but its size does not fit its count
    three_mf,       // a ZIP archive, taken for a 3MF package
};

// The little-endian facet count in bytes 80 to 83; head holds all 84.
std::uint32_t binary_facet_count(std::string_view head);

// `head` is the input's first 84 bytes (all of it if shorter); `size` the
// whole file's size, or negative where it cannot be known (a pipe).
InputForm form_of_head(std::string_view head, long long size);

// Text that is not STL, told by what it begins with, so that it is named
// for what it is rather than failing as STL does: an OBJ file (its first
// statement, after comments, is one of OBJ's: "v", "f", "o", "mtllib",
// ...), or a 3MF model part standing alone, outside a package (XML whose
// root element is "model"). A text whose first word is "solid" is STL.
enum class ForeignText { none, obj, bare_model };

// The bytes a text is told by, at most.
inline constexpr std::size_t foreign_head_size = 4096;

// `head` is the text's first bytes, up to foreign_head_size.
ForeignText foreign_text_form(std::string_view head);

// Whether the text's first word, past a byte order mark and blanks, is
// "solid" in any case: STL, whatever follows.
bool begins_with_solid(std::string_view head);

} // namespace tubewrap
