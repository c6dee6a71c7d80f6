// "Integrate regions (pattern) (1D, 2D)" with scripted form and list
// answers: normalised integrals in the box names and the results list, the
// session protocol when results are not kept, patterns from a file, and the
// failures.
#include "patterns/pattern_integrate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/dump_lib.h"
#include "forms/forms_fixture.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pattern.h"
#include "patterns/pattern_geometry.h"
#include "patterns/pattern_regions_fixture.h"
#include "toolkit/settings_store.h"

namespace {

using regions_test::kA;
using regions_test::kB;

plat::ScriptStep ir_ok() { return plat::step_click("OK"); }
// A message box takes a result as its answer, while ir_ok presses a named button of a form or
// list, so each script has to follow the order in which the windows come up.
plat::ScriptStep ir_box_ok() { return plat::step_answer(plat::BoxResult::Ok); }
// The text window that shows a file: its title is recorded, then it is closed.
std::vector<plat::ScriptStep> ir_text_window(std::vector<std::string>* titles) {
    // The lambda keeps the bare pointer until the step runs, so the vector has to outlive the
    // command that plays the script. The close step must follow the recording step, since the
    // title is read from the open window.
    return {plat::step_run([titles](const plat::ScriptContext& c) { titles->push_back(c.title); }),
            plat::step_close()};
}

// Each test stores the form's values with pars, queues the answers in the order the windows
// appear, runs the command and then compares the box names, the result file, the history and the
// displayed patterns.
class IntegrateRegionsTest : public regions_test::RegionsTest {
protected:
    // The form's stored values: save flag, normalise flag, source, name.
    void pars(int save, int normalise, int source, const char* name = "???") {
        // The second value goes in as 7 on purpose: the first test reads the key back after the
        // command and expects 0 there, which proves that the command rewrote it.
        settings_save("int_region_pars", "%d %d %d %d %s", save, 7, normalise, source, name);
        // The result path has a key of its own. Storing it here keeps the file a command writes
        // inside the test's temporary folder, where results() looks for it.
        settings_save("int_reg_fname", "%s", results().c_str());
    }
    std::string results() const { return dir_.file("integrals.txt"); }
    std::string history() const { return vexa_test::read_file(file_history_path()); }
    static std::vector<std::string> names(const Pattern* p) {
        std::vector<std::string> out;
        // Go by count and not by items.size(), because the item vector also holds spare slots
        // behind the used ones.
        for (int k = 0; k < p->count; ++k) out.emplace_back(p->items[static_cast<std::size_t>(k)].name);
        return out;
    }
};

// The spikes give 50 in box A and 150 in box B. Choosing box A as the reference and accepting the
// offered value makes it 100, a factor of 2, so box B becomes 300.
TEST_F(IntegrateRegionsTest, NormalisedIntegralsGoIntoNamesAndTheResultsList) {
    ViewerObject* o = spectrum(spikes(50, 150), true);
    Pattern* p = pool_pattern("CH", {{kA[0], kA[1]}, {kB[0], kB[1]}});
    pars(1, 1, 0);
    std::vector<std::string> lines;
    plat::script_push({ir_ok(), forms_test::check_list([&lines](const plat::ScriptContext& c) {
                           EXPECT_EQ(c.title, "select a region to normalize");
                           lines = forms_test::list_lines(c);
                       }),
                       plat::step_click_line(0), ir_ok(), ir_ok()});
    std::vector<std::string> windows;
    plat::script_push(ir_text_window(&windows));
    // The command runs to its end inside this call and uses up the queued steps, so everything
    // below looks at the finished state.
    integrate_regions_cb(nullptr, rec_, nullptr);
    EXPECT_EQ(windows, std::vector<std::string>{"File Display"});

    // The list shows the integrals before normalisation, 50 and 150; only the names and the file
    // below carry the scaled values.
    EXPECT_EQ(lines, (std::vector<std::string>{"region: 7.50 7.00   integral:   50.00000",
                                               "region: 6.50 6.00   integral:  150.00000"}));
    // The names are padded to ten characters with five decimals, hence the leading blank in front
    // of a nine-character number.
    EXPECT_EQ(names(p), (std::vector<std::string>{" 100.00000", " 300.00000"}));
    EXPECT_EQ(vexa_test::read_file(results()),
              "VEXA integration result\n\n"
              "   left      right     integral\n"
              "   7.500     7.000         100.000   \n"
              "   6.500     6.000         300.000   \n");
    EXPECT_NE(history().find(results() + "\t (Pattern integration)"), std::string::npos) << history();
    // The keys: the second value is stored as 0.
    int save = 0, zero = 9, normalise = 0, source = 9;
    char name[kSettingsTextSize] = "";
    // zero and source start at 9, so the two checks for 0 can pass only if the load really filled
    // them.
    ASSERT_EQ(settings_load("int_region_pars", "%d %d %d %d %s", &save, &zero, &normalise, &source, name), 0);
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(source, 0);
    // The pattern alone on display, with the names switched on.
    ASSERT_EQ(o->patterns.size(), 1u);
    // The comparison is by pointer: the object shows the pool's own pattern and not a copy of it.
    EXPECT_EQ(o->patterns[0], p);
    const ObjectPatternOptions& opt = o->pattern_options;
    EXPECT_EQ(opt.show_name_in_title, 1);
    EXPECT_EQ(opt.show_area_names, 1);
    EXPECT_EQ(opt.show_as_peak, 1);
    EXPECT_EQ(opt.names_in_panel, 1);
    EXPECT_EQ(opt.show_name_at_areas, 1);
    EXPECT_TRUE(texts().empty());
}

// Results not kept go to the session file (an old one is replaced) and are
// still shown; one box needs no normalisation list; "???" gets no names at
// its areas.
TEST_F(IntegrateRegionsTest, UnsavedResultsGoToTheSessionProtocol) {
    ViewerObject* o = spectrum(spikes(50, 150), true);
    Pattern* p = pool_pattern("???", {{kB[0], kB[1]}});
    pars(0, 1, 0);
    const std::string protocol = session_file(kIntRegProtocolFile);
    // The old content makes the exact comparison below fail if the command appended to the session
    // file instead of starting it anew.
    std::ofstream(protocol) << "old protocol\nwith two lines\n";
    std::vector<std::string> windows;
    // Only one OK is queued ahead of the text window. A normalisation list or a value form would
    // take the window's steps and upset the script, so the run also proves that neither comes up.
    plat::script_push(ir_ok());
    plat::script_push(ir_text_window(&windows));
    integrate_regions_cb(nullptr, rec_, nullptr);

    EXPECT_EQ(windows, std::vector<std::string>{"File Display"});
    // The normalise flag is set, yet the name holds the plain integral 150 and not 100, as there
    // is no second box to relate it to.
    EXPECT_EQ(names(p), (std::vector<std::string>{" 150.00000"}));
    EXPECT_EQ(vexa_test::read_file(protocol),
              "VEXA integration result\n\n   left      right     integral\n   6.500     6.000         150.000   \n");
    // The stored result path is ignored when the save flag is 0: no file appears there, and the
    // history gets no line for it.
    EXPECT_FALSE(std::filesystem::exists(results()));
    EXPECT_EQ(history().find("Pattern integration"), std::string::npos);
    EXPECT_EQ(o->pattern_options.show_area_names, 1);
    EXPECT_EQ(o->pattern_options.show_name_at_areas, 0);
}

TEST_F(IntegrateRegionsTest, NormalisingOnAZeroIntegralKeepsTheIntegrals) {
    spectrum(spikes(0, 150), true);
    Pattern* p = pool_pattern("CH", {{kA[0], kA[1]}, {kB[0], kB[1]}});
    plat::script_push({plat::step_click_line(0), ir_ok(), ir_ok()});
    // Called directly, the function shows no command form, so the script starts at the list. The
    // three numbers are the dimension, the annotation column and the normalisation.
    ASSERT_EQ(integrate_and_report_regions(p, object_data_header(s().current, 0)->path, 1, 1, 1, results().c_str()),
              0);
    EXPECT_EQ(names(p), (std::vector<std::string>{"   0.00000", " 150.00000"}));
    // With annotation the names follow the integral.
    EXPECT_NE(vexa_test::read_file(results()).find("integral        annotation\n"), std::string::npos);
    EXPECT_NE(vexa_test::read_file(results()).find("150.000    150.00000\n"), std::string::npos)
        << vexa_test::read_file(results());

    // Cancelling the list or the value form gives -1 and leaves the names.
    plat::script_push(plat::step_click("Cancel"));
    EXPECT_EQ(integrate_and_report_regions(p, object_data_header(s().current, 0)->path, 1, 0, 1, results().c_str()),
              -1);
    plat::script_push({plat::step_click_line(1), ir_ok(), plat::step_click("Cancel")});
    EXPECT_EQ(integrate_and_report_regions(p, object_data_header(s().current, 0)->path, 1, 0, 1, results().c_str()),
              -1);
    // Both cancelled runs leave the name from the first, completed run in place, so names are not
    // touched before the last form is accepted.
    EXPECT_EQ(names(p)[0], "   0.00000");
}

// Source 2: a box drawn now replaces the pool's pattern of the stored name,
// on display too; "???" shows no names at its areas.
TEST_F(IntegrateRegionsTest, NewlyDrawnPatternReplacesTheSameName) {
    // A second object shows the pattern that is about to be replaced, so the test sees whether its
    // list is put right as well as that of the integrated spectrum.
    ViewerObject* other = add(kKind1D, 1, GrRect{100, 520, 600, 60});
    trace_1d(other, 0, 1000, 1, 1000);
    ViewerObject* o = spectrum(spikes(50, 150), true);
    Pattern* old = pool_pattern("???", {{kB[0], kB[1]}});
    Pattern* kept = pool_pattern("kept", {{kB[0], kB[1]}});
    other->patterns = {old, kept};
    pars(1, 1, 2);
    std::vector<std::string> windows;
    plat::script_push(ir_ok());
    // The box editor: one box over 7.6 .. 6.9 ppm, then the right button ends it.
    const int x1 = x_of_ppm(o, 7.6f), x2 = x_of_ppm(o, 6.9f);
    // The drag and the right click are set up before the command is called and take effect in its
    // box editor, so they must stand between the form's OK and the text window's steps.
    drag(x1 + 2, 202, {{x2, 250}});
    press(20, 20, plat::kButtonRight);
    release(20, 20, plat::kButtonRight);
    plat::script_push(ir_text_window(&windows));
    integrate_regions_cb(nullptr, rec_, nullptr);

    // The count stays at 2: the old pattern leaves the pool, which moves "kept" to the front, and
    // the drawn one is added at the end.
    ASSERT_EQ(pattern_pool_count(), 2);
    EXPECT_EQ(pattern_pool_list()[0], kept);
    Pattern* drawn = pattern_pool_list()[1];
    EXPECT_STREQ(drawn->name, "???");
    EXPECT_EQ(drawn->origin, 1);
    // The box covers one ppm range only, but the drawn pattern is still stored as a
    // two-dimensional one.
    EXPECT_EQ(drawn->dim, 2);
    ASSERT_EQ(drawn->count, 1);
    // One box: no normalisation list although the flag is set.
    EXPECT_EQ(names(drawn), std::vector<std::string>{"  50.00000"});
    // The other object loses the replaced pattern and does not get the drawn one, which appears
    // only on the integrated spectrum.
    EXPECT_EQ(other->patterns, std::vector<Pattern*>{kept});
    EXPECT_EQ(o->patterns, std::vector<Pattern*>{drawn});
    EXPECT_EQ(o->pattern_options.show_name_at_areas, 0);
    EXPECT_EQ(o->pattern_options.show_area_names, 1);
    EXPECT_EQ(windows, std::vector<std::string>{"File Display"});
}

// 2D boxes: the bounds of both axes in the list and in the file.
TEST_F(IntegrateRegionsTest, TwoDimensionalListAndFile) {
    std::vector<std::int32_t> m(64 * 64, 0);
    // The only point that is not zero sits at index 31 on both axes, so a box that holds it
    // integrates to exactly 700 and one that misses it to exactly 0.
    m[31 * 64 + 31] = 700;
    const cpress_test::DiskDataSet disk(dir_);
    const std::string path = disk.make_2d(m, 64, 64, 16, 16, 10.0, io_host_byte_order());
    SpectrumHeader h{};
    ASSERT_EQ(fb_read(&h, path.c_str()), 0);
    const float w1 = static_cast<float>(pattern_ppm_of_point(&h, 1, 31.0));
    const float w2 = static_cast<float>(pattern_ppm_of_point(&h, 2, 31.0));
    Pattern t{};
    str_copy_n(t.name, "2d", sizeof t.name);
    t.dim = 2;
    PatternPtr p(pattern_new(&t));
    // The bounds go in as w1 high, w1 low, w2 high, w2 low. Half a ppm on either side of the point
    // keeps it well inside the box.
    const float on[4] = {w1 + 0.5f, w1 - 0.5f, w2 + 0.5f, w2 - 0.5f};
    // This box has different ranges on the two axes, so a mix-up of the pairs would show in the
    // text: it is entered as 2, 1, 9, 8 and printed as 9, 8, 2, 1.
    const float off[4] = {2.0f, 1.0f, 9.0f, 8.0f};
    pattern_add_item(p.get(), on, "");
    pattern_add_item(p.get(), off, "");
    std::vector<std::string> lines;
    plat::script_push({forms_test::check_list([&lines](const plat::ScriptContext& c) { lines = forms_test::list_lines(c); }),
                       plat::step_click_line(0), ir_ok(), ir_ok()});
    ASSERT_EQ(integrate_and_report_regions(p.get(), path.c_str(), 2, 0, 1, results().c_str()), 0);
    char want[2][128];
    // The list prints the w2 pair ahead of the w1 pair, hence the indices 2, 3, 0, 1.
    std::snprintf(want[0], sizeof want[0], "region: %3.2f %3.2f %3.2f %3.2f  integral: %10.5f", on[2], on[3], on[0],
                  on[1], 700.0);
    std::snprintf(want[1], sizeof want[1], "region: 9.00 8.00 2.00 1.00  integral: %10.5f", 0.0);
    EXPECT_EQ(lines, (std::vector<std::string>{want[0], want[1]}));
    const std::string text = vexa_test::read_file(results());
    // A search backwards from position 0 can match only at the very start, so this checks that the
    // file begins with the heading.
    EXPECT_EQ(text.rfind("VEXA integration result\n\n   left      right     bottom    top       integral\n", 0), 0u);
    EXPECT_NE(text.find("   9.000     8.000     2.000     1.000           0.000   \n"), std::string::npos) << text;
    // The reference 700 is scaled to 100. The empty box stays at 0 under any factor, as its file
    // line above shows.
    EXPECT_STREQ(p->items[0].name, " 100.00000");
}

TEST_F(IntegrateRegionsTest, FailuresEndTheCommandWithTheirMessage) {
    ViewerObject* o = spectrum(spikes(50, 150), true);
    Pattern* empty = pool_pattern("empty", {});
    pars(1, 0, 0);
    // The form is accepted, and the next window is already the error message: no list and no text
    // window follow for a pattern without boxes.
    plat::script_push({ir_ok(), ir_box_ok()});
    integrate_regions_cb(nullptr, rec_, nullptr);
    EXPECT_EQ(texts(), (std::vector<std::string>{"can not execute integration\nat least one region must be defined"}));
    // A failed command must not change the display, so the pattern is not attached to the object.
    EXPECT_TRUE(o->patterns.empty());

    // A spectrum that cannot be read.
    Pattern* p = pool_pattern("CH", {{kA[0], kA[1]}});
    plat::script_push({ir_box_ok(), ir_box_ok()});
    // The path lies in the temporary folder but was never created, so reading the data fails
    // before a result can be formed.
    EXPECT_EQ(integrate_and_report_regions(p, dir_.file("gone/1/pdata/1/1r").c_str(), 1, 0, 0, results().c_str()),
              -1);
    EXPECT_EQ(texts().back(), "error integrating spectra");
    // The name is still empty, so a failed integration writes nothing into the boxes.
    EXPECT_EQ(p->items[0].name[0], '\0');
    EXPECT_EQ(empty->count, 0);
}

// Source 1: one of the file's patterns joins the pool, the others are freed.
TEST_F(IntegrateRegionsTest, PatternFromAFile) {
    spectrum(spikes(50, 150), true);
    Pattern* kept = pool_pattern("kept", {{kA[0], kA[1]}});
    Pattern* a = pool_pattern("first", {{kA[0], kA[1]}});
    Pattern* b = pool_pattern("second", {{kB[0], kB[1]}, {kA[0], kA[1]}});
    Pattern* list[] = {a, b};
    const std::string file = dir_.file("two.patt");
    ASSERT_EQ(pattern_file_update(list, 2, file.c_str()), 1);
    // The two patterns now exist only in the file, so the one that turns up in the pool later must
    // have been read from there.
    pattern_pool_remove(a);
    pattern_pool_remove(b);
    pars(1, 0, 1);
    settings_save("pattern_read", "%s %d", file.c_str(), 3);
    std::vector<std::string> windows;
    plat::script_push({ir_ok(), plat::step_click_line(1), ir_ok()});
    plat::script_push(ir_text_window(&windows));
    integrate_regions_cb(nullptr, rec_, nullptr);
    // Only the chosen pattern joins "kept". Had the whole file been loaded, the count would be 3.
    ASSERT_EQ(pattern_pool_count(), 2);
    EXPECT_EQ(pattern_pool_list()[0], kept);
    Pattern* added = pattern_pool_list()[1];
    EXPECT_STREQ(added->name, "second");
    // The integrals keep the order of the pattern's boxes, B before A, and without normalisation
    // they are the plain 150 and 50.
    EXPECT_EQ(names(added), (std::vector<std::string>{" 150.00000", "  50.00000"}));
    ASSERT_EQ(s().current->patterns.size(), 1u);
    EXPECT_EQ(s().current->patterns[0], added);

    // An unopenable file: the message, nothing added.
    settings_save("pattern_read", "%s %d", dir_.file("none.patt").c_str(), 3);
    plat::script_push({ir_ok(), ir_box_ok()});
    integrate_regions_cb(nullptr, rec_, nullptr);
    EXPECT_EQ(texts().back(), "unable to open pattern file\n" + dir_.file("none.patt"));
    EXPECT_EQ(pattern_pool_count(), 2);
}

}  // namespace
