// The singular value decomposition against values computed outside the
// project (a numerical library of another language, double precision):
// singular values, left and right singular vectors up to their sign.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numerics/math_lib_fit.h"

namespace {

struct SvdFixture {
    const char* name;
    int m, n;
    std::vector<double> a;   // row-major m x n
    std::vector<double> s;   // singular values, largest first
    std::vector<double> u;   // row-major m x n, column j for s[j]
    std::vector<double> vt;  // row-major n x n, row j for s[j]
    int unique;              // the leading singular triples that are unique
};

const SvdFixture kFixtures[] = {
    {"tall 4 x 3",
     4,
     3,
     {2.0, -1.0, 0.5, 1.0, 3.0, -2.0, 0.0, 1.5, 4.0, -1.0, 0.25, 1.0},
     {4.639053700835501, 3.5179452777093188, 2.380281870663045},
     {-0.059042137925482546, -0.21782763223389215, -0.8998532706521845, 0.47931847113948217, 0.8471578881996152,
      -0.17512092142103775, -0.8422664216535107, 0.48135323627036425, -0.14267969237457612, -0.23948925681267755,
      0.056335575159861206, 0.37314777174882013},
     {0.12949267045410653, 0.037448500462326506, -0.9908729777886709, 0.10095866209813084, 0.9935956273044309,
      0.05074522587269503, -0.9864273905594976, 0.10660834495778723, -0.1248826006269162},
     3},
    {"symmetric 3 x 3",
     3,
     3,
     {4.0, 1.0, -2.0, 1.0, 2.0, 0.0, -2.0, 0.0, 3.0},
     {5.732050807568878, 2.2679491924311224, 1.0000000000000002},
     {-0.7886751345948129, 0.21132486540518713, -0.5773502691896258, -0.2113248654051872, 0.788675134594813,
      0.577350269189626, 0.5773502691896257, 0.5773502691896258, -0.577350269189626},
     {-0.7886751345948131, -0.21132486540518713, 0.5773502691896256, 0.21132486540518722, 0.7886751345948126,
      0.5773502691896262, -0.5773502691896258, 0.577350269189626, -0.5773502691896257},
     3},
    // Rank one: the second value is 0 and its vectors are not unique.
    {"rank one 3 x 2",
     3,
     2,
     {1.0, 2.0, 2.0, 4.0, 3.0, 6.0},
     {8.366600265340756, 8.881784197001252e-16},
     {-0.2672612419124245, 0.9561828874675147, -0.5345224838248488, -0.04390192218731975, -0.8017837257372731,
      -0.2894596810309585},
     {-0.4472135954999578, -0.8944271909999159, -0.8944271909999159, 0.4472135954999578},
     1},
};

// The largest difference of two vectors, after flipping b's sign when that
// brings it nearer.
double up_to_sign(const std::vector<double>& a, const std::vector<double>& b) {
    double same = 0.0, flipped = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        same = std::max(same, std::fabs(a[i] - b[i]));
        flipped = std::max(flipped, std::fabs(a[i] + b[i]));
    }
    return std::min(same, flipped);
}

TEST(SvdFixture, ValuesAndVectorsMatchTheOutsideComputation) {
    for (const SvdFixture& f : kFixtures) {
        SCOPED_TRACE(f.name);
        std::vector<double> a = f.a, w(static_cast<std::size_t>(f.n)), vt(static_cast<std::size_t>(f.n) * f.n);
        ASSERT_EQ(svd(a.data(), f.m, f.n, w.data(), vt.data()), 0);
        std::vector<bool> used(static_cast<std::size_t>(f.n), false);
        for (int j = 0; j < f.n; ++j) {
            // The singular value wherever the decomposition put it.
            int k = -1;
            for (int c = 0; c < f.n; ++c)
                if (!used[static_cast<std::size_t>(c)] &&
                    std::fabs(w[static_cast<std::size_t>(c)] - f.s[static_cast<std::size_t>(j)]) < 1e-10)
                    k = c;
            ASSERT_GE(k, 0) << "no singular value " << f.s[static_cast<std::size_t>(j)];
            used[static_cast<std::size_t>(k)] = true;
            EXPECT_GE(w[static_cast<std::size_t>(k)], 0.0);
            if (j >= f.unique) continue;
            std::vector<double> u_got, u_want, v_got, v_want;
            for (int i = 0; i < f.m; ++i) {
                u_got.push_back(a[static_cast<std::size_t>(i * f.n + k)]);
                u_want.push_back(f.u[static_cast<std::size_t>(i * f.n + j)]);
            }
            for (int i = 0; i < f.n; ++i) {
                v_got.push_back(vt[static_cast<std::size_t>(k * f.n + i)]);
                v_want.push_back(f.vt[static_cast<std::size_t>(j * f.n + i)]);
            }
            EXPECT_LT(up_to_sign(u_got, u_want), 1e-10) << "left vector " << j;
            EXPECT_LT(up_to_sign(v_got, v_want), 1e-10) << "right vector " << j;
        }
    }
}

}  // namespace
