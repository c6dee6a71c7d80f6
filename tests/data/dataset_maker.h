#pragma once
// Builds test data sets in a temp folder: <root>/exp/1/pdata/1 with procs,
// proc2s (and any other parameter file) and a data file, <root>/exp/1/acqus;
// matrices with signed values v = +-(r * 1000 + c) and a tile-order writer and
// reader of their own, independent of the code under test.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/temp_dir.h"

namespace vexa_test {

// Parameter records of one JCAMP-DX file: name -> value text.
using ParamMap = std::map<std::string, std::string>;

inline std::string jcamp_text(const ParamMap& p) {
    std::string t = "##TITLE= Parameter file, MERIDAL\t\tVersion 1.4.a\r\n##JCAMPDX= 5.0\r\n";
    for (const auto& [name, value] : p) t += "##$" + name + "= " + value + "\r\n";
    t += "##END=\r\n";
    return t;
}

// Processing parameters of one axis.
inline ParamMap axis_params(int si, int xdim, int bytordp = 0, const char* sw_p = "5000.0",
                            const char* sf = "500.13", const char* offset = "10.0") {
    return ParamMap{{"SI", std::to_string(si)},    {"XDIM", std::to_string(xdim)},
                    {"BYTORDP", std::to_string(bytordp)}, {"SW_p", sw_p},
                    {"SF", sf},                    {"OFFSET", offset},
                    {"NC_proc", "0"},              {"FT_mod", "6"}};
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// One processed-data folder below root.
struct DataSetDir {
    explicit DataSetDir(const std::string& root) : exp(root + "/exp/1"), dir(exp + "/pdata/1") {
        for (const std::string& p : {root + "/exp", exp, exp + "/pdata", dir})
            ::mkdir(p.c_str(), 0755);
        write_bytes(exp + "/acqus", jcamp_text({{"SFO1", "500.13"}, {"BF1", "500.13"}}));
    }
    std::string file(const std::string& name) const { return dir + "/" + name; }
    void params(const std::string& name, const ParamMap& p) const {
        write_bytes(file(name), jcamp_text(p));
    }
    // procs (axis 1, columns) and proc2s (axis 0, rows) of a 2D data set.
    void params_2d(int rows, int cols, int xrows, int xcols, int bytordp = 0) const {
        params("procs", axis_params(cols, xcols, bytordp));
        params("proc2s", axis_params(rows, xrows, bytordp, "2000.0", "125.76", "120.0"));
    }
    std::string exp;
    std::string dir;
};

inline std::int32_t test_value(std::int64_t r, std::int64_t c) {
    const auto v = static_cast<std::int32_t>(r * 1000 + c);
    return (r + c) % 3 == 1 ? -v : v;
}

// Row-ordered rows x cols matrix of test_value.
inline std::vector<std::int32_t> test_matrix(int rows, int cols) {
    std::vector<std::int32_t> m(static_cast<std::size_t>(rows) * cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) m[static_cast<std::size_t>(r) * cols + c] = test_value(r, c);
    return m;
}

inline std::string word_bytes(std::int32_t v, int order) {
    const auto u = static_cast<std::uint32_t>(v);
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i) {
        const int shift = order == 1 ? 24 - 8 * i : 8 * i;
        b[i] = static_cast<char>((u >> shift) & 0xff);
    }
    return b;
}

inline std::int32_t bytes_word(const std::string& b, std::size_t at, int order) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i) {
        const auto byte = static_cast<unsigned char>(b[at + i]);
        const int shift = order == 1 ? 24 - 8 * i : 8 * i;
        u |= static_cast<std::uint32_t>(byte) << shift;
    }
    return static_cast<std::int32_t>(u);
}

// The bytes of a row-ordered matrix in tile order (xrows x xcols tiles) and
// byte order (0 little-, 1 big-endian).
inline std::string tiled_bytes(const std::vector<std::int32_t>& m, int rows, int cols, int xrows,
                               int xcols, int order) {
    std::string out;
    out.reserve(m.size() * 4);
    for (int br = 0; br < rows; br += xrows)
        for (int bc = 0; bc < cols; bc += xcols)
            for (int r = br; r < br + xrows; ++r)
                for (int c = bc; c < bc + xcols; ++c)
                    out += word_bytes(m[static_cast<std::size_t>(r) * cols + c], order);
    return out;
}

// The row-ordered matrix of tile-order bytes.
inline std::vector<std::int32_t> untiled(const std::string& bytes, int rows, int cols, int xrows,
                                         int xcols, int order) {
    std::vector<std::int32_t> m(static_cast<std::size_t>(rows) * cols);
    std::size_t at = 0;
    for (int br = 0; br < rows; br += xrows)
        for (int bc = 0; bc < cols; bc += xcols)
            for (int r = br; r < br + xrows; ++r)
                for (int c = bc; c < bc + xcols; ++c, at += 4)
                    m[static_cast<std::size_t>(r) * cols + c] =
                        at + 4 <= bytes.size() ? bytes_word(bytes, at, order) : 0;
    return m;
}

}  // namespace vexa_test
