/*
 * Keeps a data set's hypothesis list in a tagged file that mixes text lines with raw bytes, and
 * its volume records in a binary file, both named after the data set's path. Reading goes from a
 * presence check to loading the whole file into memory and then cutting it into records, where
 * record 0 carries the count of those that follow. Hypothesis writes format the complete list in
 * memory and pass it to one store routine, so appending means reading the stored list, extending
 * it and writing it all again. Status bits in the header record which lists exist, and both
 * reading and writing may change them.
 */
#include "data/hlist_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/prompts.h"

namespace {

constexpr char kHlistTag[] = "$##010306";
// Length of the file's opening bytes: 9 tag characters, a line feed, a NUL, 14 zeros, a line feed
// and a NUL make 27. hlist_format writes them and read_hlist jumps over them by this number, so
// the two must change together.
constexpr std::size_t kHlistHeaderBytes = 27;
constexpr std::int16_t kHlistHeaderKind = 335;
constexpr std::size_t kHlistRawBytes = 64 + 48;

bool hlist_is_ms_type(int code) { return code == 4 || code == 0x1000 || code == 0x80000 || code == 0x100000; }

bool hlist_ends_with_nocase(std::string_view s, std::string_view end) {
    if (s.size() < end.size()) return false;
    s.remove_prefix(s.size() - end.size());
    for (std::size_t i = 0; i < end.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(end[i])))
            return false;
    return true;
}

// For the listed type codes a path without a .2rr or .Arr ending gets ".Arr." and ext appended, so
// "x" becomes "x.Arr.hl"; other paths go through make_companion_name.
int hlist_list_file_name(const SpectrumHeader* header, const char* ext, char* buffer, std::size_t size) {
    if (!header || !buffer || size == 0) return -1;
    const std::string_view path(header->path, strnlen(header->path, sizeof header->path));
    std::string name;
    if (hlist_is_ms_type(header->DataTypeCode) && !hlist_ends_with_nocase(path, ".2rr") && !hlist_ends_with_nocase(path, ".Arr")) {
        name.assign(path);
        name += ".Arr.";
        name += ext;
    } else {
        name = make_companion_name(path, ext);
    }
    str_copy_n(buffer, name.c_str(), size);
    // A name as long as size has already lost its last character to the terminator, hence the
    // strict comparison.
    return name.size() < size ? 0 : -1;
}

// An empty string stands for a missing header or a name that does not fit; callers test for it
// before touching the disk.
std::string hlist_path(const SpectrumHeader* header) {
    char name[kFbPathSize + 16];
    if (hlist_file_name(header, name, sizeof name) != 0) return {};
    return name;
}

// --- text records -------------------------------------------------------------------

void hlist_append_fixed6(std::string& out, double v) {
    // The largest double has 309 digits before the point; with sign, point and six decimals that
    // is 317 characters, so 400 suffice.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    if (r.ec == std::errc()) out.append(buf, r.ptr);
}

void hlist_append_int(std::string& out, long v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

bool hlist_is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Numbers of one text line, read as the C library's scanf would in the C
// locale (leading white space skipped, an optional sign). A missing or
// unreadable number leaves its field at 0.
bool hlist_scan_long(const char*& p, const char* end, long& out) {
    while (p < end && hlist_is_space(*p)) ++p;
    const char* q = p;
    // from_chars takes a minus sign but rejects a plus, so the plus is stepped over first.
    if (q < end && *q == '+') ++q;
    auto r = std::from_chars(q, end, out);
    if (r.ec != std::errc()) return false;
    p = r.ptr;
    return true;
}

bool hlist_scan_float(const char*& p, const char* end, float& out) {
    while (p < end && hlist_is_space(*p)) ++p;
    const char* q = p;
    if (q < end && *q == '+') ++q;
    auto r = std::from_chars(q, end, out);
    // A number outside float's range is read again as double and narrowed: 1e-50 becomes 0 and
    // reading goes on after it, instead of the line being dropped from here on.
    if (r.ec == std::errc::result_out_of_range) {
        double d = 0;
        auto rd = std::from_chars(q, end, d);
        if (rd.ec != std::errc() && rd.ec != std::errc::result_out_of_range) return false;
        out = static_cast<float>(d);
        p = rd.ptr;
        return true;
    }
    if (r.ec != std::errc()) return false;
    p = r.ptr;
    return true;
}

// One 2D record at pos: its text line, the raw attribute and name bytes
// (64 + name_width) and one byte. false when the record runs past the end.
bool hlist_parse_record(const std::vector<char>& file, std::size_t& pos, std::size_t name_width, UserPeak& rec) {
    rec = UserPeak{};
    const char* begin = file.data();
    const char* end = begin + file.size();
    if (pos >= file.size()) return false;
    const char* line = begin + pos;
    const char* lf = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
    // The number scans below stop at this line feed, so they cannot wander into the raw bytes that
    // follow the line.
    if (!lf) return false;
    const char* p = line;
    long number = 0, kind = 0;
    float v[4] = {0, 0, 0, 0};
    // Fields are positional, so the first one that fails ends the scan; it and those after it stay
    // 0, and the record is still accepted.
    if (hlist_scan_long(p, lf, number) && hlist_scan_long(p, lf, kind)) {
        for (float& f : v)
            if (!hlist_scan_float(p, lf, f)) break;
    }
    rec.number = static_cast<std::int16_t>(number);
    rec.kind = static_cast<std::int16_t>(kind);
    rec.value = v[0];
    rec.value2 = v[1];
    rec.w1 = v[2];
    rec.w2 = v[3];
    std::size_t raw = static_cast<std::size_t>(lf + 1 - begin);
    // raw is at most file.size(), because lf lies inside the file, so the subtraction cannot wrap.
    if (file.size() - raw < 64 + name_width) return false;
    std::memcpy(rec.attributes, begin + raw, 64);
    // A narrower stored name leaves the rest of rec.name zero from the reset above; a full-width
    // one loses its last byte to the terminator.
    std::memcpy(rec.name, begin + raw + 64, std::min<std::size_t>(name_width, sizeof rec.name));
    rec.name[sizeof rec.name - 1] = '\0';
    // The closing byte is skipped without being checked, so a last record that lacks it still
    // loads; pos may then lie past the end, which the test at the top catches on the next call.
    pos = raw + 64 + name_width + 1;
    return true;
}

// For the header record the kind and the four values are replaced by 335 and zeros, whatever r
// holds; its number, attributes and name are written as they are.
void hlist_format_record(std::string& out, const UserPeak& r, bool header) {
    hlist_append_int(out, r.number);
    out += ' ';
    hlist_append_int(out, header ? kHlistHeaderKind : r.kind);
    const float v[4] = {r.value, r.value2, r.w1, r.w2};
    for (float f : v) {
        out += ' ';
        hlist_append_fixed6(out, header ? 0.0 : static_cast<double>(f));
    }
    out += '\n';
    out.append(reinterpret_cast<const char*>(r.attributes), sizeof r.attributes);
    out.append(r.name, sizeof r.name);
    out += '\n';
}

std::string hlist_format(std::span<const UserPeak> records, int count) {
    std::string out;
    out.reserve(kHlistHeaderBytes + static_cast<std::size_t>(count + 1) * (kHlistRawBytes + 80));
    out.append(kHlistTag);
    out += '\n';
    // The NUL has to be added as a single char, since appending a C string would stop in front of
    // it.
    out += '\0';
    out.append("00000000000000");
    out += '\n';
    out += '\0';
    for (int i = 0; i <= count; ++i) {
        UserPeak r = records[static_cast<std::size_t>(i)];
        // The count goes into a copy, because records is read-only and its own number may differ.
        if (i == 0) r.number = static_cast<std::int16_t>(count);
        hlist_format_record(out, r, i == 0);
    }
    return out;
}

// Replaces the hypothesis file with text (temporary file, then rename).
int hlist_store(SpectrumHeader* header, const std::string& text) {
    const std::string name = hlist_path(header);
    if (name.empty()) return -1;
    const auto bytes = std::as_bytes(std::span<const char>(text.data(), text.size()));
    const std::int64_t n = io_write_data_file(header, name.c_str(), bytes, static_cast<std::int64_t>(text.size()), 1);
    if (n != static_cast<std::int64_t>(text.size())) {
        // file_exists returns 0 for a file that is there. After a failed write the bit is cleared
        // only if no list is left on disk; a surviving older list keeps it.
        if (file_exists(name.c_str()) != 0) header->status_bits &= ~kFbStatusHl;
        return -1;
    }
    header->status_bits |= kFbStatusHl;
    return 0;
}

// Checks the caller's count against both the format's limit and the span: count 5 needs at least 6
// records, as record 0 is the header.
int hlist_record_count(std::span<const UserPeak> records) {
    if (records.empty()) return -1;
    const int count = records[0].number;
    if (count < 0 || count > kHlistMaxEntries || static_cast<std::size_t>(count) >= records.size()) return -1;
    return count;
}

}  // namespace

int hlist_file_name(const SpectrumHeader* header, char* buffer, std::size_t size) {
    return hlist_list_file_name(header, "hl", buffer, size);
}

int vlist_file_name(const SpectrumHeader* header, char* buffer, std::size_t size) {
    return hlist_list_file_name(header, "vl", buffer, size);
}

int hlist_present(SpectrumHeader* header) {
    if (!header) return 0;
    // With the data in a database there is no file to look for, so the status bit alone decides.
    if (io_data_in_sql(header)) return (header->status_bits & kFbStatusHl) ? 1 : 0;
    const std::string name = hlist_path(header);
    if (name.empty() || file_exists(name.c_str()) != 0) {
        header->status_bits &= ~(kFbStatusHl | kFbStatusVl);
        return 0;
    }
    if (!(header->status_bits & kFbStatusHl)) {
        std::string question(header->path, strnlen(header->path, sizeof header->path));
        question += "\nParameter inconsistency !\nOld peak list found on disk, keep it ?";
        if (prompt_yes_no(question.c_str()) == 1) {
            header->status_bits |= kFbStatusHl;
            return 1;
        }
        // A refusal leaves the bit clear and the file in place, so the question comes up again at
        // the next check.
        return 0;
    }
    return 1;
}

std::optional<std::vector<char>> load_hlist_file(SpectrumHeader* header) {
    if (hlist_present(header) != 1) return std::nullopt;
    // Data sets in a database have no connection in this program.
    if (io_data_in_sql(header)) return std::nullopt;
    const std::string name = hlist_path(header);
    const std::int64_t size = file_size(name.c_str());
    if (size < 0) {
        error_io(2, name.c_str(), 0);
        return std::nullopt;
    }
    std::vector<char> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        error_process_file(16);
        return std::nullopt;
    }
    if (size > 0) {
        // Reported by the data-file layer (open: code 2, short read: code 4).
        const std::int64_t n =
            io_read_data_file(header, name.c_str(), std::as_writable_bytes(std::span<char>(bytes)), size, 1);
        if (n != size) return std::nullopt;
    }
    return bytes;
}

int read_hlist(SpectrumHeader* header, std::span<UserPeak> records) {
    if (records.empty()) return -1;
    // Set before anything can fail, so a caller that ignores the result sees an empty list. The
    // real header is stored only after every record has parsed; on failure, later records may
    // already be overwritten.
    records[0].number = 0;
    auto file = load_hlist_file(header);
    if (!file) return -1;
    if (file->size() < 3 || std::memcmp(file->data(), "$##", 3) != 0) {
        msg_info("old MORVENA hlist (< 1995) not suported");
        return -1;
    }
    // Only the current tag means 48-byte names; any other file starting with "$##" is read with
    // 24-byte names.
    const std::size_t name_width =
        (file->size() >= 9 && std::memcmp(file->data(), kHlistTag, 9) == 0) ? 48 : 24;
    std::size_t pos = kHlistHeaderBytes;
    UserPeak head{};
    if (!hlist_parse_record(*file, pos, name_width, head)) return -1;
    const int count = head.number;
    if (count < 0 || count > kHlistMaxEntries || static_cast<std::size_t>(count) >= records.size()) return -1;
    for (int i = 1; i <= count; ++i) {
        if (!hlist_parse_record(*file, pos, name_width, records[static_cast<std::size_t>(i)])) return -1;
    }
    records[0] = head;
    return 0;
}

int append_hlist(SpectrumHeader* header, std::span<const UserPeak> records, int append) {
    if (!header) return -1;
    if (header->status_bits & kFbStatusUnwritable) return 0;
    // A count of 0 writes nothing, even with append 0; clearing a stored list is the job of
    // write_empty_hlist.
    if (records.empty() || records[0].number == 0) return 0;
    const int count = hlist_record_count(records);
    if (count < 0) return -1;

    if (append == 0) return hlist_store(header, hlist_format(records, count));

    std::vector<UserPeak> list;
    try {
        list.assign(kHlistCapacity, UserPeak{});
    } catch (const std::bad_alloc&) {
        error_process_file(16);
        return -1;
    }
    // Appending needs a readable list: without one the call fails rather than starting a new file.
    if (read_hlist(header, list) != 0) return -1;
    const int existing = list[0].number;
    int take = count;
    // With 16,370 entries stored and 20 new ones, 16,380 - 16,370 - 20 is -10, so only the first
    // 10 are taken. A list already at or over the limit takes none and is not rewritten.
    if (kHlistAppendLimit - existing - count < 0) {
        take = std::max(0, kHlistAppendLimit - existing);
        char text[64];
        std::snprintf(text, sizeof text, "Warning: overflow, can only append %d hypos", take);
        msg_info(text);
    }
    if (take == 0) return 0;
    std::copy_n(records.begin() + 1, take, list.begin() + existing + 1);
    list[0].number = static_cast<std::int16_t>(existing + take);
    // The whole file is written anew with the current tag, so a list read with 24-byte names is
    // stored with the wider ones.
    return hlist_store(header, hlist_format(list, existing + take));
}

int write_vlist(SpectrumHeader* header, std::span<const VolumeRecord> records) {
    if (!header) return -1;
    if (header->status_bits & kFbStatusUnwritable) return 0;
    if (records.empty()) return -1;
    const int count = records[0].count;
    if (count < 0 || static_cast<std::size_t>(count) >= records.size()) return -1;
    char name[kFbPathSize + 16];
    if (vlist_file_name(header, name, sizeof name) != 0) return -1;
    // Record 0 goes to disk as well, so a count of 0 still writes one record.
    const auto bytes = std::as_bytes(records.first(static_cast<std::size_t>(count) + 1));
    const std::int64_t n = io_write_data_file(header, name, bytes, static_cast<std::int64_t>(bytes.size()), 0);
    if (n != static_cast<std::int64_t>(bytes.size())) {
        // Unlike hlist_store, a failed write clears the bit even if an older file is still there.
        header->status_bits &= ~kFbStatusVl;
        return -1;
    }
    header->status_bits |= kFbStatusVl;
    return static_cast<int>(n);
}

int write_empty_hlist(SpectrumHeader* header) {
    if (!header) return -1;
    if (header->status_bits & kFbStatusUnwritable) return 0;
    // A zeroed header record with count 0 goes straight to hlist_store, since append_hlist would
    // return before writing.
    const UserPeak head{};
    return hlist_store(header, hlist_format(std::span<const UserPeak>(&head, 1), 0));
}
