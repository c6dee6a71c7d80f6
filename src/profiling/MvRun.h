#pragma once
// The Profile command (the nine-page wizard, the result folder question)
// and one profiling run over the spectra of a state: compounds, checks,
// identification, quantification and results.
#include <string>

struct ProfilingState;
struct ShellRecord;

// Codes of mv_run.
inline constexpr int kMvRunNoSpectra = -1, kMvRunNoKnowledgeBase = -2, kMvRunNoCompounds = -3,
                     kMvRunNmrClassFailed = -4, kMvRunMsClassFailed = -5, kMvRunIdentifyFailed = -6,
                     kMvRunQuantifyFailed = -7, kMvRun2dMissing = -8,
                     // The run finished but its result directory could not be
                     // written (the writer has said why).
                     kMvRunResultsUnwritten = -9;

// The Profile command itself is mv_ProfileCB (profiling/DAvuredViewer.h).
// The wizard's pages in their order with the skip and back rules. 1 when
// the report page was passed, 0 cancelled.
int mv_run_wizard(ProfilingState* state);
// One profiling run on the state (run state 1 asks, 2 asks nothing). 0, or
// a negative code after its message.
int mv_run(void* window, ProfilingState* state);

// 0, or -1 with the missing kinds ("HSQC,COSY,TOCSY,LCMS" in this order).
int mv_check_2d_data(ProfilingState* state, std::string* missing);

