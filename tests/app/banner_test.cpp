/*
 * Checks the banner's fixed layout: 28 blank lines, then a block of five 55-byte lines (54 columns
 * plus a newline) framed by rows of asterisks, then 11 blank lines.
 */
#include "app/banner.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace tubewrap {
namespace {

TEST(Banner, HasItsFixedShape) {
    std::string_view text = banner_text();
    ASSERT_TRUE(text.starts_with(std::string(28, '\n') + std::string(54, '*') + "\n"));
    ASSERT_TRUE(text.ends_with(std::string(54, '*') + "\n" + std::string(11, '\n')));
    // The byte after the five block lines is a newline, the first of the 11 trailing blank lines.
    ASSERT_EQ(text[28 + 5 * 55], '\n');

    std::vector<std::string_view> lines;
    for (std::size_t i = 0; i < 5; ++i) {
        lines.push_back(text.substr(28 + i * 55, 55));
    }
    const std::string blank = "***" + std::string(48, ' ') + "***\n";
    EXPECT_EQ(lines[0], lines[4]);
    EXPECT_EQ(lines[1], blank);
    EXPECT_EQ(lines[3], blank);

    // The web address: 12 spaces in, padded to the 48 inner columns.
    std::string_view address = lines[2];
    EXPECT_TRUE(address.starts_with("***" + std::string(12, ' ')));
    EXPECT_TRUE(address.ends_with("***\n"));
    // The 36 columns after the 3 asterisks and 12 spaces, which end where the closing asterisks
    // begin (15 + 36 + 4 = 55).
    std::string_view inner = address.substr(15, 36);
    std::string_view url = inner.substr(0, inner.find(' '));
    EXPECT_TRUE(url.starts_with("https://"));
    EXPECT_TRUE(url.ends_with(".example"));
    EXPECT_EQ(inner.substr(url.size()).find_first_not_of(' '), std::string_view::npos);
}

} // namespace
} // namespace tubewrap
