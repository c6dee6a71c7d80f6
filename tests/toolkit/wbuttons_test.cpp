// Toolbars, button containers and the button shell: rows and ids of the
// toolbar, handler calls, bitmap fallbacks, container layout and
// properties, owner-drawn buttons and the life of the button shell.
#include "toolkit/WButtons.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ctl_base.h"
#include "platform/ctl_button.h"
#include "platform/ctl_images.h"
#include "platform/ctl_toolbar.h"
#include "platform/png_write.h"
#include "platform/surface.h"
#include "shell_fixture.h"
#include "toolkit/WMessage.h"

namespace {

using plat::Window;

// What the last handler call received. The call data starts as a non-null value, so a handler that
// is passed null can be told from one that never ran.
struct Call {
    Window window = nullptr;
    void* data = nullptr;
    void* call_data = reinterpret_cast<void*>(1);
    int count = 0;
};
// A global because handlers are plain function pointers and can't carry a fixture. The fixture's
// constructor resets it for each test.
Call g_call;
void record_call(Window w, void* data, void* call_data) {
    g_call.window = w;
    g_call.data = data;
    g_call.call_data = call_data;
    ++g_call.count;
}
// Leaves no trace, so an unchanged count shows that this handler, and not record_call, was the one
// attached.
void other_handler(Window, void*, void*) {}

// A bitmap loader that finds nothing, which forces the toolbar code on to its file.
bool nothing(int, plat::Surface&) { return false; }

// Opens shells and works their toolbars through injected mouse input, so that a click takes the
// path a user's click would.
class ButtonsTest : public vexa_test::ShellTest {
protected:
    ButtonsTest() { g_call = {}; }
    // The loader, the bitmap file name and the id counter outlive a shell, so they are put back
    // here for the next test.
    ~ButtonsTest() override {
        BitmapResourceLoaderSet(nullptr);
        ToolbarBitmapSet(nullptr);
        ButtonIdReset();
    }

    ShellRecord* open_shell(uint32_t style = kShellToolbar | kShellInfoLine | kShellGraphArea) {
        ShellRecord* rec = ShellOpen(nullptr, nullptr, "Tool", style, 800, 600, nullptr);
        // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
        EXPECT_NE(rec, nullptr);
        plat::run_until_idle();
        return rec;
    }
    // The toolbar is the first child of the shell's panel. Null means that the shell has no panel,
    // or an empty one.
    static Window toolbar_of(ShellRecord* rec) {
        if (!rec->toolbar_panel) return nullptr;
        const std::vector<Window> c = plat::window_children(rec->toolbar_panel);
        return c.empty() ? nullptr : c.front();
    }
    // Copies the buttons out in order, separators included, so an index here is also valid for
    // click_tool.
    static std::vector<plat::ToolbarButton> buttons_of(Window toolbar) {
        std::vector<plat::ToolbarButton> out;
        for (int i = 0; i < plat::toolbar_button_count(toolbar); ++i) {
            plat::ToolbarButton b;
            plat::toolbar_button(toolbar, i, b);
            out.push_back(b);
        }
        return out;
    }
    // Sends press and release and then runs the queue dry, so the handler has already run when
    // this returns.
    static void click(Window w, int x, int y) {
        plat::inject_button_at(w, x, y, plat::kButtonLeft, true);
        plat::inject_button_at(w, x, y, plat::kButtonLeft, false);
        plat::run_until_idle();
    }
    static void click_tool(Window toolbar, int index) {
        const plat::WinRect r = plat::toolbar_button_rect(toolbar, index);
        click(toolbar, r.x + r.width / 2, r.y + r.height / 2);
    }
    // Closes the log first so that its text is complete on disk. The file keeps its earlier lines,
    // so the count grows through a test: the expected 1, 2, 3 are running totals.
    int developer_lines() {
        log_close();
        std::ifstream in(dir_.file("vexalog.txt"));
        std::stringstream s;
        s << in.rdbuf();
        const std::string text = s.str();
        int n = 0;
        for (std::size_t at = text.find("Developer"); at != std::string::npos; at = text.find("Developer", at + 1))
            ++n;
        return n;
    }
};

// The image number goes into the argument field, where some negative values have a meaning of
// their own. All fields not set here stay zero.
MenuEntry tool(intptr_t image, const char* help = nullptr, MenuHandler handler = record_call) {
    MenuEntry e{};
    e.label = "t";
    e.argument = image;
    e.help = help;
    e.handler = handler;
    return e;
}

// Small numbers are stored in the pointer itself. An absent property reads as 0, so a test for 0
// can't tell the two apart.
int prop(Window w, const char* name) { return static_cast<int>(reinterpret_cast<intptr_t>(plat::prop_get(w, name))); }

// --- toolbar -----------------------------------------------------------------------

TEST_F(ButtonsTest, ToolbarPositionsRowsAndTooltips) {
    ShellRecord* rec = open_shell();
    // Longer than a tooltip may be; the third case expects its first 127 characters.
    const std::string long_help(200, 'h');
    struct Case {
        std::vector<MenuEntry> entries;
        int height;
        std::vector<bool> separators;
        std::vector<bool> wraps;
        std::vector<std::string> tips;  // of the buttons
    };
    // Image -3 breaks the row: the button before it gets the wrap flag and the height becomes 62.
    // Image -2 leaves no trace, and -1 becomes a separator. A button without help shows a stock
    // text. The empty entry ends each table.
    const std::vector<Case> cases = {
        {{tool(5, "five"), tool(-3), tool(7), MenuEntry{}}, 62, {false, false}, {true, false},
         {"five", "no text available"}},
        {{tool(5), tool(-2), tool(7), MenuEntry{}}, 28, {false, false}, {false, false}, {"no text available", "no text available"}},
        {{tool(5), tool(-1), tool(7, long_help.c_str()), MenuEntry{}}, 28, {false, true, false}, {false, false, false},
         {"no text available", "", std::string(127, 'h')}},
    };
    for (const Case& c : cases) {
        std::vector<MenuEntry> entries = c.entries;
        // The cases share one shell, so each call also has to replace the toolbar of the case
        // before.
        ASSERT_EQ(ShellToolbarCreate(rec, entries), 0);
        Window toolbar = toolbar_of(rec);
        ASSERT_NE(toolbar, nullptr);
        EXPECT_EQ(rec->toolbar_height, c.height);
        EXPECT_EQ(prop(rec->toolbar_panel, "ContainerHeight"), c.height);
        EXPECT_EQ(prop(toolbar, "ContainerHeight"), c.height);
        EXPECT_EQ(plat::prop_get(toolbar, "CallbackData"), rec);
        const std::vector<plat::ToolbarButton> b = buttons_of(toolbar);
        ASSERT_EQ(b.size(), c.separators.size());
        int previous_id = -1;
        for (std::size_t i = 0; i < b.size(); ++i) {
            EXPECT_EQ(b[i].separator, c.separators[i]) << i;
            EXPECT_EQ((b[i].state & plat::kToolStateWrap) != 0, c.wraps[i]) << i;
            // Separators are passed over before the id check, because they use up no id: in the
            // third case the button after the separator follows directly on the first.
            if (b[i].separator) continue;
            EXPECT_EQ(b[i].text, c.tips[i]) << i;
            if (previous_id >= 0) EXPECT_EQ(b[i].command, previous_id + 1);  // one id per button
            previous_id = b[i].command;
        }
    }
    // One toolbar panel at a time.
    int panels = 0;
    // Adds one for each child of the panel's class. Three toolbars have been made by now, and only
    // the last may remain.
    for (Window w : plat::window_children(rec->window)) panels += plat::window_class_name(w) == "SimpleW";
    EXPECT_EQ(panels, 1);
}

TEST_F(ButtonsTest, ToolbarClickCallsTheHandlerWithTheShellRecord) {
    ShellRecord* rec = open_shell();
    // The first button has the silent handler, so a count of 1 proves that the click on index 1
    // reached its own entry.
    std::vector<MenuEntry> entries = {tool(3, nullptr, other_handler), tool(4), MenuEntry{}};
    ASSERT_EQ(ShellToolbarCreate(rec, entries), 0);
    Window toolbar = toolbar_of(rec);
    click_tool(toolbar, 1);
    EXPECT_EQ(g_call.count, 1);
    EXPECT_EQ(g_call.window, toolbar);
    EXPECT_EQ(g_call.data, rec);
    EXPECT_EQ(g_call.call_data, nullptr);

    // Only the toolbar that owns an id runs its handler.
    const int id = buttons_of(toolbar)[1].command;
    // The id is valid but the window isn't the one that owns it, so the result is 0 and no handler
    // runs. The count of 2 below comes from the second dispatch alone.
    EXPECT_EQ(ToolbarCommandDispatch(rec->drawing_child, id, rec), 0);
    EXPECT_EQ(ToolbarCommandDispatch(toolbar, id, rec), 1);
    EXPECT_EQ(g_call.count, 2);
}

TEST_F(ButtonsTest, ToolbarNeedsTheStripFromResourceOrFile) {
    ShellRecord* rec = open_shell();
    std::vector<MenuEntry> entries = {tool(1), MenuEntry{}};
    BitmapResourceLoaderSet(nothing);
    // A missing strip is no error: the call returns 0, but the shell ends up without a panel and
    // with height 0.
    ASSERT_EQ(ShellToolbarCreate(rec, entries), 0);
    EXPECT_EQ(rec->toolbar_panel, nullptr);
    EXPECT_EQ(rec->toolbar_height, 0);

    const std::string file = dir_.file("strip.png");
    ASSERT_EQ(plat::png_write(plat::Surface(4000, 20, 0x336699), file), 0);
    // The loader still finds nothing, so a toolbar after this can only have come from the file.
    ToolbarBitmapSet(file.c_str());
    ASSERT_EQ(ShellToolbarCreate(rec, entries), 0);
    ASSERT_NE(toolbar_of(rec), nullptr);
    EXPECT_EQ(rec->toolbar_height, 28);

    // An empty table removes the toolbar too.
    ASSERT_EQ(ShellToolbarCreate(rec, {}), 0);
    EXPECT_EQ(rec->toolbar_panel, nullptr);
}

TEST_F(ButtonsTest, ToolbarIdsOfLiveToolbarsAreSkipped) {
    // Starts the counter at a known place, so that the ids can be compared with 0, 1 and 2.
    ButtonIdReset();
    ShellRecord* a = open_shell();
    std::vector<MenuEntry> entries = {tool(1), tool(2), tool(3), MenuEntry{}};
    ShellToolbarCreate(a, entries);
    std::vector<int> ids;
    for (const plat::ToolbarButton& b : buttons_of(toolbar_of(a))) ids.push_back(b.command);
    EXPECT_EQ(ids, (std::vector<int>{0, 1, 2}));

    // The counter starts again, but 0..2 are held by a's toolbar.
    ButtonIdReset();
    ShellRecord* b = open_shell();
    // The second shell gets the silent handler. If both toolbars shared an id, the click below
    // could run this one and the count would stay 0.
    std::vector<MenuEntry> one = {tool(1, nullptr, other_handler), MenuEntry{}};
    ShellToolbarCreate(b, one);
    const int b_id = buttons_of(toolbar_of(b))[0].command;
    EXPECT_EQ(b_id, 3);
    // The click goes to the screen: a lies on top, wherever the two shells
    // were placed.
    plat::window_to_top(a->window);
    plat::run_until_idle();
    click_tool(toolbar_of(a), 0);
    EXPECT_EQ(g_call.count, 1);  // a's handler, not b's

    // A destroyed toolbar gives its ids back.
    ShellDestroy(a);
    // The queue is run before asking for an id, so that the destruction is complete and the ids
    // are free again.
    plat::run_until_idle();
    ButtonIdReset();
    EXPECT_EQ(ButtonIdNext(), 0);
}

TEST_F(ButtonsTest, TablesAreBoundedAndMustEnd) {
    ShellRecord* rec = open_shell();
    // 90 entries are more than a toolbar takes. The surplus is dropped with a single log line, not
    // one for each entry, and the call still succeeds.
    std::vector<MenuEntry> many(90, tool(1));
    many.push_back(MenuEntry{});
    ASSERT_EQ(ShellToolbarCreate(rec, many), 0);
    EXPECT_EQ(plat::toolbar_button_count(toolbar_of(rec)), kToolbarMaxPositions);
    EXPECT_EQ(developer_lines(), 1);

    Window before = rec->toolbar_panel;
    // Without the empty entry at the end the table is refused as a whole, before the existing
    // toolbar is touched.
    std::vector<MenuEntry> no_end = {tool(1), tool(2)};
    EXPECT_EQ(ShellToolbarCreate(rec, no_end), -1);
    EXPECT_EQ(rec->toolbar_panel, before);
    EXPECT_EQ(developer_lines(), 2);

    // The same for a container table: the old container stays.
    std::vector<MenuEntry> ok = {tool(1), MenuEntry{}};
    ButtonContainerRebuild(rec, 0, ok, 1, 1, 0);
    Window container = rec->containers[0];
    ASSERT_NE(container, nullptr);
    // A different position is used, so two things can be seen: the old container isn't removed,
    // and slot 1 isn't filled.
    ButtonContainerRebuild(rec, 1, no_end, 1, 1, 0);
    EXPECT_EQ(rec->containers[0], container);
    EXPECT_EQ(rec->containers[1], nullptr);
    EXPECT_EQ(developer_lines(), 3);
}

// --- button containers ------------------------------------------------------------------

MenuEntry button(const char* label, int kind = kMenuPushButton, MenuHandler handler = record_call,
                 void* data = nullptr, const char* help = nullptr) {
    MenuEntry e{};
    e.label = label;
    e.kind = kind;
    e.handler = handler;
    e.client_data = data;
    e.help = help;
    return e;
}

// An entry that makes no button: the mark in the label sets it apart, and the kind field carries
// the colour index.
MenuEntry colour(int index) {
    MenuEntry e{};
    e.label = kButtonColourMark;
    e.kind = index;
    return e;
}

// Returns a new table each time, because a rebuild writes the button windows into the entries. The
// longest label has 5 characters and stands at index 4.
std::vector<MenuEntry> ten_buttons() {
    static const char* const labels[] = {"a", "bb", "c", "d", "eeeee", "f", "g", "h", "i", "j"};
    std::vector<MenuEntry> t;
    for (const char* l : labels) t.push_back(button(l));
    t.push_back(MenuEntry{});
    return t;
}

TEST_F(ButtonsTest, ContainerRowsColumnsAndProperties) {
    ShellRecord* rec = open_shell(kShellInfoLine | kShellGraphArea);
    // The first four fields are passed to the rebuild, and the last three are the properties
    // expected on the container.
    struct Case {
        int position, columns, rows, keep;
        int want_rows, want_columns, vertical;
    };
    // Ten buttons in 4 columns need 3 rows. Asking for 12 columns gives 10, unless keep is set,
    // which leaves 12. Positions 2 and 3 are vertical of themselves, the others only with the
    // flag: one column gives 10 rows, two give 5.
    const Case cases[] = {
        {0, 4, 0, 0, 3, 4, 0},  {1, 12, 0, 0, 1, 10, 0}, {0, 12, 0, 1, 1, 12, 0},
        {0 | kContainerVertical, 2, 5, 0, 5, 2, 1}, {2, 1, 0, 0, 10, 1, 1}, {3, 2, 0, 0, 5, 2, 1},
    };
    for (const Case& c : cases) {
        std::vector<MenuEntry> t = ten_buttons();
        ButtonContainerRebuild(rec, c.position, t, c.columns, c.rows, c.keep);
        // The low two bits choose the slot; the vertical flag lies above them and must be masked
        // off before indexing.
        const int slot = c.position & 3;
        Window box = rec->containers[slot];
        ASSERT_NE(box, nullptr) << c.position;
        // The shell holds one container at a time, so building in one slot has to empty the slot
        // used before.
        for (int i = 0; i < 4; ++i)
            if (i != slot) EXPECT_EQ(rec->containers[i], nullptr);
        EXPECT_EQ(plat::window_class_name(box), "ButtonContainer");
        EXPECT_EQ(plat::prop_get(box, "LL"), rec);
        EXPECT_EQ(prop(box, "NofButtons"), 10);
        EXPECT_EQ(prop(box, "NofRows"), c.want_rows) << c.position << " " << c.columns;
        EXPECT_EQ(prop(box, "NofCols"), c.want_columns) << c.position << " " << c.columns;
        EXPECT_EQ(prop(box, "MaxBWidth"), 5);
        EXPECT_EQ(prop(box, "OriButtons"), c.vertical);
        // The rebuild stores each button's window in the caller's entry, in table order, so entry
        // 4 is child 4.
        EXPECT_EQ(t[4].button_window, plat::window_children(box)[4]);
    }
    // Six rebuilds have run on this shell. Counting the children shows that the old windows are
    // gone, and not merely dropped from the slots.
    int containers = 0;
    for (Window w : plat::window_children(rec->window)) containers += plat::window_class_name(w) == "ButtonContainer";
    EXPECT_EQ(containers, 1);

    ButtonContainerRebuild(rec, 0, {}, 1, 1, 0);
    for (Window w : rec->containers) EXPECT_EQ(w, nullptr);
}

TEST_F(ButtonsTest, HorizontalLayoutSpreadsButtonsOverRows) {
    ShellRecord* rec = open_shell(kShellInfoLine | kShellGraphArea);
    std::vector<MenuEntry> t = ten_buttons();
    ButtonContainerRebuild(rec, 0, t, 4, 3, 1);
    Window box = rec->containers[0];
    // Moving the box to a known size makes the layout predictable. Four columns share 400 pixels
    // and start 100 apart, except that the first begins at 1; three rows share 50 and start 16
    // apart.
    plat::window_move(box, 0, 0, 400, 50, false);
    const int xs[] = {1, 100, 200, 300};
    const int ys[] = {1, 17, 33};
    const std::vector<Window> kids = plat::window_children(box);
    ASSERT_EQ(kids.size(), 10u);
    for (std::size_t i = 0; i < kids.size(); ++i) {
        const plat::WinRect r = rel(kids[i]);
        // Buttons fill row by row: number 9 is in column 9 % 4 = 1 and row 9 / 4 = 2.
        EXPECT_EQ(r.x, xs[i % 4]) << i;
        EXPECT_EQ(r.y, ys[i / 4]) << i;
        EXPECT_EQ(r.width, 98) << i;
        EXPECT_EQ(r.height, 15) << i;
    }
}

// Looks for the exact colour, so blended edge pixels of a letter don't count.
bool has_pixel(const plat::Surface& s, uint32_t rgb) {
    for (uint32_t p : s.pixels)
        if (p == rgb) return true;
    return false;
}

TEST_F(ButtonsTest, ColourEntriesColourTheButtonsAfterThem) {
    ShellRecord* rec = open_shell(kShellInfoLine | kShellGraphArea);
    // The buttons are at indices 0, 2 and 4, with the colour entries between them. A colour holds
    // until the next colour entry, and a button before the first one has none.
    std::vector<MenuEntry> t = {button("before"), colour(22), button("GREEN"), colour(27), button("BLACK"),
                                MenuEntry{}};
    ButtonContainerRebuild(rec, 0, t, 3, 1, 0);
    // Colour entries take no place in the layout: five entries make three buttons.
    EXPECT_EQ(prop(rec->containers[0], "NofButtons"), 3);
    EXPECT_EQ(plat::prop_get(t[0].button_window, "ButtonColor"), nullptr);
    EXPECT_EQ(prop(t[2].button_window, "ButtonColor"), 22);
    EXPECT_EQ(prop(t[4].button_window, "ButtonColor"), 27);
    plat::run_until_idle();
    EXPECT_TRUE(has_pixel(plat::window_snapshot(t[2].button_window), 0x008000));
    // The last button must not keep the green of the one before it.
    EXPECT_FALSE(has_pixel(plat::window_snapshot(t[4].button_window), 0x008000));
    EXPECT_TRUE(has_pixel(plat::window_snapshot(t[4].button_window), plat::kCtlColourText));

    EXPECT_EQ(ButtonColourRgb(20), 0xFF0000u);
    EXPECT_EQ(ButtonColourRgb(23), 0x32C832u);
    EXPECT_EQ(ButtonColourRgb(34), 0x2F4F4Fu);
    // Index 27 isn't a fixed colour here: it gives the controls' normal text colour.
    EXPECT_EQ(ButtonColourRgb(27), plat::kCtlColourText);
}

TEST_F(ButtonsTest, ButtonsCallBackWithTheirData) {
    ShellRecord* rec = open_shell(kShellInfoLine | kShellGraphArea);
    // A check box reads its first state from the int its client data points to, so 1 starts
    // checked and 0 unchecked.
    int checked = 1, unchecked = 0;
    int data = 0;
    std::vector<MenuEntry> t = {button("push", kMenuPushButton, record_call, nullptr, "push help"),
                                button("own", kMenuCommand, record_call, &data),
                                button("on", kMenuCheckBox, record_call, &checked),
                                button("off", kMenuCheckBox, record_call, &unchecked), MenuEntry{}};
    ButtonContainerRebuild(rec, 0, t, 4, 1, 0);
    EXPECT_TRUE(plat::button_checked(t[2].button_window));
    EXPECT_FALSE(plat::button_checked(t[3].button_window));

    click(t[0].button_window, 5, 5);
    EXPECT_EQ(g_call.count, 1);
    EXPECT_EQ(g_call.window, t[0].button_window);
    EXPECT_EQ(g_call.data, rec);  // no client data: the shell record
    EXPECT_EQ(g_call.call_data, nullptr);
    click(t[1].button_window, 5, 5);
    EXPECT_EQ(g_call.data, &data);
    click(t[2].button_window, 5, 5);
    EXPECT_EQ(g_call.data, &checked);
    // The click itself turns the box over, in addition to calling the handler.
    EXPECT_FALSE(plat::button_checked(t[2].button_window));
}

TEST_F(ButtonsTest, PointerOverAButtonShowsItsHelpInTheInfoLine) {
    ShellRecord* rec = open_shell(kShellInfoLine | kShellGraphArea);
    ShellInfoLineSet(rec, "probe");
    // The probe shows whether text set on the info line can be read back. If it can't, the checks
    // below would say nothing about the buttons, so the test is skipped.
    if (plat::window_text(rec->info_line) != "probe") GTEST_SKIP() << "the shells' info line is not set yet";
    std::vector<MenuEntry> t = {button("push", kMenuPushButton, record_call, nullptr, "push help"), button("bare"),
                                MenuEntry{}};
    ButtonContainerRebuild(rec, 0, t, 2, 1, 0);
    plat::inject_mouse_move_at(t[0].button_window, 6, 6);
    plat::run_until_idle();
    EXPECT_EQ(plat::window_text(rec->info_line), "push help");
    plat::inject_mouse_move_at(t[1].button_window, 6, 6);
    plat::run_until_idle();
    // A button without help must empty the line. Otherwise the help of the button visited before
    // would seem to belong to this one.
    EXPECT_EQ(plat::window_text(rec->info_line), "");
}

// Starts at -1, which no real drawing area has, so a draw function that was never called shows up
// at once.
struct DrawCall {
    int x = -1, y = -1, width = -1, height = -1;
};
DrawCall g_draw;
void record_draw(Window, int x, int y, int width, int height) { g_draw = {x, y, width, height}; }

TEST_F(ButtonsTest, OwnerDrawnButtonGetsTheAreaInsideItsFrame) {
    ShellRecord* rec = open_shell(kShellInfoLine | kShellGraphArea);
    std::vector<MenuEntry> t = {button("draw", kMenuPushButton, nullptr), MenuEntry{}};
    t[0].button_words[0] = 40;  // container height
    // The second word carries the draw function as a number. It is what makes the button
    // owner-drawn, as the label and kind are those of a push button.
    t[0].button_words[1] = reinterpret_cast<intptr_t>(&record_draw);
    ButtonContainerRebuild(rec, 1, t, 1, 1, 0);
    EXPECT_EQ(prop(rec->containers[1], "ContainerHeight"), 40);
    Window b = t[0].button_window;
    EXPECT_EQ(plat::prop_get(b, "OwnDrawBut"), reinterpret_cast<void*>(&record_draw));
    plat::run_until_idle();
    const plat::WinRect c = plat::client_rect(b);
    // The frame is a border and an edge on each side, so the area starts at ex and loses 2 * ex in
    // width and height.
    const int ex = plat::kCtlBorderWidth + plat::kCtlEdgeWidth;
    EXPECT_EQ(g_draw.x, ex);
    EXPECT_EQ(g_draw.y, ex);
    EXPECT_EQ(g_draw.width, c.width - 2 * ex);
    EXPECT_EQ(g_draw.height, c.height - 2 * ex);

    // Only the press is sent, so the button is drawn in its pressed state: the area moves right
    // and down by one edge width but keeps its size.
    plat::inject_button_at(b, 4, 4, plat::kButtonLeft, true);
    plat::run_until_idle();
    EXPECT_EQ(g_draw.x, ex + plat::kCtlEdgeWidth);
    EXPECT_EQ(g_draw.y, ex + plat::kCtlEdgeWidth);
    EXPECT_EQ(g_draw.width, c.width - 2 * ex);
    // The release ends the press, so that the button isn't left held down when the shell goes
    // away.
    plat::inject_button_at(b, 4, 4, plat::kButtonLeft, false);
    plat::run_until_idle();
}

// --- button shell -----------------------------------------------------------------------

int g_buttons_closed = 0;
ShellRecord* g_closed_record = nullptr;
// Records the call but leaves the shell open, which shows who is responsible for closing it.
void close_only(ShellRecord* r) {
    ++g_buttons_closed;
    g_closed_record = r;
}
// Closes the shell from inside its own close function, so the caller may not rely on the record
// once this returns.
void close_and_free(ShellRecord* r) {
    close_only(r);
    ButtonShellClose();
}

// Adds a main shell for the button shell to belong to, and a small table with one entry that must
// be skipped.
class ButtonShellTest : public ButtonsTest {
protected:
    ButtonShellTest() {
        g_buttons_closed = 0;
        g_closed_record = nullptr;
        main_ = open_shell();
        // The main shell has to be registered before a button shell opens: its window becomes the
        // owner, and the new shell is placed over its drawing child.
        ToplevelSet(main_->window);
        CurrentWindowSet(main_);
    }
    // Runs before the base destructor, so the button shell is gone before the ids are reset. Some
    // tests have closed it already, so closing must also work when none is open.
    ~ButtonShellTest() override { ButtonShellClose(); }

    ShellRecord* open(ButtonShellCloseFunction close, MenuHandler help = nullptr) {
        ShellRecord* rec = ButtonShellOpen(&client_, "Buttons", buttons_, help, close);
        plat::run_until_idle();
        return rec;
    }

    int client_ = 0;
    // The second entry has image -2 and gets no button; the entry with a null label ends the
    // table.
    const ToolButton buttons_[4] = {{"a", 10, 0x401, "first", record_call},
                                    {"b", -2, 0x401, "skipped", record_call},
                                    {"c", 11, 0x402, "second", record_call},
                                    {nullptr, 0, 0, nullptr, nullptr}};
    ShellRecord* main_ = nullptr;
};

TEST_F(ButtonShellTest, OpensAToolbarOfKeptButtonsHelpAndExit) {
    ShellRecord* rec = open(nullptr, other_handler);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(ButtonShellGet(), rec);
    EXPECT_EQ(rec->style, 0x11001u);
    EXPECT_EQ(rec->owned, 0);
    EXPECT_EQ(plat::window_owner(rec->window), main_->window);
    std::vector<int> images;
    std::vector<std::string> tips;
    for (const plat::ToolbarButton& b : buttons_of(toolbar_of(rec))) {
        images.push_back(b.image);
        tips.push_back(b.text);
    }
    // The kept buttons come first, then help, then exit. The skipped entry leaves no gap.
    EXPECT_EQ(images, (std::vector<int>{10, 11, 122, 121}));
    EXPECT_EQ(tips, (std::vector<std::string>{"first", "second", "help", "exit"}));
    const plat::WinRect at = plat::window_rect(rec->window), over = plat::window_rect(main_->drawing_child);
    EXPECT_EQ(at.x, over.x);
    EXPECT_EQ(at.y, over.y);

    click_tool(toolbar_of(rec), 1);
    // Index 1 is the entry labelled c, as b was skipped. The handler gets the button shell's
    // record, not the client pointer given at opening.
    EXPECT_EQ(g_call.data, rec);

    // Without help function: the kept buttons and exit.
    ButtonShellClose();
    EXPECT_EQ(ButtonShellGet(), nullptr);
    rec = open(nullptr);
    EXPECT_EQ(plat::toolbar_button_count(toolbar_of(rec)), 3);
}

TEST_F(ButtonShellTest, ExitRunsTheCloseFunctionInsteadOfClosing) {
    ShellRecord* rec = open(close_only);
    // Without help, exit follows the two kept buttons and has index 2.
    click_tool(toolbar_of(rec), 2);
    EXPECT_EQ(g_buttons_closed, 1);
    EXPECT_EQ(g_closed_record, rec);
    // A close function takes the place of closing: after it has run, the shell and its window are
    // still there.
    EXPECT_EQ(ButtonShellGet(), rec);
    EXPECT_TRUE(plat::window_valid(rec->window));

    ButtonShellClose();
    rec = open(nullptr);
    // The window is copied out first, because closing also ends the record, which must not be read
    // after the click.
    Window w = rec->window;
    click_tool(toolbar_of(rec), 2);
    EXPECT_EQ(ButtonShellGet(), nullptr);
    EXPECT_FALSE(plat::window_valid(w));
}

TEST_F(ButtonShellTest, CloseBoxFreesTheRecordAfterTheDestruction) {
    // Under AddressSanitizer a record freed too early shows here.
    for (ButtonShellCloseFunction fn : {static_cast<ButtonShellCloseFunction>(nullptr), &close_and_free, &close_only}) {
        // Opens a new shell for each kind of close function: none, one that closes the shell
        // itself, and one that only records.
        ShellRecord* rec = open(fn);
        ASSERT_NE(rec, nullptr);
        Window w = rec->window;
        // Unlike the exit button, the close box always ends the shell, even where the close
        // function does nothing about it.
        plat::inject_close(w);
        plat::run_until_idle();
        EXPECT_FALSE(plat::window_valid(w));
        EXPECT_EQ(ButtonShellGet(), nullptr);
    }
    // Two of the three rounds had a function to call, and each called it once; a second call
    // during destruction would raise the count.
    EXPECT_EQ(g_buttons_closed, 2);
}

TEST_F(ButtonShellTest, TablesAreBoundedAndMustEnd) {
    std::vector<ToolButton> many(40, ToolButton{"x", 1, 0, nullptr, record_call});
    many.push_back(ToolButton{});
    ShellRecord* rec = ButtonShellOpen(nullptr, "Many", many, other_handler, nullptr);
    ASSERT_NE(rec, nullptr);
    // The bound holds for the whole toolbar, whatever mix of table entries, help and exit it
    // shows.
    EXPECT_EQ(plat::toolbar_button_count(toolbar_of(rec)), kButtonShellEntries - 1);
    EXPECT_EQ(developer_lines(), 1);
    ButtonShellClose();

    std::vector<ToolButton> no_end(3, ToolButton{"x", 1, 0, nullptr, record_call});
    // A table without an end opens no shell at all: the result is null, and one more line is
    // logged.
    EXPECT_EQ(ButtonShellOpen(nullptr, "Open end", no_end, nullptr, nullptr), nullptr);
    EXPECT_EQ(developer_lines(), 2);

    // Room for two entries only. The count is the next free place and moves on just when an entry
    // is stored, so the skipped one costs nothing. The result 0 stands both for a skipped entry
    // and for a full table.
    MenuEntry table[2] = {};
    int count = 0;
    EXPECT_EQ(ButtonShellAddButton(nullptr, many[0], table, &count), 1);
    EXPECT_EQ(ButtonShellAddButton(nullptr, ToolButton{"s", -2, 0, nullptr, nullptr}, table, &count), 0);
    EXPECT_EQ(ButtonShellAddButton(nullptr, many[0], table, &count), 1);
    EXPECT_EQ(ButtonShellAddButton(nullptr, many[0], table, &count), 0);  // full
    EXPECT_EQ(count, 2);
}

}  // namespace
