#pragma once
// Creation of knowledge-base compounds.
#include <memory>

#include "data/profiling_records.h"

// Initialises a zeroed compound: no regions; every region with one proton
// and one carbon-bound proton, integral factor 1.0, multiplet code "M", no
// couplings and no name; largest coupling 18.0 Hz, coupling tolerance
// 0.4 Hz, multiplet intensity tolerance 0.2, applied. kind is the creator's.
void kb_compound_init(KbCompound* compound);

// A new compound, cleared and initialised; null (after "out of memory")
// when memory is short.
std::unique_ptr<KbCompound> kb_compound_new();

// Sets the compound's ppm range to the span of its regions' proton bounds:
// the highest bound (upper, left) and the lowest (lower, right); both 0 for
// a compound without regions.
void kb_compound_ppm_range(KbCompound* compound);
