// PLS model folders: the number files, the parameter file, writing and
// reading back a model, refusals, damaged folders, and predicting spectra
// with a stored model.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "buckets/bucket_folder.h"
#include "common/child_process.h"
#include "data/checksum.h"
#include "forms/forms_fixture.h"
#include "buckets/bucket_table.h"
#include "toolkit/l_proc_lib.h"
#include "statistics/StatIO.h"
#include "statistics/StatPls.h"
#include "statistics/stat_fixture.h"
#include "toolkit/settings_store.h"

namespace {

using stat_test::boxes;
namespace fs = std::filesystem;

// Reads the bytes unchanged (binary mode), so the format tests can compare spaces and newlines
// exactly. A file that can't be opened gives an empty string, the same as an empty file.
std::string pio_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Splits at newlines; the newline that ends the file adds no empty last line, so a header and two
// rows give 3 entries. A missing file gives an empty vector, so taking [0] needs the file to
// exist.
std::vector<std::string> pio_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(pio_text(path));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Fixture for tests that save and reload a calculated model. Batch mode lets pls_calculate run
// without a scripted click on its form. It is set after the base set-up and cleared before the
// base tear-down, so it doesn't leak into later tests.
class PlsIoTest : public stat_test::StatTest {
protected:
    void SetUp() override {
        StatTest::SetUp();
        stat_set_batch_mode();
    }
    void TearDown() override {
        stat_clear_batch_mode();
        StatTest::TearDown();
    }
    // A workspace on a batch table of 12 spectra whose Y table is a copy
    // of the bucket table, with a calculated model of 2 components.
    std::unique_ptr<statObject> pls_workspace() {
        // The checks here are EXPECT and not ASSERT because ASSERT needs a function returning
        // void. After a failed step the code runs on and may return an object without a model, so
        // a caller that dereferences plsModel should check it first.
        auto s = stat_object_new();
        DataLocation l = table_location(make_table("tab", 12));
        EXPECT_EQ(load_bucket_table(s.get(), &l, 0), 0);
        s->yTable = bucket_table_new();
        EXPECT_EQ(bucket_table_copy(s->yTable.get(), s->bt.get()), 0);
        // pls_calculate takes the component count from this stored setting, so it has to be saved
        // before the call.
        settings_save_int(kPlsComponentsKey, 2);
        EXPECT_EQ(pls_calculate(s.get()), 0);
        return s;
    }
};

TEST(PlsNumberFiles, MatrixAndVectorFormatsReadBack) {
    // The process id keeps test runs at the same time out of each other's folder; this test has no
    // fixture folder and removes its own at the end.
    const std::string dir = fs::temp_directory_path() / ("pls_numbers_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // 1 x 2 (the rmsep file of two y variables): header "1    2", one line.
    const std::vector<double> row{0.0, 0.25, 0.0, -3.5};
    // A matrix is held column by column with an unused slot before each column: element (r, c) is
    // at (c - 1) * (rows + 1) + r. With one row, 0.25 is at index 1 and -3.5 at index 3; the zeros
    // at 0 and 2 are the unused slots and don't reach the file.
    ASSERT_EQ(matrix_file_write((dir + "/m").c_str(), row.data(), 1, 2), 1);
    // Each number fills 24 characters and is followed by three spaces. Sixteen digits after the
    // point make 17 significant ones, enough to get the same double back, which is why the next
    // comparison is exact.
    EXPECT_EQ(pio_text(dir + "/m"), "1    2\n  2.5000000000000000e-01    -3.5000000000000000e+00   \n");
    std::vector<double> back;
    ASSERT_EQ(matrix_file_read((dir + "/m").c_str(), &back, 1, 2), 1);
    EXPECT_EQ(back, row);
    // 2 x 1 holds as many values as the stored 1 x 2, so only the header can tell them apart; the
    // reader has to compare both counts and not just their product.
    EXPECT_EQ(matrix_file_read((dir + "/m").c_str(), &back, 2, 1), 0);  // other counts
    const std::vector<std::int32_t> ints{0, 7, 11};
    // Integers use the same layout and field width: one column of two rows, so index 0 is the
    // unused slot and 7 and 11 go on a line each.
    ASSERT_EQ(int_matrix_file_write((dir + "/i").c_str(), ints.data(), 2, 1), 1);
    EXPECT_EQ(pio_text(dir + "/i"), "2    1\n                       7   \n                      11   \n");
    std::vector<std::int32_t> ib;
    ASSERT_EQ(int_matrix_file_read((dir + "/i").c_str(), &ib, 2, 1), 1);
    EXPECT_EQ(ib, ints);
    const std::vector<double> v{0.0, 1.5, 2.0};
    // A vector has a single unused slot in front, whatever its shape. The same 1 x 2 header
    // therefore goes with three stored values here, where the matrix above needed four.
    ASSERT_EQ(vector_file_write((dir + "/v").c_str(), v.data(), 1, 2), 1);
    EXPECT_EQ(pio_text(dir + "/v"), "1    2\n  1.5000000000000000e+00     2.0000000000000000e+00   \n");
    ASSERT_EQ(vector_file_read((dir + "/v").c_str(), &back, 1, 2), 1);
    EXPECT_EQ(back, v);
    EXPECT_EQ(vector_file_read((dir + "/missing").c_str(), &back, 1, 2), 0);
    fs::remove_all(dir);
}

TEST(PlsNumberFiles, RmsepBufferHoldsEveryColumnOfTheTestSet) {
    // One test spectrum, three y columns: (c - 1)(1 + 1) + 1 up to index 5.
    EXPECT_GE(pls_rmsep_buffer_size(1, 3), 6u);
    // For 4 test spectra and 2 columns the highest index is (2 - 1) * (4 + 1) + 4 = 9. The
    // expected size is 2 * (4 + 1) + 1 = 11, which covers it.
    EXPECT_EQ(pls_rmsep_buffer_size(4, 2), 11u);
    // 11 doubles of 8 bytes are 88 bytes. Each refusal below changes one argument of the accepted
    // call: the column count, the spectrum count, or the length, short by one double.
    const std::int64_t bytes = static_cast<std::int64_t>(pls_rmsep_buffer_size(4, 2) * sizeof(double));
    EXPECT_TRUE(pls_rmsep_prefill_matches(4, 2, bytes, 4, 2));
    EXPECT_FALSE(pls_rmsep_prefill_matches(4, 3, bytes, 4, 2));
    EXPECT_FALSE(pls_rmsep_prefill_matches(5, 2, bytes, 4, 2));
    EXPECT_FALSE(pls_rmsep_prefill_matches(4, 2, bytes - 8, 4, 2));
}

TEST_F(PlsIoTest, TheFolderWritesEveryArrayAndReadsBack) {
    auto s = pls_workspace();
    ASSERT_TRUE(s->plsModel);
    const PlsModel& m = *s->plsModel;
    const std::string f = dir_.file("pls");
    // The return values differ: write_pls_model gives 0 on success and -1 on refusal or failure,
    // while read_pls_model gives 1 on success and 0 on failure.
    ASSERT_EQ(write_pls_model(s.get(), f.c_str()), 0) << testing::PrintToString(boxes());
    const std::vector<std::string> params = pio_lines(f + "/pls00");
    ASSERT_EQ(params.size(), 11u);
    char expect[64];
    std::snprintf(expect, sizeof expect, "%24d   ", m.spectrumCount);
    EXPECT_EQ(params[0], expect);
    std::snprintf(expect, sizeof expect, "%24.16e", m.ssX);
    EXPECT_EQ(params[5], expect);
    const int a = m.componentCount, p = m.xColumnCount, q = m.yColumnCount;
    EXPECT_EQ(pio_lines(f + "/pls08")[0], std::to_string(a) + "    1");
    // One header line plus one line per component: with 2 components the file has 3 lines.
    EXPECT_EQ(pio_lines(f + "/pls11").size(), static_cast<std::size_t>(a) + 1);
    EXPECT_EQ(pio_lines(f + "/pls04")[0], std::to_string(p) + "    1");
    EXPECT_EQ(pio_lines(f + "/pls05")[0], std::to_string(q) + "    1");
    EXPECT_EQ(pio_lines(f + "/rmsec")[0], "1    " + std::to_string(q));
    EXPECT_TRUE(fs::exists(f + "/bucket_table.txt"));
    EXPECT_TRUE(fs::exists(f + "/ytable.model"));
    // No test set has been evaluated for this model, so there is no RMSEP to store; the reader
    // reports the same through rmsepPresent == 0.
    EXPECT_FALSE(fs::exists(f + "/rmsep"));

    // Reading into a new object makes sure that what is compared below came from the folder, the
    // bucket table included, and not from the workspace that wrote it.
    auto r = stat_object_new();
    ASSERT_EQ(read_pls_model(r.get(), f.c_str()), 1) << testing::PrintToString(boxes());
    const PlsModel& b = *r->plsModel;
    EXPECT_EQ(b.spectrumCount, m.spectrumCount);
    EXPECT_EQ(b.selectedComponents, m.selectedComponents);
    EXPECT_EQ(b.xScale, m.xScale);
    EXPECT_EQ(b.yScale, m.yScale);
    // The comparison is exact, without a tolerance, so a field written with too few digits fails
    // here.
    for (auto field : {&PlsModel::yFitted, &PlsModel::xWeights, &PlsModel::yWeights, &PlsModel::xLoadings,
                       &PlsModel::yLoadings, &PlsModel::coefficients, &PlsModel::xScores, &PlsModel::tDistance,
                       &PlsModel::xResidualFraction, &PlsModel::tStdDev, &PlsModel::xMean, &PlsModel::rmsec,
                       &PlsModel::xResidual, &PlsModel::uDistance})
        EXPECT_EQ(b.*field, m.*field);
    // Both lists are used from index 1. The stored list ties each X column of the model to its
    // bucket in the table.
    for (int j = 1; j <= p; ++j) EXPECT_EQ(b.usedBucketList[static_cast<std::size_t>(j)], s->bt->usedBucketIndex[static_cast<std::size_t>(j)]);
    EXPECT_EQ(b.rmsepPresent, 0);
    ASSERT_TRUE(r->bt);
    EXPECT_EQ(r->bt->nSpectra, 12);
}

TEST_F(PlsIoTest, ADamagedFolderFailsNamingTheFile) {
    auto s = pls_workspace();
    const std::string f = dir_.file("pls");
    ASSERT_EQ(write_pls_model(s.get(), f.c_str()), 0);
    // pls21 (W) with a wrong header, then missing.
    std::ofstream(f + "/pls21") << "3    3\n";
    auto r = stat_object_new();
    // The temporary stream above is closed at the end of its statement, so the damaged file is
    // complete on disk before this read.
    EXPECT_EQ(read_pls_model(r.get(), f.c_str()), 0);
    EXPECT_NE(boxes().back().find(f + "/pls21"), std::string::npos) << boxes().back();
    // A failed read must not leave a partly filled model behind in the object.
    EXPECT_EQ(r->plsModel, nullptr);
    fs::remove(f + "/pls21");
    EXPECT_EQ(read_pls_model(r.get(), f.c_str()), 0);
    EXPECT_NE(boxes().back().find("pls21"), std::string::npos);
    EXPECT_EQ(read_pls_model(r.get(), dir_.file("none").c_str()), 0);
    EXPECT_NE(boxes().back().find("class model folder does not exists"), std::string::npos);
}

TEST_F(PlsIoTest, SavingRefusesImportedTablesAndKeepsTheFoldersOtherFiles) {
    auto s = pls_workspace();
    // Only the flag is changed, so the same workspace can be saved once it is reset below; the
    // refusal thus depends on nothing else.
    s->bt->imported = 1;
    const std::string f = dir_.file("pls");
    EXPECT_EQ(write_pls_model(s.get(), f.c_str()), -1);
    EXPECT_EQ(boxes().back(),
              "Current bucket table was imported\nIt does not contain enough information,\n(e.g. about bucketing) to "
              "allow a later PLS prediction\nNo PLS model saved.");
    EXPECT_FALSE(fs::exists(f + "/pls00"));
    s->bt->imported = 0;
    // A folder with other files gets the model; its other files and
    // sub-folders stay the same files, an older model's test set goes.
    const std::string other = dir_.file("other");
    fs::create_directories(other);
    std::ofstream(other + "/notes.txt") << "keep";
    ASSERT_EQ(write_pls_model(s.get(), other.c_str()), 0);
    EXPECT_TRUE(fs::exists(other + "/notes.txt"));
    EXPECT_TRUE(fs::exists(other + "/pls00"));
    // The folder must hold a complete model before the extra files are added, so that the later
    // save is a replacement and not a first write.
    ASSERT_EQ(write_pls_model(s.get(), f.c_str()), 0);
    fs::create_directories(f + "/sub");
    std::ofstream(f + "/notes") << "x";
    // Stands for the test-set result of an older model. The current model has none, so keeping the
    // file would leave an RMSEP beside arrays it was not calculated from.
    std::ofstream(f + "/rmsep") << "1 1\n0.5\n";
    struct stat notes_before {};
    ::stat((f + "/notes").c_str(), &notes_before);
    ASSERT_EQ(write_pls_model(s.get(), f.c_str()), 0);
    struct stat notes_after {};
    ::stat((f + "/notes").c_str(), &notes_after);
    // An equal inode number shows that the file itself stayed in place; a copy under the same name
    // would pass a test on existence or content.
    EXPECT_EQ(notes_after.st_ino, notes_before.st_ino);
    EXPECT_FALSE(fs::exists(f + "/rmsep"));
    EXPECT_TRUE(fs::exists(f + "/sub"));
    EXPECT_EQ(s->plsModel->rmsepPresent, 0);
}

TEST_F(PlsIoTest, TheStoredModelPredictsItsOwnSpectra) {
    auto s = pls_workspace();
    const PlsModel& m = *s->plsModel;
    const std::string f = dir_.file("pls");
    ASSERT_EQ(write_pls_model(s.get(), f.c_str()), 0);
    std::vector<std::string> paths;
    for (int i = 0; i < s->bt->nSpectra; ++i) paths.emplace_back(s->bt->spectrumPaths[static_cast<std::size_t>(i)]);
    // The list holds pointers into the strings of paths, so paths must be filled first and not
    // change afterwards: growing the vector would move the strings and leave the pointers
    // dangling.
    std::vector<const char*> list;
    for (const std::string& p : paths) list.push_back(p.c_str());
    int q = 0;
    std::vector<double> values;
    // The step is queued before the call because the file display opens, and has to be closed,
    // while the prediction runs.
    plat::script_push({stat_test::close_file_display()});
    ASSERT_EQ(pls_predict_for_spectra(f.c_str(), list.data(), static_cast<int>(list.size()), &q, &values), 0)
        << testing::PrintToString(boxes());
    ASSERT_EQ(q, m.yColumnCount);
    const int n = m.spectrumCount;
    ASSERT_EQ(values.size(), static_cast<std::size_t>(n * q));
    // The returned values are packed from index 0, the model's columns keep their unused slot.
    // With n = 12, spectrum 1 of column 2 is values[12] but yFitted[14]. The factor yScale turns
    // the fitted value into Y-table units.
    for (int c = 1; c <= q; ++c)
        for (int i = 1; i <= n; ++i)
            EXPECT_NEAR(values[static_cast<std::size_t>((c - 1) * n + i - 1)],
                        m.yFitted[static_cast<std::size_t>((c - 1) * (n + 1) + i)] * m.yScale, 1e-6 * std::fabs(m.yScale))
                << i << " " << c;
}

// The report of a prediction: header, RMSEC, one line per predicted
// spectrum in Y-table units; with RMSEP its line and the test-set block
// whose names share one field width.
TEST_F(PlsIoTest, ThePredictionReportListsThePredictedSpectra) {
    auto s = pls_workspace();
    const std::string f = dir_.file("pls");
    ASSERT_EQ(write_pls_model(s.get(), f.c_str()), 0);
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) paths.emplace_back(s->bt->spectrumPaths[static_cast<std::size_t>(i)]);
    std::vector<const char*> list;
    for (const std::string& p : paths) list.push_back(p.c_str());
    // The prediction loads the stored model into this separate object and adds the predicted
    // spectra behind the training ones.
    auto t = stat_object_new();
    plat::script_push({stat_test::close_file_display()});
    ASSERT_EQ(pls_predict_stored_model(t.get(), f.c_str(), list.data(), 3), 0) << testing::PrintToString(boxes());
    const PlsModel& m = *t->plsModel;
    ASSERT_EQ(m.testCount, 3);
    const std::string report = dir_.file("res/prediction.txt");
    plat::script_push({forms_test::set_text(0, report), plat::step_click("OK"), stat_test::close_file_display()});
    ASSERT_EQ(write_prediction_report(t.get()), 0);
    // No step left means that the path entry, the OK click and the closing of the display were all
    // used.
    EXPECT_EQ(plat::script_steps_left(), 0u);
    const std::string text = pio_text(report);
    EXPECT_NE(text.find("#! TITLE   = VEXA PLS prediction"), std::string::npos) << text;
    EXPECT_EQ(checksum_line_verify(report.c_str(), nullptr, nullptr), 1);
    // Cuts off the file header, so lines[0] is the "prediction results" line and the fixed
    // positions below count from it: the spectra stand at 4 to 6.
    std::istringstream in(text.substr(text.find("prediction results")));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[1], "predictor name:  " + std::string(m.modelLocation.current_file));
    EXPECT_EQ(lines[2].rfind("predictor RMSEC: \t", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], "");  // no RMSEP line
    const int n = m.spectrumCount;
    for (int i = 1; i <= 3; ++i) {
        const std::string& line = lines[static_cast<std::size_t>(3 + i)];
        char name[40];
        // Names count from 0 and fitted rows from 1. After 12 training spectra the first predicted
        // one has name index 12 and row 13.
        std::snprintf(name, sizeof name, "%-32s\t:", t->bt->usedShortNames[static_cast<std::size_t>(m.trainingCount + i - 1)]);
        ASSERT_EQ(line.rfind(name, 0), 0u) << line;
        std::istringstream values(line.substr(std::strlen(name)));
        for (int c = 1; c <= m.yColumnCount; ++c) {
            double v = 0.0;
            ASSERT_TRUE(values >> v) << line;
            EXPECT_NEAR(v, m.yFitted[static_cast<std::size_t>((c - 1) * (n + 1) + m.trainingCount + i)] * m.yScale, 1e-6);
            // The stored model predicts its own training spectra back.
            EXPECT_NEAR(v, m.yFitted[static_cast<std::size_t>((c - 1) * (n + 1) + i)] * m.yScale, 1e-4 * std::fabs(m.yScale));
        }
    }

    // With RMSEP and the folder's test set: the RMSEP line, and the block of
    // names of lengths 10, 30 and 20 in a 32-wide field ends the report.
    PlsModel& w = *t->plsModel;
    // The RMSEP state is set by hand, without a validation run; the value 0.5 for each column
    // gives the "0.500000" looked for below.
    w.rmsepPresent = 1;
    w.rmsep.assign(static_cast<std::size_t>(w.yColumnCount) + 1, 0.5);
    const std::string names[] = {std::string(10, 'a'), std::string(30, 'b'), std::string(20, 'c')};
    std::ofstream(f + "/rmsep_flist") << names[0] << "\n" << names[1] << "\n" << names[2] << "\n";
    // Same layout as the RMSEP buffer: columns of 3 + 1 slots and one more at the end. The value
    // 10 * j + c reveals swapped indices: spectrum 1, column 2 is 12, while spectrum 2, column 1
    // is 21.
    std::vector<double> y(static_cast<std::size_t>(w.yColumnCount) * 4 + 1, 0.0);
    for (int c = 1; c <= w.yColumnCount; ++c)
        for (int j = 1; j <= 3; ++j) y[static_cast<std::size_t>((c - 1) * 4 + j)] = 10 * j + c;
    std::ofstream(f + "/rmsep_y", std::ios::binary).write(reinterpret_cast<const char*>(y.data()),
                                                         static_cast<std::streamsize>(y.size() * sizeof(double)));
    // The test-set files were written after the model was loaded, so the report has to read them
    // from the folder when its text is made.
    const std::string again = prediction_report_text(*t, "r");
    EXPECT_NE(again.find("predictor RMSEP: \t  0.500000"), std::string::npos) << again;
    const std::string heading = "\n\nFiles and parameter used for RMSEP calculation\n";
    const std::size_t block = again.find(heading);
    ASSERT_NE(block, std::string::npos);
    std::istringstream tail(again.substr(block + heading.size()));
    for (int j = 1; j <= 3; ++j) {
        std::string line;
        ASSERT_TRUE(std::getline(tail, line));
        // The 10-letter name gets 22 spaces, the 30-letter one 2. A tab ends the name field and
        // each value brings its own, so two tabs stand before the first value.
        std::string expected = names[j - 1] + std::string(32 - names[j - 1].size(), ' ') + "\t";
        for (int c = 1; c <= w.yColumnCount; ++c) {
            char v[32];
            std::snprintf(v, sizeof v, "\t%10.6f", 10.0 * j + c);
            expected += v;
        }
        EXPECT_EQ(line, expected);
    }
    std::string rest;
    EXPECT_FALSE(std::getline(tail, rest) && !rest.empty()) << rest;

    // Show again without a workspace asks for the file; a report that is
    // gone gives the message.
    boxes().clear();
    // The boxes are emptied first so that the final comparison sees just the message caused by the
    // removed report.
    fs::remove(report);
    plat::script_push({forms_test::set_text(1, report), plat::step_click("OK")});
    show_last_prediction_result(nullptr, nullptr, nullptr);
    EXPECT_EQ(boxes(), std::vector<std::string>{"Results of latest prediction not available"});
}

}  // namespace

namespace {

// folder_ is set by table_workspace and used by write_y_table, so a test has to create its
// workspace before it writes Y tables.
class YTableTest : public PlsIoTest {
protected:
    // A table folder of n spectra and its workspace; Y tables are copies of
    // the table written as ytable.<version> (with spectra spectra).
    std::unique_ptr<statObject> table_workspace(int n) {
        auto s = stat_object_new();
        folder_ = make_table("tab", n);
        DataLocation l = table_location(folder_);
        EXPECT_EQ(load_bucket_table(s.get(), &l, 0), 0);
        return s;
    }
    void write_y_table(const std::string& version, int spectra) {
        auto s = stat_object_new();
        // 0 spectra means a copy of the workspace's own table, which is consistent by
        // construction. Another number builds a separate table in its own folder, but the result
        // is still written as a Y table into folder_.
        DataLocation l = table_location(spectra == 0 ? folder_ : make_table("other" + version, spectra));
        EXPECT_EQ(load_bucket_table(s.get(), &l, 0), 0);
        DataLocation target;
        str_copy_n(target.folder_name, folder_, sizeof target.folder_name);
        str_copy_n(target.file_name, folder_ + "/ytable." + version, sizeof target.file_name);
        s->bt->location = target;
        ASSERT_EQ(write_bucket_table_data(s->bt.get(), &target, 1, 1, 0, nullptr), 0);
    }
    std::string folder_;
};

TEST(YTableNames, VersionNamesThatMayBecomePartOfAPath) {
    for (const char* ok : {"ytable", "v1.2", "a-b_c", "x"}) EXPECT_TRUE(y_table_version_valid(ok)) << ok;
    const std::string long_name(65, 'a');
    // A separator or ".." could lead out of the table folder once the name is part of a path. A
    // dot inside a name is fine, as "v1.2" above shows, and the 65 letters are refused for their
    // length alone.
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "../x", "a b", long_name.c_str()})
        EXPECT_FALSE(y_table_version_valid(bad)) << bad;
}

// The steps build on each other: the Y table in s, the files in the folder and the contents of
// suffix carry over from one to the next, so their order matters.
TEST_F(YTableTest, LoadingChoosesAsksAndChecksConsistency) {
    auto s = table_workspace(12);
    char suffix[96] = {};
    // No Y table at all.
    EXPECT_EQ(y_table_load(s.get(), suffix, sizeof suffix), -1);
    EXPECT_EQ(boxes().back(), "no Y tables in current bucket table directory");
    // One Y table: loaded without a question.
    write_y_table("v1", 0);
    // suffix works both ways: empty on entry it leaves the choice to the loader, which writes the
    // version it found, here "v1", back into it.
    ASSERT_EQ(y_table_load(s.get(), suffix, sizeof suffix), 0);
    EXPECT_STREQ(suffix, "v1");
    ASSERT_TRUE(s->yTable);
    // An explicit suffix over a loaded table asks; No keeps it.
    plat::script_push({plat::step_answer(plat::BoxResult::No)});
    EXPECT_EQ(y_table_load(s.get(), suffix, sizeof suffix), -1);
    EXPECT_TRUE(s->yTable);
    // The empty suffix replaces it without a question.
    suffix[0] = '\0';
    EXPECT_EQ(y_table_load(s.get(), suffix, sizeof suffix), 0);
    EXPECT_TRUE(s->yTable);
    // A name that is not a plain version name is refused.
    plat::script_push({plat::step_answer(plat::BoxResult::Yes)});
    std::snprintf(suffix, sizeof suffix, "../tab");
    EXPECT_EQ(y_table_load(s.get(), suffix, sizeof suffix), -1);
    EXPECT_EQ(boxes().back(), "invalid Y table name");
    // Another total number of spectra: inconsistent.
    write_y_table("v2", 10);
    // v2 has 10 spectra against the 12 of the bucket table. The inconsistent table is not kept,
    // and s is left without a Y table.
    std::snprintf(suffix, sizeof suffix, "v2");
    EXPECT_EQ(y_table_load(s.get(), suffix, sizeof suffix), -1);
    EXPECT_EQ(boxes().back(), "Bucket and Y table are inconsistent!\nUnable to load Y table");
    EXPECT_FALSE(s->yTable);
    // Two tables: a cancelled choice leaves no Y table.
    std::snprintf(suffix, sizeof suffix, "v1");
    // Loads v1 again so that the cancelled choice has a table to remove; unlike the answer No
    // above, Cancel doesn't keep the loaded one.
    ASSERT_EQ(y_table_load(s.get(), suffix, sizeof suffix), 0);
    suffix[0] = '\0';
    plat::script_push({plat::step_click("Cancel")});
    EXPECT_EQ(y_table_load(s.get(), suffix, sizeof suffix), -1);
    EXPECT_FALSE(s->yTable);
}

}  // namespace

namespace {

// Every file of a folder (plain files only) with its bytes.
std::map<std::string, std::string> folder_files(const std::string& folder) {
    // Keyed by file name, so comparing two maps finds added, missing and changed files in one
    // step.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder)) {
        // A killed writer's lock file stays until the next run.
        if (!e.is_regular_file() || e.path().filename().string().rfind(".vx", 0) == 0) continue;
        std::ifstream in(e.path(), std::ios::binary);
        files[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

TEST_F(PlsIoTest, AModelWrittenOnAFullDiskOrKilledLeavesTheOldModelWhole) {
    auto s = pls_workspace();
    const std::string f = dir_.file("pls");
    ASSERT_EQ(write_pls_model(s.get(), f.c_str()), 0);
    const auto old_files = folder_files(f);
    // Makes the new model differ from the stored one; otherwise a file that was wrongly replaced
    // would have the old bytes and go unnoticed.
    s->plsModel->xMean[1] += 1.0;
    for (const bool killed : {false, true}) {
        vexa_test::ChildLimits limits;
        limits.file_size = 2048;  // smaller than the model's tables
        // With the signal ignored, a write beyond the limit returns an error and write_pls_model
        // can report -1. With it active, the process is ended in the middle of the write.
        limits.ignore_file_size_signal = !killed;
        // The limit and the kill apply to a child process, not to the test itself. The child turns
        // the expected -1 into exit code 0.
        const vexa_test::ChildEnd end = vexa_test::run_in_child(limits, [&] {
            return write_pls_model(s.get(), f.c_str()) == -1 ? 0 : 1;
        });
        if (killed) EXPECT_FALSE(end.exited);
        else EXPECT_TRUE(end.exited && end.code == 0);
        EXPECT_EQ(folder_files(f), old_files) << killed;
    }
    // The next write replaces the model and leaves neither a staging
    // folder nor the lock file.
    ASSERT_EQ(write_pls_model(s.get(), f.c_str()), 0);
    // The altered xMean has to show up in this file, which proves that the new model really took
    // the old one's place.
    EXPECT_NE(folder_files(f).at("pls04"), old_files.at("pls04"));
    // Looks at the names directly because folder_files skips those starting with ".vx".
    for (const auto& e : fs::directory_iterator(f))
        EXPECT_NE(e.path().filename().string().rfind(".vx", 0), 0u) << e.path();
}

}  // namespace
