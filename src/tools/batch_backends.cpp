#include "tools/batch_backends.h"

#include "data/cpress_lib.h"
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

}  // namespace

int batch_compress_1d_backend(BatchContext* context) { return run_compress_job(context, batch_compress_1d); }
int batch_compress_2d_backend(BatchContext* context) { return run_compress_job(context, batch_compress_2d); }

BatchBackends batch_backends_registered() { return backend_table(); }

void batch_backends_register(const BatchBackends& table) { backend_table() = table; }
