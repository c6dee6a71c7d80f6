#include "chemistry/mol_file.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <sstream>
#include <vector>

#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include "data/io_base_2.h"
#include "platform/file_replace.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

// Line limits of the connection table: counts, atom and bond lines keep 79
// characters, header lines 255, the SD scan 1023 (the rest of a longer line
// is dropped, never read as a line of its own).
constexpr std::size_t kTableLine = 79;
constexpr std::size_t kHeaderLine = 255;
constexpr std::size_t kScanLine = 1023;
constexpr std::size_t kNameLimit = 63;

bool read_limited(std::FILE* f, std::string* line, std::size_t limit) {
    if (!read_text_line(f, line)) return false;
    if (line->size() > limit) line->resize(limit);
    return true;
}

bool has_letter_or_digit(const std::string& s) {
    for (unsigned char c : s)
        if (std::isalnum(c)) return true;
    return false;
}

// The integer at the start of text after blanks; false without digits.
bool leading_int(const char* text, int* value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text) return false;
    *value = static_cast<int>(v);
    return true;
}

// Characters [from, from + n) of line (shorter at the end of the line).
std::string field(const std::string& line, std::size_t from, std::size_t n) {
    if (from >= line.size()) return {};
    return line.substr(from, n);
}

// x, y, z and the symbol of an atom line.
bool read_atom(const std::string& line, CtabAtom* atom) {
    std::istringstream in(line);
    in.imbue(std::locale::classic());
    std::string symbol;
    if (!(in >> atom->x >> atom->y >> atom->z >> symbol)) return false;
    if (symbol.size() > kNameLimit) symbol.resize(kNameLimit);
    atom->symbol = symbol;
    return true;
}

// A bond line: false when it adds no bond (no order, atoms out of range).
bool read_bond(const std::string& line, int atom_count, CtabBond* bond) {
    int a = 0, b = 0;
    const std::string fa = field(line, 0, 3), fb = field(line, 3, 3);
    if (!leading_int(fa.c_str(), &a) || !leading_int(fb.c_str(), &b)) return false;
    const std::string rest = field(line, 7, std::string::npos);
    const char* p = rest.c_str();
    char* end = nullptr;
    const long order = std::strtol(p, &end, 10);
    if (end == p) return false;
    p = end;
    const long stereo = std::strtol(p, &end, 10);
    if (a < 1 || a > atom_count || b < 1 || b > atom_count) return false;
    bond->first = a - 1;
    bond->second = b - 1;
    bond->order = static_cast<int>(order);
    bond->stereo = end == p ? 0 : static_cast<int>(stereo);
    return true;
}

// An "M  CHG" line: "M", "CHG", the count n and n pairs (atom, charge).
// false when a token is missing; pairs of atoms outside the table count in
// passed_over.
bool read_charges(const std::string& line, std::vector<CtabAtom>* atoms, int* passed_over) {
    std::vector<std::string> tokens;
    std::string t;
    for (char c : line) {
        if (c == ' ' || c == '\t') {
            if (!t.empty()) tokens.push_back(std::move(t));
            t.clear();
        } else {
            t += c;
        }
    }
    if (!t.empty()) tokens.push_back(std::move(t));
    if (tokens.size() < 3) return false;
    const int n = std::atoi(tokens[2].c_str());
    if (n < 0 || tokens.size() < 3 + 2 * static_cast<std::size_t>(n)) return false;
    for (int k = 0; k < n; ++k) {
        const int atom = std::atoi(tokens[3 + 2 * k].c_str());
        const int charge = std::atoi(tokens[4 + 2 * k].c_str());
        if (atom >= 1 && atom <= static_cast<int>(atoms->size()))
            (*atoms)[atom - 1].charge = charge;
        else
            ++*passed_over;
    }
    return true;
}

// Bond block, alias lines and property lines, starting with the line after
// the atom block. -1 for an incomplete charge line.
int read_after_atoms(std::FILE* f, ConnectionTable* t) {
    std::string line;
    bool more = read_limited(f, &line, kTableLine);
    const int n = static_cast<int>(t->atoms.size());
    while (more && has_letter_or_digit(line) && line[0] != 'A' && line[0] != 'M') {
        CtabBond bond;
        if (read_bond(line, n, &bond))
            t->bonds.push_back(bond);
        else
            ++t->passed_over;
        more = read_limited(f, &line, kTableLine);
    }
    while (more && !line.empty() && line[0] == 'A') {
        int atom = 0;
        const bool named = leading_int(line.c_str() + 1, &atom);
        std::string alias;
        if (!read_limited(f, &alias, kHeaderLine)) return 0;
        if (alias.size() > kNameLimit) alias.resize(kNameLimit);
        if (named && atom >= 1 && atom <= n) t->atoms[atom - 1].alias = alias;
        more = read_limited(f, &line, kTableLine);
    }
    while (more && !line.empty() && line[0] == 'M') {
        if (line.find("CHG") != std::string::npos) {
            if (!read_charges(line, &t->atoms, &t->passed_over)) return -1;
        } else if (line.find("END") != std::string::npos) {
            t->has_end = true;
            break;
        }
        more = read_limited(f, &line, kTableLine);
    }
    return 0;
}

}  // namespace

int ctab_counts_field(const char* text) {
    char f[4] = {};
    std::size_t n = 0;
    while (n < 3 && text[n] != '\0') {
        f[n] = text[n];
        ++n;
    }
    std::size_t i = 0;
    while (i < n && f[i] == '0') ++i;
    bool blank = true;
    for (std::size_t k = i; k < n; ++k)
        if (f[k] != ' ' && f[k] != '\t') blank = false;
    if (blank) return -1;
    int value = 0;
    if (!leading_int(f + i, &value)) return 0;
    return value < 0 ? -1 : value;
}

int ctab_counts_line(const std::string& line, int* atoms, int* bonds) {
    const int a = ctab_counts_field(line.c_str());
    const int b = ctab_counts_field(line.size() > 3 ? line.c_str() + 3 : "");
    if (a < 0 || b < 0) return -1;
    *atoms = a;
    *bonds = b;
    return 0;
}

int ctab_read(std::FILE* file, ConnectionTable* table) {
    if (file == nullptr || table == nullptr) return -1;
    *table = ConnectionTable{};
    auto fail = [table](int step) {
        table->failed_step = step;
        return -1;
    };
    for (std::string& h : table->header)
        if (!read_limited(file, &h, kHeaderLine)) return fail(kCtabFailedHeader);
    std::string line;
    if (!read_limited(file, &line, kTableLine)) return fail(kCtabFailedCounts);
    if (ctab_counts_line(line, &table->counted_atoms, &table->counted_bonds) != 0) return fail(kCtabFailedCounts);
    table->atoms.resize(static_cast<std::size_t>(table->counted_atoms));
    for (CtabAtom& atom : table->atoms) {
        if (!read_limited(file, &line, kTableLine) || !read_atom(line, &atom)) return fail(kCtabFailedAtoms);
    }
    if (read_after_atoms(file, table) != 0) return fail(kCtabFailedCharges);
    return 0;
}

int ctab_read_file(const char* path, int record, ConnectionTable* table) {
    if (path == nullptr || table == nullptr) return -1;
    int indexed_rc = 0;
    if (record > 1 && ctab_read_indexed_record(path, record, table, &indexed_rc)) return indexed_rc;
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) return -1;
    int rc = record > 1 ? sd_skip_to_record(f, record) : 0;
    if (rc == 0) rc = ctab_read(f, table);
    std::fclose(f);
    return rc;
}

namespace {

// Where the records of an SD file begin, found while scanning it: starts[k]
// is the offset just after the (k + 1)-th "$$$$" line. The scan goes only
// as far as a caller asked; scanned is the line boundary it reached. An
// entry is kept while the file's size and modification time stay.
struct SdRecordIndex {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    std::vector<long> starts;
    long scanned = 0;
    bool complete = false;
};

constexpr std::size_t kSdIndexFiles = 8;
constexpr long kSdRecordCopyLimit = 16L << 20;  // bytes of a record read in one piece

struct CtabFileCloser {
    void operator()(std::FILE* f) const {
        if (f != nullptr) std::fclose(f);
    }
};
using CtabFile = std::unique_ptr<std::FILE, CtabFileCloser>;

std::mutex g_sd_index_mutex;
std::list<SdRecordIndex> g_sd_indexes;  // most recently used first

bool same_file_state(const SdRecordIndex& x, const struct stat& st) {
    return x.device == st.st_dev && x.inode == st.st_ino && x.size == st.st_size &&
           x.modified.tv_sec == st.st_mtim.tv_sec && x.modified.tv_nsec == st.st_mtim.tv_nsec;
}

// The index entry of the file (a fresh one when it changed), moved to the
// front of the list.
SdRecordIndex& sd_index_for(const struct stat& st) {
    auto it = std::find_if(g_sd_indexes.begin(), g_sd_indexes.end(),
                           [&](const SdRecordIndex& x) { return x.device == st.st_dev && x.inode == st.st_ino; });
    if (it == g_sd_indexes.end()) {
        g_sd_indexes.emplace_front();
        if (g_sd_indexes.size() > kSdIndexFiles) g_sd_indexes.pop_back();
    } else {
        g_sd_indexes.splice(g_sd_indexes.begin(), g_sd_indexes, it);
    }
    SdRecordIndex& x = g_sd_indexes.front();
    if (!same_file_state(x, st)) {
        x = SdRecordIndex{};
        x.device = st.st_dev;
        x.inode = st.st_ino;
        x.size = st.st_size;
        x.modified = st.st_mtim;
    }
    return x;
}

// Scans on from the index's last line boundary until `need` record starts
// are known or the file ends. Only the first kScanLine characters of a line
// count.
void sd_index_extend(std::FILE* file, SdRecordIndex& x, std::size_t need) {
    if (x.complete || x.starts.size() >= need) return;
    if (std::fseek(file, x.scanned, SEEK_SET) != 0) return;
    char* line = nullptr;
    std::size_t capacity = 0;
    ssize_t length = 0;
    while (x.starts.size() < need && (length = getline(&line, &capacity, file)) >= 0) {
        x.scanned += static_cast<long>(length);
        const std::size_t used = std::min(static_cast<std::size_t>(length), kScanLine);
        if (memmem(line, used, "$$$$", 4) != nullptr) x.starts.push_back(x.scanned);
    }
    if (length < 0) x.complete = true;
    std::free(line);
}

// The old way: counts "$$$$" lines from the current position.
int sd_skip_by_scan(std::FILE* file, int n) {
    int passed = 0;
    char* line = nullptr;
    std::size_t capacity = 0;
    ssize_t length = 0;
    int rc = -1;
    while ((length = getline(&line, &capacity, file)) >= 0) {
        const std::size_t used = std::min(static_cast<std::size_t>(length), kScanLine);
        if (memmem(line, used, "$$$$", 4) != nullptr && ++passed == n - 1) {
            rc = 0;
            break;
        }
    }
    std::free(line);
    return rc;
}

// The bytes [from, to) of record n (1-based) by the index of the open
// regular file, extended as far as the end of record n; false when the
// index knows no such record (the file ends before it).
bool sd_record_span(std::FILE* file, SdRecordIndex& x, int n, long* from, long* to) {
    const std::size_t k = static_cast<std::size_t>(n);
    sd_index_extend(file, x, k);
    if (k > 1 && x.starts.size() < k - 1) return false;
    *from = k == 1 ? 0 : x.starts[k - 2];
    if (x.starts.size() >= k)
        *to = x.starts[k - 1];
    else if (x.complete)
        *to = x.scanned;
    else
        return false;
    return *from < *to;
}

// A copy of record n of the regular SD file at path, read in one piece by
// the file's record index; last tells that the copy ends where the file
// ended when it was indexed. false when the file cannot be opened, is no
// regular file, has no record n, a record larger than kSdRecordCopyLimit
// or cannot be read.
bool sd_record_bytes(const char* path, int n, std::string* bytes, bool* last) {
    const CtabFile file(std::fopen(path, "r"));
    if (!file) return false;
    struct stat st {};
    if (fstat(fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    long from = 0;
    long to = 0;
    {
        std::lock_guard lock(g_sd_index_mutex);
        SdRecordIndex& x = sd_index_for(st);
        if (!sd_record_span(file.get(), x, n, &from, &to)) return false;
        *last = x.complete && to == x.scanned;
    }
    if (to - from > kSdRecordCopyLimit) return false;  // read through the stream instead
    // Read past the stream: its buffer and position are never used.
    bytes->resize(static_cast<std::size_t>(to - from));
    std::size_t done = 0;
    while (done < bytes->size()) {
        const ssize_t got = pread(fileno(file.get()), bytes->data() + done, bytes->size() - done,
                                  static_cast<off_t>(from) + static_cast<off_t>(done));
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

bool ctab_read_indexed_record(const char* path, int n, ConnectionTable* table, int* rc) {
    if (path == nullptr || table == nullptr || rc == nullptr || n < 1) return false;
    std::string bytes;
    bool last = false;
    if (!sd_record_bytes(path, n, &bytes, &last)) return false;
    const CtabFile record(fmemopen(bytes.data(), bytes.size(), "r"));
    if (!record) return false;
    // The stream is this call's own: its reads need no lock.
    __fsetlocking(record.get(), FSETLOCKING_BYCALLER);
    *rc = ctab_read(record.get(), table);
    // A table that runs on past its record would have gone on into the next
    // one in the file: only the file itself gives that result.
    return last || std::feof(record.get()) == 0;
}

int sd_skip_to_record(std::FILE* file, int n) {
    if (file == nullptr || n < 1) return -1;
    if (n == 1) return 0;
    // A regular file read from its start uses the file's record index; any
    // other stream is scanned from where it stands.
    struct stat st {};
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode) || std::ftell(file) != 0)
        return sd_skip_by_scan(file, n);
    std::lock_guard lock(g_sd_index_mutex);
    SdRecordIndex& x = sd_index_for(st);
    const std::size_t need = static_cast<std::size_t>(n) - 1;
    sd_index_extend(file, x, need);
    if (x.starts.size() >= need) return std::fseek(file, x.starts[need - 1], SEEK_SET) == 0 ? 0 : -1;
    // Fewer records: the file is left at its end, as a scan leaves it.
    std::fseek(file, 0, SEEK_END);
    return -1;
}

namespace {

// One line with its line end as it stands in the file; false at the end.
bool read_raw_line(std::FILE* f, std::string* line) {
    line->clear();
    int c = 0;
    while ((c = std::getc(f)) != EOF) {
        line->push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return !line->empty();
}

bool at_end(std::FILE* f) {
    const int c = std::getc(f);
    if (c == EOF) return true;
    std::ungetc(c, f);
    return false;
}

}  // namespace

int mol_extract(std::FILE* file, int n, const char* out_path, int whole) {
    char text[512];
    if (file == nullptr) return -1;
    std::rewind(file);
    // A record number just past the last record lands at the end of the
    // file: no record either.
    if (sd_skip_to_record(file, n) != 0 || at_end(file)) {
        std::snprintf(text, sizeof text, "mol_extract: jump failed, index = %d", n);
        msg_info(text);
        return -1;
    }
    // A plain molfile ends with its "M  END" line (a title such as "ENDRIN"
    // does not end it); the whole record with its "$$$$" line.
    std::string record;
    std::string line;
    while (read_raw_line(file, &line)) {
        record += line;
        const bool last = whole ? line.find("$$$$") != std::string::npos : line.rfind("M  END", 0) == 0;
        if (last) break;
    }
    // The record replaces the output whole, or the old file stays.
    if (out_path == nullptr || io_make_parent_dir(out_path) != 0 || replace_file_atomically(out_path, record) != 0) {
        std::snprintf(text, sizeof text, "mol_extract: open %s failed", out_path ? out_path : "");
        msg_info(text);
        return -1;
    }
    return 0;
}
