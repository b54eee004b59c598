#include "stl/ascii/point_text_memo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace tubewrap {
namespace {

std::string line_of(char* (*write)(char*, PointTextMemo&, const BentPoint&), PointTextMemo& memo,
                    const BentPoint& v) {
    char text[number_line_room + point_text_tail_copy];
    return {text, write(text, memo, v)};
}

char* write_plainly(char* out, PointTextMemo& /*memo*/, const BentPoint& v) {
    return write_number_line(out, vertex_line_head, v.x, v.y, v.z);
}

// One slot makes every point collide, so each part of the key must be
// compared; points that differ only in z's last bit, or in the sign of a
// zero, must not share a line.
TEST(PointTextMemo, WritesTheLineOfEveryPoint) {
    std::mt19937 random(3);
    std::uniform_int_distribution<int> pick(0, 7);
    const double z_values[] = {0.0,          -0.0,   1.0,         std::nextafter(1.0, 2.0),
                               -8.7536196e0, 1e-300, 2.0283373e1, 123456.789};
    const float xy_values[] = {0.0f, -0.0f, 1.0f, 2.5f, -20.25f, 1e-45f, 3e38f, 7.0f};
    for (std::size_t count : {std::size_t{1}, std::size_t{16}}) {
        std::vector<PointTextSlot> slots(count);
        PointTextMemo memo = make_point_text_memo(slots.data(), count);
        for (int i = 0; i < 5000; ++i) {
            const BentPoint v{xy_values[pick(random)], xy_values[pick(random)],
                              z_values[pick(random)]};
            const std::string expected = line_of(write_plainly, memo, v);
            ASSERT_EQ(line_of(write_point_text_remembered, memo, v), expected);
        }
    }
}

} // namespace
} // namespace tubewrap
