// Batch runs through recording backends: reports, result codes, command
// blocks, presets and inputs.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "tools/batch_backends.h"
#include "viewer/Viewer_startup.h"
#include "tools/batch_commands.h"
#include "tools/batch_inputs.h"
#include "forms/batch_keywords.h"

namespace {

// What the recording backend saw and what it answers.
struct BatchRecorder {
    // One entry per backend call, in call order, so list inputs can be compared as a whole.
    std::vector<std::string> inputs;
    // Overwritten by each call, unlike inputs, so after a run over several inputs only the last
    // call's modes are left.
    std::vector<int> modes;  // match, projection, line-shape, noise, ref-noise of the last call
    int delimiter = 0;
    int calls = 0;
    int input_kind = 0;
    std::vector<int> fail_calls;  // 1-based calls that fail
    std::string reason = "Error in reading exclusion file x.txt";
    // The names of the keywords in the order the interpreter asked for them, filled only while
    // record_lookup is installed as observer.
    std::vector<std::string> lookups;
};

// The backend and the observer are plain functions without a user argument, so they reach the
// running test's recorder through this pointer. It is valid only between SetUp and TearDown.
BatchRecorder* g_batch_recorder = nullptr;

// Stands in for the commands' backends: it copies what the interpreter put into the context and
// fails on the calls that the test chose. It opens no input, so the tests can pass paths such as
// /a/1r.
int recording_backend(BatchContext* c) {
    BatchRecorder& r = *g_batch_recorder;
    ++r.calls;
    r.inputs.push_back(c->current_input);
    r.modes = {c->match_mode, c->projection_mode, c->lineshape_mode, c->noise_mode, c->ref_noise_mode};
    r.delimiter = c->bucket_output_delimiter;
    r.input_kind = c->input_kind;
    // calls was raised above, so the first call compares as 1.
    for (const int failing : r.fail_calls)
        if (failing == r.calls) {
            c->error_code = -1;
            // The reason goes through "%s" and not in as the format, because one test uses a
            // reason full of percent signs. A text that is too long is cut to the field's size.
            std::snprintf(c->reason, sizeof c->reason, "%s", r.reason.c_str());
        }
    // Returns 0 even for a failing call: the interpreter has to notice the error from error_code
    // in the context.
    return 0;
}

void record_lookup(const char* name) { g_batch_recorder->lookups.push_back(name); }

// The fixture sends commands to the recording backend, so the tests see only the interpreter's
// work: parsing, presets, the loop over inputs, the protocol file and the result code. The codes
// seen here are 0 for success, -1 for input errors, -2 for a failing backend and -4 for an unknown
// or absent command.
class BatchRun : public testing::Test {
protected:
    void SetUp() override {
        // The registered backends are saved before anything changes, since some tests empty or
        // refill the table.
        saved_ = batch_backends_registered();
        batch_backend_set_run(recording_backend);
        g_batch_recorder = &recorder;
    }
    void TearDown() override {
        // The observer and the backend are removed before the pointer is cleared, as both
        // dereference it without a check.
        batch_set_lookup_observer(nullptr);
        batch_backend_set_run(nullptr);
        batch_backends_register(saved_);
        g_batch_recorder = nullptr;
    }

    // Runs with "prog -c" and the arguments in the temp folder; stdout kept.
    int run(std::vector<std::string> args) {
        // The protocol file has a relative default name, so the change of folder is what places
        // Vexa.prot in the temp folder, where protocol() reads it.
        vexa_test::ScopedCwd cwd(dir.path());
        std::vector<std::string> texts = {"prog", "-c"};
        texts.insert(texts.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& t : texts) argv.push_back(t.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        const int code = run_batch_command(static_cast<int>(texts.size()), argv.data());
        out = testing::internal::GetCapturedStdout();
        return code;
    }
    std::string protocol() const { return vexa_test::read_file(dir.file("Vexa.prot")); }

    vexa_test::TempDir dir;
    BatchRecorder recorder;
    std::string out;

private:
    BatchBackends saved_;
};

// Builds the line that closes a report: 33 dashes with single spaces between them, 65 characters
// in all.
const std::string kSeparator = [] {
    std::string s = "-";
    for (int i = 1; i < 33; ++i) s += " -";
    return s;
}();

TEST_F(BatchRun, HelpPrintsTheListAndOpensNoProtocol) {
    EXPECT_EQ(run({"command=help"}), 0);
    // Help is answered before the protocol is opened, so not even an empty file is made.
    EXPECT_FALSE(std::filesystem::exists(dir.file("Vexa.prot")));
    const std::string head = "\nThe following commands are currently available:\n\ncommand name          example\n\n"
                             "compress_1d           compress_1d.vexa\n";
    EXPECT_EQ(out.substr(0, head.size()), head);
    EXPECT_NE(out.find("predict_verify_2d_pattern  predict_verify_2d_pattern.vexa\n"), std::string::npos);
    EXPECT_NE(out.find("profiling             (internal)\n"), std::string::npos);
    // The commands without a command file follow, each marked.
    EXPECT_NE(out.find("std_match             (no example file)\n"), std::string::npos);
    // The list ends with a command that has no example file, followed by two blank lines.
    // Comparing the end of the output also shows that nothing is printed afterwards.
    const std::string tail = "nmr_classify          (no example file)\n\n\n";
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    std::size_t lines = 0;
    for (char ch : out) lines += ch == '\n';
    // 3 line ends for the heading, 2 for the column titles, 20 + 9 for the commands and 2 at the
    // end make 36. A new command changes this sum.
    EXPECT_EQ(lines, 3u + 2u + 20u + 9u + 2u);

    // With a protocol already there, help must neither append to it nor empty it.
    const std::string before = dir.write("Vexa.prot", "old bytes");
    EXPECT_EQ(run({"command=help"}), 0);
    EXPECT_EQ(protocol(), "old bytes");
    // Command names are compared with case, so "Help" counts as unrecognized.
    EXPECT_EQ(run({"command=Help"}), -4);
}

// Help offers only the commands this build can run.
TEST_F(BatchRun, HelpListsOnlyCommandsThatCanRun) {
    // The tool folders' backends are always built; the viewer's two
    // call-backs only once the viewer start filled them.
    batch_backend_set_run(nullptr);
    // Without the recording backend and with an empty table, a command is listed only if a real
    // backend exists for it.
    batch_backends_register(BatchBackends{});
    EXPECT_EQ(run({"command=help"}), 0);
    EXPECT_EQ(out.find("mol_to_emf"), std::string::npos) << out;
    EXPECT_EQ(out.find("mol_to_sumformula"), std::string::npos) << out;
    EXPECT_NE(out.find("\nbucket_1d_table       bucket_1d_table.vexa\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nwrite_to_vuvod        write_to_vuvod.vexa\n"), std::string::npos) << out;
    // The same process now offers both mol commands, so the list is worked out at each help call
    // and not fixed at the start.
    viewer_batch_register();
    EXPECT_EQ(run({"command=help"}), 0);
    EXPECT_NE(out.find("\nmol_to_emf            moltoemf.vexa\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nmol_to_sumformula     moltosumformula.vexa\n"), std::string::npos) << out;
    EXPECT_EQ(out.rfind("\nThe following commands are currently available:\n\n", 0), 0u);
}

TEST_F(BatchRun, NoCommandAppendsTheHeaderTwice) {
    // A run without a command still opens the protocol and appends to it, so two runs leave two
    // headers in one file.
    EXPECT_EQ(run({}), -4);
    EXPECT_EQ(out.substr(0, 2), "\n\n");
    EXPECT_NE(out.find("command was not recognized !\n"), std::string::npos);
    EXPECT_NE(out.find("The following commands"), std::string::npos);
    EXPECT_EQ(run({}), -4);
    const std::string p = protocol();
    const std::string first = "MORVENA/VEXA : " + std::string(batch_build_stamp()) + "\n";
    EXPECT_EQ(p.substr(0, first.size()), first);
    // The command list and the separator line are left out of the protocol. The list goes to
    // stdout only.
    EXPECT_EQ(p.find("The following"), std::string::npos);
    EXPECT_EQ(p.find(kSeparator), std::string::npos);
    // The search starts at 1 to pass over the header at position 0 and find the one from the
    // second run.
    const std::size_t second = p.find(first, 1);
    ASSERT_NE(second, std::string::npos);
    const std::string not_recognized = "\n\ncommand was not recognized !\n";
    // The text just before the second header must be the end of the first report, which shows that
    // nothing was written between the two runs.
    EXPECT_EQ(p.substr(second - not_recognized.size(), not_recognized.size()), not_recognized);
    EXPECT_EQ(p.substr(p.size() - not_recognized.size()), not_recognized);
    EXPECT_EQ(std::string(batch_build_stamp()).size(), 24u);
}

TEST_F(BatchRun, MissingKeywordIsNotStarted) {
    // compress_1d needs low_cut as well. The missing value is counted as an input error and stops
    // the run with -1 before the backend is called.
    EXPECT_EQ(run({"command=compress_1d", "input_file=/t/x/pdata/1/1r"}), -1);
    EXPECT_EQ(recorder.calls, 0);
    const std::string p = protocol();
    EXPECT_NE(p.find("status:       identifier:                value:\n\n"), std::string::npos);
    EXPECT_NE(p.find("<missing>     low_cut                    = 0\n"), std::string::npos);
    EXPECT_NE(p.find("              input errors               = 1\n\n"), std::string::npos);
    EXPECT_NE(p.find("argv [ 0] = prog\nargv [ 1] = -c\nargv [ 2] = command=compress_1d\n"), std::string::npos);
    EXPECT_NE(p.find("\nCommand was not started !\n"), std::string::npos);
    // The arguments are listed in both places, but the "Control input" heading with argc goes to
    // stdout only. argc is 4: prog, -c and the two arguments.
    EXPECT_EQ(p.find("Control input"), std::string::npos);
    EXPECT_NE(out.find("Control input of arguments :\nargc     = 4\n"), std::string::npos);
    // The 2 stands for the line ends before and after the separator, so the report must finish
    // exactly there.
    EXPECT_EQ(p.substr(p.size() - kSeparator.size() - 2), "\n" + kSeparator + "\n");
}

TEST_F(BatchRun, BackendErrorAndSuccessReports) {
    // The first call fails, so the result is -2, and the protocol carries the code and reason
    // taken from the context.
    recorder.fail_calls = {1};
    EXPECT_EQ(run({"command=compress_1d", "input_file=/t/x/pdata/1/1r", "low_cut=0"}), -2);
    const std::string p = protocol();
    EXPECT_NE(p.find("\nError detected :\nerror code = -1\nreason     = Error in reading exclusion file x.txt\n"
                     "\nCommand execution aborted !\n\n" + kSeparator + "\n"),
              std::string::npos);

    // Resetting the recorder sets calls back to 0, which makes "call 1" mean the next run. The
    // protocol is removed as well, because runs append to it and the old error text would still be
    // found.
    recorder = {};
    std::filesystem::remove(dir.file("Vexa.prot"));
    EXPECT_EQ(run({"command=compress_1d", "input_file=/t/x/pdata/1/1r", "low_cut=0"}), 0);
    EXPECT_NE(protocol().find("\nNo error during command execution\n\n" + kSeparator + "\n"), std::string::npos);
    EXPECT_NE(protocol().find("<ok>          input_file                 = /t/x/pdata/1/1r (spectrum)\n"),
              std::string::npos);

    recorder = {};
    recorder.fail_calls = {1};
    // The reason must reach the protocol character for character. Used as a format string, it
    // would be read as conversions without matching arguments.
    recorder.reason = "%s%n%d";
    std::filesystem::remove(dir.file("Vexa.prot"));
    EXPECT_EQ(run({"command=compress_1d", "input_file=/t/x/pdata/1/1r", "low_cut=0"}), -2);
    EXPECT_NE(protocol().find("reason     = %s%n%d\n"), std::string::npos);
}

TEST_F(BatchRun, ProtocolPathAndMode) {
    ::mkdir(dir.file("out").c_str(), 0755);
    dir.write("out/p.prot", "old\n");
    // Access "w" starts the file anew, so the header stands at the very beginning and "old" is
    // gone.
    EXPECT_EQ(run({"command=compress_1d", "input_file=/a/1r", "low_cut=0", "protocol_file=out/p.prot",
                   "protocol_file_access=w"}),
              0);
    const std::string fresh = vexa_test::read_file(dir.file("out/p.prot"));
    EXPECT_EQ(fresh.substr(0, 15), "MORVENA/VEXA : ");
    // Access values like "r+" and "x" are treated as append and do not fail the run: the old text
    // must remain as a prefix and the file must grow.
    for (const char* mode : {"r+", "x"}) {
        const std::string before = vexa_test::read_file(dir.file("out/p.prot"));
        EXPECT_EQ(run({"command=compress_1d", "input_file=/a/1r", "low_cut=0", "protocol_file=out/p.prot",
                       std::string("protocol_file_access=") + mode}),
                  0);
        const std::string after = vexa_test::read_file(dir.file("out/p.prot"));
        EXPECT_EQ(after.substr(0, before.size()), before) << mode;
        EXPECT_GT(after.size(), before.size());
    }
    // A protocol that cannot be opened does not stop the command. The report then appears on
    // stdout alone.
    EXPECT_EQ(run({"command=compress_1d", "input_file=/a/1r", "low_cut=0", "protocol_file=no/such/dir/p"}), 0);
    EXPECT_NE(out.find("No error during command execution"), std::string::npos);
}

TEST_F(BatchRun, StatusTableRows) {
    // The run succeeds with values for keywords that the status table is meant to leave out, so
    // their absence below is not due to their not being given.
    EXPECT_EQ(run({"command=profiling", "knowledge_base=kb", "output_dir=o", "vuvod_name=v", "do_classification=0",
                   "classifier=c", "input_file=/a/1r", "expno_1d=3", "db_passwd=secret",
                   "underground_removal=1", "underground_filter_width=1", "underground_left=1",
                   "underground_right=1", "underground_noise_left=1", "underground_noise_right=1"}),
              0);
    const std::string p = protocol();
    // These names must not appear even when they were given, as expno_1d was. The value of
    // db_passwd must not show up in the protocol or on stdout.
    for (const char* absent : {"ref_peak_pos", "expno_1d", "procno_", "exp_type_", "underground_", "classifier",
                               "strip_height", "secret"})
        EXPECT_EQ(p.find(absent), std::string::npos) << absent;
    // This keyword was not passed, so the table marks it as pre-defined and shows the default in
    // use.
    EXPECT_NE(p.find("<pre-defined> algorithm_quantification_1D = 2\n"), std::string::npos);
    EXPECT_EQ(out.find("secret"), std::string::npos);

    EXPECT_EQ(run({"command=pca", "input_dir=/buckets", "output_file=o", "number_of_PCs=2"}), 0);
    EXPECT_NE(out.find("<ok>          command                    = pca\n"), std::string::npos);
    // bucket_statistics may be missing: it is shown as pre-defined with an empty value and causes
    // no input error. It comes directly before input_dir here although pca reads it last, so the
    // table does not follow the reading order.
    EXPECT_NE(out.find("<pre-defined> bucket_statistics          = \n<ok>          input_dir                  = "
                       "/buckets\n"),
              std::string::npos);
}

// An argument that names no keyword is listed as unknown, without its
// value; it is not read, and the command runs or stops as without it. A
// keyword the command does not read stays unmentioned.
TEST_F(BatchRun, UnknownKeywordsAreNamedNotRead) {
    const std::string unknown = "<unknown>     bucket_widht               (no keyword of that name; not read)\n";
    // The arguments cover four cases: a misspelt keyword, an unknown one with spaces around name
    // and value, a known one that compress_1d does not read, and one without an equals sign.
    EXPECT_EQ(run({"command=compress_1d", "input_file=/t/x/pdata/1/1r", "low_cut=0", "bucket_widht=0.04",
                   " db_password = secret", "bucket_width=0.04", "-x"}),
              0);
    EXPECT_EQ(recorder.calls, 1);
    const std::string p = protocol();
    // Unknown names follow in the order given, with the spaces trimmed, and do not add to the
    // input errors, which stay at 0.
    EXPECT_NE(p.find(unknown + "<unknown>     db_password                (no keyword of that name; not read)\n"
                     "              input errors               = 0\n"),
              std::string::npos)
        << p;
    EXPECT_EQ(p.find("secret"), std::string::npos);
    EXPECT_EQ(out.find("secret"), std::string::npos);
    // Neither the known but unused keyword nor the argument without an equals sign is mentioned.
    EXPECT_EQ(p.find("bucket_width "), std::string::npos);
    EXPECT_EQ(p.find("-x"), std::string::npos);
    EXPECT_NE(p.find("No error during command execution"), std::string::npos);

    std::filesystem::remove(dir.file("Vexa.prot"));
    // The run stops because low_cut is missing, not because of the unknown name, which is still
    // listed.
    EXPECT_EQ(run({"command=compress_1d", "input_file=/t/x/pdata/1/1r", "bucket_widht=0.04"}), -1);
    EXPECT_NE(protocol().find(unknown), std::string::npos);
    EXPECT_NE(protocol().find("Command was not started !"), std::string::npos);
}

TEST_F(BatchRun, CommandsReadTheirKeywordsInOrder) {
    const std::vector<std::string> noise = {"noise_left_ppm", "noise_right_ppm", "noise_bottom_ppm",
                                            "noise_top_ppm", "n_standard_deviation"};
    // Puts the five noise keywords between the command's first and remaining ones, the order
    // shared by the commands that use them.
    auto with_noise = [&](std::vector<std::string> head, std::vector<std::string> tail) {
        head.insert(head.end(), noise.begin(), noise.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const std::vector<std::string> ex_lr = {"exclude1_left_ppm",  "exclude2_left_ppm",  "exclude3_left_ppm",
                                            "exclude1_right_ppm", "exclude2_right_ppm", "exclude3_right_ppm"};
    // Joins the parts in order, so that blocks such as the exclusion limits are written once.
    auto cat = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const std::vector<std::string> two = {"input_file", "input2_file", "output_file"};
    struct Case {
        const char* command;
        std::vector<std::string> order;
    };
    // The lists hold what is read when only input_file is given. Keywords that depend on another
    // value, such as classifier or noise_level for pos_match_2d, are therefore missing here and
    // are tested in ConditionalKeywordsAndPresets.
    const std::vector<Case> cases = {
        {"compress_1d", {"input_file", "low_cut"}},
        {"advanced_compress_1d",
         {"input_file", "delete1_left_ppm", "delete2_left_ppm", "delete3_left_ppm", "delete1_right_ppm",
          "delete2_right_ppm", "delete3_right_ppm", "noise_left_ppm", "noise_right_ppm", "n_standard_deviation",
          "exclude_solvents"}},
        {"compress_2d", {"input_file", "low_cut"}},
        {"bucket_2d_table",
         cat({{"input_file", "output_file", "left_ppm", "right_ppm", "top_ppm", "bottom_ppm"}, ex_lr,
              {"exclude1_bottom_ppm", "exclude2_bottom_ppm", "exclude3_bottom_ppm", "exclude1_top_ppm",
               "exclude2_top_ppm", "exclude3_top_ppm", "bucket_width", "bucket_height", "bucket_mode",
               "bucket_scale_mode", "bucket_multiplier", "bucket_output_format", "bucket_output_delimiter"}})},
        {"bucket_1d_table",
         cat({{"input_file", "output_file", "left_ppm", "right_ppm", "bucket_width"}, ex_lr,
              {"bucket_mode", "bucket_scale_mode", "bucket_multiplier", "bucket_output_format",
               "bucket_output_delimiter", "normalization_region_left", "normalization_region_right"}})},
        {"nmr_1d_bucket_table",
         cat({{"input_file", "output_dir", "left_ppm", "right_ppm", "bucket_width"}, ex_lr,
              {"bucket_mode", "bucket_scale_mode", "normalization_region_left", "normalization_region_right"}})},
        {"lcms_bucket_table",
         {"input_file", "output_dir", "start_mass", "end_mass", "delta_mass", "start_time", "end_time",
          "delta_time", "min_count", "max_count", "bucket_scale_mode"}},
        {"pca", {"input_dir", "output_file", "number_of_PCs", "bucket_statistics"}},
        {"pos_match_2d",
         cat({two, {"projection_mode", "lineshape_mode", "noise_mode", "ref_noise_mode", "exclusion_file"}})},
        {"pos_match_1d",
         cat({two, {"projection_mode", "lineshape_mode", "noise_mode", "ref_noise_mode", "exclusion_file"}})},
        {"std_match", cat({two, {"left_ppm", "right_ppm"}})},
        {"SAR_match", cat({two, {"noise_level"}})},
        {"jres_match_2d", cat({two, {"noise_level"}})},
        {"topol_match_2d", cat({two, {"noise_level", "max_shift"}})},
        {"match_1d_prediction", {"input2_file", "output_file", "prediction_file", "exclusion_file"}},
        {"write_to_vuvod", {"input_file", "vuvod_name", "compound", "exptype", "overwrite"}},
        {"import_upeaks_2d", {"user_peak_file", "target_spectrum"}},
        {"import_upeaks_3d", {"user_peak_file", "target_spectrum"}},
        {"auto_define_pattern",
         with_noise({"input_file"}, {"peak_eps_w1", "peak_eps_w2", "min_size_w1", "min_size_w2"})},
        {"auto_verify_pattern", with_noise({"input_file"}, {"pattern_file", "output_file", "threshold"})},
        {"verify_2d_pattern",
         with_noise({"input_file"}, {"exclusion_file", "pattern_file", "mol_file", "output_file",
                                     "output_plot_file", "J_coupling", "exclude_reference", "exclude_solvents",
                                     "is_wet_solvent"})},
        {"special_peakpick_2d", with_noise({"input_file"}, {"exclusion_file", "output_file", "J_coupling"})},
        {"predict_verify_2d_pattern",
         with_noise({"input_file"}, {"exclude_reference", "exclude_solvents", "is_wet_solvent", "exclusion_file"})},
        {"predict_2d_pattern", {"input_file"}},
        {"multi_integrate_1d",
         {"input_file", "output_dir", "pattern_file", "normalization_region_left", "normalization_region_right"}},
        {"mol_to_sumformula", {"input_file", "output_file"}},
        {"mol_to_emf", {"input_file", "output_file", "label_type"}},
        {"nmr_classify", {"input_file", "classifier", "output_file"}},
        {"profiling",
         {"knowledge_base", "algorithm_quantification_1D", "output_dir", "vuvod_name", "do_classification",
          "input_file", "ref_peak_pos", "expno_1d", "expno_carbon", "expno_cosy", "expno_tocsy", "expno_hsqc",
          "expno_lcms", "expno_jres", "procno_1d", "procno_carbon", "procno_cosy", "procno_tocsy", "procno_hsqc",
          "procno_lcms", "procno_jres", "exp_type_1d", "exp_type_carbon", "exp_type_cosy", "exp_type_tocsy",
          "exp_type_hsqc", "underground_removal"}},
    };
    // Ties the cases to the command table: a command added there without a case here stops the
    // test.
    ASSERT_EQ(cases.size(), batch_command_table().size());
    batch_set_lookup_observer(record_lookup);
    for (const Case& k : cases) {
        recorder.lookups.clear();
        // The return code is not checked. Many of these runs end with missing keywords, but the
        // lookups are recorded all the same, so one missing value must not stop the reading of the
        // rest.
        run({std::string("command=") + k.command, "input_file=/a/1r"});
        // Skips the four keywords that are read before the command's own. At least four lookups
        // must have been made, or the start would lie beyond the end.
        const std::vector<std::string> got(recorder.lookups.begin() + 4, recorder.lookups.end());
        EXPECT_EQ(got, k.order) << k.command;  // after command_file, command, protocol_file, access
    }
}

TEST_F(BatchRun, ConditionalKeywordsAndPresets) {
    batch_set_lookup_observer(record_lookup);
    // Tells whether a keyword was asked for at all, regardless of whether it had a value. The
    // lookups add up over runs, so they are cleared between the cases.
    auto read = [&](const char* name) {
        for (const auto& n : recorder.lookups)
            if (n == name) return true;
        return false;
    };
    run({"command=advanced_compress_1d", "exclude_solvents=1"});
    EXPECT_TRUE(read("solvent_width1") && read("solvent_default_width"));
    recorder.lookups.clear();
    // noise_level is read only because noise_mode is 2; the list for pos_match_2d without that
    // value does not contain it.
    run({"command=pos_match_2d", "noise_mode=2"});
    EXPECT_TRUE(read("noise_level"));
    recorder.lookups.clear();
    run({"command=profiling", "do_classification=1"});
    EXPECT_TRUE(read("classifier"));

    const std::vector<std::string> in = {"input_file=/a/1r", "input2_file=/b/1r", "output_file=o"};
    // Adds the common file arguments and starts with an empty recorder, so the modes returned come
    // from exactly one call of this run.
    auto modes_of = [&](std::vector<std::string> args) {
        args.insert(args.end(), in.begin(), in.end());
        recorder = {};
        run(args);
        EXPECT_EQ(recorder.calls, 1) << args[0];
        return recorder.modes;
    };
    // An unreadable projection_mode "?" becomes 1 instead of an input error, while the zeros that
    // were given are kept. The first value, 0, is the match mode set by the command itself.
    EXPECT_EQ(modes_of({"command=pos_match_1d", "projection_mode=?", "lineshape_mode=0", "noise_mode=0",
                        "ref_noise_mode=0", "exclusion_file=e"}),
              (std::vector<int>{0, 1, 0, 0, 0}));
    // SAR_match does not read lineshape_mode, so the 2 has no effect and the preset 0 reaches the
    // backend. The commands below likewise get their modes from fixed presets.
    EXPECT_EQ(modes_of({"command=SAR_match", "lineshape_mode=2", "noise_level=3"}), (std::vector<int>{0, 0, 0, 1, 1}));
    EXPECT_EQ(modes_of({"command=jres_match_2d", "noise_level=3"}), (std::vector<int>{1, 1, 1, 1, 1}));
    EXPECT_EQ(modes_of({"command=topol_match_2d", "noise_level=3", "max_shift=1"}), (std::vector<int>{2, 1, 1, 1, 1}));
    EXPECT_EQ(modes_of({"command=std_match", "left_ppm=1", "right_ppm=0"}), (std::vector<int>{5, 1, 1, 1, 1}));
    recorder = {};
    // This command does not read input_file, although one is given. It still runs exactly once and
    // leaves the input kind at 0.
    EXPECT_EQ(run({"command=match_1d_prediction", "input_file=/a/1r", "input2_file=/b/1r", "output_file=o",
                   "prediction_file=p"}),
              0);
    EXPECT_EQ(recorder.calls, 1);
    EXPECT_EQ(recorder.modes, (std::vector<int>{4, 0, 0, 0, 1}));
    EXPECT_EQ(recorder.input_kind, 0);
}

TEST_F(BatchRun, BucketDelimiterCodes) {
    // One set of arguments serves both commands. The one-dimensional table does not read the
    // height and the top and bottom limits, and unused known keywords do no harm.
    const std::string base[] = {"input_file=/a/1r", "output_file=o", "left_ppm=9", "right_ppm=0", "bucket_width=0.1",
                                "bucket_height=0.1", "top_ppm=9", "bottom_ppm=0", "bucket_mode=0",
                                "bucket_scale_mode=0", "bucket_multiplier=1", "bucket_output_format=0",
                                "normalization_region_left=0", "normalization_region_right=0"};
    // The codes 0, 1 and 2 become the characters space (32), comma (44) and tab (9). Another value
    // passes through unchanged, so 5 stays 5.
    for (const char* command : {"bucket_1d_table", "bucket_2d_table"})
        for (const auto& [given, seen] : {std::pair{0, 32}, {1, 44}, {2, 9}, {5, 5}}) {
            std::vector<std::string> args(std::begin(base), std::end(base));
            args.push_back(std::string("command=") + command);
            args.push_back("bucket_output_delimiter=" + std::to_string(given));
            recorder = {};
            EXPECT_EQ(run(args), 0) << command << out;
            EXPECT_EQ(recorder.delimiter, seen) << command << given;
        }
}

TEST_F(BatchRun, PerInputLoopKeepsTheLastError) {
    // This list has no END line, so the end of the file closes it too.
    const std::string list = dir.write("list.txt", "FileList\n/a/pdata/1/1r\n/b/pdata/1/1r\n/c/pdata/1/1r\n");
    // Only the first of three calls fails. The loop still visits the other inputs, and their
    // success must not wipe out the error: the run ends with -2 and the first reason.
    recorder.fail_calls = {1};
    EXPECT_EQ(run({"command=compress_1d", "input_file=" + list, "low_cut=0"}), -2);
    EXPECT_EQ(recorder.inputs, (std::vector<std::string>{"/a/pdata/1/1r", "/b/pdata/1/1r", "/c/pdata/1/1r"}));
    EXPECT_NE(protocol().find("reason     = Error in reading exclusion file x.txt\n"), std::string::npos);
    EXPECT_NE(protocol().find("input_file                 = " + list + " (FileList)\n"), std::string::npos);
}

TEST_F(BatchRun, BadNumberIsAnInputError) {
    // Spaces around the equals sign are accepted, so the keyword is found. Its text is not a
    // number, which counts as an input error, and the backend is not called.
    EXPECT_EQ(run({"command=compress_1d", "input_file=/a/1r", "low_cut = abc"}), -1);
    EXPECT_EQ(recorder.calls, 0);
    EXPECT_EQ(protocol().find("<ok>          low_cut"), std::string::npos);
}

TEST_F(BatchRun, UnregisteredBackendFails) {
    // With no backend behind the command, its keywords are still read and accepted. The failure is
    // thus reported as -2, like an error during execution, and not as an unknown command.
    batch_backend_set_run(nullptr);
    batch_backends_register(BatchBackends{});
    EXPECT_EQ(run({"command=mol_to_emf", "input_file=/a/x.mol", "output_file=x.emf"}), -2);
}

}  // namespace
