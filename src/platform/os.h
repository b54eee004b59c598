// The operating system's calls that the tool makes, behind one header:
// files, the safe replacement of an output file, process signals and the
// terminal's width.
// Errors come back as errno values (0 for none), never as exceptions.
#pragma once

#include <cstddef>

namespace tubewrap {

inline constexpr int standard_input = 0;
inline constexpr int standard_output = 1;
inline constexpr int standard_error = 2;

// Longest path the replacement and the scratch folder take, terminator
// included.
inline constexpr std::size_t path_capacity = 4096;

// Files. Calls interrupted by a signal are retried.
int open_for_reading(const char* path); // a descriptor, or -errno
// An existing file that is neither a regular file nor a folder (a device
// such as /dev/null or NUL, a named pipe): output to it is written to it
// as a stream, never put in its place.
bool names_a_stream(const char* path);
// Opens such a file for writing as it is: a descriptor, or -errno.
int open_stream_for_writing(const char* path);
long read_some(int fd, char* bytes, std::size_t size);        // bytes read, 0 at the end, or -errno
long write_some(int fd, const char* bytes, std::size_t size); // bytes written, or -errno
int close_file(int fd);                                       // 0 or errno
bool is_terminal(int fd);
// How many arguments the process was started with, its name counted, as
// the system keeps them, readable before main and without allocating; -1
// where that cannot be told.
int start_argument_count();
// The width of the terminal fd shows, in columns: the system's, else (on
// Unix) a positive COLUMNS, else 80.
int terminal_columns(int fd);
// The size of a regular file, or -1 where there is none (a pipe, a terminal).
long long file_size(int fd);
// Where the next write to fd goes, where a write at a given offset lands
// there too (a regular file not opened for appending); -1 otherwise.
long long rewritable_position(int fd);
// Writes all the bytes at the offset, leaving the file position alone.
// Returns 0 or the errno.
int write_all_at(int fd, long long offset, const char* bytes, std::size_t size);
// A scratch file in the temporary folder ($TMPDIR, else /tmp; on Windows
// the one GetTempPath names), read and written, that is gone once closed:
// a descriptor, or -errno.
int create_scratch_file();

enum class TemporaryFolderSource {
    tmpdir,         // $TMPDIR
    default_folder, // /tmp, TMPDIR being unset or empty
    get_temp_path,  // Windows: GetTempPath (%TMP%, %TEMP%, ...)
};

// That folder, for messages: its path as UTF-8 (cut short where longer
// than path_capacity; empty where the system names none) and what named it.
struct TemporaryFolder {
    char path[path_capacity] = {};
    TemporaryFolderSource source = TemporaryFolderSource::default_folder;
};
TemporaryFolder temporary_folder();

// Whether the path names a folder, or can only name one (it ends in a
// separator), so that no file can be put there.
bool names_a_folder(const char* path);

// Whether the path names an existing regular file that this process may
// write into as it is (rather than replace).
bool can_write_in_place(const char* path);

// Reads up to size bytes of a regular file at the offset, leaving the file
// position alone. Returns the count, 0 at or past the end, or -errno.
long read_at(int fd, long long offset, char* bytes, std::size_t size);

// Moves the file position back to the start. Returns 0 or the errno.
int rewind_file(int fd);
// Moves the file position to `offset` from the start. Returns 0 or the errno.
int seek_file(int fd, long long offset);

// Read-only views of a regular file, so that it is read without a copy.
// A view starts at a multiple of view_alignment() and holds `size` bytes
// of the file, all within it; null where none can be had (then the caller
// reads). Unix lets another program cut a viewed file short: the process
// then shows the view fault text (see below) on standard error, removes
// a pending temporary file and ends with status 1, rather than read
// bytes that are gone. Windows does not let a viewed file be cut.
std::size_t view_alignment();
const char* map_file_view(int fd, long long offset, std::size_t size);
void unmap_file_view(const char* view, std::size_t size);
// What the process says when a viewed file is cut short; kept by pointer.
void set_view_fault_text(const char* text);

// The system's text for an errno value.
const char* error_text(int error);

// The descriptor, a standard stream, carries console text rather than a
// mesh. Windows gives such text its own convention: each LF is written as
// CR LF, and a console window gets it as UTF-16, so that non-ASCII names
// show as they are. Elsewhere nothing changes.
void mark_console_text(int fd);

// Zero-filled memory, page aligned, for the whole run; null if it cannot
// be had (a memory limit).
void* reserve_run_memory(std::size_t size);
// Gives it back, for a process that runs again (the page's worker).
void release_run_memory(void* memory, std::size_t size);

enum class TemporaryKind {
    unnamed_where_possible, // nothing on disk has a name until the file is complete
    named,                  // a visible temporary file, removed on failure and on signals
};

// A new file that replaces `target` only when it is complete. Where the
// file system allows it the file has no name while it is written, so no
// ending of the process (not even SIGKILL or a power cut) leaves it
// behind; elsewhere it has a temporary name beside the target, removed on
// failure and by a handler for SIGINT, SIGTERM, SIGHUP and SIGQUIT.
// Windows has no unnamed files: there the new file has its temporary name
// from the start, marked to be deleted when closed, which any ending of
// the process does (all but a power cut), until the mark is lifted for the
// rename; the named kind is removed by a console control handler instead
// (Ctrl-C, Ctrl-Break, the console closing).
struct ReplacementFile {
    int fd = -1;
    bool named = false;
    char target[path_capacity] = {};
    char temporary[path_capacity] = {}; // the temporary name, where there is one
};

// Creates the file. Returns 0, or the errno of why it cannot be made (and
// then nothing was created).
int begin_replacement(ReplacementFile& file, const char* target,
                      TemporaryKind kind = TemporaryKind::unnamed_where_possible);

// Gives the written file the target's name, replacing what was there, and
// closes it. Returns 0, or the errno of the failure; then nothing is left
// of the new file and the target is as it was.
int finish_replacement(ReplacementFile& file);

// Closes and removes the new file; the target stays as it was.
void abandon_replacement(ReplacementFile& file);

// Removes a named temporary file still pending, as the signal handler
// does: for a run that ends some other unexpected way.
void remove_pending_temporary();

// Writes to a closed pipe or past the file-size limit fail with an error
// (EPIPE, EFBIG) instead of killing the process.
void ignore_write_signals();

} // namespace tubewrap
