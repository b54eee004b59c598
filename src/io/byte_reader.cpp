#include "io/byte_reader.h"

#include "platform/os.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

namespace tubewrap {

namespace {

ByteReader make_reader(int fd, char* storage, std::size_t capacity) {
    assert(capacity >= min_read_capacity);
    ByteReader in;
    in.fd = fd;
    in.capacity = capacity;
    in.buffer = storage;
    return in;
}

} // namespace

ByteReader make_fd_reader(int fd, char* storage, std::size_t capacity) {
    return make_reader(fd, storage, capacity);
}

ByteReader make_memory_reader(std::string_view text, std::size_t capacity) {
    auto owned = std::make_unique<char[]>(capacity + read_padding);
    ByteReader in = make_reader(-1, owned.get(), capacity);
    in.owned = std::move(owned);
    in.memory = text.data();
    in.memory_left = text.size();
    return in;
}

ByteReader open_file_reader(const char* path, ReadStorage& storage) {
    int fd = open_for_reading(path);
    if (fd < 0) {
        ByteReader closed;
        closed.error = -fd;
        return closed;
    }
    return make_fd_reader(fd, storage);
}

void close_reader(ByteReader& in) {
    if (in.fd >= 0) {
        close_file(in.fd);
        in.fd = -1;
    }
}

bool refill(ByteReader& in) {
    if (in.at_end) {
        return false;
    }
    std::size_t unread = in.end - in.pos;
    if (in.pos > 0) {
        std::memmove(in.buffer, in.buffer + in.pos, unread);
        in.dropped += static_cast<long long>(in.pos);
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
        std::memcpy(in.buffer + in.end, in.memory, n);
        in.memory += n;
        in.memory_left -= n;
        in.end += n;
        return true;
    }
    const long n = read_some(in.fd, in.buffer + in.end, room);
    if (n > 0) {
        in.end += static_cast<std::size_t>(n);
        return true;
    }
    if (n < 0) {
        in.error = static_cast<int>(-n);
    }
    in.at_end = true;
    return false;
}

std::size_t ensure_available(ByteReader& in, std::size_t n) {
    while (in.end - in.pos < n && refill(in)) {
    }
    return in.end - in.pos;
}

} // namespace tubewrap
