#pragma once
// Viewer display forms: fonts and background, projection type.

// "Set fonts & colors": the font class (0 small, 1 medium, 2 large; the
// group is left out when font_index is null) and the background mode (0
// dark, 2 grey, 3 white; any other mode opens on dark). On OK the mode is
// stored as 0, 2 or 3; on Cancel nothing changes. 1 confirmed, 0 cancelled.
int edit_font_and_background(int* font_index, int* background_mode);

// "Selection of the projection type": 0 positive, 1 negative, 2 absolute.
int ask_projection_type(int* type);
