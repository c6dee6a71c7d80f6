#pragma once
// Structure verification with a 1H-13C HSQC spectrum: the molecule file that
// belongs to the spectrum, the predicted pattern of the external prediction
// program, the verification against it
// or against an external pattern, and the batch commands that run the same
// without a window.
#include <span>

#include "platform/win_types.h"

struct BatchContext;
struct Pattern;

// Where the molecule file is ("patternverif_molfile_loc").
inline constexpr int kMolfileInSpectrumFolder = 0;  // beside the processed spectrum
inline constexpr int kMolfileInDataSetFolder = 1;   // three folder levels above it
inline constexpr int kMolfileAnywhere = 2;          // a mol or SD file named by the user

// Finds the molecule file of the data set whose data file is data_path: the
// folder gets the data file's directory, molecule_file the molecule file,
// prediction_file "<folder>/verify_<molecule name lower-cased, without
// .mol>.pred". A molecule picked from an SD file becomes a session file
// (temporary set; the caller deletes it). Each output span holds at least
// 192 bytes. 0, or -1 when no molecule file is found or chosen.
int get_mol_and_pred_file(const char* data_path, std::span<char> folder, std::span<char> molecule_file,
                          std::span<char> prediction_file, int location, const char* molecule_name,
                          int* temporary);

// The pattern of the prediction of both nuclei for molecule_file in folder
// (null when it cannot be read). The prediction program names its file
// after the molecule file as it is; on a case-sensitive file system that
// can differ from prediction_file (lower-cased), which is read only when
// the program's file is missing.
Pattern* read_hsqc_prediction(const char* folder, const char* molecule_file, const char* prediction_file);

// The session file name of an SD record title: every character outside
// [A-Za-z0-9._-] becomes "_", so does a leading dot, a dot after a dot and
// a trailing dot; "molecule" when empty; then ".mol".
void sd_title_file_name(const char* title, std::span<char> out);

// "2D HSQC prediction": predicts the pattern of the spectrum's molecule (or
// reads an external pattern), shows it and on request verifies the
// spectrum against it.
void hsqc_prediction_cb(plat::Window widget, void* window, void* call_data);

// The batch commands verify_2d_pattern, predict_verify_2d_pattern,
// predict_2d_pattern and special_peakpick_2d on the current input. Failures
// set the record's error code (-1; -2 when the peak-list file cannot be
// made) and reason.
int batch_verify_2d_pattern(BatchContext* context);
int batch_predict_pattern(BatchContext* context, int verify);
int batch_predict_verify_2d_pattern(BatchContext* context);
int batch_predict_2d_pattern(BatchContext* context);
int batch_special_peakpick_2d(BatchContext* context);
