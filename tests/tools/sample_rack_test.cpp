// Rack data panels on the headless window system: rack descriptions and
// numbering, filling positions from codes, real panel windows clicked with
// the mouse, the "Select" item answered from the scripted queue, and the
// drawn surface.
#include "common/list_line_locator.h"
#include "vuvod/SampleRack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "platform/ctl_listview.h"
#include "platform/menu_system.h"
#include "platform/script_queue.h"
#include "platform/surface.h"
#include "platform/win_inject.h"
#include "platform/win_system.h"
#include "platform/ctl_edit.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WMenu.h"
#include "toolkit/WShell.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/l_proc_lib.h"
#include "vuvod/SampleRun.h"

namespace {

// Each text goes through rack_description_parse, and all five results are compared, so a word that
// sets one field must leave the others at their expected values. A text without a corner word
// gives code 0, except "H12", which gives code 1.
TEST(RackDescription, GeometryAndCornerCodes) {
    struct Case {
        const char* text;
        int across, down, staggered, double_density, code;
    };
    // The size is read either as across x down or as a last well: in "H12" H is the eighth letter,
    // so 8 across and 12 down. The leading 2 of "2H12" sets double_density and doubles the columns
    // to 16, while the rows stay at 12. The size may also stand inside other text, as in "Rack
    // #8x12 llvf#".
    const Case cases[] = {
        {"w8x12", 8, 12, 1, 0, 0},
        {"2H12", 16, 12, 0, 1, 0},
        {"Rack #8x12 llvf#", 8, 12, 0, 0, 12},
        {"12x8 ulhf", 12, 8, 0, 0, 3},
        {"H12", 8, 12, 0, 0, 1},
        {"8x12 ulvs llhs", 8, 12, 0, 0, 11},  // of several words the later one of the table wins
        {"8x12 llhs ulvs", 8, 12, 0, 0, 11},
    };
    for (const Case& c : cases) {
        const RackGeometry g = rack_description_parse(c.text);
        EXPECT_EQ(g.across, c.across) << c.text;
        EXPECT_EQ(g.down, c.down) << c.text;
        EXPECT_EQ(g.staggered, c.staggered) << c.text;
        EXPECT_EQ(g.double_density, c.double_density) << c.text;
        EXPECT_EQ(g.corner_code, c.code) << c.text;
    }
}

// Checks the way from a position number to its column and row. Rows count from the top, so row 11
// is the bottom one of this 8 x 12 rack.
TEST(RackDescription, NumberingOfThePositions) {
    SampleRack r;
    r.across = 8;
    r.down = 12;
    // Both results start at -1, which no expected cell contains, so a call that leaves them unset
    // fails the comparison.
    auto cell = [&r](int k) {
        int c = -1, row = -1;
        rack_cell_of_position(&r, k, &c, &row);
        return std::pair{c, row};
    };
    // With 12 rows, positions 0 to 11 climb column 0 from row 11 to row 0. Position 12 then starts
    // column 1 at row 0, where the last one ended, so the direction turns with each column.
    r.corner_code = 12;  // columns from the left, the first bottom to top
    EXPECT_EQ(cell(0), (std::pair{0, 11}));
    EXPECT_EQ(cell(1), (std::pair{0, 10}));
    EXPECT_EQ(cell(12), (std::pair{1, 0}));
    // With 8 columns, position 7 ends row 0 at column 7, and position 8 lies right below it, from
    // where row 1 runs back to the left.
    r.corner_code = 3;  // rows from the top, alternating
    EXPECT_EQ(cell(7), (std::pair{7, 0}));
    EXPECT_EQ(cell(8), (std::pair{7, 1}));
    r.corner_code = 11;  // rows from the bottom, left to right
    EXPECT_EQ(cell(0), (std::pair{0, 11}));
    // Under code 0 the columns carry letters and the rows numbers counted from 1, so
    // down_labels[11] reads "12".
    r.corner_code = 0;
    rack_labels_init(&r);
    ASSERT_EQ(r.across_labels.size(), 8u);
    EXPECT_EQ(r.across_labels[0], "A");
    EXPECT_EQ(r.down_labels[11], "12");
}

// Follows codes from the single lookup to the filling of a rack. Without codes an item's place is
// its own number; with codes it is found from the column and row they name.
TEST(RackPositions, CodesPlaceNamesAndStopOutsideTheRack) {
    SampleRack r;
    r.across = 8;
    r.down = 12;
    EXPECT_EQ(rack_position_index(&r, 7, nullptr, nullptr), 7);
    // The array has one entry while item 3 is asked for, so the first entry alone has to tell that
    // there are no codes. Reading zero[3] would run past the end.
    const int zero[] = {0};
    EXPECT_EQ(rack_position_index(&r, 3, zero, zero), 3);
    // Down codes 1 and 12 are rows, across codes 'B' and 1 columns; 13 is
    // one past the last row.
    const int down[] = {1, 12, 13, 2};
    const int across[] = {'B', 1, 1, 1};
    // 'B' is column 1 and down code 1 is row 0; positions run down the columns here, so the index
    // is 1 * 12 + 0 = 12. Item 1 is column 0, row 11, which gives 11. Item 2 asks for row 13 of 12
    // and gets -1.
    EXPECT_EQ(rack_position_index(&r, 0, down, across), 12);
    EXPECT_EQ(rack_position_index(&r, 1, down, across), 11);
    EXPECT_EQ(rack_position_index(&r, 2, down, across), -1);
    const char* names[] = {"a", "", "c", "d", nullptr};
    // This call takes the across codes before the down codes, the reverse of rack_position_index.
    // "a" lands on 12, the empty name on 11 is passed over, and "c" falls outside and ends the
    // filling, so "d" never reaches its place, position 1.
    rack_mark_positions(&r, 0, names, nullptr, nullptr, across, down, 4, 1);
    EXPECT_STREQ(r.positions[12].name, "a");
    EXPECT_EQ(r.positions[12].filled, 1);
    EXPECT_EQ(r.positions[12].colours[7], 25);
    EXPECT_EQ(r.positions[11].filled, 0);  // an empty name leaves it empty
    EXPECT_EQ(r.positions[11].colours[0], 0);
    EXPECT_STREQ(r.positions[1].name, "");  // "d" came after the item outside
    // Counting over the whole rack also catches a name that landed on a position not looked at
    // above.
    int filled = 0;
    for (const RackPosition& p : r.positions) filled += p.filled ? 1 : 0;
    EXPECT_EQ(filled, 1);
}

// --- real panel windows ---------------------------------------------------------------------

std::vector<std::pair<int, int>> g_rack_calls;  // (marks seen, position index or -1)

// Stands in for the owner of a panel and notes each selection call. A mark can be greater than 1,
// since it may hold the order of choice, so marks are counted and not summed. A null position,
// meaning that nothing is current, is noted as -1.
void record_select(SampleRack* rack, RackPosition* position) {
    int marked = 0;
    for (const RackPosition& p : rack->positions) marked += p.mark > 0 ? 1 : 0;
    g_rack_calls.emplace_back(marked, position ? position->index : -1);
}

// Opens real panels on the headless window system and drives them by injected clicks and menu
// commands. The tests then read the marks, the current position and the calls noted by
// record_select.
class RackPanelTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        ShellClassesRegister();  // the list class first, then its locator for the scripted clicks
        plat::script_line_locator_set(plat::kCtlReportList, vexa_test::locate_list_line);
        // The list is global and would otherwise carry the calls of the test before.
        g_rack_calls.clear();
    }
    // Windows are closed and their pending events handled while the window system of the base
    // class is still up; GuiTest::TearDown therefore comes last.
    void TearDown() override {
        close_new_windows();
        plat::run_until_idle();
        GuiTest::TearDown();
    }
    // A 4 x 3 panel whose first five positions hold names.
    RackContainer* open_panel(const char* title = "Rack test") {
        // Four columns and three rows give positions 0 to 11, numbered along the rows: position 4
        // is column 0, row 1. No codes are passed below, so name k goes to position k, and 5 to 11
        // stay empty.
        RackContainer* c = data_panel_open(0, 1, 1, 4, 3, title, nullptr, nullptr, 0, nullptr, nullptr, 0, 1);
        if (!c) return nullptr;
        const char* names[] = {"/d/a/1r", "/d/b/1r", "/d/c/1r", "/d/d/1r", "/d/e/1r", nullptr};
        rack_mark_positions(&c->racks[0], 0, names, nullptr, nullptr, nullptr, nullptr, 5, 1);
        c->racks[0].select_callback = record_select;
        data_panel_redraw(c);
        plat::run_until_idle();
        return c;
    }
    // Press and release over position k with the modifiers.
    static void click(RackContainer* c, int k, uint32_t modifiers = 0) {
        const RackPosition& p = c->racks[0].positions[static_cast<std::size_t>(k)];
        // A cell holds left, bottom, width and height with y counted upward, while the mouse
        // counts y downward, hence the subtraction from draw_rect[3]. For a cell {10, 20, 40, 30}
        // and a draw_rect[3] of 200 the click goes to x = 30, y = 200 - 35 = 165.
        const int x = p.cell[0] + p.cell[2] / 2;
        const int y = c->draw_rect[3] - (p.cell[1] + p.cell[3] / 2);
        const plat::Window area = c->window->drawing_child;
        plat::inject_button_at(area, x, y, plat::kButtonLeft, true, modifiers);
        // The press is handled completely before the release is injected, as with a real, slow
        // click.
        plat::run_until_idle();
        plat::inject_button_at(area, x, y, plat::kButtonLeft, false, modifiers);
        plat::run_until_idle();
    }
    // Gives the raw marks of the twelve positions of a 4 x 3 panel, so an order number such as 2
    // shows as it is and not as a plain 1.
    static std::vector<int> marks(const RackContainer* c) {
        std::vector<int> out;
        for (int k = 0; k < 12; ++k) out.push_back(c->racks[0].positions[static_cast<std::size_t>(k)].mark);
        return out;
    }
    // Finds the command id of an item in the menu bar by its displayed text; the first match wins.
    // A result of -1 means that the panel has no such item, which a test may expect.
    static int menu_id(const RackContainer* c, const std::string& label) {
        for (const plat::MenuItemInfo& i : plat::menu_items(c->window->menu_bar))
            if (plat::menu_label_text(i.label) == label) return i.id;
        return -1;
    }
};

TEST_F(RackPanelTest, WindowMenuBarAndTitle) {
    RackContainer* c = data_panel_open(0, 1, 1, 4, 3, "Results", [](plat::Window, void*, void*) {}, "Update", 'U',
                                       "/tmp/result.txt", "Result", 'R', 0);
    ASSERT_NE(c, nullptr);
    std::vector<std::string> bar;
    for (const plat::MenuItemInfo& i : plat::menu_items(c->window->menu_bar))
        bar.push_back(plat::menu_label_text(i.label));
    // The caller's two items stand between "Select" and the closing pair, the callback item before
    // the result item.
    EXPECT_EQ(bar, (std::vector<std::string>{"Select", "Update", "Result", "Close", "Help"}));
    EXPECT_EQ(plat::window_text(c->window->window), "Results");
    // All bits of the mask have to be set; further style bits are allowed.
    EXPECT_EQ(c->window->style & 0x8052u, 0x8052u);
    EXPECT_EQ(c->window->x, 10);
    EXPECT_STREQ(c->racks[0].title, "Rack 0");
    // A title of 64 characters is not cut but replaced by the default "Data panel". This panel
    // also gets no callback and no result file, so the "Update" item must be missing.
    const std::string long_title(64, 't');
    RackContainer* d = data_panel_open(0, 1, 1, 2, 2, long_title.c_str(), nullptr, nullptr, 0, nullptr, nullptr, 0, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(plat::window_text(d->window->window), "Data panel");
    EXPECT_EQ(menu_id(d, "Update"), -1);
    // "Close" destroys the window and frees the container.
    MenuCommandDispatch(d->window->window, menu_id(d, "Close"));
    plat::run_until_idle();
    // The container is gone by now, so d may serve as an address to ask about but must not be
    // dereferenced.
    EXPECT_FALSE(data_panel_alive(d));
}

// Panels open at 10,10 unless another panel lies there: then beside the
// open ones, so that none hides another; a closed panel's place is free
// again.
TEST_F(RackPanelTest, PanelsOpenBesideTheOpenOnes) {
    // The comparisons are strict, so panels that merely touch do not overlap: with one at x = 10
    // and 100 wide, a neighbour at x = 110 gives 110 < 110, which is false.
    const auto overlap = [](const plat::WinRect& a, const plat::WinRect& b) {
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    };
    std::vector<RackContainer*> panels;
    for (int k = 0; k < 3; ++k) {
        panels.push_back(open_panel());
        ASSERT_NE(panels.back(), nullptr);
    }
    std::vector<plat::WinRect> rects;
    for (RackContainer* c : panels) rects.push_back(plat::window_rect(c->window->window));
    EXPECT_EQ(rects[0].x, 10);
    EXPECT_EQ(rects[0].y, 10);
    for (std::size_t i = 0; i < rects.size(); ++i)
        for (std::size_t j = i + 1; j < rects.size(); ++j) EXPECT_FALSE(overlap(rects[i], rects[j])) << i << " " << j;
    // The position kept in the shell record has to agree with the one the window system reports.
    EXPECT_EQ(panels[1]->window->x, rects[1].x);

    // The close is carried through before the next panel opens; otherwise the old window could
    // still count as lying at 10,10.
    data_panel_close(panels[0]);
    plat::run_until_idle();
    RackContainer* again = open_panel();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(plat::window_rect(again->window->window).x, 10);
}

// The steps build on each other: every click starts from the marks and the current position the
// one before left, so their order matters.
TEST_F(RackPanelTest, PlainCtrlAndShiftClicks) {
    RackContainer* c = open_panel();
    ASSERT_NE(c, nullptr);
    click(c, 2);
    EXPECT_EQ(marks(c), (std::vector<int>{0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(c->racks[0].current, 2);
    ASSERT_EQ(g_rack_calls.size(), 1u);
    // The callback runs after the marks are updated: it already sees one marked position, and the
    // position it is given is the clicked one.
    EXPECT_EQ(g_rack_calls[0], (std::pair{1, 2}));
    // Ctrl adds position 4 and keeps 2; Ctrl on 4 again releases it.
    click(c, 4, plat::kStateControl);
    EXPECT_EQ(marks(c), (std::vector<int>{0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(c->racks[0].current, 4);
    click(c, 4, plat::kStateControl);
    EXPECT_EQ(marks(c)[4], 0);
    // Releasing the current position leaves none current, even though position 2 was marked before
    // it, and the callback gets a null position.
    EXPECT_EQ(c->racks[0].current, -1);
    EXPECT_EQ(g_rack_calls.back().second, -1);
    // Shift from the current position 1 (column 1, row 0) to 4 (column 0,
    // row 1) marks the box of columns 0..1 and rows 0..1, empty cell 5 too.
    click(c, 1);
    click(c, 4, plat::kStateShift);
    EXPECT_EQ(marks(c), (std::vector<int>{1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(c->racks[0].current, 4);
    // A plain click on an empty position keeps only the current one marked.
    click(c, 9);
    EXPECT_EQ(marks(c), (std::vector<int>{0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(RackPanelTest, SelectItemMarksTheChosenInOrder) {
    RackContainer* c = open_panel();
    ASSERT_NE(c, nullptr);
    c->racks[0].maximum_selection = 3;
    std::string header;
    // The header is copied while the dialog is open, since its window no longer exists once the
    // dispatch returns.
    plat::script_push({plat::step_run([&header](const plat::ScriptContext& s) {
                           header = plat::window_text(plat::window_child_by_id(s.window, 101));
                       }),
                       plat::step_click_line(3), plat::step_click_line(0, plat::kStateControl), plat::step_click("OK")});
    MenuCommandDispatch(c->window->window, menu_id(c, "Select"));
    EXPECT_NE(header.find("Select up to 3 items"), std::string::npos) << header;
    EXPECT_EQ(marks(c), (std::vector<int>{2, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(c->racks[0].current, 0);
    ASSERT_EQ(g_rack_calls.size(), 1u);
    EXPECT_EQ(g_rack_calls[0], (std::pair{2, 0}));
}

// Cancelling does not restore the earlier selection: the mark set on position 3 goes too, none is
// current, and the callback is still called once, with a null position.
TEST_F(RackPanelTest, SelectOneItemCancelled) {
    RackContainer* c = open_panel();
    ASSERT_NE(c, nullptr);
    c->racks[0].maximum_selection = 1;
    click(c, 3);
    // The click above has noted a call of its own; without clearing, the count below would be 2.
    g_rack_calls.clear();
    std::string header;
    plat::script_push({plat::step_run([&header](const plat::ScriptContext& s) {
                           header = plat::window_text(plat::window_child_by_id(s.window, 101));
                       }),
                       plat::step_click("Cancel")});
    MenuCommandDispatch(c->window->window, menu_id(c, "Select"));
    EXPECT_NE(header.find("Select ONE item"), std::string::npos) << header;
    EXPECT_EQ(marks(c), std::vector<int>(12, 0));
    EXPECT_EQ(c->racks[0].current, -1);
    ASSERT_EQ(g_rack_calls.size(), 1u);
    EXPECT_EQ(g_rack_calls[0], (std::pair{0, -1}));
}

TEST_F(RackPanelTest, SurfaceShowsSymbolsAndMarks) {
    RackContainer* c = open_panel();
    ASSERT_NE(c, nullptr);
    // Set before the click and the event run, so that the new colour is in the drawing when the
    // snapshot is taken. The other filled positions keep colour 25 from rack_mark_positions.
    c->racks[0].positions[0].colours[0] = 20;  // red symbol
    click(c, 1);                               // marked, current: foreground cell
    plat::run_until_idle();
    const plat::Surface shot = plat::window_snapshot(c->window->drawing_child);
    // Reads a pixel at an offset from the middle of cell k. As in click, cells count y upward, so
    // a positive dy lies above the middle.
    auto pixel_at = [&](int k, int dx, int dy) {
        const RackPosition& p = c->racks[0].positions[static_cast<std::size_t>(k)];
        const int x = p.cell[0] + p.cell[2] / 2 + dx;
        const int y = c->draw_rect[3] - (p.cell[1] + p.cell[3] / 2 + dy);
        return shot.get(x, y);
    };
    // Centre of a filled symbol: red for position 0, yellow for position 2;
    // the corner of the current cell carries the foreground colour, an
    // empty position's inside the background.
    EXPECT_EQ(pixel_at(0, 0, 4), gr_palette_rgb(20));
    EXPECT_EQ(pixel_at(2, 0, 4), gr_palette_rgb(25));
    const RackPosition& cur = c->racks[0].positions[1];
    // The point is 3 right of and 6 above the lower left corner of the cell, away from the symbol
    // in its middle.
    EXPECT_EQ(shot.get(cur.cell[0] + 3, c->draw_rect[3] - (cur.cell[1] + 6)), gr_palette_rgb(gr_foreground_colour()));
    EXPECT_NE(pixel_at(7, 0, 4), gr_palette_rgb(25));
}

// Calls the motion handler directly with points 2 pixels inside a cell's lower left corner. A
// filled position shows its name and fourth text; an empty one shows its rack and sample number,
// counted from 1, so index 6 reads "sample 7".
TEST_F(RackPanelTest, MotionShowsTheNameOnTheInfoLine) {
    RackContainer* c = open_panel();
    ASSERT_NE(c, nullptr);
    c->racks[0].name_kind = 0;
    str_copy_n(c->racks[0].positions[1].fourth_text, "x1", sizeof c->racks[0].positions[1].fourth_text);
    const RackPosition& p = c->racks[0].positions[1];
    data_panel_motion(c, p.cell[0] + 2, c->draw_rect[3] - (p.cell[1] + 2), 0);
    EXPECT_EQ(plat::window_text(c->window->info_line), "/d/b/1r x1");
    const RackPosition& e = c->racks[0].positions[6];
    data_panel_motion(c, e.cell[0] + 2, c->draw_rect[3] - (e.cell[1] + 2), 0);
    // Texts as long as the rack is wide in characters less 3 show their end.
    EXPECT_EQ(plat::window_text(c->window->info_line), "...ack 0, sample 7");
    // This point lies in no cell, and the text of the last position has to disappear.
    data_panel_motion(c, 1, 1, 0);
    EXPECT_EQ(plat::window_text(c->window->info_line), "");
}

}  // namespace

namespace {

// The folders come first, because an ofstream does not create them and would fail silently.
void rack_test_touch(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "x";
}

// Three protocol lines name slots 5, 13 and 7, but files are made for the first two only. Slot n
// goes to position n - 1, so they fill 4 and 12, and position 6 stays empty.
TEST_F(RackPanelTest, RacksFilledFromASampleRun) {
    const std::string unit = dir_.file("u");
    const std::string one = unit + "/data/guest/nmr/s1/10/pdata/1/1r";
    const std::string two = unit + "/data/guest/nmr/s2/11/pdata/1/2rr";
    rack_test_touch(one);
    rack_test_touch(two);
    const std::string protocol = dir_.write("run.txt", "#TEVO-NMR (SampleRun)\n"
                                                        "x,y,guest,1 5,8x12,R1," + unit + ",s1,10\n"
                                                        "x,y,guest,1 13,8x12,R1," + unit + ",s2,11\n"
                                                        "x,y,guest,1 7,8x12,R1," + unit + ",s3,12\n");
    std::unique_ptr<SampleRunProtocol> run = sample_run_read(protocol.c_str());
    ASSERT_NE(run, nullptr);
    // The last argument chooses the kinds of spectra: 1 counts one of the two files, 3 counts
    // both. The entry for s3 adds to neither, as it has no file.
    EXPECT_EQ(rack_count_spectra(run.get(), 1, "R1", "8x12", 64, 1), 1);
    EXPECT_EQ(rack_count_spectra(run.get(), 1, "R1", "8x12", 64, 3), 2);
    EXPECT_EQ(rack_count_spectra(run.get(), 1, "R1", "8x12", 1, 3), 0);  // not NMR data
    // The call below takes arrays with one entry per rack; with a count of 1 the addresses of
    // single values will do.
    const int number = 1;
    const char* label = "R1";
    const char* type = "8x12";
    RackContainer* c = data_panel_from_rack_descriptions(&number, &label, &type, 1, "1D panel", nullptr, nullptr, 0,
                                                         nullptr, nullptr, 0, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->racks[0].title, "Rack 1: R1");
    ASSERT_EQ(rack_fill_from_sample_run(c, run.get(), 64, 3, -1, -1), 0);
    const SampleRack& r = c->racks[0];
    EXPECT_STREQ(r.positions[4].name, one.c_str());
    EXPECT_STREQ(r.positions[12].name, two.c_str());  // slot 13
    EXPECT_EQ(r.positions[12].filled, 1);
    EXPECT_EQ(r.positions[6].filled, 0);  // no spectrum on disk
    // A run without entries is reported as -1 and not as a filling of nothing.
    SampleRunProtocol empty;
    EXPECT_EQ(rack_fill_from_sample_run(c, &empty, 64, 1, -1, -1), -1);
}

}  // namespace

namespace {

TEST_F(RackPanelTest, ResultWithoutTheConverterShowsTheText) {
    ShellRecord* top = ShellOpen(nullptr, nullptr, "Main", kShellMessageLine, 300, 200, nullptr);
    ASSERT_NE(top, nullptr);
    ToplevelSet(top->window);
    // The blank and the quotes in the file name check that the path reaches the display unchanged.
    const std::string result = dir_.write("result \"1\".txt", "compound 1\n");
    RackContainer* c = data_panel_open(0, 1, 1, 2, 2, "Results", nullptr, nullptr, 0, result.c_str(), "Result", 'R', 0);
    ASSERT_NE(c, nullptr);
    c->spreadsheet = 1;
    std::string title, text;
    // The steps follow the order of the windows: first the box about the missing program is
    // answered, then the text window is read, then closed. That last step lets the dispatch
    // return.
    plat::script_push({plat::step_answer(plat::BoxResult::Ok), plat::step_run([&](const plat::ScriptContext& s) {
                           ShellRecord* r = ShellRecordOf(s.window);
                           title = plat::window_text(r->window);
                           text = plat::edit_text(r->drawing_child);
                       }),
                       plat::step_close()});
    MenuCommandDispatch(c->window->window, menu_id(c, "Result"));
    // Stops the test here if no box was shown, as shown()[0] would then read past the end.
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown()[0].text, "Program \"TextToExcel.exe\" not found.\nWill show the results in text format");
    EXPECT_EQ(title, "File Display");
    EXPECT_NE(text.find("compound 1"), std::string::npos);
    data_panel_close(c);
    // The top shell is closed after the panel, and the global is reset so that no later test finds
    // a closed window in it.
    ShellClose(top);
    ToplevelSet(nullptr);
}

}  // namespace

namespace {

std::vector<RackContainer*> g_chosen_closed;

// The order of marking does not count here: positions 4, 0 and 2 are marked in turn, yet the names
// are copied by position. 0 and 2 fill the maximum of 2, and position 4 drops out although it was
// marked first.
TEST_F(RackPanelTest, ChooseModeCopiesMarkedNamesInPositionOrder) {
    RackContainer* c = data_panel_open_choose(0, 1, 1, 4, 3, "Choose", 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->window->style, kRackChooseStyle);
    const char* names[] = {"/d/a/1r", "/d/b/1r", "/d/c/1r", "/d/d/1r", "/d/e/1r", nullptr};
    rack_mark_positions(&c->racks[0], 0, names, nullptr, nullptr, nullptr, nullptr, 5, 1);
    // One slot more than the maximum, so that a name written beyond it would show in slots[2].
    char slots[3][kRackNameSize] = {};
    char* table[3] = {slots[0], slots[1], slots[2]};
    int chosen = 0;
    SampleRack& r = c->racks[0];
    r.chosen_names = table;
    r.chosen_count = &chosen;
    r.maximum_selection = 2;
    r.positions[4].mark = 1;  // marked in the order 4, 0, 2
    r.positions[0].mark = 2;
    r.positions[2].mark = 3;
    g_chosen_closed.clear();
    // The lambda captures nothing and therefore reports through the global list; one entry proves
    // that "Select" ended the choice once.
    c->close_callback = [](RackContainer* container) { g_chosen_closed.push_back(container); };
    data_panel_redraw(c);
    plat::run_until_idle();
    MenuCommandDispatch(c->window->window, menu_id(c, "Select"));
    plat::run_until_idle();
    EXPECT_EQ(chosen, 2);  // up to the maximum
    EXPECT_STREQ(slots[0], "/d/a/1r");
    EXPECT_STREQ(slots[1], "/d/c/1r");
    EXPECT_STREQ(slots[2], "");
    ASSERT_EQ(g_chosen_closed.size(), 1u);
    EXPECT_EQ(g_chosen_closed[0], c);
    // From here on, closing the panel in TearDown adds nothing to the list.
    c->close_callback = nullptr;
}

// Either both first codes are 0, which means no codes and is valid whatever follows, or each of
// the first n codes has to be positive. So {1, 0, 3} fails for n = 3 but passes for n = 1, where
// the 0 is not reached. A 0 on one side against a 1 on the other is invalid, and so is a negative
// code without a partner array.
TEST(RackCodes, Valid) {
    const int zero[] = {0, 5}, ones[] = {1, 2, 3}, low[] = {1, 0, 3}, neg[] = {-1, 2};
    struct Case {
        const int* down;
        const int* across;
        int n, valid;
    };
    const Case cases[] = {
        {nullptr, nullptr, 3, 1}, {zero, zero, 2, 1}, {ones, ones, 3, 1},
        {ones, low, 3, 0},        {ones, low, 1, 1},  {zero, ones, 2, 0}, {neg, nullptr, 1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(rack_codes_valid(c.down, c.across, c.n), c.valid) << c.n;
}

}  // namespace
