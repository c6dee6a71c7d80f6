/*
 * Checks text drawing by rendering strings onto in-memory surfaces and examining the pixels, and
 * also covers saving and loading a surface as PNG. A test asks for a font by cell size, draws
 * through a Painter bound to a Surface, then measures the ink or compares whole pixel arrays with
 * a reference. References come from a second drawing, from plotting the ink pixel by pixel, or
 * from FreeType called directly. Fonts and face file paths are kept outside the tests, so a test
 * that changes a path sets it back before it ends.
 */
#include "platform/font.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "common/open_counter.h"
#include "common/temp_dir.h"
#include "platform/png_write.h"
#include "platform/raster.h"

namespace {

using plat::Painter;
using plat::Surface;
using plat::TextAlign;

// Ink is whatever differs from this value, so the measured surfaces must start out white. As an
// XOR colour it flips all 24 colour bits.
constexpr uint32_t kFontWhite = 0xFFFFFF;

// The box starts inside out, so the first ink pixel sets all four edges. Edges are inclusive, and
// a blank surface leaves count at 0 with r below l.
struct Bounds {
    int l = 1 << 30, t = 1 << 30, r = -1, b = -1, count = 0;
};

// Scans the whole surface and treats any pixel that is not exactly white as ink. On a surface
// filled with another colour the background itself would count.
Bounds ink_bounds(const Surface& s) {
    Bounds bd;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (s.get(x, y) != kFontWhite) {
                bd.l = std::min(bd.l, x), bd.t = std::min(bd.t, y);
                bd.r = std::max(bd.r, x), bd.b = std::max(bd.b, y);
                ++bd.count;
            }
    return bd;
}

TEST(Font, ThreeCellSizesWithMetrics) {
    struct Case {
        int w, h;
    };
    for (Case c : {Case{8, 13}, Case{9, 15}, Case{10, 20}}) {
        std::string err;
        const plat::Font* f = plat::font_get(c.w, c.h, &err);
        ASSERT_NE(f, nullptr) << err;
        // The same pointer must come back, not merely an equal font, which shows that the size was
        // cached.
        EXPECT_EQ(plat::font_get(c.w, c.h), f);  // made once
        const plat::CellMetrics m = plat::font_metrics(*f);
        EXPECT_EQ(m.cell_width, c.w);
        EXPECT_EQ(m.cell_height, c.h);
        // Ascent and descent split the cell height with no row left over, so stacked lines neither
        // overlap nor leave gaps.
        EXPECT_EQ(m.ascent + m.descent, c.h);
        EXPECT_GT(m.ascent, m.descent);
        // Each character advances by one cell: at 8x13, five letters measure 40 pixels.
        EXPECT_EQ(plat::font_text_width(*f, "abcde"), 5 * c.w);

        // Glyphs sit on the baseline within their cells: "M" above it,
        // "g" reaching below it.
        Surface s(100, 60);
        Painter p(s);
        plat::draw_text(p, *f, 10, 40, "MMMM", TextAlign::LeftBaseline, 0);
        const Bounds bm = ink_bounds(s);
        EXPECT_GE(bm.l, 10);
        EXPECT_LE(bm.r, 10 + 4 * c.w);
        // The baseline given is the first row below the letters, so with baseline 40 the feet of
        // "M" end on row 39.
        EXPECT_EQ(bm.b, 39);
        EXPECT_GE(bm.t, 40 - m.ascent);
        // "M" must fill at least about half the cell: at height 13 its top row may be no lower
        // than 40 - 6 = 34.
        EXPECT_LE(bm.t, 40 - c.h / 2);
        Surface g(100, 60);
        Painter pg(g);
        plat::draw_text(pg, *f, 10, 40, "g", TextAlign::LeftBaseline, 0);
        EXPECT_GT(ink_bounds(g).b, 40);
        // The cell's last row is 40 + descent - 1, so the tail of "g" must not run into the line
        // below.
        EXPECT_LT(ink_bounds(g).b, 40 + m.descent);
    }
}

TEST(Font, CentredAlignmentShiftsByHalfTheWidth) {
    const plat::Font* f = plat::font_get(9, 15);
    ASSERT_NE(f, nullptr);
    Surface a(120, 40), b(120, 40);
    Painter pa(a), pb(b);
    plat::draw_text(pa, *f, 60, 30, "Hello", TextAlign::CentreBaseline, 0xFF0000);
    // Five cells of 9 make 45, and integer division gives a shift of 22, so the left edge is 38.
    // Centring must round an odd width the same way, or the two surfaces differ by one column.
    plat::draw_text(pb, *f, 60 - (5 * 9) / 2, 30, "Hello", TextAlign::LeftBaseline, 0xFF0000);
    EXPECT_EQ(a.pixels, b.pixels);
    // Two blank surfaces would also be equal, so this makes sure that something was drawn.
    EXPECT_GT(ink_bounds(a).count, 20);
}

TEST(Font, TransparentBackgroundAndXorTwiceRestores) {
    const plat::Font* f = plat::font_get(10, 20);
    ASSERT_NE(f, nullptr);
    Surface s(200, 40, 0x00FF00);
    // Blue dots on a row that the text crosses give the background a pattern, so a cell filled
    // behind a glyph would be noticed.
    for (int x = 0; x < 200; x += 3) s.set(x, 20, 0x0000FF);
    const Surface before = s;
    Painter p(s);
    plat::draw_text(p, *f, 5, 25, "Wide WWW mmm @#", TextAlign::LeftBaseline, 0xFF0000);
    int red = 0;
    // A pixel is either the exact text colour or untouched. A blended edge colour would fail here,
    // so glyphs have to be drawn without smoothing.
    for (size_t i = 0; i < s.pixels.size(); ++i) {
        if (s.pixels[i] == 0xFF0000u)
            ++red;
        else
            EXPECT_EQ(s.pixels[i], before.pixels[i]);
    }
    EXPECT_GT(red, 50);
    // The painter was built on s, so the old picture is assigned back into the same object and the
    // painter goes on drawing there.
    s = before;
    p.set_op(plat::RasterOp::Xor);
    plat::draw_text(p, *f, 5, 25, "Wide WWW mmm @#", TextAlign::LeftBaseline, kFontWhite);
    // Without this check, an XOR drawing that did nothing would pass the restore test below.
    EXPECT_NE(s.pixels, before.pixels);
    plat::draw_text(p, *f, 5, 25, "Wide WWW mmm @#", TextAlign::LeftBaseline, kFontWhite);
    EXPECT_EQ(s.pixels, before.pixels);
    // Text far off the target and empty text draw nothing.
    plat::draw_text(p, *f, -100000, 25, std::string(5000, 'x'), TextAlign::LeftBaseline, kFontWhite);
    plat::draw_text(p, *f, 5, 25, "", TextAlign::LeftBaseline, kFontWhite);
    // The long text covers 5000 * 10 = 50000 pixels from -100000 and so ends at -50000, still left
    // of the surface.
    EXPECT_EQ(s.pixels, before.pixels);
}

// Copied and XOR text set the pixels that plotting the text's ink one
// pixel at a time sets, through the same clip, target area and limit: at
// the target's edges, in a clip polygon and in an offset, limited area.
TEST(Font, TextPixelsAreThoseOfItsInkPlottedOneByOne) {
    const plat::Font* f = plat::font_get(6, 14);
    ASSERT_NE(f, nullptr);
    const std::string text = "Wm@#gy|_ WWW";
    constexpr uint32_t kInk = 0xABCDEF;
    // The margin must hold any ink that falls outside the 140x48 target. The furthest text ends
    // near 100 + 12 * 6 = 172, which is column 212 of the 220 available.
    constexpr int kMargin = 40;
    const plat::Point corners[] = {{0, 0}, {150, 10}, {30, 45}};
    const plat::Region clip = plat::Region::from_polygon(corners);
    struct Case {
        int x, y;
        bool clipped, offset;
    };
    // The positions cut the text at the left and top, then at the right, where 100 + 72 passes
    // 140. The later ones add the clip polygon, the offset area, or both.
    for (const Case c : {Case{4, 20, false, false}, Case{-7, 5, false, false}, Case{100, 44, false, false},
                         Case{4, 20, true, false}, Case{-7, 12, true, true}, Case{60, 30, false, true}}) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " clip " << c.clipped << " offset " << c.offset);
        // The ink alone, drawn whole on a larger surface.
        Surface wide(140 + 2 * kMargin, 48 + 2 * kMargin, 0);
        Painter pw(wide);
        plat::draw_text(pw, *f, c.x + kMargin, c.y + kMargin, text, TextAlign::LeftBaseline, kInk);
        Surface copy(140, 48, 0), flip(140, 48, 0), ref(140, 48, 0);
        Painter pc(copy), px(flip), pr(ref);
        // All three painters get the same area, limit and clip, so only the way of drawing can
        // make their results differ.
        for (Painter* p : {&pc, &px, &pr}) {
            if (c.offset) p->set_target(p->surface(), plat::Box{10, 5, 130, 40}, plat::Box{0, 0, 100, 30});
            if (c.clipped) p->set_clip(clip);
        }
        // On a zeroed surface XOR gives the ink colour itself, so the result must match a plain
        // copy. A pixel touched twice would fall back to 0 and show up.
        px.set_op(plat::RasterOp::Xor);
        plat::draw_text(pc, *f, c.x, c.y, text, TextAlign::LeftBaseline, kInk);
        plat::draw_text(px, *f, c.x, c.y, text, TextAlign::LeftBaseline, kInk);
        int ink = 0;
        // Walks the whole wide surface in the painter's own coordinates, negative ones included,
        // and leaves it to plot to drop what lies outside.
        for (int y = -kMargin; y < 48 + kMargin; ++y)
            for (int x = -kMargin; x < 140 + kMargin; ++x)
                if (wide.get(x + kMargin, y + kMargin) != 0) pr.plot(x, y, kInk);
        for (uint32_t v : ref.pixels) ink += v != 0 ? 1 : 0;
        // Counted after clipping, so a case whose text was cut away entirely cannot pass as a
        // match of blank surfaces.
        EXPECT_GT(ink, 10);
        EXPECT_TRUE(copy.pixels == ref.pixels);
        EXPECT_TRUE(flip.pixels == ref.pixels);
    }
}

TEST(Font, MissingFaceFailsWithItsName) {
    plat::font_file_set("/nonexistent/NoSuchMono.ttf");
    std::string err;
    EXPECT_EQ(plat::font_get(7, 11, &err), nullptr);
    EXPECT_NE(err.find("/nonexistent/NoSuchMono.ttf"), std::string::npos);
    // The path setting outlives the test, so the default is put back here and confirmed on the
    // next line.
    plat::font_file_set("");
    EXPECT_EQ(plat::font_file(), plat::kDefaultFontFile);
    // The size that just failed now succeeds, so a failure must not be remembered in the cache.
    EXPECT_NE(plat::font_get(7, 11), nullptr);
}

// Fonts of several cell sizes come from one reading of their face file.
TEST(Font, FaceFileIsOpenedOnceForAllSizes) {
    vexa_test::TempDir dir;
    const std::string copy = dir.write("Mono.ttf", vexa_test::read_file(plat::kDefaultFontFile));
    // The counter starts after the copy is written, so that the test's own opening of the file is
    // not counted.
    vexa_test::OpenCounter opens(dir.path());
    ASSERT_TRUE(opens.ok());
    plat::font_file_set(copy);
    std::string err;
    int count = 0;
    // The events are taken after each font: inotify merges an open with an
    // unread one before it.
    for (const auto& [w, h] : {std::pair{9, 17}, std::pair{10, 19}, std::pair{11, 23}}) {
        EXPECT_NE(plat::font_get(w, h, &err), nullptr) << err;
        // Opens are summed over the three sizes. Only the first size may read the file, which
        // gives 1 + 0 + 0.
        count += opens.take()["Mono.ttf"];
    }
    plat::font_file_set("");
    EXPECT_EQ(count, 1);
}

TEST(Font, BoldFaceIsCachedApartWithTheSameCells) {
    std::string err;
    const plat::Font* regular = plat::font_get(8, 14, &err);
    const plat::Font* bold = plat::font_get(8, 14, plat::FontWeight::Bold, &err);
    ASSERT_NE(regular, nullptr) << err;
    ASSERT_NE(bold, nullptr) << err;
    EXPECT_NE(bold, regular);
    EXPECT_EQ(plat::font_get(8, 14, plat::FontWeight::Bold), bold);
    EXPECT_EQ(plat::font_get(8, 14, plat::FontWeight::Regular), regular);
    const plat::CellMetrics rm = plat::font_metrics(*regular), bm = plat::font_metrics(*bold);
    // Both weights must share cell size and ascent, so that bold and regular text can stand in one
    // line without shifting.
    EXPECT_EQ(bm.cell_width, rm.cell_width);
    EXPECT_EQ(bm.cell_height, rm.cell_height);
    EXPECT_EQ(bm.ascent, rm.ascent);
    // The bold strokes cover more pixels.
    Surface a(120, 30), b(120, 30);
    Painter pa(a), pb(b);
    plat::draw_text(pa, *regular, 4, 20, "Hello World", TextAlign::LeftBaseline, 0);
    plat::draw_text(pb, *bold, 4, 20, "Hello World", TextAlign::LeftBaseline, 0);
    // The margin of 10 pixels keeps a chance difference of a few pixels from passing as bold.
    EXPECT_GT(ink_bounds(b).count, ink_bounds(a).count + 10);

    // Each weight has its own face file.
    plat::font_file_set("/nonexistent/NoSuchMono-Bold.ttf", plat::FontWeight::Bold);
    EXPECT_EQ(plat::font_get(7, 13, plat::FontWeight::Bold, &err), nullptr);
    EXPECT_NE(err.find("NoSuchMono-Bold.ttf"), std::string::npos);
    // A missing bold file must not affect the regular weight at the same size.
    EXPECT_NE(plat::font_get(7, 13), nullptr);
    plat::font_file_set("", plat::FontWeight::Bold);
    EXPECT_EQ(plat::font_file(plat::FontWeight::Bold), plat::kDefaultBoldFontFile);
    EXPECT_NE(plat::font_get(7, 13, plat::FontWeight::Bold), nullptr);
}

// The glyphs of a face at a cell size rasterised all at once in code order,
// drawn at (x, baseline) into s: what a font's text must show, whichever
// order its glyphs are first drawn in.
void draw_reference_glyph(Surface& s, const std::string& path, int cw, int ch, int code, int x, int baseline) {
    FT_Library lib = nullptr;
    // An ASSERT in a helper returns from the helper only. The caller goes on with a blank
    // reference, and its pixel comparison then fails for visible glyphs.
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(lib, path.c_str(), 0, &face), 0);
    // FreeType gives the descender as a negative number below the baseline, so its sign is turned
    // to make asc + desc the full height.
    const double upem = face->units_per_EM, asc = face->ascender, desc = -face->descender;
    // Width and height are scaled apart, so that the widest advance fills cw and the full height
    // fills ch. With 1000 units per em and an advance of 600, a cell 9 wide needs 9 * 1000 / 600 =
    // 15.
    FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(std::lround(cw * upem / face->max_advance_width)),
                       static_cast<FT_UInt>(std::lround(ch * upem / (asc + desc))));
    // Earlier glyphs are loaded and rendered too, then dropped, so that the wanted one comes after
    // the same loads as in a pass in code order. Codes below 33 skip the loop and stay blank.
    for (int c = 33; c <= code; ++c) {
        if (c >= 0x7F && c < 0xA1) continue;
        // The order of the conditions matters: the load must run for each character the face has,
        // before c != code discards the result.
        if (FT_Get_Char_Index(face, static_cast<FT_ULong>(c)) == 0 ||
            FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0 ||
            c != code)
            continue;
        const FT_Bitmap& bm = face->glyph->bitmap;
        // The bitmap has one bit per pixel, highest bit first, in rows of pitch bytes. Column 10
        // is byte 1 with mask 0x80 >> 2 = 0x20. bitmap_top counts upwards from the baseline, so it
        // is subtracted.
        for (unsigned y = 0; y < bm.rows; ++y)
            for (unsigned i = 0; i < bm.width; ++i)
                if (bm.buffer[y * bm.pitch + (i >> 3)] & (0x80 >> (i & 7)))
                    s.set(x + face->glyph->bitmap_left + static_cast<int>(i), baseline - face->glyph->bitmap_top + static_cast<int>(y), 0);
    }
    // The face belongs to the library and has to be released before it.
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

TEST(Font, GlyphsMadeOnFirstUseEqualThoseMadeInCodeOrder) {
    struct Case {
        int cw, ch;
        plat::FontWeight weight;
    };
    for (const Case c : {Case{7, 17, plat::FontWeight::Regular}, Case{11, 23, plat::FontWeight::Regular},
                         Case{13, 19, plat::FontWeight::Bold}}) {
        const plat::Font* font = plat::font_get(c.cw, c.ch, c.weight);
        ASSERT_NE(font, nullptr);
        // Backwards from the top of Latin-1, with a few controls and blanks.
        for (int code = 255; code >= 30; code -= (code > 0xA4 ? 7 : 3)) {
            // Codes run 255, 248 and so on to 164, then in steps of 3 down to 32. The glyph sits
            // in the middle of three cells, so ink that overhangs its cell is compared too.
            Surface got(3 * c.cw, 2 * c.ch), want(3 * c.cw, 2 * c.ch);
            Painter p(got);
            // The code is passed as one byte, so values above 127 must be read as Latin-1 and not
            // as parts of UTF-8.
            const char text[2] = {static_cast<char>(code), 0};
            plat::draw_text(p, *font, c.cw, c.ch + 2, text, TextAlign::LeftBaseline, 0);
            draw_reference_glyph(want, plat::font_file(c.weight), c.cw, c.ch, code, c.cw, c.ch + 2);
            ASSERT_EQ(got.pixels, want.pixels) << "code " << code << " in " << c.cw << "x" << c.ch;
        }
    }
}

TEST(Png, WriteAndReadBack) {
    vexa_test::TempDir dir;
    Surface s(7, 5);
    // Each channel varies in its own way without overflowing, so swapped channels or rows would
    // show. Pixel (6, 4) is 0xDEC418.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) s.set(x, y, static_cast<uint32_t>(x * 0x250000 + y * 0x3100 + x * y));
    const std::string path = dir.file("out.png");
    ASSERT_EQ(plat::png_write(s, path), 0);
    // The first byte of the PNG signature is not a letter, so the comparison starts at the second.
    EXPECT_EQ(vexa_test::read_file(path).substr(1, 3), "PNG");
    Surface r;
    ASSERT_EQ(plat::png_read(path, r), 0);
    EXPECT_EQ(r.width, 7);
    EXPECT_EQ(r.height, 5);
    EXPECT_EQ(r.pixels, s.pixels);

    std::string err;
    EXPECT_EQ(plat::png_write(s, dir.file("no/such/dir/out.png"), &err), -1);
    EXPECT_FALSE(err.empty());
    // A surface without pixels is refused, not written as an empty image.
    EXPECT_EQ(plat::png_write(Surface(), dir.file("empty.png")), -1);
    EXPECT_EQ(plat::png_read(dir.write("bad.png", "not a png"), r), -1);
    EXPECT_EQ(r.width, 7);  // left as it was
}

}  // namespace
