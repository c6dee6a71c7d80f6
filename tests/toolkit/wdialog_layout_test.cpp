// Where the dialog engine puts labels, controls and trailers, from the
// engine's layout units.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "toolkit/WDialog.h"
#include "toolkit/WDialogLayout.h"

namespace {

using dialog_layout::Item;
using dialog_layout::Piece;

// Each factor is cut to a whole pixel on its own, so expected positions have to be summed from
// these members and not from the raw factors. With lh 16, l13 is 20 (20.8 cut), and three such
// lines are 60 pixels, while 16 * 3.9 would give 62.
struct Units {
    int cw = 0;
    int lh = 0;
    int l13 = 0;
    int half = 0;
    int cw15 = 0;
    Units() {
        DialogUnitsGet(&cw, &lh);
        l13 = static_cast<int>(lh * 1.3);
        half = static_cast<int>(cw * 0.5);
        cw15 = static_cast<int>(cw * 1.5);
    }
};

// Returns the first match as a pointer into l.items, so the layout must outlive the result. A
// negative choice matches whatever choice the item holds. The field number counts column breaks
// and separators but not top-band markers.
const Item* find(const dialog_layout::Layout& l, int field, Piece piece, int choice = -1) {
    for (const Item& it : l.items)
        if (it.field == field && it.piece == piece && (choice < 0 || it.choice == choice)) return &it;
    return nullptr;
}

// The tables passed here carry no closing empty record: the span's length alone tells compute
// where the table ends.
dialog_layout::Layout lay(std::vector<DialogField>& t) {
    Units u;
    return dialog_layout::compute(std::span<const DialogField>(t.data(), t.size()), u.cw, u.lh);
}

// Label and edit are both one character wider than their text or field width: "count " has 6
// characters and takes 7 * cw. With cw 8 the label covers 5 to 61, the edit starts at 61 + 4 = 65,
// and the trailer at 65 + 56 + 12 + 4 = 137.
TEST(DialogLayout, RowOfLabelEditAndTrailer) {
    const Units u;
    int32_t a = 0, b = 0;
    std::vector<DialogField> t = {
        {"count ", "rows", kDialogInt, 6, &a},
        {"next", nullptr, kDialogInt, 6, &b},
    };
    const auto l = lay(t);
    const Item* label = find(l, 0, Piece::Label);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->x, 5);
    EXPECT_EQ(label->y, 9);
    EXPECT_EQ(label->width, 7 * u.cw);
    EXPECT_EQ(label->height, u.l13);
    const Item* edit = find(l, 0, Piece::Control);
    ASSERT_NE(edit, nullptr);
    const int x0 = 5 + 7 * u.cw + u.half;
    EXPECT_EQ(edit->x, x0);
    EXPECT_EQ(edit->y, 5);
    EXPECT_EQ(edit->width, 7 * u.cw);
    EXPECT_EQ(edit->height, u.l13);
    const Item* trailer = find(l, 0, Piece::Trailer);
    ASSERT_NE(trailer, nullptr);
    EXPECT_EQ(trailer->x, x0 + 7 * u.cw + u.cw15 + 4);
    EXPECT_EQ(trailer->y, 5);
    EXPECT_EQ(trailer->width, 5 * u.cw);
    // The second row starts one line and one field height lower.
    EXPECT_EQ(find(l, 1, Piece::Control)->y, 5 + u.lh + u.l13);
    const int row_end = x0 + 7 * u.cw + u.cw15 + 5 * u.cw + u.half;
    // The content width is the larger of the column's width, which leaves out the left margin of
    // 5, and the right end of the last row, which includes it. With cw 8 that is 177 - 5 = 172
    // against 117 for the second row.
    EXPECT_EQ(l.content_width, row_end - 5);  // the column's width wins over the shorter last row
    EXPECT_EQ(l.content_height, 5 + 2 * (u.lh + u.l13));
    EXPECT_EQ(l.top_band_height, 0);
}

// The break is a record of its own and takes field number 1, which is why the second column's
// field is looked up as number 2.
TEST(DialogLayout, ColumnBreakStartsNextColumnAtTop) {
    const Units u;
    int32_t a = 0, b = 0;
    std::vector<DialogField> t = {
        {"ab", nullptr, kDialogInt, 3, &a},
        {nullptr, nullptr, kDialogColumn},
        {"c", nullptr, kDialogInt, 2, &b},
    };
    const auto l = lay(t);
    EXPECT_EQ(l.columns, 2);
    EXPECT_EQ(l.fields, 3);
    const int col_width = 3 * u.cw + u.half + 4 * u.cw + u.cw15;
    const Item* label = find(l, 2, Piece::Label);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->x, 5 + col_width + u.half);
    EXPECT_EQ(label->y, 9);
    // The main width adds up the bare columns, without the margin of 5 or the gap between them.
    // With cw 8 the columns are 72 and 56 wide, so it is 128, although the second label starts at
    // 5 + 72 + 4 = 81.
    EXPECT_EQ(l.main_width, col_width + (2 * u.cw + u.half + 3 * u.cw + u.cw15));
}

TEST(DialogLayout, TextRowsPackCloserAndSeparatorSitsHalfALineUp) {
    const Units u;
    int32_t v = 0;
    std::vector<DialogField> t = {
        {"first line", nullptr, kDialogText, 40},
        {"second", nullptr, kDialogText, 40},
        {nullptr, nullptr, kDialogSeparator},
        {"last", nullptr, kDialogText, 40},
        {"val", nullptr, kDialogInt, 4, &v},
        {"end", nullptr, kDialogText, 40},
    };
    const auto l = lay(t);
    // A text row followed by another one is lh x 1.3 high, before any other row one line more.
    EXPECT_EQ(find(l, 1, Piece::Label)->y, 5 + u.l13 + 4);
    // With lh 16 the first text row takes 20 and the second, standing before a separator, 36. So
    // sep_y is 61 and the line is drawn at 53.
    const int sep_y = 5 + u.l13 + u.l13 + u.lh;
    const Item* sep = find(l, 2, Piece::Separator);
    ASSERT_NE(sep, nullptr);
    EXPECT_EQ(sep->x, 3);
    EXPECT_EQ(sep->y, sep_y - u.lh / 2);
    EXPECT_EQ(sep->width, (40 - 10) * u.cw + 11 * u.cw + u.half + u.cw15);  // the column so far
    // The separator leaves y where it was.
    EXPECT_EQ(find(l, 3, Piece::Label)->y, sep_y + 4);
    EXPECT_EQ(find(l, 4, Piece::Control)->y, sep_y + u.l13 + u.lh);
    // The last text row is followed by the end: lh x 1.3.
    EXPECT_EQ(l.content_height, sep_y + u.l13 + u.lh + (u.lh + u.l13) + u.l13);
}

// The marker moves the field after it into pane 1, and the later row without a marker goes to pane
// 0. Each pane counts its rows from its own top.
TEST(DialogLayout, MarkerSendsMultiLineFieldToTopBandWidened) {
    const Units u;
    char notes[200] = "";
    int32_t v = 0;
    std::vector<DialogField> t = {
        {nullptr, nullptr, kDialogTopBand},
        {nullptr, nullptr, kDialogMultiLine, 10, {notes}, 3},
        {"a rather long label here", nullptr, kDialogInt, 20, &v},
        {nullptr, nullptr, kDialogTopBand},  // last record: ignored
    };
    const auto l = lay(t);
    EXPECT_EQ(l.fields, 2);  // markers are not counted
    ASSERT_EQ(l.field_pane.size(), 2u);
    EXPECT_EQ(l.field_pane[0], 1);
    EXPECT_EQ(l.field_pane[1], 0);
    const Item* edit = find(l, 0, Piece::Control);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->pane, 1);
    EXPECT_EQ(edit->height, 3 * u.l13);
    const int main_row_end = 5 + 25 * u.cw + u.half + 21 * u.cw + u.cw15;
    EXPECT_EQ(l.content_width, main_row_end);  // the end of the last row lies furthest right
    // The field asks for 10 characters but is stretched until it ends half a character short of
    // the content's right edge. With cw 8 the edge is 389 and the edit ends at 385.
    EXPECT_EQ(edit->x + edit->width, l.content_width - u.half);
    // A field of several lines adds one l13 for each line after the first to the usual row height.
    // With lh 16 the band is 5 + 40 + 16 + 20 = 81, and the content height below contains it.
    const int band = 5 + 2 * u.l13 + u.lh + u.l13;
    EXPECT_EQ(l.top_band_height, band);
    EXPECT_EQ(find(l, 1, Piece::Label)->y, 9);  // the main pane starts its own rows
    EXPECT_EQ(l.content_height, 5 + u.lh + u.l13 + band);
}

TEST(DialogLayout, RadioGroupCheckBoxAndLists) {
    const Units u;
    static const char* const kChoices[] = {"one", "a longer choice", "x", nullptr};
    static const char* const kTwo[] = {"a", "bb", nullptr};
    int32_t r = 0, c = 0, l1 = 0, l2 = 0;
    std::vector<DialogField> t = {
        {"Group", nullptr, kDialogRadio, 2, &r, kChoices},
        {"flag", "use it", kDialogCheck, 8, &c},
        {"list", nullptr, kDialogList, 0, &l1, kTwo},
        {"many", nullptr, kDialogList, 5, &l2, kChoices},
    };
    const auto l = lay(t);
    // The longest choice, 15 characters, sets the width of the box; the short title "Group" has no
    // effect here.
    const int w = 15 * u.cw + 64;
    const Item* group = find(l, 0, Piece::Control);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(find(l, 0, Piece::Label), nullptr);  // the label titles the group box
    EXPECT_EQ(group->x, 5);
    EXPECT_EQ(group->width, w);
    EXPECT_EQ(group->height, 4 * u.l13 + 2);
    for (int i = 0; i < 3; ++i) {
        const Item* b = find(l, 0, Piece::Radio, i);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->x, 9);
        EXPECT_EQ(b->y, 5 + (i + 1) * u.l13);
        EXPECT_EQ(b->width, w - 12);
    }
    // The group's row grows by one l13 per choice. With lh 16 the buttons stand at 25, 45 and 65,
    // and the next row starts at 5 + 36 + 60 = 101.
    const int check_y = 5 + u.lh + u.l13 + 3 * u.l13;
    const Item* label = find(l, 1, Piece::Label);
    EXPECT_EQ(label->width, 8 * u.cw);  // at least width characters
    const Item* box = find(l, 1, Piece::Control);
    EXPECT_EQ(box->y, check_y);
    EXPECT_EQ(box->width, u.lh);
    EXPECT_EQ(box->height, u.lh);
    const Item* list = find(l, 2, Piece::Control);
    EXPECT_EQ(list->width, 2 * u.cw + 32);  // width 0: the longest choice
    // On a list's control item, choice holds the number of choices and not an index, so find must
    // be called without a choice here.
    EXPECT_EQ(list->choice, 2);
    EXPECT_EQ(find(l, 3, Piece::Control)->width, 6 * u.cw);
    EXPECT_EQ(find(l, 3, Piece::Control)->choice, 3);
}

// A group box is as wide as its title needs: the title starts 8 pixels in
// and the frame's edge follows it, also when the choices are short.
TEST(DialogLayout, RadioGroupLeavesRoomForItsTitle) {
    const Units u;
    static const char* const kShort[] = {"none", "all", nullptr};
    // The title has 52 characters and the longest choice 4. With cw 8 the choices alone would need
    // 4 * 8 + 64 = 96 pixels, the title 416.
    static const char* const kTitle = "show additional info in scores, influence, hotelling";
    int32_t r = 0;
    std::vector<DialogField> t = {{kTitle, nullptr, kDialogRadio, 0, &r, kShort}};
    const auto l = lay(t);
    const Item* group = find(l, 0, Piece::Control);
    ASSERT_NE(group, nullptr);
    const int title = static_cast<int>(std::strlen(kTitle)) * u.cw;
    EXPECT_EQ(group->width, dialog_layout::group_title_width(static_cast<int>(std::strlen(kTitle)), u.cw));
    // The check above compares with the layout's own helper and would pass if both were too
    // narrow. This bound is worked out separately from the title's length.
    EXPECT_GE(group->width, dialog_layout::kGroupTitleInset + title + 4);
}

}  // namespace
