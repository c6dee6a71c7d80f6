#pragma once
// Dynamic bucket tables: an advanced table recalculated with the same
// parameters over the spectra still in use, into the work folder "bt_tmp"
// of the session folder (each recalculation replaces the previous one).
#include "data/dump_lib.h"
#include "data/shared_records.h"

// Name of the work folder in the session folder.
inline constexpr const char kDynamicTableFolder[] = "bt_tmp";

// Recalculates source (an advanced table) over its spectra in use, the
// first n_leading (0: all) ordered as a group of their own; out receives
// the work table's location. 0 without doing anything for a table that is
// not advanced; else 0 or negative (the calculation's result).
int recalc_dynamic_table(const BucketTable* source, int n_leading, DataLocation* out);
