// Buffered byte input: a fixed-size buffer over a file descriptor, over a
// source function (a stage that produces the bytes, such as a
// decompressor), or over bytes in memory (a part handed over whole, or
// text in tests). Memory use is set by
// the capacity alone, and a file reader works in storage its caller
// provides, so a run needs no allocation that could fail half-way.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace tubewrap {

inline constexpr std::size_t default_read_capacity = std::size_t{1} << 17;
// The readers look up to three bytes ahead to decide what a number is.
inline constexpr std::size_t min_read_capacity = 3;
// Bytes allocated past the capacity, so that an 8-byte word can be loaded
// at any buffered byte; what they hold is never taken as input.
inline constexpr std::size_t read_padding = 8;

// Fills up to size bytes. Returns the count, 0 at the end of the input, or
// -errno, which the reader keeps as its error.
using ByteSource = long (*)(void* context, char* bytes, std::size_t size);

struct ByteReader {
    int fd = -1;                    // source, or -1 when reading from memory or a source function
    ByteSource source = nullptr;    // source function
    void* source_context = nullptr; // what it is given
    const char* memory = nullptr;   // memory source: the bytes not yet buffered
    std::size_t memory_left = 0;
    std::string_view memory_whole; // and all of them, for a rewind
    const char* buffer = nullptr;  // the storage, or the part of a view being read
    char* storage = nullptr;       // capacity + read_padding bytes that reads fill
    std::unique_ptr<char[]> owned; // the storage, where the reader made it
    const char* view = nullptr;    // the file's view the buffer lies in, if any
    long long viewed_size = -1;    // the size of a file read through views; -1 if not
    bool through_views = false;    // the next refill maps a view
    std::size_t capacity = 0;
    std::size_t pos = 0;    // next unread byte
    std::size_t end = 0;    // one past the last buffered byte
    bool at_end = false;    // the source has nothing more
    int error = 0;          // errno of a failed read, 0 if none
    long long line = 1;     // line of the next byte, counted by whitespace skipping
    bool read_ahead = true; // may read past what a decision needs (not for typed input)
    long long dropped = 0;  // bytes taken before the buffer's first
};

// Bytes of the input taken so far.
inline long long bytes_taken(const ByteReader& in) {
    return in.dropped + static_cast<long long>(in.pos);
}

// Storage for a reader of the default capacity.
struct ReadStorage {
    char bytes[default_read_capacity + read_padding] = {};
};

// `storage` holds capacity + read_padding bytes and outlives the reader.
ByteReader make_fd_reader(int fd, char* storage, std::size_t capacity);
inline ByteReader make_fd_reader(int fd, ReadStorage& storage) {
    return make_fd_reader(fd, storage.bytes, default_read_capacity);
}
// Each refill asks the source for more. `storage` holds capacity +
// read_padding bytes and outlives the reader; it cannot be rewound.
ByteReader make_source_reader(ByteSource source, void* context, char* storage,
                              std::size_t capacity);
// Allocates its buffer: for tests and tools, not for the run.
ByteReader make_memory_reader(std::string_view text, std::size_t capacity = default_read_capacity);
// Over bytes that outlive the reader, in the caller's storage (capacity +
// read_padding bytes), as a run reads a part handed over in memory.
ByteReader make_memory_reader(std::string_view bytes, char* storage, std::size_t capacity);
inline ByteReader make_memory_reader(std::string_view bytes, ReadStorage& storage) {
    return make_memory_reader(bytes, storage.bytes, default_read_capacity);
}
// Opens a file for reading; on failure the reader's fd stays -1 and its
// error says why.
ByteReader open_file_reader(const char* path, ReadStorage& storage);
void close_reader(ByteReader& in);

// Bytes of a file's view: enough that mapping one costs little per byte,
// few enough that the pages a run holds stay small.
inline constexpr std::size_t view_size = std::size_t{1} << 19;

// Lets a reader of a regular file of `size` bytes, still at its start,
// read it through views of the file instead of copies; the end of the
// file, and any part no view can be had for, it reads as before. The
// padding past the buffer is then bytes of the file.
void read_through_views(ByteReader& in, long long size);

// Starts a file or memory reader again from its first byte, as it was
// made. Returns 0 or the errno of the failed seek.
int rewind_reader(ByteReader& in);

// Moves the unread bytes to the front and reads more after them. Returns
// false when no byte was added (end of input or a read error).
bool refill(ByteReader& in);

// The next byte without taking it, or -1 at the end of the input.
inline int peek_byte(ByteReader& in) {
    if (in.pos == in.end && !refill(in)) {
        return -1;
    }
    return static_cast<unsigned char>(in.buffer[in.pos]);
}

// Makes at least n unread bytes available unless the input ends first;
// n must not exceed the capacity. Returns the number available.
std::size_t ensure_available(ByteReader& in, std::size_t n);

} // namespace tubewrap
