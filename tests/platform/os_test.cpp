/*
 * Checks that a replacement file, begun with begin_replacement, written through its fd and then
 * either finished or abandoned, leaves the target untouched until the finish and leaves no
 * temporary behind after an abandon, a failure or a catchable signal. Each test works in a fresh
 * temporary folder and compares snapshots of its contents, taken by contents(), before, during and
 * after the replacement. Tests that expect a process to die run that part in a forked child and
 * read its wait status. The file-view tests map a file's pages and check what happens when the
 * file is cut short under the view.
 */
#include "platform/os.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tubewrap {
namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, removed at the end.
struct Folder {
    // Stays empty if mkdtemp fails, which is why every test asserts that it is not empty.
    fs::path path;
    Folder() {
        // mkdtemp fills in the XXXXXX inside the buffer itself, so the pattern string becomes the
        // folder's real name.
        std::string pattern = (fs::temp_directory_path() / "tubewrap-os-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
        }
    }
    ~Folder() {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(path, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
};

// Names and bytes; a folder's name ends in '/'.
using Contents = std::map<std::string, std::string>;

// Lists only the folder's direct entries, without descending into subfolders; the '/' suffix keeps
// a folder apart from a file of the same name.
Contents contents(const Folder& folder) {
    Contents found;
    for (const auto& entry : fs::directory_iterator(folder.path)) {
        if (entry.is_directory()) {
            found[entry.path().filename().string() + "/"] = "";
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        found[entry.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return found;
}

void put(const Folder& folder, const std::string& name, const std::string& bytes) {
    // The temporary stream is flushed and closed at the end of this statement, before any check
    // reads the file.
    std::ofstream(folder.path / name, std::ios::binary) << bytes;
}

bool write_text(int fd, const std::string& text) {
    // A short write counts as a failure here; nothing retries.
    return write_some(fd, text.data(), text.size()) == static_cast<long>(text.size());
}

TEST(Replacement, NewFileAppearsOnlyWhenFinished) {
    // Eight runs in all: two kinds, with or without an earlier file, and finished or abandoned.
    for (TemporaryKind kind : {TemporaryKind::unnamed_where_possible, TemporaryKind::named}) {
        for (bool earlier : {false, true}) {
            for (bool finished : {true, false}) {
                SCOPED_TRACE(std::string(kind == TemporaryKind::named ? "named" : "unnamed") +
                             (earlier ? ", earlier file" : "") +
                             (finished ? ", finished" : ", abandoned"));
                Folder folder;
                ASSERT_FALSE(folder.path.empty());
                Contents before;
                if (earlier) {
                    put(folder, "out.stl", "old");
                    before["out.stl"] = "old";
                }
                const std::string target = (folder.path / "out.stl").string();
                ReplacementFile file;
                ASSERT_EQ(begin_replacement(file, target.c_str(), kind), 0);
                ASSERT_TRUE(write_text(file.fd, "new"));
                // This machine's file systems have unnamed files; the named
                // kind shows its temporary name while writing.
                EXPECT_EQ(file.named, kind == TemporaryKind::named);
                Contents during = before;
                if (kind == TemporaryKind::named) {
                    during["out.stl.partial"] = "new";
                }
                EXPECT_EQ(contents(folder), during);
                Contents after = before;
                if (finished) {
                    // Abandoning must bring the folder back exactly to before: the old file is
                    // untouched and no partial file is left.
                    EXPECT_EQ(finish_replacement(file), 0);
                    after["out.stl"] = "new";
                } else {
                    abandon_replacement(file);
                }
                EXPECT_EQ(contents(folder), after);
            }
        }
    }
}

TEST(Replacement, FailuresLeaveNothing) {
    for (TemporaryKind kind : {TemporaryKind::unnamed_where_possible, TemporaryKind::named}) {
        SCOPED_TRACE(kind == TemporaryKind::named ? "named" : "unnamed");
        Folder folder;
        ASSERT_FALSE(folder.path.empty());
        // A folder where the file should go: the rename fails.
        fs::create_directory(folder.path / "out.stl");
        const std::string target = (folder.path / "out.stl").string();
        ReplacementFile file;
        ASSERT_EQ(begin_replacement(file, target.c_str(), kind), 0);
        ASSERT_TRUE(write_text(file.fd, "new"));
        EXPECT_EQ(finish_replacement(file), EISDIR);
        EXPECT_EQ(contents(folder), (Contents{{"out.stl/", ""}}));

        // A folder that does not exist: nothing can be made.
        const std::string nowhere = (folder.path / "missing" / "out.stl").string();
        // Errors come back as positive errno values, with 0 meaning success.
        EXPECT_EQ(begin_replacement(file, nowhere.c_str(), kind), ENOENT);
    }
}

TEST(Replacement, StaleTemporaryNamesAreLeftAlone) {
    for (TemporaryKind kind : {TemporaryKind::unnamed_where_possible, TemporaryKind::named}) {
        SCOPED_TRACE(kind == TemporaryKind::named ? "named" : "unnamed");
        Folder folder;
        ASSERT_FALSE(folder.path.empty());
        put(folder, "out.stl", "old");
        // The stale bytes survive the run, so begin_replacement neither reuses nor deletes an
        // existing partial name.
        put(folder, "out.stl.partial", "stale");
        const std::string target = (folder.path / "out.stl").string();
        ReplacementFile file;
        ASSERT_EQ(begin_replacement(file, target.c_str(), kind), 0);
        ASSERT_TRUE(write_text(file.fd, "new"));
        EXPECT_EQ(finish_replacement(file), 0);
        EXPECT_EQ(contents(folder), (Contents{{"out.stl", "new"}, {"out.stl.partial", "stale"}}));
    }
}

// In a child: begins a named replacement, writes, and is hit by the signal.
[[noreturn]] void signalled_child(const std::string& target, int signal_number) {
    // A core limit of zero keeps SIGQUIT's core file out of the folder whose contents are
    // compared.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core); // SIGQUIT would dump one into the folder
    ReplacementFile file;
    if (begin_replacement(file, target.c_str(), TemporaryKind::named) != 0 ||
        !write_text(file.fd, "new") || ::access((target + ".partial").c_str(), F_OK) != 0) {
        ::_exit(2);
    }
    ::raise(signal_number);
    ::_exit(3); // the signal must have ended the process
}

TEST(Replacement, SignalsRemoveTheNamedTemporaryAndStillEndTheRun) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(::strsignal(signal_number));
        Folder folder;
        ASSERT_FALSE(folder.path.empty());
        put(folder, "out.stl", "old");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // signalled_child never returns, and it leaves through _exit, so the child does not run
        // the test framework's exit handlers.
        if (child == 0) {
            signalled_child((folder.path / "out.stl").string(), signal_number);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The handler has to remove the file and then let the same signal end the process, so that
        // the parent sees a death by that signal and not an ordinary exit.
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal_number);
        EXPECT_EQ(contents(folder), (Contents{{"out.stl", "old"}}));
    }
}

TEST(Replacement, SignalsIgnoredByTheCallerStayIgnored) {
    // As under nohup: the run must not start dying of a signal it was told
    // to ignore.
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string target = (folder.path / "out.stl").string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The signal is ignored before begin_replacement installs its handlers, so raising it
        // afterward must change nothing, and the child goes on to finish and exit 0.
        std::signal(SIGHUP, SIG_IGN);
        ReplacementFile file;
        if (begin_replacement(file, target.c_str(), TemporaryKind::named) != 0) {
            ::_exit(2);
        }
        ::raise(SIGHUP);
        const bool done = write_text(file.fd, "new") && finish_replacement(file) == 0;
        ::_exit(done ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(contents(folder), (Contents{{"out.stl", "new"}}));
}

// A view holds the file's bytes from its offset on.
TEST(FileViews, AViewHoldsTheFilesBytes) {
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    // The offset passed to map_file_view is a multiple of this value.
    const std::size_t page = view_alignment();
    std::string bytes(3 * page, 'a');
    // A 'b' on the first byte of the second page and a 'c' on its last make a view that starts or
    // ends one byte off fail the comparison.
    bytes[page] = 'b';
    bytes[2 * page - 1] = 'c';
    put(folder, "part.stl", bytes);
    const int fd = open_for_reading((folder.path / "part.stl").string().c_str());
    ASSERT_GE(fd, 0);
    const char* view = map_file_view(fd, static_cast<long long>(page), page);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::string(view, page), bytes.substr(page, page));
    unmap_file_view(view, page);
    close_file(fd);
}

// Another program cutting a viewed file short must not end the run with a
// bare SIGBUS: it says so, removes the pending temporary file, exits 1.
TEST(FileViews, AFileCutShortWhileViewedEndsTheRunWithItsText) {
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::size_t page = view_alignment();
    put(folder, "part.stl", std::string(2 * page, 'a'));
    put(folder, "out.stl", "old");
    const std::string input = (folder.path / "part.stl").string();
    const std::string said = (folder.path / "said").string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child's standard error goes to the file "said", so the parent can read the text
        // printed on the fault.
        const int text = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ReplacementFile file;
        const int fd = open_for_reading(input.c_str());
        if (text < 0 || ::dup2(text, STDERR_FILENO) < 0 || fd < 0 ||
            begin_replacement(file, (folder.path / "out.stl").string().c_str(),
                              TemporaryKind::named) != 0) {
            ::_exit(2);
        }
        // The text is set before the mapping, because it must already be there when the fault
        // arrives.
        set_view_fault_text("part.stl was cut short\n");
        const char* view = map_file_view(fd, 0, 2 * page);
        // Truncating to zero after mapping puts both mapped pages past the file's end.
        if (view == nullptr || ::truncate(input.c_str(), 0) != 0) {
            ::_exit(3);
        }
        // The volatile read cannot be optimized away; touching a page past the end raises SIGBUS,
        // whose handler must print the text, remove out.stl.partial and exit with status 1.
        const volatile char* gone = view + page;
        static_cast<void>(*gone);
        ::_exit(4); // the read must not have returned
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The old out.stl survives, the temporary is gone, and "said" holds exactly the text set
    // earlier.
    EXPECT_EQ(
        contents(folder),
        (Contents{{"out.stl", "old"}, {"part.stl", ""}, {"said", "part.stl was cut short\n"}}));
}

} // namespace
} // namespace tubewrap
