// The peak-position converters, the extents of the magnifier and the 1D
// magnifier of traces.
#include "patterns/trace_lib.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>

#include "data/fb_lib.h"
#include "display/cursor_lib.h"
#include "display/display_lib.h"
#include "display/multi_window.h"
#include "forms/edit_lib_2.h"
#include "patterns/mlist_lib.h"
#include "patterns/pat_gr_lib.h"
#include "patterns/trace_lib_loop.h"
#include "toolkit/WShortHelp.h"
#include "toolkit/err_lib.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/checked_number.h"

// --- peak positions ----------------------------------------------------------------------

namespace {

// Fills the columns from (first, second, number) triples sorted by first
// (stable: equal keys keep the list order), with the count and the end mark.
void fill_position_list(std::vector<std::array<std::int32_t, 3>>& entries, PeakPixelList* out) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a[0] < b[0]; });
    // Clearing the lot removes rows left by an earlier, longer list.
    std::fill(out->words.begin(), out->words.end(), 0);
    // Two rows are kept back, one for the count and one for the end mark. When the entries do not
    // fit, those with the largest keys are lost, because the sort comes first.
    const int n = std::min(static_cast<int>(entries.size()), kPeakPixelEntries - 2);
    out->words[0] = n;
    for (int k = 0; k < n; ++k) {
        // The three columns lie one behind the other, each kPeakPixelEntries words long, and entry
        // k sits in row k + 1 since row 0 holds the count.
        out->words[static_cast<std::size_t>(k) + 1] = entries[static_cast<std::size_t>(k)][0];
        out->words[kPeakPixelEntries + static_cast<std::size_t>(k) + 1] = entries[static_cast<std::size_t>(k)][1];
        out->words[2 * kPeakPixelEntries + static_cast<std::size_t>(k) + 1] = entries[static_cast<std::size_t>(k)][2];
    }
    // The end mark stands in the first column only, straight after the last entry: for n = 3 it is
    // words[4].
    out->words[static_cast<std::size_t>(n) + 1] = kPixelListEnd;
}

}  // namespace

void user_peaks_to_pixels(const Region& region, const GrRect& rect, std::span<const UserPeak> peaks,
                          PeakPixelList* out) {
    if (out == nullptr) return;
    const int columns = region.last_col - region.first_col;
    const int rows = region.last_row - region.first_row;
    // Pixels per point. A region of a single column has no distance to scale, so the factor is 0
    // and its peaks fall on the left edge of rect instead of dividing by zero.
    const double fx = columns != 0 ? static_cast<double>(rect.w) / columns : 0.0;
    const double fy = rows != 0 ? static_cast<double>(rect.h) / rows : 0.0;
    const int n = user_peak_count(peaks);
    std::vector<std::array<std::int32_t, 3>> entries;
    entries.reserve(static_cast<std::size_t>(n));
    // Record 0 is the header, so the peaks start at 1. The index k goes along as the third value
    // and still names the record after sorting.
    for (int k = 1; k <= n; ++k) {
        const UserPeak& p = peaks[static_cast<std::size_t>(k)];
        // With columns 101 to 201 in a width of 500 pixels fx is 5, so a peak at w2 = 121 lies 20
        // * 5 = 100 pixels right of rect.x. Adding 0.5 before truncating rounds positive distances
        // to the nearest pixel.
        const auto x = static_cast<std::int32_t>(std::trunc((p.w2 - region.first_col) * fx + 0.5)) + rect.x;
        const auto y = static_cast<std::int32_t>(std::trunc((p.w1 - region.first_row) * fy + 0.5)) + rect.y;
        // The vertical pixel comes first and is therefore the sort key.
        entries.push_back({y, x, k});
    }
    fill_position_list(entries, out);
}

void user_peaks_to_points(std::span<const UserPeak> peaks, PeakPointList* out) {
    if (out == nullptr) return;
    const int n = user_peak_count(peaks);
    std::vector<std::array<std::int32_t, 3>> entries;
    entries.reserve(static_cast<std::size_t>(n));
    for (int k = 1; k <= n; ++k) {
        const UserPeak& p = peaks[static_cast<std::size_t>(k)];
        // The same layout as the pixel list but in data points, sorted by w1; adding a half before
        // the cast rounds to the nearest point.
        entries.push_back({static_cast<std::int32_t>(p.w1 + 0.5f), static_cast<std::int32_t>(p.w2 + 0.5f), k});
    }
    fill_position_list(entries, out);
}

// --- extents ---------------------------------------------------------------------------

namespace {

// One extent along an axis: at least 5 points, at most the spectral width,
// at most 255 points. True when it changed.
bool correct_extent(float* extent, float step, float spectral_width) {
    // A missing extent or a step that is not positive counts as unchanged, since limits in points
    // make no sense without a step.
    if (extent == nullptr || step <= 0.0f) return false;
    const float old = *extent;
    float e = old;
    // Later limits win over earlier ones. With step 0.01 and spectral width 10, an extent of 20
    // becomes 10 and then 2.55; if the whole spectrum is narrower than 5 points, its width is the
    // result.
    if (e < 5.0f * step) e = 5.0f * step;
    if (e > spectral_width) e = spectral_width;
    if (e > 255.0f * step) e = 255.0f * step;
    *extent = e;
    // The exact comparison is enough, because e is still the same value as old unless one of the
    // limits replaced it.
    return e != old;
}

}  // namespace

// Returns 1 when at least one extent was changed. Headers with a dim_code other than 2 or 4 return
// 0 and leave both extents alone.
int magnify_extents_correct(const SpectrumHeader* header, float* height, float* width) {
    if (header == nullptr || (header->dim_code != 2 && header->dim_code != 4)) return 0;
    // w1 is the first axis, w2 the last one of the data set.
    const int w2 = header->dim_code == 4 ? 2 : 1;
    bool changed = correct_extent(height, header->step[0], header->width[0]);
    // The call stands before the "||" so that the width is corrected even when the height has
    // already changed.
    changed = correct_extent(width, header->step[w2], header->width[w2]) || changed;
    return changed ? 1 : 0;
}

int magnify_area_size(const SpectrumHeader* header, float* height, float* width) {
    const int r = edit_magnifier_size(height, width);
    // Only a nonzero result of the edit leads to a correction, and the message appears only if
    // that altered something. The result of the edit is returned either way.
    if (r != 0 && magnify_extents_correct(header, height, width) != 0) msg_info(kMagnifyAreaCorrected);
    return r;
}

std::vector<std::string> magnify_integral_lines(std::span<const double> integrals) {
    std::vector<std::string> lines;
    // The first integral is the 100% mark. If it is zero or there is none, 1 is used, which avoids
    // a division by zero.
    const double reference = !integrals.empty() && integrals[0] != 0.0 ? integrals[0] : 1.0;
    char text[96];
    for (std::size_t i = 0; i < integrals.size() && i < 4; ++i) {
        // At most three integrals are printed; a fourth line of dots stands for the rest, however
        // many there are.
        if (i == 3) {
            lines.emplace_back("...");
        } else if (integrals.size() == 1) {
            std::snprintf(text, sizeof text, "integral: %12.0f", integrals[i]);
            lines.emplace_back(text);
        } else {
            // For the integrals 200 and 50 the lines end in 100.0% and 25.0%.
            std::snprintf(text, sizeof text, "integral: %12.0f (%5.1f%%)", integrals[i],
                          100.0 * integrals[i] / reference);
            lines.emplace_back(text);
        }
    }
    return lines;
}

// --- the 1D magnifier ---------------------------------------------------------------------

namespace {

// Scale factor of the "+" and "-" keys of the 1D magnifier.
constexpr float kTraceScaleStep = 1.05f;

// What a trace shows outside the magnifier, put back when it ends.
struct SavedTrace {
    TraceView* trace;
    std::int32_t first, last;
    std::int32_t rect[4], trace_rect[4];
};

// State of one run of the magnifier. The window, box, sets and options must be filled in before
// run, and sets[0] must exist with a header: it supplies the axis, the scale and the peak labels
// for the whole picture.
struct TraceMagnifier {
    GrRect window{};
    GrRect box{};
    std::span<MagnifyDataSet> sets;
    MagnifyOptions* options = nullptr;
    PeakPixelList pixels;
    float y_origin = 0, x_origin = 0, y_step = 0, x_step = 0;

    bool has_peaks() const { return user_peak_count(options->peaks) > 0; }

    void scale(bool up) {
        for (MagnifyDataSet& s : sets) {
            // A data set may come without a trace; it stays in the list but is passed over here
            // and when drawing.
            if (s.trace == nullptr) continue;
            if (up) trace_scale_divide(s.trace, kTraceScaleStep);
            else trace_scale_multiply(s.trace, kTraceScaleStep);
        }
    }

    // Strips of every trace around the pointer's value, the box's scale,
    // the centre line, the frame and the peak names.
    void draw(int x) {
        SpectrumHeader* h0 = sets[0].header;
        // x_origin is the value at the window's left edge and x_step the fall per pixel: with 10
        // and 0.01, a pointer 100 pixels in stands at 9.
        const float v = x_origin - static_cast<float>(x - window.x) * x_step;
        gr_clear_rect(&box);
        // The fallback for the scale and labels when the strip of the first data set cannot be
        // shown.
        Region shown = sets[0].region;
        // Runs backwards so that the first data set is drawn last and lies on top. Testing before
        // the decrement lets the unsigned index end at 0 without wrapping.
        for (std::size_t k = sets.size(); k-- > 0;) {
            MagnifyDataSet& s = sets[k];
            const SpectrumHeader* h = s.header;
            // The test of the step also protects the two divisions below.
            if (h == nullptr || s.trace == nullptr || h->step[0] <= 0.0f) continue;
            int p = 0, n = 0;
            // p is the point of this data set nearest to the pointer's value: with width 10, low
            // edge 0, step 0.01 and value 9 it is 100. Each set uses its own step, so sets of
            // different resolution show the same range with different numbers of points.
            if (!truncate_to((h->width[0] + h->low_edge[0] - v) / h->step[0] + 0.5f, &p) ||
                !truncate_to(options->width / h->step[0], &n))
                continue;
            // Formed in 64 bits so that a far-off p cannot overflow. For p = 100 and n = 50 the
            // strip is 75 to 125.
            const std::int64_t first64 = std::int64_t{p} - n / 2, last64 = first64 + n;
            // A strip that would reach past the spectrum is left out as a whole, not shortened,
            // which keeps the pointer's value in the middle of the box.
            if (first64 <= 0 || last64 >= h->SI[0]) continue;
            const int first = static_cast<int>(first64), last = static_cast<int>(last64);  // within 1 .. SI
            Region r = s.region;
            r.first_col = first;
            r.last_col = last;
            // This changes the caller's trace object itself, which is why magnify_traces_1d saves
            // the ranges beforehand.
            if (trace_set_region_keep_scale(&r, s.trace) != 0) continue;
            trace_draw(&box, s.trace, 1);
            if (k == 0) shown = r;
        }
        display_draw_scales_screen(h0, &shown, &box, gr_highlight_colour(), 0);
        gr_set_colour(gr_foreground_colour());
        // The line covers the middle half of the box: in a height of 200 it runs from 50 to 150.
        gr_move_to(box.x + box.w / 2, box.y + box.h / 2 - box.h / 4);
        gr_line_to(box.x + box.w / 2, box.y + box.h / 2 + box.h / 4);
        gr_draw_rect_wh(&box);
        if (has_peaks() && sets[0].trace != nullptr)
            draw_peak_labels_1d(&shown, &box, sets[0].trace, options->peaks, {}, gr_highlight_colour(), 0);
        if (!options->patterns.empty())
            draw_patterns(h0, &shown, &box, options->patterns.data(), static_cast<int>(options->patterns.size()),
                          options->pattern_options, nullptr, 0, 0);
        gr_flush();
    }

    // "g": the peak whose x pixel in the object window is nearest.
    void rename_nearest(int x) {
        if (!has_peaks()) return;
        const int k = plist_nearest_1d(pixels.words, x, pixels.count() + 1);
        if (k <= 0) return;
        peak_name_prompt(&options->peaks[static_cast<std::size_t>(k)]);
    }

    // Must run before the first draw, which takes x_origin and x_step from here; until then both
    // are 0. The pixel list is filled only when there are peaks.
    void load_transform() {
        display_axis_transform(sets[0].header, &sets[0].region, &window, &y_origin, &x_origin, &y_step, &x_step);
        if (has_peaks()) user_peaks_to_pixels(sets[0].region, window, options->peaks, &pixels);
    }

    // One typed key; false when it ends the loop.
    bool key(int code, MagnifierLoop& loop) {
        switch (code) {
            // The pointer has not moved when a key is typed, so the redraw has to be forced for
            // the new scale to show.
            case '+': scale(true); loop.force_redraw(); return true;
            case '-': scale(false); loop.force_redraw(); return true;
            // The only keys that end the loop; unknown ones are ignored.
            case 'e': case 'E': return false;
            case 'g': rename_nearest(loop.x()); loop.force_redraw(); return true;
            case 'y':
                // The crosshair is taken off before the size is edited and put back afterwards, so
                // the two calls must stay paired around the edit.
                crosshair_erase();
                // A trace has no second axis to size, so the height is passed as null.
                magnify_area_size(sets[0].header, nullptr, &options->width);
                crosshair_redraw();
                loop.show_help();
                loop.force_redraw();
                return true;
            default: return true;
        }
    }

    void run() {
        load_transform();
        MagnifierLoop loop(window, sets[0].header, sets[0].region, options->cursor, [this] { help_scale(has_peaks() ? 1 : 0); });
        loop.run(
            [this, &loop](int code) { return key(code, loop); },
            [this](int x, int) { draw(x); },
            [this, &loop](int wheel) {
                // A held button decides before the wheel: button 1 scales up and button 2 down
                // whatever the direction. The sign counts only when neither is pressed, and a zero
                // movement returns without a redraw.
                if (gr_button1_down()) scale(true);
                else if (gr_button2_down()) scale(false);
                else if (wheel > 0) scale(true);
                else if (wheel < 0) scale(false);
                else return;
                loop.force_redraw();
            });
    }
};

}  // namespace

// Lets the user move a magnified strip of the traces and then restores their ranges. Changes to
// options, such as the width, remain for the caller. The result is 0 in each case, also when there
// is nothing to show.
int magnify_traces_1d(const GrRect& window, const GrRect& box, std::span<MagnifyDataSet> sets,
                      MagnifyOptions& options) {
    if (sets.empty() || sets[0].header == nullptr) return 0;
    // Data sets beyond the limit are ignored from here on, so they are neither saved nor drawn.
    if (sets.size() > static_cast<std::size_t>(kMagnifyMaxDataSets)) sets = sets.first(kMagnifyMaxDataSets);
    const float step = sets[0].header->step[0];
    // An extent below 3 points is replaced by 5 points: with step 0.02, a width of 0.05 is under
    // 0.06 and becomes 0.10.
    if (options.width < 3.0f * step) options.width = 5.0f * step;
    std::vector<SavedTrace> saved;
    for (MagnifyDataSet& s : sets) {
        if (s.trace == nullptr) continue;
        // Has to be taken before the run, since drawing sets new ranges on these same traces.
        SavedTrace t{s.trace, s.trace->first, s.trace->last, {}, {}};
        std::copy(std::begin(s.trace->rect), std::end(s.trace->rect), t.rect);
        std::copy(std::begin(s.trace->trace_rect), std::end(s.trace->trace_rect), t.trace_rect);
        saved.push_back(t);
    }
    TraceMagnifier m;
    m.window = window;
    m.box = box;
    m.sets = sets;
    m.options = &options;
    m.run();
    // The traces show their own ranges again; the scale stays as changed.
    for (const SavedTrace& t : saved) {
        t.trace->first = t.first;
        t.trace->last = t.last;
        std::copy(std::begin(t.rect), std::end(t.rect), t.trace->rect);
        std::copy(std::begin(t.trace_rect), std::end(t.trace_rect), t.trace->trace_rect);
        // Comes last for each trace, when its range and rectangles are back in place.
        trace_invalidate(t.trace);
    }
    return 0;
}
