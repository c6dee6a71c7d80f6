#pragma once
// The backends of the batch pattern commands: one automatic pattern per
// spectrum of a library's input file ("patterns.txt" in the current
// folder), and the verification of the input file's spectra against a
// pattern file by simple thresholding (the table named by output_file).
// Both answer 0; a failure sets the context's error code -1 and its reason.
struct BatchContext;

int batch_auto_define_pattern(BatchContext* context);
int batch_auto_verify_pattern(BatchContext* context);
