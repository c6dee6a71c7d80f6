#pragma once
// Classification of a multiplet from the intensities of its half-lines.
#include <cstddef>

inline constexpr std::size_t kMultipletNameSize = 40;

// intensities[0 .. n - 1]: the half-lines in recorded order, the last one the
// centre line when centre is set. The list is completed by its mirror image
// (2 n - 1 lines with a centre, else 2 n) and text (size bytes, at most
// kMultipletNameSize used) receives the class ("singlet" ... "multiplet").
// Returns the total line count (0 for n < 1, text empty).
int multiplet_name(const double* intensities, int n, int centre, char* text, std::size_t size);
