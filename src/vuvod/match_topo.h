#pragma once
// The topological 2D match (method 16): spin systems of homonuclear 2D
// spectra as diagonal positions with cross peaks between them; the entry's
// positions are assigned to the master's within the allowed shift, in order
// and with every entry cross peak present in the master, and the cross-peak
// intensities of the best assignment give the pass score.
#include <array>
#include <cstdint>
#include <vector>

#include "data/shared_records.h"  // BucketParams

struct GrRect;
struct MatchRun;
struct SpectrumCache;
struct SpectrumHeader;

inline constexpr int kTopoMaxDiagonal = 511;
inline constexpr int kTopoMaxPairs = 8191;
inline constexpr int kTopoAssignments = 512;
// Search steps of one pass before it gives up with the best found so far.
inline constexpr std::int64_t kTopoStepBudget = 20000000;

// The tables of one pass ("entry": the listed spectrum).
struct TopoTables {
    const BucketParams* entry = nullptr;
    const BucketParams* master = nullptr;
    std::vector<int> entry_diagonal;               // indices into the entry's diagonal
    std::vector<std::array<int, 2>> entry_pairs;   // (i, j), i < j, indices of entry_diagonal
    std::vector<std::vector<int>> pairs_ending;    // per entry position j: the pairs (i, j)
    std::vector<float> master_positions;           // ppm
    std::vector<std::array<float, 2>> master_pairs;  // (position i, position j)
    std::vector<std::array<float, 2>> windows;     // per entry position: low, high
    float tolerance1 = 0.0f, tolerance2 = 0.0f;
    int assignment[kTopoAssignments] = {};
    int best_assignment[kTopoAssignments] = {};
    std::vector<double> entry_vector, master_vector;
    std::vector<std::array<float, 4>> entry_boxes, master_boxes;
    double best = 0.0, best_lineshape = 0.0;
    bool stop = false, end = false, overflow = false;
    std::int64_t steps = 0, step_budget = kTopoStepBudget;
    bool budget_hit = false;
    const GrRect* rect = nullptr;  // drawing rectangle; null: nothing is drawn
    bool draw = false;
    // What the lineshape of an assignment needs (null: lineshape 0).
    SpectrumHeader* entry_header = nullptr;
    SpectrumHeader* master_header = nullptr;
    SpectrumCache* entry_cache = nullptr;
    SpectrumCache* master_cache = nullptr;
};

// The number of listed spectra with flag 0x1, else 0 (also on refusal).
int topological_match(MatchRun* run);

// One pass over bucketed entry and master: the intensity and lineshape
// scores (both 0 when no assignment is possible).
void topo_pass_score(SpectrumHeader* entry, SpectrumHeader* master, const GrRect* area, const BucketParams& entry_b,
                     const BucketParams& master_b, SpectrumCache* entry_cache, SpectrumCache* master_cache,
                     int clear, int draw, float shift, double* score, double* lineshape);

// Fills the tables; false when a limit makes the pass score 0.
bool topo_build_tables(TopoTables* t, const BucketParams& entry, const BucketParams& master, float shift);
// A master position q within shift of some entry diagonal position.
bool topo_near_diagonal(const TopoTables& t, const BucketParams& entry, float q, float shift);
void topo_search(TopoTables* t, int k, int n);
bool topo_increasing(const TopoTables& t, int k);
bool topo_in_windows(const TopoTables& t, int k);
bool topo_pairs_consistent(const TopoTables& t, int k);
bool topo_pair_present(const TopoTables& t, float first, float second);
void topo_entry_vector(TopoTables* t);
void topo_master_vector(TopoTables* t);
void centre_values(double* v, int n);
double topo_vector_score(const double* a, const double* b, int n);
double topo_lineshape(const TopoTables& t, int mode);

// The bucket value at (row of y, column of x) of a 2D output; 0 outside.
float topo_cross_value(const BucketParams& b, float x, float y);
