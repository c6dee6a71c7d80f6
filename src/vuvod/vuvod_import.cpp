/*
 * Brings outside data into a spectra base: keys from an attribute table, reference spectra from a
 * mass-spectrometry library text, and names, information text or keys from HMDB metabocards. Key
 * imports look up the spectra of a compound by its name and write the keys to each; the library
 * parser gathers the fields of an entry and stores it at its peak count line. Both HMDB runs first
 * compute the InChIs of the base's molecules, then read the cards in order, match each by InChI
 * and apply what was gathered at its end marker. The HMDB commands share one frame that collects
 * errors in memory while a run works.
 */
#include "vuvod/vuvod_import.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "chemistry/mol_inchi.h"
#include "data/io_base_2.h"
#include "data/io_ms_2.h"
#include "data/io_title.h"
#include "data/ms_records.h"
#include "data/vuvod_records.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_3.h"
#include "forms/edit_vexa.h"
#include "platform/file_replace.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "vuvod/SQLinterface.h"
#include "data/dump_lib.h"
#include "vuvod/vuvod_keys.h"
#include "vuvod/vuvod_lib.h"
#include "vuvod/vuvod_msg.h"
#include "vuvod/vuvod_projects.h"
#include "vuvod/vuvod_select.h"

namespace {

// Upper limit of paths one selection can return. The path list and the text buffer of both
// selecting functions are sized from it, so they follow when it changes.
constexpr int kImportMost = 6144;

// The spectra of one compound of base (any experiment), without keys.
std::vector<std::string> import_compound_spectra(const char* base, const char* compound) {
    // One slot more than the limit, all null, so that the list ends in a null pointer even when
    // full.
    std::vector<char*> list(kImportMost + 1, nullptr);
    std::vector<char> buffer(static_cast<std::size_t>(kImportMost) * (kVuvodEntryMax + 2), '\0');
    int count = kImportMost;
    std::vector<std::string> out;
    // Success is 1 here, unlike the 0 of most calls in this code. On failure the empty vector goes
    // back, which callers treat as a compound without spectra.
    if (vuvod_collect_spectra(base, compound, "*", kDataTypeNmr | kDataTypeMs, 0xff, list.data(), buffer, &count, 0) != 1)
        return out;
    // Copies the paths into strings, because list and buffer end with this call.
    for (int i = 0; i < count && list[static_cast<std::size_t>(i)]; ++i) out.emplace_back(list[static_cast<std::size_t>(i)]);
    return out;
}

// The one base chosen from the user's registered bases.
std::string import_choose_base(const char* title) {
    auto s = std::make_unique<VuvodSelection>();
    vuvod_selection_load(s.get());
    char folder[kVuvodNameSize] = "";
    // Anything but one confirmed choice gives an empty string; callers test for that and stop
    // without a message.
    if (select_sbases(std::span<char>(folder), s.get(), title, 1, 1, 0) != 1) return {};
    return s->currentVuvod;
}

bool import_has_alnum(const std::string& s) {
    // The cast matters: a negative char, such as a UTF-8 byte where char is signed, is undefined
    // input for isalnum.
    return std::any_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}
bool import_has_alpha(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; });
}
std::string import_cut_eol(std::string s) {
    // Cuts at the first CR or LF, so "\r\n" and "\n" endings give the same text. Needed before
    // InChI strings are compared, as the reader keeps line ends.
    const std::size_t k = s.find_first_of("\r\n");
    if (k != std::string::npos) s.resize(k);
    return s;
}
// rfind with start position 0 can match at the start of the string and nowhere else, so a long
// line is not searched through.
bool import_starts(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

// --- attribute tables -----------------------------------------------------------------

int vuvod_keys_from_table(const AttributeTable* table, const std::vector<int>& columns, const char* base) {
    // Columns are zero-based attribute indexes into table->names and must be below
    // attribute_count. Rows are matched to the base by row name, which serves as the compound
    // name. The result is 0 when at least one row matched a compound with spectra.
    if (!table || !base) return -1;
    std::vector<std::string> names;
    for (int c : columns) {
        const std::string name = "KEY_" + table->names[static_cast<std::size_t>(c)];
        // All key names are checked before the first spectrum is touched, so a bad name cannot
        // leave the base with part of the keys.
        if (vuvod_key_name_check(name.c_str()) != 0) return vuvod_say("invalid key name %s", name.c_str());
        names.push_back(name);
    }
    int matched = 0;
    const int rows = table->row_count;
    if (rows > 0) show_progress("importing keys from attribute table", 0, rows);
    for (int r = 0; r < rows; ++r) {
        if (r > 0) show_progress("importing keys from attribute table", r, rows);
        const std::string compound = table->row_names[static_cast<std::size_t>(r)];
        // The row name goes into a spectra search next, so names that fail the check skip their
        // row and the remaining rows still count.
        if (vuvod_name_check(compound.c_str()) != 0) continue;
        const std::vector<std::string> spectra = import_compound_spectra(base, compound.c_str());
        if (spectra.empty()) continue;
        std::vector<std::string> keys, values;
        for (std::size_t k = 0; k < columns.size(); ++k) {
            // Cells lie row by row: with 4 attributes, row 2 and column 1 read cell 2 * 4 + 1 = 9.
            std::string v = table->cells[static_cast<std::size_t>(r * table->attribute_count + columns[k])];
            // A cell holding a line end cannot stand in a key file.
            if (v.find_first_of("\r\n") != std::string::npos) continue;
            // A cell "a;b" is stored as "a|b"; the HMDB key import makes the same replacement.
            std::replace(v.begin(), v.end(), ';', '|');
            // keys and values are filled together, after the line end test, so entry n of one
            // always belongs to entry n of the other even when cells were skipped.
            keys.push_back(names[k]);
            values.push_back(v);
        }
        for (const std::string& path : spectra) vuvod_spectrum_set_keys(path.c_str(), keys, values);
        // Counts rows that found a compound, not spectra or keys.
        ++matched;
    }
    if (rows > 0) show_progress("", rows, rows);
    if (matched == 0) {
        msg_info("First column of attribute table and compound\nnames of target spectra base do not match.\nNo keys "
                 "imported");
        return -1;
    }
    // Reached after at least one match, once all keys are written, so the contents are rebuilt
    // once and not per row.
    vuvod_build_contents(base, 0);
    return 0;
}

int vuvod_keys_from_attribute_table() {
    char file[kAttrFileNameSize] = "attribute_table.txt";
    int entry_format = 0, title_format = 0, view = 0;
    // The form starts from the values stored last time; the initialisers above are the starting
    // values. They are saved again once the user has confirmed the table.
    settings_load("attribute_table_fname", "%s %d %d %d", file, &entry_format, &title_format, &view);
    if (select_attribute_table(std::span<char>(file), &entry_format, &title_format, nullptr, &view, 1) != 1) return -1;
    settings_save("attribute_table_fname", "%s %d %d %d", file, entry_format, title_format, view);
    auto table = std::make_unique<AttributeTable>();
    str_copy_n(table->file_name, file, sizeof table->file_name);
    // Keeps a stored or entered title format within 0 to 2 before it is used as the number of
    // header lines; a value of 5 becomes 2.
    table->header_lines = std::clamp(title_format, 0, 2);
    if (attr_table_from_xls(table.get()) != 0) return vuvod_say("%s:\nRequested table could not be loaded", file);
    if (view) attr_table_show(table.get());
    if (table->attribute_count < 1) return vuvod_say("no attributes in table found");
    const std::string base = import_choose_base("select target VUVOD");
    if (base.empty()) return -1;
    // The pointers refer to the strings in table->names, so the table must stay alive and its
    // names unchanged while the form is open. The list ends in a null pointer.
    std::vector<const char*> headers;
    for (const std::string& n : table->names) headers.push_back(n.c_str());
    headers.push_back(nullptr);
    // One flag per attribute, all off at first; a flag that is nonzero after the form marks its
    // column for import.
    std::vector<int> flags(static_cast<std::size_t>(table->attribute_count), 0);
    if (edit_import_keys_table(headers.data(), flags.data(), table->attribute_count, "Select keys to import") != 1)
        return -1;
    // Turns flags into column indexes in ascending order: flags 0, 1, 0, 1 give columns 1 and 3.
    std::vector<int> columns;
    for (int i = 0; i < table->attribute_count; ++i)
        if (flags[static_cast<std::size_t>(i)]) columns.push_back(i);
    if (columns.empty()) return vuvod_say("No keys selected to add");
    // The limit is tested before any writing, so too large a choice changes nothing in the base.
    if (columns.size() > static_cast<std::size_t>(kUserKeyMaxKeys))
        return vuvod_say("Maximum number of keys exceeded (%d)", kUserKeyMaxKeys);
    return vuvod_keys_from_table(table.get(), columns, base.c_str());
}

// --- mass-spectrometry library ----------------------------------------------------------

void ms_entry_reset(MsLibraryEntry* entry) {
    if (!entry) return;
    *entry = MsLibraryEntry{};
    // An entry without an IonPolarity or MSMS line keeps these two values; the other fields fall
    // back to the defaults of the type.
    entry->polarity = '-';
    entry->ms_level = 1;
}

namespace {

// The value of a key line: two characters after the key word, or empty for
// a line that ends before.
const char* lib_value(const char* line, const char* key) {
    const std::size_t n = std::strlen(key);
    // The two characters are normally a colon and a blank: "Name: Glucose" has a key of 4, so the
    // value starts at offset 6. The result points into line or to a literal, so it must be used or
    // copied before the next line is read.
    return std::strlen(line) >= n + 2 ? line + n + 2 : "";
}

// One cleaned line; false when the text ends. The next line at *cursor.
bool lib_next_line(const char** cursor, char* line, std::size_t size) {
    // The text must end in a null character, since that is the sole stop test. A blank line still
    // returns true, so blank lines do not end the import.
    const char* p = *cursor;
    if (!*p) return false;
    std::size_t k = 0;
    while (*p && *p != '\n') {
        // Keeps one place for the terminator. Characters beyond the buffer are passed over, not
        // stored, so the cursor still ends up at the start of the next line.
        if (k + 1 < size) line[k++] = *p;
        ++p;
    }
    line[k] = '\0';
    if (*p == '\n') ++p;
    *cursor = p;
    str_clean_line(line);
    return true;
}

}  // namespace

// Returns the number of stored spectra, which can be 0. One entry is filled line by line and is
// complete when its "Num Peaks" line arrives, so the other fields have to stand before that line.
int vuvod_lib_import(const char* path, const char* base) {
    if (!path || !base) return -1;
    if (file_size(path) <= 0) return vuvod_say("file is empty or does not exist");
    std::size_t size = 0;
    const std::unique_ptr<char[]> text = file_read_all(path, &size);
    if (!text) return vuvod_say("could not read file containing mass spectra");
    // One more than the line ends, for a last line without one. The figure serves the progress
    // display and does not control the loop.
    const int lines = static_cast<int>(std::count(text.get(), text.get() + size, '\n')) + 1;
    if (lines > 0) show_progress("converting ...", 0, lines);
    MsLibraryEntry entry;
    ms_entry_reset(&entry);
    bool name_ok = false;
    int stored = 0, line_no = 0;
    const char* cursor = text.get();
    char line[2048];
    while (lib_next_line(&cursor, line, sizeof line)) {
        // Updates the display on every tenth line and leaves the final step to the call after the
        // loop.
        if (++line_no % 10 == 0 && line_no < lines) show_progress("converting ...", line_no, lines);
        if (import_starts(line, "Name")) {
            entry.compound = lib_value(line, "Name");
            // A bad name does not stop the import: the flag keeps this entry from being stored,
            // and reading goes on to the next.
            name_ok = vuvod_name_check(entry.compound.c_str()) == 0;
            if (!name_ok) vuvod_say("invalid compound name (must not contain wild char)\n%s", entry.compound.c_str());
        } else if (import_starts(line, "IoniMethod")) {
            entry.ionisation = lib_value(line, "IoniMethod");
        } else if (import_starts(line, "IonPolarity")) {
            std::string v = lib_value(line, "IonPolarity");
            for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Any value containing "pos" after lowering, such as "Positive", gives '+'; everything
            // else, an empty value included, gives '-'.
            entry.polarity = v.find("pos") != std::string::npos ? '+' : '-';
        } else if (import_starts(line, "MSMS")) {
            entry.ms_level = std::atoi(lib_value(line, "MSMS"));
        } else if (import_starts(line, "PreIon")) {
            entry.precursor_ion = std::atof(lib_value(line, "PreIon"));
        } else if (import_starts(line, "ProdIon")) {
            entry.product_ion = std::atof(lib_value(line, "ProdIon"));
        } else if (import_starts(line, "RetTime")) {
            entry.retention_time = std::atof(lib_value(line, "RetTime"));
        } else if (import_starts(line, "MassRange")) {
            // A value "50,650" sets mass_from to 50 and mass_to to 650. Parts that do not parse
            // leave their field as it was after the reset.
            std::sscanf(lib_value(line, "MassRange"), "%lf,%lf", &entry.mass_from, &entry.mass_to);
        } else if (import_starts(line, "Num Peaks")) {
            entry.peak_count = std::atoi(lib_value(line, "Num Peaks"));
            // The cursor and line number go in by address, so the loop carries on wherever the
            // call leaves them. The count rises when the call reports 0.
            if (name_ok && ms_store_reference_spectrum(base, entry, &cursor, &line_no) == 0) ++stored;
            // Without this reset, fields absent from the next entry would carry over from this
            // one. Clearing name_ok as well means that a peak count without a valid name of its
            // own stores nothing.
            ms_entry_reset(&entry);
            name_ok = false;
        }
    }
    if (lines > 0) show_progress("", lines, lines);
    vuvod_build_contents(base, 1);
    return stored;
}

void ms_library_import(plat::Window, void*, void*) {
    char file[193] = "";
    // Stores a default file name when none can be loaded, because the file question below works
    // with the same settings key.
    if (settings_load("vuvod_lib_import", "%s", file) != 0) settings_save("vuvod_lib_import", "%s", "ms_library_exported.txt");
    if (ask_file_remembered("Import MS library", "vuvod_lib_import", file, sizeof file, nullptr) != 1) return;
    int on_disk = 0;
    char base[kVuvodPathSize] = "";
    // Needs both a completed selection and a base on disk; otherwise the command ends without
    // importing.
    if (select_registered_vuvod(&on_disk, base, 0, 0, "Copy MS library files to") != 0 || !on_disk) return;
    vuvod_lib_import(file, base);
}

// --- HMDB -------------------------------------------------------------------------------

namespace {

// The sections of the information flags 0 .. 33.
constexpr std::array<const char*, 34> kHmdbSections = {
    "# Description:", "# Creation_Date:", "# Update_Date:", "# Melting_Point:", "# Melting_Point_predicted:",
    "# State:", "# PDB_ID:", "# Pathway_Names:", "# Ref_ID:", "# type:", "# Cellular_Location:",
    "# Tissue_Location:", "# Biofluid_Location:", "# Associated_Disorders:", "# Concentration_[Normal]:",
    "# Concentration_[Abnormal]:", "# Taxonomy_Kingdom:", "# Taxonomy_Class:", "# Taxonomy_Species:",
    "# Taxonomy_Biofunction:", "# Taxonomy_Application:", "# KEGG_Compound_ID:", "# BioCyc_ID:",
    "# PubChem_CID:", "# PubChem_SID:", "# OMIM_ID:", "# Metagene_ID:", "# ChEBI_ID:", "# CAS_Registry_Number:",
    "# Synthesis_Reference:", "# H2O_Solubility_Experimental:", "# H2O_Solubility_Predicted:", "# LogP:",
    "# LogP_predicted:"};

// The key sections in flag order, their keys and the names of their warnings.
constexpr std::array<const char*, kHmdbKeyFlags> kHmdbKeySections = {
    "# Pathway_Names:", "# Cellular_Location:", "# Tissue_Location:", "# Biofluid_Location:",
    "# Associated_Disorders:"};
// Runs parallel to the sections above, to the warnings below and to HmdbKeySettings::flags: index
// k means the same key in all four, so a new key needs its place in each.
constexpr std::array<const char*, kHmdbKeyFlags> kHmdbKeyNames = {"KEY_PATHWAY", "KEY_CELLULAR_LOCATION", "KEY_TISSUE",
                                                                  "KEY_BIOFLUID", "KEY_DISORDERS"};
constexpr std::array<const char*, kHmdbKeyFlags> kHmdbKeyWarnings = {"Pathway", "Cell", "Tissue", "Biofluid",
                                                                     "Disorders"};
// Limit in characters for one key value, applied after cleaning and before a value is kept for the
// card.
constexpr std::size_t kHmdbKeyValueMax = 510;
// Divides an information file in two: text before this line belongs to the user, text from it on
// comes from an import. If the wording changes, blocks written with the old one are taken for user
// text and kept.
constexpr char kHmdbMarker[] = "Information imported from HMDB";

// The metabocards file read line by line (lines keep their line end).
class HmdbReader {
public:
    // A failed open leaves a null pointer, for which unique_ptr does not call fclose; open() tells
    // the two cases apart.
    explicit HmdbReader(const char* path) : file_(std::fopen(path, "r"), std::fclose) {}
    bool open() const { return file_ != nullptr; }
    bool next(std::string* line) {
        char buffer[8192];
        // Takes at most 8191 characters per call. At the end of the file, or without an open file,
        // the result is false and *line keeps its old content.
        if (!file_ || !std::fgets(buffer, sizeof buffer, file_.get())) return false;
        *line = buffer;
        return true;
    }
    void rewind() { if (file_) std::rewind(file_.get()); }

private:
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
};

// A first pass over the file to get the total for the progress display. It rewinds, so the
// caller's own pass starts at the first line again.
int hmdb_count_cards(HmdbReader* reader) {
    int n = 0;
    std::string line;
    while (reader->next(&line))
        if (line.find("Beginning of HMDB") != std::string::npos) ++n;
    reader->rewind();
    return n;
}

std::string hmdb_card_id(const std::string& line) {
    // The line must contain the marker; both runs test that first. A line ending in "Beginning of
    // HMDB00001" gives the id "00001", used in error messages.
    const std::size_t at = line.find("Beginning of HMDB");
    return import_cut_eol(line.substr(at + std::strlen("Beginning of HMDB")));
}

bool hmdb_value_empty(const std::string& value) {
    // Treats "Not Available" and lines of mere punctuation as no value. The blank after "Not"
    // counts, so a value such as "Notch" is kept.
    return !import_has_alnum(value) || import_starts(value, "Not ");
}

std::vector<std::string> hmdb_split(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The bound includes the size, so an empty text or a trailing ';' ends the loop normally.
    // Empty pieces are dropped and blanks are kept: "a;;b;" gives "a" and "b".
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string hmdb_clean(std::string s) {
    std::vector<char> b(s.begin(), s.end());
    // str_clean_line works in place on a C string, so the copy needs its own terminator.
    b.push_back('\0');
    str_clean_line(b.data());
    return b.data();
}

// The index found is also the index of the flag, and the information run tests some indexes by
// number, so the table order must not change. The colon in each header keeps "# Melting_Point:"
// from matching a "# Melting_Point_predicted:" line.
int hmdb_section_of(const std::string& line) {
    for (std::size_t i = 0; i < kHmdbSections.size(); ++i)
        if (import_starts(line, kHmdbSections[i])) return static_cast<int>(i);
    return -1;
}

// One card of the information run.
struct HmdbCard {
    std::string id;
    // Indexes into the compound list of the run, which therefore must not be reordered or
    // shortened while a card is open. Several compounds may match one card.
    std::vector<int> matches;
    // Set when the InChI finds no compound; the remaining lines are then passed over up to the end
    // marker.
    bool skip = false;
    std::string text;  // the card's text for the information files
    // Gathers the common name, IUPAC name and synonyms until the end of the card, when they can be
    // added to each matched compound.
    std::unique_ptr<CompoundNames> names = std::make_unique<CompoundNames>();
};

// A ';' list section: the header, a line end when the value holds ';',
// each piece on a line of its own (pubmed: pieces without a letter as
// "PubMED: %s").
void hmdb_write_list(HmdbCard* card, const std::string& header, const std::string& value, bool pubmed) {
    // With pubmed, the value "123;Smith 1999" puts the header on its own line, then "PubMED: 123",
    // then "Smith 1999", which has letters and so gets no prefix.
    card->text += import_cut_eol(header);
    if (value.find(';') != std::string::npos) card->text += "\n";
    for (const std::string& piece : hmdb_split(value))
        card->text += pubmed && !import_has_alpha(piece) ? "PubMED: " + piece + "\n" : piece + "\n";
}

// The description in pieces of 60 characters, each extended to the next blank.
void hmdb_write_description(HmdbCard* card, const std::string& line) {
    std::size_t at = 0;
    while (at < line.size()) {
        // Words stay whole: a line of 70 characters with blanks at 20 and 63 gives a piece of 63
        // characters and one of 7, which begins with the blank. Each pass moves forward, so the
        // loop ends.
        std::size_t end = std::min(at + 60, line.size());
        while (end < line.size() && line[end] != ' ') ++end;
        card->text += line.substr(at, end - at) + "\n";
        at = end;
    }
}

// The compound's information file with the card's text (replace: the old
// text goes), written beside the old file and renamed over it.
int hmdb_write_info(const char* base, const std::string& compound, const std::string& card_text, bool replace) {
    const std::string path = std::string(base) + "/ref/" + compound + "/info";
    std::string kept;
    // Without replace, the lines before the marker are kept and an earlier import after it is
    // dropped, so repeated imports do not pile up. A file that does not exist yet gives no kept
    // text.
    if (!replace) {
        HmdbReader old(path.c_str());
        std::string line;
        while (old.next(&line) && line.find(kHmdbMarker) == std::string::npos) kept += line;
        while (!kept.empty() && (kept.back() == '\n' || kept.back() == '\r')) kept.pop_back();
        // Trailing line ends were removed just before, so there is one blank line between user
        // text and marker however often the import runs.
        if (!kept.empty()) kept += "\n\n";
    }
    const std::string text = kept + kHmdbMarker + "\n" + card_text;
    return io_replace_file(path.c_str(), text.data(), text.size());
}

int hmdb_finish_info(std::FILE* errors, const char* base, const HmdbInfoSettings& s, HmdbCard* card,
                     const std::vector<HmdbCompound>& compounds) {
    int failures = 0;
    for (int m : card->matches) {
        const std::string& compound = compounds[static_cast<std::size_t>(m)].name;
        if (s.flags[kHmdbFlagNames]) {
            auto names = std::make_unique<CompoundNames>();
            // Reads the stored names first, so that the card's names are added to them and the
            // write does not lose them.
            sql_read_compound_names(base, compound.c_str(), 0, names.get());
            str_copy_n(names->compound, compound, kCompoundNameSize);
            for (int i = 0; i < card->names->count; ++i) compound_names_add(card->names->names[i], names.get());
            if (sql_write_compound_names(base, compound.c_str(), 0, 0, names.get()) != 0) {
                // A failed store of names ends the work on this card: its information text is not
                // written for this compound or for the matches after it.
                std::fprintf(errors, "%s: could not store names\n", card->id.c_str());
                return failures + 1;
            }
        }
        if (hmdb_write_info(base, compound, card->text, s.flags[kHmdbFlagReplace] != 0) != 0) return failures;
    }
    return failures;
}

}  // namespace

int sql_import_hmdb_settings(HmdbInfoSettings* settings, int save) {
    if (!settings) return -1;
    std::string format;
    // Builds one "%d" per flag below kHmdbFlagReplace, in step with the value and target lists,
    // which run over the same range.
    for (int i = 0; i < kHmdbFlagReplace; ++i) format += i ? " %d" : "%d";
    if (save) {
        std::vector<SettingsValue> values;
        for (int i = 0; i < kHmdbFlagReplace; ++i) values.push_back({SettingsValue::kInt, nullptr, settings->flags[i], 0.0});
        return settings_save_values("sql_import_hmdb_settings", format.c_str(), values);
    }
    std::vector<SettingsTarget> targets;
    for (int i = 0; i < kHmdbFlagReplace; ++i) targets.push_back({SettingsTarget::kInt, &settings->flags[i], 0});
    // Replacing is not among the stored settings and starts switched off on each load, so the user
    // has to ask for it every time.
    settings->flags[kHmdbFlagReplace] = 0;
    return settings_load_targets("sql_import_hmdb_settings", format.c_str(), targets);
}

int sql_import_hmdb_key_settings(HmdbKeySettings* s, int save) {
    if (!s) return -1;
    // Kept as biofluid, cellular location, disorders, pathway, tissue.
    int* f = s->flags;
    // The flags themselves run pathway, cellular location, tissue, biofluid, disorders. With
    // pathway and tissue on, the stored text is "0 0 0 1 1". Saving and loading must use the same
    // order, or the settings change meaning.
    if (save) return settings_save("sql_import_hmdb_keys", "%d %d %d %d %d", f[3], f[1], f[4], f[0], f[2]);
    return settings_load("sql_import_hmdb_keys", "%d %d %d %d %d", &f[3], &f[1], &f[4], &f[0], &f[2]);
}

// Both HMDB commands use this one entry, so an input file chosen in one is offered by the other.
int sql_import_hmdb_info(std::string* input, std::string* error_file, int save) {
    if (!input || !error_file) return -1;
    if (save) return settings_save("sql_import_hmdb_info", "%s %s", *input, *error_file);
    return settings_load("sql_import_hmdb_info", "%s %s", input, error_file);
}

int hmdb_compound_inchis(const char* base, std::vector<HmdbCompound>* compounds) {
    if (!base || !compounds) return -1;
    compounds->clear();
    auto s = std::make_unique<VuvodSelection>();
    // Fills a selection by hand, with the base as the one selected slot and "*" for compounds and
    // experiments, so that all molecules are found without asking the user.
    str_copy_n(s->slots[0].path, base, kVuvodNameSize);
    str_copy_n(s->slots[0].compoundFilter, "*", kVuvodNameSize);
    str_copy_n(s->slots[0].experimentFilter, "*", kVuvodNameSize);
    str_copy_n(s->currentVuvod, base, kVuvodNameSize);
    str_copy_n(s->compoundFilter, "*", kVuvodNameSize);
    str_copy_n(s->experimentFilter, "*", kVuvodNameSize);
    s->selected[0] = 1;
    s->vuvodCount = 1;
    s->selectBy = 1;
    std::vector<char*> list(kImportMost + 1, nullptr);
    std::vector<char> buffer(static_cast<std::size_t>(kImportMost) * (kVuvodEntryMax + 2), '\0');
    int count = kImportMost;
    if (vuvod_select_spectra(s.get(), list.data(), buffer, &count, kDataTypeMolecule, 0xff, 0) != 0) return -1;
    char corrected[kSessionPathSize] = "";
    // One scratch file in the session folder, written anew for each molecule that needs
    // normalising.
    session_file_path(corrected, sizeof corrected, "correctMol.mol");
    if (count > 0) show_progress("preparing mol files", 0, count);
    for (int i = 0; i < count && list[static_cast<std::size_t>(i)]; ++i) {
        const char* path = list[static_cast<std::size_t>(i)];
        if (i > 0) show_progress("preparing mol files", i, count);
        HmdbCompound c;
        c.name = vuvod_compound_of_path(path);
        std::string message;
        // When the original file gives no InChI, a normalised copy is tried. If that fails too,
        // the compound stays in the list with an empty InChI, which the matching passes over.
        if (inchi_from_molfile(path, &c.inchi, nullptr, &message) != 0) {
            c.inchi.clear();
            if (molfile_normalize(path, corrected) != 0 || inchi_from_molfile(corrected, &c.inchi, nullptr, &message) != 0)
                c.inchi.clear();
        }
        // Reduced once per compound here, so that comparing a card later is a plain string
        // comparison.
        if (!c.inchi.empty()) inchi_reduce(c.inchi, &c.reduced);
        compounds->push_back(std::move(c));
    }
    if (count > 0) show_progress("", count, count);
    return 0;
}

int hmdb_match_inchi(const std::vector<HmdbCompound>& compounds, std::FILE* errors, const char* card,
                     const char* line, std::vector<int>* matches) {
    if (!matches) return -1;
    matches->clear();
    // A return of 0 means no error, not that something was found; callers also test whether
    // matches is empty.
    const std::string inchi = import_cut_eol(line ? line : "");
    // An InChI starts with "InChI=", so a value with another first letter, or an empty one, simply
    // matches nothing.
    if (inchi.empty() || inchi[0] != 'I') return 0;
    for (std::size_t i = 0; i < compounds.size(); ++i)
        if (!compounds[i].inchi.empty() && compounds[i].inchi == inchi) matches->push_back(static_cast<int>(i));
    // Exact matches take precedence: the reduced form is tried when there are none, so a compound
    // equal in reduced form alone is not added beside an exact one.
    if (!matches->empty()) return 0;
    std::string reduced;
    if (inchi_reduce(inchi, &reduced) != 0) {
        if (errors) std::fprintf(errors, "%s: out of memory\n", card ? card : "");
        return -1;
    }
    for (std::size_t i = 0; i < compounds.size(); ++i)
        if (!compounds[i].reduced.empty() && compounds[i].reduced == reduced) matches->push_back(static_cast<int>(i));
    return 0;
}

// Returns the number of counted errors, or -1 when the run cannot start or the file ends right
// after a name or InChI header. The caller shows the error text for any result other than 0.
int hmdb_import_info_run(std::FILE* errors, const char* input, const char* base, const HmdbInfoSettings& s) {
    std::vector<HmdbCompound> compounds;
    if (!errors || !base || hmdb_compound_inchis(base, &compounds) != 0) return -1;
    HmdbReader in(input);
    if (!in.open()) return -1;
    const int cards = hmdb_count_cards(&in);
    int errors_counted = 0, card_no = 0;
    std::unique_ptr<HmdbCard> card;
    std::string line, value;
    if (cards > 0) show_progress("importing information from HMDB", 0, cards);
    while (in.next(&line)) {
        if (line.find("Beginning of HMDB") != std::string::npos) {
            // A new begin marker drops a card that is still open, so a card without its end marker
            // writes nothing.
            card = std::make_unique<HmdbCard>();
            card->id = hmdb_card_id(line);
            if (++card_no < cards) show_progress("importing information from HMDB", card_no, cards);
            continue;
        }
        // Lines outside a card, such as those before the first one, are ignored.
        if (!card) continue;
        if (line.find("End of HMDB") != std::string::npos) {
            if (!card->skip) errors_counted += hmdb_finish_info(errors, base, s, card.get(), compounds);
            card.reset();
            continue;
        }
        // Must stand after the tests for the begin and end markers; otherwise a skipped card would
        // never be closed.
        if (card->skip || !import_has_alnum(line)) continue;
        if (import_starts(line, "# InChI:")) {
            // A header line is followed by its value on the next line, so the value is read here
            // and does not reach the header tests.
            if (!in.next(&value)) return -1;
            if (hmdb_match_inchi(compounds, errors, card->id.c_str(), value.c_str(), &card->matches) != 0 ||
                card->matches.empty())
                card->skip = true;
        } else if (import_starts(line, "# Common_Name:") || import_starts(line, "# Chemical_IUPAC_Name:")) {
            if (!in.next(&value)) return -1;
            compound_names_add(import_cut_eol(value).c_str(), card->names.get());
        } else if (import_starts(line, "# Synonyms:")) {
            if (!in.next(&value)) return -1;
            for (const std::string& piece : hmdb_split(import_cut_eol(value)))
                compound_names_add(hmdb_clean(piece).c_str(), card->names.get());
        } else if (const int section = hmdb_section_of(line); section >= 0 && s.flags[section]) {
            if (section == 0 || section == 14 || section == 15) {
                // Runs of text lines up to the next line without a letter.
                bool header_written = section == 0;
                if (section == 0) card->text += line;
                // The line that ends the run is used up by this test and is not looked at again.
                while (in.next(&value) && import_has_alpha(value)) {
                    if (section == 0) {
                        hmdb_write_description(card.get(), import_cut_eol(value));
                    } else if (!import_starts(value, "Not ")) {
                        if (!header_written) card->text += line;
                        header_written = true;
                        card->text += value;
                    }
                }
                continue;
            }
            // The header is written together with its value, so an empty value leaves no trace in
            // the text. At the end of the file the outer loop stops next.
            if (!in.next(&value) || hmdb_value_empty(value)) continue;
            // These are the sections for references, species, biofunctions, disorders, pathways
            // and synthesis references, by their index in kHmdbSections.
            const bool list = section == 8 || section == 18 || section == 19 || section == 13 || section == 7 ||
                              section == 29;
            // Other sections take one line: "# State:" and "Solid" become "# State: Solid", closed
            // by the line end the value still carries.
            if (list)
                hmdb_write_list(card.get(), line, import_cut_eol(value), section == 8);
            else
                card->text += import_cut_eol(line) + " " + value;
        }
    }
    if (cards > 0) show_progress("", cards, cards);
    return errors_counted;
}

int hmdb_import_keys_run(std::FILE* errors, const char* input, const char* base, const HmdbKeySettings& s) {
    std::vector<HmdbCompound> compounds;
    if (!errors || !base || hmdb_compound_inchis(base, &compounds) != 0) return -1;
    HmdbReader in(input);
    if (!in.open()) return -1;
    const int cards = hmdb_count_cards(&in);
    std::vector<std::string> chosen;
    for (int k = 0; k < kHmdbKeyFlags; ++k)
        if (s.flags[k]) chosen.push_back(kHmdbKeyNames[static_cast<std::size_t>(k)]);
    // Gives every spectrum the chosen keys with a default first. This has to come before the
    // cards, whose values then overwrite it; the other way round, the imported values would be
    // lost. A base path containing "db:" is left out here and at the rebuild below.
    if (!std::strstr(base, "db:"))
        vuvod_add_keys_to_all(base, chosen, std::vector<std::string>(chosen.size(), "unknown, not in HMDB"));
    int problems = 0, card_no = 0;
    bool in_card = false, skip = false;
    std::string id, line, value;
    std::vector<int> matches;
    std::array<std::string, kHmdbKeyFlags> values;
    if (cards > 0) show_progress("creating keys from HMDB", 0, cards);
    while (in.next(&line)) {
        if (line.find("Beginning of HMDB") != std::string::npos) {
            in_card = true;
            skip = false;
            id = hmdb_card_id(line);
            // Starts each card afresh, so a missing section or one reading "Not Available" ends as
            // "unknown" and not as the previous card's value.
            values.fill("unknown");
            if (++card_no < cards) show_progress("creating keys from HMDB", card_no, cards);
            continue;
        }
        if (!in_card) continue;
        if (line.find("End of HMDB") != std::string::npos) {
            in_card = false;
            if (skip) continue;
            for (int m : matches) {
                const std::vector<std::string> spectra =
                    import_compound_spectra(base, compounds[static_cast<std::size_t>(m)].name.c_str());
                // A matched compound without spectra has nothing to carry the keys; it is reported
                // and counted, and the other matches go on.
                if (spectra.empty()) {
                    std::fprintf(errors, "%s: no spectra available\n", id.c_str());
                    ++problems;
                    continue;
                }
                std::vector<std::string> names, card_values;
                for (int k = 0; k < kHmdbKeyFlags; ++k) {
                    // The chosen flags are applied here; the sections themselves are gathered for
                    // all keys while the card is read.
                    if (!s.flags[k]) continue;
                    std::string v = values[static_cast<std::size_t>(k)];
                    std::replace(v.begin(), v.end(), ';', '|');
                    names.push_back(kHmdbKeyNames[static_cast<std::size_t>(k)]);
                    card_values.push_back(v);
                }
                for (const std::string& p : spectra) vuvod_spectrum_set_keys(p.c_str(), names, card_values);
            }
            continue;
        }
        if (skip) continue;
        if (import_starts(line, "# InChI:")) {
            if (!in.next(&value)) return -1;
            if (hmdb_match_inchi(compounds, errors, id.c_str(), value.c_str(), &matches) != 0 || matches.empty())
                skip = true;
            continue;
        }
        for (int k = 0; k < kHmdbKeyFlags; ++k) {
            if (!import_starts(line, kHmdbKeySections[static_cast<std::size_t>(k)])) continue;
            // Leaving the loop keeps "unknown" for this key. The value line is used up in either
            // case.
            if (!in.next(&value) || import_starts(value, "Not ")) break;
            std::string v = hmdb_clean(value);
            if (v.empty()) break;
            // A value of 600 characters is cut to 510 and still stored; the warning counts as a
            // problem, so the error text will be shown.
            if (v.size() > kHmdbKeyValueMax) {
                std::fprintf(errors, "warning: %s: %s key to long\n", id.c_str(), kHmdbKeyWarnings[static_cast<std::size_t>(k)]);
                ++problems;
                v.resize(kHmdbKeyValueMax);
            }
            values[static_cast<std::size_t>(k)] = v;
            break;
        }
    }
    if (cards > 0) show_progress("", cards, cards);
    if (!std::strstr(base, "db:")) vuvod_build_contents(base, 0);
    return problems;
}

namespace {

// The parts of both command frames around the form: the input file must
// open, the base is chosen; then the run, whose errors replace the error
// file whole, and the error file is shown when it reports anything.
template <typename Run>
void hmdb_run_command(const std::string& input, const char* error_name, Run run) {
    // Tests the input before the user is asked for a base. The probe closes with this statement,
    // and the run opens the file again by its path.
    if (std::unique_ptr<std::FILE, int (*)(std::FILE*)> probe(std::fopen(input.c_str(), "r"), std::fclose); !probe) {
        vuvod_say("%s could not be opened for %s access", input.c_str(), "read");
        return;
    }
    char error_path[kSessionPathSize] = "";
    session_file_path(error_path, sizeof error_path, error_name);
    // Errors gather in memory, so the previous error file stays as it is until the run has ended,
    // also when no base is chosen.
    MemoryStream errors;
    if (!errors.get()) {
        vuvod_say("%s could not be opened for %s access", error_path, "write");
        return;
    }
    const std::string base = import_choose_base("Select one spectra base");
    if (base.empty()) return;
    const int result = run(errors.get(), input.c_str(), base.c_str());
    std::string text;
    // Written even when there are no errors, so that an old report does not remain after a clean
    // run.
    if (!errors.take(&text) || replace_file_atomically(error_path, text) != 0) {
        vuvod_say("%s could not be opened for %s access", error_path, "write");
        return;
    }
    // Needs both a nonzero result and some text; a run that fails without writing a message opens
    // no window.
    if (result != 0 && !text.empty()) show_text_window(error_path, 0, 0);
}

}  // namespace

void hmdb_import_info(plat::Window, void* window, void*) {
    auto* shell = static_cast<ShellRecord*>(window);
    // A refused start returns without end_command; from here on each path reaches the end_command
    // at the bottom.
    if (!begin_command(shell, kCommandBusy, 0)) return;
    HmdbInfoSettings settings{};
    sql_import_hmdb_settings(&settings, 0);
    std::string input = "metabocards_all.txt", error_file = "hmdb_import_error";
    sql_import_hmdb_info(&input, &error_file, 0);
    char file[kVuvodPathSize] = "";
    str_copy_n(file, input, sizeof file);
    // The form edits the flags and the file name in place. Both are saved only after confirmation,
    // so cancelling leaves the stored settings as they were.
    if (edit_hmdb_import_names(std::span<int, kHmdbImportOptions>(settings.flags), std::span<char>(file)) == 1) {
        input = file;
        sql_import_hmdb_settings(&settings, 1);
        sql_import_hmdb_info(&input, &error_file, 1);
        // Capturing settings by reference works because the frame calls the function before it
        // returns.
        hmdb_run_command(input, "hmdb_import_error", [&](std::FILE* errors, const char* in, const char* base) {
            return hmdb_import_info_run(errors, in, base, settings);
        });
    }
    end_command(shell);
}

void hmdb_import_keys(plat::Window, void* window, void*) {
    auto* shell = static_cast<ShellRecord*>(window);
    if (!begin_command(shell, kCommandBusy, 0)) return;
    HmdbKeySettings settings{};
    sql_import_hmdb_key_settings(&settings, 0);
    std::string input = "metabocards_all.txt", error_file = "hmdb_keys_import_errors.txt";
    sql_import_hmdb_info(&input, &error_file, 0);
    char file[kVuvodPathSize] = "";
    str_copy_n(file, input, sizeof file);
    if (edit_hmdb_import_keys(std::span<int, kHmdbImportKeys>(settings.flags), std::span<char>(file)) == 1) {
        input = file;
        sql_import_hmdb_key_settings(&settings, 1);
        sql_import_hmdb_info(&input, &error_file, 1);
        // A different error file name from the information import, so the two commands do not
        // overwrite each other's report.
        hmdb_run_command(input, "hmdb_keys_import_errors.txt", [&](std::FILE* errors, const char* in, const char* base) {
            return hmdb_import_keys_run(errors, in, base, settings);
        });
    }
    end_command(shell);
}
