// Molecules of molfiles as the MS tools read them: the atom list of a
// FormulaPattern with bonds, charges and implicit hydrogens, and from these
// the element counts, the charge and the canonical sum formula.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "chemistry/mol2sum.h"
#include "chemistry/mol_file.h"
#include "chemistry/msCommonFunctions.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

constexpr int kStatusRead = 0;
constexpr int kStatusNotFound = 1;
constexpr int kStatusReading = 2;
constexpr int kStatusUnknownElement = 28;

// Symbols whose atoms get the hydrogens their valence leaves over.
constexpr const char* kImplicitHSymbols[] = {"B",  "C",  "N",  "O",  "F",  "I",  "P",  "S",
                                             "Cl", "Si", "Ge", "As", "Se", "Br", "Sb", "Te"};

bool takes_implicit_h(const char* symbol) {
    for (const char* s : kImplicitHSymbols)
        if (std::strcmp(symbol, s) == 0) return true;
    return false;
}

// The file of a molfile name: the file part of an SD reference (reported
// when its record number is not the one asked for), else the name itself.
std::string molfile_path(const char* molfile, int record_index) {
    std::string file(std::strlen(molfile) + 1, '\0');
    int number = 0;
    if (sdf_record_ref(molfile, file.data(), file.size(), &number) != 1) return molfile;
    if (number != record_index) msg_info("Developper: check ReadMoleculeFromMolfile !");
    file.resize(std::strlen(file.c_str()));
    return file;
}

bool at_file_end(std::FILE* f) {
    const int c = std::getc(f);
    if (c == EOF) return true;
    std::ungetc(c, f);
    return false;
}

// Reads the connection table of record_index from path into table. -1 with
// status set when the file or the record is not there or the table is
// malformed.
int read_table(const char* molfile, const std::string& path, int record_index, ConnectionTable* table,
               int* status) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) {
        std::printf("can not find file %s\n", molfile);
        *status = kStatusNotFound;
        return -1;
    }
    if (record_index != 0 && (sd_skip_to_record(f, record_index) != 0 || at_file_end(f))) {
        std::fclose(f);
        std::printf("can not find molecule %d in file %s\n", record_index, molfile);
        *status = kStatusNotFound;
        return -1;
    }
    const int rc = ctab_read(f, table);
    std::fclose(f);
    if (rc != 0 || table->passed_over != 0 || static_cast<int>(table->bonds.size()) < table->counted_bonds)
        return -1;
    return 0;
}

// The atoms of a connection table with their valences, charges and bonds.
void fill_atoms(const ConnectionTable& table, const ElementRecord* elements, int count, FormulaPattern* r) {
    r->atoms.assign(table.atoms.size(), MolfileAtom{});
    r->atom_count = static_cast<std::int32_t>(table.atoms.size());
    for (std::size_t i = 0; i < table.atoms.size(); ++i) {
        const CtabAtom& in = table.atoms[i];
        MolfileAtom& a = r->atoms[i];
        str_copy_n(a.symbol, in.symbol, sizeof a.symbol);
        a.valence = element_valence(elements, count, a.symbol);
        a.charge = in.charge;
        a.x = in.x;
        a.y = in.y;
        a.z = in.z;
    }
    // Only the bonds the counts line announces belong to the block.
    const std::size_t bonds = std::min(table.bonds.size(), static_cast<std::size_t>(table.counted_bonds));
    for (std::size_t k = 0; k < bonds; ++k) {
        const CtabBond& b = table.bonds[k];
        int order = b.order;
        MolfileAtom* ends[2] = {&r->atoms[static_cast<std::size_t>(b.first)],
                                &r->atoms[static_cast<std::size_t>(b.second)]};
        if (order == 4) {
            // An aromatic bond counts 1, and each atom one more on its first
            // aromatic bond.
            order = 1;
            for (MolfileAtom* a : ends)
                if (!a->aromatic) {
                    ++a->bond_order_sum;
                    a->aromatic = 1;
                }
        }
        const int others[2] = {b.second, b.first};
        for (int e = 0; e < 2; ++e) {
            MolfileAtom* a = ends[e];
            a->bond_order_sum += order;
            if (a->neighbour_count < kMolfileNeighbourSlots) {
                a->neighbours[a->neighbour_count] = MolfileNeighbour{order, others[e]};
                ++a->neighbour_count;
            }
        }
    }
}

// Charge and implicit hydrogens of the molecule.
void add_implicit_hydrogens(const ElementRecord* elements, int count, FormulaPattern* r) {
    r->charge = 0;
    r->implicit_h = 0;
    for (MolfileAtom& a : r->atoms) {
        r->charge += a.charge;
        if (!takes_implicit_h(a.symbol)) continue;
        a.used_valence = a.valence;
        if (a.charge != 0) {
            // Valence electrons from the position in the table.
            const int index = element_index(elements, count, a.symbol);
            const int z = index < 0 ? -1 : index + 1;
            int e = z;
            if (z >= 2) {
                e = z - 2;
                while (e > 8) e -= 8;
            }
            a.used_valence = e - a.charge;
            if (a.used_valence > 4) a.used_valence = 8 - a.used_valence;
        }
        if (a.used_valence - a.bond_order_sum > 0) r->implicit_h += a.used_valence - a.bond_order_sum;
    }
}

FormulaElement formula_element(const char* symbol, int n) {
    FormulaElement e{};
    str_copy_n(e.symbol, symbol, sizeof e.symbol);
    e.element = -1;
    e.count = n;
    return e;
}

// Element list (C, H, O, N and S first) and canonical text of the atoms. 0,
// or the code of formula_text.
int formula_from_atoms(FormulaPattern* r) {
    r->elements.clear();
    r->elements.reserve(r->atoms.size() + 5);
    for (const char* s : {"C", "H", "O", "N", "S"}) r->elements.push_back(formula_element(s, 0));
    for (const MolfileAtom& a : r->atoms) {
        bool found = false;
        for (FormulaElement& e : r->elements)
            if (std::strcmp(e.symbol, a.symbol) == 0) {
                ++e.count;
                found = true;
                break;
            }
        if (!found) r->elements.push_back(formula_element(a.symbol, 1));
    }
    if (r->implicit_h > 0) r->elements[1].count += r->implicit_h;
    return formula_text(r);
}

// Clears the record after a failure and keeps its status.
int fail(FormulaPattern* r, int status) {
    molecule_free(r);
    r->status = status;
    return -1;
}

}  // namespace

int ReadMoleculeFromMolfile(FormulaPattern* record, const char* molfile, int record_index,
                            const ElementRecord* table, int count) {
    if (record == nullptr) return -1;
    molecule_free(record);
    record->status = kStatusReading;
    if (molfile == nullptr || !*molfile) return -1;
    const std::string path = molfile_path(molfile, record_index);
    if (file_exists(path.c_str()) != 0) return -1;
    ConnectionTable ctab;
    int status = kStatusReading;
    try {
        if (read_table(molfile, path, record_index, &ctab, &status) != 0) return fail(record, status);
        fill_atoms(ctab, table, count, record);
        add_implicit_hydrogens(table, count, record);
        if (formula_from_atoms(record) != 0) return fail(record, kStatusReading);
    } catch (const std::bad_alloc&) {
        return fail(record, kStatusReading);
    }
    record->status = kStatusRead;
    for (FormulaElement& e : record->elements) {
        e.element = element_index(table, count, e.symbol);
        if (e.element < 0) record->status = kStatusUnknownElement;
    }
    return record->status == kStatusRead ? 0 : fail(record, record->status);
}

int ms_molfile_formula(FormulaPattern* record, const char* molfile, int record_index, const ElementRecord* table,
                       int count, char* formula_buffer) {
    if (ReadMoleculeFromMolfile(record, molfile, record_index, table, count) != 0) return 5;
    if (formula_buffer) std::memcpy(formula_buffer, record->text, sizeof record->text);
    return 0;
}

int molfile_ch_counts(const char* molfile, int record_index, int* h_on_carbon_out, int* h_on_other_out) {
    int count = 0;
    const ElementRecord* table = periodic_table_builtin(&count);
    if (table == nullptr || count < 1) return 3;
    FormulaPattern record;
    if (ReadMoleculeFromMolfile(&record, molfile, record_index, table, count) != 0) return 5;
    int on_carbon = 0, on_other = 0;
    for (const MolfileAtom& a : record.atoms) {
        int explicit_h = 0;
        for (int k = 0; k < a.neighbour_count; ++k)
            if (std::strcmp(record.atoms[static_cast<std::size_t>(a.neighbours[k].atom)].symbol, "H") == 0)
                ++explicit_h;
        const bool charged = a.charge != 0;
        if (std::strcmp(a.symbol, "C") == 0) on_carbon += (charged ? 0 : 4 - a.bond_order_sum) + explicit_h;
        const bool left_out = std::strcmp(a.symbol, "H") == 0 || std::strcmp(a.symbol, "O") == 0 ||
                              std::strcmp(a.symbol, "N") == 0 || std::strcmp(a.symbol, "S") == 0;
        if (!left_out) on_other += (charged ? 0 : a.valence - a.bond_order_sum) + explicit_h;
    }
    if (h_on_carbon_out) *h_on_carbon_out = on_carbon;
    if (h_on_other_out) *h_on_other_out = on_other;
    return 0;
}
