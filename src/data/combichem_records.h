#pragma once
// The settings record of the fragment-based verification of compound
// libraries: where results and plots go, the library's input file, the
// noise area and factor of the box integrals, the verification mode and
// threshold and the plot and overwrite options. Records only; texts hold at
// most 191 characters and a terminator.
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kCombichemTextSize = 192;

struct combichem_parameter {
    char result_path[kCombichemTextSize] = {};  // directory of all result files
    char plot_path[kCombichemTextSize] = {};    // directory of the plot files
    char result_open_mode[2] = {};              // "w" overwrite, "a" append
    char plot_open_mode[2] = {};                // "w" overwrite, "a" append
    float spare_number = 0.5f;                  // kept as stored
    float intensity_scale = 0.000001f;          // base factor of the box integrals
    float noise_left = 2.0f;                    // ppm, w2
    float noise_right = 0.0f;                   // ppm, w2
    float noise_bottom = 120.0f;                // ppm, w1 (2D)
    float noise_top = 100.0f;                   // ppm, w1 (2D)
    float noise_factor = 3.5f;                  // 0 switches the noise threshold off
    std::int32_t spare_integer_2 = 1;           // kept as stored
    std::int32_t spare_integer_1 = 1;           // kept as stored
    std::int32_t positive_only = 0;             // use positive signals only
    float verification_threshold = 1.0f;        // per cent, +/- decision
    std::int32_t verification_mode = 0;         // 0 simple, 1 reference integral, 2 ratios
    char input_file[kCombichemTextSize] = {};   // the library's input file
    std::int32_t plot_option = 0;               // 0 no plots .. 5 un-clear spectra
    std::int32_t overwrite = 0;                 // replace result files without asking
};
