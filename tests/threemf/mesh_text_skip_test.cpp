#include "threemf/mesh_text_skip.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace tubewrap {
namespace {

// A part with what the structure pass must keep beside what it may leave
// out: lists with line breaks, a self-closing list, markup whose text
// looks like a list's tags, a quoted '>' in a list's tag, tags that only
// begin like a list's, and a prefixed list, which is kept.
const std::string part = "<model>\n<!-- <vertices> -->\n<resources><object id=\"1\"><mesh>\n"
                         "<vertices>\n<vertex x=\"1\" y=\"2\" z=\"3\"/>\n<!-- </vertices> -->\n"
                         "<vertex x=\"4\" y=\"5\" z=\"6\"/></vertices>\n"
                         "<triangles a='x>y' >\n<triangle v1=\"0\" v2=\"1\" v3=\"2\"/>"
                         "<![CDATA[ </triangles> ]]>\n</triangles>\n"
                         "</mesh></object><verticesX/><vertices/><?pi </vertices> ?>\n"
                         "<p:vertices><p:vertex/></p:vertices>\n</resources></model>\n";

const std::string seen = "<model>\n<!-- <vertices> -->\n<resources><object id=\"1\"><mesh>\n"
                         "<vertices>\n\n\n</vertices>\n"
                         "<triangles a='x>y' >\n\n</triangles>\n"
                         "</mesh></object><verticesX/><vertices/><?pi </vertices> ?>\n"
                         "<p:vertices><p:vertex/></p:vertices>\n</resources></model>\n";

std::string skipped_in_pieces(std::string_view text, std::size_t piece) {
    MeshTextSkip skip;
    std::string out;
    for (std::size_t at = 0; at < text.size(); at += piece) {
        const std::string_view bytes = text.substr(at, piece);
        skip_mesh_text(skip, bytes, at + piece >= text.size(), out);
    }
    return out;
}

TEST(MeshTextSkip, LeavesOutTheListsButTheirLineBreaks) {
    EXPECT_EQ(skipped_in_pieces(part, part.size()), seen);
}

TEST(MeshTextSkip, TheSameWhereverTheTextIsCut) {
    for (std::size_t piece = 1; piece <= 16; ++piece) {
        EXPECT_EQ(skipped_in_pieces(part, piece), seen) << "pieces of " << piece;
    }
    for (std::size_t cut = 1; cut < part.size(); ++cut) {
        MeshTextSkip skip;
        std::string out;
        skip_mesh_text(skip, std::string_view(part).substr(0, cut), false, out);
        skip_mesh_text(skip, std::string_view(part).substr(cut), true, out);
        EXPECT_EQ(out, seen) << "cut at " << cut;
    }
}

// A part that ends inside markup or a tag passes on what it has, so that
// the parser finds it cut short.
TEST(MeshTextSkip, ATextEndingEarlyIsPassedOn) {
    struct Case {
        std::string text, seen;
    };
    const Case cases[] = {
        {"<model><vert", "<model><vert"},
        {"<model><!-- -", "<model><!-- -"},
        {"<model><vertices>\n<vertex/></vert", "<model><vertices>\n"},
        {"<model><triangles a='>", "<model><triangles a='>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(skipped_in_pieces(c.text, c.text.size()), c.seen) << c.text;
        EXPECT_EQ(skipped_in_pieces(c.text, 1), c.seen) << c.text;
    }
}

} // namespace
} // namespace tubewrap
