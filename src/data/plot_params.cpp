/*
 * Converts a plot layout record to and from a fixed-size file in which numbers are text in 16-byte
 * slots at set offsets. Reading first fills the record with defaults and then parses the file over
 * them, with the version slot choosing between two layouts. Writing builds the complete image in
 * memory, in the newer layout only, and replaces the file in one step. offset_word and layout_word
 * give both directions the same field order. plot_params_defaults is a separate partial reset with
 * values of its own.
 */
#include "data/plot_params.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "data/dump_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

constexpr int kSlot = 16;
constexpr int32_t kCurrentVersion = 941101;
constexpr char kMarker[] = "$##920901";
constexpr char kDefaultOptions[14] = {'n', 'n', 'n', 'n', 'y', 'y', 'y', 'y', 'y', 'y', 'n', 'n', 'y', 'y'};

using FileBuffer = std::array<char, kPlotParamFileSize>;

// Byte offsets of the parts of the file that move with the layout version.
struct Layout {
    // When false, the reader keeps the default values and orientation.
    bool has_values;  // values and orientation slots present
    int options;
    int texts;
    int title;
    int pens;
    int fonts;
};
// Each part starts where the one before ends: 14 option slots from 400 reach 624, four 32-byte
// texts reach 752, the 80-byte title 832 and 32 pen slots 1344. The old layout lacks four value
// slots and the orientation slot, so its offsets are 5 * 16 = 80 lower.
constexpr Layout kNewLayout{true, 400, 624, 752, 832, 1344};
constexpr Layout kOldLayout{false, 320, 544, 672, 752, 1264};

// The text of one slot, ended (a slot filled to its last byte has no zero).
std::array<char, kSlot + 1> slot_text(const FileBuffer& b, int offset) {
    std::array<char, kSlot + 1> t{};
    std::memcpy(t.data(), b.data() + offset, kSlot);
    return t;
}

// std::from_chars accepts neither leading blanks nor a plus sign, so both are stepped over here.
const char* skip_number_start(const char* s) {
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r') ++s;
    if (*s == '+') ++s;
    return s;
}

// "%d" of a slot; a slot without a number leaves v unchanged.
void read_int(const FileBuffer& b, int offset, int32_t* v) {
    const auto t = slot_text(b, offset);
    const char* s = skip_number_start(t.data());
    const char* end = t.data() + std::strlen(t.data());
    int32_t x = 0;
    // Text after the number is ignored, and a number outside the int32 range counts as an error,
    // so v keeps its value.
    if (std::from_chars(s, end, x).ec == std::errc{}) *v = x;
}

// "%f" of a slot (C locale); a slot without a number leaves v unchanged.
void read_float(const FileBuffer& b, int offset, float* v) {
    const auto t = slot_text(b, offset);
    const char* s = skip_number_start(t.data());
    const char* end = t.data() + std::strlen(t.data());
    float x = 0.0f;
    if (std::from_chars(s, end, x).ec == std::errc{}) *v = x;
}

void put_text(FileBuffer& b, int offset, const char* text, std::size_t n) {
    std::memcpy(b.data() + offset, text, n);
}

void put_int(FileBuffer& b, int offset, int32_t v) {
    char t[kSlot] = {};
    // The longest int32 text has 11 characters, so number and line end fit the slot. The bytes
    // behind them stay zero from the cleared buffer.
    auto r = std::to_chars(t, t + kSlot - 1, v);
    *r.ptr++ = '\n';
    put_text(b, offset, t, static_cast<std::size_t>(r.ptr - t));
}

void put_float(FileBuffer& b, int offset, float v) {
    char t[64] = {};
    auto r = std::to_chars(t, t + sizeof t - 1, static_cast<double>(v), std::chars_format::fixed, 6);
    // A value too long for its slot keeps what fits before the line end.
    std::size_t n = r.ec == std::errc{} ? static_cast<std::size_t>(r.ptr - t) : 0;
    // One byte is kept for the line end: 123456792 gives 16 characters with its six decimals, is
    // cut to 15 and fills the slot exactly.
    if (n > kSlot - 1) n = kSlot - 1;
    t[n++] = '\n';
    put_text(b, offset, t, n);
}

void put_char(FileBuffer& b, int offset, char c) {
    b[static_cast<std::size_t>(offset)] = c;
    b[static_cast<std::size_t>(offset) + 1] = '\n';
}

void set_read_defaults(PlotParams* p, int32_t* pens) {
    *p = PlotParams{};
    p->x_offset = 1200;
    p->y_offset = 1000;
    p->plot_width = 8800;
    p->plot_height = 8800;
    p->layout_a[0] = 500;
    p->layout_a[1] = 100;
    p->layout_a[2] = 100;
    p->layout_a[3] = 50;
    p->version = kCurrentVersion;
    p->layout_b[0] = 1;
    p->layout_b[1] = 2;
    p->layout_c[0] = 3;
    p->layout_c[1] = 3;
    p->partial_plots[0] = 1;
    p->partial_plots[1] = 1;
    p->units[0] = 4;
    p->units[1] = 4;
    p->layout_d[0] = 4;
    p->layout_d[1] = 4;
    p->orientation = 'l';
    std::memcpy(p->options, kDefaultOptions, sizeof p->options);
    for (auto& t : p->text) std::memset(t, ' ', sizeof t);
    // The last nine bytes stay zero from the reset above, which ends the title.
    std::memset(p->title, ' ', 71);
    // Pens stay 1 only when no file is parsed; parsing sets a pen slot without a number to 0.
    if (pens)
        for (int i = 0; i < kPlotPenCount; ++i) pens[i] = 1;
}

// The ten integer slots from offset 160.
int32_t* layout_word(PlotParams* p, int i) {
    // The order is the file's slot order, shared by reader and writer; changing it would give
    // existing files another meaning.
    int32_t* words[10] = {&p->layout_b[0],      &p->layout_b[1], &p->layout_c[0], &p->layout_c[1],
                          &p->partial_plots[0], &p->partial_plots[1], &p->units[0], &p->units[1],
                          &p->layout_d[0],      &p->layout_d[1]};
    return words[i];
}

int32_t* offset_word(PlotParams* p, int i) {
    int32_t* words[8] = {&p->x_offset,   &p->y_offset,    &p->plot_width,  &p->plot_height,
                         &p->layout_a[0], &p->layout_a[1], &p->layout_a[2], &p->layout_a[3]};
    return words[i];
}

void parse_file(const FileBuffer& b, PlotParams* p, int32_t* pens) {
    // Must come first, since the version selects the offsets used below. If the slot holds no
    // number, the default version stays and the new layout applies.
    read_int(b, 16, &p->version);
    for (int i = 0; i < 8; ++i) read_int(b, 32 + i * kSlot, offset_word(p, i));
    for (int i = 0; i < 10; ++i) read_int(b, 160 + i * kSlot, layout_word(p, i));
    const Layout& l = p->version >= kCurrentVersion ? kNewLayout : kOldLayout;
    if (l.has_values) {
        for (int i = 0; i < 4; ++i) read_float(b, 320 + i * kSlot, &p->values[i]);
        p->orientation = b[384];
    }
    // Taken as a raw byte without a check, so an empty slot replaces the default with zero.
    for (int i = 0; i < 14; ++i) p->options[i] = b[static_cast<std::size_t>(l.options + i * kSlot)];
    for (int i = 0; i < 4; ++i) std::memcpy(p->text[i], b.data() + l.texts + i * 32, 32);
    // Copies 79 of the 80 bytes, so the last one keeps its zero and the title stays terminated.
    std::memcpy(p->title, b.data() + l.title, 79);
    // A pen slot without a number (a file written without a pen table) is pen 0.
    if (pens)
        for (int i = 0; i < kPlotPenCount; ++i) {
            pens[i] = 0;
            read_int(b, l.pens + i * kSlot, &pens[i]);
        }
    read_int(b, l.fonts, &p->font_type);
    for (int i = 0; i < 3; ++i) read_int(b, l.fonts + (i + 1) * kSlot, &p->font_style[i]);
    read_float(b, l.fonts + 4 * kSlot, &p->font_size);
    read_float(b, l.fonts + 5 * kSlot, &p->line_width);
}

}  // namespace

int plot_params_read(PlotParams* p, int32_t* pens, const char* path) {
    if (!p) return -1;
    // Done before the file is looked at, so the caller has a filled record even when -1 is
    // returned.
    set_read_defaults(p, pens);
    if (file_exists(path) != 0) return -1;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return -1;
    FileBuffer b{};
    // A file without the expected tag, or shorter than 2,048 bytes, leaves the defaults in place
    // and still returns 0.
    if (is_tagged_format(f, nullptr) == 1 && std::fread(b.data(), 1, b.size(), f) == b.size())
        parse_file(b, p, pens);
    std::fclose(f);
    return 0;
}

int plot_params_write(PlotParams* p, const int32_t* pens, const char* path) {
    if (!p || !path || !*path) return -1;
    FileBuffer b{};
    // The caller's record is changed too, and keeps the new version even if the write fails.
    p->version = kCurrentVersion;
    put_text(b, 0, kMarker, sizeof kMarker - 1);
    b[sizeof kMarker - 1] = '\n';
    put_int(b, 16, p->version);
    for (int i = 0; i < 8; ++i) put_int(b, 32 + i * kSlot, *offset_word(p, i));
    for (int i = 0; i < 10; ++i) put_int(b, 160 + i * kSlot, *layout_word(p, i));
    for (int i = 0; i < 4; ++i) put_float(b, 320 + i * kSlot, p->values[i]);
    put_char(b, 384, p->orientation);
    for (int i = 0; i < 14; ++i) put_char(b, kNewLayout.options + i * kSlot, p->options[i]);
    for (int i = 0; i < 4; ++i) put_text(b, kNewLayout.texts + i * 32, p->text[i], 32);
    put_text(b, kNewLayout.title, p->title, 79);
    // Without a pen table these slots stay zero bytes, which the reader turns into pen 0.
    if (pens)
        for (int i = 0; i < kPlotPenCount; ++i) put_int(b, kNewLayout.pens + i * kSlot, pens[i]);
    put_int(b, kNewLayout.fonts, p->font_type);
    for (int i = 0; i < 3; ++i) put_int(b, kNewLayout.fonts + (i + 1) * kSlot, p->font_style[i]);
    put_float(b, kNewLayout.fonts + 4 * kSlot, p->font_size);
    put_float(b, kNewLayout.fonts + 5 * kSlot, p->line_width);
    // The whole file is replaced at once, so a failed write leaves the old one.
    return io_replace_file(path, b.data(), b.size()) == 0 ? 0 : -1;
}

// Resets only part of the record: offsets, sizes, version, texts and fonts stay, as do options 2,
// 3, 6, 7 and 13. Some values differ from the read defaults, for example layout_b is 0, 1 here and
// 1, 2 there.
void plot_params_defaults(PlotParams* p) {
    if (!p) return;
    p->layout_b[0] = 0;
    p->layout_b[1] = 1;
    p->layout_c[0] = 3;
    p->layout_c[1] = 1;
    p->partial_plots[0] = 1;
    p->partial_plots[1] = 1;
    p->units[0] = 4;
    p->units[1] = 4;
    p->options[0] = p->options[1] = p->options[4] = p->options[5] = 'n';
    p->options[8] = 'n';
    p->options[9] = 'y';
    p->options[10] = 'y';
    p->options[11] = 'n';
    p->options[12] = 'n';
    // The factors are not in the file, and plot_params_read leaves them at 0.
    p->factors[0] = p->factors[1] = 1.0f;
    std::memset(p->title, 0, sizeof p->title);
    p->extra = 0;
}
