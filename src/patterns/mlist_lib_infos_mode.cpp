// The interactive user-info mode: infos near the pointer, lists of an area
// in the two list windows, info texts into peak names.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "display/cursor_lib.h"
#include "display/multi_window.h"
#include "display/window_lib.h"
#include "forms/edit_lib_1.h"
#include "patterns/mlist_lib.h"
#include "patterns/trace_lib.h"
#include "toolkit/WShortHelp.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/w_gr_lib.h"

namespace {

// Runs a modal pointer loop over a drawn spectrum and shows the user infos that lie near the
// pointer. The event loop hands key codes to one handler and pointer moves to another, which
// repaints the read-out and remembers the nearest info of each axis. The naming keys later copy
// those remembered texts into the peak closest to the pointer. A click of button 1 fills the list
// windows, and button 3 or the key "e" ends the loop. The pixel lists, scale factors and axis
// transform are worked out once before the loop starts, so region and rectangle must stay fixed
// while it runs.
inline constexpr const char kInfoDeveloperError[] = "TV: developer error";
inline constexpr const char kClearNamesQuestion[] = "Really clear all names in ROI ?";
inline constexpr const char kRadiusPrompt[] = "Search radius to find closest info (points) ? ";
inline constexpr const char kAreaPrompt[] = "area for all nearby infos (points) ? ";
constexpr int kTextOffset = 5;

// State of one session. The region and rectangle are copies, but infos and peaks are views: the
// caller's arrays must outlive the session, and new names go straight into the caller's peaks.
struct InfoMode {
    SpectrumHeader* header = nullptr;
    Region region{};
    GrRect rect{};
    std::span<const UserInfo> infos;
    std::span<UserPeak> peaks;
    // A slot of 0 or more is repainted to wipe old texts; a negative one makes follow save and
    // restore the window area instead.
    int pixmap = -1;
    bool two_d = false;
    std::vector<InfoPixel> x_list, y_list;
    PeakPixelList pixels;
    int radius = 5, area = 5;          // points
    float fx = 1.0f, fy = 1.0f;        // pixels per point
    // Last pointer position handled by follow; run compares against it to skip events without
    // movement.
    int x = -1, y = -1;
    // Indices into infos, -1 when no info is near. In 1D current_w1 stays -1.
    int current_w1 = -1, current_w2 = -1;
    int saved_slot = -1;               // background under the read-out and texts
    GrRect saved_rect{};
    float y_origin = 0, x_origin = 0, y_step = 0, x_step = 0;

    bool has_peaks() const { return user_peak_count(peaks) > 0; }
    // The factor is applied at use, so a new radius counts at once: 5 points at 2.5 pixels per
    // point give 12 pixels after truncation.
    int radius_x() const { return static_cast<int>(radius * fx); }
    int radius_y() const { return static_cast<int>(radius * fy); }

    // Resetting the slot to -1 makes a second call harmless, which matters because both follow and
    // the end of the session call this.
    void restore_background() {
        if (saved_slot >= 0) gr_pixmap_restore_free(saved_slot);
        saved_slot = -1;
    }

    void redraw_peaks() {
        if (!has_peaks()) return;
        crosshair_erase();
        // The empty mask selects all records. With a background pixmap the picture is built afresh
        // from it, so replaced names disappear.
        draw_user_peaks_2d(&region, &rect, pixmap, peaks, {}, kMarkCircles | kMarkNames, gr_highlight_colour());
        crosshair_redraw();
    }

    // "1", "2", "b", "c": the nearest peak's name.
    void name_nearest(int key) {
        if (!has_peaks()) return;
        // One pixel radius serves both directions: the mean of the two, at least 1. Radii of 10
        // and 5 pixels give 7.
        const int k = plist_nearest_2d(pixels.words, x, y, std::max(1, (radius_x() + radius_y()) / 2));
        // Peak records count from 1, so 0 is no peak.
        if (k <= 0) return;
        const char* w1 = current_w1 >= 0 ? infos[static_cast<std::size_t>(current_w1)].text : "";
        const char* w2 = current_w2 >= 0 ? infos[static_cast<std::size_t>(current_w2)].text : "";
        // The key "c" matches none of the branches below and leaves the name empty, which clears
        // the peak's name. The keys "1" and "2" do the same when their axis has no current info.
        std::string name;
        if (key == '1') name = w1;
        else if (key == '2') name = w2;
        else if (key == 'b') name = std::string(w1) + "/" + w2;
        UserPeak& p = peaks[static_cast<std::size_t>(k)];
        str_copy_n(p.name, name.c_str(), kPeakNameMax + 1);
        redraw_peaks();
    }

    void clear_all_names() {
        // The peak test comes first, so an empty list raises no question.
        if (!has_peaks() || ask_yes_no(kClearNamesQuestion) != 1) return;
        const int n = user_peak_count(peaks);
        for (int k = 1; k <= n; ++k) peaks[static_cast<std::size_t>(k)].name[0] = '\0';
        redraw_peaks();
    }

    void transfer() {
        if (!has_peaks()) return;
        const int n = transfer_i(header, nullptr, infos, peaks);
        char text[64];
        std::snprintf(text, sizeof text, "%d annotations changed", n);
        msg_info(text);
        redraw_peaks();
    }

    // The lists of the area around the pointer into the two windows.
    void list_area() {
        // Half widths of the area in pixels. The comparisons below are strict: with 5 points at 2
        // pixels each, an entry 9 pixels away is listed and one 10 away is not.
        const int ax = static_cast<int>(area * fx), ay = static_cast<int>(area * fy);
        // The headings take index 0, so a nearest index above 0 denotes an info line.
        std::vector<std::string> w1{"infos found along w1 :"}, w2{"infos found along w2 :"};
        int near1 = -1, near2 = -1, d1 = 0, d2 = 0;
        char line[192];
        // Appends one formatted line and tracks the closest one. Ties keep the earlier line, and
        // infos dropped because the list is full do not compete for the mark.
        auto add = [&](std::vector<std::string>& out, int index, int distance, int* nearest, int* best) {
            const UserInfo& i = infos[static_cast<std::size_t>(index)];
            std::snprintf(line, sizeof line, "%7.3f  %s", static_cast<double>(i.shift), i.text);
            std::string text(line);
            if (text.size() > static_cast<std::size_t>(kUserInfoLineMax)) text.resize(kUserInfoLineMax);
            if (out.size() >= static_cast<std::size_t>(kUserInfoLines)) return;
            if (*nearest < 0 || distance < *best) {
                *nearest = static_cast<int>(out.size());
                *best = distance;
            }
            out.push_back(text);
        };
        for (const InfoPixel& e : x_list)
            if (e.pixel != kInfoListEnd && std::abs(e.pixel - x) < ax) add(w2, e.index, std::abs(e.pixel - x), &near2, &d2);
        if (two_d)
            for (const InfoPixel& e : y_list)
                if (e.pixel != kInfoListEnd && std::abs(e.pixel - y) < ay) add(w1, e.index, std::abs(e.pixel - y), &near1, &d1);
        // The mark can be set only now, since a later entry may have been closer.
        if (near2 > 0) w2[static_cast<std::size_t>(near2)] += " ***";
        if (near1 > 0) w1[static_cast<std::size_t>(near1)] += " ***";
        open_info_windows(two_d ? 2 : 1);
        if (two_d) info_window_show(1, std::move(w1));
        info_window_show(2, std::move(w2));
    }

    // The read-out and the current infos at a new pointer position.
    void follow(int px, int py) {
        x = px;
        y = py;
        // The order matters: crosshair and old texts must be gone before the area is saved again,
        // or the saved copy would contain them.
        crosshair_erase();
        restore_background();
        if (pixmap >= 0) gr_pixmap_show(pixmap);
        saved_rect = rect;
        if (pixmap < 0) saved_slot = gr_save_area(&saved_rect);
        char text[160];
        // Axis values fall with growing pixel offset: with an origin of 10 and a step of 0.01, a
        // pointer 100 pixels from the left edge reads 9.
        cursor_text_full(header, text, sizeof text, x_origin - static_cast<float>(px - rect.x) * x_step,
                         y_origin - static_cast<float>(py - rect.y) * y_step, nullptr);
        GrRect status{};
        window_status_line_rect(&rect, &status, kStatusLineChars * g_draw_geometry.char_width);
        window_text_box(&status, text, gr_foreground_colour());
        current_w2 = nearest_pixel_entry(x_list, px, radius_x());
        current_w1 = two_d ? nearest_pixel_entry(y_list, py, radius_y()) : -1;
        gr_set_colour(gr_highlight_colour());
        if (current_w2 >= 0) {
            // If the list starts with the end mark there is no pixel to look up, so the text goes
            // to the pointer's column.
            const int ix = x_list[0].pixel == kInfoListEnd ? px : pixel_of(x_list, current_w2);
            if (ix >= rect.x && ix <= rect.x + rect.w)
                gr_text_vertical(infos[static_cast<std::size_t>(current_w2)].text, ix + kTextOffset,
                                 rect.y + rect.h - g_draw_geometry.char_height);
        }
        if (current_w1 >= 0) {
            const int iy = pixel_of(y_list, current_w1);
            if (iy >= rect.y && iy <= rect.y + rect.h)
                gr_text(infos[static_cast<std::size_t>(current_w1)].text, rect.x + 2, iy + kTextOffset);
        }
        gr_flush();
        crosshair_redraw();
    }

    // Linear search for the pixel of an info index, -1 if the list lacks it.
    static int pixel_of(const std::vector<InfoPixel>& list, int index) {
        for (const InfoPixel& e : list)
            if (e.index == index) return e.pixel;
        return -1;
    }

    // Returns false only for "e", which ends the loop; unknown keys are ignored.
    bool key(int code) {
        switch (code) {
            case '1': case '2': case 'b': case 'c': name_nearest(code); return true;
            case 'C': clear_all_names(); return true;
            case 't': transfer(); return true;
            case 'r': {
                std::int32_t v = radius;
                // A cancelled prompt or a value below 1 keeps the old radius.
                if (ask_int(kRadiusPrompt, &v) != 0 && v > 0) radius = v;
                return true;
            }
            case 'a': {
                std::int32_t v = area;
                if (ask_int(kAreaPrompt, &v) != 0 && v > 0) area = v;
                return true;
            }
            case 'f':
                if (has_peaks()) redraw_peaks();
                else if (pixmap >= 0) gr_pixmap_show(pixmap);
                return true;
            case 'e': return false;
            default: return true;
        }
    }

    void run() {
        for (;;) {
            const int code = gr_wait_event(1);
            if (code > 0 && code != kEventExpose && !key(code)) return;
            const int px = gr_pointer_x(), py = gr_pointer_y();
            // Outside the rectangle the button tests are skipped too, so a click there neither
            // lists nor ends the mode.
            if (!rect_contains_point(&rect, px, py)) continue;
            crosshair_move(&rect, px, py);
            if (px != x || py != y) follow(px, py);
            if (gr_button1_down()) {
                // Waiting for the release makes one press count once.
                gr_wait_button1_up();
                list_area();
            }
            if (gr_button3_down()) {
                gr_wait_button3_up();
                return;
            }
        }
    }
};

}  // namespace

void user_infos_interactive(SpectrumHeader* header, const Region& region, const GrRect& rect,
                            std::span<const UserInfo> infos, std::span<UserPeak> peaks, int pixmap,
                            int draw_options) {
    (void)draw_options;
    if (header == nullptr) return;
    InfoMode m;
    m.header = header;
    m.region = region;
    m.rect = rect;
    m.infos = infos;
    m.peaks = peaks;
    m.pixmap = pixmap;
    m.two_d = header->dim_code != 1;
    // Only a message: the session still runs, without a background pixmap.
    if (m.has_peaks() && pixmap < 0) msg_info(kInfoDeveloperError);
    info_pixel_lists(header, region, rect, infos, &m.x_list, &m.y_list);
    if (m.has_peaks()) user_peaks_to_pixels(region, rect, peaks, &m.pixels);
    m.radius = m.area = user_info_search_radius(header);
    window_scale_factors(&region, &rect, &m.fx, &m.fy);
    display_axis_transform(header, &m.region, &m.rect, &m.y_origin, &m.x_origin, &m.y_step, &m.x_step);
    help_area_info(m.has_peaks() ? 1 : 0);
    crosshair_start(&rect, rect.x + rect.w / 2, rect.y + rect.h / 2, -1);
    m.run();
    crosshair_stop();
    m.restore_background();
    pop_short_help();
    close_w1_info_window();
    close_w2_info_window();
    gr_flush();
}

int show_user_infos_on(SpectrumHeader* header, const Region* region, const GrRect* rect, int pixmap) {
    if (header == nullptr || region == nullptr || rect == nullptr) return -1;
    std::vector<UserInfo> infos(kUserInfoSlots);
    int count = 0;
    if (read_user_info_file(infos.data(), &count, nullptr) != 0) return -1;
    // The view covers just the entries read, not all slots. With no peaks passed, the naming,
    // clearing and transfer keys do nothing.
    user_infos_interactive(header, *region, *rect, std::span<const UserInfo>(infos.data(), static_cast<std::size_t>(count)),
                           {}, pixmap, 0);
    return 0;
}
