#pragma once
// Shared pieces of the contour tests: a recording set of the tracer's
// drawing operations, generated data blocks and the plane cache.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "display/contour_trace.h"
#include "display/plane_cache.h"
#include "toolkit/err_lib.h"
#include "toolkit/w_gr_lib.h"

namespace contour_test {

using Points = std::vector<std::pair<int, int>>;

// Every drawing call of the tracer, per output.
struct DrawRecorder {
    struct Line {
        int output;  // kContourScreen or kContourPlot
        char kind;   // 'l' polyline (y up / relative), 'g' polygon or closed, 'w' window rows
        Points points;
    };
    static inline std::vector<Line> lines;
    static inline std::vector<std::string> calls;

    template <int T>
    struct Ops {
        static void add(char kind, int n, const int16_t* p) {
            Line l{T, kind, {}};
            for (int i = 0; i < n; ++i) l.points.emplace_back(p[2 * i], p[2 * i + 1]);
            lines.push_back(std::move(l));
            calls.push_back(std::string(1, kind) + std::to_string(n));
        }
        static void polyline(int n, const int16_t* p) { add('l', n, p); }
        static void polygon(int n, const int16_t* p) { add('g', n, p); }
        static void window(int n, const int16_t* p) { add('w', n, p); }
        static void colour(int c) { calls.push_back("colour " + std::to_string(c)); }
        static void style(int s) { calls.push_back("style " + std::to_string(s)); }
        static void flush() { calls.push_back("flush"); }
        static ContourDrawOps table() { return ContourDrawOps{polyline, polygon, window, colour, style, flush}; }
    };

    ContourDrawOps screen_before, plot_before;
    DrawRecorder() {
        clear();
        screen_before = contour_set_draw_ops(kContourScreen, Ops<kContourScreen>::table());
        plot_before = contour_set_draw_ops(kContourPlot, Ops<kContourPlot>::table());
    }
    ~DrawRecorder() {
        contour_set_draw_ops(kContourScreen, screen_before);
        contour_set_draw_ops(kContourPlot, plot_before);
    }
    DrawRecorder(const DrawRecorder&) = delete;
    DrawRecorder& operator=(const DrawRecorder&) = delete;
    static void clear() {
        lines.clear();
        calls.clear();
    }
    // The screen lines in window rows (polylines and polygons turned over).
    static std::vector<Points> screen_window_lines() {
        std::vector<Points> out;
        const int h = gr_window_height();
        for (const Line& l : lines) {
            if (l.output != kContourScreen) continue;
            Points p = l.points;
            if (l.kind != 'w')
                for (auto& xy : p) xy.second = h - xy.second;
            out.push_back(std::move(p));
        }
        return out;
    }
};

// Collects the texts of the info line (interactive mode) while it lives.
struct InfoLines {
    static inline std::vector<std::string> texts;
    int old_mode = ui_mode;
    MessageOutput out{nullptr, [](const char* t) { texts.push_back(t); }, nullptr};
    InfoLines() {
        texts.clear();
        message_output_set(&out);
        ui_mode = 1;
    }
    ~InfoLines() {
        ui_mode = old_mode;
        message_output_set(nullptr);
    }
    InfoLines(const InfoLines&) = delete;
    InfoLines& operator=(const InfoLines&) = delete;
};

// A row-major block with Gaussian peaks (centre row, centre column, sigma,
// amplitude; negative amplitudes for negative peaks).
struct Peak {
    double row, column, sigma, amplitude;
};
inline std::vector<int32_t> gaussian_block(int rows, int columns, const std::vector<Peak>& peaks) {
    std::vector<int32_t> v(static_cast<std::size_t>(rows) * columns);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            double s = 0.0;
            for (const Peak& p : peaks) {
                const double dr = r - p.row, dc = c - p.column;
                s += p.amplitude * std::exp(-(dr * dr + dc * dc) / (2.0 * p.sigma * p.sigma));
            }
            v[static_cast<std::size_t>(r) * columns + c] = static_cast<int32_t>(std::lround(s));
        }
    }
    return v;
}

// A 2D data set of our own with Gaussian peaks, written with the project's
// writers as "<root>/<name>/10/pdata/1/2rr" (one tile: row ordered). Axis 1
// covers 0..10 ppm, axis 2 1..9 ppm. The data file's path, "" on failure.
inline std::string write_contour_data_set(const std::string& root, const std::string& name, int rows, int columns,
                                          const std::vector<Peak>& peaks) {
    const std::string dir = root + "/" + name + "/10/pdata/1";
    std::filesystem::create_directories(dir);
    SpectrumHeader h{};
    const std::string path = dir + "/2rr";
    std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
    h.BYTORDP = static_cast<uint32_t>(io_host_byte_order());
    const int sizes[2] = {rows, columns};
    const float widths[2] = {10.0f, 8.0f}, lows[2] = {0.0f, 1.0f};
    for (int a = 0; a < 2; ++a) {
        h.SF[a] = 400.13f;
        h.SI[a] = sizes[a];
        h.XDIM[a] = sizes[a];
        h.width[a] = widths[a];
        h.low_edge[a] = lows[a];
    }
    if (par_write_reduced(&h) != 0) return "";
    const std::vector<int32_t> points = gaussian_block(rows, columns, peaks);
    const auto bytes = static_cast<std::int64_t>(points.size() * sizeof(int32_t));
    if (io_write_data_file(&h, path.c_str(), std::span<const int32_t>(points), bytes, 1) != bytes) return "";
    return path;
}

// The process's plane cache for tests that draw through it.
inline void attach_plane_cache() {
    static std::unique_ptr<PlaneCacheBlock> block;
    if (!block) block = std::make_unique<PlaneCacheBlock>();
    plane_cache_attach(*block);
}

inline bool all_unmarked(const uint8_t* marks, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i)
        if (marks[i] != 0xFF) return false;
    return true;
}

}  // namespace contour_test
