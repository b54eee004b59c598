// The command: `tubewrap -r RADIUS [options] INPUT OUTPUT`, for scripts
// and pipes. No banner and no echo; messages go to standard error.
#pragma once

namespace tubewrap {

// Exit status 0 on success, 1 when the conversion fails, 2 for a usage error.
int run_command_line(int argc, char** argv);

} // namespace tubewrap
