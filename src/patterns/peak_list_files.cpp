// The 3D hypothesis list, the volume and pl lists, the counted list blocks,
// single-peak clusters and the 1D peak files of a data set.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "patterns/list_lib.h"
#include "patterns/tlist_lib.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

constexpr char kTag[] = "$##010306";
// Tag (9), line feed, zero byte, 14 digits, line feed, zero byte: 9 + 2 + 14 + 2 = 27, as
// write_hlist lays them down. The reader starts its first record here, so both must change
// together.
constexpr std::size_t kHeaderBytes = 27;
// write_hlist stores whole name fields of this size under kTag and the reader takes 48 bytes for
// that tag, so the field must stay 48 bytes long.
constexpr std::size_t kEntryNameBytes = sizeof(HypothesisEntry::name);

std::string_view header_path(const SpectrumHeader* header) {
    return {header->path, strnlen(header->path, sizeof header->path)};
}

std::string hl_name(const SpectrumHeader* header) {
    char name[kFbPathSize + 16];
    if (hlist_file_name(header, name, sizeof name) != 0) return {};
    return name;
}

// Numbers of one text line as scanf reads them in the C locale; the first
// that does not scan ends the line (the fields after it stay 0).
bool next_number(const char*& p, const char* end, double& out) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    std::string digits(p, static_cast<std::size_t>(std::min<std::ptrdiff_t>(end - p, 63)));
    char* stop = nullptr;
    const double v = std::strtod(digits.c_str(), &stop);
    if (stop == digits.c_str()) return false;
    out = v;
    p += stop - digits.c_str();
    return true;
}

// One 3D record at pos: its text line, name_width raw name bytes and one
// byte. false when the record runs past the end of the file.
bool parse_entry(const std::vector<char>& file, std::size_t& pos, std::size_t name_width, HypothesisEntry& e) {
    // Clearing first makes fields without a number 0 and pads a 24 byte name with zeros. A line "3
    // 1.5 10" gives number 3, value 1.5 and w1 10, while w2 and w3 stay 0.
    e = HypothesisEntry{};
    if (pos >= file.size()) return false;
    const char* begin = file.data();
    const char* line = begin + pos;
    const char* end = begin + file.size();
    const char* lf = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
    if (!lf) return false;
    double v[5] = {0, 0, 0, 0, 0};
    const char* p = line;
    for (double& x : v)
        if (!next_number(p, lf, x)) break;
    e.number = static_cast<std::int32_t>(v[0]);
    e.value = static_cast<float>(v[1]);
    e.w1 = static_cast<float>(v[2]);
    e.w2 = static_cast<float>(v[3]);
    e.w3 = static_cast<float>(v[4]);
    // The name bytes are counted from the line feed, not searched for an end, because they are raw
    // and may hold any value.
    const std::size_t raw = static_cast<std::size_t>(lf + 1 - begin);
    // Only the name has to fit. When the byte after it is absent, pos ends beyond the file and the
    // next call stops at its size test.
    if (file.size() - raw < name_width) return false;
    std::memcpy(e.name, begin + raw, std::min(name_width, kEntryNameBytes));
    e.name[kEntryNameBytes - 1] = '\0';
    pos = raw + name_width + 1;
    return true;
}

// Four floats take at most 47 characters each (sign, 39 digits, point, 6 decimals), the integer
// 11, plus 4 blanks and the line feed: 204, which fits the 256 bytes.
void format_entry(std::string& out, const HypothesisEntry& e) {
    char line[256];
    std::snprintf(line, sizeof line, "%d %f %f %f %f\n", e.number, static_cast<double>(e.value),
                  static_cast<double>(e.w1), static_cast<double>(e.w2), static_cast<double>(e.w3));
    out += line;
    out.append(e.name, kEntryNameBytes);
    out += '\n';
}

}  // namespace

int read_hlist_records(SpectrumHeader* header, std::span<HypothesisEntry> entries) {
    if (entries.empty()) return -1;
    // Set before the file is loaded, so after a failed read slot 0 announces an empty list.
    entries[0].number = 0;
    auto file = load_hlist_file(header);
    if (!file) return -1;
    if (file->size() < 3 || std::memcmp(file->data(), "$##", 3) != 0) {
        msg_info("old MORVENA hlist (< 1995) not suported");
        return -1;
    }
    // The full tag marks records with 48 name bytes; a file that only shares the first three
    // characters is read with 24.
    const std::size_t width = (file->size() >= 9 && std::memcmp(file->data(), kTag, 9) == 0) ? 48 : 24;
    std::size_t pos = kHeaderBytes;
    HypothesisEntry head{};
    if (!parse_entry(*file, pos, width, head)) return -1;
    const int count = head.number;
    // Slot 0 holds the head, so 100 entries need a span of at least 101.
    if (count < 0 || count > kHlistMaxEntries || static_cast<std::size_t>(count) >= entries.size()) return -1;
    for (int k = 1; k <= count; ++k) {
        if (!parse_entry(*file, pos, width, entries[static_cast<std::size_t>(k)])) {
            entries[0].number = 0;
            return -1;
        }
        entries[static_cast<std::size_t>(k)].number = k;
    }
    // The head is stored last, so its count appears only once all entries it covers have been
    // read.
    entries[0] = head;
    return 0;
}

int write_hlist(SpectrumHeader* header, std::span<HypothesisEntry> entries) {
    if (!header || entries.empty()) return -1;
    // An unwritable data set counts as success: nothing is written and the status bits stay as
    // they are. An empty list is treated the same way below.
    if (header->status_bits & kFbStatusUnwritable) return 0;
    const int count = entries[0].number;
    if (count == 0) return 0;
    if (count < 0 || count > kHlistMaxEntries || static_cast<std::size_t>(count) >= entries.size()) return -1;
    HypothesisEntry& head = entries[0];
    // The head is rewritten in the caller's array, not in a copy: the new name and the zeroed
    // values remain there after the call, and the loop below renumbers the entries there too.
    std::memset(head.name, 0, sizeof head.name);
    std::snprintf(head.name, sizeof head.name, "$##%d", 336);
    head.value = head.w1 = head.w2 = head.w3 = 0.0f;
    std::string text;
    try {
        text.reserve(kHeaderBytes + static_cast<std::size_t>(count + 1) * (kEntryNameBytes + 64));
        text.append(kTag);
        text += '\n';
        // Appended as a single character; inside a string literal the zero would end the text and
        // the header would fall short of 27 bytes.
        text += '\0';
        text.append("00000000000000");
        text += '\n';
        text += '\0';
        for (int k = 0; k <= count; ++k) {
            if (k > 0) entries[static_cast<std::size_t>(k)].number = k;
            format_entry(text, entries[static_cast<std::size_t>(k)]);
        }
    } catch (const std::bad_alloc&) {
        error_process_file(16);
        return -1;
    }
    const std::string name = hl_name(header);
    if (name.empty()) return -1;
    const auto bytes = std::as_bytes(std::span<const char>(text.data(), text.size()));
    const std::int64_t n = io_write_data_file(header, name.c_str(), bytes, static_cast<std::int64_t>(text.size()), 1);
    // A short write drops the status bit, so the header does not announce a list whose file is
    // incomplete.
    if (n != static_cast<std::int64_t>(text.size())) {
        header->status_bits &= ~kFbStatusHl;
        return -1;
    }
    header->status_bits |= kFbStatusHl;
    return 0;
}

// Returns the number of bytes read, not of records. Each refusal after the status test clears the
// bit, so a later call returns -1 without touching the file.
int read_vlist(SpectrumHeader* header, std::span<VolumeRecord> records) {
    if (!header || records.empty()) return -1;
    if (!(header->status_bits & kFbStatusVl)) return -1;
    auto refuse = [&] {
        header->status_bits &= ~kFbStatusVl;
        return -1;
    };
    char name[kFbPathSize + 16];
    if (vlist_file_name(header, name, sizeof name) != 0) return refuse();
    const std::int64_t size = file_size(name);
    constexpr std::int64_t kRecord = sizeof(VolumeRecord);
    const std::int64_t fits = static_cast<std::int64_t>(std::min<std::size_t>(records.size(), kHlistCapacity));
    // The file must be a whole number of records, at least the head, and fit both the span and the
    // fixed capacity. A negative size is the one case reported with a message here.
    if (size < kRecord || size % kRecord != 0 || size / kRecord > fits) {
        if (size < 0) error_io(2, name, 0);
        return refuse();
    }
    // Read into a separate buffer, so records stays unchanged until the count in the head has been
    // checked too.
    std::vector<VolumeRecord> read(static_cast<std::size_t>(size / kRecord));
    const std::int64_t n = io_read_data_file(header, name, std::as_writable_bytes(std::span<VolumeRecord>(read)), size, 0);
    if (n != size) return refuse();
    if (read[0].count < 0 || static_cast<std::size_t>(read[0].count) >= read.size()) return refuse();
    std::copy(read.begin(), read.end(), records.begin());
    return static_cast<int>(n);
}

// list holds columns of stride words; list[0] is one more than the number of entries, which occupy
// 1 to n - 1 in each column. The file holds n once, then the columns packed without their first
// words.
std::int64_t write_pl_file(SpectrumHeader* header, const std::int32_t* list, int columns, int stride) {
    if (!header || !list) return -1;
    if (header->status_bits & kFbStatusUnwritable) return 0;
    if (columns > kPlMaxColumns || columns < 1) return -1;
    const std::int64_t n = list[0];
    if (n < 1 || n > stride) return -1;
    // The size leaves zero words at the end: n = 5 with 4 columns gives 6 * 4 * 4 = 96 bytes or 24
    // words, of which 1 + 4 * 4 = 17 are used.
    const std::int64_t bytes = (n + 1) * columns * 4;
    if (bytes > kPlMaxBytes) {
        error_process_file(24);
        return -1;
    }
    std::vector<std::int32_t> words(static_cast<std::size_t>(bytes / 4), 0);
    words[0] = static_cast<std::int32_t>(n);
    std::size_t at = 1;
    for (int c = 0; c < columns; ++c)
        for (std::int64_t k = 1; k < n; ++k) words[at++] = list[static_cast<std::int64_t>(c) * stride + k];
    const std::string name = make_companion_name(header_path(header), "pl");
    const std::int64_t written = io_write_data_file(header, name.c_str(), std::span<const std::int32_t>(words), bytes, 0);
    if (written != bytes) {
        header->status_bits &= ~kFbStatusP1l;
        return -1;
    }
    header->status_bits |= kFbStatusP1l;
    return written;
}

// Undoes the packing of write_pl_file with capacity as the distance between columns, which may
// differ from the stride used for writing. The status bits are not changed.
int read_pl_file(SpectrumHeader* header, std::int32_t* list, int columns, int capacity) {
    if (!header || !list || columns < 1 || columns > kPlMaxColumns || capacity < 1) return -1;
    const std::string name = make_companion_name(header_path(header), "pl");
    const std::int64_t size = file_size(name.c_str());
    if (size < 4 || size > kPlMaxBytes) {
        if (size < 0) error_io(2, name.c_str(), 0);
        return -1;
    }
    std::vector<std::int32_t> words(static_cast<std::size_t>(size / 4));
    const std::int64_t got = io_read_data_file(header, name.c_str(), std::span<std::int32_t>(words),
                                               static_cast<std::int64_t>(words.size()) * 4, 0);
    if (got != static_cast<std::int64_t>(words.size()) * 4) return -1;
    const std::int64_t n = words[0];
    if (n < 1 || n > capacity) return -1;
    // Compares the words needed with those present: n = 5 and 4 columns need 17. Without this a
    // wrong n would carry the loop past the buffer.
    if (1 + (n - 1) * columns > static_cast<std::int64_t>(words.size())) return -1;
    std::size_t at = 1;
    for (int c = 0; c < columns; ++c) {
        std::int32_t* col = list + static_cast<std::int64_t>(c) * capacity;
        col[0] = c == 0 ? static_cast<std::int32_t>(n) : 0;
        for (std::int64_t k = 1; k < n; ++k) col[k] = words[at++];
    }
    return 0;
}

// --- counted blocks and single clusters ------------------------------------------------

long write_plist_block(const SpectrumHeader* header, const char* ext, const ColumnPeakList* list, int n) {
    if (!header || !ext || !list || n < 0 || n > kPlistLength) return -1;
    // Rounds 4 + 12 * n bytes up to the next multiple of 1024 above it: n = 84 needs 1012 and
    // takes 1024, n = 85 needs exactly 1024 and takes 2048.
    const std::int64_t bytes = (12LL * n + 1028) / 1024 * 1024;
    std::vector<std::int32_t> words(static_cast<std::size_t>(bytes / 4), 0);
    words[0] = n;
    for (int c = 0; c < 3; ++c) std::copy_n(list->column(c), n, words.begin() + 1 + static_cast<std::ptrdiff_t>(c) * n);
    const std::string name = make_companion_name(header_path(header), ext);
    return static_cast<long>(io_write_data_file(header, name.c_str(), std::span<const std::int32_t>(words), bytes, 0));
}

// n counts the two guard entries, so the peaks are 1 to n - 2. n = 5 gives 3 peaks and 2 + 3 * 2 =
// 8 cluster entries. *cn is set even when the final layout test returns -1.
int clist_single_clusters(const ColumnPeakList* plist, int n, ColumnPeakList* clist, int* cn) {
    if (!plist || !clist || !cn) return -1;
    int m = n;
    if (n > kClusterMax) {
        error_list("  ", 5);
        m = kClusterMax;
    }
    int at = 0;
    clist->at(0, at) = -kPlistGuard;
    clist->at(1, at) = -kPlistGuard;
    clist->at(2, at) = 0;
    for (int k = 1; k <= m - 2; ++k) {
        ++at;
        clist->at(0, at) = -1;
        clist->at(1, at) = 1;
        clist->at(2, at) = plist->at(2, k);
        ++at;
        for (int c = 0; c < 3; ++c) clist->at(c, at) = plist->at(c, k);
    }
    ++at;
    clist->at(0, at) = kPlistGuard;
    clist->at(1, at) = kPlistGuard;
    clist->at(2, at) = 0;
    *cn = at + 1;
    // Layout: the guards, and every header followed by its one member.
    for (int h = 1; h < at; h += 2)
        if (clist->at(0, h) >= 0 || clist->at(0, h + 1) <= -kPlistGuard || clist->at(0, h + 1) >= kPlistGuard)
            return -1;
    return 0;
}

// --- 1D peak files -------------------------------------------------------------------

float peak_shift_to_point(const SpectrumHeader* header, int axis, double shift, int units) {
    const double width = header->width[axis];
    const double low = header->low_edge[axis];
    const double step = header->step[axis] != 0.0f ? header->step[axis] : 1.0;
    const bool rising =
        units == kShiftByDataType && (header->DataTypeCode == kDataMs || header->DataTypeCode == kDataMsNew);
    // Width 10, low edge 0, step 0.5: shift 2.5 becomes point 25 on a rising axis and 15 on a
    // falling one. The result is neither rounded nor limited to the axis.
    return static_cast<float>(rising ? (shift - low + width) / step : (width + low - shift) / step);
}

namespace {

// Point of a 1D shift by the data set's units (the direct axis).
float shift_to_point(const SpectrumHeader* header, double shift) {
    return peak_shift_to_point(header, 1, shift, kShiftByDataType);
}

// order starts at 0 while the slots for peaks start at 1, so the peak in records[1] has number 0.
UserPeak file_record(const SpectrumHeader* header, int order, double shift, float value2) {
    UserPeak u{};
    u.number = static_cast<std::int16_t>(order);
    u.w1 = 1.0f;
    u.w2 = shift_to_point(header, shift);
    u.value = 1.0f;
    u.value2 = value2;
    u.attributes[0] = 1;
    return u;
}

// Copies a name of at most 47 characters; a control character or a byte
// above 127 ends it, trailing blanks are cut.
void set_record_name(UserPeak& u, std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && n < sizeof u.name - 1 && static_cast<signed char>(text[n]) >= 32) ++n;
    while (n > 0 && text[n - 1] == ' ') --n;
    std::memset(u.name, 0, sizeof u.name);
    // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (n > 0) std::memcpy(u.name, text.data(), n);
}

// The next number of text from pos (blanks skipped); npos when none.
bool scan_number(std::string_view text, std::size_t& pos, double& out) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    const char* p = text.data() + pos;
    const char* end = text.data() + text.size();
    return next_number(p, end, out) && ((pos = static_cast<std::size_t>(p - text.data())), true);
}

// One keyword-form line: SHIFT= (required), NAME="..." after it, INTENSITY=
// after the name. false when the line has no shift.
bool parse_keyword_line(const SpectrumHeader* header, std::string_view line, int order, UserPeak& u) {
    // Each key is searched behind the one before it. SHIFT=7.25 NAME="HA" INTENSITY=3 gives shift
    // 7.25, name HA and value2 3.
    std::size_t at = line.find("SHIFT=");
    if (at == std::string_view::npos) return false;
    at += 6;
    double shift = 0.0;
    if (!scan_number(line, at, shift)) return false;
    std::string_view name;
    std::size_t after = at;
    const std::size_t key = line.find("NAME=\"", at);
    if (key != std::string_view::npos) {
        const std::size_t first = key + 6;
        const std::size_t close = line.find('"', first);
        const std::size_t last = close == std::string_view::npos ? line.size() : close;
        name = line.substr(first, last - first);
        // Starting behind the name keeps an INTENSITY= inside the quotes from being taken for the
        // key; the limit matters when the closing quote is absent.
        after = std::min(line.size(), last + 1);
    }
    double intensity = 0.0;
    const std::size_t ikey = line.find("INTENSITY=", after);
    if (ikey != std::string_view::npos) {
        std::size_t p = ikey + 10;
        if (!scan_number(line, p, intensity)) intensity = 0.0;
    }
    u = file_record(header, order, shift, static_cast<float>(intensity));
    set_record_name(u, name);
    return true;
}

// One line-form line: "#", blanks, the shift, blanks, the name.
bool parse_line_form(const SpectrumHeader* header, std::string_view line, int order, UserPeak& u) {
    std::size_t at = 1;
    double shift = 0.0;
    if (!scan_number(line, at, shift)) return false;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::string_view name = line.substr(at);
    while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.remove_suffix(1);
    u = file_record(header, order, shift, 1.0f);
    set_record_name(u, name);
    return true;
}

// The whole file, or none (missing: empty text).
std::optional<std::string> read_text(const SpectrumHeader* header, const char* name, bool& missing) {
    missing = false;
    const std::int64_t size = file_size(name);
    // An empty file counts as missing as well; a read that falls short gives nullopt instead,
    // which the callers treat as failure.
    if (size < 1) {
        missing = true;
        return std::string();
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    const std::int64_t n = io_read_data_file(header, name, std::as_writable_bytes(std::span<char>(text)), size, 1);
    if (n != size) return std::nullopt;
    return text;
}

// For pos inside the text, next always lies beyond pos, so the callers' loops end. A last line
// without a line feed is returned too, and a carriage return at the end is cut.
std::string_view line_at(std::string_view text, std::size_t pos, std::size_t& next) {
    const std::size_t lf = text.find('\n', pos);
    next = lf == std::string_view::npos ? text.size() : lf + 1;
    std::string_view line = text.substr(pos, (lf == std::string_view::npos ? text.size() : lf) - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

int read_user_peaks_file(const SpectrumHeader* header, std::span<UserPeak> records, int capacity, const char* name,
                         int mode) {
    if (!header || !name || records.empty()) return -1;
    capacity = std::min<int>(capacity, static_cast<int>(std::min<std::size_t>(records.size(), 1 << 30)));
    if (capacity < 2) return -1;
    records[0] = UserPeak{};
    bool missing = false;
    std::optional<std::string> file;
    try {
        file = read_text(header, name, missing);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (!file) return -1;
    if (missing) return 0;
    const std::string_view text(*file);
    const std::size_t first_lf = text.find('\n');
    if (first_lf == std::string_view::npos) return -1;
    const bool keyword = text.substr(0, first_lf).find("USER_PEAKS") != std::string_view::npos;
    // Text before the first '#' is skipped; in the keyword form the search starts after the title
    // line, so a '#' there is not taken for a peak.
    std::size_t pos = text.find('#', keyword ? first_lf + 1 : 0);
    if (pos == std::string_view::npos) return -1;
    int read = 0;
    int slot = 1;
    // Mode 1 accepts only the keyword form: a line form file then yields count 0 instead of a
    // failure.
    if (!(mode == 1 && !keyword)) {
        while (pos < text.size()) {
            std::size_t next = 0;
            const std::string_view line = line_at(text, pos, next);
            if (line.empty() || line[0] != '#') break;
            UserPeak u{};
            const bool ok = keyword ? parse_keyword_line(header, line, read, u) : parse_line_form(header, line, read, u);
            if (!ok) break;
            records[static_cast<std::size_t>(slot)] = u;
            ++read;
            if (slot < capacity - 1) ++slot;
            pos = next;
        }
    }
    const int count = std::min(read, capacity - 1);
    records[0].number = static_cast<std::int16_t>(count);
    records[0].kind = keyword ? 4 : 0;
    return count;
}

// Returns 0 on success, not the count, which is left in records[0].number. Only the first number
// of each line is used.
int read_peak_text_file(const SpectrumHeader* header, std::span<UserPeak> records, int capacity, const char* name) {
    if (!header || !name || records.empty()) return -1;
    records[0] = UserPeak{};
    if (io_data_in_sql(header)) return -1;
    capacity = std::min<int>(capacity, static_cast<int>(std::min<std::size_t>(records.size(), 1 << 30)));
    // A missing file is an error here, unlike in read_user_peaks_file; an empty one gives 0 peaks.
    if (file_size(name) < 0) {
        error_io(2, name, 0);
        return -1;
    }
    bool missing = false;
    std::optional<std::string> file;
    try {
        file = read_text(header, name, missing);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (!file) return -1;
    const std::string_view text(*file);
    int count = 0;
    for (std::size_t pos = 0, next = 0; pos < text.size() && count < capacity - 1; pos = next) {
        const std::string_view line = line_at(text, pos, next);
        if (line.empty() || line[0] == '!') continue;
        std::size_t at = 0;
        double shift = 0.0;
        // Lines without a number are passed over, while a bad line in read_user_peaks_file ends
        // its reading.
        if (!scan_number(line, at, shift)) continue;
        ++count;
        records[static_cast<std::size_t>(count)] = file_record(header, count - 1, shift, 1.0f);
    }
    records[0].number = static_cast<std::int16_t>(count);
    return 0;
}
