#include "stl/input_form.h"

#include "io/shown_text.h"
#include "io/whitespace.h"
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

std::string_view without_leading_blanks(std::string_view text) {
    while (!text.empty() && is_whitespace(text.front())) {
        text.remove_prefix(1);
    }
    return text;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view word) {
    if (text.size() < word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != word[i]) {
            return false;
        }
    }
    return true;
}

// OBJ: blank lines and comments, then a statement OBJ has.
bool begins_as_obj(std::string_view text) {
    for (;;) {
        text = without_leading_blanks(text);
        if (!text.starts_with('#')) {
            break;
        }
        const std::size_t end = text.find_first_of("\r\n");
        if (end == std::string_view::npos) {
            return false; // a comment longer than the head tells nothing
        }
        text.remove_prefix(end);
    }
    for (const std::string_view statement :
         {"v", "vt", "vn", "vp", "f", "l", "p", "o", "g", "s", "mtllib", "usemtl"}) {
        if (text.starts_with(statement) && text.size() > statement.size() &&
            (text[statement.size()] == ' ' || text[statement.size()] == '\t')) {
            return true;
        }
    }
    return false;
}

// XML whose first element, past the declaration, comments and
// instructions, is a "model", with or without a prefix.
bool begins_as_model(std::string_view text) {
    for (;;) {
        text = without_leading_blanks(text);
        if (text.starts_with("<?") || text.starts_with("<!--")) {
            const std::size_t end = text.find(text.starts_with("<?") ? "?>" : "-->");
            if (end == std::string_view::npos) {
                return false;
            }
            text.remove_prefix(end);
            text.remove_prefix(text.front() == '?' ? 2 : 3);
            continue;
        }
        break;
    }
    if (!text.starts_with('<')) {
        return false;
    }
    text.remove_prefix(1);
    const std::size_t name_end = text.find_first_of(" \t\r\n/>");
    if (name_end == std::string_view::npos) {
        return false;
    }
    std::string_view name = text.substr(0, name_end);
    if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) {
        name.remove_prefix(colon + 1);
    }
    return name == "model";
}

// The text past UTF-8's byte order mark and blanks.
std::string_view first_word_on(std::string_view head) {
    if (head.starts_with("\xef\xbb\xbf")) {
        head.remove_prefix(3);
    }
    return without_leading_blanks(head);
}

} // namespace

bool begins_with_solid(std::string_view head) {
    return starts_with_ignoring_case(first_word_on(head), "solid");
}

ForeignText foreign_text_form(std::string_view head) {
    if (begins_with_solid(head)) {
        return ForeignText::none;
    }
    head = first_word_on(head);
    if (begins_as_obj(head)) {
        return ForeignText::obj;
    }
    return begins_as_model(head) ? ForeignText::bare_model : ForeignText::none;
}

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
