// Text that is not STL, told by how it begins.
#include "stl/input_form.h"

#include <gtest/gtest.h>

#include <string>

namespace tubewrap {
namespace {

TEST(ForeignText, OBJAndABareModelAreToldFromSTL) {
    struct Case {
        const char* name;
        std::string head;
        ForeignText form;
    };
    const Case cases[] = {
        {"STL", "solid part\n  facet normal 0 0 1\n", ForeignText::none},
        {"STL in capitals, after blank lines", "\r\n\n  SOLID\n", ForeignText::none},
        {"STL without its first word", "# made by hand\nfacet normal 0 0 1\n", ForeignText::none},
        {"a word that only begins like a statement", "vertex 1 2 3\n", ForeignText::none},
        {"OBJ as Blender writes it",
         "# Blender 3.6.0\n# www.blender.org\nmtllib cube.mtl\no Cube\nv 1 1 -1\n",
         ForeignText::obj},
        {"OBJ's vertices alone", "v 1.0 2.0 3.0\nv 4 5 6\n", ForeignText::obj},
        {"OBJ with a byte order mark and CR LF", "\xef\xbb\xbf# c\r\nvn\t0 0 1\r\n",
         ForeignText::obj},
        {"OBJ's faces first", "\n\nf 1 2 3\n", ForeignText::obj},
        {"a comment longer than the head", "# " + std::string(5000, 'x'), ForeignText::none},
        {"a bare model",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- by a CAD program -->\n"
         "<model unit=\"millimeter\" xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/"
         "2015/02\">",
         ForeignText::bare_model},
        {"a bare model by a prefix", "<m:model xmlns:m=\"x\"/>", ForeignText::bare_model},
        {"other XML", "<?xml version=\"1.0\"?>\n<amf unit=\"millimeter\">", ForeignText::none},
        {"an element that only begins like a model", "<modelling/>", ForeignText::none},
        {"a declaration never closed", "<?xml version=\"1.0\" <model>", ForeignText::none},
        {"nothing", "", ForeignText::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(foreign_text_form(c.head), c.form) << c.name;
    }
}

} // namespace
} // namespace tubewrap
