/*
 * Fills a table of function pointers with the plot device's document, font, pen, scaling, page and
 * text operations and registers it, so the toolkit can print without depending on display code.
 */
#include "display/text_print_register.h"

#include "display/plot_common.h"
#include "display/w_pl_lib.h"
#include "toolkit/help_lib.h"

void text_print_register() {
    TextPrintDevice device{};
    device.start_printer_document = plot_start_printer_document;
    device.font_upright = plot_font_upright;
    device.reset_pen = plot_reset_pen;
    device.cm_to_dev_x = plot_cm_to_dev_x;
    device.cm_to_dev_y = plot_cm_to_dev_y;
    device.char_height = plot_char_height;
    device.new_page = plot_new_page;
    device.text_at = plot_text_at;
    device.end_document = plot_end_document;
    text_print_device_register(device);
}
