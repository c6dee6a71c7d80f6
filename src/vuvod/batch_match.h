#pragma once
// The backend of the batch match commands: one match of the current input
// against the input2 list, written as a protocol into output_file.
struct BatchContext;

// Runs the match named by the context's match mode index (0 positional,
// 1 J-resolved, 2 topological, 3 LC strip, 4 predicted shifts, 5 lineshape)
// and writes its protocol; the first master of a command writes the file,
// later masters append to it. Failures set the result code -1 and the
// reason; a later success does not reset them. The result is the
// context's result code.
int batch_match(BatchContext* context);
