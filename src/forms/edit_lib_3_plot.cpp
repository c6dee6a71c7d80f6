// Plot-parameter forms of the print command, of the verification tool's
// result plots and of the automatic plotting of 3D planes, and the levels
// and pens of a plot.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "data/plot_params.h"
#include "display/display_types.h"
#include "display/plot_common.h"
#include "display/w_pl_lib.h"
#include "forms/edit_lib_3.h"
#include "forms/form_table.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"
#include "toolkit/err_lib.h"

namespace {

const char* const kPlotUnits[] = {"r/c", "ppm", "Hz", nullptr};
constexpr std::int32_t kUnitCodes[] = {0, 4, 8};
const char* const kAxisDrawing[] = {"inside", "outside", nullptr};
const char* const kPlotFonts[] = {"fixed font", "proportional font", "proportional font, italic",
                                  "proportional font, bold", "proportional font, bold, italic", nullptr};

constexpr char kWidthLabel[] = "plot width   (A3: 4.0 - 35.0 cm)   ";
constexpr char kHeightLabel[] = "plot height  (A3: 4.0 - 24.0 cm)   ";
constexpr char kXOffsetLabel[] = "w2 offset    (e.g. 1.0 - 10.0 cm)  ";
constexpr char kYOffsetLabel[] = "w1 offset    (e.g. 1.0 - 4.0 cm)   ";
constexpr char kBoxNote[] = "      ";

// Positions of the switches in PlotParams::options.
constexpr int kOptProjection1 = 0;
constexpr int kOptProjection2 = 1;
constexpr int kOptAxis1 = 4;
constexpr int kOptAxis2 = 5;
constexpr int kOptGrid = 8;
constexpr int kOptDashed = 10;
constexpr int kOptSmooth = 11;
constexpr int kOptParameters = 12;

constexpr int kLevelRows = 15;  // levels and pens per column pair
// Font flags (proportional, bold, italic) of each font type.
constexpr std::int32_t kFontFlags[5][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}};

int unit_index(std::int32_t code) {
    for (int i = 0; i < 3; ++i)
        if (kUnitCodes[i] == code) return i;
    return 0;
}
std::int32_t unit_code(std::int32_t index) { return index >= 0 && index < 3 ? kUnitCodes[index] : 0; }

std::int32_t box_of(char flag) { return flag != 'n' ? 1 : 0; }
char flag_of(std::int32_t box) { return box ? 'y' : 'n'; }

// A plot rectangle that does not lie on the printer's page is fitted onto
// it before the form shows it: offsets and sizes scaled alike so that the
// plot with its offsets on both sides fills the page. (The default record
// is laid out in units far smaller than a printer's dots, and would else
// reach far beyond the paper.) Without a page nothing changes.
void fit_onto_page(PlotParams& p) {
    const PlotDevice& d = plot_device();
    if (d.page_width <= 0 || d.page_height <= 0 || p.plot_width <= 0 || p.plot_height <= 0) return;
    const std::int64_t right = std::int64_t{p.x_offset} + p.plot_width;
    const std::int64_t top = std::int64_t{p.y_offset} + p.plot_height;
    if (p.x_offset >= 0 && p.y_offset >= 0 && right <= d.page_width && top <= d.page_height) return;
    const double x_room = 2.0 * std::max(p.x_offset, 0) + p.plot_width;
    const double y_room = 2.0 * std::max(p.y_offset, 0) + p.plot_height;
    const double s = std::min(d.page_width / x_room, d.page_height / y_room);
    p.x_offset = static_cast<std::int32_t>(std::max(p.x_offset, 0) * s);
    p.y_offset = static_cast<std::int32_t>(std::max(p.y_offset, 0) * s);
    p.plot_width = static_cast<std::int32_t>(p.plot_width * s);
    p.plot_height = static_cast<std::int32_t>(p.plot_height * s);
}

// The page of a plot in whole centimetres of the printer while the form is
// open, and back in device units afterwards.
struct PageCm {
    float width = 0.0f;
    float height = 0.0f;
    float x_offset = 0.0f;
    float y_offset = 0.0f;

    static float to_cm(std::int32_t units, int per_cm) {
        return per_cm > 0 ? static_cast<float>(units / per_cm) : 0.0f;
    }
    bool code_two = false;   // the plot code word was 2
    bool landscape = false;  // the orientation was 'l'

    // Also ends the title within its field.
    explicit PageCm(PlotParams& p) : code_two(p.layout_b[1] == 2), landscape(p.orientation == 'l') {
        p.title[sizeof p.title - 1] = '\0';
        fit_onto_page(p);
        const int cm_x = plot_cm_to_dev_x(1.0f);
        const int cm_y = plot_cm_to_dev_y(1.0f);
        width = to_cm(p.plot_width, cm_x);
        height = to_cm(p.plot_height, cm_y);
        x_offset = to_cm(p.x_offset, cm_x);
        y_offset = to_cm(p.y_offset, cm_y);
    }
    void store(PlotParams& p) const {
        p.plot_width = plot_cm_to_dev_x(width);
        p.plot_height = plot_cm_to_dev_y(height);
        p.x_offset = plot_cm_to_dev_x(x_offset);
        p.y_offset = plot_cm_to_dev_y(y_offset);
    }
    // The four size rows with the limits of the two offsets.
    void add_fields(FormTable& t, const char* x_low, const char* x_high, const char* y_low, const char* y_high) {
        t.add({kWidthLabel, "cm", kDialogFloat, 6, &width, "5", "100"});
        t.add({kHeightLabel, "cm", kDialogFloat, 6, &height, "5", "100"});
        t.add({kXOffsetLabel, "cm", kDialogFloat, 6, &x_offset, x_low, x_high});
        t.add({kYOffsetLabel, "cm", kDialogFloat, 6, &y_offset, y_low, y_high});
    }
};

// Font type, size and line width brought into the range the forms show.
void fonts_correct(PlotParams& p) {
    if (p.font_type < 0 || p.font_type > 4) p.font_type = 0;
    if (!(p.font_size > 0.0f && p.font_size <= 2.0f)) p.font_size = 0.25f;
    if (!(p.line_width > 0.0f && p.line_width <= 10.0f)) p.line_width = 0.2f;
}

// The settings after a confirmed page form: the plot code word keeps 2 and
// takes 3 otherwise; the orientation stays landscape or becomes portrait.
void page_confirmed(PlotParams& p, const PageCm& page) {
    if (!page.code_two) p.layout_b[1] = 3;
    page.store(p);
    p.orientation = page.landscape ? 'l' : 'p';
}

int open_plot_form(FormTable& t) { return AppDialogOpen(ToplevelGet(), "Edit plot parameters", nullptr, t.finish()); }

// The fields of edit_plot_parameters, bound to the local copies of the flags.
struct ParameterBoxes {
    std::int32_t units[2] = {};
    std::int32_t axis = 0, grid = 0, projections = 0, dashed = 0, smooth = 0, parameters = 0;

    explicit ParameterBoxes(const PlotParams& p) {
        units[0] = unit_index(p.units[0]);
        units[1] = unit_index(p.units[1]);
        axis = box_of(p.options[kOptAxis1]);
        grid = box_of(p.options[kOptGrid]);
        projections = box_of(p.options[kOptProjection1]);
        dashed = box_of(p.options[kOptDashed]);
        smooth = box_of(p.options[kOptSmooth]);
        parameters = box_of(p.options[kOptParameters]);
    }
    void store(PlotParams& p) const {
        p.options[kOptAxis1] = flag_of(axis);
        p.options[kOptGrid] = flag_of(grid);
        p.options[kOptProjection1] = flag_of(projections);
        p.options[kOptDashed] = flag_of(dashed);
        p.options[kOptSmooth] = flag_of(smooth);
        p.options[kOptParameters] = flag_of(parameters);
        // The second dimension follows the first.
        p.partial_plots[1] = p.partial_plots[0];
        p.options[kOptAxis2] = p.options[kOptAxis1];
        p.options[kOptProjection2] = p.options[kOptProjection1];
    }
};

// Writes the plot-parameter file; a failure is reported and gives 0.
int plot_file_write(PlotParams& p, const std::int32_t* pens, const char* file_name) {
    if (!file_name) return 1;
    if (plot_params_write(&p, pens, file_name) < 0) {
        error_io(7, file_name, 1);
        return 0;
    }
    return 1;
}

}  // namespace

int edit_plot_title(PlotParams* params, const char* file_name, int show_title) {
    if (!params) return 0;
    if (plot_start_printer_document(0) != 0) return 0;
    PlotParams& p = *params;
    fonts_correct(p);
    PageCm page(p);
    int result = 0;
    try {
        FormTable t;
        t.add({"Plot parameters", nullptr, kDialogText});
        t.add({"Font type  ", nullptr, kDialogRadio, 1, &p.font_type, kPlotFonts});
        t.add({"Font  size ", "cm", kDialogFloat, 8, &p.font_size, "0.01", "2.0"});
        t.add({"line width ", "mm", kDialogFloat, 8, &p.line_width, "0.01", "20.0"});
        t.add({nullptr, nullptr, kDialogSeparator});
        page.add_fields(t, "1.5", "80", "2", "80");
        if (show_title) t.add({"Title", nullptr, kDialogString, 35, DialogValue(p.title)});
        result = open_plot_form(t);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (!result) return 0;
    const int type = p.font_type >= 0 && p.font_type <= 4 ? p.font_type : 0;
    for (int k = 0; k < 3; ++k) p.font_style[k] = kFontFlags[type][k];
    p.layout_b[1] = 3;
    p.orientation = 'l';
    page.store(p);
    return plot_file_write(p, nullptr, file_name);
}

int edit_levels_and_pens(const char* title, ContourLevels* levels, std::int32_t* pens) {
    if (!levels || !pens) return 1;
    try {
        FormTable t;
        char label[24];
        for (int column = 0; column < 4; ++column) {
            const int first = column < 2 ? 1 : kLevelRows + 1;
            const bool level_column = column % 2 == 0;
            t.add({nullptr, nullptr, kDialogColumn});
            t.add({level_column ? "Level" : "Pen", nullptr, kDialogText});
            t.add({nullptr, nullptr, kDialogSeparator});
            for (int k = first; k < first + kLevelRows; ++k) {
                if (level_column) {
                    std::snprintf(label, sizeof label, column == 0 ? "%3d." : "%5d.", k);
                    t.add({t.own_label(label), nullptr, kDialogInt, 10, &levels->words[k]});
                } else {
                    t.add({nullptr, nullptr, kDialogInt, 1, &pens[k], "0", "8"});
                }
            }
        }
        return AppDialogOpen(ToplevelGet(), title ? title : "", nullptr, t.finish());
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int edit_plot_parameters(PlotParams* params, ContourLevels* levels, std::int32_t* pens, const char* file_name) {
    if (!params) return 0;
    if (plot_start_printer_document(0) != 0) return 0;
    PlotParams& p = *params;
    ParameterBoxes boxes(p);
    PageCm page(p);
    int result = 0;
    try {
        FormTable t;
        t.add({"Plot parameters", nullptr, kDialogText});
        t.add({nullptr, nullptr, kDialogSeparator});
        t.add({"Units 1                ", nullptr, kDialogList, 1, &boxes.units[0], kPlotUnits});
        t.add({"Units 2                ", nullptr, kDialogList, 1, &boxes.units[1], kPlotUnits});
        t.add({"Partial plots/dim (1-16)", nullptr, kDialogInt, 2, &p.partial_plots[0], "1", "16"});
        t.add({nullptr, nullptr, kDialogSeparator});
        t.add({"Axis           ", kBoxNote, kDialogCheck, 0, &boxes.axis});
        t.add({"Grid           ", kBoxNote, kDialogCheck, 0, &boxes.grid});
        t.add({"Projections    ", kBoxNote, kDialogCheck, 0, &boxes.projections});
        t.add({"Dashed negative", kBoxNote, kDialogCheck, 0, &boxes.dashed});
        t.add({"Smooth contours", kBoxNote, kDialogCheck, 0, &boxes.smooth});
        t.add({"Parameters     ", kBoxNote, kDialogCheck, 0, &boxes.parameters});
        t.add({nullptr, nullptr, kDialogSeparator});
        page.add_fields(t, "-50", "100", "-50", "100");
        t.add({"", nullptr, kDialogText});
        t.add({"Text", nullptr, kDialogString, 35, DialogValue(p.title)});
        result = open_plot_form(t);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    p.units[0] = unit_code(boxes.units[0]);
    p.units[1] = unit_code(boxes.units[1]);
    if (!result) return 0;
    page_confirmed(p, page);
    boxes.store(p);
    if (edit_levels_and_pens("Edit levels and pens", levels, pens) == 0) return 0;
    return plot_file_write(p, pens, file_name);
}

int edit_plot_axis(PlotParams* params, ContourLevels* levels, std::int32_t* pens, const char* file_name) {
    if (!params) return 0;
    if (plot_start_printer_document(0) != 0) return 0;
    PlotParams& p = *params;
    // "inside" for an axis drawn inside, "outside" for any other flag.
    std::int32_t drawing = p.options[kOptAxis1] == 'i' ? 0 : 1;
    // The settings of a plane plot, kept also when the form is cancelled.
    p.units[0] = p.units[1] = 4;
    p.options[kOptAxis1] = p.options[kOptAxis2] = 'y';
    p.options[kOptGrid] = 'n';
    p.options[kOptProjection1] = p.options[kOptProjection2] = 'n';
    p.options[kOptParameters] = 'n';
    p.partial_plots[0] = p.partial_plots[1] = 1;
    p.options[kOptDashed] = 'n';
    p.options[kOptSmooth] = 'y';
    p.layout_c[0] = 4;
    fonts_correct(p);
    PageCm page(p);
    int result = 0;
    try {
        FormTable t;
        t.add({"axis drawing           ", nullptr, kDialogList, 1, &drawing, kAxisDrawing});
        t.add({"", nullptr, kDialogText});
        page.add_fields(t, "-50", "100", "-50", "100");
        t.add({"Title", nullptr, kDialogString, 35, DialogValue(p.title)});
        t.add({"Font type  ", nullptr, kDialogRadio, 1, &p.font_type, kPlotFonts});
        t.add({"Font  size ", "cm", kDialogFloat, 8, &p.font_size, "0.01", "2.0"});
        t.add({"line width ", "mm", kDialogFloat, 8, &p.line_width, "0.01", "20.0"});
        result = open_plot_form(t);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (!result) return 0;
    page_confirmed(p, page);
    p.options[kOptAxis1] = p.options[kOptAxis2] = drawing == 0 ? 'i' : 'y';
    if (!levels) return result;
    if (edit_levels_and_pens("Edit levels and pens", levels, pens) == 0) return 0;
    return plot_file_write(p, pens, file_name);
}
