#pragma once
// Exclusion regions, the solvent table and the file-list question of the
// data panels.
#include <span>

// Asks for the file-list file, starting from the name remembered under
// "load_file_list_to_rack" ("file_list.txt" when none is); the answer lands
// in name and is remembered there again. 0 when cancelled, else the answer
// of the file question (1).
int ask_file_list_file(std::span<char> name);
