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
// data file is re-tiled and synced, procs and proc2s get the new XDIM, the
// copy is renamed over the data file, reader_fd (when >= 0, the reader's open
// descriptor of the data file) is pointed at the new file under the same
// number, then the fb is written and the header's XDIM and submatrix_bytes
// changed. Any failure before the rename leaves data file, procs, proc2s, fb
// and the header as they were.
//
// 0 nothing to do, re-tiled, or a 2D data set left with its large tiles;
// -1 for dim_code 64 left with its large tiles, or a failed re-tiling;
// -2 when the parameter files could not take the new XDIM (nothing changed).
int io_check_submatrix_layout(SpectrumHeader* header, int reader_fd = -1);

// Test hook: the step at which io_check_submatrix_layout fails on purpose
// (0 none; 1 copy, 2 re-tile, 3 sync, 4 parameter files, 5 rename,
// 6 reopen, 7 fb). Not for program use.
void smx_layout_fail_at_step(int step);
