// Menus: items, the bar in the frame, popup tracking and the messages the
// owner receives.
#include "platform/menu_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "platform/script_queue.h"
#include "platform/win_inject.h"
#include "platform/win_system.h"

namespace {

using namespace plat;

// A copy of the message fields that the owner got, kept because the tests look at them after the
// message has been handled.
struct MenuSeen {
    Msg code;
    int64_t p1;
    int64_t p2;
    void* ptr;
    Window control;
};
// The window procedure is a plain function with no access to the test object, so the record is
// global. SetUp clears it for each test.
std::vector<MenuSeen> g_menu_seen;

// Records menu selections and commands in order of arrival and answers them itself. Other messages
// go on to the default handling.
int64_t owner_proc(Window w, Message& m) {
    if (m.code == kMsgMenuSelect || m.code == Msg::Command) {
        g_menu_seen.push_back({m.code, m.p1, m.p2, m.ptr, m.control});
        return 0;
    }
    return default_proc(w, m);
}

constexpr int kOpen = 1100;
constexpr int kSave = 1101;
constexpr int kRecent = 1102;
constexpr int kHelp = 1200;

// Gives each test a visible owner window and a small menu tree. The bar is not attached to the
// window until a test calls attach, so popups can be tested without it.
class MenuTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        g_menu_seen.clear();
        // The class may still be registered from an earlier test in the same process, so it is
        // registered only when absent.
        if (!class_registered("MenuTestOwner")) {
            WindowClass wc;
            wc.name = "MenuTestOwner";
            wc.proc = owner_proc;
            ASSERT_TRUE(class_register(wc));
        }
        CreateParams p;
        p.class_name = "MenuTestOwner";
        p.title = "owner";
        p.style = kStyleVisible;
        p.x = 100;
        p.y = 100;
        p.width = 640;
        p.height = 480;
        owner_ = window_create(p);
        ASSERT_TRUE(owner_);
        foreground_set(owner_);

        // File: Open, Save, ---, More > Recent; right: Help.
        file_ = menu_popup_create();
        more_ = menu_popup_create();
        ASSERT_TRUE(menu_append_command(file_, kOpen, "&Open"));
        ASSERT_TRUE(menu_append_command(file_, kSave, "&Save"));
        ASSERT_TRUE(menu_append_separator(file_));
        ASSERT_TRUE(menu_append_command(more_, kRecent, "&Recent"));
        ASSERT_TRUE(menu_append_submenu(file_, more_, "&More"));
        bar_ = menu_bar_create();
        ASSERT_TRUE(menu_append_submenu(bar_, file_, "&File"));
        ASSERT_TRUE(menu_append_command(bar_, kHelp, "Help", kMenuItemRight));
    }
    void TearDown() override {
        // The window goes first because it may still have the bar attached. Freeing the bar also
        // frees the menus below it, so file_ and more_ need no call of their own.
        if (window_valid(owner_)) window_destroy(owner_);
        menu_free(bar_);
        GuiTest::TearDown();
    }
    void attach() {
        window_menu_set(owner_, bar_);
        menu_bar_redraw(owner_);
        deliver();
    }
    // Runs the wait once more so that a posted command arrives.
    void deliver() {
        // Empties the queue, taking out each message and sending it on, until none is left. Checks
        // on commands must come after this, since a command is posted and not sent directly.
        Message m;
        while (message_peek(m, true)) {
            message_translate(m);
            message_dispatch(m);
        }
    }
    std::vector<MenuSeen> commands() const {
        std::vector<MenuSeen> out;
        for (const MenuSeen& s : g_menu_seen)
            if (s.code == Msg::Command) out.push_back(s);
        return out;
    }

    Window owner_ = nullptr;
    Menu bar_ = nullptr, file_ = nullptr, more_ = nullptr;
};

TEST_F(MenuTest, ChoosingFileOpenSendsSelectsClosingAndACommandWithoutControl) {
    attach();
    // The step is only queued here and is carried out during the wait below, so it has to be
    // pushed first.
    script_push(step_menu_choose("File>Open"));
    Message m;
    ASSERT_TRUE(wait_message(m));
    // The wait hands back one message already taken from the queue. It is dispatched here because
    // deliver would no longer find it.
    message_dispatch(m);
    deliver();

    ASSERT_EQ(g_menu_seen.size(), 4u);
    EXPECT_EQ(g_menu_seen[0].code, kMsgMenuSelect);  // the bar's File item
    // For an item that opens a submenu p1 is its position in the menu, while for a command it is
    // the id. ptr is the menu that holds the item.
    EXPECT_EQ(g_menu_seen[0].p1, 0);
    EXPECT_EQ(g_menu_seen[0].p2, kMenuSelectSubmenu);
    EXPECT_EQ(g_menu_seen[0].ptr, bar_);
    EXPECT_EQ(g_menu_seen[1].code, kMsgMenuSelect);  // Open
    EXPECT_EQ(g_menu_seen[1].p1, kOpen);
    EXPECT_EQ(g_menu_seen[1].p2, 0);
    EXPECT_EQ(g_menu_seen[1].ptr, file_);
    EXPECT_EQ(g_menu_seen[2].code, kMsgMenuSelect);  // closing
    EXPECT_EQ(g_menu_seen[2].p2, kMenuSelectClosing);
    EXPECT_EQ(g_menu_seen[2].ptr, nullptr);
    EXPECT_EQ(g_menu_seen[3].code, Msg::Command);
    EXPECT_EQ(g_menu_seen[3].p1, kOpen);
    // No control is named, which lets an owner tell a menu command from one sent by a control.
    EXPECT_EQ(g_menu_seen[3].control, nullptr);
}

TEST_F(MenuTest, HighlightThenEscapeSendsSelectAndClosingOnly) {
    attach();
    script_push({step_menu_highlight(kOpen), step_escape()});
    Message m;
    ASSERT_TRUE(wait_message(m));
    deliver();
    // The bar's File item, Open and the closing message: the same start as a choice, but without
    // the command at the end.
    ASSERT_EQ(g_menu_seen.size(), 3u);
    EXPECT_EQ(g_menu_seen[1].p1, kOpen);
    EXPECT_EQ(g_menu_seen[2].p2, kMenuSelectClosing);
    EXPECT_TRUE(commands().empty());
}

TEST_F(MenuTest, PopupOpensAtThePointAndKeysNavigate) {
    struct Case {
        const char* name;
        std::vector<ScriptStep> steps;
        int chosen;
    };
    // Up with nothing highlighted goes to the last item, More. Right then opens its submenu with
    // Recent highlighted, and Enter takes it. The mnemonic chooses Save without Enter. A chosen
    // value of 0 means the popup was dismissed.
    const Case cases[] = {
        {"Down Down Enter", {step_key(kKeyDown), step_key(kKeyDown), step_enter()}, kSave},
        {"Up wraps, skipping the separator", {step_key(kKeyUp), step_key(kKeyRight), step_enter()}, kRecent},
        {"mnemonic", {step_type("s")}, kSave},
        {"ESC dismisses", {step_escape()}, 0},
        {"choose by path into a submenu", {step_menu_choose("More>Recent")}, kRecent},
        {"close request", {step_close()}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_menu_seen.clear();
        WinRect where;
        std::vector<ScriptStep> steps = c.steps;
        // This step goes in front of the others because the popup's place can be read only while
        // it is open. The result is checked after tracking has ended.
        steps.insert(steps.begin(), step_run([&](const ScriptContext&) {
            const std::vector<Window> w = menu_tracked_windows();
            if (!w.empty()) where = window_rect(w.front());
        }));
        script_push(steps);
        // Tracking blocks until the steps have chosen or dismissed, and returns the chosen id or
        // 0.
        EXPECT_EQ(menu_track_popup(file_, owner_, 110, 380), c.chosen);
        EXPECT_EQ(where.x, 110);
        EXPECT_EQ(where.y, 380);
        EXPECT_TRUE(menu_tracked_windows().empty());
        deliver();
        ASSERT_FALSE(g_menu_seen.empty());
        const std::vector<MenuSeen> cmd = commands();
        if (c.chosen) {
            ASSERT_EQ(cmd.size(), 1u);
            EXPECT_EQ(cmd[0].p1, c.chosen);
            // Closing is reported just before the command, so an owner has finished with the menu
            // by the time it acts.
            EXPECT_EQ(g_menu_seen[g_menu_seen.size() - 2].p2, kMenuSelectClosing);
        } else {
            EXPECT_TRUE(cmd.empty());
            EXPECT_EQ(g_menu_seen.back().p2, kMenuSelectClosing);
        }
    }
}

TEST_F(MenuTest, ClickOnAnItemChoosesItAndAClickElsewhereDismisses) {
    script_push(step_run([&](const ScriptContext&) {
        // The position is read from the open popup, so the clicks follow it wherever it was
        // placed.
        const WinRect r = window_rect(menu_tracked_windows().front());
        // The sum puts the click 33 pixels below the popup's top, which has to fall on Save. A
        // change to the popup's layout may need a change in both calls.
        inject_button(r.x + 20, r.y + 1 + 2 + 20 + 10, kButtonLeft, true);  // second item
        inject_button(r.x + 20, r.y + 1 + 2 + 20 + 10, kButtonLeft, false);
    }));
    EXPECT_EQ(menu_track_popup(file_, owner_, 300, 200), kSave);

    script_push(step_run([&](const ScriptContext&) {
        // The point lies within the owner, which starts at (100, 100), but outside the popup at
        // (300, 200). The press alone must dismiss it, with no release.
        inject_button(150, 150, kButtonLeft, true);  // on the owner
    }));
    EXPECT_EQ(menu_track_popup(file_, owner_, 300, 200), 0);
    EXPECT_TRUE(take_problems().empty());
}

// With no steps queued nobody will ever answer the popup, so tracking has to end by itself, return
// 0 and report exactly one problem.
TEST_F(MenuTest, UnansweredPopupIsDismissedWithAProblemLine) {
    EXPECT_EQ(menu_track_popup(file_, owner_, 10, 10), 0);
    const std::vector<std::string> lines = take_problems();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("menu"), std::string::npos);
}

TEST_F(MenuTest, ItemsLabelsAndOwnership) {
    const std::vector<MenuItemInfo> items = menu_items(file_);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].kind, MenuItemKind::Command);
    EXPECT_EQ(items[0].id, kOpen);
    EXPECT_EQ(items[2].kind, MenuItemKind::Separator);
    EXPECT_EQ(items[3].kind, MenuItemKind::Submenu);
    EXPECT_EQ(items[3].submenu, more_);
    EXPECT_EQ(menu_parent(more_), file_);
    EXPECT_EQ(menu_root(more_), bar_);
    EXPECT_EQ(menu_items(bar_)[1].flags, kMenuItemRight);

    // A submenu belongs to one menu only, and never to itself.
    EXPECT_FALSE(menu_append_submenu(bar_, more_, "again"));
    // The bar already leads to more_ through file_, so this would close a ring that a walk up or
    // down the menus could never leave.
    EXPECT_FALSE(menu_append_submenu(more_, bar_, "loop"));

    menu_enable_all(file_, false);
    // The change reaches the separator and the submenu item as well, not only the commands.
    for (const MenuItemInfo& i : menu_items(file_)) EXPECT_TRUE(i.flags & kMenuItemDisabled);
    menu_enable_all(file_, true);
    for (const MenuItemInfo& i : menu_items(file_)) EXPECT_FALSE(i.flags & kMenuItemDisabled);

    EXPECT_EQ(menu_label_text("O&pen"), "Open");
    // A doubled ampersand stands for a literal one, so it stays in the text as a single sign and
    // marks no mnemonic.
    EXPECT_EQ(menu_label_text("Fonts && colours"), "Fonts & colours");
    EXPECT_EQ(menu_label_mnemonic("O&pen"), 'p');
    EXPECT_EQ(menu_label_mnemonic("A && B"), 0);

    Menu file = file_, more = more_;
    // Freeing the root takes the whole tree with it. The old handles may still be asked about and
    // must then report as invalid.
    ASSERT_TRUE(menu_free(bar_));
    EXPECT_FALSE(menu_valid(bar_));
    EXPECT_FALSE(menu_valid(file));
    EXPECT_FALSE(menu_valid(more));
    // A second free is refused with false, which is also what TearDown meets after this test.
    EXPECT_FALSE(menu_free(bar_));
}

TEST_F(MenuTest, BarLiesInTheFrameWithRightJustifiedItems) {
    // Measured before the bar is attached, because attaching takes the bar's height from the
    // client area.
    const int client_h = client_rect(owner_).height;
    attach();
    EXPECT_EQ(client_rect(owner_).height, client_h - kMenuBarHeight);
    const WinRect file = menu_bar_item_rect(owner_, 0);
    const WinRect help = menu_bar_item_rect(owner_, 1);
    const WinRect outer = window_rect(owner_);
    EXPECT_EQ(file.y, outer.y);
    EXPECT_LT(file.right(), help.x);
    EXPECT_GT(help.right(), outer.right() - 16);
    // Item rectangles are in screen coordinates while this lookup takes window ones, so the
    // window's left edge is subtracted. A point below the band gives -1.
    EXPECT_EQ(menu_bar_item_at(owner_, help.x - outer.x + 2, 5), 1);
    EXPECT_EQ(menu_bar_item_at(owner_, file.x - outer.x + 2, kMenuBarHeight + 5), -1);

    // The labels are drawn into the band.
    menu_bar_paint(owner_);
    const Surface* surface = window_draw_target(owner_).surface;
    ASSERT_TRUE(surface);
    // Counts black pixels within the File item only. The band's last row is left out, so dark
    // pixels there cannot pass for label ink.
    int dark = 0;
    for (int y = 0; y < kMenuBarHeight - 1; ++y)
        for (int x = file.x - outer.x; x < file.right() - outer.x; ++x) dark += surface->get(x, y) == 0x000000;
    EXPECT_GT(dark, 10);

    // A command on the bar is chosen at once.
    EXPECT_EQ(menu_bar_track(owner_, 1), kHelp);
    deliver();
    ASSERT_EQ(commands().size(), 1u);
    EXPECT_EQ(commands()[0].p1, kHelp);
}

}  // namespace
