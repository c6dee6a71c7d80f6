// Conversion of LC-MS runs into 2D data sets.
#include <fcntl.h>
#include <netcdf.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_base_2.h"
#include "data/io_ms.h"
#include "data/io_ms_internal.h"
#include "data/services.h"
#include "patterns/list_lib.h"
#include "patterns/tlist_lib.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

using namespace ms_detail;

namespace {

using FilePtr = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

FilePtr open_text(const char* name) {
    FilePtr f(std::fopen(name, "r"), &std::fclose);
    if (!f) {
        const std::string text = std::string(name) + " could not be opened for r access";
        msg_info(text.c_str());
    }
    return f;
}

// An open run: the ASCII stream or the netCDF id.
struct OpenRun {
    FilePtr ascii{nullptr, &std::fclose};
    NcFile nc;
};

// Opens the run and reads its scan table. 0 or -1 (closed again).
int open_run(const char* name, int kind, OpenRun* run, MsScanTable* table) {
    if (kind == kMsKindAscii) {
        run->ascii = open_text(name);
        if (!run->ascii) return -1;
    } else if (kind == kMsKindCdf) {
        const int status = nc_open(name, NC_NOWRITE, &run->nc.id);
        if (status != NC_NOERR) {
            run->nc.id = -1;
            nc_message(status);
            return -1;
        }
    } else {
        return -1;
    }
    if (ms_read_scan_table(kind, run->ascii.get(), run->nc.id, table, nullptr, nullptr, nullptr) != 0) {
        run->ascii.reset();
        run->nc.close();
        return -1;
    }
    return 0;
}

void remove_conversion(const std::string& data) {
    ::unlink(data.c_str());
    for (const char* ext : {"pars", "hl", "vl"}) ::unlink(make_companion_name(data, ext).c_str());
}

// Rows of the 2rr, written one after another.
struct RowWriter {
    int fd = -1;
    int written = 0;
    int write(const std::vector<int32_t>& row) {
        if (write_all(fd, row.data(), row.size() * sizeof(int32_t)) != 0) return -1;
        ++written;
        return 0;
    }
};

}  // namespace

int ms_peaks_to_hlist(std::span<MsPeakEntry> peaks, int count, std::span<UserPeak> hl, std::span<VolumeRecord> vl,
                      double row_factor, double time_from, double column_factor, double mass_from) {
    std::fill(hl.begin(), hl.end(), UserPeak{});
    std::fill(vl.begin(), vl.end(), VolumeRecord{});
    if (hl.empty() || vl.empty()) return 0;
    count = std::clamp<int>(count, 0, static_cast<int>(peaks.size()));
    if (count > 1) qsort_ms_peaks_by_intensity(peaks.data(), 0, count - 1);
    int n = std::min(count, kMsMax2dPeaks);
    n = std::min<int>(n, static_cast<int>(hl.size()) - 1);
    n = std::min<int>(n, static_cast<int>(vl.size()) - 1);
    for (int k = 0; k < n; ++k) {
        const MsPeakEntry& p = peaks[k];
        UserPeak& u = hl[k + 1];
        u.number = static_cast<int16_t>(k + 1);
        u.kind = 1;
        u.value = 1.0f;
        u.value2 = 1.0f;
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

void ms_create_marker_file(const char* ms_name, const char* marker) {
    if (!ms_name || !marker || !*marker) return;
    char dir[kFbPathSize * 2] = {};
    path_split_default(ms_name, dir, sizeof dir, nullptr, 0);
    const std::string path = std::string(dir) + "/" + marker;
    if (file_exists(path.c_str()) == 0) return;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
}

int ms_convert_to_2rr(const char* ms_name, SpectrumHeader* header, DataSetMSView* ms, double threshold,
                      const char* marker, int cleanup) {
    if (!ms_name || !header || !ms || !ms->scans) return -1;
    const int kind = ms_file_kind(ms_name);
    if (kind != kMsKindAscii && kind != kMsKindCdf) return -1;
    if (ms_find_converted(ms_name, header, ms, nullptr, nullptr, nullptr, nullptr, 2) == 0) return 0;

    MsScanTable& t = *ms->scans;
    std::vector<UserPeak> hl;
    std::vector<VolumeRecord> vl;
    std::vector<MsPeakEntry> peaks;
    auto no_memory = [&]() {
        char text[512];
        std::snprintf(text, sizeof text, "Can't get %d bytes of memory\n(%s)",
                      static_cast<int>(kMsPeakFileLimit), ms_name);
        msg_info(text);
        return -1;
    };
    try {
        hl.assign(kHlistCapacity, UserPeak{});
        vl.assign(kHlistCapacity, VolumeRecord{});
        peaks.reserve(65536);
    } catch (const std::bad_alloc&) {
        return no_memory();
    }

    OpenRun run;
    if (open_run(ms_name, kind, &run, &t) != 0) {
        header->SI[0] = header->SI[1] = 0;
        return -1;
    }
    const std::string data = std::string(ms_name) + ".2rr";
    if (data.size() >= sizeof header->path) {
        file_error("Can't create 2rr file to store mass spectrum", data.c_str());
        return -1;
    }
    SpectrumHeader* slot = ms->header ? ms->header : header;
    str_copy_n(slot->path, data.c_str(), sizeof slot->path);
    {
        DataSetMSView view{slot, ms->msms_header, ms->scans};
        if (ms_write_scan_table(&view) < 0) return -1;
    }

    const Geometry g = run_geometry(t, true);
    if (g.columns < 1) {
        file_error("error reading LC-MS spectrum", ms_name);
        ::unlink(ms_scan_table_path(data.c_str()).c_str());
        return -1;
    }
    std::vector<int32_t> row_sum, zero_row;
    try {
        row_sum.assign(static_cast<std::size_t>(g.columns), 0);
        zero_row.assign(static_cast<std::size_t>(g.columns), 0);
    } catch (const std::bad_alloc&) {
        ::unlink(ms_scan_table_path(data.c_str()).c_str());
        return out_of_memory();
    }
    *header = SpectrumHeader{};
    fb_init_2d_ppm(header, data.c_str(), kDataLcMs, g.rows, g.columns, g.time_from, g.time_to, g.mass_from,
                   g.mass_to);
    if (run.ascii) std::rewind(run.ascii.get());
    const double mass_step = 1.0 / g.column_factor;

    if (ms->msms_header) {
        *ms->msms_header = *header;
        ms->msms_header->SI[0] = t.msn_count;
        if (t.msn_count != 0) ms->msms_header->low_edge[2] = header->width[0] / t.msn_count;
    }
    int mass_var = -1, intensity_var = -1;
    if (kind == kMsKindCdf && ms_read_mass_intensity(run.nc.id, &mass_var, &intensity_var) != 0) {
        run.nc.release();  // closed by ms_read_mass_intensity
        ::unlink(ms_scan_table_path(data.c_str()).c_str());
        return -1;
    }

    RowWriter out;
    out.fd = io_open_create(data.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
    if (out.fd < 0) {
        file_error("Can't create 2rr file to store mass spectrum", data.c_str());
        ::unlink(ms_scan_table_path(data.c_str()).c_str());
        return -1;
    }
    auto fail = [&](const char* text, const char* name) {
        ::close(out.fd);
        show_progress("", t.scan_count, t.scan_count);
        if (text) file_error(text, name);
        remove_conversion(data);
        return -1;
    };

    show_progress("converting MS...", 0, t.scan_count);
    std::vector<double> masses, intensities;
    std::int64_t offset = 0;
    int last_row = 0;
    double largest = 0.0;
    const int profile = t.spectrum_type;
    for (int s = 0; s < t.scan_count; ++s) {
        if (s > 0 && s % 50 == 0) show_progress("converting MS...", s, t.scan_count);
        const double position = (t.scan_time[s] - g.time_from) * g.row_factor;
        const int n = t.scan_points[s];
        if (position < 0.0) {
            // Skipped; its points still move the read position on.
            if (run.ascii) (void)ms_ascii_read_scan_points(run.ascii.get(), profile, mass_step, &masses,
                                                           &intensities, 0);
            offset += n;
            continue;
        }
        const int row = static_cast<int>(std::min(position + 0.5, 2147483647.0));
        if (row >= g.rows) break;
        if (row > last_row) {
            if (out.write(row_sum) != 0) return fail("Error while writing 2rr file", data.c_str());
            for (int r = last_row + 1; r < row; ++r)
                if (out.write(zero_row) != 0) return fail("Error while writing 2rr file", data.c_str());
            std::fill(row_sum.begin(), row_sum.end(), 0);
            last_row = row;
        }
        if (run.ascii) {
            if (ms_ascii_read_scan_points(run.ascii.get(), profile, mass_step, &masses, &intensities, n) != 0)
                return fail("error reading LC-MS spectrum", ms_name);
        } else {
            const int status =
                ms_cdf_read_scan_points(run.nc.id, mass_var, intensity_var, &masses, &intensities, offset, n);
            if (status != NC_NOERR) {
                fail(nullptr, nullptr);
                nc_message(status);
                return -1;
            }
        }
        offset += n;
        if (t.scan_level[s] >= 2) continue;
        if (cleanup) ms_cleanup_mass_list(masses, intensities, n, threshold);
        for (int i = 0; i < n; ++i) {
            const double m = masses[i];
            const double intensity = intensities[i];
            if (cleanup && intensity < 0.0) continue;  // removed by the clean-up
            const double cpos = (m - g.mass_from) * g.column_factor + 0.5;
            if (!(cpos >= 0.0) || cpos >= g.columns) continue;
            const int column = static_cast<int>(cpos);
            row_sum[column] = saturating_add(row_sum[column], truncate_i32(intensity));
            if (intensity > largest) largest = intensity;
            if (static_cast<int>(peaks.size()) < kMsPeakBufferMax - 1 && intensity > threshold) {
                try {
                    peaks.push_back(MsPeakEntry{m, t.scan_time[s], intensity});
                } catch (const std::bad_alloc&) {
                    fail(nullptr, nullptr);
                    return no_memory();
                }
            }
        }
    }
    masses = {};
    intensities = {};
    run.ascii.reset();
    run.nc.close();
    ms_peaks_to_hlist(peaks, static_cast<int>(peaks.size()), hl, vl, g.row_factor, g.time_from, g.column_factor,
                      g.mass_from);
    peaks = {};
    show_progress("converting ...", t.scan_count, t.scan_count);

    // The last row begun, then zero rows up to the declared number.
    bool short_write = out.write(row_sum) != 0;
    while (!short_write && out.written < g.rows) short_write = out.write(zero_row) != 0;
    ::close(out.fd);
    if (short_write) {
        msg_info("Error while writing 2rr file");
        remove_conversion(data);
        return -1;
    }

    header->status_bits |= kFbStatusHl | kFbStatusVl;
    append_hlist(header, hl, 0);
    write_vlist(header, vl);
    header->status_bits |= kFbStatusHl | kFbStatusVl;
    int32_t level = truncate_i32(0.001 * largest);
    for (int k = 0; k < 16; ++k) {
        header->display_ints[k] = level;
        level = truncate_i32(level * 1.5);
    }
    header->XDIM[0] = 1;
    header->XDIM[1] = g.columns;
    header->DataTypeCode = kDataLcMsNew;
    fb_derive(header);
    if (fb_write(header) != 0) {
        remove_conversion(data);
        return -1;
    }
    if (ms->header && ms->header != header) *ms->header = *header;
    if (marker) ms_create_marker_file(ms_name, marker);
    return 0;
}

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

int ms_xml_peaklist_to_2rr(const char* xml_name, char* out, std::size_t out_size) {
    if (!xml_name) return -1;
    double t0 = 0.0, t1 = 0.0, m0 = 0.0, m1 = 0.0;
    if (data_ms_xml_peak_ranges(xml_name, &t0, &t1, &m0, &m1) != 0) return -1;
    const double mass_points = (std::ceil(m1) - std::floor(m0)) * kMsPointsPerMass;
    const double time_points = (std::ceil(t1) - std::floor(t0)) * 60.0;
    if (!(mass_points >= 1.0 && mass_points < 2147483647.0 && time_points >= 1.0 && time_points < 2147483647.0))
        return -1;
    std::string xml = xml_name;
    const std::size_t sep = xml.find_last_of("/\\");
    const std::string folder = sep == std::string::npos ? std::string("./") : xml.substr(0, sep + 1);
    char texts[6][64];
    std::snprintf(texts[0], sizeof texts[0], "%f", std::floor(m0));
    std::snprintf(texts[1], sizeof texts[1], "%f", std::ceil(m1));
    std::snprintf(texts[2], sizeof texts[2], "%d", static_cast<int>(mass_points));
    std::snprintf(texts[3], sizeof texts[3], "%f", std::floor(t0));
    std::snprintf(texts[4], sizeof texts[4], "%f", std::ceil(t1));
    std::snprintf(texts[5], sizeof texts[5], "%d", static_cast<int>(time_points));
    const char* args[9] = {"", xml.c_str(), folder.c_str(), texts[0], texts[1], texts[2], texts[3], texts[4], texts[5]};
    const int rc = data_get_ms_xml(8, args);
    if (rc == 0 && out && out_size > 0) std::snprintf(out, out_size, "%s.2rr", xml_name);
    return rc;
}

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
