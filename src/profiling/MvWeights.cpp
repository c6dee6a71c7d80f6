/*
 * Keeps the sample and reference weights of a profiling run in arrays that run parallel to the
 * spectrum names, so index i means the same spectrum in all of them. mv_weights_read clears the
 * arrays and then branches on the quantification type: one pair from the settings, a call that
 * handles the files beside the spectra, or the weights file parsed line by line. That last branch
 * ends in mv_weights_write, so reading the weights file also rewrites it. Format errors set the
 * type to 0 and travel up as -1 through weights_line and weights_file_read.
 */
#include "profiling/MvWeights.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "data/profiling_records.h"
#include "forms/edit_lib_4.h"
#include "forms/edit_lib_DAvured.h"
#include "patterns/mixture_quantification.h"
#include "platform/file_replace.h"
#include "profiling/mv_text.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/prompts.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"

namespace {

constexpr std::size_t kWeightsLineSize = 320;  // 319 characters and the end

const char kWeightsMissing[] =
    "The weight file does not exist.\nDo you want to edit and save the weights?\n"
    "(The calculation will be stopped otherwise)";
const char kQuotesAtBeginning[] =
    "Error\nweight file has wrong format\nmissing quotes at beginning of file name\n"
    "Can only do relative quantification !";
const char kQuotesAtEnd[] =
    "Error\nweight file has wrong format\nmissing quotes at end of file name\n"
    "Can only do relative quantification !";

// Only run state 1 may open dialogs; in other states stored weights are taken as they are, and a
// missing weights file of type 1 stops the run.
bool weights_interactive(const ProfilingState* s) { return s->run_state == 1; }

// The number after the first '=' at or after key in line.
bool value_after_key(const std::string& line, const char* key, double* out) {
    // On failure *out keeps its value, so callers set a default first. In "WEIGHT_SAMPLE=1.5
    // WEIGHT_REF=2.0" the key WEIGHT_REF skips the first '=' and gives 2.0.
    const std::size_t at = line.find(key);
    if (at == std::string::npos) return false;
    const std::size_t eq = line.find('=', at);
    if (eq == std::string::npos) return false;
    char* end = nullptr;
    const double v = std::strtod(line.c_str() + eq + 1, &end);
    if (end == line.c_str() + eq + 1) return false;
    *out = v;
    return true;
}

// Relative quantification from here on, after the message.
int weights_refused(ProfilingState* s, const char* text) {
    msg_info(text);
    s->quantification_type = 0;
    return -1;
}

// One line of the weights file; position is the last POS read (-1 none).
int weights_line(ProfilingState* s, const std::string& line, int* position) {
    // The position outlives the line, so a POS on a line of its own also applies to the FILE lines
    // after it. A POS without a number reads as 0 and is refused by the range check.
    if (line.find("POS") != std::string::npos) {
        double v = 0.0;
        value_after_key(line, "POS", &v);
        *position = static_cast<int>(v);
        if (*position < 1 || *position > s->spectrum_count) {
            char text[256];
            std::snprintf(text, sizeof text,
                          "Error\nillegal value of macro POS (%d)\nweight file and selected spectra don't fit\n"
                          "Can only do relative quantification !",
                          *position);
            return weights_refused(s, text);
        }
    }
    const std::size_t file = line.find("FILE");
    if (file == std::string::npos) return 0;
    const std::size_t open = line.find('"', file);
    if (open == std::string::npos) return weights_refused(s, kQuotesAtBeginning);
    const std::size_t close = line.find('"', open + 1);
    if (close == std::string::npos) return weights_refused(s, kQuotesAtEnd);
    const std::string path = line.substr(open + 1, close - open - 1);
    const int i = path_array_find(s->spectrum_names, path.c_str(), s->spectrum_count);
    // A file that is not among the selected spectra is skipped without an error.
    if (i < 0) return 0;
    // A missing key leaves the 0.0 that mv_weights_read put there.
    value_after_key(line, "WEIGHT_REF", &s->reference_weights[i]);
    value_after_key(line, "WEIGHT_SAMPLE", &s->sample_weights[i]);
    s->positions[i] = *position;
    return 0;
}

int weights_file_read(ProfilingState* s, std::FILE* f) {
    char buffer[kWeightsLineSize];
    int position = -1;
    while (std::fgets(buffer, sizeof buffer, f)) {
        std::string line(buffer);
        // No newline at the end means either a line over 319 characters or a last line without
        // one; in the second case the skipping loop meets the end of the file at once.
        const bool whole = !line.empty() && line.back() == '\n';
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // The rest of an over-long line is dropped.
        if (!whole)
            for (int c = std::fgetc(f); c != EOF && c != '\n'; c = std::fgetc(f)) {
            }
        if (line.empty() || line[0] == '#' || line[0] == '!') continue;
        if (weights_line(s, line, &position) != 0) return -1;
    }
    return 0;
}

int global_weights(ProfilingState* s) {
    double sample = 0.0, reference = 0.0;
    settings_load(kMvGlobalWeightsKey, "%F %F", &sample, &reference);
    // Cancelling leaves before the settings are saved, so the stored pair survives.
    if (weights_interactive(s) && !edit_global_weights(&sample, &reference)) return -1;
    for (int i = 0; i < s->spectrum_count; ++i) {
        s->sample_weights[i] = sample;
        s->reference_weights[i] = reference;
    }
    settings_save(kMvGlobalWeightsKey, "%F %F", sample, reference);
    return 0;
}

}  // namespace

int mv_weights_read(ProfilingState* s) {
    // All slots are cleared, not just those of the current spectra, so no weight of an earlier,
    // longer list stays behind.
    for (int i = 0; i < kMvMaxSpectra; ++i) {
        s->sample_weights[i] = 0.0;
        s->reference_weights[i] = 0.0;
        s->positions[i] = 0;
    }
    switch (s->quantification_type) {
        case 4: return global_weights(s);
        case 2:
            // Unlike a format error in the weights file, a failure here returns 0: the run goes on
            // with relative quantification.
            if (store_spectrum_weights(s->spectrum_names, s->sample_weights, s->reference_weights, s->spectrum_count,
                                       weights_interactive(s) ? 1 : 0) != 0) {
                char text[400];
                std::snprintf(text, sizeof text,
                              "Error\n%s could not be opened for reading\nNo edit/store weights was allowed\n"
                              "Can only do relative quantification !",
                              s->weights_file);
                msg_info(text);
                s->quantification_type = 0;
            }
            return 0;
        case 1:
        case 3: break;
        default: return 0;
    }
    // file_exists gives 0 for a file that is there. Only type 1 insists on the file; type 3 goes
    // on without it.
    if (s->quantification_type == 1 && file_exists(s->weights_file) != 0 &&
        (!weights_interactive(s) || !prompt_yes_no(kWeightsMissing)))
        return -1;
    // A file that cannot be opened is no error here: the weights stay 0 and mv_weights_write
    // creates the file from them.
    if (std::FILE* f = std::fopen(s->weights_file, "r")) {
        const int r = weights_file_read(s, f);
        std::fclose(f);
        if (r != 0) return -1;
    }
    return mv_weights_write(s);
}

int mv_weights_write(ProfilingState* s) {
    const int n = s->spectrum_count;
    // Two columns per spectrum, row by row: the weights of spectrum 1 are at index 2 (sample) and
    // 3 (reference).
    std::vector<double> table(static_cast<std::size_t>(n) * 2);
    for (int i = 0; i < n; ++i) {
        table[static_cast<std::size_t>(i) * 2] = s->sample_weights[i];
        table[static_cast<std::size_t>(i) * 2 + 1] = s->reference_weights[i];
    }
    // The user edits a copy, so cancelling leaves the weights of the state unchanged and writes no
    // file.
    if (weights_interactive(s) &&
        !edit_weights_table(s->spectrum_names, table.data(), n, 2, "Edit weights",
                            " first column: sample weight, second column ref. weight "))
        return -1;
    bool numbered = false;
    for (int i = 0; i < n; ++i) {
        s->sample_weights[i] = table[static_cast<std::size_t>(i) * 2];
        s->reference_weights[i] = table[static_cast<std::size_t>(i) * 2 + 1];
        if (s->positions[i] != 0) numbered = true;
    }
    // Numbers are given only when every position is still 0; three spectra then get 1, 2 and 3,
    // within the range weights_line accepts.
    if (!numbered)
        for (int i = 0; i < n; ++i) s->positions[i] = i + 1;
    char now[kTimeStringSize] = "";
    time_string(now, sizeof now);
    std::string out;
    mv_appendf(out, "#created by VEXA version %s, %s\n#\n", build_date(), now);
    for (int i = 0; i < n; ++i) {
        // The keys and the quotes around the path must match what weights_line looks for. Weights
        // are stored with six decimals.
        mv_appendf(out, "POS=%d FILE=%c%s%c WEIGHT_SAMPLE=%f WEIGHT_REF=%f\n", s->positions[i], '"',
                   s->spectrum_names[i], '"', s->sample_weights[i], s->reference_weights[i]);
        char line[128];
        std::snprintf(line, sizeof line, "weight = %f  weight_standard = %f\n", s->sample_weights[i],
                      s->reference_weights[i]);
        // A weight file that cannot be written is passed over.
        replace_file_atomically(make_companion_name(s->spectrum_names[i], "weight"), line);
    }
    // The text is complete before the file is replaced. A failure here ends the run, while one
    // beside a spectrum does not.
    if (replace_file_atomically(s->weights_file, out) != 0) {
        file_error("Error opening file for writing", s->weights_file);
        return -1;
    }
    return 0;
}
