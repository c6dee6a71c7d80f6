#pragma once
// Quantification of test spectra relative to a reference spectrum for the
// screening tool: the 1D quantification of the profiling engine on the
// reference and the test spectra with a temporary profiling state, and per
// test spectrum and compound the relative change with a word of status
// bits.
#include <cstdint>

struct KbCompoundList;
struct ProfilingResultCell;
struct ProfilingState;

// Status bits of a change.
inline constexpr std::uint32_t kMvRelReferenceZero = 1;
inline constexpr std::uint32_t kMvRelTestZero = 2;
inline constexpr std::uint32_t kMvRelIncrease = 4;
inline constexpr std::uint32_t kMvRelDecrease = 8;
inline constexpr std::uint32_t kMvRelUnchanged = 16;
inline constexpr std::uint32_t kMvRelReferenceNegative = 32;
inline constexpr std::uint32_t kMvRelTestNegative = 64;

// The status of test value t against reference value r; *change gets
// t / r - 1 (1.0 or 0.0 for a reference of 0).
std::uint32_t mv_relative_status(double r, double t, double threshold, double* change);
// The value compared of a cell: value kind 0 the block's sum of raw region
// integrals; otherwise the relative value (sub-kind not 0) or the integral,
// of the block the 1D algorithm selects.
double mv_relative_value(const ProfilingState* state, ProfilingResultCell* cell, int value_kind, int sub_kind);
// Changes and status of the quantified state: spectrum 0 the reference,
// spectra 1..n the tests; both outputs n x compounds, test by test.
void mv_relative_changes(ProfilingState* state, int n, double* changes, std::uint32_t* status, int value_kind,
                         double threshold, int sub_kind);
// The whole comparison. The compounds are used as they are (lent to the
// temporary state for the call, back in the caller's list on return). 0, or
// -1 when the quantification fails.
int mv_quantify_relative_to_reference(const char* reference, const char* const* tests, int n, double noise_factor,
                                      KbCompoundList* compounds, double* changes, std::uint32_t* status,
                                      int algorithm, int value_kind, double threshold, int sub_kind);
