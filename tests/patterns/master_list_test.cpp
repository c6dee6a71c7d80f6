/*
 * Writes small peak list files into a temporary directory, has read_master_list parse them and
 * checks the entries, the count and the log. The caller names a processed-data file and a type
 * number, and the list is found beside it: 2rr leads to Arr.ml, 3rrr to 3rrr.ml. The cases run
 * from complete 2D and 3D records through defaults and length limits to input that is rejected as
 * a whole. A list is released with free_master_list or entry by entry with free_master_entry.
 */
#include <string>

#include <gtest/gtest.h>

#include "data/data_log.h"
#include "patterns/mlist_lib.h"

namespace {

using vexa_test::LoggedDir;

// In the value line, positions and widths alternate per dimension, so 8.1 and 120.5 land in
// value_a, and 0.02 and 0.3 in value_b. The number, value_c and value_d follow.
constexpr char kMasterRecord2d[] =
    "PEAKLABEL: HN1\nCOMMENT: amide\nFEATURES: AMBIGUITY 2/3\nCOMPOUNDS: 1 2\nPEAKDESCRIPTION:\n"
    "w1 dw1 w2 dw2 n c d\n8.1 0.02 120.5 0.3 7 1.5 2.5\nSUBPEAKS: 2\na b c\nd e f\nVOLERR: 0.1 x\nend\n";

TEST(MasterList, FullRecordsOf2dAnd3dLists) {
    LoggedDir t;
    t.dir.write("Arr.ml", kMasterRecord2d);
    int count = -1;
    MasterList list = read_master_list(t.file("2rr").c_str(), 4, &count);
    ASSERT_EQ(count, 1);
    ASSERT_EQ(list.size(), 1u);
    const MasterListEntry& e = list.front();
    EXPECT_EQ(e.label[0], "HN1");
    EXPECT_EQ(e.comment[0], "amide");
    EXPECT_EQ(e.features[0][0], 2);
    EXPECT_EQ(e.features[0][1], 3);
    EXPECT_EQ(e.compounds[0], 1);
    EXPECT_EQ(e.compounds[1], 2);
    EXPECT_FLOAT_EQ(e.value_a[0], 8.1f);
    EXPECT_FLOAT_EQ(e.value_a[1], 120.5f);
    EXPECT_FLOAT_EQ(e.value_b[0], 0.02f);
    EXPECT_FLOAT_EQ(e.value_b[1], 0.3f);
    EXPECT_EQ(e.number, 7);
    EXPECT_FLOAT_EQ(e.value_c, 1.5f);
    EXPECT_FLOAT_EQ(e.value_d, 2.5f);
    EXPECT_EQ(e.subpeak_count, 2);
    ASSERT_EQ(e.subpeaks.size(), 2u);
    EXPECT_EQ(e.subpeaks[0], "a b c");
    EXPECT_EQ(e.subpeaks[1], "d e f");
    EXPECT_FLOAT_EQ(e.volume_error, 0.1f);
    free_master_list(list);
    EXPECT_TRUE(list.empty());

    // With CRLF line ends, no carriage return may stay in the label. Three position and width
    // pairs now come before the number, so 9 is the seventh value.
    t.dir.write("3rrr.ml",
                "PEAKLABEL: A\r\nCOMMENT: c\r\nCOMPOUNDS: 4 5 6\r\nPEAKDESCRIPTION:\r\nhead\r\n"
                "1 2 3 4 5 6 9 7 8\r\nSUBPEAKS: 1\r\na b c d e\r\nend\r\n");
    list = read_master_list(t.file("3rrr").c_str(), 8, &count);
    ASSERT_EQ(count, 1);
    const MasterListEntry& f = list.front();
    EXPECT_EQ(f.label[0], "A");
    EXPECT_FLOAT_EQ(f.value_a[2], 5.0f);
    EXPECT_FLOAT_EQ(f.value_b[2], 6.0f);
    EXPECT_EQ(f.number, 9);
    EXPECT_FLOAT_EQ(f.value_d, 8.0f);
    EXPECT_EQ(f.compounds[2], 6);
    // A 3D subpeak keeps four words where a 2D one keeps three; the fifth word, e, is dropped.
    EXPECT_EQ(f.subpeaks.at(0), "a b c d");
    // A record without a VOLERR line reports -1.
    EXPECT_FLOAT_EQ(f.volume_error, -1.0f);
}

TEST(MasterList, DefaultsLabelsAndTheSkippedLine) {
    LoggedDir t;
    std::string text = "PEAKLABEL: ???\nCOMMENT: none\n";
    for (int i = 1; i <= 10; ++i) text += "PEAKLABEL: L" + std::to_string(i) + "\nCOMMENT: C" + std::to_string(i) + "\n";
    text += "PEAKDESCRIPTION:\nhead\n1 2 3 4 5 6 7\nskipped\nPEAKLABEL: B\nCOMMENT: b\nPEAKDESCRIPTION:\nh\n1 1 1 1 1 1 1\nx\n";
    t.dir.write("Arr.ml", text);
    int count = 0;
    MasterList list = read_master_list(t.file("2rr").c_str(), 4, &count);
    ASSERT_EQ(count, 2);
    const MasterListEntry& e = list.front();
    EXPECT_EQ(e.label[0], "");  // "???"
    EXPECT_EQ(e.label[9], "L9");  // the eleventh pair is dropped
    EXPECT_EQ(e.comment[9], "C9");
    EXPECT_FLOAT_EQ(e.volume_error, -1.0f);
    EXPECT_EQ(e.compounds[0], 1);
    EXPECT_EQ(e.features[3][1], 1);
    EXPECT_EQ(list.back().label[0], "B");
    free_master_entry(list, list.begin());
    EXPECT_EQ(list.size(), 1u);

    // A label right after the value line is the skipped line: the next
    // comment then finds no label.
    t.dir.write("Arr.ml", "PEAKLABEL: A\nCOMMENT: a\nPEAKDESCRIPTION:\nh\n1 1 1 1 1 1 1\nPEAKLABEL: B\nCOMMENT: b\n");
    list = read_master_list(t.file("2rr").c_str(), 4, &count);
    // The complete first record is discarded too: one corrupt record empties the whole list.
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(count, 0);
    EXPECT_NE(t.log().find("WARNING: Masterlist corrupt!"), std::string::npos);

    const std::string long_label(200, 'x');
    t.dir.write("Arr.ml", "PEAKLABEL: " + long_label + "\nCOMMENT: c\nPEAKDESCRIPTION:\nh\n1 1 1 1 1 1 1\n"
                          "SUBPEAKS: 1\n" + std::string(40, 'a') + " " + std::string(40, 'b') + " c\nend\n");
    list = read_master_list(t.file("2rr").c_str(), 4, &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list.front().label[0].size(), 127u);
    // The subpeak text would be 40 + 1 + 40 + 1 + 1 = 83 characters and is cut to 64.
    EXPECT_EQ(list.front().subpeaks[0].size(), 64u);
}

TEST(MasterList, CorruptEmptyAndMissingFiles) {
    const char* corrupt[] = {
        "COMMENT: first\n",
        "PEAKLABEL: A\nPEAKLABEL: B\n",
        "PEAKLABEL: A\nFEATURES: AMBIGUITY 1/2\n",
        "PEAKLABEL: A\nCOMMENT: a\nPEAKDESCRIPTION:\nh\n1 1 1 1 1 1 1\nSUBPEAKS: -1\nend\n",
        "PEAKLABEL: A\nCOMMENT: a\nPEAKDESCRIPTION:\nh\n1 1 1 1 1 1 1\nSUBPEAKS: 3\na b c\nend\n",
        "PEAKLABEL: A\nCOMMENT: a\nPEAKDESCRIPTION:\nh\n",
    };
    for (const char* text : corrupt) {
        LoggedDir t;
        t.dir.write("Arr.ml", text);
        // Starting at 5 shows that the reader itself resets the count to 0.
        int count = 5;
        EXPECT_TRUE(read_master_list(t.file("2rr").c_str(), 4, &count).empty()) << text;
        EXPECT_EQ(count, 0);
        EXPECT_NE(t.log().find("WARNING: Masterlist corrupt!"), std::string::npos) << text;
    }
    LoggedDir t;
    t.dir.write("Arr.ml", "");
    int count = 5;
    const MasterList empty = read_master_list(t.file("2rr").c_str(), 4, &count);
    // An empty file gives one entry although the count stays 0, so the list size and the count can
    // differ.
    EXPECT_EQ(empty.size(), 1u);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(read_master_list(t.file("1rr").c_str(), 4, &count).empty());
    EXPECT_EQ(t.log().find("Masterlist"), std::string::npos);
}

}  // namespace
