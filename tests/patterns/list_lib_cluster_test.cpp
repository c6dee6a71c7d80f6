// Clustering of peak lists, the cluster-form layout check, cluster
// statistics and read-outs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/dataset_maker.h"
#include "data/fb_lib.h"
#include "patterns/list_lib.h"
#include "toolkit/ShellManager.h"
#include "toolkit/err_lib.h"

namespace {

using CluPeak = std::array<std::int32_t, 3>;  // w1, w2, intensity
using CluCluster = std::vector<CluPeak>;      // members in list order

// The layout check waits for return: standard input at /dev/null lets it
// go on at once.
void clu_quiet_stdin() {
    // The static initialiser runs once per process, so later calls reuse the reopened stream and
    // only repeat the assertion. A failed ASSERT leaves this helper alone; the caller goes on.
    static const bool done = std::freopen("/dev/null", "r", stdin) != nullptr;
    ASSERT_TRUE(done);
}

// Boxes and info-line texts of the interactive mode, captured.
std::vector<std::string> g_clu_boxes;
// Both vectors are global because the output callbacks are plain function pointers and can't carry
// an object. They hold what was captured since the latest CluMessages was constructed.
std::vector<std::string> g_clu_info;
void clu_box(const char* text) { g_clu_boxes.emplace_back(text); }
void clu_info(const char* text) { g_clu_info.emplace_back(text); }

// Scope guard for the interactive mode: the constructor empties the captured texts, routes
// messages to the two vectors and sets a non-null top-level window, and the destructor undoes
// this. It sets the output to null instead of to an earlier one, so two of these objects must not
// overlap in time.
class CluMessages {
public:
    CluMessages() : old_mode_(ui_mode), old_toplevel_(ToplevelGet()) {
        g_clu_boxes.clear();
        g_clu_info.clear();
        message_output_set(&out_);
        ui_mode = 1;
        ToplevelSet(reinterpret_cast<plat::Window>(static_cast<std::uintptr_t>(0x10)));
    }
    ~CluMessages() {
        ToplevelSet(old_toplevel_);
        ui_mode = old_mode_;
        message_output_set(nullptr);
    }
    // Copying is ruled out because message_output_set holds the address of out_, and a second
    // destructor would reset the shared state early.
    CluMessages(const CluMessages&) = delete;
    CluMessages& operator=(const CluMessages&) = delete;

private:
    MessageOutput out_{clu_box, clu_info, nullptr};
    int old_mode_;
    plat::Window old_toplevel_;
};

// The parameters land in the fields the clustering reads: d1 and d2 are the half-widths of the box
// around a member, mode picks what tightens from pass to pass, max_size is the largest cluster
// kept and level is the fraction of the seed's intensity. The fixed path reappears in the expected
// text of LIST ERROR 4.
SpectrumHeader clu_header(int d1, int d2, int mode, int max_size, float level) {
    SpectrumHeader h{};
    std::snprintf(h.path, sizeof h.path, "%s", "/data/set/2rr");
    h.D2 = d1;
    h.D3 = d2;
    h.D4 = mode;
    h.D10 = max_size;
    h.D11 = level;
    return h;
}

// A peak-form list of the peaks (sorted by w1 first); its entry count.
int clu_fill(ColumnPeakList& list, std::vector<CluPeak> peaks) {
    // The stable sort keeps peaks of equal w1 in the order the test wrote them, so the list a test
    // builds is fully determined. The vector is taken by value, so the caller's order stays as it
    // was.
    std::stable_sort(peaks.begin(), peaks.end(), [](const CluPeak& a, const CluPeak& b) { return a[0] < b[0]; });
    // Two extra entries hold the guards: three peaks give n = 5, with peaks at 1 to 3 and guards
    // at 0 and 4. Nothing checks the size here, so callers must stay within kPlistLength - 2
    // peaks.
    const int n = static_cast<int>(peaks.size()) + 2;
    for (int c = 0; c < 3; ++c) {
        // Guards carry -kPlistGuard and +kPlistGuard in both position columns and 0 as intensity,
        // so they bracket the sorted w1 values.
        list.at(c, 0) = c < 2 ? -kPlistGuard : 0;
        list.at(c, n - 1) = c < 2 ? kPlistGuard : 0;
    }
    for (int i = 1; i < n - 1; ++i)
        for (int c = 0; c < 3; ++c) list.at(c, i) = peaks[static_cast<std::size_t>(i - 1)][c];
    return n;
}

// The clusters of a cluster-form list, after checking its guards and that
// each header holds its member count and its first member's intensity.
std::vector<CluCluster> clu_clusters(const ColumnPeakList& l, int cn) {
    std::vector<CluCluster> out;
    // EXPECT is used throughout because ASSERT can't return from a function with a result; the
    // explicit return and break below do the stopping.
    EXPECT_GE(cn, 2);
    if (cn < 2) return out;
    EXPECT_EQ(l.at(0, 0), -kPlistGuard);
    EXPECT_EQ(l.at(1, 0), -kPlistGuard);
    EXPECT_EQ(l.at(0, cn - 1), kPlistGuard);
    EXPECT_EQ(l.at(1, cn - 1), kPlistGuard);
    // Walks from header to header. A header holds a negative number, the member count m and an
    // intensity, its members follow in the next m entries, and the next header is at h + m + 1.
    for (int h = 1; h < cn - 1;) {
        const int m = l.at(1, h);
        EXPECT_LT(l.at(0, h), 0) << h;
        // The last member sits at h + m and must come before the end guard at cn - 1. Without this
        // check a count of -1 would keep h where it is for ever, and a large one would read past
        // the list.
        if (m < 1 || h + m >= cn - 1) {
            ADD_FAILURE() << "header " << h << " members " << m;
            break;
        }
        EXPECT_EQ(l.at(2, h), l.at(2, h + 1)) << h;
        CluCluster c;
        for (int k = 1; k <= m; ++k) c.push_back({l.at(0, h + k), l.at(1, h + k), l.at(2, h + k)});
        out.push_back(c);
        h += m + 1;
    }
    return out;
}

std::vector<std::int32_t> clu_intensities(const CluCluster& c) {
    std::vector<std::int32_t> v;
    for (const CluPeak& p : c) v.push_back(p[2]);
    return v;
}

// Fixture that owns one peak list and one cluster list. A test calls build() and then clusters(),
// which reads what the latest build left in clist_ and cn_.
class ClusterBuild : public ::testing::Test {
protected:
    int build(const SpectrumHeader& h, const std::vector<CluPeak>& peaks, int show_info = 0) {
        // The list is filled anew on each call because clustering consumes it: taken peaks get w1
        // = 0. n_ is kept so that tests can look at the consumed list afterwards.
        n_ = clu_fill(*plist_, peaks);
        return clist_build_clusters(&h, plist_.get(), n_, clist_.get(), &cn_, show_info);
    }
    std::vector<CluCluster> clusters() const { return clu_clusters(*clist_, cn_); }

    std::unique_ptr<ColumnPeakList> plist_ = std::make_unique<ColumnPeakList>();
    std::unique_ptr<ColumnPeakList> clist_ = std::make_unique<ColumnPeakList>();
    int n_ = 0;
    // Starts at a value no successful build gives, since even an empty result counts its two
    // guards.
    int cn_ = -1;
};

TEST_F(ClusterBuild, EmptyListsGiveTheGuards) {
    const SpectrumHeader h = clu_header(2, 2, 0, 32, 0.2f);
    ASSERT_EQ(build(h, {}), 0);
    EXPECT_EQ(cn_, 2);
    EXPECT_TRUE(clusters().empty());
    // Reset so that the 2 expected below must come from the second call, which passes a count of
    // 0, not even the guards.
    cn_ = -1;
    ASSERT_EQ(clist_build_clusters(&h, plist_.get(), 0, clist_.get(), &cn_, 0), 0);
    EXPECT_EQ(cn_, 2);
    EXPECT_TRUE(clusters().empty());
}

TEST_F(ClusterBuild, CorruptInputIsRefusedBeforeAnythingIsWritten) {
    const SpectrumHeader h = clu_header(2, 2, 0, 32, 0.2f);
    // Each case damages a valid list or its count, which is why spoil gets n by reference.
    struct Case {
        const char* name;
        void (*spoil)(ColumnPeakList&, int&);
    };
    const Case cases[] = {
        {"unsorted", [](ColumnPeakList& l, int&) { std::swap(l.at(0, 1), l.at(0, 3)); }},
        {"end guard", [](ColumnPeakList& l, int& n) { l.at(1, n - 1) = 7; }},
        {"start guard", [](ColumnPeakList& l, int&) { l.at(0, 0) = -5; }},
        {"count past the block", [](ColumnPeakList&, int& n) { n = kPlistLength + 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Refilled for each case, so damage from the case before doesn't carry over. Swapping the
        // w1 of entries 1 and 3 turns 3, 5, 9 into 9, 5, 3.
        int n = clu_fill(*plist_, {{3, 3, 10}, {5, 5, 20}, {9, 9, 30}});
        c.spoil(*plist_, n);
        // A successful build would put -kPlistGuard here, so the mark still being there shows that
        // the refusal came before the first write.
        clist_->at(0, 0) = 4242;
        // Constructed inside the loop to empty the captured boxes, so the comparison below sees
        // exactly one box per case.
        CluMessages messages;
        cn_ = -1;
        EXPECT_EQ(clist_build_clusters(&h, plist_.get(), n, clist_.get(), &cn_, 0), -1);
        EXPECT_EQ(cn_, -1);
        EXPECT_EQ(clist_->at(0, 0), 4242);
        EXPECT_EQ(g_clu_boxes, std::vector<std::string>{"ERROR 14:\nFail of cluster algorithm at beginning, plist is\ncorrupt"});
    }
}

TEST_F(ClusterBuild, MembersMustExceedTheSeedLevelAndTheBoxFollowsEveryMember) {
    // Level 0.5 of a seed of 1,000: 500 stays out, 501 joins.
    for (const auto& [neighbour, joined] : {std::pair{500, false}, std::pair{501, true}}) {
        SCOPED_TRACE(neighbour);
        ASSERT_EQ(build(clu_header(1, 1, 0, 32, 0.5f), {{10, 10, 1000}, {11, 11, neighbour}}), 0);
        const std::vector<CluCluster> got = clusters();
        if (joined) {
            EXPECT_EQ(got, (std::vector<CluCluster>{{{10, 10, 1000}, {11, 11, neighbour}}}));
        } else {
            // The peak left out becomes the seed of its own cluster instead of being dropped.
            EXPECT_EQ(got, (std::vector<CluCluster>{{{10, 10, 1000}}, {{11, 11, neighbour}}}));
        }
    }
    // A chain: each peak is only in the box of the one before it; a negative
    // peak joins by its magnitude; the far peak and the weak one stay out.
    ASSERT_EQ(build(clu_header(2, 1, 0, 32, 0.2f), {{10, 10, 1000}, {12, 11, 700}, {14, 12, -600}, {16, 13, 500},
                                                       {30, 30, 900}, {15, 14, 150}}),
              0);
    // The limit is 0.2 * 1,000 = 200. The peak at (15, 14) is in the box of (16, 13), but its 150
    // doesn't pass that limit. Clusters come in order of falling seed strength, not of position:
    // 900 at w1 = 30 is ahead of 150 at w1 = 15.
    const std::vector<CluCluster> got = clusters();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(clu_intensities(got[0]), (std::vector<std::int32_t>{1000, 700, -600, 500}));
    EXPECT_EQ(got[1], (CluCluster{{30, 30, 900}}));
    EXPECT_EQ(got[2], (CluCluster{{15, 14, 150}}));
    // Two guards, then a header plus members for each cluster: 1 + 4, 1 + 1 and 1 + 1, which makes
    // 11.
    EXPECT_EQ(cn_, 2 + 5 + 2 + 2);
    // The consumed peak list: every position taken.
    for (int i = 1; i < n_ - 1; ++i) EXPECT_EQ(plist_->at(0, i), 0) << i;
}

TEST(ClusterPasses, ModesTightenLevelAndDistances) {
    // Mode 1 tightens the level alone: it rises strictly from D11 in pass 0 to 1.0 in pass 8,
    // while the distances stay at 3 and 5. At level 1.0 a member would have to be stronger than
    // its seed.
    const SpectrumHeader level = clu_header(3, 5, 1, 32, 0.2f);
    float previous = 0.0f;
    for (int p = 0; p < 9; ++p) {
        const ClusterPass pass = cluster_pass_parameters(&level, p);
        EXPECT_EQ(pass.d1, 3);
        EXPECT_EQ(pass.d2, 5);
        EXPECT_GT(pass.level, previous) << p;
        previous = pass.level;
    }
    EXPECT_FLOAT_EQ(cluster_pass_parameters(&level, 0).level, 0.2f);
    EXPECT_FLOAT_EQ(cluster_pass_parameters(&level, 8).level, 1.0f);

    // Both distances shrink by one per pass and stop at 1, each for itself: from (3, 5), d1
    // reaches 1 in pass 2 and d2 in pass 4.
    const int expected[][2] = {{3, 5}, {2, 4}, {1, 3}, {1, 2}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}};
    // Mode 2 shrinks the distances, mode 3 does that and raises the level as mode 1 does, and 0
    // tightens nothing. The value 7 checks that an unknown mode behaves like 0.
    for (int mode : {2, 3, 0, 7}) {
        const SpectrumHeader h = clu_header(3, 5, mode, 32, 0.2f);
        for (int p = 0; p < 9; ++p) {
            SCOPED_TRACE(std::to_string(mode) + " pass " + std::to_string(p));
            const ClusterPass pass = cluster_pass_parameters(&h, p);
            const bool distances = mode == 2 || mode == 3;
            EXPECT_EQ(pass.d1, distances ? expected[p][0] : 3);
            EXPECT_EQ(pass.d2, distances ? expected[p][1] : 5);
            const float want = mode == 3 ? cluster_pass_parameters(&level, p).level : 0.2f;
            EXPECT_FLOAT_EQ(pass.level, want);
        }
    }
}

TEST_F(ClusterBuild, LargeClustersAreDissolvedAndClusteredAgain) {
    // In the first pass the limit is 0.1 * 1,000 = 100, so the peak of 100 stays out and forms its
    // own cluster at once. The other three exceed the maximum of 2 and are dissolved. Once the
    // level has risen past 0.3 but not to 0.6, 600 still joins and 300 no longer does, so {1000,
    // 600} and {300} follow.
    ASSERT_EQ(build(clu_header(1, 1, 1, 2, 0.1f), {{10, 10, 1000}, {10, 11, 600}, {10, 12, 300}, {10, 13, 100}}), 0);
    const std::vector<CluCluster> got = clusters();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(clu_intensities(got[0]), std::vector<std::int32_t>{100});
    EXPECT_EQ(clu_intensities(got[1]), (std::vector<std::int32_t>{1000, 600}));
    EXPECT_EQ(clu_intensities(got[2]), std::vector<std::int32_t>{300});
    // Two guards, three headers and four peaks.
    EXPECT_EQ(cn_, 9);

    // Without a mode nothing tightens: a pair above the maximum is still too
    // large after the ninth pass and is in no cluster; the lone peak is.
    ASSERT_EQ(build(clu_header(1, 1, 0, 1, 0.1f), {{20, 20, 50}, {5, 5, 900}, {20, 21, 40}}), 0);
    // The pair 50 and 40 stays joined in every pass because 40 is above 0.1 * 50 = 5. Just the
    // lone peak is written, which gives two guards, one header and one member.
    EXPECT_EQ(clusters(), (std::vector<CluCluster>{{{5, 5, 900}}}));
    EXPECT_EQ(cn_, 4);
}

TEST_F(ClusterBuild, OverflowStopsWithListError4) {
    // 30,000 lone peaks: 60,001 entries after the last cluster.
    std::vector<CluPeak> lone;
    // With both distances 0, neighbours one step apart in w1 don't join, so each peak costs two
    // entries: 1 + 2 * 30,000 = 60,001 with the start guard.
    for (int i = 1; i <= 30000; ++i) lone.push_back({i, 1, 100 + i % 7});
    {
        CluMessages messages;
        EXPECT_EQ(build(clu_header(0, 0, 0, 32, 0.2f), lone, 1), -1);
        EXPECT_EQ(g_clu_boxes, std::vector<std::string>{"LIST ERROR 4:\n/data/set/2rr\nclist is going to overflow, will stop"});
        ASSERT_FALSE(g_clu_info.empty());
        EXPECT_EQ(g_clu_info.front(), "Calculating clusters ...");
        // The empty text clears the info line, and it must arrive on the failing path too.
        EXPECT_EQ(g_clu_info.back(), "");
    }
    // After 5,000 lone clusters a chain of 60,534 peaks would pass the block
    // while it grows: stopped before the append.
    std::vector<CluPeak> chain;
    // Steps of 2 in w1 with d1 = 1 keep these peaks apart, and w2 = 1000 keeps them away from the
    // chain at w2 = 1. Being stronger, they are clustered first and take 1 + 2 * 5,000 = 10,001
    // entries.
    for (int i = 1; i <= 5000; ++i) chain.push_back({2 * i, 1000, 1000});
    // Brings the peak list to exactly kPlistLength entries with its guards. The chain would need
    // 10,001 + 1 + 60,534 = 70,536 entries in the cluster list, more than the 65,536 of the block.
    // The maximum size equals the block length, so the size rule doesn't dissolve the chain.
    for (int i = 1; i <= kPlistLength - 2 - 5000; ++i) chain.push_back({i, 1, 100});
    CluMessages messages;
    EXPECT_EQ(build(clu_header(1, 0, 0, kPlistLength, 0.0f), chain), -1);
    EXPECT_EQ(g_clu_boxes, std::vector<std::string>{"LIST ERROR 4:\n/data/set/2rr\nclist is going to overflow, will stop"});
    // One cluster that ends the list at 60,000 entries fits.
    chain.clear();
    // Start guard, one header and 59,998 members make 60,000 entries; the end guard brings the
    // count to 60,001. The lone peaks above had 60,001 before their end guard, one too many.
    for (int i = 1; i <= 59998; ++i) chain.push_back({i, 1, 100});
    ASSERT_EQ(build(clu_header(1, 0, 0, kPlistLength, 0.0f), chain), 0);
    EXPECT_EQ(cn_, 60001);
    EXPECT_EQ(clusters().size(), 1u);
}

// Random lists: every peak lands in exactly one cluster, members are
// stronger than their seed's level and lie in the box of a member processed
// before them, and no cluster passes the maximum size.
TEST_F(ClusterBuild, RandomListsKeepEveryPeakOnce) {
    // The fixed seed makes the lists the same on each run, so a failing round can be repeated.
    std::mt19937 rng(11);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // The four rounds go through modes 0 to 3, with d1 = 1, 2, 3 and 1. Positions start at 1
        // because w1 = 0 marks a taken entry in the peak list.
        const int d1 = 1 + round % 3, d2 = 2, max_size = 6;
        const SpectrumHeader h = clu_header(d1, d2, round % 4, max_size, 0.3f);
        std::vector<CluPeak> peaks;
        for (int i = 0; i < 3000; ++i)
            peaks.push_back({static_cast<std::int32_t>(1 + rng() % 400), static_cast<std::int32_t>(1 + rng() % 400),
                             static_cast<std::int32_t>(rng() % 20001) - 10000});
        ASSERT_EQ(build(h, peaks), 0);
        std::vector<CluPeak> seen;
        for (const CluCluster& c : clusters()) {
            EXPECT_LE(c.size(), static_cast<std::size_t>(max_size));
            for (std::size_t k = 1; k < c.size(); ++k) {
                EXPECT_LE(std::abs(c[k][2]), std::abs(c[0][2]));
                // Looks just at members ahead of k, as a peak can join only through one already in
                // the cluster. The untightened distances are used here; later passes may have used
                // smaller ones, which satisfy this too.
                const bool boxed = std::any_of(c.begin(), c.begin() + static_cast<long>(k), [&](const CluPeak& p) {
                    return std::abs(p[0] - c[k][0]) <= d1 && std::abs(p[1] - c[k][1]) <= d2;
                });
                EXPECT_TRUE(boxed);
            }
            seen.insert(seen.end(), c.begin(), c.end());
        }
        // Peaks of clusters still too large after the last pass are back in
        // the peak list.
        for (int i = 1; i < n_ - 1 && plist_->at(0, i) != kPlistGuard; ++i)
            if (plist_->at(0, i) != 0) seen.push_back({plist_->at(0, i), plist_->at(1, i), plist_->at(2, i)});
        // Sorting both sides compares them regardless of order but with duplicates counted, so a
        // lost peak and one that was placed twice both show up.
        std::sort(seen.begin(), seen.end());
        std::sort(peaks.begin(), peaks.end());
        EXPECT_EQ(seen, peaks);
    }
}


// A cluster-form list of the clusters (headers (-1, m, first intensity));
// its entry count.
int clu_fill_clusters(ColumnPeakList& l, const std::vector<CluCluster>& clusters) {
    // Index of the entry written last. Clusters {1 peak}, {2 peaks}, {1 peak} give headers at 1, 3
    // and 6, the end guard at 8 and a count of 9. Each cluster needs at least one peak, because
    // the header copies the intensity of the first.
    int at = 0;
    l.at(0, at) = l.at(1, at) = -kPlistGuard;
    l.at(2, at) = 0;
    for (const CluCluster& c : clusters) {
        ++at;
        l.at(0, at) = -1;
        l.at(1, at) = static_cast<std::int32_t>(c.size());
        l.at(2, at) = c.front()[2];
        for (const CluPeak& p : c) {
            ++at;
            for (int k = 0; k < 3; ++k) l.at(k, at) = p[k];
        }
    }
    ++at;
    l.at(0, at) = l.at(1, at) = kPlistGuard;
    l.at(2, at) = 0;
    return at + 1;
}

// Runs the layout check and returns what it printed, with its return value in *result. Standard
// input is redirected before the call, as a failing check would otherwise wait for a key. Each
// capture is ended before the function returns, since GoogleTest allows one stdout capture at a
// time.
std::string clu_check_output(const ColumnPeakList& l, int n, int* result) {
    clu_quiet_stdin();
    testing::internal::CaptureStdout();
    *result = clist_check_layout(&l, n);
    return testing::internal::GetCapturedStdout();
}

TEST(ClusterLayout, GuardsAndHeaderWalk) {
    auto l = std::make_unique<ColumnPeakList>();
    int result = 0;
    // Guards only.
    int n = clu_fill_clusters(*l, {});
    EXPECT_EQ(clu_check_output(*l, n, &result), "");
    EXPECT_EQ(result, 0);
    n = clu_fill_clusters(*l, {{{5, 6, 70}}, {{8, 2, -30}, {9, 9, 10}}, {{12, 4, 7}}});
    EXPECT_EQ(clu_check_output(*l, n, &result), "");
    EXPECT_EQ(result, 0);

    // A first header with col0 = 0.
    l->at(0, 1) = 0;
    // A header needs a negative first column, so 0 fails. The report shows the entry, its
    // neighbours and the last header accepted; at the first header that is the start guard, hence
    // pos=0.
    EXPECT_EQ(clu_check_output(*l, n, &result),
              "Error, clist layout wrong, position= 1\n"
              "entry   : 0, 1, 70\n"
              "prev_1  : -65536, -65536\n"
              "foll_1  : 5, 6\n"
              "foll_2  : -1, 2\n"
              "p_entry : -65536, -65536, 0 (pos=0)\n"
              "\nHit return to continue : ");
    EXPECT_EQ(result, -1);
    // Restored so that the guard is the one thing wrong in the next check.
    l->at(0, 1) = -1;

    // Start guard (-1, -1, 0).
    l->at(0, 0) = l->at(1, 0) = -1;
    // A wrong guard gets a report of its own with both ends of the list and no position.
    EXPECT_EQ(clu_check_output(*l, n, &result),
              "Error, virtual peaks of clist missing !\n"
              "start : -1, -1, 0\n"
              "end   : 65536, 65536, 0\n"
              "\nHit return to continue : ");
    EXPECT_EQ(result, -1);
    l->at(0, 0) = l->at(1, 0) = -kPlistGuard;
}

// Member counts that would make the walk stand still, run backwards or
// jump past the end guard fail at that header; only entries of the list are
// printed.
TEST(ClusterLayout, BrokenMemberCountsFailAtTheirHeader) {
    auto l = std::make_unique<ColumnPeakList>();
    struct Case {
        int header;
        std::int32_t members;
        const char* first_line;
        int numbered;  // clusters the statistics number before it
    };
    // The intact list has headers at 1, 3 and 6 and its end guard at 8. Five members at 3 would
    // reach 3 + 5 = 8, the guard itself, so header 3 fails. Three members end at 6 and pass, but
    // the walk then lands on 7, a peak with w1 = 12, and fails there with two clusters already
    // numbered.
    const Case cases[] = {
        {3, 0, "Error, clist layout wrong, position= 3\n", 1},
        {3, -4, "Error, clist layout wrong, position= 3\n", 1},
        {3, 5, "Error, clist layout wrong, position= 3\n", 1},
        {3, 3, "Error, clist layout wrong, position= 7\n", 2},
        {6, 2, "Error, clist layout wrong, position= 6\n", 2},
        {1, 70000, "Error, clist layout wrong, position= 1\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        const int n = clu_fill_clusters(*l, {{{5, 6, 70}}, {{8, 2, -30}, {9, 9, 10}}, {{12, 4, 7}}});
        ASSERT_EQ(n, 9);
        l->at(1, c.header) = c.members;
        // Marks beyond the list: none of them may be printed.
        for (int k = n; k < n + 3; ++k) l->at(0, k) = l->at(1, k) = l->at(2, k) = 77777;
        int result = 0;
        const std::string out = clu_check_output(*l, n, &result);
        EXPECT_EQ(result, -1);
        // rfind with start position 0 matches at the very beginning or not at all, so this tests
        // how the output starts.
        EXPECT_EQ(out.rfind(c.first_line, 0), 0u) << out;
        // A failure at position 7 is the critical one: its second following entry would be index
        // 9, the first mark beyond the list.
        EXPECT_EQ(out.find("77777"), std::string::npos) << out;
        EXPECT_NE(out.find("p_entry : "), std::string::npos) << out;
        for (int k = n; k < n + 3; ++k) l->at(0, k) = l->at(1, k) = l->at(2, k) = 0;

        // The statistics stop at the same header.
        std::vector<ClusterInfo> infos(kClusterMax);
        // Whatever the statistics print is captured and dropped. They run after the layout check
        // because they change the list: headers get numbers and members are sorted.
        testing::internal::CaptureStdout();
        const int count = clist_cluster_stats(l.get(), n, infos);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(count, c.numbered);
        EXPECT_EQ(infos[0].members, count);
    }
}

TEST(ClusterStats, NumbersSortsAndMeasuresClusters) {
    auto l = std::make_unique<ColumnPeakList>();
    const int n = clu_fill_clusters(*l, {{{10, 20, 5}, {12, 20, -9}}, {{30, 40, 3}}, {{1, 1, 2}, {3, 7, 8}, {2, 4, -4}}});
    std::vector<ClusterInfo> infos(kClusterMax);
    EXPECT_EQ(clist_cluster_stats(l.get(), n, infos), 3);
    // Slot 0 is a summary whose members field holds the number of clusters; the clusters
    // themselves start at slot 1.
    EXPECT_EQ(infos[0].members, 3);
    EXPECT_EQ(infos[0].header_index, 0);
    // Sizes 2, 1 and 3 put the headers at 1, 1 + 3 = 4 and 4 + 2 = 6. Each header's first column
    // changes from -1 to minus its cluster number.
    const int headers[] = {1, 4, 6};
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(l->at(0, headers[k - 1]), -k);
        EXPECT_EQ(infos[static_cast<std::size_t>(k)].header_index, headers[k - 1]);
    }
    // Members by falling |intensity|, positions moved along.
    EXPECT_EQ((CluPeak{l->at(0, 2), l->at(1, 2), l->at(2, 2)}), (CluPeak{12, 20, -9}));
    EXPECT_EQ((CluPeak{l->at(0, 7), l->at(1, 7), l->at(2, 7)}), (CluPeak{3, 7, 8}));
    EXPECT_EQ(l->at(2, 8), -4);
    EXPECT_EQ(l->at(2, 9), 2);

    const ClusterInfo& a = infos[1];
    EXPECT_EQ(a.members, 2);
    // Taken from the header, so it remains 5 although sorting has moved the stronger -9 to the
    // front.
    EXPECT_EQ(a.seed_intensity, 5);
    EXPECT_EQ(a.reserved[0], 0);
    // With several members the centre is (min + max + 1) / 2 and the half width (max - min + 1) /
    // 2. For w1 from 10 to 12 that gives 11.5 and 1.5; for w2, where both are 20, it gives 20.5
    // and 0.5.
    EXPECT_FLOAT_EQ(a.centre_w1, 11.5f);
    EXPECT_FLOAT_EQ(a.centre_w2, 20.5f);
    EXPECT_FLOAT_EQ(a.half_w1, 1.5f);
    EXPECT_FLOAT_EQ(a.half_w2, 0.5f);
    const ClusterInfo& b = infos[2];
    EXPECT_EQ(b.members, 1);
    // A single member is treated differently: the centre is its own position without the added
    // half, and the half width is 1.
    EXPECT_FLOAT_EQ(b.centre_w1, 30.0f);
    EXPECT_FLOAT_EQ(b.centre_w2, 40.0f);
    EXPECT_FLOAT_EQ(b.half_w1, 1.0f);
    EXPECT_FLOAT_EQ(b.half_w2, 1.0f);
    EXPECT_FLOAT_EQ(infos[3].centre_w1, 2.5f);
    EXPECT_FLOAT_EQ(infos[3].half_w2, 3.5f);

    // No list: no clusters.
    infos[0].members = 99;
    // A count of 0 still rewrites the summary slot, so the 99 from before can't pass for a result.
    EXPECT_EQ(clist_cluster_stats(l.get(), 0, infos), 0);
    EXPECT_EQ(infos[0].members, 0);
}

TEST(ClusterStats, CountIsCappedWithListError5) {
    auto l = std::make_unique<ColumnPeakList>();
    std::vector<CluCluster> many;
    for (int k = 0; k < kClusterMax + 5; ++k) many.push_back({{k + 1, 1, 10}});
    const int n = clu_fill_clusters(*l, many);
    std::vector<ClusterInfo> infos(kClusterMax);
    CluMessages messages;
    // One less than the array size, because slot 0 is taken by the summary. The same rule gives 3
    // clusters for the array of 4 below.
    EXPECT_EQ(clist_cluster_stats(l.get(), n, infos), kClusterMax - 1);
    EXPECT_EQ(infos[0].members, kClusterMax - 1);
    EXPECT_EQ(g_clu_boxes, std::vector<std::string>{"LIST ERROR 5:\n  \nMaximum number (16382) of clusters reached"});
    // A smaller array is filled as far as it goes.
    std::vector<ClusterInfo> few(4);
    EXPECT_EQ(clist_cluster_stats(l.get(), n, few), 3);
}

TEST(ClusterSingles, CapAt16380Clusters) {
    auto plist = std::make_unique<ColumnPeakList>();
    auto clist = std::make_unique<ColumnPeakList>();
    std::vector<CluPeak> peaks;
    for (int i = 1; i <= 16388; ++i) peaks.push_back({i, i, i});
    const int n = clu_fill(*plist, peaks);
    ASSERT_EQ(n, 16390);
    int cn = 0;
    CluMessages messages;
    ASSERT_EQ(clist_single_clusters(plist.get(), n, clist.get(), &cn), 0);
    // Two guards plus 16,380 clusters of two entries each. Reaching the cap shows a box, yet the
    // call returns 0 and leaves a well-formed list.
    EXPECT_EQ(cn, 32762);
    EXPECT_EQ(clu_clusters(*clist, cn).size(), 16380u);
    ASSERT_EQ(g_clu_boxes.size(), 1u);
    EXPECT_NE(g_clu_boxes[0].find("Maximum number (16382) of clusters reached"), std::string::npos);
}

TEST(ClusterReadouts, CentreMeanAndMaximum) {
    auto l = std::make_unique<ColumnPeakList>();
    // The read-outs take the list index of a header, not a cluster number. The sizes 2, 2, 2, 1, 2
    // and 3 put the headers at 1, 4, 7, 10, 12 and 15.
    clu_fill_clusters(*l, {{{10, 20, 100}, {20, 30, 300}}, {{7, 8, -5}, {9, 9, -7}}, {{10, 20, 100}, {20, 40, -100}},
                           {{30, 40, -12}}, {{10, 20, 1000}, {14, 24, -999}},
                           {{10, 10, 500}, {12, 10, 500}, {14, 10, -100}}});
    double w1 = -1, w2 = -1;
    // The centre is weighted by intensity: (10 * 100 + 20 * 300) / 400 = 17.5 for w1. The return
    // value is the mean intensity, 400 / 2 = 200.
    EXPECT_DOUBLE_EQ(clist_cluster_centre(l.get(), 1, &w1, &w2), 200.0);
    EXPECT_DOUBLE_EQ(w1, 17.5);
    EXPECT_DOUBLE_EQ(w2, 27.5);
    // The same intensity as above, but the positions are averaged without weights: (10 + 20) / 2 =
    // 15.
    EXPECT_DOUBLE_EQ(clist_cluster_mean(l.get(), 1, &w1, &w2), 200.0);
    EXPECT_DOUBLE_EQ(w1, 15.0);
    EXPECT_DOUBLE_EQ(w2, 25.0);
    int p1 = -1, p2 = -1;
    EXPECT_EQ(clist_cluster_max(l.get(), 1, &p1, &p2), 300);
    EXPECT_EQ(p1, 20);
    EXPECT_EQ(p2, 30);
    EXPECT_EQ(clist_cluster_max_intensity(l.get(), 1), 300);

    // No positive member.
    p1 = p2 = -1;
    // With several members the maximum counts positive intensities alone; if there are none it
    // returns 0 and leaves the positions untouched.
    EXPECT_EQ(clist_cluster_max(l.get(), 4, &p1, &p2), 0);
    EXPECT_EQ(p1, -1);
    EXPECT_EQ(p2, -1);
    EXPECT_EQ(clist_cluster_max_intensity(l.get(), 4), 0);

    // Intensities that cancel: the first member of largest magnitude.
    EXPECT_DOUBLE_EQ(clist_cluster_centre(l.get(), 7, &w1, &w2), 0.0);
    EXPECT_DOUBLE_EQ(w1, 10.0);
    EXPECT_DOUBLE_EQ(w2, 20.0);

    // Nearly cancelling: the weighted centre would lie at -3986, -3976;
    // the member of largest magnitude instead.
    EXPECT_DOUBLE_EQ(clist_cluster_centre(l.get(), 12, &w1, &w2), 0.5);
    EXPECT_DOUBLE_EQ(w1, 10.0);
    EXPECT_DOUBLE_EQ(w2, 20.0);
    // Mixed signs with the centre among the members: the weighted centre.
    clist_cluster_centre(l.get(), 15, &w1, &w2);
    // (10 * 500 + 12 * 500 - 14 * 100) / (500 + 500 - 100), about 10.67, which lies between the
    // members at 10 and 14.
    EXPECT_DOUBLE_EQ(w1, 9600.0 / 900.0);
    EXPECT_DOUBLE_EQ(w2, 10.0);

    // One member: its own position and intensity.
    EXPECT_DOUBLE_EQ(clist_cluster_centre(l.get(), 10, &w1, &w2), -12.0);
    EXPECT_DOUBLE_EQ(w1, 30.0);
    EXPECT_DOUBLE_EQ(w2, 40.0);
    // A lone member is returned as it is, even when negative, unlike the all-negative pair at
    // header 4.
    EXPECT_EQ(clist_cluster_max(l.get(), 10, &p1, &p2), -12);
    EXPECT_EQ(p1, 30);
    EXPECT_EQ(clist_cluster_max_intensity(l.get(), 10), -12);

    // A member count past the block reads nothing.
    l->at(1, 10) = kPlistLength;
    // Set to -1 to show that a refused read-out returns 0 without writing positions. The last call
    // passes a header index that is itself just past the block.
    w1 = w2 = -1;
    EXPECT_DOUBLE_EQ(clist_cluster_mean(l.get(), 10, &w1, &w2), 0.0);
    EXPECT_DOUBLE_EQ(w1, -1.0);
    EXPECT_EQ(clist_cluster_max_intensity(l.get(), kPlistLength), 0);
}

// The picking and clustering fields of the header are stored with the data
// set: threshold D8 with its flag (bit 17), distances D2/D3, mode D4,
// maximum size D10 and level D11.
TEST(ClusterHeaderFields, SurviveWriteAndRead) {
    vexa_test::TempDir dir;
    vexa_test::DataSetDir d(dir.path());
    d.params_2d(16, 16, 16, 16, 0);
    vexa_test::write_bytes(d.file("2rr"), std::string(16 * 16 * 4, '\0'));
    SpectrumHeader h{};
    ASSERT_EQ(fb_read(&h, d.file("2rr").c_str()), 0);
    // A freshly made data set reads back with a maximum size of 32 and a level of 0.2. The values
    // stored below differ from these, so the second read can't succeed on them.
    EXPECT_EQ(h.D10, 32);
    EXPECT_FLOAT_EQ(h.D11, 0.2f);
    h.D2 = 3;
    h.D3 = 5;
    h.D4 = 2;
    h.D8 = 123456;
    h.D10 = 7;
    h.D11 = 0.35f;
    h.status_bits |= 1u << 17;
    ASSERT_EQ(fb_write(&h), 0);
    // A new zeroed header, so the values checked below must come from the file.
    SpectrumHeader back{};
    ASSERT_EQ(fb_read(&back, d.file("2rr").c_str()), 0);
    EXPECT_EQ(back.D2, 3);
    EXPECT_EQ(back.D3, 5);
    EXPECT_EQ(back.D4, 2);
    EXPECT_EQ(back.D8, 123456);
    EXPECT_EQ(back.D10, 7);
    // Compared exactly, because storing the float must not change it at all.
    EXPECT_EQ(back.D11, 0.35f);
    EXPECT_TRUE(back.status_bits & (1u << 17));
}

// The two regions of a data set's stored lists, in both byte orders.
class ClusterRegions : public ::testing::Test {
protected:
    // Replaces the fixed path from clu_header with one in the temporary directory, since the list
    // blocks are really written there. The order argument selects the byte order in which they are
    // stored.
    SpectrumHeader region_header(int distance, std::uint32_t order) const {
        SpectrumHeader h = clu_header(distance, distance, 0, 32, 0.2f);
        std::snprintf(h.path, sizeof h.path, "%s", dir_.file("2rr").c_str());
        h.DataTypeCode = kDataNmr;
        h.dim_code = 2;
        h.BYTORDP = order;
        return h;
    }
    // Writes the peaks as the stored list ext and overwrites plist_ on the way. That does no harm
    // to a later cluster_two_regions call, which reads its input from the stored lists.
    void store(const SpectrumHeader& h, const char* ext, const std::vector<CluPeak>& peaks) {
        const int n = clu_fill(*plist_, peaks);
        ASSERT_GT(write_plist_block(&h, ext, plist_.get(), n), 0);
    }
    // Reads into clist_, replacing what cluster_two_regions left there, so what is checked is the
    // stored block.
    std::vector<CluCluster> stored_clusters(const SpectrumHeader& h, const char* ext) {
        int n = 0;
        EXPECT_EQ(read_plist_block(&h, ext, clist_.get(), &n), 0);
        return clu_clusters(*clist_, n);
    }

    vexa_test::TempDir dir_;
    std::unique_ptr<ColumnPeakList> plist_ = std::make_unique<ColumnPeakList>();
    std::unique_ptr<ColumnPeakList> clist_ = std::make_unique<ColumnPeakList>();
};

TEST_F(ClusterRegions, BothListsJoinedIntoC1l) {
    for (std::uint32_t order : {0u, 1u}) {
        SCOPED_TRACE(order);
        // Distance 0 leaves each peak on its own. The clusters of p1l come first and those of p2l
        // follow, which is why 30 stands ahead of -70.
        SpectrumHeader h = region_header(0, order);
        store(h, "p1l", {{5, 5, 50}, {5, 6, 40}, {9, 2, 30}});
        store(h, "p2l", {{20, 30, -70}, {21, 30, 60}});
        ASSERT_EQ(cluster_two_regions(&h, plist_.get(), clist_.get()), 1);
        EXPECT_EQ(stored_clusters(h, "c1l"),
                  (std::vector<CluCluster>{{{5, 5, 50}}, {{5, 6, 40}}, {{9, 2, 30}}, {{20, 30, -70}}, {{21, 30, 60}}}));
        // The second list is still written, with nothing but its guards, so reading it succeeds.
        EXPECT_TRUE(stored_clusters(h, "c2l").empty());

        // With distances the neighbours form clusters.
        h = region_header(1, order);
        store(h, "p1l", {{5, 5, 50}, {5, 6, 40}, {9, 2, 30}});
        store(h, "p2l", {{20, 30, -70}, {21, 30, 60}});
        ASSERT_EQ(cluster_two_regions(&h, plist_.get(), clist_.get()), 1);
        EXPECT_EQ(stored_clusters(h, "c1l"), (std::vector<CluCluster>{{{5, 5, 50}, {5, 6, 40}}, {{9, 2, 30}},
                                                                       {{20, 30, -70}, {21, 30, 60}}}));
    }
}

TEST_F(ClusterRegions, StopsAtTheFailingStep) {
    vexa_test::ScopedCwd cwd(dir_.path());  // the log of the windowless mode
    SpectrumHeader h = region_header(1, 0);
    // No list is stored yet, so reading p1l fails with -1. With p1l in place the missing p2l gives
    // -5.
    EXPECT_EQ(cluster_two_regions(&h, plist_.get(), clist_.get()), -1);
    store(h, "p1l", {{5, 5, 50}});
    EXPECT_EQ(cluster_two_regions(&h, plist_.get(), clist_.get()), -5);
    // An unsorted p1l is refused by the clustering.
    store(h, "p1l", {{5, 5, 50}, {3, 3, 10}});
    // store() sorts the two peaks to w1 = 3 and 5. Changing the first to 9 breaks the order, and
    // the block is written directly, with 4 entries counting the guards, so that it isn't sorted
    // again.
    plist_->at(0, 1) = 9;
    ASSERT_GT(write_plist_block(&h, "p1l", plist_.get(), 4), 0);
    // The answer is -2 although p2l is still missing, so p1l is clustered before p2l is read.
    EXPECT_EQ(cluster_two_regions(&h, plist_.get(), clist_.get()), -2);
}

TEST_F(ClusterRegions, LongListsShowTheInfoLine) {
    SpectrumHeader h = region_header(1, 0);
    std::vector<CluPeak> peaks;
    // Steps of 2 with distance 1 keep all peaks apart.
    for (int i = 1; i <= 3000; ++i) peaks.push_back({2 * i, 7, 100});
    // An empty p2l has to exist, or the call would stop with -5.
    store(h, "p2l", {});
    // Dropping 2 of the 3,000 peaks leaves 2,998 + 2 guards = 3,000 entries, which show no info
    // line. Dropping 1 gives 3,001, the first count that does.
    for (int extra : {-2, -1}) {
        SCOPED_TRACE(extra);
        std::vector<CluPeak> list(peaks.begin(), peaks.end() + extra);
        store(h, "p1l", list);  // 3,000 and 3,001 entries with the guards
        CluMessages messages;
        ASSERT_EQ(cluster_two_regions(&h, plist_.get(), clist_.get()), 1);
        const std::vector<std::string> want =
            extra == -1 ? std::vector<std::string>{"Calculating clusters ...", ""} : std::vector<std::string>{};
        EXPECT_EQ(g_clu_info, want);
    }
}

}  // namespace
