#pragma once
// The parameter files of a data set: finding procs ... proc4s beside the data
// file and acqus ... acqu4s in the experiment directory, reading the
// processing parameters into the header, writing sizes, axes and the
// calibration back, and the acquisition facts the commands show.
//
// Axis conventions: the direct axis of an nD data set is axis n - 1 (procs),
// proc2s describes axis n - 2, proc3s axis n - 3, proc4s axis 0 of a 4D data
// set. width = SW_p / SF, low_edge = OFFSET - width; writing goes the other
// way. Every call works on its own copy of the parameter table, starting from
// the defaults (writes: from the target file's own processing values).
#include <cstddef>
#include <string>

struct SpectrumHeader;

// procs beside the data file (PROCS when only that exists); "procs" for a
// path without separator. 0, or -1 when out (size bytes) is too small.
int par_procs_path(const char* data_path, char* out, std::size_t size);
// procs -> proc2s -> proc3s -> proc4s in place (an upper-case S when only that
// file exists). 0, or -1 when the path is not one of them or does not fit.
int par_next_procs_path(char* path, std::size_t size);
// acqus (n 1) or acqu<n>s of the experiment directory three components up,
// else beside the processed data. 0, or -1 when out is too small.
int par_acqu_path(const char* data_path, char* out, std::size_t size, int n);

// Fills the header's axes from its parameter files by dim_code. 0 or -1.
int par_read_procs(SpectrumHeader* header);
// The same; on success *procs_nc_proc holds NC_proc of procs itself (a 2D
// header takes the one of proc2s when that file has one).
int par_read_procs(SpectrumHeader* header, int* procs_nc_proc);
// Axis 0 into procs (the whole processing class). The putpar result.
int par_write_procs(SpectrumHeader* header);
// Axis 1 into procs and axis 0 into proc2s, each with FT_mod 6. The first
// failure, else the proc2s result.
int par_write_procs_2d(SpectrumHeader* header);
// XDIM of axis 1 into procs and of axis 0 into proc2s, each only when the file
// exists. 0 or -1 (reported).
int par_write_xdim(SpectrumHeader* header);
// The calibration (OFFSET of each axis) into procs, proc2s (and proc3s), then
// the header's fb. With edit_first the calibration form is shown first; with
// answer given the user is asked "update parameter files on disk ?" and the
// answer (0 or 1) is stored. fb_write's result, or -1.
int par_update_offset(SpectrumHeader* header, int edit_first, int* answer);
// NC_proc of procs into the header (and *nc_out). 0 (also without procs:
// NC_proc 0), or -1.
int par_read_nc_proc(SpectrumHeader* header, int* nc_out);
// The header's NC_proc into procs (the rest of the file is kept). 0 or -1
// (reported).
int par_write_nc_proc(SpectrumHeader* header);

// Nuclei of the acquisition: NUC1..NUC4 of acqus, or with an empty NUC1 the
// NUCLEUS of acqus, acqu2s, acqu3s, acqu4s ("unknown" for an unreadable
// one). Outputs may be null; an unreadable acqus empties them. Always 0.
int par_read_acqu_info(const char* data_path, int report, std::string* nucleus1,
                       std::string* nucleus2, std::string* nucleus3, std::string* nucleus4);
// SOLVENT / PULPROG of acqus. 0, or -1 with *out unchanged.
int par_read_solvent(const char* data_path, int report, std::string* out);
int par_read_pulprog(const char* data_path, int report, std::string* out);
// Delays, pulses (the first n_d / n_p of 64), TD and the dwell time
// 1 / (2 * SW * SFO1) in seconds from acqus. Outputs may be null. 0 or -1.
int par_read_acqu(const char* data_path, int report, double* d, int n_d, double* p, int n_p,
                  int* td, double* dwell);
// SF of procs less BF1 of acqus (MHz). 0 or -1.
int par_sf_minus_bf1(SpectrumHeader* header, float* out);
// directory/title holding text. 0 or -1.
int write_title_file(const char* directory, const char* text);
