#include "viewer/Viewer_tools_menu.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "chemistry/ms_lcms_mw.h"
#include "patterns/hsqc_verify.h"
#include "peaks/Viewer_measure_carbon.h"
#include "toolkit/WMenu.h"
#include "toolkit/WSystem.h"
#include "toolkit/err_lib.h"
#include "toolkit/registry.h"
#include "vuvod/Viewer_match.h"
#include "vuvod/perch_prediction.h"
#include "vuvod/vuvod_menu.h"

namespace {

// Show mode handed to the process start (no effect on this system).
constexpr int kToolShowMode = 8;

constexpr ToolMenuItem kVerificationTools[] = {
    {"Combichem (Zanthe)", 'C', " start a new viewer with the Zanthe tool-kit for structure verification", "-ZANTHE"},
    {"Parallel Synthesis", 'P', " start a new viewer with the Parallel Synthesis tool-kit for structure verification",
     "-DOV"},
};

constexpr ToolMenuItem kTopTools[] = {
    {"Drug Discovery", 'D', " start a new viewer with the Protein-Ligand tool-kit", "-QUESSA"},
    {"Buckets, Statistics", 'B', " start a new viewer with the statistics tool-kit", "-STATISTICS"},
    {"Multi Integrate", 'I', " start a new viewer with a general multiple integration tool-kit", "-MULTI_INTEGRATE"},
    {"Algebra", 'l', " start a new viewer with the algebra tool-kit", "-ALGEBRA"},
    {"Analytical Vantor", 'A', " start a new viewer with the Metabolic Vantor", "-MV"},
    {"Prepare data", 'P', " start a new viewer with the data preparation tool-kit", "-PREPARATION"},
};

MenuEntry tool_entry(const ToolMenuItem& item) {
    MenuEntry e{};
    e.label = item.label;
    e.kind = kMenuCommand;
    e.mnemonic = item.mnemonic;
    e.handler = start_tool_cmd;
    e.argument = reinterpret_cast<std::intptr_t>(&item);
    e.help = item.help;
    return e;
}

// The batch verification of LC-MS runs runs in this viewer.
MenuEntry lcms_batch_entry() {
    MenuEntry e{};
    e.label = "LC-MS batch mode";
    e.kind = kMenuCommand;
    e.mnemonic = 'L';
    e.handler = ms_batch_verification;
    e.help = " a set of LC-MS spectra will be compared to a set of molecules";
    return e;
}

// The 1D shift prediction of the current spectrum's molecule runs in this
// viewer.
MenuEntry prediction_1d_entry() {
    return menu_command(kPrediction1dLabel, kPrediction1dMnemonic, prediction_1d_cb, kPrediction1dHelp);
}

// The structure verification by a 2D HSQC spectrum runs in this viewer.
MenuEntry hsqc_prediction_entry() {
    MenuEntry e{};
    e.label = "2D HSQC prediction";
    e.kind = kMenuCommand;
    e.handler = hsqc_prediction_cb;
    e.help = "Verify structure using 2D 1H 13C HSQC spectrum";
    return e;
}

// The carbon count from an HSQC and an HMBC spectrum runs in this viewer.
MenuEntry carbon_count_entry() {
    MenuEntry e{};
    e.label = "13C count";
    e.kind = kMenuCommand;
    e.handler = carbon_count_cb;
    e.help = kCarbonCountHelp;
    return e;
}

struct ToolsMenuStore {
    std::vector<MenuEntry> verification;
    std::vector<MenuEntry> top;
};

ToolsMenuStore build_store() {
    ToolsMenuStore s;
    for (const ToolMenuItem& item : kVerificationTools) s.verification.push_back(tool_entry(item));
    s.verification.push_back(lcms_batch_entry());
    s.verification.push_back(prediction_1d_entry());
    s.verification.push_back(hsqc_prediction_entry());
    s.verification.push_back(carbon_count_entry());
    s.verification.push_back(MenuEntry{});
    s.top.push_back(menu_cascade("Verification", kVerificationMnemonic, s.verification.data()));
    for (const ToolMenuItem& item : kTopTools) {
        s.top.push_back(tool_entry(item));
        // The spectra-base commands follow the profiling tool.
        if (std::string_view(item.option) == "-MV") {
            s.top.push_back(menu_cascade("Spectra bases", kSpectraBasesMnemonic, vuvod_spectra_bases_menu()));
            // The match commands, shared with the tool windows' menus.
            s.top.push_back(menu_cascade("Match", kMatchMnemonic, match_menu()));
        }
    }
    s.top.push_back(MenuEntry{});
    return s;
}

}  // namespace

MenuEntry* tools_menu(void) {
    // The cascade entry points into the verification table: both live as
    // long as the process, built once.
    static ToolsMenuStore store = build_store();
    return store.top.data();
}

void start_tool_cmd(plat::Window, void*, void* call_data) {
    const auto* item = static_cast<const ToolMenuItem*>(call_data);
    if (!item || !item->option) return;
    start_tool_process(item->option, install_dir(), kToolShowMode);
}

void paste_file_name_cmd(plat::Window, void*, void*) { msg_info("soon"); }
