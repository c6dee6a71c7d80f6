// Viewer display, layout, scaling, zoom, panel and colour forms.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "forms/edit_lib_2.h"
#include "forms_fixture.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/settings_store.h"

namespace {

using namespace forms_test;

// Walks the choice list in extra1 up to its terminating null pointer. A field without a list gives
// an empty vector, so a comparison fails cleanly instead of reading through null.
std::vector<std::string> form_choices_of(const DialogRecord* d, int i) {
    std::vector<std::string> out;
    const DialogField& f = field(d, i);
    const char* const* c = f.extra1.as_choices();
    for (; c && *c; ++c) out.push_back(*c);
    return out;
}

// A field without a trailer holds a null pointer, from which a std::string must not be built; it
// is reported as the empty string.
std::string note_of(const DialogRecord* d, int i) {
    const char* n = field(d, i).trailer;
    return n ? n : "";
}

std::vector<std::string> labels_of(const DialogRecord* d) {
    std::vector<std::string> out;
    for (const Row& r : rows(d)) out.push_back(r.label);
    return out;
}

// The radio choice is stored as its index: "add to the bottom" is the second entry, so placement
// goes from 0 to 1. The steps pushed before a call are played into the dialog that the call opens,
// and a check step inspects the record while the dialog is still up.
TEST_F(FormsTest, DisplayGeometryShowsTheDataSetLabelAndStoresThePlacement) {
    int placement = 0;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Select display geometry of new object");
              EXPECT_EQ(rows(d),
                        (std::vector<Row>{{kDialogText, "current geometry is \"vertical and horizontal splitting\"", 10},
                                          {kDialogText, "(normally used for Hyphenation)", 10},
                                          {kDialogText, "define how to display ", 10},
                                          {kDialogRadio, "add new spectrum ", 10}}));
              EXPECT_EQ(note_of(d, 2), "sample 1");
              EXPECT_EQ(form_choices_of(d, 3), (std::vector<std::string>{"(add to the right)", "add to the bottom"}));
          }),
          plat::step_click("add to the bottom"), plat::step_click("OK")});
    EXPECT_EQ(edit_display_geometry(&placement, "sample 1"), 1);
    EXPECT_EQ(placement, 1);

    // The first entry is picked before Cancel, so a form that wrote through on each click would
    // leave 0 here. The 1 from the previous run has to survive.
    push({plat::step_click("(add to the right)"), plat::step_click("Cancel")});
    EXPECT_EQ(edit_display_geometry(&placement, "sample 1"), 0);
    EXPECT_EQ(placement, 1);
}

TEST_F(FormsTest, ExactZoomLabelsAndUnitsFollowTheDimensionCode) {
    struct Case {
        int code;
        std::vector<std::string> labels;
        std::vector<std::string> notes;
    };
    // Each axis contributes a first and a last field, so two axes give four labels and four axes
    // give eight. The unit repeats within the pair: units[0] for the first axis and units[1] for
    // the second, while the third and fourth axes of code 8 go back to units[0]. Code 32 has no
    // fields, but the dialog still opens and OK returns 1.
    const std::vector<Case> cases = {
        {2, {"left   ", "right  ", "bottom ", "top    "}, {"ppm", "ppm", "min", "min"}},
        {64, {"w1 first ", "w1 last  ", "w2 first ", "w2 last  "}, {"ppm", "ppm", "min", "min"}},
        {8,
         {"w1 first ", "w1 last  ", "w2 first ", "w2 last  ", "w3 first ", "w3 last  ", "w4 first ", "w4 last  "},
         {"ppm", "ppm", "min", "min", "ppm", "ppm", "ppm", "ppm"}},
        {32, {}, {}},
    };
    const char* const units[] = {"ppm", "min"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Four elements each, because code 8 edits four axes; the two-axis codes use just the
        // first two.
        float firsts[4] = {1, 2, 3, 4};
        float lasts[4] = {5, 6, 7, 8};
        push({check([&c](DialogRecord* d) {
                  EXPECT_EQ(title(d), "exact zoom");
                  EXPECT_EQ(labels_of(d), c.labels);
                  for (std::size_t i = 0; i < c.notes.size(); ++i) EXPECT_EQ(note_of(d, static_cast<int>(i)), c.notes[i]);
              }),
              plat::step_click("OK")});
        EXPECT_EQ(ask_exact_zoom(c.code, firsts, lasts, units), 1);
    }

    // The fields edit firsts and lasts axis by axis.
    float firsts[2] = {1, 2};
    float lasts[2] = {5, 6};
    // Fields run first, last, first, last, so field 3 is the last value of the second axis: 3 / 2
    // = 1 gives the axis and 3 % 2 = 1 the end. Typing there must reach lasts[1] and leave
    // firsts[1] at 2.
    std::vector<plat::ScriptStep> steps = retype(3, "9.5");
    steps.push_back(plat::step_click("OK"));
    push(steps);
    EXPECT_EQ(ask_exact_zoom(2, firsts, lasts, units), 1);
    EXPECT_FLOAT_EQ(lasts[1], 9.5f);
    EXPECT_FLOAT_EQ(firsts[1], 2.0f);
}

TEST_F(FormsTest, ScalingMultipleRegionsGoThroughTheRegionEditorIntoTheSessionFile) {
    char path[1024];
    // The region editor prefers a stored file to the values passed in. Removing a leftover one
    // makes the first run start from regions, which the checks on 9.5 and on the written text
    // depend on.
    ASSERT_EQ(session_file_path(path, sizeof path, "scale_multi_regions"), 0);
    std::remove(path);

    int code_1d = 8;
    int code_2d = 3;
    float regions[kScaleRegionFloats];
    // Each float gets a value of its own, so the checks can tell kept elements from cleared ones:
    // regions[3] must still be 103 afterwards, whereas regions[4] must have dropped from 104 to 0.
    for (int i = 0; i < kScaleRegionFloats; ++i) regions[i] = 100.0f + static_cast<float>(i);
    regions[0] = 9.5f;
    regions[1] = 0.5f;
    // OK in the scaling form with the multiple-regions choice does not end the call but opens the
    // region editor, so one call consumes the steps of two dialogs. Code 8 is shown as choice 5:
    // codes and choice indexes are different numbers and need mapping both ways.
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Set scaling options");
              EXPECT_EQ(labels_of(d),
                        (std::vector<std::string>{"This command acts on overlaid spectra in", "the current window", "",
                                                  "1D data", "normalization region", "left   ", "right  "}));
              EXPECT_EQ(checked_choice(d, 3), 5);  // "scale to integral of multiple regions"
              EXPECT_FALSE(enabled(d, 5));
              EXPECT_FALSE(enabled(d, 6));
          }),
          plat::step_click("OK"),
          check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Edit multiple normalization regions");
              // Without the file the first region is the current one.
              EXPECT_EQ(rows(d)[1], (Row{kDialogText, "left", 0}));
              EXPECT_EQ(text_of(d, 2), "9.5");
              EXPECT_EQ(text_of(d, 3), "0");
          }),
          plat::step_click("OK")});
    EXPECT_EQ(edit_scaling_options(&code_1d, &code_2d, regions, 1), 1);
    EXPECT_EQ(code_1d, 8);
    EXPECT_EQ(code_2d, 3);
    // A region takes four floats, so the eight regions fill indexes 0 to 31. Index 32 is the first
    // one behind them and 127 is checked as a far one.
    EXPECT_FLOAT_EQ(regions[0], 9.5f);
    EXPECT_FLOAT_EQ(regions[3], 103.0f);
    EXPECT_FLOAT_EQ(regions[4], 0.0f);   // the other seven regions start at zero
    EXPECT_FLOAT_EQ(regions[32], 0.0f);  // floats behind the eight regions are cleared
    EXPECT_FLOAT_EQ(regions[127], 0.0f);

    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // One line per region, four numbers with six decimals each. The first line carries the current
    // region (9.5, 0.5, 102, 103) and the seven zero lines follow, so the file always has eight
    // lines here.
    std::string expected = "9.500000 0.500000 102.000000 103.000000\n";
    for (int r = 1; r < 8; ++r) expected += "0.000000 0.000000 0.000000 0.000000\n";
    EXPECT_EQ(text.str(), expected);

    // Dimension 2: the 2D code 8 opens on its last choice; the 1D code stays.
    code_1d = 2;
    code_2d = 8;
    // This run relies on the file written by the first one. Code 8 sits at choice 7 in the 2D
    // list, not 5 as in 1D, and two more fields raise the row count from 7 to 9. Cancel in the
    // second dialog, the region editor, makes the whole call return 0 with both codes unchanged.
    push({check([](DialogRecord* d) {
              EXPECT_EQ(rows(d)[3], (Row{kDialogRadio, "2D data", 1}));
              EXPECT_EQ(checked_choice(d, 3), 7);
              EXPECT_EQ(rows(d).size(), 9u);  // bottom and top as well
          }),
          plat::step_click("OK"),
          check([](DialogRecord* d) {
              EXPECT_EQ(text_of(d, 2), "9.5");  // read back from the file
          }),
          plat::step_click("Cancel")});
    EXPECT_EQ(edit_scaling_options(&code_1d, &code_2d, regions, 2), 0);
    EXPECT_EQ(code_1d, 2);
    EXPECT_EQ(code_2d, 8);
}

TEST_F(FormsTest, ScalingRegionFieldsOnlyForTheRegionChoices) {
    int code_1d = 1;
    int code_2d = 0;
    float regions[kScaleRegionFloats] = {};
    // The two region fields follow the radio choice while the dialog is open: code 1 starts with
    // them enabled, and picking the integral choice disables them at once. That choice is stored
    // as code 4.
    push({check([](DialogRecord* d) {
              EXPECT_TRUE(enabled(d, 5));
              EXPECT_TRUE(enabled(d, 6));
          }),
          plat::step_click("scale to current region (integral)"),
          check([](DialogRecord* d) { EXPECT_FALSE(enabled(d, 5)); }),
          plat::step_click("OK")});
    EXPECT_EQ(edit_scaling_options(&code_1d, &code_2d, regions, 1), 1);
    EXPECT_EQ(code_1d, 4);

    // Cancel keeps the multiple-regions code (it opens on its choice only).
    code_1d = 8;
    // The steps cover a single dialog: Cancel in the scaling form must return without opening the
    // region editor, although code 8 is selected.
    push({check([](DialogRecord* d) { EXPECT_EQ(checked_choice(d, 3), 5); }), plat::step_click("Cancel")});
    EXPECT_EQ(edit_scaling_options(&code_1d, &code_2d, regions, 1), 0);
    EXPECT_EQ(code_1d, 8);
}

TEST_F(FormsTest, MenuOptionsShowOnlyTheGroupsAndPullDownsAsked) {
    // An entry of -1 hides its group, so of the first five just 1 and 3 appear as lists. The pull
    // downs start behind them and are chosen by the mask in the call: 2 is bit 1 and shows
    // entries[5], 128 is bit 7 and shows entries[11].
    int entries[kMenuEntryCount] = {-1, 2, -1, 0, -1, 0, 0, 0, 0, 0, 0, 1};
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "setup menu");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogList, "Advanced display commands (1D, 2D) ", 0},
                                                   {kDialogList, "Special 3D display commands        ", 0},
                                                   {kDialogSeparator, "", 0},
                                                   {kDialogText, "show pull down", 0},
                                                   {kDialogCheck, "Analysis   pull down      (peaks, annotations, ...)  ", 0},
                                                   {kDialogCheck, "Match      pull down      (match spectra)            ", 0}}));
          }),
          plat::step_click(kDialogFieldIdBase + 4), plat::step_click(kDialogFieldIdBase + 5), choose_item(1, 1),
          plat::step_click("OK")});
    // The clicks toggle both boxes, so entries[5] goes from 0 to 1 and entries[11] from 1 to 0.
    // The second visible list belongs to entries[3], not entries[1], which shows that hidden
    // groups do not shift the write-back. Hidden entries[0] stays -1 and the pull down left out of
    // the mask, entries[6], stays 0.
    EXPECT_EQ(edit_menu_options(entries, "Extra", 2 | 128), 1);
    EXPECT_EQ(entries[5], 1);
    EXPECT_EQ(entries[11], 0);
    EXPECT_EQ(entries[3], 1);
    EXPECT_EQ(entries[0], -1);
    EXPECT_EQ(entries[6], 0);
}

TEST_F(FormsTest, ColorsOfferTwentyListsAndWriteBackOnlyThose) {
    const int* cycle = gr_colour_table();
    ASSERT_NE(cycle, nullptr);
    const int size = gr_colour_table_size();
    // Item 2 is chosen below, which needs at least three colours in the table.
    ASSERT_GE(size, 3);
    int colours[25];
    // Taking the start values from the table, wrapping round when it is shorter than 25, gives
    // each list a matching item to open on. The five colours behind the twentieth have no list and
    // must come back unchanged.
    for (int i = 0; i < 25; ++i) colours[i] = cycle[i % size];
    const std::vector<int> before(colours, colours + 25);

    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "set colors");
              const auto r = rows(d);
              ASSERT_EQ(r.size(), 20u);
              EXPECT_EQ(r[0], (Row{kDialogList, "color 0 ", 10}));
              EXPECT_EQ(r[9].label, "color 9 ");
              EXPECT_EQ(r[19].label, "color 19");
          }),
          choose_item(0, 2), plat::step_click("Cancel")});
    EXPECT_EQ(edit_colors(colours, 25), 0);
    EXPECT_EQ(std::vector<int>(colours, colours + 25), before);

    push({choose_item(0, 2), choose_item(5, 1), plat::step_click("OK")});
    EXPECT_EQ(edit_colors(colours, 25), 1);
    EXPECT_EQ(colours[0], cycle[2]);
    EXPECT_EQ(colours[5], cycle[1]);
    for (int i = 1; i < 5; ++i) EXPECT_EQ(colours[i], before[static_cast<std::size_t>(i)]);
    for (int i = 6; i < 20; ++i) EXPECT_EQ(colours[i], before[static_cast<std::size_t>(i)]);
    for (int i = 20; i < 25; ++i) EXPECT_EQ(colours[i], before[static_cast<std::size_t>(i)]);

    // A colour outside the cycle opens without a choice and is kept.
    int odd[1] = {-77};
    push({plat::step_click("OK")});
    EXPECT_EQ(edit_colors(odd, 1), 1);
    EXPECT_EQ(odd[0], -77);
}

TEST_F(FormsTest, ColorGroupNamesArePaddedToLineTheFieldsUp) {
    const char* const names[] = {"a", "bb", "ccc"};
    std::int32_t ids[3] = {0, 1, 2};
    // Labels are filled up to the longest name plus two blanks: "ccc" has 3 characters, so each
    // label is 5 wide. Two text rows come first, which puts ids[2] at field 4, the one retyped
    // below.
    std::vector<plat::ScriptStep> steps = {check([](DialogRecord* d) {
        EXPECT_EQ(title(d), "Define groups by id for color setting");
        EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogText, "Assign numbers (0, 1, 2..) to any spectrum", 0},
                                             {kDialogText, "Spectra with the same numbers get the same color", 0},
                                             {kDialogInt, "a    ", 2},
                                             {kDialogInt, "bb   ", 2},
                                             {kDialogInt, "ccc  ", 2}}));
        EXPECT_STREQ(field(d, 2).extra2.as_text(), "12");
    })};
    for (auto& s : retype(4, "7")) steps.push_back(s);
    steps.push_back(plat::step_click("OK"));
    push(steps);
    EXPECT_EQ(edit_color_groups(names, ids, 3), 1);
    EXPECT_EQ(ids[2], 7);
}

TEST_F(FormsTest, PlaneAlgebraPanelAndLayoutForms) {
    // More than 16 planes: no dialog (a dialog would find no step).
    int type = 0;
    std::int32_t planes[17] = {};
    double factors[17] = {};
    EXPECT_EQ(edit_plane_algebra(&type, planes, factors, 17), 0);

    // Sixteen planes is the largest count that opens the form. It has 34 rows: 16 plane numbers,
    // the type radio at 16, a column break at 17 and 16 factors from 18 on. Choosing "w2w3" stores
    // 2.
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Select planes and factors for algebra");
              const auto r = rows(d);
              ASSERT_EQ(r.size(), 34u);
              EXPECT_EQ(r[0], (Row{kDialogInt, " ", 8}));
              EXPECT_EQ(r[16], (Row{kDialogRadio, "type of selected 2D planes", 0}));
              EXPECT_EQ(r[17].type, kDialogColumn);
              EXPECT_EQ(r[18], (Row{kDialogDouble, " ", 8}));
          }),
          plat::step_click("w2w3"), plat::step_click("OK")});
    EXPECT_EQ(edit_plane_algebra(&type, planes, factors, 16), 1);
    EXPECT_EQ(type, 2);

    // Row and column counts are held to 1 .. 100.
    int size = 0, info = 0, labels = 0;
    // Both start outside the range and are not edited, so OK alone has to pull 250 down to 100 and
    // 0 up to 1.
    std::int32_t rows_count = 250, columns = 0;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Set panel properties");
              EXPECT_EQ(labels_of(d),
                        (std::vector<std::string>{"Panel display settings apply to all new panels",
                                                  "except those predefined by TEVO-NMR.", "panel item size          ",
                                                  "display info ", "default number of rows   ",
                                                  "default number of columns", "Labels used for rows and columns"}));
          }),
          plat::step_click("OK")});
    EXPECT_EQ(edit_panel_properties(&size, &rows_count, &columns, &info, &labels), 1);
    EXPECT_EQ(rows_count, 100);
    EXPECT_EQ(columns, 1);

    // The rack counts are enabled only under the rack layout.
    int layout = 0;
    std::int32_t vertical = 2, horizontal = 3;
    // Switching away from the rack and back shows that the two count fields follow each click, not
    // just the layout the form opened with. The rack is stored as layout 4.
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Viewer layout");
              EXPECT_FALSE(enabled(d, 2));
              EXPECT_FALSE(enabled(d, 3));
          }),
          plat::step_click("windows as n1 x n2 rack                        "),
          check([](DialogRecord* d) {
              EXPECT_TRUE(enabled(d, 2));
              EXPECT_TRUE(enabled(d, 3));
          }),
          plat::step_click("windows from horizontal splitting              "),
          check([](DialogRecord* d) { EXPECT_FALSE(enabled(d, 2)); }),
          plat::step_click("windows as n1 x n2 rack                        "), plat::step_click("OK")});
    EXPECT_EQ(edit_layout_options(&layout, &vertical, &horizontal), 1);
    EXPECT_EQ(layout, 4);
}

TEST_F(FormsTest, MoleculeFileCodesAndPlaneCodesMapToTheirChoices) {
    // The code is not the index of the choice: 16 opens on choice 3, and picking the PDB entry
    // stores 1.
    int code = 16;
    char file[260] = "x.sdf";
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Selection of coordinate input type");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogRadio, "type of molecule", 1},
                                                   {kDialogFileOpen, "coordinate file", 50}}));
              EXPECT_EQ(checked_choice(d, 0), 3);  // SDF
          }),
          plat::step_click("protein (PDB)                       "), plat::step_click("OK")});
    EXPECT_EQ(ask_molecule_file(&code, file), 1);
    EXPECT_EQ(code, 1);

    // Without a file name only the type; Cancel keeps the code.
    push({check([](DialogRecord* d) { EXPECT_EQ(rows(d).size(), 1u); }),
          plat::step_click("molecules in MOL format             "), plat::step_click("Cancel")});
    // An empty file argument drops the file row, leaving the radio alone. The MOL entry is clicked
    // before Cancel, so the 1 stored by the previous call must remain.
    EXPECT_EQ(ask_molecule_file(&code, {}), 0);
    EXPECT_EQ(code, 1);

    char peak[128] = "HN12";
    int plane = 7;
    push({check([](DialogRecord* d) {
              // The name is shown as passed in, and the plane comes from the list in field 1: item
              // 2 replaces the 7 it started with.
              EXPECT_EQ(title(d), "Find plane containing named peak");
              EXPECT_EQ(text_of(d, 0), "HN12");
          }),
          choose_item(1, 2), plat::step_click("OK")});
    EXPECT_EQ(ask_find_plane_by_peak(peak, &plane), 1);
    EXPECT_EQ(plane, 2);
}

TEST_F(FormsTest, PreferenceFolderBoxEnablesFolderAndExpandMode) {
    int store = 0, expand = 0;
    char folder[260] = "/tmp";
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Preferences");
              EXPECT_EQ(rows(d)[5], (Row{kDialogCheck, "", 0}));
              EXPECT_EQ(note_of(d, 5), "store into preference folder");
              EXPECT_EQ(rows(d)[7], (Row{kDialogFolder, "", 60}));
              EXPECT_FALSE(enabled(d, 7));
              EXPECT_FALSE(enabled(d, 9));
          }),
          plat::step_click(kDialogFieldIdBase + 5),
          check([](DialogRecord* d) {
              EXPECT_TRUE(enabled(d, 7));
              EXPECT_TRUE(enabled(d, 9));
          }),
          plat::step_click("confirm"), plat::step_click("OK")});
    EXPECT_EQ(edit_preference_folder(&store, folder, &expand, "Preferences"), 1);
    EXPECT_EQ(store, 1);
    EXPECT_EQ(expand, 1);
}

TEST_F(FormsTest, ZoomCommandsClearTheCompanionAndHintFormShowsItsLines) {
    // The companion starts at 1 so that the clearing is visible: it must be 0 even after Cancel,
    // unlike the values of the other forms, which Cancel leaves alone.
    int index = 1, companion = 1;
    push({plat::step_click("Cancel")});
    EXPECT_EQ(ask_zoom_commands(&index, &companion), 0);
    EXPECT_EQ(companion, 0);

    const char* const lines[] = {"one", "two", "three"};
    int again = 1;
    // The check box follows the lines, so with three lines it is field 3. It opens ticked because
    // again is 1, and one click therefore stores 0.
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Attention");
              EXPECT_EQ(labels_of(d), (std::vector<std::string>{"one", "two", "three", ""}));
              EXPECT_EQ(rows(d)[3].type, kDialogCheck);
              EXPECT_EQ(note_of(d, 3), "show this hint again");
          }),
          plat::step_click(kDialogFieldIdBase + 3), plat::step_click("OK")});
    EXPECT_EQ(ask_show_hint_again(lines, 3, &again), 1);
    EXPECT_EQ(again, 0);
}

}  // namespace
