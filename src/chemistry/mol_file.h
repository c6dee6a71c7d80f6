#pragma once
// MOL and SD files: the connection-table reader, positioning in an SD file,
// copying one record out of it, reading a record into a Molecule
// (chemistry/mol_record.h), and the SD record list, choice, count and split.
//
// The reader keeps what the molecule services need: the three header lines,
// the counts, atom coordinates and symbols, bonds with order and stereo value
// as written in the file, atom aliases and formal charges ("M  CHG").
#include <cstdio>
#include <span>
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
    int failed_step = 0;    // what ended a failed read (kCtabFailed...), else 0
    int passed_over = 0;    // bond lines and charge pairs that were passed over
};

// Steps at which ctab_read failed (ConnectionTable::failed_step).
inline constexpr int kCtabFailedHeader = 1;   // fewer than three header lines
inline constexpr int kCtabFailedCounts = 2;   // no counts line or a failing field
inline constexpr int kCtabFailedAtoms = 3;    // the atom block ended early or an atom line failed
inline constexpr int kCtabFailedCharges = 4;  // an incomplete charge line (the rest was read)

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

// The connection table of record n (1-based) of the regular SD file at
// path, parsed from a copy of the record's bytes found by the file's record
// index: true with rc what ctab_read gave. false when that way cannot give
// the result of ctab_read after sd_skip_to_record (the file cannot be
// opened, is no regular file or has no record n, or the table runs on past
// its record); the caller then reads the file itself.
bool ctab_read_indexed_record(const char* path, int n, ConnectionTable* table, int* rc);

// Positions an open SD file (read from its current position) at the start of
// record n: n below 1 gives -1, n 1 gives 0 without reading; otherwise
// lines are read until n - 1 lines containing "$$$$" have passed (0) or the
// file ends (-1).
int sd_skip_to_record(std::FILE* file, int n);

// Copies record n of an open SD file into out_path (its folder created):
// with whole 0 up to and including the first line beginning with "M  END", with
// whole 1 up to and including the "$$$$" line. Lines are copied unchanged.
// 0, or -1 after "mol_extract: jump failed, index = %d" (also for a record
// number past the last record) or
// "mol_extract: open %s failed".
int mol_extract(std::FILE* file, int n, const char* out_path, int whole);

// --- molecules from MOL and SD files ------------------------------------------------

struct Molecule;

// Reads one MOL record, or for type 16 one SD record, into a molecule set up
// by mol_init_display. path (a buffer of at least kFileNameSize bytes when
// no_ask is 0) is a file name or, for type 16, a record reference
// "name.sdf:N"; an empty path becomes "test.mol". no_ask 0 asks for the file
// first ("Requires a molecular coordinate file"); an SD file without a
// reference lets the user choose the record. 0; -2 when the file cannot be
// opened, the record is missing or not chosen, or the header or counts line
// is missing (message shown); -1 for an incomplete charge line, an atom
// block that ends early or no atoms. The file is closed on every return.
int mol_read_molfile(Molecule* m, std::span<char> path, int no_ask, int type);

// Lists the records of an open SD file by title in a selection list and
// positions the file at the chosen record's first line: the file, with
// record_out its 1-based number and title_out (when given) its title; null
// when nothing was marked (record_out unchanged) or after Cancel
// (record_out 0, title_out empty).
std::FILE* sd_select_molecule(std::FILE* file, int* record_out, std::string* title_out);
// The record chosen from the SD file at path (sd_select_molecule), or -1
// when the file cannot be opened or nothing was chosen.
int sd_choose_molecule(const char* path);
// Number of lines containing "M  END" in the file at path; 0 when it cannot
// be opened.
int sd_count_records(const char* path);
// Writes every record of the SD file sd_path to a molfile of its own named
// by its first data item: "dir/ref/NAME/NAME.mol" with per_compound nonzero,
// else "dir/NAME.mol". The number of records copied, or -1.
int sd_split_to_ref(const char* sd_path, const char* dir, int per_compound);
