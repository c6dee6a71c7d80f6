// The bonds of proteins and nucleic acids read from coordinate files, built
// from the atom names residue by residue.
//
// Each residue kind is a list of steps written as text:
//   "A-B 4 bb tr"  bond atom A to atom B with kind 4 and the marks bb
//                  (backbone), tr (main-chain trace), ln (residue link) and
//                  ar (aromatic ring); "A|B" looks for A, else B, ...;
//   "H3 X", "H2 X" the methyl and methylene hydrogen rules of heavy atom X.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "chemistry/mol_lib_3.h"
#include "chemistry/mol_record.h"
#include "toolkit/l_proc_lib.h"

namespace {

using Steps = std::vector<const char*>;

// A residue's atoms: first .. end - 1.
struct AtomRange {
    int first = 0;
    int end = 0;
};

const Steps kProteinBackbone = {"N-HN|H 11 bb", "N-CA 5 bb tr", "CA-HA 10 bb", "CA-C 4 bb tr", "C-O 7 bb"};
const Steps kProteinNTerminus = {"N-HT1|HN1 11 bb", "N-HT2|HN2 11 bb", "N-HT3|HN3 11 bb"};
const Steps kProteinCTerminus = {"C-OT1|O1 7 bb", "C-OT2|O2 7 bb"};
const Steps kNucleicNTerminus = {"O5'-H5T 12 bb"};
const Steps kNucleicCTerminus = {"O3'-H3T 12 bb"};

const Steps kNucleotideBackbone = {
    "C1'|C1*-H1'|H1* 10 bb",        "C1'|C1*-C2'|C2* 4 bb tr",  "C2'|C2*-H2'|1H2* 10 bb",
    "C2'|C2*-H2''|2H2*|H2\" 10 bb", "C2'|C2*-C3'|C3* 4 bb tr",  "C3'|C3*-H3'|H3* 10 bb",
    "C3'|C3*-O3'|O3* 7 bb tr",      "C3'|C3*-C4'|C4* 4 bb tr",  "C4'|C4*-H4'|H4* 10 bb",
    "C4'|C4*-O4'|O4* 7 bb tr",      "O4'|O4*-C1'|C1* 7 bb tr",  "C4'|C4*-C5'|C5* 4 bb tr",
    "C5'|C5*-H5'|1H5* 10 bb",       "C5'|C5*-H5''|2H5*|H5\" 10 bb", "C5'|C5*-O5'|O5* 7 bb tr",
    "O5'|O5*-P 9 bb tr",            "P-O1P 9 bb",               "P-O2P 9 bb"};
const Steps kPyrimidineRing = {"N1-C2 5 ar", "C2-O2 7 ar", "C2-N3 5 ar", "N3-C4 5 ar",
                                   "C4-C5 4 ar", "C5-C6 4 ar", "C6-N1 5 ar", "C6-H6 10 ar"};
const Steps kPurineRing = {"N9-C8 5 ar", "C8-H8 10 ar", "C8-N7 5 ar", "N7-C5 5 ar",
                               "C5-C4 4 ar", "C4-N9 5 ar",  "C4-N3 5 ar", "N3-C2 5 ar",
                               "C2-N1 5 ar", "N1-C6 5 ar",  "C6-C5 5 ar"};

// Side chains of the amino acids 1 .. 21 (after the backbone).
const std::vector<Steps>& side_chains() {
    static const std::vector<Steps> chains = {
        {},
        {"CA-HA1 10 bb", "CA-HA2 10 bb"},                                            // GLY
        {"CA-CB 4", "H3 CB"},                                                        // ALA
        {"CA-CB 4", "CB-HB 10", "CB-CG1 4", "H3 CG1", "CB-CG2 4", "H3 CG2"},         // VAL
        {"CA-CB 4", "H2 CB", "CB-CG 4", "CG-HG 10", "CG-CD1 4", "H3 CD1", "CG-CD2 4", "H3 CD2"},  // LEU
        {"CA-CB 4", "CB-HB 10", "CB-CG2 4", "H3 CG2", "CB-CG1 4", "H2 CG1", "CG1-CD1 4", "H3 CD1"},  // ILE
        {"CA-CB 4", "H2 CB", "CB-CG 4", "H2 CG", "CG-CD 4", "H3 CD", "CD-N 5"},      // PRO
        {"CA-CB 4", "H2 CB", "CB-OG 7", "OG-HG|HG1 12"},                             // SER
        {"CA-CB 4", "CB-HB 10", "CB-OG1 7", "OG1-HG1 12", "CB-CG2 4", "H3 CG2"},     // THR
        {"CA-CB 4", "H2 CB", "CB-CG 4", "CG-CD1 4 ar", "CD1-HD1 10 ar", "CD1-CE1 4 ar", "CE1-HE1 10 ar",
         "CE1-CZ 4 ar", "CZ-HZ 10 ar", "CZ-CE2 4 ar", "CE2-HE2 10 ar", "CE2-CD2 4 ar", "CD2-HD2 10 ar",
         "CD2-CG 4 ar"},                                                             // PHE
        {"CA-CB 4", "H2 CB", "CB-CG 4", "CG-CD1 4 ar", "CD1-HD1 10 ar", "CD1-CE1 4 ar", "CE1-HE1 10 ar",
         "CE1-CZ 4 ar", "CZ-OH 7 ar", "OH-HH 12", "CZ-CE2 4 ar", "CE2-HE2 10 ar", "CE2-CD2 4 ar",
         "CD2-HD2 10 ar", "CD2-CG 4 ar"},                                            // TYR
        {"CA-CB 4", "H2 CB", "CB-CG 4", "CG-CD1 4 ar", "CD1-HD1 10 ar", "CD1-NE1 5 ar", "NE1-HE1 10 ar",
         "NE1-CE2 4 ar", "CE2-CZ2 4 ar", "CZ2-HZ2 10 ar", "CZ2-CH2 4 ar", "CH2-HH2 10 ar", "CH2-CZ3 4 ar",
         "CZ3-HZ3 10 ar", "CZ3-CE3 4 ar", "CE3-HE3 10 ar", "CE3-CD2 4 ar", "CD2-CE2 4 ar",
         "CD2-CG 4 ar"},                                                             // TRP
        {"CA-CB 4", "H2 CB", "CB-CG 4", "H2 CG", "CG-CD 4", "H2 CD", "CD-CE 4", "H2 CE", "CE-NZ 5",
         "H3 NZ"},                                                                   // LYS
        {"CA-CB 4", "H2 CB", "CB-CG 4", "H2 CG", "CG-CD 4", "H2 CD", "CD-NE 5", "NE-HE 11", "NE-CZ 4",
         "CZ-NH1 5", "H2 NH1", "NH1-HH1 11", "CZ-NH2 5", "H2 NH2"},                  // ARG
        {"CA-CB 4", "H2 CB", "CB-CG 4", "CG-ND1 5 ar", "ND1-HD1 11 ar", "ND1-CE1 5 ar", "CE1-HE1 10 ar",
         "CE1-NE2 5 ar", "NE2-HE2 11 ar", "NE2-CD2 5 ar", "CD2-HD2 10 ar", "CD2-CG 4 ar"},  // HIS
        {"CA-CB 4", "H2 CB", "CB-CG 4", "CG-OD1 7", "CG-OD2 7", "OD2-HD2 12"},       // ASP
        {"CA-CB 4", "H2 CB", "CB-CG 4", "H2 CG", "CG-CD 4", "CD-OE1 7", "CD-OE2 7", "OE2-HE2 12"},  // GLU
        {"CA-CB 4", "H2 CB", "CB-CG 4", "CG-OD1 7", "CG-ND2 5", "H2 ND2"},           // ASN
        {"CA-CB 4", "H2 CB", "CB-CG 4", "H2 CG", "CG-CD 4", "CD-OE1 7", "CD-NE2 5", "H2 NE2"},  // GLN
        {"CA-CB 4", "H2 CB", "CB-SG 8", "SG-HG 13"},                                 // CYS
        {"CA-CB 4", "H2 CB", "CB-CG 4", "H2 CG", "CG-SD 8", "SD-CE 8", "H3 CE"},     // MET
        {"CA-CB 4", "H2 CB", "CB-CG 4", "H2 CG", "CG-CD 4", "CD-OE1 7", "CD-N 5"},   // GLP
    };
    return chains;
}

// Bases of the nucleotides 22 .. 26 (after sugar, phosphate and ring).
const std::vector<Steps>& bases() {
    static const std::vector<Steps> rows = {
        {"N9-C1'|C1* 5 ar", "C2-H2 10 ar", "C6-N6 5 ar", "N6-HN'|H61|1H6 11", "N6-HN''|H62|2H6 11"},  // ADE
        {"N9-C1'|C1* 5 ar", "C2-N2 5 ar", "N2-HN'|H21|1H2 11", "N2-HN''|H22|2H2 11", "N1-H1 11",
         "C6-O6 7 ar"},                                                                               // GUA
        {"N1-C1'|C1* 5 ar", "C4-N4 5 ar", "N4-HN'|H41|1H4 11", "N4-HN''|H42|2H4 11", "C5-H5 10 ar"},  // CYT
        {"N1-C1'|C1* 5 ar", "N3-H3 11 ar", "C4-O4 7 ar", "C5-CM|C5A|C7|C5M 4 ar",
         "CM|C5A|C7|C5M-H51|H71|1H5M 10", "CM|C5A|C7|C5M-H52|H72|2H5M 10",
         "CM|C5A|C7|C5M-H53|H73|3H5M 10"},                                                            // THY
        {"N9-C1'|C1* 5 ar", "C2-H2 10 ar", "C6-H6 10 ar"},                                            // PUR
    };
    return rows;
}

// The first atom of the range whose name is exactly name; -1 when none.
int atom_find(const Molecule* m, AtomRange r, std::string_view name) {
    for (int i = r.first; i < r.end; ++i)
        if (name == m->atom_names[i]) return i;
    return -1;
}

// The first of the alternatives "A|B|..." that the range has; -1 when none.
int atom_find_either(const Molecule* m, AtomRange r, std::string_view names) {
    while (true) {
        const std::size_t bar = names.find('|');
        const int i = atom_find(m, r, names.substr(0, bar));
        if (i >= 0 || bar == std::string_view::npos) return i;
        names.remove_prefix(bar + 1);
    }
}

// Appends the bond a-b with exactly the given attribute bits when both atoms
// were found and the bond list has room.
void bond_add(Molecule* m, int a, int b, const std::vector<int>& bits) {
    if (a < 0 || b < 0 || m->bond_count >= kMolMaxBonds) return;
    const int k = m->bond_count++;
    m->bond_atoms[k] = BondAtoms{a, b};
    m->bond_bits[k] = BondSet{};
    for (int bit : bits) bitarr_set(bit, m->bond_bits[k].word);
}

std::vector<int> step_bits(std::string_view text) {
    std::vector<int> bits;
    while (!text.empty()) {
        const std::size_t blank = text.find(' ');
        const std::string_view word = text.substr(0, blank);
        if (word == "bb") bits.push_back(kBondBackbone);
        else if (word == "tr") bits.push_back(kBondMainChain);
        else if (word == "ln") bits.push_back(kBondResidueLink);
        else if (word == "ar") bits.push_back(kBondAromatic);
        else if (!word.empty()) bits.push_back(std::stoi(std::string(word)));
        if (blank == std::string_view::npos) break;
        text.remove_prefix(blank + 1);
    }
    return bits;
}

// The hydrogen rules of heavy atom x: the prefix "H" + x without its first
// character, then H3 bonds x to prefix 1, 2, 3 (or, when none exists, to the
// prefix without its last character followed by 1, 2, 3), and H2 to prefix 2
// and then prefix 3, else prefix 1.
void add_hydrogens(Molecule* m, AtomRange r, std::string_view x, bool three) {
    const int heavy = atom_find(m, r, x);
    const std::vector<int> kind = {x.front() == 'N' ? kBondNH : kBondCH};
    std::string p = "H" + std::string(x.substr(1));
    auto h = [&](const std::string& prefix, char digit) { return atom_find(m, r, prefix + digit); };
    if (three) {
        if (h(p, '1') < 0 && h(p, '2') < 0 && h(p, '3') < 0 && p.size() > 1) p.pop_back();
        for (char d : {'1', '2', '3'}) bond_add(m, heavy, h(p, d), kind);
        return;
    }
    bond_add(m, heavy, h(p, '2'), kind);
    const int third = h(p, '3');
    bond_add(m, heavy, third >= 0 ? third : h(p, '1'), kind);
}

void run_step(Molecule* m, AtomRange r, std::string_view step) {
    if (step.substr(0, 3) == "H3 " || step.substr(0, 3) == "H2 ") {
        add_hydrogens(m, r, step.substr(3), step[1] == '3');
        return;
    }
    const std::size_t dash = step.find('-');
    const std::size_t blank = step.find(' ', dash);
    const std::string_view a = step.substr(0, dash);
    const std::string_view b = step.substr(dash + 1, blank - dash - 1);
    bond_add(m, atom_find_either(m, r, a), atom_find_either(m, r, b), step_bits(step.substr(blank + 1)));
}

void run_steps(Molecule* m, AtomRange r, const Steps& steps) {
    for (const char* s : steps) run_step(m, r, s);
}

// The range of the residue that begins at atom s (empty past the atoms).
AtomRange range_at(const Molecule* m, int s) {
    AtomRange r{s, s};
    if (s < 0 || s >= m->atom_count) return r;
    while (r.end < m->atom_count && m->atom_residue[r.end] == m->atom_residue[s]) ++r.end;
    return r;
}

void make_link(Molecule* m, AtomRange previous, AtomRange current, bool protein) {
    const std::vector<int> bits = {kBondResidueLink, kBondBackbone, kBondMainChain};
    if (protein)
        bond_add(m, atom_find(m, previous, "C"), atom_find(m, current, "N"), bits);
    else
        bond_add(m, atom_find_either(m, previous, "O3'|O3*"), atom_find(m, current, "P"), bits);
}

void build_residue(Molecule* m, AtomRange r, int code) {
    if (code >= 1 && code < kResidueFirstNucleotide) {
        run_steps(m, r, kProteinBackbone);
        run_steps(m, r, side_chains()[static_cast<std::size_t>(code)]);
    } else if (code >= kResidueFirstNucleotide && code <= kResidueLastNucleotide) {
        run_steps(m, r, kNucleotideBackbone);
        const bool pyrimidine = code == 24 || code == 25;
        run_steps(m, r, pyrimidine ? kPyrimidineRing : kPurineRing);
        run_steps(m, r, bases()[static_cast<std::size_t>(code - kResidueFirstNucleotide)]);
    }
    // Other codes have no template in this system: no bonds.
}

void append_residue_numbers(Molecule* m) {
    for (int i = 0; i < m->atom_count; ++i) {
        char name[kMolNameSize];
        std::snprintf(name, sizeof name, "%s %d", m->atom_names[i], m->atom_residue[i]);
        str_copy_n(m->atom_names[i], name, kMolNameSize);
    }
}

}  // namespace

void mol_residue_bonds(Molecule* m) {
    if (m == nullptr || m->type == kMolTypeMolFile || m->type == kMolTypeSdFile) return;
    const bool protein = m->type == kMolTypeProtein;
    int s = 0;
    run_steps(m, range_at(m, 0), protein ? kProteinNTerminus : kNucleicNTerminus);
    // The residue built last; linked to the next one only when no
    // unrecognised residue's atoms lie between them.
    AtomRange built{-1, -1};
    bool adjacent = false;
    const int last = m->residue_codes[0];
    for (int r = 1; r <= last && r < kMolMaxResidues; ++r) {
        const int code = m->residue_codes[r];
        if (code == kResidueNone) {
            // An unrecognised residue: its atoms are passed over, so the next
            // residue keeps its own builder and nothing links into or out of it.
            if (s < m->atom_count && m->atom_residue[s] == r) {
                s = range_at(m, s).end;
                adjacent = false;
            }
            continue;
        }
        const AtomRange current = range_at(m, s);
        if (adjacent) make_link(m, built, current, protein);
        build_residue(m, current, code);
        if (current.end > current.first) {
            built = current;
            adjacent = true;
        }
        s = current.end;
    }
    if (built.first >= 0) run_steps(m, built, protein ? kProteinCTerminus : kNucleicCTerminus);
    append_residue_numbers(m);
}
