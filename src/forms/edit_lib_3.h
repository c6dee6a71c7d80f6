#pragma once
// Editing small text files.

// Creates a missing file (and its folders) holding the single line
// "! Enter any text into any number of lines", then opens it in the text
// editor owned by the top-level window, titled with title (" " when null).
// 1 after the editor was closed, -2 when its window could not be opened.
int edit_text_file(const char* path, const char* title);
