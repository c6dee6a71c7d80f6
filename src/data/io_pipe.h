#pragma once
// Pipe-format 2D spectra (.ft2) and 1D text spectra (.tsv): imports into
// data sets beside the input ("<stem>_korvel"), and the text export of a 1D
// data set.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct SpectrumHeader;

// What ft2_read_header takes from the 512-word header. Axis 0 is the
// indirect axis (proc2s), axis 1 the direct axis (procs).
struct Ft2Header {
    int swapped = 0;            // the file has the other byte order
    float transposed = 0.0f;    // FDTRANSPOSED
    int si[2] = {};             // FDF2FTSIZE, FDF1FTSIZE
    float sf[2] = {};           // FDF2OBS, FDF1OBS
    float width[2] = {};        // SW / OBS (ppm)
    float low_edge[2] = {};     // ORIG / OBS (ppm)
};

// Reads and prints the header of a pipe-format file. 0, or -1 with
// "Cannot open %s for read\n" / "Cannot read 2048 bytes from header\n".
int ft2_read_header(const char* path, Ft2Header* out);

// Converts the .ft2 file named in path (path_size bytes) into
// "<stem>_korvel/2rr" with procs, proc2s and the fb; path then holds the 2rr
// path. 0 also when the name holds no ".ft2" (path unchanged) or the data set
// exists already; otherwise the result of writing the fb, or -1 (a partial
// 2rr is removed).
int import_ft2(char* path, std::size_t path_size);

// Reads the text spectrum named in path (".tsv"). With header: fills it (its
// path stays the .tsv path, the text-table flag 0x4000 set) and puts the
// SI[0] points into *points (when points is given). With store set, the
// spectrum is also written as the 1r data set "<stem>_korvel/1r"; without a
// header, path then receives that data set's path. 0, or -1 when nothing
// could be read or stored.
int import_tsv(SpectrumHeader* header, char* path, std::size_t path_size, int store,
               std::vector<std::int32_t>* points);

// Writes the SI[0] points of a 1D data set as "<data dir>/tsv/1r.tsv"
// (printed as "target = %s\n"). 0, or -1 when the file cannot be written.
int export_tsv(const SpectrumHeader* header, std::span<const std::int32_t> points);
