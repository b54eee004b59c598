#include "geometry/x_angle_memo.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

namespace tubewrap {
namespace {

// With one slot every lookup collides, so a hit for the wrong key would
// show at once; with many, hits come from earlier entries. Either way the
// memo must give the wrap's own bits.
TEST(XAngleMemo, GivesTheWrapOfEveryKey) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> pick(0, 15);
    // Few distinct coordinates, so that keys repeat; signed zeros and
    // values that differ in one bit among them.
    const float values[] = {0.0f,   -0.0f, 1.0f,   std::nextafter(1.0f, 2.0f),
                            -1.0f,  25.5f, -40.f,  3e-3f,
                            1e-40f, 7.0f,  -7.0f,  100.0f,
                            2.5f,   -2.5f, 0.125f, 33.0f};
    for (std::size_t count : {std::size_t{1}, std::size_t{64}}) {
        std::vector<XAngleSlot> slots(count);
        XAngleMemo memo = make_x_angle_memo(slots.data(), count, 30.0f);
        for (int i = 0; i < 20000; ++i) {
            const float x = values[pick(random)], z = values[pick(random)];
            const WrapResult expected = wrap_onto_tube(x, z, 30.0f);
            const WrapResult got = wrap_remembered(memo, x, z);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(got.x), std::bit_cast<std::uint32_t>(expected.x))
                << x << " " << z;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(got.z), std::bit_cast<std::uint64_t>(expected.z))
                << x << " " << z;
        }
    }
}

} // namespace
} // namespace tubewrap
