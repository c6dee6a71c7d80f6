/*
 * Builds, reads and writes the per-column descriptors of a bucket table: the centre and the two
 * borders of each bucket on one or two axes, plus a label. Regular grids can be derived from the
 * table's parameters alone, so loading falls back to computing them when the description file is
 * absent, and saving recomputes them first. Tables with free-form buckets depend on the stored
 * records. Parameters, nBuckets and location must therefore be set before any of these calls; the
 * result lands in the table's descriptors.
 */
#include "buckets/bucket_descriptors.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "vuvod/bucket_lib.h"
#include "buckets/bucket_table.h"
#include "data/io_base.h"
#include "platform/file_replace.h"
#include "toolkit/err_lib.h"

namespace {

constexpr std::size_t kRecordBytes = sizeof(BucketDescriptor);  // 152

// Centres of one rising axis (LC-MS): k x size + first centre; the last one
// moved into the range's end when it lies beyond it.
std::vector<float> rising_centres(float from, float to, float size, int n, bool report) {
    std::vector<float> c(static_cast<std::size_t>(std::max(n, 0)));
    if (c.empty()) return c;
    // A range no wider than one bucket puts every centre at its middle: from 2 to 5 with size 10
    // gives 3.5.
    if (static_cast<double>(to) - from <= size) {
        std::fill(c.begin(), c.end(), static_cast<float>(from + (static_cast<double>(to) - from) / 2.0));
        return c;
    }
    const auto first = static_cast<float>(from + size / 2.0);
    for (int k = 0; k < n; ++k) c[static_cast<std::size_t>(k)] = static_cast<float>(k * static_cast<double>(size) + first);
    // s is the lower edge of the last bucket, and its centre becomes the middle of what remains up
    // to the range's end. From 0 to 10 with size 4 and n 3, the centres 2, 6, 10 become 2, 6, 9,
    // since s is 8. When the buckets fill the range exactly, the centre keeps its place apart from
    // rounding.
    const auto s = static_cast<float>((n - 1) * static_cast<double>(size) + from);
    const auto moved = static_cast<float>(s + (static_cast<double>(to) - s) / 2.0);
    if (report) {
        std::printf("last time-bucket moved from %f to ", static_cast<double>(c.back()));
        std::printf("%f\n", static_cast<double>(moved));
    }
    c.back() = moved;
    return c;
}

// Time is the outer loop and mass the inner one, so the masses of one time bucket are neighbours
// in the table. Values 0 to 2 hold the mass centre, lower and upper border, values 3 to 5 the same
// for time.
void fill_lcms(const BucketParams& b, std::vector<BucketDescriptor>& d) {
    const std::vector<float> t = rising_centres(b.from[0], b.to[0], b.height, b.nBuckets1, true);
    const std::vector<float> m = rising_centres(b.from[1], b.to[1], b.width, b.nBuckets2, false);
    std::size_t i = 0;
    for (const float tk : t)
        for (const float mj : m) {
            // The product of both axis counts may exceed the declared number of buckets; the
            // surplus is dropped here instead of being written past the end.
            if (i >= d.size()) return;
            double* v = d[i++].values;
            v[0] = mj;
            v[1] = mj - b.width / 2.0;
            v[2] = mj + b.width / 2.0;
            v[3] = tk;
            v[4] = tk - b.height / 2.0;
            v[5] = tk + b.height / 2.0;
        }
}

// Each centre is the previous one plus the bucket size, rounded to float at every step, so
// rounding accumulates along the axis and can differ slightly from a k x size calculation.
void fill_hplc(const BucketParams& b, std::vector<BucketDescriptor>& d) {
    auto c = static_cast<float>(b.from[0] + b.height / 2.0);
    for (BucketDescriptor& e : d) {
        e.values[0] = c;
        e.values[1] = c - b.height / 2.0;
        e.values[2] = c + b.height / 2.0;
        c = static_cast<float>(c + static_cast<double>(b.height));
    }
}

// The axes fall from their high border, so value 1 is the higher border and value 2 the lower, the
// reverse of the LC-MS order. With from 10 and height 0.5 the first centre is 9.75, its borders 10
// and 9.5, and the next centre is 9.25.
void fill_nmr(const BucketParams& b, std::vector<BucketDescriptor>& d) {
    const double hh = b.height / 2.0, hw = b.width / 2.0;
    auto y = [&](int k) { return static_cast<float>((b.from[0] - hh) - k * static_cast<double>(b.height)); };
    auto x = [&](int j) { return static_cast<float>((b.from[1] - hw) - j * static_cast<double>(b.width)); };
    if (b.dimension != 2) {
        for (std::size_t k = 0; k < d.size(); ++k) {
            const double yk = y(static_cast<int>(k));
            d[k].values[0] = yk;
            d[k].values[1] = yk + hh;
            d[k].values[2] = yk - hh;
        }
        return;
    }
    // The gap is given in bucket heights and is turned into axis units for the triangle test.
    const double gap = static_cast<double>(b.gap) * b.height;
    std::size_t i = 0;
    for (int k = 0; k < b.nBuckets1; ++k)
        for (int j = 0; j < b.nBuckets2; ++j) {
            const double yk = y(k), xj = x(j);
            // A bucket left out by the triangle test uses up no descriptor, so i counts kept
            // buckets only and the descriptors stay dense.
            if (!bucket_triangle_keeps(b.triangle, yk, xj, gap)) continue;
            if (i >= d.size()) return;
            double* v = d[i++].values;
            // The second axis (from[1], width) comes first in the record, the first axis (from[0],
            // height) after it.
            v[0] = xj;
            v[1] = xj + hw;
            v[2] = xj - hw;
            v[3] = yk;
            v[4] = yk + hh;
            v[5] = yk - hh;
        }
}

void swap_double(double* v) {
    std::uint64_t bits;
    std::memcpy(&bits, v, 8);
    bits = __builtin_bswap64(bits);
    std::memcpy(v, &bits, 8);
}

std::string description_path(const std::string& folder) {
    std::string p = folder;
    if (!p.empty() && p.back() != '/') p += '/';
    return p + kBucketDescriptionFile;
}

}  // namespace

// Any of the three format bits marks buckets that do not form a regular grid: 0x1002 counts as
// rectangular, 0x3002 does not because it contains 0x2000. A table without parameters gives false.
bool bucket_table_is_rectangular(const BucketTable* t) {
    return t && t->b && (t->b->format & (0x2000 | 0x4000 | 0x8000)) == 0;
}

std::string bucket_table_folder(const BucketTable* t) {
    if (!t) return {};
    if (t->location.current_folder && t->location.current_folder[0]) return t->location.current_folder;
    const std::string file = t->location.current_file ? t->location.current_file : "";
    const std::size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

namespace {

// The axis counts of an LC-MS table follow from its ranges and bucket
// sizes; neither can exceed the number of buckets the table declares (a
// huge range in a damaged information file would otherwise size the axes).
bool lcms_axes_fit(const BucketTable* t) {
    const BucketParams& b = *t->b;
    // Each axis is checked alone, not the product: with 12 declared buckets, 4 x 3 passes and so
    // does 12 x 12, which fill_lcms then cuts at 12. Other data types pass unchecked.
    if (b.dataType != kBucketLcmsType || (b.nBuckets1 <= t->nBuckets && b.nBuckets2 <= t->nBuckets)) return true;
    const std::string file = t->location.current_file ? std::string(t->location.current_file) + ".pars" : "";
    char text[200];
    std::snprintf(text, sizeof text, "\nthe ranges give %d x %d buckets, the table holds %d", b.nBuckets1,
                  b.nBuckets2, t->nBuckets);
    msg_info((file + text).c_str());
    return false;
}

}  // namespace

// Works on a local vector that replaces the table's descriptors only when complete; a failed size
// check or allocation leaves them empty, not stale.
int bucket_descriptors_compute(BucketTable* t) {
    if (!t || !t->b) return -1;
    if (!lcms_axes_fit(t)) {
        t->descriptors = {};
        return -1;
    }
    std::vector<BucketDescriptor> d;
    if (!bucket_vector_alloc(d, static_cast<std::uint64_t>(std::max(t->nBuckets, 0)))) {
        t->descriptors = {};
        msg_info("Not enough memory for bucketItems");
        return -1;
    }
    if (t->b->dataType == kBucketLcmsType) fill_lcms(*t->b, d);
    else if (t->b->dataType == kBucketHplcType) fill_hplc(*t->b, d);
    else fill_nmr(*t->b, d);
    t->descriptors = std::move(d);
    return 0;
}

int bucket_descriptors_load(BucketTable* t) {
    if (!t || !t->b) return -1;
    // Cleared before anything can fail, so after an error the table holds no descriptors of an
    // earlier load.
    t->descriptors = {};
    const std::string path = description_path(bucket_table_folder(t));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        // Without the file only a regular grid can be rebuilt from the parameters; for other
        // tables the borders are lost and the load fails.
        if (!bucket_table_is_rectangular(t)) {
            const std::string text = "Error opening file\n" + path + "\nbucket table calculated with old VEXA ?";
            msg_info(text.c_str());
            return -1;
        }
        return bucket_descriptors_compute(t);
    }
    const std::uint64_t n = static_cast<std::uint64_t>(std::max(t->nBuckets, 0));
    const std::uint64_t size = n * kRecordBytes;
    // A file shorter than the declared records cannot hold them: refused
    // before the records are allocated.
    struct stat st{};
    if (::fstat(fileno(f), &st) != 0 || static_cast<std::uint64_t>(st.st_size) < size) {
        std::fclose(f);
        file_error("Error reading title file from dynamic table", path.c_str());
        return -1;
    }
    std::unique_ptr<unsigned char[]> bytes;
    std::vector<BucketDescriptor> d;
    if (bucket_alloc_fits(size) && bucket_vector_alloc(d, n)) {
        try {
            bytes = std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(size));
        } catch (const std::bad_alloc&) {
        }
    }
    // Covers a refused size as well as either failed allocation, since bytes stays null in all
    // three cases.
    if (!bytes) {
        std::fclose(f);
        msg_info("Can't get memory for bucket description");
        return -1;
    }
    const std::size_t got = size == 0 ? 0 : std::fread(bytes.get(), 1, static_cast<std::size_t>(size), f);
    std::fclose(f);
    if (got != size) {
        file_error("Error reading title file from dynamic table", path.c_str());
        return -1;
    }
    // The byte order comes from the parameters, which must be read before this call. Only the
    // doubles are swapped; the label is copied as plain bytes.
    const bool swap = t->b->byteOrder != io_host_byte_order();
    for (std::size_t i = 0; i < d.size(); ++i) {
        const unsigned char* r = bytes.get() + i * kRecordBytes;
        std::memcpy(d[i].values, r, sizeof d[i].values);
        std::memcpy(d[i].label, r + sizeof d[i].values, sizeof d[i].label);
        if (swap)
            for (double& v : d[i].values) swap_double(&v);
    }
    t->descriptors = std::move(d);
    return 0;
}

int bucket_descriptors_save(BucketTable* t, const char* folder) {
    if (!t || !t->b) return -1;
    // Regular grids are recomputed, overwriting the descriptors in memory, so the file agrees with
    // the current parameters. Other tables must already hold at least nBuckets descriptors.
    if (bucket_table_is_rectangular(t) && bucket_descriptors_compute(t) != 0) return -1;
    const std::string path = description_path(folder && folder[0] ? std::string(folder) : bucket_table_folder(t));
    const std::size_t n = static_cast<std::size_t>(std::max(t->nBuckets, 0));
    if (t->descriptors.size() < n) {
        file_error("Error writing title file of dynamic table", path.c_str());
        return -1;
    }
    // Records are written in host byte order without a swap, so the parameters stored with them
    // must name the host's order, or a later load would swap wrongly.
    std::string bytes(n * kRecordBytes, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        char* r = bytes.data() + i * kRecordBytes;
        std::memcpy(r, t->descriptors[i].values, sizeof t->descriptors[i].values);
        std::memcpy(r + sizeof t->descriptors[i].values, t->descriptors[i].label, sizeof t->descriptors[i].label);
    }
    FileReplacement out;
    if (out.open(path) != 0) {
        file_error("Error opening title file of dynamic table", path.c_str());
        return -1;
    }
    if (out.write(bytes.data(), bytes.size()) != 0 || out.commit() != 0) {
        file_error("Error writing title file of dynamic table", path.c_str());
        return -1;
    }
    return 0;
}
