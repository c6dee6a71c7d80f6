/*
 * Turns drawing calls into PostScript text that is collected in memory and written out in one go.
 * postscript_open makes the device and its temporary file, document_start allows drawing, and each
 * drawing call opens a page if none is open and appends operators to body. Font, pen and colour
 * settings are remembered as the text last emitted, so that repeated settings are left out within
 * a page. document_end closes the last page, puts the header and prolog in front of the body, and
 * commits the file. The print journal is updated along the way.
 */
#include "platform/postscript_writer.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/file_replace.h"
#include "platform/print_device_impl.h"

namespace plat {

namespace {

constexpr double kPsPointsPerInch = 72.0;

// The twelve standard faces the document re-encodes, each as "<face>-L1".
constexpr const char* kPsFaces[] = {
    "Times-Roman",  "Times-Bold",        "Times-Italic",      "Times-BoldItalic",
    "Helvetica",    "Helvetica-Bold",    "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Courier",      "Courier-Bold",      "Courier-Oblique",   "Courier-BoldOblique",
};

// Procedures of the prolog: short names for the path operators, an
// ellipse in a box and the Latin-1 copy of a font.
constexpr const char kPsProlog[] =
    "%%BeginProlog\n"
    "/vxdict 16 dict def vxdict begin\n"
    "/m {moveto} bind def /l {lineto} bind def /s {stroke} bind def\n"
    "/t {gsave 1 -1 scale show grestore} bind def\n"
    "/ef {gsave eofill grestore} bind def\n"
    "/ell {/vxm matrix currentmatrix def translate scale 0 0 1 0 360 arc closepath vxm setmatrix} bind def\n"
    "/latin1 {findfont dup length dict begin {1 index /FID ne {def} {pop pop} ifelse} forall\n"
    " /Encoding ISOLatin1Encoding def currentdict end definefont pop} bind def\n"
    "end\n"
    "%%EndProlog\n";

// Takes the error code as a value, so the caller can save errno before doing anything else.
std::string ps_errno_text(const char* what, const std::string& path, int err) {
    return std::string(what) + " " + path + ": " + std::strerror(err);
}

// A PostScript string literal of Latin-1 bytes: ( ) \ escaped, bytes
// outside printable ASCII as octal escapes.
std::string ps_string(std::string_view bytes) {
    // The bytes a(b give (a\(b), and byte 0xE9 gives \351. The unsigned cast matters: a negative
    // char would not print as three octal digits.
    std::string out = "(";
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '(' || c == ')' || c == '\\') {
            out.push_back('\\');
            out.push_back(ch);
        } else if (c < 32 || c >= 127) {
            char oct[5];
            std::snprintf(oct, sizeof oct, "\\%03o", c);
            out += oct;
        } else {
            out.push_back(ch);
        }
    }
    out.push_back(')');
    return out;
}

// Goes one way through its states: opened, started, ended. Drawing outside the started state is
// ignored, while page_end and document_end report -1. An ended device cannot be started again.
class PsDevice final : public PrintDevice {
public:
    PrintSetup setup;
    FileReplacement replacement;  // the file beside setup.file until the end
    std::string body;             // the pages written so far
    std::string title;
    bool started = false;
    bool ended = false;
    int pages_done = 0;       // pages ended
    bool page_open = false;   // a %%Page section is being written

    // The selected font.
    std::string face = "Courier";
    // Font size in device units; 0 means that no font has been set, which makes text() choose its
    // default.
    double em = 0.0;
    // Widths in device units, indexed by byte value; text() estimates the width of bytes beyond
    // its end.
    std::vector<int> advances;
    int font_height = 0;
    std::string font_face_name;

    // What the document's graphics state holds on this page.
    std::string state_font, state_pen, state_colour;

    bool drawable() const { return started && !ended; }

    // Appends formatted text of at most 255 characters. vsnprintf returns the untruncated length,
    // hence the min; strings of unbounded length, such as those drawn by text(), are added to body
    // directly. The format attribute counts from 2 because this is argument 1.
    void put(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char line[256];
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        if (n > 0) body.append(line, static_cast<std::size_t>(std::min<int>(n, sizeof line - 1)));
    }

    // Moves a coordinate to the middle of its device pixel, so 10 becomes 10.5.
    static double centre(int v) { return v + 0.5; }

    // Opens the current page: the coordinate system turned into device
    // units with y pointing down.
    void page_begin() {
        // Every drawing method calls this first, so it must do nothing while a page is open.
        if (page_open) return;
        page_open = true;
        const int n = pages_done + 1;
        put("%%%%Page: %d %d\n%%%%BeginPageSetup\nvxdict begin save\n", n, n);
        // At 300 dpi the scale is 72 / 300 = 0.24 points per unit. With a page 3300 units high,
        // the origin moves up to 3300 * 0.24 = 792 points, the top edge, and the negative y scale
        // makes y grow downwards.
        put("%.6f %.6f scale 0 %d translate 1 -1 scale\n%%%%EndPageSetup\n", kPsPointsPerInch / setup.dpi,
            kPsPointsPerInch / setup.dpi, print_page_pixels_y(setup));
        // The restore at the end of the previous page dropped its font, pen and colour, so they
        // have to be emitted again on this one.
        state_font.clear();
        state_pen.clear();
        state_colour.clear();
    }

    void page_finish() {
        // restore consumes the object that save left on the operand stack in page_begin, so the
        // operators in between must leave the stack balanced. The final end closes the vxdict
        // begin.
        body += "restore showpage end\n";
        page_open = false;
        ++pages_done;
    }

    void colour(uint32_t rgb) {
        char text[64];
        // Scales each channel to 0..1: 0xFF8000 gives 1 0.502 0. Pen, brush and text share this
        // one remembered colour, as PostScript has a single current colour.
        std::snprintf(text, sizeof text, "%.4g %.4g %.4g setrgbcolor\n", ((rgb >> 16) & 0xFF) / 255.0,
                      ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
        if (state_colour == text) return;
        state_colour = text;
        body += text;
    }

    void apply_pen() {
        colour(pen.rgb);
        double dashes[2] = {};
        char text[96];
        // A result of 2 means that dashes holds a dash and a gap length; otherwise an empty array
        // selects a solid line. The width is at least 1 because PostScript takes 0 as the thinnest
        // line the printer can draw.
        if (print_pen_dashes(pen.style, setup.dpi, dashes) == 2)
            std::snprintf(text, sizeof text, "%d setlinewidth [%.4g %.4g] 0 setdash\n", std::max(pen.width, 1),
                          dashes[0], dashes[1]);
        else
            std::snprintf(text, sizeof text, "%d setlinewidth [] 0 setdash\n", std::max(pen.width, 1));
        if (state_pen == text) return;
        state_pen = text;
        body += text;
    }

    // Needs at least one point; polyline and polygon return earlier for fewer than two.
    void path_of(std::span<const DevicePoint> points) {
        put("newpath %.1f %.1f m\n", centre(points[0].x), centre(points[0].y));
        for (std::size_t i = 1; i < points.size(); ++i) put("%.1f %.1f l\n", centre(points[i].x), centre(points[i].y));
    }

    // Expects a finished current path. ef fills by the even-odd rule inside gsave/grestore, which
    // keeps the path for the stroke, and the outline comes second so that the fill does not cover
    // it.
    void fill_then_outline() {
        colour(brush.rgb);
        body += "ef\n";
        apply_pen();
        body += "s\n";
    }

    // --- PrintDevice ---

    int cap(DeviceCap c) const override { return print_setup_cap(setup, c); }
    const PrintSetup& setup_of() const override { return setup; }

    int document_start(std::string_view name) override {
        if (started || ended) return -1;
        started = true;
        title = std::string(print_text_until_nul(name));
        print_journal_edit().started = true;
        print_journal_edit().title = title;
        return 0;
    }

    int page_end() override {
        if (!drawable()) return -1;
        // Opening first makes a page without any drawing come out blank instead of being lost.
        page_begin();
        page_finish();
        return 0;
    }

    // Built at the end because the header states the number of pages. Sizes are converted to
    // points: 2550 units at 300 dpi are 612.
    std::string document_text() const {
        const double pw = print_page_pixels_x(setup) * kPsPointsPerInch / setup.dpi;
        const double ph = print_page_pixels_y(setup) * kPsPointsPerInch / setup.dpi;
        const PaperSize& paper = paper_size(setup.paper);
        std::string head = "%!PS-Adobe-3.0\n%%Creator: vexa\n%%Title: ";
        // A line break would end the title comment and leave the rest of the title to be run as
        // PostScript.
        for (const char ch : title) head.push_back(ch == '\n' || ch == '\r' ? ' ' : ch);
        char line[256];
        std::snprintf(line, sizeof line,
                      "\n%%%%BoundingBox: 0 0 %ld %ld\n%%%%DocumentMedia: %s %.0f %.0f 0 () ()\n"
                      "%%%%LanguageLevel: 2\n%%%%Pages: %d\n%%%%EndComments\n",
                      std::lround(pw), std::lround(ph), paper.name, pw, ph, pages_done);
        head += line;
        head += kPsProlog;
        head += "%%BeginSetup\nvxdict begin\n";
        // Defines the "-L1" names that text() refers to, so these lines must come after the prolog
        // with the latin1 procedure.
        for (const char* f : kPsFaces) head += std::string("/") + f + "-L1 /" + f + " latin1\n";
        head += "end\n%%EndSetup\n";
        return head + body + "%%Trailer\n%%EOF\n";
    }

    int document_end(std::string* error) override {
        if (!drawable()) {
            if (error) *error = "no document to end";
            return -1;
        }
        // The last page ends with the document; a document without pages
        // keeps one blank page.
        if (page_open || pages_done == 0) {
            page_begin();
            page_finish();
        }
        // Set before writing, so a document whose write fails cannot be ended or drawn on again.
        ended = true;
        const std::string text = document_text();
        if (replacement.write(text.data(), text.size()) != 0 || replacement.commit() != 0) {
            // Saved before abandon(), so the message names the failure of the write or commit
            // whatever the cleanup does to errno.
            const int err = errno;
            replacement.abandon();
            if (error) *error = ps_errno_text("Cannot write", setup.file, err);
            return -1;
        }
        print_journal_edit().ended = true;
        print_journal_edit().pages = pages_done;
        return 0;
    }

    void font_selected(const PrintFont& font) override {
        const PrintFontSpec& fs = font.spec();
        face = postscript_face(fs);
        font_height = std::max(fs.height, 1);
        font_face_name = fs.face;
        // Without a valid font the size is derived from the height: 115 gives 100.
        em = font.valid() ? print_font_em(font) : font_height / 1.15;
        advances = print_font_advances(font);
    }

    void line_to(int x, int y) override {
        if (!drawable()) return;
        page_begin();
        apply_pen();
        put("newpath %.1f %.1f m %.1f %.1f l s\n", centre(static_cast<int>(cx)), centre(static_cast<int>(cy)), centre(x),
            centre(y));
        // The end point becomes the start of the next line_to, so successive calls join up; text()
        // moves it as well.
        cx = x;
        cy = y;
    }

    void text(int x, int y, std::string_view text_in) override {
        if (!drawable()) return;
        page_begin();
        // At 300 dpi this gives a height of 50 and a size of about 43.5; with no advances loaded,
        // each byte then counts as 26 units, Courier's width of 0.6 of the size.
        if (em <= 0.0) {  // no font selected: the fixed-pitch face at a sixth of an inch
            face = "Courier";
            font_height = setup.dpi / 6;
            em = font_height / 1.15;
        }
        const std::string_view bytes = print_text_until_nul(text_in);
        char font_line[96];
        std::snprintf(font_line, sizeof font_line, "/%s-L1 findfont %.2f scalefont setfont\n", face.c_str(), em);
        if (state_font != font_line) {
            state_font = font_line;
            body += font_line;
        }
        colour(text_rgb);
        // The position is used without the half-unit shift of the lines. The t procedure flips y
        // once more around show, since the page's downward y axis would otherwise mirror the
        // glyphs.
        put("%d %d m ", x, y);
        body += ps_string(bytes);
        body += " t\n";
        int advance = 0;
        for (const char ch : bytes) {
            const auto c = static_cast<unsigned char>(ch);
            advance += c < advances.size() ? advances[c] : static_cast<int>(std::lround(0.6 * em));
        }
        cx = x + advance;
        cy = y;

        PrintFontSpec recorded;
        recorded.face = font_face_name;
        recorded.height = font_height;
        // pages_done counts finished pages, so it is the zero-based index of the open one: text on
        // the first page is recorded with 0.
        print_journal_text(pages_done, x, y, bytes, recorded, text_rgb);
    }

    void polyline(std::span<const DevicePoint> points) override {
        if (!drawable() || points.size() < 2) return;
        page_begin();
        apply_pen();
        path_of(points);
        body += "s\n";
    }

    void polygon(std::span<const DevicePoint> points) override {
        if (!drawable() || points.size() < 2) return;
        page_begin();
        path_of(points);
        body += "closepath\n";
        fill_then_outline();
    }

    void ellipse(int x0, int y0, int x1, int y1, bool filled) override {
        if (!drawable()) return;
        page_begin();
        // A box from 10,20 to 30,60 gives radii 10 and 20 around 20.5,40.5. ell scales a unit
        // circle and then puts the matrix back, so the stroke keeps an even width. A box without
        // width or height becomes a line, because scaling by 0 would leave a matrix that cannot be
        // inverted.
        const double w = std::abs(x1 - x0), h = std::abs(y1 - y0);
        if (w > 0 && h > 0)
            put("newpath %.4g %.4g %.1f %.1f ell\n", w / 2.0, h / 2.0, (x0 + x1) / 2.0 + 0.5, (y0 + y1) / 2.0 + 0.5);
        else
            put("newpath %.1f %.1f m %.1f %.1f l\n", centre(x0), centre(y0), centre(x1), centre(y1));
        if (filled) {
            fill_then_outline();
        } else {
            apply_pen();
            body += "s\n";
        }
    }

    void rectangle(int x0, int y0, int x1, int y1) override {
        if (!drawable()) return;
        page_begin();
        // Corners may come in any order: 30,40 and 10,20 give left 10.5, top 20.5, right 30.5 and
        // bottom 40.5.
        const double l = centre(std::min(x0, x1)), t = centre(std::min(y0, y1));
        const double r = l + std::abs(x1 - x0), b = t + std::abs(y1 - y0);
        put("newpath %.1f %.1f m %.1f %.1f l %.1f %.1f l %.1f %.1f l closepath\n", l, t, r, t, r, b, l, b);
        fill_then_outline();
    }
};

}  // namespace

// Each result must be one of kPsFaces, as text() appends "-L1" and only those names are defined in
// the document. Matching ignores case, and weights from 600 count as bold.
std::string postscript_face(const PrintFontSpec& spec) {
    std::string lower;
    for (const char ch : spec.face) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
    const bool bold = spec.weight >= 600;
    const bool italic = spec.italic;
    // Fixed pitch is decided before sans: a face name with both "sans" and "mono" in it becomes
    // Courier.
    const bool fixed = spec.stock_fixed || lower.find("courier") != std::string::npos ||
                       lower.find("mono") != std::string::npos;
    const bool sans = !fixed && (lower.find("sans") != std::string::npos || lower.find("helvetica") != std::string::npos ||
                                 lower.find("arial") != std::string::npos);
    if (fixed || sans) {
        std::string base = fixed ? "Courier" : "Helvetica";
        if (bold && italic) return base + "-BoldOblique";
        if (bold) return base + "-Bold";
        if (italic) return base + "-Oblique";
        return base;
    }
    if (bold && italic) return "Times-BoldItalic";
    if (bold) return "Times-Bold";
    if (italic) return "Times-Italic";
    return "Times-Roman";
}

PrintDeviceHandle postscript_open(const PrintSetup& setup, std::string* error) {
    auto owned = std::make_unique<PsDevice>();
    PsDevice* dev = owned.get();
    // The handle owns the device from here on, also on the failure return below; dev is kept to
    // reach the PsDevice members.
    PrintDeviceHandle handle(owned.release());
    dev->setup = setup;
    dev->setup.paper = paper_size(setup.paper).kind;
    if (!print_document_file_open(setup, &dev->replacement, error)) return nullptr;
    // The journal starts afresh only after the file could be opened, so a failed open leaves the
    // previous record in place.
    print_journal_edit() = PrintJournal{};
    print_journal_edit().setup = dev->setup;
    return handle;
}

// A null device gives false, as dynamic_cast passes null through.
bool postscript_device(const PrintDevice* device) { return dynamic_cast<const PsDevice*>(device) != nullptr; }

}  // namespace plat
