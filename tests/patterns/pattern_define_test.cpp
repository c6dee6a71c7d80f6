// Definition of new patterns (text, drawing, peaks, line shapes, spectra-
// base spectra) and the editing of pool patterns, with scripted answers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/fb_lib.h"
#include "forms/form_layout_check.h"
#include "forms/forms_fixture.h"
#include "forms/form_services.h"
#include "forms/forms_register.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/list_lib.h"
#include "patterns/pattern.h"
#include "patterns/pattern_define.h"
#include "patterns/pattern_geometry.h"
#include "peaks/peak_pick_fixture.h"
#include "tools/Viewer_preparation.h"
#include "platform/script_queue.h"
#include "toolkit/WDialog.h"
#include "toolkit/WReport.h"
#include "toolkit/prompts.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/viewer_mouse_fixture.h"
#include "vuvod/vuvod_select.h"

namespace {

using form_layout::cancel;
using form_layout::ok;
using form_layout::pick;

// Builds a scripted step that compares the title of the form open at that moment. The expected
// text is captured by value because the step runs later, long after the argument of this call has
// gone.
plat::ScriptStep title_is(std::string expected) {
    return forms_test::check([expected](DialogRecord* d) { EXPECT_EQ(forms_test::title(d), expected); });
}

// Headers of 1024 points over 10 ppm (low edge 0) at 600 MHz on both axes.
void header_600(SpectrumHeader* h, int dim) {
    // The later tests build on these numbers: 10 ppm at 600 MHz, so 1 Hz is 1/600 ppm, and one
    // point is 10/1024 ppm. The path matters too, as its parts hsqc, 10 and 1 come back in the
    // default description "hsqc_10_1".
    h->DataTypeCode = kDataNmr;
    h->dim_code = dim;
    std::snprintf(h->path, sizeof h->path, "/d/hsqc/10/pdata/1/2rr");
    // Both axes are filled even when dim is 1, so point to ppm conversions work on either one.
    for (int a = 0; a < 2; ++a) {
        h->SI[a] = 1024;
        h->SF[a] = 600.0f;
        h->width[a] = 10.0f;
        h->low_edge[a] = 0.0f;
        h->step[a] = 10.0f / 1024.0f;
    }
}

// A peak at a 1-based, possibly fractional point on each axis. The record is zeroed first, so
// fields not set here are 0, and a name too long for its field is cut by snprintf.
PeakRecord peak_at(float w1, float w2, const char* name = "") {
    PeakRecord p{};
    p.w1 = w1;
    p.w2 = w2;
    p.intensity = 1000.0;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    return p;
}

// Makes a 2D pattern with one unnamed box. The result is a raw pointer; the tests here hand it to
// the pool, which TearDown clears, so it must not be put into a PatternPtr as well.
Pattern* named_pattern(const char* name) {
    Pattern t{};
    std::snprintf(t.name, sizeof t.name, "%s", name);
    t.dim = 2;
    Pattern* p = pattern_new(&t);
    const float box[4] = {5.0f, 4.0f, 3.0f, 2.0f};
    pattern_add_item(p, box, "");
    return p;
}

// Spectra of the line-shape scans: 1D data sets of the points below root.
std::string trace_file(const std::string& root, const std::vector<std::int32_t>& points) {
    ::mkdir(root.c_str(), 0755);
    // Returns the path of the written file, which the scans and fb_read then open. The mkdir above
    // makes a single level, so the parent of root has to exist already.
    return peak_pick_test::write_trace(root, points, 400.0, 4000.0, 10.0);
}

// The progress observer is a lambda without captures, so it reaches its list through this
// function. The list outlives a single test, which is why SetUp empties it.
std::vector<std::string>& progress_texts() {
    static std::vector<std::string> seen;
    return seen;
}

// Fixture for tests that run modal code without a user. A test first queues form answers, message
// answers and mouse events in the order in which the code will ask for them, then makes the one
// call that consumes them, and at last looks at the result, the shown texts and the stored
// settings. SetUp and TearDown keep the process-wide tables and the pattern pool from leaking into
// other tests.
class PatternDefineTest : public mouse_test::MouseWindowTest {
protected:
    void SetUp() override {
        MouseWindowTest::SetUp();
        // Both tables are read before forms_register runs, so that TearDown can put back what
        // stood there before this fixture.
        old_prompts_ = prompts_registered();
        old_forms_ = form_data_services();
        forms_register();
        // The pool is shared by the whole process; tests that count its patterns need it to start
        // empty.
        pattern_pool_clear();
        progress_texts().clear();
        // The box editor reads the pointer itself over a background copy.
        rec_->button_callback = nullptr;
        // The background copy covers the whole drawing area and has to land in slot 0, which the
        // assertion below makes sure of.
        const GrRect all{0, 0, g_draw_geometry.width, g_draw_geometry.height};
        ASSERT_EQ(gr_pixmap_create(&all, 0), 0);
    }
    void TearDown() override {
        // Objects hold plain pointers to patterns. Their lists are emptied before the pool is
        // cleared, so no object is left pointing at a freed pattern.
        for (int k = 0; k < s().object_count; ++k)
            if (ViewerObject* o = s().objects[k].get()) o->patterns.clear();
        pattern_pool_clear();
        // The observer and the doubles below are global hooks; null takes them out again, whether
        // or not this test had set them.
        show_progress_observer_set(nullptr);
        general_data_select_set_answer(nullptr);
        prep_ensure_full_data_set_run(nullptr);
        prep_lineshape_analysis_set_run(nullptr);
        prompts_register(old_prompts_);
        form_data_services_register(old_forms_);
        // The base class goes last because the loop above still needs its viewer state and
        // objects.
        MouseWindowTest::TearDown();
    }
    // Collects the texts of the boxes shown since the test began, oldest first. Tests use back()
    // for the latest message and the full list where nothing else may have been shown.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const plat::ShownRecord& r : shown()) out.push_back(r.text);
        return out;
    }
    // Answers one message box with OK. It has to be queued before the call that shows the box.
    void answer_ok() { plat::script_push(plat::step_answer(plat::BoxResult::Ok)); }
    // Ends the box editor (ESC).
    void end_editor() {
        // The click goes into the event queue before the editing call, since that call returns
        // only when the editor has ended.
        press(200, 200, plat::kButtonRight);
        release(200, 200, plat::kButtonRight);
    }
    // A 2D object of the 600 MHz header holding the peaks; current.
    ViewerObject* object_2d(std::vector<PeakRecord> peaks) {
        ViewerObject* o = add(kKind2D, 1);
        // Data type and sizes must be in the header before the region and peaks are set against
        // it; the region that follows is the full 1-based range, both ends included.
        header_600(object_data_header(o, 0), 2);
        *object_data_region(o, 0) = Region{1, 1024, 1, 1024};
        set_peak_list(o, 0, std::move(peaks));
        return o;
    }

    // What was registered before the test, held from SetUp until TearDown.
    PromptTable old_prompts_{};
    FormDataServices old_forms_{};
};

TEST_F(PatternDefineTest, AFullPoolOrAnEmptyOneEndsBeforeAnyForm) {
    // An empty pool: editing has nothing to offer.
    answer_ok();
    edit_pattern_cb(nullptr, rec_, nullptr);
    EXPECT_EQ(texts(), (std::vector<std::string>{"No patterns are loaded or defined"}));

    // Fills the pool with 1023 patterns of distinct names; the last add still has to succeed, so
    // the refusals below come from the next pattern.
    for (int k = 0; k < 1023; ++k) {
        Pattern* p = named_pattern(("p" + std::to_string(k)).c_str());
        ASSERT_EQ(pattern_pool_add(p), 1);
    }
    // A 2D object with a picked peak removes the other reasons for a refusal, such as a missing
    // spectrum or peak list.
    object_2d({peak_at(100, 100)});
    // No answers are queued here: each of the five methods has to give up before it opens a form.
    for (int method = 0; method <= 4; ++method) EXPECT_EQ(define_pattern(rec_, method, 1, nullptr, 0, 3), nullptr);
    // The one record is the message about the empty pool from above, so the loop showed nothing.
    EXPECT_EQ(shown().size(), 1u);
    EXPECT_EQ(pattern_pool_count(), 1023);
}

TEST_F(PatternDefineTest, ConstantBoxesAroundEveryPeak) {
    // One peak has a name and one has none, and the second lies between two points on w2, so names
    // and fractional positions are both covered.
    ViewerObject* o = object_2d({peak_at(200.0f, 300.0f, "CH2"), peak_at(512.0f, 100.5f)});
    const SpectrumHeader* h = object_data_header(o, 0);
    // The sizes form (10 Hz and 3 Hz by default), then the description.
    plat::script_push(ok());
    plat::script_push(ok());
    // The pattern is not added to the pool here, so the PatternPtr owns it and frees it at the end
    // of the test.
    PatternPtr p(pattern_from_peaklist_check(o));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->count, 2);
    EXPECT_EQ(p->modified, 1);
    EXPECT_STREQ(p->author, user_name());
    EXPECT_STREQ(p->description, "hsqc_10_1");
    for (int k = 0; k < 2; ++k) {
        const PatternItem& it = p->items[static_cast<std::size_t>(k)];
        const PeakRecord& pk = peak_list(o, 0)[k];
        const double c1 = pattern_ppm_of_point(h, 1, pk.w1), c2 = pattern_ppm_of_point(h, 2, pk.w2);
        // The size in Hz becomes ppm through the spectrometer frequency and is split around the
        // peak: 10 / 600 = 0.016667 ppm on w1, so 0.008333 to each side, and 3 / 600 = 0.005 ppm
        // on w2, so 0.0025 to each side.
        EXPECT_NEAR(it.w1_high, c1 + 10.0 / 600.0 / 2, 1e-5);
        EXPECT_NEAR(it.w1_low, c1 - 0.0083333, 1e-5);
        EXPECT_NEAR(it.w2_high, c2 + 0.0025, 1e-5);
        EXPECT_NEAR(it.w2_low, c2 - 0.0025, 1e-5);
        EXPECT_EQ(it.hidden, 0);
    }
    EXPECT_STREQ(p->items[0].name, "CH2");
    EXPECT_STREQ(p->items[1].name, "");
    float w1 = 0, w2 = 0;
    // Accepting the sizes form stores both values under this key. The variables start at 0, so a
    // load that fills nothing would fail the checks.
    ASSERT_EQ(settings_load("pattern_from_peaklist", "%f %f", &w1, &w2), 0);
    EXPECT_FLOAT_EQ(w1, 10.0f);
    EXPECT_FLOAT_EQ(w2, 3.0f);

    // 2048 peaks: 2047 boxes and the limit message.
    std::vector<PeakRecord> many(2048, peak_at(100.0f, 100.0f));
    set_peak_list(o, 0, many);
    plat::script_push(ok());
    plat::script_push(ok());
    // Third in the queue after the two forms, because the limit message comes while the boxes are
    // being made.
    answer_ok();
    PatternPtr full(pattern_from_peaklist_check(o));
    ASSERT_TRUE(full);
    // The peak beyond the limit is dropped and the 2047 boxes made so far are kept; the call does
    // not fail.
    EXPECT_EQ(full->count, 2047);
    EXPECT_EQ(texts().back(), "upper limit of pattern items (2047) reached");

    // No peaks: the data set's path is named.
    set_peak_list(o, 0, {});
    // A single answer is enough, as the message comes before the sizes form.
    answer_ok();
    EXPECT_EQ(pattern_from_peaklist_check(o), nullptr);
    EXPECT_EQ(texts().back(), "spectrum contains no picked peaks\n/d/hsqc/10/pdata/1/2rr");
}

TEST_F(PatternDefineTest, LineshapeRunsOfSpectraBecomeBoxes) {
    // One trace with its scan settings and the runs expected from it.
    struct Case {
        std::vector<std::int32_t> points;
        // Fraction of the largest value in the trace; 0.5 with a maximum of 20,000 puts the limit
        // at 10,000.
        double threshold;
        // Widens a box by this many ppm at both ends; it does not change which points form a run.
        float margin;
        std::vector<std::pair<int, int>> runs;  // 1-based first and last point
    };
    // A run starts where two points in a row reach the limit and ends at the first of two points
    // in a row below it. In the first trace point 4 (5,000) is alone below 10,000, so the run goes
    // on to point 7, giving {2, 7}. In the second, points 4 and 5 are both below, so the run ends
    // at 4 and a new one covers 6 to 8. A point equal to the limit counts as reaching it, as the
    // 10,000s in the last case show.
    const std::vector<Case> cases = {
        {{0, 20000, 20000, 5000, 20000, 20000, 0, 0}, 0.5, 0.0f, {{2, 7}}},  // one point below: one run
        {{0, 20000, 20000, 0, 0, 20000, 20000, 0, 0}, 0.5, 0.0f, {{2, 4}, {6, 8}}},
        {{0, 20000, 20000, 0, 0, 20000, 20000, 0, 0}, 0.5, 0.5f, {{2, 4}, {6, 8}}},
        {{9, 1, 9, 1, 9, 1}, 0.5, 0.0f, {}},                                  // never two in a row
        {{0, 20000, 20000, 0, 0}, 1.5, 0.0f, {}},                             // all below
        // trunc(1,000,000 x 0.01) = 10,000: a point of 9,999 is below.
        {{0, 1000000, 10000, 10000, 9999, 9999, 0}, 0.01, 0.0f, {{2, 5}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Names the case by its index in a failure; n is raised only afterwards, where the
        // directory name is made.
        SCOPED_TRACE(n);
        const std::string path = trace_file(dir_.file("s" + std::to_string(n++)), c.points);
        ASSERT_FALSE(path.empty());
        SpectrumHeader h{};
        h.DataTypeCode = kDataNmr;
        // The header is read back from the written file, so the expected limits use the same axis
        // as the scan.
        ASSERT_EQ(fb_read(&h, path.c_str()), 0);
        char* paths[] = {const_cast<char*>(path.c_str())};
        Pattern templ{};
        templ.dim = 2;
        // The last argument 0 keeps the boxes of the spectra apart instead of merging them.
        PatternPtr p(pattern_from_lineshapes(&templ, paths, 1, c.threshold, c.margin, 0));
        ASSERT_TRUE(p);
        // Asserted, since the loop below indexes the items by the expected runs.
        ASSERT_EQ(p->count, static_cast<int>(c.runs.size()));
        for (std::size_t k = 0; k < c.runs.size(); ++k) {
            const PatternItem& it = p->items[k];
            // Ppm values fall as point numbers rise, so the first point of a run gives the high
            // edge and the last one the low edge. The margin moves both outwards.
            EXPECT_NEAR(it.w2_high, pattern_ppm_of_point(&h, 1, c.runs[k].first) + c.margin, 1e-4);
            EXPECT_NEAR(it.w2_low, pattern_ppm_of_point(&h, 1, c.runs[k].second) - c.margin, 1e-4);
            // A scan of 1D spectra fills only the w2 range; w1 stays zero even though the template
            // is 2D.
            EXPECT_EQ(it.w1_high, 0.0f);
            EXPECT_EQ(it.w1_low, 0.0f);
        }
    }

    // Merged: the same run in two spectra gives one box.
    const std::string a = trace_file(dir_.file("m0"), {0, 100, 100, 0, 0});
    const std::string b = trace_file(dir_.file("m1"), {0, 100, 100, 0, 0});
    char* both[] = {const_cast<char*>(a.c_str()), const_cast<char*>(b.c_str())};
    Pattern templ{};
    templ.dim = 2;
    // Same input and settings twice, with only the merge flag different, so the counts 2 and 1
    // come from merging alone.
    PatternPtr separate(pattern_from_lineshapes(&templ, both, 2, 0.5, 0.0f, 0));
    PatternPtr merged(pattern_from_lineshapes(&templ, both, 2, 0.5, 0.0f, 1));
    ASSERT_TRUE(separate);
    ASSERT_TRUE(merged);
    EXPECT_EQ(separate->count, 2);
    EXPECT_EQ(merged->count, 1);
}

TEST_F(PatternDefineTest, LineshapeScanStopsAt2048BoxesForAllSpectra) {
    // 2250 runs in the first spectrum; four more spectra add nothing.
    std::vector<std::int32_t> runs(9000, 0);
    // Two points of 100 and two of 0 repeat every four points, so 9000 points hold 9000 / 4 = 2250
    // runs, more than the limit.
    for (std::size_t k = 0; k < runs.size(); k += 4) runs[k] = runs[k + 1] = 100;
    std::vector<std::string> paths;
    for (int s = 0; s < 5; ++s) paths.push_back(trace_file(dir_.file("r" + std::to_string(s)), runs));
    std::vector<char*> list;
    // The pointers refer to the strings' own buffers, so they are taken only after the vector has
    // its final size; growing it later could leave them dangling.
    for (std::string& p : paths) list.push_back(p.data());
    // Only the first and the last call of a progress run are noted; the steps between would make
    // the list depend on how often progress is reported.
    show_progress_observer_set([](const char* text, int i, int n) {
        if (i == 0 || i == n) progress_texts().push_back(std::string(text) + (i == 0 ? " start" : " end"));
    });
    // One answer for five spectra: the truncation message must come once, not once per spectrum.
    answer_ok();
    Pattern templ{};
    templ.dim = 2;
    PatternPtr p(pattern_from_lineshapes(&templ, list.data(), 5, 0.5, 0.0f, 0));
    ASSERT_TRUE(p);
    // This path keeps 2048 boxes, one more than the 2047 of the peak list path.
    EXPECT_EQ(p->count, 2048);
    EXPECT_EQ(texts(), (std::vector<std::string>{"pattern was truncated to 2048 areas"}));
    EXPECT_EQ(progress_texts(), (std::vector<std::string>{"Generating pattern from line shapes start",
                                                          "Generating pattern from line shapes end"}));

    // An unreadable spectrum: none, with the progress closed.
    progress_texts().clear();
    std::string missing = dir_.file("missing/1r");
    // The third of five paths now leads into a directory that was not made. Readable spectra
    // before and after it do not save the call: the whole result is null.
    list[2] = missing.data();
    take_problems();
    Pattern* none = pattern_from_lineshapes(&templ, list.data(), 5, 0.001, 0.0f, 0);
    take_problems();
    EXPECT_EQ(none, nullptr);
    // Checked before back() is used, which is undefined on an empty vector.
    ASSERT_FALSE(progress_texts().empty());
    EXPECT_EQ(progress_texts().back(), "Generating pattern from line shapes end");
}

// The spectra-base selection double hands over the chosen paths.
std::vector<std::string>& chosen_paths() {
    // Static, because the selection double is a plain function and has no other way to learn what
    // the test wants chosen.
    static std::vector<std::string> paths;
    return paths;
}

// Follows the contract of the real selection: paths are copied one after another into the caller's
// buffer, 256 bytes for each, and list points at them. The list needs room for one more entry than
// maximum, for the closing null.
int select_double(char** list, char* buffer, int maximum, int, int, int, const char*, const char*) {
    int n = 0;
    for (const std::string& p : chosen_paths()) {
        if (n >= maximum) break;
        std::snprintf(buffer, 256, "%s", p.c_str());
        list[n++] = buffer;
        buffer += 256;
    }
    list[n] = nullptr;
    // An empty choice is reported as -1, not 0.
    return n > 0 ? n : -1;
}

TEST_F(PatternDefineTest, NewPatternFromSpectraBaseSpectraThroughTheMethodForm) {
    general_data_select_set_answer(select_double);

    // Nothing chosen: the message, and the chosen method is kept.
    chosen_paths().clear();
    plat::script_push(title_is("define new pattern"));
    // Choice group 0 of the method form is set to entry 4, the spectra-base method; the next step
    // accepts the form.
    plat::script_push(pick(0, 4));
    plat::script_push(ok());
    answer_ok();
    EXPECT_EQ(define_new_pattern_mode(rec_, 3, 1, 0, 0, nullptr), nullptr);
    EXPECT_EQ(texts().back(), "No valid (1D) spectra selected from spectra base");
    // Starts at -1 so that the check shows the value was really loaded.
    int method = -1;
    ASSERT_EQ(settings_load("define_pattern_mode", "%d", &method), 0);
    EXPECT_EQ(method, 4);

    // Two spectra: the method form starts on method 4, then the pattern
    // form; the pattern joins the pool and the current object.
    ViewerObject* o = add(kKind1D, 1);
    // The object needs a data set with a trace, since the finished pattern is to be shown on it.
    trace_1d(o, 0, 1024, 1, 1024);
    // One stretch of signal per file, at different points, so the two spectra give two separate
    // boxes.
    chosen_paths() = {trace_file(dir_.file("a"), {0, 50, 60, 0, 0, 0}), trace_file(dir_.file("b"), {0, 0, 0, 7, 8, 0})};
    plat::script_push(title_is("define new regions"));
    plat::script_push(ok());
    // The first OK takes method 4 as stored by the run before, without picking it again; this
    // second one accepts the pattern form.
    plat::script_push(ok());
    Pattern* p = define_new_pattern_mode(rec_, 3, 1, 0, 1, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->count, 2);
    EXPECT_EQ(pattern_pool_count(), 1);
    // The object's list holds the same pointer as the pool, not a copy, so the pool must outlive
    // the list.
    EXPECT_EQ(o->patterns, (std::vector<Pattern*>{p}));
    int merge = -1;
    double threshold = 0;
    float margin = -1;
    // %F fills a double and %f a float, so the variable types have to follow the format string.
    // The values are the defaults, as the forms were accepted unchanged.
    ASSERT_EQ(settings_load("pattern_from_vuvod", "%d %F %f", &merge, &threshold, &margin), 0);
    EXPECT_EQ(merge, 0);
    EXPECT_DOUBLE_EQ(threshold, 0.01);
    EXPECT_FLOAT_EQ(margin, 0.0f);

    // Cancel: nothing.
    plat::script_push(cancel());
    EXPECT_EQ(define_new_pattern_mode(rec_, 3, 1, 0, 0, nullptr), nullptr);
    // Still the one pattern from before: cancelling adds nothing to the pool.
    EXPECT_EQ(pattern_pool_count(), 1);
}

TEST_F(PatternDefineTest, WizardPassesTheMethodFormResultOut) {
    // The wizard mode is global and is switched off again at the end of the test; the checks
    // between are EXPECTs, which do not leave the function early.
    AppWizardOn();
    int result = -1;
    plat::script_push(plat::step_click("< Back"));
    EXPECT_EQ(define_new_pattern_mode(rec_, 3, 1, 0, 0, &result), nullptr);
    // The button is passed out through the last argument even though the call returns no pattern:
    // 3 for "< Back", and 2 for "Next >" below.
    EXPECT_EQ(result, 3);
    // "Next >" goes on with the method (text: the dimension form follows).
    plat::script_push(plat::step_click("Next >"));
    plat::script_push(title_is("Define pattern"));
    plat::script_push(cancel());
    EXPECT_EQ(define_new_pattern_mode(rec_, 3, 1, 0, 0, &result), nullptr);
    // The result belongs to the method form. Cancelling the dimension form after it gives no
    // pattern but leaves the 2 in place.
    EXPECT_EQ(result, 2);
    AppWizardOff();
}

TEST_F(PatternDefineTest, DrawnPatternTakesATemporarySlotAndJoinsPoolAndObject) {
    ViewerObject* o = add(kKind1D, 1);
    trace_1d(o, 0, 1024, 1, 1024);
    // Gives the expected description: proton, 3 and 1 are taken from this path to form
    // "proton_3_1".
    std::snprintf(object_data_header(o, 0)->path, kFbPathSize, "/d/proton/3/pdata/1/1r");
    // While the editor runs the new pattern stands in the temporary slot.
    std::vector<Pattern*> during;
    // Runs as an event while define_pattern is still busy, so it sees the object's list in
    // mid-edit. It captures locals by reference, which works because the call ends before they do.
    queue([&](const plat::ScriptContext&) { during = o->patterns; });
    // Draws one box; with the click after it, the events have to be queued in just this order
    // before the call.
    drag(200, 200, {{260, 240}, {320, 260}});
    end_editor();
    Pattern* p = define_pattern(rec_, kDefineGraphically, 1, nullptr, 1, 3);
    ASSERT_NE(p, nullptr);
    // The pointer seen during the edit is the one returned, so the pattern drawn on is itself kept
    // and not a copy.
    EXPECT_EQ(during, (std::vector<Pattern*>{p}));
    EXPECT_EQ(p->count, 1);
    EXPECT_EQ(p->origin, 1);
    EXPECT_STREQ(p->author, user_name());
    EXPECT_STREQ(p->description, "proton_3_1");
    EXPECT_EQ(pattern_pool_count(), 1);
    // The temporary entry must not remain beside the final one: the pattern stands in the list
    // once.
    EXPECT_EQ(o->patterns, (std::vector<Pattern*>{p}));
    // Zero again after the editor, so no command is left active in the viewer.
    EXPECT_EQ(s().command_state, 0);
}

TEST_F(PatternDefineTest, EditingShowsThePatternOnceAndClearsTheHighlight) {
    // Interactive editing needs an object.
    Pattern* p = named_pattern("edited");
    ASSERT_EQ(pattern_pool_add(p), 1);
    answer_ok();
    // No object has been added yet, so the editor cannot start although a pattern is given.
    EXPECT_EQ(edit_pattern_interactive(rec_, p, kEditInteractively), nullptr);
    EXPECT_EQ(texts().back(), "load spectrum first");

    // A pool of one is chosen without asking.
    EXPECT_EQ(edit_pattern_interactive(rec_, nullptr, kEditChooseOnly), p);

    ViewerObject* o = object_2d({});
    // The pattern is already displayed before it is edited; the list must still hold it once
    // afterwards.
    o->patterns = {p};
    // A highlight left from before refers to item 0, which editing may change or remove, so it has
    // to be gone when the call returns.
    o->pattern_highlight = PatternHighlight{p, 0};
    end_editor();
    EXPECT_EQ(edit_pattern_interactive(rec_, p, kEditInteractively), p);
    EXPECT_EQ(o->patterns, (std::vector<Pattern*>{p}));
    EXPECT_EQ(o->pattern_highlight.pattern, nullptr);
    EXPECT_EQ(s().command_state, 0);

    // An object attached to another one: the other one is edited.
    o->patterns.clear();
    // The newly added child is the current object, so the edit starts from it and has to find its
    // way to the object that it is attached to.
    ViewerObject* child = add(kKindMolecule, 1);
    o->attached = child;
    child->attached_marker = kAttachedMarker;
    // The redraw after the first run laid the objects out anew.
    o->rect = o->data_sets[0].rect = GrRect{100, 100, 600, 400};
    end_editor();
    EXPECT_EQ(edit_pattern_interactive(rec_, p, kEditInteractively), p);
    EXPECT_EQ(o->patterns, (std::vector<Pattern*>{p}));
    EXPECT_TRUE(child->patterns.empty());
    // Undoes the attachment and makes the spectrum current again, as the rest of the test works on
    // it directly.
    o->attached = nullptr;
    select_object_ptr(&s(), o);

    // A full displayed list refuses, and nothing changes.
    Pattern* other = named_pattern("other");
    ASSERT_EQ(pattern_pool_add(other), 1);
    // 255 entries are the most an object shows. The pattern to be edited is not among them, so it
    // would need a further entry.
    o->patterns.assign(255, other);
    answer_ok();
    EXPECT_EQ(edit_pattern_interactive(rec_, p, kEditInteractively), nullptr);
    EXPECT_EQ(texts().back(), "No more patterns can be shown on this spectrum (255)");
    EXPECT_EQ(o->patterns.size(), 255u);
    EXPECT_EQ(s().command_state, 0);
    answer_ok();
    // Drawing a new pattern needs a free entry too. The refusal must leave no half-made pattern
    // behind, hence the unchanged list and the pool count of 2.
    EXPECT_EQ(define_pattern(rec_, kDefineGraphically, 1, nullptr, 1, 3), nullptr);
    EXPECT_EQ(o->patterns, std::vector<Pattern*>(255, other));
    EXPECT_EQ(pattern_pool_count(), 2);
    EXPECT_EQ(s().command_state, 0);
}

TEST_F(PatternDefineTest, TypedPatternAsksForTheDimensionFirst) {
    // The dimension form starts from the stored 2D and saves the choice; a
    // cancelled pattern form then gives none.
    plat::script_push(forms_test::check([](DialogRecord* d) {
        // Entry 1 of choice group 1 stands for 2D, so the entry is the dimension minus one.
        EXPECT_EQ(forms_test::title(d), "Define pattern");
        EXPECT_EQ(forms_test::checked_choice(d, 1), 1);
    }));
    // Switches to entry 0, which is 1D and is read back as 1 from the settings below.
    plat::script_push(pick(1, 0));
    plat::script_push(ok());
    plat::script_push(cancel());
    // Uses up the four steps in order: check, choice and OK on the dimension form, then Cancel on
    // the pattern form.
    EXPECT_EQ(define_pattern(rec_, kDefineByText, 1, nullptr, 0, 3), nullptr);
    int dims = 0;
    ASSERT_EQ(settings_load("pattern_define_dim", "%d", &dims), 0);
    EXPECT_EQ(dims, 1);
    EXPECT_EQ(pattern_pool_count(), 0);

    // Cancel in the dimension form: nothing more is asked.
    plat::script_push(cancel());
    // If a second form were opened here, it would find no answer in the queue.
    EXPECT_EQ(define_pattern(rec_, kDefineByText, 1, nullptr, 0, 3), nullptr);
}

// The data-tree search answers with the spectrum in g_tree_path and notes
// the dimensions it was asked for.
std::string g_tree_path;
int g_tree_dims = 0;
// Stands in for a user who picks one file: the path goes into the caller's buffer, list points at
// it and ends with null, and the return value is the number of paths.
int tree_search_double(const char*, const char*, DataTreeTemplate*, char** list, char* out, std::size_t out_size, int,
                       int dims) {
    g_tree_dims = dims;
    std::snprintf(out, out_size, "%s", g_tree_path.c_str());
    list[0] = out;
    list[1] = nullptr;
    return 1;
}

// Without a fitting object the message is shown and the user loads a 1D
// spectrum from the data tree, which becomes the current object.
TEST_F(PatternDefineTest, SpectrumChoiceLoadsFromTheDataTree) {
    // A copy of the registered table with just the search replaced, so the other services go on
    // working. TearDown restores the old table.
    FormDataServices services = form_data_services();
    services.data_tree_search = &tree_search_double;
    form_data_services_register(services);
    g_tree_path = trace_file(dir_.file("a"), {0, 50, 60, 0, 0, 0});
    g_tree_dims = 0;
    // Answers the message that comes before the search.
    answer_ok();
    ViewerObject* o = choose_spectrum_for_pattern(rec_, 1, "A 1D spectrum please");
    EXPECT_EQ(texts().back(), "A 1D spectrum please");
    // The dimension given to the call has to reach the search, so that only 1D data are offered.
    EXPECT_EQ(g_tree_dims, 1);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o, s().current);
    // The kind may carry a flag bit, which is masked out before comparing.
    EXPECT_EQ(o->kind & ~kKindFlag, kKind1D);
    // Asserted first, because building a std::string from a null pointer is undefined.
    ASSERT_NE(data_set_name(o, 0), nullptr);
    EXPECT_EQ(std::string(data_set_name(o, 0)), g_tree_path);
}

TEST_F(PatternDefineTest, SpectrumChoiceAndTheObjectOfInteractiveEditing) {
    // The 2D object is added first, so the 1D object after it is the current one.
    ViewerObject* two = object_2d({});
    ViewerObject* one = add(kKind1D, 1);
    trace_1d(one, 0, 1024, 1, 1024);
    // The current object fits; else the last fitting one becomes current.
    EXPECT_EQ(choose_spectrum_for_pattern(rec_, 1, "unused"), one);
    // The current object is 1D and does not fit, so the call also changes the selection and shows
    // no message.
    EXPECT_EQ(choose_spectrum_for_pattern(rec_, 2, "unused"), two);
    EXPECT_EQ(s().current, two);

    // Editing "graphically" from an object of another kind takes the first
    // 1D object, which becomes current and shows the pattern.
    add(kKindUv1D, 1);
    Pattern* p = named_pattern("edited");
    ASSERT_EQ(pattern_pool_add(p), 1);
    plat::script_push(title_is("edit pattern"));
    // Entry 1 of the form is interactive editing; it is stored as mode 1 and read back at the end.
    plat::script_push(pick(0, 1));
    plat::script_push(ok());
    end_editor();
    edit_pattern_cb(nullptr, rec_, nullptr);
    EXPECT_EQ(s().current, one);
    EXPECT_EQ(one->patterns, (std::vector<Pattern*>{p}));
    EXPECT_TRUE(two->patterns.empty());
    int mode = -1;
    ASSERT_EQ(settings_load("edit_pattern_mode", "%d", &mode), 0);
    EXPECT_EQ(mode, 1);
}

// The line-shape analysis double marks a 5 x 3 block around every peak and
// then reorders the list, as the filter does by magnitude.
int ensure_double(ViewerObject*) { return 0; }
// The real peaks stand at 1 to count - 2, so the first and the last entry of the list are left
// alone. Column 0 of the list is the 0-based row and column 1 the 0-based column. Peaks must lie
// at least two rows and one column inside the data, since the block is written without range
// checks.
int lineshape_double(ViewerObject* o, int i, int, ColumnPeakList* list, int count, int) {
    auto* d = dynamic_cast<DataSet2D*>(o->data_sets[i].record.get());
    const SpectrumHeader* h = object_data_header(o, i);
    // Row after row, SI[1] values each, so a point is found at r * SI[1] + c.
    d->matrix.assign(static_cast<std::size_t>(h->SI[0]) * h->SI[1], 0);
    for (int k = 1; k <= count - 2; ++k)
        for (int r = list->at(0, k) - 2; r <= list->at(0, k) + 2; ++r)
            for (int c = list->at(1, k) - 1; c <= list->at(1, k) + 1; ++c)
                d->matrix[static_cast<std::size_t>(r) * h->SI[1] + c] = 1;
    // Exchanges the first and last real peak once there are at least two. Code that still matched
    // names to peaks by position after the analysis would then name the wrong boxes.
    for (int c = 0; c < 3 && count > 3; ++c) std::swap(list->at(c, 1), list->at(c, count - 2));
    return 0;
}

TEST_F(PatternDefineTest, LineshapeFeaturesOn1DBecomeBoxes) {
    const std::string root = dir_.file("ls1d");
    ::mkdir(root.c_str(), 0755);
    SpectrumHeader written{};
    const std::vector<std::int32_t> points =
        peak_pick_test::trace_points(1024, {{300, 100000.0}, {700, 80000.0}}, 5);
    // The header of the written file comes back in written and is put on the object, so its axis
    // matches the stored data.
    ASSERT_FALSE(peak_pick_test::write_trace(root, points, 400.0, 4000.0, 10.0, &written).empty());
    ViewerObject* o = add(kKind1D, 1);
    trace_1d(o, 0, 1024, 1, 1024);
    *object_data_header(o, 0) = written;
    // On a 1D spectrum w2 holds the position and w1 is just 1. Only the first peak is named, to
    // show below that names are not taken over.
    set_peak_list(o, 0, {peak_at(1.0f, 300.0f, "named"), peak_at(1.0f, 700.0f)});
    PatternPtr p(pattern_from_peaks_lineshape(o, "ls", 0));
    ASSERT_TRUE(p);
    EXPECT_STREQ(p->name, "ls");
    EXPECT_EQ(p->count, 2);
    for (float peak : {300.0f, 700.0f}) {
        // The position comes from w2 of the peak, but a 1D header keeps its only axis as axis 1.
        const double at = pattern_ppm_of_point(&written, 1, peak);
        // Counts the boxes around the peak; exactly one is wanted, so neither a missed peak nor
        // overlapping boxes pass.
        int holding = 0;
        for (int k = 0; k < p->count; ++k) {
            const PatternItem& it = p->items[static_cast<std::size_t>(k)];
            // Here a 1D pattern has the same range on both axes, unlike the scan of spectra files,
            // which leaves w1 at zero.
            EXPECT_EQ(it.w1_high, it.w2_high);
            EXPECT_EQ(it.w1_low, it.w2_low);
            EXPECT_STREQ(it.name, "");
            if (it.w2_low <= at && at <= it.w2_high) ++holding;
        }
        EXPECT_EQ(holding, 1) << peak;
    }
}

TEST_F(PatternDefineTest, LineshapeExtentsOfPeaksOn2D) {
    // Both doubles go in before the call, so neither the file nor the real analysis is needed;
    // TearDown takes them out.
    prep_ensure_full_data_set_run(ensure_double);
    prep_lineshape_analysis_set_run(lineshape_double);
    ViewerObject* o = object_2d({peak_at(101.0f, 201.0f, "A"), peak_at(301.0f, 401.0f)});
    const SpectrumHeader* h = object_data_header(o, 0);
    // The extents are printed to stdout, which is captured to check the line and to keep it out of
    // the test output.
    testing::internal::CaptureStdout();
    PatternPtr p(pattern_from_peaks_lineshape(o, "shapes", 0));
    const std::string echo = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(p);
    ASSERT_EQ(p->count, 2);
    EXPECT_STREQ(p->name, "shapes");
    // Peak 1 (0-based row 100, column 200): rows 98..102, columns 199..201,
    // 1-based with half a point outwards.
    EXPECT_FLOAT_EQ(p->items[0].w1_high, static_cast<float>(pattern_ppm_of_point(h, 1, 98.5)));
    EXPECT_FLOAT_EQ(p->items[0].w1_low, static_cast<float>(pattern_ppm_of_point(h, 1, 103.5)));
    EXPECT_FLOAT_EQ(p->items[0].w2_high, static_cast<float>(pattern_ppm_of_point(h, 2, 199.5)));
    EXPECT_FLOAT_EQ(p->items[0].w2_low, static_cast<float>(pattern_ppm_of_point(h, 2, 202.5)));
    // The double has exchanged the two peaks, yet the name still belongs to the box at row 100.
    EXPECT_STREQ(p->items[0].name, "A");
    // The echo counts in its own way: columns as points 200 and 202, rows as 98 and 104, one
    // beyond the points 99 and 103 on either side.
    EXPECT_NE(echo.find("s1 = 100, s2 = 200, left =   200, right =   202, bottom =    98, top =   104\n"),
              std::string::npos)
        << echo;
    // The full matrix is given back once the boxes are known, so a large spectrum does not stay in
    // memory.
    EXPECT_TRUE(dynamic_cast<DataSet2D*>(o->data_sets[0].record.get())->matrix.empty());

    // 3000 peaks ask first; No gives none, Yes at most 2047 boxes.
    set_peak_list(o, 0, std::vector<PeakRecord>(3000, peak_at(101.0f, 201.0f)));
    // The question comes before the analysis, so No ends the call with no further box.
    plat::script_push(plat::step_answer(plat::BoxResult::No));
    EXPECT_EQ(pattern_from_peaks_lineshape(o, nullptr, 0), nullptr);
    EXPECT_EQ(texts().back(), "Number of peaks (3000) exceeds maximum\nnumber of pattern items (2048), continue ?");
    plat::script_push(plat::step_answer(plat::BoxResult::Yes));
    // After Yes the limit message still appears, when the boxes reach 2047, and needs its own
    // answer.
    answer_ok();
    // Captured only to keep the printed lines of so many peaks out of the test output.
    testing::internal::CaptureStdout();
    PatternPtr many(pattern_from_peaks_lineshape(o, nullptr, 0));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(many);
    EXPECT_EQ(many->count, 2047);
    EXPECT_EQ(texts().back(), "upper limit of pattern items (2047) reached");

    // No peaks at all.
    set_peak_list(o, 0, {});
    // The message is the single box here; the question about too many peaks is not asked.
    answer_ok();
    EXPECT_EQ(pattern_from_peaks_lineshape(o, nullptr, 0), nullptr);
    EXPECT_EQ(texts().back(), "This method needs a peak picked spectrum");
}

}  // namespace
