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
#include <string_view>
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

// --- statements, queries and the connection ------------------------------------

// Rows of a query result: each row its column texts.
struct SqlRows {
    std::vector<std::vector<std::string>> rows;
};

// Runs a statement: no client, so -1 with kSqlNotConnected in *error.
int sql_execute(const char* statement, SqlRows* rows, std::string* error);
// Commits the open transaction: -1.
int sql_commit(int flag);
// Frees a result: rows emptied, 0.
int sql_free_result(SqlRows* rows);
int sql_free_rows(SqlRows* rows);

// The one value of a query that must give exactly one row: 0 with *out
// set; "nothing selected" -3, "too many rows" -2; an empty first column
// "empty row" (0, *out unchanged). An execution failure -1.
int sql_single_value(const SqlRows& rows, std::string* error, std::string* out);
int sql_select_text(const char* statement, std::string* error, std::string* out);
int sql_select_double(const char* statement, std::string* error, double* out);
int sql_select_int(const char* statement, std::string* error, int* out);
// Every row's first column as an integer ("too many columns" -2 when the
// result has more than one); -1 when the query fails.
int sql_select_int_column(const char* statement, std::string* error, std::vector<int>* values);

// The table of tables of a connection.
struct SqlConnectionInfo {
    std::string tables_table;
};
// "SELECT NMRTableID FROM %s WHERE TableName='%s' AND DateInvalid IS NULL"
// with the table name quoted.
std::string sql_table_id_statement(const SqlConnectionInfo& connection, const char* table);
// The id of the table, -1 when it cannot be had.
int sql_table_id(const SqlConnectionInfo& connection, const char* table, std::string* error);
// The value of "SELECT MAX(%s) FROM %s", -1 when it cannot be had (with
// show the error text is shown).
int sql_select_max(const char* table, const char* column, int show);

// Doubles every single quote.
std::string sql_quote(std::string_view text);
// '*' made '%', '?' made '_'; *pattern (may be null) set when the value held
// '*', '?' or '%'.
std::string sql_wildcards(std::string_view value, bool* pattern);
// Appends " <column> = '<value>'" (" LIKE " for a pattern; case-insensitive:
// " lower(<column>)" and the lower-cased value, its last path component when
// it holds a separator) after the pending joiner, which then becomes " AND".
// An empty value, "*" or "%" adds nothing.
void sql_where_add(std::string* where, std::string* joiner, const char* column, const char* value,
                   int case_sensitive);

// The INSERT statement of a file row for the database kind (1 and 2 without
// a large-object column).
std::string sql_insert_file_statement(int database_kind, const char* table, const char* id_column1,
                                      const char* id_column2, int id1, int id2, const char* path,
                                      const char* relative_path);
// Inserts a file row with the file's bytes: -1 without a database.
int sql_insert_file_row(const char* table, const char* id_column1, const char* id_column2, int id1, int id2,
                        const char* path, const char* relative_path, std::string* error);

// 1 when every character is a digit, an ASCII letter or '_' (extended: also
// one of " ,.{[()]}:;<>-+"); else 0, with show after the matching message.
int sql_check_name(const char* name, int extended, int show);

// The database name of a database path: the text after "db:" in its last
// component; empty when there is none.
std::string sql_database_from_path(const char* path);
// Opens a session: no client, so -1 with the previous state kept. The
// password is kept in memory only.
int sql_login(const char* user, const char* password, const char* database_path, const char* text1,
              const char* text2, int option1, int option2);
// The batch profiling's connection "user,password,database": never
// connected, 0; nothing written or logged.
int sql_connect_batch_profiling(const char* connection);
// Empties text (size characters): -1.
int sql_database_name(char* text, std::size_t size);
// kSqlNotConnected into *error (may be null): -1.
int sql_not_connected_reply(std::string* error);

// The base chooser before base-wide operations: *on_disk 1 and the first
// chosen base's folder in base (kVuvodPathSize) unless it holds "db:". With
// the database allowed outside database mode, or in database mode, no
// session is open: the message and -1. 0, or -1 (also cancelled).
int select_registered_vuvod(int* on_disk, char* base, int database_allowed, int database_mode, const char* title);
// Removes a database-held base: -1.
int sql_remove_vuvod(const char* base);
// The remembered disk and database list indices ("%d %d"); values outside
// their lists become 0. 0.
int sql_select_vuvod_sql_disk(int* disk_index, int* db_index, int disk_count, int db_count);

// Disk twins.
int sql_file_exists(const char* path);
int sql_write_compound_names(const char* base, const char* compound, int ignored, int merge, CompoundNames* names);

// --- database entries that answer "nothing" or failure -------------------------
int sql_spectrum_id(const char* data_set);                                      // -1
int sql_write_spectrum_entry(const SpectrumHeader* header, const char* path);   // 0
int sql_mass_search_available();                                                // 0
int sql_mass_search_list(const char* base, double mass, double tolerance, std::vector<std::string>* names);  // -1
int sql_mass_search_step(int step, std::string* error);                         // -1
int sql_store_result_files(const char* table, const char* folder, int id, std::string* error);      // -1
int sql_load_result_files(const char* table, const char* folder, int id, std::string* error);       // -1
int sql_store_result_spectra(const char* table, int id, const char* const* spectra, std::string* error);  // -1
int sql_store_result_object(const char* table, const char* name, const char* folder, int* id, std::string* error);
int sql_load_result_object(const char* table, const char* name, const char* folder, std::string* error);  // -1
int sql_store_profiling_results(const char* folder, const char* name);         // 0
int sql_free_string_list(std::vector<std::string>* list);                      // 0 (emptied)
int sql_read_data_header(const char* data_set, SpectrumHeader* header);        // -1
int sql_vuvod_spectra_list(const char* base, std::vector<std::string>* paths); // -1
int sql_select_vuvod_by_name(const char* name, std::string* base);             // -1
int sql_vuvod_exists(const char* base);                                        // -1
int sql_get_mol_of_compound(const char* base, const char* compound, const char* target);  // -1
int sql_select_molecule(const char* base, const char* compound, std::string* molfile);    // -1
void sql_select_compound(const char* base, const char* compound);              // nothing
