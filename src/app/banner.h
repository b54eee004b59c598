// The dialogue's banner.
#pragma once

#include <string_view>

namespace tubewrap {

// 28 line ends, the five banner lines, 11 line ends.
std::string_view banner_text();

} // namespace tubewrap
