// The profiling state's defaults and cells, the rule base and the setup
// file with its companions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "profiling/KbFile.h"
#include "profiling/KbList.h"
#include "profiling/MvRules.h"
#include "profiling/MvSetup.h"
#include "profiling/MvState.h"
#include "profiling/kb_compound.h"
#include "profiling/mv_fixture.h"

namespace {

using forms_test::push;
using mv_test::MvTest;

// These tests fill profiling states with known values, send them through the rule base and setup
// writers and readers, and compare what comes back. Files live in the fixture's temporary folder,
// with installed_rules() naming the installed rule base that the loader falls back on. A call
// expected to show a message needs its answer queued with push beforehand; shown() then holds the
// message texts. changed_rules and changed_setup supply states that differ from the defaults, so a
// field the reader skips shows up as a difference. The damaged-file tests cut or alter text
// produced by the real writer, so they depend on its line order.
std::string slurp(const std::string& path) { return vexa_test::read_file(path); }

// The first n lines of a text.
std::string first_lines(const std::string& text, int n) {
    // getline drops the line end and the loop puts it back, so expected texts contain whole lines.
    // A text with fewer than n lines is returned entire, and a last line without a line end gains
    // one.
    std::istringstream in(text);
    std::string out, line;
    for (int i = 0; i < n && std::getline(in, line); ++i) out += line + "\n";
    return out;
}

class MvStateTest : public MvTest {};

TEST_F(MvStateTest, NewStateWithoutSetupFileHasTheDefaults) {
    // An empty file still counts as a rule base that can be opened: no key is changed and the load
    // returns 0. With no file at all the load would return -1 and show a message.
    std::ofstream(installed_rules()) << "";
    std::unique_ptr<ProfilingState> s = mv_state_new();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(mv_rulebase_defaults(s.get()), 0);
    EXPECT_EQ(s->run_state, 0);
    EXPECT_EQ(std::string(s->rulebase_path), dir_.file("inst") + "/vantor_rulebase.txt");
    // The position is the meaning here: slot 0 is written as EXPNO_1D and slot 7 as EXPNO_CARBON,
    // so their defaults are 10 and 11. Reordering the slots would break this list.
    const int expnos[8] = {10, 21, 40, 22, 23, 400, 50, 11};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(s->expnos[i], expnos[i]) << i;
        EXPECT_EQ(s->procnos[i], 0) << i;
    }
    // Pairs a field's value with its expected default; the name is printed on failure, because one
    // loop compares them all from the same source line.
    struct IntField {
        const char* name;
        std::int32_t value, expected;
    };
    // The values are copied when the table is built, so it has to come after the defaults have
    // been set.
    const IntField ints[] = {
        {"identification", s->identification, 1},       {"kinds", s->identification_kinds, 0x1},
        {"match method", s->match_method_1d, 256},       {"reserved 0", s->reserved_flags[0], 1},
        {"reserved 1", s->reserved_flags[1], 1},         {"reserved 2", s->reserved_flags[2], 1},
        {"ionisation", s->ionisation, 1},                {"quantify 1D", s->quantify_1d, 1},
        {"type", s->quantification_type, 0},             {"scaling", s->scaling, 0},
        {"T1", s->t1_correction, 1},                     {"algorithm 1D", s->algorithm_1d, 2},
        {"algorithm HSQC", s->algorithm_hsqc, 1},        {"panel", s->show_result_panel, 1},
        {"quantify HSQC", s->quantify_hsqc, 1},          {"report style", s->report_style, 0},
        {"discard mode", s->discard_mode, 0},            {"maximum", s->max_results, 100},
        {"html", s->html_report, 0},                     {"noise handling", s->noise_handling, 0},
        {"underground", s->underground_removal, 1},      {"kb kind", s->kb_storage_kind, 0},
        {"sbase source", s->sbase_source, 0},            {"show references", s->show_reference_spectra, 0},
    };
    for (const IntField& f : ints) EXPECT_EQ(f.value, f.expected) << f.name;
    // Exact comparison is right for the floating-point defaults: nothing is calculated or read
    // from text, and each literal has the type of its field (0.95 as double, 0.5f as float).
    EXPECT_EQ(s->confidence_level, 0.95);
    EXPECT_STREQ(s->weight_unit, "mg");
    EXPECT_STREQ(s->metabolite_file, "metabolite.txt");
    EXPECT_STREQ(s->weights_file, "reference_weights.txt");
    EXPECT_STREQ(s->result_path, "mv_results");
    EXPECT_STREQ(s->compounds.concentrations_file, "concentrations.txt");
    EXPECT_EQ(s->mass_tolerance, 15.0);
    EXPECT_EQ(s->discard_threshold, 0.5f);
    EXPECT_EQ(s->frequency, 600.13);
    // The proton and carbon areas share one set of defaults. HSQC and COSY have their own, while
    // HMBC and JRES start at zero.
    const float n1[3] = {3.5f, -0.5f, -1.0f}, hsqc[5] = {3.5f, 2.0f, 0.0f, 125.0f, 100.0f},
                cosy[5] = {3.5f, 2.0f, 0.0f, 10.0f, 8.0f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s->noise_area_1h[i], n1[i]);
        EXPECT_EQ(s->noise_area_13c[i], n1[i]);
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s->noise_area_hsqc[i], hsqc[i]);
        EXPECT_EQ(s->noise_area_cosy[i], cosy[i]);
        EXPECT_EQ(s->noise_area_hmbc[i], 0.0f);
        EXPECT_EQ(s->noise_area_jres[i], 0.0f);
    }
    // The same five values must also appear after reading a setup that has no underground
    // companion, so a changed default has to be changed in both tests.
    const double filter[5] = {10.0, 0.1, 20.0, 10.0, 9.0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(s->underground_filter[i], filter[i]);
}

TEST_F(MvStateTest, CellsAndQuantificationBlocks) {
    auto s = std::make_unique<ProfilingState>();
    // Both counts must be set before the allocation, which takes its size from them: 3 spectra
    // times 5 compounds gives 15 cells.
    s->spectrum_count = 3;
    s->compounds.count = 5;
    ASSERT_EQ(mv_cells_alloc(s.get()), 0);
    EXPECT_EQ(s->cell_count, 15u);
    // Cells lie spectrum by spectrum, with the compound running fastest. Spectrum 2, compound 4 is
    // at 2 * 5 + 4 = 14, the last of the 15 cells.
    EXPECT_EQ(mv_cell(s.get(), 2, 4) - s->cells.get(), 14);
    ProfilingResultCell* c = mv_cell(s.get(), 1, 1);
    EXPECT_EQ(c->flags, 0u);
    // algorithm_1d decides which block of the cell holds the 1D result: 4 gives the shape block
    // and 1 the area block. The value 5 gives null, so a caller has to test the pointer before
    // using it.
    s->algorithm_1d = 4;
    EXPECT_EQ(mv_quant_block(s.get(), c), &c->blocks[kQuantShape]);
    s->algorithm_1d = 1;
    EXPECT_EQ(mv_quant_block(s.get(), c), &c->blocks[kQuantArea]);
    s->algorithm_1d = 5;
    EXPECT_EQ(mv_quant_block(s.get(), c), nullptr);
    // The HSQC block is found from the cell alone. algorithm_1d is still 5 here, the value that
    // has no 1D block, and makes no difference.
    EXPECT_EQ(mv_hsqc_block(c), &c->blocks[kQuantHsqc]);
    // The first call leaves the cell pointer null, so the second finds nothing to release and must
    // not fail.
    mv_cells_free(s.get());
    mv_cells_free(s.get());
    EXPECT_EQ(s->cells, nullptr);
    // Weights and the class model.
    s->quantification_type = 1;
    // The reference weight alone is not enough: the answer stays 0 until the sample weight of the
    // same spectrum is set as well.
    s->reference_weights[0] = 2.0;
    EXPECT_EQ(mv_absolute_weights_known(s.get(), 0), 0);
    s->sample_weights[0] = 1.0;
    EXPECT_EQ(mv_absolute_weights_known(s.get(), 0), 1);
    // The flag is negative: zero means the entry belongs to the model. Entry 0 was never set and
    // is therefore in the model; entry 1 is not.
    s->nmr_not_in_model[1] = 1;
    EXPECT_EQ(mv_in_model(s.get(), 0), 1);
    EXPECT_EQ(mv_in_model(s.get(), 1), 0);
    // A spectrum that cannot be read is not cached.
    s->spectrum_count = 1;
    // spectrum_names holds plain pointers that own nothing, so this array has to outlive the calls
    // that use the name.
    char name[] = "/nonexistent/1/pdata/1/1r";
    s->spectrum_names[0] = name;
    EXPECT_EQ(mv_header(s.get(), 0), nullptr);
    EXPECT_EQ(s->headers[0], nullptr);
}

// --- rule base -------------------------------------------------------------------------

class MvRulesTest : public MvTest {};

// Gives the keys values unlike the defaults and mostly unlike each other, so that a key written
// under the wrong name or read into the wrong slot fails the comparison.
std::unique_ptr<ProfilingState> changed_rules() {
    auto s = std::make_unique<ProfilingState>();
    // Slot i holds 100 + i, so a number in the file tells its slot: 107 under EXPNO_CARBON means
    // slot 7.
    for (int i = 0; i < kMvExpnoCount; ++i) s->expnos[i] = 100 + i;
    s->conc_check = 1;
    s->quantify_debug = 2;
    s->match_debug = 3;
    s->statistics_debug = 4;
    // More digits than the file keeps. The writer rounds to six decimals, so 0.123457 is what
    // comes back.
    s->confidence_level = 0.123456789;
    // Negative to cover the sign, and exact both in binary and in six decimals, so it can be
    // compared without rounding.
    s->lineshape_ref_signal = -1.5;
    for (int i = 0; i < kMvExpTypeCount; ++i) std::snprintf(s->exp_types[i], kMvNameSize, "type-%d", i);
    std::snprintf(s->weight_unit, sizeof s->weight_unit, "ug");
    return s;
}

TEST_F(MvRulesTest, WriteThenReadReproducesEveryKey) {
    auto s = changed_rules();
    const std::string path = dir_.file("rules.txt");
    ASSERT_EQ(mv_rulebase_write(s.get(), path.c_str()), 0);
    const std::string text = slurp(path);
    // The file has its own key order: carbon, slot 7, comes straight after slot 0. A loop over the
    // slots would not produce this text.
    EXPECT_EQ(first_lines(text, 2), "EXPNO_1D = 100\nEXPNO_CARBON = 107\n");
    EXPECT_NE(text.find("CONC_CONFIDENCE_LEVEL = 0.123457\n"), std::string::npos);
    // Text values are written in quotes, numbers without them.
    EXPECT_NE(text.find("EXP_TYPE_CARBON = \"type-6\"\n"), std::string::npos);
    EXPECT_NE(text.find("WEIGHT_UNIT = \"ug\"\n"), std::string::npos);
    // One line for each key, with no headings or blank lines. A key added to the writer changes
    // this count.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 22);

    // This state has not been given the defaults, so matching values can come only from the file.
    auto back = std::make_unique<ProfilingState>();
    ASSERT_EQ(mv_rulebase_read(back.get(), path.c_str()), 0);
    for (int i = 0; i < kMvExpnoCount; ++i) EXPECT_EQ(back->expnos[i], s->expnos[i]) << i;
    EXPECT_EQ(back->conc_check, 1);
    EXPECT_EQ(back->quantify_debug, 2);
    EXPECT_EQ(back->match_debug, 3);
    EXPECT_EQ(back->statistics_debug, 4);
    // Compared with the rounded number rather than with s, whose 0.123456789 did not survive the
    // writing.
    EXPECT_EQ(back->confidence_level, 0.123457);
    EXPECT_EQ(back->lineshape_ref_signal, -1.5);
    for (int i = 0; i < kMvExpTypeCount; ++i) EXPECT_STREQ(back->exp_types[i], s->exp_types[i]) << i;
    EXPECT_STREQ(back->weight_unit, "ug");
}

TEST_F(MvRulesTest, LinesOfTheReader) {
    // One line of input and the three values it may touch. Where a column shows 10, 21 or
    // cosygs-d2o-7, the line must leave that default alone.
    struct Case {
        const char* line;
        int expno_1d, expno_cosy;
        const char* cosy_type;
    };
    // A '#' or '!' in the first column turns the line off. Otherwise the key may stand anywhere in
    // it, and a number ends at the first character that does not belong to it, so "7 words" gives
    // 7. In the line with two keys, EXPNO_1D is looked for first and takes what follows the first
    // '=', which is 3; EXPNO_COSY keeps 21. A quoted text ends at its closing quote, so " tail" is
    // dropped.
    const Case cases[] = {
        {"#EXPNO_1D = 5", 10, 21, "cosygs-d2o-7"},
        {"!EXPNO_1D = 5", 10, 21, "cosygs-d2o-7"},
        {" EXPNO_1D = 5", 5, 21, "cosygs-d2o-7"},
        {"x EXPNO_1D =   7 words", 7, 21, "cosygs-d2o-7"},
        {"EXPNO_COSY = 3 EXPNO_1D = 4", 3, 21, "cosygs-d2o-7"},  // the first key of the order, the first '='
        {"EXPNO_1D 7", 10, 21, "cosygs-d2o-7"},                  // no '='
        {"EXP_TYPE_COSY = cosy plain\r", 10, 21, "cosy plain"},   // rest of the line, CR/LF stripped
        {"EXP_TYPE_COSY = \"quoted\" tail", 10, 21, "quoted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The temporary stream is closed at the end of the statement, so the empty file is on disk
        // before the defaults are loaded.
        std::ofstream(installed_rules()) << "";
        // A new state for each case keeps one line's value from passing as the next line's result.
        auto s = std::make_unique<ProfilingState>();
        ASSERT_EQ(mv_rulebase_defaults(s.get()), 0);
        const std::string path = dir_.write("r.txt", std::string(c.line) + "\n");
        ASSERT_EQ(mv_rulebase_read(s.get(), path.c_str()), 0);
        EXPECT_EQ(s->expnos[kExpno1d], c.expno_1d);
        EXPECT_EQ(s->expnos[kExpnoCosy], c.expno_cosy);
        EXPECT_STREQ(s->exp_types[kExpTypeCosy], c.cosy_type);
    }
}

TEST_F(MvRulesTest, MissingFilesAndValuesTooLong) {
    auto s = std::make_unique<ProfilingState>();
    // No installation file: the message, defaults kept, -1.
    push({ok()});
    // This fixture does not create the installed file, so the load finds nothing to open. The
    // answer is queued first because the message waits for it inside the call.
    EXPECT_EQ(mv_rulebase_defaults(s.get()), -1);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, "Attention developer\nA rule base was expected in " + installed_rules() +
                                   "\nbut could not be opened");
    EXPECT_EQ(s->expnos[kExpno1d], 10);
    // A file that cannot be written.
    push({ok()});
    // The writer does not create missing folders. It answers with one message and -1 and leaves
    // the state as it was.
    EXPECT_EQ(mv_rulebase_write(s.get(), dir_.file("no/such/folder/r.txt").c_str()), -1);
    EXPECT_EQ(s->expnos[kExpno1d], 10);
    // Texts longer than their fields are refused; the others are read.
    const std::string path = dir_.write("long.txt", "EXP_TYPE_1D = \"" + std::string(200, 'a') +
                                                        "\"\nWEIGHT_UNIT = \"123456789012\"\nEXPNO_1D = 9\n");
    // One answer for each refused text: 200 characters for the experiment type and 12 for the
    // weight unit. The result is still 0, since a refused value does not stop the reading.
    push({ok(), ok()});
    EXPECT_EQ(mv_rulebase_read(s.get(), path.c_str()), 0);
    // A refused text is not cut to fit; the earlier default stays whole.
    EXPECT_STREQ(s->exp_types[kExpType1d], "1dno-d2o-7-n");
    EXPECT_STREQ(s->weight_unit, "mg");
    // This key stands after both refused lines, which shows that the reader went on.
    EXPECT_EQ(s->expnos[kExpno1d], 9);
}

TEST_F(MvRulesTest, PerUserCopyIsReadFirst) {
    // The installed file and the later per-user copy hold different numbers, 11 and 12, so the
    // value loaded tells which file was read.
    std::ofstream(installed_rules()) << "EXPNO_1D = 11\n";
    auto s = std::make_unique<ProfilingState>();
    ASSERT_EQ(mv_rulebase_defaults(s.get()), 0);
    EXPECT_EQ(s->expnos[kExpno1d], 11);
    s->expnos[kExpno1d] = 12;
    // Saving goes to the session folder and not back to the installed file, whose contents are
    // compared at the end.
    ASSERT_EQ(mv_rulebase_save(s.get()), 0);
    EXPECT_TRUE(std::filesystem::exists(session_file("vantor_rulebase.txt")));
    // A second state is needed because the first already holds 12 in memory and would prove
    // nothing about the file.
    auto again = std::make_unique<ProfilingState>();
    ASSERT_EQ(mv_rulebase_defaults(again.get()), 0);
    EXPECT_EQ(again->expnos[kExpno1d], 12);
    EXPECT_EQ(slurp(installed_rules()), "EXPNO_1D = 11\n");
}

// --- setup file -------------------------------------------------------------------------

class MvSetupTest : public MvTest {
protected:
    // The base set-up runs first. The empty rule base then lets a rule load find a file, so no
    // message appears that a test has not queued an answer for.
    void SetUp() override {
        MvTest::SetUp();
        std::ofstream(installed_rules()) << "";
    }
};

// Starts from the defaults and moves the stored fields away from them. Many values are unique,
// such as 5, 6 and 7 for the reserved flags, so that two fields exchanged in the file are noticed.
std::unique_ptr<ProfilingState> changed_setup() {
    auto s = std::make_unique<ProfilingState>();
    // Has to come before the assignments below, which it would otherwise overwrite.
    mv_state_defaults(s.get());
    std::snprintf(s->metabolite_file, sizeof s->metabolite_file, "kb_x.txt");
    std::snprintf(s->weights_file, sizeof s->weights_file, "w.txt");
    std::snprintf(s->result_path, sizeof s->result_path, "/tmp/res");
    s->identification = 0;
    // 0x105 is written in decimal and appears as 261 in the expected setup text.
    s->identification_kinds = 0x105;
    s->nmr_classification = 1;
    s->quantify_1d = 0;
    s->quantification_type = 3;
    s->show_result_panel = 0;
    s->report_style = 1;
    s->discard_mode = 2;
    s->max_results = 7;
    // A quarter is exact in binary, so the float survives the six decimals of the file unchanged.
    s->discard_threshold = 0.25f;
    s->html_report = 1;
    s->match_method_1d = 512;
    s->reserved_flags[0] = 5;
    s->reserved_flags[1] = 6;
    s->reserved_flags[2] = 7;
    s->algorithm_1d = 4;
    s->use_identified_regions = 1;
    s->reserved_ms = 8;
    s->sbase_source = 1;
    s->kb_storage_kind = 1;
    s->nmr_classifier_kind = 1;
    s->ms_classifier_kind = 0;
    // Two bases add two lines to the file, a number the short-file test counts on. Selecting just
    // the second shows whether the flag stays with its slot.
    s->sbase_list.vuvodCount = 2;
    std::snprintf(s->sbase_list.slots[0].path, kVuvodNameSize, "/bases/one");
    std::snprintf(s->sbase_list.slots[1].path, kVuvodNameSize, "/bases/two");
    s->sbase_list.selected[1] = 1;
    std::snprintf(s->nmr_classifier_name, kMvNameSize, "nmr_model");
    s->classification_flags = 1;
    s->reserved_classification = 9;
    std::snprintf(s->sbase, sizeof s->sbase, "base_x");
    // One buffer owns the characters of both names, kMvNameSize for each, and spectrum_names
    // points into it. The buffer must therefore live as long as the pointers are used.
    s->names_buffer = std::make_unique<char[]>(2 * kMvNameSize);
    for (int i = 0; i < 2; ++i) {
        s->spectrum_names[i] = s->names_buffer.get() + i * kMvNameSize;
        std::snprintf(s->spectrum_names[i], kMvNameSize, "/data/mix%d/10/pdata/1/1r", i);
        // Reference weights are 1.25 and 2.25, sample weights 0.5 and 1.5, so neither the spectra
        // nor the two columns can be exchanged unnoticed.
        s->reference_weights[i] = 1.25 + i;
        s->sample_weights[i] = 0.5 + i;
    }
    s->spectrum_count = 2;
    // Does not fit into six decimals; the file holds 12.345679.
    s->mass_tolerance = 12.3456789;
    s->ionisation = -1;
    s->report_noise_level = 3;
    // These four levels are stored in the setup file itself. The carbon level goes to the _carbon
    // companion and is tested there.
    s->user_noise_levels[kNoise1d] = 11;
    s->user_noise_levels[kNoiseCosy] = 12;
    s->user_noise_levels[kNoiseTocsy] = 13;
    s->user_noise_levels[kNoiseHsqc] = 14;
    s->quantify_hsqc = 0;
    s->reserved_noise = 15;
    s->ms_peak_threshold = 16;
    s->algorithm_hsqc = 2;
    s->scaling = 2;
    s->noise_handling = 2;
    // Every element differs from its default, so an area that was not read is told apart from one
    // that was.
    const float a1[3] = {4.5f, 9.5f, 9.25f}, ah[5] = {5.5f, 3.0f, 1.0f, 130.0f, 110.0f},
                ac[5] = {6.5f, 4.0f, 2.0f, 11.0f, 9.0f};
    std::copy(a1, a1 + 3, s->noise_area_1h);
    std::copy(ah, ah + 5, s->noise_area_hsqc);
    std::copy(ac, ac + 5, s->noise_area_cosy);
    s->t1_correction = 0;
    return s;
}

// Compares what the setup file itself carries. mass_tolerance is left to the caller because the
// file rounds it, and the carbon and underground values are left out because they belong to the
// companions.
void expect_setup_equal(const ProfilingState& a, const ProfilingState& b) {
    EXPECT_STREQ(a.metabolite_file, b.metabolite_file);
    EXPECT_STREQ(a.weights_file, b.weights_file);
    EXPECT_STREQ(a.result_path, b.result_path);
    // Pointers to members let one loop compare all plain integer fields. A new integer field in
    // the setup file needs an entry here, or its loss goes unnoticed.
    const std::int32_t ProfilingState::*ints[] = {
        &ProfilingState::identification,   &ProfilingState::identification_kinds, &ProfilingState::nmr_classification,
        &ProfilingState::quantify_1d,      &ProfilingState::quantification_type,  &ProfilingState::show_result_panel,
        &ProfilingState::report_style,     &ProfilingState::discard_mode,         &ProfilingState::max_results,
        &ProfilingState::html_report,      &ProfilingState::match_method_1d,      &ProfilingState::algorithm_1d,
        &ProfilingState::use_identified_regions, &ProfilingState::reserved_ms,    &ProfilingState::sbase_source,
        &ProfilingState::kb_storage_kind,  &ProfilingState::nmr_classifier_kind,  &ProfilingState::ms_classifier_kind,
        &ProfilingState::classification_flags, &ProfilingState::reserved_classification,
        &ProfilingState::spectrum_count,   &ProfilingState::ionisation,           &ProfilingState::report_noise_level,
        &ProfilingState::quantify_hsqc,    &ProfilingState::reserved_noise,       &ProfilingState::ms_peak_threshold,
        &ProfilingState::algorithm_hsqc,   &ProfilingState::scaling,              &ProfilingState::noise_handling,
        &ProfilingState::t1_correction};
    // A member pointer has no printable name, so a failure reports the position in the table
    // above.
    for (std::size_t i = 0; i < std::size(ints); ++i) EXPECT_EQ(a.*ints[i], b.*ints[i]) << "int field " << i;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a.reserved_flags[i], b.reserved_flags[i]) << i;
    EXPECT_EQ(a.discard_threshold, b.discard_threshold);
    EXPECT_EQ(a.sbase_list.vuvodCount, b.sbase_list.vuvodCount);
    // The bounds come from a, the state that was written. A differing count is reported above but
    // does not stop the loop.
    for (int i = 0; i < a.sbase_list.vuvodCount; ++i) {
        EXPECT_STREQ(a.sbase_list.slots[i].path, b.sbase_list.slots[i].path);
        EXPECT_EQ(a.sbase_list.selected[i], b.sbase_list.selected[i]);
    }
    EXPECT_STREQ(a.nmr_classifier_name, b.nmr_classifier_name);
    EXPECT_STREQ(a.sbase, b.sbase);
    for (int i = 0; i < a.spectrum_count; ++i) {
        EXPECT_STREQ(a.spectrum_names[i], b.spectrum_names[i]);
        EXPECT_EQ(a.reference_weights[i], b.reference_weights[i]);
        EXPECT_EQ(a.sample_weights[i], b.sample_weights[i]);
    }
    for (int k : {kNoise1d, kNoiseCosy, kNoiseTocsy, kNoiseHsqc}) EXPECT_EQ(a.user_noise_levels[k], b.user_noise_levels[k]);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a.noise_area_1h[i], b.noise_area_1h[i]);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(a.noise_area_hsqc[i], b.noise_area_hsqc[i]);
        EXPECT_EQ(a.noise_area_cosy[i], b.noise_area_cosy[i]);
    }
}

TEST_F(MvSetupTest, WriteThenReadReproducesTheFields) {
    auto s = changed_setup();
    const std::string path = dir_.file("setup");
    ASSERT_EQ(mv_setup_write(s.get(), path.c_str(), 0), 0);
    const std::string text = slurp(path);
    // The fifth line packs many settings together: 261 is 0x105, 7 the maximum of results,
    // 0.250000 the discard threshold and 512 the match method. The reserved flags 5 and 7 stand
    // here, but 6 does not; it is stored further down.
    EXPECT_EQ(first_lines(text, 5),
              "$##190804\nkb_x.txt\nw.txt\n/tmp/res\n"
              "0 261 0 1 0 0 3 0 1 1 2 7 0.250000 1 512 5 7 1 4 1 8 1 1 1 0\n");
    EXPECT_NE(text.find("\nnmr_model\n???\n1 1 9\nbase_x\n2\n/data/mix0/10/pdata/1/1r 1.250000 0.500000\n"),
              std::string::npos);
    auto back = std::make_unique<ProfilingState>();
    ASSERT_EQ(mv_setup_read(back.get(), path.c_str(), 0), 0);
    // The original is set to the rounded value before the comparison, since the file cannot return
    // 12.3456789.
    s->mass_tolerance = 12.345679;  // six decimals
    EXPECT_EQ(back->mass_tolerance, s->mass_tolerance);
    expect_setup_equal(*s, *back);
    EXPECT_STREQ(back->ms_classifier_name, "???");
    // Underground defaults without a companion.
    const double filter[5] = {10.0, 0.1, 20.0, 10.0, 9.0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(back->underground_filter[i], filter[i]);
    EXPECT_EQ(back->underground_removal, 1);
}

TEST_F(MvSetupTest, DamagedAndShortFiles) {
    auto s = changed_setup();
    const std::string path = dir_.file("setup");
    ASSERT_EQ(mv_setup_write(s.get(), path.c_str(), 0), 0);
    // The intact text is the source of the damaged files below, so each differs from a good file
    // in one known way.
    const std::string text = slurp(path);
    // Another version line.
    const std::string other = dir_.write("other", "$##190805" + text.substr(9));
    auto a = std::make_unique<ProfilingState>();
    // The version line is checked before any field is stored. This state was never given defaults,
    // so its file name is still empty afterwards.
    EXPECT_EQ(mv_setup_read(a.get(), other.c_str(), 0), -1);
    EXPECT_STREQ(a->metabolite_file, "");
    // Ending after line 18 (2 spectra bases and 2 spectra add 4 lines).
    const std::string short_file = dir_.write("short", first_lines(text, 22));
    auto b = std::make_unique<ProfilingState>();
    mv_state_defaults(b.get());
    // The full file holds 2 for the noise handling and 0 for the T1 correction. Finding 1 in both
    // afterwards shows that neither was read.
    b->noise_handling = 1;
    b->t1_correction = 1;
    // A file that ends at a line boundary after the scaling is accepted with 0, and the fields of
    // the absent lines keep what the state held before.
    ASSERT_EQ(mv_setup_read(b.get(), short_file.c_str(), 0), 0);
    EXPECT_EQ(b->scaling, 2);
    EXPECT_EQ(b->noise_handling, 1);
    // 3.5 is the default; the full file would have given 4.5.
    EXPECT_EQ(b->noise_area_1h[0], 3.5f);
    EXPECT_EQ(b->noise_area_cosy[3], 10.0f);
    EXPECT_EQ(b->t1_correction, 1);
    // A damaged count: fields read so far changed, the later ones kept.
    struct Case {
        const char* name;
        std::string text;
        int bases;
    };
    std::string many_bases = first_lines(text, 5) + "33\n";
    // Twelve lines lead up to the count of spectra: the first five, the base count, two bases, two
    // classifier names, the classification flags and the spectra base name.
    std::string many_spectra = first_lines(text, 12) + "6145\n";
    // The first text field gets 300 characters, more than it can hold.
    std::string long_name = "$##190804\n" + std::string(300, 'k') + "\n";
    for (const Case& c : {Case{"bases", many_bases, 0}, Case{"spectra", many_spectra, 2}, Case{"name", long_name, 0}}) {
        SCOPED_TRACE(c.name);
        auto d = std::make_unique<ProfilingState>();
        mv_state_defaults(d.get());
        const std::string p = dir_.write(c.name, c.text);
        EXPECT_EQ(mv_setup_read(d.get(), p.c_str(), 0), -1);
        EXPECT_EQ(d->scaling, 0);
        // A refused count is not stored. In the spectra case the two bases had already been read
        // and stay; in the other cases the count is still 0.
        EXPECT_EQ(d->sbase_list.vuvodCount, c.bases);
        EXPECT_EQ(d->spectrum_count, 0);
        // A name that is too long leaves the default in place, while the other two files had
        // delivered kb_x.txt before their damaged line.
        if (std::string(c.name) == "name") EXPECT_STREQ(d->metabolite_file, "metabolite.txt");
        else EXPECT_STREQ(d->metabolite_file, "kb_x.txt");
    }
}

TEST_F(MvSetupTest, CompanionsAndFailedWrites) {
    auto s = changed_setup();
    const std::string path = dir_.file("setup");
    // The companions that exist are rewritten; the compounds go with the setup.
    dir_.write("setup_underground", "");
    // Empty files are enough: their existence makes the writer fill them. The test without them
    // reads back plain defaults.
    dir_.write("setup_carbon", "");
    s->underground_removal = 0;
    s->underground_filter[2] = 33.0;
    s->noise_area_13c[0] = 7.5f;
    s->noise_area_13c[1] = 190.0f;
    s->user_noise_levels[kNoiseCarbon] = 21;
    // Kind 0 marks a reference compound; ordinary ones have kind 1.
    auto ref = kb_compound_new();
    std::snprintf(ref->name, kKbNameSize, "TSP");
    ref->kind = 0;
    ref->region_count = 1;
    // The region runs from the higher shift down to the lower one, so x1 is the larger number.
    ref->region_x1[0] = 0.1;
    ref->region_x2[0] = -0.1;
    std::snprintf(ref->multip[0], kKbMultipSize, "S");
    // The list takes over ownership, and ref is null after this line.
    kb_append_compound(&s->compounds, std::move(ref));
    ASSERT_EQ(mv_setup_write(s.get(), path.c_str(), 0), 0);
    // The removal flag comes first, then the five filter values, one to a line; 33 is the changed
    // third value.
    EXPECT_EQ(slurp(path + "_underground"), "0\n10.000000\n0.100000\n33.000000\n10.000000\n9.000000\n");
    // The order is the first area value, the carbon noise level, then the other two area values on
    // one line. The -1 was not changed and is the default.
    EXPECT_EQ(slurp(path + "_carbon"), "7.500000\n21\n190.000000 -1.000000\n");
    auto back = std::make_unique<ProfilingState>();
    // A compound already in the list must be gone after the read: the stored compounds replace the
    // list and are not added to it.
    auto old = kb_compound_new();
    std::snprintf(old->name, kKbNameSize, "old");
    kb_append_compound(&back->compounds, std::move(old));
    ASSERT_EQ(mv_setup_read(back.get(), path.c_str(), 0), 0);
    EXPECT_EQ(back->underground_removal, 0);
    EXPECT_EQ(back->underground_filter[2], 33.0);
    EXPECT_EQ(back->noise_area_13c[0], 7.5f);
    EXPECT_EQ(back->user_noise_levels[kNoiseCarbon], 21);
    ASSERT_EQ(back->compounds.count, 1);
    EXPECT_STREQ(back->compounds.compounds[0]->name, "TSP");
    EXPECT_EQ(back->compounds.compounds[0]->kind, 0);

    // A setup file that cannot be written: -1 before anything is written.
    push({ok()});
    EXPECT_EQ(mv_setup_write(s.get(), dir_.file("none/setup").c_str(), 0), -1);
    EXPECT_FALSE(std::filesystem::exists(dir_.file("none")));
    // A companion that cannot be written: -1 with the setup file written.
    std::filesystem::remove(path + "_carbon");
    std::filesystem::remove(path + "_underground");
    // A folder with the companion's name passes for an existing companion but cannot be opened for
    // writing, which makes the companion fail while the setup file succeeds.
    std::filesystem::create_directories(path + "_underground");
    // Removing the earlier setup file proves that the one found below was written by this failing
    // call, before its companion was tried.
    std::filesystem::remove(path);
    push({ok()});
    EXPECT_EQ(mv_setup_write(s.get(), path.c_str(), 0), -1);
    EXPECT_EQ(first_lines(slurp(path), 1), "$##190804\n");
}

}  // namespace
