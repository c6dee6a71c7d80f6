/*
 * Projects peaks picked in a J-resolved spectrum onto a 1D spectrum and checks position, group,
 * name and volume of the results. Header builders describe both spectra, and JresBuffers holds the
 * peak and volume tables passed to jres_peaks_to_1d. In these tables record 0 carries the count
 * and the peaks start at record 1, so they have to be filled through add before the call.
 */
#include "peaks/jres_peaks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "data/fb_lib.h"
#include "display/window_lib.h"
#include "patterns/tlist_lib.h"

namespace {

// axis 1 (couplings): SF, width from low, SI; axis 2: SF 500, 10 ppm from 0.
SpectrumHeader jres_header(float sf1, float width1, float low1, int si1) {
    SpectrumHeader h;
    fb_init_2d_plain(&h, "/x/2rr", kDataNmr, si1, 8192, 0.0f, 1.0f, 0.0f, 1.0f);
    h.SF[0] = sf1;
    h.SF[1] = 500.0f;
    h.width[0] = width1;
    h.low_edge[0] = low1;
    h.width[1] = 10.0f;
    h.low_edge[1] = 0.0f;
    // Has to follow the assignments above, since it computes the dependent header fields from
    // them.
    fb_derive(&h);
    return h;
}

SpectrumHeader jres_target() {
    SpectrumHeader h;
    fb_init_1d(&h, "/x/1r", kDataNmr, 16384, 0.0f, 10.0f);
    for (int a = 0; a < 2; ++a) {
        h.SF[a] = 500.0f;
        h.width[a] = 10.0f;
        h.low_edge[a] = 0.0f;
    }
    fb_derive(&h);
    return h;
}

// The input tables hold 8 records, one of them the count, so add may be called at most seven times
// per instance.
struct JresBuffers {
    std::vector<UserPeak> in = std::vector<UserPeak>(8), out = std::vector<UserPeak>(kJresOutputRecords);
    std::vector<VolumeRecord> in_v = std::vector<VolumeRecord>(8), out_v = std::vector<VolumeRecord>(kJresOutputRecords);
    void add(float w1, float w2, const char* name = "") {
        const int k = ++in[0].number;
        in[k].w1 = w1;
        in[k].w2 = w2;
        in[k].number = static_cast<int16_t>(k);
        std::snprintf(in[k].name, sizeof in[k].name, "%s", name);
        // Record k gets volume 100 * k, which lets a test tell where a volume came from after
        // sorting.
        in_v[k].volume = 100.0f * k;
        in_v[0].count = static_cast<int16_t>(k);
    }
};

TEST(JresProjection, LineLandsAtShiftPlusCoupling) {
    const SpectrumHeader j = jres_header(500.0f, 0.2f, -0.1f, 256);
    const SpectrumHeader t = jres_target();
    JresBuffers b;
    // Column 6553.6 is 80% of 8192, leaving 20% of 10 ppm, a shift of 2.0. Row 118.04 lies 8.96
    // rows before zero coupling at 127, and 8.96 * 0.2 / 256 adds 0.007 ppm. The name ends at its
    // control character.
    b.add(118.04f, 6553.6f, "H1\x07tail");
    ASSERT_EQ(jres_peaks_to_1d(&j, b.in.data(), b.in_v.data(), &t, b.out.data(), b.out_v.data(), 5.0f, 20.0f), 0);
    ASSERT_EQ(b.out[0].number, 1);
    float ppm = 0.0f;
    unit_point_to_value(&t, 2, b.out[1].w2 + 1.0f, &ppm);
    EXPECT_NEAR(ppm, 2.007, 1e-5);
    EXPECT_EQ(b.out[1].w1, 0.0f);
    EXPECT_EQ(b.out[1].kind, 1);
    EXPECT_STREQ(b.out[1].name, "H1");
    EXPECT_EQ(b.out_v[1].volume, 100.0f);
    EXPECT_EQ(b.out_v[0].count, 1);
}

TEST(JresProjection, CouplingLimitGroupsAndVolumesFollowTheSort) {
    // 0.25 ppm from -0.125 on 256 points at 512 MHz: w1 119 is J = 4.0 Hz.
    const SpectrumHeader j = jres_header(512.0f, 0.25f, -0.125f, 256);
    const SpectrumHeader t = jres_target();
    // The limit is inclusive: 4.0 Hz passes at 4.0 and is dropped at 3.99. A row is exactly 0.5 Hz
    // here, so rounding does not blur the comparison. The input volumes may be null.
    for (float limit : {4.0f, 3.99f}) {
        JresBuffers b;
        b.add(119.0f, 4000.0f);
        jres_peaks_to_1d(&j, b.in.data(), nullptr, &t, b.out.data(), b.out_v.data(), 5.0f, limit);
        EXPECT_EQ(b.out[0].number, limit == 4.0f ? 1 : 0);
    }
    JresBuffers b;
    // Given out of w2 order; three at one shift, one 10 Hz (more than 5) away.
    b.add(127.0f, 4100.0f, "d");
    // Rows 127, 130 and 125 are couplings of 0, -1.5 and 1 Hz, so these three stay within 5 Hz of
    // each other after projection.
    b.add(127.0f, 4000.0f, "a");
    b.add(130.0f, 4000.0f, "b");
    b.add(125.0f, 4000.0f, "c");
    jres_peaks_to_1d(&j, b.in.data(), b.in_v.data(), &t, b.out.data(), b.out_v.data(), 5.0f, 20.0f);
    ASSERT_EQ(b.out[0].number, 4);
    EXPECT_EQ(b.out_v[0].count, 4);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(b.out[k].kind, 1) << k;
    EXPECT_EQ(b.out[4].kind, 2);
    EXPECT_STREQ(b.out[4].name, "d");
    EXPECT_EQ(b.out_v[4].volume, 100.0f);  // d was record 1
    // The record number travels with its peak, so this proves that volumes were reordered together
    // with the peaks.
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(b.out_v[k].volume, 100.0f * b.out[k].number) << k;
}

}  // namespace
