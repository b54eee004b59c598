#include "io/slot_index.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tubewrap {
namespace {

TEST(SlotIndex, TakesTheTopBitsOfTheHash) {
    struct Case {
        std::uint64_t hash;
        int bits;
        std::size_t slot;
    };
    const Case cases[] = {
        {0xffffffffffffffff, 0, 0}, // one slot: always it, and no shift by 64
        {0x8000000000000000, 1, 1},  {0x7fffffffffffffff, 1, 0},
        {0xa000000000000000, 3, 5},  {0xffffffffffffffff, 13, 8191},
        {0x0001ffffffffffff, 16, 1}, {0xffffffffffffffff, 63, 0x7fffffffffffffff},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(slot_index(c.hash, c.bits), c.slot) << c.hash << " " << c.bits;
    }
}

TEST(SlotIndex, BitsOfAPowerOfTwoCount) {
    EXPECT_EQ(slot_bits_of(1), 0);
    EXPECT_EQ(slot_bits_of(2), 1);
    EXPECT_EQ(slot_bits_of(8192), 13);
    EXPECT_EQ(slot_bits_of(std::size_t{1} << 16), 16);
}

} // namespace
} // namespace tubewrap
