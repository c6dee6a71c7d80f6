/*
 * Checks the command history from single argument items up to the file on disk. The codec
 * functions append KEY=value items to one argument string and read them back by key;
 * append_command_history stores such strings as entries, and the write and read functions carry
 * the entries to and from a .hist file next to the data file. The tests compare whole strings, so
 * a changed blank or digit count fails. The global history_entry_pending is shared by all of them
 * and decides whether the last entry may be dropped.
 */
#include <gtest/gtest.h>
#include <md5.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "data/checksum.h"
#include "data/fb_lib.h"
#include "data/region.h"
#include "platform/script_queue.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WShell.h"
#include "toolkit/registry.h"
#include "viewer/model/Viewer_history.h"
#include "vuvod/match_lib.h"

namespace {

using vexa_test::read_file;

// MD5Data writes the digest as hex text with its closing null into out, which is what
// MD5_DIGEST_STRING_LENGTH has room for.
std::string history_md5_hex(const std::string& bytes) {
    char out[MD5_DIGEST_STRING_LENGTH];
    MD5Data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), out);
    return out;
}

// The text form of Region{1, 1, 101, 900}. The structure has the rows first, the text has the
// columns first.
constexpr const char kNoiseArguments[] = "FW_FCOL=101 FW_LCOL=900 FW_FROW=1 FW_LROW=1";

class HistoryTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // The flag is global and would otherwise carry over from the test before.
        history_entry_pending = 0;
        data_ = dir_.file("demo/10/pdata/1/1r");
        std::filesystem::create_directories(dir_.file("demo/10/pdata/1"));
        // The shell becomes the toplevel window for the message boxes that some tests expect.
        // TearDown clears that registration before it closes the shell, so it never names a closed
        // window.
        top_ = ShellOpen(nullptr, nullptr, "Main", kShellMessageLine, 300, 200, nullptr);
        ToplevelSet(top_ ? top_->window : nullptr);
    }
    void TearDown() override {
        ToplevelSet(nullptr);
        if (top_) ShellClose(top_);
        GuiTest::TearDown();
    }
    // Expects one message box with text (answered Ok) from body.
    template <class F>
    void expect_message(const char* text, F body) {
        // The answer is queued before body runs, because the box waits for it inside the call. The
        // count must grow by exactly one, so a second box fails too.
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        const std::size_t before = shown().size();
        body();
        ASSERT_EQ(shown().size(), before + 1);
        EXPECT_EQ(shown().back().text, text);
    }
    std::string data_;
    ShellRecord* top_ = nullptr;
};

TEST_F(HistoryTest, WrittenFileIsSealedAndReadsBack) {
    CommandHistory h;
    // The data file is named here with ".cpr" on the end, which the history name drops: 1r.cpr
    // gives 1r.hist.
    ASSERT_EQ(append_command_history(&h, "PREP_NOISE", kNoiseArguments), 0);
    ASSERT_EQ(write_command_history("Command history", "1.0", (data_ + ".cpr").c_str(), &h), 0);
    const std::string hist = data_ + ".hist";
    const std::string file = read_file(hist);

    // The date cannot be predicted, so the start is compared up to it, then its length, and the
    // expected text is built around the date found in the file.
    const std::string head = "#! TITLE   = Command history\n#! VERSION = 1.0\n#! USER    = " +
                             std::string(user_name()) + "\n#! HOST    = " + computer_name() + "\n#! DATE    = ";
    ASSERT_EQ(file.substr(0, head.size()), head);
    const std::size_t date_end = file.find('\n', head.size());
    // 3 for the weekday, 1 blank, 10 for the day, 1 blank and 8 for the time make 23.
    EXPECT_EQ(date_end - head.size(), 23u);  // "Mon 2024-01-01 12:00:00"
    const std::string text = file.substr(0, date_end) + "\n#! FILE    = " + hist + "\n#!\n" +
                             "N COMMANDS=1\n\nCOMMAND=\"PREP_NOISE\"\nARGUMENT LIST=\"" + kNoiseArguments + "\"\n\n";
    // The digest covers the text up to, but not including, the line break before the checksum
    // mark.
    EXPECT_EQ(file, text + "\r\n<!VEXACHECKSUM:" + history_md5_hex(text) + ">\r\n");
    EXPECT_STREQ(h.header.file, hist.c_str());

    CommandHistory back;
    ASSERT_EQ(read_command_history(data_.c_str(), &back), 0);
    ASSERT_EQ(back.count, 1);
    EXPECT_EQ(back.entries[0].command, "PREP_NOISE");
    EXPECT_EQ(back.entries[0].arguments, kNoiseArguments);
    EXPECT_STREQ(back.header.title, "Command history");
    EXPECT_STREQ(back.header.version, "1.0");
    EXPECT_STREQ(back.header.date, h.header.date);
    EXPECT_STREQ(back.header.file, hist.c_str());

    // An empty history writes nothing.
    CommandHistory empty;
    // The file from the first half has to go, or its presence would hide that nothing was written.
    std::filesystem::remove(hist);
    EXPECT_EQ(write_command_history("Command history", "1.0", data_.c_str(), &empty), 0);
    EXPECT_FALSE(std::filesystem::exists(hist));
}

TEST_F(HistoryTest, HistoryFileNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"/d/pdata/1/1r.cpr", "/d/pdata/1/1r.hist"}, {"/d/pdata/1/1r", "/d/pdata/1/1r.hist"},
        {"/d/pdata/1/2rr", "/d/pdata/1/Arr.hist"},   {"/d/pdata/1/Arr.cpr", "/d/pdata/1/Arr.hist"},
        {"/d/pdata/1/2RR", "/d/pdata/1/ARR.hist"},
    };
    // A file name that starts with 2 gets an A in its place, so "2rr" and "Arr.cpr" lead to the
    // same history; letter case is kept.
    for (const auto& [data, hist] : cases) EXPECT_EQ(history_file_name(data), hist) << data;
}

TEST_F(HistoryTest, AppendAndDropFollowThePendingFlag) {
    CommandHistory h;
    ASSERT_EQ(append_command_history(&h, "PREP_NOISE", "a=1"), 0);
    ASSERT_EQ(append_command_history(&h, "PREP_KEEP_REGION", "b=2"), 0);
    EXPECT_EQ(history_entry_pending, 1);
    // The first call removes PREP_KEEP_REGION and clears the pending flag. The second finds the
    // flag cleared and must leave PREP_NOISE alone.
    drop_last_history_entry(&h);
    drop_last_history_entry(&h);
    ASSERT_EQ(h.count, 1);
    EXPECT_EQ(h.entries[0].command, "PREP_NOISE");
    // The next append copies only the valid entry.
    ASSERT_EQ(append_command_history(&h, "PREP_AUTOPREP", std::string(600, 'x').c_str()), 0);
    ASSERT_EQ(h.count, 2);
    ASSERT_EQ(h.entries.size(), 2u);
    EXPECT_EQ(h.entries[1].command, "PREP_AUTOPREP");
    // 600 characters go in and the entry keeps only as many as the limit allows; the append still
    // counts as a success.
    EXPECT_EQ(h.entries[1].arguments.size(), kHistoryArgumentsLength);
    history_entry_pending = 0;
    drop_last_history_entry(&h);
    EXPECT_EQ(h.count, 2);
    // Long keywords are cut; freeing clears the record.
    ASSERT_EQ(append_command_history(&h, std::string(100, 'K').c_str(), ""), 0);
    EXPECT_EQ(h.entries[2].command.size(), kHistoryCommandLength);
    free_command_history(&h);
    EXPECT_EQ(h.count, 0);
    EXPECT_TRUE(h.entries.empty());
}

TEST_F(HistoryTest, CodecItemsAndTheirReaders) {
    std::string a;
    const Region window{1, 1, 101, 900};
    ASSERT_EQ(history_put_window(&window, &a), 0);
    EXPECT_EQ(a, kNoiseArguments);
    // Putting to an empty string adds no blank in front, putting to a filled one adds a single
    // blank between the items.
    ASSERT_EQ(history_put_window(&window, &a), 0);
    EXPECT_EQ(a, std::string(kNoiseArguments) + " " + kNoiseArguments);

    std::string e;
    const ExclusionRegion area{{1.0f, 2.0f, 3.0f, 4.0f}};
    // Exclusions start with a blank even on an empty string, unlike the window item. Areas are
    // numbered from 1, and the four values go out as L, R, B, T.
    ASSERT_EQ(history_put_exclusions(&area, 1, &e), 0);
    EXPECT_EQ(e, " N_EXCL=1 EXCL1L=1.000000 EXCL1R=2.000000 EXCL1B=3.000000 EXCL1T=4.000000");

    std::string l;
    const int32_t values[] = {4, 9};
    // The name sits inside the keys: NP, name, NP holds the count and P, name, number, NP holds
    // each value. With no values not even the count is written, so the string stays as it was.
    ASSERT_EQ(history_put_int_list(values, 2, "fitremove", &l), 0);
    EXPECT_EQ(l, " NPfitremoveNP=2 Pfitremove1NP=4 Pfitremove2NP=9");
    std::string none = "x=1";
    ASSERT_EQ(history_put_int_list(values, 0, "fitremove", &none), 0);
    EXPECT_EQ(none, "x=1");

    std::string r;
    const float region[4] = {9.5f, 0.5f, -1.0f, 2.25f};
    // Starts without a blank here, which is why one is put before r when the items are joined
    // below.
    ASSERT_EQ(history_put_region(region, &r), 0);
    EXPECT_EQ(r, "REGION_1=9.500000 REGION_2=0.500000 REGION_3=-1.000000 REGION_4=2.250000");

    // Read back from one list.
    const std::string all = a + e + l + " " + r;
    float back[4] = {1, 1, 1, 1};
    history_get_region(back, all.c_str());
    EXPECT_FLOAT_EQ(back[0], 9.5f);
    EXPECT_FLOAT_EQ(back[3], 2.25f);
    ExclusionRegion areas[2]{};
    int n = -1;
    history_get_exclusions(areas, 2, &n, all.c_str());
    ASSERT_EQ(n, 1);
    EXPECT_FLOAT_EQ(areas[0].v[0], 1.0f);
    EXPECT_FLOAT_EQ(areas[0].v[3], 4.0f);
    std::vector<int32_t> ints;
    history_get_int_list(&ints, &n, "fitremove", all.c_str());
    EXPECT_EQ(n, 2);
    EXPECT_EQ(ints, (std::vector<int32_t>{4, 9}));
    // Missing keys read as 0; a count of 0 leaves the output as it was.
    history_get_region(back, "other=1");
    EXPECT_FLOAT_EQ(back[0], 0.0f);
    // The 7 shows whether the call touched the vector; with no such key the count reads as 0 and
    // the vector keeps its content.
    std::vector<int32_t> kept{7};
    history_get_int_list(&kept, &n, "absent", all.c_str());
    EXPECT_EQ(n, 0);
    EXPECT_EQ(kept, std::vector<int32_t>{7});
}

TEST_F(HistoryTest, DamagedCountsAreBoundedByTheCaller) {
    // More areas than the caller holds, and a negative count.
    ExclusionRegion areas[2]{};
    int n = -1;
    // The list claims five areas and the array has room for two, so the count is cut to 2 and the
    // third key is not stored.
    history_get_exclusions(areas, 2, &n, "N_EXCL=5 EXCL1L=1 EXCL2L=2 EXCL3L=3");
    EXPECT_EQ(n, 2);
    EXPECT_FLOAT_EQ(areas[1].v[0], 2.0f);
    history_get_exclusions(areas, 2, &n, "N_EXCL=-3");
    EXPECT_EQ(n, 0);
    // A list count outside 0..511 allocates nothing.
    for (const char* list : {"NPxNP=-1", "NPxNP=2000000000", "NPxNP=512"}) {
        // A count of 2000000000 taken at its word would ask for about 8 GB at 4 bytes a value. 512
        // is the first count above the range, and the 1 in the vector shows that nothing was
        // assigned.
        std::vector<int32_t> values{1};
        history_get_int_list(&values, &n, "x", list);
        EXPECT_EQ(n, 0) << list;
        EXPECT_EQ(values, std::vector<int32_t>{1});
    }
}

TEST_F(HistoryTest, ArgumentListLimit) {
    const Region window{1, 1, 101, 900};
    const std::string item = kNoiseArguments;
    // An item that brings the list to exactly 511 characters fits.
    std::string a(kHistoryArgumentsLength - item.size() - 1, 'a');
    // The item has 43 characters, so the list starts with 511 - 43 - 1 = 467; with the blank and
    // the item it comes to 511.
    ASSERT_EQ(history_put_window(&window, &a), 0);
    EXPECT_EQ(a.size(), kHistoryArgumentsLength);
    // One more character does not.
    std::string b(kHistoryArgumentsLength - item.size(), 'b');
    const std::string before = b;
    expect_message("can not put all arguments to history\nHistory will be incomplete",
                   [&] { EXPECT_EQ(history_put_window(&window, &b), -1); });
    // Starting from 468 the result would be 512. The item is refused as a whole, and no part of it
    // is left in the list.
    EXPECT_EQ(b, before);
    // Exclusions stop at the first item that does not fit; earlier ones stay.
    const ExclusionRegion areas[2] = {{{1, 2, 3, 4}}, {{5, 6, 7, 8}}};
    // Leaves 80 characters. The count takes 9 and each value 16, so the first area needs 9 + 4 *
    // 16 = 73 and fits; the next value would need 89.
    std::string c(kHistoryArgumentsLength - 80, 'c');
    expect_message("can not put all arguments to history\nHistory will be incomplete",
                   [&] { EXPECT_EQ(history_put_exclusions(areas, 2, &c), -1); });
    EXPECT_NE(c.find(" N_EXCL=2 EXCL1L=1.000000"), std::string::npos);
    EXPECT_EQ(c.find("EXCL2L"), std::string::npos);
    EXPECT_LE(c.size(), kHistoryArgumentsLength);
}

TEST_F(HistoryTest, RecordedWindowLandsOnTheSameShiftRange) {
    const auto header = [](int si) {
        SpectrumHeader h;
        // Zeroing also sets the low edges to 0, so both headers cover the same 10.0 wide range and
        // differ only in the number of points.
        std::memset(&h, 0, sizeof h);
        h.DataTypeCode = kDataNmr1;
        h.dim_code = 1;
        for (int k = 0; k < 2; ++k) {
            h.SI[k] = si;
            h.width[k] = 10.0f;
            h.step[k] = 10.0f / static_cast<float>(si);
        }
        return h;
    };
    const SpectrumHeader from = header(1000);
    const SpectrumHeader to = header(2000);
    Region r{};
    history_get_window(&r, &from, &to, kNoiseArguments);
    // Twice the points over the same width make each step half as large, so column 101 becomes 202
    // and column 900 becomes 1800.
    EXPECT_EQ(r.first_col, 202);
    EXPECT_EQ(r.last_col, 1800);
    // The same header keeps the points; the region is clamped to the size.
    history_get_window(&r, &from, &from, "FW_FCOL=1200 FW_LCOL=5 FW_FROW=1 FW_LROW=1");
    // The ends come in the wrong order and are swapped: 5 becomes the first column, and 1200 is
    // cut to the 1000 points of the set.
    EXPECT_EQ(r.first_col, 5);
    EXPECT_EQ(r.last_col, 1000);
}

TEST_F(HistoryTest, ReadingRules) {
    const std::string hist = data_ + ".hist";
    const std::string header = "#! TITLE   = Command history\n#! VERSION = 1.0\n#!\n";
    // result is the value the read returns, count the entries left in the history afterwards, and
    // message tells whether an error box must appear.
    struct Case {
        const char* name;
        std::string text;
        int result;
        int count;
        bool message;
    };
    const std::string entry = "COMMAND=\"PREP_NOISE\"\nARGUMENT LIST=\"a=1\"\n\n";
    const std::string long_line(3000, 'z');
    // No count line and a count of 0 are valid, empty histories, even with an entry after them. A
    // count above the entries present is an error and keeps none of them. None of the texts has a
    // checksum line, and the valid ones are read all the same.
    const Case cases[] = {
        {"no count line", header + entry, 0, 0, false},
        {"count 0", header + "N COMMANDS=0\n\n" + entry, 0, 0, false},
        {"empty line before the arguments", header + "N COMMANDS=1\n\nCOMMAND=\"X\"\n\nARGUMENT LIST=\"a\"\n", -1, 0,
         true},
        {"fewer entries than counted", header + "N COMMANDS=3\n\n" + entry + entry, -1, 0, true},
        {"a huge count", header + "N COMMANDS=2000000000\n\n" + entry + entry, -1, 0, true},
        {"empty arguments and long lines",
         header + "N COMMANDS=2\n\n" + long_line + "\nCOMMAND=\"A\"\nARGUMENT LIST=\"\"\n\nCOMMAND=\"B\"\nARGUMENT LIST=\"" + long_line +
             "\"\n",
         0, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir_.write("demo/10/pdata/1/1r.hist", c.text);
        CommandHistory h;
        // An old entry is put in first. The expected counts of 0 then prove that a read clears the
        // history, also when it fails.
        ASSERT_EQ(append_command_history(&h, "OLD", ""), 0);
        if (c.message) {
            expect_message("error in command history file",
                           [&] { EXPECT_EQ(read_command_history(data_.c_str(), &h), c.result); });
        } else {
            EXPECT_EQ(read_command_history(data_.c_str(), &h), c.result);
        }
        EXPECT_EQ(h.count, c.count);
        if (c.count == 2) {
            EXPECT_EQ(h.entries[0].command, "A");
            EXPECT_EQ(h.entries[0].arguments, "");
            EXPECT_EQ(h.entries[1].command, "B");
            // The 3000 characters of the argument are cut to the limit, while the equally long
            // line before the first COMMAND is skipped.
            EXPECT_EQ(h.entries[1].arguments, std::string(kHistoryArgumentsLength, 'z'));
        }
        if (c.result == 0) {
            EXPECT_STREQ(h.header.title, "Command history");
        }
    }
    // No file: -1 without a message.
    std::filesystem::remove(hist);
    CommandHistory h;
    // The box count is taken before the call, since boxes from the damaged cases above are already
    // in shown().
    const std::size_t before = shown().size();
    EXPECT_EQ(read_command_history(data_.c_str(), &h), -1);
    EXPECT_EQ(shown().size(), before);
}

}  // namespace
