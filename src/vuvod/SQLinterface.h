#pragma once
// Entry points of the database storage of data sets and spectra bases.
//
// This build has no database client: no connection is ever open, every
// database operation answers "nothing" or failure at once, and callers take
// the disk route. The entries with a disk twin work on the disk files.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/sql_storage.h"
#include "data/vuvod_records.h"

struct SpectrumHeader;
struct DataLocation;

// Size of a file stored beside a data set (the disk file's size; the data
// set record is not needed without a database): 0 or less when it does not
// exist.
std::int64_t sql_file_size(const void* dataset, const char* path);

// --- spectra-base references and compound names (disk twins) ------------------

// Splits a spectra-base reference path into base root, compound, spectrum and
// file (vuvod_split_ref_path; outputs of kVuvodPathSize characters, each may be
// null). 0.
int sql_split_ref_path(const char* path, char* base, char* compound, char* spectrum, char* file);

// Alternative names of compound in the spectra base at base:
// vuvod_read_compound_names (the third argument is not used without a
// database). The number of names, -1 when none can be read.
int sql_read_compound_names(const char* base, const char* compound, int ignored, CompoundNames* names);

// Peak list of a database-held data set: nothing is stored without a
// database, so nothing is read (*records left as they are, *message
// cleared) or written; both answer 0.
struct PeakRecord;
int sql_read_peak_list(const SpectrumHeader* header, std::vector<PeakRecord>* records, std::string* message);
int sql_write_peak_list(const SpectrumHeader* header, const PeakRecord* records, int count);

// --- acquisition parameters (disk twins) and stored results ---------------------

// Nuclei of a data set's acquisition: par_read_acqu_info of the data file
// (report as there). Outputs may be null. 0.
int sql_read_acqu_info(const char* data_set, int report, std::string* nucleus1, std::string* nucleus2,
                       std::string* nucleus3, std::string* nucleus4);
// Solvent of a data set: par_read_solvent. 0, or -1 with *out unchanged.
int sql_read_solvent(const char* data_set, int report, std::string* out);
// Pulse program of a data set: par_read_pulprog. 0, or -1 with *out unchanged.
int sql_read_acqu_value(const char* data_set, int report, std::string* out);

// Names of the results stored in the database tables result_table and
// spectra_table that contain the data set: nothing is stored without a
// database, so -1 with *names untouched.
int sql_result_names_for_spectrum(const char* data_set, const char* result_table, const char* spectra_table,
                                  std::vector<std::string>* names);

// --- connection state and spectra-base lists -----------------------------------

// Nonzero while a database session is open: always 0 in this build.
int sql_is_connected();

// Source 0 (disk): the registered spectra bases, each copied whole into a
// kVuvodRegNameSize slot (as the registry lists them) of a new buffer of
// kSqlListEntries - 1 slots, with a new array of kSqlListEntries pointers
// (the first count set, then null). Returns the count. Any other source (the database) and a memory shortage
// give -1 with nothing allocated. flag is not used without a database.
int sql_list_sbases(std::unique_ptr<char*[]>* names, std::unique_ptr<char[]>* buffer, int source, int flag);

// Restores the last choice from the settings key "sql_select_spectra_vuvod1"
// (flags with bit 8 or 16) or "sql_select_spectra1" ("%d %d %d %s": source,
// base index, database index, text; defaults 1, 0, 0, "*"), lists the
// registered bases ("no VUVOD defined" alone when there is none) and the
// database bases (only "not connected" without a session, which also makes
// the source 0), clamps both indices to their lists and the source to 0 or 1,
// and sets the data file from the dimension code (1, 2, 4, 8; any other
// leaves it empty). 0, or -1 for a null record.
int sql_select_spectra_dialog(SqlSpectraSource* record, int flags, int dims);

// --- molecules, data-set files and mass search of the database -----------------

struct SqlOrigin;

// The reply of every database request while no session is open.
inline constexpr char kSqlNotConnected[] = "Not connected to SQL database\nLogin first";

// Clears the database origin of a molecule (names empty, index -1): -1.
// path is not needed without a database.
int sql_clear_origin(SqlOrigin* origin, const char* path);

// Writes the molecule of a database entry (reference key, id) to the molfile
// target: without a session -1 and kSqlNotConnected in *message.
int sql_get_molfile(const char* target, const char* reference_key, int id, std::string* message);

// Called when a molecule of a spectra-base reference is shown: no effect
// without a database.
void sql_molecule_hook(const char* reference_path);

// Reads a database-held file of a data set (e.g. its hypothesis list) into
// *bytes, and writes one: nothing is stored without a database, so both -1
// (*bytes untouched).
int sql_read_compressed(const void* dataset, const char* path, std::vector<char>* bytes);
int sql_write_file(const void* dataset, const char* path, const char* bytes, std::size_t size);

// Database twin of the reference-file mass search: for count mass windows
// [starts[i], ends[i]] and the required charge, the matching compounds'
// molfiles (pointers into molfile_store), formulas, names and masses, at
// most capacity, *found of them, query_index[k] the window of match k.
// Without a session -1 and kSqlNotConnected in *message; nothing written.
int sql_search_mass(const char* base, const double* starts, const double* ends, int* query_index, int count,
                    int charge, char** molfiles, char* molfile_store, char** formulas, char** names,
                    double* masses, int* found, int capacity, std::string* message);
