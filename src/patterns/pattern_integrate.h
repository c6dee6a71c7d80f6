#pragma once
// "Integrate regions (pattern) (1D, 2D)": the boxes of a pattern integrated
// on the current 1D or 2D spectrum, optionally normalised to one box, the
// integrals written into the box names and into a results list that is
// then shown.
//
// GUI thread only.
#include "platform/win_types.h"

struct Pattern;
struct ShellRecord;
struct ViewerState;

// Session file of the results when they are not to be kept.
inline constexpr const char kIntRegProtocolFile[] = "int_reg_protocol";

// Menu handler (client data: the tool window): integrate_pattern_regions
// over the pool patterns.
void integrate_regions_cb(plat::Window widget, void* window, void* call_data);
// The command on the window's current object; the regions come from one of
// the n patterns, a pattern file or a pattern drawn now (the form
// "Integration parameter").
void integrate_pattern_regions(ShellRecord* window, Pattern* const* patterns, int n);
// Removes from every object's displayed list the patterns named as
// pattern; the rest keep their order.
void undisplay_patterns_named(ViewerState* state, const Pattern* pattern);
// Integrates every box of pattern on the data set (path; dimension 1 or 2),
// normalised to a box the user picks when normalise is set and there are
// at least two boxes; every box name becomes its integral ("%10.5f") and
// the list goes to results_file (with the box names when annotate is
// set). 0, or -1 (integration failed, normalisation cancelled, file not
// made).
int integrate_and_report_regions(Pattern* pattern, const char* path, int dimension, int annotate, int normalise,
                                 const char* results_file);
