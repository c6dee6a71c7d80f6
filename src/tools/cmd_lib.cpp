#include "tools/cmd_lib.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "toolkit/unbuilt.h"

namespace {

std::string bounded_text(const char* text, std::size_t size) {
    return std::string(text, strnlen(text, size));
}

}  // namespace

BatchCompressJob batch_compress_job_from(const BatchContext& context) {
    BatchCompressJob job;
    job.input_path = bounded_text(context.current_input, sizeof context.current_input);
    job.low_cut = context.low_cut;
    job.low_cut_status = context.low_cut_status;
    job.noise_left_ppm = context.noise_left_ppm;
    job.noise_right_ppm = context.noise_right_ppm;
    job.noise_bottom_ppm = context.noise_bottom_ppm;
    job.noise_top_ppm = context.noise_top_ppm;
    job.n_standard_deviation = context.n_standard_deviation;
    job.delete1_left_ppm = context.delete1_left_ppm;
    job.delete1_right_ppm = context.delete1_right_ppm;
    job.delete2_left_ppm = context.delete2_left_ppm;
    job.delete2_right_ppm = context.delete2_right_ppm;
    job.delete3_left_ppm = context.delete3_left_ppm;
    job.delete3_right_ppm = context.delete3_right_ppm;
    job.exclude_solvents = context.exclude_solvents;
    static_assert(kBatchSolventWidths == kBatchSolventSlots);
    std::copy(std::begin(context.solvent_width), std::end(context.solvent_width),
              std::begin(job.solvent_widths));
    job.solvent_default_width = context.solvent_default_width;
    job.error_code = context.error_code;
    job.reason = bounded_text(context.reason, sizeof context.reason);
    return job;
}

void batch_compress_job_store(const BatchCompressJob& job, BatchContext& context) {
    context.error_code = job.error_code;
    const std::size_t n = std::min(job.reason.size(), sizeof context.reason - 1);
    std::memcpy(context.reason, job.reason.data(), n);
    context.reason[n] = '\0';
}

int run_batch_command(int, char**) { return start_not_available_in_build("run_batch_command"); }
