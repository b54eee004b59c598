/*
 * Builds the dialogue's banner at compile time as one fixed block of characters, and hands it out
 * as a view. The banner is 28 line ends, a row of asterisks, three framed lines (one holding an
 * indented address), another row and 11 line ends. Each framed line is 3 + 48 + 3 = 54 columns,
 * the same as a row of asterisks, so each of the five lines takes 55 bytes with its line end. That
 * gives banner_size = 28 + 275 + 11 = 314.
 */
#include "app/banner.h"

#include <array>
#include <cstddef>

namespace tubewrap {

namespace {

constexpr std::string_view home_page = "https://tubewrap.example";
constexpr std::size_t star_width = 54;
constexpr std::size_t inner_width = 48; // columns between the asterisk pairs
constexpr std::size_t address_indent = 12;
// Guarantees that the indented address fits between the asterisks, so inner_width - inside.size()
// cannot wrap.
static_assert(address_indent + home_page.size() <= inner_width);
constexpr std::size_t banner_size = 28 + 5 * (star_width + 1) + 11;

// Built at compile time: the run allocates nothing.
constexpr std::array<char, banner_size> make_banner() {
    std::array<char, banner_size> text{};
    std::size_t at = 0;
    const auto repeat = [&](char c, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            text[at++] = c;
        }
    };
    const auto stars = [&] {
        repeat('*', star_width);
        repeat('\n', 1);
    };
    const auto framed = [&](std::string_view inside) {
        repeat('*', 3);
        for (char c : inside) {
            text[at++] = c;
        }
        repeat(' ', inner_width - inside.size());
        repeat('*', 3);
        repeat('\n', 1);
    };
    repeat('\n', 28);
    stars();
    framed("");
    {
        std::array<char, inner_width> inside{};
        std::size_t n = 0;
        for (std::size_t i = 0; i < address_indent; ++i) {
            inside[n++] = ' ';
        }
        for (char c : home_page) {
            inside[n++] = c;
        }
        framed({inside.data(), n});
    }
    framed("");
    stars();
    repeat('\n', 11);
    return text;
}

constexpr std::array<char, banner_size> banner = make_banner();

} // namespace

// The view points into static storage, so it stays valid for the whole run.
std::string_view banner_text() {
    return {banner.data(), banner.size()};
}

} // namespace tubewrap
