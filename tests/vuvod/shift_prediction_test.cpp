/*
 * Feeds small text files to the readers of predicted chemical shifts and checks the signals,
 * groups and pattern items that come out. One reader turns simple shift lists, frequency lists and
 * result files of the prediction program into the same signal array; others return the groups of
 * one element, or build a 2D pattern of carbon and proton pairs. Each text is first written to a
 * file under the test's root, as the readers take paths. Refused input must give -1 or no pattern,
 * and only the group reader is expected to show messages.
 */
#include <gtest/gtest.h>

#include <string>

#include "buckets/bucket_data_sets.h"
#include "data/pattern_records.h"
#include "match_fixture.h"
#include "patterns/pattern.h"
#include "vuvod/shift_prediction.h"

namespace {

using bucket_test::read_text_file;
using bucket_test::write_text_file;
using match_test::MatchTest;
using match_test::caught_texts;

class ShiftPredictionTest : public MatchTest {
protected:
    // A second file of the same name replaces the first; read() relies on this and uses list.txt
    // each time.
    std::string file(const std::string& name, const std::string& text) {
        const std::string path = root() + "/" + name;
        write_text_file(path, text);
        return path;
    }
    int read(const std::string& text) {
        // Set to -1 so that a count the reader never wrote cannot pass for a result.
        count_ = -1;
        return read_shift_prediction(file("list.txt", text).c_str(), &count_, signals_);
    }
    int count_ = 0;
    PredictedSignal signals_[kMaxPredictedSignals] = {};
};

TEST_F(ShiftPredictionTest, PlainListsMergeAndDropTheWidest) {
    // The columns are count, shift and width. The two lines at 7.26 become one signal with the
    // counts added, 1 + 2 = 3, and the larger width, 0.03.
    ASSERT_EQ(read("# shift list\n1 7.26 0.01\n2 7.26 0.03\n3 1.20 0.5\n"), 0);
    ASSERT_EQ(count_, 2);
    EXPECT_FLOAT_EQ(signals_[0].shift, 7.26f);
    EXPECT_FLOAT_EQ(signals_[0].count, 3.0f);
    EXPECT_FLOAT_EQ(signals_[0].width, 0.03f);
    // The widest signal goes only above 2.0.
    ASSERT_EQ(read("1 7.26 0.01\n2 3.5 2.5\n1 1.2 0.1\n"), 0);
    ASSERT_EQ(count_, 2);
    EXPECT_FLOAT_EQ(signals_[1].shift, 1.2f);
    ASSERT_EQ(read("1 7.26 0.01\n2 3.5 2.0\n1 1.2 0.1\n"), 0);
    EXPECT_EQ(count_, 3);
    // Frequency list: Hz to ppm, index word skipped, "C" line ends it.
    ASSERT_EQ(read("Frequency: 400.0\nheader\nheader\n 1 3 2904.0 8.0\nnote\n2 1 400.0 4.0\nC shifts\n3 1 800.0 4.0\n"), 0);
    ASSERT_EQ(count_, 2);
    EXPECT_FLOAT_EQ(signals_[0].shift, 7.26f);
    EXPECT_FLOAT_EQ(signals_[0].width, 0.02f);
    EXPECT_FLOAT_EQ(signals_[0].count, 3.0f);
    EXPECT_FLOAT_EQ(signals_[1].shift, 1.0f);
    // Refusals.
    EXPECT_EQ(read("Frequency: 0\nx\ny\n 1 3 2904.0 8.0\n"), -1);
    EXPECT_EQ(read(""), -1);
    EXPECT_EQ(read_shift_prediction("", &count_, signals_), -1);
    EXPECT_EQ(read_shift_prediction((root() + "/missing").c_str(), &count_, signals_), -1);
    EXPECT_TRUE(caught_texts().empty());
}

// The first row has one more word before the "*" than the others, so the values must be found from
// the star and not by counting columns. After it come the count, the shift, two words and the
// width.
constexpr const char kGroups[] =
    "PERCH NMR PREDICTOR RESULTS \n"
    "GROUP INFORMATION:\n"
    "  1  H  \"H1\"  a  b  c d *  1  7.26  x  y  0.01\n"
    "\n"
    "  2  C  \"C1\"  a  b  c *  1  128.0  x  y  1.0\n"
    "  3  H  \"H2\"  a  b  c *  2  7.26  x  y  0.02\n"
    "COUPLING CONSTANTS:\n"
    "  4  H  \"H3\"  a  b  c *  2  1.0  x  y  0.02\n";

TEST_F(ShiftPredictionTest, ResultFileGroups) {
    ASSERT_EQ(read(kGroups), 0);
    // H1 and H2 share the shift 7.26 and merge to a count of 1 + 2 = 3. The carbon row is left
    // out, and H3 is not read as it stands after the next section heading.
    ASSERT_EQ(count_, 1);
    EXPECT_FLOAT_EQ(signals_[0].count, 3.0f);
    EXPECT_FLOAT_EQ(signals_[0].width, 0.02f);
    PerchGroup groups[8];
    int n = 0;
    // The last argument multiplies the shift, so 128.0 becomes 256.0 below; the 8 is the size of
    // the array.
    ASSERT_EQ(perch_read_groups(file("g.txt", kGroups).c_str(), "C", groups, &n, 8, 2.0), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(groups[0].id, 2);
    EXPECT_STREQ(groups[0].name, "C1");
    EXPECT_DOUBLE_EQ(groups[0].shift, 256.0);
    // The group reader's own messages; a short line refuses the file.
    const std::string bad = file("bad.txt", "some other file\n");
    EXPECT_EQ(perch_read_groups(bad.c_str(), "H", groups, &n, 8, 1.0), -1);
    EXPECT_TRUE(shown_with(bad + " is not a valid PERCH prediction file"));
    const std::string empty = file("empty.txt", "PERCH NMR PREDICTOR RESULTS \nATOM INFORMATION:\n");
    EXPECT_EQ(perch_read_groups(empty.c_str(), "H", groups, &n, 8, 1.0), -1);
    EXPECT_TRUE(shown_with(empty + " is empty"));
    // The row ends before the star and the values after it. It makes the whole file fail instead
    // of being skipped.
    const std::string shrt = file("short.txt", "PERCH NMR PREDICTOR RESULTS \nGROUP INFORMATION:\n 1 H \"H1\" a\n");
    EXPECT_EQ(perch_read_groups(shrt.c_str(), "H", groups, &n, 8, 1.0), -1);
}

TEST_F(ShiftPredictionTest, PredictedHsqcPattern) {
    // C1 is followed by two protons of equal shift, which make a single item of value 2. In the C2
    // block an N row stands before the proton, so only one proton counts. The O and C3 rows add no
    // item.
    const std::string text =
        "PERCH NMR PREDICTOR RESULTS\n"
        "ATOM INFORMATION:\n"
        "1 C \"C1\" 2 0 0 t 0.0 30.5 0.0 t 0.5 t\n"
        "2 H \"H1a\" 0 0 0 t 0.0 1.25 0.0 t 0.01 t\n"
        "3 H \"H1b\" 0 0 0 t 0.0 1.25 0.0 t 0.01 t\n"
        "4 O \"O1\" 0 0 0 t 0.0 0.0 0.0 t 0.0 t\n"
        "5 C \"C2\" 2 0 0 t 0.0 40.0 0.0 t 0.5 t\n"
        "6 N \"\" 0 0 0 t 0.0 2.0 0.0 t 0.02 t\n"
        "7 H \"\" 0 0 0 t 0.0 2.0 0.0 t 0.02 t\n"
        "\n"
        "8 C \"C3\" 1 0 0 t 0.0 50.0 0.0 t 0.5 t\n";
    const std::string path = file("mol.perch.out", text);
    PatternPtr p(read_perch_prediction(path.c_str()));
    ASSERT_TRUE(p);
    EXPECT_STREQ(p->name, "mol");
    EXPECT_EQ(p->dim, 2);
    ASSERT_EQ(p->count, 2);
    EXPECT_STREQ(p->items[0].name, "C1 H1a C1 H1b");
    EXPECT_FLOAT_EQ(p->items[0].value, 2.0f);
    // The item's edges are shift plus and minus width: 30.5 + 0.5 = 31.0 for the carbon, and 1.25
    // - 0.01 = 1.24 for the proton.
    EXPECT_FLOAT_EQ(p->items[0].w1_high, 31.0f);
    EXPECT_FLOAT_EQ(p->items[0].w2_low, 1.24f);
    // The proton has an empty name in its row with number 7; the item shows it as H8.
    EXPECT_STREQ(p->items[1].name, "C2 H8");
    EXPECT_FLOAT_EQ(p->items[1].value, 1.0f);
    // Reading must leave the prediction file exactly as it was.
    EXPECT_EQ(read_text_file(path), text);
    // Refused files and lines.
    EXPECT_FALSE(read_perch_prediction(file("x.out", "other\nATOM INFORMATION:\n").c_str()));
    EXPECT_FALSE(read_perch_prediction(file("y.out", "PERCH NMR PREDICTOR RESULTS\n").c_str()));
    // One incomplete atom row is enough to refuse the whole file; no partial pattern is returned.
    EXPECT_FALSE(read_perch_prediction(file("z.out", "PERCH NMR PREDICTOR RESULTS\nATOM INFORMATION:\n1 C x\n").c_str()));
    PerchAtom atom{};
    EXPECT_EQ(perch_parse_atom_line("  9 H \"Hx\" 0 0 0 t 0.0 1.5 0.0 t 0.01 t", &atom), 0);
    EXPECT_STREQ(atom.name, "Hx");
    EXPECT_DOUBLE_EQ(atom.shift, 1.5);
    EXPECT_EQ(perch_parse_atom_line("", &atom), -1);
    // The element word may have 63 characters at most. With 64 the line is refused rather than cut
    // short, and the 63 below are stored in full.
    const std::string longer = "9 " + std::string(64, 'H') + " \"Hx\" 0 0 0 t 0.0 1.5 0.0 t 0.01 t";
    EXPECT_EQ(perch_parse_atom_line(longer.c_str(), &atom), -1);
    const std::string longest = "9 " + std::string(63, 'H') + " \"Hx\" 0 0 0 t 0.0 1.5 0.0 t 0.01 t";
    EXPECT_EQ(perch_parse_atom_line(longest.c_str(), &atom), 0);
    EXPECT_EQ(std::string(atom.element).size(), 63u);
}

}  // namespace
