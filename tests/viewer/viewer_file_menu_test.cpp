// File-menu and Arrange commands in a started viewer: Open with its filter,
// the MS file question, Collect's name limit, Take apart, Exit, and the
// object popup's close commands.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/list_line_locator.h"
#include "common/temp_dir.h"
#include "platform/ctl_listview.h"
#include "platform/script_queue.h"
#include "platform/win_system.h"
#include "toolkit/WDialog.h"
#include "toolkit/WShell.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_file.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_requests.h"
#include "viewer/Viewer_window.h"
#include "viewer/viewer_test_fixture.h"

namespace {

// Each test queues its dialog answers with script_push first and then calls the command directly.
// The call returns when the dialogs are done, so the checks can follow at once. Pushing after the
// call would come too late for the dialog that needs the answer.
class FileMenuTest : public viewer_test::LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        // The close tests pick entries with step_click_line, and this locator serves such clicks
        // in report lists.
        plat::script_line_locator_set(plat::kCtlReportList, vexa_test::locate_list_line);
    }
    // A 1D data set of our own below "<dir>/<name>".
    std::string one_d(const std::string& name) {
        // One peak at 5.0 in a 10.0 wide set of 512 points. Callers assert that the returned path
        // is not empty before they use it.
        return viewer_test::write_1d(dir_.file(name), 512, 400.13, 10.0, 10.0, {{5.0, 1.0e6}});
    }
    // Runs body in a started viewer; fails when it never ran.
    void in_viewer(const std::function<void(ShellRecord*)>& body) {
        // An ASSERT in the body leaves only the lambda, and a body that is never called fails
        // nothing at all. The flag is set before body runs, so it tells "not started" apart from a
        // failed check inside.
        bool ran = false;
        with_viewer([&](ShellRecord* w) {
            ran = true;
            body(w);
        });
        EXPECT_TRUE(ran);
    }
    // An object of kind made in memory, with n data sets named path.
    static ViewerObject* in_memory(ViewerState* s, ObjectKind kind, int n, const char* path) {
        // object_for_input_mode takes its decision from the state, so the mode is forced to
        // kInputNew for this one call and then put back. TakeApartLoadsAsManyAsThereIsRoomFor
        // relies on that: it sets kInputAddSameKind, fills the viewer through this helper and
        // still expects its own mode at the end.
        const int saved = s->input_mode;
        s->input_mode = kInputNew;
        ViewerObject* o = object_for_input_mode(s, kind);
        s->input_mode = saved;
        if (o == nullptr) return nullptr;
        // A new object already has one data set, so the count starts at 1: n = 1 adds nothing, n =
        // 256 adds 255.
        for (int i = 1; i < n; ++i) add_data_set(o, kind);
        // Runs to the object's own count and not to n, so a failed add_data_set never leads to a
        // header that does not exist.
        for (int i = 0; i < o->data_set_count; ++i) {
            SpectrumHeader* h = object_data_header(o, i);
            std::snprintf(h->path, sizeof h->path, "%s", path);
        }
        return o;
    }
};

std::vector<std::string> filter_names(const plat::FileDialogRequest& r) {
    std::vector<std::string> out;
    for (const plat::FileFilter& f : r.filters) out.push_back(f.name);
    return out;
}

// The scripted file step copies the request into seen, which lets the test check what the dialog
// was given, and answers with a path or, for Cancel, with nullopt.
TEST_F(FileMenuTest, OpenOffersTheAcceptedKindsAndRemembersTheChoice) {
    const std::string path = one_d("open");
    ASSERT_FALSE(path.empty());
    in_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        plat::FileDialogRequest seen;
        auto answer = [&seen](std::optional<std::string> a) {
            // The step runs after answer() has returned, so a is captured by value; seen belongs
            // to the enclosing body and outlives the step.
            return plat::step_file([&seen, a](const plat::FileDialogRequest& r) {
                seen = r;
                return a;
            });
        };
        plat::script_push(answer(path));
        open_file_dialog(nullptr, w, nullptr);
        EXPECT_EQ(seen.title, "Select file for display");
        EXPECT_EQ(seen.proposed, "1r");
        EXPECT_EQ(filter_names(seen),
                  (std::vector<std::string>{"all", "NMR spectra", "MS spectra", "UV spectra", "Molecules",
                                            "Chromatogram", "ZOR Chrom.", "KWEL protocol", "DRAMIN index"}));
        // Fatal, because the next line indexes the filters.
        ASSERT_EQ(seen.filters.size(), 9u);
        EXPECT_EQ(seen.filters[1].pattern, "1r;2rr;3rrr;*.ft2;*.tsv");
        ASSERT_EQ(s->object_count, 1);
        EXPECT_EQ(data_set_origin(s->objects[0].get(), 0), 128);
        // The chosen path goes to the settings under this key, and the second dialog below starts
        // from it.
        char stored[kSettingsTextSize] = {};
        ASSERT_EQ(settings_load("viewer_open_spectra", "%s", stored), 0);
        EXPECT_EQ(stored, path);
        // The command must give the state back on each way out. A value left here would make later
        // commands refuse to run, as the busy case in CloseObjectsWritesBackThePickedOnes shows.
        EXPECT_EQ(s->command_state, 0);

        // The next time it starts at the stored name; Cancel loads nothing.
        plat::script_push(answer(std::nullopt));
        open_file_dialog(nullptr, w, nullptr);
        // The request carries the stored path in two parts, so they are joined again. Only the
        // last 12 characters are compared, which leaves room for another spelling of the leading
        // folders; the path has to be at least that long for the subtraction to hold.
        EXPECT_NE((seen.folder + "/" + seen.proposed).find(path.substr(path.size() - 12)), std::string::npos)
            << seen.folder << " " << seen.proposed;
        EXPECT_EQ(s->object_count, 1);
        EXPECT_EQ(s->command_state, 0);
    });
}

TEST_F(FileMenuTest, NetCdfAsksForOneSpectrumAndReportsAMissingOne) {
    const std::string missing = dir_.file("none.cdf");
    in_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        std::string title, label;
        // The script runs in order: read title and label while the dialog is up, move to the
        // field, put in the name, confirm with Enter, then answer the message box that follows.
        // Each pointer on the way to the label is tested, so an unexpected dialog gives an empty
        // label and a failed check, not a crash.
        plat::script_push({plat::step_run([&](const plat::ScriptContext& c) {
                               title = c.title;
                               const auto* d = static_cast<const DialogRecord*>(c.record);
                               if (d != nullptr && !d->field_ptrs.empty() && d->field_ptrs[0] != nullptr &&
                                   d->field_ptrs[0]->label != nullptr)
                                   label = d->field_ptrs[0]->label;
                           }),
                           plat::step_focus_field(2), plat::step_run([&](const plat::ScriptContext&) {
                               if (plat::Window f = plat::focus_get()) plat::window_text_set(f, missing);
                           }),
                           plat::step_enter(), plat::step_answer(plat::BoxResult::Ok)});
        open_netcdf_file(nullptr, w, nullptr);
        EXPECT_EQ(title, "Select MS spectrum in netCDF format");
        EXPECT_EQ(label, "Mass spectrum ");
        EXPECT_TRUE(box_with("Spectrum not found\n" + missing));
        // The name is stored although the file could not be opened, so a mistyped name is there to
        // be corrected next time.
        char stored[kSettingsTextSize] = {};
        ASSERT_EQ(settings_load("netcdf_file", "%s", stored), 0);
        EXPECT_EQ(stored, missing);
        EXPECT_EQ(s->object_count, 0);
        EXPECT_EQ(s->command_state, 0);

        // Cancelled: nothing.
        const std::size_t boxes = shown().size();
        // Boxes add up in shown() over the test, and the one from the first half is still in it.
        // Hence the count is compared, not whether the list is empty.
        plat::script_push(plat::step_escape());
        open_netcdf_file(nullptr, w, nullptr);
        EXPECT_EQ(shown().size(), boxes);
        EXPECT_EQ(s->command_state, 0);
    });
}

// The writer is a plain function and cannot capture the test's locals, so it records here. The
// list lives as long as the program, which is why the test clears it before use.
std::vector<std::string>& close_test_written() {
    static std::vector<std::string> written;
    return written;
}
// Records the path and touches no file, so made-up names such as "/d/1/1r" will do.
int close_test_fb_write(SpectrumHeader* h) {
    close_test_written().push_back(h->path);
    return 0;
}

// "Close objects": the picked objects are written back and go, the one left
// becomes current; an LC-MS object takes its attached MS object along. A
// cancelled pick list or a busy window changes nothing.
TEST_F(FileMenuTest, CloseObjectsWritesBackThePickedOnes) {
    in_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        close_test_written().clear();
        WriteBackWriters table;
        table.fb_write = close_test_fb_write;
        // Registering returns the table that was in force; it is kept and put back at the end,
        // because the registration outlives this test.
        const WriteBackWriters saved = write_back_register(table);
        ViewerObject* first = in_memory(s, kKind1D, 1, "/d/1/1r");
        ViewerObject* second = in_memory(s, kKind1D, 1, "/d/2/1r");
        ViewerObject* third = in_memory(s, kKind1D, 1, "/d/3/1r");
        ASSERT_TRUE(first && second && third);
        // The third object is made current on purpose. It is among those closed below, so the
        // current pointer has to move to another object.
        select_object_ptr(s, third);

        plat::script_push(plat::step_click("Cancel"));
        close_objects(nullptr, w, nullptr);
        EXPECT_EQ(s->object_count, 3);
        EXPECT_EQ(s->command_state, 0);
        // With the state busy a message box comes up in place of the pick list, hence the Ok
        // answer. The state is set by hand and so must be reset by hand.
        s->command_state = kCommandBusy;
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        close_objects(nullptr, w, nullptr);
        EXPECT_EQ(s->object_count, 3);
        s->command_state = 0;
        EXPECT_TRUE(close_test_written().empty());

        plat::script_push({plat::step_click_line(0), plat::step_click_line(2, plat::kStateControl),
                           plat::step_click("OK")});
        close_objects(nullptr, w, nullptr);
        ASSERT_EQ(s->object_count, 1);
        // The object left moves from index 1 to index 0 but keeps its address, so the raw pointers
        // taken earlier can still be compared.
        EXPECT_EQ(s->objects[0].get(), second);
        EXPECT_EQ(s->current, second);
        // Write-back follows the order of the object list. The refused and cancelled attempts
        // before added nothing.
        EXPECT_EQ(close_test_written(), (std::vector<std::string>{"/d/1/1r", "/d/3/1r"}));
        EXPECT_EQ(s->command_state, 0);

        ViewerObject* run = in_memory(s, kKindMs2D, 1, "/d/run.2rr");
        ViewerObject* scan = in_memory(s, kKindMs1D, 1, "/d/run.2rr");
        ASSERT_TRUE(run && scan);
        run->attached = scan;
        scan->attached_marker = kAttachedMarker;
        plat::script_push({plat::step_click_line(1), plat::step_click("OK")});
        close_objects(nullptr, w, nullptr);
        ASSERT_EQ(s->object_count, 1);
        EXPECT_EQ(s->objects[0].get(), second);
        write_back_register(saved);
    });
}

// A 257th name stops the collection: the object that would need it stays
// as it was, the names gathered before are loaded into one object.
TEST_F(FileMenuTest, CollectStopsAtTheOverlayLimit) {
    const std::string path = one_d("collect");
    ASSERT_FALSE(path.empty());
    in_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        load(w, {path});
        ASSERT_EQ(s->object_count, 1);
        // The loaded object gives 1 name and this one would add 256, which makes 257, one above
        // the limit.
        ViewerObject* many = in_memory(s, kKind1D, kMaxDataSets, "/none/1r");
        ASSERT_NE(many, nullptr);
        ASSERT_EQ(many->data_set_count, 256);
        plat::script_push({plat::step_click("AutoSelect"), plat::step_click("OK"),
                           plat::step_answer(plat::BoxResult::Ok)});
        collect_objects(nullptr, w, nullptr);
        EXPECT_TRUE(box_with("maximum number of overlaid spectra (256) exceeded"));
        ASSERT_EQ(s->object_count, 2);
        // The loaded object was at index 0. It was taken out and its single name loaded again as a
        // new object at the end, so the untouched one moves up to index 0.
        EXPECT_EQ(s->objects[0].get(), many);
        EXPECT_EQ(many->data_set_count, 256);
        EXPECT_EQ(s->objects[1]->data_set_count, 1);
        EXPECT_STREQ(data_set_name(s->objects[1].get(), 0), path.c_str());
        EXPECT_EQ(s->command_state, 0);

        // Mixed kinds are refused with nothing changed.
        ViewerObject* two = in_memory(s, kKind2D, 1, "/none/2rr");
        ASSERT_NE(two, nullptr);
        // The list now holds two 1D objects and one 2D object, so selecting all of them mixes the
        // kinds.
        plat::script_push({plat::step_click("AutoSelect"), plat::step_click("OK"),
                           plat::step_answer(plat::BoxResult::Ok)});
        collect_objects(nullptr, w, nullptr);
        EXPECT_TRUE(box_with("Only spectra of the same type can be collected,\nplease select again"));
        EXPECT_EQ(s->object_count, 3);
        EXPECT_EQ(s->command_state, 0);
    });
}

TEST_F(FileMenuTest, TakeApartLoadsAsManyAsThereIsRoomFor) {
    const std::string a = one_d("a"), b = one_d("b"), c = one_d("c");
    ASSERT_FALSE(a.empty() || b.empty() || c.empty());
    in_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        load(w, {a});
        ASSERT_EQ(s->object_count, 1);
        ViewerObject* overlay = s->objects[0].get();
        // An object with a single data set has nothing to take apart; the command answers with a
        // box and leaves the object alone.
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        take_apart_object(nullptr, w, nullptr);
        EXPECT_TRUE(box_with("This command can only be applied to overlaid spectra"));
        EXPECT_EQ(s->object_count, 1);

        // In this mode b and c join the object that already holds a, which makes the overlay of
        // three.
        s->input_mode = kInputAddSameKind;
        load(w, {b, c});
        ASSERT_EQ(overlay->data_set_count, 3);
        while (s->object_count < 255) ASSERT_NE(in_memory(s, kKind1D, 1, "/none/1r"), nullptr);
        // The command works on the current object, so the overlay is selected again after the
        // others were made.
        select_object_ptr(s, overlay);
        take_apart_object(nullptr, w, nullptr);
        // 255 objects leave room for one more. Of the three data sets only the first, a, gets an
        // object of its own, at index 255.
        ASSERT_EQ(s->object_count, 256);
        EXPECT_EQ(overlay->data_set_count, 3);  // the overlay stays
        EXPECT_STREQ(data_set_name(s->objects[255].get(), 0), a.c_str());
        // Data set a went into a new object although the mode says to add to an existing one, and
        // afterwards the mode is what it was before the command.
        EXPECT_EQ(s->input_mode, kInputAddSameKind);
        EXPECT_EQ(s->command_state, 0);
    });
}

// Popup "close" of an attached object clears its parent's link; "select +
// close" offers every data set and closes the chosen ones.
TEST_F(FileMenuTest, PopupCloseCommands) {
    in_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        // A default table replaces the writers in force while objects with made-up paths are
        // closed; the saved one goes back at the end.
        WriteBackWriters none;
        const WriteBackWriters saved = write_back_register(none);
        ViewerObject* parent = in_memory(s, kKind1D, 3, "/none/1r");
        ViewerObject* child = in_memory(s, kKind1D, 1, "/none/m/1r");
        ASSERT_TRUE(parent && child);
        parent->attached = child;
        child->attached_marker = kAttachedMarker;
        // No popup is opened here. The test fills in what the commands read from it: the object
        // index, and further down the data set index.
        s->popup.active = 1;
        s->popup.object_index = 1;
        close_object_cmd(nullptr, w, nullptr);
        EXPECT_EQ(s->popup.active, 0);
        ASSERT_EQ(s->object_count, 1);
        // The child is destroyed with the close, so a link left in the parent would point to freed
        // memory.
        EXPECT_EQ(parent->attached, nullptr);

        // The three data sets cover the sources of an offered name. The first has a label, which
        // wins over its path; the second has only a path; the third has an empty path, and its
        // legend text is not used, so it shows as "?".
        std::snprintf(data_set_label(parent, 0), kDataSetLabelSize, "first");
        std::snprintf(object_data_header(parent, 1)->path, kFbPathSize, "/d/second/1r");
        *data_set_info_2_ref(parent, 2) = "legend";
        object_data_header(parent, 2)->path[0] = '\0';
        std::vector<std::string> offered;
        // Goes through the child windows of the dialog and copies the text of each list that has
        // lines. It has to be the first step, because the dialog is gone after OK.
        auto texts = plat::step_run([&](const plat::ScriptContext& c) {
            for (plat::Window l : plat::window_children(c.window))
                if (plat::list_count(l) > 0)
                    for (int i = 0; i < plat::list_count(l); ++i) offered.push_back(plat::list_item_text(l, i, 0));
        });
        // With the child closed, index 0 is the parent.
        s->popup.object_index = 0;
        plat::script_push({texts, plat::step_click_line(0), plat::step_click_line(2, plat::kStateControl),
                           plat::step_click("OK")});
        select_and_close_cmd(nullptr, w, nullptr);
        EXPECT_EQ(offered, (std::vector<std::string>{"first", "/d/second/1r", "?"}));
        ASSERT_EQ(s->object_count, 1);
        ASSERT_EQ(parent->data_set_count, 1);
        EXPECT_STREQ(data_set_name(parent, 0), "/d/second/1r");
        EXPECT_EQ(parent->data_sets[0].aligned, 1);

        // The data-set "close" removes the popup data set only.
        ASSERT_NE(add_data_set(parent, kKind1D), nullptr);
        std::snprintf(object_data_header(parent, 1)->path, kFbPathSize, "/d/third/1r");
        s->popup.active = 1;
        // Removes the data set at index 0, and "/d/third/1r" moves down from index 1 into its
        // place.
        s->popup.data_set = 0;
        close_data_set_cmd(nullptr, w, nullptr);
        EXPECT_EQ(s->popup.active, 0);
        ASSERT_EQ(parent->data_set_count, 1);
        EXPECT_STREQ(data_set_name(parent, 0), "/d/third/1r");

        // Cancelled: nothing; every data set chosen: the object goes.
        plat::script_push(plat::step_click("Cancel"));
        select_and_close_cmd(nullptr, w, nullptr);
        EXPECT_EQ(s->object_count, 1);
        // AutoSelect takes every line. An object without data sets is not kept, so the object list
        // ends empty and current is null.
        plat::script_push({plat::step_click("AutoSelect"), plat::step_click("OK")});
        select_and_close_cmd(nullptr, w, nullptr);
        EXPECT_EQ(s->object_count, 0);
        EXPECT_EQ(s->current, nullptr);
        write_back_register(saved);
    });
}

// Exit: refused while an interactive command runs; otherwise the settings
// and the font class are stored before any data set is written back, and
// the window closes.
std::function<void(ShellRecord*)> g_exit_body;
// Posts the body to the shell window, so it runs from message handling and not inside the start
// callback. The posted function has no captures and reaches the test's code through g_exit_body.
void exit_test_start_cb(int, char**, ShellRecord* shell) {
    service_request_post(shell->window, [](ShellRecord* w) {
        if (g_exit_body) g_exit_body(w);
    });
}
// One entry for each data set written back: the stored font class, -1 when the settings are there
// but lack the key, -2 when the session file is absent or has no "d: " in it.
std::vector<int>& exit_test_fonts_seen() {
    static std::vector<int> seen;
    return seen;
}
int exit_test_fb_write(SpectrumHeader*) {
    char path[kSessionPathSize] = {};
    // Runs in the middle of the exit and looks at what is on disk at that moment, which is how the
    // test proves the order. The file is read only when its path could be built.
    const bool settings = session_file_path(path, sizeof path, "viewer_config") == 0 &&
                          vexa_test::read_file(path).find("d: ") != std::string::npos;
    exit_test_fonts_seen().push_back(settings ? settings_load_int("morvena_X11.fonts", -1) : -2);
    return 0;
}

TEST_F(FileMenuTest, ExitStoresSettingsThenWritesBackAndCloses) {
    const std::string path = one_d("exit");
    ASSERT_FALSE(path.empty());
    exit_test_fonts_seen().clear();
    bool refused = false, closed = false;
    // The body refers to locals of the test, so g_exit_body is cleared as soon as viewer_start has
    // returned.
    g_exit_body = [&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        load(w, {path});
        ASSERT_EQ(s->object_count, 1);
        WriteBackWriters table;
        table.fb_write = exit_test_fb_write;
        write_back_register(table);
        s->command_state = kCommandInteractive;
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        exit_viewer_cmd(nullptr, w, nullptr);
        // A refused exit must leave everything in place: the window, the root's state, the object,
        // and no write-back.
        refused = plat::window_valid(w->window) && get_viewer_root()->state != nullptr && s->object_count == 1 &&
                  exit_test_fonts_seen().empty();
        s->command_state = 0;
        // The handle is copied before the exit, since the shell record may be gone with its window
        // afterwards.
        const plat::Window window = w->window;
        exit_viewer_cmd(nullptr, w, nullptr);
        closed = !plat::window_valid(window);
    };
    std::vector<std::string> args = {"viewer"};
    // Ends with a null pointer, as the argv of main does; the strings stay in args for the whole
    // run.
    std::vector<char*> argv = {args[0].data(), nullptr};
    EXPECT_EQ(viewer_start(1, argv.data(), nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr,
                           exit_test_start_cb, kViewerTitleStem, nullptr, nullptr),
              0);
    g_exit_body = nullptr;
    write_back_register_defaults();
    EXPECT_TRUE(refused);
    EXPECT_TRUE(closed);
    // Exactly one write-back, and by then the settings file and font class 1 were already stored.
    // A write-back that came first would show -1 or -2.
    EXPECT_EQ(exit_test_fonts_seen(), (std::vector<int>{1}));
    EXPECT_EQ(get_viewer_root()->state, nullptr);
}

}  // namespace
