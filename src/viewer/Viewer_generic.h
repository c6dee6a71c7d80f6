#pragma once
// Generic data objects: a column of values (or of box-whisker items) that
// another program sends to the data viewer, shown as a statistics plot.
// GUI thread only.
#include "viewer/vexaSoapClient.h"

struct ShellRecord;

// Builds and shows the object of the transfer's values, integers, info
// texts, info correspondence, box-whisker records, title, sub type and
// origins. 1 when the object was made; 0 after "can not display loaded
// data" (no values, a value that is not finite, no object).
int StatDspColumn(ShellRecord* shell, const TransferData& transfer);
// 1 when every value (and every box-whisker value) is finite and there is
// at least one value.
int generic_data_values_usable(const TransferData& transfer);
