#pragma once
// Directory and file utilities: creating, copying, listing and removing
// files and directories, and cleaning and padding text lines. Paths may use
// "/" or "\" as separators, also mixed.
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "toolkit/l_proc_lib.h"

// Listing flags.
inline constexpr int kListFiles = 1;        // entries that are not directories
inline constexpr int kListDirectories = 2;  // directories

// Creates the directory part of a file path when it does not exist.
// 0, or the result of io_make_dirs.
int io_make_parent_dir(const char* file_path);

// Copies a file in 64 KB blocks. > 0 done (bytes of the last write, 1 for an
// empty source), 0 when source and target are the same file, -1 on failure.
// The target is replaced only after a complete copy; new copies get mode
// 0644 (less the process's umask).
int io_copy_file(const char* source, const char* target);
// io_copy_file of src_dir/name to dst_dir/name.
int io_copy_file_to_dir(const char* src_dir, const char* dst_dir, const char* name);
// Creates dst_dir and copies each name of the null-ended list; alternatives
// (optional, same length) are tried for required names (optional flags)
// whose copy failed. 1, -1 (an alternative copy failed), -2 (target not
// creatable).
int io_copy_file_list(const char* src_dir, const char* dst_dir, const char* const* names,
                      const char* const* alternatives, const int* required);
// Copies every plain file of src_dir into dst_dir (which must exist). 0 or -1.
int io_copy_dir_files(const char* src_dir, const char* dst_dir);
// Copies the parameter files of the data file's directory for kind 1 (1D)
// or 2 (2D) into target_dir.
void io_copy_par_files(const char* data_file, const char* target_dir, int kind);

// Lists the entries of dir matching a wildcard pattern ('*', '?'; case is
// ignored). Without a pattern dir itself is the search text (its last
// component the pattern). names (optional) holds maximum + 1 pointers into
// buffer (buffer_size bytes, each name takes its length + 2); it is ended
// by a null pointer and sorted by byte comparison. Listing stops at maximum
// names or when the buffer is full. Returns the count, or -1 without a
// directory.
int io_list_dir_pattern(const char* dir, const char* pattern, char** names, int maximum, char* buffer,
                        std::size_t buffer_size, int flags);
int io_list_dir(const char* dir, char** names, int maximum, char* buffer, std::size_t buffer_size, int flags);
// The same into a vector (sorted); maximum < 0: no limit.
int io_list_dir_pattern(const char* dir, const char* pattern, std::vector<std::string>* names, int maximum,
                        int flags);

// Removes the plain files of dir matching pattern (at most 6,144).
void io_remove_files_matching(const char* dir, const char* pattern);
// Removes a directory tree; symbolic links are removed, never followed.
// The result of removing dir itself (0 or -1); -1 for an empty name.
int io_remove_tree(const char* dir);
// Removes the plain files of dir, not recursively. 0; -1 for an empty name.
int io_clear_dir(const char* dir);

// Splits path at its last separator; without one the directory is "." and
// the name the whole path. Outputs are optional and bounded by their sizes.
void path_split_default(const char* path, char* dir_out, std::size_t dir_size, char* name_out,
                        std::size_t name_size);

// Blanks every byte below 33 or above 127, then cuts trailing blanks (an
// all-blank text keeps one blank).
void str_blank_controls(char* text);
// Cleans a line read from a text file: leading blanks and controls skipped,
// a "#" comment dropped, controls blanked, trailing blanks cut.
void str_clean_line(char* text);
// Writes (before - length) blanks, the text, then blanks up to a total
// width of after.
void io_print_padded(std::FILE* stream, const char* text, int before, int after);
