// The pattern match: integrals of the pattern's areas in master and entries.
#include "vuvod/match_pattern.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>

#include "data/fb_lib.h"
#include "data/io_seg_int.h"
#include "data/pattern_records.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/settings_store.h"
#include "vuvod/match_lib.h"
#include "vuvod/match_list.h"
#include "vuvod/match_run.h"

int match_poll_event();

namespace {

// Flag of the run: compare the integrals without the strict zero rule.
constexpr std::uint32_t kPatternLenient = 0x100;

// The pattern's areas integrated in the data set at path into out. The
// service's result (negative on failure).
int pattern_integrate(const Pattern& pattern, const char* path, const IntegrationParams& pint,
                      std::span<double> out) {
    const char* files[] = {path, nullptr};
    return segment_integrate_pattern_regions(&pattern, files, &pint, out);
}


}  // namespace

// The master is integrated once up front, and each listed spectrum is then integrated into the
// same entry buffer and compared with it, so the entry values last only until the next pass.
// Scores go to run->intensity by list position; run->lineshape gets 0.
int match_pattern(MatchRun* run) {
    if (!run || !run->master) return 0;
    if (run->method == kMatchPattern && !run->pattern) return 0;
    if (!run->pattern || !run->master_integrals || !run->entry_integrals || !run->intensity || !run->lineshape)
        return 0;
    const Pattern& pattern = *run->pattern;
    const int strict = (run->flags & kPatternLenient) ? 0 : 1;
    // A pattern with fewer dimensions than the master is refused; one with more is let through.
    if (pattern.dim < run->master->dim_code) return 0;
    const int items = pattern.count;
    // Both buffers must hold one value per area, because first(items) below is undefined beyond
    // the size of the span.
    if (items < 0 || static_cast<std::size_t>(items) > run->master_integrals.size() ||
        static_cast<std::size_t>(items) > run->entry_integrals.size())
        return 0;
    // One parameter block for every integration: the protocol of the last
    // spectrum integrated stays in "match_prot.txt".
    IntegrationParams pint{};
    if (session_file_path(pint.protocol_name, sizeof pint.protocol_name, "match_prot.txt") != 0) return 0;
    std::snprintf(pint.protocol_mode, sizeof pint.protocol_mode, "w");
    pint.multiplicator = 1.0f;
    const std::span<double> master_values = run->master_integrals.span().first(static_cast<std::size_t>(items));
    if (pattern_integrate(pattern, run->master->path, pint, master_values) < 0) return 0;
    int n;
    // With either flag set the list is taken as it stands; otherwise the user chooses the files,
    // and an empty choice ends the match.
    if (!(run->flags & (kMatchSelectedOnly | kMatchQuiet))) {
        n = select_files_to_match(run, 0);
        if (n <= 0) return 0;
    } else {
        n = match_list_length(*run);
    }
    const bool interactive = (run->flags & kMatchInteractive) != 0;
    const bool progress = (run->flags & kMatchProgress) != 0;
    if (interactive) show_attention("Enter ESC to abort");
    const std::span<double> entry_values = run->entry_integrals.span().first(static_cast<std::size_t>(items));
    for (int i = 0; i < n; ++i) {
        if (progress) show_progress("pattern match", i, n);
        if ((run->flags & kMatchSelectedOnly) && i != run->selected) continue;
        // ESC (27) leaves the loop but not the function: later entries keep the values they had,
        // and n still counts the whole list.
        if (interactive && match_poll_event() == 27) break;
        SpectrumHeader h{};
        const std::size_t k = static_cast<std::size_t>(i);
        // An unreadable entry is reported and skipped without touching its stored score, so one
        // bad file does not end the match.
        if (match_read_entry(&h, run, i) != 0) {
            file_error("error reading fb parameters", run->names[k]);
            continue;
        }
        if (h.dim_code != run->master->dim_code) continue;
        // Unlike an unreadable header, a failed integration ends the whole match with 0. Scores
        // already stored stay, but run->count is not updated.
        if (pattern_integrate(pattern, run->names[k], pint, entry_values) < 0) {
            if (progress) show_progress("", n, n);
            return 0;
        }
        // The master found in its own list scores exactly 1 without a comparison. The test is on
        // the path text, so the same file under another spelling is scored like any other entry.
        const float score = std::strcmp(run->names[k], run->master->path) == 0
                                ? 1.0f
                                : static_cast<float>(match_cosine_score(master_values.data(), entry_values.data(),
                                                                        items, strict));
        run->intensity[k] = score;
        run->lineshape[k] = 0.0f;
        std::printf("%-65s   %5.3f  %5.3f\n", run->names[k], static_cast<double>(score), 0.0);
        std::fflush(stdout);
    }
    if (progress) show_progress("", n, n);
    if (interactive) restore_message_line();
    // Without this flag the scores are in the run all the same, but the caller gets 0 and
    // run->count stays as it was.
    if (!(run->flags & kMatchCompleteTurn)) return 0;
    run->count = n;
    return n;
}
