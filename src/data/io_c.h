#pragma once
// Submatrix layout check: 2D data sets with large tiles are re-tiled to
// smaller ones before they are read, in interactive use.

struct SpectrumHeader;

// Target tile of old tiles R x C (R = XDIM[0], C = XDIM[1]). 0 with *r, *c
// set, or -1 when there is no target (both at most 64).
int smx_target_size(int R, int C, int* r, int* c);

// Steps of the update, for SmxLayoutFault.
enum SmxStep {
    kSmxStepCopy = 1,
    kSmxStepRetile,
    kSmxStepSync,
    kSmxStepParameters,  // after the parameter files were written
    kSmxStepReopen,
    kSmxStepRename,
    kSmxStepReader,
    kSmxStepFb,
};

// A failure made on purpose at one step of the update, for tests; the
// program passes none. file names the data file (within its folder) whose
// copy, re-tiling, sync or rename fails; null is the data file itself. The
// other steps concern the data set as a whole.
struct SmxLayoutFault {
    int step = 0;
    const char* file = nullptr;
};

// Called by the readers before they read a 2D data set whose tiles are larger
// than 16,384 bytes. In ui_mode 1 a plain, writable data set (dim_code 2 or
// 64) without proc3s in its folder is re-tiled as one update, together with
// the quadrant files (2ii, 2ir, 2ri) beside a 2rr, which share its parameter
// files: a copy of each file beside it is re-tiled and synced, procs and
// proc2s get the new XDIM, the copies are renamed over their files (all or
// none: a failed rename puts the replaced files back), reader_fd (when >= 0,
// the reader's open descriptor of the data file) is pointed at the new data
// file under the same number, the header's XDIM and submatrix_bytes change
// and the fb is written. A failure up to the renames leaves every data file,
// procs, proc2s, fb and the header as they were.
//
// 0: nothing to do, re-tiled, or a dim_code 2 data set left with its large
// tiles (unwritable, no fitting smaller tile, proc3s present, or a failure).
// -1: a dim_code 64 data set left with its large tiles; a header whose XDIM
// the parameter files no longer hold (re-tiled meanwhile by another process);
// or re-tiled while reader_fd could not be moved to the new file. In the last
// two cases the running read must fail whatever the dim_code.
// A data file that another process is re-tiling at this moment (it holds an
// exclusive flock on it) is left alone.
int io_check_submatrix_layout(SpectrumHeader* header, int reader_fd = -1,
                              const SmxLayoutFault* fault = nullptr);
