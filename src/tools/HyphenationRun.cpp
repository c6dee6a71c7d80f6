/*
 * Reads the text index of a hyphenated run into a HyphenationRun, checks that the files it names
 * exist, and helps the user repair the path macros when some do not. Opening goes through
 * hyphenation_open_run: read the index, search for the files, and after a failed search offer the
 * macro dialog, rewrite the index and open it again. Within a read the macros must be collected
 * first, because the file names of the run and its fractions are expanded with them. The helpers
 * communicate through the run itself, whose retained lines exist only during the read. Display
 * options and the selection of NMR paths are separate services on the finished data.
 */
#include "tools/HyphenationRun.h"

#include <atomic>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "data/dump_lib.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_ms.h"
#include "platform/file_replace.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_events.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_owners.h"

// The caller's pointer is cleared before anything is destroyed, so it never refers to a half-freed
// run. The local owner deletes the run itself on return, after the loop has released the
// fractions; unused slots hold null and pass through harmlessly.
void hyphenation_free_run(HyphenationRun** run) {
    if (run == nullptr || *run == nullptr) return;
    std::unique_ptr<HyphenationRun> owned(*run);
    *run = nullptr;
    for (std::unique_ptr<HyphenationFraction>& f : owned->fractions) hyphenation_free_fraction(&f);
}

namespace {
// The state frees its run through this file.
const bool g_release_installed = (install_hyphenation_release(hyphenation_free_run), true);
}  // namespace

// Resetting the owner runs the fraction's destructor, which releases its strings, and leaves the
// slot null, so a second call does nothing.
void hyphenation_free_fraction(std::unique_ptr<HyphenationFraction>* fraction) {
    if (fraction != nullptr) fraction->reset();
}

// --- the index file -------------------------------------------------------------------

namespace {

constexpr char kHdxCantOpen[] = "Can't open %s for reading";

// The array size is deduced from the target, so the limit cannot disagree with the field. Longer
// text is cut to N - 1 characters and the result is always terminated; bytes after the terminator
// keep their old content.
template <std::size_t N>
void hdx_copy(char (&target)[N], std::string_view text) {
    const std::size_t n = std::min(text.size(), N - 1);
    std::memcpy(target, text.data(), n);
    target[n] = '\0';
}

void hdx_message(const char* format, const char* path) {
    char text[kHyphenationIndexFileSize + 64];
    std::snprintf(text, sizeof text, format, path);
    msg_info(text);
}

// The retained lines: comments ('!') and empty lines skipped, line ends
// (and a trailing CR) dropped; the last line may lack its line end.
std::vector<std::string> hdx_read_lines(const std::string& content) {
    // Only '\n' separates lines here. For a last line without one, end becomes the content size
    // and at moves past it, which ends the loop.
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < content.size()) {
        std::size_t end = content.find('\n', at);
        if (end == std::string::npos) end = content.size();
        std::string line = content.substr(at, end - at);
        at = end + 1;
        // The CR goes before the test for emptiness, so a blank line of a file with CR LF line
        // ends is skipped too.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '!') continue;
        lines.push_back(std::move(line));
    }
    return lines;
}

// The value of KEY = "value": from the first double quote after the first
// '=' to the next one (or the end of the line).
std::string hdx_value(const std::string& line) {
    // For PATH.nmr = "data/" the result is data/ without the quotes. A line without '=' or without
    // an opening quote gives an empty string, which callers cannot tell from an empty quoted
    // value.
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return {};
    const std::size_t q = line.find('"', eq + 1);
    if (q == std::string::npos) return {};
    const std::size_t e = line.find('"', q + 1);
    return line.substr(q + 1, e == std::string::npos ? std::string::npos : e - q - 1);
}

// Without a separator find_first_of returns npos and the whole line is the word.
std::string hdx_first_word(const std::string& line) {
    const std::size_t e = line.find_first_of(" =\t");
    return line.substr(0, e);
}

// Replaces the first two words of a value by the macros of exactly their
// names; the rest is appended unchanged.
std::string hdx_expand(const std::string& value, const std::vector<HyphenationMacro>& macros) {
    // The blanks after the first two words are dropped, so the macro values must bring their own
    // separators. With HOST.a = //srv/ and PATH.nmr = data/, the value "HOST.a PATH.nmr 5/1r"
    // becomes //srv/data/5/1r. A run without macros keeps its values untouched, blanks included.
    if (macros.empty()) return value;
    auto lookup = [&macros](const std::string& word) -> std::string {
        for (const HyphenationMacro& m : macros)
            if (word == m.name) return m.value;
        // A word that is no macro name stands for itself, so "PATH.nmr 5/1r" also works: the first
        // word is replaced and the second is joined as it is.
        return word;
    };
    const std::size_t b1 = value.find(' ');
    if (b1 == std::string::npos) return lookup(value);
    const std::string first = value.substr(0, b1);
    const std::size_t b2 = value.find(' ', b1 + 1);
    const std::string second = value.substr(b1 + 1, b2 == std::string::npos ? std::string::npos : b2 - b1 - 1);
    std::string out = lookup(first) + lookup(second);
    if (b2 != std::string::npos) out += value.substr(b2 + 1);
    return out;
}

// Collects the macros from the retained lines. Only the first word of a line is tested, so a line
// that merely uses a macro in its value defines nothing. Values are stored as written, without
// expansion, so a macro cannot refer to another one.
void hdx_read_macros(HyphenationRun* run) {
    run->macros.clear();
    bool warned = false;
    for (const std::string& line : run->lines) {
        const std::string word = hdx_first_word(line);
        if (word.find("PATH.") == std::string::npos && word.find("HOST.") == std::string::npos) continue;
        if (static_cast<int>(run->macros.size()) >= kHyphenationMaxMacros) {
            // The message names just the first macro that no longer fits; the later ones are
            // dropped silently.
            if (!warned) std::printf("more than %d macros: %s ignored\n", kHyphenationMaxMacros, word.c_str());
            warned = true;
            continue;
        }
        HyphenationMacro m;
        hdx_copy(m.name, word);
        hdx_copy(m.value, hdx_value(line));
        run->macros.push_back(m);
    }
    run->macro_count = static_cast<int32_t>(run->macros.size());
}

// The first line that contains the key anywhere decides, even if its value is empty. Without such
// a line the target is an empty string, which the file search takes as nothing to look for. Needs
// run->macros to be filled already.
template <std::size_t N>
void hdx_read_run_file(const HyphenationRun* run, const char* key, char (&target)[N]) {
    target[0] = '\0';
    for (const std::string& line : run->lines) {
        if (line.find(key) == std::string::npos) continue;
        hdx_copy(target, hdx_expand(hdx_value(line), run->macros));
        return;
    }
}

// The fraction numbers of the lines that begin with '#', ascending, each
// once; numbers outside 1..255 are ignored with a warning.
std::vector<int> hdx_fraction_numbers(const std::vector<std::string>& lines) {
    // The map sorts the numbers and removes duplicates. An accepted number is stored as itself
    // with true, a rejected one under its negative with false, so that each rejected number is
    // reported once; the two kinds cannot collide because accepted numbers start at 1.
    std::map<int, bool> numbers;
    for (const std::string& line : lines) {
        if (line.empty() || line[0] != '#') continue;
        const std::size_t dot = line.find('.');
        if (dot == std::string::npos) continue;
        // For "#12.RT" the dot is at 3, so two characters from position 1 give "12"; "#.RT" gives
        // an empty string and is skipped.
        const std::string digits = line.substr(1, dot - 1);
        // Nine digits at most keep the value within a 32-bit int, so std::stoi cannot throw for
        // overflow, and the digit test rules out its exception for text that is no number.
        if (digits.empty() || digits.size() > 9 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            continue;
        const int n = std::stoi(digits);
        if (n < 1 || n >= kHyphenationMaxFractions) {
            if (numbers.find(-n) == numbers.end())
                std::printf("fraction number %d outside 1 .. %d ignored\n", n, kHyphenationMaxFractions - 1);
            numbers[-n] = false;
            continue;
        }
        numbers[n] = true;
    }
    std::vector<int> out;
    for (const auto& [n, ok] : numbers)
        if (ok) out.push_back(n);
    return out;
}

// A key matches a line that contains it followed by '=', a blank or a TAB
// and an '=' somewhere after it.
bool hdx_key_matches(const std::string& line, const std::string& key) {
    // The character after the key keeps numbered keys apart: "#1.MOLECULE.1" does not match a line
    // with "#1.MOLECULE.12", because a '2' follows. The search then goes on behind that place,
    // since the key may occur again in the line.
    std::size_t at = line.find(key);
    while (at != std::string::npos) {
        const std::size_t after = at + key.size();
        if (after < line.size() && (line[after] == '=' || line[after] == ' ' || line[after] == '\t') &&
            line.find('=', after) != std::string::npos)
            return true;
        at = line.find(key, at + 1);
    }
    return false;
}

// Points at the counter and the array of one list in a fraction, so that hdx_append serves
// molecules, NMR and MS spectra alike. It owns nothing and must not outlive the fraction.
struct HdxList {
    int32_t* count;
    std::array<std::string, kHyphenationMaxEntries>* entries;
};

// Stores the value in the next free slot and then raises the count, so the slots 0 .. count - 1
// are the filled ones. A full list stays as it is; the caller's flag limits the message to one per
// list and fraction.
void hdx_append(const HyphenationFraction* f, HdxList list, const std::string& value, const char* what,
                bool* warned) {
    if (*list.count >= kHyphenationMaxEntries) {
        if (!*warned) std::printf("fraction %d: more than %d %s ignored\n", f->number, kHyphenationMaxEntries, what);
        *warned = true;
        return;
    }
    (*list.entries)[static_cast<std::size_t>((*list.count)++)] = value;
}

// Fills one fraction from the lines that carry its number. f->number must be set before the call,
// and the macros must have been read.
void hdx_read_fraction(const HyphenationRun* run, HyphenationFraction* f) {
    char prefix[16];
    // The dot belongs to the prefix: "#1." is not found in "#12.RT", so fraction 1 does not pick
    // up the lines of fraction 12.
    std::snprintf(prefix, sizeof prefix, "#%d.", f->number);
    // Every key holds the prefix: only the lines with it are searched.
    std::vector<const std::string*> mine;
    // The collected pointers refer to elements of run->lines, so that vector must not change until
    // this function returns.
    for (const std::string& line : run->lines)
        if (line.find(prefix) != std::string::npos) mine.push_back(&line);
    // Retention time: the last line with the prefix and ".RT".
    for (const std::string* l : mine) {
        const std::string& line = *l;
        if (line.find(".RT") == std::string::npos) continue;
        double t = 0.0;
        char unit[kHyphenationUnitSize] = {};
        const std::string v = hdx_value(line);
        // The width 79 leaves room for the terminator in the unit buffer and has to follow
        // kHyphenationUnitSize. A value without a leading number is skipped, so an earlier valid
        // time survives; a number without a unit is accepted with an empty unit.
        if (std::sscanf(v.c_str(), "%lf %79s", &t, unit) < 1) continue;
        // A unit with an 's' in it is taken as seconds and converted: "90 sec" is stored as 1.5
        // with the unit "min". Other units are kept with their number unchanged.
        if (std::strchr(unit, 's') != nullptr) {
            t /= 60.0;
            std::snprintf(unit, sizeof unit, "min");
        }
        f->retention_time = t;
        hdx_copy(f->unit, unit);
    }
    auto key = [&prefix](const char* word, int k) {
        char text[64];
        std::snprintf(text, sizeof text, "%s%s.%d", prefix, word, k);
        return std::string(text);
    };
    bool warned_mol = false, warned_nmr = false, warned_ms = false, warned_act = false;
    // Passes each of the fraction's lines that match the numbered key to add. Two lines with the
    // same key are both delivered, in the order of the file.
    auto collect = [&](const char* word, int k, auto&& add) {
        const std::string kt = key(word, k);
        for (const std::string* line : mine)
            if (hdx_key_matches(*line, kt)) add(*line);
    };
    // Counting k upwards orders the list by the number in the key, not by the position in the
    // file. Gaps are allowed and close up: keys 2 and 5 alone fill slots 0 and 1. Numbers above
    // kHyphenationMaxEntries are not looked for.
    for (int k = 1; k <= kHyphenationMaxEntries; ++k)
        collect("MOLECULE", k, [&](const std::string& line) {
            hdx_append(f, {&f->molecule_count, &f->molecules}, hdx_expand(hdx_value(line), run->macros), "molecules",
                       &warned_mol);
        });
    for (int k = 1; k <= kHyphenationMaxEntries; ++k)
        for (const char* word : {"NMR1D.DATA", "NMR2D.DATA"})
            collect(word, k, [&](const std::string& line) {
                hdx_append(f, {&f->nmr_count, &f->nmr_spectra}, hdx_expand(hdx_value(line), run->macros),
                           "NMR spectra", &warned_nmr);
            });
    for (int k = 1; k <= kHyphenationMaxEntries; ++k)
        collect("MS2D.DATA", k, [&](const std::string& line) {
            hdx_append(f, {&f->ms_count, &f->ms_spectra}, hdx_expand(hdx_value(line), run->macros), "MS spectra",
                       &warned_ms);
        });
    for (int k = 1; k <= kHyphenationMaxEntries; ++k)
        collect("ACTION", k, [&](const std::string& line) {
            if (f->action_count >= kHyphenationMaxEntries) {
                if (!warned_act) std::printf("fraction %d: more than %d actions ignored\n", f->number, kHyphenationMaxEntries);
                warned_act = true;
                return;
            }
            // Actions are fixed-size character fields and not strings, so they do not go through
            // hdx_append. Their text is cut to the field and macros in it are not expanded.
            hdx_copy(f->actions[f->action_count++], hdx_value(line));
        });
}

void hdx_print_fraction(const HyphenationFraction* f) {
    std::printf("\nfraction            = %d\n", f->number);
    std::printf("event title         = %s\n", f->title);
    std::printf("retention time      = %f\n", f->retention_time);
    std::printf("retention time unit = %s\n", f->unit);
    std::printf("nmr spectra         = %d\n", f->nmr_count);
    for (int i = 0; i < f->nmr_count; ++i) std::printf("nmr spectrum %d   = %s\n", i, f->nmr_spectra[i].c_str());
    std::printf("ms spectra          = %d\n", f->ms_count);
    for (int i = 0; i < f->ms_count; ++i) std::printf("ms spectrum %d    = %s\n", i, f->ms_spectra[i].c_str());
    std::printf("molecule            = %d\n", f->molecule_count);
    for (int i = 0; i < f->molecule_count; ++i) std::printf("molecule %d       = %s\n", i, f->molecules[i].c_str());
}

bool hdx_read_file(const char* path, std::string* content) {
    struct stat st {};
    // Testing for a regular file matters because on some systems a stream opens a directory
    // without an error and fails only when read. An empty file counts as unreadable.
    if (path == nullptr || stat(path, &st) != 0 || st.st_size == 0 || !S_ISREG(st.st_mode)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    *content = s.str();
    // The size is tested again on what was really read, since the file may change after stat or
    // the read may fail.
    return !content->empty();
}

// The caller's path is assigned only on success; after false it still has its former value.
bool hdx_session_file(const char* name, std::string* path) {
    char buffer[kSessionPathSize];
    if (session_file_path(buffer, sizeof buffer, name) != 0) return false;
    *path = buffer;
    return true;
}

bool hdx_exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// The list of missing files for the session folder, written whole once
// the search is done.
struct HdxMissing {
    std::string path;
    std::string text;
    void note(const std::string& p) {
        // An empty name means that the index gave no such file, so it is not reported. The heading
        // is added with the first missing file, which makes an empty text the sign that nothing is
        // missing.
        if (p.empty() || hdx_exists(p)) return;
        if (text.empty()) text = "can not open the following files:\n";
        text += p + "\n";
    }
    // Writes the list. false after the message of a failed write.
    bool write() const {
        if (replace_file_atomically(path, text) == 0) return true;
        const std::string message = path + " could not be opened for w access";
        msg_info(message.c_str());
        return false;
    }
};

bool hdx_escape_typed() { return gr_wait_event(2) == kEventEscape; }

}  // namespace

std::unique_ptr<HyphenationRun> hyphenation_read_index(const char* path) {
    std::string content;
    if (!hdx_read_file(path, &content)) {
        hdx_message(kHdxCantOpen, path != nullptr ? path : "");
        return nullptr;
    }
    // From here on path is not null, because hdx_read_file has refused a null one.
    auto run = std::make_unique<HyphenationRun>();
    run->lines = hdx_read_lines(content);
    // Must come before the run files and fractions below, whose values are expanded with these
    // macros.
    hdx_read_macros(run.get());
    hdx_copy(run->index_file, path);
    hdx_read_run_file(run.get(), "CHROMATOGRAM", run->chromatogram_file);
    hdx_read_run_file(run.get(), "UV.DAD", run->diode_array_file);
    hdx_read_run_file(run.get(), "MS.SERIES", run->lcms_file);
    for (int n : hdx_fraction_numbers(run->lines)) {
        auto f = std::make_unique<HyphenationFraction>();
        f->number = n;
        std::snprintf(f->title, sizeof f->title, "Fraction %d", n);
        hdx_read_fraction(run.get(), f.get());
        hdx_print_fraction(f.get());
        // Slots are filled from 0 without gaps, so an index is not a fraction number: fractions 3
        // and 7 land in slots 0 and 1. At most 255 different numbers get through
        // hdx_fraction_numbers, so the table of 256 cannot overflow.
        run->fractions[static_cast<std::size_t>(run->fraction_count++)] = std::move(f);
    }
    std::printf("chromatogram = %s\n", run->chromatogram_file);
    std::printf("DAD          = %s\n", run->diode_array_file);
    std::printf("MS           = %s\n", run->lcms_file);
    std::fflush(stdout);
    run->lines.clear();
    return run;  // the macros stay for hyphenation_open_run
}

int hyphenation_check_files(HyphenationRun* run) {
    if (run == nullptr) return -1;
    HdxMissing missing;
    if (!hdx_session_file("missingFiles.txt", &missing.path)) return -1;
    // Removes the list of an earlier search, so that a search that finds everything leaves no old
    // list behind.
    std::remove(missing.path.c_str());
    save_message_line();
    set_message_line("Searching spectra. Enter ESC to abort");
    // The progress bar runs to total + 1: one step for each fraction and a last one that completes
    // it after the loop, also when ESC ended the search early. The minimum of 1 covers a run
    // without fractions.
    const int total = std::max(1, run->fraction_count);
    show_progress("Searching spectra", 0, total + 1);
    bool escaped = false;
    // The run's own files come first, before ESC is asked for, so they are checked even in a
    // search that is aborted at once.
    missing.note(run->diode_array_file);
    missing.note(run->chromatogram_file);
    missing.note(run->lcms_file);
    for (int i = 0; i < run->fraction_count && !escaped; ++i) {
        const HyphenationFraction* f = run->fractions[static_cast<std::size_t>(i)].get();
        if (f == nullptr) continue;
        if (hdx_escape_typed()) escaped = true;
        if (escaped) break;
        show_progress("Searching spectra", i + 1, total + 1);
        for (int k = 0; k < f->nmr_count; ++k) missing.note(f->nmr_spectra[k]);
        // ESC is asked for a second time within a fraction, between its NMR spectra and the rest,
        // to shorten the wait when file access is slow.
        if (hdx_escape_typed()) escaped = true;
        if (escaped) break;
        for (int k = 0; k < f->ms_count; ++k) missing.note(f->ms_spectra[k]);
        for (int k = 0; k < f->molecule_count; ++k) missing.note(f->molecules[k]);
    }
    show_progress("Searching spectra", total + 1, total + 1);
    restore_message_line();
    // An abort before anything was found missing also returns 0, and the caller then keeps the run
    // without a question.
    if (missing.text.empty()) return 0;
    if (!missing.write()) return -1;
    if (escaped) return -2;
    display_text_file(missing.path.c_str(), 0);
    return -1;
}

// --- the macro rewrite ------------------------------------------------------------------

namespace {

struct HdxUsage {
    std::string description;
    std::string example;
};

// Collects for the macro dialog which kinds of file a macro occurs with, and an example. The
// example is the quoted value of the first line that names the macro, which is the definition
// itself if it stands before the uses. The description stays empty when no line with a known key
// names the macro.
int hdx_macro_usage(const std::string& content, const char* name, HdxUsage* usage) {
    static const struct {
        const char* key;
        const char* text;
    } kinds[] = {{"CHROMATOGRAM", "chromatogram"},   {"UV.DAD", "DAD spectrum"},     {"MS.SERIES", "LC-MS spectrum"},
                 {"NMR1D.DATA", "1D NMR spectra"},   {"NMR2D.DATA", "2D NMR spectra"}, {"MS2D.DATA", "MS spectra"},
                 {"MOLECULE", "molecule"}};
    // The size 7 here and in both loops must match the number of rows in kinds.
    bool present[7] = {};
    bool any = false, first = true;
    for (const std::string& line : hdx_read_lines(content)) {
        if (line.find(name) == std::string::npos) continue;
        for (int k = 0; k < 7; ++k)
            if (line.find(kinds[k].key) != std::string::npos) present[k] = any = true;
        if (first) usage->example = hdx_value(line).substr(0, kHyphenationMacroValueSize - 1);
        first = false;
    }
    usage->description.clear();
    if (!any) return 0;
    usage->description = std::string("Macro \"") + name + "\" is used for: ";
    bool sep = false;
    for (int k = 0; k < 7; ++k) {
        if (!present[k]) continue;
        if (sep) usage->description += ", ";
        usage->description += kinds[k].text;
        sep = true;
    }
    return 0;
}

// Prepares an edited value for hdx_expand, which joins words without a separator. A path loses its
// leading slashes and gains a final one: /data/nmr becomes data/nmr/. A HOST. value keeps its
// leading slashes, so //srv becomes //srv/ and both together give //srv/data/nmr/. Values shorter
// than two characters stay as they are.
void hdx_clean_value(HyphenationMacro* m) {
    std::string v = m->value;
    if (v.size() < 2) return;
    if (std::strstr(m->name, "HOST.") == nullptr) {
        const std::size_t first = v.find_first_not_of("/\\");
        v = first == std::string::npos ? std::string() : v.substr(first);
    }
    if (v.empty() || (v.back() != '/' && v.back() != '\\')) v += '/';
    hdx_copy(m->value, v);
}

}  // namespace

std::string hyphenation_rewrite_macros(const std::string& content, const std::vector<HyphenationMacro>& macros) {
    // The longest name sets the column width. With HOST.a and PATH.nmr it is 8, so both names are
    // padded to 9 characters and the '=' signs line up after four more blanks.
    std::size_t longest = 0;
    for (const HyphenationMacro& m : macros) longest = std::max(longest, std::strlen(m.name));
    std::vector<bool> done(macros.size(), false);
    std::string out;
    std::size_t at = 0;
    while (at < content.size()) {
        std::size_t end = content.find('\n', at);
        const bool has_end = end != std::string::npos;
        if (!has_end) end = content.size();
        const std::string line = content.substr(at, end - at);
        at = end + 1;
        bool replaced = false;
        for (std::size_t i = 0; i < macros.size() && !replaced; ++i) {
            // Each macro is written once. After that its name no longer matters, so later lines
            // that use it are copied unchanged; this relies on the definition standing before the
            // first use.
            if (done[i] || line.find(macros[i].name) == std::string::npos) continue;
            char text[kHyphenationMacroNameSize + kHyphenationMacroValueSize + 16];
            std::snprintf(text, sizeof text, "%-*s    = \"%s\"\n", static_cast<int>(longest + 1), macros[i].name,
                          macros[i].value);
            out += text;
            done[i] = replaced = true;
        }
        // Lines are cut at '\n' only, so a copied line keeps its CR, and a last line without a
        // line end stays without one. A replaced line always ends with '\n'.
        if (!replaced) out += line + (has_end ? "\n" : "");
    }
    return out;
}

int update_hyphenation_index_file(HyphenationRun* run, HyphenationMacro* macros, int count) {
    if (run == nullptr || macros == nullptr || count < 1) return 0;
    int overwrite = 0;
    settings_load("update_hyphenation_index_file", "%d", &overwrite);
    std::string content;
    // The text is read before the dialog, which receives index_file for editing: the content comes
    // from the old path even if the result is written to another.
    if (!hdx_read_file(run->index_file, &content)) {
        file_error("unable to read hyphenation index file", run->index_file);
        return -1;
    }
    // The padded names, the values and what each macro is used for.
    std::size_t longest = 0;
    for (int i = 0; i < count; ++i) longest = std::max(longest, std::strlen(macros[i].name));
    std::vector<std::string> padded(static_cast<std::size_t>(count));
    std::vector<HdxUsage> usage(static_cast<std::size_t>(count));
    std::vector<const char*> names, descriptions, examples;
    std::vector<std::span<char>> values;
    for (int i = 0; i < count; ++i) {
        char text[kHyphenationMacroNameSize + 8];
        std::snprintf(text, sizeof text, "%-*s", static_cast<int>(longest + 1), macros[i].name);
        padded[static_cast<std::size_t>(i)] = text;
        hdx_macro_usage(content, macros[i].name, &usage[static_cast<std::size_t>(i)]);
    }
    // The pointers are taken in a second loop, after all padded names and usage texts are final,
    // because a later change to a string could invalidate its c_str(). The spans let the dialog
    // edit the caller's macros in place.
    for (int i = 0; i < count; ++i) {
        names.push_back(padded[static_cast<std::size_t>(i)].c_str());
        descriptions.push_back(usage[static_cast<std::size_t>(i)].description.c_str());
        examples.push_back(usage[static_cast<std::size_t>(i)].example.c_str());
        values.emplace_back(macros[i].value, sizeof macros[i].value);
    }
    int32_t choice = overwrite;
    if (edit_hyphenation_macros(names.data(), values, descriptions.data(), examples.data(), count,
                                std::span<char>(run->index_file, sizeof run->index_file), &choice) != 1)
        return -1;
    overwrite = choice;
    settings_save("update_hyphenation_index_file", "%d", overwrite);
    std::vector<HyphenationMacro> cleaned(macros, macros + count);
    // The cleaned values go back to the caller as well as into the file, so both agree.
    for (HyphenationMacro& m : cleaned) hdx_clean_value(&m);
    for (int i = 0; i < count; ++i) macros[i] = cleaned[static_cast<std::size_t>(i)];
    // The question appears only if the overwrite option is off and the target exists; a new file
    // name is written without asking.
    if (!overwrite && hdx_exists(run->index_file) && ask_yes_no("overwrite existing file") != 1) return -1;
    // A copy of the file as it was, then the new file in place by rename.
    std::string copy;
    // The backup must succeed before the index is touched. If it fails, the function stops and the
    // index file still has its old text.
    if (!hdx_session_file("hyphenation_copy", &copy) || replace_file_atomically(copy, content) != 0) {
        file_error("unable to read from temporary file", copy.c_str());
        return -1;
    }
    if (replace_file_atomically(run->index_file, hyphenation_rewrite_macros(content, cleaned)) != 0) {
        file_error("unable to update Hyphenation index file", run->index_file);
        return -1;
    }
    // The path is remembered only after the new file is in place, so a failed rewrite does not
    // change the stored setting.
    settings_save("hyphenation_indexfile", "%s", run->index_file);
    return 0;
}

namespace {

// Null selects the reader below; the atomic lets the function be exchanged while another thread
// loads it.
std::atomic<HyphenationOpenRun> g_hyphenation_open_run_run{nullptr};

}  // namespace

HyphenationOpenRun hyphenation_open_run_set_run(HyphenationOpenRun run) {
    // Returning the former function in the same step lets a caller put it back afterwards.
    return g_hyphenation_open_run_run.exchange(run);
}

std::unique_ptr<HyphenationRun> hyphenation_open_run(char* path, int check) {
    // The pointer is loaded once and then called, so a change between the test and the call has no
    // effect on this call.
    if (const HyphenationOpenRun hook = g_hyphenation_open_run_run.load()) return hook(path, check);
    std::unique_ptr<HyphenationRun> run = hyphenation_read_index(path);
    if (run == nullptr) return run;
    if (!check) {
        run->macros.clear();
        run->macro_count = 0;
        return run;
    }
    // The macros are kept aside for the rewrite, while the run is left without them in every
    // outcome. The clear() is needed because a vector that was moved from has no guaranteed
    // content.
    std::vector<HyphenationMacro> macros = std::move(run->macros);
    run->macros.clear();
    run->macro_count = 0;
    const int found = hyphenation_check_files(run.get());
    if (found == 0) return run;
    const char* question = "file check canceled\nClose Hyphenation run";
    // Only a failed check leads to the macro dialog; after ESC (-2) the user is asked at once
    // whether to close the run.
    if (found == -1) {
        // Without macros there is nothing to rewrite: opening again would
        // find the same files missing.
        if (update_hyphenation_index_file(run.get(), macros.data(), static_cast<int>(macros.size())) == 0 &&
            !macros.empty()) {
            // The dialog may have changed the file name, so the caller's buffer is updated before
            // the old run, which holds the name, is released. The buffer must have
            // kHyphenationIndexFileSize bytes.
            std::snprintf(path, kHyphenationIndexFileSize, "%s", run->index_file);
            run.reset();
            // Starts again with the rewritten file, including its check. The rounds end when all
            // files are found or when the rewrite or the search is cancelled.
            return hyphenation_open_run(path, check);
        }
        question = "can not open all files\nClose Hyphenation run";
    }
    // Any answer but 1 keeps the run open although files are missing, so users of a run cannot
    // rely on its files being there.
    if (ask_yes_no(question) == 1) return nullptr;
    return run;
}

int hyphenation_nmr_paths(const HyphenationRun* run, std::vector<std::string>* paths, std::vector<int>* fractions,
                          int capacity, int fraction, int dimension) {
    if (run == nullptr || paths == nullptr) return -1;
    for (int i = 0; i < run->fraction_count; ++i) {
        // Compares the position in the table, not the fraction's number; the numbers go out
        // through the fractions vector.
        if (fraction >= 0 && i != fraction) continue;
        const HyphenationFraction* f = run->fractions[static_cast<std::size_t>(i)].get();
        if (f == nullptr) continue;
        for (int k = 0; k < f->nmr_count; ++k) {
            const std::string& p = f->nmr_spectra[static_cast<std::size_t>(k)];
            // Only the part after the last slash or backslash is tested, so a folder named 1r does
            // not count. For /data/5/1R the file name becomes 1r and matches dimension 1.
            std::string file = p.substr(p.find_last_of("/\\") == std::string::npos ? 0 : p.find_last_of("/\\") + 1);
            std::transform(file.begin(), file.end(), file.begin(), [](unsigned char c) { return std::tolower(c); });
            // Every dimension other than 2 is treated as 1. The test for .jdx is not covered by
            // the one for .dx, because the j stands between the dot and dx.
            const bool match = dimension == 2 ? file.find("2rr") != std::string::npos
                                              : file.find("1r") != std::string::npos ||
                                                    file.find(".dx") != std::string::npos ||
                                                    file.find(".jdx") != std::string::npos;
            if (!match) continue;
            // Entries already in paths count towards the capacity. When it is reached, the paths
            // added so far stay in the vectors although -1 is returned.
            if (static_cast<int>(paths->size()) >= capacity) return -1;
            paths->push_back(p);
            if (fractions != nullptr) fractions->push_back(f->number);
        }
    }
    return 0;
}

// --- display options ----------------------------------------------------------------------

int hyphenation_load_display_options(ViewerState* state) {
    if (state == nullptr) return -1;
    int32_t* o = state->hyphenation_options;
    // The values are read into a local array first, so a setting that is only partly readable does
    // not leave a mixture in the state; all nine then become 1.
    int v[kHyphenationDisplayOptions];
    if (settings_load("hyphenation_disp_opt", "%d %d %d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                      &v[6], &v[7], &v[8]) != 0) {
        for (int i = 0; i < kHyphenationDisplayOptions; ++i) o[i] = 1;
        return 0;
    }
    for (int i = 0; i < kHyphenationDisplayOptions; ++i) o[i] = v[i];
    return 0;
}

int hyphenation_save_display_options(const int32_t* o) {
    if (o == nullptr) return -1;
    // Nine conversions are written out, matching the load format and kHyphenationDisplayOptions; a
    // change of that constant has to be carried into both.
    return settings_save("hyphenation_disp_opt", "%d %d %d %d %d %d %d %d %d", o[0], o[1], o[2], o[3], o[4], o[5], o[6],
                         o[7], o[8]);
}
