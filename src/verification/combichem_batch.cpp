/*
 * Runs two batch jobs over the spectra listed in an input file. One picks peaks in the spectra and
 * writes the resulting patterns to patterns.txt; the other integrates the spectra against the
 * patterns of a pattern file and writes a result table. Both take their settings from a
 * BatchContext and get their spectrum paths from batch_input_paths. Both return 0 on success and
 * on failure alike, so a caller has to look at error_code and reason in the context, which are
 * written only when something fails.
 */
#include "verification/combichem_batch.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "data/fb_lib.h"
#include "patterns/pattern.h"
#include "platform/file_replace.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/spectrum_name.h"
#include "forms/batch_context.h"
#include "verification/combichem.h"
#include "patterns/combichem_peaks.h"
#include "verification/dov_io.h"

namespace {

// Returns 0 so that a job can leave with "return batch_fail(...)"; the failure itself shows only
// in the context.
int batch_fail(BatchContext* context, const std::string& reason) {
    context->error_code = -1;
    str_copy_n(context->reason, reason.c_str(), sizeof context->reason);
    return 0;
}

// Points of a ppm distance on axis k (truncated), 0 without points.
int batch_points(const SpectrumHeader& h, int k, float ppm) {
    // Both values end up in a divisor below, so a zero in either must be caught first.
    if (h.SI[k] <= 0 || h.width[k] == 0.0f) return 0;
    // With a width of 10 ppm over 1000 points, one point is 0.01 ppm, so 0.055 ppm gives 5.5 and
    // returns 5. A distance shorter than one point becomes 0.
    return static_cast<int>(ppm / (static_cast<double>(h.width[k]) / h.SI[k]));
}

// Passing null for boxes means the exclusion boxes are not requested. Otherwise they are appended
// to what the vector already holds.
std::vector<std::string> batch_input_paths(const char* file, std::vector<ExclusionBox>* boxes) {
    CombiInput in;
    in.want_paths = true;
    in.want_boxes = boxes != nullptr;
    in.path_capacity = kRunMaxSpectra;
    combi_input_read(file, &in);
    if (boxes)
        for (int k = 0; k < in.box_count && k < static_cast<int>(in.boxes.size()); ++k)
            boxes->push_back(in.boxes[static_cast<std::size_t>(k)]);
    // Relative paths are taken from the current folder, so that every path
    // has the folders its short name is made of.
    std::vector<std::string> paths;
    for (int i = 0; i < in.path_count; ++i) {
        // Declared inside the loop so that a failure on one path does not carry over to the next;
        // a path that can't be made absolute is kept as it was written.
        std::error_code error;
        const std::filesystem::path p(in.paths[static_cast<std::size_t>(i)]);
        const std::filesystem::path full = p.is_relative() ? std::filesystem::absolute(p, error) : p;
        paths.push_back(error ? p.string() : full.lexically_normal().string());
    }
    return paths;
}

// The automatic pattern of one spectrum with the command's settings; null
// when it is skipped or has no box. 1D spectra let the w2 values serve w1.
PatternPtr batch_define_one(BatchContext* c, const std::string& path, const std::vector<ExclusionBox>& exclusions,
                            ColumnPeakList* peaks) {
    SpectrumHeader h{};
    if (fb_read(&h, path.c_str()) != 0) return nullptr;
    int n = 2;
    const double factor = c->n_standard_deviation;
    if (auto_peak_pick(&h, peaks, &n, 0, &factor, nullptr, c->noise_left_ppm, c->noise_right_ppm,
                       c->noise_bottom_ppm, c->noise_top_ppm) < 0)
        return nullptr;
    // Must run before the pattern is built, so that excluded peaks get no box. The list and n are
    // both changed in place.
    peak_list_drop_excluded(&h, peaks, &n, exclusions);
    const bool two_d = h.dim_code == 2;
    if (!two_d) {
        c->peak_eps_w1 = c->peak_eps_w2;
        c->min_size_w1 = c->min_size_w2;
    }
    // Worked out after the 1D copy above, because axis 0 takes its distance from peak_eps_w1. A 1D
    // spectrum has no second axis and gets 0 there.
    const int distance[2] = {batch_points(h, 0, c->peak_eps_w1), two_d ? batch_points(h, 1, c->peak_eps_w2) : 0};
    char name[kVuvodPathSize] = "";
    spectrum_short_name(h.path, name);
    // Cuts the short name to what Pattern::name can hold, terminator included.
    name[sizeof(Pattern{}.name) - 1] = '\0';
    PatternPtr p(combichem_pattern_from_peaks(&h, peaks, n, distance, c->min_size_w1, c->min_size_w2, name));
    if (!p) std::printf("ATTENTION: No peaks found, no pattern generated\n");
    return p;
}

}  // namespace

int batch_auto_define_pattern(BatchContext* context) {
    if (!context) return 0;
    std::vector<ExclusionBox> exclusions;
    const std::vector<std::string> paths = batch_input_paths(context->input_file, &exclusions);
    // One peak list on the heap serves all spectra in turn.
    std::unique_ptr<ColumnPeakList> peaks;
    try {
        peaks = std::make_unique<ColumnPeakList>();
    } catch (const std::bad_alloc&) {
        return batch_fail(context, "Not enough memory");
    }
    std::vector<PatternPtr> made;
    // A spectrum without a pattern is left out and the run goes on; the job fails only when none
    // gives a pattern.
    for (const std::string& path : paths)
        if (PatternPtr p = batch_define_one(context, path, exclusions, peaks.get())) made.push_back(std::move(p));
    if (made.empty()) return batch_fail(context, "No patterns found");
    std::vector<Pattern*> list;
    // These pointers are borrowed, so made must stay alive until the text has been written.
    for (const PatternPtr& p : made) list.push_back(p.get());
    std::string text;
    const char* file = "patterns.txt";
    if (pattern_write_all_text(list.data(), static_cast<int>(list.size()), &text) != 1 ||
        replace_file_atomically(file, text) != 0)
        return batch_fail(context, std::string("Can't write to ") + file);
    return 0;
}

int batch_auto_verify_pattern(BatchContext* context) {
    if (!context) return 0;
    // The batch starts from a record of zeros (not the form's defaults).
    static_assert(std::is_trivially_copyable_v<combichem_parameter>);
    // The assertion above guards the memset: giving this type a member such as std::string would
    // stop the build instead of corrupting the object.
    combichem_parameter p;
    std::memset(static_cast<void*>(&p), 0, sizeof p);
    p.verification_mode = 0;
    p.verification_threshold = context->threshold;
    p.noise_factor = context->n_standard_deviation;
    p.noise_left = context->noise_left_ppm;
    p.noise_right = context->noise_right_ppm;
    p.noise_bottom = context->noise_bottom_ppm;
    p.noise_top = context->noise_top_ppm;
    p.overwrite = 1;
    p.intensity_scale = 1.0f;

    std::FILE* f = std::fopen(context->pattern_file, "r");
    if (!f) return batch_fail(context, "pattern file cannot be opened");
    std::vector<Pattern*> raw(kRunMaxPatterns, nullptr);
    const int read = pattern_read_all(raw.data(), kRunMaxPatterns - 1, f);
    std::fclose(f);
    std::vector<PatternPtr> patterns;
    // Takes ownership of the raw pointers at once, so every later return frees them. A read count
    // of zero or less leaves the list empty and ends in the failure below.
    for (int k = 0; k < read; ++k) patterns.emplace_back(raw[static_cast<std::size_t>(k)]);
    if (patterns.empty()) return batch_fail(context, "No patterns in pattern file");
    std::vector<std::string> names;
    std::vector<const Pattern*> list;
    for (std::size_t k = 0; k < patterns.size(); ++k) {
        Pattern* pattern = patterns[k].get();
        // Nameless patterns are numbered by position from 0, so the third one becomes "pattern-2".
        // This has to happen before the name is copied for the result table.
        if (pattern->name[0] == '\0') std::snprintf(pattern->name, sizeof pattern->name, "pattern-%d", static_cast<int>(k));
        names.emplace_back(pattern->name);
        list.push_back(pattern);
    }
    const std::vector<std::string> paths = batch_input_paths(context->input_file, nullptr);
    ScoreTable table;
    try {
        // One row per spectrum and one column per pattern: 3 spectra and 2 patterns give 3 rows of
        // 2 scores.
        table.assign(paths.size(), std::vector<PatternScore>(patterns.size()));
        for (auto& row : table)
            for (std::size_t j = 0; j < row.size(); ++j) {
                // A negative count would turn into a huge size in the assign below, so it is
                // raised to 0.
                row[j].box_count = std::max(list[j]->count, 0);
                row[j].values.assign(static_cast<std::size_t>(row[j].box_count), 0.0);
            }
    } catch (const std::bad_alloc&) {
        return batch_fail(context, "Not enough memory");
    }
    // A spectrum whose integration returns zero is not normalised, but its row stays, so that row
    // i still belongs to paths[i].
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (run_integrate_spectrum(paths[i].c_str(), p, list, &table[i])) run_normalise_row(&table[i]);
    const int spectra = static_cast<int>(paths.size());
    int count = static_cast<int>(patterns.size());
    std::vector<int> weak;
    // Table, names and count are handed over by address and may change here, so the result table
    // must be written afterwards and with this count, not with patterns.size().
    zanthe_decide_patterns(&table, p, paths, nullptr, &names, spectra, &count, &weak);
    std::string text = zanthe_result_header(p);
    zanthe_result_table(p, paths, nullptr, names, table, spectra, count, 2, &text, weak);
    if (replace_file_atomically(context->output_file, text) != 0)
        return batch_fail(context, std::string("Can't write to ") + context->output_file);
    return 0;
}
