// The batch command multi_integrate_1d: the regions of a region file over
// the spectra of the first input list, written as a result directory.
#include "tools/MultiIntegrateBatch.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "data/io_base.h"
#include "data/fb_lib.h"
#include "data/io_base_2.h"
#include "toolkit/l_proc_lib.h"
#include "tools/MultiIntegrateIO.h"
#include "buckets/MultiIntegrationCommon.h"
#include "tools/cmd_lib.h"

namespace {

int mib_fail(BatchContext* context, const char* reason) {
    context->error_code = -1;
    str_copy_n(context->reason, reason, sizeof context->reason);
    return -1;
}

// Releases the state however the backend ends.
struct MibStateGuard {
    MultiIntState* state;
    ~MibStateGuard() { multi_int_state_free(state); }
};

// The first input whose header names another dimension than 1D, or null.
const std::string* mib_first_non_1d(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        SpectrumHeader h{};
        // A header that cannot be read does not reject the input here; only one that was read and
        // has a dim_code other than 1 does.
        if (fb_read(&h, name.c_str()) == 0 && h.dim_code != 1) return &name;
    }
    return nullptr;
}

}  // namespace

// Every failure after the null check goes through mib_fail, so the record gets its code and
// reason; a null context has nowhere to store them and just returns -1.
int batch_multi_integrate_1d(BatchContext* context) {
    if (context == nullptr) return -1;
    // file_exists gives 0 for an existing path, so directories are made only when it is missing,
    // before any region or spectrum is read.
    if (file_exists(context->output_dir) != 0 && io_make_dirs(context->output_dir, io_default_mode()) != 0)
        return mib_fail(context, "Multiple integration failed during calculation");
    auto state = std::make_unique<MultiIntState>();
    if (multi_int_state_init(state.get()) != 0) return mib_fail(context, "Initialization failed");
    // Declared after state and therefore destroyed first: the contents are freed while the object
    // still exists.
    MibStateGuard guard{state.get()};
    MultiIntState& s = *state;

    multi_int_reset_region_pattern(s.region_pattern.get());
    std::FILE* file = std::fopen(context->pattern_file, "r");
    if (file == nullptr) return mib_fail(context, "Can't open pattern file");
    // The result can be ignored because a failed parse sets region_count to 0, which the check
    // below catches. With false, a file of several patterns yields its first one without asking.
    multi_int_read_region_file(file, &s, false);
    std::fclose(file);
    multi_int_guess_dimension(&s);
    if (s.region_count < 1) return mib_fail(context, "Pattern loaded, but it does not contain valid regions");

    multi_int_free_results(&s);
    // Overrides the guessed dimension; result.txt then lists only the w2 bounds of each region.
    s.dimension = 1;
    s.compare = 0;
    s.reference_count = 0;
    s.spectrum_names.clear();
    // A null entry is skipped but still uses up an index, so with a limit of 3 the list {a, null,
    // b, c} gives a and b.
    for (int j = 0; j < context->input_count && j < kMultiIntMaxSpectra; ++j)
        if (context->input_list[j] != nullptr) s.spectrum_names.emplace_back(context->input_list[j]);
    s.spectrum_count = static_cast<int>(s.spectrum_names.size());
    if (s.spectrum_count < 1) return mib_fail(context, "No valid spectra for integration found");
    if (const std::string* other = mib_first_non_1d(s.spectrum_names))
        return mib_fail(context, ("Not a 1D spectrum: " + *other).c_str());

    s.line_shape = 0;
    s.use_noise_level = 0;
    s.integration_mode = 0;
    s.params.level = 0.0f;
    s.params.noise_factor = 0.0f;
    s.apply_normalization = 1;
    // Copied before the array is cleared, since bottom and top are put back from it.
    const MultiIntNormRegion stored = s.norm_regions[0];
    s.norm_regions = {};
    s.norm_regions[0] = {context->normalization_region_left, context->normalization_region_right, stored.bottom,
                         stored.top};
    s.norm_count = 1;

    if (multi_int_alloc_results(&s) != 0) return mib_fail(context, "Not enough memory available");
    const int rc = multi_int_compute(&s);
    if (rc == -2) return mib_fail(context, "Not enough memory available");
    if (rc != 0) return mib_fail(context, "Multiple integration failed during calculation");

    // multi_int_write_results builds its paths from result_dir, so this comes first; true leaves
    // out the history entry and the text display.
    str_copy_n(s.params.result_dir, context->output_dir, sizeof s.params.result_dir);
    if (multi_int_write_results(&s, true) != 0) return mib_fail(context, "Errors occured during writing results to disk");
    return 0;
}
