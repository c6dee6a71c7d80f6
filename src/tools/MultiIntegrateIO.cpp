#include "tools/MultiIntegrateIO.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_base_2.h"
#include "data/io_title.h"
#include "forms/edit_lib_3.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pat_gr_lib.h"
#include "platform/file_replace.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/l_proc_lib.h"
#include "buckets/MultiIntegrationCommon.h"
#include "vuvod/vuvod_lib.h"
#include "toolkit/checked_number.h"

namespace {

constexpr int kMioLineSize = 1000;
constexpr int kMioMaxPatterns = 1024;
constexpr int kMioMaxRangeRecords = 2047;
constexpr std::int32_t kMioHistogramVersion = 4719;
constexpr std::int32_t kMioHistogramDataType = 512;

void mio_clear_regions(MultiIntState* s) {
    s->region_count = 0;
    s->dimension = 0;
    if (s->region_pattern) s->region_pattern->count = 0;
}

// Control characters blanked, trailing blanks cut.
void mio_clean(char* line) {
    for (char* p = line; *p; ++p)
        if (std::iscntrl(static_cast<unsigned char>(*p))) *p = ' ';
    std::size_t n = std::strlen(line);
    while (n > 0 && line[n - 1] == ' ') line[--n] = '\0';
}

bool mio_has_alnum(const char* line) {
    for (const char* p = line; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) return true;
    return false;
}

void mio_set_region(MultiIntState* s, int k, float w1h, float w1l, float w2h, float w2l) {
    PatternItem& it = s->region_pattern->items[static_cast<std::size_t>(k)];
    it.w1_high = w1h;
    it.w1_low = w1l;
    it.w2_high = w2h;
    it.w2_low = w2l;
    std::snprintf(it.name, sizeof it.name, "%d", k + 1);
}

bool mio_ensure_capacity(MultiIntState* s, int n) {
    return s->region_pattern && (s->region_pattern->count >= n || pattern_resize(s->region_pattern.get(), n) != nullptr);
}

std::string mio_path(const std::string& dir, const char* name) { return dir + "/" + name; }

// A "<lead>%<width>.<precision>f<trail>" format (the forms this file
// prints numbers with) taken apart once; ok is false for any other form
// (flags, other conversions, more than one conversion).
struct MioFixedFormat {
    std::string_view lead, trail;
    int width = 0, precision = 6;
    bool ok = false;

    explicit MioFixedFormat(const char* format) {
        const char* percent = std::strchr(format, '%');
        if (percent == nullptr) return;
        const char* p = percent + 1;
        while (*p >= '0' && *p <= '9' && width < 100) width = width * 10 + (*p++ - '0');
        if (p != percent + 1 && percent[1] == '0') return;  // the 0 flag
        if (*p == '.') {
            ++p;
            precision = 0;
            while (*p >= '0' && *p <= '9' && precision < 100) precision = precision * 10 + (*p++ - '0');
        }
        if (*p != 'f' || std::strchr(p + 1, '%') != nullptr) return;
        lead = std::string_view(format, static_cast<std::size_t>(percent - format));
        trail = std::string_view(p + 1);
        ok = true;
    }
};

// The number of a finite value below 1e15 with Precision decimals as printf
// writes it: the exact binary value rounded to nearest, ties to even. out
// holds at least 40 characters; the end of the text.
template <int Precision>
char* mio_fixed_digits_of(char* out, double value) {
    constexpr std::uint64_t kScale = [] {
        std::uint64_t p = 1;
        for (int i = 0; i < Precision; ++i) p *= 10;
        return p;
    }();
    using Wide = unsigned __int128;
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    int exponent = -1074;  // value = mantissa x 2^exponent
    if (biased != 0) {
        mantissa |= std::uint64_t{1} << 52;
        exponent = biased - 1075;
    }
    Wide q = 0;  // value x scale, rounded; the exponent is below 0 for values under 2^52
    if (exponent > -100) {  // else below half a unit of the last place: 0
        const int shift = -exponent;
        const Wide n = static_cast<Wide>(mantissa) * kScale;  // below 2^83
        q = n >> shift;
        const Wide rest = n - (q << shift), half = Wide{1} << (shift - 1);
        if (rest > half || (rest == half && (q & 1) != 0)) ++q;
    }
    if ((bits >> 63) != 0) *out++ = '-';
    std::uint64_t whole = 0, fraction = 0;
    if ((q >> 64) == 0) {
        whole = static_cast<std::uint64_t>(q) / kScale;
        fraction = static_cast<std::uint64_t>(q) % kScale;
    } else {
        whole = static_cast<std::uint64_t>(q / kScale);
        fraction = static_cast<std::uint64_t>(q % kScale);
    }
    out = std::to_chars(out, out + 20, whole).ptr;
    if constexpr (Precision > 0) {
        *out = '.';
        for (int i = Precision; i > 0; --i, fraction /= 10) out[i] = static_cast<char>('0' + fraction % 10);
        out += Precision + 1;
    }
    return out;
}

// mio_fixed_digits_of for up to 9 decimals; nullptr for values that are
// not finite or not below 1e15 and for other precisions.
char* mio_fixed_digits(char* out, double value, int precision) {
    if (!(std::fabs(value) < 1e15)) return nullptr;
    switch (precision) {
        case 0: return mio_fixed_digits_of<0>(out, value);
        case 1: return mio_fixed_digits_of<1>(out, value);
        case 2: return mio_fixed_digits_of<2>(out, value);
        case 3: return mio_fixed_digits_of<3>(out, value);
        case 4: return mio_fixed_digits_of<4>(out, value);
        case 5: return mio_fixed_digits_of<5>(out, value);
        case 6: return mio_fixed_digits_of<6>(out, value);
        case 7: return mio_fixed_digits_of<7>(out, value);
        case 8: return mio_fixed_digits_of<8>(out, value);
        case 9: return mio_fixed_digits_of<9>(out, value);
        default: return nullptr;
    }
}

// The text of format (taken apart) for a finite value, as printf gives it
// in the C locale, formatted without printf; false for any other format or
// value, or when it does not fit.
bool mio_fixed(char* text, std::size_t size, const MioFixedFormat& format, double value) {
    if (!format.ok || !std::isfinite(value)) return false;
    char number[400];
    char* end = mio_fixed_digits(number, value, format.precision);
    if (end == nullptr) {
        const auto r = std::to_chars(number, number + sizeof number, value, std::chars_format::fixed, format.precision);
        if (r.ec != std::errc()) return false;
        end = r.ptr;
    }
    const std::size_t digits = static_cast<std::size_t>(end - number);
    const std::size_t width = static_cast<std::size_t>(format.width);
    const std::size_t pad = digits < width ? width - digits : 0;
    if (format.lead.size() + pad + digits + format.trail.size() >= size) return false;
    char* out = text;
    out = std::copy(format.lead.begin(), format.lead.end(), out);
    out = std::fill_n(out, pad, ' ');
    out = std::copy_n(number, digits, out);
    out = std::copy(format.trail.begin(), format.trail.end(), out);
    *out = '\0';
    return true;
}

// snprintf(text, size, format, value), by mio_fixed where it can.
void mio_format_into(char* text, std::size_t size, const MioFixedFormat& parsed, const char* format, double value) {
    if (!mio_fixed(text, size, parsed, value)) std::snprintf(text, size, format, value);
}

void mio_format_into(char* text, std::size_t size, const char* format, double value) {
    mio_format_into(text, size, MioFixedFormat(format), format, value);
}

std::string mio_format(const char* format, double value) {
    char text[128];
    mio_format_into(text, sizeof text, format, value);
    return text;
}

// A field of a line: the text of format (a literal, taken apart once by the
// caller) for value after (width - length) blanks, as multi_int_put_value
// writes it.
struct MioField {
    const char* format;
    MioFixedFormat parsed;
    int width;
    MioField(const char* f, int w) : format(f), parsed(f), width(w) {}

    void append(std::string& line, double value) const {
        char text[128];
        std::size_t n = 0;
        if (parsed.ok && std::isfinite(value)) {
            // The common case straight from the digits.
            char* end = mio_fixed_digits(text, value, parsed.precision);
            if (end != nullptr) {
                const std::size_t digits = static_cast<std::size_t>(end - text);
                const std::size_t inner = digits < static_cast<std::size_t>(parsed.width) ? parsed.width : digits;
                n = parsed.lead.size() + inner + parsed.trail.size();
                if (static_cast<int>(n) < width) line.append(static_cast<std::size_t>(width) - n, ' ');
                line.append(parsed.lead);
                line.append(inner - digits, ' ');
                line.append(text, digits);
                line.append(parsed.trail);
                return;
            }
        }
        mio_format_into(text, sizeof text, parsed, format, value);
        n = std::strlen(text);
        if (static_cast<int>(n) < width) line.append(static_cast<std::size_t>(width) - n, ' ');
        line.append(text, n);
    }
};

void mio_put_line(std::FILE* f, std::string& line) {
    std::fwrite(line.data(), 1, line.size(), f);
    line.clear();
}

// Replaces path with what writer prints, streamed into the temp file of the
// replacement: the result file of a long series holds hundreds of megabytes,
// which a stream into memory would hold twice. writer answers false to
// abandon the replacement. 0 or -1 (the old file as it was).
int mio_replace_streamed(const std::string& path, const std::function<bool(std::FILE*)>& writer) {
    return replace_file_with(path, [&writer](int fd) {
        const int own = ::dup(fd);
        if (own < 0) return -1;
        std::FILE* f = ::fdopen(own, "wb");
        if (f == nullptr) {
            ::close(own);
            return -1;
        }
        // A buffer of our own: without one the stream writes in blocks of 4 KB.
        std::vector<char> buffer(std::size_t{1} << 20);
        std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
        const bool written = writer(f) && std::ferror(f) == 0;
        const bool closed = std::fclose(f) == 0;
        return written && closed ? 0 : -1;
    });
}

// The region name cut to 18 characters.
std::string mio_cut18(const char* name) { return std::string(name).substr(0, 18); }

const char* mio_yes(int flag) { return flag ? "yes" : "no"; }

}  // namespace

// --- region files ----------------------------------------------------------------------

int multi_int_next_record_char(std::FILE* file, const char* set) {
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
        if (std::strchr(set, c) != nullptr) return c;
    return -1;
}

int multi_int_read_region_patterns(std::FILE* file, MultiIntState* s, bool may_ask) {
    std::vector<Pattern*> list(kMioMaxPatterns + 1, nullptr);
    const int n = pattern_read_all(list.data(), kMioMaxPatterns, file);
    std::vector<PatternPtr> owned;
    for (int i = 0; i < n; ++i) owned.emplace_back(list[static_cast<std::size_t>(i)]);
    if (n < 1) return 1;  // not a pattern file
    Pattern* chosen = list[0];
    if (n > 1 && may_ask) {
        Pattern* picked[2] = {nullptr, nullptr};
        if (select_patterns(list.data(), n, picked, 1) < 1 || picked[0] == nullptr) {
            mio_clear_regions(s);
            return -1;
        }
        chosen = picked[0];
    }
    if (pattern_guess_dimension(chosen) < 1) {
        mio_clear_regions(s);
        return -1;
    }
    s->dimension = pattern_guess_dimension(chosen);
    multi_int_take_pattern(s, chosen);
    return 0;
}

int multi_int_read_ppm_list(std::FILE* file, MultiIntState* s) {
    char line[kMioLineSize + 1];
    int announced = -1;
    while (announced < 0 && std::fgets(line, sizeof line, file) != nullptr) {
        mio_clean(line);
        const char* at = std::strstr(line, "N=");
        if (at == nullptr) continue;
        // The integer after the line's first word (words end at '=' or a blank).
        const char* p = line;
        while (*p == ' ') ++p;
        while (*p && *p != '=' && *p != ' ') ++p;
        while (*p == '=' || *p == ' ') ++p;
        if (*p == '\0') continue;
        announced = std::atoi(p);
    }
    if (announced < 0) return -1;
    const int regions = std::min(announced / 2, kMultiIntMaxRegions);
    if (!mio_ensure_capacity(s, regions)) return -1;
    std::vector<float> values;
    while (static_cast<int>(values.size()) < 2 * regions && std::fgets(line, sizeof line, file) != nullptr) {
        mio_clean(line);
        if (!mio_has_alnum(line)) continue;
        values.push_back(static_cast<float>(std::atof(line)));
    }
    const int read = static_cast<int>(values.size()) / 2;
    if (read != announced / 2) return -1;
    for (int k = 0; k < regions; ++k)
        mio_set_region(s, k, 0.0f, 0.0f, values[static_cast<std::size_t>(2 * k)],
                       values[static_cast<std::size_t>(2 * k + 1)]);
    s->region_count = regions;
    s->dimension = 1;
    return 0;
}

int multi_int_read_range_records(std::FILE* file, MultiIntState* s) {
    if (!mio_ensure_capacity(s, kMioMaxRangeRecords)) return -1;
    int count = 0;
    while (multi_int_next_record_char(file, "a+-") >= 0) {
        char w1[256], w2[256];
        int i1 = 0, i2 = 0, i3 = 0, i4 = 0;
        float a = 0, b = 0, c = 0, d = 0;
        const int got = std::fscanf(file, "%255s %d %d %f %f %255s %d %d %f %f", w1, &i1, &i2, &a, &b, w2, &i3, &i4,
                                    &c, &d);
        if (got != 10) break;
        if (count < kMioMaxRangeRecords) mio_set_region(s, count++, a, b, c, d);
    }
    s->region_count = count;
    return 0;
}

int multi_int_read_region_file(std::FILE* file, MultiIntState* s, bool may_ask) {
    if (file == nullptr || s == nullptr || !s->region_pattern) return -1;
    const int patterns = multi_int_read_region_patterns(file, s, may_ask);
    if (patterns < 0) return -1;
    if (patterns > 0) {
        std::rewind(file);
        char line[kMioLineSize + 1];
        bool ppm = false;
        while (!ppm && std::fgets(line, sizeof line, file) != nullptr) ppm = std::strstr(line, kMultiIntPpmListMarker) != nullptr;
        std::rewind(file);
        if (ppm) {
            if (multi_int_read_ppm_list(file, s) != 0) {
                mio_clear_regions(s);
                msg_info("error reading regions from file");
                return -1;
            }
        } else if (multi_int_read_range_records(file, s) != 0) {
            mio_clear_regions(s);
            return -1;
        }
    }
    s->region_pattern->name[0] = '\0';
    s->region_pattern->count = s->region_count;
    return 0;
}

void multi_int_write_region_file(std::FILE* file, const MultiIntState* s) {
    if (file == nullptr || s == nullptr || !s->region_pattern || s->region_pattern->count < 1) return;
    // A pattern file needs a name to be read again: a blank one is written
    // as "pattern".
    const Pattern* p = s->region_pattern.get();
    PatternPtr named;
    if (std::strspn(p->name, " ") == std::strlen(p->name)) {
        named.reset(pattern_copy(p));
        if (!named) return;
        str_copy_n(named->name, "pattern", sizeof named->name);
        p = named.get();
    }
    Pattern* list[] = {const_cast<Pattern*>(p), nullptr};
    pattern_write_all(list, file, 1);
}

// --- result.txt ------------------------------------------------------------------------

char multi_int_status_char(int code) { return code == 1 ? '+' : (code == -1 ? '-' : '?'); }

void multi_int_put_aligned(std::FILE* f, const char* text, int width) {
    static constexpr char kBlanks[] = "                                ";
    for (int pad = width - static_cast<int>(std::strlen(text)); pad > 0;) {
        const int n = std::min(pad, static_cast<int>(sizeof kBlanks) - 1);
        std::fwrite(kBlanks, 1, static_cast<std::size_t>(n), f);
        pad -= n;
    }
    std::fputs(text, f);
}

void multi_int_put_value(std::FILE* f, const char* format, double value, int width) {
    char text[128];
    mio_format_into(text, sizeof text, format, value);
    multi_int_put_aligned(f, text, width);
}

namespace {

// The parameter lines of result.txt.
void mio_write_parameters(std::FILE* f, const MultiIntState& s) {
    std::vector<std::string> names, values;
    auto add = [&](const char* name, std::string value) {
        names.emplace_back(name);
        values.push_back(std::move(value));
    };
    char text[64];
    if (s.dimension == 1 || s.dimension == 2) add("dimension", s.dimension == 1 ? "1D" : "2D");
    const bool refs = s.reference_count > 0;
    add("use reference spectra", mio_yes(refs));
    if (refs) {
        std::snprintf(text, sizeof text, "%d", s.reference_count);
        add("number of reference spectra", text);
    }
    std::snprintf(text, sizeof text, "%d", s.spectrum_count);
    add("number of spectra to test", text);
    if (s.integration_mode == 0 || s.integration_mode == 1) {
        add("integration mode", s.integration_mode == 0 ? "sum all points in region" : "use line shape analysis");
        add("segmentation level", mio_format("%f", s.params.level));
    }
    add("multiplier", mio_format("%f", s.params.multiplier));
    add("use positive", mio_yes(s.params.ints[4]));
    add("apply normalization", mio_yes(s.apply_normalization));
    if (refs) {
        add("reference integral", mio_format("%10.5f", s.reference_integral));
        if (s.calculation_mode == 0) {
            add("result calculation mode", "simple (one threshold)");
            add("significance level", mio_format("%3.3f", s.significance_level));
            add("calculated sign. level", mio_format("%10.5f", s.calc_significance_level));
        } else if (s.calculation_mode == 1) {
            add("result calculation mode", "quantify (two thresholds)");
            add("threshold green/yellow", mio_format("%3.3f", s.upper_threshold));
            add("threshold yellow/red", mio_format("%3.3f", s.lower_threshold));
            add("calculated threshold green/yellow", mio_format("%10.5f", s.calc_upper));
            add("calculated threshold red/yellow", mio_format("%10.5f", s.calc_lower));
        } else if (s.calculation_mode == 2) {
            add("result calculation mode", "interval check (two thresholds)");
            add("upper threshold", mio_format("%3.3f", s.upper_threshold));
            add("lower threshold", mio_format("%3.3f", s.lower_threshold));
            add("calculated upper threshold", mio_format("%10.5f", s.calc_upper));
            add("calculated lower threshold", mio_format("%10.5f", s.calc_lower));
        }
    }
    std::vector<const char*> n, v;
    for (std::size_t i = 0; i < names.size(); ++i) {
        n.push_back(names[i].c_str());
        v.push_back(values[i].c_str());
    }
    n.push_back(nullptr);
    v.push_back(nullptr);
    write_header_values(f, n.data(), v.data());
}

void mio_write_regions(std::FILE* f, const MultiIntState& s) {
    std::fprintf(f, "\nregions\n");
    std::fprintf(f, "number of regions: %d\n", s.region_count);
    std::fputs(s.dimension == 1 ? "    left\t       right\n" : "    bottom\t      top\t       left\t      right\n", f);
    for (int k = 0; k < s.region_count; ++k) {
        const PatternItem& it = s.region_pattern->items[static_cast<std::size_t>(k)];
        if (s.dimension != 1) {
            multi_int_put_value(f, "%3.5f\t ", it.w1_high, 11);
            multi_int_put_value(f, "%3.5f\t ", it.w1_low, 11);
        }
        multi_int_put_value(f, "%3.5f\t ", it.w2_high, 11);
        multi_int_put_value(f, "%3.5f\t ", it.w2_low, 11);
        std::fprintf(f, "  %s\n", it.name);
    }
    std::fputs("\n\n", f);
}

const char* mio_area_columns(int dimension) {
    return dimension == 1 ? "    left\t       right\n" : "    left\t       right\t     bottom\t      top       \n";
}

void mio_write_noise_and_normalisation(std::FILE* f, const MultiIntState& s) {
    const MultiIntParams& p = s.params;
    if (s.line_shape && p.noise_factor != 0.0f) {
        std::fprintf(f, "noise region\n");
        std::fprintf(f, "noise factor: %3.3f\n", p.noise_factor);
        std::fputs(mio_area_columns(s.dimension), f);
        multi_int_put_value(f, "%3.5f\t ", p.noise_left, 11);
        multi_int_put_value(f, "%3.5f\t ", p.noise_right, 11);
        if (s.dimension != 1) {
            multi_int_put_value(f, "%3.5f\t ", p.noise_bottom, 11);
            multi_int_put_value(f, "%3.5f\t ", p.noise_top, 11);
        }
        std::fputs("\n\n", f);
    }
    if (s.apply_normalization) {
        std::fprintf(f, "normalization region\n");
        std::fputs(mio_area_columns(s.dimension), f);
        for (int q = 0; q < s.norm_count; ++q) {
            const MultiIntNormRegion& r = s.norm_regions[static_cast<std::size_t>(q)];
            std::fprintf(f, "%3.5f\t %3.5f\t ", r.left, r.right);
            if (s.dimension != 1) std::fprintf(f, "%3.5f\t %3.5f\t ", r.bottom, r.top);
            std::fputs("\n", f);
        }
        std::fputs("\n\n", f);
    }
}

std::string mio_short_name(const std::string& path) {
    char name[kMultiIntNameSize + 64] = {};
    if (spectrum_short_name(path.c_str(), name) != 0) str_copy_n(name, path.c_str(), kMultiIntNameSize);
    return name;
}

void mio_write_references(std::FILE* f, const MultiIntState& s) {
    std::fprintf(f, "%-20s\t", "reference spectra");
    std::fputs("            sum\t       ", f);
    if (s.region_count > 1)
        for (int k = 0; k < s.region_count; ++k) {
            const char* name = s.region_pattern->items[static_cast<std::size_t>(k)].name;
            if (name[0] != '\0')
                std::fprintf(f, " %*s\t ", 18, mio_cut18(name).c_str());
            else
                std::fprintf(f, "       area: %3d\t    ", k + 1);
        }
    std::fputs("\n", f);
    static const MioField kValue(" %10.5f\t ", 20);
    std::string line;
    for (int q = 0; q < s.reference_count; ++q) {
        std::fprintf(f, "%-20s\t", mio_short_name(s.reference_names[static_cast<std::size_t>(q)]).c_str());
        kValue.append(line, s.reference_totals[static_cast<std::size_t>(q)]);
        if (s.region_count > 1)
            for (int k = 0; k < s.region_count; ++k)
                kValue.append(line, s.reference_values[static_cast<std::size_t>(q)][static_cast<std::size_t>(k)]);
        line += '\n';
        mio_put_line(f, line);
    }
}

void mio_write_spectra(std::FILE* f, const MultiIntState& s) {
    const bool refs = s.reference_count > 0;
    std::fprintf(f, "%-20s", "\n\nspectra\t");
    if (refs) {
        std::fputs("   ", f);
        std::fputs("       %\t     ", f);
    } else {
        std::fprintf(f, "%20s\t       ", "sum");
    }
    if (s.region_count > 1)
        for (int k = 0; k < s.region_count; ++k) {
            const char* name = s.region_pattern->items[static_cast<std::size_t>(k)].name;
            if (name[0] != '\0') {
                std::fprintf(f, " %*s\t ", 18, mio_cut18(name).c_str());
            } else {
                char area[32];
                std::snprintf(area, sizeof area, "area: %d", k + 1);
                std::fprintf(f, "%20s\t", area);
            }
        }
    std::fprintf(f, "%20s\n", "title");
    static const MioField kValue(" %10.5f\t ", 20), kRelative("%3.3f\t ", 9);
    std::string line;
    for (int j = 0; j < s.spectrum_count; ++j) {
        const std::string& path = s.spectrum_names[static_cast<std::size_t>(j)];
        std::fprintf(f, "%-20s\t", mio_short_name(path).c_str());
        if (!refs) {
            kValue.append(line, s.total[static_cast<std::size_t>(j)]);
            if (s.region_count > 1)
                for (int k = 0; k < s.region_count; ++k)
                    kValue.append(line, s.values[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)]);
        } else {
            std::fprintf(f, " %c\t ", multi_int_status_char(s.status[static_cast<std::size_t>(j)]));
            kRelative.append(line, s.relative_total[static_cast<std::size_t>(j)]);
            if (s.region_count > 1)
                for (int k = 0; k < s.region_count; ++k)
                    kValue.append(line, s.relative_values[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)]);
        }
        mio_put_line(f, line);
        char title[128] = {};
        char* lines[] = {title};
        if (read_title_lines(path.c_str(), lines, 1, sizeof title) > 0)
            std::fprintf(f, "  %s\n", title);
        else
            std::fputs("\n", f);
    }
    std::fputs("\n", f);
}

void mio_write_statistics(std::FILE* f, const MultiIntState& s) {
    struct Line {
        const char* name;
        int index;
    };
    static constexpr Line kLines[] = {
        {"mean", kMiMean},           {"std. dev.", kMiSdev},
        {"maximum", kMiMax},         {"minimum", kMiMin},
        {"range (95%)", kMiRange},   {"variance", kMiVariance},
        {"relStdDev", kMiRelSdev},   {"standard error", kMiStdError},
        {"skewness", kMiSkewness},   {"kurtosis", kMiKurtosis},
        {"lower quartile", kMiLowerQuartile}, {"median", kMiMedian},
        {"upper quartile", kMiUpperQuartile}, {"quartile range", kMiQuartileRange},
    };
    static const MioField kValue(" %10.5f\t ", 20);
    std::string text;
    auto put = [&](const MultiIntStats& st, int index) {
        const double v = st.v[static_cast<std::size_t>(index)];
        if (index == kMiRelSdev && v == 0.0 && st.v[kMiSdev] != 0.0)
            text += "   ----\t     ";
        else
            kValue.append(text, v);
    };
    for (const Line& line : kLines) {
        std::fprintf(f, "%-20s\t", line.name);
        put(s.total_stats, line.index);
        for (int k = 0; k < s.region_count && k < static_cast<int>(s.region_stats.size()); ++k)
            put(s.region_stats[static_cast<std::size_t>(k)], line.index);
        text += '\n';
        mio_put_line(f, text);
    }
}

}  // namespace

void multi_int_write_result_file(std::FILE* f, const MultiIntState* s) {
    if (f == nullptr || s == nullptr) return;
    write_text_header(f, "Multi integration tool", s->result_file_path.c_str());
    mio_write_parameters(f, *s);
    mio_write_regions(f, *s);
    mio_write_noise_and_normalisation(f, *s);
    if (s->reference_count > 0) mio_write_references(f, *s);
    mio_write_spectra(f, *s);
    if (s->reference_count > 0) return;
    mio_write_statistics(f, *s);
}

// --- histograms ------------------------------------------------------------------------

std::string multi_int_histogram_path(const char* directory, int k) {
    const std::string dir = directory ? directory : "";
    return k == 0 ? dir + "/histogram" : dir + "/histogram_region" + std::to_string(k);
}

double multi_int_histogram_points(const double* values, int n, int* points) {
    double largest = 0.0, magnitude = 0.0;
    for (int j = 0; j < n; ++j) {
        if (j == 0 || values[j] > largest) largest = values[j];
        magnitude = std::max(magnitude, std::fabs(values[j]));
    }
    if (n < 1 || !(largest > 0.0)) {
        std::fill(points, points + std::max(n, 0), 0);
        return 1.0;
    }
    const double scale = kMultiIntHistogramTop / (magnitude > largest ? magnitude : largest);
    for (int j = 0; j < n; ++j) points[j] = truncate_held<int>(scale * values[j]);  // |scale * value| <= top
    return scale;
}

int multi_int_write_histograms(const MultiIntState* s) {
    if (s == nullptr || s->result_file_path.empty()) return -1;
    const int n = s->spectrum_count;
    // The columns of a block of regions are taken from the spectra's rows
    // together (one pass over the rows per block, not per region).
    constexpr int kBlock = 64;
    const std::size_t rows = static_cast<std::size_t>(std::max(n, 1));
    std::vector<std::int32_t> points;
    std::vector<double> columns;
    try {
        points.assign(rows, 0);
        columns.assign(rows * kBlock, 0.0);
    } catch (...) {
        return out_of_memory();
    }
    for (int k = 0; k <= s->region_count; ++k) {
        const std::string path = multi_int_histogram_path(s->params.result_dir, k);
        const int slot = k == 0 ? 0 : (k - 1) % kBlock;
        if (k > 0 && slot == 0) {
            const int width = std::min(kBlock, s->region_count - (k - 1));
            for (int j = 0; j < n; ++j) {
                const double* row = s->values[static_cast<std::size_t>(j)].data() + (k - 1);
                for (int b = 0; b < width; ++b) columns[static_cast<std::size_t>(b) * rows + static_cast<std::size_t>(j)] = row[b];
            }
        }
        const double* column = columns.data() + static_cast<std::size_t>(slot) * rows;
        if (k == 0) column = s->total.data();
        const double scale = multi_int_histogram_points(column, n, points.data());
        SpectrumHeader h{};
        h.version = kMioHistogramVersion;
        str_copy_n(h.path, path.c_str(), sizeof h.path);
        h.path_length = static_cast<std::int32_t>(std::strlen(h.path));
        h.file_flags = 1;
        h.BYTORDP = static_cast<std::uint32_t>(io_host_byte_order());
        h.DataTypeCode = kMioHistogramDataType;
        h.dim_code = 1;
        h.SF[0] = 1.0f;
        h.SI[0] = h.XDIM[0] = h.reduced_size[0] = n;
        h.width[0] = static_cast<float>(n);
        h.low_edge[0] = static_cast<float>(n);
        h.step[0] = 1.0f;
        h.hz_per_point[0] = 1.0f;
        h.NC_proc = 1;
        // The points replace the old file whole, or the old file stays.
        const std::int64_t bytes = static_cast<std::int64_t>(n) * 4;
        const int rc = replace_file_with(path, [&](int fd) {
            const std::span<const std::int32_t> values(points.data(), static_cast<std::size_t>(n));
            return io_write_swapped(fd, values, bytes, io_host_byte_order()) == bytes ? 0 : -1;
        });
        if (rc != 0) {
            file_error("Unable to  write histogram data to", path.c_str());
            return -1;
        }
        h.D24 = static_cast<float>(scale);  // the scale of the points
        if (fb_write(&h) != 0) {
            file_error("Unable to  write histogram fb", path.c_str());
            return -1;
        }
    }
    return 0;
}

// --- result directory ------------------------------------------------------------------

int multi_int_write_results(MultiIntState* s, bool batch) {
    if (s == nullptr) return -1;
    const std::string dir = s->params.result_dir;
    s->result_file_path = mio_path(dir, "result.txt");
    if (dir.empty() || io_make_dirs(dir.c_str(), io_default_mode()) != 0 ||
        mio_replace_streamed(s->result_file_path, [s](std::FILE* f) {
            multi_int_write_result_file(f, s);
            return std::ferror(f) == 0;
        }) != 0) {
        file_error("can not write result file", s->result_file_path.c_str());
        s->result_file_path.clear();
        return -1;
    }
    if (!batch) file_history_add(dir.c_str(), "Multi Integrate result path");
    const std::string regions = mio_path(dir, "regions.txt");
    if (mio_replace_streamed(regions, [s](std::FILE* f) {
            multi_int_write_region_file(f, s);
            return std::ferror(f) == 0;
        }) != 0) {
        file_error("can not write region file", regions.c_str());
        return -1;
    }
    if (multi_int_write_reload_info(s) != 0) return -1;
    if (multi_int_write_histograms(s) != 0) return -1;
    if (!batch) display_text_file(s->result_file_path.c_str(), 0);
    return 0;
}

// --- numbers ---------------------------------------------------------------------------

namespace {

double mio_strtod(std::string_view text) { return std::strtod(std::string(text).c_str(), nullptr); }

}  // namespace

double multi_int_parse_real(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    const std::string_view t = text.substr(i);
    std::size_t j = 0;
    bool negative = false;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) negative = t[j++] == '-';
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) return 0.0;
    // Hexadecimal numbers and values beyond the range of a double are read
    // by strtod itself.
    if (j + 1 < t.size() && t[j] == '0' && (t[j + 1] == 'x' || t[j + 1] == 'X')) return mio_strtod(t);
    double v = 0.0;
    const auto r = std::from_chars(t.data() + j, t.data() + t.size(), v, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument) return 0.0;
    if (r.ec != std::errc()) return mio_strtod(t);
    return negative ? -v : v;
}

// --- reload-info file ------------------------------------------------------------------

namespace {

// The text of the reload-info file into out; flush(out) is called after each
// spectrum and reference (it may take the text so far and empty out).
void mio_reload_info(const MultiIntState* s, std::string& out, const std::function<void(std::string&)>& flush) {
    char line[512];
    auto text = [&](const char* t) {
        out += t;
        out += '\n';
    };
    static const MioField kReal("%f\n", 0);
    auto real = [&](double v) { kReal.append(out, v); };
    auto integer = [&](int v) {
        const auto r = std::to_chars(line, line + sizeof line, v);
        out.append(line, r.ptr);
        out += '\n';
    };
    const MultiIntParams& p = s->params;
    text(kMultiIntReloadMagic);
    text("do not edit!");
    text(p.protocol_name);
    text(p.result_dir);
    text(p.text3);
    text(p.open_mode);
    text(p.short_text);
    text(p.text4);
    for (const float v : {p.level, p.multiplier, p.noise_left, p.noise_right, p.noise_bottom, p.noise_top,
                          p.noise_factor, p.norm_left, p.norm_right, p.norm_bottom, p.norm_top, p.extra_real})
        real(v);
    integer(s->apply_normalization);
    for (const int v : p.ints) integer(v);
    for (const int v : {p.extra_int, p.stop, p.extra_int2, p.write_flag, s->dimension, s->spectrum_count,
                        s->calculation_mode, s->compare, s->reference_count, s->integration_mode})
        integer(v);
    for (const double v : {s->lower_threshold, s->upper_threshold, s->calc_lower, s->calc_upper,
                           s->significance_level, s->reference_integral, s->calc_significance_level})
        real(v);
    integer(s->red_code);
    integer(s->yellow_code);
    integer(s->green_code);
    for (int j = 0; j < s->spectrum_count; ++j) {
        text(s->spectrum_names[static_cast<std::size_t>(j)].c_str());
        integer(s->status[static_cast<std::size_t>(j)]);
        real(s->total[static_cast<std::size_t>(j)]);
        real(s->relative_total[static_cast<std::size_t>(j)]);
        for (int k = 0; k < s->region_count; ++k) real(s->values[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)]);
        flush(out);
    }
    for (int q = 0; q < s->reference_count; ++q) {
        text(s->reference_names[static_cast<std::size_t>(q)].c_str());
        real(s->reference_totals[static_cast<std::size_t>(q)]);
        real(s->reserved[static_cast<std::size_t>(q)]);
        for (int k = 0; k < s->region_count; ++k)
            real(s->reference_values[static_cast<std::size_t>(q)][static_cast<std::size_t>(k)]);
        flush(out);
    }
    integer(s->norm_count);
    for (const MultiIntNormRegion& r : s->norm_regions) {
        std::snprintf(line, sizeof line, "%f %f %f %f\n", r.left, r.right, r.bottom, r.top);
        out += line;
    }
}

}  // namespace

std::string multi_int_reload_info_text(const MultiIntState* s) {
    std::string out;
    mio_reload_info(s, out, [](std::string&) {});
    return out;
}

int multi_int_write_reload_info(const MultiIntState* s) {
    const std::string path = mio_path(s->params.result_dir, "reloadinfo");
    // Streamed a spectrum at a time: the text of a long series is large.
    const int rc = mio_replace_streamed(path, [s](std::FILE* f) {
        std::string part;
        bool ok = true;
        auto put = [f, &ok](std::string& text) {
            ok = ok && std::fwrite(text.data(), 1, text.size(), f) == text.size();
            text.clear();
        };
        mio_reload_info(s, part, put);
        put(part);
        return ok;
    });
    if (rc != 0) {
        file_error("can not write reload information", path.c_str());
        return -1;
    }
    return 0;
}

int multi_int_read_info_line(std::FILE* file, char* buffer, int size, bool quiet) {
    if (file == nullptr || buffer == nullptr || size < 2 || std::fgets(buffer, size, file) == nullptr) {
        if (!quiet) msg_info("error loading parameter from file");
        return -1;
    }
    // A longer line is cut: the rest is passed over.
    if (std::strchr(buffer, '\n') == nullptr) {
        int c;
        while ((c = std::fgetc(file)) != EOF && c != '\n') {
        }
    }
    str_blank_controls(buffer);
    std::size_t n = std::strlen(buffer);
    while (n > 0 && buffer[n - 1] == ' ') buffer[--n] = '\0';
    return 0;
}

namespace {

struct MioFileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using MioFile = std::unique_ptr<std::FILE, MioFileCloser>;

// Reader of a reload-info file in large blocks, line by line the way
// multi_int_read_info_line reads: a line is cut after kMioLineSize
// characters and at a NUL, controls become blanks, trailing blanks go. The
// first missing line fails ("error loading parameter from file" unless
// quiet).
struct MioReader {
    std::FILE* f;
    std::vector<char> block = std::vector<char>(std::size_t{1} << 20);
    std::size_t at = 0, end = 0;
    bool eof = false;
    bool ok = true;
    std::string_view current{};
    std::string long_line{};

    // Moves the unread rest to the front and fills the block behind it.
    void refill() {
        std::memmove(block.data(), block.data() + at, end - at);
        end -= at;
        at = 0;
        const std::size_t got = std::fread(block.data() + end, 1, block.size() - end, f);
        end += got;
        if (got == 0) eof = true;
    }
    // The next raw line without its line feed; false at the end of the file.
    bool raw(std::string_view* out) {
        for (;;) {
            const char* from = block.data() + at;
            const void* lf = std::memchr(from, '\n', end - at);
            if (lf != nullptr) {
                const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(lf) - from);
                *out = std::string_view(from, n);
                at += n + 1;
                return true;
            }
            if (eof) {
                if (at == end) return false;
                *out = std::string_view(from, end - at);
                at = end;
                return true;
            }
            if (at == 0 && end == block.size()) {
                // A line longer than the block: its head is kept, the rest passed over.
                long_line.assign(from, kMioLineSize);
                while (!eof && std::memchr(block.data(), '\n', end) == nullptr) {
                    at = end;
                    refill();
                }
                const void* cut = std::memchr(block.data(), '\n', end);
                at = cut ? static_cast<std::size_t>(static_cast<const char*>(cut) - block.data()) + 1 : end;
                *out = long_line;
                return true;
            }
            refill();
        }
    }
    bool next(bool quiet) {
        std::string_view line;
        if (!ok || !raw(&line)) {
            if (ok && !quiet) msg_info("error loading parameter from file");
            ok = false;
            current = {};
            return false;
        }
        line = line.substr(0, std::min<std::size_t>(line.size(), kMioLineSize));
        line = line.substr(0, std::min(line.size(), line.find('\0')));
        char* p = const_cast<char*>(line.data());
        for (std::size_t i = 0; i < line.size(); ++i) {
            const auto c = static_cast<unsigned char>(p[i]);
            if (c < 33 || c > 127) p[i] = ' ';
        }
        while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
        current = line;
        return true;
    }
    std::string_view line() {
        next(false);
        return current;
    }
    void text(char* field, std::size_t size) { str_copy_n(field, std::string(line()).c_str(), size); }
    std::string text() { return std::string(line()); }
    double real() { return multi_int_parse_real(line()); }
    int integer() { return std::atoi(std::string(line()).c_str()); }
};

int mio_reload_fail(MultiIntState* s, const char* text) {
    if (text) msg_info(text);
    multi_int_free_results(s);
    s->spectrum_count = s->reference_count = 0;
    return -1;
}

}  // namespace

int multi_int_reload_directory(MultiIntState* s, const char* directory) {
    if (s == nullptr || directory == nullptr) return -1;
    multi_int_free_results(s);
    s->spectrum_names.clear();
    s->reference_names.clear();
    multi_int_load_settings(s);
    const std::string dir = directory;
    const std::string regions = mio_path(dir, "regions.txt");
    const std::string result = mio_path(dir, "result.txt");
    const std::string info = mio_path(dir, "reloadinfo");
    if (file_exists(regions.c_str()) != 0) return file_error("Error: region file not found", regions.c_str()), -1;
    if (file_exists(result.c_str()) != 0) return file_error("Error: result file not found", result.c_str()), -1;
    if (file_exists(info.c_str()) != 0) return file_error("Error: reload info not found", info.c_str()), -1;
    {
        MioFile rf(std::fopen(regions.c_str(), "r"));
        multi_int_reset_region_pattern(s->region_pattern.get());
        if (!rf || multi_int_read_region_file(rf.get(), s, true) != 0) {
            file_error("Error reading region file", regions.c_str());
            return -1;
        }
    }
    MioFile f(std::fopen(info.c_str(), "r"));
    if (!f) return file_error("Error: reload info not found", info.c_str()), -1;
    MioReader r{f.get()};
    const std::string magic = r.text();
    if (!r.ok) return mio_reload_fail(s, nullptr);
    int version = 0;
    if (magic.find(kMultiIntReloadMagic) != std::string::npos) version = 2008;
    else if (magic.find(kMultiIntReloadMagic2001) != std::string::npos) version = 2001;
    else if (magic.find(kMultiIntReloadMagic2000) != std::string::npos) version = 2000;
    if (version == 0) return mio_reload_fail(s, "reload information file is not valid");
    r.line();
    MultiIntParams& p = s->params;
    r.text(p.protocol_name, sizeof p.protocol_name);
    r.text(p.result_dir, sizeof p.result_dir);
    r.text(p.text3, sizeof p.text3);
    r.text(p.open_mode, sizeof p.open_mode);
    r.text(p.short_text, sizeof p.short_text);
    r.text(p.text4, sizeof p.text4);
    for (float* v : {&p.level, &p.multiplier, &p.noise_left, &p.noise_right, &p.noise_bottom, &p.noise_top,
                     &p.noise_factor, &p.norm_left, &p.norm_right, &p.norm_bottom, &p.norm_top, &p.extra_real})
        *v = static_cast<float>(r.real());
    s->apply_normalization = r.integer();
    for (int& v : p.ints) v = r.integer();
    for (int* v : {&p.extra_int, &p.stop, &p.extra_int2, &p.write_flag, &s->dimension})
        *v = r.integer();
    const int n = r.integer();
    s->calculation_mode = r.integer();
    s->compare = r.integer();
    const int m = r.integer();
    s->integration_mode = r.integer();
    for (double* v : {&s->lower_threshold, &s->upper_threshold, &s->calc_lower, &s->calc_upper,
                      &s->significance_level, &s->reference_integral, &s->calc_significance_level})
        *v = r.real();
    if (version != 2000) {
        s->red_code = r.integer();
        s->yellow_code = r.integer();
        s->green_code = r.integer();
    }
    if (!r.ok) return mio_reload_fail(s, nullptr);
    // Counts beyond the tables refuse the file.
    if (n < 0 || n > kMultiIntMaxSpectra || m < 0 || m > kMultiIntMaxReferences)
        return mio_reload_fail(s, "reload information file is not valid");
    if (version == 2001) {
        s->norm_regions = {};
        s->norm_regions[0] = {p.norm_left, p.norm_right, p.norm_bottom, p.norm_top};
        s->norm_count = 1;
    }
    s->spectrum_count = n;
    s->reference_count = m;
    if (multi_int_alloc_results(s) != 0) return mio_reload_fail(s, "out of memory");
    s->spectrum_names.assign(static_cast<std::size_t>(n), std::string());
    s->reference_names.assign(static_cast<std::size_t>(m), std::string());
    for (int j = 0; j < n && r.ok; ++j) {
        s->spectrum_names[static_cast<std::size_t>(j)] = r.text().substr(0, kMultiIntNameSize - 1);
        s->status[static_cast<std::size_t>(j)] = static_cast<std::int16_t>(r.integer());
        s->total[static_cast<std::size_t>(j)] = r.real();
        s->relative_total[static_cast<std::size_t>(j)] = r.real();
        for (int k = 0; k < s->region_count; ++k) s->values[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)] = r.real();
    }
    for (int q = 0; q < m && r.ok; ++q) {
        s->reference_names[static_cast<std::size_t>(q)] = r.text().substr(0, kMultiIntNameSize - 1);
        s->reference_totals[static_cast<std::size_t>(q)] = r.real();
        s->reserved[static_cast<std::size_t>(q)] = r.real();
        for (int k = 0; k < s->region_count; ++k)
            s->reference_values[static_cast<std::size_t>(q)][static_cast<std::size_t>(k)] = r.real();
    }
    if (!r.ok) return mio_reload_fail(s, nullptr);
    if (version != 2001) {
        // The closing part may be missing: the settings' regions stay then.
        if (r.next(true)) {
            s->norm_count = std::clamp(std::atoi(std::string(r.current).c_str()), 0, kMultiIntMaxNormRegions);
            for (MultiIntNormRegion& q : s->norm_regions) {
                if (!r.next(true)) break;
                q = {};
                std::sscanf(std::string(r.current).c_str(), "%f %f %f %f", &q.left, &q.right, &q.bottom, &q.top);
            }
        }
    }
    s->region_file_name = regions;
    s->result_file_path = result;
    multi_int_save_settings(s);
    return 0;
}

int multi_int_reload_results(MultiIntState* s) {
    if (s == nullptr) return -1;
    multi_int_free_results(s);
    multi_int_load_settings(s);
    char folder[kMultiIntNameSize];
    str_copy_n(folder, s->params.result_dir, sizeof folder);
    if (ask_multi_integration_result(folder) <= 0) return -1;
    return multi_int_reload_directory(s, folder);
}
