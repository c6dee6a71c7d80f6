/*
 * Opens one output device at a time, a printer, a PostScript file or a metafile, and sends pen,
 * brush, font and text to it. The state lives in the object plot_device() returns, and a set dc
 * there means a plot is open. An opener moves its handle into dc, records the page size and calls
 * prepare_device; the end, close and abandon functions all finish through clear_device. Line
 * style, pen width, font settings and the chosen printer survive that, so the next plot starts
 * with them.
 */
#include "display/w_pl_lib.h"

#include <cstring>
#include <string>
#include <vector>

#include "display/plot_common.h"
#include "platform/clipboard.h"
#include "platform/metafile_writer.h"
#include "platform/postscript_writer.h"
#include "platform/print_setup.h"
#include "toolkit/err_lib.h"

namespace {

void show(const char* what, const std::string& why) {
    const std::string text = why.empty() ? std::string(what) : std::string(what) + "\n" + why;
    msg_info(text.c_str());
}

void prepare_device();

}  // namespace

// The dialog edits a copy, so Cancel leaves the earlier choice untouched. A confirmed choice is
// kept even when the device then fails to open, and is offered again next time.
plat::PrintDeviceHandle plot_print_dialog(plat::Window owner) {
    PlotDevice& d = plot_device();
    plat::PrintSetup choice = d.print_setup;
    if (!plat::print_setup_dialog_run(owner, choice)) return nullptr;
    d.print_setup = choice;
    std::string why;
    plat::PrintDeviceHandle dc = plat::print_device_open(choice, &why);
    if (!dc) show(kPlotPrinterFailed, why);
    return dc;
}

int plot_start_printer_document(int selector) {
    if (selector != 0) return 0;
    PlotDevice& d = plot_device();
    if (d.dc) return -1;  // one plot at a time
    d.is_metafile = 0;
    plat::PrintDeviceHandle dc = plot_print_dialog(nullptr);
    if (!dc) return -1;
    // The handle is still local here, so a failed start releases it on return and leaves no plot
    // open.
    if (plat::print_document_start(dc.get(), kPlotDocumentName) != 0) return -1;
    d.dc = std::move(dc);
    d.page_height = plat::print_device_cap(d.dc.get(), plat::DeviceCap::PageHeight);
    d.page_width = plat::print_device_cap(d.dc.get(), plat::DeviceCap::PageWidth);
    prepare_device();
    return 0;
}

// A metafile is a single picture without pages, so the call is ignored for it.
void plot_new_page() {
    PlotDevice& d = plot_device();
    if (d.dc && !d.is_metafile) plat::print_page_end(d.dc.get());
}

namespace {

// Releases font and device and forgets pen and brush.
void clear_device() {
    PlotDevice& d = plot_device();
    d.font = plat::PrintFont{};
    d.dc.reset();
    d.pen = plat::PrintPen{};
    d.brush = plat::PrintBrush{};
    d.is_metafile = 0;
    d.page_width = 0;
    d.page_height = 0;
}

// Colour, pen, brush and font of a device just opened.
void prepare_device() {
    // Needs dc to be set already. The colour goes back to 0 first because plot_reset_pen copies it
    // into pen and brush; the null face makes plot_create_font use the one kept from before.
    PlotDevice& d = plot_device();
    d.colour = 0;
    plat::print_text_colour_set(d.dc.get(), d.colour);
    plot_reset_pen();
    plot_create_font(nullptr);
}

// Shared by the file and clipboard variants: a null path becomes an empty one in the spec. On
// failure dc stays empty and the rect is not touched.
int open_metafile(GrRect* rect, const char* path) {
    PlotDevice& d = plot_device();
    if (d.dc) {  // one plot at a time
        msg_info(kPlotMetafileFailed);
        return -1;
    }
    // The reference device: the default printer, else the screen.
    int dpi = plat::print_default_printer_dpi();
    if (dpi <= 0) dpi = plat::kScreenDpi;
    plat::MetafileSpec spec;
    spec.path = path ? path : "";
    spec.ref_dpi_x = dpi;
    spec.ref_dpi_y = dpi;
    // Five inches square at the reference resolution, but at least 1000 units: 600 dpi gives 3000
    // by 3000, while 150 dpi would give 750 and is raised to 1000 by 1000.
    spec.width = 5 * dpi;
    spec.height = 5 * dpi;
    if (spec.width < 1000 || spec.height < 1000) spec.width = spec.height = 1000;
    std::string why;
    plat::PrintDeviceHandle dc = plat::metafile_open(spec, &why);
    if (!dc) {
        msg_info(kPlotMetafileFailed);
        return -1;
    }
    d.dc = std::move(dc);
    d.is_metafile = 1;
    d.page_width = spec.width;
    d.page_height = spec.height;
    prepare_device();
    if (rect) *rect = GrRect{10, 10, d.page_width, d.page_height};
    return 0;
}

}  // namespace

int plot_start_printer(int selector) { return plot_start_printer_document(selector); }

// Writes to a PostScript file, with "w" as the one accepted mode. Returns -1 for bad arguments or
// an open metafile, -2 when the file device cannot be opened and -3 when its document cannot be
// started. After -2 or -3 no device is open, even if a printer document was open before.
int plot_start_printer(const PlotParams*, const char* path, const char* mode) {
    if (!path || !*path || !mode || std::strcmp(mode, "w") != 0) return -1;
    PlotDevice& d = plot_device();
    if (d.dc && d.is_metafile) return -1;
    // Copied before clear_device releases the device it is read from. An open printer document
    // thus passes its own settings on, and the file path goes into the copy, not into the stored
    // printer choice.
    plat::PrintSetup setup = d.dc ? plat::print_device_setup(*d.dc) : d.print_setup;
    setup.file = path;
    if (d.dc) clear_device();  // the open printer document ends unwritten
    plat::PrintDeviceHandle dc = plat::postscript_open(setup, nullptr);
    if (!dc) return -2;
    if (plat::print_document_start(dc.get(), kPlotDocumentName) != 0) return -3;
    d.dc = std::move(dc);
    d.is_metafile = 0;
    d.page_height = plat::print_device_cap(d.dc.get(), plat::DeviceCap::PageHeight);
    d.page_width = plat::print_device_cap(d.dc.get(), plat::DeviceCap::PageWidth);
    prepare_device();
    return 0;
}

// An empty path is refused here because open_metafile would take it for the clipboard variant.
int plot_open_metafile(GrRect* rect, const char* path) {
    if (!path || !*path) {
        msg_info(kPlotMetafileFailed);
        return -1;
    }
    return open_metafile(rect, path);
}

int plot_open_clipboard_metafile(GrRect* rect) { return open_metafile(rect, nullptr); }

// The device is released even when finishing fails, since a dc left set would block the next plot.
void plot_close_metafile() {
    PlotDevice& d = plot_device();
    if (!d.dc || !d.is_metafile) return;
    std::string why;
    if (plat::metafile_finish(d.dc.get(), nullptr, &why) != 0) show(kPlotWriteFailed, why);
    clear_device();
}

void plot_abandon_metafile() {
    PlotDevice& d = plot_device();
    if (!d.dc || !d.is_metafile) return;
    clear_device();  // an unfinished metafile device removes its temporary file
}

// Finishing with a buffer delivers the metafile as bytes, which are then moved to the clipboard.
// This has to happen before clear_device, which runs whatever the outcome.
void plot_close_to_clipboard() {
    PlotDevice& d = plot_device();
    if (!d.dc || !d.is_metafile) return;
    std::vector<uint8_t> bytes;
    std::string why;
    if (plat::metafile_finish(d.dc.get(), &bytes, &why) != 0) {
        show(kPlotClipboardCopyFailed, why);
    } else {
        switch (plat::clipboard_put("image/x-emf", std::move(bytes), &why)) {
            case plat::ClipboardResult::Ok: break;
            case plat::ClipboardResult::CannotOpen: msg_info(kPlotClipboardOpenFailed); break;
            case plat::ClipboardResult::CannotCopy: msg_info(kPlotClipboardCopyFailed); break;
        }
    }
    clear_device();
}

// Only a printer or PostScript document is completed here; a metafile is released unfinished, so
// its contents are kept only through plot_close_metafile or plot_close_to_clipboard.
void plot_end_document() {
    PlotDevice& d = plot_device();
    if (!d.dc) return;
    if (!d.is_metafile) {
        std::string why;
        if (plat::print_document_end(d.dc.get(), &why) != 0) show(kPlotWriteFailed, why);
    }
    clear_device();
}

void plot_abandon_document() {
    if (plot_device().dc) clear_device();  // an unended document leaves no file
}

void plot_reset_pen() {
    PlotDevice& d = plot_device();
    plat::PrintPen pen;
    switch (d.line_style) {
        case 1: pen.style = plat::PenStyle::Dotted; break;
        case 2: pen.style = plat::PenStyle::Dashed; break;
        default: pen.style = plat::PenStyle::Solid; break;
    }
    // The stored width applies to solid lines alone; it is not changed, so going back to solid
    // restores it.
    pen.width = pen.style == plat::PenStyle::Solid ? d.pen_width : 0;
    pen.rgb = d.colour;
    d.pen = pen;
    d.brush = plat::PrintBrush{d.colour};
    // Without a device the pen and brush are just remembered; prepare_device calls this again once
    // one is open.
    if (d.dc) {
        plat::print_select_pen(d.dc.get(), d.pen);
        plat::print_select_brush(d.dc.get(), d.brush);
    }
}

void plot_text_at(const char* text, int x, int y) {
    PlotDevice& d = plot_device();
    if (!d.dc || !text) return;
    // Plot coordinates count y upwards from the bottom of the page, the device downwards from the
    // top: with a page height of 3000, y = 200 is drawn at 2800.
    plat::print_text(d.dc.get(), x, d.page_height - y, text);
}

void plot_create_font(const char* face) {
    PlotDevice& d = plot_device();
    d.font = plat::PrintFont{};
    if (face && *face) {
        // A face name has at most 31 characters, as the face field.
        std::strncpy(d.font_face, face, sizeof d.font_face - 1);
        // strncpy writes no terminator when the name fills the field, so it is set here.
        d.font_face[sizeof d.font_face - 1] = '\0';
    }
    plat::PrintFontSpec spec;
    spec.face = d.font_face[0] ? d.font_face : kPlotDefaultFace;
    spec.height = plot_cm_to_dev_y(static_cast<float>(d.char_height));
    // A weight of 0 means none was chosen and gives 400, the normal weight.
    spec.weight = d.font_weight ? d.font_weight : 400;
    spec.italic = d.font_italic != 0;
    std::string why;
    d.font = plat::print_font_create(spec, &why);
    if (!d.font.valid()) {
        msg_info(kPlotFontFailed);
        // The stock font takes the same height, so text keeps about its intended size.
        d.font = plat::print_font_stock_fixed(spec.height);
    }
    if (d.dc) plat::print_select_font(d.dc.get(), d.font);
}
