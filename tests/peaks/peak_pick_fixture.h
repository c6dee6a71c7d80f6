#pragma once
// Data sets of the picking tests, written with the project's own writers:
// Lorentz lines of half width 2 points on seeded noise within +-300.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "toolkit/WMenu.h"
#include "peaks/Viewer_peak.h"

namespace peak_pick_test {

struct PointLine {
    int point;      // 1-based centre
    double height;
};

// The points of a trace of si points with the lines.
inline std::vector<std::int32_t> trace_points(int si, const std::vector<PointLine>& lines, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-300, 300);
    std::vector<std::int32_t> points(static_cast<std::size_t>(si));
    for (int k = 0; k < si; ++k) {
        double v = noise(rng);
        for (const PointLine& l : lines) {
            const double d = (k + 1 - l.point) / 2.0;
            v += l.height / (1.0 + d * d);
        }
        points[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(v < 0 ? v - 0.5 : v + 0.5);
    }
    return points;
}

// "<root>/demo/10/pdata/1/1r" with the points; its path ("" on failure) and
// the header it was written with.
inline std::string write_trace(const std::string& root, const std::vector<std::int32_t>& points, double sf,
                               double sw_p, double offset, SpectrumHeader* written = nullptr) {
    const std::string path = root + "/demo/10/pdata/1/1r";
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    SpectrumHeader h{};
    std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
    const double width = sw_p / sf;
    h.BYTORDP = static_cast<std::uint32_t>(io_host_byte_order());
    h.SF[0] = static_cast<float>(sf);
    h.SI[0] = static_cast<std::int32_t>(points.size());
    h.width[0] = static_cast<float>(width);
    h.low_edge[0] = static_cast<float>(offset - width);
    if (par_write_reduced(&h) != 0) return "";
    const auto bytes = static_cast<std::int64_t>(points.size() * sizeof(std::int32_t));
    if (io_write_data_file(&h, path.c_str(), std::span<const std::int32_t>(points), bytes, 1) != bytes) return "";
    if (written != nullptr) {
        *written = SpectrumHeader{};
        written->DataTypeCode = kDataNmr;
        if (fb_read(written, path.c_str()) != 0) return "";
    }
    return path;
}

// The handler of an Analysis menu entry, run as the menu runs it.
inline bool run_analysis_entry(const char* label, void* shell) {
    MenuEntry* entries = peak_analysis_menu();
    for (MenuEntry* e = entries; e != nullptr && e->label != nullptr; ++e) {
        if (std::strcmp(e->label, label) != 0 || e->handler == nullptr) continue;
        e->handler(nullptr, shell, reinterpret_cast<void*>(e->argument));
        return true;
    }
    return false;
}

}  // namespace peak_pick_test
