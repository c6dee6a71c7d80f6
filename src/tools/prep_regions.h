#pragma once
// The region operations of the preparation tool (keep, delete, delete
// positive, negative or noise points of a region), the baseline offset, the
// sign deletion over a whole spectrum and the 2D symmetrisations. The data
// operations are pure functions over a row-major int32 grid (a 1D row is
// one row); the object operations run them on the current working copy and
// record their history entries. Regions are 1-based points, ends included.
//
// GUI thread only.
#include <cstdint>
#include <span>

struct Region;
struct ShellRecord;
struct ViewerObject;

// Region operation modes; kPrepBaseline selects the baseline offset in the
// command driver and kPrepWholeSpectrum the whole spectrum with the
// delete-noise operation.
inline constexpr int kPrepKeep = 8;
inline constexpr int kPrepDelete = 16;
inline constexpr int kPrepDeletePositive = 32;
inline constexpr int kPrepDeleteNegative = 64;
inline constexpr int kPrepBaseline = 128;
inline constexpr int kPrepDeleteNoise = 256;
inline constexpr int kPrepWholeSpectrum = 0x100;

// --- pure data operations -------------------------------------------------------------

// Applies mode (8, 16, 32, 64 or 256 with threshold) to the grid of rows x
// cols values; for a 1D row (rows 1) the region's rows are ignored. The
// region is clipped to the grid. Other modes change nothing.
void prep_grid_region(std::span<int32_t> grid, int rows, int cols, const Region& region, int mode,
                      int32_t threshold);
// The mean of the region's values (floating point, truncated toward zero)
// into *offset; false when the region holds no value.
bool prep_grid_mean(std::span<const int32_t> grid, int rows, int cols, const Region& region, int32_t* offset);
// Values above 0 (positive) or below 0 (otherwise) become 0.
void prep_grid_remove_sign(std::span<int32_t> grid, bool positive);
// Both of each mirror pair end with the value of smaller magnitude (sign
// kept): about the diagonal of an n x n matrix, or about the middle row of
// rows x cols values (rows 0 .. rows/2 - 2 against their mirrors).
void prep_symmetrize_cosy_grid(std::span<int32_t> grid, int n);
void prep_symmetrize_jres_grid(std::span<int32_t> grid, int rows, int cols);

// --- operations on the current working copy -------------------------------------------

// The region operation on data set i; with record the entry of the mode
// (PREP_KEEP_REGION, PREP_DEL_REGION, PREP_DEL_POS, PREP_DEL_NEG,
// PREP_DEL_TR) with the region's window items, also for kinds left
// unchanged, unless the items do not fit.
void prep_region_operation(ViewerObject* object, int i, const Region* region, int mode, int record);
// Subtracts the region's mean from every value of data set i and records
// PREP_BASELINE_SHIFT; a region one column wide, or without values, does
// nothing.
void prep_baseline_offset(ViewerObject* object, int i, const Region* region);
// Deletes the values of one sign over the whole current data set (backup
// taken first); records PREP_REMOVE_ALL_POS / _NEG with record. 0 or -1.
int prep_remove_all_sign(ShellRecord* shell, ViewerObject* object, int redraw, int positive, int record);
// Symmetrises the current 2D NMR data set of the object (type 1 COSY, 2
// JRES) and records PREP_SYMMETRIZE_COSY / _JRES; with claim the ordinary
// command state is held for the change. A non-square COSY spectrum says so
// and changes nothing. 0 or -1.
int prep_symmetrize_object(ShellRecord* shell, ViewerObject* object, int type, int claim);
// The same on the window's current object (kind checked), from the menu.
void prep_symmetrize(ShellRecord* shell, int type);

// The command driver of the region menu entries: the region dragged over
// the current object (or the whole spectrum with kPrepWholeSpectrum), the
// working copy backed up, then the operation or the baseline offset.
void prep_region_command(ShellRecord* shell, int mode);
// "Delete positive" / "Delete negative": whole spectrum or a region.
void prep_delete_sign_command(ShellRecord* shell, int positive);
