#pragma once
// The periodic table of the MS tools: element and isotope records, the
// built-in table (111 elements, hydrogen to element 111) and the text file
// "periodic_tab" that a user may configure instead.
//
// Element indices are positions in the table; in the built-in table the
// index is the atomic number minus 1 (H 0, C 5, N 6, O 7, P 14, S 15).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/io_ms_2.h"

inline constexpr int kElementIsotopeSlots = 10;
inline constexpr int kBuiltinElementCount = 111;

struct IsotopeRecord {
    char name[32];        // nominal mass and symbol, "13C"
    double mass;          // exact mass in u
    std::int32_t nominal; // mass + 0.5, truncated
    double abundance;     // fraction of 1
};

struct ElementRecord {
    char symbol[32];        // case-sensitive ("C", "Cl", "Uun")
    double average_mass;    // sum of abundance x mass
    double mono_mass;       // mass of the (first) most abundant isotope
    double lightest_mass;
    double heaviest_mass;
    std::int32_t isotope_count;
    std::int32_t valence;   // 0 for noble gases and elements without one
    IsotopeRecord isotopes[kElementIsotopeSlots];  // ascending mass in the built-in table
    std::int32_t signature;        // 0 none, 1 M+1, 2 M+2
    double signature_ratio;        // signature isotope / most abundant, in percent
};

// A table as handed out by periodic_table_read: records/count point either
// at the built-in table (owned stays empty) or at owned.
struct PeriodicTable {
    const ElementRecord* records = nullptr;
    int count = 0;
    std::vector<ElementRecord> owned;
};

// periodic_table_path ("<install dir>VuZezur/periodic_tab") is in
// data/io_ms_2.h.

// 1 when path is null or equal to the default path: the built-in table then
// stands in for the installed file; else 0.
int periodic_table_use_builtin(const char* path);

// The built-in table (filled once, thread-safe) and its count.
const ElementRecord* periodic_table_builtin(int* count);

// With a null path or use_builtin set: the built-in table (threshold has no
// effect). Otherwise frees what table holds and reads the file. 0, or -1
// (file not readable, an element of more than 10 isotopes or a symbol or name
// of more than 31 characters, the two passes disagree); on failure table
// holds no table.
int periodic_table_read(PeriodicTable* table, const char* path, double signature_threshold, int use_builtin);

// Frees a file table (the built-in one is left alone); table becomes empty.
void periodic_table_free(PeriodicTable* table);

// Index of the first record whose symbol equals symbol exactly, or -1.
int element_index(const ElementRecord* table, int count, const char* symbol);

// Valence of the element; 1 when it is not in the table.
int element_valence(const ElementRecord* table, int count, const char* symbol);
