// PCA diagnostics, the number of components and the cross validation: the
// critical limits at their degrees of freedom, groups, re-projection,
// settings and forms, and the left-out spectra against numpy.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "statistics/StatDist.h"
#include "statistics/stat_pca_fixture.h"
#include "statistics/stat_reference.h"
#include "toolkit/WReport.h"
#include "toolkit/settings_store.h"

namespace {

using namespace stat_test;

const std::string kScript = VEXA_TEST_DATA_DIR "/../statistics/stat_reference.py";

// With 4 spectra, 10 buckets and k PCs, the distance limit uses 10 - k and 4 - k - 1 degrees of
// freedom: 9 and 2 for one PC, 8 and 1 for two, and none left from three on. T2 uses k and 4 - k,
// so it lasts one PC longer. A limit without degrees of freedom is stored as -1.
TEST(PcaLimits, DegreesOfFreedomDecideWhetherALimitExists) {
    const double rs[] = {0, 4.0, 2.0, 1.0, 0.5, 0.25};
    double dist[6] = {}, t2[6] = {};
    pca_critical_dist_values(rs, 4, 10, 5, 0.95, dist);
    pca_critical_t2_values(4, 5, 0.95, t2);
    EXPECT_NEAR(dist[1], std::sqrt(f_quantile(0.95, 9, 2) * 4.0 / 2), 1e-15);
    EXPECT_NEAR(dist[2], std::sqrt(f_quantile(0.95, 8, 1) * 2.0 / 1), 1e-15);
    for (int k = 3; k <= 5; ++k) EXPECT_EQ(dist[k], -1.0) << k;
    for (int k = 1; k <= 3; ++k) EXPECT_NEAR(t2[k], k * 3.0 / (4 - k) * f_quantile(0.95, k, 4 - k), 1e-12) << k;
    EXPECT_EQ(t2[4], -1.0);
    EXPECT_EQ(t2[5], -1.0);
    // More than 1000 buckets: the first degree of freedom stops at 1000.
    double capped[2] = {};
    // With 1500 buckets and one PC the first degree of freedom would be 1499 and is held at 1000;
    // the second, 30 - 1 - 1 = 28, is not affected.
    pca_critical_dist_values(rs, 30, 1500, 1, 0.95, capped);
    EXPECT_DOUBLE_EQ(capped[1], std::sqrt(f_quantile(0.95, 1000, 28) * 4.0 / 28));
}

TEST(PcaLimits, GroupsCountAValueOnItsLimitAsWithin) {
    struct Case {
        double d, t, dl, tl;
        int group;
    };
    // A value beyond the T2 limit adds 1 and one beyond the distance limit adds 2. A missing limit
    // of -1 needs no special case: even a value of 0 is greater, so such a spectrum falls into
    // group 3.
    for (const Case c : {Case{1.0, 2.0, 1.0, 2.0, 0}, Case{1.0, 2.5, 1.0, 2.0, 1}, Case{1.5, 2.0, 1.0, 2.0, 2},
                         Case{1.5, 2.5, 1.0, 2.0, 3}, Case{0.0, 0.0, -1.0, -1.0, 3}, Case{0.0, 0.0, 0.0, 5.0, 0}})
        EXPECT_EQ(pca_group_of(c.d, c.t, c.dl, c.tl), c.group) << c.d << " " << c.t << " " << c.dl << " " << c.tl;
}

TEST_F(PcaTest, SpectraTakenOutAndBackReprojectLikeAFreshProjection) {
    auto s = make_object(make_rank_table(10, 12, 4, 0.3, 8), 1);
    ASSERT_EQ(pca_run(s.get(), 0, 1), 0);
    // The scores are copied because projecting the table overwrites them in the record.
    const std::vector<double> fresh = s->scores;
    const int mp = s->maxPc;
    BucketTable& t = *s->bt;
    // Spectrum 3 out: the others keep their scores, one row up.
    t.nUsedSpectra = 9;
    // The index maps the used rows to the spectra of the table. Rows 1 and 2 stay, row 3 now
    // points to spectrum 4 and row 9 to spectrum 10.
    for (int i = 3; i <= 9; ++i) t.usedSpectrumIndex[static_cast<std::size_t>(i)] = i + 1;
    ASSERT_EQ(pca_project_table(s.get()), 0);
    // Only the rows move up; the leading dimension stays 11, since it follows the size of the
    // table and not the number of spectra in use.
    for (int i = 1; i <= 9; ++i)
        for (int k = 1; k <= mp; ++k)
            EXPECT_NEAR(s->scores[at(i, k, 11)], fresh[at(i < 3 ? i : i + 1, k, 11)], 1e-12);
    // Back in.
    t.nUsedSpectra = 10;
    for (int i = 1; i <= 10; ++i) t.usedSpectrumIndex[static_cast<std::size_t>(i)] = i;
    ASSERT_EQ(pca_project_table(s.get()), 0);
    for (int i = 1; i <= 10; ++i)
        for (int k = 1; k <= mp; ++k) EXPECT_NEAR(s->scores[at(i, k, 11)], fresh[at(i, k, 11)], 1e-12);
}

TEST(PcaCrossValidation, BlockSizes) {
    struct Case {
        int mode, n, block, blocks;
    };
    // The number of blocks is the number of spectra divided by the block size and rounded up, so
    // the last block may be short: 41 spectra in blocks of 3 give 13 full blocks and one of 2.
    for (const Case c : {Case{2, 25, 3, 9}, Case{0, 25, 1, 25}, Case{1, 10, 1, 10}, Case{1, 41, 3, 14},
                         Case{7, 12, 2, 6}}) {
        int b = 0, g = 0;
        pca_cv_blocks(c.mode, c.n, &b, &g);
        EXPECT_EQ(b, c.block) << c.mode << " " << c.n;
        EXPECT_EQ(g, c.blocks) << c.mode << " " << c.n;
    }
}

TEST(PcaNumberOfComponents, ChoiceByExplainedVariance) {
    statObject s;
    s.cumExplainedVariance = {0, 60, 90, 97, 100};
    s.maxPc = 4;
    s.nPc = 5;
    // The first PC whose cumulated variance reaches the target wins: 60 and 90 miss 95, 97 reaches
    // it, so the result is 3 and the earlier nPc of 5 has no influence.
    EXPECT_EQ(pca_npc_from_variance(&s, 95.0), 3);
    s.cumExplainedVariance = {0, 60, 100};
    s.maxPc = 2;
    // Here only the last PC reaches 99. An nPc of 0 then becomes maxPc, while a number already set
    // is kept, even the 7 that lies above maxPc.
    s.nPc = 0;
    EXPECT_EQ(pca_npc_from_variance(&s, 99.0), 2);
    s.nPc = 7;
    EXPECT_EQ(pca_npc_from_variance(&s, 99.0), 7);
}

class NpcTest : public PcaTest {
protected:
    // A workspace with maxPc computed PCs and `spectra` spectra in use.
    std::unique_ptr<statObject> object(int max_pc, int spectra) {
        // No PCA is run. The fields that the choice reads are set by hand, with the variance
        // rising evenly: for 4 PCs the steps are 25, 50, 75 and 100.
        auto s = make_object(make_table(spectra, 20, [](int i, int j) { return i * j; }), 0);
        s->maxPc = max_pc;
        s->cumExplainedVariance.assign(static_cast<std::size_t>(max_pc) + 1, 0.0);
        for (int k = 1; k <= max_pc; ++k) s->cumExplainedVariance[static_cast<std::size_t>(k)] = 100.0 * k / max_pc;
        // Without this flag no form opens, and the answers queued by ok and cancel would be left
        // over.
        s->changeNumberOfPcFlag = 1;
        return s;
    }
    void ok() { plat::script_push({plat::step_click("OK")}); }
    void cancel() { plat::script_push({plat::step_click("Cancel")}); }
};

TEST_F(NpcTest, RememberedNumberIsClampedAndSaved) {
    struct Case {
        int stored;  // -1: no setting
        int max_pc, want;
    };
    // The case without a setting has to come first, because each round stores n_pc. It shows the
    // default of 10; the others show the lower bound, 1 raised to 2, and the upper one, 50 cut to
    // the 7 computed PCs.
    for (const Case c : {Case{-1, 12, 10}, Case{1, 12, 2}, Case{50, 7, 7}}) {
        if (c.stored >= 0) settings_save_int("n_pc", c.stored);
        auto s = object(c.max_pc, 20);
        ok();
        ASSERT_EQ(pca_choose_npc(s.get()), 0);
        EXPECT_EQ(s->nPc, c.want) << c.stored;
        // The fallback of -5 cannot be a number of PCs, so a missing setting would not pass for a
        // right one.
        EXPECT_EQ(settings_load_int("n_pc", -5), c.want);
    }
}

TEST_F(NpcTest, CalculationSettingsFormatAndDefaults) {
    // Both start with values that are not defaults, which proves that the load fills them even
    // when nothing is stored.
    int mode = -1;
    double percent = -1.0;
    npc_settings_load(&mode, &percent);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(percent, 95.0);
    const int one = 1;
    const double p = 95.0;
    // The arguments are pointers so that either one can be left out; null keeps the stored value,
    // as the second save shows.
    npc_settings_save(&one, &p);
    char path[512] = {};
    ASSERT_EQ(session_file_path(path, sizeof path, "stat_n_pc_calc_settings"), 0);
    const std::string text = vexa_test::read_file(path);  // the store writes one typed value a line
    EXPECT_NE(text.find("d: 1\nf: 95.000000\n"), std::string::npos) << text;
    const double q = 80.5;
    npc_settings_save(nullptr, &q);  // the stored mode stays
    npc_settings_load(&mode, &percent);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(percent, 80.5);
    // The cross validation mode has a separate key. A mode of 1 written there by mistake would
    // come back in place of the fallback.
    EXPECT_EQ(settings_load_int("stat_cv_mode", 2), 2);
}

TEST_F(NpcTest, FormOnlyWithTheChangeFlagAndCancelChangesNothing) {
    // Mode 1: the number comes from the explained variance (25, 50, 75, 100).
    const int one = 1;
    const double percent = 70.0;
    npc_settings_save(&one, &percent);
    auto s = object(4, 20);
    ok();
    ASSERT_EQ(pca_choose_npc(s.get()), 0);
    // 50 misses the target of 70 and 75 reaches it, so the third PC is chosen.
    EXPECT_EQ(s->nPc, 3);
    // Without the flag: no form (an unanswered form fails the test), the
    // number is only saved.
    s->changeNumberOfPcFlag = 0;
    s->nPc = 4;
    ASSERT_EQ(pca_choose_npc(s.get()), 0);
    EXPECT_EQ(settings_load_int("n_pc", 0), 4);
    // Cancelled: nothing changes.
    s->changeNumberOfPcFlag = 1;
    cancel();
    EXPECT_EQ(pca_choose_npc(s.get()), -1);
    EXPECT_EQ(s->nPc, 4);
    EXPECT_EQ(settings_load_int("n_pc", 0), 4);
}

TEST_F(NpcTest, MorePcsThanSpectraIsRefused) {
    settings_save_int("n_pc", 7);
    // The stored 7 passes the bound of the 7 computed PCs and is refused only by the comparison
    // with the 5 spectra.
    auto s = object(7, 5);
    ok();
    expect_box();
    EXPECT_EQ(pca_choose_npc(s.get()), -1);
    EXPECT_EQ(last_box(), "Error: more principal components than spectra!");
    EXPECT_EQ(settings_load_int("n_pc", 0), 7);
    // Chosen by explained variance (6 of 7 PCs reach 85 %): refused too and
    // the stored number stays.
    const int one = 1;
    const double percent = 85.0;
    npc_settings_save(&one, &percent);
    ok();
    expect_box();
    EXPECT_EQ(pca_choose_npc(s.get()), -1);
    // The refusal comes after the number was put into the record: nPc is already 6 while the
    // settings keep 7. A caller that gets -1 cannot assume that nPc is unchanged.
    EXPECT_EQ(s->nPc, 6);
    EXPECT_EQ(settings_load_int("n_pc", 0), 7);
}

// The observer is a plain function without a user argument, so it finds its list through this
// global. While the pointer is null, calls are ignored.
std::vector<std::pair<std::string, int>>* g_cv_progress = nullptr;
void record_cv_progress(const char* text, int i, int n) {
    if (g_cv_progress) g_cv_progress->push_back({std::string(text ? text : "") + "/" + std::to_string(n), i});
}

TEST_F(PcaTest, LeftOutSpectraAreProjectedLikeNumpy) {
    if (!reference_available()) GTEST_SKIP() << "python3 with numpy not available";
    struct Shape {
        int n, p;
    };
    // One shape has more spectra than buckets and the other fewer, so both proportions of the
    // matrix are compared with the reference.
    for (const Shape sh : {Shape{12, 5}, Shape{12, 30}}) {
        auto s = make_object(make_rank_table(sh.n, sh.p, 4, 0.2, 17), 0);
        ASSERT_EQ(pca_run(s.get(), 0, 1), 0);
        const int n = s->bt->nUsedSpectra, p = s->bt->nUsedBuckets, mp = s->maxPc;
        // Cross validation works on parts of the same table, so the full model is copied here and
        // must be found unchanged afterwards.
        const std::vector<double> scores = s->scores, loadings = s->loadings, ev = s->eigenvalues;
        // The 99 is a marker: entry 0 belongs to no PC and has to be set to 0 by the run, not just
        // left alone.
        s->residualSums[0] = 99.0;
        std::vector<std::pair<std::string, int>> calls;
        g_cv_progress = &calls;
        show_progress_observer_set(record_cv_progress);
        StatDisplayOptions options;
        options.resultDisplay = 1;
        ASSERT_EQ(pca_cross_validate_mode(s.get(), &options, 2), 0);
        show_progress_observer_set(nullptr);
        g_cv_progress = nullptr;
        EXPECT_EQ(options.resultDisplay, 0);
        // Mode 2 splits the 12 spectra into 6 blocks of 2. Progress is reported once for each
        // block, counted from 0, with the last index 5 as the end value and not the count 6.
        ASSERT_EQ(calls.size(), 6u);
        for (int g = 0; g < 6; ++g) {
            EXPECT_EQ(calls[static_cast<std::size_t>(g)].first, "cross validation running/5");
            EXPECT_EQ(calls[static_cast<std::size_t>(g)].second, g);
        }
        EXPECT_EQ(s->cvScores.size(), static_cast<std::size_t>(n + 1) * sh.p);
        EXPECT_EQ(s->residualSums[0], 0.0);
        // The full model stays.
        EXPECT_EQ(s->maxPc, mp);
        EXPECT_EQ(s->scores, scores);
        EXPECT_EQ(s->loadings, loadings);
        EXPECT_EQ(s->eigenvalues, ev);

        const std::string in = dir_.write("x.txt", matrix_text(n, p, [&](int i, int j) { return work(*s, i, j); }));
        const std::vector<double> ref =
            run_reference(kScript, {"loo", in, dir_.file("loo.txt"), "2"}, dir_.file("loo.txt"));
        // The reference holds four numbers per entry, namely spectrum, number of PCs, distance and
        // T2, for each spectrum with 1 to 3 PCs. A wrong size must stop the test here, because the
        // loop below reads in steps of four.
        ASSERT_EQ(ref.size(), static_cast<std::size_t>(n) * 3 * 4);
        double rsum1 = 0.0;
        for (std::size_t r = 0; r < ref.size(); r += 4) {
            const int i = static_cast<int>(ref[r]), k = static_cast<int>(ref[r + 1]);
            const double d = s->distToModel[at(i, k, n + 1)], t2 = s->t2[at(i, k, n + 1)];
            // The tolerance is relative but has a floor: below 0.001 it stays at 1e-11, so values
            // near zero do not fail through rounding.
            EXPECT_NEAR(d, ref[r + 2], 1e-8 * std::max(1e-3, ref[r + 2])) << sh.p << " " << i << " " << k;
            EXPECT_NEAR(t2, ref[r + 3], 1e-8 * std::max(1e-3, ref[r + 3])) << sh.p << " " << i << " " << k;
            if (k == 1) rsum1 += d * d;
        }
        // residualSums[1] is the sum of the squared distances of all left-out spectra with one PC,
        // so it must agree with the distances just compared.
        EXPECT_NEAR(s->residualSums[1], rsum1, 1e-10 * rsum1);
    }
}

}  // namespace
