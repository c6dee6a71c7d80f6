#pragma once
// General helpers: bit masks, file tests, strings and paths that accept null
// strings, data-set file names, array statistics, peak-picking
// neighbourhoods, search patterns, numbers and timing.
//
// Conventions: functions that write into a caller's char buffer take its
// size and never write past it; results that the caller owns are RAII types.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------- bit masks
// Bit i (0..31) of a 32-bit mask; other i are ignored (test gives 0).
void bit_set(int i, std::uint32_t* mask);
void bit_clear(int i, std::uint32_t* mask);
int bit_test(int i, std::uint32_t mask);
// 1-based number of the lowest set bit; 0 when none.
int bit_first_set(std::uint32_t mask);

// Bit arrays: bit n in word n >> 5 at position n & 31 (negative n ignored).
void bitarr_set(int n, std::uint32_t* array);
void bitarr_clear(int n, std::uint32_t* array);
void bitarr_toggle(int n, std::uint32_t* array);
int bitarr_test(int n, const std::uint32_t* array);
// 1 when some word of a shares a set bit with the same word of b
// (size_bytes / 4 words), else 0.
int bitarr_intersects(const std::uint32_t* a, const std::uint32_t* b, int size_bytes);

// -------------------------------------------------------------------- files
// 0 when the path exists (file or directory), -1 when not, or null/empty.
int file_exists(const char* path);
// file_exists of the file part of an SD-file record reference ("x.sdf:3").
int file_exists_sdf(const char* path);
// 1 directory, 0 other, -1 when it does not exist.
int path_is_directory(const char* path);
// Size in bytes, -1 when it does not exist.
std::int64_t file_size(const char* path);
// Renames old_name to new_name, atomically replacing an existing target
// (a failed rename leaves the target as it was). 0 or -1.
int file_rename(const char* old_name, const char* new_name);
// 0775: the mode of the directories the program creates.
int io_default_mode();
// Creates the directory with mode (normally 0775), creating missing parents
// first (\\ separators read as /); an existing directory is success. 0 or -1 (also for paths of more
// than 383 characters).
int io_make_dirs(const char* path, int mode);
// Sets the modification time to now. 0 or -1.
int file_touch(const char* path);
// The whole file with a terminating zero; null when the file is empty,
// cannot be read whole, or memory is short. size_out (optional) gets the
// byte count without the zero.
std::unique_ptr<char[]> file_read_all(const char* path, std::size_t* size_out = nullptr);
// 1 when header (or, when it is null, the first 4 bytes of stream, read from
// its start, after which the position is the start again) begins with "$##".
int is_tagged_format(std::FILE* stream, const char* header);
// Writes text and a LF. 0, or -1 on a write error.
int stream_write_line(const char* text, std::FILE* stream);
// Reads to LF or end of file, drops CR characters, ends the text. At most
// size - 1 characters are kept; the rest of a longer line is skipped.
// Returns the last character read ('\n' or EOF).
int stream_read_line(char* buffer, std::size_t size, std::FILE* stream);
// Prints "\nHit return to continue : " and reads one character from stdin.
void wait_for_return();

// ------------------------------------------------------ data-set file names
// data file + "." + ext, a final 2rr/2RR spelled Arr/ARR. Returns 0, or -1
// when out is too small (out then holds the cut name) or an argument is null.
int make_companion_name(const char* data_file, const char* ext, char* out, std::size_t out_size);
std::string make_companion_name(std::string_view data_file, std::string_view ext);
// Cuts "." + ext (as given, upper case, or capitalised) off the end of name
// and turns a final Arr/arr/ARR back into 2rr (2RR for ARR). 1 done, 0 not found.
int strip_companion_suffix(char* name, const char* ext);
// Kind of a file for the file lists: 0 directory, companion or parameter
// file, 1 1D data, 2 2D data, 4 3D, 8 4D, 512 another file. The char*
// form cuts name at its first CR or LF in place.
int data_file_kind(char* name);
int data_file_kind(std::string_view name);
// 1 when name contains "db:".
int is_db_path(const char* name);
// 1 when the end of path equals name (without exact, the last component of
// that end lower-cased first); 0 when path is shorter than name.
int path_ends_with(const char* path, const char* name, int exact);
// 1 when the file part of path equals name (without exact lower-cased first).
int file_name_equals(const char* path, const char* name, int exact);
// 0 when name holds neither ".sdf:" nor ".SDF:"; else 1, number_out = the
// integer after the marker, file_out = name cut after ".sdf"/".SDF"
// (both optional).
int sdf_record_ref(const char* name, char* file_out, std::size_t file_out_size, int* number_out);

// -------------------------------------------------------------------- paths
// 1 when both, upper-cased and normalised (path_normalise), are equal.
int path_equal(const char* a, const char* b);
// 0 when a and b hold the same characters apart from ':', '/' and '\' and
// end together, else -1.
int path_compare(const char* a, const char* b);
// 1 when path starts with neither '/' nor '\' and its second character is
// not ':'.
int path_is_relative(const char* path);
// In place: from the second character on, runs of separators shrink to
// their last separator.
void path_collapse_separators(char* path);
// 0 when path has at most n characters; else the index of the first '/' at
// or after length - n, or length - n when there is none.
int path_tail_start(const char* path, int n);
// Highest index i < n with path_equal(list[i], path), -1 when none.
int path_array_find(const char* const* list, const char* path, int n);

// ------------------------------------------------------------------ strings
// A "line" ends at LF, CR or the string end.
int str_length(const char* s);  // 0 for null
// First occurrence of sub in s; null when not found or s/sub null or empty.
const char* str_find(const char* s, const char* sub);
char* str_find(char* s, const char* sub);
// Copies at most size - 1 characters and ends dst (nothing for size 0).
// Returns the number copied.
int str_copy_n(char* dst, const char* src, std::size_t size);
int str_copy_n(char* dst, std::string_view src, std::size_t size);
// Appends at most n characters of src (nothing for n < 1), never beyond
// dst_size - 1 characters in all. Returns the new end of dst.
char* str_append_n(char* dst, std::size_t dst_size, const char* src, int n);
// Line copies (at most dst_size - 1 characters kept); each returns the
// number of characters of the line read from src.
int str_copy_upper_line(char* dst, std::size_t dst_size, const char* src);
int str_copy_capitalized_line(char* dst, std::size_t dst_size, const char* src);
// Copies the line and lower-cases A..Z of its last path component.
int copy_line_lower_filename(char* dst, std::size_t dst_size, const char* src);
// Appends blanks to a non-empty s up to width characters (bounded by size).
void str_pad_blanks(char* s, std::size_t size, int width);
void str_pad_blanks(std::string& s, int width);
// Pads every string of a null-ended list to the longest length + 2. Each
// buffer of the char form holds capacity bytes; padding stops there.
void str_list_pad(char* const* list, std::size_t capacity);
void str_list_pad(std::span<std::string> list);
// Longest length, 0 for n = 0.
int str_array_max_length(const char* const* list, int n);
// Pads every string with blanks to the longest length.
void str_array_pad(char* const* list, int n, std::size_t capacity);
void str_array_pad(std::span<std::string> list);
// Highest index with a string equal to s / containing s; -1 when none.
int str_array_find(const char* const* list, const char* s, int n);
int str_array_find_containing(const char* const* list, const char* s, int n);
void str_replace_char(char* s, char from, char to);
int str_count_char(const char* s, char c);
// 1 when s holds a character of code 65..122.
int str_has_letter(const char* s);
int name_has_letter(const char* s);
// 1 when s holds such a letter or a digit.
int str_has_alnum(const char* s);
// 1 when s holds only blanks, '+', '-', '.' and digits, and at least one digit.
int str_is_number(const char* s);
// 1 when s holds '+', '?', '`', '[', ']', '*', a character below the blank
// or above 'z'.
int str_has_invalid_name_char(const char* s);
// 1 when s holds a character of code below 33.
int str_has_blank_or_control(const char* s);
// 1 for a digit, '+', '-' or '.'; 0 for the string end.
int is_number_char(int c);
// Longest common beginning of a and b / of n strings (bounded by out_size).
void common_prefix(const char* a, const char* b, char* out, std::size_t out_size);
void common_prefix_list(const char* const* list, int n, char* out, std::size_t out_size);
// The values printed with "%d", separated by single blanks.
void int_array_to_string(const std::int32_t* values, int n, char* out, std::size_t out_size);
// Copies the next line of a text buffer (at most size - 2 characters, LF and
// a CR before it removed) and moves *cursor past it. Returns 0 at the end of
// the text, else the length of the copied line (1 for an empty line).
int text_next_line(char* dst, int size, const char** cursor);
// Copies text into buffer (at most size - 1 characters), ends each line at
// its run of line ends, stores up to max line addresses; returns the number
// of lines stored, at least 1 (an empty text gives one empty line) when max > 0.
int text_split_lines(char** lines_out, const char* text, char* buffer, int size, int max);

// ------------------------------------------------------------------- memory
void copy_bytes(const void* src, void* dst, std::size_t n);
void fill_words(std::int32_t* p, std::size_t n, std::int32_t value);
// Byte fill with value when p is not 4-aligned, else bytes / 4 words of value.
void fill_memory(void* p, std::size_t bytes, std::int32_t value);
// Transposes a rows x cols matrix in place ((i, j) moves to j*rows + i).
// 0, or -1 without memory.
int matrix_transpose_int(std::int32_t* m, int rows, int cols);

// ---------------------------------------------------- arrays and statistics
// Standard deviations divide by n. min_max functions write nothing for n < 1.
void int_array_min_max(const std::int32_t* a, std::int32_t* min, std::int32_t* max, int n);
void float_array_min_max(const float* a, float* min, float* max, int n);
void double_array_min_max(const double* a, double* min, double* max, int n);
std::int32_t int_array_max(const std::int32_t* a, int n);  // INT32_MIN for n < 1
double double_array_max(const double* a, int n);           // DBL_MIN for n < 1
double double_array_min(const double* a, int n);           // DBL_MAX for n < 1
double int_array_sum(const std::int32_t* a, int n);
double double_array_sum(const double* a, int n);
void double_array_normalize_max(double* a, int n);
// Smallest and largest absolute difference of neighbours (DBL_MAX, DBL_MIN
// for n < 2).
void double_array_step_range(const double* a, double* min, double* max, int n);
double int_array_stddev(const std::int32_t* a, int n);
double double_array_stddev(const double* a, int n, double* mean);
// 1 when every abs(a[i] / maximum) is at least f.
int double_array_all_above(const double* a, int n, double f);
// mean + f * standard deviation (a[0] for n = 0).
double int_array_noise_level(const std::int32_t* a, int n, double f);
// Distinct values in order of first occurrence (out holds n); their number.
int int_array_unique(const std::int32_t* a, int n, std::int32_t* out);
// 1 when the list (ended by a negative value) holds v.
int int_list_contains(const std::int32_t* list, std::int32_t v);
// step = 1 when abs(v) <= 10, else 10^(decimal digits of v) / 100.
void decimal_scale_step(double v, double* step);

// ---------------------------------------------- peak-picking neighbourhoods
// Offset lists end with kOffsetListEnd.
inline constexpr std::int32_t kOffsetListEnd = 9999;
// The 25 positions of the 5 x 5 square (centre, ring 1, ring 2): offsets
// (26 entries with the end mark), row offsets dy and column offsets dx
// (25 entries each, optional).
void neighbour_offsets_5x5(std::int32_t* offsets, std::int32_t* rows_off, std::int32_t* cols_off, int r);
// Every point of the cube of the radius around a point (plane, row, column
// each -radius..radius), without the centre, or with the centre first when
// with_centre; t1, t2, t3 (optional) get the plane, row and column steps.
// offsets holds (2 radius + 1)^3 + 1 entries. Returns the number of offsets.
int neighbour_offsets_cube(std::int32_t* offsets, int radius, std::int32_t* t1, std::int32_t* t2,
                           std::int32_t* t3, int rows_per_plane, int row_length, int with_centre);
int is_local_max(const std::int32_t* point, const std::int32_t* offsets);
int is_local_min(const std::int32_t* point, const std::int32_t* offsets);
// Index in candidates of the first positive local maximum or negative local
// minimum (against neighbours); -1 when none.
int find_first_extremum(const std::int32_t* point, const std::int32_t* candidates,
                        const std::int32_t* neighbours);
// Extent of the non-zero run through (row, col) of a rows x row_length map,
// as 1-based positions with half-cell margins.
void segment_extent(const std::int32_t* map, int rows, int row_length, int row, int col,
                    double* row_lo, double* row_hi, double* col_lo, double* col_hi);

// ---------------------------------------------------------- search patterns
enum SearchPatternKind : int {
    kSearchText = 1,
    kSearchContains = 2,
    kSearchEndsWith = 4,
    kSearchStartsWith = 8,
    kSearchAny = 16,
    kSearchNumeric = 32,
    kSearch1D = 64,
    kSearch2D = 128,
};
// Kind of a search pattern; "1d"/"1D" become "1r", "2d"/"2D" become "rr".
int search_pattern_kind(char* pattern);
// 1 when value matches pattern, else 0.
int search_value_matches(const char* value, const char* pattern, int exact);

// ---------------------------------------------- numbers, time and processes
int power_of_two_exponent(int v);
int next_power_of_two(int v);
double factorial(int n);
double binomial(int n, int k);
void random_seed(unsigned s);
double random_unit();
void sleep_seconds(int n);
void stopwatch_start();
void stopwatch_print(std::FILE* stream, const char* label);

// Reads one whole line of any length without its line end (a CR before the
// LF is dropped). false at the end of the file with nothing read.
bool read_text_line(std::FILE* f, std::string* line);

// A double as int32: truncated toward zero, clamped to the int32 range, NaN 0.
std::int32_t truncate_i32(double v);
// a + b clamped to the int32 range.
std::int32_t saturating_add(std::int32_t a, std::int32_t b);
