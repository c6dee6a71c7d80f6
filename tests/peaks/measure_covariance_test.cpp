// The indirect covariance tool: results against a plain reference, the F2
// mapping, the axis checks, the command's settings, questions and result
// object, and the stored data set.
#include "peaks/Viewer_measure_covariance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <cstring>
#include <tuple>
#include <vector>

#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "display/display_types.h"
#include "peaks/Viewer_measure.h"
#include "peaks/peak_report.h"
#include "peaks/two_spectra_fixture.h"
#include "platform/script_queue.h"
#include "toolkit/WDialog.h"
#include "toolkit/err_lib.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "tools/Viewer_preparation.h"
#include "viewer/model/Viewer_objects.h"

namespace {

using two_spectra_test::Axis2d;
using Matrix = std::vector<std::vector<double>>;

// Fixed small tables: X 4 x 8, Y 3 x 8.
Matrix table(int rows, int cols, int seed) {
    // Rounding makes every entry a whole number, so the copy in the data file and the doubles of
    // the reference agree exactly. For seed 1 the first entry is round(1000 sin 1.7) = 992.
    Matrix m(static_cast<std::size_t>(rows), std::vector<double>(static_cast<std::size_t>(cols)));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            m[r][c] = std::round(1000.0 * std::sin(0.7 * (r + 1) * (c + 1) + seed) + 37.0 * ((r * 3 + c * seed) % 5));
    return m;
}

// Row after row, the layout in which covariance_compute takes its input.
std::vector<double> flat(const Matrix& m) {
    std::vector<double> out;
    for (const auto& row : m) out.insert(out.end(), row.begin(), row.end());
    return out;
}

// The cast truncates, which loses nothing for the whole numbers of table().
std::vector<std::int32_t> ints(const Matrix& m) {
    std::vector<std::int32_t> out;
    for (const auto& row : m)
        for (double v : row) out.push_back(static_cast<std::int32_t>(v));
    return out;
}

// Divides by the largest absolute value, so the result lies in -1 .. 1. The matrix needs a
// non-zero entry, or the division gives NaN. It is passed by value, and the caller's copy stays
// unchanged.
Matrix divided_by_largest(Matrix m) {
    double top = 0.0;
    for (const auto& row : m)
        for (double v : row) top = std::max(top, std::fabs(v));
    for (auto& row : m)
        for (double& v : row) v /= top;
    return m;
}

// Each row gets a mean of zero; a constant row becomes all zeros.
Matrix centred_rows(Matrix m) {
    for (auto& row : m) {
        double mean = 0.0;
        for (double v : row) mean += v;
        mean /= static_cast<double>(row.size());
        for (double& v : row) v -= mean;
    }
    return m;
}

// Needs at least one row, because the new row count is read from m[0].
Matrix transposed(const Matrix& m) {
    Matrix t(m[0].size(), std::vector<double>(m.size()));
    for (std::size_t r = 0; r < m.size(); ++r)
        for (std::size_t c = 0; c < m[r].size(); ++c) t[c][r] = m[r][c];
    return t;
}

// a b' / (len - 1) of row variables.
Matrix row_products(const Matrix& a, const Matrix& b) {
    // The rows of a and b must have the same length, and more than one point. With X of 4 x 8 and
    // Y of 3 x 8 the result is 4 x 3 and each sum is divided by 7.
    Matrix out(a.size(), std::vector<double>(b.size(), 0.0));
    const double n = static_cast<double>(a[0].size()) - 1.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j) {
            double s = 0.0;
            for (std::size_t k = 0; k < a[i].size(); ++k) s += a[i][k] * b[j][k];
            out[i][j] = s / n;
        }
    return out;
}

// trunc(c x (1,000,000 / max |c|)).
std::vector<std::int32_t> scaled(const Matrix& c) {
    // The factor is worked out before the multiplication. The comparison is exact, and another
    // order of the floating-point steps could move a value across a whole number and change the
    // truncated result by one. With a largest value of 4, -1.5 becomes -375,000.
    double top = 0.0;
    for (const auto& row : c)
        for (double v : row) top = std::max(top, std::fabs(v));
    std::vector<std::int32_t> out;
    for (const auto& row : c)
        for (double v : row) out.push_back(static_cast<std::int32_t>(std::trunc(v * (1000000.0 / top))));
    return out;
}

void expect_points(const std::vector<std::int32_t>& got, const std::vector<std::int32_t>& want) {
    // ASSERT leaves this helper alone, not the calling test, but it does keep the loop from
    // reading past the shorter vector.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << i;
}

TEST(CovarianceCompute, ModesMatchAPlainReference) {
    const Matrix x = table(4, 8, 1), y = table(3, 8, 2);
    struct Case {
        int mode;
        Matrix reference;
        const char* title;
    };
    // The indirect mode divides both inputs by their largest value before centring; the two
    // symmetrical modes centre the raw data. F1 uses the columns of X as its variables, so X is
    // transposed first and the result is 8 x 8.
    const std::vector<Case> cases = {
        {kCovarianceIndirect,
         row_products(centred_rows(divided_by_largest(x)), centred_rows(divided_by_largest(y))),
         "unsymmetrical indirect covariance X * Y'"},
        {kCovarianceF2, row_products(centred_rows(x), centred_rows(x)), "symmetrical covariance type X * X'"},
        {kCovarianceF1, row_products(centred_rows(transposed(x)), centred_rows(transposed(x))),
         "symmetrical covariance type X' * X"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        // The inputs are built anew for each mode, so no mode depends on what an earlier call left
        // in them. Y is handed to the symmetrical modes too, though their references use X alone.
        std::vector<double> a = flat(x), b = flat(y), out;
        int rows = 0, cols = 0;
        const char* title = nullptr;
        // The return value is the largest magnitude of the result, which covariance_scale needs to
        // bring the peak to 1,000,000. Zero or less would leave nothing to scale by, hence the
        // ASSERT.
        const double top = covariance_compute(k.mode, 0, a, 4, b, 3, 8, &out, &rows, &cols, &title);
        ASSERT_GT(top, 0.0);
        EXPECT_STREQ(title, k.title);
        EXPECT_EQ(rows, static_cast<int>(k.reference.size()));
        EXPECT_EQ(cols, static_cast<int>(k.reference[0].size()));
        expect_points(covariance_scale(out, top), scaled(k.reference));
    }
}

TEST(CovarianceCompute, SquareRootsKeepTheirShapesAndTitles) {
    const Matrix x = table(4, 8, 3);
    for (const auto& [mode, size, title] : std::vector<std::tuple<int, int, std::string>>{
             {kCovarianceF2, 4, "symmetrical covariance type X * X' [sqrt]"},
             {kCovarianceF1, 8, "symmetrical covariance type X' * X [sqrt]"}}) {
        // The symmetrical modes need no second matrix: b is empty and its row count is 0.
        std::vector<double> a = flat(x), b, out;
        int rows = 0, cols = 0;
        const char* t = nullptr;
        // The 1 asks for the square root. The values are not compared here, just a positive
        // maximum, the title and the square shape: 4 for the rows of X, 8 for its columns.
        EXPECT_GT(covariance_compute(mode, 1, a, 4, b, 0, 8, &out, &rows, &cols, &t), 0.0);
        EXPECT_EQ(t, title);
        EXPECT_EQ(rows, size);
        EXPECT_EQ(cols, size);
    }
}

// F1 is the same for every header apart from its number of rows, so that the tests vary F2 alone.
// The low edge of F1 stays 0.
SpectrumHeader f2_header(int rows, int si, float width, float low_edge) {
    SpectrumHeader h{};
    h.DataTypeCode = kDataNmr;
    h.dim_code = 2;
    h.SI[0] = rows;
    h.width[0] = 100.0f;
    h.SF[0] = 125.0f;
    h.SI[1] = si;
    h.width[1] = width;
    h.low_edge[1] = low_edge;
    h.SF[1] = 500.0f;
    fb_derive(&h);
    return h;
}

TEST(CovarianceMapping, TheFinerAxisGoesOntoTheCoarserAndTheLaterPointWins) {
    // Both axes span 8 ppm, at 1 ppm a point in a and 0.5 ppm a point in b. The common axis takes
    // the 8 points of a.
    const SpectrumHeader a = f2_header(2, 8, 8.0f, 0.0f), b = f2_header(1, 16, 8.0f, 0.0f);
    std::vector<std::int32_t> da(16), db(16);
    // Two rows of eight points, so the unchanged copy also shows that rows are not mixed up.
    for (int k = 0; k < 16; ++k) da[k] = 100 + k;
    for (int p = 1; p <= 16; ++p) db[p - 1] = p;
    std::vector<std::int32_t> ma, mb;
    int f2 = 0;
    ASSERT_EQ(map_f2_axes(&a, &b, da, db, &ma, &mb, &f2), 0);
    EXPECT_EQ(f2, 8);
    EXPECT_EQ(ma, da);
    // Points 2q - 1 and 2q land on column q; 2q is written last.
    EXPECT_EQ(mb, (std::vector<std::int32_t>{2, 4, 6, 8, 10, 12, 14, 16}));
}

TEST(CovarianceMapping, TheCommonRangeRunsFromTheLowerEdgeToTheHigherEnd) {
    // 4 points over 0 .. 4 and 2 .. 6 ppm: the common axis copies the
    // second (a tie) over 0 .. 6 ppm with 1.5 ppm a point.
    const SpectrumHeader a = f2_header(1, 4, 4.0f, 0.0f), b = f2_header(1, 4, 4.0f, 2.0f);
    // Point 1 is at the high ppm end. In a, the points 2 and 3 both fall on column 3 and the later
    // one stays; column 1, 6.0 to 4.5 ppm, has no source and is 0. In b, 5 and 6 share column 1,
    // and column 4 lies below its range.
    const std::vector<std::int32_t> da = {1, 2, 3, 4}, db = {5, 6, 7, 8};
    std::vector<std::int32_t> ma, mb;
    int f2 = 0;
    ASSERT_EQ(map_f2_axes(&a, &b, da, db, &ma, &mb, &f2), 0);
    EXPECT_EQ(f2, 4);
    EXPECT_EQ(ma, (std::vector<std::int32_t>{0, 1, 3, 4}));
    EXPECT_EQ(mb, (std::vector<std::int32_t>{6, 7, 8, 0}));
}

TEST(CovarianceAxes, ChecksByMode) {
    const SpectrumHeader base = f2_header(4, 8, 8.0f, 0.0f);
    // The copies differ from base in a single field, so each result can be traced to that
    // difference.
    SpectrumHeader shifted = base;
    shifted.low_edge[1] = 1.5f;  // more than one 1 ppm step
    SpectrumHeader nudged = base;
    nudged.low_edge[1] = 0.5f;
    const SpectrumHeader wider = f2_header(4, 16, 8.0f, 0.0f);
    SpectrumHeader other_f1 = base;
    other_f1.low_edge[0] = 50.0f;
    // Half a step of offset passes as the same axis. 1 reports a shifted range and 2 another
    // number of points; F1 mode answers -1 for a difference in either dimension.
    EXPECT_EQ(covariance_axes_check(kCovarianceIndirect, &base, &nudged), 0);
    EXPECT_EQ(covariance_axes_check(kCovarianceIndirect, &base, &shifted), 1);
    EXPECT_EQ(covariance_axes_check(kCovarianceF2, &base, &wider), 2);
    EXPECT_EQ(covariance_axes_check(kCovarianceF1, &base, &base), 0);
    EXPECT_EQ(covariance_axes_check(kCovarianceF1, &base, &other_f1), -1);
    EXPECT_EQ(covariance_axes_check(kCovarianceF1, &base, &wider), -1);
}

// --- the command -------------------------------------------------------------------------

std::vector<std::string>& info_lines() {
    // The message hooks are captureless lambdas and cannot hold state, so the lines are kept in a
    // static. It lasts for the whole program, and SetUp clears it.
    static std::vector<std::string> lines;
    return lines;
}

// An "ensure" entry leaves region and type at their defaults; a "t1" entry fills both.
struct PrepCall {
    std::string what;
    Region region{};
    int type = -1;
};
std::vector<PrepCall>& prep_calls() {
    static std::vector<PrepCall> calls;
    return calls;
}
int ensure_recorded(ViewerObject* o) {
    // Recorded before the real work, so the list shows the order in which the command made its
    // calls.
    prep_calls().push_back({"ensure"});
    // The real working copy under the recording.
    const PrepEnsureRun self = prep_ensure_full_data_set_run(nullptr);
    const int result = prep_ensure_full_data(o);
    // The setter returned the hook that was installed, and it goes back here. Without taking it
    // out for the call, prep_ensure_full_data would come back to this function without end.
    prep_ensure_full_data_set_run(self);
    return result;
}
void remove_t1_recorded(ViewerObject* o, const Region* region, int type) {
    // Recorded only, so that the result can be compared with the plain
    // reference.
    (void)o;
    // The region is copied, as the pointer need not stay valid after the call.
    prep_calls().push_back({"t1", *region, type});
}

class CovarianceCommandTest : public two_spectra_test::TwoSpectraTest {
protected:
    void SetUp() override {
        TwoSpectraTest::SetUp();
        // Both lists are static and would otherwise still hold the entries of the previous test.
        info_lines().clear();
        prep_calls().clear();
        // The second function collects the info lines, the third sets the text of the message
        // line.
        const MessageOutput out{nullptr, [](const char* text) { info_lines().push_back(text); },
                                [](const char* text) { message_line_text() = text; }};
        message_output_set(&out);
        prep_ensure_full_data_set_run(&ensure_recorded);
        prep_remove_t1_noise_set_run(&remove_t1_recorded);
        // The peak report goes to a temporary file that is deleted when closed; the former stream
        // is kept for TearDown.
        report_ = std::tmpfile();
        old_report_ = peak_report_stream_set(report_);
    }
    void TearDown() override {
        // The old stream goes back before the file is closed, so that the report never points to a
        // closed stream.
        peak_report_stream_set(old_report_);
        std::fclose(report_);
        prep_ensure_full_data_set_run(nullptr);
        prep_remove_t1_noise_set_run(nullptr);
        TwoSpectraTest::TearDown();
    }
    std::string report() {
        // The stream was last written to, and C requires a flush or a repositioning before it is
        // read. Lines longer than the buffer arrive in pieces and are joined again by the append.
        std::fflush(report_);
        std::rewind(report_);
        std::string text;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, report_)) text += buffer;
        return text;
    }
    static void store_settings(int sqrt, int mode, int t1, int save, const std::string& folder) {
        // The values that are fixed here, 1, 1 and 0, equal the defaults the command stores for a
        // missing key.
        ASSERT_EQ(settings_save(kCovarianceKey, kCovarianceFormat, sqrt, mode, 1, 1, t1, 0, save, folder.c_str()), 0);
    }
    // A 2D object on screen over a written data set of the matrix.
    ViewerObject* spectrum(const std::string& name, const Matrix& m, Axis2d f1, Axis2d f2, GrRect rect) {
        // The sizes come from the matrix and replace those in the axes, so callers may pass an
        // Axis2d with size 0.
        f1.si = static_cast<int>(m.size());
        f2.si = static_cast<int>(m[0].size());
        const std::vector<std::int32_t> data = ints(m);
        return object_2d(write_2d(name, f1, f2, data), data, rect);
    }
    // Null when the object holds something other than a 2D data set.
    DataSet2D* result(int i) { return dynamic_cast<DataSet2D*>(object(i)->data_sets[0].record.get()); }
    void run() { run_measure_entry("Indirect Covariance Tool (2D NMR)"); }

    std::FILE* report_ = nullptr;
    std::FILE* old_report_ = nullptr;
};

const Axis2d kF1{4, 100.0, 10.0, 125.7};
const Axis2d kF2{8, 8.0, 0.0, 500.0};

TEST_F(CovarianceCommandTest, AMissingKeyOpensTheFormWithTheDefaults) {
    std::vector<std::string> texts_seen;
    // The step runs inside run(), while texts_seen is still alive, so capturing it by reference is
    // valid. A failing ASSERT ends the lambda, not the test.
    plat::script_push({plat::step_run([&texts_seen](const plat::ScriptContext& c) {
                           auto* d = static_cast<DialogRecord*>(c.record);
                           ASSERT_NE(d, nullptr);
                           for (const DialogField& f : d->field_table) {
                               // Field texts may be null, and a std::string must not be built from
                               // a null pointer.
                               if (f.label != nullptr) texts_seen.emplace_back(f.label);
                               if (f.trailer != nullptr) texts_seen.emplace_back(f.trailer);
                           }
                       }),
                       plat::step_click("OK")});
    answer(plat::BoxResult::Ok);  // the load message; the selection is cancelled
    run();
    // Compares whole strings, so the padding blanks in the labels below count.
    auto has = [&texts_seen](const std::string& t) {
        return std::find(texts_seen.begin(), texts_seen.end(), t) != texts_seen.end();
    };
    EXPECT_TRUE(has(" Subtract t1-noise             "));
    EXPECT_TRUE(has(" Save result in MeriDal format "));
    // These three options must not appear in the form.
    EXPECT_FALSE(has(" perform mean centering        "));
    EXPECT_FALSE(has(" Equalize spectra intensity    "));
    EXPECT_FALSE(has(" Perform line shape analysis   "));
    // In the order of store_settings: square root, mode, two fixed values, t1 noise, one more
    // fixed value and save.
    int v[7] = {};
    char folder[kSettingsTextSize] = {};
    // The key can be read after the run although no spectrum was loaded, so the settings do not
    // depend on a finished calculation.
    ASSERT_EQ(settings_load(kCovarianceKey, kCovarianceFormat, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], folder),
              0);
    EXPECT_EQ(std::vector<int>(v, v + 7), (std::vector<int>{0, 1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(std::string(folder), std::string(home_dir()) + "/cov/1/pdata/1");
    EXPECT_EQ(texts(), std::vector<std::string>{kCovarianceOneLoad});
    EXPECT_EQ(s().command_state, 0);
}

TEST_F(CovarianceCommandTest, OneSpectrumGivesTheSymmetricalResultObject) {
    const Matrix x = table(4, 8, 1);
    ViewerObject* o = spectrum("x", x, kF1, kF2, GrRect{50, 100, 400, 400});
    // Save is 0, so the folder is stored with the settings but nothing is written to it.
    store_settings(0, kCovarianceF2, 1, 0, dir_.file("unused"));
    plat::script_push(plat::step_click("OK"));
    answer(plat::BoxResult::Yes);
    run();
    // One spectrum has no second F2 axis to differ from, so a single box appears.
    EXPECT_EQ(texts(), std::vector<std::string>{kCovarianceOneQuestion});  // no mapping question
    // The source is object 0 and the result is appended as object 1.
    ASSERT_EQ(object_count(), 2);
    DataSet2D* r = result(1);
    ASSERT_NE(r, nullptr);
    // The result has no file of its own, and its header path carries the title instead.
    EXPECT_STREQ(r->header.path, "symmetrical covariance type X * X'");
    EXPECT_EQ(r->header.SI[0], 4);
    EXPECT_EQ(r->header.SI[1], 4);
    // The symmetrical result takes F1 of the spectrum on both axes.
    EXPECT_FLOAT_EQ(r->header.width[1], object_data_header(o, 0)->width[0]);
    EXPECT_FLOAT_EQ(r->header.low_edge[1], object_data_header(o, 0)->low_edge[0]);
    EXPECT_FLOAT_EQ(r->header.SF[1], object_data_header(o, 0)->SF[0]);
    // The first 16 points are cut out because expect_points compares sizes, and the stored vector
    // may be longer than 4 x 4.
    expect_points(std::vector<std::int32_t>(r->matrix.begin(), r->matrix.begin() + 16),
                 scaled(row_products(centred_rows(x), centred_rows(x))));
    const ContourLevels* levels = object_contour_levels(object(1), 0);
    ASSERT_NE(levels, nullptr);
    // 17 words are in use: the count itself, eight positive and eight negative levels. They run
    // from 100,000 to 800,000 in steps of a tenth of the scaled maximum of 1,000,000.
    EXPECT_EQ(levels->words[0], 17);
    for (int k = 1; k <= 8; ++k) {
        EXPECT_EQ(levels->words[k], 100000 * k);
        EXPECT_EQ(levels->words[8 + k], -100000 * k);
    }
    // The command gives the points of the source free when it is done; another run has to have
    // them again.
    EXPECT_TRUE(dynamic_cast<DataSet2D*>(o->data_sets[0].record.get())->matrix.empty());
    // The report gets one line with a number of one decimal place.
    EXPECT_TRUE(std::regex_search(report(), std::regex("indirect covariance: +[0-9]+\\.[0-9]\n")));
    ASSERT_FALSE(info_lines().empty());
    EXPECT_EQ(info_lines().front(), kCovarianceInProgress);
    EXPECT_EQ(info_lines().back(), kCovarianceFinished);
    // t1 noise: rows 1 to 30 and every column, conventional, after the
    // whole matrix was made resident.
    ASSERT_EQ(prep_calls().size(), 2u);
    EXPECT_EQ(prep_calls()[0].what, "ensure");
    EXPECT_EQ(prep_calls()[1].what, "t1");
    EXPECT_EQ(prep_calls()[1].region.first_row, 1);
    // The region names row 30 although the spectrum has four rows, so it is not cut to the matrix
    // before the call.
    EXPECT_EQ(prep_calls()[1].region.last_row, 30);
    EXPECT_EQ(prep_calls()[1].region.first_col, 1);
    EXPECT_EQ(prep_calls()[1].region.last_col, 8);
    EXPECT_EQ(prep_calls()[1].type, 0);
    EXPECT_EQ(s().command_state, 0);
}

TEST_F(CovarianceCommandTest, TwoSpectraGiveTheIndirectResultAndKeepTheStoredSquareRoot) {
    const Matrix x = table(4, 8, 1), y = table(3, 8, 2);
    const Axis2d f1_y{3, 60.0, -5.0, 50.7};
    spectrum("x", x, kF1, kF2, GrRect{50, 100, 400, 400});
    ViewerObject* oy = spectrum("y", y, f1_y, kF2, GrRect{500, 100, 400, 400});
    // A copy, so that the comparison below does not depend on what the command does to the object.
    const SpectrumHeader hy = *object_data_header(oy, 0);
    // The square root is set together with the indirect mode. The plain title and the plain values
    // below show that it has no effect there, and the last check on the settings that the stored 1
    // is not reset.
    store_settings(1, kCovarianceIndirect, 0, 0, dir_.file("unused"));
    plat::script_push(plat::step_click("OK"));
    answer(plat::BoxResult::Yes);
    run();
    ASSERT_EQ(object_count(), 3);
    DataSet2D* r = result(2);
    EXPECT_STREQ(r->header.path, "unsymmetrical indirect covariance X * Y'");
    EXPECT_EQ(r->header.SI[0], 4);
    EXPECT_EQ(r->header.SI[1], 3);
    // The rows of Y are its F1 points, so F2 of the result takes width, low edge, frequency and
    // resolution from F1 of Y.
    EXPECT_FLOAT_EQ(r->header.width[1], hy.width[0]);
    EXPECT_FLOAT_EQ(r->header.low_edge[1], hy.low_edge[0]);
    EXPECT_FLOAT_EQ(r->header.SF[1], hy.SF[0]);
    EXPECT_FLOAT_EQ(r->header.hz_per_point[1], hy.hz_per_point[0]);
    expect_points(std::vector<std::int32_t>(r->matrix.begin(), r->matrix.begin() + 12),
                 scaled(row_products(centred_rows(divided_by_largest(x)), centred_rows(divided_by_largest(y)))));
    EXPECT_EQ(covariance_settings_load().square_root, 1);
    // One call for each spectrum and no t1 call, as that setting is 0.
    EXPECT_TRUE(prep_calls().size() == 2u && prep_calls()[1].what == "ensure");
}

TEST_F(CovarianceCommandTest, OneObjectClickedTwiceIsBothSpectra) {
    const Matrix x = table(4, 8, 1);
    spectrum("x", x, kF1, kF2, GrRect{50, 100, 400, 400});
    // With the two 1D objects there are three on screen, so the result becomes object 3.
    plain(kKind1D, GrRect{500, 100, 400, 200});
    plain(kKind1D, GrRect{500, 350, 400, 200});
    store_settings(0, kCovarianceIndirect, 0, 0, dir_.file("unused"));
    plat::script_push(plat::step_click("OK"));
    answer(plat::BoxResult::Yes);  // select with the mouse
    // Both clicks land on the 2D object: the first selects X, the second Y.
    click(200, 300);
    click(200, 300);
    run();
    ASSERT_EQ(object_count(), 4);
    DataSet2D* r = result(3);
    EXPECT_EQ(r->header.SI[0], 4);
    EXPECT_EQ(r->header.SI[1], 4);
    // The indirect mode still normalises its input, so the reference is the divided and centred X
    // with itself, not the F2 result of the raw data.
    const Matrix xn = centred_rows(divided_by_largest(x));
    expect_points(std::vector<std::int32_t>(r->matrix.begin(), r->matrix.begin() + 16), scaled(row_products(xn, xn)));
}

TEST_F(CovarianceCommandTest, DifferentF2SizesAskForTheMappingFirst) {
    // Both axes span 8 ppm, so the spectra differ in the number of points alone, 1024 against
    // 2048.
    const Matrix x = table(2, 1024, 1), y = table(3, 2048, 2);
    // No comes first because it leaves the two spectra as they were on screen, and the second pass
    // reuses them.
    for (const plat::BoxResult a : {plat::BoxResult::No, plat::BoxResult::Yes}) {
        SCOPED_TRACE(a == plat::BoxResult::Yes ? "yes" : "no");
        if (object_count() == 0) {
            spectrum("x", x, kF1, Axis2d{0, 8.0, 0.0, 500.0}, GrRect{50, 100, 400, 400});
            spectrum("y", y, kF1, Axis2d{0, 8.0, 0.0, 500.0}, GrRect{500, 100, 400, 400});
        }
        for (ViewerObject* o : {object(0), object(1)}) {  // the first run released them
            auto* d = dynamic_cast<DataSet2D*>(o->data_sets[0].record.get());
            d->matrix = ints(o == object(0) ? x : y);
        }
        // The shown texts pile up over both passes, so the check counts from here.
        const std::size_t shown = texts().size();
        info_lines().clear();
        store_settings(0, kCovarianceIndirect, 0, 0, dir_.file("unused"));
        plat::script_push(plat::step_click("OK"));
        // The first answer accepts the spectra on screen, the next one answers the mapping
        // question.
        answer(plat::BoxResult::Yes);
        answer(a);
        run();
        ASSERT_EQ(texts().size(), shown + 2);
        EXPECT_EQ(texts().back(), kCovarianceMapOtherSize);
        if (a == plat::BoxResult::No) {
            EXPECT_EQ(object_count(), 2);
            // Refusing the mapping ends the command without a result, and the last info line is
            // empty.
            EXPECT_EQ(info_lines().back(), "");
        } else {
            ASSERT_EQ(object_count(), 3);
            // Mapping changes F2, which is summed over, so the result keeps the F1 sizes of the
            // two spectra: 2 x 3.
            EXPECT_EQ(result(2)->header.SI[0], 2);
            EXPECT_EQ(result(2)->header.SI[1], 3);
        }
        EXPECT_EQ(s().command_state, 0);
    }
}

TEST_F(CovarianceCommandTest, IdenticalFlatSpectraFailNumerically) {
    // Every point is 500, so after division each row holds ones, and subtracting the mean leaves
    // zeros. The largest covariance is then 0 and cannot be scaled.
    const Matrix m(4, std::vector<double>(8, 500.0));
    spectrum("a", m, kF1, kF2, GrRect{50, 100, 400, 400});
    spectrum("b", m, kF1, kF2, GrRect{500, 100, 400, 400});
    // Save is on, so the missing folder below shows that a failed calculation writes nothing.
    store_settings(0, kCovarianceIndirect, 0, 1, dir_.file("never"));
    plat::script_push(plat::step_click("OK"));
    answer(plat::BoxResult::Yes);
    answer(plat::BoxResult::Ok);
    run();
    EXPECT_EQ(texts().back(), kCovarianceNumerical);
    EXPECT_EQ(object_count(), 2);
    EXPECT_FALSE(std::filesystem::exists(dir_.file("never")));
    EXPECT_EQ(s().command_state, 0);
}

std::string file_text(const std::string& path) {
    // Binary mode keeps the bytes of a data file as they are. A file that cannot be opened gives
    // an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST_F(CovarianceCommandTest, TheSavedResultIsA2dDataSetWithItsFiles) {
    const Matrix x = table(4, 8, 1);
    ViewerObject* o = spectrum("x", x, kF1, kF2, GrRect{50, 100, 400, 400});
    // The path is copied as a string before the run, for the comparison with the title file.
    const std::string source = object_data_header(o, 0)->path;
    // None of these folders exists yet; the command has to create the whole chain.
    const std::string folder = dir_.file("out") + "/cov/1/pdata/1";
    store_settings(0, kCovarianceF2, 0, 1, folder);
    plat::script_push(plat::step_click("OK"));
    answer(plat::BoxResult::Yes);
    run();
    ASSERT_EQ(object_count(), 2);
    const std::vector<std::int32_t> shown(result(1)->matrix.begin(), result(1)->matrix.begin() + 16);
    const std::string path = folder + "/2rr";
    const std::string bytes = file_text(path);
    // 4 x 4 points of four bytes each. The ASSERT also protects the copy into the 16 integers
    // below.
    ASSERT_EQ(bytes.size(), 4u * 4u * 4u);
    std::vector<std::int32_t> stored(16);
    // Reading the bytes straight into integers works because the file is in host byte order, which
    // the BYTORDP check confirms.
    std::memcpy(stored.data(), bytes.data(), bytes.size());
    EXPECT_EQ(stored, shown);
    SpectrumHeader h{};
    h.DataTypeCode = kDataNmr;
    ASSERT_EQ(fb_read(&h, path.c_str()), 0);
    EXPECT_EQ(h.SI[0], 4);
    EXPECT_EQ(h.SI[1], 4);
    // Blocks of one row by four columns cover whole rows, so the file holds the points in plain
    // row order and can be compared with the matrix directly.
    EXPECT_EQ(h.XDIM[0], 1);
    EXPECT_EQ(h.XDIM[1], 4);
    EXPECT_EQ(static_cast<int>(h.BYTORDP), io_host_byte_order());
    EXPECT_TRUE(std::filesystem::exists(folder + "/procs"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/proc2s"));
    // With one spectrum the title names it as both sources. rfind with position 0 returns 0 just
    // when the text begins with the string.
    EXPECT_EQ(file_text(folder + "/title").rfind("indirect covariance calculated from\n" + source + "\n" + source, 0),
              0u);
    const std::string history = file_text(file_history_path());
    EXPECT_NE(history.find(path + "\t (Covariance matrix (2D NMR format))"), std::string::npos) << history;
}

TEST_F(CovarianceCommandTest, AnUncreatableFolderEndsTheSave) {
    const Matrix x = table(4, 8, 1);
    spectrum("x", x, kF1, kF2, GrRect{50, 100, 400, 400});
    { std::ofstream(dir_.file("plain")) << "a file"; }
    // The parent is a regular file, so no directory can be created below it.
    const std::string folder = dir_.file("plain") + "/cov";
    store_settings(0, kCovarianceF2, 0, 1, folder);
    plat::script_push(plat::step_click("OK"));
    answer(plat::BoxResult::Yes);
    // Answers the message about the folder; the Yes before it accepts the spectrum.
    answer(plat::BoxResult::Ok);
    run();
    EXPECT_EQ(object_count(), 2);  // the result is shown all the same
    EXPECT_EQ(texts().back(), std::string(kCovarianceFolderFailed) + "\n" + folder);
    // The history may be missing altogether or exist without this folder; both mean that the
    // failed save was not entered.
    EXPECT_FALSE(std::filesystem::exists(file_history_path()) &&
                 file_text(file_history_path()).find(folder) != std::string::npos);
}

}  // namespace
