// The index files of a spectra base: the contents file built from the
// tree, the compound list and the compound information derived from it,
// the contents readers, reference paths and the alternative-name files.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chemistry/mol2sum.h"
#include "toolkit/PathUtils.h"
#include "data/io_base_2.h"
#include "platform/file_replace.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "vuvod/fselect.h"
#include "vuvod/vuvod_lib.h"
#include "data/vuvod_records.h"
#include "vuvod/vuvod_keys.h"
#include "vuvod/vuvod_store.h"

namespace {

// Compared with the path as written after "./" and after the cut at a blank, so 177 characters
// still pass and 178 count as too long.
constexpr std::size_t kMaxRelativePath = 177;  // longer contents lines are not used by the selection
constexpr int kUnreadableContentsLines = 12288;


// The base folder without trailing separators ("/" stays).
std::string base_folder(const char* base) {
    // "/data/base//" becomes "/data/base". The paths built from the result add their own "/", and
    // the scan cuts paths by this length, so both must use the trimmed form.
    std::string b(base);
    while (b.size() > 1 && path_is_separator(b.back())) b.pop_back();
    return b;
}

std::string lower(std::string_view text) {
    std::string s(text);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char may hold for bytes above 0x7f.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Cuts a contents path at its first CR, LF or blank.
void cut_at_blank(std::string& line) {
    // A line that begins with a blank or a CR becomes empty; without such a character it stays
    // whole.
    const std::size_t end = line.find_first_of("\r\n ");
    if (end != std::string::npos) line.resize(end);
}

// Reads the next line without its LF (any length); false at the end.
bool next_line(std::FILE* in, std::string& line) {
    line.clear();
    int c = 0;
    bool any = false;
    // The flag is set before the LF test, so an empty line still counts as a line, and so does a
    // last line without LF. A CR before the LF stays in the line and is left to the caller.
    while ((c = std::fgetc(in)) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    return any;
}

// A file of the tree that the contents lists: a compressed 1D or 2D
// spectrum (any case) or a molecule file.
bool contents_file(const std::string& name) {
    const std::string l = lower(name);
    if (l == "1r.cpr" || l == "arr.cpr") return true;
    for (const char* m : {".mol", ".MOL", ".Mol", ".sdf", ".SDF", ".Sdf"})
        if (name.find(m) != std::string::npos) return true;
    return false;
}

// The contents lines below folder, depth first in listing order.
struct ContentsScan {
    // Length of the trimmed base folder; it must belong to the same base that the walk starts
    // from, as relative_of cuts this many characters.
    std::size_t base_length = 0;
    // Not owned: vuvod_build_contents opens it before the walk and commits it afterwards.
    FileReplacement* out = nullptr;
    // Lines handed to the output, including those that are too long but not the mass spectra; it
    // becomes the result of vuvod_build_contents.
    int found = 0;
    int too_long = 0;
    // Stays set once a write has failed; the walk goes on, but the file is then not committed.
    bool write_failed = false;

    std::vector<std::string> mass_spectra;  // "./ref/<compound>/<folder>/1rm"

    // The path below the base, without leading separators.
    std::string relative_of(const std::string& path) const {
        // With base "/data/base" (10 characters), "/data/base/ref/abc/1/1r.cpr" leaves
        // "/ref/abc/1/1r.cpr" and then "ref/abc/1/1r.cpr". The minimum keeps substr from throwing
        // on a path shorter than the base.
        std::string relative = path.substr(std::min(base_length, path.size()));
        std::size_t skip = 0;
        while (skip < relative.size() && path_is_separator(relative[skip])) ++skip;
        relative.erase(0, skip);
        return relative;
    }

    void add(const std::string& path) {
        std::string relative = relative_of(path);
        // The cut comes before the length test, so the limit applies to the text that really goes
        // into the line.
        cut_at_blank(relative);
        if (relative.size() > kMaxRelativePath) ++too_long;
        const std::string line = "./" + relative + "\n";
        if (out->write(line.data(), line.size()) != 0) write_failed = true;
        ++found;
        // The number of files is not known beforehand, so the display moves every 64 files and
        // stops at 1023 of 1024; the caller sends the final 1024 when the walk is over.
        if (found % 64 == 0) show_progress("building contents", std::min(found, 1023), 1024);
    }

    void walk(const std::string& folder, int depth) {
        // Bounds the recursion: "ref" itself is depth 0, and folders more than 64 levels below it
        // are not listed.
        if (depth > 64) return;
        EventsProcessPending();
        for (const FolderEntry& e : list_folder_entries(folder)) {
            const std::string path = folder + "/" + e.name;
            // The folder test comes first, so a folder named like a molecule file is walked and
            // not listed as a file.
            if (e.folder) {
                if (!vuvod_is_store_leftover(e.name)) walk(path, depth + 1);
            } else if (contents_file(e.name)) {
                add(path);
            } else if (lower(e.name) == "1rm") {
                // A stored mass spectrum; a path with a blank could not be read back.
                const std::string relative = relative_of(path);
                // The "./" gives the entry the same form as a line of the mass-spectrum contents,
                // which merge_ms_contents compares as plain text.
                if (relative.find_first_of(" \r\n") == std::string::npos) mass_spectra.push_back("./" + relative);
            }
        }
    }
};

// --- mass-spectrum contents --------------------------------------------------------

// The compound of a mass-spectrum contents line "./ref/<compound>/...".
std::string ms_line_compound(const std::string& line) {
    // "./ref/" takes six characters, so the compound starts at index 6: "./ref/abc/2/1rm" gives
    // "abc". A line with nothing after that prefix gives an empty name.
    if (line.size() <= 6) return {};
    std::string compound = line.substr(6);
    const std::size_t end = compound.find_first_of("/\\\r");
    if (end != std::string::npos) compound.resize(end);
    return compound;
}

// The path of a contents line: user keys and the text from a blank on cut.
std::string contents_line_path(std::string line) {
    // strip_user_keys ends the text with a null character inside the buffer, which the string's
    // own size does not notice. The resize brings the size in step; without it the keys would
    // still take part in comparisons. "./ref/abc/2/1rm;KEY_A=1;" becomes "./ref/abc/2/1rm".
    strip_user_keys(line.data());
    line.resize(std::strlen(line.c_str()));
    cut_at_blank(line);
    return line;
}

// Adds the mass spectra found in the tree to "vuvod.contents.ms": every line
// already there stays as it is (with its keys), a new spectrum joins the
// lines of its compound (the reader counts consecutive lines together) or
// starts a compound at the end. The file is left alone when nothing is new.
// 0, or -1 after "Error opening %s" when it cannot be replaced.
int merge_ms_contents(const std::string& folder, const std::vector<std::string>& found) {
    struct Group {
        std::string compound;
        std::vector<std::string> lines;
    };
    std::vector<Group> groups;
    std::vector<std::string> known;
    // Finds the group by name or appends a new one, so groups keep the order of first appearance.
    // The reference holds until the next append to the vector, so use it at once and do not store
    // it.
    auto group_of = [&groups](const std::string& compound) -> Group& {
        for (Group& g : groups)
            if (g.compound == compound) return g;
        return groups.emplace_back(Group{compound, {}});
    };
    const std::string path = vuvod_contents_path(folder.c_str(), kContentsKindMs);
    // A file that cannot be opened counts as empty; it is then created if the tree holds a mass
    // spectrum.
    if (std::FILE* in = std::fopen(path.c_str(), "rb")) {
        std::string line;
        while (next_line(in, line)) {
            // The group keeps the raw line with its keys and any CR, while the list of known paths
            // gets the bare path. Lines too short to name a compound share the group with the
            // empty name and so survive the rewrite.
            group_of(ms_line_compound(line)).lines.push_back(line);
            known.push_back(contents_line_path(line));
        }
        std::fclose(in);
    }
    bool added = false;
    for (const std::string& entry : found) {
        if (std::find(known.begin(), known.end(), entry) != known.end()) continue;
        group_of(ms_line_compound(entry)).lines.push_back(entry);
        // Recorded as known at once, so an entry that occurs twice in the found list is added a
        // single time.
        known.push_back(entry);
        added = true;
    }
    if (!added) return 0;
    std::string text;
    for (const Group& g : groups)
        for (const std::string& line : g.lines) text += line + "\n";
    ReplaceOptions options;
    options.new_file_mode = 0644;
    if (replace_file_atomically(path, text, options) == 0) return 0;
    msg_info(("Error opening " + path).c_str());
    return -1;
}

// --- compound list ---------------------------------------------------------------

struct MsCount {
    std::string compound;
    int count = 0;
    // Set when the count has gone into a compound's line, so that write_ms_only does not list that
    // compound again.
    bool used = false;
};

// Mass-spectrum counts per compound from vuvod.contents.ms: consecutive
// lines of one compound are counted together.
std::vector<MsCount> read_ms_counts(const std::string& base) {
    std::vector<MsCount> counts;
    std::FILE* in = std::fopen(vuvod_contents_path(base.c_str(), kContentsKindMs).c_str(), "rb");
    if (!in) return counts;
    std::string line;
    while (next_line(in, line)) {
        if (line.size() <= 6) continue;
        const std::string compound = ms_line_compound(line);
        // Compares with the last entry alone: the lines abc, abc, xyz give abc 2 and xyz 1.
        // merge_ms_contents keeps a compound's lines together for this.
        if (!counts.empty() && counts.back().compound == compound)
            ++counts.back().count;
        else
            counts.push_back({compound, 1, false});
    }
    std::fclose(in);
    return counts;
}

// The compound's molecule file: the first of the patterns that finds a file.
std::string molecule_file(const std::string& base, const std::string& compound) {
    const std::string folder = base + "/ref/" + compound;
    const std::vector<FolderEntry> entries = list_folder_entries(folder);
    // The endings form the outer loop, so a ".mol" file wins over an ".sdf" file whatever the
    // listing order. The size test passes over a file whose whole name is the ending; an empty
    // result means there is no molecule file.
    for (const char* ending : {".mol", ".MOL", ".Mol", ".sdf", ".SDF", ".Sdf"})
        for (const FolderEntry& e : entries)
            if (!e.folder && e.name.size() > std::strlen(ending) && ends_with(e.name, ending))
                return folder + "/" + e.name;
    return {};
}

struct CompoundCounts {
    // Compared from line to line to notice where the next compound begins.
    std::string part;  // "./ref/<compound>"
    std::string name;
    int one_d = 0, two_d = 0, molecules = 0;
};

class CompoundListWriter {
public:
    CompoundListWriter(std::string base, std::vector<MsCount> ms) : base_(std::move(base)), ms_(std::move(ms)) {}

    // Appends the line of one finished compound. It claims that compound's mass-spectrum count on
    // the way, so all calls must come before write_ms_only.
    void write(const CompoundCounts& c) {
        int ms = 0;
        for (MsCount& m : ms_)
            if (!m.used && m.compound == c.name) {
                ms = m.count;
                m.used = true;
                break;
            }
        char line[1024];
        // The folder itself is searched, because the counts tell how many molecule lines there are
        // but not which file to read for the formula.
        const std::string mol = molecule_file(base_, c.name);
        if (mol.empty()) {
            std::snprintf(line, sizeof line, "%-32s %2d %2d %2d %2d\n", c.name.c_str(), c.one_d, c.two_d,
                          c.molecules, ms);
        } else {
            // The start values matter: whatever the call leaves untouched is printed as an empty
            // formula and a mass of 0.00.
            char formula[128] = "";
            double mono = 0.0;
            int charge = 0;
            mol_sum_formula(mol.c_str(), 0, formula, nullptr, &mono, &charge);
            add_record(c.name, formula, mono, charge);
            // For "abc" with two 1D spectra, one 2D spectrum, one molecule and no mass spectra,
            // the name is padded to 32 characters and followed by " 2  1  1  0", then two blanks,
            // the formula and the mass.
            std::snprintf(line, sizeof line, "%-32s %2d %2d %2d %2d  %-15s %5.2f\n", c.name.c_str(), c.one_d,
                          c.two_d, c.molecules, ms, formula, mono);
        }
        text_ += line;
    }

    // The compounds that have mass spectra only.
    void write_ms_only() {
        // Depends on the marks set by write: entries still unused here belong to no compound line
        // so far and get zeros for the other three counts.
        for (const MsCount& m : ms_) {
            if (m.used) continue;
            char line[1024];
            std::snprintf(line, sizeof line, "%-32s %2d %2d %2d %2d\n", m.compound.c_str(), 0, 0, 0, m.count);
            text_ += line;
        }
    }

    const std::string& text() const { return text_; }
    const std::vector<CompoundInfoRecord>& records() const { return records_; }

private:
    // Keeps one record per name: if the compound comes again, formula, mass and charge are
    // overwritten in the existing record.
    void add_record(const std::string& name, const char* formula, double mass, int charge) {
        CompoundInfoRecord* r = nullptr;
        for (CompoundInfoRecord& k : records_)
            if (name == k.name) r = &k;
        if (!r) {
            records_.push_back(CompoundInfoRecord{});
            // The pointer is taken after push_back, since growing the vector may move the records.
            r = &records_.back();
            std::memcpy(r->tag, kCompoundInfoTag, sizeof kCompoundInfoTag);
            str_copy_n(r->name, name, sizeof r->name);
        }
        str_copy_n(r->formula, formula, sizeof r->formula);
        r->mass = mass;
        r->charge = static_cast<double>(charge);
    }

    std::string base_;
    std::vector<MsCount> ms_;
    std::string text_;
    std::vector<CompoundInfoRecord> records_;
};

// The compound part of a contents line, "./ref/<compound>", and its name.
void compound_of_line(const std::string& line, std::string* part, std::string* name) {
    // For "./ref/abc/1/1r.cpr", "ref/" is found at 2, the name starts at 6 and ends at 9, which
    // gives part "./ref/abc" and name "abc". With no separator behind the name, part is the whole
    // line and name its rest.
    std::size_t start = line.find("ref/");
    if (start == std::string::npos) start = line.find("ref\\");
    start = start == std::string::npos ? 0 : start + 4;
    const std::size_t end = line.find_first_of("/\\", start);
    *part = line.substr(0, end);
    *name = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A compound or spectrum name that stays inside its folder.
bool safe_component(const char* name) {
    if (!name || !*name) return false;
    const std::string_view n(name);
    // The ".." test applies anywhere in the name, so "a..b" is refused as well. Blanks are
    // accepted here.
    if (n == "." || n == ".." || n.find("..") != std::string_view::npos) return false;
    return std::none_of(n.begin(), n.end(), [](char c) { return path_is_separator(c) || static_cast<unsigned char>(c) < ' '; });
}

template <typename T>
void put(std::vector<char>& bytes, std::size_t offset, const T& value) {
    // memcpy is used because the offset need not be aligned for T. The caller must make sure that
    // offset plus the size of T lies inside bytes.
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

}  // namespace

std::string vuvod_contents_path(const char* base, int kind) {
    if (!base) return {};
    switch (kind) {
    case kContentsKindBase: return std::string(base) + "/vuvod.contents";
    case kContentsKindProject: return std::string(base) + "project.contents";
    case kContentsKindMs: return std::string(base) + "/vuvod.contents.ms";
    default: return {};
    }
}

int vuvod_contents_path(const char* base, char* out, int kind) {
    if (!out) return -1;
    // Emptied first, so each later failure return leaves an empty string. A null base also ends in
    // -1, through the empty path.
    out[0] = '\0';
    const std::string path = vuvod_contents_path(base, kind);
    if (path.empty() || path.size() >= kVuvodPathSize) return -1;
    str_copy_n(out, path, kVuvodPathSize);
    return 0;
}

// The steps depend on each other: the contents are committed first, then the mass spectra are
// merged, then the compound list is derived from both files, and last the keys are added. When the
// merge fails, the new contents file is already in place and the later steps are not run.
int vuvod_build_contents(const char* base, int warn) {
    if (!base || !*base) return -1;
    const std::string folder = base_folder(base);
    const std::string contents = vuvod_contents_path(folder.c_str(), kContentsKindBase);
    FileReplacement out;
    ReplaceOptions options;
    options.new_file_mode = 0644;
    if (out.open(contents, options) != 0) {
        msg_info(("Error opening " + contents).c_str());
        return -1;
    }
    ContentsScan scan;
    scan.base_length = folder.size();
    scan.out = &out;
    show_progress("building contents", 0, 1024);
    scan.walk(folder + "/ref", 0);
    show_progress("", 1024, 1024);
    // After a failed write the commit is not reached, so an incomplete scan is not put in place as
    // the contents file.
    if (scan.write_failed || out.commit() != 0) {
        msg_info(("Error opening " + contents).c_str());
        return -1;
    }
    if (scan.too_long > 0 && warn) {
        char text[160];
        std::snprintf(text, sizeof text, "Warning: %d spectra names too long\nthese spectra cannot be used",
                      scan.too_long);
        msg_info(text);
    }
    // Gives new lines a fixed order that does not depend on how the file system lists the folders.
    std::sort(scan.mass_spectra.begin(), scan.mass_spectra.end());
    if (merge_ms_contents(folder, scan.mass_spectra) != 0) return -1;
    vuvod_update_compounds(folder.c_str());
    // The key pass: the user keys of every spectrum into the contents.
    contents_apply_keys(folder.c_str(), 1, kContentsKindBase);
    return scan.found;
}

// Reads the contents twice, first to count lines for the progress display and then to gather
// counts. A compound is written when the next one begins, so its lines must stand together, as the
// depth-first scan leaves them.
int vuvod_update_compounds(const char* base) {
    if (!base || !*base) return -1;
    const std::string folder = base_folder(base);
    std::FILE* in = std::fopen(vuvod_contents_path(folder.c_str(), kContentsKindBase).c_str(), "rb");
    if (!in) return -1;
    CompoundListWriter writer(folder, read_ms_counts(folder));

    int total = 0;
    std::string line;
    while (next_line(in, line)) ++total;
    std::rewind(in);
    show_progress("updating compound list", 0, total + 1);
    CompoundCounts current;
    bool have = false;
    for (int index = 1; next_line(in, line); ++index) {
        strip_user_keys(line.data());
        // Brings the string's size in step with the null character that strip_user_keys may have
        // set, so that the tests on line endings below see the bare path.
        line.resize(std::strlen(line.c_str()));
        cut_at_blank(line);
        if (line.empty()) continue;
        std::string part, name;
        compound_of_line(line, &part, &name);
        if (!have || part != current.part) {
            if (have) writer.write(current);
            // The three counts start again at zero through their default values.
            current = CompoundCounts{part, name};
            have = true;
        }
        const std::string l = lower(line);
        // The line is lowercased first, so "Arr.cpr" and ".SDF" are counted too. "arr.cpr" does
        // not end in "1r.cpr", so a line falls into one class at most.
        if (ends_with(l, "1r.cpr"))
            ++current.one_d;
        else if (ends_with(l, "arr.cpr"))
            ++current.two_d;
        else if (ends_with(l, ".mol") || ends_with(l, ".sdf"))
            ++current.molecules;
        show_progress("updating compound list", std::min(index, total), total + 1);
    }
    std::fclose(in);
    // The loop writes a compound on a change to the next, so the last one is still pending here.
    // No usable line at all means nothing to write.
    if (have) writer.write(current);
    writer.write_ms_only();

    ReplaceOptions options;
    options.new_file_mode = 0644;
    int result = replace_file_atomically(folder + "/vuvod.compounds", writer.text(), options) == 0 ? 0 : -1;
    // Tried even when the compound list could not be replaced; either failure gives -1. The test
    // for records is needed because vuvod_write_compound_info returns -1 for an empty set.
    if (!writer.records().empty() && vuvod_write_compound_info(folder.c_str(), writer.records()) != 0) result = -1;
    show_progress("", total + 1, total + 1);
    return result;
}

int vuvod_write_compound_info(const char* base, std::span<const CompoundInfoRecord> records) {
    if (!base || records.empty()) return -1;
    const std::string path = vuvod_compound_info_path(base);
    if (io_make_parent_dir(path.c_str()) != 0) return -1;
    const std::int32_t count = static_cast<std::int32_t>(records.size());
    // Filled with zeros, so the gaps between the fields and the ends of the texts need no writing
    // of their own.
    std::vector<char> bytes(records.size() * kCompoundInfoRecordSize, '\0');
    for (std::size_t i = 0; i < records.size(); ++i) {
        const CompoundInfoRecord& r = records[i];
        const std::size_t at = i * kCompoundInfoRecordSize;
        std::memcpy(bytes.data() + at, kCompoundInfoTag, sizeof kCompoundInfoTag);
        // Fields go to fixed offsets within the record, independent of how the compiler lays out
        // the struct: the second record's count is at kCompoundInfoRecordSize + 8. The offsets
        // must stay in agreement with the readers of the file.
        put(bytes, at + 8, count);
        // At most one character less than the field is copied, so a zero from the fill always ends
        // the text; 524 - 12 leaves 512 bytes for the name.
        std::memcpy(bytes.data() + at + 12, r.name, ::strnlen(r.name, sizeof r.name - 1));
        std::memcpy(bytes.data() + at + 524, r.formula, ::strnlen(r.formula, sizeof r.formula - 1));
        put(bytes, at + 656, r.mass);
        put(bytes, at + 920, r.charge);
    }
    ReplaceOptions options;
    options.new_file_mode = 0644;
    return replace_file_atomically(path, std::span<const char>(bytes), options) == 0 ? 0 : -1;
}

// With base "/data/base", the line "./ref/abc/1/1r.cpr;KEY_A=1;" gives
// "/data/base/ref/abc/1/1r.cpr". An empty line is not the end: it returns 0 with the base and a
// separator.
int vuvod_contents_next_path(std::FILE* contents, const char* base, char* out, std::size_t size) {
    if (!contents || !base || !out || size == 0) return -1;
    std::string line;
    if (!next_line(contents, line)) return -1;
    strip_user_keys(line.data());
    line.resize(std::strlen(line.c_str()));
    std::size_t start = 0;
    if (start < line.size() && line[start] == '.') ++start;
    if (start < line.size() && path_is_separator(line[start])) ++start;
    line.erase(0, start);
    cut_at_blank(line);
    std::string path = base;
    if (path.empty() || !path_is_separator(path.back())) path += '/';
    path += line;
    str_copy_n(out, path, size);
    return 0;
}

int vuvod_reference_path(const char* base, const char* compound, const char* spectrum, int dim, char* out) {
    if (!out) return -1;
    out[0] = '\0';
    if (!base || !*base || is_db_path(base) || !safe_component(compound)) return -1;
    const std::string folder = base_folder(base);
    std::string path;
    // Any other dim, or an empty spectrum, selects the molecule: compound "abc" gives
    // "<base>/ref/abc/abc.mol", while spectrum "1" with dim 2 gives "<base>/ref/abc/1/Arr.cpr".
    if (spectrum && *spectrum && (dim == 1 || dim == 2)) {
        if (!safe_component(spectrum)) return -1;
        path = folder + "/ref/" + compound + "/" + spectrum + (dim == 1 ? "/1r.cpr" : "/Arr.cpr");
    } else {
        path = folder + "/ref/" + compound + "/" + compound + ".mol";
    }
    if (path.size() >= kVuvodPathSize) return -1;
    str_copy_n(out, path, kVuvodPathSize);
    // out keeps the composed path even when the file is missing, so -1 with a filled out means
    // "not there", and -1 with an empty out means that no path could be made.
    return file_exists(out) == 0 ? 0 : -1;
}

std::string vuvod_compound_of_path(const char* path) {
    char compound[kVuvodPathSize] = "";
    vuvod_split_ref_path(path, nullptr, compound, nullptr, nullptr);
    return compound;
}

int vuvod_contents_total_lines(const VuvodSelection* selection) {
    if (!selection) return 1;
    // Starting at 1 keeps the result above zero. One slot with 40 lines and one whose contents
    // cannot be opened give 1 + 40 + 12288 = 12329.
    int total = 1;
    for (const VuvodSlot& slot : selection->slots) {
        if (!slot.path[0]) continue;
        // The length is bounded by the field size, so a slot path that fills its field without a
        // null character is not read past its end.
        const std::string path =
            vuvod_contents_path(base_folder(std::string(slot.path, ::strnlen(slot.path, sizeof slot.path)).c_str())
                                    .c_str(),
                                kContentsKindBase);
        std::FILE* in = std::fopen(path.c_str(), "rb");
        if (!in) {
            total += kUnreadableContentsLines;
            continue;
        }
        std::string line;
        while (next_line(in, line)) ++total;
        std::fclose(in);
    }
    return total;
}

int compound_names_read_list(const char* base, const char* compound, CompoundNames* names) {
    if (!names) return -1;
    // Cleared before the other arguments are tested, so a failure return never leaves names of an
    // earlier call in the record.
    std::memset(names, 0, sizeof *names);
    if (!base || !compound) return -1;
    str_copy_n(names->compound, compound, kCompoundNameSize);
    const std::string path = compound_names_path(base, compound);
    std::FILE* in = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (!in) return -1;
    std::string line;
    // The count is tested before the next line is read, which keeps the index below inside the
    // array. The flag falls after the first line even when that line is skipped.
    for (bool first = true; names->count < kCompoundNamesMax && next_line(in, line); first = false) {
        while (!line.empty() && line.back() == '\r') line.pop_back();
        // Leaves room for the terminating null character.
        if (line.size() > kCompoundNameSize - 1) line.resize(kCompoundNameSize - 1);
        if (first && line == compound) continue;
        str_copy_n(names->names[names->count++], line, kCompoundNameSize);
    }
    std::fclose(in);
    return names->count;
}

int vuvod_write_compound_names(const char* base, const char* compound, int merge, CompoundNames* names) {
    if (!base || !compound || !names) return -1;
    const std::string path = compound_names_path(base, compound);
    if (path.empty()) return -1;
    // The names from the file are appended to the caller's record, which is therefore changed. The
    // caller's names come first, and compound_names_add leaves out those already present.
    if (merge) {
        CompoundNames old{};
        if (vuvod_read_compound_names(base, compound, &old) > 0)
            for (int i = 0; i < old.count; ++i) compound_names_add(old.names[i], names);
    }
    if (names->count <= 0) {
        // The result of the removal is not looked at, so a name file that never existed is a
        // success too.
        std::remove(path.c_str());
        return 0;
    }
    std::string text;
    // The second limit keeps the loop inside the array if the record's count is larger than it can
    // hold.
    for (int i = 0; i < names->count && i < kCompoundNamesMax; ++i) {
        text.append(names->names[i], ::strnlen(names->names[i], kCompoundNameSize));
        text += '\n';
    }
    ReplaceOptions options;
    options.new_file_mode = 0644;
    return replace_file_atomically(path, text, options) == 0 ? 0 : -1;
}

int vuvod_name_check(const char* name) {
    if (!name || !*name) return 1;
    // Looks at no more than 128 characters, enough to tell an overlong name without measuring it
    // whole.
    const std::size_t length = ::strnlen(name, kVuvodNameMaxLength + 1);
    if (length > kVuvodNameMaxLength) return 1;
    // A name becomes one folder below the base: no separator, drive colon,
    // blank (readers cut paths there), or "." / "..".
    for (const char* c = name; *c; ++c) {
        // Without the cast, bytes above 0x7f could be negative and would be refused by the
        // comparison with the blank.
        const auto u = static_cast<unsigned char>(*c);
        if (u <= ' ' || u == 0x7f || *c == '/' || *c == '\\' || *c == ':') return 1;
    }
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return 1;
    return str_has_invalid_name_char(name) ? 1 : 0;
}
