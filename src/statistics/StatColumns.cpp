#include "statistics/StatColumns.h"

#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "display/graph_lib.h"
#include "numerics/chemometric.h"
#include "statistics/StatObject.h"
#include "statistics/StatViewer.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"

int stat_column_statistics_text(std::FILE* file, const double* values, int n, double confidence, const char* name) {
    double v[kSampleStatCount] = {};
    if (file == nullptr || values == nullptr || describe_sample(values, n, confidence, v) != 0) return -1;
    if (name != nullptr) std::fprintf(file, "\n Statistics of %s\n", name);
    std::fprintf(file, " mean:      %.5f\n", v[kStatMean]);
    std::fprintf(file, " stdDev:    %.5f\n", v[kStatSdev]);
    std::fprintf(file, " max:       %.5f\n", v[kStatMax]);
    std::fprintf(file, " min:       %.5f\n", v[kStatMin]);
    std::fprintf(file, " range:     %.5f\n", v[kStatRange]);
    std::fprintf(file, " variance:  %.5f\n", v[kStatVariance]);
    // A relative deviation of 0 beside a real deviation means the mean was
    // too close to 0 to divide by.
    if (v[kStatCoefVariation] != 0.0 || v[kStatSdev] == 0.0)
        std::fprintf(file, " relStdDev: %.5f\n", v[kStatCoefVariation]);
    else
        std::fprintf(file, " relStdDev: ---\n");
    std::fprintf(file, " stdError:  %.5f\n", v[kStatStdError]);
    std::fprintf(file, " skewness:  %.5f\n", v[kStatSkewness]);
    std::fprintf(file, " kurtosis:  %.5f\n", v[kStatKurtosis]);
    std::fprintf(file, " quartile1: %.5f\n", v[kStatLowerQuartile]);
    std::fprintf(file, " median:    %.5f\n", v[kStatMedian]);
    std::fprintf(file, " quartile3: %.5f\n", v[kStatUpperQuartile]);
    std::fprintf(file, " interquartile -\n");
    std::fprintf(file, " Range:     %.5f\n", v[kStatInterquartile]);
    std::fprintf(file, " confidence\n");
    std::fprintf(file, " level:     %.2f%%)\n", 100.0 * confidence);
    return 0;
}

namespace {

constexpr const char kColumnsTakenOutExport[] =
    "Attention: this command works only if no spectra are taken out.\nPlease save the modified table, reload and "
    "execute PCA";
constexpr const char kColumnsFileKey[] = "stat_export_bt_column";

// The loadings point nearest the last pointer position; -1 after "please
// move closer to bucket", or silently without a plot.
int columns_picked_point(ShellRecord* window, PointDisplay** display) {
    ViewerState* state = shell_viewer_state(window);
    ViewerObject* o = state != nullptr ? state->current : nullptr;
    *display = o != nullptr ? stat_plot_record(o, 0) : nullptr;
    const PopupContext* at = last_pointer_position(window);
    if (*display == nullptr || at == nullptr) return -1;
    const int index = point_display_nearest(*display, at->x - o->rect.x, at->y - o->rect.y);
    if (index < 0) msg_info("please move closer to bucket");
    return index;
}

// "bucket %d (%.3f)" (1D) or "bucket %d (%.3f, %.3f)" (2D) of point index.
std::string columns_bucket_label(const PointDisplay& p, int index, int dimension) {
    const auto i = static_cast<std::size_t>(index);
    const double x = i < p.parent_x.size() ? p.parent_x[i] : 0.0, y = i < p.parent_y.size() ? p.parent_y[i] : 0.0;
    char text[96];
    if (dimension == 2) std::snprintf(text, sizeof text, "bucket %d (%.3f, %.3f)", index + 1, x, y);
    else std::snprintf(text, sizeof text, "bucket %d (%.3f)", index + 1, x);
    return text;
}

}  // namespace

void stat_export_bucket_intensities(ShellRecord* window) {
    statObject* s = stat_current(window);
    BucketTable* t = s != nullptr ? s->bt.get() : nullptr;
    if (t == nullptr) return;
    if (t->nUsedSpectra != t->nSpectra) return (void)msg_info(kColumnsTakenOutExport);
    PointDisplay* p = nullptr;
    const int index = columns_picked_point(window, &p);
    if (index < 0 || index + 1 >= static_cast<int>(t->usedBucketIndex.size())) return;
    const int bucket = t->usedBucketIndex[static_cast<std::size_t>(index) + 1];
    const int n = t->nSpectra;
    const std::size_t first = static_cast<std::size_t>(bucket - 1) * (static_cast<std::size_t>(n) + 1) + 1;
    if (bucket < 1 || first + n > t->data.size() + 1) return (void)msg_info("Error extracting column from bucket table");
    const std::vector<double> column(t->data.begin() + static_cast<std::ptrdiff_t>(first),
                                     t->data.begin() + static_cast<std::ptrdiff_t>(first) + n);
    char name[kFileNameSize] = "bucket_intensities.txt";
    std::FILE* f = io_ask_open_file("Export bucket intensities", name, 1, "w", kColumnsFileKey);
    if (f == nullptr) return;
    file_history_add(name, "Export bucket intensities");
    const std::string label = columns_bucket_label(*p, index, t->b ? t->b->dimension : 1);
    std::fprintf(f, "%s\n", label.c_str());
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const char* spectrum = k < t->shortNames.size() && t->shortNames[k] != nullptr ? t->shortNames[k]
                               : k < t->spectrumPaths.size() && t->spectrumPaths[k] != nullptr ? t->spectrumPaths[k]
                                                                                               : "";
        std::fprintf(f, "%-20s %f\n", spectrum, column[k]);
    }
    stat_column_statistics_text(f, column.data(), n, 1.0 - s->confidence, label.c_str());
    std::fclose(f);
    show_text_window(name, 0, 0);
}
