/*
 * Reads and writes a bucket table's folder: the value file, binary or text, and the history, info
 * and import marker files beside it. Reading takes the parameters first, since they give the
 * counts, format, delimiter and byte order by which the value file is then checked and decoded.
 * Writing runs the other way through a staging folder, so that the finished files take their
 * places together at the end. In memory the values lie bucket by bucket, while the binary file and
 * the text written here lie spectrum by spectrum. A batch flag shared by the functions keeps
 * rename forms and the info editor from opening.
 */
#include "buckets/bucket_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "buckets/bucket_descriptors.h"
#include "vuvod/bucket_lib.h"
#include "buckets/bucket_pars.h"
#include "buckets/bucket_rows.h"
#include "buckets/bucket_table.h"
#include "data/io_base.h"
#include "data/io_base_2.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_3.h"
#include "forms/edit_lib_4.h"
#include "platform/file_replace.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "vuvod/vuvod_lib.h"

namespace bucket_folder_impl {

// While not 0, offer_rename and bucket_rename_files ask nothing and bucket_edit_info opens no
// editor, so a run without a user does not stop at a form.
int g_batch_mode = 0;

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The file closes when the pointer goes out of scope, on early returns too. A failed open gives a
// null pointer, for which unique_ptr does not call fclose, so callers only test the pointer.
FilePtr open_file(const std::string& path, const char* mode) {
    return FilePtr(std::fopen(path.c_str(), mode), &std::fclose);
}

// True for a folder as well as for a file. A path that cannot be reached for whatever reason
// counts as not there.
bool file_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The current folder wins when it is set; otherwise the folder is cut from the data file's path. A
// bare file name gives ".", and a file directly under the root gives an empty text, which
// in_folder turns into "/name" again.
std::string folder_path(const DataLocation* location) {
    if (location->current_folder && location->current_folder[0]) return location->current_folder;
    const std::string file = location->current_file ? location->current_file : "";
    const std::size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

std::string in_folder(const DataLocation* location, const char* name) {
    return folder_path(location) + "/" + name;
}

// Each bucket owns nSpectra + 1 slots and the first of them is skipped, so spectrum 0 sits in slot
// 1. With 3 spectra, spectrum 1 of bucket 2 is at 2 * 4 + 1 + 1 = 10. The product is taken in
// size_t so that large tables do not overflow an int.
std::size_t value_index(const BucketTable* t, int spectrum, int bucket) {
    return static_cast<std::size_t>(bucket) * (static_cast<std::size_t>(t->nSpectra) + 1) +
           static_cast<std::size_t>(spectrum) + 1;
}

// The bytes are turned in an integer copy, because a double with foreign byte order is not a
// meaningful number until it has been swapped.
void swap_values(std::span<double> values) {
    for (double& v : values) {
        std::uint64_t u = 0;
        std::memcpy(&u, &v, 8);
        u = __builtin_bswap64(u);
        std::memcpy(&v, &u, 8);
    }
}

// A refused data file: the message names the file and what is wrong. -1.
int refuse_data(const char* path, const std::string& what) {
    // The text goes to the standard output as well as to the message. The fixed result of -1 lets
    // callers return this call directly.
    const std::string text = std::string(path) + "\n" + what;
    std::printf("%s\n", text.c_str());
    msg_info(text.c_str());
    return -1;
}

// The binary data file: records of nBuckets values per spectrum. Read in
// blocks of spectra that go straight into the table's bucket-major layout;
// a short file leaves zeros where it ends, a long one is read only as far
// as the table goes.
int read_binary(BucketTable* t, const char* path) {
    const int nb = t->nBuckets, ns = t->nSpectra;
    struct stat st {};
    if (::stat(path, &st) != 0 || st.st_size <= 0 || nb < 1 || ns < 1) return -1;
    // Widened before multiplying: the byte count of a large table does not fit an int.
    const std::uint64_t expected = static_cast<std::uint64_t>(nb) * static_cast<std::uint64_t>(ns) * 8u;
    // The caller must have sized the value store from the parameters already; this check keeps the
    // loops below from writing past its end.
    if (t->data.size() < static_cast<std::size_t>(nb) * (static_cast<std::size_t>(ns) + 1)) return -1;
    // A file of another size than the information file's counts is not
    // this table's (cut, or written by another run).
    if (static_cast<std::uint64_t>(st.st_size) != expected) {
        char text[200];
        std::snprintf(text, sizeof text, "size=%lld, should be=%llu\nnB=%d nS=%d",
                      static_cast<long long>(st.st_size), static_cast<unsigned long long>(expected), nb, ns);
        return refuse_data(path, text);
    }
    FilePtr in = open_file(path, "rb");
    if (!in) return -1;
    const std::uint64_t available = std::min<std::uint64_t>(expected, static_cast<std::uint64_t>(st.st_size)) / 8u;
    // The parameters record the byte order of the machine that wrote the file, so values are
    // swapped only when this machine differs.
    const bool swap = t->b->byteOrder != io_host_byte_order();
    const std::size_t row = static_cast<std::size_t>(nb);
    // About 1 MiB is read at a time. With 250 buckets a row takes 2000 bytes, so a block holds
    // 1048576 / 2000 = 524 spectra. A row longer than 1 MiB would give 0, hence the lower bound of
    // one spectrum.
    const std::size_t block = std::max<std::size_t>(1, (std::size_t{1} << 20) / (row * 8));
    std::vector<double> chunk;
    if (!bucket_vector_alloc(chunk, std::min<std::size_t>(block, static_cast<std::size_t>(ns)) * row))
        return out_of_memory();
    for (std::size_t s0 = 0; s0 < static_cast<std::size_t>(ns); s0 += block) {
        // The last block may hold fewer spectra than the others.
        const std::size_t r = std::min(block, static_cast<std::size_t>(ns) - s0);
        const std::uint64_t first = s0 * row;
        const std::uint64_t want = available > first ? std::min<std::uint64_t>(available - first, r * row) : 0;
        std::fill(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(r * row), 0.0);
        if (want > 0 && std::fread(chunk.data(), 8, want, in.get()) != want) return -1;
        if (swap) swap_values(std::span<double>(chunk.data(), want));
        // This has to come after the swap, since unswapped bytes say nothing about the value. The
        // limit is that of a float although doubles are stored. The message counts from 1: with 5
        // buckets, k = 7 in the first block is row 2, column 3.
        for (std::size_t k = 0; k < want; ++k)
            if (!std::isfinite(chunk[k]) || std::fabs(chunk[k]) > FLT_MAX) {
                char text[160];
                std::snprintf(text, sizeof text, "row %zu, column %zu: no number within the float range",
                              s0 + k / row + 1, k % row + 1);
                return refuse_data(path, text);
            }
        // Turns the block around: chunk has the buckets of one spectrum side by side, the table
        // has the spectra of one bucket side by side. The + 1 skips the unused first slot, as
        // value_index does.
        for (std::size_t b = 0; b < row; ++b) {
            double* to = t->data.data() + b * (static_cast<std::size_t>(ns) + 1) + s0 + 1;
            for (std::size_t k = 0; k < r; ++k) to[k] = chunk[k * row + b];
        }
    }
    return 0;
}

// One line without its line end; *ended (may be null) tells whether the
// line end was there. False at the end of the file.
bool read_line(std::FILE* in, std::string& line, bool* ended = nullptr) {
    line.clear();
    int c = 0;
    while ((c = std::fgetc(in)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    if (ended) *ended = c == '\n';
    // A last line without a line end is still returned, with *ended false, so the caller can tell
    // a cut file from a whole one. An empty line that has its line end is a line too. Control
    // characters at the end, such as a carriage return, are dropped, but tabs stay because they
    // may separate cells.
    if (c == EOF && line.empty()) return false;
    while (!line.empty() && static_cast<unsigned char>(line.back()) < 32 && line.back() != '\t') line.pop_back();
    return true;
}

int read_text(BucketTable* t, const char* path) {
    // The low 12 bits of the format hold the text layout; bit 0x1000, tested in read_table_once,
    // marks a binary file.
    const int layout = t->b->format & 0xFFF;
    if (layout == 0 || layout == 1) {
        msg_info("Old format cannot be loaded\nif this is a problem, please contact support@vexa.invalid");
        return -1;
    }
    if (layout != 2 && layout != 3) return -1;
    FilePtr in = open_file(path, "rb");
    if (!in) return -1;
    // The same fallback as in bucket_text_header and bucket_text_row; the two sides must agree or
    // the cells are not split where they were joined.
    const char delimiter = t->b->delimiter ? t->b->delimiter : ' ';
    const bool per_spectrum = layout == 2;
    const int lines = per_spectrum ? t->nSpectra : t->nBuckets;
    const int limit = per_spectrum ? t->nBuckets : t->nSpectra;
    const char* what = per_spectrum ? "spectra" : "buckets";
    // One value more than the row must hold: a row that has it is another table's.
    std::vector<double> values;
    if (!bucket_vector_alloc(values, static_cast<std::uint64_t>(std::max(limit, 0)) + 1)) return out_of_memory();
    std::string line;
    bool ended = false;
    // The header only has to be there and be complete. Its bucket positions are not compared with
    // the table.
    if (!read_line(in.get(), line, &ended) || !ended)  // header
        return refuse_data(path, "holds 0 of " + std::to_string(lines) + " lines of " + what);
    for (int i = 0; i < lines; ++i) {
        // A line without its end is cut: the file was not written whole.
        if (!read_line(in.get(), line, &ended) || !ended)
            return refuse_data(path, "holds " + std::to_string(i) + " of " + std::to_string(lines) + " lines of " + what);
        int bad = -1;
        const int got = bucket_parse_text_row(line, delimiter, values, &bad);
        // A bad cell is reported ahead of a wrong count. Because values has one cell more than
        // needed, got can reach limit + 1, which is how an overlong row shows itself.
        if (bad >= 0 || got != limit) {
            char text[256];
            if (bad >= 0)
                std::snprintf(text, sizeof text, "row %d, column %d: no number within the float range", i + 1, bad + 1);
            else if (got > limit)
                std::snprintf(text, sizeof text, "row %d holds more than %d values", i + 1, limit);
            else
                std::snprintf(text, sizeof text, "row %d holds %d of %d values", i + 1, got, limit);
            return refuse_data(path, text);
        }
        // Layout 2 has a spectrum per line and a bucket per column, layout 3 the reverse, so the
        // line number i and the column k swap roles in value_index.
        for (int k = 0; k < limit; ++k)
            t->data[per_spectrum ? value_index(t, i, k) : value_index(t, k, i)] = values[static_cast<std::size_t>(k)];
    }
    // Lines behind the declared ones belong to another table (blank ones aside).
    while (read_line(in.get(), line))
        if (line.find_first_not_of(" \t") != std::string::npos)
            return refuse_data(path, "holds more than " + std::to_string(lines) + " lines of " + what);
    return 0;
}

// The rename offer of a table whose first spectrum is not on disk.
void offer_rename(BucketTable* t) {
    // Only the first path decides whether the offer is made, and a path containing "db:" is not
    // looked up on disk. The renaming changes the paths in memory at once; the parameter file is
    // written only if each path was renamed, each new one exists and the user agrees.
    if (t->nSpectra < 1 || !t->spectrumPaths[0]) return;
    const char* first = t->spectrumPaths[0];
    if (std::strstr(first, "db:") || file_exists(first) || g_batch_mode) return;
    if (!ask_yes_no("Files of bucket table do not exist, rename ?")) return;
    const int renamed = bucket_rename_files(t->spectrumPaths.data(), t->nSpectra);
    int present = 0;
    for (int s = 0; s < t->nSpectra; ++s) present += file_exists(t->spectrumPaths[static_cast<std::size_t>(s)]);
    if (renamed == t->nSpectra && present == t->nSpectra) {
        if (ask_yes_no("Update parameter file on disk ?")) {
            bucket_pars_save(t, &t->location, 0, 1);
            return;
        }
    }
    std::string text = "Parameter file on disk not updated";
    if (renamed < t->nSpectra) text += "\nnot all spectra were renamed";
    if (present < t->nSpectra) text += "\nnot all (new) spectra exist on disk";
    msg_info(text.c_str());
}

void add_text(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void add_text(std::string& out, const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, which may exceed the buffer. The
    // smaller of the two is taken so that a long text is cut at 255 characters instead of being
    // read past the buffer's end.
    if (n > 0) out.append(buffer, static_cast<std::size_t>(std::min<int>(n, sizeof buffer - 1)));
}

// The row of spectrum s (0-based) from the table, excluded buckets 0.
void table_row(const BucketTable* t, int s, std::vector<double>& row) {
    row.assign(static_cast<std::size_t>(t->nBuckets), 0.0);
    for (int k = 0; k < t->nBuckets; ++k) {
        // The exclusion marks count buckets from 1 while k counts from 0. A bucket beyond the end
        // of the marks counts as included, so an empty list excludes nothing.
        const bool excluded = static_cast<std::size_t>(k + 1) < t->bucketExcluded.size() &&
                              t->bucketExcluded[static_cast<std::size_t>(k + 1)] != 0;
        if (!excluded) row[static_cast<std::size_t>(k)] = t->data[value_index(t, s, k)];
    }
}

// Takes the leading number of the last line that contains a '<', so "7 <...> ..." gives 7. Without
// a file the result is 0, which makes the first entry number 1.
int last_history_number(const std::string& path) {
    FilePtr in = open_file(path, "rb");
    if (!in) return 0;
    std::string line;
    int last = 0;
    while (read_line(in.get(), line))
        if (line.find('<') != std::string::npos) last = std::atoi(line.c_str());
    return last;
}

// Prints nothing at all when the file is missing. The prefix stands before the first line only;
// later lines get blanks in its place, and lines are cut at 1024 characters.
void show_file_lines(std::FILE* out, const std::string& path, const char* exists, const char* first_prefix) {
    FilePtr in = open_file(path, "rb");
    if (!in) return;
    std::fputs(exists, out);
    std::string line;
    bool first = true;
    while (read_line(in.get(), line)) {
        if (line.size() > 1024) line.resize(1024);
        std::fprintf(out, "%s%s\n", first ? first_prefix : "                                 ", line.c_str());
        first = false;
    }
    std::fputs("\n", out);
}

bool ends_with_suffix(const char* p) {
    const std::size_t n = std::strlen(p);
    return n >= 2 && p[n - 2] == '.' && (p[n - 1] == 's' || p[n - 1] == 'S');
}

// One pass of the renaming from path k on; -1 asks for the form again, else
// the number renamed.
int rename_pass(char* const* paths, int count, const std::string& find, const std::string& replace, bool* again) {
    // Only the first new name is shown for confirmation; once accepted, the rest follow without a
    // question. Paths are changed in place as the loop goes, so those before a stop keep their new
    // names.
    int renamed = 0;
    bool confirmed = false;
    *again = false;
    for (int i = 0; i < count; ++i) {
        std::string path = paths[i];
        // An empty search text would be found at position 0 of any path, so it is refused
        // separately below.
        const std::size_t at = path.find(find);
        if (find.empty() || at == std::string::npos) {
            char text[400];
            std::snprintf(text, sizeof text, "%s not part of name, try again?", find.c_str());
            *again = ask_yes_no(text) != 0;
            return renamed;
        }
        // Replaces the first occurrence only: with "/old" and "/new", "/data/old/a/old" becomes
        // "/data/new/a/old".
        const std::string now = path.substr(0, at) + replace + path.substr(at + find.size());
        if (!confirmed) {
            char text[400];
            std::snprintf(text, sizeof text, "new name : %s  ok ?", now.c_str());
            if (!ask_yes_no(text)) {
                *again = true;
                return renamed;
            }
            confirmed = true;
        }
        // The copy is bounded by kBucketNameSize and not by the old name's length, so each path
        // must point at a buffer of that size.
        str_copy_n(paths[i], now, kBucketNameSize);
        ++renamed;
    }
    return renamed;
}

}  // namespace bucket_folder_impl

using namespace bucket_folder_impl;

// Returns how many cells were read, at most out.size(); a caller that wants to notice an overlong
// row passes one cell more than it expects. The first quoted text, the row's name, is skipped, and
// a quote that is not closed swallows the line and gives 0. *bad becomes the 0-based index of the
// first unusable cell, or -1; reading goes on after it.
int bucket_parse_text_row(std::string_view line, char delimiter, std::span<double> out, int* bad) {
    if (bad) *bad = -1;
    std::size_t p = 0;
    const std::size_t q1 = line.find('"');
    if (q1 != std::string_view::npos) {
        const std::size_t q2 = line.find('"', q1 + 1);
        p = q2 == std::string_view::npos ? line.size() : q2 + 1;
    }
    const int limit = static_cast<int>(std::min<std::size_t>(out.size(), INT_MAX));
    int k = 0;
    std::string cell;
    // Separators in a row are skipped together, which the padded columns of the text format need.
    // An empty cell therefore does not count: "1,,2" with a comma as delimiter gives two values,
    // and read_text then refuses the row for its count.
    for (; k < limit && p < line.size(); ++k) {
        while (p < line.size() && (line[p] == delimiter || line[p] == '\t' || line[p] == ' ')) ++p;
        if (p >= line.size()) break;
        std::size_t end = p;
        while (end < line.size() && line[end] != delimiter && line[end] != '\t') ++end;
        // Copied because strtod needs a terminating zero, which a piece of a string_view does not
        // have.
        cell.assign(line.substr(p, end - p));
        char* stop = nullptr;
        const double v = std::strtod(cell.c_str(), &stop);
        if (bad && *bad < 0 && (stop == cell.c_str() || !std::isfinite(v) || std::fabs(v) > FLT_MAX)) *bad = k;
        out[static_cast<std::size_t>(k)] = v;
        p = end;
    }
    return k;
}

void bucket_set_batch_mode() { g_batch_mode = 1; }
void bucket_clear_batch_mode() { g_batch_mode = 0; }
int bucket_batch_mode() { return g_batch_mode; }

// The parameters must come first, because the exclusions are taken from what they filled in. A
// failure there ends the call before the exclusions are touched.
int bucket_read_pars_and_exclusions(BucketTable* t) {
    if (read_bucket_pars(t) != 0) return -1;
    return bucket_copy_exclusions(t);
}

namespace bucket_folder_impl {

// The order matters: the parameters supply the paths for the rename offer as well as the format
// bit that picks the reader.
int read_table_once(BucketTable* t) {
    if (bucket_read_pars_and_exclusions(t) != 0) return -1;
    offer_rename(t);
    const char* path = t->location.current_file;
    if (t->b->format & 0x1000) return read_binary(t, path);
    return read_text(t, path);
}

}  // namespace bucket_folder_impl

int read_bucket_table(BucketTable* t) {
    if (!t) return -1;
    if (t->location.kind == 1) return -1;  // no database connection
    // A writer puts a table's files in place one after the other: when one
    // was replaced while the files were read, they are read again.
    const std::string folder = folder_path(&t->location);
    const std::string data = t->location.current_file ? t->location.current_file : "";
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is the
    // name.
    const std::string name = data.substr(data.find_last_of('/') + 1);
    const std::string names[] = {name, name + ".pars", kBucketDescriptionFile};
    for (int attempt = 0; attempt < 3; ++attempt) {
        FilesStamp before, after;
        const bool stamped = files_stamp(folder, names, &before);
        const int rc = read_table_once(t);
        // The result counts only if the files' stamps are the same before and after, and this
        // holds for failures too, since a mix of old and new files can look damaged. If no first
        // stamp could be taken there is nothing to compare, and the result is returned as it is.
        if (!stamped || (files_stamp(folder, names, &after) && after == before)) return rc;
    }
    const std::string text = "bucket table folder " + folder + "\nwas replaced while it was read";
    msg_info(text.c_str());
    return -1;
}

// Without a usable short name the row is called "spectrum-" and the index as passed. The cell is
// 22 characters wide, quotes included, so the values of the rows start in the same column.
std::string bucket_row_name(const char* path, int index) {
    char name[kBucketNameSize] = {};
    if (!path || spectrum_short_name(path, name) != 0 || !name[0])
        std::snprintf(name, sizeof name, "spectrum-%d", index);
    // The first 18 characters, padded to 20, in quotes.
    const std::string shown(name, strnlen(name, 18));
    return "\"" + shown + std::string(20 - shown.size(), ' ') + "\"";
}

// One quoted pair of centre positions per kept bucket, row by row. Positions fall from the start
// values: with from[0] = 10 and height = 0.5, rows 0 and 1 are centred at 9.75 and 9.25.
std::string bucket_2d_header_text(const BucketParams& b, char d) {
    std::string out = "\"                  \"";
    out.push_back(d);
    for (int r = 0; r < b.nBuckets1; ++r)
        for (int c = 0; c < b.nBuckets2; ++c) {
            const double rc = b.from[0] - r * static_cast<double>(b.height) - b.height / 2.0;
            const double cc = b.from[1] - c * static_cast<double>(b.width) - b.width / 2.0;
            if (!bucket_triangle_keeps(b.triangle, rc, cc, b.gap * static_cast<double>(b.height))) continue;
            add_text(out, "%c%8.2f,%7.2f%c%c", '"', rc, cc, '"', d);
        }
    out.push_back('\n');
    return out;
}

// Must walk the grid in the same order and with the same triangle test as bucket_2d_header_text,
// otherwise the values no longer stand under their positions.
std::vector<double> bucket_2d_kept_values(const BucketParams& b) {
    std::vector<double> kept;
    for (int r = 0; r < b.nBuckets1; ++r)
        for (int c = 0; c < b.nBuckets2; ++c) {
            const double rc = b.from[0] - r * static_cast<double>(b.height) - b.height / 2.0;
            const double cc = b.from[1] - c * static_cast<double>(b.width) - b.width / 2.0;
            if (!bucket_triangle_keeps(b.triangle, rc, cc, b.gap * static_cast<double>(b.height))) continue;
            // The output holds the full grid row by row, dropped buckets included: with nBuckets2
            // = 100, row 2 and column 5 are entry 205. An entry beyond its end becomes 0.0, so the
            // number of columns stays right.
            const std::size_t i = static_cast<std::size_t>(r) * static_cast<std::size_t>(b.nBuckets2) +
                                  static_cast<std::size_t>(c);
            kept.push_back(i < b.output.size() ? b.output[i] : 0.0);
        }
    return kept;
}

std::string bucket_text_header(const BucketTable* t) {
    const BucketParams& b = *t->b;
    const char d = b.delimiter ? b.delimiter : ' ';
    if (b.dimension == 2) return bucket_2d_header_text(b, d);
    std::string out = "\"                  \"";
    out.push_back(d);
    for (int k = 0; k < t->nBuckets; ++k) {
        if (k > 0) out.push_back(d);
        // The centre of bucket k, counted down from the start: with from[0] = 10 and height = 0.04
        // the first two are 9.98 and 9.94.
        add_text(out, "\"%18.8f\"", b.from[0] - (k + 0.5) * static_cast<double>(b.height));
    }
    out.push_back('\n');
    return out;
}

// The values come from row and not from the table, so a row can be written before it is stored
// there. The index s only selects the name; outside the table's range the row gets the fallback
// name.
std::string bucket_text_row(const BucketTable* t, std::span<const double> row, int s) {
    const char d = t->b->delimiter ? t->b->delimiter : ' ';
    const char* path = s >= 0 && s < t->nSpectra && static_cast<std::size_t>(s) < t->spectrumPaths.size()
                           ? t->spectrumPaths[static_cast<std::size_t>(s)]
                           : nullptr;
    std::string out = bucket_row_name(path, s);
    out.push_back(d);
    for (std::size_t k = 0; k < row.size(); ++k) {
        if (k > 0) out.push_back(d);
        // Eight decimals are kept, so a text table is rounded where a binary one keeps the full
        // doubles.
        add_text(out, "%20.8f", row[k]);
    }
    out.push_back('\n');
    return out;
}

// For tables written one spectrum at a time. The first call must pass first_row, which starts the
// file anew with the header; later calls add their line to what is there. A null location means
// the table's own.
int write_bucket_rows_formatted(BucketTable* t, const DataLocation* location, std::span<const double> row,
                                int spectrum_index, int first_row) {
    if (!t || !t->b) return -1;
    if (!location) location = &t->location;
    if (!location->current_file || !location->current_file[0]) return -1;
    std::string text = first_row ? bucket_text_header(t) : std::string();
    text += bucket_text_row(t, row, spectrum_index);
    // The file with its line added replaces the old one: a failed write
    // leaves it as it was.
    return first_row ? replace_file_atomically(location->current_file, text)
                     : append_file_whole(location->current_file, text);
}

int write_bucket_table_files(BucketTable* t, const DataLocation* location, int used_only, int write_descriptors) {
    if (!t || !t->b || !location || !location->current_file) return -1;
    const std::string data_path = location->current_file;
    std::vector<double> row;
    if (!bucket_vector_alloc(row, static_cast<std::uint64_t>(std::max(t->nBuckets, 0)))) return out_of_memory();
    BucketParams& b = *t->b;
    const bool binary = (b.format & 0x1000) != 0;
    if (binary) {
        // Doubles are written as they lie in memory, so the parameters must name this machine's
        // order before they are saved below; read_binary relies on it.
        b.byteOrder = io_host_byte_order();
    } else {
        b.delimiter = ' ';
        // Text is written one line per spectrum whatever layout the table had, so the format is
        // set to 2 and the binary bit cleared, while higher bits stay: 0x2003 becomes 0x2002. The
        // change is made in the caller's table and lasts after the call.
        b.format = (b.format & ~0x1FFF) | 2;
        if (b.multiplier == 0.0f) b.multiplier = 1.0f;
    }
    FileReplacement data;
    if (data.open(data_path) != 0) {
        const std::string text = "Can't open " + data_path + " to store bucket table";
        msg_info(text.c_str());
        return -1;
    }
    bool first = true;
    for (int s = 0; s < t->nSpectra; ++s) {
        // The in-use test counts spectra from 1, the loop from 0.
        if (used_only && !bucket_spectrum_in_use(t, s + 1)) continue;
        table_row(t, s, row);
        int rc = 0;
        if (binary) {
            rc = data.write(row.data(), row.size() * sizeof(double));
        } else {
            // The header goes with the first row actually written, which need not be spectrum 0
            // when unused spectra are left out.
            std::string text = first ? bucket_text_header(t) : std::string();
            text += bucket_text_row(t, row, s);
            rc = data.write(text.data(), text.size());
        }
        first = false;
        if (rc != 0) {
            msg_info(binary ? "error while writing bucket table file" : "error writing bucket table file");
            return -1;
        }
    }
    // The parameters are saved before the values are committed, so a failure here returns without
    // the new value file having been put in place.
    if (bucket_pars_save(t, location, used_only, write_descriptors) != 0) return -1;
    if (data.commit() != 0) {
        msg_info(binary ? "error while writing bucket table file" : "error writing bucket table file");
        return -1;
    }
    return 0;
}

int write_bucket_table_data(BucketTable* t, const DataLocation* location, int used_only, int write_descriptors,
                            int edit_info, const char* history) {
    if (!t || !t->b) return -1;
    if (!location) location = &t->location;
    if (!location->current_file || !location->current_file[0]) return -1;
    const std::string data_path = location->current_file;
    // The table's files are made in the folder's staging folder and then
    // take the places of the older table's: a reader sees the older table
    // or this one, the folder's other files stay.
    BucketRunFiles files;
    if (files.open(data_path, write_descriptors != 0) != 0) {
        const std::string text = files.open_error("Can't open " + data_path + " to store bucket table");
        msg_info(text.c_str());
        return -1;
    }
    ::close(files.fd);
    // The rows are written through the file's name and not this descriptor. It was closed just
    // above, and -1 marks that, so the stale number is not used again.
    files.fd = -1;
    DataLocation staged = *location;
    str_copy_n(staged.current_file, files.temp, kFileNameSize);
    str_copy_n(staged.current_folder, files.staging(), kFileNameSize);
    if (write_bucket_table_files(t, &staged, used_only, write_descriptors) != 0) return -1;
    if (history && history[0]) {
        // The history goes with the folder: the old lines, then the new one.
        const std::string old_history = in_folder(location, kBucketHistoryFile);
        const std::string new_history = files.staging() + "/" + kBucketHistoryFile;
        // The old lines are copied before the new one is added, since bucket_history_append takes
        // the next number from the file it is given. On a failure the function returns before
        // anything is put in place.
        if (file_exists(old_history) && io_copy_file(old_history.c_str(), new_history.c_str()) < 0) return -1;
        if (bucket_history_append(new_history.c_str(), history) != 0) return -1;
    }
    if (files.put_rows_in_place() != 0) {
        msg_info((t->b->format & 0x1000) ? "error while writing bucket table file" : "error writing bucket table file");
        return -1;
    }
    // The editor opens on the real folder, not the staged one, and therefore only after the files
    // have moved there.
    if (edit_info) bucket_edit_info(location);
    if (location->kind == 1) return bucket_table_store_sql(t, location, t->spectrumPaths.data(), t->nSpectra);
    return 0;
}

// Reads the parameters but not the values, which makes it cheap on large tables. The result is the
// largest entry of the attribute column with index 2, for example 4 for the entries 1, 4 and 2. A
// table without spectra gives -1, the same as one that cannot be read.
int bucket_table_probe(const DataLocation* location) {
    if (!location) return -1;
    std::unique_ptr<BucketTable> t = bucket_table_new();
    if (!t) return -1;
    t->location = *location;
    if (read_bucket_pars(t.get()) != 0 || !t->attributes) return -1;
    int largest = -1;
    for (int s = 0; s < t->nSpectra; ++s)
        largest = std::max(largest, t->attributes->values[2][static_cast<std::size_t>(s)]);
    return largest;
}

int bucket_history_append(const char* path, const char* text) {
    if (!path) return -1;
    const int number = last_history_number(path) + 1;
    char now[kTimeStringSize] = {};
    time_string(now, sizeof now);
    std::string line;
    add_text(line, "%d <%s> <%s> <%s> ", number, now, text_header_user(), text_header_host());
    line += '<';
    // Added directly and not through add_text, whose 256-byte buffer would cut a long text. A null
    // text gives an empty "<>".
    line += text ? text : "";
    line += ">\n";
    return append_file_whole(path, line);
}

// For two different folders the source's history is carried over first and a line naming the
// source follows, so that the numbering continues. Within one folder only text is added, and with
// a null text nothing is written and the result is 0.
int bucket_history_add(const DataLocation* source, const DataLocation* target, const char* text) {
    if (!source || !target) return -1;
    const std::string from = in_folder(source, kBucketHistoryFile);
    const std::string to = in_folder(target, kBucketHistoryFile);
    int rc = 0;
    if (from != to) {
        if (file_exists(from)) io_copy_file(from.c_str(), to.c_str());
        char line[kFileNameSize + 64];
        std::snprintf(line, sizeof line, "Bucket table derived from %s", folder_path(source).c_str());
        rc = bucket_history_append(to.c_str(), line);
    }
    if (text) rc = bucket_history_append(to.c_str(), text);
    return rc;
}

void bucket_info_history_show(std::FILE* out, const char* folder) {
    if (!out || !folder) return;
    const std::string f = folder;
    show_file_lines(out, f + "/" + kBucketInfoFile, "bucket table info file exists\n",
                    "Contents of info file          : ");
    show_file_lines(out, f + "/" + kBucketHistoryFile, "bucket table history file exists\n",
                    "Contents of history file       : ");
}

int bucket_edit_info(const DataLocation* location) {
    if (!location || g_batch_mode) return 0;
    return edit_text_file(in_folder(location, kBucketInfoFile).c_str(), kBucketEditInfoTitle);
}

// Loads the old table through a temporary one and writes it out in full, unused spectra included,
// with descriptors and a history line naming its origin.
int bucket_import_history(const DataLocation* location, const char* old_path, int edit_info) {
    if (!location || !old_path || !old_path[0]) return -1;
    std::unique_ptr<BucketTable> t = bucket_table_new();
    if (!t) return -1;
    str_copy_n(t->location.file_name, old_path, sizeof t->location.file_name);
    str_copy_n(t->location.folder_name, std::filesystem::path(old_path).parent_path().string(),
               sizeof t->location.folder_name);
    if (read_bucket_table(t.get()) != 0) return -1;
    // Only after reading, because until then the location must point at the old files.
    t->location = *location;
    char history[kFileNameSize + 64];
    std::snprintf(history, sizeof history, "Bucket table imported from %s", old_path);
    return write_bucket_table_data(t.get(), location, 0, 1, edit_info, history);
}

// The flag in memory is tested before the marker file. The buffer receives the file's first line
// and is left untouched when the flag alone answers or no file exists, so callers should set it
// beforehand.
int bucket_table_is_imported(const BucketTable* t, char* buffer, std::size_t size) {
    if (!t) return 0;
    if (t->imported) return 1;
    FilePtr in = open_file(in_folder(&t->location, kBucketImportedFile), "rb");
    if (!in) return 0;
    if (buffer && size) {
        std::string line;
        read_line(in.get(), line);
        str_copy_n(buffer, line, size);
    }
    return 1;
}

// Acts only on integration mode 4 without the format bits 0x6000. The ending is removed first and
// put back in lower case only if that file exists: "/d/run1.S" becomes "/d/run1.s" or, without
// such a file, "/d/run1".
void bucket_fix_file_names(BucketTable* t, int add_suffix) {
    if (!t || !t->b || t->b->integrationMode != 4 || (t->b->format & 0x6000)) return;
    for (int s = 0; s < t->nSpectra; ++s) {
        char* p = t->spectrumPaths[static_cast<std::size_t>(s)];
        if (!p) continue;
        if (ends_with_suffix(p)) p[std::strlen(p) - 2] = '\0';
        if (!add_suffix) continue;
        const std::string with = std::string(p) + ".s";
        // The length test leaves room for the terminating zero, so a long path keeps its short
        // form instead of being cut.
        if (with.size() < kBucketNameSize && file_exists(with)) str_copy_n(p, with, kBucketNameSize);
    }
}

// Proposes the folder part the paths have in common. The common beginning is cut back to its last
// slash so that no half name is left: "/data/ab/1" and "/data/ac/1" share "/data/a", which gives
// "/data". Comparing stops at the first null path.
std::string bucket_rename_proposal(const char* const* paths, int count) {
    if (count < 1 || !paths[0]) return {};
    std::string prefix = paths[0];
    for (int i = 1; i < count && paths[i]; ++i) {
        std::size_t n = 0;
        while (n < prefix.size() && paths[i][n] == prefix[n]) ++n;
        prefix.resize(n);
    }
    const std::size_t slash = prefix.find_last_of('/');
    return slash == std::string::npos ? std::string() : prefix.substr(0, slash);
}

int bucket_rename_files(char* const* paths, int count) {
    if (!paths || count < 1 || g_batch_mode) return 0;
    std::vector<char> find(kBucketNameSize, '\0'), replace(kBucketNameSize, '\0');
    str_copy_n(find.data(), bucket_rename_proposal(paths, count), find.size());
    if (settings_load("rename2", "%s", std::span<char>(replace)) != 0 || !replace[0])
        str_copy_n(replace.data(), "???", replace.size());
    for (;;) {
        // Set up anew in each round, so after a pass that stopped midway the form shows the first
        // path as it now reads.
        const char* lines[] = {"Current file names look like", paths[0], nullptr};
        if (!edit_substitute_string(lines, find, replace)) return 0;
        // Saved before the pass runs, so the entry is offered again even if the names were then
        // rejected.
        settings_save("rename2", "%s", replace.data());
        bool again = false;
        const int renamed = rename_pass(paths, count, find.data(), replace.data(), &again);
        if (!again) return renamed;
    }
}

int bucket_table_store_sql(BucketTable*, const DataLocation*, const char* const*, int) {
    return -1;  // no database connection in this system
}
