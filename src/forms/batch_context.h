#pragma once
// The record of one batch command run: the arguments, the protocol, the
// inputs and the keyword values the readers of every tool store. The tool
// folders' batch commands take it; the interpreter fills it.
#include <cstdio>

inline constexpr int kBatchMaxArguments = 512;
inline constexpr int kBatchMaxInputs = 6144;
inline constexpr int kBatchMaxKeywords = 512;
inline constexpr int kBatchKeywordReaders = 100;
inline constexpr int kBatchPathSize = 192;
inline constexpr int kBatchReasonSize = 1028;  // up to 1,027 characters
inline constexpr int kBatchSolventWidths = 8;

struct BatchContext;
// A keyword reader: looks its keyword up among the arguments and stores the
// value in its field.
using BatchKeywordReader = int (*)(BatchContext* context);

// One batch run; cleared when the run starts. Texts are zero-ended, floats
// 32-bit. A value-initialised record is all zero.
struct BatchContext {
    // Argument list: the program's argument vector, then the lines of the
    // command file.
    int argument_count;
    const char* arguments[kBatchMaxArguments];
    int argument_used[kBatchMaxArguments];

    // Protocol.
    char protocol_file[kBatchPathSize];
    char protocol_file_access[12];
    std::FILE* protocol;

    char command[1024];
    char command_file[kBatchPathSize];
    char input_file[kBatchPathSize];
    int input_kind;
    char current_input[kBatchPathSize];  // the entry batch_next_input took last
    char input_dir[kBatchPathSize];

    // First input list.
    char* input_list[kBatchMaxInputs];
    int input_count;
    int input_next;

    char pattern_file[kBatchPathSize];
    char classifier[kBatchPathSize];
    char mol_file[kBatchPathSize];

    char input2_file[kBatchPathSize];
    int input2_kind;
    char* input2_list[kBatchMaxInputs];
    int input2_count;

    char vuvod_name[kBatchPathSize];
    char compound[kBatchPathSize];
    char exptype[kBatchPathSize];
    char vuvod_name2[kBatchPathSize];
    char compound2[kBatchPathSize];
    char exptype2[kBatchPathSize];

    char output_file_read[kBatchPathSize];  // as read
    char output_file[kBatchPathSize];       // as used
    char output_dir[kBatchPathSize];
    char output_plot_file[kBatchPathSize];
    int output_file_status;  // 4 found, 2 missing, 8 auto, -1 no "="

    char prediction_file[kBatchPathSize];
    char exclusion_file[kBatchPathSize];
    int overwrite;

    float left_ppm, right_ppm, bottom_ppm, top_ppm;
    float bucket_width, bucket_height;
    float exclude1_left_ppm, exclude1_right_ppm, exclude1_bottom_ppm, exclude1_top_ppm;
    float exclude2_left_ppm, exclude2_right_ppm, exclude2_bottom_ppm, exclude2_top_ppm;
    float exclude3_left_ppm, exclude3_right_ppm, exclude3_bottom_ppm, exclude3_top_ppm;

    int bucket_mode, bucket_scale_mode;
    float bucket_multiplier;
    int bucket_output_format, bucket_output_delimiter;
    int bucket_diag_gap;
    int low_cut;
    int low_cut_status;  // lookup result: 4 found with a value
    int projection_mode, lineshape_mode, noise_mode, noise_level, ref_noise_mode;
    int noise_level_status;
    float max_shift;
    int strip_height, strip_shift;
    float threshold;

    // Rack selection.
    int* rack_number_selected;  // null: all racks
    char* rack_label_selected;
    char* rack_type_selected;
    int rack_number;
    char rack_label[128];
    char rack_type[132];

    float normalization_region_left, normalization_region_right;
    int positive_threshold, negative_threshold, peak_picking_mode;
    char user_peak_file[kBatchPathSize];
    char target_spectrum[kBatchPathSize];

    float delete1_left_ppm, delete1_right_ppm, delete1_bottom_ppm, delete1_top_ppm;
    float delete2_left_ppm, delete2_right_ppm, delete2_bottom_ppm, delete2_top_ppm;
    float delete3_left_ppm, delete3_right_ppm, delete3_bottom_ppm, delete3_top_ppm;
    float noise_left_ppm, noise_right_ppm, noise_bottom_ppm, noise_top_ppm;
    float n_standard_deviation;
    int exclude_reference, exclude_solvents, is_wet_solvent;
    float solvent_width[kBatchSolventWidths];  // solvent_width1 .. 3 set the first three
    float solvent_default_width;

    int error_count;  // input errors while the keywords were read
    int status[kBatchMaxKeywords];

    int label_type;
    float peak_eps_w1, peak_eps_w2, min_size_w1, min_size_w2, J_coupling;
    char knowledge_base[384];
    int do_classification, algorithm_quantification_1D, input_io_device, output_io_device;
    char db_name[kBatchPathSize];
    char db_user[kBatchPathSize];
    char db_passwd[kBatchPathSize];
    int number_of_PCs;

    int file_list_ids[kBatchMaxInputs];  // "ID=" numbers of a FileList

    float start_mass, end_mass, delta_mass, start_time, end_time, delta_time;
    float min_count, max_count, ref_peak_pos;

    int expno_1d, expno_carbon, expno_cosy, expno_tocsy, expno_hsqc, expno_lcms, expno_jres;
    int procno_1d, procno_carbon, procno_cosy, procno_tocsy, procno_hsqc, procno_lcms,
        procno_jres;
    char exp_type_1d[64];
    char exp_type_carbon[64];
    char exp_type_cosy[64];
    char exp_type_tocsy[64];
    char exp_type_hsqc[64];

    int underground_removal;
    float underground_filter_width, underground_left, underground_right;
    float underground_noise_left, underground_noise_right;

    float bucket_statistics_values[4];
    char bucket_statistics[128];
    int bucket_statistics_count;

    int command_state;  // 0 not recognised, 1 recognised
    int started;        // keywords read without input error, backend called
    int error_code;
    char reason[kBatchReasonSize];

    BatchKeywordReader readers[kBatchKeywordReaders];

    // Which comparison the match backend makes: 0 positive, 1 J-resolved,
    // 2 topology, 4 against a predicted 1D spectrum, 5 standard.
    int match_mode;
};
