// User infos: the info file, the look-ups, the transfer into peak names and
// the interactive user-info mode with its two list windows.
#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "display/cursor_lib.h"
#include "display/multi_window.h"
#include "display/window_lib.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_4.h"
#include "platform/win_system.h"
#include "patterns/mlist_lib.h"
#include "patterns/trace_lib.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WMenu.h"
#include "toolkit/WShell.h"
#include "toolkit/WShortHelp.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/w_gr_lib.h"
#include "toolkit/checked_number.h"

// --- the info file ----------------------------------------------------------------------

void clear_infos(std::span<UserInfo> infos) {
    // Ending the text at its first character is enough to make a slot read as empty; the bytes
    // behind it keep their old content.
    for (UserInfo& i : infos) {
        i.shift = 0.0f;
        i.text[0] = '\0';
    }
}

// Walks from one "#" to the next, so line breaks do not separate records: "#8.25 HN A12", a
// newline and "#4.10 HA" give 8.25 with "HN A12" and 4.10 with "HA".
int parse_user_infos(const std::string& text, std::span<UserInfo> infos) {
    const std::size_t capacity = std::min<std::size_t>(infos.size(), kUserInfoMax);
    std::size_t n = 0;
    std::size_t at = text.find('#');
    while (at != std::string::npos && n < capacity) {
        // After the last "#" find returns npos, the largest value, so the minimum turns it into
        // the end of the text.
        const std::size_t end = std::min(text.find('#', at + 1), text.size());
        std::size_t p = at + 1;
        while (p < end && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
        const std::size_t token = p;
        while (p < end && !std::isspace(static_cast<unsigned char>(text[p]))) ++p;
        // The copy gives strtod a terminated string holding just the token, so it cannot read on
        // into the info's text.
        const std::string word = text.substr(token, p - token);
        while (p < end && (text[p] == ' ' || text[p] == '\t')) ++p;
        // The cast to unsigned keeps bytes above 127, such as accented letters, from comparing as
        // negative and being trimmed.
        std::size_t last = end;
        while (last > p && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
        UserInfo& info = infos[n++];
        // A token that is no number gives shift 0, and the record still counts.
        info.shift = static_cast<float>(std::strtod(word.c_str(), nullptr));
        const std::size_t length = std::min<std::size_t>(last - p, kUserInfoTextMax);
        std::memcpy(info.text, text.data() + p, length);
        info.text[length] = '\0';
        at = end < text.size() ? end : std::string::npos;
    }
    return static_cast<int>(n);
}

int read_user_info_file(UserInfo* infos, int* count, const char* default_name) {
    if (infos == nullptr || count == nullptr) return -1;
    char name[kFileNameSize] = {};
    str_copy_n(name, default_name != nullptr ? default_name : "", sizeof name);
    std::FILE* f = io_ask_open_file(kUserInfoPrompt, name, 1, "r", kUserInfoKey);
    if (f == nullptr) return -1;
    std::string text;
    char buffer[4096];
    // The whole file is gathered before parsing because a record may straddle two buffers.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, got);
    std::fclose(f);
    // The pointer carries no length, so the caller must provide all 1,024 slots. They are cleared
    // only once a file has been read; after a failed open the previous infos and count stay.
    const std::span<UserInfo> slots(infos, kUserInfoSlots);
    clear_infos(slots);
    *count = parse_user_infos(text, slots);
    return 0;
}

// --- look-ups ---------------------------------------------------------------------------

int user_info_search_radius(const SpectrumHeader* header) {
    if (header == nullptr || header->step[0] <= 0.0f) return 5;
    // A step of 0.004 gives 12.5 and so 12 points; a step of 0.02 gives 2, which is raised to 5.
    return std::max(5, static_cast<int>(0.05f / header->step[0]));
}

namespace {

// Pixel of a shift along an axis of a window showing first .. last.
int shift_pixel(const SpectrumHeader* h, int axis, float shift, int first, int last, int origin, int size) {
    // Without a step there is no scale to divide by, so the shift lands on the window's origin.
    if (h->step[axis] == 0.0f) return origin;
    // Shifts fall as points rise, with point 0 at the upper edge. Low edge 0, width 10 and step
    // 0.01 put shift 7.5 at point 250; a window showing 200 to 300 over 400 pixels from origin 0
    // then places it at pixel 200.
    const double point = (static_cast<double>(h->low_edge[axis]) + h->width[axis] - shift) / h->step[axis];
    const double factor = last != first ? static_cast<double>(size) / (last - first) : 0.0;
    return truncate_held<int>(origin + std::trunc((point - first) * factor + 0.5));
}

// The stable sort keeps infos on the same pixel in index order. The end marker is appended after
// sorting and has index -1, so it refers to no info.
void sort_pixels(std::vector<InfoPixel>* list) {
    std::stable_sort(list->begin(), list->end(), [](const InfoPixel& a, const InfoPixel& b) { return a.pixel < b.pixel; });
    list->push_back(InfoPixel{kInfoListEnd, -1});
}

}  // namespace

void info_pixel_lists(const SpectrumHeader* header, const Region& region, const GrRect& rect,
                      std::span<const UserInfo> infos, std::vector<InfoPixel>* x_list,
                      std::vector<InfoPixel>* y_list) {
    if (header == nullptr || x_list == nullptr) return;
    x_list->clear();
    if (y_list != nullptr) y_list->clear();
    const bool two_d = header->dim_code != 1;
    // In a 2D window x runs along header axis 1 and y along axis 0; a 1D trace has its shifts on
    // axis 0.
    const int x_axis = two_d ? 1 : 0;
    for (std::size_t k = 0; k < infos.size(); ++k) {
        const auto index = static_cast<std::int32_t>(k);
        x_list->push_back({shift_pixel(header, x_axis, infos[k].shift, region.first_col, region.last_col, rect.x, rect.w),
                           index});
        if (two_d && y_list != nullptr)
            y_list->push_back(
                {shift_pixel(header, 0, infos[k].shift, region.first_row, region.last_row, rect.y, rect.h), index});
    }
    sort_pixels(x_list);
    // For a 1D spectrum the y list then holds just the end marker, so it can be searched like any
    // other.
    if (y_list != nullptr) sort_pixels(y_list);
}

int nearest_pixel_entry(std::span<const InfoPixel> list, int position, int radius) {
    int best = -1;
    long long best_distance = 0;
    for (const InfoPixel& e : list) {
        if (e.pixel == kInfoListEnd) break;
        if (e.pixel < position - radius || e.pixel > position + radius) continue;
        const long long d = std::llabs(static_cast<long long>(e.pixel) - position);
        // The negative index marks that nothing has been found yet, since the initial distance of
        // 0 would beat every entry. The strict comparison keeps the earlier entry on a tie: for
        // position 100, pixel 97 wins over 103.
        if (best < 0 || d < best_distance) {
            best = e.index;
            best_distance = d;
        }
    }
    return best;
}

std::vector<InfoShift> sort_info_shifts(std::span<const UserInfo> infos) {
    std::vector<InfoShift> sorted;
    sorted.reserve(infos.size() + 1);
    for (std::size_t k = 0; k < infos.size(); ++k) sorted.push_back({infos[k].shift, static_cast<std::int32_t>(k)});
    std::stable_sort(sorted.begin(), sorted.end(), [](const InfoShift& a, const InfoShift& b) { return a.shift < b.shift; });
    // The closing entry is recognised by its index of -1, which is what stops nearest_shift_entry.
    sorted.push_back({FLT_MAX, -1});
    return sorted;
}

// Counts every info in the window as well as finding the nearest, so that transfer_i can tell a
// unique match from an ambiguous one. For shift 8.25 and tolerance 0.05, infos at 8.22, 8.24 and
// 8.40 give the one at 8.24 and a count of 2.
int nearest_shift_entry(std::span<const InfoShift> sorted, float shift, float tolerance, int* in_window) {
    int best = -1, n = 0;
    float best_distance = 0.0f;
    for (const InfoShift& e : sorted) {
        if (e.index < 0) break;
        if (e.shift < shift - tolerance || e.shift > shift + tolerance) continue;
        ++n;
        const float d = std::fabs(e.shift - shift);
        if (best < 0 || d < best_distance) {
            best = e.index;
            best_distance = d;
        }
    }
    if (in_window != nullptr) *in_window = n;
    return best;
}

int compose_peak_name(char* name, const char* first, const char* second, int overwrite) {
    if (name == nullptr) return 0;
    // A name without a letter, such as a bare number, may be replaced even when overwrite is 0.
    if (overwrite == 0 && name[0] != '\0' && str_has_letter(name) != 0) return 0;
    std::string composed(first != nullptr ? first : "");
    if (composed.size() > static_cast<std::size_t>(kPeakNameMax)) composed.resize(kPeakNameMax);
    // "A12" and "HN" give "A12/HN", and an empty first text gives "/HN". A first text of 46
    // characters leaves room for the slash alone, so the second is cut off entirely.
    if (composed.size() < static_cast<std::size_t>(kPeakNameMax)) composed += '/';
    composed += second != nullptr ? second : "";
    if (composed.size() > static_cast<std::size_t>(kPeakNameMax)) composed.resize(kPeakNameMax);
    str_copy_n(name, composed.c_str(), kPeakNameMax + 1);
    return 1;
}

// --- transfer -------------------------------------------------------------------------------

int transfer_i(const SpectrumHeader* header, const Region* region, std::span<const UserInfo> infos,
               std::span<UserPeak> peaks) {
    if (header == nullptr) return 0;
    // One sorted list serves both axes, because an info's shift is not tied to w1 or w2.
    const std::vector<InfoShift> sorted = sort_info_shifts(infos);
    float w1_tolerance = 0.05f, w2_tolerance = 0.05f;
    int match = 1, partial = 1, overwrite = 0;
    settings_load(kTransferKey, "%f %f %d %d %d", &w1_tolerance, &w2_tolerance, &match, &partial, &overwrite);
    // Cancelling returns before the settings are saved and before a name is touched.
    if (edit_assignment_transfer(&match, &partial, &overwrite, &w1_tolerance, &w2_tolerance) == 0) return 0;
    settings_save(kTransferKey, "%f %f %d %d %d", static_cast<double>(w1_tolerance),
                  static_cast<double>(w2_tolerance), match, partial, overwrite);
    const int n = user_peak_count(peaks);
    int written = 0;
    for (int k = 1; k <= n; ++k) {
        UserPeak& p = peaks[static_cast<std::size_t>(k)];
        if (region != nullptr && user_peak_in_region(*region, p) == 0) continue;
        // Peak positions are in points; this is the inverse of the relation in shift_pixel, so
        // point 250 with upper edge 10 and step 0.01 becomes 7.5.
        const float s1 = header->low_edge[0] + header->width[0] - p.w1 * header->step[0];
        const float s2 = header->low_edge[1] + header->width[1] - p.w2 * header->step[1];
        int n1 = 0, n2 = 0;
        const int i1 = nearest_shift_entry(sorted, s1, w1_tolerance, &n1);
        const int i2 = nearest_shift_entry(sorted, s2, w2_tolerance, &n2);
        // A nonzero match accepts the nearest of several infos, zero demands exactly one in the
        // window. Both need a count of at least 1, which guarantees that the index used below is
        // not -1.
        const bool found1 = match != 0 ? n1 >= 1 : n1 == 1;
        const bool found2 = match != 0 ? n2 >= 1 : n2 == 1;
        const char* t1 = found1 ? infos[static_cast<std::size_t>(i1)].text : "";
        const char* t2 = found2 ? infos[static_cast<std::size_t>(i2)].text : "";
        // With partial set one matched axis is enough and the other adds an empty text, giving
        // "A12/" or "/HN". compose_peak_name returns 0 for a name it keeps, so written counts only
        // replaced names.
        if ((found1 && found2) || (partial != 0 && (found1 || found2))) written += compose_peak_name(p.name, t1, t2, overwrite);
    }
    return written;
}

// --- the list windows -------------------------------------------------------------------------

namespace {

// A null shell means the window is closed; the lines are dropped whenever the shell goes.
struct InfoWindow {
    ShellRecord* shell = nullptr;
    std::vector<std::string> lines;
};

InfoWindow g_info_windows[2];  // w1, w2 (GUI thread only)

// Maps a shell handed to a callback back to its slot; null means that the shell is not, or no
// longer, one of the two info windows.
InfoWindow* window_of(ShellRecord* shell) {
    for (InfoWindow& w : g_info_windows)
        if (w.shell != nullptr && w.shell == shell) return &w;
    return nullptr;
}

void close_info_window(InfoWindow& w) {
    if (w.shell == nullptr) return;
    ShellRecord* shell = w.shell;
    // The slot is emptied and the callback removed before ShellClose, so info_window_closed does
    // not run for a close started here. The local pointer is needed because the slot no longer
    // holds the shell.
    w.shell = nullptr;
    w.lines.clear();
    shell->close_callback = nullptr;
    ShellClose(shell);
}

// Handles a close that did not come through close_info_window: the shell is already going, so only
// the slot is reset and ShellClose is not called again.
void info_window_closed(ShellRecord* shell) {
    if (InfoWindow* w = window_of(shell)) {
        w->shell = nullptr;
        w->lines.clear();
    }
}

void info_close_cb(plat::Window, void* shell, void*) {
    if (InfoWindow* w = window_of(static_cast<ShellRecord*>(shell))) close_info_window(*w);
}

void info_expose(plat::Window child, ShellRecord* shell, void*) {
    InfoWindow* w = window_of(shell);
    if (w == nullptr || !plat::window_valid(child)) return;
    // The current drawing window is shared state, so it is remembered here and attached again at
    // the end; otherwise later drawing would land in the list window.
    const plat::Window previous = gr_window();
    gr_attach_window(child, 0);
    gr_clear_window();
    gr_set_colour(gr_foreground_colour());
    // y counts upwards, so the first line sits one row below the top and each further line
    // subtracts a row.
    int y = g_draw_geometry.height - g_draw_geometry.row_height;
    for (const std::string& line : w->lines) {
        gr_text(line.c_str(), 10, y);
        y -= g_draw_geometry.row_height;
    }
    gr_flush();
    if (previous != nullptr && previous != child && plat::window_valid(previous)) gr_attach_window(previous, 0);
}

void open_info_window(InfoWindow& w, const char* title) {
    // A second open only raises the existing window, which keeps its lines and its single slot.
    if (w.shell != nullptr) {
        WindowRaise(w.shell->window);
        return;
    }
    MenuEntry close{};
    close.label = "Close";
    close.kind = kMenuCommand;
    close.mnemonic = 'C';
    close.handler = info_close_cb;
    MenuEntry* menus[] = {&close, nullptr};
    ShellRecord* shell = ShellOpen(ToplevelGet(), nullptr, title, kShellMenuBar | kShellGraphArea, kInfoWindowWidth,
                                   kInfoWindowHeight, menus);
    // On failure the slot stays null, so info_window_show later ignores this window.
    if (shell == nullptr || !plat::window_valid(shell->window)) return;
    shell->expose_callback = info_expose;
    shell->close_callback = info_window_closed;
    w.shell = shell;
}

}  // namespace

void open_info_windows(int dimension) {
    if (dimension == 2) open_info_window(g_info_windows[0], "w1: user info");
    open_info_window(g_info_windows[1], "w2: user info");
}
void close_w1_info_window() { close_info_window(g_info_windows[0]); }
void close_w2_info_window() { close_info_window(g_info_windows[1]); }

void info_window_show(int axis, std::vector<std::string> lines) {
    // Any axis other than 1 selects the w2 window, as in info_window_lines.
    InfoWindow& w = g_info_windows[axis == 1 ? 0 : 1];
    if (w.shell == nullptr) return;
    // The lines are stored before the redraw is requested because info_expose draws from the slot.
    // For a closed window they have already been discarded above.
    w.lines = std::move(lines);
    WindowRaise(w.shell->window);
    WidgetRedraw(w.shell->drawing_child);
}

std::vector<std::string> info_window_lines(int axis) {
    const InfoWindow& w = g_info_windows[axis == 1 ? 0 : 1];
    // Hands out a copy, so the caller's lines stay valid after the window is closed or refilled.
    return w.shell != nullptr ? w.lines : std::vector<std::string>{};
}
