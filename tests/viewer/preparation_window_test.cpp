// The preparation tool window, headless: started as the tool on a copy of
// the 1D example, a region dragged and deleted, Update, Undo, Save to
// spectra base and the replay of the written history on a second copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/axis_units.h"
#include "data/cpress_fixture.h"
#include "data/cpress_lib.h"
#include "data/fb_lib.h"
#include "toolkit/l_proc_lib.h"
#include "peaks/fit_adapter_1d.h"
#include "platform/script_queue.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "vuvod/vuvod_select.h"
#include "platform/win_inject.h"
#include "toolkit/WMenu.h"
#include "toolkit/WButtons.h"
#include "tools/Viewer_preparation.h"
#include "tools/prep_artifacts.h"
#include "tools/prep_history.h"
#include "viewer/model/Viewer_history.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_tool_window.h"
#include "viewer/model/model_window.h"
#include "viewer_test_fixture.h"
#include "data/vuvod_records.h"
#include "forms/forms_fixture.h"
#include "toolkit/WButtons.h"
#include <memory>

namespace prep_window_test {

// Runs the preparation tool headless and checks what its menu commands leave in the data, the
// history and the spectra base. The fixture swaps the tool's window start for one that hands over
// a test callback, a test puts its work in viewer_test::g_body, and start() then runs the tool so
// that the body acts on the live window. The body calls menu handlers directly, with every dialog
// answer or mouse step queued beforehand, because a handler returns only when its dialogs are
// done. Results go into locals captured by reference and are checked after start() returns. This
// variable keeps the real window services, which the replacement start calls and TearDown puts
// back.
ToolWindowServices g_prep_real_tool_window;

// Passes every argument on unchanged except the ready callback, which is left unnamed here and
// replaced by viewer_test::start_cb. The call goes through the table saved in SetUp, since the
// installed table holds this very function as its start entry.
int prep_test_start(int argc, char** argv, const int* menu_ids, const int* file_menu, const ToolButton* buttons,
                    int shown, int available, const char* key, const char* const* accepted, void* record,
                    ToolWindowReady, const char* title, const char* viewer_key, const char* pattern_key) {
    return g_prep_real_tool_window.start(argc, argv, menu_ids, file_menu, buttons, shown, available, key, accepted,
                                         record, viewer_test::start_cb, title, viewer_key, pattern_key);
}

// Gives an empty string when the file cannot be opened. Two absent files would therefore compare
// equal, so a test that compares two files first checks that one exists or finds text in it.
std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each test two separate copies of the 1D example, first_ and second_, so that one can be
// changed while the other still holds the original data. PrepBatchTest builds on this class and
// relies on its copies being in place before its own set-up continues.
class PrepWindowTest : public viewer_test::ViewerGuiTest {
protected:
    void SetUp() override {
        ViewerGuiTest::SetUp();
        // The real table has to be saved before the changed one is installed. The changed one
        // starts as a full copy, so only the start entry differs and the other services stay real.
        g_prep_real_tool_window = tool_window_services();
        ToolWindowServices start = g_prep_real_tool_window;
        start.start = prep_test_start;
        install_tool_window_services(start);
        viewer_test::g_body = nullptr;
        ASSERT_EQ(vexa_demo::write_examples(dir_.file("examples")), 0);
        for (const char* copy : {"a", "b"}) {
            // std::filesystem::copy creates the target directory itself but not its parents, so
            // the folder a or b must exist before nmr_1d is copied into it.
            std::filesystem::create_directories(dir_.file(copy));
            std::filesystem::copy(dir_.file("examples/nmr_1d"), dir_.file(std::string(copy) + "/nmr_1d"),
                                  std::filesystem::copy_options::recursive);
        }
        first_ = dir_.file("a/") + vexa_demo::kExample1d;
        second_ = dir_.file("b/") + vexa_demo::kExample1d;
    }
    void TearDown() override {
        // The stored body refers to locals of the test that has just ended, so it must not outlive
        // that test. The real services go back before the base class takes its own state down.
        viewer_test::g_body = nullptr;
        install_tool_window_services(g_prep_real_tool_window);
        ViewerGuiTest::TearDown();
    }
    // Builds a command line in the form main receives. With a file argc is 3 and argv holds four
    // pointers, the last one null; an empty file name is left out, so argc is 2 and the tool
    // starts without data. Both vectors are members, which keeps the strings alive while the tool
    // runs.
    int start(const std::string& file) {
        args_ = {"viewer", "-PREPARATION"};
        if (!file.empty()) args_.push_back(file);
        argv_.clear();
        // Pointers are taken only after args_ is complete. Another push_back could move the
        // strings and leave the earlier pointers dangling.
        for (std::string& a : args_) argv_.push_back(a.data());
        argv_.push_back(nullptr);
        return prep_start_tool(static_cast<int>(args_.size()), argv_.data());
    }
    // A left drag over the shown trace from ppm a to ppm b (queued steps,
    // run while the command waits for the pointer).
    void drag_ppm(ShellRecord* w, ViewerObject* o, float a, float b) {
        // The pixel positions are worked out now, from the region and rectangle shown at the time
        // of the call, so the view must not change between queuing the drag and running it.
        plat::Window area = w->drawing_child;
        auto pixel = [o](float ppm) {
            const SpectrumHeader* h = object_data_header(o, 0);
            const GrRect& r = *object_data_rect(o, 0);
            const Region& g = *object_data_region(o, 0);
            int32_t p = 0;
            unit_value_to_point_int(h, 2, ppm, &p);
            // Linear map from point number to pixel, done in double so that neither the product
            // nor the quotient is cut to an integer too early. With r.x = 10, r.w = 500 and a
            // region from 1 to 1001, point 501 gives 10 + 500 * 500 / 1000 = 260. The region must
            // span more than one point, as its width is the divisor.
            return r.x + static_cast<int>((p - g.first_col) * static_cast<double>(r.w) / (g.last_col - g.first_col));
        };
        const int height = plat::client_rect(area).height;
        auto at = [o, height](int x, bool, bool) { (void)o; return std::pair<int, int>{x, height / 2}; };
        const int x0 = pixel(a), x1 = pixel(b);
        // Only y is used from this pair: the middle of the area, for instance 200 at a height of
        // 400. The drag then drifts down to 220 and 240, so it is not purely horizontal. Capturing
        // y, a structured binding, in the lambdas below needs C++20.
        const auto [_, y] = at(0, false, false);
        // The steps run after this function has returned, so they capture by value. Their order is
        // that of a real drag: move to the start, press, two moves with the button held, and
        // release at the end position.
        plat::script_push(plat::step_run([=](const plat::ScriptContext&) { plat::inject_mouse_move_at(area, x0, y); }));
        plat::script_push(plat::step_run(
            [=](const plat::ScriptContext&) { plat::inject_button_at(area, x0, y, plat::kButtonLeft, true); }));
        plat::script_push(
            plat::step_run([=](const plat::ScriptContext&) { plat::inject_mouse_move_at(area, (x0 + x1) / 2, y + 20); }));
        plat::script_push(
            plat::step_run([=](const plat::ScriptContext&) { plat::inject_mouse_move_at(area, x1, y + 40); }));
        plat::script_push(plat::step_run(
            [=](const plat::ScriptContext&) { plat::inject_button_at(area, x1, y + 40, plat::kButtonLeft, false); }));
    }
    // Takes the first entry whose label matches exactly; a null label ends the table. Callers use
    // the result without a check, so a label passed here must be spelled as in the menu.
    // Separators have an empty label and cannot be told apart by this lookup.
    static MenuEntry* entry(const char* label) {
        for (MenuEntry* e = preparation_menu(); e->label != nullptr; ++e)
            if (std::string(e->label) == label) return e;
        return nullptr;
    }
    // Returns a copy, not a view, so that a snapshot taken before a command still holds the old
    // values after the command has changed the object's points in place.
    static std::vector<int32_t> points(ViewerObject* o) {
        const int32_t* p = object_data_points(o, 0);
        return std::vector<int32_t>(p, p + object_data_point_count(o, 0));
    }
    std::vector<std::string> args_;
    std::vector<char*> argv_;
    std::string first_, second_;
};

// Needs no window, as both tables are read directly. A changed order, label or image number fails
// here, while the optional cascade at the end of the menu is checked on its own.
TEST(PrepMenus, MenuAndToolbarTables) {
    std::vector<std::string> labels;
    for (MenuEntry* e = preparation_menu(); e->label != nullptr; ++e) labels.push_back(e->label);
    const std::vector<std::string> want = {
        "Repeat from history", "Batch processing", "", "Define noise level", "Line shape analysis", "Keep area",
        "Delete area", "Delete positive", "Delete negative", "Correct baseline offset", "Remove artifacts", "",
        "Remove T1-noise (2D)", "Symmetrize (2D COSY)", "Symmetrize (2D JRES)", "Undo", "", "Update",
        "Save to spectra base", "Auto prepare + save"};
    // The spectra-bases cascade follows when that menu is part of the build.
    ASSERT_GE(labels.size(), want.size());
    // The size check above makes this range valid. With exactly 20 labels the comparison ends
    // here; with more, the rest must be one separator and "Spectra bases", so 22 labels pass and
    // 21 do not.
    EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + static_cast<long>(want.size())), want);
    if (labels.size() > want.size())
        EXPECT_EQ(std::vector<std::string>(labels.begin() + static_cast<long>(want.size()), labels.end()),
                  (std::vector<std::string>{"", "Spectra bases"}));
    std::vector<std::string> buttons;
    // A negative image number marks a separator and is written as "|", whatever its label is. The
    // table still ends at a null label, so separators need a label that is not null. A button
    // "keep" with image 57 becomes "keep 57".
    for (const ToolButton* b = preparation_tool_buttons(); b->label != nullptr; ++b)
        buttons.push_back(b->image >= 0 ? std::string(b->label) + " " + std::to_string(b->image) : "|");
    EXPECT_EQ(buttons, (std::vector<std::string>{"repeat 34", "|", "noise 55", "shape 56", "|", "keep 57",
                                                 "delete 58", "del + 59", "del - 60", "|", "baseline 133",
                                                 "artifacts 134", "|", "T1 61", "sym COSY 62", "sym Jres 63", "|",
                                                 "undo 64", "update 65", "VUVOD 66", "|", "Autoprep 123"}));
}

// Follows one deletion through its whole life: dragged and recorded, written to disk, replayed on
// the second copy and finally undone on the first. The replay must give the same points as the
// command itself, which works as a test because both copies start from identical data.
TEST_F(PrepWindowTest, DeleteAreaUpdateUndoAndReplay) {
    std::vector<int32_t> original, deleted, replayed, undone;
    int entries = -1, zeros_inside = 0, changed_outside = 0, replay_entries = -1;
    float left = 0.0f, right = 0.0f;
    bool companion = false, hist_after_update = true;
    // An ASSERT inside this lambda leaves only the lambda, not the test. The start values such as
    // -1 and the empty vectors then show the checks after start() that the body did not get that
    // far.
    viewer_test::g_body = [&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        ASSERT_NE(s, nullptr);
        ViewerObject* o = s->current;
        ASSERT_NE(o, nullptr);
        original = points(o);
        // The drag is queued first because the handler takes the pointer steps from the script
        // while it runs. When it returns, the region has been chosen and zeroed, so the points can
        // be read at once.
        drag_ppm(w, o, 4.0f, 3.6f);
        entry("Delete area")->handler(nullptr, w, nullptr);
        deleted = points(o);
        entries = o->history.count;
        // Exactly the recorded region is zero, around 4.0 .. 3.6 ppm.
        const SpectrumHeader* h = object_data_header(o, 0);
        // Reads the region back from the recorded arguments instead of trusting the drag. Source
        // and target header are the same here, so the window comes back in this object's own
        // points. Its ppm limits are later compared with 4.0 and 3.6 within 0.05, which leaves
        // room for the rounding to whole pixels.
        Region r{};
        history_get_window(&r, h, h, o->history.entries[0].arguments.c_str());
        unit_point_to_value(h, 2, static_cast<float>(r.first_col), &left);
        unit_point_to_value(h, 2, static_cast<float>(r.last_col), &right);
        // Vector indexes count from 0 and region columns from 1, hence k + 1. A region 100 to 120
        // covers indexes 99 to 119, which is 21 points.
        for (int k = 0; k < static_cast<int>(deleted.size()); ++k) {
            const bool inside = k + 1 >= r.first_col && k + 1 <= r.last_col;
            // Counts both kinds of error despite its name: a point inside the region that is not
            // zero and a point outside it that differs from the original.
            if (inside ? deleted[k] != 0 : deleted[k] != original[k]) ++changed_outside;
            zeros_inside += inside ? 1 : 0;
        }
        // Update writes the compressed companion but no history. The presence of the .hist file is
        // therefore read here, before the explicit write below creates it and gives the replay
        // something to read.
        entry("Update")->handler(nullptr, w, nullptr);
        companion = std::filesystem::exists(first_ + ".cpr");
        hist_after_update = std::filesystem::exists(first_ + ".hist");
        // The history as Save to spectra base writes it beside the data file.
        ASSERT_EQ(prep_write_history_file(o, 0), 0);

        // Replayed on the second copy, loaded as an object of its own.
        s->input_mode = 0;
        std::vector<std::string> names{second_};
        model_load_objects(names, nullptr, 0, 0, 0, 1, 1, w, nullptr, nullptr);
        ViewerObject* other = s->current;
        // After loading, the second copy is the current object. The replay names its target
        // explicitly, so only the later Undo depends on which object is current.
        ASSERT_NE(other, o);
        prep_replay_history(w, other, first_.c_str(), 0);
        replayed = points(other);
        replay_entries = other->history.count;

        // The Undo handler is given the window but no object, so the first object has to be made
        // current again; otherwise the command would be aimed at the replayed copy.
        select_object_ptr(s, o);
        entry("Undo")->handler(nullptr, w, nullptr);
        undone = points(o);
        // Packs two counts into one number: one entry after the deletion and none after Undo give
        // 1 * 10 + 0 = 10. A result of 11 would mean that Undo kept the entry, and 0 that nothing
        // was recorded.
        entries = entries * 10 + o->history.count;
    };
    EXPECT_EQ(start(first_), 0);
    ASSERT_FALSE(original.empty());
    EXPECT_EQ(entries, 10);  // one entry, dropped by Undo
    // Guards against a drag that selects next to nothing: a region of a few points could meet the
    // other checks without showing much.
    EXPECT_GT(zeros_inside, 10);
    EXPECT_NEAR(left, 4.0f, 0.05f);
    EXPECT_NEAR(right, 3.6f, 0.05f);
    EXPECT_EQ(changed_outside, 0);
    // The deleted region must have held values other than zero, or the comparison of the replayed
    // points would pass even if the replay did nothing.
    EXPECT_NE(deleted, original);
    EXPECT_TRUE(companion);
    EXPECT_FALSE(hist_after_update);
    const std::string hist = read_text(first_ + ".hist");
    EXPECT_NE(hist.find("N COMMANDS=1\n"), std::string::npos);
    EXPECT_NE(hist.find("COMMAND=\"PREP_DEL_REGION\""), std::string::npos);
    EXPECT_EQ(replayed, deleted);
    EXPECT_EQ(replay_entries, 1);
    EXPECT_EQ(undone, original);
}

// A history file written by hand beside data (no checksum line: it is not
// read).
void write_history(const std::string& data, const std::vector<std::pair<std::string, std::string>>& entries) {
    // Opening the stream truncates the file, so each call replaces the previous history of that
    // data file, and the stream is closed on return, ready to be read. The arguments are put
    // between quotes as they are and must not contain quotes themselves. An empty list writes "N
    // COMMANDS=0", which the empty history case uses.
    std::ofstream out(history_file_name(data));
    out << "#! TITLE   = VEXA_PREPARATION\n#!\nN COMMANDS=" << entries.size() << "\n\n";
    for (const auto& [command, arguments] : entries)
        out << "COMMAND=\"" << command << "\"\nARGUMENT LIST=\"" << arguments << "\"\n\n";
}

// Put in place of the real fit with peak_fit_1d_set. It reports failure without touching the
// outputs, so any change in the data afterwards would come from the replay itself.
int failing_prep_fit(const SpectrumHeader&, const int32_t*, const PeakFit1dRequest&, const PeakFit1dOutputs&) {
    return -1;
}

// Looks for part of a message in every box shown so far, regardless of order, so a test can check
// one message without fixing how many others appeared.
bool shown_text(const std::vector<plat::ShownRecord>& shown, const std::string& part) {
    for (const auto& r : shown)
        if (r.text.find(part) != std::string::npos) return true;
    return false;
}

// Undo restores the latest backup and drops an entry only once; a replay
// skips a segment beyond the target's points, stops at a failing fit and
// says when the history is empty; one Undo returns to the state before the
// whole replay.
TEST_F(PrepWindowTest, UndoReplayMendsAndFailures) {
    std::vector<int32_t> original, after_undo_before_any, after_second, undo1, undo2, after_replay, after_fit, undone;
    std::vector<int32_t> before_bad_width, after_bad_width;
    int count_undo1 = -1, count_undo2 = -1, count_replay = -1, count_fit = -1;
    viewer_test::g_body = [&](ShellRecord* w) {
        ViewerObject* o = shell_viewer_state(w)->current;
        ASSERT_NE(o, nullptr);
        original = points(o);
        // With nothing to restore, Undo must leave the points as they are; the copy taken next is
        // compared with the original.
        entry("Undo")->handler(nullptr, w, nullptr);  // no backup yet
        after_undo_before_any = points(o);
        // Stored before the commands run, because the scripted Enter only confirms each form and
        // makes no choice in it.
        settings_save_int("prep_neg_peaks", 0);
        settings_save_int("prep_pos_peaks", 0);
        plat::script_push(plat::step_enter());  // "delete all negative": complete spectrum
        entry("Delete negative")->handler(nullptr, w, nullptr);
        const std::vector<int32_t> after_first = points(o);
        plat::script_push(plat::step_enter());
        entry("Delete positive")->handler(nullptr, w, nullptr);
        after_second = points(o);
        // Two deletions have left two entries. The first Undo returns to the state after the first
        // deletion and drops one entry; the second restores that same state again and drops none,
        // so the counts read 1 and 1, not 1 and 0.
        entry("Undo")->handler(nullptr, w, nullptr);
        undo1 = points(o);
        count_undo1 = o->history.count;
        entry("Undo")->handler(nullptr, w, nullptr);
        undo2 = points(o);
        count_undo2 = o->history.count;
        EXPECT_EQ(undo1, after_first);

        // Replay: the segment lies beyond the spectrum and is skipped.
        o->history = CommandHistory{};
        // The history is cleared and the original values are copied straight back, without a
        // command, so the replay starts from known data and its entry count starts at 0.
        std::copy(original.begin(), original.end(), object_data_points(o, 0));
        // The last column 99999999 lies far beyond the data, so this entry is reported and
        // skipped. The other two still run and together leave only zeros, which gives two entries
        // and not three.
        write_history(first_, {{"PREP_LINEAR_SEGMENT", "HWIDTH=2 FW_FCOL=5 FW_LCOL=99999999 FW_FROW=0 FW_LROW=0"},
                               {"PREP_REMOVE_ALL_NEG", ""}, {"PREP_REMOVE_ALL_POS", ""}});
        // The answer for the message box is queued before the replay that raises it, since the
        // replay does not return until the box is closed.
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        prep_replay_history(w, o, first_.c_str(), 0);
        after_replay = points(o);
        count_replay = o->history.count;
        // One Undo covers the whole replay: the points go back to the original although two
        // commands were applied, while the entry count falls only from 2 to 1. That remaining
        // entry is the one counted after the failing fit.
        entry("Undo")->handler(nullptr, w, nullptr);  // back to before the whole replay
        undone = points(o);
        // A failing fit ends the replay before the later entries.
        write_history(first_, {{"PREP_FIT", "FUNCTION=2 FGAUSS=0.600000 HWB=3.000000 NPfitNP=1 Pfit1NP=40 "
                                            "FW_FCOL=1 FW_LCOL=200 FW_FROW=1 FW_LROW=1 NPfitremoveNP=1 "
                                            "Pfitremove1NP=40"},
                               {"PREP_REMOVE_ALL_POS", ""}});
        // The replacement is in force for this one replay only, and passing null takes it out
        // again. The later entry that would remove the positive points must not run, so unchanged
        // points show that the replay stopped at the fit.
        peak_fit_1d_set(failing_prep_fit);
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        prep_replay_history(w, o, first_.c_str(), 0);
        peak_fit_1d_set(nullptr);
        after_fit = points(o);
        count_fit = o->history.count;
        // Recorded widths that give no point count are refused; the data stay.
        write_history(first_, {{"PREP_FIT", "FUNCTION=2 FGAUSS=0.600000 HWB=nan NPfitNP=1 Pfit1NP=40 "
                                            "FW_FCOL=1 FW_LCOL=200 FW_FROW=1 FW_LROW=1 NPfitremoveNP=1 "
                                            "Pfitremove1NP=40"},
                               {"PREP_NONLINEAR_SEGMENT", "FUNCTION=0 FGAUSS=0.6 HWB=1e300 HWIDTH=1 START=3 END=9 "
                                                          "NPfitNP=1 Pfit1NP=5 FW_FCOL=1 FW_LCOL=200 FW_FROW=1 "
                                                          "FW_LROW=1"}});
        before_bad_width = points(o);
        // Two answers, one for each entry. Unlike a failing fit, a refused width does not end the
        // replay: the second entry is still reached and reports its own message.
        plat::script_push({plat::step_answer(plat::BoxResult::Ok), plat::step_answer(plat::BoxResult::Ok)});
        prep_replay_history(w, o, first_.c_str(), 0);
        after_bad_width = points(o);
        write_history(first_, {});
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        prep_replay_history(w, o, first_.c_str(), 0);
        // No answer is queued for this call because a data file without any history beside it is
        // expected to raise no message, in contrast to the history with no entries just before.
        prep_replay_history(w, o, dir_.file("none/1r").c_str(), 0);  // silent
    };
    EXPECT_EQ(start(first_), 0);
    ASSERT_FALSE(original.empty());
    EXPECT_EQ(after_undo_before_any, original);
    EXPECT_EQ(count_undo1, 1);
    EXPECT_EQ(count_undo2, 1);
    EXPECT_EQ(undo2, undo1);  // the same backup again
    for (int32_t v : after_second) EXPECT_EQ(v, 0);
    EXPECT_TRUE(shown_text(shown(), "PREP_LINEAR_SEGMENT: recorded positions lie outside the spectrum"));
    EXPECT_EQ(count_replay, 2);
    EXPECT_EQ(after_replay, std::vector<int32_t>(original.size(), 0));
    EXPECT_TRUE(shown_text(shown(), "Deconvolution failed"));
    EXPECT_EQ(count_fit, 1);  // Undo dropped the last replayed entry only
    EXPECT_EQ(after_fit, original);
    EXPECT_TRUE(shown_text(shown(), "PREP_FIT: HWB = nan is not a number in range"));
    EXPECT_TRUE(shown_text(shown(), "PREP_NONLINEAR_SEGMENT: HWB = 1e300 is not a number in range"));
    EXPECT_FALSE(before_bad_width.empty());
    EXPECT_EQ(after_bad_width, before_bad_width);
    EXPECT_TRUE(shown_text(shown(), "command history empty"));
    EXPECT_EQ(undone, original);
}


// Registers one test spectra base (the only one, so the store forms mark it)
// and returns its folder.
std::string register_test_base(vexa_test::TempDir& dir) {
    // The ref folder is created along with the base, since stored spectra go below it. The cache
    // is dropped after the settings file is written, as values read earlier could otherwise hide
    // the new base.
    const std::string base = dir.file("base");
    std::filesystem::create_directories(base + "/ref");
    dir.write("korvel.ini", "[VUVOD1]\nProgPath=" + base + "\n");
    registry_reset_cache();
    return base;
}

// The key editor's new key typed in and confirmed.
std::vector<plat::ScriptStep> define_new_key(const std::string& name, const std::string& value) {
    // Both texts are captured by value because the step runs long after this function has
    // returned. The fields are found relative to the row labelled "key name  ", trailing blanks
    // included: if it is row 7, control 6 is clicked, the name goes into control 7 and the value
    // into control 8. The second step then confirms the editor.
    return {forms_test::check([=](DialogRecord* d) {
                const std::vector<forms_test::Row> r = forms_test::rows(d);
                std::size_t row = 0;
                while (row < r.size() && r[row].label != "key name  ") ++row;
                ASSERT_LT(row, r.size());
                plat::button_click(d->controls[row - 1]);
                ButtonTextSet(d->controls[row], name.c_str());
                ButtonTextSet(d->controls[row + 1], value.c_str());
            }),
            plat::step_click("OK")};
}

// "Auto prepare + save" into the base the form marks (not the one the saved
// selection names), with the compound file edited, a user key and the
// molecule found beside the data attached.
TEST_F(PrepWindowTest, AutoPrepareSaveStoresIntoTheMarkedBaseWithItsAttachments) {
    // The base must be registered before the tool starts, so that the store form can offer it.
    const std::string base = register_test_base(dir_);
    const std::string folder = first_.substr(0, first_.rfind('/'));
    // The write helper takes a path below the test folder, so the leading part is cut from the
    // full path. The molecule file has to lie in the same folder as the data file to be found.
    dir_.write(folder.substr(dir_.file("").size()) + "/alanine.mol", "alanine\n  molfile\n");
    dir_.write("a/nmr_1d/10/acqus", "##TITLE= acqus\n");
    auto selection = std::make_unique<VuvodSelection>();
    // Loaded first, so that the fields not set here keep their stored values when the record is
    // saved again. The current base is pointed at another folder on purpose; nothing may be stored
    // there.
    vuvod_selection_load(selection.get());
    std::snprintf(selection->currentVuvod, sizeof selection->currentVuvod, "%s", dir_.file("other").c_str());
    std::snprintf(selection->compoundFilter, sizeof selection->compoundFilter, "Alanine");
    std::snprintf(selection->experimentFilter, sizeof selection->experimentFilter, "1H");
    vuvod_selection_save(selection.get());
    // Threshold mode 0, no exclusion regions, negatives removed, all three
    // attachments.
    settings_save("auto_prep_save_1", "%d %d %d %d %f %f %f %f %f %f %d %d %d", 1, 1, 0, 0, -0.1, -1.0, 120.0,
                  100.0, 3.5, 5.0, 1, 1, 1);
    int negatives = -1, entries = -1;
    std::string info_title;
    viewer_test::g_body = [&](ShellRecord* w) {
        ViewerObject* o = shell_viewer_state(w)->current;
        ASSERT_NE(o, nullptr);
        // This threshold comes back as CUTOFF=5000 in the stored history, which ties the recorded
        // command to the object's own setting.
        set_data_set_threshold(o, 0, 5000);
        plat::script_push(plat::step_click("OK"));  // the preparation form
        // Steps are used up in the order they are queued, so this one runs after the preparation
        // form is confirmed and reads the title of the window then open, before the next step
        // closes it.
        plat::script_push(plat::step_run([&](const plat::ScriptContext& c) { info_title = c.title; }));
        plat::script_push(plat::step_close());  // the info file's editor
        plat::script_push(define_new_key("solvent", "D2O"));
        entry("Auto prepare + save")->handler(nullptr, w, nullptr);
        const std::vector<int32_t> after = points(o);
        negatives = static_cast<int>(std::count_if(after.begin(), after.end(), [](int32_t v) { return v < 0; }));
        entries = o->history.count;
    };
    EXPECT_EQ(start(first_), 0);
    // An empty script shows that every expected dialog opened and took its step; a dialog left out
    // would leave steps behind.
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_EQ(negatives, 0);
    EXPECT_EQ(entries, 1);

    // The folder is built from the two filters saved above: the compound "Alanine", then the
    // experiment "1H".
    const std::string stored = base + "/ref/Alanine/1H/";
    EXPECT_TRUE(std::filesystem::exists(stored + "1r.cpr"));
    EXPECT_TRUE(std::filesystem::exists(stored + "acqus"));
    const std::string hist = read_text(stored + "1r.hist");
    EXPECT_NE(hist.find("N COMMANDS=1\n"), std::string::npos) << hist;
    EXPECT_NE(hist.find("COMMAND=\"PREP_AUTOPREP\""), std::string::npos);
    EXPECT_NE(hist.find("THRESMODE=0 CUTOFF=5000 RMNEGATIVE=1"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir_.file("other/ref")));
    EXPECT_EQ(info_title, "Edit the info file for this compound");
    // The info file and the molecule belong to the compound and lie one level above the
    // experiment, while the user keys lie beside the stored spectrum. The contents list repeats
    // the key after the path, separated by a semicolon.
    EXPECT_TRUE(std::filesystem::exists(base + "/ref/Alanine/info"));
    EXPECT_EQ(read_text(base + "/ref/Alanine/alanine.mol"), "alanine\n  molfile\n");
    EXPECT_NE(read_text(stored + "user_keys").find("KEY_solvent"), std::string::npos);
    EXPECT_NE(read_text(base + "/vuvod.contents").find("./ref/Alanine/1H/1r.cpr;KEY_solvent=D2O"), std::string::npos)
        << read_text(base + "/vuvod.contents");
    // The form's settings are stored, the exclusion file by its default.
    char exclusion_file[kSettingsTextSize] = {};
    ASSERT_EQ(settings_load("bucket.exclusion.fname", "%s", exclusion_file), 0);
    EXPECT_STREQ(exclusion_file, "exclusions.txt");
}

// "Save to spectra base" after a deleted area: the compressed companion
// rewritten and stored with the history beside it, into the spectra base
// and under the names the store form gives.
TEST_F(PrepWindowTest, SaveToSpectraBaseStoresTheUpdatedSpectrumWithItsHistory) {
    const std::string base = register_test_base(dir_);
    dir_.write("a/nmr_1d/10/acqus", "##TITLE= acqus\n");
    auto selection = std::make_unique<VuvodSelection>();
    vuvod_selection_load(selection.get());
    std::snprintf(selection->compoundFilter, sizeof selection->compoundFilter, "Glycine");
    std::snprintf(selection->experimentFilter, sizeof selection->experimentFilter, "1H");
    vuvod_selection_save(selection.get());
    // With both values 0 no editor for the info file or the keys gets a step in the script below;
    // two confirmations are enough to store the spectrum.
    settings_save("edit_comp_keys", "%d %d", 0, 0);
    std::string title;
    viewer_test::g_body = [&](ShellRecord* w) {
        ViewerObject* o = shell_viewer_state(w)->current;
        ASSERT_NE(o, nullptr);
        drag_ppm(w, o, 4.0f, 3.6f);
        entry("Delete area")->handler(nullptr, w, nullptr);
        // These steps are queued only after the deletion has finished. Placed earlier, they could
        // be taken while that command was still working through its drag.
        plat::script_push(plat::step_run([&](const plat::ScriptContext& c) { title = c.title; }));
        plat::script_push({plat::step_click("OK"), plat::step_click("OK")});  // base and names, attachments
        entry("Save to spectra base")->handler(nullptr, w, nullptr);
    };
    EXPECT_EQ(start(first_), 0);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_FALSE(title.empty());
    const std::string stored = base + "/ref/Glycine/1H/";
    ASSERT_TRUE(std::filesystem::exists(stored + "1r.cpr"));
    // The existence check just above keeps this from comparing two empty strings. Equal contents
    // mean that the stored file is the rewritten companion of the changed data.
    EXPECT_EQ(read_text(stored + "1r.cpr"), read_text(first_ + ".cpr"));
    const std::string hist = read_text(stored + "1r.hist");
    EXPECT_NE(hist.find("N COMMANDS=1\n"), std::string::npos) << hist;
    EXPECT_NE(hist.find("COMMAND=\"PREP_DEL_REGION\""), std::string::npos);
    EXPECT_EQ(read_text(stored + "1r.hist"), read_text(first_ + ".hist"));
    // The whole list is compared, so there may be no second line, and no key after the path since
    // none was defined.
    EXPECT_EQ(read_text(base + "/vuvod.contents"), "./ref/Glycine/1H/1r.cpr\n");
}

// A copy of the 2D example below dir/name; its data file.
std::string copy_2d_example(vexa_test::TempDir& dir, const std::string& name) {
    // Needs the examples that SetUp writes. The returned path leads to the copy's data file, so
    // several copies under different names can be changed independently.
    std::filesystem::create_directories(dir.file(name));
    std::filesystem::copy(dir.file("examples/nmr_2d"), dir.file(name + "/nmr_2d"),
                          std::filesystem::copy_options::recursive);
    dir.write(name + "/nmr_2d/10/acqus", "##TITLE= acqus\n");
    dir.write(name + "/nmr_2d/10/acqu2s", "##TITLE= acqu2s\n");
    return dir.file(name + "/") + vexa_demo::kExample2d;
}

// "Line shape analysis" on a 2D spectrum: the analysis stores a threshold
// at least the confirmed one; the simple noise removal instead deletes the
// points below it over the whole spectrum.
TEST_F(PrepWindowTest, LineShapeAnalysisOf2dOrSimpleNoiseRemoval) {
    const std::string data = copy_2d_example(dir_, "d");
    int32_t confirmed = 0, analysed = 0, small_left = -1;
    std::vector<std::string> entries;
    viewer_test::g_body = [&](ShellRecord* w) {
        ViewerObject* o = shell_viewer_state(w)->current;
        ASSERT_NE(o, nullptr);
        // The complete data are ensured before the first snapshot, because the comparisons below
        // run over the entire value array and not just over what is displayed.
        ASSERT_EQ(prep_ensure_full_data(o), 0);
        PrepData d = prep_working_data(o, 0);
        ASSERT_EQ(d.dim, 2);
        const std::vector<int32_t> before(d.values.begin(), d.values.end());
        // Counts values whose size is under the threshold, leaving out zeros because those are
        // already deleted. At 1000 it counts 999 and -1 but not 0, 1000 or -1000. The threshold is
        // captured by reference, so it must be set before the first call.
        const auto below = [&](const std::vector<int32_t>& v) {
            return std::count_if(v.begin(), v.end(), [&](int32_t x) { return x != 0 && x > -confirmed && x < confirmed; });
        };
        confirmed = 1000;
        ASSERT_GT(below(before), 0);
        set_data_set_threshold(o, 0, confirmed);
        // The second answer picks the method: No runs the line shape analysis, and Yes in the
        // later run picks the simple removal. The command names in the history confirm which one
        // ran.
        plat::script_push({plat::step_enter(), plat::step_answer(plat::BoxResult::No)});
        entry("Line shape analysis")->handler(nullptr, w, nullptr);
        analysed = data_set_threshold(o, 0);
        // The working data are fetched again after each command, so the comparison does not rest
        // on an older description of the values.
        d = prep_working_data(o, 0);
        EXPECT_NE(std::vector<int32_t>(d.values.begin(), d.values.end()), before);
        ASSERT_EQ(o->history.count, 1);
        EXPECT_EQ(o->history.entries[0].command + " " + o->history.entries[0].arguments,
                  "PREP_LINESHAPE CUTOFF=" + std::to_string(analysed));
        entry("Undo")->handler(nullptr, w, nullptr);
        d = prep_working_data(o, 0);
        EXPECT_EQ(std::vector<int32_t>(d.values.begin(), d.values.end()), before);
        // The analysis stored a threshold of its own, which may be higher, so the confirmed one is
        // set again to give the second run the same starting point.
        set_data_set_threshold(o, 0, confirmed);
        plat::script_push({plat::step_enter(), plat::step_answer(plat::BoxResult::Yes)});
        entry("Line shape analysis")->handler(nullptr, w, nullptr);
        d = prep_working_data(o, 0);
        small_left = static_cast<int32_t>(below(std::vector<int32_t>(d.values.begin(), d.values.end())));
        for (int k = 0; k < o->history.count; ++k)
            entries.push_back(o->history.entries[k].command + " " + o->history.entries[k].arguments);
    };
    EXPECT_EQ(start(data), 0);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_GE(analysed, confirmed);
    EXPECT_EQ(small_left, 0);
    ASSERT_EQ(entries.size(), 1u);
    // A search limited to position 0 tests how the text begins, and the trailing blank rules out a
    // longer command name. Only this entry is left because Undo dropped that of the analysis.
    EXPECT_EQ(entries[0].rfind("PREP_DEL_TR ", 0), 0u) << entries[0];
    EXPECT_NE(entries[0].find("FW_FCOL=1 FW_LCOL=256 FW_FROW=1 FW_LROW=256"), std::string::npos) << entries[0];
}

// Each inner list answers one file selection, in the order the selections are made. The queue is
// static and outlives a single test; assigning a new list to it discards whatever an earlier run
// left.
std::vector<std::vector<std::string>>& prep_selections() {
    static std::vector<std::vector<std::string>> queue;
    return queue;
}

// Takes the front list off the queue and lays its paths out in slots of 192 bytes: the second path
// starts at buffer + 192. The buffer must hold maximum such slots, and a path longer than 191
// characters is cut. No queued list or an empty one gives -1.
int prep_select_double(char** list, char* buffer, int maximum, int, int, int, const char*, const char*) {
    std::vector<std::string> paths;
    if (!prep_selections().empty()) {
        paths = prep_selections().front();
        prep_selections().erase(prep_selections().begin());
    }
    int n = 0;
    for (const std::string& p : paths) {
        if (n >= maximum) break;
        std::snprintf(buffer, 192, "%s", p.c_str());
        list[n++] = buffer;
        buffer += 192;
    }
    // The closing null comes after the last path, so the list needs room for maximum + 1 pointers.
    list[n] = nullptr;
    return n > 0 ? n : -1;
}

// The batch of the spectra with the reference's history into the test
// base, naming mode mode, the experiment "1H"; the viewer's objects after it.
class PrepBatchTest : public PrepWindowTest {
protected:
    void SetUp() override {
        PrepWindowTest::SetUp();
        std::filesystem::create_directories(dir_.file("c"));
        std::filesystem::copy(dir_.file("examples/nmr_1d"), dir_.file("c/nmr_1d"),
                              std::filesystem::copy_options::recursive);
        // The reference is a third copy, so its history can drive the batch without the reference
        // being one of the spectra, unless a test adds it.
        reference_ = dir_.file("c/") + vexa_demo::kExample1d;
        write_history(reference_, {{"PREP_REMOVE_ALL_NEG", ""}});
        base_ = register_test_base(dir_);
        for (const char* copy : {"a", "b"}) dir_.write(std::string(copy) + "/nmr_1d/10/acqus", "##TITLE= acqus\n");
        // The replaced selection is global to the program, which is why TearDown takes it out
        // again before the base class cleans up.
        general_data_select_set_answer(prep_select_double);
    }
    void TearDown() override {
        general_data_select_set_answer(nullptr);
        PrepWindowTest::TearDown();
    }
    // after: scripted answers for the run itself.
    int run_batch(int mode, const std::vector<std::string>& spectra, int molfiles = 0,
                  std::vector<plat::ScriptStep> after = {}) {
        // The settings are saved before the tool starts, so the batch form can be confirmed
        // without entering anything: the naming mode, the molecule switch and the experiment name
        // come from here.
        settings_save("prep_batch_mode2", "%d %d %d %s", mode, 0, molfiles, "1H");
        // Two selections follow each other in the batch, first the spectra to prepare and then the
        // one spectrum whose history is applied; swapping them would exchange their parts.
        prep_selections() = {spectra, {reference_}};
        int objects_after = -1;
        viewer_test::g_body = [&](ShellRecord* w) {
            plat::script_push({plat::step_answer(plat::BoxResult::Ok), plat::step_answer(plat::BoxResult::Ok),
                               plat::step_answer(plat::BoxResult::Ok), plat::step_click(base_),
                               plat::step_click("OK"), plat::step_enter()});
            // The extra answers come after those for the forms, so they serve boxes raised by the
            // run itself, such as a failure message. They are moved out of the parameter, so the
            // body is good for one run.
            plat::script_push(std::move(after));
            entry("Batch processing")->handler(nullptr, w, nullptr);
            // Started without a file, the viewer should hold no object after the batch either. The
            // result is then 0, while -1 shows that the body did not reach this line.
            objects_after = shell_viewer_state(w)->object_count;
        };
        EXPECT_EQ(start(""), 0);
        return objects_after;
    }
    std::string reference_, base_;
};

// Two copies prepared by the history of a third one and stored into a
// registered test spectra base under the names read from their name files,
// with the molecule found beside the data.
TEST_F(PrepBatchTest, BatchStoresEverySpectrumWithItsHistory) {
    const auto folder = [](const std::string& path) { return path.substr(0, path.rfind('/')); };
    // The leading blanks and the part from "#" on do not belong to the name: the spectrum must end
    // up under "Alanine".
    dir_.write(folder(first_).substr(dir_.file("").size()) + "/compound_name_file.txt", "  Alanine # first\n");
    dir_.write(folder(second_).substr(dir_.file("").size()) + "/compound_name_file.txt", "Valine\n");
    dir_.write(folder(first_).substr(dir_.file("").size()) + "/alanine.mol", "alanine\n");
    EXPECT_EQ(run_batch(3, {first_, second_}, 1), 0);
    EXPECT_EQ(read_text(base_ + "/ref/Alanine/alanine.mol"), "alanine\n");
    for (const char* compound : {"Alanine", "Valine"}) {
        SCOPED_TRACE(compound);
        const std::string stored = base_ + "/ref/" + compound + "/1H/";
        EXPECT_TRUE(std::filesystem::exists(stored + "1r.cpr"));
        EXPECT_NE(read_text(stored + "1r.hist").find("COMMAND=\"PREP_REMOVE_ALL_NEG\""), std::string::npos);
    }
    // The history is also written beside the source data, not only into the base.
    EXPECT_NE(read_text(first_ + ".hist").find("N COMMANDS=1"), std::string::npos);
}

// A missing name file ends the batch at that spectrum; the one stored
// before stays in the base.
TEST_F(PrepBatchTest, MissingNameFileEndsTheBatchKeepingWhatWasStored) {
    const auto folder = [](const std::string& path) { return path.substr(0, path.rfind('/')); };
    dir_.write(folder(first_).substr(dir_.file("").size()) + "/compound_name_file.txt", "Alanine\n");
    // The reference is placed last with a valid name file, behind the spectrum that has none. If
    // the batch went on after the failure, "Valine" would appear in the base.
    dir_.write(folder(reference_).substr(dir_.file("").size()) + "/compound_name_file.txt", "Valine\n");
    run_batch(3, {first_, second_, reference_}, 0, {plat::step_answer(plat::BoxResult::Ok)});
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_FALSE(std::filesystem::exists(base_ + "/ref/Valine"));
    // This message takes the one extra answer given to run_batch; the empty script above shows
    // that no step was left waiting.
    EXPECT_TRUE(shown_text(shown(), "could not copy all files to VUVOD"));
    EXPECT_TRUE(std::filesystem::exists(base_ + "/ref/Alanine/1H/1r.cpr"));
    EXPECT_EQ(read_text(base_ + "/vuvod.contents"), "./ref/Alanine/1H/1r.cpr\n");
}

// Naming by the data set's name in the data path (mode 0) and by its
// legend label, made from the data set (mode 1).
TEST_F(PrepBatchTest, CompoundNamesFromTheDataPathAndTheLegendLabel) {
    struct Case {
        int mode;
        std::string compound;
    };
    for (const Case& c : {Case{0, "nmr_1d"}, Case{1, "nmr_1d_10_1"}}) {
        SCOPED_TRACE(c.mode);
        // The base is emptied between the modes, so the second case cannot pass on files from the
        // first. The contents list is not removed, and the exact comparison below shows that it
        // then names only the new spectrum.
        std::filesystem::remove_all(base_ + "/ref");
        std::filesystem::create_directories(base_ + "/ref");
        EXPECT_EQ(run_batch(c.mode, {first_}), 0);
        EXPECT_TRUE(std::filesystem::exists(base_ + "/ref/" + c.compound + "/1H/1r.cpr"));
        EXPECT_EQ(read_text(base_ + "/vuvod.contents"), "./ref/" + c.compound + "/1H/1r.cpr\n");
    }
}

// A JRES symmetrisation in the reference history symmetrises every
// spectrum of a 2D batch: rows i and SI - 1 - i of the written companion
// agree, the middle rows keep their values.
TEST_F(PrepBatchTest, JresEntrySymmetrisesEvery2dSpectrum) {
    const std::vector<std::string> spectra = {copy_2d_example(dir_, "d1"), copy_2d_example(dir_, "d2")};
    // Replaces the 1D reference from SetUp before run_batch reads the member, and gets its own
    // history on the next line; the earlier reference plays no part in this test.
    reference_ = copy_2d_example(dir_, "r");
    write_history(reference_, {{"PREP_SYMMETRIZE_JRES", ""}});
    int k = 0;
    for (const std::string& data : spectra) {
        const std::string folder = data.substr(0, data.rfind('/'));
        dir_.write(folder.substr(dir_.file("").size()) + "/compound_name_file.txt", "Jres" + std::to_string(++k) + "\n");
    }
    EXPECT_EQ(run_batch(3, spectra), 0);
    // Counting starts again so that each spectrum meets the compound name it was given in the
    // first loop; both loops walk the list in the same order.
    k = 0;
    for (const std::string& data : spectra) {
        const std::string compound = "Jres" + std::to_string(++k);
        SCOPED_TRACE(compound);
        const std::string stored = base_ + "/ref/" + compound + "/1H/";
        const std::string companion = make_companion_name(data, "cpr");
        ASSERT_TRUE(std::filesystem::exists(stored + "Arr.cpr"));
        EXPECT_EQ(read_text(stored + "Arr.cpr"), read_text(companion));
        EXPECT_NE(read_text(stored + "Arr.hist").find("COMMAND=\"PREP_SYMMETRIZE_JRES\""), std::string::npos);
        auto h = std::make_unique<SpectrumHeader>();
        ASSERT_EQ(fb_read(h.get(), data.c_str()), 0);
        const int rows = h->SI[0], cols = h->SI[1];
        // Values are stored row after row, so the value at row i and column c has index i * cols +
        // c. The size is computed in std::size_t to keep the product from overflowing an int.
        std::vector<int32_t> m(static_cast<std::size_t>(rows) * cols);
        ASSERT_EQ(cpr_expand_file(h.get(), m), 0);
        int differing = 0;
        // Each row of the lower half is compared with its mirror image. With 256 rows i runs from
        // 0 to 126 against rows 255 down to 129, which leaves out rows 127 and 128.
        for (int i = 0; i <= rows / 2 - 2; ++i)
            for (int c = 0; c < cols; ++c)
                differing += m[static_cast<std::size_t>(i) * cols + c] !=
                             m[static_cast<std::size_t>(rows - 1 - i) * cols + c];
        EXPECT_EQ(differing, 0);
        // The two middle rows are not compared: they differ as in the data.
        const auto row = [&](int i) { return std::vector<int32_t>(m.begin() + i * cols, m.begin() + (i + 1) * cols); };
        EXPECT_NE(row(rows / 2 - 1), row(rows / 2));
    }
}

// "Repeat from history" carries a recorded segment's window to a target of
// twice the points over the same ppm range: the points replaced are those
// of the carried window, not the recorded point numbers.
TEST_F(PrepWindowTest, RepeatFromHistoryCarriesSegmentWindows) {
    vexa_test::TempDir target_dir;
    std::vector<int32_t> data(32768);
    // Gives reproducible values between -10000 and 10010 that jump from point to point: -2081 at
    // index 1, 5838 at index 2 and -6254 at index 3. A smooth segment laid over them is bound to
    // show.
    for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<int32_t>((k * 7919) % 20011) - 10000;
    const std::string target = cpress_test::DiskDataSet(target_dir).make_1d(data, 10.0, 0);
    // The plain window fixture does not reset this selection, so the test takes it out itself at
    // its end.
    general_data_select_set_answer(prep_select_double);
    struct Case {
        const char* keyword;
        std::string arguments;
    };
    const Case cases[] = {
        {"PREP_LINEAR_SEGMENT", "HWIDTH=0 FW_FCOL=1000 FW_LCOL=1100 FW_FROW=0 FW_LROW=0"},
        {"PREP_BEZIER", "FW_FCOL=1000 FW_LCOL=1100 FW_FROW=0 FW_LROW=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        write_history(first_, {{c.keyword, c.arguments}});
        std::vector<int32_t> before, after, expected;
        Region window{};
        int entries = -1;
        viewer_test::g_body = [&](ShellRecord* w) {
            ViewerObject* o = shell_viewer_state(w)->current;
            ASSERT_NE(o, nullptr);
            before = points(o);
            auto source = std::make_unique<SpectrumHeader>();
            ASSERT_EQ(fb_read(source.get(), first_.c_str()), 0);
            // Carries the recorded window over with both headers, the way a replay between
            // different spectra needs it. Points 1000 to 1100 should land near 2000 to 2200, as
            // the target has twice the points over the same range; the limits 1900 and 2300 below
            // allow for the shift.
            history_get_window(&window, source.get(), object_data_header(o, 0), c.arguments.c_str());
            prep_selections() = {{first_}};
            plat::script_push(plat::step_click("OK"));  // every entry of the check list
            entry("Repeat from history")->handler(nullptr, w, nullptr);
            after = points(o);
            entries = o->history.count;
        };
        ASSERT_EQ(start(target), 0);
        EXPECT_EQ(plat::script_steps_left(), 0u);
        ASSERT_EQ(before.size(), 32768u);
        EXPECT_GT(window.first_col, 1900);
        EXPECT_LT(window.last_col, 2300);
        expected = before;
        // The expected result is made by running the matching segment routine on the untouched
        // copy with the carried window. The last argument 0 of the line version equals the
        // HWIDTH=0 of the recorded entry.
        if (std::string(c.keyword) == "PREP_BEZIER")
            ASSERT_TRUE(prep_bezier_segment_row(expected, window.first_col, window.last_col));
        else
            ASSERT_TRUE(prep_line_segment_row(expected, window.first_col, window.last_col, 0));
        // Makes sure the segment changes something, so that agreement with the expected values
        // cannot come from a replay without effect.
        EXPECT_NE(expected, before);
        EXPECT_EQ(after, expected);
        // Compares the 101 values from index 1000 to 1100. They must be unchanged, which would
        // fail if the recorded point numbers had been used on the larger target as they stand.
        EXPECT_TRUE(std::equal(after.begin() + 1000, after.begin() + 1101, before.begin() + 1000));
        EXPECT_EQ(entries, 1);
    }
    general_data_select_set_answer(nullptr);
}

// A chosen spectrum without a readable history says so and changes nothing:
// neither the data nor the history, and Undo finds no backup of it.
TEST_F(PrepWindowTest, RepeatFromHistoryWithoutHistorySaysSo) {
    general_data_select_set_answer(prep_select_double);
    std::vector<int32_t> before, after, undone;
    int entries = -1;
    viewer_test::g_body = [&](ShellRecord* w) {
        ViewerObject* o = shell_viewer_state(w)->current;
        ASSERT_NE(o, nullptr);
        before = points(o);
        // The second copy is offered as the source because no test step here gives it a history.
        // The check after the run makes sure that asking for one has not created the file either.
        prep_selections() = {{second_}};
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        entry("Repeat from history")->handler(nullptr, w, nullptr);
        after = points(o);
        entries = o->history.count;
        entry("Undo")->handler(nullptr, w, nullptr);
        undone = points(o);
    };
    EXPECT_EQ(start(first_), 0);
    // Taken out before the first ASSERT below, so an early return from the test cannot leave the
    // replacement in place.
    general_data_select_set_answer(nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_TRUE(shown_text(shown(), "No preparation command history available for selected spectrum"));
    EXPECT_FALSE(std::filesystem::exists(history_file_name(second_)));
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(after, before);
    EXPECT_EQ(undone, before);
    EXPECT_EQ(entries, 0);
}

}  // namespace prep_window_test
