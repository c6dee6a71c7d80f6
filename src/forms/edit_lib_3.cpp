#include "forms/edit_lib_3.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "data/io_base_2.h"
#include "data/plot_params.h"
#include "display/plot_common.h"
#include "display/w_pl_lib.h"
#include "toolkit/WDialog.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WEdit.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

constexpr char kNewFileLine[] = "! Enter any text into any number of lines\n";

// Creates the file with its one line; an existing file is never touched.
void create_text_file(const char* path) {
    io_make_parent_dir(path);
    std::FILE* f = std::fopen(path, "wx");
    if (!f) return;  // left missing: the editor opens on the path anyway
    std::fwrite(kNewFileLine, 1, std::strlen(kNewFileLine), f);
    std::fclose(f);
}

// The editor is a window: without the interactive windows (batch mode)
// none can be made.
int open_text_editor(plat::Window parent, const char* path, const char* title, int line) {
    if (ui_mode != 1) return -2;
    return TextEditorOpenPlain(parent, path, title, line);
}

}  // namespace

int edit_text_file(const char* path, const char* title) {
    if (!path || !*path) return -2;
    if (file_exists(path) != 0) create_text_file(path);
    return open_text_editor(ToplevelGet(), path, title ? title : " ", -1);
}

namespace {

const char* const kPlotFontTypes[] = {"fixed font", "proportional font", "proportional font, italic",
                                      "proportional font, bold", "proportional font, bold, italic", nullptr};
// Font flags (proportional, bold, italic) of each font type.
constexpr std::int32_t kFontFlags[5][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}};
const char* const kProcessorLines[] = {"Intensive calculations like Maximum Entropy deconvolution",
                                       "will keep all processors busy. If you want to use the",
                                       "computer for other calculations too, you can keep one or",
                                       "more processors free for other applications."};

// Device units to whole centimetres shown, and back.
float to_cm(std::int32_t units, int per_cm) { return per_cm > 0 ? static_cast<float>(units / per_cm) : 0.0f; }

}  // namespace

int edit_plot_title(PlotParams* params, const char* file_name, int show_title) {
    if (!params) return 0;
    if (plot_start_printer_document(0) != 0) return 0;
    PlotParams& p = *params;
    if (p.font_type < 0 || p.font_type > 4) p.font_type = 0;
    if (!(p.font_size > 0.0f && p.font_size <= 2.0f)) p.font_size = 0.25f;
    if (!(p.line_width > 0.0f && p.line_width <= 10.0f)) p.line_width = 0.2f;
    const int cm_x = plot_cm_to_dev_x(1.0f);
    const int cm_y = plot_cm_to_dev_y(1.0f);
    float width = to_cm(p.plot_width, cm_x);
    float height = to_cm(p.plot_height, cm_y);
    float x_offset = to_cm(p.x_offset, cm_x);
    float y_offset = to_cm(p.y_offset, cm_y);
    p.title[sizeof p.title - 1] = '\0';

    std::vector<DialogField> table = {
        {"Plot parameters", nullptr, kDialogText},
        {"Font type  ", nullptr, kDialogRadio, 1, &p.font_type, kPlotFontTypes},
        {"Font  size ", "cm", kDialogFloat, 8, &p.font_size, "0.01", "2.0"},
        {"line width ", "mm", kDialogFloat, 8, &p.line_width, "0.01", "20.0"},
        {nullptr, nullptr, kDialogSeparator},
        {"plot width   (A3: 4.0 - 35.0 cm)   ", "cm", kDialogFloat, 6, &width, "5", "100"},
        {"plot height  (A3: 4.0 - 24.0 cm)   ", "cm", kDialogFloat, 6, &height, "5", "100"},
        {"w2 offset    (e.g. 1.0 - 10.0 cm)  ", "cm", kDialogFloat, 6, &x_offset, "1.5", "80"},
        {"w1 offset    (e.g. 1.0 - 4.0 cm)   ", "cm", kDialogFloat, 6, &y_offset, "2", "80"},
    };
    if (show_title) table.push_back({"Title", nullptr, kDialogString, 35, DialogValue(p.title)});
    table.push_back(DialogField{});
    if (!AppDialogOpen(ToplevelGet(), "Edit plot parameters", nullptr, table)) return 0;

    const int type = p.font_type >= 0 && p.font_type <= 4 ? p.font_type : 0;
    for (int k = 0; k < 3; ++k) p.font_style[k] = kFontFlags[type][k];
    p.layout_b[1] = 3;
    p.orientation = 'l';
    p.plot_width = plot_cm_to_dev_x(width);
    p.plot_height = plot_cm_to_dev_y(height);
    p.x_offset = plot_cm_to_dev_x(x_offset);
    p.y_offset = plot_cm_to_dev_y(y_offset);
    if (file_name && plot_params_write(&p, nullptr, file_name) < 0) {
        error_io(7, file_name, 1);  // the layout was not saved
        return 0;
    }
    return 1;
}

int edit_processor_usage(std::int32_t* free_processors) {
    if (!free_processors) return 0;
    std::vector<DialogField> table;
    for (const char* line : kProcessorLines) table.push_back({line, nullptr, kDialogText});
    table.push_back({"number of processors free for other programs ", "", kDialogInt, 5, free_processors, "0"});
    table.push_back(DialogField{});
    return AppDialogOpen(ToplevelGet(), "Processor usage", nullptr, table);
}
