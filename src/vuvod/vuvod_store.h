#pragma once
// Putting processed spectra into a spectra base as reference spectra: the
// files copied per dimension, the new contents line and the batch command
// "write_to_vuvod".
#include <string>
#include <string_view>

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

// Whether a folder name is one that the replacement of a stored spectrum
// makes beside it (".<name>.vxnew-XXXXXX", ".<name>.vxold-XXXXXX"): left by
// a stopped store, never a spectrum of the base.
bool vuvod_is_store_leftover(std::string_view name);

// The backend of the batch command "write_to_vuvod": the input data file
// (1r or 2rr, already compressed) into <vuvod_name>/ref/<compound>/<exptype>
// ("?" as compound: the input's short name). 0, or -1 with the context's
// error code -1 and its reason.
int batch_write_to_vuvod(BatchContext* context);

struct SpectrumHeader;
struct VuvodSelection;

// The spectrum folder <base>/ref/<compound>/<experiment> of the selection's
// first marked base (asked for when interactive). 0 with out set, -1
// invalid names, -2 no base or an unusable path, -3 form cancelled.
int vuvod_target_folder(VuvodSelection* selection, std::string* out, int interactive);
// What a store without questions attaches to the new spectrum (an
// interactive store asks it in its form instead): the compound's info file
// opened in the text editor, the user keys edited for the spectrum, the
// molecule file found beside the data copied into the compound folder.
struct VuvodStoreOptions {
    int edit_compound_file = 0;
    int attach_user_keys = 0;
    int attach_molecule = 0;
};

// Copies the files of source_folder (and the acquisition files two folders
// up) into the target folder, enters the new spectrum in the contents and
// attaches what the options (or, interactive, the form) ask for. The number
// of files copied, -1 cancelled or refused (also a failed molecule copy),
// -2 files could not be written, -3 selection form cancelled.
int vuvod_put_spectrum(VuvodSelection* selection, SpectrumHeader* header, const char* source_folder,
                       const VuvodFileTable& files, const VuvodFileTable& acquisition, int interactive,
                       const VuvodStoreOptions* options = nullptr);
// The data set (1D or 2D, parameter block written first): result of
// vuvod_put_spectrum, -2 for any other dimension.
int vuvod_put_dataset(VuvodSelection* selection, SpectrumHeader* header, int interactive,
                      const VuvodStoreOptions* options = nullptr);
// vuvod_put_dataset with the failure reports; the selection saved on
// success. 0 or -1.
int vuvod_update_directory(VuvodSelection* selection, SpectrumHeader* header, int interactive,
                           const VuvodStoreOptions* options = nullptr);
// Stores without questions into currentVuvod / compoundFilter /
// experimentFilter (slot 0 the only marked one); update: with reports.
int vuvod_store_batch(VuvodSelection* selection, SpectrumHeader* header, int update,
                      const VuvodStoreOptions* options = nullptr);
// Stores the data set interactively with a fresh selection. 0 or -1.
int vuvod_update_default(SpectrumHeader* header);
// Copies a molecule file into the compound folder. 0, or -1 with error.
int vuvod_import_molfile(const char* base, const char* compound, const char* molfile, std::string* error);
// The database layer's update of the spectra base that holds the data set:
// stored interactively (vuvod_update_default).
int sql_vuvod_update(SpectrumHeader* header);
