#pragma once
// Mass-spectrum viewer helpers of the MS tools: the label of the scan an
// MS data set shows.
#include <cstddef>

struct DataSetMSView;

// Label of the shown scan (scan table's current scan) into out (at most
// size - 1 characters): "%c MS " and "%3.2f min (#%d)" (a single scan:
// "(#%d)"), or for an MS/MS scan "%c MS/MS " and "(%s) %3.2f min (#%d)" with
// the scan description. The scan index is the 0-based one kept in the
// table. Empty when the data set has no such scan.
void ms_scan_label(const DataSetMSView* ms, char* out, std::size_t size);
