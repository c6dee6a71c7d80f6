#include "data/services.h"

#include <mutex>
#include <string>

#include "toolkit/err_lib.h"

namespace {

// Registration happens at start-up on the GUI thread; worker threads may read.
std::mutex g_mutex;
DataServices g_table{};

}  // namespace

DataServices data_services_registered() {
    std::lock_guard lock(g_mutex);
    return g_table;
}

DataServices data_services_register(const DataServices& table) {
    std::lock_guard lock(g_mutex);
    DataServices old = g_table;
    g_table = table;
    return old;
}

int data_service_unavailable(const char* name) {
    std::string text = "not available in this build";
    if (name && *name) {
        text += '\n';
        text += name;
    }
    msg_info(text.c_str());
    return -1;
}

int data_unit_point_to_value(const SpectrumHeader* header, int axis, float point, float* value) {
    if (auto f = data_services_registered().unit_point_to_value) return f(header, axis, point, value);
    return data_service_unavailable("unit_point_to_value");
}

int data_unit_value_to_point(const SpectrumHeader* header, int axis, float value, float* point) {
    if (auto f = data_services_registered().unit_value_to_point) return f(header, axis, value, point);
    return data_service_unavailable("unit_value_to_point");
}

int data_lineshape_filter_row(std::int32_t* row, int n, int threshold, int window, float cutoff) {
    if (auto f = data_services_registered().lineshape_filter_row) return f(row, n, threshold, window, cutoff);
    return data_service_unavailable("lineshape_filter_row");
}

int data_peak_removal_statistics(const SpectrumHeader* input, const SpectrumHeader* output, void* window,
                                 int noise_threshold, int scale_value, int spike_limit, int broad_limit,
                                 float cutoff, int* weakest) {
    if (auto f = data_services_registered().peak_removal_statistics)
        return f(input, output, window, noise_threshold, scale_value, spike_limit, broad_limit, cutoff, weakest);
    return data_service_unavailable("peak_removal_statistics");
}

int data_preference_folder(char* folder, std::size_t folder_size, int* store, int* ask) {
    if (auto f = data_services_registered().preference_folder) return f(folder, folder_size, store, ask);
    return data_service_unavailable("preference_folder");
}

int data_import_tsv(SpectrumHeader* header, char* path, std::size_t path_size, int store,
                    std::vector<std::int32_t>* points) {
    if (auto f = data_services_registered().import_tsv) return f(header, path, path_size, store, points);
    return data_service_unavailable("import_tsv");
}
// @wrappers-end (new wrappers go above this line)
