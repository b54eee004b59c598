// Buffered byte output: a fixed-size buffer over a file descriptor, into a
// sink function (a stage that transforms the bytes, such as a compressor),
// or captured into a string (a mesh kept in memory, or text in tests). The first failure is kept;
// later writes are dropped so that a full disk is reported once, not per line.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace tubewrap {

inline constexpr std::size_t default_write_capacity = std::size_t{1} << 17;

// Takes bytes that leave a writer's buffer. Returns 0, or the errno of why
// it could not, which the writer keeps as its error.
using ByteSink = int (*)(void* context, const char* bytes, std::size_t size);

struct ByteWriter {
    int fd = -1;                    // destination, or -1 when capturing or sinking
    std::string* capture = nullptr; // capture destination
    ByteSink sink = nullptr;        // sink destination
    void* sink_context = nullptr;   // what it is given
    char* buffer = nullptr;         // capacity bytes
    std::unique_ptr<char[]> owned;  // the buffer, where the writer made it
    std::size_t capacity = 0;
    std::size_t length = 0;        // bytes buffered, not yet written
    bool flush_every_text = false; // a console on a terminal shows each text at once
    int error = 0;                 // errno of the first failed write, 0 if none
    char last_written = '\n';      // the last byte that left the buffer
};

// Storage for a writer of the default capacity.
struct WriteStorage {
    char bytes[default_write_capacity] = {};
};

// `storage` holds capacity bytes and outlives the writer.
ByteWriter make_fd_writer(int fd, char* storage, std::size_t capacity);
inline ByteWriter make_fd_writer(int fd, WriteStorage& storage) {
    return make_fd_writer(fd, storage.bytes, default_write_capacity);
}
// Each flush hands the buffered bytes to the sink. `storage` holds
// capacity bytes and outlives the writer.
ByteWriter make_sink_writer(ByteSink sink, void* context, char* storage, std::size_t capacity);
// Allocates its buffer: for tests and tools, not for the run.
ByteWriter make_capture_writer(std::string& capture, std::size_t capacity = default_write_capacity);
// The same in the caller's storage (capacity bytes), as a run writes a
// mesh into memory.
ByteWriter make_capture_writer(std::string& capture, char* storage, std::size_t capacity);

// Writes out everything buffered. Returns false if any write so far failed.
bool flush_writer(ByteWriter& out);

void write_bytes_slow(ByteWriter& out, const char* bytes, std::size_t size);

inline void write_bytes(ByteWriter& out, const char* bytes, std::size_t size) {
    if (out.capacity - out.length >= size) {
        std::memcpy(out.buffer + out.length, bytes, size);
        out.length += size;
        return;
    }
    write_bytes_slow(out, bytes, size);
}

inline void write_text(ByteWriter& out, std::string_view text) {
    write_bytes(out, text.data(), text.size());
}

// A console text: shown at once where the console asks for it.
inline void show_text(ByteWriter& console, std::string_view text) {
    write_text(console, text);
    if (console.flush_every_text) {
        flush_writer(console);
    }
}

// The last byte written so far, buffered or not ('\n' before any).
inline char last_byte(const ByteWriter& out) {
    return out.length > 0 ? out.buffer[out.length - 1] : out.last_written;
}

// Ends the console's current line, if one is open, so that a message that
// follows an echo starts on a line of its own.
inline void start_line(ByteWriter& console) {
    if (last_byte(console) != '\n') {
        show_text(console, "\n");
    }
}

// Room for at least n bytes at the end of the buffer (n <= capacity);
// write there, then advance out.length.
inline char* reserve_bytes(ByteWriter& out, std::size_t n) {
    if (out.capacity - out.length < n) {
        flush_writer(out);
    }
    return out.buffer + out.length;
}

} // namespace tubewrap
