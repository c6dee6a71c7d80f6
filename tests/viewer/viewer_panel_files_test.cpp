// Panel text files, file lists and sample-run protocols shown as data panels.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "platform/script_queue.h"
#include "platform/win_system.h"
#include "toolkit/err_lib.h"
#include "toolkit/settings_store.h"
#include "tools/SampleRack.h"
#include "viewer/Viewer_panel.h"
#include "viewer/viewer_test_fixture.h"

namespace {

namespace fs = std::filesystem;
using vexa_test::read_file;

// Makes an empty file (and its folders); returns its path.
std::string touch_panel_file(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "x";
    return path;
}

// Counts the messages put out while it lives.
struct PanelMessageCount {
    unsigned long before = messages_put_out();
    unsigned long taken() const { return messages_put_out() - before; }
};

class PanelFileRead : public ::testing::Test {
protected:
    void SetUp() override { panel_settings = PanelSettings{}; }
    vexa_test::TempDir dir_;
};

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
    EXPECT_EQ(got.items[1].label, "2");
    EXPECT_EQ(got.items[1].short_text, "");
    for (int colour : got.items[1].colours) EXPECT_EQ(colour, 22);
}

TEST_F(PanelFileRead, ColoursLabelsAndDefaults) {
    struct Case {
        const char* items;
        int colour;
    };
    const Case cases[] = {{"color=+", 22}, {"color=g", 22}, {"color=-", 20}, {"color=R", 20}, {"color=0", 26},
                          {"color=w", 26}, {"color=B", 24}, {"color=b", 24}, {"color=x", 25}, {"", 25},
                          {"color=", 25}};
    const std::string a = touch_panel_file(dir_.file("a/1r"));
    std::string text = "FILELIST\n";
    for (const Case& c : cases) text += a + " " + c.items + "\n";
    const std::string long_name(40, 'n');
    text += a + " name=" + long_name + "\n";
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
    const std::string zero = dir_.write("zero.txt", "nrow=0\nncol=-3\nFileList\n" + a + "\n");
    ASSERT_EQ(read_panel_file(zero.c_str(), &got), 0);
    EXPECT_EQ(got.rows, 64);
    EXPECT_EQ(got.columns, 7);
    EXPECT_EQ(got.colour_count, 0);
}

TEST_F(PanelFileRead, ListEndsOnlyAtAnEndWordAndLongLinesAreCut) {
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
    EXPECT_EQ(read_panel_file(dir_.write("nolist.txt", "title=x\n" + a + "\n").c_str(), &got), -1);
    EXPECT_EQ(read_panel_file(dir_.file("none.txt").c_str(), &got), -1);
    EXPECT_EQ(read_panel_file(dir_.path().c_str(), &got), -1);
    EXPECT_EQ(read_panel_file("", &got), -1);
    EXPECT_EQ(read_panel_file(nullptr, &got), -1);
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

}  // namespace
