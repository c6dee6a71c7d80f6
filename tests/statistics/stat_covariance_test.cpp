// Covariance and correlation matrices of a bucket table: the Covariance
// Tool's matrix object, its contour levels and sub-type codes, and the text
// save of its popup menu.
#include <fstream>
#include <sstream>

#include "buckets/bucket_folder.h"
#include "buckets/bucket_table.h"
#include "data/axis_units.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "display/display_types.h"
#include "forms/forms_register.h"
#include "stat_plot_fixture.h"
#include "statistics/StatCovariance.h"
#include "toolkit/WMenu.h"
#include "toolkit/settings_store.h"

namespace {

using stat_test::StatPlotTest;

// Checks covariance and correlation matrices from the bucket table through the tool to the saved
// file. table_workspace puts a generated table on disk, reads it back and makes it the current
// workspace; run_tool or the combined tool then turns that workspace into a matrix object, and the
// popup menu handlers write it out as text or spectra. Expected values are worked out again here
// from the table's own data. Forms are answered by clicks queued before the call that opens them,
// and a test then checks that no queued step is left over.
class StatCovarianceTest : public StatPlotTest {
protected:
    void SetUp() override {
        StatPlotTest::SetUp();
        forms_register();
    }
    // The current workspace on a table folder of n generated spectra.
    statObject* table_workspace(int n) {
        folder_ = make_table("tab", n);
        std::unique_ptr<statObject> s = stat_object_new();
        s->bt = bucket_table_new();
        s->bt->location = table_location(folder_);
        // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot
        // stand in a function that returns a pointer.
        EXPECT_EQ(read_bucket_table(s->bt.get()), 0);
        // The workspace list takes a raw pointer, so the unique_ptr has to give up ownership here
        // or the object would be deleted at the end of this function.
        state_->stat_objects[0] = s.release();
        state_->stat_current = state_->stat_objects[0];
        state_->stat_count = 1;
        return state_->stat_current;
    }
    // The covariance of buckets i and j over the table's spectra.
    static double covariance(const BucketTable& t, int i, int j) {
        // Works on a copy with one row per spectrum and one column per bucket, so the value of
        // bucket i in spectrum k is x[k * p + i]. Both indices count from 0. The sum is divided by
        // n - 1, so the table needs at least two spectra.
        const int n = t.nSpectra, p = t.nBuckets;
        std::vector<double> x(static_cast<std::size_t>(n) * p);
        bucket_matrix_transpose(x, t.data, n, p);
        double mi = 0, mj = 0, sum = 0;
        for (int k = 0; k < n; ++k) mi += x[k * p + i] / n, mj += x[k * p + j] / n;
        for (int k = 0; k < n; ++k) sum += (x[k * p + i] - mi) * (x[k * p + j] - mj);
        return sum / (n - 1);
    }
    // The covariance popup entry of a label.
    static const MenuEntry* popup_entry(const std::string& label) {
        // The menu ends at an entry with neither label nor kind. An entry with a kind but no label
        // does not end the walk, and is passed over before the comparison.
        for (const MenuEntry* e = covariance_popup_menu(); e->label != nullptr || e->kind != 0; ++e)
            if (e->label != nullptr && label == e->label) return e;
        return nullptr;
    }
    // The Covariance Tool's matrix data set on the current table.
    DataSet2D* run_tool() {
        // The form starts from the saved setting, so storing 0 selects plain covariance and the
        // script needs nothing but OK.
        settings_save_int("covariance_type", 0);
        plat::script_push({plat::step_click("OK")});
        stat_covariance_tool(nullptr, window(), nullptr);
        EXPECT_EQ(plat::script_steps_left(), 0u);
        // Counts the objects of the whole session, so the caller must start with none. A null
        // result means that the tool made no object, or that its first data set is not
        // two-dimensional; callers assert on it before use.
        if (state_->object_count != 1) return nullptr;
        return dynamic_cast<DataSet2D*>(state_->objects[0]->data_sets[0].record.get());
    }
    // Kept because the text save names the source table's folder in its header, which the test
    // compares.
    std::string folder_;
};

// Correlation levels start at 500000 and grow by a factor of 1.1, cut to whole numbers: 805255 *
// 1.1 = 885780.5 gives 885780. Words 1 to 8 hold the positive levels and words 9 to 16 the same
// values negated. Covariance levels rise in even steps of 100000 instead.
TEST(StatCovarianceLevels, LevelsAndSubtypeCodes) {
    ContourLevels l;
    stat_matrix_levels(&l, 1);
    const int32_t correlation[8] = {500000, 550000, 605000, 665500, 732050, 805255, 885780, 974358};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(l.words[k + 1], correlation[k]) << k;
        EXPECT_EQ(l.words[k + 9], -correlation[k]) << k;
    }
    stat_matrix_levels(&l, 0);
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(l.words[k], 100000 * k);
    // Each entry is row type, column type and expected code. The order of the pair matters: 64
    // with 1024 gives 16, but 1024 with 64 gives 1024. The last pair has no code of its own and
    // gives 0.
    const int codes[][3] = {{64, 64, 2},         {64, 0x100000, 4},   {64, 16384, 8},       {64, 1024, 16},
                            {0x100000, 0x100000, 32}, {0x100000, 64, 64}, {4, 16384, 128},   {4, 1024, 256},
                            {1024, 64, 1024},    {1024, 1024, 512},   {1024, 16384, 4096},  {1024, 0x100000, 2048},
                            {16384, 64, 0}};
    for (const auto& c : codes) EXPECT_EQ(stat_matrix_subtype(c[0], c[1]), c[2]) << c[0] << " " << c[1];
}

// Two cells span each axis. Rows 9.5 and 9.4 share the first cell of 10 to 0, and 2.0 falls in the
// second; columns 1.0 and 3.9 fall in separate cells of 0 to 4. The first cell therefore sees 1
// and -3 and keeps -3 with its sign. The 9s belong to column 4.5 and must not appear.
TEST(StatCovarianceGrid, IrregularBucketsKeepTheLargerMagnitudePerCell) {
    const CovAxis rows{10.0, 0.0, {9.5, 9.4, 2.0}};
    const CovAxis columns{0.0, 4.0, {1.0, 3.9, 4.5}};  // the last lies beyond the grid
    const std::vector<double> m = {1, -2, 9, -3, 1, 9, 4, 5, 9};
    EXPECT_EQ(stat_advanced_matrix(m, 3, 3, rows, columns, 2, 2), (std::vector<double>{-3, -2, 4, 5}));
}

TEST_F(StatCovarianceTest, CovarianceToolShowsTheMatrixAndSavesItAsText) {
    statObject* s = table_workspace(6);
    const BucketTable& t = *s->bt;
    const int p = t.nBuckets;
    ASSERT_GT(p, 2);
    DataSet2D* d = run_tool();
    ASSERT_NE(d, nullptr);
    ViewerObject* o = state_->objects[0].get();
    EXPECT_EQ(o->kind, kKindGeneric);
    ASSERT_EQ(d->matrix.size(), static_cast<std::size_t>(p) * p);
    EXPECT_EQ(d->header.SI[0], p);
    EXPECT_EQ(d->header.SI[1], p);
    // The same code that stat_matrix_subtype gives for the pair 64 and 64.
    EXPECT_EQ(dataset_subtype(&d->header), 2);
    // Both ppm axes run from the table's high end (9.5 ppm) to its low end.
    for (int axis : {1, 2}) {
        float high = 0, low = 0;
        ASSERT_EQ(unit_point_to_value(&d->header, axis, 0.0f, &high), 0);
        // Point p is one past the last point, so it marks the outer edge of the axis and not the
        // centre of a bucket.
        ASSERT_EQ(unit_point_to_value(&d->header, axis, static_cast<float>(p), &low), 0);
        EXPECT_NEAR(high, 9.5, 1e-4) << axis;
        EXPECT_NEAR(low, 0.5, 1e-4) << axis;
    }
    // Scaled by the largest element, truncated.
    double largest = 0;
    // No absolute value is needed: a covariance is never larger in magnitude than the larger of
    // the two variances, so the largest element lies on the diagonal and is not negative.
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < p; ++j) largest = std::max(largest, covariance(t, i, j));
    for (const auto& [i, j] : std::vector<std::pair<int, int>>{{0, 0}, {1, 2}, {2, 1}, {p - 1, 3}})
        EXPECT_NEAR(d->matrix[static_cast<std::size_t>(i) * p + j], std::trunc(covariance(t, i, j) * 1e6 / largest),
                    1.0)
            << i << "," << j;
    // The eighth level is 800000 in the covariance scheme; the correlation scheme would have
    // 974358 there.
    EXPECT_EQ(object_contour_levels(o, 0)->words[8], 800000);

    // "save matrix as text" on buckets 1 and 3.
    const std::string out = dir_.file("cov.txt");
    settings_save("covariance_txt", "%s", out.c_str());
    const MenuEntry* save = popup_entry("save matrix as text");
    ASSERT_NE(save, nullptr);
    plat::script_push({plat::step_click_line(0, plat::kStateControl), plat::step_click_line(2, plat::kStateControl),
                       plat::step_click("OK"), plat::step_click("OK"), stat_test::close_file_display()});
    save->handler(nullptr, window(), nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    const std::string file = text.str();
    EXPECT_NE(file.find("! TITLE = Covariance data\n"), std::string::npos) << file;
    EXPECT_NE(file.find("derived from bucket table : " + folder_ + "\n"), std::string::npos) << file;
    const auto [lo, hi] = std::minmax_element(d->matrix.begin(), d->matrix.end());
    // The divisor is the element of largest magnitude with its sign kept. With extremes -8 and 5
    // it is -8, so -8 is printed as 1.0000 and 5 as -0.6250.
    const double divisor = std::abs(*lo) > std::abs(*hi) ? *lo : *hi;
    char line[256];
    std::snprintf(line, sizeof line, "data below are divided by : %f\n\n\n", divisor);
    EXPECT_NE(file.find(line), std::string::npos) << file;
    // The column labels, then the row of bucket 1 against buckets 1 and 3.
    char label1[16], label3[16];
    std::snprintf(label1, sizeof label1, "%.2f", t.descriptors[0].values[0]);
    std::snprintf(label3, sizeof label3, "%.2f", t.descriptors[2].values[0]);
    // The rest of the row must be left out: columns 0 and 2 of the first matrix row stand next to
    // each other, under their own labels.
    std::snprintf(line, sizeof line, "        %7s %7s \n%7s %7.4f %7.4f \n", label1, label3, label1,
                  d->matrix[0] / divisor, d->matrix[2] / divisor);
    EXPECT_NE(file.find(line), std::string::npos) << file;
}

TEST_F(StatCovarianceTest, MatrixSavedAsTwoDimensionalDataSet) {
    const int p = table_workspace(5)->bt->nBuckets;
    const DataSet2D* d = run_tool();
    ASSERT_NE(d, nullptr);
    const std::string folder = dir_.file("cov/1/pdata/1");
    settings_save("save_2d_covariance", "%s", folder.c_str());
    plat::script_push({plat::step_click("OK")});
    popup_entry("save matrix as 2D spectrum")->handler(nullptr, window(), nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    std::ifstream in(folder + "/2rr", std::ios::binary);
    // One value more than the matrix holds, so that a file that is too long shows up in gcount
    // instead of being cut off unnoticed. The spare value is dropped before the comparison.
    std::vector<int32_t> values(static_cast<std::size_t>(p) * p + 1);
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
    EXPECT_EQ(in.gcount(), static_cast<std::streamsize>(p) * p * 4);
    values.pop_back();
    EXPECT_EQ(values, d->matrix);
    SpectrumHeader h{};
    ASSERT_EQ(fb_read(&h, (folder + "/2rr").c_str()), 0);
    EXPECT_EQ(h.SI[0], p);
    EXPECT_EQ(h.SI[1], p);
    EXPECT_FLOAT_EQ(h.SF[1], 500.13f);
    std::ifstream title(folder + "/title");
    std::string line;
    std::getline(title, line);
    EXPECT_EQ(line, "covariance/correlation matrix");
}

TEST_F(StatCovarianceTest, RowSavedSmoothedAsOneDimensionalDataSet) {
    const int p = table_workspace(5)->bt->nBuckets;
    const DataSet2D* d = run_tool();
    ASSERT_NE(d, nullptr);
    const std::string folder = dir_.file("row/1/pdata/1");
    // Row number 2 with the mean of three neighbours.
    settings_save("save_1d_covariance", "%s %d %d %d %d %F", folder.c_str(), 0, 1, 2, 1, 0.0);
    plat::script_push({plat::step_click("OK")});
    popup_entry("save row as 1D spectrum")->handler(nullptr, window(), nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    SpectrumHeader h{};
    ASSERT_EQ(fb_read(&h, (folder + "/1r").c_str()), 0);
    ASSERT_EQ(h.SI[0], p);
    std::vector<int32_t> row(static_cast<std::size_t>(p));
    ASSERT_EQ(io_read_data_file(&h, (folder + "/1r").c_str(), std::span<int32_t>(row), 0, 0), p * 4);
    // Row numbers in the form count from 1, so row 2 starts p values into the matrix.
    const int32_t* m = d->matrix.data() + p;
    // The first and last points lack a neighbour on one side and are stored unsmoothed.
    EXPECT_EQ(row[0], m[0]);
    EXPECT_EQ(row[static_cast<std::size_t>(p - 1)], m[p - 1]);
    // The mean is an integer division that cuts toward zero: 10, 20 and 31 give 20, and their
    // negatives give -20.
    for (int j = 1; j + 1 < p; ++j)
        EXPECT_EQ(row[static_cast<std::size_t>(j)], (int64_t{m[j - 1]} + m[j] + m[j + 1]) / 3) << j;
    std::ifstream title(folder + "/title");
    std::string line;
    std::getline(title, line);
    EXPECT_EQ(line, "row 2 from covariance matrix");
}

// A table of one spectrum per path.
struct NamedTable {
    // The entries of t are made from the strings in the member paths, not from p, which is empty
    // or unspecified after the move. Keep paths declared before t: it is then built first and
    // destroyed last.
    explicit NamedTable(std::vector<std::string> p) : paths(std::move(p)) {
        t.nSpectra = static_cast<int>(paths.size());
        for (std::string& s : paths) t.spectrumPaths.push_back(s.data());
    }
    std::vector<std::string> paths;
    BucketTable t;
};

TEST_F(StatCovarianceTest, SpectrumNamesCorrespondByTheirKeyPiece) {
    // The folders and file endings differ between the two lists, and GWN1001_A and GWN1001_C are
    // what they have in common. With this key that is enough for a match.
    const NamedTable a({"/d/GWN1001_A/pdata/1/1r", "/d/x/GWN1001_C/1r"});
    const NamedTable text({"/t/GWN1001_A.txt", "/t/GWN1001_C.txt"});
    EXPECT_EQ(stat_compare_spectrum_names(&a.t, &text.t, "GWN1001"), 0);
    EXPECT_EQ(stat_compare_spectrum_names(&a.t, &a.t, nullptr), 0);
    char error_file[512];
    ASSERT_EQ(session_file_path(error_file, sizeof error_file, "bt_fnames_error"), 0);
    // Reads the file anew on each call, since a later failed comparison replaces the earlier
    // report.
    const auto report = [&] {
        std::ifstream in(error_file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    // Another sample and a path without the key.
    const NamedTable b({"/d/GWN1001_B/pdata/1/1r", "/d/other/1r"});
    plat::script_push({stat_test::close_file_display()});
    // The first pair has the key in both paths but different samples, which gives error 1 with
    // both paths. In the second pair one path lacks the key, which gives error 2 with that path
    // alone.
    EXPECT_EQ(stat_compare_spectrum_names(&a.t, &b.t, "GWN1001"), -1);
    EXPECT_EQ(report(), "file lists are not equal\n\nerror 1:\n/d/GWN1001_A/pdata/1/1r\n/d/GWN1001_B/pdata/1/1r\n\n"
                        "error 2: key 'GWN1001' not /d/other/1r\n");
    // Without a key the full paths are compared.
    const NamedTable c({a.paths[0], "/d/x/GWN1001_C/2rr"});
    plat::script_push({stat_test::close_file_display()});
    EXPECT_EQ(stat_compare_spectrum_names(&a.t, &c.t, ""), -1);
    EXPECT_EQ(report(), "file lists are not equal\n\nerror 1:\n/d/x/GWN1001_C/1r\n/d/x/GWN1001_C/2rr\n\n");
    const NamedTable one({"/x"});
    boxes().clear();
    // Different counts are reported in a message box before any names are compared; no report is
    // displayed, so no closing step is queued.
    EXPECT_EQ(stat_compare_spectrum_names(&a.t, &one.t, "GWN1001"), -1);
    EXPECT_EQ(boxes(), std::vector<std::string>{"number of spectra are different"});
    EXPECT_EQ(plat::script_steps_left(), 0u);
}

// The form's third choice, rank correlation, is computed: a column in the
// same order as bucket 2 has rank correlation 1, its negative -1.
TEST_F(StatCovarianceTest, CombinedRankCorrelationOfTheFormsThirdChoice) {
    const int type = 2;  // "Pearson's rank correlation"
    statObject* s = table_workspace(6);
    const BucketTable& t = *s->bt;
    const int n = t.nSpectra, p = t.nBuckets;
    std::vector<double> x(static_cast<std::size_t>(n) * p);
    bucket_matrix_transpose(x, t.data, n, p);
    const std::string values = dir_.file("ranks.txt");
    {
        // The inner block closes the stream, so the values are on disk before the tool imports
        // them.
        std::ofstream out(values);
        for (int k = 0; k < n; ++k) out << 3.0 * x[k * p + 2] + 1.0 << " " << -x[k * p + 2] << "\n";
    }
    // The fifth number is the count of columns in the text file, 2 here and 3 in the next test,
    // and has to agree with what was written.
    settings_save("combined_covariance", "%d %d %d %d %d %d %s", 1, type, 0, 0, 2, 0, values.c_str());
    plat::script_push({plat::step_click("OK"), stat_test::close_file_display()});
    const int before = state_->object_count;
    stat_combined_covariance_tool(nullptr, window(), nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    ASSERT_EQ(state_->object_count, before + 1) << (boxes().empty() ? "" : boxes().back());
    ViewerObject* o = state_->objects[before].get();
    auto* d = dynamic_cast<DataSet2D*>(o->data_sets[0].record.get());
    ASSERT_NE(d, nullptr);
    // Rows are the table's buckets and columns those of the text file, so the row length is 2 and
    // 2 * 2 + 0 is the third bucket against the first column. A correlation of 1 is stored as
    // 1000000.
    EXPECT_NEAR(d->matrix[2 * 2 + 0], 1000000, 1) << type;
    EXPECT_NEAR(d->matrix[2 * 2 + 1], -1000000, 1) << type;
}

TEST_F(StatCovarianceTest, CombinedCorrelationWithATextTable) {
    statObject* s = table_workspace(6);
    const BucketTable& t = *s->bt;
    const int n = t.nSpectra, p = t.nBuckets;
    std::vector<double> x(static_cast<std::size_t>(n) * p);
    bucket_matrix_transpose(x, t.data, n, p);
    // Column 1 repeats bucket 2 (correlation 1), column 2 is its negative.
    const std::string values = dir_.file("values.txt");
    {
        std::ofstream out(values);
        for (int k = 0; k < n; ++k) out << x[k * p + 2] << " " << -x[k * p + 2] << " " << (k % 3) << "\n";
    }
    settings_save("combined_covariance", "%d %d %d %d %d %d %s", 1, 1, 0, 0, 3, 0, values.c_str());
    // The import shows the values it read.
    plat::script_push({plat::step_click("OK"), stat_test::close_file_display()});
    stat_combined_covariance_tool(nullptr, window(), nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    ASSERT_EQ(state_->object_count, 1) << (boxes().empty() ? "" : boxes().back());
    ViewerObject* o = state_->objects[0].get();
    auto* d = dynamic_cast<DataSet2D*>(o->data_sets[0].record.get());
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->header.SI[0], p);
    ASSERT_EQ(d->header.SI[1], 3);
    EXPECT_NEAR(d->matrix[2 * 3 + 0], 1000000, 1);
    EXPECT_NEAR(d->matrix[2 * 3 + 1], -1000000, 1);
    // 550000 is the second correlation level; covariance levels would have 200000 here.
    EXPECT_EQ(object_contour_levels(o, 0)->words[2], 550000);
    ASSERT_TRUE(s->combinedBt);
    EXPECT_EQ(s->combinedBt->nBuckets, 3);

    // The text save labels the rows by the first table's buckets and the
    // columns by the second table's: rows 1 and 3, column 2.
    const std::string out = dir_.file("combined.txt");
    settings_save("covariance_txt", "%s", out.c_str());
    const MenuEntry* save = nullptr;
    // popup_entry walks the menu of the plain covariance matrix, so the combined matrix's menu is
    // searched here.
    for (const MenuEntry* e = combined_covariance_popup_menu(); e->label != nullptr || e->kind != 0; ++e)
        if (e->label != nullptr && std::string(e->label) == "save matrix as text") save = e;
    ASSERT_NE(save, nullptr);
    // Two lists are answered in turn, rows first and then columns, each closed by its own OK. The
    // third OK accepts the form that follows.
    plat::script_push({plat::step_click_line(0, plat::kStateControl), plat::step_click_line(2, plat::kStateControl),
                       plat::step_click("OK"), plat::step_click_line(1, plat::kStateControl), plat::step_click("OK"),
                       plat::step_click("OK"), stat_test::close_file_display()});
    save->handler(nullptr, window(), nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    const auto [lo, hi] = std::minmax_element(d->matrix.begin(), d->matrix.end());
    const double divisor = std::abs(*lo) > std::abs(*hi) ? *lo : *hi;
    char row1[16], row3[16], line[256];
    std::snprintf(row1, sizeof row1, "%.2f", t.descriptors[0].values[0]);
    std::snprintf(row3, sizeof row3, "%.2f", t.descriptors[2].values[0]);
    // The column label 2.00 is the number of the text column, counted from 1, whereas the matrix
    // index of that column is 1.
    std::snprintf(line, sizeof line, "        %7s \n%7s %7.4f \n%7s %7.4f \n", "2.00", row1, d->matrix[1] / divisor, row3,
                  d->matrix[2 * 3 + 1] / divisor);
    EXPECT_NE(text.str().find(line), std::string::npos) << text.str();
}

TEST(StatCovarianceGrid, LcmsGridSizesAreHalvedAboveTwentyThousand) {
    std::unique_ptr<BucketTable> t = bucket_table_new();
    t->b->dataType = 0x100000;
    t->b->width = 0.01f;
    struct Case {
        float from, to;
        int size;
    };
    // The size is the span divided by the width, halved while it is above 20000. 100 to 1000 gives
    // 90000, then 45000, 22500 and 11250. 0 to 150 gives 15000 and stays. 500 to 100 runs
    // downward, so its span counts without sign: 40000 is halved once, and 20000 itself is
    // allowed.
    for (const Case& c : {Case{100.0f, 1000.0f, 11250}, Case{0.0f, 150.0f, 15000}, Case{500.0f, 100.0f, 20000}}) {
        t->b->from[1] = c.from;
        t->b->to[1] = c.to;
        EXPECT_NEAR(stat_matrix_grid_size(t.get(), 7), c.size, 1) << c.from << " " << c.to;
    }
    t->b->dataType = 64;
    // For this data type the size passed in is returned as it is; the cases above ignored the 7.
    EXPECT_EQ(stat_matrix_grid_size(t.get(), 7), 7);
}

TEST_F(StatCovarianceTest, EqualValuesAndTwoDimensionalTablesAreRefused) {
    statObject* s = table_workspace(4);
    // With equal values every bucket has zero variance, and a correlation would have to divide by
    // it.
    std::fill(s->bt->data.begin(), s->bt->data.end(), 5.0);
    boxes().clear();
    EXPECT_EQ(stat_covariance_matrix(window(), 1), -1);
    EXPECT_EQ(boxes(), std::vector<std::string>{"error calculating covariance / correlation matrix"});
    // The dimension is refused for plain covariance too, with its own message.
    s->bt->b->dimension = 2;
    boxes().clear();
    EXPECT_EQ(stat_covariance_matrix(window(), 0), -1);
    EXPECT_EQ(boxes(), std::vector<std::string>{"Currently this tool works only for 1D or LC_MS data"});
    // Neither refused call may leave a matrix object behind.
    EXPECT_EQ(state_->object_count, 0);
}

}  // namespace
