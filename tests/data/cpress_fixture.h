#pragma once
// Helpers of the compressed-spectrum and noise tests: data sets built in a
// temporary folder (<root>/exp/1/pdata/1 with procs, proc2s and acqus),
// headers in memory, raw words of files, and recording stand-ins for the
// services of the higher layers.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "data/fb_lib.h"
#include "data/io_base.h"

namespace cpress_test {

inline std::int32_t swap32(std::int32_t w) {
    auto u = static_cast<std::uint32_t>(w);
    return static_cast<std::int32_t>((u >> 24) | ((u >> 8) & 0xff00u) | ((u << 8) & 0xff0000u) |
                                     (u << 24));
}

// Words of a file as stored, turned into host order from the given order.
inline std::vector<std::int32_t> file_words(const std::string& path, int order) {
    const std::string bytes = vexa_test::read_file(path);
    std::vector<std::int32_t> w(bytes.size() / 4);
    std::memcpy(w.data(), bytes.data(), w.size() * 4);
    if (order != io_host_byte_order())
        for (auto& x : w) x = swap32(x);
    return w;
}

inline void write_words(const std::string& path, const std::vector<std::int32_t>& host, int order) {
    std::vector<std::int32_t> w = host;
    if (order != io_host_byte_order())
        for (auto& x : w) x = swap32(x);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!w.empty()) std::fwrite(w.data(), 4, w.size(), f);
    std::fclose(f);
}

inline int file_mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// v = r x 1000 + c with alternating signs; some zeros.
inline std::vector<std::int32_t> test_matrix(int rows, int cols) {
    std::vector<std::int32_t> m(static_cast<std::size_t>(rows) * cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const std::int32_t v = r * 1000 + c;
            m[static_cast<std::size_t>(r) * cols + c] = (c % 7 == 3) ? 0 : ((r + c) % 2 ? -v : v);
        }
    return m;
}

// A 2D header in memory: SI0 x SI1 with tiles X0 x X1, ppm axes 10..0.
inline SpectrumHeader header_2d(const std::string& path, int si0, int si1, int x0, int x1,
                                int order) {
    SpectrumHeader h{};
    fb_init_2d_plain(&h, path.c_str(), kDataNmr, si0, si1, -10.0f, 0.0f, -10.0f, 0.0f);
    h.XDIM[0] = x0;
    h.XDIM[1] = x1;
    h.submatrix_bytes = x0 * x1 * 4;
    h.BYTORDP = static_cast<std::uint32_t>(order);
    h.reduced_size[0] = si0;
    h.reduced_size[1] = si1;
    for (int k = 0; k < 2; ++k) {
        h.width[k] = 10.0f;
        h.low_edge[k] = 0.0f;
    }
    h.step[0] = 10.0f / static_cast<float>(si0);
    h.step[1] = 10.0f / static_cast<float>(si1);
    return h;
}

// A 1D header in memory: SI points over 10..0 ppm.
inline SpectrumHeader header_1d(const std::string& path, int si, int order) {
    SpectrumHeader h{};
    fb_init_1d(&h, path.c_str(), kDataNmr, si, 0.0f, 0.0f);
    for (int k = 0; k < 2; ++k) {
        h.width[k] = 10.0f;
        h.low_edge[k] = 0.0f;
        h.step[k] = 10.0f / static_cast<float>(si);
        h.hz_per_point[k] = 1.0f;
    }
    h.BYTORDP = static_cast<std::uint32_t>(order);
    return h;
}

// One processed-data folder <root>/exp/1/pdata/1 with its parameter files.
struct DiskDataSet {
    explicit DiskDataSet(const vexa_test::TempDir& t) {
        std::string p = t.path();
        for (const char* part : {"/exp", "/1", "/pdata", "/1"}) {
            p += part;
            ::mkdir(p.c_str(), 0755);
        }
        dir = p;
        exp = t.file("exp/1");
    }
    std::string file(const std::string& name) const { return dir + "/" + name; }

    static std::string params(const std::vector<std::pair<std::string, std::string>>& kv) {
        std::string t = "##TITLE= Parameter file\r\n##JCAMPDX= 5.0\r\n";
        for (const auto& [k, v] : kv) t += "##$" + k + "= " + v + "\r\n";
        return t + "##END=\r\n";
    }
    static void put(const std::string& path, const std::string& text) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    // procs of one axis: SI points over sw_ppm ppm (SF 100 MHz) down to 0 ppm.
    static std::string axis(int si, double sw_ppm, int order, int xdim) {
        const double sf = 100.0;
        return params({{"SI", std::to_string(si)},
                       {"SW_p", std::to_string(sw_ppm * sf)},
                       {"SF", std::to_string(sf)},
                       {"OFFSET", std::to_string(sw_ppm)},
                       {"XDIM", std::to_string(xdim)},
                       {"BYTORDP", std::to_string(order)},
                       {"NC_proc", "0"},
                       {"FT_mod", "6"}});
    }
    // 1r of the points with procs (SF 100 MHz) and acqus (BF1 99.9995).
    std::string make_1d(const std::vector<std::int32_t>& points, double sw_ppm, int order) const {
        put(file("procs"), axis(static_cast<int>(points.size()), sw_ppm, order, 0));
        put(exp + "/acqus", params({{"BF1", "99.9995"}}));
        write_words(file("1r"), points, order);
        return file("1r");
    }
    // 2rr of a row-ordered matrix written in tiles x0 x x1.
    std::string make_2d(const std::vector<std::int32_t>& m, int si0, int si1, int x0, int x1,
                        double sw_ppm, int order) const {
        put(file("procs"), axis(si1, sw_ppm, order, x1));
        put(file("proc2s"), axis(si0, sw_ppm, order, x0));
        put(exp + "/acqus", params({{"BF1", "99.9995"}}));
        SpectrumHeader h = header_2d(file("2rr"), si0, si1, x0, x1, order);
        const int fd = io_create_file_0600(file("2rr").c_str(), 0);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(smx_write_matrix(&h, fd, m), 0);
        ::close(fd);
        return file("2rr");
    }
    std::string dir;
    std::string exp;
};

}  // namespace cpress_test
