#include "display/w_pl_lib.h"

#include <cstring>
#include <string>

#include "display/plot_common.h"
#include "platform/print_setup.h"
#include "toolkit/err_lib.h"

namespace {

void show(const char* what, const std::string& why) {
    const std::string text = why.empty() ? std::string(what) : std::string(what) + "\n" + why;
    msg_info(text.c_str());
}

}  // namespace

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
    if (plat::print_document_start(dc.get(), kPlotDocumentName) != 0) return -1;
    d.dc = std::move(dc);
    d.page_height = plat::print_device_cap(d.dc.get(), plat::DeviceCap::PageHeight);
    d.page_width = plat::print_device_cap(d.dc.get(), plat::DeviceCap::PageWidth);
    d.colour = 0;
    plat::print_text_colour_set(d.dc.get(), d.colour);
    plot_reset_pen();
    plot_create_font(nullptr);
    return 0;
}

void plot_new_page() {
    PlotDevice& d = plot_device();
    if (d.dc && !d.is_metafile) plat::print_page_end(d.dc.get());
}

void plot_end_document() {
    PlotDevice& d = plot_device();
    if (!d.dc) return;
    if (!d.is_metafile) {
        std::string why;
        if (plat::print_document_end(d.dc.get(), &why) != 0) show(kPlotWriteFailed, why);
    }
    d.font = plat::PrintFont{};
    d.dc.reset();
    d.pen = plat::PrintPen{};
    d.brush = plat::PrintBrush{};
    d.is_metafile = 0;
    d.page_width = 0;
    d.page_height = 0;
}

void plot_reset_pen() {
    PlotDevice& d = plot_device();
    plat::PrintPen pen;
    switch (d.line_style) {
        case 1: pen.style = plat::PenStyle::Dotted; break;
        case 2: pen.style = plat::PenStyle::Dashed; break;
        default: pen.style = plat::PenStyle::Solid; break;
    }
    pen.width = pen.style == plat::PenStyle::Solid ? d.pen_width : 0;
    pen.rgb = d.colour;
    d.pen = pen;
    d.brush = plat::PrintBrush{d.colour};
    if (d.dc) {
        plat::print_select_pen(d.dc.get(), d.pen);
        plat::print_select_brush(d.dc.get(), d.brush);
    }
}

void plot_text_at(const char* text, int x, int y) {
    PlotDevice& d = plot_device();
    if (!d.dc || !text) return;
    plat::print_text(d.dc.get(), x, d.page_height - y, text);
}

void plot_create_font(const char* face) {
    PlotDevice& d = plot_device();
    d.font = plat::PrintFont{};
    if (face && *face) {
        // A face name has at most 31 characters, as the face field.
        std::strncpy(d.font_face, face, sizeof d.font_face - 1);
        d.font_face[sizeof d.font_face - 1] = '\0';
    }
    plat::PrintFontSpec spec;
    spec.face = d.font_face[0] ? d.font_face : kPlotDefaultFace;
    spec.height = plot_cm_to_dev_y(static_cast<float>(d.char_height));
    spec.weight = d.font_weight ? d.font_weight : 400;
    spec.italic = d.font_italic != 0;
    std::string why;
    d.font = plat::print_font_create(spec, &why);
    if (!d.font.valid()) {
        msg_info(kPlotFontFailed);
        d.font = plat::print_font_stock_fixed(spec.height);
    }
    if (d.dc) plat::print_select_font(d.dc.get(), d.font);
}
