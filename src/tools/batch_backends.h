#pragma once
// The backends of the batch commands. The backends of the tool folders are
// called directly (see the command table); the two whose code draws with the
// viewer's plot code or reads molecules through the viewer's services are
// call-backs that the viewer fills at start-up: an empty one makes its
// command fail with error code -1 ("not available in this build: <backend>").

struct BatchContext;

using BatchBackend = int (*)(BatchContext* context);

// The viewer's call-backs of the batch commands.
struct BatchBackends {
    BatchBackend mol_to_sumformula = nullptr;
    BatchBackend mol_to_emf = nullptr;
};

// A copy of the table as registered so far.
BatchBackends batch_backends_registered();
// Replaces the whole table (the viewer: read, set its slots, write).
void batch_backends_register(const BatchBackends& table);

// The compression commands on the current input: a failure is stored in the
// record; a success leaves an earlier entry's error in place.
int batch_compress_1d_backend(BatchContext* context);
int batch_compress_2d_backend(BatchContext* context);
