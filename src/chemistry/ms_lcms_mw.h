#pragma once
// Molecular weights of an LC-MS run (the peaks of a retention-time frame
// with isotope peaks above the noise, assigned to adduct ions) and the batch
// verification of LC-MS runs against molecules with the compound search.
//
// GUI thread only.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "data/ms_records.h"
#include "platform/win_types.h"

struct SpectrumHeader;
struct ShellRecord;
struct ViewerObject;

// Cuts a time-sorted peak list to the frame [start, end] in place: from the
// first peak at or after start to the last one not after end (never before
// the first kept one). *count follows.
void ms_peaks_in_time_range(std::vector<MsPeakEntry>* peaks, int* count, double start, double end);

// The molecular weights of the run of header: with auto_noise the run's
// noise level replaces *noise. The report is written when result_file is
// given. 0, or -1 after the message.
int ms_determine_mw(const SpectrumHeader* header, int auto_noise, double* noise, double ppm, double start,
                    double end, std::span<const MsAdduct> adducts, const char* result_file,
                    std::vector<MsWeightCandidate>* results, int* count, int progress);

// Writes the molecular-weight report. 0, or -1 when it cannot be opened.
int ms_mw_report(const char* path, const SpectrumHeader* header, double ppm, double start, double end,
                 std::span<const MsAdduct> adducts, std::span<const MsWeightCandidate> results);

// Settings of the molecular-weight command ("psynthese_ms_verify",
// "determine_mw_settings"), its form, the result-file question and the
// adducts of the polarity (at least two chosen). result_file (optional)
// holds at least 256 bytes. 0, or -1 on Cancel or failure (count 0).
int ms_determine_mw_settings(int dimension, double* ppm, int* auto_noise, double* noise, double* start, double* end,
                             std::span<char> result_file, std::vector<MsAdduct>* adducts, int* count, int polarity);

// The command on an LC-MS object and its popup entry "determine molecular
// weights    " for the object under the pointer.
void ms_determine_mw_command(ShellRecord* shell, ViewerObject* object);
void ms_determine_mw_at_pointer(ShellRecord* shell);

// The menu command "LC-MS batch mode" (window: the viewer's ShellRecord).
void ms_batch_verification(plat::Window widget, void* window, void* call_data);

// The text of the batch verification file after its "!" header: the value
// lines (at most 31) and the results (status 1 "+", 0 "-", other "?").
struct BatchVerification {
    const char* list_file = nullptr;
    double ppm = 0.0, start = 0.0, end = 0.0, noise = 0.0;
    int auto_noise = 0;
    std::span<const MsAdduct> adducts;
    std::span<const char* const> runs;
    std::span<const char* const> molfiles;
    std::span<const int> status;
};
// Writes the whole file. 0, or -1 when it cannot be opened.
int ms_batch_verification_write(const char* path, const BatchVerification& batch);
// The proposed output name: "output_" + the list file's name without folders.
std::string ms_batch_output_name(const char* list_file);
