#include "platform/os.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tubewrap {

namespace {

// A positive COLUMNS, as a shell sets it for its terminal, else 80.
int columns_from_environment() {
    const char* text = std::getenv("COLUMNS");
    int columns = 0;
    if (text != nullptr) {
        const char* end = text + std::strlen(text);
        const auto read = std::from_chars(text, end, columns);
        if (read.ec != std::errc{} || read.ptr != end) {
            columns = 0;
        }
    }
    return columns > 0 ? columns : 80;
}

// A descriptor, or -errno.
int open_retrying(const char* path, int flags) {
    for (;;) {
        const int fd = ::open(path, flags);
        if (fd >= 0) {
            return fd;
        }
        if (errno != EINTR) {
            return -errno;
        }
    }
}

} // namespace

int open_for_reading(const char* path) {
    return open_retrying(path, O_RDONLY | O_CLOEXEC);
}

long read_some(int fd, char* bytes, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, bytes, size);
        if (n >= 0) {
            return n;
        }
        if (errno != EINTR) {
            return -errno;
        }
    }
}

long write_some(int fd, const char* bytes, std::size_t size) {
    for (;;) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n >= 0) {
            return n;
        }
        if (errno != EINTR) {
            return -errno;
        }
    }
}

int close_file(int fd) {
    // Retrying close after EINTR may close another file; Linux has closed it.
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

bool is_terminal(int fd) {
    return ::isatty(fd) != 0;
}

int start_argument_count() {
    const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    char bytes[512];
    int arguments = 0;
    for (;;) {
        const ssize_t got = ::read(fd, bytes, sizeof bytes);
        if (got <= 0) {
            break;
        }
        // Each argument ends in a zero byte; two are all the answer needs.
        for (ssize_t i = 0; i < got && arguments < 2; ++i) {
            arguments += bytes[i] == '\0' ? 1 : 0;
        }
        if (arguments >= 2) {
            break;
        }
    }
    ::close(fd);
    return arguments;
}

int terminal_columns(int fd) {
    struct winsize size {};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return columns_from_environment();
}

bool names_a_stream(const char* path) {
    struct stat status {};
    return ::stat(path, &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

bool names_a_folder(const char* path) {
    const std::size_t size = std::strlen(path);
    struct stat status {};
    return (size > 0 && path[size - 1] == '/') ||
           (::stat(path, &status) == 0 && S_ISDIR(status.st_mode));
}

bool can_write_in_place(const char* path) {
    struct stat status {};
    // The effective user's rights, as an open would check them.
    return ::stat(path, &status) == 0 && S_ISREG(status.st_mode) &&
           ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0;
}

int open_stream_for_writing(const char* path) {
    return open_retrying(path, O_WRONLY | O_CLOEXEC | O_NOCTTY);
}

long long file_size(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return -1;
    }
    return static_cast<long long>(status.st_size);
}

long long rewritable_position(int fd) {
    struct stat status {};
    const int flags = ::fcntl(fd, F_GETFL);
    // With O_APPEND, Linux puts a positioned write at the end as well.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || flags < 0 ||
        (flags & O_APPEND) != 0) {
        return -1;
    }
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    return position < 0 ? -1 : static_cast<long long>(position);
}

int write_all_at(int fd, long long offset, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return 0;
}

long read_at(int fd, long long offset, char* bytes, std::size_t size) {
    for (;;) {
        const ssize_t n = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        if (n >= 0) {
            return n;
        }
        if (errno != EINTR) {
            return -errno;
        }
    }
}

namespace {

// $TMPDIR, or null where it is unset or empty.
const char* tmpdir() {
    const char* folder = std::getenv("TMPDIR");
    return folder == nullptr || *folder == '\0' ? nullptr : folder;
}

} // namespace

TemporaryFolder temporary_folder() {
    TemporaryFolder folder;
    const char* named = tmpdir();
    folder.source =
        named != nullptr ? TemporaryFolderSource::tmpdir : TemporaryFolderSource::default_folder;
    std::snprintf(folder.path, sizeof folder.path, "%s", named != nullptr ? named : "/tmp");
    return folder;
}

int create_scratch_file() {
    const char* folder = tmpdir();
    if (folder == nullptr) {
        folder = "/tmp";
    }
#ifdef O_TMPFILE
    const int fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        return fd;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return -errno;
    }
#endif
    // A named one, removed at once: only a kill in between leaves it.
    char name[path_capacity];
    const int n = std::snprintf(name, sizeof name, "%s/tubewrap-scratch-XXXXXX", folder);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof name) {
        return -ENAMETOOLONG;
    }
    const int named = ::mkostemp(name, O_CLOEXEC);
    if (named < 0) {
        return -errno;
    }
    ::unlink(name);
    return named;
}

int rewind_file(int fd) {
    return seek_file(fd, 0);
}

int seek_file(int fd, long long offset) {
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) == offset ? 0 : errno;
}

const char* error_text(int error) {
    return std::strerror(error);
}

void mark_console_text(int /*fd*/) {
    // Unix text is the bytes as written.
}

void* reserve_run_memory(std::size_t size) {
    void* memory =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

void release_run_memory(void* memory, std::size_t size) {
    ::munmap(memory, size);
}

void ignore_write_signals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

namespace {

// The named temporary file a signal must remove, if any. Written only
// while the cleanup signals are blocked, so the handler never sees it
// half-made or removes a name the run does not own.
volatile std::sig_atomic_t pending_armed = 0;
char pending_path[path_capacity];

constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void remove_pending_and_reraise(int signal_number) {
    const int saved = errno;
    if (pending_armed != 0) {
        ::unlink(pending_path);
        pending_armed = 0;
    }
    // The handler was reset to the default on entry (SA_RESETHAND): once
    // this returns, the signal ends the process as it would have, so the
    // caller sees which one it was.
    ::raise(signal_number);
    errno = saved;
}

sigset_t cleanup_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : cleanup_signals) {
        sigaddset(&set, s);
    }
    return set;
}

void install_cleanup_handler() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    for (int s : cleanup_signals) {
        struct sigaction old {};
        ::sigaction(s, nullptr, &old);
        if (old.sa_handler == SIG_IGN) {
            continue; // ignored by whoever started us (nohup, a background job): keep it so
        }
        struct sigaction action {};
        action.sa_handler = remove_pending_and_reraise;
        action.sa_mask = cleanup_signal_set();
        action.sa_flags = static_cast<int>(SA_RESETHAND);
        ::sigaction(s, &action, nullptr);
    }
}

// The cleanup signals held back while a name is made or given up.
struct BlockedSignals {
    sigset_t previous;
};

BlockedSignals block_cleanup_signals() {
    BlockedSignals blocked{};
    const sigset_t set = cleanup_signal_set();
    ::sigprocmask(SIG_BLOCK, &set, &blocked.previous);
    return blocked;
}

void unblock_cleanup_signals(const BlockedSignals& blocked) {
    ::sigprocmask(SIG_SETMASK, &blocked.previous, nullptr);
}

// Only while blocked.
void arm_pending(const char* path) {
    std::memcpy(pending_path, path, std::strlen(path) + 1);
    pending_armed = 1;
}

void disarm_pending() {
    pending_armed = 0;
}

// Writes "target.partial", or for later attempts "target.partial.PID.N".
bool make_temporary_name(char (&name)[path_capacity], const char* target, int attempt) {
    const int n = attempt == 0 ? std::snprintf(name, sizeof name, "%s.partial", target)
                               : std::snprintf(name, sizeof name, "%s.partial.%ld.%d", target,
                                               static_cast<long>(::getpid()), attempt);
    return n > 0 && static_cast<std::size_t>(n) < sizeof name;
}

// Enough names that only a pathological folder runs out.
constexpr int temporary_name_attempts = 1000;

// Creates the named temporary file, armed for removal by a signal.
int begin_named(ReplacementFile& file) {
    install_cleanup_handler();
    for (int attempt = 0; attempt < temporary_name_attempts; ++attempt) {
        if (!make_temporary_name(file.temporary, file.target, attempt)) {
            return ENAMETOOLONG;
        }
        const BlockedSignals blocked = block_cleanup_signals();
        const int fd = ::open(file.temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        const int error = fd < 0 ? errno : 0;
        if (fd >= 0) {
            arm_pending(file.temporary);
        }
        unblock_cleanup_signals(blocked);
        if (fd >= 0) {
            file.fd = fd;
            file.named = true;
            return 0;
        }
        if (error != EEXIST && error != EINTR) {
            return error;
        }
    }
    return EEXIST;
}

#ifdef O_TMPFILE
// The folder the target lies in.
bool folder_of(char (&folder)[path_capacity], const char* target) {
    const char* slash = std::strrchr(target, '/');
    if (slash == nullptr) {
        std::memcpy(folder, ".", 2);
        return true;
    }
    const std::size_t size = slash == target ? 1 : static_cast<std::size_t>(slash - target);
    if (size + 1 > sizeof folder) {
        return false;
    }
    std::memcpy(folder, target, size);
    folder[size] = '\0';
    return true;
}

// Gives the unnamed file a name: through /proc, which any user may, or
// failing that by the descriptor itself, which needs privilege.
int link_unnamed(int fd, const char* name) {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, self, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    if (errno == EEXIST) {
        return EEXIST;
    }
    return ::linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0 ? 0 : errno;
}

// Links the complete unnamed file at the target: straight there where the
// target does not exist, otherwise at a temporary name renamed over it.
// The cleanup signals are held back meanwhile, so a signal cannot leave
// the temporary name behind.
int link_complete(ReplacementFile& file) {
    const BlockedSignals blocked = block_cleanup_signals();
    int error = link_unnamed(file.fd, file.target);
    for (int attempt = 0; error == EEXIST && attempt < temporary_name_attempts; ++attempt) {
        if (!make_temporary_name(file.temporary, file.target, attempt)) {
            error = ENAMETOOLONG;
            break;
        }
        error = link_unnamed(file.fd, file.temporary);
        if (error == EEXIST) {
            continue;
        }
        if (error == 0) {
            // Held-back signals wait; only SIGKILL or a power cut in the
            // next moment could leave this name behind.
            arm_pending(file.temporary);
            if (std::rename(file.temporary, file.target) != 0) {
                error = errno;
                ::unlink(file.temporary);
            }
            disarm_pending();
        }
        break;
    }
    unblock_cleanup_signals(blocked);
    return error;
}
#endif

} // namespace

int begin_replacement(ReplacementFile& file, const char* target, TemporaryKind kind) {
    file = ReplacementFile{};
    const std::size_t size = std::strlen(target);
    if (size + 1 > sizeof file.target) {
        return ENAMETOOLONG;
    }
    std::memcpy(file.target, target, size + 1);
#ifdef O_TMPFILE
    if (kind == TemporaryKind::unnamed_where_possible) {
        char folder[path_capacity];
        if (!folder_of(folder, target)) {
            return ENAMETOOLONG;
        }
        const int fd = ::open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            install_cleanup_handler(); // for the moment of linking
            file.fd = fd;
            return 0;
        }
        // File systems without unnamed files say so in one of these ways.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return errno;
        }
    }
#else
    (void)kind;
#endif
    return begin_named(file);
}

int finish_replacement(ReplacementFile& file) {
    int error = 0;
    if (file.named) {
        error = close_file(file.fd);
        file.fd = -1;
        const BlockedSignals blocked = block_cleanup_signals();
        if (error == 0 && std::rename(file.temporary, file.target) != 0) {
            error = errno;
        }
        if (error != 0) {
            ::unlink(file.temporary);
        }
        disarm_pending();
        unblock_cleanup_signals(blocked);
        return error;
    }
#ifdef O_TMPFILE
    error = link_complete(file);
#endif
    const int close_error = close_file(file.fd);
    file.fd = -1;
    return error != 0 ? error : close_error;
}

void abandon_replacement(ReplacementFile& file) {
    if (file.fd >= 0) {
        close_file(file.fd);
        file.fd = -1;
    }
    if (file.named) {
        const BlockedSignals blocked = block_cleanup_signals();
        ::unlink(file.temporary);
        disarm_pending();
        unblock_cleanup_signals(blocked);
        file.named = false;
    }
}

void remove_pending_temporary() {
    const BlockedSignals blocked = block_cleanup_signals();
    if (pending_armed != 0) {
        ::unlink(pending_path);
        disarm_pending();
    }
    unblock_cleanup_signals(blocked);
}

namespace {

const char* volatile view_fault_text = "tubewrap: the input was cut short while it was read\n";

extern "C" void end_on_view_fault(int /*signal_number*/) {
    const char* text = view_fault_text;
    ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    static_cast<void>(ignored);
    if (pending_armed != 0) {
        ::unlink(pending_path);
    }
    ::_exit(1);
}

void install_view_fault_handler() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    struct sigaction action {};
    action.sa_handler = end_on_view_fault;
    sigfillset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
}

} // namespace

std::size_t view_alignment() {
    static const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

const char* map_file_view(int fd, long long offset, std::size_t size) {
    install_view_fault_handler();
    // MAP_POPULATE: the pages are entered in one call rather than by a
    // fault each few pages.
    void* view = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd,
                        static_cast<off_t>(offset));
    return view == MAP_FAILED ? nullptr : static_cast<const char*>(view);
}

void unmap_file_view(const char* view, std::size_t size) {
    ::munmap(const_cast<char*>(view), size); // NOLINT(cppcoreguidelines-pro-type-const-cast)
}

void set_view_fault_text(const char* text) {
    view_fault_text = text;
}

} // namespace tubewrap
