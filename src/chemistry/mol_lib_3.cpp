// PDB/XPLOR coordinate files read into a Molecule, and the residue codes.
#include "chemistry/mol_lib_3.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "chemistry/mol_file.h"
#include "chemistry/mol_record.h"
#include "data/dump_lib.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

constexpr char kAskTitle[] = "Requires a molecular coordinate file";
constexpr char kDefaultPath[] = "pdb.file";
constexpr std::size_t kMaxLine = 79;       // characters of a line that are looked at
constexpr int kRequiredGaps = 6;           // blank runs after the atom name
constexpr int kAtomLimit = kMolMaxPoints - 1;

struct PdbFileCloser {
    void operator()(std::FILE* f) const {
        if (f != nullptr) std::fclose(f);
    }
};
using PdbFile = std::unique_ptr<std::FILE, PdbFileCloser>;

constexpr const char* kResidueNames[] = {
    "   ", "GLY", "ALA", "VAL", "LEU", "ILE", "PRO", "SER", "THR", "PHE",
    "TYR", "TRP", "LYS", "ARG", "HIS", "ASP", "GLU", "ASN", "GLN", "CYS",
    "MET", "GLP", "ADE", "GUA", "CYT", "THY", "PUR", "TIP3", "***"};
constexpr int kResidueNameCount = sizeof kResidueNames / sizeof kResidueNames[0];
constexpr char kProteinLetters[] = "GAVLIPSTFYWKRHDENQCMp";  // codes 1 .. 21
constexpr char kNucleicLetters[] = "AGCTU";                  // codes 22 .. 26

// One ATOM line as read.
struct PdbAtom {
    std::string name;
    std::string residue;
    long residue_number = 0;
    double x = 0, y = 0, z = 0;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Reads one line (without its line feed and a trailing carriage return);
// false at the end of the file. had_newline tells whether the line ended
// with a line feed.
bool read_pdb_line(std::FILE* f, std::string& line, bool& had_newline) {
    line.clear();
    had_newline = false;
    int c;
    while ((c = std::getc(f)) != EOF) {
        if (c == '\n') {
            had_newline = true;
            break;
        }
        line.push_back(static_cast<char>(c));
    }
    if (c == EOF && line.empty()) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

bool parse_long(std::string_view text, long& out) {
    std::string s(text);
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtol(s.c_str(), &end, 10);
    return errno == 0 && end != s.c_str() && *end == '\0';
}

bool parse_real(std::string_view text, double& out) {
    std::string s(text);
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return end != s.c_str() && *end == '\0';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// Runs of blanks that are followed by a non-blank character (the line feed
// counts as one); leading blanks do not count.
int count_gaps(std::string_view rest) {
    std::size_t i = 0;
    while (i < rest.size() && is_blank(rest[i])) ++i;
    int gaps = 0;
    while (i < rest.size()) {
        if (is_blank(rest[i])) {
            while (i < rest.size() && is_blank(rest[i])) ++i;
            if (i < rest.size()) ++gaps;
        } else {
            ++i;
        }
    }
    return gaps;
}

// The items after the atom name: residue name, residue number, x, y, z.
bool parse_free_items(std::string_view rest, PdbAtom& atom) {
    std::string_view items[5];
    std::size_t i = 0;
    for (auto& item : items) {
        while (i < rest.size() && (is_blank(rest[i]) || rest[i] == '\n')) ++i;
        const std::size_t start = i;
        while (i < rest.size() && !is_blank(rest[i]) && rest[i] != '\n') ++i;
        if (i == start) return false;
        item = rest.substr(start, i - start);
    }
    atom.residue = std::string(items[0]);
    return parse_long(items[1], atom.residue_number) && parse_real(items[2], atom.x) &&
           parse_real(items[3], atom.y) && parse_real(items[4], atom.z);
}

// The standard layout with a chain identifier: fixed columns. The residue
// name may be blank (small molecules): the atom then has no residue code.
bool parse_fixed_columns(std::string_view line, PdbAtom& atom) {
    if (line.size() < 54) return false;
    const std::string_view name = trim(line.substr(12, 4));
    const std::string_view residue = trim(line.substr(17, 3));
    if (name.empty()) return false;
    if (!parse_long(trim(line.substr(22, 4)), atom.residue_number)) return false;
    if (!parse_real(trim(line.substr(30, 8)), atom.x) || !parse_real(trim(line.substr(38, 8)), atom.y) ||
        !parse_real(trim(line.substr(46, 8)), atom.z))
        return false;
    atom.name = std::string(name);
    atom.residue = std::string(residue);
    return true;
}

// An ATOM line: "ATOM", blanks, the serial number, blanks, the atom name (up
// to four characters), then at least six gaps before residue name, residue
// number and the coordinates. False for a line that is passed over.
bool parse_atom_line(std::string_view line, PdbAtom& atom) {
    std::size_t i = 4;
    while (i < line.size() && is_blank(line[i])) ++i;
    const std::size_t digits = i;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
    if (i == digits) return false;
    while (i < line.size() && is_blank(line[i])) ++i;
    const std::size_t name_start = i;
    while (i < line.size() && i - name_start < 4 && !is_blank(line[i]) && line[i] != '\n') ++i;
    if (i == name_start) return false;
    atom.name = std::string(line.substr(name_start, i - name_start));
    const std::string_view rest = line.substr(i);
    if (count_gaps(rest) < kRequiredGaps) return false;
    if (parse_free_items(rest, atom)) return true;
    return parse_fixed_columns(line, atom);
}

bool has_char(const std::string& s, char c) { return s.find(c) != std::string::npos; }

std::uint32_t protein_atom_flags(const std::string& n) {
    std::uint32_t f = kAtomPresent;
    const bool hydrogen = has_char(n, 'H');
    if (hydrogen) f |= kAtomHydrogen;
    if (n == "HN") f |= kAtomAmideH | kAtomBackbone;
    if (n == "HA") f |= kAtomAlphaH | kAtomBackbone;
    if (n.rfind("HB", 0) == 0) f |= kAtomBetaH;
    if (n == "N") f |= 0x5004;
    if (n == "CA" || n == "C") f |= 0x3004;
    if (n == "O") f |= 0x8004;
    if (hydrogen && (f & kAtomBackbone) != 0) f |= kAtomBackboneH;
    if (n.size() >= 2) {
        switch (n[0]) {
        case 'N': f |= kAtomNitrogen; break;
        case 'C': f |= kAtomCarbon; break;
        case 'O': f |= kAtomOxygen; break;
        case 'S': f |= kAtomSulfur; break;
        default: break;
        }
    }
    return f;
}

std::uint32_t nucleic_atom_flags(const std::string& n) {
    std::uint32_t f = kAtomPresent;
    const bool hydrogen = has_char(n, 'H');
    if (hydrogen) f |= kAtomHydrogen;
    if (has_char(n, 'P') || has_char(n, '\'') || has_char(n, '*')) {
        f |= kAtomBackbone;
        if (n[0] == 'P') f |= kAtomPhosphorus;
        f |= hydrogen ? kAtomBackboneH : kAtomBackboneHeavy;
    }
    if (n.size() >= 2) {
        switch (n[0]) {
        case 'N': f |= kAtomNitrogen; break;
        case 'C': f |= kAtomCarbon; break;
        case 'O': f |= kAtomOxygen; break;
        default: break;
        }
    }
    return f;
}

int residue_code_of(const std::string& name, int type) {
    return name.size() >= 2 ? residue_code_3letter(name.c_str(), type)
                            : residue_code_1letter(name.c_str(), type);
}

PdbFile open_coordinate_file(std::span<char> path, int no_ask) {
    PdbFile f;
    if (no_ask == 0) {
        char name[kFileNameSize];
        str_copy_n(name, path.data(), sizeof name);
        f.reset(io_ask_open_file(kAskTitle, name, 1, "r", nullptr));
        str_copy_n(path.data(), name, path.size());
    } else {
        f.reset(std::fopen(path.data(), "r"));
    }
    if (!f) error_io(2, path.data(), 0);
    return f;
}

// Stores one atom in slot i; false when its residue number is out of range.
bool store_atom(Molecule* m, int i, const PdbAtom& atom, int type) {
    if (atom.residue_number < 0 || atom.residue_number >= kMolMaxResidues) return false;
    const int r = static_cast<int>(atom.residue_number);
    m->x[i] = static_cast<float>(atom.x);
    m->y[i] = static_cast<float>(atom.y);
    m->z[i] = static_cast<float>(-atom.z);
    str_copy_n(m->atom_names[i], atom.name, kMolNameSize);
    m->atom_flags[i] = type == kMolTypeProtein ? protein_atom_flags(atom.name) : nucleic_atom_flags(atom.name);
    m->atom_residue[i] = r;
    if (m->residue_codes[r] == kResidueNone) m->residue_codes[r] = residue_code_of(atom.residue, type);
    return true;
}

// Reads the ATOM lines up to the end or an "END" line: the atoms stored
// (last_residue the residue number of the last one), or -1.
int read_atoms(std::FILE* f, Molecule* m, int type, int& last_residue) {
    std::string line;
    bool had_newline = false;
    int n = 0;
    while (read_pdb_line(f, line, had_newline)) {
        if (line.rfind("END", 0) == 0) break;
        if (line.rfind("ATOM", 0) != 0) continue;
        if (line.size() > kMaxLine) {
            line.resize(kMaxLine);
        } else if (had_newline && line.size() < kMaxLine) {
            line.push_back('\n');
        }
        PdbAtom atom;
        if (!parse_atom_line(line, atom)) continue;
        if (atom.name[0] == 'Q') continue;  // pseudo-atom: the slot is reused
        if (!store_atom(m, n, atom, type)) return -1;
        if (n == kAtomLimit) return -1;
        last_residue = static_cast<int>(atom.residue_number);
        ++n;
    }
    return n;
}

}  // namespace

int residue_code_3letter(const char* name, int type) {
    if (name == nullptr) return kResidueNone;
    int first = 0, last = -1;
    if (type == kMolTypeProtein) {
        first = 1;
        last = 21;
    } else if (type == kMolTypeNucleic) {
        first = kResidueFirstNucleotide;
        last = kResidueLastNucleotide;
    }
    for (int code = first; code <= last; ++code)
        if (std::strncmp(name, kResidueNames[code], 3) == 0) return code;
    return kResidueNone;
}

int residue_code_1letter(const char* name, int type) {
    if (name == nullptr || name[0] == '\0') return kResidueNone;
    const char* letters = type == kMolTypeProtein ? kProteinLetters : type == kMolTypeNucleic ? kNucleicLetters : "";
    const char* hit = std::strchr(letters, name[0]);
    if (hit == nullptr) return kResidueNone;
    const int offset = static_cast<int>(hit - letters);
    return type == kMolTypeProtein ? 1 + offset : kResidueFirstNucleotide + offset;
}

const char* residue_name(int code) {
    if (code >= 0 && code < kResidueNameCount) return kResidueNames[code];
    return "";  // the extra residues (256 .. 271) have no names in this system
}

int mol_read_coordinates(Molecule* m, std::span<char> path, int no_ask, int type) {
    if (m == nullptr || path.empty()) return -1;
    if (type == kMolTypeMolFile || type == kMolTypeSdFile) return mol_read_molfile(m, path, no_ask, type);
    for (auto& code : m->residue_codes) code = kResidueNone;
    if (path[0] == '\0') str_copy_n(path.data(), kDefaultPath, path.size());
    PdbFile f = open_coordinate_file(path, no_ask);
    if (!f) return -2;
    int last_residue = 0;
    const int n = read_atoms(f.get(), m, type, last_residue);
    if (n <= 0) return -1;
    mol_finish_read(m, n, last_residue, type);
    return 0;
}
