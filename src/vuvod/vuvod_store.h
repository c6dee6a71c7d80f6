#pragma once
// Putting processed spectra into a spectra base as reference spectra: the
// files copied per dimension, the new contents line and the batch command
// "write_to_vuvod".
#include <string>

struct BatchContext;

// The files of one spectrum folder: names, upper-case alternatives and
// which are required (null-ended lists, same length).
struct VuvodFileTable {
    const char* const* names;
    const char* const* alternatives;
    const int* required;
};

// dimension 1 ("1r.cpr") or 2 ("Arr.cpr"); null tables for any other.
const VuvodFileTable* vuvod_spectrum_files(int dimension);
const VuvodFileTable* vuvod_acquisition_files(int dimension);

// Inserts "." + the part of path from "/ref/" on into the base's
// vuvod.contents: after the first line of compound, else at the end; the
// file is replaced as a whole and the compound list rebuilt. 0, or -1 when
// path holds no "/ref/" or the contents cannot be written.
int vuvod_contents_insert(const char* base, const char* path, const char* compound);

// The backend of the batch command "write_to_vuvod": the input data file
// (1r or 2rr, already compressed) into <vuvod_name>/ref/<compound>/<exptype>
// ("?" as compound: the input's short name). 0, or -1 with the context's
// error code -1 and its reason.
int batch_write_to_vuvod(BatchContext* context);
