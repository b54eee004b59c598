// A word of the input, cut to a fixed size so that memory stays fixed
// whatever the input holds.
#pragma once

#include <cstddef>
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

} // namespace tubewrap
