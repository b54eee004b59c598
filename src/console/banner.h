// The fixed texts of the console dialogue.
#pragma once

#include <string_view>

namespace tubewrap {

// 28 line ends, the five banner lines, 11 line ends.
std::string_view banner_text();

inline constexpr std::string_view prompt_text = "Enter Tube Radius:\n";
inline constexpr std::string_view output_opened_text = "Output File oK!\n";
inline constexpr std::string_view output_not_opened_text = "Output File not found\n";
inline constexpr std::string_view input_opened_text = "File detected and open!\n";
inline constexpr std::string_view input_not_opened_text = "File not found\n";
inline constexpr std::string_view finish_text = "FINISH!\n";

} // namespace tubewrap
