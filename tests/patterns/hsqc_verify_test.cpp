// The molecule and prediction files of a spectrum and the pattern batch
// commands, with a prediction program that writes a fixed prediction.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "chemistry/mol_record_support.h"
#include "common/full_disk.h"
#include "data/fb_lib.h"
#include "display/window_lib.h"
#include "forms/forms_fixture.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/hsqc_verify.h"
#include "patterns/pattern.h"
#include "patterns/patterns_register.h"
#include "peaks/deconvolution_fixture.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "tools/cmd_lib.h"
#include "perch_stub.h"

namespace {

namespace fs = std::filesystem;
using forms_test::push;

// A pattern file of one pattern with one box.
std::string hv_pattern_file(const char* name, std::vector<float> box) {
    // The box is given as w1 high, w1 low, w2 high, w2 low. The pattern is freed on return and
    // just the text is handed back.
    PatternPtr p(pattern_new(nullptr));
    str_copy_n(p->name, name, sizeof p->name);
    p->dim = 2;
    pattern_add_item(p.get(), box, "X");
    Pattern* list[2] = {p.get(), nullptr};
    std::string text;
    pattern_write_all_text(list, 1, &text);
    return text;
}

// Reads a pattern file and returns the names in it, or an empty list if the file can't be opened.
std::vector<std::string> hv_pattern_names(const std::string& path) {
    std::vector<std::string> names;
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return names;
    Pattern* out[8] = {};
    // Reads at most 7 patterns into 8 places, so the last place stays null.
    const int n = pattern_read_all(out, 7, f);
    std::fclose(f);
    for (int k = 0; k < n; ++k) {
        // The name is copied before the pattern is freed; the caller of pattern_read_all owns what
        // it returns.
        names.emplace_back(out[k]->name);
        pattern_free(out[k]);
    }
    return names;
}

class HsqcTest : public forms_test::FormsTest {
protected:
    void SetUp() override {
        forms_test::FormsTest::SetUp();
        patterns_register();
        pattern_pool_clear();
        // 128 x 128 points over 10 .. 0 ppm, NC_proc 2: a strong and a weak peak.
        const std::vector<std::int32_t> m =
            decon_test::gauss_matrix(128, 128, {{40, 90, 4.0e6, 1.5, 1.5}, {100, 30, 2.0e6, 1.5, 1.5}}, 50.0);
        path_ = decon_test::write_matrix(dir_.path() + "/exp", 128, 128, m, 400.0, 2, &header_);
        ASSERT_FALSE(path_.empty());
        folder_ = fs::path(path_).parent_path().string();
        // Converts the strong peak's points to ppm with the spectrum's own header; on the 10 .. 0
        // ppm axis, point 40 is near 6.9 and point 90 near 3.0.
        unit_point_to_value(&header_, 1, 40.0f, &strong_w1_);
        unit_point_to_value(&header_, 2, 90.0f, &strong_w2_);
        pattern_text_ =
            hv_pattern_file("predicted", {strong_w1_ + 0.3f, strong_w1_ - 0.3f, strong_w2_ + 0.3f, strong_w2_ - 0.3f});
        program_.prediction(perch_stub::one_correlation(strong_w1_, strong_w2_));
    }
    void TearDown() override {
        // The pool is shared by the tests of the program, so it is emptied before the next one
        // starts.
        pattern_pool_clear();
        forms_test::FormsTest::TearDown();
    }
    // A batch record for the spectrum with a noise region free of peaks.
    BatchContext& record() {
        // Replaces the record made by an earlier call, so a reference from that call must not be
        // used afterwards.
        ctx_ = std::make_unique<BatchContext>();
        str_copy_n(ctx_->current_input, path_.c_str(), sizeof ctx_->current_input);
        str_copy_n(ctx_->input_file, path_.c_str(), sizeof ctx_->input_file);
        // Neither peak comes near these limits: their positions are at about 6.9 and 3.0 ppm for
        // the strong one and 2.2 and 7.7 for the weak one.
        ctx_->noise_left_ppm = 9.8f, ctx_->noise_right_ppm = 8.5f;
        ctx_->noise_bottom_ppm = 5.8f, ctx_->noise_top_ppm = 4.5f;
        ctx_->n_standard_deviation = 5.0f;
        ctx_->J_coupling = 20.0f;
        return *ctx_;
    }
    std::string last_box() const { return shown().empty() ? "" : shown().back().text; }

    perch_stub::Program program_{dir_.file("perch")};
    std::string pattern_text_;  // a pattern file of one box around the strong peak
    SpectrumHeader header_{};
    std::string path_, folder_;
    float strong_w1_ = 0.0f, strong_w2_ = 0.0f;
    std::unique_ptr<BatchContext> ctx_;
};

// --- molecule and prediction files -------------------------------------------------------

TEST_F(HsqcTest, MoleculeFileByLocation) {
    const std::string exp = dir_.path() + "/exp";
    // One molecule file lies beside the spectrum and another three folders up: from pdata/1
    // through pdata and 10 to demo. The folder "short" holds no molecule file.
    dir_.write("exp/demo/10/pdata/1/Aspirin.mol", "m\n");
    dir_.write("exp/demo/ethanol.mol", "m\n");
    dir_.write("short/2rr", "");
    struct Case {
        std::string data_path;
        int location;
        int result;
        std::string molecule, prediction;
    };
    const std::string pdata = exp + "/demo/10/pdata/1";
    // Location 0 searches the spectrum's folder, 1 the folder three levels up, and 2 takes the
    // named file; 3 is refused. The prediction file goes to the spectrum's folder even when the
    // molecule comes from elsewhere.
    const std::vector<Case> cases = {
        {path_, 0, 0, pdata + "/Aspirin.mol", pdata + "/verify_aspirin.pred"},
        {path_, 1, 0, exp + "/demo/ethanol.mol", pdata + "/verify_ethanol.pred"},
        {dir_.path() + "/short/2rr", 0, -1, "", ""},
        {path_, 2, 0, exp + "/demo/ethanol.mol", pdata + "/verify_ethanol.pred"},
        {path_, 3, -1, "", ""},
    };
    for (const Case& c : cases) {
        char folder[192], molecule[192] = "old", prediction[192] = "";
        // A start value that is neither 0 nor 1, so the check below proves that the function
        // writes the flag, also when it fails.
        int temporary = 7;
        EXPECT_EQ(get_mol_and_pred_file(c.data_path.c_str(), folder, molecule, prediction, c.location,
                                        c.location == 2 ? (exp + "/demo/ethanol.mol").c_str() : nullptr,
                                        &temporary),
                  c.result)
            << c.data_path << " " << c.location;
        EXPECT_EQ(temporary, 0);
        // After a failure the output names are not compared.
        if (c.result != 0) continue;
        EXPECT_EQ(std::string(folder), pdata);
        EXPECT_EQ(std::string(molecule), c.molecule);
        EXPECT_EQ(std::string(prediction), c.prediction);
    }
    // Three levels up from a folder that has fewer.
    char folder[192], molecule[192], prediction[192];
    // The pointer for the temporary flag may be null.
    EXPECT_EQ(get_mol_and_pred_file("x/2rr", folder, molecule, prediction, 1, nullptr, nullptr), -1);
    // A missing file named by the user.
    push({plat::step_answer(plat::BoxResult::Ok)});
    const std::string missing = exp + "/none.mol";
    EXPECT_EQ(get_mol_and_pred_file(path_.c_str(), folder, molecule, prediction, 2, missing.c_str(), nullptr), -1);
    EXPECT_EQ(last_box(), "molfile does not exist\n" + missing);
}

TEST_F(HsqcTest, SdRecordBecomesASafeSessionMoleculeFile) {
    const std::vector<molrec_test::Atom> one = {{0, 0, 0, "C"}};
    // The second title contains path separators, which must not lead the session file out of its
    // folder.
    const std::string sd = dir_.write("lib.sdf", molrec_test::sd_entry(molrec_test::record("Benzene", one, {}), "n",
                                                                       "a") +
                                                     molrec_test::sd_entry(molrec_test::record("../up/x", one, {}),
                                                                           "n", "b"));
    char folder[192], molecule[192], prediction[192];
    int temporary = 0;
    // Sorted by title: "../up/x" first.
    push({plat::step_click_line(0), plat::step_click("OK")});
    ASSERT_EQ(get_mol_and_pred_file(path_.c_str(), folder, molecule, prediction, 2, sd.c_str(), &temporary), 0);
    // A value of 1 tells the caller that the molecule file is a copy it has to delete, as this
    // test does below.
    EXPECT_EQ(temporary, 1);
    char expected[kSessionPathSize];
    // The leading dot and both slashes of "../up/x" become underscores, while the second dot stays
    // because it no longer follows a dot.
    session_file_path(expected, sizeof expected, "_._up_x.mol");
    EXPECT_EQ(std::string(molecule), expected);
    // Just the file name is changed; the title line inside the file keeps its original text.
    EXPECT_NE(vexa_test::read_file(molecule).find("../up/x\n"), std::string::npos);
    EXPECT_EQ(std::string(prediction), folder_ + "/verify__._up_x.pred");
    std::remove(molecule);

    // A record reference is noted first; Cancel in the list gives -1.
    push({plat::step_answer(plat::BoxResult::Ok), plat::step_click("Cancel")});
    EXPECT_EQ(get_mol_and_pred_file(path_.c_str(), folder, molecule, prediction, 2, (sd + ":2").c_str(), &temporary),
              -1);
    ASSERT_FALSE(shown().empty());
    bool noted = false;
    // Searches the whole list of shown boxes, since the note need not be the last one.
    for (const auto& r : shown()) noted = noted || r.text == "Developper: sdf:# not yet implemented\nin get_mol_and_pred_file";
    EXPECT_TRUE(noted);
}

// Blanks, tabs and separators become underscores, and so do a dot at the start, a dot at the end
// and a dot after another dot: "a..b." gives "a._b_". An empty title becomes "molecule".
TEST_F(HsqcTest, SessionNamesOfSdTitles) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Aspirin", "Aspirin.mol"}, {"", "molecule.mol"}, {".hidden", "_hidden.mol"},
        {"a/b\\c d\tx", "a_b_c_d_x.mol"}, {"..", "__.mol"}, {"a..b.", "a._b_.mol"}, {"ok-1_2.x", "ok-1_2.x.mol"}};
    for (const auto& [title, name] : cases) {
        char out[64];
        sd_title_file_name(title.c_str(), out);
        EXPECT_EQ(std::string(out), name) << title;
    }
    // The extension has priority over the title in a short buffer: 12 places hold 7 letters,
    // ".mol" and the terminator.
    char small[12];
    sd_title_file_name("abcdefghijklmnop", small);
    EXPECT_EQ(std::string(small), "abcdefg.mol");
}

// --- batch commands ------------------------------------------------------------------------

TEST_F(HsqcTest, VerifyBatchFailures) {
    struct Case {
        std::string file_text;  // "" : no file
        const char* reason;
    };
    // The first case names a file that doesn't exist; the second names one that opens but yields
    // no pattern. Both return -1 and differ in the reason.
    const std::vector<Case> cases = {{"", "Can't open pattern file"},
                                     {"$##980301\n\n", "Can't read pattern from  pattern file"}};
    for (const Case& c : cases) {
        BatchContext& r = record();
        const std::string file = c.file_text.empty() ? dir_.file("none.txt") : dir_.write("p.txt", c.file_text);
        str_copy_n(r.pattern_file, file.c_str(), sizeof r.pattern_file);
        EXPECT_EQ(batch_verify_2d_pattern(&r), -1);
        EXPECT_EQ(r.error_code, -1);
        EXPECT_STREQ(r.reason, c.reason);
    }
}

// Verification alone returns 0 on success and writes both the text result and the plot to the
// files named in the record.
TEST_F(HsqcTest, VerifyBatchWritesTheResultFile) {
    BatchContext& r = record();
    const std::string file = dir_.write("p.txt", pattern_text_);
    str_copy_n(r.pattern_file, file.c_str(), sizeof r.pattern_file);
    const std::string result = dir_.file("result.txt");
    str_copy_n(r.output_file, result.c_str(), sizeof r.output_file);
    str_copy_n(r.output_plot_file, dir_.file("plot.emf").c_str(), sizeof r.output_plot_file);
    EXPECT_EQ(batch_verify_2d_pattern(&r), 0);
    EXPECT_EQ(r.error_code, 0) << r.reason;
    EXPECT_GT(fs::file_size(dir_.file("plot.emf")), 0u);
    const std::string text = vexa_test::read_file(result);
    EXPECT_NE(text.find("! TITLE = pattern verification\n"), std::string::npos);
    EXPECT_NE(text.find("VERIFIED_PATTERN_ITEMS\nBOTTOM="), std::string::npos) << text;
    // The noise line repeats the limits and the factor set in record().
    EXPECT_NE(text.find("NOISE\nBOTTOM=5.80000 TOP=4.50000 LEFT=9.80000 RIGHT=8.50000 NOISE_FACTOR=5.0\n"),
              std::string::npos);
    // No exclusion file named: no region excluded.
    EXPECT_EQ(text.find("EXCLUSIONS\n"), std::string::npos) << text;
}

// The cases build on each other: the molecule file written here serves the first three and is
// removed before the last.
TEST_F(HsqcTest, PredictBatchFailures) {
    dir_.write("exp/demo/10/pdata/1/Aspirin.mol", "m\n");
    BatchContext& missing = record();
    const std::string none = dir_.path() + "/none/1/pdata/1/2rr";
    str_copy_n(missing.current_input, none.c_str(), sizeof missing.current_input);
    // The unreadable spectrum also opens a message box, which needs an answer.
    push({plat::step_answer(plat::BoxResult::Ok)});
    EXPECT_EQ(batch_predict_2d_pattern(&missing), -1);
    EXPECT_EQ(std::string(missing.reason), "Can't load fb of " + none);

    BatchContext& failing = record();
    program_.fails(true);
    EXPECT_EQ(batch_predict_verify_2d_pattern(&failing), -1);
    EXPECT_STREQ(failing.reason, "Perch prediction failed");

    BatchContext& unreadable = record();
    // The failure switch has to be turned off again, or this case would stop at the program's
    // failure before its output is read.
    program_.fails(false);
    program_.prediction("no prediction\n");
    EXPECT_EQ(batch_predict_2d_pattern(&unreadable), -1);
    EXPECT_STREQ(unreadable.reason, "Creating pattern from Perch prediction failed");
    // The prediction file stays in the folder even though no pattern could be made from it.
    EXPECT_TRUE(fs::exists(folder_ + "/verify_Aspirin.pred"));

    fs::remove(folder_ + "/Aspirin.mol");
    BatchContext& no_molecule = record();
    // The program is in the same state as in the case before, so the different reason shows that
    // the molecule search comes before the use of a prediction.
    EXPECT_EQ(batch_predict_2d_pattern(&no_molecule), -1);
    EXPECT_STREQ(no_molecule.reason, "No molfile found in spectrum directory");
    EXPECT_EQ(no_molecule.error_code, -1);
}

TEST_F(HsqcTest, PredictBatchReplacesThePatternFile) {
    dir_.write("exp/demo/10/pdata/1/Aspirin.mol", "m\n");
    // An existing pattern file of one pattern named "old", which must be gone after the run and
    // not merely be added to.
    const std::string old = dir_.write("exp/demo/10/pdata/1/verify_pattern.txt", hv_pattern_file("old", {2, 1, 2, 1}));
    BatchContext& r = record();
    // Success is 1 here and in batch_predict_verify_2d_pattern, unlike the 0 of
    // batch_verify_2d_pattern.
    EXPECT_EQ(batch_predict_2d_pattern(&r), 1);
    EXPECT_EQ(r.error_code, 0);
    // The pattern takes the name of the program's file.
    EXPECT_EQ(hv_pattern_names(old), (std::vector<std::string>{"verify_Aspirin"}));
    EXPECT_EQ(program_.runs(), 1);
    EXPECT_EQ(program_.molecule(), folder_ + "/Aspirin.mol");
    EXPECT_EQ(program_.folder(), folder_);
    // Both nuclei; the data set's solvent (none: D2O), pH 7 and 1 Hz.
    const std::string command = program_.command();
    EXPECT_NE(command.find("PERCH_FLAGS_SHIFT_1H | PERCH_FLAGS_SHIFT_13C;"), std::string::npos) << command;
    EXPECT_NE(command.find("#define char SOLVENT=\"D2O\";"), std::string::npos);
    EXPECT_NE(command.find("#define float SAMPLE_PH=7.000000;"), std::string::npos);
    EXPECT_NE(command.find("#define float LINE_WIDTH=1.000000;"), std::string::npos);
    // Prediction alone must not leave a result file; the second command below writes it.
    EXPECT_FALSE(fs::exists(folder_ + "/verify_result.txt"));

    BatchContext& v = record();
    EXPECT_EQ(batch_predict_verify_2d_pattern(&v), 1);
    const std::string text = vexa_test::read_file(folder_ + "/verify_result.txt");
    EXPECT_NE(text.find("! pattern  = verify_Aspirin\n"), std::string::npos) << text;
    EXPECT_NE(text.find("! molecule = " + folder_ + "/Aspirin.mol\n"), std::string::npos);
    EXPECT_NE(text.find("VERIFIED_PATTERN_ITEMS\nBOTTOM="), std::string::npos);
}

TEST_F(HsqcTest, SpecialPeakPickWritesThePeakList) {
    // Fixes the time that goes into the second line of the file, so that the head can be compared
    // as text. It is reset right after the run.
    time_string_override("Wed 2026-12-16 20:00:00");
    BatchContext& r = record();
    // A name without a folder is placed in the spectrum's folder.
    str_copy_n(r.output_file, "peaks.txt", sizeof r.output_file);
    EXPECT_EQ(batch_special_peakpick_2d(&r), 0);
    time_string_override(nullptr);
    std::istringstream in(vexa_test::read_file(folder_ + "/peaks.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Six lines of head and at least one line for each of the two peaks.
    ASSERT_GE(lines.size(), 8u);
    const std::vector<std::string> head(lines.begin(), lines.begin() + 6);
    EXPECT_EQ(head, (std::vector<std::string>{
                        "! VEXA Sun Oct 11 08:55:05 2009", "! executed Wed 2026-12-16 20:00:00", "! Peak list",
                        "! spectrum: " + path_, "",
                        "                 w1                 w2   intensity      volumes  annotation"}));
    // The strong peak: its ppm and points, intensity x 2^NC_proc (4).
    float w1 = 0, w2 = 0;
    int p1 = 0, p2 = 0;
    double intensity = 0, volume = 0;
    bool found = false;
    for (std::size_t k = 6; k < lines.size(); ++k) {
        // Each line has to give six numbers: ppm and point for w1, the same for w2, then intensity
        // and volume. The point numbers stand in brackets and may be padded with blanks.
        ASSERT_EQ(std::sscanf(lines[k].c_str(), "%f (%d)%f (%d)%lf %lf", &w1, &p1, &w2, &p2, &intensity, &volume), 6)
            << lines[k];
        // The decimal point of the first ppm value stays at index 7, which keeps the column
        // aligned.
        EXPECT_EQ(lines[k].substr(0, 12).find('.'), 7u) << lines[k];
        // The stored values are whole numbers, so scaling by 4 must leave multiples of 4: a stored
        // 1,000,001 would be listed as 4,000,004.
        EXPECT_EQ(static_cast<long long>(intensity) % 4, 0) << lines[k];
        if (p1 == 40 && p2 == 90) {
            found = true;
            EXPECT_NEAR(w1, strong_w1_, 0.001);
            EXPECT_NEAR(w2, strong_w2_, 0.001);
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(HsqcTest, SpecialPeakPickKeepsTheOldResultOnAFullDiskAndAKill) {
    BatchContext& r = record();
    str_copy_n(r.output_file, "peaks.txt", sizeof r.output_file);
    // The command runs against a file that already holds "OLD". That content must survive both a
    // full disk and a kill in the middle of writing, and no partly written temporary file may
    // remain.
    const auto end = vexa_test::run_on_full_disk(folder_ + "/peaks.txt", "OLD\n", 8,
                                                 [&] { return batch_special_peakpick_2d(&r) == -2; });
    EXPECT_TRUE(end.reported_failure);
    EXPECT_TRUE(end.old_kept_full);
    EXPECT_FALSE(end.temp_left);
    EXPECT_TRUE(end.killed);
    EXPECT_TRUE(end.old_kept_killed);
    EXPECT_TRUE(end.killed_temp_removed);
}

// A noise box with its limits swapped picks what the ordered box picks; an
// absolute result name is written where it names.
TEST_F(HsqcTest, SpecialPeakPickSwappedNoiseBoxAndAbsoluteResult) {
    // The files are compared as whole texts, including the time in their head, so the time has to
    // stay fixed over the four runs.
    time_string_override("Wed 2026-12-16 20:00:00");
    BatchContext& r = record();
    str_copy_n(r.output_file, "peaks.txt", sizeof r.output_file);
    ASSERT_EQ(batch_special_peakpick_2d(&r), 0);
    const std::string ordered = vexa_test::read_file(folder_ + "/peaks.txt");
    const std::string elsewhere = dir_.path() + "/results/swapped.txt";
    // The folder has to exist beforehand, since the command reports a missing one as a failure.
    fs::create_directories(dir_.path() + "/results");
    // Bit 1 swaps left and right, bit 2 swaps bottom and top, so 3 swaps both.
    for (int swap = 1; swap <= 3; ++swap) {
        // Ends the life of the record behind r; the text to compare with was read before.
        BatchContext& s = record();
        if (swap & 1) std::swap(s.noise_left_ppm, s.noise_right_ppm);
        if (swap & 2) std::swap(s.noise_bottom_ppm, s.noise_top_ppm);
        str_copy_n(s.output_file, elsewhere.c_str(), sizeof s.output_file);
        ASSERT_EQ(batch_special_peakpick_2d(&s), 0) << s.reason;
        EXPECT_EQ(vexa_test::read_file(elsewhere), ordered) << swap;
    }
    time_string_override(nullptr);
    // This is where the file would be if the absolute name had been appended to the spectrum's
    // folder.
    EXPECT_FALSE(fs::exists(folder_ + dir_.path() + "/results/swapped.txt"));
}

TEST_F(HsqcTest, SpecialPeakPickFailuresAndExclusions) {
    BatchContext& r = record();
    // The folder "missing" doesn't exist, so the result file can't be created.
    str_copy_n(r.output_file, "missing/peaks.txt", sizeof r.output_file);
    const std::string excl = dir_.write("solvent.excl", "1 0 1 0\n");
    str_copy_n(r.exclusion_file, excl.c_str(), sizeof r.exclusion_file);
    EXPECT_EQ(batch_special_peakpick_2d(&r), -2);
    EXPECT_EQ(r.error_code, -2);
    EXPECT_STREQ(r.reason, "Result file could not be opened/created for write");

    // A region of the exclusion file around the strong peak keeps it out.
    BatchContext& excluded = record();
    str_copy_n(excluded.output_file, "peaks.txt", sizeof excluded.output_file);
    char region[160];
    // An exclusion line gives the w2 limits before the w1 limits, the reverse of the pattern
    // boxes. 0.2 ppm is about 2.6 points on this axis of 12.8 points per ppm.
    std::snprintf(region, sizeof region, "%f %f %f %f\n", strong_w2_ + 0.2f, strong_w2_ - 0.2f, strong_w1_ + 0.2f,
                  strong_w1_ - 0.2f);
    const std::string around = dir_.write("strong.excl", region);
    str_copy_n(excluded.exclusion_file, around.c_str(), sizeof excluded.exclusion_file);
    ASSERT_EQ(batch_special_peakpick_2d(&excluded), 0) << excluded.reason;
    const std::string peaks = vexa_test::read_file(folder_ + "/peaks.txt");
    // Point numbers are printed five wide, hence the blanks. The weak peak at w1 point 100 must
    // still be listed, which shows that the region removes just what it covers.
    EXPECT_EQ(peaks.find("(   40)"), std::string::npos) << peaks;
    EXPECT_NE(peaks.find("(  100)"), std::string::npos) << peaks;

    BatchContext& missing = record();
    str_copy_n(missing.current_input, (dir_.path() + "/none/1/pdata/1/2rr").c_str(), sizeof missing.current_input);
    push({plat::step_answer(plat::BoxResult::Ok)});
    // Loading the spectrum fails with -1, after the message box answered by the step above.
    EXPECT_EQ(batch_special_peakpick_2d(&missing), -1);
    EXPECT_STREQ(missing.reason, "fb file of spectrum could not be loaded/created");
}

}  // namespace
