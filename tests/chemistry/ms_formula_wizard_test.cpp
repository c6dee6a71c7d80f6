// The sum-formula-from-mass wizard, its command and its popup entry.
#include <gtest/gtest.h>

#include <sstream>
#include "peaks/Viewer_peak.h"
#include <string>
#include <vector>

#include "chemistry/ms_formula_wizard.h"
#include <filesystem>
#include "viewer/Viewer_menu_internal.h"
#include "viewer/model/Viewer_manager.h"
#include "toolkit/err_lib.h"
#include "data/dump_lib.h"
#include "chemistry/msInterface.h"
#include "chemistry/ms_settings.h"
#include "forms/forms_fixture.h"
#include "toolkit/WDialog.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer_popup.h"
#include "viewer/Viewer_window.h"
#include "viewer/viewer_test_fixture.h"

namespace {

// What the recording search was handed.
struct SfwHanded {
    // Counts the runs of the search double, so a test can prove that a cancelled wizard did not
    // reach the search.
    int calls = 0;
    SumFormulaRequest request;
    double intensity_tolerance = 0.0;
    int code = 0;                          // what the search answers
    std::vector<std::string> info, message;  // status and message lines so far
    // Lengths of the two line lists at the moment the search ran. They split the lines into before
    // and after: info[info_at_call - 1] is the last status line written ahead of the search.
    std::size_t info_at_call = 0, message_at_call = 0;
};
// One function-local record shared by the search double, the message callbacks and the tests. The
// double and the callbacks are plain functions without captures, so they need a place to write
// that they can reach on their own.
SfwHanded& sfw_handed() {
    static SfwHanded h;
    return h;
}
// Takes the place of the real formula search. It copies the request, which lets the tests look at
// it after the command has returned, and answers with the preset code, where 0 means success.
int sfw_record(const SumFormulaRequest& r, double intensity_tolerance) {
    ++sfw_handed().calls;
    sfw_handed().request = r;
    sfw_handed().intensity_tolerance = intensity_tolerance;
    sfw_handed().info_at_call = sfw_handed().info.size();
    sfw_handed().message_at_call = sfw_handed().message.size();
    return sfw_handed().code;
}

// Runs each test with the recording search installed and a fresh record.
class SumFormulaWizardTest : public viewer_test::LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        // The record is static and outlives a test, so counts and lines of the previous test have
        // to be wiped here.
        sfw_handed() = SfwHanded{};
        // The setter hands back the search that was installed before, which TearDown needs to put
        // back.
        before_ = sum_formula_search_set(&sfw_record);
    }
    void TearDown() override {
        // The installed search is process-wide state; without this step later tests would still
        // run into the recording double.
        sum_formula_search_set(before_);
        LoaderTest::TearDown();
    }
    // Runs body inside a viewer and checks that it really ran. Otherwise a viewer that did not
    // start would skip the expectations in body and the test would pass without testing anything.
    void in_viewer(const std::function<void(ShellRecord*)>& body) {
        bool ran = false;
        with_viewer([&](ShellRecord* w) {
            ran = true;
            body(w);
        });
        EXPECT_TRUE(ran);
    }
    static void store(double mass, int charge, int electrons) {
        // Eleven values go under one key, and the reader has to use the same order. Just mass,
        // charge and the electron choice vary; the second value stays at 2.0 ppm, which the
        // tolerance checks rely on.
        settings_save("mass_to_sum_formula", "%F %F %d %F %d %d %F %F %d %F %F", mass, 2.0, charge, 0.1, 1,
                      electrons, 300.0, 0.0, 1, 0.0, 3.0);
    }
    FormulaSearchCall before_ = nullptr;
};

// Limits of the request by element symbol.
int sfw_limit(const SumFormulaRequest& r, const std::string& symbol, bool maximum) {
    // The symbols are one blank-separated string, while minima and maxima run parallel to it by
    // position: in "H C N" the symbol C is at k = 1, so its limits are minima[1] and maxima[1].
    std::istringstream in(r.elements);
    std::string s;
    for (std::size_t k = 0; in >> s; ++k)
        if (s == symbol) return maximum ? r.maxima[k] : r.minima[k];
    // Marks a symbol that is not part of the request.
    return -1;
}

// Nothing is stored beforehand, so the form has to open with its built-in defaults, and Finish has
// to write them to the settings and to the element selection file. The script steps are queued
// first because the wizard call does not return until its pages are closed.
TEST_F(SumFormulaWizardTest, FreshUserPagesAndStoredValues) {
    in_viewer([&](ShellRecord* w) {
        plat::script_push(forms_test::check([](DialogRecord* d) {
            EXPECT_EQ(forms_test::title(d), "mass to sum formula");
            EXPECT_EQ(forms_test::text_of(d, 0), "90.0000");
            EXPECT_EQ(forms_test::text_of(d, 1), "2.0000");
            EXPECT_EQ(forms_test::text_of(d, 2), "1");
            // The chosen elements are shown as symbols with a blank after each, the last one
            // included.
            EXPECT_EQ(forms_test::text_of(d, 3), "H C N O P S ");
            EXPECT_EQ(forms_test::checked_choice(d, 4), 0);
            EXPECT_EQ(forms_test::text_of(d, 6), "0.0000");
            EXPECT_EQ(forms_test::text_of(d, 7), "300.0000");
            EXPECT_EQ(forms_test::text_of(d, 9), "massList.txt");
        }));
        plat::script_push(plat::step_click("Next >"));
        plat::script_push(forms_test::check([](DialogRecord* d) {
            EXPECT_EQ(forms_test::title(d), "min and max number of each element");
            // The three leading blanks belong to the label. Wrapping it in std::string compares
            // the characters instead of the pointers.
            EXPECT_EQ(d->field_table[0].label, std::string("   min"));
        }));
        plat::script_push(plat::step_click("Finish"));
        SumFormulaRequest r;
        // The mass argument of 0.0 means that none is given, so the first page falls back to its
        // own value of 90.
        EXPECT_EQ(sum_formula_wizard(w, "mass to sum formula", 0.0, 0.0, 0.0, 0, 0, -1.0, -1.0, &r), 0);
        // After Finish both the wizard flag and the viewer's command state must be released, or
        // the viewer would stay occupied.
        EXPECT_EQ(AppWizardIsOn(), 0);
        EXPECT_EQ(shell_viewer_state(w)->command_state, 0);
    });
    int mode = 0, maximum = 0;
    double threshold = 0.0;
    // Null is passed for the values this test does not need; of the three that are read, the
    // threshold is the one compared.
    ms_settings(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &mode, &maximum, &threshold);
    EXPECT_EQ(threshold, 0.01);
    double mass = 0.0, ppm = 0.0;
    int charge = 0;
    // Reading the first three of the stored values is enough here, as the format may stop early. A
    // result of 0 also shows that Finish created the key.
    ASSERT_EQ(settings_load("mass_to_sum_formula", "%F %F %d", &mass, &ppm, &charge), 0);
    EXPECT_EQ(mass, 90.0);
    EXPECT_EQ(ppm, 2.0);
    char line[512] = {};
    ASSERT_EQ(session_file_read_first_line("selected_elements", line, sizeof line), 0);
    std::istringstream in(line);
    std::vector<int> flags;
    for (int f; in >> f;) flags.push_back(f);
    // The file holds one flag for each entry of the element table, not just for the chosen ones.
    ASSERT_EQ(flags.size(), 111u);
    for (int k = 0; k < 111; ++k) {
        // The index is the atomic number minus one: 0 is H, 5 is C, 6 is N, 7 is O, 14 is P and 15
        // is S, the same six symbols that the first page showed.
        const bool chosen = k == 0 || k == 5 || k == 6 || k == 7 || k == 14 || k == 15;
        EXPECT_EQ(flags[k], chosen ? 1 : 0) << k;
    }
    // The raw text is checked as well, since parsing with a stream would accept other spacing: H
    // is chosen, He is not, and one blank follows each flag.
    EXPECT_EQ(std::string(line).substr(0, 4), "1 0 ");
}

// With a null window the wizard opens no page and works straight from the stored settings, which
// is why no script steps are queued here.
TEST_F(SumFormulaWizardTest, ElectronRuleAndLimitsWithoutAWindow) {
    struct Case {
        int charge, choice, code;
    };
    // Code 2 comes out just for charge 1 with choice 0. A charge of 0 gives 4 whatever the choice
    // is, and so does choice 1 at charge 1.
    for (const Case c : {Case{0, 0, 4}, Case{0, 1, 4}, Case{1, 1, 4}, Case{1, 0, 2}}) {
        store(181.0707, c.charge, c.choice);
        SumFormulaRequest r;
        ASSERT_EQ(sum_formula_wizard(nullptr, "t", 0.0, 0.0, 0.0, 0, 0, -1.0, -1.0, &r), 0);
        EXPECT_EQ(r.electron_code, c.code) << c.charge << " " << c.choice;
    }
    // Limits at 181.0707: O at most 10, N 5, P and S 3; the caller's minima.
    SumFormulaRequest r;
    // The settings of the loop's last case are still stored, so this runs at mass 181.0707 with
    // charge 1. The arguments 4 and 2 are the caller's minima, checked below as H at least 4 and C
    // at least 2.
    ASSERT_EQ(sum_formula_wizard(nullptr, "t", 0.0, 0.0, 0.0, 4, 2, -1.0, -1.0, &r), 0);
    // The stored 2 ppm become an absolute tolerance: 181.0707 * 2e-6 is about 0.000362.
    EXPECT_NEAR(r.tolerance, 2.0 * 181.0707 * 1e-6, 1e-12);
    EXPECT_LE(sfw_limit(r, "O", true), 10);
    EXPECT_LE(sfw_limit(r, "N", true), 5);
    for (const char* e : {"P", "S"}) EXPECT_LE(sfw_limit(r, e, true), 3) << e;
    // Carbon must stay above 3, which shows that the tight bound on P and S is not applied to
    // every element.
    EXPECT_GT(sfw_limit(r, "C", true), 3);
    EXPECT_EQ(sfw_limit(r, "H", false), 4);
    EXPECT_EQ(sfw_limit(r, "C", false), 2);
    // The element string must hold symbols alone, with no number 0 mixed in between them.
    EXPECT_EQ(r.elements.find(" 0"), std::string::npos);
    // A mass of 0 ends the second page.
    store(0.0, 1, 0);
    EXPECT_EQ(sum_formula_wizard(nullptr, "t", 0.0, 0.0, 0.0, 0, 0, -1.0, -1.0, &r), -1);
}

// Walks the ways through and out of the two pages. Whatever the way out, the wizard flag and the
// command state have to be free again, as the next call in the same viewer depends on it.
TEST_F(SumFormulaWizardTest, NavigationAndWaysOut) {
    in_viewer([&](ShellRecord* w) {
        SumFormulaRequest r;
        // Next, Back from the last page, Next, Finish.
        plat::script_push({plat::step_click("Next >"), plat::step_click("< Back"), plat::step_click("Next >"),
                           plat::step_click("Finish")});
        EXPECT_EQ(sum_formula_wizard(w, "t", 0.0, 0.0, 0.0, 0, 0, -1.0, -1.0, &r), 0);
        // Cancel on the last page, Cancel on the first.
        for (int pages : {2, 1}) {
            if (pages == 2) plat::script_push(plat::step_click("Next >"));
            plat::script_push(plat::step_click("Cancel"));
            EXPECT_EQ(sum_formula_wizard(w, "t", 0.0, 0.0, 0.0, 0, 0, -1.0, -1.0, &r), -1);
            EXPECT_EQ(AppWizardIsOn(), 0);
            EXPECT_EQ(shell_viewer_state(w)->command_state, 0);
        }
        // No element of the table.
        std::vector<plat::ScriptStep> steps = forms_test::retype(3, "Xx Qq");
        steps.push_back(plat::step_click("Next >"));
        steps.push_back(plat::step_answer(plat::BoxResult::Ok));
        plat::script_push(steps);
        EXPECT_EQ(sum_formula_wizard(w, "t", 0.0, 0.0, 0.0, 0, 0, -1.0, -1.0, &r), -1);
        EXPECT_TRUE(box_with("at least one element has to be selected"));
        EXPECT_EQ(shell_viewer_state(w)->command_state, 0);
    });
}

TEST_F(SumFormulaWizardTest, PeakNamesAndIsotopeRatios) {
    // The mass is the number after the colon; a name without a colon is read as a whole, and an
    // empty name gives 0.
    EXPECT_EQ(peak_label_mass("x:181.0707"), 181.0707);
    EXPECT_EQ(peak_label_mass("181.5"), 181.5);
    EXPECT_EQ(peak_label_mass(""), 0.0);
    // An axis of 0.001 m/z per point from 180.0 (point p at 180 + p / 1000).
    SpectrumHeader h{};
    h.DataTypeCode = kDataMs;
    h.dim_code = 1;
    // low_edge holds the upper end of the axis here: 184.0 minus the width 4.0 puts point 0 at
    // 180.0, and 4.0 / 4000 points gives the step of 0.001. Both axes get the same values.
    for (int a = 0; a < 2; ++a) {
        h.SI[a] = 4000;
        h.width[a] = 4.0f;
        h.low_edge[a] = 184.0f;
    }
    std::vector<PeakRecord> peaks(4);
    // Peak positions are in points, not in m/z: 180 + 1070.7 / 1000 = 181.0707.
    const float m = 1070.7f;  // 181.0707
    peaks[0].w2 = m;
    peaks[0].intensity = 1000.0;
    // 1000 points are 1 m/z, and the extra 10 points put the peak 0.010 off its nominal place.
    peaks[1].w2 = m + 1000.0f + 10.0f;  // M+1, inside +- 0.02
    peaks[1].intensity = 65.0;
    // Ten points below the nominal place, so the tolerance is tried on its lower side as well.
    peaks[2].w2 = m + 2000.0f - 10.0f;  // M+2
    peaks[2].intensity = 12.0;
    // The high intensity makes a wrong pick obvious: taking this peak would give a ratio of at
    // least 0.5 instead of 0.065.
    peaks[3].w2 = m + 1000.0f + 30.0f;  // M+1 + 0.03: outside
    peaks[3].intensity = 500.0;
    double m1 = 0.0, m2 = 0.0;
    ASSERT_EQ(ms_isotope_ratios_of_peak(&h, peaks.data(), 4, 0, &m1, &m2), 0);
    // The ratios are relative to the peak asked for: 65 / 1000 and 12 / 1000.
    EXPECT_NEAR(m1, 0.065, 1e-12);
    EXPECT_NEAR(m2, 0.012, 1e-12);
    // With a count of 1 the function sees the main peak alone, finds no isotope peak and reports
    // -1.
    EXPECT_EQ(ms_isotope_ratios_of_peak(&h, peaks.data(), 1, 0, &m1, &m2), -1);
}

TEST_F(SumFormulaWizardTest, CommandHandsTheValuesToTheSearch) {
    in_viewer([&](ShellRecord* w) {
        // The given mass and ratios; the intensity tolerance lowered to the
        // smaller ratio / 100.
        plat::script_push({plat::step_click("Next >"), plat::step_click("Finish")});
        // This step runs when the text window opens after the search; the next one closes the
        // window so that the command can return.
        plat::script_push(plat::step_run([](const plat::ScriptContext& c) { EXPECT_EQ(c.title, "File Display"); }));
        plat::script_push(plat::step_close());
        // The recording search writes no report, so the test supplies the file that the command
        // displays afterwards.
        dir_.write("massList.txt", "report\n");
        EXPECT_EQ(mass_to_sum_formula(w, nullptr, 0, 181.0707, 0.065, 0.012, 0, 0, -1.0, -1.0), 0);
        ASSERT_EQ(sfw_handed().calls, 1);
        // This refers to the shared record itself, not to a copy, so the second run below changes
        // the values seen through it.
        const SumFormulaRequest& r = sfw_handed().request;
        EXPECT_EQ(r.mass, 181.0707);
        EXPECT_EQ(r.m1_ratio, 0.065);
        EXPECT_EQ(r.m2_ratio, 0.012);
        // The smaller of the two ratios decides: 0.012 / 100 = 0.00012.
        EXPECT_NEAR(sfw_handed().intensity_tolerance, 0.00012, 1e-15);
        EXPECT_NEAR(r.tolerance, 2.0 * 181.0707 * 1e-6, 1e-12);
        EXPECT_EQ(shell_viewer_state(w)->command_state, 0);

        // A changed mass drops the ratios.
        std::vector<plat::ScriptStep> steps = forms_test::retype(0, "182");
        steps.push_back(plat::step_click("Next >"));
        steps.push_back(plat::step_click("Finish"));
        plat::script_push(steps);
        plat::script_push(plat::step_close());
        EXPECT_EQ(mass_to_sum_formula(w, nullptr, 0, 181.0707, 0.065, 0.012, 0, 0, -1.0, -1.0), 0);
        EXPECT_EQ(sfw_handed().request.mass, 182.0);
        EXPECT_EQ(sfw_handed().request.m1_ratio, 0.0);
        EXPECT_EQ(sfw_handed().intensity_tolerance, 0.25);
    });
}

}  // namespace

namespace {

// Puts the pointer on a peak, then away from the peaks, and checks which mass the form opens with.
// Both forms are cancelled, so the search must not run.
TEST_F(SumFormulaWizardTest, PopupTakesTheMassOfThePeakAtThePointer) {
    std::string text = "0.0000,+,ESI,ms1,full,line,100-500,2, 250.0 1000, 400.0 500\n";
    const std::string run = dir_.write("one.ascii", text);
    in_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        std::vector<std::string> names{run};
        load_objects(names, nullptr, 0, 0, 0, 1, 1, w, nullptr, nullptr);
        ASSERT_EQ(s->object_count, 1);
        // The data rectangle used below to place the pointer is read after this redraw.
        redraw_viewer(nullptr, w, nullptr);
        ViewerObject* o = s->objects[0].get();
        // The loader reads the stored list after its set-up: pick again.
        ms_auto_peak_pick(o, 0, -1.0, 1, 0);
        ASSERT_EQ(peak_count(o, 0), 2);
        o->data_sets[0].peak_flags[0] = 0;  // peaks not shown
        const Region* region = object_data_region(o, 0);
        const GrRect rect = o->data_sets[0].rect;
        // Pixels for each data point of the visible range. With 800 pixels for 1600 columns it
        // would be 0.5, and a peak 400 columns after first_col would lie 200 pixels to the right
        // of rect.x.
        const float per_point =
            static_cast<float>(rect.w) / static_cast<float>(region->last_col - region->first_col);
        // The command takes its place from this record, so writing to it replaces a real mouse
        // movement.
        PopupContext* p = last_pointer_position(w);
        ASSERT_NE(p, nullptr);
        p->object = o;
        p->x = rect.x + static_cast<int>((peak_list(o, 0)[0].w2 - region->first_col) * per_point);
        p->y = rect.y + rect.h / 2;
        const std::string name = peak_list(o, 0)[0].name;
        plat::script_push(forms_test::check([name](DialogRecord* d) {
            // Just the first five characters are compared, because the form shows four decimals
            // and the peak name need not have the same number.
            EXPECT_EQ(forms_test::text_of(d, 0).substr(0, 5), name.substr(0, 5));
        }));
        plat::script_push(plat::step_click("Cancel"));
        ms_sum_formula_at_cursor(w);
        // The command has to find the peak although peaks are hidden, and must leave them hidden.
        EXPECT_EQ(o->data_sets[0].peak_flags[0], 0);

        // Far from every peak: the message, then the stored mass.
        p->x = rect.x + 1;
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        plat::script_push(forms_test::check([](DialogRecord* d) { EXPECT_EQ(forms_test::text_of(d, 0), "90.0000"); }));
        plat::script_push(plat::step_click("Cancel"));
        ms_sum_formula_at_cursor(w);
        EXPECT_TRUE(box_with("No mass (peak) found close to cursor\nplease enter by hand"));
        EXPECT_EQ(sfw_handed().calls, 0);
    });
}

}  // namespace

namespace {

TEST_F(SumFormulaWizardTest, CommandLinesHistoryAndErrors) {
    // The callbacks have no captures because the structure holds plain function pointers; they
    // collect through the shared record. It is static so that the address handed over stays valid.
    static const MessageOutput sink{nullptr, [](const char* t) { sfw_handed().info.emplace_back(t); },
                                    [](const char* t) { sfw_handed().message.emplace_back(t); }};
    message_output_set(&sink);
    const std::string report = std::filesystem::current_path().string() + "/massList.txt";
    dir_.write("massList.txt", "report\n");
    in_viewer([&](ShellRecord* w) {
        // Success: both lines before the search, the status line cleared and
        // the message line restored after it; history and text window.
        plat::script_push({plat::step_click("Next >"), plat::step_click("Finish"),
                           plat::step_run([](const plat::ScriptContext& c) { EXPECT_EQ(c.title, "File Display"); }),
                           plat::step_close()});
        EXPECT_EQ(mass_to_sum_formula(w, nullptr, 0, 181.0707, 0.0, 0.0, 0, 0, -1.0, -1.0), 0);
        const SfwHanded& h = sfw_handed();
        ASSERT_EQ(h.calls, 1);
        ASSERT_GE(h.info_at_call, 1u);
        // The size check before it is needed: the index is unsigned, and 0 - 1 would wrap to a
        // huge value.
        EXPECT_EQ(h.info[h.info_at_call - 1], "calculating sum formula from mass ...");
        ASSERT_GE(h.message_at_call, 1u);
        EXPECT_EQ(h.message[h.message_at_call - 1], "Attention : <<   Caclulation running. Press ESC to cancel  >>   ");
        ASSERT_GT(h.info.size(), h.info_at_call);
        EXPECT_EQ(h.info.back(), "");
        // That a line followed the search is all that is asked here; its text is not compared.
        EXPECT_GT(h.message.size(), h.message_at_call);
        // A history entry is the full path, a tab, a blank and the command's name in parentheses,
        // ended by a newline.
        EXPECT_NE(vexa_test::read_file(file_history_path()).find(report + "\t (Sum formula from mass)\n"),
                  std::string::npos);
        EXPECT_EQ(shell_viewer_state(w)->command_state, 0);

        // An error code: its text, no history entry, the state released, -1.
        sfw_handed().code = 28;
        const std::string history = vexa_test::read_file(file_history_path());
        plat::script_push({plat::step_click("Next >"), plat::step_click("Finish"),
                           plat::step_answer(plat::BoxResult::Ok)});
        EXPECT_EQ(mass_to_sum_formula(w, nullptr, 0, 181.0707, 0.0, 0.0, 0, 0, -1.0, -1.0), -1);
        // The counter runs on from the first command, so 2 means that the search was called once
        // more.
        EXPECT_EQ(sfw_handed().calls, 2);
        ASSERT_FALSE(shown().empty());
        EXPECT_EQ(shown().back().text, ms_error_text(28));
        EXPECT_EQ(vexa_test::read_file(file_history_path()), history);
        EXPECT_EQ(shell_viewer_state(w)->command_state, 0);
        // A new command can start only if the failed one let go of the viewer. It is ended at once
        // to leave the viewer free.
        ASSERT_TRUE(begin_command(w, kCommandBusy, 0));
        end_command(w);
    });
    message_output_set(nullptr);
}

TEST_F(SumFormulaWizardTest, LastPageShowsTheLimitsOfEachElement) {
    store(181.0707, 1, 0);
    SumFormulaRequest plain;
    // The run without a window provides the expected limits. It uses the same stored settings as
    // the page opened below, so the two have to agree.
    ASSERT_EQ(sum_formula_wizard(nullptr, "t", 0.0, 0.0, 0.0, 0, 0, -1.0, -1.0, &plain), 0);
    std::vector<std::string> symbols;
    std::istringstream in(plain.elements);
    for (std::string e; in >> e;) symbols.push_back(e);
    ASSERT_GE(symbols.size(), 4u);
    in_viewer([&](ShellRecord* w) {
        plat::script_push({plat::step_click("Next >"), forms_test::check([&](DialogRecord* d) {
                               const std::size_t n = symbols.size();
                               // One heading and n minima, a column break, then one heading and n
                               // maxima: 2n + 3 fields. For n = 6 that is 15, with minima in 1 to
                               // 6, the break at 7, "max" at 8 and maxima in 9 to 14.
                               ASSERT_EQ(d->field_table.size(), 2 * n + 3);
                               EXPECT_EQ(forms_test::field(d, 0).label, std::string("   min"));
                               EXPECT_EQ(forms_test::field(d, static_cast<int>(n) + 1).type, kDialogColumn);
                               EXPECT_EQ(forms_test::field(d, static_cast<int>(n) + 2).label, std::string("max"));
                               for (std::size_t k = 0; k < n; ++k) {
                                   const int lo = static_cast<int>(k) + 1, hi = static_cast<int>(n + 3 + k);
                                   EXPECT_EQ(forms_test::field(d, lo).label, symbols[k]);
                                   EXPECT_EQ(forms_test::text_of(d, lo), std::to_string(plain.minima[k])) << k;
                                   EXPECT_EQ(forms_test::text_of(d, hi), std::to_string(plain.maxima[k])) << k;
                               }
                           }),
                           plat::step_click("Cancel")});
        SumFormulaRequest r;
        EXPECT_EQ(sum_formula_wizard(w, "mass to sum formula", 0.0, 0.0, 0.0, 0, 0, -1.0, -1.0, &r), -1);
        EXPECT_EQ(AppWizardIsOn(), 0);
        EXPECT_EQ(shell_viewer_state(w)->command_state, 0);
    });
}

TEST_F(SumFormulaWizardTest, ViewCommandRunsTheCommandWithoutAMass) {
    const ToolButton* table = view_command_table();
    const ToolButton* entry = nullptr;
    // The table ends at the first null label or at kViewCommandCount, whichever comes first. The
    // entry is looked up by its image number, so its position in the table may change.
    for (int k = 0; k < kViewCommandCount && table[k].label != nullptr; ++k)
        if (table[k].image == 93) entry = &table[k];
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->label, "sum formula from mass");
    ASSERT_NE(entry->handler, nullptr);
    // A mass other than the default of 90 shows that the form is filled from the settings, as the
    // menu entry has no mass to pass on.
    store(123.0, 1, 0);
    dir_.write("massList.txt", "report\n");
    in_viewer([&](ShellRecord* w) {
        plat::script_push({forms_test::check([](DialogRecord* d) {
                               EXPECT_EQ(forms_test::title(d), "mass to sum formula");
                               EXPECT_EQ(forms_test::text_of(d, 0), "123.0000");
                           }),
                           plat::step_click("Next >"), plat::step_click("Finish"), plat::step_close()});
        entry->handler(nullptr, w, nullptr);
        EXPECT_EQ(shell_viewer_state(w)->command_state, 0);
    });
    ASSERT_EQ(sfw_handed().calls, 1);
    EXPECT_EQ(sfw_handed().request.mass, 123.0);
}

}  // namespace
