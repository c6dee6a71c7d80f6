/*
 * Turns drawing calls into Enhanced Metafile records kept in memory and puts the whole file
 * together at the end. metafile_open checks the extent, opens the temporary file and writes the
 * mode records; drawing and selection calls then append records to body, and what is drawn widens
 * the bounds. metafile_finish appends the end record, builds the header from the totals (bounds,
 * size, record and handle counts), puts it in front, and writes and commits the file when there is
 * a path. Finishing sets a flag first, after which drawing calls add no records.
 */
#include "platform/metafile_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/file_replace.h"
#include "platform/print_device_impl.h"

namespace plat {

namespace {

constexpr uint32_t kSignature = 0x464D4520;  // " EMF"
constexpr uint32_t kVersion = 0x10000;
constexpr uint32_t kHeaderFixed = 108;  // header record with both extensions
constexpr const char16_t kDescription[] = u"Metafile";
// The top bit marks a stock object: it needs no create record, takes no slot in handle_used and is
// not deleted.
constexpr uint32_t kStockNullBrush = 0x80000005;
constexpr uint32_t kStockFixedFont = 0x8000000B;  // ANSI fixed-pitch stock font

// Pen styles, modes and alignment of the records.
constexpr uint32_t kPenSolid = 0, kPenDash = 1, kPenDot = 2;
constexpr uint32_t kMapText = 1, kBkTransparent = 1, kFillAlternate = 1;
// Text sits on its baseline and is placed at the current position, which playback then moves on by
// the text's advance.
constexpr uint32_t kAlignBaselineUpdate = 24 | 1;
constexpr uint32_t kGraphicsAdvanced = 2;
constexpr uint8_t kCharsetAnsi = 0, kQualityProof = 2, kPitchFamily = 0x56;

// Red and blue trade places and green stays: 0xF5C211 becomes 0x11C2F5. Bits above the low 24 are
// dropped.
uint32_t colour_ref(uint32_t rgb) {
    // 0x00RRGGBB -> 0x00BBGGRR
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

// Pins to the 16-bit range, since a bare cast would wrap: 40000 becomes 32767 here, not -25536.
int16_t clamp16(int v) {
    return static_cast<int16_t>(std::clamp(v, static_cast<int>(std::numeric_limits<int16_t>::min()),
                                           static_cast<int>(std::numeric_limits<int16_t>::max())));
}

// Growing buffer that writes low byte first by shifting, so the output does not depend on the
// host's byte order: u16(0x1234) adds 34 12.
class Bytes {
public:
    std::vector<uint8_t> b;
    void u8(uint8_t v) { b.push_back(v); }
    void u16(uint16_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void f32(float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        u32(u);
    }
    // Overwrites four bytes already in the buffer; the index is not checked, so at + 3 must lie
    // inside it.
    void set32(std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
    void pad4() {
        while (b.size() % 4) b.push_back(0);
    }
};

// Keeps three things in step that the header is built from: body holds complete records, records
// counts them, and handle_used has a slot for each object handle. A new kind of record should go
// through begin and end to keep them so.
class EmfDevice final : public PrintDevice {
public:
    MetafileSpec spec;
    PrintSetup setup;
    FileReplacement replacement;  // the file beside spec.path until finish()
    bool finished = false;

    Bytes body;  // records after the header, before the end record
    uint32_t records = 0;
    // Freed slots are reused and the vector does not shrink, so its size is the peak number of
    // handles, slot 0 included, as the header needs it.
    std::vector<bool> handle_used{true};  // index 0 is the metafile itself
    // Handles of the selected objects, 0 while none was made; selecting the stock font sets
    // font_handle back to 0.
    uint32_t pen_handle = 0, brush_handle = 0, font_handle = 0;
    int font_height = 0;
    bool font_fixed = false;
    std::vector<int> advances;  // of the selected font, by Latin-1 code

    // Bounds of what was drawn; the four values mean nothing until any is true.
    bool any = false;
    int left = 0, top = 0, right = 0, bottom = 0;

    // Destroyed unfinished, the replacement removes its temp file.
    ~EmfDevice() override = default;

    // --- records ---
    std::size_t begin(uint32_t type) {
        // An offset rather than a pointer, because body may reallocate while the record grows.
        const std::size_t at = body.b.size();
        body.u32(type);
        // Room for the size, which end fills in. One record must be ended before the next begins,
        // or its size would span the other.
        body.u32(0);
        return at;
    }
    // Pads before taking the size, so the size includes the padding. Records start at multiples of
    // four, so padding the whole buffer pads just this record.
    void end(std::size_t at) {
        body.pad4();
        body.set32(at + 4, static_cast<uint32_t>(body.b.size() - at));
        ++records;
    }
    // A 12-byte record with one value, dropped once finished; assemble therefore writes the end
    // record through begin and end.
    void simple(uint32_t type, uint32_t value) {
        if (finished) return;
        const std::size_t at = begin(type);
        body.u32(value);
        end(at);
    }
    void rect(int l, int t, int r, int b) {
        body.i32(l);
        body.i32(t);
        body.i32(r);
        body.i32(b);
    }

    uint32_t new_handle() {
        for (std::size_t i = 1; i < handle_used.size(); ++i)
            if (!handle_used[i]) {
                handle_used[i] = true;
                return static_cast<uint32_t>(i);
            }
        handle_used.push_back(true);
        return static_cast<uint32_t>(handle_used.size() - 1);
    }
    // Selects the new object before deleting the old one, so playback does not delete an object in
    // use. The new handle was taken while the old slot was still marked, so slots alternate: pens
    // made in a row, with nothing else, get 1, 2, 1, 2.
    void select_replacing(uint32_t& current, uint32_t made) {
        simple(kEmrSelectObject, made);
        if (current != 0) {
            simple(kEmrDeleteObject, current);
            handle_used[current] = false;
        }
        current = made;
    }

    void include(int x, int y) {
        if (!any) {
            left = right = x;
            top = bottom = y;
            any = true;
            return;
        }
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    // A stroke widens the drawn area by half the pen.
    void include_stroke(int x, int y) {
        // Width 5 adds 2 units on each side; widths 0 and 1 add nothing.
        const int h = std::max(pen.width, 1) / 2;
        include(x - h, y - h);
        include(x + h, y + h);
    }

    // --- device ---
    int cap(DeviceCap c) const override {
        switch (c) {
            case DeviceCap::ResolutionX: return spec.ref_dpi_x;
            case DeviceCap::ResolutionY: return spec.ref_dpi_y;
            case DeviceCap::PageWidth: return spec.width;
            case DeviceCap::PageHeight: return spec.height;
        }
        return 0;
    }
    const PrintSetup& setup_of() const override { return setup; }

    int document_start(std::string_view) override { return finished ? -1 : 0; }
    int page_end() override { return finished ? -1 : 0; }
    // Passes no byte vector, so the result reaches just the file, and a metafile_finish after it
    // returns -1.
    int document_end(std::string* error) override { return finish(nullptr, error); }

    void pen_selected() override {
        if (finished) return;
        const uint32_t h = new_handle();
        const std::size_t at = begin(kEmrCreatePen);
        body.u32(h);
        body.u32(pen.style == PenStyle::Dotted ? kPenDot : pen.style == PenStyle::Dashed ? kPenDash : kPenSolid);
        body.i32(pen.width);
        // The record stores the width as a point, whose y part is not used.
        body.i32(0);
        body.u32(colour_ref(pen.rgb));
        end(at);
        select_replacing(pen_handle, h);
    }

    void brush_selected() override {
        if (finished) return;
        const uint32_t h = new_handle();
        const std::size_t at = begin(kEmrCreateBrushIndirect);
        body.u32(h);
        body.u32(0);  // solid
        body.u32(colour_ref(brush.rgb));
        body.u32(0);
        end(at);
        select_replacing(brush_handle, h);
    }

    void text_colour_selected() override { simple(kEmrSetTextColor, colour_ref(text_rgb)); }

    void font_selected(const PrintFont& font) override {
        // An invalid font changes nothing: the former font, its height and its advances stay in
        // force.
        if (finished || !font.valid()) return;
        const PrintFontSpec& fs = font.spec();
        font_height = fs.height;
        font_fixed = fs.stock_fixed;
        advances = print_font_advances(font);
        if (fs.stock_fixed) {
            // Selected before the former font is deleted, as in select_replacing. Setting
            // font_handle to 0 keeps the next font from deleting that handle a second time.
            simple(kEmrSelectObject, kStockFixedFont);
            if (font_handle != 0) {
                simple(kEmrDeleteObject, font_handle);
                handle_used[font_handle] = false;
                font_handle = 0;
            }
            return;
        }
        const uint32_t h = new_handle();
        const std::size_t at = begin(kEmrExtCreateFontIndirectW);
        body.u32(h);
        body.i32(fs.height);  // lfHeight: cell height
        body.i32(0);          // width: the face's own aspect
        body.i32(0);          // escapement
        body.i32(0);          // orientation
        body.i32(fs.weight > 0 ? fs.weight : 400);
        body.u8(fs.italic ? 1 : 0);
        body.u8(0);  // underline
        body.u8(0);  // strike-out
        body.u8(kCharsetAnsi);
        body.u8(0);  // default output precision
        body.u8(0);  // default clip precision
        body.u8(kQualityProof);
        body.u8(kPitchFamily);
        // The face field is 32 UTF-16 units. At most 31 characters are taken and the rest is zero,
        // so a longer name is cut but still ends in a NUL.
        for (std::size_t i = 0; i < 32; ++i) {
            const unsigned char c = i < fs.face.size() && i < 31 ? static_cast<unsigned char>(fs.face[i]) : 0;
            body.u16(c);
        }
        end(at);
        select_replacing(font_handle, h);
    }

    void move_to(int x, int y) override {
        // The base class gets the move even when finished; just the record is left out.
        PrintDevice::move_to(x, y);
        if (finished) return;
        const std::size_t at = begin(kEmrMoveToEx);
        body.i32(x);
        body.i32(y);
        end(at);
    }

    void line_to(int x, int y) override {
        if (finished) return;
        // The start of the line must enter the bounds here, before the position is moved to the
        // new end below.
        include_stroke(static_cast<int>(cx), static_cast<int>(cy));
        include_stroke(x, y);
        const std::size_t at = begin(kEmrLineTo);
        body.i32(x);
        body.i32(y);
        end(at);
        cx = x;
        cy = y;
    }

    // Advance of one character: the font's own, else half the cell height
    // (0.6 of it for the fixed-pitch faces).
    int advance(unsigned char c) const {
        // A table without 256 entries, or an entry of 0, falls back to the estimate: a height of
        // 50 gives 25, or 30 for a fixed-pitch font. The result is at least 1.
        if (advances.size() == 256 && advances[c] > 0) return advances[c];
        const int h = std::max(font_height, 1);
        return std::max(1, font_fixed ? h * 3 / 5 : h / 2);
    }

    void text(int x, int y, std::string_view text_in) override {
        // Needed in front of the text record: with the alignment set in metafile_open, playback
        // starts the text at the current position and ignores the record's own point.
        move_to(x, y);
        if (finished) return;
        const std::string_view t = print_text_until_nul(text_in);
        int width = 0;
        for (const char c : t) width += advance(static_cast<unsigned char>(c));
        // Estimates the box with four fifths of the cell above the baseline: a height of 50 spans
        // y - 40 to y + 10. Empty text still writes a record but leaves the bounds alone.
        const int ascent = std::max(font_height, 1) * 4 / 5;
        const int l = x, tp = y - ascent, r = x + width, b = y + std::max(font_height, 1) - ascent;
        if (!t.empty()) {
            include(l, tp);
            include(r, b);
        }
        const auto n = static_cast<uint32_t>(t.size());
        const std::size_t at = begin(kEmrExtTextOutW);
        rect(l, tp, r, b);
        body.u32(kGraphicsAdvanced);
        // The two scales count in the compatible graphics mode only, so zero will do here.
        body.f32(0.0f);
        body.f32(0.0f);
        // the text record
        body.i32(x);
        body.i32(y);
        body.u32(n);
        // Offsets run from the start of the record: 8 bytes of type and size, 16 of bounds, 12 of
        // mode and scales and 40 of text fields make 76. The advances follow the padded string: 5
        // characters take 10 bytes, padded to 12, so off_dx is 88.
        const uint32_t off_string = 76;
        const uint32_t off_dx = off_string + ((2 * n + 3) / 4) * 4;
        body.u32(off_string);
        body.u32(0);  // options
        rect(0, 0, -1, -1);
        body.u32(off_dx);
        for (const char c : t) body.u16(static_cast<unsigned char>(c));
        body.pad4();
        // The same advances that were summed into width, so playback ends the text where the
        // tracked position and the bounds do.
        for (const char c : t) body.u32(static_cast<uint32_t>(advance(static_cast<unsigned char>(c))));
        end(at);
        cx = x + width;
        cy = y;
    }

    // Shared by polyline and polygon. The extreme corners, widened by half the pen, go into the
    // file's bounds, while the record carries the plain extent of the points. No points, no
    // record.
    void points16(uint32_t type, std::span<const DevicePoint> points) {
        if (finished || points.empty()) return;
        int l = points[0].x, t = points[0].y, r = l, b = t;
        for (const DevicePoint& p : points) {
            l = std::min(l, p.x);
            r = std::max(r, p.x);
            t = std::min(t, p.y);
            b = std::max(b, p.y);
        }
        include_stroke(l, t);
        include_stroke(r, b);
        const std::size_t at = begin(type);
        rect(l, t, r, b);
        body.u32(static_cast<uint32_t>(points.size()));
        for (const DevicePoint& p : points) {
            body.u16(static_cast<uint16_t>(clamp16(p.x)));
            body.u16(static_cast<uint16_t>(clamp16(p.y)));
        }
        end(at);
    }

    void polyline(std::span<const DevicePoint> points) override { points16(kEmrPolyline16, points); }
    void polygon(std::span<const DevicePoint> points) override { points16(kEmrPolygon16, points); }

    void ellipse(int x0, int y0, int x1, int y1, bool filled) override {
        if (finished) return;
        const int l = std::min(x0, x1), r = std::max(x0, x1), t = std::min(y0, y1), b = std::max(y0, y1);
        include_stroke(l, t);
        include_stroke(r, b);
        // Unfilled means drawn with the null brush selected; the real brush is put back afterwards
        // so that later shapes are filled again. Both selections stay outside the begin and end
        // pair, as records cannot nest.
        if (!filled) simple(kEmrSelectObject, kStockNullBrush);
        const std::size_t at = begin(kEmrEllipse);
        rect(l, t, r, b);
        end(at);
        if (!filled && brush_handle != 0) simple(kEmrSelectObject, brush_handle);
    }

    void rectangle(int x0, int y0, int x1, int y1) override {
        // Four corners are enough because playback closes a polygon.
        const DevicePoint p[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        polygon(p);
    }

    // Run once, by finish. The end record is appended first so that the size and record count in
    // the header include it. The result is moved out and body is left empty.
    std::vector<uint8_t> assemble() {
        // The end record.
        const std::size_t at = begin(kEmrEof);
        body.u32(0);   // palette entries
        body.u32(16);  // their offset
        body.u32(20);  // size of this record, repeated
        end(at);

        constexpr uint32_t desc_chars = sizeof kDescription / sizeof kDescription[0];  // with the NUL
        // The description follows the fixed part, padded to four bytes: 9 characters with the NUL
        // take 18 bytes, padded to 20, so the header is 128 bytes long.
        const uint32_t header_size = kHeaderFixed + ((desc_chars * 2 + 3) / 4) * 4;
        Bytes h;
        h.u32(kEmrHeader);
        h.u32(header_size);
        // With nothing drawn, bounds and frame are all zero.
        const int l = any ? left : 0, t = any ? top : 0, r = any ? right : 0, b = any ? bottom : 0;
        h.i32(l);
        h.i32(t);
        h.i32(r);
        h.i32(b);
        // Frame in 0.01 mm.
        const auto hmm = [](int v, int dpi) { return static_cast<int32_t>(std::lround(v * 2540.0 / dpi)); };
        // 600 units at 300 dpi give 600 * 2540 / 300 = 5080, which is 50.80 mm.
        h.i32(hmm(l, spec.ref_dpi_x));
        h.i32(hmm(t, spec.ref_dpi_y));
        h.i32(hmm(r, spec.ref_dpi_x));
        h.i32(hmm(b, spec.ref_dpi_y));
        h.u32(kSignature);
        h.u32(kVersion);
        h.u32(static_cast<uint32_t>(header_size + body.b.size()));  // bytes
        h.u32(records + 1);                                          // with the header
        // The field is 16 bits wide, so the count is capped rather than wrapped.
        h.u16(static_cast<uint16_t>(std::min<std::size_t>(handle_used.size(), 0xFFFF)));
        h.u16(0);
        h.u32(desc_chars);
        h.u32(kHeaderFixed);
        h.u32(0);  // palette entries
        h.i32(spec.width);
        h.i32(spec.height);
        // Whole millimetres lose precision: 2550 units at 300 dpi are 215.9 mm, stored as 216. The
        // micrometre fields below hold 215900.
        const int mm_x = static_cast<int>(std::lround(spec.width * 25.4 / spec.ref_dpi_x));
        const int mm_y = static_cast<int>(std::lround(spec.height * 25.4 / spec.ref_dpi_y));
        h.i32(mm_x);
        h.i32(mm_y);
        h.u32(0);  // pixel format size
        h.u32(0);  // and offset
        h.u32(0);  // no OpenGL records
        h.u32(static_cast<uint32_t>(std::lround(spec.width * 25400.0 / spec.ref_dpi_x)));
        h.u32(static_cast<uint32_t>(std::lround(spec.height * 25400.0 / spec.ref_dpi_y)));
        for (uint32_t i = 0; i < desc_chars; ++i) h.u16(static_cast<uint16_t>(kDescription[i]));
        h.pad4();
        h.b.insert(h.b.end(), body.b.begin(), body.b.end());
        body.b.clear();
        return std::move(h.b);
    }

    int finish(std::vector<uint8_t>* out, std::string* error) {
        if (finished) {
            if (error) *error = "the metafile is complete already";
            return -1;
        }
        // Set before any output, so a failed finish cannot be repeated.
        finished = true;
        std::vector<uint8_t> bytes = assemble();
        if (!spec.path.empty()) {
            std::string why;
            const std::string temp_path = replacement.temp_path();
            // Both messages read errno straight after the failing call, before abandon can change
            // it.
            if (replacement.write(bytes.data(), bytes.size()) != 0)
                why = std::string("Cannot write ") + temp_path + ": " + std::strerror(errno);
            else if (replacement.commit() != 0)
                why = std::string("Cannot replace ") + spec.path + ": " + std::strerror(errno);
            if (!why.empty()) {
                replacement.abandon();
                if (error) *error = why;
                return -1;
            }
        }
        // Not reached after a failed write or commit, so the caller's vector is then left as it
        // was.
        if (out) *out = std::move(bytes);
        return 0;
    }
};

}  // namespace

PrintDeviceHandle metafile_open(const MetafileSpec& spec, std::string* error) {
    if (spec.width <= 0 || spec.height <= 0 || spec.ref_dpi_x <= 0 || spec.ref_dpi_y <= 0) {
        if (error) *error = "the metafile has no extent";
        return nullptr;
    }
    auto owned = std::make_unique<EmfDevice>();
    EmfDevice* dev = owned.get();
    // The handle takes ownership at once, so the early return on a failed open also destroys the
    // device.
    PrintDeviceHandle handle(owned.release());
    dev->spec = spec;
    dev->setup.file = spec.path;
    dev->setup.dpi = spec.ref_dpi_x;
    if (!spec.path.empty()) {
        ReplaceOptions options;
        options.new_file_mode = 0666;
        if (dev->replacement.open(spec.path, options) != 0) {
            if (error) *error = std::string("Cannot create ") + spec.path + ": " + std::strerror(errno);
            return nullptr;
        }
    }
    // These go in before any drawing, as playback applies records in order. Text mapping makes one
    // logical unit one device unit, so coordinates are stored unscaled.
    dev->simple(kEmrSetMapMode, kMapText);
    dev->simple(kEmrSetBkMode, kBkTransparent);
    dev->simple(kEmrSetTextAlign, kAlignBaselineUpdate);
    dev->simple(kEmrSetPolyFillMode, kFillAlternate);
    return handle;
}

bool metafile_device(const PrintDevice* device) { return dynamic_cast<const EmfDevice*>(device) != nullptr; }

int metafile_finish(PrintDevice* device, std::vector<uint8_t>* bytes, std::string* error) {
    // The cast also yields null for a null device, which is then refused like one of another kind.
    auto* emf = dynamic_cast<EmfDevice*>(device);
    if (!emf) {
        if (error) *error = "not a metafile";
        return -1;
    }
    return emf->finish(bytes, error);
}

}  // namespace plat
