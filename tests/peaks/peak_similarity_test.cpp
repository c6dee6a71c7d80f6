#include "peaks/peak_similarity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "data/fb_lib.h"
#include "viewer/model/Viewer_objects.h"

namespace {

// An object whose data set 0 has the peaks at the given shifts (ppm; 1D:
// w2 only; 2D: {w1, w2} pairs) on axes of 0.001 ppm per point from 10 down.
struct SimilarityObject {
    std::unique_ptr<ViewerObject> object;
    SimilarityObject(ObjectKind kind, const std::vector<std::vector<double>>& shifts,
                     const std::vector<const char*>& names = {}) {
        object = new_object(kind);
        SpectrumHeader* h = object_data_header(object.get(), 0);
        h->dim_code = kind == kKind2D ? 2 : 1;
        for (int a = 0; a < 2; ++a) {
            h->low_edge[a] = 0.0f;
            h->width[a] = 10.0f;
            h->SI[a] = 10000;
            h->step[a] = 0.001f;
        }
        std::vector<PeakRecord> peaks(shifts.size());
        for (std::size_t k = 0; k < shifts.size(); ++k) {
            const std::vector<double>& s = shifts[k];
            peaks[k].w2 = static_cast<float>((10.0 - s.back()) / 0.001);
            if (s.size() > 1) peaks[k].w1 = static_cast<float>((10.0 - s[0]) / 0.001);
            peaks[k].volume = 1.0 + static_cast<double>(k);
            if (k < names.size()) std::snprintf(peaks[k].name, sizeof peaks[k].name, "%s", names[k]);
        }
        set_peak_list(object.get(), 0, peaks);
    }
    ~SimilarityObject() { free_object(&object); }
    ViewerObject* get() { return object.get(); }
};

TEST(PeakSimilarity, OneDimensionalScores) {
    const float tol[2] = {0.02f, 0.02f};
    SimilarityObject a(kKind1D, {{1.0}, {2.0}, {3.0}, {4.0}});
    SimilarityObject same(kKind1D, {{1.0}, {2.0}, {3.0}, {4.0}});
    float cosine = -1.0f;
    EXPECT_NEAR(peak_list_similarity(a.get(), same.get(), 0, 0, tol, 0, 0, &cosine, 0), 1.0, 1e-4);
    EXPECT_NEAR(cosine, 1.0f, 1e-6);
    SimilarityObject shifted(kKind1D, {{1.01}, {2.01}, {3.01}, {4.01}});
    EXPECT_NEAR(peak_list_similarity(a.get(), shifted.get(), 0, 0, tol, 0, 0, nullptr, 0), 0.75, 2e-3);
    // Name filter 1 and an unnamed reference: nothing allowed.
    EXPECT_EQ(peak_list_similarity(a.get(), same.get(), 0, 0, tol, 0, 0, nullptr, kSimilarityNamedOnly), 0.0);

    // Ten B peaks, three of them far from every A peak.
    SimilarityObject ten(kKind1D, {{1.0}, {2.0}, {3.0}, {4.0}, {1.0}, {2.0}, {3.0}, {7.0}, {8.0}, {9.0}});
    EXPECT_EQ(peak_list_similarity(a.get(), ten.get(), 0, 0, tol, kSimilarityMissesAllowed, 2, nullptr, 0), 0.0);
    EXPECT_GT(peak_list_similarity(a.get(), ten.get(), 0, 0, tol, kSimilarityMissesAllowed, 3, nullptr, 0), 0.0);
    // Every allowed A peak must be matched: 4.0 has no B partner here.
    SimilarityObject three(kKind1D, {{1.0}, {2.0}, {3.0}});
    EXPECT_EQ(peak_list_similarity(a.get(), three.get(), 0, 0, tol, kSimilarityAllReferenceMatched, 0, nullptr, 0),
              0.0);

    SimilarityObject two_d(kKind2D, {{1.0, 1.0}});
    cosine = -1.0f;
    EXPECT_EQ(peak_list_similarity(two_d.get(), a.get(), 0, 0, tol, 0, 0, &cosine, 0), 0.0);
    EXPECT_EQ(cosine, 0.0f);
    SimilarityObject empty(kKind1D, {});
    EXPECT_EQ(peak_list_similarity(a.get(), empty.get(), 0, 0, tol, 0, 0, nullptr, 0), 0.0);
}

// The 2D choice compares |dw1| + |dw2| of a candidate with the same distance
// of the current choice: offsets of opposite sign do not cancel, and the
// order of the reference peaks does not matter.
TEST(PeakSimilarity, TwoDimensionalChoiceTakesTheNearestPeak) {
    SimilarityObject b(kKind2D, {{5.0, 5.0}});
    const struct {
        const char* name;
        float tolerance;
        std::vector<std::vector<double>> first, second;
        double score;
    } cases[] = {
        // (+0.05, -0.05) and the exact peak: the exact one, score 1.
        {"cancelling offsets", 0.1f, {{4.95, 5.05}, {5.0, 5.0}}, {{5.0, 5.0}, {4.95, 5.05}}, 1.0},
        // (+0.01, -0.01) against (+0.005, +0.005): the second, S / N = 0.01 / 0.04.
        {"nearer by distance", 0.02f, {{4.99, 5.01}, {4.995, 4.995}}, {{4.995, 4.995}, {4.99, 5.01}},
         (1 - 0.01 / 0.04 + 1) / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const float tol[2] = {c.tolerance, c.tolerance};
        SimilarityObject one(kKind2D, c.first), other(kKind2D, c.second);
        EXPECT_NEAR(peak_list_similarity(one.get(), b.get(), 0, 0, tol, 0, 0, nullptr, 0), c.score, 2e-3);
        EXPECT_NEAR(peak_list_similarity(other.get(), b.get(), 0, 0, tol, 0, 0, nullptr, 0), c.score, 2e-3);
    }
}

}  // namespace
