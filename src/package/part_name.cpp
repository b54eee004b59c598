/*
 * Turns a package part name into its ZIP entry name by dropping one leading slash and decoding
 * each percent escape; where an escape fails, it gives back the name undecoded.
 */
#include "package/part_name.h"

namespace tubewrap {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

bool part_entry_name(std::string_view part, std::string& entry) {
    if (part.starts_with('/')) {
        part.remove_prefix(1);
    }
    entry.clear();
    entry.reserve(part.size());
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (part[i] != '%') {
            entry.push_back(part[i]);
            continue;
        }
        const int first = i + 1 < part.size() ? hex_digit(part[i + 1]) : -1;
        const int second = i + 2 < part.size() ? hex_digit(part[i + 2]) : -1;
        // A missing or non-hex digit is -1, so byte is used only after both digits pass; a decoded
        // slash or backslash is also refused, since it would split a segment.
        const char byte = static_cast<char>(first * 16 + second);
        if (first < 0 || second < 0 || byte == '/' || byte == '\\') {
            entry.assign(part);
            return false;
        }
        entry.push_back(byte);
        i += 2;
    }
    return true;
}

} // namespace tubewrap
