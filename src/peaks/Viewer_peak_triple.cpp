// The special pick of four triple-resonance 3D spectra.
#include "peaks/Viewer_peak_triple.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_3d_1.h"
#include "data/io_base.h"
#include "patterns/pick_3d.h"
#include "peaks/Viewer_peak.h"
#include "peaks/Viewer_peak_export.h"
#include "peaks/peak_define.h"
#include "peaks/peak_integration.h"
#include "peaks/peak_lists.h"
#include "peaks/peak_report.h"
#include "platform/file_replace.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "viewer/model/model_cube.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"


namespace {

// Picks peaks in four 3D spectra, keeps those that the spectra confirm in one another, and writes
// the survivors as lists and strips. The command at the end drives the rest in a fixed order:
// pick, integrate, copy each list, refine a second copy and convert it to ppm, compare the ppm
// copies, then apply the resulting flags to the copies in points. Flags and both copies share one
// index per peak, so none may be sorted or shortened in between. Refined positions serve the
// comparison alone; stored and exported peaks keep their positions in points.
constexpr int kPickColumns = 4;
constexpr int kPickStride = 16384;
constexpr int kPickThreshold = 10000000;
constexpr int kStripHalf = 10;
constexpr int kStripColumns = 2 * kStripHalf + 1;
// The order matches enum Kind, the prefixes below and objects 0 to 3, because one index runs
// through all of them. Reordering one alone would put lists under the wrong names.
constexpr const char* kKindNames[4] = {"hnca", "hncoca", "hncaco", "hnco"};
constexpr const char* kKindPrefixes[4] = {"hnca_", "hncoca_", "hncaco_", "hnco_"};
enum Kind { kHnca = 0, kHncoca = 1, kHncaco = 2, kHnco = 3 };

Pick3dFunction g_pick = &pick_3d_peaks_cb;

// The data file of a cube data set: the viewer's open one, or opened here.
class CubeFile {
public:
    // Borrows the viewer's descriptor when there is one and opens the path otherwise. owned_ is
    // set just for a descriptor opened here, so the destructor leaves the viewer's own open. With
    // the compressed-only flag set, or after a failed open, fd() stays negative and is handed to
    // the reader as it is.
    CubeFile(const ViewerObject* object, int i, const SpectrumHeader& header) {
        fd_ = cube_data_file(object, i);
        if (fd_ < 0 && !(header.file_flags & kFbFileCompressedOnly)) {
            fd_ = ::open(header.path, O_RDONLY | O_CLOEXEC);
            owned_ = fd_ >= 0;
        }
    }
    ~CubeFile() {
        if (owned_) ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    CubeFile(const CubeFile&) = delete;
    CubeFile& operator=(const CubeFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    bool owned_ = false;
};

// Reads the box first..last (1-based, per axis) of the cube into values.
bool read_box(ViewerObject* object, int i, const int first[3], const int last[3], std::vector<std::int32_t>* values) {
    DataSet3D* cube = object_cube(object, i);
    if (cube == nullptr) return false;
    // A copy of the header, because reduced_size is rewritten for this box and the open spectrum
    // must keep its own.
    SpectrumHeader h = cube->cube_header;
    CubeRegion region{};
    std::size_t cells = 1;
    for (int k = 0; k < 3; ++k) {
        // A box that leaves 1..SI on some axis is refused, not clipped, so on success the cell
        // count is exactly what the caller asked for.
        if (first[k] < 1 || last[k] > h.SI[k] || first[k] > last[k]) return false;
        region.first[k] = first[k];
        region.last[k] = last[k];
        region.limit[k] = last[k] - first[k] + 1;
        h.reduced_size[k] = region.limit[k];
        cells *= static_cast<std::size_t>(region.limit[k]);
    }
    values->assign(cells, 0);
    CubeFile file(object, i, h);
    return cube3d_read(&h, &region, file.fd(), *values, nullptr) == 0;
}

float* axis_of(PeakRecord& p, int k) { return k == 0 ? &p.w1 : k == 1 ? &p.w2 : &p.w3; }

// Each peak's positions in ppm of the header: (width + edge) - position x
// ppm per point.
void to_ppm(const SpectrumHeader& h, std::vector<PeakRecord>* peaks) {
    for (PeakRecord& p : *peaks)
        for (int k = 0; k < 3; ++k) {
            // With width 10, low edge 5 and SI 100 a point is 0.1 ppm wide, so position 50 becomes
            // 15 - 5 = 10 and position 100 lands on the edge, 5. An SI of 0 gives a step of 0
            // instead of a division by zero.
            const double per_point = h.SI[k] > 0 ? static_cast<double>(h.width[k]) / h.SI[k] : 0.0;
            *axis_of(p, k) = static_cast<float>(h.width[k] + static_cast<double>(h.low_edge[k]) -
                                                *axis_of(p, k) * per_point);
        }
}

// The limit is inclusive, so a tolerance of 0 still matches equal values.
bool near(float a, float b, float tolerance) { return std::fabs(a - b) <= tolerance; }

// The confirmation of peak j of the reference list: every other reference
// peak at its w2/w3 that has a neighbour along w1 is kept; without one,
// every other at its w2/w3; without any, the peak is doubled (when
// doubling).
void keep_partners(const std::vector<PeakRecord>& ref, std::vector<int>& flags, int j, const float t[3], bool doubling) {
    // Two peaks share a column when they agree on axes 2 and 3; axis 1 is left out, as that is the
    // axis along which partners differ.
    const auto same_column = [&](int a, int b) {
        return near(ref[a].w2, ref[b].w2, t[1]) && near(ref[a].w3, ref[b].w3, t[2]);
    };
    const int n = static_cast<int>(ref.size());
    bool found = false;
    for (int q = 0; q < n; ++q) {
        if (q == j || !same_column(j, q)) continue;
        bool neighbour = false;
        // r runs over the whole list, so the neighbour may lie in another column and may be j
        // itself.
        for (int r = 0; r < n && !neighbour; ++r) neighbour = r != q && near(ref[r].w1, ref[q].w1, t[0]);
        if (neighbour) {
            flags[static_cast<std::size_t>(q)] = 1;
            found = true;
        }
    }
    if (found) return;
    // Second pass, reached when no column partner had a neighbour: now being in the column is
    // enough.
    for (int q = 0; q < n; ++q)
        if (q != j && same_column(j, q)) {
            flags[static_cast<std::size_t>(q)] = 1;
            found = true;
        }
    // Replaces the 1 that check_pair has just set, so this must run after that assignment. Another
    // probe matching the same j repeats both steps and ends at 2 again.
    if (!found && doubling) flags[static_cast<std::size_t>(j)] = 2;
}

// Compares each probe peak with the whole reference list and does not stop at the first match, so
// one probe can confirm several reference peaks. Flags are only raised here; peaks without a match
// keep the 0 they started with.
void check_pair(const std::vector<PeakRecord>& probe, const std::vector<PeakRecord>& ref, std::vector<int>& probe_flags,
                std::vector<int>& ref_flags, const float t[3], bool doubling) {
    for (std::size_t i = 0; i < probe.size(); ++i)
        for (std::size_t j = 0; j < ref.size(); ++j) {
            if (!peaks_equal(probe[i], ref[j], t)) continue;
            probe_flags[i] = 1;
            ref_flags[j] = 1;
            keep_partners(ref, ref_flags, static_cast<int>(j), t, doubling);
        }
}

}  // namespace

// The picker is shared by the whole program, so a caller that swaps it should put the returned one
// back. Null restores the default.
Pick3dFunction triple_pick_function_set(Pick3dFunction pick) {
    const Pick3dFunction old = g_pick;
    g_pick = pick != nullptr ? pick : &pick_3d_peaks_cb;
    return old;
}

// Works in two stages. HNCOCA is matched against HNCA, and HNCO against HNCACO, which raises
// flags; then flagged HNCACO and HNCO peaks are dropped again unless HNCA has a peak at the same
// w2 and w3. The second stage needs the flags of the first, so the order matters. Only the first
// pair asks for doubling, hence flag 2 can occur in HNCA alone.
void triple_cross_check(const std::array<std::vector<PeakRecord>, 4>& ppm, const float tolerance[3],
                        std::array<std::vector<int>, 4>* flags) {
    for (int k = 0; k < 4; ++k) (*flags)[static_cast<std::size_t>(k)].assign(ppm[static_cast<std::size_t>(k)].size(), 0);
    auto& f = *flags;
    check_pair(ppm[kHncoca], ppm[kHnca], f[kHncoca], f[kHnca], tolerance, true);
    check_pair(ppm[kHnco], ppm[kHncaco], f[kHnco], f[kHncaco], tolerance, false);
    // Against HNCA without axis 1.
    const float wide[3] = {10000.0f, tolerance[1], tolerance[2]};
    for (const int kind : {kHncaco, kHnco})
        for (std::size_t i = 0; i < ppm[static_cast<std::size_t>(kind)].size(); ++i) {
            if (f[static_cast<std::size_t>(kind)][i] == 0) continue;
            bool equal = false;
            // The whole HNCA list counts here, including peaks whose own flag is 0.
            for (const PeakRecord& a : ppm[kHnca]) equal = equal || peaks_equal(ppm[static_cast<std::size_t>(kind)][i], a, wide);
            if (!equal) f[static_cast<std::size_t>(kind)][i] = 0;
        }
}

// out and source must be separate lists: a doubled peak writes two records for one read, so
// writing into the source would overwrite peaks not yet read. Flags {2, 1, 1} on three peaks give
// four results: three reuse records of out and the fourth is appended, counted as extended.
// Records of out beyond the result stay, so the caller has to cut the list to *count.
void apply_pick_flags(std::vector<PeakRecord>* out, std::span<const PeakRecord> source, int* count,
                      std::span<const int> flags, const char* kind) {
    int next = 0, doubled = 0, extended = 0;
    const auto put = [&](const PeakRecord& p) {
        if (static_cast<std::size_t>(next) < out->size()) {
            (*out)[static_cast<std::size_t>(next)] = p;
        } else {
            peak_list_append(*out, std::span<const PeakRecord>(&p, 1));
            ++extended;
        }
        ++next;
    };
    for (std::size_t k = 0; k < source.size() && k < flags.size(); ++k) {
        if (flags[k] == 1) {
            put(source[k]);
        } else if (flags[k] == 2) {
            // A peak at w1 = 40 becomes one at 41 and one at 39; the position 40 itself is not
            // kept.
            PeakRecord up = source[k], down = source[k];
            up.w1 += 1.0f;
            down.w1 -= 1.0f;
            put(up);
            put(down);
            ++doubled;
        }
    }
    peak_report("%s\n", kind != nullptr ? kind : "");
    // Reads *count while it still holds the old length; the last line of the function replaces it.
    peak_report("orig peaks:     %d\n", count != nullptr ? *count : static_cast<int>(source.size()));
    peak_report("new peaks:      %d\n", next);
    peak_report("doubled peaks:  %d\n", doubled);
    peak_report("extended op  :  %d\n", extended);
    if (count != nullptr) *count = next;
}

// Reads the 27 points around the peak and shifts each axis by its first moment divided by the sum.
// The position must be in points, so this has to run before to_ppm. A peak whose box crosses the
// edge of the cube stays where it is, because read_box refuses the box.
void refine_peak_3d(ViewerObject* object, int i, PeakRecord* peak, int print) {
    if (peak == nullptr) return;
    int first[3], last[3];
    for (int k = 0; k < 3; ++k) {
        const double p = *axis_of(*peak, k);
        // Keeps the conversion to int below within range; NaN and infinity are turned away as
        // well.
        if (!std::isfinite(p) || std::fabs(p) > 1.0e8) return;
        // Rounds to the nearest point and starts one before it: 20.4 gives 20, so the box runs
        // from 19 to 21.
        first[k] = static_cast<int>(std::floor(p + 0.5)) - 1;
        last[k] = first[k] + 2;
    }
    std::vector<std::int32_t> v;
    if (!read_box(object, i, first, last, &v) || v.size() != 27) return;
    double sum = 0, moment[3] = {};
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            for (int c = 0; c < 3; ++c) {
                // Axis 1 varies slowest and axis 3 fastest in the box; a - 1, b - 1 and c - 1 are
                // offsets of -1, 0 or 1 from the middle point.
                const double x = v[static_cast<std::size_t>((a * 3 + b) * 3 + c)];
                sum += x;
                moment[0] += x * (a - 1);
                moment[1] += x * (b - 1);
                moment[2] += x * (c - 1);
            }
    const float before[3] = {peak->w1, peak->w2, peak->w3};
    // Intensities can cancel out; a sum of 0 leaves the position alone instead of dividing by it.
    if (sum != 0.0)
        for (int k = 0; k < 3; ++k) *axis_of(*peak, k) += static_cast<float>(moment[k] / sum);
    if (!print) return;
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
            for (int c = 0; c < 3; ++c) peak_report("%10d", v[static_cast<std::size_t>((a * 3 + b) * 3 + c)]);
            peak_report("\n");
        }
        peak_report("\n");
    }
    peak_report("s1: %8.2f --> %8.2f, s2: %8.2f --> %8.2f, s3: %8.2f --> %8.2f\n\n", static_cast<double>(before[0]),
                static_cast<double>(peak->w1), static_cast<double>(before[1]), static_cast<double>(peak->w2),
                static_cast<double>(before[2]), static_cast<double>(peak->w3));
}

// --- output files -------------------------------------------------------------------------

int write_kind_xeasy(const SpectrumHeader* header, const char* prefix, const PeakRecord* peaks, int count) {
    if (header == nullptr || prefix == nullptr) return -1;
    // The length is bounded by the array, so a path that fills it without a terminator is still
    // read correctly.
    std::string stem(header->path, strnlen(header->path, sizeof header->path));
    if (stem.size() < 4) return -1;
    // Drops the last four characters of the path, so a four-character file name leaves the folder
    // with its separator, and the prefix follows directly.
    stem.resize(stem.size() - 4);
    const std::string name = stem + prefix + "xeasy.peaks";
    // Written whole or skipped (an old list stays).
    return replace_file_with_stream(name, [&](std::FILE* f) {
        write_xeasy_peaks(f, header, peaks, count);
        return true;
    });
}

// For each peak, reads one plane that spans a full axis and 21 points of the strip axis, then
// writes a text header and the data. Peaks must be in points. Mode 1, for instance, takes all of
// w1, w3 within 10 points of the peak, and w2 at the peak.
int write_peak_strips(ViewerObject* object, int i, int mode, const PeakRecord* peaks, int count) {
    DataSet3D* cube = object_cube(object, i);
    if (cube == nullptr || peaks == nullptr || mode < 0 || mode > 2) return 0;
    // The current plane stays at mode afterwards; the caller has to save and restore it.
    set_current_plane(object, i, mode);
    const SpectrumHeader& h = cube->cube_header;
    const std::string stem(h.path, strnlen(h.path, sizeof h.path));
    // Per mode: the axis read whole, the strip axis and the plane axis.
    static constexpr int kWhole[3] = {0, 0, 1}, kStrip[3] = {1, 2, 2}, kPlane[3] = {2, 1, 0};
    int k = 0;
    std::vector<std::int32_t> box;
    for (int n = 0; n < count; ++n) {
        PeakRecord p = peaks[n];
        // The position is truncated, not rounded: 57.8 gives centre 57 and the strip 47..67.
        const int centre = static_cast<int>(*axis_of(p, kStrip[mode]));
        const int plane = static_cast<int>(*axis_of(p, kPlane[mode]));
        int first[3], last[3];
        first[kWhole[mode]] = 1;
        last[kWhole[mode]] = h.SI[kWhole[mode]];
        first[kStrip[mode]] = centre - kStripHalf;
        last[kStrip[mode]] = centre + kStripHalf;
        first[kPlane[mode]] = last[kPlane[mode]] = plane;
        // A strip must fit completely: centre 11 gives 1..21 and is written, centre 10 would start
        // at 0 and is skipped.
        if (!read_box(object, i, first, last, &box)) continue;
        const int rows = h.SI[kWhole[mode]];
        char name[kFbPathSize + 32];
        std::snprintf(name, sizeof name, "%s.h%d", stem.c_str(), k);
        const int written = replace_file_with_stream(name, [&](std::FILE* f) {
            std::fprintf(f, "%d %d %d %d %d %d\n", 2, mode, plane, rows, kStripColumns, -1);
            std::fprintf(f, "%d %d\n", 1, rows);
            std::fprintf(f, "%d %d\n", centre - kStripHalf, centre + kStripHalf);
            for (int a = 0; a < 3; ++a) std::fprintf(f, "%d %d %d\n", first[a], last[a], last[a] - first[a] + 1);
            std::fprintf(f, "\n");
            return true;
        });
        if (written != 0) {
            error_io(1, name, 1);
            continue;
        }
        // A strip counts once both of its files are in place.
        std::snprintf(name, sizeof name, "%s.s%d", stem.c_str(), k);
        const auto bytes = static_cast<std::int64_t>(box.size() * 4);
        if (io_write_data_file(&h, name, std::span<const std::int32_t>(box), bytes, 0) != bytes) continue;
        // k advances only after both files succeed, so strip numbers have no gaps; after a failure
        // the next peak reuses the number.
        ++k;
    }
    if (k > 0) {
        const std::string isoh = stem + ".Isoh";
        if (replace_file_atomically(isoh, std::to_string(k)) != 0) {
            error_io(1, isoh.c_str(), 1);
            return -1;
        }
    }
    return k;
}

// --- picking ----------------------------------------------------------------------------

void pick_3d_objects(ShellRecord* shell, int mode, int threshold) {
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr) return;
    ViewerObject* object = current_spectrum_object(state, 1, nullptr);
    if (object == nullptr || (object->kind & ~kKindFlag) != kKind3D) return;
    std::vector<std::int32_t> buffer;
    try {
        // One block holds four columns of 16384 values, laid end to end. It is allocated before
        // the loop, so running out of memory leaves the existing peak lists untouched.
        buffer.assign(static_cast<std::size_t>(kPickColumns) * kPickStride, 0);
    } catch (const std::bad_alloc&) {
        msg_info("Out of memory,\ncan't peak pick spectrum");
        return;
    }
    for (int i = 0; i < object->data_set_count && i < kMaxDataSets; ++i) {
        DataSet3D* cube = object_cube(object, i);
        if (cube == nullptr) continue;
        // The count goes to 0 before the list is emptied, so it does not exceed the records
        // present.
        set_peak_count(object, i, 0);
        set_peak_list(object, i, {});
        // The threshold reaches the picker through the header, not as an argument, so it must be
        // stored before the call.
        cube->cube_header.D8 = threshold;
        std::fill(buffer.begin(), buffer.end(), 0);
        CubeFile file(object, i, cube->cube_header);
        g_pick(&cube->cube_header, file.fd(), buffer.data(), kPickColumns, kPickStride, 1, mode);
        bit_clear(19, &cube->cube_header.status_bits);
        bit_clear(21, &cube->cube_header.status_bits);
        reload_peak_list(object, i);
        PeakRecord* list = peak_list(object, i);
        // Rows of the buffer count from 1, with entry 0 unused. Peak k reads index 3 * 16384 + k +
        // 1, and the cap of 16383 peaks makes 65535, the last element, the highest index read.
        const int n = std::min(peak_count(object, i), kPickStride - 1);
        for (int k = 0; list != nullptr && k < n; ++k)
            list[k].intensity = buffer[static_cast<std::size_t>(3 * kPickStride + k + 1)];
        object->data_sets[i].peaks_changed = 1;
        object->data_sets[i].peak_flags[0] = 1;
    }
    state->peak_flags[0] = 1;
    redraw_overlay(shell, object);
}

namespace {

// The command later indexes objects 0 to 3 and uses data set 0 of each without testing again, so
// this check has to come first.
bool four_cubes(ViewerState* state) {
    if (state->object_count < 4) return false;
    for (int k = 0; k < 4; ++k) {
        const ViewerObject* o = state->objects[k].get();
        if (o == nullptr || (o->kind & ~kKindFlag) != kKind3D || o->data_set_count < 1) return false;
    }
    return true;
}

}  // namespace

void triple_res_pick_cb(plat::Window, void* window, void*) {
    auto* shell = static_cast<ShellRecord*>(window);
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr) return;
    if (!four_cubes(state)) {
        msg_info(kTripleResRefusal);
        return;
    }
    // Goes through all loaded objects, not just the four; pick_3d_objects works on the current
    // selection and returns at once for one that is not 3D.
    for (int k = 0; k < state->object_count; ++k) {
        select_object(state, k);
        pick_3d_objects(shell, 1, kPickThreshold);
    }
    for (int k = 0; k < state->object_count; ++k) {
        select_object(state, k);
        integrate_all_by_shape_cb(nullptr, shell, nullptr);
    }
    std::array<ViewerObject*, 4> objects{};
    std::array<int, 4> planes{};
    std::array<std::vector<PeakRecord>, 4> points, ppm;
    for (int k = 0; k < 4; ++k) {
        ViewerObject* o = state->objects[k].get();
        objects[k] = o;
        // Saved before the plane is changed here and again by write_peak_strips; the last loop
        // puts it back.
        planes[k] = current_plane(o, 0);
        set_current_plane(o, 0, kPlaneCube);
        const PeakRecord* list = peak_list(o, 0);
        const int n = std::min(peak_count(o, 0), kTripleFlagEntries);
        if (list != nullptr && n > 0) points[k].assign(list, list + n);
        ppm[k] = points[k];
        // Refines in points first, then converts. Only the ppm copy moves; points keeps the picked
        // positions from which the results are built.
        for (PeakRecord& p : ppm[k]) refine_peak_3d(o, 0, &p, 0);
        to_ppm(object_cube(o, 0)->cube_header, &ppm[k]);
    }
    // One point of each axis of the HNCA spectrum.
    const SpectrumHeader& ref = object_cube(objects[0], 0)->cube_header;
    float tolerance[3];
    // With a width of 24 and 128 points the tolerance is 0.1875. The same triple is applied to all
    // four spectra.
    for (int a = 0; a < 3; ++a) tolerance[a] = ref.SI[a] > 0 ? std::fabs(ref.width[a] / ref.SI[a]) : 0.0f;
    std::array<std::vector<int>, 4> flags;
    triple_cross_check(ppm, tolerance, &flags);
    std::array<std::vector<PeakRecord>, 4> results;
    for (int k = 0; k < 4; ++k) {
        ViewerObject* o = objects[k];
        results[k] = points[k];
        int count = static_cast<int>(points[k].size());
        apply_pick_flags(&results[k], points[k], &count, flags[k], kKindNames[k]);
        // Removes the records that apply_pick_flags left behind the result, so the stored list and
        // its count agree.
        results[k].resize(static_cast<std::size_t>(count));
        set_peak_count(o, 0, 0);
        set_peak_list(o, 0, results[k]);
        set_peak_count(o, 0, count);
        o->data_sets[0].peaks_changed = 1;
        write_kind_xeasy(&object_cube(o, 0)->cube_header, kKindPrefixes[k], results[k].data(), count);
    }
    // Strips are cut at the peaks of the partner spectrum: HNCOCA peaks serve both HNCA and
    // HNCOCA, HNCO peaks both HNCACO and HNCO. Strip k therefore belongs to the same peak in both
    // spectra as long as neither skips one.
    write_peak_strips(objects[kHnca], 0, 1, results[kHncoca].data(), static_cast<int>(results[kHncoca].size()));
    write_peak_strips(objects[kHncoca], 0, 1, results[kHncoca].data(), static_cast<int>(results[kHncoca].size()));
    write_peak_strips(objects[kHncaco], 0, 1, results[kHnco].data(), static_cast<int>(results[kHnco].size()));
    write_peak_strips(objects[kHnco], 0, 1, results[kHnco].data(), static_cast<int>(results[kHnco].size()));
    for (int k = 0; k < 4; ++k) set_current_plane(objects[k], 0, planes[k]);
    draw_object(shell, kAllObjects);
}
