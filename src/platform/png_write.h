#pragma once
// Surfaces as PNG files (8-bit RGB).
#include <string>

#include "platform/surface.h"

namespace plat {

// Writes the surface to path (replaced through a temporary file). 0, or -1
// with a text in error (when given).
int png_write(const Surface& surface, const std::string& path, std::string* error = nullptr);

// Reads an 8-bit RGB or RGBA PNG into surface (alpha dropped). 0, or -1.
int png_read(const std::string& path, Surface& surface, std::string* error = nullptr);

}  // namespace plat
