// The PCA entry on generated bucket tables: the decomposition against
// numpy, ranks, result arrays, preprocessing, progress, failures and the
// projection onto a class model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sys_threads.h"
#include "statistics/StatBlas.h"
#include "statistics/StatDist.h"
#include "statistics/stat_blas_forms.h"
#include "statistics/stat_pca_fixture.h"
#include "statistics/stat_reference.h"
#include "toolkit/WReport.h"
#include "toolkit/WUtils.h"

namespace {

using namespace stat_test;

// The path is joined from adjacent literals by the compiler, so VEXA_TEST_DATA_DIR has to be a
// string literal. The script lies in a sibling directory of the test data.
const std::string kScript = VEXA_TEST_DATA_DIR "/../statistics/stat_reference.py";

// Covers a table with more buckets than spectra and one with more spectra than buckets. Rank 8
// plus noise gives nearly every possible component a nonzero eigenvalue.
TEST_F(PcaTest, EigenvaluesMatchNumpyOnBothShapes) {
    if (!reference_available()) GTEST_SKIP() << "python3 with numpy not available";
    struct Shape {
        int n, p;
    };
    for (const Shape sh : {Shape{10, 50}, Shape{50, 10}}) {
        auto s = make_object(make_rank_table(sh.n, sh.p, 8, 0.3, 7), 1);
        ASSERT_EQ(pca_run(s.get(), 0, 1), 0);
        // Read after the run, because pca_run may remove buckets and lower nUsedBuckets.
        const int n = s->bt->nUsedSpectra, p = s->bt->nUsedBuckets;
        // After the run the working matrix still holds the preprocessed values, so numpy
        // decomposes the same numbers and only the decomposition is compared.
        const std::string in = dir_.write("x.txt", matrix_text(n, p, [&](int i, int j) { return work(*s, i, j); }));
        const std::vector<double> ref = run_reference(kScript, {"eig", in, dir_.file("ev.txt")}, dir_.file("ev.txt"));
        ASSERT_EQ(static_cast<int>(ref.size()), p);
        // One component fewer than the theoretical rank is accepted: at least 8 for 10 x 50, where
        // min(9, 50) is 9, and at least 9 for 50 x 10.
        ASSERT_GE(s->maxPc, std::min(n - 1, p) - 1);
        // The reference is 0-based and holds p values, the eigenvalues here are 1-based. For 10 x
        // 50 the reference entries beyond maxPc are not compared. The tolerance is relative to
        // each eigenvalue.
        for (int k = 1; k <= s->maxPc; ++k) EXPECT_NEAR(s->eigenvalues[k], ref[k - 1], 1e-10 * ref[k - 1]) << k;
        // Unit loadings in bucket space, scores = X p.
        const int ld_s = s->bt->nSpectra + 1, ld_l = s->bt->nBuckets + 1;
        for (int k = 1; k <= s->maxPc; ++k) {
            double len = 0.0;
            // The column stride of the loadings comes from all buckets of the table, while the sum
            // runs over the p buckets in use.
            for (int b = 1; b <= p; ++b) len += s->loadings[at(b, k, ld_l)] * s->loadings[at(b, k, ld_l)];
            EXPECT_NEAR(len, 1.0, 1e-10) << k;
            for (int i = 1; i <= n; ++i) {
                double t = 0.0;
                for (int b = 1; b <= p; ++b) t += work(*s, i, b) * s->loadings[at(b, k, ld_l)];
                EXPECT_NEAR(s->scores[at(i, k, ld_s)], t, 1e-10);
            }
        }
        EXPECT_NEAR(s->cumExplainedVariance[s->maxPc], 100.0, 1e-12);
    }
}

TEST_F(PcaTest, WorkerThreadsGiveTheSingleThreadResultsExactly) {
    // Both shapes large enough for the decomposition to go to the worker
    // threads; cross products, decomposition, limits and diagnostics add
    // their terms in the same order for any number of threads.
    struct Shape {
        int n, p;
    };
    for (const Shape sh : {Shape{300, 900}, Shape{900, 300}}) {
        const auto run = [&](int threads) {
            // The reserve is what remains after the wanted threads: with 8 processors and threads
            // = 4, it is 4.
            AppProcessorsReserve(plat::processor_count() - threads);
            auto s = make_object(make_rank_table(sh.n, sh.p, 8, 0.3, 17), 1);
            const int rc = pca_run(s.get(), 0, 1);
            // The reserve is a setting outside this object, so it goes back to 0 before anything
            // is checked and does not carry over into later tests.
            AppProcessorsReserve(0);
            // ASSERT_EQ cannot be used here, because it returns without a value and this lambda
            // returns the object.
            EXPECT_EQ(rc, 0);
            return s;
        };
        const auto one = run(1), four = run(4);
        EXPECT_EQ(one->maxPc, four->maxPc);
        // Pointers to members let one loop compare all eight result arrays of both objects.
        for (auto field : {&statObject::eigenvalues, &statObject::scores, &statObject::loadings, &statObject::t2,
                           &statObject::distToModel, &statObject::residualSums, &statObject::criticalT2,
                           &statObject::criticalDist}) {
            const std::vector<double>& x = (*one).*field;
            const std::vector<double>& y = (*four).*field;
            ASSERT_EQ(x.size(), y.size());
            // The bytes are compared, which is stricter than ==: even 0.0 against -0.0 would count
            // as a difference.
            EXPECT_EQ(std::memcmp(x.data(), y.data(), x.size() * sizeof(double)), 0) << sh.n << "x" << sh.p;
        }
    }
}

// Each bucket's offset 50 + j % 7 is the same in all spectra, so centring removes it and three
// products of random factors remain. That fixes the rank at 3 when the noise is 0.
TEST_F(PcaTest, RankAndDiagnosticsAtTheLastComponent) {
    // Rank 3 after centring, 10 x 50: d1 = 47 and d2 = 6 stay >= 1 at k = 3.
    auto s = make_object(make_rank_table(10, 50, 3, 0.0, 5), 0);
    ASSERT_EQ(pca_run(s.get(), 0, 1), 0);
    EXPECT_EQ(s->maxPc, 3);
    const int ld = s->bt->nSpectra + 1;
    // With all three components used nothing is left of a spectrum, and the distance has to be
    // exactly 0.0, not merely a small rounding residue.
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(s->distToModel[at(i, 3, ld)], 0.0);
    EXPECT_EQ(s->criticalDist[3], 0.0);
    // T2 and distances from the scores directly.
    for (int i = 1; i <= 10; ++i)
        for (int k = 1; k <= 3; ++k) {
            // The loadings are orthonormal, so the squared distance to a model of k components is
            // the sum of the squared scores left out. For k = 1, t2 gets the first score squared
            // over its eigenvalue, and the distance is the root of the squares of scores 2 and 3.
            double t2 = 0.0, rest = 0.0;
            for (int j = 1; j <= 3; ++j) {
                const double t = s->scores[at(i, j, ld)];
                if (j <= k) t2 += t * t / s->eigenvalues[j];
                else rest += t * t;
            }
            // The tolerance is relative for values above 1 and absolute below, so that tiny values
            // are not held to an unreachable precision.
            EXPECT_NEAR(s->t2[at(i, k, ld)], t2, 1e-12 * std::max(1.0, t2));
            EXPECT_NEAR(s->distToModel[at(i, k, ld)], std::sqrt(rest), 1e-12 * std::max(1.0, std::sqrt(rest)));
        }
}

// Slot 0 of values is unused, and the vectors are stored by column with stride 5 for order 4. The
// input 1, 3, 3, 2 must become 3, 3, 2, 1 with the columns taken from 2, 3, 4, 1; the two equal
// values keep columns 2 and 3 in that order.
TEST(PcaSort, EqualEigenvaluesKeepTheirOrder) {
    double values[] = {0, 1, 3, 3, 2};
    std::vector<double> v(4 * 5, 0.0);
    for (int k = 1; k <= 4; ++k) v[at(k, k, 5)] = k;  // column k marked by its number
    // This function reports success with 1, unlike pca_run, which returns 0.
    ASSERT_EQ(eigen_sort_desc_pca(values, v.data(), 4), 1);
    const double want[] = {3, 3, 2, 1};
    const int from[] = {2, 3, 4, 1};
    for (int k = 1; k <= 4; ++k) {
        EXPECT_EQ(values[k], want[k - 1]);
        // Sorted column k must carry its mark in the row of its old number: column 1 came from
        // column 2, so row 2 holds 2.
        EXPECT_EQ(v[at(from[k - 1], k, 5)], from[k - 1]);
    }
}

// The copy takes plain values such as maxPc but neither the table nor the result arrays, so
// deleting it must leave the source intact.
TEST_F(PcaTest, CopyOwnsNothingOfTheSource) {
    auto s = make_object(make_rank_table(8, 20, 4, 0.1, 3), 1);
    ASSERT_EQ(pca_run(s.get(), 0, 1), 0);
    const std::vector<double> scores = s->scores;
    auto copy = stat_object_new();
    stat_object_copy(copy.get(), s.get());
    EXPECT_STREQ(copy->statObjectName.data(), "Copy");
    EXPECT_EQ(copy->maxPc, s->maxPc);
    EXPECT_FALSE(copy->bt);
    EXPECT_TRUE(copy->scores.empty());
    // release gives up the pointer first, so that the object is deleted once and not again by the
    // unique_ptr.
    stat_object_delete(copy.release());
    EXPECT_EQ(s->scores, scores);
    EXPECT_EQ(s->bt->nSpectra, 8);
}

// Records every show_progress call.
std::vector<std::pair<std::string, int>>* g_progress = nullptr;
// The observer is a plain function and cannot capture a test's local vector, hence the global
// pointer. Text and total are joined into one key such as "PCA running/15", with a null text
// stored as empty.
void record_progress(const char* text, int i, int n) {
    if (g_progress) g_progress->push_back({std::string(text ? text : "") + "/" + std::to_string(n), i});
}

// Four spectra are enough for a run, while the next test shows that three are refused.
TEST_F(PcaTest, FourSpectraRunWithFifteenProgressSteps) {
    std::vector<std::pair<std::string, int>> calls;
    g_progress = &calls;
    show_progress_observer_set(record_progress);
    auto s = make_object(make_rank_table(4, 6, 3, 0.2, 9), 1);
    ASSERT_EQ(pca_run(s.get(), 0, 0), 0);
    // Step 9 is not reported in this run: 0 to 8 are nine calls and 10 to 15 are six, fifteen in
    // all.
    const std::vector<int> steps = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15};
    ASSERT_EQ(calls.size(), steps.size());
    for (std::size_t c = 0; c < calls.size(); ++c) {
        EXPECT_EQ(calls[c].first, "PCA running/15");
        EXPECT_EQ(calls[c].second, steps[c]);
    }
    calls.clear();
    // A third argument of 1 suppresses the progress calls; the run above passed 0.
    EXPECT_EQ(pca_run(s.get(), 0, 1), 0);
    EXPECT_TRUE(calls.empty());
    // The vector is local to this test, so both the observer and the pointer to it are cleared
    // before it goes out of scope.
    show_progress_observer_set(nullptr);
    g_progress = nullptr;
}

TEST_F(PcaTest, TooFewSpectraKeepThePreviousResults) {
    auto s = make_object(make_rank_table(5, 6, 3, 0.2, 9), 1);
    ASSERT_EQ(pca_run(s.get(), 0, 1), 0);
    // Copies are taken, because references would follow any change made by the refused run and the
    // comparison would prove nothing.
    const std::vector<double> scores = s->scores, loadings = s->loadings, limits = s->criticalT2;
    s->bt->nUsedSpectra = 3;
    // The answer has to be queued before the call that opens the box.
    expect_box();
    EXPECT_EQ(pca_run(s.get(), 0, 1), -1);
    EXPECT_EQ(last_box(), "Too few spectra for PCA");
    EXPECT_EQ(s->scores, scores);
    EXPECT_EQ(s->loadings, loadings);
    EXPECT_EQ(s->criticalT2, limits);
}

TEST_F(PcaTest, ResultShapesScalingFieldAndDoneFlag) {
    // 9 spectra x 14 buckets, two spectra out: shapes follow the whole table.
    auto s = make_object(make_rank_table(9, 14, 5, 0.2, 2), 2);
    BucketTable& t = *s->bt;
    t.nUsedSpectra = 7;
    // Used positions 1 to 7 now stand for table spectra 3 to 9, which leaves out the first two.
    for (int i = 1; i <= 7; ++i) t.usedSpectrumIndex[static_cast<std::size_t>(i)] = i + 2;
    ASSERT_EQ(pca_run(s.get(), 0, 1), 0);
    // m is min(9, 14), taken from the whole table and not from the 7 spectra in use. Each
    // component column has one extra slot because rows count from 1.
    const std::size_t n = 9, b = 14, m = 9;
    EXPECT_EQ(s->scores.size(), m * (n + 1));
    EXPECT_EQ(s->distToModel.size(), m * (n + 1));
    EXPECT_EQ(s->t2.size(), m * (n + 1));
    EXPECT_EQ(s->loadings.size(), m * (b + 1));
    EXPECT_EQ(s->t2AtNpc.size(), n + 1);
    EXPECT_EQ(s->residualSums.size(), m + 1);
    // A single NaN or infinity in any of these arrays makes the sum non-finite, so one check
    // covers every element, unused slots included.
    double sum = 0.0;  // every element readable
    for (const std::vector<double>* v : {&s->scores, &s->distToModel, &s->t2, &s->loadings, &s->t2AtNpc})
        for (double x : *v) sum += x;
    EXPECT_TRUE(std::isfinite(sum));
    EXPECT_EQ(t.b->columnScaling, 2);
    EXPECT_EQ(s->svdDoneFlag, 1);

    struct Case {
        int mode, field_before, field_after;
    };
    // Mode 1 writes itself into the table's scaling field, while mode 0 leaves the old value 5
    // untouched.
    for (const Case c : {Case{1, 0, 1}, Case{0, 5, 5}}) {
        auto o = make_object(make_rank_table(6, 8, 3, 0.2, 4), c.mode);
        o->bt->b->columnScaling = c.field_before;
        ASSERT_EQ(pca_run(o.get(), 0, 1), 0);
        EXPECT_EQ(o->bt->b->columnScaling, c.field_after);
    }
}

// Constant columns are normally dropped, so an unchanged count of 4 used buckets shows that the
// zero check comes before the removal.
TEST_F(PcaTest, AllZeroTableFailsBeforeAnyColumnIsRemoved) {
    auto s = make_object(make_table(5, 4, [](int, int) { return 0.0; }), 0);
    expect_box();
    EXPECT_EQ(pca_run(s.get(), 0, 1), -1);
    EXPECT_EQ(last_box(), "Calculation not possible: all table elements zero!");
    EXPECT_EQ(s->bt->nUsedBuckets, 4);
    EXPECT_EQ(s->svdDoneFlag, 0);
}

// The scaling step is called directly, because pca_run would remove a column without variance
// before scaling could fail on it.
TEST_F(PcaTest, ScalingStepFailuresLeaveTheResultsEmpty) {
    struct Case {
        int mode;
        const char* text;
    };
    for (const Case c : {Case{1, "Unit variance scaling failed"}, Case{2, "Pareto variance scaling failed"}}) {
        auto s = make_object(make_rank_table(5, 3, 2, 0.2, 1), c.mode);
        // Allocation reports success with 1. It provides the zeroed score array of min(5, 3) = 3
        // columns with 6 slots that is checked below.
        ASSERT_EQ(pca_alloc_results(s.get()), 1);
        // A centred working matrix whose column 2 has no variance.
        for (int i = 1; i <= 5; ++i) {
            s->bt->usedData[at(i, 1, 6)] = i - 3.0;
            s->bt->usedData[at(i, 2, 6)] = 0.0;
            s->bt->usedData[at(i, 3, 6)] = (i % 2) - 0.4;
        }
        int p = 3;
        expect_box();
        EXPECT_EQ(pca_scale_columns(s.get(), 5, &p), -1);
        EXPECT_EQ(last_box(), c.text);
        EXPECT_EQ(s->scores.size(), 3u * 6u);
        EXPECT_TRUE(std::all_of(s->scores.begin(), s->scores.end(), [](double x) { return x == 0.0; }));
        EXPECT_EQ(s->svdDoneFlag, 0);
    }
}

// The variance limit acts in mode 0 only; modes 1 and 2 keep bucket 2 at the same limit of 0.05.
// Bucket 3 has no deviation and goes in every case, even at a limit of 0.
TEST_F(PcaTest, ColumnRemovalByMode) {
    // After the division by the largest value (128) bucket 1 has deviation
    // 1 and bucket 2 exactly 5 % of it; bucket 3 is constant, 4 varies.
    const double pattern[] = {0, 1, -1, 1, -1, 0};
    // Dividing by 128, a power of two, adds no rounding: 6.4 becomes exactly the double 0.05.
    // Bucket 2 therefore sits right on the limit, and its removal in mode 0 shows that equality
    // counts as too small. Bucket 4 becomes 0.5 and 0.25 in two spectra, a deviation of about
    // 0.22.
    auto value = [&](int i, int j) {
        switch (j) {
            case 1: return 128.0 * pattern[i];
            case 2: return 6.4 * pattern[i];
            case 3: return 100.0;
            default: return 64.0 * (i == 2) + 32.0 * (i == 4);
        }
    };
    struct Case {
        int mode;
        double min_variance;
        std::vector<int> kept;
    };
    for (const Case& c : {Case{0, 0.05, {1, 4}}, Case{0, 0.0, {1, 2, 4}}, Case{1, 0.05, {1, 2, 4}},
                          Case{2, 0.05, {1, 2, 4}}}) {
        auto s = make_object(make_table(5, 4, value), c.mode);
        s->bt->minVariance = c.min_variance;
        ASSERT_EQ(pca_run(s.get(), 0, 1), 0) << c.mode;
        ASSERT_EQ(s->bt->nUsedBuckets, static_cast<int>(c.kept.size())) << c.mode << " " << c.min_variance;
        for (std::size_t k = 0; k < c.kept.size(); ++k) EXPECT_EQ(s->bt->usedBucketIndex[k + 1], c.kept[k]);
    }
    // A bucket at 1e6 in every spectrum goes in every mode.
    for (int mode : {0, 1, 2}) {
        // Buckets 2 and 3 stay below 1e6 (the highest value is 8.6e5), so bucket 1 is the largest
        // value and becomes 1 in every spectrum. Once it is removed, table bucket 2 moves up to
        // used position 1.
        auto s = make_object(make_table(5, 3, [&](int i, int j) { return j == 1 ? 1e6 : 5e5 + j * 1e5 * pattern[i] + 1e4 * i * (j - 1); }),
                             mode);
        ASSERT_EQ(pca_run(s.get(), 0, 1), 0) << mode;
        EXPECT_EQ(s->bt->nUsedBuckets, 2) << mode;
        EXPECT_EQ(s->bt->usedBucketIndex[1], 2) << mode;
    }
}

TEST_F(PcaTest, UnitVarianceStoresTheDeviationsOfTheNormalisedColumns) {
    auto s = make_object(make_rank_table(8, 6, 3, 0.3, 12), 1);
    const BucketTable& t = *s->bt;
    ASSERT_EQ(pca_run(s.get(), 0, 1), 0);
    for (int j = 1; j <= t.nUsedBuckets; ++j) {
        // Deviations and the working matrix are indexed by used position j, the raw data by table
        // bucket b.
        const int b = t.usedBucketIndex[static_cast<std::size_t>(j)];
        double mean = 0.0, ss = 0.0;
        for (int i = 1; i <= 8; ++i) mean += t.data[at(i, b, 9)] / t.computedScale / 8.0;
        // The expected values are rebuilt from the raw data: divide by computedScale, subtract the
        // mean, and use n - 1 = 7 as the divisor of the variance.
        for (int i = 1; i <= 8; ++i) ss += std::pow(t.data[at(i, b, 9)] / t.computedScale - mean, 2);
        EXPECT_NEAR(s->columnStdDevs[static_cast<std::size_t>(j)], std::sqrt(ss / 7.0), 1e-14);
        for (int i = 1; i <= 8; ++i)
            EXPECT_NEAR(work(*s, i, j), (t.data[at(i, b, 9)] / t.computedScale - mean) / std::sqrt(ss / 7.0), 1e-12);
    }
}

// Projecting the training spectra through their own model must reproduce the training scores. This
// works only if the model's bucket list, scale factor, means and deviations are used instead of
// values derived from the new table.
TEST_F(PcaTest, ClassModelProjectionUsesTheModelsBucketsAndDeviations) {
    // A unit-variance model of 12 buckets taken from a 10 x 12 training
    // table; the new table has the same spectra with 4 more buckets in front.
    auto train = make_object(make_rank_table(10, 12, 4, 0.3, 21), 1);
    ASSERT_EQ(pca_run(train.get(), 0, 1), 0);
    const BucketTable& tt = *train->bt;
    const int p = tt.nUsedBuckets, mp = train->maxPc;
    ASSERT_EQ(p, 12);
    auto model = ClassModelPtr(new ClassModel, class_model_delete);
    model->modelUsedBucketCount = p;
    model->modelBucketList.assign(static_cast<std::size_t>(p) + 1, 0);
    model->modelMeans.assign(static_cast<std::size_t>(p) + 1, 0.0);
    model->modelStdDevs.assign(static_cast<std::size_t>(p) + 1, 0.0);
    model->modelLoadings.assign(static_cast<std::size_t>(mp) * (p + 1), 0.0);
    for (int j = 1; j <= p; ++j) {
        // The shift by 4 accounts for the buckets placed in front: model bucket 1 is table bucket
        // 5 and model bucket 12 is table bucket 16.
        model->modelBucketList[static_cast<std::size_t>(j)] = tt.usedBucketIndex[static_cast<std::size_t>(j)] + 4;
        model->modelMeans[static_cast<std::size_t>(j)] = train->columnMeans[static_cast<std::size_t>(j)];
        model->modelStdDevs[static_cast<std::size_t>(j)] = train->columnStdDevs[static_cast<std::size_t>(j)];
        // The source columns have the stride of the training table, the model's columns that of
        // its own bucket count. Both are 13 here, but they are separate quantities.
        for (int k = 1; k <= mp; ++k) model->modelLoadings[at(j, k, p + 1)] = train->loadings[at(j, k, tt.nBuckets + 1)];
    }
    // The new table's largest value is 4e9, so normalising by that instead of the training scale
    // would shift all the scores.
    model->modelScaleFactor = tt.computedScale;
    model->modelScalingMode = 1;
    model->modelEigenvalues = train->eigenvalues;
    model->modelExplained = train->explainedVariance;
    model->modelCumExplained = train->cumExplainedVariance;
    model->modelCriticalT2 = train->criticalT2;
    model->modelCriticalDist = train->criticalDist;
    model->modelMaxPc = mp;
    model->modelNPc = 2;

    auto s = make_object(make_table(10, 16,
                                    [&](int i, int j) {
                                        // The four extra buckets hold huge constants, so any one
                                        // of them slipping into the projection would be obvious in
                                        // the scores.
                                        return j <= 4 ? 1e9 * j : tt.data[at(i, j - 4, tt.nSpectra + 1)];
                                    }),
                         0);
    s->classModel = std::move(model);
    ASSERT_EQ(stat_apply_class_model(s.get()), 0);
    EXPECT_EQ(s->bt->nUsedBuckets, 12);
    // The object was made with mode 0; applying the model replaces it with the model's mode.
    EXPECT_EQ(s->varianceScalingMode, 1);
    EXPECT_EQ(s->scores.size(), static_cast<std::size_t>(mp) * 11);
    EXPECT_EQ(s->t2AtNpc.size(), 11u);
    EXPECT_EQ(s->residualSums.size(), static_cast<std::size_t>(mp) + 1);
    // The training spectra project onto their own scores.
    for (int i = 1; i <= 10; ++i)
        for (int k = 1; k <= mp; ++k)
            EXPECT_NEAR(s->scores[at(i, k, 11)], train->scores[at(i, k, 11)], 1e-10) << i << " " << k;
    // t2AtNpc takes column 2 of t2, the model's modelNPc, divided by 9.
    for (int i = 1; i <= 10; ++i) EXPECT_NEAR(s->t2AtNpc[i], s->t2[at(i, 2, 11)] / 9.0, 1e-15);

    // A model bucket beyond the table is refused before anything changes.
    s->classModel->modelBucketList[3] = 17;
    const std::vector<double> scores = s->scores;
    expect_box();
    EXPECT_EQ(stat_apply_class_model(s.get()), -1);
    EXPECT_EQ(last_box(), "classification table does not fit the model");
    EXPECT_EQ(s->scores, scores);
}

// The library's decomposition gives the components of the own loops: the
// same maxPc eigenvalues and the same loadings and scores (up to the sign
// of a component), on both shapes with unit variance scaling. The vectors
// are compared over the leading 40 components: those of close noise
// eigenvalues move with any change of rounding.
TEST_F(PcaTest, LibraryFormEqualsTheOwnLoops) {
    if (!stat_blas()) GTEST_SKIP() << "no system BLAS";
    struct Shape {
        int n, p;
    };
    for (const Shape sh : {Shape{60, 500}, Shape{400, 120}}) {
        SCOPED_TRACE(std::to_string(sh.n) + "x" + std::to_string(sh.p));
        auto fast = make_object(noisy_table(sh.n, sh.p, 0.6, 41u), 1);
        ASSERT_EQ(pca_run(fast.get(), 0, 1), 0);
        // The same seed gives both objects the same table, so differences can come only from the
        // decomposition.
        auto own = make_object(noisy_table(sh.n, sh.p, 0.6, 41u), 1);
        // An ASSERT inside the lambda leaves only the lambda, not the test.
        with_own_loops([&] { ASSERT_EQ(pca_run(own.get(), 0, 1), 0); });
        ASSERT_EQ(fast->maxPc, own->maxPc);
        const int k = own->maxPc, rows = own->bt->nSpectra, cols = own->bt->nBuckets;
        // The expected counts are min(59, 500) = 59 and min(399, 120) = 120, so no component is
        // lost to the noise level.
        EXPECT_EQ(k, std::min(sh.n - 1, sh.p));
        for (int c = 1; c <= k; ++c)
            EXPECT_NEAR(fast->eigenvalues[static_cast<std::size_t>(c)], own->eigenvalues[static_cast<std::size_t>(c)],
                        1e-10 * own->eigenvalues[1]);
        const int lead = std::min(k, 40);
        // The signs come from the loadings and are applied to the scores too, since a component
        // may flip only as a pair for their product to stay the same.
        const std::vector<double> sign = column_signs(fast->loadings, own->loadings, cols, lead);
        EXPECT_LT(rel_error(fast->loadings, own->loadings, cols, lead, sign), 1e-10) << "loadings";
        EXPECT_LT(rel_error(fast->scores, own->scores, rows, lead, sign), 1e-10) << "scores";
        // Distances are built from squares and need no sign correction. They are compared for all
        // k components, not just the leading 40.
        EXPECT_LT(rel_error(fast->distToModel, own->distToModel, rows, k, {}), 1e-10) << "distances";
    }
}

}  // namespace
