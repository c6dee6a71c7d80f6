/*
 * Turns the value of an input keyword into a list of data set paths held in the BatchContext, one
 * list per input. The value is tested for its kind, from the spectra base query down to a plain
 * path, and the matching reader appends entries until the list is full. The context holds raw
 * pointers only; the texts belong to a store keyed by the context's address, so batch_free_inputs
 * has to run before the context goes away. Problems are counted in error_count, some with a code
 * and reason too, and the caller reads them from there. Entries of the first list are then handed
 * out one by one through a cursor.
 */
#include "tools/batch_inputs.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/l_proc_lib.h"
#include "vuvod/SampleRun.h"
#include "forms/batch_keywords.h"
#include "vuvod/vuvod_select.h"

namespace {

using EntryStore = std::array<std::vector<std::unique_ptr<char[]>>, 2>;

// The entry texts of each run's two lists.
std::map<const BatchContext*, EntryStore>& entry_store() {
    // Built on first use, so no other static object's construction order matters. Index 0 holds
    // the texts of the first list, index 1 those of the second.
    static std::map<const BatchContext*, EntryStore> store;
    return store;
}

// A view of one list inside the context, so that the code below works on either list through the
// same two pointers; writing through count changes the context itself.
struct ListRef {
    char** entries;
    int* count;
};

// Only 2 selects the second list; every other value means the first, and the other which tests in
// this namespace follow the same rule.
ListRef list_of(BatchContext* c, int which) {
    if (which == 2) return {c->input2_list, &c->input2_count};
    return {c->input_list, &c->input_count};
}

// Empties a list before it is read anew or freed. The pointers in the context are nulled before
// the texts they point to are released, so no entry is left dangling.
void clear_list(BatchContext* c, int which) {
    ListRef list = list_of(c, which);
    // The whole array is nulled, not just the first count entries, because batch_next_input also
    // takes a null entry as the end.
    std::fill(list.entries, list.entries + kBatchMaxInputs, nullptr);
    *list.count = 0;
    // The cursor belongs to the first list alone; clearing the second must not restart the
    // delivery.
    if (which != 2) c->input_next = 0;
    auto found = entry_store().find(c);
    if (found != entry_store().end()) found->second[which == 2 ? 1 : 0].clear();
}

// The filling of one list by one reader: the entries left out because the
// list was full.
struct ListFill {
    // Grows by one for each entry refused because the list is full; a path that is too long is not
    // counted here.
    int left_out = 0;
};

// Appends one path; false when the list is full (one input error counted
// for the first entry left out) or the path does not fit (one error).
bool add_entry(BatchContext* c, int which, const std::string& path, ListFill* fill) {
    // The checks run before anything is changed, so a refused entry leaves list, count and store
    // as they were.
    ListRef list = list_of(c, which);
    if (*list.count >= kBatchMaxInputs) {
        // The post-increment makes the test true for the first refused entry only: 40 entries too
        // many count as one input error, yet left_out ends at 40.
        if (fill->left_out++ == 0) ++c->error_count;
        return false;
    }
    // A path as long as the buffer is refused as well, since the terminator needs the last byte.
    if (path.size() >= static_cast<std::size_t>(kBatchPathSize)) {
        ++c->error_count;
        return false;
    }
    auto text = std::make_unique<char[]>(kBatchPathSize);
    str_copy_n(text.get(), path, kBatchPathSize);
    list.entries[*list.count] = text.get();
    ++*list.count;
    // Moving the unique_ptr hands over ownership but leaves the characters where they are, so the
    // pointer just stored in the list stays valid, also when the vector grows later.
    entry_store()[c][which == 2 ? 1 : 0].push_back(std::move(text));
    return true;
}

// After a reader: a list cut at the limit says so in the protocol, with
// the number of entries the input named.
void report_left_out(BatchContext* c, int which, const ListFill& fill) {
    // Must follow the last add_entry of a reader, because the total is the stored count plus
    // left_out: a full list with 3 refused entries reports the limit plus 3.
    if (fill.left_out == 0) return;
    c->error_code = -1;
    std::snprintf(c->reason, sizeof c->reason, "input list of %d data sets is longer than the limit of %d",
                  *list_of(c, which).count + fill.left_out, kBatchMaxInputs);
}

// One line without its line end; false at the end of the file. Only the
// first limit characters are kept.
bool read_list_line(std::FILE* file, std::size_t limit, std::string* line) {
    line->clear();
    int ch = 0;
    bool any = false;
    // Characters beyond the limit are still consumed, so the next call starts at the next line and
    // not in the middle of this one.
    while ((ch = std::fgetc(file)) != EOF) {
        // Set before the line end is tested, so an empty line returns true with empty text and
        // only a read that meets the end of the file at once returns false.
        any = true;
        if (ch == '\n') break;
        if (line->size() < limit) line->push_back(static_cast<char>(ch));
    }
    while (!line->empty() && line->back() == '\r') line->pop_back();
    return any;
}

// The first line of a file, at most 127 characters; reading stops there so
// that a large binary data file is not read through.
std::string first_line(const char* path) {
    // A file that can't be opened gives an empty line, which makes each of the list file tests
    // below answer no.
    std::string line;
    std::FILE* file = std::fopen(path, "r");
    if (!file) return line;
    int ch = 0;
    while (line.size() < 127 && (ch = std::fgetc(file)) != EOF && ch != '\n') line.push_back(static_cast<char>(ch));
    std::fclose(file);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Binary data (a spectrum file itself) holds control bytes; a list file's
// line does not.
bool is_text_line(const std::string& line) {
    // The cast keeps bytes above 127 from turning negative where char is signed; they pass as
    // text. An empty line passes too, so callers need a further test.
    return std::none_of(line.begin(), line.end(), [](char ch) {
        const auto u = static_cast<unsigned char>(ch);
        return u < 32 && u != '\t' && u != '\r';
    });
}

bool has_letter(const std::string& line) {
    return std::any_of(line.begin(), line.end(), [](char ch) { return ch >= 'A' && ch <= 'z'; });
}

// Splits at runs of blanks and tabs; leading and trailing ones give no empty words, so the word
// count can be relied on.
std::vector<std::string> split_words(const std::string& line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

std::string forward_slashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The error_code overload answers false for an unreachable path where the other one would throw.
bool file_exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// Null for kind 0, the state of an input that was not read or not accepted; the status line then
// leaves out the brackets.
const char* kind_text(int kind) {
    switch (kind) {
    case kBatchInputSpectrum: return "spectrum";
    case kBatchInputSampleRun: return "SampleRun";
    case kBatchInputFileList: return "FileList";
    case kBatchInputMeridalList: return "MERIDAL list file";
    case kBatchInputSpectraBase: return "Spectra Base";
    case kBatchInputTextFile: return "text file";
    default: return nullptr;
    }
}

// Sample-run input: the rack selection, then the protocol's spectra.
int read_sample_run_input(BatchContext* c, int which, const char* path) {
    // A refused selection ends with kind 0 and an empty list, before the file is read any further.
    if (!batch_kw_rack_selection(c)) return 0;
    std::vector<SampleRunRack> racks;
    // With an automatic rack number the pointer is null and the rack list is passed on empty.
    if (c->rack_number_selected)
        racks.push_back({*c->rack_number_selected, c->rack_label_selected, c->rack_type_selected});
    std::vector<std::string> paths;
    sample_run_spectra(path, 3, racks, &paths, nullptr, nullptr);
    ListFill full;
    for (const std::string& p : paths) {
        std::fputs((p + "\n").c_str(), stdout);
        add_entry(c, which, p, &full);
    }
    report_left_out(c, which, full);
    // An empty list can't have refused entries for being full, so this reason doesn't replace the
    // one from report_left_out.
    if (*list_of(c, which).count == 0) batch_no_spectra_error(c, "Sample Run");
    return kBatchInputSampleRun;
}

// Decides the kind of an input value and fills the list.
int read_input(BatchContext* c, int which, const char* value) {
    // The order of the tests matters. The spectra base value is recognised by its text and needs
    // no file; the MERIDAL test comes last because any text line of five words satisfies it, which
    // a header line of another list kind could do as well.
    if (is_from_vuvod(value)) {
        const int accepted = which == 2 ? batch_kw_vuvod_query2(c) : batch_kw_vuvod_query(c);
        if (!accepted) return 0;
        if (batch_inputs_from_vuvod(c, which) == 0) batch_no_spectra_error(c, "spectra base");
        return kBatchInputSpectraBase;
    }
    if (is_sample_run_file(value)) return read_sample_run_input(c, which, value);
    if (is_file_list_file(value)) {
        if (batch_read_file_list(c, which, value) == 0) batch_no_spectra_error(c, "File List");
        return kBatchInputFileList;
    }
    if (is_meridal_list_file(value)) {
        if (batch_read_meridal_list(c, which, value) == 0) batch_no_spectra_error(c, "MERIDAL File List");
        return kBatchInputMeridalList;
    }
    // What is left is a single path, taken over as it stands without a check that the file exists.
    ListFill full;
    add_entry(c, which, value, &full);
    if (which == 2) return kBatchInputSpectrum;
    // The marks are searched in the whole path, so "/data/a/1/pdata/1/2rr" is a spectrum and
    // "notes.txt" a text file. The second list makes no such distinction.
    const bool spectrum = std::strstr(value, "2rr") || std::strstr(value, "2RR") || std::strstr(value, "1r") ||
                          std::strstr(value, "1R");
    return spectrum ? kBatchInputSpectrum : kBatchInputTextFile;
}

// Clears the old list and kind first, so nothing of an earlier read survives when the row isn't
// found. The return value tells only how the row was read; an input that yields no entries still
// returns kBatchFound and shows up in error_count.
int read_input_keyword(BatchContext* c, int which) {
    clear_list(c, which);
    int& kind = which == 2 ? c->input2_kind : c->input_kind;
    kind = 0;
    const int result = batch_read_row(c, which == 2 ? 31 : 2);
    if (result != kBatchFound) return result;
    kind = read_input(c, which, which == 2 ? c->input2_file : c->input_file);
    return result;
}

// Stops at the first row that isn't found; the later ids are then not read at all.
int read_vuvod_query(BatchContext* c, std::initializer_list<int> ids) {
    for (const int id : ids)
        if (batch_read_row(c, id) != kBatchFound) return 0;
    return 1;
}

}  // namespace

bool is_from_vuvod(const char* value) { return value && std::strstr(value, "from_vuvod"); }

// The mark has to lie within the first 127 characters of the first line, the part that first_line
// reads.
bool is_sample_run_file(const char* path) { return first_line(path).find("SampleRun") != std::string::npos; }

bool is_file_list_file(const char* path) {
    const std::string line = first_line(path);
    return line.find("FileList") != std::string::npos || line.find("FILELIST") != std::string::npos;
}

// Five words are the parts from which batch_read_meridal_list builds a folder. The text test keeps
// binary data that happens to contain blanks from being taken for a list.
bool is_meridal_list_file(const char* path) {
    const std::string line = first_line(path);
    return is_text_line(line) && split_words(line).size() >= 5;
}

int batch_kw_input_file(BatchContext* c) { return read_input_keyword(c, 1); }
int batch_kw_input2_file(BatchContext* c) { return read_input_keyword(c, 2); }

// The selected pointers refer to fields of this same context, so they are valid only as long as it
// lives and isn't moved. All three rows are read before any result is judged, and an automatic
// number is accepted whatever label and type gave.
int batch_kw_rack_selection(BatchContext* c) {
    c->rack_number_selected = &c->rack_number;
    c->rack_label_selected = c->rack_label;
    c->rack_type_selected = c->rack_type;
    const int number = batch_read_row(c, 41);
    const int label = batch_read_row(c, 42);
    const int type = batch_read_row(c, 43);
    if (number == kBatchAuto) {
        c->rack_number_selected = nullptr;
        return 1;
    }
    if (number != kBatchFound || label != kBatchFound || type != kBatchFound) return 0;
    return 1;
}

int batch_kw_vuvod_query(BatchContext* c) { return read_vuvod_query(c, {4, 5, 6}); }
int batch_kw_vuvod_query2(BatchContext* c) { return read_vuvod_query(c, {73, 74, 75}); }

int batch_read_meridal_list(BatchContext* c, int which, const char* path) {
    std::FILE* file = std::fopen(path, "r");
    if (!file) return 0;
    // Kept across lines on purpose of the loop below: a line with fewer than five words takes the
    // missing ones from the line before.
    std::vector<std::string> words(5);
    std::string line;
    ListFill full;
    while (read_list_line(file, 127, &line)) {
        if (!has_letter(line)) continue;
        const std::vector<std::string> got = split_words(line);
        for (std::size_t i = 0; i < got.size() && i < 5; ++i) words[i] = got[i];
        // "sample 10 1 u guest" gives "/u/data/guest/nmr/sample/10/pdata/1/"; a following line
        // "sample 11" replaces two words only and gives "/u/data/guest/nmr/sample/11/pdata/1/".
        const std::string folder =
            "/" + words[3] + "/data/" + words[4] + "/nmr/" + words[0] + "/" + words[1] + "/pdata/" + words[2] + "/";
        // 1r is preferred when a folder holds both files; a folder with neither is passed over
        // without an error.
        if (file_exists(folder + "1r")) add_entry(c, which, folder + "1r", &full);
        else if (file_exists(folder + "2rr")) add_entry(c, which, folder + "2rr", &full);
    }
    std::fclose(file);
    report_left_out(c, which, full);
    return *list_of(c, which).count;
}

int batch_read_file_list(BatchContext* c, int which, const char* path) {
    std::FILE* file = std::fopen(path, "r");
    if (!file) return 0;
    std::string line;
    read_list_line(file, 254, &line);  // the header
    ListFill full;
    while (read_list_line(file, 254, &line)) {
        // Compares just the first three characters, so the end mark must stand at the very start
        // of the line.
        if (line.compare(0, 3, "END") == 0) break;
        if (!has_letter(line)) continue;
        std::string entry;
        // Quotes allow blanks in a path. With the closing quote at index 9 the entry is the 8
        // characters between; without one it runs to the end of the line.
        if (line[0] == '"') {
            const std::size_t close = line.find('"', 1);
            entry = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        } else {
            const std::vector<std::string> words = split_words(line);
            if (!words.empty()) entry = words[0];
        }
        // Taken before add_entry raises the count, so the id lands at the index of its own entry;
        // a refused entry skips the id.
        const int position = *list_of(c, which).count;
        if (!add_entry(c, which, forward_slashes(entry), &full)) continue;
        const std::size_t id = line.find("ID=");
        // Skips the three characters of "ID="; atoi stops at the first non-digit, so "ID=12 x"
        // stores 12.
        if (id != std::string::npos) c->file_list_ids[position] = std::atoi(line.c_str() + id + 3);
    }
    std::fclose(file);
    report_left_out(c, which, full);
    return *list_of(c, which).count;
}

// A failed query and one without names both return 0, which read_input reports as no spectra
// found.
int batch_inputs_from_vuvod(BatchContext* c, int which) {
    const bool second = which == 2;
    std::vector<std::string> names;
    if (!batch_collect_spectra(second ? c->vuvod_name2 : c->vuvod_name, second ? c->compound2 : c->compound,
                                  second ? c->exptype2 : c->exptype, kBatchVuvodKindMask, kBatchVuvodFieldMask,
                                  kBatchMaxInputs, &names))
        return 0;
    ListFill full;
    for (std::size_t i = 0; i < names.size() && i + 1 < static_cast<std::size_t>(kBatchMaxInputs); ++i)
        add_entry(c, which, names[i], &full);
    report_left_out(c, which, full);
    return *list_of(c, which).count;
}

void batch_no_spectra_error(BatchContext* c, const char* kind) {
    ++c->error_count;
    c->error_code = -1;
    std::snprintf(c->reason, sizeof c->reason, "No suitable spectra found in %s", kind);
}

// At the end current_input keeps the last path. The cursor moves only after the copy, and only
// reading or freeing the first list sets it back.
int batch_next_input(BatchContext* c) {
    if (c->input_next >= c->input_count || !c->input_list[c->input_next]) return 0;
    str_copy_n(c->current_input, c->input_list[c->input_next], sizeof c->current_input);
    ++c->input_next;
    return 1;
}

// Clears both lists before erasing the store's record, while the pointers can still be nulled.
// Calling it again does no harm.
void batch_free_inputs(BatchContext* c) {
    clear_list(c, 1);
    clear_list(c, 2);
    entry_store().erase(c);
}

void print_batch_input_kind(BatchContext* c, int which) {
    const bool second = which == 2;
    // The trailing blank gives both names the same length; the width of 26 matches padded_name in
    // the status table.
    const char* name = second ? "input2_file" : "input_file ";
    const char* value = second ? c->input2_file : c->input_file;
    const char* kind = kind_text(second ? c->input2_kind : c->input_kind);
    char line[512];
    if (kind) std::snprintf(line, sizeof line, "%-26s = %s (%s)\n", name, value, kind);
    else std::snprintf(line, sizeof line, "%-26s = %s\n", name, value);
    batch_print(c->protocol, line);
}
