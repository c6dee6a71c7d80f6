#pragma once
// Fixed-pitch drawing fonts: monochrome glyphs from a TrueType face through
// FreeType, in cells of a given width and height. Every character takes one
// cell; text is drawn with a transparent background.
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

class Painter;

// The faces the fonts are made from (package fonts-dejavu-core).
inline constexpr const char kDefaultFontFile[] = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
inline constexpr const char kDefaultBoldFontFile[] = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf";

enum class FontWeight { Regular, Bold };

struct CellMetrics {
    int cell_width = 0;   // advance of every character
    int cell_height = 0;  // ascent + descent
    int ascent = 0;       // rows above the baseline
    int descent = 0;      // rows below it
};

class Font;

// The font of one cell size and weight, made on first use and kept for the
// process. Null when the face cannot be loaded; error (when given) then holds
// a text that names the file and the cause.
const Font* font_get(int cell_width, int cell_height, std::string* error = nullptr);
const Font* font_get(int cell_width, int cell_height, FontWeight weight, std::string* error = nullptr);

// Changes the face file of a weight for fonts made from now on (fonts
// already made stay). An empty path restores kDefaultFontFile /
// kDefaultBoldFontFile.
void font_file_set(const std::string& path, FontWeight weight = FontWeight::Regular);
const std::string& font_file(FontWeight weight = FontWeight::Regular);

CellMetrics font_metrics(const Font& font);
int font_text_width(const Font& font, std::string_view text);

enum class TextAlign { LeftBaseline, CentreBaseline };

// Draws text with its baseline on row y: left-aligned at column x, or centred
// on x. Bytes are Latin-1 characters. Pixels go through the painter's raster
// operation and clip; each pixel of the text is touched once.
void draw_text(Painter& painter, const Font& font, int x, int y, std::string_view text, TextAlign align,
               uint32_t colour);

}  // namespace plat
