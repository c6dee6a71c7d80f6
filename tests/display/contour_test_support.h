#pragma once
// Shared pieces of the contour tests: a recording set of the tracer's
// drawing operations, generated data blocks and the plane cache.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "display/contour_trace.h"
#include "display/plane_cache.h"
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
