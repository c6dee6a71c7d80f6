#pragma once
// Reads of the displayed region of a 2D data set into its reduced display
// block: from the matrix held in memory or from the data file.
#include <cstdint>
#include <span>

struct DataSet2D;
struct Region;
struct SpectrumHeader;

// The region onto the header's reduced grid into destination: a matrix in
// memory (compressed, rows of SI[1] words) keeps the largest magnitude per
// cell; otherwise the open data file fd (at least 1) is read. 0, or -1 (fd
// below 1 without a matrix, a failed read, a destination too small).
int read_display_region(SpectrumHeader* header, const Region* region, int fd, std::span<int32_t> destination,
                        std::span<const int32_t> compressed);

// The data set's region into its display block (sized to the region on the
// reduced grid): from its matrix when it is held in memory, else from its
// data file (the open one of its source index, or opened for the read). 0
// or -1 (the block then all 0).
int read_2d_display_data(DataSet2D* data_set);
// The same from the data file only (the open one of the source index, else
// opened for this read). 0 or -1 (the block then all 0).
int read_2d_display_file(DataSet2D* data_set);
