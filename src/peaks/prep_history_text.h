#pragma once
// Readable descriptions of preparation history entries and the history text
// file and window.
//
// GUI thread only.
#include <cstdio>
#include <string>

struct CommandHistory;
struct Region;
struct SpectrumHeader;

// The region as ppm text: "left: %3.3f ppm right: %3.3f ppm" for a 1D
// header, with " bottom: %3.3f ppm top %3.3f ppm" otherwise.
std::string prep_region_text(const SpectrumHeader* header, const Region& region);
// The description of entry index of the history ("" for a keyword the
// table does not know).
std::string prep_history_entry_text(const SpectrumHeader* header, const CommandHistory* history, int index);
// Writes "%d. : %s" per entry (after the history's "#! " header lines with
// header_lines). 0, or -1 when the file cannot be written.
int prep_write_history_text(const SpectrumHeader* header, const char* file_name, int header_lines,
                            const CommandHistory* history);

// Shows a data set's preparation history (the header of the data set it
// belongs to, the history, verbose): writes the readable list to the session
// file "command_history" and shows it in the text window. 0, or -1 when that
// file cannot be opened; an empty history with verbose set says so.
int prep_show_command_history(const SpectrumHeader* header, const CommandHistory* history, int verbose);

namespace prep_detail {

// The text of a printf format with its values (up to 1,023 characters).
std::string ph_format(const char* format, auto... values) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

}  // namespace prep_detail
