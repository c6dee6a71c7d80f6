#pragma once
// Editing small text files, the plot parameters of a print and the number
// of processors that worker threads leave free.
#include <cstdint>

struct PlotParams;

// Creates a missing file (and its folders) holding the single line
// "! Enter any text into any number of lines", then opens it in the text
// editor owned by the top-level window, titled with title (" " when null).
// 1 after the editor was closed, -2 when its window could not be opened.
int edit_text_file(const char* path, const char* title);

// "Edit plot parameters" of the print command: asks for the printer and
// opens its document first (0 when that is cancelled, before any field);
// font type, size (cm) and line width (mm), the page size and offsets in
// centimetres of the printer and, with show_title, the title. After OK
// the font flags follow the type, the page values are stored in device
// units, the record is written to file_name and 1 is returned; 0 after
// Cancel (the printer document stays open for the caller to end).
int edit_plot_title(PlotParams* params, const char* file_name, int show_title);

// "Processor usage": the number of processors (at least 0) left free.
int edit_processor_usage(std::int32_t* free_processors);
