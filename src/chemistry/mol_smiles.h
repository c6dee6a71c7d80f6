#pragma once
// SMILES codes of molfiles through the external converter, and the copy of
// a molfile without coordinates (whose SMILES carries no stereochemistry).
#include <string>

// Ini-file section and key that may name another converter taking the same
// two arguments (molfile, SMILES file).
inline constexpr const char kSmilesConverterSection[] = "Morvena-Vexa";
inline constexpr const char kSmilesConverterKey[] = "SmilesConverter";
// How long the converter may run.
inline constexpr int kSmilesTimeLimitMs = 30000;

// The converter: the ini file's setting, else "<installation>DbTools/babel".
std::string smiles_converter_path();
// Sets the converter's time limit (milliseconds, at least 1) and returns
// the one set before.
int smiles_time_limit_set(int milliseconds);

// Runs the converter with the argument vector [program, molfile, output]
// (both paths absolute; the output is this process's session file
// "smiles.smi", deleted before and after) and returns the first word of the
// output's first line (read up to 511 characters) in smiles. 0, or -1 with
// smiles empty when the converter cannot be started, runs past the time
// limit, exits with a status other than 0, or leaves no or an empty output.
int smiles_from_molfile(const char* molfile, std::string* smiles);

// Copies the molfile to new_file (its folder created): the four header and
// counts lines unchanged, the counted atom lines with their first 30
// characters replaced by zero coordinates, the rest unchanged; lines are
// read up to 255 characters and end with one LF each. 0, or -1 when the
// molfile cannot be opened, its counts are rejected or it ends inside the
// atom block, or new_file cannot be created (no new_file is left then).
int mol_without_coordinates(const char* molfile, const char* new_file);
