#pragma once
// Bounds of element counts for the search of sum formulas from an accurate
// mass, and the check of many masses at once.
struct ElementRecord;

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
