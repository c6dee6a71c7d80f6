#pragma once
// What fb_read found out on its way, for the readers that need it right
// after the read and would otherwise read the parameter files again.

// NC_proc of procs itself as the last fb_read on this thread read it for
// this path (the header's path). False when that read did not read procs
// (no separator in the path, a type without procs) or another data set was
// read since.
bool fb_last_procs_nc_proc(const char* path, int* nc_proc);
