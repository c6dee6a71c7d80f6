#include "tools/batch_backends.h"

#include "data/cpress_lib.h"
#include "patterns/hsqc_verify.h"
#include "tools/batch_upeaks.h"
#include "tools/cmd_lib.h"

namespace {

BatchBackends& backend_table() {
    static BatchBackends table;
    return table;
}

// Runs one compression job on the current input. A failure is stored in the
// record; a success leaves an earlier entry's error in place.
int run_compress_job(BatchContext* context, int (*compress)(BatchCompressJob*)) {
    BatchCompressJob job = batch_compress_job_from(*context);
    job.error_code = 0;
    job.reason.clear();
    const int code = compress(&job);
    if (code != 0 || job.error_code != 0) {
        if (job.error_code == 0) job.error_code = code;
        batch_compress_job_store(job, *context);
    }
    return code;
}

int compress_1d_backend(BatchContext* context) { return run_compress_job(context, batch_compress_1d); }
int compress_2d_backend(BatchContext* context) { return run_compress_job(context, batch_compress_2d); }

}  // namespace

BatchBackends batch_backends_registered() { return backend_table(); }

void batch_backends_register(const BatchBackends& table) { backend_table() = table; }

void batch_register() {
    BatchBackends& table = backend_table();
    if (!table.compress_1d) table.compress_1d = compress_1d_backend;
    if (!table.compress_2d) table.compress_2d = compress_2d_backend;
    if (!table.import_upeaks) table.import_upeaks = batch_import_upeaks;
    if (!table.verify_2d_pattern) table.verify_2d_pattern = batch_verify_2d_pattern;
    if (!table.predict_verify_2d_pattern) table.predict_verify_2d_pattern = batch_predict_verify_2d_pattern;
    if (!table.predict_2d_pattern) table.predict_2d_pattern = batch_predict_2d_pattern;
    if (!table.special_peakpick_2d) table.special_peakpick_2d = batch_special_peakpick_2d;
}
