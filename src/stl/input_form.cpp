#include "stl/input_form.h"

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

// A byte that UTF-8 text never holds: no character begins or goes on
// with it.
bool never_in_utf8(unsigned char c) {
    return c == 0xc0 || c == 0xc1 || c >= 0xf5;
}

// A head that passes for text but is a binary file's with a wrong count
// (such as 0xFFFFFFFF, which some writers leave for a count unknown):
// the size is the head and whole records, and the count's bytes cannot be
// text. An ASCII file meets both only by a 1 in 50 size and bytes 80 to
// 83 in some encoding other than UTF-8, such as a Latin-1 name there.
bool binary_with_wrong_count(std::string_view head, long long size) {
    const auto head_size = static_cast<long long>(binary_head_size);
    if (size < head_size || (size - head_size) % static_cast<long long>(binary_record_size) != 0) {
        return false;
    }
    for (std::size_t i = binary_header_size; i < binary_head_size; ++i) {
        if (never_in_utf8(static_cast<unsigned char>(head[i]))) {
            return true;
        }
    }
    return false;
}

// A ZIP archive begins with an entry's local header, or, where it has
// none, with its end record.
bool begins_as_zip(std::string_view head) {
    return head.starts_with(std::string_view("PK\x03\x04", 4)) ||
           head.starts_with(std::string_view("PK\x05\x06", 4));
}

} // namespace

std::uint32_t binary_facet_count(std::string_view head) {
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        count |= std::uint32_t{static_cast<unsigned char>(head[binary_header_size + i])} << (8 * i);
    }
    return count;
}

InputForm form_of_head(std::string_view head, long long size) {
    if (head.size() >= binary_head_size && size >= 0) {
        const auto expected =
            static_cast<unsigned long long>(binary_head_size) +
            static_cast<unsigned long long>(binary_record_size) * binary_facet_count(head);
        if (static_cast<unsigned long long>(size) == expected) {
            return InputForm::binary;
        }
        if (binary_with_wrong_count(head, size)) {
            return InputForm::damaged_binary;
        }
    }
    if (begins_as_zip(head)) {
        return InputForm::three_mf;
    }
    if (looks_like_text(head)) {
        return InputForm::ascii;
    }
    if (size < 0 && head.size() >= binary_head_size) {
        return InputForm::binary; // its length is checked as it is read
    }
    return InputForm::damaged_binary;
}

} // namespace tubewrap
