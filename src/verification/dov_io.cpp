/*
 * Reads and writes the text files around a verification run: the input file with its keyword
 * blocks, the result file with "key = value" lines and a table, the Zanthe result tables and a
 * file of external verdicts. The readers take their text through io_line, which strips line ends
 * and cuts long lines, and most of them store what they find in a shared DovState. Order matters
 * there: the input list or the result file sets entry_count and the entries, and the Zanthe
 * tables, the external verdicts and the rewritten result table then refer to those entries by
 * index. The two rewriters work on raw lines, so that text they do not change is copied byte for
 * byte.
 */
#include "verification/dov_io.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "data/io_base_2.h"
#include "platform/file_replace.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/spectrum_name.h"
#include "verification/dov_common.h"
#include "verification/dov_util.h"

namespace {

// The longest line each kind of reader keeps. io_line drops the rest, so a path or name that runs
// past the limit loses its end without a message.
constexpr std::size_t kCombiLineChars = 255;
constexpr std::size_t kFilelistLineChars = 970;
constexpr std::size_t kResultLineChars = 1000;
constexpr std::size_t kFragmentLineChars = 1024;

// A null or empty name gives an empty handle, the same result as a failed open, so callers test
// only the handle. Binary mode leaves "\r" in the text, which io_line removes, and keeps file
// offsets exact for the ftell and fseek in read_summary_table. The handle closes the file on every
// return path.
DovFile open_for_reading(const char* name) {
    return DovFile(name && name[0] ? std::fopen(name, "rb") : nullptr, &std::fclose);
}

// One line without its line end, cut at limit characters (the rest of a
// longer line is read and dropped). false at the end of the file.
bool io_line(std::FILE* f, std::string* line, std::size_t limit) {
    // The "\r" goes before the cut, so a line of exactly limit characters with a Windows line end
    // is kept whole.
    if (!read_text_line(f, line)) return false;
    if (!line->empty() && line->back() == '\r') line->pop_back();
    if (line->size() > limit) line->resize(limit);
    return true;
}

// One raw line with its line end ("" at the end of the file).
std::string raw_line(std::FILE* f) {
    // Since the "\n" stays in the string, an empty line comes back as "\n" and only the end of the
    // file gives "". The copy loops below rely on this to know when to stop. There is no length
    // limit here.
    std::string line;
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return line;
}

// A plain, case-sensitive substring test: the word may stand anywhere in the line, also inside a
// longer word.
bool has(std::string_view line, const char* word) { return line.find(word) != std::string_view::npos; }

// True for anything stat can reach, so a spectrum may be a directory as well as a file.
bool io_path_exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// str_clean_line edits a zero-ended buffer in place, hence the copy with its own end mark. The
// result stops at the first zero byte.
std::string cleaned(std::string text) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    str_clean_line(buffer.data());
    return buffer.data();
}

// Blanks are all bytes up to the space, so tabs and control characters separate words too. The
// cast to unsigned keeps bytes from 0x80 upwards, as in UTF-8 names, on the side of the words. The
// result is at most s.size(), which substr still accepts as a start.
std::size_t skip_blanks(std::string_view s, std::size_t i) {
    while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
    return i;
}

std::size_t word_end(std::string_view s, std::size_t i) {
    while (i < s.size() && static_cast<unsigned char>(s[i]) > ' ') ++i;
    return i;
}

// Up to n blank-separated numbers in the C locale; missing ones 0. The
// number read.
int read_floats(std::string_view s, float* out, int n) {
    // Reading stops at the first text that is no number or does not fit a float. With n = 4, "1.5
    // +2 x" gives 1.5, 2, 0, 0 and returns 2.
    int k = 0;
    std::size_t i = 0;
    for (; k < n; ++k) {
        i = skip_blanks(s, i);
        // std::from_chars accepts a minus sign but no plus sign, so a plus is stepped over by
        // hand.
        if (i < s.size() && s[i] == '+') ++i;
        float v = 0.0f;
        const auto r = std::from_chars(s.data() + i, s.data() + s.size(), v);
        if (r.ec != std::errc()) break;
        out[k] = v;
        i = static_cast<std::size_t>(r.ptr - s.data());
    }
    for (int j = k; j < n; ++j) out[j] = 0.0f;
    return k;
}

// An integer at the start of s (blanks skipped), C locale.
bool leading_number(std::string_view s, int* out) {
    // Text after the digits is ignored: "12abc" gives 12 and "3.7" gives 3. On failure, overflow
    // included, *out keeps its old value, which is why callers set a default first.
    std::size_t i = skip_blanks(s, 0);
    if (i < s.size() && s[i] == '+') ++i;
    const auto r = std::from_chars(s.data() + i, s.data() + s.size(), *out);
    return r.ec == std::errc();
}

// The same rules as leading_number, for a double: a leading plus is allowed, the rest of the text
// is ignored and *out is untouched on failure.
bool leading_real(std::string_view s, double* out) {
    std::size_t i = skip_blanks(s, 0);
    if (i < s.size() && s[i] == '+') ++i;
    const auto r = std::from_chars(s.data() + i, s.data() + s.size(), *out);
    return r.ec == std::errc();
}

// --- combi_input_read pieces ---

void parse_fragment_line(const std::string& line, CombiInput* in) {
    // The first word is the code, "ref=" runs to the next blank and "name=" to the end of the
    // line. So "a12 ref=7 name=foo bar" gives "a12", "7" and "foo bar". A field that is absent is
    // stored as "", which keeps the requested lists the same length and lets one index serve them
    // all.
    const std::size_t b = skip_blanks(line, 0);
    in->codes.push_back(line.substr(b, word_end(line, b) - b));
    if (in->want_references) {
        const std::size_t at = line.find("ref=");
        std::string ref;
        if (at != std::string::npos) {
            const std::size_t s = at + 4;
            ref = line.substr(s, word_end(line, s) - s);
        }
        in->references.push_back(ref);
    }
    if (in->want_names) {
        const std::size_t at = line.find("name=");
        in->names.push_back(at != std::string::npos ? line.substr(at + 5) : std::string());
    }
    ++in->fragment_count;
}

void parse_threshold_line(const std::string& line, CombiInput* in) {
    // Each line replaces the thresholds of the one before, so the last line of the block counts.
    // The letters H and N are stored as -1 and -2, and a word that is no number as 0: "3 H N"
    // gives 3, -1, -2.
    in->thresholds.clear();
    std::size_t i = skip_blanks(line, 0);
    while (i < line.size()) {
        const std::size_t e = word_end(line, i);
        const std::string w = line.substr(i, e - i);
        int v = 0;
        if (w == "H") v = -1;
        else if (w == "N") v = -2;
        else leading_number(w, &v);
        in->thresholds.push_back(v);
        i = skip_blanks(line, e);
    }
    // Compared with the fragments read so far, so the FRAGMENTS block has to come first in the
    // file for the numbers to agree. A mismatch is only reported; the thresholds are kept.
    if (static_cast<int>(in->thresholds.size()) != in->fragment_count)
        std::printf("WARNING : %d thresholds but %d sub-codes\n", static_cast<int>(in->thresholds.size()),
                    in->fragment_count);
}

void parse_spectrum_line(const std::string& line, CombiInput* in) {
    if (has(line, "MS=") || has(line, "MOL=")) return;
    // With "NMR=" in the line the first four characters are dropped, which takes the prefix to be
    // at the very start. "NMR=/d/1 ABC 2" gives the path "/d/1" and the structure code "ABC 2".
    std::size_t i = has(line, "NMR=") ? std::min<std::size_t>(4, line.size()) : 0;
    i = skip_blanks(line, i);
    const std::size_t e = word_end(line, i);
    // Spectra beyond the caller's capacity are skipped together with their codes, so paths and
    // structure codes stay in step. A capacity of 0 stores none.
    if (in->path_count >= in->path_capacity) return;
    in->paths.push_back(line.substr(i, e - i));
    if (in->want_structure_codes) {
        const std::string code = line.substr(skip_blanks(line, e));
        in->structure_codes.push_back(code);
        std::printf("f=%s, code=%s\n", in->paths.back().c_str(), code.c_str());
    }
    ++in->path_count;
}

void parse_box_line(const std::string& line, CombiInput* in) {
    if (in->box_count >= kCombiMaxBoxes) return;
    // Numbers not found in the line stay 0, and the box is stored even if none could be read.
    // read_exclusion_block differs here: it skips such a line.
    std::array<float, 4> box{};
    read_floats(line, box.data(), 4);
    in->boxes.push_back(box);
    ++in->box_count;
}

// --- dov_read_input_filelist pieces ---

// The entries of the FILELIST block (the file stands after its keyword
// line). The count, or 0 after a missing spectrum.
int read_filelist_block(std::FILE* f, DovState* s) {
    std::string line;
    int n = 0;
    while (io_line(f, &line, kFilelistLineChars)) {
        if (has(line, "END")) break;
        if (line.empty() || line[0] == '#' || line[0] == '\n' || line[0] == '\r') continue;
        // A line without any character from 'A' to 'z' cannot name a spectrum here, so lines of
        // only digits and blanks are passed over.
        if (std::none_of(line.begin(), line.end(), [](char c) { return c >= 'A' && c <= 'z'; })) continue;
        if (has(line, "MS=") || has(line, "MOL=")) continue;
        if (n >= kDovMaxEntries) continue;  // the list holds 256 spectra
        std::size_t i = has(line, "NMR=") ? std::min<std::size_t>(4, line.size()) : 0;
        i = skip_blanks(line, i);
        const std::size_t e = word_end(line, i);
        std::string path = line.substr(i, e - i);
        // Backslashes become slashes before the existence test, so the path that is tested is also
        // the path that is stored.
        std::replace(path.begin(), path.end(), '\\', '/');
        // One spectrum that is not on disk gives up the whole list: the user is told its path and
        // entry_count becomes 0, although earlier entries have already been overwritten.
        if (!io_path_exists(path)) {
            const std::string text = "Could not find NMR spectrum on disk:\n" + path;
            msg_info(text.c_str());
            s->entry_count = 0;
            return 0;
        }
        // The description: what follows the path, controls as blanks, cleaned.
        std::string rest = line.substr(e);
        for (char& c : rest)
            if (static_cast<unsigned char>(c) < ' ') c = ' ';
        std::string code = cleaned(rest);
        // A spectrum without a description gets "-", so its structure code is never empty.
        if (code.empty()) code = "-";
        DovResultEntry& entry = s->entries[static_cast<std::size_t>(n)];
        // Resetting the entry first clears verdicts left from an earlier list.
        entry = DovResultEntry{};
        entry.number = n + 1;
        entry.spectrum = path;
        entry.structure_code = dov_cut(code, kDovCodeChars);
        ++n;
    }
    // Number 0 marks the entry after the last one. A full list has no room for the mark, so
    // readers must also respect the maximum.
    if (n < kDovMaxEntries) s->entries[static_cast<std::size_t>(n)].number = 0;
    return n;
}

// The EXCLUSIONS block into the state's boxes, and the file tmp_exclusions.
void read_exclusion_block(std::FILE* f, DovState* s) {
    // Starting again at the top lets the EXCLUSIONS block stand before or after FILELIST.
    std::rewind(f);
    std::string line;
    bool found = false;
    while (io_line(f, &line, kFilelistLineChars))
        if (has(line, "EXCLUSIONS") && (line.empty() || line[0] != '#')) {
            found = true;
            break;
        }
    s->exclusion_count = 0;
    if (!found) return;
    while (io_line(f, &line, kFilelistLineChars) && !has(line, "END")) {
        if (s->exclusion_count >= kDovMaxExclusions) continue;
        float v[4];
        // A line without a leading number is no box. A line with one to three numbers is kept, its
        // other values 0.
        if (read_floats(line, v, 4) < 1) continue;
        std::copy(v, v + 4, s->exclusions[static_cast<std::size_t>(s->exclusion_count)].begin());
        ++s->exclusion_count;
    }
    if (s->exclusion_count < 1) return;
    std::string text;
    for (int k = 0; k < s->exclusion_count; ++k) {
        const auto& b = s->exclusions[static_cast<std::size_t>(k)];
        char row[200];
        std::snprintf(row, sizeof row, "%f %f %f %f\n", b[0], b[1], b[2], b[3]);
        text += row;
    }
    // The state gets the file name only once the file has been written. Without boxes the function
    // has already returned, and neither tmp_exclusions nor exclusion_file is touched.
    if (replace_file_atomically("tmp_exclusions", text) == 0) s->exclusion_file = "tmp_exclusions";
}

// --- result file pieces ---

// The first line holding key, from the start of the file.
bool find_key_line(std::FILE* f, const char* key, std::string* line) {
    if (!f || !key) return false;
    // Every lookup scans from the top, so the keys may stand in any order in the file. The first
    // line that contains the key wins, even where the key is only part of a longer text.
    std::rewind(f);
    while (io_line(f, line, kResultLineChars))
        if (has(*line, key)) return true;
    return false;
}

// The text between the first and a second "=" of a key line ("" without).
std::string number_text(const std::string& line) {
    // Cutting at the second "=" separates two settings on one line: "a = 5 b = 7" gives " 5 b ",
    // from which leading_number then reads 5.
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return {};
    const std::size_t next = line.find('=', eq + 1);
    return line.substr(eq + 1, next == std::string::npos ? std::string::npos : next - eq - 1);
}

// Four keys to a group, in the order positive, negative, unknown, error. The groups must follow
// the same order as kKeyGroups, because dov_read_result_weights pairs the two by position.
constexpr const char* kWeightKeys[kDovWeights] = {
    "zanthe_positive",        "zanthe_negative",        "zanthe_unknown",        "zanthe_error",
    "cross_check_positive",   "cross_check_negative",   "cross_check_unknown",   "cross_check_error",
    "extern_result_positive", "extern_result_negative", "extern_result_unknown", "extern_result_error",
    "iteration_positive",     "iteration_negative",     "iteration_unknown",     "iteration_error",
    "simple_match_positive",  "simple_match_negative",  "simple_match_unknown",  "simple_match_error",
};
// Translates the row of a key into its group number in the weights array. "cross_check_unknown" is
// key 6, so row 1 and column 2, and its weight is stored at kWeightCrossCheck * 4 + 2.
constexpr DovWeightGroup kKeyGroups[] = {kWeightZanthe, kWeightCrossCheck, kWeightExternal, kWeightIteration,
                                         kWeightSimpleMatch};

// Tokens of a table line: blanks separate, after the first token "(" too.
std::vector<std::string> table_tokens(const std::string& line) {
    // The line "1 /d/x + (-)" gives "1", "/d/x", "+" and "-)". The closing bracket stays on the
    // token, which does no harm to verdicts because only their first character is used.
    std::vector<std::string> tokens;
    std::size_t i = skip_blanks(line, 0);
    bool first = true;
    while (i < line.size()) {
        std::size_t e = i;
        while (e < line.size() && static_cast<unsigned char>(line[e]) > ' ' && (first || line[e] != '(')) ++e;
        if (e > i) tokens.push_back(line.substr(i, e - i));
        first = false;
        i = e;
        while (i < line.size() && (static_cast<unsigned char>(line[i]) <= ' ' || line[i] == '(')) ++i;
    }
    return tokens;
}

}  // namespace

// --- input file --------------------------------------------------------------------------------

void combi_input_read(const char* file, CombiInput* in) {
    if (!in) return;
    // A negative capacity counts as 0. The request flags and the capacity are the caller's input
    // in the same struct that carries the results, so they are copied over before the old results
    // are thrown away.
    const int capacity = std::max(in->path_capacity, 0);
    // Fresh outputs, the requests kept.
    CombiInput fresh;
    fresh.want_codes = in->want_codes;
    fresh.want_references = in->want_references;
    fresh.want_names = in->want_names;
    fresh.want_thresholds = in->want_thresholds;
    fresh.want_paths = in->want_paths;
    fresh.want_structure_codes = in->want_structure_codes;
    fresh.want_boxes = in->want_boxes;
    fresh.path_capacity = capacity;
    *in = std::move(fresh);
    DovFile f = open_for_reading(file);
    // After a failed open the caller sees empty lists and zero counts, without the empty closing
    // elements that are added at the end of a normal read.
    if (!f) {
        const std::string text = std::string("Can't open ") + (file ? file : "") + " for reading";
        msg_info(text.c_str());
        return;
    }
    bool fragments = false, thresholds = false, filelist = false, volratios = false, exclusions = false;
    std::string line;
    while (io_line(f.get(), &line, kCombiLineChars)) {
        if (line.empty() || line[0] == '#' || line[0] == '\n' || line[0] == '\r') continue;
        if (std::all_of(line.begin(), line.end(), [](char c) { return c == ' '; })) continue;
        // Keywords are recognised anywhere in a line, and the first match in this order wins. A
        // keyword line only switches a block on; END switches all of them off.
        if (has(line, "FRAGMENTS")) fragments = true;
        else if (has(line, "THRESHOLD")) thresholds = true;
        else if (has(line, "FILELIST")) filelist = true;
        else if (has(line, "VOLRATIOS")) volratios = true;
        else if (has(line, "EXCLUSIONS")) exclusions = true;
        else if (has(line, "USER-DEFINED-ALGEBRA")) continue;
        else if (has(line, "END")) fragments = thresholds = filelist = volratios = exclusions = false;
        else {
            while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ') line.pop_back();
            // If several blocks are on because no END stood between them, the first matching
            // branch gets the line. Thresholds are read only along with codes, since they are
            // checked against the fragment count.
            if (fragments && in->want_codes) parse_fragment_line(line, in);
            else if (thresholds && in->want_thresholds && in->want_codes) parse_threshold_line(line, in);
            else if (filelist && in->want_paths) parse_spectrum_line(line, in);
            else if (exclusions && in->want_boxes) parse_box_line(line, in);
        }
    }
    (void)volratios;  // its lines change nothing
    // An empty string closes each requested list, so paths holds path_count + 1 elements. Use
    // path_count, not the size of the vector, as the number of spectra.
    if (in->want_paths) in->paths.emplace_back();
    if (in->want_structure_codes) in->structure_codes.emplace_back();
}

// Returns -1 when the file cannot be opened or has no FILELIST line, 0 when the block yields no
// spectrum, and otherwise the number of entries.
int dov_read_input_filelist(DovState* s) {
    if (!s || s->input_file.empty()) return -1;
    DovFile f = open_for_reading(s->input_file.c_str());
    if (!f) {
        const std::string text = "Can't open " + s->input_file + " for reading";
        msg_info(text.c_str());
        return -1;
    }
    std::string line;
    bool found = false;
    while (io_line(f.get(), &line, kFilelistLineChars))
        if (has(line, "FILELIST") && (line.empty() || line[0] != '#')) {
            found = true;
            break;
        }
    if (!found) return -1;
    const int n = read_filelist_block(f.get(), s);
    if (n == 0) return 0;
    read_exclusion_block(f.get(), s);
    // The count is set only after both blocks are read. dov_find_entry_molecules comes last
    // because the entries and their count must be in place by then.
    s->entry_count = n;
    dov_find_entry_molecules(s);
    return n;
}

// A null message suppresses the corresponding notice; the caller learns of the failure from the
// empty handle either way.
DovFile open_named_input(const char* name, const char* empty_message, const char* open_message) {
    if (!name || !name[0]) {
        if (empty_message) msg_info(empty_message);
        return DovFile(nullptr, &std::fclose);
    }
    DovFile f = open_for_reading(name);
    if (!f && open_message) msg_info(open_message);
    return f;
}

int file_seek_line_with(std::FILE* file, const char* word) {
    if (!file || !word) return 0;
    // Searches from the top wherever the file stood. On success the file is left just behind the
    // line found, so the caller can go on with the first line of the block.
    std::rewind(file);
    std::string line;
    while (io_line(file, &line, kFragmentLineChars))
        if (has(cleaned(line), word)) return 1;
    return 0;
}

int zanthe_input_read_fragments(const char* file, std::vector<std::string>* codes, std::vector<std::string>* names,
                                int* count) {
    // The count is cleared before anything can fail, while codes and names are written only on
    // success. All three outputs may be null.
    if (count) *count = 0;
    DovFile f = open_named_input(file, "invalid filename for Zanthe input file", "unable to open Zanthe input file");
    if (!f) return -1;
    if (!file_seek_line_with(f.get(), "FRAGMENTS")) {
        msg_info("fragment list not found");
        return -1;
    }
    std::vector<std::string> c, n;
    std::string line;
    while (io_line(f.get(), &line, kFragmentLineChars)) {
        line = cleaned(line);
        if (line.empty()) continue;
        if (has(line, "END")) break;
        // Fragments beyond the maximum are read over, not treated as an error.
        if (static_cast<int>(c.size()) >= kZantheMaxFragments) continue;
        std::size_t e = 0;
        while (e < line.size() && line[e] != ' ' && line[e] != '\t') ++e;
        c.push_back(line.substr(0, e));
        // The name is what follows the first "=" of the cleaned line, whatever word stands before
        // it. A fragment without "=" gets an empty name, so both lists keep the same length.
        const std::size_t eq = line.find('=');
        n.push_back(eq != std::string::npos ? line.substr(eq + 1) : std::string());
    }
    if (c.empty()) {
        msg_info("no fragments found");
        return -1;
    }
    if (count) *count = static_cast<int>(c.size());
    if (codes) *codes = std::move(c);
    if (names) *names = std::move(n);
    return 0;
}

// Replaces the lines of the FRAGMENTS block and leaves the text around it as it was. The new
// content is built completely in memory and then put in place in one step, so a failure on the way
// leaves the input file unchanged.
int zanthe_input_write_assignments(const char* file, const std::vector<std::string>& codes,
                                   const std::vector<std::string>& names, int count) {
    if (!file || !file[0]) {
        msg_info("invalid filename for Zanthe input file");
        return -1;
    }
    // The old file stays as "tmp_zanthe" in the session folder.
    char copy[kSessionPathSize] = {};
    // Copying has to succeed before anything else, because the text is then read from the copy and
    // not from the file about to be replaced.
    if (session_file_path(copy, sizeof copy, "tmp_zanthe") != 0 || io_copy_file(file, copy) < 0) {
        const std::string text = std::string("unable to write assignments to disk\n") + copy;
        msg_info(text.c_str());
        return -1;
    }
    DovFile in = open_named_input(copy, "invalid filename for Zanthe input file", "unable to open Zanthe input file");
    if (!in) return -1;
    std::string out, line;
    bool block = false;
    while (!(line = raw_line(in.get())).empty()) {
        out += line;
        if (has(line, "FRAGMENTS")) {
            block = true;
            break;
        }
    }
    if (!block) {
        msg_info("fragment list not found");
        return -1;
    }
    // The old fragment lines up to and including their END go.
    while (!(line = raw_line(in.get())).empty())
        if (has(line, "END")) break;
    // A count larger than either list is cut to the shorter one, and a negative count writes an
    // empty block.
    const int n = std::clamp(count, 0, static_cast<int>(std::min(codes.size(), names.size())));
    for (int k = 0; k < n; ++k) {
        // Cleaning may leave nothing of a name; the line then holds only the code, without
        // "name=". A name read back by zanthe_input_read_fragments is the text after that "=".
        const std::string name = cleaned(names[static_cast<std::size_t>(k)]);
        out += codes[static_cast<std::size_t>(k)];
        if (!name.empty()) out += " name=" + name;
        out += '\n';
    }
    // The old END was dropped with the old lines, so it is written anew before the rest of the
    // file follows.
    out += "END\n";
    while (!(line = raw_line(in.get())).empty()) out += line;
    if (replace_file_atomically(file, out) != 0) {
        const std::string text = std::string("unable to store Zanthe input file\n") + file;
        msg_info(text.c_str());
        return -1;
    }
    return 0;
}

// --- structure codes ---------------------------------------------------------------------------

std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    std::size_t i = skip_blanks(text, 0);
    while (i < text.size()) {
        const std::size_t e = word_end(text, i);
        words.push_back(text.substr(i, e - i));
        i = skip_blanks(text, e);
    }
    return words;
}

// Compares whole words: "AB" is found in "AB C" but not in "ABC D".
int code_has_word(const std::string& code, const std::string& word) {
    for (const std::string& w : split_words(code))
        if (w == word) return 1;
    return 0;
}

// The search ends at the first empty code, which acts as the end mark of the list. Anything behind
// it is not looked at.
int code_list_find_word(const std::vector<std::string>& codes, const std::string& word) {
    for (std::size_t i = 0; i < codes.size() && !codes[i].empty(); ++i)
        if (code_has_word(codes[i], word)) return static_cast<int>(i);
    return -1;
}

// The whole name must match exactly. As in code_list_find_word, an empty element ends the list, so
// an empty name is never found.
int name_list_index(const std::vector<std::string>& names, const std::string& name) {
    for (std::size_t i = 0; i < names.size() && !names[i].empty(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    return -1;
}

// --- DOV result file ---------------------------------------------------------------------------

void result_key_string(std::FILE* f, const char* key, const std::string& fallback, std::string* value) {
    if (!value) return;
    std::string line;
    if (!find_key_line(f, key, &line)) {
        *value = fallback;
        return;
    }
    // The value is everything after the first "=" without leading blanks, further "=" signs
    // included, so a path like "/a/b=c" stays whole. A key line without "=" empties the value; the
    // fallback is only for an absent key.
    const std::size_t eq = line.find('=');
    *value = eq == std::string::npos ? std::string() : dov_cut(line.substr(skip_blanks(line, eq + 1)), kDovPathChars);
}

void result_key_int(std::FILE* f, const char* key, int fallback, int* value) {
    if (!value) return;
    std::string line;
    // The fallback applies both when the key is absent and when its value is no number. A null
    // file behaves like an absent key.
    int v = fallback;
    if (find_key_line(f, key, &line) && !leading_number(number_text(line), &v)) v = fallback;
    *value = v;
}

void result_key_double(std::FILE* f, const char* key, double fallback, double* value) {
    if (!value) return;
    std::string line;
    double v = fallback;
    if (find_key_line(f, key, &line) && !leading_real(number_text(line), &v)) v = fallback;
    *value = v;
}

// Read as a double and narrowed afterwards, so result_key_double alone decides about absent and
// unreadable values.
void result_key_float(std::FILE* f, const char* key, double fallback, float* value) {
    if (!value) return;
    double v = fallback;
    result_key_double(f, key, fallback, &v);
    *value = static_cast<float>(v);
}

void result_key_yes(std::FILE* f, const char* key, int fallback, int* value) {
    if (!value) return;
    // Once the key is there the fallback no longer matters: a line without "YES" means 0, whatever
    // else it says.
    std::string line;
    *value = find_key_line(f, key, &line) ? (has(line, "YES") ? 1 : 0) : fallback;
}

void dov_read_result_weights(std::FILE* f, DovState* s) {
    if (!f || !s) return;
    // A weight that the file does not name becomes 0, so nothing of the previous weights remains.
    // The complete set is saved only after the loops.
    for (int g = 0; g < 5; ++g)
        for (int k = 0; k < 4; ++k)
            result_key_yes(f, kWeightKeys[g * 4 + k], 0, &s->weights[static_cast<std::size_t>(kKeyGroups[g] * 4 + k)]);
    dov_save_result_weights(s);
}

int dov_read_result_header(std::FILE* f, DovState* s) {
    if (!f || !s) return -1;
    // Cleared first, so a rejected file leaves the state without entries.
    s->entry_count = 0;
    int modes = 0;
    result_key_int(f, "calculation_modes", 0, &modes);
    // The file must agree with the state on whether this is a DOV run. Both mismatches return
    // before any setting is taken over.
    if ((s->calculation_modes & kCalcDov) != 0 && (modes & kCalcDov) == 0) {
        msg_info("not a valid DOV result file");
        return -1;
    }
    if ((s->calculation_modes & kCalcDov) == 0 && (modes & kCalcDov) != 0) {
        msg_info("not a valid Zanthe result file");
        return -1;
    }
    // From here on the modes of the file apply. dov_read_result_lines needs them to know which
    // verdict columns the table has.
    s->calculation_modes = modes;
    s->last_run_modes = modes;
    // These paths pass their present value as the fallback, so a file without the key leaves them
    // alone. The numeric settings further down mostly fall back to 0 instead.
    result_key_string(f, "file_containing_the_list", s->input_file, &s->input_file);
    result_key_string(f, "file_containing_the_patterns", s->run_pattern_file, &s->run_pattern_file);
    result_key_string(f, "Zanthe_list", s->library_list, &s->library_list);
    result_key_string(f, "Zanthe_table", s->library_table, &s->library_table);
    result_key_string(f, "file_containing_the_method", s->method_file, &s->method_file);
    int count = 0;
    result_key_int(f, "number_of_experiments", 0, &count);
    s->entry_count = std::min(count, kDovMaxEntries);
    result_key_int(f, "create_Zanthe_plot", 0, &s->create_plot);
    result_key_yes(f, "use_core_fragment", 0, &s->use_core_fragment);
    result_key_yes(f, "use_exclusions", 0, &s->use_exclusions);
    result_key_int(f, "Zanthe_plot_generation", 0, &s->plot_generation);
    result_key_int(f, "Zanthe_verification_mode", 0, &s->verification_mode);
    // A second key for the same switch. Its fallback is the value just read from
    // "create_Zanthe_plot", so it must come after that line; if both keys are present, this one
    // wins.
    result_key_int(f, "create zanthe plot", s->create_plot, &s->create_plot);
    result_key_int(f, "pattern_file_mode", 2, &s->pattern_file_mode);
    result_key_float(f, "peak_epsilon_w1", 0, &s->peak_epsilon_w1);
    result_key_float(f, "peak_epsilon_w2", 0, &s->peak_epsilon_w2);
    result_key_float(f, "min._aromatic_box_w1", 0, &s->aromatic_box_w1);
    result_key_float(f, "min._aromatic_box_w2", 0, &s->aromatic_box_w2);
    result_key_float(f, "min._aliphatic_box_w1", 0, &s->aliphatic_box_w1);
    result_key_float(f, "min._aliphatic_box_w2", 0, &s->aliphatic_box_w2);
    result_key_float(f, "noise_factor", 0, &s->noise_factor);
    result_key_float(f, "noise:left_border", 0, &s->noise_left);
    result_key_float(f, "noise:right_border", 0, &s->noise_right);
    result_key_float(f, "noise:bottom_border", 0, &s->noise_bottom);
    result_key_float(f, "noise:top_border", 0, &s->noise_top);
    result_key_float(f, "Zanthe_multiplication_factor", 0, &s->multiplication_factor);
    result_key_float(f, "Zanthe_threshold", 0, &s->threshold);
    dov_read_result_weights(f, s);
    return 0;
}

int dov_read_result_lines(std::FILE* f, DovState* s) {
    // The header supplies the number of rows to expect and the modes that decide their columns, so
    // it must be read before the table.
    if (dov_read_result_header(f, s) != 0 || s->entry_count < 1) return -1;
    std::rewind(f);
    std::string line;
    // The rows start directly below the first line with "no.". If there is no such line, the file
    // is at its end and the loop below sets entry_count to 0.
    while (io_line(f, &line, kResultLineChars))
        if (has(line, "no.")) break;
    const int wanted = s->entry_count;
    for (int i = 0; i < wanted; ++i) {
        if (!io_line(f, &line, kResultLineChars)) {
            // A table shorter than the header promised is no error: the count is cut to the rows
            // that were read.
            s->entry_count = i;
            break;
        }
        const std::vector<std::string> t = table_tokens(line);
        // A column beyond the end of the row gives an empty string, whose element 0 is the zero
        // character, so the [0] below is valid for short rows too.
        auto token = [&t](std::size_t k) { return k < t.size() ? t[k] : std::string(); };
        DovResultEntry& e = s->entries[static_cast<std::size_t>(i)];
        e = DovResultEntry{};
        int number = 0;
        leading_number(token(0), &number);
        e.number = number;
        e.spectrum = token(1);
        std::replace(e.spectrum.begin(), e.spectrum.end(), '\\', '/');
        // Columns move up when a mode is off. With both modes on, tokens 2, 3 and 4 are the
        // overall, Zanthe and external verdicts; with only the external mode, its verdict is token
        // 3.
        std::size_t next = 2;
        e.overall_verdict = dov_verdict_code(token(next++)[0]);
        if (s->calculation_modes & kCalcZanthe) e.verdict = dov_verdict_code(token(next++)[0]);
        if (s->calculation_modes & kCalcExternal) e.external_verdict = dov_verdict_code(token(next++)[0]);
    }
    if (s->entry_count < kDovMaxEntries) s->entries[static_cast<std::size_t>(s->entry_count)].number = 0;
    dov_find_entry_molecules(s);
    return 0;
}

int dov_read_result_file(DovState* s) {
    if (!s || s->result_file.empty()) return -1;
    DovFile f = open_for_reading(s->result_file.c_str());
    if (!f) return -1;
    std::string first;
    // The title line identifies the file before the state is touched. The position after it does
    // not matter, as the key lookups rewind.
    if (!io_line(f.get(), &first, 256) || !has(first, "Automated Structure Verification")) return -1;
    return dov_read_result_lines(f.get(), s);
}

// --- Zanthe result tables -------------------------------------------------------------------------

namespace {

// Much longer than the other limits, because a summary line carries one word for each pattern.
constexpr std::size_t kTableLineChars = 10000;

// What one read of the tables found, stored only when complete.
struct ZantheRead {
    // In the order factor, left, right, bottom, top, which is the order of the keys in
    // read_noise_settings and of the copy in zanthe_result_read.
    float noise[5] = {0, 0, 0, 0, 0};
    std::vector<std::string> names;
    std::vector<int> numbers, verdicts;
    std::vector<std::vector<std::uint8_t>> presence;
    std::vector<std::string> codes, found;
};

void read_noise_settings(std::FILE* f, ZantheRead* r) {
    static const char* const kKeys[5] = {"noise-factor          :", "left of noise area    :",
                                         "right of noise area   :", "bottom of noise area  :",
                                         "top of noise area     :"};
    std::string line;
    int k = 0;
    while (k < 5 && io_line(f, &line, kTableLineChars)) {
        // Only lines that have text in their first column count. The first five of them are
        // matched with the keys strictly in order.
        if (line.empty() || line[0] == ' ') continue;
        const std::size_t n = std::strlen(kKeys[k]);
        double value = 0.0;
        if (line.compare(0, n, kKeys[k]) == 0 && leading_real(std::string_view(line).substr(n), &value))
            r->noise[k] = static_cast<float>(value);
        // The key advances even if the line did not match, so an unexpected line uses up its key
        // and that setting stays 0; it is not searched for further down.
        ++k;
    }
}

// One summary line into the read area; false when it ends before every
// pattern has its word.
bool read_summary_line(const std::string& line, ZantheRead* r) {
    // With the names A and B, the line "x 4 + C1 C2 + -" gives number 4, a positive verdict, the
    // code "C1 C2 ", the flags 1 and 0 and the found list "A ".
    const std::vector<std::string> w = split_words(line);
    if (w.size() < 3) return false;
    int number = 0;
    leading_number(w[1], &number);
    std::size_t k = 3;
    std::string code;
    // The code may have several words. It ends at the first word that starts with "+" or "-",
    // where the pattern flags begin, so no word of the code may start with either sign.
    for (; k < w.size() && w[k][0] != '+' && w[k][0] != '-'; ++k) code += w[k] + " ";
    std::vector<std::uint8_t> flags;
    std::string found;
    for (const std::string& name : r->names) {
        if (k >= w.size()) return false;
        const bool present = w[k++] == "+";
        flags.push_back(present ? 1 : 0);
        if (present) found += name + " ";
    }
    // Stored only after all patterns had their flag, so the five lists always have the same
    // length.
    r->numbers.push_back(number);
    r->verdicts.push_back(w[2] == "+" ? kVerdictPositive : w[2] == "-" ? kVerdictNegative : kVerdictUnclear);
    r->codes.push_back(dov_cut(code, kDovCodeChars));
    r->presence.push_back(std::move(flags));
    r->found.push_back(std::move(found));
    return true;
}

int read_summary_table(const std::string& file, int count, ZantheRead* r) {
    DovFile f = open_for_reading(file.c_str());
    if (!f) return -1;
    // The last header line of the file: "data", the label, the names.
    std::string line;
    long header_end = -1;
    while (io_line(f.get(), &line, kTableLineChars)) {
        if (line.empty() || line[0] == ' ') continue;
        const std::vector<std::string> w = split_words(line);
        if (w.empty()) return -1;
        if (w[0] != "data") continue;
        header_end = std::ftell(f.get());
        // Each further "data" line starts the names afresh, and the offset behind it is
        // remembered; after the loop both belong to the last header. Names begin at the fifth
        // word: "data a b c P Q" gives P and Q.
        r->names.clear();
        for (std::size_t k = 4; k < w.size() && r->names.size() < kDovMaxFragmentNames; ++k)
            r->names.push_back(dov_cut(w[k], kDovNameChars));
    }
    if (header_end < 0 || std::fseek(f.get(), header_end, SEEK_SET) != 0) return -1;
    // The rows must follow the header without a gap, one per spectrum. A blank, indented or
    // incomplete line before count is reached fails the whole read.
    for (int i = 0; i < count; ++i) {
        if (!io_line(f.get(), &line, kTableLineChars) || line.empty() || line[0] == ' ') return -1;
        if (!read_summary_line(line, r)) return -1;
    }
    return 0;
}

}  // namespace

int zanthe_result_read(const char* directory, int spectrum_count, DovState* s, const char* summary_table) {
    if (!directory || !s || spectrum_count < 1) return -1;
    const int count = std::min(spectrum_count, kDovMaxEntries);
    const std::string dir = directory;
    // Both tables are read into this local object first. A failure in either one returns with the
    // state still holding its previous results.
    ZantheRead r;
    {
        DovFile all = open_for_reading((dir + "/Zanthe_Result.all").c_str());
        if (!all) return -1;
        read_noise_settings(all.get(), &r);
    }
    // The noise settings come from Zanthe_Result.all, the verdicts and patterns from the short
    // table. A caller may name another summary table, but the .all file is still taken from the
    // directory.
    const std::string summary = summary_table ? summary_table : dir + "/Zanthe_Result.short";
    if (read_summary_table(summary, count, &r) != 0) return -1;
    s->noise_factor = r.noise[0];
    s->noise_left = r.noise[1];
    s->noise_right = r.noise[2];
    s->noise_bottom = r.noise[3];
    s->noise_top = r.noise[4];
    s->result_pattern_names = r.names;
    s->result_pattern_count = static_cast<int>(r.names.size());
    // Sized to the spectra just read, which also removes rows of a longer earlier result. The
    // other per-spectrum members are overwritten only up to count.
    s->presence.assign(static_cast<std::size_t>(count), {});
    for (int i = 0; i < count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        s->result_numbers[k] = r.numbers[k];
        s->result_verdicts[k] = r.verdicts[k];
        s->result_codes[k] = r.codes[k];
        s->presence[k] = std::move(r.presence[k]);
        s->found_patterns[k] = std::move(r.found[k]);
    }
    return 0;
}

// Needs the entries to be loaded already, as their number decides how many rows are read. Row i
// belongs to entry i by position alone; the names are not compared.
int dov_load_zanthe_results(DovState* s, const char* summary_table) {
    if (!s || s->entry_count < 1) return -1;
    if (zanthe_result_read(s->result_directory.c_str(), s->entry_count, s, summary_table) != 0) return -1;
    for (int i = 0; i < s->entry_count && i < kDovMaxEntries; ++i)
        s->entries[static_cast<std::size_t>(i)].verdict = s->result_verdicts[static_cast<std::size_t>(i)];
    // The mode bit and the verdicts are both set before the combination, which comes last.
    s->calculation_modes |= kCalcZanthe;
    dov_combine_entry_verdicts(s);
    return 0;
}

// The 0-based position of the first "+", "-" or "?": "ab+" gives 2. A line without a sign gives
// its length, so "abc" gives 3, and an empty line gives -1.
int result_line_sign_pos(const std::string& line) {
    if (line.empty()) return -1;
    const std::size_t i = line.find_first_of("+-?");
    return static_cast<int>(i == std::string::npos ? line.size() : i);
}

// Copies Zanthe_Result.all with the verdict signs replaced by those in result_verdicts, which must
// be filled first. The text is collected in memory and written at the end.
int write_new_zanthe_result(const char* output, const char* mode, DovState* s) {
    if (!s) return -1;
    const std::string table = s->result_directory.empty() ? "" : s->result_directory + "/Zanthe_Result.all";
    if (table.empty()) {
        msg_info("Internal error-1 in write_new_zanthe_result()");
        return -1;
    }
    DovFile in = open_for_reading(table.c_str());
    if (!in) {
        file_error("Can not read Zanthed result file", table.c_str());
        return -1;
    }
    if (!output || !output[0]) {
        msg_info("Internal error-2 in write_new_zanthe_result()");
        return -1;
    }
    // A new file (mode "w") replaces the old one only once complete; other
    // modes append.
    const std::string how = mode && mode[0] ? mode : "w";
    // Only the first letter of the mode is tested. When replacing, no stream is opened and the
    // handle stays empty.
    const bool replace = how[0] == 'w';
    DovFile out(replace ? nullptr : std::fopen(output, how.c_str()), &std::fclose);
    if (!replace && !out) {
        file_error("Can not write modified Zanthed result file", output);
        return -1;
    }
    const int count = std::min(s->entry_count, kDovMaxEntries);
    int current = 0;
    std::string text;
    for (std::string line = raw_line(in.get()); !line.empty(); line = raw_line(in.get())) {
        // Copying ends at the first line that begins with a sign; that line and all after it are
        // left out of the output.
        if (std::string_view("+-?").find(line[0]) != std::string_view::npos) break;
        // The entry's line: its short name first, the verdict the first sign
        // of the summary text after it.
        const std::vector<std::string> w = split_words(line);
        // The test of count also guards the modulo below against a division by zero.
        if (count > 0 && !w.empty()) {
            char name[kDovPathChars + 1] = "";
            spectrum_short_name(s->entries[static_cast<std::size_t>(current)].spectrum.c_str(), name);
            if (name[0] && w[0] == name) {
                // Searching behind the name protects signs within it: for "a-1 text +" the "+" is
                // changed, not the "-".
                const std::size_t after = line.find(w[0]) + w[0].size();
                const std::size_t sign = line.find_first_of("+-?", after);
                const int v = s->result_verdicts[static_cast<std::size_t>(current)];
                // Verdict 1 is written as "+", 0 as "-" and 2 as "?". With any other value the
                // line keeps the sign it had.
                if (sign != std::string::npos && v >= 0 && v <= 2) line[sign] = v == 1 ? '+' : v == 0 ? '-' : '?';
                // The table must list the spectra in the order of the entries, since only the
                // current name is compared. After the last entry the search starts again with the
                // first, so a repeated listing is updated as well.
                current = (current + 1) % count;
            }
        }
        text += line;
    }
    const bool written = replace ? replace_file_atomically(output, text) == 0
                                 : std::fwrite(text.data(), 1, text.size(), out.get()) == text.size();
    if (!written) {
        file_error("Can not write modified Zanthed result file", output);
        return -1;
    }
    return 0;
}

// --- external results ----------------------------------------------------------------------------

namespace {

// The entry a verdict line sets, -1 for none.
int external_entry(const DovState* s, int mode, const std::string& line, std::size_t word, int order) {
    const int count = std::min(s->entry_count, kDovMaxEntries);
    // Mode 0 looks for the text behind the sign within the structure codes: "+ ABC" matches an
    // entry with the code "ABC 2". Mode 1 compares the next word with the spectrum paths. In both,
    // the first matching entry wins.
    if (mode == 0) {
        std::string rest = word < line.size() ? line.substr(word + 1) : "";
        while (!rest.empty() && static_cast<unsigned char>(rest.back()) <= ' ') rest.pop_back();
        for (int i = 0; i < count; ++i)
            if (has(s->entries[static_cast<std::size_t>(i)].structure_code, rest.c_str())) return i;
        return -1;
    }
    if (mode == 1) {
        const std::size_t b = skip_blanks(line, word);
        const std::string path = line.substr(b, word_end(line, b) - b);
        for (int i = 0; i < count; ++i)
            if (path_equal(path.c_str(), s->entries[static_cast<std::size_t>(i)].spectrum.c_str()) == 1) return i;
        return -1;
    }
    // In the other modes the position counts: the first verdict line goes to entry 0, the next to
    // entry 1, and lines beyond the last entry are ignored.
    return order < count ? order : -1;
}

}  // namespace

int dov_import_external_results(DovState* s, int mode, int keep) {
    if (!s || s->external_results_file.empty()) return -1;
    DovFile f = open_for_reading(s->external_results_file.c_str());
    if (!f) return -1;
    std::string line;
    bool found = false;
    while (!found && io_line(f.get(), &line, 256)) found = has(line, "EXTERN_RESULTS");
    // Without keep, old external verdicts are cleared before the import, so an entry the file does
    // not mention ends up unclear. This happens even if the file has no EXTERN_RESULTS line.
    if (!keep)
        for (DovResultEntry& e : s->entries) e.external_verdict = kVerdictUnclear;
    int stored = 0, order = 0;
    while (found && io_line(f.get(), &line, 256)) {
        if (has(line, "END")) break;
        if (line.empty() || line[0] == '#') continue;
        int code = -1;
        switch (line[0]) {
            case '+': code = kVerdictPositive; break;
            case '-': code = kVerdictNegative; break;
            case '?': code = kVerdictUnclear; break;
            case 'E': code = kVerdictNoMs; break;
            // An unknown first character stops the import with -1. Verdicts stored from earlier
            // lines remain.
            default: return -1;
        }
        const std::size_t word = word_end(line, 0);
        // The order grows with each verdict line, matched or not, so it stays the position of the
        // line within the block; comments and empty lines do not count.
        const int i = external_entry(s, mode, line, word, order++);
        if (i < 0) continue;
        s->entries[static_cast<std::size_t>(i)].external_verdict = code;
        ++stored;
    }
    // Finding no match is reported to the user but still returns 0; -1 is kept for a file that
    // cannot be opened or has an unknown verdict sign, and for a state without a file name.
    if (stored == 0)
        msg_info(mode == 0 || mode == 1 ? "Import external results:\nFilenames do not match"
                                        : "Import external results:\nnothing imported");
    return 0;
}
