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
    in.storage = storage;
    return in;
}

void drop_view(ByteReader& in) {
    if (in.view != nullptr) {
        unmap_file_view(in.view, view_size);
        in.view = nullptr;
    }
}

// The next view, holding the first unread byte and what follows. Where
// too little of the file is left for a whole view with padding after it,
// or no view can be had, the reader goes back to reading, from the first
// unread byte on. Returns false when no byte was added.
bool refill_from_view(ByteReader& in) {
    const long long next = bytes_taken(in);
    const long long start = next - next % static_cast<long long>(view_alignment());
    const auto skipped = static_cast<std::size_t>(next - start);
    const std::size_t unread = in.end - in.pos;
    if (unread >= in.capacity) {
        return false; // as full as the storage could be: nothing to add
    }
    const char* view = nullptr;
    if (in.viewed_size - start >= static_cast<long long>(view_size)) {
        view = map_file_view(in.fd, start, view_size);
    }
    if (view != nullptr) {
        drop_view(in);
        in.view = view;
        in.buffer = view + skipped;
        in.dropped = next;
        in.pos = 0;
        in.end = view_size - skipped - read_padding;
        return in.end > unread;
    }
    // The unread bytes go to the storage, and reading goes on after them.
    in.through_views = false;
    if (const int error = seek_file(in.fd, next + static_cast<long long>(unread)); error != 0) {
        drop_view(in);
        in.error = error;
        in.at_end = true;
        return false;
    }
    std::memmove(in.storage, in.buffer + in.pos, unread);
    drop_view(in);
    in.buffer = in.storage;
    in.dropped = next;
    in.pos = 0;
    in.end = unread;
    return refill(in);
}

} // namespace

ByteReader make_fd_reader(int fd, char* storage, std::size_t capacity) {
    return make_reader(fd, storage, capacity);
}

ByteReader make_source_reader(ByteSource source, void* context, char* storage,
                              std::size_t capacity) {
    ByteReader in = make_reader(-1, storage, capacity);
    in.source = source;
    in.source_context = context;
    return in;
}

ByteReader make_memory_reader(std::string_view bytes, char* storage, std::size_t capacity) {
    ByteReader in = make_reader(-1, storage, capacity);
    in.memory = bytes.data();
    in.memory_left = bytes.size();
    in.memory_whole = bytes;
    return in;
}

ByteReader make_memory_reader(std::string_view text, std::size_t capacity) {
    auto owned = std::make_unique<char[]>(capacity + read_padding);
    ByteReader in = make_memory_reader(text, owned.get(), capacity);
    in.owned = std::move(owned);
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

void read_through_views(ByteReader& in, long long size) {
    assert(in.fd >= 0 && bytes_taken(in) == 0 && in.end == 0);
    in.viewed_size = size;
    in.through_views = true;
}

int rewind_reader(ByteReader& in) {
    drop_view(in);
    ByteReader again = make_reader(in.fd, in.storage, in.capacity);
    again.owned = std::move(in.owned);
    again.viewed_size = in.viewed_size;
    again.through_views = in.viewed_size >= 0;
    again.read_ahead = in.read_ahead;
    const bool in_memory = in.fd < 0 && in.source == nullptr;
    if (in_memory) {
        again.memory = in.memory_whole.data();
        again.memory_left = in.memory_whole.size();
        again.memory_whole = in.memory_whole;
    }
    in = std::move(again);
    return in_memory ? 0 : rewind_file(in.fd);
}

void close_reader(ByteReader& in) {
    drop_view(in);
    if (in.fd >= 0) {
        close_file(in.fd);
        in.fd = -1;
    }
}

bool refill(ByteReader& in) {
    if (in.at_end) {
        return false;
    }
    if (in.through_views) {
        return refill_from_view(in);
    }
    std::size_t unread = in.end - in.pos;
    if (in.pos > 0) {
        std::memmove(in.storage, in.buffer + in.pos, unread);
        in.dropped += static_cast<long long>(in.pos);
        in.pos = 0;
        in.end = unread;
    }
    std::size_t room = in.capacity - in.end;
    if (room == 0) {
        return false;
    }
    if (in.fd < 0 && in.source == nullptr) {
        std::size_t n = std::min(room, in.memory_left);
        if (n == 0) {
            in.at_end = true;
            return false;
        }
        std::memcpy(in.storage + in.end, in.memory, n);
        in.memory += n;
        in.memory_left -= n;
        in.end += n;
        return true;
    }
    const long n = in.source != nullptr ? in.source(in.source_context, in.storage + in.end, room)
                                        : read_some(in.fd, in.storage + in.end, room);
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
