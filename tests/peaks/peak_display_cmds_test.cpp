// Peak display options, COSY and J-resolved symmetrisation and the
// normalisation of peak integrals.
#include "peaks/peak_display_cmds.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "forms/forms_fixture.h"
#include "peaks/peak_define.h"
#include "peaks/peak_lists.h"
#include "toolkit/WDialog.h"
#include "toolkit/WMenu.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_molecule.h"
#include "toolkit/settings_store.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

using mouse_test::MouseWindowTest;

// Runs the peak commands that set display options, keep only symmetrical COSY or J-resolved peaks,
// and rescale integrals, and checks their menu entries. The usual path is to build an object with
// a known peak list, script the form and any message box in the order they will appear, call the
// command with rec_, and read back the peak list, the flags and the saved settings. Some tests
// call the function for one data set directly, which skips the form and takes the tolerance as an
// argument. Box texts accumulate within a test, so texts().back() is the latest one.
PeakRecord peak_at(float w1, float w2, double volume = 0.0, const char* name = "") {
    PeakRecord p{};
    p.w1 = w1;
    p.w2 = w2;
    p.volume = volume;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    return p;
}

// The pairs keep the order of the list, so a test can check sorting as well as content.
std::vector<std::pair<float, float>> positions(ViewerObject* o, int i = 0) {
    std::vector<std::pair<float, float>> out;
    for (int k = 0; k < peak_count(o, i); ++k) out.emplace_back(peak_list(o, i)[k].w1, peak_list(o, i)[k].w2);
    return out;
}

class PeakDisplayCmdTest : public MouseWindowTest {
protected:
    // A 2D NMR object of 256 x 256 points, widths w1 and w2 ppm from 0.
    ViewerObject* spectrum_2d(float w1, float w2, int n = 1) {
        ViewerObject* o = add(kKind2D, n);
        for (int i = 0; i < n; ++i) {
            levels_2d(o, i, 256, 256, 1000);
            SpectrumHeader* h = object_data_header(o, i);
            h->width[0] = w1;
            h->width[1] = w2;
            // The step turns a ppm radius into points. With a width of 10 ppm it is 10 / 256,
            // about 0.039 ppm, so a radius of 0.05 ppm covers about 1.3 points.
            h->step[0] = w1 / 256.0f;
            h->step[1] = w2 / 256.0f;
            h->SF[0] = h->SF[1] = 500.0f;
        }
        return o;
    }
    // A J-resolved data set: 128 rows of hz_per_point Hz, 10 ppm columns.
    ViewerObject* jres(double hz_per_point) {
        ViewerObject* o = add(kKind2D, 1);
        levels_2d(o, 0, 128, 256, 1000);
        SpectrumHeader* h = object_data_header(o, 0);
        // The first axis spans only 0.1 ppm against 10 ppm on the second, far from the nearly
        // equal widths of the COSY helper above. The symmetrisation tolerance in Hz is turned into
        // rows through hz_per_point.
        h->width[0] = 0.1f;
        h->width[1] = 10.0f;
        h->hz_per_point[0] = static_cast<float>(hz_per_point);
        return o;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const plat::ShownRecord& r : shown()) out.push_back(r.text);
        return out;
    }
    void ok_box() { plat::script_push(plat::step_answer(plat::BoxResult::Ok)); }
    // Ticks the check box of the form field with that label.
    static plat::ScriptStep tick(std::string label) {
        // The label is captured by value because the step runs later, inside the command. The
        // whole label must match, trailing blanks included, and a label that is not found ticks
        // nothing. Fields without a label are skipped before the comparison.
        return forms_test::check([label](DialogRecord* d) {
            for (std::size_t f = 0; f < d->field_table.size(); ++f)
                if (d->field_table[f].label != nullptr && label == d->field_table[f].label)
                    plat::button_check_set(d->controls[f], true);
        });
    }
    // The one-value form: its title and value are noted, then OK (or the
    // value typed first).
    void answer_value(std::string* title, std::string* value, const char* typed = nullptr) {
        // This step runs first, so value holds what the form proposes and not what is typed
        // afterwards. It writes through the pointers while the command runs, so both strings must
        // still exist then.
        std::vector<plat::ScriptStep> steps = {forms_test::check([title, value](DialogRecord* d) {
            *title = forms_test::title(d);
            *value = forms_test::text_of(d, 0);
        })};
        if (typed != nullptr)
            for (plat::ScriptStep& s : forms_test::retype(0, typed)) steps.push_back(std::move(s));
        steps.push_back(plat::step_click("OK"));
        plat::script_push(std::move(steps));
    }
};

TEST_F(PeakDisplayCmdTest, DisplayOptionsGoToTheObjectAndOnlyOnRequestToOthers) {
    // Only the second data set of the other object has peaks; the first stays empty to show that
    // "apply to all" passes it by. The object added next is the current one.
    ViewerObject* other = add(kKind1D, 2);
    set_peak_list(other, 1, {peak_at(1, 10)});
    ViewerObject* o = add(kKind1D, 2);
    s().viewer_key = "pdc_viewer";
    s().pattern_key = "pdc_pattern";
    s().peak_flags[0] = 1;
    s().peak_flags[2] = 0;

    // Cancel: nothing changes, nothing is saved.
    plat::script_push({forms_test::check([](DialogRecord* d) {
                           // The labels are gathered while the form is open, which proves that the
                           // "apply to all" field is offered when another object exists.
                           std::vector<std::string> labels;
                           for (std::size_t f = 0; f < d->field_table.size(); ++f)
                               if (d->field_table[f].label) labels.emplace_back(d->field_table[f].label);
                           EXPECT_NE(std::find(labels.begin(), labels.end(), "apply to all spectra ?      "),
                                     labels.end());
                       }),
                       tick("show integral value         "), plat::step_click("Cancel")});
    set_peak_display_options(rec_);
    EXPECT_EQ(s().integral_flags[1], 0);
    EXPECT_EQ(s().peak_flags[2], 0);
    EXPECT_EQ(o->data_sets[0].peak_flags[0], 0);
    // The default -1 can only come back if the key was never written, so Cancel must not save even
    // the apply choice.
    EXPECT_EQ(settings_load_int(kPeakOptApplyKey, -1), -1);

    // OK: the current object's data sets take the defaults, show-values
    // follows "show integral value"; the other object only with "apply to all".
    plat::script_push({tick("show integral value         "), plat::step_click("OK")});
    set_peak_display_options(rec_);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(o->data_sets[i].peak_flags[0], 1);
        EXPECT_EQ(o->data_sets[i].peak_flags[2], 1);
        EXPECT_EQ(o->data_sets[i].integral_flags.values, 1);
    }
    EXPECT_EQ(other->data_sets[1].peak_flags[2], 0);
    EXPECT_EQ(settings_load_int(kPeakOptApplyKey, -1), 0);

    // Only "apply to all" is ticked this time. The integral value is still on from the previous
    // OK, which is why the other object now receives peak_flags[2] = 1 as well.
    plat::script_push({tick("apply to all spectra ?      "), plat::step_click("OK")});
    set_peak_display_options(rec_);
    EXPECT_EQ(other->data_sets[1].peak_flags[2], 1);
    EXPECT_EQ(other->data_sets[1].integral_flags.values, 1);
    EXPECT_EQ(other->data_sets[0].peak_flags[2], 0);  // no peaks: left alone
    EXPECT_EQ(settings_load_int(kPeakOptApplyKey, -1), 1);
    int curve = -1, values = -1;
    // A return of 0 means that the settings were found. The two numbers are read in the order
    // curve, values, and the second must follow the ticked integral value.
    ASSERT_EQ(settings_load("pdc_viewer_int", "%d %d", &curve, &values), 0);
    EXPECT_EQ(values, 1);
}

TEST_F(PeakDisplayCmdTest, CosyKeepsMirrorPairsInW1Order) {
    ViewerObject* o = spectrum_2d(10.0f, 10.0f);
    // Cleared first, so that the later check shows that thinning the list does not mark it as
    // changed.
    o->data_sets[0].peaks_changed = 0;
    // (150, 60) and (60, 150) mirror each other exactly; (40, 200) has its
    // partner 0.08 ppm (about 2 points) away, beyond the 0.05 ppm radius.
    const std::vector<PeakRecord> list = {peak_at(150, 60), peak_at(40, 200), peak_at(60, 150),
                                          peak_at(202.05f, 40), peak_at(100, 100)};
    set_peak_list(o, 0, list);
    std::string title, value;
    answer_value(&title, &value);
    symmetrize_cosy_peaks(rec_);
    EXPECT_EQ(title, "Symmetrize");
    EXPECT_EQ(std::stod(value), 0.05);
    const auto kept = positions(o);
    // At least two, not exactly two: the peak at (100, 100) lies on the diagonal and is its own
    // mirror, and the test leaves open whether it stays.
    ASSERT_GE(kept.size(), 2u);
    EXPECT_EQ(kept.front(), (std::pair<float, float>{60, 150}));
    EXPECT_NE(std::find(kept.begin(), kept.end(), std::pair<float, float>{150, 60}), kept.end());
    // The mirror of (40, 200) is (200, 40). The nearest peak is at 202.05, so it is 2.05 points or
    // 0.08 ppm off and (40, 200) has to go.
    EXPECT_EQ(std::find(kept.begin(), kept.end(), std::pair<float, float>{40, 200}), kept.end());
    for (std::size_t k = 1; k < kept.size(); ++k) EXPECT_LE(kept[k - 1].first, kept[k].first);
    EXPECT_EQ(o->data_sets[0].peaks_changed, 0);
    EXPECT_DOUBLE_EQ(settings_load_double(kManipEpsKey, 0.0), 0.05);

    // Undo gives the old list back.
    undo_swap_peak_list(o, 0, 0);
    // All five peaks are back, including the ones that were dropped, so the command must have kept
    // the old list for undo before replacing it.
    EXPECT_EQ(peak_count(o, 0), 5);
}

TEST_F(PeakDisplayCmdTest, CosyNeedsASquareSpectrum) {
    struct Case {
        float w2;
        bool accepted;
    } cases[] = {{9.2f, true}, {8.9f, false}};
    // The accepted width has to come first. Objects are freed for each case but the shown texts
    // stay, so texts().empty() could not hold after a refusal.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w2);
        free_all_objects(&s());
        ViewerObject* o = spectrum_2d(10.0f, c.w2);
        // Neither peak mirrors the other, so an accepted spectrum ends with an empty list, while a
        // refused one keeps both peaks.
        set_peak_list(o, 0, {peak_at(150, 60), peak_at(40, 200)});
        if (!c.accepted) ok_box();
        EXPECT_EQ(symmetrize_cosy_data_set(o, 0, 0.05f), c.accepted ? 0 : -1);
        EXPECT_EQ(texts().empty(), c.accepted);
        EXPECT_EQ(peak_count(o, 0), c.accepted ? 0 : 2);
    }
    EXPECT_EQ(texts(), (std::vector<std::string>{"COSY type spectrum needed"}));

    // Other kinds are refused with the command's own text; an empty list is
    // reported.
    free_all_objects(&s());
    // The kind is checked before the form opens, so the 1D object needs only a box answer. The
    // empty list of the 2D object is reported after the form, so there the form is answered first.
    add(kKind1D, 1);
    ok_box();
    symmetrize_cosy_peaks(rec_);
    EXPECT_EQ(texts().back(), "The current spectrum must be a 2D COSY");
    spectrum_2d(10.0f, 10.0f);
    std::string title, value;
    answer_value(&title, &value);
    ok_box();
    symmetrize_cosy_peaks(rec_);
    EXPECT_EQ(texts().back(), "Current spectrum does not have picked peaks");
}

TEST_F(PeakDisplayCmdTest, JresThinningDistanceFollowsThePointSpacing) {
    // Columns 100 and 200 each hold a pair mirrored about row 64; the
    // lone peak at (30, 150) has no mirror. Column 100's rows come 2 points
    // close to the next column's first row.
    const std::vector<PeakRecord> list = {peak_at(60.4f, 100.2f), peak_at(68.1f, 100.7f), peak_at(62.0f, 200.0f),
                                          peak_at(66.0f, 200.0f), peak_at(30.0f, 150.0f)};
    struct Case {
        double hz_per_point;  // 1 Hz: 4 points at 0.25, 2 points at 0.5
        int kept;
    } cases[] = {{0.25, 2}, {0.5, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz_per_point);
        free_all_objects(&s());
        ViewerObject* o = jres(c.hz_per_point);
        set_peak_list(o, 0, list);
        ASSERT_EQ(symmetrize_jres_data_set(o, 0, 1.0), 0);
        // The same 1 Hz gives different results. At 0.5 Hz per point it spans 2 points and both
        // pairs survive; at 0.25 Hz it spans 4 points and two more peaks are thinned out.
        EXPECT_EQ(peak_count(o, 0), c.kept);
        for (const auto& p : positions(o)) EXPECT_NE(p.first, 30.0f);
        EXPECT_EQ(o->data_sets[0].peaks_changed, 0);
    }
}

TEST_F(PeakDisplayCmdTest, JresCommandRefusesOtherSpectra) {
    add(kKind1D, 1);
    ok_box();
    symmetrize_jres_peaks(rec_);
    EXPECT_EQ(texts().back(), "The current spectrum must be a 2D J-resoved");

    // A COSY is no J-resolved spectrum: the command ends there.
    ViewerObject* o = spectrum_2d(10.0f, 10.0f);
    // This 2D object passes the first check and gets the form. The refusal comes only afterwards,
    // from the data itself, and must leave its single peak in place.
    set_peak_list(o, 0, {peak_at(150, 60)});
    std::string title, value;
    answer_value(&title, &value);
    ok_box();
    symmetrize_jres_peaks(rec_);
    EXPECT_EQ(title, "Symmetrize");
    EXPECT_EQ(std::stod(value), 1.0);
    EXPECT_EQ(texts().back(), "Jres type spectrum needed");
    EXPECT_EQ(peak_count(o, 0), 1);
}

TEST_F(PeakDisplayCmdTest, NormalisationRescalesEveryVolumeOfTheDataSet) {
    ViewerObject* o = add(kKind1D, 1);
    trace_1d(o, 0, 1000, 1, 1000);
    o->data_sets[0].peak_flags[0] = 1;
    // Peak 0 at pixel 400 (column about 500), peak 1 far from it.
    const float col = 1.0f + (400 - 100) * 999.0f / 600.0f;
    set_peak_list(o, 0, {peak_at(1, col, 50.0), peak_at(1, 900, 10.0), peak_at(1, 100, 0.0)});

    struct Case {
        const char* typed;
        plat::BoxResult permanent;
        double first, second;
        // The cases build on each other. Typing 200 for the volume 50 scales by 4, so 10 becomes
        // 40; typing -50 for that 200 scales by -0.25, so 40 becomes -10. Both volumes change
        // whatever the box answer is, but only Yes sets peaks_changed.
        int changed;
    } cases[] = {{"200", plat::BoxResult::No, 200.0, 40.0, 0}, {"-50", plat::BoxResult::Yes, -50.0, -10.0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string title, value;
        answer_value(&title, &value, c.typed);
        plat::script_push(plat::step_answer(c.permanent));
        ASSERT_EQ(normalize_peak_integrals_at(rec_, o, 400, 300), 0);
        EXPECT_DOUBLE_EQ(peak_list(o, 0)[0].volume, c.first);
        EXPECT_DOUBLE_EQ(peak_list(o, 0)[1].volume, c.second);
        EXPECT_EQ(o->data_sets[0].peaks_changed, c.changed);
        // The command switches the display of values on by itself; this flag was not set
        // beforehand.
        EXPECT_EQ(o->data_sets[0].peak_flags[2], 1);
        EXPECT_EQ(o->data_sets[0].peak_flags[0], 1);
        if (c.permanent == plat::BoxResult::No) {
            EXPECT_EQ(std::stod(value), 100.0);
        }
    }
    EXPECT_EQ(texts().back(),
              "Peak integrals have been re-scaled.\nUpdate peak lists on disk and make\nthe new values permanent ?");

    // 0 is refused and a peak without integral cannot be the reference.
    std::string title, value;
    answer_value(&title, &value, "0");
    ok_box();
    EXPECT_EQ(normalize_peak_integrals_at(rec_, o, 400, 300), -1);
    EXPECT_EQ(texts().back(), "Integral must be > 0");
    // The refused 0 leaves the volume from the last accepted case untouched.
    EXPECT_DOUBLE_EQ(peak_list(o, 0)[0].volume, -50.0);
    ok_box();
    // This reverses the pixel formula above: column 100 lies at pixel 100 + 59 = 159, where the
    // peak with volume 0 sits. No factor can scale 0 to a wanted value, so the command stops
    // before the form and only the box is answered.
    EXPECT_EQ(normalize_peak_integrals_at(rec_, o, 100 + static_cast<int>((100 - 1) * 600.0 / 999.0), 300), -1);
    EXPECT_EQ(texts().back(), "Integral of the selected peak is 0\nIntegrate first");
}

TEST_F(PeakDisplayCmdTest, NormalisationNeedsPeaks) {
    spectrum_2d(10.0f, 10.0f);
    ok_box();
    normalize_peak_integrals(rec_);
    EXPECT_EQ(texts(), (std::vector<std::string>{"You must first create peaks (e.g. Manual pick, Auto pick)"}));
    // The command gives up before it waits for a cursor pick, so no command state may stay behind.
    EXPECT_EQ(s().command_state, 0);
}

TEST(PeakAnalysisMenu, DisplayAndMoleculeEntries) {
    struct Entry {
        const char* label;
        int mnemonic;
        MenuHandler handler;
        const char* help;
    } entries[] = {
        {"Set peak display options", 0, set_peak_display_options_cb,
         "define if peaks, names and integrals shall be shown or not"},
        {"Keep symmetrical peaks (cosy)", 0, symmetrize_cosy_peaks_cb, "symmetrize the peak list of a 2D COSY spectrum"},
        {"Keep symmetrical peaks (J-res)", 0, symmetrize_jres_peaks_cb,
         "symmetrize the peak list of a 2D J-resolved spectrum"},
        {"Normalize peak integrals", 0, normalize_peak_integrals_cb,
         "select a peak or integral with the cursor, then set this integral to a certain value"},
        {"Annotate from molecule", 'm', annotate_from_molecule_cb,
         " click cursor to atoms of a loaded molecule and transfer names to peaks"},
    };
    for (const Entry& want : entries) {
        SCOPED_TRACE(want.label);
        // The menu table ends with a null label. The loop stops there, so a missing entry fails
        // the assertion below and the search does not run past the table.
        const MenuEntry* e = peak_analysis_menu();
        while (e->label != nullptr && std::string(e->label) != want.label) ++e;
        ASSERT_NE(e->label, nullptr);
        EXPECT_EQ(e->mnemonic, want.mnemonic);
        EXPECT_EQ(e->handler, want.handler);
        EXPECT_STREQ(e->help, want.help);
    }
}

}  // namespace
