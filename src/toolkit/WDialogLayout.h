#pragma once
// Where the windows of a dialog table go: the layout pass of
// DialogCreateFields, apart from window creation. Positions are pane client
// coordinates in pixels, computed from the layout units cw and lh.
#include <cstdint>
#include <span>
#include <vector>

struct DialogField;

namespace dialog_layout {

enum class Piece : uint8_t {
    Label,        // static text in front of the control
    LabelButton,  // type 21: the push button in place of the label
    Control,      // the field's control (group box for type 20)
    Trailer,      // static text after the control
    Separator,    // type 3: the etched line
    Radio,        // type 20: one radio button
};

struct Item {
    int field = 0;  // field index (type-1 markers not counted)
    int pane = 0;   // 0 main pane, 1 top band
    Piece piece = Piece::Label;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int choice = 0;  // Radio: the choice index; type-6 Control: visible lines of the list
};

struct Layout {
    std::vector<Item> items;
    std::vector<int> record_of_field;  // table index of each field
    std::vector<int> field_pane;       // 0 main pane, 1 top band
    int fields = 0;
    int columns = 1;
    int main_width = 0;
    int top_width = 0;
    int content_width = 0;
    int content_height = 0;
    int top_band_height = 0;
};

// Room a group box needs beside its title: the title starts this far in
// and the frame's right edge follows it by the same.
inline constexpr int kGroupTitleInset = 8;
// The width of a group box whose title is label_len characters of width cw.
int group_title_width(int label_len, int cw);

// Products such as lh x 1.3 truncated toward zero.
int scaled(int unit, double factor);

// Number of entries of a null-ended choice list (0 for null).
int choice_count(const char* const* choices);
// Length of the longest choice.
int choice_longest(const char* const* choices);

// records: the table without its end record.
Layout compute(std::span<const DialogField> records, int cw, int lh);

}  // namespace dialog_layout
