#pragma once
// The menus and tool buttons of the structure-verification tool, and the
// handlers of their commands that live in this folder. Handlers take
// (widget, the tool window's ShellRecord as client data, call data).
//
// GUI thread only.
#include "platform/win_types.h"

struct ToolButton;

// The ten result buttons of the Zanthe mode, ended by a null-label record.
const ToolButton* dov_zanthe_tool_buttons(void);

// --- result panel, navigation and verdicts ---
void dov_reload_results_cb(plat::Window widget, void* window, void* call_data);
void dov_show_result_file_cb(plat::Window widget, void* window, void* call_data);
void dov_show_result_panel(plat::Window widget, void* window, void* call_data);
void dov_select_by_fragment_cb(plat::Window widget, void* window, void* call_data);
void dov_next_cb(plat::Window widget, void* window, void* call_data);
void dov_previous_cb(plat::Window widget, void* window, void* call_data);
void dov_set_unclear_cb(plat::Window widget, void* window, void* call_data);
void dov_set_negative_cb(plat::Window widget, void* window, void* call_data);
void dov_set_positive_cb(plat::Window widget, void* window, void* call_data);
void dov_save_modified_results_cb(plat::Window widget, void* window, void* call_data);
void dov_result_display_options_cb(plat::Window widget, void* window, void* call_data);
void dov_button_configuration_cb(plat::Window widget, void* window, void* call_data);

// --- commands of the fragment-based verification ---
void zanthe_open_input_cb(plat::Window widget, void* window, void* call_data);
void zanthe_prepare_1d_input_cb(plat::Window widget, void* window, void* call_data);
void zanthe_prepare_2d_input_cb(plat::Window widget, void* window, void* call_data);
void zanthe_prepare_chemistry_cb(plat::Window widget, void* window, void* call_data);
void zanthe_assign_chemistry_cb(plat::Window widget, void* window, void* call_data);
void zanthe_auto_define_patterns_cb(plat::Window widget, void* window, void* call_data);
void zanthe_check_chemistry_cb(plat::Window widget, void* window, void* call_data);
void zanthe_check_integral_ratios_cb(plat::Window widget, void* window, void* call_data);
void zanthe_check_overlap_cb(plat::Window widget, void* window, void* call_data);
void zanthe_select_for_correction_cb(plat::Window widget, void* window, void* call_data);
void zanthe_save_pattern_file_cb(plat::Window widget, void* window, void* call_data);
void zanthe_repeat_ref_spec_cb(plat::Window widget, void* window, void* call_data);
void zanthe_plot_cb(plat::Window widget, void* window, void* call_data);
void zanthe_verify_cb(plat::Window widget, void* window, void* call_data);
void zanthe_import_external_results_cb(plat::Window widget, void* window, void* call_data);

// --- STD match, HSQC match and ligand screening ---
void hsqc_match_cb(plat::Window widget, void* window, void* call_data);
void hsqc_match_results_cb(plat::Window widget, void* window, void* call_data);
void std_match_cb(plat::Window widget, void* window, void* call_data);
void std_match_results_cb(plat::Window widget, void* window, void* call_data);
void quessa_kb_show_cb(plat::Window widget, void* window, void* call_data);
void quessa_kb_add_cb(plat::Window widget, void* window, void* call_data);
void quessa_kb_remove_cb(plat::Window widget, void* window, void* call_data);
void quessa_kb_edit_cb(plat::Window widget, void* window, void* call_data);
void quessa_kb_define_from_vuvod_cb(plat::Window widget, void* window, void* call_data);
void quessa_verify_cb(plat::Window widget, void* window, void* call_data);
void quessa_show_results_cb(plat::Window widget, void* window, void* call_data);
