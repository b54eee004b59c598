#include "console/banner.h"

#include <string>

namespace tubewrap {

namespace {

constexpr std::string_view home_page = "https://tubewrap.example";
constexpr std::size_t inner_width = 48; // columns between the asterisk pairs
constexpr std::size_t address_indent = 12;
static_assert(address_indent + home_page.size() <= inner_width);

std::string make_banner() {
    const std::string stars(54, '*');
    const std::string blank = "***" + std::string(inner_width, ' ') + "***";
    std::string address = std::string(address_indent, ' ') + std::string(home_page);
    address.resize(inner_width, ' ');
    std::string text(28, '\n');
    for (const std::string& line : {stars, blank, "***" + address + "***", blank, stars}) {
        text += line;
        text += '\n';
    }
    text.append(11, '\n');
    return text;
}

} // namespace

std::string_view banner_text() {
    static const std::string text = make_banner();
    return text;
}

} // namespace tubewrap
