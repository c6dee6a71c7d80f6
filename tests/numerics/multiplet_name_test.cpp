// Multiplet classes from half-line intensities.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "numerics/lib_1d_multiplet.h"

namespace {

TEST(MultipletName, ClassesByLineCountAndPattern) {
    // The lines are half of a symmetric pattern. A centre of 1 means one of them is the middle
    // line and has no mirror image, so the total is twice the number of lines minus centre: 3
    // lines give 5 with a centre line and 6 without.
    struct Case {
        std::vector<double> lines;
        int centre;
        int total;
        const char* name;
    } cases[] = {
        {{5}, 1, 1, "singlet"},
        {{5}, 0, 2, "doublet"},
        {{2, 5}, 1, 3, "triplet"},
        {{3, 1}, 0, 4, "dub of dub"},
        {{1, 2}, 0, 4, "quartet"},
        {{1, 2, 3}, 1, 5, "quintet"},
        {{1, 1, 1}, 0, 6, "sextett"},
        {{1, 2, 1}, 0, 6, "dub of trip"},
        {{5, 1, 1, 1}, 0, 8, "octet"},
        {{1, 2, 2, 1}, 0, 8, "dub of quartet 1.00"},
        {{1, 1, 1, 1}, 0, 8, "dub of quartet 0.95"},
        {{1, 2, 3, 4}, 1, 7, "multiplet"},
        {{1, 2, 3, 4, 5}, 1, 9, "multiplet"},
    };
    for (const Case& c : cases) {
        // The buffer starts with other text, so a call that writes no name is noticed.
        char text[40] = "x";
        EXPECT_EQ(multiplet_name(c.lines.data(), static_cast<int>(c.lines.size()), c.centre, text, sizeof text),
                  c.total);
        EXPECT_STREQ(text, c.name) << c.total;
    }
    char text[40] = "x";
    // A null pointer is accepted here with a line count of 0.
    EXPECT_EQ(multiplet_name(nullptr, 0, 0, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
}

}  // namespace
