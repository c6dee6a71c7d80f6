#pragma once
// Synthetic mass spectra of isotope patterns and the report of the
// sum-formula search from an accurate mass.
#include <cstdio>

struct FormulaPattern;
struct FormulaCandidate;

// Writes the pattern of record as a stick spectrum in the ASCII form to its
// output path (companions ".conf", ".conf.fb" and ".pars" removed first).
// 0, or -1.
int ms_spectrum_write(const FormulaPattern* record);
int ms_spectrum_write_ascii(const FormulaPattern* record);

// "Calculated sum formulas from mass": the header (given mass and tolerance,
// charge, DBE and H/C limits, the DBE correction of charged ions, the kind of
// isotope distribution, the ion type of electron_rule 2 even, 4 odd, else
// either) and the table of the candidates in array order, to path (a
// kFileNameSize buffer, opened
// through io_ask_open_file, mode "w"): 0, or -1.
int formula_report_write(char* path, const FormulaCandidate* candidates, int count, double mass, double tolerance,
                         double dbe_min, double dbe_max, double hc_min, double hc_max, int charge, int mono_only,
                         int electron_rule);
void formula_report_header(std::FILE* out, double mass, double tolerance, double dbe_min, double dbe_max,
                           double hc_min, double hc_max, int charge, int mono_only, int electron_rule);
void formula_report_table(std::FILE* out, const FormulaCandidate* candidates, int count, int mono_only);
