// Properties summary, integral normalisation, object colours, hints, short
// data names, data-set labels and the release of a window's objects.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forms/forms_fixture.h"
#include "data/peak_records.h"
#include "toolkit/WShell.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer_misc.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_utility.h"

namespace {

using forms_test::check;
using forms_test::push;
using forms_test::retype;

// Queues one OK for one message box, so it has to be called before the code that opens the box.
void utility_ok() { plat::script_push(plat::step_answer(plat::BoxResult::Ok)); }

class UtilityTest : public forms_test::FormsTest {
protected:
    // The shell here is a plain record without a window of its own. The commands find the viewer
    // state through client_data, so this link is all they need.
    void SetUp() override {
        FormsTest::SetUp();
        state_ = new_viewer_state();
        shell_.client_data = state_.get();
    }
    void TearDown() override {
        free_viewer_state(&state_);
        FormsTest::TearDown();
    }
    // Appends an object, links it and makes it the current one. The index is taken after the
    // append, when the count already includes the new object: the first object gets index 0.
    ViewerObject* add(ObjectKind kind) {
        ViewerObject* o = append_object(state_.get(), kind);
        link_object(state_.get(), o);
        state_->current = o;
        state_->current_index = state_->object_count - 1;
        return o;
    }
    // Builds the path from the same name, "properties", that the command uses, so that the tests
    // can watch its file come and go.
    std::string properties_path() const {
        char path[kSessionPathSize] = {};
        session_process_file_path(path, sizeof path, "properties");
        return path;
    }
    // Runs "Properties" and returns the text shown in the text window.
    std::string run_properties() {
        std::string text;
        bool existed = false;
        // Runs while the text window is open, the one moment when both its text and the file can
        // be seen. The step writes to locals by reference, which works because properties_cmd does
        // not return before the scripted steps have run.
        plat::script_push(plat::step_run([&](const plat::ScriptContext& c) {
            text = plat::edit_text(ShellRecordOf(c.window)->drawing_child);
            existed = std::filesystem::exists(properties_path());
        }));
        plat::script_push(plat::step_close());
        properties_cmd(nullptr, &shell_, nullptr);
        EXPECT_TRUE(existed);
        // The file lives as long as the window: present in the scripted step, removed when the
        // command returns.
        EXPECT_FALSE(std::filesystem::exists(properties_path()));
        // The edit control holds lines ending in CR LF; without the CR the expected texts can be
        // written with plain "\n".
        std::string lf;
        for (char c : text)
            if (c != '\r') lf += c;
        return lf;
    }

    std::unique_ptr<ViewerState> state_;
    ShellRecord shell_{};
};

TEST_F(UtilityTest, PropertiesCountsObjectsByKindAndVisibility) {
    utility_ok();
    properties_cmd(nullptr, &shell_, nullptr);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, "no objects");
    // With no objects the command ends at the box, and neither a text window nor a file is made.
    EXPECT_FALSE(std::filesystem::exists(properties_path()));

    add(kKindLoading);
    add(kKindLoading);
    const std::string text = run_properties();
    // Searching backwards from position 0 can match at the very start alone, so this is a test for
    // a prefix. The text after it lists the objects and is not compared in full.
    EXPECT_EQ(text.rfind("number of objects : 2  all objects are visible\n"
                         "number of objects containing loading 1D plots : 2\n\n1. object",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("\n2. object"), std::string::npos);

    // A hidden object still counts in the total, giving 3 objects of which 2 are visible, and it
    // is counted under its kind as well.
    add(kKind1D)->visible = 0;
    const std::string second = run_properties();
    EXPECT_EQ(second.rfind("number of objects : 3  2 objects are visible\n", 0), 0u) << second;
    EXPECT_NE(second.find("number of objects containing NMR 1D spectra : 1\n"), std::string::npos);
}

TEST_F(UtilityTest, PropertiesLinesOfStatisticsPlots) {
    struct Plot {
        int sub_kind;
        const char* line;
    };
    const Plot plots[] = {{1, "explaned variance plots : 1"}, {2, "scores plots : 1"}, {8, "loading plots : 1"},
                          {16, "influence plots : 1"},        {32, "hotelling's t2 plots : 1"}};
    // One object for each sub kind, so each of the five lines must show the count 1; two sub kinds
    // lumped together would give a 2.
    for (const Plot& p : plots) add(kKindStatPlot)->sub_kind = p.sub_kind;
    // The summary is written to any stream, so its lines can be tested without a text window.
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    write_properties_summary(f, state_.get());
    // A stream open for both needs a repositioning between writing and reading; this also goes
    // back to the first line.
    std::rewind(f);
    std::string text;
    // The character is held in an int so that EOF stays distinct from every byte value.
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    std::fclose(f);
    for (const Plot& p : plots)
        EXPECT_NE(text.find(std::string("number of objects containing ") + p.line + "\n"), std::string::npos)
            << p.line;
}

// A 1D data set with rectangle {0, 0, 1000, 400} and region points 1..1001.
ViewerObject* integral_object(UtilityTest* t, ViewerState* s) {
    (void)t;
    ViewerObject* o = append_object(s, kKind1D);
    s->current = o;
    s->current_index = s->object_count - 1;
    // 1000 pixels cover the points 1 to 1001, one point per pixel, so pixel x is point x + 1. The
    // click positions in the tests below rest on this: 349 is point 350 and 249 is point 250.
    o->data_sets[0].rect = GrRect{0, 0, 1000, 400};
    *object_data_region(o, 0) = Region{0, 0, 1, 1001};
    return o;
}

TEST_F(UtilityTest, IntegralsNormalisedAgainstTheClickedIntegral) {
    ViewerObject* o = integral_object(this, state_.get());
    FitRecord* fits = data_set_fit_record(o, 0);
    const int bounds[3][2] = {{100, 200}, {300, 400}, {500, 600}};
    const double values[3] = {10, 20, 40};
    for (int k = 0; k < 3; ++k) {
        FitEntry e;
        e.first = bounds[k][0];
        e.last = bounds[k][1];
        e.volume = values[k];
        fits->entries.push_back(e);
    }
    // The count is kept apart from the vector and has to be set by hand to agree with it.
    fits->count = 3;
    PeakRecord p{};
    // The peak lies at point 150, outside the clicked integral, so its new volume shows that peaks
    // are scaled along with all the integrals.
    p.w2 = 150.0f;
    p.volume = 3.0;
    set_peak_list(o, 0, {p});

    // Answering 0 changes nothing.
    push(retype(0, "0"));
    // The form is confirmed first and the box comes after it: the value is judged once OK has been
    // clicked.
    push({plat::step_click("OK")});
    utility_ok();
    EXPECT_EQ(normalize_integrals_at(&shell_, o, 0, 349), 0);
    EXPECT_EQ(shown().back().text, kIntegralNotPositiveText);
    EXPECT_EQ(fits->entries[1].volume, 20.0);
    EXPECT_EQ(o->data_sets[0].peaks_changed, 0);

    // Pixel 349 is point 350, inside the second integral.
    push({check([](DialogRecord* d) { EXPECT_EQ(forms_test::text_of(d, 0), "100"); })});
    push({plat::step_click("OK")});
    ASSERT_EQ(normalize_integrals_at(&shell_, o, 0, 349), 1);
    // The clicked integral of 20 becomes 100, a factor of 5. The others follow: 10 to 50, 40 to
    // 200, and the peak volume 3 to 15.
    EXPECT_DOUBLE_EQ(fits->entries[0].volume, 50.0);
    EXPECT_DOUBLE_EQ(fits->entries[1].volume, 100.0);
    EXPECT_DOUBLE_EQ(fits->entries[2].volume, 200.0);
    EXPECT_DOUBLE_EQ(peak_list(o, 0)[0].volume, 15.0);
    EXPECT_EQ(fits->normalised, 1);
    EXPECT_EQ(o->data_sets[0].peaks_changed, 1);
    double stored = 0.0;
    // The accepted reference value is stored under the key for later use.
    ASSERT_EQ(settings_load(kIntegralKey, "%F", &stored), 0);
    EXPECT_EQ(stored, 100.0);

    // A click outside every integral.
    utility_ok();
    // Point 250 falls in the gap between the integrals 100 to 200 and 300 to 400. No form is
    // scripted, because the click is turned down before a value is asked for.
    EXPECT_EQ(normalize_integrals_at(&shell_, o, 0, 249), 0);
    EXPECT_EQ(shown().back().text, kIntegralTooFarText);
}

TEST_F(UtilityTest, IntegralsOfPeaksWithoutIntegralRecords) {
    ViewerObject* o = integral_object(this, state_.get());
    PeakRecord a{}, b{};
    a.w2 = 120.0f;
    a.volume = 4.0;
    b.w2 = 400.0f;
    b.volume = 8.0;
    // No fit records are set here, so the reference has to come from the peak list, by distance to
    // the click.
    set_peak_list(o, 0, {a, b});
    push(retype(0, "16"));
    push({plat::step_click("OK")});
    ASSERT_EQ(normalize_integrals_at(&shell_, o, 0, 349), 1);  // point 350: the peak at 400
    // The peak at 400 is the reference: 16 over its volume 8 gives a factor of 2, which takes the
    // other peak from 4 to 8.
    EXPECT_DOUBLE_EQ(peak_list(o, 0)[0].volume, 8.0);
    EXPECT_DOUBLE_EQ(peak_list(o, 0)[1].volume, 16.0);
    // Point 250 is 130 from the peak at 120 and 150 from the one at 400. The click before was 50
    // away and accepted, so the limit lies somewhere between 50 and 130.
    utility_ok();
    EXPECT_EQ(normalize_integrals_at(&shell_, o, 0, 249), 0);  // point 250: 130 points from both
    EXPECT_EQ(shown().back().text, kIntegralTooFarText);

    // A reference peak without integral would write inf: refused.
    peak_list(o, 0)[1].volume = 0.0;
    push(retype(0, "16"));
    push({plat::step_click("OK")});
    utility_ok();
    // Pixel 399 is point 400, exactly on the peak whose volume is now 0. The scale would be 16 /
    // 0, so the list is left alone and the other peak keeps the 8 from the earlier run.
    EXPECT_EQ(normalize_integrals_at(&shell_, o, 0, 399), 0);
    EXPECT_EQ(shown().back().text, kIntegralNotPositiveText);
    EXPECT_DOUBLE_EQ(peak_list(o, 0)[0].volume, 8.0);

    EXPECT_STREQ(integral_reference_prompt(1), "Click left button at integral to define reference");
    EXPECT_STREQ(integral_reference_prompt(2), "Click left button at integral (1. spectrum) to define reference");

    // No visible aligned data set.
    o->data_sets[0].visible = 0;
    // With its one data set hidden the object has nothing to refer to, and the command answers
    // with a box instead of waiting for a click.
    utility_ok();
    define_integral_reference(nullptr, &shell_, nullptr);
    EXPECT_EQ(shown().back().text, kNoIntegralsText);
}

TEST_F(UtilityTest, ChangeObjectColorsAsksOnlyWithSeveralVisibleObjects) {
    // Each entry differs from its index by 100, so a colour read later tells which slot it came
    // from: 101 is slot 1.
    for (int i = 0; i < 256; ++i) state_->colour_table[i] = 100 + i;
    ViewerObject* hidden = add(kKind1D);
    hidden->visible = 0;
    ViewerObject* a = add(kKind1D);
    // A second data set shows that slots are given by position within the object, starting from 0.
    add_data_set(a, kKind1D);
    // One visible object: no question, only the current object changes.
    push({plat::step_click("OK")});
    change_object_colors_cmd(nullptr, &shell_, nullptr);
    EXPECT_EQ(a->data_sets[0].colour, 100);
    EXPECT_EQ(a->data_sets[1].colour, 101);
    // The colour is held twice, in the data set entry and in its 1D record, and both have to
    // change together.
    EXPECT_EQ(object_1d_data(a, 1)->colour, 101);
    EXPECT_EQ(hidden->data_sets[0].colour, 0);

    ViewerObject* b = add(kKind2D);
    add_data_set(b, kKind2D);
    // add() has made the 2D object current. Going back to the first one means that the colours of
    // the other can change through the Yes answer alone.
    state_->current = a;
    push({plat::step_click("OK"), plat::step_answer(plat::BoxResult::Yes)});
    change_object_colors_cmd(nullptr, &shell_, nullptr);
    EXPECT_EQ(b->data_sets[0].colour, 100);
    EXPECT_EQ(b->data_sets[1].colour, 101);
    // Hidden objects are passed over even when the answer is to change them all.
    EXPECT_EQ(hidden->data_sets[0].colour, 0);
    // The 2D object's contours take their data sets' colours again.
    for (int i = 0; i < 2; ++i) {
        const auto* d = dynamic_cast<const DataSet2D*>(b->data_sets[i].record.get());
        ASSERT_NE(d, nullptr);
        // Words 0 and 31 stand in for the whole colour table of the contours, which takes one
        // colour throughout.
        for (int k : {0, 31}) EXPECT_EQ(d->colours.words[k], 100 + i) << i << " " << k;
    }
}

TEST_F(UtilityTest, HintsShownOnceAndTheirSwitch) {
    // A stored 0 means that the hint is switched off; the call then returns 1, the same result as
    // OK, so the caller just goes on.
    settings_save_int("hint_suppressed", 0);
    EXPECT_EQ(ask_hint_once("a\nb", "hint_suppressed"), 1);  // no form

    push({check([](DialogRecord* d) {
              EXPECT_EQ(forms_test::title(d), "Attention");
              // The text is split at the line break: two rows for "a" and "b" and a third for the
              // switch, which the click on field 2 below operates.
              ASSERT_EQ(forms_test::rows(d).size(), 3u);
              EXPECT_EQ(forms_test::rows(d)[0].label, "a");
              EXPECT_EQ(forms_test::rows(d)[1].label, "b");
          }),
          plat::step_click(kDialogFieldIdBase + 2), plat::step_click("OK")});
    EXPECT_EQ(ask_hint_once("a\nb", "hint_new"), 1);
    // The default passed is 1, so a 0 can come from nowhere but the store.
    EXPECT_EQ(settings_load_int("hint_new", 1), 0);

    push({plat::step_click("Cancel")});
    // Cancel gives 0, which lets the caller drop its command.
    EXPECT_EQ(ask_hint_once("c", "hint_other"), 0);

    // This variant takes the switch from the caller's variable instead of a settings key.
    int show = 0;
    EXPECT_EQ(show_hint_text("a\nb", &show), 1);  // switch 0: at once
    show = 1;
    push({check([](DialogRecord* d) { EXPECT_EQ(forms_test::rows(d).size(), 3u); }), plat::step_click("OK")});
    EXPECT_EQ(show_hint_text("a\nb", &show), 1);
}

TEST(ShortDataName, TableOfPaths) {
    SpectrumHeader ms{}, nmr{};
    ms.DataTypeCode = 0x80000;
    nmr.DataTypeCode = kDataNmr;
    struct Case {
        const SpectrumHeader* header;
        std::string path;
        std::string expected;
    };
    // The header type decides how a path is shortened. For the first type a file named "Analysis"
    // is replaced by its last two directories, while another file keeps its name with the slash
    // before it. For NMR, a "pdata" path gives sample, experiment and processing number, as in
    // "sample_10_1", and others give the file name. Both kinds of slash are understood, and a name
    // of 100 characters is cut to 80.
    const Case cases[] = {
        {&ms, "/d/run7/sample3/x Analysis.cdf", "run7/sample3"},
        {&ms, "C:\\d\\run7\\sample3\\Analysis.ascii", "run7\\sample3"},
        {&ms, "/d/x/scan.cdf", "/scan.cdf"},
        {&nmr, "/data/user/nmr/sample/10/pdata/1/1r", "sample_10_1"},
        {&nmr, "/tmp/foo/bar.tsv", "bar.tsv"},
        {&nmr, "C:\\tmp\\foo.tsv", "foo.tsv"},
        {&nmr, std::string(100, 'n'), std::string(80, 'n')},
    };
    for (const Case& c : cases) {
        // Filled beforehand, so that a call leaving the buffer alone would be noticed.
        char out[kDataSetLabelSize] = "old";
        short_data_name(c.header, c.path.c_str(), out, sizeof out);
        EXPECT_EQ(out, c.expected) << c.path;
    }
    // Five bytes hold four characters and the closing zero, so "bar.tsv" becomes "bar.".
    char small[5];
    short_data_name(&nmr, "/tmp/foo/bar.tsv", small, sizeof small);
    EXPECT_STREQ(small, "bar.");
}

TEST_F(UtilityTest, LabelsDerivedSetsAndWindowRelease) {
    ViewerObject* ms = add(kKindMs1D);
    SpectrumHeader* h = object_data_header(ms, 0);
    h->DataTypeCode = 0x80000;
    std::strcpy(h->path, "/d/x/run.2rr");
    ASSERT_EQ(make_data_set_label(ms, 0), 0);
    EXPECT_STREQ(h->path, "/d/x/run.2rr");  // the companion path stays for the readers
    // The label drops the suffix but keeps the slash, while the path in the header is left as it
    // was.
    EXPECT_STREQ(data_set_label(ms, 0), "/run");
    // The object has a single data set, so index 3 is out of range and is refused.
    EXPECT_EQ(make_data_set_label(ms, 3), -1);

    EXPECT_EQ(has_derived_data_sets(ms), 0);
    ViewerObject* derived = add(kKind1D);
    add_data_set(derived, kKind1D);
    // The second set alone is marked, which shows that one derived set among several is enough.
    derived->data_sets[1].origin = kOriginDerived;
    utility_ok();
    EXPECT_EQ(has_derived_data_sets(derived), 1);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text,
              "spectrum on screen is a temporary object\nin memory and the selected operation can not be "
              "performed.\nHint: if save commands are offered during caclculation\nof these objects use them to "
              "store the data to disk.");

    // Frees the objects but not the state, which is still read below and is released in TearDown.
    // The index goes to -1 because 0 would name a first object.
    free_window_objects(&shell_);
    EXPECT_EQ(state_->object_count, 0);
    EXPECT_EQ(state_->current, nullptr);
    EXPECT_EQ(state_->current_index, -1);
    free_window_objects(nullptr);
}

}  // namespace
