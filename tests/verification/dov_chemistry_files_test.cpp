// The parameter file of a run read back into the settings, and the
// chemistry description files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "platform/script_queue.h"
#include "toolkit/ShellManager.h"
#include "toolkit/settings_store.h"
#include "verification/combichem.h"
#include "verification/dov_common.h"
#include "verification/dov_io.h"

namespace {

namespace fs = std::filesystem;
using vexa_test::read_file;

// Settings live as files in the session directory, so a test can compare their exact text. The
// return copies the local buffer into a string, which therefore stays valid after the call.
std::string session_file(const char* name) {
    char path[kSessionPathSize];
    EXPECT_EQ(session_file_path(path, sizeof path, name), 0);
    return path;
}

// Fixture for tests that pass values between three places: the parameter file of a run, the stored
// record and the settings files of the session. s_ carries the name of the parameter file and the
// result directory to the reader.
class ChemistryFilesTest : public vexa_test::GuiTest {
protected:
    // A failed ASSERT in here skips the test body, so no test runs on a state that was not set up.
    void SetUp() override {
        GuiTest::SetUp();
        ToplevelSet(vexa_test::make_test_toplevel("ChemistryFilesTop"));
        ASSERT_EQ(dov_state_init(&s_, 1), 0);
    }
    void TearDown() override {
        ToplevelSet(nullptr);
        GuiTest::TearDown();
    }
    // A stored record whose values differ from every default of the file.
    void store_other_record() {
        // The record is loaded before it is changed, so the fields not named here stay as stored.
        // A reader that merely kept old values for missing lines would then show 7 for the noise
        // factor instead of the default 3.
        combichem_parameter p;
        combichem_parameter_load(&p);
        p.noise_factor = 7.0f;
        p.positive_only = 0;
        p.verification_threshold = 9.0f;
        p.noise_left = 11.0f;
        combichem_parameter_save(&p);
    }
    int read_parameters(const std::string& text) {
        s_.parameter_file = dir_.write("Zanthe.parameter", text);
        // The result directory is handed over in the state and not in the text; the reader puts it
        // into the record's result_path.
        s_.result_directory = dir_.path() + "/run";
        return dov_read_parameter_file(&s_);
    }
    DovState s_;
};

TEST_F(ChemistryFilesTest, ParameterFileGivesTheRecordAndTheAutomaticPatternSettings) {
    struct Case {
        // The file holds words and the record holds numbers. The three rows cover both modes,
        // three of the plot options and both answers for overwriting.
        const char* mode;
        const char* plot;
        const char* overwrite;
        int want_mode, want_plot, want_overwrite;
    };
    const Case cases[] = {
        {"simple thresholding", "plot all spectra", "NO", 0, 1, 0},
        {"use ref_int pattern", "plot reference spectra", "YES", 1, 2, 1},
        {"simple thresholding", "no plots", "YES", 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Renewed in each round, because the round before has left the defaults in the record and
        // would hide a value that was not reset.
        store_other_record();
        // Noise factor, positive signals and threshold are missing.
        const std::string text = std::string("! TITLE = Zanthe_Parameters\n") +
                                 "! Overwrite_all_files  = " + c.overwrite + "\n" +
                                 "! Noise_area(left_border)  = 9.500000\n" +
                                 "! Verification_mode    = " + c.mode + "\n" +
                                 "! Plot_options         = " + c.plot + "\n" +
                                 "! peak_epsilon_in_w1   = 0.300000 ppm\n" +
                                 "! peak_epsilon_in_w2   = 0.020000 ppm\n" +
                                 "! Minimum_aromatic_box_size_in_w1 = 0.400000 ppm\n" +
                                 "! Minimum_aliphatic_box_size_in_w2 = 0.060000 ppm\n";
        // Known 1D values, checked again after the read to show that a file with 2D lines leaves
        // them alone.
        ASSERT_EQ(settings_save("autopat_1d.txt", "%f %f %f", 0.05, 0.1, 0.2), 0);
        ASSERT_EQ(read_parameters(text), 0);
        combichem_parameter p;
        combichem_parameter_load(&p);
        EXPECT_EQ(p.verification_mode, c.want_mode);
        EXPECT_EQ(p.plot_option, c.want_plot);
        EXPECT_EQ(p.overwrite, c.want_overwrite);
        // This line is present in the file and replaces the stored 11.0.
        EXPECT_FLOAT_EQ(p.noise_left, 9.5f);
        // From here on the lines are missing in the file. The fields get the defaults, for example
        // 3.0 for the noise factor and 5.0 for the threshold, not the 7.0 and 9.0 stored before.
        EXPECT_FLOAT_EQ(p.noise_right, 0.0f);
        EXPECT_FLOAT_EQ(p.noise_bottom, 120.0f);
        EXPECT_FLOAT_EQ(p.noise_factor, 3.0f);
        EXPECT_EQ(p.positive_only, 1);
        EXPECT_FLOAT_EQ(p.verification_threshold, 5.0f);
        EXPECT_EQ(std::string(p.result_path), dir_.path() + "/run");
        // Six numbers in a fixed order: the two epsilons (w1, w2), then the box sizes, with the
        // aromatic w1 size third and the aliphatic w2 size last. The sizes that the file does not
        // give are written as 0. The unit "ppm" behind a value is skipped.
        EXPECT_EQ(read_file(session_file("autopat_2d.txt")),
                  "0.300000 0.020000 0.400000 0.000000 0.000000 0.060000\n");
        // The 1D settings stay as they were: a 2D run's file holds none.
        float one_d[3] = {};
        ASSERT_EQ(settings_load("autopat_1d.txt", "%f %f %f", &one_d[0], &one_d[1], &one_d[2]), 0);
        EXPECT_FLOAT_EQ(one_d[0], 0.05f);
        EXPECT_FLOAT_EQ(one_d[2], 0.2f);
    }
    // What is written is what the settings readers take.
    float v[6] = {};
    // Uses the same format of six floats as a reader of these settings, so a change in the number
    // or order of the values would show here.
    ASSERT_EQ(settings_load("autopat_2d.txt", "%f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), 0);
    EXPECT_FLOAT_EQ(v[1], 0.02f);
}

TEST_F(ChemistryFilesTest, ParameterFileOfARunReadsBack) {
    // A full round trip: store a record, write the parameter file from it, replace the record,
    // then read the file back. The values can only come from the file, since the store no longer
    // holds them.
    combichem_parameter p;
    combichem_parameter_load(&p);
    const std::string results = dir_.path() + "/run";
    std::snprintf(p.result_path, sizeof p.result_path, "%s", results.c_str());
    p.noise_factor = 4.5f;
    p.verification_threshold = 2.0f;
    p.positive_only = 1;
    p.verification_mode = 1;
    p.plot_option = 3;
    combichem_parameter_save(&p);
    // Has to be saved before the parameter file is written, because that file takes its epsilon
    // and size values from these settings.
    ASSERT_EQ(settings_save("autopat_1d.txt", "%f %f %f", 0.01, 0.05, 0.02), 0);
    ASSERT_EQ(zanthe_parameter_write(1), 0);
    // Changes noise factor, threshold and positive_only after the file is written; otherwise the
    // comparisons below would hold even if nothing were read.
    store_other_record();
    s_.parameter_file = results + "/Zanthe.parameter";
    s_.result_directory = results;
    // With the settings file removed, its return proves that the reader wrote it again from the
    // parameter file.
    fs::remove(session_file("autopat_1d.txt"));
    ASSERT_EQ(dov_read_parameter_file(&s_), 0);
    combichem_parameter q;
    combichem_parameter_load(&q);
    EXPECT_FLOAT_EQ(q.noise_factor, 4.5f);
    EXPECT_FLOAT_EQ(q.verification_threshold, 2.0f);
    EXPECT_EQ(q.positive_only, 1);
    EXPECT_EQ(q.verification_mode, 1);
    EXPECT_EQ(q.plot_option, 3);
    EXPECT_EQ(read_file(session_file("autopat_1d.txt")), "0.010000 0.050000 0.020000\n");
    // The file of a 1D run brings back only the 1D settings and creates no 2D file.
    EXPECT_FALSE(fs::exists(session_file("autopat_2d.txt")));
}

TEST_F(ChemistryFilesTest, ParameterFileWithoutEpsilonsOrUnopenableChangesNothingElse) {
    // Plain "1 2 3" differs from the six decimals the reader writes, so a rewritten file would
    // show in its text as well as in its time.
    ASSERT_EQ(session_file_write_text("autopat_1d.txt", "1 2 3\n"), 0);
    ASSERT_EQ(session_file_write_text("autopat_2d.txt", "1 2 3 4 5 6\n"), 0);
    // The write times catch a file that is written again with unchanged content.
    const auto t1 = fs::last_write_time(session_file("autopat_1d.txt"));
    const auto t2 = fs::last_write_time(session_file("autopat_2d.txt"));
    // A file without epsilon lines is still valid: the result is 0 and only the record is updated.
    ASSERT_EQ(read_parameters("! Noise_factor = 2.0\n"), 0);
    EXPECT_EQ(read_file(session_file("autopat_1d.txt")), "1 2 3\n");
    EXPECT_EQ(read_file(session_file("autopat_2d.txt")), "1 2 3 4 5 6\n");
    EXPECT_EQ(fs::last_write_time(session_file("autopat_1d.txt")), t1);
    EXPECT_EQ(fs::last_write_time(session_file("autopat_2d.txt")), t2);

    store_other_record();
    // The whole text of the stored record is kept for comparison, so a change in a field that no
    // test names is noticed too.
    const std::string stored = read_file(session_file("combichem_parameter"));
    // The directory does not exist, so the file cannot be opened; the reader must give up before
    // it stores defaults over the record.
    s_.parameter_file = dir_.path() + "/missing/Zanthe.parameter";
    EXPECT_EQ(dov_read_parameter_file(&s_), -1);
    EXPECT_EQ(read_file(session_file("combichem_parameter")), stored);
    // An empty file name fails in the same way as one that cannot be opened.
    s_.parameter_file.clear();
    EXPECT_EQ(dov_read_parameter_file(&s_), -1);
}

TEST_F(ChemistryFilesTest, DescriptionBlocksReadAndWrite) {
    // Covers the loose forms the reader accepts: a name of two words, borders in the wrong order,
    // a row without w1 borders, a row that does not start with a number, a comment behind a name,
    // and a last block without its own END line.
    const std::string file = dir_.write("chemistry_def.txt",
                                        "# descriptions\n"
                                        "NAME benzyl amine\n"
                                        "2 7.1 7.4 120 130\n"
                                        "1 3.5 3.9\n"
                                        "x 1\n"
                                        "END\n\n"
                                        "NAME  acid   # comment\n"
                                        "1 2.0 2.5 30 20\n"
                                        "3 1.0 0.5 append\n"
                                        "1 9.0 8.0\n");
    std::vector<ChemistryDescription> d;
    ASSERT_EQ(pattern_name_file_read(file.c_str(), &d), 2);
    // This reader keeps only the first word of the name, while chemistry_description_names_read
    // below keeps "benzyl amine" whole.
    EXPECT_EQ(d[0].name, "benzyl");
    ASSERT_EQ(d[0].areas.size(), 2u);
    const ChemistryArea& a = d[0].areas[0];
    EXPECT_EQ(a.signals, 2);
    // The row says 7.1 7.4, but the larger value always ends up as left; in the same way 120 130
    // becomes bottom 130 and top 120.
    EXPECT_FLOAT_EQ(a.left, 7.4f);
    EXPECT_FLOAT_EQ(a.right, 7.1f);
    EXPECT_FLOAT_EQ(a.bottom, 130.0f);
    EXPECT_FLOAT_EQ(a.top, 120.0f);
    // A row with only the w2 borders is valid and gets 0 for bottom and top. The row "x 1" adds no
    // area, which leaves two in this block.
    EXPECT_FLOAT_EQ(d[0].areas[1].bottom, 0.0f);
    // "append" holds "end": the block ends there, the line after it is no area.
    EXPECT_EQ(d[1].name, "acid");
    // Only the first row counts. The row with "append" closes the block instead of adding an area,
    // although it starts with three good numbers.
    ASSERT_EQ(d[1].areas.size(), 1u);
    EXPECT_FLOAT_EQ(d[1].areas[0].bottom, 30.0f);

    std::vector<std::string> names;
    ASSERT_EQ(chemistry_description_names_read(file.c_str(), &names), 0);
    // The comment and the extra blanks in front of "acid" are removed, but blanks inside a name
    // are kept.
    EXPECT_EQ(names, (std::vector<std::string>{"benzyl amine", "acid"}));

    // Written blocks read back equal; a block without areas is not written.
    const std::string out = dir_.file("written.txt");
    std::FILE* f = std::fopen(out.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The result tells whether a block was written, so 0 here is not an error.
    EXPECT_EQ(pattern_name_block_write(f, "empty", {}), 0);
    EXPECT_EQ(pattern_name_block_write(f, "benzyl", d[0].areas), 1);
    EXPECT_EQ(pattern_name_block_write(f, "acid", d[1].areas), 1);
    std::fclose(f);
    // The writer puts out all four borders with six decimals, also for the row that had none for
    // w1, and closes each block with END and an empty line. Only the beginning of the file is
    // compared.
    const std::string first =
        "NAME benzyl\n2 7.400000 7.100000 130.000000 120.000000\n1 3.900000 3.500000 0.000000 0.000000\nEND\n\nNAME acid\n";
    EXPECT_EQ(read_file(out).substr(0, first.size()), first);
    std::vector<ChemistryDescription> back;
    // Two blocks come back, so the block without areas has left no trace in the file.
    ASSERT_EQ(pattern_name_file_read(out.c_str(), &back), 2);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(back[k].name, d[k].name);
        ASSERT_EQ(back[k].areas.size(), d[k].areas.size());
        for (std::size_t i = 0; i < d[k].areas.size(); ++i) {
            EXPECT_EQ(back[k].areas[i].signals, d[k].areas[i].signals);
            EXPECT_FLOAT_EQ(back[k].areas[i].top, d[k].areas[i].top);
        }
    }
    // An empty name reads nothing.
    EXPECT_EQ(pattern_name_file_read("", &back), 0);
    // The vector still held the two blocks of the previous call; the reader clears it even when
    // there is nothing to read.
    EXPECT_TRUE(back.empty());
}

TEST_F(ChemistryFilesTest, NameReaderFailuresAndLimits) {
    // The three ways to get no names: no file name, no such file, and a file without any NAME
    // line. Each has its own message and the same result of -1.
    struct Case {
        std::string file;
        const char* message;
    };
    const Case cases[] = {
        {"", "invalid filename for chemistry description file"},
        {dir_.file("missing.txt"), "unable to open chemistry description file"},
        {dir_.write("none.txt", "1 2 3\nEND\n"), "no fragments found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Starts with an old entry to show that a failed call empties the list instead of leaving
        // outdated names.
        std::vector<std::string> names = {"old"};
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        EXPECT_EQ(chemistry_description_names_read(c.file.c_str(), &names), -1);
        ASSERT_FALSE(shown().empty());
        EXPECT_EQ(shown().back().text, c.message);
        EXPECT_TRUE(names.empty());
    }

    // Past the limits the rows are dropped with a message.
    std::string text;
    // 130 blocks pass the limit of 128 descriptions by two, and the first block has 17 areas, one
    // more than the 16 allowed. The long names serve the test of the name length further down.
    for (int k = 0; k < 130; ++k) {
        text += "NAME c" + std::to_string(k) + " and a name of more than thirty-one characters\n";
        for (int a = 0; a < (k == 0 ? 17 : 1); ++a) text += "1 " + std::to_string(a + 1) + " " + std::to_string(a) + "\n";
        text += "END\n";
    }
    const std::string many = dir_.write("many.txt", text);
    std::vector<ChemistryDescription> d;
    // Two boxes appear, one for each limit, and both answers must be waiting before the call. The
    // areas come first, because they overflow in block 0, long before the 129th block is reached;
    // this is why that message is the last but one.
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    // Dropping the surplus is no failure: the result is the number of blocks kept.
    EXPECT_EQ(pattern_name_file_read(many.c_str(), &d), kChemistryMaxBlocks);
    EXPECT_EQ(d[0].areas.size(), static_cast<std::size_t>(kChemistryMaxAreas));
    EXPECT_EQ(shown().back().text, "chemistry description file: more than 128 descriptions, the rest is dropped");
    EXPECT_EQ(shown()[shown().size() - 2].text,
              "chemistry description file: more than 16 areas in one description, the rest is dropped");
    std::vector<std::string> names;
    // The names have a higher limit of 512, so all 130 fit and no answer is queued for this call.
    ASSERT_EQ(chemistry_description_names_read(many.c_str(), &names), 0);
    EXPECT_EQ(names.size(), 130u);
    // A name is cut after 31 characters, which falls in the middle of "thirty-one".
    EXPECT_EQ(names[0], "c0 and a name of more than thir");
    std::string lots;
    // One name more than the limit of 512. The blocks hold no areas, which does not matter to the
    // reader of names.
    for (int k = 0; k < 513; ++k) lots += "NAME n" + std::to_string(k) + "\nEND\n";
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    // The call still returns 0 after the message, with the first 512 names in the list.
    ASSERT_EQ(chemistry_description_names_read(dir_.write("lots.txt", lots).c_str(), &names), 0);
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kChemistryMaxNames));
    EXPECT_EQ(shown().back().text, "chemistry description file: more than 512 names, the rest is dropped");
}

}  // namespace
