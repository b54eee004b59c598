// The Windows side of os.h: the same promises as the Unix tests make, by
// Windows' own means, and what only Windows needs (UTF-16 names, CR LF
// console text, bytes that the C runtime's text mode would change).
#include "platform/os.h"
#include "platform/os_windows.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <io.h>

namespace tubewrap {
namespace {

namespace fs = std::filesystem;

std::string utf8_of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// A folder of its own for each test, removed at the end. Its name has
// letters beyond ASCII, as a user's folder may.
struct Folder {
    fs::path path;
    Folder() {
        static int count = 0;
        path = fs::temp_directory_path() /
               (L"tubewrap-os-\u00e4\u00df-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                std::to_wstring(count++));
        fs::create_directory(path);
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string utf8(const fs::path& name) const { return utf8_of(path / name); }
};

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Names (UTF-8) and bytes; a folder's name ends in '/'.
using Contents = std::map<std::string, std::string>;

Contents contents(const Folder& folder) {
    Contents found;
    for (const auto& entry : fs::directory_iterator(folder.path)) {
        const std::string name = utf8_of(entry.path().filename());
        found[entry.is_directory() ? name + "/" : name] =
            entry.is_directory() ? "" : read_all(entry.path());
    }
    return found;
}

// The names alone: a file marked for deletion has one, but cannot be read.
std::map<std::string, bool> names(const Folder& folder) {
    std::map<std::string, bool> found;
    for (const auto& entry : fs::directory_iterator(folder.path)) {
        found[utf8_of(entry.path().filename())] = true;
    }
    return found;
}

void put(const Folder& folder, const fs::path& name, const std::string& bytes) {
    std::ofstream(folder.path / name, std::ios::binary) << bytes;
}

bool write_text(int fd, std::string_view text) {
    return write_some(fd, text.data(), text.size()) == static_cast<long>(text.size());
}

// Bytes the C runtime's text mode would change: CR LF, LF, a lone CR, and
// Ctrl-Z, which ends its reading.
const std::string awkward_bytes = std::string("solid a\x1a"
                                              "b\r\nfacet\n\r\x1a\0end",
                                              22);

TEST(Replacement, NewFileAppearsOnlyWhenFinished) {
    for (TemporaryKind kind : {TemporaryKind::unnamed_where_possible, TemporaryKind::named}) {
        for (bool earlier : {false, true}) {
            for (bool finished : {true, false}) {
                SCOPED_TRACE(std::string(kind == TemporaryKind::named ? "named" : "unnamed") +
                             (earlier ? ", earlier file" : "") +
                             (finished ? ", finished" : ", abandoned"));
                Folder folder;
                Contents before;
                if (earlier) {
                    put(folder, "out.stl", "old");
                    before["out.stl"] = "old";
                }
                ReplacementFile file;
                ASSERT_EQ(begin_replacement(file, folder.utf8("out.stl").c_str(), kind), 0);
                ASSERT_TRUE(write_text(file.fd, awkward_bytes));
                // Windows has no unnamed files: both kinds show the
                // temporary name while writing, the unnamed kind marked to
                // go with its handle instead of being removed by name.
                EXPECT_EQ(file.named, kind == TemporaryKind::named);
                std::map<std::string, bool> during = {{"out.stl.partial", true}};
                if (earlier) {
                    during["out.stl"] = true;
                    EXPECT_EQ(read_all(folder.path / "out.stl"), "old");
                }
                EXPECT_EQ(names(folder), during);
                Contents after = before;
                if (finished) {
                    EXPECT_EQ(finish_replacement(file), 0);
                    after["out.stl"] = awkward_bytes;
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
        // A folder where the file should go: the move fails.
        fs::create_directory(folder.path / "out.stl");
        ReplacementFile file;
        ASSERT_EQ(begin_replacement(file, folder.utf8("out.stl").c_str(), kind), 0);
        ASSERT_TRUE(write_text(file.fd, "new"));
        EXPECT_EQ(finish_replacement(file), EISDIR);
        EXPECT_EQ(contents(folder), (Contents{{"out.stl/", ""}}));

        // A folder that does not exist: nothing can be made.
        EXPECT_EQ(begin_replacement(file, folder.utf8("missing/out.stl").c_str(), kind), ENOENT);
        EXPECT_EQ(contents(folder), (Contents{{"out.stl/", ""}}));
    }
}

TEST(Replacement, StaleTemporaryNamesAreLeftAlone) {
    for (TemporaryKind kind : {TemporaryKind::unnamed_where_possible, TemporaryKind::named}) {
        SCOPED_TRACE(kind == TemporaryKind::named ? "named" : "unnamed");
        Folder folder;
        put(folder, "out.stl", "old");
        put(folder, "out.stl.partial", "stale");
        ReplacementFile file;
        ASSERT_EQ(begin_replacement(file, folder.utf8("out.stl").c_str(), kind), 0);
        ASSERT_TRUE(write_text(file.fd, "new"));
        EXPECT_EQ(finish_replacement(file), 0);
        EXPECT_EQ(contents(folder), (Contents{{"out.stl", "new"}, {"out.stl.partial", "stale"}}));
    }
}

TEST(Replacement, RunsAtOnceTakeNamesOfTheirOwn) {
    for (TemporaryKind kind : {TemporaryKind::unnamed_where_possible, TemporaryKind::named}) {
        SCOPED_TRACE(kind == TemporaryKind::named ? "named" : "unnamed");
        Folder folder;
        ReplacementFile first;
        ReplacementFile second;
        ASSERT_EQ(begin_replacement(first, folder.utf8("out.stl").c_str(), kind), 0);
        ASSERT_EQ(begin_replacement(second, folder.utf8("out.stl").c_str(), kind), 0);
        const std::string pid = std::to_string(::GetCurrentProcessId());
        EXPECT_EQ(names(folder),
                  (std::map<std::string, bool>{{"out.stl.partial", true},
                                               {"out.stl.partial." + pid + ".1", true}}));
        ASSERT_TRUE(write_text(first.fd, "first"));
        ASSERT_TRUE(write_text(second.fd, "second"));
        EXPECT_EQ(finish_replacement(second), 0);
        EXPECT_EQ(contents(folder).at("out.stl"), "second");
        EXPECT_EQ(finish_replacement(first), 0);
        EXPECT_EQ(contents(folder), (Contents{{"out.stl", "first"}}));
    }
}

TEST(Replacement, ReplacesAFileThatIsOpenForReading) {
    // OUTPUT may be INPUT: the input is open while the new file is written.
    Folder folder;
    put(folder, "part.stl", "old");
    const int input = open_for_reading(folder.utf8("part.stl").c_str());
    ASSERT_GE(input, 0);
    ReplacementFile file;
    ASSERT_EQ(begin_replacement(file, folder.utf8("part.stl").c_str()), 0);
    ASSERT_TRUE(write_text(file.fd, "new"));
    char bytes[8] = {};
    EXPECT_EQ(read_some(input, bytes, sizeof bytes), 3);
    EXPECT_EQ(std::string(bytes, 3), "old");
    EXPECT_EQ(close_file(input), 0);
    EXPECT_EQ(finish_replacement(file), 0);
    EXPECT_EQ(contents(folder), (Contents{{"part.stl", "new"}}));
}

// Runs replacement_child, which lies beside this program; its exit status.
DWORD run_child(const std::wstring& ending, const std::wstring& kind, const fs::path& target) {
    wchar_t self[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        ADD_FAILURE() << "cannot find this program";
        return 0;
    }
    const fs::path child = fs::path(self).parent_path() / "replacement_child.exe";
    std::wstring command =
        L"\"" + child.wstring() + L"\" " + ending + L" " + kind + L" \"" + target.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (::CreateProcessW(child.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                         nullptr, &startup, &process) == 0) {
        ADD_FAILURE() << "cannot start " << utf8_of(child) << ": " << ::GetLastError();
        return 0;
    }
    ::WaitForSingleObject(process.hProcess, 60000);
    DWORD status = 0;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return status;
}

TEST(Replacement, AKilledRunLeavesOnlyTheNamedKind) {
    // The unnamed kind's mark makes the system delete it as the process
    // ends, however it ends; a named file killed before its handler can
    // run stays, as a Unix one does after SIGKILL.
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        Folder folder;
        put(folder, "out.stl", "old");
        EXPECT_EQ(run_child(L"end", named ? L"named" : L"unnamed", folder.path / "out.stl"), 7u);
        Contents left = {{"out.stl", "old"}};
        if (named) {
            left["out.stl.partial"] = "new";
        }
        EXPECT_EQ(contents(folder), left);
    }
}

TEST(Replacement, AConsoleControlEventRemovesTheTemporaryAndEndsTheRun) {
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        Folder folder;
        put(folder, "out.stl", "old");
        // Any status but the child's own: the system's default handler
        // ended it (Windows with STATUS_CONTROL_C_EXIT, Wine with 0).
        const DWORD status =
            run_child(L"break", named ? L"named" : L"unnamed", folder.path / "out.stl");
        EXPECT_NE(status, 2u);
        EXPECT_NE(status, 3u);
        EXPECT_EQ(contents(folder), (Contents{{"out.stl", "old"}}));
    }
}

TEST(Files, BytesPassUnchanged) {
    Folder folder;
    ReplacementFile file;
    ASSERT_EQ(begin_replacement(file, folder.utf8("out.stl").c_str()), 0);
    ASSERT_TRUE(write_text(file.fd, awkward_bytes));
    ASSERT_EQ(finish_replacement(file), 0);
    EXPECT_EQ(read_all(folder.path / "out.stl"), awkward_bytes);

    const int fd = open_for_reading(folder.utf8("out.stl").c_str());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(file_size(fd), static_cast<long long>(awkward_bytes.size()));
    std::string read(64, '\0');
    std::size_t got = 0;
    for (long n = 1; n > 0; got += static_cast<std::size_t>(n)) {
        n = read_some(fd, read.data() + got, read.size() - got);
        ASSERT_GE(n, 0);
    }
    EXPECT_EQ(read.substr(0, got), awkward_bytes);
    EXPECT_EQ(close_file(fd), 0);
}

TEST(Files, NamesBeyondAsciiOpen) {
    Folder folder;
    // Latin, a euro sign and a character beyond the BMP (a surrogate
    // pair). Unpaired surrogates convert back whole (see the conversion's
    // test), but Wine cannot give a file such a name.
    const std::wstring name = L"teil-\u00e4\u00f6\u00fc-\u20ac-\U0001d11e.stl";
    {
        HANDLE handle = ::CreateFileW((folder.path / name).c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ASSERT_TRUE(::WriteFile(handle, "part", 4, &written, nullptr));
        ::CloseHandle(handle);
    }
    const int fd = open_for_reading(folder.utf8(name).c_str());
    ASSERT_GE(fd, 0) << error_text(-fd);
    char bytes[8] = {};
    EXPECT_EQ(read_some(fd, bytes, sizeof bytes), 4);
    EXPECT_EQ(close_file(fd), 0);

    // And an output of such a name lands under that very name.
    const std::wstring bent = L"gebogen-\u00e4-\U0001d11e.stl";
    ReplacementFile file;
    ASSERT_EQ(begin_replacement(file, folder.utf8(bent).c_str()), 0);
    ASSERT_TRUE(write_text(file.fd, "bent"));
    ASSERT_EQ(finish_replacement(file), 0);
    EXPECT_EQ(read_all(folder.path / bent), "bent");

    EXPECT_EQ(open_for_reading(folder.utf8("missing.stl").c_str()), -ENOENT);
    EXPECT_EQ(open_for_reading(utf8_of(folder.path).c_str()), -EISDIR);
}

TEST(Text, Utf16AndUtf8ConvertBothWays) {
    const struct {
        std::wstring wide;
        std::string utf8;
    } cases[] = {
        {L"", ""},
        {L"C:\\test.stl", "C:\\test.stl"},
        {L"\u00e4", "\xc3\xa4"},
        {L"\u20ac", "\xe2\x82\xac"},
        {L"\U0001d11e", "\xf0\x9d\x84\x9e"},
        {L"\xd800", "\xed\xa0\x80"},                   // unpaired, high
        {L"a\xdfff", "a\xed\xbf\xbf"},                 // unpaired, low
        {L"\xdc00\xd800", "\xed\xb0\x80\xed\xa0\x80"}, // in the wrong order: two
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(utf16_to_utf8(c.wide), c.utf8);
        wchar_t wide[16];
        ASSERT_EQ(utf8_to_utf16(c.utf8.c_str(), wide, 16), 0);
        EXPECT_EQ(std::wstring(wide), c.wide);
    }
    wchar_t wide[4];
    for (const char* bad :
         {"\xff", "\xc3", "\xc0\x80", "\xe0\x80\x80", "\xf4\x90\x80\x80", "a\x80"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(utf8_to_utf16(bad, wide, 4), EILSEQ);
    }
    EXPECT_EQ(utf8_to_utf16("abc", wide, 4), 0);
    EXPECT_EQ(utf8_to_utf16("abcd", wide, 4), ENAMETOOLONG);
    EXPECT_EQ(utf8_to_utf16("ab\U0001d11e", wide, 4), ENAMETOOLONG);

    wchar_t program[] = L"tubewrap.exe";
    wchar_t radius[] = L"-r";
    wchar_t path[] = L"C:\\d\u00fcr\\teil.stl";
    wchar_t* argv[] = {program, radius, path};
    char** converted = utf8_arguments(3, argv);
    EXPECT_STREQ(converted[0], "tubewrap.exe");
    EXPECT_STREQ(converted[1], "-r");
    EXPECT_STREQ(converted[2], "C:\\d\xc3\xbcr\\teil.stl");
    EXPECT_EQ(converted[3], nullptr);
}

// Points standard error at the file for the test's length.
struct StandardErrorTo {
    int saved = -1;
    explicit StandardErrorTo(int fd) : saved(::_dup(2)) { ::_dup2(fd, 2); }
    ~StandardErrorTo() {
        ::_dup2(saved, 2);
        ::_close(saved);
    }
    StandardErrorTo(const StandardErrorTo&) = delete;
    StandardErrorTo& operator=(const StandardErrorTo&) = delete;
};

TEST(Text, ConsoleTextGetsCrLfAndMeshesDoNot) {
    Folder folder;
    ReplacementFile file;
    ASSERT_EQ(begin_replacement(file, folder.utf8("console.txt").c_str()), 0);
    // Longer than one piece of the translation, with a line end at every
    // length so that the pieces' seams fall everywhere.
    std::string text;
    std::string expected;
    for (int i = 0; text.size() < 20000; ++i) {
        const std::string line = std::string(static_cast<std::size_t>(i % 97), 'x') + "\xc3\xa4";
        text += line + "\n";
        expected += line + "\r\n";
    }
    {
        const StandardErrorTo redirected(file.fd);
        mark_console_text(2);
        EXPECT_FALSE(is_terminal(2));
        for (std::size_t done = 0; done < text.size();) {
            const long n = write_some(2, text.data() + done, text.size() - done);
            ASSERT_GT(n, 0);
            done += static_cast<std::size_t>(n);
        }
        // A mesh on a descriptor of its own is written as it is.
        EXPECT_TRUE(write_text(file.fd, "mesh\n"));
    }
    ASSERT_EQ(finish_replacement(file), 0);
    EXPECT_EQ(read_all(folder.path / "console.txt"), expected + "mesh\n");
}

TEST(Files, OnlyConsolesAreTerminals) {
    // NUL is a character device, which _isatty takes for a terminal.
    HANDLE null_device = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(null_device, INVALID_HANDLE_VALUE);
    const int null_fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(null_device), _O_BINARY);
    ASSERT_GE(null_fd, 0);
    EXPECT_FALSE(is_terminal(null_fd));
    EXPECT_EQ(file_size(null_fd), -1);
    EXPECT_EQ(rewritable_position(null_fd), -1);
    EXPECT_TRUE(write_text(null_fd, "dropped"));
    EXPECT_EQ(close_file(null_fd), 0);

    int pipe_ends[2];
    ASSERT_EQ(::_pipe(pipe_ends, 4096, _O_BINARY), 0);
    EXPECT_FALSE(is_terminal(pipe_ends[0]));
    EXPECT_EQ(file_size(pipe_ends[0]), -1);
    EXPECT_EQ(rewritable_position(pipe_ends[1]), -1);
    EXPECT_TRUE(write_text(pipe_ends[1], "ab"));
    EXPECT_EQ(close_file(pipe_ends[1]), 0);
    char bytes[4] = {};
    EXPECT_EQ(read_some(pipe_ends[0], bytes, sizeof bytes), 2);
    // A pipe whose writer is gone is at its end, not in error.
    EXPECT_EQ(read_some(pipe_ends[0], bytes, sizeof bytes), 0);
    EXPECT_EQ(close_file(pipe_ends[0]), 0);
}

TEST(Files, PositionedWritesLeaveThePositionAlone) {
    Folder folder;
    ReplacementFile file;
    ASSERT_EQ(begin_replacement(file, folder.utf8("out.stl").c_str()), 0);
    ASSERT_TRUE(write_text(file.fd, "0123456789"));
    EXPECT_EQ(rewritable_position(file.fd), 10);
    EXPECT_EQ(write_all_at(file.fd, 2, "ab", 2), 0);
    EXPECT_EQ(rewritable_position(file.fd), 10);
    ASSERT_TRUE(write_text(file.fd, "X"));
    ASSERT_EQ(finish_replacement(file), 0);
    EXPECT_EQ(read_all(folder.path / "out.stl"), "01ab456789X");

    // A handle that may only append would put the write at the end.
    HANDLE append_only = ::CreateFileW((folder.path / "out.stl").c_str(), FILE_APPEND_DATA,
                                       FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(append_only, INVALID_HANDLE_VALUE);
    const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(append_only), _O_BINARY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(rewritable_position(fd), -1);
    EXPECT_EQ(close_file(fd), 0);
}

TEST(Files, ScratchFilesAreGoneOnceClosed) {
    Folder folder;
    // GetTempPath reads TMP first.
    wchar_t saved[MAX_PATH + 1] = {};
    const DWORD had = ::GetEnvironmentVariableW(L"TMP", saved, MAX_PATH + 1);
    ASSERT_TRUE(::SetEnvironmentVariableW(L"TMP", folder.path.c_str()));
    const int fd = create_scratch_file();
    ::SetEnvironmentVariableW(L"TMP", had > 0 && had <= MAX_PATH ? saved : nullptr);
    ASSERT_GE(fd, 0) << error_text(-fd);
    ASSERT_TRUE(write_text(fd, awkward_bytes));
    EXPECT_EQ(file_size(fd), static_cast<long long>(awkward_bytes.size()));
    EXPECT_EQ(rewind_file(fd), 0);
    std::string read(64, '\0');
    EXPECT_EQ(read_some(fd, read.data(), read.size()), static_cast<long>(awkward_bytes.size()));
    EXPECT_EQ(read.substr(0, awkward_bytes.size()), awkward_bytes);
    EXPECT_EQ(close_file(fd), 0);
    EXPECT_EQ(contents(folder), Contents{});
}

TEST(Memory, RunMemoryIsZeroedAndPageAligned) {
    constexpr std::size_t size = std::size_t{3} << 20;
    auto* memory = static_cast<unsigned char*>(reserve_run_memory(size));
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % 4096, 0u);
    std::size_t nonzero = 0;
    for (std::size_t i = 0; i < size; ++i) {
        nonzero += memory[i] != 0 ? 1 : 0;
    }
    EXPECT_EQ(nonzero, 0u);
    memory[size - 1] = 1; // and writable to its end
    EXPECT_EQ(memory[size - 1], 1);
}

TEST(Errors, TextsAreTheUsualOnes) {
    EXPECT_STREQ(error_text(ENOENT), "No such file or directory");
    EXPECT_STREQ(error_text(EACCES), "Permission denied");
    EXPECT_STREQ(error_text(ENOSPC), "No space left on device");
    EXPECT_STREQ(error_text(EISDIR), "Is a directory");
}

} // namespace
} // namespace tubewrap
