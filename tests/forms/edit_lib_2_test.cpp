// The display forms: fonts and background, projection type.
#include "forms/edit_lib_2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms_fixture.h"

namespace {

using namespace forms_test;

// Collects the labels up to the closing null pointer. A field without a choice list gives an empty
// vector, so a comparison with the expected labels fails instead of reading through null.
std::vector<std::string> choices_of(const DialogRecord* d, int i) {
    std::vector<std::string> out;
    for (const char* const* c = field(d, i).extra1.as_choices(); c && *c; ++c) out.push_back(*c);
    return out;
}

// The trailing spaces belong to the labels. The same strings serve as expected values and as the
// texts to click, so they have to match the form exactly.
const std::vector<std::string> kFonts = {"use small font              ", "use medium font             ",
                                         "use large font              "};
const std::vector<std::string> kBackgrounds = {"dark (black) background     ", "medium (grey) background    ",
                                               "light (white) background    "};

TEST_F(FormsTest, FontAndBackgroundGroupsAndBackgroundCodes) {
    int font = 1;
    int bg = 2;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Set fonts & colors");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogRadio, "available fonts", 1},
                                                   {kDialogRadio, "background color", 1}}));
              EXPECT_EQ(choices_of(d, 0), kFonts);
              EXPECT_EQ(choices_of(d, 1), kBackgrounds);
              EXPECT_EQ(checked_choice(d, 0), 1);
              EXPECT_EQ(checked_choice(d, 1), 1);  // grey
          }),
          plat::step_click(kBackgrounds[2]), plat::step_click(kFonts[2]), plat::step_click("OK")});
    EXPECT_EQ(edit_font_and_background(&font, &bg), 1);
    // The background is stored as a code and not as the index of the button: the three choices
    // stand for 0, 2 and 3. Code 2 therefore opened on button 1, and button 2 stores 3. The font
    // value is the plain index.
    EXPECT_EQ(bg, 3);
    EXPECT_EQ(font, 2);

    // Cancel changes nothing, also a mode that no choice stands for.
    bg = 1;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogRadio, "background color", 1}}));
              EXPECT_EQ(checked_choice(d, 0), 0);  // dark
          }),
          plat::step_click(kBackgrounds[2]), plat::step_click("Cancel")});
    // A null font pointer leaves the font group out, which moves the background group from index 1
    // to index 0.
    EXPECT_EQ(edit_font_and_background(nullptr, &bg), 0);
    EXPECT_EQ(bg, 1);

    // Confirming the dark choice stores its code.
    push({plat::step_click("OK")});
    // bg still holds 1 when the form opens, so OK without a click is enough to replace it with 0,
    // the code of the choice that was shown as checked.
    EXPECT_EQ(edit_font_and_background(nullptr, &bg), 1);
    EXPECT_EQ(bg, 0);
}

TEST_F(FormsTest, ProjectionTypeOpensOnFirstChoiceForUnknownType) {
    // 5 lies outside the three choices 0 to 2, so the form falls back to the first. The value
    // stored on OK is the index of the chosen button, here 2.
    int t = 5;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Selection of the projection type");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogRadio, "Projection type", 1}}));
              EXPECT_EQ(choices_of(d, 0),
                        (std::vector<std::string>{"positive projection           ", "negative projection           ",
                                                  "absolute projection           "}));
              EXPECT_EQ(checked_choice(d, 0), 0);
          }),
          plat::step_click("absolute projection           "), plat::step_click("OK")});
    EXPECT_EQ(ask_projection_type(&t), 1);
    EXPECT_EQ(t, 2);
}

}  // namespace
