#include "stl/byte_writer.h"

#include <cerrno>
#include <unistd.h>

namespace tubewrap {

namespace {

ByteWriter make_writer(int fd, std::string* capture, std::size_t capacity) {
    ByteWriter out;
    out.fd = fd;
    out.capture = capture;
    out.capacity = capacity;
    out.buffer = std::make_unique<char[]>(capacity);
    return out;
}

void write_all(ByteWriter& out, const char* bytes, std::size_t size) {
    if (out.error != 0) {
        return;
    }
    if (out.capture != nullptr) {
        out.capture->append(bytes, size);
        return;
    }
    while (size > 0) {
        ssize_t n = ::write(out.fd, bytes, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            out.error = n < 0 ? errno : EIO;
            return;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

} // namespace

ByteWriter make_fd_writer(int fd, std::size_t capacity) {
    return make_writer(fd, nullptr, capacity);
}

ByteWriter make_capture_writer(std::string& capture, std::size_t capacity) {
    return make_writer(-1, &capture, capacity);
}

bool flush_writer(ByteWriter& out) {
    write_all(out, out.buffer.get(), out.length);
    out.length = 0;
    return out.error == 0;
}

void write_bytes_slow(ByteWriter& out, const char* bytes, std::size_t size) {
    flush_writer(out);
    if (size >= out.capacity) {
        write_all(out, bytes, size);
        return;
    }
    std::memcpy(out.buffer.get(), bytes, size);
    out.length = size;
}

} // namespace tubewrap
