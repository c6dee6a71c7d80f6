/*
 * Stores the settings of a profiling state in a line-based text file with companion files beside
 * it, loads them back, and repeats a stored run from its result folder. setup_text and
 * read_setup_lines are two halves of one format without keys: a value is known by its line and its
 * place there, so a change in one needs the same change in the other. Reading checks the version
 * line, fills the state field by field and then takes the companions. Writing builds the text in
 * memory, replaces the file, then handles the companions and the rule base. mv_read_results loads
 * a result folder this way and hands the state to mv_run.
 */
#include "profiling/MvSetup.h"
#include "profiling/MvRun.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "data/profiling_records.h"
#include "forms/edit_lib_DAvured.h"
#include "peaks/peak_define.h"
#include "platform/file_replace.h"
#include "profiling/KbList.h"
#include "profiling/MvRules.h"
#include "profiling/MvState.h"
#include "profiling/mv_text.h"
#include "toolkit/err_lib.h"
#include "toolkit/prompts.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"

namespace {

// Takes a regular file alone, so a directory of that name does not count; companion_present below
// accepts both.
bool setup_file_exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Anything of that name (a companion in the way is rewritten, or fails).
bool companion_present(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// Lines of a setup file, CR dropped.
class SetupLines {
public:
    // Keeps a reference, so the stream must outlive this object.
    explicit SetupLines(std::istream& in) : in_(in) {}
    bool next(std::string& line) {
        // getline has already taken the newline off; the loop below removes a carriage return. A
        // first line "$##190804\r" thus still equals kMvSetupVersion in mv_setup_read.
        if (!std::getline(in_, line)) return false;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        return true;
    }
    // The words of the next line; false at the end.
    bool words(std::vector<std::string>& out) {
        std::string line;
        if (!next(line)) return false;
        // Cleared once a line has been read: at the end of the file the caller's old words stay. A
        // blank line gives an empty list and true, so callers must check the size before they
        // index.
        out.clear();
        std::istringstream w(line);
        for (std::string s; w >> s;) out.push_back(s);
        return true;
    }

private:
    std::istream& in_;
};

// Both conversions accept bad text without an error: "12x" gives 12 and "abc" gives 0. The readers
// below therefore notice missing words, not wrong ones.
int to_int(const std::string& w) { return static_cast<int>(std::strtol(w.c_str(), nullptr, 10)); }
double to_double(const std::string& w) { return std::strtod(w.c_str(), nullptr); }

// A name into its field; false when it does not fit.
bool put_name(char* field, std::size_t size, const std::string& word) {
    // The terminating zero needs a place too: a field of 8 takes at most 7 characters. A name that
    // is too long leaves the field as it was instead of being cut.
    if (word.size() >= size) return false;
    std::memcpy(field, word.c_str(), word.size() + 1);
    return true;
}

// The first word of the next line into a field; false at the end or when
// it does not fit.
bool read_name(SetupLines& lines, char* field, std::size_t size) {
    std::vector<std::string> w;
    if (!lines.words(w)) return false;
    // A blank line is an empty name, not damage; setup_text writes an empty metabolite_file as
    // just such a line.
    return put_name(field, size, w.empty() ? "" : w[0]);
}

// Reads numbers of the next line into the targets; false when the line is
// missing or short.
bool read_ints(SetupLines& lines, std::initializer_list<std::int32_t*> targets) {
    std::vector<std::string> w;
    // The size is checked before the first assignment, so a short line changes none of its
    // targets. Words beyond the targets are ignored.
    if (!lines.words(w) || w.size() < targets.size()) return false;
    std::size_t i = 0;
    for (std::int32_t* t : targets) {
        // A null target skips its word but still uses up its position.
        if (t) *t = to_int(w[i]);
        ++i;
    }
    return true;
}

bool read_floats(SetupLines& lines, std::initializer_list<float*> targets) {
    std::vector<std::string> w;
    if (!lines.words(w) || w.size() < targets.size()) return false;
    std::size_t i = 0;
    for (float* t : targets) *t = static_cast<float>(to_double(w[i++]));
    return true;
}

// Line 5: the 25 switches (items 5, 9 and 18 read and dropped).
bool read_switches(SetupLines& lines, ProfilingState* s) {
    std::vector<std::string> w;
    if (!lines.words(w) || w.size() < 25) return false;
    // The order of this table is the order of the words on the line and must match the second
    // mv_appendf in setup_text. nmr_classification and algorithm_1d also stand on later lines (9
    // and 17, not counting the lines of the two lists), and the later value wins.
    std::int32_t* ints[25] = {&s->identification,       &s->identification_kinds, &s->show_reference_spectra,
                              &s->nmr_classification,   nullptr,                  &s->quantify_1d,
                              &s->quantification_type,  &s->show_result_panel,    nullptr,
                              &s->report_style,         &s->discard_mode,         &s->max_results,
                              nullptr,                  &s->html_report,          &s->match_method_1d,
                              &s->reserved_flags[0],    &s->reserved_flags[2],    nullptr,
                              &s->algorithm_1d,         &s->use_identified_regions, &s->reserved_ms,
                              &s->sbase_source,         &s->kb_storage_kind,      &s->nmr_classifier_kind,
                              &s->ms_classifier_kind};
    for (int i = 0; i < 25; ++i) {
        // The 13th word is the one fraction among the switches, so its table entry is null.
        // Through to_int a stored 0.500000 would become 0.
        if (i == 12) s->discard_threshold = static_cast<float>(to_double(w[12]));
        else if (ints[i]) *ints[i] = to_int(w[static_cast<std::size_t>(i)]);
    }
    return true;
}

void read_locations(ProfilingState* s) {
    struct Record {
        DataLocation* location;
        const char* key;
        const char* file;
        const char* entry;
        const char* cache;
    } records[] = {{&s->kb_location, "knowledge_base_io", "knowledge_base.txt", "knowledge_base", "KnowledgeBaseObject"},
                   {&s->nmr_classifier_location, "nmr_classifier_io", "nmr_classifier.txt", "nmr_classifier",
                    "mv_classifier_NMR"},
                   {&s->ms_classifier_location, "ms_classifier_io", "ms_classifier.txt", "ms_classifier",
                    "mv_classifier_MS"}};
    for (const Record& r : records) {
        // A record that can be read gets its cache name set. Otherwise the location is built from
        // the default file and entry names, so the three locations are set up even in a new
        // session folder.
        if (io_location_read(r.location, r.key) == 0) {
            io_location_set_name(r.location, r.cache);
        } else {
            io_location_init(r.location, r.file, r.entry, 0, 1, nullptr, 1);
            std::snprintf(r.location->file_name, kFileNameSize, "%s", r.file);
        }
    }
    // Runs after the loop, when both classifier locations have their final content.
    mv_classifier_labels_update(s);
}

// Lines 2 to 26 of an opened setup file.
int read_setup_lines(SetupLines& lines, ProfilingState* s) {
    if (!read_name(lines, s->metabolite_file, sizeof s->metabolite_file) ||
        !read_name(lines, s->weights_file, sizeof s->weights_file) ||
        !read_name(lines, s->result_path, sizeof s->result_path) || !read_switches(lines, s))
        return -1;
    // Overrides the third switch just read, so a 1 stored in the file does not come back.
    s->show_reference_spectra = 0;
    // Spectra bases.
    std::vector<std::string> w;
    if (!lines.words(w) || w.empty()) return -1;
    const int bases = to_int(w[0]);
    // The count comes from the file and bounds the writes into the slots below, so it is checked
    // first.
    if (bases < 0 || bases > kVuvodSlots) return -1;
    s->sbase_list.vuvodCount = 0;
    for (int i = 0; i < bases; ++i) {
        if (!lines.words(w) || w.size() < 2 || !put_name(s->sbase_list.slots[i].path, kVuvodNameSize, w[0]))
            return -1;
        s->sbase_list.selected[i] = to_int(w[1]);
        // Raised after the slot is complete. If the file announces 3 bases and the second line is
        // damaged, the function returns -1 with vuvodCount 1, which covers just the finished slot.
        s->sbase_list.vuvodCount = i + 1;
    }
    // Classifiers and the identification base.
    if (!read_name(lines, s->nmr_classifier_name, kMvNameSize) || !read_name(lines, s->ms_classifier_name, kMvNameSize) ||
        !read_ints(lines, {&s->nmr_classification, &s->classification_flags, &s->reserved_classification}) ||
        !read_name(lines, s->sbase, sizeof s->sbase))
        return -1;
    // Mixture spectra.
    if (!lines.words(w) || w.empty()) return -1;
    const int count = to_int(w[0]);
    if (count < 0 || count > kMvMaxSpectra) return -1;
    try {
        // One block holds the names, kMvNameSize characters apart, so name 2 starts at 2 *
        // kMvNameSize. The assignment frees the previous block; if the allocation throws, that
        // block and the pointers into it stay valid.
        s->names_buffer = std::make_unique<char[]>(static_cast<std::size_t>(std::max(count, 1)) * kMvNameSize);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    // The old pointers led into the block just freed, so they are cleared before a damaged line
    // can end the loop early. As with the bases, spectrum_count grows with the finished entries.
    std::fill(std::begin(s->spectrum_names), std::end(s->spectrum_names), nullptr);
    s->spectrum_count = 0;
    for (int i = 0; i < count; ++i) {
        char* slot = s->names_buffer.get() + static_cast<std::size_t>(i) * kMvNameSize;
        if (!lines.words(w) || w.size() < 3 || !put_name(slot, kMvNameSize, w[0])) return -1;
        s->spectrum_names[i] = slot;
        s->reference_weights[i] = to_double(w[1]);
        s->sample_weights[i] = to_double(w[2]);
        s->spectrum_count = i + 1;
    }
    // Lines 12 to 18.
    std::string placeholder;
    if (!lines.words(w) || w.size() < 3) return -1;
    s->reserved_flags[1] = to_int(w[0]);
    s->mass_tolerance = to_double(w[1]);
    s->ionisation = to_int(w[2]);
    if (!lines.next(placeholder)) return -1;
    // From here through scaling a short or missing line is still damage and gives -1. The noise
    // levels come as report, 1D, COSY, TOCSY, HSQC, the order in which setup_text writes them.
    if (!read_ints(lines, {&s->report_noise_level, &s->user_noise_levels[kNoise1d], &s->user_noise_levels[kNoiseCosy],
                           &s->user_noise_levels[kNoiseTocsy], &s->user_noise_levels[kNoiseHsqc]}) ||
        !read_ints(lines, {&s->quantify_hsqc}) || !read_ints(lines, {&s->reserved_noise, &s->ms_peak_threshold}) ||
        !read_ints(lines, {&s->algorithm_1d, &s->algorithm_hsqc}) || !read_ints(lines, {&s->scaling}))
        return -1;
    // Lines 19 to 26 are optional: a file may end before them.
    if (!read_ints(lines, {&s->noise_handling})) return 0;
    if (!read_floats(lines, {&s->noise_area_1h[0]}) || !read_floats(lines, {&s->noise_area_hsqc[0]}) ||
        !read_floats(lines, {&s->noise_area_cosy[0]}) ||
        !read_floats(lines, {&s->noise_area_1h[1], &s->noise_area_1h[2]}) ||
        !read_floats(lines, {&s->noise_area_hsqc[1], &s->noise_area_hsqc[2], &s->noise_area_hsqc[3],
                             &s->noise_area_hsqc[4]}) ||
        !read_floats(lines, {&s->noise_area_cosy[1], &s->noise_area_cosy[2], &s->noise_area_cosy[3],
                             &s->noise_area_cosy[4]}))
        return 0;
    read_ints(lines, {&s->t1_correction});
    return 0;
}

void read_companions(ProfilingState* s, const std::string& path, int in_session) {
    // Set first, so a missing file gives the defaults and a short one replaces just the leading
    // values: with two filter lines, filter values 3 to 5 remain 20, 10 and 9.
    mv_underground_defaults(s);
    if (std::ifstream in(path + "_underground"); in) {
        SetupLines lines(in);
        read_ints(lines, {&s->underground_removal});
        for (double& v : s->underground_filter) {
            std::vector<std::string> w;
            if (!lines.words(w) || w.empty()) break;
            v = to_double(w[0]);
        }
    }
    if (std::ifstream in(path + "_carbon"); in) {
        SetupLines lines(in);
        // The && serves as a sequence: a reader that fails stops the ones after it, because the
        // following line would no longer be the expected one.
        read_floats(lines, {&s->noise_area_13c[0]}) && read_ints(lines, {&s->user_noise_levels[kNoiseCarbon]}) &&
            read_floats(lines, {&s->noise_area_13c[1], &s->noise_area_13c[2]});
    }
    const std::string metabolites = path + "_metabolite";
    if (setup_file_exists(metabolites)) {
        // The current list is dropped when a replacement file exists; without one the compounds
        // already in the state stay.
        kb_free_compounds(&s->compounds);
        kb_load_compounds(nullptr, &s->compounds, 0, nullptr, nullptr, in_session ? 0 : 1, metabolites.c_str(),
                          s->frequency, 0.0);
    }
}

std::string setup_path(const char* name, int in_session) {
    if (!in_session) return name ? name : "";
    char path[512];
    // The empty string stands for failure: write_setup refuses it, and in mv_setup_read the open
    // fails.
    if (session_file_path(path, sizeof path, name) != 0) return "";
    return path;
}


// Replaces an empty name, because a blank would shift the words: a base line would keep just its
// number, and the reader demands two words there.
const char* or_unknown(const char* name) { return name && name[0] ? name : "???"; }

// Line for line the counterpart of read_setup_lines. Fractions go out with %f, thus six decimals:
// a weight of 1.2345678 comes back as 1.234568.
std::string setup_text(const ProfilingState* s) {
    std::string out;
    mv_appendf(out, "%s\n%s\n%s\n%s\n", kMvSetupVersion, s->metabolite_file, s->weights_file, s->result_path);
    // The literals 0, 1 and 1 fill places 5, 9 and 18, which the reader drops. They must stay, or
    // the switches behind them move and the line falls short of 25 words.
    mv_appendf(out, "%d %d %d %d %d %d %d %d %d %d %d %d %f %d %d %d %d %d %d %d %d %d %d %d %d\n", s->identification,
            s->identification_kinds, s->show_reference_spectra, s->nmr_classification, 0, s->quantify_1d,
            s->quantification_type, s->show_result_panel, 1, s->report_style, s->discard_mode, s->max_results,
            static_cast<double>(s->discard_threshold), s->html_report, s->match_method_1d, s->reserved_flags[0],
            s->reserved_flags[2], 1, s->algorithm_1d, s->use_identified_regions, s->reserved_ms, s->sbase_source,
            s->kb_storage_kind, s->nmr_classifier_kind, s->ms_classifier_kind);
    // The clamped value is used for both the written count and the loop. They agree with each
    // other, and the reader accepts the count; the spectra below are handled the same way.
    const int bases = std::clamp(s->sbase_list.vuvodCount, 0, kVuvodSlots);
    mv_appendf(out, "%d\n", bases);
    for (int i = 0; i < bases; ++i) mv_appendf(out, "%s %d\n", or_unknown(s->sbase_list.slots[i].path), s->sbase_list.selected[i]);
    mv_appendf(out, "%s\n%s\n", or_unknown(s->nmr_classifier_name), or_unknown(s->ms_classifier_name));
    mv_appendf(out, "%d %d %d\n", s->nmr_classification, s->classification_flags, s->reserved_classification);
    mv_appendf(out, "%s\n", or_unknown(s->sbase));
    const int count = std::clamp(s->spectrum_count, 0, kMvMaxSpectra);
    mv_appendf(out, "%d\n", count);
    for (int i = 0; i < count; ++i)
        mv_appendf(out, "%s %f %f\n", s->spectrum_names[i] ? s->spectrum_names[i] : "???", s->reference_weights[i],
                s->sample_weights[i]);
    mv_appendf(out, "%d %f %d\n", s->reserved_flags[1], s->mass_tolerance, s->ionisation);
    out += "???\n";
    mv_appendf(out, "%d %d %d %d %d\n", s->report_noise_level, s->user_noise_levels[kNoise1d],
            s->user_noise_levels[kNoiseCosy], s->user_noise_levels[kNoiseTocsy], s->user_noise_levels[kNoiseHsqc]);
    mv_appendf(out, "%d\n%d %d\n%d %d\n%d\n%d\n", s->quantify_hsqc, s->reserved_noise, s->ms_peak_threshold,
            s->algorithm_1d, s->algorithm_hsqc, s->scaling, s->noise_handling);
    const auto f = [](float v) { return static_cast<double>(v); };
    mv_appendf(out, "%f\n%f\n%f\n", f(s->noise_area_1h[0]), f(s->noise_area_hsqc[0]), f(s->noise_area_cosy[0]));
    mv_appendf(out, "%f %f\n", f(s->noise_area_1h[1]), f(s->noise_area_1h[2]));
    mv_appendf(out, "%f %f %f %f\n", f(s->noise_area_hsqc[1]), f(s->noise_area_hsqc[2]), f(s->noise_area_hsqc[3]),
            f(s->noise_area_hsqc[4]));
    mv_appendf(out, "%f %f %f %f\n", f(s->noise_area_cosy[1]), f(s->noise_area_cosy[2]), f(s->noise_area_cosy[3]),
            f(s->noise_area_cosy[4]));
    mv_appendf(out, "%d\n", s->t1_correction);
    return out;
}

int write_file(const std::string& path, const std::string& text) {
    if (replace_file_atomically(path, text) == 0) return 0;
    // A longer path is cut to the buffer by snprintf; the message is all that suffers.
    char message[600];
    std::snprintf(message, sizeof message, "%s could not be opened for %s access", path.c_str(), "w");
    msg_info(message);
    return -1;
}

}  // namespace

int mv_setup_read(ProfilingState* s, const char* name, int in_session) {
    if (!s) return -1;
    const std::string path = setup_path(name, in_session);
    // Done before the file is opened, so a session without a usable setup file still gets its
    // locations. mv_state_new relies on this when it falls back to mv_state_defaults, which sets
    // no location.
    if (in_session) read_locations(s);
    std::ifstream in(path, std::ios::binary);
    if (!in) return -1;
    SetupLines lines(in);
    std::string version;
    // The version must match exactly; another one ends the read before a setting is touched.
    if (!lines.next(version) || version != kMvSetupVersion) return -1;
    // After a damaged line the companions are not read, so the state keeps its previous compounds.
    if (read_setup_lines(lines, s) != 0) return -1;
    in.close();
    read_companions(s, path, in_session);
    return 0;
}

namespace {

// The setup file and its companions; with every_companion the underground
// and carbon companions are written even where none was before.
int write_setup(const ProfilingState* s, const char* name, int in_session, bool every_companion) {
    if (!s) return -1;
    const std::string path = setup_path(name, in_session);
    if (path.empty()) return -1;
    if (in_session) io_location_write(&s->kb_location, "knowledge_base_io");
    // The setup file comes first and its failure ends the call, so companions are not renewed
    // beside an old setup file.
    if (write_file(path, setup_text(s)) != 0) return -1;
    // From here a failure is remembered but does not stop the rest: an unwritable carbon file
    // still lets the compounds and the rule base be saved.
    int result = 0;
    if (every_companion || companion_present(path + "_underground")) {
        std::string text;
        mv_appendf(text, "%d\n", s->underground_removal);
        // One value per line after the flag, as read_companions expects them.
        for (double v : s->underground_filter) mv_appendf(text, "%f\n", v);
        if (write_file(path + "_underground", text) != 0) result = -1;
    }
    if (every_companion || companion_present(path + "_carbon")) {
        std::string text;
        mv_appendf(text, "%f\n%d\n%f %f\n", static_cast<double>(s->noise_area_13c[0]), s->user_noise_levels[kNoiseCarbon],
                static_cast<double>(s->noise_area_13c[1]), static_cast<double>(s->noise_area_13c[2]));
        if (write_file(path + "_carbon", text) != 0) result = -1;
    }
    // An empty list would give a file without compounds, which no reader
    // takes; an older companion must not come back either.
    const std::string metabolites = path + "_metabolite";
    if (s->compounds.count > 0) {
        if (kb_write(&s->compounds, metabolites.c_str()) != 0) result = -1;
    } else {
        std::remove(metabolites.c_str());
    }
    if (mv_rulebase_save(s) != 0) result = -1;
    return result;
}

}  // namespace

int mv_setup_write(const ProfilingState* s, const char* name, int in_session) {
    return write_setup(s, name, in_session, false);
}

int mv_setup_write_result(const ProfilingState* s, const char* path) { return write_setup(s, path, 0, true); }

int mv_setup_save(const ProfilingState* s) { return mv_setup_write(s, kMvSetupName, 1); }


// Asks for a result folder, loads its settings and rules into the window's state and starts
// mv_run. A failed step reports its file and returns before the run; what was loaded up to then
// stays in the state.
void mv_read_results(plat::Window, void* window, void*) {
    auto* shell = static_cast<ShellRecord*>(window);
    CommandClaim claim(shell, kCommandBusy, 0);
    if (!claim.claimed()) return;
    ViewerState* viewer = shell_viewer_state(shell);
    // Old results go before new settings arrive: mv_cell finds cells by compounds.count and
    // mv_header caches by index, and both would mismatch once the compounds and spectrum names
    // change.
    if (mv_window_state(viewer)) mv_state_reset(shell);
    ProfilingState* s = mv_window_state_ensure(viewer);
    if (!s) return;
    if (!prompt_line(s->result_path, 60, "Result path", "Read Analytic Vantor Results", sizeof s->result_path)) return;
    std::snprintf(s->compounds.result_folder, sizeof s->compounds.result_folder, "%s", s->result_path);
    s->kb_location.kind = 0;
    io_location_point_refs(&s->kb_location);
    const std::string settings = std::string(s->result_path) + "/settings";
    const std::string rules = std::string(s->result_path) + "/rules";
    const std::string folder = s->result_path;
    // Read outside the session, so the three location records are not loaded over the kind set
    // above.
    if (mv_setup_read(s, settings.c_str(), 0) != 0) {
        file_error("error reading settings file", settings.c_str());
        return;
    }
    // The repeated run writes into the folder it was read from, not where
    // the settings' result path (relative to another working folder, may
    // be) points.
    std::snprintf(s->result_path, sizeof s->result_path, "%s", folder.c_str());
    // The run is repeated with the knowledge base it used (its settings
    // name it), whatever the session's location record says.
    if (::strnlen(s->metabolite_file, sizeof s->metabolite_file) >= sizeof s->kb_location.file_name) {
        file_error("knowledge base path longer than the file name of its location", s->metabolite_file);
        return;
    }
    // The length check above leaves room for the terminating zero. The references are set again
    // afterwards because the file name has changed.
    std::memcpy(s->kb_location.file_name, s->metabolite_file, std::strlen(s->metabolite_file) + 1);
    io_location_point_refs(&s->kb_location);
    if (mv_rulebase_read(s, rules.c_str()) != 0) {
        file_error("error reading rulebase file", rules.c_str());
        return;
    }
    // Opened just as a test, so that a missing knowledge base is reported under its own name
    // before the run begins. A relative name is looked up from the current working directory.
    if (s->metabolite_file[0] == '\0' || !std::ifstream(s->metabolite_file).good()) {
        file_error("knowledge base of the results not found", s->metabolite_file);
        return;
    }
    // Run state 2 lets mv_run go through without questions, as the settings are already complete.
    s->run_state = 2;
    mv_run(shell, s);
}
