// Running the built tool in throwaway folders and reading back what it
// left there, for the end-to-end tests.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace tubewrap {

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

// Mounts a tmpfs of the given size (e.g. "64k") on the still empty folder.
// Returns "" on success, otherwise why it could not be done.
std::string mount_small_tmpfs(ScratchFolder& folder, const std::string& size);

enum class RunAs { current_user, unprivileged_user };

// Why the tool cannot be run as the unprivileged user here, or "" if it can.
std::string unprivileged_run_unavailable();

struct ToolRun {
    int exit_status = -1;  // 128 + the signal number if it was killed
    std::string console;   // standard output
    std::string errors;    // standard error
    FolderContents folder; // the folder after the run
};

// Runs the tool in the folder with the typed bytes as its standard input.
ToolRun run_tool(const ScratchFolder& folder, std::string_view typed,
                 RunAs user = RunAs::current_user);

} // namespace tubewrap
