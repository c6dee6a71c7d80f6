/*
 * Writes match runs to a text protocol and a CSV table inside the test folder and checks both the
 * text and what the reader makes of it. A run comes from make_run, has its arrays and settings
 * filled in by hand, and goes through write_match_results or match_results_csv; read_match_results
 * turns a protocol back into new runs for comparison. Identity and time are overridden around the
 * tests, so the written text does not depend on the machine or the clock. The last test covers the
 * reader's other entry, where the file name comes from a question and the stored location decides
 * what happens to a session copy.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "match_fixture.h"
#include "toolkit/l_msg_lib.h"
#include "data/dump_lib.h"
#include "forms/forms_register.h"
#include "toolkit/settings_store.h"
#include "vuvod/match_files.h"
#include "vuvod/match_run.h"

namespace {

using match_test::make_run;
using match_test::MatchTest;

// Adds fixed header values to the match fixture. The overrides are global to the process, so they
// are set after the base set-up and cleared before the base tear-down; left in place they would
// reach the tests that run next.
class MatchFilesTest : public MatchTest {
protected:
    void SetUp() override {
        MatchTest::SetUp();
        text_header_identity_override("tester", "box");
        time_string_override("Thu 2026-12-17 08:00:00");
    }
    void TearDown() override {
        // Null ends an override and brings back the real value.
        text_header_identity_override(nullptr, nullptr);
        time_string_override(nullptr);
        MatchTest::TearDown();
    }
    // Reads at most 10 runs from the file and checks the returned count. A caller that does not
    // care for the master paths passes nothing and a local vector takes them. The caller owns the
    // returned runs.
    std::vector<std::unique_ptr<MatchRun>> read_back(const std::string& file, int expected,
                                                     std::vector<std::string>* paths = nullptr) {
        std::vector<std::string> own;
        std::vector<std::unique_ptr<MatchRun>> runs;
        // EXPECT and not ASSERT, because GoogleTest allows ASSERT in void functions only. The
        // function goes on after a wrong count, so the size has to be asserted before the result
        // is indexed.
        EXPECT_EQ(read_match_results(paths ? paths : &own, &runs, 10, file.c_str(), nullptr), expected);
        return runs;
    }
};

// Copies the first run.count names into strings, so that two runs are compared by text and not by
// the addresses of their slots.
std::vector<std::string> names_of(const MatchRun& run) {
    std::vector<std::string> out;
    for (int i = 0; i < run.count; ++i) out.emplace_back(run.names[static_cast<std::size_t>(i)]);
    return out;
}

TEST_F(MatchFilesTest, ProtocolRoundTripOfKeysScoresAndPanelCodes) {
    auto run = make_run({"/data/a/10/pdata/1/1r", "/data/b/10/pdata/1/1r", "/data/c/10/pdata/1/1r"});
    // Reports success as 1, whereas the writers below report it as 0.
    ASSERT_EQ(match_run_alloc_lists(run.get()), 1);
    // The settings up to max_ratio_diff all get values other than zero, so a key that is lost on
    // the way cannot pass as a zeroed field.
    run->method = 256;
    run->noise_mode = 1;
    run->noise_level = 1234;
    run->ref_noise_mode = 2;
    run->projection_mode = 1;
    run->lineshape_mode = 1;
    run->strip_height = 7;
    run->strip_shift = 3;
    run->shift_variation = 0.05f;
    run->area_mode = 1;
    run->max_coupling = 15.0f;
    run->min_linewidth = 0.5f;
    run->concentration_mode = 1;
    run->which_norm = 2;
    run->user_factor = 1.25;
    run->ref_signal_ppm = 2.5f;
    run->ref_signal_percentage = 30.0f;
    run->use_extern = 1;
    std::snprintf(run->extern_file, sizeof run->extern_file, "/ext/results.txt");
    std::snprintf(run->input_file, sizeof run->input_file, "/lists/in.txt");
    run->application = 2;
    run->lcms_mode = 1;
    run->check_ratios = 1;
    run->check_disappearing = 1;
    run->check_min_conc = 1;
    run->min_conc = 0.2f;
    run->max_ratio_diff = 0.1f;
    // These scores fit into three decimals. The reading is compared within 5e-4, half a unit of
    // the third decimal.
    const float scores[3][2] = {{0.9f, 0.8f}, {0.5f, 0.25f}, {0.125f, 0.0f}};
    for (int i = 0; i < 3; ++i) {
        run->intensity[i] = scores[i][0];
        run->lineshape[i] = scores[i][1];
        run->concentrations[i] = 1.5 * (i + 1);
        run->mixture_counts[i] = i + 2;
        run->ms_results[i] = -1;
    }
    // The protocol shows this as a percentage: -0.01 becomes -1.00, and the negative value carries
    // the mark (-).
    run->ratio_diffs[1] = -0.01f;
    // Small panel numbers are written as digits and character codes as letters: 3 and 5 stay 3 and
    // 5, while 66 and 67 become B and C. The reader has to turn the letters back into 66 and 67.
    run->panel_rows[0] = 3;
    run->panel_cols[0] = 5;
    run->panel_rows[1] = 66;
    run->panel_cols[1] = 67;
    // Texts go into the third slot alone, so the reader must attach them to the right entry and
    // not to the first one it meets.
    match_run_set_slot_text(run->mol_names, run->mol_pool, 2, "mol two");
    match_run_set_slot_text(run->ms_names, run->ms_pool, 2, "ms two");
    run->ms_results[2] = 1;
    const std::string file = dir_.file("match2d.prot");
    ASSERT_EQ(write_match_results("/data/master/10/pdata/1/1r", nullptr, nullptr, run.get(), file.c_str(), "w"), 0);
    // A successful write records its file name in the run. FailuresWriteNothing checks the
    // opposite case.
    EXPECT_EQ(std::string(run->result_file), file);
    // The padding in numbers: M_MIN_LENEWIDTH has 15 characters and the longest key 23, which
    // leaves the 8 spaces looked for before the equals sign.
    const std::string text = vexa_test::read_file(file);
    // Keys padded to the longest one, M_REF_SIGNAL_PERCENTAGE.
    EXPECT_NE(text.find("! M_MIN_LENEWIDTH" + std::string(8, ' ') + " = 0.500000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("PANEL_ROW=3\nPANEL_COL=5\n"), std::string::npos);
    EXPECT_NE(text.find("PANEL_ROW=B\nPANEL_COL=C\n"), std::string::npos);
    EXPECT_NE(text.find("maximum ratio difference: -1.00 \t(-)"), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // Appended a second time: two runs.
    ASSERT_EQ(write_match_results("/data/master/10/pdata/1/1r", nullptr, nullptr, run.get(), file.c_str(), "a"), 0);
    std::vector<std::string> paths;
    auto runs = read_back(file, 2, &paths);
    // ASSERT, because paths[0] and the loop below rely on both runs being there.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(paths[0], "/data/master/10/pdata/1/1r");
    // Both copies must match the source in full, so nothing of the first run may leak into the
    // second or be missing from it.
    for (const auto& back : runs) {
        EXPECT_EQ(names_of(*back), names_of(*run));  // the check lines are no spectra
        EXPECT_EQ(back->method, 256);
        EXPECT_EQ(back->noise_mode, 1);
        EXPECT_EQ(back->noise_level, 1234);
        EXPECT_EQ(back->ref_noise_mode, 2);
        EXPECT_EQ(back->projection_mode, 1);
        EXPECT_EQ(back->lineshape_mode, 1);
        EXPECT_EQ(back->strip_height, 7);
        EXPECT_EQ(back->strip_shift, 3);
        EXPECT_FLOAT_EQ(back->shift_variation, 0.05f);
        EXPECT_EQ(back->area_mode, 1);
        EXPECT_FLOAT_EQ(back->max_coupling, 15.0f);
        EXPECT_FLOAT_EQ(back->min_linewidth, 0.5f);
        EXPECT_EQ(back->concentration_mode, 1);
        EXPECT_EQ(back->which_norm, 2);
        EXPECT_DOUBLE_EQ(back->user_factor, 1.25);
        EXPECT_FLOAT_EQ(back->ref_signal_ppm, 2.5f);
        EXPECT_FLOAT_EQ(back->ref_signal_percentage, 30.0f);
        EXPECT_EQ(back->use_extern, 1);
        EXPECT_STREQ(back->extern_file, "/ext/results.txt");
        EXPECT_STREQ(back->input_file, "/lists/in.txt");
        EXPECT_EQ(back->application, 2);
        EXPECT_EQ(back->lcms_mode, 1);
        EXPECT_EQ(back->check_ratios, 1);
        EXPECT_EQ(back->check_disappearing, 1);
        EXPECT_EQ(back->check_min_conc, 1);
        EXPECT_FLOAT_EQ(back->min_conc, 0.2f);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(back->intensity[i], scores[i][0], 5e-4f);
            EXPECT_NEAR(back->lineshape[i], scores[i][1], 5e-4f);
            // The wider tolerance is half a unit of the first decimal; the values are 1.5, 3.0 and
            // 4.5.
            EXPECT_NEAR(back->concentrations[i], 1.5 * (i + 1), 0.05);
            EXPECT_EQ(back->mixture_counts[i], i + 2);
        }
        EXPECT_EQ(back->panel_rows[0], 3);
        EXPECT_EQ(back->panel_cols[0], 5);
        EXPECT_EQ(back->panel_rows[1], 66);
        EXPECT_EQ(back->panel_cols[1], 67);
        EXPECT_STREQ(back->mol_names[2], "mol two");
        EXPECT_STREQ(back->ms_names[2], "ms two");
        EXPECT_EQ(back->ms_results[2], 1);
        // The first entry keeps -1 although the third one was set to 1, so the result stays with
        // its own entry.
        EXPECT_EQ(back->ms_results[0], -1);
        EXPECT_NE(back->value_text, nullptr);
    }
}

// A run counts once its protocol is complete. What was read before a damaged one is kept, and the
// return value tells an empty reading (0) from a file that cannot be opened (-1).
TEST_F(MatchFilesTest, ReaderStopsAtTheFirstIncompleteProtocol) {
    auto run = make_run({"/s/1r", "/t/1r"});
    run->intensity[0] = 1.0f;
    run->intensity[1] = 0.5f;
    const std::string file = dir_.file("two.prot");
    // A null master path is allowed and gives the empty FILE line checked below.
    ASSERT_EQ(write_match_results(nullptr, nullptr, nullptr, run.get(), file.c_str(), "w"), 0);
    // Kept as a well-formed sample from which the damaged texts below are cut or extended.
    const std::string one = vexa_test::read_file(file);
    EXPECT_NE(one.find("! FILE  = \n"), std::string::npos);  // always written, empty allowed
    auto runs = read_back(file, 1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(names_of(*runs[0]), (std::vector<std::string>{"/s/1r", "/t/1r"}));
    // A second protocol cut inside its key lines.
    std::ofstream(file, std::ios::app) << one.substr(0, one.find("M_LINESHAPE_MODE"));
    // The file now holds one whole protocol and the start of a second. The count stays 1: the cut
    // protocol adds no run and does not turn the result into an error.
    read_back(file, 1);
    // Without the header: nothing read.
    const std::string plain = dir_.write("plain.prot", "\"/s/1r\"\t1.000\t0.000\n");
    read_back(plain, 0);
    // Over-long text values are refused.
    std::string text = one;
    // The extra key goes in front of the FORMAT line, so it stands among the key lines that the
    // reader parses.
    const std::size_t at = text.find("! FORMAT");
    text.insert(at, "! M_INPUT_FILE = " + std::string(200, 'x') + "\n");
    auto back = read_back(dir_.write("long.prot", text), 1);
    // The 200 characters are dropped as a whole and not shortened to fit, and the rest of the
    // protocol still gives its run.
    EXPECT_STREQ(back[0]->input_file, "");
    std::vector<std::string> paths;
    std::vector<std::unique_ptr<MatchRun>> none;
    EXPECT_EQ(read_match_results(&paths, &none, 10, dir_.file("missing.prot").c_str(), nullptr), -1);
}

TEST_F(MatchFilesTest, CsvColumnsFollowTheRun) {
    // The second name needs both kinds of escaping: a leading = gets an apostrophe, so that a
    // spreadsheet does not take it for a formula, and inner quotes are doubled as CSV demands.
    auto run = make_run({"/a/1r", "=cmd\"x\"/1r"});
    run->intensity[0] = 0.9f;
    run->intensity[1] = 0.4f;
    // With these limits 0.9 lies above the high one and gives +, while 0.4 lies below the low one
    // and gives -.
    run->threshold_high = 0.75f;
    run->threshold_low = 0.5f;
    const std::string protocol = dir_.file("p.prot");
    // The table's name is the protocol's name with .csv added. Without lineshape scores, panels or
    // user results the table leaves those columns out.
    ASSERT_EQ(match_results_csv(*run, protocol.c_str(), nullptr, "w"), 0);
    EXPECT_EQ(vexa_test::read_file(protocol + ".csv"),
              "NMR,spectrum,intensity match\n"
              "+,\"/a/1r\",0.900000\n"
              "-,\"'=cmd\"\"x\"\"/1r\",0.400000\n");
    // Panels, lineshape and user results; a user result 0 leaves the colour
    // to the scores.
    run->lineshape_mode = 1;
    run->lineshape[0] = 0.9f;
    run->lineshape[1] = 0.4f;
    // One entry with a panel is enough for the row and column fields to appear; the other entry
    // then shows 0,0. Code 65 is written as A, column 2 as a digit.
    run->panel_rows[0] = 65;
    run->panel_cols[0] = 2;
    // The user result overrules the scores: the second entry turns from - to + although both its
    // scores are 0.4.
    run->user_results[1] = 1;
    ASSERT_EQ(match_results_csv(*run, protocol.c_str(), nullptr, "w"), 0);
    EXPECT_EQ(vexa_test::read_file(protocol + ".csv"),
              "NMR,spectrum,row,column,intensity match,lineshape match,user defined result\n"
              "+,\"/a/1r\",A,2,0.900000,0.900000,\n"
              "+,\"'=cmd\"\"x\"\"/1r\",0,0,0.400000,0.400000,+\n");
    // With a file list the key stands among the keys.
    std::snprintf(run->input_file, sizeof run->input_file, "/lists/in.txt");
    // Besides null, an empty master path is accepted too.
    ASSERT_EQ(write_match_results("", nullptr, nullptr, run.get(), protocol.c_str(), "w"), 0);
    EXPECT_NE(vexa_test::read_file(protocol).find("! M_INPUT_FILE      "), std::string::npos);
}

TEST_F(MatchFilesTest, FailuresWriteNothing) {
    auto run = make_run({"/a/1r"});
    // A file where a folder of the path should be: it cannot be opened.
    const std::string blocked = dir_.write("plain", "x") + "/match2d.prot";
    // A failed opening returns -1, shows a message and leaves result_file empty, so the run does
    // not point to a file that was not written.
    EXPECT_EQ(write_match_results("", nullptr, nullptr, run.get(), blocked.c_str(), "w"), -1);
    EXPECT_TRUE(shown_with("could not be opened for"));
    EXPECT_STREQ(run->result_file, "");
    // The table cannot be made: reported, the protocol written before stays.
    run->application = 2;
    const std::string protocol = dir_.file("app.prot");
    // A folder with the table's name makes it impossible to create the table, while the protocol
    // beside it can still be written.
    std::filesystem::create_directories(protocol + ".csv");
    // Still 0: with application 2 the table is made along with the protocol, but its failure is
    // just reported.
    ASSERT_EQ(write_match_results("/m/1r", nullptr, nullptr, run.get(), protocol.c_str(), "w"), 0);
    EXPECT_TRUE(shown_with("Could not create results in CSV format."));
    const std::string written = vexa_test::read_file(protocol);
    EXPECT_NE(written.find("Parallel Synthesis Tookit"), std::string::npos);
    // Called directly, the table writer does return its failure.
    EXPECT_EQ(match_results_csv(*run, protocol.c_str(), nullptr, "w"), -1);
    EXPECT_EQ(vexa_test::read_file(protocol), written);
}

}  // namespace

namespace {

// Reading without a file name asks for it and uses the stored result
// location: a database location's session copy goes after the reading; a
// disk location, or a named file, leaves it alone.
TEST_F(MatchFilesTest, AskedReadingDropsTheDatabaseCopy) {
    forms_register();  // the file question
    auto run = make_run({"/s/1r"});
    run->intensity[0] = 1.0f;
    const std::string file = dir_.file("asked.prot");
    ASSERT_EQ(write_match_results(nullptr, nullptr, nullptr, run.get(), file.c_str(), "w"), 0);
    // The file question proposes this stored name, which is why a single click on OK is enough
    // further down.
    settings_save("match_dump", "%s", file.c_str());
    // One way of reading: the kind of the stored location, whether the file name is passed in, and
    // whether the session copy should be gone afterwards.
    struct Case {
        int kind;
        bool named;
        bool dropped;
    };
    for (const Case c : {Case{1, false, true}, Case{0, false, false}, Case{1, true, false}}) {
        DataLocation location;
        io_location_init(&location, "match2d.prot", "match_copy", 1, 0, nullptr, 1);
        location.kind = c.kind;
        // The kind is set before the location is stored, because the reader takes it from the
        // settings and does not see this object.
        ASSERT_EQ(io_location_write(&location, "match_IO"), 0);
        // Fills cache_path, the place where the copy is then created by hand so that there is
        // something to remove.
        ASSERT_EQ(io_location_set_name(&location, nullptr), 0);
        const std::string copy = location.cache_path;
        ASSERT_FALSE(copy.empty());
        std::ofstream(copy) << "copy\n";
        std::vector<std::unique_ptr<MatchRun>> runs;
        // The click is queued just for the cases that open the question; an unused step would be
        // left over for a later dialog.
        if (!c.named) plat::script_push(plat::step_click("OK"));  // the remembered file
        EXPECT_EQ(read_match_results(nullptr, &runs, 4, c.named ? file.c_str() : nullptr, nullptr), 1);
        EXPECT_EQ(std::filesystem::exists(copy), !c.dropped) << c.kind << " " << c.named;
        // Clears away the copy in the cases that keep it, so the next case starts without one.
        // Removing a file that is already gone is no error.
        std::filesystem::remove(copy);
    }
}

}  // namespace
