#pragma once
// Compressed spectra: the ".cpr" companions (1r.cpr, Arr.cpr), their
// run-length coding, the tiled writer, the expander and the batch
// compression backends.
//
// All words of a companion are signed 32-bit integers in the data set's
// BYTORDP order. Header: 16 words (tag, 1024, 1024, 1024, 12 zeros). A tiled
// companion then holds a table of {byte offset, byte length} per tile
// (words 16 + 2s, 17 + 2s) and the coded blocks back to back from byte
// 64 + 8n. A 1D companion holds one coded stream from byte 64.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

struct SpectrumHeader;

// --- format -----------------------------------------------------------------

inline constexpr std::int32_t kCprTag = 0x7ffffffb;
inline constexpr std::int32_t kCprRunMarker = 0x7fffffff;  // followed by a count
inline constexpr std::int32_t kCprEndWord = 0x7ffffffe;    // ends a block / stream
inline constexpr std::int32_t kCprReserved = 0x7ffffffd;   // stands for a reserved value
inline constexpr int kCprHeaderWords = 16;
inline constexpr int kCprHeaderBytes = 64;
// Header and table stay below 262,209 bytes.
inline constexpr std::int64_t kCprMaxTiles = 32768;
// Reading area of a 1D companion.
inline constexpr std::int64_t kCpr1dAreaBytes = 1048576;

// Message texts (shown with the file name on a second line, file_error).
inline constexpr const char kCprIllegal1dFormat[] = "Illegal 1D format of compressed file";
inline constexpr const char kCprIllegal2dFormat[] = "Illegal 2D format of compressed file";
inline constexpr const char kCprTooManyTiles[] = "Too many sub-matrices, can't continue";

// Writes the 16 header words (host order) into header (16 words).
void cpr_fill_header(std::span<std::int32_t, kCprHeaderWords> header);

// --- coding -----------------------------------------------------------------

// Codes the words of in with threshold t into out, no end word. Magnitudes up
// to t start a run of zeros (a run continues while |x| < max(t, 1)); a run of
// one is a literal 0; the two highest values become 0x7ffffffd. Returns the
// number of words written (never more than in.size()), or -1 when out is too
// small.
std::int64_t cpr_encode(std::span<const std::int32_t> in, std::span<std::int32_t> out,
                        std::int32_t t);

// Expands a coded stream until its end word into out. Returns the number of
// words written, or -1 when the stream has no end word, a run has no count or
// a negative one, or the expansion would pass out's capacity (nothing is
// written past it). The count of input words used (end word included) is
// stored in *used when given.
std::int64_t cpr_decode(std::span<const std::int32_t> in, std::span<std::int32_t> out,
                        std::int64_t* used = nullptr);

// --- table ------------------------------------------------------------------

// Tile count n and header + table size 64 + 8n of a tiled data set (dim_code
// 2, 64: two axes; 4: three; 8: four). 0; -1 for an unusable geometry (SI or
// XDIM of 0 or below, XDIM not dividing SI) or more than kCprMaxTiles tiles
// (size and count are still set then).
int cpr_header_size(const SpectrumHeader* dataset, std::int64_t* size, std::int64_t* count);

// Header and table of an open tiled companion, in host order.
struct CprTable {
    std::vector<std::int32_t> words;  // 16 header words, then {offset, length} per tile
    std::int64_t bytes = 0;           // 64 + 8n
    std::int64_t tile_count = 0;
    std::int64_t file_size = 0;
    bool swap = false;                // file order differs from the host's
};

// Reads header and table from file (positioned anywhere; read from byte 0)
// into table. Refused (message naming the file, -1): a first word that is not
// the tag (illegal 2D format), an entry whose block starts before 64 + 8n,
// runs past the file end, is not a whole number of words or is longer than
// submatrix_bytes + 16. A short read reports error_io code 4.
int cpr_read_table(const SpectrumHeader* dataset, const char* name, std::FILE* file,
                   CprTable* table);

// Offset and length in bytes of tile s (0-based); -1 when s is out of range.
int cpr_table_entry(const CprTable& table, std::int64_t s, std::int64_t* offset,
                    std::int64_t* length);

// --- 1D ---------------------------------------------------------------------

// Writes the 1D companion from the SI[0] points (points must hold them):
// threshold 1, end word, a second end word when the stream's word count is
// odd; mode 0664. Returns the stream's word count (end words included) or -1.
std::int64_t cpr_compress_file(SpectrumHeader* dataset, std::span<const std::int32_t> points);

// --- 2D ---------------------------------------------------------------------

// State of one tiled companion being written. The file is written under a
// temporary name in the same folder and renamed over the companion by
// cpr_writer_close; cpr_writer_abort removes it.
struct CprWriter {
    int fd = -1;
    std::string temp_name;
    std::span<std::int32_t> table;       // header + table (caller's buffer or own)
    std::vector<std::int32_t> own_table;
    std::int64_t table_bytes = 0;
    std::int64_t tile_count = 0;
    std::int64_t table_index = kCprHeaderWords;
    std::int64_t file_offset = 0;
};

// Uses buffer (at least table size / 4 words) as the writer's table.
void cpr_set_table_buffer(CprWriter* writer, std::span<std::int32_t> buffer);

// Opens the companion for writing: table size, header into the table, the
// table written as a placeholder. table_buffer may be empty (the writer
// allocates one). name receives the companion's path, message the status
// text "Compressing : <data file>". Table size in bytes, or -1.
std::int64_t cpr_writer_open(SpectrumHeader* dataset, CprWriter* writer,
                             std::span<std::int32_t> table_buffer, std::int64_t* table_size,
                             std::string* name, std::string* message);

// Codes one tile (XDIM[0] x XDIM[1] words) with threshold and appends it with
// its end word; enters {offset, length} at the writer's table index and
// advances index and offset. coding may be empty (own buffer) or hold at
// least tile.size() + 1 words. Block length in bytes, or -1.
std::int64_t cpr_write_block(const SpectrumHeader* dataset, CprWriter* writer,
                             std::span<const std::int32_t> tile, std::int32_t threshold,
                             std::span<std::int32_t> coding);

// Writes the table over its placeholder, closes and renames the file into
// place. 0 or -1 (the temporary file is then removed).
int cpr_writer_close(SpectrumHeader* dataset, CprWriter* writer, const char* name);

// Closes and removes an unfinished companion.
void cpr_writer_abort(CprWriter* writer);

// Writes the tiled companion from a row-ordered SI[0] x SI[1] matrix, or
// with an empty span from the plain data file. Unless quiet, shows the
// compression ratio. 0 or -1.
int cpr_compress_2d(SpectrumHeader* dataset, std::span<const std::int32_t> matrix,
                    std::int32_t threshold, int quiet);

// Expands the tiled companion into a row-ordered SI[0] x SI[1] matrix, or
// with an empty span back into the plain data file beside it. 0 or -1.
int cpr_expand_file(SpectrumHeader* dataset, std::span<std::int32_t> matrix);

// --- batch backends -----------------------------------------------------------

inline constexpr int kBatchSolventSlots = 8;
inline constexpr int kBatchMaxSolvents = 7;

// What the batch compression commands read from and write to the run's
// record.
struct BatchCompressJob {
    std::string input_path;  // current input data set
    int low_cut = 0;
    int low_cut_status = 0;  // 4 when low_cut was given with a value
    float noise_left_ppm = 0;
    float noise_right_ppm = 0;
    float noise_bottom_ppm = 0;
    float noise_top_ppm = 0;
    float n_standard_deviation = 0;
    float delete1_left_ppm = 0;
    float delete1_right_ppm = 0;
    float delete2_left_ppm = 0;
    float delete2_right_ppm = 0;
    float delete3_left_ppm = 0;
    float delete3_right_ppm = 0;
    int exclude_solvents = 0;
    float solvent_widths[kBatchSolventSlots] = {};
    float solvent_default_width = 0;
    int error_code = 0;
    std::string reason;
};

// compress_1d / advanced_compress_1d, and compress_2d. Both return the result
// code they leave in the job (0 success; 2, 4, 5, 16 or -1) and show nothing.
int batch_compress_1d(BatchCompressJob* job);
int batch_compress_2d(BatchCompressJob* job);

// The row filter that batch_compress_1d applies (lineshape_filter_row of
// data/lineshape_filter.h). A test may put a recorder in to see what the
// compression asks of it; null puts the line-shape filter back. Returns the
// filter used before.
using CompressRowFilter = int (*)(std::int32_t* row, int n, int threshold, int window, float cutoff);
CompressRowFilter batch_compress_set_row_filter(CompressRowFilter filter);

// Solvent positions from the "solvents" file beside the data file (at most
// kBatchMaxSolvents; later entries are ignored with one line on standard
// output). A missing file gives none.
std::vector<float> batch_read_solvents(SpectrumHeader* dataset);
