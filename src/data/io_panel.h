#pragma once
// Panel input files: the spectra of a series with the LC-MS run, the
// molecule (MOL file or SD-file record) and the panel place of each.
//
//   # comment
//   FILELIST
//   /data/a/pdata/1          (or NMR= /data/a/pdata/1) starts an entry
//   MS=/data/a.ascii         LC-MS run of the current entry
//   MOL=lib.sdf:12           molecule: a MOL file or "<file>.sdf:<record>"
//   PANEL_ROW=B              row and column: a number or a letter
//   PANEL_COL=3
//   END

// Size of one path of the reference arrays (191 characters and the end).
inline constexpr int kPanelPathSize = 192;

// Reads the panel input file `path`. *count is the maximum number of entries
// on entry and the number read on return. Each of spectra, lcms and
// molecules (any may be null) holds *count + 1 references, backed by its
// buffer of *count x kPanelPathSize bytes; each list ends with a null.
// sd_records (may be null) gets the SD record number of each molecule (0
// for a MOL file); rows and cols (may be null) the panel place (a number,
// or the character code of a letter).
// With a spectrum array: the number of entries; without: the number of
// LC-MS lines plus molecule lines. 0 after a refusal message; -1 for an
// empty path, a maximum of 0, or a file that cannot be opened.
int read_panel_input_file(const char* path, char** spectra, char** lcms, char** molecules, int* sd_records,
                          int* count, char* spectrum_buffer, char* lcms_buffer, char* molecule_buffer, int* rows,
                          int* cols, const char* example);
