#pragma once
// The peak-list match: the peak list of a master spectrum compared with
// the peak list of each reference spectrum, which is loaded into the
// master's object for the comparison and removed again.
//
// GUI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/shared_records.h"

struct MatchRun;
struct ShellRecord;
struct ViewerObject;

// Peak choices of the options.
inline constexpr int kPeakChoiceAll = 0;
inline constexpr int kPeakChoiceAnnotated = 1;
inline constexpr int kPeakChoiceUnannotated = 2;
inline constexpr int kPeakChoiceSelect = 3;

// The options of the match ("match.peaks"): tolerances in ppm (1D or w1,
// w2, a third), allowed missing peaks, intensity matching, peak choice and
// find mode (0 at least one peak, 1 all master peaks found in the
// reference, 2 all reference peaks found in the master).
struct PeakListOptions {
    float tolerances[3] = {0.01f, 0.01f, 0.01f};
    std::int32_t missing = 0;
    int intensity = 0;
    int choice = kPeakChoiceAnnotated;
    int find = 1;
};

// Loads the stored options over o, asks them in "Matching peak lists" (one
// tolerance for 1D, two for 2D; offer_select adds "select peaks") and
// stores them. false when cancelled. Find modes 0 and 1 then allow any
// number of missing peaks.
bool peaklist_options_ask(PeakListOptions* o, int dimension, int offer_select);

// The peaks of data set i clicked by the user replace its list for the
// comparison; *saved gets the list it had. 1 when peaks were chosen, 0 when
// none ("you must select at least one peak"), -1 when refused.
int peaklist_select_master_peaks(ShellRecord* viewer, ViewerObject* object, int i, std::vector<PeakRecord>* saved);

// Compares data set 0 of the object with each reference of the run, loaded
// as the object's last data set and removed afterwards: the score goes to
// A, the volume cosine (intensity matching) to B. The info line shows
// "%d. %s" with number (below 1: the reference's number from 1). The
// number of references.
int peaklist_compare_references(ShellRecord* viewer, ViewerObject* object, MatchRun* run,
                                const PeakListOptions& options, int number);

// The peak-list steps of the master spectra: results gets one run per
// master and the results are appended to the run's result file (kept to
// keep and threshold). 1 when every master was matched, 0 or -1 when the
// command stopped.
int peaklist_match_masters(ShellRecord* viewer, MatchRun* run, std::vector<std::unique_ptr<MatchRun>>* results,
                           const char* const* names, int count, float threshold, int keep);

// The peak-list match of the current object's spectrum against references
// chosen by the user; false when it ended before comparing.
bool peaklist_match_current(ShellRecord* viewer, ViewerObject* object, MatchRun* run);
