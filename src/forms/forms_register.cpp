/*
 * Fills a prompt table with the addresses of the form functions and registers it in a single call,
 * so that callers reach the forms through pointers. Entries not assigned here keep what the empty
 * initialiser gave them.
 */
#include "forms/forms_register.h"

#include "forms/edit_lib_1.h"
#include "forms/edit_lib_2.h"
#include "forms/edit_lib_3.h"
#include "forms/edit_lib_4.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/prompts.h"

void forms_register() {
    PromptTable table{};
    table.ask_yes_no = &ask_yes_no;
    table.edit_spectrum_calibration = &edit_spectrum_calibration;
    table.ask_text = &ask_text;
    table.ask_line = &ask_line;
    table.ask_output_file = &ask_output_file;
    table.ask_text_choices_list = &ask_text_choices_list;
    table.edit_text_file = &edit_text_file;
    table.edit_font_and_background = &edit_font_and_background;
    table.ask_projection_type = &ask_projection_type;
    table.edit_segment_integration = &edit_segment_integration;
    table.edit_calibration_ppm = &edit_calibration_ppm;
    table.ask_float = &ask_float;
    prompts_register(table);
    // The background dialog is handed over twice, here through a separate setter.
    gr_background_dialog_set(&edit_font_and_background);
}
