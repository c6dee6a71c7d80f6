#pragma once
// The picture of a region-based match: the two spectra one above the other,
// the matched regions as bars, lines joining each region of one spectrum to
// its place in the other and a text line with the scores. The region fit
// fills the one display state of the process; the viewer redraws it through
// the text-drawing callback match_result_text.
#include <vector>

#include "data/fb_lib.h"
#include "data/region.h"
#include "display/display_types.h"
#include "platform/win_types.h"
#include "toolkit/w_gr_lib.h"

struct ShellRecord;

struct RegionMatchDisplay {
    GrRect rect{};                       // the picture
    const SpectrumHeader* first = nullptr;  // the spectrum shown in the viewer (not owned)
    Region first_region{};
    GrRect first_band{};
    SpectrumHeader second{};             // copy of the header of the spectrum matched with
    bool has_second = false;
    Region second_region{};
    GrRect second_band{};
    ShellRecord* window = nullptr;       // the viewer window the picture belongs to
    double overall = 0.0;                // shown after "match: "
    double integral = 0.0;               // 0: not shown
    int region_count = 0;
    int selected = -1;                   // -1: all regions
    std::vector<Region> second_regions;  // per region, columns in the second spectrum
    std::vector<Region> first_regions[2];  // per direction, columns in the first spectrum
    std::vector<double> scores;
    int concentration_flag = 0;
    double concentration = 0.0;          // mM
    int direction = 0;                   // 1: first aligned onto second, else second onto first
    TraceView first_trace, second_trace;
};

// The display state of the process.
RegionMatchDisplay& region_match_display();

// The display state from the last region fit: its spectra, regions, region
// scores and overall scores (the picture's window stays).
struct MixtureFitState;
void region_match_display_fill(const MixtureFitState& fit);

// Redraw handler of the picture (the viewer's text-drawing callback): draws
// the current state; nothing without a master or a window.
void match_result_text(plat::Window widget, ShellRecord* window, void* data);
// Makes match_result_text the viewer window's text callback (the picture
// then belongs to that window), or removes it again. Null: nothing.
void match_text_callback_set(ShellRecord* window);
void match_text_callback_clear(ShellRecord* window);
// The text callback for the length of a scope.
class MatchTextCallback {
public:
    explicit MatchTextCallback(ShellRecord* window) : window_(window) { match_text_callback_set(window_); }
    ~MatchTextCallback() { match_text_callback_clear(window_); }
    MatchTextCallback(const MatchTextCallback&) = delete;
    MatchTextCallback& operator=(const MatchTextCallback&) = delete;

private:
    ShellRecord* window_;
};

// Fills the bar of one region in colour (from rect's bottom up to 20 pixels
// below its top) over the displayed region drawn with scale pixels per
// point; the bar's rectangle into bar (may be null). The bar's middle x.
int fill_score_bar(const Region* region, const Region* displayed, const GrRect* rect, float scale, int colour,
                   GrRect* bar);
