#include "viewer/Viewer_startup.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <string>

#include "profiling/profiling_register.h"
#include "chemistry/chemistry_register.h"
#include "chemistry/mol_manager.h"
#include "data/services.h"
#include "display/display_register.h"
#include "display/plane_cache.h"
#include "display/text_print_register.h"
#include "forms/forms_register.h"
#include "patterns/patterns_register.h"
#include "patterns/tlist_lib.h"
#include "peaks/Viewer_peak.h"
#include "platform/win_system.h"
#include "statistics/StatViewer.h"
#include "toolkit/WSystem.h"
#include "toolkit/CommonShell.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WButtons.h"
#include "toolkit/WShell.h"
#include "toolkit/WShortHelp.h"
#include "toolkit/WUtils.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/w_gr_lib.h"
#include "toolkit/unbuilt.h"
#include "tools/HyphenationRun.h"
#include "viewer/Viewer_loader.h"
#include "tools/batch_backends.h"
#include "tools/MultiIntegrateViewer.h"
#include "viewer/Viewer_batch_plot.h"
#include "viewer/Viewer_info.h"
#include "viewer/Viewer_layout.h"
#include "viewer/Viewer_tools.h"
#include "viewer/Viewer_view_cmds.h"
#include "vuvod/vuvod_register.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_dde.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/Viewer_vuvod_browser.h"
#include "viewer/model/model_tool_window.h"
#include "viewer/Viewer_menu.h"
#include "viewer/Viewer_misc.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_tool_window.h"
#include "viewer/Viewer_panel.h"
#include "viewer/Viewer_requests.h"
#include "viewer/Viewer_services.h"
#include "viewer/Viewer_utility.h"
#include "viewer/Viewer_window.h"
#include "viewer/vexaSoapClient.h"
#include "viewer/vexaSoapServer.h"

const int kViewerMenuIds[] = {0x1, 0x4, 0x40, 0};
const int kViewerFileMenu[] = {0x2,    0x1,    0x20000, 0x4,  0x8,    0x10,   0x20, 0x1,    0x10000,
                               0x40,   0x80,   0x1,     0x100, 0x80000, 0x1,   0x200, 0x1,   0x800,
                               0x1000, 0x1,    0x2000,  0x4000, 0x1,    0x8000, 0};
const char* const kViewerAcceptedFiles[] = {
    "1r",   "2rr",  "3rrr", "4rrrr", ".ft2", ".tsv", "dad column", ".ascii", ".csv",
    "1rm",  ".cdf", ".u2",  ".unt",  ".ctx", ".mol", ".sdf",       ".mol",   ".pdb",
    ".xplor", ".hdx", ".hist", ".dx", ".jdx", ".csv", ".xml",      nullptr};

namespace {

// Toolkit style of the tool windows: toolbar, info line, both scroll bars,
// menu bar, drawing area, message line and quit on close. Closing ends the
// main loop, which returns; the window's destruction does not end the
// process by itself.
constexpr uint32_t kViewerShellStyle = 1918u & ~kShellExitOnDestroy;

constexpr int kRecentLabelSize = 26;  // digit, 24 blanks, terminator
char g_recent_labels[kRecentFiles][kRecentLabelSize];

// Placement words in the settings line order: Edit, Edit(Advanced), 3D
// Edit, Molecule, tool buttons.
constexpr ButtonGroup kSettingsGroupOrder[5] = {kGroupEdit, kGroupEditAdvanced, kGroup3DEdit, kGroupMolecule,
                                                kGroupToolButtons};
// Shown-groups bit of each standard group, by record order.
int group_bit(ButtonGroup g) {
    switch (g) {
        case kGroupEdit: return 2;
        case kGroupEditAdvanced: return 4;
        case kGroup3DEdit: return 8;
        case kGroupMolecule: return 16;
        default: return 0;
    }
}

// Loads n ints of "%d ..." under key; 0 only when every value was read.
int load_ints(const char* key, int* out, int n) {
    constexpr int kUnset = INT_MIN;
    int v[8];
    std::fill(v, v + 8, kUnset);
    int r = -1;
    if (n == 6)
        r = settings_load(key, "%d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    else if (n == 8)
        r = settings_load(key, "%d %d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
    if (r != 0) return -1;
    for (int i = 0; i < n; ++i)
        if (v[i] == kUnset) return -1;
    std::copy(v, v + n, out);
    return 0;
}

void copy_text(char* dst, std::size_t size, const char* src) {
    std::snprintf(dst, size, "%s", src ? src : "");
}

// A section keyword matches without the blanks around the word (quoted
// command texts deliver "OBJECTS " and " END").
bool word_is(const char* word, const char* keyword) {
    if (!word) return false;
    std::string_view w(word);
    const std::size_t first = w.find_first_not_of(' ');
    if (first == std::string_view::npos) return false;
    w = w.substr(first, w.find_last_not_of(' ') - first + 1);
    return w == keyword;
}

bool is_keyword(const char* word) {
    return word_is(word, "OBJECTS") || word_is(word, "FILELIST") || word_is(word, "PANEL") ||
           word_is(word, "KWEL") || word_is(word, "PIPE");
}

// Default calls of the command-line sections.
void section_load_objects(char** names, int count, ShellRecord* shell) {
    load_objects(names, count, nullptr, 0, 0, 0, 1, 1, shell, nullptr, nullptr);
}
void section_redraw(ShellRecord* shell) { redraw_viewer(nullptr, shell, nullptr); }

// The viewer's slot of the data layer's service table.
int viewer_preference_folder(char* folder, std::size_t folder_size, int* store, int* ask) {
    ViewerState* state = shell_viewer_state(CurrentWindowGet());
    if (!state) return -1;
    if (folder && folder_size > 0) copy_text(folder, folder_size, state->preference_folder);
    if (store) *store = state->preference_use;
    if (ask) *ask = state->preference_expand;
    return 0;
}

// Shell of a tool window with the viewer's callbacks, scroll bars 0..width
// and 0..height, both disabled. Null when it cannot be opened.
ShellRecord* open_tool_shell(ViewerState* state, const char* title, int width, int height) {
    ShellRecord* shell = ShellOpen(ToplevelGet(), title, title, kViewerShellStyle, width, height, nullptr);
    if (!shell || !plat::window_valid(shell->window)) return nullptr;
    ShellTitleSet(shell, title);
    shell->client_data = state;
    install_window_redraw();
    shell->expose_callback = redraw_viewer;
    shell->close_callback = viewer_close_cb;
    shell->button_callback = viewer_mouse_cb;
    shell->hscroll_callback = hscroll_cb;
    shell->vscroll_callback = vscroll_cb;
    shell->drop_callback = drop_files;
    shell->focus_callback = focus_lost;
    shell->motion_callback = nullptr;
    ShellCloseRequestSet(shell, viewer_close_request);
    plat::window_accept_files(shell->window, true);
    ScrollBarSet(shell, 0, 0, width, 0, width);
    ScrollBarSet(shell, 1, 0, height, 0, height);
    ScrollBarsDisable(shell, 3);
    return shell;
}

// The window becomes the drawing target and the current tool window.
void make_current_tool_window(ShellRecord* shell) {
    ToplevelSet(shell->window);
    DrawAreaSet(shell->drawing_child);
    DrawWidgetSet(shell->drawing_widget);
    CurrentWindowSet(shell);
    service_target_set(shell->window);
    gr_palette_create();
    reset_short_help();
    gr_draw_to_window();
    gr_set_origin_xy(0, 0);
    gr_update_geometry(&g_draw_geometry);
    ShellExposeEnable(shell);
}

// Background, colour table and colour record (the font class is set apart).
void set_up_colours(ViewerState* state) {
    gr_set_background_mode(settings_load_int(kBackgroundFile, kBackgroundWhite));
    gr_colour_cycle(state->colour_table, 256);
    init_colour_record(state);
}

int finish_start(void) {
    plat::window_present_hold(nullptr);
    viewer_end_hook();
    return 0;
}

}  // namespace

// --- start-up registration ---------------------------------------------------------------

void viewer_batch_register(void) {
    // The batch commands whose backends draw with the viewer's plot code or
    // read molecules through the viewer's services.
    BatchBackends batch = batch_backends_registered();
    batch.mol_to_emf = batch_mol_to_emf;
    batch.mol_to_sumformula = batch_mol_to_sumformula;
    batch_backends_register(batch);
}

namespace {

void tool_window_load(char** names, int count, int origin, ShellRecord* window) {
    load_objects(names, count, nullptr, 0, 0, 0, origin, 1, window, nullptr, nullptr);
}

// The post-draw hook of a tool window that runs below the viewer.
void set_tool_redraw_hook(ShellRecord* window, ToolWindowHook hook) { set_viewer_draw_hooks(window, nullptr, hook); }

// A tool's panel through the viewer's panel table.
int tool_window_build_panel(const ToolPanelRequest& r) {
    PanelBuild q;
    q.kind = r.kind;
    q.title = r.title;
    q.window = r.window;
    q.click = r.click;
    q.close = r.close;
    q.selection_limit = r.selection_limit;
    q.columns = r.columns;
    q.rows = r.rows;
    q.row_labels = r.row_labels;
    q.column_labels = r.column_labels;
    q.count = r.count;
    q.names = r.names;
    q.item_labels = r.item_labels;
    q.infos = r.infos;
    q.single_colours = r.single_colours;
    q.flags = r.flags;
    q.colour_count = r.colour_count;
    q.colour_lists = r.colour_lists;
    q.source_path = r.source_path;
    return build_panel(q);
}

// Back from the layout of a hyphenated run.
void tool_window_reset_hyphenation_layout(ShellRecord* window) {
    ViewerState* s = shell_viewer_state(window);
    if (s == nullptr) return;
    clear_special_layout(s);
    s->hyphenation_layout = 0;
    invalidate_layout(s);
}

}  // namespace

void tool_window_register(void) {
    ToolWindowServices ops;
    ops.start = viewer_start;
    ops.set_redraw_hook = set_tool_redraw_hook;
    ops.verdict_colour = result_code_color;
    ops.load_data_sets = tool_window_load;
    ops.remove_data_sets_by_name = remove_data_sets_by_name;
    ops.remove_object = remove_object;
    ops.has_derived_data_sets = has_derived_data_sets;
    ops.show_hint_text = show_hint_text;
    ops.build_panel = tool_window_build_panel;
    ops.free_panel = free_panel;
    ops.panel_by_id = panel_by_id;
    ops.reset_hyphenation_layout = tool_window_reset_hyphenation_layout;
    ops.vertical_scale = interactive_vertical_scale;
    ops.scale_component = interactive_scale_component;
    ops.reopen_vuvod_browser = open_vuvod_browser;
    ops.create_tool_object = create_tool_object;
    ops.create_external_object = create_external_object;
    ops.set_special_layout = set_special_layout;
    ops.data_viewer_answers = soap_test_server;
    ops.data_viewer_send = vexaSoapClient;
    install_tool_window_services(ops);
}

void viewer_register_services(void) {
    // The viewer's own table first: the tool layers below fill their slots
    // into it.
    viewer_services_register_defaults();
    tool_window_register();
    forms_register();
    display_register();
    patterns_register();
    text_print_register();
    vuvod_register_services();
    profiling_register();
    chemistry_register();
    peaks_register();
    viewer_batch_register();
    write_back_register_defaults();
    DataServices table = data_services_registered();
    table.preference_folder = viewer_preference_folder;
    data_services_register(table);
}

// --- pieces of the start --------------------------------------------------------------------

void preset_recent_file_labels(void) {
    for (int i = 0; i < kRecentFiles; ++i) {
        char* l = g_recent_labels[i];
        l[0] = static_cast<char>('1' + i);
        std::memset(l + 1, ' ', 24);
        l[25] = '\0';
    }
}

const char* recent_file_label(int i) { return (i >= 0 && i < kRecentFiles) ? g_recent_labels[i] : ""; }

void read_button_placement(ViewerState* state, const char* key, int shown_groups, int has_tool_buttons) {
    int words[6] = {};
    if (load_ints(key, words, 6) == 0) {
        int shown = 0;
        for (int i = 0; i < 5; ++i) {
            const ButtonGroup g = kSettingsGroupOrder[i];
            const int w = words[i] & ~kGroupUnavailable;
            state->button_place[g] = w;
            if (w & (kGroupIconButtons | kGroupIconButtonsAlt)) shown |= group_bit(g);
        }
        shown_groups = shown;
    } else {
        for (ButtonGroup g : {kGroupEdit, kGroupEditAdvanced, kGroup3DEdit, kGroupMolecule})
            state->button_place[g] = (shown_groups & group_bit(g)) ? kGroupIconButtons : kGroupPlainMenu;
    }
    state->shown_groups = shown_groups;
    state->button_place[kGroupToolButtons] = has_tool_buttons ? kGroupIconButtons : kGroupUnavailable;
}

void set_menu_lists(ViewerState* state, const int* menu_ids, const int* file_menu) {
    const int* ids = menu_ids ? menu_ids : kViewerMenuIds;
    const int* files = file_menu ? file_menu : kViewerFileMenu;
    std::fill(std::begin(state->menu_ids), std::end(state->menu_ids), 0);
    std::fill(std::begin(state->file_menu), std::end(state->file_menu), 0);
    for (int i = 0; i < kMaxMenuIds - 1 && ids[i]; ++i) state->menu_ids[i] = ids[i];
    for (int i = 0; i < kMaxFileMenuIds - 1 && files[i]; ++i) state->file_menu[i] = files[i];
    struct PullDown {
        ButtonGroup group;
        int menu_id;
    };
    for (const PullDown p : {PullDown{kGroupEdit, 0x20}, PullDown{kGroupEditAdvanced, 0x4000},
                             PullDown{kGroupMolecule, 0x10000}, PullDown{kGroup3DEdit, 0x8000}})
        if (state->button_place[p.group] & kGroupPullDown) add_menu_id(state->menu_ids, kMaxMenuIds, p.menu_id);
}

void read_recent_files(ViewerState* state) {
    for (auto& f : state->recent_files) f[0] = '\0';
    state->recent_count = 0;
    char line[kRecentLineMax + 1];
    if (session_file_read_first_line(kRecentFilesName, line, sizeof line) != 0) return;
    line[std::strcspn(line, "\r\n")] = '\0';
    const char* p = line;
    const int count = static_cast<int>(std::strtol(p, nullptr, 10));
    int fields = 0;
    const char* bar = std::strchr(p, '|');
    while (bar && fields < kRecentFiles) {
        const char* name = bar + 1;
        const char* end = std::strchr(name, '|');
        const std::size_t len = end ? static_cast<std::size_t>(end - name) : std::strlen(name);
        const std::size_t kept = std::min(len, kRecentFileSize - 1);
        std::memcpy(state->recent_files[fields], name, kept);
        state->recent_files[fields][kept] = '\0';
        ++fields;
        bar = end;
    }
    // The count never claims more names than the line holds.
    state->recent_count = std::clamp(count, 0, std::min(fields, kRecentFiles));
    for (int i = state->recent_count; i < kRecentFiles; ++i) state->recent_files[i][0] = '\0';
}

void read_molecule_view_values(ViewerState* state) {
    int v[8] = {};
    if (load_ints(kMoleculeViewKey, v, 8) == 0) {
        state->display.mol_view[0] = v[5];
        state->display.mol_view[1] = v[6];
    } else {
        state->display.mol_view[0] = 0;
        state->display.mol_view[1] = 5;
    }
}

void report_service_start(int result, const char* failure_text) {
    if (result != 0 && result != kNotAvailableInBuild) msg_info(failure_text);
}

int tool_shows_start_hint(int tool) {
    switch (tool) {
        case 1:
        case 2:
        case 4:
        case 9:
        case 10:
        case 11:
        case 12:
        case 15: return 1;
        default: return 0;
    }
}

int version_requested(int argc, char** argv) {
    if (argc < 2 || !argv || !argv[1] || names_existing_path(argv[1])) return 0;
    return (std::strstr(argv[1], "-v") || std::strstr(argv[1], "-V")) ? 1 : 0;
}

SoapEndpoint data_viewer_soap_endpoint(void) {
    return SoapEndpoint{kSoapServerHost, settings_load_int(kSoapPortKey, kSoapDefaultPort)};
}

// --- command-line sections ---------------------------------------------------------------

CommandLineSections command_line_sections_parse(int count, char* const* words) {
    CommandLineSections s;
    if (!words) return s;
    int i = 0;
    while (i < count) {
        char* w = words[i];
        if (is_keyword(w)) {
            std::vector<char*>* out = nullptr;
            if (word_is(w, "OBJECTS")) {
                out = &s.objects;
                s.objects_section = true;
            } else if (word_is(w, "FILELIST")) {
                out = &s.panel_files;
            } else if (word_is(w, "PANEL")) {
                out = &s.panel_names;
            } else if (word_is(w, "KWEL")) {
                out = &s.protocols;
            }  // PIPE: consumed
            ++i;
            for (; i < count && !word_is(words[i], "END"); ++i) {
                char* name = words[i];
                if (!name || !out) continue;
                if (out == &s.objects && s.objects.size() >= static_cast<std::size_t>(kMaxSectionObjects))
                    continue;
                if (out == &s.panel_names && s.panel_names.size() >= static_cast<std::size_t>(kMaxPanelFiles))
                    continue;
                out->push_back(name);
            }
        }
        ++i;  // past the END (or the word that opened nothing)
    }
    return s;
}

void load_command_line_sections_with(int count, char** words, ShellRecord* shell, const SectionCalls& calls) {
    const CommandLineSections s = command_line_sections_parse(count, words);
    if (!s.objects.empty()) {
        std::vector<char*> names = s.objects;
        calls.load_objects(names.data(), static_cast<int>(names.size()), shell);
    }
    for (char* f : s.panel_files) calls.load_panel_file(f, shell);
    if (!s.panel_names.empty()) {
        std::vector<char*> names = s.panel_names;
        calls.show_files_in_panels(names.data(), static_cast<int>(names.size()), shell);
    }
    for (char* p : s.protocols) calls.show_sample_run_panels(p, shell);
    calls.redraw(shell);
}

// Data sets of every object of the shell's viewer.
static long viewer_data_set_total(ShellRecord* shell) {
    const ViewerState* state = shell_viewer_state(shell);
    if (!state) return 0;
    long total = 0;
    for (int i = 0; i < state->object_count && i < kMaxObjects; ++i)
        if (state->objects[i]) total += state->objects[i]->data_set_count;
    return total;
}

int load_command_line_sections(int count, char** words, ShellRecord* shell) {
    const SectionCalls calls{section_load_objects, load_panel_file, show_files_in_panels, show_sample_run_panels,
                             section_redraw};
    const long before = viewer_data_set_total(shell);
    load_command_line_sections_with(count, words, shell, calls);
    const long added = viewer_data_set_total(shell) - before;
    return added > 0 ? static_cast<int>(added) : 0;
}

// --- graphics ------------------------------------------------------------------------------

int viewer_graphics_init(int*, char**, PlaneCacheBlock* plane_cache) {
    plist_set_option(0);
    ui_mode = 1;
    if (gr_shutdown(1) != 0) return -1;
    if (plane_cache) plane_cache_attach(*plane_cache);
    set_inner_frame();
    PendingEventsHookSet(gr_wait_key);
    gr_set_origin_xy(0, 0);
    return 0;
}

void viewer_end_hook(void) {}

// --- main loop ---------------------------------------------------------------------------------

int viewer_window_alive(ShellRecord* shell) {
    const ViewerRoot* root = get_viewer_root();
    return shell && root && root->shell == shell && plat::window_valid(shell->window) ? 1 : 0;
}

void viewer_main_loop(ShellRecord* shell) {
    while (viewer_window_alive(shell)) {
        service_requests_run();
        if (!viewer_window_alive(shell)) break;
        EventWaitDispatch();
    }
}

// --- viewer_start ----------------------------------------------------------------------------

// Loads one name of the start line; a name that loads nothing (and of which
// the reader said nothing) is reported with its reason. False when the
// window is gone.
static bool load_one_start_name(char* w, ShellRecord* shell) {
    char* names[1] = {w};
    const long before = viewer_data_set_total(shell);
    const unsigned long said = messages_put_out();
    const ViewerState* state = shell_viewer_state(shell);
    const HyphenationRun* run_before = state != nullptr ? state->hyphenation : nullptr;
    load_objects(names, 1, nullptr, 0, 0, 0, 0, 1, shell, nullptr, nullptr);
    // An index file opens a run and loads nothing itself.
    state = shell_viewer_state(shell);
    const bool run_opened = state != nullptr && state->hyphenation != nullptr && state->hyphenation != run_before;
    if (viewer_data_set_total(shell) == before && messages_put_out() == said && !run_opened)
        report_not_loaded(w, not_loaded_reason(w));
    redraw_viewer(nullptr, shell, nullptr);
    return viewer_window_alive(shell) != 0;
}

void load_start_names(int count, char** words, ShellRecord* shell) {
    // After a tool option every name is the tool's to load; without one only
    // the first word may be a name.
    const bool tool_line = count > 0 && tool_option_find(words[0]) != nullptr;
    bool first = true;
    for (int i = tool_line ? 1 : 0; i < count; ++i) {
        char* w = words[i];
        if (is_keyword(w)) {
            // A section's words are the section's own, up to its END.
            while (i + 1 < count && !word_is(words[i + 1], "END")) ++i;
            ++i;
            first = false;
            continue;
        }
        // Options and empty words are no names.
        const bool name = w != nullptr && w[0] != '\0' && w[0] != '-' && !word_is(w, "END");
        if (name && (first || tool_line)) {
            if (!load_one_start_name(w, shell)) return;
        } else if (name) {
            report_not_loaded(w, kStartOneNameReason);
        }
        first = false;
    }
}

void refuse_data_viewer_names(int count, char** words) {
    for (int i = 0; i < count; ++i) {
        const char* w = words[i];
        if (w && w[0] != '\0' && w[0] != '-') report_not_loaded(w, kDataViewerNamesReason);
    }
}

int viewer_start(int argc, char** argv, const int* menu_ids, const int* file_menu, const ToolButton* tool_buttons,
                 int shown_groups, int available_groups, const char* button_key,
                 const char* const* accepted_files, void* tool_record, ViewerStartCallback start_callback,
                 const char* title, const char* viewer_key, const char* pattern_key) {
    // Toolbar bitmap from the installation folder.
    {
        char bitmap[512];
        std::snprintf(bitmap, sizeof bitmap, "%s/%s", install_dir(), "toolbar.bmp");
        ToolbarBitmapSet(bitmap);
    }
    preset_recent_file_labels();
    // Graphics layer. The plane cache and the toolbar list live as long as the window.
    PlaneCacheBlock plane_cache;
    std::vector<int32_t> toolbar_list(129, 0);
    if (viewer_graphics_init(&argc, argv, &plane_cache) != 0) return -1;
    // Window title with the build date.
    char composed[512];
    std::snprintf(composed, sizeof composed, "%s, version: %s", title ? title : kDefaultTitleStem, kBuildDate);
    build_date_set(kBuildDate);
    // Data panels, the viewer root and its state.
    init_panels();
    clear_viewer_root();
    ViewerRoot* root = get_viewer_root();
    if (!root) return -1;
    root->state = new_viewer_state();
    if (!root->state) return -1;
    ViewerState* state = root->state.get();
    // Button groups, tool buttons and the button-setting key.
    state->available_groups = available_groups ? available_groups : kDefaultGroups;
    state->tool_buttons = tool_buttons;
    state->toolbar_list = toolbar_list.data();
    state->button_key = button_key ? button_key : kDefaultButtonKey;
    read_button_placement(state, state->button_key.c_str(), shown_groups ? shown_groups : kDefaultGroups,
                          tool_buttons != nullptr);
    // Setting keys and accepted files.
    state->viewer_key = viewer_key ? viewer_key : kDefaultViewerKey;
    state->accepted_files = accepted_files ? accepted_files : kViewerAcceptedFiles;
    state->pattern_key = pattern_key ? pattern_key : kDefaultPatternKey;
    // Toolbar, menu appearance and menu lists.
    mark_unavailable_groups(state, state->available_groups);
    build_toolbar_list(state);
    read_menu_appearance(state);
    set_menu_lists(state, menu_ids, file_menu);
    read_recent_files(state);
    sort_menu_ids(state->menu_ids);
    build_file_menu(state);
    build_menu_bar_list(state->menu_ids);
    // The top-level shell.
    ShellRecord* shell = open_tool_shell(state, composed, kViewerWidth, kViewerHeight);
    if (!shell) {
        clear_viewer_root();
        return -1;
    }
    root->shell = shell;
    // The display shows the window's first complete picture, not each step
    // of its building; the drawing area is drawn once expose handling is
    // enabled with the window complete (the pending events before that
    // paint nothing of it).
    plat::window_present_hold(shell->window);
    ShellExposeDisable(shell);
    // Tool record, input, menus and the stored viewer settings.
    state->tool_record = tool_record;
    ShellInputEnable(shell);
    build_toolbar_list(state);
    gr_attach_window(shell->drawing_child, 1);
    build_viewer_menus(shell);
    state->mouse_sensitivity = 1;  // unless the settings hold one
    load_viewer_settings(state);
    EventsProcessPending();
    if (!viewer_window_alive(shell)) return finish_start();
    make_current_tool_window(shell);
    // Molecule drawing tables.
    mol_init_sphere_tables();
    mol_init_trig_tables();
    // Font class and colours before the first redraw.
    gr_set_font_size(settings_load_int(kFontClassFile, 1));
    set_up_colours(state);
    state->command_state = 0;
    // Toolbar, menu bar and the first redraw.
    refresh_toolbar_and_menus(shell);
    invalidate_layout(state);
    redraw_viewer(nullptr, shell, nullptr);
    // Molecule view values, hyphenation display options, screen output.
    read_molecule_view_values(state);
    hyphenation_load_display_options(state);
    g_draw_geometry.device_mode = kDeviceScreen;
    // "-v": the About text, then the viewer ends.
    if (version_requested(argc, argv)) {
        show_about(shell);
        exit_viewer(nullptr, shell);
        if (!viewer_window_alive(shell)) return finish_start();
    }
    // The tool's own start.
    if (start_callback) start_callback(argc, argv, shell);
    if (!viewer_window_alive(shell)) return finish_start();
    // What the command-line sections name.
    if (argc > 1 && argv) load_command_line_sections(argc - 1, argv + 1, shell);
    if (!viewer_window_alive(shell)) return finish_start();
    // The local command service.
    report_service_start(start_dde_server(shell), kDdeFailedText);
    if (!viewer_window_alive(shell)) return finish_start();
    copy_text(state->name, sizeof state->name, kViewerStateName);
    // Worker threads.
    AppProcessorsReserve(settings_load_int(kProcessorsUnusedKey, 0));
    // A file or folder named by argument 1; names that load nothing are reported.
    if (argc > 1 && argv) {
        load_start_names(argc - 1, argv + 1, shell);
        if (!viewer_window_alive(shell)) return finish_start();
    }
    gr_pointer_into_rect(nullptr);
    // The statistics tool starts without a workspace: its first command
    // makes "Workspace 0" with the display options and group-id settings.
    if (tool_shows_start_hint(tool_id())) show_attention(kStartHint);
    plat::window_present_hold(nullptr);
    viewer_main_loop(shell);
    return finish_start();
}

// --- data_viewer_start ---------------------------------------------------------------------

int data_viewer_start(int argc, char** argv, const char* title, ViewerStartCallback start_callback) {
    {
        char bitmap[512];
        std::snprintf(bitmap, sizeof bitmap, "%s/%s", install_dir(), "toolbar.bmp");
        ToolbarBitmapSet(bitmap);
    }
    PlaneCacheBlock plane_cache;
    std::vector<int32_t> toolbar_list(129, 0);
    if (viewer_graphics_init(&argc, argv, &plane_cache) != 0) return -1;
    build_date_set(kBuildDate);
    clear_viewer_root();
    ViewerRoot* root = get_viewer_root();
    if (!root) return -1;
    root->state = new_viewer_state();
    if (!root->state) return -1;
    ViewerState* state = root->state.get();

    state->available_groups = kDefaultGroups;
    state->toolbar_list = toolbar_list.data();
    state->button_place[kGroupEdit] = kGroupIconButtons;
    state->button_place[kGroupToolButtons] = kGroupUnavailable;
    state->shown_groups = 64;
    static const int kMenuIds[] = {0x1, 0x8000000, 0};
    static const int kFileMenu[] = {0x2000, 0x4000, 0x8000, 0};
    set_menu_lists(state, kMenuIds, kFileMenu);
    state->accepted_files = kViewerAcceptedFiles;
    state->display.axes_mode = 1;
    state->display.frame = 1;
    state->mouse_sensitivity = 1;
    state->viewer_key = kDataViewerKey;
    state->pattern_key = kDefaultPatternKey;
    load_viewer_settings(state);
    build_toolbar_list(state);
    build_file_menu(state);
    build_menu_bar_list(state->menu_ids);

    ShellRecord* shell = open_tool_shell(state, title ? title : "", kDataViewerWidth, kDataViewerHeight);
    if (!shell) {
        clear_viewer_root();
        return -1;
    }
    root->shell = shell;
    ShellInputEnable(shell);
    gr_attach_window(shell->drawing_child, 1);
    build_viewer_menus(shell);
    EventsProcessPending();
    if (!viewer_window_alive(shell)) return finish_start();
    make_current_tool_window(shell);
    gr_set_font_size(1);
    set_up_colours(state);
    state->command_state = 0;
    refresh_toolbar_and_menus(shell);
    invalidate_layout(state);
    redraw_viewer(nullptr, shell, nullptr);
    g_draw_geometry.device_mode = kDeviceScreen;
    gr_pointer_into_rect(nullptr);
    AppProcessorsReserve(settings_load_int(kProcessorsUnusedKey, 0));
    state->soap_server = 1;
    copy_text(state->name, sizeof state->name, kDataViewerStateName);

    const SoapEndpoint endpoint = data_viewer_soap_endpoint();
    start_soap_server_thread(endpoint.host, endpoint.port);

    if (start_callback) start_callback(argc, argv, shell);
    // Its data come from other programs, never from the command line.
    if (argc > 2 && argv && viewer_window_alive(shell)) refuse_data_viewer_names(argc - 2, argv + 2);
    viewer_main_loop(shell);
    stop_soap_server_thread();
    return finish_start();
}
