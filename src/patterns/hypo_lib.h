#pragma once
// Multiplet matching: finds groups of cluster members with the shape of a
// reference multiplet of three or more peaks and stores each good match as a
// hypothesis (a UserPeak whose attribute bytes mark the cluster members).
//
// A subset of a cluster passes combination_check (sign counts, spans in Hz,
// quadrant balance), is scaled to the reference's spread and scored by
// candidate_score: every point is paired with the nearest free reference
// peak of its sign, the row, column or outline geometry is checked and the
// w1/w2 ratios and intensities are compared by cosine similarity.
#include <cstdint>
#include <span>

#include "patterns/dbase_lib.h"

struct SpectrumHeader;
struct ColumnPeakList;
struct ClusterInfo;
struct UserPeak;

// The hypothesis counter (index of the next hypothesis record) may not reach this.
inline constexpr int kHypothesisLimit = 16380;
// Most members a searched cluster may have (one attribute byte each).
inline constexpr int kMatchMembersMax = 64;
inline constexpr int kMatchCombinationsMax = 2047;
inline constexpr int kMatchCandidatesMax = 2048;

// Reference data derived from one record and its profile.
struct MatchReference {
    int n = 0;  // multiplet size
    int positive_count = 0;
    int upper_count = 0;
    int lower_count = 0;
    int geometry = 0;
    int use_intensities = 0;
    int outline_count = 0;
    double spread = 0;
    float d1_max = 0, d2_max = 0, d1_min = 0, d2_min = 0;  // Hz
    float hz_w1 = 0, hz_w2 = 0;                           // Hz per point of the spectrum
    double w1[kReferencePeaksMax] = {};
    double w2[kReferencePeaksMax] = {};
    double intensity[kReferencePeaksMax] = {};
    double ratio[kReferencePeaksMax] = {};  // w1 / w2, 0 when either is 0
    int sign[kReferencePeaksMax] = {};      // 1 for an intensity above 0
    int outline_pos[kReferencePeaksMax] = {};  // position on the outline, -1 off it
    double centre_w1 = 0, centre_w2 = 0;
    // Edge k -> k + 1 for k = 0 .. outline_count - 2, then the closing edge.
    double edge_angle[kReferenceBlock] = {};
};

// One point of a cluster or a subset: position in points and intensity.
struct MatchPoint {
    double w1 = 0, w2 = 0, intensity = 0;
};

// A subset in combination order with its mean and spread; the points are
// centred (the mean subtracted).
struct MatchCandidate {
    int k = 0;
    MatchPoint points[kReferencePeaksMax];
    double mean_w1 = 0, mean_w2 = 0;
    double spread = 0;  // mean squared distance from the mean point
};

// The reference data of a record (n = multiplet size, at most 32); the
// record's upper and lower counts are replaced by the ones found here. The
// Hz per point of w1 and w2 come from the header (none: 0).
MatchReference match_reference_make(const SpectrumHeader* header, ReferenceRecord* record,
                                    const ReferenceProfile& profile);

// Angle of an edge with w1 difference a and w2 difference b: 0 for a = 0,
// pi/2 for b = 0, else |atan(a / b)|.
double edge_angle(double a, double b);

// Point of a ppm value along dimension d (0 w1, 1 w2) of a 2D data set,
// not truncated: (spectral width + low edge - ppm) / ppm per point.
double area_point(const SpectrumHeader* header, int d, double ppm);
// Whether v lies between a and b, both included.
bool area_contains(double v, double a, double b);

// Largest cluster searched in full when the caller gives 0.
int multiplet_default_largest(int n);

// Centres at most 32 points and computes their statistics.
MatchCandidate match_candidate_make(std::span<const MatchPoint> points);

// Whether a subset of k points may be scored: positive count, spans in Hz
// and, for whole multiplets with an outline, the quadrant balance.
bool combination_check(const MatchReference& ref, std::span<const MatchPoint> subset);

// Scores a candidate; false rejects it. Fills the hypothesis's value and value2.
bool candidate_score(const MatchReference& ref, const MatchCandidate& candidate, UserPeak* hypothesis);

// Compares the candidate outline (outline point k at index k) edge by edge
// with the reference angles: edges + 1 points, missing = the outline position
// of a missing peak (-1 none). The budget edges x tolerance shrinks by each
// difference.
bool outline_check(std::span<const double> reference_angles, std::span<const MatchPoint> outline, int edges,
                   int missing, double tolerance);

// Cosine similarity of a and b over entries 0 .. count - 1; 2 when the
// product of the squared sums is 0. The second leaves entry left_out out and
// gives 0 in that case.
double cosine_similarity(std::span<const double> a, std::span<const double> b, int count);
double cosine_similarity_without(std::span<const double> a, std::span<const double> b, int count, int left_out);

// Acceptance of a scored sum (value + value2): above 1.7; its key in the
// candidate list, trunc(1,000 x sum); a list whose first key is below 1,701
// makes nothing.
bool match_sum_accepted(float sum);
int match_candidate_key(float sum);
inline constexpr int kMatchKeyMin = 1701;

// Searches the clusters (through infos, element 0 holding the count) for the
// record's multiplet and writes each hypothesis to out[*counter], counter
// growing by one. max_cluster_size 0 takes multiplet_default_largest. 0, or
// -1 when the counter reaches 16,380. Clusters of more than 64 members are
// skipped with a console line.
int multiplet_match(const SpectrumHeader* header, ReferenceRecord* record, const ReferenceProfile& profile,
                    const ColumnPeakList* clusters, std::span<const ClusterInfo> infos, std::span<UserPeak> out,
                    int max_cluster_size, int* counter);

// Console line for a cluster too large for the attribute bytes.
void report_cluster_too_large(int cluster, int members);
