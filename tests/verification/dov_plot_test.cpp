// Plots of library spectra with their fragment patterns: which spectra the
// plot option chooses, one complete PostScript document per spectrum, the
// reduced 2D data and its levels, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "common/temp_dir.h"
#include "data/combichem_records.h"
#include "display/display_register.h"
#include "display/display_types.h"
#include "display/plot_common.h"
#include "display/w_pl_lib.h"
#include "forms/forms_fixture.h"
#include "patterns/pattern.h"
#include "platform/print_device.h"
#include "platform/print_setup.h"
#include "platform/script_queue.h"
#include "synthetic_library.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "verification/dov_plot.h"

namespace {

namespace fs = std::filesystem;
using vexa_test::read_file;

// What the recording contour call was handed.
struct ContourCall {
    int rows = 0, columns = 0;
    std::vector<int32_t> levels;
    // Worked out by the recorder from the data it receives, so that the test can compare the first
    // level with it.
    int32_t noise = 0;
};
// Global because the recorder is a plain function and cannot carry a pointer to the test. TearDown
// empties it.
std::vector<ContourCall> g_contours;

// Stands in for the contour drawing: it draws nothing and reports success. The 32 level words are
// copied, since the structure belongs to the caller.
int record_contour(SpectrumHeader*, const Region*, int, const int32_t* data, int rows, int columns,
                   const ContourLevels* levels, const ContourColours*, PlotParams*) {
    ContourCall c;
    c.rows = rows;
    c.columns = columns;
    c.levels.assign(levels->words, levels->words + 32);
    c.noise = static_cast<int32_t>(int_array_noise_level(data, rows * columns, 3.0));
    g_contours.push_back(c);
    return 0;
}

// A V2000 molfile with two carbon atoms and one single bond. The format has fixed columns, so the
// blanks matter.
constexpr const char kEthane[] =
    "ethane\n  test\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.5400    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0  0  0  0\nM  END\n";

// Types path into the file field of the open form.
plat::ScriptStep answer_path(std::string path) {
    // The step runs after this function has returned, so the lambda holds its own copy of the
    // path. field_table and controls run in parallel, and the first file field found is the one
    // filled.
    return forms_test::check([path](DialogRecord* d) {
        for (std::size_t i = 0; i < d->field_table.size(); ++i)
            if (d->field_table[i].type == kDialogFileOpen || d->field_table[i].type == kDialogFileSave) {
                ButtonTextSet(d->controls[i], path.c_str());
                return;
            }
        ADD_FAILURE() << "no file field";
    });
}

// Fixture that builds a small spectrum library and patterns, queues the answers to the dialogs and
// then runs the plot. The queue is read in order, so answers must be pushed before plot() in the
// order the questions come.
class PatternPlotTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        ToplevelSet(vexa_test::make_test_toplevel("PatternPlotTop"));
        display_register();  // traces on the plot device, as at the program's start
    }
    // This also runs after a failed ASSERT, so neither the recorder nor an open plot document
    // reaches the next test. The document is ended before the device is reset, and the patterns,
    // which the test owns, are freed here.
    void TearDown() override {
        combichem_plot_contour_install(nullptr);
        g_contours.clear();
        plot_end_document();
        plot_device() = PlotDevice{};
        for (Pattern* p : patterns_) pattern_free(p);
        ToplevelSet(nullptr);
        GuiTest::TearDown();
        close_new_windows();
    }
    // A 2D library spectrum of the named fragments.
    std::string spectrum(const std::string& name, const std::vector<std::string>& fragments) {
        // The plot name comes from this path: compound c1 with experiment 1 and processing 1
        // becomes c1_1_1. The write is checked with EXPECT because ASSERT cannot be used in a
        // function that returns a value.
        const std::string path = dir_.path() + "/lib/" + name + "/1/pdata/1/2rr";
        EXPECT_EQ(synthetic_library::write_compound_2d(path, fragments), 0);
        return path;
    }
    void pattern(const char* name, const char* description) {
        namespace lib = synthetic_library;
        // The name must be one of kFragments, as the search result is used without comparing it
        // with the end.
        const auto f = std::find_if(std::begin(lib::kFragments), std::end(lib::kFragments),
                                    [&](const lib::Fragment& x) { return std::string(x.name) == name; });
        Pattern* p = lib::make_pattern(name, {lib::box_at(f->f1, f->f2)});
        // The description names the pattern's reference spectrum, written like a plot name; plot
        // option 2 selects by it.
        std::snprintf(p->description, sizeof p->description, "%s", description);
        patterns_.push_back(p);
    }
    combichem_parameter parameters(int option, const std::string& folder = "plots") {
        // All other fields start at zero, overwrite included. The folder is only named here, not
        // created.
        combichem_parameter p{};
        std::snprintf(p.plot_path, sizeof p.plot_path, "%s", dir_.file(folder).c_str());
        p.plot_option = option;
        return p;
    }
    // The printer the plot form asks for and the form's OK.
    void confirm_plot_forms() {
        plat::PrintSetup s;
        s.file = dir_.file("printer.pdf");
        s.dpi = 150;
        plat::script_push(plat::step_print_setup(s));
        plat::script_push(plat::step_click("OK"));
    }
    int plot(combichem_parameter& p, const std::vector<std::string>& spectra, const std::vector<std::string>& codes,
             const std::vector<int>* verdicts = nullptr) {
        // The program's output is caught so that a test can look for messages in stdout_. Nothing
        // may return between the capture and its end.
        testing::internal::CaptureStdout();
        const int rc = combichem_plot_patterns(&p, spectra, codes, patterns_, verdicts);
        stdout_ = testing::internal::GetCapturedStdout();
        return rc;
    }
    static std::vector<std::string> files(const std::string& folder) {
        std::vector<std::string> out;
        // With the error code a missing folder gives an empty list instead of an exception. The
        // names are sorted because directory order is not fixed.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // A complete PostScript document that shows the title.
    static void expect_document(const std::string& path, const std::string& title) {
        // The header must be at position 0, and the last 16 characters must be the trailer and end
        // marks. The size check comes first, as a shorter text would make the unsigned subtraction
        // wrap. An empty title matches any document.
        const std::string ps = read_file(path);
        EXPECT_EQ(ps.rfind("%!PS-Adobe-3.0\n", 0), 0u) << path;
        ASSERT_GT(ps.size(), 16u) << path;
        EXPECT_EQ(ps.substr(ps.size() - 16), "%%Trailer\n%%EOF\n") << path;
        EXPECT_NE(ps.find(title), std::string::npos) << path << " lacks " << title;
    }
    std::vector<Pattern*> patterns_;
    std::string stdout_;
};

TEST_F(PatternPlotTest, PlotOptionChoosesTheSpectra) {
    const std::vector<std::string> spectra = {spectrum("c1", {"A1", "B1"}), spectrum("c2", {"A2", "B2"}),
                                              spectrum("c3", {"A1"})};
    const std::vector<std::string> codes = {"A1 B1", "A2 B2", "A1 B3"};
    pattern("A1", "c2_1_1");
    pattern("B1", "");
    // One verdict per spectrum, in the same order: 1 is chosen by option 3, -2 by option 4 and -1
    // by option 5.
    const std::vector<int> verdicts = {1, -2, -1};
    struct Case {
        int option;
        const std::vector<int>* verdicts;
        std::vector<std::string> plotted;
    };
    // Option 2 finds only c2, because A1 names it and the empty description of B1 adds nothing.
    // Option 0 plots nothing, yet the run still returns 0.
    const Case cases[] = {
        {1, nullptr, {"c1_1_1.ps", "c2_1_1.ps", "c3_1_1.ps"}},
        {2, nullptr, {"c2_1_1.ps"}},  // the reference spectrum of A1
        {3, nullptr, {}},             // no verdicts: nothing
        {3, &verdicts, {"c1_1_1.ps"}},
        {4, &verdicts, {"c2_1_1.ps"}},
        {5, &verdicts, {"c3_1_1.ps"}},
        {0, &verdicts, {}},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "option " << c.option << (c.verdicts ? " with verdicts" : ""));
        // Each case gets its own folder, so no files from an earlier case are listed or raise the
        // overwrite question.
        combichem_parameter p = parameters(c.option, "plots" + std::to_string(k++));
        confirm_plot_forms();
        ASSERT_EQ(plot(p, spectra, codes, c.verdicts), 0);
        EXPECT_EQ(files(p.plot_path), c.plotted);
        for (const std::string& f : c.plotted) {
            const std::string name = f.substr(0, f.size() - 3);
            // The digit after the c gives the index: c2_1_1 has '2' - '1' = 1, so the title must
            // carry codes[1], "A2 B2". This holds for single digits only.
            const std::size_t i = static_cast<std::size_t>(name[1] - '1');
            expect_document(std::string(p.plot_path) + "/" + f, " " + name + "  " + codes[i]);
        }
    }
    EXPECT_FALSE(fs::exists(dir_.file("printer.pdf")));  // the printer of the form is never written
}

TEST_F(PatternPlotTest, LargeSpectraArePlottedFromReducedDataAnd1dAsTraces) {
    const std::string big = dir_.path() + "/lib/big/1/pdata/1/2rr";
    // 1024 x 1024 is 1048576 points, four times the limit of 262144 checked below, so this
    // spectrum must be reduced.
    ASSERT_EQ(vexa_demo::write_2d(big, 1024, 1024, 100.0, 1000.0, 10.0, {{5.0, 5.0, 1.0e6}, {2.0, 2.0, 1.0e5}}), 0);
    const std::string one = dir_.path() + "/lib/one/1/pdata/1/1r";
    ASSERT_EQ(synthetic_library::write_compound_1d(one, {"A1"}), 0);
    pattern("A1", "");
    combichem_plot_contour_install(record_contour);
    combichem_parameter p = parameters(1);
    confirm_plot_forms();
    ASSERT_EQ(plot(p, {big, one}, {"A1", "A1"}), 0);
    ASSERT_EQ(g_contours.size(), 1u);  // the 1D spectrum is drawn as a trace
    const ContourCall& c = g_contours[0];
    EXPECT_LE(static_cast<long>(c.rows) * c.columns, 262144L);
    // The lower bound, 235929 points, keeps the reduction from throwing away more than needed; 512
    // x 512 would meet both bounds exactly.
    EXPECT_GE(static_cast<long>(c.rows) * c.columns, 262144L * 9 / 10);
    EXPECT_EQ(c.levels[0], 17);
    EXPECT_EQ(c.levels[1], c.noise);
    // Words 1 to 16 hold the levels, starting at the noise. Each is 1.1 times the one before, cut
    // to an integer before the next step: 100, 110, 121, 133. The words after them are zero.
    for (int k = 2; k <= 16; ++k) EXPECT_EQ(c.levels[k], static_cast<int32_t>(c.levels[k - 1] * 1.1)) << k;
    for (int k = 17; k < 32; ++k) EXPECT_EQ(c.levels[k], 0);
    expect_document(dir_.file("plots/big_1_1.ps"), "");  // the title goes with the contours
    expect_document(dir_.file("plots/one_1_1.ps"), " one_1_1  A1");
    // The trace: a line from each point to the next.
    const std::string trace = read_file(dir_.file("plots/one_1_1.ps"));
    // Counts the drawn line pieces by their ending in the PostScript text. The search resumes one
    // character further on, so no match is counted twice.
    std::size_t joins = 0;
    for (std::size_t at = trace.find(" l s\n"); at != std::string::npos; at = trace.find(" l s\n", at + 1)) ++joins;
    EXPECT_GT(joins, 500u);
}

TEST_F(PatternPlotTest, PlotPathQuestionsAndRefusals) {
    const std::vector<std::string> spectra = {spectrum("c1", {"A1"}), spectrum("c2", {"A2"})};
    const std::vector<std::string> codes = {"A1", "A2"};
    pattern("A1", "");
    // A plot path that cannot be made.
    dir_.write("file.txt", "x");
    // file.txt is an ordinary file, so no folder can be made below it.
    combichem_parameter bad = parameters(1, "file.txt/plots");
    confirm_plot_forms();
    // Answers the error box that follows the plot forms.
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    EXPECT_EQ(plot(bad, spectra, codes), -1);
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().text, "Error: can't write to " + dir_.file("file.txt/plots"));
    EXPECT_EQ(plot_device().dc, nullptr);

    // A plot file that cannot be written is skipped, the other is plotted.
    fs::create_directories(dir_.file("plots/c1_1_1.ps"));
    combichem_parameter p = parameters(1);
    p.overwrite = 1;  // no question
    confirm_plot_forms();
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    // One skipped file does not fail the run: the result is still 0.
    ASSERT_EQ(plot(p, spectra, codes), 0);
    EXPECT_EQ(shown().back().text, "plot file not writeable");
    expect_document(dir_.file("plots/c2_1_1.ps"), " c2_1_1  A2");

    // Files in the plot path: No asks for another path, Cancel ends.
    p.overwrite = 0;
    plat::script_push(plat::step_answer(plat::BoxResult::No));
    plat::script_push(plat::step_click("Cancel"));
    // The count of messages before the call is the index of the first new one, which must be the
    // overwrite question.
    const std::size_t before = shown().size();
    EXPECT_EQ(plot(p, spectra, codes), -1);
    ASSERT_GT(shown().size(), before);
    EXPECT_EQ(shown()[before].text, "overwrite existing plot files");
    // ... or gives the new path, remembered under "plot path".
    const std::string other = dir_.file("other");
    // The order is the No to the question, the new path, the OK of that form and then the usual
    // plot forms.
    plat::script_push(plat::step_answer(plat::BoxResult::No));
    plat::script_push(answer_path(other));
    plat::script_push(plat::step_click("OK"));
    confirm_plot_forms();
    ASSERT_EQ(plot(p, spectra, codes), 0);
    EXPECT_EQ(files(other), (std::vector<std::string>{"c1_1_1.ps", "c2_1_1.ps"}));
    char remembered[kSettingsTextSize] = "";
    ASSERT_EQ(settings_load("plot path", "%s", remembered), 0);
    EXPECT_EQ(std::string(remembered), other);
    // Cancel of the plot form ends with -1 and leaves no device open.
    combichem_parameter q = parameters(1, "fresh");
    plat::PrintSetup s;
    s.file = dir_.file("printer.pdf");
    plat::script_push(plat::step_print_setup(s));
    plat::script_push(plat::step_click("Cancel"));
    // Here the printer is accepted but the form is cancelled, so the device must be closed again
    // and no plot file may be left.
    EXPECT_EQ(plot(q, spectra, codes), -1);
    EXPECT_EQ(plot_device().dc, nullptr);
    EXPECT_TRUE(files(q.plot_path).empty());
}

TEST_F(PatternPlotTest, MoleculesOfTheCompounds) {
    const std::vector<std::string> spectra = {spectrum("c1", {"A1"}), spectrum("c2", {"A1"}), spectrum("c3", {"A1"})};
    pattern("A1", "");
    // The molecule file lies in the compound's folder and carries its name. c1 has a readable one,
    // c2 a broken one and c3 none.
    dir_.write("lib/c1/c1.mol", kEthane);
    dir_.write("lib/c2/c2.mol", "not a molecule\n");
    combichem_parameter p = parameters(1);
    confirm_plot_forms();
    // A single answer is queued, for the one broken file; c3 without a file raises no message.
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));  // the molecule reader's message
    ASSERT_EQ(plot(p, spectra, {"A1", "A1", "A1"}), 0);
    EXPECT_NE(stdout_.find("mol file = " + dir_.file("lib/c1/c1.mol") + "\n"), std::string::npos) << stdout_;
    // The file name is printed for c2 as well, although reading that molecule fails.
    EXPECT_NE(stdout_.find("mol file = " + dir_.file("lib/c2/c2.mol") + "\n"), std::string::npos) << stdout_;
    // The pattern's name is drawn after the molecule: the spectrum with the
    // unreadable molecule ends its document without it, the run goes on.
    for (const char* name : {"c1", "c2", "c3"}) expect_document(dir_.file(std::string("plots/") + name + "_1_1.ps"), name);
    // The search is for the pattern name as a PostScript string of its own. The title also
    // contains A1, so looking for the bare name would succeed even for c2.
    EXPECT_NE(read_file(dir_.file("plots/c1_1_1.ps")).find("(A1) t"), std::string::npos);
    EXPECT_EQ(read_file(dir_.file("plots/c2_1_1.ps")).find("(A1) t"), std::string::npos);
    EXPECT_NE(read_file(dir_.file("plots/c3_1_1.ps")).find("(A1) t"), std::string::npos);
}

}  // namespace
