#pragma once
// Compound identification for the profiling tool: the signals of a
// compound's description are located in its reference spectrum and their
// line shapes searched in a 1D mixture (the master), and the description
// is checked against the reference spectrum. Both work on the fit state of
// the mixture match.
#include <cstdint>
#include <span>

struct MatchRun;
struct SpectrumHeader;
struct Region;

// Scores every listed reference spectrum: intensity the peak-shape score,
// lineshape the area score. 1, or 0 without a 1D master or its trace.
int match_identify_compounds(MatchRun* run);

// Fits the current reference spectrum of the fit state against the mixture.
void identification_fit();

// The signal between ppm a (upper end) and b in data, within tolerance ppm
// outside the range and at least width points wide: 1 and its first and
// last point in region's column pair, or 0. threshold (may be null)
// receives fraction x the range's largest point.
int find_described_signal(const SpectrumHeader& header, Region* region, std::span<const std::int32_t> data,
                          float a, float b, float width, float tolerance, float fraction, int* threshold);

// The problems of the run's description against its first listed reference
// spectrum, shown in the text browser when there are any: their number (0
// also without a 1D master).
int check_vuvod_description(MatchRun* run);
