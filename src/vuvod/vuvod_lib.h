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
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "toolkit/spectrum_name.h"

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

// split_data_path without the processed-data folder (not returned).
int data_path_parts_short(const char* path, char* partition, char* dataDir, char* user, char* spectroscopy,
                          char* name, char* file, char* expno, char* procno);

// The data-set name of a data-tree path: the component two before the
// component in which "pdata" first occurs (also inside a longer folder
// name). 0 with name set; -1 with name unchanged when the path holds no
// "pdata" or has no such component.
int data_path_parts(const char* path, char* name);

// Looks for a file called name in the folder of path and in up to three
// folders above it. 0 with the full path in out (kVuvodPathSize), or -1 with
// out emptied (also for null or empty arguments).
int find_file_in_parent_dirs(const char* path, const char* name, char* out);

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
// arguments, and a compound holding a separator, ".." or a control
// character, give "".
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
// from its "vuvod.contents": one line per compound in contents order
// ("%-32s %2d %2d %2d %2d": name, 1D, 2D, molecule and mass-spectrum counts;
// with a molecule file followed by "  %-15s %5.2f", the sum formula and the
// monoisotopic mass), then the compounds that have mass spectra only
// ("vuvod.contents.ms"). The compound information is written anew (one
// record per compound with a molecule file) only when some compound has
// one; otherwise an existing file is left as it is. 0, or -1 when the
// contents cannot be read (nothing written) or a file cannot be replaced.
int vuvod_update_compounds(const char* base);

// --- the contents of a spectra base ------------------------------------------------

// Kinds of contents files: "<base>/vuvod.contents", "<base>project.contents"
// (a project folder keeps its trailing separator), "<base>/vuvod.contents.ms".
inline constexpr int kContentsKindBase = 1;
inline constexpr int kContentsKindProject = 2;
inline constexpr int kContentsKindMs = 3;
std::string vuvod_contents_path(const char* base, int kind);
// The same into out (kVuvodPathSize): 0, or -1 (out emptied) when it does
// not fit or for an unknown kind.
int vuvod_contents_path(const char* base, char* out, int kind);

// Scans <base>/ref depth first (symbolic links never descended into) and
// replaces "vuvod.contents" with one line "./<path below the base>" per
// compressed 1D or 2D spectrum ("1r.cpr", "Arr.cpr" in any case) and per
// molecule file (".mol", ".sdf", ...), each path cut at its first blank.
// Paths of more than 177 characters are counted and, with warn, reported
// once ("Warning: %d spectra names too long\nthese spectra cannot be used");
// they are still written. The stored mass spectra of the tree ("1rm") are
// added to "vuvod.contents.ms" beside the lines already there, none of which
// is dropped. Then the compound list is rebuilt and the user
// keys are added to the contents (the key pass). The number of files, or -1
// after "Error opening %s" when the contents file cannot be written.
int vuvod_build_contents(const char* base, int warn);

// The next entry of an open contents file as "<base>/<path>": key part
// cut, a leading '.' and then one separator skipped, cut at CR, LF or
// blank; at most size - 1 characters are written. 0, or -1 at the end.
int vuvod_contents_next_path(std::FILE* contents, const char* base, char* out, std::size_t size);

// Reference file of a compound: with a spectrum and dim 1 or 2
// "<base>/ref/<c>/<s>/1r.cpr" or ".../Arr.cpr", otherwise the molecule
// "<base>/ref/<c>/<c>.mol", into out (kVuvodPathSize). 0 when the file
// exists, else -1. A base held in the database ("db:") and a compound or
// spectrum name holding a separator, ".." or a control character always
// give -1 (out empty for the names).
int vuvod_reference_path(const char* base, const char* compound, const char* spectrum, int dim, char* out);

// The compound of a spectra-base reference path (vuvod_split_ref_path).
std::string vuvod_compound_of_path(const char* path);

struct VuvodSelection;
// 1 + the lines of the contents of every slot of the selection that holds a
// path; a contents file that cannot be read counts 12,288.
int vuvod_contents_total_lines(const VuvodSelection* selection);

// Clears the record and sets its compound name; the first line of the
// compound's name file is taken when it differs from the compound name, every
// further line as it is, until 32 names. The count, -1 when the file cannot
// be read.
int compound_names_read_list(const char* base, const char* compound, CompoundNames* names);

// Writes the compound's name file: with merge the names already in the file
// are added to names first; an empty record removes the file (0); else one
// name a line, the file replaced as a whole. 0, or -1 when it cannot be
// written or the compound name is unusable.
int vuvod_write_compound_names(const char* base, const char* compound, int merge, CompoundNames* names);

// 0 when a compound, experiment, key or project name is acceptable as one
// folder or file name below a base; 1 when it is empty, longer than
// kVuvodNameMaxLength, holds a control character, a blank, '/', '\\' or ':',
// is "." or "..", or holds a character str_has_invalid_name_char rejects.
inline constexpr std::size_t kVuvodNameMaxLength = 127;
int vuvod_name_check(const char* name);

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

struct CompoundInfoRecord;
// Replaces the compound information file with the records (field by field,
// host byte order, the record count in every record; tag and count are
// set here). 0, or -1 (also for no records).
int vuvod_write_compound_info(const char* base, std::span<const CompoundInfoRecord> records);
