#include "io/byte_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace tubewrap {
namespace {

// What a sink was handed: each call's bytes, and a limit past which it
// fails as a full disk does.
struct Handed {
    std::vector<std::string> calls;
    std::size_t room = std::string::npos;
};

int take(void* context, const char* bytes, std::size_t size) {
    auto& handed = *static_cast<Handed*>(context);
    if (size > handed.room) {
        return ENOSPC;
    }
    handed.room -= size;
    handed.calls.emplace_back(bytes, size);
    return 0;
}

// The sink gets the buffered bytes at each flush and when the buffer is
// full, and a write of a buffer's size or more in one call; never an
// empty call.
TEST(ByteWriter, ASinkGetsTheBytesInOrder) {
    Handed handed;
    char storage[8];
    ByteWriter out = make_sink_writer(take, &handed, storage, sizeof storage);
    write_text(out, "abc");
    EXPECT_TRUE(handed.calls.empty());
    write_text(out, "defgh"); // fills the buffer exactly
    write_text(out, "ij");    // does not fit: the eight go first
    EXPECT_EQ(handed.calls, (std::vector<std::string>{"abcdefgh"}));
    write_text(out, "0123456789"); // larger than the buffer: "ij", then itself
    EXPECT_TRUE(flush_writer(out));
    EXPECT_TRUE(flush_writer(out));
    EXPECT_EQ(handed.calls, (std::vector<std::string>{"abcdefgh", "ij", "0123456789"}));
    EXPECT_EQ(last_byte(out), '9');
}

// The sink's failure is the writer's first error; later bytes are dropped.
TEST(ByteWriter, ASinkFailureIsKept) {
    Handed handed;
    handed.room = 10;
    char storage[4];
    ByteWriter out = make_sink_writer(take, &handed, storage, sizeof storage);
    write_text(out, "123");
    write_text(out, "4567"); // straight on, after "123"
    EXPECT_TRUE(flush_writer(out));
    write_text(out, "ab");
    write_text(out, "cdef"); // "ab" fits the room, "cdef" not
    EXPECT_FALSE(flush_writer(out));
    EXPECT_EQ(out.error, ENOSPC);
    handed.room = 100;
    write_text(out, "later");
    EXPECT_FALSE(flush_writer(out));
    EXPECT_EQ(out.error, ENOSPC);
    EXPECT_EQ(handed.calls, (std::vector<std::string>{"123", "4567", "ab"}));
}

} // namespace
} // namespace tubewrap
