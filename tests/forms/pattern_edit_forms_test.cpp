// Forms of the pattern commands: box splitting, patterns from peak lists
// and spectra bases, verification settings, names and item tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "form_layout_check.h"
#include "forms/edit_lib_4.h"
#include "forms_fixture.h"
#include "patterns/pattern.h"

namespace {

using namespace forms_test;
using form_layout::cancel;
using form_layout::expect_enabled;
using form_layout::expect_layout;
using form_layout::ok;
using form_layout::pick;
using form_layout::Rec;
using form_layout::toggle;
using Strings = std::vector<std::string>;

// The trailing blanks belong to the expected labels; trimming them here would make the layouts
// differ.
const Strings kPfSplitBy = {"number of smaller regions  ", "size                       "};
const Strings kPfEndBucket = {"delete end bucket if too small ", "extend end bucket              ",
                              "keep end bucket as is          "};
const Strings kPfMethod = {"Predict only", "Verify prediction", "Verify external pattern"};
const Strings kPfStructure = {"molfile in folder where spectrum (1r, 2rr) is              ",
                              "molfile in dataset folder (like e:\\data\\guest\\nmr\\abc) ",
                              "mol or sd file anywhere on disk                            "};
const Strings kPfExclusions = {"no exclusions  ", "edit exclusions  ", "load exclusions from file  "};

// Accepts equal values and direct neighbours: nextafter moves a by one representable step towards
// b, up or down. Values that a form scales for display and scales back may miss the original by
// such a step, so plain equality would be too strict. A NaN on either side gives false.
bool pf_within_ulp(double a, double b) { return a == b || std::nextafter(a, b) == b; }

// Joins groups of steps in the order given. It is needed because retype returns a whole vector,
// which cannot stand among single steps in one list.
std::vector<plat::ScriptStep> pf_steps(std::initializer_list<std::vector<plat::ScriptStep>> parts) {
    std::vector<plat::ScriptStep> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The counter of the run's default names as it stands (taking one name).
int pf_next_default_number() {
    // Other tests may have taken names before, depending on which ones run, so the number is read
    // from the counter and not assumed. The call itself uses up that number: if this returns 3,
    // the next default is pattern_4.
    char name[16] = "";
    pattern_default_name(name);
    return std::atoi(name + std::strlen("pattern_"));
}

Pattern pf_pattern(int items, int dimension) {
    Pattern p{};
    p.dim = dimension;
    p.count = items;
    p.capacity = items;
    // One element more than count is allocated, so even a pattern of 0 items has a non-empty
    // array. Only the first count elements get values.
    p.items.resize(static_cast<std::size_t>(items) + 1);
    for (int i = 0; i < items; ++i) {
        PatternItem& it = p.items[static_cast<std::size_t>(i)];
        // Each item is shifted by its index so that a mixed-up row or edge shows: item 1 has w1
        // from 111 to 121 and w2 from 4.5 to 5.
        it.w1_high = 120.0f + i;
        it.w1_low = 110.0f + i;
        it.w2_high = 4.0f + i;
        it.w2_low = 3.5f + i;
        std::snprintf(it.name, sizeof it.name, "item%d", i);
    }
    return p;
}

// Choice 0 opens the counts in rows 1 and 2, choice 1 the sizes in rows 3 and 4 with the end
// bucket treatment in row 6. The script goes back and forth to show that the rules also undo each
// other.
TEST_F(FormsTest, BucketSplitChoicesSwitchCountsAgainstSizes) {
    int split = 0, end = 1;
    std::int32_t w1_count = 2, count = 4;
    float size = 0.1f, w1_size = 1.0f;
    push({expect_layout("Split Pattern Box",
                        {{kDialogRadio, "Split by", "", 1, "", "", kPfSplitBy,
                          "0:{1+ 2+ 3- 4- 5- 6-} 1:{1- 2- 3+ 4+ 5+ 6+}"},
                         {kDialogInt, "number of regions w1 ", "", 10},
                         {kDialogInt, "number of regions w2 ", "", 10},
                         {kDialogFloat, "size of region w1    ", "ppm", 10},
                         {kDialogFloat, "size of region w2    ", "ppm", 10},
                         {kDialogText, "Splitting region may lead to smaller buckets at right/top end"},
                         {kDialogRadio, "treatment of right/top end buckets ", "", 1, "", "", kPfEndBucket},
                         {}}),
          expect_enabled({1, 2, 3, 4, 6}, {1, 2}), pick(0, 1), expect_enabled({1, 2, 3, 4, 6}, {3, 4, 6}),
          pick(0, 0), expect_enabled({1, 2, 3, 4, 6}, {1, 2}), pick(0, 1), ok()});
    // The arguments do not follow one order: the w1 count comes before the other count, but the w1
    // size comes after the other size. The call for one dimension passes null in exactly those two
    // places.
    EXPECT_EQ(edit_bucket_split(2, &split, &w1_count, &count, &size, &w1_size, &end), 1);
    EXPECT_EQ(split, 1);

    // With one dimension both w1 rows vanish, so the rules name rows 1 to 4 in place of 1 to 6.
    // split is still 1 from the confirmed form.
    push({expect_layout("Split Pattern Box",
                        {{kDialogRadio, "Split by", "", 1, "", "", kPfSplitBy, "0:{1+ 2- 3- 4-} 1:{1- 2+ 3+ 4+}"},
                         {kDialogInt, "number of regions ", "", 10},
                         {kDialogFloat, "size of region    ", "ppm", 10},
                         {kDialogText, "Splitting of region may lead to smaller bucket at right end"},
                         {kDialogRadio, "treatment of right end bucket ", "", 1, "", "", kPfEndBucket},
                         {}}),
          cancel()});
    EXPECT_EQ(edit_bucket_split(1, &split, nullptr, &count, &size, nullptr, &end), 0);
}

TEST_F(FormsTest, SmallPatternFormsLayout) {
    int choice = 0;
    push({expect_layout("Selection of patterns",
                        {{kDialogRadio, "Available options", "", 1, "", "",
                          {"load previosly defined patterns from disk ", "define a new pattern interactivley        ",
                           "Don't continue                            "}},
                         {}}),
          pick(0, 2), ok()});
    // "Don't continue" is a choice like the others: confirmed with ok it returns 1, so a caller
    // has to look at choice as well as the result.
    EXPECT_EQ(ask_available_options(&choice), 1);
    EXPECT_EQ(choice, 2);

    float w2 = 10.0f, w1 = 20.0f;
    const Rec line1{kDialogText, "A pattern box will be created for each peak."};
    const Rec line2{kDialogText, "Please specify the size of the boxes"};
    push({expect_layout("Pattern from peaklist", {line1, line2,
                                                  {kDialogFloat, "size of box w1 ", "Hz", 10},
                                                  {kDialogFloat, "size of box w2 ", "Hz", 10},
                                                  {}}),
          cancel()});
    // The w2 size is passed first but shown second. With one dimension the w1 pointer is null and
    // its row is left out.
    EXPECT_EQ(edit_pattern_from_peaklist(&w2, &w1, 2), 0);
    push({expect_layout("Pattern from peaklist", {line1, line2, {kDialogFloat, "size of box w2 ", "Hz", 10}, {}}),
          cancel()});
    EXPECT_EQ(edit_pattern_from_peaklist(&w2, nullptr, 1), 0);

    // The array holds the w1 pair first, while the form starts with w2: "left" in row 1 shows
    // box[2] = 4 and "bottom" in row 7 shows box[0] = 120. One dimension drops bottom and top with
    // their column breaks, 14 - 6 = 8 rows.
    float box[4] = {120.0f, 110.0f, 4.0f, 3.0f};
    char name[48] = "H1";
    push({expect_layout("single pattern box",
                        {{kDialogText, "left"}, {kDialogFloat, "", "", 10}, {kDialogColumn},
                         {kDialogText, "right"}, {kDialogFloat, "", "", 10}, {kDialogColumn},
                         {kDialogText, "bottom"}, {kDialogFloat, "", "", 10}, {kDialogColumn},
                         {kDialogText, "top"}, {kDialogFloat, "", "", 10}, {kDialogColumn},
                         {kDialogText, "name"}, {kDialogString, "", "", 20}, {}}),
          check([](DialogRecord* d) {
              EXPECT_EQ(text_of(d, 1), "4");
              EXPECT_EQ(text_of(d, 7), "120");
          }),
          cancel()});
    EXPECT_EQ(edit_single_pattern_box(box, name, 2), 0);
    push({check([](DialogRecord* d) { EXPECT_EQ(rows(d).size(), 8u); }), cancel()});
    EXPECT_EQ(edit_single_pattern_box(box, name, 1), 0);

    // The null pointer ends the list, as no count is passed. The heading is row 0, so spectrum i
    // sits in row i + 1 and toggle(1) changes flags[0].
    const char* const spectra[] = {"s1", "s2", nullptr};
    int flags[2] = {0, 1};
    std::int32_t expno = 10;
    push({expect_layout("modify spectra", {{kDialogText, "Select spectra to be modified"},
                                           {kDialogCheck, "", "s1", 8},
                                           {kDialogCheck, "", "s2", 8},
                                           {kDialogText, "all spectra can be stored to a new expno"},
                                           {kDialogInt, "new expno    ", "", 10},
                                           {}}),
          toggle(1), ok()});
    EXPECT_EQ(edit_modify_spectra(spectra, flags, &expno), 1);
    EXPECT_EQ(flags[0], 1);
    // A null expno removes its heading as well as the number field, leaving the first heading and
    // two boxes.
    push({check([](DialogRecord* d) { EXPECT_EQ(rows(d).size(), 3u); }), cancel()});
    EXPECT_EQ(edit_modify_spectra(spectra, flags, nullptr), 0);

    struct Case {
        int (*form)(int*);
        const char* title;
        Strings choices;
    };
    for (const Case& c : {Case{&ask_metabolites_add_replace, "Metabolites already exist",
                               {"add metabolites                       ", "replace already existing metabolites  "}},
                          Case{&ask_patterns_add_replace, "Patterns already exist in memory",
                               {"add patterns to existing patterns ", "replace already existing patterns "}}}) {
        // The reset matters: the pass before leaves a 1, and without it the last check would hold
        // even if the form stored nothing.
        choice = 0;
        push({expect_layout(c.title, {{kDialogRadio, "add or replace", "", 0, "", "", c.choices}, {}}), pick(0, 1),
              ok()});
        EXPECT_EQ(c.form(&choice), 1);
        EXPECT_EQ(choice, 1);
    }
}

TEST_F(FormsTest, CalculationMethodOrdersTheNoiseRegionAndKeepsHiddenValues) {
    // exclusion 5 lies outside its three choices, and the noise region is given the wrong way
    // round, with left below right and bottom below top.
    int method = 0, structure = 2, exclusion = 5;
    float left = 1.0f, right = 5.0f, bottom = 20.0f, top = 30.0f, factor = 5.0f;
    double hidden_1 = 0.013, hidden_2 = 0.7, w1 = 10.0, w2 = 7.0;
    char molecule[64] = "", pattern_file[64] = "", exclusion_file[64] = "";
    // Method 0 closes all the gated rows, 1 opens them except the pattern file in row 3, and 2
    // opens them all. The list below names the same eight rows for expect_enabled.
    const std::string method_enables = "0:{3- 5- 6- 7- 8- 11- 13- 14-} 1:{3- 5+ 6+ 7+ 8+ 11+ 13+ 14+} "
                                       "2:{3+ 5+ 6+ 7+ 8+ 11+ 13+ 14+}";
    const std::vector<int> gated = {3, 5, 6, 7, 8, 11, 13, 14};
    push({expect_layout("Pattern verification",
                        {{kDialogRadio, "Choose calculation method", "", 0, "", "", kPfMethod, method_enables},
                         {kDialogRadio, "Structure is available in", "", 0, "", "", kPfStructure,
                          "0:{2-} 1:{2-} 2:{2+}"},
                         {kDialogFileOpen, "mol / SDF file ", "", 30, "", "MOL file"},
                         {kDialogFileOpen, "pattern file   ", "", 30},
                         {kDialogText, "define noise region"},
                         {kDialogFloat, "left   ", "ppm", 10},
                         {kDialogFloat, "right  ", "ppm", 10},
                         {kDialogFloat, "bottom ", "ppm", 10},
                         {kDialogFloat, "top    ", "ppm", 10},
                         {kDialogText, "noise level = factor * standard deviation"},
                         {kDialogText, "(but not lower than highest point in noise region)"},
                         {kDialogFloat, "factor      ", "(e.g. 5.0)", 10},
                         {kDialogText, "maximum J-couplings are used to cluster peaks"},
                         {kDialogDouble, "coupling w1 ", "Hz", 10},
                         {kDialogRadio, "Exclusions (e.g. solvent, artifacts)", "", 1, "", "", kPfExclusions,
                          "0:{15-} 1:{15-} 2:{15+}"},
                         {kDialogFileOpen, "Exclusions", "", 30},
                         {}}),
          check([](DialogRecord* d) {
              // The invalid exclusion already shows as choice 0, but left still reads 1: the edges
              // are put in order only after the form has been open.
              EXPECT_EQ(checked_choice(d, 14), 0);
              EXPECT_EQ(text_of(d, 5), "1");
          }),
          expect_enabled(gated, {}), pick(0, 1), expect_enabled(gated, {5, 6, 7, 8, 11, 13, 14}), cancel()});
    EXPECT_EQ(edit_calculation_method(&method, &left, &right, &bottom, &top, &factor, &hidden_1, &hidden_2, &w1, &w2,
                                      &structure, molecule, pattern_file, &exclusion, exclusion_file),
              0);
    // Cancel does not prevent the ordering. The larger value ends up in left and bottom, so 1, 5,
    // 20, 30 becomes 5, 1, 30, 20. The exclusion choice is likewise written back as 0, while the
    // picked method is dropped.
    EXPECT_EQ(std::vector<float>({left, right, bottom, top}), std::vector<float>({5.0f, 1.0f, 30.0f, 20.0f}));
    // No row shows these two values, but they have to survive the call up to one rounding step.
    EXPECT_TRUE(pf_within_ulp(hidden_1, 0.013)) << hidden_1;
    EXPECT_TRUE(pf_within_ulp(hidden_2, 0.7)) << hidden_2;
    EXPECT_EQ(exclusion, 0);
    EXPECT_EQ(method, 0);

    // Without the method, structure, pattern file and w1 coupling: everything
    // stays enabled and the w2 coupling is asked.
    push({check([](DialogRecord* d) {
              const std::vector<Row> r = rows(d);
              // Method, structure, mol file and pattern file are gone, 16 - 4 = 12 rows. With a
              // null w1 coupling the form asks for w2 in the same place and changes the caption;
              // when both were passed above, only w1 was asked.
              ASSERT_EQ(r.size(), 12u);
              EXPECT_EQ(r[8], (Row{kDialogText, "maximum 1H J-coupling is used to cluster peaks", 0}));
              EXPECT_EQ(r[9], (Row{kDialogDouble, "coupling w2 ", 10}));
              EXPECT_EQ(form_layout::recs(d)[10].enables, "0:{11-} 1:{11-} 2:{11+}");
          }),
          expect_enabled({1, 2, 3, 4, 7, 9, 10}, {1, 2, 3, 4, 7, 9, 10}), ok()});
    EXPECT_EQ(edit_calculation_method(nullptr, &left, &right, &bottom, &top, &factor, &hidden_1, &hidden_2, nullptr,
                                      &w2, nullptr, {}, {}, &exclusion, exclusion_file),
              1);
    EXPECT_TRUE(pf_within_ulp(hidden_1, 0.013)) << hidden_1;
}

TEST_F(FormsTest, PatternDescriptionNeverLeavesThePatternWithoutAName) {
    Pattern p = pf_pattern(0, 2);
    // With k = 3 the field offers pattern_4. Clearing it and pressing ok takes a further name, so
    // the pattern ends up as pattern_5.
    const int k = pf_next_default_number();
    const std::string next = "pattern_" + std::to_string(k + 1);
    const std::string after = "pattern_" + std::to_string(k + 2);
    push({expect_layout("Pattern description", {{kDialogString, "Pattern name       ", "", 32}, {}}),
          check([next](DialogRecord* d) { EXPECT_EQ(text_of(d, 0), next); }), set_text(0, ""), ok()});
    // A null title falls back to "Pattern description", and the 0 leaves out the row for the
    // number of areas.
    EXPECT_EQ(edit_pattern_description(&p, 0, nullptr, 2), 1);
    EXPECT_EQ(std::string(p.name), after);

    // With the count: limited to 2048; a long name is cut to 47 characters.
    push(pf_steps({{expect_layout("New pattern", {{kDialogString, "Pattern name       ", "", 32},
                                                  {kDialogSeparator},
                                                  {kDialogInt, "Number of areas    ", "(1 .. any number)", 8, "0",
                                                   "2048"},
                                                  {}}),
                    set_text(0, std::string(60, 'n'))},
                   retype(2, "3000"),
                   {ok()}}));
    EXPECT_EQ(edit_pattern_description(&p, 1, "New pattern", 2), 1);
    // The typed 3000 is brought down to the upper bound and not refused. The name keeps 47
    // characters, so the 32 of its row does not limit the text.
    EXPECT_EQ(p.count, 2048);
    EXPECT_EQ(std::string(p.name), std::string(47, 'n'));
}

TEST_F(FormsTest, AutoPatternShowsTheThresholdInPerCent) {
    char name[48] = "";
    double threshold = 0.05;
    int merge = 0;
    float expansion = 0.01f;
    const int k = pf_next_default_number();
    push({expect_layout("Pattern from VUVOD spectra",
                        {{kDialogString, "Pattern name        :", "", 32},
                         {kDialogText, "VEXA automatically detects peaks and line shapes down"},
                         {kDialogText, "to the given threshold and constructs corresponding"},
                         {kDialogText, "pattern areas."},
                         {kDialogDouble, "intensity threshold :", "% (of highest peak)", 10},
                         {kDialogText, "The pattern region can be expanded by adding"},
                         {kDialogText, "a region to the left and to the right"},
                         {kDialogFloat, "expand by", "ppm", 10, "0"},
                         {kDialogCheck, "merge overlapping boxes ", "", 0},
                         {}}),
          check([](DialogRecord* d) { EXPECT_EQ(text_of(d, 4), "5"); }), toggle(8), ok()});
    // The offered default is accepted, so just one name is taken after k and the result is k + 1.
    EXPECT_EQ(edit_auto_pattern(name, &threshold, &merge, &expansion), 1);
    EXPECT_EQ(std::string(name), "pattern_" + std::to_string(k + 1));
    // The threshold is a fraction outside the form and per cent inside: 0.05 shows as 5 and must
    // come back as 0.05. This holds after cancel too, as the last check shows; otherwise a
    // cancelled form would leave 5 behind.
    EXPECT_TRUE(pf_within_ulp(threshold, 0.05)) << threshold;
    EXPECT_EQ(merge, 1);

    // The two null pointers drop the merge box and the expansion field with its two lines of text,
    // 9 - 4 = 5 rows.
    push({check([](DialogRecord* d) { EXPECT_EQ(rows(d).size(), 5u); }), cancel()});
    EXPECT_EQ(edit_auto_pattern(name, &threshold, nullptr, nullptr), 0);
    EXPECT_TRUE(pf_within_ulp(threshold, 0.05)) << threshold;
}

TEST_F(FormsTest, PatternItemColumnsFollowTheDimension) {
    Pattern p = pf_pattern(2, 1);
    const Rec sep{kDialogSeparator};
    const Rec col{kDialogColumn};
    const Rec f8{kDialogFloat, "", "", 8};
    const Rec s16{kDialogString, "", "", 16};
    // Rows run column by column, with a heading and a separator on top of each. Row 3 is therefore
    // the left edge of the second item, kept in items[1].w2_high, and row 13 is its name, again
    // cut to 47 characters.
    push(pf_steps({{expect_layout("Resonance positions and names of pattern items",
                                  {{kDialogText, "w2 left"}, sep, f8, f8, col, {kDialogText, "w2 right"}, sep, f8, f8,
                                   col, {kDialogText, "name"}, sep, s16, s16, {}},
                                  " ")},
                   retype(3, "3.25"),
                   {set_text(13, std::string(60, 'x')), ok()}}));
    EXPECT_EQ(edit_pattern_items(&p, 1), 1);
    EXPECT_FLOAT_EQ(p.items[1].w2_high, 3.25f);
    EXPECT_EQ(std::string(p.items[1].name), std::string(47, 'x'));

    Pattern q = pf_pattern(2, 2);
    push({check([](DialogRecord* d) {
              const std::vector<Row> r = rows(d);
              // Five columns of four rows plus four column breaks make 24. The item numbers are
              // the labels of the first column.
              ASSERT_EQ(r.size(), 24u);
              EXPECT_EQ(r[0], (Row{kDialogText, "    w1 bottom", 0}));
              EXPECT_EQ(r[2], (Row{kDialogFloat, "   1", 8}));
              EXPECT_EQ(r[3], (Row{kDialogFloat, "   2", 8}));
              EXPECT_EQ(r[5], (Row{kDialogText, "w1 top", 0}));
              // Row 2 is w1_high of item 0, so "bottom" means the larger value. Row 8 is w1_low of
              // item 1, 110 + 1 = 111.
              EXPECT_EQ(text_of(d, 2), "120");
              EXPECT_EQ(text_of(d, 8), "111");
          }),
          cancel()});
    EXPECT_EQ(edit_pattern_items(&q, 2), 0);
    // Numbers start after the offset.
    push({check([](DialogRecord* d) { EXPECT_EQ(rows(d)[2].label, "  11"); }), cancel()});
    EXPECT_EQ(edit_pattern_item_table(q.items, 10, 1, "items", 2), 0);
}

}  // namespace
