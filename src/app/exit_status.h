// What both front ends share: the exit statuses and the standard streams.
#pragma once

namespace tubewrap {

inline constexpr int exit_success = 0;
inline constexpr int exit_failure = 1;
inline constexpr int exit_usage_error = 2; // the command line only

inline constexpr int standard_input = 0;
inline constexpr int standard_output = 1;
inline constexpr int standard_error = 2;

} // namespace tubewrap
