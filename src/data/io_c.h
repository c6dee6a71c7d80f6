#pragma once
// Submatrix layout check: 2D data sets with large tiles are re-tiled to
// smaller ones before they are read, in interactive use.

struct SpectrumHeader;

// Target tile of old tiles R x C (R = XDIM[0], C = XDIM[1]). 0 with *r, *c
// set, or -1 when there is no target (both at most 64).
int smx_target_size(int R, int C, int* r, int* c);

// Called by the readers before they read a 2D data set whose tiles are larger
// than 16,384 bytes. In ui_mode 1 a plain, writable data set (dim_code 2 or
// 64) without proc3s in its folder is re-tiled as one update: a copy of the
// data file beside it is re-tiled and synced, procs and proc2s get the new
// XDIM, the copy is renamed over the data file, reader_fd (when >= 0, the
// reader's open descriptor of the data file) is pointed at the new file under
// the same number, the header's XDIM and submatrix_bytes change and the fb is
// written. A failure before the rename leaves data file, procs, proc2s, fb
// and the header as they were.
//
// 0: nothing to do, re-tiled, or a dim_code 2 data set left with its large
// tiles (unwritable, no fitting smaller tile, proc3s present, or a failure).
// -1: a dim_code 64 data set left with its large tiles; a header whose XDIM
// the parameter files no longer hold (re-tiled meanwhile by another process);
// or re-tiled while reader_fd could not be moved to the new file. In the last
// two cases the running read must fail whatever the dim_code.
// A data file that another process is re-tiling at this moment (it holds an
// exclusive flock on it) is left alone.
int io_check_submatrix_layout(SpectrumHeader* header, int reader_fd = -1);

// Test hook: the step at which io_check_submatrix_layout fails on purpose
// (0 none; 1 copy, 2 re-tile, 3 sync, 4 parameter files (after they were
// written), 5 reopen, 6 rename, 7 moving reader_fd, 8 fb). Not for program
// use.
void smx_layout_fail_at_step(int step);
