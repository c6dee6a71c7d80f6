#pragma once
// Statistics workspaces on generated bucket tables for the PCA tests.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "data/shared_records.h"
#include "platform/script_queue.h"
#include "statistics/StatObject.h"
#include "statistics/StatPca.h"
#include "toolkit/ShellManager.h"

namespace stat_test {

// A table of n spectra x b buckets with raw values value(spectrum, bucket)
// (1-based), every spectrum and bucket in use.
inline std::unique_ptr<BucketTable> make_table(int n, int b, const std::function<double(int, int)>& value) {
    auto t = std::make_unique<BucketTable>();
    t->nSpectra = t->nUsedSpectra = n;
    t->nBuckets = t->nUsedBuckets = b;
    t->data.assign(static_cast<std::size_t>(b) * (n + 1), 0.0);
    t->usedData.assign(t->data.size(), 0.0);
    for (int j = 1; j <= b; ++j)
        for (int i = 1; i <= n; ++i) t->data[static_cast<std::size_t>(j - 1) * (n + 1) + i] = value(i, j);
    t->usedSpectrumIndex.assign(static_cast<std::size_t>(n) + 1, 0);
    for (int i = 0; i <= n; ++i) t->usedSpectrumIndex[static_cast<std::size_t>(i)] = i;
    t->usedBucketIndex.assign(static_cast<std::size_t>(b) + 1, 0);
    for (int j = 0; j <= b; ++j) t->usedBucketIndex[static_cast<std::size_t>(j)] = j;
    t->bucketExcluded.assign(static_cast<std::size_t>(b) + 1, 0);
    t->b = std::make_unique<BucketParams>();
    t->b->uniqueNormPeak = -1;
    t->b->dataType = 64;
    return t;
}

// A seeded table of the given rank plus noise (noise 0: exactly that rank
// after centring), all values positive like bucket intensities.
inline std::unique_ptr<BucketTable> make_rank_table(int n, int b, int rank, double noise, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> nd(0.0, 1.0);
    std::vector<double> a(static_cast<std::size_t>(n + 1) * (rank + 1)), f(static_cast<std::size_t>(b + 1) * (rank + 1));
    for (double& v : a) v = nd(gen);
    for (double& v : f) v = nd(gen);
    std::vector<double> e(static_cast<std::size_t>(n + 1) * (b + 1));
    for (double& v : e) v = noise * nd(gen);
    return make_table(n, b, [&](int i, int j) {
        double s = 50.0 + j % 7;
        for (int r = 1; r <= rank; ++r)
            s += (3.0 * r) * a[static_cast<std::size_t>(i) * (rank + 1) + r] * f[static_cast<std::size_t>(j) * (rank + 1) + r];
        return s + e[static_cast<std::size_t>(i) * (b + 1) + j];
    });
}

inline std::unique_ptr<statObject> make_object(std::unique_ptr<BucketTable> table, int scaling) {
    auto s = stat_object_new();
    s->bt = std::move(table);
    s->confidence = s->confidenceUsed = 0.95;
    s->varianceScalingMode = scaling;
    s->nPc = 2;
    return s;
}

inline std::size_t at(int i, int k, int ld) { return static_cast<std::size_t>(k - 1) * ld + i; }

// The workspace's working matrix element (i, j).
inline double work(const statObject& s, int i, int j) {
    return s.bt->usedData[at(i, j, s.bt->nUsedSpectra + 1)];
}

// The headless GUI fixture: message boxes are answered in the test.
class PcaTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        ToplevelSet(vexa_test::make_test_toplevel("stat_pca_test"));
    }
    void TearDown() override {
        ToplevelSet(nullptr);
        GuiTest::TearDown();
        close_new_windows();
    }
    // Answers the next message box with OK.
    void expect_box() { plat::script_push({plat::step_answer(plat::BoxResult::Ok)}); }
    std::string last_box() const { return shown().empty() ? std::string() : shown().back().text; }
};

}  // namespace stat_test
