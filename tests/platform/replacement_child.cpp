// For the Windows platform tests: begins a replacement of TARGET, writes
// to it, then ends as the first argument says, so that the test can see
// what is left of the new file.
//   replacement_child end|break named|unnamed TARGET
// end: at once, as a process that is killed (TerminateProcess); break: by
// a Ctrl-Break, through the console control handlers as the system calls
// them. Exit status 2: the replacement could not begin; 3: the ending did
// not end the process.
#include "platform/os.h"
#include "platform/os_windows.h"

#include <windows.h>

#include <cstring>
#include <string>

int wmain(int argc, wchar_t** argv) {
    char** args = tubewrap::utf8_arguments(argc, argv);
    if (argc != 4) {
        return 2;
    }
    const std::string ending = args[1];
    const auto kind = std::strcmp(args[2], "named") == 0
                          ? tubewrap::TemporaryKind::named
                          : tubewrap::TemporaryKind::unnamed_where_possible;
    tubewrap::ReplacementFile file;
    if (tubewrap::begin_replacement(file, args[3], kind) != 0 ||
        tubewrap::write_some(file.fd, "new", 3) != 3) {
        return 2;
    }
    if (ending == "end") {
        ::TerminateProcess(::GetCurrentProcess(), 7);
    } else if (ending == "break") {
        // What the system runs on a thread of its own for a Ctrl-Break.
        auto* control_routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(
            ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine")));
        if (control_routine != nullptr) {
            HANDLE thread = ::CreateThread(nullptr, 0, control_routine,
                                           reinterpret_cast<void*>(CTRL_BREAK_EVENT), 0, nullptr);
            ::WaitForSingleObject(thread, 10000);
        }
    }
    return 3;
}
