#pragma once
// The forms of the Zanthe commands and the single-choice list they share.
// Each form returns 1 when confirmed, 0 when cancelled.
//
// GUI thread only.
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "verification/dov_common.h"

// The 0-based index of the line chosen in a single-choice list, -1 when
// none was chosen or the list was cancelled.
int dov_select_one(const char* title, const std::vector<std::string>& lines);

// "reload previous results": original (0) or user modified (1) results.
int dov_edit_reload_choice(int* choice);
// "Select spectra by fragment name": the names and AND (0) / OR (1).
int dov_edit_fragment_selection(char* text, std::size_t size, int* and_or);
// "Import extern results": file, what it lists, result path and switches.
int dov_edit_external_import(char* file, std::size_t file_size, int* mode, char* directory, std::size_t dir_size,
                             int* save, int* overwrite);

// --- chemistry editors ---

// "Resonance positions and names of an individual compound": 16 rows of
// signal count and box, and the name.
int dov_edit_compound_resonances(std::array<ChemistryArea, 16>* rows, char* name, std::size_t size);
// The rows a description keeps: at least one signal, not left = right = 0.
std::vector<ChemistryArea> dov_kept_resonances(const std::array<ChemistryArea, 16>& rows);
// "assign chemistry to fragments": the input file and the description file.
int dov_edit_chemistry_assignment(char* input, std::size_t input_size, char* descriptions, std::size_t size);
