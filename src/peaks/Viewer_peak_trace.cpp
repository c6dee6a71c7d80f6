// Peak traces over a series of 2D spectra: nearest-neighbour links from
// spectrum to spectrum, the report and the links file in the session
// folder, and the reload of the links file.
#include "peaks/Viewer_peak_trace.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "display/window_lib.h"
#include "forms/edit_lib_3.h"
#include "forms/edit_lib_4.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_define.h"
#include "peaks/peak_lists.h"
#include "platform/file_replace.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

constexpr const char kTraceVersion[] = "Sun Oct 11 08:55:05 2009";

// Deleter handed to the object's peak_trace pointer. It matches records made with
// std::make_unique, so a record allocated in another way must not be stored there.
void free_trace(PeakTraceRecord* record) { std::default_delete<PeakTraceRecord>()(record); }

ShellRecord* trace_shell_of(void* window) { return static_cast<ShellRecord*>(window); }

// ppm per point of an axis (0 when the axis has no points).
double ppm_per_point(const SpectrumHeader* h, int axis) {
    double step = 0.0;
    // The 0.0 of a failed lookup is tested by trace_peak_links before it divides by the step.
    if (axis_linear_params(h, axis, nullptr, nullptr, &step) != 0) return 0.0;
    return step;
}

// The ppm of a point: (low edge + width) - point x ppm per point.
double point_ppm(const SpectrumHeader* h, int axis, float point) {
    double e = 0.0, w = 0.0, s = 0.0;
    if (axis_linear_params(h, axis, &e, &w, &s) != 0) return 0.0;
    // Points count from the high ppm end downwards. With a low edge of 0, a width of 10 and 0.01
    // ppm per point, point 250 lies at 10 - 2.5 = 7.5 ppm.
    return e + w - static_cast<double>(point) * s;
}

bool sorted_by_w1(const PeakRecord* peaks, int count) {
    for (int k = 1; k < count; ++k)
        if (peaks[k].w1 < peaks[k - 1].w1) return false;
    return true;
}

// Sorts an unsorted list by w1 and marks it changed.
void sort_list_by_w1(ViewerObject* o, int i) {
    const int n = peak_count(o, i);
    PeakRecord* peaks = peak_list(o, i);
    // A list already in order is left alone, so its peaks_changed mark is not set without need.
    if (peaks == nullptr || n < 2 || sorted_by_w1(peaks, n)) return;
    peak_list_sort_w1(std::span<PeakRecord>(peaks, static_cast<std::size_t>(n)), 0, n - 1);
    o->data_sets[i].peaks_changed = 1;
}

// Peaks named "1", "2", ... when none of the list has a name.
void name_unnamed_list(ViewerObject* o, int i) {
    const int n = peak_count(o, i);
    PeakRecord* peaks = peak_list(o, i);
    // One existing name is enough to leave the whole list as it is; numbers are not mixed into a
    // partly named list.
    for (int k = 0; k < n; ++k)
        if (peaks[k].name[0] != '\0') return;
    for (int k = 0; k < n; ++k) std::snprintf(peaks[k].name, sizeof peaks[k].name, "%d", k + 1);
}

void copy_name(char* dest, const char* src) {
    // Cuts a name to kTraceNameSize - 1 characters and turns null into an empty text. parse_links
    // cuts the current names the same way before comparing.
    std::snprintf(dest, kTraceNameSize, "%s", src != nullptr ? src : "");
}

}  // namespace

// --- the record of an object ----------------------------------------------------------

PeakTraceRecord* trace_record(ViewerObject* object) { return object != nullptr ? object->peak_trace.get() : nullptr; }

void set_trace_record(ViewerObject* object, std::unique_ptr<PeakTraceRecord> record) {
    if (object == nullptr) return;
    // The object takes ownership, and assigning frees the record it held before. Pointers obtained
    // earlier from trace_record are invalid from here on; an empty record simply clears the entry.
    object->peak_trace = {record.release(), &free_trace};
}

// --- the links ----------------------------------------------------------------------------

void trace_direction_radii(int code, double* r1, double* r2) {
    // Code 1 narrows the F2 radius to a quarter and code 2 the F1 radius, which favours shifts
    // along the other axis. With r2 = 12 points, code 1 leaves 3. Other codes change nothing.
    if (code == 1) *r2 *= 0.25;
    else if (code == 2) *r1 *= 0.25;
}

// Returns the index of the nearest peak in the search window, or -1. The list must be sorted by
// w1, because the scan skips the rows below the window and stops at the first row above it. Radii
// and distances are in points.
int find_trace_partner(const PeakRecord* peaks, int count, const PeakRecord& peak, double r1, double r2) {
    if (peaks == nullptr) return -1;
    const double row = peak.w1, column = peak.w2;
    int k = 0;
    while (k < count && peaks[k].w1 < row - r1) ++k;
    int best = -1;
    double best_score = 1073741824.0;
    for (; k < count && peaks[k].w1 <= row + r1; ++k) {
        const double dc = peaks[k].w2 - column;
        // The column limit is exclusive while the row limits are inclusive, so a column radius of
        // 0 finds nothing, not even a peak at the same position.
        if (std::fabs(dc) >= r2) continue;
        const double dr = peaks[k].w1 - row;
        const double score = dr * dr + dc * dc;
        // Strict, so of two equally near peaks the one earlier in the list wins.
        if (score < best_score) {
            best_score = score;
            best = k;
        }
    }
    return best;
}

// Follows peak p of data set k back to its peak in data set 0, or returns -1 when the chain
// breaks. An entry in row k holds the index of the predecessor in data set k - 1, so the walk ends
// after reading row 1 and does not consult row 0.
int trace_root_index(const PeakTraceRecord& record, int k, int p) {
    if (k < 0 || k >= record.data_sets) return -1;
    for (int row = k; row >= 1; --row) {
        if (p < 0 || p >= record.stride) return -1;
        p = trace_index(record.at(row, p));
    }
    return p < 0 ? -1 : p;
}

// Links each data set to the next and stores the result as the object's new record. The radii come
// in ppm, and directions is indexed by the peaks of the first data set. The checks for count and
// missing peaks run before any list is touched, so those failures leave lists and record
// unchanged.
int trace_peak_links(ViewerObject* o, int shift_mode, double f2_weight, double f1_weight,
                     const std::vector<int>& directions, double f1_radius, double f2_radius) {
    if (o == nullptr || o->data_set_count < 1) return -1;
    const int n = o->data_set_count;
    if (n > kTraceMaxDataSets) {
        msg_info(kTraceTooMany);
        return -1;
    }
    for (int i = 0; i < n; ++i)
        if (peak_count(o, i) < 1 || peak_list(o, i) == nullptr) {
            msg_info(kTraceNotPicked);
            return -1;
        }
    int stride = 0;
    for (int i = 0; i < n; ++i) {
        // Naming comes before sorting, so the numbers keep the order of the list as it was: peaks
        // at w1 = 50 and 20 become "1" and "2", and after sorting "2" stands first.
        name_unnamed_list(o, i);
        sort_list_by_w1(o, i);
        stride = std::max(stride, peak_count(o, i));
    }
    std::unique_ptr<PeakTraceRecord> r;
    try {
        r = std::make_unique<PeakTraceRecord>();
        // One row per data set, each as long as the largest peak list, with -1 meaning no link.
        // Lists of 4, 6 and 5 peaks give 3 rows of 6 entries.
        r->links.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(stride), -1);
    } catch (const std::bad_alloc&) {
        // The old record goes as well, since its indices may no longer fit the lists sorted above.
        // trace_peaks_cb tells this case apart by the missing record.
        set_trace_record(o, nullptr);
        return out_of_memory();
    }
    r->data_sets = n;
    r->stride = stride;
    r->shift_mode = shift_mode;
    r->f2_weight = f2_weight;
    r->f1_weight = f1_weight;
    for (int i = 0; i < n; ++i) {
        copy_name(r->names[i], data_set_name(o, i));
        r->counts[i] = peak_count(o, i);
    }
    const SpectrumHeader* h0 = object_data_header(o, 0);
    const double s1 = ppm_per_point(h0, 1), s2 = ppm_per_point(h0, 2);
    // Turns ppm into points: 0.5 ppm at 0.01 ppm per point is 50 points. The steps of the first
    // data set serve for the whole series. Without a step the radius becomes 0.
    const double r1 = s1 > 0.0 ? f1_radius / s1 : 0.0;
    const double r2 = s2 > 0.0 ? f2_radius / s2 : 0.0;
    for (int k = 0; k + 1 < n; ++k) {
        const PeakRecord* peaks = peak_list(o, k);
        const PeakRecord* next = peak_list(o, k + 1);
        const int next_count = peak_count(o, k + 1);
        for (int j = 0; j < peak_count(o, k); ++j) {
            // The rows must be filled in ascending order, because finding the root reads the links
            // made in earlier passes. A peak without a chain back to the first data set is
            // skipped, so no trace starts in the middle of the series.
            const int root = k == 0 ? j : trace_root_index(*r, k, j);
            if (root < 0) continue;
            double a = r1, b = r2;
            // The direction chosen for the first peak holds along its whole trace. Peaks beyond
            // the end of directions get code 0, the full radii.
            const int code = root < static_cast<int>(directions.size()) ? directions[static_cast<std::size_t>(root)] : 0;
            trace_direction_radii(code, &a, &b);
            const int m = find_trace_partner(next, next_count, peaks[j], a, b);
            if (m >= 0) {
                // Each peak of the next data set has room for one predecessor. If two peaks pick
                // the same m, the later j holds the link.
                r->at(k + 1, m) = j;
                if (k == 0) r->at(0, j) = j;
            } else {
                // Row 0 marks the state of the trace by its first peak. Clearing the entry puts
                // that peak under "peaks not traced" in the report, however many spectra it was
                // followed through.
                r->at(0, root) = -1;
            }
        }
    }
    // The record is handed over after all links are made, so the object never holds a half-filled
    // table.
    set_trace_record(o, std::move(r));
    return 0;
}

// --- the result files ---------------------------------------------------------------------

namespace {

struct TracePoint {
    double f1 = 0.0, f2 = 0.0;
};

TracePoint peak_ppm(ViewerObject* o, int i, const PeakRecord& p) {
    const SpectrumHeader* h = object_data_header(o, i);
    return {point_ppm(h, 1, p.w1), point_ppm(h, 2, p.w2)};
}

void append_format(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append_format(std::string& out, const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n <= 0) return;
    // vsnprintf returns the full length even when it had to cut. Shorter lines are taken from the
    // stack buffer; longer ones are formatted again into a string of the right size, with room for
    // the terminating zero.
    if (static_cast<std::size_t>(n) < sizeof line) {
        out.append(line, static_cast<std::size_t>(n));
        return;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    // The argument list was used up by the first pass and has to be started afresh.
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    out.append(big.data(), static_cast<std::size_t>(n));
}

// The chain of a peak of the last data set back to the first (one index per
// data set); false when it breaks. manual tells whether a link was made by
// hand.
bool trace_chain(ViewerObject* o, const PeakTraceRecord& r, int m, std::vector<int>& chain, bool* manual) {
    // Filled from the back: the last element is m, and each step writes the one before it. The
    // contents are complete only when the function returns true.
    const int n = r.data_sets;
    chain.assign(static_cast<std::size_t>(n), -1);
    chain[static_cast<std::size_t>(n - 1)] = m;
    *manual = false;
    for (int k = n - 1; k >= 1; --k) {
        const int p = chain[static_cast<std::size_t>(k)];
        if (p < 0 || p >= r.stride) return false;
        const int32_t e = r.at(k, p);
        // The sign test is needed because -1 has all bits set and would otherwise read as a link
        // made by hand.
        if (e >= 0 && (e & kTraceManualBit)) *manual = true;
        const int q = trace_index(e);
        // Checked against the present list length, since append_chain uses the result directly as
        // an index into that list.
        if (q < 0 || q >= peak_count(o, k - 1)) return false;
        chain[static_cast<std::size_t>(k - 1)] = q;
    }
    return true;
}

void append_chain(std::string& out, ViewerObject* o, const PeakTraceRecord& r, const std::vector<int>& chain,
                  bool manual) {
    // Expects a chain accepted by trace_chain, because no index is checked again here.
    const PeakRecord& first = peak_list(o, 0)[chain[0]];
    append_format(out, manual ? "\npeak %d name: %s [MANUAL]\n" : "\npeak %d name: %s\n", chain[0], first.name);
    const TracePoint start = peak_ppm(o, 0, first);
    for (int k = 0; k < r.data_sets; ++k) {
        const PeakRecord& p = peak_list(o, k)[chain[static_cast<std::size_t>(k)]];
        const TracePoint at = peak_ppm(o, k, p);
        double distance = 0.0;
        if (k > 0) {
            // Distances are measured from the position in the first spectrum, not from the
            // previous one, so they show the total shift so far.
            const double d1 = at.f1 - start.f1, d2 = at.f2 - start.f2;
            const SpectrumHeader* h = object_data_header(o, k);
            // In mode 0 a ppm difference times the frequency in MHz gives Hz: 0.1 ppm at 600 and
            // 0.5 ppm at 160 are 60 and 80 Hz, together 100. In the other modes the weights
            // replace the frequencies.
            if (r.shift_mode == 0)
                distance = std::hypot(h->SF[0] * d1, h->SF[1] * d2);
            else
                distance = std::hypot(r.f1_weight * d1, r.f2_weight * d2);
        }
        append_format(out, " %8.3f\t%8.3f\t%8.3f\t%10.0f\t%10.0f\t %s\n", at.f1, at.f2, distance, p.intensity, p.volume,
                      p.name);
    }
}

std::string trace_report_text(ViewerObject* o, const PeakTraceRecord& r) {
    std::string out;
    char now[kTimeStringSize];
    time_string(now, sizeof now);
    append_format(out, "VEXA %s\nDate %s\n\nspectra:\n", kTraceVersion, now);
    for (int k = 0; k < r.data_sets; ++k) {
        const SpectrumHeader* h = object_data_header(o, k);
        append_format(out, "%s (%d peaks)\n", h != nullptr ? h->path : "", peak_count(o, k));
    }
    if (r.shift_mode == 0)
        out += "peak shifts given in Hz\n";
    else
        append_format(out, "peak shifts given in ppm with weight1= %f, weight2=%f\n", r.f1_weight, r.f2_weight);
    out += "\nInformation of traced peaks :\n";
    append_format(out, " %8s\t%8s\t%8s\t%10s\t%10s\t %s\n", "ppm/F1", "ppm/F2", "distance", "intensity", "volume",
                  "name\n\n");
    std::vector<int> chain;
    const int last = r.data_sets - 1;
    // Starts from the peaks of the last data set, because the links point backwards. A trace that
    // ends earlier in the series therefore gets no block.
    for (int m = 0; m < peak_count(o, last); ++m) {
        bool manual = false;
        if (trace_chain(o, r, m, chain, &manual)) append_chain(out, o, r, chain, manual);
    }
    out += "\npeaks not traced:\n\n";
    const PeakRecord* first = peak_list(o, 0);
    // The stride bound keeps the table access valid if the first list has grown since the trace
    // was made.
    for (int j = 0; j < peak_count(o, 0) && j < r.stride; ++j) {
        if (r.at(0, j) >= 0) continue;
        const TracePoint at = peak_ppm(o, 0, first[j]);
        append_format(out, " %8.3f\t%8.3f\t%10.0f\t%10.0f\t %s\n", at.f1, at.f2, first[j].intensity, first[j].volume,
                      first[j].name);
    }
    return out;
}

std::string trace_links_text(const PeakTraceRecord& r) {
    std::string out;
    // The F2 weight stands before the F1 weight, and parse_links reads them back in this order.
    append_format(out, "%d %d %d %f %f\n", r.data_sets, r.stride, r.shift_mode, r.f2_weight, r.f1_weight);
    for (int k = 0; k < r.data_sets; ++k) append_format(out, "%d %s\n", r.counts[k], r.names[k]);
    // Entries are written as stored, -1 and the mark for links made by hand included, so reading
    // the file back restores both.
    for (const int32_t e : r.links) append_format(out, "%d ", e);
    out += "\n";
    return out;
}

void print_link_table(ViewerObject* o, const PeakTraceRecord& r) {
    std::printf("\nlinktable:\n");
    for (int k = 0; k < r.data_sets; ++k) {
        const int n = std::min(peak_count(o, k), r.stride);
        for (int m = 0; m < n; ++m) std::printf("%3d ", r.at(k, m));
        std::printf("\n");
    }
    std::printf("\n");
}

}  // namespace

// Returns 0 without writing when there is no record, -1 on failure. The record is checked against
// the object first, because data sets may have been removed since the trace and the text functions
// use the lists unchecked.
int write_trace_results(ViewerObject* o, int show) {
    const PeakTraceRecord* r = trace_record(o);
    if (r == nullptr || r->data_sets < 1) return 0;
    for (int k = 0; k < r->data_sets; ++k)
        if (k >= o->data_set_count || peak_list(o, k) == nullptr) return -1;
    char report[kSessionPathSize];
    char links[kSessionPathSize];
    if (session_file_path(report, sizeof report, kTraceReportFile) != 0 ||
        session_file_path(links, sizeof links, kTraceLinksFile) != 0)
        return -1;
    std::string text, table;
    try {
        // Both texts are built before either file is touched, so running out of memory leaves the
        // earlier files in place.
        text = trace_report_text(o, *r);
        table = trace_links_text(*r);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    if (replace_file_atomically(report, text) != 0) {
        file_error(kTraceCannotStore, report);
        return -1;
    }
    print_link_table(o, *r);
    std::fflush(stdout);
    if (show) edit_text_file(report, report);
    replace_file_atomically(links, table);
    return 0;
}

// --- reading the links file -----------------------------------------------------------------

namespace {

// One line without its line end (a trailing CR dropped); false at the end
// of the file or for a line longer than limit.
bool read_line(std::FILE* f, std::string& line, std::size_t limit) {
    line.clear();
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        // The caller gets false, the same answer as at the end of the file, and the rest of the
        // long line stays unread.
        if (line.size() >= limit) return false;
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // An empty line still returns true, because its line end was read; false without a character
    // read means the end of the file.
    return any;
}

bool parse_int(const char*& s, long* value) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    // No digits were found, and s stays where it was. On success s moves behind the number, so
    // repeated calls walk through a list.
    if (end == s) return false;
    s = end;
    *value = v;
    return true;
}

// Selects the message in read_trace_links: kNames when the file belongs to other data sets,
// kNumbers when its counts or links do not fit.
enum class LinksError { kNone, kNames, kNumbers };

// Parses the file into r against the object's data sets.
LinksError parse_links(std::FILE* f, ViewerObject* o, PeakTraceRecord& r) {
    std::string line;
    if (!read_line(f, line, 4096)) return LinksError::kNumbers;
    int sets = 0, stride = 0, mode = 0;
    double w2 = 0.0, w1 = 0.0;
    int used = 0;
    if (std::sscanf(line.c_str(), "%d %d %d %lf %lf%n", &sets, &stride, &mode, &w2, &w1, &used) != 5)
        return LinksError::kNumbers;
    // Checked before the numbers are used as array bounds and table size; names and counts are
    // filled by data set index below.
    if (sets < 0 || sets > kTraceMaxDataSets || stride < 0 || stride > kTraceMaxCount) return LinksError::kNumbers;
    if (sets != o->data_set_count) return LinksError::kNames;
    r.data_sets = sets;
    r.stride = stride;
    r.shift_mode = mode;
    r.f2_weight = w2;
    r.f1_weight = w1;
    for (int k = 0; k < sets; ++k) {
        if (!read_line(f, line, 4096)) return LinksError::kNames;
        const char* s = line.c_str();
        long count = 0;
        if (!parse_int(s, &count) || count < 0 || count > stride) return LinksError::kNumbers;
        // Skips just the one separating blank, so a name that itself begins with blanks survives.
        if (*s == ' ') ++s;
        if (std::strlen(s) >= kTraceNameSize) return LinksError::kNames;
        copy_name(r.names[k], s);
        r.counts[k] = static_cast<int>(count);
        char shown[kTraceNameSize];
        // The stored name was cut to kTraceNameSize when the trace was made. Cutting the current
        // one alike lets a long name still match itself.
        copy_name(shown, data_set_name(o, k));
        if (std::strcmp(shown, r.names[k]) != 0) return LinksError::kNames;
    }
    r.links.assign(static_cast<std::size_t>(sets) * static_cast<std::size_t>(stride), -1);
    for (int32_t& e : r.links) {
        long v = 0;
        if (std::fscanf(f, "%ld", &v) != 1 || v < INT32_MIN || v > INT32_MAX) return LinksError::kNumbers;
        e = static_cast<int32_t>(v);
    }
    for (int k = 0; k < sets; ++k) {
        // Equal counts are what make the stored indices usable with the present lists.
        if (peak_count(o, k) < 1 || peak_count(o, k) != r.counts[k]) return LinksError::kNumbers;
        // Row 0 names peaks of the first data set, row k those of data set k - 1.
        const int limit = r.counts[k == 0 ? 0 : k - 1];
        for (int m = 0; m < stride; ++m) {
            const int32_t e = r.at(k, m);
            if (e == -1) continue;
            // -1 is the one negative value allowed. The index part must lie below the length of
            // the list it points into: with 4 peaks in data set 0, row 1 may hold indices 0 to 3.
            if (e < 0 || (e & kTraceIndexMask) >= limit) return LinksError::kNumbers;
        }
    }
    return LinksError::kNone;
}

}  // namespace

int read_trace_links(ViewerObject* o, const char* path) {
    if (o == nullptr || path == nullptr) return -1;
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) return -1;
    std::unique_ptr<PeakTraceRecord> r;
    LinksError error = LinksError::kNone;
    try {
        r = std::make_unique<PeakTraceRecord>();
        error = parse_links(f, o, *r);
    } catch (const std::bad_alloc&) {
        std::fclose(f);
        return out_of_memory();
    }
    std::fclose(f);
    if (error != LinksError::kNone) {
        msg_info(error == LinksError::kNames ? kTraceNamesDiffer : kTraceCountsDiffer);
        return -1;
    }
    // Done after the whole file has been accepted, so a rejected file leaves the lists and the old
    // record as they were. The links refer to lists in w1 order, as trace_peak_links left them.
    for (int i = 0; i < o->data_set_count; ++i) sort_list_by_w1(o, i);
    set_trace_record(o, std::move(r));
    o->overlay_hook = trace_overlay_plain;
    return 0;
}

// --- the commands ---------------------------------------------------------------------------

namespace {

// The direction form's line of a peak.
std::string direction_line(ViewerObject* o, const PeakRecord& p) {
    const TracePoint at = peak_ppm(o, first_shown_data_set(o), p);
    char name[kTraceNameSize];
    // Names of 17 or more characters are cut and marked with "..", so at most 19 characters go
    // into the 20 wide column.
    if (std::strlen(p.name) >= 17)
        std::snprintf(name, sizeof name, "%.17s..", p.name);
    else
        std::snprintf(name, sizeof name, "%s", p.name);
    char line[256];
    std::snprintf(line, sizeof line, "%-6.2f  %-7.3f %-20s", at.f1, at.f2, name);
    return line;
}

// The codes text of the direction setting in full: settings_load hands
// texts over cut to 255 characters, which holds the codes of about 127
// peaks only, so the text line is read from the settings file itself.
std::string stored_direction_text() {
    char path[kSessionPathSize];
    if (session_file_path(path, sizeof path, kTraceDirectionKey) != 0) return {};
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) return {};
    std::string line, text;
    // The first line starting with "s: " is taken. A line over the limit ends the search with an
    // empty text, which stored_directions turns into zeros for a nonempty list.
    while (read_line(f, line, static_cast<std::size_t>(16) * kTraceMaxCount))
        if (line.rfind("s: ", 0) == 0) {
            text = line.substr(3);
            break;
        }
    std::fclose(f);
    return text;
}

// The stored direction codes when their count fits, else zeros.
std::vector<int> stored_directions(int count) {
    std::vector<int> codes(static_cast<std::size_t>(count), 0);
    int n = 0;
    std::string cut;
    // This load serves to check the stored peak count; the text it returns may be cut and is not
    // used.
    if (settings_load(kTraceDirectionKey, "%d %s", &n, &cut) != 0 || n != count) return codes;
    const std::string text = stored_direction_text();
    const char* s = text.c_str();
    for (int k = 0; k < count; ++k) {
        long v = 0;
        // Too few codes discard those already read, so a damaged setting does not apply to part of
        // the peaks.
        if (!parse_int(s, &v)) return std::vector<int>(static_cast<std::size_t>(count), 0);
        codes[static_cast<std::size_t>(k)] = v == 1 || v == 2 ? static_cast<int>(v) : 0;
    }
    return codes;
}

// The direction codes of the current data set's peaks (form below 1024
// peaks). False after Cancel.
bool ask_directions(ViewerObject* o, std::vector<int>& codes) {
    const int i = first_shown_data_set(o);
    const int n = peak_count(o, i);
    codes = stored_directions(n);
    // Long lists skip the form and go on with the stored codes, or with zeros when none fit;
    // nothing is saved in that case.
    if (n >= kTraceFormPeaks) return true;
    std::vector<std::string> lines;
    std::vector<const char*> texts;
    for (int k = 0; k < n; ++k) lines.push_back(direction_line(o, peak_list(o, i)[k]));
    // The pointers are collected in a second pass, because adding to lines can move its strings
    // and leave earlier pointers dangling.
    for (const std::string& l : lines) texts.push_back(l.c_str());
    if (edit_peak_tracing(texts.data(), codes.data(), n) != 1) return false;
    std::string text;
    for (int& c : codes) {
        // Other values from the form become 0 before they are saved and used, so the stored text
        // holds just 0, 1 and 2.
        if (c != 1 && c != 2) c = 0;
        text += std::to_string(c) + " ";
    }
    settings_save(kTraceDirectionKey, "%d %s", n, text);
    return true;
}

}  // namespace

void trace_peaks_cb(plat::Window, void* window, void*) {
    ShellRecord* shell = trace_shell_of(window);
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr) return;
    ViewerObject* o = check_current_object(state, state->current, kKind2D, kPlaneRuleNo3D, kTraceNeedsPeaks);
    if (o == nullptr) return;
    if (o->data_set_count < 2) {
        msg_info(kTraceNeedsTwo);
        return;
    }
    if (o->data_set_count > kTraceMaxDataSets) {
        msg_info(kTraceTooMany);
        return;
    }
    int mode = 0;
    double f1_weight = 1.44, f2_weight = 0.23, f1_radius = 0.5, f2_radius = 0.125;
    if (settings_load(kTraceShiftKey, "%d %F %F %F %F", &mode, &f1_weight, &f2_weight, &f1_radius, &f2_radius) != 0) {
        // All five values are reset, so a partly read setting does not mix with the defaults.
        mode = 0;
        f1_weight = 1.44, f2_weight = 0.23, f1_radius = 0.5, f2_radius = 0.125;
    }
    // The form takes the F2 weight before the F1 weight, while the setting stores F1 first; both
    // are doubles, so the compiler would not notice a swap.
    if (edit_peak_shift_calculation(&mode, &f2_weight, &f1_weight, &f1_radius, &f2_radius) != 1) return;
    settings_save(kTraceShiftKey, "%d %F %F %F %F", mode, f1_weight, f2_weight, f1_radius, f2_radius);
    std::vector<int> codes;
    if (!ask_directions(o, codes)) return;
    // A failed trace leaves the previous record, still drawn by its hook.
    const ObjectOverlayHook previous = o->overlay_hook;
    // With the hook off, a redraw during the trace cannot draw old links over lists that have just
    // been sorted.
    o->overlay_hook = nullptr;
    if (trace_peak_links(o, mode, f2_weight, f1_weight, codes, f1_radius, f2_radius) != 0) {
        // The hook comes back only if a record is still there; after running out of memory there
        // is none, and the hook stays off.
        if (trace_record(o) != nullptr) o->overlay_hook = previous;
        return;
    }
    o->overlay_hook = trace_overlay_plain;
    draw_object(shell, object_index(state, o));
    write_trace_results(o, 1);
}

void show_latest_trace_cb(plat::Window, void* window, void*) {
    ShellRecord* shell = trace_shell_of(window);
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr) return;
    ViewerObject* o = check_current_object(state, state->current, kKind2D, kPlaneRuleNo3D, kTraceReloadObject);
    if (o == nullptr) return;
    if (o->data_set_count > kTraceMaxDataSets) {
        msg_info(kTraceTooMany);
        return;
    }
    char links[kSessionPathSize];
    char report[kSessionPathSize];
    if (session_file_path(links, sizeof links, kTraceLinksFile) != 0 ||
        session_file_path(report, sizeof report, kTraceReportFile) != 0)
        return;
    // Opening the file here separates a missing file, which has its own message, from one that
    // read_trace_links rejects.
    if (std::FILE* probe = std::fopen(links, "r")) {
        std::fclose(probe);
    } else {
        msg_info(kTraceNoLinks);
        return;
    }
    if (read_trace_links(o, links) == 0) draw_object(shell, object_index(state, o));
    // The report is shown even when the links were rejected, since it is plain text and does not
    // depend on the loaded data sets.
    if (std::FILE* probe = std::fopen(report, "r")) {
        std::fclose(probe);
        edit_text_file(report, report);
    } else {
        msg_info(kTraceNoReport);
    }
}
