/*
 * Builds small mass-spectrometry runs as test input. Both formats start from Point: scan_line
 * turns one scan into a text line that callers join into a run, while write_cdf flattens its scans
 * into the one-dimensional arrays of a netCDF file. That file holds no scan offsets, so a reader
 * has to add up the preceding point counts to find where a scan's points begin. CdfOptions bends
 * this layout for tests of odd or broken runs.
 */
#pragma once
// Small MS runs written by the tests: instrument ASCII lines and classic
// netCDF files in the ANDI layout.
#include <netcdf.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace ms_fixture {

struct Point {
    double mass, intensity;
};

// One line-spectrum scan line: time, polarity, ESI, ms<level>, description,
// line, range, n, pairs.
inline std::string scan_line(double time, int level, const std::vector<Point>& points,
                             const std::string& description = "full", const std::string& range = "100-500",
                             char polarity = '+') {
    // The description and range must leave the head within 255 characters, since snprintf cuts off
    // what lies beyond, the pair count first.
    char head[256];
    std::snprintf(head, sizeof head, "%.4f, %c, ESI, ms%d, %s, line, %s, %zu", time, polarity, level,
                  description.c_str(), range.c_str(), points.size());
    std::string s = head;
    for (const Point& p : points) {
        char pair[64];
        std::snprintf(pair, sizeof pair, ", %.6f %.6f", p.mass, p.intensity);
        s += pair;
    }
    return s + "\n";
}

struct CdfScan {
    double time;
    std::vector<Point> points;
    double mass_min = 100.0, mass_max = 500.0;
};

struct CdfOptions {
    std::vector<std::pair<std::string, std::string>> attributes;  // global text attributes
    bool with_intensity = true;
    // With 5, a first scan of 1 point claims 6, while the arrays keep their true length.
    int bad_point_count = 0;  // added to the first scan's point count
};

// Returns 0 or the netCDF error.
inline int write_cdf(const std::string& path, const std::vector<CdfScan>& scans, const CdfOptions& opt = {}) {
    int id = -1, status;
    if ((status = nc_create(path.c_str(), NC_CLOBBER, &id)) != NC_NOERR) return status;
    std::size_t total = 0;
    for (const auto& s : scans) total += s.points.size();
    int dscan = -1, dpoint = -1;
    nc_def_dim(id, "scan_number", scans.size(), &dscan);
    // netCDF takes a dimension length of 0 as "unlimited", so a run without points gets length 1
    // and one 0/0 filler point further down.
    nc_def_dim(id, "point_number", total == 0 ? 1 : total, &dpoint);
    int vtime, vcount, vmin, vmax, vmass, vint = -1;
    nc_def_var(id, "scan_acquisition_time", NC_DOUBLE, 1, &dscan, &vtime);
    nc_def_var(id, "point_count", NC_INT, 1, &dscan, &vcount);
    nc_def_var(id, "mass_range_min", NC_DOUBLE, 1, &dscan, &vmin);
    nc_def_var(id, "mass_range_max", NC_DOUBLE, 1, &dscan, &vmax);
    nc_def_var(id, "mass_values", NC_DOUBLE, 1, &dpoint, &vmass);
    if (opt.with_intensity) nc_def_var(id, "intensity_values", NC_DOUBLE, 1, &dpoint, &vint);
    for (const auto& [name, value] : opt.attributes)
        nc_put_att_text(id, NC_GLOBAL, name.c_str(), value.size(), value.c_str());
    // A classic file accepts variable data only after define mode has ended.
    nc_enddef(id);
    std::vector<double> t, mn, mx, m, in;
    std::vector<int> c;
    for (const auto& s : scans) {
        t.push_back(s.time);
        mn.push_back(s.mass_min);
        mx.push_back(s.mass_max);
        c.push_back(static_cast<int>(s.points.size()));
        for (const auto& p : s.points) {
            m.push_back(p.mass);
            in.push_back(p.intensity);
        }
    }
    if (!c.empty()) c[0] += opt.bad_point_count;
    if (m.empty()) {
        m.push_back(0.0);
        in.push_back(0.0);
    }
    if (!scans.empty()) {
        nc_put_var_double(id, vtime, t.data());
        nc_put_var_int(id, vcount, c.data());
        nc_put_var_double(id, vmin, mn.data());
        nc_put_var_double(id, vmax, mx.data());
    }
    nc_put_var_double(id, vmass, m.data());
    // vint is still -1 when the intensity variable was left out.
    if (vint >= 0) nc_put_var_double(id, vint, in.data());
    return nc_close(id);
}

}  // namespace ms_fixture
