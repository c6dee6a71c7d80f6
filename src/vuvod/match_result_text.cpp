/*
 * Turns one entry of a match run into what a result display needs, a colour number and a line of
 * text. The colour rule and the mixture text apply the same checks to the same columns, so a
 * change to one check belongs in both. Displays reach the text through the function pointer that
 * match_set_value_function stores in the run.
 */
#include "vuvod/match_result_text.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "toolkit/l_proc_lib.h"
#include "vuvod/match_run.h"

namespace {

// An unallocated column or an index outside it reads as zero, so a missing concentration counts as
// 0 mM and a missing user result as none.
template <class T>
T entry(const MatchBuffer<T>& column, int index) {
    return column && index >= 0 && static_cast<std::size_t>(index) < column.size()
               ? column[static_cast<std::size_t>(index)]
               : T{};
}

int put(const std::string& s, std::span<char> text) {
    // For an empty span text.size() - 1 would wrap round. Otherwise the result leaves out the
    // terminator: 20 characters for a 16-byte span give 15.
    if (text.empty()) return 0;
    str_copy_n(text.data(), s, text.size());
    return static_cast<int>(std::min(s.size(), text.size() - 1));
}

std::string scores_text(const MatchRun& run, int index) {
    char b[64];
    std::snprintf(b, sizeof b, "match: %5.2f / %5.2f", entry(run.intensity, index), entry(run.lineshape, index));
    return b;
}

bool ratio_ok(const MatchRun& run, int index) {
    const float d = entry(run.ratio_diffs, index);
    return d >= 0.0f && d <= run.max_ratio_diff;
}

}  // namespace

int match_result_colour(const MatchRun& run, int index) {
    switch (entry(run.user_results, index)) {
        case 1: return kMatchColourGreen;
        case 2: return kMatchColourYellow;
        case 3: return kMatchColourRed;
        default: break;
    }
    const float v = match_entry_value(run, index);
    // Both comparisons are strict: with thresholds 0.75 and 0.5, a score of 0.75 is yellow and one
    // of 0.5 is red.
    int colour = v > run.threshold_high ? kMatchColourGreen : v > run.threshold_low ? kMatchColourYellow : kMatchColourRed;
    if (run.check_disappearing && !entry(run.disappeared, index)) colour = kMatchColourRed;
    if (run.check_ratios && !ratio_ok(run, index)) colour = kMatchColourRed;
    if (run.check_min_conc && run.min_conc > entry(run.concentrations, index)) colour = kMatchColourRed;
    return colour;
}

void match_set_value_function(MatchRun* run) {
    if (!run) return;
    // The choice is stored in the run, so it has to be made again after method or lineshape_mode
    // changes.
    if (run->method == kMatchSubSpectra)
        run->value_text = match_value_text_mixture;
    else if (run->lineshape_mode)
        run->value_text = match_value_text_scores;
    else
        run->value_text = match_value_text_score;
}

int match_value_text_score(const MatchRun& run, int index, std::span<char> text) {
    char b[32];
    std::snprintf(b, sizeof b, "match: %5.2f", entry(run.intensity, index));
    return put(b, text);
}

int match_value_text_scores(const MatchRun& run, int index, std::span<char> text) {
    return put(scores_text(run, index), text);
}

int match_value_text_mixture(const MatchRun& run, int index, std::span<char> text) {
    std::string s = scores_text(run, index);
    char b[64];
    if (run.concentration_mode && run.concentrations) {
        std::snprintf(b, sizeof b, ", conc. = %5.1f mM", entry(run.concentrations, index));
        s += b;
    }
    if (run.check_ratios) {
        // The column holds a fraction, shown here in percent: 0.125 becomes 12.50%.
        std::snprintf(b, sizeof b, " ratio diff:%.2f%% ", 100.0 * entry(run.ratio_diffs, index));
        s += b;
        s += ratio_ok(run, index) ? "(+)" : "(-)";
    }
    // The blanks pad both wordings to the same length.
    if (run.check_disappearing) s += entry(run.disappeared, index) ? " signal disappeared    " : " signal not disappeared";
    if (run.check_min_conc)
        s += run.min_conc > entry(run.concentrations, index) ? "below minimum concentration  "
                                                              : "minimum concentration reached";
    return put(s, text);
}
