// The 2D magnifier of contours, its integrals and peaks, and the
// magnifiers of viewer objects.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "data/fb_lib.h"
#include "data/io_3d_1.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "display/contour_lib.h"
#include "display/contour_trace.h"
#include "display/plane_cache.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_3.h"
#include "numerics/sym_lib.h"
#include "patterns/pat_gr_lib.h"
#include "patterns/tlist_lib.h"
#include "patterns/mlist_lib.h"
#include "patterns/trace_lib.h"
#include "patterns/trace_lib_loop.h"
#include "toolkit/l_proc_lib.h"
#include "viewer/model/Viewer_objects.h"
#include "toolkit/checked_number.h"

namespace {

// The two steps are close to reciprocal (1 / 1.03 is about 0.970874), so one step up followed by
// one down brings a level back to about its old value.
constexpr double kLevelStepUp = 1.03;
constexpr double kLevelStepDown = 0.97087377;
constexpr int kCentreCross = 15;
constexpr int kPeakCircle = 4;
constexpr int kDeletedSquare = 16;
constexpr int kNearestPeakRadius = 0;  // the look-up's default of 8 pixels
constexpr int kCtrlK = 11;

// The magnified area of one data set around the pointer.
struct Area {
    // Bounds are 1-based and inclusive. They are filled in even when usable is false and may then
    // lie outside the data set, so test usable before reading values with them.
    Region region{};
    bool usable = false;  // inside the data set and not too large
};

// One open data file of a run, closed when the run ends.
class RunFile {
public:
    // A descriptor has one owner, because the destructor closes it. With copying deleted and no
    // move, a vector of these must be created at its final size and cannot grow.
    RunFile() = default;
    ~RunFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    RunFile(const RunFile&) = delete;
    RunFile& operator=(const RunFile&) = delete;
    // Opens the file on the first request and returns the same descriptor afterwards. A failed
    // open is remembered through tried_, so it is not repeated at each redraw; the caller gets the
    // negative value again.
    int open(SpectrumHeader* header) {
        if (!tried_) {
            tried_ = true;
            fd_ = io_open_2d_data(header);
        }
        return fd_;
    }

private:
    int fd_ = -1;
    bool tried_ = false;
};

// The values of an area at full resolution, from memory or the file.
bool read_area(const MagnifyDataSet& s, RunFile& file, const Region& area, std::vector<std::int32_t>* out) {
    // Both bounds belong to the area, hence the + 1: rows 10 to 14 are 5 rows.
    const int rows = area.last_row - area.first_row + 1, columns = area.last_col - area.first_col + 1;
    out->assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns), 0);
    if (s.matrix != nullptr) {
        // Rows and columns count from 1 while the matrix counts from 0. With SI[1] = 1024, row 3
        // and column 5 start at offset 2 * 1024 + 4 = 2052. The area must lie inside the data set,
        // as nothing is checked here.
        const std::size_t si1 = static_cast<std::size_t>(s.header->SI[1]);
        for (int r = 0; r < rows; ++r)
            std::memcpy(out->data() + static_cast<std::size_t>(r) * columns,
                        s.matrix + static_cast<std::size_t>(area.first_row - 1 + r) * si1 + (area.first_col - 1),
                        static_cast<std::size_t>(columns) * sizeof(std::int32_t));
        return true;
    }
    const int fd = file.open(s.header);
    if (fd < 0) return false;
    // Full resolution: the output grid is the data set's own.
    SpectrumHeader full = *s.header;
    // Changed in a local copy, so the caller's header keeps its reduced sizes.
    full.reduced_size[0] = full.SI[0];
    full.reduced_size[1] = full.SI[1];
    return get_data_2d(&full, &area, fd, *out, nullptr) == 0;
}

// Contour lines of a block in a rectangle.
void draw_block(const std::vector<std::int32_t>& block, const Region& area, const GrRect& target,
                const ContourLevels& levels, const ContourColours& colours, char smoothing) {
    const int rows = area.last_row - area.first_row + 1, columns = area.last_col - area.first_col + 1;
    // A single row or column would make the divisors below zero.
    if (rows < 2 || columns < 2) return;
    // The scale counts the gaps between points, not the points, so the first and last columns fall
    // on the edges of the target. A width of 320 pixels and 11 columns give 320 / (10 * 16) = 2.
    const float xs = static_cast<float>(target.w) / (static_cast<float>(columns - 1) * 16.0f);
    const float ys = static_cast<float>(target.h) / (static_cast<float>(rows - 1) * 16.0f);
    // The origin is global drawing state. It is put back after the contours because the cross,
    // peaks, texts and frame are drawn in coordinates that already contain the box position.
    const std::int32_t old_x = g_gr_origin_x, old_y = g_gr_origin_y;
    gr_set_origin_xy(target.x, target.y);
    contour_draw_levels(block, columns, 1, 0, 0, rows - 1, columns - 1, &levels, &colours, xs, ys, kContourScreen,
                        smoothing);
    gr_set_origin_xy(old_x, old_y);
}

// Colours of a level record all in one colour.
ContourColours one_colour(int colour) {
    ContourColours c{};
    for (std::int32_t& w : c.words) w = colour;
    return c;
}

// The magnified area reaches equally far on both sides of the point under the pointer, so the
// middle of the box marks that point.
void draw_cross(const GrRect& r) {
    const int cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    gr_set_colour(gr_foreground_colour());
    gr_move_to(cx - kCentreCross, cy);
    gr_line_to(cx + kCentreCross, cy);
    gr_move_to(cx, cy - kCentreCross);
    gr_line_to(cx, cy + kCentreCross);
}

// State and callbacks of one 2D magnifier run. run() prepares the files, scales and peak pixels,
// then hands key() and draw() to the loop. Key handlers change the levels, extents, peaks or flags
// here and request a redraw, and draw() rebuilds the whole box from that state.
struct ContourMagnifier {
    GrRect window{};
    GrRect box{};
    std::span<MagnifyDataSet> sets;
    MagnifyOptions* options = nullptr;
    std::vector<RunFile> files;
    // Work tables of the run: peak pixels in the object window, deleted
    // marks by peak number, the box's pixel tables.
    PeakPixelList pixels;
    // Indexed by record number in options->peaks, so entry 0 is unused. Marks are set and cleared
    // by delete_nearest() and choose between square and circle in draw_peaks().
    std::vector<std::uint8_t> deleted = std::vector<std::uint8_t>(kPeakPixelEntries, 0);
    // Pixel of a point by its offset from the first column or row of the magnified area, not by
    // its number in the data set.
    std::vector<std::int32_t> column_pixels, row_pixels;
    int half_rows = 0, half_columns = 0;
    bool symmetric = false, overlay = false;
    bool show_lowest = false;
    // Points to a local of run() and is null outside it; the handlers that use it may be called
    // during the loop only.
    MagnifierLoop* loop = nullptr;

    bool has_peaks() const { return user_peak_count(options->peaks) > 0; }
    // The transposed counterpart appears directly to the left of the box, at the same size.
    GrRect mirror_box() const { return GrRect{box.x - box.w, box.y, box.w, box.h}; }
    bool single_from_file() const { return sets.size() == 1 && sets[0].matrix == nullptr; }

    // Half extents in points of data set 0 and the box's pixel tables.
    void set_scales() {
        // Must run again after each change of options->height or width, since the half extents and
        // both pixel tables derive from them. A height of 0.5 with a step of 0.01 gives 0.5 / 0.02
        // = 25 rows on each side of the centre. A step of 0 or less gives 1 instead of a division
        // by zero.
        const SpectrumHeader* h = sets[0].header;
        half_rows = h->step[0] > 0.0f ? truncate_held<int>(options->height / (2.0f * h->step[0])) : 1;
        half_columns = h->step[1] > 0.0f ? truncate_held<int>(options->width / (2.0f * h->step[1])) : 1;
        half_rows = std::max(half_rows, 1);
        half_columns = std::max(half_columns, 1);
        // The number of gaps in the area, matching the scale in draw_block() so that peaks land on
        // their contours. In a box 400 pixels wide with half_columns = 10, points are 20 pixels
        // apart and offset 20 lies on the right edge.
        const double columns = 2.0 * half_columns, rows = 2.0 * half_rows;
        column_pixels.assign(static_cast<std::size_t>(kMagnifyMaxValues), 0);
        row_pixels.assign(static_cast<std::size_t>(kMagnifyMaxValues), 0);
        for (std::size_t i = 0; i < column_pixels.size(); ++i) {
            column_pixels[i] = static_cast<std::int32_t>(std::trunc(static_cast<double>(i) * box.w / columns + box.x + 0.5));
            row_pixels[i] = static_cast<std::int32_t>(std::trunc(static_cast<double>(i) * box.h / rows + box.y + 0.5));
        }
    }

    // The pointer is converted through the data set's own region and rectangle, but the half
    // extents are those of data set 0. Each set therefore shows the same number of points around
    // its own centre.
    Area area_of(const MagnifyDataSet& s, int x, int y) const {
        float fx = 1.0f, fy = 1.0f;
        window_scale_factors(&s.region, &s.rect, &fx, &fy);
        // Rounds to the nearest point. With first_col = 101, fx = 2 and the pointer 51 pixels into
        // the rectangle, trunc(25.5 + 0.5) = 26 gives column 127.
        const int column = truncate_held<int>(static_cast<double>(s.region.first_col) + std::trunc((x - s.rect.x) / fx + 0.5f));
        const int row = truncate_held<int>(static_cast<double>(s.region.first_row) + std::trunc((y - s.rect.y) / fy + 0.5f));
        Area a;
        a.region = Region{row - half_rows, row + half_rows, column - half_columns, column + half_columns};
        // Slightly more than the (2 * half_rows + 1) * (2 * half_columns + 1) values really read.
        // Half extents of 255 give 512 * 2 * 256 = 262144, just within the limit; 256 gives 264196
        // and is refused. The 64-bit constants keep large extents from overflowing.
        const std::int64_t values = (2LL * half_rows + 2) * 2 * (half_columns + 1LL);
        // An area that crosses an edge of the data set is refused as a whole, not clipped, so near
        // the border the box shows no contours of that set.
        a.usable = a.region.first_row >= 1 && a.region.last_row <= s.header->SI[0] && a.region.first_col >= 1 &&
                   a.region.last_col <= s.header->SI[1] && values <= kMagnifyMaxValues;
        return a;
    }

    // The mirrored area of the symmetric box, its values transposed.
    void draw_mirror(std::size_t k, const Area& a) {
        MagnifyDataSet& s = sets[k];
        Region mirrored{};
        sym_mirror_region(s.header, &a.region, &mirrored);
        // Axes of different extents can mirror an area out of the data set.
        if (mirrored.first_row < 1 || mirrored.last_row > s.header->SI[0] || mirrored.first_col < 1 ||
            mirrored.last_col > s.header->SI[1] || mirrored.first_row > mirrored.last_row ||
            mirrored.first_col > mirrored.last_col)
            return;
        std::vector<std::int32_t> block;
        if (!read_area(s, files[k], mirrored, &block)) return;
        const int rows = mirrored.last_row - mirrored.first_row + 1;
        const int columns = mirrored.last_col - mirrored.first_col + 1;
        // Transposing gives the block the same orientation as the directly drawn area, so the two
        // can be compared or laid over each other. On failure nothing is drawn.
        if (matrix_transpose_int(block.data(), rows, columns) != 0) return;
        // Rows and columns change places with the transposition. draw_block() takes just the
        // extents from this region, so counting from 1 is enough.
        const Region shown{1, columns, 1, rows};
        // Red here goes with the blue that draw() uses for the direct contours while the overlay
        // is on.
        if (overlay) draw_block(block, shown, box, s.levels, one_colour(g_named_colours.red), s.smoothing);
        else draw_block(block, shown, mirror_box(), s.levels, s.colours, s.smoothing);
    }

    // Circles (squares for deleted peaks) and names of the peaks in the
    // area of data set 0.
    void draw_peaks(const Area& a) {
        const int n = user_peak_count(options->peaks);
        gr_set_colour(gr_highlight_colour());
        // Record 0 holds the count, so peaks start at 1. The same k indexes the deleted marks.
        for (int k = 1; k <= n; ++k) {
            const UserPeak& p = options->peaks[static_cast<std::size_t>(k)];
            if (user_peak_in_region(a.region, p) == 0) continue;
            // The offset is rounded to the nearest point: w2 = 130.6 in an area starting at column
            // 117 gives 14.1, so entry 14. The clamp keeps the index inside the pixel table.
            const auto ci = static_cast<std::size_t>(std::clamp(static_cast<int>(p.w2 - a.region.first_col + 0.5f), 0,
                                                                static_cast<int>(kMagnifyMaxValues) - 1));
            const auto ri = static_cast<std::size_t>(std::clamp(static_cast<int>(p.w1 - a.region.first_row + 0.5f), 0,
                                                                static_cast<int>(kMagnifyMaxValues) - 1));
            const int px = column_pixels[ci], py = row_pixels[ri];
            if (deleted[static_cast<std::size_t>(k)] != 0) {
                // The square is filled only with at least 9 pixels left to the window's left, top
                // and right edges. The name below is written in either case.
                if (px - window.x >= 9 && py - window.y >= 9 && window.x + window.w - px > 8)
                    gr_fill_rect(px - kDeletedSquare / 2, py - kDeletedSquare / 2, px + kDeletedSquare / 2,
                                 py + kDeletedSquare / 2);
            } else {
                gr_circle_outline(px, py, kPeakCircle);
            }
            gr_text(p.name, px + 8, py + 5);
        }
    }

    void draw_texts(const std::vector<double>& integrals) {
        const GrRect g{box.x, box.y, box.w, box.h};
        // In a box of 20 character widths or less the integrals and the lowest level are left out.
        if (g.w <= 20 * g_draw_geometry.char_width) return;
        const std::vector<std::string> lines = magnify_integral_lines(integrals);
        const int x = box.x + g_draw_geometry.char_width;
        // Lines are stacked upwards, so data set 0 has the bottom line and the others follow above
        // it.
        int y = box.y + box.h - g_draw_geometry.row_height;
        for (std::size_t i = 0; i < lines.size(); ++i, y -= g_draw_geometry.row_height) {
            gr_set_colour(i < sets.size() ? sets[i].colours.words[1] : gr_foreground_colour());
            gr_text(lines[i].c_str(), x, y);
        }
        if (show_lowest) {
            char text[48];
            std::snprintf(text, sizeof text, "lowest = %d", lowest_level());
            gr_set_colour(gr_foreground_colour());
            gr_text(text, x, box.y + g_draw_geometry.char_height / 2);
        }
    }

    // Smallest positive level of data set 0, or 0 when it has none. Levels of 0 and below are
    // skipped: -500, 0, 800 and 400 give 400.
    int lowest_level() const {
        int lowest = 0;
        for (int k = 1; k <= 16; ++k) {
            const std::int32_t v = sets[0].levels.words[k];
            if (v > 0 && (lowest == 0 || v < lowest)) lowest = v;
        }
        return lowest;
    }

    // Builds the complete picture for a pointer position. Later steps paint over earlier ones, so
    // the order matters: contours first, then crosses, peaks, patterns, texts and the frame.
    void draw(int x, int y) {
        gr_clear_rect(&box);
        if (symmetric && !overlay) {
            const GrRect m = mirror_box();
            gr_clear_rect(&m);
        }
        // Four entries suffice, as the text shows three integrals and "..." for a fourth. A set
        // that is skipped below keeps 0.
        std::vector<double> integrals(std::min<std::size_t>(sets.size(), 4), 0.0);
        std::vector<std::int32_t> block;
        Area first_area;
        // Counts down so that data set 0 is drawn last and lies on top of the others.
        for (std::size_t k = sets.size(); k-- > 0;) {
            MagnifyDataSet& s = sets[k];
            const Area a = area_of(s, x, y);
            // Kept even when the area is not usable, because the patterns below are placed by its
            // region.
            if (k == 0) first_area = a;
            if (!a.usable || !read_area(s, files[k], a.region, &block)) continue;
            double sum = 0.0;
            // Summed as double, since 32 bits could overflow. With at most 2^18 values of
            // magnitude up to 2^31 the sum stays within 2^49, which a double holds exactly.
            for (const std::int32_t v : block) sum += v;
            if (k < integrals.size()) integrals[k] = sum;
            const ContourColours colours = overlay ? one_colour(g_named_colours.blue) : s.colours;
            draw_block(block, a.region, box, s.levels, colours, s.smoothing);
            if (symmetric) draw_mirror(k, a);
        }
        draw_cross(box);
        if (symmetric && !overlay) draw_cross(mirror_box());
        if (has_peaks() && first_area.usable) draw_peaks(first_area);
        if (!options->patterns.empty())
            draw_patterns(sets[0].header, &first_area.region, &box, options->patterns.data(),
                          static_cast<int>(options->patterns.size()), options->pattern_options, nullptr, 0, 0);
        draw_texts(integrals);
        gr_set_colour(gr_foreground_colour());
        gr_draw_rect_wh(&box);
        gr_flush();
    }

    // One step for the levels of every data set, used by the keys and by the mouse buttons. It
    // works on the run's own level records, and from the first step on the lowest level is shown
    // in the box.
    void levels(bool up) {
        for (MagnifyDataSet& s : sets) {
            if (up) contour_levels_scale_up(&s.levels, kLevelStepUp, kMagnifyLevelCeiling);
            else contour_levels_scale_down(&s.levels, kLevelStepDown, kMagnifyLevelFloor);
        }
        show_lowest = true;
        loop->force_redraw();
    }

    // "d": the sign of the nearest peak's number; deleted in this run when
    // it was positive.
    void delete_nearest() {
        if (!has_peaks()) return;
        // The search compares the pointer with peak pixels in the object window, not in the
        // magnifier box. The result is used as the record number in options->peaks.
        const int k = plist_nearest_2d(pixels.words, loop->x(), loop->y(), kNearestPeakRadius);
        if (k <= 0 || k >= kPeakPixelEntries) return;
        UserPeak& p = options->peaks[static_cast<std::size_t>(k)];
        // The mark must be taken before the sign changes. Number 7 becomes -7 with mark 1; a
        // second "d" makes it 7 again with mark 0. The record itself stays in the list, and the
        // negative number tells the caller of the deletion.
        deleted[static_cast<std::size_t>(k)] = p.number > 0 ? 1 : 0;
        p.number = static_cast<std::int16_t>(-p.number);
        loop->force_redraw();
    }

    // "g": the nearest peak's name, stored when the prompt is confirmed.
    void rename_nearest() {
        if (!has_peaks()) return;
        const int k = plist_nearest_2d(pixels.words, loop->x(), loop->y(), kNearestPeakRadius);
        if (k <= 0) return;
        UserPeak& p = options->peaks[static_cast<std::size_t>(k)];
        // The prompt works on copies, so a cancelled one leaves the peak's name as it was.
        char old_name[sizeof p.name];
        char answer[sizeof p.name];
        str_copy_n(old_name, p.name, sizeof old_name);
        crosshair_erase();
        if (ask_text("Enter peak name :  ", "Give peak name", old_name, answer, kPeakNameMax, sizeof answer) != 0)
            str_copy_n(p.name, answer, sizeof p.name);
        crosshair_redraw();
        loop->force_redraw();
    }

    void edit_levels() {
        crosshair_erase();
        // One form per data set in turn, each editing the run's own levels, colours and smoothing
        // in place.
        for (MagnifyDataSet& s : sets) edit_contour_levels(s.header->path, &s.levels, &s.colours, &s.smoothing);
        crosshair_redraw();
        loop->force_redraw();
    }

    void extents() {
        crosshair_erase();
        magnify_area_size(sets[0].header, &options->height, &options->width);
        crosshair_redraw();
        // The form writes straight into the options, so the scales have to be derived again before
        // the next draw.
        set_scales();
        loop->show_help();
        loop->force_redraw();
    }

    // Returns false for "e" and "E", which ends the run, and true for every other code, unknown
    // ones included.
    bool key(int code) {
        switch (code) {
            case '+': levels(true); return true;
            case '-': levels(false); return true;
            case 'e': case 'E': return false;
            case 'g': rename_nearest(); return true;
            case 'd': delete_nearest(); return true;
            case 'y': extents(); return true;
            case 'l': edit_levels(); return true;
            case 's':
                symmetric = !symmetric;
                // The overlay needs the symmetric view, so it is dropped with it; switching
                // symmetry on again starts with two separate boxes.
                if (!symmetric) overlay = false;
                loop->force_redraw();
                return true;
            case 'o':
                // Without the symmetric view this key changes nothing and only causes a redraw.
                if (symmetric) overlay = !overlay;
                loop->force_redraw();
                return true;
            case kCtrlK:
                crosshair_erase();
                gr_backing_store_restore();
                crosshair_redraw();
                loop->force_redraw();
                return true;
            default: return true;
        }
    }

    void help() const {
        // The help with peaks is chosen on the same condition under which "d" and "g" have an
        // effect.
        const int sym = single_from_file() ? 1 : 0;
        if (has_peaks()) help_levels_magnify(sym);
        else help_levels_2d(sym);
    }

    void run() {
        // Created at full size in one go because a RunFile can be neither copied nor moved. Entry
        // k belongs to sets[k], and the files close when the magnifier object is destroyed.
        files = std::vector<RunFile>(sets.size());
        set_scales();
        // Computed once for the whole object window. Deleting and renaming leave the positions
        // unchanged, so the table holds for the entire run.
        if (has_peaks()) user_peaks_to_pixels(sets[0].region, window, options->peaks, &pixels);
        std::optional<PlaneCacheBlock> cache;
        // A cache that is already attached is used as it is; otherwise a block owned by this run
        // is attached for its duration.
        if (g_plane_cache.current == nullptr) {
            cache.emplace();
            plane_cache_attach(*cache);
        }
        MagnifierLoop l(window, sets[0].header, sets[0].region, options->cursor, [this] { help(); });
        // Set before the loop starts, since the callbacks request redraws and read the pointer
        // through it.
        loop = &l;
        l.run([this](int code) { return key(code); }, [this](int x, int y) { draw(x, y); },
              [this](int) {
                  // With button 1 down the levels go up, with button 2 down they go down; button 1
                  // wins when both are held.
                  if (gr_button1_down()) levels(true);
                  else if (gr_button2_down()) levels(false);
              });
        loop = nullptr;
    }
};

}  // namespace

int magnify_contours_2d(const GrRect& window, const GrRect& box, std::span<MagnifyDataSet> sets,
                        MagnifyOptions& options) {
    if (sets.empty() || sets[0].header == nullptr) return 0;
    // Surplus data sets are dropped before the header check, so a missing header among them does
    // not stop the run.
    if (sets.size() > static_cast<std::size_t>(kMagnifyMaxDataSets)) sets = sets.first(kMagnifyMaxDataSets);
    for (const MagnifyDataSet& s : sets)
        if (s.header == nullptr) return 0;
    const SpectrumHeader* h = sets[0].header;
    // Three steps are the least that gives a neighbourhood: 3 / 2 truncates to a half extent of 1,
    // an area of 3 x 3 points. The raised values are written to the caller's options.
    options.height = std::max(options.height, 3.0f * h->step[0]);
    options.width = std::max(options.width, 3.0f * h->step[1]);
    ContourMagnifier m;
    m.window = window;
    m.box = box;
    m.sets = sets;
    m.options = &options;
    m.run();
    return 0;
}

// --- viewer objects ---------------------------------------------------------------------

namespace {

// The user-peak list of a viewer peak list (record 0 the count).
std::span<UserPeak> peak_span(UserPeak* peaks) {
    if (peaks == nullptr || peaks[0].number <= 0) return {};
    // The span includes the count record: 5 peaks make 6 records. A null list or a count of 0 or
    // less gives an empty span, which means no peaks.
    return {peaks, static_cast<std::size_t>(peaks[0].number) + 1};
}

}  // namespace

void magnify_object_1d(ViewerObject* object, const GrRect* box, UserPeak* peaks) {
    if (object == nullptr || box == nullptr) return;
    std::vector<MagnifyDataSet> sets;
    for (int i = 0; i < object->data_set_count && i < kMagnifyMaxDataSets; ++i) {
        TraceView* trace = object_1d_data(object, i);
        // Entries without a trace or header are skipped, so positions in sets can differ from the
        // object's data set indices.
        if (trace == nullptr || object_data_header(object, i) == nullptr) continue;
        MagnifyDataSet s;
        s.header = object_data_header(object, i);
        s.region = *object_data_region(object, i);
        s.rect = *object_data_rect(object, i);
        s.trace = trace;
        sets.push_back(s);
    }
    if (sets.empty()) return;
    MagnifyOptions options;
    options.width = sets[0].header->width[0] / 100.0f;
    options.peaks = peak_span(peaks);
    options.patterns = object->patterns;
    magnify_traces_1d(sets[0].rect, *box, sets, options);
}

namespace {

// Null selects the magnifier of this module. Being atomic, it can be exchanged and read from
// different threads without a data race.
std::atomic<Magnify2dRun> g_magnify_2d_run{nullptr};

}  // namespace

// Exchanging returns the earlier run in the same step, so a test can put it back afterwards.
Magnify2dRun magnify_object_2d_set_run(Magnify2dRun run) { return g_magnify_2d_run.exchange(run); }

void magnify_object_2d(ViewerObject* object, const GrRect* box, UserPeak* peaks) {
    // A replacement gets the arguments before any check, so it must cope with null pointers
    // itself.
    if (const Magnify2dRun run = g_magnify_2d_run.load()) return run(object, box, peaks);
    if (object == nullptr || box == nullptr) return;
    std::vector<MagnifyDataSet> sets;
    for (int i = 0; i < object->data_set_count && i < kMagnifyMaxDataSets; ++i) {
        auto* d = dynamic_cast<DataSet2D*>(object->data_sets[i].record.get());
        if (d == nullptr) continue;
        MagnifyDataSet s;
        s.header = object_data_header(object, i);
        s.region = *object_data_region(object, i);
        s.rect = *object_data_rect(object, i);
        // Levels are copied, so steps and edits made in the magnifier leave the object's own
        // contours alone.
        s.levels = *object_contour_levels(object, i);
        s.colours = d->colours;
        s.smoothing = d->axis_record.options[kScaleSmoothing];
        const auto cells = static_cast<std::size_t>(s.header->SI[0]) * static_cast<std::size_t>(s.header->SI[1]);
        // The matrix is used only when it holds every point, because read_area() computes offsets
        // from SI without further checks. Otherwise s.matrix stays null and the values come from
        // the file.
        if (!d->matrix.empty() && d->matrix.size() >= cells) s.matrix = d->matrix.data();
        sets.push_back(s);
    }
    if (sets.empty()) return;
    MagnifyOptions options;
    options.height = sets[0].header->width[0] / 16.0f;
    options.width = sets[0].header->width[1] / 16.0f;
    // The span refers to the caller's records, so deletions and new names appear there directly.
    options.peaks = peak_span(peaks);
    options.patterns = object->patterns;
    magnify_contours_2d(sets[0].rect, *box, sets, options);
}

namespace {

// The cube region of the shown plane: the plane's shown rows and columns on
// its two cube axes, the plane axis fixed at the plane (orientation 0 w1w2,
// 1 w1w3, 2 w2w3).
CubeRegion shown_plane_region(const DataSet3D& c, int orientation) {
    // Cube axes by orientation, rows first. Orientation 1 puts the shown rows on axis 0 and the
    // columns on axis 2, and fixes axis 1 at the plane index.
    static constexpr int kInPlane[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    static constexpr int kPlaneAxis[3] = {2, 1, 0};
    const Region& shown = c.plane_regions[orientation];
    CubeRegion region{};
    region.first[kInPlane[orientation][0]] = shown.first_row;
    region.last[kInPlane[orientation][0]] = shown.last_row;
    region.first[kInPlane[orientation][1]] = shown.first_col;
    region.last[kInPlane[orientation][1]] = shown.last_col;
    region.first[kPlaneAxis[orientation]] = region.last[kPlaneAxis[orientation]] = c.plane_index[orientation];
    return region;
}

}  // namespace

void magnify_plane_3d(ViewerObject* object, const GrRect* box) {
    if (object == nullptr || box == nullptr || object->data_set_count < 1) return;
    auto* c = dynamic_cast<DataSet3D*>(object->data_sets[0].record.get());
    // current_plane indexes the plane arrays and the axis tables, so it must be 0, 1 or 2.
    if (c == nullptr || c->current_plane < 0 || c->current_plane > 2) return;
    const int p = c->current_plane;
    SpectrumHeader* header = &c->plane_headers[p];
    const auto cells = static_cast<std::size_t>(header->SI[0]) * static_cast<std::size_t>(header->SI[1]);
    // The plane is drawn from memory alone, so an empty or incomplete one ends the call here.
    if (cells == 0 || c->planes[p].size() < cells) return;
    // The peaks of the shown plane region, at most one less than the list
    // capacity, with their places in the list.
    std::vector<UserPeak> peaks(1, UserPeak{});
    // source[i] is the place in the 3D list of the peak in peaks[i + 1]; the shift of one comes
    // from the count record. The places ascend.
    std::vector<std::size_t> source;
    const CubeRegion region = shown_plane_region(*c, p);
    // The + 1 accounts for the count record: at most 511 peaks are taken, which makes 512 records.
    for (std::size_t k = 0; k < c->peaks.peaks.size() && source.size() + 1 < kMagnifyPlanePeaks; ++k) {
        const PeakRecord& e = c->peaks.peaks[k];
        if (!cube_region_holds(region, e.w1, e.w2, e.w3)) continue;
        UserPeak u{};
        // Numbers start at 1 and are positive, so a negative number after the run can only come
        // from "d".
        u.number = static_cast<std::int16_t>(source.size() + 1);
        // Maps cube positions to the plane's rows and columns: w1 and w2 for plane 0, w1 and w3
        // for plane 1, w2 and w3 for plane 2.
        u.w1 = p == 2 ? e.w2 : e.w1;
        u.w2 = p == 0 ? e.w2 : e.w3;
        str_copy_n(u.name, e.name, sizeof u.name);
        peaks.push_back(u);
        source.push_back(k);
    }
    peaks[0].number = static_cast<std::int16_t>(source.size());
    MagnifyDataSet s;
    s.header = header;
    s.region = c->plane_regions[p];
    s.rect = object->data_sets[0].rect;
    s.levels = c->levels;
    s.colours = c->colours;
    s.matrix = c->planes[p].data();
    MagnifyOptions options;
    options.height = header->width[0] / 10.0f;
    options.width = header->width[1] / 10.0f;
    // The options refer to this vector's storage, so it must not grow from here until the
    // magnifier returns.
    if (!source.empty()) options.peaks = peaks;
    // Leaves a margin of 2 pixels on each side of the given box.
    const GrRect inner{box->x + 2, box->y + 2, box->w - 4, box->h - 4};
    std::span<MagnifyDataSet> one(&s, 1);
    magnify_contours_2d(s.rect, inner, one, options);
    if (source.empty()) return;
    // Names and deletions back into the 3D list (deleted ones removed last
    // to first so that the places stay valid).
    for (std::size_t k = 0; k < source.size(); ++k)
        str_copy_n(c->peaks.peaks[source[k]].name, peaks[k + 1].name, sizeof c->peaks.peaks[source[k]].name);
    // With places 4 and 9 both deleted, 9 goes first and 4 still fits; the other way round the
    // second peak would have moved to 8. The names had to be copied back before this, while every
    // place was valid.
    for (std::size_t k = source.size(); k-- > 0;)
        if (peaks[k + 1].number < 0) c->peaks.peaks.erase(c->peaks.peaks.begin() + static_cast<std::ptrdiff_t>(source[k]));
    // Set whenever peaks were offered to the magnifier, whether or not one was edited.
    object->data_sets[0].peaks_changed = 1;
}
