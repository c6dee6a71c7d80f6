// The parameter file a run leaves in its result folder, read back into the
// settings, and the chemistry description files (blocks of a name and its
// signal areas).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/io_base_2.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "verification/combichem.h"
#include "verification/dov_common.h"
#include "verification/dov_io.h"

namespace {

// Applied to the raw line before cleaning, so leading blanks and comment text count towards the
// limit.
constexpr std::size_t kChemistryLineChars = 1024;

// One cleaned line (leading blanks dropped, cut at "#", control characters
// as blanks, trailing blanks cut) of at most 1024 characters; false at the
// end of the file.
bool chf_clean_line(std::FILE* f, std::string* line) {
    // str_clean_line works in place on a terminated char array, hence the copy into buffer. A
    // blank or comment line comes back as an empty text with true, so callers must not take an
    // empty line for the end of the file.
    std::string raw;
    if (!read_text_line(f, &raw)) return false;
    if (raw.size() > kChemistryLineChars) raw.resize(kChemistryLineChars);
    std::vector<char> buffer(raw.begin(), raw.end());
    buffer.push_back('\0');
    str_clean_line(buffer.data());
    *line = buffer.data();
    return true;
}

// Splits at runs of spaces and tabs, so no empty words arise: "2  7.5 6.0" gives three words and
// an empty line gives none.
std::vector<std::string> chf_words(const std::string& line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t b = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > b) words.push_back(line.substr(b, i - b));
    }
    return words;
}

// The number at the start of a word as strtod reads it in the C locale; 0
// when there is none.
double chf_number(const std::string& word) { return std::strtod(word.c_str(), nullptr); }

// The readers note a drop in a flag and call this after their loop, so the user gets one message
// per list and not one for each dropped item.
void chf_limit_message(const char* what, int limit) {
    char text[160];
    std::snprintf(text, sizeof text, "chemistry description file: more than %d %s, the rest is dropped", limit, what);
    msg_info(text);
}

// The index of the highest plot option name contained in value (1 .. 5), 0
// when none.
int chf_plot_option(const std::string& value) {
    static const char* const names[] = {"plot all spectra", "plot reference spectra", "plot verified spectra",
                                        "plot non-verified spectra", "plot un-clear spectra"};
    // The loop does not stop at a match, so the last name found wins: a value holding both "plot
    // reference spectra" and "plot un-clear spectra" gives 5. "plot non-verified spectra" does not
    // match the third name, because "plot " must stand directly before "verified".
    int option = 0;
    for (int k = 0; k < 5; ++k)
        if (value.find(names[k]) != std::string::npos) option = k + 1;
    return option;
}

}  // namespace

// Needs parameter_file and result_directory set in the state. The stored parameters are loaded
// first and then overwritten field by field, so fields not set here keep their stored values. A
// file that cannot be opened gives -1 before the save, leaving the settings as they were.
int dov_read_parameter_file(DovState* state) {
    if (!state) return -1;
    combichem_parameter p;
    combichem_parameter_load(&p);
    // An empty path becomes a null handle, so it takes the same failure exit as a file that fopen
    // refuses.
    DovFile f(state->parameter_file.empty() ? nullptr : std::fopen(state->parameter_file.c_str(), "rb"),
              &std::fclose);
    if (!f) return -1;
    std::FILE* in = f.get();
    // The result path comes from the state and not from the file, cut to the 191 characters kept
    // for paths.
    str_copy_n(p.result_path, dov_cut(state->result_directory, kDovPathChars), sizeof p.result_path);
    result_key_yes(in, "Overwrite_all_files", 0, &p.overwrite);
    result_key_float(in, "Noise_area(left_border)", 2.0, &p.noise_left);
    result_key_float(in, "Noise_area(right_border)", 0.0, &p.noise_right);
    result_key_float(in, "Noise_area(bottom_border)", 120.0, &p.noise_bottom);
    result_key_float(in, "Noise_area(top_border)", 100.0, &p.noise_top);
    result_key_float(in, "Noise_factor", 3.0, &p.noise_factor);
    result_key_yes(in, "Use_positive_signals_only", 1, &p.positive_only);
    std::string mode;
    result_key_string(in, "Verification_mode", "", &mode);
    // Only the first character counts: a lower-case "u" selects mode 1, and other texts or an
    // empty one select mode 0.
    p.verification_mode = !mode.empty() && mode[0] == 'u' ? 1 : 0;
    result_key_float(in, "Verification threshols", 5.0, &p.verification_threshold);
    std::string plot;
    result_key_string(in, "Plot_options", "", &plot);
    p.plot_option = chf_plot_option(plot);
    combichem_parameter_save(&p);

    // The settings of the automatic patterns, where the run recorded them.
    // Keys are found as substrings, so "peak_epsilon" also finds the w1 line
    // of a 2D file: the 1D settings are taken from a file without 2D keys only.
    std::string w1_line;
    // Read as text first, so that the mere presence of the key marks a 2D file. With a recorded
    // value of 0 the file still counts as 2D, and then neither pattern file is written.
    result_key_string(in, "peak_epsilon_in_w1", "", &w1_line);
    const bool two_d_file = !w1_line.empty();
    float v[6] = {};
    result_key_float(in, "peak_epsilon_in_w1", 0.0, &v[0]);
    // An epsilon of 0 means there is nothing to take over, and autopat_2d.txt is not written.
    // Otherwise the line holds epsilon, aromatic box and aliphatic box in that order, each as a w1
    // and w2 pair.
    if (v[0] != 0.0f) {
        result_key_float(in, "peak_epsilon_in_w2", 0.1, &v[1]);
        result_key_float(in, "Minimum_aromatic_box_size_in_w1", 0.0, &v[2]);
        result_key_float(in, "Minimum_aromatic_box_size_in_w2", 0.0, &v[3]);
        result_key_float(in, "Minimum_aliphatic_box_size_in_w1", 0.0, &v[4]);
        result_key_float(in, "Minimum_aliphatic_box_size_in_w2", 0.0, &v[5]);
        char text[400];
        std::snprintf(text, sizeof text, "%f %f %f %f %f %f\n", v[0], v[1], v[2], v[3], v[4], v[5]);
        session_file_write_text("autopat_2d.txt", text);
    }
    // For a 2D file w[0] keeps its 0, which also skips the block below; 1D and 2D settings are
    // thus never both written in one call.
    float w[3] = {};
    if (!two_d_file) result_key_float(in, "peak_epsilon", 0.0, &w[0]);
    if (w[0] != 0.0f) {
        result_key_float(in, "Minimum_aromatic_box_size", 0.0, &w[1]);
        result_key_float(in, "Minimum_aliphatic_box_size", 0.0, &w[2]);
        char text[200];
        std::snprintf(text, sizeof text, "%f %f %f\n", w[0], w[1], w[2]);
        session_file_write_text("autopat_1d.txt", text);
    }
    return 0;
}

// --- chemistry description files ----------------------------------------------------------------

int pattern_name_block_write(std::FILE* file, const char* name, const std::vector<ChemistryArea>& areas) {
    // Returns 0 when nothing is written and 1 for a block. Without areas not even the NAME line
    // goes out, so no empty description gets into a file.
    if (!file || areas.empty()) return 0;
    // The columns are in the order pattern_name_block_read expects: signals, left, right, bottom,
    // top. An area of 2 signals from 7.5 to 6 becomes "2 7.500000 6.000000 0.000000 0.000000".
    std::fprintf(file, "NAME %s\n", name ? name : "");
    for (const ChemistryArea& a : areas)
        std::fprintf(file, "%d %f %f %f %f\n", a.signals, a.left, a.right, a.bottom, a.top);
    std::fputs("END\n\n", file);
    return 1;
}

// Expects the stream just behind a NAME line and reads through the END line, so the caller's
// search for the next NAME goes on after this block. The end of the file closes a block too.
int pattern_name_block_read(std::FILE* file, std::vector<ChemistryArea>* areas) {
    if (!areas) return 0;
    areas->clear();
    if (!file) return 0;
    bool dropped = false;
    std::string line;
    while (chf_clean_line(file, &line)) {
        // The mark is found as a substring in upper or lower case, so a line that merely contains
        // "end" also closes the block.
        if (line.find("END") != std::string::npos || line.find("end") != std::string::npos) break;
        const std::vector<std::string> w = chf_words(line);
        if (w.size() < 3) continue;
        // A full list does not stop the reading: the surplus lines must still be consumed up to
        // END to leave the stream at the right place.
        if (static_cast<int>(areas->size()) >= kChemistryMaxAreas) {
            dropped = true;
            continue;
        }
        ChemistryArea a;
        a.signals = std::atoi(w[0].c_str());
        a.left = static_cast<float>(chf_number(w[1]));
        a.right = static_cast<float>(chf_number(w[2]));
        // The last two borders are optional. A line of three words, as for a 1D area, gets 0 for
        // both.
        a.bottom = w.size() > 3 ? static_cast<float>(chf_number(w[3])) : 0.0f;
        a.top = w.size() > 4 ? static_cast<float>(chf_number(w[4])) : 0.0f;
        // Puts the larger border first whatever the order in the file: "2 6.0 7.5" is stored as
        // left 7.5 and right 6.0.
        if (a.left < a.right) std::swap(a.left, a.right);
        if (a.bottom < a.top) std::swap(a.bottom, a.top);
        areas->push_back(a);
    }
    if (dropped) chf_limit_message("areas in one description", kChemistryMaxAreas);
    return static_cast<int>(areas->size());
}

// Returns the number of descriptions kept. An empty file name is no error and gives 0; -1 means a
// null list or a file that cannot be opened, and no message is shown for it.
int pattern_name_file_read(const char* file, std::vector<ChemistryDescription>* out) {
    if (!out) return -1;
    out->clear();
    if (!file || !file[0]) return 0;
    DovFile f(std::fopen(file, "rb"), &std::fclose);
    if (!f) return -1;
    bool dropped = false;
    std::string line;
    while (chf_clean_line(f.get(), &line)) {
        const std::size_t at = line.find("NAME");
        if (at == std::string::npos) continue;
        ChemistryDescription d;
        // Only the first word behind NAME becomes the name, so "NAME phenyl ring" gives "phenyl".
        // A bare NAME leaves it empty, and the description is still kept.
        const std::vector<std::string> w = chf_words(line.substr(at + 4));
        if (!w.empty()) d.name = dov_cut(w[0], kChemistryNameChars);
        // Read before the capacity check, so that the areas of a dropped description are consumed
        // as well.
        pattern_name_block_read(f.get(), &d.areas);
        if (static_cast<int>(out->size()) >= kChemistryMaxBlocks) {
            dropped = true;
            continue;
        }
        out->push_back(std::move(d));
    }
    if (dropped) chf_limit_message("descriptions", kChemistryMaxBlocks);
    return static_cast<int>(out->size());
}

// Collects the names alone; area lines are passed over because they hold no NAME. Unlike
// pattern_name_file_read it treats an empty file name and a file without names as errors, and it
// tells the user itself, so callers can simply leave on -1.
int chemistry_description_names_read(const char* file, std::vector<std::string>* names) {
    if (!names) return -1;
    names->clear();
    if (!file || !file[0]) {
        msg_info("invalid filename for chemistry description file");
        return -1;
    }
    DovFile f(std::fopen(file, "rb"), &std::fclose);
    if (!f) {
        msg_info("unable to open chemistry description file");
        return -1;
    }
    bool dropped = false;
    std::string line;
    while (chf_clean_line(f.get(), &line)) {
        if (line.find("NAME") == std::string::npos) continue;
        // Tested only when a further name turns up, so a file with exactly kChemistryMaxNames
        // names gives no message.
        if (static_cast<int>(names->size()) >= kChemistryMaxNames) {
            dropped = true;
            break;
        }
        // The text after the first word, to the end of the line.
        std::size_t i = 0;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        names->push_back(dov_cut(line.substr(i), kChemistryNameChars));
    }
    if (dropped) chf_limit_message("names", kChemistryMaxNames);
    if (names->empty()) {
        msg_info("no fragments found");
        return -1;
    }
    return 0;
}
