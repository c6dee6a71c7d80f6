#pragma once
// The fit record of a 1D data set (one entry per peak with its half-height
// extent, volume and running integral) and its "int_areas" file beside the
// data file.
#include <string>

struct ViewerObject;

// (Re)builds the fit record of data set i from its peak list and data
// points; prints "fitted volume %d: %f\n" per peak inside the data to the
// peaks' report stream.
void fill_fit_record_from_peaks(ViewerObject* object, int i);
// Copies the marked peaks (marks: one int per peak, null = all) with their
// volumes into their entries and sets the record valid; nothing unless the
// record's count equals the peak count.
void store_peaks_in_fit_record(ViewerObject* object, int i, const int* marks);

// The next line of a text (without its "\n"); the position after it, or null
// at the end of the text.
const char* next_text_line(const char* text, std::string* line);
