#pragma once
// Bucket tables in the statistics tool: loading a table folder into a
// workspace (converting a table of the older single-file layout on the
// way), reading the spectrum titles the plots show, and appending the
// spectra of one table to another with the same buckets.
#include <cstddef>
#include <memory>

#include "data/dump_lib.h"
#include "data/shared_records.h"
#include "statistics/StatObject.h"

inline constexpr const char kStatTableFileName[] = "/bucket_table";
inline constexpr const char kStatOldTableQuestion[] =
    "Old Bucket table detected.\nUpgrade bucket table (will exit otherwise)";

// Loads the table at location (with ask the user confirms or chooses it
// first) into the object's bt. The table is read into a record of its own
// and becomes the object's table only when it is complete; on failure the
// object is unchanged. 0, or -1 after a message (none after a cancel).
int load_bucket_table(statObject* object, DataLocation* location, int ask);

// Reads the title of every spectrum of the object's table that has none
// yet (as the object's display options select the line and words). 0, or
// -1 after "out of memory".
int stat_read_titles(statObject* object);
int stat_read_table_titles(BucketTable* table, const StatDisplayOptions& options);

// The title label of one spectrum: line titleRow (1..10, others 1) of its
// title file, cleaned, without the first wordsToSkip words (separated by
// blanks, tabs, commas or semicolons); at most size - 1 characters. Empty
// when there is no title.
void stat_title_label(const char* path, const StatDisplayOptions& options, char* out, std::size_t size);

// Appends the spectra of *b to *a (same buckets): names, titles, group ids
// (b's raised by a's largest per column), spectra in use (b's raised by a's
// spectrum count) and, unless names_only, both matrices. *b is freed and
// nulled. The merged table is built aside and replaces a's arrays only when
// complete: 0, or -1 after "out of memory error" with both tables as they
// were.
int merge_bucket_tables(std::unique_ptr<BucketTable>* a, std::unique_ptr<BucketTable>* b, int names_only);
