// The example files of the installation: every command file the batch help
// names exists and runs on the example data, and the inputs the tools point
// to load through their readers.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "common/viewer_run.h"
#include "buckets/bucket_folder.h"
#include "buckets/bucket_table.h"
#include "data/fb_lib.h"
#include "data/io_panel.h"
#include "statistics/StatIO.h"
#include "demo_data.h"
#include "patterns/perch_stub.h"
#include "profiling/KbFile.h"
#include "statistics/StatLoadingSearch.h"
#include "toolkit/l_proc_lib.h"
#include "verification/dov_io.h"
#include "verification/quessa.h"

namespace fs = std::filesystem;

namespace {

int run_example_viewer(const std::string& dir, const std::vector<std::string>& args, std::string* out) {
    const std::string out_path = dir + "/stdout.txt";
    const int code = vexa_test::run_viewer_command({VEXA_VIEWER_BIN, dir, true, out_path}, args);
    *out = vexa_test::read_file(out_path);
    return code;
}

// The example files of the help's command list ("(internal)" and "(no
// example file)" name none).
std::vector<std::string> listed_examples(const std::string& help) {
    std::vector<std::string> names;
    std::istringstream in(help.substr(help.find("command name")));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string command, example;
        if (words >> command >> example && example[0] != '(') names.push_back(example);
    }
    return names;
}

// The values of a table's rows other than zero (words that are whole
// numbers; the header line is left out).
int nonzero_table_values(const std::string& table) {
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line);
    int count = 0;
    while (std::getline(lines, line)) {
        std::replace_if(line.begin(), line.end(), [](char ch) { return ch == ';' || ch == ',' || ch == '\t'; }, ' ');
        std::istringstream words(line);
        for (std::string word; words >> word;) {
            char* end = nullptr;
            const double v = std::strtod(word.c_str(), &end);
            if (end != nullptr && *end == '\0' && end != word.c_str() && v != 0.0) ++count;
        }
    }
    return count;
}

// A fresh copy of the installation's example files in a folder of the test.
void write_installation(const std::string& share) {
    ASSERT_EQ(vexa_demo::write_examples(share + "/example"), 0);
    ASSERT_EQ(vexa_demo::write_example_extras(share + "/example"), 0);
    ASSERT_EQ(vexa_demo::prepare_example_1d(share + "/example"), 0);
    ASSERT_EQ(vexa_demo::write_installation_files(share, share), 0);
}

TEST(ExampleCommandFiles, EveryListedFileShipsAndRuns) {
    vexa_test::TempDir dir;
    std::string help;
    ASSERT_EQ(run_example_viewer(dir.path(), {"command=help"}, &help), 0);
    const std::vector<std::string> names = listed_examples(help);
    ASSERT_EQ(names.size(), 17u) << help;
    // The commands without a command file are listed too.
    for (const char* command : {"nmr_1d_bucket_table", "pca", "nmr_classify", "lcms_bucket_table"})
        EXPECT_NE(help.find(std::string("\n") + command + " "), std::string::npos) << command << "\n" << help;
    for (const std::string& name : names)
        EXPECT_TRUE(fs::is_regular_file(fs::path(VEXA_SHARE_DIR) / "examples" / name)) << name;

    const std::string share = dir.file("share");
    write_installation(share);
    const auto run_file = [&](const std::string& name, std::string* out) {
        const std::string run = dir.file("run_" + name);
        fs::create_directories(run);
        return run_example_viewer(run, {"command_file=" + share + "/examples/" + name}, out);
    };
    // The 2D predictions need the external prediction program: without one
    // they stop at it and say so; the stand-in predicts one methoxy peak.
    std::string out;
    {
        vexa_test::ScopedEnv none("PERCH_KORVEL", nullptr);
        EXPECT_EQ(run_file("predict_2d_pattern.vexa", &out), 254);
        EXPECT_NE(out.find("reason     = Perch prediction failed"), std::string::npos) << out;
    }
    perch_stub::Program program(dir.file("perch"));
    program.prediction(perch_stub::one_correlation(3.8f, 3.8f));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const int code = run_file(name, &out);
        EXPECT_EQ(code, 0) << out;
        EXPECT_NE(vexa_test::read_file(dir.file("run_" + name + "/Vexa.prot")).find("No error during command execution"),
                  std::string::npos);
    }
    // What a few of them leave: a table row per series spectrum, the
    // stored spectrum, the molecule's formula.
    const std::string results = share + "/examples/results/";
    const std::string table = vexa_test::read_file(results + "bucket_1d_table.txt");
    EXPECT_NE(table.find("sample_24"), std::string::npos) << table.substr(0, 400);
    EXPECT_TRUE(fs::exists(results + "example_vuvod/ref/4-methylanisole/1H/acqus"));
    EXPECT_NE(vexa_test::read_file(results + "sumformula.txt").find("C8H10O"), std::string::npos);
    EXPECT_GT(nonzero_table_values(vexa_test::read_file(results + "bucket_2d_table.txt")), 0);
    const std::string folder_2d = fs::path(share + "/example/" + vexa_demo::kExample2d).parent_path().string();
    EXPECT_NE(vexa_test::read_file(folder_2d + "/verify_result.txt").find("VERIFIED_PATTERN_ITEMS"),
              std::string::npos);
}

TEST(ExampleInputs, LoadThroughTheirReaders) {
    const std::string share = VEXA_SHARE_DIR;
    std::vector<std::string> codes, names;
    int count = 0;
    ASSERT_EQ(zanthe_input_read_fragments((share + "/examples/Zanthe.txt").c_str(), &codes, &names, &count), 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(codes[2], "B1");
    EXPECT_EQ(names[0], "series group 1");
    CombiInput input;
    input.want_paths = input.want_structure_codes = input.want_boxes = true;
    input.path_capacity = 16;
    testing::internal::CaptureStdout();
    combi_input_read((share + "/examples/Zanthe.txt").c_str(), &input);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(input.path_count, 4);
    EXPECT_EQ(input.structure_codes[2], "A2 B1");
    EXPECT_TRUE(fs::exists(input.paths[3])) << input.paths[3];
    EXPECT_EQ(input.box_count, 1);

    // The parallel-synthesis products: spectrum, molecule and panel place.
    constexpr int kRoom = 8;
    std::vector<char*> spectra(kRoom + 1), lcms(kRoom + 1), molecules(kRoom + 1);
    std::vector<int> records(kRoom), rows(kRoom), cols(kRoom);
    std::vector<char> sb(kRoom * kPanelPathSize), lb(kRoom * kPanelPathSize), mb(kRoom * kPanelPathSize);
    int products = kRoom;
    ASSERT_EQ(read_panel_input_file((share + "/examples/Psynthesis.txt").c_str(), spectra.data(), lcms.data(),
                                    molecules.data(), records.data(), &products, sb.data(), lb.data(), mb.data(),
                                    rows.data(), cols.data(), "Psynthesis.txt"),
              4);
    EXPECT_TRUE(fs::exists(spectra[3])) << spectra[3];
    EXPECT_TRUE(fs::exists(molecules[0])) << molecules[0];
    EXPECT_EQ(rows[2], 'B');
    EXPECT_EQ(cols[1], 2);

    // The screening input: one pair of 1D spectra and two ligands.
    QuessaState screening;
    screening.input_file = share + "/examples/screening_input.txt";
    ASSERT_EQ(quessa_read_input(&screening), 0);
    EXPECT_EQ(screening.pair_given[0], 1);
    EXPECT_TRUE(fs::exists(screening.spectra[1])) << screening.spectra[1];
    EXPECT_EQ(screening.compounds, (std::vector<std::string>{"Compound A", "Compound B"}));

    std::vector<ListCompound> list;
    ASSERT_TRUE(stat_read_compound_list((share + "/example_ppm_list.txt").c_str(), false, &list));
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[2].name, "Compound B");
    EXPECT_DOUBLE_EQ(list[2].position, 3.25);
    EXPECT_EQ(list[2].formula, "C5H14NO");

    // The knowledge base of the series: the reference first, then the three
    // compounds at the lines the series shows.
    KbCompounds compounds;
    ASSERT_EQ(kb_read_file((share + "/example/" + vexa_demo::kSeriesKnowledgeBase).c_str(), compounds, nullptr, 1,
                           400.13, 0.0),
              4);
    EXPECT_EQ(compounds[0]->kind, 0);
    EXPECT_STREQ(compounds[1]->name, "Compound A");
    ASSERT_EQ(compounds[1]->region_count, 2);
    EXPECT_DOUBLE_EQ(compounds[1]->centre_x[1], 1.33);
    EXPECT_EQ(compounds[1]->protons[1], 3);
    // Its FILE line names where it is, not where it was written first.
    const std::string kb_path = share + "/example/" + vexa_demo::kSeriesKnowledgeBase;
    EXPECT_NE(vexa_test::read_file(kb_path).find("#! FILE    = " + kb_path + "\n"), std::string::npos);
    // No writer's lock or staging file ships.
    for (const auto& e : fs::recursive_directory_iterator(share + "/example"))
        EXPECT_NE(e.path().filename().string().rfind(".vx", 0), 0u) << e.path();

    // The 3D example's stored contour levels lie between its background
    // (100) and its peak (900,000), so that its planes show the peak.
    SpectrumHeader cube{};
    ASSERT_EQ(fb_read(&cube, (share + "/example/" + vexa_demo::kExample3d).c_str()), 0);
    EXPECT_GT(cube.display_ints[0], 100);
    EXPECT_LT(cube.display_ints[0], 900000);

    // The series' table and its Y table of the two groups.
    const std::string folder = share + "/example/" + vexa_demo::kSeriesTable;
    std::unique_ptr<BucketTable> table = bucket_table_new();
    str_copy_n(table->location.folder_name, folder, sizeof table->location.folder_name);
    str_copy_n(table->location.file_name, folder + "/bucket_table", sizeof table->location.file_name);
    ASSERT_EQ(read_bucket_table(table.get()), 0);
    EXPECT_EQ(table->nSpectra, vexa_demo::kSeriesCount);
    std::unique_ptr<BucketTable> y = bucket_table_new();
    y_table_location(*table, vexa_demo::kSeriesYTable, &y->location);
    ASSERT_EQ(read_bucket_table(y.get()), 0);
    EXPECT_EQ(y->nBuckets, 1);
    EXPECT_EQ(y_table_consistent(table.get(), y.get()), 0);
    EXPECT_EQ(std::count(y->data.begin(), y->data.end(), 1.0), 12);
    EXPECT_EQ(std::count(y->data.begin(), y->data.end(), 2.0), 12);
}

}  // namespace

namespace {

// A list of data sets without its "FileList" line is one text file to the
// interpreter: the bucket commands say what the list lacks.
TEST(ExampleSeries, APlainListNamesTheFileListLine) {
    vexa_test::TempDir dir;
    const std::string first = std::string(VEXA_SHARE_DIR) + "/example/nmr_series/sample_01/10/pdata/1/1r";
    const std::string list = dir.write("plain.txt", first + "\n" + first + "\n");
    const std::string reason = list + " is not a data set; a list of data sets starts with the line FileList";
    const std::vector<std::vector<std::string>> runs = {
        {"command=nmr_1d_bucket_table", "input_file=" + list, "output_dir=" + dir.file("table"), "left_ppm=9.5",
         "right_ppm=0.5", "bucket_width=0.5", "bucket_mode=0", "bucket_scale_mode=0", "normalization_region_left=0",
         "normalization_region_right=0"},
        {"command=bucket_1d_table", "input_file=" + list, "output_file=" + dir.file("table.txt"), "left_ppm=9.5",
         "right_ppm=0.5", "bucket_width=0.5", "bucket_mode=0", "bucket_scale_mode=0", "bucket_multiplier=1",
         "bucket_output_format=2", "bucket_output_delimiter=0", "normalization_region_left=0",
         "normalization_region_right=0"},
    };
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(args[0]);
        std::string out;
        EXPECT_EQ(run_example_viewer(dir.path(), args, &out), 254);
        EXPECT_NE(out.find("(text file)"), std::string::npos) << out;
        EXPECT_NE(out.find(reason), std::string::npos) << out;
        EXPECT_EQ(out.find("parameter inconsistency"), std::string::npos);
    }
}

}  // namespace

namespace {

// The checkout (the folder of README.md).
fs::path checkout() { return fs::path(VEXA_TEST_DATA_DIR).parent_path().parent_path(); }

// The batch commands of README's series road, as a user pastes them in a
// work folder ("$VEXA/build/" standing for this build's folder).
std::vector<std::vector<std::string>> readme_commands() {
    std::ifstream in(checkout() / "README.md");
    const std::string start = "$VEXA/build/viewer -c ", prefix = "$VEXA/build/";
    const std::string build = fs::path(VEXA_SHARE_DIR).parent_path().string() + "/";
    std::vector<std::vector<std::string>> commands;
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find(start);
        if (at == std::string::npos || line.find_first_not_of(' ') != at) continue;
        std::istringstream words(line.substr(at + start.size()));
        std::vector<std::string> args;
        for (std::string word; words >> word;) {
            const std::size_t eq = word.find('=');
            if (eq != std::string::npos && word.compare(eq + 1, prefix.size(), prefix) == 0)
                word.replace(eq + 1, prefix.size(), build);
            args.push_back(word);
        }
        commands.push_back(args);
    }
    return commands;
}

// The files and folders of the checkout, its build folders and version
// control left out.
std::vector<std::string> checkout_entries() {
    const fs::path root = checkout();
    std::error_code ec;
    const fs::path build = fs::weakly_canonical(fs::path(VEXA_SHARE_DIR).parent_path(), ec);
    std::vector<std::string> entries;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path rel = it->path().lexically_relative(root);
        const std::string top = rel.begin()->string();
        if (top == ".git" || top.starts_with("build") || fs::equivalent(it->path(), build, ec)) {
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        entries.push_back(rel.string());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// README's road from a work folder of its own: every batch command runs
// and the checkout gains no file.
TEST(ExampleSeries, TheReadmeRoadRunsAsWritten) {
    const std::vector<std::vector<std::string>> commands = readme_commands();
    ASSERT_EQ(commands.size(), 4u);
    const std::vector<std::string> before = checkout_entries();
    ASSERT_FALSE(before.empty());
    vexa_test::TempDir dir;
    for (const std::vector<std::string>& args : commands) {
        SCOPED_TRACE(args[0]);
        std::string out;
        EXPECT_EQ(run_example_viewer(dir.path(), args, &out), 0) << out;
    }
    // The table of the 24 spectra, its PCA page, a profile block per
    // spectrum in one file, the volume table of the multiple integration.
    EXPECT_NE(vexa_test::read_file(dir.file("series_table/bucket_table.txt")).find("sample_24"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir.file("series_pca.emf")));
    const std::string profile = vexa_test::read_file(dir.file("series_profile/short_result.txt"));
    EXPECT_NE(profile.find("sample_01/10/pdata/1/1r"), std::string::npos);
    EXPECT_NE(profile.find("sample_24/10/pdata/1/1r"), std::string::npos);
    EXPECT_NE(profile.find("Compound C"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir.file("multi_vol.txt")));
    EXPECT_TRUE(fs::exists(dir.file("Vexa.prot")));
    const std::vector<std::string> after = checkout_entries();
    std::vector<std::string> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    EXPECT_TRUE(added.empty()) << added.front();
}

// The mistakes a newcomer makes in the first command are named: a folder
// given as the data set, a mistyped keyword.
TEST(ExampleSeries, MistakesInTheFirstCommandAreNamed) {
    std::vector<std::string> args = readme_commands().at(0);
    vexa_test::TempDir dir;
    const std::string folder = std::string(VEXA_SHARE_DIR) + "/example/nmr_series/sample_01/10/pdata/1";
    std::vector<std::string> on_folder = args;
    for (std::string& a : on_folder)
        if (a.starts_with("input_file=")) a = "input_file=" + folder;
    std::string out;
    EXPECT_EQ(run_example_viewer(dir.path(), on_folder, &out), 254);
    EXPECT_NE(out.find(folder + " is a folder, not a data set"), std::string::npos) << out;
    EXPECT_EQ(out.find("parameter inconsistency"), std::string::npos);

    for (std::string& a : args)
        if (a.starts_with("bucket_width=")) a = "bucket_widht=0.04";
    EXPECT_EQ(run_example_viewer(dir.path(), args, &out), 255);
    const std::string protocol = vexa_test::read_file(dir.file("Vexa.prot"));
    EXPECT_NE(protocol.find("<unknown>     bucket_widht "), std::string::npos) << protocol;
    EXPECT_NE(protocol.find("<missing>     bucket_width "), std::string::npos) << protocol;
    EXPECT_FALSE(fs::exists(dir.file("series_table")));

    // A 2D data set in the profiling list: the spectrum and why.
    std::vector<std::string> profiling = readme_commands().at(2);
    const std::string two_d = std::string(VEXA_SHARE_DIR) + "/example/" + vexa_demo::kExample2d;
    const std::string list = dir.write("list.txt", "FileList\n" + std::string(VEXA_SHARE_DIR) +
                                                       "/example/nmr_series/sample_01/10/pdata/1/1r\n" + two_d + "\n");
    for (std::string& a : profiling)
        if (a.starts_with("input_file=")) a = "input_file=" + list;
    EXPECT_EQ(run_example_viewer(dir.path(), profiling, &out), 254);
    EXPECT_NE(out.find("reason     = Error during quantification: " + two_d + " is not a 1D spectrum"),
              std::string::npos)
        << out;
    EXPECT_FALSE(fs::exists(dir.file("series_profile")));
}

}  // namespace
