// Raw peak picking of 2D matrices and 1D traces into peak-form lists.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "data/dataset_maker.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_ms.h"
#include "data/io_ms_fixture.h"
#include "data/services.h"
#include "display/display_register.h"
#include "patterns/list_lib.h"
#include "platform/script_queue.h"
#include "toolkit/err_lib.h"

namespace {

using RawPeak = std::array<int, 3>;  // w1, w2, value

// The peaks between the guards; the guards themselves are checked.
std::vector<RawPeak> raw_peaks(const ColumnPeakList& list, int n) {
    // n counts both guards, so a pick without peaks gives 2. The early return keeps at(0, n - 1)
    // from being asked for a column before the first one.
    EXPECT_GE(n, 2);
    if (n < 2) return {};
    EXPECT_EQ(list.at(0, 0), -kPlistGuard);
    EXPECT_EQ(list.at(0, n - 1), kPlistGuard);
    EXPECT_EQ(list.at(1, n - 1), kPlistGuard);
    EXPECT_EQ(list.at(2, n - 1), 0);
    std::vector<RawPeak> out;
    // Columns 1 to n - 2 hold the peaks, in the order the picker stored them; comparing the
    // resulting vectors therefore checks the order as well.
    for (int i = 1; i < n - 1; ++i) out.push_back({list.at(0, i), list.at(1, i), list.at(2, i)});
    return out;
}

// write_2d leaves header_ and fd_ ready for pick_2d, which fills list_ and n_, so a test calls
// them in that order. Each pick overwrites the list of the pick before it.
class RawPickTest : public vexa_test::GuiTest {
protected:
    // A 2D data set of the matrix (64 x 64 tiles where the size allows) in
    // the byte order; header read and data file opened.
    void write_2d(const std::vector<std::int32_t>& m, int rows, int cols, int order, int tile = 64) {
        // The counter gives each data set of a test its own directory, so a second write_2d does
        // not write over the files of the first.
        const std::string root = dir_.file("ds" + std::to_string(++count_));
        ::mkdir(root.c_str(), 0755);
        vexa_test::DataSetDir d(root);
        // A tile is never larger than the matrix: 40 x 50 with tile 64 becomes one tile of 40 x
        // 50, while 256 x 384 becomes 4 x 6 tiles of 64 x 64.
        const int xrows = rows < tile ? rows : tile, xcols = cols < tile ? cols : tile;
        d.params_2d(rows, cols, xrows, xcols, order);
        vexa_test::write_bytes(d.file("2rr"), vexa_test::tiled_bytes(m, rows, cols, xrows, xcols, order));
        // Starting from an empty header keeps fields of the previous data set out of this one.
        header_ = SpectrumHeader{};
        ASSERT_EQ(fb_read(&header_, d.file("2rr").c_str()), 0);
        // The previous descriptor has to be closed before fd_ is overwritten, as nothing else
        // holds it.
        close_fd();
        fd_ = io_open_2d_data(&header_);
        ASSERT_GE(fd_, 0);
    }
    // Returns the picker's own result, 0 or -1. The defaults pick both signs with no diagonal gap
    // and without the question about many peaks.
    int pick_2d(int threshold, int gap = 0, int sign = kPickBothSigns, int ask = 0) {
        return pick_peaks_from_data(nullptr, &header_, list_.get(), &n_, threshold, gap, fd_, sign, 0, ask);
    }
    void close_fd() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    void TearDown() override {
        close_fd();
        vexa_test::GuiTest::TearDown();
    }

    // Kept on the heap because the list is large: it has at least 65536 columns of three values.
    std::unique_ptr<ColumnPeakList> list_ = std::make_unique<ColumnPeakList>();
    int n_ = 0;
    SpectrumHeader header_{};
    int fd_ = -1;
    int count_ = 0;
};

TEST_F(RawPickTest, MatrixExtremaInBothByteOrdersAndSignModes) {
    const int rows = 64, cols = 128;
    std::vector<std::int32_t> m(rows * cols, 0);
    auto at = [&](int r, int c) -> std::int32_t& { return m[static_cast<std::size_t>(r) * cols + c]; };
    at(5, 7) = 500;
    at(10, 20) = -400;
    at(20, 30) = 100;                  // equal to the threshold
    at(30, 40) = at(30, 41) = 300;     // a plateau
    at(0, 50) = at(63, 10) = at(15, 0) = at(15, 127) = 900;  // outermost rows and columns
    at(40, 100) = 101;
    at(50, 60) = -101;
    // Coordinates are 1-based, so the point at row 5, column 7 comes out as 6, 8. The limit is
    // exclusive: 101 and -101 are picked at threshold 100, and 100 is not. The plateau fails
    // because neither of its points is larger than the other, and the outermost points fail
    // because they lack a full ring of neighbours.
    const std::vector<RawPeak> both = {{6, 8, 500}, {11, 21, -400}, {41, 101, 101}, {51, 61, -101}};
    for (int order : {0, 1}) {
        write_2d(m, rows, cols, order);
        ASSERT_EQ(pick_2d(100), 0) << order;
        EXPECT_EQ(raw_peaks(*list_, n_), both) << order;
        ASSERT_EQ(pick_2d(100, 0, kPickPositive), 0);
        EXPECT_EQ(raw_peaks(*list_, n_), (std::vector<RawPeak>{{6, 8, 500}, {41, 101, 101}}));
        ASSERT_EQ(pick_2d(100, 0, kPickNegative), 0);
        EXPECT_EQ(raw_peaks(*list_, n_), (std::vector<RawPeak>{{11, 21, -400}, {51, 61, -101}}));
    }
}

TEST_F(RawPickTest, BuffersKeptBetweenCallsHoldNoStaleValues) {
    // One tile of 2,100 x 2,100 points (larger than the reader's pooled
    // runs), picked twice with other peaks, then a smaller matrix: each pick
    // sees only its own data, as with fresh buffers.
    const int side = 2100;
    std::vector<std::int32_t> m(static_cast<std::size_t>(side) * side, 0);
    auto at = [&](int r, int c) -> std::int32_t& { return m[static_cast<std::size_t>(r) * side + c]; };
    // Nineteen isolated peaks, from 1001 at (100, 90) to 1019 at (1900, 1710), all far above the
    // threshold.
    for (int k = 1; k < 20; ++k) at(100 * k, 90 * k) = 1000 + k;
    write_2d(m, side, side, 0, side);
    ASSERT_EQ(pick_2d(100), 0);
    EXPECT_EQ(raw_peaks(*list_, n_).size(), 19u);
    // The second matrix has the same size but only one peak, so any value left from the first pick
    // would show up as an extra entry. The byte order changes as well.
    std::fill(m.begin(), m.end(), 0);
    at(7, 9) = -700;
    write_2d(m, side, side, 1, side);
    ASSERT_EQ(pick_2d(100), 0);
    EXPECT_EQ(raw_peaks(*list_, n_), (std::vector<RawPeak>{{8, 10, -700}}));
    // A much smaller matrix after the large ones: the picker must go by the new dimensions, not by
    // those of a buffer it may still hold.
    std::vector<std::int32_t> small(40 * 50, 0);
    small[static_cast<std::size_t>(20) * 50 + 30] = 300;
    write_2d(small, 40, 50, 0);
    ASSERT_EQ(pick_2d(100), 0);
    EXPECT_EQ(raw_peaks(*list_, n_), (std::vector<RawPeak>{{21, 31, 300}}));
}

TEST_F(RawPickTest, DiagonalGapAndSmallMatrices) {
    const int side = 64;
    std::vector<std::int32_t> m(side * side, 0);
    auto at = [&](int r, int c) -> std::int32_t& { return m[static_cast<std::size_t>(r) * side + c]; };
    // The matrix is square, so the diagonal is row = column, and gap 2 drops points whose row and
    // column differ by less than 2. That removes (10, 10), (20, 21) and (50, 49); (30, 32) and
    // (40, 38) lie exactly 2 away and stay.
    at(10, 10) = at(20, 21) = at(30, 32) = at(40, 38) = at(50, 49) = 50;
    write_2d(m, side, side, 0);
    ASSERT_EQ(pick_2d(10, 2), 0);
    EXPECT_EQ(raw_peaks(*list_, n_), (std::vector<RawPeak>{{31, 33, 50}, {41, 39, 50}}));
    ASSERT_EQ(pick_2d(10, 0), 0);
    // Gap 0 turns the exclusion off, even on the diagonal itself: five peaks and two guards.
    EXPECT_EQ(n_, 7);

    // Two rows have no inner row, so no point has all its neighbours. This is a successful pick
    // with an empty list, not an error.
    write_2d(std::vector<std::int32_t>(2 * 64, 0), 2, 64, 0);
    ASSERT_EQ(pick_2d(10), 0);
    EXPECT_EQ(n_, 2);
}

TEST_F(RawPickTest, FullListStopsWithTheEndGuard) {
    const int side = 640;
    std::vector<std::int32_t> m(side * side, 0);
    // Peaks on every second row and column, each ringed by zeros: 319 x 319 = 101761, more than
    // the list can take.
    for (int r = 1; r < side - 1; r += 2)
        for (int c = 1; c < side - 1; c += 2) m[static_cast<std::size_t>(r) * side + c] = 100;
    write_2d(m, side, side, 1);
    const std::int32_t reduced0 = header_.reduced_size[0], reduced1 = header_.reduced_size[1];
    testing::internal::CaptureStdout();
    ASSERT_EQ(pick_2d(10), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // With a guard at each end, 65534 peaks fit. The last has the zero-based number 65533, and
    // 65533 / 319 = 205 full rows come before its own, which gives matrix row 411, or 412 counted
    // from 1.
    EXPECT_EQ(n_, 65536);
    EXPECT_EQ(list_->at(0, 65535), kPlistGuard);
    EXPECT_EQ(list_->at(0, 65534), 1 + 2 * (65533 / 319) + 1);  // the last peak's row
    // Stopping early must leave the header as it was, since later reads of the same data set
    // depend on it.
    EXPECT_EQ(header_.reduced_size[0], reduced0);
    EXPECT_EQ(header_.reduced_size[1], reduced1);
}

TEST_F(RawPickTest, ManyPeaksQuestion) {
    const int rows = 64, cols = 128;
    // Fills the inner points row by row until the wanted number of isolated peaks is reached.
    // There is room for 31 x 63 = 1953.
    auto lattice = [&](int peaks) {
        std::vector<std::int32_t> m(rows * cols, 0);
        int k = 0;
        for (int r = 1; r < rows - 1 && k < peaks; r += 2)
            for (int c = 1; c < cols - 1 && k < peaks; c += 2, ++k) m[static_cast<std::size_t>(r) * cols + c] = 50;
        return m;
    };
    write_2d(lattice(999), rows, cols, 0);
    // The answer has to be queued before the pick, because the question is asked inside that call.
    plat::script_push(plat::step_answer(plat::BoxResult::Yes));
    EXPECT_EQ(pick_2d(10, 0, kPickBothSigns, 1), 0);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, "many peaks found, is the noise area correctly defined ?");
    // Answering No turns the result into -1, although the peaks have already been stored.
    plat::script_push(plat::step_answer(plat::BoxResult::No));
    EXPECT_EQ(pick_2d(10, 0, kPickBothSigns, 1), -1);
    EXPECT_EQ(n_, 1001);  // the list stays filled
    EXPECT_EQ(shown().size(), 2u);
    EXPECT_EQ(pick_2d(10, 0, kPickBothSigns, 0), 0);  // no ask
    // In this mode the question is skipped even with ask set, and the pick succeeds as if it had
    // been answered Yes.
    ui_mode = 8;
    EXPECT_EQ(pick_2d(10, 0, kPickBothSigns, 1), 0);
    ui_mode = 1;
    // One peak fewer gives a count of 1000 with the guards, against 1001 before, and no question
    // comes. The number of boxes therefore stays at 2.
    write_2d(lattice(998), rows, cols, 0);
    EXPECT_EQ(pick_2d(10, 0, kPickBothSigns, 1), 0);
    EXPECT_EQ(shown().size(), 2u);
}

TEST_F(RawPickTest, ShortDataFileFails) {
    ui_mode = 8;  // no box for the reader's warning
    std::vector<std::int32_t> m(64 * 64, 0);
    write_2d(m, 64, 64, 0);
    const std::string path = header_.path;
    // The file is cut after the header was read and the file opened, so the failure comes from
    // reading the data: 1000 bytes remain of the 16384 that the single 64 x 64 tile needs.
    ASSERT_EQ(::truncate(path.c_str(), 1000), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(pick_2d(10), -1);
    char expected[512];
    std::snprintf(expected, sizeof expected, "Reading %s failed (fd=%d, size=%d, r =%d\n", header_.path, fd_,
                  64 * 64 * 4, header_.reduced_size[0]);
    // The reader's own warning comes first in this mode.
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line = expected;
    // Without this check a shorter output would make the unsigned subtraction below wrap round,
    // and substr would throw.
    ASSERT_GE(out.size(), line.size());
    EXPECT_EQ(out.substr(out.size() - line.size()), line) << out;
    ui_mode = 1;
}

// The strict 3 x 3 extrema of the inner points, point by point in row
// order: the plain form the picker's banded, screened scan must reproduce.
std::vector<RawPeak> plain_extrema(const std::vector<std::int32_t>& m, int rows, int cols, int threshold, int gap,
                                   int sign) {
    std::vector<RawPeak> out;
    // Maps a column to its row on the diagonal of a matrix that need not be square. For 256 x 384
    // the ratio is 2/3, so column 30 has its centre at row 20, and gap 5 skips rows 16 to 24.
    const float ratio = static_cast<float>(rows) / static_cast<float>(cols);
    auto at = [&](int r, int c) { return m[static_cast<std::size_t>(r) * cols + c]; };
    for (int r = 1; r < rows - 1; ++r)
        for (int c = 1; c < cols - 1; ++c) {
            const float centre = static_cast<float>(c) * ratio;
            if (gap != 0 && centre - gap < r && r < centre + gap) continue;
            // An equal neighbour clears both flags, which is why plateaus yield nothing. The
            // centre is left out of the loop because it would always equal itself.
            bool above = true, below = true;
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc) {
                    if (dr == 0 && dc == 0) continue;
                    above = above && at(r, c) > at(r + dr, c + dc);
                    below = below && at(r, c) < at(r + dr, c + dc);
                }
            // With a negative threshold such as -20 both limits overlap, and a value of 10 passes
            // either one; the flags then decide, and they cannot both hold.
            if (sign != kPickNegative && at(r, c) > threshold && above) out.push_back({r + 1, c + 1, at(r, c)});
            // Widened before the negation, as the smallest 32-bit value has no positive
            // counterpart in 32 bits.
            if (sign != kPickPositive && at(r, c) < -static_cast<std::int64_t>(threshold) && below)
                out.push_back({r + 1, c + 1, at(r, c)});
        }
    return out;
}

TEST_F(RawPickTest, BandedScanEqualsThePlainScanOnGeneratedMatrices) {
    // Matrices taller than one band of the reader, in tiles of a row's width,
    // narrower tiles, one tile and uneven shapes; coarse noise with plateaus,
    // peaks at block edges and both signs.
    struct Shape {
        int rows, cols, tile, order;  // tiles of up to tile x tile points
    };
    // plain_extrema has no upper limit, so the shapes must stay small enough for their peaks to
    // fit the list; a full list would end early and differ.
    const Shape shapes[] = {{300, 512, 512, 0}, {256, 384, 64, 1}, {97, 3000, 3000, 1}, {130, 70, 130, 0},
                            {3, 5, 64, 0}};
    struct Pick {
        int threshold, gap, sign;
    };
    const Pick picks[] = {{40, 0, kPickBothSigns}, {40, 0, kPickPositive}, {40, 0, kPickNegative},
                          {-20, 0, kPickBothSigns}, {0, 5, kPickBothSigns}, {90, 2, kPickBothSigns}};
    std::uint64_t state = 12345;
    for (const Shape& s : shapes) {
        std::vector<std::int32_t> m(static_cast<std::size_t>(s.rows) * s.cols);
        for (std::int32_t& v : m) {
            // A fixed seed makes every run use the same matrices, and the state runs on from shape
            // to shape so that each gets other noise.
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            // Taken from the upper bits, as the low bits of such a generator repeat after short
            // periods. With only 21 levels, equal neighbours and values exactly at a threshold are
            // common.
            v = static_cast<std::int32_t>((state >> 40) % 21) * 10 - 100;  // -100..100 in steps of 10
        }
        const std::string what = std::to_string(s.rows) + "x" + std::to_string(s.cols);
        write_2d(m, s.rows, s.cols, s.order, s.tile);
        for (const Pick& p : picks) {
            ASSERT_EQ(pick_2d(p.threshold, p.gap, p.sign), 0) << what;
            EXPECT_EQ(raw_peaks(*list_, n_), plain_extrema(m, s.rows, s.cols, p.threshold, p.gap, p.sign))
                << what << " threshold " << p.threshold << " gap " << p.gap << " sign " << p.sign;
        }
    }
}

// --- 1D ---------------------------------------------------------------------------------

struct TraceCase {
    const char* what;
    int size;
    std::vector<std::pair<int, int>> points;  // index, value (others 0)
    // Sign 0 picks both signs, 1 positive and 2 negative peaks. level2 separates weak from strong
    // maxima: at 100, a 50 two points from a 60 is dropped, while a 150 two points from a 160
    // stays.
    int sign, window, threshold, level2;
    std::vector<RawPeak> expected;
};

TEST(RawPick1d, TraceTable) {
    // The window reaches further to the right than to the left. With window 3 a maximum at 15
    // loses to a larger point at 18 or 13, but not to one at 12. Expected entries hold index + 1,
    // a constant 1 and the value.
    const std::vector<TraceCase> cases = {
        {"3-point maximum", 40, {{15, 50}}, 0, 1, 10, 0, {{16, 1, 50}}},
        {"two-point plateau", 40, {{15, 50}, {16, 50}}, 0, 1, 10, 0, {}},
        {"equal weak points", 40, {{15, 50}, {16, 50}}, 0, 1, 10, 100, {{16, 1, 50}, {17, 1, 50}}},
        {"weak maximum beside a larger point", 40, {{15, 50}, {16, 40}, {17, 60}}, 0, 1, 10, 100, {{18, 1, 60}}},
        {"strong maxima keep their neighbours", 40, {{15, 150}, {16, 40}, {17, 160}}, 0, 1, 10, 100,
         {{16, 1, 150}, {18, 1, 160}}},
        {"larger point w right", 40, {{15, 50}, {18, 60}}, 0, 3, 10, 0, {{19, 1, 60}}},
        {"larger point w left", 40, {{15, 50}, {12, 60}}, 0, 3, 10, 0, {{13, 1, 60}, {16, 1, 50}}},
        {"larger point w-1 left", 40, {{15, 50}, {13, 60}}, 0, 3, 10, 0, {{14, 1, 60}}},
        {"negative peaks have no level2 rule", 40, {{15, -50}, {16, -40}, {17, -60}}, 0, 1, 10, 100,
         {{16, 1, -50}, {18, 1, -60}}},
        {"negative threshold is a magnitude", 40, {{15, 50}, {20, -50}, {25, 5}}, 0, 1, -10, 0,
         {{16, 1, 50}, {21, 1, -50}}},
        {"level2 below the threshold counts as 0", 40, {{15, 50}, {16, 40}, {17, 60}}, 0, 1, 10, 5,
         {{16, 1, 50}, {18, 1, 60}}},
        {"window 0 means 1", 40, {{3, 50}, {4, 0}, {10, 70}}, 0, 0, 10, 0, {{11, 1, 70}}},
        {"too short a trace", 9, {{5, 50}}, 0, 1, 10, 0, {}},
        {"positive only", 40, {{15, 50}, {20, -50}}, 1, 1, 10, 0, {{16, 1, 50}}},
        {"negative only", 40, {{15, 50}, {20, -50}}, 2, 1, 10, 0, {{21, 1, -50}}},
    };
    auto list = std::make_unique<ColumnPeakList>();
    for (const TraceCase& c : cases) {
        std::vector<std::int32_t> trace(static_cast<std::size_t>(c.size), 0);
        for (auto [i, v] : c.points) trace[static_cast<std::size_t>(i)] = v;
        SpectrumHeader h{};
        h.dim_code = 1;
        h.DataTypeCode = kDataNmr1;
        h.SI[0] = c.size;
        int n = 0;
        ASSERT_EQ(pick_peaks_1d(nullptr, &h, trace.data(), list.get(), &n, c.sign, c.window, c.threshold, c.level2),
                  0)
            << c.what;
        EXPECT_EQ(raw_peaks(*list, n), c.expected) << c.what;
    }
}

TEST(RawPick1d, IsMaxWithin) {
    struct Case {
        std::vector<std::int32_t> around;  // 7 points, the centre at 3
        int expected;
    };
    const std::vector<Case> cases = {
        {{0, 0, 0, 5, 0, 0, 0}, 1}, {{6, 0, 0, 5, 0, 0, 0}, 0}, {{0, 0, 0, 5, 0, 0, 6}, 0},
        {{5, 5, 5, 5, 5, 5, 5}, 1}, {{0, 0, 5, 5, 0, 0, 0}, 1}, {{0, 0, 0, 5, 0, 7, 0}, 0},
    };
    // The pointer is to the centre, and three points on each side must be readable. Equal points
    // do not disqualify it, unlike in the 2D test: seven fives give 1.
    for (const Case& c : cases) EXPECT_EQ(is_max_within(&c.around[3], 3), c.expected);
}

class RawPick1dDataSetTest : public vexa_test::GuiTest {};

TEST_F(RawPick1dDataSetTest, OneDimensionalDataSetGoesToTheTracePicker) {
    const std::string root = dir_.file("one");
    ::mkdir(root.c_str(), 0755);
    vexa_test::DataSetDir d(root);
    d.params("procs", vexa_test::axis_params(64, 64, 0));
    std::vector<std::int32_t> trace(64, 0);
    trace[20] = 500;
    trace[30] = -300;
    std::string bytes;
    for (std::int32_t v : trace) bytes += vexa_test::word_bytes(v, 0);
    vexa_test::write_bytes(d.file("1r"), bytes);
    SpectrumHeader h{};
    ASSERT_EQ(fb_read(&h, d.file("1r").c_str()), 0);
    ASSERT_EQ(h.dim_code, 1);
    auto a = std::make_unique<ColumnPeakList>();
    auto b = std::make_unique<ColumnPeakList>();
    int na = 0, nb = 0;
    // The file argument is -1 because no 2D data file is open; the header's dimension code sends
    // the call to the 1D picker.
    ASSERT_EQ(pick_peaks_from_data(nullptr, &h, a.get(), &na, 100, 0, -1, kPickBothSigns, 0, 1), 0);
    // Without a trace the picker reads the data itself through the header. The argument order
    // differs from the call above: here sign and window come before the threshold and level2.
    ASSERT_EQ(pick_peaks_1d(nullptr, &h, nullptr, b.get(), &nb, kPickBothSigns, 0, 100, 0), 0);
    EXPECT_EQ(raw_peaks(*a, na), raw_peaks(*b, nb));
    // Checked against fixed values too, since two empty lists would also be equal.
    EXPECT_EQ(raw_peaks(*a, na), (std::vector<RawPeak>{{21, 1, 500}, {31, 1, -300}}));
}

// A mass spectrum picks the row of its current scan of the converted run
// with the bare 3-point test: a weak line two columns from a strong one stays.
TEST_F(RawPick1dDataSetTest, MassSpectrumPicksItsCurrentScanRow) {
    // The registered services outlast the test, so they are saved here and put back at its end.
    const DataServices before = data_services_registered();
    display_register();
    // 50 columns per m/z from 100: 250.00 and 250.04 lie two columns apart.
    const std::string text = ms_fixture::scan_line(0.0, 1, {{250.0, 1000.0}, {250.04, 300.0}}) +
                             ms_fixture::scan_line(1.0, 1, {{400.0, 700.0}}) +
                             ms_fixture::scan_line(2.5, 1, {{300.0, 50.0}});
    const std::string run = dir_.write("pick.ascii", text);
    SpectrumHeader matrix{};
    SpectrumHeader slot{};
    MsScanTable table;
    DataSetMSView convert_view{&slot, nullptr, &table};
    // Fills both the matrix header and the scan table, and so has to come before the copies and
    // the view made from them.
    ASSERT_EQ(ms_convert_to_2rr(run.c_str(), &matrix, &convert_view, 0.0, "keltaMS", 0), 0);
    ASSERT_GE(matrix.SI[0], 2);  // a row per scan

    SpectrumHeader run_header = matrix;
    DataSetMSView view{&run_header, nullptr, &table};
    // A separate copy, because the view must go on describing the whole 2D run while this header
    // is reshaped into a single trace as long as a matrix row.
    SpectrumHeader shown = matrix;  // the 1D header of a shown scan
    shown.dim_code = 1;
    shown.SI[0] = matrix.SI[1];
    shown.DataTypeCode = kDataMs;
    auto list = std::make_unique<ColumnPeakList>();
    int n = 0;
    // This gives column 7501 for 250.00; 250.04 falls on 7503.
    const int col250 = (250 - 100) * 50 + 1;  // 1-based
    table.current_scan = 0;
    ASSERT_EQ(pick_peaks_from_data(&view, &shown, list.get(), &n, 100, 0, -1, kPickBothSigns, 0, 0), 0);
    EXPECT_EQ(raw_peaks(*list, n), (std::vector<RawPeak>{{col250, 1, 1000}, {col250 + 2, 1, 300}}));
    // The view points to the table, so changing the scan here is enough to make the next pick read
    // another row. Only that row's line at 400 may appear, in column 15001.
    table.current_scan = 1;
    ASSERT_EQ(pick_peaks_from_data(&view, &shown, list.get(), &n, 100, 0, -1, kPickBothSigns, 0, 0), 0);
    EXPECT_EQ(raw_peaks(*list, n), (std::vector<RawPeak>{{(400 - 100) * 50 + 1, 1, 700}}));
    // Without its MS view a mass spectrum cannot be read.
    EXPECT_EQ(pick_peaks_from_data(nullptr, &shown, list.get(), &n, 100, 0, -1, kPickBothSigns, 0, 0), -1);
    data_services_register(before);
}

}  // namespace
