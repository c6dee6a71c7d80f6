// The pattern file "$##980301": reader, writer and in-place update.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "data/dump_lib.h"
#include "patterns/pattern.h"
#include "platform/file_replace.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/checked_number.h"

namespace {

constexpr int kLineSize = 256;

// Coordinates of an item line: DIM 1 two, DIM 3 six, any other four.
int line_coordinates(int dim) { return dim == 1 ? 2 : dim == 3 ? 6 : 4; }

// The high bound of coordinate pair k of an item line (low follows it).
float* line_pair(PatternItem& it, int dim, int k) {
    // A 1D item uses the w2 bounds, not w1. In the other dimensions the pairs follow the order w1,
    // w2, w3 on the line.
    if (dim == 1) return &it.w2_high;
    return k == 0 ? &it.w1_high : k == 1 ? &it.w2_high : &it.w3_high;
}

bool starts_with(const char* line, const char* key) { return std::strncmp(line, key, std::strlen(key)) == 0; }

bool end_of_line(char c) { return c == '\0' || c == '\n' || c == '\r'; }

// The value of a keyword line: after the keyword (and the rest of its word:
// "DIMENSION" is a DIM line) and blanks an "=" and blanks, then the rest of
// the line; "" without "=".
std::string key_value(const char* line, const char* key) {
    // Skips what is left of the keyword. For key "DIM" and the line "DIMENSION = 3" it passes
    // "ENSION", the blanks and "=" and returns "3".
    const char* s = line + std::strlen(key);
    while (*s != ' ' && *s != '=' && !end_of_line(*s)) ++s;
    while (*s == ' ') ++s;
    // A blank followed by anything but "=" ends the search, so free text after a keyword gives an
    // empty value.
    if (*s != '=') return {};
    ++s;
    while (*s == ' ') ++s;
    const char* e = s;
    while (!end_of_line(*e)) ++e;
    // Blanks at the end of the line remain part of the value.
    return std::string(s, e);
}

void set_text(char* field, const std::string& value) { str_copy_n(field, value.c_str(), kPatternTextSize); }

int key_number(const char* line, const char* key) {
    const double v = std::strtod(key_value(line, key).c_str(), nullptr);
    // Written as a negated range test so that NaN also gives 0. Text without a number gives 0 as
    // well, since strtod returns 0 for it.
    if (!(v > std::numeric_limits<int>::min() && v < std::numeric_limits<int>::max())) return 0;
    int n = 0;
    truncate_to(v, &n);
    return n;
}

// kNone means that no further PATTERN line was found, kBroken that a header began but has no name
// or no ITEMS line. Callers use the difference to tell the end of the patterns from damage.
enum class HeaderStatus { kRead, kNone, kBroken, kNoStream };

// Skips to the next PATTERN line and reads the header up to ITEMS.
HeaderStatus read_header(Pattern* h, std::FILE* stream) {
    if (!stream) return HeaderStatus::kNoStream;
    *h = Pattern{};
    // The dimension assumed when the header has no DIM line.
    h->dim = 2;
    char line[kLineSize];
    bool started = false;
    while (std::fgets(line, sizeof line, stream)) {
        if (!started) {
            // Everything before the first PATTERN line is skipped, including the version line,
            // blank lines and the unread items of a dropped pattern.
            if (!starts_with(line, "PATTERN")) continue;
            started = true;
            set_text(h->name, key_value(line, "PATTERN"));
            continue;
        }
        // A second PATTERN line before ITEMS replaces the name but keeps the other fields read so
        // far.
        if (starts_with(line, "PATTERN")) set_text(h->name, key_value(line, "PATTERN"));
        else if (starts_with(line, "GROUP")) set_text(h->group, key_value(line, "GROUP"));
        else if (starts_with(line, "COOR-FILE")) set_text(h->coor_file, key_value(line, "COOR-FILE"));
        else if (starts_with(line, "DESCRIPTION")) set_text(h->description, key_value(line, "DESCRIPTION"));
        else if (starts_with(line, "AUTHOR")) set_text(h->author, key_value(line, "AUTHOR"));
        else if (starts_with(line, "DIM")) h->dim = key_number(line, "DIM");
        else if (starts_with(line, "ORIGIN")) h->origin = key_number(line, "ORIGIN");
        else if (starts_with(line, "ITEMS")) {
            // ITEMS ends the header, since item lines follow directly; keywords after it would be
            // read as items.
            h->count = key_number(line, "ITEMS");
            return h->name[0] ? HeaderStatus::kRead : HeaderStatus::kBroken;
        }
    }
    return started ? HeaderStatus::kBroken : HeaderStatus::kNone;
}

// One item line: its numbers, then the name after as many blank-separated
// fields. false when the line holds too few numbers.
bool parse_item_line(const char* line, int dim, PatternItem* it) {
    *it = PatternItem{};
    const int coordinates = line_coordinates(dim);
    // Room for the largest case, six coordinates and the value.
    float values[7] = {};
    const char* s = line;
    for (int k = 0; k <= coordinates; ++k) {
        char* end = nullptr;
        const double v = std::strtod(s, &end);
        // strtod moves nothing when it finds no number, which marks a line with too few of them.
        if (end == s) return false;
        values[k] = static_cast<float>(v);
        s = end;
    }
    for (int k = 0; k < coordinates / 2; ++k) {
        float* b = line_pair(*it, dim, k);
        // b[1] reaches the low bound, so each high and low member must stay next to each other in
        // PatternItem.
        b[0] = values[2 * k];
        b[1] = values[2 * k + 1];
    }
    it->value = values[coordinates];
    // Starts again from the beginning of the line and skips coordinates + 1 fields. For DIM 2,
    // "8.5 8.1 120 118 1 Ala 12" gives w1 8.5 to 8.1, w2 120 to 118, value 1 and the name "Ala
    // 12", blanks included.
    const char* n = line;
    for (int field = 0; field <= coordinates; ++field) {
        while (*n == ' ') ++n;
        while (*n != ' ' && !end_of_line(*n)) ++n;
    }
    while (*n == ' ') ++n;
    const char* e = n;
    while (!end_of_line(*e)) ++e;
    str_copy_n(it->name, std::string_view(n, static_cast<std::size_t>(e - n)), kPatternTextSize);
    return true;
}

// Reads the next pattern: 1 read, 0 no further header (complete: the end of
// the stream), -1 dropped (message shown), -3 out of memory.
int read_next(std::FILE* stream, PatternPtr* out, bool* at_end) {
    Pattern header;
    const HeaderStatus status = read_header(&header, stream);
    if (status != HeaderStatus::kRead) {
        *at_end = status == HeaderStatus::kNone;
        return 0;
    }
    const int declared = header.count;
    // The pattern is created with count 0 and gets the declared count afterwards, so a wrong ITEMS
    // number does not decide how much memory is requested.
    header.count = 0;
    PatternPtr p(pattern_new(&header));
    if (!p) return -3;
    p->count = declared;
    const int r = pattern_read_items(p.get(), stream);
    if (r == -3) return -3;
    // The stream stays behind the line that failed; the next call searches from there for another
    // PATTERN line.
    if (r != 1) {
        char text[160];
        std::snprintf(text, sizeof text, "Pattern read failed for %s %d \n", header.name, declared);
        msg_info(text);
        return -1;
    }
    *out = std::move(p);
    return 1;
}

void put_malloc_failed() {
    std::fputs("Pattern: malloc failed\n", stdout);
    std::fflush(stdout);
}

}  // namespace

std::string pattern_number_text(double value, int width, int precision) {
    char text[64];
    // Two-digit exponents are widened to three digits. With width 8 and precision 2, 120 prints as
    // " 1.2e+02", becomes " 1.2e+002" and loses one leading blank to fit 8 again: "1.2e+002".
    std::snprintf(text, sizeof text, "%*.*g", width, precision, value);
    std::string s = text;
    const std::size_t e = s.find('e');
    if (e != std::string::npos && e + 1 < s.size() && (s[e + 1] == '+' || s[e + 1] == '-')) {
        std::size_t digits = 0;
        while (e + 2 + digits < s.size() && s[e + 2 + digits] >= '0' && s[e + 2 + digits] <= '9') ++digits;
        if (digits == 2) {
            s.insert(e + 2, "0");
            // Only a padding blank is removed; a text without one grows beyond the width rather
            // than losing a digit.
            if (width > 0 && static_cast<int>(s.size()) > width && s[0] == ' ') s.erase(0, 1);
        }
    }
    return s;
}

int pattern_read_header(Pattern* header, std::FILE* stream) {
    if (!stream) return -2;
    if (!header) return -1;
    return read_header(header, stream) == HeaderStatus::kRead ? 1 : -1;
}

int pattern_read_items(Pattern* p, std::FILE* stream) {
    if (!p || !stream) return -1;
    const int n = p->count;
    if (n < 0) return -1;
    // Items are collected here and moved into the pattern only after every line was parsed, so a
    // short or bad file leaves the pattern's own items alone. The vector grows with the lines
    // found, not with the declared count.
    std::vector<PatternItem> items;
    char line[kLineSize];
    try {
        for (int i = 0; i < n; ++i) {
            if (!std::fgets(line, sizeof line, stream)) return -1;
            PatternItem it;
            if (!parse_item_line(line, p->dim, &it)) return -2;
            items.push_back(std::move(it));
        }
    } catch (const std::bad_alloc&) {
        return -3;
    }
    // The count still holds the declared number without items behind it, so it goes to 0 before
    // pattern_resize sets up the real size.
    p->count = 0;
    if (!pattern_resize(p, n)) return -3;
    std::move(items.begin(), items.end(), p->items.begin());
    pattern_normalise(p);
    return 1;
}

int pattern_read_all(Pattern** out, int max, std::FILE* stream) {
    if (!out || !stream) return 0;
    int n = 0;
    bool at_end = false;
    while (n < max) {
        PatternPtr p;
        const int r = read_next(stream, &p, &at_end);
        if (r == 0) break;
        if (r == -3) {
            put_malloc_failed();
            // The patterns already handed out are freed, so after a return of 0 the caller must
            // not use the entries of out.
            for (int i = 0; i < n; ++i) pattern_free(out[i]);
            return 0;
        }
        // A dropped pattern takes no slot, so the entries of out stay contiguous. Each one
        // released here belongs to the caller.
        if (r == 1) out[n++] = p.release();
    }
    return n;
}

int pattern_read_every(std::vector<PatternPtr>* out, std::FILE* stream, bool* complete) {
    bool dropped = false;
    bool at_end = false;
    // Cleared before any return, so an early exit or lack of memory counts as incomplete.
    if (complete) *complete = false;
    if (!out || !stream) return 0;
    try {
        for (;;) {
            PatternPtr p;
            const int r = read_next(stream, &p, &at_end);
            if (r == 0) break;
            if (r == -3) {
                put_malloc_failed();
                out->clear();
                return 0;
            }
            if (r == -1) dropped = true;
            if (r == 1) out->push_back(std::move(p));
        }
    } catch (const std::bad_alloc&) {
        put_malloc_failed();
        out->clear();
        return 0;
    }
    // True only when the search ended without an open header and no pattern was dropped.
    // pattern_file_update relies on this before it rewrites a file.
    if (complete) *complete = at_end && !dropped;
    return static_cast<int>(out->size());
}

int pattern_write_header(const Pattern* p, std::FILE* stream) {
    if (!stream) return -2;
    if (!p) return -1;
    const auto text = [stream](const char* key, const char* value) { std::fprintf(stream, "%-14s= %s\n", key, value); };
    text("PATTERN", p->name);
    text("GROUP", p->group);
    text("DESCRIPTION", p->description);
    text("AUTHOR", p->author);
    text("DIM", pattern_number_text(p->dim, 0, 6).c_str());
    text("ORIGIN", pattern_number_text(p->origin, 0, 6).c_str());
    text("ITEMS", pattern_number_text(p->count, 0, 6).c_str());
    return std::ferror(stream) ? -1 : 1;
}

int pattern_write(const Pattern* p, std::FILE* stream) {
    if (!stream || !p) return -1;
    if (pattern_write_header(p, stream) != 1) return -1;
    const int coordinates = line_coordinates(p->dim);
    const int n = std::min<int>(std::max(p->count, 0), static_cast<int>(p->items.size()));
    for (int i = 0; i < n; ++i) {
        // A copy, because line_pair takes a modifiable item while the pattern is const.
        PatternItem it = p->items[static_cast<std::size_t>(i)];
        for (int k = 0; k < coordinates / 2; ++k) {
            const float* b = line_pair(it, p->dim, k);
            std::fprintf(stream, "%8.4f %8.4f ", static_cast<double>(b[0]), static_cast<double>(b[1]));
        }
        // The value is written with two significant digits, so 0.1234 comes back from the file as
        // 0.12.
        std::fprintf(stream, "%s %s\n", pattern_number_text(it.value, 8, 2).c_str(), it.name);
    }
    return std::ferror(stream) ? -1 : 1;
}

int pattern_write_all(Pattern* const* list, std::FILE* stream, int n) {
    if (!stream) return -1;
    std::fprintf(stream, "%s\n\n", kPatternFileVersion);
    for (int i = 0; list && i < n; ++i) {
        // Null entries are skipped and do not count as an error.
        if (!list[i]) continue;
        if (pattern_write(list[i], stream) != 1) return -1;
        std::fputs("\n\n", stream);
    }
    return std::ferror(stream) ? -1 : 1;
}

namespace {

// The update's text: the file's patterns (same-named given ones in their
// place), then the given ones not in the file.
bool update_text(const std::vector<PatternPtr>& old, Pattern* const* list, int n, std::string* out) {
    MemoryStream m;
    std::FILE* f = m.get();
    if (!f) return false;
    std::fprintf(f, "%s\n\n", kPatternFileVersion);
    for (const PatternPtr& p : old) {
        // A given pattern replaces the one of the same name at its old position, so the order of
        // the file is kept.
        const Pattern* q = pattern_find_by_name(list, n, p->name);
        if (pattern_write(q ? q : p.get(), f) != 1) return false;
        std::fputs("\n\n", f);
    }
    for (int i = 0; i < n; ++i) {
        if (!list[i]) continue;
        bool in_file = false;
        // Names are compared with the old patterns only, which were all handled by the loop above;
        // a match must not be written twice.
        for (const PatternPtr& p : old) in_file = in_file || std::strcmp(p->name, list[i]->name) == 0;
        if (in_file) continue;
        if (pattern_write(list[i], f) != 1) return false;
        std::fputs("\n\n", f);
    }
    return m.take(out);
}

// Creates the file through the file service with the whole list; a file
// that could not be written completely is not made (an older one stays).
int create_with(Pattern* const* list, int n, const char* path) {
    char name[kFileNameSize];
    // A path that does not fit is refused, as a shortened copy would name a different file.
    if (std::strlen(path) >= sizeof name) return 0;
    str_copy_n(name, path, sizeof name);
    return io_ask_replace_file(nullptr, name, 0, nullptr,
                               [&](std::FILE* out) { return pattern_write_all(list, out, n) == 1; }) == 1
               ? 1
               : 0;
}

}  // namespace

int pattern_write_all_text(Pattern* const* list, int n, std::string* out) {
    if (!out) return -1;
    out->clear();
    MemoryStream m;
    // get() is tested before anything is written, and take() comes last because the text is
    // complete only then. On any failure out is left empty.
    if (!m.get() || pattern_write_all(list, m.get(), n) != 1 || !m.take(out)) {
        out->clear();
        return -1;
    }
    return 1;
}

int pattern_file_update(Pattern* const* list, int n, const char* path) {
    if (!path || !path[0] || n < 0 || (n > 0 && !list)) return 0;
    std::string text;
    std::FILE* in = std::fopen(path, "r");
    if (!in) {
        // Only a missing file is made anew; one that exists stays as it is.
        if (errno != ENOENT) return 0;
        return create_with(list, n, path);
    }
    std::vector<PatternPtr> old;
    bool complete = false;
    pattern_read_every(&old, in, &complete);
    // Closed before the replacement further down, since some platforms do not replace a file that
    // is still open.
    std::fclose(in);
    // Rewriting from an incomplete list would delete the patterns that could not be read, so the
    // file is left alone and the user is told.
    if (!complete) {
        file_error("Pattern file not updated: it holds patterns that could not be read", path);
        return 0;
    }
    // The whole new text is built in memory first; if that fails, the short circuit keeps
    // replace_file_atomically from being called.
    if (!update_text(old, list, n, &text) || replace_file_atomically(path, text) != 0) return 0;
    file_history_add(path, "Pattern file updated");
    return 1;
}
