// Run-time assembly of a tool window's menu bar, File menu, toolbar and
// button panel, the menu appearance switches and "Configure menu".
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "forms/edit_lib_2.h"
#include "platform/menu_system.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WButtons.h"
#include "toolkit/WMenu.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_config.h"
#include "viewer/Viewer_file.h"
#include "viewer/Viewer_menu.h"
#include "viewer/Viewer_menu_internal.h"
#include "viewer/Viewer_molecule_attach.h"
#include "viewer/Viewer_panel.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_plot.h"
#include "viewer/Viewer_project_menu.h"
#include "viewer/Viewer_startup.h"
#include "viewer/Viewer_utility.h"
#include "viewer/Viewer_vuvod_browser.h"
#include "vuvod/perch_prediction.h"

namespace {

constexpr int kHelpId = 0x40;
constexpr int kMaxBarMenus = 19;
constexpr int kMaxFileEntries = 62;
constexpr int kMaxToolbarElements = 128;
constexpr int kMaxButtons = 128;
// The union of the five placement words, 0x100000 to 0x1000000. Masking it out of a toolbar
// element leaves the command number: 0x200036 becomes 0x36, which is 54.
constexpr int kPlacementBits = 0x1F00000;
constexpr int kToolbarGroupSeparator = kGroupIconButtons | kGroupSeparatorCommand;  // 0x200036
constexpr int kLayoutValue = 10;

void developer_line(const char* text) { log_message("Developer: ", text); }

// --- menu-id order ---------------------------------------------------------------------

constexpr int kCanonicalOrder[] = {0x8,     0x10,     0x2000,   0x20000,  0x400,     0x200,    0x800,   0x1000,
                                   0x400000, 0x80000, 0x100000, 0x800000, 0x200000, 0x2000000, 0x1000000,
                                   0x10000000, 0x100,  0x20,     0x4000,   0x10000,  0x8000,    0x4000000};

// Position of an id in the canonical order, found by linear search: 0x8 gives 0 and 0x2000 gives
// 2. File, both Config menus and Help are not in the table and give -1.
int canonical_rank(int id) {
    const auto* it = std::find(std::begin(kCanonicalOrder), std::end(kCanonicalOrder), id);
    return it == std::end(kCanonicalOrder) ? -1 : static_cast<int>(it - std::begin(kCanonicalOrder));
}

// --- menu appearance -------------------------------------------------------------------

const char* menu_appearance_key(int tool) {
    // Tools without a case of their own share the default key, and with it one set of saved
    // switches.
    switch (tool) {
        case 1: return "viewer_menu_settings_DOV";
        case 2: return "viewer_menu_settings_ZANTHE";
        case 4: return "viewer_menu_settings_MULTIINTEGRATE";
        case 9: return "viewer_menu_settings_ALGEBRA";
        case 10: return "viewer_menu_settings_PREPARATION";
        case 11: return "viewer_menu_settings_statistics";
        case 12: return "viewer_menu_settings_davured";
        case 15: return "viewer_menu_settings_QUESSA";
        default: return "viewer_menu_appear";
    }
}

// Starts with six switches on and the sixth off, then changes them per tool. The numbers given to
// set count from 1, the array from 0. Tool 2 ends as 0 1 1 0 0 0 0, and tool 4 has all seven on.
void menu_appearance_defaults(int tool, int32_t* sw) {
    for (int i = 0; i < 7; ++i) sw[i] = 1;
    sw[5] = 0;
    auto set = [sw](std::initializer_list<int> numbers, int v) {
        for (int n : numbers) sw[n - 1] = v;
    };
    switch (tool) {
        case 1: set({3, 4, 5, 6, 7}, 0); break;
        case 2: set({1, 4, 5, 6, 7}, 0); set({3}, 1); break;
        case 4: set({6}, 1); break;
        case 9: set({5}, 1); break;
        case 10: set({4, 6, 7}, 0); break;
        case 11: set({1, 2, 3, 5, 7}, 1); break;
        case 12: set({1, 2, 3, 4, 5, 6, 7}, 0); break;
        case 15: set({1, 3}, 1); set({4, 5, 6, 7}, 0); break;
        default: break;
    }
}

// --- storage of the run-time menus ------------------------------------------------------

constexpr MenuEntry kEnd{};

MenuEntry entry(const char* label, int mnemonic, MenuHandler handler, const char* help = nullptr,
                intptr_t argument = 0) {
    return menu_command(label, mnemonic, handler, help, argument);
}
MenuEntry separator() { return menu_separator(); }
MenuEntry cascade(const char* label, int mnemonic, MenuEntry* submenu, const char* help = nullptr) {
    MenuEntry e = entry(label, mnemonic, nullptr, help);
    e.submenu = submenu;
    return e;
}

// Owns the tables the menu bar refers to. Cascades hold the address of a vector's first entry and
// bar_list holds addresses of entries in bar, so a vector must not grow once its address has been
// taken.
struct MenuStore {
    std::vector<MenuEntry> file;                     // File menu and its end record
    std::array<std::string, kRecentFiles> recent;   // labels of the recent-file entries
    std::vector<MenuEntry> empty_cascade{kEnd};     // cascades whose entries are not built
    std::array<std::vector<MenuEntry>, 4> view;     // Edit, Edit(Advanced), Molecule, 3D Edit
    std::vector<MenuEntry> bar;                     // one cascade per menu
    std::vector<MenuEntry*> bar_list;               // null-ended
    std::vector<MenuEntry> help, soap, config, data_config, preferences, user_interface, arrange;
    std::vector<MenuEntry> open_3d, open_ms, prediction;  // File-menu cascades
};
// One store for the whole process, created on first use. A new build overwrites the tables of the
// one before.
MenuStore& store() {
    static MenuStore s;
    return s;
}

void end_table(std::vector<MenuEntry>* t) { t->push_back(kEnd); }

// Help texts of the Config entries that two menus share.
constexpr const char kInputHelp[] = " define how new objects shall be put on screen (e.g. new window, overlay..)";
constexpr const char kGeometryHelp[] = " select between some standard display geometries";
constexpr const char kDisplayHelp[] = " define some global display parameters";
constexpr const char kCorrelationHelp[] =
    " define how display commands (e.g. 'zoom') shall behave if multiple spectra";

// Runs once; a filled help table marks the work as done. Arrange, Preferences and User interface
// must be complete, end record included, before config takes their data() addresses, since a later
// push_back could move the entries.
void build_fixed_menus(MenuStore& s) {
    if (!s.help.empty()) return;
    s.help = {entry("License Agreement", 'L', licence_cb), separator(), entry("Release letter", 'R', release_letter_cb),
              entry("Manual", 'M', manual_cb), separator(), entry("Result history", 'h', result_history_cb),
              separator(), entry("About", 'A', about_cb)};
    end_table(&s.help);
    s.soap = {entry("Start vexa SOAP Server", 'S', soap_start_cb), entry("Set Server input mode", 'i', soap_settings_cb,
                                                                         nullptr, 8),
              entry("Set Server geometry", 'g', soap_settings_cb, nullptr, 16),
              entry("Send to SOAP server", 'e', soap_send_cb)};
    end_table(&s.soap);
    s.arrange = {entry("Collect", 'C', collect_objects,
                       " put spectra (of same type) from different windows into one overlay window"),
                 entry("Take apart", 'T', take_apart_object,
                       " put spectra of an overlay window into individual windows")};
    end_table(&s.arrange);
    s.preferences = {entry("Change default output folder", 'o', preferred_output_folder_cb,
                           " define preferences for various parameters such as default ouput folder"),
                     entry("Change object colors", 'c', change_object_colors_cmd),
                     entry("Change background color", 'b', background_colour_cb,
                           " select between different background colors"),
                     separator(),
                     entry("Set processor usage", 'p', processor_usage_cb)};
    end_table(&s.preferences);
    s.user_interface = {entry("Configure mouse sensitivity", 'm', mouse_sensitivity_cb,
                              " change settings for mouse sensitivity"),
                        entry("Configure menu", 'C', configure_menu_cb), separator(),
                        entry("Reset Interface", 'R', reset_interface_cb, " reset interface")};
    end_table(&s.user_interface);
    s.config = {entry("Input options", 'I', input_options_cb, kInputHelp),
                entry("Geometry", 'G', geometry_options_cb, kGeometryHelp),
                entry("Scaling", 'S', scaling_options_cb, " select scaling options for new data"),
                entry("Display", 'D', display_options_cb, kDisplayHelp),
                entry("Data panel", 'p', edit_panel_settings_cb), cascade("Arrange", 'A', s.arrange.data()),
                entry("Correlation", 'C', correlation_options_cb, kCorrelationHelp), separator(),
                cascade("Preferences", 'P', s.preferences.data()), cascade("User interface", 'U', s.user_interface.data())};
    end_table(&s.config);
    s.data_config = {entry("Input options", 'I', input_options_cb, kInputHelp),
                     entry("Geometry", 'G', geometry_options_cb, kGeometryHelp),
                     entry("Display", 'D', display_options_cb, kDisplayHelp),
                     entry("Correlation", 'C', correlation_options_cb, kCorrelationHelp)};
    end_table(&s.data_config);
    s.open_3d = {entry("Open 3D spectrum", 'O', open_meridal_3d_file, " open a selected 3D spectrum (from MERIDAL)")};
    end_table(&s.open_3d);
    s.prediction = {entry(kPrediction1dLabel, kPrediction1dMnemonic, prediction_1d_cb, kPrediction1dHelp)};
    end_table(&s.prediction);
    s.open_ms = {entry("netCDF ", 'n', open_netcdf_file,
                       " select and load a mass spectrum in netCDF format (vendor independant)"),
                 entry("Korvel ASCII ", 'n', open_korvel_ascii_file,
                       " select and load a mass spectrum in Korvel ASCII format")};
    end_table(&s.open_ms);
}

// The entries of the File-menu bits, in their order.
void append_file_bit(MenuStore& s, const ViewerState* state, int bits) {
    // Stops at 62 entries, which leaves the reserved place for the end record free. The static
    // flag is shared by later calls, so the log line appears once per process.
    auto add = [&s](MenuEntry e) {
        if (static_cast<int>(s.file.size()) < kMaxFileEntries) {
            s.file.push_back(e);
            return;
        }
        static bool logged = false;
        if (!logged) developer_line("build_file_menu: more than 62 File-menu entries; the rest is left out");
        logged = true;
    };
    // Several bits may be set in one word. Their entries follow the order of these tests, not the
    // bit values: 0x20006 gives Open, Data Projects, then the MERIDAL 1D entry.
    if (bits & 0x1) add(separator());
    if (bits & 0x2) add(entry("Open", 'O', open_file_dialog, " select and load a spectrum via standard file open box"));
    if (bits & 0x20000) add(cascade("Data Projects", 'j', project_menu()));
    if (bits & 0x4)
        add(entry("Open MERIDAL 1D file", '1', open_meridal_1d_file,
                  " select and load a MERIDAL (former QAVO-NMR) 1D NMR spectrum"));
    if (bits & 0x8)
        add(entry("Open MERIDAL 2D file", '2', open_meridal_2d_file,
                  " select and load a MERIDAL (former QAVO-NMR) 2D NMR spectrum"));
    if (bits & 0x10) add(cascade("Open MERIDAL 3D file", '3', s.open_3d.data()));
    if (bits & 0x20) add(cascade("Open MS file", 'M', s.open_ms.data()));
    if (bits & 0x40) {
        add(entry("VUVOD Browser", 'B', open_vuvod_browser_window));
        add(entry("Open file from VUVOD", 'S', open_vuvod_file, " select spectra from an VEXA spectra base"));
    }
    if (bits & 0x80)
        add(entry("Open compound from VUVOD", 'c', open_vuvod_compound,
                  " select data of a compound from an VEXA spectra base"));
    if (bits & 0x100)
        add(entry("Open molecule", 'm', open_molecule_cmd, " select and load a molecular structure (MOL or PDF)"));
    if (bits & 0x80000) add(cascade("PERCH Prediction", 'P', s.prediction.data()));
    if (bits & 0x200)
        add(entry("Data panel", 'D', data_panel_command_cb, " select data and put them into a panel (for easy selection)"));
    if (bits & 0x800) add(entry("Properties", 'i', properties_cmd, " properties"));
    if (bits & 0x1000)
        add(entry("Close objects", 'C', close_objects, " close one or more of the currently loaded objects"));
    if (bits & 0x2000) add(entry("Print", 'P', print_cb, " send the current viewer display to a printer"));
    if (bits & 0x4000) {
        add(entry("Copy to clipboard", 'l', copy_to_clipboard_cb, " copy the current viewer display to the clipboard"));
        add(entry("Windows meta file", 'W', write_metafile_cb,
                  " write the current viewer display to a windows meta file"));
    }
    if (bits & 0x8000) {
        // A stored count outside the range is clamped, so that neither the label array nor the
        // state's file list is read past its end.
        const int n = std::clamp(state->recent_count, 0, kRecentFiles);
        for (int i = 0; i < n; ++i) {
            // The label text must outlive this call, so it is kept in the store and not in a
            // temporary string. The index goes along as the argument by which the handler can tell
            // the entries apart.
            s.recent[static_cast<std::size_t>(i)] = recent_file_menu_label(i, state->recent_files[i]);
            add(entry(s.recent[static_cast<std::size_t>(i)].c_str(), 0, recent_file_cb, state->recent_files[i], i));
        }
        // The separator belongs to the recent files, so with none of them Exit follows the earlier
        // entries directly. Exit itself depends on the same bit and is added in either case.
        if (n > 0) add(separator());
        MenuEntry exit = entry("Exit", 'x', exit_viewer_cmd, " exit the viewer, close and unload all objects");
        exit.accelerator = "Ctrl<Key>x";
        add(exit);
    }
}

// One menu entry per command of a list (separators left out), then the end.
void view_commands_to_menu(std::vector<MenuEntry>* out, const int* list) {
    // The table is refilled from scratch, so a repeated build does not pile up entries. The list
    // must end with a negative number.
    out->clear();
    const ToolButton* table = view_command_table();
    for (int i = 0; list[i] >= 0; ++i) {
        const int c = list[i];
        // Besides leaving out separators this keeps the index inside the command table.
        if (c >= kCommandSeparator || c >= kViewCommandCount) continue;
        out->push_back(entry(table[c].label, 0, table[c].handler, table[c].help));
    }
    end_table(out);
}

struct BarMenu {
    int id;
    const char* label;
    int mnemonic;
};
// Looked up by id, so the order here has no effect on the bar, which follows the id list. Some
// labels occur twice under different ids, such as Options for 0x800 and 0x400000, so a label does
// not identify a menu.
constexpr BarMenu kBarMenus[] = {
    {0x1, "File", 'F'},          {0x20, "Edit", 'E'},           {0x4000, "Edit(Advanced)", 'A'},
    {0x10000, "Molecule", 'M'},  {0x8000, "3D Edit", '3'},      {0x4, "Config", 'C'},
    {0x8000000, "Config", 'C'},  {0x8, "Analysis", 'A'},        {0x10, "Patterns", 'P'},
    {0x2000, "Measure", 'M'},    {0x4000000, "SOAP/Debug", 'P'}, {0x10000000, "Drug Discovery", 'Q'},
    {0x100, "Verify", 'V'},      {0x800, "Options", 'O'},        {0x1000, "Integration", 'I'},
    {0x400000, "Options", 'O'},  {0x20000, "Vexa-Tools", 'T'},  {0x100000, "Preparation", 'P'},
    {0x80000, "Algebra", 'A'},   {0x200000, "Statistics", 'S'}, {0x2000000, "Workspace", 'S'},
    {0x800000, "Match", 'M'},    {0x1000000, "Profile", 'P'},   {kHelpId, "\x07Help", 'H'},
    {0x200, "Zanthe", 'A'},
};

// Entries of a menu whose commands belong to other modules (their table
// functions); an empty cascade until they are part of the build.
MenuEntry* owner_entries(MenuStore& s, int id) {
    // The shared empty cascade holds just an end record, so the menu still gets a valid table to
    // open.
    MenuEntry* t = menu_table_of_owner(id);
    return t ? t : s.empty_cascade.data();
}

// First entry of the table behind a bar menu. The four view-command menus are refilled on the
// spot, each in its own vector, so that building one does not move the entries of another. The
// address holds until the same table is built again.
MenuEntry* entries_of(MenuStore& s, int id) {
    switch (id) {
        case 0x1: return s.file.data();
        case 0x4: return s.config.data();
        case 0x8000000: return s.data_config.data();
        case 0x4000000: return s.soap.data();
        case kHelpId: return s.help.data();
        case 0x20: view_commands_to_menu(&s.view[0], kEditList); return s.view[0].data();
        case 0x4000: view_commands_to_menu(&s.view[1], kEditAdvancedList); return s.view[1].data();
        case 0x10000: view_commands_to_menu(&s.view[2], kMoleculeList); return s.view[2].data();
        case 0x8000: view_commands_to_menu(&s.view[3], k3DEditList); return s.view[3].data();
        default: return owner_entries(s, id);
    }
}

// --- toolbar list ----------------------------------------------------------------------

struct ToolbarWriter {
    // The target is borrowed and needs room for 129 elements: 128 from put and the closing -1 that
    // build_toolbar_list writes.
    int32_t* out;
    int n = 0;
    bool dropped = false;
    void put(int v) {
        if (n < kMaxToolbarElements) {
            out[n++] = v;
        } else if (!dropped) {
            developer_line("build_toolbar_list: more than 128 toolbar elements; the rest is left out");
            dropped = true;
        }
    }
    // Copies a command list ended by a negative number and adds the placement bits to each
    // command. Commands must stay below 0x100000, or they would mix with those bits.
    void list(const int* commands, int bits) {
        for (int i = 0; commands[i] >= 0; ++i) put(commands[i] | bits);
    }
};

bool tool_group_shown(const ViewerState* s) {
    const int p = s->button_place[kGroupToolButtons];
    return p != kGroupPlainMenu && p != kGroupUnavailable;
}

// --- button panel and toolbar ------------------------------------------------------------

int button_colour_of_group(int group) {
    // Maps a button's flags to the kind value of its colour mark. Flags without a case give 20,
    // and so does the group 0 that closes the button table.
    switch (group) {
        case 0x402: return 21;
        case 0x404: return 22;
        case 0x408: return 23;
        case 0x410: return 24;
        case 0x420: return 25;
        default: return 20;
    }
}

struct ButtonTables {
    // Both tables start out filled with end records and are one longer than the limit. However
    // many entries are added, up to 128, an end record follows the last one.
    std::vector<MenuEntry> buttons = std::vector<MenuEntry>(kMaxButtons + 1, kEnd);
    std::vector<MenuEntry> icons = std::vector<MenuEntry>(kMaxButtons + 1, kEnd);
    int button_count = 0;
    int icon_count = 0;
    // No group has been seen yet, so the first labelled button with flags other than -1 gets a
    // colour mark in front of it.
    int last_group = -1;
    bool dropped = false;

    // The flag is shared by icons and labelled buttons, so one build logs the overflow once,
    // whichever table fills first.
    void drop() {
        if (!dropped) developer_line("build_menu_bar: more than 128 buttons; the rest is left out");
        dropped = true;
    }
    // A colour mark is an entry of the button table and uses up one of its 128 places. Three
    // buttons of one group and two of another take 3 + 2 + 2 = 7 entries.
    void colour(int group) {
        if (button_count >= kMaxButtons) return drop();
        MenuEntry e{};
        e.label = kButtonColourMark;
        e.kind = button_colour_of_group(group);
        buttons[static_cast<std::size_t>(button_count++)] = e;
    }
    // Adds a command as an icon, as a labelled button, or as both when bits hold both placements
    // (0x600000). Elements placed as a plain or pull-down menu pass through without adding
    // anything.
    void add(ShellRecord* shell, const ToolButton& b, int bits) {
        if (!b.label) return;
        if (bits & kGroupIconButtons) {
            if (icon_count < kMaxButtons)
                ButtonShellAddButton(shell, b, std::span<MenuEntry>(icons.data(), kMaxButtons), &icon_count);
            else
                drop();
        }
        // Separators (53, 54, 55) add no labelled button.
        if ((bits & kGroupIconButtonsAlt) && b.label[0] != '\0' && b.image != -1 && b.image != -3) {
            if (b.flags != last_group) colour(b.flags);
            last_group = b.flags;
            // Checked again here, because the colour mark may have taken the last free place.
            if (button_count >= kMaxButtons) return drop();
            MenuEntry e = entry(b.label, 0, b.handler, b.help);
            e.client_data = shell;
            buttons[static_cast<std::size_t>(button_count++)] = e;
        }
    }
};

}  // namespace

// --- menu-id lists ---------------------------------------------------------------------------

void sort_menu_ids(int* list) {
    // The array must have kMaxMenuIds elements, as the tail is cleared to its end. For example
    // {0x1, 0x4, 0x2000, 0x8, 0x40} becomes {0x1, 0x4, 0x8, 0x2000, 0x40} followed by zeros.
    if (!list) return;
    int n = 0;
    while (n < kMaxMenuIds && list[n] != 0) ++n;
    if (n < 4) return;
    std::vector<int> middle;
    // The last id is not collected, as Help is written in its place. Repeated ids are taken once.
    for (int i = 2; i < n - 1; ++i)
        if (canonical_rank(list[i]) >= 0 && std::find(middle.begin(), middle.end(), list[i]) == middle.end())
            middle.push_back(list[i]);
    std::stable_sort(middle.begin(), middle.end(),
                     [](int a, int b) { return canonical_rank(a) < canonical_rank(b); });
    int w = 2;
    // Two places stay free, one for Help and one for the closing 0, even when the middle part is
    // at its longest.
    for (int id : middle)
        if (w < kMaxMenuIds - 2) list[w++] = id;
    list[w++] = kHelpId;
    while (w < kMaxMenuIds) list[w++] = 0;
}

std::string recent_file_menu_label(int position, const char* name) {
    // The length is bounded, so a name that fills its whole buffer without a terminator is not
    // read past the end. A null name leaves just the digit and the blank.
    const std::string n = name ? std::string(name, strnlen(name, kRecentFileSize)) : std::string();
    std::string label = std::to_string(position) + " ";
    // A short name gives "2 a.fid" for position 2. One of exactly 24 characters keeps all of them
    // and still gets the dots, since the limit is included.
    if (n.size() >= 24)
        label += "..." + n.substr(n.size() - 24);
    else
        label += n;
    return label;
}

// --- menu appearance ---------------------------------------------------------------------------

int read_menu_appearance(ViewerState* state) {
    if (!state) return -1;
    const int tool = tool_id();
    int v[7];
    // INT32_MIN marks a value that was not read. If one of the seven keeps it, the whole set is
    // replaced by the defaults, so stored and default switches are not mixed.
    std::fill(v, v + 7, INT32_MIN);
    if (settings_load(menu_appearance_key(tool), "%d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                      &v[6]) == 0 &&
        std::none_of(v, v + 7, [](int x) { return x == INT32_MIN; })) {
        std::copy(v, v + 7, state->menu_appearance);
    } else {
        menu_appearance_defaults(tool, state->menu_appearance);
    }
    return 0;
}

// Writes the seven switches in the order and format read_menu_appearance expects; the two have to
// be changed together. The result of settings_save is passed on.
int save_menu_appearance(const ViewerState* state) {
    if (!state) return -1;
    const int32_t* m = state->menu_appearance;
    return settings_save(menu_appearance_key(tool_id()), "%d %d %d %d %d %d %d", m[0], m[1], m[2], m[3], m[4], m[5],
                         m[6]);
}

// --- File menu and menu bar -----------------------------------------------------------------------

int build_file_menu(ViewerState* state) {
    if (!state) return -1;
    MenuStore& s = store();
    s.file.clear();
    // Room for 62 entries and the end record, so the table does not move while it is filled.
    s.file.reserve(kMaxFileEntries + 1);
    for (int i = 0; i < kMaxFileMenuIds && state->file_menu[i] != 0; ++i) append_file_bit(s, state, state->file_menu[i]);
    end_table(&s.file);
    // The end record is part of the table but is not counted.
    return static_cast<int>(s.file.size()) - 1;
}

int build_menu_bar_list(const int* menu_ids) {
    if (!menu_ids) return -1;
    MenuStore& s = store();
    build_fixed_menus(s);
    // When the bar is built before any File menu, an end record alone gives the File cascade a
    // valid, empty table.
    if (s.file.empty()) end_table(&s.file);
    s.bar.clear();
    s.bar.reserve(kMaxBarMenus);
    for (int i = 0; i < kMaxMenuIds && menu_ids[i] != 0; ++i) {
        const int id = menu_ids[i];
        const auto* m = std::find_if(std::begin(kBarMenus), std::end(kBarMenus), [id](const BarMenu& b) { return b.id == id; });
        // An id without a row in kBarMenus is skipped, so the number returned can be smaller than
        // the length of the id list.
        if (m == std::end(kBarMenus)) continue;
        if (static_cast<int>(s.bar.size()) >= kMaxBarMenus) {
            developer_line("build_menu_bar_list: more than 19 menus; the rest is left out");
            break;
        }
        MenuEntry e = cascade(m->label, m->mnemonic, entries_of(s, id));
        e.kind = kMenuCascade;
        s.bar.push_back(e);
    }
    // The addresses are collected after the bar is complete, because they point at its entries and
    // adding more could move those.
    s.bar_list.clear();
    for (MenuEntry& e : s.bar) s.bar_list.push_back(&e);
    s.bar_list.push_back(nullptr);
    return static_cast<int>(s.bar.size());
}

// Works on the state's own menu-id list: the switches and placements add or remove ids in it, and
// other ids stay unless sorting drops them. Returns -1 when the shell has no viewer state.
int build_viewer_menus(ShellRecord* shell) {
    ViewerState* state = shell_viewer_state(shell);
    if (!state) return -1;
    // Menus switched on or off by the menu appearance.
    const bool general = tool_id() == 0 || tool_id() == 14;
    static const int kGeneralIds[] = {0x8, 0x10, 0x2000, 0x20000};
    static const int kGeneralSwitches[] = {0, 1, 2, 3};
    static const int kToolIds[] = {0x8, 0x10, 0x2000, 0x80000, 0x1000, 0x800000};
    static const int kToolSwitches[] = {0, 1, 2, 4, 5, 6};
    const int count = general ? 4 : 6;
    for (int i = 0; i < count; ++i) {
        const int id = general ? kGeneralIds[i] : kToolIds[i];
        const int sw = general ? kGeneralSwitches[i] : kToolSwitches[i];
        if (state->menu_appearance[sw])
            add_menu_id(state->menu_ids, kMaxMenuIds, id);
        else
            remove_menu_id(state->menu_ids, id);
    }
    // Groups placed as pull-down menus.
    struct PullDown {
        ButtonGroup group;
        int id;
    };
    for (const PullDown p : {PullDown{kGroupEdit, 0x20}, PullDown{kGroupEditAdvanced, 0x4000},
                             PullDown{kGroup3DEdit, 0x8000}, PullDown{kGroupMolecule, 0x10000}}) {
        // Removing the id matters as much as adding it: the list is kept between builds, so a
        // group moved from the menu bar to icons would otherwise keep its menu.
        if (state->button_place[p.group] & kGroupPullDown)
            add_menu_id(state->menu_ids, kMaxMenuIds, p.id);
        else
            remove_menu_id(state->menu_ids, p.id);
    }
    // add_menu_id puts new ids at the end, just before Help, so the order of the bar is settled
    // here, after the last change.
    sort_menu_ids(state->menu_ids);
    // The File menu comes before the bar list, because the bar's File cascade stores the address
    // of the file table, which may move while it is being filled.
    build_file_menu(state);
    build_menu_bar_list(state->menu_ids);
    ShellMenuBarBuild(shell, store().bar_list.data(), 1);
    return 0;
}

const MenuEntry* const* viewer_menu_bar_list(void) { return store().bar_list.data(); }
std::span<const MenuEntry> viewer_file_menu(void) { return store().file; }

// --- toolbar list and bars ---------------------------------------------------------------------

int build_toolbar_list(ViewerState* state) {
    if (!state || !state->toolbar_list) return -1;
    ToolbarWriter w{state->toolbar_list};
    // Bits of the shown groups: 2 Edit, 4 Edit(Advanced), 8 3D Edit, 16 Molecule, and 64 for the
    // data viewer list, which also needs Edit to be placed as icons.
    const int F = state->shown_groups;
    const int g1 = state->button_place[kGroupEdit];
    const int g2 = state->button_place[kGroupEditAdvanced];
    const int g3 = state->button_place[kGroupMolecule];
    const int g4 = state->button_place[kGroup3DEdit];
    // Counts icon groups since the last separator. With Edit, Edit(Advanced), Molecule and 3D Edit
    // all placed as icons and bit 64 unset, a separator follows the second and the fourth group.
    int n = 0;
    if ((F & 64) && (g1 & kGroupIconButtons)) {
        w.list(kDataViewerList, kGroupIconButtons);
        n = 1;
    }
    if (F & 2) {
        // As icons, Edit shows the basic icon list. The complete edit list is added as labelled
        // buttons only when the second icon placement is set too; without icons the complete list
        // carries the placement as it is.
        if (g1 & kGroupIconButtons) {
            ++n;
            w.list(kBasicIconList, kGroupIconButtons);
            if (g1 & kGroupIconButtonsAlt) w.list(kEditList, kGroupIconButtonsAlt);
        } else {
            w.list(kEditList, g1);
        }
    }
    if (F & 4) {
        w.list(kEditAdvancedList, g2);
        if (g2 & kGroupIconButtons) ++n;
    }
    auto group_separator = [&w, &n] {
        if (n == 2) {
            w.put(kToolbarGroupSeparator);
            n = 0;
        }
    };
    group_separator();
    if (F & 16) {
        w.list(kMoleculeList, g3);
        if (g3 & kGroupIconButtons) ++n;
        group_separator();
    }
    if (F & 8) {
        w.list(k3DEditList, g4);
        if (g4 & kGroupIconButtons) ++n;
        group_separator();
    }
    // A separator at the very end would divide nothing when no tool buttons follow, so it is taken
    // back. With tool buttons shown it stays, as they come after this list.
    if (!tool_group_shown(state) && w.n > 0 && state->toolbar_list[w.n - 1] == kToolbarGroupSeparator) --w.n;
    state->toolbar_list[w.n] = -1;
    return w.n;
}

// Reads the toolbar list, so build_toolbar_list has to run first. It does not rebuild the menus:
// it attaches the menu bar the shell already has.
int build_menu_bar(ShellRecord* shell, int layout_value) {
    ViewerState* state = shell_viewer_state(shell);
    if (!state || !state->toolbar_list) return -1;
    ButtonTables t;
    // The bound includes index 128, where the closing -1 stands when the list is full.
    for (int i = 0; i <= kMaxToolbarElements && state->toolbar_list[i] >= 0; ++i) {
        const int element = state->toolbar_list[i];
        const int command = element & ~kPlacementBits;
        // The button depends on the input and geometry modes as well as on the command number, so
        // the bars have to be built again for a mode change to show.
        const ToolButton b = view_command_for_modes(command, state->input_mode, state->geometry_mode);
        t.add(shell, b, element);
    }
    const int tool_place = state->button_place[kGroupToolButtons];
    // Tool buttons are added last, after the standard groups, with one placement for the whole
    // table. The table ends at the first entry without a label.
    if (state->tool_buttons && tool_place != kGroupPlainMenu && tool_place != kGroupUnavailable &&
        tool_place != kGroupPullDown)
        for (const ToolButton* b = state->tool_buttons; b->label; ++b) t.add(shell, *b, tool_place);
    // A closing mark for group 0 sets the colour value back to 20 after the last group.
    if (t.button_count > 0) t.colour(0);
    // The length includes the end record. Without any button an empty span is passed, not a table
    // that holds an end record alone; the icons below are treated alike.
    const std::span<MenuEntry> buttons =
        t.button_count ? std::span<MenuEntry>(t.buttons.data(), static_cast<std::size_t>(t.button_count) + 1)
                       : std::span<MenuEntry>();
    const std::span<MenuEntry> icons =
        t.icon_count ? std::span<MenuEntry>(t.icons.data(), static_cast<std::size_t>(t.icon_count) + 1)
                     : std::span<MenuEntry>();
    ButtonContainerRebuild(shell, kContainerBottom, buttons, layout_value, 0, 0);
    ShellToolbarCreate(shell, icons);
    if (shell->window && plat::window_valid(shell->window)) {
        plat::window_menu_set(shell->window, shell->menu_bar);
        plat::menu_bar_redraw(shell->window);
    }
    gr_update_geometry(&g_draw_geometry);
    return 0;
}

// The list is rebuilt before build_menu_bar because that reads it. File menu and bar list are left
// as they are; a change to them needs build_viewer_menus.
void refresh_toolbar_and_menus(ShellRecord* shell) {
    ViewerState* state = shell_viewer_state(shell);
    if (!state) return;
    build_toolbar_list(state);
    if (shell->drawing_child) DrawAreaSet(shell->drawing_child);
    build_menu_bar(shell, kLayoutValue);
    gr_palette_create();
}

int show_about(ShellRecord* shell) {
    // A missing shell, a missing window and an empty title all lead to the same fallback, the
    // default title stem with the build date.
    std::string title = shell && shell->window ? plat::window_text(shell->window) : std::string();
    if (title.empty()) title = std::string(kDefaultTitleStem) + ", version: " + kBuildDate;
    return msg_info(title.c_str()) >= 0 ? 0 : -1;
}

// --- "Configure menu" -------------------------------------------------------------------------------

namespace {

// The value is handed on to edit_menu_options unchanged. Tools 0 and 14, which build_viewer_menus
// also treats alike, share one variant; tools without a case get 0.
int form_variant(int tool) {
    switch (tool) {
        case 0:
        case 14: return 30;
        case 1:
        case 12: return 14;
        case 2:
        case 4:
        case 10:
        case 11: return 174;
        case 9: return 138;
        default: return 0;
    }
}

// Turns a placement word into the form's value: -1 unavailable, 0 plain menu, 1 pull-down, 2 icons
// in either or both styles. Any other combination counts as a plain menu.
int placement_to_form(int p) {
    if (p == kGroupUnavailable) return -1;
    if (p == kGroupPlainMenu) return 0;
    if (p == kGroupPullDown) return 1;
    if (p == kGroupIconButtons || p == kGroupIconButtonsAlt || p == (kGroupIconButtons | kGroupIconButtonsAlt)) return 2;
    return 0;
}

// Not an exact inverse of placement_to_form: 2 stands for three icon placements and comes back as
// kGroupIconButtons, so 0x600000 turns into 0x200000 when the form is confirmed.
int form_to_placement(int v) {
    if (v < 0) return kGroupUnavailable;
    if (v == 0) return kGroupPlainMenu;
    if (v == 1) return kGroupPullDown;
    return kGroupIconButtons;
}

}  // namespace

int configure_menu_cmd(ShellRecord* shell) {
    ViewerState* state = shell_viewer_state(shell);
    if (!state) return -1;
    const int tool = tool_id();
    const int variant = form_variant(tool);
    // For tools other than 0 and 14 the form starts with the tool buttons placed as icons,
    // whatever was set before. This and the marking of unavailable groups act on the state before
    // the form opens, so they remain after a cancel.
    if (tool != 0 && tool != 14) state->button_place[kGroupToolButtons] = kGroupIconButtons;
    mark_unavailable_groups(state, state->available_groups);
    int entries[kMenuEntryCount] = {};
    // The form works on one array: the group placements first, then the seven appearance switches
    // from index 5. Reading back below relies on the same layout.
    for (int g = 0; g < kButtonGroups; ++g) entries[g] = placement_to_form(state->button_place[g]);
    for (int i = 0; i < 7; ++i) entries[5 + i] = state->menu_appearance[i];
    if (edit_menu_options(entries, state->tool_buttons ? "Tool commands                      " : nullptr, variant) != 1)
        return 0;
    for (int i = 0; i < 7; ++i) state->menu_appearance[i] = entries[5 + i];
    for (int g = 0; g < kButtonGroups; ++g) state->button_place[g] = form_to_placement(entries[g]);
    static const int kBits[kButtonGroups] = {2, 4, 16, 8, 32};  // by record order
    int shown = 0;
    for (int g = 0; g < kButtonGroups; ++g) {
        // Pull-down groups count as shown. Edit as icons, Edit(Advanced) as pull-down, Molecule
        // plain, 3D Edit unavailable and the tool buttons as icons give 2 + 4 + 32 = 38.
        const int p = state->button_place[g];
        if (p != kGroupPlainMenu && p != kGroupUnavailable) shown |= kBits[g];
    }
    state->shown_groups = shown;
    const int32_t* p = state->button_place;
    // 3D Edit is written before Molecule, unlike the record order used for kBits above. Code that
    // reads this key has to follow the order written here.
    settings_save(state->button_key.c_str(), "%d %d %d %d %d %d", p[kGroupEdit], p[kGroupEditAdvanced], p[kGroup3DEdit],
                  p[kGroupMolecule], p[kGroupToolButtons], 0);
    save_menu_appearance(state);
    // The order counts: build_menu_bar needs the new toolbar list, and it attaches the menu bar
    // that build_viewer_menus has just had built.
    build_toolbar_list(state);
    build_viewer_menus(shell);
    if (shell->drawing_child) DrawAreaSet(shell->drawing_child);
    build_menu_bar(shell, kLayoutValue);
    gr_palette_create();
    return 1;
}
