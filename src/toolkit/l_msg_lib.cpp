/*
 * Writes and reads the "!" header lines of text results and picks single values out of free text.
 * The writers build their lines from the clock and the login and computer names, each of which can
 * be replaced by a stored override. The readers scan line by line into caller-owned buffers and
 * report the stream position where the data begins. The key_value functions share one path:
 * value_after_key finds the key and skips the assignment characters, then the caller parses or
 * copies what follows.
 */
#include "toolkit/l_msg_lib.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <locale.h>
#include <string>
#include <string_view>

#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"

namespace {

// A longer line reaches fgets in pieces, and each piece is then treated as a line of its own.
constexpr int kLineLimit = 256;  // 255 characters and the terminator

// While this is set, both override texts are used, even when they are empty.
bool identity_overridden = false;
std::string override_user;
std::string override_host;

// Fixed time text of time_string (tests), when set.
bool time_overridden = false;
std::string override_time;

// The cast is needed because isspace is undefined for negative values, which a plain char above
// 127 can have.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The first whitespace-delimited word at or after p.
std::string_view first_word(const char* p)
{
    while (*p && is_space(*p)) ++p;
    // The result is a view into the argument, not a copy, and is empty when only blanks follow.
    const char* e = p;
    while (*e && !is_space(*e)) ++e;
    return {p, static_cast<std::size_t>(e - p)};
}

std::string_view without_line_end(std::string_view s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Numbers are always read in the C locale, whatever the process locale is.
double parse_number(const char* p)
{
    // Created at the first call and kept for the life of the process. Under a process locale with
    // a decimal comma, plain strtod would read "1.5" as 1.
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    if (!p) return 0.0;
    const double v = c_locale ? strtod_l(p, nullptr, c_locale) : std::strtod(p, nullptr);
    return v;
}

// Start of the value after key in text, or null when the key does not occur.
const char* value_after_key(const char* text, const char* key)
{
    // An empty key is refused because strstr would find it at the start of any text.
    if (!text || !key || !*key) return nullptr;
    // The key is matched as a plain substring at its first occurrence, so it also matches inside a
    // longer word; pass enough of the key to make it unique.
    const char* p = std::strstr(text, key);
    if (!p) return nullptr;
    return skip_assignment_chars(p + std::strlen(key));
}

}  // namespace

int time_string(char* buffer, std::size_t size)
{
    if (!buffer || size == 0) return 0;
    if (time_overridden) {
        str_copy_n(buffer, override_time.c_str(), size);
        return static_cast<int>(std::strlen(buffer));
    }
    // Fixed English names keep the text independent of the process locale.
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (!localtime_r(&now, &tm)) {
        buffer[0] = '\0';
        return 0;
    }
    const char* day = (tm.tm_wday >= 0 && tm.tm_wday < 7) ? kDays[tm.tm_wday] : "???";
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
    const int n = std::snprintf(buffer, size, "%s %04d-%02d-%02d %02d:%02d:%02d", day,
                                tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                tm.tm_min, tm.tm_sec);
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    // snprintf returns the length the full text needs, not what it stored: the usual 23 characters
    // in a buffer of 10 are reported as 9.
    return std::min(n, static_cast<int>(size - 1));
}

void text_header_identity_override(const char* user, const char* host)
{
    if (!user || !host) {
        identity_overridden = false;
        override_user.clear();
        override_host.clear();
        return;
    }
    identity_overridden = true;
    // The texts are copied, so the caller's strings may go away afterwards.
    override_user = user;
    override_host = host;
}

void time_string_override(const char* text)
{
    // An empty text is a valid override; only null brings the clock back.
    time_overridden = text != nullptr;
    override_time = text ? text : "";
}

const char* text_header_user(void) { return identity_overridden ? override_user.c_str() : user_name(); }
const char* text_header_host(void) { return identity_overridden ? override_host.c_str() : computer_name(); }

// The line order matters to read_text_header, which expects TITLE, DATE and FILE as the first
// three lines. A block written without a title or file therefore cannot be read back by it.
std::string text_header_text(const char* title, const char* file)
{
    char date[kTimeStringSize];
    time_string(date, sizeof date);
    const char* user = identity_overridden ? override_user.c_str() : user_name();
    const char* host = identity_overridden ? override_host.c_str() : computer_name();
    std::string out;
    if (title) out.append("! TITLE = ").append(title).append("\n");
    out.append("! DATE  = ").append(date).append("\n");
    if (file) out.append("! FILE  = ").append(file).append("\n");
    // The name may be null, which append must not receive.
    out.append("! USER  = ").append(user ? user : "").append("\n");
    out.append("! HOST  = ").append(host ? host : "").append("\n");
    out.append("!\n");
    return out;
}

int write_text_header(std::FILE* stream, const char* title, const char* file)
{
    if (!stream) return -1;
    std::fputs(text_header_text(title, file).c_str(), stream);
    return 0;
}

int write_header_values(std::FILE* stream, const char* const* names, const char* const* values)
{
    if (!stream || !names) return 0;
    // The first pass finds the longest name so that the second can line up the "=" signs: with
    // names "A" and "LONG" the first line becomes "! A    = ...".
    int width = 0;
    for (const char* const* n = names; *n; ++n)
        width = std::max(width, static_cast<int>(std::strlen(*n)));
    for (std::size_t i = 0; names[i]; ++i) {
        // A null list or entry gives an empty value. A non-null list must have a slot for every
        // name.
        const char* value = (values && values[i]) ? values[i] : "";
        std::fprintf(stream, "%s %-*s = ", "!", width, names[i]);
        std::fprintf(stream, "%s\n", value);
    }
    return 0;
}

// Outputs are filled as the lines are accepted, so after -1 the earlier ones may already hold new
// text.
long read_text_header(std::FILE* stream, char* title_out, char* date_out, char* file_out)
{
    if (!stream) return -1;
    char line[kLineLimit];

    if (!std::fgets(line, sizeof line, stream)) return -1;
    const char* eq = std::strchr(line, '=');
    if (!std::strstr(line, "TITLE") || !eq) return -1;
    // Only the first word is kept: a title "My run" is returned as "My".
    str_copy_n(title_out, first_word(eq + 1), kTextHeaderFieldSize);

    if (!std::fgets(line, sizeof line, stream)) return -1;
    eq = std::strchr(line, '=');
    if (!std::strstr(line, "DATE") || !eq) return -1;
    str_copy_n(date_out, first_word(eq + 1), kTextHeaderFieldSize);

    if (!std::fgets(line, sizeof line, stream)) return -1;
    eq = std::strchr(line, '=');
    if (!std::strstr(line, "FILE") || !eq) return -1;
    // The rest of the line is taken whole so that file names containing blanks survive; only the
    // blanks before it and the line end are dropped.
    const char* p = eq + 1;
    while (*p == ' ' || *p == '\t') ++p;
    str_copy_n(file_out, without_line_end(p), kTextHeaderFieldSize);

    return std::ftell(stream);
}

long read_header_values(std::FILE* stream, std::span<const char*> keys_out,
                        std::span<const char*> values_out, char* buffer, std::size_t buffer_size)
{
    const std::size_t capacity = std::min(keys_out.size(), values_out.size());
    std::size_t count = 0;
    std::size_t used = 0;
    bool overflow = false;
    long result = -1;

    if (stream) {
        char line[kLineLimit];
        for (;;) {
            // Taken before each read, so the result points at the start of the first data line and
            // the caller can seek back to it.
            const long pos = std::ftell(stream);
            if (!std::fgets(line, sizeof line, stream)) break;  // end of stream: -1
            if (line[0] != '!') {
                result = pos;
                break;
            }
            const char* eq = std::strchr(line, '=');
            // Lines without "=", such as the closing "!", carry no pair. Without a buffer nothing
            // is stored, but the data position is still found.
            if (!eq || !buffer) continue;
            const std::size_t len = std::strlen(line);
            // The line length serves as a quick upper estimate for its texts, and one list slot is
            // reserved for the null entry: lists of three hold two pairs. After an overflow
            // reading continues, but the result will be -1.
            if (used + len >= buffer_size || count + 1 >= capacity) {
                overflow = true;
                continue;
            }
            // Key: the first word after "!", ending at a blank or "=".
            const char* k = line + 1;
            while (*k && is_space(*k)) ++k;
            const char* ke = k;
            while (*ke && !is_space(*ke) && *ke != '=') ++ke;
            const std::string_view key(k, static_cast<std::size_t>(ke - k));
            const std::string_view value = first_word(eq + 1);
            // The 2 counts the terminators of key and value.
            if (used + key.size() + value.size() + 2 > buffer_size) {
                overflow = true;
                continue;
            }
            char* kdst = buffer + used;
            str_copy_n(kdst, key, key.size() + 1);
            used += key.size() + 1;
            char* vdst = buffer + used;
            str_copy_n(vdst, value, value.size() + 1);
            used += value.size() + 1;
            keys_out[count] = kdst;
            values_out[count] = vdst;
            ++count;
        }
    }
    // The guards matter for empty spans, which have no room even for the null.
    if (count < keys_out.size()) keys_out[count] = nullptr;
    if (count < values_out.size()) values_out[count] = nullptr;
    return overflow ? -1 : result;
}

const char* skip_assignment_chars(const char* text)
{
    if (!text) return text;
    while (*text == ' ' || *text == '"' || *text == '=') ++text;
    return text;
}

double key_value_double(const char* text, const char* key)
{
    const char* v = value_after_key(text, key);
    return v ? parse_number(v) : 0.0;
}

int key_value_int(const char* text, const char* key)
{
    const double v = key_value_double(text, key);
    // NaN and values beyond the int range are caught first because converting them is undefined.
    // Otherwise the fraction is dropped: "-7.9" gives -7.
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

int key_value_4doubles(const char* text, const char* key, double* a, double* b, double* c,
                       double* d)
{
    double* out[4] = {a, b, c, d};
    for (double* o : out)
        if (o) *o = 0.0;
    const char* v = value_after_key(text, key);
    if (!v) return 0;
    // Works on a copy because the commas are overwritten with terminators.
    char copy[kLineLimit];
    str_copy_n(copy, v, sizeof copy);
    char* part = copy;
    // An empty part reads as 0, so "1,2,,4" gives 1, 2, 0, 4. The fourth part is not cut, since
    // number parsing stops at a comma by itself.
    for (int i = 0; i < 4 && part; ++i) {
        char* next = nullptr;
        if (i < 3) {
            next = std::strchr(part, ',');
            if (next) *next++ = '\0';
        }
        if (out[i]) *out[i] = parse_number(part);
        part = next;
    }
    return 0;
}

char* key_value_string(const char* text, const char* key, char* out, std::size_t out_size,
                       int quoted)
{
    const char* v = value_after_key(text, key);
    if (!v || !*v || !out || out_size == 0) return nullptr;
    const char* e = v;
    // value_after_key has already skipped the opening quote, so the next quote ends the value;
    // without one the value runs to the end of the text.
    if (quoted) {
        while (*e && *e != '"') ++e;
    } else {
        while (*e && !is_space(*e)) ++e;
    }
    if (e == v) return nullptr;
    str_copy_n(out, std::string_view(v, static_cast<std::size_t>(e - v)), out_size);
    return out;
}
