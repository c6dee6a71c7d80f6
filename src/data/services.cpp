/*
 * Forwards calls from the data layer to functions that higher layers have put in one process-wide
 * table of function pointers. Each data_* wrapper fetches the table, tests its own slot and passes
 * the arguments on unchanged. An empty slot leads to data_service_unavailable, so a missing layer
 * costs a message and a failure result instead of a call through null. Registration must therefore
 * come before the first call that needs the service, and a later registration takes effect at the
 * next call.
 */
#include "data/services.h"

#include <string>

#include "toolkit/err_lib.h"
#include "toolkit/service_table.h"

namespace {

// The table is a function-local static, built on the first call, so code that registers during
// static initialisation of another source file still finds it constructed.
ServiceTable<DataServices>& services() {
    static ServiceTable<DataServices> table;
    return table;
}

}  // namespace

DataServices data_services_registered() { return services().registered(); }

// The whole table is exchanged, not merged. A layer that adds its slots to those of others has to
// start from data_services_registered(), set its own members and register the result.
DataServices data_services_register(const DataServices& table) { return services().replace(table); }

int data_service_unavailable(const char* name) {
    std::string text = "not available in this build";
    // A null or empty name leaves the one-line text; "preference_folder" gives that text, a line
    // break and the name.
    if (name && *name) {
        text += '\n';
        text += name;
    }
    msg_info(text.c_str());
    return -1;
}



int data_peak_removal_statistics(const SpectrumHeader* input, const SpectrumHeader* output, void* window,
                                 int noise_threshold, int scale_value, int spike_limit, int broad_limit,
                                 float cutoff, int* weakest) {
    if (auto f = data_services_registered().peak_removal_statistics)
        return f(input, output, window, noise_threshold, scale_value, spike_limit, broad_limit, cutoff, weakest);
    return data_service_unavailable("peak_removal_statistics");
}

int data_preference_folder(char* folder, std::size_t folder_size, int* store, int* ask) {
    // The -1 of an empty slot equals the service's own answer for no current tool window, and
    // folder, store and ask are then left unwritten.
    if (auto f = data_services_registered().preference_folder) return f(folder, folder_size, store, ask);
    return data_service_unavailable("preference_folder");
}

int data_formula_monoisotopic_mass(const char* formula, const char* molfile, int record_index, double* mass_out,
                                   const char* table_path) {
    if (auto f = data_services_registered().formula_monoisotopic_mass)
        return f(formula, molfile, record_index, mass_out, table_path);
    return data_service_unavailable("formula_monoisotopic_mass");
}

int data_mass_has_sum_formula(double mass, double tolerance, int charge) {
    // Without the service the answer is -1, which counts as true in a plain condition; compare
    // with 1 to learn that a formula fits.
    if (auto f = data_services_registered().mass_has_sum_formula) return f(mass, tolerance, charge);
    return data_service_unavailable("mass_has_sum_formula");
}


int data_write_peak_list_file(SpectrumHeader* header, int kind, const struct PeakRecord* records, int count) {
    if (auto f = data_services_registered().write_peak_list_file) return f(header, kind, records, count);
    return data_service_unavailable("write_peak_list_file");
}
int data_segment_prepare_2d(const std::int32_t* area, int rows, int columns, int first_row, int first_column,
                            int own_entry, const std::int32_t* cluster, const std::uint8_t* member_flags,
                            int member_flag_count, float fraction, int* show_errors, SegmentWork2d* work) {
    if (auto f = data_services_registered().segment_prepare_2d)
        return f(area, rows, columns, first_row, first_column, own_entry, cluster, member_flags, member_flag_count,
                 fraction, show_errors, work);
    return data_service_unavailable("segment_prepare_2d");
}

void data_segment_region_driver(SegmentWork2d* work, int levels, float fraction, int reference, int columns,
                                float* positive, float* negative) {
    if (auto f = data_services_registered().segment_region_driver) {
        f(work, levels, fraction, reference, columns, positive, negative);
        return;
    }
    // There is no return value to report the failure, so the wanted sums are set to 0 before the
    // message; work, including its labels, stays as it was.
    if (positive) *positive = 0.0f;
    if (negative) *negative = 0.0f;
    data_service_unavailable("segment_region_driver");
}

void data_segment_by_levels(const std::int32_t* rows, const std::int32_t* cols, const std::int32_t* values,
                            int column_length, const std::int32_t* seeds, int count, int seed_count, int levels,
                            std::int32_t* labels, float fraction, float* positive, float* negative) {
    if (auto f = data_services_registered().segment_by_levels) {
        f(rows, cols, values, column_length, seeds, count, seed_count, levels, labels, fraction, positive, negative);
        return;
    }
    // As in the region driver, only the sums get a defined value here; labels keeps what the
    // caller put in it.
    if (positive) *positive = 0.0f;
    if (negative) *negative = 0.0f;
    data_service_unavailable("segment_by_levels");
}


int data_pattern_regions(const Pattern* pattern, char* name, std::size_t name_size, std::vector<float>* coordinates,
                         std::vector<float>* centres) {
    // A result of 0 means a pattern without items, whereas -1 from an empty slot leaves name and
    // both vectors untouched.
    if (auto f = data_services_registered().pattern_regions) return f(pattern, name, name_size, coordinates, centres);
    return data_service_unavailable("pattern_regions");
}

int data_draw_point_markers(const GrRect* rect, const std::int32_t* points, const std::int32_t* flags, int n,
                            int first_row, int first_col, int colour, float sx, float sy) {
    if (auto f = data_services_registered().draw_point_markers)
        return f(rect, points, flags, n, first_row, first_col, colour, sx, sy);
    return data_service_unavailable("draw_point_markers");
}

// @wrappers-end (new wrappers go above this line)
