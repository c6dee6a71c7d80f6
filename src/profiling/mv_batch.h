#pragma once
// The batch commands of the profiling tool and the hidden window record
// that batch work (the profiling run, classification and the statistics
// tool's batch PCA) draws into without a screen.
#include <memory>

#include "statistics/hidden_viewer_window.h"

struct BatchContext;
struct ProfilingState;

// Backend of the batch command nmr_classify: classifies the input spectra
// with the class-model folder "classifier" and writes "<output>.emf", the
// session file "class_prop.txt" and "<output>.classification". 0, or -1
// with the batch status -1 (classifier missing, classification failed) or
// -2 (report not writable) and its reason.
int batch_nmr_classify(BatchContext* context);

// Backend of the batch command profiling: a run of the knowledge base
// "knowledge_base" on the input spectra against the spectra base
// "vuvod_name", its result directory in "output_dir", with
// do_classification the classification of batch_nmr_classify into
// "<output_dir>/mprofile". 0, or -1 with the batch status -1 and the
// reason.
int batch_profiling(BatchContext* context);

// The keywords that override the rule base in a batch run: "ref_peak_pos"
// above -1 the line-shape reference signal, every experiment and
// processing number of 0 or more, every non-empty experiment type.
void mv_batch_keyword_overrides(const BatchContext& context, ProfilingState* state);
