/*
 * Moves bucket tables between memory, text files and table folders, and recalculates a stored
 * table over a changed list of spectra. Export walks the matrix through the lists of used spectra
 * and buckets and hands the text out in blocks. Import splits a text or spreadsheet table into
 * names, position headers and cells, then fills matrices, descriptors and parameters from them.
 * Recalculation reads the source's parameters, extends the spectrum list, calculates into the
 * target and, for advanced tables, carries over the buckets that were zeroed in the source. The
 * matrices hold nSpectra + 1 cells per bucket with the first one skipped, and the index lists are
 * 1-based with slot 0 unused.
 */
#include "buckets/bucket_export.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "buckets/bucket_descriptors.h"
#include "buckets/bucket_driver.h"
#include "buckets/bucket_folder.h"
#include "vuvod/bucket_lib.h"
#include "buckets/bucket_pars.h"
#include "buckets/bucket_table.h"
#include "data/io_base.h"
#include "data/io_base_2.h"
#include "data/io_title.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_3.h"
#include "patterns/pattern.h"
#include "platform/file_replace.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"
#include "toolkit/WUtils.h"
#include "toolkit/settings_store.h"
#include "toolkit/spectrum_name.h"

namespace {

constexpr const char kImportQuestion[] =
    "Attention:\nThe imported table can be used for PCA.\nTo use it for further calculations, e.g. PLS\nit must be "
    "saved in an VEXA bucket table folder.\nSave it now ?";
constexpr const char kImportDone[] = "Imported table successfully stored in VEXA\nbucket table folder and reloaded for usage";
constexpr const char kImportHistory[] = "inported table saved in VEXA bucket table folder";
// The %s takes the folder of the source table, filled in by ex_carry_taken_out.
constexpr const char kRecalcHistory[] = "Bucket table recalculated: new spectra list, parameter taken from %s";

// The number a cell starts with, as "%lf" reads it (0 when there is none).
double ex_cell_value(const std::string& cell) {
    const char* p = cell.c_str();
    const char* end = p + cell.size();
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    // from_chars refuses a leading plus sign that "%lf" accepts, so one plus is stepped over by
    // hand.
    const char* q = p < end && *p == '+' ? p + 1 : p;
    double v = 0.0;
    const auto r = std::from_chars(q, end, v);
    // After a skipped plus a second sign must not count: "+-5" is no number for "%lf", but
    // from_chars would read -5 from it. The error test comes first, so *q is looked at only when
    // something was parsed.
    if (r.ec == std::errc() && (q == p || (*q != '-' && *q != '+'))) return v;
    v = 0.0;
    // Whatever from_chars refused is left to sscanf. An overflow such as 1e999 also lands here,
    // because from_chars reports it as an error without giving a value.
    std::sscanf(cell.c_str(), "%lf", &v);
    return v;
}

// Both arguments are 0-based. With 3 spectra a bucket takes 4 cells, so spectrum 1 of bucket 2 is
// at 2 * 4 + 1 + 1 = 10. The index depends on nSpectra, so a matrix must be read with the count it
// was laid out for.
std::size_t ex_cell_of(const BucketTable* t, int spectrum, int bucket) {
    return static_cast<std::size_t>(bucket) * (static_cast<std::size_t>(t->nSpectra) + 1) +
           static_cast<std::size_t>(spectrum) + 1;
}

// Appends value as printf's "%<width>.<precision>f" would.
void ex_put_fixed(std::string& out, double value, int width, int precision) {
    // The largest double has 309 digits before the point, so with sign, point and the 8 decimals
    // used here it still fits.
    char buffer[400];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    const std::size_t n = r.ec == std::errc() ? static_cast<std::size_t>(r.ptr - buffer) : 0;
    // The width is a minimum: a longer number is written in full and makes its column wider.
    if (n < static_cast<std::size_t>(width)) out.append(static_cast<std::size_t>(width) - n, ' ');
    out.append(buffer, n);
}

// "%18s" of text.
void ex_put_right(std::string& out, const char* text, std::size_t width) {
    // A null text counts as empty and gives blanks only; a text longer than width is not cut.
    const std::size_t n = std::strlen(text ? text : "");
    if (n < width) out.append(width - n, ' ');
    out.append(text ? text : "");
}

// Falls back to the path when the short name is absent or empty, and to "" when there is no path
// either, so callers need no null test.
const char* ex_short_name_of(const BucketTable* t, int s) {
    const auto us = static_cast<std::size_t>(s);
    if (us < t->shortNames.size() && t->shortNames[us] && t->shortNames[us][0]) return t->shortNames[us];
    if (us < t->spectrumPaths.size() && t->spectrumPaths[us]) return t->spectrumPaths[us];
    return "";
}

// Gives 0 for a bucket without a descriptor, so a table with too few descriptors can still be
// exported.
double ex_descriptor_value(const BucketTable* t, int b, int k) {
    const auto ub = static_cast<std::size_t>(b);
    return ub < t->descriptors.size() ? t->descriptors[ub].values[k] : 0.0;
}

// The 0-based spectra in use, in use order.
std::vector<int> ex_spectra_in_use(const BucketTable* t) {
    std::vector<int> out;
    // Slot 0 of the index is unused, so it holds size() - 1 entries. An empty index gives -1 and
    // the loop does not run.
    const int n = std::min<int>(t->nUsedSpectra, static_cast<int>(t->usedSpectrumIndex.size()) - 1);
    for (int u = 1; u <= n; ++u) {
        const int s = t->usedSpectrumIndex[static_cast<std::size_t>(u)] - 1;
        // Entries that point outside the table are dropped, because the result is used to index
        // the matrix without further tests.
        if (s >= 0 && s < t->nSpectra) out.push_back(s);
    }
    return out;
}

// Text that does not fit is cut to size - 1 characters, and the field is terminated in either
// case.
void ex_set_text(char* field, std::size_t size, const std::string& text) {
    std::snprintf(field, size, "%s", text.c_str());
}

}  // namespace

// ------------------------------------------------------------ export

namespace {

// The export text in pieces: flush gets the text made so far whenever it
// grows past a block (and at the end) and empties it; false stops.
int ex_export(const BucketTable* t, int layout, char d, int used_only, std::string* out,
              const std::function<bool(std::string&)>& flush) {
    std::vector<char> in_use;
    try {
        // One flag per bucket, all off at first. A negative bucket count is taken as 0 rather than
        // turned into a huge unsigned size.
        in_use.assign(static_cast<std::size_t>(std::max(t->nBuckets, 0)), 0);
    } catch (const std::bad_alloc&) {
        msg_info("Not enough memory while exporting bucket table");
        return -1;
    }
    const int nu = std::min<int>(t->nUsedBuckets, static_cast<int>(t->usedBucketIndex.size()) - 1);
    for (int u = 1; u <= nu; ++u) {
        const int b = t->usedBucketIndex[static_cast<std::size_t>(u)] - 1;
        // The flags turn the used list into a direct lookup, so the loops below can go through the
        // buckets in table order whatever the order of the list.
        if (b >= 0 && b < t->nBuckets) in_use[static_cast<std::size_t>(b)] = 1;
    }
    const std::vector<int> spectra = ex_spectra_in_use(t);
    std::string& s = *out;
    s.clear();
    constexpr std::size_t kBlock = 1 << 20;
    // Asked after each finished line, so a piece can exceed 1048576 bytes by up to one line.
    // Without a flush the whole text simply stays in out.
    const auto pass = [&] { return s.size() < kBlock || !flush || flush(s); };
    // The corner cell is 18 quoted blanks, the same width that the names or positions below it are
    // padded to.
    s += '"';
    ex_put_right(s, "", 18);
    s += '"';
    const auto wanted = [&](int b) { return !used_only || in_use[static_cast<std::size_t>(b)]; };
    // With used_only off, a bucket out of use keeps its place in the text but its values are
    // written as 0, whatever the matrix holds.
    const auto value = [&](int sp, int b) {
        return in_use[static_cast<std::size_t>(b)] ? t->data[ex_cell_of(t, sp, b)] : 0.0;
    };
    // Layout 2 writes one line per spectrum with the bucket positions as heading; layout 3 writes
    // one line per bucket with the spectrum names as heading.
    if (layout == 2) {
        for (int b = 0; b < t->nBuckets; ++b) {
            if (!wanted(b)) continue;
            s += d;
            s += '"';
            // A position of 7.25 becomes "7.25000000" with 8 blanks before it. The quotes stand
            // outside the 18 characters, so a heading is as wide as the 20-character values below
            // it.
            ex_put_fixed(s, ex_descriptor_value(t, b, 0), 18, 8);
            s += '"';
        }
        s += '\n';
        for (int sp : spectra) {
            s += '"';
            ex_put_right(s, ex_short_name_of(t, sp), 18);
            s += '"';
            for (int b = 0; b < t->nBuckets; ++b) {
                if (!wanted(b)) continue;
                s += d;
                ex_put_fixed(s, value(sp, b), 20, 8);
            }
            s += '\n';
            if (!pass()) return -1;
        }
    } else if (layout == 3) {
        for (int sp : spectra) {
            s += d;
            s += '"';
            ex_put_right(s, ex_short_name_of(t, sp), 18);
            s += '"';
        }
        s += '\n';
        for (int b = 0; b < t->nBuckets; ++b) {
            if (!wanted(b)) continue;
            s += '"';
            // Here positions have 5 decimals, so 7.25 becomes "7.25000" after 11 blanks.
            ex_put_fixed(s, ex_descriptor_value(t, b, 0), 18, 5);
            s += '"';
            for (int sp : spectra) {
                s += d;
                ex_put_fixed(s, value(sp, b), 20, 8);
            }
            s += '\n';
            if (!pass()) return -1;
        }
    }
    // Hands over the text made since the last full block; without this call a table smaller than
    // one block would not reach the flush at all.
    if (flush && !flush(s)) return -1;
    return 0;
}

}  // namespace

int bucket_export_text(const BucketTable* t, int layout, char d, int used_only, std::string* out) {
    if (!t || !out) return -1;
    // With no flush the export keeps adding to out, so the caller gets the complete text in one
    // string.
    return ex_export(t, layout, d, used_only, out, nullptr);
}

int bucket_export_file(const BucketTable* t, int layout, char d, int used_only, const char* file) {
    if (!t || !file) return -1;
    FileReplacement out;
    std::string text;
    if (out.open(file) != 0) return -1;
    const int rc = ex_export(t, layout, d, used_only, &text, [&](std::string& piece) {
        const bool ok = out.write(piece.data(), piece.size()) == 0;
        // Emptying the piece keeps memory near one block however large the table is, and it is
        // done after a failed write too.
        piece.clear();
        return ok;
    });
    if (rc != 0) {
        // The commit below is reached only when every piece has been written; any failure before
        // that abandons the output instead.
        out.abandon();
        return -1;
    }
    return out.commit();
}

int export_bucket_table(BucketTable* t) {
    if (!t) return -1;
    char file[kSettingsTextSize] = "export_txt";
    settings_load("bucket_outfile", "%s", file);
    std::int32_t layout = 0, word = 0, used_only = 0, delimiter_code = ' ';
    settings_load("bucket_outformat", "%d %d %d %c", &layout, &word, &used_only, &delimiter_code);
    // Only codes 1 to 127 are taken over from the settings; anything else, such as 0 or a negative
    // number, becomes a blank.
    char delimiter = delimiter_code > 0 && delimiter_code < 128 ? static_cast<char>(delimiter_code) : ' ';
    // A result of 0 from the form ends the export before the settings are saved, so the stored
    // choices stay as they were. The span limits the name to kBucketNameSize although the buffer
    // has the size of a settings text.
    if (edit_table_export(std::span<char>(file, kBucketNameSize), &layout, &delimiter, &used_only) == 0) return -1;
    // The choices are saved before writing starts, so they are offered again even when the export
    // then fails.
    settings_save("bucket_outfile", "%s", file);
    settings_save("bucket_outformat", "%d %d %d %c", layout, word, used_only, delimiter);

    if (io_make_parent_dir(file) != 0) {
        const std::string text = std::string(file) + " could not be opened for write";
        msg_info(text.c_str());
        return -1;
    }
    if (bucket_export_file(t, layout, delimiter, used_only, file) != 0) {
        const std::string message = std::string(file) + " could not be opened for write";
        msg_info(message.c_str());
        return -1;
    }
    msg_info("bucket table successfully exported");
    return 0;
}

double bucket_value(const BucketTable* t, int spectrum, int bucket) {
    if (!t) return 0.0;
    // bucket_table_value takes the bucket first and the spectrum second, the reverse of this
    // function. A cell it has no value for gives 0, which a caller cannot tell from a real 0.
    return bucket_table_value(*t, bucket, spectrum).value_or(0.0);
}

// ------------------------------------------------------------ import

void bucket_location_set_folder(DataLocation* location, const char* folder) {
    if (!location || !folder) return;
    // Copied first because folder may point into location itself, whose texts are overwritten
    // below.
    const std::string f = folder;
    location->kind = 0;
    ex_set_text(location->folder_name, sizeof location->folder_name, f);
    ex_set_text(location->file_name, sizeof location->file_name, f + "/bucket_table");
    // Done last, so that the current folder and file are set when both texts are in place.
    io_location_point_refs(location);
}

namespace {

// Describes an imported table as a 1D NMR table in ppm, the kind that bucket_kind_labels shows for
// data type 64 with dimension 1. ex_fill_imported sets the range and format afterwards.
void ex_set_start_defaults(BucketTable* t) {
    BucketParams& b = *t->b;
    b.byteOrder = io_host_byte_order();
    b.dataType = 64;
    b.dimension = 1;
    b.dataSource = 1;
    b.scaleMode = 3;
    b.multiplier = 1.0f;
    t->msSource = 2;
    b.unitCode1 = b.unitCode2 = 4;
    std::snprintf(b.unitName1, sizeof b.unitName1, "ppm");
    b.nExclusions = 0;
    b.uniqueNormPeak = -1;
}

// Fills the table from the attribute table read. 0 or -1.
// A text table read for import: names, position headers, row names and the
// values of the cells (rows x columns, row-major).
// A plain-text table keeps the views of its rows (into text) instead, and
// its cells are parsed straight into the table's matrices.
struct ExImported {
    std::vector<std::string> names, extra[2], row_names;
    // Filled only on the attribute-table route. The plain-text route fills lines instead, and
    // ex_fill_imported tells the two apart by whether lines is empty.
    std::vector<double> values;
    // These views own nothing: the ExFileText they were cut from must live until the cells have
    // been parsed.
    std::vector<std::string_view> lines;
    bool tab = false;
    int rows = 0, columns = 0;
};

// The number a cell starts with, from a view of it.
double ex_view_value(std::string_view cell) {
    std::size_t a = 0;
    while (a < cell.size() && (cell[a] == ' ' || cell[a] == '\t')) ++a;
    const char* p = cell.data() + a;
    const char* end = cell.data() + cell.size();
    // Same rules for signs as in ex_cell_value, but on a view, so an ordinary number is read
    // without making a string for each cell.
    const char* q = p < end && *p == '+' ? p + 1 : p;
    double v = 0.0;
    const auto r = std::from_chars(q, end, v);
    if (r.ec == std::errc() && (q == p || (*q != '-' && *q != '+'))) return v;
    // The slow route needs a terminated string because sscanf cannot be given the end of a view.
    return ex_cell_value(std::string(cell));
}

// One character less than kAttrTextSize is kept, which leaves room for a terminator in a field of
// that size.
std::string ex_cut(std::string_view s) { return std::string(s.substr(0, kAttrTextSize - 1)); }

// The fields after the first of a line as the attribute tables take them
// (tab style: after each tab, blanks before it skipped and trailing blanks
// dropped; quoted style: every quoted field after the first), at most limit,
// each handed to take.
template <class Take>
void ex_fields(std::string_view line, bool tab, std::size_t limit, Take&& take) {
    std::size_t pos = 0, n = 0;
    const char sep = tab ? '\t' : '"';
    // The quoted style finds the first pair of quotes and starts behind it, so "a" "b" "c" hands
    // over b and c. A line without a complete first pair gives no fields.
    if (!tab) {
        pos = line.find('"');
        if (pos == std::string_view::npos) return;
        pos = line.find('"', pos + 1);
        if (pos == std::string_view::npos) return;
        ++pos;
    }
    while (n < limit) {
        pos = line.find(sep, pos);
        if (pos == std::string_view::npos) break;
        ++pos;
        if (tab) {
            while (pos < line.size() && line[pos] == ' ') ++pos;
            // The last field has no tab behind it, so the npos of find is brought back to the end
            // of the line.
            const std::size_t end = std::min(line.find('\t', pos), line.size());
            std::size_t last = end;
            while (last > pos && line[last - 1] == ' ') --last;
            // An empty field is handed over too, which keeps the later ones in their columns:
            // name, tab, " 1.5 ", tab, tab, 2 gives field 0 as "1.5", field 1 as "" and field 2 as
            // "2".
            take(n++, line.substr(pos, last - pos));
            // Stays on the tab that ended this field, because the same tab starts the next one.
            pos = end;
        } else {
            const std::size_t end = line.find('"', pos);
            take(n++, line.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
            // With no closing quote the rest of the line has been taken as the last field.
            if (end == std::string_view::npos) break;
            pos = end + 1;
        }
    }
}

// Reads the field that ex_fields leaves out, the first of the line, under the same tab or quote
// rule, cut to kAttrRowNameSize - 1 characters.
std::string ex_row_name(std::string_view line, bool tab) {
    if (tab) {
        std::size_t a = 0;
        while (a < line.size() && line[a] == ' ') ++a;
        std::size_t end = std::min(line.find('\t', a), line.size());
        while (end > a && line[end - 1] == ' ') --end;
        return std::string(line.substr(a, std::min<std::size_t>(end - a, kAttrRowNameSize - 1)));
    }
    const std::size_t q = line.find('"');
    // A quoted-style row without any quote gets an empty name but still counts as a row.
    if (q == std::string_view::npos) return {};
    const std::size_t end = line.find('"', q + 1);
    const std::string_view name = line.substr(q + 1, end == std::string_view::npos ? std::string_view::npos : end - q - 1);
    return std::string(name.substr(0, kAttrRowNameSize - 1));
}

// Decides what counts as a row: blank lines and lines made up of separators alone are passed over.
bool ex_has_alnum(std::string_view line) {
    for (char c : line)
        if (std::isalnum(static_cast<unsigned char>(c))) return true;
    return false;
}

// The bytes of a file: a regular file mapped read-only, anything else read
// through (what can be read of it).
class ExFileText {
public:
    ExFileText() = default;
    // The destructor unmaps the file, so a copied object would unmap the same range twice.
    ExFileText(const ExFileText&) = delete;
    ExFileText& operator=(const ExFileText&) = delete;
    ~ExFileText() {
        if (map_) ::munmap(map_, size_);
    }
    // False when the file cannot be opened.
    bool open(const char* path) {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat st {};
        // Mapping a length of 0 fails, so an empty file takes the read loop below and ends up as
        // an empty text.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (p != MAP_FAILED) {
                // The mapping outlives the descriptor, so the address and length are all that must
                // be kept for text() and the destructor.
                map_ = p;
                size_ = static_cast<std::size_t>(st.st_size);
                ::madvise(map_, size_, MADV_SEQUENTIAL | MADV_WILLNEED);
                ::close(fd);
                return true;
            }
        }
        char buffer[1 << 16];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            // A read interrupted by a signal is repeated. Any other error ends the loop like the
            // end of the file does, and what was read up to there is kept.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            copy_.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return true;
    }
    // The view is valid only as long as this object lives, whether the bytes are mapped or copied.
    std::string_view text() const {
        return map_ ? std::string_view(static_cast<const char*>(map_), size_) : std::string_view(copy_);
    }

private:
    void* map_ = nullptr;
    std::size_t size_ = 0;
    std::string copy_;
};

// The next line of text from pos as getline gives it, its trailing CR
// dropped; false at the end.
bool ex_next_line(std::string_view text, std::size_t& pos, std::string_view& line) {
    // A newline at the very end gives no extra empty line, since pos is then already at the end of
    // the text.
    if (pos >= text.size()) return false;
    const void* nl = std::memchr(text.data() + pos, '\n', text.size() - pos);
    const std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) : text.size();
    line = text.substr(pos, end - pos);
    // Moves past the newline, or to the end when there is none. For "a", CR, LF, "b" the lines are
    // "a" and "b", with pos at 3 after the first.
    pos = nl ? end + 1 : end;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return true;
}

// Reads the heading lines of a text table in the attribute-table layout and
// keeps the views of its rows (lines with a letter or digit) into text.
void ex_read_text_table(std::string_view text, bool tab, int header_lines, ExImported* out) {
    std::size_t pos = 0;
    std::string_view line;
    if (ex_next_line(text, pos, line))
        ex_fields(line, tab, kAttrMaxAttributes, [&](std::size_t, std::string_view f) { out->names.push_back(ex_cut(f)); });
    // The names in the first line fix the number of columns; header lines and rows are fitted to
    // that count.
    const std::size_t na = out->names.size();
    out->columns = static_cast<int>(na);
    out->tab = tab;
    // header_lines must be 0 to 2, as extra has two entries; the caller clamps it.
    for (int k = 0; k < header_lines; ++k) {
        if (ex_next_line(text, pos, line))
            ex_fields(line, tab, kAttrMaxAttributes, [&](std::size_t, std::string_view f) { out->extra[k].push_back(ex_cut(f)); });
        // A short or absent header line is filled up with empty texts and a longer one is cut, so
        // extra[k] has one entry per column.
        out->extra[k].resize(na);
    }
    while (ex_next_line(text, pos, line))
        if (ex_has_alnum(line)) out->lines.push_back(line);
    out->row_names.reserve(out->lines.size());
    // Names are taken now, while the cells stay unparsed until the matrices exist and their rows
    // can be shared out.
    for (std::string_view row : out->lines) out->row_names.push_back(ex_row_name(row, tab));
    out->rows = static_cast<int>(out->lines.size());
}

// The values go bucket by bucket, in tiles of columns and rows so that
// neither side is read or written with a long stride.
constexpr int kExTile = 64;
// Bundles both tables behind the single void pointer that the parallel runner hands to its
// workers. It lives in ex_fill_imported for as long as they run.
struct ExTranspose {
    const ExImported* from;
    BucketTable* to;
};

int ex_transpose_tiles(void* argument, int first, int last) {
    const auto* job = static_cast<ExTranspose*>(argument);
    const ExImported& at = *job->from;
    BucketTable* t = job->to;
    for (int tile = first; tile < last; ++tile) {
        // With 150 columns there are 3 tiles and the last covers columns 128 to 149. Tiles have no
        // column in common, so workers on different tiles write different cells.
        const int c0 = tile * kExTile, c1 = std::min(at.columns, c0 + kExTile);
        for (int r0 = 0; r0 < at.rows; r0 += kExTile)
            for (int c = c0; c < c1; ++c)
                for (int r = r0; r < std::min(at.rows, r0 + kExTile); ++r)
                    t->data[ex_cell_of(t, r, c)] = at.values[static_cast<std::size_t>(r) * static_cast<std::size_t>(at.columns) +
                                                             static_cast<std::size_t>(c)];
    }
    return 0;
}

// Rows of a plain-text table in tiles of kExTile: the tile's cells parsed
// into a row-major buffer, then written bucket by bucket into both matrices.
// The number of tiles that found no memory for their buffer.
int ex_parse_row_tiles(void* argument, int first, int last) {
    const auto* job = static_cast<ExTranspose*>(argument);
    const ExImported& at = *job->from;
    BucketTable* t = job->to;
    const auto columns = static_cast<std::size_t>(at.columns);
    std::vector<double> tile;
    try {
        // One buffer per call, used again for each tile. Here first and last are rows, not tile
        // numbers, and calls for separate row ranges write separate cells.
        tile.resize(kExTile * columns);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    const std::size_t stride = static_cast<std::size_t>(t->nSpectra) + 1;
    for (int r0 = first; r0 < last; r0 += kExTile) {
        const int r1 = std::min(last, r0 + kExTile);
        const auto n = static_cast<std::size_t>(r1 - r0);
        // Must be cleared for each tile: a row with fewer fields than columns would otherwise keep
        // values from the tile before, while now its absent cells are 0.
        std::fill_n(tile.begin(), n * columns, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            double* row = tile.data() + i * columns;
            // The limit of columns stops a line with too many fields from writing past its row in
            // the buffer.
            ex_fields(at.lines[static_cast<std::size_t>(r0) + i], at.tab, columns,
                      [row](std::size_t k, std::string_view f) { row[k] = ex_view_value(f); });
        }
        for (std::size_t c = 0; c < columns; ++c) {
            // The same position as ex_cell_of(t, r0, c); from there the spectra of the tile follow
            // each other without a gap.
            const std::size_t cell = c * stride + static_cast<std::size_t>(r0) + 1;
            double* data = t->data.data() + cell;
            double* used = t->usedData.data() + cell;
            for (std::size_t i = 0; i < n; ++i) data[i] = used[i] = tile[i * columns + c];
        }
    }
    return 0;
}

int ex_fill_imported(BucketTable* t, const ExImported& at, int position_headers, const char* path) {
    const int rows = at.rows, columns = at.columns;
    // Both counts must be set before bucket_table_alloc_arrays, which gets no sizes but the table
    // itself.
    t->nSpectra = rows;
    t->nBuckets = columns;
    // Widened to 64 bits before multiplying, since rows times columns can exceed an int.
    const std::uint64_t cells = static_cast<std::uint64_t>(columns) * (static_cast<std::uint64_t>(rows) + 1);
    std::vector<BucketDescriptor> descriptors;
    // Asks for room for both matrices together, data and usedData, before the arrays of the table
    // are allocated.
    if (!bucket_alloc_fits(cells * 2 * sizeof(double)) ||
        !bucket_vector_alloc(descriptors, static_cast<std::uint64_t>(columns))) {
        char text[128];
        std::snprintf(text, sizeof text, "Not enough memory for manage %d x %d table entries", rows, columns);
        msg_info(text);
        return -1;
    }
    if (bucket_table_alloc_arrays(t) != 0) return -1;
    for (int r = 0; r < rows; ++r) {
        ex_set_text(t->spectrumPaths[static_cast<std::size_t>(r)], kBucketNameSize,
                 at.row_names[static_cast<std::size_t>(r)]);
        spectrum_short_name(t->spectrumPaths[static_cast<std::size_t>(r)], t->shortNames[static_cast<std::size_t>(r)]);
        // Imported rows have no ids of their own, so this id column gets their running number from
        // 1.
        if (t->attributes) t->attributes->values[2][static_cast<std::size_t>(r)] = r + 1;
    }
    ExTranspose job{&at, t};
    int sum = 0;
    if (at.lines.empty()) {
        // Rounded up, so 130 columns give (130 + 63) / 64 = 3 tiles.
        const int tiles = (columns + kExTile - 1) / kExTile;
        // A single tile, or a parallel run that reports failure, is done here in one go. Repeating
        // tiles that were already copied does no harm, as each cell just gets the same value
        // again.
        if (tiles < 2 || AppParallelChunks(ex_transpose_tiles, &job, 0, tiles, &sum) != 0)
            ex_transpose_tiles(&job, 0, tiles);
        // Only this route needs the copy; the row parser writes both matrices itself.
        t->usedData = t->data;
    } else {
        // The serial result replaces sum instead of adding to it, so a failure counted in a broken
        // parallel run is forgotten once the whole range has been parsed again.
        if (rows <= kExTile || AppParallelChunks(ex_parse_row_tiles, &job, 0, rows, &sum) != 0)
            sum = ex_parse_row_tiles(&job, 0, rows);
        if (sum != 0) return out_of_memory();
    }
    for (int c = 0; c < columns; ++c) {
        BucketDescriptor& d = descriptors[static_cast<std::size_t>(c)];
        ex_set_text(d.label, sizeof d.label, at.names[static_cast<std::size_t>(c)]);
        const auto header = [&](int k) {
            double v = 0.0;
            const auto& line = at.extra[k];
            // Header text without a number leaves the position at 0.
            if (static_cast<std::size_t>(c) < line.size()) std::sscanf(line[static_cast<std::size_t>(c)].c_str(), "%lf", &v);
            return v;
        };
        // Without position headers the buckets are simply numbered from 1. With one header line it
        // gives the position on the first axis, and a second line gives values[3] on the other
        // axis.
        d.values[0] = position_headers == 0 ? c + 1 : header(0);
        if (position_headers == 2) d.values[3] = header(1);
        // A text table holds only centres, so each bucket gets limits 0.05 to either side: 7.25
        // becomes 7.20 to 7.30. The second axis is treated alike below.
        d.values[1] = d.values[0] - 0.05;
        d.values[2] = d.values[0] + 0.05;
        d.values[4] = d.values[3] - 0.05;
        d.values[5] = d.values[3] + 0.05;
    }
    t->descriptors = std::move(descriptors);

    ex_set_start_defaults(t);
    BucketParams& b = *t->b;
    b.from[0] = columns > 0 ? static_cast<float>(t->descriptors.front().values[0]) : 0.0f;
    b.to[0] = columns > 0 ? static_cast<float>(t->descriptors.back().values[0]) : 0.0f;
    // The ends are kept only for a falling axis at least 5 wide, such as 9.5 to 0.5. Running
    // numbers from 1 to 200 rise and are replaced by 10 to -0.5. Written as a negation so that a
    // NaN position also takes the default range.
    if (!(b.from[0] >= b.to[0] && b.from[0] - b.to[0] >= 5.0f)) {
        b.from[0] = 10.0f;
        b.to[0] = -0.5f;
    }
    b.delimiter = ' ';
    // Contains the bit 0x4000, which ex_method_of_format and bucket_kind_labels take as variable
    // buckets.
    b.format = 0x5002;
    b.dataType = 64;
    b.nBuckets1 = columns;
    ex_set_text(t->location.file_name, sizeof t->location.file_name, path);
    // The table comes from a single file, so there is no table folder to name yet.
    t->location.folder_name[0] = '\0';
    io_location_point_refs(&t->location);
    // Needs the arrays and names filled above, so it comes after them.
    bucket_rebuild_used_names(t);
    t->imported = 1;
    return 0;
}

}  // namespace

int bucket_import_text_table(BucketTable* t, const char* path, int file_format, int position_headers, int show) {
    if (!t || !t->b || !path) return -1;
    // Keeps the count within the two entries that extra has, whatever the caller passes.
    const int header_lines = std::clamp(position_headers, 0, 2);
    const std::string failed = std::string(path) + ":\nRequested table could not be loaded";
    ExImported table;
    ExFileText text;  // the plain table's rows are views into it
    if (show || path_ends_with(path, ".xls", 0)) {
        // Spreadsheets (converted first) and tables to be shown go through
        // the attribute-table reader.
        AttributeTable at;
        ex_set_text(at.file_name, sizeof at.file_name, path);
        at.tab_style = file_format;
        at.header_lines = header_lines;
        if (attr_table_from_xls(&at) != 0) {
            msg_info(failed.c_str());
            return -1;
        }
        if (show) attr_table_show(&at);
        // Everything is copied into the same structure that the plain-text reader fills, so one
        // function can finish both routes.
        table.names = at.names;
        for (int k = 0; k < 2; ++k) table.extra[k] = at.extra[k];
        table.row_names = at.row_names;
        table.rows = at.row_count;
        table.columns = at.attribute_count;
        // The cells keep their order, row by row, which is what ex_transpose_tiles expects.
        table.values.resize(at.cells.size());
        for (std::size_t i = 0; i < at.cells.size(); ++i) table.values[i] = ex_cell_value(at.cells[i]);
    } else if (text.open(path)) {
        // Any file_format other than 0 means tab style; 0 means quoted fields.
        ex_read_text_table(text.text(), file_format != 0, header_lines, &table);
    } else {
        msg_info(failed.c_str());
        return -1;
    }
    // A file of headings alone has been read without error but has no rows, and is refused here
    // before t is touched.
    if (table.rows < 1) {
        const std::string text = std::string(path) + ":\nRequested table appears to be empty";
        msg_info(text.c_str());
        return -1;
    }
    return ex_fill_imported(t, table, header_lines, path);
}

int import_bucket_table(BucketTable* t) {
    if (!t || !t->b) return -1;
    char path[kSettingsTextSize] = "attribute_table.txt";
    int file_format = 0, position_headers = 0, show = 0;
    settings_load("attribute_table_fname", "%s %d %d %d", path, &file_format, &position_headers, &show);
    // A 0 from the selection form ends the import before the settings are saved and before t is
    // changed.
    if (select_attribute_table(std::span<char>(path, kAttrFileNameSize), &file_format, &position_headers, nullptr,
                               &show, 0) == 0)
        return -1;
    settings_save("attribute_table_fname", "%s %d %d %d", path, file_format, position_headers, show);

    if (bucket_import_text_table(t, path, file_format, position_headers, show) != 0) return -1;

    // Without a yes the import still succeeds: the table stays in memory only and no folder is
    // written.
    if (ask_yes_no(kImportQuestion) != 1) return 0;
    DataLocation location;
    bucket_location_defaults(&location);
    io_location_read(&location, "bucket_IO");
    // From here on a failure returns -1 although t already holds the imported table.
    if (select_bucket_table_location(&location, nullptr, nullptr, nullptr) == 0) return -1;
    // The chosen folder is preferred, and file_name serves when no current folder is set.
    const std::string folder = location.current_folder && location.current_folder[0] ? location.current_folder
                                                                                      : location.file_name;
    bucket_location_set_folder(&t->location, folder.c_str());
    if (write_bucket_table_data(t, nullptr, 0, 1, 0, kImportHistory) != 0) {
        const std::string text = "Error saving bucket table folder\n" + folder;
        msg_info(text.c_str());
        return -1;
    }
    // Read back from the folder just written, so that t continues as a stored table rather than as
    // the imported text.
    if (read_bucket_table(t) != 0) {
        const std::string text = "Error re-loading bucket table folder\n" + folder;
        msg_info(text.c_str());
        return -1;
    }
    // The marker file records which text file the stored table came from. It is written only after
    // the folder has been read back successfully.
    const std::string marker = std::string(path) + "\n";
    const std::string marker_path = folder + "/" + kBucketImportedFile;
    io_replace_file(marker_path.c_str(), marker.data(), marker.size());
    // Set again after the re-read, so that the flag does not depend on what reading left in the
    // table.
    t->imported = 1;
    const std::string text = std::string(kImportDone) + "\n" + folder;
    msg_info(text.c_str());
    return 0;
}

// ------------------------------------------------------------ appending spectra

int bucket_append_spectra(BucketTable* t, const char* const* paths, const std::int32_t* initial_ids, int id_offset,
                          int count) {
    if (!t || count < 0 || (count > 0 && !paths)) return -1;
    const int old_n = std::max(t->nSpectra, 0);
    const int total = old_n + count;
    // Already a total equal to kBucketMaxSpectra is refused. Nothing in t has changed at this
    // point.
    if (total >= kBucketMaxSpectra) {
        msg_info("Too many spectra. Can not merge tables");
        return -1;
    }
    const auto nt = static_cast<std::uint64_t>(total);
    std::vector<char> block, names;
    std::vector<char*> pointers, used, short_names, used_short;
    std::vector<std::unique_ptr<char[]>> titles;
    std::vector<char*> used_titles;
    std::vector<std::int32_t> index;
    auto columns = std::unique_ptr<SpectrumAttributeColumns>(new (std::nothrow) SpectrumAttributeColumns());
    // Everything is allocated before t is touched, so running out of memory leaves the table as it
    // was. The index needs one entry more for its unused slot 0.
    if (!columns || !bucket_vector_alloc(block, nt * kBucketNameSize) ||
        !bucket_vector_alloc(names, nt * kBucketNameSize) || !bucket_vector_alloc(pointers, nt) ||
        !bucket_vector_alloc(used, nt) || !bucket_vector_alloc(short_names, nt) ||
        !bucket_vector_alloc(used_short, nt) || !bucket_vector_alloc(titles, nt) ||
        !bucket_vector_alloc(used_titles, nt) || !bucket_vector_alloc(index, nt + 1) ||
        bucket_text_table_alloc(columns.get(), std::max(total, 1)) != 0) {
        msg_info("out of memory");
        return -1;
    }
    int largest = 0;
    for (int s = 0; s < old_n; ++s) {
        const auto us = static_cast<std::size_t>(s);
        if (us < t->spectrumPaths.size() && t->spectrumPaths[us])
            std::snprintf(block.data() + us * kBucketNameSize, kBucketNameSize, "%s", t->spectrumPaths[us]);
        if (us < t->shortNames.size() && t->shortNames[us])
            std::snprintf(names.data() + us * kBucketNameSize, kBucketNameSize, "%s", t->shortNames[us]);
        // Titles are moved out of t rather than copied, which is acceptable because no step after
        // this can return an error.
        if (us < t->titles.size()) titles[us] = std::move(t->titles[us]);
        if (t->attributes && us < t->attributes->values[2].size()) {
            columns->values[2][us] = t->attributes->values[2][us];
            columns->values[3][us] = t->attributes->values[3][us];
            // Starts from the first id instead of 0, so the largest is right even when the
            // existing ids are negative.
            largest = s == 0 ? columns->values[2][us] : std::max(largest, columns->values[2][us]);
        }
    }
    // With existing ids 1, 2 and 5 the offset is 6, so a new id 0 becomes 6 and cannot meet an old
    // one. An empty table gives offset 1.
    const int offset = id_offset ? largest + 1 : 0;
    for (int k = 0; k < count; ++k) {
        const auto us = static_cast<std::size_t>(old_n + k);
        std::snprintf(block.data() + us * kBucketNameSize, kBucketNameSize, "%s", paths[k] ? paths[k] : "");
        spectrum_short_name(block.data() + us * kBucketNameSize, names.data() + us * kBucketNameSize);
        // Without initial_ids the appended spectra share one id, the offset itself.
        columns->values[2][us] = (initial_ids ? initial_ids[k] : 0) + offset;
        columns->values[3][us] = 0;
    }
    for (std::size_t s = 0; s < nt; ++s) {
        // The pointers lead into block and names. Moving a vector hands over its buffer unchanged,
        // so they remain valid after the moves below.
        pointers[s] = used[s] = block.data() + s * kBucketNameSize;
        short_names[s] = used_short[s] = names.data() + s * kBucketNameSize;
        used_titles[s] = titles[s].get();
        // The used columns equal the full ones, because after appending every spectrum is in use.
        columns->usedValues[2][s] = columns->values[2][s];
        columns->usedValues[3][s] = columns->values[3][s];
    }
    // Entry s stands for spectrum s, counted from 1. An earlier selection of used spectra is
    // dropped by this.
    for (std::size_t s = 0; s <= nt; ++s) index[s] = static_cast<std::int32_t>(s);
    t->pathBlock = std::move(block);
    t->shortNameBlock = std::move(names);
    t->spectrumPaths = std::move(pointers);
    t->usedSpectrumPaths = std::move(used);
    t->shortNames = std::move(short_names);
    t->usedShortNames = std::move(used_short);
    t->titles = std::move(titles);
    t->usedTitles = std::move(used_titles);
    t->usedSpectrumIndex = std::move(index);
    t->attributes = std::move(columns);
    // The matrices keep their old size while nSpectra grows, so ex_cell_of no longer fits them
    // until the table has been calculated again.
    t->nSpectra = t->nUsedSpectra = total;
    return 0;
}

// ------------------------------------------------------------ buckets as a pattern

Pattern* buckets_to_pattern(const BucketTable* t, int used_only, const int* keep) {
    if (!t || t->nBuckets < 1 || t->descriptors.empty()) return nullptr;
    std::vector<int> buckets;
    if (used_only) {
        const int nu = std::min<int>(t->nUsedBuckets, static_cast<int>(t->usedBucketIndex.size()) - 1);
        // The used list counts from 1, the descriptors from 0.
        for (int u = 1; u <= nu; ++u) buckets.push_back(t->usedBucketIndex[static_cast<std::size_t>(u)] - 1);
    } else {
        for (int b = 0; b < t->nBuckets; ++b) buckets.push_back(b);
    }
    Pattern templ{};
    // The pattern has two dimensions for 1D tables too; its first axis then comes from descriptor
    // values 4 and 5.
    templ.dim = 2;
    std::snprintf(templ.author, sizeof templ.author, "%s", user_name() ? user_name() : "");
    PatternPtr p(pattern_new(&templ));
    if (!p) return nullptr;
    for (std::size_t k = 0; k < buckets.size(); ++k) {
        // keep is indexed by position in the chosen list, not by bucket. With used buckets 3 and
        // 7, keep[1] decides about bucket 7.
        if (keep && !keep[k]) continue;
        const int b = buckets[k];
        if (b < 0 || static_cast<std::size_t>(b) >= t->descriptors.size()) continue;
        const double* v = t->descriptors[static_cast<std::size_t>(b)].values;
        // Pair order: w1 (axis 1, values 4 and 5), then w2 (axis 2, values 1 and 2).
        const float c[4] = {static_cast<float>(v[4]), static_cast<float>(v[5]), static_cast<float>(v[1]),
                            static_cast<float>(v[2])};
        // On failure the smart pointer frees the unfinished pattern.
        if (!pattern_add_item(p.get(), c, "")) return nullptr;
    }
    // The caller takes over the pattern and has to free it.
    return p.release();
}

// ------------------------------------------------------------ a table from a value file

namespace {

// Whatever is outside this set ends a value, so blanks, tabs, commas and semicolons all serve as
// separators.
bool ex_is_number_char(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

// The values of one line after skip_fields fields.
std::vector<double> ex_line_values(const std::string& line, int skip_fields, std::size_t limit) {
    std::size_t pos = 0;
    // Skipped fields are split at blanks and tabs only, so they may contain digits. With
    // skip_fields 2 the line "s1 A 1.5;2" gives 1.5 and 2.
    for (int f = 0; f < skip_fields; ++f) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') ++pos;
    }
    std::vector<double> out;
    while (pos < line.size() && out.size() < limit) {
        while (pos < line.size() && !ex_is_number_char(line[pos])) ++pos;
        const std::size_t start = pos;
        while (pos < line.size() && ex_is_number_char(line[pos])) ++pos;
        // Nothing is added when the search for a next number ran into the end of the line.
        if (pos > start) {
            double v = 0.0;
            std::sscanf(line.substr(start, pos - start).c_str(), "%lf", &v);
            out.push_back(v);
        }
    }
    return out;
}

}  // namespace

int bucket_table_from_values(BucketTable* t, const BucketTable* templ, const char* value_file,
                             int values_per_spectrum, int skip_lines, int skip_fields) {
    if (!t || !t->b || !templ || !templ->b || !value_file || values_per_spectrum < 1) return -1;
    std::ifstream in(value_file, std::ios::binary);
    if (!in) {
        const std::string text = std::string(value_file) + ":\nRequested table could not be loaded";
        msg_info(text.c_str());
        return -1;
    }
    if (bucket_dialogs_enabled()) show_text_window(value_file, 0, -1);
    // The matrix has the template's spectra and the requested number of buckets; both are set
    // before the arrays are allocated from them.
    t->nSpectra = templ->nSpectra;
    t->nBuckets = values_per_spectrum;
    if (bucket_table_alloc_arrays(t) != 0) return -1;
    for (int s = 0; s < t->nSpectra; ++s) {
        const auto us = static_cast<std::size_t>(s);
        // templ must have a path and a short name entry for each of its spectra, though entries
        // may be null. Titles may be fewer and are tested for that.
        if (templ->spectrumPaths[us]) std::snprintf(t->spectrumPaths[us], kBucketNameSize, "%s", templ->spectrumPaths[us]);
        if (templ->shortNames[us]) std::snprintf(t->shortNames[us], kBucketNameSize, "%s", templ->shortNames[us]);
        if (us < templ->titles.size() && templ->titles[us]) {
            // A title that finds no memory is left out without failing the import.
            t->titles[us].reset(new (std::nothrow) char[kBucketTitleSize]);
            if (t->titles[us]) std::memcpy(t->titles[us].get(), templ->titles[us].get(), kBucketTitleSize);
        }
        if (t->attributes && templ->attributes)
            for (int k = 0; k < 4; ++k)
                if (us < templ->attributes->values[k].size()) t->attributes->values[k][us] = templ->attributes->values[k][us];
    }
    t->usedSpectrumIndex = templ->usedSpectrumIndex;
    // Resized to the slots this table needs, the unused slot 0 included, and the count is limited
    // to match.
    t->usedSpectrumIndex.resize(static_cast<std::size_t>(t->nSpectra) + 1);
    t->nUsedSpectra = std::min(templ->nUsedSpectra, t->nSpectra);
    // Follows the index and the names, from which the used lists are rebuilt.
    bucket_rebuild_used_names(t);

    std::string line;
    for (int k = 0; k < skip_lines && std::getline(in, line); ++k) {
    }
    std::printf("imported\n");
    std::size_t limit = static_cast<std::size_t>(values_per_spectrum);
    for (int s = 0; s < t->nSpectra && std::getline(in, line); ++s) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<double> values = ex_line_values(line, skip_fields, limit);
        // The first line sets the limit for the rest: with 10 values wanted and 8 found in it,
        // later lines give at most 8.
        if (s == 0) limit = std::min(limit, values.size());
        // Covers only the values found, so a short line leaves the remaining cells of its spectrum
        // as they were allocated.
        for (std::size_t b = 0; b < values.size(); ++b) {
            t->data[ex_cell_of(t, s, static_cast<int>(b))] = values[b];
            std::printf("%f  ", values[b]);
        }
        std::printf("\n");
    }
    std::fflush(stdout);
    t->usedData = t->data;
    std::vector<BucketDescriptor> d;
    if (!bucket_vector_alloc(d, static_cast<std::uint64_t>(t->nBuckets))) return out_of_memory();
    for (int b = 0; b < t->nBuckets; ++b) {
        // The buckets have no real positions, so they are numbered: bucket 0 is at 1 with limits
        // 0.9 and 1.1.
        d[static_cast<std::size_t>(b)].values[0] = b + 1;
        d[static_cast<std::size_t>(b)].values[1] = b + 0.9;
        d[static_cast<std::size_t>(b)].values[2] = b + 1.1;
    }
    t->descriptors = std::move(d);
    // Settings not replaced below come from the template, whose own parameters stay unchanged.
    BucketParams copy = *templ->b;
    copy.output.clear();
    copy.dimension = 1;
    copy.from[0] = 1.0f;
    // The axis runs over the bucket numbers, from 1 to nBuckets, to match the descriptors.
    copy.to[0] = static_cast<float>(t->nBuckets);
    copy.height = 1.0f;
    copy.dataType = 16384;
    copy.unitCode1 = 2;
    std::snprintf(copy.unitName1, sizeof copy.unitName1, "numval");
    *t->b = copy;
    return 0;
}

// ------------------------------------------------------------ labels and kinds

char* bucket_kind_labels(char* out, std::int32_t data_type, std::int32_t dimension, std::int32_t format) {
    if (!out) return out;
    const char* kind = "";
    if (data_type == 0x100000 || data_type == 0x80000) kind = "  LCMS  ";
    else if (data_type == 1024) kind = "  HPLC  ";
    else if (data_type == 64) kind = dimension == 1 ? "  1D NMR" : "  2D NMR";
    const char* method = " Rect. Bucketing";
    // Later tests win, so 0x8000 goes before 0x4000 and that before 0x2000. With none of these
    // bits the buckets are rectangular.
    if (format & 0x2000) method = "adv. Bucketing";
    if (format & 0x4000) method = " Var.  Bucketing";
    if (format & 0x8000) method = " Point Bucketing";
    // out must have room for 32 bytes. The longest label, 8 characters of kind and 16 of method,
    // takes 25 with its end.
    std::snprintf(out, 32, "%s%s", kind, method);
    return out;
}

// Kind 1 is 2D NMR, 2 is LC-MS and 3 is HPLC; any other value means 1D NMR. No format set here has
// a method bit, so ex_method_of_format takes such a table as rectangular.
void bucket_set_kind_defaults(BucketTable* t, int kind) {
    if (!t || !t->b) return;
    BucketParams& b = *t->b;
    const auto units = [&](int c1, int c2, const char* n1, const char* n2) {
        b.unitCode1 = c1;
        b.unitCode2 = c2;
        std::snprintf(b.unitName1, sizeof b.unitName1, "%s", n1);
        std::snprintf(b.unitName2, sizeof b.unitName2, "%s", n2);
    };
    switch (kind) {
        case 2:
            b.dimension = 2;
            b.dataType = kBucketLcmsType;
            b.dataSource = 16;
            units(128, 64, "min", "m/z");
            b.format = 0x1002;
            break;
        case 3:
            b.dimension = 1;
            b.dataType = kBucketHplcType;
            b.dataSource = 2048;
            units(128, 128, "min", "min");
            b.format = 2;
            break;
        default:
            b.dimension = kind == 1 ? 2 : 1;
            b.dataType = 64;
            b.dataSource = 1;
            units(4, 4, "ppm", "ppm");
            b.format = 2;
            break;
    }
    t->msSource = 2;
    b.delimiter = ' ';
}

// ------------------------------------------------------------ recalculation

namespace {

int ex_method_of_format(int format) {
    // The first bit found decides, so the order of these tests matters when a format has several
    // of them.
    if (format & 0x2000) return kBucketMethodAdvanced;
    if (format & 0x8000) return kBucketMethodPoints;
    if (format & 0x4000) return kBucketMethodVolumes;
    return kBucketMethodRectangular;
}

// Without a current folder the folder is cut from the file, so "/a/b/bucket_table" gives "/a/b". A
// bare file name, or none, gives ".".
std::string ex_folder_of(const DataLocation* l) {
    if (l->current_folder && l->current_folder[0]) return l->current_folder;
    const std::string f = l->current_file ? l->current_file : "";
    const std::size_t slash = f.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : f.substr(0, slash);
}

// A table of location read whole; null after a failure.
std::unique_ptr<BucketTable> ex_read_whole(const DataLocation* location) {
    auto t = bucket_table_new();
    if (!t) return nullptr;
    // Reading takes the location from the table itself, so it has to be copied in first.
    io_location_copy(&t->location, location);
    if (read_bucket_table(t.get()) != 0) return nullptr;
    return t;
}

// Marks in new_table the buckets the user took out of the old table (all
// values 0) and writes it again when any was marked. 0 when nothing had to
// be done, else the result of writing; -1 when a table cannot be read.
int ex_carry_taken_out(const DataLocation* source, const DataLocation* target) {
    auto old_table = ex_read_whole(source);
    auto new_table = old_table ? ex_read_whole(target) : nullptr;
    if (!old_table || !new_table) return -1;
    bool any_old = false;
    for (int b = 0; b < old_table->nBuckets; ++b) {
        // A bucket counts as taken out when no spectrum has a value other than 0 in it; the inner
        // loop stops at the first one that does.
        bool zero = true;
        for (int s = 0; s < old_table->nSpectra && zero; ++s) zero = old_table->data[ex_cell_of(old_table.get(), s, b)] == 0.0;
        // bucketExcluded is 1-based like the index lists, so bucket b is flagged at b + 1.
        old_table->bucketExcluded[static_cast<std::size_t>(b) + 1] = zero ? 1 : 0;
        any_old = any_old || zero;
    }
    if (!any_old) return 0;
    // Cleared first, so that afterwards only flags carried over from the old table are set.
    std::fill(new_table->bucketExcluded.begin(), new_table->bucketExcluded.end(), 0);
    bucket_mark_taken_out(new_table.get(), old_table.get());
    // The old buckets may have no counterpart among the new ones. The table already written is
    // then right as it stands.
    if (std::none_of(new_table->bucketExcluded.begin(), new_table->bucketExcluded.end(), [](int v) { return v != 0; }))
        return 0;
    // Zeros the flagged buckets before writing, so the new folder marks them the same way as the
    // old one did.
    bucket_zero_flagged_buckets(new_table.get());
    char history[kFileNameSize + 96];
    std::snprintf(history, sizeof history, kRecalcHistory, ex_folder_of(source).c_str());
    return write_bucket_table_data(new_table.get(), target, 1, 1, 0, history);
}

}  // namespace

int recalculate_bucket_table(const DataLocation* source, const char* const* paths, const std::int32_t* initial_ids,
                             int id_offset, int n, const DataLocation* target, int keep_old) {
    if (!source || !target || (n > 0 && !paths)) return -1;
    if (source->kind == 1) return -1;  // no database connection: the files cannot be fetched
    auto t = bucket_table_new();
    if (!t) return -1;
    io_location_copy(&t->location, source);
    if (read_bucket_pars(t.get()) != 0) return -1;
    t->titles.clear();
    // These pointers led to the titles just freed, so they must not stay.
    std::fill(t->usedTitles.begin(), t->usedTitles.end(), nullptr);
    // Kept aside because it is still needed after t has been released.
    const int format = t->b->format;
    // A table with variable buckets hands its own buckets to the new calculation as a pattern.
    // Built now, while t still has the descriptors of the source.
    PatternPtr pattern(format & 0x4000 ? buckets_to_pattern(t.get(), 0, nullptr) : nullptr);
    // An advanced table keeps its old spectra even without keep_old; for other formats the caller
    // decides.
    const bool keep = keep_old || (format & 0x2000);
    const int n_kept = keep ? t->nSpectra : 0;
    // A count of 0 makes the append below start a new list instead of extending the old one.
    if (!keep) t->nSpectra = 0;
    if (bucket_append_spectra(t.get(), paths, initial_ids, id_offset, n) != 0) return -1;
    // Switched only after the source has been read, so the new results belong to the target.
    io_location_copy(&t->location, target);
    int rc;
    if (t->b->dataType == kBucketLcmsType) {
        rc = bucket_lcms_table(t.get(), 0, 0);
    } else {
        // Copies of the id columns, so the lists passed in are separate from the table that is
        // being recalculated.
        std::vector<std::int32_t> initial(t->attributes->values[2]), user(t->attributes->values[3]);
        std::vector<const char*> list(t->spectrumPaths.begin(), t->spectrumPaths.end());
        rc = bucket_spectra(t.get(), list.data(), initial.data(), user.data(), t->nSpectra, ex_method_of_format(format),
                            t->b->dimension, pattern.get(), n_kept, 0);
    }
    pattern.reset();
    // Frees this table before ex_carry_taken_out loads the old and the new one whole.
    t.reset();
    if (rc == 0 && (format & 0x2000)) rc = ex_carry_taken_out(source, target);
    // A target of kind 1 is also stored in the database, and only after every earlier step has
    // succeeded. It gets the n paths passed in, not the spectra kept from the source.
    if (rc == 0 && target->kind == 1) rc = bucket_table_store_sql(nullptr, target, paths, n);
    return rc;
}
