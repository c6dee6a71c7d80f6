// The peak-picking, noise, exclusion, integration, time-slice and
// cluster-centre forms: records, dependents, limits and copy-back.
#include "forms/edit_vexa.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "forms_fixture.h"

namespace {

using namespace forms_test;

// Gives the first match at or after from, or -1, which the tests use to state that a row is
// absent. Rows without a label are skipped before the comparison, because comparing a std::string
// with a null pointer is undefined.
int index_of(const DialogRecord* d, const std::string& label, int from = 0) {
    for (std::size_t i = static_cast<std::size_t>(from); i < d->field_table.size(); ++i)
        if (d->field_table[i].label && label == d->field_table[i].label) return static_cast<int>(i);
    return -1;
}

// A mouse click on a button of the open dialog.
void click(plat::Window button) {
    // Press and release go to the same point of the button, and the events are then worked off
    // before returning, so a check can read the new enabled states on its next line. This is for
    // clicks made inside a check, where the choice of button depends on the open dialog.
    plat::inject_button_at(button, 2, 2, plat::kButtonLeft, true);
    plat::inject_button_at(button, 2, 2, plat::kButtonLeft, false);
    plat::run_until_idle();
}

// The indices of the enabled controls among those given.
std::set<int> enabled_of(const DialogRecord* d, const std::vector<int>& indices) {
    // A set makes the comparison exact in both directions: a row that is enabled but not expected
    // fails just like one that is expected but disabled.
    std::set<int> out;
    for (int i : indices)
        if (enabled(d, i)) out.insert(i);
    return out;
}

// Holds a value for every pointer the peak-picking form takes, so a test sets just what it cares
// about. The object has to outlive the call, and it can be opened again to see what the previous
// OK or Cancel left in it.
struct PeakPickingValues {
    std::int32_t half_gap = 4;
    int pick_mode = 0, threshold_mode = 0;
    float left = 10, right = 9, bottom = 8, top = 7, factor = 10;
    std::int32_t level = 1000;
    float ratio = 5;
    int exclusion_mode = 0;
    char file[259] = "excl.txt";
    int solvent = 0, reference = 0, maxent = 0;

    // A null pointer for the gap or the threshold removes that field from the form, which shifts
    // the index of the rows after it. Tests that vary these flags therefore look rows up by label
    // or work out the index for their layout.
    int open(int dimension, bool with_gap, bool with_threshold) {
        return edit_peak_picking(dimension, with_gap ? &half_gap : nullptr, &pick_mode,
                                 with_threshold ? &threshold_mode : nullptr, &left, &right, &bottom, &top, &factor,
                                 &level, &ratio, &exclusion_mode, file, &solvent, &reference, &maxent);
    }
};

TEST_F(FormsTest, PeakPicking1DRecordsAndExclusionFile) {
    PeakPickingValues v;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Peak picking parameters");
              EXPECT_EQ(d->header, nullptr);
              // In 1D the noise area has left and right but no bottom and top. Without gap and
              // threshold the form has 14 rows, so the exclusion choice is row 12 and its file row
              // 13.
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogRadio, "peak picking mode", 0},
                                                   {kDialogCheck, "", 0},
                                                   {kDialogText, "noise area", 0},
                                                   {kDialogFloat, "left        ", 10},
                                                   {kDialogFloat, "right       ", 10},
                                                   {kDialogFloat, "noise factor (e.g. 10)  ", 10},
                                                   {kDialogSeparator, "", 0},
                                                   {kDialogInt, "user defined noise level", 15},
                                                   {kDialogSeparator, "", 0},
                                                   {kDialogFloat, "intensity ratio         ", 15},
                                                   {kDialogCheck, "", 0},
                                                   {kDialogCheck, "", 0},
                                                   {kDialogRadio, "exclude regions from peak picking", 0},
                                                   {kDialogFileOpen, "exclusion file", 35}}));
              const char* const* modes = field(d, 0).extra1.as_choices();
              EXPECT_STREQ(modes[2], "pick only negative peaks ");
              EXPECT_STREQ(field(d, 1).trailer, " use Maximum Entropy to deconvolute the spectrum");
              EXPECT_STREQ(field(d, 3).trailer, "ppm");
              EXPECT_STREQ(field(d, 9).trailer, "%");
              EXPECT_STREQ(field(d, 9).extra1.as_text(), "0");
              EXPECT_STREQ(field(d, 9).extra2.as_text(), "99");
              EXPECT_STREQ(field(d, 10).trailer, " exclude solvent area from peak picking");
              EXPECT_STREQ(field(d, 11).trailer, " exclude reference area from peak picking");
              // The file field carries neither a filter nor any other argument, and the kind None
              // tells this apart from a text argument that happens to be null.
              EXPECT_EQ(field(d, 13).extra1.kind, DialogArg::Kind::None);
              EXPECT_EQ(field(d, 13).extra2.kind, DialogArg::Kind::None);
              // The indices left out are the text row 2, the separators 6 and 8, and the file row
              // 13, which is checked on its own. Without a threshold group nothing switches the
              // noise, level and ratio rows off.
              for (int i : {0, 1, 3, 4, 5, 7, 9, 10, 11, 12}) EXPECT_TRUE(enabled(d, i)) << i;
              // The file row depends on the exclusion choice and is off at mode 0. The clicks that
              // follow turn it on, off and on again, so the test covers leaving the choice as well
              // as entering it.
              EXPECT_FALSE(enabled(d, 13));
          }),
          plat::step_click("load exclusions from file"), check([](DialogRecord* d) { EXPECT_TRUE(enabled(d, 13)); }),
          plat::step_click("edit exclusions"), check([](DialogRecord* d) { EXPECT_FALSE(enabled(d, 13)); }),
          plat::step_click("load exclusions from file"), plat::step_click("OK")});
    EXPECT_EQ(v.open(1, false, false), 1);
    // "load exclusions from file" is stored as 2.
    EXPECT_EQ(v.exclusion_mode, 2);
}

TEST_F(FormsTest, PeakPickingThresholdChoicesEnableTheirRows) {
    struct Layout {
        int dimension;
        bool gap;
    };
    // The two layouts differ in both dimension and gap, so the threshold group sits at different
    // indices: with the gap row in front it is 3, without it 2.
    for (const Layout& layout : {Layout{2, true}, Layout{1, false}}) {
        SCOPED_TRACE(layout.dimension);
        PeakPickingValues v;
        // Opens on the interactive choice, which needs no input row. All dependent rows have to be
        // off from the start, before any click has updated them.
        v.threshold_mode = 2;
        push({check([&](DialogRecord* d) {
            const int group = index_of(d, "peak picking threshold");
            EXPECT_EQ(group, layout.gap ? 3 : 2);
            if (layout.gap) {
                EXPECT_EQ(rows(d)[0], (Row{kDialogInt, "half diagonal gap ", 5}));
                EXPECT_STREQ(field(d, 0).extra2.as_text(), "100");
            }
            const int area = index_of(d, "noise area");
            // The label of the noise area has no control of its own.
            std::vector<int> noise = {area + 1, area + 2};
            // The 2D form puts bottom and top between right and the factor, so the noise rows grow
            // from three to five. They have to switch together with the rest of the noise group.
            if (layout.dimension == 2) {
                EXPECT_EQ(index_of(d, "bottom      "), area + 3);
                EXPECT_EQ(index_of(d, "top         "), area + 4);
                noise.push_back(area + 3);
                noise.push_back(area + 4);
            } else {
                EXPECT_EQ(index_of(d, "bottom      "), -1);
            }
            const int factor = index_of(d, "noise factor (e.g. 10)  ");
            noise.push_back(factor);
            const int level = index_of(d, "user defined noise level");
            const int ratio = index_of(d, "intensity ratio         ");
            std::vector<int> all = noise;
            all.push_back(level);
            all.push_back(ratio);
            const std::set<int> noise_set(noise.begin(), noise.end());
            EXPECT_EQ(enabled_of(d, all), std::set<int>{});  // choice 2: interactive
            // Lists which rows each choice turns on. One click has to turn off the rows of the
            // choice before it and turn on its own, so the order of the cases also exercises the
            // change from one to the next.
            const struct {
                const char* choice;
                std::set<int> on;
            } cases[] = {{"intensity ratio (relative to biggest point)", {ratio}},
                         {"define noise level by number ", {level}},
                         {"calculate noise level from noise region ", noise_set},
                         {"define noise level interactively ", {}}};
            for (const auto& c : cases) {
                SCOPED_TRACE(c.choice);
                plat::Window button = nullptr;
                // Looks the button up by its text, trailing spaces included, so the test does not
                // depend on the order of the buttons. The buttons are kept per field, so the index
                // of the group selects them.
                for (plat::Window b : d->radio_buttons[static_cast<std::size_t>(group)])
                    if (plat::window_text(b) == c.choice) button = b;
                // Ends the check at once if no text matched, since the click below needs a real
                // window.
                ASSERT_NE(button, nullptr);
                click(button);
                EXPECT_EQ(enabled_of(d, all), c.on);
            }
            // The maximum-entropy box changes nothing.
            const std::set<int> before = enabled_of(d, all);
            // The maximum-entropy box is the row right before the threshold group in both layouts:
            // 2 with the gap row, 1 without. The last case left the interactive choice on, so the
            // set is empty before and after this click.
            click(d->controls[static_cast<std::size_t>(group - 1)]);
            EXPECT_EQ(enabled_of(d, all), before);
        }),
              plat::step_click("Cancel")});
        EXPECT_EQ(v.open(layout.dimension, layout.gap, true), 0);
        EXPECT_EQ(v.threshold_mode, 2);
        // The box was clicked once while the form was open, so the 0 shows that Cancel does not
        // copy the dialog's state back.
        EXPECT_EQ(v.maxent, 0);
    }
}

TEST_F(FormsTest, IntensityRatioIsLimitedTo99) {
    PeakPickingValues v;
    // Typing needs the ratio row enabled. Under choice 2 it is off, as the test above shows, so
    // the form is opened on choice 3.
    v.threshold_mode = 3;
    // Counted through the layout: mode 0, entropy box 1, threshold 2, noise label 3, left 4, right
    // 5, factor 6, separator 7, level 8, separator 9, ratio 10. The check below confirms the
    // number before anything is typed into that row.
    const int ratio = 10;  // with the threshold group, without half gap, 1D
    push({check([&](DialogRecord* d) { ASSERT_EQ(index_of(d, "intensity ratio         "), ratio); })});
    push(retype(ratio, "150"));
    // The hint states the range while the field is being edited, and the error comes when Tab
    // leaves it with 150 still inside. The two checks have to stand on either side of the Tab
    // step.
    push({check([&](DialogRecord* d) { EXPECT_EQ(hint(d), "Enter a FLOAT value between 0 and 99"); }),
          plat::step_tab(),
          check([](DialogRecord* d) { EXPECT_EQ(hint(d), "Error : Input out of range (0,99)"); }),
          plat::step_click("Cancel")});
    EXPECT_EQ(v.open(1, false, true), 0);
    EXPECT_EQ(v.ratio, 5.0f);

    push(retype(ratio, "150"));
    push({plat::step_click("OK")});
    EXPECT_EQ(v.open(1, false, true), 1);
    // Here 150 is confirmed with OK and no Tab before it. The form closes with 1 and stores the
    // upper limit, so the range error seen above does not keep a user from confirming.
    EXPECT_EQ(v.ratio, 99.0f);
}

TEST_F(FormsTest, NoiseLevelForm) {
    int mode = 0, solvent = 0, reference = 1;
    float left = 1, right = 2, bottom = 3, top = 4, factor = 5, ratio = 6;
    std::int32_t level = 7;
    // Both passes share one set of variables, so what the first OK stores is the input of the
    // second.
    for (int dimension : {1, 2}) {
        SCOPED_TRACE(dimension);
        push({check([&](DialogRecord* d) {
                  EXPECT_EQ(title(d), "Noise level calculation");
                  EXPECT_EQ(rows(d)[0], (Row{kDialogRadio, "noise level definition", 0}));
                  EXPECT_STREQ(field(d, 0).extra1.as_choices()[3],
                               "intensity ratio (relative to biggest point in original spectrum)");
                  // index_of gives -1 for a missing row, so the comparison requires bottom and top
                  // in 2D and forbids them in 1D with one line.
                  EXPECT_EQ(index_of(d, "bottom      ") >= 0, dimension == 2);
                  EXPECT_EQ(index_of(d, "top         ") >= 0, dimension == 2);
                  const int ratio_at = index_of(d, "intensity ratio         ");
                  // The two neglect boxes directly follow the ratio row. They have no label to
                  // search for, as their text is the trailer, so they are reached by offset from
                  // the ratio.
                  const std::vector<int> ratio_rows = {ratio_at, ratio_at + 1, ratio_at + 2};
                  EXPECT_STREQ(field(d, ratio_at + 1).trailer, " neglect solvent from ratio calculation");
                  EXPECT_STREQ(field(d, ratio_at + 2).trailer, " neglect reference from ratio calculation");
                  EXPECT_EQ(enabled_of(d, ratio_rows), std::set<int>{});
                  EXPECT_TRUE(enabled(d, index_of(d, "user defined noise level")));
                  // Field 0 is the definition group and button 3 its ratio choice. The click moves
                  // the form from the number choice to the ratio choice, so the three ratio rows
                  // come on and the level row goes off.
                  click(d->radio_buttons[0][3]);
                  EXPECT_EQ(enabled_of(d, ratio_rows), std::set<int>(ratio_rows.begin(), ratio_rows.end()));
                  EXPECT_FALSE(enabled(d, index_of(d, "user defined noise level")));
              }),
              plat::step_click("OK")});
        EXPECT_EQ(edit_noise_level(dimension, &mode, &left, &right, &bottom, &top, &factor, &level, &ratio, &solvent,
                                   &reference),
                  1);
        EXPECT_EQ(mode, 3);
        // OK has stored 3. The second pass expects the form to open with the level row on and the
        // ratio rows off, which needs mode 0 again.
        mode = 0;
    }
}

TEST_F(FormsTest, ExclusionColumns2DWithSaveFlag) {
    float regions[32][4] = {};
    int save = 0;
    push({check([](DialogRecord* d) {
        EXPECT_EQ(title(d), "Edit exclusions");
        const std::vector<Row> r = rows(d);
        // Each of the four columns has a column mark, a title and 32 value rows, 34 in all. The
        // save box adds one, so the sum is 4 * 34 + 1 = 137.
        ASSERT_EQ(r.size(), 4u * 34 + 1);
        std::size_t at = 0;
        for (const char* name : {"left", "right", "bottom", "top"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(r[at++].type, kDialogColumn);
            EXPECT_EQ(r[at++], (Row{kDialogText, name, 0}));
            for (int i = 0; i < 32; ++i) EXPECT_EQ(r[at++], (Row{kDialogFloat, "", 10}));
            // The save box closes the left column and not the whole form, so the later columns
            // start one row further on than multiples of 34: right begins at 35.
            if (std::strcmp(name, "left") == 0) EXPECT_EQ(r[at++], (Row{kDialogCheck, "save exclusions", 0}));
        }
    })});
    // Rows 0 and 1 are the column mark and the title, so row 5 is the fourth value of the left
    // column, which is regions[3][0]. The fields run down a column while the array is ordered by
    // region, hence the check that regions[3][1] stayed 0.
    push(retype(5, "7.5"));
    push({plat::step_click("OK")});
    EXPECT_EQ(ask_edit_exclusions(2, regions, &save), 1);
    EXPECT_EQ(regions[3][0], 7.5f);
    EXPECT_EQ(regions[3][1], 0.0f);
}

TEST_F(FormsTest, ExclusionPeakTypes1D) {
    float regions[4][4] = {};
    int types[4] = {0, 2, 1, 4};
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "simple peak count in specified peak areas");
              const std::vector<Row> r = rows(d);
              // Three columns, left, right and peaks, with a mark, a title and four rows each make
              // 3 * 6 = 18. A null save pointer leaves the save box out, so the columns start at
              // exactly 0, 6 and 12.
              ASSERT_EQ(r.size(), 3u * 6);
              EXPECT_EQ(r[6], (Row{kDialogColumn, "", 0}));
              EXPECT_EQ(r[7], (Row{kDialogText, "right", 0}));
              EXPECT_EQ(r[12], (Row{kDialogColumn, "", 0}));
              EXPECT_EQ(r[13], (Row{kDialogText, "peaks", 0}));
              // The stored type is the position in the list: 0 shows "any", 1 "singulet", 2
              // "doublet" and 4 "quartet". The array follows the order of types, {0, 2, 1, 4}.
              const char* shown[] = {"any", "doublet", "singulet", "quartet"};
              for (int i = 0; i < 4; ++i) {
                  EXPECT_EQ(r[14 + static_cast<std::size_t>(i)], (Row{kDialogList, "", 10}));
                  EXPECT_EQ(text_of(d, 14 + i), shown[i]);
              }
          }),
          choose_item(15, 3), plat::step_click("OK")});
    EXPECT_EQ(edit_exclusions(1, regions, types, 4, nullptr, "simple peak count in specified peak areas"), 1);
    // Row 14 is the list of the first region, so choosing item 3 in row 15 changes the second type
    // from 2 to 3 and leaves the other three as they were.
    EXPECT_EQ(std::vector<int>(types, types + 4), (std::vector<int>{0, 3, 1, 4}));
}

TEST_F(FormsTest, PatternIntegrationSourceMapping) {
    char patterns[259] = "", results[259] = "";
    int normalise = 0, save = 0;
    // Fixes all arguments but the two that matter here: whether patterns are loaded and where the
    // source value is kept.
    auto open = [&](int loaded, int* source) {
        return edit_pattern_integration(loaded, source, patterns, &normalise, &save, results);
    };

    // With loaded patterns: three choices, the file only under "from pattern file".
    int source = 0;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Integration parameter");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogRadio, "use regions: ", 0},
                                                   {kDialogFileOpen, "file with patterns  ", 30},
                                                   {kDialogSeparator, "", 0},
                                                   {kDialogSeparator, "", 0},
                                                   {kDialogText, "after the calculation a list of integrals will be shown", 0},
                                                   {kDialogCheck, "", 0},
                                                   {kDialogCheck, "", 0},
                                                   {kDialogFileSave, "file for results    ", 30}}));
              EXPECT_EQ(d->radio_buttons[0].size(), 3u);
              // Two rows depend on other controls: the pattern file on the choice of regions and
              // the result file on the save box in row 6. Both start off and are turned on by the
              // two clicks below.
              EXPECT_FALSE(enabled(d, 1));
              EXPECT_FALSE(enabled(d, 7));
              EXPECT_STREQ(field(d, 6).trailer, "save results (list) ");
          }),
          plat::step_click("from pattern file            "), plat::step_click(kDialogFieldIdBase + 6),
          check([](DialogRecord* d) {
              EXPECT_TRUE(enabled(d, 1));
              EXPECT_TRUE(enabled(d, 7));
          }),
          plat::step_click("OK")});
    EXPECT_EQ(open(1, &source), 1);
    // With three buttons the stored source is the index of the button, so the pattern file is 1.
    EXPECT_EQ(source, 1);
    EXPECT_EQ(save, 1);

    // Without loaded patterns the remembered value keeps its meaning.
    struct Case {
        int remembered;
        int opens_on;
        const char* click;  // null: Cancel
        int after;
    };
    // With two buttons the index no longer equals the stored value: the first button stores 1 and
    // the second 2. A remembered 2 therefore opens on button 1, and 0, which has no button in this
    // layout, opens on button 0. Writing the bare index back would turn 2 into 1.
    const Case cases[] = {{0, 0, "new interactive define ", 2},
                          {2, 1, nullptr, 2},
                          {2, 1, nullptr, 2},  // Cancel twice: no drift
                          {1, 0, "from pattern file     ", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remembered);
        source = c.remembered;
        // The steps are gathered in a vector because the end of the script differs: a click and
        // OK, or just Cancel. c is captured by reference, which holds since the dialog opens
        // within the same pass.
        std::vector<plat::ScriptStep> steps = {check([&](DialogRecord* d) {
            EXPECT_EQ(d->radio_buttons[0].size(), 2u);
            EXPECT_EQ(checked_choice(d, 0), c.opens_on);
            // The pattern file row is on when the form opens on the first button, without a click
            // having been made, so the dependency has to be applied on opening too.
            EXPECT_EQ(enabled(d, 1), c.opens_on == 0);
        })};
        if (c.click) {
            steps.push_back(plat::step_click(c.click));
            steps.push_back(plat::step_click("OK"));
        } else {
            steps.push_back(plat::step_click("Cancel"));
        }
        push(steps);
        EXPECT_EQ(open(0, &source), c.click ? 1 : 0);
        EXPECT_EQ(source, c.after);
    }
}

TEST_F(FormsTest, PeakAreaIntegrationFieldsFollowTheDimension) {
    float w1 = 0.1f, w2 = 0.2f;
    char results[259] = "";
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Integrate peak area");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogFloat, "integration area size", 5}}));
              EXPECT_STREQ(field(d, 0).trailer, "ppm");
          })});
    push(retype(0, "0.05"));
    push({plat::step_click("OK")});
    EXPECT_EQ(edit_peak_area_integration(&w1, &w2, 1, {}), 1);
    // In one dimension the single field edits the second value. w1 keeps 0.1 and w2 takes the
    // typed 0.05, so a caller must not look for the result in the first argument.
    EXPECT_EQ(w1, 0.1f);
    EXPECT_EQ(w2, 0.05f);

    push({check([](DialogRecord* d) {
              // With dimension 2 both values get a row of their own, and the result buffer passed
              // here adds the save row that the empty argument above left out.
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogFloat, "integration area around peak in w1", 5},
                                                   {kDialogFloat, "integration area around peak in w2", 5},
                                                   {kDialogFileSave, "save results      ", 50}}));
          }),
          plat::step_click("Cancel")});
    EXPECT_EQ(edit_peak_area_integration(&w1, &w2, 2, results), 0);
}

TEST_F(FormsTest, TimeSliceAndClusterCentre) {
    int use = 0;
    std::int32_t seconds = 5;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Time slice");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogCheck, "use time slice ", 0}, {kDialogInt, "time           ", 10}}));
              // The time row is off until the box in row 0 is checked. The click therefore has to
              // come before the typing below, or the field would not take it.
              EXPECT_FALSE(enabled(d, 1));
          }),
          plat::step_click(kDialogFieldIdBase + 0), check([](DialogRecord* d) { EXPECT_TRUE(enabled(d, 1)); })});
    push(retype(1, "90"));
    push({plat::step_click("OK")});
    EXPECT_EQ(edit_time_slice(&use, &seconds), 1);
    EXPECT_EQ(use, 1);
    // The typed 90 is stored as 60, the upper limit of the field, and OK still returns 1.
    EXPECT_EQ(seconds, 60);

    float coupling = 12.0f;
    int method = 0;
    // Naming the pair type in the first element is enough for the compiler to accept plain braces
    // in the second. The values probe both ends: -1 is raised to 0, while 100000 is stored as
    // typed.
    for (auto [typed, stored] : {std::pair{"-1", 0.0f}, {"100000", 100000.0f}}) {
        push({check([](DialogRecord* d) {
            EXPECT_EQ(title(d), "Center of gravity from cluster");
            EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogFloat, "max. coupling", 5}, {kDialogRadio, "Calculate ", 0}}));
            const char* const* c = field(d, 1).extra1.as_choices();
            EXPECT_STREQ(c[0], "geometric center");
            EXPECT_STREQ(c[1], "center of gravity");
        })});
        push(retype(0, typed));
        push({plat::step_click("center of gravity"), plat::step_click("OK")});
        EXPECT_EQ(edit_cluster_centre(&coupling, &method), 1);
        // An exact comparison is fine here, since both 0 and 100000 can be held by a float without
        // rounding.
        EXPECT_EQ(coupling, stored);
        EXPECT_EQ(method, 1);
    }
}

}  // namespace
