/*
 * Stand-alone answers for the database entries: only the origin block in memory and files on disk
 * are ever changed.
 */
#include "data/sql_storage.h"

#include <unistd.h>

#include "data/fb_lib.h"

int sql_copy_origin(SpectrumHeader* header, const SpectrumHeader* source, const char*) {
    if (!header) return -1;
    SqlOrigin& origin = header->runtime.sql_origin;
    if (source && source != header) {
        origin = source->runtime.sql_origin;
        return 0;
    }
    // Source is header itself here: its block already holds the wanted values, so it is kept and
    // counts as copied.
    if (source) return 0;
    origin.database_name[0] = '\0';
    origin.vuvod_name[0] = '\0';
    origin.index = -1;
    return -1;
}

int sql_read_fb(SpectrumHeader*) { return 0; }

int sql_write_fb(SpectrumHeader*, int) { return -1; }

int sql_read_dataset(DataLocation*, const char*, const char*) { return 0; }

int sql_dataset_exists(const char*, const char*, const char*) { return -1; }

int sql_remove_file(const void*, const char* path) {
    if (!path || !*path) return -1;
    // A file that does not exist also gives -1, since unlink fails on it.
    return ::unlink(path) == 0 ? 0 : -1;
}
