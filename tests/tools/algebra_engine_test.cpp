// The spectra-algebra engine on data sets of our own: weights, the
// combine operations on one axis and across axes, statistics, similarity,
// the intensity exponent and the stored result read back.
#include "tools/algebra_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/temp_dir.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "data/korv_par_lib.h"
#include "demo_data.h"

namespace {

// Small data sets are written to a temporary folder, put through the spectra-algebra engine and
// compared with values worked out again from the same points. run() makes the two passes in their
// order: algebra_weights yields weights and headers, and algebra_compute turns them into one
// vector of real intensities. Tests of storage hand that vector to algebra_write_result and fetch
// the integers again with read_back(). The fixture keeps standard output captured, since the
// engine reports failures there and said() searches it.
class AlgebraEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without windows the messages go to standard output.
        ::testing::internal::CaptureStdout();
    }
    void TearDown() override {
        (void)::testing::internal::GetCapturedStdout();
        // Zero disarms an allocation failure set by a test, so that it cannot strike in the next
        // one.
        algebra_fail_next_allocation(0);
    }

    // A 1D data set of si points over offset - 10 .. offset ppm with the
    // given points and intensity exponent.
    std::string write_1d(const std::string& name, const std::vector<int32_t>& points, int nc, double offset = 10.0) {
        // Built in three steps: the demo writer lays down a data set without peaks, its header
        // gets the wanted exponent, and the points then replace the written ones. A point p stands
        // for the real intensity p x 2^nc. The checks are EXPECT because ASSERT cannot be used in
        // a function that returns a value.
        const std::string path = dir_.file(name + "/pdata/1/1r");
        EXPECT_EQ(vexa_demo::write_1d(path, static_cast<int>(points.size()), 400.0, 4000.0, offset, {}), 0);
        SpectrumHeader h{};
        EXPECT_EQ(algebra_read_header(path.c_str(), &h), 0);
        h.NC_proc = nc;
        EXPECT_EQ(par_write_nc_proc(&h), 0);
        const int64_t bytes = static_cast<int64_t>(points.size()) * 4;
        EXPECT_EQ(io_write_data_file(&h, path.c_str(), std::span<const int32_t>(points), bytes, 1), bytes);
        return path;
    }

    // Fills h as well, because the caller needs its NC_proc to turn the integers into real
    // intensities.
    std::vector<int32_t> read_back(const std::string& path, SpectrumHeader* h) {
        EXPECT_EQ(algebra_read_header(path.c_str(), h), 0);
        std::vector<int32_t> p;
        EXPECT_EQ(algebra_read_ints(h, &p), 0);
        return p;
    }

    // Weights and result of op over the paths.
    int run(AlgebraJob& job, int op, std::vector<double>* result, SpectrumHeader* rh = nullptr) {
        std::vector<double> w;
        std::vector<SpectrumHeader> hs;
        // A failure of either pass gives -1, so a test that must know which one failed calls the
        // passes itself.
        if (algebra_weights(&job, &w, op, &hs) != 0) return -1;
        SpectrumHeader local{};
        return algebra_compute(job, op, w, hs, rh ? rh : &local, result);
    }

    bool said(const std::string& text) {
        // Reading the capture ends it, so a new one starts at once. The text is added to out_, so
        // a message found once is found again by later calls in the same test.
        out_ += ::testing::internal::GetCapturedStdout();
        ::testing::internal::CaptureStdout();
        return out_.find(text) != std::string::npos;
    }
    std::string out_;

    vexa_test::TempDir dir_;
};

// A sawtooth that repeats after 37 points: ramp(512, 3, -20) climbs from -20 to 88, ramp(512, -5,
// 90) falls from 90 to -90.
std::vector<int32_t> ramp(int n, int scale, int offset = 0) {
    std::vector<int32_t> p(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) p[static_cast<std::size_t>(i)] = (i % 37) * scale + offset;
    return p;
}

TEST_F(AlgebraEngineTest, MeanSumAndEnvelopesOnOneAxis) {
    const std::vector<int32_t> a = ramp(512, 3, -20), b = ramp(512, -5, 90);
    AlgebraJob job;
    // Exponents 2 and -1 make the real values 4a and b / 2. At the first point these are -80 and
    // 45, so the mean is -17.5; the envelopes carry the factor 1 / N too and give 22.5 and -40.
    job.names = {write_1d("a", a, 2), write_1d("b", b, -1)};
    std::vector<double> r;
    ASSERT_EQ(run(job, kAlgebraMean, &r), 0);
    ASSERT_EQ(r.size(), a.size());
    // The mean of the real intensities, stored x 2^NC.
    for (std::size_t j = 0; j < r.size(); ++j) EXPECT_DOUBLE_EQ(r[j], (a[j] * 4.0 + b[j] * 0.5) / 2) << j;
    ASSERT_EQ(run(job, kAlgebraUpper, &r), 0);
    for (std::size_t j = 0; j < r.size(); ++j) EXPECT_DOUBLE_EQ(r[j], std::max(a[j] * 4.0, b[j] * 0.5) / 2);
    ASSERT_EQ(run(job, kAlgebraLower, &r), 0);
    for (std::size_t j = 0; j < r.size(); ++j) EXPECT_DOUBLE_EQ(r[j], std::min(a[j] * 4.0, b[j] * 0.5) / 2);

    // Sum with normalisation: N x the sum of the spectra normalised to the
    // region's stored sum.
    job.use_normalisation = 1;
    // 10 to 0 ppm is the whole axis, so the sums below can run over the full vectors.
    job.region[0] = 10.0f;
    job.region[1] = 0.0f;
    double ia = 0, ib = 0;
    for (std::size_t j = 0; j < a.size(); ++j) ia += a[j], ib += b[j];
    std::vector<double> w;
    ASSERT_EQ(algebra_weights(&job, &w, kAlgebraSum), 0);
    // The stored points of a add up to 17129 and those of b to 465. The weight is 1 / 17129,
    // without N; the factor 2 in the result comes in the second pass, and the exponents 2 and -1
    // do not show in it.
    EXPECT_DOUBLE_EQ(w[0], 1.0 / ia);
    ASSERT_EQ(run(job, kAlgebraSum, &r), 0);
    for (std::size_t j = 0; j < r.size(); ++j) EXPECT_NEAR(r[j], 2 * (a[j] / ia + b[j] / ib), 1e-12);
}

TEST_F(AlgebraEngineTest, WeightsWithAnEmptyRegionAndUnreadableFiles) {
    const std::vector<int32_t> zero(256, 0);
    AlgebraJob job;
    job.names = {write_1d("z1", zero, 0), write_1d("z2", zero, 0), write_1d("z3", zero, 0)};
    job.use_normalisation = 1;
    job.region[0] = 10.0f;
    job.region[1] = 0.0f;
    std::vector<double> w;
    ASSERT_EQ(algebra_weights(&job, &w, kAlgebraMean), 0);
    // A region sum of 0 cannot be divided by, so each weight falls back to 1.
    EXPECT_EQ(w, (std::vector<double>{1.0, 1.0, 1.0}));
    // Statistics: 1 / (N x I) with I = 0 takes the same rule, 1 / N.
    ASSERT_EQ(algebra_weights(&job, &w, kAlgebraStatistics), 0);
    EXPECT_DOUBLE_EQ(w[2], 1.0 / 3);
    job.use_normalisation = 0;
    ASSERT_EQ(algebra_weights(&job, &w, kAlgebraMean), 0);
    EXPECT_DOUBLE_EQ(w[0], 1.0 / 3);

    // One unreadable name among four fails the first pass as a whole.
    job.names.push_back(dir_.file("missing/pdata/1/1r"));
    EXPECT_EQ(algebra_weights(&job, &w, kAlgebraMean), -1);
    EXPECT_TRUE(said("can not read all files"));

    // A data file that goes away between the passes ends the operation.
    job.names.pop_back();
    std::vector<SpectrumHeader> hs;
    ASSERT_EQ(algebra_weights(&job, &w, kAlgebraMean, &hs), 0);
    // The headers are already in hs, so the failure must come from algebra_compute going back to
    // the file, and the message has to name that path.
    std::filesystem::remove(job.names[1]);
    SpectrumHeader rh{};
    std::vector<double> r;
    EXPECT_EQ(algebra_compute(job, kAlgebraMean, w, hs, &rh, &r), -1);
    EXPECT_TRUE(said("unable to read " + job.names[1]));
}

TEST_F(AlgebraEngineTest, OtherAxisContributesOnlyWhereItCovers) {
    // b lies 5 ppm further upfield: it covers the reference's upper half.
    const std::vector<int32_t> a(400, 1000), b(400, 3000);
    AlgebraJob job;
    // a runs from 10 to 0 ppm and b from 5 to -5, both at 40 points per ppm. They share about 200
    // of the 400 points; asking for more than 190 leaves room at the edges of the overlap.
    job.names = {write_1d("a", a, 0), write_1d("b", b, 0, 5.0)};
    std::vector<double> r;
    ASSERT_EQ(run(job, kAlgebraSum, &r), 0);
    int covered = 0, kept = 0;
    for (double v : r) {
        if (std::fabs(v - 4000.0) < 1e-6) ++covered;
        if (std::fabs(v - 1000.0) < 1e-6) ++kept;
    }
    EXPECT_GT(covered, 190);
    EXPECT_GT(kept, 190);
    EXPECT_EQ(r.front(), 1000.0);   // downfield of b: the reference alone
    // The range runs up to, not including, its last index.
    EXPECT_NEAR(r[r.size() - 2], 4000.0, 1e-6);
}

TEST_F(AlgebraEngineTest, StatisticsAndSimilarity) {
    const std::vector<int32_t> a = ramp(300, 7, 1), b = ramp(300, 11, -50), c = ramp(300, -3, 400);
    AlgebraJob job;
    job.names = {write_1d("a", a, 0), write_1d("b", b, 1), write_1d("c", c, 0)};
    job.stat_factor = 2.0;
    job.stat_mode = 1;
    std::vector<double> r;
    ASSERT_EQ(run(job, kAlgebraStatistics, &r), 0);
    for (std::size_t j = 0; j < r.size(); ++j) {
        const double x[3] = {double(a[j]), b[j] * 2.0, double(c[j])};
        const double m = (x[0] + x[1] + x[2]) / 3;
        // The variance divides by N = 3, not N - 1. At the first point the values are 1, -100 and
        // 400: mean 100.33, deviation 215.87, and with the factor 2 a result of about 532.1.
        const double var = ((x[0] - m) * (x[0] - m) + (x[1] - m) * (x[1] - m) + (x[2] - m) * (x[2] - m)) / 3;
        EXPECT_NEAR(r[j], m + 2 * std::sqrt(var), 1e-6) << j;
    }
    algebra_fail_next_allocation(2);
    EXPECT_EQ(run(job, kAlgebraStatistics, &r), -1);
    EXPECT_TRUE(said("out of memory error"));

    // Similarity of identical spectra: 1 wherever both are not zero.
    AlgebraJob same;
    same.names = {job.names[0], write_1d("a2", a, 0)};
    // At 1.0 the accepted range shrinks to the single quotient 1, which identical spectra must
    // still pass.
    for (double c_ratio : {0.1, 0.8, 1.0}) {
        same.min_ratio = c_ratio;
        ASSERT_EQ(run(same, kAlgebraSimilarity, &r), 0);
        for (std::size_t j = 0; j < r.size(); ++j) EXPECT_EQ(r[j], a[j] != 0 ? 1.0 : 0.0) << j;
    }
    EXPECT_EQ(algebra_similarity(2.0, 1.0, 1.0, 1.0, 0.8), 0.0);  // q = 2 outside 0.8 .. 1.25
    EXPECT_EQ(algebra_similarity(0.0, 1.0, 1.0, 1.0, 0.8), 0.0);
    // Whichever way round it is taken, the quotient of 1.0 and 1.1 lies within 0.8 .. 1.25, and
    // the value returned is 1.1 itself, not a plain 1.
    EXPECT_DOUBLE_EQ(algebra_similarity(1.0, 1.1, 1.0, 1.0, 0.8), 1.1);
}

TEST_F(AlgebraEngineTest, IntensityExponent) {
    struct Case {
        std::vector<double> values;
        // The exponent is compared only when rc is 0; with nothing but zeros there is no magnitude
        // to scale by.
        int rc, exponent;
    };
    const Case cases[] = {
        {{1000.0, -3.0}, 0, 14},
        {{-1000.0, 999.0}, 0, 14},           // from the largest magnitude
        {{3.0e9}, 0, -1},                    // above 2^31 - 1: scaled down
        {{0.0, 0.0}, -1, 0},
    };
    for (const Case& c : cases) {
        int e = 0;
        EXPECT_EQ(algebra_intensity_exponent(c.values, &e), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(e, c.exponent);
            // 1000 x 2^14 is 16384000 and 3.0e9 / 2 is 1.5e9. The limit is a ceiling, not a
            // target: 1000 x 2^21 would still fit, yet 14 is expected.
            for (double v : c.values) EXPECT_LE(std::fabs(std::ldexp(v, e)), 2147483647.0);
        }
    }
}

TEST_F(AlgebraEngineTest, StoredResultsReadBack) {
    const std::vector<int32_t> a = ramp(256, 27, 1);  // largest value 973 + ...
    AlgebraJob job;
    job.names = {write_1d("a", a, 0), write_1d("b", a, 0)};
    std::vector<double> r;
    SpectrumHeader rh{};
    ASSERT_EQ(run(job, kAlgebraMean, &r, &rh), 0);
    // Raises the largest value from 973 to 1000, which takes the exponent 14. It is stored as
    // 16384000 with NC_proc -14, and whole numbers like these come back exactly.
    r[5] = 1000.0;
    const std::string out = algebra_result_file(rh, dir_.file("result/pdata/10"));
    EXPECT_EQ(out, dir_.file("result/pdata/10/1r"));
    ASSERT_EQ(algebra_write_result(out, job.names[0], rh, r), 0);
    SpectrumHeader back{};
    const std::vector<int32_t> p = read_back(out, &back);
    EXPECT_EQ(back.NC_proc, -14);
    for (std::size_t j = 0; j < r.size(); ++j) EXPECT_DOUBLE_EQ(std::ldexp(double(p[j]), back.NC_proc), r[j]) << j;

    // An empty result is refused, nothing written.
    std::fill(r.begin(), r.end(), 0.0);
    const std::string empty = dir_.file("empty/pdata/1/1r");
    EXPECT_EQ(algebra_write_result(empty, job.names[0], rh, r), -1);
    EXPECT_TRUE(said("result spectrum is empty"));
    EXPECT_FALSE(std::filesystem::exists(empty));
}

TEST_F(AlgebraEngineTest, TwoDimensionalMeanStoredInTiles) {
    const std::string a = dir_.file("a/pdata/1/2rr"), b = dir_.file("b/pdata/1/2rr");
    const std::vector<vexa_demo::Peak2d> peaks = {{5.0, 5.0, 1.0e6}, {3.0, 7.0, -4.0e5}};
    ASSERT_EQ(vexa_demo::write_2d(a, 64, 128, 400.0, 4000.0, 10.0, peaks, 3, 16, 32), 0);
    ASSERT_EQ(vexa_demo::write_2d(b, 64, 128, 400.0, 4000.0, 10.0, peaks, 5, 16, 32), 0);
    AlgebraJob job;
    job.names = {a, b};
    std::vector<double> r;
    SpectrumHeader rh{};
    ASSERT_EQ(run(job, kAlgebraMean, &r, &rh), 0);
    SpectrumHeader ha{}, hb{};
    const std::vector<int32_t> pa = read_back(a, &ha), pb = read_back(b, &hb);
    ASSERT_EQ(r.size(), pa.size());
    // Each data set is scaled by the exponent in its own header before the two are averaged.
    for (std::size_t j = 0; j < r.size(); ++j)
        EXPECT_DOUBLE_EQ(r[j], (std::ldexp(double(pa[j]), ha.NC_proc) + std::ldexp(double(pb[j]), hb.NC_proc)) / 2);
    const std::string out = dir_.file("mean/pdata/1/2rr");
    ASSERT_EQ(algebra_write_result(out, a, rh, r), 0);
    SpectrumHeader back{};
    const std::vector<int32_t> p = read_back(out, &back);
    EXPECT_EQ(back.XDIM[0], 16);
    EXPECT_EQ(back.XDIM[1], 32);
    int e = 0;
    ASSERT_EQ(algebra_intensity_exponent(r, &e), 0);
    // The sign turns round because writing multiplies by 2^e and reading by 2^NC_proc.
    EXPECT_EQ(back.NC_proc, -e);
    // read_back gives the points in the order of r, so the tiles need no handling here. Storing
    // cuts the fraction off towards zero instead of rounding.
    for (std::size_t j = 0; j < r.size(); ++j)
        EXPECT_EQ(p[j], static_cast<int32_t>(std::trunc(std::ldexp(r[j], e)))) << j;
}

TEST_F(AlgebraEngineTest, FailedWriteKeepsTheOldDataFileAndNamesTheFailure) {
    // A result 1r and a result 2rr over old files of the same name; a disk
    // that takes no more than 512 bytes fails both writes.
    const std::vector<int32_t> a = ramp(256, 27, 1);
    AlgebraJob one;
    one.names = {write_1d("a", a, 0), write_1d("b", a, 0)};
    const std::string b2 = dir_.file("b2/pdata/1/2rr");
    ASSERT_EQ(vexa_demo::write_2d(b2, 64, 128, 400.0, 4000.0, 10.0, {{5.0, 5.0, 1.0e6}}, 3, 16, 32), 0);
    AlgebraJob two;
    two.names = {b2, b2};
    const AlgebraWriteTexts texts{"unable to write data to disk", "unable to write paramter to spectrum"};
    for (AlgebraJob* job : {&one, &two}) {
        std::vector<double> r;
        SpectrumHeader rh{};
        ASSERT_EQ(run(*job, kAlgebraSum, &r, &rh), 0);
        // The target is the job's own first input, so the result is computed and the old bytes are
        // saved before the write. The points take 256 x 4 = 1024 bytes in the 1r and 64 x 128 x 4
        // = 32768 in the 2rr, both beyond the limit of 512.
        const std::string target = job->names[0];
        std::ifstream in(target, std::ios::binary);
        const std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The size limit is given to a child process, which leaves the test's own file work alone.
        // The child turns the expected -1 into exit code 0.
        const vexa_test::ChildEnd end = vexa_test::run_in_child({.file_size = 512}, [&] {
            // (The child cannot read the parent's captured output.)
            return algebra_write_result(target, target, rh, r, texts) == -1 ? 0 : 1;
        });
        EXPECT_TRUE(end.exited && end.code == 0) << target;
        std::ifstream again(target, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), old)
            << target;
    }
}

}  // namespace

#include <utility>

#include "toolkit/WReport.h"

namespace {

// Kept outside the test because the observer is a lambda without captures and cannot refer to a
// local list. It outlives a run, so the test clears it first.
std::vector<std::pair<std::string, int>>& progress_seen() {
    static std::vector<std::pair<std::string, int>> seen;
    return seen;
}

// Statistics over 20 spectra (19 on the reference's axes, one on others):
// the progress window advances at every fifth spectrum of the combination
// and again through the deviation pass under its own text.
TEST_F(AlgebraEngineTest, ProgressAdvancesEveryFifthSpectrumAndForTheDeviations) {
    AlgebraJob job;
    for (int k = 0; k < 19; ++k) job.names.push_back(write_1d("s" + std::to_string(k), ramp(200, k + 1), 0));
    job.names.push_back(write_1d("shifted", ramp(200, 3), 0, 9.0));
    job.stat_factor = 1.0;
    job.stat_mode = 1;
    progress_seen().clear();
    show_progress_observer_set([](const char* text, int i, int) { progress_seen().emplace_back(text ? text : "", i); });
    std::vector<double> r;
    const int rc = run(job, kAlgebraStatistics, &r);
    // Removed before the result is asserted, so that a failed run does not leave the observer set
    // for later tests.
    show_progress_observer_set(nullptr);
    ASSERT_EQ(rc, 0);
    for (const char* stage : {kAlgebraProgressText, kAlgebraProgressSdText}) {
        std::vector<int> steps;
        for (const auto& [text, i] : progress_seen())
            if (text == stage) steps.push_back(i);
        SCOPED_TRACE(stage);
        ASSERT_FALSE(steps.empty());
        // The combination is measured from 0, so its first step may be 5 at the latest; the
        // deviation pass is measured from its own first step. Both must end at 20, which counts
        // the shifted spectrum too.
        int last = stage == kAlgebraProgressText ? 0 : steps.front();
        for (int i : steps) {
            EXPECT_LE(i - last, 5);
            last = i;
        }
        EXPECT_EQ(steps.back(), 20);
    }
}

}  // namespace
