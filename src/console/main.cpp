#include "console/converter_run.h"
#include "platform/os.h"

#include <exception>
#include <new>
#include <string_view>

namespace {

// The run allocates nothing and throws nothing; should that ever change,
// no exception may end the process with a temporary file left behind.
int fail(std::string_view message) {
    tubewrap::remove_pending_temporary();
    tubewrap::write_some(1, message.data(), message.size());
    return 1;
}

} // namespace

int main() {
    try {
        return tubewrap::run_converter();
    } catch (const std::bad_alloc&) {
        return fail("\nMemory error: not enough memory to run\nFINISH!\n");
    } catch (...) {
        return fail("\nInternal error: the run stopped unexpectedly\nFINISH!\n");
    }
}
