#pragma once
// The database storage entries the data files call. This build has no
// database client: no connection is ever open, every database operation
// answers "nothing" or failure at once, and callers take the disk route.

struct SpectrumHeader;
struct DataLocation;

// Copies the database origin block (database name, spectra-base name, index)
// of source into header: 0. Without a source the block of header is cleared
// (names empty, index -1): -1. path is not needed without a database.
int sql_copy_origin(SpectrumHeader* header, const SpectrumHeader* source, const char* path);

// Reads the header of a database-held data set: reads nothing, 0.
int sql_read_fb(SpectrumHeader* header);

// Writes the header of a database-held data set: writes nothing, -1.
int sql_write_fb(SpectrumHeader* header, int flag);

// Fetches a database entry for a data location: reads nothing, 0.
int sql_read_dataset(DataLocation* location, const char* table, const char* key_column);

// Whether an entry exists in a database table: -1 (callers take any non-zero
// result as "exists").
int sql_dataset_exists(const char* table, const char* entry_name, const char* key);

// Removes a file stored beside a data set (the data set record is not needed
// without a database): 0 when the disk file was removed, -1 otherwise
// (also for a null or empty path).
int sql_remove_file(const void* dataset, const char* path);
