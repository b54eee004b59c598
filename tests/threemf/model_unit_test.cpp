/*
 * Checks that 3MF unit names and ModelUnit values map to each other in both directions, and that a
 * length in any unit converts to millimetres. The name test relies on read_model_unit returning
 * false on a rejected name and leaving its output as it was. The conversion test compares floats
 * exactly, so a result off by one ulp fails.
 */
#include "threemf/model_unit.h"

#include <gtest/gtest.h>

namespace tubewrap {
namespace {

TEST(ModelUnit, NamesAreThe3MFUnits) {
    for (const char* name : {"micron", "millimeter", "centimeter", "inch", "foot", "meter"}) {
        SCOPED_TRACE(name);
        ModelUnit unit = ModelUnit::millimeter;
        ASSERT_TRUE(read_model_unit(name, unit));
        EXPECT_EQ(model_unit_name(unit), name);
    }
    ModelUnit unit = ModelUnit::inch;
    // Only exact, case-sensitive names are accepted. The empty name, an abbreviation, a
    // capitalised name, a plural, the British spelling and an unknown unit are each refused.
    for (const char* name : {"", "mm", "Millimeter", "inches", "millimetre", "furlong"}) {
        EXPECT_FALSE(read_model_unit(name, unit)) << name;
    }
    EXPECT_EQ(unit, ModelUnit::inch); // left as it was
}

// The nearest float to the exact product: 0.01f inches is 0.254000008
// millimetres, where a product with the float 25.4f would round to
// 0.253999978.
TEST(ModelUnit, MillimetresAreTheExactLengthRoundedOnce) {
    struct Case {
        float value;
        ModelUnit unit;
        float millimetres;
    };
    const Case cases[] = {
        {1.0f, ModelUnit::inch, 0x1.966666p+4f},
        {0.01f, ModelUnit::inch, 0x1.041894p-2f},
        {0.02f, ModelUnit::inch, 0x1.041894p-1f},
        {-0.01f, ModelUnit::inch, -0x1.041894p-2f},
        {1.0f, ModelUnit::foot, 0x1.30ccccp+8f},
        {1.0f, ModelUnit::micron, 0x1.0624dep-10f},
        {0.001f, ModelUnit::meter, 1.0f},
        {1.5f, ModelUnit::centimeter, 15.0f},
        {3.25f, ModelUnit::millimeter, 3.25f},
        {0.0f, ModelUnit::inch, 0.0f},
        {0x1.fffffep+127f, ModelUnit::micron, 0x1.0624dcp+118f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // EXPECT_EQ compares the floats exactly, not within a tolerance. The last case, the
        // largest float in microns, must also come back finite and rounded once.
        EXPECT_EQ(in_millimetres(c.value, c.unit), c.millimetres);
    }
}

} // namespace
} // namespace tubewrap
