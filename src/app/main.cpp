#include "app/command_line.h"
#include "app/dialogue.h"
#include "app/exit_status.h"
#include "platform/os.h"
#ifdef _WIN32
#include "platform/os_windows.h"
#endif

#include "platform/compiler.h"

#include <cstdlib>
#include <exception>
#include <new>
#include <string_view>

namespace {

constexpr std::string_view dialogue_memory_error =
    "\nMemory error: not enough memory to run\nFINISH!\n";
constexpr std::string_view command_memory_error = "tubewrap: not enough memory to run\n";

// Room on the heap for the libraries' own objects made before main (the
// command line parser's validators), taken before any of them: a start so
// short of memory that even this cannot be had ends as a run without
// memory does, not in a library's start-up. Freed at once, it stays with
// the allocator for those objects.
constexpr std::size_t startup_room = std::size_t{64} << 10;

struct StartupRoom {
    StartupRoom() {
        // Kept in a volatile, or a compiler may drop an allocation that is
        // only freed, and with it the test of its failure.
        void* volatile room = std::malloc(startup_room);
        if (room != nullptr) {
            std::free(room);
            return;
        }
        // Without arguments the dialogue runs, which talks on standard
        // output; otherwise the command, on standard error.
        const std::string_view message =
            tubewrap::start_argument_count() == 1 ? dialogue_memory_error : command_memory_error;
        tubewrap::write_some(message == dialogue_memory_error ? 1 : 2, message.data(),
                             message.size());
        std::_Exit(1);
    }
};

// First of all the objects made before main.
TUBEWRAP_MADE_FIRST StartupRoom startup_room_taken;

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
        return dialogue ? fail(1, dialogue_memory_error) : fail(2, command_memory_error);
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
