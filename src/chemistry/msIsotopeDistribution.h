#pragma once
// Isotope patterns of sum formulas by the Fourier method, the isotope
// distribution file and the MS-tools entry that writes both and a synthetic
// spectrum.
struct ElementRecord;
struct FormulaPattern;

// The isotope pattern of record's elements on a mass grid (u): peak_masses
// (m/z when ion_charge is not 0) and peak_intensities relative to the
// strongest peak, the points at or above cut_threshold in axis order. 0, or
// -1 (no elements, an element outside the table or no memory).
int isotope_pattern(FormulaPattern* record, const ElementRecord* table, int count, double cut_threshold, double grid);

// Writes the distribution text file of the record's peaks in their order:
// 0, or -1 ("can not open isotope distribution file" on standard output).
int isotope_distribution_write(const FormulaPattern* record, const char* path);

// The isotopic-distribution entry of the MS tools: the formula (or molfile
// molecule) with the periodic table chosen by table_path, its pattern on the
// grid 0.0002, the distribution file and a synthetic spectrum in the ASCII
// form when their paths are given (an empty spectrum path writes
// "<session>/isodist_spec/<formula>.ascii"). An MS-tools code: 0, 3 table,
// 4 neither molfile nor formula, 5 molfile, a parser code, 7 pattern, 8
// distribution file, 9 spectrum limits, 10 spectrum.
int ms_isotope_spectrum(const char* molfile, int record_index, char* formula_buffer, const char* table_path,
                        const char* distribution_file, int mass_decimals, int probability_decimals,
                        double cut_threshold, int ion_charge, const char* spectrum_path, int data_set_form, int procno,
                        double resolving_power, int points, double range_low, double range_high, double range_margin,
                        int line_shape);
