#include "stl/number_cache.h"
#include "stl/token_reading.h"

#include <bit>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tubewrap {
namespace {

// A pool small enough that tokens repeat and collide in the table, with
// tokens whose number is shorter than the token, signed zeros, long
// numbers, no-numbers, and a control character inside a token.
std::vector<std::string> token_pool(std::mt19937_64& random) {
    std::vector<std::string> pool = {"1e",
                                     "1.5e+",
                                     "-0",
                                     "0",
                                     "+7",
                                     "1e5x",
                                     "5.",
                                     ".5",
                                     "abc",
                                     "-",
                                     "1e39",
                                     "1\x01"
                                     "2",
                                     "0.1234567890123456789",
                                     "123456789012345"};
    std::uniform_real_distribution<double> spread(-500.0, 500.0);
    const char* const forms[] = {"%e", "%f", "%g", "%.3f"};
    char text[64];
    for (int i = 0; i < 6000; ++i) {
        std::snprintf(text, sizeof text, forms[i % 4], spread(random));
        pool.push_back(text);
    }
    return pool;
}

TEST(NumberCache, ReadsWhatTheUncachedReaderReads) {
    std::mt19937_64 random(5);
    const std::vector<std::string> pool = token_pool(random);
    std::string text;
    const char* const gaps[] = {" ", "\n      ", "\t", "\r\n  "};
    for (int i = 0; i < 200000; ++i) {
        text += pool[random() % pool.size()];
        text += gaps[random() % 4];
    }
    for (std::size_t capacity : {std::size_t{64}, std::size_t{100}, std::size_t{4096}}) {
        ByteReader plain = make_memory_reader(text, capacity);
        ByteReader cached = make_memory_reader(text, capacity);
        auto cache = std::make_unique<NumberCache>();
        std::size_t reads = 0;
        for (;;) {
            NumberReading a = read_number(plain);
            NumberReading b = read_number_cached(cached, *cache);
            ASSERT_EQ(a.status, b.status) << "read " << reads << ", capacity " << capacity;
            if (a.status == NumberStatus::number) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(a.value),
                          std::bit_cast<std::uint32_t>(b.value))
                    << "read " << reads << ", capacity " << capacity;
            }
            // Both must stand at the same byte: compare what is left.
            ASSERT_EQ(plain.line, cached.line);
            ASSERT_EQ(plain.memory_left + (plain.end - plain.pos),
                      cached.memory_left + (cached.end - cached.pos))
                << "read " << reads << ", capacity " << capacity;
            ++reads;
            if (a.status != NumberStatus::number) {
                bool more = skip_token(plain);
                ASSERT_EQ(more, skip_token(cached));
                if (!more) {
                    break;
                }
            }
        }
        EXPECT_GT(reads, 200000u);
    }
}

TEST(NumberCache, WritesWhatTheFormatterWrites) {
    std::mt19937_64 random(6);
    std::vector<double> pool;
    std::uniform_real_distribution<float> spread(-500.0f, 500.0f);
    for (int i = 0; i < 20000; ++i) {
        pool.push_back(i % 3 == 0 ? static_cast<double>(spread(random))
                                  : std::bit_cast<double>(random() & 0x7fefffffffffffff));
    }
    pool.push_back(0.0);
    pool.push_back(-0.0);
    auto cache = std::make_unique<NumberCache>();
    char expected[16], got[16];
    for (int i = 0; i < 500000; ++i) {
        double value = pool[random() % pool.size()];
        value = random() % 2 != 0 ? -value : value;
        std::string want(expected, format_number(expected, value));
        std::string have(got, format_number_cached(*cache, got, value));
        ASSERT_EQ(want, have) << std::hexfloat << value;
    }
}

} // namespace
} // namespace tubewrap
