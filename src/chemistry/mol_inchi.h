#pragma once
// InChI strings of molfiles: the driver of the InChI library, the cleaned
// molfile copy for a second try, and the layers of an InChI string.
#include <string>
#include <string_view>

// The standard InChI of the connection table of a molfile (its first
// record): elements, coordinates, bonds of order 1 to 3, order 4 as the
// library's alternating bond, wedge marks 1, 6 and 4 as single-bond stereo,
// and charges; the library adds implicit hydrogens. 0 with inchi and aux
// filled (either may be null), or -1 with message: "missing M  END line",
// a reading failure, or the library's own message.
int inchi_from_molfile(const char* path, std::string* inchi, std::string* aux, std::string* message);

// Copies in_path to out_path with plain line ends: a line beginning with 'A'
// ends the copy, a line containing "$$" becomes "M  END", and "M  END" is
// added when no end was seen (a line beginning with 'M' containing "END",
// or a "$$" line). 0, or -1 when either file cannot be opened.
int molfile_normalize(const char* in_path, const char* out_path);

// Removes the first occurrence of part from text; nothing when part is
// empty or does not occur.
void str_remove_first(std::string& text, std::string_view part);

// Cumulative layer texts of an InChI string: layer 1 formula, connections
// and hydrogens; 2 adds the charge layers; 3 the stereo layers; 4 the
// isotopic layers; copy is the string itself. Each output may be null. 0,
// or -1 when memory runs out.
int inchi_layers(const std::string& inchi, std::string* layer1, std::string* layer2, std::string* layer3,
                 std::string* layer4, std::string* copy);

// The reduced form of an InChI string that molecules are compared by when
// their full strings differ: its layer 2 (formula, connections, hydrogens
// and charge; no stereo and no isotopic layers). 0, or -1 when memory runs
// out.
int inchi_reduce(const std::string& inchi, std::string* reduced);
