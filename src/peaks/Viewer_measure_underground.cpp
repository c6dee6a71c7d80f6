// Removal of the broad underground of 1D spectra: a moving minimum inside a
// region, then the offset of a noise region.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <limits>
#include <span>
#include <vector>

#include "data/fb_lib.h"
#include "display/window_lib.h"
#include "forms/edit_lib_4.h"
#include "forms/edit_lib_1.h"
#include "peaks/Viewer_measure.h"
#include "peaks/peak_define.h"
#include "toolkit/err_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_window.h"

namespace {

// Differences of two 32-bit points can need 33 bits, so callers subtract in 64 bits and clamp here
// instead of wrapping: 2000000000 - (-1000000000) = 3000000000 becomes 2147483647.
std::int32_t saturate(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// The truncated point of a ppm value on axis 1, clamped to [0, size].
bool clamped_point(const SpectrumHeader* header, double ppm, int size, int* point) {
    float p = 0.0f;
    if (unit_value_to_point(header, 1, static_cast<float>(ppm), &p) != 0) return false;
    // Truncation and clamping happen in double, before the conversion to int, so a ppm value far
    // outside the spectrum lands on 0 or size. The result may equal size, so it serves as an
    // exclusive end, not as an index.
    const double t = std::trunc(static_cast<double>(p));
    *point = static_cast<int>(std::clamp(t, 0.0, static_cast<double>(size)));
    return true;
}

}  // namespace

// Works on half-open index ranges. out starts as a copy of data, so points outside the region keep
// their values. data and out must not overlap, because later windows still read the unfiltered
// points.
void moving_minimum_filter(std::span<const std::int32_t> data, int first, int last, std::span<std::int32_t> out,
                           int noise_first, int noise_last, int half_window) {
    const int size = static_cast<int>(std::min(data.size(), out.size()));
    std::copy_n(data.begin(), size, out.begin());
    // Narrows the region to points whose whole window lies inside the data. With size 100 and
    // half_window 10 it becomes at most 10 .. 89, and the last window reads 79 .. 98.
    first = std::max(first, half_window);
    last = std::min(last, size - half_window);
    if (half_window >= 1 && first < last) {
        // Minimum of data[i - h] .. data[i + h - 1] for each i, kept in a
        // queue of indices with rising values.
        std::deque<int> window;
        int next = first - half_window;  // next index to enter the window
        for (int i = first; i < last; ++i) {
            // The first pass enters 2 * half_window indices, each later one a single index. An
            // older value that is equal or larger can never be the minimum again, since the new
            // one stays in the window longer. Each index enters once and leaves at most once, so
            // the cost is linear whatever the width.
            for (; next <= i + half_window - 1; ++next) {
                while (!window.empty() && data[window.back()] >= data[next]) window.pop_back();
                window.push_back(next);
            }
            while (window.front() < i - half_window) window.pop_front();
            // The front is the window's minimum. The window contains i itself, so the difference
            // is never negative.
            out[i] = saturate(static_cast<std::int64_t>(data[i]) - data[window.front()]);
        }
    }
    // An empty or reversed noise range leaves the offset at 0.
    noise_first = std::clamp(noise_first, 0, size);
    noise_last = std::clamp(noise_last, 0, size);
    std::int64_t offset = 0;
    if (noise_last > noise_first) {
        double sum = 0.0;
        // The mean is taken from out, after the minimum was subtracted; noise points outside the
        // narrowed region enter with their original values.
        for (int i = noise_first; i < noise_last; ++i) sum += out[i];
        offset = static_cast<std::int64_t>(std::trunc(sum / (noise_last - noise_first)));
    }
    // Only the filtered points are shifted. With a noise mean of 6.8 the offset is 6, so 100
    // becomes 94 and 2 becomes -4.
    for (int i = first; i < last; ++i) out[i] = saturate(out[i] - offset);
}

// Returns 0, or -1 with data untouched. A window of size points or more leaves no point with a
// full window, so the row comes back unchanged with 0.
int underground_remove_row(const SpectrumHeader* header, std::span<std::int32_t> data, double width, double left,
                           double right, double noise_left, double noise_right) {
    if (header == nullptr || data.empty()) return -1;
    const double hz = header->hz_per_point[0];
    if (!(hz > 0.0) || !std::isfinite(width)) return -1;
    // Half the width in points: 20 Hz at 0.5 Hz per point gives 20. The negated comparisons here
    // also reject NaN.
    const double h = std::trunc(width / (2.0 * hz));
    if (!(h >= 1.0)) return -1;
    const int size = static_cast<int>(std::min<std::size_t>(data.size(), std::max(header->SI[0], 0)));
    // Tested while h is still a double, so the conversion below cannot overflow; it also refuses a
    // size of 0.
    if (h > size) return -1;
    const int half_window = static_cast<int>(h);
    int first = 0, last = 0, noise_first = 0, noise_last = 0;
    if (!clamped_point(header, left, size, &first) || !clamped_point(header, right, size, &last) ||
        !clamped_point(header, noise_left, size, &noise_first) ||
        !clamped_point(header, noise_right, size, &noise_last))
        return -1;
    std::vector<std::int32_t> out(static_cast<std::size_t>(size));
    moving_minimum_filter(data.first(static_cast<std::size_t>(size)), first, last, out, noise_first, noise_last,
                          half_window);
    std::copy(out.begin(), out.end(), data.begin());
    return 0;
}

namespace {

// Width is in Hz, the others in ppm. Only left and width keep these initial values in
// underground_defaults.
struct UndergroundValues {
    double left = 2.0, right = 0.0, width = 20.0, noise_left = 0.0, noise_right = 2.0;
};

// The defaults for the header: the region from 2 ppm to the spectrum's low
// edge, the noise area 1.0 .. 0.5 ppm above that edge (inside the region,
// where the offset correction sees filtered points).
UndergroundValues underground_defaults(const SpectrumHeader& header) {
    UndergroundValues v;
    v.right = header.low_edge[0];
    // The inner max keeps the clamp bounds in order when the low edge lies above 2 ppm. A low edge
    // of -1 gives noise 0.0 .. -0.5; with 1.5 both ends become 2.0, an empty area and thus no
    // offset.
    v.noise_left = std::clamp(v.right + 1.0, v.right, std::max(v.left, v.right));
    v.noise_right = std::clamp(v.right + 0.5, v.right, std::max(v.left, v.right));
    return v;
}

// The form with the stored values (defaults from the header's edges), asked
// again while the noise area lies outside the region; false when cancelled.
bool ask_underground_values(const SpectrumHeader& header, UndergroundValues* v) {
    *v = underground_defaults(header);
    // A failed load may have filled some of the values, so all are set again.
    if (settings_load(kUndergroundKey, "%F %F %F %F %F", &v->left, &v->right, &v->width, &v->noise_left,
                      &v->noise_right) != 0)
        *v = underground_defaults(header);
    // Refused entries stay in v, so the form reopens with them. Settings are saved only after the
    // check passes; cancelling keeps the stored ones.
    for (;;) {
        if (edit_underground_removal(nullptr, &v->left, &v->right, &v->width, &v->noise_left, &v->noise_right,
                                     kUndergroundFormTitle) == 0)
            return false;
        const double high = std::max(v->left, v->right), low = std::min(v->left, v->right);
        if (underground_noise_inside(high, low, v->noise_left, v->noise_right)) break;
        msg_info(kUndergroundNoiseOutside);
    }
    settings_save(kUndergroundKey, "%F %F %F %F %F", v->left, v->right, v->width, v->noise_left, v->noise_right);
    return true;
}

// Counts both kinds of refusal over all data sets first, so the user gets one message at most.
void write_back_visible(ViewerObject* object, std::span<const int> shown) {
    int compressed = 0, failures = 0;
    for (int i : shown) {
        const int r = write_back_1d_points(object, i);
        if (r == 1) ++compressed;
        else if (r < 0) ++failures;
    }
    if (compressed == 0 && failures == 0) return;
    char text[160];
    std::snprintf(text, sizeof text, kUndergroundWriteFailed, compressed, failures);
    msg_info(text);
}

}  // namespace

void underground_removal_cb(plat::Window, void* window, void*) {
    auto* shell = static_cast<ShellRecord*>(window);
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr) return;
    ViewerObject* object = check_current_object(state, state->current, kKind1D, kPlaneRuleNo3D, nullptr);
    if (object == nullptr) return;
    int shown[kMaxDataSets];
    const int n = visible_data_sets(object, shown);
    if (n == 0) return;
    // The first visible data set supplies the form defaults and the width check; the loop below
    // uses each set's own header.
    const SpectrumHeader* header = object_data_header(object, shown[0]);
    if (header == nullptr) return;
    UndergroundValues v;
    {
        // The claim lives only in this block, so it ends before the filtering, the redraw and the
        // final question.
        CommandClaim claim(shell, kCommandBusy, 0);
        if (!claim.claimed() || !ask_underground_values(*header, &v)) return;
    }
    // Same limit as in underground_remove_row, tested here to tell the user the smallest width: 1
    // Hz at 0.5 Hz per point.
    const double hz = header->hz_per_point[0];
    if (!(hz > 0.0) || std::trunc(v.width / (2.0 * hz)) < 1.0) {
        char text[96];
        std::snprintf(text, sizeof text, kFilterWidthTooSmall, 2.0 * hz);
        msg_info(text);
        return;
    }
    for (int k = 0; k < n; ++k) {
        const int i = shown[k];
        const SpectrumHeader* h = object_data_header(object, i);
        int32_t* points = object_data_points(object, i);
        const int count = object_data_point_count(object, i);
        if (h == nullptr || points == nullptr || count <= 0) continue;
        // Changes the points in memory in place. A set whose own resolution makes the width too
        // small stays as it is.
        underground_remove_row(h, std::span<std::int32_t>(points, static_cast<std::size_t>(count)), v.width, v.left,
                               v.right, v.noise_left, v.noise_right);
        if (TraceView* trace = object_1d_data(object, i)) trace->columns = 0;
    }
    const int first = shown[0];
    if (const Region* region = object_data_region(object, first)) {
        // A copy, because the call sets the region of the same object that the pointer was
        // obtained from.
        const Region shown_region = *region;
        model_set_display_region(shell, object, object_data_header(object, first), &shown_region, first);
    }
    invalidate_layout(state);
    redraw_viewer(nullptr, shell, nullptr);
    // Asked after the redraw, so the result is on screen first. Any answer but yes skips the write
    // back and leaves the filtered points in memory.
    if (ask_yes_no(kUpdateSpectraQuestion) == 1) write_back_visible(object, std::span<const int>(shown, n));
}
