/*
 * Builds synthetic 1D and 2D spectra as 32-bit integer points, writes them with their parameter
 * files, and writes a small GIF logo. write_1d and write_2d check their arguments, fill a
 * SpectrumHeader, sum seeded noise and Lorentzian lines point by point and hand the result to
 * write_points. That step writes the reduced parameter files first, because the 2D case then edits
 * them in place, and the points last. Failures come back as -1, or as an empty path from
 * write_demo, and what was written before a failure is not removed.
 */
#include "demo_data.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <system_error>

#include "data/fb_lib.h"
#include "data/io_base.h"

namespace vexa_demo {

namespace {

// A bare file name has no parent and needs no folder, so it counts as success. Folders that exist
// already are no error either.
bool make_parent(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (parent.empty()) return true;
    std::filesystem::create_directories(parent, ec);
    return !ec && std::filesystem::is_directory(parent);
}

// A path that does not fit with its closing zero is refused, because a cut path would name another
// file.
bool set_path(SpectrumHeader& h, const std::string& path) {
    if (path.size() + 1 > sizeof h.path) return false;
    std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
    return true;
}

// Half width at half height: 3 points.
double lorentz(double d_ppm, double step) {
    // Scaled so that a distance of 3 steps gives d = 1 and the value 1 / (1 + 1) = 0.5; at 6 steps
    // it is 1 / 5 = 0.2.
    const double d = d_ppm / (3 * step);
    return 1.0 / (1.0 + d * d);
}

// The negated test also catches NaN, which becomes -2147483647. Both limits are tested before the
// cast, so it cannot overflow.
int32_t clamp_word(double v) {
    if (!(v > -2147483647.0)) return -2147483647;
    if (v > 2147483647.0) return 2147483647;
    return static_cast<int32_t>(std::lround(v));
}

// The reduced parameter files give one tile (XDIM = SI); a tiled data set
// gets its tile size in them: proc2s holds the rows, procs the columns.
bool set_tile_size(const SpectrumHeader& h) {
    const std::string path(h.path);
    // Cuts the file name and keeps the slash. The path must end in 2rr, which write_points checks
    // first; with a shorter path the subtraction would wrap.
    const std::string folder = path.substr(0, path.size() - std::string("2rr").size());
    const struct {
        const char* name;
        int axis;
    } files[] = {{"proc2s", 0}, {"procs", 1}};
    for (const auto& f : files) {
        if (h.XDIM[f.axis] == h.SI[f.axis]) continue;
        const std::string name = folder + f.name;
        std::ifstream in(name, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The search needs the line exactly as the reduced file prints it. With 256 rows in tiles
        // of 64, "##$XDIM= 256" in proc2s becomes "##$XDIM= 64".
        const std::string one_tile = "##$XDIM= " + std::to_string(h.SI[f.axis]) + "\n";
        const std::size_t at = text.find(one_tile);
        // The iterators read the stream's buffer directly and leave its state alone, so !in here
        // means that the file did not open.
        if (!in || at == std::string::npos) return false;
        text.replace(at, one_tile.size(), "##$XDIM= " + std::to_string(h.XDIM[f.axis]) + "\n");
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushing brings a write error out while it can still be returned; the destructor would
        // drop it.
        if (!out.flush()) return false;
    }
    return true;
}

// A processed 2D NMR set's indirect axis is transformed: proc2s carries the
// transform mode the processing writes (FT_mod 6), so the set reads with F1
// in ppm, not as an LC-NMR run in points.
bool set_transformed(const SpectrumHeader& h) {
    const std::string path(h.path);
    const std::string name = path.substr(0, path.size() - std::string("2rr").size()) + "proc2s";
    std::ifstream in(name, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t at = text.find("##END=");
    if (!in || at == std::string::npos) return false;
    // ##END= closes the parameter file, so the new record has to stand before it.
    text.insert(at, "##$FT_mod= 6\n");
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

// par_write_reduced must run first, since the two 2D steps reopen the proc files and search their
// text. write_1d leaves SI[1] at 0, which skips these steps. A short write of the points counts as
// a failure.
int write_points(const SpectrumHeader& h, const std::string& path, const std::vector<int32_t>& points) {
    if (par_write_reduced(&h) != 0) return -1;
    if (h.SI[1] > 0 && path.ends_with("2rr") && (!set_tile_size(h) || !set_transformed(h))) return -1;
    const auto bytes = static_cast<std::int64_t>(points.size() * sizeof(int32_t));
    return io_write_data_file(&h, path.c_str(), std::span<const int32_t>(points), bytes, 1) == bytes ? 0 : -1;
}

}  // namespace

// sw_p / sf is the width in ppm: 4001.3 / 400.13 = 10, so an offset of 10.0 puts the low edge at
// 0. The tests in the form !(x > 0) refuse NaN too. Noise is drawn once per point, so it does not
// depend on the lines.
int write_1d(const std::string& path, int si, double sf, double sw_p, double offset,
             const std::vector<Line1d>& lines, unsigned seed) {
    if (si <= 0 || !(sf > 0) || !(sw_p > 0) || !make_parent(path)) return -1;
    SpectrumHeader h{};
    if (!set_path(h, path)) return -1;
    const double width = sw_p / sf;
    h.BYTORDP = static_cast<uint32_t>(io_host_byte_order());
    h.SF[0] = static_cast<float>(sf);
    h.SI[0] = si;
    h.width[0] = static_cast<float>(width);
    h.low_edge[0] = static_cast<float>(offset - width);

    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 200.0);
    std::vector<int32_t> points(static_cast<std::size_t>(si));
    const double step = width / si;
    for (int k = 0; k < si; ++k) {
        const double ppm = offset - k * step;  // point k + 1
        double v = noise(rng);
        for (const Line1d& l : lines) v += l.height * lorentz(ppm - l.ppm, step);
        points[static_cast<std::size_t>(k)] = clamp_word(v);
    }
    return write_points(h, path, points);
}

namespace {

// The row-ordered rows x cols matrix in the tile order of the file: tiles of
// tile_rows x tile_cols points, band after band, each tile row after row.
std::vector<int32_t> in_tile_order(const std::vector<int32_t>& matrix, int rows, int cols, int tile_rows,
                                   int tile_cols) {
    // A 4 x 4 matrix numbered 0 to 15 in 2 x 2 tiles comes out as 0 1 4 5, 2 3 6 7, 8 9 12 13, 10
    // 11 14 15. The tile sizes must divide the axes, or the copy would run past a row or the
    // matrix.
    std::vector<int32_t> tiled;
    tiled.reserve(matrix.size());
    for (int band = 0; band < rows; band += tile_rows)
        for (int first_col = 0; first_col < cols; first_col += tile_cols)
            for (int r = band; r < band + tile_rows; ++r) {
                const auto at = matrix.begin() + static_cast<std::ptrdiff_t>(r) * cols + first_col;
                tiled.insert(tiled.end(), at, at + tile_cols);
            }
    return tiled;
}

}  // namespace

int write_2d(const std::string& path, int rows, int cols, double sf, double sw_p, double offset,
             const std::vector<Peak2d>& peaks, unsigned seed, int tile_rows, int tile_cols) {
    if (rows <= 0 || cols <= 0 || !(sf > 0) || !(sw_p > 0)) return -1;
    if (tile_rows == 0 && tile_cols == 0) {
        tile_rows = rows;
        tile_cols = cols;
    }
    // A single tile size of 0 was not replaced above and is refused here.
    if (tile_rows <= 0 || tile_cols <= 0 || rows % tile_rows != 0 || cols % tile_cols != 0) return -1;
    if (!make_parent(path)) return -1;
    SpectrumHeader h{};
    const double width = sw_p / sf;
    // The path and tile fields are set after this call, so that it cannot overwrite them.
    fb_init_2d_plain(&h, nullptr, 0, rows, cols, static_cast<float>(offset - width), static_cast<float>(offset),
                     static_cast<float>(offset - width), static_cast<float>(offset));
    if (!set_path(h, path)) return -1;
    h.XDIM[0] = tile_rows;
    h.XDIM[1] = tile_cols;
    h.submatrix_bytes = tile_rows * tile_cols * static_cast<int32_t>(sizeof(int32_t));
    h.SF[0] = h.SF[1] = static_cast<float>(sf);
    h.low_edge[0] = h.low_edge[1] = static_cast<float>(offset - width);

    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 200.0);
    std::vector<int32_t> points(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    const double row_step = width / rows, col_step = width / cols;
    for (int r = 0; r < rows; ++r) {
        const double f1 = offset - r * row_step;
        for (int c = 0; c < cols; ++c) {
            const double f2 = offset - c * col_step;
            double v = noise(rng);
            for (const Peak2d& p : peaks)
                v += p.height * lorentz(f1 - p.ppm_f1, row_step) * lorentz(f2 - p.ppm_f2, col_step);
            points[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c)] =
                clamp_word(v);
        }
    }
    // Tiling comes after the points are made, so a seed gives the same matrix for any tile size.
    return write_points(h, path, in_tile_order(points, rows, cols, tile_rows, tile_cols));
}

std::string write_demo(const std::string& root) {
    const std::string path = root + "/demo/10/pdata/1/1r";
    return write_1d(path, 16384, 400.13, 4001.3, 10.0, {{4.7, 1.0e6}}) == 0 ? path : std::string();
}

namespace {

// The pixels of the logo: a band of the three colours of the palette.
constexpr int kLogoWidth = 96, kLogoHeight = 32;
// Gives 1 to 3, so a pixel cannot be mistaken for the clear or end code. At (8, 8) the sum 1 + 1
// gives 2; at (0, 8) it is 1 and x % 16 < 8 gives 3.
int logo_pixel(int x, int y) {
    if (y < 4 || y >= kLogoHeight - 4) return 1;
    return (x / 8 + y / 8) % 3 + 1 == 3 ? 2 : (x % 16 < 8 ? 3 : 1);
}

// Low byte first, as GIF stores its words: 96 becomes 0x60 0x00.
void put_word(std::string& out, int v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}

// LZW data of the pixels with a clear code before every second pixel, so
// the codes stay 3 bits wide (minimum code size 2: clear 4, end 5).
std::string logo_lzw() {
    std::string bytes;
    unsigned long bits = 0;
    int count = 0;
    const auto code = [&](int c) {
        // Codes are packed from the lowest bit up. The first three, 4, 1 and 1, give 4 + 8 + 64 =
        // 0x4c and leave one bit for the next byte.
        bits |= static_cast<unsigned long>(c) << count;
        count += 3;
        while (count >= 8) {
            bytes.push_back(static_cast<char>(bits & 0xff));
            bits >>= 8;
            count -= 8;
        }
    };
    int n = 0;
    for (int y = 0; y < kLogoHeight; ++y)
        for (int x = 0; x < kLogoWidth; ++x, ++n) {
            if (n % 2 == 0) code(4);
            code(logo_pixel(x, y));
        }
    code(5);
    if (count > 0) bytes.push_back(static_cast<char>(bits & 0xff));
    std::string blocks;
    // GIF data comes in blocks of at most 255 bytes behind a length byte, and a length of 0 ends
    // them. The 1729 bytes here make six full blocks and one of 199.
    for (std::size_t at = 0; at < bytes.size(); at += 255) {
        const std::size_t k = std::min<std::size_t>(255, bytes.size() - at);
        blocks.push_back(static_cast<char>(k));
        blocks.append(bytes, at, k);
    }
    blocks.push_back('\0');
    return blocks;
}

}  // namespace

int write_report_logo(const std::string& path) {
    std::string gif = "GIF89a";
    put_word(gif, kLogoWidth);
    put_word(gif, kLogoHeight);
    // The explicit length keeps the zero bytes, at which a plain literal would end.
    gif += std::string("\xf1\x00\x00", 3);  // global palette of 4 colours
    gif += std::string("\xff\xff\xff\x1f\x3a\x93\x2f\x9e\x44\xe0\x8a\x1c", 12);
    gif.push_back(',');
    put_word(gif, 0);
    put_word(gif, 0);
    put_word(gif, kLogoWidth);
    put_word(gif, kLogoHeight);
    gif.push_back('\0');
    // The minimum code size must match the 3-bit codes that logo_lzw packs.
    gif.push_back('\x02');
    gif += logo_lzw();
    gif.push_back(';');
    if (!make_parent(path)) return -1;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << gif;
    return out.flush() ? 0 : -1;
}

}  // namespace vexa_demo
