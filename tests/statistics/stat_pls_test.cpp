// The PLS engine: the components against scikit-learn on seeded tables of
// exact rank, PLS1, rank-deficient and all-zero tables, the form, the
// progress window, cross-validation groups and predictions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "statistics/StatBlas.h"
#include "statistics/StatLinAlgebra.h"
#include "statistics/StatPls.h"
#include "statistics/stat_blas_forms.h"
#include "statistics/stat_pca_fixture.h"
#include "statistics/stat_reference.h"
#include "toolkit/WReport.h"
#include "toolkit/settings_store.h"

namespace {

using namespace stat_test;

const std::string kSklearn = VEXA_TEST_DATA_DIR "/../statistics/stat_pls_sklearn.py";

bool sklearn_available() {
    int status = -1;
    return ProgramRunMinimized({kPython, "-c", "import sklearn.cross_decomposition"}, 60000, &status) == 1 &&
           status == 0;
}

// Latent scores L (n x r), X = L F and Y = L G + h (every value positive
// for X: exact rank r without centring).
struct PlsData {
    int n, p, q, r;
    std::vector<double> l, f, g;
};
PlsData pls_data(int n, int p, int q, int r, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> nd(0.0, 1.0);
    PlsData d{n, p, q, r, {}, {}, {}};
    for (int i = 0; i < n * r; ++i) d.l.push_back(2.0 + nd(gen));
    for (int i = 0; i < r * p; ++i) d.f.push_back(1.0 + 0.5 * nd(gen));
    for (int i = 0; i < r * q; ++i) d.g.push_back(nd(gen));
    return d;
}
double pls_x(const PlsData& d, int i, int j) {
    double s = 0.0;
    for (int k = 0; k < d.r; ++k) s += d.l[(i - 1) * d.r + k] * d.f[k * d.p + j - 1];
    return s;
}
double pls_y(const PlsData& d, int i, int j) {
    double s = 3.0 * j;
    for (int k = 0; k < d.r; ++k) s += d.l[(i - 1) * d.r + k] * d.g[k * d.q + j - 1] * (k + 1);
    return s + 0.05 * std::sin(7.0 * i + j);
}

std::unique_ptr<statObject> pls_object(const PlsData& d) {
    auto s = make_object(make_table(d.n, d.p, [&](int i, int j) { return pls_x(d, i, j); }), 0);
    s->yTable = make_table(d.n, d.q, [&](int i, int j) { return pls_y(d, i, j); });
    return s;
}

class PlsTest : public PcaTest {
protected:
    void SetUp() override {
        PcaTest::SetUp();
        stat_set_batch_mode();
    }
    void TearDown() override {
        stat_clear_batch_mode();
        show_progress_observer_set(nullptr);
        PcaTest::TearDown();
    }
};

double m_at(const std::vector<double>& m, int i, int j, int rows) { return m[at(i, j, rows + 1)]; }

// Largest |ours - theirs| over the largest |theirs| of a rows x cols block
// given row by row in ref from offset, column k of ours times sign[k].
double block_error(const std::vector<double>& ours, int rows, int cols, const std::vector<double>& ref,
                   std::size_t offset, const std::vector<double>& sign) {
    double err = 0.0, big = 0.0;
    for (int i = 1; i <= rows; ++i)
        for (int k = 1; k <= cols; ++k) {
            const double theirs = ref[offset + static_cast<std::size_t>((i - 1) * cols + k - 1)];
            err = std::max(err, std::fabs(sign[static_cast<std::size_t>(k)] * m_at(ours, i, k, rows) - theirs));
            big = std::max(big, std::fabs(theirs));
        }
    return err / big;
}

// Runs the engine and scikit-learn on the same working matrices and returns
// the largest relative difference of T, W, P, Q, B and the fitted Y.
void compare_with_sklearn(PlsTest& fx, const std::string& dir, int q, double tolerance) {
    const PlsData d = pls_data(20, 50, q, 3, 11u + static_cast<unsigned>(q));
    auto s = pls_object(d);
    settings_save_int(kPlsComponentsKey, 3);
    ASSERT_EQ(pls_calculate(s.get()), 0);
    const PlsModel& m = *s->plsModel;
    ASSERT_EQ(m.componentCount, 3);
    ASSERT_EQ(m.selectedComponents, 3);
    const int n = 20, p = 50;
    const auto& xw = s->bt->usedData;
    const auto& yw = s->yTable->usedData;
    const std::string xf = dir + "/x.txt", yf = dir + "/y.txt", out = dir + "/sk.txt";
    std::ofstream(xf) << matrix_text(n, p, [&](int i, int j) { return xw[at(i, j, n + 1)]; });
    std::ofstream(yf) << matrix_text(n, q, [&](int i, int j) { return yw[at(i, j, n + 1)]; });
    const std::vector<double> ref = run_reference(kSklearn, {xf, yf, out, "3"}, out);
    const std::size_t want = static_cast<std::size_t>(n * 3 + p * 3 * 2 + q * 3 + p * q + n * q);
    ASSERT_EQ(ref.size(), want);
    std::vector<double> sign(4, 1.0);
    for (int k = 1; k <= 3; ++k) {
        double dot = 0.0;
        for (int i = 1; i <= n; ++i) dot += m_at(m.xScores, i, k, n) * ref[static_cast<std::size_t>((i - 1) * 3 + k - 1)];
        sign[static_cast<std::size_t>(k)] = dot < 0.0 ? -1.0 : 1.0;
    }
    const std::vector<double> none(static_cast<std::size_t>(q) + 1, 1.0);
    std::size_t off = 0;
    EXPECT_LT(block_error(m.xScores, n, 3, ref, off, sign), tolerance) << "T";
    EXPECT_LT(block_error(m.xWeights, p, 3, ref, off += n * 3, sign), tolerance) << "W";
    EXPECT_LT(block_error(m.xLoadings, p, 3, ref, off += p * 3, sign), tolerance) << "P";
    EXPECT_LT(block_error(m.yLoadings, q, 3, ref, off += p * 3, sign), tolerance) << "Q";
    EXPECT_LT(block_error(m.coefficients, p, q, ref, off += q * 3, none), tolerance) << "B";
    EXPECT_LT(block_error(m.yFitted, n, q, ref, off += p * q, none), tolerance) << "fitted";
    // RMSEC in Y-table units.
    for (int j = 1; j <= q; ++j) {
        double sum = 0.0;
        for (int i = 1; i <= n; ++i) {
            const double r = m_at(yw, i, j, n) - m_at(m.yFitted, i, j, n);
            sum += r * r;
        }
        EXPECT_NEAR(m.rmsec[static_cast<std::size_t>(j)], m.yScale * std::sqrt(sum / n), 1e-12);
    }
}

TEST_F(PlsTest, ComponentsAgreeWithSklearn) {
    if (!sklearn_available()) GTEST_SKIP() << "python3 with scikit-learn not available";
    compare_with_sklearn(*this, dir_.path(), 2, 1e-6);
}

// The eigenvector form of PLS2 written out plainly on the engine's working
// matrices: centred E and F, per component c the dominant eigenvector of
// M'M (M = E'F), u = F c, w = M c normalised, t = E w, Q = F't / t't,
// P = E't / t't, both deflated; B = W (P'W)^-1 Q'.
struct PlainPls {
    std::vector<double> t, w, p, q, b, fitted, xnorm;
};
PlainPls plain_pls(const std::vector<double>& xw, const std::vector<double>& yw, int n, int p, int q, int a, int as) {
    const auto at0 = [](int i, int j, int rows) { return static_cast<std::size_t>(j - 1) * (rows + 1) + i; };
    std::vector<double> e(static_cast<std::size_t>(p) * (n + 1)), f(static_cast<std::size_t>(q) * (n + 1));
    std::vector<double> ymean(static_cast<std::size_t>(q) + 1);
    for (int pass = 0; pass < 2; ++pass) {
        const std::vector<double>& src = pass == 0 ? xw : yw;
        std::vector<double>& dst = pass == 0 ? e : f;
        const int cols = pass == 0 ? p : q;
        for (int j = 1; j <= cols; ++j) {
            double mean = 0.0;
            for (int i = 1; i <= n; ++i) mean += src[at0(i, j, n)];
            mean /= n;
            if (pass == 1) ymean[static_cast<std::size_t>(j)] = mean;
            for (int i = 1; i <= n; ++i) dst[at0(i, j, n)] = src[at0(i, j, n)] - mean;
        }
    }
    PlainPls r;
    r.t.assign(static_cast<std::size_t>(a) * (n + 1), 0.0);
    r.w.assign(static_cast<std::size_t>(a) * (p + 1), 0.0);
    r.p = r.w;
    r.q.assign(static_cast<std::size_t>(a) * (q + 1), 0.0);
    r.xnorm = r.t;
    for (int c = 1; c <= a; ++c) {
        std::vector<double> m(static_cast<std::size_t>(q) * (p + 1), 0.0), s(static_cast<std::size_t>(q) * (q + 1), 0.0);
        for (int j = 1; j <= p; ++j)
            for (int k = 1; k <= q; ++k)
                for (int i = 1; i <= n; ++i) m[at0(j, k, p)] += e[at0(i, j, n)] * f[at0(i, k, n)];
        for (int k = 1; k <= q; ++k)
            for (int l = 1; l <= q; ++l)
                for (int j = 1; j <= p; ++j) s[at0(k, l, q)] += m[at0(j, k, p)] * m[at0(j, l, p)];
        std::vector<double> values(static_cast<std::size_t>(q) + 1), vectors(static_cast<std::size_t>(q) * (q + 1));
        EXPECT_TRUE(sym_eigen(s.data(), values.data(), vectors.data(), q, 1));
        double norm = 0.0;
        std::vector<double> w(static_cast<std::size_t>(p) + 1, 0.0), t(static_cast<std::size_t>(n) + 1, 0.0);
        for (int j = 1; j <= p; ++j) {
            for (int k = 1; k <= q; ++k) w[static_cast<std::size_t>(j)] += m[at0(j, k, p)] * vectors[static_cast<std::size_t>(k)];
            norm += w[static_cast<std::size_t>(j)] * w[static_cast<std::size_t>(j)];
        }
        for (int j = 1; j <= p; ++j) w[static_cast<std::size_t>(j)] /= std::sqrt(norm);
        double tt = 0.0;
        for (int i = 1; i <= n; ++i) {
            for (int j = 1; j <= p; ++j) t[static_cast<std::size_t>(i)] += e[at0(i, j, n)] * w[static_cast<std::size_t>(j)];
            tt += t[static_cast<std::size_t>(i)] * t[static_cast<std::size_t>(i)];
        }
        for (int cols = 0; cols < 2; ++cols) {
            std::vector<double>& blk = cols == 0 ? e : f;
            std::vector<double>& load = cols == 0 ? r.p : r.q;
            const int nc = cols == 0 ? p : q;
            for (int j = 1; j <= nc; ++j) {
                double v = 0.0;
                for (int i = 1; i <= n; ++i) v += blk[at0(i, j, n)] * t[static_cast<std::size_t>(i)];
                v /= tt;
                load[at0(j, c, nc)] = v;
                for (int i = 1; i <= n; ++i) blk[at0(i, j, n)] -= v * t[static_cast<std::size_t>(i)];
            }
        }
        for (int i = 1; i <= n; ++i) {
            r.t[at0(i, c, n)] = t[static_cast<std::size_t>(i)];
            double sq = 0.0;
            for (int j = 1; j <= p; ++j) sq += e[at0(i, j, n)] * e[at0(i, j, n)];
            r.xnorm[at0(i, c, n)] = std::sqrt(sq);
        }
        for (int j = 1; j <= p; ++j) r.w[at0(j, c, p)] = w[static_cast<std::size_t>(j)];
    }
    // B = W (P'W)^-1 Q' and the fitted Y over the selected components.
    std::vector<double> pw(static_cast<std::size_t>(a) * (a + 1), 0.0), h(pw.size(), 0.0);
    for (int k = 1; k <= a; ++k)
        for (int l = 1; l <= a; ++l)
            for (int j = 1; j <= p; ++j) pw[at0(k, l, a)] += r.p[at0(j, k, p)] * r.w[at0(j, l, p)];
    EXPECT_TRUE(mat_pseudo_inverse(pw.data(), h.data(), a));
    r.b.assign(static_cast<std::size_t>(q) * (p + 1), 0.0);
    for (int j = 1; j <= p; ++j)
        for (int y = 1; y <= q; ++y)
            for (int k = 1; k <= a; ++k)
                for (int l = 1; l <= a; ++l) r.b[at0(j, y, p)] += r.w[at0(j, k, p)] * h[at0(k, l, a)] * r.q[at0(y, l, q)];
    r.fitted.assign(static_cast<std::size_t>(q) * (n + 1), 0.0);
    for (int y = 1; y <= q; ++y)
        for (int i = 1; i <= n; ++i) {
            double v = ymean[static_cast<std::size_t>(y)];
            for (int k = 1; k <= as; ++k) v += r.t[at0(i, k, n)] * r.q[at0(y, k, q)];
            r.fitted[at0(i, y, n)] = v;
        }
    return r;
}

// Largest difference of columns 1..cols of two rows-row matrices relative
// to the largest value of the reference, column k of ours times sign[k].
double plain_error(const std::vector<double>& ours, const std::vector<double>& ref, int rows, int cols,
                   const std::vector<double>& sign) {
    double err = 0.0, big = 0.0;
    for (int k = 1; k <= cols; ++k)
        for (int i = 1; i <= rows; ++i) {
            const double r = ref[static_cast<std::size_t>(k - 1) * (rows + 1) + i];
            err = std::max(err, std::fabs(sign[static_cast<std::size_t>(k)] * m_at(ours, i, k, rows) - r));
            big = std::max(big, std::fabs(r));
        }
    return err / big;
}

// A table large enough for the worker threads (scores from the
// cross-product pass) and a small one (scores from X) give the results of
// the plain serial extraction.
TEST_F(PlsTest, EngineEqualsThePlainExtraction) {
    struct Case {
        int n, p;
    };
    for (const Case c : {Case{90, 3100}, Case{40, 300}}) {
        SCOPED_TRACE(std::to_string(c.n) + "x" + std::to_string(c.p));
        const PlsData d = pls_data(c.n, c.p, 3, 6, 77u);
        auto s = pls_object(d);
        settings_save_int(kPlsComponentsKey, 5);
        ASSERT_EQ(pls_calculate(s.get()), 0);
        const PlsModel& m = *s->plsModel;
        const int n = c.n, p = s->bt->nUsedBuckets, q = 3, a = m.componentCount;
        ASSERT_EQ(a, 6);
        ASSERT_EQ(m.xColumnCount, p);
        const PlainPls r = plain_pls(s->bt->usedData, s->yTable->usedData, n, p, q, a, m.selectedComponents);
        std::vector<double> sign(static_cast<std::size_t>(a) + 1, 1.0);
        for (int k = 1; k <= a; ++k)
            sign[static_cast<std::size_t>(k)] =
                m_at(m.xWeights, 1, k, p) * r.w[static_cast<std::size_t>(k - 1) * (p + 1) + 1] < 0 ? -1.0 : 1.0;
        const std::vector<double> none(static_cast<std::size_t>(std::max(a, q)) + 1, 1.0);
        constexpr double kTol = 1e-10;
        EXPECT_LT(plain_error(m.xScores, r.t, n, a, sign), kTol) << "T";
        EXPECT_LT(plain_error(m.xWeights, r.w, p, a, sign), kTol) << "W";
        EXPECT_LT(plain_error(m.xLoadings, r.p, p, a, sign), kTol) << "P";
        EXPECT_LT(plain_error(m.yLoadings, r.q, q, a, sign), kTol) << "Q";
        EXPECT_LT(plain_error(m.xResidualNorm, r.xnorm, n, a, none), kTol) << "DModX";
        EXPECT_LT(plain_error(m.coefficients, r.b, p, q, none), kTol) << "B";
        EXPECT_LT(plain_error(m.yFitted, r.fitted, n, q, none), kTol) << "fitted";
    }
}

TEST_F(PlsTest, SingleYColumnIsPls1) {
    if (sklearn_available()) compare_with_sklearn(*this, dir_.path(), 1, 1e-9);
    // PLS1 without the peer: c = +-1, u the centred y, w = X'y normalised.
    const PlsData d = pls_data(20, 50, 1, 3, 5u);
    auto s = pls_object(d);
    ASSERT_EQ(pls_calculate(s.get()), 0);
    const PlsModel& m = *s->plsModel;
    EXPECT_NEAR(std::fabs(m.yWeights[1]), 1.0, 1e-15);
    const int n = 20, p = 50;
    std::vector<double> y(n + 1), w(p + 1);
    for (int i = 1; i <= n; ++i) y[i] = m_at(s->yTable->usedData, i, 1, n) - m.yMean[1];
    for (int j = 1; j <= p; ++j) {
        for (int i = 1; i <= n; ++i) w[j] += (m_at(s->bt->usedData, i, j, n) - m.xMean[j]) * y[i];
    }
    vec_normalise(w.data(), p);
    const double c = m.yWeights[1];
    for (int i = 1; i <= n; ++i) EXPECT_NEAR(m_at(m.yScores, i, 1, n), c * y[i], 1e-12);
    for (int j = 1; j <= p; ++j) EXPECT_NEAR(m_at(m.xWeights, j, 1, p), c * w[j], 1e-12);
}

TEST_F(PlsTest, ComponentSettingIsLoweredToTheRank) {
    auto s = pls_object(pls_data(20, 50, 2, 3, 3u));
    settings_save_int(kPlsComponentsKey, 7);
    ASSERT_EQ(pls_calculate(s.get()), 0);
    EXPECT_EQ(s->plsModel->componentCount, 3);
    EXPECT_EQ(s->plsModel->selectedComponents, 3);
    EXPECT_EQ(settings_load_int(kPlsComponentsKey, 0), 3);
}

TEST_F(PlsTest, FewerComponentsThanChosenAreReported) {
    // A constant offset makes the table's rank 5, its centred rank 4: A is
    // 4 and a choice of 5 is lowered to it without a word.
    auto s = make_object(make_rank_table(12, 20, 4, 0.0, 5), 0);
    s->yTable = make_table(12, 1, [&](int i, int) { return s->bt->data[static_cast<std::size_t>(3) * 13 + i]; });
    settings_save_int(kPlsComponentsKey, 5);
    std::size_t shown_before = shown().size();
    ASSERT_EQ(pls_calculate(s.get()), 0);
    EXPECT_EQ(shown().size(), shown_before);
    EXPECT_LE(s->plsModel->componentCount, 4);
    EXPECT_EQ(s->plsModel->selectedComponents, s->plsModel->componentCount);
    EXPECT_EQ(settings_load_int(kPlsComponentsKey, 0), 4);
    // Orthogonal latent variables and y the first of them: one component
    // fits y, and the extraction ends there, below the rank of 3.
    constexpr double kPi = 3.14159265358979323846;
    const auto latent = [&](int k, int i, int n) { return k == 1 ? std::cos(2 * kPi * i / n) : k == 2 ? std::sin(2 * kPi * i / n) : std::cos(4 * kPi * i / n); };
    s->bt = make_table(20, 30, [&](int i, int j) {
        double v = 0.0;
        for (int k = 1; k <= 3; ++k) v += (4.0 - k) * latent(k, i, 20) * latent(k, j, 30);
        return v;
    });
    s->yTable = make_table(20, 1, [&](int i, int) { return 5.0 + latent(1, i, 20); });
    settings_save_int(kPlsComponentsKey, 3);
    expect_box();
    ASSERT_EQ(pls_calculate(s.get()), 0);
    EXPECT_EQ(last_box(), "only 1 PLS components could be extracted");
    EXPECT_EQ(s->plsModel->componentCount, 1);
    EXPECT_EQ(s->plsModel->selectedComponents, 1);
    // Choosing no more than exist says nothing.
    settings_save_int(kPlsComponentsKey, 1);
    shown_before = shown().size();
    ASSERT_EQ(pls_calculate(s.get()), 0);
    EXPECT_EQ(shown().size(), shown_before);
}

TEST_F(PlsTest, VanishingScoreStopsTheExtractionWithFiniteResults) {
    // Orthogonal latent scores and loadings, y the first latent variable:
    // one component explains y, the second weight vector has zero length.
    constexpr double kPi = 3.14159265358979323846;
    const auto latent = [&](int k, int i, int n) { return k == 1 ? std::cos(2 * kPi * i / n) : k == 2 ? std::sin(2 * kPi * i / n) : std::cos(4 * kPi * i / n); };
    auto s = make_object(make_table(20, 30, [&](int i, int j) {
        double v = 0.0;
        for (int k = 1; k <= 3; ++k) v += (4.0 - k) * latent(k, i, 20) * latent(k, j, 30);
        return v;
    }), 0);
    s->yTable = make_table(20, 1, [&](int i, int) { return 5.0 + latent(1, i, 20); });
    ASSERT_EQ(pls_calculate(s.get()), 0);
    const PlsModel& m = *s->plsModel;
    for (const auto* v : {&m.xScores, &m.xWeights, &m.xLoadings, &m.coefficients, &m.yFitted, &m.tDistance})
        for (double x : *v) EXPECT_TRUE(std::isfinite(x));
    EXPECT_NEAR(m.yResidualFraction[1], 0.0, 1e-12);
    // Y exactly orthogonal to the centred X (dyadic values): the first
    // weight vector has zero length, nothing is extracted and the failed
    // calculation leaves no model.
    s->bt = make_table(4, 3, [](int i, int j) {
        const double hi[] = {8, 1, 3}, lo[] = {2, 5, 7};
        return i <= 2 ? hi[j - 1] : lo[j - 1];
    });
    s->yTable = make_table(4, 1, [](int i, int) { return i % 2 == 1 ? 4.0 : 2.0; });
    expect_box();
    EXPECT_EQ(pls_calculate(s.get()), -1);
    EXPECT_EQ(last_box(), "Calculation not possible: no PLS component could be extracted");
    EXPECT_EQ(s->plsModel, nullptr);
}

TEST_F(PlsTest, AllZeroTableKeepsThePreviousModelAndClosesTheProgress) {
    static std::vector<std::pair<int, int>> calls;
    calls.clear();
    show_progress_observer_set([](const char*, int i, int n) { calls.emplace_back(i, n); });
    auto s = pls_object(pls_data(20, 50, 2, 3, 4u));
    ASSERT_EQ(pls_calculate(s.get()), 0);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().first, calls.back().second);
    const PlsModel* before = s->plsModel.get();
    s->bt = make_table(20, 50, [](int, int) { return 0.0; });
    expect_box();
    EXPECT_EQ(pls_calculate(s.get()), -1);
    EXPECT_EQ(s->plsModel.get(), before);
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().text, "Calculation not possible: all table elements zero!");
}

TEST_F(PlsTest, CancelledFormKeepsThePreviousModel) {
    stat_clear_batch_mode();
    static std::vector<std::pair<int, int>> calls;
    calls.clear();
    show_progress_observer_set([](const char*, int i, int n) { calls.emplace_back(i, n); });
    auto s = pls_object(pls_data(20, 50, 2, 3, 6u));
    plat::script_push({plat::step_click("OK")});
    ASSERT_EQ(pls_calculate(s.get()), 0);
    const PlsModel* before = s->plsModel.get();
    plat::script_push({plat::step_click("Cancel")});
    EXPECT_EQ(pls_calculate(s.get()), -1);
    EXPECT_EQ(s->plsModel.get(), before);
    EXPECT_EQ(calls.back().first, calls.back().second);
}

TEST_F(PlsTest, AllZeroYColumnIsDropped) {
    const PlsData d = pls_data(20, 50, 3, 3, 8u);
    auto s = pls_object(d);
    s->yTable = make_table(20, 3, [&](int i, int j) { return j == 2 ? 0.0 : pls_y(d, i, j); });
    ASSERT_EQ(pls_calculate(s.get()), 0);
    EXPECT_EQ(s->plsModel->yColumnCount, 2);
    EXPECT_EQ(s->yTable->nBuckets - s->yTable->nUsedBuckets, 1);
}

TEST(PlsGroups, BlockSizesOfTheThreeModes) {
    struct Case {
        int n, mode, size, groups;
    };
    for (const Case c : {Case{20, 0, 1, 20}, Case{20, 1, 1, 20}, Case{25, 2, 3, 9}, Case{100, 2, 10, 10},
                         Case{41, 1, 3, 14}}) {
        int size = 0, groups = 0;
        pls_cv_groups(c.n, c.mode, &size, &groups);
        EXPECT_EQ(size, c.size) << c.n << " " << c.mode;
        EXPECT_EQ(groups, c.groups) << c.n << " " << c.mode;
    }
}

TEST_F(PlsTest, CrossValidationPredictsEveryLeftOutSpectrum) {
    const PlsData d = pls_data(25, 40, 2, 3, 12u);
    auto s = pls_object(d);
    settings_save_int(kPlsComponentsKey, 2);
    ASSERT_EQ(pls_calculate(s.get()), 0);
    PlsModel& m = *s->plsModel;
    const std::vector<double> weights = m.xWeights;
    ASSERT_EQ(pls_cross_validate_mode(s.get(), 2), 1);
    // Weights are those of all spectra again, over the selected components
    // the groups were refitted with; the fitted values are the held-out
    // predictions: spectrum 25 alone in the last block.
    for (std::size_t k = 0; k < static_cast<std::size_t>(2 * (m.xColumnCount + 1)); ++k)
        EXPECT_NEAR(std::fabs(m.xWeights[k]), std::fabs(weights[k]), 1e-9);
    PlsModel h;
    ASSERT_TRUE(pls_model_alloc(&h, 25, m.xColumnCount, 2, 3));
    h.xData = s->bt->usedData.data();
    h.yData = s->yTable->usedData.data();
    h.selectedComponents = 2;
    h.centre = 1;
    h.refitMode = 1;
    h.trainingCount = 24;
    h.trainingList.assign(26, 0);
    for (int i = 1; i <= 24; ++i) h.trainingList[static_cast<std::size_t>(i)] = i;
    ASSERT_EQ(pls_refit_and_predict(&h, nullptr), 1);
    for (int j = 1; j <= 2; ++j) EXPECT_NEAR(m_at(m.yFitted, 25, j, 25), m_at(h.yFitted, 25, j, 25), 1e-9);
    // Training rows keep their fitted values in the helper's model.
    EXPECT_NE(m_at(h.yFitted, 1, 1, 25), 0.0);
    EXPECT_EQ(m.componentCount, 3);
    // Predictive fractions may exceed 1 (negative explained variance) but
    // stay finite.
    for (int a = 1; a <= 3; ++a) EXPECT_TRUE(std::isfinite(m.xResidualFraction[static_cast<std::size_t>(a)]));
}

TEST_F(PlsTest, PredictionWithoutYKeepsTrainingRows) {
    const PlsData d = pls_data(20, 40, 2, 3, 13u);
    auto s = pls_object(d);
    settings_save_int(kPlsComponentsKey, 3);
    ASSERT_EQ(pls_calculate(s.get()), 0);
    PlsModel& m = *s->plsModel;
    const std::vector<double> fitted = m.yFitted;
    m.trainingCount = 15;  // the first 15 spectra form the model
    ASSERT_EQ(pls_predict(s.get()), 1);
    for (int i = 1; i <= 20; ++i)
        for (int j = 1; j <= 2; ++j)
            // With all components the projection reproduces the fit.
            EXPECT_NEAR(m_at(m.yFitted, i, j, 20), m_at(fitted, i, j, 20), 1e-9) << i;
    EXPECT_EQ(m.xData, nullptr);
}

// The components a model's arrays hold room for (A).
int pls_allocated_count(const PlsModel& m) { return static_cast<int>(m.tStdDev.size()) - 1; }

// Every result array of two PLS models of the same tables agrees to `tol`
// relative, the per-component ones over the first k components (up to
// their signs). Near the rank of a noisy table the last components are
// ill-conditioned: any change of rounding moves them far more than that.
void expect_same_pls(const PlsModel& ours, const PlsModel& theirs, double tol, int k) {
    ASSERT_EQ(ours.componentCount, theirs.componentCount);
    const int n = theirs.spectrumCount, p = theirs.xColumnCount, q = theirs.yColumnCount;
    const int a = std::min(k, theirs.componentCount);
    const std::vector<double> sign = column_signs(ours.xWeights, theirs.xWeights, p, a), none;
    EXPECT_LT(rel_error(ours.xScores, theirs.xScores, n, a, sign), tol) << "T";
    EXPECT_LT(rel_error(ours.yScores, theirs.yScores, n, a, sign), tol) << "U";
    EXPECT_LT(rel_error(ours.xWeights, theirs.xWeights, p, a, sign), tol) << "W";
    EXPECT_LT(rel_error(ours.yWeights, theirs.yWeights, q, a, sign), tol) << "C";
    EXPECT_LT(rel_error(ours.xLoadings, theirs.xLoadings, p, a, sign), tol) << "P";
    EXPECT_LT(rel_error(ours.yLoadings, theirs.yLoadings, q, a, sign), tol) << "Q";
    EXPECT_LT(rel_error(ours.coefficients, theirs.coefficients, p, q, none), tol) << "B";
    EXPECT_LT(rel_error(ours.yFitted, theirs.yFitted, n, q, none), tol) << "fitted";
    EXPECT_LT(rel_error(ours.xResidualNorm, theirs.xResidualNorm, n, a, none), tol) << "DModX";
    EXPECT_LT(rel_error(ours.yResidualNorm, theirs.yResidualNorm, n, a, none), tol) << "DModY";
    EXPECT_LT(rel_error(ours.tDistance, theirs.tDistance, n, a, none), tol) << "T distance";
    EXPECT_LT(rel_error(ours.uDistance, theirs.uDistance, n, a, none), tol) << "U distance";
    // The residuals are rounding after all components: against X's scale.
    EXPECT_LT(rel_error(ours.xResidual, theirs.xResidual, n, p, none, 1.0), tol) << "E";
    for (int c = 1; c <= a; ++c) {
        EXPECT_NEAR(ours.xResidualFraction[static_cast<std::size_t>(c)], theirs.xResidualFraction[static_cast<std::size_t>(c)], tol);
        EXPECT_NEAR(ours.yResidualFraction[static_cast<std::size_t>(c)], theirs.yResidualFraction[static_cast<std::size_t>(c)], tol);
    }
}

// The reduced form at A = rank, the centred rank of n - 1; the extraction
// ends where Y is fitted, in both forms at the same component.
TEST_F(PlsTest, PlsReducedFormEqualsTheOwnLoops) {
    if (!stat_blas()) GTEST_SKIP() << "no system BLAS";
    struct Case {
        int n, p, compared;
    };
    for (const Case c : {Case{40, 150, 30}, Case{120, 900, 30}}) {
        SCOPED_TRACE(std::to_string(c.n) + "x" + std::to_string(c.p));
        auto s = noisy_pls_object(c.n, c.p, 500u + static_cast<unsigned>(c.n));
        settings_save_int(kPlsComponentsKey, 1);
        ASSERT_EQ(pls_calculate(s.get()), 0);
        PlsModelPtr fast = std::move(s->plsModel);
        EXPECT_LE(fast->componentCount, c.n - 1);
        EXPECT_EQ(pls_allocated_count(*fast), c.n - 1);
        with_own_loops([&] { ASSERT_EQ(pls_calculate(s.get()), 0); });
        expect_same_pls(*fast, *s->plsModel, 1e-10, c.compared);
    }
}

TEST_F(PlsTest, PlsCrossValidationEqualsTheOwnLoops) {
    if (!stat_blas()) GTEST_SKIP() << "no system BLAS";
    auto s = noisy_pls_object(30, 200, 71u);
    settings_save_int(kPlsComponentsKey, 29);
    ASSERT_EQ(pls_calculate(s.get()), 0);
    ASSERT_EQ(pls_cross_validate_mode(s.get(), 2), 1);
    PlsModelPtr fast = std::move(s->plsModel);
    with_own_loops([&] {
        ASSERT_EQ(pls_calculate(s.get()), 0);
        ASSERT_EQ(pls_cross_validate_mode(s.get(), 2), 1);
    });
    expect_same_pls(*fast, *s->plsModel, 1e-10, 15);
}

TEST_F(PlsTest, PlsIsTheSameOnOneThreadAndOnMany) {
    auto s = noisy_pls_object(200, 2600, 9u);
    settings_save_int(kPlsComponentsKey, 1);
    std::vector<std::vector<double>> results;
    for (int threads : {1, 8}) {
        on_threads(threads, [&] { ASSERT_EQ(pls_calculate(s.get()), 0); });
        const PlsModel& m = *s->plsModel;
        for (const auto* v : {&m.xScores, &m.xWeights, &m.xLoadings, &m.coefficients, &m.xResidualNorm, &m.xResidual})
            results.push_back(*v);
    }
    const std::size_t half = results.size() / 2;
    for (std::size_t k = 0; k < half; ++k) EXPECT_EQ(results[k], results[half + k]) << "array " << k;
}

// The table of tests/data/statistics/make_pls_lstsq_fixture.py, drawn from
// the same 64-bit linear congruential generator in the same order.
struct LstsqTable {
    static constexpr int kN = 30, kP = 200, kQ = 2, kK = 4;
    std::uint64_t state = 12345u;
    double next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return 2.0 * (static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0)) - 1.0;
    }
    std::vector<double> block(int rows, int cols) {
        std::vector<double> b;
        for (int i = 0; i < rows * cols; ++i) b.push_back(next());
        return b;
    }
};
std::unique_ptr<statObject> lstsq_object() {
    using T = LstsqTable;
    T g;
    const std::vector<double> l = g.block(T::kN, T::kK), f = g.block(T::kK, T::kP), gy = g.block(T::kK, T::kQ),
                              e = g.block(T::kN, T::kP), h = g.block(T::kN, T::kQ);
    auto s = make_object(make_table(T::kN, T::kP, [&](int i, int j) {
        double v = 20.0;
        for (int k = 0; k < T::kK; ++k) v += (4 - k) * l[(i - 1) * T::kK + k] * f[k * T::kP + j - 1];
        return v + 0.6 * e[(i - 1) * T::kP + j - 1];
    }), 0);
    s->yTable = make_table(T::kN, T::kQ, [&](int i, int c) {
        double v = 3.0 * c;
        for (int k = 0; k < T::kK; ++k) v += l[(i - 1) * T::kK + k] * gy[k * T::kQ + c - 1];
        return v + 0.3 * h[(i - 1) * T::kQ + c - 1];
    });
    return s;
}

// At as many components as the centred table has rank the coefficients
// are the minimum-norm least-squares solution, in every form of the
// engine: the extraction ends where Y is fitted instead of going on with
// components of rounding noise.
TEST_F(PlsTest, FullRankCoefficientsAreTheMinimumNormLeastSquares) {
    std::ifstream in(VEXA_TEST_DATA_DIR "/statistics/pls_lstsq_30x200.txt");
    int n = 0, p = 0, q = 0;
    ASSERT_TRUE(in >> n >> p >> q);
    ASSERT_EQ(n, LstsqTable::kN);
    std::vector<double> expected(static_cast<std::size_t>(p) * q);
    for (double& v : expected) ASSERT_TRUE(in >> v);
    const double big = std::fabs(*std::max_element(expected.begin(), expected.end(),
                                                   [](double a, double b) { return std::fabs(a) < std::fabs(b); }));
    auto s = lstsq_object();
    settings_save_int(kPlsComponentsKey, n);
    const auto check = [&](const char* form) {
        SCOPED_TRACE(form);
        ASSERT_EQ(pls_calculate(s.get()), 0);
        const PlsModel& m = *s->plsModel;
        ASSERT_EQ(m.xColumnCount, p);
        EXPECT_LE(m.componentCount, n - 1);
        EXPECT_EQ(m.selectedComponents, m.componentCount);
        double err = 0.0;
        // Working units back to the table's: B = B_work yScale / xScale.
        for (int j = 1; j <= p; ++j)
            for (int c = 1; c <= q; ++c)
                err = std::max(err, std::fabs(m_at(m.coefficients, j, c, p) * m.yScale / m.xScale -
                                              expected[static_cast<std::size_t>((j - 1) * q + c - 1)]));
        EXPECT_LT(err / big, 1e-8);
    };
    on_threads(1, [&] { check("1 thread"); });
    on_threads(8, [&] { check("8 threads"); });
    with_own_loops([&] { check("own loops"); });
}

TEST(PlsRank, PseudoInverseEqualsTheOwnLoops) {
    // A well-conditioned 40 x 40 matrix (a noisy table's cross product);
    // rounding-level singular values are inverted too, so a singular one
    // would give rounding times its inverse in either form.
    constexpr int kN = 40, kCols = 60;
    auto t = noisy_table(kN, kCols, 0.5, 8u);
    std::vector<double> m(static_cast<std::size_t>(kN) * (kN + 1), 0.0), fast(m.size(), 0.0), own(m.size(), 0.0);
    for (int j = 1; j <= kN; ++j)
        for (int i = 1; i <= kN; ++i)
            for (int k = 1; k <= kCols; ++k) m[at(i, j, kN + 1)] += t->data[at(i, k, kN + 1)] * t->data[at(j, k, kN + 1)] / 1e3;
    ASSERT_TRUE(mat_pseudo_inverse(m.data(), fast.data(), kN));
    with_own_loops([&] { ASSERT_TRUE(mat_pseudo_inverse(m.data(), own.data(), kN)); });
    EXPECT_LT(rel_error(fast, own, kN, kN, {}), 1e-10);
}

TEST(PlsRank, RankEqualsTheOwnLoops) {
    struct Case {
        int n, p;
        double noise;
    };
    for (const Case c : {Case{60, 300, 0.5}, Case{300, 80, 0.5}, Case{50, 400, 0.0}}) {
        SCOPED_TRACE(std::to_string(c.n) + "x" + std::to_string(c.p));
        auto t = noisy_table(c.n, c.p, c.noise, 3u);
        const int fast = mat_rank(t->data.data(), c.n, c.p);
        int own = -1;
        with_own_loops([&] { own = mat_rank(t->data.data(), c.n, c.p); });
        EXPECT_EQ(fast, own);
        EXPECT_EQ(fast, c.noise > 0.0 ? std::min(c.n, c.p) : 5);
    }
}

}  // namespace
