#pragma once
// The point count of a data set's header against its data file, asked
// before a buffer of that count is made.
struct SpectrumHeader;

// Whether the data file of a 1D data set can hold the SI[0] points its
// header promises, asked before a buffer of that size is made: a plain data
// file of fewer than SI[0] x 4 bytes (or none) is refused as io_read_1d
// refuses it ("<file> holds N of M points", counted). Compressed and
// text-table data sets are left to their readers. 0 or -1.
int io_check_1d_size(const SpectrumHeader* dataset);
