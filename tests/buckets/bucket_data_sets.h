#pragma once
// Synthetic 1D and 2D data sets on disk (data file and processing
// parameters), as the table commands read them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace bucket_test {

inline std::string read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_text_file(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string procs_text(int si, double offset, double width_ppm, int xdim = 0) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "##TITLE=reduced parameter file\n##JCAMPDX= 5.0\n##$BYTORDP= 0\n##$OFFSET= %f\n##$SF= 100.0\n"
                  "##$SI= %d\n%s##$SW_p= %.9f\n##END= \n",
                  offset, si, xdim > 0 ? ("##$XDIM= " + std::to_string(xdim) + "\n").c_str() : "",
                  width_ppm * 100.0);
    return text;
}

// "<root>/<name>/10/pdata/1/1r" with the points (little-endian), covering
// offset - width .. offset ppm. Returns the 1r path.
inline std::string write_1d_set(const std::string& root, const std::string& name,
                                const std::vector<std::int32_t>& points, double offset = 10.0,
                                double width = 10.0) {
    const std::string folder = root + "/" + name + "/10/pdata/1";
    std::filesystem::create_directories(folder);
    write_text_file(folder + "/procs", procs_text(static_cast<int>(points.size()), offset, width));
    std::ofstream(folder + "/1r", std::ios::binary)
        .write(reinterpret_cast<const char*>(points.data()), static_cast<std::streamsize>(points.size() * 4));
    return folder + "/1r";
}

// A 1D set of 16,384 points over 10 .. 0 ppm with narrow lines (shift,
// height) and a noise region between 9.0 and 8.5 ppm (so that peak picking
// finds a noise level). Returns the 1r path.
inline std::string write_peaks_1d_set(const std::string& root, const std::string& name,
                                      const std::vector<std::pair<double, double>>& lines) {
    const int n = 16384;
    std::vector<std::int32_t> p(n);
    for (int i = 0; i < n; ++i) {
        const double ppm = 10.0 - i * 10.0 / n;
        double v = ppm < 9.0 && ppm > 8.5 && i % 2 ? 140 : 100;
        for (auto [at, height] : lines) v += height / (1.0 + std::pow((ppm - at) / 0.0008, 2));
        p[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(v);
    }
    return write_1d_set(root, name, p);
}

// The same with lines of height 1e6 at the shifts.
inline std::string write_lines_1d_set(const std::string& root, const std::string& name,
                                      const std::vector<double>& shifts) {
    std::vector<std::pair<double, double>> lines;
    for (double at : shifts) lines.emplace_back(at, 1e6);
    return write_peaks_1d_set(root, name, lines);
}

// A 2D data set of side x side points in tiles of tile x tile, both axes
// offset - width .. offset ppm; value(r, c). Returns the 2rr path.
inline std::string write_2d_set(const std::string& root, const std::string& name, int side, int tile,
                                const std::function<std::int32_t(int, int)>& value, double offset = 10.0,
                                double width = 10.0) {
    const std::string folder = root + "/" + name + "/10/pdata/1";
    std::filesystem::create_directories(folder);
    write_text_file(folder + "/procs", procs_text(side, offset, width, tile));
    // FT_mod 6: an NMR 2D data set (0 would make it an LC-NMR run).
    std::string proc2s = procs_text(side, offset, width, tile);
    proc2s.insert(proc2s.find("##END="), "##$FT_mod= 6\n");
    write_text_file(folder + "/proc2s", proc2s);
    std::vector<std::int32_t> words;
    for (int br = 0; br < side / tile; ++br)
        for (int bc = 0; bc < side / tile; ++bc)
            for (int i = 0; i < tile; ++i)
                for (int j = 0; j < tile; ++j) words.push_back(value(br * tile + i, bc * tile + j));
    std::ofstream(folder + "/2rr", std::ios::binary)
        .write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(words.size() * 4));
    return folder + "/2rr";
}

}  // namespace bucket_test
