// The project's writers in the write-back table of the object manager.
#include "data/fb_lib.h"
#include "patterns/Viewer_multiplet.h"
#include "peaks/Viewer_peak.h"
#include "viewer/model/Viewer_manager.h"

namespace {

// The data sets of this build keep no data file open between reads (each
// read opens and closes its own), so there is nothing left to close.
int close_no_open_file(ViewerObject*, int, int) { return 0; }

}  // namespace

void write_back_register_defaults() {
    WriteBackWriters table;
    table.close_data_file = &close_no_open_file;
    table.store_peak_list = &store_peak_list;
    table.write_multiplets = &write_multiplets;
    table.write_int_areas = &write_int_areas;
    table.fb_write = &fb_write;
    write_back_register(table);
}
