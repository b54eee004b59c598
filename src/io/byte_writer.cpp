/*
 * Builds ByteWriters for three destinations and moves buffered bytes out to them. Every maker goes
 * through make_writer, so error starts at 0 and length at 0. flush_writer and write_bytes_slow
 * pass bytes to write_all. write_all sends them to the capture string if there is one, else to the
 * sink, else to the descriptor.
 */
#include "io/byte_writer.h"

#include "platform/os.h"

#include <cerrno>
#include <utility>

namespace tubewrap {

namespace {

ByteWriter make_writer(int fd, std::string* capture, char* storage, std::size_t capacity) {
    ByteWriter out;
    out.fd = fd;
    out.capture = capture;
    out.capacity = capacity;
    out.buffer = storage;
    return out;
}

void write_all(ByteWriter& out, const char* bytes, std::size_t size) {
    if (size > 0) {
        // This is recorded before the error check, so last_byte still reflects what was asked to
        // be written after a failure.
        out.last_written = bytes[size - 1];
    }
    if (out.error != 0) {
        return;
    }
    if (out.capture != nullptr) {
        out.capture->append(bytes, size);
        return;
    }
    if (out.sink != nullptr) {
        if (size > 0) {
            out.error = out.sink(out.sink_context, bytes, size);
        }
        return;
    }
    while (size > 0) {
        const long n = write_some(out.fd, bytes, size);
        if (n <= 0) {
            // A zero return is kept as EIO, since it carries no errno. A negative return is taken
            // as minus an errno.
            out.error = n < 0 ? static_cast<int>(-n) : EIO;
            return;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

} // namespace

ByteWriter make_fd_writer(int fd, char* storage, std::size_t capacity) {
    return make_writer(fd, nullptr, storage, capacity);
}

ByteWriter make_sink_writer(ByteSink sink, void* context, char* storage, std::size_t capacity) {
    ByteWriter out = make_writer(-1, nullptr, storage, capacity);
    out.sink = sink;
    out.sink_context = context;
    return out;
}

ByteWriter make_capture_writer(std::string& capture, std::size_t capacity) {
    // Moving the unique_ptr into out leaves the array where it is, so buffer stays valid.
    auto owned = std::make_unique<char[]>(capacity);
    ByteWriter out = make_writer(-1, &capture, owned.get(), capacity);
    out.owned = std::move(owned);
    return out;
}

ByteWriter make_capture_writer(std::string& capture, char* storage, std::size_t capacity) {
    return make_writer(-1, &capture, storage, capacity);
}

bool flush_writer(ByteWriter& out) {
    write_all(out, out.buffer, out.length);
    out.length = 0;
    return out.error == 0;
}

void write_bytes_slow(ByteWriter& out, const char* bytes, std::size_t size) {
    flush_writer(out);
    // A block as large as the buffer goes straight out after the flush. With capacity 131072,
    // 200000 bytes skip the copy. A smaller block always fits the now empty buffer.
    if (size >= out.capacity) {
        write_all(out, bytes, size);
        return;
    }
    std::memcpy(out.buffer, bytes, size);
    out.length = size;
}

} // namespace tubewrap
