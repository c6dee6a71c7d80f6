// Panel text files, file lists and sample-run protocols shown as data panels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "platform/ctl_edit.h"
#include "platform/script_queue.h"
#include "platform/win_system.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/WDialog.h"
#include "toolkit/settings_store.h"
#include "vuvod/SampleRack.h"
#include "viewer/Viewer_panel.h"
#include "viewer/viewer_test_fixture.h"

namespace {

namespace fs = std::filesystem;
using vexa_test::read_file;

// Makes an empty file (and its folders); returns its path.
std::string touch_panel_file(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    // The stream is a temporary that closes at the end of this statement, so the one byte is on
    // disk before the path is handed back.
    std::ofstream(path) << "x";
    return path;
}

// Counts the messages put out while it lives.
struct PanelMessageCount {
    // The running total is read when the object is made and taken() subtracts it, so the object
    // must exist before the call under test. With a total of 5 at the start and 6 now, taken()
    // gives 1.
    unsigned long before = messages_put_out();
    unsigned long taken() const { return messages_put_out() - before; }
};

// These tests call read_panel_file without a viewer. The reader takes its default columns from the
// global panel_settings, so SetUp restores the initial values; one test sets columns to 7, which
// would otherwise reach the next one.
class PanelFileRead : public ::testing::Test {
protected:
    void SetUp() override { panel_settings = PanelSettings{}; }
    vexa_test::TempDir dir_;
};

// The three entries are in three states: a is on disk, b is there only through its companion
// b.cpr, and c is missing. The first two become items; c is dropped with a message, and the read
// still returns 0.
TEST_F(PanelFileRead, ReadsTitleGeometryAndTheItemsFoundOnDisk) {
    const std::string a = touch_panel_file(dir_.file("a/1r"));
    const std::string b = dir_.file("b/1r");
    touch_panel_file(b + ".cpr");
    const std::string c = dir_.file("c/1r");
    const std::string file = dir_.write("panel.txt", "# test\ntitle=My panel\nnrow=2\nncol=3\nFILELIST\n" + a +
                                                         " color=r name=\"Alpha\" info=\"x1\"\n" + b + " color=G\n" +
                                                         c + "\nEND\n");
    PanelFileContents got;
    PanelMessageCount messages;
    ASSERT_EQ(read_panel_file(file.c_str(), &got), 0);
    EXPECT_EQ(messages.taken(), 1u);  // "could not find all files on disk"
    EXPECT_EQ(got.title, "My panel");
    EXPECT_EQ(got.rows, 2);
    EXPECT_EQ(got.columns, 3);
    EXPECT_EQ(got.colour_count, 1);
    ASSERT_EQ(got.items.size(), 2u);
    EXPECT_EQ(got.items[0].name, a);
    EXPECT_EQ(got.items[0].label, "Alpha");
    EXPECT_EQ(got.items[0].short_text, "x1");
    for (int colour : got.items[0].colours) EXPECT_EQ(colour, 20);
    EXPECT_EQ(got.items[1].name, b);  // as written, not the companion
    // Without name= the label is the entry's number in the list, counted from 1. Since c comes
    // after b, this does not show whether missing entries are counted.
    EXPECT_EQ(got.items[1].label, "2");
    EXPECT_EQ(got.items[1].short_text, "");
    for (int colour : got.items[1].colours) EXPECT_EQ(colour, 22);
}

TEST_F(PanelFileRead, ColoursLabelsAndDefaults) {
    struct Case {
        const char* items;
        int colour;
    };
    // The letter decides the colour: + or g gives 22, - or r gives 20, 0 or w gives 26, b gives
    // 24. An unknown letter, an empty value and a line without color= all end at 25.
    const Case cases[] = {{"color=+", 22}, {"color=g", 22}, {"color=-", 20}, {"color=R", 20}, {"color=0", 26},
                          {"color=w", 26}, {"color=B", 24}, {"color=b", 24}, {"color=x", 25}, {"", 25},
                          {"color=", 25}};
    const std::string a = touch_panel_file(dir_.file("a/1r"));
    std::string text = "FILELIST\n";
    // The same path stands on every line, and duplicates stay separate items: 11 cases and the
    // three lines below make 14. They keep the file's order, so the case number can index
    // got.items.
    for (const Case& c : cases) text += a + " " + c.items + "\n";
    const std::string long_name(40, 'n');
    text += a + " name=" + long_name + "\n";
    // This is the boundary case: 31 characters stay whole, while the 40 of the line above are cut
    // to 28 plus "...", which makes 31 again.
    text += a + " name=" + std::string(31, 'm') + "\n";
    text += a + " info=no quote here\n";
    const std::string file = dir_.write("panel.txt", text);
    PanelFileContents got;
    ASSERT_EQ(read_panel_file(file.c_str(), &got), 0);
    EXPECT_EQ(got.title, "Data panel");
    EXPECT_EQ(got.rows, 64);
    EXPECT_EQ(got.columns, 12);
    ASSERT_EQ(got.items.size(), std::size(cases) + 3);
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got.items[i].colours[7], cases[i].colour) << i;
    EXPECT_EQ(got.items[std::size(cases)].label, std::string(28, 'n') + "...");
    EXPECT_EQ(got.items[std::size(cases) + 1].label, std::string(31, 'm'));
    EXPECT_EQ(got.items[std::size(cases) + 2].short_text, "no quote here");

    // Rows and columns below 1: 64 and the default columns of the settings.
    panel_settings.columns = 7;
    // The list word is accepted in mixed case too. nrow=0 falls back to 64 and ncol=-3 to the 7
    // just set, not to the initial 12. No entry gives a colour, hence the colour count of 0.
    const std::string zero = dir_.write("zero.txt", "nrow=0\nncol=-3\nFileList\n" + a + "\n");
    ASSERT_EQ(read_panel_file(zero.c_str(), &got), 0);
    EXPECT_EQ(got.rows, 64);
    EXPECT_EQ(got.columns, 7);
    EXPECT_EQ(got.colour_count, 0);
}

TEST_F(PanelFileRead, ListEndsOnlyAtAnEndWordAndLongLinesAreCut) {
    // The letters END inside a path, or at the end of a comment behind it, must not close the
    // list. As the first word of a line END does close it, even with blanks before and text after.
    const std::string weekend = touch_panel_file(dir_.file("WEEKEND/1r"));
    const std::string other = touch_panel_file(dir_.file("other/1r"));
    // The rest of a line beyond 383 characters is dropped, never a line.
    const std::string padded = weekend + std::string(400 - weekend.size(), ' ') + other;
    const std::string file = dir_.write("panel.txt", "FILELIST\n" + weekend + "   # comment END\n\n  \t \n" + padded +
                                                         "\n  END here\n" + other + "\n");
    PanelFileContents got;
    ASSERT_EQ(read_panel_file(file.c_str(), &got), 0);
    ASSERT_EQ(got.items.size(), 2u);
    EXPECT_EQ(got.items[0].name, weekend);
    EXPECT_EQ(got.items[1].name, weekend);

    // More than 512 files: the first 512.
    std::string many = "FILELIST\n";
    for (int i = 0; i < 600; ++i) many += other + "\n";
    ASSERT_EQ(read_panel_file(dir_.write("many.txt", many).c_str(), &got), 0);
    EXPECT_EQ(got.items.size(), 512u);
}

TEST_F(PanelFileRead, RefusesFilesWithoutAList) {
    const std::string a = touch_panel_file(dir_.file("a/1r"));
    PanelFileContents got;
    PanelMessageCount messages;
    // The path in this file exists, but no FILELIST line comes before it, so it does not count as
    // an entry and the file is refused.
    EXPECT_EQ(read_panel_file(dir_.write("nolist.txt", "title=x\n" + a + "\n").c_str(), &got), -1);
    EXPECT_EQ(read_panel_file(dir_.file("none.txt").c_str(), &got), -1);
    EXPECT_EQ(read_panel_file(dir_.path().c_str(), &got), -1);
    EXPECT_EQ(read_panel_file("", &got), -1);
    EXPECT_EQ(read_panel_file(nullptr, &got), -1);
    // The reader is silent when it refuses a file and leaves the message to its caller;
    // load_panel_file shows "Error loading file list" for a file without a list.
    EXPECT_EQ(messages.taken(), 0u);

    // No file on disk: read, with a message, and no item.
    ASSERT_EQ(read_panel_file(dir_.write("gone.txt", "FILELIST\n/nowhere/1r\n").c_str(), &got), 0);
    EXPECT_TRUE(got.items.empty());
    EXPECT_EQ(messages.taken(), 1u);
}

TEST(FilePanelColumns, ChoosesADivisorOrTheFullestLastRow) {
    struct Case {
        int count;
        int default_columns;
        int columns;
    };
    // For 512 files the widths 45 down to 33 leave a remainder and 32 does not, which gives 16
    // full rows. For 20 files the widths above the default 5 are 8, 7 and 6, with remainders 4, 6
    // and 2, so 7 wins. For 10 files c0 is taken as it is, although 6 does not divide 10.
    const Case cases[] = {
        {10, 12, 6},   // c0 = 6 is not above the default
        {30, 4, 10},   // c0 = 10 divides 30
        {512, 12, 32}, // c0 = 45: the first divisor going down
        {20, 5, 7},    // c0 = 8, no divisor above 5: 20 % 7 leaves the fullest last row
        {1, 12, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose_file_panel_columns(c.count, c.default_columns), c.columns) << c.count;
}

// --- panels in a running viewer ------------------------------------------------------------

// The open panels in slot order.
std::vector<const PanelSlot*> open_panels() {
    // The pointers lead into the global slot table and are not copies, so the list has to be taken
    // anew after panels were opened or closed. A slot is in use when its panel pointer is set.
    std::vector<const PanelSlot*> out;
    for (const PanelSlot& s : panel_slots)
        if (s.panel) out.push_back(&s);
    return out;
}

std::string panel_window_title(const PanelSlot* s) {
    return s && s->panel && s->panel->window ? plat::window_text(s->panel->window->window) : std::string();
}

class PanelSourceTest : public viewer_test::LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        panel_settings = PanelSettings{};
    }
    void TearDown() override {
        // -1 stands for panels of every kind. The slot table is global, so a panel left open here
        // would take a slot from the next test.
        close_panels_of_kind(-1);
        LoaderTest::TearDown();
    }
    // Answers the next message box.
    static void answer_box() { plat::script_push(plat::step_answer(plat::BoxResult::Ok)); }
};

TEST_F(PanelSourceTest, PanelFileBecomesAKindOnePanel) {
    const std::string a = touch_panel_file(dir_.file("a/1r"));
    const std::string b = dir_.file("b/1r");
    touch_panel_file(b + ".cpr");
    const std::string file = dir_.write("panel.txt", "# test\ntitle=My panel\nnrow=2\nncol=3\nFILELIST\n" + a +
                                                         " color=r name=\"Alpha\" info=\"x1\"\n" + b +
                                                         " color=G\n" + dir_.file("c/1r") + "\nEND\n");
    with_viewer([&](ShellRecord* w) {
        answer_box();
        // The text is that of the reader's first test, now carried on into a rack: item i becomes
        // positions[i], its label goes to short_label and its info to fourth_text.
        const int id = load_panel_file(file.c_str(), w);
        EXPECT_TRUE(box_with("could not find all files on disk"));
        ASSERT_GE(id, 0);
        const auto panels = open_panels();
        ASSERT_EQ(panels.size(), 1u);
        EXPECT_EQ(panels[0]->kind, kPanelData);
        EXPECT_EQ(panels[0]->id, id);
        EXPECT_EQ(panel_window_title(panels[0]), "My panel");
        const SampleRack& rack = panels[0]->panel->racks[0];
        EXPECT_EQ(rack.colour_count, 1);
        const RackPosition& first = rack.positions[0];
        EXPECT_STREQ(first.name, a.c_str());
        for (int c : first.colours) EXPECT_EQ(c, 20);
        EXPECT_STREQ(first.short_label, "Alpha");
        EXPECT_STREQ(first.fourth_text, "x1");
        const RackPosition& second = rack.positions[1];
        EXPECT_STREQ(second.name, b.c_str());
        for (int c : second.colours) EXPECT_EQ(c, 22);
        EXPECT_STREQ(second.short_label, "2");
        EXPECT_EQ(rack.positions[2].filled, 0);
        EXPECT_EQ(panel_item_index(id, a.c_str()), 0);
    });
}

TEST_F(PanelSourceTest, PanelFileFailuresShowTheirMessages) {
    const std::string nolist = dir_.write("nolist.txt", "title=x\n");
    const std::string gone = dir_.write("gone.txt", "FILELIST\n/nowhere/1r\n");
    with_viewer([&](ShellRecord* w) {
        answer_box();
        EXPECT_EQ(load_panel_file(nolist.c_str(), w), -1);
        EXPECT_TRUE(box_with("Error loading file list"));
        answer_box();
        EXPECT_EQ(load_panel_file(dir_.path().c_str(), w), -1);
        answer_box();
        EXPECT_EQ(load_panel_file(gone.c_str(), w), -1);
        EXPECT_TRUE(box_with("files not found on disk"));
        EXPECT_TRUE(open_panels().empty());
        // Without a path the file-list question is asked; Cancel gives -1.
        plat::script_push(plat::step_click("Cancel"));
        EXPECT_EQ(load_panel_file(nullptr, w), -1);
    });
}

TEST_F(PanelSourceTest, FilePanelGeometryFollowsTheDefaultColumns) {
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) names.push_back(dir_.file("s" + std::to_string(i) + "/1r"));
    // The pointers are taken in a second loop, once names has stopped growing, because a
    // reallocation moves the strings. The files are not made on disk; show_file_panel takes the
    // names without them.
    std::vector<char*> list;
    for (std::string& n : names) list.push_back(n.data());
    with_viewer([&](ShellRecord* w) {
        const int ten = show_file_panel(list.data(), 10, w, "ten", 0);
        // The new default counts for the second panel: ten files with default 12 gave 6 columns
        // and 2 rows, thirty files with default 4 give 10 columns and 3 full rows.
        panel_settings.columns = 4;
        const int thirty = show_file_panel(list.data(), 30, w, std::string(128, 't').c_str(), 0);
        ASSERT_GE(ten, 0);
        ASSERT_GE(thirty, 0);
        const SampleRack& r10 = panel_by_id(ten)->racks[0];
        EXPECT_EQ(r10.across, 6);
        EXPECT_EQ(r10.down, 2);
        EXPECT_STREQ(r10.title, "ten");
        EXPECT_EQ(r10.owner, w);
        EXPECT_EQ(r10.select_callback, panel_default_click);
        EXPECT_STREQ(r10.positions[9].name, names[9].c_str());
        EXPECT_EQ(r10.positions[9].filled, 1);
        const SampleRack& r30 = panel_by_id(thirty)->racks[0];
        EXPECT_EQ(r30.across, 10);
        EXPECT_EQ(r30.down, 3);
        EXPECT_STRNE(r30.title, std::string(128, 't').c_str());  // too long for a rack title
    });
}

TEST_F(PanelSourceTest, FileListsAreCutAndSplitIntoPanelsOf512) {
    std::vector<std::string> names;
    for (int i = 0; i < 9000; ++i) names.push_back("/data/s" + std::to_string(i) + "/1r");
    std::vector<char*> list;
    for (std::string& n : names) list.push_back(n.data());
    with_viewer([&](ShellRecord* w) {
        answer_box();
        // The 9000 names are cut to 8192, which is 16 panels of 512 and takes up the whole slot
        // table. The id returned is that of the last panel, whose title starts at 15 * 512 + 1 =
        // 7681 and whose cell 511 holds names[8191].
        const int last = show_files_in_panels(list.data(), static_cast<int>(list.size()), w);
        EXPECT_TRUE(box_with("Sorry, can only show the first 8192 files"));
        const auto panels = open_panels();
        ASSERT_EQ(panels.size(), 16u);
        EXPECT_STREQ(panels[0]->panel->racks[0].title, "1 - 512");
        EXPECT_STREQ(panels[15]->panel->racks[0].title, "7681 - 8192");
        EXPECT_EQ(panels[15]->id, last);
        EXPECT_STREQ(panels[15]->panel->racks[0].positions[511].name, names[8191].c_str());
        // No slot left: -1 without a message.
        EXPECT_EQ(show_files_in_panels(list.data(), 3, w), -1);
    });
}

TEST_F(PanelSourceTest, CommandLineSectionsOpenTheirPanels) {
    const std::string a = touch_panel_file(dir_.file("a/1r"));
    const std::string file = dir_.write("panel.txt", "title=From file\nFILELIST\n" + a + "\n");
    with_viewer(
        [&](ShellRecord*) {
            // The body opens nothing; the panels come from the arguments at the end of this call.
            // A FILELIST section names a panel file, a PANEL section lists the data paths itself,
            // and END closes either.
            const auto panels = open_panels();
            ASSERT_EQ(panels.size(), 2u);
            EXPECT_EQ(panel_window_title(panels[0]), "From file");
            EXPECT_STREQ(panels[1]->panel->racks[0].title, "1 - 2");
            EXPECT_STREQ(panels[1]->panel->racks[0].positions[1].name, "/data/y/1r");
        },
        {"FILELIST", file, "END", "PANEL", "/data/x/1r", "/data/y/1r", "END"});
}

// A sample-run protocol naming one spectrum of the user guest.
class SampleRunPanelTest : public PanelSourceTest {
protected:
    // In a row "1 5" is rack 1, position 5, "8x12" the grid and "R1" the rack's name. User, unit
    // and the last two fields build the path: guest, u, sample1 and 10 lead to
    // u/data/guest/nmr/sample1/10/pdata/1/1r, which make_spectrum writes.
    std::string protocol_text(const std::string& user, const std::string& unit) const {
        return "#TEVO-NMR (SampleRun)\nx,y," + user + ",1 5,8x12,R1," + unit + ",sample1,10\n";
    }
    std::string make_spectrum(const std::string& unit) const {
        return touch_panel_file(unit + "/data/guest/nmr/sample1/10/pdata/1/1r");
    }
};

TEST_F(SampleRunPanelTest, RackOfTheProtocolBecomesAPanel) {
    const std::string unit = dir_.file("u");
    const std::string spectrum = make_spectrum(unit);
    const std::string protocol = dir_.write("run.txt", protocol_text("guest", unit));
    with_viewer([&](ShellRecord* w) {
        const int id = show_sample_run_panels(protocol.c_str(), w);
        ASSERT_GE(id, 0);
        const auto panels = open_panels();
        ASSERT_EQ(panels.size(), 1u);
        EXPECT_EQ(panels[0]->kind, kPanelData);
        EXPECT_EQ(panels[0]->id, id);
        EXPECT_EQ(panel_window_title(panels[0]), "1D panel");
        const SampleRack& rack = panels[0]->panel->racks[0];
        // The grid 8x12 becomes 8 across and 12 down, and position 5, counted from 1, becomes
        // positions[4].
        EXPECT_EQ(rack.across, 8);
        EXPECT_EQ(rack.down, 12);
        EXPECT_STREQ(rack.title, "Rack 1: R1");
        EXPECT_STREQ(rack.positions[4].name, spectrum.c_str());
        EXPECT_EQ(rack.owner, w);
        EXPECT_EQ(rack.maximum_selection, 256);
        EXPECT_EQ(rack.select_callback, panel_default_click);

        answer_box();
        EXPECT_EQ(show_sample_run_panels(dir_.file("none.txt").c_str(), w), -1);
        EXPECT_TRUE(box_with("File does not exist"));

        // Without a path the protocol is asked for and remembered.
        plat::script_push(plat::step_run([&](const plat::ScriptContext& c) {
            auto* d = static_cast<DialogRecord*>(c.record);
            ASSERT_NE(d, nullptr);
            // The file field is looked up by its type, so the step does not depend on its place in
            // the form. The ASSERT above leaves just this lambda, not the test.
            for (std::size_t i = 0; i < d->field_table.size(); ++i)
                if (d->field_table[i].type == kDialogFileSave) ButtonTextSet(d->controls[i], protocol.c_str());
        }));
        plat::script_push(plat::step_click("OK"));
        EXPECT_GE(show_sample_run_panels(nullptr, w), 0);
        EXPECT_EQ(open_panels().size(), 2u);
        char remembered[kSettingsTextSize] = "";
        ASSERT_EQ(settings_load("sample_run_filename", "%s", remembered), 0);
        EXPECT_EQ(std::string(remembered), protocol);
        plat::script_push(plat::step_click("Cancel"));
        EXPECT_EQ(show_sample_run_panels(nullptr, w), -1);
    });
}

TEST_F(SampleRunPanelTest, LoopProtocolsAndTwoDimensionalSpectra) {
    const std::string unit = dir_.file("u");
    const std::string loop_1d = touch_panel_file(unit + "/data/guest/nmr/loop/1/pdata/1/1r");
    const std::string loop_2d = touch_panel_file(unit + "/data/guest/nmr/loop/2/pdata/1/2rr");
    // With the header "#TEVO-NMR" a row has a single position and no grid. A data set found as 1r
    // and one found as 2rr go to different panels, so these two rows open two.
    const std::string protocol = dir_.write("loop.txt", "#TEVO-NMR\nx,y,guest,3," + unit + ",loop,1\nx,y,guest,30," +
                                                            unit + ",loop,2\n");
    with_viewer([&](ShellRecord* w) {
        const int id = show_sample_run_panels(protocol.c_str(), w);
        ASSERT_GE(id, 0);
        const auto panels = open_panels();
        ASSERT_EQ(panels.size(), 2u);
        EXPECT_EQ(panel_window_title(panels[0]), "LC LOOP panel");
        EXPECT_EQ(panel_window_title(panels[1]), "2D panel");
        EXPECT_EQ(panels[1]->id, id);
        const SampleRack& one = panels[0]->panel->racks[0];
        EXPECT_EQ(one.across, 24);
        // This panel holds position 3 alone, yet its grid is sized for the highest position of the
        // protocol: 30 positions at 24 across need 2 rows.
        EXPECT_EQ(one.down, 2);  // room for position 30
        EXPECT_STREQ(one.positions[2].name, loop_1d.c_str());
        EXPECT_STREQ(panels[1]->panel->racks[0].positions[29].name, loop_2d.c_str());
    });
}

TEST_F(SampleRunPanelTest, MissingSpectraOfferToRewriteUserAndUnit) {
    const std::string unit = dir_.file("v");
    // The spectrum exists under guest and the unit v, while the protocol names nobody and
    // /nowhere. So the first search fails, and the user and unit typed below make the same row
    // lead to this file.
    make_spectrum(unit);
    const std::string text = protocol_text("nobody", "/nowhere");
    const std::string protocol = dir_.write("run.txt", text);
    constexpr const char kQuestion[] =
        "No spectra as specified in protocol found on disc\nchange user and partition in protocol file ?";
    with_viewer([&](ShellRecord* w) {
        plat::script_push(plat::step_answer(plat::BoxResult::No));
        EXPECT_EQ(show_sample_run_panels(protocol.c_str(), w), -1);
        EXPECT_TRUE(box_with(kQuestion));
        EXPECT_TRUE(open_panels().empty());
        EXPECT_EQ(read_file(protocol), text);

        plat::script_push(plat::step_answer(plat::BoxResult::Yes));
        // Field 0 takes the user and field 1 the unit. The text is selected before typing so that
        // the typed characters replace what the field holds instead of joining it.
        plat::script_push(plat::step_focus_field(0));
        plat::script_push(plat::step_run([](const plat::ScriptContext&) {
            if (plat::Window f = plat::focus_get()) plat::edit_select_all(f);
        }));
        plat::script_push(plat::step_type("guest"));
        plat::script_push(plat::step_focus_field(1));
        plat::script_push(plat::step_run([](const plat::ScriptContext&) {
            if (plat::Window f = plat::focus_get()) plat::edit_select_all(f);
        }));
        plat::script_push(plat::step_type(unit));
        plat::script_push(plat::step_click("OK"));
        const int id = show_sample_run_panels(protocol.c_str(), w);
        ASSERT_GE(id, 0);
        EXPECT_EQ(open_panels().size(), 1u);
        // The old rows stay as they are; one line with the new user and unit is put in front. The
        // same call then finds the spectrum and opens the panel.
        EXPECT_EQ(read_file(protocol), "#NEW_USER=guest  #NEW_UNIT=" + unit + "\n" + text);
    });
}

// Names of all data sets of the viewer, in object order.
std::vector<std::string> viewer_data_set_names(ShellRecord* w) {
    std::vector<std::string> out;
    ViewerState* s = shell_viewer_state(w);
    // A viewer without a state gives an empty list, and data sets without a name are skipped.
    for (int k = 0; s && k < s->object_count; ++k)
        for (int i = 0; i < s->objects[k]->data_set_count; ++i)
            if (const char* n = data_set_name(s->objects[k].get(), i)) out.emplace_back(n);
    return out;
}

TEST_F(PanelSourceTest, VerificationClickLoadsSpectrumAndCompanionInPlaceOfOthers) {
    const std::string other = viewer_test::write_1d(dir_.file("o"), 256, 400.13, 10.0, 0.0, {});
    const std::string spectrum = viewer_test::write_1d(dir_.file("s"), 256, 400.13, 10.0, 0.0, {});
    const std::string companion = viewer_test::write_1d(dir_.file("c"), 256, 400.13, 10.0, 0.0, {});
    const std::string unmarked = viewer_test::write_1d(dir_.file("u"), 256, 400.13, 10.0, 0.0, {});
    ASSERT_FALSE(other.empty() || spectrum.empty() || companion.empty() || unmarked.empty());
    with_viewer([&](ShellRecord* w) {
        load(w, {other});
        // The data set loaded before gives the replace mode something to replace. The click loads
        // two data sets; if the second one replaced what is there as the first does, the first
        // would be lost. The mode must also be the same afterwards.
        shell_viewer_state(w)->input_mode = kInputReplaceCurrent;
        // This rack is filled by hand and stands in no panel slot. A marked position carries the
        // spectrum in name and the companion's path in owned_text; position 1 has no mark, so its
        // file must not be loaded.
        auto rack = std::make_unique<SampleRack>();
        rack->owner = w;
        str_copy_n(rack->positions[0].name, spectrum, sizeof rack->positions[0].name);
        rack->positions[0].owned_text = companion;
        rack->positions[0].mark = 1;
        str_copy_n(rack->positions[1].name, unmarked, sizeof rack->positions[1].name);
        ms_verification_click(rack.get(), &rack->positions[0]);
        std::vector<std::string> names = viewer_data_set_names(w);
        std::sort(names.begin(), names.end());
        std::vector<std::string> want{spectrum, companion};
        std::sort(want.begin(), want.end());
        EXPECT_EQ(names, want);
        EXPECT_EQ(shell_viewer_state(w)->input_mode, kInputReplaceCurrent);

        // Clicked again: both are shown, nothing changes.
        ms_verification_click(rack.get(), &rack->positions[0]);
        names = viewer_data_set_names(w);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, want);

        // No marked item: nothing happens.
        rack->positions[0].mark = 0;
        // The position may be null here. The click goes by the marks, and with none set the two
        // loaded data sets stay.
        ms_verification_click(rack.get(), nullptr);
        EXPECT_EQ(viewer_data_set_names(w).size(), 2u);
    });
}

}  // namespace

#include "viewer/Viewer_loader.h"

namespace {

// A ".hist" file (offered in Open as a sample-run protocol) loads through
// the loader as the panels of the protocol; a cut one loads nothing, and
// the user is told so.
TEST_F(SampleRunPanelTest, HistFileOpensThePanelsOfItsProtocol) {
    const std::string unit = dir_.file("u");
    const std::string spectrum = make_spectrum(unit);
    const std::string hist = dir_.write("run.hist", protocol_text("guest", unit));
    const std::string cut = dir_.write("cut.hist", "#TEVO-NMR (Sam");
    with_viewer([&](ShellRecord* w) {
        std::vector<std::string> names = {hist};
        load_objects(names, nullptr, 0, 0, 0, 1, 1, w, nullptr, nullptr);
        const auto panels = open_panels();
        ASSERT_EQ(panels.size(), 1u);
        EXPECT_STREQ(panels[0]->panel->racks[0].positions[4].name, spectrum.c_str());
        EXPECT_FALSE(box_with("not available"));

        answer_box();
        // The count is taken after the first load and just before the second, so the + 1 below is
        // the message for the cut file alone. The panel of the first file stays open.
        const std::size_t boxes = shown().size();
        std::vector<std::string> bad = {cut};
        load_objects(bad, nullptr, 0, 0, 0, 1, 1, w, nullptr, nullptr);
        EXPECT_EQ(open_panels().size(), 1u);
        ASSERT_EQ(shown().size(), boxes + 1);  // one message, no more
        EXPECT_NE(shown().back().text.find(cut), std::string::npos) << shown().back().text;
        EXPECT_FALSE(box_with("not available"));
    });
}

}  // namespace
