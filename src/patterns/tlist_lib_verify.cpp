// Verification of imported peaks against the stored data: peaks move onto
// the first extremum near them (verify) or only take the value at their
// place (grab).
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_3d_1.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "data/region.h"
#include "patterns/list_lib.h"
#include "patterns/tlist_lib.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

// The neighbourhood a verified peak is searched in: 3 points on every side.
constexpr int kVerifyHalf = 3;
// The block is 3 + 1 + 3 = 7 points wide. Candidates lie up to 2 points from the centre and their
// neighbours one further, which is just what 7 points hold.
constexpr int kVerifyEdge = 2 * kVerifyHalf + 1;

// A data file open for the verification, closed at the end of the scope.
class VerifyDataFile {
public:
    explicit VerifyDataFile(SpectrumHeader* header) : fd_(io_open_2d_data(header)) {}
    ~VerifyDataFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time, so copying is ruled out.
    VerifyDataFile(const VerifyDataFile&) = delete;
    VerifyDataFile& operator=(const VerifyDataFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// A copy of the header whose reduced sizes keep small regions at full
// resolution.
SpectrumHeader full_resolution_copy(const SpectrumHeader* header, int axes) {
    SpectrumHeader h = *header;
    // Sizes are only ever raised, to the 7 points of a search block; larger ones stay. The
    // caller's header is left alone because h is a copy.
    for (int a = 0; a < axes; ++a) h.reduced_size[a] = std::max(h.reduced_size[a], kVerifyEdge);
    return h;
}

// With a margin of 3 and si = 512 the points 4 to 509 pass, so a full 7-point block around them
// stays within the data set.
bool inside_axis(int w, int si, int margin) { return w - margin >= 1 && w + margin <= si; }

// 2D: the first extremum of the 5 x 5 candidates around the peak, in the
// 7 x 7 block around it. true when one was found (position and intensity
// changed).
bool verify_one_2d(SpectrumHeader* h, int fd, std::int32_t& w1, std::int32_t& w2, std::int32_t& intensity) {
    // Offsets in a flat block with rows of 7: 1 is the next column, 7 the next row, and 6 and 8
    // are the diagonals. They are tied to kVerifyEdge and must change together with kVerifyHalf.
    static const std::array<std::int32_t, 9> kNeighbours = {-1, 1, -7, 7, -8, 6, -6, 8, kOffsetListEnd};
    std::int32_t candidates[26];
    std::int32_t dy[25];
    std::int32_t dx[25];
    neighbour_offsets_5x5(candidates, dy, dx, kVerifyEdge);
    // The region is not clamped here; verify_peaks_2d has to check the margin with inside_axis
    // before the call.
    const Region region{w1 - kVerifyHalf, w1 + kVerifyHalf, w2 - kVerifyHalf, w2 + kVerifyHalf};
    std::array<std::int32_t, kVerifyEdge * kVerifyEdge> block{};
    if (io_read_2d_submatrices(h, &region, fd, block, nullptr) != 0) {
        // An intensity of 1 marks a peak without a result, here after a failed read and below when
        // no extremum is found. The position stays as it was.
        intensity = 1;
        return false;
    }
    // The middle of the 49 values is index 3 * 7 + 3 = 24. Candidate offsets count from there and
    // may be negative.
    const std::int32_t* centre = block.data() + kVerifyHalf * kVerifyEdge + kVerifyHalf;
    const int k = find_first_extremum(centre, candidates, kNeighbours.data());
    if (k < 0) {
        intensity = 1;
        return false;
    }
    w1 += dy[k];
    w2 += dx[k];
    // The value is looked up by the candidate's offset from the old centre; the moved w1 and w2
    // are not indices into the block.
    intensity = centre[candidates[k]];
    return true;
}

// 2D grab: the value at the peak's point, read with the 3 x 3 block around
// it clamped to the data set; 1 outside the data set or when the read fails.
std::int32_t grab_one_2d(SpectrumHeader* h, int fd, std::int32_t w1, std::int32_t w2) {
    // This test must come before the clamping, which relies on the point itself lying inside the
    // region.
    if (w1 < 1 || w1 > h->SI[0] || w2 < 1 || w2 > h->SI[1]) return 1;
    const Region region{std::max(1, w1 - 1), std::min(h->SI[0], w1 + 1), std::max(1, w2 - 1),
                        std::min(h->SI[1], w2 + 1)};
    std::array<std::int32_t, 9> block{};
    if (io_read_2d_submatrices(h, &region, fd, block, nullptr) != 0) return 1;
    // At a border the block has fewer columns, so the row length is taken from the region. For w1
    // = 5, w2 = 1 the region starts at row 4 with columns 1 and 2, and the index is (5 - 4) * 2 +
    // 0 = 2.
    const int cols = region.last_col - region.first_col + 1;
    return block[static_cast<std::size_t>((w1 - region.first_row) * cols + (w2 - region.first_col))];
}

// Without clamp the caller must have made sure that the cube fits into the data set. The limit
// fields hold the number of points on each axis, which grab_one_3d needs for its index.
CubeRegion cube_around(const SpectrumHeader* h, const std::int32_t w[3], int half, bool clamp) {
    CubeRegion r{};
    for (int a = 0; a < 3; ++a) {
        r.first[a] = clamp ? std::max(1, w[a] - half) : w[a] - half;
        r.last[a] = clamp ? std::min(h->SI[a], w[a] + half) : w[a] + half;
        r.limit[a] = r.last[a] - r.first[a] + 1;
    }
    return r;
}

// 3D: the first extremum of the 125 candidates (26 neighbours each) in the
// 7 x 7 x 7 block around the peak.
bool verify_one_3d(SpectrumHeader* h, int fd, std::int32_t w[3], std::int32_t& intensity) {
    constexpr int kCube = kVerifyEdge * kVerifyEdge * kVerifyEdge;
    std::array<std::int32_t, 126> candidates{};
    std::array<std::int32_t, 126> t1{};
    std::array<std::int32_t, 126> t2{};
    std::array<std::int32_t, 126> t3{};
    std::array<std::int32_t, 28> neighbours{};
    neighbour_offsets_cube(candidates.data(), 2, t1.data(), t2.data(), t3.data(), kVerifyEdge, kVerifyEdge, 1);
    neighbour_offsets_cube(neighbours.data(), 1, nullptr, nullptr, nullptr, kVerifyEdge, kVerifyEdge, 0);
    const CubeRegion region = cube_around(h, w, kVerifyHalf, false);
    std::vector<std::int32_t> block(kCube, 0);
    // Set before the read so that both early returns leave the mark for "no result"; a found
    // extremum overwrites it.
    intensity = 1;
    if (cube3d_read(h, &region, fd, block, nullptr) != 0) return false;
    // Index 171 of the 343 values, the same as 3 * 49 + 3 * 7 + 3.
    const std::int32_t* centre = block.data() + (kCube - 1) / 2;
    const int k = find_first_extremum(centre, candidates.data(), neighbours.data());
    if (k < 0) return false;
    w[0] += t1[static_cast<std::size_t>(k)];
    w[1] += t2[static_cast<std::size_t>(k)];
    w[2] += t3[static_cast<std::size_t>(k)];
    intensity = centre[candidates[static_cast<std::size_t>(k)]];
    return true;
}

std::int32_t grab_one_3d(SpectrumHeader* h, int fd, const std::int32_t w[3]) {
    for (int a = 0; a < 3; ++a)
        if (w[a] < 1 || w[a] > h->SI[a]) return 1;
    const CubeRegion region = cube_around(h, w, 1, true);
    std::array<std::int32_t, 27> block{};
    if (cube3d_read(h, &region, fd, block, nullptr) != 0) return 1;
    const int m[3] = {w[0] - region.first[0], w[1] - region.first[1], w[2] - region.first[2]};
    // The last axis runs fastest. Away from the borders m is 1, 1, 1 and each limit is 3, giving
    // (1 * 3 + 1) * 3 + 1 = 13, the middle of 27; at a border the smaller limits shift the index
    // accordingly.
    return block[static_cast<std::size_t>((m[0] * region.limit[1] + m[1]) * region.limit[2] + m[2])];
}

void report_verified(const char* format, int verified, int total) {
    char text[96];
    std::snprintf(text, sizeof text, format, verified, total);
    msg_info(text);
}

}  // namespace

// The list holds three columns, each stride words long: w1, w2 and intensity. Rows 0 and n - 1 are
// guard rows, so the peaks are rows 1 to n - 2. Returns -1 for a null argument or a data file that
// does not open; a peak that fails on its own does not change the result 0.
int verify_peaks_2d(SpectrumHeader* header, std::int32_t* list, int stride, int n, int verify) {
    if (!header || !list) return -1;
    if (n < 3) return 0;
    SpectrumHeader h = full_resolution_copy(header, 2);
    const VerifyDataFile file(&h);
    if (file.fd() < 0) return -1;
    std::int32_t* w1 = list;
    std::int32_t* w2 = list + stride;
    // The product is formed in ptrdiff_t so that a large stride cannot overflow int.
    std::int32_t* intensity = list + 2 * static_cast<std::ptrdiff_t>(stride);
    const char* text = verify ? "Verifying peaks" : "Grapping new peak intensities";
    show_progress(text, 0, n - 2);
    int verified = 0;
    for (int k = 1; k <= n - 2; ++k) {
        show_progress(text, k, n - 2);
        if (!verify) {
            intensity[k] = grab_one_2d(&h, file.fd(), w1[k], w2[k]);
            continue;
        }
        // A peak closer than 3 points to a border keeps its position and the intensity it came
        // with. Coming from verify_user_peaks that is 0, which tells it apart from the 1 of a
        // failed search.
        if (!inside_axis(w1[k], h.SI[0], kVerifyHalf) || !inside_axis(w2[k], h.SI[1], kVerifyHalf)) continue;
        if (verify_one_2d(&h, file.fd(), w1[k], w2[k], intensity[k])) ++verified;
    }
    show_progress(text, n - 2, n - 2);
    if (verify) report_verified("%d out of %d peaks verified", verified, n - 2);
    return 0;
}

// Here the list has four columns, w1, w2, w3 and intensity, and only row 0 is skipped: the peaks
// are rows 1 to n - 1, with no guard row at the end as in 2D.
int verify_peaks_3d(SpectrumHeader* header, std::int32_t* list, int stride, int n, int verify) {
    if (!header || !list) return -1;
    if (n < 2) return 0;
    SpectrumHeader h = full_resolution_copy(header, 3);
    const VerifyDataFile file(&h);
    if (file.fd() < 0) return -1;
    const std::ptrdiff_t s = stride;
    const char* text = verify ? "Verifying peaks" : "Grapping new peak intensities";
    show_progress(text, 0, n - 1);
    int verified = 0;
    for (int k = 1; k <= n - 1; ++k) {
        show_progress(text, k, n - 1);
        // The coordinates lie stride words apart, while the helpers want three in a row, so they
        // work on a copy. The intensity is bound by reference and changes in the list directly.
        std::int32_t w[3] = {list[k], list[s + k], list[2 * s + k]};
        std::int32_t& intensity = list[3 * s + k];
        if (!verify) {
            intensity = grab_one_3d(&h, file.fd(), w);
            continue;
        }
        bool usable = true;
        for (int a = 0; a < 3; ++a) usable = usable && inside_axis(w[a], h.SI[a], kVerifyHalf);
        if (!usable) continue;
        if (verify_one_3d(&h, file.fd(), w, intensity)) ++verified;
        // Without an extremum w is unchanged, so writing it back does no harm.
        for (int a = 0; a < 3; ++a) list[a * s + k] = w[a];
    }
    show_progress(text, n - 1, n - 1);
    if (verify) report_verified("%d (out of %d) 3D peaks verified", verified, n - 1);
    return 0;
}

// Copies the record positions into list as whole points, has verify_peaks_2d work on them and
// copies the positions back. The intensities are left in list and do not go into the records.
int verify_user_peaks(SpectrumHeader* header, std::span<UserPeak> records, int verify, ColumnPeakList* list,
                      int* n) {
    if (!header || records.empty() || !list) return -1;
    const int count = records[0].number;
    // The records must hold count peaks besides the header, and the list needs two rows more than
    // there are peaks for its guards.
    if (count < 0 || static_cast<std::size_t>(count) >= records.size() || count + 2 > kPlistLength) return -1;
    auto round_point = [](float w) {
        const double r = std::trunc(static_cast<double>(w) + 0.5);
        // Clamping before the cast keeps huge positions within the range of int32; 10.6 becomes 11
        // and 10.4 becomes 10.
        return static_cast<std::int32_t>(std::clamp(r, -1.0e9, 1.0e9));
    };
    list->at(0, 0) = list->at(1, 0) = -kPlistGuard;
    list->at(2, 0) = 0;
    for (int k = 1; k <= count; ++k) {
        const UserPeak& u = records[static_cast<std::size_t>(k)];
        // Point 0 lies outside every axis, so a position that is not finite is skipped when
        // verifying and gets the value 1 when grabbing. It comes back to the record as 0.
        list->at(0, k) = std::isfinite(u.w1) ? round_point(u.w1) : 0;
        list->at(1, k) = std::isfinite(u.w2) ? round_point(u.w2) : 0;
        list->at(2, k) = 0;
    }
    list->at(0, count + 1) = list->at(1, count + 1) = kPlistGuard;
    list->at(2, count + 1) = 0;
    // Set before the verification, so the caller learns the list length even when that fails.
    if (n) *n = count + 2;
    if (verify_peaks_2d(header, list->data, kPlistLength, count + 2, verify) != 0) return -1;
    for (int k = 1; k <= count; ++k) {
        // This runs in grab mode too, so a peak that did not move still loses the fraction of its
        // position.
        records[static_cast<std::size_t>(k)].w1 = static_cast<float>(list->at(0, k));
        records[static_cast<std::size_t>(k)].w2 = static_cast<float>(list->at(1, k));
    }
    return 0;
}
