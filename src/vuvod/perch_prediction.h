#pragma once
// The external NMR shift prediction: the command file the prediction
// program reads, its start with an argument vector and the wait for its
// result, and the viewer command that predicts the 1D spectrum of the
// molecule that belongs to the current spectrum.
//
// GUI thread only.
#include <cstdio>
#include <string>

#include "platform/win_types.h"

struct SpectrumHeader;

// The solvent name the prediction program receives for a solvent text.
std::string perch_solvent_name(const char* solvent);

// What the command file is made of.
struct PerchCommand {
    std::string molecule_file;  // as given; written in Windows form
    std::string output_folder;  // as given; written in Windows form, one trailing backslash
    std::string working_dir;    // the prediction program's folder
    std::string install_dir;    // the installation folder
    std::string case_name;      // molecule file name up to its first '.'
    std::string solvent;        // the name perch_solvent_name gives
    double frequency = 0.0;     // MHz
    double line_width = 1.0;    // Hz
    double first_ppm = 0.0;
    double sweep_hz = 0.0;
    int points = 0;
    int max_intensity = 0;
    double ph = 7.0;
    int both_nuclei = 0;
    int carbon = 0;             // one nucleus: 13C instead of 1H
};
// Writes the command file lines. 0, or -1 when a write failed.
int write_perch_command_file(std::FILE* f, const PerchCommand& command);
// 1 when text may be pasted into the command file: no '"', ';' or line end.
int perch_text_is_safe(const char* text);

// The prediction file a run writes into output_folder: "verify_<case>.pred"
// with both nuclei, else "<case>.pred"; the case is the molecule file's
// name up to its first '.', its letters as they are.
std::string perch_prediction_file(const char* output_folder, const char* molecule_file, int both_nuclei);

// Runs the prediction; solvent, ph and line_width may be null. 0 when the
// result file exists afterwards, -1 otherwise (error_text, 256 bytes, when
// given, receives the reason). output_folder is not changed.
int run_perch_prediction(const SpectrumHeader* header, const char* molecule_file, int both_nuclei,
                         const char* solvent, const double* ph, const double* line_width, char* output_folder,
                         char* error_text);

// The viewer command "1D Prediction" (client data: the viewer window).
void prediction_1d_cb(plat::Window widget, void* toplevel, void* call_data);
// Label, mnemonic and info-line text of its menu entries (File menu and the
// "Verification" cascade of the tools menu).
inline constexpr char kPrediction1dLabel[] = "1D Prediction";
inline constexpr int kPrediction1dMnemonic = '1';
inline constexpr char kPrediction1dHelp[] = " Use Perch to predict 1H or 13C spectrum for comparison to experimental";
