#pragma once
// Confirmation of a multiplet region's candidate peaks by the multiplets of
// the spectrum's J-resolved partner: a multiplet inside the region whose
// line spacings match the region's couplings predicts the lines, and only
// the candidates on them survive.
#include <span>
#include <vector>

#include "data/multiplet_records.h"
#include "data/profiling_records.h"

// The region's candidates (peak-table indices, positions in points,
// intensities) compressed to the confirmed ones. method 1 when the check
// ran (0: no J-resolved header or an "ARTIFICIAL" region, candidates kept);
// check 1 when a multiplet matched; predicted the lines of the first
// matched multiplet. 0 (also after "too many peaks in multiplet (JRES)",
// candidates kept).
int mv_jres_filter(const SpectrumHeader* header, const SpectrumHeader* jres_header, std::vector<int>* indices,
                   std::vector<double>* positions, std::vector<double>* intensities, int left, int right,
                   double points_per_hz, std::span<const Multiplet> multiplets, const KbCompound* compound,
                   int region, int* method, int* check, std::vector<double>* predicted);
// Leaf positions in descending order and the spacings between them in Hz.
std::vector<double> mv_multiplet_couplings(const Multiplet& m, double points_per_hz, int* lines);
// 1 + the number of the region's couplings at least tolerance.
int mv_resolved_line_count(const KbCompound* compound, int region, double tolerance);
// The region's couplings at least threshold, in order.
std::vector<double> mv_resolved_couplings(const KbCompound* compound, int region, double threshold);
// A multiplet's spacings rebuilt against the region's couplings (one line:
// one coupling of tolerance; a coupling below tolerance becomes tolerance,
// half of it taken from the neighbouring spacings).
std::vector<double> mv_merge_couplings(const KbCompound* compound, int region, double tolerance, const Multiplet& m,
                                       double points_per_hz, int* lines);
