/*
 * Builds one fit entry per peak of a data set, and saves and reloads those entries as a text file
 * next to the data. Filling takes each peak's half-height extent and sums the data over it; a
 * later store overwrites peak and volume in the same entries. Writing turns the whole record into
 * one string before touching the disk, and reading walks that text line by line with a position
 * pointer that becomes null at the end. The record's valid flag decides whether a write happens,
 * and entry k belongs to peak k throughout.
 */
#include "peaks/fit_record.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "peaks/Viewer_peak.h"
#include "data/peak_records.h"
#include "peaks/peak_report.h"
#include "toolkit/l_proc_lib.h"
#include "viewer/model/Viewer_objects.h"

namespace {

// The first line of the file has to contain this text, or read_int_areas gives up with -1.
constexpr const char* kIntAreasMarker = "$$#021014";

// The half-height extent of the peak at point p: from p outwards while the
// neighbour is not higher and above half the peak's value.
void half_height_extent(const int32_t* data, int n, int p, FitEntry& e) {
    // Integer halving drops the remainder: 101 gives 50. With data 10, 60, 100, 70, 40 and p = 2,
    // h is 50, so the extent runs from 60 to 70: first 1, last 3, points 3. For a zero or negative
    // peak no neighbour can be both above h and not higher than the peak, so the extent is the
    // single point p.
    const int32_t h = data[p] / 2;
    int first = p, last = p;
    while (first > 0 && data[first - 1] <= data[first] && data[first - 1] > h) --first;
    while (last + 1 < n && data[last + 1] <= data[last] && data[last + 1] > h) ++last;
    e.first = first;
    e.last = last;
    e.points = last - first + 1;
}

// 0.0 at the first point of the extent, then the running sum of the data
// from the second point on.
bool running_integral(const int32_t* data, FitEntry& e) {
    try {
        // Sized before the loop so that each index below e.points can be written; on failure the
        // vector is left empty and the caller leaves the volume unset.
        e.running.assign(static_cast<std::size_t>(e.points), 0.0);
    } catch (const std::bad_alloc&) {
        e.running.clear();
        return false;
    }
    double sum = 0.0;
    // Starting at 1 leaves the first point's value out of the sum: an extent of 60, 100, 70 gives
    // 0, 100, 170. The sum is a double, so large 32-bit data cannot overflow it.
    for (int k = 1; k < e.points; ++k) {
        sum += data[e.first + k];
        e.running[static_cast<std::size_t>(k)] = sum;
    }
    return true;
}

std::string int_areas_path(const SpectrumHeader* h) {
    // strnlen bounds the length by the array, so a path that fills the field without a terminator
    // is still read within it.
    return make_companion_name(std::string_view(h->path, strnlen(h->path, sizeof h->path)), "int_areas");
}

void append_format(std::string& out, const char* format, double value) {
    char buf[64];
    // snprintf returns the length the full text needs, even when it did not fit, so n of 64 or
    // more means the buffer holds a cut text and the second pass is needed.
    const int n = std::snprintf(buf, sizeof buf, format, value);
    if (n > 0 && n < static_cast<int>(sizeof buf)) {
        out.append(buf, static_cast<std::size_t>(n));
        return;
    }
    // "%f" of a huge value: measure, then format into the string itself.
    std::string big(static_cast<std::size_t>(std::max(n, 0)) + 1, '\0');
    std::snprintf(big.data(), big.size(), format, value);
    // Takes off the extra byte that held the terminator. After a failed measurement (n negative)
    // the string has just that byte, and nothing is appended.
    big.pop_back();
    out += big;
}

std::string int_areas_text(const FitRecord& fits) {
    std::string t = std::string(kIntAreasMarker) + "\n";
    t += "nareas=" + std::to_string(fits.count) + "\n";
    // Bounded by both the count and the entries present, so a count larger than the vector cannot
    // read past it.
    for (int k = 0; k < fits.count && k < static_cast<int>(fits.entries.size()); ++k) {
        const FitEntry& e = fits.entries[static_cast<std::size_t>(k)];
        t += "AREA\n";
        append_format(t, "s2=%f\n", e.peak.w2);
        t += "first=" + std::to_string(e.first) + "\n";
        t += "last=" + std::to_string(e.last) + "\n";
        append_format(t, "integral=%f\n", e.volume);
        // Has to come before DATA: read_area sizes the running sums from this line and then
        // accepts that many values.
        t += "npoints=" + std::to_string(e.points) + "\n";
        t += "DATA\n";
        for (int p = 0; p < e.points && p < static_cast<int>(e.running.size()); ++p)
            append_format(t, "%f\n", e.running[static_cast<std::size_t>(p)]);
        // The first END closes the DATA block, the second the AREA; read_area consumes both in
        // that order.
        t += "END\nEND\n";
    }
    t += "END\n";
    return t;
}

bool contains(const std::string& line, const char* key) { return line.find(key) != std::string::npos; }

// The number right after key at the start of the line (0 when it does not
// scan), as the C library's scanf reads it.
template <class T>
T value_after(const std::string& line, std::size_t key_length) {
    // Zero first, because from_chars leaves the value alone when the text is no number or out of
    // range. It also takes neither leading blanks nor a plus sign, hence the skipping before it.
    T v{};
    const char* p = line.c_str() + std::min(key_length, line.size());
    const char* end = line.c_str() + line.size();
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (p < end && *p == '+') ++p;
    std::from_chars(p, end, v);
    return v;
}

// Counts a last line without a newline too, so "a\nb" gives 2. The result caps counts read from
// the file before memory is taken for them.
int count_lines(const char* text) {
    int n = 0;
    for (const char* p = text; *p; ++p) n += *p == '\n';
    return n + 1;
}

// Lines of one area after its "AREA" line, up to the "END" that ends it.
const char* read_area(const char* pos, FitEntry& e) {
    std::string line;
    // Keys may come in any order apart from npoints before DATA. Each value is read at the key's
    // fixed length, so "first=12" is read from offset 6 and gives 12. A text that stops early
    // leaves pos null, which the caller's next skip_to passes on.
    while (pos && (pos = next_text_line(pos, &line)) != nullptr) {
        if (contains(line, "s2=")) {
            e.peak.w2 = value_after<float>(line, 3);
        } else if (contains(line, "first=")) {
            e.first = value_after<int>(line, 6);
        } else if (contains(line, "last=")) {
            e.last = value_after<int>(line, 5);
        } else if (contains(line, "npoints=")) {
            const int n = value_after<int>(line, 8);
            // A count the text cannot hold is a failed allocation: no points.
            e.points = (n >= 0 && n <= count_lines(pos)) ? n : 0;
            try {
                e.running.assign(static_cast<std::size_t>(e.points), 0.0);
            } catch (const std::bad_alloc&) {
                e.points = 0;
                e.running.clear();
            }
        } else if (contains(line, "integral=")) {
            e.volume = value_after<double>(line, 9);
        } else if (contains(line, "DATA")) {
            // k stays below e.points, the size of the running vector, so surplus values are not
            // stored. An early END leaves the remaining sums at 0.0, and the flag stops the loop
            // below from consuming the area's own END as well.
            int k = 0;
            bool ended = false;
            while (k < e.points && pos && (pos = next_text_line(pos, &line)) != nullptr) {
                if (contains(line, "END")) {
                    ended = true;
                    break;
                }
                e.running[static_cast<std::size_t>(k++)] = value_after<double>(line, 0);
            }
            // All values read: the data's own "END" follows.
            while (!ended && pos && (pos = next_text_line(pos, &line)) != nullptr) {
                if (contains(line, "END")) break;
            }
        } else if (contains(line, "END")) {
            // The data's END was taken in the DATA branch, so this one closes the area.
            return pos;
        }
    }
    return pos;
}

// Skips to the line holding key; the position after it, or null.
const char* skip_to(const char* pos, const char* key, std::string* line) {
    // A null position falls straight through to null, so callers can chain calls and test once.
    while (pos && (pos = next_text_line(pos, line)) != nullptr) {
        if (contains(*line, key)) return pos;
    }
    return nullptr;
}

}  // namespace

const char* next_text_line(const char* text, std::string* line) {
    // At the end the string behind line keeps its former content. For "a\r\nb" the calls give "a",
    // then "b" with the position on the terminator, then null.
    if (!text || !*text) return nullptr;
    const char* end = std::strchr(text, '\n');
    const std::size_t n = end ? static_cast<std::size_t>(end - text) : std::strlen(text);
    if (line) {
        line->assign(text, n);
        if (!line->empty() && line->back() == '\r') line->pop_back();
    }
    return end ? end + 1 : text + n;
}

void fill_fit_record_from_peaks(ViewerObject* object, int i) {
    FitRecord* fits = data_set_fit_record(object, i);
    const PeakRecord* peaks = peak_list(object, i);
    const int n = peak_count(object, i);
    const int32_t* data = object_data_points(object, i);
    const int points = object_data_point_count(object, i);
    if (fits) {
        // The old entries go first, so a rebuild that runs out of memory leaves no stale ones
        // behind.
        free_fit_records(fits);
        try {
            // One entry per peak, including peaks skipped below; those keep a default entry so
            // that indices still match the peak list.
            fits->entries.assign(static_cast<std::size_t>(std::max(n, 0)), FitEntry{});
            fits->count = std::max(n, 0);
            fits->valid = 1;
        } catch (const std::bad_alloc&) {
            free_fit_records(fits);
            // Without a record the loop still runs, for the report lines alone.
            fits = nullptr;
        }
    }
    if (!peaks || !data) return;
    for (int k = 0; k < n; ++k) {
        // Rounds to the nearest point, counted from 0: 41.6 becomes 42.
        const int p = static_cast<int>(peaks[k].w2 + 0.5f);
        if (p < 0 || p >= points) continue;
        peak_report("fitted volume %d: %f\n", k, peaks[k].volume);
        if (!fits) continue;
        FitEntry& e = fits->entries[static_cast<std::size_t>(k)];
        e.peak = peaks[k];
        half_height_extent(data, points, p, e);
        if (running_integral(data, e)) e.volume = peaks[k].volume;
    }
}

void store_peaks_in_fit_record(ViewerObject* object, int i, const int* marks) {
    FitRecord* fits = data_set_fit_record(object, i);
    const PeakRecord* peaks = peak_list(object, i);
    const int n = peak_count(object, i);
    // Entries are matched to peaks by index alone, so differing counts would put peaks into the
    // wrong entries.
    if (!fits || !peaks || n <= 0 || fits->count != n || static_cast<int>(fits->entries.size()) < n) return;
    for (int k = 0; k < n; ++k) {
        if (marks && marks[k] == 0) continue;
        FitEntry& e = fits->entries[static_cast<std::size_t>(k)];
        // The extent and the running sums stay as the last fill left them, even if the peak has
        // moved since.
        e.peak = peaks[k];
        e.volume = peaks[k].volume;
    }
    fits->valid = 1;
}

int write_int_areas(ViewerObject* object, int i) {
    SpectrumHeader* h = object_data_header(object, i);
    if (!h) return 0;
    FitRecord* fits = data_set_fit_record(object, i);
    // A record not marked valid leaves an existing file as it is, neither rewritten nor deleted.
    if (fits && fits->valid == 0) return 0;
    const std::string path = int_areas_path(h);
    if (!fits || fits->count <= 0 || fits->entries.empty()) {
        // An empty record removes the file, so that a later read does not bring old areas back.
        if (file_exists(path.c_str()) == 0) io_delete_file(h, path.c_str());
        return 0;
    }
    std::string text;
    try {
        text = int_areas_text(*fits);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    const auto bytes = std::as_bytes(std::span<const char>(text.data(), text.size()));
    const std::int64_t r = io_write_data_file(h, path.c_str(), bytes, static_cast<std::int64_t>(text.size()), 1);
    return r < 0 ? static_cast<int>(r) : 0;
}

int read_int_areas(ViewerObject* object, int i) {
    FitRecord* fits = data_set_fit_record(object, i);
    if (!fits) return 0;
    // Emptied before anything can fail, so the early returns leave no entries from a previous data
    // set.
    fits->count = 0;
    fits->valid = 0;
    fits->entries.clear();
    SpectrumHeader* h = object_data_header(object, i);
    if (!h || h->dim_code != 1) return 0;
    const std::string path = int_areas_path(h);
    // The disk file's size (what the database layer answers for it).
    const std::int64_t size = file_size(path.c_str());
    // A missing or empty file is no error; the data set just has no areas.
    if (size < 1) return 0;
    std::vector<char> buffer;
    try {
        // The extra zero byte ends the text for strchr and strlen; the read below is given a span
        // without it.
        buffer.assign(static_cast<std::size_t>(size) + 1, '\0');
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (io_read_data_file(h, path.c_str(), std::as_writable_bytes(std::span<char>(buffer.data(), buffer.size() - 1)),
                          size, 1) != size)
        return -1;
    const char* text = buffer.data();
    std::string line;
    const char* pos = next_text_line(text, &line);
    if (!contains(line, kIntAreasMarker)) return -1;
    pos = skip_to(pos, "nareas=", &line);
    if (!pos) return -1;
    const int count = value_after<int>(line, 7);
    // A count below 1, or above the lines of the text, is a failed allocation.
    if (count < 1 || count > count_lines(text)) return -1;
    try {
        fits->entries.assign(static_cast<std::size_t>(count), FitEntry{});
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // Set after the entries exist, so count matches them. valid stays 0, so write_int_areas does
    // not write these areas back until a fill or store sets it.
    fits->count = count;
    for (int k = 0; k < count; ++k) {
        pos = skip_to(pos, "AREA", &line);
        // A text with fewer areas than announced still counts as read; the remaining entries keep
        // their defaults.
        if (!pos) return 0;
        pos = read_area(pos, fits->entries[static_cast<std::size_t>(k)]);
    }
    return 0;
}
