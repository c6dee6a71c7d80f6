// Reads of the displayed region of 2D data sets into their display blocks.
#include "viewer/model/model_display_read.h"

#include <algorithm>
#include <cstdint>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "toolkit/unbuilt.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/Viewer_setup_internal.h"

using namespace viewer_detail;

namespace {

// Sizes the display block to the region on the reduced grid (all 0); false
// for an unusable grid or region.
bool size_display_block(DataSet2D* d) {
    int64_t rows = 0, cols = 0;
    d->display_block.clear();
    if (region_output_size(&d->header, &d->region, &rows, &cols) != 0 || rows < 1 || cols < 1 ||
        rows * cols > kDisplayCells)
        return false;
    d->display_block.assign(static_cast<std::size_t>(rows * cols), 0);
    return true;
}

// The region from the data file: the open one of the source index, else
// opened for this read.
int display_file_read(DataSet2D* d) {
    if (!size_display_block(d)) return -1;
    int r = -1;
    if (d->source_index >= 1) {
        r = read_display_region(&d->header, &d->region, d->source_index, d->display_block, {});
    } else {
        ScopedDataFile file(&d->header);
        // Descriptor 0 is a real file only when standard input was closed.
        r = read_display_region(&d->header, &d->region, file.fd(), d->display_block, {});
    }
    if (r != 0) std::fill(d->display_block.begin(), d->display_block.end(), 0);
    return r;
}

}  // namespace

int read_display_region(SpectrumHeader* header, const Region* region, int fd, std::span<int32_t> destination,
                        std::span<const int32_t> compressed) {
    if (header == nullptr || region == nullptr) return -1;
    if (!compressed.empty()) {
        SpectrumHeader full = *header;
        full.reduced_size[0] = header->SI[0];
        full.reduced_size[1] = header->SI[1];
        return reduce_2d_region_maxabs(&full, header, region, compressed, destination) == 0 ? 0 : -1;
    }
    if (fd < 1) return -1;
    return get_data_2d(header, region, fd, destination, nullptr) == 0 ? 0 : -1;
}

int read_2d_display_data(DataSet2D* d) {
    if (d == nullptr) return -1;
    if (io_data_in_sql(&d->header)) {
        d->display_block.clear();
        return not_available_in_build("2D data from SQL");
    }
    if (d->source_index < 0 || !d->matrix.empty()) {
        if (!size_display_block(d)) return -1;
        const int r = read_display_region(&d->header, &d->region, -1, d->display_block, d->matrix);
        if (r != 0) std::fill(d->display_block.begin(), d->display_block.end(), 0);
        return r;
    }
    return display_file_read(d);
}

int read_2d_display_file(DataSet2D* d) { return d ? display_file_read(d) : -1; }
