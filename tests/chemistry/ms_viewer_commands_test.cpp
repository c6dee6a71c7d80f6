// View commands of mass spectra and molecules: isotopic distribution, scan
// stepping, precursor marks, the MS/MS scan at the pointer, the sum formula
// of a molecule and the common polarity of MS files.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chemistry/Viewer_MS.h"
#include "chemistry/msCommonFunctions.h"
#include "chemistry/msInterface.h"
#include "chemistry/ms_overlay.h"
#include "data/io_ms_fixture.h"
#include "forms/form_layout_check.h"
#include "forms/forms_fixture.h"
#include "platform/win_inject.h"
#include "toolkit/ShellManager.h"
#include "toolkit/l_gr_common.h"
#include "tools/HyphenationRun.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/Viewer_hyphenation.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/Viewer_window.h"
#include "viewer/viewer_test_fixture.h"
#include "vuvod/SQLinterface.h"

namespace {

using ms_fixture::scan_line;

// The message lambda in SetUp captures nothing, so the lines it receives go into this one
// function-local vector. All tests of the fixture share it, and SetUp empties it before the sink
// is installed.
std::vector<std::string>& mvc_info_lines() {
    static std::vector<std::string> lines;
    return lines;
}

// A file that cannot be opened gives an empty string, not an error. The tests use this to show
// that no distribution was written; a missing and an empty file look the same here.
std::string mvc_read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The command waits for the left button to be released first.
void mvc_release_button() { plat::inject_button_at(DrawAreaGet(), 1, 1, plat::kButtonLeft, false); }

// The cast gives null when the record is of another type, so callers that are not sure of the kind
// must check the result. The index i is not checked against the number of data sets.
DataSetMS* mvc_ms(ViewerObject* o, int i = 0) { return dynamic_cast<DataSetMS*>(o->data_sets[i].record.get()); }

// Adds to the loader fixture a record of the information lines, a viewer runner that notices when
// its body was skipped, and a writer for small MS runs.
class MsViewerCommandsTest : public viewer_test::LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        mvc_info_lines().clear();
        // The sink is static because message_output_set receives its address, and messages may
        // arrive long after SetUp has returned.
        static const MessageOutput sink{nullptr, [](const char* t) { mvc_info_lines().push_back(t); }, nullptr};
        message_output_set(&sink);
    }
    void TearDown() override {
        // The sink is taken out before the base class tears down, so messages sent during that
        // teardown no longer reach the recorded lines.
        message_output_set(nullptr);
        LoaderTest::TearDown();
    }
    void in_viewer(const std::function<void(ShellRecord*)>& body) {
        // The flag is set before the body runs. Without it, a viewer that failed to open would
        // skip the body and the test would pass with nothing checked.
        bool ran = false;
        with_viewer([&](ShellRecord* w) {
            ran = true;
            body(w);
        });
        EXPECT_TRUE(ran);
    }
    // A run of n MS scans, one row each; the polarity stands right after
    // the first comma, where the file information reads it.
    std::string write_run(const std::string& name, int n, char polarity = '+') {
        std::string text;
        for (int s = 0; s < n; ++s) {
            char line[160];
            // For s = 3 and '+' the row reads "3.0000,+,ESI,ms1,full,line,100-500,2, 250.0 1003,
            // 400.0 500". The first column and the 1000 + s value differ from row to row, the rest
            // is constant.
            std::snprintf(line, sizeof line, "%d.0000,%c,ESI,ms1,full,line,100-500,2, 250.0 %d, 400.0 500\n", s,
                          polarity, 1000 + s);
            text += line;
        }
        return dir_.write(name, text);
    }
};

// The isotopic-distribution form: its defaults, then "sum formula " with Br2.
std::vector<plat::ScriptStep> isotope_form_steps(const std::string& formula) {
    // The order matters: the check must see the untouched form, then choice 1 is switched from
    // entry 0 to entry 1 so that the typed formula is used instead of the molfile, and OK comes
    // last. The check expects the defaults, so these steps fit only a form opened before other
    // values were stored.
    std::vector<plat::ScriptStep> steps;
    steps.push_back(forms_test::check([](DialogRecord* d) {
        EXPECT_EQ(forms_test::title(d), "Calculate isotopic distribution");
        EXPECT_EQ(forms_test::checked_choice(d, 1), 0);
        EXPECT_EQ(forms_test::text_of(d, 2), "test.mol");
        EXPECT_EQ(forms_test::text_of(d, 3), "Br2");
        EXPECT_EQ(forms_test::text_of(d, 4), "1");
        EXPECT_EQ(forms_test::text_of(d, 7), "isotopic.dist");
    }));
    steps.push_back(form_layout::pick(1, 1));
    for (plat::ScriptStep& s : forms_test::retype(3, formula)) steps.push_back(std::move(s));
    steps.push_back(plat::step_click("OK"));
    return steps;
}

TEST_F(MsViewerCommandsTest, IsotopicDistributionOfATypedFormula) {
    in_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;
        // The answers are queued before the command is called, because the command opens its form
        // and the text window itself and returns only after both are done. They are used in the
        // order pushed: form, title check, close.
        plat::script_push(isotope_form_steps("Br2"));
        // The distribution file is shown in a text window.
        plat::script_push(plat::step_run([](const plat::ScriptContext& c) { EXPECT_EQ(c.title, "File Display"); }));
        plat::script_push(plat::step_close());
        ms_isotopic_distribution(nullptr, w, nullptr);

        char text[kSettingsTextSize] = {};
        ASSERT_EQ(settings_load("sum_formula", "%s", text), 0);
        EXPECT_STREQ(text, "Br2");
        int charge = 0, source = 0;
        // The pair comes from the form: the charge is the untouched "1" of field 4, and the source
        // is entry 1, picked by the steps.
        ASSERT_EQ(settings_load("isotopic_distrib_settings2", "%d %d", &charge, &source), 0);
        EXPECT_EQ(charge, 1);
        EXPECT_EQ(source, 1);
        // The size is asserted first because the next two lines index the vector. The empty second
        // line replaces the progress text once the calculation is over.
        ASSERT_GE(mvc_info_lines().size(), 2u);
        EXPECT_EQ(mvc_info_lines()[0], "calculating isotopic distribuion ...");
        EXPECT_EQ(mvc_info_lines()[1], "");

        char folder[kSessionPathSize];
        ASSERT_EQ(session_file_path(folder, sizeof folder, "isodist_spec"), 0);
        const std::string ascii = mvc_read(std::string(folder) + "/Br2.ascii");
        // One newline means one row, that is, a spectrum file with a single scan.
        EXPECT_EQ(std::count(ascii.begin(), ascii.end(), '\n'), 1) << ascii;
        EXPECT_FALSE(mvc_read("isotopic.dist").empty());

        ASSERT_EQ(s->object_count, 1);
        ViewerObject* o = s->objects[0].get();
        EXPECT_EQ(o->kind, kKindMs1D);
        ASSERT_NE(data_set_origin_text_ref(o, 0), nullptr);
        EXPECT_EQ(*data_set_origin_text_ref(o, 0), "sum formula: Br2");
        // Bromine has two stable isotopes, 79 and 81, of nearly equal abundance (about 0.507 and
        // 0.493). Two atoms give three masses with shares of about 0.507² = 0.26, 2 x 0.507 x
        // 0.493 = 0.50 and 0.493² = 0.24, so the middle peak must be the highest.
        ASSERT_EQ(peak_count(o, 0), 3);
        const PeakRecord* p = peak_list(o, 0);
        EXPECT_GT(p[1].intensity, p[0].intensity);
        EXPECT_GT(p[1].intensity, p[2].intensity);
        EXPECT_EQ(s->command_state, 0);
        // Starting another command must succeed, which shows that the viewer was released. The
        // matching end_command frees it again.
        ASSERT_TRUE(begin_command(w, kCommandBusy, 0));
        end_command(w);
    });
}

TEST_F(MsViewerCommandsTest, IsotopicDistributionErrors) {
    in_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        // An unknown element: the code's text alone, no file.
        plat::script_push(isotope_form_steps("Xx2"));
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        ms_isotopic_distribution(nullptr, w, nullptr);
        EXPECT_TRUE(box_with(ms_error_text(28)));
        EXPECT_TRUE(mvc_read("isotopic.dist").empty());
        EXPECT_EQ(s->object_count, 0);

        // A molfile that cannot be read: the text with its name.
        plat::script_push({form_layout::pick(1, 0), plat::step_click("OK"), plat::step_answer(plat::BoxResult::Ok)});
        ms_isotopic_distribution(nullptr, w, nullptr);
        EXPECT_TRUE(box_with(std::string(ms_error_text(5)) + "\ntest.mol"));

        // An SD file asks for its record first; Cancel there ends the command.
        dir_.write("x.sdf", "a\n\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n$$$$\n");
        // The stored name becomes the form's file name, so OK alone is enough and nothing has to
        // be typed. The Cancel step then goes to the record question.
        settings_save("sim_mol_file", "%s", (dir_.path() + "/x.sdf").c_str());
        plat::script_push({plat::step_click("OK"), plat::step_click("Cancel")});
        ms_isotopic_distribution(nullptr, w, nullptr);
        EXPECT_TRUE(mvc_read("isotopic.dist").empty());
        EXPECT_EQ(s->command_state, 0);
    });
}

// Five scans have the indices 0 to 4. Stepping forward from 4 gives 0 and stepping back from 0
// gives 4, so both ends of the run are crossed.
TEST_F(MsViewerCommandsTest, ScansWrapAroundTheRun) {
    const std::string run = write_run("run.ascii", 5);
    in_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        // The scan reference makes the loader show one scan as a 1D spectrum. With a null
        // reference the same file becomes a 2D run, as in ScanStepMovesTheCursorsOfTheRun.
        const MsScanRef ref{nullptr, 4};
        std::vector<std::string> names{run};
        load_objects(names, nullptr, 0, 0, 0, 1, 1, w, &ref, nullptr);
        ASSERT_EQ(s->object_count, 1);
        ViewerObject* o = s->objects[0].get();
        s->current = o;
        ASSERT_EQ(mvc_ms(o)->scans.current_scan, 4);
        ms_next_scan(nullptr, w, nullptr);
        EXPECT_EQ(mvc_ms(o)->scans.current_scan, 0);
        ms_previous_scan(nullptr, w, nullptr);
        EXPECT_EQ(mvc_ms(o)->scans.current_scan, 4);
        // The step compares the whole kind value, so an added flag bit is enough to make it do
        // nothing: the scan stays at 4 instead of wrapping to 0. The plain kind is put back
        // afterwards.
        o->kind = kKindMs1D | kKindFlag;  // not exactly an MS 1D object
        ms_next_scan(nullptr, w, nullptr);
        EXPECT_EQ(mvc_ms(o)->scans.current_scan, 4);
        o->kind = kKindMs1D;
    });
}

// The scan index comes from the first visible data set, not from the first
// current one.
TEST_F(MsViewerCommandsTest, ScanStepFollowsTheFirstVisibleDataSet) {
    const std::string run = write_run("run.ascii", 5);
    in_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        const MsScanRef at4{nullptr, 4}, at2{nullptr, 2};
        std::vector<std::string> names{run};
        load_objects(names, nullptr, 0, 0, 0, 1, 1, w, &at4, nullptr);
        ASSERT_EQ(s->object_count, 1);
        ViewerObject* o = s->objects[0].get();
        s->current = o;
        // In this mode the second load adds a data set to the current object instead of appending
        // an object. The count of 2 asserted below depends on it, as does s->current being set
        // first.
        s->input_mode = 2;
        load_objects(names, nullptr, 0, 0, 0, 1, 1, w, &at2, nullptr);
        s->input_mode = 0;
        ASSERT_EQ(o->data_set_count, 2);
        ASSERT_EQ(mvc_ms(o, 1)->scans.current_scan, 2);
        // The two rules are set against each other: data set 0 (scan 4) is current but hidden,
        // data set 1 (scan 2) is visible but not current. Only the visible one may supply the
        // starting index.
        o->data_sets[0].visible = 0;
        o->data_sets[0].current = 1;
        o->data_sets[1].visible = 1;
        o->data_sets[1].current = 0;
        ms_next_scan(nullptr, w, nullptr);
        // Scan 3 (after 2 of the visible data set), not 0 (after 4).
        EXPECT_EQ(mvc_ms(o, 1)->scans.current_scan, 3);
    });
}

TEST_F(MsViewerCommandsTest, ScanStepMovesTheCursorsOfTheRun) {
    const std::string run = write_run("run.ascii", 5);
    in_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;
        std::vector<std::string> names{run};
        // The run must be loaded first: the checks below take objects[0] as the 2D run and
        // objects[1] as the 1D scan.
        load_objects(names, nullptr, 0, 0, 0, 1, 1, w, nullptr, nullptr);  // the LC-MS run
        const MsScanRef ref{nullptr, 4};
        load_objects(names, nullptr, 0, 0, 0, 1, 1, w, &ref, nullptr);  // its scan 4
        ASSERT_EQ(s->object_count, 2);
        ViewerObject* lcms = s->objects[0].get();
        ViewerObject* scan = s->objects[1].get();
        ASSERT_EQ(lcms->kind, kKindMs2D);
        ASSERT_EQ(scan->kind, kKindMs1D);
        // The hyphenation record names the LC-MS file without its folder and so links the run to
        // the viewer. The state holds a raw pointer, hence release() here and the explicit
        // hyphenation_free_run at the end of the test.
        auto hyphenation = std::make_unique<HyphenationRun>();
        str_copy_n(hyphenation->lcms_file, "run.ascii", sizeof hyphenation->lcms_file);
        s->hyphenation = hyphenation.release();
        s->current = scan;
        ms_next_scan(nullptr, w, nullptr);
        // The cursor position is the scan index divided by the number of scans: the step from 4
        // wraps to 0 and gives 0 / 5 = 0.0, the step back gives 4 / 5 = 0.8. The comparison is for
        // floats, as 0.8 has no exact binary form.
        EXPECT_EQ(lcms->cursor_h_on, 1);
        EXPECT_FLOAT_EQ(lcms->cursor_h, 0.0f);
        ms_previous_scan(nullptr, w, nullptr);
        EXPECT_FLOAT_EQ(lcms->cursor_h, 0.8f);  // scan 4 of 5
        hyphenation_free_run(&s->hyphenation);
    });
}

}  // namespace

namespace {

// An MS 1D data set of 100 displayed points (11 .. 110) in a 200 x 100
// rectangle at the window origin, its trace drawn over 100 columns at x = 2c.
DataSetMS* mvc_marked_object(ViewerState* s, ViewerObject** out) {
    ViewerObject* o = append_object(s, kKindMs1D);
    o->rect = GrRect{0, 0, 200, 100};
    o->data_sets[0].rect = GrRect{0, 0, 200, 100};
    DataSetMS* d = mvc_ms(o);
    d->region = Region{1, 1, 11, 110};
    TraceView& t = d->trace;
    t.columns = 100;
    // 400 entries are 100 columns x 2 points x 2 coordinates. In points, x stands at the even
    // index and y at the odd one after it; the loop sets only x, so all heights start at 0.
    t.envelope.assign(400, 0.0f);
    t.points.assign(400, 0);
    for (int c = 0; c < 200; ++c) t.points[2 * c] = static_cast<int16_t>(c);  // two points per column
    d->scans.msms_child_count = 2;
    // The last member is the point number. It counts on the same scale as the region, which starts
    // at 11: 31 - 11 = 20. In the second child, 200 lies beyond the region's last point 110.
    d->scans.msms_children[0] = MsMsmsChild{1, 250.0f, 31};   // offset 20: column 40
    d->scans.msms_children[1] = MsMsmsChild{2, 400.0f, 200};  // outside the region
    *out = o;
    return d;
}

// Sets the height of the trace points at pixel x and leaves the others alone. It walks 200 pairs
// of x and y, so the data set must have the 400 entries made by mvc_marked_object.
void mvc_trace_height(DataSetMS* d, int x, int y) {
    for (int k = 0; k < 200; ++k)
        if (d->trace.points[2 * k] == x) d->trace.points[2 * k + 1] = static_cast<int16_t>(y);
}

TEST(MsPrecursorMarks, PositionAtTheHighestTracePixel) {
    // The character height is a global that other drawing code reads. It is fixed at 10 so the
    // area's top comes out as 70, and it is put back at the end.
    const int old_height = g_draw_geometry.char_height;
    g_draw_geometry.char_height = 10;  // area top 100 - 30 = 70
    auto state = new_viewer_state();
    ViewerObject* o = nullptr;
    DataSetMS* d = mvc_marked_object(state.get(), &o);
    const GrRect area{0, 0, 200, 100};
    mvc_trace_height(d, 39, 50);
    mvc_trace_height(d, 40, 30);
    mvc_trace_height(d, 41, 70);
    mvc_trace_height(d, 42, 95);  // two columns away: not looked at
    int x = 0, y = 0;
    ASSERT_EQ(ms_precursor_mark_position(o, 0, 0, area, kMsMarkSize, &x, &y), 0);
    EXPECT_EQ(x, 40);  // trunc(20 x 200 / 99)
    // The mark takes the greatest height found in columns 39 to 41, which is 50, 30 and 70 here. A
    // height of 70 equals the area's top and is still accepted; the 95 in column 42 would have
    // shown a wider search.
    EXPECT_EQ(y, 70);
    EXPECT_EQ(ms_precursor_mark_position(o, 0, 1, area, kMsMarkSize, &x, &y), -1);
    // A trace above the area's top puts the mark below it.
    mvc_trace_height(d, 39, 71);
    // Column 39 now reaches 71, one above the top of 70, and the mark moves to 64, 6 below the
    // top. The area's x of 5 is added to the result (40 + 5 = 45), but the trace is still searched
    // around column 40, where the 71 stands.
    ASSERT_EQ(ms_precursor_mark_position(o, 0, 0, GrRect{5, 0, 200, 100}, kMsMarkSize, &x, &y), 0);
    EXPECT_EQ(x, 45);
    EXPECT_EQ(y, 64);
    g_draw_geometry.char_height = old_height;
}

TEST_F(MsViewerCommandsTest, MsmsScanOfTheMarkUnderThePointer) {
    const std::string run = write_run("msms.ascii", 3);
    in_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;
        std::vector<std::string> names{run};
        const MsScanRef ref{nullptr, 0};
        load_objects(names, nullptr, 0, 0, 0, 1, 1, w, &ref, nullptr);
        ASSERT_EQ(s->object_count, 1);
        // The window is drawn once so that the data set has a trace, which the mark position is
        // read from.
        redraw_viewer(nullptr, w, nullptr);
        ViewerObject* o = s->objects[0].get();
        DataSetMS* d = mvc_ms(o);
        // Two marks standing for the scans 2 and 1.
        d->scans.msms_child_count = 2;
        d->scans.msms_children[0] = MsMsmsChild{2, 300.0f, d->region.first_col + 40};
        d->scans.msms_children[1] = MsMsmsChild{1, 350.0f, d->region.first_col + 400};
        GrRect area = o->data_sets[0].rect;
        // The data set's rectangle is in window coordinates, while the mark position is wanted
        // relative to the object. The object's origin is therefore subtracted here and added again
        // to x and y below, because the pointer is given in window coordinates.
        area.x -= o->rect.x;
        area.y -= o->rect.y;
        int x = 0, y = 0;
        ASSERT_EQ(ms_precursor_mark_position(o, 0, 0, area, kMsMarkSize, &x, &y), 0);
        x += o->rect.x;
        y += o->rect.y;

        // Not an MS object; squared distance 100: nothing is loaded.
        ViewerObject* nmr = append_object(s, kKind1D);
        EXPECT_EQ(ms_spectrum_at_cursor(w, nmr, x, y, 0), -1);
        // The helper object is removed again, count first and then its slot, so that the counts
        // checked below start from one object.
        s->object_count = 1;
        s->objects[1].reset();
        // One release is injected for each call that gets as far as waiting for the button;
        // without it the command would not go on.
        mvc_release_button();
        // 6² + 8² = 100 is already too far. The hit below uses 7² + 7² = 98, so the two calls
        // enclose the limit on the squared distance.
        EXPECT_EQ(ms_spectrum_at_cursor(w, o, x + 6, y + 8, 0), -1);
        EXPECT_EQ(s->object_count, 1);

        // Both marks at the same place: the first one's scan is loaded.
        d->scans.msms_children[1].point = d->scans.msms_children[0].point;
        mvc_release_button();
        EXPECT_EQ(ms_spectrum_at_cursor(w, o, x + 7, y - 7, 1), 0);
        ASSERT_EQ(s->object_count, 2);
        ViewerObject* loaded = s->objects[1].get();
        // Both marks are equally near, and the first has scan 2 while the second has scan 1, so
        // the loaded scan number tells which one was chosen.
        EXPECT_EQ(mvc_ms(loaded)->scans.current_scan, d->scans.msms_children[0].scan);
        EXPECT_EQ(data_set_origin(loaded, 0), 32);
        char path[kFbPathSize];
        // The path is copied because strip_companion_suffix changes its argument in place, and the
        // data set's own header must stay as it is.
        str_copy_n(path, mvc_ms(loaded)->header.path, sizeof path);
        strip_companion_suffix(path, "2rr");
        EXPECT_EQ(std::string(path), run);
    });
}

TEST_F(MsViewerCommandsTest, OverlaysDrawEachDataSetsMarksInItsColour) {
    in_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        ViewerObject* o = nullptr;
        DataSetMS* first = mvc_marked_object(s, &o);
        // A second data set like the first with its mark at offset 50
        // (column 101), a third without marks.
        for (int k = 0; k < 2; ++k) {
            ASSERT_NE(add_data_set(o, kKindMs1D), nullptr);
            o->data_sets[k + 1].rect = o->data_sets[0].rect;
            DataSetMS* d = mvc_ms(o, k + 1);
            ASSERT_NE(d, nullptr);
            d->region = first->region;
            // The trace is copied as a whole, so the heights set afterwards for the first and
            // second data sets do not affect each other. The scans are not copied, which leaves
            // the third data set without marks.
            d->trace = first->trace;
        }
        for (int x : {39, 40, 41}) mvc_trace_height(first, x, 50);
        for (int x : {99, 100, 101}) mvc_trace_height(mvc_ms(o, 1), x, 40);
        mvc_ms(o, 1)->scans.msms_child_count = 1;
        // 61 - 11 = 50, and trunc(50 x 200 / 99) = 101, the column around which the green square
        // is expected.
        mvc_ms(o, 1)->scans.msms_children[0] = MsMsmsChild{1, 300.0f, 61};
        const int red = g_named_colours.red, green = g_named_colours.green, blue = g_named_colours.blue;
        const int colours[] = {red, green, blue};
        for (int k = 0; k < 3; ++k) o->data_sets[k].colour = colours[k];
        // The counts tell the data sets apart only by colour, so they would mean nothing if red
        // and green had the same palette entry.
        ASSERT_NE(gr_palette_rgb(red), gr_palette_rgb(green));
        o->shown_pixmap = -1;
        o->bgr_spec = gr_pixmap_create(&o->rect, -1);
        ASSERT_GE(o->bgr_spec, 0);
        // The pixmap is cleared first so that only the marks can add coloured pixels. Drawing is
        // then set back to the window, so draw_ms_overlays has to select the object's pixmap
        // itself for the counts to succeed.
        gr_draw_to_pixmap(o->bgr_spec);
        gr_pixmap_clear(&o->rect, o->bgr_spec);
        gr_draw_to_window();
        draw_ms_overlays(o);
        const plat::Surface& p = *gr_pixmap_surface(o->bgr_spec);
        // Pixels of a colour in the box [x0, x1] x [y0, y1] (y upwards).
        auto count = [&](int colour, int x0, int x1, int y0 = 0, int y1 = 100) {
            int n = 0;
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) n += p.get(x, 100 - y) == gr_palette_rgb(colour) ? 1 : 0;
            return n;
        };
        // A 6 x 6 square (the fill leaves out its right and bottom edges)
        // around the mark: column 40 at the trace top 50, column 101 at 40.
        EXPECT_EQ(count(red, 37, 42, 48, 53), 36);
        // The same 36 over the full area shows that no red pixel lies outside the square, so the
        // second data set's mark was not drawn in the first one's colour.
        EXPECT_EQ(count(red, 0, 200), 36);
        EXPECT_EQ(count(green, 98, 103, 38, 43), 36);

        EXPECT_EQ(count(green, 0, 200), 36);
        EXPECT_EQ(count(blue, 0, 200), 0);
        gr_pixmap_delete(o->bgr_spec);
        // The handle is reset so that the object does not go on referring to the deleted pixmap.
        o->bgr_spec = -1;
    });
}

TEST_F(MsViewerCommandsTest, MsmsScanOfADataSetLoadedWithOrigin8) {
    const std::string run = write_run("msms.ascii", 3);
    in_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;
        std::vector<std::string> names{run};
        const MsScanRef ref{nullptr, 0};
        load_objects(names, nullptr, 0, 0, 0, 1, 1, w, &ref, nullptr);
        ASSERT_EQ(s->object_count, 1);
        redraw_viewer(nullptr, w, nullptr);
        ViewerObject* o = s->objects[0].get();
        // The origin is changed by hand after loading. The scan opened from the mark must take
        // over this 8, whereas the test above, which leaves the origin alone, expects 32.
        o->data_sets[0].origin = 8;
        DataSetMS* d = mvc_ms(o);
        d->scans.msms_child_count = 1;
        d->scans.msms_children[0] = MsMsmsChild{2, 300.0f, d->region.first_col + 40};
        GrRect area = o->data_sets[0].rect;
        area.x -= o->rect.x;
        area.y -= o->rect.y;
        int x = 0, y = 0;
        ASSERT_EQ(ms_precursor_mark_position(o, 0, 0, area, kMsMarkSize, &x, &y), 0);
        mvc_release_button();
        // The pointer is exactly on the mark, so the distance is 0 and only the handling of the
        // origin is tested.
        EXPECT_EQ(ms_spectrum_at_cursor(w, o, x + o->rect.x, y + o->rect.y, 0), 0);
        ASSERT_EQ(s->object_count, 2);
        EXPECT_EQ(data_set_origin(s->objects[1].get(), 0), 8);
        EXPECT_EQ(mvc_ms(s->objects[1].get())->scans.current_scan, 2);
    });
}

TEST_F(MsViewerCommandsTest, CommonPolarityOfMsFiles) {
    const std::string plus_a = write_run("a.ascii", 2, '+');
    const std::string plus_b = write_run("b.ascii", 2, '+');
    const std::string minus = write_run("c.ascii", 2, '-');
    const std::string none = dir_.path() + "/missing.ascii";
    struct Case {
        std::vector<const char*> names;
        int expected;
    };
    // A common sign gives 1 or -1, and null names are passed over. Mixed signs or no names at all
    // give 0. A file that cannot be read is not passed over like a null: it makes the result 0
    // even though the other file is positive.
    const Case cases[] = {
        {{plus_a.c_str(), plus_b.c_str()}, 1},
        {{minus.c_str(), nullptr, minus.c_str()}, -1},
        {{plus_a.c_str(), minus.c_str()}, 0},
        {{nullptr, nullptr}, 0},
        {{none.c_str(), plus_a.c_str()}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(common_ms_polarity(c.names.data(), static_cast<int>(c.names.size())), c.expected);
}

TEST_F(MsViewerCommandsTest, SumFormulaTextOfAMolecule) {
    // The molfile lists only the two carbons and the oxygen. The six hydrogens of C2H6O follow
    // from the free valences: 3 on the first carbon, 2 on the second and 1 on the oxygen.
    const std::string ethanol = dir_.write(
        "ethanol.mol",
        "ethanol\n  test\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n"
        "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "    1.3000    0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "    2.6000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "  1  2  1  0\n  2  3  1  0\nM  END\n");
    std::string text;
    MoleculeFormulaSource source{8, ethanol.c_str(), 0, nullptr, 0};
    EXPECT_EQ(molecule_sum_formula_text(source, &text), 0);
    // The average mass is the one of the element table in use.
    double average = 0.0;
    char table[512];
    periodic_table_path(table, sizeof table);
    ASSERT_EQ(formula_average_mass("C2H6O", nullptr, 0, &average, table), 0);
    char expected[256];
    // Only the average mass is filled in from the table. The monoisotopic mass is fixed: 2 x 12 +
    // 6 x 1.007825 + 15.994915 = 46.041865.
    std::snprintf(expected, sizeof expected,
                  "Sum formula       : C2H6O\nAverage mass      : %5.6f u\nMonoisotopic mass : 46.041865 u\n"
                  "Charge            : 0\n",
                  average);
    EXPECT_EQ(text, expected);
    source.file_type = 1;  // PDB
    // On failure the text is replaced by the reason, so callers can show it in either case and use
    // the return value to tell a result from a message.
    EXPECT_EQ(molecule_sum_formula_text(source, &text), -1);
    EXPECT_EQ(text, "only implemented for MDL MOL / SDF format");
    const std::string missing = dir_.path() + "/none.mol";
    source = MoleculeFormulaSource{16, missing.c_str(), 1, nullptr, 0};
    EXPECT_EQ(molecule_sum_formula_text(source, &text), -1);
    EXPECT_EQ(text, missing + "\nnot found");
    // With a key and an id set, the source is looked up in the database instead of the file, so
    // the message changes from the missing file to the missing connection.
    source.sql_key = "REF";
    source.sql_id = 3;
    EXPECT_EQ(molecule_sum_formula_text(source, &text), -1);
    EXPECT_EQ(text, kSqlNotConnected);

    // The command on a window without a molecule: the guard's message, and
    // the state stays free.
    in_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        // The message box waits for an answer, so this one must be queued before the command is
        // called.
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        molecule_sum_formula_info(nullptr, w, nullptr);
        EXPECT_EQ(shown().size(), 1u);
        EXPECT_EQ(s->command_state, 0);

        // A molecule object of the molfile: its text.
        std::vector<std::string> names{ethanol};
        load_objects(names, nullptr, 0, 0, 0, 1, 1, w, nullptr, nullptr);
        ASSERT_EQ(s->object_count, 1);
        // The command works on the current object, so the loaded molecule is made current first.
        s->current = s->objects[0].get();
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        molecule_sum_formula_info(nullptr, w, nullptr);
        // The expected text stops before the average mass, since that number depends on the
        // element table.
        EXPECT_TRUE(box_with("Sum formula       : C2H6O\nAverage mass      : "));
        EXPECT_EQ(s->command_state, 0);
    });
}

}  // namespace
