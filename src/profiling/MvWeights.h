#pragma once
// Sample and reference weights of the spectra of a profiling run: one
// global pair, a weight file beside each spectrum, or the weights file that
// lists every spectrum with its position number.
struct ProfilingState;

inline constexpr char kMvGlobalWeightsKey[] = "mv_quant_absolute_weights";

// Fills the sample weights, reference weights and position numbers of the
// state by its quantification type (1 or 3 the weights file, 2 the weight
// files beside the spectra, 4 one global pair). A format error or a bad
// position falls back to relative quantification (type 0) with its
// message. 0, or -1 when the run must stop.
int mv_weights_read(ProfilingState* state);
// Lets the user edit the weights (interactive runs), numbers the spectra
// when none has a position yet and writes the weights file and the weight
// file beside each spectrum. 0, or -1 (cancelled, file not writable).
int mv_weights_write(ProfilingState* state);
