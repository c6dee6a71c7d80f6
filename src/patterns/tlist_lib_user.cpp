// User peak files of 2D and 3D data sets: the "#" list, the IBIS and the
// FORM_2 forms, read into UserPeak records or 3D hypothesis entries.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "data/fb_lib.h"
#include "patterns/text_scan.h"
#include "patterns/tlist_lib.h"
#include "toolkit/err_lib.h"

namespace {

using peak_text::scan_double;
using peak_text::skip_white;

// One less than the 48 bytes of a record's name field, so copy_name leaves at least one zero byte
// as the terminator.
constexpr std::size_t kNameMax = 47;

// The whole file, or none when it cannot be opened.
std::optional<std::string> read_whole_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    try {
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<std::string> open_peak_file(const char* file) {
    // A null path goes no further than this test and is reported with an empty name, so the stream
    // constructor never receives it.
    std::optional<std::string> text = file ? read_whole_file(file) : std::nullopt;
    if (!text) std::printf("%s cannot be opened for read\n", file ? file : "");
    return text;
}

void cut_trailing_blanks(std::string& s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
}

// One parsed peak of any form: the shifts in w1 .. wk order and the name.
struct ParsedPeak {
    double shift[3] = {0.0, 0.0, 0.0};
    std::string name;
};

// The records of a "#" list: "#", one separator character, k shifts, then
// every printable character up to the next "#" as the name. Records whose
// numbers do not scan are skipped.
std::vector<ParsedPeak> parse_hash_list(std::string_view text, int k) {
    std::vector<ParsedPeak> peaks;
    // Text before the first "#" is ignored, and a file without any "#" gives an empty list rather
    // than an error.
    std::size_t pos = text.find('#');
    while (pos != std::string_view::npos) {
        std::size_t at = pos + 1;
        ParsedPeak p;
        if (at < text.size()) {
            // The separator: normally a blank; anything printable starts the name.
            if (static_cast<unsigned char>(text[at]) > ' ' && text[at] != '#') p.name += text[at];
            // A "#" directly behind the first one is not consumed as a separator, so that it can
            // open a record of its own.
            if (text[at] != '#') ++at;
        }
        std::string_view rest = text.substr(std::min(at, text.size()));
        bool ok = true;
        for (int a = 0; a < k && ok; ++a) ok = scan_double(rest, p.shift[a]);
        // scan_double takes what it reads off the front of rest, so the difference in lengths is
        // the offset in text. With 40 characters in all and 25 left, the name starts at offset 15.
        const std::size_t after_numbers = text.size() - rest.size();
        // The search starts behind the numbers and so beyond the current "#", which means pos
        // moves forward on each pass and the loop ends. It also lets a record with bad numbers be
        // passed over.
        const std::size_t next = text.find('#', after_numbers);
        if (ok) {
            const std::size_t end = next == std::string_view::npos ? text.size() : next;
            // Control characters, line breaks and tabs among them, are dropped without a blank in
            // their place, so a name that runs over two lines is joined. The unsigned comparison
            // keeps bytes above 127.
            for (char c : text.substr(after_numbers, end - after_numbers))
                if (static_cast<unsigned char>(c) >= ' ') p.name += c;
            cut_trailing_blanks(p.name);
            const std::size_t first = p.name.find_first_not_of(" \t");
            // Leading blanks go before the cut to kNameMax, so they do not use up the length of
            // the name. A name of blanks alone ends up empty and the peak is still kept.
            p.name.erase(0, first == std::string::npos ? p.name.size() : first);
            if (p.name.size() > kNameMax) p.name.resize(kNameMax);
            peaks.push_back(std::move(p));
        }
        pos = next;
    }
    return peaks;
}

// The IBIS or FORM_2 lines of a file (lines that do not parse are skipped).
// IBIS lines give the shifts last axis first; they are turned into w1 order.
std::vector<ParsedPeak> parse_lines(std::string_view text, int k, int mode) {
    std::vector<ParsedPeak> peaks;
    for (std::string_view line : peak_text::split_lines(text)) {
        ParsedPeak p;
        double v[3] = {0.0, 0.0, 0.0};
        // The parsers may have written the name or some values before they fail; p and v are local
        // to the pass, so nothing of a skipped line remains. FORM_2 is called with no_hash 1, so
        // no leading "#" is expected.
        const int r = mode == kUserPeaksIbis ? parse_ibis_line(line, p.name, std::span<double>(v, 3), k)
                                             : parse_form2_line(line, p.name, std::span<double>(v, 3), k, 1);
        if (r != 0) continue;
        // For k = 3 an IBIS line fills v with w3, w2, w1, so shift[0] comes from v[2] and shift[2]
        // from v[0]. For k = 2 the shift[2] stays 0.
        for (int a = 0; a < k; ++a) p.shift[a] = mode == kUserPeaksIbis ? v[k - 1 - a] : v[a];
        peaks.push_back(std::move(p));
    }
    return peaks;
}

std::optional<std::vector<ParsedPeak>> parse_peak_file(const char* file, int k, int mode) {
    const std::optional<std::string> text = open_peak_file(file);
    if (!text) return std::nullopt;
    try {
        if (mode == kUserPeaksIbis || mode == kUserPeaksForm2) return parse_lines(*text, k, mode);
        // Any mode other than the two line forms is read as a "#" list.
        return parse_hash_list(*text, k);
    } catch (const std::bad_alloc&) {
        // Running out of memory while parsing gives an empty list, not none: the callers then
        // report 0 kept peaks, while an unopened file makes them return -1.
        return std::vector<ParsedPeak>{};
    }
}

void copy_name(char (&field)[48], const std::string& name) {
    // Clearing the whole field first supplies the terminator and leaves no old bytes behind a
    // short name.
    std::memset(field, 0, sizeof field);
    std::memcpy(field, name.data(), std::min(name.size(), kNameMax));
}

const char* console_prefix_2d(int mode) {
    if (mode == kUserPeaksIbis) return "IBIS";
    if (mode == kUserPeaksForm2) return "FORM_2";
    return "get_user_peaks";
}

void report_kept(const char* format, int kept, int read) {
    char text[96];
    // The format must hold exactly two int conversions, the kept count first and the read count
    // second.
    std::snprintf(text, sizeof text, format, kept, read);
    msg_info(text);
}

}  // namespace

// Expects the name, a semicolon and k values parted by semicolons: "A;8.1;120.5" with k = 2 gives
// the name A and the values 8.1 and 120.5. Returns 0 or -1; on -1 the name and the earlier values
// may already be overwritten, so callers must discard them.
int parse_ibis_line(std::string_view line, std::string& name, std::span<double> values, int k) {
    if (k < 1 || static_cast<std::size_t>(k) > values.size()) return -1;
    std::size_t semi = line.find(';');
    if (semi == std::string_view::npos) return -1;
    name = peak_text::cut(line.substr(0, semi), kNameMax);
    std::string_view rest = line.substr(semi + 1);
    for (int a = 0; a < k; ++a) {
        const bool last = a == k - 1;
        const std::size_t end = rest.find(';');
        // Each value but the last must be closed by a semicolon; the last one takes the rest of
        // the line.
        if (!last && end == std::string_view::npos) return -1;
        std::string_view field = rest.substr(0, last ? rest.size() : end);
        double v = 0.0;
        if (!scan_double(field, v)) {
            // Only the last value is compulsory. An earlier field that does not scan counts as 0,
            // so it does not cost the peak its line.
            if (last) return -1;
            v = 0.0;
        }
        values[static_cast<std::size_t>(a)] = v;
        // Skipped for the last field, where end may be npos and no further field is read.
        if (!last) rest.remove_prefix(end + 1);
    }
    return 0;
}

// Reads k numbers and takes what follows them as the name. A line starting with "!" is refused in
// either setting of no_hash; a leading "#" is required, and removed, only when no_hash is 0. The
// name is assigned on success alone, while values may be partly written on failure.
int parse_form2_line(std::string_view line, std::string& name, std::span<double> values, int k, int no_hash) {
    if (k < 1 || static_cast<std::size_t>(k) > values.size()) return -1;
    if (!line.empty() && line.front() == '!') return -1;
    if (no_hash == 0) {
        if (line.empty() || line.front() != '#') return -1;
        line.remove_prefix(1);
    }
    for (int a = 0; a < k; ++a)
        if (!scan_double(line, values[static_cast<std::size_t>(a)])) return -1;
    skip_white(line);
    std::string text(line);
    cut_trailing_blanks(text);
    if (text.size() > kNameMax) text.resize(kNameMax);
    name = std::move(text);
    return 0;
}

// Slot 0 of records is a header whose number holds the count, and the peaks follow from slot 1.
// Returns the count, or -1 without a header, without records or when the file cannot be opened.
int get_user_peaks(const SpectrumHeader* header, const char* file, std::span<UserPeak> records, int kind,
                   int report, int mode) {
    if (!header || records.empty()) return -1;
    const std::optional<std::vector<ParsedPeak>> peaks = parse_peak_file(file, 2, mode);
    if (!peaks) return -1;
    records[0] = UserPeak{};
    // One slot is set aside for the header record, so a span of 10 records takes at most 9 peaks.
    const int capacity = static_cast<int>(std::min<std::size_t>(records.size(), kUserPeaksCapacity)) - 1;
    int kept = 0;
    int read = 0;
    for (const ParsedPeak& p : *peaks) {
        // Peaks behind this point are not counted in read, so the report's total covers only the
        // peaks looked at before the records were full.
        if (kept >= capacity) break;
        ++read;
        UserPeak u{};
        // The number is provisional: a peak outside the region does not raise kept, and the next
        // one gets the same number. Stored numbers therefore run without gaps and equal the slot
        // index.
        u.number = static_cast<std::int16_t>(kept + 1);
        u.kind = static_cast<std::int16_t>(kind);
        u.w1 = peak_shift_to_point(header, 0, p.shift[0], kShiftFalling);
        u.w2 = peak_shift_to_point(header, 1, p.shift[1], kShiftFalling);
        u.value = u.value2 = 1.0f;
        u.attributes[0] = 1;
        copy_name(u.name, p.name);
        // Printed before the range test, so the console also shows the peaks that are not kept.
        std::printf("%s: name = %s, ppm1 = %f (%.0f), ppm2 = %f (%.0f)\n", console_prefix_2d(mode), u.name,
                    p.shift[0], static_cast<double>(u.w1), p.shift[1], static_cast<double>(u.w2));
        const int r1 = static_cast<int>(u.w1);
        const int r2 = static_cast<int>(u.w2);
        // Both border points are excluded: with SI = 512 the truncated points 2 to 511 pass. The
        // 3D reader accepts the borders.
        if (std::isfinite(u.w1) && std::isfinite(u.w2) && r1 > 1 && r1 < header->SI[0] && r2 > 1 &&
            r2 < header->SI[1])
            records[static_cast<std::size_t>(++kept)] = u;
    }
    std::fflush(stdout);
    // verify_user_peaks takes its peak count from this field.
    records[0].number = static_cast<std::int16_t>(kept);
    if (report) report_kept("%d peaks (of %d) fit to new spectral region", kept, read);
    return kept;
}

int get_up(const SpectrumHeader* header, const char* file, std::span<HypothesisEntry> entries, int report,
           int mode) {
    if (!header || entries.empty()) return -1;
    const std::optional<std::vector<ParsedPeak>> peaks = parse_peak_file(file, 3, mode);
    if (!peaks) return -1;
    entries[0] = HypothesisEntry{};
    const int capacity = static_cast<int>(std::min<std::size_t>(entries.size(), kUserPeaks3dCapacity)) - 1;
    int kept = 0;
    int read = 0;
    for (const ParsedPeak& p : *peaks) {
        if (kept >= capacity) break;
        ++read;
        HypothesisEntry e{};
        e.number = kept + 1;
        e.value = 1.0f;
        // The pointers let the loop over the axes fill the three separately named fields.
        float* w[3] = {&e.w1, &e.w2, &e.w3};
        bool inside = true;
        for (int a = 0; a < 3; ++a) {
            *w[a] = peak_shift_to_point(header, a, p.shift[a], kShiftFalling);
            // Points 1 and SI themselves count as inside. A NaN fails both comparisons, so such a
            // peak is dropped without a test of its own.
            inside = inside && *w[a] >= 1.0f && *w[a] <= static_cast<float>(header->SI[a]);
        }
        copy_name(e.name, p.name);
        if (mode == kUserPeaksForm2)
            std::printf("get_up: name = %s, ppm1 = %f (%.0f), ppm2 = %f (%.0f), ppm3 = %f (%.0f)\n", e.name,
                        p.shift[0], static_cast<double>(e.w1), p.shift[1], static_cast<double>(e.w2), p.shift[2],
                        static_cast<double>(e.w3));
        // The increment comes first, so the first peak lands in slot 1 and its slot matches the
        // number set above.
        if (inside) entries[static_cast<std::size_t>(++kept)] = e;
    }
    std::fflush(stdout);
    entries[0].number = kept;
    if (report) report_kept("%d 3D peaks (of %d) fit to new spectral region", kept, read);
    return kept;
}
