/*
 * Runs the tool, or any command, as a child process inside a scratch folder for end-to-end tests,
 * then collects its console output, error output, exit status, elapsed time and the folder's
 * files. run_tool, run_command and run_program all go through run_process. It feeds the typed
 * input from a temporary file and drains the stdout pipe in drain_console, which can also send a
 * signal or close the pipe early, and then reaps the child. Unprivileged runs put setpriv in front
 * of the command and use a copy of the executable kept in a ScratchFolder that every user can
 * read, made once on first use. ScratchFolder creates a unique temporary folder and removes it,
 * unmounting first if mount_small_tmpfs set mounted; write_folder, read_folder and
 * folder_difference name directories with a trailing slash.
 */
#include "end_to_end/tool_run.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tubewrap {

namespace {

// The unprivileged user: "nobody" on Debian.
constexpr const char* unprivileged_switch[] = {"setpriv", "--reuid=65534", "--regid=65534",
                                               "--clear-groups"};

// Appends strerror(errno), so it must be called straight after the failing call, before anything
// else can overwrite errno.
[[noreturn]] void fail_setup(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// An unlinked temporary file holding the bytes, positioned at the start.
std::FILE* file_holding(std::string_view bytes) {
    // tmpfile gives a file that is removed when closed; a null return falls through to fail_setup.
    std::FILE* file = std::tmpfile();
    // An empty view may have no data pointer at all, which fwrite must not get.
    if (file == nullptr ||
        (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) ||
        std::fflush(file) != 0) {
        fail_setup("cannot make a temporary file");
    }
    // The child's stdin is a dup of this descriptor and shares its offset, so it must point at the
    // first byte before the fork.
    std::rewind(file);
    return file;
}

std::string read_all(std::FILE* file) {
    // The child wrote through a duplicate descriptor that shares this stream's offset, so the
    // stream is rewound to read from the start.
    std::rewind(file);
    std::string bytes;
    char chunk[4096];
    std::size_t n;
    // fread returns 0 at end of file or on error, and either ends the loop, so an error yields
    // whatever arrived so far.
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes.append(chunk, n);
    }
    return bytes;
}

// In the child, between fork and exec: only async-signal-safe calls.
void prepare_child(const Disturbance& disturbance) {
    // Ignored dispositions survive exec, so every signal is set back to default. The mask is then
    // cleared so the signal drain_console sends is not left blocked in the tool.
    for (int number = 1; number < NSIG; ++number) {
        ::signal(number, SIG_DFL); // fails harmlessly for SIGKILL, SIGSTOP
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const ResourceLimit& limit : disturbance.limits) {
        // Soft and hard limits get the same value, so the tool cannot raise its soft limit again;
        // a failed setrlimit exits with 126, like a failed chdir or dup2.
        const rlimit value{static_cast<rlim_t>(limit.bytes), static_cast<rlim_t>(limit.bytes)};
        if (::setrlimit(limit.resource, &value) != 0) {
            ::_exit(126);
        }
    }
}

// Reads the console until the child closes it, or until `budget` bytes have
// arrived (then closes it), sending the signal when it falls due.
void drain_console(int& console, pid_t child, const Disturbance& disturbance,
                   std::chrono::steady_clock::time_point start, std::string& text) {
    // With no console_closed_after the budget is SIZE_MAX, so text.size() never reaches it and
    // reading stops only at end of file.
    const auto signal_time = start + disturbance.signal_after;
    bool signal_due = disturbance.signal != 0;
    const std::size_t budget = disturbance.console_closed_after.value_or(SIZE_MAX);
    // Loops while there is a pipe to read or a signal still to send; once the console is closed,
    // poll gets no descriptors and just sleeps until the signal is due.
    while (console >= 0 || signal_due) {
        // -1 makes poll wait for data with no timeout; this is used when no signal is pending.
        int timeout_ms = -1;
        if (signal_due) {
            const auto left = signal_time - std::chrono::steady_clock::now();
            if (left <= std::chrono::nanoseconds::zero()) {
                ::kill(child, disturbance.signal); // the child is not reaped yet
                signal_due = false;
                continue;
            }
            // Rounded up: waking early would only poll again.
            timeout_ms =
                static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
        }
        pollfd ready{console, POLLIN, 0};
        const int polled =
            ::poll(console >= 0 ? &ready : nullptr, console >= 0 ? 1 : 0, timeout_ms);
        // An EINTR leaves polled negative, and the next test restarts the loop, which recomputes
        // the time left.
        if (polled < 0 && errno != EINTR) {
            fail_setup("cannot poll the console");
        }
        if (polled <= 0) {
            continue;
        }
        char chunk[4096];
        // Each read is capped at what the budget still allows. With a budget of 10000, two full
        // reads give 8192, the third asks for min(4096, 1808) = 1808, and the text then equals the
        // budget.
        const ssize_t n = ::read(console, chunk, std::min(sizeof chunk, budget - text.size()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n > 0) {
            text.append(chunk, static_cast<std::size_t>(n));
        }
        // End of file or a read error means the tool closed its side. Reaching the budget instead
        // closes the reader early, so later writes by the tool find no reader.
        if (n <= 0 || text.size() == budget) {
            if (n <= 0) {
                signal_due = false; // the tool has ended
            }
            ::close(console);
            console = -1;
        }
    }
}

// Runs the command in the folder; fills in all of the result but the folder.
ToolRun run_process(const std::vector<std::string>& command, const std::string& folder,
                    std::string_view typed, const Disturbance& disturbance = {}) {
    // execvp wants a null-terminated array of non-const char pointers; they point into command,
    // which stays alive until exec.
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (const std::string& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);

    // Standard input and error go through files, so neither can block the
    // child while the parent drains the console pipe.
    std::FILE* input = file_holding(typed);
    // The child's stderr is duplicated onto this empty file and read back after the wait.
    std::FILE* errors = file_holding("");
    int console[2];
    if (::pipe(console) != 0) {
        fail_setup("cannot make a pipe");
    }
    // A budget of zero closes the read end before the fork, so the child starts with no reader and
    // drain_console only handles the signal, if any.
    if (disturbance.console_closed_after == 0u) {
        ::close(console[0]);
        console[0] = -1;
    } else if (disturbance.console_closed_after) {
        // One page: the tool cannot get its text into the pipe before the
        // reader closes it, however quickly it runs.
        ::fcntl(console[1], F_SETPIPE_SZ, 4096);
    }
    // Timed from before the fork, so elapsed includes fork, exec and the tool's start-up.
    const auto start = std::chrono::steady_clock::now();
    pid_t child = ::fork();
    if (child < 0) {
        fail_setup("cannot fork");
    }
    if (child == 0) {
        // Exit status 126 means setup failed before exec, and 127 below means execvp could not
        // start the command, following the shell's usual codes.
        if (::chdir(folder.c_str()) != 0 || ::dup2(fileno(input), STDIN_FILENO) < 0 ||
            ::dup2(console[1], STDOUT_FILENO) < 0 || ::dup2(fileno(errors), STDERR_FILENO) < 0) {
            ::_exit(126);
        }
        // The parent closes its copy of the write end right after the fork; otherwise
        // drain_console would never see end of file.
        if (console[0] >= 0) {
            ::close(console[0]);
        }
        ::close(console[1]);
        // Signals and limits are reset only here, so they affect the tool and not the test
        // process.
        prepare_child(disturbance);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(console[1]);

    ToolRun run;
    // The console is drained before waitpid, so a tool that fills the pipe cannot stall while the
    // parent waits for it to exit.
    drain_console(console[0], child, disturbance, start, run.console);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            fail_setup("cannot wait for the child");
        }
    }
    run.elapsed = std::chrono::steady_clock::now() - start;
    // A child killed by a signal gets 128 plus the signal number, as shells report it: SIGKILL, 9,
    // gives 137.
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.errors = read_all(errors);
    std::fclose(input);
    std::fclose(errors);
    return run;
}

// The build folder may sit where the unprivileged user cannot reach (a
// private clone), so that user runs a copy in a folder open to all.
const std::string& shared_tool_copy() {
    // Both statics live until the process exits, so the copy is made once, shared by every later
    // call, and removed when the folder is destroyed at exit.
    static const std::string copy = [] {
        static ScratchFolder folder;
        // 0755 lets every user enter the folder; copy_file would throw if the copy already
        // existed, which the one-time initialisation avoids.
        std::filesystem::permissions(folder.path, std::filesystem::perms(0755));
        std::string path = folder.path + "/tubewrap";
        std::filesystem::copy_file(TUBEWRAP_EXECUTABLE, path);
        std::filesystem::permissions(path, std::filesystem::perms(0755));
        return path;
    }();
    return copy;
}

std::vector<std::string> unprivileged_command(const std::vector<std::string>& command) {
    // setpriv comes first, so {"test", "-x", path} becomes setpriv with the switches followed by
    // test -x path, run under the switched uid and gid.
    std::vector<std::string> full(std::begin(unprivileged_switch), std::end(unprivileged_switch));
    full.insert(full.end(), command.begin(), command.end());
    return full;
}

} // namespace

ScratchFolder::ScratchFolder() {
    // mkdtemp replaces the six X characters in place and creates the folder with mode 0700, so the
    // buffer ends up holding the path.
    std::string pattern = (std::filesystem::temp_directory_path() / "tubewrap-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        fail_setup("cannot make a scratch folder");
    }
    path = pattern;
}

ScratchFolder::~ScratchFolder() {
    // The mount is detached lazily so busy files do not block it; otherwise remove_all would only
    // empty the tmpfs and leave the mount in place.
    if (mounted) {
        ::umount2(path.c_str(), MNT_DETACH);
    }
    // Errors are ignored because a destructor must not throw.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// In one read: the outputs of large meshes run to hundreds of megabytes.
std::string shortest(float value) {
    char digits[32];
    // to_chars with no format gives the shortest text that reads back as the same float; 32
    // characters is more than any float needs.
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    return {digits, written.ptr};
}

std::string read_file(const std::string& path) {
    // Opening at the end makes tellg return the size, so the string is sized once for a single
    // read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        fail_setup("cannot open " + path);
    }
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        fail_setup("cannot read " + path);
    }
    return bytes;
}

void write_folder(const ScratchFolder& folder, const FolderContents& contents) {
    for (const auto& [name, bytes] : contents) {
        std::string path = folder.path + "/" + name;
        // A name ending in a slash makes an empty directory and ignores its bytes; mkdir fails if
        // it already exists.
        if (name.ends_with('/')) {
            if (::mkdir(path.c_str(), 0755) != 0) {
                fail_setup("cannot make " + path);
            }
            continue;
        }
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        // Checking after close also catches a failure to flush the last buffered bytes.
        if (!out) {
            fail_setup("cannot write " + path);
        }
    }
}

FolderContents read_folder(const ScratchFolder& folder) {
    FolderContents contents;
    // Only the top level is read: a subfolder shows up as its name with a trailing slash and empty
    // contents, the same form write_folder accepts.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
        std::string name = entry.path().filename().string();
        if (entry.is_directory()) {
            contents[name + "/"] = "";
        } else {
            contents[name] = read_file(entry.path().string());
        }
    }
    return contents;
}

// Returns an empty string when the folders match; otherwise it gives one note, ending in "; ", for
// each stray, differing or missing entry.
std::string folder_difference(const FolderContents& folder, const FolderContents& wanted) {
    std::string difference;
    for (const auto& [name, bytes] : folder) {
        auto match = wanted.find(name);
        if (match == wanted.end()) {
            difference += "stray " + name + " (" + std::to_string(bytes.size()) + " bytes); ";
        } else if (bytes != match->second) {
            // The reported index is where the two first differ, or the shorter length when one is
            // a prefix of the other: "abc" against "abcd" reports byte 3.
            const auto first = std::mismatch(bytes.begin(), bytes.end(), match->second.begin(),
                                             match->second.end());
            difference += name + " has " + std::to_string(bytes.size()) + " bytes, wanted " +
                          std::to_string(match->second.size()) + ", first differing at byte " +
                          std::to_string(first.first - bytes.begin()) + "; ";
        }
    }
    for (const auto& [name, bytes] : wanted) {
        if (!folder.contains(name)) {
            difference += "no " + name + "; ";
        }
    }
    return difference;
}

std::string mount_small_tmpfs(ScratchFolder& folder, const std::string& size) {
    // Returns a reason instead of throwing, and an empty string on success, so a test can skip
    // itself when not run as root.
    if (::geteuid() != 0) {
        return "mounting a tmpfs needs root";
    }
    std::string options = "size=" + size;
    if (::mount("tmpfs", folder.path.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    }
    // Tells the destructor to unmount before removing the folder.
    folder.mounted = true;
    return "";
}

std::string unprivileged_run_unavailable() {
    if (::geteuid() != 0) {
        return "switching to another user needs root";
    }
    // The probe checks that the unprivileged user can reach and execute the shared copy; a setpriv
    // failure also gives a nonzero status.
    ToolRun probe = run_process(unprivileged_command({"test", "-x", shared_tool_copy()}), "/", "");
    if (probe.exit_status != 0) {
        return "uid 65534 cannot run the tool through setpriv (status " +
               std::to_string(probe.exit_status) + ")";
    }
    return "";
}

ToolRun run_tool(const ScratchFolder& folder, std::string_view typed, RunAs user) {
    // A privileged run uses the built executable where it is; an unprivileged run needs the shared
    // copy.
    std::vector<std::string> command{TUBEWRAP_EXECUTABLE};
    if (user == RunAs::unprivileged_user) {
        command = unprivileged_command({shared_tool_copy()});
    }
    ToolRun run = run_process(command, folder.path, typed);
    // The folder is read only after the child has been reaped, so it includes everything the tool
    // wrote.
    run.folder = read_folder(folder);
    return run;
}

ToolRun run_tool(const ScratchFolder& folder, std::string_view typed,
                 const Disturbance& disturbance) {
    // Disturbed runs always run as the current user.
    ToolRun run = run_process({TUBEWRAP_EXECUTABLE}, folder.path, typed, disturbance);
    run.folder = read_folder(folder);
    return run;
}

std::string tool_path(RunAs user) {
    return user == RunAs::unprivileged_user ? shared_tool_copy() : TUBEWRAP_EXECUTABLE;
}

ToolRun run_command(const ScratchFolder& folder, const std::vector<std::string>& arguments,
                    std::string_view input, RunAs user) {
    // The tool path comes first, then the arguments; run_program adds setpriv for unprivileged
    // runs.
    std::vector<std::string> command{tool_path(user)};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_program(folder, command, input, user);
}

ToolRun run_program(const ScratchFolder& folder, const std::vector<std::string>& command,
                    std::string_view input, RunAs user) {
    ToolRun run =
        run_process(user == RunAs::unprivileged_user ? unprivileged_command(command) : command,
                    folder.path, input);
    run.folder = read_folder(folder);
    return run;
}

} // namespace tubewrap
