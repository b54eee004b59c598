#include "io/byte_reader.h"

#include "platform/os.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace tubewrap {
namespace {

namespace fs = std::filesystem;

// Bytes that differ from their neighbours, so that a byte read from the
// wrong place shows.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    std::mt19937 random(static_cast<unsigned>(size));
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    return bytes;
}

struct TemporaryFile {
    fs::path path;
    explicit TemporaryFile(const std::string& bytes) {
        path = fs::temp_directory_path() /
               ("tubewrap-reader-" + std::to_string(bytes.size()) + ".bin");
        std::ofstream(path, std::ios::binary) << bytes;
    }
    ~TemporaryFile() {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
};

// Takes the whole input in steps of random size, as the readers do:
// asking for up to the capacity, or peeking at a byte at a time.
// `viewed` tells whether any of it came from a view.
std::string take_all(ByteReader& in, std::mt19937& random, bool& viewed) {
    std::string taken;
    viewed = false;
    std::uniform_int_distribution<std::size_t> asked(1, in.capacity);
    for (;;) {
        const std::size_t want = random() % 4 == 0 ? 1 : asked(random);
        const std::size_t have = ensure_available(in, want);
        if (have == 0) {
            EXPECT_LT(peek_byte(in), 0);
            return taken;
        }
        if (have < want) {
            EXPECT_TRUE(in.at_end); // fewer only at the end
        }
        viewed = viewed || in.view != nullptr;
        const std::size_t step = std::min(have, std::size_t{1} + random() % want);
        taken.append(in.buffer + in.pos, step);
        in.pos += step;
        EXPECT_EQ(bytes_taken(in), static_cast<long long>(taken.size()));
    }
}

// Through views, a file reads as its bytes in order, across the edges of
// views, where the views give way to reading near the end, and again
// after a rewind; whatever the size, a whole view or not.
TEST(ByteReader, AFileReadThroughViewsGivesItsBytes) {
    const std::size_t sizes[] = {0,
                                 100,
                                 view_size - 1,
                                 view_size,
                                 view_size + read_padding,
                                 2 * view_size + 1,
                                 3 * view_size + 12345};
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string bytes = pattern(size);
        const TemporaryFile file(bytes);
        std::mt19937 random(7);
        ReadStorage storage;
        ByteReader in = open_file_reader(file.path.string().c_str(), storage);
        ASSERT_GE(in.fd, 0);
        read_through_views(in, static_cast<long long>(size));
        bool viewed = false;
        EXPECT_TRUE(take_all(in, random, viewed) == bytes);
        EXPECT_EQ(viewed, size >= view_size); // a file too small for a view is read
        EXPECT_EQ(in.error, 0);
        ASSERT_EQ(rewind_reader(in), 0);
        EXPECT_TRUE(take_all(in, random, viewed) == bytes);
        EXPECT_EQ(viewed, size >= view_size);
        close_reader(in);
    }
}

// Bytes in memory read in order in the caller's storage, again from the
// first after a rewind taken part-way or at the end, and the line count
// starts over with them.
TEST(ByteReader, MemoryReadsAgainFromItsStartAfterARewind) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{5}, std::size_t{1000}}) {
        SCOPED_TRACE(size);
        const std::string bytes = pattern(size);
        std::vector<char> storage(16 + read_padding);
        ByteReader in = make_memory_reader(bytes, storage.data(), 16);
        std::mt19937 random(3);
        bool viewed = false;
        EXPECT_TRUE(take_all(in, random, viewed) == bytes);
        ASSERT_EQ(rewind_reader(in), 0);
        EXPECT_EQ(bytes_taken(in), 0);
        if (size > 0) { // part-way, then rewound once more
            ASSERT_GE(ensure_available(in, 3), std::size_t{3});
            in.pos += 3;
            in.line = 9;
            ASSERT_EQ(rewind_reader(in), 0);
            EXPECT_EQ(in.line, 1);
        }
        EXPECT_TRUE(take_all(in, random, viewed) == bytes);
        EXPECT_FALSE(viewed);
        EXPECT_EQ(in.storage, storage.data());
    }
}

// A source function gives the bytes in pieces of its own size (here at
// most 5 at a time, fewer than asked); the reader takes them all, then
// ends; a source that fails leaves its errno.
TEST(ByteReader, ASourceFunctionGivesItsBytes) {
    struct Pieces {
        std::string bytes;
        std::size_t at = 0;
        int fail_with = 0; // at the end, instead of ending
    };
    const ByteSource source = [](void* context, char* bytes, std::size_t size) -> long {
        auto& pieces = *static_cast<Pieces*>(context);
        if (pieces.at == pieces.bytes.size()) {
            return pieces.fail_with != 0 ? -pieces.fail_with : 0;
        }
        const std::size_t n = std::min({size, std::size_t{5}, pieces.bytes.size() - pieces.at});
        pieces.bytes.copy(bytes, n, pieces.at);
        pieces.at += n;
        return static_cast<long>(n);
    };
    for (const int fail_with : {0, EIO}) {
        Pieces pieces{pattern(10000), 0, fail_with};
        std::vector<char> storage(64 + read_padding);
        ByteReader in = make_source_reader(source, &pieces, storage.data(), 64);
        std::mt19937 random(7);
        bool viewed = false;
        EXPECT_EQ(take_all(in, random, viewed), pieces.bytes);
        EXPECT_FALSE(viewed);
        EXPECT_TRUE(in.at_end);
        EXPECT_EQ(in.error, fail_with);
    }
}

} // namespace
} // namespace tubewrap
