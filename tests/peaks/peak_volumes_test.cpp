// Peak volumes by segmentation: chunks of at most 16,380 peaks, each seeded
// by its own peaks, results stored only when every chunk succeeded.
#include "peaks/peak_volumes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "data/fb_lib.h"
#include "patterns/list_lib.h"
#include "patterns/patterns_register.h"
#include "common/temp_dir.h"
#include "data/io_base.h"
#include "demo_data.h"
#include <unistd.h>
#include <memory>
#include <utility>

namespace {

// Checks peak volume integration in two ways: with fake segmentation services that log each call,
// and with the registered services on a small spectrum written for the test. The fakes share two
// globals, the call log and the index of the call to fail, which the fixture resets before each of
// its tests. The fake integrator builds a volume from its call number and the peak's place in the
// chunk, so a volume tells which call wrote it.
struct VolumeCall {
    int peaks;        // count in UserPeak record 0
    float first_w1;   // w1 of the chunk's first peak
    int cluster_entries;
};
std::vector<VolumeCall> g_volume_calls;
// Compared with the zero-based index of the call just logged, so -1 matches no call.
int g_volume_fail_on_call = -1;

int volume_fake_stats(ColumnPeakList*, int cn, std::span<ClusterInfo> infos) {
    // Takes off the two guards and halves the rest, a header and a member per peak: cn = 4 gives 1
    // peak.
    const int n = (cn - 2) / 2;
    if (!infos.empty()) infos[0].members = n;
    return n;
}

int volume_fake_integrate(SpectrumHeader*, const Region*, const GrRect*, int, std::span<const std::int32_t> list,
                          std::span<const std::int32_t>, std::span<const std::byte> peaks,
                          std::span<std::byte> volumes, int mode, int) {
    EXPECT_EQ(mode, 2);
    std::int16_t n = 0;
    std::memcpy(&n, peaks.data(), 2);
    float w1 = 0.0f;
    std::memcpy(&w1, peaks.data() + 132 + 12, 4);
    // The cluster list: header and member per peak between the guards; the
    // end guard follows the last member.
    int entries = 1;
    while (entries < 65536 && list[static_cast<std::size_t>(entries)] != 65536) ++entries;
    // Logged before the failure test, so a failing call is in the log too. For one peak the scan
    // stops at index 3 and 4 entries are noted, both guards included.
    g_volume_calls.push_back({n, w1, entries + 1});
    if (static_cast<int>(g_volume_calls.size()) - 1 == g_volume_fail_on_call) return -1;
    for (int k = 1; k <= n; ++k) {
        // The first peak of the second call gets 200001. Whole numbers of this size are exact in a
        // float, so the tests can compare with EXPECT_EQ.
        const float v = static_cast<float>(g_volume_calls.size() * 100000 + k);
        std::memcpy(volumes.data() + 20 * k + 8, &v, 4);
    }
    return 0;
}

std::vector<PeakRecord> volume_peaks(int n) {
    std::vector<PeakRecord> v(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        // w1 runs from 1 to 1000 and w2 goes up by one per thousand peaks: index 16380 gives w1 =
        // 381 and w2 = 17.
        v[k].w1 = static_cast<float>(k % 1000 + 1);
        v[k].w2 = static_cast<float>(k / 1000 + 1);
        v[k].intensity = 1000.0 + k;
        v[k].volume = -1.0;
    }
    return v;
}

class PeakVolumesTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_volume_calls.clear();
        g_volume_fail_on_call = -1;
        fb_init_2d(&header_, "/tmp/none/2rr", kDataNmr, 1024, 1024, 0.0f, 10.0f, 0.0f, 10.0f, 0);
    }
    SpectrumHeader header_{};
    const PeakVolumeServices fakes_{volume_fake_stats, volume_fake_integrate};
};

TEST_F(PeakVolumesTest, ChunksOfAtMost16380PeaksEachSeededByItsOwn) {
    std::vector<PeakRecord> peaks = volume_peaks(16381);
    ASSERT_EQ(integrate_peak_volumes_with(&header_, nullptr, -1, peaks.data(), 16381, fakes_), 0);
    ASSERT_EQ(g_volume_calls.size(), 2u);
    EXPECT_EQ(g_volume_calls[0].peaks, 16380);
    EXPECT_EQ(g_volume_calls[1].peaks, 1);
    EXPECT_EQ(g_volume_calls[0].cluster_entries, 2 * 16380 + 2);
    EXPECT_EQ(g_volume_calls[1].cluster_entries, 2 * 1 + 2);
    EXPECT_EQ(g_volume_calls[0].first_w1, 1.0f);
    // This is 381; a second chunk that began at the start of the list again would show 1.
    EXPECT_EQ(g_volume_calls[1].first_w1, peaks[16380].w1);
    EXPECT_EQ(peaks[0].volume, 100001.0);
    EXPECT_EQ(peaks[16379].volume, 116380.0);
    EXPECT_EQ(peaks[16380].volume, 200001.0);
    EXPECT_FLOAT_EQ(header_.D12, 100.0f);
    EXPECT_FLOAT_EQ(header_.D13, 100.0f);
    EXPECT_FLOAT_EQ(header_.D19, 0.001f);
    EXPECT_EQ(header_.D20, 10);
}

TEST_F(PeakVolumesTest, AFailingChunkChangesNoVolumeAndAnEmptyListNothing) {
    std::vector<PeakRecord> peaks = volume_peaks(16381);
    // Fails the second call, after the first has already written its chunk's volumes, so -1 in
    // every peak shows that those were held back.
    g_volume_fail_on_call = 1;
    EXPECT_EQ(integrate_peak_volumes_with(&header_, nullptr, -1, peaks.data(), 16381, fakes_), -1);
    for (const PeakRecord& p : peaks) ASSERT_EQ(p.volume, -1.0);

    SpectrumHeader untouched = header_;
    // A run with peaks leaves 100 in D12, so a surviving 7 shows that the header was not touched.
    untouched.D12 = 7.0f;
    g_volume_calls.clear();
    EXPECT_EQ(integrate_peak_volumes_with(&untouched, nullptr, -1, nullptr, 0, fakes_), 0);
    EXPECT_TRUE(g_volume_calls.empty());
    EXPECT_EQ(untouched.D12, 7.0f);
}

TEST(PeakVolumes, SegmentationOfAStoredSpectrum) {
    patterns_register();  // the segmentation services
    vexa_test::TempDir dir;
    const std::string path = dir.file("vol/2rr");
    ASSERT_EQ(vexa_demo::write_2d(path, 128, 128, 400.0, 4000.0, 10.0, {{7.0, 3.0, 1.0e6}, {3.0, 7.0, 2.0e6}}), 0);
    SpectrumHeader h{};
    h.DataTypeCode = kDataNmr;
    ASSERT_EQ(fb_read(&h, path.c_str()), 0);
    // The peaks where the raw picker finds them.
    const int fd = io_open_2d_data(&h);
    ASSERT_GE(fd, 0);
    auto picked = std::make_unique<ColumnPeakList>();
    int n = 0;
    ASSERT_EQ(pick_peaks_from_data(nullptr, &h, picked.get(), &n, 500000, 0, fd, kPickPositive, 0, 0), 0);
    ASSERT_EQ(n, 4);
    std::vector<PeakRecord> peaks(2);
    for (int k = 0; k < 2; ++k) {
        peaks[k].w1 = static_cast<float>(picked->at(0, k + 1));
        peaks[k].w2 = static_cast<float>(picked->at(1, k + 1));
        peaks[k].intensity = picked->at(2, k + 1);
    }
    // Puts the weaker peak first, whatever order the picker delivers.
    if (peaks[0].intensity > peaks[1].intensity) std::swap(peaks[0], peaks[1]);
    EXPECT_EQ(integrate_peak_volumes(&h, nullptr, fd, peaks.data(), 2), 0);
    ::close(fd);
    EXPECT_GT(peaks[0].volume, 0.0);
    // The peaks were written with heights 1 to 2; the bound of 1.5 leaves room for differences
    // between the two segments.
    EXPECT_GT(peaks[1].volume, 1.5 * peaks[0].volume);
    EXPECT_EQ(peaks_have_volumes(peaks.data(), 2), 1);
}

TEST(PeakVolumes, PeaksHaveVolumes) {
    std::vector<PeakRecord> peaks(3);
    EXPECT_EQ(peaks_have_volumes(peaks.data(), 3), 0);
    EXPECT_EQ(peaks_have_volumes(peaks.data(), 0), 0);
    EXPECT_EQ(peaks_have_volumes(nullptr, 0), 0);
    // Only the last of three is set, and to a negative value: the scan has to reach the end, and a
    // volume below zero counts as one.
    peaks[2].volume = -0.5;
    EXPECT_EQ(peaks_have_volumes(peaks.data(), 3), 1);
}

}  // namespace
