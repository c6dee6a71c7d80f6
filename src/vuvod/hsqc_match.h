#pragma once
// The HSQC match: a measured 1H-13C HSQC spectrum compared with reference
// HSQC spectra by the cross-peak areas of each reference, with the master's
// peaks assigned to the references that match.
//
// GUI thread only.
#include <vector>

#include "platform/win_types.h"

struct MatchRun;
struct Pattern;
struct PeakRecord;
struct SpectrumHeader;

inline constexpr int kHsqcMaxAreas = 64;

struct HsqcSettings {
    int store = 0;       // store the assigned peak list beside the master
    float radius_w1 = 1.0f;   // ppm, 13C axis
    float radius_w2 = 0.05f;  // ppm, 1H axis
};

// The settings form: 1 confirmed (stored), 0 cancelled.
int hsqc_match_settings(HsqcSettings* settings);

// One pattern per reference (entries may be null); empty when memory is
// short. The caller frees the patterns.
std::vector<Pattern*> hsqc_reference_patterns(const char* const* names, int count, float radius_w1, float radius_w2);

// Scores the references against the master by their patterns. 0, or -1 when
// the master's data or memory fail.
int hsqc_match_spectra(SpectrumHeader* master, int threshold, MatchRun* run, const std::vector<Pattern*>& patterns,
                       int store);

// --- the steps on peaks in points ------------------------------------------------------
// An area: w1 high, w1 low, w2 high, w2 low in fractional points (any order
// within each pair).

// Peaks of an area from the first on whose volume is below 0.1 x the largest
// of that area get volume 0; then every peak of volume 0 is removed.
void hsqc_drop_weak_peaks(std::vector<PeakRecord>* peaks, const std::vector<float>& areas);
// The score of one reference of n areas: 0 when an area holds no peak,
// 0.51 for a single area, else 1.0 unless a sum differs from the mean by
// more than a factor 12. ref_counts (may be null) limits how many peaks of
// each area are taken. Every taken peak gets name appended (", " between
// names; 40 characters). Areas past 64 are not evaluated.
float hsqc_score_reference(std::vector<PeakRecord>* peaks, const std::vector<float>& areas, const int* ref_counts,
                           const char* name);

// The "HSQC Match" command (client data: the viewer window).
void hsqc_match_run(plat::Window widget, void* toplevel, void* call_data);
