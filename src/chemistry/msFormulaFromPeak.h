#pragma once
// Sum formulas from an accurate mass (the general enumeration over any
// elements with isotope patterns, the fast C H N O P S one, the plausibility
// rules and the MS-tools entry with report and summary), bounds of element
// counts, and the check of many masses at once.
#include <cstdint>
#include <span>
#include <vector>

struct ElementRecord;
struct FormulaCandidate;

// Most symbols of an element list, and their longest length.
inline constexpr int kElementListMax = 128;
inline constexpr int kElementSymbolMax = 7;

// Largest counts of the blank-separated elements for a neutral mass +
// tolerance: from the M+1 / M+2 intensities (percent, widened by
// error_percent) for elements with a signature when use_isotopes is set,
// from the mass left after the smallest counts, the composition-limit table
// and the H/C ratio (> 0). min_counts is read; max_counts read and
// rewritten, one per symbol. 0, or -1 (an unknown element, a list too long,
// a symbol too long, a negative mass, or smallest counts heavier than the
// mass).
int element_count_limits(double mass, double tolerance, double m1_percent, double m2_percent, double error_percent,
                         int use_isotopes, double hc_ratio, const char* elements, const int* min_counts,
                         int* max_counts, const ElementRecord* table, int count);
// The same for an m/z at charge z (mass and tolerance times |z| first). 0,
// or 13 ("can not get maximum number for each element").
int ms_element_count_limits(double mass, double tolerance, int charge, double m1_percent, double m2_percent,
                            double error_percent, int use_isotopes, const char* elements, const int* min_counts,
                            int* max_counts, const ElementRecord* table, int count, double hc_ratio);
// flags_out[i] = 1 when a C H N O P S formula fits masses[i] +- masses[i] x
// ppm x 1e-6 at the charge, else 0; on the worker threads, the calling
// thread driving "checking masses ...".
void ms_check_masses(const double* masses, int* flags_out, int count, double ppm, int charge);

// --- sum formulas from an accurate mass ------------------------------------------------

// Electron rules of the search (other values: either).
inline constexpr int kElectronsEven = 2;
inline constexpr int kElectronsOdd = 4;

// One allowed element other than H of the general enumeration.
struct FormulaEnumElement {
    char symbol[8];
    double heaviest;        // isotope masses (mono_mass with monoisotopic masses only)
    double lightest;
    double count_heaviest;  // current count x heaviest
    double count_lightest;  // current count x lightest
    double mono_mass;
    std::int32_t index;     // in the periodic table
    std::int32_t current;
    std::int32_t largest;
    std::int32_t smallest;
    std::int32_t valence;
};

// The inputs of a search.
struct FormulaSearch {
    double mass = 0.0;               // the given m/z
    double tolerance = 0.0;          // in m/z units
    double pattern_threshold = 0.0;  // smallest relative intensity of a pattern peak
    int charge = 0;
    const char* elements = nullptr;  // symbols separated by blanks, tabs or newlines
    std::span<const int> min_counts; // one per symbol of elements, in its order
    std::span<const int> max_counts;
    int electron_mode = 0;           // kElectronsEven, kElectronsOdd, else either
    double dbe_min = 0.0;
    double dbe_max = 0.0;
    double hc_min = 0.0;
    double hc_max = 0.0;
    double m1_intensity = 0.0;       // measured M+1 and M+2 in percent of the
    double m2_intensity = 0.0;       // monoisotopic peak, 0 when not given
    int monoisotopic_only = 0;
    int rules = 0;                   // element-ratio rules on
    int stop_at_first = 0;
};

// Appends the sum formulas whose ions fall into mass +- tolerance and pass
// the plausibility tests to list. Runs the fast enumeration when no isotope
// intensity is given, even-electron ions are asked for and only C, H, N, O,
// P and S are allowed; else the general one, which polls for ESC once per
// formula on the GUI thread. 0; -1 (no element to enumerate, an element list
// of more than 128 symbols or a symbol over 7 characters, count arrays
// shorter than the list, out of memory); 23 after ESC, the appended
// candidates taken away again.
int formulas_from_mass(const FormulaSearch& search, const ElementRecord* table, int count,
                       std::vector<FormulaCandidate>* list);

// Orders the candidates by the absolute value of their rank, smallest first
// (not stable).
void formula_candidates_sort(std::span<FormulaCandidate> list);

// The MS-tools entry: the search with the periodic table chosen by
// table_path, the candidates sorted, the report "Calculated sum formulas from
// mass" written to report_file (a kFileNameSize buffer, may be null) and the
// blank-separated candidate texts in summary_buffer (flagged ones left out
// when rules are on; " ..." when the next one would not fit into
// summary_size - 5 characters). list_out (may be null) receives the
// candidates and count_out their number. MS-tools code: 0, 3 periodic
// table, 11 no search possible, 12 report not written, 23 canceled by user.
int ms_formulas_from_mass(double mass, double tolerance, double pattern_threshold, int charge, char* report_file,
                          const char* elements, std::span<const int> min_counts, std::span<const int> max_counts,
                          int electron_mode, double dbe_min, double dbe_max, double hc_min, double hc_max,
                          double m1_intensity, double m2_intensity, int monoisotopic_only, int rules,
                          const char* table_path, char* summary_buffer, int summary_size,
                          std::vector<FormulaCandidate>* list_out, int* count_out);
