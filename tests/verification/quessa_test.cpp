// Ligand screening: run record, settings, rules file, input file, the
// evaluation of the experiments, the result file, the wizard, the result
// panel and the match commands of the screening menu.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/cpress_lib.h"
#include "demo_data.h"
#include "dov_window_fixture.h"
#include "forms/forms_fixture.h"
#include "profiling/KbList.h"
#include "profiling/MvRelative.h"
#include "profiling/kb_compound.h"
#include "toolkit/CommonShell.h"
#include "toolkit/WShell.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "verification/dov_match.h"
#include "vuvod/match_run.h"
#include "verification/dov_menus.h"
#include "verification/quessa.h"
#include "viewer/model/model_window.h"

namespace {

using vexa_test::read_file;

// Quantities per compound name: the spectra without and with competitor.
std::map<std::string, std::pair<double, double>> g_amounts;
std::vector<std::string> g_quantified;  // "reference|test" per call

// Changes and status of the recorded quantities, as the relative
// quantification gives them.
int recording_quantifier(const char* reference, const char* const* tests, int n, double, KbCompoundList*,
                         double* changes, std::uint32_t* status, int, int, double threshold, int) {
    // The evaluation hands over one test spectrum per call, the one with competitor, which is why
    // reading tests[0] alone is enough.
    EXPECT_EQ(n, 1);
    g_quantified.push_back(std::string(reference) + "|" + tests[0]);
    std::size_t k = 0;
    // The names come from the current run and not from the compound list passed in, so a run has
    // to be made current before it is calculated. Without one, the list is empty and nothing is
    // written.
    for (const std::string& name : quessa_current() ? quessa_current()->compounds : std::vector<std::string>{}) {
        // Results go in compound order, one status and one change per name. A name without
        // recorded amounts is created with 0 and 0 by the map access, so it counts as absent from
        // both spectra.
        status[k] = mv_relative_status(g_amounts[name].first, g_amounts[name].second, threshold, &changes[k]);
        ++k;
    }
    return 0;
}

// Reports failure without touching changes or status, which takes the menu command down its error
// path.
int failing_quantifier(const char*, const char* const*, int, double, KbCompoundList*, double*, std::uint32_t*, int,
                       int, double, int) {
    return -1;
}

// The lines of text after its header (the lines up to the first "#!" alone).
std::string after_header(const std::string& text) {
    // Header lines start with the mark and a blank, so the mark directly followed by a line end
    // matches only the closing line. Its three characters are skipped; text without such a line
    // comes back whole, which makes a failed comparison easy to read.
    const std::size_t end = text.find("#!\n");
    return end == std::string::npos ? text : text.substr(end + 3);
}

// The install directory, the quantifier and the current run are process-wide, so the fixture
// replaces them for one test and puts them back. Tests give the compound amounts in g_amounts and
// read the calls made from g_quantified.
class QuessaTest : public dov_window_test::ToolWindowTest {
protected:
    // The base comes first because the temporary directory and the window services are its work.
    // The old install directory has to be read before the path is overwritten.
    void SetUp() override {
        ToolWindowTest::SetUp();
        saved_install_ = install_dir();
        install_ = dir_.file("install");
        std::filesystem::create_directories(install_);
        // The stored path ends in a slash, which the rules file's name relies on: it is expected
        // as the install directory, one slash and quessa_rules.txt.
        std::snprintf(g_install_paths.install_dir, sizeof g_install_paths.install_dir, "%s/", install_.c_str());
        old_quantifier_ = quessa_set_quantifier(recording_quantifier);
        g_amounts.clear();
        g_quantified.clear();
        // Drops a run that an earlier test may have left, since several tests depend on starting
        // without one.
        quessa_set_current(nullptr);
    }
    // Undoes SetUp in reverse, with the base last. The install path goes back as it was read, so
    // no slash is added here.
    void TearDown() override {
        quessa_set_current(nullptr);
        quessa_set_quantifier(old_quantifier_);
        std::snprintf(g_install_paths.install_dir, sizeof g_install_paths.install_dir, "%s", saved_install_.c_str());
        ToolWindowTest::TearDown();
    }
    // A new record also takes in the rules file if there is one, so what a test has written to the
    // install directory decides the fields it gets.
    QuessaPtr fresh() {
        QuessaPtr s;
        EXPECT_EQ(quessa_new(&s), 0);
        return s;
    }
    // A knowledge base of the compounds (the first one the reference).
    std::string kb_file(const std::vector<std::string>& names) {
        KbCompoundList list;
        // The first name gets kind 0, the reference, and the others kind 1. Every compound has one
        // region from 2.0 down to 1.9, enough for a valid entry.
        for (std::size_t i = 0; i < names.size(); ++i) {
            auto c = kb_compound_new();
            std::snprintf(c->name, kKbNameSize, "%s", names[i].c_str());
            c->kind = i == 0 ? 0 : 1;
            c->region_count = 1;
            c->region_x1[0] = 2.0;
            c->region_x2[0] = 1.9;
            std::snprintf(c->multip[0], kKbMultipSize, "S");
            // The list takes over the compound, so c must not be used after this line.
            kb_append_compound(&list, std::move(c));
        }
        // The file name is fixed, so a second call in the same test replaces the first knowledge
        // base.
        const std::string path = dir_.file("kb.txt");
        EXPECT_EQ(kb_write(&list, path.c_str()), 0);
        return path;
    }
    std::string saved_install_, install_;
    QuessaQuantifier old_quantifier_ = nullptr;
};

TEST_F(QuessaTest, NewRecordDefaultsAndRulesRoundTrip) {
    run_in(kDovModeQuessa, [&](ShellRecord*) {
        QuessaPtr s = fresh();
        // The four places stand for 1D, STD, LOGSY and CPMG in this order, in use as in
        // experiments and pair_given. A new record has the first two switched on.
        EXPECT_EQ(s->use, (std::array<int, 4>{1, 1, 0, 0}));
        for (const QuessaExperiment& x : s->experiments) {
            EXPECT_DOUBLE_EQ(x.noise_factor, 3.5);
            EXPECT_DOUBLE_EQ(x.significance, 0.2);
        }
        EXPECT_EQ(s->input_file, "input.txt");
        EXPECT_EQ(s->result_file, "result.txt");
        EXPECT_EQ(s->rules_file, install_ + "/quessa_rules.txt");
        // No rules file: the fields stay cleared.
        EXPECT_EQ(s->reference_vuvod, "");
        EXPECT_EQ(s->vuvod_in_sql, 0);
        const std::string base = dir_.file("refs");
        std::filesystem::create_directories(base + "/ref/caffeine/1D");
        // One byte is enough, because looking up a reference path asks for the file and doesn't
        // load a spectrum.
        dir_.write("refs/ref/caffeine/1D/1r.cpr", "x");
        s->reference_type = "1D";
        // The name ends in two slashes and a backslash on purpose. Writing and reading the rules
        // keep them as they are; quessa_check_vuvod is the step that cuts them off.
        s->reference_vuvod = base + "//\\";
        s->vuvod_in_sql = 0;
        ASSERT_EQ(quessa_write_rules(s.get()), 0);
        EXPECT_EQ(read_file(s->rules_file), "EXPERIMENT_TYPE = 1D\nVUVOD = " + base + "//\\\nSQL_VUVOD = 0\n");
        // The second record has read the rules file just written, which completes the round trip
        // without an explicit read.
        QuessaPtr t = fresh();
        EXPECT_EQ(t->reference_type, "1D");
        EXPECT_EQ(t->reference_vuvod, base + "//\\");
        EXPECT_EQ(quessa_check_vuvod(t.get()), 1);
        EXPECT_EQ(t->reference_vuvod, base);
        std::string path;
        EXPECT_EQ(quessa_reference_path(t.get(), "caffeine", &path), 0);
        // A reference lies at base, ref, compound name, experiment type and 1r.cpr. The trimmed
        // base matters here, as the path is compared letter by letter.
        EXPECT_EQ(path, base + "/ref/caffeine/1D/1r.cpr");
        // There is no directory for water, so the look-up fails instead of giving a path to a file
        // that doesn't exist.
        EXPECT_EQ(quessa_reference_path(t.get(), "water", &path), -1);
        // A SQL line sets the flag only; references then need the database.
        dir_.write("install/quessa_rules.txt", "SQL_VUVOD = 1\nEXPERIMENT_TYPE = STD\n");
        // Reading again replaces what the record held: the file has no VUVOD line, so the old base
        // is gone and not kept. The lines may also come in another order than the one they are
        // written in.
        quessa_read_rules(t.get());
        EXPECT_EQ(t->vuvod_in_sql, 1);
        EXPECT_EQ(t->reference_vuvod, "");
        EXPECT_EQ(t->reference_type, "STD");
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        EXPECT_EQ(quessa_reference_path(t.get(), "caffeine", &path), -1);
        EXPECT_EQ(shown().back().text, "SQL not supported yet");
    });
}

TEST_F(QuessaTest, InputFileKeysAndCompounds) {
    run_in(kDovModeQuessa, [&](ShellRecord*) {
        QuessaPtr s = fresh();
        // LOGSY is switched on as well, so that the test has an experiment with a full pair next
        // to STD, which gets only half of one.
        s->use = {1, 1, 1, 0};
        s->input_file = dir_.write("input.txt",
                                   "NMR1D= one.1r  # plain\n"
                                   "NMR1D_COMP=two\n"
                                   " LOGSY=ignored\n"
                                   "STD=std1\n"
                                   "LOGSY=l1\n"
                                   "LOGSY=l2\n"
                                   "LOGSY_COMP=l3\n"
                                   "COMPOUNDS\n"
                                   "caffeine\n"
                                   "\n"
                                   "  theo # second\n");
        // Comments and the blanks around a value are cut, and of several lines with the same key
        // the last one counts: l2 replaces l1.
        ASSERT_EQ(quessa_read_input(s.get()), 0);
        EXPECT_EQ(s->spectra[0], "one.1r");
        EXPECT_EQ(s->spectra[1], "two");
        EXPECT_EQ(s->spectra[2], "std1");
        EXPECT_EQ(s->spectra[3], "");
        EXPECT_EQ(s->spectra[4], "l2");
        // A pair counts as given only with both spectra. 1D and LOGSY have both, STD lacks its
        // spectrum with competitor and CPMG has none.
        EXPECT_EQ(s->pair_given, (std::array<int, 4>{1, 0, 1, 0}));
        // STD was asked for but has no pair.
        EXPECT_EQ(s->use, (std::array<int, 4>{1, 0, 1, 0}));
        // After COMPOUNDS each line is a name, even an empty one, so the blank line takes a place
        // of its own in the list. The list also ends with the file, without an END line.
        EXPECT_EQ(s->compounds, (std::vector<std::string>{"caffeine", "", "theo"}));
        // The empty name is not in the knowledge base.
        io_location_init(&s->kb_location, kb_file({"ref", "caffeine", "theo"}).c_str(), "kb", 1, 1, "kb", 1);
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        EXPECT_EQ(quessa_load_kb_compounds(nullptr, s.get()), -1);
        EXPECT_EQ(shown().back().text, "could not find all compounds in knowledge base");
            // The same knowledge base without the empty name loads, so that name alone caused the
            // failure above.
            QuessaPtr t = fresh();
            t->kb_location = s->kb_location;
            t->compounds = {"caffeine", "theo"};
            EXPECT_EQ(quessa_load_kb_compounds(nullptr, t.get()), 0);
        // An unopenable input file.
        s->input_file = dir_.file("missing.txt");
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        EXPECT_EQ(quessa_read_input(s.get()), -1);
    });
}

// No window is needed, as the verdicts depend on the status words and the experiments in use;
// hence a plain test without the fixture.
TEST(QuessaStatus, VerdictsOfTheStatusWords) {
    // Verdicts: 1D unchanged; STD and LOGSY decreased; CPMG increased or negative.
    EXPECT_TRUE(quessa_positive(0, 16));
    EXPECT_FALSE(quessa_positive(0, 8));
    EXPECT_TRUE(quessa_positive(1, 8));
    EXPECT_FALSE(quessa_positive(2, 4));
    // One deciding bit is enough for CPMG: 64 makes it positive although 16, which alone doesn't,
    // is set too.
    EXPECT_TRUE(quessa_positive(3, 64 | 16));
    QuessaState s;
    s.compounds = {"x"};
    s.use = {1, 0, 0, 0};
    s.experiments[0].status[0] = 8;
    // The 8 is no positive verdict for 1D, yet the answer is 1: 1D has no say, and no other
    // experiment is in use to speak against it.
    EXPECT_EQ(quessa_binds_and_displaced(&s, 0), 1);  // 1D alone does not count
    s.use = {1, 1, 0, 1};
    s.experiments[1].status[0] = 8;
    s.experiments[3].status[0] = 16;
    // STD is positive with 8, but CPMG has 16 and is not. One experiment in use that disagrees is
    // enough for 0.
    EXPECT_EQ(quessa_binds_and_displaced(&s, 0), 0);
}

TEST_F(QuessaTest, ResultFileOfACalculatedRun) {
    run_in(kDovModeQuessa, [&](ShellRecord*) {
        QuessaPtr run = fresh();
        run->use = {1, 1, 0, 0};
        // Each experiment has two neighbouring places, first without and then with competitor: 0
        // and 1 for 1D, 2 and 3 for STD. The unused experiments keep empty names.
        run->spectra = {"a1", "a2", "s1", "s2", "", "", "", ""};
        run->compounds = {"caffeine", "theo", "x"};
        run->experiments[1].significance = 0.25;
        run->result_file = dir_.file("result.txt");
        // The run now belongs to the module and the local pointer is empty, so the test goes on
        // with quessa_current. This has to come before the calculation, since the recording
        // quantifier takes its compounds from there.
        quessa_set_current(std::move(run));
        QuessaState* s = quessa_current();
        // One case per kind of row: caffeine is in neither spectrum and gets no sign, theo appears
        // from 0 and counts as +100, and x falls from 10 to 5, (5 - 10) / 10 = -50 percent.
        g_amounts = {{"caffeine", {0, 0}}, {"theo", {0, 2}}, {"x", {10, 5}}};
        ASSERT_EQ(quessa_calculate(s), 0);
        // One call for each experiment in use, in their fixed order; the empty pairs of LOGSY and
        // CPMG never reach the quantifier.
        EXPECT_EQ(g_quantified, (std::vector<std::string>{"a1|a2", "s1|s2"}));
        EXPECT_EQ(s->experiments[0].status[0], 1 | 2 | 16);
        plat::script_push(plat::step_close());
        ASSERT_EQ(quessa_write_result_file(s), 0);
        const std::string text = read_file(dir_.file("result.txt"));
        // The header is only searched for a few words, while the tables after it are compared in
        // full, column widths and trailing blanks included.
        EXPECT_EQ(text.substr(0, 3), "#! ");
        EXPECT_NE(text.find("Quessa Verification"), std::string::npos);
        EXPECT_NE(text.find("development"), std::string::npos);
        // The levels are the fractions shown as percentages: 0.2 by default and 0.25 as set above.
        // In the last list x stands alone, because its decrease makes STD positive; 1D is left out
        // of that decision.
        EXPECT_EQ(after_header(text),
                  "\n"
                  "Parameter             1D      STD   \n"
                  "SignificanceLevel   20.00%   25.00% \n"
                  "Noise factor        3.50    3.50  \n"
                  "\n"
                  "spectra used:\n"
                  "1D                 : a1\n"
                  "1D + competitor    : a2\n"
                  "STD                : s1\n"
                  "STD + competitor   : s2\n"
                  "\n"
                  "\n"
                  "compound     1D      STD   \n"
                  "caffeine                   \n"
                  "theo         +        +    \n"
                  "x            -        -    \n"
                  "\n"
                  "\n"
                  "compound     1D      STD   \n"
                  "caffeine     +0.00    +0.00\n"
                  "theo       +100.00  +100.00\n"
                  "x           -50.00   -50.00\n"
                  "\n"
                  "compounds bind to the protein and displaced by the competitor\n"
                  "x        \n");
        // Without compounds nothing is written.
        s->compounds.clear();
        EXPECT_EQ(quessa_write_result_file(s), -1);
    });
}

TEST_F(QuessaTest, WizardPagesBackAndChecks) {
    run_in(kDovModeQuessa, [&](ShellRecord*) {
        QuessaPtr s = fresh();
        // With no experiment chosen the second page can't be left by Next, which is the check this
        // test is after.
        s->use = {0, 0, 0, 0};
        io_location_init(&s->kb_location, kb_file({"ref", "a"}).c_str(), "kb", 1, 1, "kb", 1);
        using namespace forms_test;
        std::vector<std::string> titles;
        // Each page takes two steps, one to note the title and one to press a button. The titles
        // thus record which page was open at each press, and in what order.
        const auto page = [&titles](const char* button) {
            return std::vector<plat::ScriptStep>{check([&titles](DialogRecord* d) { titles.push_back(title(d)); }),
                                                 plat::step_click(button)};
        };
        // Back on page 1 stays; page 2 without an experiment repeats after the
        // message; Cancel ends the wizard.
        push(page("< Back"));
        push(page("Next >"));
        push(page("Next >"));
        // The message comes up between two showings of the second page, so its answer has to stand
        // between their steps in the queue.
        push({plat::step_answer(plat::BoxResult::Ok)});
        push(page("Cancel"));
        EXPECT_EQ(quessa_wizard(s.get()), -1);
        // Page 1 appears twice because Back has nowhere to go, and page 2 twice because Next was
        // refused. Cancel is pressed on the fourth showing.
        EXPECT_EQ(titles, (std::vector<std::string>{"Quessa input", "Quessa input", "Quessa spectra", "Quessa spectra"}));
        EXPECT_EQ(shown().back().text, "No spectra for comparison selected.\nPlease select at least one exeriment");
    });
}

TEST_F(QuessaTest, ShowResultsWithoutARun) {
    run_in(kDovModeQuessa, [&](ShellRecord* w) {
        // SetUp has removed the current run, so the row can only show its message, which this step
        // answers.
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        dov_window_test::choose_row(w, "Drug Discovery", "Quessa: Show results");
        EXPECT_EQ(shown().back().text,
                  "There is no QUESSA result available.\nPlease perform a QUESSa Verification first\n(Drug "
                  "Discovery->QUESSa: Verify)");
    });
}

TEST_F(QuessaTest, PanelColoursPerExperiment) {
    run_in(kDovModeQuessa, [&](ShellRecord* w) {
        QuessaPtr run = fresh();
        // LOGSY is left out, so the panel's places and the experiment numbers differ: CPMG is
        // experiment 3 but takes position 2, and the compounds start at position 3.
        run->use = {1, 1, 0, 1};
        run->compounds = {"a", "b"};
        // The status words are chosen by experiment so that compound a is positive throughout (16,
        // 8 and 64) and compound b negative throughout (8, 16 and 16).
        run->experiments[0].status = {16, 8};
        run->experiments[1].status = {8, 16};
        run->experiments[3].status = {64, 16};
        run->result_file = dir_.write("r.txt", "result\n");
        quessa_set_current(std::move(run));
        const int id = quessa_build_panel(w, quessa_current());
        SampleRack* rack = dov_window_test::panel_rack(id);
        ASSERT_NE(rack, nullptr);
        EXPECT_EQ(dov_window_test::panel_title(id), "Quessa result");
        EXPECT_TRUE(model_panel_of_kind_open(kPanelScreening));
        // Colours are asked from the verdict table and not written as numbers, so the test follows
        // a change of the table.
        const int green = tool_window_verdict_colour(1), red = tool_window_verdict_colour(0);
        EXPECT_STREQ(rack->positions[0].name, "1D");
        EXPECT_STREQ(rack->positions[2].name, "CPMG");
        EXPECT_EQ(rack->positions[1].colours[0], 33);
        EXPECT_STREQ(rack->positions[3].name, "a");
        // A compound has one colour for each experiment in use, without a gap for LOGSY, so the
        // third colour is that of CPMG.
        EXPECT_EQ((std::vector<int>{rack->positions[3].colours[0], rack->positions[3].colours[1],
                                    rack->positions[3].colours[2]}),
                  (std::vector<int>{green, green, green}));
        EXPECT_EQ((std::vector<int>{rack->positions[4].colours[0], rack->positions[4].colours[1],
                                    rack->positions[4].colours[2]}),
                  (std::vector<int>{red, red, red}));
        // Compounds marked without an experiment window: nothing is loaded.
        rack->positions[3].mark = 1;
        // The callback is called directly with the marked item, as a click on it would do. A
        // compound without an experiment names no pair to load, so the viewer stays empty.
        quessa_panel_select_cb(rack, &rack->positions[3]);
        EXPECT_EQ(shell_viewer_state(w)->object_count, 0);
        model_close_panels_of_kind(-1);
    });
}

// "Quessa: Show results" opens the panel drawn by the items' own modes:
// experiments as grey rectangles, compounds as pies of one slice per used
// experiment. Clicking "1D" and a compound loads the pair and the compound's
// reference spectrum, gives the drawing area its input back and marks the
// loaded spectra in a data panel beside it.
TEST_F(QuessaTest, PanelModesAndClickLoadsPairAndReference) {
    // The two spectra differ slightly in the place of their line, 5.0 and 5.1, and are real files,
    // since the click below loads them into the viewer.
    const std::string one = viewer_test::write_1d(dir_.file("n1"), 1024, 400.0, 4000.0, 10.0, {{5.0, 1.0e6}});
    const std::string two = viewer_test::write_1d(dir_.file("n2"), 1024, 400.0, 4000.0, 10.0, {{5.1, 1.0e6}});
    const std::string base = dir_.file("refs");
    const std::string raw = base + "/ref/caffeine/1D/1r";
    ASSERT_EQ(vexa_demo::write_1d(raw, 1024, 400.0, 4000.0, 10.0, {{2.0, 1.0e6}}), 0);
    BatchCompressJob job;
    // The compression leaves its result beside the raw file under the same name with .cpr added,
    // the name under which references are looked up.
    job.input_path = raw;
    ASSERT_EQ(batch_compress_1d(&job), 0) << job.reason;
    const std::string reference = raw + ".cpr";
    ASSERT_TRUE(std::filesystem::exists(reference));
    std::filesystem::remove(raw);  // a spectra base holds the .cpr alone
    run_in(kDovModeQuessa, [&](ShellRecord* w) {
        QuessaPtr run = fresh();
        run->use = {1, 1, 0, 0};
        run->compounds = {"caffeine", "theo"};
        run->spectra[0] = one;
        run->spectra[1] = two;
        // These two files are never written. STD is in use but not clicked, so the test would
        // notice an attempt to load its pair.
        run->spectra[2] = dir_.file("s1");
        run->spectra[3] = dir_.file("s2");
        run->reference_vuvod = base;
        run->reference_type = "1D";
        run->result_file = dir_.write("r.txt", "result\n");
        quessa_set_current(std::move(run));
        plat::script_push(plat::step_close());  // the result file shown
        dov_window_test::choose_row(w, "Drug Discovery", "Quessa: Show results");
        SampleRack* rack = dov_window_test::panel_rack(quessa_current()->panel);
        ASSERT_NE(rack, nullptr);
        EXPECT_EQ(rack->drawing_mode, kRackModeOwn);
        // Two experiments are in use, so a compound's pie has two slices.
        EXPECT_EQ(rack->colour_count, 2);
        const std::vector<std::pair<std::string, int>> items = {
            {"1D", kRackModeRectangle}, {"STD", kRackModeRectangle}, {"caffeine", kRackModePie}, {"theo", kRackModePie}};
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_STREQ(rack->positions[i].name, items[i].first.c_str());
            EXPECT_EQ(rack->positions[i].own_mode, items[i].second) << items[i].first;
        }
        EXPECT_EQ(rack->positions[0].colours[0], 33);

        // Input is switched off by hand so that the check of input_off below shows the callback
        // switching it on again.
        ShellInputDisable(w);
        rack->positions[0].mark = 1;
        // Two experiments come first, so position 2 is caffeine. An experiment and a compound are
        // marked together, with different mark values, and the callback loads for both.
        rack->positions[2].mark = 2;
        rack->select_callback(rack, &rack->positions[2]);
        ViewerState* vs = shell_viewer_state(w);
        ASSERT_EQ(vs->object_count, 1);
        // The pointer is kept over the second click, so the object has to stay and give up its
        // third spectrum instead of being replaced.
        ViewerObject* o = vs->objects[0].get();
        const auto loaded = [o] {
            std::vector<std::string> out;
            for (int d = 0; d < o->data_set_count; ++d) out.emplace_back(data_set_name(o, d));
            return out;
        };
        EXPECT_EQ(loaded(), (std::vector<std::string>{one, two, raw}));  // the reference read from its .cpr
        EXPECT_EQ(w->input_off, 0);

        // A data panel of the run's spectra and the reference beside it; "1D"
        // alone again: the pair stays as it is, the reference goes, and the
        // data panel shows what is loaded now.
        const char* listed[] = {one.c_str(), two.c_str(), raw.c_str(), quessa_current()->spectra[2].c_str()};
        // The request lists four spectra, the three now loaded and one STD spectrum that isn't.
        // The names are borrowed pointers to strings that live until the end of the body.
        ToolPanelRequest q;
        q.kind = kPanelData;
        q.window = w;
        q.count = 4;
        q.names = listed;
        SampleRack* data_rack = dov_window_test::panel_rack(tool_window_services().build_panel(q));
        ASSERT_NE(data_rack, nullptr);
        // Marks are cleared in both racks, so those found after the click come from the callback
        // and not from building the panel.
        for (RackPosition& p : data_rack->positions) p.mark = 0;
        for (RackPosition& p : rack->positions) p.mark = 0;
        rack->positions[0].mark = 1;
        rack->select_callback(rack, &rack->positions[0]);
        ASSERT_EQ(vs->object_count, 1);
        EXPECT_EQ(loaded(), (std::vector<std::string>{one, two}));
        // The marks follow what the viewer holds: the pair is marked, the reference has just gone,
        // and the STD spectrum was never loaded.
        EXPECT_EQ((std::vector<bool>{data_rack->positions[0].mark != 0, data_rack->positions[1].mark != 0,
                                     data_rack->positions[2].mark != 0, data_rack->positions[3].mark != 0}),
                  (std::vector<bool>{true, true, false, false}));
        model_close_panels_of_kind(-1);
    });
}

TEST_F(QuessaTest, MatchCommandsNeedTheRightSpectrum) {
    const std::string one_d = viewer_test::write_1d(dir_.file("s"), 1024, 400.0, 10.0, 10.0, {{5.0, 1.0e6}});
    run_in(kDovModeQuessa, [&](ShellRecord* w) {
        ViewerState* vs = shell_viewer_state(w);
        std::vector<std::string> names{one_d};
        // A 1D spectrum is loaded and current, so the command refuses because of the kind of
        // spectrum and not because the viewer is empty.
        model_load_objects(names, nullptr, 0, 0, 0, 0, 1, w, nullptr, nullptr);
        ASSERT_EQ(vs->object_count, 1);
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        dov_window_test::choose_row(w, "Drug Discovery", "HSQC match");
        EXPECT_EQ(shown().back().text, "First load the HSQC spectrum of the protein \n(e.g. File / Open MERIDAL 2D)");
        // The refusal comes before a match run is attached to the current object.
        EXPECT_EQ(vs->current->match_run, nullptr);
        // Results: the hint without a stored path, else the stored file.
        dov_match_forget_results();
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        dov_window_test::choose_row(w, "Drug Discovery", "HSQC match results");
        EXPECT_EQ(shown().back().text, "No previous HSQC match result found\nHint: Execute the HSQC match command first");
    });
}

TEST_F(QuessaTest, VerifyFromTheMenuWritesTheResultAndOpensThePanel) {
    const std::string input = dir_.write("screen.txt",
                                         "NMR1D=n1\nNMR1D_COMP=n2\nSTD=s1\nSTD_COMP=s2\nCOMPOUNDS\ncaffeine\ntheo\nEND\n");
    const std::string result = dir_.file("screen_result.txt");
    // The wizard starts from the stored file names, so the pages can be passed with Next alone and
    // nothing has to be typed.
    settings_save("quessa_input_file", "%s", input.c_str());
    settings_save("quessa_result_file", "%s", result.c_str());
    DataLocation kb;
    io_location_init(&kb, kb_file({"ref", "caffeine", "theo"}).c_str(), "kb", 1, 1, "kb", 1);
    // The place of the knowledge base is stored in the same way, under the key from which the
    // wizard takes it.
    ASSERT_EQ(io_location_write(&kb, "quessa_knowledge_base_io"), 0);
    // Caffeine falls from 10 to 4, a change of -60 percent and beyond the level of 20, and theo
    // stays the same. So caffeine alone is to be listed as displaced.
    g_amounts = {{"caffeine", {10, 4}}, {"theo", {10, 10}}};
    run_in(kDovModeQuessa, [&](ShellRecord* w) {
        std::vector<std::string> titles;
        const auto page = [&titles](const char* button) {
            return std::vector<plat::ScriptStep>{
                forms_test::check([&titles](DialogRecord* d) { titles.push_back(forms_test::title(d)); }),
                plat::step_click(button)};
        };
        // The wizard has four pages, and the last one ends with Finish. The count of titles below
        // confirms that none was skipped or repeated.
        forms_test::push(page("Next >"));
        forms_test::push(page("Next >"));
        forms_test::push(page("Next >"));
        forms_test::push(page("Finish"));
        plat::script_push(plat::step_close());  // the result file shown
        dov_window_test::choose_row(w, "Drug Discovery", "Quessa: Verify");
        EXPECT_EQ(titles.size(), 4u);
        ASSERT_NE(quessa_current(), nullptr);
        // The pairs come from the input file, which shows that it was read before the evaluation
        // started.
        EXPECT_EQ(g_quantified, (std::vector<std::string>{"n1|n2", "s1|s2"}));
        const std::string text = read_file(result);
        EXPECT_NE(text.find("caffeine     -        -    \n"), std::string::npos) << text;
        EXPECT_NE(text.find("compounds bind to the protein and displaced by the competitor\ncaffeine \n"),
                  std::string::npos)
            << text;
        EXPECT_TRUE(model_panel_of_kind_open(kPanelScreening));
        // Shown again: the panel stays, the file is shown.
        plat::script_push(plat::step_close());
        dov_window_test::choose_row(w, "Drug Discovery", "Quessa: Show results");
        EXPECT_TRUE(model_panel_of_kind_open(kPanelScreening));
        // A failing evaluation: no result file, no panel, the run current.
        model_close_panels_of_kind(-1);
        // The file of the good run has to go first, as the panels did, or their absence after the
        // failing run would prove nothing.
        std::filesystem::remove(result);
        // TearDown puts back the quantifier from before the test, so this one needs no restoring
        // here.
        quessa_set_quantifier(failing_quantifier);
        forms_test::push(page("Next >"));
        forms_test::push(page("Next >"));
        forms_test::push(page("Next >"));
        // No step for a shown result follows this time, because a failed evaluation has no file to
        // show.
        forms_test::push(page("Finish"));
        dov_window_test::choose_row(w, "Drug Discovery", "Quessa: Verify");
        EXPECT_FALSE(std::filesystem::exists(result));
        EXPECT_FALSE(model_panel_of_kind_open(kPanelScreening));
        EXPECT_NE(quessa_current(), nullptr);
        // The fallback of -1 tells a missing setting from a stored one, so the 1 must really have
        // been written.
        EXPECT_EQ(settings_load_int("quessa_calc_par", -1), 1);
    });
}

// Zero in all fields stands for no call, which the HSQC test uses to show that a cancelled form
// matches nothing.
struct MatchCall {
    int mode = 0, type = 0, parameter = 0, method = 0;
};
// The installed calls are plain functions and can't capture anything, so what they record, and the
// result file they hand out, has to live outside them.
MatchCall g_match;
std::string g_match_result;

// Answers with a count of two files without filling the run, which is enough as long as the match
// itself is replaced too.
int two_spectra(MatchRun*, int) { return 2; }
// Stands in for the match: it notes its arguments and puts a ready file into the run, from which
// the command takes the name to show and store.
int recording_match(ShellRecord*, void*, int mode, int, int, MatchRun* run, int type, int parameter, int* different) {
    g_match = {mode, type, parameter, run->method};
    std::snprintf(run->result_file, sizeof run->result_file, "%s", g_match_result.c_str());
    *different = 2;
    return 0;
}

TEST_F(QuessaTest, StdMatchPassesItsValuesAndRemembersTheResult) {
    const std::string one_d = viewer_test::write_1d(dir_.file("s"), 1024, 400.0, 10.0, 10.0, {{5.0, 1.0e6}});
    g_match_result = dir_.write("std_match.txt", "no results\n");
    // Only two calls are replaced; the others keep what a new DovMatchCalls brings. The previous
    // set is kept and installed again at the end of the test.
    DovMatchCalls calls;
    calls.select_files = two_spectra;
    calls.match_current_spectrum = recording_match;
    const DovMatchCalls old = dov_match_install(calls);
    dov_match_forget_results();
    run_in(kDovModeQuessa, [&](ShellRecord* w) {
        std::vector<std::string> names{one_d};
        model_load_objects(names, nullptr, 0, 0, 0, 0, 1, w, nullptr, nullptr);
        // The answers follow the order of the command: first the message about resolutions, then
        // the two places that show the file.
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));  // the resolution message
        plat::script_push(plat::step_close());  // the file in the panel's display
        plat::script_push(plat::step_close());  // and in the text window
        dov_window_test::choose_row(w, "Drug Discovery", "STD match");
        // The replacement has noted what the menu command passes on for STD, so a change of any of
        // the four values is caught without running a match.
        EXPECT_EQ(g_match.mode, 16);
        EXPECT_EQ(g_match.type, 24);
        EXPECT_EQ(g_match.parameter, 1);
        EXPECT_EQ(g_match.method, 4096);
        // The 2 in the text is the count that recording_match gives back through its last
        // argument.
        EXPECT_EQ(shown().back().text,
                  "The resolution of matched spectra is different\nin 2 cases.\nResult may may not be reliable!");
        char stored[kSettingsTextSize] = "";
        ASSERT_EQ(settings_load("std_match_result", "%s", stored), 0);
        EXPECT_EQ(std::string(stored), g_match_result);
        // A later process knows the file from the settings.
        dov_match_forget_results();
        // Memory is emptied and the panels are closed, so the next command has the stored setting
        // as its one source for the file name.
        model_close_panels_of_kind(-1);
        plat::script_push(plat::step_close());
        dov_window_test::choose_row(w, "Drug Discovery", "STD match results");
        EXPECT_EQ(std::string(dov_std_match_result()), g_match_result);
        model_close_panels_of_kind(-1);
    });
    // This line is reached even if an assertion in the body fails, as that leaves the body only.
    // Without it the following tests would go on using the replaced calls.
    dov_match_install(old);
}

// The test sets this before each command: 0 cancels the parameter form, 1 accepts it.
int g_dialog_answer = 0;
int answering_dialog(const SpectrumHeader* header, MatchRun*, int mode) {
    // The form needs the header of the loaded spectrum. These are expectations and not assertions,
    // since the latter can't be used in a function that returns a value.
    EXPECT_NE(header, nullptr);
    EXPECT_EQ(mode, 2);
    return g_dialog_answer;
}

TEST_F(QuessaTest, HsqcMatchPassesItsModeAndRemembersTheResult) {
    const std::string two_d = dir_.file("h/1/pdata/1/2rr");
    ASSERT_EQ(vexa_demo::write_2d(two_d, 64, 64, 100.0, 1000.0, 10.0, {{5.0, 5.0, 1.0e6}}), 0);
    g_match_result = dir_.write("hsqc_match.txt", "no results\n");
    // The STD test may have run before in the same process and left its values, which would spoil
    // the check that a cancelled form makes no call.
    g_match = {};
    DovMatchCalls calls;
    calls.match_current_spectrum = recording_match;
    calls.match_parameter_dialog = answering_dialog;
    const DovMatchCalls old = dov_match_install(calls);
    dov_match_forget_results();
    run_in(kDovModeQuessa, [&](ShellRecord* w) {
        std::vector<std::string> names{two_d};
        model_load_objects(names, nullptr, 0, 0, 0, 0, 1, w, nullptr, nullptr);
        // A cancelled parameter form matches nothing.
        g_dialog_answer = 0;
        dov_window_test::choose_row(w, "Drug Discovery", "HSQC match");
        // The mode is still 0, so the match was not called after the form was cancelled.
        EXPECT_EQ(g_match.mode, 0);
        g_dialog_answer = 1;
        plat::script_push(plat::step_close());  // the file in the panel's display
        dov_window_test::choose_row(w, "Drug Discovery", "HSQC match");
        // HSQC passes another mode than the STD command, 272 against 16, which keeps the two menu
        // rows apart.
        EXPECT_EQ(g_match.mode, 272);
        EXPECT_EQ(g_match.parameter, 1);
        char stored[kSettingsTextSize] = "";
        ASSERT_EQ(settings_load("hsqc_match_result", "%s", stored), 0);
        EXPECT_EQ(std::string(stored), g_match_result);
        // The name has to be in both places, in the settings for a later process and in memory for
        // this one.
        EXPECT_EQ(std::string(dov_hsqc_match_result()), g_match_result);
        model_close_panels_of_kind(-1);
    });
    dov_match_install(old);
}

// The STD match through the viewer's engine: the master against itself and
// a spectrum without its line.
TEST_F(QuessaTest, StdMatchRunsTheViewersEngine) {
    const std::string master = viewer_test::write_1d(dir_.file("m"), 1024, 400.0, 10.0, 10.0, {{5.0, 1.0e6}});
    // The line lies at 2.0 and not at 5.0, so this spectrum lacks the master's line, while the
    // master compared with itself matches.
    const std::string other = viewer_test::write_1d(dir_.file("o"), 1024, 400.0, 10.0, 10.0, {{2.0, 1.0e6}});
    // The selection below is a lambda turned into a plain function pointer and can't capture, so
    // the list has to be static. It is filled anew on the next line because a static keeps its
    // contents.
    static std::vector<std::string> references;
    references = {master, other};
    DovMatchCalls calls;
    // The file selection alone is replaced, to avoid its dialog; the match call stays as it is, so
    // the engine really runs. The pointers handed over belong to the static list and outlive the
    // call.
    calls.select_files = [](MatchRun* run, int) {
        std::vector<const char*> paths;
        for (const std::string& r : references) paths.push_back(r.c_str());
        return match_run_set_names(run, paths);
    };
    const DovMatchCalls old = dov_match_install(calls);
    dov_match_forget_results();
    // Files that are written under a relative name end up in the temporary directory.
    vexa_test::ScopedCwd cwd(dir_.path());
    run_in(kDovModeQuessa, [&](ShellRecord* w) {
        std::vector<std::string> names{master};
        model_load_objects(names, nullptr, 0, 0, 0, 0, 1, w, nullptr, nullptr);
        plat::script_push(plat::step_click("OK"));  // the engine's result settings
        plat::script_push(plat::step_close());      // the result file shown
        dov_window_test::choose_row(w, "Drug Discovery", "STD match");
        ViewerState* vs = shell_viewer_state(w);
        ASSERT_NE(vs->current->match_run, nullptr);
        const MatchRun& run = *vs->current->match_run;
        // The method and the two bits of 24 are the values the recording test saw passed on, now
        // found in the run the engine has worked with.
        EXPECT_EQ(run.method, 4096);
        EXPECT_EQ(run.flags & 24u, 24u);
        EXPECT_EQ(run.count, 2);
        // An empty name would make the file read below meaningless, so the body stops here in that
        // case.
        ASSERT_NE(std::string(dov_std_match_result()), "");
        const std::string text = read_file(dov_std_match_result());
        EXPECT_NE(text.find(master), std::string::npos) << text;
        // The spectrum without the line is listed as well, so the result covers each reference and
        // not just those that match.
        EXPECT_NE(text.find(other), std::string::npos) << text;
        char stored[kSettingsTextSize] = "";
        ASSERT_EQ(settings_load("std_match_result", "%s", stored), 0);
        EXPECT_EQ(std::string(stored), dov_std_match_result());
        model_close_panels_of_kind(-1);
    });
    dov_match_install(old);
}

}  // namespace
