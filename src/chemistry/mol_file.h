#pragma once
// MOL and SD files: the connection-table reader, positioning in an SD file
// and copying one record out of it.
//
// The reader keeps what the molecule services need: the three header lines,
// the counts, atom coordinates and symbols, bonds with order and stereo value
// as written in the file, atom aliases and formal charges ("M  CHG").
#include <cstdio>
#include <string>
#include <vector>

struct CtabAtom {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    std::string symbol;  // at most 63 characters
    std::string alias;   // from an alias line pair, else empty
    int charge = 0;
};

struct CtabBond {
    int first = 0;   // 0-based atom indexes
    int second = 0;
    int order = 0;   // as in the file (1-3, 4 aromatic, ...)
    int stereo = 0;  // as in the file, 0 when missing
};

struct ConnectionTable {
    std::string header[3];
    int counted_atoms = 0;  // from the counts line
    int counted_bonds = 0;
    std::vector<CtabAtom> atoms;
    std::vector<CtabBond> bonds;
    bool has_end = false;   // an "M  END" line followed the blocks
    int passed_over = 0;    // bond lines and charge pairs that were passed over
};

// One counts field (three characters at text): leading '0' characters are
// skipped; what is left must not be blank only; other text without a number
// counts 0. The number, or -1 when the field fails.
int ctab_counts_field(const char* text);
// Both fields of a counts line: 0, or -1 when one of them fails.
int ctab_counts_line(const std::string& line, int* atoms, int* bonds);

// Reads one connection table from the current position of file (the
// record's first header line). 0, or -1 for a file that ends before the
// counts line or inside the atom block, a failing counts field, an atom line
// without three numbers and a symbol, or an incomplete charge line. Bond
// lines that name no valid atoms or carry no order and charge pairs of atoms
// outside the table are passed over (counted in passed_over). Reading
// stops at the first line after the property lines, or at the end of the
// file; nothing past the file is read.
int ctab_read(std::FILE* file, ConnectionTable* table);
// The same for record (1-based; 0 or 1 the first) of a MOL or SD file.
int ctab_read_file(const char* path, int record, ConnectionTable* table);

// Positions an open SD file (read from its current position) at the start of
// record n: n below 1 gives -1, n 1 gives 0 without reading; otherwise
// lines are read until n - 1 lines containing "$$$$" have passed (0) or the
// file ends (-1).
int sd_skip_to_record(std::FILE* file, int n);

// Copies record n of an open SD file into out_path (its folder created):
// with whole 0 up to and including the first line containing "END", with
// whole 1 up to and including the "$$$$" line. Lines are copied unchanged.
// 0, or -1 after "mol_extract: jump failed, index = %d" (also for a record
// number past the last record) or
// "mol_extract: open %s failed".
int mol_extract(std::FILE* file, int n, const char* out_path, int whole);
