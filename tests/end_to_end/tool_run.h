// Running the built tool in throwaway folders and reading back what it
// left there, for the end-to-end tests.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tubewrap {

// Bytes standing in for an earlier run's output in a folder.
inline const std::string earlier_output = "an earlier result\r\n";

// Shortest digits that read back as the float, as the tool names a radius.
std::string shortest(float value);

// A folder's entries by name: a file's bytes, or "" for a subfolder, whose
// name then ends in '/'. Subfolders are not looked into.
using FolderContents = std::map<std::string, std::string>;

// A new empty folder under the system temp folder, removed with all it
// holds (unmounted first, if a file system was mounted on it) at scope end.
struct ScratchFolder {
    std::string path;
    bool mounted = false;

    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

// The helpers below throw std::runtime_error when the test setup itself
// fails, which the test then reports.
std::string read_file(const std::string& path);
void write_folder(const ScratchFolder& folder, const FolderContents& contents);
FolderContents read_folder(const ScratchFolder& folder);

// How the folder differs from the wanted contents, or "" if it does not:
// names, sizes and the first differing byte, never the bytes themselves,
// which may be hundreds of megabytes.
std::string folder_difference(const FolderContents& folder, const FolderContents& wanted);

// Mounts a tmpfs of the given size (e.g. "64k") on the still empty folder.
// Returns "" on success, otherwise why it could not be done.
std::string mount_small_tmpfs(ScratchFolder& folder, const std::string& size);

enum class RunAs { current_user, unprivileged_user };

// Why the tool cannot be run as the unprivileged user here, or "" if it can.
std::string unprivileged_run_unavailable();

struct ToolRun {
    int exit_status = -1;  // 128 + the signal number if it was killed
    std::string console;   // standard output, as far as it was read
    std::string errors;    // standard error
    FolderContents folder; // the folder after the run
    // From the start until the tool was reaped.
    std::chrono::nanoseconds elapsed{};
};

// Runs the tool in the folder with the typed bytes as its standard input.
// It starts with every signal at its default action and none blocked,
// whatever the test runner inherited (a background shell ignores SIGINT and
// SIGQUIT).
ToolRun run_tool(const ScratchFolder& folder, std::string_view typed,
                 RunAs user = RunAs::current_user);

struct ResourceLimit {
    int resource;             // RLIMIT_AS, RLIMIT_FSIZE, RLIMIT_CORE, ...
    unsigned long long bytes; // soft and hard limit alike, as ulimit sets them
};

// What the world does to a run.
struct Disturbance {
    // Set in the child before the exec.
    std::vector<ResourceLimit> limits;
    // If not 0, sent signal_after the start, unless the tool has ended by then.
    int signal = 0;
    std::chrono::nanoseconds signal_after{};
    // The console's reader takes this many bytes and closes the pipe, which
    // holds one page; at 0 it is closed before the tool starts.
    std::optional<std::size_t> console_closed_after;
};

ToolRun run_tool(const ScratchFolder& folder, std::string_view typed,
                 const Disturbance& disturbance);

// The tool's path as the user runs it: the build's, or for the
// unprivileged user a copy in a folder open to all.
std::string tool_path(RunAs user);

// Runs the tool with the arguments in the folder, the bytes as its standard
// input. `console` is then standard output byte for byte: a binary mesh,
// when the output is "-".
ToolRun run_command(const ScratchFolder& folder, const std::vector<std::string>& arguments,
                    std::string_view input = {}, RunAs user = RunAs::current_user);

// Runs another program (a bare name is looked up on PATH) the same way, such
// as a second reader of the tool's output.
ToolRun run_program(const ScratchFolder& folder, const std::vector<std::string>& command,
                    std::string_view input = {}, RunAs user = RunAs::current_user);

} // namespace tubewrap
