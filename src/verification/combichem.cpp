/*
 * Integrates spectra over the boxes of a pattern and manages the parameters of such runs. The
 * parameter record is loaded from three settings entries, edited in a form, saved back, and can be
 * written out as a readable parameter file. For an integral, the scale and noise are derived from
 * the spectrum first; they then go into the box integration, which converts ppm borders to points,
 * clears values below the noise and sums the rest. 1D spectra are read whole, while 2D boxes are
 * summed from cached tiles where the file layout allows it and are otherwise read box by box.
 */
#include "verification/combichem.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "data/cpr_reader.h"
#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "data/io_seg_int.h"
#include "data/korv_par_lib.h"
#include "data/noise.h"
#include "data/region.h"
#include "forms/edit_lib_4.h"
#include "patterns/pattern.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "vuvod/match_cache.h"

namespace {

constexpr const char kResultKey[] = "cc_par_result";
constexpr const char kInputKey[] = "cc_par_input";
constexpr const char kItemsKey[] = "combichem_parameter";
// Thirteen values in a fixed order shared by load and save; a field added or moved in one argument
// list must change in the other and here too.
constexpr const char kItemsFormat[] = "%f %d %f %f %f %f %f %d %d %d %f %d %d";

// Covers exactly the fields of kItemsFormat. It runs after a failed load, so values that were read
// before the failure are replaced as well.
void set_items_default(combichem_parameter* p) {
    p->spare_number = 0.5f;
    p->overwrite = 0;
    p->noise_left = 2.0f;
    p->noise_right = 0.0f;
    p->noise_bottom = 120.0f;
    p->noise_top = 100.0f;
    p->noise_factor = 3.5f;
    p->spare_integer_1 = 1;
    p->spare_integer_2 = 1;
    p->positive_only = 0;
    p->verification_threshold = 1.0f;
    p->verification_mode = 0;
    p->plot_option = 0;
}

// A ppm value as a point index of one axis (truncated, kept in int range).
int box_point(double high_edge, double ppm, double step, double rounding) {
    if (step == 0.0) return 0;
    // Points count down from the high edge, so a higher ppm gives a smaller index. With edge 10,
    // step 0.5 and 7.6 ppm the quotient is 4.8, which gives 4 with rounding 0 and 5 with rounding
    // 0.5. The clamp comes before the cast because converting a double outside the int range is
    // undefined.
    const double v = std::trunc((high_edge - ppm) / step + rounding);
    return static_cast<int>(std::clamp(v, -2.0e9, 2.0e9));
}

// Clears the points below the threshold (T 0: nothing) and sums the rest.
std::int64_t thresholded_sum(std::span<std::int32_t> points, int threshold, int positive_only) {
    // Clipping changes the points in place, so callers pass a copy whenever they need the original
    // values again.
    if (threshold != 0) clip_below_threshold(points, threshold, positive_only);
    std::int64_t sum = 0;
    for (std::int32_t v : points) sum += v;
    return sum;
}

// Tiles of a plain 2D data file through the caller's tile cache: a tile is
// read once into its slot and summed from there by every later box; the
// block reader is opened only when a tile is not cached yet.
struct BoxTileSource {
    SpectrumHeader* header = nullptr;
    int fd = -1;
    SubmatrixCache* cache = nullptr;
    CprReader reader;
    // Set only after a successful open, so the destructor does not close a reader that was never
    // opened.
    bool open = false;

    BoxTileSource(SpectrumHeader* h, int f, SubmatrixCache* c) : header(h), fd(f), cache(c) {}
    // The destructor closes the reader, so a copy would lead to closing it twice.
    BoxTileSource(const BoxTileSource&) = delete;
    BoxTileSource& operator=(const BoxTileSource&) = delete;
    ~BoxTileSource() {
        if (open) cpr_reader_close(&reader);
    }

    // The words of tile s, or null when it cannot be read.
    const std::int32_t* tile(std::int64_t s) {
        // Tiles are looked up by byte offset: with 65536 bytes per tile, tile 3 has key 196608.
        // The comparison does not involve the file, so the cached tiles must belong to the file of
        // this header.
        const std::int64_t key = s * header->submatrix_bytes;
        for (int i = 0; i < cache->in_use; ++i)
            if (cache->keys[static_cast<std::size_t>(i)] == key) return smx_cache_slot(cache, i).data();
        if (!open) {
            // Plain tiles go straight into cache slots, never into the
            // reader's block buffer: it borrows the first slot's words
            // instead of allocating a tile of its own.
            if (cpr_reader_open(header, &reader, fd, smx_cache_slot(cache, 0)) != 0) return nullptr;
            open = true;
        }
        if (cpr_read_block(&reader, s, cache) != 0) return nullptr;
        // The words belong to the cache, and a later read may reuse their slot; use them before
        // asking for the next tile.
        return cpr_reader_block(&reader).data();
    }
};

// A plain, evenly tiled 2D data file at full resolution whose tiles fit the
// slots of cache.
bool box_tiles_usable(const SpectrumHeader& h, int fd, const SubmatrixCache* cache) {
    if (!cache || cache->slot_count < 1 || fd < 0 || h.dim_code != 2 || (h.file_flags & kFbFileCompressedOnly)) return false;
    // Zero sizes are turned away first, because the next line divides by the tile sizes.
    if (h.SI[0] < 1 || h.SI[1] < 1 || h.XDIM[0] < 1 || h.XDIM[1] < 1) return false;
    // An axis must be a whole number of tiles: 1000 points with tiles of 128 leave 104 over, so
    // such a file is read through get_data_2d instead.
    if (h.SI[0] % h.XDIM[0] != 0 || h.SI[1] % h.XDIM[1] != 0) return false;
    const std::int64_t words = static_cast<std::int64_t>(h.XDIM[0]) * h.XDIM[1];
    // A tile must consist of exactly 4 bytes per point, and a cache slot must be large enough to
    // take one whole tile.
    return h.submatrix_bytes == words * 4 && cache->slot_words >= words;
}

// The thresholded sum of rows fr..lr, columns fc..lc (1-based, inclusive,
// inside the spectrum) taken tile by tile; false when a tile cannot be read.
bool box_sum_from_tiles(BoxTileSource& src, const Region& r, int threshold, int positive_only,
                        std::vector<std::int32_t>& row, std::int64_t* sum) {
    const SpectrumHeader& h = *src.header;
    // Tiles are numbered along the columns first: 1024 columns in tiles of 128 give 8 tiles per
    // band, so column tile 3 of band 2 is tile 19.
    const std::int64_t xr = h.XDIM[0], xc = h.XDIM[1], tpb = h.SI[1] / h.XDIM[1];
    *sum = 0;
    for (std::int64_t band = (r.first_row - 1) / xr; band <= (r.last_row - 1) / xr; ++band) {
        // Cuts the region to this band as 0-based half-open rows. For rows 200 to 300 and tiles of
        // 128 rows, band 1 gives 199 to 256 and band 2 gives 256 to 300, 57 + 44 = 101 rows
        // together.
        const std::int64_t i0 = std::max<std::int64_t>(r.first_row - 1, band * xr);
        const std::int64_t i1 = std::min<std::int64_t>(r.last_row, (band + 1) * xr);
        for (std::int64_t tc = (r.first_col - 1) / xc; tc <= (r.last_col - 1) / xc; ++tc) {
            const std::int32_t* t = src.tile(band * tpb + tc);
            if (!t) return false;
            const std::int64_t j0 = std::max<std::int64_t>(r.first_col - 1, tc * xc);
            const std::int64_t j1 = std::min<std::int64_t>(r.last_col, (tc + 1) * xc);
            for (std::int64_t i = i0; i < i1; ++i) {
                const std::int32_t* in = t + (i - band * xr) * xc + (j0 - tc * xc);
                // The row is copied because thresholding would otherwise clear points in the
                // cached tile, and a later box that overlaps this one would then sum altered
                // values.
                row.assign(in, in + (j1 - j0));
                *sum += thresholded_sum(row, threshold, positive_only);
            }
        }
    }
    return true;
}

int integrals_2d(SpectrumHeader* header, int fd, const Pattern& p, int threshold, int positive_only, double scale,
                 std::span<double> out, SubmatrixCache* cache) {
    // A copy of the header is set to full size for get_data_2d, so the caller's header keeps its
    // own reduced size.
    SpectrumHeader reader = *header;
    reader.reduced_size[0] = header->SI[0];
    reader.reduced_size[1] = header->SI[1];
    const double high1 = static_cast<double>(header->low_edge[0]) + header->width[0];
    const double high2 = static_cast<double>(header->low_edge[1]) + header->width[1];
    std::vector<std::int32_t> area;
    // One source serves the whole pattern, so neighbouring boxes share both the cached tiles and
    // the opened reader.
    std::optional<BoxTileSource> tiles;
    if (box_tiles_usable(*header, fd, cache)) tiles.emplace(header, fd, cache);
    // Limited by the output and by the pattern's count, with a negative count taken as 0; the loop
    // also stops at the number of items. Output entries beyond that are not written.
    const std::size_t n = std::min(out.size(), static_cast<std::size_t>(std::max(p.count, 0)));
    for (std::size_t k = 0; k < n && k < p.items.size(); ++k) {
        const PatternItem& box = p.items[k];
        out[k] = 0.0;
        // The high ppm border gives the first point and the low border the last one, here rounded
        // to the nearest point.
        int fr = box_point(high1, box.w1_high, header->step[0], 0.5);
        int lr = box_point(high1, box.w1_low, header->step[0], 0.5);
        int fc = box_point(high2, box.w2_high, header->step[1], 0.5);
        int lc = box_point(high2, box.w2_low, header->step[1], 0.5);
        // The bounds are passed by address, so the check can adjust them before they are used. A
        // negative result skips the box, and its integral stays 0.
        if (segment_check_region_size(header, &fr, &lr, &fc, &lc, kBoxIntegralMaxPoints, nullptr) < 0) continue;
        const Region region{fr, lr, fc, lc};
        if (tiles) {
            std::int64_t sum = 0;
            if (box_sum_from_tiles(*tiles, region, threshold, positive_only, area, &sum))
                out[k] = static_cast<double>(sum) * scale;
            // A tile that cannot be read leaves this box at 0; there is no second attempt through
            // get_data_2d.
            continue;
        }
        area.assign(static_cast<std::size_t>(lr - fr + 1) * static_cast<std::size_t>(lc - fc + 1), 0);
        if (get_data_2d(&reader, &region, fd, area, cache) != 0) continue;
        out[k] = static_cast<double>(thresholded_sum(area, threshold, positive_only)) * scale;
    }
    // Boxes that were skipped do not show in the return value, only as integrals of 0.
    return 1;
}

int integrals_1d(SpectrumHeader* header, const Pattern& p, int threshold, int positive_only, double scale,
                 std::span<double> out) {
    const std::size_t n = std::min(out.size(), static_cast<std::size_t>(std::max(p.count, 0)));
    // Zeroed before the reading starts, so the -1 returns below leave zeros rather than old
    // values.
    std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n), 0.0);
    if (header->SI[0] < 1) return -1;
    std::vector<std::int32_t> points(static_cast<std::size_t>(header->SI[0]), 0);
    if (io_read_1d(header, points) != 0) return -1;
    const double high = static_cast<double>(header->low_edge[0]) + header->width[0];
    std::vector<std::int32_t> range;
    for (std::size_t k = 0; k < n && k < p.items.size(); ++k) {
        const PatternItem& box = p.items[k];
        // A 1D box keeps its range in the w2 fields although the spectrum's axis has index 0. No
        // rounding is added and the upper point is excluded: with edge 10 and step 0.5, a box from
        // 9 to 8 ppm gives 2 and 4, thus points 2 and 3, unless the check below moves them.
        int lower = box_point(high, box.w2_high, header->step[0], 0.0);
        int upper = box_point(high, box.w2_low, header->step[0], 0.0);
        segment_check_region_size(header, nullptr, nullptr, &lower, &upper, kBoxIntegralMaxPoints, nullptr);
        // Copied out of the full row, since clipping one box must not alter the points of an
        // overlapping one.
        range.assign(points.begin() + lower, points.begin() + upper);
        out[k] = static_cast<double>(thresholded_sum(range, threshold, positive_only)) * scale;
    }
    return 1;
}

}  // namespace

// --- parameter record --------------------------------------------------------------------------

void combichem_parameter_load(combichem_parameter* p) {
    if (!p) return;
    // Every number 0, every text empty.
    *p = combichem_parameter{};
    p->spare_number = p->intensity_scale = 0.0f;
    p->noise_left = p->noise_right = p->noise_bottom = p->noise_top = p->noise_factor = 0.0f;
    p->spare_integer_1 = p->spare_integer_2 = 0;
    p->verification_threshold = 0.0f;
    // The three settings entries fall back to their defaults separately, so a missing path does
    // not discard the stored numbers.
    if (settings_load(kResultKey, "%s", p->result_path) != 0)
        str_copy_n(p->result_path, "result_path", sizeof p->result_path);
    if (settings_load(kInputKey, "%s", p->input_file) != 0) str_copy_n(p->input_file, "combi.txt", sizeof p->input_file);
    if (settings_load(kItemsKey, kItemsFormat, &p->spare_number, &p->overwrite, &p->noise_left, &p->noise_right,
                      &p->noise_bottom, &p->noise_top, &p->noise_factor, &p->spare_integer_1, &p->spare_integer_2,
                      &p->positive_only, &p->verification_threshold, &p->verification_mode, &p->plot_option) != 0)
        set_items_default(p);
    // Open mode, intensity scale and plot path are derived here and not saved. Changing overwrite
    // or result_path in a loaded record therefore does not update them until the next load.
    str_copy_n(p->result_open_mode, p->overwrite != 0 ? "w" : "a", sizeof p->result_open_mode);
    p->intensity_scale = 0.000001f;
    const std::string plots = std::string(p->result_path) + "/plots";
    str_copy_n(p->plot_path, plots, sizeof p->plot_path);
}

void combichem_parameter_save(const combichem_parameter* p) {
    if (!p) return;
    settings_save(kResultKey, "%s", static_cast<const char*>(p->result_path));
    settings_save(kInputKey, "%s", static_cast<const char*>(p->input_file));
    settings_save(kItemsKey, kItemsFormat, p->spare_number, p->overwrite, p->noise_left, p->noise_right,
                  p->noise_bottom, p->noise_top, p->noise_factor, p->spare_integer_1, p->spare_integer_2,
                  p->positive_only, p->verification_threshold, p->verification_mode, p->plot_option);
}

int combichem_edit_parameters(int form) {
    combichem_parameter p;
    // The full record is loaded before the form opens, because saving writes the complete set and
    // would otherwise overwrite fields that the form did not change.
    combichem_parameter_load(&p);
    const int ok = form == 1 ? ask_plot_path(&p) : edit_fragment_result_output(&p);
    if (ok <= 0) return 0;
    combichem_parameter_save(&p);
    return 1;
}

// --- box integrals -----------------------------------------------------------------------------

void spectrum_scale_and_noise(SpectrumHeader* header, int fd, const combichem_parameter* p, double* scale,
                              double* noise) {
    // Without parameters the scale is 0. The noise stays 0 for a noise factor of 0, which the
    // summing later takes as no threshold.
    double s = p ? p->intensity_scale : 0.0;
    double t = 0.0;
    if (header && p && p->noise_factor != 0.0f)
        t = data_region_noise(header, p->noise_bottom, p->noise_top, p->noise_left, p->noise_right, p->positive_only,
                              p->noise_factor, fd, 1);
    int nc = 0;
    // The scale is multiplied by 2 to the power nc: 3 turns 0.000001 into 0.000008, and -2 divides
    // it by 4. If nc cannot be read, the scale stays as it was.
    if (header && par_read_nc_proc(header, &nc) == 0) s = nc >= 1 ? s * std::ldexp(1.0, nc) : s / std::ldexp(1.0, -nc);
    if (scale) *scale = s;
    if (noise) *noise = t;
}

int pattern_box_integrals(SpectrumHeader* header, int fd, const Pattern* pattern, const combichem_parameter* p,
                          double scale, double noise, std::span<double> out, SubmatrixCache* cache) {
    if (!header || !pattern) {
        std::fill(out.begin(), out.end(), 0.0);
        return -1;
    }
    // The noise is truncated, so a level below 1 becomes 0 and switches thresholding off. The
    // clamp keeps the cast within the int range.
    const int threshold = static_cast<int>(std::clamp(std::trunc(noise), -2.0e9, 2.0e9));
    const int positive_only = p ? p->positive_only : 0;
    if (header->dim_code == 1) return integrals_1d(header, *pattern, threshold, positive_only, scale, out);
    return integrals_2d(header, fd, *pattern, threshold, positive_only, scale, out, cache);
}

double pattern_total_integral(const Pattern* pattern, const char* path) {
    if (!pattern || !path || pattern->count < 1) return 0.0;
    // Fixed values are used instead of the saved settings, so the total does not change with what
    // the user last entered. The scale of 1 replaces the usual 0.000001.
    combichem_parameter fixed{};
    fixed.intensity_scale = 1.0f;
    fixed.noise_left = 2.0f;
    fixed.noise_right = 0.0f;
    fixed.noise_bottom = 120.0f;
    fixed.noise_top = 100.0f;
    fixed.noise_factor = 3.0f;
    fixed.positive_only = 0;
    std::vector<PatternScore> row(1);
    row[0].box_count = pattern->count;
    // The result row is sized for the pattern before the run, with one value per box. A failed run
    // returns 0.0, which a caller cannot tell from a true total of 0.
    row[0].values.assign(static_cast<std::size_t>(pattern->count), 0.0);
    if (!run_integrate_spectrum(path, fixed, {pattern}, &row)) return 0.0;
    double sum = 0.0;
    for (double v : row[0].values) sum += v;
    return sum;
}

void pattern_set_item_names(Pattern* pattern, const char* text) {
    // The same text goes to the counted items, cut to the size of the name field where it is
    // longer.
    if (!pattern || !text) return;
    for (std::size_t k = 0; k < pattern->items.size() && static_cast<int>(k) < pattern->count; ++k)
        str_copy_n(pattern->items[k].name, text, sizeof pattern->items[k].name);
}

// --- parameter file of a run -------------------------------------------------------------------

namespace {

// Indexed directly by plot_option, so the order of the texts must follow the option numbers 0 to
// 5.
constexpr const char* kPlotOptionTexts[] = {"no plots",           "plot all spectra",          "plot reference spectra",
                                            "plot verified spectra", "plot non-verified spectra", "plot un-clear spectra"};
constexpr std::size_t kParameterValueChars = 49;

// The key lines of the file; a value beyond its field is kept whole and
// named in too_long, so that the file is refused rather than cut. The result
// path is written whole: the reader takes the folder from where it found the
// file, so the line is a record that no field has to hold.
struct KeyLines {
    std::vector<std::string> names;
    std::vector<std::string> values;
    std::string too_long;
    void add(const char* name, std::string value, bool whole = false) {
        names.emplace_back(name);
        // Only the first value that is too long is remembered, since one is enough to refuse the
        // file and name the cause.
        if (!whole && value.size() > kParameterValueChars && too_long.empty()) too_long = name;
        values.push_back(std::move(value));
    }
    void add_float(const char* name, double v, const char* unit) {
        char text[64];
        std::snprintf(text, sizeof text, "%f%s", v, unit);
        add(name, text);
    }
};

void add_autopat_keys(KeyLines* k, int dimension) {
    if (dimension == 1) {
        float e = 0, ar = 0, al = 0;
        // Without stored settings for the dimension no lines are added, so the file leaves these
        // keys out instead of showing zeros.
        if (settings_load("autopat_1d.txt", "%f %f %f", &e, &ar, &al) != 0) return;
        k->add_float("peak_epsilon", e, " ppm");
        k->add_float("Minimum_aromatic_box_size", ar, " ppm");
        k->add_float("Minimum_aliphatic_box_size", al, " ppm");
    } else if (dimension == 2) {
        float v[6] = {};
        if (settings_load("autopat_2d.txt", "%f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 0)
            return;
        // The names stand in the order in which the six values are stored, because they are paired
        // by index.
        const char* names[] = {"peak_epsilon_in_w1",
                               "peak_epsilon_in_w2",
                               "Minimum_aromatic_box_size_in_w1",
                               "Minimum_aromatic_box_size_in_w2",
                               "Minimum_aliphatic_box_size_in_w1",
                               "Minimum_aliphatic_box_size_in_w2"};
        for (int i = 0; i < 6; ++i) k->add_float(names[i], v[i], " ppm");
    }
}

}  // namespace

int zanthe_parameter_write(int dimension) {
    combichem_parameter p;
    combichem_parameter_load(&p);
    char name[kFileNameSize] = {};
    const std::string full = std::string(p.result_path) + "/Zanthe.parameter";
    // A path that does not fit the buffer, including its end mark, is refused, as a shortened one
    // would name a different file.
    if (full.size() >= sizeof name) return -1;
    str_copy_n(name, full, sizeof name);
    KeyLines k;
    k.add("Result_path", p.result_path, true);
    k.add("Overwrite_all_files", p.overwrite ? "YES" : "NO");
    k.add_float("Noise_area(left_border)", p.noise_left, "");
    k.add_float("Noise_area(right_border)", p.noise_right, "");
    k.add_float("Noise_area(bottom_border)", p.noise_bottom, "");
    k.add_float("Noise_area(top_border)", p.noise_top, "");
    k.add_float("Noise_factor", p.noise_factor, "");
    k.add("Use_positive_signals_only", p.positive_only ? "YES" : "NO");
    k.add("Verification_mode", p.verification_mode == 1 ? "use ref_int pattern" : "simple thresholding");
    k.add_float("Verification threshols", p.verification_threshold, " %");
    // An option outside 0 to 5 has no text, so its line is left out.
    if (p.plot_option >= 0 && p.plot_option <= 5) k.add("Plot_options", kPlotOptionTexts[p.plot_option]);
    add_autopat_keys(&k, dimension);
    // Checked before the file is opened for writing, so an existing parameter file stays as it is
    // when a value is refused.
    if (!k.too_long.empty()) {
        const std::string text = std::string(name) + " not written:\nthe value of " + k.too_long + " is longer than " +
                                 std::to_string(kParameterValueChars) + " characters";
        msg_info(text.c_str());
        return -1;
    }
    // The pointers refer to strings owned by k and are collected after the last add, since a
    // growing vector may move its strings. A null pointer ends both lists.
    std::vector<const char*> names, values;
    for (std::size_t i = 0; i < k.names.size(); ++i) {
        names.push_back(k.names[i].c_str());
        values.push_back(k.values[i].c_str());
    }
    names.push_back(nullptr);
    values.push_back(nullptr);
    // The function refers to local lists and the name buffer, so it must run before this function
    // returns, as it does in the call below.
    const auto write = [&](std::FILE* f) {
        write_text_header(f, "Zanthe_Parameters", name);
        write_header_values(f, names.data(), values.data());
        return true;
    };
    // Only a result of 1 counts as written; other results become -1.
    return io_ask_replace_file("Zanthe parameter file", name, 0, nullptr, write) == 1 ? 0 : -1;
}
