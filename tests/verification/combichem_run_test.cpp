// The fragment-based verification run: decisions and verdicts, the result
// tables, a whole run over a synthetic library, and the two batch pattern
// commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "common/temp_dir.h"
#include "demo_data.h"
#include "forms/forms_fixture.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pattern.h"
#include "platform/script_queue.h"
#include "toolkit/ShellManager.h"
#include "toolkit/settings_store.h"
#include "tools/cmd_lib.h"
#include "verification/combichem.h"
#include "verification/dov_common.h"
#include "verification/dov_io.h"

namespace {

namespace fs = std::filesystem;
using vexa_test::read_file;

// One row per spectrum, one pattern per entry of values.
ScoreTable scores(const std::vector<std::vector<std::vector<double>>>& rows) {
    // The box count follows from the number of values, so patterns of different sizes can stand in
    // one row. The decision is left at its initial value until the function under test fills it.
    ScoreTable t;
    for (const auto& r : rows) {
        std::vector<PatternScore> row;
        for (const auto& v : r) {
            PatternScore s;
            s.box_count = static_cast<int>(v.size());
            s.values = v;
            row.push_back(s);
        }
        t.push_back(row);
    }
    return t;
}

// Turns one spectrum's row into a string with one character per pattern, in table order. A
// decision that was never set shows up as '0', so a skipped pattern cannot pass for a '-'.
std::string decisions(const ScoreTable& t, int i) {
    std::string out;
    for (const PatternScore& s : t[static_cast<std::size_t>(i)]) out += s.decision ? s.decision : '0';
    return out;
}

// Only the mode and the threshold matter for the decisions, and the remaining fields are zero.
combichem_parameter mode(int m, float threshold = 1.0f) {
    combichem_parameter p{};
    p.verification_mode = m;
    p.verification_threshold = threshold;
    return p;
}

TEST(CombichemDecision, SimpleThresholdingAndVerdicts) {
    // Values are percentages already; the threshold itself is absent.
    ScoreTable t = scores({
        {{100, 50}, {0.9, 80}, {1.0, 2}},  // A1 present, B2 with a box of 0.9 absent, C3 at the threshold
        {{100, 2}, {5, 5}, {-3, 0}},       // negatives become 0
        {{0, 0}, {0, 0}, {0, 0}},
    });
    std::vector<std::string> names = {"A1", "B2", "C3"};
    const std::vector<std::string> paths = {"/d/s1/1/pdata/1/2rr", "/d/s2/1/pdata/1/2rr", "/d/s3/1/pdata/1/2rr"};
    int count = 3;
    std::vector<int> weak;
    // A pattern is present only if all its boxes are above the threshold. B2 in the first row
    // fails through its box of 0.9 although the other holds 80, and C3 fails because 1.0 is not
    // above 1.0. Mode 0 needs no reference spectra, so the descriptions may be null.
    zanthe_decide_patterns(&t, mode(0), paths, nullptr, &names, 3, &count, &weak);
    EXPECT_EQ(decisions(t, 0), "+--");
    EXPECT_EQ(decisions(t, 1), "++-");
    EXPECT_EQ(t[1][2].values, (std::vector<double>{0, 0}));
    EXPECT_EQ(decisions(t, 2), "---");

    struct Case {
        int spectrum;
        const char* code;
        int verdict;
        const char* summary;
    };
    const Case cases[] = {
        {0, "A1 B2", kRunNotVerified, "  1   -    A1 B2"},
        {1, "A1 B2 C3", kRunNotVerified, "  2   -    A1 B2 C3"},  // C3 chosen and absent
        {1, "A1 B2 X9", kRunVerified, "  2   +    A1 B2 X9"},     // X9 names no pattern
        {1, "", kRunNotVerified, "  2   -"},                      // no code, a pattern present
        {2, "A1", kRunUnclear, "  0   ?    A1"},                  // nothing present
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        std::string summary;
        // The summary starts with the number of patterns present, whatever the code asks for. A
        // verified result needs the known patterns of the code to be present and also no present
        // pattern outside the code: the second spectrum holds A1 and B2, so an empty code is not
        // verified. With nothing present at all the verdict is unclear and not negative.
        EXPECT_EQ(zanthe_spectrum_verdict(t, c.code, names, c.spectrum, count, weak, &summary), c.verdict);
        EXPECT_EQ(summary, c.summary);
    }
    // A weak spectrum is unclear whatever it holds.
    weak[1] = 1;
    // The second spectrum has two patterns present, and the weak flag still takes precedence. The
    // summary is optional, so null may be passed.
    EXPECT_EQ(zanthe_spectrum_verdict(t, "A1", names, 1, count, weak, nullptr), kRunUnclear);
}

// Mode 1: the reference pattern leaves the tables; values become
// percentages of each pattern's reference spectrum.
TEST(CombichemDecision, ThresholdingThroughTheReferencePattern) {
    ScoreTable t = scores({
        {{5, 5}, {4, 0}, {1, 0}},      // s1: reference spectrum of P1
        {{20, 0}, {4, 6}, {2, 2}},     // s2: reference spectrum of P2
        {{0, 0}, {5, 5}, {5, 5}},      // reference sum 0
        {{1, 0}, {30, 30}, {1, 1}},    // P1 is 60 x the reference: weak
    });
    std::vector<std::string> names = {"REF", "P1", "P2"};
    std::vector<std::string> descriptions = {"x", "s1_1_1", "s2_1_1"};
    const std::vector<std::string> paths = {"/d/s1/1/pdata/1/2rr", "/d/s2/1/pdata/1/2rr", "/d/s3/1/pdata/1/2rr",
                                            "/d/s4/1/pdata/1/2rr"};
    int count = 3;
    std::vector<int> weak;
    // The warning about a weak reference goes to standard output, so the call is captured to check
    // its text.
    testing::internal::CaptureStdout();
    // Each value is divided by the reference sum of its own spectrum, then related to the
    // pattern's reference spectrum, which is the path matching its description. For P1 in s2 this
    // is 4/20 = 0.2 against 4/10 = 0.4 in s1, hence 50 percent. Names, descriptions, the table
    // rows and the count all lose the REF entry, so the old index 1 is index 0 afterwards.
    zanthe_decide_patterns(&t, mode(1, 50.0f), paths, &descriptions, &names, 4, &count, &weak);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count, 2);
    EXPECT_EQ(names, (std::vector<std::string>{"P1", "P2"}));
    EXPECT_EQ(descriptions, (std::vector<std::string>{"s1_1_1", "s2_1_1"}));
    auto values = [&t](int i, int j) { return t[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)].values; };
    // Reference spectra hold 100 where their value was not 0; a reference
    // value 0 clears that box everywhere.
    EXPECT_DOUBLE_EQ(values(0, 0)[0], 100.0);
    EXPECT_EQ(values(0, 0)[1], 0.0);
    EXPECT_DOUBLE_EQ(values(1, 1)[0], 100.0);
    EXPECT_DOUBLE_EQ(values(1, 1)[1], 100.0);
    EXPECT_DOUBLE_EQ(values(1, 0)[0], 50.0);
    EXPECT_EQ(values(1, 0)[1], 0.0);
    EXPECT_EQ(values(2, 0), (std::vector<double>{0, 0}));
    EXPECT_EQ(weak, (std::vector<int>{0, 0, 0, 1}));
    EXPECT_NE(out.find("WARNING: Ref pattern too weak in /d/s4/1/pdata/1/2rr\n"), std::string::npos) << out;
    // P1 has 100 in its first box of s1 but 0 in the cleared second one, and a single box not
    // above the threshold is enough for '-'. So even a pattern's own reference spectrum can come
    // out as absent.
    EXPECT_EQ(decisions(t, 0), "--");
    EXPECT_EQ(decisions(t, 1), "-+");  // 50 is not above the threshold
    const std::vector<std::string> codes = {"P1", "P2", "P1", "P2"};
    // Only s2 is verified, with P2 present and P2 as its code. s1 and s3 have no pattern present
    // and are unclear, and s4 is unclear because it is flagged weak.
    EXPECT_EQ(zanthe_spectrum_verdicts(codes, names, t, 4, count, weak),
              (std::vector<int>{kRunUnclear, kRunVerified, kRunUnclear, kRunUnclear}));
}

TEST(CombichemDecision, ResultTablesGolden) {
    ScoreTable t = scores({{{100, 0}, {2.5, 3}}, {{0, 0}, {0, 0}}});
    // The decisions are set by hand from the first box, so the test covers the table layout alone
    // and does not depend on the thresholding.
    for (auto& row : t)
        for (PatternScore& s : row) s.decision = s.values[0] > 1 ? '+' : '-';
    const std::vector<std::string> names = {"A1", "B22"};
    const std::vector<std::string> paths = {"/d/s1/1/pdata/1/2rr", "/d/s2/3/pdata/2/2rr"};
    const std::vector<std::string> codes = {"A1 B22", "A1"};
    const std::vector<int> weak = {0, 0};
    combichem_parameter p = mode(0);
    p.noise_factor = 3.5f;
    p.noise_left = 9.8f;
    p.noise_right = 9.0f;
    p.noise_bottom = 120.0f;
    p.noise_top = 100.0f;
    std::string all = zanthe_result_header(p);
    // Both calls append to the same text. The 2 asks for one line per pattern with up to two box
    // values, and the 0 in the next call gives the short form with one column of signs per
    // pattern. Zero values are printed as dots. The row label is taken from the path:
    // /d/s2/3/pdata/2 becomes s2_3_2.
    zanthe_result_table(p, paths, &codes, names, t, 2, 2, 2, &all, weak);
    zanthe_result_table(p, paths, &codes, names, t, 2, 2, 0, &all, weak);
    const char* golden =
        "noise-factor          : 3.500000\n"
        "left of noise area    : 9.8000 \n"
        "right of noise area   : 9.0000 \n"
        "bottom of noise area  : 120.0000\n"
        "top of noise area     : 100.0000\n"
        "type of verification  : a) simple thresholding\n"
        "threshold             : 1.000\n"
        "\n\n"
        "data          sum result structcode  \n"
        "s1_1_1          2   +    A1 B22      \n"
        "A1      +       100.00  ......  \n"
        "B22     +       2.50    3.00    \n"
        "s2_3_2          0   ?    A1          \n"
        "A1      -       ......  ......  \n"
        "B22     -       ......  ......  \n"
        "\n\n"
        "data          sum result structcode  A1      B22     \n"
        "s1_1_1          2   +    A1 B22      +       +       \n"
        "s2_3_2          0   ?    A1          -       -       \n";
    EXPECT_EQ(all, golden);
    // Mode 1 writes whole numbers; no codes: the label "\n", empty texts.
    std::string bare;
    // With one spectrum requested the second row is left out. Without decimals 2.5 appears as 2,
    // and without codes the sum and result columns are missing from the table.
    zanthe_result_table(mode(1), paths, nullptr, names, t, 1, 2, 2, &bare, weak);
    EXPECT_EQ(bare, "\n\ndata          \n\ns1_1_1         \nA1      +       100     ......  \nB22     +       2       3       \n");
}

// --- a whole run --------------------------------------------------------------------------------

// Fragments of a two-position library as 2D peaks (F1, F2 ppm), boxes of
// +-0.3 ppm around them.
struct Fragment {
    const char* name;
    double f1, f2;
};
// The closest two centres are 3 ppm apart, so the boxes of 0.3 ppm to each side do not touch and a
// peak counts for one pattern only.
const Fragment kFragments[] = {{"A1", 2.0, 2.0}, {"A2", 2.0, 7.0}, {"B1", 5.0, 2.0}, {"B2", 5.0, 5.0},
                               {"B3", 5.0, 8.0}};

class CombichemRunTest : public vexa_test::GuiTest {
protected:
    // The pattern pool is shared by the whole process, so it is emptied before each test as well
    // as after. The tests rely on it holding just the patterns they add, in that order.
    void SetUp() override {
        GuiTest::SetUp();
        ToplevelSet(vexa_test::make_test_toplevel("CombichemRunTop"));
        pattern_pool_clear();
    }
    // The result folder: its path must fit the parameter file's 49-character
    // values wherever the temp folders are.
    std::string results_folder() const { return short_->file("results"); }
    std::unique_ptr<vexa_test::TempDir> short_ = vexa_test::short_temp_dir();
    void TearDown() override {
        // The compound search is a process-wide hook. It is reset here because one test installs a
        // scripted one, which must not answer in the tests that follow.
        combichem_set_compound_search(nullptr);
        pattern_pool_clear();
        ToplevelSet(nullptr);
        GuiTest::TearDown();
        close_new_windows();
    }
    // A spectrum holding the core peak and the named fragments.
    // Fragments named in weak are 20 times lower.
    std::string spectrum(const std::string& name, const std::vector<std::string>& fragments,
                         const std::vector<std::string>& weak = {}) {
        std::vector<vexa_demo::Peak2d> peaks;
        // An empty fragment list leaves out the core peak too, so the file is a spectrum without
        // peaks. That is how c4 of the library gets its unclear verdict.
        if (!fragments.empty()) peaks.push_back({8.5, 8.5, 1.0e5});
        for (const Fragment& f : kFragments)
            for (const std::string& want : fragments)
                if (want == f.name) {
                    const bool low = std::find(weak.begin(), weak.end(), want) != weak.end();
                    peaks.push_back({f.f1, f.f2, low ? 5.0e3 : 1.0e5});
                }
        // The folder names matter: the run builds its labels from them, so lib/c1/1/pdata/1/2rr is
        // reported as c1_1_1.
        const std::string path = dir_.path() + "/lib/" + name + "/1/pdata/1/2rr";
        EXPECT_EQ(vexa_demo::write_2d(path, 128, 256, 100.0, 1000.0, 10.0, peaks), 0);
        return path;
    }
    // Adds the five patterns in the order of the table, which is also the order of the rows in the
    // choice list and of the columns in the result tables. The description must not be empty,
    // because the run refuses patterns without one.
    void add_patterns() {
        for (const Fragment& f : kFragments) {
            Pattern* p = pattern_new(nullptr);
            std::snprintf(p->name, sizeof p->name, "%s", f.name);
            std::snprintf(p->description, sizeof p->description, "ref_%s", f.name);
            p->dim = 2;
            // The order is high, low for the first axis, then high, low for the second. A2 gives
            // 2.3, 1.7, 7.3, 6.7.
            const float c[4] = {static_cast<float>(f.f1 + 0.3), static_cast<float>(f.f1 - 0.3),
                                static_cast<float>(f.f2 + 0.3), static_cast<float>(f.f2 - 0.3)};
            pattern_add_item(p, c, "");
            ASSERT_EQ(pattern_pool_add(p), 1);
        }
    }
    // The library: two A and three B fragments; c3 lacks its B3, c4 is blank.
    std::string library() {
        std::string text = "FRAGMENTS\nA1\nA2\nB1\nB2\nB3\nEND\nFILELIST\n";
        text += spectrum("c1", {"A1", "B1"}) + " A1 B1\n";
        text += spectrum("c2", {"A2", "B2"}) + " A2 B2\n";
        text += spectrum("c3", {"A1"}) + " A1 B3\n";
        text += spectrum("c4", {}) + " A2 B3\n";
        text += "END\n";
        return dir_.write("lib.txt", text);
    }
    void store_parameters(const std::string& input, int verification_mode = 0, std::string result = "") {
        if (result.empty()) result = results_folder();
        // The stored set is loaded first so that fields not named here keep valid values, and the
        // run then finds the changed set in the settings. The noise area of 9.0 to 9.8 ppm on both
        // axes is clear of the highest peak at 8.5 ppm and of the fragment boxes.
        combichem_parameter p;
        combichem_parameter_load(&p);
        std::snprintf(p.result_path, sizeof p.result_path, "%s", result.c_str());
        std::snprintf(p.input_file, sizeof p.input_file, "%s", input.c_str());
        p.noise_left = 9.8f;
        p.noise_right = 9.0f;
        p.noise_bottom = 9.8f;
        p.noise_top = 9.0f;
        p.noise_factor = 10.0f;
        p.verification_mode = verification_mode;
        p.verification_threshold = 1.0f;
        combichem_parameter_save(&p);
    }
    // Chooses every pool pattern in the list and confirms the form.
    void choose_all_and_confirm() {
        // The steps are queued in the order in which the dialogs will open, and this must be done
        // before the run starts. The five clicks hit list rows 0 to 4, so they need exactly the
        // five patterns of add_patterns to select the whole pool. Steps for later dialogs are
        // pushed by the test after this call.
        std::vector<plat::ScriptStep> steps;
        for (int i = 0; i < 5; ++i) steps.push_back(forms_test::ctrl_click(i));
        steps.push_back(plat::step_click("OK"));
        steps.push_back(plat::step_click("OK"));  // the parameter form
        for (plat::ScriptStep& s : steps) plat::script_push(std::move(s));
    }
};

// Follows one run from the dialogs to the files and then back through the reader. The scripted
// steps cover the choice list, the parameter form, the table window and the LC-MS form, in that
// order.
TEST_F(CombichemRunTest, SyntheticLibraryGivesItsVerdictsAndFiles) {
    add_patterns();
    const std::string input = library();
    store_parameters(input);
    choose_all_and_confirm();
    plat::script_push(plat::step_close());          // the result table shown
    plat::script_push(plat::step_click("Cancel"));  // the LC-MS form
    ZantheRunResult r;
    testing::internal::CaptureStdout();
    const int rc = combichem_verify(pattern_pool_list(), pattern_pool_count(), &r);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(r.spectrum_count, 4);
    EXPECT_EQ(r.dimension, 2);
    // c1 and c2 hold both of their fragments. c3 shows A1 but lacks the B3 of its code, which is a
    // negative result. c4 shows nothing, which is unclear.
    EXPECT_EQ(r.verdicts, (std::vector<int>{kRunVerified, kRunVerified, kRunNotVerified, kRunUnclear}));
    EXPECT_EQ(r.structure_codes[2], "A1 B3");
    EXPECT_EQ(r.selected.size(), 5u);
    // Cancelling the LC-MS form does not make the run fail: it returns 0 with its tables written,
    // and only the mass spectrometry part and its result file are absent.
    EXPECT_EQ(r.ms_done, 0);
    const std::string results = results_folder();
    EXPECT_EQ(read_file(results + "/Zanthe.input"), read_file(input));
    // A search with rfind from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(read_file(results + "/Patterns.used").rfind("$##980301", 0), 0u);
    EXPECT_EQ(r.result_file, results + "/Zanthe_Result.short");
    const std::string summary = read_file(results + "/Zanthe_Result.short");
    // The sum of 2 counts the patterns present. The five signs follow the pool order A1, A2, B1,
    // B2, B3, so c1 has a plus in the first and third columns.
    EXPECT_NE(summary.find("c1_1_1          2   +    A1 B1       +       -       +       -       -       \n"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("c3_1_1          1   -    A1 B3"), std::string::npos) << summary;
    EXPECT_NE(summary.find("c4_1_1          0   ?    A2 B3"), std::string::npos) << summary;
    const std::string all = read_file(results + "/Zanthe_Result.all");
    EXPECT_EQ(all.rfind("noise-factor          : 10.000000\n", 0), 0u);
    // The long result file contains the short table word for word, after the parameter header and
    // the values per box.
    EXPECT_NE(all.find(summary), std::string::npos);
    EXPECT_TRUE(fs::exists(results + "/Zanthe.parameter"));
    EXPECT_FALSE(fs::exists(results + "/Zanthe_Result.ms"));

    // The tool reads the tables back.
    DovState s;
    ASSERT_EQ(dov_state_init(&s, 1), 0);
    s.entry_count = r.spectrum_count;
    // The reader fills in verdicts for entries that already exist, so the number of entries and
    // their spectrum paths are set before loading. The order is that of the run.
    for (int i = 0; i < r.spectrum_count; ++i) s.entries[static_cast<std::size_t>(i)].spectrum = r.spectra[i];
    s.result_directory = results;
    ASSERT_EQ(dov_load_zanthe_results(&s), 0);
    EXPECT_EQ((std::vector<int>{s.entries[0].verdict, s.entries[1].verdict, s.entries[2].verdict,
                                s.entries[3].verdict}),
              (std::vector<int>{kVerdictPositive, kVerdictPositive, kVerdictNegative, kVerdictUnclear}));
    EXPECT_EQ(s.result_pattern_names, (std::vector<std::string>{"A1", "A2", "B1", "B2", "B3"}));
    EXPECT_EQ(s.found_patterns[1], "A2 B2 ");
    // One flag per pattern in the order of the names above. c3 has only A1, which matches its sum
    // of 1 in the summary.
    EXPECT_EQ(s.presence[2], (std::vector<std::uint8_t>{1, 0, 0, 0, 0}));
    EXPECT_FLOAT_EQ(s.noise_factor, 10.0f);
    EXPECT_FLOAT_EQ(s.noise_bottom, 9.8f);
}

// Three early exits, each with its own result object. They share the pool and the result folder,
// so their order matters: the first expects the folder not to exist yet, and the last changes a
// pattern in the pool.
TEST_F(CombichemRunTest, StopsBeforeTheTables) {
    add_patterns();
    const std::string input = library();
    const std::string results = results_folder();
    store_parameters(input);
    // Cancel of the parameter form.
    {
        for (int i = 0; i < 5; ++i) plat::script_push(forms_test::ctrl_click(i));
        plat::script_push(plat::step_click("OK"));
        plat::script_push(plat::step_click("Cancel"));
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        ZantheRunResult r;
        EXPECT_EQ(combichem_verify(pattern_pool_list(), pattern_pool_count(), &r), -1);
        EXPECT_EQ(shown().back().text, "verification not started");
        // The folder is created only once the parameter form has been confirmed, so a cancelled
        // run leaves nothing on disk.
        EXPECT_FALSE(fs::exists(results));
    }
    // No chosen pattern names a fragment: the question, No stops after the
    // input copy.
    {
        const std::string other = dir_.write("other.txt", "FRAGMENTS\nX1\nX2\nEND\nFILELIST\n" +
                                                              spectrum("c9", {"A1"}) + " X1 X2\nEND\n");
        store_parameters(other);
        choose_all_and_confirm();
        plat::script_push(plat::step_answer(plat::BoxResult::No));
        ZantheRunResult r;
        testing::internal::CaptureStdout();
        EXPECT_EQ(combichem_verify(pattern_pool_list(), pattern_pool_count(), &r), -1);
        testing::internal::GetCapturedStdout();
        // The file lists the fragments X1 and X2, and none of the five chosen patterns has either
        // name, hence 0 of 2.
        EXPECT_EQ(shown().back().text, "Only 0 patterns (of 2) recognized. Continue?");
        EXPECT_EQ(r.spectrum_count, 0);
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(results)) files.push_back(e.path().filename().string());
        // The input file is copied before the question is asked, so it is the one file left behind
        // after No. The used patterns and the tables would come later.
        EXPECT_EQ(files, (std::vector<std::string>{"Zanthe.input"}));
    }
    // A pattern without a description.
    {
        // Emptying one description is enough to stop the run. Only the choice list is confirmed
        // here, because the message comes before the parameter form opens and a step queued for
        // that form would be left over.
        pattern_pool_list()[2]->description[0] = '\0';
        for (int i = 0; i < 5; ++i) plat::script_push(forms_test::ctrl_click(i));
        plat::script_push(plat::step_click("OK"));
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        ZantheRunResult r;
        EXPECT_EQ(combichem_verify(pattern_pool_list(), pattern_pool_count(), &r), -1);
        EXPECT_EQ(shown().back().text, "Error, pattern without description file found");
    }
}

// Stops after the result folder is made: each with its message, no table.
TEST_F(CombichemRunTest, StopsAtTheResultFolderAndTheSpectra) {
    add_patterns();
    const std::string input = library();
    const std::string results = results_folder();
    // Gives an empty string when no box was shown, so a missing message appears as a failed
    // comparison and not as an access to an empty list.
    auto last_box = [this] { return shown().empty() ? std::string() : shown().back().text; };

    // The reference mode without a reference pattern.
    store_parameters(input, 1);
    choose_all_and_confirm();
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    ZantheRunResult r;
    EXPECT_EQ(combichem_verify(pattern_pool_list(), pattern_pool_count(), &r), -1);
    EXPECT_EQ(last_box(), "Error: No special Ref_int pattern found");
    // The check for the reference pattern comes after the input has been copied, so the folder
    // exists and holds the copy but no result table.
    EXPECT_TRUE(fs::exists(results + "/Zanthe.input"));
    EXPECT_FALSE(fs::exists(results + "/Zanthe_Result.all"));

    // A result path below a file.
    const std::string blocked = dir_.write("blocked", "x") + "/results";
    store_parameters(input, 0, blocked);
    choose_all_and_confirm();
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    EXPECT_EQ(combichem_verify(pattern_pool_list(), pattern_pool_count(), &r), -1);
    EXPECT_EQ(last_box(), "Error: can not create " + blocked);

    // Results present: No to overwriting, then Cancel of the new path.
    short_->write("results/Zanthe_Result.all", "old");
    store_parameters(input);
    choose_all_and_confirm();
    plat::script_push(plat::step_answer(plat::BoxResult::No));
    plat::script_push(plat::step_click("Cancel"));
    EXPECT_EQ(combichem_verify(pattern_pool_list(), pattern_pool_count(), &r), -1);
    EXPECT_EQ(read_file(results + "/Zanthe_Result.all"), "old");

    // A spectrum whose data cannot be opened: No stops.
    fs::remove(dir_.path() + "/lib/c2/1/pdata/1/2rr");
    store_parameters(input);
    short_->write("results/Zanthe_Result.all", "");
    // The result file has to be gone before the next run. Otherwise the overwrite question would
    // come up and take the first of the queued answers, and the later dialogs would get the wrong
    // ones.
    fs::remove(results + "/Zanthe_Result.all");
    choose_all_and_confirm();
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));  // the readers' own messages
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    plat::script_push(plat::step_answer(plat::BoxResult::No));
    testing::internal::CaptureStdout();
    const int rc = combichem_verify(pattern_pool_list(), pattern_pool_count(), &r);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(last_box(), "Continue, anyway ?");
    // The same result object served the earlier runs too. A run that stops reports no spectra,
    // although three of the four could be read.
    EXPECT_EQ(r.spectrum_count, 0);
    EXPECT_FALSE(fs::exists(results + "/Zanthe_Result.all"));
}

// Only c1 has MS and MOL lines in the input file, placed right after its spectrum line. The test
// therefore covers both a spectrum that is checked and one that has nothing to check.
TEST_F(CombichemRunTest, LcmsCheckWithAScriptedSearch) {
    add_patterns();
    std::string text = "FRAGMENTS\nA1\nA2\nB1\nB2\nB3\nEND\nFILELIST\n";
    const std::string ms = dir_.write("run1.ms", "x"), mol = dir_.write("c1.mol", "x");
    text += spectrum("c1", {"A1", "B1"}) + " A1 B1\nMS=" + ms + "\nMOL=" + mol + "\n";
    text += spectrum("c2", {"A2", "B2"}) + " A2 B2\n";
    text += "END\n";
    store_parameters(dir_.write("lib.txt", text));
    // The scripted search reports a find for any input, so the positive verdict of c1 depends only
    // on how the run handles the answer. TearDown removes it again.
    combichem_set_compound_search([](const char*, const char*, int, double, int, double) { return 1; });
    choose_all_and_confirm();
    plat::script_push(plat::step_close());      // the result table shown
    plat::script_push(plat::step_click("OK"));  // the LC-MS form
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));  // no standard adduct table here
    ZantheRunResult r;
    testing::internal::CaptureStdout();
    ASSERT_EQ(combichem_verify(pattern_pool_list(), pattern_pool_count(), &r), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.ms_done, 1);
    // c2 has no mass spectrum and is marked as not tried, which is kept apart from a negative
    // result. In the file it still gets a line, E with an empty name, so the lines stay in step
    // with the spectra.
    EXPECT_EQ(r.ms_verdicts, (std::vector<int>{kRunVerified, kRunNotTried}));
    EXPECT_EQ(read_file(results_folder() + "/Zanthe_Result.ms"), "EXTERN_RESULTS\n+ " + ms + "\nE \nEND\n");
    int standard = 0, noise_mode = 0;
    double accuracy = 0, level = 0;
    char adducts[kSettingsTextSize] = "";
    // Confirming the form stores its values. The format has to list the fields in the order they
    // were saved, and the text buffer needs the size kSettingsTextSize. The form was confirmed
    // unchanged, so the numbers below are the ones it offered.
    ASSERT_EQ(settings_load("combi_ms_verify", "%d %F %s %d %F", &standard, &accuracy, adducts, &noise_mode, &level),
              0);
    EXPECT_EQ(standard, 1);
    EXPECT_DOUBLE_EQ(accuracy, 15.0);
    EXPECT_DOUBLE_EQ(level, 200.0);
}

// --- overlap analysis and reference spectra --------------------------------------------------

Pattern* box_pattern(const char* name, const std::vector<std::array<float, 4>>& boxes) {
    // The caller owns the returned pattern and either wraps it in a PatternPtr or hands it to the
    // pool. Boxes are given as high, low of the first axis, then high, low of the second, and an
    // empty list makes a pattern without boxes.
    Pattern* p = pattern_new(nullptr);
    std::snprintf(p->name, sizeof p->name, "%s", name);
    p->dim = 2;
    for (const auto& b : boxes) pattern_add_item(p, std::span<const float>(b), "");
    return p;
}

TEST(CombichemOverlap, TotalOverlapReport) {
    std::vector<PatternPtr> owned;
    owned.emplace_back(box_pattern("P0", {}));
    owned.emplace_back(box_pattern("P1", {{5.0f, 4.0f, 5.0f, 4.0f}}));
    owned.emplace_back(box_pattern("P2", {{4.5f, 3.5f, 4.5f, 3.5f}}));
    owned.emplace_back(box_pattern("P3", {{9.0f, 8.0f, 9.0f, 8.0f}, {4.2f, 4.1f, 4.2f, 4.1f}}));
    owned.emplace_back(box_pattern("X", {{9.0f, 8.0f, 9.0f, 8.0f}}));  // not named: not looked at
    // The plain pointers only borrow from the owning vector above, which has to outlive the list
    // and the call.
    std::vector<Pattern*> list;
    for (const PatternPtr& p : owned) list.push_back(p.get());
    std::string out;
    const std::vector<int> v =
        pattern_overlap_report({"P0", "P1", "P2", "P3"}, list.data(), static_cast<int>(list.size()), &out);
    // P1 spans 5 to 4 and P2 4.5 to 3.5, so they overlap, and the second box of P3 at 4.2 to 4.1
    // lies inside both. The first box of P3 stays free because X, which covers the same area, is
    // not among the names. Thus P3 gets 1 and the others -1, including P0, which has no box at
    // all.
    EXPECT_EQ(v, (std::vector<int>{-1, -1, -1, 1}));
    EXPECT_EQ(out,
              "P0            0   **  all boxes overlap !\n"
              "                  \n"
              "P1            1   **  all boxes overlap !\n"
              "                  P2, P3, \n"
              "P2            1   **  all boxes overlap !\n"
              "                  P1, P3, \n"
              "P3            2   ok, 1 boxes don't overlap\n");
}

// Without a reference pattern the search works from codes and boxes alone, so no spectra are
// written for it. It chooses a reference spectrum per fragment and stores its label in the
// description of the pattern.
TEST_F(CombichemRunTest, ReferenceSearchWithoutAReferencePattern) {
    std::vector<PatternPtr> owned;
    owned.emplace_back(box_pattern("A1", {{2.3f, 1.7f, 2.3f, 1.7f}}));
    owned.emplace_back(box_pattern("B1", {{2.2f, 1.8f, 2.2f, 1.8f}}));  // overlaps A1
    owned.emplace_back(box_pattern("B2", {{5.3f, 4.7f, 5.3f, 4.7f}}));
    owned.emplace_back(box_pattern("A2", {{7.3f, 6.7f, 7.3f, 6.7f}}));
    owned.emplace_back(box_pattern("Z9", {}));
    std::snprintf(owned[4]->description, sizeof owned[4]->description, "kept");
    std::vector<Pattern*> list;
    for (const PatternPtr& p : owned) list.push_back(p.get());
    const std::vector<std::string> paths = {"/d/s1/1/pdata/1/2rr", "/d/s2/1/pdata/1/2rr", "/d/s3/1/pdata/1/2rr"};
    const std::vector<std::string> codes = {"A1 B1", "A1 B2", "A2 B1"};
    const std::vector<std::string> fragments = {"A1", "A2", "B1", "B2"};
    // The references run parallel to the fragments, so the second one belongs to A2. It takes
    // precedence over a search through the spectra, although s3 has A2 in its code.
    const std::vector<std::string> references = {"", "/x/r1/1/pdata/1/2rr", "", ""};
    const std::string report = dir_.file("reference_names.txt");
    testing::internal::CaptureStdout();
    plat::script_push(plat::step_close());  // the report shown
    zanthe_reference_search(paths, codes, fragments, references, list.data(), 5, report.c_str(), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    // A1 occurs in s1 together with B1, whose box lies inside its own, and in s2 together with B2,
    // which is far away. The second is chosen although it comes later in the list.
    EXPECT_STREQ(owned[0]->description, "s2_1_1");  // least overlap
    EXPECT_STREQ(owned[3]->description, "r1_1_1");  // from the input file
    EXPECT_STREQ(owned[4]->description, "kept");
    EXPECT_NE(out.find("WARNING: pattern Z9 not found in input file\n"), std::string::npos) << out;
    const std::string text = read_file(report);
    EXPECT_EQ(text.rfind("\nLooking for reference data sets\n\npattern  ref-spectrum   structcode\n\n"
                         "A1        s2_1_1        A1 B2\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("A2        r1_1_1, taken from input file\n\n"), std::string::npos) << text;
    // Here patterns are compared only within one binding site, A1 with A2 and B1 with B2, so the
    // overlap of A1 and B1 does not count and both show 0. The total analysis further down
    // compares across sites and marks A1 as overlapped.
    EXPECT_NE(text.find("\npattern overlap analysis, same binding site\npatterns    boxes  overlap\n"
                        "A1            1    0\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("B2            1    0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("B1            1    0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\ntotal overlap analysis\nA1            1   **  all boxes overlap !\n"), std::string::npos)
        << text;

    // A report that cannot be written: the descriptions all the same.
    std::snprintf(owned[0]->description, sizeof owned[0]->description, "x");
    testing::internal::CaptureStdout();
    zanthe_reference_search(paths, codes, fragments, references, list.data(), 5,
                            dir_.file("no/such/report.txt").c_str(), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(owned[0]->description, "s2_1_1");
    EXPECT_FALSE(fs::exists(dir_.file("no/such/report.txt")));
}

// With a reference pattern, a candidate where a fragment reaches under a
// tenth of the reference integral has quality 0: chosen only when nothing is
// better.
TEST_F(CombichemRunTest, ReferenceSearchByQuality) {
    add_patterns();
    Pattern* ref = box_pattern("REF", {{8.8f, 8.2f, 8.8f, 8.2f}});
    // The reference is added last, so its index is count - 1, which the quality calls below rely
    // on. Its box surrounds the core peak at 8.5 ppm that the spectrum helper writes.
    ASSERT_EQ(pattern_pool_add(ref), 1);
    const std::vector<std::string> paths = {spectrum("w1", {"A1", "B1"}, {"A1"}), spectrum("w2", {"A1", "B1"}),
                                            spectrum("w3", {"A2", "B2"}, {"B2"})};
    const std::vector<std::string> codes = {"A1 B1", "A1 B1", "A2 B2"};
    std::string details;
    const std::vector<std::string> words = {"A1", "B1"};
    const int count = pattern_pool_count();
    // In w1 the A1 peak has 5.0e3 against 1.0e5 for the core peak. That is a twentieth and under
    // the limit of a tenth, so the quality of the whole spectrum is 0 although B1 is strong.
    EXPECT_EQ(reference_quality(pattern_pool_list(), count, count - 1, words, paths[0], &details), 0.0);
    EXPECT_EQ(details.rfind("ref: ", 0), 0u);
    const double good = reference_quality(pattern_pool_list(), count, count - 1, words, paths[1], &details);
    EXPECT_GT(good, 0.0);
    EXPECT_NE(details.find("B1 "), std::string::npos);
    testing::internal::CaptureStdout();
    zanthe_reference_search(paths, codes, {"A1", "A2", "B1", "B2"}, {"", "", "", ""}, pattern_pool_list(), count,
                            nullptr, 0);
    testing::internal::GetCapturedStdout();
    // w1 also has A1 in its code and comes first, but its quality is 0, so w2 is taken. For B2
    // there is no choice: w3 is the only spectrum with it and is used in spite of the weak peak.
    EXPECT_STREQ(pattern_list_find(pattern_pool_list(), count, "A1")->description, "w2_1_1");
    EXPECT_STREQ(pattern_list_find(pattern_pool_list(), count, "B2")->description, "w3_1_1");  // the only one
    EXPECT_STREQ(ref->description, "w2_1_1");  // the first pattern found with a good reference
}

// Covers the two ways the overlap command ends early: a cancelled form, and an input file that
// mixes a 2D and a 1D spectrum. Both return -1.
TEST_F(CombichemRunTest, OverlapCommandFailures) {
    add_patterns();
    // Cancel of the form: nothing written.
    plat::script_push(plat::step_click("Cancel"));
    EXPECT_EQ(zanthe_overlap_analysis(pattern_pool_list(), pattern_pool_count()), -1);
    EXPECT_FALSE(fs::exists(dir_.file("reference_names.txt")));
    // Mixed dimensions.
    const std::string one = dir_.path() + "/lib/m1/1/pdata/1/1r";
    ASSERT_EQ(vexa_demo::write_1d(one, 1024, 100.0, 1000.0, 10.0, {}), 0);
    // The 2D spectrum comes first and the 1D one second, so the mismatch can only be noticed after
    // the first entry has been read. The form is confirmed, and the second queued step answers the
    // error message.
    store_parameters(dir_.write("mixed.txt", "FRAGMENTS\nA1\nEND\nFILELIST\n" + spectrum("m2", {"A1"}) +
                                                 " A1\n" + one + " A1\nEND\n"));
    plat::script_push(plat::step_click("OK"));
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    testing::internal::CaptureStdout();
    EXPECT_EQ(zanthe_overlap_analysis(pattern_pool_list(), pattern_pool_count()), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(shown().back().text.rfind("error in Zanthe input file", 0), 0u) << shown().back().text;
}

// --- the batch commands -------------------------------------------------------------------------

class CombichemBatchTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
    }
    void TearDown() override {
        GuiTest::TearDown();
    }
    // Runs one batch command as if from the command line and keeps its standard output in out_ for
    // the checks. The working directory is switched for the duration of the call, so relative
    // names such as lib.txt and patterns.txt refer to the test's own folder.
    int run(std::vector<std::string> args) {
        vexa_test::ScopedCwd cwd(dir_.path());
        std::vector<std::string> texts = {"prog", "-c"};
        texts.insert(texts.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // The pointers refer to the strings in texts, so that vector must not change from here on.
        // The closing null follows the usual layout of argv and is not part of the count passed
        // below.
        for (auto& t : texts) argv.push_back(t.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        const int code = run_batch_command(static_cast<int>(texts.size()), argv.data());
        out_ = testing::internal::GetCapturedStdout();
        return code;
    }
    std::vector<std::string> noise() {
        return {"noise_left_ppm=9.8", "noise_right_ppm=9.0", "noise_bottom_ppm=9.8", "noise_top_ppm=9.0",
                "n_standard_deviation=50"};
    }
    // The data are written under an absolute path, but the relative one is returned, since the
    // commands run inside the folder. With experiment 10 and processing 1 the label becomes, for
    // example, s1_10_1.
    std::string write(const std::string& name, const std::vector<vexa_demo::Peak2d>& peaks) {
        const std::string path = dir_.path() + "/" + name + "/10/pdata/1/2rr";
        EXPECT_EQ(vexa_demo::write_2d(path, 128, 256, 100.0, 1000.0, 10.0, peaks), 0);
        return name + "/10/pdata/1/2rr";
    }
    std::string out_;
};

// The first command writes patterns.txt from the spectra and the second one tests the same spectra
// against it. Each pattern should therefore be found in the spectrum it was made from and nowhere
// else.
TEST_F(CombichemBatchTest, DefineThenVerifyPatterns) {
    const std::string s1 = write("s1", {{2.0, 2.0, 1e5}, {5.0, 5.0, 1e5}});
    const std::string s2 = write("s2", {{2.0, 7.0, 1e5}});
    const std::string blank = write("s3", {});
    // Both layouts of the input file: the library's and a file list.
    for (const std::string lib : {"FILELIST\n" + s1 + " A1\n" + s2 + " A2\n" + blank + " A3\nEND\n",
                                  "# input\nFILELIST\n" + s1 + " A1\n" + s2 + " A2\n" + blank + " A3\nEND\n"}) {
        dir_.write("lib.txt", lib);
        std::vector<std::string> args = {"command=auto_define_pattern", "input_file=lib.txt", "peak_eps_w1=0.05",
                                         "peak_eps_w2=0.05", "min_size_w1=0.3", "min_size_w2=0.3"};
        for (const std::string& a : noise()) args.push_back(a);
        ASSERT_EQ(run(args), 0) << out_;
        // The blank s3 is reported on standard output and skipped. The command still returns 0,
        // because the other two spectra gave patterns.
        EXPECT_NE(out_.find("ATTENTION: No peaks found, no pattern generated\n"), std::string::npos) << out_;
        const std::string patterns = read_file(dir_.file("patterns.txt"));
        EXPECT_EQ(patterns.rfind("$##980301", 0), 0u);
        std::FILE* f = std::fopen(dir_.file("patterns.txt").c_str(), "r");
        ASSERT_NE(f, nullptr);
        Pattern* read[4] = {};
        // There is room for three patterns while two are expected, so an extra one for the blank
        // spectrum would show up in the count.
        ASSERT_EQ(pattern_read_all(read, 3, f), 2);
        std::fclose(f);
        EXPECT_STREQ(read[0]->name, "s1_10_1");
        // The two peaks of s1 are 3 ppm apart, far beyond the distance of 0.05 ppm for joining
        // them, so they become two boxes. s2 has one peak and one box.
        EXPECT_EQ(read[0]->count, 2);
        EXPECT_STREQ(read[1]->name, "s2_10_1");
        EXPECT_EQ(read[1]->count, 1);
        for (Pattern* p : read) pattern_free(p);
        EXPECT_NE(read_file(dir_.file("Vexa.prot")).find("No error during command execution"), std::string::npos);
    }

    // This uses the lib.txt and patterns.txt left by the last pass of the loop, so it cannot run
    // on its own.
    std::vector<std::string> args = {"command=auto_verify_pattern", "input_file=lib.txt", "pattern_file=patterns.txt",
                                     "output_file=verify.txt", "threshold=1.0"};
    for (const std::string& a : noise()) args.push_back(a);
    ASSERT_EQ(run(args), 0) << out_;
    const std::string table = read_file(dir_.file("verify.txt"));
    EXPECT_NE(table.find("type of verification  : a) simple thresholding\n"), std::string::npos) << table;
    // No codes: the label "\n" and a blank summary; both patterns found in
    // their own spectrum only.
    EXPECT_NE(table.find("\n\ndata          \n\ns1_10_1        \ns1_10_1 +       "), std::string::npos) << table;
    // The number of value columns follows the pattern: s1_10_1 has two boxes and prints two
    // fields, s2_10_1 has one. In s3 both patterns are absent and all fields are dots.
    EXPECT_NE(table.find("\ns2_10_1 -       ......  \ns2_10_1        \ns1_10_1 -       ......  ......  \n"
                         "s2_10_1 +       100.00  \n"),
              std::string::npos)
        << table;
    EXPECT_NE(table.find("s3_10_1        \ns1_10_1 -       ......  ......  \ns2_10_1 -       ......  \n"),
              std::string::npos)
        << table;
}

// Each failing command returns -2 and writes its reason to Vexa.prot, so the code alone does not
// tell the causes apart and the text is checked too. The argument lists are reused, with single
// elements replaced by position.
TEST_F(CombichemBatchTest, Failures) {
    const std::string blank = write("s3", {});
    dir_.write("lib.txt", "FILELIST\n" + blank + " A3\nEND\n");
    std::vector<std::string> define = {"command=auto_define_pattern", "input_file=lib.txt", "peak_eps_w1=0.05",
                                       "peak_eps_w2=0.05", "min_size_w1=0.3", "min_size_w2=0.3"};
    for (const std::string& a : noise()) define.push_back(a);
    EXPECT_EQ(run(define), -2);
    EXPECT_NE(read_file(dir_.file("Vexa.prot")).find("No patterns found"), std::string::npos);
    // A pattern made but "patterns.txt" not writable (a folder of that name).
    const std::string one = write("s4", {{2.0, 2.0, 1e5}});
    dir_.write("lib1.txt", "FILELIST\n" + one + " A1\nEND\n");
    // A folder with the name of the output file makes opening it for writing fail. It is created
    // only now, since the case before it has to fail for lack of patterns.
    fs::create_directories(dir_.file("patterns.txt/x"));
    define[1] = "input_file=lib1.txt";
    EXPECT_EQ(run(define), -2);
    EXPECT_NE(read_file(dir_.file("Vexa.prot")).find("Can't write to patterns.txt"), std::string::npos);

    std::vector<std::string> verify = {"command=auto_verify_pattern", "input_file=lib.txt",
                                       "pattern_file=missing.txt", "output_file=verify.txt", "threshold=1.0"};
    for (const std::string& a : noise()) verify.push_back(a);
    EXPECT_EQ(run(verify), -2);
    EXPECT_NE(read_file(dir_.file("Vexa.prot")).find("pattern file cannot be opened"), std::string::npos);
    // The file has a valid first line but no pattern after it. It can be opened, so the message
    // differs from the one for a missing file.
    dir_.write("empty.txt", "$##980301\n\n");
    verify[2] = "pattern_file=empty.txt";
    EXPECT_EQ(run(verify), -2);
    EXPECT_NE(read_file(dir_.file("Vexa.prot")).find("No patterns in pattern file"), std::string::npos);

    // An output file that cannot be written.
    Pattern* p = pattern_new(nullptr);
    std::snprintf(p->name, sizeof p->name, "Q");
    p->dim = 2;
    const float c[4] = {2.3f, 1.7f, 2.3f, 1.7f};
    pattern_add_item(p, c, "");
    std::string text;
    // Writing the text leaves the pattern with the caller, who frees it once the text has been
    // made.
    ASSERT_EQ(pattern_write_all_text(&p, 1, &text), 1);
    pattern_free(p);
    dir_.write("q.txt", text);
    verify[2] = "pattern_file=q.txt";
    verify[3] = "output_file=" + dir_.file("no/such/dir/verify.txt");
    EXPECT_EQ(run(verify), -2);
    EXPECT_NE(read_file(dir_.file("Vexa.prot")).find("Can't write to " + dir_.file("no/such/dir/verify.txt")),
              std::string::npos);
    verify[3] = "output_file=verify.txt";
    // The same command succeeds as soon as the output path is writable, which shows that the path
    // was the only cause of the failure before. A blank spectrum is no error here: Q is just
    // listed as absent.
    EXPECT_EQ(run(verify), 0) << out_;
    EXPECT_NE(read_file(dir_.file("verify.txt")).find("s3_10_1        \nQ       -       ......  \n"), std::string::npos);
}

}  // namespace
