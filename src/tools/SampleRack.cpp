/*
 * Gives the sample rack and data panel calls neutral results in this build. The two functions that
 * open a panel report that they are not available and return null, and the drawing, selection and
 * mouse calls do nothing.
 */
#include "tools/SampleRack.h"

#include "toolkit/unbuilt.h"

// The description text is not read; the result is a value-initialised geometry.
RackGeometry rack_description_parse(const char*) { return RackGeometry{}; }
// Either output pointer may be null; the other is still set, and each position gives column 0, row
// 0.
void rack_cell_of_position(const SampleRack*, int, int* column, int* row) {
    if (column) *column = 0;
    if (row) *row = 0;
}
void rack_labels_init(SampleRack*) {}
RackContainer* data_panel_open(int, int, int, int, int, const char*, RackUpdateCallback, const char*, int, const char*,
                               const char*, int, int) {
    not_available_in_build("data_panel_open");
    return nullptr;
}
RackContainer* data_panel_from_rack_descriptions(const int*, const char* const*, const char* const*, int, const char*,
                                                 RackUpdateCallback, const char*, int, const char*, const char*, int,
                                                 int) {
    not_available_in_build("data_panel_from_rack_descriptions");
    return nullptr;
}
void data_panel_redraw(RackContainer*) {}
void data_panel_close(RackContainer*) {}
int data_panel_alive(const RackContainer*) { return 0; }
// Positions map to themselves, so index 5 stays 5 and the two tables are not consulted.
int rack_position_index(const SampleRack*, int i, const int*, const int*) { return i; }
void rack_reset_positions(SampleRack*) {}
void rack_mark_positions(SampleRack*, int, const char* const*, const char* const*, const char* const*, const int*,
                         const int*, int, int) {}
int rack_fill_from_sample_run(RackContainer*, const SampleRunProtocol*, int, int, int, int) {
    return not_available_in_build("rack_fill_from_sample_run");
}
// The result is 0 whatever the report returns, so a caller that adds up counts gets no negative
// number.
int rack_count_spectra(const SampleRunProtocol*, int, const char*, const char*, int, int) {
    return not_available_in_build("rack_count_spectra") < 0 ? 0 : 0;
}
void data_panel_select(RackContainer*) {}
void data_panel_show_result(RackContainer*) {}
void data_panel_motion(RackContainer*, int, int, int) {}
void data_panel_button(RackContainer*, int, int, int) {}
