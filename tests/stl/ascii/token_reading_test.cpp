#include "stl/ascii/token_reading.h"

#include <gtest/gtest.h>
#include <string>

namespace tubewrap {
namespace {

TEST(TokenReading, SplitsOnEveryWhitespaceKindAndCountsLines) {
    ByteReader in = make_memory_reader("  solid\t\v\fa\r\nb\n\nc", 4);
    Token token;
    const char* expected[] = {"solid", "a", "b", "c"};
    const long long lines[] = {1, 1, 2, 4};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(read_token(in, token));
        EXPECT_EQ(token_text(token), expected[i]);
        EXPECT_EQ(in.line, lines[i]);
    }
    EXPECT_FALSE(read_token(in, token));
    EXPECT_EQ(token_text(token), "c"); // left as it was
}

TEST(TokenReading, CutsLongTokensAndDropsTheRest) {
    const std::string long_word(5000, 'w');
    const std::string text = long_word + " next"; // the reader does not copy it
    ByteReader in = make_memory_reader(text, 64);
    Token token;
    ASSERT_TRUE(read_token(in, token));
    EXPECT_EQ(token_text(token), std::string(token_capacity - 1, 'w'));
    ASSERT_TRUE(read_token(in, token));
    EXPECT_EQ(token_text(token), "next");
}

TEST(TokenReading, RestOfLineStopsAtEitherLineEnd) {
    for (const char* text : {"solid my part\r\nfacet", "solid my part\nfacet", "solid a\rfacet"}) {
        ByteReader in = make_memory_reader(text, 5);
        Token token;
        ASSERT_TRUE(read_token(in, token));
        skip_rest_of_line(in);
        ASSERT_TRUE(read_token(in, token));
        EXPECT_EQ(token_text(token), "facet") << text;
    }
}

} // namespace
} // namespace tubewrap
