#include "io/shown_text.h"

#include <cstddef>

namespace tubewrap {

void show_input_text(ByteWriter& console, std::string_view text) {
    constexpr char hex[] = "0123456789ABCDEF";
    // Built in pieces and shown as one text, so a console that shows each
    // text at once does not get it byte by byte.
    char piece[1024];
    std::size_t length = 0;
    for (char c : text) {
        if (length + 4 > sizeof piece) {
            show_text(console, {piece, length});
            length = 0;
        }
        const auto byte = static_cast<unsigned char>(c);
        if (!needs_escape(byte)) {
            piece[length++] = c;
            continue;
        }
        piece[length++] = '\\';
        piece[length++] = 'x';
        piece[length++] = hex[byte >> 4];
        piece[length++] = hex[byte & 0xf];
    }
    show_text(console, {piece, length});
}

} // namespace tubewrap
