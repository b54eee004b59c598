// The Windows side of os.h. Descriptors are the C runtime's, but only as
// a table of handles: every read and write goes to the handle itself, so
// no byte is ever changed on its way (the runtime's text mode would turn
// LF into CR LF in a mesh and stop reading at a Ctrl-Z byte), and the
// console's text gets its CR LF only where os.h says so.
#include "platform/os_windows.h"
#include "platform/os.h"

#include <windows.h>
// After windows.h, which it needs.
#include <winternl.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <vector>

namespace tubewrap {

namespace {

// The most one ReadFile or WriteFile call is asked to move.
constexpr std::size_t most_per_call = std::size_t{1} << 30;

HANDLE handle_of(int fd) {
    // The runtime hands its handles out as integers.
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); // NOLINT(performance-no-int-to-ptr)
}

int errno_of(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CURRENT_DIRECTORY:
        return EACCES;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
        return EFBIG;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
        return EPIPE;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    default:
        return EIO;
    }
}

int last_errno() {
    return errno_of(::GetLastError());
}

bool is_folder(const wchar_t* path) {
    const DWORD attributes = ::GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Windows refuses a folder where Linux says what it is.
int path_errno(DWORD error, const wchar_t* path) {
    return error == ERROR_ACCESS_DENIED && is_folder(path) ? EISDIR : errno_of(error);
}

// A descriptor for the handle, or -errno (and the handle closed).
int descriptor_of(HANDLE handle) {
    const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        return -EMFILE;
    }
    return fd;
}

// One character of UTF-8 (lone surrogates allowed) at p: its length, or 0
// where the bytes form none.
int decode_utf8(const unsigned char* p, const unsigned char* end, std::uint32_t& code) {
    const unsigned char lead = p[0];
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    int length = 0;
    std::uint32_t lowest = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        code = lead & 0x1fu;
        lowest = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        code = lead & 0x0fu;
        lowest = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        code = lead & 0x07u;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (end - p < length) {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xc0) != 0x80) {
            return 0;
        }
        code = code << 6 | (p[i] & 0x3fu);
    }
    return code >= lowest && code <= 0x10ffff ? length : 0;
}

// Appends the code as UTF-16; returns the units written (1 or 2).
int put_utf16(std::uint32_t code, wchar_t* out) {
    if (code < 0x10000) {
        out[0] = static_cast<wchar_t>(code);
        return 1;
    }
    code -= 0x10000;
    out[0] = static_cast<wchar_t>(0xd800 + (code >> 10));
    out[1] = static_cast<wchar_t>(0xdc00 + (code & 0x3ff));
    return 2;
}

// A path for the wide calls, in `out` of path_capacity units (enough: no
// UTF-8 byte gives more than one unit).
int wide_path(const char* path, wchar_t (&out)[path_capacity]) {
    return utf8_to_utf16(path, out, path_capacity);
}

// How a standard stream's console text is written.
enum class TextKind : unsigned char {
    bytes,   // as they are (a mesh, or not marked)
    crlf,    // LF as CR LF, to a file or a pipe
    console, // to a console window, as UTF-16 with CR LF
};

TextKind standard_text[3] = {TextKind::bytes, TextKind::bytes, TextKind::bytes};

long write_bytes(HANDLE handle, const char* bytes, std::size_t size) {
    DWORD written = 0;
    const auto asked = static_cast<DWORD>(size < most_per_call ? size : most_per_call);
    if (::WriteFile(handle, bytes, asked, &written, nullptr) == 0) {
        return -last_errno();
    }
    return static_cast<long>(written);
}

// Writes all of `units`; returns 0 or the errno.
template <typename Unit> int write_all_units(HANDLE handle, const Unit* units, std::size_t count) {
    while (count > 0) {
        DWORD written = 0;
        BOOL done = 0;
        if constexpr (sizeof(Unit) == 1) {
            done = ::WriteFile(handle, units, static_cast<DWORD>(count), &written, nullptr);
        } else {
            done = ::WriteConsoleW(handle, units, static_cast<DWORD>(count), &written, nullptr);
        }
        if (done == 0) {
            return last_errno();
        }
        if (written == 0) {
            return EIO;
        }
        units += written;
        count -= written;
    }
    return 0;
}

// Console text to a file or a pipe, each LF as CR LF: the bytes taken, or
// -errno.
long write_crlf(HANDLE handle, const char* bytes, std::size_t size) {
    constexpr std::size_t piece = 4096;
    char out[2 * piece];
    const std::size_t taken = size < piece ? size : piece;
    std::size_t length = 0;
    for (std::size_t i = 0; i < taken; ++i) {
        if (bytes[i] == '\n') {
            out[length++] = '\r';
        }
        out[length++] = bytes[i];
    }
    const int error = write_all_units(handle, out, length);
    return error != 0 ? -error : static_cast<long>(taken);
}

// Console text to a console window: UTF-8 shown as UTF-16, whatever the
// console's code page, a byte that is no UTF-8 as U+FFFD. Never splits a
// character between two calls. The bytes taken, or -errno.
long write_console(HANDLE handle, const char* bytes, std::size_t size) {
    constexpr std::size_t piece = 2048;
    std::size_t taken = size;
    if (taken > piece) {
        taken = piece;
        // Back to the first byte of a character cut at the end.
        for (int back = 0; back < 3 && (static_cast<unsigned char>(bytes[taken]) & 0xc0) == 0x80;
             ++back) {
            --taken;
        }
    }
    wchar_t out[2 * piece];
    std::size_t length = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned char* end = p + taken;
    while (p < end) {
        std::uint32_t code = 0;
        int n = decode_utf8(p, end, code);
        if (n == 0 || (code >= 0xd800 && code <= 0xdfff)) {
            code = 0xfffd;
            n = 1;
        }
        if (code == '\n') {
            out[length++] = L'\r';
        }
        length += static_cast<std::size_t>(put_utf16(code, out + length));
        p += n;
    }
    const int error = write_all_units(handle, out, length);
    return error != 0 ? -error : static_cast<long>(taken);
}

} // namespace

std::string utf16_to_utf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t code = static_cast<std::uint16_t>(text[i]);
        if (code >= 0xd800 && code <= 0xdbff && i + 1 < text.size()) {
            const std::uint32_t next = static_cast<std::uint16_t>(text[i + 1]);
            if (next >= 0xdc00 && next <= 0xdfff) {
                code = 0x10000 + ((code - 0xd800) << 10) + (next - 0xdc00);
                ++i;
            }
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xc0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xe0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3f));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        }
    }
    return out;
}

int utf8_to_utf16(const char* text, wchar_t* out, std::size_t capacity) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + std::strlen(text);
    std::size_t length = 0;
    while (p < end) {
        std::uint32_t code = 0;
        const int n = decode_utf8(p, end, code);
        if (n == 0) {
            return EILSEQ;
        }
        if (length + (code < 0x10000 ? 1 : 2) >= capacity) {
            return ENAMETOOLONG;
        }
        length += static_cast<std::size_t>(put_utf16(code, out + length));
        p += n;
    }
    if (capacity == 0) {
        return ENAMETOOLONG;
    }
    out[length] = L'\0';
    return 0;
}

char** utf8_arguments(int argc, wchar_t** argv) {
    static std::vector<std::string> texts;
    static std::vector<char*> pointers;
    texts.clear();
    for (int i = 0; i < argc; ++i) {
        texts.push_back(utf16_to_utf8(argv[i]));
    }
    pointers.clear();
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers.data();
}

int open_for_reading(const char* path) {
    wchar_t wide[path_capacity];
    if (const int error = wide_path(path, wide); error != 0) {
        return -error;
    }
    // Others may go on reading, writing, renaming or deleting it, as on Unix.
    HANDLE handle =
        ::CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return -path_errno(::GetLastError(), wide);
    }
    return descriptor_of(handle);
}

namespace {

HANDLE open_existing_for_writing(const char* path, int& error) {
    wchar_t wide[path_capacity];
    if (error = wide_path(path, wide); error != 0) {
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = ::CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = path_errno(::GetLastError(), wide);
    }
    return handle;
}

} // namespace

bool names_a_stream(const char* path) {
    int error = 0;
    HANDLE handle = open_existing_for_writing(path, error);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const DWORD type = ::GetFileType(handle);
    ::CloseHandle(handle);
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

bool names_a_folder(const char* path) {
    const std::size_t size = std::strlen(path);
    if (size > 0 && (path[size - 1] == '/' || path[size - 1] == '\\')) {
        return true;
    }
    wchar_t wide[path_capacity];
    return wide_path(path, wide) == 0 && is_folder(wide);
}

bool can_write_in_place(const char* path) {
    wchar_t wide[path_capacity];
    if (wide_path(path, wide) != 0) {
        return false;
    }
    const DWORD attributes = ::GetFileAttributesW(wide);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

int open_stream_for_writing(const char* path) {
    int error = 0;
    HANDLE handle = open_existing_for_writing(path, error);
    if (handle == INVALID_HANDLE_VALUE) {
        return -error;
    }
    return descriptor_of(handle);
}

long read_some(int fd, char* bytes, std::size_t size) {
    HANDLE handle = handle_of(fd);
    if (handle == INVALID_HANDLE_VALUE) {
        return -EBADF;
    }
    DWORD got = 0;
    const auto asked = static_cast<DWORD>(size < most_per_call ? size : most_per_call);
    if (::ReadFile(handle, bytes, asked, &got, nullptr) != 0) {
        return static_cast<long>(got);
    }
    const DWORD error = ::GetLastError();
    // A pipe whose writer has closed it is at its end.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
        return 0;
    }
    return -errno_of(error);
}

long write_some(int fd, const char* bytes, std::size_t size) {
    HANDLE handle = handle_of(fd);
    if (handle == INVALID_HANDLE_VALUE) {
        return -EBADF;
    }
    const TextKind kind = fd >= 0 && fd < 3 ? standard_text[fd] : TextKind::bytes;
    switch (kind) {
    case TextKind::crlf:
        return write_crlf(handle, bytes, size);
    case TextKind::console:
        return write_console(handle, bytes, size);
    case TextKind::bytes:
        break;
    }
    return write_bytes(handle, bytes, size);
}

int close_file(int fd) {
    return ::_close(fd) == 0 ? 0 : errno;
}

int start_argument_count() {
    return -1; // Windows sets no limit on a process's address space
}

bool is_terminal(int fd) {
    // Not _isatty, which is true for NUL and any other character device.
    DWORD mode = 0;
    return ::GetConsoleMode(handle_of(fd), &mode) != 0;
}

int terminal_columns(int fd) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(handle_of(fd), &info) != 0 &&
        info.srWindow.Right >= info.srWindow.Left) {
        return info.srWindow.Right - info.srWindow.Left + 1;
    }
    return 80;
}

void mark_console_text(int fd) {
    if (fd >= 0 && fd < 3) {
        standard_text[fd] = is_terminal(fd) ? TextKind::console : TextKind::crlf;
    }
}

long long file_size(int fd) {
    HANDLE handle = handle_of(fd);
    LARGE_INTEGER size{};
    if (::GetFileType(handle) != FILE_TYPE_DISK || ::GetFileSizeEx(handle, &size) == 0) {
        return -1;
    }
    return size.QuadPart;
}

long long rewritable_position(int fd) {
    HANDLE handle = handle_of(fd);
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        return -1;
    }
    // A handle that may only append puts every write at the end.
    PUBLIC_OBJECT_BASIC_INFORMATION information{};
    if (::NtQueryObject(handle, ObjectBasicInformation, &information, sizeof information, nullptr) <
            0 ||
        (information.GrantedAccess & FILE_WRITE_DATA) == 0) {
        return -1;
    }
    LARGE_INTEGER position{};
    if (::SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT) == 0) {
        return -1;
    }
    return position.QuadPart;
}

int write_all_at(int fd, long long offset, const char* bytes, std::size_t size) {
    HANDLE handle = handle_of(fd);
    // A write at an offset moves a synchronous handle's position: put it back.
    LARGE_INTEGER position{};
    if (::SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT) == 0) {
        return last_errno();
    }
    int error = 0;
    while (size > 0 && error == 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(static_cast<unsigned long long>(offset) & 0xffffffff);
        at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
        DWORD written = 0;
        const auto asked = static_cast<DWORD>(size < most_per_call ? size : most_per_call);
        if (::WriteFile(handle, bytes, asked, &written, &at) == 0) {
            error = last_errno();
        } else if (written == 0) {
            error = EIO;
        }
        bytes += written;
        size -= written;
        offset += written;
    }
    if (::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) == 0 && error == 0) {
        error = last_errno();
    }
    return error;
}

long read_at(int fd, long long offset, char* bytes, std::size_t size) {
    HANDLE handle = handle_of(fd);
    if (handle == INVALID_HANDLE_VALUE) {
        return -EBADF;
    }
    // A read at an offset moves a synchronous handle's position: put it back.
    LARGE_INTEGER position{};
    if (::SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT) == 0) {
        return -last_errno();
    }
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<unsigned long long>(offset) & 0xffffffff);
    at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
    DWORD got = 0;
    const auto asked = static_cast<DWORD>(size < most_per_call ? size : most_per_call);
    long result = 0;
    if (::ReadFile(handle, bytes, asked, &got, &at) != 0) {
        result = static_cast<long>(got);
    } else {
        const DWORD error = ::GetLastError();
        result = error == ERROR_HANDLE_EOF ? 0 : -errno_of(error);
    }
    if (::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) == 0 && result >= 0) {
        return -last_errno();
    }
    return result;
}

TemporaryFolder temporary_folder() {
    TemporaryFolder folder;
    folder.source = TemporaryFolderSource::get_temp_path;
    wchar_t wide[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, wide);
    if (length > 0 && length <= MAX_PATH) {
        const std::string path = utf16_to_utf8({wide, length});
        std::snprintf(folder.path, sizeof folder.path, "%s", path.c_str());
    }
    return folder;
}

int create_scratch_file() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) {
        return length == 0 ? -last_errno() : -ENAMETOOLONG;
    }
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        wchar_t name[MAX_PATH + 64];
        std::swprintf(name, sizeof name / sizeof name[0], L"%lstubewrap-scratch-%lu-%u.tmp", folder,
                      static_cast<unsigned long>(::GetCurrentProcessId()), counter++);
        // Deleted by the system when closed, however the process ends.
        HANDLE handle = ::CreateFileW(
            name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            return descriptor_of(handle);
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            return -errno_of(error);
        }
    }
    return -EEXIST;
}

int rewind_file(int fd) {
    return seek_file(fd, 0);
}

int seek_file(int fd, long long offset) {
    LARGE_INTEGER to{};
    to.QuadPart = offset;
    return ::SetFilePointerEx(handle_of(fd), to, nullptr, FILE_BEGIN) != 0 ? 0 : last_errno();
}

std::size_t view_alignment() {
    SYSTEM_INFO system{};
    ::GetSystemInfo(&system);
    return system.dwAllocationGranularity;
}

const char* map_file_view(int fd, long long offset, std::size_t size) {
    HANDLE mapping = ::CreateFileMappingW(handle_of(fd), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) {
        return nullptr;
    }
    const auto at = static_cast<unsigned long long>(offset);
    void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, static_cast<DWORD>(at >> 32),
                                 static_cast<DWORD>(at & 0xffffffffu), size);
    ::CloseHandle(mapping); // the view keeps the mapping while it lasts
    return static_cast<const char*>(view);
}

void unmap_file_view(const char* view, std::size_t /*size*/) {
    ::UnmapViewOfFile(view);
}

void set_view_fault_text(const char* /*text*/) {
    // Nothing to say: Windows refuses to cut a file short while it is viewed.
}

const char* error_text(int error) {
    return std::strerror(error);
}

void* reserve_run_memory(std::size_t size) {
    // Committed pages read as zero.
    return ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void release_run_memory(void* memory, std::size_t /*size*/) {
    ::VirtualFree(memory, 0, MEM_RELEASE);
}

void ignore_write_signals() {
    // Nothing to do: a write to a closed pipe or past a limit fails with
    // an error on Windows, and no signal is sent.
}

namespace {

// The named temporary file a console control event must remove, if any.
// The lock is the counterpart of blocked signals: the handler runs on a
// thread of its own and waits while a name is made, put in place or given
// up, so it never sees one half-made or removes one the run no longer owns.
SRWLOCK pending_lock = SRWLOCK_INIT;
bool pending_armed = false;
wchar_t pending_path[path_capacity];

struct PendingLock {
    PendingLock() { ::AcquireSRWLockExclusive(&pending_lock); }
    ~PendingLock() { ::ReleaseSRWLockExclusive(&pending_lock); }
    PendingLock(const PendingLock&) = delete;
    PendingLock& operator=(const PendingLock&) = delete;
};

// Ctrl-C, Ctrl-Break, the console window closing, logoff, shutdown: each
// ends the process once the handlers return false. A Ctrl-C that whoever
// started us disabled never comes here, so it stays without effect.
BOOL WINAPI remove_pending_on_control(DWORD /*event*/) {
    // Kept held: the process is ending, and no new name may be made first.
    ::AcquireSRWLockExclusive(&pending_lock);
    if (pending_armed) {
        ::DeleteFileW(pending_path);
        pending_armed = false;
    }
    return FALSE;
}

void install_cleanup_handler() {
    static bool installed = false;
    if (!installed) {
        installed = ::SetConsoleCtrlHandler(remove_pending_on_control, TRUE) != 0;
    }
}

// Only while locked.
void arm_pending(const wchar_t* path) {
    std::memcpy(pending_path, path, (std::wcslen(path) + 1) * sizeof(wchar_t));
    pending_armed = true;
}

// Marks the open file to be deleted once closed, or lifts the mark.
bool set_delete_on_close(HANDLE handle, bool doomed) {
    FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(doomed ? TRUE : FALSE)};
    return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                        sizeof disposition) != 0;
}

// Writes "target.partial", or for later attempts "target.partial.PID.N".
bool make_temporary_name(char (&name)[path_capacity], const char* target, int attempt) {
    const int n = attempt == 0
                      ? std::snprintf(name, sizeof name, "%s.partial", target)
                      : std::snprintf(name, sizeof name, "%s.partial.%lu.%d", target,
                                      static_cast<unsigned long>(::GetCurrentProcessId()), attempt);
    return n > 0 && static_cast<std::size_t>(n) < sizeof name;
}

// Whether something has the name: a file another run is writing under a
// delete mark cannot even be looked at, and says so as for no permission.
bool name_in_use(const wchar_t* path) {
    if (::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    const DWORD error = ::GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

// Enough names that only a pathological folder runs out.
constexpr int temporary_name_attempts = 1000;

} // namespace

int begin_replacement(ReplacementFile& file, const char* target, TemporaryKind kind) {
    file = ReplacementFile{};
    const std::size_t size = std::strlen(target);
    if (size + 1 > sizeof file.target) {
        return ENAMETOOLONG;
    }
    std::memcpy(file.target, target, size + 1);
    install_cleanup_handler();
    DWORD last_error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < temporary_name_attempts; ++attempt) {
        if (!make_temporary_name(file.temporary, file.target, attempt)) {
            return ENAMETOOLONG;
        }
        wchar_t wide[path_capacity];
        if (const int error = wide_path(file.temporary, wide); error != 0) {
            return error;
        }
        const PendingLock locked;
        // Delete access for the mark; others may read it meanwhile.
        HANDLE handle =
            ::CreateFileW(wide, GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            last_error = ::GetLastError();
            if (last_error == ERROR_FILE_EXISTS || last_error == ERROR_ALREADY_EXISTS ||
                (last_error == ERROR_ACCESS_DENIED && name_in_use(wide))) {
                continue;
            }
            return path_errno(last_error, wide);
        }
        // Where the file system cannot mark it, it is removed as the named kind is.
        const bool marked =
            kind == TemporaryKind::unnamed_where_possible && set_delete_on_close(handle, true);
        if (!marked) {
            arm_pending(wide);
        }
        const int fd = descriptor_of(handle);
        if (fd < 0) {
            if (!marked) {
                ::DeleteFileW(wide);
                pending_armed = false;
            }
            return -fd;
        }
        file.fd = fd;
        file.named = !marked;
        return 0;
    }
    return errno_of(last_error);
}

int finish_replacement(ReplacementFile& file) {
    wchar_t temporary[path_capacity];
    wchar_t target[path_capacity];
    int error = wide_path(file.temporary, temporary);
    if (error == 0) {
        error = wide_path(file.target, target);
    }
    if (error != 0) {
        abandon_replacement(file);
        return error;
    }
    const PendingLock locked;
    bool remove_on_failure = file.named;
    if (!file.named) {
        // From here the name is the run's to remove.
        if (set_delete_on_close(handle_of(file.fd), false)) {
            arm_pending(temporary);
            remove_on_failure = true;
        } else {
            error = last_errno(); // still marked: closing removes it
        }
    }
    const int close_error = close_file(file.fd);
    file.fd = -1;
    if (error == 0) {
        error = close_error;
    }
    // rename() does not replace an existing file on Windows; this does,
    // and returns only once the move is on the disk.
    if (error == 0 &&
        ::MoveFileExW(temporary, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        error = path_errno(::GetLastError(), target);
    }
    if (error != 0 && remove_on_failure) {
        ::DeleteFileW(temporary);
    }
    pending_armed = false;
    file.named = false;
    return error;
}

void abandon_replacement(ReplacementFile& file) {
    const PendingLock locked;
    if (file.fd >= 0) {
        // A marked file goes with its handle.
        close_file(file.fd);
        file.fd = -1;
    }
    if (file.named) {
        wchar_t temporary[path_capacity];
        if (wide_path(file.temporary, temporary) == 0) {
            ::DeleteFileW(temporary);
        }
        pending_armed = false;
        file.named = false;
    }
}

void remove_pending_temporary() {
    const PendingLock locked;
    if (pending_armed) {
        ::DeleteFileW(pending_path);
        pending_armed = false;
    }
}

} // namespace tubewrap
