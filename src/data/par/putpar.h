#pragma once
// Writing parameters of a parameter table into a parameter file. The file is
// rewritten in place under an exclusive lock on byte 0 and cut to its new
// length; every parameter of the file that the write does not touch is kept.
#include "data/par/filelock.h"
#include "data/par/ptable.h"

// Largest file table that a merge may produce.
inline constexpr std::size_t kParMergeMax = 65500;

// what: a class name with "$" (every parameter of the class is written) or a
// list of names separated by "/". The file is created (mode 0600) when
// missing. 1, or a negative code of parutil.h; on a failure before the write
// the file is unchanged, and a failed write leaves the old content (-5). A
// lock that cannot be taken is -14. seams: null but in tests.
int putpar(const char* path, const char* what, const ParameterTable& table,
           const ParFileSeams* seams = nullptr);

// what "ORIGIN" or "OWNER": sets that header text (at most 255 characters,
// ending after the first "#" of a "##") and keeps the parameter records of the
// file byte for byte. 1, or a negative code.
int putpar(const char* path, const char* what, const char* text, const ParFileSeams* seams = nullptr);

// Merges the program's values into a file table (the write's step before the
// file is written): a class writes every program descriptor of the class
// over the file's or adds it; a list takes each name's program descriptor. An
// out-of-line value reuses the file's record when that is at least as large.
// 0, -7 (a listed name the program does not know), -10, -20.
int par_merge(ParameterTable& file_table, const ParameterTable& program, const char* what);
