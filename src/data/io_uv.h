#pragma once
// UV data of LC runs: trace files (.unt) whose data traces become 1D
// chromatogram data sets "<file>.N", diode-array spectra (.u2) that become
// the 2D LC-UV data set "<file>.conf", and text chromatograms (.ctx).
#include <cstddef>
#include <cstdint>
#include <vector>

struct SpectrumHeader;

// ".u2"/".U2" names go to uv_import_spectra, ".unt"/".UNT" names to
// uv_import_traces; any other name is refused with a message. 0 or -1.
int uv_import_file(SpectrumHeader* header, const char* path);

// Writes one chromatogram data set per data trace of the trace file; header
// ends up describing the last one written. 0, or -1 (message on standard
// output; data sets written before stay).
int uv_import_traces(SpectrumHeader* header, const char* path);

// Writes "<path>.conf" with its fb (or reads it when both exist already).
// The result of writing (reading) the fb, or -1.
int uv_import_spectra(SpectrumHeader* header, const char* path);

// Reads a text chromatogram: fills header (a 1D chromatogram over the time
// range) and the sample name (name_size bytes). The SI[0] points, or an
// empty array when the file gives none.
std::vector<std::int32_t> uv_import_text_chromatogram(SpectrumHeader* header, char* name, std::size_t name_size,
                                                      const char* path);
