// Peak table of a mixture spectrum.
#include "profiling/MvPeaks.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include "data/plist_records.h"
#include "patterns/list_lib.h"
#include "toolkit/unbuilt.h"

namespace {

std::string peaks_text(const char* format, const char* path) {
    char text[1200];
    std::snprintf(text, sizeof text, format, path);
    return text;
}

// Picked peaks: entries 1 .. n - 2 of the picker's list (the two others are
// its guards), at most the table's capacity.
int picked_peak_table(std::vector<ProfilingPeak>* table, SpectrumHeader* header, std::span<const std::int32_t> data,
                      int threshold, std::string* message) {
    // The picker's list (768 KB) is kept per thread: freeing it after every
    // spectrum unmaps it and stalls all other threads.
    thread_local std::unique_ptr<ColumnPeakList> list(new (std::nothrow) ColumnPeakList);
    int n = 0;
    const double hz = header->hz_per_point[0];
    const int window = hz > 0.0 ? static_cast<int>(0.5 / hz) : 0;
    if (!list || pick_peaks_1d(nullptr, header, data.data(), list.get(), &n, 1, window, threshold, 0) != 0) {
        *message = peaks_text("No peaks found in spectrum\n%s", header->path);
        return -1;
    }
    const int count = std::clamp(n - 2, 0, kMvMaxTablePeaks);
    try {
        table->assign(static_cast<std::size_t>(count), ProfilingPeak{});
    } catch (const std::bad_alloc&) {
        char text[160];
        std::snprintf(text, sizeof text, "Out of memory error!\nCould not get %d bytes of memory",
                      static_cast<int>(count * sizeof(ProfilingPeak)));
        *message = text;
        return -1;
    }
    for (int k = 0; k < count; ++k) {
        ProfilingPeak& p = (*table)[static_cast<std::size_t>(k)];
        p.position = static_cast<float>(list->at(0, k + 1) - 1.0);
        p.intensity = list->at(2, k + 1);
    }
    return 0;
}

}  // namespace

void mv_sort_peaks(std::span<ProfilingPeak> table) {
    std::stable_sort(table.begin(), table.end(),
                     [](const ProfilingPeak& a, const ProfilingPeak& b) { return a.position < b.position; });
}

int mv_peak_table(std::vector<ProfilingPeak>* table, SpectrumHeader* header, std::span<const std::int32_t> data,
                  int threshold, int algorithm, double, double* height_to_area, std::string* message) {
    *height_to_area = 1.0;
    if (algorithm == 4) {
        message->clear();
        return not_available_in_build("Peak tables by maximum-entropy deconvolution");
    }
    return picked_peak_table(table, header, data, threshold, message);
}
