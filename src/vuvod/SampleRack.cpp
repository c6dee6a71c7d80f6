/*
 * Opens windows that show racks of sample positions, draws them and turns mouse and menu input
 * into marks, a current position and callbacks. The open functions build a container, set each
 * rack's geometry and labels and hook up the window; the fill functions then put names into
 * positions. Painting computes the cell rectangle of each position, and hit testing reads those
 * same rectangles, so mouse input depends on the last paint. A list of live containers owns the
 * memory: window callbacks look a pointer up there before using it, and closing the window frees
 * the container.
 */
#include "vuvod/SampleRack.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/win_system.h"
#include "toolkit/CommonShell.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WMenu.h"
#include "toolkit/WMessage.h"
#include "toolkit/WSelect.h"
#include "toolkit/WShell.h"
#include "toolkit/WUtils.h"
#include "toolkit/checked_number.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"
#include "toolkit/w_gr_lib.h"
#include "vuvod/SampleRun.h"
#include "vuvod/vuvod_lib.h"
#include "data/io_title.h"

namespace {

// Named colours of the toolkit.
constexpr int kRed = 20;
constexpr int kGreen = 22;
constexpr int kYellow = 25;
constexpr int kWhite = 26;
constexpr int kBlack = 27;
constexpr int kLightGrey = 32;
constexpr int kSlateGrey = 34;

// Character cell of the small font class the racks are drawn with.
constexpr int kCharWidth = 8;
constexpr int kCharHeight = 13;

// Pixels between a panel and the one it is placed beside.
constexpr int kPanelGap = 4;

constexpr const char kDefaultTitle[] = "Data panel";
constexpr const char kHelpName[] = "panel/DataPanel.txt";

// The open panels; a container lives here until its window closes.
std::vector<std::unique_ptr<RackContainer>>& live_panels() {
    // The list holds pointers rather than containers so that an address stays the same when the
    // list grows. Windows and racks keep raw pointers to their container and depend on that.
    static std::vector<std::unique_ptr<RackContainer>> panels;
    return panels;
}

// Turns a window's client data into a container, or null once the panel is gone. Callbacks go
// through here because an event can arrive before client_data is set or after it was cleared.
RackContainer* container_of(void* shell) {
    auto* rec = static_cast<ShellRecord*>(shell);
    if (!rec) return nullptr;
    auto* c = static_cast<RackContainer*>(rec->client_data);
    return data_panel_alive(c) ? c : nullptr;
}

// Edge length of a cell in pixels when the window is first sized: 32 for selector 1, 40 for 2 and
// 24 for any other value. Later the cells follow the size of the rack's rectangle.
int cell_pixels(int selector) {
    switch (selector) {
        case 1: return 32;
        case 2: return 40;
        default: return 24;
    }
}

// --- rack descriptions ------------------------------------------------------------------

const char* skip_blanks(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

// The corner code of the last code word found after the separator.
int corner_code_word(const char* text, int code) {
    struct Word {
        const char* word;
        int code;
    };
    static constexpr Word kWords[] = {{"ulhs", 1},  {"ulvs", 0},  {"ulhf", 3},  {"ulvf", 2},
                                      {"llhs", 11}, {"llvs", 10}, {"llhf", 13}, {"llvf", 12}};
    // There is no early exit, so with several words present the order of the table decides, not
    // their order in the text: "llvf ulhs" and "ulhs llvf" both give 12. Without a match the
    // caller's default is returned.
    for (const Word& w : kWords)
        if (std::strstr(text, w.word)) code = w.code;
    return code;
}

// --- window callbacks --------------------------------------------------------------------

void select_cb(plat::Window, void* shell, void*) {
    if (RackContainer* c = container_of(shell)) data_panel_select(c);
}
void choose_cb(plat::Window, void* shell, void*) {
    if (RackContainer* c = container_of(shell)) data_panel_choose(c);
}
void result_cb(plat::Window, void* shell, void*) {
    if (RackContainer* c = container_of(shell)) data_panel_show_result(c);
}
void close_cb(plat::Window, void* shell, void*) {
    RackContainer* c = container_of(shell);
    if (!c) return;
    // Closing can free the container, so c must not be used after this call.
    data_panel_close(c);
    WindowRaise(ToplevelGet());
}
void help_cb(plat::Window, void*, void*) { show_text_window(kHelpName, 1, -1); }

// Declared ahead because open_window installs these handlers while their bodies need the drawing
// and mouse code further down.
void on_close(ShellRecord* shell);
void on_expose(plat::Window drawing_child, ShellRecord* shell, void*);
void on_button(ShellRecord* shell, int, int x, int y, int state, int, int);
void on_motion(ShellRecord* shell, int x, int y, int state);

MenuEntry bar_item(const char* label, int mnemonic, MenuHandler handler) {
    MenuEntry e{};
    e.label = label;
    e.kind = kMenuCommand;
    e.mnemonic = mnemonic;
    e.handler = handler;
    return e;
}

// The comparisons are strict, so rectangles that merely share an edge do not count as overlapping.
bool rects_overlap(const plat::WinRect& a, const plat::WinRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The outer rectangles of the other open panels' windows.
std::vector<plat::WinRect> other_panel_rects(const RackContainer* c) {
    std::vector<plat::WinRect> out;
    // Containers without a valid window are skipped, which leaves out one that is still being
    // opened.
    for (const auto& p : live_panels())
        if (p.get() != c && p->window && plat::window_valid(p->window->window))
            out.push_back(plat::window_rect(p->window->window));
    return out;
}

// A panel opens at 10,10 like every panel; when another panel lies there
// it moves beside the open ones (rightwards, then row by row downwards) so
// that it hides none of them. It stays where it is when the screen has no
// such room.
void place_beside_open_panels(const RackContainer* c, ShellRecord* shell) {
    const plat::Window window = shell->window;
    const std::vector<plat::WinRect> others = other_panel_rects(c);
    plat::WinRect r = plat::window_rect(window);
    const int home_x = r.x;
    int screen_w = 0, screen_h = 0;
    plat::work_area_size(screen_w, screen_h);
    plat::WinRect at = r;
    int row_bottom = at.y;
    // Each pass either ends the search or steps past one panel. The limit grows with the number of
    // panels and guarantees an end if the candidates should go round in circles.
    for (std::size_t tries = 0; tries <= 4 * others.size() + 4; ++tries) {
        const auto hit = std::find_if(others.begin(), others.end(),
                                      [&](const plat::WinRect& o) { return rects_overlap(at, o); });
        if (hit == others.end()) {
            // Already free at the opening place: the window is left alone.
            if (at.x == r.x && at.y == r.y) return;
            plat::window_move(window, at.x, at.y, r.width, r.height, true);
            shell->x = at.x;
            shell->y = at.y;
            return;
        }
        // Remembers the lowest edge met in this row, so that the next row starts below the tallest
        // panel passed and not just below the last one.
        row_bottom = std::max(row_bottom, hit->y + hit->height);
        // Continues right of the panel that was hit. One at x 10 with width 300 gives 10 + 300 + 4
        // = 314.
        at.x = hit->x + hit->width + kPanelGap;
        if (at.x + at.width > screen_w) {
            at.x = home_x;
            at.y = row_bottom + kPanelGap;
            row_bottom = at.y;
        }
        // No room further down. Nothing has been moved yet, so the window keeps its opening place.
        if (at.y + at.height > screen_h) return;
    }
}

// Opens the window of a zeroed container: menu bar and callbacks. 0, or -1.
int open_window(RackContainer* c, const char* title, int width, int height, RackUpdateCallback update,
                const char* update_label, int update_mnemonic, const char* result_file, const char* result_label,
                int result_mnemonic, bool choose = false) {
    // A missing title, or one of 64 characters or more, is replaced by the default rather than
    // cut.
    if (!title || std::strlen(title) >= 64) title = kDefaultTitle;
    c->update_callback = update;
    c->update_label = update_label ? update_label : "Update";
    c->result_label = result_label ? result_label : "Result";
    if (result_file) str_copy_n(c->result_file, result_file, sizeof c->result_file);
    std::vector<MenuEntry> items;
    // The first item depends on the kind of panel: a choosing panel hands its marked names to the
    // caller, another panel opens the selection list. Update and Result appear only when there is
    // a callback or a file for them.
    items.push_back(bar_item("Select", 'S', choose ? choose_cb : select_cb));
    if (update) items.push_back(bar_item(c->update_label.c_str(), update_mnemonic, update));
    if (result_file) items.push_back(bar_item(c->result_label.c_str(), result_mnemonic, result_cb));
    items.push_back(bar_item("Close", 'C', close_cb));
    items.push_back(bar_item("\x07Help", 'H', help_cb));
    std::vector<MenuEntry*> list;
    // The pointers are taken after the last push_back, since a growing vector would move its
    // entries. The null that follows ends the list.
    for (MenuEntry& e : items) list.push_back(&e);
    list.push_back(nullptr);
    ShellRecord* shell = ShellOpen(ToplevelGet(), nullptr, title, choose ? kRackChooseStyle : kRackPanelStyle, width,
                                   height, list.data());
    if (!shell || !plat::window_valid(shell->window)) return -1;
    place_beside_open_panels(c, shell);
    // The container is attached before the callbacks are set, so each callback finds its container
    // from its first call on.
    shell->client_data = c;
    shell->expose_callback = on_expose;
    shell->button_callback = on_button;
    shell->motion_callback = on_motion;
    shell->close_callback = on_close;
    c->window = shell;
    return 0;
}

// Creates a container in the live list and returns a borrowed pointer to it, or null when memory
// runs out. The count is clamped to 1..kMaxRacks, so callers must loop over c->rack_count and not
// over the number they asked for.
RackContainer* new_container(int rack_count, int cell_size) {
    try {
        live_panels().push_back(std::make_unique<RackContainer>());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    RackContainer* c = live_panels().back().get();
    c->rack_count = std::clamp(rack_count, 1, kMaxRacks);
    c->cell_size = cell_pixels(cell_size);
    for (SampleRack& r : c->racks) r.container = c;
    return c;
}

// Erasing the entry destroys the container, and any pointer to it is invalid afterwards. A pointer
// that is not in the list is ignored.
void drop_container(RackContainer* c) {
    auto& v = live_panels();
    std::erase_if(v, [c](const std::unique_ptr<RackContainer>& p) { return p.get() == c; });
}

// Window size for racks totalling across cells side by side, down cells high.
void window_size(int cell, int across, int down, int* width, int* height) {
    *width = 3 * kCharWidth + cell * std::max(across, 1);
    *height = 2 * kCharHeight + cell * std::max(down, 3);
}

}  // namespace

// --- rack descriptions ------------------------------------------------------------------

namespace {

// A count of a rack description as atoi reads it (0 when no number
// follows); false for a number outside the int range.
bool rack_count_at(const char* text, int* count) {
    *count = 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    // The sign is looked past only to see whether a digit follows. The conversion itself gets the
    // whole text again, sign and blanks included.
    if (*p == '+' || *p == '-') ++p;
    if (*p < '0' || *p > '9') return true;
    return leading_integer(std::string_view(text), count);
}

}  // namespace

// Reads a rack type such as "12x8 ulhs": across 12, down 8, corner code 1. A leading 'w' means
// staggered and a leading '2' double density, so "2 12x8" gives 24 across. Null returns the
// default geometry. A number that does not fit sets refused and clears the rest, and the caller
// has to test for that.
RackGeometry rack_description_parse(const char* text) {
    RackGeometry g;
    if (!text) return g;
    const char* p = text;
    const char* hash = std::strchr(text, '#');
    // With two '#' in the text the description starts after the first one; a single '#' is not
    // treated as a lead-in.
    if (hash && std::strchr(hash + 1, '#')) p = hash + 1;
    p = skip_blanks(p);
    if (*p == 'w' || *p == 'W') {
        g.staggered = 1;
        ++p;
    } else if (*p == '2') {
        g.double_density = 1;
        ++p;
    }
    p = skip_blanks(p);
    // A character above '9' is taken as a letter count, 'A' being 1: 'H' is 72 - 64 = 8. Anything
    // else is read as a number.
    if (*p > '9')
        g.across = *p - 64;
    else
        g.refused |= !rack_count_at(p, &g.across);
    const char* sep = std::strpbrk(p, "xX");
    // 'H' serves as separator only when there is no x. In "H12" the same letter is then both the
    // count across, 8, and the separator before the 12.
    if (!sep) sep = std::strchr(p, 'H');
    if (sep) g.refused |= !rack_count_at(sep + 1, &g.down);
    // The double-density count must fit the int it is stored in.
    if (g.double_density && g.across > std::numeric_limits<int>::max() / 2) g.refused = true;
    if (g.refused) return RackGeometry{0, 0, 0, 0, 1, true};
    // Doubling comes after the overflow test above and before the clamp below, so the clamp sees
    // the real count.
    if (g.double_density) g.across *= 2;
    // Staggered and double-density racks number down the columns by default, others along the
    // rows. A code word after the separator overrides this; without a separator no code word is
    // looked for.
    g.corner_code = (g.staggered || g.double_density) ? 0 : 1;
    if (sep) g.corner_code = corner_code_word(sep + 1, g.corner_code);
    // This bounds each count separately, and 0 remains possible. Callers still have to raise it to
    // 1 and limit the product to kRackPositions.
    g.across = std::clamp(g.across, 0, kRackPositions);
    g.down = std::clamp(g.down, 0, kRackPositions);
    return g;
}

// Turns the running number k, from 0, into column and row, row 0 being drawn at the top. On a rack
// 12 across and 8 down, k = 9 gives column 1, row 1 for code 0 and column 9, row 0 for code 1. A
// null or empty rack gives 0, 0.
void rack_cell_of_position(const SampleRack* rack, int k, int* column, int* row) {
    int c = 0, r = 0;
    if (rack && rack->across > 0 && rack->down > 0) {
        const int a = rack->across, d = rack->down, code = rack->corner_code;
        // These codes fill one column after the other; the remaining ones fill row by row.
        if (code == 0 || code == 2 || code == 10 || code == 12) {
            c = k / d;
            r = k % d;
        } else {
            c = k % a;
            r = k / a;
        }
        // Code 2 turns round in each odd column, so k = 8 on a rack 8 down lands in column 1 at
        // row 7, right beside k = 7.
        if (code == 2 && c % 2 == 1) r = d - 1 - r;
        // The odd-row test needs the row as counted from the start, so it must run before the row
        // is flipped below. For code 13, 12 across and 8 down, k = 12 gives row 1, column 11, and
        // then row 6.
        if ((code == 3 || code == 13) && r % 2 == 1) c = a - 1 - c;
        // The lower-left codes count the rows from the bottom; code 12
        // runs up its even columns and down its odd ones.
        if (code == 10 || code == 11 || code == 13) r = d - 1 - r;
        if (code == 12 && c % 2 == 0) r = d - 1 - r;
    }
    if (column) *column = c;
    if (row) *row = r;
}

// Rebuilds both label lists from across, down, corner_code and double_density, so those must be
// set first and the call repeated when one changes. One axis gets letters and the other numbers;
// corner code 0 puts the letters across.
void rack_labels_init(SampleRack* rack) {
    if (!rack) return;
    const bool reverse = rack->corner_code >= 10 && rack->corner_code <= 13;
    auto fill = [&](std::vector<std::string>* labels, int count, bool letters) {
        labels->assign(static_cast<std::size_t>(std::max(count, 0)), std::string());
        // With double density the letters start again halfway: 24 labels give A to L twice.
        // Numbers run through. The lower bound of 1 keeps the modulo below from dividing by zero.
        const int half = rack->double_density ? std::max(count / 2, 1) : count;
        for (int i = 0; i < count; ++i) {
            // Codes 10 to 13 count down, so the top row of eight is labelled H and the bottom row
            // A.
            const int n = reverse ? count - i : i + 1;
            char text[kRackAxisLabelSize];
            if (letters) {
                const int k = (n - 1) % std::max(half, 1);
                // After Z the letters begin again at A, which keeps the label to one character on
                // long axes.
                std::snprintf(text, sizeof text, "%c", 'A' + k % 26);
            } else {
                std::snprintf(text, sizeof text, "%d", n);
            }
            (*labels)[static_cast<std::size_t>(i)] = text;
        }
    };
    const bool across_letters = rack->corner_code == 0;
    fill(&rack->across_labels, rack->across, across_letters);
    fill(&rack->down_labels, rack->down, !across_letters);
}

// --- panels -----------------------------------------------------------------------------

namespace {

// Shared by both open functions: gives every rack the same geometry, then opens the window.
// Returns null, with the container already freed, if the window cannot be opened. The caller sets
// its own callbacks on the returned container.
RackContainer* open_plain_panel(int staggered, int corner_code, int rack_count, int across, int down,
                                const char* title, RackUpdateCallback update, const char* update_label,
                                int update_mnemonic, const char* result_file, const char* result_label,
                                int result_mnemonic, int cell_size, bool choose) {
    RackContainer* c = new_container(rack_count, cell_size);
    if (!c) return nullptr;
    across = std::clamp(across, 1, kRackPositions);
    // Limits down by what across leaves over, so that across * down does not exceed the
    // kRackPositions entries of a rack.
    down = std::clamp(down, 1, kRackPositions / across);
    for (int i = 0; i < c->rack_count; ++i) {
        SampleRack& r = c->racks[static_cast<std::size_t>(i)];
        r.across = across;
        r.down = down;
        r.staggered = staggered;
        r.corner_code = corner_code;
        r.drawing_mode = 0;
        r.names_flag = 0;
        r.numbering_flag = 1;
        r.single_selection = 1;
        r.maximum_selection = across * down;
        std::snprintf(r.title, sizeof r.title, "Rack %d", i);
        // Needs the counts and the corner code assigned above.
        rack_labels_init(&r);
        rack_reset_positions(&r);
    }
    int w = 0, h = 0;
    window_size(c->cell_size, across * c->rack_count, down, &w, &h);
    if (open_window(c, title, w, h, update, update_label, update_mnemonic, result_file, result_label,
                    result_mnemonic, choose) != 0) {
        drop_container(c);
        return nullptr;
    }
    data_panel_redraw(c);
    return c;
}

}  // namespace

RackContainer* data_panel_open(int staggered, int corner_code, int rack_count, int across, int down,
                               const char* title, RackUpdateCallback update, const char* update_label,
                               int update_mnemonic, const char* result_file, const char* result_label,
                               int result_mnemonic, int cell_size) {
    return open_plain_panel(staggered, corner_code, rack_count, across, down, title, update, update_label,
                            update_mnemonic, result_file, result_label, result_mnemonic, cell_size, false);
}

// The same panel with the choosing style and menu, without Update and Result. The caller sets
// chosen_names and chosen_count on a rack afterwards; a rack lacking either is passed over when
// the names are collected.
RackContainer* data_panel_open_choose(int staggered, int corner_code, int rack_count, int across, int down,
                                      const char* title, int cell_size) {
    return open_plain_panel(staggered, corner_code, rack_count, across, down, title, nullptr, nullptr, 0, nullptr,
                            nullptr, 0, cell_size, true);
}

// Copies the names of the marked positions into the caller's buffers and then calls the close
// callback. The window is not closed here, and closing is still 0 during that call, unlike in
// on_close.
void data_panel_choose(RackContainer* container) {
    if (container == nullptr) return;
    for (int i = 0; i < container->rack_count; ++i) {
        SampleRack& r = container->racks[static_cast<std::size_t>(i)];
        if (r.maximum_selection < 1 || r.chosen_names == nullptr || r.chosen_count == nullptr) continue;
        const int used = std::min(r.across * r.down, kRackPositions);
        // Counting goes on from the value already in *chosen_count, so the caller has to start it
        // at 0. Names come out in order of position, not in the order they were marked.
        for (int k = 0; k < used && *r.chosen_count < r.maximum_selection; ++k) {
            const RackPosition& p = r.positions[static_cast<std::size_t>(k)];
            // Skips unmarked positions and also -1, a mark that is just being taken back.
            if (p.mark <= 0) continue;
            char* target = r.chosen_names[*r.chosen_count];
            // Each buffer must hold kRackNameSize characters; a null entry ends the copying for
            // this rack.
            if (target == nullptr) break;
            str_copy_n(target, p.name, kRackNameSize);
            ++*r.chosen_count;
        }
    }
    if (container->close_callback) container->close_callback(container);
}

// Returns 1 when the position codes can be used. No arrays at all, or two that both start with 0,
// mean that no codes are in use and are valid too. Otherwise each code in an array that was given
// must be at least 1.
int rack_codes_valid(const int* down_codes, const int* across_codes, int n) {
    if (down_codes == nullptr && across_codes == nullptr) return 1;
    if (down_codes != nullptr && across_codes != nullptr && down_codes[0] == 0 && across_codes[0] == 0) return 1;
    for (const int* codes : {down_codes, across_codes}) {
        if (codes == nullptr) continue;
        for (int i = 0; i < n; ++i)
            if (codes[i] < 1) return 0;
    }
    return 1;
}

// Builds a panel from one type description per rack, so the racks may differ in size. Descriptions
// beyond kMaxRacks are ignored. One refused description drops the whole panel, with a message
// naming the rack and its type.
RackContainer* data_panel_from_rack_descriptions(const int* rack_numbers, const char* const* rack_labels,
                                                 const char* const* rack_types, int count, const char* title,
                                                 RackUpdateCallback update, const char* update_label,
                                                 int update_mnemonic, const char* result_file,
                                                 const char* result_label, int result_mnemonic, int cell_size) {
    if (count < 1) return nullptr;
    RackContainer* c = new_container(count, cell_size);
    if (!c) return nullptr;
    int across_sum = 0, down_max = 0;
    for (int i = 0; i < c->rack_count; ++i) {
        SampleRack& r = c->racks[static_cast<std::size_t>(i)];
        const char* type = rack_types ? rack_types[i] : nullptr;
        const RackGeometry g = rack_description_parse(type);
        if (g.refused) {
            const std::string rack = "Rack " + std::to_string(rack_numbers ? rack_numbers[i] : i);
            msg_info(number_refusal(rack, "rack type", type).c_str());
            drop_container(c);
            return nullptr;
        }
        // The parser may return 0 for a missing count; raising it to 1 also keeps the division on
        // the next line defined.
        r.across = std::max(g.across, 1);
        r.down = std::clamp(g.down, 1, kRackPositions / r.across);
        r.staggered = g.staggered;
        r.double_density = g.double_density;
        r.corner_code = g.corner_code;
        str_copy_n(r.rack_type, type ? type : "", sizeof r.rack_type);
        r.rack_number = rack_numbers ? rack_numbers[i] : i;
        r.numbering_flag = 1;
        r.single_selection = 1;
        // With 0 the selection list offers a single item, and data_panel_choose skips the rack.
        r.maximum_selection = 0;
        std::snprintf(r.title, sizeof r.title, "Rack %d: %s", r.rack_number,
                      rack_labels && rack_labels[i] ? rack_labels[i] : "");
        rack_reset_positions(&r);
        rack_labels_init(&r);
        across_sum += r.across;
        down_max = std::max(down_max, r.down);
    }
    int w = 0, h = 0;
    // The window is sized for the racks standing side by side, at least five cells wide and as
    // high as the tallest rack needs.
    window_size(c->cell_size, std::max(across_sum, 5), down_max, &w, &h);
    if (open_window(c, title, w, h, update, update_label, update_mnemonic, result_file, result_label,
                    result_mnemonic) != 0) {
        drop_container(c);
        return nullptr;
    }
    data_panel_redraw(c);
    return c;
}

// Only marks the drawing area as out of date; the painting is done by on_expose when the window
// gets its paint event. Calling it several times in a row is therefore cheap.
void data_panel_redraw(RackContainer* container) {
    if (!data_panel_alive(container) || !container->window) return;
    const plat::Window area = container->window->drawing_child;
    if (plat::window_valid(area)) plat::invalidate(area, false);
}

// Starts the closing; the container is freed by on_close and not here. The closing flag stops a
// second ShellDestroy when the owner's close callback calls this function again.
void data_panel_close(RackContainer* container) {
    if (!data_panel_alive(container) || container->closing || !container->window) return;
    ShellDestroy(container->window);
}

// Compares addresses with the live list and does not look into the container, so it can be asked
// about a pointer whose container is already freed.
int data_panel_alive(const RackContainer* container) {
    if (!container) return 0;
    for (const auto& p : live_panels())
        if (p.get() == container) return 1;
    return 0;
}

namespace {

// The window's close callback: the owner's close callback, then the
// container is freed and detached from the window.
void on_close(ShellRecord* shell) {
    RackContainer* c = shell ? static_cast<RackContainer*>(shell->client_data) : nullptr;
    if (!data_panel_alive(c)) return;
    // Set before the owner's callback runs, so that a data_panel_close from inside it returns at
    // once.
    c->closing = 1;
    for (SampleRack& r : c->racks) {
        r.down_labels.clear();
        r.across_labels.clear();
    }
    // Runs while the container is still in the list, so the owner can read names and marks for the
    // last time. The axis labels are already cleared by then.
    if (c->close_callback) c->close_callback(c);
    // The window loses its pointer before the container goes, so a late event on it finds no
    // container.
    shell->client_data = nullptr;
    drop_container(c);
}

}  // namespace

// --- positions ------------------------------------------------------------------------

int rack_position_index(const SampleRack* rack, int i, const int* down_codes, const int* across_codes) {
    // Returns the index of entry i in the positions array, or -1. With codes in use the arrays
    // must reach at least to i, since their length is not known here.
    if (!rack) return -1;
    // If either array is missing or starts with 0, the entries simply take positions in sequence.
    if (!down_codes || !across_codes || down_codes[0] == 0 || across_codes[0] == 0) {
        return (i >= 0 && i < kRackPositions) ? i : -1;
    }
    // Codes below 65 are numbers from 1, the others letters from 'A'. With 8 down, row code 'C'
    // gives 2 and column code 5 gives 4, which makes index 4 * 8 + 2 = 34.
    auto to_index = [](int code) { return code < 65 ? code - 1 : code - 'A'; };
    const int d = to_index(down_codes[i]);
    const int a = to_index(across_codes[i]);
    if (d < 0 || d >= rack->down || a < 0 || a >= rack->across) return -1;
    return a * rack->down + d;
}

// Empties the positions but leaves the second and third texts and the colours as they are;
// rack_mark_positions deals with those itself.
void rack_reset_positions(SampleRack* rack) {
    if (!rack) return;
    for (RackPosition& p : rack->positions) {
        p.name[0] = '\0';
        p.fourth_text[0] = '\0';
        p.filled = 0;
        p.mark = 0;
        p.own_mode = 0;
        p.value = 1.0f;
    }
    rack->current = -1;
}

// Empties the rack and fills it from a null-terminated list of names; count, if positive, limits
// it further. Null names leave the rack empty. The code arrays come here as across, down, while
// rack_position_index takes them as down, across.
void rack_mark_positions(SampleRack* rack, int, const char* const* names, const char* const* second_texts,
                         const char* const* third_texts, const int* across_codes, const int* down_codes,
                         int count, int filled_state) {
    if (!rack) return;
    rack_reset_positions(rack);
    // Without codes the entries fill the first count positions. With codes an entry can land
    // anywhere, so the whole array is allowed, as it is when count is 0.
    int limit = (count == 0 || (across_codes && down_codes)) ? kRackPositions : count;
    limit = std::clamp(limit, 0, kRackPositions);
    for (int k = 0; k < limit; ++k) std::fill(std::begin(rack->positions[static_cast<std::size_t>(k)].colours),
                                              std::end(rack->positions[static_cast<std::size_t>(k)].colours), 0);
    if (!names) return;
    for (int i = 0; names[i]; ++i) {
        if (count > 0 && i >= count) break;
        const int cell = rack_position_index(rack, i, down_codes, across_codes);
        // A position that does not fit ends the filling: the entries after it are dropped as well,
        // not just this one.
        if (cell < 0 || cell >= limit) break;
        RackPosition& p = rack->positions[static_cast<std::size_t>(cell)];
        str_copy_n(p.name, names[i], sizeof p.name);
        str_copy_n(p.second_text, second_texts && second_texts[i] ? second_texts[i] : "", sizeof p.second_text);
        str_copy_n(p.third_text, third_texts && third_texts[i] ? third_texts[i] : "", sizeof p.third_text);
        p.own_mode = 0;
        p.fourth_text[0] = '\0';
        p.value = 1.0f;
        // An empty name still uses up its position but leaves it unfilled, so the entries behind
        // it keep their places.
        if (p.name[0] == '\0') {
            p.filled = 0;
            std::fill(std::begin(p.colours), std::end(p.colours), 0);
        } else {
            p.filled = static_cast<int16_t>(filled_state);
            std::fill(std::begin(p.colours), std::end(p.colours), kYellow);
        }
    }
}

// --- sample runs ------------------------------------------------------------------------

namespace {

// The first spectrum path into cell (the position number minus 1), placed
// as rack_mark_positions places a name, the rack not emptied first.
void put_sample(SampleRack& rack, int cell, const std::string& path) {
    // A sample position beyond this rack's cells is dropped without a message. This also catches
    // position 0, which arrives here as -1.
    if (cell < 0 || cell >= std::min(rack.across * rack.down, kRackPositions)) return;
    RackPosition& p = rack.positions[static_cast<std::size_t>(cell)];
    str_copy_n(p.name, path, sizeof p.name);
    p.second_text[0] = '\0';
    p.third_text[0] = '\0';
    p.fourth_text[0] = '\0';
    p.own_mode = 0;
    p.value = 1.0f;
    p.filled = 1;
    std::fill(std::begin(p.colours), std::end(p.colours), kYellow);
}

// Bit of data_type that must be set for rack_count_spectra to count anything.
constexpr int kNmrData = 64;

}  // namespace

// Places the first spectrum path of each sample position into the panel. A negative rack_index
// takes every listed rack, and a negative target_rack puts each into the panel rack of the same
// index. Returns -1 for a dead panel, a missing protocol or no racks, and 0 otherwise, even if
// nothing was placed.
int rack_fill_from_sample_run(RackContainer* container, const SampleRunProtocol* protocol, int, int kind_mask,
                              int rack_index, int target_rack) {
    if (!data_panel_alive(container) || !protocol) return -1;
    std::vector<SampleRunRack> racks;
    if (sample_run_list_racks(*protocol, &racks) < 1) return -1;
    const int n = std::min(static_cast<int>(racks.size()), kMaxRacks);
    for (int i = 0; i < n; ++i) {
        if (rack_index >= 0 && i != rack_index) continue;
        // With a fixed target and no rack_index, all racks go into the same target, where a later
        // one replaces equal positions of an earlier one.
        const int t = target_rack >= 0 ? target_rack : i;
        if (t >= container->rack_count || t >= kMaxRacks) continue;
        SampleRack& target = container->racks[static_cast<std::size_t>(t)];
        std::vector<std::int32_t> positions;
        sample_run_rack_positions(*protocol, racks[static_cast<std::size_t>(i)], &positions);
        for (const std::int32_t position : positions) {
            // Both kinds write to the same cell, so with mask 3 a path found for bit 2 replaces
            // the one found for bit 1.
            for (const int bit : {1, 2}) {
                if (!(kind_mask & bit)) continue;
                std::vector<std::string> paths;
                sample_run_position_paths(*protocol, racks[static_cast<std::size_t>(i)], position, bit, &paths);
                if (!paths.empty()) put_sample(target, position - 1, paths.front());
            }
        }
    }
    data_panel_redraw(container);
    return 0;
}

// Adds up the spectra over the positions of one rack, bit 1 of kind_mask for 1D and bit 2 for 2D.
// The rack is identified by number, label and type together, null texts counting as empty.
int rack_count_spectra(const SampleRunProtocol* protocol, int rack_number, const char* rack_label,
                       const char* rack_type, int data_type, int kind_mask) {
    if (!protocol || !(data_type & kNmrData)) return 0;
    const SampleRunRack rack{rack_number, rack_label ? rack_label : "", rack_type ? rack_type : ""};
    std::vector<std::int32_t> positions;
    sample_run_rack_positions(*protocol, rack, &positions);
    int total = 0;
    for (const std::int32_t position : positions) {
        if (kind_mask & 1) total += sample_run_count_1d(*protocol, rack, position);
        if (kind_mask & 2) total += sample_run_count_2d(*protocol, rack, position);
    }
    return total;
}

// --- drawing ----------------------------------------------------------------------------

namespace {

// A cell is stored as x, y, width and height, while the drawing calls take two corners.
void fill_cell(const int32_t* cell, int colour) {
    gr_set_colour(colour);
    gr_fill_rect(cell[0], cell[1], cell[0] + cell[2], cell[1] + cell[3]);
}
void outline_cell(const int32_t* cell, int colour) {
    gr_set_colour(colour);
    gr_draw_rect(cell[0], cell[1], cell[0] + cell[2], cell[1] + cell[3]);
}

// Colour count pie slices, each labelled with its colour label.
void draw_pie(const SampleRack& rack, const RackPosition& p, int cx, int cy, int d) {
    gr_set_colour(kGreen);
    gr_circle_outline(cx, cy, d / 2);
    const int n = std::clamp(rack.colour_count, 1, kRackColours);
    // With four colours each slice spans 90 degrees. Slices without a colour label are drawn but
    // get no text.
    const double step = 360.0 / n;
    for (int i = 0; i < n; ++i) {
        gr_set_colour(p.colours[i]);
        gr_pie(cx, cy, d / 2 - 1, i * step, (i + 1) * step, nullptr);
    }
    gr_set_colour(kBlack);
    for (int i = 0; i < n; ++i) {
        if (!p.colour_labels[i][0]) continue;
        // The middle of the slice in radians. Sine goes to x and cosine to y, and y runs up, so
        // label angles start at the top and go clockwise: the first of four labels sits at 45
        // degrees, upper right.
        const double a = (i + 0.5) * step * 3.14159265358979 / 180.0;
        gr_text(p.colour_labels[i], cx + static_cast<int>(d / 2 * std::sin(a)) - 2,
                cy + static_cast<int>(d / 2 * std::cos(a)));
    }
}

void draw_symbol(const SampleRack& rack, const RackPosition& p, int mode, int symbol_colour) {
    const int32_t* cell = p.cell;
    const int cx = cell[0] + cell[2] / 2, cy = cell[1] + cell[3] / 2;
    const int d = std::min(cell[2], cell[3]) - 2;
    // The first colour decides whether a position counts as set. The plain shapes are filled when
    // it is and outlined when it is not; pies and bars use the colour entries directly.
    const bool set = p.colours[0] != 0;
    gr_set_colour(symbol_colour);
    switch (mode) {
        case kRackModeRectangle:
            if (set)
                gr_fill_rect(cell[0] + 4, cell[1] + 4, cell[0] + cell[2] - 4, cell[1] + cell[3] - 4);
            else
                gr_draw_rect(cell[0] + 4, cell[1] + 4, cell[0] + cell[2] - 4, cell[1] + cell[3] - 4);
            break;
        case kRackModePie: draw_pie(rack, p, cx, cy, d); break;
        case kRackModeTriangle: {
            const int x1 = cx - d / 2, y1 = cy - d / 2, x2 = x1 + d, y2 = y1 + d;
            if (!set) {
                gr_draw_rect(x1, y1, x2, y2);
                break;
            }
            // A coloured square with a black triangle on it. The base lies on y1, the lower edge
            // because y runs up, and the tip points to the top.
            gr_fill_rect(x1, y1, x2, y2);
            gr_set_colour(kBlack);
            int16_t tri[6] = {static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                              static_cast<int16_t>(y1), static_cast<int16_t>(cx), static_cast<int16_t>(y2)};
            gr_fill_polygon(3, tri);
            break;
        }
        case kRackModeValueCircle:
            if (set)
                gr_filled_circle(cx, cy, static_cast<int>(d * p.value + 0.5f) / 2);
            else
                gr_circle_outline(cx, cy, d / 2);
            break;
        case kRackModeBars: {
            const int n = std::clamp(rack.colour_count, 1, kRackColours);
            // At least one pixel per bar. The edges are computed as i * inner / n rather than from
            // a fixed bar width, so rounding does not add up: 20 pixels for three bars give edges
            // at 0, 6, 13 and 20.
            const int inner = std::max(cell[2] - 4, n);
            for (int i = 0; i < n; ++i) {
                gr_set_colour(p.colours[i]);
                const int x = cell[0] + 2 + i * inner / n;
                gr_fill_rect(x, cell[1] + 2, cell[0] + 2 + (i + 1) * inner / n - 1, cell[1] + cell[3] - 2);
            }
            break;
        }
        default:
            if (set)
                gr_filled_circle(cx, cy, d / 2);
            else
                gr_circle_outline(cx, cy, d / 2);
            break;
    }
}

// The cell text cut to what fits, a '.' as its last character.
std::string fitted_text(const char* text, int cell_width) {
    std::string s = text ? text : "";
    // Two characters are kept free at the sides. A cell 40 wide has room for 40 / 8 - 2 = 3
    // characters, so "sample" becomes "sa.". Below two characters the text is left uncut, because
    // little more than the dot would remain.
    const int limit = cell_width / kCharWidth - 2;
    if (limit >= 2 && static_cast<int>(s.size()) > limit) {
        s.resize(static_cast<std::size_t>(limit));
        s.back() = '.';
    }
    return s;
}

// Paints background, symbol and text in that order, each over the one before. A filled current
// position gets the foreground colour, another marked and filled one light grey, and the rest just
// an outline. A mark of -1 still looks marked until the button is released.
void rack_position_draw(const SampleRack& rack, const RackPosition& p, int current, int mode) {
    const int32_t* cell = p.cell;
    if (current && p.filled)
        fill_cell(cell, gr_foreground_colour());
    else if (p.mark == 0)
        outline_cell(cell, kSlateGrey);
    else if (p.filled)
        fill_cell(cell, kLightGrey);
    else
        outline_cell(cell, kSlateGrey);
    const int symbol_colour = p.colours[0] ? p.colours[0] : kGreen;
    draw_symbol(rack, p, mode, symbol_colour);
    // Red text would vanish on a red symbol, so it turns white there. Pies have several colours
    // and take black.
    int text_colour = p.colours[0] == kRed ? kWhite : kRed;
    if (mode == kRackModePie) text_colour = kBlack;
    const std::string text = fitted_text(rack.names_flag ? p.name : p.short_label, cell[2]);
    gr_set_colour(text_colour);
    gr_text_centred(text.c_str(), cell[0] + cell[2] / 2, cell[1] + cell[3] / 2 - kCharHeight / 2);
}

// Lays out and paints one rack inside its rect, with y running up. The cell rectangles stored here
// are the ones the mouse code tests, so drawing and hit testing cannot drift apart.
void rack_draw(SampleRack& rack) {
    const GrRect box{rack.rect[0], rack.rect[1], rack.rect[2], rack.rect[3]};
    gr_clear_rect(&box);
    if (rack.across < 1 || rack.down < 1) return;
    // Two characters on the left hold the row labels and one is left free on the right. Two text
    // lines above the grid hold the column labels and the title.
    const double left = box.x + 2.0 * kCharWidth;
    const double width = box.w - 3.0 * kCharWidth;
    const double height = box.h - 2.0 * kCharHeight;
    const double top = box.y + height;
    const double cw = width / rack.across;
    // Staggered racks need half a cell more height for the shifted columns: 170 pixels with 8 down
    // give cells of 20, and 8 * 20 + 10 is 170 again.
    const double ch = rack.staggered ? height / (rack.down + 0.5) : height / rack.down;
    const int n = std::min(rack.across * rack.down, kRackPositions);
    for (int k = 0; k < n; ++k) {
        RackPosition& p = rack.positions[static_cast<std::size_t>(k)];
        if (rack.numbering_flag) std::snprintf(p.short_label, sizeof p.short_label, "%d", k + 1);
        int c = 0, r = 0;
        rack_cell_of_position(&rack, k, &c, &r);
        // Row 0 lies directly under the top edge. The cell's origin is its lower left corner,
        // hence r + 1.
        double y = top - (r + 1) * ch;
        if (rack.staggered && c % 2 == 1) y -= ch / 2.0;
        p.cell[0] = static_cast<int32_t>(std::lround(left + c * cw));
        p.cell[1] = static_cast<int32_t>(std::lround(y));
        p.cell[2] = static_cast<int32_t>(std::lround(cw));
        p.cell[3] = static_cast<int32_t>(std::lround(ch));
        p.index = static_cast<uint16_t>(k);
        // In the "own" mode each position brings its own symbol; otherwise the rack's mode holds
        // for all.
        const int mode = rack.drawing_mode == kRackModeOwn ? p.own_mode : rack.drawing_mode;
        rack_position_draw(rack, p, k == rack.current, mode);
    }
    const int gl = static_cast<int>(left), gr = static_cast<int>(left + width);
    const int gt = static_cast<int>(top), gb = static_cast<int>(top - height);
    gr_set_colour(kRed);
    if (rack.double_density) {
        // Two frames side by side show the two halves of a double-density rack, matching the
        // letters that start again in the middle.
        const int mid = static_cast<int>(left + width / 2);
        gr_draw_rect(gl, gb, mid, gt);
        gr_draw_rect(mid, gb, gr, gt);
    } else {
        gr_draw_rect(gl, gb, gr, gt);
    }
    gr_set_colour(gr_foreground_colour());
    // The size of the label list is checked too, since the lists are separate from the counts and
    // are cleared when the panel closes.
    for (int c = 0; c < rack.across && c < static_cast<int>(rack.across_labels.size()); ++c)
        gr_text_centred(rack.across_labels[static_cast<std::size_t>(c)].c_str(),
                        static_cast<int>(left + (c + 0.5) * cw), gt + 2);
    for (int r = 0; r < rack.down && r < static_cast<int>(rack.down_labels.size()); ++r)
        gr_text(rack.down_labels[static_cast<std::size_t>(r)].c_str(), static_cast<int>(left - 2.5 * kCharWidth),
                static_cast<int>(top - (r + 0.5) * ch - kCharHeight / 2.0));
    gr_text(rack.title, gl, gt + kCharHeight + 2);
}

// Rack rectangles for a drawing area of width x height.
void layout_racks(RackContainer* c, int width, int height) {
    const int n = std::max(c->rack_count, 1);
    for (int i = 0; i < c->rack_count; ++i) {
        SampleRack& r = c->racks[static_cast<std::size_t>(i)];
        // Racks stand in columns from the left, or else in rows with rack 0 on top. As y runs up,
        // the first rack gets the highest offset: for three racks in 300 pixels its y is 2 + 2 *
        // 100 = 202 and its height 96.
        if (c->side_by_side) {
            const int w = width / n - 4;
            r.rect[0] = 2 + i * (width / n);
            r.rect[1] = 2;
            r.rect[2] = w;
            r.rect[3] = height - 4;
        } else {
            const int h = height / n - 4;
            r.rect[0] = 2;
            r.rect[1] = 2 + (n - 1 - i) * (height / n);
            r.rect[2] = width - 4;
            r.rect[3] = h;
        }
    }
}

// Repaints the whole panel. The layout is computed anew each time, so a resized window needs no
// handling of its own.
void on_expose(plat::Window drawing_child, ShellRecord* shell, void*) {
    RackContainer* c = container_of(shell);
    if (!c || !plat::window_valid(drawing_child)) return;
    // The graphics library draws to one current window at a time. Window and font class are noted
    // here and put back at the end, so that drawing elsewhere goes on undisturbed.
    const plat::Window previous = gr_window();
    const int previous_class = g_draw_geometry.font_size_class;
    gr_attach_window(drawing_child, 0);
    gr_set_font_size(0);
    const int width = g_draw_geometry.width, height = g_draw_geometry.height;
    // The height kept here also serves the mouse code, which needs it to turn window coordinates
    // round.
    c->draw_rect[0] = 0;
    c->draw_rect[1] = 0;
    c->draw_rect[2] = width;
    c->draw_rect[3] = height;
    const GrRect all{0, 0, width, height};
    // With a free pixmap the picture is built out of sight and shown in one go, which avoids
    // flicker. Without one the painting goes straight to the window.
    const int slot = gr_pixmap_free_slot(&all);
    if (slot >= 0) {
        gr_draw_to_pixmap(slot);
        gr_pixmap_clear(nullptr, slot);
    } else {
        gr_clear_window();
    }
    layout_racks(c, width, height);
    for (int i = 0; i < c->rack_count; ++i) rack_draw(c->racks[static_cast<std::size_t>(i)]);
    if (slot >= 0) {
        gr_pixmap_show(slot);
        gr_pixmap_free(slot);
    }
    gr_flush();
    // Drawing goes back to the window it went to before.
    g_draw_geometry.font_size_class = previous_class;
    // The former window may have been closed meanwhile or may be this very one; in those cases the
    // drawing is detached instead.
    if (previous && previous != drawing_child && plat::window_valid(previous))
        gr_attach_window(previous, 0);
    else
        gr_detach_window(nullptr);
}

// --- mouse ----------------------------------------------------------------------------------

bool box_holds(const int32_t* box, int x, int y) {
    return x >= box[0] && x <= box[0] + box[2] && y >= box[1] && y <= box[1] + box[3];
}

// The position of the rack under (x, y) (y up), -1 when none.
int position_at(const SampleRack& rack, int x, int y) {
    // Cells hold the rectangles of the last paint. Both edges of a cell count as inside, so on a
    // shared edge the lower position number wins.
    const int n = std::min(rack.across * rack.down, kRackPositions);
    for (int k = 0; k < n; ++k)
        if (box_holds(rack.positions[static_cast<std::size_t>(k)].cell, x, y)) return k;
    return -1;
}

int drawing_height(const RackContainer* c) { return c->draw_rect[3]; }

// What the info line shows for a position.
std::string position_info(const SampleRack& rack, const RackPosition& p) {
    std::string text;
    if (p.name[0]) {
        // Kinds 1 and 2 want something shorter than the path. Kind 2 tries the first title line of
        // the data, then both try the short spectrum name, and the last resort is the file name
        // after the last separator. Any other kind shows the stored name in full.
        if (rack.name_kind == 1 || rack.name_kind == 2) {
            char line[kRackNameSize] = {};
            if (rack.name_kind == 2) {
                char* lines[1] = {line};
                if (read_title_lines(p.name, lines, 1, static_cast<int>(sizeof line)) > 0) text = line;
            }
            if (text.empty()) {
                char short_name[kRackNameSize] = {};
                if (spectrum_short_name(p.name, short_name) == 0) {
                    text = short_name;
                } else {
                    const char* slash = std::strrchr(p.name, '/');
                    const char* back = std::strrchr(p.name, '\\');
                    const char* cut = std::max(slash ? slash : p.name - 1, back ? back : p.name - 1);
                    text = cut + 1;
                }
            }
        } else {
            text = p.name;
        }
        if (p.fourth_text[0]) {
            text += ' ';
            text += p.fourth_text;
        }
    } else {
        text = std::string(rack.title) + ", sample " + p.short_label;
    }
    // Long text loses its beginning, as the end of a path tells more. A rack 200 pixels wide gives
    // 200 / 8 - 3 = 22, so the line becomes "..." and the last 22 characters.
    const int limit = rack.rect[2] / kCharWidth - 3;
    if (limit > 0 && static_cast<int>(text.size()) >= limit)
        text = "..." + text.substr(text.size() - static_cast<std::size_t>(limit));
    return text;
}

void on_motion(ShellRecord* shell, int x, int y, int state) {
    if (RackContainer* c = container_of(shell)) data_panel_motion(c, x, y, state);
}
void on_button(ShellRecord* shell, int, int x, int y, int state, int, int) {
    if (RackContainer* c = container_of(shell)) data_panel_button(c, x, y, state);
}

// Lets the current index be used without a test: -1, meaning no current position, becomes a null
// pointer.
RackPosition* position_ptr(SampleRack& rack, int k) {
    return k >= 0 && k < kRackPositions ? &rack.positions[static_cast<std::size_t>(k)] : nullptr;
}

void clear_marks(SampleRack& rack) {
    for (RackPosition& p : rack.positions) p.mark = 0;
}

// First half of a click: sets provisional marks for visual feedback. The current position is
// settled in release, except that a Shift press starts a range when there is none yet.
void press(RackContainer* c, int x, int y, int flags) {
    if (flags & (kRackCtrl | kRackShift)) {
        for (int i = 0; i < c->rack_count; ++i) {
            SampleRack& r = c->racks[static_cast<std::size_t>(i)];
            const int k = position_at(r, x, y);
            if (k < 0) continue;
            RackPosition& p = r.positions[static_cast<std::size_t>(k)];
            if (p.filled) {
                if (flags & kRackCtrl) {
                    // Ctrl toggles. A marked position is not cleared at once but set to -1, so
                    // that release can tell a mark being taken back from a position that was never
                    // marked.
                    p.mark = p.mark > 0 ? -1 : 1;
                } else {
                    if (p.mark == 0) p.mark = 1;
                    // The first Shift click becomes the corner from which the next one spans its
                    // box.
                    if (r.current < 0) r.current = k;
                }
            }
            data_panel_redraw(c);
            if (r.press_callback) r.press_callback(&r, &p, flags, 0);
        }
        return;
    }
    for (int i = 0; i < c->rack_count; ++i) {
        SampleRack& r = c->racks[static_cast<std::size_t>(i)];
        const int k = position_at(r, x, y);
        if (k < 0) {
            // A press beside the cells but within a rack clears that rack's marks. The redraw
            // comes with the release that follows.
            if (box_holds(r.rect, x, y)) clear_marks(r);
            continue;
        }
        clear_marks(r);
        RackPosition& p = r.positions[static_cast<std::size_t>(k)];
        if (p.filled) p.mark = 1;
        data_panel_redraw(c);
        // An empty position triggers this callback only with Ctrl or Shift held; a plain press on
        // one just clears the marks.
        if (p.filled && r.press_callback) r.press_callback(&r, &p, flags, 0);
        return;
    }
}

// Marks every position whose cell origin lies in the box of the cell
// origins of a and b.
void mark_box(SampleRack& r, int a, int b) {
    // Works on drawn places rather than position numbers, so the range looks like a box on screen
    // for any corner code. It needs cells from an earlier paint.
    const RackPosition& pa = r.positions[static_cast<std::size_t>(a)];
    const RackPosition& pb = r.positions[static_cast<std::size_t>(b)];
    const int x1 = std::min(pa.cell[0], pb.cell[0]), x2 = std::max(pa.cell[0], pb.cell[0]);
    const int y1 = std::min(pa.cell[1], pb.cell[1]), y2 = std::max(pa.cell[1], pb.cell[1]);
    const int n = std::min(r.across * r.down, kRackPositions);
    for (int k = 0; k < n; ++k) {
        RackPosition& p = r.positions[static_cast<std::size_t>(k)];
        // Existing marks keep their value, since they may hold a number from the selection list.
        // Empty positions inside the box are marked too.
        if (p.cell[0] >= x1 && p.cell[0] <= x2 && p.cell[1] >= y1 && p.cell[1] <= y2 && p.mark == 0) p.mark = 1;
    }
}

// Second half of a click: settles the marks, moves the current position and tells the owner. A
// Ctrl click on a marked position runs 1, then -1 on the press, then 0 here, and the callbacks get
// null. On an unmarked filled one it runs 0, then 1, and the position becomes current.
void release(RackContainer* c, int x, int y, int flags) {
    const bool shift = flags & kRackShift, ctrl = flags & kRackCtrl;
    for (int i = 0; i < c->rack_count; ++i) {
        SampleRack& r = c->racks[static_cast<std::size_t>(i)];
        const int k = position_at(r, x, y);
        if (k < 0) continue;
        RackPosition& p = r.positions[static_cast<std::size_t>(k)];
        // A zero mark means that the press did not take hold here, for example on an empty
        // position. Shift goes on because its box may end on an empty one.
        if (p.mark == 0 && !shift) continue;
        // Without a starting corner there is no box. The position at most becomes that corner, and
        // no select callback is made.
        if (shift && r.current < 0) {
            if (p.mark != 0) r.current = k;
            continue;
        }
        if (shift) mark_box(r, r.current, k);
        const bool released = p.mark == -1;
        if (released) p.mark = 0;
        // The former current position joins the marked ones when Ctrl extends the selection. This
        // must happen before r.current is overwritten below.
        if (ctrl && !released && r.current >= 0) {
            RackPosition& cur = r.positions[static_cast<std::size_t>(r.current)];
            if (cur.mark <= 0) cur.mark = 1;
        }
        r.current = released ? -1 : k;
        RackPosition* at = released ? nullptr : &p;
        if (flags & kRackRightButton) {
            if (r.right_callback) r.right_callback(&r, at);
        } else {
            if (r.select_callback) r.select_callback(&r, at);
            if (r.second_select_callback) r.second_select_callback(&r, at);
        }
        // A callback may close the panel, which frees c and its racks, so the loop must not touch
        // them again.
        if (!data_panel_alive(c)) return;
    }
    // After a plain click each single-selection rack is left with one mark at most, on its own
    // current position. This covers the racks that were not clicked as well.
    if (!shift && !ctrl) {
        for (int i = 0; i < c->rack_count; ++i) {
            SampleRack& r = c->racks[static_cast<std::size_t>(i)];
            if (!r.single_selection) continue;
            clear_marks(r);
            if (RackPosition* cur = position_ptr(r, r.current)) cur->mark = 1;
        }
    }
    // Called for the panel as a whole with its first rack, whichever rack was clicked.
    if (c->changed_callback) c->changed_callback(&c->racks[0]);
    if (data_panel_alive(c)) data_panel_redraw(c);
}

}  // namespace

void data_panel_motion(RackContainer* container, int x, int y, int flags) {
    if (!data_panel_alive(container)) return;
    // Mouse coordinates run down from the top while the cells are stored with y running up, so y
    // is turned round with the height of the last paint.
    const int yu = drawing_height(container) - y;
    for (int i = 0; i < container->rack_count; ++i) {
        SampleRack& r = container->racks[static_cast<std::size_t>(i)];
        const int k = position_at(r, x, yu);
        if (k < 0) continue;
        RackPosition& p = r.positions[static_cast<std::size_t>(k)];
        ShellInfoLineSet(container->window, position_info(r, p).c_str());
        if (r.motion_callback) r.motion_callback(&r, &p, flags);
        return;
    }
    // Reached when the pointer is over no position; without this the text of the last one would
    // stay.
    ShellInfoLineSet(container->window, "");
}

void data_panel_button(RackContainer* container, int x, int y, int flags) {
    if (!data_panel_alive(container)) return;
    const int yu = drawing_height(container) - y;
    // Release is tested first, so an event that carries both flags counts as a release. One with
    // neither is ignored.
    if (flags & kRackRelease)
        release(container, x, yu, flags);
    else if (flags & kRackPress)
        press(container, x, yu, flags);
}

// --- menu items ------------------------------------------------------------------------------

void data_panel_select(RackContainer* container) {
    if (!data_panel_alive(container)) return;
    // The list covers the first rack only, even when the panel shows several.
    SampleRack& r = container->racks[0];
    const int n = std::min(r.across * r.down, kRackPositions);
    std::vector<int> cells;
    std::vector<std::string> texts;
    std::vector<int> flags;
    for (int k = 0; k < n; ++k) {
        const RackPosition& p = r.positions[static_cast<std::size_t>(k)];
        if (!p.filled) continue;
        // Large enough for either format: the fourth text is padded to 7 characters, and the extra
        // 8 cover that padding when it is empty, plus the blank between the two.
        char line[kRackNameSize + kRackFourthTextSize + 8];
        if (r.names_flag)
            std::snprintf(line, sizeof line, "%-7s %s", p.fourth_text, p.name);
        else
            std::snprintf(line, sizeof line, "%s", p.name);
        // cells maps a list line back to its position, since empty positions get no line and the
        // two numberings differ.
        cells.push_back(k);
        texts.emplace_back(line);
        flags.push_back(p.mark > 0 ? 1 : 0);
    }
    ShellRecord* shell = container->window;
    if (cells.empty()) {
        if (shell) plat::window_enable(shell->window, true);
        return;
    }
    std::vector<const char*> items;
    // The pointers are collected once texts is complete; adding to it later could move the strings
    // and leave them dangling.
    for (const std::string& t : texts) items.push_back(t.c_str());
    items.push_back(nullptr);
    int limit = std::min(static_cast<int>(cells.size()), r.maximum_selection);
    char header[64];
    if (limit < 2)
        std::snprintf(header, sizeof header, "Select ONE item");
    else
        std::snprintf(header, sizeof header, "Select up to %d items", limit);
    // The list must accept at least one item, even for a rack whose maximum_selection is 0. order
    // is given the same number of entries.
    int count = std::max(limit, 1);
    std::vector<int> order(static_cast<std::size_t>(count), 0);
    const int cancelled = SelectList(shell ? shell->window : nullptr, shell ? shell->name : kDefaultTitle, header,
                                     items, flags, &count, order);
    // The panel can have been closed while the list was open, and r refers into the container, so
    // this test has to come before any further use of it.
    if (!data_panel_alive(container)) return;
    r.current = -1;
    // Old marks go even when the list was cancelled. The callbacks then receive null, meaning
    // nothing is selected.
    clear_marks(r);
    if (!cancelled) {
        for (int k = 0; k < count && k < static_cast<int>(order.size()); ++k) {
            const int line = order[static_cast<std::size_t>(k)];
            if (line < 0 || line >= static_cast<int>(cells.size())) continue;
            const int cell = cells[static_cast<std::size_t>(line)];
            // The mark records the place in the returned order: the first entry gets 1, the second
            // 2. The last valid one becomes the current position.
            r.positions[static_cast<std::size_t>(cell)].mark = static_cast<int16_t>(k + 1);
            r.current = cell;
        }
    }
    RackPosition* at = position_ptr(r, r.current);
    if (r.select_callback) r.select_callback(&r, at);
    // Each callback may close the panel, so it is checked again before every further step.
    if (data_panel_alive(container) && r.second_select_callback) r.second_select_callback(&r, at);
    if (data_panel_alive(container)) data_panel_redraw(container);
}

void data_panel_show_result(RackContainer* container) {
    if (!data_panel_alive(container) || !container->result_file[0]) return;
    // A copy of its own, so that the name does not depend on the container from here on.
    const std::string file = container->result_file;
    if (container->spreadsheet) {
        std::string dir = install_dir() ? install_dir() : "";
        while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
        const std::string converter = dir + "/ProgTools/TextToExcel.exe";
        // With an error code the check does not throw; an unreadable path just counts as not
        // found, and the results are then shown as text.
        std::error_code ec;
        if (std::filesystem::exists(converter, ec)) {
            // The result file is one argument of its own: no shell sees it.
            AppProcessRunArgs({converter, file});
            return;
        }
        msg_info("Program \"TextToExcel.exe\" not found.\nWill show the results in text format");
    }
    show_text_window(file.c_str(), 0, -1);
}
