#include "app/command_line.h"
#include "app/dialogue.h"
#include "app/exit_status.h"
#include "platform/os.h"
#ifdef _WIN32
#include "platform/os_windows.h"
#endif

#include <exception>
#include <new>
#include <string_view>

namespace {

// The run allocates nothing and throws nothing once it has started;
// should that ever change, no exception may end the process with a
// temporary file left behind.
int fail(int fd, std::string_view message) {
    tubewrap::remove_pending_temporary();
    tubewrap::write_some(fd, message.data(), message.size());
    return 1;
}

int run(int argc, char** argv) {
    const bool dialogue = argc <= 1;
    // The dialogue talks on standard output; the command on standard
    // error, since its standard output may carry the mesh.
    tubewrap::mark_console_text(dialogue ? tubewrap::standard_output : tubewrap::standard_error);
    try {
        return dialogue ? tubewrap::run_dialogue() : tubewrap::run_command_line(argc, argv);
    } catch (const std::bad_alloc&) {
        return dialogue ? fail(1, "\nMemory error: not enough memory to run\nFINISH!\n")
                        : fail(2, "tubewrap: not enough memory to run\n");
    } catch (...) {
        return dialogue ? fail(1, "\nInternal error: the run stopped unexpectedly\nFINISH!\n")
                        : fail(2, "tubewrap: internal error: the run stopped unexpectedly\n");
    }
}

} // namespace

#ifdef _WIN32
// Windows gives the arguments as UTF-16, so that any name arrives whole;
// the tool works in UTF-8.
int wmain(int argc, wchar_t** argv) {
    return run(argc, tubewrap::utf8_arguments(argc, argv));
}
#else
int main(int argc, char** argv) {
    return run(argc, argv);
}
#endif
