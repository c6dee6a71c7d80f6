#pragma once
// Covariance and correlation matrices of the bucket columns of a table,
// shown as a 2D object of the generic kind, and the saves of such a matrix
// from its popup menu.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/win_types.h"

struct BucketTable;
struct ContourLevels;
struct DataSet2D;
struct statObject;
struct ViewerObject;
struct MenuEntry;
struct ShellRecord;
struct SpectrumHeader;

// "Covariance Tool" (stat_covariance_tool, StatViewer.h) asks the type (0
// covariance, else correlation) and runs stat_covariance_matrix.
// The matrix of the current table's columns of the given type as a new
// object: 0, or -1 after the message.
int stat_covariance_matrix(ShellRecord* window, int type);
// Shows the matrix (values x 1,000,000 / scale, truncated) as a new object
// of the generic kind with the contour levels of the correlation flag. 0,
// or -1 after the message.
int stat_show_matrix(ShellRecord* window, const char* title, const SpectrumHeader& header, std::span<const double> m,
                     double scale, int correlation);
// "Combined Covariance Tool" (stat_combined_covariance_tool, StatViewer.h):
// the matrix between the columns of the current table and those of a second
// bucket table or text table of the same spectra.

// The 2D header of a matrix between the buckets of two tables: sizes, axis
// ranges by the tables' kinds and the sub-type code of the pair.
void stat_matrix_axes(SpectrumHeader* header, const BucketTable* first, const BucketTable* second, int rows,
                      int columns);
// The display grid size of a combined matrix along the axis of a table:
// for LC-MS tables (to - from) / bucket size of the second axis, halved
// while above 20,000; for others the computed size.
int stat_matrix_grid_size(const BucketTable* table, int computed);
// The sub-type code of a matrix between tables of the two data kinds.
int stat_matrix_subtype(int first_kind, int second_kind);
// The 8 positive and 8 negative contour levels of a matrix object: from
// 500,000 up by 1.1 (each level truncated) with the correlation flag, else
// 100,000 .. 800,000.
void stat_matrix_levels(ContourLevels* levels, int correlation);

// 0 when the spectrum paths of the two tables correspond, -1 otherwise
// (after showing the differences written to the session file
// "bt_fnames_error"). With a key, the pieces of both paths from the key to
// the first of "\\", "/", "_" or "." after the character that follows the
// key must be equal; without one the full paths.
int stat_compare_spectrum_names(const BucketTable* first, const BucketTable* second, const char* key);
// "Name correspondence": the switch and the key of the name comparison.
// (stat_name_correspondence, StatViewer.h)

// The axis of one table for stat_advanced_matrix: where it starts and ends
// and the position of every bucket.
struct CovAxis {
    double start = 0.0, end = 0.0;
    std::vector<double> positions;
    double width() const { return end > start ? end - start : start - end; }
};
// The rows x columns matrix of buckets at irregular positions spread onto a
// regular grid over both axes: every element goes to the cell of its two
// bucket positions (distance from the axis start times cells per unit,
// truncated), a cell keeps the element of larger magnitude, elements beyond
// the grid are skipped.
std::vector<double> stat_advanced_matrix(std::span<const double> m, int rows, int columns, const CovAxis& first,
                                         const CovAxis& second, int grid_rows, int grid_columns);

// Popup entries of a covariance matrix object.
void stat_save_matrix_text(plat::Window widget, void* window, void* call_data);
// Asks the row (at the cursor, by number or by ppm), smoothing and sign mode
// and the folder (setting "save_1d_covariance", default
// "$HOME/data/guest/nmr/row/1/pdata/1") and writes the row there as a 1D
// data set titled "row <n> from covariance matrix" (n from 1).
void stat_save_matrix_row(plat::Window widget, void* window, void* call_data);
// Asks the folder (setting "save_2d_covariance", default
// "$HOME/data/guest/nmr/cov/1/pdata/1") and writes the matrix there as a 2D
// data set.
void stat_save_matrix_2d(plat::Window widget, void* window, void* call_data);

// The data set of the window's current object when it is a matrix object,
// else null.
const DataSet2D* stat_current_matrix(ShellRecord* window);
// The 0-based matrix row under the object's last cursor position; -1
// outside the matrix.
int stat_matrix_cursor_row(const ViewerObject& object, const SpectrumHeader& header);
// Loads an MS bucket table of the same spectra (folder chosen by the user)
// into the object's combinedBt and gives both tables transposed (one row per
// spectrum, every bucket) with centred columns: nmr from the object's table,
// ms from the loaded one. 0, or -1 after the message.
int stat_load_ms_table(statObject* object, std::vector<double>* nmr, std::vector<double>* ms);
