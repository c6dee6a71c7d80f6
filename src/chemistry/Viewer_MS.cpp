/*
 * Writes the label of a data set's current scan into a caller's buffer, leaving an empty text when
 * there is no such scan.
 */
#include "chemistry/Viewer_MS.h"

#include <cstdio>
#include <string>

#include "data/ms_records.h"

void ms_scan_label(const DataSetMSView* ms, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return;
    out[0] = '\0';
    if (ms == nullptr || ms->scans == nullptr) return;
    const MsScanTable& t = *ms->scans;
    const int s = t.current_scan;
    if (s < 0 || s >= t.scan_count) return;
    const auto at = static_cast<std::size_t>(s);
    // The columns have sizes of their own apart from scan_count, so the three needed here are
    // tested; a short scan_text just leaves the description empty.
    if (at >= t.scan_time.size() || at >= t.scan_polarity.size() || at >= t.scan_level.size()) return;
    // A missing polarity would end the text early.
    const char polarity = t.scan_polarity[at] != '\0' ? t.scan_polarity[at] : ' ';
    const double time = t.scan_time[at];
    // Levels below 2 count as plain MS.
    if (t.scan_level[at] < 2) {
        if (t.scan_count >= 2) std::snprintf(out, size, "%c MS %3.2f min (#%d)", polarity, time, s);
        else std::snprintf(out, size, "%c MS (#%d)", polarity, s);
    } else {
        const std::string description = at < t.scan_text.size() ? t.scan_text[at] : std::string();
        std::snprintf(out, size, "%c MS/MS (%s) %3.2f min (#%d)", polarity, description.c_str(), time, s);
    }
}
