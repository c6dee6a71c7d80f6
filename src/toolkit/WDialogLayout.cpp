/*
 * Turns a table of field records into rectangles for labels, controls, radio buttons, trailers and
 * separators, using only character width and line height; it creates no windows. compute walks the
 * records once, with a separate cursor for the main pane and the top band, so each item's position
 * is relative to its own pane. Pane and content sizes are taken from the cursors afterwards, and a
 * last pass widens or narrows top-band multi-line fields, which need the final content width.
 */
#include "toolkit/WDialogLayout.h"

#include <algorithm>
#include <cstring>

#include "toolkit/WDialog.h"

namespace dialog_layout {

namespace {

constexpr int kMargin = 5;

int text_length(const char* s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

// Layout cursor of one pane.
struct Cursor {
    int col_left = kMargin;
    int y = kMargin;
    // Widest extent of the current column so far, measured from col_left and including the spacing
    // after the last piece.
    int col_width = 0;
    // Sum of the finished columns' widths, without the half-character gaps that col_left does
    // include.
    int acc_width = 0;
    int max_y = 0;
    bool used = false;
};

}  // namespace

// Truncates toward zero: a line height of 16 times 1.3 gives 20.
int scaled(int unit, double factor) { return static_cast<int>(unit * factor); }

int group_title_width(int label_len, int cw) { return label_len > 0 ? label_len * cw + 2 * kGroupTitleInset : 0; }

// The list must end with a null entry; a null list counts as empty.
int choice_count(const char* const* choices) {
    int n = 0;
    if (choices)
        while (choices[n]) ++n;
    return n;
}

int choice_longest(const char* const* choices) {
    int longest = 0;
    if (choices)
        for (int i = 0; choices[i]; ++i) longest = std::max(longest, text_length(choices[i]));
    return longest;
}

// Type 0 does not stop the loop and would be counted as a field, so the span must end before the
// end record.
Layout compute(std::span<const DialogField> records, int cw, int lh) {
    Layout out;
    const int l13 = scaled(lh, 1.3);
    const int half_cw = scaled(cw, 0.5);
    const int cw15 = scaled(cw, 1.5);
    Cursor cursors[2];
    int last_end_x = 0;
    bool to_top = false;
    const std::size_t n = records.size();

    for (std::size_t r = 0; r < n; ++r) {
        const DialogField& rec = records[r];
        if (rec.type == kDialogTopBand) {
            if (r + 1 == n) break;
            // Holds for one record only. Since the panes have separate cursors, the main pane
            // later resumes where it left off.
            to_top = true;
            continue;
        }
        const int pane = to_top ? 1 : 0;
        to_top = false;
        // Column breaks take an index too, markers do not; record_of_field leads back to the table
        // row.
        const int field = out.fields++;
        out.record_of_field.push_back(static_cast<int>(r));
        out.field_pane.push_back(pane);
        Cursor& c = cursors[pane];
        c.used = true;

        if (rec.type == kDialogColumn) {
            ++out.columns;
            c.acc_width += c.col_width;
            c.max_y = std::max(c.max_y, c.y);
            c.col_left += c.col_width + half_cw;
            c.y = kMargin;
            c.col_width = 0;
            continue;
        }

        // The meaning of choice depends on the piece: visible rows for a list, number of choices
        // for a radio frame, index for a radio button.
        auto add = [&](Piece piece, int x, int y, int w, int h, int choice = 0) {
            out.items.push_back(Item{field, pane, piece, x, y, w, h, choice});
        };

        int x = c.col_left;
        int y = c.y;
        const int label_len = text_length(rec.label);
        if (rec.type != kDialogRadio && label_len > 0) {
            int chars = label_len + 1;
            if (rec.type == kDialogCheck) chars = std::max(chars, static_cast<int>(rec.width));
            const int lw = chars * cw;
            add(rec.type == kDialogButtonEdit ? Piece::LabelButton : Piece::Label, x, y + 4, lw, l13);
            x += lw + half_cw;
        }

        int w = (rec.width + 1) * cw;
        // The label already took its characters, so texts of equal width end at the same x
        // whatever their non-empty label's length, up to that width.
        if (rec.type == kDialogText) w = (rec.width - label_len) * cw;
        w = std::max(w, 0);
        int extra_height = 0;

        switch (rec.type) {
            case kDialogCheck:
                add(Piece::Control, x, y, lh, lh);
                break;
            case kDialogList: {
                const char* const* choices = rec.extra1.as_choices();
                if (rec.width == 0) w = choice_longest(choices) * cw + 32;
                add(Piece::Control, x, y, w, l13, std::clamp(choice_count(choices), 2, 10));
                break;
            }
            case kDialogInt:
            case kDialogFloat:
            case kDialogDouble:
            case kDialogIntBinary:
            case kDialogString:
            case kDialogChar:
            case kDialogConvert:
            case kDialogPassword:
            case kDialogButtonEdit:
            case kDialogFileOpen:
            case kDialogFileSave:
            case kDialogFolder:
                add(Piece::Control, x, y, w, l13);
                break;
            case kDialogMultiLine: {
                const int lines = std::max(1, static_cast<int>(rec.extra1.as_number()));
                add(Piece::Control, x, y, w, lines * l13);
                // Moves to the last line, so a trailer stands beside it and the common advance
                // below adds just one row.
                y += (lines - 1) * l13;
                break;
            }
            case kDialogButton:
                add(Piece::Control, x, y + 4, (text_length(rec.value.shown_text()) + 1) * cw, l13);
                break;
            case kDialogRadio: {
                const char* const* choices = rec.extra1.as_choices();
                const int count = choice_count(choices);
                // The frame leaves room for its whole title.
                w = std::max({w, choice_longest(choices) * cw + 64, group_title_width(label_len, cw)});
                add(Piece::Control, x, y, w, (count + 1) * l13 + 2, count);
                for (int i = 0; i < count; ++i) add(Piece::Radio, x + 4, y + (i + 1) * l13, w - 12, l13, i);
                // With lh 16 and three choices, l13 is 20: the frame is 82 high and the next field
                // starts 96 lower.
                extra_height = count * l13;
                break;
            }
            default:
                break;
        }

        x += w + cw15;
        const int trailer_len = text_length(rec.trailer);
        if (trailer_len > 0) {
            const int tw = (trailer_len + 1) * cw;
            add(Piece::Trailer, x + 4, y, tw, l13);
            x += tw + half_cw;
        }

        if (rec.type == kDialogText) {
            const int next = r + 1 < n ? records[r + 1].type : kDialogEnd;
            // Consecutive texts stack without the blank line that precedes other fields.
            y += (next == kDialogText || next == kDialogEnd) ? l13 : l13 + lh;
        } else if (rec.type == kDialogSeparator) {
            // Spans the column's width as known so far, in the gap above y, and takes no height
            // itself.
            add(Piece::Separator, c.col_left - 2, y - lh / 2, c.col_width, 2);
        } else {
            y += lh + l13 + extra_height;
        }
        c.y = y;
        c.col_width = std::max(c.col_width, x - c.col_left);
        last_end_x = x;
    }

    // Column breaks record only finished columns; this adds the last one.
    for (Cursor& c : cursors) c.max_y = std::max(c.max_y, c.y);
    out.main_width = cursors[0].acc_width + cursors[0].col_width;
    out.top_width = cursors[1].used ? cursors[1].acc_width + cursors[1].col_width : 0;
    out.top_band_height = cursors[1].used ? cursors[1].max_y : 0;
    out.content_width = std::max({out.main_width, out.top_width, last_end_x});
    out.content_height = cursors[0].max_y + out.top_band_height;

    // Multi-line fields of the top band end half a character before the
    // content's right edge.
    for (Item& it : out.items) {
        if (it.pane != 1 || it.piece != Piece::Control) continue;
        if (records[static_cast<std::size_t>(out.record_of_field[static_cast<std::size_t>(it.field)])].type !=
            kDialogMultiLine)
            continue;
        it.width = std::max(0, out.content_width - half_cw - it.x);
    }
    return out;
}

}  // namespace dialog_layout
