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
    // Axis value of a 1-based (fractional) point of axis 1..4: 0 or -1.
    int (*unit_point_to_value)(const SpectrumHeader* header, int axis, float point, float* value);
    // Fractional 1-based point of an axis value: 0 or -1.
    int (*unit_value_to_point)(const SpectrumHeader* header, int axis, float value, float* point);
    // Line-shape filter of a row in place (threshold 0: automatic, window 0:
    // 100 points for the automatic threshold): 0, or -1 without memory.
    int (*lineshape_filter_row)(std::int32_t* row, int n, int threshold, int window, float cutoff);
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
    // Reads a 1D text spectrum: fills header (or, with header null, only
    // stores the data set and puts its path into path). path holds the .tsv
    // name on entry (path_size bytes). points receives the SI[0] points when
    // header is given. 0, or -1 when nothing could be read.
    int (*import_tsv)(SpectrumHeader* header, char* path, std::size_t path_size, int store,
                      std::vector<std::int32_t>* points);
    // @slots-end (new slots go above this line)
};

// Replaces the registered table (null slots are unregistered) and returns the
// one registered before, so that a caller can put it back.
DataServices data_services_register(const DataServices& table);
DataServices data_services_registered();

// Shows "not available in this build" and the service's name; returns -1.
int data_service_unavailable(const char* name);

// --- calls through the table ----------------------------------------------

int data_unit_point_to_value(const SpectrumHeader* header, int axis, float point, float* value);
int data_unit_value_to_point(const SpectrumHeader* header, int axis, float value, float* point);
int data_lineshape_filter_row(std::int32_t* row, int n, int threshold, int window, float cutoff);
int data_peak_removal_statistics(const SpectrumHeader* input, const SpectrumHeader* output, void* window,
                                 int noise_threshold, int scale_value, int spike_limit, int broad_limit,
                                 float cutoff, int* weakest);
int data_preference_folder(char* folder, std::size_t folder_size, int* store, int* ask);
int data_import_tsv(SpectrumHeader* header, char* path, std::size_t path_size, int store,
                    std::vector<std::int32_t>* points);
// @wrappers-end (new wrappers go above this line)
