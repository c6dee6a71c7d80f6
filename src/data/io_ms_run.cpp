// Conversion of LC-MS runs into 2D data sets.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <span>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "data/axis_units.h"
#include "data/netcdf_runtime.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_base_2.h"
#include "data/io_ms.h"
#include "data/io_ms_internal.h"
#include "data/io_read.h"
#include "data/region.h"
#include "data/services.h"
#include "data/list_sorts.h"
#include "data/ms_xml_peaks.h"
#include "data/hlist_file.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/file_replace.h"
#include "toolkit/l_proc_lib.h"

using namespace ms_detail;

// ================================================================ opening and walking runs

namespace ms_detail {

// The returned pointer owns the stream and closes it by itself. It is empty when the open fails,
// and the message has then been shown, so callers only need to return an error.
FilePtr open_text(const char* name) {
    FilePtr f(std::fopen(name, "r"), &std::fclose);
    if (!f) {
        const std::string text = std::string(name) + " could not be opened for r access";
        msg_info(text.c_str());
    }
    return f;
}

void OpenRun::close() {
    ascii.reset();
    nc.close();
}

// Moves past scan s without keeping its points. A text run can only be passed by parsing, so the
// reader is called with room for 0 points; a netCDF run just moves the offset on, with a negative
// count taken as 0.
void OpenRun::skip(const MsScanTable& t, int s) {
    if (ascii) {
        (void)ms_ascii_read_scan_points(ascii.get(), profile, step, &masses, &intensities, 0);
    } else {
        offset += std::max(0, t.scan_points[s]);
    }
}

// Reads the scan at the current position, which is not looked up from s. Scans must therefore be
// read or skipped one after another from scan 0, or the points of another scan are returned. A
// failure shows its message and gives -1.
int OpenRun::read(const MsScanTable& t, int s) {
    const int n = t.scan_points[s];
    if (ascii) {
        if (ms_ascii_read_scan_points(ascii.get(), profile, step, &masses, &intensities, n) != 0) {
            file_error("error reading LC-MS spectrum", name);
            return -1;
        }
        return 0;
    }
    const int status = ms_cdf_read_scan_points(nc.id, mass_var, intensity_var, &masses, &intensities, offset, n);
    if (status != NC_NOERR) {
        nc_message(status);
        return -1;
    }
    // Moved on only after a good read, so the offset stays the sum of the point counts of the
    // scans passed so far.
    offset += n;
    return 0;
}

// Opens the run and, if a table is given, fills it from the file. Pass null when the scan table is
// already at hand. start_points must follow before any scan is read or skipped.
int open_run(const char* name, int kind, OpenRun* run, MsScanTable* table) {
    run->name = name;
    if (kind == kMsKindAscii) {
        run->ascii = open_text(name);
        if (!run->ascii) return -1;
    } else if (kind == kMsKindCdf) {
        const int status = netcdf_rt::nc_open(name, NC_NOWRITE, &run->nc.id);
        if (status != NC_NOERR) {
            // A failed open must not leave a stale id in the run.
            run->nc.id = -1;
            nc_message(status);
            return -1;
        }
    } else {
        return -1;
    }
    if (table && ms_read_scan_table(kind, run->ascii.get(), run->nc.id, table, nullptr, nullptr, nullptr) != 0) {
        run->close();
        return -1;
    }
    return 0;
}

// Puts the run at scan 0. The text stream is rewound because reading the scan table in open_run
// has already moved it; a netCDF run needs its two variable ids and offset 0.
int start_points(OpenRun* run, int profile, double step) {
    run->profile = profile;
    run->step = step;
    run->offset = 0;
    if (run->ascii) {
        std::rewind(run->ascii.get());
        return 0;
    }
    if (ms_read_mass_intensity(run->nc.id, &run->mass_var, &run->intensity_var) != 0) {
        run->nc.release();  // closed by ms_read_mass_intensity
        return -1;
    }
    return 0;
}

// Gives the bin nearest to a time: with from 10 and factor 2, time 11.3 lies at 2.6 and goes to
// bin 3. A time before from, or one that is not a number, gives kBinBefore. The upper limit keeps
// the cast within the range of int.
int time_bin(double time, double from, double factor) {
    const double position = (time - from) * factor;
    if (!(position >= 0.0)) return kBinBefore;
    return static_cast<int>(std::min(position + 0.5, 2147483647.0));
}

// Calls on_scan for the scans that fall into bins 0 to bins - 1. When run is given, scans before
// the range are skipped here, but on_scan must read each scan it gets, or the run falls out of
// step. A result other than 0 ends the walk and is returned; run may be null to walk the table
// alone.
int walk_scans(const MsScanTable& t, OpenRun* run, double from, double factor, int bins,
               const std::function<int(int, int)>& on_scan) {
    for (int s = 0; s < t.scan_count; ++s) {
        const int bin = time_bin(t.scan_time[s], from, factor);
        if (bin == kBinBefore) {
            if (run) run->skip(t, s);
            continue;
        }
        // The first scan past the last bin ends the walk, so the scans are expected in order of
        // time.
        if (bin >= bins) break;
        if (const int rc = on_scan(s, bin); rc != 0) return rc;
    }
    return 0;
}

// Repeats the row choice of convert_scans without reading points. The result has one entry for
// each scan, and -1 marks scans that add nothing to the matrix.
std::vector<int> conversion_rows(const MsScanTable& t, const Geometry& g) {
    std::vector<int> rows(static_cast<std::size_t>(std::max(t.scan_count, 0)), -1);
    int last = 0;
    (void)walk_scans(t, nullptr, g.time_from, g.row_factor, g.rows, [&](int s, int bin) {
        // A row once left is not opened again, so a bin that goes back counts for the latest row:
        // bins 0, 2, 1 give rows 0, 2, 2. MS/MS scans move the row on too, although their own
        // entry stays -1.
        last = std::max(last, bin);
        if (t.scan_level[s] < 2) rows[static_cast<std::size_t>(s)] = last;
        return 0;
    });
    return rows;
}

void add_points_to_row(const Geometry& g, std::span<const double> masses, std::span<const double> intensities,
                       bool cleaned, std::span<std::int32_t> row, const std::function<void(double, double)>& kept) {
    const std::size_t n = std::min(masses.size(), intensities.size());
    // The smaller of both sizes is the limit, so the index below stays inside the row even if it
    // is shorter than the geometry says.
    const double columns = std::min<double>(g.columns, static_cast<double>(row.size()));
    for (std::size_t i = 0; i < n; ++i) {
        const double m = masses[i];
        const double intensity = intensities[i];
        if (cleaned && intensity < 0.0) continue;  // removed by the clean-up
        const double cpos = (m - g.mass_from) * g.column_factor + 0.5;
        // Tested before the cast to an index; the negated form also turns away a position that is
        // not a number.
        if (!(cpos >= 0.0) || cpos >= columns) continue;
        std::int32_t& cell = row[static_cast<std::size_t>(cpos)];
        // The fraction of the intensity is cut off for the matrix, while kept receives the full
        // value.
        cell = saturating_add(cell, truncate_i32(intensity));
        if (kept) kept(m, intensity);
    }
}

}  // namespace ms_detail

namespace {

// Removes what a failed conversion wrote.
void remove_conversion(const std::string& data) {
    ::unlink(data.c_str());
    for (const char* ext : {"pars", "hl", "vl", "fb"}) ::unlink(make_companion_name(data, ext).c_str());
}

}  // namespace

// Fills both lists in step, so entry k of one belongs to entry k of the other. Entry 0 holds the
// count and the peaks start at 1. The peaks are sorted in place, which changes the caller's order.
int ms_peaks_to_hlist(std::span<MsPeakEntry> peaks, int count, std::span<UserPeak> hl, std::span<VolumeRecord> vl,
                      double row_factor, double time_from, double column_factor, double mass_from) {
    std::fill(hl.begin(), hl.end(), UserPeak{});
    std::fill(vl.begin(), vl.end(), VolumeRecord{});
    if (hl.empty() || vl.empty()) return 0;
    count = std::clamp<int>(count, 0, static_cast<int>(peaks.size()));
    // Sorting comes before the cut to n, so intensity decides which peaks are kept.
    if (count > 1) qsort_ms_peaks_by_intensity(peaks.data(), 0, count - 1);
    int n = std::min(count, kMsMax2dPeaks);
    // One slot is taken by entry 0: a list of 8 entries holds at most 7 peaks.
    n = std::min<int>(n, static_cast<int>(hl.size()) - 1);
    n = std::min<int>(n, static_cast<int>(vl.size()) - 1);
    for (int k = 0; k < n; ++k) {
        const MsPeakEntry& p = peaks[k];
        UserPeak& u = hl[k + 1];
        u.number = static_cast<int16_t>(k + 1);
        u.kind = 1;
        u.value = 1.0f;
        u.value2 = 1.0f;
        // Positions count from 1 and keep their fraction: with time_from 10 and row_factor 2, a
        // peak at 11.5 gets 4.0. w1 lies along the rows (time), w2 along the columns (mass).
        u.w1 = static_cast<float>((p.retention_time - time_from) * row_factor + 1.0);
        u.w2 = static_cast<float>((p.mass - mass_from) * column_factor + 1.0);
        std::snprintf(u.name, sizeof u.name, "%d: %.4f", k, p.mass);
        VolumeRecord& v = vl[k + 1];
        v.intensity = static_cast<float>(p.intensity);
        v.volume = static_cast<float>(p.intensity);
    }
    hl[0].number = static_cast<int16_t>(n);
    vl[0].mark = 2;
    vl[0].count = static_cast<int16_t>(n);
    return 0;
}

// Creates an empty file named marker in the directory of the run. A file already there is left as
// it is, and a failed create is passed over silently because nothing is returned.
void ms_create_marker_file(const char* ms_name, const char* marker) {
    if (!ms_name || !marker || !*marker) return;
    char dir[kFbPathSize * 2] = {};
    path_split_default(ms_name, dir, sizeof dir, nullptr, 0);
    const std::string path = std::string(dir) + "/" + marker;
    if (file_exists(path.c_str()) == 0) return;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
}

int ms_write_peak_lists(SpectrumHeader* header, std::span<const UserPeak> hl, std::span<const VolumeRecord> vl) {
    if (!header) return -1;
    // Cleared before writing, so the header does not carry the marks of earlier lists into the two
    // calls below.
    header->status_bits &= ~(kFbStatusHl | kFbStatusVl);
    if (append_hlist(header, hl, 0) != 0) return -1;
    if (write_vlist(header, vl) < 0) return -1;
    return 0;
}

namespace {

constexpr const char* kConvertingText = "converting MS...";

// One conversion of a run into "<ms>.2rr": the lists, the two rows held in
// memory and the data file being written.
struct Conversion {
    const char* ms_name = nullptr;
    std::string data;  // "<ms>.2rr"
    double threshold = 0.0;
    int cleanup = 0;
    Geometry g;
    std::vector<UserPeak> hl;
    std::vector<VolumeRecord> vl;
    std::vector<MsPeakEntry> peaks;
    std::vector<int32_t> row_sum;   // the row begun last
    std::vector<int32_t> zero_row;
    // Index of the row held in row_sum, which is not yet on disk. Between calls of begin_row it
    // equals rows_written, since all rows before it have been written.
    int last_row = 0;
    // Largest intensity of the points put into a column, whether above the threshold or not; the
    // contour levels are taken from it.
    double largest = 0.0;
    int fd = -1;
    int rows_written = 0;

    Conversion() = default;
    // Two copies would own the same descriptor and close it twice.
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;
    // Covers the early returns; after finish_rows fd is -1 and nothing is left to close.
    ~Conversion() { close_data(); }
    void close_data() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int write_row(const std::vector<int32_t>& row) {
        if (fd_write_all(fd, row.data(), row.size() * sizeof(int32_t)) != 0) return -1;
        ++rows_written;
        return 0;
    }
    // Writes the row begun last and zero rows up to row, which is begun.
    int begin_row(int row) {
        // Needs row > last_row. With last_row 2 and row 5, this writes row 2, then zero rows 3 and
        // 4, and clears the buffer for row 5, so the file has no gaps.
        if (write_row(row_sum) != 0) return -1;
        for (int r = last_row + 1; r < row; ++r)
            if (write_row(zero_row) != 0) return -1;
        std::fill(row_sum.begin(), row_sum.end(), 0);
        last_row = row;
        return 0;
    }
    int no_memory() const {
        char text[512];
        std::snprintf(text, sizeof text, "Can't get %d bytes of memory\n(%s)", static_cast<int>(kMsPeakFileLimit),
                      ms_name);
        msg_info(text);
        return -1;
    }
};

// The hypothesis and volume buffers and room for the peaks. 0 or -1.
int allocate_lists(Conversion* c) {
    try {
        c->hl.assign(kHlistCapacity, UserPeak{});
        c->vl.assign(kHlistCapacity, VolumeRecord{});
        // Only a first reservation; convert_scans lets the vector grow up to its own limit.
        c->peaks.reserve(65536);
    } catch (const std::bad_alloc&) {
        return c->no_memory();
    }
    return 0;
}

// Names the data set, writes its scan table, computes the geometry and sets
// up the header and the MS/MS header. 0, or -1 (the scan table removed).
int start_data_set(Conversion* c, SpectrumHeader* header, DataSetMSView* ms) {
    const MsScanTable& t = *ms->scans;
    // The terminating zero must fit as well, so a name as long as the field is already refused.
    if (c->data.size() >= sizeof header->path) {
        file_error("Can't create 2rr file to store mass spectrum", c->data.c_str());
        return -1;
    }
    // The scan table is written through a view whose header carries the new path. If the caller's
    // view has no header, the separate one takes its place.
    SpectrumHeader* slot = ms->header ? ms->header : header;
    str_copy_n(slot->path, c->data.c_str(), sizeof slot->path);
    DataSetMSView view{slot, ms->msms_header, ms->scans};
    if (ms_write_scan_table(&view) < 0) return -1;

    c->g = run_geometry(t, true);
    const Geometry& g = c->g;
    if (g.columns < 1) {
        file_error("error reading LC-MS spectrum", c->ms_name);
        // The scan table is on disk by now, so failures from here on must remove it.
        remove_conversion(c->data);
        return -1;
    }
    try {
        c->row_sum.assign(static_cast<std::size_t>(g.columns), 0);
        c->zero_row.assign(static_cast<std::size_t>(g.columns), 0);
    } catch (const std::bad_alloc&) {
        remove_conversion(c->data);
        return out_of_memory();
    }
    *header = SpectrumHeader{};
    fb_init_2d_ppm(header, c->data.c_str(), kDataLcMs, g.rows, g.columns, g.time_from, g.time_to, g.mass_from,
                   g.mass_to);
    if (ms->msms_header) {
        *ms->msms_header = *header;
        ms->msms_header->SI[0] = t.msn_count;
        // Splits the width of the first axis evenly over the MSn count: width 600 and count 3 give
        // 200. A count of 0 is left out to avoid the division.
        if (t.msn_count != 0) ms->msms_header->low_edge[2] = header->width[0] / t.msn_count;
    }
    return 0;
}

// Adds the scans of the run to the rows of the data file, keeping the points
// above the threshold as peaks. 0 or -1 (message shown).
int convert_scans(Conversion* c, OpenRun* run, const MsScanTable& t) {
    show_progress(kConvertingText, 0, t.scan_count);
    bool short_of_memory = false;
    // Makes the callback for one scan, which adds that scan's time to the points it is given.
    auto keep_peak = [&](int s) {
        return [c, &t, s, &short_of_memory](double mass, double intensity) {
            // Comes before the test below, so weak points and points beyond the peak limit still
            // count for the largest value.
            if (intensity > c->largest) c->largest = intensity;
            // Once the buffer limit is reached, further peaks are dropped without an error; their
            // intensities are still in the matrix.
            if (static_cast<int>(c->peaks.size()) >= kMsPeakBufferMax - 1 || !(intensity > c->threshold)) return;
            try {
                c->peaks.push_back(MsPeakEntry{mass, t.scan_time[s], intensity});
            } catch (const std::bad_alloc&) {
                // The callback has no result, so the failure is kept in a flag and reported when
                // the scan is done.
                short_of_memory = true;
            }
        };
    };
    const int rc = walk_scans(t, run, c->g.time_from, c->g.row_factor, c->g.rows, [&](int s, int row) {
        if (s > 0 && s % 50 == 0) show_progress(kConvertingText, s, t.scan_count);
        // Done before the scan level is looked at, so an MS/MS scan can also begin a row.
        // conversion_rows relies on this order. A row number that is not higher adds to the row
        // already begun.
        if (row > c->last_row && c->begin_row(row) != 0) {
            file_error("Error while writing 2rr file", c->data.c_str());
            return -1;
        }
        // MS/MS scans are read too, because the run must move past their points before the next
        // scan.
        if (run->read(t, s) != 0) return -1;
        if (t.scan_level[s] >= 2) return 0;  // MS/MS scans add nothing
        // Works on the lists in place. Passing the clean-up flag on to add_points_to_row makes it
        // leave out points with a negative intensity.
        if (c->cleanup) ms_cleanup_mass_list(run->masses, run->intensities, run->points(), c->threshold);
        add_points_to_row(c->g, run->masses, run->intensities, c->cleanup != 0, c->row_sum, keep_peak(s));
        return short_of_memory ? c->no_memory() : 0;
    });
    if (rc != 0) show_progress("", t.scan_count, t.scan_count);
    return rc;
}

// The row begun last, then zero rows up to the number the header declares.
// A short write: "Error while writing 2rr file", -1.
int finish_rows(Conversion* c) {
    // The last row is still in memory, as begin_row writes a row only when the next one starts.
    // With 5 rows declared and row 2 begun last, row 2 and zero rows 3 and 4 are written here.
    bool short_write = c->write_row(c->row_sum) != 0;
    while (!short_write && c->rows_written < c->g.rows) short_write = c->write_row(c->zero_row) != 0;
    // A write error may show up only on close, so its result counts too. fd is then set to -1 to
    // keep the destructor from closing it again.
    if (::close(c->fd) != 0) short_write = true;
    c->fd = -1;
    if (short_write) {
        msg_info("Error while writing 2rr file");
        return -1;
    }
    return 0;
}

// The lists, the contour levels, the layout and the header. 0 or -1.
int write_lists_and_header(Conversion* c, SpectrumHeader* header) {
    if (ms_write_peak_lists(header, c->hl, c->vl) != 0) return -1;
    // The 16 levels start at a thousandth of the largest intensity and grow by half, with
    // fractions cut off: 100000 gives 100, 150, 225, 337 and so on.
    int32_t level = truncate_i32(0.001 * c->largest);
    for (int k = 0; k < 16; ++k) {
        header->display_ints[k] = level;
        level = truncate_i32(level * 1.5);
    }
    header->XDIM[0] = 1;
    header->XDIM[1] = c->g.columns;
    header->DataTypeCode = kDataLcMsNew;
    fb_derive(header);
    return fb_write(header);
}

}  // namespace

// Returns 0 with the header filled, or -1. The order matters: the scan table gives the geometry,
// the geometry gives the step for reading points, and the data file is created only after both.
int ms_convert_to_2rr(const char* ms_name, SpectrumHeader* header, DataSetMSView* ms, double threshold,
                      const char* marker, int cleanup) {
    if (!ms_name || !header || !ms || !ms->scans) return -1;
    const int kind = ms_file_kind(ms_name);
    if (kind != kMsKindAscii && kind != kMsKindCdf) return -1;
    // An earlier conversion that is found is used as it is; threshold, marker and clean-up then
    // have no effect.
    if (ms_find_converted(ms_name, header, ms, nullptr, nullptr, nullptr, nullptr, 2) == 0) return 0;

    const MsScanTable& t = *ms->scans;
    Conversion c;
    c.ms_name = ms_name;
    c.data = std::string(ms_name) + ".2rr";
    c.threshold = threshold;
    c.cleanup = cleanup;
    if (allocate_lists(&c) != 0) return -1;
    OpenRun run;
    if (open_run(ms_name, kind, &run, ms->scans) != 0) {
        header->SI[0] = header->SI[1] = 0;
        return -1;
    }
    if (start_data_set(&c, header, ms) != 0) return -1;
    // The step is the mass width of one column: a column_factor of 20 gives 0.05.
    if (start_points(&run, t.spectrum_type, 1.0 / c.g.column_factor) != 0) {
        remove_conversion(c.data);
        return -1;
    }
    c.fd = io_open_create(c.data.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
    if (c.fd < 0) {
        file_error("Can't create 2rr file to store mass spectrum", c.data.c_str());
        remove_conversion(c.data);
        return -1;
    }
    if (convert_scans(&c, &run, t) != 0) {
        c.close_data();
        remove_conversion(c.data);
        return -1;
    }
    // All points are in the matrix or the peak list now, so the run is no longer needed.
    run.close();
    ms_peaks_to_hlist(c.peaks, static_cast<int>(c.peaks.size()), c.hl, c.vl, c.g.row_factor, c.g.time_from,
                      c.g.column_factor, c.g.mass_from);
    c.peaks = {};
    show_progress("converting ...", t.scan_count, t.scan_count);

    if (finish_rows(&c) != 0 || write_lists_and_header(&c, header) != 0) {
        remove_conversion(c.data);
        return -1;
    }
    // The caller may have passed two different headers; both must describe the finished data set.
    if (ms->header && ms->header != header) *ms->header = *header;
    if (marker) ms_create_marker_file(ms_name, marker);
    return 0;
}

// Accepts a run or a directory; for a directory the first "*.ascii" file listed is converted and
// the others are left alone. out receives the data set's path only on success.
int ms_import_ascii_dir(const char* name, char* out, std::size_t out_size, double threshold, int cleanup) {
    if (!name) return -1;
    std::string run = name;
    const int dir = path_is_directory(name);
    if (dir < 0 && ms_file_kind(name) == kMsKindAscii) return dir;
    if (dir == 1) {
        std::vector<std::string> found;
        (void)io_list_dir_pattern(name, "*.ascii", &found, -1, kListFiles);
        if (found.empty()) return -1;
        run = std::string(name) + "/" + found[0];
    }
    SpectrumHeader header{};
    MsScanTable table;
    DataSetMSView view{&header, nullptr, &table};
    const int rc = ms_convert_to_2rr(run.c_str(), &header, &view, threshold, "keltaMS", cleanup);
    ms_free_buffers(&table);
    if (rc == 0 && out && out_size > 0) str_copy_n(out, header.path, out_size);
    return rc;
}

namespace {

// Atomic, so the converter can be exchanged while another thread is loading it.
std::atomic<MsXmlConverter> g_ms_xml_converter{&getMSxml};

}  // namespace

// Returns the converter used until now, so a caller can put it back later. Null selects getMSxml
// again.
MsXmlConverter ms_xml_set_converter(MsXmlConverter converter) {
    return g_ms_xml_converter.exchange(converter ? converter : &getMSxml);
}

// Works out a grid that encloses all peaks and hands it to the current converter as text
// arguments. out is filled only when the converter returns 0.
int ms_xml_peaklist_to_2rr(const char* xml_name, char* out, std::size_t out_size) {
    if (!xml_name) return -1;
    double t0 = 0.0, t1 = 0.0, m0 = 0.0, m1 = 0.0;
    if (ms_xml_peak_ranges(xml_name, &t0, &t1, &m0, &m1) != 0) return -1;
    // The ranges are widened to whole units: masses 100.4 to 500.2 become 100 to 501, which is 401
    // times kMsPointsPerMass. Times 0.3 to 12.1 become 0 to 13, with 60 points per unit, so 780.
    const double mass_points = (std::ceil(m1) - std::floor(m0)) * kMsPointsPerMass;
    const double time_points = (std::ceil(t1) - std::floor(t0)) * 60.0;
    // Written as a negated test so that ranges that are not numbers are refused too.
    if (!(mass_points >= 1.0 && time_points >= 1.0)) return -1;
    // The grid is held whole by the converter: no more time bins than a run
    // conversion makes, no more mass bins than a 2D axis may have.
    if (time_points > kMsMaxTimeRows || mass_points > static_cast<double>(kIoMaxAxisPoints)) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "peak list needs %.0f time points x %.0f mass points, at most %d x %lld can be converted",
                      time_points, mass_points, kMsMaxTimeRows, static_cast<long long>(kIoMaxAxisPoints));
        file_error(text, xml_name);
        return -1;
    }
    std::string xml = xml_name;
    const std::size_t sep = xml.find_last_of("/\\");
    // Keeps the separator at the end: "a/b.xml" gives "a/", a bare name gives "./".
    const std::string folder = sep == std::string::npos ? std::string("./") : xml.substr(0, sep + 1);
    char texts[6][64];
    std::snprintf(texts[0], sizeof texts[0], "%f", std::floor(m0));
    std::snprintf(texts[1], sizeof texts[1], "%f", std::ceil(m1));
    std::snprintf(texts[2], sizeof texts[2], "%d", static_cast<int>(mass_points));
    std::snprintf(texts[3], sizeof texts[3], "%f", std::floor(t0));
    std::snprintf(texts[4], sizeof texts[4], "%f", std::ceil(t1));
    std::snprintf(texts[5], sizeof texts[5], "%d", static_cast<int>(time_points));
    const char* args[9] = {"", xml.c_str(), folder.c_str(), texts[0], texts[1], texts[2], texts[3], texts[4], texts[5]};
    // The count of 8 leaves out the empty entry at index 0, as the arguments proper start at 1.
    const int rc = g_ms_xml_converter.load()(8, args);
    if (rc == 0 && out && out_size > 0) std::snprintf(out, out_size, "%s.2rr", xml_name);
    return rc;
}

// Builds the header of a run from its scan table alone; no points are read and no file is written.
int ms_run_header(SpectrumHeader* header, const char* ms_name) {
    if (!header || !ms_name) return -1;
    *header = SpectrumHeader{};
    const int kind = ms_file_kind(ms_name);
    if (kind != kMsKindAscii && kind != kMsKindCdf) return -1;
    MsScanTable table;
    {
        OpenRun run;
        if (open_run(ms_name, kind, &run, &table) != 0) return -1;
    }
    const Geometry g = run_geometry(table, false);
    ms_free_buffers(&table);
    fb_init_2d_ppm(header, ms_name, kDataLcMs, g.rows, g.columns, g.time_from, g.time_to, g.mass_from, g.mass_to);
    return 0;
}

// ================================================================ rows of a converted run

namespace {

// Lists the MS/MS scans that follow the current scan up to the next scan of
// its level, with their precursor m/z and its point on the data set's axis.
void list_msms_children(const SpectrumHeader* h, MsScanTable* t) {
    const int cur = t->current_scan;
    t->msms_child_count = 0;
    for (int s = cur + 1; s < t->scan_count; ++s) {
        // With levels 1, 2, 3, 2, 1 and scan 0 current, scans 1 and 3 are listed, scan 2 is passed
        // over as a level deeper, and scan 4 ends the search.
        if (t->scan_level[s] == t->scan_level[cur]) break;
        if (t->scan_level[s] != t->scan_level[cur] + 1 || t->msms_child_count >= kMsMaxMsmsChildren) continue;
        MsMsmsChild& c = t->msms_children[t->msms_child_count++];
        c.scan = s;
        // The precursor is the last field of the description split at '-' and '>'.
        double precursor = 0.0;
        const std::string& d = t->scan_text[s];
        // Trailing separators are dropped first, then the field before them is taken: both
        // "500.25->120.5" and "500.25->120.5->" give 120.5. Text that is not a number gives 0.
        std::size_t end = d.size();
        while (end > 0 && (d[end - 1] == '-' || d[end - 1] == '>')) --end;
        std::size_t begin = end;
        while (begin > 0 && d[begin - 1] != '-' && d[begin - 1] != '>') --begin;
        if (!to_double(std::string_view(d).substr(begin, end - begin), &precursor)) precursor = 0.0;
        c.precursor = static_cast<float>(precursor);
        c.point = 0;
        const int axis = h->dim_code == 2 ? 2 : 1;
        float p = 0.0f;
        // The point stays 0 when the value can't be converted; the limits keep the cast within
        // int.
        if (unit_value_to_point(h, axis, c.precursor, &p) == 0 && std::isfinite(p))
            c.point = static_cast<int>(std::clamp(std::floor(p + 0.5), -2147483648.0, 2147483647.0));
    }
}

// One row of the 2rr at full resolution.
int read_matrix_row(SpectrumHeader* h, int row, std::span<std::int32_t> buffer) {
    const int fd = io_open_2d_data(h);
    if (fd < 0) return -1;
    const int dim = h->dim_code;
    // The reader works from the header, so it is set to 2D and full width for this call. dim_code
    // is put back whatever the result; reduced_size is left to the caller.
    h->dim_code = 2;
    h->reduced_size[0] = 1;
    h->reduced_size[1] = h->SI[1];
    // Regions count from 1, rows from 0: row 4 is read as 5 to 5.
    const Region region{row + 1, row + 1, 1, h->SI[1]};
    const int rc = io_read_2d_submatrices(h, &region, fd, buffer, nullptr);
    h->dim_code = dim;
    ::close(fd);
    return rc;
}

// The points of scan s read from the run itself (the data file's name
// without ".2rr"), put into columns as the conversion does.
int read_run_scan(const SpectrumHeader* h, const MsScanTable& t, const Geometry& g, int s,
                  std::span<std::int32_t> buffer) {
    // The path may fill its field without a terminating zero, so its length is bounded and the
    // zero is added here.
    std::vector<char> name(h->path, h->path + strnlen(h->path, sizeof h->path));
    name.push_back('\0');
    strip_companion_suffix(name.data(), "2rr");
    OpenRun run;
    if (open_run(name.data(), ms_file_kind(name.data()), &run, nullptr) != 0) return -1;
    if (start_points(&run, t.spectrum_type, 1.0 / g.column_factor) != 0) return -1;
    // The run can only be read forwards, so all scans before s are passed first; the cost grows
    // with s.
    for (int k = 0; k < s; ++k) run.skip(t, k);
    if (run.read(t, s) != 0) return -1;
    // Cleared only after a good read, so a failure leaves the buffer untouched.
    std::fill(buffer.begin(), buffer.end(), 0);
    add_points_to_row(g, run.masses, run.intensities, false, buffer);
    return 0;
}

}  // namespace

// Returns the current scan as one matrix row and refreshes the list of its MS/MS children on the
// way. The buffer needs at least SI[1] entries, and only those are written for a converted run.
int ms_read_scan_row(DataSetMSView* ms, std::span<std::int32_t> buffer) {
    if (!ms || !ms->header || !ms->scans) return -1;
    SpectrumHeader* h = ms->header;
    MsScanTable& t = *ms->scans;
    if (t.source == kMsSourceSingle) return io_read_1d(h, buffer);
    const int cur = t.current_scan;
    if (cur < 0 || cur >= t.scan_count || static_cast<std::size_t>(t.scan_count) > t.scan_level.size())
        return -1;
    list_msms_children(h, &t);
    if (h->SI[0] < 1 || h->SI[1] < 1 || buffer.size() < static_cast<std::size_t>(h->SI[1])) return -1;

    // The conversion's rows over the header's number of rows.
    Geometry g = run_geometry(t, true);
    // With a different number of columns the computed geometry does not belong to this data set,
    // and points would land in wrong columns.
    if (g.columns != h->SI[1]) return -1;
    if (g.rows != h->SI[0]) {
        const double length = g.time_to - g.time_from;
        g.rows = h->SI[0];
        // Fits the time scale to the rows the file has: 101 rows over a length of 50 give a factor
        // of 2. One row or no length gives 0, which puts scans into row 0.
        g.row_factor = (g.rows > 1 && length > 0.0) ? (g.rows - 1) / length : 0.0;
    }
    const std::vector<int> rows = conversion_rows(t, g);
    const int row = rows[static_cast<std::size_t>(cur)];
    // A row that holds this scan alone is read from the 2rr; a scan that shares
    // its row, or adds nothing to the matrix, is read from the run.
    const bool alone = row >= 0 && std::count(rows.begin(), rows.end(), row) == 1;
    const std::span<std::int32_t> out = buffer.first(static_cast<std::size_t>(h->SI[1]));
    const int rc = alone ? read_matrix_row(h, row, out) : read_run_scan(h, t, g, cur, out);
    // Undoes the sizes set by read_matrix_row; done on both paths and after errors too.
    h->reduced_size[0] = 256;
    h->reduced_size[1] = 256;
    return rc;
}
