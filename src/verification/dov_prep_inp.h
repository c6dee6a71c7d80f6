#pragma once
// The input file of a library made by parallel synthesis, generated from
// its design: positions, members per position and the chosen spectra, one
// combination per spectrum in the order of the design.
//
// GUI thread only.
#include <string>
#include <vector>

// Design limits.
inline constexpr int kPrepMaxSpectra = 256;
inline constexpr int kPrepMaxNames = 128;
inline constexpr int kPrepMaxMembers = 128;
inline constexpr int kPrepMaxPositions = 8;
inline constexpr std::size_t kPrepMaxPartChars = 7;
inline constexpr int kPrepMaxCombinations = 256;
inline constexpr std::size_t kPrepMaxCodeChars = 127;
inline constexpr int kPrepMaxFragments = 127;

// Appends one structure code per combination of the positions from
// position on (the last varies fastest): each position's part is its name,
// the member number and a blank. prefixes holds one part per position.
void zanthe_expand_codes(int position, int positions, const std::vector<int>& counts,
                         const std::vector<std::string>& names, std::vector<std::string>* prefixes,
                         std::vector<std::string>* codes);
// The codes of the design, or false when names and counts differ in number
// or a limit (positions, part length, combinations, code length) is passed.
bool zanthe_design_codes(const std::string& names, const std::string& counts, std::vector<std::string>* codes);
// The text of the input file: header, FRAGMENTS (the distinct words of the
// spectra's codes), FILELIST and, with any value not 0, EXCLUSIONS (three
// areas of left, right, bottom, top; 1D lines hold left and right).
std::string zanthe_input_text(const std::string& output, const std::string& time,
                              const std::vector<std::string>& paths, const std::vector<std::string>& codes,
                              const double exclusions[12], int two_dimensional);

// "Prepare 1D/2D Zanthe input file" (dimension 1 or 2): selection of the
// spectra, the design form, and the file. 0 when it was written, else -1.
int zanthe_prepare_input(int dimension);
