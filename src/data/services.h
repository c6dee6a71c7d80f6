#pragma once
// Services of the higher layers that the data layer calls.
//
// src/data never includes the display, pattern or viewer headers. Those
// layers fill this table at start-up (display_register, patterns_register,
// the viewer's registration), and the data code calls the data_* wrappers
// below. A slot that is not filled shows "not available in this build"
// (with the service's name on a second line) and answers -1.
#include <cstddef>
#include <cstdint>
#include <vector>

struct SpectrumHeader;

struct DataServices {
    // Peak-region filter of a 2D data file into the output's data file.
    // window may be null (no statistics window); weakest may be null.
    int (*peak_removal_statistics)(const SpectrumHeader* input, const SpectrumHeader* output, void* window,
                                   int noise_threshold, int scale_value, int spike_limit, int broad_limit,
                                   float cutoff, int* weakest);
    // Preference folder of the current tool window: folder (copied into
    // folder, at most folder_size - 1 bytes), store (files go into it) and
    // ask (ask before a relative name is expanded). 0, or -1 when there is no
    // current tool window.
    int (*preference_folder)(char* folder, std::size_t folder_size, int* store, int* ask);
    // Sum formulas (src/chemistry).
    // Monoisotopic mass of a sum formula (molfile null), the periodic table
    // chosen by table_path: 0 or an MS-tools code.
    int (*formula_monoisotopic_mass)(const char* formula, const char* molfile, int record_index,
                                     double* mass_out, const char* table_path);
    // 1 when a C H N O P S formula fits mass +- tolerance at the charge, else 0.
    int (*mass_has_sum_formula)(double mass, double tolerance, int charge);
    // Peak lists beside a data file (src/peaks): writes (no records: deletes)
    // the stored list of the object kind; failures show in the header bits.
    int (*write_peak_list_file)(SpectrumHeader* header, int kind, const struct PeakRecord* records, int count);
    // Region growers of the 2D peak volumes and integrals (src/patterns
    // segment_lib). Point lists are three int32 columns (row, column, value)
    // of column_length entries; seeds are (entry, intensity) int32 pairs.
    // segment_prepare_2d fills work (list of 16,384 entries, seeds, seed
    // member flags, sector flags): 0 or -1. The driver grows work's seeds and
    // fills work->labels. sums: positive and negative (null: not wanted).
    int (*segment_prepare_2d)(const std::int32_t* area, int rows, int columns, int first_row, int first_column,
                              int own_entry, const std::int32_t* cluster, const std::uint8_t* member_flags,
                              int member_flag_count, float fraction, int* show_errors, struct SegmentWork2d* work);
    void (*segment_region_driver)(struct SegmentWork2d* work, int levels, float fraction, int reference,
                                  int columns, float* positive, float* negative);
    void (*segment_by_levels)(const std::int32_t* rows, const std::int32_t* cols, const std::int32_t* values,
                              int column_length, const std::int32_t* seeds, int count, int seed_count, int levels,
                              std::int32_t* labels, float fraction, float* positive, float* negative);
    // A pattern's areas (src/patterns): its name (name_size bytes), four
    // coordinates (w1 pair, w2 pair) and two centres (w1, w2) per item in
    // item order. The item count, or -1.
    int (*pattern_regions)(const struct Pattern* pattern, char* name, std::size_t name_size,
                           std::vector<float>* coordinates, std::vector<float>* centres);
    // Marks of grid points in a window rectangle (src/display).
    int (*draw_point_markers)(const struct GrRect* rect, const std::int32_t* points, const std::int32_t* flags, int n,
                              int first_row, int first_col, int colour, float sx, float sy);
    // @slots-end (new slots go above this line)
};

// Replaces the registered table (null slots are unregistered) and returns the
// one registered before, so that a caller can put it back.
DataServices data_services_register(const DataServices& table);
DataServices data_services_registered();

// Shows "not available in this build" and the service's name; returns -1.
int data_service_unavailable(const char* name);

// --- calls through the table ----------------------------------------------

int data_peak_removal_statistics(const SpectrumHeader* input, const SpectrumHeader* output, void* window,
                                 int noise_threshold, int scale_value, int spike_limit, int broad_limit,
                                 float cutoff, int* weakest);
int data_preference_folder(char* folder, std::size_t folder_size, int* store, int* ask);
int data_formula_monoisotopic_mass(const char* formula, const char* molfile, int record_index, double* mass_out,
                                   const char* table_path);
int data_mass_has_sum_formula(double mass, double tolerance, int charge);
int data_write_peak_list_file(SpectrumHeader* header, int kind, const struct PeakRecord* records, int count);
// Work of one peak-volume segmentation, filled by segment_prepare_2d.
struct SegmentWork2d {
    std::vector<std::int32_t> list;               // 3 x 16,384: rows, columns, values
    std::vector<std::int32_t> seeds;              // (entry, intensity) pairs
    std::vector<std::uint8_t> seed_member_flags;  // one per seed
    std::vector<std::int32_t> sector_flags;       // one per list entry
    std::vector<std::int32_t> labels;             // one per list entry (driver output)
    int count = 0;
    int seed_count = 0;
};
inline constexpr int kSegmentWorkListLength = 16384;

int data_segment_prepare_2d(const std::int32_t* area, int rows, int columns, int first_row, int first_column,
                            int own_entry, const std::int32_t* cluster, const std::uint8_t* member_flags,
                            int member_flag_count, float fraction, int* show_errors, SegmentWork2d* work);
// Without a registered driver the sums are 0.
void data_segment_region_driver(SegmentWork2d* work, int levels, float fraction, int reference, int columns,
                                float* positive, float* negative);
void data_segment_by_levels(const std::int32_t* rows, const std::int32_t* cols, const std::int32_t* values,
                            int column_length, const std::int32_t* seeds, int count, int seed_count, int levels,
                            std::int32_t* labels, float fraction, float* positive, float* negative);
int data_pattern_regions(const struct Pattern* pattern, char* name, std::size_t name_size,
                         std::vector<float>* coordinates, std::vector<float>* centres);
int data_draw_point_markers(const struct GrRect* rect, const std::int32_t* points, const std::int32_t* flags, int n,
                            int first_row, int first_col, int colour, float sx, float sy);
// @wrappers-end (new wrappers go above this line)
