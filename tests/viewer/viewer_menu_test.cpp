// Menu bar, File menu, menu-id order and toolbar list of a tool window.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ctl_button.h"
#include "platform/ctl_combo.h"
#include "platform/menu_system.h"
#include "platform/win_inject.h"
#include "platform/script_queue.h"
#include "toolkit/WDialog.h"
#include "toolkit/WUtils.h"
#include "toolkit/err_lib.h"
#include "toolkit/WMenu.h"
#include "toolkit/WShell.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_menu.h"
#include "viewer/Viewer_menu_internal.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_startup.h"
#include "viewer_test_fixture.h"

namespace {

using MenuBarTest = viewer_test::LoaderTest;

// Flattens one menu level into plain strings, with "-" for a separator, so a single EXPECT_EQ
// covers texts, order and separators together. Submenus are not entered; a test fetches them with
// bar_submenu or from the item and passes them in again.
std::vector<std::string> menu_texts(plat::Menu menu) {
    std::vector<std::string> out;
    for (const plat::MenuItemInfo& i : plat::menu_items(menu))
        out.push_back(i.kind == plat::MenuItemKind::Separator ? "-" : plat::menu_label_text(i.label));
    return out;
}

// Finds a pull-down by its visible text, compared after menu_label_text. The first match wins, and
// a label that is not on the bar gives nullptr.
plat::Menu bar_submenu(ShellRecord* w, const std::string& label) {
    for (const plat::MenuItemInfo& i : plat::menu_items(w->menu_bar))
        if (plat::menu_label_text(i.label) == label) return i.submenu;
    return nullptr;
}

// Reads the entry table behind the File menu rather than the menu on screen, so it also works for
// a state without a window. An entry with a null label ends the table.
std::vector<std::string> file_labels() {
    std::vector<std::string> out;
    for (const MenuEntry& e : viewer_file_menu()) {
        // This check comes before the separator test, so a separator needs a non-null label too;
        // otherwise the list would seem to end there.
        if (!e.label) break;
        out.push_back(e.kind == kMenuSeparator ? "-" : e.label);
    }
    return out;
}

// Copies the list up to and including its first negative entry, so the expected vectors must carry
// the closing -1 themselves.
std::vector<int> toolbar_of(const ViewerState& s) {
    std::vector<int> out;
    // Index 128 is the last of the 129 slots that ToolbarLists allocates. A list without a
    // negative entry comes back as all 129 values instead of running past the storage.
    for (int i = 0; i <= 128; ++i) {
        out.push_back(s.toolbar_list[i]);
        if (s.toolbar_list[i] < 0) break;
    }
    return out;
}

// Builds expected toolbar entries: the low part is the command number and the place of its group
// is ORed on top. The same command shown as icon and as labelled button thus gives two different
// values.
std::vector<int> with_bits(std::initializer_list<int> commands, int bits) {
    std::vector<int> out;
    for (int c : commands) out.push_back(c | bits);
    return out;
}

TEST_F(MenuBarTest, GeneralViewerBarHelpAndConfig) {
    with_viewer([&](ShellRecord* w) {
        const std::vector<std::string> bar = menu_texts(w->menu_bar);
        EXPECT_EQ(bar, (std::vector<std::string>{"File", "Config", "Analysis", "Patterns", "Measure", "Vexa-Tools",
                                                 "Help"}));
        const std::vector<plat::MenuItemInfo> items = plat::menu_items(w->menu_bar);
        // Stops here on an empty bar, because back() on an empty vector is undefined.
        ASSERT_FALSE(items.empty());
        // Help, the last entry, carries the flag for the right end of the bar.
        EXPECT_TRUE(items.back().flags & plat::kMenuItemRight);
        EXPECT_EQ(menu_texts(bar_submenu(w, "Help")),
                  (std::vector<std::string>{"License Agreement", "-", "Release letter", "Manual", "-",
                                            "Result history", "-", "About"}));
        plat::Menu config = bar_submenu(w, "Config");
        EXPECT_EQ(menu_texts(config),
                  (std::vector<std::string>{"Input options", "Geometry", "Scaling", "Display", "Data panel", "Arrange",
                                            "Correlation", "-", "Preferences", "User interface"}));
        // These stay null if a label is not found among the Config items, and the text comparisons
        // below then show which submenu is absent.
        plat::Menu arrange = nullptr, prefs = nullptr, ui = nullptr;
        for (const plat::MenuItemInfo& i : plat::menu_items(config)) {
            const std::string t = plat::menu_label_text(i.label);
            if (t == "Arrange") arrange = i.submenu;
            if (t == "Preferences") prefs = i.submenu;
            if (t == "User interface") ui = i.submenu;
        }
        EXPECT_EQ(menu_texts(arrange), (std::vector<std::string>{"Collect", "Take apart"}));
        EXPECT_EQ(menu_texts(prefs), (std::vector<std::string>{"Change default output folder", "Change object colors",
                                                               "Change background color", "-",
                                                               "Set processor usage"}));
        EXPECT_EQ(menu_texts(ui), (std::vector<std::string>{"Configure mouse sensitivity", "Configure menu", "-",
                                                            "Reset Interface"}));
        // The general viewer's File menu.
        EXPECT_EQ(file_labels(),
                  (std::vector<std::string>{"Open", "-", "Data Projects", "Open MERIDAL 1D file",
                                            "Open MERIDAL 2D file", "Open MERIDAL 3D file", "Open MS file", "-",
                                            "VUVOD Browser", "Open file from VUVOD", "Open compound from VUVOD", "-",
                                            "Open molecule", "PERCH Prediction", "-", "Data panel", "-", "Properties",
                                            "Close objects", "-", "Print", "Copy to clipboard", "Windows meta file",
                                            "-", "Exit"}));
        // Separators count as entries here: in the list above "Open" is entry 0 and "Exit" entry
        // 24, the last of 25.
        EXPECT_STREQ(viewer_file_menu()[0].help, " select and load a spectrum via standard file open box");
        EXPECT_STREQ(viewer_file_menu()[24].accelerator, "Ctrl<Key>x");
        // The 1D default of the settings: rulers inside.
        EXPECT_EQ(shell_viewer_state(w)->display.axes_mode, 1);
    });
}

// Calls build_file_menu on a bare state and reads the resulting table, so no viewer window is
// involved. The ids in file_menu choose the entries, and a zero ends them.
TEST_F(MenuBarTest, RecentFilesAndDataViewerFileMenu) {
    auto s = new_viewer_state();
    // As the expected lists show, 0x2000 gives Print and 0x8000 gives Exit, with the recent files
    // and a separator put in front of Exit when there are some.
    const int file_menu[] = {0x2000, 0x8000, 0};
    std::copy(std::begin(file_menu), std::end(file_menu), s->file_menu);
    std::strcpy(s->recent_files[0], "a");
    std::strcpy(s->recent_files[1], "b");
    s->recent_count = 2;
    // The result is the number of entries in the table: Print, two recent files, one separator and
    // Exit make 5.
    ASSERT_EQ(build_file_menu(s.get()), 5);
    EXPECT_EQ(file_labels(), (std::vector<std::string>{"Print", "0 a", "1 b", "-", "Exit"}));
    // Entry 2 is "1 b". Its argument is the index into recent_files, which tells the entries of
    // the recent files apart.
    EXPECT_EQ(viewer_file_menu()[2].argument, 1);
    // The single id 0x4000 yields two entries, Copy to clipboard and Windows meta file. With
    // recent_count at 0 the separator before Exit disappears along with the file names.
    const int dv[] = {0x2000, 0x4000, 0x8000, 0};
    std::copy(std::begin(dv), std::end(dv), s->file_menu);
    s->recent_count = 0;
    build_file_menu(s.get());
    EXPECT_EQ(file_labels(), (std::vector<std::string>{"Print", "Copy to clipboard", "Windows meta file", "Exit"}));
    // More bits than the menu holds: cut at 62 entries.
    for (int i = 0; i < kMaxFileMenuIds - 1; ++i) s->file_menu[i] = 0x40 | 0x4000 | 0x1;
    // The result counts the entries kept after the cut, not those the ids asked for.
    EXPECT_EQ(build_file_menu(s.get()), 62);
    // The label is the index, a blank and the path. This path has 30 characters, so only its last
    // 24 are kept behind "..."; the next one has 23 and stays whole.
    EXPECT_EQ(recent_file_menu_label(0, "/d/0123456789/abcdefghijklm/1r"), "0 ...3456789/abcdefghijklm/1r");
    EXPECT_EQ(recent_file_menu_label(3, "/d/0123456789/abcdef/1r"), "3 /d/0123456789/abcdef/1r");
}

// Feeds zero-terminated id lists to sort_menu_ids, which rearranges them in place, and compares
// what stands before the first zero.
TEST_F(MenuBarTest, SortMenuIds) {
    struct Case {
        std::vector<int> in, out;
    };
    // In the first case 0x20000 and 0x10000 move behind 0x2000 but keep their own order, and 0x40
    // stays last. In the second, 0x77 and 0x99 vanish and a 0x40 closes the list although the
    // input had none. The third is left as it is, so the ids are not put in numeric order. In the
    // fourth 0x4000000 moves back to just before 0x40.
    const Case cases[] = {
        {{0x1, 0x4, 0x20000, 0x8, 0x10000, 0x2000, 0x10, 0x40}, {0x1, 0x4, 0x8, 0x10, 0x2000, 0x20000, 0x10000, 0x40}},
        {{0x1, 0x4, 0x77, 0x8, 0x99}, {0x1, 0x4, 0x8, 0x40}},
        {{0x1, 0x8, 0x4}, {0x1, 0x8, 0x4}},
        {{0x8000, 0x1, 0x4000000, 0x20, 0x40}, {0x8000, 0x1, 0x20, 0x4000000, 0x40}},
    };
    for (const Case& c : cases) {
        // Filled with zeros first, so the copied ids are followed by the zero that ends the list.
        int list[kMaxMenuIds] = {};
        std::copy(c.in.begin(), c.in.end(), list);
        sort_menu_ids(list);
        std::vector<int> got;
        // Stops at the first zero or at the end of the array, since a full list would have no room
        // for a zero.
        for (int i = 0; i < kMaxMenuIds && list[i]; ++i) got.push_back(list[i]);
        EXPECT_EQ(got, c.out);
    }
}

// Builds the toolbar list for several group settings and compares the numeric entries. Each build
// starts again at the front of the same storage, and toolbar_of ignores whatever lies behind the
// new -1.
TEST_F(MenuBarTest, ToolbarLists) {
    auto s = new_viewer_state();
    std::vector<int32_t> storage(129, 0);
    // The state only points at this vector here, so the vector must not be resized while lists are
    // being built.
    s->toolbar_list = storage.data();
    for (int g = 0; g < 4; ++g) s->button_place[g] = kGroupIconButtons;
    s->button_place[kGroupToolButtons] = kGroupUnavailable;
    // 30 is 2 + 4 + 8 + 16, so four group bits are set; the cases below use 64 and 2 alone.
    s->shown_groups = 30;
    build_toolbar_list(s.get());
    // Command 53 recurs after each run of related commands, and the expected list keeps it at the
    // end of a run as well.
    std::vector<int> want = with_bits({36, 37, 53, 38, 39, 53, 0, 1, 2, 3, 53, 43, 44, 45, 53, 6, 7, 53, 9, 42, 8, 53,
                                       10, 11, 13, 14, 15, 16, 17, 55, 53},
                                      kGroupIconButtons);
    // 0x200036 is 0x200000 with command 54 in the low part. It is written out as a number because
    // it stands between two groups rather than belonging to a run.
    want.push_back(0x200036);
    for (int v : with_bits({20, 23, 26, 28, 24, 53, 48, 53, 29, 30, 31, 55, 53, 32, 33, 53}, kGroupIconButtons))
        want.push_back(v);
    want.push_back(-1);
    EXPECT_EQ(toolbar_of(*s), want);
    // With tool buttons shown the trailing group separator stays.
    s->button_place[kGroupToolButtons] = kGroupIconButtons;
    build_toolbar_list(s.get());
    // rbegin()[0] is the closing -1, so [1] is the last real entry. In the list before, with the
    // tool buttons unavailable, that place held a 53.
    EXPECT_EQ(toolbar_of(*s).rbegin()[1], 0x200036);
    // Data viewer.
    s->shown_groups = 64;
    s->button_place[kGroupToolButtons] = kGroupUnavailable;
    build_toolbar_list(s.get());
    std::vector<int> dv = with_bits({37, 0, 1, 2, 3, 53, 43, 44, 45, 53, 6, 7, 53, 9, 8, 13, 53}, kGroupIconButtons);
    dv.push_back(-1);
    EXPECT_EQ(toolbar_of(*s), dv);
    // Edit group as icons and labelled buttons.
    s->shown_groups = 2;
    s->button_place[kGroupEdit] = kGroupIconButtons | kGroupIconButtonsAlt;
    build_toolbar_list(s.get());
    const std::vector<int> both = toolbar_of(*s);
    // The 22 icon entries fill 0 .. 21, the 18 labelled ones 22 .. 39, and the -1 stands at 40.
    // The size is asserted first because the next lines index into the vector.
    ASSERT_EQ(both.size(), 22u + 18u + 1u);
    EXPECT_EQ(both[22], 0 | kGroupIconButtonsAlt);
    EXPECT_EQ(both[39], 53 | kGroupIconButtonsAlt);
}

// The arguments are the command, the input mode and the geometry mode. Command 38 follows the
// first mode and 39 the second; command 0 has a fixed look.
TEST_F(MenuBarTest, ModeLooksOfInputAndGeometry) {
    const ToolButton in = view_command_for_modes(38, 3, 0);
    // Consistent with a base image plus the mode: 67 + 3 = 70 for input, and 71 + 5 = 76 for
    // geometry.
    EXPECT_EQ(in.image, 70);
    EXPECT_STREQ(in.help, "set input mode / current: 'replace last object in current window'");
    EXPECT_EQ(view_command_for_modes(39, 0, 5).image, 76);
    // Mode 9 is out of range for both commands, and each falls back to its base image, 67 or 71.
    EXPECT_EQ(view_command_for_modes(38, 9, 9).image, 67);
    EXPECT_EQ(view_command_for_modes(39, 9, 9).image, 71);
    EXPECT_STREQ(view_command_for_modes(0, 0, 0).label, " *2 ");
    EXPECT_EQ(view_command_for_modes(55, 0, 0).image, -2);
}

// Rebuilds the bar of one open window twice, for tool 11 and then for the general viewer. Each
// round sets the ids, the tool id and the appearance before build_viewer_menus, so nothing of the
// round before decides the result.
TEST_F(MenuBarTest, StatisticsBarAndPullDownMolecule) {
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        // The array has full length, so copying it also zeroes the slots behind the three ids and
        // removes any ids that were there.
        const int base[kMaxMenuIds] = {0x1, 0x4, 0x40};
        std::copy(std::begin(base), std::end(base), s->menu_ids);
        set_tool_id(11);
        read_menu_appearance(s);
        ASSERT_EQ(build_viewer_menus(w), 0);
        EXPECT_EQ(menu_texts(w->menu_bar), (std::vector<std::string>{"File", "Config", "Analysis", "Patterns",
                                                                      "Measure", "Algebra", "Match", "Help"}));
        // Back in the general viewer: Molecule as a pull-down, Measure off.
        std::copy(std::begin(base), std::end(base), s->menu_ids);
        set_tool_id(0);
        read_menu_appearance(s);
        // Slot 2 of menu_appearance is the Measure switch. It is cleared after
        // read_menu_appearance, so the build below sees this value.
        s->menu_appearance[2] = 0;
        // As a pull-down the molecule group gets its own menu just before Help, holding the
        // commands under their button labels.
        s->button_place[kGroupMolecule] = kGroupPullDown;
        ASSERT_EQ(build_viewer_menus(w), 0);
        EXPECT_EQ(menu_texts(w->menu_bar), (std::vector<std::string>{"File", "Config", "Analysis", "Patterns",
                                                                      "Vexa-Tools", "Molecule", "Help"}));
        EXPECT_EQ(menu_texts(bar_submenu(w, "Molecule")),
                  (std::vector<std::string>{"  dist ", "  move ", "label +", "display", " reset "}));
        // Nothing is compared after this; the refresh only has to run through with a changed input
        // mode.
        s->input_mode = kInputReplaceLast;
        refresh_toolbar_and_menus(w);
    });
}

TEST_F(MenuBarTest, EditGroupAsLabelledButtons) {
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        EXPECT_EQ(w->containers[0], nullptr);  // icons only: no button panel
        // Limits the display to the two edit groups, so that the panel below holds their buttons
        // and no others.
        s->shown_groups = 2 | 4;
        // The edit group is shown both as icons and as labelled buttons, the advanced group as
        // labelled buttons alone. The panel takes its buttons from the labelled form of both.
        s->button_place[kGroupEdit] = kGroupIconButtons | kGroupIconButtonsAlt;
        s->button_place[kGroupEditAdvanced] = kGroupIconButtonsAlt;
        refresh_toolbar_and_menus(w);
        // The refresh creates the panel on demand, where it was null before. Asserted because its
        // children are read next.
        ASSERT_NE(w->containers[0], nullptr);
        std::vector<std::string> labels;
        // The children are compared in window order, and the blanks in the labels count.
        for (plat::Window b : plat::window_children(w->containers[0])) labels.push_back(plat::window_text(b));
        EXPECT_EQ(labels, (std::vector<std::string>{" *2 ", " /2 ", "scale", "reset", "prop.sh", "vert.sh", "reset v",
                                                    "--> ", "<-- ", " <> ", " >< ", " zoom ", "ex.zoom", " all ",
                                                    "magnify", "shift ", " level ", "usrInfo", "rows   ", "columns",
                                                    "screening"}));
    });
}

TEST_F(MenuBarTest, ConfigureMenuCancelAndConfirm) {
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        // The dialog runs inside configure_menu_cmd, so its answer has to be queued before the
        // call. Escape makes the command return 0 and leaves the button settings unwritten.
        plat::script_push(plat::step_escape());
        EXPECT_EQ(configure_menu_cmd(w), 0);
        char path[kSessionPathSize];
        ASSERT_EQ(session_file_path(path, sizeof path, "viewer_button_config"), 0);
        EXPECT_EQ(vexa_test::read_file(path), "");
        // Confirmed as shown, with Measure switched off beforehand.
        s->menu_appearance[2] = 0;
        plat::script_push(plat::step_enter());
        EXPECT_EQ(configure_menu_cmd(w), 1);
        int b[6] = {};
        ASSERT_EQ(settings_load("viewer_button_config", "%d %d %d %d %d %d", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]),
                  0);
        // One value for each button group: 2097152 is 0x200000 and 16777216 is 0x1000000.
        // Confirming the form as shown stores the places the groups already had.
        EXPECT_EQ((std::vector<int>(b, b + 6)), (std::vector<int>{2097152, 2097152, 2097152, 2097152, 16777216, 0}));
        int m[7] = {};
        ASSERT_EQ(settings_load("viewer_menu_appear", "%d %d %d %d %d %d %d", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5],
                                &m[6]),
                  0);
        // The 0 in slot 2 is the Measure switch cleared above, so the form took its start values
        // from the state and wrote them back.
        EXPECT_EQ((std::vector<int>(m, m + 7)), (std::vector<int>{1, 1, 0, 1, 1, 0, 1}));
        EXPECT_EQ(menu_texts(w->menu_bar),
                  (std::vector<std::string>{"File", "Config", "Analysis", "Patterns", "Vexa-Tools", "Help"}));
        // Again 2 + 4 + 8 + 16, the same group bits as in ToolbarLists.
        EXPECT_EQ(s->shown_groups, 30);
    });
}

// The form answered field by field: Molecule as a pull-down menu, the
// Measure switch off.
TEST_F(MenuBarTest, ConfigureMenuFormAnswers) {
    with_viewer([&](ShellRecord* w) {
        // Copied out while the dialog is open and checked after the command, once the dialog
        // record may be gone.
        std::string molecule_label, measure_label;
        plat::script_push({plat::step_run([&](const plat::ScriptContext& c) {
                               auto* d = static_cast<DialogRecord*>(c.record);
                               ASSERT_NE(d, nullptr);
                               // An ASSERT inside this lambda leaves only the lambda. It protects
                               // the indexes 2 and 8 used below, where controls and field_ptrs run
                               // in parallel.
                               ASSERT_GE(d->controls.size(), 10u);
                               molecule_label = d->field_ptrs[2]->label;
                               measure_label = d->field_ptrs[8]->label;
                               plat::combo_select(d->controls[2], 1);  // "show in pull down"
                               plat::button_check_set(d->controls[8], false);
                           }),
                           plat::step_enter()});
        EXPECT_EQ(configure_menu_cmd(w), 1);
        // Confirms that the fields answered by number were the intended ones; a reordered form
        // fails here rather than only in the stored values.
        EXPECT_EQ(molecule_label.rfind("Molecular display commands", 0), 0u);
        EXPECT_EQ(measure_label.rfind("Measure", 0), 0u);
        int b[6] = {};
        ASSERT_EQ(settings_load("viewer_button_config", "%d %d %d %d %d %d", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]),
                  0);
        // Field 2 of the form is stored in slot 3, which goes from 2097152 to 8388608 (0x800000).
        // The other slots equal those of the unchanged form.
        EXPECT_EQ((std::vector<int>(b, b + 6)), (std::vector<int>{2097152, 2097152, 2097152, 8388608, 16777216, 0}));
        int m[7] = {};
        ASSERT_EQ(settings_load("viewer_menu_appear", "%d %d %d %d %d %d %d", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5],
                                &m[6]),
                  0);
        EXPECT_EQ((std::vector<int>(m, m + 7)), (std::vector<int>{1, 1, 0, 1, 1, 0, 1}));
        // The command rebuilds the bar itself; the test makes no build call between confirming and
        // reading it.
        EXPECT_EQ(menu_texts(w->menu_bar), (std::vector<std::string>{"File", "Config", "Analysis", "Patterns",
                                                                      "Vexa-Tools", "Molecule", "Help"}));
        EXPECT_EQ(menu_texts(bar_submenu(w, "Molecule")),
                  (std::vector<std::string>{"  dist ", "  move ", "label +", "display", " reset "}));
    });
}

// A loopback port nobody listens on.
int menu_test_closed_port() {
    // Port 0, from the zeroed address, lets the system choose a free port at bind. getsockname
    // then tells which one it was.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Returned if any of the socket calls fails, so the caller gets a port number in either case.
    int port = 1;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    // listen is not called and the socket is closed before the port is used, so a connection to it
    // finds no listener.
    if (fd >= 0) ::close(fd);
    return port;
}

// Returns the first entry whose label starts with the prefix. "Open" also begins later labels such
// as "Open molecule", so the table order decides. The pointer leads into the menu table, so look
// the entry up again after a rebuild.
const MenuEntry* file_entry(const std::string& prefix) {
    for (const MenuEntry& e : viewer_file_menu()) {
        if (!e.label) break;
        if (std::string(e.label).rfind(prefix, 0) == 0) return &e;
    }
    return nullptr;
}

// The bound entries reach their handlers: the info line of a highlighted
// entry, a recent file, the processor usage and the SOAP send.
TEST_F(MenuBarTest, EntriesReachTheirHandlers) {
    // Both spectra have the same contents, so only their paths tell them apart in the recent
    // files.
    const std::string a = viewer_test::write_1d(dir_.file("a"), 512, 400.13, 10.0, 10.0, {{5.0, 1.0e6}});
    const std::string b = viewer_test::write_1d(dir_.file("b"), 512, 400.13, 10.0, 10.0, {{5.0, 1.0e6}});
    ASSERT_FALSE(a.empty() || b.empty());
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        // Has to come before the load below, since the message depends on there being no object.
        soap_send_cb(nullptr, w, nullptr);
        EXPECT_TRUE(box_with("No object loaded"));

        const MenuEntry* open = file_entry("Open");
        ASSERT_NE(open, nullptr);
        plat::Message m;
        m.code = plat::kMsgMenuSelect;
        m.p1 = open->command_id;
        m.ptr = bar_submenu(w, "File");
        // Sent rather than posted, so the info line can be read straight afterwards. The command
        // further down is posted and needs run_until_idle before its effect shows.
        plat::message_send(w->window, m);
        EXPECT_EQ(plat::window_text(w->info_line), " select and load a spectrum via standard file open box");

        // With this mode each load adds an object, which is how two loads and one recent file come
        // to 3.
        s->input_mode = kInputNew;
        load(w, {a, b});
        ASSERT_EQ(s->recent_count, 2);
        // The File menu is rebuilt so that it has entries for the two recent files; only then can
        // "0 " be found.
        ASSERT_EQ(build_viewer_menus(w), 0);
        const MenuEntry* recent = file_entry("0 ");
        ASSERT_NE(recent, nullptr);
        plat::Message choose;
        choose.code = plat::Msg::Command;
        choose.p1 = recent->command_id;
        plat::post(w->window, choose);
        plat::run_until_idle();
        ASSERT_EQ(s->object_count, 3);
        EXPECT_EQ(data_set_origin(s->objects[2].get(), 0), 16);
        // b was loaded last and so was entry 0. Opening it again leaves it in front of a and adds
        // no second b.
        EXPECT_STREQ(s->recent_files[0], b.c_str());
        EXPECT_STREQ(s->recent_files[1], a.c_str());

        plat::script_push({plat::step_run([](const plat::ScriptContext& c) {
                               auto* d = static_cast<DialogRecord*>(c.record);
                               ASSERT_NE(d, nullptr);
                               for (std::size_t k = 0; k < d->field_ptrs.size() && k < d->controls.size(); ++k)
                                   if (d->field_ptrs[k] && d->field_ptrs[k]->type == kDialogInt)
                                       plat::window_text_set(d->controls[k], "1000");
                           }),
                           plat::step_enter()});
        // 1000 unused processors are stored as entered, yet the thread count stays at 1 instead of
        // dropping to zero or below.
        processor_usage_cb(nullptr, w, nullptr);
        EXPECT_EQ(settings_load_int("viewer_processors_unused", -1), 1000);
        EXPECT_EQ(AppThreadCount(), 1);
        // Takes back the reservation, which belongs to the process and not to this window, so
        // later tests do not run with one thread.
        AppProcessorsReserve(0);

        // With no data viewer listening, the sends report the client's error.
        settings_save_int(kSoapPortKey, menu_test_closed_port());
        // shown() keeps the boxes of the whole test, so the two new ones are found by their offset
        // from this count.
        const std::size_t boxes = shown().size();
        plat::script_push({plat::step_answer(plat::BoxResult::Ok), plat::step_answer(plat::BoxResult::Ok)});
        soap_send_cb(nullptr, w, nullptr);
        // The client data pointer carries a plain integer here, 8, and not an address.
        soap_settings_cb(nullptr, w, reinterpret_cast<void*>(intptr_t{8}));
        ASSERT_EQ(shown().size(), boxes + 2);
        EXPECT_EQ(shown()[boxes].text.rfind("SOAP error code", 0), 0u) << shown()[boxes].text;
        EXPECT_EQ(shown()[boxes + 1].text.rfind("SOAP error code", 0), 0u);
    });
}

}  // namespace

namespace {

// Global because the message sink takes a plain function, which cannot carry a vector of its own.
std::vector<std::string> g_menu_message_lines;
void record_menu_message_line(const char* text) { g_menu_message_lines.emplace_back(text ? text : ""); }

// The MS view commands 50 .. 52: molecular weights and the compound search
// run the MS commands; the spectrum selection, which has no tool in this
// build, tells the user so in the message line, once, and logs it.
TEST_F(MenuBarTest, MsViewCommandsAndTheUnbuiltOneSaysSo) {
    const ToolButton* table = view_command_table();
    const ToolButton *select = nullptr, *weights = nullptr, *search = nullptr;
    // Bounded by the table size and by the first null label, whichever comes first. The commands
    // are found by their image number, so their position in the table may change.
    for (int k = 0; k < kViewCommandCount && table[k].label != nullptr; ++k) {
        if (table[k].image == 25) select = &table[k];
        if (table[k].image == 97) weights = &table[k];
        if (table[k].image == 99) search = &table[k];
    }
    ASSERT_TRUE(select && weights && search);
    EXPECT_STREQ(select->label, "select spectrum");
    EXPECT_STREQ(weights->label, "molecular weight");
    EXPECT_STREQ(search->label, "search structure");
    // Three commands, three handlers (no shared log-only adapter).
    EXPECT_NE(weights->handler, select->handler);
    EXPECT_NE(search->handler, select->handler);
    EXPECT_NE(weights->handler, search->handler);
    const MessageOutput sink{nullptr, nullptr, record_menu_message_line};
    g_menu_message_lines.clear();
    with_viewer([&](ShellRecord* w) {
        // Installed only around the two calls, so messages from opening the viewer are not
        // counted. The sink is a local object and must be taken out again before it goes out of
        // scope.
        message_output_set(&sink);
        select->handler(nullptr, w, nullptr);
        select->handler(nullptr, w, nullptr);
        message_output_set(nullptr);
    });
    int shown = 0;
    // Each comparison adds 0 or 1. Two calls that yield a total of 1 show that the second one
    // stayed quiet.
    for (const std::string& line : g_menu_message_lines) shown += line.find("not available in this build") != std::string::npos;
    EXPECT_EQ(shown, 1);
}

}  // namespace
