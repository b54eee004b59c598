#include "app/command_line.h"
#include "app/dialogue.h"
#include "platform/os.h"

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

} // namespace

int main(int argc, char** argv) {
    const bool dialogue = argc <= 1;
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
