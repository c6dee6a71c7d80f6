// The program's own pictures: the toolbar strip and the tree images, drawn
// here at first use; and PNG reading for bitmap files.
#include "platform/ctl_images.h"

#include <png.h>

#include <array>
#include <cmath>
#include <vector>

#include "platform/raster.h"

namespace plat {
namespace {

// step / steps is the position around the circle, split into six sectors in which one channel
// rises or falls by f. Step 5 of 25 gives h = 1.2, so sector 1 with f = 0.2; being odd it is
// scaled by 0.65, and the result is 0x85A600.
uint32_t hue_colour(int step, int steps) {
    // Saturated colours around the colour circle, alternately darker.
    const double h = 6.0 * step / steps;
    const int sector = static_cast<int>(h) % 6;
    const double f = h - std::floor(h);
    const double v = (step % 2) ? 0.65 : 0.95;
    const auto c = [&](double x) { return static_cast<uint32_t>(std::lround(255.0 * v * x)); };
    double r = 0, g = 0, b = 0;
    switch (sector) {
        case 0: r = 1, g = f, b = 0; break;
        case 1: r = 1 - f, g = 1, b = 0; break;
        case 2: r = 0, g = 1, b = f; break;
        case 3: r = 0, g = 1 - f, b = 1; break;
        case 4: r = f, g = 0, b = 1; break;
        default: r = 1, g = 0, b = 1 - f; break;
    }
    uint32_t rgb = (c(r) << 16) | (c(g) << 8) | c(b);
    // The key colour fills the background of the strip, so a shape in exactly that colour would
    // vanish into it. Flipping the lowest red bit keeps them apart with no visible change.
    if (rgb == kBitmapKeyColour) rgb ^= 0x010000;
    return rgb;
}

void draw_shape(Painter& p, int x0, int shape, uint32_t colour) {
    // Pen and brush are set again for each shape, because the ring in case 5 and the special
    // images in make_strip() leave other ones in the shared painter.
    p.set_pen(Pen{PenStyle::Solid, 1, 0x000000});
    p.set_brush(colour);
    const int l = x0 + 3, t = 3, r = x0 + 17, b = 17;
    switch (shape) {
        case 0: p.ellipse(Box{l, t, r, b}); break;
        case 1:
            p.fill_box(Box{l, t, r, b});
            break;
        case 2: {
            const Point pts[] = {{x0 + 10, t}, {r, b}, {l, b}};
            p.fill_polygon(pts);
            break;
        }
        case 3: {
            const Point pts[] = {{x0 + 10, t - 1}, {r + 1, 10}, {x0 + 10, b + 1}, {l - 1, 10}};
            p.fill_polygon(pts);
            break;
        }
        case 4:
            p.fill_box(Box{x0 + 8, t, x0 + 12, b});
            p.fill_box(Box{l, 8, r, 12});
            break;
        case 5:
            p.set_pen(Pen{PenStyle::Solid, 3, colour});
            // Filling with the key colour makes the inside of the ring match the background, so
            // that only the thick coloured outline remains.
            p.set_brush(kBitmapKeyColour);
            p.ellipse(Box{l, t, r, b});
            break;
        case 6:
            p.fill_box(Box{l, 5, r, 8});
            p.fill_box(Box{l, 12, r, 15});
            break;
        default: {
            // An arrow pointing right. Like the other shapes it stays clear of row 19, where
            // make_strip() puts its binary marks.
            const Point pts[] = {{l, 7}, {x0 + 11, 7}, {x0 + 11, t}, {r, 10}, {x0 + 11, b}, {x0 + 11, 13}, {l, 13}};
            p.fill_polygon(pts);
            break;
        }
    }
}

Surface make_strip() {
    Surface s(kToolbarImageSize * kToolbarImageCount, kToolbarImageSize, kBitmapKeyColour);
    Painter p(s);
    for (int i = 0; i < kToolbarImageCount; ++i) {
        const int x0 = i * kToolbarImageSize;
        if (i == 121) {
            // Exit: a red cross.
            p.set_pen(Pen{PenStyle::Solid, 3, 0xC00000});
            p.move_to(x0 + 4, 4);
            p.line_to(x0 + 16, 16);
            p.move_to(x0 + 16, 4);
            p.line_to(x0 + 4, 16);
            continue;
        }
        if (i == 122) {
            // Help: a blue question mark.
            p.set_pen(Pen{PenStyle::Solid, 2, 0x0000C0});
            const Point hook[] = {{x0 + 6, 6}, {x0 + 8, 3}, {x0 + 12, 3}, {x0 + 14, 6}, {x0 + 10, 10}, {x0 + 10, 13}};
            p.polyline(hook);
            p.set_brush(0x0000C0);
            p.fill_box(Box{x0 + 9, 15, x0 + 12, 18});
            continue;
        }
        // The shape changes with each image and the colour after every eight, so the pairs repeat
        // only after 8 * 25 = 200 images. Image 13 is shape 5 in colour step 1, and its number,
        // binary 1101, sets dots at x0 + 2, x0 + 6 and x0 + 8.
        draw_shape(p, x0, i % 8, hue_colour(i / 8, 25));
        // The number in binary along the bottom row keeps every image distinct.
        for (int bit = 0; bit < 8; ++bit)
            if ((i >> bit) & 1) s.set(x0 + 2 + 2 * bit, 19, 0x000000);
    }
    return s;
}

// An id without a case gives a plain white image.
Surface make_tree_image(int id) {
    Surface s(kTreeImageSize, kTreeImageSize, 0xFFFFFF);
    Painter p(s);
    auto box = [&](int l, int t, int r, int b, uint32_t c) {
        p.set_brush(c);
        p.fill_box(Box{l, t, r, b});
    };
    // Draws the border as four boxes one pixel thick. Right and bottom are exclusive, hence r - 1
    // and b - 1. It has to follow the box() that fills the same area, which would otherwise cover
    // it.
    auto frame = [&](int l, int t, int r, int b, uint32_t c) {
        box(l, t, r, t + 1, c);
        box(l, b - 1, r, b, c);
        box(l, t, l + 1, b, c);
        box(r - 1, t, r, b, c);
    };
    switch (id) {
        case 202:  // default: grey square
            box(1, 1, 8, 8, 0xA0A0A0);
            frame(1, 1, 8, 8, 0x000000);
            break;
        case 203:  // folder
            box(0, 2, 4, 3, 0xC09000);
            box(0, 3, 9, 8, 0xF0C020);
            frame(0, 3, 9, 8, 0x806000);
            break;
        case 204:  // document
            box(1, 0, 8, 9, 0xFFFFFF);
            frame(1, 0, 8, 9, 0x000000);
            box(3, 2, 6, 3, 0x000000);
            box(3, 4, 6, 5, 0x000000);
            box(3, 6, 6, 7, 0x000000);
            break;
        case 205: {  // spectrum: a peak
            p.set_pen(Pen{PenStyle::Solid, 1, 0x0000C0});
            const Point pts[] = {{0, 8}, {3, 7}, {4, 1}, {5, 7}, {8, 8}};
            p.polyline(pts);
            break;
        }
        case 206:  // 2D: a grid
            // k takes the values 0, 4 and 8, which gives three lines each way with the outer ones
            // on the image edges.
            for (int k = 0; k < 9; k += 4) {
                box(k, 0, k + 1, 9, 0x008000);
                box(0, k, 9, k + 1, 0x008000);
            }
            break;
        case 207: {  // molecule: a ring
            p.set_pen(Pen{PenStyle::Solid, 1, 0x800080});
            // The first point is repeated at the end because a polyline does not close itself.
            const Point pts[] = {{4, 0}, {8, 2}, {8, 6}, {4, 8}, {0, 6}, {0, 2}, {4, 0}};
            p.polyline(pts);
            break;
        }
        case 208:  // green dot
            p.set_pen(Pen{PenStyle::Solid, 1, 0x006000});
            p.set_brush(0x20C020);
            p.ellipse(Box{1, 1, 8, 8});
            break;
        case 209:  // red dot
            p.set_pen(Pen{PenStyle::Solid, 1, 0x600000});
            p.set_brush(0xE02020);
            p.ellipse(Box{1, 1, 8, 8});
            break;
        default:
            break;
    }
    return s;
}

}  // namespace

bool bitmap_resource(int id, Surface& out) {
    if (id == kToolbarStripId) {
        // Drawn once, at the first request, and kept for the life of the program; C++ makes the
        // initialisation of such a static run once even when several threads arrive together.
        static const Surface strip = make_strip();
        out = strip;
        return true;
    }
    if (id >= kTreeImageFirst && id <= kTreeImageLast) {
        // The first request for any tree image draws the whole set. The array is indexed by id
        // minus kTreeImageFirst, so the range test above must stay in step with its size.
        static const std::array<Surface, kTreeImageLast - kTreeImageFirst + 1> images = [] {
            std::array<Surface, kTreeImageLast - kTreeImageFirst + 1> a;
            for (int i = kTreeImageFirst; i <= kTreeImageLast; ++i)
                a[static_cast<size_t>(i - kTreeImageFirst)] = make_tree_image(i);
            return a;
        }();
        out = images[static_cast<size_t>(id - kTreeImageFirst)];
        return true;
    }
    // An unknown id also clears out, so no earlier picture is left in it.
    out = Surface();
    return false;
}

bool bitmap_load_png(const std::string& path, Surface& out, std::string* error) {
    // out is emptied first and filled only at the very end, so each failure leaves it empty.
    out = Surface();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        if (error) *error = "cannot read \"" + path + "\": " + image.message;
        return false;
    }
    // This must be set between the two libpng calls: PNG_IMAGE_SIZE() derives three bytes per
    // pixel from it, and png_image_finish_read() converts grey, palette and other files to it.
    image.format = PNG_FORMAT_RGB;
    // The size comes from the file, so it is limited before the buffer is allocated from it.
    if (image.width == 0 || image.height == 0 || image.width > 65536 || image.height > 65536) {
        png_image_free(&image);
        if (error) *error = "\"" + path + "\" has no usable size";
        return false;
    }
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows without padding, which the running index 3 * i below depends
    // on. With no background colour given, libpng blends transparent pixels onto the buffer
    // contents, which the vector has set to zero, so they come out over black.
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        if (error) *error = "cannot read \"" + path + "\": " + image.message;
        png_image_free(&image);
        return false;
    }
    Surface s(static_cast<int>(image.width), static_cast<int>(image.height));
    // Three bytes become one 0xRRGGBB value: 0x12, 0x34, 0x56 give 0x123456.
    for (size_t i = 0; i < s.pixels.size(); ++i)
        s.pixels[i] = (static_cast<uint32_t>(rgb[3 * i]) << 16) | (static_cast<uint32_t>(rgb[3 * i + 1]) << 8) |
                      rgb[3 * i + 2];
    out = std::move(s);
    return true;
}

}  // namespace plat
