// Text from the input shown on the console. A file could otherwise drive
// the user's terminal (clear it, retitle it) through the echo or an error
// message that quotes it, so control bytes are shown as \xNN.
#pragma once

#include "io/byte_writer.h"

#include <string_view>

namespace tubewrap {

// Bytes below 0x20 and 0x7F; bytes from 0x80 up pass (names are often UTF-8).
inline bool needs_escape(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

// Shows the text with every byte that needs it written as \xNN.
void show_input_text(ByteWriter& console, std::string_view text);

} // namespace tubewrap
