#include "platform/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/raster.h"

namespace plat {

// The parts of a font (named, as the font class holds them).
namespace font_parts {

struct Glyph {
    int left = 0;  // columns right of the cell's left edge
    int top = 0;   // rows above the baseline
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bits;  // width * height, 1 = set
    struct Run {
        int row, x0, x1;  // set columns x0 .. x1 - 1 of a row
    };
    std::vector<Run> runs;  // the set bits row by row
};

struct FtFace {
    FT_Face face = nullptr;
    FtFace() = default;
    FtFace(const FtFace&) = delete;
    FtFace& operator=(const FtFace&) = delete;
    ~FtFace() {
        if (face) FT_Done_Face(face);
    }
};

}  // namespace font_parts

namespace {

using font_parts::FtFace;
using font_parts::Glyph;

// The runs of set bits of g, row by row.
void glyph_runs(Glyph& g) {
    g.runs.clear();
    for (int y = 0; y < g.height; ++y) {
        const uint8_t* row = g.bits.data() + static_cast<size_t>(y) * g.width;
        for (int x = 0; x < g.width;) {
            if (!row[x]) {
                ++x;
                continue;
            }
            const int x0 = x;
            while (x < g.width && row[x]) ++x;
            g.runs.push_back({y, x0, x});
        }
    }
}

std::string& face_path(FontWeight weight) {
    static std::string regular = kDefaultFontFile;
    static std::string bold = kDefaultBoldFontFile;
    return weight == FontWeight::Bold ? bold : regular;
}

}  // namespace

namespace {

// FreeType's library, and the lock that serialises every use of it and of
// the faces made from it (fonts are made and their glyphs rasterised from
// any thread that draws text).
struct FtLibrary {
    FT_Library lib = nullptr;
    std::mutex lock;
    FtLibrary() {
        if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
    }
    ~FtLibrary() {
        if (lib) FT_Done_FreeType(lib);
    }
    FtLibrary(const FtLibrary&) = delete;
    FtLibrary& operator=(const FtLibrary&) = delete;
};

FtLibrary& ft_library();

// The character codes a font holds glyphs for: printable Latin-1 without
// the controls and the no-break space.
bool has_glyph_code(int code) { return code >= 33 && code < 256 && !(code >= 0x7F && code < 0xA1); }

}  // namespace

// A font keeps its face at the cell's pixel size and rasterises each glyph
// the first time it is drawn.
class Font {
public:
    CellMetrics metrics;
    // The bytes of the face file, shared by every font made from it; the
    // face (declared after them) goes first.
    std::shared_ptr<const std::vector<FT_Byte>> file;
    FtFace face;

    const Glyph& glyph(unsigned char code) const {
        if (!ready_[code].load(std::memory_order_acquire)) make_glyph(code);
        return glyphs_[code];
    }

private:
    mutable std::array<Glyph, 256> glyphs_;
    mutable std::array<std::atomic<bool>, 256> ready_{};

    void make_glyph(unsigned char code) const {
        std::lock_guard hold(ft_library().lock);
        if (ready_[code].load(std::memory_order_relaxed)) return;
        if (has_glyph_code(code)) render_glyph(face.face, code, glyphs_[code]);
        ready_[code].store(true, std::memory_order_release);
    }

    // The monochrome bitmap of code at the face's size (left empty when the
    // face has none).
    static void render_glyph(FT_Face face, int code, Glyph& g) {
        if (!face || FT_Get_Char_Index(face, static_cast<FT_ULong>(code)) == 0) return;
        if (FT_Load_Char(face, static_cast<FT_ULong>(code), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0)
            return;
        const FT_Bitmap& bm = face->glyph->bitmap;
        g.left = face->glyph->bitmap_left;
        g.top = face->glyph->bitmap_top;
        g.width = static_cast<int>(bm.width);
        g.height = static_cast<int>(bm.rows);
        g.bits.assign(static_cast<size_t>(g.width) * static_cast<size_t>(g.height), 0);
        for (int y = 0; y < g.height; ++y) {
            const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
            for (int x = 0; x < g.width; ++x) {
                bool on = false;
                if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
                    on = (row[x >> 3] & (0x80 >> (x & 7))) != 0;
                else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY)
                    on = row[x] >= 128;
                g.bits[static_cast<size_t>(y) * g.width + x] = on ? 1 : 0;
            }
        }
        glyph_runs(g);
    }
};

namespace {

using FontKey = std::tuple<int, int, FontWeight>;

// The library and the fonts made from it; the fonts (and their faces) go
// before the library at the end of the process.
struct FontStore {
    FtLibrary ft;
    // The bytes of each face file read so far, by path: a file is read once
    // however many sizes are made from it.
    std::map<std::string, std::shared_ptr<const std::vector<FT_Byte>>> files;
    std::map<FontKey, std::unique_ptr<Font>> cache;
};

FontStore& font_store() {
    static FontStore store;
    return store;
}

FtLibrary& ft_library() { return font_store().ft; }

std::map<FontKey, std::unique_ptr<Font>>& font_cache() { return font_store().cache; }

// Larger files are no face of a fixed-pitch font.
constexpr std::streamoff kMaxFaceFileBytes = std::streamoff{64} << 20;

// The bytes of the face file at path, read on first use (null when it
// cannot be read or is empty). Called under the library's lock.
std::shared_ptr<const std::vector<FT_Byte>> face_file(const std::string& path) {
    auto& files = font_store().files;
    if (auto it = files.find(path); it != files.end()) return it->second;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return nullptr;
    const std::streamoff size = in.tellg();
    if (size <= 0 || size > kMaxFaceFileBytes) return nullptr;
    auto bytes = std::make_shared<std::vector<FT_Byte>>(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes->data()), size)) return nullptr;
    files.emplace(path, bytes);
    return bytes;
}

std::unique_ptr<Font> make_font(int cell_width, int cell_height, FontWeight weight, std::string* error) {
    const std::string& path = face_path(weight);
    auto fail = [&](const std::string& why) -> std::unique_ptr<Font> {
        if (error) *error = "Cannot load the drawing font \"" + path + "\": " + why;
        return nullptr;
    };
    FtLibrary& ft = ft_library();
    std::lock_guard hold(ft.lock);
    if (!ft.lib) return fail("the font library does not start");
    auto font = std::make_unique<Font>();
    font->file = face_file(path);
    if (!font->file ||
        FT_New_Memory_Face(ft.lib, font->file->data(), static_cast<FT_Long>(font->file->size()), 0,
                           &font->face.face) != 0 ||
        !font->face.face)
        return fail("the file is missing or is no font (install the package fonts-dejavu-core)");
    FT_Face face = font->face.face;
    const double upem = face->units_per_EM > 0 ? face->units_per_EM : 2048;
    const double advance = face->max_advance_width > 0 ? face->max_advance_width : upem * 0.6;
    const double asc = face->ascender > 0 ? face->ascender : upem * 0.8;
    const double desc = face->descender < 0 ? -face->descender : upem * 0.2;
    // Horizontal and vertical scales differ so that the face fills the cell.
    const auto x_ppem = static_cast<FT_UInt>(std::max(1L, std::lround(cell_width * upem / advance)));
    const auto y_ppem = static_cast<FT_UInt>(std::max(1L, std::lround(cell_height * upem / (asc + desc))));
    if (FT_Set_Pixel_Sizes(face, x_ppem, y_ppem) != 0) return fail("the size cannot be set");
    font->metrics.cell_width = cell_width;
    font->metrics.cell_height = cell_height;
    font->metrics.ascent = static_cast<int>(std::lround(cell_height * asc / (asc + desc)));
    font->metrics.descent = cell_height - font->metrics.ascent;
    return font;
}

}  // namespace

const Font* font_get(int cell_width, int cell_height, std::string* error) {
    return font_get(cell_width, cell_height, FontWeight::Regular, error);
}

const Font* font_get(int cell_width, int cell_height, FontWeight weight, std::string* error) {
    if (cell_width <= 0 || cell_height <= 0 || cell_width > 256 || cell_height > 256) {
        if (error) *error = "Cannot make a drawing font of this cell size";
        return nullptr;
    }
    auto& cache = font_cache();
    const FontKey key{cell_width, cell_height, weight};
    auto it = cache.find(key);
    if (it != cache.end()) return it->second.get();
    std::unique_ptr<Font> font = make_font(cell_width, cell_height, weight, error);
    if (!font) return nullptr;
    const Font* result = font.get();
    cache.emplace(key, std::move(font));
    return result;
}

void font_file_set(const std::string& path, FontWeight weight) {
    const char* fallback = weight == FontWeight::Bold ? kDefaultBoldFontFile : kDefaultFontFile;
    face_path(weight) = path.empty() ? std::string(fallback) : path;
}

const std::string& font_file(FontWeight weight) { return face_path(weight); }

CellMetrics font_metrics(const Font& font) { return font.metrics; }

int font_text_width(const Font& font, std::string_view text) {
    return static_cast<int>(std::min<size_t>(text.size(), INT_MAX / 512)) * font.metrics.cell_width;
}

void draw_text(Painter& painter, const Font& font, int x, int y, std::string_view text, TextAlign align,
               uint32_t colour) {
    if (text.empty()) return;
    const int cw = font.metrics.cell_width;
    const int width = font_text_width(font, text);
    const int x0 = align == TextAlign::CentreBaseline ? x - width / 2 : x;
    const size_t n = static_cast<size_t>(width / std::max(1, cw));
    // Bounds of all glyph bitmaps, so that each pixel is set once.
    int l = INT_MAX, t = INT_MAX, r = INT_MIN, b = INT_MIN;
    for (size_t i = 0; i < n; ++i) {
        const Glyph& g = font.glyph(static_cast<unsigned char>(text[i]));
        if (g.bits.empty()) continue;
        const int gx = x0 + static_cast<int>(i) * cw + g.left, gy = y - g.top;
        l = std::min(l, gx);
        t = std::min(t, gy);
        r = std::max(r, gx + g.width);
        b = std::max(b, gy + g.height);
    }
    if (l >= r || t >= b) return;
    // Cut to the pixels the painter may change, so that long texts and
    // texts off the clip stay small.
    const Box vis = painter.visible_bounds();
    l = std::max(l, vis.left);
    r = std::min(r, vis.right);
    t = std::max(t, vis.top);
    b = std::min(b, vis.bottom);
    if (l >= r || t >= b) return;
    if (painter.op() == RasterOp::Copy) {
        // Copying sets a pixel to the same colour however often it is
        // covered: the glyphs' runs go straight to the target.
        for (size_t i = 0; i < n; ++i) {
            const Glyph& g = font.glyph(static_cast<unsigned char>(text[i]));
            const int gx = x0 + static_cast<int>(i) * cw + g.left, gy = y - g.top;
            if (g.runs.empty() || gx >= r || gx + g.width <= l || gy >= b || gy + g.height <= t) continue;
            for (const Glyph::Run& run : g.runs) {
                const int py = gy + run.row;
                if (py < t || py >= b) continue;
                painter.plot_run(py, std::max(l, gx + run.x0), std::min(r, gx + run.x1), colour);
            }
        }
        return;
    }
    // Other operations change a pixel by each cover: the union of the
    // glyphs is drawn once.
    const int w = r - l, h = b - t;
    thread_local std::vector<uint8_t> mask;
    mask.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    for (size_t i = 0; i < n; ++i) {
        const Glyph& g = font.glyph(static_cast<unsigned char>(text[i]));
        const int gx = x0 + static_cast<int>(i) * cw + g.left, gy = y - g.top;
        if (g.bits.empty() || gx >= r || gx + g.width <= l) continue;
        // The glyph's rows and columns inside the mask.
        const int j0 = std::max(0, t - gy), j1 = std::min(g.height, b - gy);
        const int k0 = std::max(0, l - gx), k1 = std::min(g.width, r - gx);
        for (int j = j0; j < j1; ++j) {
            const uint8_t* bits = g.bits.data() + static_cast<size_t>(j) * g.width;
            uint8_t* out = mask.data() + static_cast<size_t>(gy + j - t) * w + (gx - l);
            for (int k = k0; k < k1; ++k)
                if (bits[k]) out[k] = 1;
        }
    }
    painter.plot_mask(l, t, w, h, mask, colour);
}

}  // namespace plat
