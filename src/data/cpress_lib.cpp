/*
 * Run-length codes 32-bit spectrum words into compressed companion files and expands them again. A
 * 2D companion is a fixed header, a table with one offset and length pair per tile, and then the
 * coded blocks; a 1D companion is the header and a single stream. Writing tiles goes
 * cpr_writer_open, one cpr_write_block per tile in tile order, then cpr_writer_close, with
 * CprWriter carrying the table position and file offset between calls and cpr_writer_abort
 * dropping the temporary file. cpr_compress_2d and cpr_expand_file drive whole data sets through
 * these, and the batch functions filter the spectrum before coding it.
 */
#include "data/cpress_lib.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "data/cpr_reader.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "data/korv_par_lib.h"
#include "data/lineshape_filter.h"
#include "data/services.h"
#include "toolkit/err_lib.h"
#include "platform/file_replace.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/checked_number.h"

namespace {

// Shared by the whole process and read by batch_compress_1d at each filter call. It is atomic
// because batch_compress_set_row_filter may exchange it while another thread loads it; it never
// holds null through that setter.
std::atomic<CompressRowFilter> g_compress_row_filter{&lineshape_filter_row};

// Any nonzero BYTORDP counts as 1 before the comparison, so the header field may hold other
// nonzero values than the one the host function returns.
bool needs_swap(const SpectrumHeader* h) {
    return static_cast<int>(h->BYTORDP != 0) != io_host_byte_order();
}

int file_order(const SpectrumHeader* h) { return h->BYTORDP != 0 ? 1 : 0; }

// Dimension code 64 takes the same two-axis path as 2, here and in cpr_header_size; the two lists
// have to agree.
bool is_2d(const SpectrumHeader* h) { return h->dim_code == 2 || h->dim_code == 64; }

// fmt must contain exactly one %s. Results longer than 511 characters are cut off, so this is for
// messages and not for building paths.
std::string format(const char* fmt, const std::string& a) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, a.c_str());
    return buf;
}

}  // namespace

// Leaves the words in host order; the writers convert to file order later. All words after the
// first four stay 0.
void cpr_fill_header(std::span<std::int32_t, kCprHeaderWords> header) {
    std::fill(header.begin(), header.end(), 0);
    header[0] = kCprTag;
    header[1] = header[2] = header[3] = 1024;
}

// Codes in into out and returns the words used, without an end word, which the caller appends. One
// input word costs at most one output word and a run of two or more costs exactly two, so out
// never needs more room than in.size(). With t = 5 the input 5, 4, 5, 9 becomes marker, 2, 0, 9:
// the first 5 opens a run, 4 joins it, the next 5 ends it and is dropped alone, and 9 is kept.
std::int64_t cpr_encode(std::span<const std::int32_t> in, std::span<std::int32_t> out,
                        std::int32_t t) {
    // Widened to 64 bits so that negating the threshold or comparing the smallest 32-bit value
    // cannot overflow.
    const std::int64_t thr = t;
    // With t = 0 a limit of 0 would stop a run at its second zero; at least 1 lets zeros join it.
    const std::int64_t run_limit = std::max<std::int64_t>(thr, 1);
    const std::size_t n = in.size();
    std::size_t o = 0;
    std::size_t i = 0;
    while (i < n) {
        const std::int64_t w = in[i];
        // Values from the end word upwards would be taken for control words by the decoder, so
        // they are replaced by one reserved word and their exact value is lost.
        if (w >= kCprEndWord) {
            if (o >= out.size()) return -1;
            out[o++] = kCprReserved;
            ++i;
            continue;
        }
        // The word that opens a run may equal t in magnitude, while the ones that follow must be
        // below max(t, 1). A negative t makes this test true for every word, so nothing is
        // dropped.
        if (w > thr || w < -thr) {
            if (o >= out.size()) return -1;
            out[o++] = static_cast<std::int32_t>(w);
            ++i;
            continue;
        }
        // A run of zeros: this word and every following one of magnitude
        // below max(t, 1).
        std::int64_t count = 1;
        ++i;
        // The count has to fit the signed 32-bit word that stores it; a longer run is simply
        // continued as another one.
        while (i < n && count < INT32_MAX) {
            const std::int64_t x = in[i];
            if (x >= run_limit || x <= -run_limit) break;
            ++count;
            ++i;
        }
        // A lone dropped word is stored as a plain 0, one word instead of the marker and count
        // pair.
        if (count == 1) {
            if (o >= out.size()) return -1;
            out[o++] = 0;
        } else {
            if (o + 2 > out.size()) return -1;
            out[o++] = kCprRunMarker;
            out[o++] = static_cast<std::int32_t>(count);
        }
    }
    return static_cast<std::int64_t>(o);
}

// Expands up to the first end word and returns the number of words produced, which may be less
// than out.size(); the rest of out is left as it was. Words after the end word are ignored, and
// used, when given, receives the input words consumed including the end word. A stream without an
// end word, or one that would overrun out, gives -1 with out partly written.
std::int64_t cpr_decode(std::span<const std::int32_t> in, std::span<std::int32_t> out,
                        std::int64_t* used) {
    std::size_t i = 0;
    std::size_t o = 0;
    while (i < in.size()) {
        const std::int32_t w = in[i++];
        if (w == kCprEndWord) {
            if (used) *used = static_cast<std::int64_t>(i);
            return static_cast<std::int64_t>(o);
        }
        if (w != kCprRunMarker) {
            if (o >= out.size()) return -1;
            out[o++] = w;
            continue;
        }
        // A marker as the last word has no count to go with it.
        if (i >= in.size()) return -1;
        const std::int32_t c = in[i++];
        // Comparing with the room left, rather than adding the count to o first, keeps the test
        // free of overflow; a count of 0 is accepted and writes nothing.
        if (c < 0 || static_cast<std::size_t>(c) > out.size() - o) return -1;
        std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(o), c, 0);
        o += static_cast<std::size_t>(c);
    }
    return -1;  // no end word
}

// Works out the bytes of header plus table and the number of tiles. Each axis size must be a whole
// multiple of its tile size: 1024 x 1024 points in tiles of 128 x 128 give 8 x 8 = 64 tiles and a
// table of 64 x 8 = 512 bytes.
int cpr_header_size(const SpectrumHeader* dataset, std::int64_t* size, std::int64_t* count) {
    int axes = 0;
    switch (dataset->dim_code) {
        case 2:
        case 64: axes = 2; break;
        case 4: axes = 3; break;
        case 8: axes = 4; break;
        default: return -1;
    }
    std::int64_t n = 1;
    for (int k = 0; k < axes; ++k) {
        const std::int64_t si = dataset->SI[k];
        const std::int64_t xd = dataset->XDIM[k];
        if (si <= 0 || xd <= 0 || si % xd != 0) return -1;
        n *= si / xd;
        if (n > (std::int64_t{1} << 40)) break;
    }
    // Both results are stored even when the tile count is too high, so callers can tell that case
    // (n > kCprMaxTiles) from a bad layout, where they are left untouched. Callers therefore start
    // n at 0.
    if (count) *count = n;
    if (size) *size = kCprHeaderBytes + 8 * n;
    return n > kCprMaxTiles ? -1 : 0;
}

// Loads header and table from the start of the file, wherever its position was, and converts them
// to host order. Each entry is checked here once, so later block reads can rely on the range of
// its offset and length. After -1 the table may be partly filled and must not be used.
int cpr_read_table(const SpectrumHeader* dataset, const char* name, std::FILE* file,
                   CprTable* table) {
    std::int64_t bytes = 0;
    std::int64_t n = 0;
    if (cpr_header_size(dataset, &bytes, &n) != 0) {
        file_error(n > kCprMaxTiles ? kCprTooManyTiles : kCprIllegal2dFormat, name);
        return -1;
    }
    table->words.assign(static_cast<std::size_t>(bytes / 4), 0);
    table->bytes = bytes;
    table->tile_count = n;
    table->swap = needs_swap(dataset);
    struct stat st {};
    if (fstat(fileno(file), &st) != 0) {
        error_io(9, name, 0);
        return -1;
    }
    table->file_size = st.st_size;
    if (std::fseek(file, 0, SEEK_SET) != 0 ||
        std::fread(table->words.data(), 4, table->words.size(), file) != table->words.size()) {
        error_io(4, name, 0);
        return -1;
    }
    // Must come before the tag test and the entry checks, which compare host-order values.
    if (table->swap) io_swap_words(table->words);
    if (table->words[0] != kCprTag) {
        file_error(kCprIllegal2dFormat, name);
        return -1;
    }
    // A coded block may be 16 bytes longer than its tile at most; cpr_expand_file sizes its input
    // buffer to the same limit.
    const std::int64_t max_len = static_cast<std::int64_t>(dataset->submatrix_bytes) + 16;
    for (std::int64_t s = 0; s < n; ++s) {
        // Entries start at word 16, two words each: tile 3 has its offset in word 22 and its
        // length in word 23. The 64-bit copies keep off + len from wrapping.
        const std::int64_t off = table->words[static_cast<std::size_t>(16 + 2 * s)];
        const std::int64_t len = table->words[static_cast<std::size_t>(17 + 2 * s)];
        // A block may not start inside the header or table, must hold at least one word, the end
        // word, and must end within the file. An entry left at 0 by a writer fails the first test.
        if (off < bytes || len < 4 || len % 4 != 0 || len > max_len ||
            off + len > table->file_size) {
            file_error(kCprIllegal2dFormat, name);
            return -1;
        }
    }
    return 0;
}

// Gives -1 for a tile number outside the table and then leaves offset and length unchanged.
int cpr_table_entry(const CprTable& table, std::int64_t s, std::int64_t* offset,
                    std::int64_t* length) {
    if (s < 0 || s >= table.tile_count ||
        static_cast<std::size_t>(17 + 2 * s) >= table.words.size())
        return -1;
    *offset = table.words[static_cast<std::size_t>(16 + 2 * s)];
    *length = table.words[static_cast<std::size_t>(17 + 2 * s)];
    return 0;
}

// --- 1D -----------------------------------------------------------------------

namespace {

// Header, the points coded with threshold 1 and the end word(s) into words.
// pad: a second end word when the stream's word count is odd. The stream's
// word count, or -1.
std::int64_t code_1d(std::span<const std::int32_t> points, std::vector<std::int32_t>* words,
                     bool pad) {
    // Two words beyond the points leave room for both end words, even when no point can be merged
    // into a run.
    words->assign(static_cast<std::size_t>(kCprHeaderWords) + points.size() + 2, 0);
    cpr_fill_header(std::span<std::int32_t, kCprHeaderWords>(words->data(), kCprHeaderWords));
    std::span<std::int32_t> stream(words->data() + kCprHeaderWords, points.size() + 2);
    // Threshold 1 also turns a point of 1 or -1 that opens a run into 0. Points 0, 0, 0, 7 give
    // marker, 3, 7 and the end word: four words, already even, so pad adds nothing.
    std::int64_t n = cpr_encode(points, stream.first(points.size()), 1);
    if (n < 0) return -1;
    stream[static_cast<std::size_t>(n++)] = kCprEndWord;
    if (pad && n % 2 != 0) stream[static_cast<std::size_t>(n++)] = kCprEndWord;
    words->resize(static_cast<std::size_t>(kCprHeaderWords + n));
    return n;
}

}  // namespace

// Compresses the first SI[0] points into the 1D companion beside the data set; extra points are
// ignored. Returns the words of the stream, end words included and header excluded, or -1 after a
// message.
std::int64_t cpr_compress_file(SpectrumHeader* dataset, std::span<const std::int32_t> points) {
    const std::int64_t si = dataset->SI[0];
    if (si < 1 || static_cast<std::int64_t>(points.size()) < si) {
        file_error("Number of points does not fit this data set", dataset->path);
        return -1;
    }
    std::vector<std::int32_t> words;
    std::int64_t n = 0;
    try {
        n = code_1d(points.first(static_cast<std::size_t>(si)), &words, true);
    } catch (const std::bad_alloc&) {
        msg_info("Compress : memory allocation failed");
        return -1;
    }
    const std::int64_t bytes = static_cast<std::int64_t>(words.size()) * 4;
    if (n < 0 || bytes > kCpr1dAreaBytes) {
        // Readers take at most kCpr1dAreaBytes of a 1D companion.
        file_error("Error writing compressed file to disk", dataset->path);
        return -1;
    }
    const std::string name = make_companion_name(dataset->path, "cpr");
    if (io_write_data_file(dataset, name.c_str(), std::span<const std::int32_t>(words), bytes, 0) !=
        bytes) {
        msg_info("Error writing compressed file to disk");
        return -1;
    }
    ::chmod(name.c_str(), 0664);
    return n;
}

// --- 2D writer ------------------------------------------------------------------

void cpr_set_table_buffer(CprWriter* writer, std::span<std::int32_t> buffer) {
    // Only a view is kept, so the buffer has to outlive the writer.
    writer->table = buffer;
}

// Can be called at any stage and more than once, since fd and temp_name are reset after use. A
// companion already present under the final name is not touched.
void cpr_writer_abort(CprWriter* writer) {
    if (writer->fd >= 0) ::close(writer->fd);
    writer->fd = -1;
    if (!writer->temp_name.empty()) ::unlink(writer->temp_name.c_str());
    writer->temp_name.clear();
}

// Prepares the table, creates the temporary file and reserves the space for header and table at
// its start. table_size, name and message may each be null. Returns the table bytes, which is also
// the offset of the first block, or -1 with no temporary file left open.
std::int64_t cpr_writer_open(SpectrumHeader* dataset, CprWriter* writer,
                             std::span<std::int32_t> table_buffer, std::int64_t* table_size,
                             std::string* name, std::string* message) {
    std::int64_t bytes = 0;
    std::int64_t n = 0;
    if (cpr_header_size(dataset, &bytes, &n) != 0) {
        if (n > kCprMaxTiles)
            msg_info(kCprTooManyTiles);
        else
            file_error("Sizes or submatrix layout of this data set are not usable", dataset->path);
        return -1;
    }
    const std::size_t words = static_cast<std::size_t>(bytes / 4);
    // A caller's buffer that is too small is not an error; the writer then uses a table of its
    // own.
    if (table_buffer.size() >= words) {
        cpr_set_table_buffer(writer, table_buffer.first(words));
    } else {
        writer->own_table.assign(words, 0);
        cpr_set_table_buffer(writer, writer->own_table);
    }
    std::fill(writer->table.begin(), writer->table.end(), 0);
    cpr_fill_header(writer->table.first<kCprHeaderWords>());
    writer->table_bytes = bytes;
    writer->tile_count = n;
    writer->table_index = kCprHeaderWords;
    writer->file_offset = bytes;

    const std::string companion = make_companion_name(dataset->path, "cpr");
    if (name) *name = companion;
    if (message) *message = format("Compressing : %s", dataset->path);
    writer->fd = io_create_temp_beside(companion.c_str(), &writer->temp_name);
    if (writer->fd < 0) {
        writer->temp_name.clear();
        error_io(2, companion.c_str(), 1);
        return -1;
    }
    ::fchmod(writer->fd, 0664);
    // The entries are still 0 here. Writing them moves the file position to where the first block
    // belongs; cpr_writer_close overwrites this area with the final table.
    if (fd_write_all(writer->fd, writer->table.data(), static_cast<std::size_t>(bytes)) != 0) {
        error_io(5, companion.c_str(), 1);
        cpr_writer_abort(writer);
        return -1;
    }
    if (table_size) *table_size = bytes;
    return bytes;
}

// Codes one tile, appends it to the file and records it in the next table entry. The tile number
// is not passed, so calls must follow tile order. A tile of 4096 zeros becomes marker, 4096, end
// word: 12 bytes. Returns the bytes written or -1; the caller then has to abort the writer.
std::int64_t cpr_write_block(const SpectrumHeader* dataset, CprWriter* writer,
                             std::span<const std::int32_t> tile, std::int32_t threshold,
                             std::span<std::int32_t> coding) {
    // Refuses a closed writer and any tile beyond the number the table was sized for.
    if (writer->fd < 0 || writer->table_index + 1 >= static_cast<std::int64_t>(writer->table.size()))
        return -1;
    std::vector<std::int32_t> own;
    // The scratch needs one word more than the tile for the end word; a smaller one is replaced by
    // a local buffer for this call.
    if (coding.size() < tile.size() + 1) {
        own.resize(tile.size() + 1);
        coding = own;
    }
    std::int64_t n = cpr_encode(tile, coding.first(tile.size()), threshold);
    if (n < 0) return -1;
    coding[static_cast<std::size_t>(n++)] = kCprEndWord;
    const std::int64_t length = n * 4;
    if (writer->file_offset + length > INT32_MAX) return -1;  // offsets are 32-bit words
    std::span<std::int32_t> block = coding.first(static_cast<std::size_t>(n));
    // Swaps the scratch in place, so the caller's tile stays in host order while coding is left in
    // file order.
    if (needs_swap(dataset)) io_swap_words(block);
    if (fd_write_all(writer->fd, block.data(), static_cast<std::size_t>(length)) != 0) return -1;
    // Entry and counters change only after the write succeeded, and stay in host order until the
    // writer is closed.
    writer->table[static_cast<std::size_t>(writer->table_index)] =
        static_cast<std::int32_t>(writer->file_offset);
    writer->table[static_cast<std::size_t>(writer->table_index + 1)] =
        static_cast<std::int32_t>(length);
    writer->table_index += 2;
    writer->file_offset += length;
    return length;
}

// Writes the final table and moves the temporary file to name. Readers see either the former
// companion or the finished one under that name. On any failure after the first test the temporary
// file is removed.
int cpr_writer_close(SpectrumHeader* dataset, CprWriter* writer, const char* name) {
    if (writer->fd < 0) return -1;
    // The swap works on a copy, so writer->table keeps host order.
    std::vector<std::int32_t> table(writer->table.begin(), writer->table.end());
    if (needs_swap(dataset)) io_swap_words(table);
    // The sync comes before the rename, so that the final name does not point to data that has not
    // yet reached the disk.
    if (fd_pwrite_all(writer->fd, table.data(), table.size() * 4, 0) != 0 || ::fsync(writer->fd) != 0) {
        error_io(5, name, 1);
        cpr_writer_abort(writer);
        return -1;
    }
    const int rc = ::close(writer->fd);
    // Reset before the result is looked at: a descriptor must not be closed twice, and the abort
    // below then only removes the file.
    writer->fd = -1;
    if (rc != 0 || ::rename(writer->temp_name.c_str(), name) != 0) {
        error_io(rc != 0 ? 5 : 12, name, 1);
        cpr_writer_abort(writer);
        return -1;
    }
    // The temporary name no longer exists after the rename; clearing it keeps a later abort from
    // trying to remove it.
    writer->temp_name.clear();
    remove_stale_temp_files(name);
    return 0;
}

// Writes the companion from matrix, a row-by-row array in host order, or, when matrix is empty,
// from the plain data file tile by tile. Points up to threshold in magnitude are lost, as
// described at cpr_encode. quiet suppresses only the closing size message.
int cpr_compress_2d(SpectrumHeader* dataset, std::span<const std::int32_t> matrix,
                    std::int32_t threshold, int quiet) {
    if (!is_2d(dataset)) {
        file_error("Sizes or submatrix layout of this data set are not usable", dataset->path);
        return -1;
    }
    const TileGeometry g = smx_geometry(*dataset);
    if (!matrix.empty() && g.valid && static_cast<std::int64_t>(matrix.size()) < g.rows * g.cols) {
        file_error("Matrix too small for this data set", dataset->path);
        return -1;
    }
    CprWriter writer;
    std::string name;
    std::string message;
    if (cpr_writer_open(dataset, &writer, {}, nullptr, &name, &message) < 0) return -1;

    // The plain data file is read through a block reader on a copy of the
    // header that names it, whatever the compressed flag says.
    SpectrumHeader plain = *dataset;
    // With the flag cleared on this copy the reader opens the plain file instead of the companion
    // that is just being written.
    plain.file_flags &= ~kFbFileCompressedOnly;
    CprReader reader;
    int fd = -1;
    bool ok = true;
    if (matrix.empty()) {
        fd = ::open(dataset->path, O_RDONLY);
        if (fd < 0) {
            error_io(2, dataset->path, 0);
            cpr_writer_abort(&writer);
            return -1;
        }
        // A failure here is only noted, so that reader, descriptor and writer are all released by
        // the common clean-up after the loop.
        if (cpr_reader_open(&plain, &reader, fd) != 0) ok = false;
    }
    morvena_info(message.c_str());
    std::vector<std::int32_t> tile;
    std::vector<std::int32_t> coding;
    try {
        tile.resize(static_cast<std::size_t>(g.tile_words));
        coding.resize(static_cast<std::size_t>(g.tile_words) + 1);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    for (std::int64_t s = 0; ok && s < g.tile_count; ++s) {
        std::span<const std::int32_t> words;
        if (!matrix.empty()) {
            // Index of the tile's first point in the matrix: with 1024 columns, a tile starting at
            // row 128 and column 256 begins at 128 x 1024 + 256 = 131328.
            const std::int64_t start = smx_tile_row(g, s) * g.cols + smx_tile_col(g, s);
            if (smx_extract(*dataset, matrix.subspan(static_cast<std::size_t>(start)), tile) != 0) {
                ok = false;
                break;
            }
            words = tile;
        } else {
            if (cpr_read_block(&reader, s, nullptr) != 0) {
                ok = false;
                break;
            }
            words = cpr_reader_block(&reader);
            if (static_cast<std::int64_t>(words.size()) < g.tile_words) {
                ok = false;
                break;
            }
            words = words.first(static_cast<std::size_t>(g.tile_words));
        }
        if (cpr_write_block(dataset, &writer, words, threshold, coding) < 0) {
            error_io(5, name.c_str(), 1);
            ok = false;
        }
    }
    clear_info_line();
    // The reader does not own the descriptor, so it is closed separately here.
    if (matrix.empty()) {
        cpr_reader_close(&reader);
        ::close(fd);
    }
    if (!ok) {
        cpr_writer_abort(&writer);
        return -1;
    }
    const std::int64_t final_size = writer.file_offset;
    if (cpr_writer_close(dataset, &writer, name.c_str()) != 0) return -1;
    if (!quiet) {
        // Sizes in units of 1048576 bytes: 2048 x 1024 points are 8.0, and a companion of 2.00
        // then gives factor 4.0.
        const double from = static_cast<double>(g.rows) * static_cast<double>(g.cols) * 4.0 / 1048576.0;
        const double to = static_cast<double>(final_size) / 1048576.0;
        char text[160];
        std::snprintf(text, sizeof text, "file compressed from %4.1f to %4.2f Mb (factor %3.1f)",
                      from, to, to > 0 ? from / to : 0.0);
        msg_info(text);
    }
    return 0;
}

// --- expander -------------------------------------------------------------------

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};

}  // namespace

// Expands the 2D companion into matrix, or, when matrix is empty, into the plain data file. The
// file is replaced only after all tiles have been decoded, but a failure midway leaves the tiles
// inserted so far in matrix.
int cpr_expand_file(SpectrumHeader* dataset, std::span<std::int32_t> matrix) {
    std::int64_t table_bytes = 0;
    std::int64_t n = 0;
    if (!is_2d(dataset) || cpr_header_size(dataset, &table_bytes, &n) != 0) {
        if (n > kCprMaxTiles)
            msg_info(kCprTooManyTiles);
        else
            file_error("Sizes or submatrix layout of this data set are not usable", dataset->path);
        return -1;
    }
    const TileGeometry g = smx_geometry(*dataset);
    if (!matrix.empty() && static_cast<std::int64_t>(matrix.size()) < g.rows * g.cols) {
        file_error("Matrix too small for this data set", dataset->path);
        return -1;
    }
    const std::string name = make_companion_name(dataset->path, "cpr");
    std::unique_ptr<std::FILE, FileCloser> in(std::fopen(name.c_str(), "rb"));
    if (!in) {
        error_io(2, name.c_str(), 0);
        return -1;
    }
    struct stat st {};
    if (::fstat(fileno(in.get()), &st) != 0 || st.st_size < 1) {
        error_io(9, name.c_str(), 0);
        return -1;
    }
    CprTable table;
    if (cpr_read_table(dataset, name.c_str(), in.get(), &table) != 0) return -1;

    // The plain data file: the companion's name without "cpr" (Arr.cpr ->
    // 2rr), written under a temporary name and renamed into place.
    std::string plain_name;
    FileReplacement replacement;
    int out = -1;
    if (matrix.empty()) {
        // The suffix is stripped in place, which needs a writable, zero-terminated copy of the
        // name.
        std::vector<char> buf(name.begin(), name.end());
        buf.push_back('\0');
        strip_companion_suffix(buf.data(), "cpr");
        plain_name = buf.data();
        ReplaceOptions options;
        options.new_file_mode = 0600;
        if (replacement.open(plain_name, options) != 0) {
            error_io(7, plain_name.c_str(), 2);
            return -1;
        }
        out = replacement.fd();
    }
    // Common exit for errors after the output was opened. Code 0 means the message has already
    // been given.
    auto fail = [&](int code, const std::string& file) {
        if (code) error_io(code, file.c_str(), code == 2 ? 0 : 2);
        clear_info_line();
        replacement.abandon();
        return -1;
    };
    char text[96];
    std::snprintf(text, sizeof text, "decompression, input size  = %lld",
                  static_cast<long long>(st.st_size));
    morvena_info(text);

    // Four extra words match the 16 bytes that cpr_read_table allows a block beyond the tile size.
    std::vector<std::int32_t> coded(static_cast<std::size_t>(dataset->submatrix_bytes / 4) + 4);
    std::vector<std::int32_t> tile(static_cast<std::size_t>(g.tile_words));
    for (std::int64_t s = 0; s < g.tile_count; ++s) {
        std::int64_t offset = 0;
        std::int64_t length = 0;
        cpr_table_entry(table, s, &offset, &length);
        const std::size_t words = static_cast<std::size_t>(length / 4);
        if (words > coded.size() || ::fseeko(in.get(), offset, SEEK_SET) != 0 ||
            std::fread(coded.data(), 4, words, in.get()) != words)
            return fail(4, name);
        std::span<std::int32_t> block(coded.data(), words);
        if (table.swap) io_swap_words(block);
        // cpr_decode may stop short of a full tile; without this the remainder would keep points
        // of the previous tile.
        std::fill(tile.begin(), tile.end(), 0);
        if (cpr_decode(block, tile) < 0) {
            file_error(kCprIllegal2dFormat, name.c_str());
            return fail(0, name);
        }
        if (!matrix.empty()) {
            const std::int64_t start = smx_tile_row(g, s) * g.cols + smx_tile_col(g, s);
            smx_insert(*dataset, tile, matrix.subspan(static_cast<std::size_t>(start)));
        } else if (io_write_swapped(out, std::span<const std::int32_t>(tile), g.tile_bytes,
                                    file_order(dataset)) != g.tile_bytes) {
            return fail(5, plain_name);
        }
    }
    if (out >= 0 && replacement.commit() != 0) {
        error_io(12, plain_name.c_str(), 2);
        clear_info_line();
        return -1;
    }
    clear_info_line();
    return 0;
}

// --- batch backends -------------------------------------------------------------

namespace {

// Returns the code it stores, so callers can record a failure and leave in one statement.
int job_fail(BatchCompressJob* job, int code, const std::string& reason) {
    job->error_code = code;
    job->reason = reason;
    return code;
}

int malloc_failed(BatchCompressJob* job, std::int64_t bytes) {
    char text[96];
    std::snprintf(text, sizeof text, "malloc of %lld bytes failed", static_cast<long long>(bytes));
    return job_fail(job, 16, text);
}

// Point (0-based) of a ppm value on the only axis of a 1D data set, clamped
// to 0 .. SI[0].
std::int64_t ppm_point(const SpectrumHeader& h, float ppm) {
    // Points count from the high end of the axis downwards. With low edge 0, width 10 and step
    // 0.5, the value 7.25 gives (10 - 7.25) / 0.5 = 5.5, so point 5. The result can equal SI[0],
    // one past the last point, and callers must limit it before indexing.
    const double left = static_cast<double>(h.low_edge[0]) + h.width[0];
    double p = h.step[0] != 0 ? std::trunc((left - ppm) / h.step[0]) : 0.0;
    if (!(p >= 0)) p = 0;  // also NaN
    if (p > h.SI[0]) p = h.SI[0];
    return static_cast<std::int64_t>(p);
}

// Sets the points from the lower to (not including) the higher point of two
// ppm values to 0.
void zero_ppm_range(const SpectrumHeader& h, std::span<std::int32_t> points, float a, float b) {
    std::int64_t p = ppm_point(h, a);
    std::int64_t q = ppm_point(h, b);
    // The two values may come in either order. Points 9 and 5 clear 5 to 8, and two equal values
    // clear nothing, so a range left at 0 and 0 has no effect.
    if (p > q) std::swap(p, q);
    q = std::min<std::int64_t>(q, static_cast<std::int64_t>(points.size()));
    for (std::int64_t i = p; i < q; ++i) points[static_cast<std::size_t>(i)] = 0;
}

// Removes a file and the companions a reader or writer may leave beside it.
struct TemporaryDataSet {
    std::string path;
    // Runs on every return path of the owner, so a failed job leaves none of these files behind
    // either.
    ~TemporaryDataSet() {
        if (path.empty()) return;
        ::unlink(path.c_str());
        for (const char* ext : {"fb", "cp256", "cpr"})
            ::unlink(make_companion_name(path, ext).c_str());
    }
};

}  // namespace

// Reads solvent positions from the file "solvents" in the data set's directory, or the current
// directory if the path has no slash. Four heading lines are skipped; each following line needs a
// number and four values, of which the third, less the shift from par_sf_minus_bf1, is the
// position. No file, or too short a one, gives an empty list.
std::vector<float> batch_read_solvents(SpectrumHeader* dataset) {
    std::vector<float> positions;
    std::string dir = dataset->path;
    const std::size_t slash = dir.find_last_of("/\\");
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
    const std::string name = dir + "/solvents";
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(name.c_str(), "r"));
    if (!f) return positions;
    std::printf("using :  %s\n", name.c_str());
    float shift = 0.0f;
    par_sf_minus_bf1(dataset, &shift);

    char line[1024];
    for (int i = 0; i < 4; ++i)
        if (!std::fgets(line, sizeof line, f.get())) return positions;
    bool dropped = false;
    while (std::fgets(line, sizeof line, f.get())) {
        // Lines longer than the buffer are read as one line.
        while (!std::strchr(line, '\n')) {
            char rest[1024];
            // At the end of the file a last line without a newline lands here and is still parsed
            // below.
            if (!std::fgets(rest, sizeof rest, f.get())) break;
            if (std::strchr(rest, '\n')) break;
        }
        int number = 0;
        float v1 = 0, v2 = 0, v3 = 0, v4 = 0;
        // The first line that does not fit the pattern, or has 0 as its third value, ends the
        // list.
        if (std::sscanf(line, "%d %f %f %f %f", &number, &v1, &v2, &v3, &v4) != 5) break;
        if (v3 == 0.0f) break;
        if (static_cast<int>(positions.size()) >= kBatchMaxSolvents) {
            dropped = true;
            continue;
        }
        const float position = v3 - shift;
        positions.push_back(position);
        std::printf("%f\n", position);
    }
    if (dropped)
        std::printf("solvents: only the first %d positions are used\n", kBatchMaxSolvents);
    std::fflush(stdout);
    return positions;
}

// Installs another row filter and returns the former one, so a caller can put it back; null
// selects lineshape_filter_row again.
CompressRowFilter batch_compress_set_row_filter(CompressRowFilter filter) {
    return g_compress_row_filter.exchange(filter ? filter : &lineshape_filter_row);
}

// Reads the whole 1D spectrum, filters it in memory and writes the companion; the plain data file
// is not changed. The result is 0 or the code also left in job->error_code, with the reason as
// text.
int batch_compress_1d(BatchCompressJob* job) {
    job->error_code = 0;
    job->reason.clear();
    SpectrumHeader h{};
    // The path must fit the header field with its terminating zero.
    if (job->input_path.size() >= sizeof h.path || fb_read(&h, job->input_path.c_str()) != 0)
        return job_fail(job, 4, format("reading from %s failed", job->input_path));
    const std::int64_t si = h.SI[0];
    if (si < 1) return job_fail(job, 4, format("reading from %s failed", h.path));
    std::vector<std::int32_t> points;
    try {
        points.resize(static_cast<std::size_t>(si));
    } catch (const std::bad_alloc&) {
        return malloc_failed(job, si * 4);
    }
    if (io_read_data_file(&h, h.path, std::span<std::int32_t>(points), si * 4, 0) != si * 4)
        return job_fail(job, 4, format("reading from %s failed", h.path));

    int filtered = 0;
    const int n = static_cast<int>(si);
    // Four zeros mean that no noise range was given. The filter then gets either the job's own cut
    // (status 4) or a cut of 0 with a window; the delete ranges and solvents are not applied in
    // this case.
    if (job->noise_left_ppm == 0 && job->noise_right_ppm == 0 && job->noise_bottom_ppm == 0 &&
        job->noise_top_ppm == 0) {
        if (job->low_cut_status == 4) {
            filtered = g_compress_row_filter.load()(points.data(), n, job->low_cut, 0, 0.0001f);
        } else {
            const double hz = h.hz_per_point[0];
            const double span_hz = h.width[0] < 30.0f ? 30.0 : 100.0;
            // Window in points: at 0.5 Hz per point a width below 30 gives 30 / 0.5 = 60 points,
            // otherwise 100 / 0.5 = 200. A resolution of 0 or a value beyond int gives window 0.
            const double w = hz > 0 ? std::trunc(span_hz / hz) : 0.0;
            const int window = w > 0 && w < INT_MAX ? static_cast<int>(w) : 0;
            filtered = g_compress_row_filter.load()(points.data(), n, 0, window, 0.0001f);
        }
    } else {
        // Clearing comes before the noise is measured, so deleted signals do not raise the
        // threshold; cleared points inside the noise range do count as zeros.
        zero_ppm_range(h, points, job->delete1_left_ppm, job->delete1_right_ppm);
        zero_ppm_range(h, points, job->delete2_left_ppm, job->delete2_right_ppm);
        zero_ppm_range(h, points, job->delete3_left_ppm, job->delete3_right_ppm);
        if (job->exclude_solvents) {
            const std::vector<float> solvents = batch_read_solvents(&h);
            for (std::size_t i = 0; i < solvents.size(); ++i) {
                // The first three solvents have widths of their own; a width of 0, and each later
                // solvent, falls back to the default. The cleared range reaches w to either side
                // of the position.
                float w = i < 3 ? job->solvent_widths[i] : 0.0f;
                if (w == 0.0f) w = job->solvent_default_width;
                zero_ppm_range(h, points, solvents[i] + w, solvents[i] - w);
            }
        }
        // The noise range ends at the last point of the spectrum at most.
        std::int64_t p1 = std::min(ppm_point(h, job->noise_left_ppm), si - 1);
        std::int64_t p2 = std::min(ppm_point(h, job->noise_right_ppm), si - 1);
        if (p1 > p2) std::swap(p1, p2);
        // Both ends belong to the range, so m is at least 1 and the division below is defined.
        const int m = static_cast<int>(p2 - p1 + 1);
        const std::int32_t* noise = points.data() + p1;
        const double mean = int_array_sum(noise, m) / m;
        const double sd = int_array_stddev(noise, m);
        // Mean 10, deviation 20 and a factor of 3 give a threshold of 70; results outside int are
        // held at its limits before the conversion.
        const double t = std::trunc(mean + job->n_standard_deviation * sd);
        const int threshold = t >= INT_MAX ? INT_MAX : t <= INT_MIN ? INT_MIN : static_cast<int>(t);
        filtered = g_compress_row_filter.load()(points.data(), n, threshold, 0, 0.0001f);
    }
    // Any nonzero result of the filter is reported as a failed allocation.
    if (filtered != 0) return malloc_failed(job, si * 4);

    const std::string name = make_companion_name(h.path, "cpr");
    std::vector<std::int32_t> words;
    try {
        // code_1d itself drops no more than magnitude 1, so any larger cut has to come from the
        // filter before it. Unlike cpr_compress_file, no second end word is added here.
        if (code_1d(points, &words, false) < 0)
            return job_fail(job, 5, format("writing to %s failed", name));
    } catch (const std::bad_alloc&) {
        return malloc_failed(job, si * 4 + 80);
    }
    const std::int64_t bytes = static_cast<std::int64_t>(words.size()) * 4;
    if (bytes > kCpr1dAreaBytes ||
        io_write_data_file(&h, name.c_str(), std::span<const std::int32_t>(words), bytes, 0) !=
            bytes)
        return job_fail(job, 5, format("writing to %s failed", name));
    return 0;
}

// Filters the spectrum into a temporary data set, reads that back as one matrix and compresses it
// into the companion of the input data set. Only low_cut_status 4, a given cut, is supported;
// other values end with code -1.
int batch_compress_2d(BatchCompressJob* job) {
    job->error_code = 0;
    job->reason.clear();
    SpectrumHeader h{};
    if (job->input_path.size() >= sizeof h.path || fb_read(&h, job->input_path.c_str()) != 0)
        return job_fail(job, 4, format("reading from %s failed", job->input_path));
    if (job->low_cut_status != 4)
        return job_fail(job, -1, "automated noise level determination not yet implemented");

    // The filtered spectrum goes into a session file of this run only.
    char temp_path[kFbPathSize];
    const std::string temp_key = "AutoCpr" + std::to_string(static_cast<long>(::getpid()));
    if (session_file_path(temp_path, sizeof temp_path, temp_key.c_str()) != 0)
        return job_fail(job, 2, format("temporary %s could not be opened", temp_key));
    // Set up before anything is written to the path, so each return from here on removes it.
    TemporaryDataSet temporary{temp_path};
    SpectrumHeader tmp = h;
    // The copy keeps the input's sizes and layout but names the temporary file; path_length has to
    // be updated along with path.
    std::snprintf(tmp.path, sizeof tmp.path, "%s", temp_path);
    tmp.path_length = static_cast<std::int32_t>(std::strlen(tmp.path));
    tmp.file_flags &= ~kFbFileCompressedOnly;
    tmp.status_bits &= ~kFbStatusUnwritable;
    tmp.reduced_size[0] = tmp.SI[0];
    tmp.reduced_size[1] = tmp.SI[1];

    int noise = 0;
    if (data_peak_removal_statistics(&h, &tmp, nullptr, job->low_cut, 0, 0, 0, 0.001f, &noise) != 0)
        return job_fail(job, 4, format("reading from %s failed", h.path));

    const int fd = io_open_2d_data(&tmp);
    if (fd < 0) return job_fail(job, 2, format("temporary %s could not be opened", temp_path));
    const std::int64_t points = static_cast<std::int64_t>(tmp.SI[0]) * tmp.SI[1];
    std::vector<std::int32_t> matrix;
    try {
        matrix.resize(static_cast<std::size_t>(std::max<std::int64_t>(points, 0)));
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return malloc_failed(job, points * 4);
    }
    // Region bounds are 1-based and inclusive, so this covers the full matrix.
    const Region whole{1, tmp.SI[0], 1, tmp.SI[1]};
    const int read = get_data_2d(&tmp, &whole, fd, matrix, nullptr);
    ::close(fd);
    if (read != 0) return job_fail(job, 4, format("reading from %s failed", temp_path));

    // The division is truncated before the factor 5: noise 12345 gives 12 and threshold 60, while
    // 800 gives 0 and is raised to 1.
    const int threshold = std::max(1, 5 * truncate_held<int>(noise * 0.001));  // noise is an int: fits
    // Passing h with the filtered matrix puts the companion beside the original data, whose plain
    // file is not read again here.
    if (cpr_compress_2d(&h, matrix, threshold, 0) != 0)
        return job_fail(job, 5, format("writing to %s failed", make_companion_name(h.path, "cpr")));
    return 0;
}
