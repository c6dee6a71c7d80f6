/*
 * Writes the outcome of a pattern match run as a text protocol, adds a comma-separated table for
 * some runs, and reads protocols back into MatchRun objects. The writer builds the whole text in
 * memory and touches the disk only at the end. In a protocol, lines starting with "!" form the
 * header and the lines after it describe the spectra, so the reader can find several protocols in
 * one file. A single LineReader carries the position across header, body and next protocol. Both
 * public entry points first look for an installed hook, which then does the whole job.
 */
#include "vuvod/match_files.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "data/pattern_records.h"
#include "data/io_base_2.h"
#include "forms/edit_lib_1.h"
#include "platform/file_replace.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/l_proc_lib.h"
#include "vuvod/match_result_text.h"
#include "vuvod/match_run.h"

namespace {

constexpr const char kProtocolTitle[] = "VEXA, pattern matches";
// Goes into the header as the text of the FORMAT key. write_entry prints with a literal of its
// own, so a change to the columns has to be made in both places.
constexpr const char kFormat[] = "\"%-65s\"\t%5.3f\t%5.3f";
// One less than the field size, for the terminating zero. The printf formats repeat the number as
// .191 and have to change together with it.
constexpr std::size_t kFieldMax = kMatchNameSize - 1;  // 191 characters of a text field
// Check lines of the mixture method start with this, so that readers
// never take them for spectra.
constexpr const char kCheckPrefix[] = "# ";

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

std::string fmt_int(int v) { return std::to_string(v); }
// Six decimals, so 0.5 becomes "0.500000". snprintf cuts anything longer than 63 characters.
std::string fmt_float(double v) {
    char t[64];
    std::snprintf(t, sizeof t, "%f", v);
    return t;
}

// A null selection means that every entry is written. Otherwise it is indexed by entry number and
// needs an element for each entry.
bool entry_written(const int* selection, int i) { return !selection || selection[i] != 0; }

template <class T>
T column(const MatchBuffer<T>& b, int i, T fallback = T{}) {
    // A negative index turns into a huge unsigned number and so ends in the fallback too. Callers
    // can therefore ask for columns the run does not have.
    return b && static_cast<std::size_t>(i) < b.size() ? b[static_cast<std::size_t>(i)] : fallback;
}

// max_ratio_diff is a fraction, not a percentage. A negative difference counts as failed, while a
// missing column reads as 0.
bool protocol_ratio_ok(const MatchRun& run, int i) {
    const float d = column(run.ratio_diffs, i);
    return d >= 0.0f && d <= run.max_ratio_diff;
}

bool protocol_min_conc_ok(const MatchRun& run, int i) { return !(run.min_conc > column(run.concentrations, i)); }

bool has_lcms_lists(const MatchRun& run) { return run.ms_names && run.mol_names && run.ms_results; }

// Panel codes are written when the run has them and some entry uses them.
bool has_panels(const MatchRun& run, int n, const int* selection) {
    // Without both columns a position is incomplete, so one alone counts as no panels.
    if (!run.panel_rows || !run.panel_cols) return false;
    // Entries outside the selection do not count, because their codes would not appear in the
    // table.
    for (int i = 0; i < n; ++i)
        if (entry_written(selection, i) && (column(run.panel_rows, i) != 0 || column(run.panel_cols, i) != 0))
            return true;
    return false;
}

// Collects keys and values as text and hands them over as two parallel lists. The key names are
// the ones apply_key compares with, so a renamed key must be changed there as well.
void write_keys(std::FILE* f, const MatchRun& run) {
    std::vector<std::pair<const char*, std::string>> keys = {
        {"M_PAR_MODE", fmt_int(run.method)},
        {"M_NOISE_MODE", fmt_int(run.noise_mode)},
        {"M_NOISE_LEVEL", fmt_int(run.noise_level)},
        {"M_REF_NOISE_MODE", fmt_int(run.ref_noise_mode)},
        {"M_PROJECTION_MODE", fmt_int(run.projection_mode)},
        {"M_LINESHAPE_MODE", fmt_int(run.lineshape_mode)},
        {"M_STRIP_HEIGHT", fmt_int(run.strip_height)},
        {"M_STRIP_SHIFT", fmt_int(run.strip_shift)},
        {"M_SHIFT_VARIATION", fmt_float(run.shift_variation)},
        {"M_AREA_MODE", fmt_int(run.area_mode)},
        {"M_MAX_COUPLING", fmt_float(run.max_coupling)},
        {"M_MIN_LENEWIDTH", fmt_float(run.min_linewidth)},
        {"M_CONCENTRATION", fmt_int(run.concentration_mode)},
        {"M_WHICH_NORM_TEXT", fmt_int(run.which_norm)},
        {"M_PATTERN_NAME", run.pattern ? std::string(run.pattern->name) : std::string()},
        {"M_USER_FACTOR", fmt_float(run.user_factor)},
        {"M_REF_SIGNAL_PPM", fmt_float(run.ref_signal_ppm)},
        {"M_REF_SIGNAL_PERCENTAGE", fmt_float(run.ref_signal_percentage)},
        {"M_USE_EXTERN", fmt_int(run.use_extern)},
        {"M_FILE_EXTERN", run.use_extern ? std::string(run.extern_file, strnlen(run.extern_file, kFieldMax)) : ""},
    };
    // Optional keys are left out when unset; apply_key then never touches the field and it keeps
    // the value it has after allocation.
    if (run.input_file[0]) keys.emplace_back("M_INPUT_FILE", std::string(run.input_file, strnlen(run.input_file, kFieldMax)));
    if (run.application) keys.emplace_back("M_APPLICATION", fmt_int(run.application));
    if (run.lcms_mode == 1) keys.emplace_back("M_LC-MS_MATCH", "YES");
    // These settings belong to the mixture method. M_REF_PERCENTAGE repeats the value of
    // M_REF_SIGNAL_PERCENTAGE, and apply_key stores both in the same field.
    if (run.method == kMatchSubSpectra) {
        keys.emplace_back("M_CHECK_RATIOS", fmt_int(run.check_ratios));
        keys.emplace_back("M_CHECK_DISAPP", fmt_int(run.check_disappearing));
        keys.emplace_back("M_REF_PERCENTAGE", fmt_float(run.ref_signal_percentage));
        keys.emplace_back("M_CHECK_MIN_CONC", fmt_int(run.check_min_conc));
        keys.emplace_back("MIN_CONC", fmt_float(run.min_conc));
    }
    keys.emplace_back("FORMAT", kFormat);
    // The pointers are taken only after the last key has been added. Adding to keys later could
    // move its strings and leave the entries in values dangling.
    std::vector<const char*> names, values;
    for (const auto& [k, v] : keys) {
        names.push_back(k);
        values.push_back(v.c_str());
    }
    // No count is passed on, so a null closes each list.
    names.push_back(nullptr);
    values.push_back(nullptr);
    write_header_values(f, names.data(), values.data());
}

// Remarks for a human reader. Every line starts with "!" so that read_protocol keeps it in the
// header, and none begins with a key that apply_key knows.
void write_application_block(std::FILE* f, const MatchRun& run) {
    std::fprintf(f, "%s\n%s Parallel Synthesis Tookit\n", "!", "!");
    if (run.input_file[0]) std::fprintf(f, "%s File names read from file list (%.191s)\n", "!", run.input_file);
    const char* how = run.lcms_mode == 1   ? "NMR and LC-MS spectra"
                      : run.lcms_mode == 2 ? "NMR spectra and external results read in"
                                           : "NMR spectra only";
    std::fprintf(f, "%s Match was performed using %s\n", "!", how);
    std::fprintf(f, "%s \n", "!");
    if (run.check_ratios) {
        std::fprintf(f, "! intensity ratio of regions were compared to the educt spectrum\n");
        // The stored fraction is shown as a percentage: 0.2 is printed as 20.00%.
        std::fprintf(f, "! maximum allowed difference: %.2f%%\n", run.max_ratio_diff * 100.0);
    }
    if (run.check_disappearing)
        std::fprintf(f, "! It was searched for a signal which occurs in the educt spectrum and must not appear in the "
                        "products\n");
    if (run.check_min_conc) std::fprintf(f, "! It was checked for a miminum concentration of %.2f mmol\n", run.min_conc);
}

// Codes 65 to 90 are the ASCII capitals, so 65 is written as A, while 12 is written as the number
// 12. panel_code turns both forms back.
void write_panel_code(std::FILE* f, const char* key, int code) {
    if (code >= 65 && code <= 90)
        std::fprintf(f, "%s%c\n", key, code);
    else
        std::fprintf(f, "%s%d\n", key, code);
}

// Writes the spectrum line first and then its extra lines. read_body attaches extra lines to the
// last name it has seen, so nothing may be written ahead of the name.
void write_entry(std::FILE* f, const MatchRun& run, const char* name, int i) {
    // The name is padded to 65 characters for aligned columns and cut at 191, the length of a text
    // field.
    std::fprintf(f, "\"%-65.191s\"\t%5.3f\t%5.3f", name, column(run.intensity, i), column(run.lineshape, i));
    const bool mixture = run.method == kMatchSubSpectra;
    // The two columns go out together or not at all, as the reader tells them apart only by
    // position.
    if (mixture && run.concentrations && run.mixture_counts)
        std::fprintf(f, "\t%5.1f\t%d", column(run.concentrations, i), column(run.mixture_counts, i));
    std::fputc('\n', f);
    if (mixture && run.check_ratios)
        std::fprintf(f, "%smaximum ratio difference: %.2f \t%s\n", kCheckPrefix, column(run.ratio_diffs, i) * 100.0,
                     protocol_ratio_ok(run, i) ? "(+)" : "(-)");
    if (mixture && run.check_disappearing)
        std::fprintf(f, "%s%s\n", kCheckPrefix,
                     column(run.disappeared, i) ? "signal disappeared (+)" : "signal did not disappear (-)");
    if (mixture && run.check_min_conc)
        std::fprintf(f, "%s%s\n", kCheckPrefix,
                     protocol_min_conc_ok(run, i) ? "minimum concentration reached (+)" : "below minimum concentration (-)");
    if (run.lcms_mode == 1 && has_lcms_lists(run)) {
        const char* mol = column<char*>(run.mol_names, i, nullptr);
        const char* ms = column<char*>(run.ms_names, i, nullptr);
        // -1 stands for no LC-MS result; the entry then gets neither a MOL= nor an MS= line.
        // read_body presets the same value.
        const int result = column(run.ms_results, i, -1);
        if (mol && ms && result != -1) {
            std::fprintf(f, "%s\"%-61.191s\"\n", "MOL=", mol);
            std::fprintf(f, result == 1 ? "%s\"%-62.191s\"\t  (+)\n" : "%s\"%-62.191s\"\t  (-)\n", "MS=", ms);
        }
    }
    // Row code 0 means that the entry has no panel position, and both lines are left out.
    if (run.panel_rows && column(run.panel_rows, i) != 0) {
        write_panel_code(f, "PANEL_ROW=", column(run.panel_rows, i));
        write_panel_code(f, "PANEL_COL=", column(run.panel_cols, i));
    }
}

// Counts up to the first null pointer or kMatchEntries, whichever comes first; a null list counts
// as empty.
int name_count(const char* const* names) {
    int n = 0;
    while (names && n < kMatchEntries && names[n]) ++n;
    return n;
}

// The file to write: asked, or the given one (with the overwrite question);
// *access gets "w" or "a". False after Cancel.
bool settle_protocol(const char* file, const char* mode, std::string* used, std::string* access) {
    // Default name offered in the dialogue; a given file name replaces it below.
    char name[kFileNameSize] = "match2d.prot";
    if (!file) {
        if (io_ask_file_access("Results (list of matches) will be written to a text file", name, 1, "aw",
                               "match_dump", access) != 1)
            return false;
        *used = name;
        return true;
    }
    str_copy_n(name, file, sizeof name);
    // Only a lower-case w with ui_mode 1 leads to the question. file_exists returns 0 when the
    // file is there.
    if (mode[0] == 'w' && ui_mode == 1 && file_exists(name) == 0) {
        char question[kFileNameSize + 64];
        std::snprintf(question, sizeof question, "%s\nexists, do you want to overwrite?", name);
        // Any answer but yes asks for another name, which replaces the one in name. Cancelling
        // that second dialogue gives up the whole write.
        if (ask_yes_no(question) != 1 && io_ask_file_name("save match results", name, 1, nullptr) != 1)
            return false;
    }
    // Upper-case W means overwrite without the question; from here on it is an ordinary w.
    if (io_ask_file_access(nullptr, name, 0, mode[0] == 'W' ? "w" : mode, nullptr, access) != 1) return false;
    *used = name;
    return true;
}

// Puts text into the file: appended whole with access "a", else the file
// replaced whole. 0, or -1 with the old file as it was.
int put_protocol_text(const std::string& name, const std::string& access, const std::string& text) {
    // Only the first letter counts. Everything but a, including an empty access, replaces the
    // file.
    if (!access.empty() && access[0] == 'a') return append_file_whole(name, text);
    return replace_file_atomically(name, text);
}

std::atomic<MatchResultsWriteRun> g_write_match_results_run{nullptr};

}  // namespace

// Returns the previous hook so that the caller can put it back later; null restores the normal
// writing.
MatchResultsWriteRun write_match_results_set_run(MatchResultsWriteRun run) {
    return g_write_match_results_run.exchange(run);
}

// Returns 0 when the protocol is on disk, else -1. If a file name was given, a failure also
// empties run->result_file, so the run does not point to a file that was not written; without a
// name the old entry stays.
int write_match_results(const char* spectrum_path, const char* const* names, const int* selection, MatchRun* run,
                        const char* file, const char* mode) {
    // The hook is loaded once into a local, so a change by another thread between the test and the
    // call cannot make it null.
    if (const MatchResultsWriteRun hook = g_write_match_results_run.load())
        return hook(spectrum_path, names, selection, run, file, mode);
    if (!run) return -1;
    if (!mode) mode = "w";
    std::string used, access;
    MemoryStream f;
    // The target is settled before any text is built, so Cancel costs nothing and leaves the disk
    // alone.
    if (!settle_protocol(file, mode, &used, &access) || !f.get()) {
        if (file) run->result_file[0] = '\0';
        return -1;
    }
    if (!names) names = run->names.get();
    // A count of 0 means not counted yet, and the number found is kept in the run.
    if (run->count == 0) run->count = name_count(names);
    // Guards against a count larger than the list: with count 10 and 7 names, 7 entries are
    // written.
    const int n = std::min(run->count, name_count(names));
    write_text_header(f.get(), kProtocolTitle, spectrum_path ? spectrum_path : "");
    write_keys(f.get(), *run);
    if (run->application == 2) write_application_block(f.get(), *run);
    // The words "matched files" close the header for the reader: read_protocol rejects a protocol
    // without them.
    std::fprintf(f.get(), "%s \n%s matched files\n%s \n", "!", "!", "!");
    for (int i = 0; i < n; ++i)
        if (entry_written(selection, i)) write_entry(f.get(), *run, names[i], i);
    std::string text;
    // take comes first, so an incomplete text never reaches the file.
    if (!f.take(&text) || put_protocol_text(used, access, text) != 0) {
        const std::string message = used + " could not be opened for " + access + " access";
        msg_info(message.c_str());
        if (file) run->result_file[0] = '\0';
        return -1;
    }
    // Set only after the write has succeeded, and before the steps below, which take the name from
    // here.
    str_copy_n(run->result_file, used.c_str(), sizeof run->result_file);
    file_history_add(run->result_file, "Match result");
    // The return value is not used: a table that cannot be written reports itself, and the
    // protocol still counts as saved.
    if (run->application == 2 && file) match_results_csv(*run, run->result_file, selection, mode);
    if (!file) show_text_window(run->result_file, 0, -1);
    return 0;
}

// --- the comma-separated table -------------------------------------------------------

namespace {

// A cell text: quotes doubled, and a leading = + - @ neutralised.
std::string csv_text(const char* text) {
    // Inside the enclosing quotes, a"b becomes a""b and -x becomes '-x. A null text gives an empty
    // quoted cell.
    std::string out = "\"";
    if (text && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@')) out += '\'';
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '"') out += '"';
        out += *p;
    }
    return out + "\"";
}

void csv_code(std::FILE* f, int code) {
    // 65 and above are written as a character, smaller codes as a number: 66 gives B, 12 gives 12.
    if (code >= 65)
        std::fprintf(f, ",%c", code);
    else
        std::fprintf(f, ",%d", code);
}

}  // namespace

// Writes the table next to the protocol, under its name plus ".csv". Spectrum names come from the
// run itself, not from a list passed to write_match_results. Returns 0, or -1 after a message; a
// null protocol name gives -1 without one.
int match_results_csv(const MatchRun& run, const char* protocol_file, const int* selection, const char* mode) {
    if (!protocol_file) return -1;
    const std::string name = std::string(protocol_file) + ".csv";
    // Both ways to fail, no memory stream and no file written, end in the same message and result.
    const auto refused = [] {
        msg_info("Could not create results in CSV format.\nPlease check if this file is already openend in "
                 "e.g.Excel.\nPress OK to continue");
        return -1;
    };
    MemoryStream f;
    if (!f.get()) return refused();
    const char* const* names = run.names.get();
    const int n = std::min(run.count, name_count(names));
    // These flags decide on the optional columns once for the whole table. Title line and rows
    // must test the same conditions in the same order, or the cells shift under the wrong titles.
    const bool ms = run.lcms_mode == 1 && has_lcms_lists(run);
    const bool panels = has_panels(run, n, selection);
    const bool mixture = run.method == kMatchSubSpectra;
    bool user = false;
    // One non-zero result anywhere in the run, even in an entry that is not selected, brings in
    // the column.
    if (run.user_results)
        for (int i = 0; i < n; ++i)
            if (column(run.user_results, i) != 0) user = true;
    std::FILE* out = f.get();
    std::fputs("NMR", out);
    if (ms) std::fputs(",MS", out);
    std::fputs(",spectrum", out);
    if (panels) std::fputs(",row,column", out);
    std::fputs(",intensity match", out);
    if (run.lineshape_mode == 1) std::fputs(",lineshape match", out);
    if (mixture && run.check_ratios) std::fputs(",maximum ratio diff.", out);
    if (mixture && run.check_disappearing) std::fputs(",signal disappeard", out);
    if (mixture && run.concentrations) std::fputs(",concentration", out);
    if (mixture && run.check_min_conc) std::fputs(",above minimum conc.", out);
    if (user) std::fputs(",user defined result", out);
    std::fputc('\n', out);
    for (int i = 0; i < n; ++i) {
        if (!entry_written(selection, i)) continue;
        // The first cell is the overall verdict, taken from the result colour: green is +, red is
        // -, and any other colour is a question mark.
        const int colour = match_result_colour(run, i);
        std::fputs(colour == kMatchColourGreen ? "+" : colour == kMatchColourRed ? "-" : "?", out);
        if (ms) {
            // 1 is a match and 0 is none; everything else, including the -1 of a missing result,
            // shows a question mark.
            const int r = column(run.ms_results, i, -1);
            std::fputs(r == 1 ? ",+" : r == 0 ? ",-" : ",?", out);
        }
        std::fprintf(out, ",%s", csv_text(names[i]).c_str());
        if (panels) {
            csv_code(out, column(run.panel_rows, i));
            csv_code(out, column(run.panel_cols, i));
        }
        std::fprintf(out, ",%f", column(run.intensity, i));
        if (run.lineshape_mode == 1) std::fprintf(out, ",%f", column(run.lineshape, i));
        if (mixture && run.check_ratios)
            std::fprintf(out, ",%.2f  %s", column(run.ratio_diffs, i) * 100.0, protocol_ratio_ok(run, i) ? "(+)" : "(-)");
        if (mixture && run.check_disappearing) std::fputs(column(run.disappeared, i) ? ",+" : ",-", out);
        if (mixture && run.concentrations) std::fprintf(out, ",%f", column(run.concentrations, i));
        if (mixture && run.check_min_conc) std::fputs(protocol_min_conc_ok(run, i) ? ",  (+)" : ",  (-)", out);
        if (user) {
            // 1, 2 and 3 stand for yes, open and no. Other values leave the cell empty but keep
            // its comma, so the row has its full number of cells.
            const int u = column(run.user_results, i);
            std::fputs(u == 1 ? ",+" : u == 2 ? ",?" : u == 3 ? ",-" : ",", out);
        }
        std::fputc('\n', out);
    }
    std::string text;
    if (!f.take(&text) || put_protocol_text(name, mode ? mode : "w", text) != 0) return refused();
    return 0;
}

// --- reading ---------------------------------------------------------------------------

namespace {

// Lines of a protocol file with one line of look-ahead.
struct LineReader {
    // Borrowed: the caller closes it. Because of the look-ahead, the file position alone does not
    // tell where reading stands, so lines must be fetched through next.
    std::FILE* f;
    std::string pending;
    bool has_pending = false;
    bool next(std::string* line) {
        if (has_pending) {
            *line = pending;
            has_pending = false;
            return true;
        }
        // Holds 255 characters of a line. A name of full length takes 193 with its quotes, which
        // leaves 62 for the numbers behind it.
        char buffer[256];
        if (!std::fgets(buffer, sizeof buffer, f)) return false;
        *line = buffer;
        // A longer line: the rest is dropped.
        if (!line->empty() && line->back() != '\n')
            for (int c; (c = std::fgetc(f)) != EOF && c != '\n';) {
            }
        while (!line->empty() && (line->back() == '\n' || line->back() == '\r')) line->pop_back();
        return true;
    }
    // There is room for one line only; a second call without next in between would lose the first
    // line.
    void push_back(const std::string& line) {
        pending = line;
        has_pending = true;
    }
};

// Splits at the first "=", so a value may contain further ones: "! M_FILE_EXTERN = a=b" gives
// "a=b". Blanks and tabs around the value are removed, and a line without "=" gives an empty text.
std::string after_equals(const std::string& line) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return {};
    std::size_t a = eq + 1;
    while (a < line.size() && (line[a] == ' ' || line[a] == '\t')) ++a;
    std::size_t z = line.size();
    while (z > a && (line[z - 1] == ' ' || line[z - 1] == '\t')) --z;
    return line.substr(a, z - a);
}

// The key of a "! KEY = value" line.
std::string key_of(const std::string& line) {
    // Skips the "!", so the line must not be empty: substr would throw for a start beyond its end.
    // "! M_AREA_MODE = 1" gives "M_AREA_MODE".
    std::size_t a = 1;
    while (a < line.size() && line[a] == ' ') ++a;
    std::size_t z = a;
    while (z < line.size() && line[z] != ' ' && line[z] != '=' && line[z] != '\t') ++z;
    return line.substr(a, z - a);
}

// A text field of 192 characters: values that do not fit are refused.
void set_text_field(char* field, const std::string& value) {
    // A shortened file name would point to a different file, so the field is emptied instead.
    if (value.size() > kFieldMax) {
        field[0] = '\0';
        return;
    }
    str_copy_n(field, value.c_str(), kMatchNameSize);
}

// Stores one header value in the run. Unknown keys such as FORMAT are passed over, and when a key
// is repeated the last one wins. The pattern name goes to the caller, as the run holds a pattern
// and not just its name.
void apply_key(MatchRun* run, const std::string& key, const std::string& value, std::string* pattern_name) {
    // Text that does not start with a number gives 0, without any report.
    auto i = [&] { return std::atoi(value.c_str()); };
    auto f = [&] { return static_cast<float>(std::atof(value.c_str())); };
    if (key == "M_PAR_MODE") run->method = i();
    else if (key == "M_NOISE_MODE") run->noise_mode = i();
    else if (key == "M_NOISE_LEVEL") run->noise_level = i();
    else if (key == "M_REF_NOISE_MODE") run->ref_noise_mode = i();
    else if (key == "M_PROJECTION_MODE") run->projection_mode = i();
    else if (key == "M_LINESHAPE_MODE") run->lineshape_mode = i();
    else if (key == "M_STRIP_HEIGHT") run->strip_height = i();
    else if (key == "M_STRIP_SHIFT") run->strip_shift = i();
    else if (key == "M_SHIFT_VARIATION") run->shift_variation = f();
    else if (key == "M_AREA_MODE") run->area_mode = i();
    else if (key == "M_MAX_COUPLING") run->max_coupling = f();
    else if (key == "M_MIN_LENEWIDTH") run->min_linewidth = f();
    else if (key == "M_CONCENTRATION") run->concentration_mode = i();
    else if (key == "M_WHICH_NORM_TEXT") run->which_norm = i();
    else if (key == "M_PATTERN_NAME") *pattern_name = value;
    else if (key == "M_USER_FACTOR") run->user_factor = std::atof(value.c_str());
    else if (key == "M_REF_SIGNAL_PPM") run->ref_signal_ppm = f();
    else if (key == "M_REF_SIGNAL_PERCENTAGE" || key == "M_REF_PERCENTAGE") run->ref_signal_percentage = f();
    else if (key == "M_USE_EXTERN") run->use_extern = i();
    else if (key == "M_FILE_EXTERN") set_text_field(run->extern_file, value);
    else if (key == "M_INPUT_FILE") set_text_field(run->input_file, value);
    else if (key == "M_APPLICATION") run->application = i();
    else if (key == "M_LC-MS_MATCH") run->lcms_mode = value.find("YES") != std::string::npos ? 1 : run->lcms_mode;
    else if (key == "M_CHECK_RATIOS") run->check_ratios = i();
    else if (key == "M_CHECK_DISAPP") run->check_disappearing = i();
    else if (key == "M_CHECK_MIN_CONC") run->check_min_conc = i();
    else if (key == "MIN_CONC") run->min_conc = f();
}

// The text between the first pair of quotes after pos; the rest of the
// line behind it in *rest.
std::string quoted_text(const std::string& line, std::size_t pos, std::string* rest) {
    // If either quote is missing, the result is empty and *rest keeps what it had. From "ab" 0.5
    // come the text ab and the rest with 0.5.
    const std::size_t a = line.find('"', pos);
    if (a == std::string::npos) return {};
    const std::size_t z = line.find('"', a + 1);
    if (z == std::string::npos) return {};
    if (rest) *rest = line.substr(z + 1);
    return line.substr(a + 1, z - a - 1);
}

std::string clean_name(std::string text) {
    // Cut first to what the buffer can hold with its terminating zero, as str_clean_line works in
    // place on a C string. The limit of a text field is applied after the cleaning.
    if (text.size() > 255) text.resize(255);
    char buffer[256];
    str_copy_n(buffer, text.c_str(), sizeof buffer);
    str_clean_line(buffer);
    text = buffer;
    if (text.size() > kFieldMax) text.resize(kFieldMax);
    return text;
}

// Reverses write_panel_code: B gives 66 and 12 gives 12. Text that is neither a capital letter nor
// a number gives 0.
int panel_code(const std::string& value) {
    std::size_t a = 0;
    while (a < value.size() && value[a] == ' ') ++a;
    if (a < value.size() && value[a] >= 'A' && value[a] <= 'Z') return value[a];
    return std::atoi(value.c_str() + a);
}

// The spectrum lines of one protocol into run and names.
void read_body(LineReader& in, MatchRun* run, std::vector<std::string>* names) {
    // Needs the header values already in the run: the method decides how many numbers a line has,
    // and the LC-MS lists must be allocated before their lines can be stored.
    std::string line;
    while (in.next(&line)) {
        // A "!" starts the header of the next protocol. The line goes back to the reader, since
        // read_protocol needs it as its first line.
        if (!line.empty() && line[0] == '!') {
            in.push_back(line);
            return;
        }
        // Index of the spectrum that the extra lines belong to, or -1 before the first name.
        const int last = static_cast<int>(names->size()) - 1;
        // Extra lines end in continue even when there is no spectrum yet, otherwise they would be
        // read as spectrum names. The key is 10 characters long, hence p + 10.
        if (std::size_t p = line.find("PANEL_ROW="); p != std::string::npos) {
            if (last >= 0) run->panel_rows[static_cast<std::size_t>(last)] = panel_code(line.substr(p + 10));
            continue;
        }
        if (std::size_t p = line.find("PANEL_COL="); p != std::string::npos) {
            if (last >= 0) run->panel_cols[static_cast<std::size_t>(last)] = panel_code(line.substr(p + 10));
            continue;
        }
        if (std::size_t p = line.find("MOL="); p != std::string::npos) {
            if (last >= 0 && run->mol_names)
                match_run_set_slot_text(run->mol_names, run->mol_pool, last, clean_name(quoted_text(line, p, nullptr)).c_str());
            continue;
        }
        if (std::size_t p = line.find("MS="); p != std::string::npos) {
            std::string rest;
            const std::string ms = clean_name(quoted_text(line, p, &rest));
            if (last >= 0 && run->ms_names && run->ms_results) {
                match_run_set_slot_text(run->ms_names, run->ms_pool, last, ms.c_str());
                // The mark behind the quoted name decides: "(+)" gives 1, anything else 0.
                run->ms_results[static_cast<std::size_t>(last)] = rest.find("(+)") != std::string::npos ? 1 : 0;
            }
            continue;
        }
        // Check lines are skipped; their verdicts are not stored in the run.
        if (line.empty() || line[0] == '#') continue;
        std::string name, rest;
        // Quoted names may contain blanks. A name without quotes ends at the first blank or tab.
        if (line[0] == '"') {
            name = quoted_text(line, 0, &rest);
        } else {
            const std::size_t z = line.find_first_of(" \t");
            name = line.substr(0, z);
            rest = z == std::string::npos ? std::string() : line.substr(z);
        }
        name = clean_name(name);
        // The size limit keeps k, which indexes all the columns below, below kMatchMaxNames.
        if (name.empty() || names->size() >= static_cast<std::size_t>(kMatchMaxNames)) continue;
        const std::size_t k = names->size();
        float a = 0.0f, b = 0.0f;
        double conc = 0.0;
        int mix = 0;
        if (run->method == kMatchSubSpectra) {
            // Numbers missing at the end of the line keep their zeros. A rest of "0.912 0.500 12.5
            // 3" gives intensity 0.912, lineshape 0.5, concentration 12.5 and count 3.
            std::sscanf(rest.c_str(), "%f %f %lf %d", &a, &b, &conc, &mix);
            run->concentrations[k] = conc;
            run->mixture_counts[k] = mix;
        } else {
            std::sscanf(rest.c_str(), "%f %f", &a, &b);
        }
        run->intensity[k] = a;
        run->lineshape[k] = b;
        // No LC-MS result until an MS= line for this spectrum says otherwise.
        if (run->ms_results) run->ms_results[k] = -1;
        names->push_back(name);
    }
}

// One protocol from the reader; null at the first failure.
std::unique_ptr<MatchRun> read_protocol(LineReader& in, std::string* path, const char* file) {
    // Reads the header completely before it allocates a run, then applies the keys, then reads the
    // body. The end of the file also gives null, which is how the loop in read_match_results
    // normally stops.
    std::string line;
    const char* const heads[] = {"TITLE", "DATE", "FILE"};
    for (const char* head : heads) {
        // The three lines must come first and in this order, each with an "=".
        if (!in.next(&line) || line.find(head) == std::string::npos || line.find('=') == std::string::npos)
            return nullptr;
        if (std::strcmp(head, "FILE") == 0) *path = after_equals(line).substr(0, kFieldMax);
    }
    std::vector<std::pair<std::string, std::string>> keys;
    bool complete = false;
    while (in.next(&line)) {
        // The first line without "!" already belongs to the body and is handed back for read_body.
        if (line.empty() || line[0] != '!') {
            in.push_back(line);
            break;
        }
        if (line.find("matched files") != std::string::npos) complete = true;
        if (line.find('=') != std::string::npos) keys.emplace_back(key_of(line), after_equals(line));
    }
    if (!complete) return nullptr;
    auto run = std::make_unique<MatchRun>();
    if (match_run_alloc(run.get()) != 1) return nullptr;
    std::string pattern_name;
    for (const auto& [k, v] : keys) apply_key(run.get(), k, v, &pattern_name);
    // Must follow the keys, which set lcms_mode, and precede read_body, which ignores MOL= and MS=
    // lines when the lists are absent.
    if (run->lcms_mode && match_run_alloc_lists(run.get()) != 1) return nullptr;
    std::vector<std::string> names;
    read_body(in, run.get(), &names);
    std::vector<const char*> list;
    // These pointers refer to the strings in names, which must not change until the names have
    // been set in the run.
    for (const std::string& n : names) list.push_back(n.c_str());
    match_run_set_names(run.get(), list);
    str_copy_n(run->result_file, file, sizeof run->result_file);
    match_set_value_function(run.get());
    (void)pattern_name;  // the pattern itself is not stored in the protocol
    return run;
}

std::atomic<MatchResultsReadRun> g_read_match_results_run{nullptr};

}  // namespace

// Works like the setter for writing: it returns the previous hook, and null restores the normal
// reading.
MatchResultsReadRun read_match_results_set_run(MatchResultsReadRun run) {
    return g_read_match_results_run.exchange(run);
}

// Returns the number of protocols read, or -1 if no file was opened. An opened file without a
// valid protocol gives 0. paths and runs may each be null; if both are given, equal positions
// belong together.
int read_match_results(std::vector<std::string>* paths, std::vector<std::unique_ptr<MatchRun>>* runs, int maximum,
                       const char* file, const char* question) {
    if (const MatchResultsReadRun hook = g_read_match_results_run.load())
        return hook(paths, runs, maximum, file, question);
    char name[kFileNameSize] = "match2d.prot";
    std::FILE* raw = nullptr;
    // The stored match-result location, read only when the user is asked.
    DataLocation location;
    bool asked = false;
    if (file) {
        str_copy_n(name, file, sizeof name);
        raw = std::fopen(name, "r");
    } else {
        asked = true;
        if (io_location_read(&location, "match_IO") != 0) match_io_location_defaults(&location);
        raw = io_ask_open_file(question ? question : "will read match results from a file", name, 1, "r",
                               "match_dump");
    }
    // Leaves before drop_cache exists, so a cancelled dialogue removes nothing.
    if (!raw) return -1;
    // A database location's session copy is dropped once the file is read and closed.
    struct DropCache {
        DataLocation* location;
        bool active;
        ~DropCache() {
            // active is tested first because location is filled only when the user was asked. The
            // cached copy is removed only for kind 1 and once its name has been settled.
            if (active && location->kind == 1 && io_location_set_name(location, nullptr) == 0 &&
                location->cache_path[0])
                std::remove(location->cache_path);
        }
    } drop_cache{&location, asked};
    // Declared after drop_cache and therefore destroyed before it: the file is closed by the time
    // its copy is removed.
    FilePtr f(raw, &std::fclose);
    // One reader serves all protocols, because the line handed back at the end of one is the first
    // line of the next.
    LineReader in{f.get(), {}, false};
    int n = 0;
    while (n < maximum) {
        std::string path;
        std::unique_ptr<MatchRun> run = read_protocol(in, &path, name);
        // A damaged protocol ends the reading, but those before it are kept and counted.
        if (!run) break;
        if (paths) paths->push_back(path);
        if (runs) runs->push_back(std::move(run));
        ++n;
    }
    return n;
}

// Stands in when no stored location can be read. Kind 0 also means that read_match_results has no
// cached copy to remove.
void match_io_location_defaults(DataLocation* location) {
    if (!location) return;
    location->kind = 0;
    location->search = 0;
    location->target = 0;
    location->confirmed = 0;
    str_copy_n(location->file_name, "match2d.prot", sizeof location->file_name);
    str_copy_n(location->folder_name, "match_result", sizeof location->folder_name);
    str_copy_n(location->entry_name, "match_result.txt", sizeof location->entry_name);
}
