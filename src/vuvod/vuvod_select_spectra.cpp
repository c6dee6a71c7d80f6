// Selecting spectra from spectra bases: the scan of a base's contents
// through the filter chain, the selection over the marked bases, the
// collection for the batch commands and the "VUVOD" data source.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "chemistry/mol2sum.h"
#include "chemistry/msCommonFunctions.h"
#include "forms/edit_lib_4.h"
#include "forms/edit_vexa.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WReport.h"
#include "toolkit/WSelect.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_events.h"
#include "vuvod/SQLinterface.h"
#include "vuvod/vuvod_key_editor.h"
#include "vuvod/vuvod_lib.h"
#include "vuvod/vuvod_select.h"
#include "vuvod/vuvod_select_filters.h"

namespace {

// Longer contents lines are cut to this many characters before their keys are split off, so keys
// beyond it are lost.
constexpr std::size_t kScanLineMax = 20670;
constexpr std::size_t kDataSourceEntry = 384;
constexpr char kScanRunning[] = "VUVOD file selection running. Enter ESC to abort";

// The field's size comes from its array type, so the limit given to str_copy_n cannot drift from
// the declaration; a pointer does not compile here.
template <std::size_t N>
void put_text(char (&field)[N], std::string_view text) {
    str_copy_n(field, text, N);
}

// Root as the scan uses it: leading white space dropped, cut at '#',
// control characters made blanks, trailing blanks and separators cut.
std::string scan_clean_root(const char* root) {
    // A null root becomes an empty string. Worked example: " /data/base/ # old" loses its leading
    // blank, is cut at '#' to "/data/base/ " and ends as "/data/base". Roots are compared in this
    // form, so two spellings of one folder meet; a root of "/" alone ends up empty.
    std::string r(root ? root : "");
    const std::size_t start = r.find_first_not_of(" \t");
    r.erase(0, start == std::string::npos ? r.size() : start);
    r = r.substr(0, r.find('#'));
    // This has to run before the trailing cut, which looks for blanks and '/' only: a tab or line
    // end at the end of the root is removed because it is a blank by then.
    for (char& c : r)
        if (static_cast<unsigned char>(c) < ' ') c = ' ';
    while (!r.empty() && (r.back() == ' ' || r.back() == '/')) r.pop_back();
    return r;
}

// The last path component of a pattern in lower case.
void scan_lower_pattern(char* pattern, std::size_t size) {
    // The pattern is both source and target of the call, so the source is read from a copy.
    std::string copy(pattern);
    copy_line_lower_filename(pattern, size, copy.c_str());
}

// Only text is lowered, so end must be given in lower case; "Arr.cpr" matches "arr.cpr" but
// nothing matches an end with capitals.
bool ends_with_lower(std::string_view text, std::string_view end) {
    if (text.size() < end.size()) return false;
    text = text.substr(text.size() - end.size());
    for (std::size_t i = 0; i < end.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != end[i]) return false;
    return true;
}

// Compound and spectrum of a reference path below "ref/", taken from the
// right end as the reference-path split does.
void scan_split(std::string_view rel, std::string_view* compound, std::string_view* spectrum) {
    // A molecule file lies directly in the compound folder, with no spectrum level between.
    // "sucrose/1d/1r.cpr" gives spectrum "1d" and compound "sucrose"; "sucrose/a.mol" gives an
    // empty spectrum and the same compound.
    const bool molecule = rel.find(".mol") != std::string_view::npos || rel.find(".MOL") != std::string_view::npos;
    // Each call shortens rel from the right, so the calls below must stay in the order file,
    // spectrum, compound. Once rel is used up, further calls give empty parts.
    auto take_last = [&rel]() {
        while (!rel.empty() && (rel.back() == '/' || rel.back() == '\\')) rel.remove_suffix(1);
        const std::size_t sep = rel.find_last_of("/\\");
        std::string_view part = sep == std::string_view::npos ? rel : rel.substr(sep + 1);
        rel = sep == std::string_view::npos ? std::string_view() : rel.substr(0, sep);
        return part;
    };
    take_last();  // the file
    *spectrum = molecule ? std::string_view() : take_last();
    *compound = take_last();
}

bool kind_passes(int entry_kind, int kind) { return (entry_kind & kind) != 0; }

// Molecule and mass entries skip the dimension test, because vuvod_entry_kind gives them 32, which
// a mask such as 3 would reject. For the others dims is a bit mask: 3 takes entries of dimension 1
// and 2. An entry of kind 0 fails for any mask.
bool kind_and_dims_pass(int entry_kind, int entry_dims, int kind, int dims) {
    if (entry_kind == kDataTypeMolecule || entry_kind == kDataTypeMs) return (kind & entry_kind) != 0;
    return (entry_kind & kind) != 0 && (entry_dims & dims) != 0;
}

// The contents file read whole; the text names the failure.
struct ContentsImage {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
};

// Answers 0 with the bytes in image, or -1 after telling the user why. An empty regular file gets
// its own message, so that a base without spectra is not reported as one that cannot be opened.
int read_contents_image(const std::string& root, ContentsImage* image) {
    const std::string path = vuvod_contents_path(root.c_str(), kContentsKindBase);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
        char text[kVuvodNameSize * 3];
        std::snprintf(text, sizeof text, "Contents file %s in %s:\ndoes not contain spectra", path.c_str(),
                      root.c_str());
        msg_info(text);
        return -1;
    }
    image->bytes = file_read_all(path.c_str(), &image->size);
    if (!image->bytes) {
        char text[kVuvodNameSize * 3];
        std::snprintf(text, sizeof text, "Error ! cannot open contents file of %s:\n %s", root.c_str(), path.c_str());
        msg_info(text);
        return -1;
    }
    return 0;
}

// The state of one scan: the patterns, the compound information and the
// formula condition.
struct ScanState {
    // The patterns are private copies, since prepare_scan may lower them while the slot's text has
    // to keep its spelling.
    char compound_pattern[kVuvodNameSize] = "";
    char experiment_pattern[kVuvodNameSize] = "";
    int compound_kind = 0;
    int experiment_kind = 0;
    std::vector<CompoundInfoRecord> info;
    FormulaPattern condition;
    bool has_condition = false;
    const ElementRecord* table = nullptr;
    int table_count = 0;
    // Compound of the line tested last. It is handed to the compound and molecule filters together
    // with their cached answers, so the three values belong together and must live for the whole
    // scan.
    std::string previous;
    int name_cached = 0;
    int molecule_cached = 0;
};

void prepare_scan(VuvodSelection* s, const std::string& root, const char* compound, const char* experiment,
                  ScanState* st) {
    // selectBy is a pair of bits: 1 selects by names, 2 by properties, 3 by both. A value outside
    // 1 to 3 is replaced by 3 in the caller's record, not just for this scan.
    if (s->selectBy < 1 || s->selectBy > 3) s->selectBy = 3;
    str_copy_n(st->compound_pattern, compound ? compound : "*", sizeof st->compound_pattern);
    str_copy_n(st->experiment_pattern, experiment ? experiment : "*", sizeof st->experiment_pattern);
    if (!s->caseSensitive) {
        scan_lower_pattern(st->compound_pattern, sizeof st->compound_pattern);
        scan_lower_pattern(st->experiment_pattern, sizeof st->experiment_pattern);
        // The key values are lowered in place, so the strings behind keyValues must be writable
        // and the caller sees them changed.
        for (int k = 0; k < std::min(s->keyCount, kVuvodMaxKeys); ++k)
            if (s->keyValues[k]) {
                // The string's own length and its null are all the room offered, as the size of
                // the caller's memory is not known here.
                const std::size_t n = std::strlen(s->keyValues[k]);
                scan_lower_pattern(s->keyValues[k], n + 1);
            }
    }
    // The experiment kind classifies a copy: "1d" keeps its spelling here.
    char kind_text[kVuvodNameSize];
    std::memcpy(kind_text, st->experiment_pattern, sizeof kind_text);
    st->experiment_kind = search_pattern_kind(kind_text);
    std::memcpy(kind_text, st->compound_pattern, sizeof kind_text);
    st->compound_kind = search_pattern_kind(kind_text);
    st->info = vuvod_compound_info_records(root.c_str());
    st->table = periodic_table_builtin(&st->table_count);
    // The condition built here belongs to the scan; vuvod_select_from_contents releases it with
    // molecule_free after the loop.
    st->has_condition = vuvod_formula_condition(s, &st->condition);
}

// The slot patterns for root: its slot's, else the record's.
void slot_patterns(const VuvodSelection* s, const std::string& root, const char** compound, const char** experiment) {
    *compound = s->compoundFilter;
    *experiment = s->experimentFilter;
    // The root must already be cleaned, as the slot paths are cleaned before the comparison. With
    // the same base in two slots, the first slot's patterns win, whether or not it is marked.
    for (int i = 0; i < std::min(s->vuvodCount, kVuvodSlots); ++i) {
        if (scan_clean_root(s->slots[i].path) != root) continue;
        *compound = s->slots[i].compoundFilter;
        *experiment = s->slots[i].experimentFilter;
        return;
    }
}

// One line through the filter chain (line: the part before the keys).
bool line_passes(VuvodSelection* s, ScanState* st, const std::string& root, std::string_view line,
                 std::string_view keys, int kind, int dims, bool peaks) {
    // The tests run as a chain that ends at the first refusal: compound name, molecule properties,
    // experiment name, kind, then keys, title and peaks. The name tests need bit 1 of selectBy and
    // the property tests bit 2; the kind is tested in either case.
    std::string_view compound, spectrum;
    scan_split(line.size() > 6 ? line.substr(6) : std::string_view(), &compound, &spectrum);
    const bool by_name = (s->selectBy & 1) != 0;
    const bool by_props = (s->selectBy & 2) != 0;
    const std::string c(compound);
    // The previous compound is moved on before a filter can return, so the next call compares with
    // the line tested just before it even when that line was refused.
    const std::string prev = st->previous;
    st->previous = c;
    const std::string text(line);
    if (by_name && !vuvod_compound_filter(root.c_str(), c.c_str(), prev.c_str(), &st->name_cached,
                                          st->compound_pattern, s->exactNames, s->caseSensitive, st->compound_kind)) {
        // The cache stays valid for the next line of this compound.
        return false;
    }
    if (by_props && !vuvod_molecule_filter(s, c.c_str(), prev.c_str(), &st->molecule_cached, st->info,
                                           st->has_condition ? &st->condition : nullptr, st->table, st->table_count))
        return false;
    if (by_name) {
        const std::string sp(spectrum);
        if (!vuvod_experiment_filter(text.c_str(), sp.c_str(), st->experiment_pattern, s->caseSensitive,
                                     st->experiment_kind))
            return false;
    }
    int entry_kind = 0, entry_dims = 0;
    vuvod_entry_kind(text.c_str(), &entry_kind, &entry_dims);
    // Without selection by names the dimensions are not looked at; with it, kind and dimension
    // must both fit.
    if (!by_name && !kind_passes(entry_kind, kind)) return false;
    if (by_name && !kind_and_dims_pass(entry_kind, entry_dims, kind, dims)) return false;
    if (by_props) {
        if (s->evaluateKeys && s->keyCount > 0) {
            const std::string k(keys);
            if (!vuvod_key_filter(s->keyNames, s->keyValues, std::min(s->keyCount, kVuvodMaxKeys), s->keysAnyMatch,
                                  k.c_str(), s->caseSensitive))
                return false;
        }
        // The title and peak filters stand last, so they are called only for entries that passed
        // the tests before them.
        if (!vuvod_title_filter(s, root.c_str(), text.c_str())) return false;
        if (peaks && !vuvod_peak_filter(s, root.c_str(), text.c_str())) return false;
    }
    return true;
}

// Stores entry at the front of buffer and adds it to list.
bool store_entry(const std::string& entry, char** list, std::span<char>* buffer, int* count) {
    // The extra character is the ending null. An entry that does not fit changes nothing: list,
    // count and buffer stay as they were. After a success buffer begins behind the entry, and the
    // list pointer stays valid only as long as the caller's memory does.
    if (entry.size() + 1 > buffer->size()) return false;
    std::memcpy(buffer->data(), entry.c_str(), entry.size() + 1);
    list[(*count)++] = buffer->data();
    *buffer = buffer->subspan(entry.size() + 1);
    return true;
}

// Events are asked for only when bit 1 of ui_mode is set; otherwise the scan cannot be stopped
// this way.
bool escape_typed_in_scan() { return (ui_mode & 1) && gr_wait_event(2) == kEventEscape; }

int count_lines(const char* text, std::size_t size) {
    int n = 0;
    for (std::size_t i = 0; i < size; ++i)
        if (text[i] == '\n') ++n;
    // A last line without a line end still counts: "a\nb" and "a\nb\n" both give 2, an empty text
    // gives 0.
    if (size > 0 && text[size - 1] != '\n') ++n;
    return n;
}

}  // namespace

void vuvod_entry_kind(const char* path, int* kind, int* dims) {
    std::string_view p(path ? path : "");
    // The keys go first, since the kind is read from the end of the path and a key value could
    // hold a separator.
    p = p.substr(0, p.find(";KEY_"));
    const std::size_t sep = p.find_last_of("/\\");
    const std::string_view last = sep == std::string_view::npos ? p : p.substr(sep + 1);
    // Kind 0 and dimension 32 stand for a name that fits none of the endings. The dimensions 1 and
    // 2 are also bits, which lets callers ask for both with 3. Either output pointer may be null.
    int k = 0, d = 32;
    if (ends_with_lower(last, "1r.cpr")) {
        k = kDataTypeNmr;
        d = 1;
    } else if (ends_with_lower(last, "arr.cpr")) {
        k = kDataTypeNmr;
        d = 2;
    } else if (ends_with_lower(last, ".mol") || ends_with_lower(last, ".sdf")) {
        k = kDataTypeMolecule;
    } else if (ends_with_lower(last, "1rm")) {
        k = kDataTypeMs;
    }
    if (kind) *kind = k;
    if (dims) *dims = d;
}

void vuvod_preparation_load(VuvodSelection* s) {
    if (!s) return;
    // The whole record is cleared first, so a failed read starts from zeros; the file name is then
    // put into the record before vuvod_selection_read works on it. When the path or the read
    // fails, the three texts below serve as placeholders.
    std::memset(s, 0, sizeof *s);
    if (session_file_path(s->fileName, sizeof s->fileName, "vuvod.preparation") == 0 && vuvod_selection_read(s) == 0)
        return;
    put_text(s->currentVuvod, "????????");
    put_text(s->compoundFilter, "compound");
    put_text(s->experimentFilter, "experiment");
}

std::vector<std::string> vuvod_marked_folders(const VuvodSelection* s) {
    std::vector<std::string> out;
    if (!s) return out;
    // The count comes from the record and is held to the size of the slot array. A marked slot
    // with an empty path is left out.
    for (int i = 0; i < std::min(s->vuvodCount, kVuvodSlots); ++i)
        if (s->selected[i] && s->slots[i].path[0])
            out.emplace_back(s->slots[i].path, ::strnlen(s->slots[i].path, kVuvodNameSize));
    return out;
}

// Scans one base and stores the matches in contents order. On entry count is the room in list, on
// return the number stored; buffer is moved past the stored text, so the next base can go on in
// the same memory. Answers -1 for bad arguments, unreadable or empty contents and a cancelled
// scan.
int vuvod_select_from_contents(VuvodSelection* s, const char* root_in, char** list, std::span<char>* buffer,
                               int* count, int kind, int dims, int keep_keys) {
    if (!s || !list || !buffer || !count) return -1;
    // A count of 0 or less means the full kVuvodScanMax here, not an empty list, so a caller whose
    // list is full must not make the call.
    const int most = *count > 0 ? std::min(*count, kVuvodScanMax) : kVuvodScanMax;
    *count = 0;
    const std::string root = scan_clean_root(root_in);
    ContentsImage image;
    if (read_contents_image(root, &image) != 0) return -1;
    const char* compound = nullptr;
    const char* experiment = nullptr;
    slot_patterns(s, root, &compound, &experiment);
    auto st = std::make_unique<ScanState>();
    prepare_scan(s, root, compound, experiment, st.get());
    // Decided once for the scan: the peak filter is left out altogether when no peak areas are in
    // use.
    const bool peaks = s->evaluatePeaks && vuvod_peak_areas_used(s);

    const bool interactive = (ui_mode & 1) != 0;
    if (interactive) show_attention(kScanRunning);
    const int lines = count_lines(image.bytes.get(), image.size);
    show_progress("searching ...", 0, lines);
    int ignored = 0;
    bool cancelled = false;
    std::string entry;
    std::string_view rest(image.bytes.get(), image.size);
    for (int number = 1; !rest.empty(); ++number) {
        const std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (line.size() > kScanLineMax) line = line.substr(0, kScanLineMax);
        // Contents files with CR LF line ends work too; a CR left in place would spoil the tests
        // on the end of the file name.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (number % 10 == 0) show_progress("searching ...", number, lines);
        if (escape_typed_in_scan()) {
            msg_info("vuvod file selection cancelled");
            cancelled = true;
            break;
        }
        // From the first ";KEY_" on the text is keys; before it is the path. With no keys find
        // gives npos, and the cut below keeps the whole line.
        const std::size_t key_at = line.find(";KEY_");
        const std::string_view keys = key_at == std::string_view::npos ? std::string_view() : line.substr(key_at);
        line = line.substr(0, key_at);
        // The length is tested before the filters, so the number in the warning also covers long
        // names that the filters might have refused.
        if (line.size() >= kVuvodPathLimit) {
            ++ignored;
            continue;
        }
        // Entries are paths relative to the base and begin with '.'; other lines are passed over
        // without being counted.
        if (line.empty() || line[0] != '.') continue;
        if (!line_passes(s, st.get(), root, line, keys, kind, dims, peaks)) continue;
        // Matches past the limit are left out and do not count as ignored.
        if (*count >= most) continue;
        entry = root;
        // The leading '.' is replaced by the root with exactly one separator: "./ref/a" and
        // ".ref/a" below "/base" both become "/base/ref/a".
        if (line.size() > 1 && (line[1] == '/' || line[1] == '\\'))
            entry.append(line.substr(1));
        else
            entry.append("/").append(line.substr(1));
        // A second length test is needed because the root has now been added to a path that was
        // short enough alone.
        if (entry.size() >= kVuvodPathLimit) {
            ++ignored;
            continue;
        }
        // The keys are cut so that the entry does not grow beyond kVuvodEntryMax. The inner
        // minimum keeps the unsigned difference from wrapping when the path alone is that long.
        if (keep_keys && !keys.empty()) entry.append(keys.substr(0, kVuvodEntryMax - std::min(entry.size(), kVuvodEntryMax)));
        // A full buffer ends the scan without making it a failure: the entries stored so far are
        // returned with 0.
        if (!store_entry(entry, list, buffer, count)) break;
    }
    if (interactive) restore_message_line();
    show_progress("searching ...", lines, lines);
    // Released before the cancel test, so both ways out free it.
    molecule_free(&st->condition);
    if (cancelled) {
        *count = 0;
        return -1;
    }
    if (ignored > 0) {
        char text[96];
        std::snprintf(text, sizeof text, "Warning !\n%d files ignored (file names too long)", ignored);
        msg_info(text);
    }
    return 0;
}

// Runs the scan over the marked slots in slot order, all writing into one list and one buffer.
// count gives the room on entry and the number found on return; list needs one pointer more than
// that for the ending null.
int vuvod_select_spectra(VuvodSelection* s, char** list, std::span<char> buffer, int* count, int kind, int dims,
                         int keep_keys) {
    if (!s || !list || !count) return -1;
    const int slots = std::min(std::max(s->vuvodCount, 0), kVuvodSlots);
    for (int i = 0; i < slots; ++i) {
        if (!s->selected[i]) continue;
        // slot_patterns prefers the slot's patterns to the record's, so the common ones are copied
        // into the marked slots; what these held before is overwritten.
        put_text(s->slots[i].compoundFilter, s->compoundFilter);
        put_text(s->slots[i].experimentFilter, s->experimentFilter);
    }
    int room = std::max(*count, 0);
    *count = 0;
    list[0] = nullptr;
    for (int i = 0; i < slots; ++i) {
        if (!s->selected[i]) continue;
        // A marked base with no room left is a failure, though list and count keep the earlier
        // bases. Going on would hand a count of 0 to vuvod_select_from_contents, which takes it as
        // kVuvodScanMax and would write past the list.
        if (room <= 0) return -1;
        if (std::strstr(s->slots[i].path, "db:")) {  // database bases: no connection in this system
            msg_info(kSqlNotConnected);
            return -1;
        }
        // Goes in as the room left and comes back as the number added. With room for 100 and 30
        // found in the first base, the second starts at list + 30 with 70.
        int added = room;
        const int rc = vuvod_select_from_contents(s, s->slots[i].path, list + *count, &buffer, &added, kind, dims,
                                                  keep_keys);
        if (rc != 0) return -1;
        // Only this base's share is sorted, in byte order, so the bases themselves stay in slot
        // order.
        std::sort(list + *count, list + *count + added,
                  [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
        *count += added;
        room -= added;
        list[*count] = nullptr;
    }
    return 0;
}

// Counts all lines, including those that are no entries. Missing, unreadable and empty contents
// all give -1, so callers test for less than 1.
int vuvod_contents_line_count(const char* root) {
    const std::string r = scan_clean_root(root);
    std::size_t size = 0;
    const std::unique_ptr<char[]> text = file_read_all(vuvod_contents_path(r.c_str(), kContentsKindBase).c_str(), &size);
    if (!text || size == 0) return -1;
    return count_lines(text.get(), size);
}

// The answer 1 says that the base had contents to search, not that something matched; count tells
// that. Bad arguments or a base without contents give 0.
int vuvod_collect_spectra(const char* root, const char* compound, const char* experiment, int kind, int dims,
                          char** list, std::span<char> buffer, int* count, int keep_keys) {
    const int most = count ? *count : 0;
    if (count) *count = 0;
    if (list) list[0] = nullptr;
    if (!root || !list || !count) return 0;
    if (vuvod_contents_line_count(root) < 1) return 0;
    auto s = std::make_unique<VuvodSelection>();
    s->vuvodCount = 1;
    s->selected[0] = 1;
    // Names only: the key, title, molecule and peak filters stay out of this selection.
    s->selectBy = 1;
    put_text(s->slots[0].path, root);
    put_text(s->compoundFilter, compound ? compound : "*");
    put_text(s->experimentFilter, experiment ? experiment : "*");
    std::size_t size = 0;
    // Read for its size alone, which scales the work area below; the bytes are dropped at once.
    file_read_all(vuvod_contents_path(scan_clean_root(root).c_str(), kContentsKindBase).c_str(), &size);
    std::vector<char*> work(static_cast<std::size_t>(kVuvodScanMax) + 1, nullptr);
    std::vector<char> area(3 * size + 1024 + kVuvodEntryMax * 2);
    int found = kVuvodScanMax;
    vuvod_select_spectra(s.get(), work.data(), area, &found, kind, dims, keep_keys);
    int n = 0;
    // The selection ran with its own large limit and is already sorted, so the caller's limit
    // keeps the first entries in sort order, not the first in the file. Copying also stops at the
    // first entry that does not fit the caller's buffer.
    for (int i = 0; i < found && i < most && work[static_cast<std::size_t>(i)]; ++i) {
        const std::string entry(work[static_cast<std::size_t>(i)]);
        if (entry.size() + 1 > buffer.size()) break;
        std::memcpy(buffer.data(), entry.c_str(), entry.size() + 1);
        list[n++] = buffer.data();
        buffer = buffer.subspan(entry.size() + 1);
    }
    list[n] = nullptr;
    *count = n;
    return 1;
}

namespace {

std::atomic<VuvodSpectraUiRun> g_select_vuvod_spectra_ui_run{nullptr};

}  // namespace

// Returns the hook that was set before, so a caller can put it back; null restores the selection
// below.
VuvodSpectraUiRun select_vuvod_spectra_ui_set_run(VuvodSpectraUiRun run) {
    return g_select_vuvod_spectra_ui_run.exchange(run);
}

// Gives the spectrum folder names of one compound, not their paths, and returns their number or
// -1. It works on a copy or on a freshly loaded record, so given is not changed.
int select_vuvod_spectra_ui(VuvodSelection* given, const char* root, const char* compound,
                            std::vector<std::string>* spectra, int most) {
    if (const VuvodSpectraUiRun hook = g_select_vuvod_spectra_ui_run.load())
        return hook(given, root, compound, spectra, most);
    if (spectra) spectra->clear();
    if (!root || !compound || !spectra) return -1;
    auto s = std::make_unique<VuvodSelection>();
    if (given && given->vuvodCount > 0) {
        *s = *given;
    } else {
        vuvod_selection_load(s.get());
        s->vuvodCount = 1;
        put_text(s->slots[0].path, root);
    }
    std::fill(std::begin(s->selected), std::end(s->selected), 0);
    // With no keys the scan does not lower key values in place; the copied record still points at
    // the strings of given.
    s->keyCount = 0;
    int slot = -1;
    const std::string wanted = scan_clean_root(root);
    for (int i = 0; i < std::min(s->vuvodCount, kVuvodSlots) && slot < 0; ++i)
        if (scan_clean_root(s->slots[i].path) == wanted) slot = i;
    // When no slot holds the wanted base, slot 0 of the working record is pointed at it.
    if (slot < 0) {
        slot = 0;
        s->vuvodCount = std::max(s->vuvodCount, 1);
        put_text(s->slots[0].path, root);
    }
    s->selected[slot] = 1;
    s->selectBy = 1;
    put_text(s->compoundFilter, compound);
    put_text(s->experimentFilter, "*");
    const int room = std::clamp(most, 0, kVuvodScanMax);
    std::vector<char*> list(static_cast<std::size_t>(room) + 1, nullptr);
    std::vector<char> area(static_cast<std::size_t>(room) * (kVuvodEntryMax + 2));
    int count = room;
    // The mask 3 takes dimensions 1 and 2. Keys are not kept, so each entry ends with its file
    // name, as the splitting below expects.
    if (vuvod_select_spectra(s.get(), list.data(), area, &count, kDataTypeNmr, 3, 0) != 0) return -1;
    for (int i = 0; i < count; ++i) {
        std::string path(list[static_cast<std::size_t>(i)]);
        const std::size_t file_sep = path.find_last_of('/');
        // "/base/ref/sucrose/1d/1r.cpr" loses its file name here, and the text after the last
        // separator then left is "1d".
        path.resize(file_sep == std::string::npos ? 0 : file_sep);
        const std::size_t folder_sep = path.find_last_of('/');
        spectra->push_back(folder_sep == std::string::npos ? path : path.substr(folder_sep + 1));
    }
    return count;
}

// Answers 1 when at least one file was chosen and 0 for everything else, including a cancelled
// form and a failed scan. With ask set, the record is loaded afresh, so the earlier contents of
// given are replaced.
int vuvod_data_select(VuvodSelection* given, char** list, std::span<char> buffer, int* count, int kind, int dims,
                      int ask, int show_keys, int show_title, int disk_list, int database_list) {
    const int maximum = count ? *count : 0;
    if (count) *count = 0;
    if (list) list[0] = nullptr;
    if (!list || !count || maximum < 1) return 0;
    std::unique_ptr<VuvodSelection> own;
    VuvodSelection* s = given;
    if (!s) {
        own = std::make_unique<VuvodSelection>();
        s = own.get();
        vuvod_selection_load(s);
    }
    if (ask) {
        vuvod_selection_load(s);
        vuvod_property_settings_load(s);
        vuvod_peak_settings_load(s);
        if (select_from_sbases(s, show_keys, show_title, 1, 1, 1, ask > 0 ? 1 : 0, disk_list, database_list) != 1)
            return 0;
        // Read after the form has returned, since the user may have changed the way of selecting
        // there.
        const bool props = (s->selectBy & 2) != 0;
        if (props && s->evaluateMolecule &&
            edit_molecule_search_options(&s->massRange, &s->massMin, &s->massMax, &s->evaluateFormula,
                                         std::span<char>(s->sumFormula)) != 1)
            return 0;
        if (props && s->evaluatePeaks &&
            edit_exclusions(dims == 1 ? 1 : 2, s->peakAreas, nullptr, 4, nullptr,
                            "simple peak count in specified peak areas") != 1)
            return 0;
        // Reached only when every form shown so far was confirmed; a cancelled one leaves the
        // stored settings alone.
        vuvod_property_settings_save(s);
        vuvod_peak_settings_save(s);
    } else {
        s->evaluateKeys = show_keys;
        s->evaluateTitle = show_title;
    }
    // The key criteria live as long as this selection runs.
    std::vector<std::string> names, values;
    s->keyCount = 0;
    if ((s->selectBy & 2) && s->evaluateKeys) {
        const std::vector<std::string> folders = vuvod_marked_folders(s);
        std::vector<const char*> bases;
        for (const std::string& f : folders) bases.push_back(f.c_str());
        // The null ends the list of bases. The pointers belong to folders, which must stay
        // unchanged until the form has returned.
        bases.push_back(nullptr);
        if (edit_spectrum_user_keys(bases.data(), &names, &values, &s->keysAnyMatch, 0, "*", 1) != 1) return 0;
        const std::size_t n = std::min({names.size(), values.size(), static_cast<std::size_t>(kVuvodMaxKeys)});
        for (std::size_t k = 0; k < n; ++k) {
            // The record borrows the text of names and values, so neither vector may change until
            // the selection is over.
            s->keyNames[k] = names[k].data();
            s->keyValues[k] = values[k].data();
        }
        s->keyCount = static_cast<int>(n);
    }
    // Declared after names and values and therefore destroyed before them: on each later return
    // the borrowed pointers are cleared while the strings still exist, and a given record is not
    // left pointing at freed text.
    struct KeyReset {
        VuvodSelection* s;
        ~KeyReset() {
            for (int k = 0; k < std::min(s->keyCount, kVuvodMaxKeys); ++k) s->keyNames[k] = s->keyValues[k] = nullptr;
            s->keyCount = 0;
        }
    } key_reset{s};
    if (ask) vuvod_selection_save(s);
    if (vuvod_marked_folders(s).empty()) return 0;

    // Room for every contents line of the marked bases, so the user picks from all matches and
    // maximum limits only the choice.
    const int work = std::max(vuvod_contents_total_lines(s), maximum);
    std::vector<char*> found_list(static_cast<std::size_t>(work) + 1, nullptr);
    std::vector<char> area(static_cast<std::size_t>(work) * kDataSourceEntry);
    int found = work;
    if (vuvod_select_spectra(s, found_list.data(), area, &found, kind, dims, 1) != 0) return 0;
    if (found < 1) {
        if (ask) msg_info("No suitable spectra found in spectra base");
        return 0;
    }
    char title[96];
    if (maximum == 1)
        std::snprintf(title, sizeof title, "Select ONE file from list (%d files)", found);
    else
        std::snprintf(title, sizeof title, "Select up to %d files from list (%d files)", std::min(maximum, found),
                      found);
    std::vector<const char*> items(found_list.begin(), found_list.begin() + found);
    std::vector<int> marks(static_cast<std::size_t>(found), 0);
    int most = maximum;
    if (SelectList(ToplevelGet(), title, nullptr, items, marks, &most, {}) != 0) return 0;
    int n = 0;
    for (int i = 0; i < found && n < maximum; ++i) {
        if (marks[static_cast<std::size_t>(i)] <= 0) continue;
        std::string entry(found_list[static_cast<std::size_t>(i)]);
        // The keys were kept for display in the list; the caller gets the bare path.
        entry = entry.substr(0, entry.find(";KEY_"));
        if (entry.size() + 1 > buffer.size()) break;
        std::memcpy(buffer.data(), entry.c_str(), entry.size() + 1);
        list[n++] = buffer.data();
        buffer = buffer.subspan(entry.size() + 1);
    }
    list[n] = nullptr;
    *count = n;
    return n > 0 ? 1 : 0;
}

namespace {

std::atomic<VuvodSelectPathsRun> g_vuvod_select_spectra_paths_run{nullptr};

}  // namespace

VuvodSelectPathsRun vuvod_select_spectra_paths_set_run(VuvodSelectPathsRun run) {
    return g_vuvod_select_spectra_paths_run.exchange(run);
}

// paths is filled even when the result is -1: it then holds the bases finished before the failure.
// A set hook takes over the whole call, including the argument checks.
int vuvod_select_spectra_paths(VuvodSelection* selection, std::vector<std::string>* paths, int most, int kind, int dims,
                               int keep_keys) {
    if (const VuvodSelectPathsRun hook = g_vuvod_select_spectra_paths_run.load())
        return hook(selection, paths, most, kind, dims, keep_keys);
    if (paths) paths->clear();
    if (!selection || !paths || most < 1) return -1;
    std::vector<char*> list(static_cast<std::size_t>(most) + 1, nullptr);
    std::vector<char> area(static_cast<std::size_t>(most) * (kVuvodEntryMax + 2));
    int count = most;
    const int rc = vuvod_select_spectra(selection, list.data(), area, &count, kind, dims, keep_keys);
    for (int i = 0; i < count; ++i) paths->emplace_back(list[static_cast<std::size_t>(i)]);
    return rc;
}
