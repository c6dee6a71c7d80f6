/*
 * Answers mass and composition questions about a molecule given as a formula text or a molfile,
 * and holds the texts of the numeric result codes. The mass and info functions take the same path:
 * load the periodic table that the path selects, fill a FormulaPattern from the molfile or the
 * text, derive the results from it, then free the table. Normalizing a formula uses the built-in
 * table instead. The code shares no mutable state, so calls need no particular order; two small
 * functions convert between spectrum index and mass.
 */
#include "chemistry/msInterface.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <cstring>

#include "chemistry/mol2sum.h"
#include "chemistry/msCommonFunctions.h"
#include "data/ms_records.h"
#include "toolkit/l_proc_lib.h"

namespace {

// The record of a molfile molecule or of a formula text: 0, 4 neither is
// given, 5 the molfile cannot be read, or the parser's code.
int ms_formula_record(FormulaPattern* record, const PeriodicTable& table, const char* molfile, int record_index,
                      const char* formula) {
    // An empty molfile name counts as none given. When both inputs are present the molfile wins
    // and the formula is not parsed.
    if (molfile && *molfile)
        return ms_molfile_formula(record, molfile, record_index, table.records, table.count, nullptr);
    return sum_formula_parse(record, table.records, table.count, 0, 1, formula);
}

// Shared body of the monoisotopic and average mass functions; average picks the sum. mass_out is
// written only when the result is 0, so on an error the caller's value stays as it was.
int ms_formula_mass(const char* formula, const char* molfile, int record_index, double* mass_out,
                    const char* table_path, bool average) {
    // Tested before the table is read, so missing input gives 4 even when the table is unreadable
    // too.
    if (!(molfile && *molfile) && !formula) return 4;
    PeriodicTable table;
    if (periodic_table_read(&table, table_path, 0.0, periodic_table_use_builtin(table_path)) != 0) return 3;
    FormulaPattern record;
    const int code = ms_formula_record(&record, table, molfile, record_index, formula);
    if (code == 0) {
        double m = 0.0;
        if (average)
            formula_pattern_avg_mass(&record, table.records, &m);
        else
            formula_pattern_mono_mass(&record, table.records, &m);
        if (mass_out) *mass_out = m;
    }
    // Also reached when parsing failed, since the table was loaded by then.
    periodic_table_free(&table);
    return code;
}

// The position is the code: entry 3 is the periodic table error, entry 23 the cancel. Inserting or
// removing a line shifts the meaning of all codes after it, so new texts belong at the end.
constexpr const char* kTexts[] = {
    "no errors",
    "unable to open molfile",
    "error reading molfile",
    "error reading periodic table",
    "no molecule information available",
    "error reading molfile",
    "error in sum formula",
    "error calulating isotopic distribution",
    "error writing isotopic distribution to file",
    "error in spectrum limits",
    "error writing spectrum",
    "can not calculate sum formulas from given mass",
    "error writing sum formula list",
    "can not get maximum number for each element",
    "error calculating differences",
    "error calculating molecular fragments",
    "error creating patterns",
    "error creating difference list",
    "allowed elements not valid",
    "no valid sum formulas found",
    "error getting information from sum formula",
    "error calculating differncies and sum formulas",
    "error calculating sum formula for differencies",
    "canceled by user",
    "sorry, only a maximum of 120 atom per element allowed\n(only on WINDOWS systems)",
    "no sum formula",
    "unknown characters in sum formula",
    "brackets inconsistent in sum formula",
    "unknown elements in sum formula",
    "unable to write result file",
};

}  // namespace

int formula_monoisotopic_mass(const char* formula, const char* molfile, int record_index, double* mass_out,
                              const char* table_path) {
    return ms_formula_mass(formula, molfile, record_index, mass_out, table_path, false);
}

int formula_average_mass(const char* formula, const char* molfile, int record_index, double* mass_out,
                         const char* table_path) {
    return ms_formula_mass(formula, molfile, record_index, mass_out, table_path, true);
}

const char* ms_error_text(int code) {
    // -1 lies outside the table and needs its own text.
    if (code == -1) return "out of memory";
    if (code >= 0 && code < static_cast<int>(std::size(kTexts))) return kTexts[code];
    return "unknown error";
}

void ms_error_text(int code, char* buffer, std::size_t size) {
    if (buffer && size) str_copy_n(buffer, ms_error_text(code), size);
}

int estimate_composition_from_mass(double mass, double tolerance, int /*flag*/) {
    return mass_has_sum_formula(mass, tolerance, 0);
}

int normalize_sum_formula(char* text) {
    if (!text) return 4;
    int count = 0;
    const ElementRecord* table = periodic_table_builtin(&count);
    FormulaPattern record;
    const int code = sum_formula_parse(&record, table, count, 0, 1, text);
    // Copies the whole fixed-size array, not just the string, so the caller's buffer must hold all
    // of it however short the formula is. After a parse error the text stays unchanged.
    if (code == 0) std::memcpy(text, record.text, sizeof record.text);
    return code;
}

// formula_buffer is the input when no molfile is given and an output otherwise; a typed formula is
// not rewritten in canonical form.
int ms_formula_info(const char* molfile, int record_index, char* formula_buffer, double* average_out,
                    double* mono_out, std::vector<std::string>* names_out, std::vector<int>* counts_out,
                    int* element_count_out, int* charge_out, const char* table_path) {
    const bool from_molfile = molfile && *molfile;
    if (!from_molfile && !formula_buffer) return 4;
    PeriodicTable table;
    if (periodic_table_read(&table, table_path, 0.0, periodic_table_use_builtin(table_path)) != 0) return 3;
    FormulaPattern record;
    int code = ms_formula_record(&record, table, molfile, record_index, formula_buffer);
    if (code == 0 && from_molfile && formula_buffer)
        std::memcpy(formula_buffer, record.text, sizeof record.text);
    if (code == 0) {
        double avg = 0.0, mono = 0.0;
        formula_pattern_avg_mass(&record, table.records, &avg);
        formula_pattern_mono_mass(&record, table.records, &mono);
        if (average_out) *average_out = avg;
        if (mono_out) *mono_out = mono;
        // The lists are built locally and moved out only when complete, so running out of memory
        // leaves the caller's vectors untouched, though the masses are already stored.
        try {
            std::vector<std::string> names;
            std::vector<int> counts;
            for (const FormulaElement& e : record.elements) {
                // The bound stops the read after 7 characters even if no terminator was found.
                names.emplace_back(e.symbol, strnlen(e.symbol, 7));
                counts.push_back(e.count);
            }
            if (names_out) *names_out = std::move(names);
            if (counts_out) *counts_out = std::move(counts);
        } catch (const std::bad_alloc&) {
            code = -1;
        }
        if (element_count_out) *element_count_out = static_cast<int>(record.elements.size());
        if (charge_out) *charge_out = record.charge;
    }
    periodic_table_free(&table);
    return code;
}

// With offset 50, numerator 1 and denominator 100, index 1000 gives 1000 x 1 / 100 + 50 = 60. A
// zero denominator yields the offset for every index.
double ms_index_to_mass(double index, const MsMassCalibration& h) {
    if (h.denominator == 0) return h.offset;
    return index * h.numerator / h.denominator + h.offset;
}

double ms_mass_to_index(double mass, const MsMassCalibration& h) {
    if (h.numerator == 0) return -1.0;
    // Inverse of the above: mass 60 gives 100 x 10 / 1 = 1000. The absolute value drops the side
    // of the offset, so mass 40 gives 1000 as well, and a negative result can only mean the zero
    // numerator.
    return std::fabs(h.denominator * (mass - h.offset) / h.numerator);
}
