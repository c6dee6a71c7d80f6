// A MOL record or one SD record read into a Molecule: atom names and element
// flags, bonds with their element-pair kind, order and stereo bits, aromatic
// bonds resolved into single and double bonds for drawing, aliases and
// charges.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "chemistry/mol_file.h"
#include "chemistry/mol_record.h"
#include "data/dump_lib.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

constexpr char kAskTitle[] = "Requires a molecular coordinate file";
constexpr char kDefaultPath[] = "test.mol";

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f != nullptr) std::fclose(f);
    }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Element flag and name prefix of a symbol; no prefix for atoms that keep
// their symbol as name.
struct AtomKind {
    std::uint32_t flag = 0;
    const char* prefix = nullptr;
};

AtomKind atom_kind(const std::string& symbol) {
    const char c = symbol.empty() ? '\0' : symbol[0];
    const char next = symbol.size() > 1 ? symbol[1] : '\0';
    switch (c) {
    case 'H': return {kAtomHydrogen, "H"};
    case 'N': return {kAtomNitrogen, "N"};
    case 'C': return next == 'l' ? AtomKind{kAtomChlorine, "Cl"} : AtomKind{kAtomCarbon, "C"};
    case 'O': return {kAtomOxygen, "O"};
    case 'F': return {kAtomFluorine, "F"};
    case 'S': return {kAtomSulfur, "S"};
    case 'P': return {kAtomPhosphorus, "P"};
    case 'B':
        if (next == 'r') return {kAtomBromine, "Br"};
        return {};
    default: return {};
    }
}

// Element-pair kinds: (first element, second element) -> kind bit.
struct PairKind {
    std::uint32_t first;
    std::uint32_t second;
    int kind;
};
constexpr PairKind kPairKinds[] = {
    {kAtomCarbon, kAtomCarbon, kBondCC},        {kAtomCarbon, kAtomNitrogen, kBondCN},
    {kAtomCarbon, kAtomOxygen, kBondCO},        {kAtomCarbon, kAtomSulfur, kBondCS},
    {kAtomPhosphorus, kAtomOxygen, kBondPO},    {kAtomCarbon, kAtomHydrogen, kBondCH},
    {kAtomNitrogen, kAtomHydrogen, kBondNH},    {kAtomOxygen, kAtomHydrogen, kBondOH},
    {kAtomNitrogen, kAtomNitrogen, kBondNN},    {kAtomNitrogen, kAtomOxygen, kBondNO},
    {kAtomCarbon, kAtomBromine, kBondCBr},      {kAtomPhosphorus, kAtomSulfur, kBondPS},
    {kAtomPhosphorus, kAtomNitrogen, kBondPN},  {kAtomCarbon, kAtomChlorine, kBondCCl},
    {kAtomSulfur, kAtomSulfur, kBondSS},        {kAtomSulfur, kAtomOxygen, kBondSO},
    {kAtomSulfur, kAtomNitrogen, kBondSN},      {kAtomPhosphorus, kAtomFluorine, kBondPF},
    {kAtomCarbon, kAtomFluorine, kBondCF},      {kAtomPhosphorus, kAtomCarbon, kBondPC},
};
constexpr std::uint32_t kElementFlags = kAtomHydrogen | kAtomCarbon | kAtomNitrogen | kAtomOxygen | kAtomSulfur |
                                        kAtomPhosphorus | kAtomChlorine | kAtomFluorine | kAtomBromine;

// The kind bit (and bit 28 for the opposite order) of a bond between atoms
// with flags a and b.
void set_pair_kind(std::uint32_t a, std::uint32_t b, BondSet* bits) {
    a &= kElementFlags;
    b &= kElementFlags;
    for (const PairKind& p : kPairKinds) {
        if (a == p.first && b == p.second) {
            bitarr_set(p.kind, bits->word);
            return;
        }
    }
    for (const PairKind& p : kPairKinds) {
        if (a == p.second && b == p.first) {
            bitarr_set(p.kind, bits->word);
            bitarr_set(kBondReversed, bits->word);
            return;
        }
    }
}

// Coordinates, names, flags and residue of the atoms; sets the dimension.
void store_atoms(Molecule* m, const ConnectionTable& t) {
    m->dimension = 2;
    int running = 0;
    for (std::size_t i = 0; i < t.atoms.size(); ++i) {
        const CtabAtom& a = t.atoms[i];
        m->x[i] = static_cast<float>(a.x);
        m->y[i] = static_cast<float>(a.y);
        m->z[i] = -static_cast<float>(a.z);
        if (std::fabs(m->z[i]) > 0.0001f) m->dimension = 4;
        const AtomKind kind = atom_kind(a.symbol);
        m->atom_flags[i] = kAtomPresent | kind.flag;
        if (kind.prefix != nullptr)
            std::snprintf(m->atom_names[i], kMolNameSize, "%s%d", kind.prefix, ++running);
        else
            str_copy_n(m->atom_names[i], a.symbol.c_str(), kMolNameSize);
        m->atom_residue[i] = 1;
    }
}

// Order and stereo bits of a bond from the file's values.
void set_order_and_stereo(const CtabBond& b, int dimension, BondSet* bits) {
    static constexpr int kOrderBits[] = {0, kBondSingle, kBondDouble, kBondTriple, kBondAromatic};
    if (b.order >= 1 && b.order <= 4) bitarr_set(kOrderBits[b.order], bits->word);
    if (b.order == 4) bitarr_set(kBondFileAromatic, bits->word);
    if (dimension != 2) return;
    if (b.stereo == 1) bitarr_set(kBondStereoUp, bits->word);
    if (b.stereo == 4) bitarr_set(kBondStereoEither, bits->word);
    if (b.stereo == 6) bitarr_set(kBondStereoDown, bits->word);
}

// The bonds of the table, at most kMolMaxBonds (later lines are passed over).
void store_bonds(Molecule* m, const ConnectionTable& t) {
    m->bond_count = 0;
    for (const CtabBond& b : t.bonds) {
        if (m->bond_count >= kMolMaxBonds) break;
        const int k = m->bond_count++;
        m->bond_atoms[k] = {b.first, b.second};
        BondSet& bits = m->bond_bits[k];
        bits = BondSet{};
        set_pair_kind(m->atom_flags[b.first], m->atom_flags[b.second], &bits);
        set_order_and_stereo(b, m->dimension, &bits);
    }
}

// 1 when another bond than i at atom has bit in bits.
bool neighbour_has(const Molecule* m, const std::vector<BondSet>& bits, int i, int atom, int bit) {
    for (int j = 0; j < m->bond_count; ++j) {
        if (j == i) continue;
        const BondAtoms& b = m->bond_atoms[j];
        if ((b.first == atom || b.second == atom) && bitarr_test(bit, bits[j].word)) return true;
    }
    return false;
}

// An oxygen or sulfur with at least two bonds that were aromatic in the
// file: the furan / thiophene type of ring atom.
bool aromatic_chalcogen(const Molecule* m, const std::vector<BondSet>& as_read, int atom) {
    if ((m->atom_flags[atom] & (kAtomOxygen | kAtomSulfur)) == 0) return false;
    int aromatic = 0;
    for (int j = 0; j < m->bond_count; ++j) {
        const BondAtoms& b = m->bond_atoms[j];
        if ((b.first == atom || b.second == atom) && bitarr_test(kBondAromatic, as_read[j].word)) ++aromatic;
    }
    return aromatic >= 2;
}

// Whether aromatic bond i becomes single (else double).
bool resolves_single(const Molecule* m, const std::vector<BondSet>& now, const std::vector<BondSet>& as_read,
                     int i) {
    const BondAtoms& b = m->bond_atoms[i];
    if (neighbour_has(m, now, i, b.first, kBondDouble)) return true;
    if (neighbour_has(m, now, i, b.second, kBondDouble)) return true;
    if (aromatic_chalcogen(m, as_read, b.first) || aromatic_chalcogen(m, as_read, b.second)) return true;
    const bool first_n = (m->atom_flags[b.first] & kAtomNitrogen) != 0;
    const bool second_n = (m->atom_flags[b.second] & kAtomNitrogen) != 0;
    if (!first_n && !second_n) return false;
    const int nitrogen = first_n ? b.first : b.second;
    int starting = 0;
    for (int j = 0; j < m->bond_count; ++j)
        if (m->bond_atoms[j].first == nitrogen) ++starting;
    return starting >= 3;
}

// Aromatic bonds (bit 14) become single or double in file order; bonds
// resolved earlier count for the later ones.
void resolve_aromatic_bonds(Molecule* m) {
    const std::size_t n = static_cast<std::size_t>(std::clamp(m->bond_count, 0, kMolMaxBonds));
    if (n == 0) return;
    const std::vector<BondSet> as_read(m->bond_bits, m->bond_bits + n);
    std::vector<BondSet> now(m->bond_bits, m->bond_bits + n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!bitarr_test(kBondAromatic, now[i].word)) continue;
        bitarr_clear(kBondAromatic, now[i].word);
        bitarr_set(resolves_single(m, now, as_read, static_cast<int>(i)) ? kBondSingle : kBondDouble, now[i].word);
    }
    std::copy(now.begin(), now.end(), m->bond_bits);
}

// Aliases rename their atoms (cut at a line end, 63 characters); charges.
void store_aliases_and_charges(Molecule* m, const ConnectionTable& t) {
    for (std::size_t i = 0; i < t.atoms.size(); ++i) {
        const CtabAtom& a = t.atoms[i];
        m->charges[i] = a.charge;
        if (a.alias.empty()) continue;
        const std::string alias = a.alias.substr(0, a.alias.find_first_of("\r\n"));
        str_copy_n(m->atom_names[i], alias.c_str(), kMolNameSize);
    }
}

// Fills the molecule from a table read up to its end or to a failing charge
// line.
void store_table(Molecule* m, const ConnectionTable& t, int type) {
    store_atoms(m, t);
    mol_finish_read(m, static_cast<int>(t.atoms.size()), 1, type);
    store_bonds(m, t);
    if (t.counted_bonds != m->bond_count) {
        char text[96];
        std::snprintf(text, sizeof text, "Error: count line says %d bonds, %d found", t.counted_bonds, m->bond_count);
        msg_info(text);
    }
    resolve_aromatic_bonds(m);
    store_aliases_and_charges(m, t);
}

// Opens file_name, the file of path (for a record reference its part
// before the colon), asking for it first with no_ask 0. The dialog proposes
// file_name; a name chosen there replaces file_name and the caller's path.
// Shows the I/O error when the file cannot be opened.
FileHandle open_molecule_file(std::span<char> path, std::span<char> file_name, int no_ask) {
    FileHandle f;
    if (no_ask == 0) {
        char name[kFileNameSize];
        str_copy_n(name, file_name.data(), sizeof name);
        f.reset(io_ask_open_file(kAskTitle, name, 1, "r", nullptr));
        if (std::strcmp(name, file_name.data()) != 0) {
            str_copy_n(file_name.data(), name, file_name.size());
            str_copy_n(path.data(), name, path.size());
        }
    } else {
        f.reset(std::fopen(file_name.data(), "r"));
    }
    if (!f) error_io(2, file_name.data(), 0);
    return f;
}

bool at_file_end(std::FILE* f) {
    const int c = std::getc(f);
    if (c == EOF) return true;
    std::ungetc(c, f);
    return false;
}

// Positions an SD file at the record to read: the referenced one, or the one
// the user chooses. false after the message.
bool position_sd_record(std::FILE* f, Molecule* m, bool reference, const char* shown_name) {
    bool found = false;
    if (reference) {
        // A record number just past the last record lands at the end of the
        // file: no record either.
        found = sd_skip_to_record(f, m->sd_record) == 0 && !at_file_end(f);
    } else {
        found = sd_select_molecule(f, &m->sd_record, nullptr) != nullptr;
    }
    if (!found) {
        char text[64];
        std::snprintf(text, sizeof text, "Error reading molecule %d from SD file", m->sd_record);
        file_error(text, shown_name);
    }
    return found;
}

}  // namespace

int mol_read_molfile(Molecule* m, std::span<char> path, int no_ask, int type) {
    if (m == nullptr || path.empty() || m->atom_flags == nullptr) return -2;
    path.back() = '\0';
    std::fill(std::begin(m->residue_codes), std::end(m->residue_codes), -1);
    if (path[0] == '\0') str_copy_n(path.data(), kDefaultPath, path.size());

    char file_name[kFileNameSize];
    str_copy_n(file_name, path.data(), sizeof file_name);
    int number = 0;
    const bool reference = type == kMolTypeSdFile && sdf_record_ref(path.data(), file_name, sizeof file_name, &number);
    if (reference) m->sd_record = number;

    // A referenced record of a named file is read in one piece by the file's
    // record index; any other read, and any record that way cannot give,
    // goes through the file.
    ConnectionTable table;
    int rc = 0;
    if (!reference || no_ask == 0 || !ctab_read_indexed_record(file_name, m->sd_record, &table, &rc)) {
        FileHandle f = open_molecule_file(path, file_name, no_ask);
        if (!f) return -2;
        if (type == kMolTypeSdFile && !position_sd_record(f.get(), m, reference, file_name)) return -2;
        rc = ctab_read(f.get(), &table);
    }
    if (rc != 0 && table.failed_step == kCtabFailedHeader) {
        msg_info("Error reading MOL file (header block, first three rows in MOLfile)");
        return -2;
    }
    if (rc != 0 && table.failed_step == kCtabFailedCounts) {
        msg_info("Error reading MOL file (count line, 4th line in MOL file)");
        return -2;
    }
    if (rc != 0 && table.failed_step != kCtabFailedCharges) return -1;
    store_table(m, table, type);
    if (rc != 0) return -1;
    return table.atoms.empty() ? -1 : 0;
}
