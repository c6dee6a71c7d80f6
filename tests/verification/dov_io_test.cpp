// The library's input file (general reader, the tool's spectrum list,
// fragment names and their rewrite), structure codes, and the reader of
// DOV result files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/full_disk.h"
#include "common/gui_fixture.h"
#include "platform/script_queue.h"
#include "toolkit/ShellManager.h"
#include "toolkit/settings_store.h"
#include "verification/dov_common.h"
#include "verification/dov_io.h"

namespace {

namespace fs = std::filesystem;
using vexa_test::read_file;

class DovIoTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        ToplevelSet(vexa_test::make_test_toplevel("DovIoTop"));
        ASSERT_EQ(dov_state_init(&s_, 1), 0);
    }
    void TearDown() override {
        ToplevelSet(nullptr);
        GuiTest::TearDown();
    }
    // Runs f answering one box; its text.
    template <class F>
    std::string box_of(F f) {
        // The answer is queued before f runs, because the box is opened and closed inside f.
        // Comparing the counts keeps the text of an earlier box from being taken for a new one. If
        // f shows no box, the queued answer stays behind and would go to the next box.
        const std::size_t before = shown().size();
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        f();
        return shown().size() > before ? shown().back().text : std::string("<no box>");
    }
    CombiInput read_all(const std::string& text, int capacity = 10) {
        const std::string file = dir_.write("combi.txt", text);
        CombiInput in;
        in.want_codes = in.want_references = in.want_names = in.want_thresholds = true;
        in.want_paths = in.want_structure_codes = in.want_boxes = true;
        in.path_capacity = capacity;
        combi_input_read(file.c_str(), &in);
        return in;
    }
    std::string data_set(const std::string& name) {
        // The folder has to exist because the tool's reader looks for the spectrum on disk and
        // reports a missing one. The general reader is tested with made-up paths and needs none of
        // this.
        const std::string path = dir_.path() + "/" + name + "/1/pdata/1";
        fs::create_directories(path);
        return path;
    }
    DovState s_;
};

TEST_F(DovIoTest, GeneralReaderOfTheBlocks) {
    testing::internal::CaptureStdout();
    const CombiInput in = read_all(
        "# header\n"
        "FRAGMENTS\n"
        "A1 ref=/data/a1/1/pdata/1 name=Benzyl amide\r\n"
        "B2 group=3\n"
        "C3\n"
        "END\n"
        "THRESHOLD\n"
        "10 H N 5\n"
        "END\n"
        "FILELIST\n"
        "NMR= /data/s1/1/pdata/1 A1 B2 C3\n"
        "MS=/data/ms1 A1\n"
        "/data/s2/1/pdata/1   A1 MOL=x.mol\n"
        "/data/s3/1/pdata/1 A2 B2 C3   \n"
        "END\n"
        "   \n"
        "VOLRATIOS\n"
        "1 2 3\n"
        "END\n"
        "EXCLUSIONS\n"
        "4.9 4.6 0 0\n"
        "4.9\n"
        "END\n");
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(in.fragment_count, 3);
    EXPECT_EQ(in.codes, (std::vector<std::string>{"A1", "B2", "C3"}));
    // A reference ends at the first blank, while a name runs to the end of the line without the
    // carriage return, so "Benzyl amide" stays whole. Fragments without the key get an empty
    // string, which keeps the three lists aligned by index.
    EXPECT_EQ(in.references, (std::vector<std::string>{"/data/a1/1/pdata/1", "", ""}));
    EXPECT_EQ(in.names, (std::vector<std::string>{"Benzyl amide", "", ""}));
    // The letters in "10 H N 5" are stored as -1 for H and -2 for N, in their places between the
    // numbers. Four values for three fragments raise the warning checked below, but the values are
    // kept.
    EXPECT_EQ(in.thresholds, (std::vector<int>{10, -1, -2, 5}));
    // Two of the four list lines count. The MS= line and the line carrying MOL= are passed over,
    // which leaves s1, with its NMR= prefix and the blank behind it removed, and s3, whose code
    // loses its trailing blanks.
    ASSERT_EQ(in.path_count, 2);
    EXPECT_EQ(in.paths, (std::vector<std::string>{"/data/s1/1/pdata/1", "/data/s3/1/pdata/1", ""}));
    EXPECT_EQ(in.structure_codes, (std::vector<std::string>{"A1 B2 C3", "A2 B2 C3", ""}));
    // The second box line holds just 4.9, and its three missing numbers are filled with 0 instead
    // of the line being refused.
    ASSERT_EQ(in.box_count, 2);
    EXPECT_EQ(in.boxes[0], (std::array<float, 4>{4.9f, 4.6f, 0.0f, 0.0f}));
    EXPECT_EQ(in.boxes[1], (std::array<float, 4>{4.9f, 0.0f, 0.0f, 0.0f}));
    EXPECT_NE(out.find("f=/data/s1/1/pdata/1, code=A1 B2 C3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("WARNING : 4 thresholds but 3 sub-codes\n"), std::string::npos) << out;
    // Codes are compared by whole words: "B" is the start of "B2" but does not match it. The list
    // search returns the index of the first code holding the word, or -1.
    EXPECT_EQ(code_has_word(in.structure_codes[0], "B2"), 1);
    EXPECT_EQ(code_has_word(in.structure_codes[0], "B"), 0);
    EXPECT_EQ(code_list_find_word(in.structure_codes, "A2"), 1);
    EXPECT_EQ(code_list_find_word(in.structure_codes, "D1"), -1);
    EXPECT_EQ(name_list_index(in.codes, "C3"), 2);
}

TEST_F(DovIoTest, GeneralReaderEdgeCases) {
    struct Case {
        const char* name;
        std::string text;
        int capacity;
        int paths, boxes;
        std::string warning;
    };
    std::string many_boxes = "EXCLUSIONS\n";
    // 33 lines are one more than the reader keeps, so this case expects 32 boxes.
    for (int i = 0; i < 33; ++i) many_boxes += std::to_string(i) + " 1 2 3\n";
    const Case cases[] = {
        // FILELIST still open: the box lines are spectrum lines.
        {"unclosed list", "FILELIST\n/d/s1 A1\nEXCLUSIONS\n4.9 4.6 0 0\nEND\n", 10, 2, 0, ""},
        {"capacity", "FILELIST\n/d/s1 A\n/d/s2 B\n/d/s3 C\nEND\n", 2, 2, 0, ""},
        {"33 boxes", many_boxes + "END\n", 10, 0, 32, ""},
        {"threshold count", "FRAGMENTS\nA1\nA2\nB1\nEND\nTHRESHOLD\n1 2 3 4\nEND\n", 10, 0, 0,
         "WARNING : 4 thresholds but 3 sub-codes\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        const CombiInput in = read_all(c.text, c.capacity);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(in.path_count, c.paths);
        // paths carries one empty string behind its last path. That holds for an empty list, with
        // size 1, and for a full one: capacity 2 gives size 3, so the closing element is not
        // counted against the capacity.
        EXPECT_EQ(in.paths.size(), static_cast<std::size_t>(c.paths) + 1);
        EXPECT_EQ(in.paths.back(), "");
        EXPECT_EQ(in.box_count, c.boxes);
        if (!c.warning.empty()) {
            EXPECT_NE(out.find(c.warning), std::string::npos) << out;
            EXPECT_EQ(in.thresholds.size(), 4u);
        }
    }
    CombiInput in;
    in.want_paths = true;
    in.path_capacity = 5;
    const std::string missing = dir_.file("missing.txt");
    EXPECT_EQ(box_of([&] { combi_input_read(missing.c_str(), &in); }), "Can't open " + missing + " for reading");
    EXPECT_EQ(in.path_count, 0);
    EXPECT_EQ(in.fragment_count, 0);
    EXPECT_EQ(in.box_count, 0);
}

TEST_F(DovIoTest, ToolReaderOfTheSpectrumList) {
    const std::string a = data_set("s1"), b = data_set("s2");
    // The commented FILELIST does not open the list, but the commented END does close it, so
    // /never/read is not reached; it is missing on disk and would raise a box. Of the lines in
    // between, the comment, the two bare numbers and the MS= line give no entry.
    const std::string text = "# FILELIST in a comment\nFRAGMENTS\nA1\nEND\nFILELIST\n"
                             "# a comment\n"
                             "1234 5678\n"
                             "NMR=" + a + " A1\tB2 # remark\n" +
                             b + "\n"
                             "MS=/x A1\n"
                             "# END of the list\n"
                             "/never/read A1\n"
                             "EXCLUSIONS\n1.5 1.0 0 0\n9 8 7 6\nEND\n";
    s_.input_file = dir_.write("combi.txt", text);
    ASSERT_EQ(dov_read_input_filelist(&s_), 2);
    EXPECT_EQ(s_.entry_count, 2);
    EXPECT_EQ(s_.entries[0].spectrum, a);
    // The tab between the words becomes one blank and the remark is cut off. The second spectrum
    // has no code at all and gets "-" in its place.
    EXPECT_EQ(s_.entries[0].structure_code, "A1 B2");
    EXPECT_EQ(s_.entries[1].structure_code, "-");
    EXPECT_EQ(s_.entries[1].number, 2);
    // The slot behind the last entry has number 0, while real entries count from 1.
    EXPECT_EQ(s_.entries[2].number, 0);
    EXPECT_EQ(s_.exclusion_count, 2);
    // The boxes are handed on through a file in the working folder, not in the test's own folder.
    // One box makes one line, written with six decimals.
    EXPECT_EQ(s_.exclusion_file, "tmp_exclusions");
    EXPECT_EQ(read_file("tmp_exclusions"), "1.500000 1.000000 0.000000 0.000000\n9.000000 8.000000 7.000000 6.000000\n");
}

TEST_F(DovIoTest, ToolReaderLimitsAndFailures) {
    const std::string a = data_set("s1");
    std::string list = "FILELIST\n";
    // The same spectrum may be listed repeatedly, and each line makes its own entry. The codes run
    // from A0 to A256, so a limit of 256 keeps A255 in the last slot and drops A256.
    for (int i = 0; i < 257; ++i) list += a + " A" + std::to_string(i) + "\n";
    s_.input_file = dir_.write("big.txt", list + "END\n");
    EXPECT_EQ(dov_read_input_filelist(&s_), 256);
    EXPECT_EQ(s_.entries[255].structure_code, "A255");
    EXPECT_EQ(s_.exclusion_file, "");

    // The return value tells two situations apart. A list that is found but yields no usable
    // spectrum gives 0, after a box naming the path. A file without a list, an empty file name and
    // a file that cannot be opened give -1.
    s_.input_file = dir_.write("gone.txt", "FILELIST\n/no/such/spectrum A1\nEND\n");
    EXPECT_EQ(box_of([&] { EXPECT_EQ(dov_read_input_filelist(&s_), 0); }),
              "Could not find NMR spectrum on disk:\n/no/such/spectrum");
    s_.input_file = dir_.write("nolist.txt", "FRAGMENTS\nA1\nEND\n");
    EXPECT_EQ(dov_read_input_filelist(&s_), -1);
    s_.input_file.clear();
    EXPECT_EQ(dov_read_input_filelist(&s_), -1);
    s_.input_file = dir_.file("missing.txt");
    box_of([&] { EXPECT_EQ(dov_read_input_filelist(&s_), -1); });
}

TEST_F(DovIoTest, FragmentNamesAndTheirRewrite) {
    // The text around the fragment block is deliberately uneven: a carriage return on one line, an
    // unknown title line, a blank line and no newline at the end. The rewrite has to return these
    // bytes unchanged.
    const std::string before = "# made by hand\r\nTITLE x\nFRAGMENTS\n";
    const std::string after = "FILELIST\n/d/s1 A1 B1\nEND\n\nEXCLUSIONS\n4.9 4.6 0 0\nEND";
    const std::string file = dir_.write("zanthe.txt", before + "A1 name=Benzyl amide\nB1\n\nEND\n" + after);
    std::vector<std::string> codes, names;
    int count = 0;
    ASSERT_EQ(zanthe_input_read_fragments(file.c_str(), &codes, &names, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(codes, (std::vector<std::string>{"A1", "B1"}));
    EXPECT_EQ(names, (std::vector<std::string>{"Benzyl amide", ""}));

    // The block is written anew from the arguments, so its blank line disappears and C1 is added.
    // A name of blanks writes no name= at all, and "ester # x" is cut at the comment sign to
    // "ester".
    ASSERT_EQ(zanthe_input_write_assignments(file.c_str(), {"A1", "B1", "C1"}, {"amide", "  ", "ester # x"}, 3), 0);
    EXPECT_EQ(read_file(file), before + "A1 name=amide\nB1\nC1 name=ester\nEND\n" + after);
    char copy[kSessionPathSize];
    ASSERT_EQ(session_file_path(copy, sizeof copy, "tmp_zanthe"), 0);
    // The session file holds the input as it was before the rewrite, with the old name and the
    // blank line.
    EXPECT_EQ(read_file(copy), before + "A1 name=Benzyl amide\nB1\n\nEND\n" + after);

    const std::string empty = "";
    EXPECT_EQ(box_of([&] { zanthe_input_read_fragments(empty.c_str(), &codes, &names, &count); }),
              "invalid filename for Zanthe input file");
    const std::string missing = dir_.file("missing.txt");
    EXPECT_EQ(box_of([&] { zanthe_input_read_fragments(missing.c_str(), &codes, &names, &count); }),
              "unable to open Zanthe input file");
    const std::string nolist = dir_.write("nolist.txt", "FILELIST\nEND\n");
    EXPECT_EQ(box_of([&] { zanthe_input_read_fragments(nolist.c_str(), &codes, &names, &count); }),
              "fragment list not found");
    const std::string nothing = dir_.write("nothing.txt", "FRAGMENTS\n\nEND\n");
    EXPECT_EQ(box_of([&] { EXPECT_EQ(zanthe_input_read_fragments(nothing.c_str(), &codes, &names, &count), -1); }),
              "no fragments found");
}

TEST_F(DovIoTest, FailedRewriteKeepsTheInputFile) {
    // A disk that takes the copy but not the longer new file.
    const std::string text = "FRAGMENTS\nA1\nEND\nFILELIST\n/d/s1 A1\nEND\n";
    const std::string file = dir_.file("zanthe.txt");
    std::vector<std::string> codes, names;
    // Twenty lines of 29 or 30 characters make a block of 590, while the old text has 39. The 128
    // passed below lies between the two, so the failure comes when the new content is written and
    // not while copying.
    for (int i = 0; i < 20; ++i) {
        codes.push_back("X" + std::to_string(i));
        names.push_back("a long fragment name");
    }
    const vexa_test::FullDiskResult r = vexa_test::run_on_full_disk(file, text, 128, [&] {
        return zanthe_input_write_assignments(file.c_str(), codes, names, 20) == -1;
    });
    EXPECT_TRUE(r.reported_failure);
    EXPECT_TRUE(r.old_kept_full);
    EXPECT_TRUE(r.old_kept_killed);
    // A source that cannot be copied.
    const std::string missing = dir_.file("missing.txt");
    // rfind with position 0 matches at the very start or nowhere, so this checks the beginning of
    // the message and leaves the rest open.
    EXPECT_EQ(box_of([&] { EXPECT_EQ(zanthe_input_write_assignments(missing.c_str(), {"X1"}, {""}, 1), -1); })
                  .rfind("unable to write assignments to disk\n", 0),
              0u);
}

// --- DOV result files ----------------------------------------------------------------------------

std::string result_file(const std::string& header, const std::string& table) {
    return "Automated Structure Verification\n" + header + "no. spectrum result\n" + table;
}

TEST_F(DovIoTest, ResultFileIntoTheState) {
    s_.calculation_modes = kCalcDov;
    s_.input_file = "kept.txt";
    s_.result_file = dir_.write("Result.all", result_file(
        "calculation_modes = 5128 =\n"
        "number_of_experiments = 3\n"
        "file_containing_the_patterns = my patterns.txt\n"
        "file_containing_the_method\n"
        "create_Zanthe_plot = 0\n"
        "create zanthe plot = 1\n"
        "noise:left_border = 9.5\n"
        "zanthe_positive = YES\n"
        "zanthe_error = NO\n"
        "simple_match_error = YES\n",
        "1 /d/s1 + + ?\n"
        "2 /d/s2 - ?(x)\n"
        "3 /d/s3 + - ? extra\n"));
    // The mode 5128 is 4096 + 1024 + 8, or 0x1408, and the stray "=" behind it is ignored. The
    // window's own mode, set above, must agree with the file on the DOV bit, or the file is
    // refused. Afterwards the file's value replaces it.
    ASSERT_EQ(dov_read_result_file(&s_), 0);
    EXPECT_EQ(s_.calculation_modes, 0x1408);
    EXPECT_EQ(s_.last_run_modes, 0x1408);
    EXPECT_EQ(s_.entry_count, 3);
    // The header has no key for the input file, so the earlier name stays. A value may contain
    // blanks, and a key without "=" gives an empty one. The plot switch takes the 1 from the
    // spelling with blanks, although the other spelling says 0.
    EXPECT_EQ(s_.input_file, "kept.txt");
    EXPECT_EQ(s_.run_pattern_file, "my patterns.txt");
    EXPECT_EQ(s_.method_file, "");
    EXPECT_EQ(s_.create_plot, 1);
    EXPECT_EQ(s_.pattern_file_mode, 2);
    EXPECT_FLOAT_EQ(s_.noise_left, 9.5f);
    EXPECT_FLOAT_EQ(s_.noise_top, 0.0f);
    // The signs in a row are the overall, the own and the external verdict, in that order. Row 2
    // reads "- ?(x)": overall 0, own 2 with the bracket ignored, and external -1 because the third
    // sign is absent. The word behind the third sign in row 3 has no effect.
    EXPECT_EQ(s_.entries[1].spectrum, "/d/s2");
    EXPECT_EQ(s_.entries[1].overall_verdict, 0);
    EXPECT_EQ(s_.entries[1].verdict, 2);
    EXPECT_EQ(s_.entries[1].external_verdict, -1);
    EXPECT_EQ(s_.entries[2].number, 3);
    EXPECT_EQ(s_.entries[2].overall_verdict, 1);
    EXPECT_EQ(s_.entries[2].verdict, 0);
    EXPECT_EQ(s_.entries[2].external_verdict, 2);
    EXPECT_EQ(s_.entries[3].number, 0);
    // The twenty switches in the stored order (zanthe first, simple match last).
    EXPECT_EQ(s_.weights[kWeightZanthe * 4 + kWeightPositive], 1);
    EXPECT_EQ(s_.weights[kWeightZanthe * 4 + kWeightError], 0);
    EXPECT_EQ(s_.weights[kWeightSimpleMatch * 4 + kWeightError], 1);
    int w[20] = {};
    SettingsTarget t[20];
    // Reading the result file also saved the switches as a setting, which is loaded back here into
    // twenty separate integers. Index 0 is zanthe_positive and index 19 simple_match_error. The
    // others are 0, be it from a NO or from a missing key.
    for (int i = 0; i < 20; ++i) t[i] = {SettingsTarget::kInt, &w[i], 0};
    ASSERT_EQ(settings_load_targets("result.weights", "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d",
                                    std::span<const SettingsTarget>(t)),
              0);
    std::vector<int> want(20, 0);
    want[0] = 1;
    want[19] = 1;
    EXPECT_EQ(std::vector<int>(w, w + 20), want);
}

TEST_F(DovIoTest, ResultFileRefusals) {
    struct Case {
        const char* name;
        int window_modes;
        std::string text;
        std::string box;
    };
    // The value 4096 marks a DOV file. Mode 8 lacks it and is refused in a DOV window; 4104 is
    // 4096 + 8 and is refused in a Zanthe window. A blank first line or a count of 0 also gives
    // -1, but without a box, so those cases queue no answer.
    const Case cases[] = {
        {"blank first line", kCalcDov, "\n" + result_file("calculation_modes = 4096\nnumber_of_experiments = 1\n", "1 /d +\n"), ""},
        {"Zanthe file in a DOV window", kCalcDov, result_file("calculation_modes = 8\nnumber_of_experiments = 1\n", "1 /d +\n"),
         "not a valid DOV result file"},
        {"DOV file in a Zanthe window", 0, result_file("calculation_modes = 4104\nnumber_of_experiments = 1\n", "1 /d +\n"),
         "not a valid Zanthe result file"},
        {"no entries", kCalcDov, result_file("calculation_modes = 4096\nnumber_of_experiments = 0\n", "1 /d +\n"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(dov_state_init(&s_, 0), 0);
        s_.calculation_modes = c.window_modes;
        s_.result_file = dir_.write("Result.all", c.text);
        if (c.box.empty()) {
            EXPECT_EQ(dov_read_result_file(&s_), -1);
        } else {
            EXPECT_EQ(box_of([&] { EXPECT_EQ(dov_read_result_file(&s_), -1); }), c.box);
        }
    }
}

TEST_F(DovIoTest, ResultTableShorterOrLongerThanItsCount) {
    s_.calculation_modes = kCalcDov;
    // The count in the header is not binding. With 5 announced and 2 rows present, entry_count
    // becomes 2. With 300 of both, reading ends at 256 entries, and index 255 holds row 256.
    s_.result_file = dir_.write("Result.all", result_file("calculation_modes = 4096\nnumber_of_experiments = 5\n",
                                                          "1 /d/s1 +\n2 /d/s2 -\n"));
    ASSERT_EQ(dov_read_result_file(&s_), 0);
    EXPECT_EQ(s_.entry_count, 2);
    EXPECT_EQ(s_.entries[2].number, 0);
    std::string table;
    for (int i = 1; i <= 300; ++i) table += std::to_string(i) + " /d/s" + std::to_string(i) + " +\n";
    s_.result_file = dir_.write("Result.all", result_file("calculation_modes = 4096\nnumber_of_experiments = 300\n", table));
    ASSERT_EQ(dov_read_result_file(&s_), 0);
    EXPECT_EQ(s_.entry_count, 256);
    EXPECT_EQ(s_.entries[255].spectrum, "/d/s256");
}

TEST_F(DovIoTest, KeyReaders) {
    const std::string file = dir_.write("keys.txt", "a = 1\nzanthe_error = YES\nname\nvalue =  text here\r\n");
    DovFile f = open_named_input(file.c_str(), nullptr, nullptr);
    ASSERT_TRUE(f);
    std::string text;
    result_key_string(f.get(), "name", "x", &text);
    EXPECT_EQ(text, "");
    result_key_string(f.get(), "value", "x", &text);
    EXPECT_EQ(text, "text here");
    result_key_string(f.get(), "absent", "x", &text);
    EXPECT_EQ(text, "x");
    int v = 0;
    result_key_yes(f.get(), "zanthe_error", 0, &v);
    EXPECT_EQ(v, 1);
    result_key_yes(f.get(), "zanthe_unknown", 0, &v);
    EXPECT_EQ(v, 0);
    result_key_int(f.get(), "pattern_file_mode", 2, &v);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(file_seek_line_with(f.get(), "zanthe"), 1);
    EXPECT_EQ(file_seek_line_with(f.get(), "FRAGMENTS"), 0);
}

// --- Zanthe result tables and external results ---------------------------------------------------

class ZantheResultTest : public DovIoTest {
protected:
    void entries(const std::vector<std::pair<std::string, std::string>>& spectra_and_codes) {
        // The entries are filled directly, without an input file. Verdict 7 is used by no result,
        // so a test can tell whether a load reached the verdicts. external_verdict is left as it
        // was, and the import test sets it itself.
        s_.entry_count = static_cast<int>(spectra_and_codes.size());
        for (std::size_t i = 0; i < spectra_and_codes.size(); ++i) {
            s_.entries[i].number = static_cast<int>(i) + 1;
            s_.entries[i].spectrum = spectra_and_codes[i].first;
            s_.entries[i].structure_code = spectra_and_codes[i].second;
            s_.entries[i].verdict = 7;  // marks an untouched verdict
        }
        s_.result_directory = dir_.path();
        s_.weights[kWeightZanthe * 4 + kWeightPositive] = 1;
    }
    const std::string header_ =
        "noise-factor          : 3.500000\nleft of noise area    : 9.8000 \nright of noise area   : 9.0000 \n"
        "bottom of noise area  : 120.0000\ntop of noise area     : 100.0000\n";
};

TEST_F(ZantheResultTest, ReadsTheSummaryTable) {
    entries({{"/d/s1/1/pdata/1/2rr", "A1 B1"}, {"/d/s2/1/pdata/1/2rr", "A2"}});
    dir_.write("Zanthe_Result.all", header_);
    dir_.write("Zanthe_Result.short",
               "\n\ndata          sum result structcode  P1      P2      \n"
               "s1_1_1          2   +    A1 B1       +       -       \n"
               "s2_1_1          0   ?    A2          -       -       \n");
    // Two files are combined here: the noise values come from the header in Zanthe_Result.all and
    // the rows from Zanthe_Result.short. Row i belongs to entry i, and the words behind structcode
    // in the heading name the pattern columns.
    ASSERT_EQ(dov_load_zanthe_results(&s_), 0);
    EXPECT_EQ(s_.result_pattern_names, (std::vector<std::string>{"P1", "P2"}));
    EXPECT_EQ(s_.result_numbers[0], 2);
    EXPECT_EQ(s_.result_verdicts[0], kVerdictPositive);
    // Code and found patterns are joined word by word, and a blank stays behind the last word.
    // Signs become 1 and 0 in presence, so "+ -" under P1 and P2 lists P1 alone as found.
    EXPECT_EQ(s_.result_codes[0], "A1 B1 ");
    EXPECT_EQ(s_.presence[0], (std::vector<std::uint8_t>{1, 0}));
    EXPECT_EQ(s_.found_patterns[0], "P1 ");
    EXPECT_EQ(s_.result_verdicts[1], kVerdictUnclear);
    EXPECT_EQ(s_.entries[1].verdict, kVerdictUnclear);
    EXPECT_FLOAT_EQ(s_.noise_factor, 3.5f);
    EXPECT_FLOAT_EQ(s_.noise_left, 9.8f);
    EXPECT_FLOAT_EQ(s_.noise_top, 100.0f);
    EXPECT_NE(s_.calculation_modes & kCalcZanthe, 0);

    // Too few lines, or a line short of a pattern word: the load fails and
    // the entries keep their verdicts.
    for (const char* table : {"data sum result structcode P1 P2\ns1_1_1 2 + A1 B1 + -\n",
                              "data sum result structcode P1 P2\ns1_1_1 2 + A1 B1 + -\ns2_1_1 0 ? A2 -\n"}) {
        // The earlier load overwrote the marker, so the entries are set up again for each table.
        // In both tables the first row is complete, yet its entry must still hold 7: verdicts
        // reach the entries after the whole table has been accepted, not row by row.
        entries({{"/d/s1/1/pdata/1/2rr", "A1 B1"}, {"/d/s2/1/pdata/1/2rr", "A2"}});
        dir_.write("Zanthe_Result.short", table);
        EXPECT_EQ(dov_load_zanthe_results(&s_), -1) << table;
        EXPECT_EQ(s_.entries[0].verdict, 7);
    }
}

// The modified copy changes only the verdict character of the summary text
// in both tables, also for names holding "-" and "+".
TEST_F(ZantheResultTest, ModifiedVerdictsRewriteOnlyTheirCharacter) {
    entries({{"/d/a-b+1/1/pdata/1/2rr", "A1"}, {"/d/s2/1/pdata/1/2rr", "A2"}});
    const std::string table = header_ +
                              "\n\ndata          sum result structcode  \n"
                              "a-b+1_1_1       1   +    A1          \n"
                              "A1      +       100.00  \n"
                              "s2_1_1          1   -    A2          \n"
                              "A2      -       ......  \n"
                              "\n\ndata          sum result structcode  A1      A2      \n"
                              "a-b+1_1_1       1   +    A1          +       -       \n"
                              "s2_1_1          1   -    A2          -       -       \n";
    dir_.write("Zanthe_Result.all", table);
    // The writer takes its verdicts from result_verdicts, not from the entries, so the new values
    // are put there. The signs inside the name a-b+1 must survive the change.
    s_.result_verdicts[0] = kVerdictNegative;
    s_.result_verdicts[1] = kVerdictUnclear;
    const std::string out = dir_.file("Zanthe_Result.all.modified");
    ASSERT_EQ(write_new_zanthe_result(out.c_str(), "w", &s_), 0);
    // The expected text is the old table with single characters replaced. Each search text ends in
    // the verdict sign, so the character to change is at its start plus its length minus 1. Both
    // rows occur twice, once per table, and the inner loop goes on until no further match is
    // found.
    std::string want = table;
    for (const char* line : {"a-b+1_1_1       1   +", "s2_1_1          1   -"})
        for (std::size_t at = want.find(line); at != std::string::npos; at = want.find(line, at + 1))
            want[at + std::strlen(line) - 1] = line[0] == 'a' ? '-' : '?';
    EXPECT_EQ(read_file(out), want);

    // The modified table gives its verdicts back.
    dir_.write("Zanthe_Result.short", "");
    // The short table is empty at this point, so the verdicts can come from nowhere but the file
    // named in the call.
    ASSERT_EQ(dov_load_zanthe_results(&s_, out.c_str()), 0);
    EXPECT_EQ(s_.entries[0].verdict, kVerdictNegative);
    EXPECT_EQ(s_.entries[1].verdict, kVerdictUnclear);

    EXPECT_EQ(box_of([&] { EXPECT_EQ(write_new_zanthe_result("", "w", &s_), -1); }),
              "Internal error-2 in write_new_zanthe_result()");
    EXPECT_NE(box_of([&] {
                  EXPECT_EQ(write_new_zanthe_result(dir_.file("no/such/x").c_str(), "w", &s_), -1);
              }).find("Can not write modified Zanthed result file"),
              std::string::npos);
    // The failing calls damage the state step by step: first a result folder that does not exist,
    // then none. They must therefore stay behind the checks that need the real folder.
    s_.result_directory = dir_.file("none");
    EXPECT_NE(box_of([&] { EXPECT_EQ(write_new_zanthe_result(out.c_str(), "w", &s_), -1); })
                  .find("Can not read Zanthed result file"),
              std::string::npos);
    s_.result_directory.clear();
    EXPECT_EQ(box_of([&] { EXPECT_EQ(write_new_zanthe_result(out.c_str(), "w", &s_), -1); }),
              "Internal error-1 in write_new_zanthe_result()");
    // An empty line gives -1, while a line without a sign gives its length, 3 for "abc". A caller
    // has to tell that value from a real position.
    EXPECT_EQ(result_line_sign_pos(""), -1);
    EXPECT_EQ(result_line_sign_pos("ab ? +"), 3);
    EXPECT_EQ(result_line_sign_pos("abc"), 3);
}

TEST_F(ZantheResultTest, ImportsExternalVerdicts) {
    struct Case {
        const char* what;
        int mode, keep;
        const char* list;
        int result;
        std::vector<int> external;
        const char* box;
    };
    // Mode 0 matches by code, 1 by spectrum name and 2 by order. Without keep, entries not named
    // become 2; with keep, they hold on to the 9 set below. A code need only be contained: "A1 B"
    // hits "A1 B2" and sets 5 for E, and "A2" hits "A21 B1". The "+ A1" behind END is not read. A
    // bad character ends the import with -1, but the verdict set before it stays.
    const Case cases[] = {
        {"by path, other case", 1, 0, "x\nEXTERN_RESULTS\n+ /D/S2/1/PDATA/1/2RR\nEND\n", 0, {2, 1, 2}, ""},
        {"by code, contained", 0, 0, "EXTERN_RESULTS\n# note\n\n- A2\nE A1 B\nEND\n+ A1\n", 0, {5, 0, 2}, ""},
        {"by order", 2, 0, "EXTERN_RESULTS\n?\n+\nEND\n", 0, {2, 1, 2}, ""},
        {"kept", 2, 1, "EXTERN_RESULTS\n+\nEND\n", 0, {1, 9, 9}, ""},
        {"bad character", 2, 1, "EXTERN_RESULTS\n+\nx\n-\nEND\n", -1, {1, 9, 9}, ""},
        {"no list, by name", 1, 0, "+ /d/s1/1/pdata/1/2rr\n", 0, {2, 2, 2},
         "Import external results:\nFilenames do not match"},
        {"no list, by order", 2, 0, "+\n", 0, {2, 2, 2}, "Import external results:\nnothing imported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entries({{"/d/s1/1/pdata/1/2rr", "A1 B2"}, {"/d/s2/1/pdata/1/2rr", "A21 B1"}, {"/d/s3/1/pdata/1/2rr", "A3"}});
        for (int i = 0; i < 3; ++i) s_.entries[static_cast<std::size_t>(i)].external_verdict = 9;
        s_.external_results_file = dir_.write("extern.results", c.list);
        const std::size_t before = shown().size();
        if (c.box[0]) plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        EXPECT_EQ(dov_import_external_results(&s_, c.mode, c.keep), c.result);
        std::vector<int> got;
        for (int i = 0; i < 3; ++i) got.push_back(s_.entries[static_cast<std::size_t>(i)].external_verdict);
        EXPECT_EQ(got, c.external);
        if (c.box[0]) {
            ASSERT_EQ(shown().size(), before + 1);
            EXPECT_EQ(shown().back().text, c.box);
        } else {
            EXPECT_EQ(shown().size(), before);
        }
    }
    s_.external_results_file.clear();
    EXPECT_EQ(dov_import_external_results(&s_, 0, 0), -1);
}

}  // namespace
