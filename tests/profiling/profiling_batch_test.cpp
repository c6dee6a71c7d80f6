// The batch command nmr_classify: from the command line against a class
// model folder, and its failures with a filled batch record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/emf_test_reader.h"
#include "platform/metafile_writer.h"
#include "toolkit/err_lib.h"
#include "profiling/DAvuredViewer.h"
#include "profiling//mv_batch.h"
#include "statistics/StatIO.h"
#include "statistics/StatPca.h"
#include "statistics/stat_tool_fixture.h"
#include "toolkit/ShellManager.h"
#include "viewer/model/model_window.h"
#include "toolkit/err_lib.h"
#include "toolkit/settings_store.h"
#include "tools/cmd_lib.h"

namespace {

// A file that cannot be opened gives an empty vector and no error, so callers check the size
// before they index. Blank lines inside the file are kept as empty strings, and the tests below
// count them.
std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Tests rely on the order of the inputs: indexes 0 to 3 are the first class, 4 to 7 the second,
// and 8 is the spectrum far from both. A fatal failure in SetUp keeps the test body from running,
// so no test meets a half-built model.
class MvBatchTest : public stat_test::StatToolTest {
protected:
    void SetUp() override {
        StatToolTest::SetUp();
        // Eight spectra of two classes, their class model, and a spectrum
        // far from both classes.
        for (int i = 0; i < 9; ++i)
            inputs_.push_back(bucket_test::write_1d_set(
                dir_.file("spectra"), i < 8 ? "s" + std::to_string(i) : "odd",
                stat_test::class_points(i < 8 ? i / 4 : 2, static_cast<unsigned>(i % 8) + 1)));
        auto model = stat_object_new();
        // Only the first eight inputs train the model. The ninth has to stay out, or it would
        // widen the model it is meant to lie off.
        DataLocation l = table_location(make_table_of("train", {inputs_.begin(), inputs_.begin() + 8}));
        ASSERT_EQ(load_bucket_table(model.get(), &l, 0), 0);
        // These settings have to be in the object before pca_run, since the fitted object is then
        // written out as the folder that the tests classify against.
        model->confidence = model->confidenceUsed = 0.95;
        model->nPc = 2;
        ASSERT_EQ(pca_run(model.get(), 0, 1), 0);
        model_ = dir_.file("model");
        ASSERT_EQ(write_simca_model(model.get(), model_.c_str()), 0);
    }
    // A batch record classifying the inputs, in reverse order, into out.
    std::unique_ptr<BatchContext> classify_context(const std::string& classifier, const std::string& out) {
        // make_unique value-initialises the record, so input_count starts at zero and can serve as
        // the running index in the loop below.
        auto c = std::make_unique<BatchContext>();
        std::snprintf(c->classifier, sizeof c->classifier, "%s", classifier.c_str());
        std::snprintf(c->output_file, sizeof c->output_file, "%s", out.c_str());
        // The record stores bare pointers into the strings of inputs_, so inputs_ must neither
        // change nor go away while a record is in use. Reversed, the list starts with "odd", then
        // s7, and ends with s0.
        for (auto it = inputs_.rbegin(); it != inputs_.rend(); ++it) c->input_list[c->input_count++] = it->data();
        return c;
    }
    // Owns the path strings that the batch records point into.
    std::vector<std::string> inputs_;
    std::string model_;
};

TEST_F(MvBatchTest, NmrClassifyFromTheCommandLine) {
    // The list file is a header line, one path per line and a closing END line.
    std::string list = "FILELIST\n";
    for (const std::string& p : inputs_) list += p + "\n";
    dir_.write("list.txt", list + "END\n");
    const std::string out = dir_.file("out/cls");
    // The run's standard output carries no developer message.
    const auto run = [this](const std::vector<std::string>& args) {
        // The last field names the file that receives the command's standard output; it is read
        // back after each run.
        return vexa_test::run_viewer_command({VEXA_VIEWER_BIN, dir_.path(), false, dir_.file("stdout.txt")}, args);
    };
    ASSERT_EQ(run({"command=nmr_classify", "input_file=" + dir_.file("list.txt"), "output_file=" + out,
                   "classifier=" + model_}),
              0);
    const std::string said = vexa_test::read_file(dir_.file("stdout.txt"));
    EXPECT_EQ(said.find("Developer:"), std::string::npos) << said;
    const std::string prot = vexa_test::read_file(dir_.file("Vexa.prot"));
    EXPECT_EQ(prot.find("Error detected"), std::string::npos) << prot;
    const std::vector<std::string> lines = lines_of(out + ".classification");
    // The nine result lines stand at the end, preceded by the classifier line and a blank line,
    // hence at least 9 + 2 = 11 lines. Counting from the end leaves the length of the header above
    // them open.
    ASSERT_GE(lines.size(), inputs_.size() + 2);
    EXPECT_EQ(lines[0].substr(0, 1), "!");
    // With 30 lines and nine inputs, for example, this is 21: results in 21 to 29, the blank line
    // at 20 and the classifier line at 19.
    const std::size_t first = lines.size() - inputs_.size();
    EXPECT_EQ(lines[first - 2], "! Classifier = " + model_);
    EXPECT_EQ(lines[first - 1], "");
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string& line = lines[first + i];
        // rfind with position 0 can match only at the start of the line, so this is a prefix test.
        EXPECT_EQ(line.rfind(inputs_[i] + "   d = ", 0), 0u) << line;
        int group = -1;
        double d = 0, t = 0;
        // Scanning starts behind the path, so digits in the path cannot be taken for values. All
        // three numbers must parse, which fixes the form of the line, but only d is compared with
        // a limit.
        ASSERT_EQ(std::sscanf(line.c_str() + inputs_[i].size(), "   d = %lf   t2 = %lf   group = %d", &d, &t, &group),
                  3);
        // The far spectrum lies off the model, the training spectra on it.
        if (i == 8) EXPECT_GT(d, 1.0);
        else EXPECT_LE(d, 1.0);
    }
    // The parser reports a damaged metafile through its error text, so an empty text means the
    // page was read through.
    const vexa_test::EmfFile page = vexa_test::emf_parse(vexa_test::read_bytes(out + ".emf"));
    EXPECT_EQ(page.error, "");

    // A classifier that does not exist.
    EXPECT_NE(run({"command=nmr_classify", "input_file=" + dir_.file("list.txt"), "output_file=" + dir_.file("none"),
                   "classifier=" + dir_.file("nomodel")}),
              0);
    const std::string failed = vexa_test::read_file(dir_.file("Vexa.prot"));
    EXPECT_NE(failed.find("classifier " + dir_.file("nomodel") + " is not existing"), std::string::npos) << failed;
    // A refused classifier must not leave empty or partial output files behind.
    EXPECT_FALSE(std::filesystem::exists(dir_.file("none.classification")));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("none.emf")));
    const std::string said_failed = vexa_test::read_file(dir_.file("stdout.txt"));
    EXPECT_EQ(said_failed.find("Developer:"), std::string::npos) << said_failed;
}

TEST_F(MvBatchTest, NmrClassifyReportListsTheInputsInOrderAndShowsTheModel) {
    const std::string out = dir_.file("cls");
    // The record lists the inputs backwards, so a command that sorted them or kept the order of
    // creation would fail the checks below.
    auto c = classify_context(model_, out);
    // The hidden window takes the viewer's settings.
    static int loads = 0;
    // The hook lambda below captures nothing, so what it records has to live in statics.
    static std::string key;
    // Statics outlast the test body, so the count is reset in case the test is repeated in the
    // same process.
    loads = 0;
    // install_model_window returns the table it replaces. The empty one goes in only to get hold
    // of the current one, and the recording table is a copy of that with a single hook exchanged.
    const ModelWindow before = install_model_window(ModelWindow{});
    ModelWindow recording = before;
    recording.load_viewer_settings = [](ViewerState* state) {
        if (state != nullptr) key = state->viewer_key;
        // A null state gives -1 and is not counted. For any other state the increment makes the
        // comparison true, so the hook counts the call and reports success.
        return state != nullptr && ++loads > 0 ? 0 : -1;
    };
    install_model_window(recording);
    const int classified = batch_nmr_classify(c.get());
    // The previous table goes back before the first ASSERT, because a failing ASSERT leaves the
    // function at once and the recording hook would stay installed for later tests.
    install_model_window(before);
    ASSERT_EQ(classified, 0) << c->reason;
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(key, kMvViewerKey);  // the profiling tool's viewer settings
    EXPECT_EQ(c->error_code, 0);
    const std::vector<std::string> lines = lines_of(out + ".classification");
    ASSERT_GE(lines.size(), inputs_.size());
    // The record was filled in reverse, so the last line belongs to inputs_[0], the one before it
    // to inputs_[1], and the ninth from the end to "odd".
    for (std::size_t i = 0; i < inputs_.size(); ++i)
        EXPECT_EQ(lines[lines.size() - 1 - i].rfind(inputs_[i] + "   d = ", 0), 0u);
    char prop[512];
    ASSERT_EQ(session_file_path(prop, sizeof prop, "class_prop.txt"), 0);
    const std::vector<std::string> shown = lines_of(prop);
    // A blank line and the model line come first, then one line per spectrum: 2 + 9 = 11. The
    // first spectrum shares its line with the label and the others are indented beneath it.
    ASSERT_EQ(shown.size(), inputs_.size() + 2);
    EXPECT_EQ(shown[0], "");
    EXPECT_EQ(shown[1], " Model   : " + model_);
    // The last input heads the list because the record was filled from the back; inputs_[7]
    // follows it for the same reason.
    EXPECT_EQ(shown[2], " Spectra : " + inputs_.back());
    EXPECT_EQ(shown[3], "          " + inputs_[7]);
    // The page holds the model line and the plot of the classification.
    const vexa_test::EmfFile page = vexa_test::emf_parse(vexa_test::read_bytes(out + ".emf"));
    ASSERT_EQ(page.error, "");
    bool model_line = false;
    // In this metafile record the 32-bit word at offset 44 is the number of characters and the one
    // at 48 is the offset of the UTF-16 text. The flag is or-ed over all text records, as the
    // model line may be any of them.
    for (const vexa_test::EmfRecord* t : page.of_type(plat::kEmrExtTextOutW))
        model_line = model_line || t->utf16(t->u32(48), t->u32(44)) == " Model   : " + model_;
    EXPECT_TRUE(model_line);
    EXPECT_FALSE(page.of_type(plat::kEmrEllipse).empty());
}

TEST_F(MvBatchTest, NmrClassifyFailures) {
    // This folder exists but is empty, so it gets past the check for a missing classifier and
    // fails only when the model is used.
    std::filesystem::create_directories(dir_.file("not_a_model"));
    // A regular file in the place of a folder makes every path below it impossible to open, even
    // for a user whom permission bits would not stop.
    dir_.write("blocker", "a file where a folder should be\n");
    // code is what the record's error_code must hold. The return value is -1 in every case, so
    // only error_code and reason tell the failures apart.
    struct Case {
        std::string classifier, out;
        int code;
        std::string reason;
    };
    // The first two cases fail on the classifier. The third has a good model and so gets as far as
    // opening its output, which has the separate code -2.
    const Case cases[] = {
        {dir_.file("nomodel"), dir_.file("a"), -1, "classifier " + dir_.file("nomodel") + " is not existing"},
        {dir_.file("not_a_model"), dir_.file("b"), -1, "classification failed"},
        {model_, dir_.file("blocker/c"), -2,
         "output file " + dir_.file("blocker/c") + ".classification can not be opened for write"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.reason);
        ShellRecord* before = CurrentWindowGet();
        auto c = classify_context(t.classifier, t.out);
        EXPECT_EQ(batch_nmr_classify(c.get()), -1);
        EXPECT_EQ(c->error_code, t.code);
        EXPECT_EQ(std::string(c->reason), t.reason);
        EXPECT_FALSE(std::filesystem::exists(t.out + ".classification"));
        EXPECT_FALSE(std::filesystem::exists(t.out + ".emf"));
        // Whatever window the command makes current while it works, the previous one must be
        // current again after a failure too.
        EXPECT_EQ(CurrentWindowGet(), before);
    }
}

TEST(HiddenViewerWindow, IsCurrentWhileItLives) {
    ShellRecord* before = CurrentWindowGet();
    {
        // The inner braces end the life of the window; its destruction has to bring back the
        // window that was current before.
        std::unique_ptr<HiddenViewerWindow> w = make_hidden_viewer_window();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(CurrentWindowGet(), &w->shell);
        EXPECT_EQ(shell_viewer_state(&w->shell), w->state.get());
        // The platform handle keeps its default value: the record can be current and carry a
        // viewer state with no real window behind it.
        EXPECT_EQ(w->shell.window, plat::Window{});
    }
    EXPECT_EQ(CurrentWindowGet(), before);
}

}  // namespace

// --- batch profiling ----------------------------------------------------------------------

#include "profiling/mv_run_fixture.h"

namespace {

class MvBatchProfilingTest : public mv_run_test::MvRunTest {
protected:
    // A batch record for a run over the spectra with the knowledge base.
    std::unique_ptr<BatchContext> profiling_context(std::vector<std::string>& spectra, const std::string& kb,
                                                    const std::string& out = "res") {
        auto c = std::make_unique<BatchContext>();
        std::snprintf(c->knowledge_base, sizeof c->knowledge_base, "%s", kb.c_str());
        std::filesystem::create_directories(dir_.file("base"));
        std::snprintf(c->vuvod_name, sizeof c->vuvod_name, "%s", dir_.file("base").c_str());
        std::snprintf(c->output_dir, sizeof c->output_dir, "%s", dir_.file(out).c_str());
        c->ref_peak_pos = -1.0f;
        // Minus one marks a number as not given. Zero could not do that, because it is taken over
        // as a value: the keyword test below sets procno_jres to 0 and expects 0 in the state.
        for (int* n : {&c->expno_1d, &c->expno_carbon, &c->expno_cosy, &c->expno_tocsy, &c->expno_hsqc, &c->expno_lcms,
                       &c->expno_jres, &c->procno_1d, &c->procno_carbon, &c->procno_cosy, &c->procno_tocsy,
                       &c->procno_hsqc, &c->procno_lcms, &c->procno_jres})
            *n = -1;
        // The record keeps pointers to the caller's strings, which is why spectra is a non-const
        // reference. The vector must outlive the record and must not grow while it is in use.
        for (std::string& s : spectra) c->input_list[c->input_count++] = s.data();
        return c;
    }
};

TEST_F(MvBatchProfilingTest, KeywordsOverrideTheRuleBaseOnlyWhenSet) {
    auto s = std::make_unique<ProfilingState>();
    mv_rulebase_defaults(s.get());
    // Keeps the rule base's values as they were before the overrides. Only the fields copied here
    // may be compared later; the others hold just their initial values.
    const ProfilingState before = [&] {
        ProfilingState copy{};
        std::copy(std::begin(s->expnos), std::end(s->expnos), copy.expnos);
        std::copy(std::begin(s->procnos), std::end(s->procnos), copy.procnos);
        copy.lineshape_ref_signal = s->lineshape_ref_signal;
        std::snprintf(copy.exp_types[kExpTypeCosy], kMvNameSize, "%s", s->exp_types[kExpTypeCosy]);
        return copy;
    }();
    std::vector<std::string> none;
    auto c = profiling_context(none, "kb");
    c->expno_1d = 12;
    // Zero is a real value here and must replace the rule base's number; a test for "greater than
    // zero" in the override code would lose it.
    c->procno_jres = 0;
    c->ref_peak_pos = 0.5f;
    std::snprintf(c->exp_type_hsqc, sizeof c->exp_type_hsqc, "hsqc_x");
    mv_batch_keyword_overrides(*c, s.get());
    EXPECT_EQ(s->expnos[kExpno1d], 12);
    EXPECT_EQ(s->expnos[kExpnoHsqc], before.expnos[kExpnoHsqc]);  // expno_hsqc -1 keeps the rule base's
    EXPECT_EQ(s->procnos[kExpnoJres], 0);
    EXPECT_EQ(s->procnos[kExpno1d], before.procnos[kExpno1d]);
    // 0.5 is exact in both float and double, so widening the keyword's float leaves no difference.
    // A value such as 0.1f would fail this comparison.
    EXPECT_DOUBLE_EQ(s->lineshape_ref_signal, 0.5);
    EXPECT_STREQ(s->exp_types[kExpTypeHsqc], "hsqc_x");
    EXPECT_STREQ(s->exp_types[kExpTypeCosy], before.exp_types[kExpTypeCosy]);
}

TEST_F(MvBatchProfilingTest, RunsAndRefusals) {
    // As in the command mode: no windows, texts to the log.
    struct BatchUi {
        // The member initialiser runs before the constructor body, so the old mode is saved before
        // it is changed.
        int was = ui_mode;
        BatchUi() { ui_mode = 8; }
        // Restoring in the destructor also covers a test that is left early by a failing ASSERT.
        ~BatchUi() { ui_mode = was; }
    } batch_ui;
    // Declared outside the blocks below because every record made in them points into these
    // strings.
    std::vector<std::string> spectra = write_mixtures();
    const std::string kb = write_kb();
    {
        auto c = profiling_context(spectra, kb);
        EXPECT_EQ(batch_profiling(c.get()), 0) << c->reason;
        EXPECT_EQ(c->error_code, 0);
        for (const char* name : {"mprofile.txt", "short_result.txt"})
            EXPECT_TRUE(std::filesystem::exists(dir_.file("res") + "/" + name)) << name;
        // A run must not write this name itself, since a folder that holds it is refused and the
        // second run below would then fail.
        EXPECT_FALSE(std::filesystem::exists(dir_.file("res") + "/result.txt"));
        // A second run into the same folder writes it again.
        std::filesystem::remove(dir_.file("res") + "/mprofile.txt");
        // Each run gets a fresh record, so a reason or error code from the run before cannot be
        // mistaken for its own.
        auto again = profiling_context(spectra, kb);
        EXPECT_EQ(batch_profiling(again.get()), 0) << again->reason;
        EXPECT_TRUE(std::filesystem::exists(dir_.file("res") + "/mprofile.txt"));
        // A folder holding "result.txt" is refused, its files kept.
        dir_.write("res/result.txt", "kept\n");
        auto refused = profiling_context(spectra, kb);
        EXPECT_EQ(batch_profiling(refused.get()), -1);
        EXPECT_STREQ(refused->reason, "unable to write results to disk");
        EXPECT_EQ(vexa_test::read_file(dir_.file("res") + "/result.txt"), "kept\n");
        // The same knowledge base with a compound without a mass: relative
        // values, no failure.
        auto d = profiling_context(spectra, write_kb(1, 100.0, 0.0), "res_relative");
        EXPECT_EQ(batch_profiling(d.get()), 0) << d->reason;
    }
    {
        // With classification the classification outputs are named from
        // the result folder.
        auto c = profiling_context(spectra, kb, "res_classified");
        c->do_classification = 1;
        std::snprintf(c->classifier, sizeof c->classifier, "%s", dir_.file("model").c_str());
        batch_profiling(c.get());
        // profiling_context leaves output_file unset, so the command itself must have filled it.
        // Only this name is checked, not the outcome of the run.
        EXPECT_EQ(std::string(c->output_file), dir_.file("res_classified") + "/mprofile");
    }
    // change spoils one thing in a record that is otherwise good, so each refusal has a single
    // cause. reason needs to be only the start of the message.
    struct Case {
        const char* what;
        std::function<void(BatchContext*)> change;
        std::string reason;
    };
    const Case cases[] = {
        {"no spectra", [&](BatchContext* c) { c->input_count = 0; }, "No spectra selected for testing"},
        {"no knowledge base",
         [&](BatchContext* c) { std::snprintf(c->knowledge_base, sizeof c->knowledge_base, "%s", dir_.file("none.txt").c_str()); },
         "Error reading metabolites from knowledge base\n"},
        {"spectra base in SQL",
         [&](BatchContext* c) {
             // The "db:" prefix turns the spectra base from a folder into a database. The expected
             // message may name the database and the user, but the password is searched for below
             // and must not appear.
             std::snprintf(c->vuvod_name, sizeof c->vuvod_name, "db:store");
             std::snprintf(c->db_name, sizeof c->db_name, "metabolites");
             std::snprintf(c->db_user, sizeof c->db_user, "guest");
             std::snprintf(c->db_passwd, sizeof c->db_passwd, "secret42");
         },
         "Can't connect to SQL (metabolites)\nuser=guest"},
        // A value longer than the run's field is refused, never cut to
        // another file's name.
        {"knowledge base longer than its field",
         [&](BatchContext* c) {
             // The 250 letters of the name alone exceed the limit of 191, however short the path
             // of the test folder is.
             const std::string kb_path = dir_.path() + "/" + std::string(250, 'k');
             std::snprintf(c->knowledge_base, sizeof c->knowledge_base, "%s", kb_path.c_str());
         },
         "the value of knowledge_base is longer than 191 characters"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        auto c = profiling_context(spectra, kb);
        t.change(c.get());
        EXPECT_EQ(batch_profiling(c.get()), -1);
        EXPECT_EQ(c->error_code, -1);
        EXPECT_EQ(std::string(c->reason).rfind(t.reason, 0), 0u) << c->reason;
        // Checked for every case, along with the logged lines below, so the password may leak
        // neither through the reason nor through the log.
        EXPECT_EQ(std::string(c->reason).find("secret42"), std::string::npos);
        for (const std::string& line : info_lines_) EXPECT_EQ(line.find("secret42"), std::string::npos) << line;
    }
}

TEST_F(MvBatchProfilingTest, ProfilingFromTheCommandLine) {
    std::string list = "FILELIST\n";
    for (const std::string& p : write_mixtures()) list += p + "\n";
    dir_.write("list.txt", list + "END\n");
    std::filesystem::create_directories(dir_.file("base"));
    // With classification switched off the run needs no classifier argument.
    const std::vector<std::string> args = {"command=profiling", "input_file=" + dir_.file("list.txt"),
                                           "vuvod_name=" + dir_.file("base"), "knowledge_base=" + write_kb(),
                                           "output_dir=" + dir_.file("res"), "do_classification=0"};
    const int rc = vexa_test::run_viewer_command({VEXA_VIEWER_BIN, dir_.path(), false}, args);
    // The protocol is read before the return code is checked, so that a failure can print it.
    const std::string prot = vexa_test::read_file(dir_.file("Vexa.prot"));
    EXPECT_EQ(rc, 0) << prot;
    EXPECT_EQ(prot.find("Error detected"), std::string::npos) << prot;
    // The result directory of the run, its short table naming every mixture.
    const std::string short_result = vexa_test::read_file(dir_.file("res") + "/short_result.txt");
    // Calling write_mixtures again relies on it returning the same paths that went into the list
    // file.
    for (const std::string& p : write_mixtures()) EXPECT_NE(short_result.find(p), std::string::npos) << p;
    EXPECT_TRUE(std::filesystem::exists(dir_.file("res") + "/mprofile.txt"));
    // The same command again writes the folder again.
    std::filesystem::remove(dir_.file("res") + "/short_result.txt");
    // The short table was removed just before, so finding it afterwards proves that this run wrote
    // it.
    EXPECT_EQ(vexa_test::run_viewer_command({VEXA_VIEWER_BIN, dir_.path(), false}, args), 0);
    EXPECT_TRUE(std::filesystem::exists(dir_.file("res") + "/short_result.txt"));
}

}  // namespace

namespace {

// A mixture of 16,384 points over 10 .. -2 ppm at 400 MHz with a little
// noise: the reference line at 0 ppm and a 1 : 2 : 1 triplet of 7 Hz at
// 2 ppm, Lorentz lines of 0.8 Hz half width.
std::vector<std::int32_t> triplet_mixture() {
    const int n = 16384;
    // One ppm is 16384 / 12, about 1365.3 points. The half width of 0.8 Hz is 0.8 * 16384 / 4800,
    // about 2.73 points.
    const double per_ppm = n / 12.0, half = 0.8 * n / (12.0 * 400.0);
    const struct {
        double ppm, height;
    } lines[] = {{0.0, 2.0e6}, {2.0 + 7.0 / 400.0, 5.0e5}, {2.0, 1.0e6}, {2.0 - 7.0 / 400.0, 5.0e5}};
    std::vector<std::int32_t> p(static_cast<std::size_t>(n));
    std::uint32_t seed = 12345;
    for (int k = 0; k < n; ++k) {
        double v = 0.0;
        for (const auto& l : lines) {
            // Distance from the line's centre in half widths, so a line falls to half its height
            // at d = 1. Rounding puts each centre on a point, which then carries the full height:
            // 2 ppm is (10 - 2) * 1365.33 = 10922.67, so point 10923.
            const double d = (k - std::round((10.0 - l.ppm) * per_ppm)) / half;
            v += l.height / (1.0 + d * d);
        }
        // The unsigned product wraps modulo 2^32 by definition, and the seed is fixed, so the
        // noise is the same in every run and on every platform.
        seed = seed * 1664525u + 1013904223u;
        // The shift keeps the top 12 bits, 0 to 4095, and the subtraction centres them to -2048 to
        // 2047. The low bits of such a generator repeat after short periods and would make poor
        // noise.
        p[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(v) + static_cast<std::int32_t>(seed >> 20) - 2048;
    }
    return p;
}

TEST_F(MvBatchProfilingTest, AdvancedPeakShapeAnalysisFindsATriplet) {
    struct BatchUi {
        int was = ui_mode;
        BatchUi() { ui_mode = 8; }
        ~BatchUi() { ui_mode = was; }
    } batch_ui;
    std::vector<std::string> spectra = {spectrum_path(0)};
    // 10.0 and 12.0 are the left edge and the width in ppm that triplet_mixture computes with.
    // They must change together, or the lines miss the regions of the knowledge base.
    profile_test::write_spectrum(spectra[0], triplet_mixture(), 10.0, 12.0);
    // bounds gives the higher ppm value first. head carries the multiplicity and, for a coupled
    // signal, the number of couplings and their values in Hz.
    const auto region = [](const char* bounds, const char* head, int protons) {
        return std::string("REGION=") + bounds + "\nMULTIP=" + head + " INTENSITY=" + std::to_string(protons) +
               " INTENSITY_C=1 T1=0.000000 INT_FAC=1.000000 QUANTIFY=1 IDENTIFY=1 KEEPRATIOS=0 \n";
    };
    // The description has to match the generated spectrum: two equal couplings of 7 Hz split a
    // line into 1 : 2 : 1 with 7 Hz between neighbours, and each region encloses its signal.
    const std::string kb = dir_.write(
        "kb_triplet.txt", "Knowledge base\n#!\n" +
                              mv_run_test::kb_compound("REFERENCE", "TSP", region("0.100000,-0.100000", "S", 9), 100.0) +
                              mv_run_test::kb_compound(
                                  "METABOLITE", "trp",
                                  region("2.100000,1.900000", "T N_COUP=2 COUPLING=\" 7.00  7.00 \"", 2), 100.0));
    auto c = profiling_context(spectra, kb, "res_triplet");
    c->algorithm_quantification_1D = 4;
    // Zero is a position here, that of the generated reference line, and differs from the -1 that
    // profiling_context fills in.
    c->ref_peak_pos = 0.0f;
    ASSERT_EQ(batch_profiling(c.get()), 0) << c->reason;
    // The 1D table: the spectrum's line holds the reference and the triplet.
    const std::vector<std::string> table = lines_of(dir_.file("res_triplet") + "/mprofile_1dbt.txt");
    // Two leading lines and one line for the single spectrum, so its values are at index 2.
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0], "spectrum\t TSP\t trp");
    double reference = 0.0, triplet = 0.0;
    // The row starts with the spectrum's path, which is skipped by its length. The reference is
    // read only to reach the second column.
    ASSERT_EQ(std::sscanf(table[2].c_str() + spectra[0].size(), "\t %lf\t %lf", &reference, &triplet), 2) << table[2];
    EXPECT_GT(triplet, 0.0) << table[2];
}

}  // namespace

// --- the shipped example series -------------------------------------------------------------

#include "demo_data.h"
#include "data/dump_lib.h"
#include "forms/forms_fixture.h"
#include "profiling/MvReport.h"
#include "profiling/MvRun.h"
#include "profiling/MvSetup.h"
#include "profiling/MvState.h"
#include "common/viewer_run.h"

namespace {

// Adds the generated example series to the batch fixture. spectra_ is filled once in SetUp and
// left unchanged, as the batch records point into it.
class MvExampleSeriesTest : public MvBatchProfilingTest {
protected:
    void SetUp() override {
        MvBatchProfilingTest::SetUp();
        ASSERT_EQ(vexa_demo::write_example_extras(dir_.file("share")), 0);
        for (int i = 0; i < vexa_demo::kSeriesCount; ++i) {
            char name[64];
            // The folders count from 01, so index 0 is sample_01. The pattern must follow the
            // layout that write_example_extras has just written.
            std::snprintf(name, sizeof name, "share/nmr_series/sample_%02d/10/pdata/1/1r", i + 1);
            spectra_.push_back(dir_.file(name));
        }
        kb_ = dir_.file(std::string("share/") + vexa_demo::kSeriesKnowledgeBase);
    }
    // The rows of a result folder's 1D table: the values of the reference
    // and compounds A, B and C, spectrum after spectrum.
    std::vector<std::vector<double>> table_rows(const std::string& folder) {
        const std::vector<std::string> lines = lines_of(folder + "/mprofile_1dbt.txt");
        EXPECT_GE(lines.size(), 2u);
        // A failed EXPECT does not stop the function, and ASSERT cannot be used in one that
        // returns a value, so the empty table has to be caught before lines[0] is read.
        if (lines.empty()) return {};
        EXPECT_EQ(lines[0], "spectrum\t Reference\t Compound A\t Compound B\t Compound C");
        std::vector<std::vector<double>> rows;
        for (std::size_t k = 2; k < lines.size(); ++k) {
            // Columns that sscanf does not reach keep the -1, which shows in the later comparison
            // as a value no sample should have.
            std::vector<double> v(4, -1.0);
            // Values are read from the first tab on, so the path in front is never scanned. A row
            // without a tab is scanned from its start and reported if it does not yield four
            // numbers.
            const std::size_t tab = lines[k].find('\t');
            EXPECT_EQ(std::sscanf(lines[k].c_str() + (tab == std::string::npos ? 0 : tab), "\t %lf\t %lf\t %lf\t %lf",
                                  &v[0], &v[1], &v[2], &v[3]),
                      4)
                << lines[k];
            rows.push_back(v);
        }
        return rows;
    }
    // Every compound of every spectrum within 10 % of what the generator
    // put in.
    static void expect_generated(const std::vector<std::vector<double>>& rows) {
        const std::vector<vexa_demo::SeriesSample> samples = vexa_demo::series_samples();
        // Equal sizes are needed before samples[i] is indexed. A failure here leaves only this
        // helper; the calling test goes on.
        ASSERT_EQ(rows.size(), samples.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(i + 1);
            const vexa_demo::SeriesSample& x = samples[i];
            // The values are relative to the reference, so its own column is 1 but for rounding.
            EXPECT_NEAR(rows[i][0], 1.0, 1e-9);
            // The tolerance scales with the expected value: 0.5 may be off by 0.05, and 2.0 by
            // 0.2.
            EXPECT_NEAR(rows[i][1], x.relative_a(), 0.1 * x.relative_a());
            EXPECT_NEAR(rows[i][2], x.relative_b(), 0.1 * x.relative_b());
            EXPECT_NEAR(rows[i][3], x.relative_c(), 0.1 * x.relative_c());
        }
    }
    std::vector<std::string> spectra_;
    std::string kb_;
};

// Holds the command mode for the life of the object. It has to be declared before the run it is
// meant for, and it gives the old mode back even if an ASSERT ends the test early.
struct BatchUiScope {
    int was = ui_mode;
    BatchUiScope() { ui_mode = 8; }
    ~BatchUiScope() { ui_mode = was; }
};

TEST_F(MvExampleSeriesTest, EveryAlgorithmGivesTheGeneratedConcentrations) {
    BatchUiScope batch_ui;
    for (int algorithm = 0; algorithm <= 4; ++algorithm) {
        SCOPED_TRACE(algorithm);
        // One folder per algorithm, so a table left by the algorithm before can never be read as
        // the result of this one.
        const std::string out = "res_" + std::to_string(algorithm);
        auto c = profiling_context(spectra_, kb_, out);
        c->algorithm_quantification_1D = algorithm;
        testing::internal::CaptureStdout();
        const int run = batch_profiling(c.get());
        // The capture ends before the ASSERT. A return with it still open would swallow later
        // output, and the next CaptureStdout would abort, as only one capture may be active.
        const std::string said = testing::internal::GetCapturedStdout();
        ASSERT_EQ(run, 0) << c->reason;
        expect_generated(table_rows(dir_.file(out)));
        // A 1D run without HSQC looks for no 2D data it does not need.
        EXPECT_EQ(said.find("not found on disk"), std::string::npos) << said;
    }
}

// 2D data a run asks for and the series lacks is named on the console.
TEST_F(MvExampleSeriesTest, MissingHsqcDataIsNamedWhenAskedFor) {
    ProfilingState* s = mv_window_state_set(viewer_.get(), mv_state_new());
    ASSERT_NE(s, nullptr);
    prepare(s, spectra_, kb_);
    mv_rulebase_defaults(s);
    // Set after the rule base defaults, which could otherwise replace them. HSQC is the only 2D
    // data asked for, so the list of missing types must be exactly "HSQC".
    s->identification = 0;
    s->quantify_hsqc = 1;
    std::string missing;
    testing::internal::CaptureStdout();
    EXPECT_EQ(mv_check_2d_data(s, &missing), -1);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(missing, "HSQC");
    // Builds the expected path from the 1D one: ".../sample_01/10/pdata/1/1r" becomes
    // ".../sample_01/22/pdata/1/2rr", where 22 is the HSQC experiment number in force and 2rr the
    // file of a 2D spectrum.
    const std::string first = spectra_[0].substr(0, spectra_[0].find("/10/pdata/1/1r")) + "/22/pdata/1/2rr";
    EXPECT_NE(said.find(first + " not found on disk\n"), std::string::npos) << said;
}

TEST_F(MvExampleSeriesTest, TheWindowsDefaultsGiveTheGeneratedConcentrations) {
    BatchUiScope batch_ui;
    ProfilingState* s = mv_window_state_set(viewer_.get(), mv_state_new());
    ASSERT_NE(s, nullptr);
    prepare(s, spectra_, kb_);
    // The defaults of a new state, as the Profile command's pages start.
    mv_state_defaults(s);
    mv_rulebase_defaults(s);
    // The test's own settings follow both calls for defaults, so that these cannot overwrite them.
    s->run_state = 2;
    s->show_result_panel = 0;
    s->html_report = 1;
    std::snprintf(s->kb_location.file_name, sizeof s->kb_location.file_name, "%s", kb_.c_str());
    std::snprintf(s->result_path, sizeof s->result_path, "%s", dir_.file("res_window").c_str());
    // The installation's logo, as the build ships it.
    std::filesystem::copy_file(std::filesystem::path(VEXA_SHARE_DIR) / kMvLogoName, dir_.file("inst/") + kMvLogoName);
    ASSERT_EQ(mv_run(&shell_, s), 0);
    expect_generated(table_rows(dir_.file("res_window")));
    // Every image the HTML report names lies beside it.
    const std::string html = vexa_test::read_file(dir_.file("res_window/mprofile.html"));
    int images = 0;
    // Each search starts one character after the last hit, so the loop moves on and ends at the
    // last image. The + 5 below skips SRC=" to reach the name, which runs up to the next quote.
    for (std::size_t at = html.find("SRC=\""); at != std::string::npos; at = html.find("SRC=\"", at + 1)) {
        const std::size_t from = at + 5, to = html.find('"', from);
        ASSERT_NE(to, std::string::npos);
        const std::string name = html.substr(from, to - from);
        EXPECT_TRUE(std::filesystem::is_regular_file(dir_.file("res_window/" + name))) << name;
        ++images;
    }
    // Without this a report that names no image would pass, because the loop would have nothing to
    // check.
    EXPECT_GE(images, 1) << html;
}

TEST_F(MvExampleSeriesTest, ASeriesWithoutTheReferenceFails) {
    BatchUiScope batch_ui;
    // The series' lines without the one at 0 ppm, in three spectra.
    std::vector<std::string> spectra;
    for (int i = 0; i < 3; ++i) {
        spectra.push_back(dir_.file("noref/s" + std::to_string(i) + "/10/pdata/1/1r"));
        // The width is 11.5 ppm expressed in Hz, 11.5 * 400.13, about 4601.5.
        ASSERT_EQ(vexa_demo::write_1d(spectra.back(), vexa_demo::kSeriesPoints, 400.13, 11.5 * 400.13, 10.0,
                                      {{4.11, 2.0e5}, {3.25, 6.0e5}, {2.45, 8.0e5}, {1.33, 6.0e5}}, 40u + i),
                  0);
    }
    auto c = profiling_context(spectra, kb_, "res_noref");
    c->algorithm_quantification_1D = 2;  // the line-shape fit finds no reference line: integral 0
    EXPECT_EQ(batch_profiling(c.get()), -1);
    const std::string reason = c->reason;
    // The reason begins with the overall failure and then names each spectrum in which the
    // reference was not found.
    EXPECT_EQ(reason.rfind("Error during quantification\nno spectrum holds the reference compound Reference\n", 0), 0u)
        << reason;
    for (const std::string& p : spectra)
        EXPECT_NE(reason.find("reference compound not found in " + p), std::string::npos) << reason;
    EXPECT_FALSE(std::filesystem::exists(dir_.file("res_noref/mprofile_1dbt.txt")));

    // One spectrum without it among those with it: the run goes on and
    // says which.
    std::vector<std::string> mixed(spectra_.begin(), spectra_.begin() + 2);
    mixed.push_back(spectra[0]);
    // The record is made only after the push_back, which may move the strings that its pointers
    // refer to.
    auto d = profiling_context(mixed, kb_, "res_mixed");
    d->algorithm_quantification_1D = 2;
    testing::internal::CaptureStdout();
    const int mixed_run = batch_profiling(d.get());
    const std::string said = testing::internal::GetCapturedStdout();
    ASSERT_EQ(mixed_run, 0) << d->reason;
    EXPECT_NE(said.find("reference compound not found in " + spectra[0] + "\n"), std::string::npos) << said;
    EXPECT_EQ(said.find("reference compound not found in " + mixed[0]), std::string::npos) << said;
    // The spectrum without the reference keeps its row, so the table has three rows, not two.
    EXPECT_EQ(table_rows(dir_.file("res_mixed")).size(), 3u);
}


// The current folder for the life of the scope.
struct WorkingFolder {
    std::filesystem::path was = std::filesystem::current_path();
    explicit WorkingFolder(const std::string& to) {
        // The folder must exist first, because current_path throws when it cannot change to it.
        std::filesystem::create_directories(to);
        std::filesystem::current_path(to);
    }
    // The current folder belongs to the whole process; leaving it changed would bend the relative
    // paths of later tests.
    ~WorkingFolder() { std::filesystem::current_path(was); }
};

TEST_F(MvExampleSeriesTest, AReloadRepeatsTheBatchRunWithItsOwnSettings) {
    // The header is written in mixed case here and in capitals in the other tests; the command has
    // to accept both.
    std::string list = "FileList\n";
    for (const std::string& p : spectra_) list += p + "\n";
    dir_.write("batch/list.txt", list + "END\n");
    std::filesystem::create_directories(dir_.file("batch/base"));
    // The run uses a copy, so the end of the test can delete its knowledge base and leave kb_ in
    // place.
    std::filesystem::copy_file(kb_, dir_.file("batch/kb.txt"));
    // Elsewhere, and in this session's settings, other knowledge bases.
    const std::string decoy = dir_.write("elsewhere/knowledge_base.txt",
                                         "Knowledge base\n#!\n" +
                                             mv_run_test::kb_compound("REFERENCE", "Decoy reference",
                                                                      mv_run_test::kb_region("4.200000,4.000000", 1)) +
                                             mv_run_test::kb_compound("METABOLITE", "Decoy",
                                                                      mv_run_test::kb_region("3.300000,3.200000", 1)));
    // The session's stored location points to the decoy. A reload that took its knowledge base
    // from the session would look for the decoy's compounds, and its table would not match the
    // saved one.
    DataLocation session_kb;
    std::snprintf(session_kb.file_name, sizeof session_kb.file_name, "%s", decoy.c_str());
    io_location_point_refs(&session_kb);
    ASSERT_EQ(io_location_write(&session_kb, "knowledge_base_io"), 0);
    // Both values are run because a reload that used a fixed default could match one of them but
    // not both.
    for (const char* underground : {"0", "1"}) {
        SCOPED_TRACE(underground);
        const std::string out = std::string("res_u") + underground;
        // The batch run in its own folder and HOME, the knowledge base named
        // relative to it.
        const std::vector<std::string> args = {
            "command=profiling", "input_file=list.txt", "vuvod_name=base", "knowledge_base=kb.txt",
            "output_dir=" + out, "do_classification=0", "algorithm_quantification_1D=0",
            std::string("underground_removal=") + underground, "underground_filter_width=20", "underground_left=10",
            "underground_right=0.1", "underground_noise_left=10", "underground_noise_right=9"};
        // The command starts in the batch folder, against which list.txt, base, kb.txt and the
        // output folder are resolved.
        ASSERT_EQ(vexa_test::run_viewer_command({VEXA_VIEWER_BIN, dir_.file("batch"), true}, args), 0)
            << vexa_test::read_file(dir_.file("batch/Vexa.prot"));
        const std::string folder = dir_.file("batch/" + out);
        // The whole text is kept, and the table written by the reload must equal it character for
        // character.
        const std::string table = vexa_test::read_file(folder + "/mprofile_1dbt.txt");
        EXPECT_EQ(table_rows(folder).size(), spectra_.size());
        for (const char* name : {"settings", "settings_underground", "settings_carbon", "settings_metabolite"})
            EXPECT_TRUE(std::filesystem::exists(folder + "/" + name)) << name;
        // The protocol names the knowledge base the run read, by its path.
        const std::string used = "\nKnowledge base                : " + dir_.file("batch/kb.txt") + "\n";
        // The command line said only kb.txt, but the protocol must give the full path; from
        // another folder the bare name would mean a different file.
        EXPECT_NE(vexa_test::read_file(folder + "/mprofile.txt").find(used), std::string::npos)
            << vexa_test::read_file(folder + "/mprofile.txt");
        // Both files are removed so that the ones compared below can only come from the reload.
        std::filesystem::remove(folder + "/mprofile_1dbt.txt");
        std::filesystem::remove(folder + "/mprofile.txt");
        // The reload from the window, in this session and another folder.
        {
            WorkingFolder elsewhere(dir_.file("elsewhere"));
            // The run's detailed report opens at its end.
            forms_test::push({forms_test::set_text(0, folder), plat::step_click("OK"), stat_test::close_file_display()});
            // The call works through its dialogs before it returns, so the steps that answer them
            // have to be queued beforehand.
            mv_read_results(nullptr, &shell_, nullptr);
        }
        // A step left over would mean that an expected dialog never opened.
        EXPECT_EQ(plat::script_steps_left(), 0u);
        const ProfilingState* s = mv_window_state(viewer_.get());
        ASSERT_NE(s, nullptr);
        // Subtracting '0' turns the digit of the argument into its number, so "1" is compared as
        // 1.
        EXPECT_EQ(s->underground_removal, underground[0] - '0');
        EXPECT_EQ(vexa_test::read_file(folder + "/mprofile_1dbt.txt"), table);
        EXPECT_NE(vexa_test::read_file(folder + "/mprofile.txt").find(used), std::string::npos)
            << vexa_test::read_file(folder + "/mprofile.txt");
    }
    // A folder without its settings: the message names the file, no run.
    const std::string bare = dir_.file("bare");
    std::filesystem::create_directories(bare);
    forms_test::push({forms_test::set_text(0, bare), plat::step_click("OK"), plat::step_answer(plat::BoxResult::Ok)});
    mv_read_results(nullptr, &shell_, nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    // back() on an empty list is undefined, so a missing message has to end the test here.
    ASSERT_FALSE(shown().empty());
    EXPECT_NE(shown().back().text.find(bare + "/settings"), std::string::npos) << shown().back().text;
    EXPECT_FALSE(std::filesystem::exists(bare + "/mprofile_1dbt.txt"));
    // A knowledge base that is gone: its path in the message.
    std::filesystem::remove(dir_.file("batch/kb.txt"));
    // This folder still has its settings from the loop above; only the knowledge base they lead to
    // is gone.
    const std::string folder = dir_.file("batch/res_u0");
    // Removed beforehand, so its absence at the end shows that the reload stopped before it wrote
    // a table.
    std::filesystem::remove(folder + "/mprofile_1dbt.txt");
    forms_test::push({forms_test::set_text(0, folder), plat::step_click("OK"), plat::step_answer(plat::BoxResult::Ok)});
    mv_read_results(nullptr, &shell_, nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().text.rfind("knowledge base of the results not found", 0), 0u) << shown().back().text;
    EXPECT_NE(shown().back().text.find(dir_.file("batch/kb.txt")), std::string::npos) << shown().back().text;
    EXPECT_FALSE(std::filesystem::exists(folder + "/mprofile_1dbt.txt"));
}

}  // namespace
