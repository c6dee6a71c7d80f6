/*
 * Turns the bytes of a parameter file, text or binary, into a parameter table. par_read_file
 * collects the bytes from a stream and hands them to par_read_bytes, which passes those starting
 * with "A000" to par_read_binary and otherwise checks the header and walks the labels. Both paths
 * gather descriptors and out-of-line records in a PtableParts and finish with ptable_assemble. The
 * program table is only looked up: each entry's link holds the index of the program entry of the
 * same name, or 0, and copying values over is left to the caller.
 */
#include "data/par/parjc_rd.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "data/par/parutil.h"

namespace {

constexpr std::size_t npos = std::string_view::npos;
// A file larger than this is not a parameter file of any kind.
constexpr std::size_t kParFileMax = std::size_t{16} << 20;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view trim_trailing(std::string_view v) {
    while (!v.empty() && is_blank(v.back())) v.remove_suffix(1);
    return v;
}

// Unlike trim_trailing this stops at line breaks, so a value that begins on the next line keeps
// its leading newline.
std::string_view trim_leading(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    return v;
}

// Start of the next label ("##" or "::") at or after i; "$$" comments are
// skipped. npos when there is none.
std::size_t next_label(std::string_view s, std::size_t i) {
    // A marker needs two characters, so a single "#" or ":" at the very end is not a label.
    while (i + 1 < s.size()) {
        const char c = s[i], d = s[i + 1];
        if (c == '$' && d == '$') {
            i = s.find('\n', i);
            if (i == npos) return npos;
            continue;
        }
        if ((c == '#' && d == '#') || (c == ':' && d == ':')) return i;
        ++i;
    }
    return npos;
}

struct Value {
    std::string text;
    std::size_t end = 0;  // the next label or the end of the text
    bool too_long = false;
};

// The value that starts at i: up to the next "##" or "::" outside angle
// brackets; "$$" comments dropped up to their line end; CR LF read as LF.
Value scan_value(std::string_view s, std::size_t i) {
    Value v;
    bool bracket = false;
    const std::size_t n = s.size();
    while (i < n) {
        const char c = s[i];
        const char d = i + 1 < n ? s[i + 1] : '\0';
        if (!bracket) {
            if ((c == '#' && d == '#') || (c == ':' && d == ':')) break;
            if (c == '$' && d == '$') {
                // Stops in front of the line end, which stays in the value: "5 $$ note" followed
                // by CR LF and "6" gives "5 ", a newline and "6".
                while (i < n && s[i] != '\n' && !(s[i] == '\r' && i + 1 < n && s[i + 1] == '\n'))
                    ++i;
                continue;
            }
            if (c == '<') bracket = true;
        } else if (c == '>') {
            bracket = false;
        }
        char out = c;
        if (c == '\r' && d == '\n') {
            out = '\n';
            ++i;
        }
        ++i;
        // Past the limit characters are dropped but the scan goes on, so that end still points to
        // the next label.
        if (v.text.size() < kParValueMax + 1)
            v.text += out;
        else
            v.too_long = true;
    }
    // One character more than kParValueMax is stored, so a text that is exactly one too long is
    // caught here although nothing was dropped.
    if (v.text.size() > kParValueMax) v.too_long = true;
    v.end = i;
    return v;
}

struct Label {
    bool parameter = false;  // "##$" or "::"
    std::string name;        // blanks skipped, at most 31 characters
    std::size_t value = 0;   // behind the "="
    bool ok = false;
};

// The position at must come from next_label, so that both marker characters exist. "## TITLE =x"
// gives the name "TITLE", and "##$A B=5" gives the parameter "AB".
Label parse_label(std::string_view s, std::size_t at) {
    Label l;
    std::size_t k = at + 2;
    if (s[at] == ':') {
        l.parameter = true;
    } else if (k < s.size() && s[k] == '$') {
        l.parameter = true;
        ++k;
    }
    while (k < s.size()) {
        const char c = s[k];
        if (c == '=') {
            l.ok = true;
            l.value = k + 1;
            break;
        }
        // The "=" must stand on the label's own line; a line end or a new "##" before it leaves ok
        // false.
        if (c == '\n' || c == '\r') break;
        if (c == '#' && k + 1 < s.size() && s[k + 1] == '#') break;
        if (c != ' ' && c != '\t' && l.name.size() < 31) l.name += c;
        ++k;
    }
    // Without "=" the value position is where parsing stopped. It lies at least two characters
    // behind the start, so a caller that searches on from there always advances.
    if (!l.ok) l.value = k;
    return l;
}

std::string header_text(const std::string& value) {
    std::string_view v = trim_trailing(trim_leading(value));
    return std::string(v.substr(0, kParHeaderTextMax));
}

bool in_list(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

uint32_t element_size(uint32_t base) { return base == kParBaseDouble ? 8 : 4; }

// A text value: after "<" up to ">" (or the end); without "<" the value less
// its outer blanks.
std::string_view text_of(std::string_view v) {
    const std::size_t lt = v.find('<');
    if (lt == npos) return trim_trailing(trim_leading(v));
    v.remove_prefix(lt + 1);
    const std::size_t gt = v.find('>');
    return gt == npos ? v : v.substr(0, gt);
}

// Typed scalar: the descriptor keeps the program's value when nothing can be
// read.
void read_scalar(ParameterDescriptor& d, std::string_view v) {
    const char* p = v.data();
    const char* end = v.data() + v.size();
    switch (par_base_type(d.type)) {
    case kParBaseInt:
    case kParBaseChoice: {
        int32_t x;
        if (par_read_int(p, end, &x)) par_set_value_int(d, x);
        break;
    }
    case kParBaseFloat: {
        double x;
        if (par_read_double(p, end, &x)) par_set_value_float(d, static_cast<float>(x));
        break;
    }
    case kParBaseDouble: {
        double x;
        if (par_read_double(p, end, &x)) par_set_value_double(d, x);
        break;
    }
    case kParBaseYesNo: {
        while (p < end && is_blank(*p)) ++p;
        // strchr also finds the terminating NUL of its list, so the test of *p keeps a NUL byte
        // from counting as yes. Only the first non-blank character matters: "yes" gives 1, "no"
        // gives 0.
        if (p < end) par_set_value_int(d, std::strchr("1JTWYjtwy", *p) && *p ? 1 : 0);
        break;
    }
    default: break;
    }
}

// Typed out-of-line value: its data, and d.size set to the bytes read for an
// array.
std::vector<unsigned char> read_out_of_line(ParameterDescriptor& d, std::string_view v) {
    const uint32_t base = par_base_type(d.type);
    if (base == kParBaseText) {
        // The zero-filled buffer keeps the full d.size, and at most d.size - 1 characters are
        // copied, so the text always ends in a NUL.
        std::vector<unsigned char> data(d.size, 0);
        if (d.size > 0) {
            std::string_view t = text_of(v);
            std::memcpy(data.data(), t.data(), std::min<std::size_t>(t.size(), d.size - 1));
        }
        return data;
    }
    const char* p = v.data();
    const char* end = v.data() + v.size();
    while (p < end && is_blank(*p)) ++p;
    // Skips a dimension prefix such as "(0..3)" before the numbers. Without the closing bracket p
    // stays on "(", no number can be read and the array comes out empty.
    if (p < end && *p == '(') {
        const char* close = static_cast<const char*>(std::memchr(p, ')', end - p));
        if (close) p = close + 1;
        while (p < end && is_blank(*p)) ++p;
    }
    if (p < end && *p == '<') ++p;
    const uint32_t es = element_size(base);
    // On entry d.size is the program's room in bytes and so the upper limit; further numbers in
    // the file are ignored.
    const std::size_t capacity = d.size / es;
    std::vector<unsigned char> data;
    data.reserve(capacity * es);
    for (std::size_t k = 0; k < capacity; ++k) {
        unsigned char bytes[8];
        if (base == kParBaseFloat || base == kParBaseDouble) {
            double x;
            if (!par_read_double(p, end, &x)) break;
            if (base == kParBaseFloat) {
                const float f = static_cast<float>(x);
                std::memcpy(bytes, &f, 4);
            } else {
                std::memcpy(bytes, &x, 8);
            }
        } else {
            int32_t x;
            if (!par_read_int(p, end, &x)) break;
            std::memcpy(bytes, &x, 4);
        }
        data.insert(data.end(), bytes, bytes + es);
    }
    // Shrinks the size to what was read: a float array with d.size 32 has room for 8 elements, and
    // three numbers in the file leave d.size at 12. Reading stops at the first text that is not a
    // number, such as the closing ">".
    d.size = static_cast<uint32_t>(data.size());
    return data;
}

// Puts the little-endian value together byte by byte, so neither the host's byte order nor the
// alignment of p matters.
uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

// Reads one number and moves p behind it; on failure p and *out stay as they were, which lets
// callers stop or keep a default. Not-a-number is read as 0.
bool par_read_double(const char*& p, const char* end, double* out) {
    const char* q = p;
    while (q < end && is_blank(*q)) ++q;
    // The text has no terminating NUL, so the remaining length is checked before the compare.
    auto starts = [&](const char* w) {
        const std::size_t n = std::strlen(w);
        return static_cast<std::size_t>(end - q) >= n && std::memcmp(q, w, n) == 0;
    };
    // Takes the rest of the word along, so "infinity" is used up whole and leaves no "inity" for
    // the next read.
    auto skip_word = [&](const char* r) {
        while (r < end && !is_blank(*r)) ++r;
        return r;
    };
    constexpr double kInf = std::numeric_limits<double>::infinity();
    if (starts("inf") || starts("Inf")) {
        *out = kInf;
        p = skip_word(q);
        return true;
    }
    if (starts("-inf") || starts("-Inf")) {
        *out = -kInf;
        p = skip_word(q);
        return true;
    }
    if (starts("nan") || starts("NaN")) {
        *out = 0.0;
        p = skip_word(q);
        return true;
    }
    const char* r = q;
    // from_chars does not accept a leading "+".
    if (r < end && *r == '+') ++r;
    double v = 0.0;
    auto [ptr, ec] = std::from_chars(r, end, v, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Too large becomes infinity, too small zero.
        const char* e = std::find_if(r, ptr, [](char c) { return c == 'e' || c == 'E'; });
        // from_chars leaves v unchanged when the number is out of range, so the sign of the
        // exponent decides: "1e-999" becomes 0 and "-1e999" becomes minus infinity.
        const bool tiny = e != ptr && e + 1 < ptr && e[1] == '-';
        v = tiny ? 0.0 : (*r == '-' ? -kInf : kInf);
    } else if (ec != std::errc()) {
        return false;
    }
    q = ptr;
    // In "-1.#INF" from_chars reads -1 and stops at "#INF"; the sign of that 1 selects the
    // infinity.
    if (end - q >= 4 && std::memcmp(q, "#INF", 4) == 0 && (v == 1.0 || v == -1.0)) {
        v = v > 0 ? kInf : -kInf;
        q = skip_word(q);
    } else if (end - q >= 4 && std::memcmp(q, "#IND", 4) == 0) {
        q = skip_word(q);
    }
    // Spellings not caught by the word tests, such as "-nan", are accepted by from_chars and
    // become 0 here as well.
    if (std::isnan(v)) v = 0.0;
    *out = v;
    p = q;
    return true;
}

// Reads one decimal integer and clamps it to 32 bits: "3000000000" gives 2147483647. "12.5" gives
// 12 and leaves p at ".5", where the next integer read fails. On failure p and *out are unchanged.
bool par_read_int(const char*& p, const char* end, int32_t* out) {
    const char* q = p;
    while (q < end && is_blank(*q)) ++q;
    // The "+" is skipped because from_chars refuses it, but not in front of "-", so "+-5" stays
    // unreadable.
    if (q < end && *q == '+' && q + 1 < end && q[1] != '-') ++q;
    long long v = 0;
    auto [ptr, ec] = std::from_chars(q, end, v, 10);
    if (ec == std::errc::result_out_of_range) {
        // Even long long overflowed and v was not set, so the sign alone picks the limit.
        v = *q == '-' ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    } else if (ec != std::errc()) {
        return false;
    }
    v = std::clamp<long long>(v, std::numeric_limits<int32_t>::min(),
                              std::numeric_limits<int32_t>::max());
    *out = static_cast<int32_t>(v);
    p = ptr;
    return true;
}

// Checks that the first label is "##TITLE=" and collects the header texts up to the first
// parameter or "##END=". rest receives the position of that label, or the text length when there
// is none. A missing ORIGIN or OWNER leaves its string empty, and a repeated one overwrites the
// earlier text.
int par_read_header(std::string_view text, std::size_t* rest, std::string* origin,
                    std::string* owner) {
    if (origin) origin->clear();
    if (owner) owner->clear();
    if (text.empty()) return kParErrEmpty;
    std::size_t at = next_label(text, 0);
    if (at == npos || text[at] != '#') return kParErrFormat;
    Label first = parse_label(text, at);
    if (first.parameter || !first.ok || first.name != "TITLE") return kParErrFormat;
    std::size_t pos = text.size();
    while (at != npos) {
        Label l = parse_label(text, at);
        if (l.parameter || (l.ok && l.name == "END")) {
            pos = at;
            break;
        }
        if (!l.ok) {
            // A label without "=" is passed over instead of failing the file.
            at = next_label(text, l.value);
            continue;
        }
        Value v = scan_value(text, l.value);
        if (l.name == "ORIGIN" && origin) *origin = header_text(v.text);
        if (l.name == "OWNER" && owner) *owner = header_text(v.text);
        at = next_label(text, v.end);
    }
    if (rest) *rest = pos;
    return 0;
}

int par_read_bytes(std::string_view bytes, ParameterTable& file_table,
                   const ParameterTable& program, const char* what, std::string* origin,
                   std::string* owner) {
    if (origin) origin->clear();
    if (owner) owner->clear();
    if (bytes.empty()) return kParErrEmpty;
    // The name of the first index entry marks a binary file. These have no text header, so origin
    // and owner stay empty.
    if (bytes.substr(0, 4) == "A000") return par_read_binary(bytes, file_table, program);
    std::size_t at = 0;
    int rc = par_read_header(bytes, &at, origin, owner);
    if (rc != 0) return rc;

    // With a class every parameter known to the program is read with its type; with a list only
    // the listed ones are, and the rest are kept as raw text.
    const bool by_class = what && what[0] == '$';
    const std::vector<std::string> listed = by_class ? std::vector<std::string>{}
                                                     : par_split_names(what);
    PtableParts parts;
    // Counts two descriptors more than the parameters read, the same allowance as the "+ 2" in
    // par_read_binary.
    std::size_t index_bytes = 2 * kPtableDescriptorSize;
    at = next_label(bytes, at);
    while (at != npos) {
        Label l = parse_label(bytes, at);
        if (!l.ok) {
            at = next_label(bytes, l.value);
            continue;
        }
        if (!l.parameter && l.name == "END") break;
        Value v = scan_value(bytes, l.value);
        // Moved on before the checks below, so that each continue already stands at the next
        // label.
        at = next_label(bytes, v.end);
        // Other "##" labels between the parameters are ignored, even when their value is too long.
        if (!l.parameter || l.name.empty()) continue;
        if (v.too_long) return kParErrHugeArray;

        // The name is cut to the length a table name can have before it is looked up; the raw text
        // below keeps up to 31 characters.
        const std::string name15 = l.name.substr(0, kPtableNameSize - 1);
        const int pi = ptable_find(program, name15.c_str());
        ParameterDescriptor d{};
        if (pi > 0 && (by_class || in_list(listed, name15))) {
            // Starts from the program's descriptor, which supplies the type, the size limit and,
            // for a scalar, the value that remains when the text cannot be read.
            d = ptable_entry(program, pi);
            d.link = static_cast<uint32_t>(pi);
            if (d.type & kParOutOfLine) {
                // Checked first because the buffers of read_out_of_line are sized from d.size.
                if (d.size > kParReadAreaMax) return kParErrTooMany;
                std::vector<unsigned char> data = read_out_of_line(d, v.text);
                // Must follow read_out_of_line, which sets d.size to the bytes really read. The
                // entry's own value then becomes the offset of its record in parts.values.
                const std::size_t off = ptable_append_record(parts.values, d, data);
                std::memset(d.value, 0, sizeof d.value);
                par_set_value_int(d, static_cast<int32_t>(off));
            } else {
                read_scalar(d, v.text);
            }
        } else {
            // Rebuilds the line as text: "##$FOO=  5" and "::FOO=5" both become "##$FOO= 5". The
            // link stays 0, which tells getpar that there is no program entry to copy to.
            std::string raw = "##$" + l.name + "= ";
            raw += trim_trailing(trim_leading(v.text));
            par_set_name(d, name15);
            d.size = static_cast<uint32_t>(raw.size());
            d.type = par_type_word(0, kParBaseRaw, true);
            const std::size_t off = ptable_append_record(
                parts.values, d,
                std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(raw.data()),
                                               raw.size()));
            par_set_value_int(d, static_cast<int32_t>(off));
        }
        // A name that occurs twice in the file is appended twice.
        parts.entries.push_back(d);
        index_bytes += kPtableDescriptorSize;
        if (index_bytes > kParReadAreaMax || parts.values.size() > kParReadAreaMax)
            return kParErrTooMany;
    }
    return ptable_assemble(parts, file_table);
}

int par_read_file(std::FILE* stream, ParameterTable& file_table, const ParameterTable& program,
                  const char* what, std::string* origin, std::string* owner) {
    std::string bytes;
    char buf[16384];
    while (true) {
        const std::size_t n = std::fread(buf, 1, sizeof buf, stream);
        bytes.append(buf, n);
        // A short read means the end or an error; ferror below tells them apart.
        if (n < sizeof buf) break;
        if (bytes.size() > kParFileMax) return kParErrTooMany;
        // Reading on would be useless, since par_read_binary refuses this size in any case.
        if (bytes.size() >= 4 && bytes.compare(0, 4, "A000") == 0 && bytes.size() >= kParBinaryMax)
            break;
    }
    if (std::ferror(stream)) {
        par_err_set_errno(errno);
        return kParErrSystem;
    }
    return par_read_bytes(bytes, file_table, program, what, origin, owner);
}

// Reads two consecutive lists: 28-byte index entries (16 bytes of name, then size, type and a
// value word) up to "ZZ00", and records with a 24-byte head (name, size, type) and their data up
// to "ENDE". Entries and records are then matched by name. If either end mark is missing, the walk
// runs out of bytes and gives kParErrFormat.
int par_read_binary(std::string_view bytes, ParameterTable& file_table,
                    const ParameterTable& program) {
    if (bytes.size() >= kParBinaryMax) return kParErrTooMany;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    constexpr std::size_t kEntry = 28, kHead = 24;

    struct Entry {
        std::string name;
        uint32_t size, type, word;
    };
    std::vector<Entry> entries;
    std::size_t off = 0;
    while (true) {
        if (off + kEntry > n) return kParErrFormat;
        const char* nm = reinterpret_cast<const char*>(b + off);
        // strnlen bounds the name, because one that fills its field has no NUL.
        Entry e{std::string(nm, strnlen(nm, kPtableNameSize - 1)), le32(b + off + 16),
                le32(b + off + 20), le32(b + off + 24)};
        off += kEntry;
        const bool end = e.name == "ZZ00";
        entries.push_back(std::move(e));
        if (end) break;
    }
    struct Record {
        std::string name;
        uint32_t size, type;
        std::size_t data;
    };
    std::vector<Record> records;
    while (true) {
        if (off + kHead > n) return kParErrFormat;
        const char* nm = reinterpret_cast<const char*>(b + off);
        Record r{std::string(nm, strnlen(nm, kPtableNameSize)), le32(b + off + 16),
                 le32(b + off + 20), off + kHead};
        if (r.name == "ENDE") break;
        // Record data is padded to a multiple of 4: a size of 10 takes 12 bytes, and the padding
        // must be present too.
        const std::size_t len = (static_cast<std::size_t>(r.size) + 3) & ~std::size_t{3};
        // r.data is at most n after the check of the head, so the subtraction cannot wrap.
        if (len > n - r.data) return kParErrFormat;
        off = r.data + len;
        records.push_back(std::move(r));
    }

    PtableParts parts;
    std::size_t cursor = 0;
    for (const Entry& e : entries) {
        // The marker entries and unnamed ones carry no parameter.
        if (e.name == "A000" || e.name == "ZZ00" || e.name == "Zzzz" || e.name.empty()) continue;
        ParameterDescriptor d{};
        par_set_name(d, e.name);
        d.size = e.size;
        // Type and size come from the file here, whereas the text reader takes them from the
        // program; copy_value in getpar.cpp deals with the differences.
        d.type = e.type;
        par_set_value_int(d, static_cast<int32_t>(e.word));
        if (d.type & kParOutOfLine) {
            if (d.size > kParReadAreaMax) return kParErrTooMany;
            // Records stand in index order: continue the walk, wrap once.
            const Record* found = nullptr;
            // With records A, B, C and B just used, cursor is 2 and the search goes C, A, B.
            // Records of the same name are thus handed out in turn, and a cursor behind the last
            // record wraps to 0.
            for (std::size_t k = 0; k < records.size() && !found; ++k) {
                const std::size_t at = (cursor + k) % records.size();
                if (records[at].name.substr(0, kPtableNameSize - 1) == e.name) {
                    found = &records[at];
                    cursor = at + 1;
                }
            }
            if (found) {
                // Takes no more than the entry's size, even if the record is longer.
                const std::size_t len = std::min<std::size_t>(found->size, d.size);
                std::span<const unsigned char> data(b + found->data, len);
                const bool unprintable =
                    par_base_type(d.type) == kParBaseText &&
                    (len == 0 || !(data[0] >= 0x20 && data[0] < 0x7f));
                // A text that is empty or does not start with a printable ASCII character is
                // stored without data.
                if (unprintable) data = {};
                std::memset(d.value, 0, sizeof d.value);
                par_set_value_int(d, static_cast<int32_t>(ptable_append_record(parts.values, d, data)));
            } else {
                // Without a record the entry becomes an in-line one whose value is its index word;
                // copy_value then refuses to copy it into an out-of-line program entry.
                d.type &= ~kParOutOfLine;
            }
        }
        const int pi = ptable_find(program, std::string(par_name(d)).c_str());
        // Parameters unknown to the program stay in the table with link 0.
        d.link = pi > 0 ? static_cast<uint32_t>(pi) : 0;
        parts.entries.push_back(d);
        if ((parts.entries.size() + 2) * kPtableDescriptorSize > kParReadAreaMax ||
            parts.values.size() > kParReadAreaMax)
            return kParErrTooMany;
    }
    return ptable_assemble(parts, file_table);
}
