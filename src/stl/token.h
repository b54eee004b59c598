// A word of the input, cut to a fixed size so that memory stays fixed
// whatever the input holds.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace tubewrap {

inline constexpr std::size_t token_capacity = 300; // 299 characters and a terminator

struct Token {
    char text[token_capacity] = {};
    std::size_t length = 0;
};

inline std::string_view token_text(const Token& token) {
    return {token.text, token.length};
}

inline void set_token(Token& token, std::string_view text) {
    const std::size_t length = text.size() < token_capacity ? text.size() : token_capacity - 1;
    std::memcpy(token.text, text.data(), length);
    token.text[length] = '\0';
    token.length = length;
}

} // namespace tubewrap
