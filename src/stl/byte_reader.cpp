#include "stl/byte_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tubewrap {

namespace {

ByteReader make_reader(int fd, std::size_t capacity) {
    ByteReader in;
    in.fd = fd;
    in.capacity = capacity;
    in.buffer = std::make_unique<char[]>(capacity + read_padding);
    return in;
}

} // namespace

ByteReader make_fd_reader(int fd, std::size_t capacity) {
    return make_reader(fd, capacity);
}

ByteReader make_memory_reader(std::string_view text, std::size_t capacity) {
    ByteReader in = make_reader(-1, capacity);
    in.memory = text.data();
    in.memory_left = text.size();
    return in;
}

ByteReader open_file_reader(const char* path, std::size_t capacity) {
    int fd = ::open(path, O_RDONLY);
    if (fd < 0) {
        ByteReader closed;
        closed.error = errno;
        return closed;
    }
    return make_reader(fd, capacity);
}

void close_reader(ByteReader& in) {
    if (in.fd >= 0) {
        ::close(in.fd);
        in.fd = -1;
    }
}

bool refill(ByteReader& in) {
    if (in.at_end) {
        return false;
    }
    std::size_t unread = in.end - in.pos;
    if (in.pos > 0) {
        std::memmove(in.buffer.get(), in.buffer.get() + in.pos, unread);
        in.pos = 0;
        in.end = unread;
    }
    std::size_t room = in.capacity - in.end;
    if (room == 0) {
        return false;
    }
    if (in.fd < 0) {
        std::size_t n = std::min(room, in.memory_left);
        if (n == 0) {
            in.at_end = true;
            return false;
        }
        std::memcpy(in.buffer.get() + in.end, in.memory, n);
        in.memory += n;
        in.memory_left -= n;
        in.end += n;
        return true;
    }
    for (;;) {
        ssize_t n = ::read(in.fd, in.buffer.get() + in.end, room);
        if (n > 0) {
            in.end += static_cast<std::size_t>(n);
            return true;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            in.error = errno;
        }
        in.at_end = true;
        return false;
    }
}

std::size_t ensure_available(ByteReader& in, std::size_t n) {
    while (in.end - in.pos < n && refill(in)) {
    }
    return in.end - in.pos;
}

} // namespace tubewrap
