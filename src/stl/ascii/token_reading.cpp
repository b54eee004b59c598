#include "stl/ascii/token_reading.h"

#include "io/byte_words.h"

#include <algorithm>
#include <cstring>

namespace tubewrap {

namespace {

// Where the token at in.pos ends within the buffered bytes: at the first
// whitespace byte, or at the buffer's end. Eight bytes at a time while
// there are eight, looking at the bytes below 0x21 only.
std::size_t token_end(const ByteReader& in) {
    const char* buffer = in.buffer;
    std::size_t pos = in.pos;
    const std::size_t end = in.end;
    while (end - pos >= 8) {
        int below = first_space_or_control_byte(load_word(buffer + pos));
        pos += static_cast<std::size_t>(below);
        if (below < 8) {
            if (is_whitespace(buffer[pos])) {
                return pos;
            }
            ++pos; // a control character inside the token
        }
    }
    while (pos < end && !is_whitespace(buffer[pos])) {
        ++pos;
    }
    return pos;
}

} // namespace

bool read_token(ByteReader& in, Token& token) {
    if (!skip_whitespace(in)) {
        return false;
    }
    std::size_t length = 0;
    for (;;) {
        std::size_t stop = token_end(in);
        std::size_t piece = std::min(stop - in.pos, token_capacity - 1 - length);
        std::memcpy(token.text + length, in.buffer + in.pos, piece);
        length += piece;
        in.pos = stop;
        if (stop < in.end || !refill(in)) {
            break;
        }
    }
    token.text[length] = '\0';
    token.length = length;
    return true;
}

bool skip_token(ByteReader& in) {
    if (!skip_whitespace(in)) {
        return false;
    }
    for (;;) {
        in.pos = token_end(in);
        if (in.pos < in.end || !refill(in)) {
            return true;
        }
    }
}

void skip_rest_of_line(ByteReader& in) {
    for (;;) {
        const char* buffer = in.buffer;
        std::size_t pos = in.pos;
        const std::size_t end = in.end;
        while (pos < end && buffer[pos] != '\n' && buffer[pos] != '\r') {
            ++pos;
        }
        in.pos = pos;
        if (pos < end || !refill(in)) {
            return;
        }
    }
}

} // namespace tubewrap
