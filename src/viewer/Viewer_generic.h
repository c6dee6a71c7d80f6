#pragma once
// Generic data objects: a column of values (or of box-whisker items) that
// another program sends to the data viewer, shown as a statistics plot.
// GUI thread only.
#include "viewer/vexaSoapClient.h"

struct PointDisplay;
struct ShellRecord;
struct ViewerObject;

// Builds and shows the object of the transfer's values, integers, info
// texts, info correspondence, box-whisker records, title, sub type and
// origins. 1 when the object was made; 0 after "can not display loaded
// data" (no values, a value that is not finite, no object).
int StatDspColumn(ShellRecord* shell, const TransferData& transfer);
// While a deferral lives, StatDspColumn leaves the window's redraw to the
// one who deferred it and only notes that it is owed (a series of transfers
// is drawn once, after its last one).
struct GenericRedrawDeferral {
    GenericRedrawDeferral();
    ~GenericRedrawDeferral();
    GenericRedrawDeferral(const GenericRedrawDeferral&) = delete;
    GenericRedrawDeferral& operator=(const GenericRedrawDeferral&) = delete;
};
// Whether a redraw was noted since the last call (and forgets it).
bool generic_redraw_take_owed();
// The graphical correlation of two columns: column a's values against
// column b's, each divided by its largest magnitude, as a new statistics
// plot with a's labels, colours and links. 1 when the object was made; 0
// after the message (a column without spread, unequal value counts, no
// object).
int show_column_correlation(ShellRecord* shell, PointDisplay* a, PointDisplay* b);
// 1 when every value (and every box-whisker value) is finite and there is
// at least one value.
int generic_data_values_usable(const TransferData& transfer);
// Information texts of a generic data object (data set 0's plot) into the
// text file: the column statistics (with the display scale exponent when
// not 0), or the legend and table of the box-whisker items.
void generic_data_info_text(void* file, ViewerObject* object, int index);
void box_whisker_info_text(void* file, ViewerObject* object, int index);
