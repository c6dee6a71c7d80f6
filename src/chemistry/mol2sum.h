#pragma once
// Sum formulas of the MS tools: the formula record, the sum-formula parser
// and canonical text, formula masses, the composition-limit table and the
// fast C H N O P S enumeration of sum formulas for an accurate mass; the
// molecules of molfiles as the MS tools read them, with their sum formula
// and ion masses.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct ElementRecord;

inline constexpr int kMolfileNeighbourSlots = 8;

struct MolfileNeighbour {
    std::int32_t order;  // bond order (1 for an aromatic bond)
    std::int32_t atom;   // 0-based atom index
};

// One atom of a molecule read from a molfile.
struct MolfileAtom {
    char symbol[32];              // as written in the atom block
    std::int32_t bond_order_sum;  // aromatic atoms count 1 more
    std::int32_t valence;         // element_valence (1 for an unknown symbol)
    std::int32_t used_valence;    // the valence the implicit hydrogens use
    std::int32_t charge;          // from the charge lines
    std::int32_t aromatic;        // 1 once in an aromatic bond
    double x, y, z;
    MolfileNeighbour neighbours[kMolfileNeighbourSlots];  // the first 8 bonds
    std::int32_t neighbour_count;
};

struct FormulaElement {
    char symbol[32];      // as written in the formula
    std::int32_t element; // index in the periodic table
    std::int32_t count;   // atoms, bracket multipliers applied
    char count_text[16];  // the raw count characters (at most 5)
};

// A sum formula as the MS tools carry it. Value-initialise before use.
struct FormulaPattern {
    std::vector<MolfileAtom> atoms;  // molfile molecules only
    std::int32_t atom_count = 0;
    std::vector<FormulaElement> elements;
    std::int32_t charge = 0;
    std::int32_t implicit_h = 0;
    char text[64] = {};  // canonical text, at most 63 characters
    std::int32_t status = 0;  // molfile reader: 2 reading, 1 not found, 28 unknown element, 0 read
    std::int32_t ion_charge = 0;
    std::int32_t mass_decimals = 0;
    std::int32_t probability_decimals = 0;
    // Request block of a written synthetic spectrum.
    char output_path[192] = {};
    std::int32_t procno = 0;
    double mz_low = 0.0;
    double mz_high = 0.0;
    double resolving_power = 0.0;
    std::int32_t line_shape = 0;
    std::int32_t point_count = 0;
    // Isotope pattern.
    std::vector<double> peak_masses;
    std::vector<double> peak_intensities;
    double cut_threshold = 0.0;
};

// Mass of the electron in u.
inline constexpr double kElectronMass = 0.0005485803821564351;
// m/z of an ion of mass M at charge z: (M - z x the electron mass) / |z|
// (z 0: the mass itself).
double ion_mz(double mass, int z);

// Frees elements, atoms and peak arrays and clears the whole record.
void molecule_free(FormulaPattern* record);

// Parses text into record. 0, or an MS-tools code: 25 empty text, 26 a
// character outside the formula alphabet or out of place, or a count or
// bracket product above 2,147,483,647, 27 brackets
// inconsistent, 28 no upper-case letter first, a symbol of more than 31
// letters or an unknown element, 6 a canonical text of more than 63
// characters, -1 out of memory. Failures of the first checks (25, 26, 27,
// the first letter) leave record as it was; later ones leave it cleared.
// allow_conditions admits '.', '-', '>', '<', '=' in counts; compact drops
// elements whose count ends below 1.
int sum_formula_parse(FormulaPattern* record, const ElementRecord* table, int count, int allow_conditions,
                      int compact, const char* text);

// Rebuilds record->text from its elements (C, H, O, N, S moved to the front)
// and its charge ("[...]+", "[...]2-"). 0, or 6 when the text would pass 63
// characters (text then empty).
int formula_text(FormulaPattern* record);

// Sum of count x mono_mass (average_mass) of the elements. 0.
int formula_pattern_mono_mass(const FormulaPattern* record, const ElementRecord* table, double* mass_out);
int formula_pattern_avg_mass(const FormulaPattern* record, const ElementRecord* table, double* mass_out);

struct MsAdduct;

// Turns the molecule's record into its adduct ion: counts times the
// adduct's molecule multiplier, the adduct formula's elements added ('+')
// or taken away (other signs), the adduct charge added to charge and
// ion_charge, the text rebuilt. 0, or -1 (the adduct formula does not
// parse, a multiplier below 1, an element to take away is missing or would
// fall below 0, a count past 2,147,483,647); on failure record is unchanged.
int formula_apply_adduct(const MsAdduct& adduct, const ElementRecord* table, int count, FormulaPattern* record);
// 1 when the formula text meets the condition record (parsed by the caller
// with conditions, without compact): every condition element present with a
// count that satisfies its count text (">=", ">", "<=", "<", a ".." range,
// else equality), and with allow_other_elements 0 no element besides. 0
// otherwise (also for a text that does not parse), -1 out of memory.
int formula_compare(const FormulaPattern* condition, const char* formula_text, const ElementRecord* table, int count,
                    int allow_other_elements);

// --- sum formulas from an accurate mass ------------------------------------------------

struct FormulaCandidate {
    char text[64];
    double mz;
    double intensity;
    double dbe;
    double mass_diff;
    double rank;
    std::int32_t flags;
    char flag_text[132];
};

// Element-ratio rule bits.
inline constexpr int kRuleCN = 2, kRuleCH = 4, kRuleCO = 8, kRuleCP = 16, kRuleCS = 32;
inline constexpr int kRuleON = 64, kRuleOP = 128, kRuleOS = 256;

// A candidate's text: the plain formula for charge 0, else "[%s]+",
// "[%s]-", "[%s]2+", "[%s]2-", ...
std::string formula_charged_text(const std::string& plain, int z);

// Rule mask switched on by an allowed-elements text ("C H N O").
int formula_rule_mask(const char* elements);

// Counts of C, H, N, O, P, S in that index order.
enum FastElement { kFastC = 0, kFastH, kFastN, kFastO, kFastP, kFastS, kFastCount };

struct FastEnumeration {
    double mass = 0.0;        // the given m/z
    double low = 0.0;         // window
    double high = 0.0;
    int charge = 0;
    int min_counts[kFastCount] = {};
    int max_counts[kFastCount] = {};
    double dbe_min = 0.0;     // unshifted limits (shifted by -0.5 x charge here)
    double dbe_max = 0.0;
    int rules = 0;            // rule mask
    int stop_at_first = 0;
};

// Candidate flags of the switched-on rules for the counts (H included).
void formula_apply_rules(FormulaCandidate* candidate, int rules, const int counts[kFastCount]);

// The fast enumeration over C, H, N, O, P and S with fixed monoisotopic
// masses, even-electron ions only. With stop_at_first: 1 at the first
// formula, 0 when none. Otherwise the number of candidates appended to list
// (list may be null), -1 when a candidate cannot be appended.
int formula_fast_enumeration(const FastEnumeration& request, std::vector<FormulaCandidate>* list);

// --- element count limits --------------------------------------------------------------

inline constexpr int kCompositionRows = 2000;

// Composition-limit table entry: largest count of column (0 C, 1 H, 2 O,
// 3 N, 4 S, 5 P) for the masses of row r (r - 1 <= m < r). -1 outside.
int composition_limit(int row, int column);

// Largest count of one element for a mass: the table entry for a one-letter
// C, H, O, N, S or P and a row 0..1999; otherwise mass / lightest isotope
// mass (the built-in table when table is null); -1 when the element is not
// in the table or its lightest mass is 0. A negative mass gives -1.
int average_composition(double mass, const char* symbol, const ElementRecord* table = nullptr, int count = 0);

// 1 when at least one C H N O P S formula fits mass +- tolerance at the
// charge (even-electron ions), else 0. Negative masses give 0.
int mass_has_sum_formula(double mass, double tolerance, int charge);

// --- molfile molecules ---------------------------------------------------------------

// Reads the molecule of a molfile into record: atoms with bonds and
// charges, implicit hydrogens, charge, element list and canonical text.
// molfile is a path or an SD reference "<file>.sdf:<n>" (the file part is
// read; an n other than record_index is reported and record_index read);
// record_index 0 or 1 is the first record of an SD file, n >= 2 the n-th.
// 0, or -1 with record->status 1 (file or record not found), 28 (an element
// not in table) or 2 (a malformed file: counts, atom or bond lines, a bond
// or charge of an atom outside the table, a charge line short of its pairs,
// a formula text of more than 63 characters); on failure record holds no
// molecule.
int ReadMoleculeFromMolfile(FormulaPattern* record, const char* molfile, int record_index,
                            const ElementRecord* table, int count);

// Hydrogens on carbon and on the other atoms (H, O, N and S left out) of a
// molfile molecule, read with the built-in table: explicit H neighbours
// plus, on uncharged atoms, what the valence leaves over. Either output may
// be null. MS-tools code: 0, 3 no periodic table, 5 the molfile cannot be
// read.
int molfile_ch_counts(const char* molfile, int record_index, int* h_on_carbon_out, int* h_on_other_out);

// Reads the molecule of molfile for the MS tools into record and copies
// its canonical text into formula_buffer (64 bytes) when given: 0, or 5.
int ms_molfile_formula(FormulaPattern* record, const char* molfile, int record_index, const ElementRecord* table,
                       int count, char* formula_buffer);

// Sum formula (cut to fit formula_out), average and monoisotopic mass and
// charge of the molecule of a molfile (record 0 a single molfile, else the
// 1-based SD record) with the configured periodic table. Outputs may be
// null or empty. 0, or an MS-tools code (ms_error_text): 4 no molfile, 3 no
// periodic table, 5 the molfile cannot be read.
int mol_sum_formula(const char* molfile, int record, std::span<char> formula_out, double* average_out,
                    double* mono_out, int* charge_out);
// Replaces the run of mol_sum_formula (null: the computation of this module) and returns the
// one before; tests of the commands that call it use it.
using MolSumFormulaRun = int (*)(const char* molfile, int record, std::span<char> formula_out, double* average_out,
                                 double* mono_out, int* charge_out);
MolSumFormulaRun mol_sum_formula_set_run(MolSumFormulaRun run);

// Monoisotopic masses of the molecule of a molfile as neutral molecule, as
// [M+H]+ (m + m(H) - m(e)) and as [M-H]- (m - m(H) + m(e), the proton taken
// away), -1.0 where not defined: a cation gives only plus_out (its own
// mass), an anion only minus_out, a molecule without hydrogen no minus_out.
// The sum formula goes into formula_out (cut to fit) when it is not empty;
// every output may be null. 0, or -1 when the molecule cannot be had.
int mol_ion_masses(const char* molfile, int record, std::span<char> formula_out, double* neutral_out,
                   double* plus_out, double* minus_out);
