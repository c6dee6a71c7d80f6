// LC-NMR-MS run index files: values, macros, fractions and their lists,
// the file check with its list of missing files, and the macro rewrite.
#include "tools/HyphenationRun.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "common/gui_fixture.h"
#include "common/temp_dir.h"
#include "forms/forms_fixture.h"
#include "platform/script_queue.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_objects.h"

namespace {

// A nonzero result of session_file_path gives an empty string, so a test never compares against a
// half-filled buffer. The text is copied into the returned string before the local buffer goes out
// of scope.
std::string session_file(const char* name) {
    char buffer[kSessionPathSize];
    return session_file_path(buffer, sizeof buffer, name) == 0 ? buffer : "";
}

// The run of an index text, read without the check; standard output (the
// printed fractions and warnings) goes to out.
std::unique_ptr<HyphenationRun> read_run(const vexa_test::TempDir& dir, const std::string& text,
                                         std::string* out = nullptr) {
    // The file name is fixed, so a second call in the same test replaces the index file of the
    // first. Runs read before that are separate objects and can still be compared.
    const std::string path = dir.write("run.hdx", text);
    ::testing::internal::CaptureStdout();
    // The capture has to end before the return: GoogleTest allows one capture of standard output
    // at a time, and a caller may read another run or start its own capture. The text is fetched
    // even when out is null.
    std::unique_ptr<HyphenationRun> run = hyphenation_read_index(path.c_str());
    const std::string printed = ::testing::internal::GetCapturedStdout();
    if (out != nullptr) *out = printed;
    return run;
}

// The argument i is a position in the run's list, not the number in the file: a file with only #7
// lines has its fraction at 0. The index is not checked, which is why tests assert fraction_count
// first.
const HyphenationFraction& fraction(const HyphenationRun& run, int i) { return *run.fractions[static_cast<size_t>(i)]; }

TEST(HyphenationIndex, MacrosExpandTheFirstTwoWords) {
    vexa_test::TempDir dir;
    // Two macros are defined before their use, with a tab before one of the equal signs, then used
    // in single values, in a fraction's NMR list and in an action. Comment and blank lines between
    // them must not disturb the reading.
    auto run = read_run(dir,
                        "! comment\n"
                        "HOST.lab = \"//server\"\n"
                        "PATH.data\t= \"/runs/\"\n"
                        "\n"
                        "UV.DAD = \"HOST.lab PATH.data run1/uv.txt\"\n"
                        "CHROMATOGRAM = \"C:/My Data/run1.txt\"\n"
                        "MS.SERIES = \"PATH.data\"\n"
                        "#1.NMR1D.DATA.1 = \"PATH.data HOST.lab a b c\"\n"
                        "#1.ACTION.1 = \"PATH.data stays\"\n");
    ASSERT_NE(run, nullptr);
    // The words are replaced and joined without blanks: "//server" + "/runs/" + "run1/uv.txt". The
    // slashes come from the macro values alone, as nothing is put between the parts.
    EXPECT_STREQ(run->diode_array_file, "//server/runs/run1/uv.txt");
    EXPECT_STREQ(run->chromatogram_file, "C:/MyData/run1.txt");  // two words joined
    EXPECT_STREQ(run->lcms_file, "/runs/");
    ASSERT_EQ(run->fraction_count, 1);
    // Only the first two words are joined, in the order written: "/runs/" + "//server" + "a b c".
    // The rest keeps its blanks, so "a" follows "server" directly while "b" and "c" stay apart.
    EXPECT_EQ(fraction(*run, 0).nmr_spectra[0], "/runs///servera b c");
    // Actions are free text, so a macro name in them is left as it is, unlike in the NMR line of
    // the same fraction.
    EXPECT_STREQ(fraction(*run, 0).actions[0], "PATH.data stays");
    EXPECT_EQ(run->macro_count, 2);

    // Without macros every value stays as written.
    auto plain = read_run(dir, "CHROMATOGRAM = \"C:/My Data/run1.txt\"\nUV.DAD = \"x y\"");
    ASSERT_NE(plain, nullptr);
    EXPECT_STREQ(plain->chromatogram_file, "C:/My Data/run1.txt");
    EXPECT_STREQ(plain->diode_array_file, "x y");  // last line without line end
}

TEST(HyphenationIndex, FractionsTimesAndLists) {
    vexa_test::TempDir dir;
    // The lines come in mixed order on purpose: fraction 3 is met first and again later, fraction
    // 2 has no RT line, one line ends in CR LF and one has no blanks around its equal sign. The
    // list must still be sorted by number, with each fraction present once.
    auto run = read_run(dir,
                        "#3.RT = \"1.5 min\"\n"
                        "#1.RT = \"90 s\"\n"
                        "#3.MOLECULE.1 = \"m3.mol\"\r\n"
                        "#2.NMR2D.DATA.1 = \"b/2rr\"\n"
                        "#2.NMR1D.DATA.10 = \"ten/1r\"\n"
                        "#2.NMR1D.DATA.1 = \"a/1r\"\n"
                        "#2.MS2D.DATA.1 = \"ms.ascii\"\n"
                        "#2.NMR1D.DATA.2=\"c/1r\"\n"
                        "#2.ACTION.1 = \"wash\"\n"
                        "#3.ACTION.2 = \"dry\"\n");
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(run->fraction_count, 3);
    const HyphenationFraction& f1 = fraction(*run, 0);
    EXPECT_EQ(f1.number, 1);
    EXPECT_STREQ(f1.title, "Fraction 1");
    // Seconds are turned into minutes on reading: 90 s / 60 = 1.5, and the unit is rewritten to
    // match. Fraction 3 was given as 1.5 min and keeps its value.
    EXPECT_DOUBLE_EQ(f1.retention_time, 1.5);
    EXPECT_STREQ(f1.unit, "min");
    const HyphenationFraction& f2 = fraction(*run, 1);
    // The keys order the list by number and not as text: DATA.1 (1D, then 2D), DATA.2, DATA.10.
    // Sorted as text, 10 would come before 2.
    ASSERT_EQ(f2.nmr_count, 4);
    EXPECT_EQ(f2.nmr_spectra[0], "a/1r");  // k = 1: 1D before 2D
    EXPECT_EQ(f2.nmr_spectra[1], "b/2rr");
    EXPECT_EQ(f2.nmr_spectra[2], "c/1r");
    EXPECT_EQ(f2.nmr_spectra[3], "ten/1r");  // DATA.1 did not take the DATA.10 line
    EXPECT_EQ(f2.ms_count, 1);
    EXPECT_EQ(f2.action_count, 1);
    const HyphenationFraction& f3 = fraction(*run, 2);
    EXPECT_EQ(f3.number, 3);
    EXPECT_DOUBLE_EQ(f3.retention_time, 1.5);
    EXPECT_STREQ(f3.unit, "min");
    EXPECT_EQ(f3.molecules[0], "m3.mol");  // the CR dropped
    // The file has ACTION.2 but no ACTION.1 for this fraction. Lists are filled without gaps, so
    // the entry lands at position 0.
    EXPECT_STREQ(f3.actions[0], "dry");

    std::string out;
    auto twice = read_run(dir, "#1.RT = \"1 min\"\n#3.RT = \"2 min\"\n#3.ACTION.1 = \"x\"\n", &out);
    // Numbers 1 and 3 give two fractions: the gap at 2 is not filled with an empty one. The
    // printout names the fraction by its number, 3, not by its position, and prints an empty value
    // for the chromatogram that the index does not give.
    EXPECT_EQ(twice->fraction_count, 2);
    EXPECT_NE(out.find("fraction            = 3\n"), std::string::npos);
    EXPECT_NE(out.find("chromatogram = \n"), std::string::npos);
}

TEST(HyphenationIndex, LimitsAndUnreadableFiles) {
    vexa_test::TempDir dir;
    // Numbers 0 and 256 are outside the accepted range and are skipped with a warning, while the
    // rest of the file is still read. Fraction 7 is the one that remains.
    std::string text = "#0.RT = \"1 min\"\n#256.RT = \"1 min\"\n#7.RT = \"1 min\"\n";
    for (int k = 1; k <= 17; ++k) text += "PATH.m" + std::to_string(k) + " = \"/x\"\n";
    // Every line repeats the key DATA.1, and repeated keys are added rather than replaced, so the
    // list grows until its limit of 16. The excess here, like the 17th macro, costs a warning and
    // not the run.
    for (int i = 0; i < 9000; ++i) text += "#7.MS2D.DATA.1 = \"ms" + std::to_string(i) + ".cdf\"\n";
    std::string out;
    auto run = read_run(dir, text, &out);
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(run->fraction_count, 1);  // 0 and 256 ignored
    EXPECT_EQ(fraction(*run, 0).ms_count, 16);
    EXPECT_EQ(run->macro_count, 16);
    EXPECT_NE(out.find("fraction number 0 outside"), std::string::npos);
    EXPECT_NE(out.find("fraction number 256 outside"), std::string::npos);
    EXPECT_NE(out.find("more than 16 macros"), std::string::npos);
    EXPECT_NE(out.find("more than 16 MS spectra"), std::string::npos);

    // A missing file and an empty one are refused alike, with the same message. The path is handed
    // over in a writable array of kHyphenationIndexFileSize characters, the form in which the
    // other tests pass it too.
    for (const std::string& path : {dir.file("missing.hdx"), dir.write("empty.hdx", "")}) {
        char buffer[kHyphenationIndexFileSize];
        std::snprintf(buffer, sizeof buffer, "%s", path.c_str());
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(hyphenation_open_run(buffer, 1), nullptr);
        const std::string said = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(said.find("Can't open " + path + " for reading"), std::string::npos) << said;
    }
}

TEST(HyphenationIndex, RewriteReplacesTheFirstLineNamingEachMacro) {
    std::vector<HyphenationMacro> macros(2);
    std::snprintf(macros[0].name, sizeof macros[0].name, "PATH.data");
    std::snprintf(macros[0].value, sizeof macros[0].value, "new/");
    std::snprintf(macros[1].name, sizeof macros[1].name, "HOST.x");
    std::snprintf(macros[1].value, sizeof macros[1].value, "//h/");
    const std::string before =
        "#1.NMR1D.DATA.1 = \"PATH.data a/1r\"\n"  // used before its definition
        "PATH.data = \"old/\"\n"
        "HOST.x = \"//o\"\n"
        "UV.DAD = \"HOST.x PATH.data uv\"";
    // For each macro the first line containing its name is replaced whole, even if that line only
    // uses it. PATH.data is first named in the NMR line, so that line is lost and the old
    // definition stays below. HOST.x is first named in its definition. Names are padded to 14
    // columns before the equal sign, and the last line still has no line end.
    EXPECT_EQ(hyphenation_rewrite_macros(before, macros),
              "PATH.data     = \"new/\"\n"
              "PATH.data = \"old/\"\n"
              "HOST.x        = \"//h/\"\n"
              "UV.DAD = \"HOST.x PATH.data uv\"");
}

TEST(HyphenationDisplayOptions, AllOnWithoutTheSetting) {
    vexa_test::TempDir home;
    // HOME has to point to the empty folder before anything is loaded, so that no stored setting
    // is found and the defaults apply.
    vexa_test::ScopedEnv env("HOME", home.path().c_str());
    auto state = new_viewer_state();
    ASSERT_EQ(hyphenation_load_display_options(state.get()), 0);
    for (int i = 0; i < kHyphenationDisplayOptions; ++i) EXPECT_EQ(state->hyphenation_options[i], 1);
    const int32_t stored[kHyphenationDisplayOptions] = {1, 0, 1, 1, 0, 1, 1, 0, 1};
    ASSERT_EQ(hyphenation_save_display_options(stored), 0);
    // The same state is loaded again after holding nine ones, so the zeros in stored can only
    // appear if the load overwrites every option.
    ASSERT_EQ(hyphenation_load_display_options(state.get()), 0);
    for (int i = 0; i < kHyphenationDisplayOptions; ++i) EXPECT_EQ(state->hyphenation_options[i], stored[i]);
}

// --- the file check and the rewrite, with windows --------------------------------------------

class HyphenationCheckTest : public vexa_test::GuiTest {};

TEST_F(HyphenationCheckTest, MissingFilesAreListedAndTheRunKeptOrClosed) {
    const std::string present = dir_.write("present/pdata/1/1r", "x");
    // One file of the run exists and one does not, so the list can show that it names the missing
    // file alone. The index defines no macros, which leaves no form to offer.
    const std::string text = "CHROMATOGRAM = \"" + dir_.file("gone/chrom.txt") + "\"\n#1.NMR1D.DATA.1 = \"" + present +
                             "\"\n#1.RT = \"90 s\"\n";
    const std::string index = dir_.write("run.hdx", text);
    char path[kHyphenationIndexFileSize];
    std::snprintf(path, sizeof path, "%s", index.c_str());
    // The list is shown; no macros: no form; the question keeps the run on No.
    plat::script_push({plat::step_close(), plat::step_answer(plat::BoxResult::No)});
    ::testing::internal::CaptureStdout();
    std::unique_ptr<HyphenationRun> run = hyphenation_open_run(path, 1);
    (void)::testing::internal::GetCapturedStdout();
    ASSERT_NE(run, nullptr);
    const std::string list = vexa_test::read_file(session_file("missingFiles.txt"));
    EXPECT_EQ(list, "can not open the following files:\n" + dir_.file("gone/chrom.txt") + "\n");
    bool asked = false;
    for (const plat::ShownRecord& r : shown())
        if (r.text.find("can not open all files\nClose Hyphenation run") != std::string::npos) asked = true;
    EXPECT_TRUE(asked);

    // Yes closes it; with every file present nothing is asked.
    plat::script_push({plat::step_close(), plat::step_answer(plat::BoxResult::Yes)});
    ::testing::internal::CaptureStdout();
    // The same index is opened again, and only the answer differs: Yes gives up the run, and the
    // caller gets null.
    EXPECT_EQ(hyphenation_open_run(path, 1), nullptr);
    (void)::testing::internal::GetCapturedStdout();
    // Once the file exists no steps are queued for the next open. The session's list of missing
    // files must be gone afterwards too, so that the list of the earlier open is not taken for the
    // current one.
    dir_.write("gone/chrom.txt", "c");
    ::testing::internal::CaptureStdout();
    EXPECT_NE(hyphenation_open_run(path, 1), nullptr);
    (void)::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(std::filesystem::exists(session_file("missingFiles.txt")));
}

TEST_F(HyphenationCheckTest, MacroFormRewritesTheIndexFileByRename) {
    dir_.write("data/f1/1r", "x");
    // Both definitions stand above the line using them, so the first line naming each macro is its
    // definition and the rewrite leaves the NMR line alone.
    const std::string text = "! run\nHOST.root = \"/nowhere\"\nPATH.data = \"old\"\n"
                             "#1.NMR1D.DATA.1 = \"HOST.root PATH.data f1/1r\"\n";
    const std::string index = dir_.write("run.hdx", text);
    // The inode is noted before the first open: a rename puts another inode under the name, while
    // writing in place would keep this one.
    struct stat before {};
    ASSERT_EQ(stat(index.c_str(), &before), 0);
    char path[kHyphenationIndexFileSize];
    std::snprintf(path, sizeof path, "%s", index.c_str());

    // Cancel in the form: the old file stays, the question closes the run.
    plat::script_push({plat::step_close(), plat::step_click("Cancel"), plat::step_answer(plat::BoxResult::Yes)});
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(hyphenation_open_run(path, 1), nullptr);
    (void)::testing::internal::GetCapturedStdout();
    EXPECT_EQ(vexa_test::read_file(index), text);

    // The host becomes "/", the path the data folder (its leading '/'
    // dropped, a '/' appended); the overwrite box is off, so the question
    // comes; then the run opens again and finds every file.
    plat::script_push({plat::step_close(), forms_test::set_text(2, "/"), forms_test::set_text(6, dir_.file("data")), plat::step_click("OK"), plat::step_answer(plat::BoxResult::Yes)});
    ::testing::internal::CaptureStdout();
    std::unique_ptr<HyphenationRun> run = hyphenation_open_run(path, 1);
    (void)::testing::internal::GetCapturedStdout();
    ASSERT_NE(run, nullptr);
    // The new macros join to the full path again: "/" + the data folder without its leading slash
    // but with a closing one + "f1/1r". This is why the form's path loses one slash and gains
    // another.
    EXPECT_EQ(run->fractions[0]->nmr_spectra[0], dir_.file("data/f1/1r"));
    const std::string data = dir_.file("data").substr(1) + "/";
    EXPECT_EQ(vexa_test::read_file(index), "! run\nHOST.root     = \"/\"\nPATH.data     = \"" + data +
                                              "\"\n#1.NMR1D.DATA.1 = \"HOST.root PATH.data f1/1r\"\n");
    // The text from before the rewrite is kept in the session's copy, so the old macro values can
    // still be found after the index has been replaced.
    EXPECT_EQ(vexa_test::read_file(session_file("hyphenation_copy")), text);
    struct stat after {};
    ASSERT_EQ(stat(index.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);  // replaced by rename, not written in place
}

}  // namespace
