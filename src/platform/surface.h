#pragma once
// A 32-bit RGB pixel surface: the drawing target of windows and off-screen
// bitmaps. Pixels are 0x00RRGGBB, rows top to bottom.
#include <cstdint>
#include <memory>
#include <vector>

namespace plat {

struct Surface {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // width * height, row-major, top row first

    Surface() = default;
    Surface(int w, int h, uint32_t fill = 0xFFFFFF)
        : width(w < 0 ? 0 : w), height(h < 0 ? 0 : h),
          pixels(static_cast<size_t>(width) * static_cast<size_t>(height), fill) {}

    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    uint32_t get(int x, int y) const { return contains(x, y) ? pixels[static_cast<size_t>(y) * width + x] : 0; }
    void set(int x, int y, uint32_t rgb) {
        if (contains(x, y)) pixels[static_cast<size_t>(y) * width + x] = rgb;
    }
};

// A surface of w x h pixels of fill. The memory of a large one is made
// present in one step before it is filled: memory the process has not used
// before costs far more when it is touched page by page.
std::unique_ptr<Surface> new_surface(int w, int h, uint32_t fill = 0xFFFFFF);

}  // namespace plat
