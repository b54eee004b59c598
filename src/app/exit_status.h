// What both front ends share: the exit statuses (the standard streams are
// the platform's, in platform/os.h).
#pragma once

namespace tubewrap {

inline constexpr int exit_success = 0;
inline constexpr int exit_failure = 1;
inline constexpr int exit_usage_error = 2; // the command line only

} // namespace tubewrap
