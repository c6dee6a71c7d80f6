#pragma once
// Synthetic data sets of the line-shape tests, written with the project's
// own writers into temporary data trees.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/korv_par_lib.h"

namespace decon_test {

// A Gauss x Gauss peak at 1-based points (row, column) with half widths in
// points.
struct GaussPeak2d {
    double row, col, height, w1, w2;
};

inline double gauss(double d, double w) { return std::exp(-std::log(2.0) * (d / w) * (d / w)); }

inline std::vector<std::int32_t> gauss_matrix(int rows, int cols, const std::vector<GaussPeak2d>& peaks,
                                              double noise_sd = 0.0, unsigned seed = 11) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, noise_sd > 0.0 ? noise_sd : 1.0);
    std::vector<std::int32_t> m(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) {
            double v = noise_sd > 0.0 ? noise(rng) : 0.0;
            for (const GaussPeak2d& p : peaks) v += p.height * gauss(r - p.row, p.w1) * gauss(c - p.col, p.w2);
            m[static_cast<std::size_t>(r - 1) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c - 1)] =
                static_cast<std::int32_t>(std::lround(v));
        }
    return m;
}

// Puts "##$NC_proc= nc" into a procs file (before its end line).
inline int set_nc_proc(const std::filesystem::path& procs, int nc) {
    std::ifstream in(procs);
    if (!in) return -1;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string line = "##$NC_proc= " + std::to_string(nc) + "\n";
    // An existing entry is replaced.
    if (const std::size_t at = text.find("##$NC_proc="); at != std::string::npos) {
        const std::size_t eol = text.find('\n', at);
        text.erase(at, eol == std::string::npos ? std::string::npos : eol - at + 1);
    }
    const std::size_t end = text.find("##END=");
    text.insert(end == std::string::npos ? text.size() : end, line);
    std::ofstream out(procs, std::ios::trunc);
    out << text;
    return out ? 0 : -1;
}

// "<root>/demo/10/pdata/1/2rr": rows x cols points over ppm (offset 10)
// at sf MHz on both axes, one tile, with its procs (NC_proc nc) and fb; the
// header read back. "" on failure.
inline std::string write_matrix(const std::string& root, int rows, int cols, std::span<const std::int32_t> points,
                                double sf, int nc, SpectrumHeader* out, float ppm = 10.0f) {
    const std::string path = root + "/demo/10/pdata/1/2rr";
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    SpectrumHeader h{};
    fb_init_2d_plain(&h, nullptr, 0, rows, cols, 10.0f - ppm, 10.0f, 10.0f - ppm, 10.0f);
    std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
    h.DataTypeCode = kDataNmr;
    h.BYTORDP = static_cast<std::uint32_t>(io_host_byte_order());
    h.SF[0] = h.SF[1] = static_cast<float>(sf);
    h.NC_proc = nc;
    h.XDIM[0] = rows;
    h.XDIM[1] = cols;
    h.submatrix_bytes = rows * cols * 4;
    fb_derive(&h);
    if (par_write_reduced(&h) != 0 || par_write_procs_2d(&h) < 0) return "";
    if (set_nc_proc(std::filesystem::path(path).parent_path() / "procs", nc) != 0) return "";
    const auto bytes = static_cast<std::int64_t>(points.size() * sizeof(std::int32_t));
    if (io_write_data_file(&h, path.c_str(), points, bytes, 1) != bytes) return "";
    *out = SpectrumHeader{};
    out->DataTypeCode = kDataNmr;
    if (fb_read(out, path.c_str()) != 0) return "";
    return path;
}

}  // namespace decon_test
