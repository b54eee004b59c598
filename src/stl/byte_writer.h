// Buffered byte output: a fixed-size buffer over a file descriptor, or
// captured into a string (for tests). The first failure is kept; later
// writes are dropped so that a full disk is reported once, not per line.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace tubewrap {

inline constexpr std::size_t default_write_capacity = std::size_t{1} << 17;

struct ByteWriter {
    int fd = -1;                    // destination, or -1 when capturing
    std::string* capture = nullptr; // capture destination
    std::unique_ptr<char[]> buffer;
    std::size_t capacity = 0;
    std::size_t length = 0;        // bytes buffered, not yet written
    bool flush_every_text = false; // a console on a terminal shows each text at once
    int error = 0;                 // errno of the first failed write, 0 if none
};

ByteWriter make_fd_writer(int fd, std::size_t capacity = default_write_capacity);
ByteWriter make_capture_writer(std::string& capture, std::size_t capacity = default_write_capacity);

// Writes out everything buffered. Returns false if any write so far failed.
bool flush_writer(ByteWriter& out);

void write_bytes_slow(ByteWriter& out, const char* bytes, std::size_t size);

inline void write_bytes(ByteWriter& out, const char* bytes, std::size_t size) {
    if (out.capacity - out.length >= size) {
        std::memcpy(out.buffer.get() + out.length, bytes, size);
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

// Room for at least n bytes at the end of the buffer (n <= capacity);
// write there, then advance out.length.
inline char* reserve_bytes(ByteWriter& out, std::size_t n) {
    if (out.capacity - out.length < n) {
        flush_writer(out);
    }
    return out.buffer.get() + out.length;
}

} // namespace tubewrap
