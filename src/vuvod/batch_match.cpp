/*
 * Runs one match for a batch command and appends or writes its scores to the protocol file. The
 * settings of the batch context are copied into a fresh MatchRun, whose reference is either a
 * shift prediction file or the current input spectrum, and the run is started only if some listed
 * spectrum is usable. Errors go into the context's error_code and reason. A record kept between
 * calls decides whether the protocol is continued or started anew.
 */
#include "vuvod/batch_match.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/axis_units.h"
#include "data/fb_lib.h"
#include "data/io_read.h"
#include "data/shared_records.h"
#include "forms/batch_context.h"
#include "vuvod/exclusion_lib.h"
#include "vuvod/match_files.h"
#include "vuvod/match_lib.h"
#include "vuvod/match_run.h"
#include "vuvod/shift_prediction.h"

namespace {

// The run's method of a mode index; 0 for an unknown index.
int method_of_index(int index) {
    // The position in this table is the mode index of the batch context, so reordering it changes
    // which method a command runs.
    static constexpr int kMethods[] = {kMatchPositional, kMatchJres,       kMatchTopological,
                                       kMatchLcStrip,    kMatchPrediction, kMatchLineshape};
    return index >= 0 && index < static_cast<int>(std::size(kMethods)) ? kMethods[index] : 0;
}

template <class... Args>
void fail(BatchContext* c, const char* format, Args... args) {
    // Only records the error, with the text cut to the size of reason. The caller has to return by
    // itself if it must not go on.
    c->error_code = -1;
    std::snprintf(c->reason, sizeof c->reason, format, args...);
}

// The exclusion file into the run; reported but not fatal.
void read_exclusions(BatchContext* c, MatchRun* run) {
    std::array<ExclusionRegion, kExclusionSlots> regions{};
    int count = 0;
    if (exclusions_read_file(c->exclusion_file, &count, regions.data()) != 0) {
        fail(c, "Error in reading exclusion file %s", c->exclusion_file);
        return;
    }
    // Limits the count to the slots of the run. Region k then fills words 4k to 4k + 3, so region
    // 2 goes to words 8 to 11.
    run->exclusion_count = std::clamp(count, 0, kMatchExclusions);
    for (int k = 0; k < run->exclusion_count; ++k)
        for (int j = 0; j < 4; ++j) run->exclusions[static_cast<std::size_t>(4 * k + j)] = regions[k].v[j];
}

// Which context wrote the protocol last, into which file: later masters of
// the same command append to it.
struct LastProtocol {
    const BatchContext* context = nullptr;
    std::string file;
};
LastProtocol& last_protocol() {
    // Lives as long as the process, which is how one call knows what the previous one wrote.
    static LastProtocol last;
    return last;
}

// Entries of the list whose header can be read and whose dimension is the
// master's (any dimension without a master).
int usable_entries(const MatchRun& run) {
    // The names are read up to the first null. Each header is loaded afresh just to compare
    // dimensions.
    int usable = 0;
    for (std::size_t i = 0; i < run.names.size() && run.names[i]; ++i) {
        SpectrumHeader h{};
        if (fb_read(&h, run.names[i]) == 0 && (!run.master || h.dim_code == run.master->dim_code)) ++usable;
    }
    return usable;
}

}  // namespace

int batch_match(BatchContext* c) {
    if (!c) return -1;
    auto run = std::make_unique<MatchRun>();
    if (match_run_alloc(run.get()) != 1) {
        fail(c, "Error while matching spectra");
        return c->error_code;
    }
    std::vector<const char*> names;
    for (int i = 0; i < c->input2_count && i < kBatchMaxInputs && c->input2_list[i]; ++i)
        names.push_back(c->input2_list[i]);
    match_run_set_names(run.get(), names);
    run->flags = kMatchCompleteTurn | kMatchQuiet;
    run->projection_mode = c->projection_mode;
    run->lineshape_mode = c->lineshape_mode;
    run->noise_mode = c->noise_mode;
    run->ref_noise_mode = c->ref_noise_mode;
    run->zero_if_no_intensity = 1;
    run->method = method_of_index(c->match_mode);
    SpectrumHeader master{};
    Region region{};
    // This branch sets no master, so usable_entries accepts spectra of any dimension.
    if (run->method == kMatchPrediction) {
        std::array<PredictedSignal, kMaxPredictedSignals> signals{};
        int count = 0;
        if (read_shift_prediction(c->prediction_file, &count, signals.data()) != 0) {
            fail(c, "Error in reading shift prediction file %s", c->prediction_file);
            return c->error_code;
        }
        run->prediction_count = count;
        // Signal k takes words 3k to 3k + 2. The bound tests the last of them, so a triple is
        // stored whole or not at all.
        for (int k = 0; k < count && 3 * k + 2 < kMatchPredictionWords; ++k) {
            run->predictions[static_cast<std::size_t>(3 * k)] = signals[k].shift;
            run->predictions[static_cast<std::size_t>(3 * k + 1)] = signals[k].width;
            run->predictions[static_cast<std::size_t>(3 * k + 2)] = signals[k].count;
        }
        read_exclusions(c, run.get());
    } else {
        if (fb_read(&master, c->current_input) != 0) {
            fail(c, "Error in reading file block of %s", c->current_input);
            return c->error_code;
        }
        // The run only borrows master, and region further down. Both are declared outside the
        // branches because they must stay alive until the results are written.
        run->master = &master;
        run->shift_variation = c->max_shift;
        run->noise_level = c->noise_level;
        run->strip_first_row = 1;
        run->strip_last_row = master.SI[0];
        run->strip_height = c->strip_height;
        run->strip_shift = c->strip_shift;
        if (run->method == kMatchPositional && c->exclusion_file[0]) read_exclusions(c, run.get());
        if (run->method == kMatchLineshape) {
            // The data axis: the only one of a 1D spectrum, the columns of a 2D one.
            const int axis = master.dim_code == 2 ? 2 : 1;
            std::int32_t left = 0, right = 0;
            unit_value_to_point_int(&master, axis, c->left_ppm, &left);
            unit_value_to_point_int(&master, axis, c->right_ppm, &right);
            // The same limits are set for both axes of the region.
            region = Region{left, right, left, right};
            run->master_region = &region;
        }
    }
    std::printf("master spectrum : %s\n", c->current_input);
    std::fflush(stdout);
    // A list without any spectrum to compare is a failed match, not a
    // protocol of empty scores.
    const std::uint64_t refusals = incomplete_data_refusals(nullptr);
    // The refusal counter was read just before, so nothing that changes it may be placed ahead of
    // that reading except earlier work.
    const int n = usable_entries(*run) > 0 ? run_bucket_match(run.get()) : 0;
    if (n <= 0) {
        fail(c, "Error while matching spectra");
        return c->error_code;
    }
    // An incomplete spectrum has no score: no protocol with a 0 for it.
    if (std::string incomplete; incomplete_data_refusals(&incomplete) != refusals) {
        // A counter that moved means this run met an incomplete spectrum, even though it returned
        // a positive number of results.
        fail(c, "%s", incomplete.c_str());
        return c->error_code;
    }
    std::vector<int> selection(static_cast<std::size_t>(kMatchEntries), 0);
    // Marks the first n entries for the protocol, at most as many as the selection has room for.
    std::fill_n(selection.begin(), std::min(n, kMatchEntries), 1);
    LastProtocol& last = last_protocol();
    // All three conditions are needed: the same context and file as the last written protocol, and
    // an input_next above 1. Otherwise the old file is removed and a new one started.
    const bool append = last.context == c && last.file == c->output_file && c->input_next > 1;
    if (!append) std::remove(c->output_file);
    // A prediction has no master spectrum, so no path is passed for it.
    const char* path = run->method == kMatchPrediction ? nullptr : c->current_input;
    if (write_match_results(path, run->names.get(), selection.data(), run.get(), c->output_file,
                            append ? "a" : "w") < 0) {
        fail(c, "Error while writing matche results to %s", c->output_file);
        return c->error_code;
    }
    // Remembered only after a successful write, so a failed first protocol is not taken as one to
    // append to.
    last.context = c;
    last.file = c->output_file;
    // This can still be -1 after a written protocol, because an unreadable exclusion file sets the
    // error without ending the match.
    return c->error_code;
}
