#pragma once
// Bitmaps compiled into the program, and PNG pictures from files.
// 102: the toolbar strip, 200 images of 20 x 20 in one 4000 x 20 row;
//      pixels of kBitmapKeyColour are drawn as the button face.
// 202..209: 9 x 9 tree images (202 the default picture).
#include <string>

#include "platform/surface.h"

namespace plat {

inline constexpr int kToolbarStripId = 102;
inline constexpr int kToolbarImageSize = 20;
inline constexpr int kToolbarImageCount = 200;
inline constexpr int kTreeImageFirst = 202;
inline constexpr int kTreeImageLast = 209;
inline constexpr int kTreeImageSize = 9;
inline constexpr uint32_t kBitmapKeyColour = 0xFF00FF;

// The bitmap of a resource id; false (out empty) for an id without one.
bool bitmap_resource(int id, Surface& out);
// Reads a PNG file into out; false with error set when it cannot.
bool bitmap_load_png(const std::string& path, Surface& out, std::string* error = nullptr);

}  // namespace plat
