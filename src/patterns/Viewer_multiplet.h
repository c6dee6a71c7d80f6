#pragma once
// The stored multiplet list of a 1D spectrum (item "multiplet" beside the
// spectrum, first line "$$#020930").
//
// Not part of this build yet: logs "not available in this build" once and
// reads nothing.
#include <vector>

struct Multiplet;
struct SpectrumHeader;

// Loads the stored list into *list and its count into *count; 0, or -1
// when nothing is read (*list and *count stay as they were).
int read_multiplets(const SpectrumHeader* header, std::vector<Multiplet>* list, int* count);
// Stores the first count records of list as the spectrum's multiplet list;
// 0, or -1 when nothing is written. Not part of this build yet.
int write_multiplets(const SpectrumHeader* header, int count, const Multiplet* list);
