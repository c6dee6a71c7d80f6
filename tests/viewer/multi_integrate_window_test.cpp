// The multi-integration tool window, headless: started as the tool, regions
// from a region file, spectra from a scripted selection, a run and its
// result panel.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/MultiIntegrateIO.h"
#include "tools/MultiIntegrateViewer.h"
#include "buckets/MultiIntegrationCommon.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pattern.h"
#include "toolkit/WMenu.h"
#include "toolkit/prompts.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer_panel.h"
#include "viewer/model/model_tool_window.h"
#include "forms/form_layout_check.h"
#include "forms/forms_fixture.h"
#include "patterns/pattern_define.h"
#include "platform/win_inject.h"
#include "vuvod/SampleRack.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer_test_fixture.h"
#include "vuvod/vuvod_select.h"

namespace {

// The function-local static is built on first use and lives for the whole test process. The
// fixture's SetUp empties the queue below but not this list, so a test that depends on a
// particular selection has to assign it itself.
std::vector<std::string>& mi_selected() {
    static std::vector<std::string> paths;
    return paths;
}
// Selections answered in turn before the fixed one (references, then tests).
std::vector<std::vector<std::string>>& mi_selection_queue() {
    static std::vector<std::vector<std::string>> queue;
    return queue;
}
// Keeps the `dims` argument of the latest selection call, so a test can check after the run which
// kind of spectra the tool asked for.
int g_mi_select_dims = 0;

// Stands in for the spectrum selection dialog. A queued selection is used up first, one per call,
// and once the queue is empty each call gets the fixed list from mi_selected(). The paths are
// copied into the caller's buffer and `list` receives pointers into it.
int mi_select_double(char** list, char* buffer, int maximum, int, int dims, int, const char*, const char*) {
    g_mi_select_dims = dims;
    std::vector<std::string> paths = mi_selected();
    if (!mi_selection_queue().empty()) {
        paths = mi_selection_queue().front();
        mi_selection_queue().erase(mi_selection_queue().begin());
    }
    int n = 0;
    for (const std::string& p : paths) {
        // At most `maximum` paths are handed out, but the terminating null below is written at
        // list[n], so the caller's array needs room for maximum + 1 pointers.
        if (n >= maximum) break;
        // Each path has a slot of 192 bytes including its terminator, and a longer one is cut.
        // Three paths start at offsets 0, 192 and 384, so the buffer must hold 192 bytes for each
        // path returned.
        std::snprintf(buffer, 192, "%s", p.c_str());
        list[n++] = buffer;
        buffer += 192;
    }
    list[n] = nullptr;
    // An empty selection is reported as -1, not 0. Clearing mi_selected() is how a test plays a
    // user who picks nothing.
    return n > 0 ? n : -1;
}

// The services found at SetUp. mi_test_start forwards to them and TearDown puts them back, so the
// copy has to be taken before the replacement is installed.
ToolWindowServices g_mi_real_tool_window;
// Read each time the file form is asked for, so a test may change it between two commands inside
// one body.
std::string g_mi_region_file;

// The file form answers with the region file.
int mi_output_file(const char*, char* name, int length, int*, int) {
    std::snprintf(name, static_cast<std::size_t>(length), "%s", g_mi_region_file.c_str());
    return 1;
}

// Hands the same arguments and shell first to the tool's own setup and then to the fixture's
// callback. The order matters because the test bodies work on the tool's state and on the viewer
// state of the shell.
void mi_test_setup(int argc, char** argv, ShellRecord* shell) {
    multi_int_viewer_setup(argc, argv, shell);
    viewer_test::start_cb(argc, argv, shell);
}

// Passes its arguments on unchanged to the real start function, except the setup callback. That
// parameter is unnamed and dropped, and mi_test_setup goes in its place, which calls
// multi_int_viewer_setup itself.
int mi_test_start(int argc, char** argv, const int* menu_ids, const int* file_menu, const ToolButton* buttons,
                  int shown, int available, const char* key, const char* const* accepted, void* record,
                  MultiIntSetupCallback, const char* title, const char* viewer_key, const char* pattern_key) {
    return g_mi_real_tool_window.start(argc, argv, menu_ids, file_menu, buttons, shown, available, key, accepted, record,
                                      mi_test_setup, title, viewer_key, pattern_key);
}

class MultiIntWindowTest : public viewer_test::ViewerGuiTest {
protected:
    void SetUp() override {
        ViewerGuiTest::SetUp();
        // Must come before the install below. Saved afterwards, the copy would contain
        // mi_test_start, which would then call itself without end.
        g_mi_real_tool_window = tool_window_services();
        ToolWindowServices start = g_mi_real_tool_window;
        start.start = mi_test_start;
        install_tool_window_services(start);
        general_data_select_set_answer(mi_select_double);
        viewer_test::g_body = nullptr;
        mi_selection_queue().clear();
        // Patterns left in the pool would change what a run without regions does: one test counts
        // on an empty pool, another on exactly one pattern.
        pattern_pool_clear();
        // The integration protocol goes to this test's folder.
        settings_save("pat_2d_multi_int_fname", "%s", dir_.file("multi_vol.txt").c_str());
        old_prompts_ = prompts_registered();
        // The whole table is copied and a single entry replaced, so the other prompts keep their
        // registered behaviour.
        PromptTable p = old_prompts_;
        p.ask_output_file = mi_output_file;
        prompts_register(p);
    }
    // Puts back the process-wide hooks changed in SetUp, so the next test saves the real prompts
    // and services again and not this test's replacements. The base class is torn down last, as it
    // was set up first.
    void TearDown() override {
        pattern_pool_clear();
        prompts_register(old_prompts_);
        viewer_test::g_body = nullptr;
        general_data_select_set_answer(nullptr);
        install_tool_window_services(g_mi_real_tool_window);
        ViewerGuiTest::TearDown();
    }
    // Runs the tool through its command line switch. The count is 2 while the array has a third,
    // null entry as terminator. The test body runs during this call, which is why the tests read
    // their captured locals only after it returns.
    int start() {
        std::vector<char*> argv = {const_cast<char*>("viewer"), const_cast<char*>("-MULTI_INTEGRATE"), nullptr};
        return multi_int_start_tool(2, argv.data());
    }
    PromptTable old_prompts_{};
};

TEST_F(MultiIntWindowTest, RegionFileSpectraAndRunShowTheResultPanel) {
    std::vector<std::string> spectra;
    // The 3.8 ppm peak grows as 1e6, 2e6 and 3e6 while the one at 2.3 ppm stays at 5e5. The third
    // spectrum therefore has the largest total, and its ball is the one expected at size 1.0.
    for (int j = 0; j < 3; ++j)
        spectra.push_back(viewer_test::write_1d(dir_.file("s" + std::to_string(j)), 1024, 400.0, 4000.0, 10.0,
                                                {{3.8, 1e6 * (j + 1)}, {2.3, 5e5}}, 3 + j));
    // The four values are taken in pairs: 4.0 to 3.6 and 2.5 to 2.1 give two regions, one around
    // each peak.
    const std::string regions = dir_.write(
        "regions.txt", std::string(kMultiIntPpmListMarker) + "\nN= 4\n4.0\n3.6\n2.5\n2.1\n");
    const std::string result = dir_.file("run1");
    settings_save("multi_int_result_path", "%s", result.c_str());
    mi_selected() = spectra;
    g_mi_region_file = regions;

    // The start values are ones the expectations reject. If the body never runs or leaves early,
    // the test fails and does not pass on untouched variables.
    int regions_read = -1, panel_items = -1, panel_open = 0;
    std::vector<float> sizes, values;
    bool menu_ok = false;
    viewer_test::g_body = [&](ShellRecord* w) {
        MultiIntState* s = multi_int_current_state();
        // A failing ASSERT inside the lambda leaves only the lambda, not the test. The window
        // still closes and the expectations after start() are still evaluated.
        ASSERT_NE(s, nullptr);
        const MenuEntry* m = multi_int_menu_integration();
        menu_ok = m != nullptr && std::string(m[0].label) == "Get regions (pattern)" &&
                  std::string(m[1].submenu[0].label) == "Multi integration";
        // Without regions and an empty pool the run does not start.
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));  // "no regions defined"
        // The answer is queued before the call because the command returns only after its box has
        // been dealt with. The same holds for the other scripted steps in these tests.
        multi_int_run_cb(nullptr, w, nullptr);
        m[0].submenu[0].handler(nullptr, w, nullptr);  // "Open pattern file"
        regions_read = s->region_count;
        plat::script_push({plat::step_enter(), plat::step_close()});  // general settings; the result file shown
        m[1].submenu[0].handler(nullptr, w, nullptr);               // "Multi integration"
        panel_open = panel_of_kind_open(kMultiIntPanelKind);
        // One filled position (ball) per spectrum, sized by its total.
        for (int id = 0; id < 64 && panel_items < 0; ++id) {
            RackContainer* c = panel_by_id(id);
            if (c == nullptr || c->rack_count < 1) continue;
            panel_items = 0;
            for (const RackPosition& pos : c->racks[0].positions)
                if (pos.filled) {
                    ++panel_items;
                    values.push_back(pos.value);
                }
        }
        sizes = multi_int_ball_sizes(s);
    };
    EXPECT_EQ(start(), 0);
    EXPECT_TRUE(menu_ok);
    EXPECT_EQ(regions_read, 2);
    EXPECT_EQ(g_mi_select_dims, 1);
    EXPECT_NE(panel_open, 0);
    EXPECT_EQ(panel_items, 3);
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_FLOAT_EQ(sizes[2], 1.0f);
    // An exact comparison of floats is right here, since the panel has to carry the computed sizes
    // themselves in spectrum order, not values worked out a second time.
    EXPECT_EQ(values, sizes);
    EXPECT_TRUE(std::filesystem::exists(result + "/result.txt"));
    // The file of region 2 exists only if the run also wrote the second region, not just the
    // totals or the first one.
    EXPECT_TRUE(std::filesystem::exists(result + "/histogram_region2.fb"));
}

// One 2D pattern in the pool and no regions: the run asks, takes it without a
// list, offers 1D and 2D spectra and follows the first spectrum's dimension;
// a cancelled settings form ends the run silently. The result file command
// names a missing file.
TEST_F(MultiIntWindowTest, PoolPatternTwoDimensionalKindAndMissingResultFile) {
    mi_selected() = {viewer_test::write_1d(dir_.file("a"), 512, 400.0, 4000.0, 10.0, {{3.8, 1e6}})};
    Pattern templ{};
    templ.dim = 2;
    PatternPtr p(pattern_new(&templ));
    std::snprintf(p->name, sizeof p->name, "%s", "boxes");
    // The order is the w1 pair followed by the w2 pair, so 4.0 is the left and 3.0 the right limit
    // in w2.
    const float box[4] = {60.0f, 50.0f, 4.0f, 3.0f};
    ASSERT_NE(pattern_add_item(p.get(), box, "b1"), nullptr);
    ASSERT_EQ(pattern_pool_add(p.get()), 1);
    // The pool holds the pattern from here on, so the smart pointer must let go or it would free
    // it too. Releasing only after the checks keeps the pattern owned here if adding it fails.
    p.release();

    int regions = -1, dimension = -1, results = -1;
    viewer_test::g_body = [&](ShellRecord* w) {
        MultiIntState* s = multi_int_current_state();
        // Yes accepts the pool's pattern for the regions, and Escape then cancels the settings
        // form. The regions stay taken although no results come out of the run.
        plat::script_push({plat::step_answer(plat::BoxResult::Yes), plat::step_escape()});
        multi_int_run_cb(nullptr, w, nullptr);
        regions = s->region_count;
        dimension = s->dimension;
        results = s->results ? 1 : 0;
        // The folder "gone" is never created, so the path cannot exist whatever else the test
        // writes.
        s->result_file_path = dir_.file("gone/result.txt");
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        multi_int_show_result_file_cb(nullptr, w, nullptr);
    };
    EXPECT_EQ(start(), 0);
    pattern_pool_clear();
    EXPECT_EQ(regions, 1);
    // The dialog is asked for the 2D kind because the pattern has dim 2. The file chosen is 1D, so
    // the state's dimension still ends up as 1.
    EXPECT_EQ(g_mi_select_dims, kMultiIntKind2d);
    EXPECT_EQ(dimension, 1);
    EXPECT_EQ(results, 0);
    bool missing_shown = false;
    for (const auto& r : shown()) missing_shown = missing_shown || r.text.find("Result file not found") != std::string::npos;
    EXPECT_TRUE(missing_shown);
}

// The first open result panel of the tool (null when none).
RackContainer* mi_result_panel() {
    // Only ids 0 to 63 are looked at. A container without a rack is skipped, so callers may use
    // racks[0] of the result without a further check.
    for (int id = 0; id < 64; ++id)
        if (RackContainer* c = panel_by_id(id); c != nullptr && c->rack_count > 0) return c;
    return nullptr;
}

// The symbol colours and values of the filled positions of the panel.
struct PanelLook {
    std::vector<int> colours;
    std::vector<float> values;
};
// Takes a copy, so looks from before and after a rebuild can be compared. Both lists grow
// together, which makes entry i of each belong to the same ball. Without an open panel both stay
// empty.
PanelLook mi_panel_look() {
    PanelLook look;
    if (RackContainer* c = mi_result_panel())
        for (const RackPosition& pos : c->racks[0].positions)
            if (pos.filled) {
                look.colours.push_back(pos.colours[0]);
                look.values.push_back(pos.value);
            }
    return look;
}

// Looks for a part of the text, because messages can carry more than the fixed wording, such as a
// path. The records gather up over a body, so when it is called decides which boxes count.
bool mi_box_shown(const std::vector<plat::ShownRecord>& shown, const std::string& part) {
    for (const auto& r : shown)
        if (r.text.find(part) != std::string::npos) return true;
    return false;
}

// A compare run against one reference from the window's menu: the result
// panel shows the reference blue and the classes by the thresholds; its
// "Update" classifies again (an upper bound below the lower one leaves no
// spectrum yellow) and hands the lines to the histograms. A plain run then
// relates the ball sizes to the totals, and the display options rebuild
// the panel only while it is open.
TEST_F(MultiIntWindowTest, CompareUpdateAndDisplayOptions) {
    // The factor scales both peaks, so the total of a spectrum follows it directly: 0.2, 1.0 and
    // 3.0 stand for 20 %, 100 % and 300 % of the reference.
    auto spectrum = [&](const std::string& name, double factor) {
        return viewer_test::write_1d(dir_.file(name), 1024, 400.0, 4000.0, 10.0,
                                     {{3.8, 1e6 * factor}, {2.3, 5e5 * factor}}, 5);
    };
    const std::string reference = spectrum("ref", 1.0);
    const std::vector<std::string> tests = {spectrum("t1", 0.2), spectrum("t2", 1.0), spectrum("t3", 3.0)};
    g_mi_region_file = dir_.write("regions.txt", std::string(kMultiIntPpmListMarker) + "\nN= 4\n4.0\n3.6\n2.5\n2.1\n");
    const std::string result = dir_.file("compare");
    settings_save("multi_int_result_path", "%s", result.c_str());
    // The compare run opens the selection twice and uses up both entries, the reference first. The
    // plain run later finds the queue empty and falls back on the fixed list set below.
    mi_selection_queue() = {{reference}, tests};
    mi_selected() = tests;

    // The statuses are -1 below the bounds, 0 between them, 1 above and 2 for a reference. Asking
    // the tool for the colours keeps the test independent of the actual colour numbers.
    const int red = multi_int_status_colour(-1), yellow = multi_int_status_colour(0),
              green = multi_int_status_colour(1), blue = multi_int_status_colour(2);
    int references = -1, compare = -1, lines = -1;
    std::vector<int> first_status, updated_status, swapped_status;
    PanelLook first, updated, plain, unsized, resized;
    double line_values[2] = {0, 0}, calc[2] = {0, 0};
    bool update_button = false;
    int opened_after_close = -1, option_after_close = -1;
    viewer_test::g_body = [&](ShellRecord* w) {
        MultiIntState* s = multi_int_current_state();
        const MenuEntry* m = multi_int_menu_integration();
        m[0].submenu[0].handler(nullptr, w, nullptr);  // "Open pattern file"
        // general settings, result interpretation (bounds 1.0 % and 0.5 %), the result file
        plat::script_push({plat::step_enter(), plat::step_enter(), plat::step_close()});
        m[1].submenu[1].handler(nullptr, w, nullptr);  // "Multi integration + compare"
        // The values are copied out here because the plain run further down works on the same
        // state and may change them.
        references = s->reference_count;
        compare = s->compare;
        for (int j = 0; j < s->spectrum_count; ++j) first_status.push_back(s->status[static_cast<std::size_t>(j)]);
        first = mi_panel_look();
        RackContainer* c = mi_result_panel();
        ASSERT_NE(c, nullptr);
        update_button = c->update_callback != nullptr && c->update_label == "Update";

        // Update as the panel's menu calls it (the panel's own shell).
        forms_test::push(forms_test::retype(4, "150"));
        // Control 4 takes the upper bound and control 5 the lower one, both in percent of the
        // reference.
        forms_test::push(forms_test::retype(5, "50"));
        forms_test::push({form_layout::ok()});
        c->update_callback(nullptr, c->window, nullptr);
        for (int j = 0; j < s->spectrum_count; ++j) updated_status.push_back(s->status[static_cast<std::size_t>(j)]);
        updated = mi_panel_look();
        // The histogram lines are kept in the viewer state of the tool's window, so they are read
        // through `w`, although the update was called with the panel's own shell.
        ViewerState* vs = shell_viewer_state(w);
        lines = vs->histogram_lines;
        line_values[0] = vs->histogram_line_values[0];
        line_values[1] = vs->histogram_line_values[1];
        calc[0] = s->calc_upper;
        calc[1] = s->calc_lower;
        // Now the upper bound is 50 and the lower one 150. The spectrum at 100 % is both above the
        // upper and below the lower, and the expected -1 shows that the lower bound decides. At
        // 300 % only the upper one is passed, which gives 1.
        forms_test::push(forms_test::retype(4, "50"));
        forms_test::push(forms_test::retype(5, "150"));
        forms_test::push({form_layout::ok()});
        c->update_callback(nullptr, c->window, nullptr);
        for (int j = 0; j < s->spectrum_count; ++j) swapped_status.push_back(s->status[static_cast<std::size_t>(j)]);

        // A plain run into the same directory (overwritten after the question).
        plat::script_push({plat::step_enter(), plat::step_answer(plat::BoxResult::Yes), plat::step_close()});
        m[1].submenu[0].handler(nullptr, w, nullptr);
        plain = mi_panel_look();
        // Display options: sizes off rebuilds the open panel.
        plat::script_push({form_layout::toggle(4), form_layout::ok()});
        multi_int_menu_options()[0].handler(nullptr, w, nullptr);
        unsized = mi_panel_look();
        plat::script_push({form_layout::toggle(4), form_layout::ok()});
        multi_int_menu_options()[0].handler(nullptr, w, nullptr);
        // The second toggle switches the sizes back on, so this look has to equal that of the
        // plain run. It shows that switching them off did not lose the computed sizes.
        resized = mi_panel_look();
        // With the panel closed the option is stored, no panel opens.
        close_panels_of_kind(kMultiIntPanelKind);
        plat::script_push({form_layout::toggle(4), form_layout::ok()});
        multi_int_menu_options()[0].handler(nullptr, w, nullptr);
        opened_after_close = panel_of_kind_open(kMultiIntPanelKind);
        // The option has been toggled three times by now: off, on and off again. The stored value
        // must be 0 even though no panel was open for the last change.
        option_after_close = settings_load_int("multi_int_disp_opt", -1);
    };
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(references, 1);
    EXPECT_EQ(compare, 1);
    EXPECT_TRUE(update_button);
    // Bounds of 0.5 % and 1.0 % of the reference: every test spectrum is green.
    EXPECT_EQ(first_status, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(first.colours, (std::vector<int>{blue, green, green, green}));
    // 20 %, 100 % and 300 % of the reference against 50 % and 150 %.
    EXPECT_EQ(updated_status, (std::vector<int>{-1, 0, 1}));
    EXPECT_EQ(updated.colours, (std::vector<int>{blue, red, yellow, green}));
    EXPECT_EQ(lines, 2);
    // Compared exactly, because the lines must be the calculated bounds themselves: the upper one
    // at index 0 and the lower one at index 1.
    EXPECT_EQ(line_values[0], calc[0]);
    EXPECT_EQ(line_values[1], calc[1]);
    EXPECT_GT(calc[0], calc[1]);
    EXPECT_EQ(swapped_status, (std::vector<int>{-1, -1, 1}));
    // Ball sizes follow the totals (the largest 1.0), then the option
    // switches them off and on again.
    ASSERT_EQ(plain.values.size(), 3u);
    EXPECT_FLOAT_EQ(plain.values[2], 1.0f);
    // The peaks of the first spectrum are 0.2 / 3.0 of the largest, about 0.07, so a limit of 0.5
    // leaves ample room for anything else that enters the totals.
    EXPECT_LT(plain.values[0], 0.5f);
    EXPECT_EQ(unsized.values, (std::vector<float>{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(resized.values, plain.values);
    EXPECT_EQ(opened_after_close, 0);
    EXPECT_EQ(option_after_close, 0);
}

// Region editing: with none defined the definer opens at once; with regions
// No to the question edits them by text or with the box editor on the
// spectrum (which shows the regions since it was loaded), Yes defines anew.
TEST_F(MultiIntWindowTest, RegionEditingByTextGraphicallyAndAnew) {
    const std::string spectrum =
        viewer_test::write_1d(dir_.file("s"), 1024, 400.0, 4000.0, 10.0, {{3.8, 1e6}, {2.3, 5e5}}, 3);
    g_mi_region_file = dir_.write("regions.txt", std::string(kMultiIntPpmListMarker) + "\nN= 4\n4.0\n3.6\n2.5\n2.1\n");
    // Each flag starts as the opposite of what is expected, so the body has to set it for the test
    // to pass.
    bool asked_without_regions = true, shows_regions = false, others_bare = true;
    std::string definer_title;
    int anew = -1, by_text = -1, drawn = -1, redefined = -1, text_mode = -1, drawn_mode = -1;
    int defined = -1;
    float defined_left = 0.0f;
    std::string defined_author;
    float edited_left = 0.0f;
    std::string name_after_text = "?";
    viewer_test::g_body = [&](ShellRecord* w) {
        MultiIntState* s = multi_int_current_state();
        ViewerState* vs = shell_viewer_state(w);
        // The check step runs while the form is open and copies its title. The cancel behind it
        // then closes the form, so the definer leaves no regions.
        plat::script_push({forms_test::check([&](DialogRecord* d) { definer_title = forms_test::title(d); }),
                           form_layout::cancel()});
        multi_int_edit_regions_cb(nullptr, w, nullptr);
        // Has to be read at this point. The later edits do bring up this question, and its text
        // then stays among the shown boxes.
        asked_without_regions = mi_box_shown(shown(), "Integration regions are already defined");
        anew = s->region_count;

        multi_int_open_region_file_cb(nullptr, w, nullptr);
        std::vector<std::string> names = {spectrum};
        load_objects(names, nullptr, 0, 0, 0, 1, 1, w, nullptr, nullptr);
        ASSERT_GE(vs->object_count, 1);
        // The plain pointer stays good when more objects are appended below, because the list
        // holds owning pointers: growing it moves those and not the objects.
        ViewerObject* o = vs->objects[0].get();
        // The comparison demands exactly one pattern and the very pointer of the state's region
        // pattern. A copy with equal content would fail, and a later edit would not show in it.
        shows_regions = o->patterns == std::vector<Pattern*>{s->region_pattern.get()};
        // Molecule and 3D objects with data are passed over by the hook.
        for (const ObjectKind kind : {kKindMolecule, kKind3D}) {
            ViewerObject* other = append_object(vs, kind);
            ASSERT_NE(other, nullptr);
            // Gives the object at least one data set, so that it is passed over for its kind and
            // not merely for being empty.
            other->data_set_count = std::max(other->data_set_count, 1);
            multi_int_attach_regions(w);
            others_bare = others_bare && other->patterns.empty();
        }
        // Two more objects were appended since the spectrum was loaded, and the box editor steps
        // below need the spectrum to be the selected one.
        select_object_ptr(vs, o);

        // By text: the method form, the description, the item table.
        plat::script_push({plat::step_answer(plat::BoxResult::No), form_layout::pick(0, 0), form_layout::ok(),
                           form_layout::ok(), forms_test::check([](DialogRecord* d) {
                               std::vector<std::size_t> floats;
                               for (std::size_t i = 0; i < d->field_table.size(); ++i)
                                   if (d->field_table[i].type == kDialogFloat) floats.push_back(i);
                               // The table lists its fields column by column in four equal
                               // columns, so half the count is the first row of the third. With
                               // two rows there are 8 fields, and index 4 is the left w2 limit of
                               // region 1, changed from 4.0 to 3.9.
                               ASSERT_EQ(floats.size() % 4, 0u);
                               // columns w1 bottom, w1 top, w2 left, w2 right
                               ButtonTextSet(d->controls[floats[floats.size() / 2]], "3.9");
                           }),
                           form_layout::ok()});
        multi_int_edit_regions_cb(nullptr, w, nullptr);
        by_text = s->region_count;
        edited_left = s->region_pattern->items[0].w2_high;
        name_after_text = s->region_pattern->name;
        // The method picked in the form is stored: 0 for text, and 1 after the graphical edit
        // below.
        text_mode = settings_load_int("edit_pattern_mode", -1);

        // Graphically: a box dragged over 6.0 .. 5.0 ppm, the editor ended
        // with the right button.
        plat::Window area = w->drawing_child;
        // The drag has to hit the drawn spectrum, so the rectangle of the data set is used, and
        // that of the whole object if the data set's has no width.
        const GrRect r = o->data_sets[0].rect.w > 0 ? o->data_sets[0].rect : o->rect;
        const int height = plat::client_rect(area).height;
        // The rectangles count y from the bottom and mouse events from the top, so the middle is
        // turned over. With a height of 600, r.y 100 and r.h 400 it is 600 - 300 = 300.
        const int y = height - (r.y + r.h / 2);
        // The axis covers 4000 / 400 = 10 ppm and falls from 10.0 at the left, so 4/10 of the
        // width lies at 6.0 and 5/10 at 5.0 ppm. Multiplying before the integer division avoids
        // losing the fraction.
        const int x0 = r.x + r.w * 4 / 10, x1 = r.x + r.w * 5 / 10;
        plat::script_push({plat::step_answer(plat::BoxResult::No), form_layout::pick(0, 1), form_layout::ok()});
        // Wraps a mouse action as a script step. The function is captured by copy, since the step
        // runs only once the script reaches it, long after this call has returned.
        auto at = [&](std::function<void()> f) {
            plat::script_push(plat::step_run([f](const plat::ScriptContext&) { f(); }));
        };
        // Press, two moves and release with the left button draw one box. These steps are queued
        // behind the form answers, so they run while the edit command below is still busy with the
        // box editor.
        at([=] { plat::inject_button_at(area, x0, y, plat::kButtonLeft, true); });
        at([=] { plat::inject_mouse_move_at(area, (x0 + x1) / 2, y + 5); });
        at([=] { plat::inject_mouse_move_at(area, x1, y + 10); });
        at([=] { plat::inject_button_at(area, x1, y + 10, plat::kButtonLeft, false); });
        at([=] { plat::inject_button_at(area, x0, y, plat::kButtonRight, true); });
        at([=] { plat::inject_button_at(area, x0, y, plat::kButtonRight, false); });
        multi_int_edit_regions_cb(nullptr, w, nullptr);
        // The drawn box is added to the two regions already there, which makes three. The regions
        // edited by text are not replaced.
        drawn = s->region_count;
        drawn_mode = settings_load_int("edit_pattern_mode", -1);

        // Yes: the definer (typed, one area of 6.0 .. 5.0 ppm) makes the
        // region pattern; cancelled there, no regions are left.
        plat::script_push({plat::step_answer(plat::BoxResult::Yes), form_layout::pick(0, 0), form_layout::ok(),
                           form_layout::ok(), forms_test::check([](DialogRecord* d) {
                               std::vector<std::size_t> floats;
                               for (std::size_t i = 0; i < d->field_table.size(); ++i)
                                   if (d->field_table[i].type == kDialogFloat) floats.push_back(i);
                               ASSERT_FALSE(floats.empty());
                               // The first half of the number fields are left limits and the
                               // second half right limits, so index 0 and the middle index are the
                               // two ends of the first area.
                               ButtonTextSet(d->controls[floats[0]], "6.0");
                               ButtonTextSet(d->controls[floats[floats.size() / 2]], "5.0");
                           }),
                           form_layout::ok()});
        multi_int_edit_regions_cb(nullptr, w, nullptr);
        defined = s->region_count;
        defined_left = s->region_pattern->items[0].w2_high;
        defined_author = s->region_pattern->author;
        // Yes gives up the present regions before the definer opens, so cancelling the form does
        // not bring them back and the count falls from 1 to 0.
        plat::script_push({plat::step_answer(plat::BoxResult::Yes), form_layout::cancel()});
        multi_int_edit_regions_cb(nullptr, w, nullptr);
        redefined = s->region_count;
    };
    EXPECT_EQ(start(), 0);
    EXPECT_FALSE(asked_without_regions);
    EXPECT_EQ(definer_title, "define new regions");
    EXPECT_EQ(anew, 0);
    EXPECT_TRUE(shows_regions);
    EXPECT_TRUE(others_bare);
    EXPECT_EQ(by_text, 2);
    EXPECT_FLOAT_EQ(edited_left, 3.9f);
    EXPECT_EQ(name_after_text, "");
    EXPECT_EQ(text_mode, 0);
    EXPECT_EQ(drawn, 3);
    EXPECT_EQ(drawn_mode, 1);
    EXPECT_EQ(defined, 1);
    EXPECT_FLOAT_EQ(defined_left, 6.0f);
    EXPECT_NE(defined_author, kMultiIntAuthor);  // the definer's own pattern
    EXPECT_EQ(redefined, 0);
}

// Histogram data sets shown in the window, and the line count of the last
// histogram object.
int mi_histogram_sets(const ViewerState* vs, int* markers = nullptr) {
    int n = 0;
    for (int k = 0; k < vs->object_count; ++k) {
        const ViewerObject* o = vs->objects[static_cast<std::size_t>(k)].get();
        // The flag bit is masked out before the comparison, so a histogram counts whether or not
        // its kind carries the flag.
        if (o == nullptr || (o->kind & ~kKindFlag) != kKindHistogram) continue;
        n += o->data_set_count;
        // Overwritten for each histogram found, so the last one wins. Without a histogram the
        // caller's value is left as it was, and the -1 set by the tests remains.
        if (markers) *markers = o->histogram_marker_count;
    }
    return n;
}

int g_mi_alloc_calls = 0, g_mi_refused_call = 0;
// The counter goes up on each call, so exactly one allocation is refused and later ones succeed.
// With g_mi_refused_call at 0 none is refused, as the count is already 1 at the first comparison.
bool mi_refuse_nth() { return ++g_mi_alloc_calls == g_mi_refused_call; }

// Runs that cannot start or fail on memory: the message, no results (an
// earlier run's are freed) and no result file.
TEST_F(MultiIntWindowTest, RunsThatDoNotStartOrFailLeaveNoResults) {
    const std::vector<std::string> spectra = {
        viewer_test::write_1d(dir_.file("a"), 512, 400.0, 4000.0, 10.0, {{3.8, 1e6}}),
        viewer_test::write_1d(dir_.file("b"), 512, 400.0, 4000.0, 10.0, {{3.8, 2e6}})};
    g_mi_region_file = dir_.write("regions.txt", std::string(kMultiIntPpmListMarker) + "\nN= 2\n4.0\n3.6\n");
    settings_save("multi_int_result_path", "%s", dir_.file("first").c_str());
    std::vector<std::string> texts;
    bool first_results = false;
    std::vector<int> results_after;
    viewer_test::g_body = [&](ShellRecord* w) {
        MultiIntState* s = multi_int_current_state();
        multi_int_open_region_file_cb(nullptr, w, nullptr);
        mi_selected() = spectra;
        plat::script_push({plat::step_enter(), plat::step_close()});
        multi_int_run_cb(nullptr, w, nullptr);
        first_results = s->results;
        // Both the state's parameters and the stored setting are moved to a new directory. The
        // first run's result file stays in "first", so a result.txt in "failed" could only come
        // from a run that should have written none.
        std::snprintf(s->params.result_dir, sizeof s->params.result_dir, "%s", dir_.file("failed").c_str());
        settings_save("multi_int_result_path", "%s", dir_.file("failed").c_str());

        mi_selected().clear();
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        multi_int_run_cb(nullptr, w, nullptr);  // "no spectra selected"
        results_after.push_back(s->results ? 1 : 0);
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        multi_int_compare_cb(nullptr, w, nullptr);  // "at least one reference spectrum is needed"
        results_after.push_back(s->results ? 1 : 0);

        mi_selected() = spectra;
        // The call counter is reset for each round. With 1 the first allocation already fails, and
        // with 2 the first succeeds and the second fails, which leads to the longer message about
        // integrating spectra.
        for (const int refused : {1, 2}) {  // the result arrays, then the work matrix
            g_mi_alloc_calls = 0;
            g_mi_refused_call = refused;
            multi_int_alloc_hook_set(mi_refuse_nth);
            plat::script_push({plat::step_enter(), plat::step_answer(plat::BoxResult::Ok)});
            multi_int_run_cb(nullptr, w, nullptr);
            // The hook is taken off right after the run, so that nothing later in the body is
            // refused or counted.
            multi_int_alloc_hook_set(nullptr);
            results_after.push_back(s->results ? 1 : 0);
        }
        for (const auto& r : shown()) texts.push_back(r.text);
    };
    EXPECT_EQ(start(), 0);
    multi_int_alloc_hook_set(nullptr);
    EXPECT_TRUE(first_results);
    // The four zeros belong, in order, to the run without spectra, the compare without a reference
    // and the two refused allocations. The results of the successful first run must be gone after
    // the first of them.
    EXPECT_EQ(results_after, (std::vector<int>{0, 0, 0, 0}));
    for (const char* text : {"no spectra selected", "at least one reference spectrum is needed", "out of memory",
                             "out of memory error\nerror integrating spectra"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
    EXPECT_FALSE(std::filesystem::exists(dir_.file("failed/result.txt")));
}

// The region file commands: nothing to save, a file that cannot be made, a
// saved file, and a pattern file of two patterns whose second is chosen.
TEST_F(MultiIntWindowTest, RegionFileCommands) {
    Pattern templ{};
    templ.dim = 2;
    PatternPtr one(pattern_new(&templ)), two(pattern_new(&templ));
    std::snprintf(one->name, sizeof one->name, "%s", "first");
    std::snprintf(two->name, sizeof two->name, "%s", "second");
    const float a[4] = {0.0f, 0.0f, 4.0f, 3.6f}, b[4] = {0.0f, 0.0f, 2.5f, 2.1f}, c[4] = {0.0f, 0.0f, 1.5f, 1.1f};
    ASSERT_NE(pattern_add_item(one.get(), a, "x"), nullptr);
    ASSERT_NE(pattern_add_item(two.get(), b, "y"), nullptr);
    // The item is stored without a name. After loading it is expected to be called "2", its place
    // in the pattern counted from 1.
    ASSERT_NE(pattern_add_item(two.get(), c, ""), nullptr);
    Pattern* const list[] = {one.get(), two.get()};
    std::string text;
    ASSERT_EQ(pattern_write_all_text(list, 2, &text), 1);
    // A regular file used as a folder in the path makes opening fail on any account, which a
    // write-protected folder would not ensure.
    const std::string blocker = dir_.write("plain", "x");
    const std::string saved = dir_.file("saved.txt");

    std::vector<std::string> texts;
    int empty_saved = -1, chosen = -1;
    std::string name_after, second_name;
    float second_left = 0.0f;
    viewer_test::g_body = [&](ShellRecord* w) {
        MultiIntState* s = multi_int_current_state();
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        multi_int_save_region_file_cb(nullptr, w, nullptr);  // "no areas defined"
        empty_saved = std::filesystem::exists(dir_.file("regions.txt")) ? 1 : 0;

        g_mi_region_file = dir_.write("two.txt", text);
        plat::script_push({forms_test::check_list([](const plat::ScriptContext&) {}), plat::step_click_line(1),
                           form_layout::ok()});
        multi_int_open_region_file_cb(nullptr, w, nullptr);
        chosen = s->region_count;
        name_after = s->region_pattern->name;
        // Only the second pattern has an item at index 1, with 1.5 as its left limit, so the value
        // also proves which of the two was loaded.
        second_left = s->region_pattern->items[1].w2_high;
        second_name = s->region_pattern->items[1].name;

        // Below a regular file the region file cannot be opened.
        plat::script_push({forms_test::set_text(1, blocker + "/regions.txt"), form_layout::ok(),
                           plat::step_answer(plat::BoxResult::Ok), plat::step_answer(plat::BoxResult::Ok)});
        multi_int_save_region_file_cb(nullptr, w, nullptr);
        plat::script_push({forms_test::set_text(1, saved), form_layout::ok()});
        multi_int_save_region_file_cb(nullptr, w, nullptr);
        for (const auto& r : shown()) texts.push_back(r.text);
    };
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(empty_saved, 0);
    EXPECT_EQ(chosen, 2);
    EXPECT_EQ(name_after, "");
    EXPECT_FLOAT_EQ(second_left, 1.5f);
    EXPECT_EQ(second_name, "2");
    EXPECT_NE(std::find(texts.begin(), texts.end(), "no areas defined"), texts.end());
    bool cannot = false;
    for (const auto& t : texts)
        cannot = cannot || (t.find("can not open region file for writing") != std::string::npos &&
                            t.find(blocker + "/regions.txt") != std::string::npos);
    EXPECT_TRUE(cannot);
    const std::string written = vexa_test::read_file(saved);
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // file begins with the marker.
    EXPECT_EQ(written.rfind("$##980301", 0), 0u);
    EXPECT_NE(written.find("pattern"), std::string::npos);
    char stored[64] = {};
    EXPECT_EQ(settings_load("multi_int_pat_name", "%s", stored), 0);
    EXPECT_STREQ(stored, "pattern");
}

// Histograms of a run: with two regions the list chooses among the totals
// and the regions; with one region only the totals are shown. Threshold
// lines follow the calculated values.
TEST_F(MultiIntWindowTest, HistogramsAndTheirThresholdLines) {
    mi_selected() = {viewer_test::write_1d(dir_.file("a"), 512, 400.0, 4000.0, 10.0, {{3.8, 1e6}, {2.3, 5e5}}),
                     viewer_test::write_1d(dir_.file("b"), 512, 400.0, 4000.0, 10.0, {{3.8, 2e6}, {2.3, 5e5}})};
    g_mi_region_file = dir_.write("regions.txt", std::string(kMultiIntPpmListMarker) + "\nN= 4\n4.0\n3.6\n2.5\n2.1\n");
    settings_save("multi_int_result_path", "%s", dir_.file("hist").c_str());
    std::vector<std::string> listed;
    int two_regions = -1, one_region = -1, lines_plain = -1, lines_left = -1, no_results_objects = -1;
    int markers_plain = -1, markers_left = -1;
    double left_value = 0.0, significance = 0.0;
    viewer_test::g_body = [&](ShellRecord* w) {
        MultiIntState* s = multi_int_current_state();
        ViewerState* vs = shell_viewer_state(w);
        multi_int_open_region_file_cb(nullptr, w, nullptr);
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        multi_int_show_histogram_cb(nullptr, w, nullptr);  // "no results"
        no_results_objects = vs->object_count;
        plat::script_push({plat::step_enter(), plat::step_close()});
        multi_int_run_cb(nullptr, w, nullptr);
        // Only the growth is checked, so histograms the window already holds after the run do not
        // disturb the count.
        const int before = mi_histogram_sets(vs);
        plat::script_push({forms_test::check_list([&](const plat::ScriptContext& c) { listed = forms_test::list_lines(c); }),
                           forms_test::ctrl_click(0), forms_test::ctrl_click(2), form_layout::ok()});
        multi_int_show_histogram_cb(nullptr, w, nullptr);
        two_regions = mi_histogram_sets(vs, &markers_plain) - before;
        lines_plain = vs->histogram_lines;

        // One region, and two-threshold values left from an earlier run.
        s->region_count = s->region_pattern->count = 1;
        // The three values differ on purpose. With one line expected at calc_significance_level, a
        // line drawn from the lower or upper value would show up as 2.0 or 3.0 in place of 1.5.
        s->calc_lower = 2.0;
        s->calc_upper = 3.0;
        s->calc_significance_level = 1.5;
        const int again = mi_histogram_sets(vs);
        // Called directly and without scripted steps: with a single region no list comes up that
        // would wait for an answer.
        multi_int_show_histograms(w, s);
        one_region = mi_histogram_sets(vs, &markers_left) - again;
        lines_left = vs->histogram_lines;
        left_value = vs->histogram_line_values[0];
        significance = s->calc_significance_level;
    };
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(no_results_objects, 0);
    EXPECT_EQ(listed, (std::vector<std::string>{"histogram", "histogram region 1", "histogram region 2"}));
    EXPECT_EQ(two_regions, 2);
    EXPECT_EQ(lines_plain, 0);
    EXPECT_EQ(markers_plain, 0);
    EXPECT_EQ(one_region, 1);
    EXPECT_EQ(lines_left, 1);
    EXPECT_EQ(markers_left, 1);
    EXPECT_EQ(left_value, significance);
}

// "reload " restores a run's directory after the question and shows the
// panel; No keeps what is in memory; a directory without its reload-info
// file is refused with the path and leaves no results.
TEST_F(MultiIntWindowTest, ReloadCommand) {
    mi_selected() = {viewer_test::write_1d(dir_.file("a"), 512, 400.0, 4000.0, 10.0, {{3.8, 1e6}}),
                     viewer_test::write_1d(dir_.file("b"), 512, 400.0, 4000.0, 10.0, {{3.8, 3e6}})};
    g_mi_region_file = dir_.write("regions.txt", std::string(kMultiIntPpmListMarker) + "\nN= 2\n4.0\n3.6\n");
    const std::string result = dir_.file("run");
    settings_save("multi_int_result_path", "%s", result.c_str());
    std::vector<double> totals, reloaded;
    std::string form_title, refused;
    int kept = -1, panel_items = -1, after_refusal = -1;
    viewer_test::g_body = [&](ShellRecord* w) {
        MultiIntState* s = multi_int_current_state();
        multi_int_open_region_file_cb(nullptr, w, nullptr);
        plat::script_push({plat::step_enter(), plat::step_close()});
        multi_int_run_cb(nullptr, w, nullptr);
        totals = s->total;
        plat::script_push(plat::step_answer(plat::BoxResult::No));
        multi_int_reload_cb(nullptr, w, nullptr);
        kept = s->results ? s->spectrum_count : -1;

        // With the panel closed first, the two balls counted later can only belong to a panel
        // opened by the reload.
        close_panels_of_kind(kMultiIntPanelKind);
        // The totals are zeroed but keep their number, so values equal to the first run's can only
        // have been read back from the directory.
        s->total.assign(s->total.size(), 0.0);
        plat::script_push({plat::step_answer(plat::BoxResult::Yes),
                           forms_test::check([&](DialogRecord* d) { form_title = forms_test::title(d); }),
                           form_layout::ok()});
        multi_int_reload_cb(nullptr, w, nullptr);
        reloaded = s->total;
        panel_items = static_cast<int>(mi_panel_look().values.size());

        std::filesystem::remove(result + "/reloadinfo");
        plat::script_push({plat::step_answer(plat::BoxResult::Yes), form_layout::ok(),
                           plat::step_answer(plat::BoxResult::Ok)});
        multi_int_reload_cb(nullptr, w, nullptr);
        after_refusal = s->results ? 1 : 0;
        // The refusal is the last box shown in this body, so the final record holds its text.
        refused = shown().back().text;
    };
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(kept, 2);
    EXPECT_EQ(form_title, "reload multi integration result");
    ASSERT_EQ(totals.size(), 2u);
    EXPECT_EQ(reloaded.size(), 2u);
    // The size of `reloaded` is checked without stopping the test, so the loop is bounded by both
    // lists. The tolerance is relative, because totals read back from files need not agree to the
    // last bit.
    for (std::size_t j = 0; j < totals.size() && j < reloaded.size(); ++j) EXPECT_NEAR(reloaded[j], totals[j], 1e-5 * std::abs(totals[j]));
    EXPECT_EQ(panel_items, 2);
    EXPECT_EQ(after_refusal, 0);
    EXPECT_NE(refused.find("Error: reload info not found"), std::string::npos) << refused;
    EXPECT_NE(refused.find(result + "/reloadinfo"), std::string::npos) << refused;
}

}  // namespace
