#pragma once
// The noise level of the preparation tool: its definition in four modes
// (typed, from a noise area, with the cursor, as a ratio of the biggest
// point), the cutoff computation shared by replay and automatic preparation,
// and the line-shape analysis command.
//
// GUI thread only.
#include <cstdint>
#include <vector>

struct ExclusionRegion;
struct ShellRecord;
struct ViewerObject;

inline constexpr char kPrepNoiseKey[] = "viewer_peakpick_threshold";

// The noise-level settings (key kPrepNoiseKey).
struct PrepNoiseSettings {
    int mode = 0;
    float area[4] = {2.0f, 1.0f, 120.0f, 100.0f};  // left, right, bottom, top (ppm)
    float factor = 3.5f;
    int32_t level = 100000;
    float ratio = 10.0f;
    int neglect_solvent = 1;
    int neglect_reference = 1;
};
// Loaded with the defaults for a missing key; a ratio outside 0..100
// becomes 5.0.
PrepNoiseSettings prep_load_noise_settings();
void prep_save_noise_settings(const PrepNoiseSettings& s);

// The dialog and the thresholds of every data set of the object by the
// chosen mode; *threshold that of data set i. 0, or -1 (refused, cancelled
// or a failed definition).
int prep_noise_level_dialog(ShellRecord* shell, ViewerObject* object, int i, int32_t* threshold,
                            std::vector<int32_t>* thresholds, PrepNoiseSettings* settings);
// The dialog, the current data set's threshold stored and PREP_NOISE
// recorded. 0 or negative.
int prep_define_noise(ShellRecord* shell, ViewerObject* object);
// The cutoff of data set i by mode (left unchanged where a mode yields
// nothing). 0, or -1 when the interactive or ratio definition fails.
int prep_cutoff_by_mode(ShellRecord* shell, ViewerObject* object, int i, int mode, const float area[4],
                        float factor, float ratio, int exclusion_count, const ExclusionRegion* exclusions,
                        int32_t* cutoff);

// "Define noise level" and "Line shape analysis".
void prep_define_noise_command(ShellRecord* shell);
void prep_lineshape_command(ShellRecord* shell);
