// 3D peak picking from synthetic "3rrr" cubes: candidates, exclusions,
// diagonals, both cleaning passes, the limits and the stored lists.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/fb_lib.h"
#include "data/io_3d_1.h"
#include "data/io_3d_fixture.h"
#include "patterns/pick_3d.h"
#include "patterns/tlist_lib.h"
#include "toolkit/err_lib.h"

namespace {

using io3d_test::Dims;

// Length of one list column in entries. A list is four such columns laid end to end (w1, w2, w3,
// value), so a buffer holds 4 x 16384 values and column c of entry k sits at c * stride + k.
constexpr int kP3Stride = 16384;

// A cube data set in the test's folder, values placed point by point
// (1-based w1, w2, w3), written on demand in the given byte order.
class Pick3dCube {
public:
    // The points start at 0, so a test places just the few values it needs. The default dimension
    // code 4 stands for a cube; the pseudo stack test passes 16.
    Pick3dCube(Dims d, int order, int dim_code = 4)
        : session_(dir_), d_(d), data_(static_cast<std::size_t>(d.s[0]) * d.s[1] * d.s[2], 0) {
        h = io3d_test::header_3d(dir_.file("3rrr"), d, order);
        h.dim_code = dim_code;
        // The tests with peaks of 100 or 1000 lower this to 50 or 500 before picking; the others
        // place values of 5000 or more in size.
        h.D8 = 1000;
    }
    // fd stays -1 until write() has opened the file, and some tests never call write().
    ~Pick3dCube() {
        if (fd >= 0) ::close(fd);
    }
    // A copy would hold the same descriptor and close it a second time.
    Pick3dCube(const Pick3dCube&) = delete;
    Pick3dCube& operator=(const Pick3dCube&) = delete;

    // Turns the 1-based point into the 0-based index of the data array. The reference goes into
    // memory and not into the file, so points must be set before write().
    std::int32_t& at(int w1, int w2, int w3) {
        return data_[static_cast<std::size_t>(io3d_test::at(d_, w1 - 1, w2 - 1, w3 - 1))];
    }
    // Stores the points, then opens the file for the picker. The assertion leaves just this
    // function, so after a failed open the test itself runs on with a negative fd.
    void write() {
        io3d_test::write_data_set(&h, d_, data_, false);
        fd = ::open(h.path, O_RDONLY);
        ASSERT_GE(fd, 0);
    }
    // The log is closed before it is read, so call this after the pick whose messages are wanted.
    std::string log() {
        log_close();
        return vexa_test::read_file(dir_.file("vexalog.txt"));
    }
    std::string file(const char* name) const { return dir_.file(name); }
    bool exists(const char* name) const { return ::access(dir_.file(name).c_str(), F_OK) == 0; }

    // Public because tests change thresholds, axis scales and status bits in it between building
    // the cube and picking.
    SpectrumHeader h{};
    int fd = -1;

private:
    // Must stay declared before session_, which is built from it: members are initialised in the
    // order of declaration and destroyed in reverse, so the folder outlives the session.
    vexa_test::TempDir dir_;
    io3d_test::Session session_;
    Dims d_;
    std::vector<std::int32_t> data_;
};

// The default comparison covers all four numbers, and vectors of peaks also compare by position,
// so the expected lists fix the order of the peaks too.
struct P3Peak {
    int w1, w2, w3, v;
    bool operator==(const P3Peak&) const = default;
};

// Entry 0 of the first column is a count that includes itself: list[0] = 2 means one peak, at
// index 1. A count of 0 or 1 gives an empty vector.
std::vector<P3Peak> p3_peaks(const std::vector<std::int32_t>& list, int stride) {
    std::vector<P3Peak> out;
    const auto s = static_cast<std::size_t>(stride);
    for (std::size_t k = 1; k < static_cast<std::size_t>(list[0]); ++k)
        out.push_back({list[k], list[s + k], list[2 * s + k], list[3 * s + k]});
    return out;
}

// Picks into a fresh zeroed list, so repeated picks on one cube do not see each other's entries.
// Mode 0 takes maxima and minima, 1 maxima, 2 minima; a gap of 0 drops nothing near that diagonal.
// A failed pick is reported, yet the list is still returned.
std::vector<P3Peak> p3_pick(Pick3dCube& c, int mode, int g12 = 0, int g13 = 0, int g23 = 0,
                            const CubeRegion* area = nullptr, int stride = kP3Stride) {
    std::vector<std::int32_t> list(4 * static_cast<std::size_t>(stride), 0);
    EXPECT_EQ(pick_3d_peaks_from_file(&c.h, area, c.fd, list, stride, mode, g12, g13, g23), 0);
    return p3_peaks(list, stride);
}

// In the tests below bit 14 goes with a stored .pl list and bit 16 with a stored .hl list.
bool p3_bit(const SpectrumHeader& h, int bit) { return (h.status_bits >> bit) & 1u; }

TEST(Pick3d, StrictMaximumIsWrittenAsPlAndHlInBothByteOrders) {
    for (const int order : {0, 1}) {
        SCOPED_TRACE(order);
        Pick3dCube c({{32, 32, 32}, {8, 8, 8}}, order);
        c.at(12, 12, 12) = 5000;
        c.at(1, 20, 20) = 9000;   // on the first w1 point
        c.at(20, 20, 32) = 9000;  // on the last w3 point
        c.write();
        std::vector<std::int32_t> buffer(4 * kP3Stride, 0);
        // The two 9000 points are stronger than the peak but lack a neighbour on one side, so a
        // single peak is expected.
        ASSERT_EQ(pick_3d_peaks_cb(&c.h, c.fd, buffer.data(), 4, kP3Stride, 1, 0), 0);
        EXPECT_TRUE(p3_bit(c.h, 14) && p3_bit(c.h, 16) && p3_bit(c.h, 17));
        EXPECT_NE(c.log().find("Found peaks : 1"), std::string::npos);

        std::vector<std::int32_t> back(4 * kP3Stride, 0);
        ASSERT_EQ(read_pl_file(&c.h, back.data(), 4, kP3Stride), 0);
        // One peak plus the count entry itself.
        EXPECT_EQ(back[0], 2);
        EXPECT_EQ(p3_peaks(back, kP3Stride), (std::vector<P3Peak>{{12, 12, 12, 5000}}));

        std::vector<HypothesisEntry> hl(8);
        ASSERT_EQ(read_hlist_records(&c.h, hl), 0);
        // Unlike the .pl count, the number in the head record leaves itself out: one peak gives 1
        // here and 2 in back[0]. The peaks follow from index 1.
        ASSERT_EQ(hl[0].number, 1);
        EXPECT_STREQ(hl[1].name, "1");
        EXPECT_EQ(hl[1].w1, 12.0f);
        EXPECT_EQ(hl[1].w2, 12.0f);
        EXPECT_EQ(hl[1].w3, 12.0f);
    }
}

TEST(Pick3d, ModesPickMaximaMinimaOrBoth) {
    Pick3dCube c({{32, 32, 32}, {8, 8, 8}}, 0);
    c.at(12, 12, 12) = 5000;
    c.at(20, 21, 22) = -5000;
    c.write();
    const P3Peak max{12, 12, 12, 5000}, min{20, 21, 22, -5000};
    // With both kinds asked for, maximum and minimum share one list, told apart by the sign of the
    // value.
    EXPECT_EQ(p3_pick(c, 0), (std::vector<P3Peak>{max, min}));
    EXPECT_EQ(p3_pick(c, 1), (std::vector<P3Peak>{max}));
    EXPECT_EQ(p3_pick(c, 2), (std::vector<P3Peak>{min}));
}

TEST(Pick3d, ExclusionAreaIncludesItsBoundsAndAllZeroExcludesNothing) {
    Pick3dCube c({{32, 32, 32}, {8, 8, 8}}, 1);
    c.at(12, 12, 12) = 5000;
    c.at(14, 14, 14) = 5000;
    // Within the area's bounds in w2 and w3 but outside in w1 (20 > 14), so it must stay: a peak
    // is excluded when all three coordinates lie inside.
    c.at(20, 14, 14) = 5000;
    c.write();
    CubeRegion area{};
    // The bounds 12 and 14 are exactly the coordinates of the first two peaks, which tests both
    // ends of the range.
    for (int k = 0; k < 3; ++k) {
        area.first[k] = 12;
        area.last[k] = 14;
    }
    EXPECT_EQ(p3_pick(c, 0, 0, 0, 0, &area), (std::vector<P3Peak>{{20, 14, 14, 5000}}));
    const CubeRegion none{};
    EXPECT_EQ(p3_pick(c, 0, 0, 0, 0, &none).size(), 3u);
}

TEST(Pick3d, DiagonalGapDropsCloserMaximaOnly) {
    Pick3dCube c({{32, 32, 32}, {8, 8, 8}}, 0);
    for (int k = 0; k < 2; ++k) {  // w1 and w2 share one ppm scale
        // With equal edges, widths and steps, a distance in ppm between w1 and w2 is the same
        // count of points on both axes: (20, 19) is 0.1 ppm, or one point, off the diagonal.
        c.h.low_edge[k] = 1.0f;
        c.h.width[k] = 3.2f;
        c.h.step[k] = 0.1f;
    }
    c.h.low_edge[2] = 5.0f;
    c.h.width[2] = 6.4f;
    c.h.step[2] = 0.2f;
    c.at(10, 10, 16) = 5000;  // |w1 - w2| = 0
    c.at(20, 19, 5) = 5000;   // 1
    c.at(10, 12, 24) = 5000;  // 2
    c.at(20, 26, 10) = 5000;  // 6
    c.write();
    // A gap of 2 drops distances 0 and 1; the peak at distance 2 equals the gap and stays.
    EXPECT_EQ(p3_pick(c, 0, 2, 0, 0), (std::vector<P3Peak>{{10, 12, 24, 5000}, {20, 26, 10, 5000}}));
    EXPECT_EQ(p3_pick(c, 0).size(), 4u);
}

TEST(Pick3d, AdjacentCandidatesOfOneSignMerge) {
    struct Case {
        const char* name;
        std::vector<P3Peak> in;
        std::vector<P3Peak> kept;
    };
    // Two entries merge when they have the same sign and w1, w2 and w3 each differ by at most 1.
    // The weaker one goes, and of two equal ones the earlier.
    const Case cases[] = {
        {"equal: the first goes", {{5, 5, 5, 100}, {6, 5, 5, 100}}, {{6, 5, 5, 100}}},
        {"weaker goes", {{5, 5, 5, 100}, {6, 6, 5, 300}}, {{6, 6, 5, 300}}},
        {"signs differ", {{5, 5, 5, 100}, {6, 6, 6, -100}}, {{5, 5, 5, 100}, {6, 6, 6, -100}}},
        {"w2 two apart", {{5, 5, 5, 100}, {6, 7, 5, 50}}, {{5, 5, 5, 100}, {6, 7, 5, 50}}},
        {"w1 two apart", {{5, 5, 5, 100}, {7, 5, 5, 50}}, {{5, 5, 5, 100}, {7, 5, 5, 50}}},
        // (5,9,9) is marked by the first entry; the walk from (5,5,5) goes on
        // past it to (6,5,6).
        {"marked entry does not end the walk",
         {{4, 9, 9, 500}, {5, 5, 5, 300}, {5, 9, 9, 10}, {6, 5, 6, 100}},
         {{4, 9, 9, 500}, {5, 5, 5, 300}}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        constexpr int stride = 16;
        std::vector<std::int32_t> list(4 * stride, 0);
        // The count includes its own entry, so the peaks are written from index 1 on.
        list[0] = static_cast<std::int32_t>(tc.in.size()) + 1;
        for (std::size_t k = 0; k < tc.in.size(); ++k) {
            list[k + 1] = tc.in[k].w1;
            list[stride + k + 1] = tc.in[k].w2;
            list[2 * stride + k + 1] = tc.in[k].w3;
            list[3 * stride + k + 1] = tc.in[k].v;
        }
        // The merge marks entries and the removal then closes the gaps and returns how many peaks
        // are left, so the two passes must run in this order.
        merge_adjacent_candidates(list, 4, stride);
        EXPECT_EQ(remove_marked_entries(list, 4, stride), static_cast<int>(tc.kept.size()));
        EXPECT_EQ(p3_peaks(list, stride), tc.kept);
    }
}

TEST(Pick3d, PseudoStackComparesInPlaneAndKeepsTheLaterOfEqualMaxima) {
    Pick3dCube c({{16, 16, 16}, {8, 8, 8}}, 0, 16);
    // The peaks of 100 would lie below the 1000 set by the constructor.
    c.h.D8 = 50;
    c.at(5, 5, 5) = 100;
    c.at(6, 5, 5) = 100;
    c.write();
    // The two points are neighbours along w1, in different w2w3 planes, so each is a maximum of
    // its own plane. The merge then drops the earlier of the equal pair.
    EXPECT_EQ(p3_pick(c, 0), (std::vector<P3Peak>{{6, 5, 5, 100}}));
}

TEST(Pick3d, FaceCandidatesAreReadAgainAndInteriorOnesNever) {
    Pick3dCube c({{32, 32, 32}, {8, 8, 8}}, 1);
    c.h.D8 = 500;
    c.at(8, 5, 5) = 1000;  // last w1 point of its submatrix
    c.at(9, 5, 5) = 2000;
    // With submatrices of 8 points, w1 = 8 ends the first and 9 and 10 lie in the second. Point 8
    // leads its own submatrix, so its neighbour 9 must be read from the next one: the single face
    // read. Point 9 already loses to 10 within its submatrix.
    c.at(10, 5, 5) = 3000;
    c.write();
    EXPECT_EQ(p3_pick(c, 0), (std::vector<P3Peak>{{10, 5, 5, 3000}}));
    EXPECT_EQ(pick_3d_last_stats().face_reads, 1);
    // 32 / 8 = 4 submatrices along each axis, 4 x 4 x 4 in all.
    EXPECT_EQ(pick_3d_last_stats().submatrices, 64);
}

TEST(Pick3d, SubmatrixLimitIsCheckedBeforeReading) {
    {
        Pick3dCube c({{128, 128, 65}, {128, 128, 65}}, 0);
        // No data file: the limit refuses the layout before anything is read.
        std::vector<std::int32_t> buffer(4 * kP3Stride, 0);
        EXPECT_EQ(pick_3d_peaks_cb(&c.h, -1, buffer.data(), 4, kP3Stride, 1, 0), -1);
        const std::string log = c.log();
        EXPECT_NE(log.find("Error while reading data"), std::string::npos);
        EXPECT_FALSE(c.exists("3rrr.pl"));
        EXPECT_FALSE(c.exists("3rrr.hl"));
        // 128 x 128 x 65 points of 4 bytes.
        EXPECT_EQ(c.h.submatrix_bytes, 4259840);
    }
    // One point less in w3 gives 128 x 128 x 64 x 4 = 4,194,304 bytes, which is still accepted.
    Pick3dCube c({{128, 128, 64}, {128, 128, 64}}, 0);
    c.write();
    EXPECT_TRUE(p3_pick(c, 0).empty());
    EXPECT_EQ(c.log().find("Error while reading data"), std::string::npos);
}

// Maxima of 5000 at every second point of a 64^3 cube (31^3 = 29,791).
void p3_lattice(Pick3dCube& c) {
    // The step of 2 leaves a zero between neighbouring maxima, so the merge finds no adjacent
    // pair, and 2 to 62 keeps them off the outer faces. Each axis has 31 positions.
    for (int a = 2; a <= 62; a += 2)
        for (int b = 2; b <= 62; b += 2)
            for (int e = 2; e <= 62; e += 2) c.at(a, b, e) = 5000;
    c.write();
}

TEST(Pick3d, FullListStopsAtItsCapacityAndIsStillWritten) {
    Pick3dCube c({{64, 64, 64}, {8, 8, 8}}, 0);
    p3_lattice(c);
    std::vector<std::int32_t> buffer(4 * kP3Stride, 0);
    ASSERT_EQ(pick_3d_peaks_cb(&c.h, c.fd, buffer.data(), 4, kP3Stride, 1, 0), 0);
    // The count entry included, so 16,381 of the 29,791 maxima are kept. A full list is no
    // failure: the call returns 0 and both lists are stored.
    EXPECT_EQ(buffer[0], 16382);
    EXPECT_NE(c.log().find("Maximum number of peaks reached."), std::string::npos);
    std::vector<std::int32_t> back(4 * kP3Stride, 0);
    ASSERT_EQ(read_pl_file(&c.h, back.data(), 4, kP3Stride), 0);
    EXPECT_EQ(back[0], 16382);
    EXPECT_TRUE(p3_bit(c.h, 14) && p3_bit(c.h, 16));
}

TEST(Pick3d, TooManyPeaksForTheHypothesisListWriteOnlyThePlList) {
    Pick3dCube c({{64, 64, 64}, {8, 8, 8}}, 1);
    p3_lattice(c);
    // Wide enough for all 29,791 maxima, so the hypothesis list is what sets the limit here and
    // not the pick list.
    constexpr int stride = 65536;
    std::vector<std::int32_t> buffer(4 * static_cast<std::size_t>(stride), 0);
    // Set beforehand so that the check below shows the bit being cleared, not just never set.
    c.h.status_bits |= 1u << 16;
    ASSERT_EQ(pick_3d_peaks_cb(&c.h, c.fd, buffer.data(), 4, stride, 1, 0), 0);
    // 29,791 peaks plus the count entry.
    EXPECT_EQ(buffer[0], 29792);
    EXPECT_TRUE(p3_bit(c.h, 14));
    EXPECT_FALSE(p3_bit(c.h, 16));
    EXPECT_NE(c.log().find("Clean 3D(4D) hypothesis list down to 16382 peaks"), std::string::npos);
    EXPECT_TRUE(c.exists("3rrr.pl"));
    EXPECT_FALSE(c.exists("3rrr.hl"));
}

TEST(Pick3d, UnreadableDataFileWritesNothing) {
    Pick3dCube c({{32, 32, 32}, {8, 8, 8}}, 0);
    std::vector<std::int32_t> buffer(4 * kP3Stride, 0);
    // write() was not called, so there is no data file and the descriptor is invalid. The failed
    // read must leave neither a list nor its status bit behind.
    EXPECT_EQ(pick_3d_peaks_cb(&c.h, -1, buffer.data(), 4, kP3Stride, 1, 0), -1);
    EXPECT_FALSE(c.exists("3rrr.pl"));
    EXPECT_FALSE(p3_bit(c.h, 14));
}

}  // namespace
