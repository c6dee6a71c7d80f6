// Bar menus whose entries come from the modules that own their commands.
#include "patterns/Viewer_pattern.h"
#include "peaks/Viewer_peak.h"
#include "profiling/DAvuredViewer.h"
#include "statistics/StatViewer.h"
#include "toolkit/WMenu.h"
#include "tools/MultiIntegrateViewer.h"
#include "tools/Viewer_algebra.h"
#include "tools/Viewer_preparation.h"
#include "verification/dov_common.h"
#include "viewer/Viewer_menu.h"
#include "viewer/Viewer_tools_menu.h"
#include "vuvod/Viewer_match.h"

// Maps a bar menu's id to the entry table supplied by the module that owns its commands. Each id
// is a single bit, but the switch compares the whole value, so a combination such as 0x18 matches
// neither 0x8 nor 0x10.
MenuEntry* menu_table_of_owner(int menu_id) {
    switch (menu_id) {
        case 0x8: return peak_analysis_menu();
        case 0x10: return pattern_menu();
        case 0x2000: return peak_measure_menu();
        case 0x20000: return tools_menu();
        case 0x800000: return match_menu();
        case 0x80000: return algebra_menu();
        case 0x100000: return preparation_menu();
        case 0x200000: return stat_menu_title();
        case 0x2000000: return stat_workspace_menu_title();
        case 0x1000000: return mv_profile_menu();
        case 0x800: return dov_menu_options();
        case 0x10000000: return dov_menu_drug_discovery();
        case 0x200: return dov_menu_zanthe();
        case 0x100: return dov_menu_verify();
        case 0x1000: return multi_int_menu_integration();
        case 0x400000: return multi_int_menu_options();
        // Null means that no owner listed here supplies this menu, so callers must test the result
        // before walking the entries.
        default: return nullptr;
    }
}
