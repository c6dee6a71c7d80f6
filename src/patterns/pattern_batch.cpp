// The pattern batch commands: verification against a pattern file, the
// predicted pattern with and without verification, and the 2D peak pick
// with exclusions into a peak-list file.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_seg_int.h"
#include "data/shared_records.h"
#include "display/window_lib.h"
#include "patterns/hsqc_verify.h"
#include "patterns/pattern.h"
#include "patterns/pattern_verify.h"
#include "peaks/peak_file_pick.h"
#include "platform/file_replace.h"
#include "toolkit/PathUtils.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/l_proc_lib.h"
#include "forms/batch_context.h"
#include "viewer/model/model_window.h"
#include "vuvod/exclusion_lib.h"
#include "vuvod/perch_prediction.h"

namespace {

// Carries out the batch commands, which take their input, noise region and file names from one
// BatchContext and return a code. Verification reads a ready pattern file, checks it against the
// current spectrum and ends in a plot. Prediction finds the molecule beside the spectrum, runs the
// Perch prediction, may verify the outcome and stores it as a pattern file. Peak picking honours
// the exclusion file and writes a text list. A failing step goes through fail(), which leaves code
// and reason in the record for the caller.
constexpr std::size_t kPathSize = 192;
// The program's build-date text of the peak-list files.
constexpr char kPeakListVersion[] = "Sun Oct 11 08:55:05 2009";

// Sets the record's error code and reason ("%s" arguments only); returns
// the code.
int fail(BatchContext* c, int code, const char* format, ...) {
    c->error_code = code;
    va_list args;
    va_start(args, format);
    // A reason longer than the record's field is cut and still terminated.
    std::vsnprintf(c->reason, sizeof c->reason, format, args);
    va_end(args);
    return code;
}

// The noise region and factor of the record as a zeroed block.
IntegrationParams noise_block(const BatchContext& c) {
    // The braces zero the fields that are not set below, so the verification does not see stray
    // values.
    IntegrationParams b{};
    b.noise_left = c.noise_left_ppm;
    b.noise_right = c.noise_right_ppm;
    b.noise_bottom = c.noise_bottom_ppm;
    b.noise_top = c.noise_top_ppm;
    b.noise_factor = c.n_standard_deviation;
    return b;
}

// Maps an unset record field, stored as an empty string, to null for the optional file arguments
// of the verification.
const char* text_or_null(const char* s) { return s != nullptr && s[0] != '\0' ? s : nullptr; }

// Writes the one pattern as a whole pattern file through a temporary file
// in the same folder. 1 written, 0 not (the old file stays).
int replace_pattern_file(Pattern* p, const char* path) {
    Pattern* list[2] = {p, nullptr};
    std::string text;
    // The whole text is built in memory first, so a pattern that cannot be formatted fails before
    // the old file is touched.
    if (pattern_write_all_text(list, 1, &text) != 1) return 0;
    return replace_file_atomically(path, text) == 0 ? 1 : 0;
}

// The exclusion regions of the record's exclusion file (none when it does
// not exist). 0 or -1.
int record_exclusions(BatchContext* c, std::vector<ExclusionRegion>* out) {
    out->clear();
    // file_exists gives 0 for a file that is there. An unset name and a missing file both count as
    // success with no regions; -1 is kept for a file that exists but cannot be loaded.
    if (c->exclusion_file[0] == '\0' || file_exists(c->exclusion_file) != 0) return 0;
    ExclusionRegion table[kExclusionSlots] = {};
    int count = 0;
    char name[kPathSize];
    str_copy_n(name, c->exclusion_file, sizeof name);
    if (exclusions_load_save(table, &count, name, 2, 2, 0, nullptr) != 0) return -1;
    // The full slot table is walked; a slot whose first two values are both zero counts as empty.
    // Values 0 and 5 would still be kept.
    for (const ExclusionRegion& r : table)
        if (r.v[0] != 0.0f || r.v[1] != 0.0f) out->push_back(r);
    return 0;
}

// The peak list of special_peakpick_2d.
void write_peak_list(std::FILE* f, SpectrumHeader* h, const std::vector<PeakRecord>& peaks) {
    char now[kTimeStringSize];
    time_string(now, sizeof now);
    std::fprintf(f, "! VEXA %s\n", kPeakListVersion);
    std::fprintf(f, "! executed %s\n", now);
    std::fprintf(f, "! Peak list\n! spectrum: %s\n\n", h->path);
    std::fprintf(f, "%19s%19s", "w1", "w2");
    std::fprintf(f, "%12s %12s  %s\n", "intensity", "volumes", "annotation");
    const double scale = fb_intensity_scale(h);
    for (const PeakRecord& p : peaks) {
        float w1 = 0.0f, w2 = 0.0f;
        unit_point_to_value(h, 1, p.w1, &w1);
        unit_point_to_value(h, 2, p.w2, &w2);
        // The column is 11 + 2 + 5 + 1 = 19 characters wide, which matches the %19s headings. The
        // point in brackets is cut, not rounded: 103.7 prints as 103.
        std::fprintf(f, "%11.3f (%5d)", w1, static_cast<int>(p.w1));
        std::fprintf(f, "%11.3f (%5d)", w2, static_cast<int>(p.w2));
        // The name field may be filled to its last byte without a terminator, so the length is
        // bounded by strnlen and the copy has one byte more.
        char name[sizeof p.name + 1];
        str_copy_n(name, std::string_view(p.name, strnlen(p.name, sizeof p.name)), sizeof name);
        std::fprintf(f, "%12.0f %12.0f  %s\n", p.intensity * scale, p.volume, name);
    }
}

}  // namespace

int batch_verify_2d_pattern(BatchContext* c) {
    if (c == nullptr) return -1;
    // The deleter closes the file on the early returns too.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(c->pattern_file, "r"), &std::fclose);
    if (!file) return fail(c, -1, "%s", "Can't open pattern file");
    std::vector<Pattern*> room;
    try {
        // One pattern is requested below; the second entry stays null as the end of the list.
        room.assign(2, nullptr);
    } catch (const std::bad_alloc&) {
        return fail(c, -1, "%s", "No memory for pattern available");
    }
    if (pattern_read_all(room.data(), 1, file.get()) < 1 || room[0] == nullptr)
        return fail(c, -1, "%s", "Can't read pattern from  pattern file");
    // From here the pattern is owned, so a failed verification frees it.
    const PatternPtr pattern(room[0]);
    file.reset();
    const IntegrationParams block = noise_block(*c);
    if (verify_pattern_2d(c->current_input, pattern.get(), nullptr, nullptr, c->output_file, &block, 0.0,
                          c->J_coupling, text_or_null(c->exclusion_file), text_or_null(c->mol_file)) != 0)
        return fail(c, -1, "%s", "Pattern verification failed");
    // The plot's return value becomes the result of the command; the pattern is freed after the
    // plot call has returned.
    return model_plot_verification_emf(c, pattern.get());
}

// Returns 1 when the pattern file was written, 0 when that last write failed and -1 for an earlier
// failure. In both failing cases the record's error code is -1.
int batch_predict_pattern(BatchContext* c, int verify) {
    if (c == nullptr) return -1;
    SpectrumHeader h{};
    if (fb_read(&h, c->current_input) != 0) return fail(c, -1, "Can't load fb of %s", c->current_input);
    char folder[kPathSize], molecule[kPathSize], prediction[kPathSize];
    if (get_mol_and_pred_file(c->current_input, folder, molecule, prediction, kMolfileInSpectrumFolder, nullptr,
                              nullptr) != 0)
        return fail(c, -1, "%s", "No molfile found in spectrum directory");
    char error_text[1024] = "";
    // Zero and positive results let the command go on; a negative one is a failure.
    if (run_perch_prediction(&h, molecule, 1, nullptr, nullptr, nullptr, folder, error_text) < 0)
        return fail(c, -1, "%s", "Perch prediction failed");
    const PatternPtr pattern(read_hsqc_prediction(folder, molecule, prediction));
    if (!pattern) return fail(c, -1, "%s", "Creating pattern from Perch prediction failed");
    // The 32 extra bytes hold the fixed names: a folder of 191 characters plus
    // "/verify_pattern.txt" (19) and the terminator needs 211 of 224.
    char path[kPathSize + 32];
    if (verify) {
        const IntegrationParams block = noise_block(*c);
        std::snprintf(path, sizeof path, "%s/verify_result.txt", folder);
        if (verify_pattern_2d(c->current_input, pattern.get(), nullptr, nullptr, path, &block, c->J_coupling,
                              c->J_coupling, text_or_null(c->exclusion_file), molecule) != 0) {
            fail(c, -1, "%s", "Pattern verification failed");
            return -1;
        }
    }
    // The pattern is written after the optional verification, so a failed verification leaves the
    // earlier verify_pattern.txt as it was.
    std::snprintf(path, sizeof path, "%s/verify_pattern.txt", folder);
    const int written = replace_pattern_file(pattern.get(), path);
    if (written != 1) fail(c, -1, "error updating pattern file\n%s", path);
    return written;
}

int batch_predict_verify_2d_pattern(BatchContext* c) { return batch_predict_pattern(c, 1); }

int batch_predict_2d_pattern(BatchContext* c) { return batch_predict_pattern(c, 0); }

int batch_special_peakpick_2d(BatchContext* c) {
    if (c == nullptr) return -1;
    SpectrumHeader h{};
    if (fb_read(&h, c->current_input) != 0)
        return fail(c, -1, "%s", "fb file of spectrum could not be loaded/created");
    std::vector<ExclusionRegion> exclusions;
    if (record_exclusions(c, &exclusions) != 0) return fail(c, -1, "%s", "could not get exclusions");
    std::vector<PeakRecord> peaks;
    int count = 0;
    if (file_peak_pick(c->current_input, nullptr, 1, 0, c->noise_left_ppm, c->noise_right_ppm, c->noise_bottom_ppm,
                       c->noise_top_ppm, c->n_standard_deviation, exclusions.data(),
                       static_cast<int>(exclusions.size()), 1.0f, c->J_coupling, 0, &peaks, &count) != 0)
        return fail(c, -1, "%s", "2D peak picking failed");
    char dir[kPathSize] = "";
    char input[kPathSize];
    str_copy_n(input, c->current_input, sizeof input);
    path_split(input, dir, sizeof dir, nullptr, 0);
    // Holds a folder of 191 characters, the slash, a name of 191 and the terminator: 384 bytes.
    char path[2 * kPathSize];
    // An absolute result name is taken as it is; a relative one lies beside the spectrum.
    if (c->output_file[0] == '/') std::snprintf(path, sizeof path, "%s", c->output_file);
    else std::snprintf(path, sizeof path, "%s/%s", dir, c->output_file);
    const auto print = [&](std::FILE* f) {
        write_peak_list(f, &h, peaks);
        return true;
    };
    // The -2 sets a result file that cannot be written apart from the -1 of the earlier steps.
    if (replace_file_with_stream(path, print) != 0)
        return fail(c, -2, "%s", "Result file could not be opened/created for write");
    return 0;
}
