// Shell windows: children by style, layout, creation failures, closing,
// dropped files, font cells and profiles.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "shell_fixture.h"
#include "platform/ctl_base.h"
#include "platform/ctl_edit.h"
#include "platform/menu_system.h"
#include "toolkit/WMenu.h"

namespace {

using vexa_test::ShellTest;

// Asks for each panel the layout knows, so that the first test covers the full stack of toolbar,
// message line, drawing area and info line.
constexpr uint32_t kToolStyle = kShellToolbar | kShellInfoLine | kShellGraphArea | kShellMessageLine;
// Holds just the ending null. Such a list still gives the shell a menu bar, whereas a null list
// pointer gives none.
MenuEntry* const kNoMenus[] = {nullptr};  // a menu list without entries

bool same(const plat::WinRect& r, int x, int y, int w, int h) {
    return r.x == x && r.y == y && r.width == w && r.height == h;
}

TEST_F(ShellTest, OpenBuildsChildrenByStyleAndLaysThemOut) {
    ShellRecord* rec = ShellOpen(nullptr, nullptr, "Tool", kToolStyle, 800, 620, kNoMenus);
    ASSERT_NE(rec, nullptr);
    ASSERT_TRUE(plat::window_valid(rec->window));
    // ShellOpen allocated the record, so it is freed together with its window;
    // CallerRecordSurvivesItsWindow shows the other case.
    EXPECT_EQ(rec->owned, 1);
    EXPECT_TRUE(rec->style & kShellMenuBar);  // widened by the menu list
    EXPECT_NE(rec->menu_bar, nullptr);
    EXPECT_STREQ(rec->name, "Tool");
    EXPECT_EQ(plat::window_text(rec->window), "Tool");
    // The height asked for is meant for the drawing area, so each part adds its own: 28 for the
    // toolbar, 28 for the menu bar, 24 for the message line and 24 for the info line, 724 in all.
    EXPECT_EQ(rec->height, 620 + 28 + 28 + 24 + 24);
    EXPECT_EQ(ShellRecordOf(rec->window), rec);
    // The record can be found from the drawing child as well as from the shell, so callbacks on
    // either window reach the same state.
    EXPECT_EQ(ShellRecordOf(rec->drawing_child), rec);
    EXPECT_EQ(plat::window_class_name(rec->drawing_child), "GraphArea");
    EXPECT_EQ(plat::window_class_name(rec->toolbar_panel), "SimpleW");
    // The info line is the bar itself, while the message line is a separate window inside its
    // panel.
    EXPECT_EQ(rec->info_line, rec->info_bar);
    EXPECT_EQ(rec->toolbar_height, 28);
    EXPECT_EQ(rec->message_height, 24);
    EXPECT_EQ(rec->info_height, plat::window_rect(rec->info_bar).height);
    EXPECT_EQ(plat::window_parent(rec->message_line), rec->message_panel);

    const plat::WinRect c = plat::client_rect(rec->window);
    // The real height of the info bar is measured, and the expected positions are built on it
    // instead of on the 24 added above.
    const int W = c.width, H = c.height, ih = rec->info_height;
    EXPECT_EQ(W, 800);
    EXPECT_TRUE(same(rel(rec->toolbar_panel), 0, 0, W, 28));
    EXPECT_TRUE(same(rel(rec->message_panel), 0, 28, W, 24));
    // Relative to its panel and not to the shell: 10 free on the left and right, 4 above and
    // below, which leaves 16 of the 24.
    EXPECT_TRUE(same(rel(rec->message_line), 10, 4, W - 20, 24 - 8));
    EXPECT_TRUE(same(rel(rec->info_bar), 0, H - ih, W, ih));
    // Starts one pixel below the message panel, at 28 + 24 + 1 = 53.
    EXPECT_TRUE(same(rel(rec->drawing_child), 0, 28 + 24 + 1, W, H - 28 - ih - 24));
    // The drawing area gets the height asked for.
    EXPECT_EQ(plat::client_rect(rec->drawing_child).height, 620);

    // A resize lays the children out again.
    plat::inject_resize(rec->window, 600, 500);
    // Measured again because the client height need not be the 500 passed in. No messages are run
    // in between, so the layout must be done when inject_resize returns.
    const int H2 = plat::client_rect(rec->window).height;
    EXPECT_TRUE(same(rel(rec->info_bar), 0, H2 - ih, 600, ih));
    EXPECT_TRUE(same(rel(rec->drawing_child), 0, 53, 600, H2 - 28 - ih - 24));
}

TEST_F(ShellTest, HeightAdditionsClippingAndPlainShell) {
    ShellRecord* rec = ShellOpen(nullptr, nullptr, "a", kShellToolbar | kShellMessageLine | kShellInfoLine, 300, 400,
                                 kNoMenus);
    // The sum without a drawing area: 400 + 28 + 28 + 24 + 24. The parts add their heights whether
    // or not there is an area to protect.
    EXPECT_EQ(rec->height, 504);
    ShellRecord* big = ShellOpen(nullptr, nullptr, "b", 0, 5000, 3000, nullptr);
    // Sizes beyond the screen are cut to it, and the record holds the cut values. With style 0 the
    // child pointers stay null, so code using them has to check first.
    EXPECT_EQ(big->width, 1280);
    EXPECT_EQ(big->height, 1024);
    EXPECT_EQ(big->menu_bar, nullptr);
    EXPECT_EQ(big->toolbar_panel, nullptr);
    EXPECT_EQ(big->drawing_child, nullptr);
    EXPECT_EQ(big->info_line, nullptr);
    ShellRecord* at10 = ShellOpen(nullptr, nullptr, "c", kShellAt10, 100, 100, nullptr);
    EXPECT_EQ(plat::window_rect(at10->window).x, 10);
    EXPECT_EQ(plat::window_rect(at10->window).y, 10);
    ShellRecord* text = ShellOpen(nullptr, nullptr, "d", kShellTextEdit, 100, 100, nullptr);
    // A text shell keeps its edit control in drawing_child, the same field the graphic shells use.
    EXPECT_EQ(plat::window_class_name(text->drawing_child), plat::kCtlEdit);
}

TEST_F(ShellTest, HiddenCentredShellIsPlacedOverItsOwner) {
    ShellRecord* owner = ShellOpen(nullptr, nullptr, "owner", kShellAt10, 400, 300, nullptr);
    // The window is created hidden, placed over its owner and then shown, so it ends up visible in
    // spite of the style's name.
    ShellRecord* rec =
        ShellOpen(owner->window, nullptr, "child", kShellOwned | kShellHiddenCentred, 200, 100, nullptr);
    EXPECT_EQ(plat::window_owner(rec->window), owner->window);
    EXPECT_TRUE(plat::window_shown(rec->window));
    const plat::WinRect o = plat::window_rect(owner->window);
    const plat::WinRect r = plat::window_rect(rec->window);
    // Centre of the owner less half of the child's own size, 200 / 2 and 100 / 2.
    EXPECT_EQ(r.x, (o.x + o.right()) / 2 - 100);
    EXPECT_EQ(r.y, (o.y + o.bottom()) / 2 - 50);
    // Without the owner bit the parent is dropped.
    ShellRecord* free_rec = ShellOpen(owner->window, nullptr, "free", 0, 50, 50, nullptr);
    EXPECT_EQ(plat::window_owner(free_rec->window), nullptr);
}

TEST_F(ShellTest, IconClassAndFailureTexts) {
    ShellRecord* a = ShellOpen(nullptr, "ToolIcon", "first", 0, 100, 100, nullptr);
    ShellRecord* b = ShellOpen(nullptr, "ToolIcon", "second", 0, 100, 100, nullptr);  // registered again: fine
    EXPECT_EQ(plat::window_class_name(a->window), "ToolIcon");
    EXPECT_EQ(plat::window_class_name(b->window), "ToolIcon");
    // With an icon name given, that name serves as both window class and record name, and the
    // title "first" does not reach the name field.
    EXPECT_STREQ(a->name, "ToolIcon");
    EXPECT_TRUE(plat::script_records().empty());

    // The failures are shown in error boxes.
    plat::script_push({plat::step_answer(plat::BoxResult::Ok), plat::step_answer(plat::BoxResult::Ok),
                       plat::step_answer(plat::BoxResult::Ok)});
    // Too long for a class name. Registering fails first and creating the window then fails for
    // want of the class, so this one call shows two boxes.
    const std::string long_icon(300, 'i');
    ShellRecord* bad = ShellOpen(nullptr, long_icon.c_str(), "t", 0, 100, 100, nullptr);
    // A record comes back even when no window could be made. Callers must test its window field,
    // as the record pointer does not tell.
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->window, nullptr);
    // The name is cut to 127 characters and a terminator, while the error text below still shows
    // all 300.
    EXPECT_EQ(std::strlen(bad->name), 127u);
    // An owner that no longer exists.
    plat::Window gone = a->window;
    ShellClose(a);
    ShellRecord* orphan = ShellOpen(gone, nullptr, "t", kShellOwned, 100, 100, nullptr);
    EXPECT_EQ(orphan->window, nullptr);

    std::vector<std::string> texts;
    for (const plat::ShownRecord& r : plat::script_records()) {
        EXPECT_EQ(r.icon, plat::BoxIcon::Stop);
        texts.push_back(r.text);
    }
    // In order of appearance: two texts from the bad class name, one from the owner that is gone.
    const std::vector<std::string> expected = {
        "Shell class <" + long_icon + "> registry failed\nError " + std::to_string(plat::kErrInvalidClassName),
        "Shell creation failed\n error " + std::to_string(plat::kErrClassNotFound),
        "Shell creation failed\n error " + std::to_string(plat::kErrInvalidWindow),
    };
    EXPECT_EQ(texts, expected);
    EXPECT_TRUE(plat::script_take_problems().empty());
}

TEST_F(ShellTest, CreateOnARecordWithAWindowRaisesIt) {
    ShellRecord* rec = ShellOpen(nullptr, nullptr, "one", 0, 100, 100, nullptr);
    ShellRecord* other = ShellOpen(nullptr, nullptr, "two", 0, 100, 100, nullptr);
    EXPECT_EQ(plat::foreground_get(), other->window);
    const plat::Window first = rec->window;
    // The new position, size and title are not used to build a second window: the record keeps its
    // handle and the number of top-level windows stays at 2.
    ShellCreate(nullptr, rec, 0, 0, 50, 50, "again", nullptr);
    EXPECT_EQ(rec->window, first);
    EXPECT_EQ(plat::toplevel_windows().size(), 2u);
    EXPECT_EQ(plat::foreground_get(), first);
}

std::vector<void*> g_menu_call;  // window, client data, argument
void on_menu(plat::Window w, void* data, void* arg) { g_menu_call = {w, data, arg}; }

TEST_F(ShellTest, MenuCommandsReachTheirHandlerWithTheRecord) {
    // The second entry stays zeroed and ends the submenu. The top level is a list of pointers
    // instead, ended by null.
    MenuEntry open[2]{};
    open[0].label = "Open";
    open[0].kind = kMenuCommand;
    open[0].handler = on_menu;
    open[0].argument = 7;
    MenuEntry file[1]{};
    file[0].label = "File";
    file[0].kind = kMenuCascade;
    file[0].submenu = open;
    MenuEntry* const list[] = {&file[0], nullptr};
    ShellRecord* rec = ShellOpen(nullptr, nullptr, "menu", kShellGraphArea, 300, 200, list);
    ASSERT_NE(rec->menu_bar, nullptr);
    EXPECT_EQ(plat::window_menu(rec->window), rec->menu_bar);
    // Opening the shell writes the command number into the caller's entry, so entries must be
    // writable and are read again here.
    ASSERT_GE(open[0].command_id, kMenuFirstId);
    plat::Message m;
    m.code = plat::Msg::Command;
    // A command message carries the number of the entry in p1, from which the shell finds the
    // handler.
    m.p1 = open[0].command_id;
    plat::post(rec->window, m);
    plat::run_until_idle();
    // The client data is the shell record, and the integer argument 7 arrives converted to a
    // pointer.
    EXPECT_EQ(g_menu_call, (std::vector<void*>{rec->window, rec, reinterpret_cast<void*>(7)}));

    // A click on the menu band opens the item under it.
    g_menu_call.clear();
    // The choice is queued before the click, because the menu asks for it while the click is being
    // handled.
    plat::script_push(plat::step_menu_choose(open[0].command_id));
    // A rectangle in screen positions; two pixels in from the corner is inside the item.
    const plat::WinRect item = plat::menu_bar_item_rect(rec->window, 0);
    ASSERT_FALSE(item.empty());
    plat::inject_button(item.x + 2, item.y + 2, plat::kButtonLeft, true);
    plat::inject_button(item.x + 2, item.y + 2, plat::kButtonLeft, false);
    plat::run_until_idle();
    EXPECT_EQ(g_menu_call.size(), 3u);
    // No step is left, so the menu did open and take its answer.
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_TRUE(plat::script_take_problems().empty());
}

std::vector<int> g_cursor_lines;
void on_cursor(plat::Window, ShellRecord*, int line) { g_cursor_lines.push_back(line); }

TEST_F(ShellTest, TextShellReportsEachNewCaretLineOnce) {
    g_cursor_lines.clear();
    ShellRecord* rec = ShellOpen(nullptr, nullptr, "text", kShellTextEdit, 300, 200, nullptr);
    const plat::Window edit = rec->drawing_child;
    plat::edit_text_set(edit, "l0\nl1\nl2\nl3\nl4\n");
    // The callback is a property of the edit control and not a field of the record, so it is set
    // on the control after opening.
    plat::prop_set(edit, "CursorMovedCallback", reinterpret_cast<void*>(&on_cursor));
    // Puts the caret at a character and then moves the mouse, since the line is looked at when a
    // mouse move arrives.
    const auto hover_at_char = [&](int position) {
        plat::edit_select(edit, position, position);
        plat::inject_mouse_move_at(edit, 5, 5);
        plat::run_until_idle();
    };
    hover_at_char(1);   // line 0: never reported
    hover_at_char(10);  // line 3
    hover_at_char(10);
    hover_at_char(13);  // line 4
    hover_at_char(13);
    // The second hover on the same line adds nothing; a report needs a line that differs from the
    // last one.
    EXPECT_EQ(g_cursor_lines, (std::vector<int>{3, 4}));
}

// Records seen by the close callback.
std::vector<ShellRecord*> g_closed;
// Keeps the pointer for counting. It must not be followed later, as an owned record is freed after
// the callback.
void on_close(ShellRecord* rec) { g_closed.push_back(rec); }

TEST_F(ShellTest, ClosingWithoutQuitStyleRaisesTheTopLevelAndFreesTheRecord) {
    g_closed.clear();
    ShellRecord* main = ShellOpen(nullptr, nullptr, "main", 0, 100, 100, nullptr);
    ToplevelSet(main->window);
    ShellRecord* tool = ShellOpen(nullptr, nullptr, "tool", kShellGraphArea, 100, 100, nullptr);
    tool->close_callback = on_close;
    // Both globals are pointed at the tool shell so that the checks at the end can show them being
    // cleared.
    CurrentWindowSet(tool);
    DrawAreaSet(tool->drawing_child);
    EXPECT_EQ(plat::foreground_get(), tool->window);
    // Copied because the record, and the field with it, is gone after the close.
    const plat::Window tool_window = tool->window;
    plat::inject_close(tool_window);
    EXPECT_TRUE(plat::run_until_idle());  // no quit
    ASSERT_EQ(g_closed.size(), 1u);
    EXPECT_FALSE(plat::window_valid(tool_window));
    EXPECT_EQ(plat::foreground_get(), main->window);
    // The freed record is no longer the current window or drawing area.
    EXPECT_EQ(CurrentWindowGet(), nullptr);
    EXPECT_EQ(DrawAreaGet(), nullptr);
    // Closing another shell leaves the top-level window in place.
    EXPECT_EQ(ToplevelGet(), main->window);
}

TEST_F(ShellTest, CallerRecordSurvivesItsWindow) {
    g_closed.clear();
    // Must start zeroed: a record that already has a window is raised instead of created, as the
    // test above shows.
    ShellRecord rec{};
    rec.close_callback = on_close;
    ShellCreatePlain(nullptr, &rec, 5, 5, 80, 60, "mine");
    ASSERT_NE(rec.window, nullptr);
    ShellDestroy(&rec);
    // The cleared handle is what lets the same record be used for the next create.
    EXPECT_EQ(rec.window, nullptr);
    EXPECT_EQ(rec.close_callback, on_close);  // not owned: kept
    EXPECT_EQ(g_closed.size(), 1u);
    ShellCreatePlain(nullptr, &rec, 5, 5, 80, 60, "again");
    EXPECT_TRUE(plat::window_valid(rec.window));
    ShellDestroy(&rec);
    // Null is accepted by both calls, so callers need no check of their own.
    ShellClose(nullptr);
    ShellDestroy(nullptr);
}

TEST_F(ShellTest, ClosingWithQuitStylePostsQuitThatTheMainLoopTurnsIntoExit) {
    ShellRecord* rec = ShellOpen(nullptr, nullptr, "main", kShellQuitOnClose, 100, 100, nullptr);
    plat::inject_close(rec->window);
    // While draining for a command the quit is lost ...
    EventsProcessPending();
    EXPECT_TRUE(plat::toplevel_windows().empty());
    // ... but in the main loop it ends the process.
    ShellRecord* again = ShellOpen(nullptr, nullptr, "main", kShellQuitOnClose, 100, 100, nullptr);
    plat::inject_close(again->window);
    // The loop runs in a child process until the quit is met, however many other messages come
    // before it.
    EXPECT_EXIT(
        {
            for (;;) EventWaitDispatch();
        },
        ::testing::ExitedWithCode(0), "");
}

// Leaves a trace on disk because it runs in a child process, whose memory the test cannot see.
void save_marker(ShellRecord* rec) {
    std::ofstream(static_cast<const char*>(rec->client_data)) << "saved";
}

TEST_F(ShellTest, DestroyingAnExitShellEndsTheProcessAfterItsCloseCallback) {
    const std::string marker = dir_.file("marker");
    EXPECT_EXIT(
        {
            ShellRecord* rec =
                ShellOpen(nullptr, nullptr, "main", kShellQuitOnClose | kShellExitOnDestroy, 100, 100, nullptr);
            rec->client_data = const_cast<char*>(marker.c_str());
            rec->close_callback = save_marker;
            ShellClose(rec);
            std::_Exit(3);  // not reached
        },
        ::testing::ExitedWithCode(0), "");
    // Read after the child has ended. The text shows that the close callback ran to its end before
    // the process exited.
    EXPECT_EQ(vexa_test::read_file(marker), "saved");
}

// Names seen by the drop callback.
std::vector<std::string> g_dropped;
bool g_list_ended = false;
// The names come as a list ended by null without a count. They are copied into strings, so the
// checks do not depend on how long the list lives.
void on_drop(ShellRecord*, char** names) {
    g_dropped.clear();
    int i = 0;
    for (; names[i]; ++i) g_dropped.emplace_back(names[i]);
    g_list_ended = names[i] == nullptr;
}

TEST_F(ShellTest, DroppedFilesAreCutTo1023NamesOf258Characters) {
    ShellRecord* rec = ShellOpen(nullptr, nullptr, "drop", kShellGraphArea, 100, 100, nullptr);
    EXPECT_FALSE(plat::inject_drop_files(rec->drawing_child, {"x"}));  // no drop callback: not accepted
    rec->drop_callback = on_drop;
    // Called once the callback is in place, after which the same kind of drop is accepted.
    ShellDropAcceptRestore(rec);
    std::vector<std::string> names(2000, "file");
    names[0] = std::string(300, 'n');
    // Index 1022 is the last of the 1023 names kept, so finding "last" there shows that the list
    // is cut at its end and loses none before it.
    names[1022] = "last";
    ASSERT_TRUE(plat::inject_drop_files(rec->drawing_child, names));
    plat::run_until_idle();
    ASSERT_EQ(g_dropped.size(), 1023u);
    EXPECT_TRUE(g_list_ended);
    EXPECT_EQ(g_dropped[0], std::string(258, 'n'));
    EXPECT_EQ(g_dropped[1022], "last");
    // Switches dropping off although the drop callback is still set.
    ShellDropAcceptOff(rec);
    EXPECT_FALSE(plat::inject_drop_files(rec->window, {"x"}));
}

TEST_F(ShellTest, FontCellAndProfileRoundTrip) {
    FontCellMetrics m{7, 14, 16, 0};
    int w = 0, h = 0;
    FontCharSize(&m, &w, &h);
    // The cell is wider than the 7 passed as the first metric; setting italic adds one more pixel
    // and leaves the metrics otherwise as they were.
    EXPECT_EQ(w, 9);
    EXPECT_EQ(h, 16);
    m.italic = 1;
    FontCharSize(&m, &w, &h);
    EXPECT_EQ(w, 10);

    // Two sections share the key Height, which shows whether saving stays within its own section.
    const std::string file = dir_.write("fonts.ini", "[Other]\nHeight=3\n[Dialog]\nHeight=1\n");
    LogicalFont font{-13, 0, 700, 1, 49, "Mono"};
    ASSERT_EQ(FontSaveProfile(&font, "Dialog", file.c_str()), 0);
    const std::string text = vexa_test::read_file(file);
    EXPECT_NE(text.find("[Other]\nHeight=3\n"), std::string::npos);
    EXPECT_NE(text.find("[Dialog]\nHeight=-13\nWidth=0\nWeight=700\nItalic=1\nPitch=49\nFace=Mono\n"),
              std::string::npos);
    // The line end belongs to the search: it looks for the old value as a whole line, which must
    // have been replaced and not just followed by the new one.
    EXPECT_EQ(text.find("Height=1\n"), std::string::npos);
    LogicalFont back{};
    ASSERT_EQ(FontLoadProfile(&back, "Dialog", file.c_str()), 0);
    EXPECT_EQ(back.height, -13);
    EXPECT_EQ(back.weight, 700);
    EXPECT_EQ(back.pitch, 49);
    EXPECT_STREQ(back.face, "Mono");
    // A missing section is an error for the caller to handle.
    EXPECT_EQ(FontLoadProfile(&back, "Missing", file.c_str()), -1);

    FontFaceSet("A face name much longer than the thirty-two character buffer");
    // Longer names are cut to 31 characters, leaving room for the terminator.
    EXPECT_EQ(std::strlen(FontFaceGet()), 31u);
}

}  // namespace
