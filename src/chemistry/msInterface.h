#pragma once
// The MS-tools interface: formula masses through the periodic table chosen
// by a path, the numbered MS-tools codes and their texts, and the ion and
// molecular-weight arithmetic of adducts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "data/io_ms_2.h"

struct MsAdduct;

// Monoisotopic (average) mass of a sum formula. With a molfile the molecule
// is read from it (ReadMoleculeFromMolfile; record_index: record of an SD
// file, 0 for a single molfile; its canonical text: ms_formula_info).
// Without a molfile the formula is parsed (no conditions, compact). The
// periodic table is chosen by table_path (periodic_table_use_builtin).
// MS-tools code: 0, 3 periodic table unreadable, 4 neither molfile nor
// formula, 5 molfile unreadable, a parser code (25 to 28, 6, -1).
int formula_monoisotopic_mass(const char* formula, const char* molfile, int record_index, double* mass_out,
                              const char* table_path);
int formula_average_mass(const char* formula, const char* molfile, int record_index, double* mass_out,
                         const char* table_path);

// The text of an MS-tools code ("unknown error" for other codes).
void ms_error_text(int code, char* buffer, std::size_t size);
const char* ms_error_text(int code);

// The ion and molecular-weight arithmetic of adducts (ms_ion_from_mw,
// ms_mw_from_ion) is in data/io_ms_2.h.

// mass_has_sum_formula with charge 0: 1 when a C H N O P S formula of mass
// +- tolerance exists, else 0. flag is unused (0).
int estimate_composition_from_mass(double mass, double tolerance, int flag);

// Parses text with the built-in table and replaces it by its canonical text
// (text holds at least 64 bytes). MS-tools code: 0, 4 for a null text, a
// parser code.
int normalize_sum_formula(char* text);

// The masses, elements (symbols of at most 7 characters and counts) and
// charge of a formula or molfile molecule, as the mass functions read it;
// the canonical text of a molfile molecule goes into formula_buffer (64
// bytes) when it is given. MS-tools code; -1 when the element lists cannot
// be made.
int ms_formula_info(const char* molfile, int record_index, char* formula_buffer, double* average_out,
                    double* mono_out, std::vector<std::string>* names_out, std::vector<int>* counts_out,
                    int* element_count_out, int* charge_out, const char* table_path);

// The mass calibration of an MS data set: mass = index x numerator /
// denominator + offset.
struct MsMassCalibration {
    double offset = 0.0;         // mass of index 0
    std::int32_t numerator = 1;
    std::int32_t denominator = 1;
};
double ms_index_to_mass(double index, const MsMassCalibration& header);
// |denominator x (mass - offset) / numerator|, not rounded; -1.0 for a zero
// numerator (no division).
double ms_mass_to_index(double mass, const MsMassCalibration& header);
