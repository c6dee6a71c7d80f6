#pragma once
// The Properties summary of a viewer object: a plain-text file in the session
// folder, shown in the text browser or printed into the open plot document.
//
// Each object carries one information writer (its summary_handler), chosen
// by its creator for its kind; the writer is called as (file, object,
// data-set index) with the open summary file (a std::FILE*) after the common
// lines. Every line label is padded to 20 characters and followed by ": ";
// continuation lines are indented by 22 blanks. Summary files have LF line
// ends.
//
// GUI thread only.
#include <cstdio>
#include <string>

#include "platform/win_types.h"

struct GrRect;
struct Region;
struct SpectrumHeader;
struct ViewerObject;

// --- information writers ------------------------------------------------------------

void nmr_info(void* file, ViewerObject* object, int index);         // 1D and 2D NMR, other 1D/2D data
void nmr_3d_info(void* file, ViewerObject* object, int index);      // 3D cubes and their planes
void uv_info(void* file, ViewerObject* object, int index);          // UV traces and UV 2D data
void lcms_info(void* file, ViewerObject* object, int index);        // MS data of types 0x80000, 0x100000
void lcms_2d_info(void* file, ViewerObject* object, int index);     // LC-MS runs (4096)
void ms_spectrum_info(void* file, ViewerObject* object, int index); // one scan of a run as a 1D spectrum
void mixed_axis_info(void* file, ViewerObject* object, int index);  // statistics data (0x200000)
void spectra_axis_info(void* file, ViewerObject* object, int index);  // axes counting spectra (histograms)
void time_axis_info(void* file, ViewerObject* object, int index);   // chromatograms
void stat_plot_info(void* file, ViewerObject* object, int index);   // statistics plots (0x4000)
// Molecules: compound names, file type, sum formula and masses, InChI,
// SMILES, SD data items and the compound's info file.
void molecule_info(void* file, ViewerObject* object, int index);

// What molecule_info knows of a molecule data set.
struct MoleculeInfoInput {
    std::string path;       // molfile, SD file, or SD record reference "x.sdf:n"
    int file_type = 0;      // 1, 2 PDB, 4 XPLOR, 16 SD file, else MOL file
    int sd_record = 0;      // record of an SD file without a reference (0: the first)
    std::string formula;    // stored sum formula and masses (empty / 0: none)
    double average = 0.0;
    double mono = 0.0;
};
// The lines of molecule_info for one molecule. The session work files it
// uses are this process's own and are gone afterwards.
void write_molecule_info(std::FILE* file, const MoleculeInfoInput& molecule);
// "compound names      : <compound>, <name>..." for a molfile of a spectra
// base (the folder holding it is the compound) with alternative names.
void write_molecule_compound_names(std::FILE* file, const char* molfile);

struct BatchContext;
// Backend of the batch command mol_to_sumformula: sum formula, masses,
// SMILES and InChI of the molecule of input_file (record 1, or the record of
// "x.sdf:n") in output_file. 0, or -1 with the context's error code -1 and
// reason set (lines written before a failure stay in the result file).
int batch_mol_to_sumformula(BatchContext* context);

// --- summary -----------------------------------------------------------------------

// Writes the summary of data set index of object (kAllObjects: every data
// set) into "properties.<pid>" of the session folder and shows it in the
// text browser ("File Display"), or, with a print frame {x, y, w, h} in
// device units, prints it into the plot document the caller has open (the
// short form: no type and no Info lines). The file is deleted afterwards.
void show_object_properties(ViewerObject* object, int index, const GrRect* print_frame);

// The common lines, then the object's writer, peaks, user keys and
// companion information, for one data set or (kAllObjects) all.
void write_object_summary(std::FILE* file, ViewerObject* object, int index, int short_form);

// Sizes, widths and displayed region of a 1D, 2D or 3D header (other
// dimensions: nothing). first_unit labels axis 1, second_unit axis 2 (and
// the only axis of 1D data).
void write_axis_info(std::FILE* file, const SpectrumHeader* header, const Region* region, const char* first_unit,
                     const char* second_unit);
// "attached molecule   : <name>" when the data set has one.
void write_attached_molecule(std::FILE* file, ViewerObject* object, int index);
// Nuclei, solvent and pulse program of the data set's acquisition.
void write_acquisition_info(std::FILE* file, const SpectrumHeader* header);
// Compound name and alternative names of a spectrum of a spectra base.
void write_compound_names(std::FILE* file, const SpectrumHeader* header);
// Every line of the info file at path, or (path null) of the compound of a
// spectra-base spectrum: the first after "info file           : ", the others
// after 22 blanks.
void write_compound_info_file(std::FILE* file, const SpectrumHeader* header, const char* path);

// --- popup commands ------------------------------------------------------------------

// "properties" of the popup object: the summary of all its data sets.
void object_properties_cmd(plat::Window widget, void* window, void* call_data);
// "properties" of the popup data set.
void data_set_properties_cmd(plat::Window widget, void* window, void* call_data);
