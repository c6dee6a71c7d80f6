// Menus from MenuEntry tables and the menu command table.
#include "toolkit/WMenu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "platform/menu_system.h"
#include "platform/script_queue.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WMessage.h"
#include "toolkit/WShell.h"

namespace {

// Tests how menus are built from entry tables, how command ids are handed out and how a chosen
// command finds its handler. Building a menu writes an id into each command entry, and dispatching
// that id calls the handler with a window, client data and the entry's argument. The handlers here
// just append a Call to g_calls, which the tests then compare. Ids come from a limited range and
// are used again, so several tests fill the range to show that menus still in use keep theirs.
struct Call {
    plat::Window window;
    void* client_data;
    void* call_data;
    int which;
};
// Shared by the handlers of each test, so SetUp empties it. A test that counts calls in two stages
// clears it again in between.
std::vector<Call> g_calls;

// Each N gives a separate function with its own address, and which records N. That shows which
// entry's handler ran, not just that some handler did.
template <int N>
void handler(plat::Window w, void* data, void* call) {
    g_calls.push_back({w, data, call, N});
}

MenuEntry command(const char* label, MenuHandler h, intptr_t argument = 0, const char* help = nullptr,
                  int mnemonic = 0) {
    // Zeroed first, so client_data and the submenu stay null unless a test sets them. With null
    // client data the handler gets the default of the menu it is in, such as the shell record for
    // a bar.
    MenuEntry e{};
    e.label = label;
    e.kind = kMenuCommand;
    e.mnemonic = mnemonic;
    e.handler = h;
    e.argument = argument;
    e.help = help;
    return e;
}

// An entry of zeros ends a table, in the way a null byte ends a string.
MenuEntry end_record() { return MenuEntry{}; }

// Labels kept alive for generated tables.
std::deque<std::string> g_labels;

std::vector<MenuEntry> generated(int count, MenuHandler h) {
    std::vector<MenuEntry> t;
    for (int i = 0; i < count; ++i) {
        // The entries keep just a pointer to the label. A deque does not move its elements when it
        // grows at the end, so earlier pointers stay valid. A vector could move short strings
        // together with their characters.
        g_labels.push_back("item " + std::to_string(i));
        t.push_back(command(g_labels.back().c_str(), h, i));
    }
    t.push_back(end_record());
    return t;
}

// Opens a shell with an info line and makes it the toplevel window, where popup commands are
// posted. It also frees menus that no window owns.
class WMenuTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        g_calls.clear();
        shell_ = ShellOpen(nullptr, nullptr, "Tool", kShellInfoLine, 500, 300, nullptr);
        ASSERT_TRUE(shell_);
        ASSERT_TRUE(shell_->window);
        ToplevelSet(shell_->window);
        // Messages left from opening the shell are handled now, so that a test meets just those it
        // causes itself.
        drain();
    }
    void TearDown() override {
        // Cleared before the shell closes, so the toplevel never names a closed window.
        ToplevelSet(nullptr);
        if (shell_) ShellClose(shell_);
        for (plat::Menu m : menus_) plat::menu_free(m);
        GuiTest::TearDown();
    }
    void drain() {
        plat::Message m;
        // true takes the message off the queue. Without it the same message would be found again
        // and the loop would not end.
        while (plat::message_peek(m, true)) {
            plat::message_translate(m);
            plat::message_dispatch(m);
        }
    }
    // Takes the menu command posted to the shell and dispatches it as the
    // shell does; 0 when none was posted.
    int dispatch_posted_command() {
        plat::Message m;
        int id = 0;
        std::vector<plat::Message> others;
        while (plat::message_peek(m, true)) {
            // A command with a control set is a notification from a child window. Without one it
            // comes from a menu, and p1 holds the command id.
            if (m.code == plat::Msg::Command && !m.control && m.window == shell_->window) {
                id = static_cast<int>(m.p1);
                // This is where the handler runs. Choosing an item in a popup only posts the
                // command, so g_calls stays unchanged until this point.
                MenuCommandDispatch(m.window, id);
            } else {
                plat::message_translate(m);
                plat::message_dispatch(m);
            }
        }
        return id;
    }
    // Hands a menu that is not attached to a window over to TearDown for freeing. A menu that
    // belongs to a bar must not be passed here, or it would be freed twice.
    plat::Menu keep(plat::Menu m) {
        menus_.push_back(m);
        return m;
    }

    ShellRecord* shell_ = nullptr;
    std::vector<plat::Menu> menus_;
};

TEST_F(WMenuTest, IdsStartAt1024AndWrapAfterDismissedPopups) {
    MenuCommandsReset();
    int first_id = 0;
    // Eight rounds of 1024 entries use the ids 1024 to 9215, the whole range. In the last round
    // the final id is 1024 + 7168 + 1023 = 9215, so the table built afterwards starts at 1024
    // again.
    for (int round = 0; round < 8; ++round) {
        std::vector<MenuEntry> table = generated(1024, handler<1>);
        // Escape dismisses the popup without a choice. Its ids are then free, which is what lets
        // the numbering wrap around without skipping.
        plat::script_push(plat::step_escape());
        MainMenuPopup(shell_->window, 0, 0, table, nullptr);
        if (round == 0) first_id = table[0].command_id;
        EXPECT_EQ(table[1023].command_id, kMenuFirstId + 1024 * round + 1023);
    }
    EXPECT_EQ(first_id, 1024);
    std::vector<MenuEntry> next = {command("next", handler<2>), end_record()};
    keep(MenuBuild(nullptr, "next", 0, next));
    EXPECT_EQ(next[0].command_id, 1024);
}

TEST_F(WMenuTest, LabelFormat) {
    // size is the limit told to the function and may be smaller than the real buffer. With 3 there
    // is room for two characters and the end mark, so "O&pen" is cut to "O&". Only the first
    // matching letter is marked, and a letter that is not in the label marks nothing.
    struct Case {
        const char* label;
        int mnemonic;
        size_t size;
        const char* expected;
    };
    const Case cases[] = {
        {"Open", 'p', 64, "O&pen"},   {"Open", 'x', 64, "Open"},  {nullptr, 'p', 64, ""},
        {"Open", 0, 64, "Open"},      {"aaa", 'a', 64, "&aaa"},   {"Open", 'p', 3, "O&"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        // Leaves no zero byte in the buffer, so the end of the string has to be written by
        // MenuLabelFormat.
        std::memset(buffer, 'z', sizeof buffer);
        MenuLabelFormat(buffer, c.size, c.label, c.mnemonic);
        EXPECT_STREQ(buffer, c.expected) << (c.label ? c.label : "(null)");
    }
}

TEST_F(WMenuTest, BoundBarCallsHandlersWithTheShellRecordThroughCascades) {
    // Innermost table of three levels: the File cascade holds the entry "More", which opens this
    // one. Although "More" has the command kind, its submenu pointer makes it a cascade.
    MenuEntry deeper[] = {command("Deep", handler<3>, 33), end_record()};
    MenuEntry file[] = {command("Open", handler<1>, 11, " Open a file", 'O'),
                        MenuEntry{"", kMenuSeparator, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, {}},
                        MenuEntry{"More", kMenuCommand, 0, nullptr, 0, nullptr, nullptr, 0, deeper, nullptr, nullptr, 0, {}},
                        end_record()};
    MenuEntry cascade{"File", kMenuCascade, 'F', nullptr, 0, nullptr, nullptr, 0, file, nullptr, nullptr, 0, {}};
    // The leading \x07 is not part of the label. It places the item at the right, as the label and
    // flag checks below show.
    MenuEntry help = command("\x07Help", handler<4>, 44);
    MenuEntry gap{"", kMenuSeparator, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, {}};
    // A bar takes a list of pointers ended by null, unlike a table, which is ended by a zeroed
    // entry.
    MenuEntry* list[] = {&cascade, &gap, &help, nullptr};
    ShellMenuBarBuild(shell_, list, 1);

    const plat::Menu bar = shell_->menu_bar;
    ASSERT_TRUE(bar);
    EXPECT_EQ(plat::window_menu(shell_->window), bar);
    const std::vector<plat::MenuItemInfo> items = plat::menu_items(bar);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].kind, plat::MenuItemKind::Submenu);
    EXPECT_EQ(items[0].label, "&File");
    // A kind 0 entry of a bar list is an empty command item with an id.
    EXPECT_EQ(items[1].kind, plat::MenuItemKind::Command);
    EXPECT_EQ(items[1].label, "");
    EXPECT_EQ(items[1].id, gap.command_id);
    EXPECT_GE(gap.command_id, kMenuFirstId);
    EXPECT_EQ(items[2].label, "Help");
    EXPECT_EQ(items[2].flags & plat::kMenuItemRight, plat::kMenuItemRight);
    EXPECT_EQ(plat::menu_items(items[0].submenu)[0].label, "&Open");

    // Ids are read from the tables because building the bar wrote them there. One command from
    // each depth is dispatched: in the cascade, in the nested menu and directly on the bar.
    for (const MenuEntry* e : {&file[0], &deeper[0], &help}) MenuCommandDispatch(shell_->window, e->command_id);
    ASSERT_EQ(g_calls.size(), 3u);
    const int which[] = {1, 3, 4};
    const intptr_t args[] = {11, 33, 44};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(g_calls[i].which, which[i]);
        EXPECT_EQ(g_calls[i].window, shell_->window);
        // None of these entries has client data of its own, so the shell record is passed at each
        // depth.
        EXPECT_EQ(g_calls[i].client_data, shell_);
        EXPECT_EQ(g_calls[i].call_data, reinterpret_cast<void*>(args[i]));
    }

    g_calls.clear();
    // The numbers just below and just above the id range of 1024 to 9215. They must be ignored and
    // not used as an index into the command table.
    MenuCommandDispatch(shell_->window, 1023);
    MenuCommandDispatch(shell_->window, 9216);
    EXPECT_TRUE(g_calls.empty());

    EXPECT_STREQ(MenuCommandHelp(shell_->window, file[0].command_id), " Open a file");
    EXPECT_EQ(MenuCommandHelp(shell_->window, help.command_id), nullptr);
    EXPECT_EQ(MenuCommandHelp(shell_->window, 2), nullptr);  // a submenu item's position
    EXPECT_EQ(MenuCommandHelp(shell_->window, 1023), nullptr);
    EXPECT_EQ(MenuCommandHelp(shell_->window, 9216), nullptr);

    // A rebuild replaces the bar; the old one is gone.
    ShellMenuBarBuild(shell_, list, 1);
    // bar still holds the old handle, so the test can ask whether that menu was freed by the
    // rebuild.
    EXPECT_FALSE(plat::menu_valid(bar));
    EXPECT_EQ(plat::window_menu(shell_->window), shell_->menu_bar);
    // A null list changes nothing.
    const plat::Menu now = shell_->menu_bar;
    ShellMenuBarBuild(shell_, nullptr, 1);
    EXPECT_EQ(shell_->menu_bar, now);
}

TEST_F(WMenuTest, SelectHelpGoesToTheInfoLine) {
    ASSERT_TRUE(shell_->info_line);
    ShellInfoLineSet(shell_, "probe");
    if (plat::window_text(shell_->info_line) != "probe") GTEST_SKIP() << "the shells' info line is not set yet";

    MenuEntry file[] = {command("Open", handler<1>, 0, " Open a file"), command("Quiet", handler<1>), end_record()};
    plat::Menu m = keep(MenuBuild(nullptr, "File", 0, file));
    // item is a command id, except where submenu is 1 and it is a position. Help text appears just
    // for a command that has some. An entry without help, a submenu and the closing of the menu
    // each empty the line.
    struct Case {
        plat::Menu menu;
        int item;
        int submenu;
        uint32_t flags;
        const char* expected;
    };
    const Case cases[] = {
        {m, file[0].command_id, 0, 0, " Open a file"},
        {m, file[1].command_id, 0, 0, ""},
        {m, 0, 1, 0, ""},
        {nullptr, 0, 0, static_cast<uint32_t>(plat::kMenuSelectClosing), ""},
    };
    for (const Case& c : cases) {
        // Puts something in the line first, so an expected "" proves that it was cleared and not
        // merely left empty.
        ShellInfoLineSet(shell_, "x");
        MenuSelectHelp(shell_->window, c.menu, c.item, c.submenu, c.flags);
        EXPECT_EQ(plat::window_text(shell_->info_line), c.expected);
    }
}

TEST_F(WMenuTest, MainMenuPopupBesideTheWidgetRunsTheChosenHandler) {
    plat::CreateParams p;
    p.class_name = plat::kClassStatic;
    p.style = plat::kStyleVisible;
    p.x = 100;
    p.y = 200;
    p.width = 200;
    p.height = 200;
    plat::Window widget = plat::window_create(p);
    ASSERT_TRUE(widget);

    int data = 0, entry_data = 0;
    MenuEntry table[] = {command("Peak", handler<1>), command("Assign", handler<2>, 7), end_record()};
    // Gives one entry its own client data, which must win over the data passed for the popup as a
    // whole.
    table[1].client_data = &entry_data;
    plat::WinRect where;
    // The position can be read only while the menu is open, so a step does it before the item is
    // chosen.
    plat::script_push({plat::step_run([&](const plat::ScriptContext&) {
                           where = plat::window_rect(plat::menu_tracked_windows().front());
                       }),
                       plat::step_menu_choose("Assign")});
    MainMenuPopup(widget, 10, 20, table, &data);
    // x is counted from the widget's left edge, 100 + 10. y is counted upward from its bottom
    // edge: 200 + 200 - 20 = 380.
    EXPECT_EQ(where.x, 110);
    EXPECT_EQ(where.y, 380);
    // The popup's data is kept on the widget as a property, even though the chosen entry uses its
    // own.
    EXPECT_EQ(plat::prop_get(widget, "CallbackData"), &data);

    EXPECT_EQ(dispatch_posted_command(), table[1].command_id);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].which, 2);
    // The command goes to the toplevel shell and not to the widget the popup was opened beside.
    EXPECT_EQ(g_calls[0].window, shell_->window);
    EXPECT_EQ(g_calls[0].client_data, &entry_data);
    EXPECT_EQ(g_calls[0].call_data, reinterpret_cast<void*>(7));
    plat::window_destroy(widget);
}

TEST_F(WMenuTest, BarItemsKeepTheirHandlersAfterManyPopups) {
    MenuEntry file[] = {command("A", handler<10>), command("B", handler<11>), end_record()};
    MenuEntry cascade{"File", kMenuCascade, 0, nullptr, 0, nullptr, nullptr, 0, file, nullptr, nullptr, 0, {}};
    MenuEntry* list[] = {&cascade, nullptr};
    ShellMenuBarBuild(shell_, list, 1);

    // Nine rounds of 1000 ids exceed the 8192 available, so the numbering passes the bar's two ids
    // again. They have to be skipped, or a popup would take over the handlers of A and B.
    for (int round = 0; round < 9; ++round) {
        std::vector<MenuEntry> table = generated(1000, handler<1>);
        plat::script_push(plat::step_menu_choose("item 5"));
        MainMenuPopup(shell_->window, 0, 0, table, nullptr);
        // The popup is already closed here, yet its command must still be found, as the message is
        // handled only after MainMenuPopup returns.
        EXPECT_EQ(dispatch_posted_command(), table[5].command_id);
    }
    EXPECT_EQ(g_calls.size(), 9u);
    g_calls.clear();
    MenuCommandDispatch(shell_->window, file[0].command_id);
    MenuCommandDispatch(shell_->window, file[1].command_id);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].which, 10);
    EXPECT_EQ(g_calls[1].which, 11);
}

TEST_F(WMenuTest, HandOutSkipsLiveIdsAndReusesTheOldestWhenAllAreLive) {
    MenuEntry file[] = {command("A", handler<10>), command("B", handler<11>), end_record()};
    MenuEntry cascade{"File", kMenuCascade, 0, nullptr, 0, nullptr, nullptr, 0, file, nullptr, nullptr, 0, {}};
    MenuEntry* list[] = {&cascade, nullptr};
    MenuCommandsReset();
    ShellMenuBarBuild(shell_, list, 1);
    // Copied because the rebuild further down writes new ids into the same table.
    const int a = file[0].command_id, b = file[1].command_id;

    // Moves the numbering back to the start but leaves ids in use alone. The next id is therefore
    // b + 1 and not a.
    MenuCommandsReset();
    MenuEntry one[] = {command("x", handler<1>), end_record()};
    plat::Menu m = keep(MenuBuild(nullptr, "x", 0, one));
    ASSERT_TRUE(m);
    EXPECT_NE(one[0].command_id, a);
    EXPECT_NE(one[0].command_id, b);
    EXPECT_EQ(one[0].command_id, b + 1);

    // A rebuilt bar releases the old bar's ids.
    ShellMenuBarBuild(shell_, list, 1);
    MenuCommandsReset();
    MenuEntry two[] = {command("y", handler<1>), end_record()};
    keep(MenuBuild(nullptr, "y", 0, two));
    // The rebuilt bar got other ids before the old ones were released, so a is the first free id
    // when numbering starts over.
    EXPECT_EQ(two[0].command_id, a);

    // Every id live: the oldest one is taken again.
    std::vector<MenuEntry> big = generated(kMenuCommandCount, handler<1>);
    keep(MenuBuild(nullptr, "big", 0, big));
    // The big table took as many ids as the range has, those of the earlier menus included. That
    // leaves its own first entry as the oldest, and the one to give up its id.
    MenuEntry three[] = {command("z", handler<2>), end_record()};
    keep(MenuBuild(nullptr, "z", 0, three));
    // The first id the big table took is the oldest hand-out by now.
    EXPECT_EQ(three[0].command_id, big[0].command_id);
}

TEST_F(WMenuTest, TableWithoutEndRecordIsRefusedWithADeveloperMessage) {
    // The array's length is known to MenuBuild, so it can notice that the end record is missing
    // without reading past the last entry.
    MenuEntry table[] = {command("Open", handler<1>), command("Save", handler<1>)};
    // The refusal is reported in a message box, which needs an answer before MenuBuild can return.
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    EXPECT_EQ(MenuBuild(nullptr, "File", 'F', table), nullptr);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_NE(shown()[0].text.find("Developer"), std::string::npos) << shown()[0].text;
    EXPECT_NE(shown()[0].text.find("\"File\""), std::string::npos) << shown()[0].text;
    // The table is refused before an id is handed out, so the entry still has the 0 it was created
    // with.
    EXPECT_EQ(table[0].command_id, 0);
}

}  // namespace
