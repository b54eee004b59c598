#include "stl/stl_form.h"

#include "io/shown_text.h"
#include "stl/ascii/token_reading.h"

namespace tubewrap {

namespace {

// Text has no control bytes but whitespace; bytes from 0x80 up are text
// too, since solid names are often UTF-8.
bool looks_like_text(std::string_view head) {
    for (char c : head) {
        if (needs_escape(static_cast<unsigned char>(c)) && !is_whitespace(c)) {
            return false;
        }
    }
    return true;
}

} // namespace

std::uint32_t binary_facet_count(std::string_view head) {
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        count |= std::uint32_t{static_cast<unsigned char>(head[binary_header_size + i])} << (8 * i);
    }
    return count;
}

StlForm detect_stl_form(std::string_view head, long long size) {
    if (head.size() >= binary_head_size && size >= 0) {
        const auto expected =
            static_cast<unsigned long long>(binary_head_size) +
            static_cast<unsigned long long>(binary_record_size) * binary_facet_count(head);
        if (static_cast<unsigned long long>(size) == expected) {
            return StlForm::binary;
        }
    }
    if (looks_like_text(head)) {
        return StlForm::ascii;
    }
    if (size < 0 && head.size() >= binary_head_size) {
        return StlForm::binary; // its length is checked as it is read
    }
    return StlForm::damaged_binary;
}

} // namespace tubewrap
