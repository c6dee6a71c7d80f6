#pragma once
// XML mass-spectrometry peak lists: the element form ("ms_spectrum" with
// "rt", holding "pk" with "mz" and "i") and the "FAC.xml" result form
// (ISOTOPE blocks with AVE_MASS, RET_TIME in seconds and INTENSITY).
// A file whose name contains "FAC.xml" or "fac.xml" is read in the second
// form. Texts go to the console; callers see 0 or -1.
#include <cstdint>
#include <string>
#include <vector>

struct MsPeakEntry;

// Converts a peak list into "<list>.2rr" (time points x mass points int32)
// and "<list>.1r" (131,072 int32) with their headers, hypothesis and volume
// lists, and the marker "keltaMS" in the output folder. texts[1..8]: list,
// output folder, first mass, last mass, mass points, first time, last time,
// time points (texts holds count + 1 entries); with count below 6 the
// settings are asked on the console. 0 or -1.
int getMSxml(int count, const char* const* texts);

// Peaks (mass, time in minutes, intensity), at most capacity stored (later
// ones dropped). 0 and *count, or -1 when the file does not open or parse.
int read_ms_xml_peaks(const char* path, MsPeakEntry* peaks, int* count, int capacity);

// Time and mass range of a peak list; all four start at 0. 0 or -1.
int ms_xml_peak_ranges(const char* path, double* time_from, double* time_to, double* mass_from,
                       double* mass_to);

// Texts "<name>.<extension>" (cut to 191 characters) for the first count
// names, replacing out. 0; -1 when memory runs out (out left empty).
int copy_name_list(const char* const* names, std::vector<std::string>* out, const char* extension, int count);
