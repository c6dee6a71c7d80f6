// The indirect covariance tool: settings, spectrum choice, axis mapping,
// computation, display and storage of the result.
#include "peaks/Viewer_measure_covariance.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_base_2.h"
#include "data/korv_par_lib.h"
#include "data/region.h"
#include "display/display_types.h"
#include "display/window_lib.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_4.h"
#include "numerics/math_lib_cov.h"
#include "peaks/Viewer_measure_select.h"
#include "peaks/peak_define.h"
#include "peaks/peak_report.h"
#include "peaks/prep_data.h"
#include "toolkit/err_lib.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

// Multiplies the matrix of one or two 2D spectra into a covariance spectrum, shows it as a new
// viewer object and stores it on request. The callback at the end drives the steps: settings form,
// spectrum choice, loading, F2 mapping, computation, scaling to int32, display and saving.
// CovarianceInput carries the chosen objects, header copies and working matrices between them. The
// order matters: the F2 axes must agree before the product is formed, and the viewer matrices may
// be released only after the working copies exist.
constexpr int kT1NoiseRows = 30;
constexpr double kScaleTop = 1000000.0;
// The levels are in units of the scaled result. With the largest value brought to kScaleTop, one
// step is 10 percent of it.
constexpr std::int32_t kLevelStep = 100000;
constexpr int kLevelCount = 17;
// Octal: owner and group may read, write and enter the folder, others may read and enter.
constexpr int kFolderMode = 0775;
constexpr std::int32_t kCovarianceFbVersion = 4719;

// Gives null for a missing object, an object without data sets, or a first record that is not 2D.
// The object keeps ownership of the record.
DataSet2D* data_2d(ViewerObject* o) {
    return o != nullptr && o->data_set_count > 0 ? dynamic_cast<DataSet2D*>(o->data_sets[0].record.get()) : nullptr;
}

// The factors are widened before the multiplication, so a large matrix does not overflow int. A
// size of zero or less counts as no cells, which callers treat as failure.
std::size_t cells_of(const SpectrumHeader& h) {
    return h.SI[0] > 0 && h.SI[1] > 0 ? static_cast<std::size_t>(h.SI[0]) * static_cast<std::size_t>(h.SI[1]) : 0;
}

// ppm per point of an axis index.
double step_of(const SpectrumHeader& h, int k) { return h.SI[k] > 0 ? h.width[k] / h.SI[k] : 0.0; }

// Both axes of index k alike within the step of the first header.
bool axes_alike(const SpectrumHeader& a, const SpectrumHeader& b, int k) {
    // A width of 10 ppm over 1000 points allows a difference of 0.01 ppm. The step comes from a
    // alone, so swapping the headers can change the answer; without points the step is 0 and the
    // values must be equal.
    const double step = std::fabs(step_of(a, k));
    return std::fabs(a.width[k] - b.width[k]) <= step && std::fabs(a.low_edge[k] - b.low_edge[k]) <= step;
}

// Copies one row-major int32 matrix column by column into its mapped place.
void map_matrix(const SpectrumHeader& source, const SpectrumHeader& common, std::span<const std::int32_t> data,
                std::vector<std::int32_t>* out, int f2_points) {
    const int rows = source.SI[0], columns = source.SI[1];
    // Points are counted from 1. The caller has filled out with zeros, so target columns that no
    // source column reaches stay 0. If two source columns fall on the same target, the later one
    // overwrites the earlier; they are not added.
    for (int c = 1; c <= columns; ++c) {
        float value = 0.0f;
        std::int32_t target = 0;
        if (unit_point_to_value(&source, 2, static_cast<float>(c), &value) != 0) continue;
        if (unit_value_to_point_int(&common, 2, value, &target) != 0) continue;
        if (target < 1 || target > f2_points) continue;
        for (int r = 0; r < rows; ++r) {
            // Points start at 1 and memory at 0, hence c - 1: row index 2 and point 3 of 1024
            // columns is element 2 * 1024 + 2 = 2050. Where the data is too short, the target
            // keeps its zero.
            const std::size_t from = static_cast<std::size_t>(r) * columns + (c - 1);
            if (from < data.size())
                (*out)[static_cast<std::size_t>(r) * f2_points + (target - 1)] = data[from];
        }
    }
}

// The row-major doubles of an int32 matrix.
void to_doubles(std::span<const std::int32_t> from, double* to) {
    // The target must already have room for from.size() values. Each int32 is represented exactly
    // as a double.
    std::copy(from.begin(), from.end(), to);
}

// The levels go to the last data set of the object. Word 0 holds the count, words 1 to 8 the
// levels 100000 to 800000, and words 9 to 16 the same levels negated.
void set_result_levels(ViewerObject* o) {
    ContourLevels* levels = object_contour_levels(o, o->data_set_count - 1);
    if (levels == nullptr) return;
    *levels = ContourLevels{};
    levels->words[0] = kLevelCount;
    for (int k = 1; k <= 8; ++k) {
        levels->words[k] = kLevelStep * k;
        levels->words[8 + k] = -kLevelStep * k;
    }
}

// The chosen spectra and their matrices for the computation.
struct CovarianceInput {
    // Equal pointers mean that a single spectrum is in use. The later steps test this to avoid
    // preparing or mapping the same data twice.
    ViewerObject* first = nullptr;
    ViewerObject* second = nullptr;
    // These are copies, so the mapping can change SI[1] here without touching the headers in the
    // viewer.
    SpectrumHeader h1{}, h2{};
    std::vector<std::int32_t> m1, m2;  // row-major F1 x F2 (m2 empty for one spectrum)
};

// Forces the options that depend on the mode, in run only. The pair product always equalises and
// takes no square root; a single spectrum is not equalised but keeps the square root setting.
bool choose_spectra(ShellRecord* shell, CovarianceSettings* run, CovarianceInput* in) {
    if (run->mode == kCovarianceIndirect) {
        run->equalise = 1;
        run->square_root = 0;
        return select_spectrum_pair(shell, &in->first, &in->second, kKind2D, kKind2D, kCovariancePairQuestion,
                                    kCovariancePairClick1, kCovariancePairClick2, kCovariancePairLoad1,
                                    kCovariancePairLoad2) == 0;
    }
    run->equalise = 0;
    if (select_one_spectrum(shell, &in->first, kKind2D, kCovarianceOneQuestion, kCovarianceOneClick,
                            kCovarianceOneLoad) != 0)
        return false;
    in->second = in->first;
    return true;
}

// Whole matrices in memory, t1 noise removed when asked. false after a
// message.
bool prepare_matrices(ShellRecord* shell, const CovarianceSettings& run, CovarianceInput* in) {
    ViewerObject* objects[2] = {in->first, in->second};
    // One object chosen for both roles is handled once, otherwise its t1 noise would be removed
    // twice.
    const int n = in->first == in->second ? 1 : 2;
    for (int k = 0; k < n; ++k) {
        if (prep_ensure_full_data(objects[k]) != 0) return false;
        if (run.t1_noise) {
            const SpectrumHeader* h = object_data_header(objects[k], 0);
            // The region covers rows 1 to 30 over the whole F2 width. The removal comes before the
            // copies below, so that m1 and m2 receive the treated data.
            const Region region{1, kT1NoiseRows, 1, h != nullptr ? h->SI[1] : 1};
            prep_remove_t1_noise(objects[k], &region, 0);
        }
    }
    redraw_viewer(nullptr, shell, nullptr);
    place_new_object(shell, 0);
    invalidate_layout(shell_viewer_state(shell));
    for (int k = 0; k < n; ++k) {
        DataSet2D* d = data_2d(objects[k]);
        const std::size_t cells = d != nullptr ? cells_of(d->header) : 0;
        // A buffer shorter than the header promises is refused, because the copy below takes
        // exactly SI[0] x SI[1] values.
        if (cells == 0 || d->matrix.size() < cells) return false;
        (k == 0 ? in->m1 : in->m2).assign(d->matrix.begin(), d->matrix.begin() + static_cast<std::ptrdiff_t>(cells));
    }
    return true;
}

// The F2 axes made compatible (mapped when the user agrees). false stops.
bool make_compatible(const CovarianceSettings& run, CovarianceInput* in) {
    if (in->first == in->second) return true;
    const int check = covariance_axes_check(run.mode, &in->h1, &in->h2);
    if (check == 0) return true;
    if (check < 0) {
        clear_info_line();
        msg_info(kCovarianceOnlyXX);
        return false;
    }
    // Check 1 means equal point counts on different ppm ranges, 2 means different point counts.
    // Any answer but 1 stops the command.
    if (ask_yes_no(check == 1 ? kCovarianceMapSameSize : kCovarianceMapOtherSize) != 1) {
        clear_info_line();
        return false;
    }
    std::vector<std::int32_t> a, b;
    int f2 = 0;
    if (map_f2_axes(&in->h1, &in->h2, in->m1, in->m2, &a, &b, &f2) != 0) {
        clear_info_line();
        msg_info(kCovarianceMapFailed);
        return false;
    }
    in->m1 = std::move(a);
    in->m2 = std::move(b);
    // Only the column count is updated. In the pair mode the result takes both of its axes from
    // F1, so the F2 range of these headers is no longer needed.
    in->h1.SI[1] = f2;
    in->h2.SI[1] = f2;
    return true;
}

// The data sets give their matrices back once the work copies exist.
void release_matrices(CovarianceInput* in) {
    // If both pointers name one object, the second pass just swaps an already empty matrix. The
    // swap gives the memory back, which clear() would not have to do.
    for (ViewerObject* o : {in->first, in->second})
        if (DataSet2D* d = data_2d(o)) std::vector<std::int32_t>().swap(d->matrix);
}

// Shows the scaled result as a new object; false after a message.
bool show_result(ShellRecord* shell, const SpectrumHeader& header, std::span<const std::int32_t> matrix,
                 const char* title) {
    ViewerObject* o = new_derived_object(shell, &header, kKind2D, 0, 0, matrix, title);
    if (o == nullptr) {
        msg_info(kCovarianceNoDisplayMemory);
        return false;
    }
    // The levels have to be in place before the redraw below draws the new object.
    set_result_levels(o);
    place_new_object(shell, 1);
    invalidate_layout(shell_viewer_state(shell));
    redraw_viewer(nullptr, shell, nullptr);
    return true;
}

}  // namespace

// --- settings ----------------------------------------------------------------------------

std::string covariance_default_folder() {
    // Without a home directory the path starts at the root, as /cov/1/pdata/1.
    const char* home = home_dir();
    return std::string(home != nullptr ? home : "") + "/cov/1/pdata/1";
}

CovarianceSettings covariance_settings_load() {
    CovarianceSettings s;
    // The fields are read in the order in which covariance_settings_save writes them; both calls
    // share one format, so change them together. On failure the whole record is reset, so no
    // partly read values remain.
    if (settings_load(kCovarianceKey, kCovarianceFormat, &s.square_root, &s.mode, &s.mean_centring, &s.equalise,
                      &s.t1_noise, &s.line_shape, &s.save, &s.folder) != 0) {
        s = CovarianceSettings{};
        s.folder = covariance_default_folder();
        return s;
    }
    // The stored number may lie outside the known modes. A 7, for example, becomes kCovarianceF1,
    // the highest one.
    s.mode = std::clamp(s.mode, kCovarianceIndirect, kCovarianceF1);
    return s;
}

void covariance_settings_save(const CovarianceSettings& s) {
    settings_save(kCovarianceKey, kCovarianceFormat, s.square_root, s.mode, s.mean_centring, s.equalise, s.t1_noise,
                  s.line_shape, s.save, s.folder.c_str());
}

// --- axes ------------------------------------------------------------------------------------

int covariance_axes_check(int mode, const SpectrumHeader* first, const SpectrumHeader* second) {
    if (mode == kCovarianceF1)
        return first->SI[1] == second->SI[1] && axes_alike(*first, *second, 0) ? 0 : -1;
    // The point count is tested first, so unequal counts give 2 whatever the ppm ranges are. Equal
    // counts give 1 when width or low edge differ by more than one step.
    if (first->SI[1] != second->SI[1]) return 2;
    return axes_alike(*first, *second, 1) ? 0 : 1;
}

int map_f2_axes(const SpectrumHeader* first, const SpectrumHeader* second, std::span<const std::int32_t> first_data,
                std::span<const std::int32_t> second_data, std::vector<std::int32_t>* first_mapped,
                std::vector<std::int32_t>* second_mapped, int* f2_points) {
    first_mapped->clear();
    second_mapped->clear();
    // The common axis spans both spectra: ranges of 0.0 to 10.0 and -0.5 to 9.0 ppm give -0.5 to
    // 10.0.
    const double high = std::max(first->width[1] + first->low_edge[1], second->width[1] + second->low_edge[1]);
    const double low = std::min(first->low_edge[1], second->low_edge[1]);
    // The coarser axis supplies the point count, because a finer grid would leave empty columns
    // between the mapped ones. In the example, 10 ppm over 1000 points (0.01) beats 9.5 ppm over
    // 1900 (0.005), and the common step becomes 10.5 / 1000 = 0.0105.
    SpectrumHeader common = step_of(*first, 1) > step_of(*second, 1) ? *first : *second;
    common.width[1] = static_cast<float>(high - low);
    common.low_edge[1] = static_cast<float>(low);
    common.step[1] = common.SI[1] > 0 ? common.width[1] / static_cast<float>(common.SI[1]) : 0.0f;
    const int f2 = common.SI[1];
    if (f2 <= 0) return -1;
    try {
        // Negative row counts are raised to 0 before the cast, which would otherwise turn them
        // into huge sizes. The zeros also serve as the value of unmapped columns.
        first_mapped->assign(static_cast<std::size_t>(std::max(first->SI[0], 0)) * f2, 0);
        second_mapped->assign(static_cast<std::size_t>(std::max(second->SI[0], 0)) * f2, 0);
    } catch (const std::bad_alloc&) {
        // The first allocation may have succeeded before the second failed, so both are given
        // back.
        std::vector<std::int32_t>().swap(*first_mapped);
        std::vector<std::int32_t>().swap(*second_mapped);
        return -1;
    }
    // Both matrices use the same grid, so that equal column numbers stand for equal ppm when the
    // product sums over them.
    map_matrix(*first, common, first_data, first_mapped, f2);
    map_matrix(*second, common, second_data, second_mapped, f2);
    *f2_points = f2;
    return 0;
}

// --- computation -------------------------------------------------------------------------------

double covariance_compute(int mode, int square_root, std::vector<double>& x, int x_rows, std::vector<double>& y,
                          int y_rows, int columns, std::vector<double>* out, int* out_rows, int* out_cols,
                          const char** title, int mean_centring, int equalise) {
    // A negative value asks for the default of the mode: on for the pair product, off for a single
    // spectrum.
    if (equalise < 0) equalise = mode == kCovarianceIndirect ? 1 : 0;
    const auto start = std::chrono::steady_clock::now();
    auto print_time = [&start] {
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        peak_report(kCovarianceTimeLine, seconds.count());
    };
    double largest = 0.0;
    if (mode == kCovarianceIndirect) {
        *title = kCovarianceTitleXY;
        // The sum runs over the shared columns, so x and y must have the same number of them. The
        // result relates the rows of x to the rows of y.
        largest = indirect_covariance_matrix(x.data(), x_rows, columns, y.data(), y_rows, *out, out_rows, out_cols,
                                             mean_centring, equalise);
        print_time();
    } else if (square_root) {
        *title = mode == kCovarianceF2 ? kCovarianceTitleXXtSqrt : kCovarianceTitleXtXSqrt;
        morvena_info(kCovarianceSvdInProgress);
        // mean_centring and equalise do not reach this branch. The last argument selects the
        // direction, 0 for F2 and 1 for F1.
        largest = indirect_covariance(x.data(), x_rows, columns, *out, out_rows, out_cols, mode == kCovarianceF2 ? 0 : 1);
    } else if (mode == kCovarianceF2) {
        *title = kCovarianceTitleXXt;
        // x is passed for both factors. y is read only by the pair product, so it may be empty in
        // the other modes.
        largest = indirect_covariance_matrix(x.data(), x_rows, columns, x.data(), x_rows, *out, out_rows, out_cols,
                                             mean_centring, equalise);
        print_time();
    } else {
        *title = kCovarianceTitleXtX;
        largest = covariance_scaled(x.data(), x_rows, columns, x.data(), columns, *out, out_rows, out_cols, mean_centring,
                                    equalise);
        print_time();
    }
    return largest;
}

std::vector<std::int32_t> covariance_scale(std::span<const double> values, double largest) {
    std::vector<std::int32_t> out(values.size());
    // largest must be positive and finite, which the caller checks. With largest 250.0 the factor
    // is 4000, and -12.3456 becomes -49382.4, cut towards zero to -49382.
    const double factor = kScaleTop / largest;
    for (std::size_t i = 0; i < values.size(); ++i)
        out[i] = static_cast<std::int32_t>(std::trunc(values[i] * factor));
    return out;
}

SpectrumHeader covariance_result_header(int mode, const SpectrumHeader* first, const SpectrumHeader* second, int rows,
                                        int columns) {
    // Modes 0 and 1: rows follow F1 of the first, columns F1 of the second;
    // mode 2: rows follow F2 of the first, columns F2 of the second.
    const bool by_columns = mode == kCovarianceF1;
    // The copied header is the one whose axis already sits in the right place, so just the other
    // axis has to be filled in. Fields not set below, such as the path, also come from this
    // spectrum.
    SpectrumHeader h = by_columns ? *second : *first;
    const SpectrumHeader& other = by_columns ? *first : *second;
    const int to = by_columns ? 0 : 1;
    const int from = by_columns ? 1 : 0;
    h.width[to] = other.width[from];
    h.low_edge[to] = other.low_edge[from];
    h.SF[to] = other.SF[from];
    h.step[to] = other.step[from];
    h.hz_per_point[to] = other.hz_per_point[from];
    // The sizes come from the computed matrix. XDIM of one row by all columns describes a plain
    // row-by-row layout without smaller blocks.
    h.SI[0] = rows;
    h.SI[1] = columns;
    h.XDIM[0] = 1;
    h.XDIM[1] = columns;
    return h;
}

// --- storage -------------------------------------------------------------------------------------

int covariance_save(const SpectrumHeader* result, std::span<const std::int32_t> matrix, const char* folder,
                    const char* first_path, const char* second_path) {
    SpectrumHeader h = *result;
    const std::string path = std::string(folder) + "/2rr";
    std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
    // Taken from the stored text rather than from path, since snprintf may have shortened it.
    h.path_length = static_cast<std::int32_t>(std::strlen(h.path));
    h.version = kCovarianceFbVersion;
    h.XDIM[0] = 1;
    h.XDIM[1] = h.SI[1];
    h.BYTORDP = static_cast<std::uint32_t>(io_host_byte_order());
    if (io_make_dirs(folder, kFolderMode) != 0) {
        file_error(kCovarianceFolderFailed, folder);
        return -1;
    }
    file_history_add(path.c_str(), kCovarianceHistoryNote);
    const auto bytes = static_cast<std::int64_t>(matrix.size()) * 4;
    char text[kFbPathSize + 128];
    // Each value takes 4 bytes, so 1000 x 1000 points must report 4000000 written. A short write
    // counts as failure.
    if (io_write_data_file(&h, path.c_str(), matrix, bytes, 1) != bytes) {
        std::snprintf(text, sizeof text, kCovarianceWriteFailed, static_cast<int>(bytes), path.c_str());
        msg_info(text);
        return -1;
    }
    // The data, this header and the processing parameters are written in turn. A failure ends the
    // save at that step, and the files written before it stay in the folder.
    if (fb_write(&h) != 0) {
        std::snprintf(text, sizeof text, kCovarianceFbFailed, folder);
        msg_info(text);
        return -1;
    }
    if (par_write_procs_2d(&h) < 0) {
        std::snprintf(text, sizeof text, kCovarianceProcsFailed, folder);
        msg_info(text);
        return -1;
    }
    // Each path takes the place of a placeholder in the format, so the sum of the three lengths is
    // enough. The extra 1 below is the string's own terminator, and the resize drops the unused
    // tail.
    std::string title(std::strlen(kCovarianceTitleText) + std::strlen(first_path) + std::strlen(second_path), '\0');
    std::snprintf(title.data(), title.size() + 1, kCovarianceTitleText, first_path, second_path);
    title.resize(std::strlen(title.c_str()));
    write_title_file(folder, title.c_str());
    return 0;
}

// --- the command -----------------------------------------------------------------------------

void indirect_covariance_tool_cb(plat::Window, void* window, void*) {
    auto* shell = static_cast<ShellRecord*>(window);
    if (shell_viewer_state(shell) == nullptr) return;
    CovarianceSettings s = covariance_settings_load();
    std::vector<char> folder(kSettingsTextSize, '\0');
    std::snprintf(folder.data(), folder.size(), "%s", s.folder.c_str());
    // The settings passed as nullptr are not edited here, so s keeps their loaded values for the
    // save below. Any result other than 1 leaves the stored settings as they were.
    if (edit_covariance(&s.mode, &s.square_root, nullptr, nullptr, &s.t1_noise, nullptr, &s.save, folder) != 1) return;
    s.folder = folder.data();
    covariance_settings_save(s);

    // The values forced for this run go into a copy made after saving, so they do not get into the
    // stored settings.
    CovarianceSettings run = s;
    run.mean_centring = 1;
    CovarianceInput in;
    if (!choose_spectra(shell, &run, &in)) return;
    const CommandClaim claim(shell, kCommandBusy, 0);
    if (!claim.claimed()) return;
    const SpectrumHeader* h1 = object_data_header(in.first, 0);
    const SpectrumHeader* h2 = object_data_header(in.second, 0);
    if (h1 == nullptr || h2 == nullptr) return;
    in.h1 = *h1;
    in.h2 = *h2;
    morvena_info(kCovarianceInProgress);
    if (!prepare_matrices(shell, run, &in)) {
        clear_info_line();
        return;
    }
    if (!make_compatible(run, &in)) return;
    // X * Y' of one object clicked twice takes it as both spectra.
    if (run.mode == kCovarianceIndirect && in.m2.empty()) in.m2 = in.m1;
    const bool one = run.mode != kCovarianceIndirect;
    // Read only now, because the mapping may have changed SI[1].
    const int columns = in.h1.SI[1];
    std::vector<double> x, y;
    try {
        x.resize(in.m1.size());
        if (!one) y.resize(in.m2.size());
    } catch (const std::bad_alloc&) {
        clear_info_line();
        msg_info(kCovarianceNoMemory);
        return;
    }
    to_doubles(in.m1, x.data());
    if (!one) to_doubles(in.m2, y.data());
    // The int32 copies are dropped as soon as the doubles exist, to limit memory during the
    // computation: 1024 x 1024 points take 4 MB as int32 and 8 MB as doubles.
    std::vector<std::int32_t>().swap(in.m1);
    std::vector<std::int32_t>().swap(in.m2);
    release_matrices(&in);

    std::vector<double> result;
    int rows = 0, cols = 0;
    const char* title = "";
    const double largest = covariance_compute(run.mode, run.square_root, x, in.h1.SI[0], y, in.h2.SI[0], columns,
                                              &result, &rows, &cols, &title, run.mean_centring, run.equalise);
    std::vector<double>().swap(x);
    std::vector<double>().swap(y);
    // The negated comparison also catches NaN, and isfinite catches infinity. An all-zero result
    // has no largest value above 0 and stops here too, before covariance_scale divides by it.
    if (!(largest > 0.0) || !std::isfinite(largest) || result.empty()) {
        clear_info_line();
        msg_info(kCovarianceNumerical);
        return;
    }
    const SpectrumHeader header = covariance_result_header(run.mode, &in.h1, &in.h2, rows, cols);
    std::vector<std::int32_t> scaled;
    try {
        scaled = covariance_scale(result, largest);
    } catch (const std::bad_alloc&) {
        msg_info(kCovarianceNoDisplayMemory);
        return;
    }
    std::vector<double>().swap(result);
    if (!show_result(shell, header, scaled, title)) return;
    morvena_info(kCovarianceFinished);
    // Saving comes after the display, so a failed save reports its own message and the result
    // stays on screen. The paths of the source spectra go into the title.
    if (run.save) covariance_save(&header, scaled, run.folder.c_str(), in.h1.path, in.h2.path);
}
