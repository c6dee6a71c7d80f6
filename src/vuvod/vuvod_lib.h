#pragma once
// Data-tree paths and short names of spectra.
//
// A processed spectrum of the acquisition software's data tree lives at
//   partition/data/user/nmr/<name>/<expno>/pdata/<procno>/<data file>
// and a reference spectrum of a spectra base at
//   <base>/ref/<compound>/<spectrum>/<file>   (molecules: <base>/ref/<compound>/<file>).
// Both "/" and "\" separate components; a separator in the first position of a
// path never counts as one (so "/data" is one component).
//
// Every output buffer holds kVuvodPathSize characters (paths of at most 191
// characters); an output pointer may be null, and that component is then not
// returned. Nothing here shows a message: failures are results.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr std::size_t kVuvodPathSize = 192;
inline constexpr std::size_t kDataPathFieldSize = 32;

// The components of a data-tree path; any field may hold the wildcards '*'
// and '?'. dataType holds the data file name, or several names each followed
// by a blank.
struct DataPathRecord {
    char partition[kDataPathFieldSize];
    char dataDir[kDataPathFieldSize];
    char user[kDataPathFieldSize];
    char spectroscopy[kDataPathFieldSize];
    char name[kDataPathFieldSize];
    char expno[kDataPathFieldSize];
    char procno[kDataPathFieldSize];
    char dataType[kDataPathFieldSize];
    char pdata[kDataPathFieldSize];
};

// Splits a data-tree path into its nine components (note the argument order).
// Components are taken off the right end at the last separator run; once no
// separator is left, every further component receives the remaining text. A
// requested partition that comes out empty receives the first non-empty one of
// dataDir, procno, pdata, expno, name, spectroscopy, user (requested outputs
// only), which is emptied. Returns 0, or -1 for a null path (outputs emptied).
int split_data_path(const char* path, char* partition, char* dataDir, char* user,
                    char* spectroscopy, char* name, char* pdata, char* file, char* expno,
                    char* procno);

// Composes a path from the record: fields are trimmed in the record itself,
// empty ones are left out, "/" joins them; the path starts with "/" unless the
// partition holds ':' or starts with a separator. All fields empty give "".
// Returns 0, or -1 (out emptied) for null arguments or a path that does not fit
// into kVuvodPathSize.
int build_data_path(DataPathRecord* record, char* out);

// Splits a spectra-base reference path into base root, compound, spectrum and
// file. A path holding ".mol" or ".MOL" is a molecule path: spectrum is empty.
void vuvod_split_ref_path(const char* path, char* vuvod, char* compound, char* spectrum,
                          char* file);

// Short display name of a spectrum path into out:
//   data tree (holds "pdata", "PDATA" or "Pdata"): <name>_<expno>_<procno>;
//   spectra base (holds "/ref/", "/REF/", "\ref\" or "\REF\", and the base has a
//   "vuvod.contents"): "<compound> <spectrum>", a spectrum name of eight or
//   more characters shown as its first eight and "..";
//   otherwise the last component, or the last two when the last has at most
//   four characters.
// An empty path gives an empty name. Returns 0, or -1 with out unchanged when
// no name can be made (also for null arguments). Names are cut to 191
// characters.
int spectrum_short_name(const char* path, char* out);

// Removes leading and trailing blanks in place.
void trim_field_blanks(char* text);

// Path of a spectra-base compound's information file, "<base>/ref/<compound>/info",
// into out (kVuvodPathSize characters). 0 when the file exists, -1 when not
// (also for null arguments; out is emptied when the path does not fit).
// The second argument is not used.
int vuvod_info_path(const char* base, const char* unused, const char* compound, char* out);

// --- alternative compound names -----------------------------------------------

struct CompoundNames;

// Path of a compound's name file, "<base>/ref/<compound>/compound_names", with
// "REF" in place of "ref" when <base>/ref/<compound> is no folder. Null
// arguments give "".
std::string compound_names_path(const char* base, const char* compound);

// Adds name to the record: only a name holding a letter or digit, differing
// from the compound's own name and not yet present is added (cut to 511
// characters). -1 when the record already holds 32 names (record unchanged),
// else 0 (also when the name was not added).
int compound_names_add(const char* name, CompoundNames* names);

// Clears the record, sets its compound name and adds every line of the
// compound's name file (line end cut, lines read up to 511 characters) until
// the end or until the record is full. Returns the number of names, or -1
// when the file cannot be read (the record then holds no names) or for null
// arguments.
int vuvod_read_compound_names(const char* base, const char* compound, CompoundNames* names);

// --- contents lines and the compound list ---------------------------------------

// Cuts a contents line at its user-key part, which begins at the first
// ";KEY_": the line ends there and the returned pointer is the key part
// without its ';' ("KEY_A=1;KEY_B=x;"). Null (line unchanged) when the line
// holds no keys, and for a null line.
char* strip_user_keys(char* line);

// Most compounds a compound list is read with, and the most characters kept
// of one list line.
inline constexpr int kCompoundListMax = 6144;
inline constexpr std::size_t kCompoundLineChars = 190;

// Reads the compound list "vuvod.compounds" of the spectra base at base:
// each line without its line end (cut to kCompoundLineChars characters)
// packed into storage, names pointed at them in file order and ended by a
// null pointer. At most maximum lines are read, and no more than names
// (one entry kept for the end) and storage hold. A missing list is made
// first ("Creating the list of compounds..." in the info line); when it
// cannot be made: "Cannot create list of compounds" and -1. Returns the
// number of lines, -1 when the list cannot be opened (names then ends at
// once) or for null or empty arguments.
int vuvod_compound_list(const char* base, std::span<char*> names, std::span<char> storage, int maximum);

// Rewrites "vuvod.compounds" and "vuvod.compound.info" of the spectra base
// from its "vuvod.contents": 0, or -1 when the contents cannot be read. Its
// own module is not part of this build yet: it logs "not available in this
// build" once and answers -1.
int vuvod_update_compounds(const char* base);

// --- compound information ---------------------------------------------------------

// "<base>/vuvod.compound.info".
std::string vuvod_compound_info_path(const char* base);

// Reads the compound information file at path whole into *out (records of
// CompoundInfoRecord layout, as many as the first record's count). byte_order
// is the file's (BYTORDP code); when it is not the host's every 32-bit word
// is reversed. 0, or -1 with *out emptied when the file is missing, empty,
// does not start with the record tag, or is shorter than its count of
// records says.
int read_compound_info_file(const char* path, int byte_order, std::vector<std::uint8_t>* out);
