#pragma once
// Statistics plots stored as plot folders and read back as plot objects,
// and the correlation table between loadings picked in a loadings plot.
//
// GUI thread only.
#include <cstddef>
#include <string>

#include "platform/win_types.h"

struct BucketTable;
struct ShellRecord;
struct ViewerObject;

// Writes the current object's plot, its sub-kind in the plot record, into
// the folder. 0, or -1 after a message ("First left click to scores or
// influence plot" when the current object is no statistics plot).
int stat_save_plot_to(ShellRecord* window, const char* directory);
// Reads a plot folder into a new plot object of the window, a loadings
// plot linked to the current table, with the current workspace's display
// options; null after a message when it cannot be read.
ViewerObject* stat_load_plot_from(ShellRecord* window, const char* directory);

// Links a loaded loadings plot to table: its parent values take the
// table's axis units, so the cursor reads out, marks and searches its
// buckets. Only a plot with one point per bucket in use is linked; 1 when
// linked, else 0.
int stat_link_plot_to_table(ViewerObject* object, const BucketTable* table);

// Special Tools > "Save statistic plot" / "Load statistic plot" take the
// folder from the plot-folder form; a loaded plot of spectra loads the
// spectrum of a clicked point (stat_loaded_plot_point_cb).
void stat_save_plot(plat::Window widget, void* window, void* call_data);
void stat_load_plot(plat::Window widget, void* window, void* call_data);
void stat_loaded_plot_point_cb(ShellRecord* window, ViewerObject* object, int index);

// The text of "variable_correlation.txt" for the used buckets (0-based
// positions in the table's list of used buckets): their positions as a
// header and the cosine of every pair of raw value columns.
std::string stat_variable_correlation_text(const BucketTable& table, const int* used, std::size_t count);
// The popup entry "correlation between variables": pick loadings in the
// current loadings plot, then write and show the table.
void stat_variable_correlation(plat::Window widget, void* window, void* call_data);

// The name-correspondence key of the object's plot (empty when none) into
// out (size bytes, always terminated).
void stat_name_key(char* out, std::size_t size, ViewerObject* object);
