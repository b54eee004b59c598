#include "package/part_name.h"

#include <gtest/gtest.h>

#include <string>

namespace tubewrap {
namespace {

TEST(PartName, EscapesDecodeToTheEntrysBytes) {
    struct Case {
        const char* part;
        const char* entry;
    };
    const Case cases[] = {
        {"/3D/3dmodel.model", "3D/3dmodel.model"},
        {"3D/3dmodel.model", "3D/3dmodel.model"}, // a target relative to the package's root
        {"/3D/my%20part.model", "3D/my part.model"},
        {"/3D/%E4%BA%8C.model", "3D/\xe4\xba\x8c.model"}, // UTF-8, in either case of hex
        {"/3D/%e4%ba%8c.model", "3D/\xe4\xba\x8c.model"},
        {"/3D/100%25.model", "3D/100%.model"},
        {"/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        std::string entry = "left over";
        EXPECT_TRUE(part_entry_name(c.part, entry));
        EXPECT_EQ(entry, c.entry);
    }
}

// An escape that no part name may hold leaves the name as written, less
// its "/": no entry is found by a name decoded wrongly.
TEST(PartName, ABrokenEscapeIsNotDecoded) {
    for (const char* part :
         {"/3D/a%2Fb.model", "/3D/a%5cb.model", "/3D/a%2", "/3D/a%", "/3D/%G0", "/3D/%0g"}) {
        SCOPED_TRACE(part);
        std::string entry;
        EXPECT_FALSE(part_entry_name(part, entry));
        EXPECT_EQ(entry, std::string(part).substr(1));
    }
}

} // namespace
} // namespace tubewrap
