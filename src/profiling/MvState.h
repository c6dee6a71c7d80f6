#pragma once
// The profiling state of a tool window: creation with its defaults, the
// result cells, the header cache and the small queries on the state.
#include <memory>

#include "data/profiling_records.h"

struct ShellRecord;
struct ViewerState;

// Name of the setup file in the session folder.
inline constexpr char kMvSetupName[] = "mv_setup";
inline constexpr double kMvDefaultFrequency = 600.13;

// A new state: the setup file "mv_setup" of the session folder when it can
// be read, else the defaults; the spectrometer frequency 600.13 in both
// cases. The rule-base fields are the creator's (mv_rulebase_defaults).
// Null when memory is short.
std::unique_ptr<ProfilingState> mv_state_new();
// The defaults of a state no setup file could be read for (the fields a
// setup file holds, the noise areas and the underground filter).
void mv_state_defaults(ProfilingState* state);
// Underground removal on, region 10.0 to 0.1 ppm, filter width 20.0 Hz,
// offset-correction region 10.0 to 9.0 ppm.
void mv_underground_defaults(ProfilingState* state);

// Cell of spectrum i and compound j (i x compounds + j); no bounds check.
ProfilingResultCell* mv_cell(ProfilingState* state, int i, int j);
// Spectrum count x compound count zeroed cells in place of the old ones; -1
// when memory is short (no cells then).
int mv_cells_alloc(ProfilingState* state);
// Frees the cells; harmless when there are none.
void mv_cells_free(ProfilingState* state);
// Frees every cached spectrum header.
void mv_headers_free(ProfilingState* state);
// The cached header of spectrum i, read on first use; null when it cannot
// be read (a failed read is not kept) or i is outside the spectrum list.
SpectrumHeader* mv_header(ProfilingState* state, int i);
// The 1D block of the cell for the state's 1D algorithm: the area block for
// 0 and 1, the peak-shape block for 2 to 4, else null.
QuantBlock* mv_quant_block(const ProfilingState* state, ProfilingResultCell* cell);
QuantBlock* mv_hsqc_block(ProfilingResultCell* cell);
// 1 when spectrum i is in the NMR class model.
int mv_in_model(const ProfilingState* state, int i);
// 1 when the quantification is absolute and both weights of spectrum i are set.
int mv_absolute_weights_known(const ProfilingState* state, int i);

// The state of a tool window (null when none yet); setting one frees the
// old state. The window keeps it until it is replaced.
ProfilingState* mv_window_state(ViewerState* viewer);
ProfilingState* mv_window_state_set(ViewerState* viewer, std::unique_ptr<ProfilingState> state);
// Before a new run on an existing state: removes the window's objects
// (redrawn when there were any), current compound and spectrum 0, cells
// and header cache freed.
void mv_state_reset(ShellRecord* window);
