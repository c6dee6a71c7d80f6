// The region match picture.
#include "vuvod/region_match_display.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "display/display_lib.h"
#include "display/multi_window.h"
#include "display/window_lib.h"
#include "toolkit/l_gr_common.h"
#include "viewer/model/Viewer_objects.h"
#include "vuvod/match_run.h"
#include "vuvod/mixture_match.h"

namespace {

// Reduces the pointer to a non-negative int for the printed message. The value is not used to find
// or compare windows.
int region_display_window_id(const ShellRecord* w) {
    return static_cast<int>(reinterpret_cast<std::uintptr_t>(w) & 0x7fffffff);
}

// Pixels per point of a region drawn in a band.
float region_display_scale(const Region& r, const GrRect& band) {
    // A region of zero or negative length gives 1.0 instead of a division by zero. A band 800 wide
    // over columns 100 to 500 gives 2 pixels per point.
    const int points = r.last_col - r.first_col;
    return points > 0 ? static_cast<float>(band.w) / static_cast<float>(points) : 1.0f;
}

// The trace of a spectrum over its region in the band; its range kept.
void region_display_trace(const SpectrumHeader* h, const Region& r, const GrRect& band, TraceView* trace) {
    // Overwrites the range held in the trace, which is why match_result_text saves both traces
    // before calling this and puts their ranges back afterwards.
    trace->orientation = 1;
    trace->first = r.first_col;
    trace->last = r.last_col;
    trace_on_2d(h, const_cast<SpectrumHeader*>(h), &r, &band, trace, 1);
}

}  // namespace

// One state for the whole program, built on the first call. The fill, the callback setup and the
// drawing all work on it, so a new fill replaces what any window shows.
RegionMatchDisplay& region_match_display() {
    static RegionMatchDisplay state;
    return state;
}

// Prepares what match_result_text draws. The master is kept as a pointer into fit, so fit has to
// stay alive and in place while the picture can still be redrawn; the entry is held by value.
void region_match_display_fill(const MixtureFitState& fit) {
    RegionMatchDisplay& s = region_match_display();
    const MatchRun* run = fit.run;
    // Without a rectangle from the run the previous one stays in use.
    if (run && run->draw_rect) s.rect = *run->draw_rect;
    s.first = &fit.master;
    s.first_region = run && run->master_region ? *run->master_region : Region{1, 1, 1, fit.master.SI[0]};
    s.second = fit.entry;
    s.has_second = true;
    s.second_region = fit.entry_region;
    s.overall = fit.score;
    s.integral = fit.integral_score;
    // Keeps begin() + n below within the region arrays, whatever count the fit reports; a negative
    // count becomes 0 and leaves empty lists.
    const int n = std::clamp(fit.region_count, 0, kMixtureRegions);
    s.region_count = n;
    s.selected = -1;
    // The entry's regions are searched in the master (projection mode 1) or
    // the master's in the entry; the windows lie in the searched spectrum.
    const bool entry_searched = fit.projection_mode == 1;
    const auto& in_second = entry_searched ? fit.entry_regions : fit.windows;
    const auto& in_first = entry_searched ? fit.windows : fit.master_regions;
    s.second_regions.assign(in_second.begin(), in_second.begin() + n);
    s.first_regions[0].assign(in_first.begin(), in_first.begin() + n);
    // The drawing picks one of the two lists by direction, so both are filled alike and either
    // index finds data.
    s.first_regions[1] = s.first_regions[0];
    s.scores.assign(fit.corr.begin(), fit.corr.begin() + n);
    s.concentration_flag = fit.concentration_mode != 0 ? 1 : 0;
    s.concentration = fit.concentration;
    s.direction = entry_searched ? 0 : 1;
}

void match_text_callback_set(ShellRecord* window) {
    ViewerState* s = shell_viewer_state(window);
    if (!s) return;
    region_match_display().window = window;
    s->text_callback = match_result_text;
}

void match_text_callback_clear(ShellRecord* window) {
    // Detaches only the callback. The shared state keeps its window and its match data.
    if (ViewerState* s = shell_viewer_state(window)) s->text_callback = nullptr;
}

// Converts columns to pixels relative to the displayed region and returns the middle of the bar,
// where the connecting line starts or ends. With scale 2, a display from column 100 and a rect at
// x 0, columns 150 to 200 fill x 100 to 200 and return 150. Missing input returns 0 and leaves bar
// untouched.
int fill_score_bar(const Region* region, const Region* displayed, const GrRect* rect, float scale, int colour,
                   GrRect* bar) {
    if (!region || !displayed || !rect) return 0;
    const int d = displayed->first_col;
    const int x1 = static_cast<int>(static_cast<float>(region->first_col - d) * scale) + rect->x;
    const int x2 = static_cast<int>(static_cast<float>(region->last_col - d) * scale) + rect->x;
    gr_set_colour(colour);
    gr_fill_rect(x1, rect->y, x2, rect->y + rect->h - 20);
    if (bar) *bar = GrRect{x1, rect->y, x2 - x1 + 1, rect->y + rect->h - 20};
    return x1 + (x2 - x1) / 2;
}

void match_result_text(plat::Window, ShellRecord* window, void*) {
    RegionMatchDisplay& s = region_match_display();
    if (!s.first || !s.has_second || !window) return;
    // A call from another window makes that window the current one instead of being refused.
    if (window != s.window) {
        std::printf("id = %d (old) %d (new)\n", region_display_window_id(s.window), region_display_window_id(window));
        s.window = window;
    }
    // Layout: first spectrum on top, the second below it, the text band and
    // the area below that.
    const int w = s.rect.w, q = s.rect.h / 4;
    const int th = std::max(g_draw_geometry.char_height, 10);
    s.first_band = GrRect{0, 3 * q, w, q};
    s.second_band = GrRect{0, 2 * q, w, q};
    const GrRect text_band{0, 2 * q - (th + 5), w, th + 5};
    const GrRect text_area{0, text_band.y, 60 * std::max(g_draw_geometry.char_width, 6), th + 5};
    gr_clear_rect(&text_area);
    // Align the two displayed regions in the direction of the fit.
    if (s.direction == 1)
        window_align_region(&s.second, s.first, &s.second_region, &s.first_region, nullptr, nullptr, 0);
    else
        window_align_region(s.first, &s.second, &s.first_region, &s.second_region, nullptr, nullptr, 0);
    // Copies taken before region_display_trace overwrites first and last; the end of the function
    // restores from them.
    const TraceView saved_first = s.first_trace, saved_second = s.second_trace;
    region_display_trace(s.first, s.first_region, s.first_band, &s.first_trace);
    region_display_trace(&s.second, s.second_region, s.second_band, &s.second_trace);
    const NamedColours& c = g_named_colours;
    const int fg = gr_foreground_colour();
    const int dir = s.direction == 1 ? 1 : 0;
    std::string text;
    char part[64];
    std::snprintf(part, sizeof part, "match: %4.2f (", s.overall);
    text = part;
    const float f1 = region_display_scale(s.first_region, s.first_band), f2 = region_display_scale(s.second_region, s.second_band);
    for (int k = 0; k < s.region_count; ++k) {
        // A selection of 0 or more draws that region alone, still labelled with its own number; -1
        // draws them all.
        if (s.selected >= 0 && k != s.selected) continue;
        const std::size_t i = static_cast<std::size_t>(k);
        // Ends the loop when a list is shorter than region_count, so no index runs past its end.
        if (i >= s.second_regions.size() || i >= s.first_regions[dir].size() || i >= s.scores.size()) break;
        const Region& r1 = s.first_regions[dir][i];
        const Region& r2 = s.second_regions[i];
        std::snprintf(part, sizeof part, " %4.2f", s.scores[i]);
        text += part;
        GrRect bar1{}, bar2{};
        const int m1 = fill_score_bar(&r1, &s.first_region, &s.first_band, f1, c.green, &bar1);
        const int m2 = fill_score_bar(&r2, &s.second_region, &s.second_band, f2, c.orange, &bar2);
        // fill_score_bar leaves its own colour set, so the foreground must be chosen again before
        // the outlines, numbers and line.
        gr_set_colour(fg);
        gr_draw_rect(bar1.x, s.first_band.y, bar1.x + bar1.w, s.first_band.y + s.first_band.h);
        gr_draw_rect(bar2.x, s.second_band.y, bar2.x + bar2.w, s.second_band.y + s.second_band.h);
        std::snprintf(part, sizeof part, "%d", k);
        gr_text(part, bar1.x, s.first_band.y + s.first_band.h - th);
        gr_text(part, bar2.x, s.second_band.y + s.second_band.h - th);
        // A score of 0 gets no line between the two bars, though the bars themselves are still
        // drawn.
        if (s.scores[i] != 0.0) {
            gr_move_to(m1, s.first_band.y + s.first_band.h / 2);
            gr_line_to(m2, s.second_band.y + s.second_band.h / 2);
        }
    }
    // Scores of 0.90 and 0.80 with an overall 0.85 and an integral 0.95 read "match: 0.85 ( 0.90
    // 0.80 ) integral match = 0.95"; an integral of 0 just closes the bracket.
    if (s.integral != 0.0) {
        std::snprintf(part, sizeof part, " ) integral match = %4.2f", s.integral);
        text += part;
    } else {
        text += ")";
    }
    gr_set_colour(fg);
    gr_text(text.c_str(), text_band.x + 5, text_band.y + 5);
    if (s.concentration_flag) {
        std::snprintf(part, sizeof part, "concentration = %5.1f mM", s.concentration);
        gr_text(part, text_band.x + 5, text_band.y + 5 - th);
    }
    // The traces keep their display ranges (an unset range of the listed
    // trace stays as drawn).
    s.first_trace.first = saved_first.first ? saved_first.first : s.first_trace.first;
    // Zero counts as unset, and each end is judged on its own: saved 0 and 500 with drawn 100 and
    // 400 give 100 to 500.
    s.first_trace.last = saved_first.last ? saved_first.last : s.first_trace.last;
    if (saved_second.first) s.second_trace.first = saved_second.first;
    if (saved_second.last) s.second_trace.last = saved_second.last;
    display_draw_scales_screen(const_cast<SpectrumHeader*>(s.first), &s.first_region, &s.first_band, fg, 1);
    gr_flush();
}
