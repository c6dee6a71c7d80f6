/*
 * Draws printer pages into a PDF through cairo, in whole device units that equal pixels at the
 * chosen resolution. Opening a device prepares a temporary file, a stream surface and a scaled
 * context; the free print functions then forward to the device's virtual methods, which build a
 * path, set pen or brush and let cairo write through a callback. Ending the document finishes the
 * surface, closes the stream and only then commits the file under the chosen name, while releasing
 * the handle earlier abandons it. Fonts are made apart from devices and shared by reference count.
 * One global journal records what was opened and drawn.
 */
#include "platform/print_device.h"

#include "platform/cairo_runtime.h"
#include "platform/file_replace.h"
#include "platform/print_device_impl.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace plat {

namespace {

// The first entry doubles as the fallback of paper_size(), so A4 has to stay in front. Sizes are
// portrait, in millimetres.
const std::vector<PaperSize> kPapers = {
    {PaperKind::A4, "A4", 210.0, 297.0},
    {PaperKind::Letter, "Letter", 215.9, 279.4},
    {PaperKind::Legal, "Legal", 215.9, 355.6},
    {PaperKind::A3, "A3", 297.0, 420.0},
    {PaperKind::A5, "A5", 148.0, 210.0},
};

const std::vector<int> kResolutions = {72, 150, 200, 300, 600, 1200};

constexpr double kMmPerInch = 25.4;
constexpr double kPointsPerInch = 72.0;
constexpr const char kStockFixedFace[] = "monospace";

// One record for the whole process; a successful print_device_open() replaces it, and the devices
// then add to it.
PrintJournal g_journal;

// Latin-1 bytes as UTF-8.
std::string latin1_to_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // The result is handed to cairo as a C string, so nothing after a NUL could be drawn
        // anyway.
        if (c == 0) break;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            // Bytes from 0x80 up become two bytes: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 =
            // 0xA9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Cairo takes channels from 0 to 1, so 0xFF8000 becomes 1.0, about 0.502 and 0.0.
void set_source(cairo_t* cr, uint32_t rgb) {
    cairo_rt::cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

std::string errno_text(const char* what, const std::string& path, int err) {
    return std::string(what) + " " + path + ": " + std::strerror(err);
}

}  // namespace

// --- printer choice --------------------------------------------------------------------

const std::vector<PaperSize>& paper_sizes() { return kPapers; }

const PaperSize& paper_size(PaperKind kind) {
    for (const PaperSize& p : kPapers)
        if (p.kind == kind) return p;
    return kPapers.front();
}

const std::vector<int>& print_resolutions() { return kResolutions; }

int print_page_pixels_x(const PrintSetup& setup) {
    return static_cast<int>(std::lround(paper_size(setup.paper).width_mm / kMmPerInch * setup.dpi));
}

int print_page_pixels_y(const PrintSetup& setup) {
    return static_cast<int>(std::lround(paper_size(setup.paper).height_mm / kMmPerInch * setup.dpi));
}

// --- fonts ------------------------------------------------------------------------------------

struct PrintFont::Impl {
    // Holds the height and weight after print_font_create() has corrected them, not necessarily
    // the values passed in.
    PrintFontSpec spec;
    cairo_font_face_t* face = nullptr;
    double em_size = 1.0;  // cairo font size that gives spec.height as ascent + descent

    // Drops only this object's reference; a device that selected the font holds its own, so the
    // face outlives the PrintFont there.
    ~Impl() {
        if (face) cairo_rt::cairo_font_face_destroy(face);
    }
};

// Defaulted here rather than in the header because destroying or moving the unique_ptr needs the
// complete Impl.
PrintFont::PrintFont() = default;
PrintFont::~PrintFont() = default;
PrintFont::PrintFont(PrintFont&&) noexcept = default;
PrintFont& PrintFont::operator=(PrintFont&&) noexcept = default;

// A moved-from font counts as invalid too, since its impl_ is then null.
bool PrintFont::valid() const { return impl_ && impl_->face; }

const PrintFontSpec& PrintFont::spec() const {
    static const PrintFontSpec kNone;
    return impl_ ? impl_->spec : kNone;
}

// Makes the face, measures it once at a large size and derives the cairo size that yields the
// wanted cell height. Until the face is handed to Impl, each failing return has to destroy it
// itself.
PrintFont print_font_create(const PrintFontSpec& spec_in, std::string* error) {
    PrintFont font;
    if (!cairo_rt::cairo_library_loaded()) {
        if (error) *error = cairo_rt::cairo_missing_text();
        return font;
    }
    PrintFontSpec spec = spec_in;
    if (spec.height < 1) spec.height = 1;
    if (spec.weight <= 0) spec.weight = 400;

    // The toy face is matched through fontconfig when it is first used.
    const std::string family = latin1_to_utf8(spec.face);
    // A toy face knows just two weights, so the numeric weight is split at 600: 500 draws as
    // normal, 700 as bold.
    cairo_font_face_t* face =
        cairo_rt::cairo_toy_font_face_create(family.c_str(), spec.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                                   spec.weight >= 600 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    if (cairo_rt::cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
        if (error) *error = std::string("font ") + spec.face + ": " + cairo_rt::cairo_status_to_string(cairo_rt::cairo_font_face_status(face));
        cairo_rt::cairo_font_face_destroy(face);
        return font;
    }

    // Cell height = ascent + descent, measured at a large size.
    constexpr double kProbe = 1000.0;
    cairo_matrix_t size, ctm;
    cairo_rt::cairo_matrix_init_scale(&size, kProbe, kProbe);
    cairo_rt::cairo_matrix_init_identity(&ctm);
    cairo_font_options_t* options = cairo_rt::cairo_font_options_create();
    // With metric hinting on, ascent and descent could be rounded to whole pixels, and the ratio
    // computed from them would no longer scale exactly.
    cairo_rt::cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_scaled_font_t* scaled = cairo_rt::cairo_scaled_font_create(face, &size, &ctm, options);
    cairo_rt::cairo_font_options_destroy(options);
    const cairo_status_t st = cairo_rt::cairo_scaled_font_status(scaled);
    cairo_font_extents_t ext{};
    if (st == CAIRO_STATUS_SUCCESS) cairo_rt::cairo_scaled_font_extents(scaled, &ext);
    cairo_rt::cairo_scaled_font_destroy(scaled);
    const double cell = ext.ascent + ext.descent;
    // If the scaled font failed, ext is still zero. Writing the test as !(cell > 0.0) also rejects
    // NaN and keeps the division below from a zero divisor.
    if (st != CAIRO_STATUS_SUCCESS || !(cell > 0.0)) {
        if (error)
            *error = std::string("font ") + spec.face + ": " +
                     (st != CAIRO_STATUS_SUCCESS ? cairo_rt::cairo_status_to_string(st) : "no metrics");
        cairo_rt::cairo_font_face_destroy(face);
        return font;
    }

    font.impl_ = std::make_unique<PrintFont::Impl>();
    font.impl_->spec = std::move(spec);
    // Ownership of the face passes to Impl here; its destructor releases it from now on.
    font.impl_->face = face;
    // If the face measures 1250 units of ascent plus descent at size 1000, a height of 50 needs 50
    // * 1000 / 1250 = 40.
    font.impl_->em_size = font.impl_->spec.height * kProbe / cell;
    return font;
}

double print_font_em(const PrintFont& font) { return font.valid() ? font.impl()->em_size : 0.0; }

PrintFont print_font_stock_fixed(int height) {
    PrintFontSpec spec;
    spec.face = kStockFixedFace;
    spec.height = height;
    PrintFont font = print_font_create(spec);
    // The flag only marks the finished font for whoever reads its spec. A failed creation leaves
    // impl() null, hence the check.
    if (font.impl()) font.impl()->spec.stock_fixed = true;
    return font;
}

// Measures each character at the font's em size without metric hinting. The result is either empty
// or exactly 256 entries, so callers can index by byte once they have checked for empty; it is
// empty also when cairo cannot scale a valid font.
std::vector<int> print_font_advances(const PrintFont& font) {
    std::vector<int> out;
    if (!font.valid()) return out;
    cairo_matrix_t size, ctm;
    cairo_rt::cairo_matrix_init_scale(&size, font.impl()->em_size, font.impl()->em_size);
    cairo_rt::cairo_matrix_init_identity(&ctm);
    cairo_font_options_t* options = cairo_rt::cairo_font_options_create();
    cairo_rt::cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_scaled_font_t* scaled = cairo_rt::cairo_scaled_font_create(font.impl()->face, &size, &ctm, options);
    cairo_rt::cairo_font_options_destroy(options);
    if (cairo_rt::cairo_scaled_font_status(scaled) == CAIRO_STATUS_SUCCESS) {
        out.resize(256, 0);
        for (int c = 32; c < 256; ++c) {
            // The control codes 0 to 31 and 127 to 159 are never measured and keep an advance of
            // 0.
            if (c >= 127 && c < 160) continue;
            const char latin1[2] = {static_cast<char>(c), 0};
            const std::string utf8 = latin1_to_utf8(std::string_view(latin1, 1));
            cairo_text_extents_t ext{};
            cairo_rt::cairo_scaled_font_text_extents(scaled, utf8.c_str(), &ext);
            // Each advance is rounded by itself, so a sum over a string can differ by some units
            // from where cairo ends the same text.
            out[static_cast<std::size_t>(c)] = static_cast<int>(std::lround(ext.x_advance));
        }
    }
    cairo_rt::cairo_scaled_font_destroy(scaled);
    return out;
}

// --- devices --------------------------------------------------------------------------------------

std::string_view print_text_until_nul(std::string_view text) { return text.substr(0, std::min(text.size(), text.find('\0'))); }

namespace {

bool g_default_printer = true;

// The PDF implementation of PrintDevice. The context and surface exist from a successful open
// until document_end() or discard(); every drawing method checks drawable() first and does nothing
// once they are gone.
class PdfDevice final : public PrintDevice {
public:
    PrintSetup setup;
    FileReplacement replacement;  // the file beside setup.file until the end
    std::string temp_path;        // its name, for the messages
    // Being a duplicate, it can be closed to flush the PDF while the replacement still holds its
    // own descriptor for the commit.
    std::FILE* file = nullptr;    // a second descriptor of the replacement
    // Set by write_to_file() and never cleared, so one short write makes document_end() refuse to
    // replace the chosen file.
    bool write_failed = false;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;

    // Only guards against a second document_start(); drawing and document_end() do not look at it.
    bool started = false;
    bool ended = false;
    // Serves also as the 0-based number of the current page in the journal.
    int pages_done = 0;      // pages ended with print_page_end
    // Decides whether the last page counts: two ended pages give 2 when nothing followed and 3
    // when something was drawn after them, while a document with no ended page still counts 1.
    bool page_drawn = false;  // something drawn on the current page

    cairo_font_face_t* font_face = nullptr;  // own reference
    PrintFontSpec font_spec;
    double font_em = 0.0;

    ~PdfDevice() override { discard(); }

    // Throws the unfinished document away.
    void discard() {
        // Each member is tested and then nulled, so this works on a device that was opened only
        // halfway and again after document_end() has released most of them.
        if (font_face) {
            cairo_rt::cairo_font_face_destroy(font_face);
            font_face = nullptr;
        }
        if (cr) {
            cairo_rt::cairo_destroy(cr);
            cr = nullptr;
        }
        if (surface) {
            // Finishing makes cairo send its remaining output through write_to_file(), which is
            // why the surface goes before the file is closed.
            cairo_rt::cairo_surface_finish(surface);
            cairo_rt::cairo_surface_destroy(surface);
            surface = nullptr;
        }
        if (file) {
            std::fclose(file);
            file = nullptr;
        }
        replacement.abandon();
        temp_path.clear();
    }

    bool drawable() const { return cr && !ended; }

    // Chooses the stock font when text is drawn before any selection. A cell height of dpi / 6 is
    // a sixth of an inch: 50 units at 300 dpi. If that font cannot be made, font_face stays null
    // and the next text tries again.
    void ensure_font() {
        if (font_face) return;
        PrintFont stock = print_font_stock_fixed(setup.dpi / 6);
        if (stock.valid()) font_selected(stock);
    }

    // An invalid font leaves the earlier selection in place.
    void font_selected(const PrintFont& font) override {
        if (!font.valid()) return;
        // The new reference is taken before the old one is dropped, so selecting the face already
        // in use cannot free it in between.
        cairo_font_face_t* face = cairo_rt::cairo_font_face_reference(font.impl()->face);
        if (font_face) cairo_rt::cairo_font_face_destroy(font_face);
        font_face = face;
        font_spec = font.impl()->spec;
        font_em = font.impl()->em_size;
    }

    // Has to run right before each stroke: the context has a single source colour, and a fill or
    // text before it leaves its own colour there.
    void apply_pen() {
        cairo_rt::cairo_set_line_width(cr, std::max(pen.width, 1));
        cairo_rt::cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_rt::cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        double dashes[2] = {};
        const int n = print_pen_dashes(pen.style, setup.dpi, dashes);
        // A count of 0 switches dashing off, which also clears the pattern of an earlier pen.
        cairo_rt::cairo_set_dash(cr, n ? dashes : nullptr, n, 0.0);
        set_source(cr, pen.rgb);
    }

    // Device pixel (x, y) covers the square x..x+1; lines run through the
    // pixel centres so that they land on the pixels the operations name.
    static double centre(int v) { return v + 0.5; }

    int cap(DeviceCap c) const override { return print_setup_cap(setup, c); }
    const PrintSetup& setup_of() const override { return setup; }

    int document_start(std::string_view name) override {
        if (!drawable() || started) return -1;
        const std::string title = latin1_to_utf8(name);
        cairo_rt::cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
        started = true;
        g_journal.started = true;
        // The journal keeps the name byte for byte, whereas the PDF title is converted to UTF-8
        // and ends at a NUL.
        g_journal.title = std::string(name);
        return 0;
    }

    int page_end() override {
        if (!drawable()) return -1;
        // Emits the page even if it is blank. The context keeps its scale and settings for the
        // next one.
        cairo_rt::cairo_show_page(cr);
        ++pages_done;
        page_drawn = false;
        return cairo_rt::cairo_status(cr) == CAIRO_STATUS_SUCCESS ? 0 : -1;
    }

    // Runs in a fixed order: finish the surface, flush and close the stream, then commit. The
    // first failure supplies the message, and the commit is reached only when there was none.
    int document_end(std::string* error) override {
        if (!drawable()) {
            if (error) *error = "no document to end";
            return -1;
        }
        // The PDF keeps a blank last page only when it is the only one.
        const int pages = pages_done + ((page_drawn || pages_done == 0) ? 1 : 0);
        cairo_rt::cairo_destroy(cr);
        cr = nullptr;
        cairo_rt::cairo_surface_finish(surface);
        // Read after the finish, because the last parts of the PDF are written there and may be
        // what fails.
        const cairo_status_t st = cairo_rt::cairo_surface_status(surface);
        cairo_rt::cairo_surface_destroy(surface);
        surface = nullptr;
        // Set before the outcome is known, so a failed end cannot be repeated; later calls return
        // -1 or draw nothing.
        ended = true;

        std::string why;
        if (st != CAIRO_STATUS_SUCCESS || write_failed) why = std::string("Cannot write ") + temp_path;
        if (std::fflush(file) != 0 && why.empty()) why = errno_text("Cannot write", temp_path, errno);
        // The close comes first in the condition, so the stream is closed even when an earlier
        // step has already failed.
        if (std::fclose(file) != 0 && why.empty()) why = errno_text("Cannot write", temp_path, errno);
        file = nullptr;
        if (why.empty() && replacement.commit() != 0) why = errno_text("Cannot replace", setup.file, errno);
        if (!why.empty()) {
            replacement.abandon();
            temp_path.clear();
            if (error) *error = why;
            return -1;
        }
        temp_path.clear();
        g_journal.ended = true;
        g_journal.pages = pages;
        return 0;
    }

    void line_to(int x, int y) override {
        if (!drawable()) return;
        cairo_rt::cairo_new_path(cr);
        // The position may be fractional after text; the cast drops the fraction so that the line
        // starts at a pixel centre. From (10, 20) to (30, 20) it runs from 10.5 to 30.5 at y 20.5.
        cairo_rt::cairo_move_to(cr, centre(static_cast<int>(cx)), centre(static_cast<int>(cy)));
        cairo_rt::cairo_line_to(cr, centre(x), centre(y));
        apply_pen();
        cairo_rt::cairo_stroke(cr);
        cx = x;
        cy = y;
        page_drawn = true;
    }

    void text(int x, int y, std::string_view text_in) override {
        if (!drawable()) return;
        ensure_font();
        // Stored before the font check, so the position moves to (x, y) even when no font can be
        // had and nothing is drawn.
        cx = x;
        cy = y;
        if (!font_face) return;
        // Cut once here so that the journal records the same bytes that are drawn.
        const std::string_view bytes = print_text_until_nul(text_in);
        const std::string utf8 = latin1_to_utf8(bytes);
        cairo_rt::cairo_new_path(cr);
        cairo_rt::cairo_set_font_face(cr, font_face);
        cairo_rt::cairo_set_font_size(cr, font_em);
        set_source(cr, text_rgb);
        cairo_rt::cairo_move_to(cr, x, y);
        cairo_rt::cairo_show_text(cr, utf8.c_str());
        // After show_text the current point lies behind the last glyph, which is what lets
        // print_text_here() continue the line. It is read before the new path discards it.
        if (cairo_rt::cairo_has_current_point(cr)) cairo_rt::cairo_get_current_point(cr, &cx, &cy);
        cairo_rt::cairo_new_path(cr);
        if (!utf8.empty()) page_drawn = true;

        print_journal_text(pages_done, x, y, bytes, font_spec, text_rgb);
    }

    // Reads points[0] unchecked; both callers have already turned away fewer than two points.
    void path_of(std::span<const DevicePoint> points) {
        cairo_rt::cairo_new_path(cr);
        cairo_rt::cairo_move_to(cr, centre(points[0].x), centre(points[0].y));
        for (std::size_t i = 1; i < points.size(); ++i) cairo_rt::cairo_line_to(cr, centre(points[i].x), centre(points[i].y));
    }

    void polyline(std::span<const DevicePoint> points) override {
        if (!drawable() || points.size() < 2) return;
        path_of(points);
        apply_pen();
        cairo_rt::cairo_stroke(cr);
        page_drawn = true;
    }

    // Expects a path to be set. The fill preserves it so that the same path can be stroked, and
    // the pen is applied afterwards because the fill needed the brush colour. The outline thus
    // lies over the edge of the fill.
    void fill_then_outline() {
        cairo_rt::cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        set_source(cr, brush.rgb);
        cairo_rt::cairo_fill_preserve(cr);
        apply_pen();
        cairo_rt::cairo_stroke(cr);
        page_drawn = true;
    }

    void polygon(std::span<const DevicePoint> points) override {
        if (!drawable() || points.size() < 2) return;
        path_of(points);
        cairo_rt::cairo_close_path(cr);
        fill_then_outline();
    }

    void ellipse(int x0, int y0, int x1, int y1, bool filled) override {
        if (!drawable()) return;
        const double w = std::abs(x1 - x0), h = std::abs(y1 - y0);
        cairo_rt::cairo_new_path(cr);
        // Scaling by zero would put the cairo context into a lasting error state, so a box without
        // width or height is drawn as a line between its corners.
        if (w > 0 && h > 0) {
            cairo_rt::cairo_save(cr);
            // For x from 0 to 10 the centre is 5.5 and the radius 5, so the curve touches 0.5 and
            // 10.5, the centres of the outermost pixels.
            cairo_rt::cairo_translate(cr, (x0 + x1) / 2.0 + 0.5, (y0 + y1) / 2.0 + 0.5);
            cairo_rt::cairo_scale(cr, w / 2.0, h / 2.0);
            cairo_rt::cairo_arc(cr, 0.0, 0.0, 1.0, 0.0, 2.0 * M_PI);
            // The path keeps its shape after the restore, while the stroke gets the normal scale
            // back; otherwise the pen would be stretched with the ellipse.
            cairo_rt::cairo_restore(cr);
        } else {
            cairo_rt::cairo_move_to(cr, centre(x0), centre(y0));
            cairo_rt::cairo_line_to(cr, centre(x1), centre(y1));
        }
        if (filled) {
            fill_then_outline();
        } else {
            apply_pen();
            cairo_rt::cairo_stroke(cr);
            page_drawn = true;
        }
    }

    void rectangle(int x0, int y0, int x1, int y1) override {
        if (!drawable()) return;
        cairo_rt::cairo_new_path(cr);
        // The corners may come in either order. From 30 to 10 the box starts at 10.5 with width 20
        // and ends at 30.5.
        cairo_rt::cairo_rectangle(cr, centre(std::min(x0, x1)), centre(std::min(y0, y1)), std::abs(x1 - x0), std::abs(y1 - y0));
        fill_then_outline();
    }
};

// Cairo's stream callback; the closure is the device itself, which therefore must stay at its
// address for as long as the surface exists. A short write counts as failure.
cairo_status_t write_to_file(void* closure, const unsigned char* data, unsigned int length) {
    auto* dev = static_cast<PdfDevice*>(closure);
    if (!dev->file || std::fwrite(data, 1, length, dev->file) != length) {
        dev->write_failed = true;
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// The header only declares PrintDevice, so the delete has to happen here, where the type is
// complete and its virtual destructor runs.
void PrintDeviceDeleter::operator()(PrintDevice* device) const { std::default_delete<PrintDevice>()(device); }

// Builds the device step by step. Once the handle owns it, each early return destroys it, and
// discard() cleans up whatever had been made.
PrintDeviceHandle print_device_open(const PrintSetup& setup, std::string* error) {
    // The library is checked only for a usable setup, so that an empty name or a bad resolution
    // gets its own message from print_document_file_open().
    if (!setup.file.empty() && setup.dpi >= kPrintDpiMin && setup.dpi <= kPrintDpiMax &&
        !cairo_rt::cairo_library_loaded()) {  // before any file is made
        if (error) *error = cairo_rt::cairo_missing_text();
        return nullptr;
    }
    auto owned = std::make_unique<PdfDevice>();
    PdfDevice* dev = owned.get();
    PrintDeviceHandle handle(owned.release());
    dev->setup = setup;
    // Stores the paper really used: an unknown kind becomes A4 here, so the setup read back from
    // the device matches the page.
    dev->setup.paper = paper_size(setup.paper).kind;
    if (!print_document_file_open(setup, &dev->replacement, error)) return nullptr;
    dev->temp_path = dev->replacement.temp_path();
    const int fd = ::fcntl(dev->replacement.fd(), F_DUPFD_CLOEXEC, 0);
    dev->file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!dev->file) {
        // Saved first, since close() may change errno. A failed fdopen() leaves the descriptor
        // open, so it is closed by hand.
        const int err = errno;
        if (fd >= 0) ::close(fd);
        if (error) *error = errno_text("Cannot write", dev->temp_path, err);
        return nullptr;  // the deleter removes the temporary file
    }

    const int w = print_page_pixels_x(dev->setup);
    const int h = print_page_pixels_y(dev->setup);
    // PDF surfaces are measured in points. At 300 dpi the factor is 72 / 300 = 0.24, so an A4 page
    // of 2480 by 3508 units becomes 595.2 by 841.92 points.
    const double scale = kPointsPerInch / dev->setup.dpi;
    dev->surface = cairo_rt::cairo_pdf_surface_create_for_stream(write_to_file, dev, w * scale, h * scale);
    if (cairo_rt::cairo_surface_status(dev->surface) != CAIRO_STATUS_SUCCESS) {
        if (error) *error = std::string("Cannot make the PDF: ") + cairo_rt::cairo_status_to_string(cairo_rt::cairo_surface_status(dev->surface));
        return nullptr;
    }
    dev->cr = cairo_rt::cairo_create(dev->surface);
    if (cairo_rt::cairo_status(dev->cr) != CAIRO_STATUS_SUCCESS) {
        if (error) *error = std::string("Cannot draw into the PDF: ") + cairo_rt::cairo_status_to_string(cairo_rt::cairo_status(dev->cr));
        return nullptr;
    }
    // From here on one user unit is one device unit, for coordinates, pen widths and font sizes
    // alike.
    cairo_rt::cairo_scale(dev->cr, scale, scale);

    // Done last, so a failed open leaves the record of the previous document intact.
    g_journal = PrintJournal{};
    g_journal.setup = dev->setup;
    return handle;
}

int print_device_cap(const PrintDevice* device, DeviceCap cap) { return device ? device->cap(cap) : 0; }

const PrintSetup& print_device_setup(const PrintDevice& device) { return device.setup_of(); }

int print_document_start(PrintDevice* device, std::string_view name) { return device ? device->document_start(name) : -1; }

int print_page_end(PrintDevice* device) { return device ? device->page_end() : -1; }

int print_document_end(PrintDevice* device, std::string* error) {
    if (!device) {
        if (error) *error = "no document to end";
        return -1;
    }
    return device->document_end(error);
}

void print_select_pen(PrintDevice* device, const PrintPen& pen) {
    if (!device) return;
    device->pen = pen;
    // Called after the copy is stored, so a device that reacts to the selection sees the new pen.
    // PdfDevice reads the pen only when it strokes.
    device->pen_selected();
}

void print_select_brush(PrintDevice* device, const PrintBrush& brush) {
    if (!device) return;
    device->brush = brush;
    device->brush_selected();
}

void print_select_font(PrintDevice* device, const PrintFont& font) {
    // Unlike pen and brush, the font goes straight to the device, which must take its own
    // reference to the face.
    if (device) device->font_selected(font);
}

void print_text_colour_set(PrintDevice* device, uint32_t rgb) {
    if (!device) return;
    device->text_rgb = rgb;
    device->text_colour_selected();
}

PrintPen print_device_pen(const PrintDevice* device) { return device ? device->pen : PrintPen{}; }
PrintBrush print_device_brush(const PrintDevice* device) { return device ? device->brush : PrintBrush{}; }

void print_move_to(PrintDevice* device, int x, int y) {
    if (device) device->move_to(x, y);
}

void print_line_to(PrintDevice* device, int x, int y) {
    if (device) device->line_to(x, y);
}

void print_text(PrintDevice* device, int x, int y, std::string_view text) {
    if (device) device->text(x, y, text);
}

void print_text_here(PrintDevice* device, std::string_view text) {
    if (!device) return;
    // Text ends at fractional positions, and each continued run starts at the nearest whole unit:
    // 120.6 becomes 121.
    device->text(static_cast<int>(std::lround(device->cx)), static_cast<int>(std::lround(device->cy)), text);
}

void print_current_position(const PrintDevice* device, int& x, int& y) {
    // A null device reports (0, 0), so both outputs are set in either case.
    x = device ? static_cast<int>(std::lround(device->cx)) : 0;
    y = device ? static_cast<int>(std::lround(device->cy)) : 0;
}

void print_polyline(PrintDevice* device, std::span<const DevicePoint> points) {
    if (device && points.size() >= 2) device->polyline(points);
}

void print_polygon(PrintDevice* device, std::span<const DevicePoint> points) {
    if (device && points.size() >= 2) device->polygon(points);
}

void print_ellipse(PrintDevice* device, int x0, int y0, int x1, int y1, bool filled) {
    if (device) device->ellipse(x0, y0, x1, y1, filled);
}

void print_rectangle(PrintDevice* device, int x0, int y0, int x1, int y1) {
    if (device) device->rectangle(x0, y0, x1, y1);
}

int print_default_printer_dpi() { return g_default_printer ? 300 : 0; }
void print_default_printer_set_available(bool available) { g_default_printer = available; }

const PrintJournal& print_journal() { return g_journal; }
PrintJournal& print_journal_edit() { return g_journal; }

// Appends one entry with copies of text and face, so the caller's buffers may go away. The bytes
// are stored as given; PdfDevice cuts them at a NUL beforehand.
void print_journal_text(int page, int x, int y, std::string_view bytes, const PrintFontSpec& font, uint32_t rgb) {
    PrintJournalText t;
    t.page = page;
    t.x = x;
    t.y = y;
    t.text = std::string(bytes);
    t.face = font.face;
    t.height = font.height;
    t.rgb = rgb;
    g_journal.texts.push_back(std::move(t));
}

// Checks name and resolution before opening anything, so a rejected setup creates no file. On
// failure error, when given, holds the reason and the replacement is not to be used.
bool print_document_file_open(const PrintSetup& setup, FileReplacement* replacement, std::string* error) {
    if (setup.file.empty()) {
        if (error) *error = "no file name for the printer";
        return false;
    }
    if (setup.dpi < kPrintDpiMin || setup.dpi > kPrintDpiMax) {
        if (error) *error = "printer resolution " + std::to_string(setup.dpi) + " dpi is outside the range";
        return false;
    }
    // The temporary file beside the chosen one.
    ReplaceOptions options;
    options.new_file_mode = 0666;
    if (replacement->open(setup.file, options) != 0) {
        if (error) *error = errno_text("Cannot create", setup.file, errno);
        return false;
    }
    return true;
}

int print_setup_cap(const PrintSetup& setup, DeviceCap cap) {
    switch (cap) {
        case DeviceCap::ResolutionX:
        case DeviceCap::ResolutionY: return setup.dpi;
        case DeviceCap::PageWidth: return print_page_pixels_x(setup);
        case DeviceCap::PageHeight: return print_page_pixels_y(setup);
    }
    // Reached only for a value outside the enumeration, since the switch returns for each named
    // one.
    return 0;
}

// Fills in on and off lengths in device units and returns how many are set; for other styles it
// returns 0 and leaves the array untouched.
int print_pen_dashes(PenStyle style, int dpi, double dashes[2]) {
    // A dot is a hundredth of an inch but at least one unit. At 300 dpi it is 3, so dotted is 3
    // on, 6 off and dashed 12 on, 6 off; at 72 dpi 0.72 is raised to 1.
    const double dot = std::max(1.0, dpi / 100.0);
    switch (style) {
        case PenStyle::Dotted:
            dashes[0] = dot;
            dashes[1] = 2.0 * dot;
            return 2;
        case PenStyle::Dashed:
            dashes[0] = 4.0 * dot;
            dashes[1] = 2.0 * dot;
            return 2;
        default: return 0;
    }
}
void print_journal_reset() { g_journal = PrintJournal{}; }

}  // namespace plat

#if defined(__SANITIZE_ADDRESS__)
// Font matching keeps a few allocations of fontconfig that it never frees
// (they show up as leaks with every cairo font lookup); they are not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// Stops LeakSanitizer from printing the list of matched suppressions at exit.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
