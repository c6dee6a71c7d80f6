/*
 * Projects a J-resolved matrix onto its shift axis and lists the multiplets found there with their
 * lines, names and integrals. project_Jresolved drives the steps on one JresRun: read the matrix,
 * zero the excluded regions, make the rows mirror-symmetric, set the noise level, derive the
 * output axis, then search column by column. The search scans only the rows above the centre and
 * records half-lines in mirror pairs, drawing them into the projection as it goes. It relies on
 * the earlier steps, so their order matters. At the end the projection is scaled, written if
 * wanted, and summarised.
 */
#include "numerics/lib_1d_jres_projection.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "data/axis_units.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_base_2.h"
#include "data/io_read.h"
#include "data/region.h"
#include "data/shared_records.h"
#include "numerics/lib_1d_lineshape.h"
#include "numerics/lib_1d_multiplet.h"
#include "numerics/services.h"
#include "toolkit/err_lib.h"

namespace {

// Keeps the line letters within a to f and sizes the intensity array in jres_search_column.
constexpr int kMaxHalfLines = 6;
constexpr int kExclusionCapacity = 32;

// The matrix and the state shared by the steps of one projection.
struct JresRun {
    // Borrowed from the caller; jres_read_matrix changes its reduced sizes for the length of the
    // read.
    SpectrumHeader* jres = nullptr;
    SpectrumHeader out{};
    const JresTables* tables = nullptr;
    const JresSettings* settings = nullptr;
    int si0 = 0;
    int si1 = 0;
    // Centre row counted from 0, si0 / 2 - 1: row 63 of 128.
    int rc = 0;
    // Row after row, si1 values each.
    std::vector<std::int32_t> m;
    std::vector<double> projection;
    int noise = 0;
    // Starts at 1 because entry 0 of the line tables takes the number of lines.
    int line = 1;       // next free table entry
    int multiplets = 0;
    double high_edge = 0.0;
    std::vector<std::string> classes;  // class text per multiplet

    // Does no range check; callers must keep r and c inside the matrix.
    std::int32_t at(int r, int c) const { return m[static_cast<std::size_t>(r) * si1 + c]; }
    // Each row above the centre raises the shift by one step[0], and each column to the right
    // lowers it by step[1]. With an even row count the row term is zero at rc, so the centre row
    // keeps its untilted shift.
    double tilted_shift(int r, int c) const {
        return jres->low_edge[1] + jres->width[1] - (c + 1) * static_cast<double>(jres->step[1]) +
               (si0 / 2.0 - (r + 1)) * static_cast<double>(jres->step[0]);
    }
    // Fractional and not limited to the projection. With high_edge 10 and a step of 0.01, shift
    // 9.5 gives point 50. The step must not be zero.
    double point_of(double shift) const { return (high_edge - shift) / out.step[0]; }
    // The eight direct neighbours may equal the value, but the outer ring of the 5 x 5 window must
    // be strictly smaller. The tie is needed: after symmetrising an even number of rows, rc and rc
    // + 1 hold the same values, so a strict test would never accept a centre line. The point must
    // lie at least two rows and columns from every border.
    bool local_max(int r, int c) const {
        const std::int32_t v = at(r, c);
        for (int dr = -2; dr <= 2; ++dr)
            for (int dc = -2; dc <= 2; ++dc) {
                if (dr == 0 && dc == 0) continue;
                const std::int32_t w = at(r + dr, c + dc);
                const bool ring = dr == -2 || dr == 2 || dc == -2 || dc == 2;
                if (ring ? !(v > w) : v < w) return false;
            }
        return true;
    }
    void add_point(int pp, double v) {
        if (pp >= 0 && pp < settings->a12) projection[static_cast<std::size_t>(pp)] += v;
    }
};

// Reads the whole matrix; the data file is opened unless only the compressed
// companion exists. 0 or -1.
int jres_read_matrix(JresRun& run) {
    const std::size_t n = static_cast<std::size_t>(run.si0) * run.si1;
    run.m.assign(n, 0);
    int fd = -1;
    if (!(run.jres->file_flags & kFbFileCompressedOnly)) {
        fd = io_open_2d_data(run.jres);
        if (fd < 0) return -1;
    }
    const Region whole{1, run.si0, 1, run.si1};
    const std::int32_t keep0 = run.jres->reduced_size[0];
    const std::int32_t keep1 = run.jres->reduced_size[1];
    // The header belongs to the caller, so the old reduced sizes are put back right after the
    // read, before its result is tested; a failed read restores them too.
    run.jres->reduced_size[0] = run.si0;
    run.jres->reduced_size[1] = run.si1;
    const int rc = get_data_2d(run.jres, &whole, fd, std::span<std::int32_t>(run.m), nullptr);
    run.jres->reduced_size[0] = keep0;
    run.jres->reduced_size[1] = keep1;
    if (fd >= 0) ::close(fd);
    return rc < 0 ? -1 : 0;
}

// Sets the automatic exclusion regions of the data set to zero.
void jres_apply_exclusions(JresRun& run) {
    // The region records are four floats each; the numerics layer only sees
    // them through the service table.
    std::vector<float> storage(kExclusionCapacity * 4, 0.0f);
    auto* regions = reinterpret_cast<ExclusionRegion*>(storage.data());
    int count = 0;
    // A failing lookup does not stop the projection; the matrix just stays unchanged.
    if (numerics_get_auto_exclusions(run.jres, 1, 1, nullptr, 1, regions, &count, nullptr) < 0) return;
    count = std::clamp(count, 0, kExclusionCapacity);
    if (count > 0) regions_to_points_clamped(run.jres, run.m.data(), regions, count);
}

// Both rows of each mirror pair take the smaller value column by column.
void jres_symmetrise(JresRun& run) {
    // With 128 rows, row 0 pairs with 127 and row 63 with 64. A signal without a counterpart in
    // the mirror row is cut down to what that row holds, so an excluded zero also removes a
    // positive value opposite it. An odd row count leaves the middle row as it is.
    for (int r = 0; r < run.si0 / 2; ++r) {
        const int s = run.si0 - 1 - r;
        for (int c = 0; c < run.si1; ++c) {
            auto& a = run.m[static_cast<std::size_t>(r) * run.si1 + c];
            auto& b = run.m[static_cast<std::size_t>(s) * run.si1 + c];
            a = b = std::min(a, b);
        }
    }
}

// Takes 3.5 times the largest value of a sample block, so a maximum of 100 gives 350. The search
// starts from 0, so negative values do not count and the level is 0 when the block is empty or has
// no positive value.
int jres_noise(const JresRun& run) {
    std::int32_t big = 0;
    const int c0 = 2 * (run.si0 / 10);
    const int c1 = std::min(3 * (run.si0 / 10), run.si1);
    for (int r = run.si0 / 16; r < run.si0 / 4; ++r)
        for (int c = c0; c < c1; ++c) big = std::max(big, run.at(r, c));
    return static_cast<int>(big * 3.5);
}

// The one-dimensional result header derived from the 2D header.
void jres_result_header(JresRun& run, const SpectrumHeader* given) {
    // A given header is used as it stands, so its step must be nonzero and its axis should suit
    // a12 points. Only the copy in run.out changes later, not the caller's header.
    if (given) {
        run.out = *given;
    } else {
        run.out = *run.jres;
        run.out.dim_code = 1;
        run.out.SI[0] = run.settings->a12;
        run.out.XDIM[0] = run.settings->a12;
        run.out.width[0] = run.jres->width[1];
        run.out.low_edge[0] = run.jres->low_edge[1];
        run.out.step[0] = run.out.width[0] / run.settings->a12;
        run.out.SF[0] = run.jres->SF[1];
        run.out.hz_per_point[0] = run.out.step[0] * run.out.SF[0];
    }
    // Taken from the output header, so that point_of follows the axis of the projection even when
    // the caller supplied it.
    run.high_edge = static_cast<double>(run.out.low_edge[0]) + run.out.width[0];
}

// Adds the line's tail along J in mode 0: down the column and up it while
// the values keep falling and stay at least 1.
void jres_project_tail(JresRun& run, int r, int c) {
    for (int dir : {1, -1}) {
        for (int rr = r + dir; rr >= 0 && rr < run.si0; rr += dir) {
            const std::int32_t v = run.at(rr, c);
            // Compares with the row just passed, nearer the line. A column running 100, 60, 20, 30
            // away from the peak adds 60 and 20 and stops at 30, where another line may begin.
            if (!(v < run.at(rr - dir, c)) || v < 1) break;
            // The tilt differs from row to row, so the point is worked out anew for each tail
            // value.
            const double p = run.point_of(run.tilted_shift(rr, c));
            run.add_point(static_cast<int>(p + 0.5), v);
        }
    }
}

// Half the number of rows over which the column falls on both sides.
double jres_falling_half_width(const JresRun& run, int r, int c) {
    // Counts both directions together: two falling rows below and one above give 3 / 2 = 1.5. The
    // result is 0 when neither neighbour falls.
    int rows = 0;
    for (int dir : {1, -1})
        for (int rr = r + dir; rr >= 0 && rr < run.si0; rr += dir) {
            const std::int32_t v = run.at(rr, c);
            if (!(v < run.at(rr - dir, c)) || v < 1) break;
            ++rows;
        }
    return rows / 2.0;
}

// Records one line at (r, c) as line slot s of multiplet m; its intensity
// goes into intens[s].
void jres_record_line(JresRun& run, int r, int c, int m, int s, const char* name, std::vector<double>& intens) {
    const JresTables& t = *run.tables;
    const std::int32_t v = run.at(r, c);
    const double p = run.point_of(run.tilted_shift(r, c));
    const int pp = static_cast<int>(p + 0.5);
    double intensity = 0.0;
    if (run.settings->mode == 0) {
        // The peak value replaces what the point held, while tails are added. The intensity is
        // read back afterwards, so it includes tail values that round to the same point; a line
        // outside the projection gets 0.
        if (pp >= 0 && pp < run.settings->a12) run.projection[static_cast<std::size_t>(pp)] = v;
        jres_project_tail(run, r, c);
        intensity = (pp >= 0 && pp < run.settings->a12) ? run.projection[static_cast<std::size_t>(pp)] : 0.0;
        t.integrals[m] += intensity;
    } else {
        // Mode 1 measures the width from the column; the other nonzero modes use the set width cut
        // to a whole number, 2.7 becoming 2.
        double w = run.settings->mode == 1 ? jres_falling_half_width(run, r, c)
                                           : static_cast<double>(static_cast<int>(run.settings->line_width));
        w = std::max(w, 0.5);  // a zero width has no line shape
        // Sums the values of the 3 x 3 block above half the peak. For a peak of 100, a neighbour
        // of 60 counts and one of 50 does not.
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc)
                if (run.at(r + dr, c + dc) > v / 2.0) intensity += run.at(r + dr, c + dc);
        const double peak[4] = {p, intensity, w, 1.0};
        // The shape is drawn over 20 widths to each side, cut at the ends of the projection: width
        // 1.5 at point 100 covers points 70 to 129. A line far outside gives an empty loop.
        const int lo = std::max(pp - static_cast<int>(20 * w), 0);
        const int hi = std::min(pp + static_cast<int>(20 * w), run.settings->a12);
        double added = 0.0;
        for (int i = lo; i < hi; ++i) {
            const double y = mixed4_line(i, peak);
            run.projection[static_cast<std::size_t>(i)] += y;
            added += y;
        }
        // Only what was drawn inside the projection counts towards the integral.
        t.integrals[m] += added;
    }
    // Both lines of a mirror pair use the same slot, so the value of the one recorded second
    // remains.
    intens[static_cast<std::size_t>(s)] = intensity;
    // By now the line is already in the projection and the integral, so full tables shorten only
    // the line list.
    if (run.line >= t.t) return;  // tables full: the line is not recorded
    PeakRecord& l2 = t.lines_2d[run.line];
    // Table rows, columns and multiplet numbers count from 1, the matrix indices from 0.
    l2.w1 = static_cast<float>(r + 1);
    l2.w2 = static_cast<float>(c + 1);
    l2.quality = 1.0f;
    std::snprintf(l2.name, sizeof l2.name, "%s", name);
    t.intensities[run.line] = {static_cast<float>(v), static_cast<float>(intensity)};
    PeakRecord& l1 = t.lines_1d[run.line];
    l1.w2 = static_cast<float>(p + 1.0);
    std::snprintf(l1.name, sizeof l1.name, "%s", name);
    t.line_multiplet[run.line] = m + 1;
    ++run.line;
}

struct HalfLine {
    std::int32_t value;
    int row;
};

// The half-lines of column c above the centre row, largest first, cut where
// the intensity drops by more than a factor 10, at most six.
std::vector<HalfLine> jres_half_lines(const JresRun& run, int first_row, int c) {
    std::vector<HalfLine> h;
    for (int r = first_row; r < run.rc; ++r)
        if (run.at(r, c) > run.noise && run.local_max(r, c)) h.push_back({run.at(r, c), r});
    // Stable, so equal values keep their row order, the one farther from the centre first.
    std::stable_sort(h.begin(), h.end(), [](const HalfLine& a, const HalfLine& b) { return a.value > b.value; });
    const int n = static_cast<int>(h.size());
    // The test starts at the second largest value and uses whole-number division, so the quotient
    // must reach 11. For 500, 400, 30, 20 the step 400 / 30 gives 13 and two values stay; 300 / 28
    // gives 10 and does not cut.
    for (int k = 1; k <= n - 2; ++k)
        if (h[k + 1].value != 0 && h[k].value / h[k + 1].value > 10) {
            h.resize(static_cast<std::size_t>(k) + 1);
            break;
        }
    if (h.size() > kMaxHalfLines) h.resize(kMaxHalfLines);
    return h;
}

// Without a centre maximum: whether a neighbouring column holds the centre
// line, and then whether the centre belongs to this multiplet (returns 1) or
// its shoulder is a further half-line two rows above (returns 2). 0: no
// centre.
int jres_centre_from_neighbours(const JresRun& run, int c, const std::vector<HalfLine>& h) {
    // Needs at least one half-line; the caller checks this.
    std::int32_t smallest = h.front().value;
    for (const HalfLine& l : h) smallest = std::min(smallest, l.value);
    const std::int32_t centre = run.at(run.rc, c);
    if (!(centre > smallest / 2)) return 0;
    // The limits keep the window of local_max inside the matrix. The first neighbour that is a
    // larger centre maximum decides the result.
    for (int cc = std::max(c - 2, 2); cc <= std::min(c + 2, run.si1 - 3); ++cc) {
        if (cc == c) continue;
        if (!(run.at(run.rc, cc) > centre) || !run.local_max(run.rc, cc)) continue;
        if (run.at(run.rc - 1, c) < centre) return 1;
        double mean = 0.0;
        // Average rise over the two rows leading up to each half-line. A half-line is strictly
        // above the value two rows away, so the mean is positive.
        for (const HalfLine& l : h) mean += run.at(l.row, c) - run.at(l.row - 2, c);
        mean /= static_cast<double>(h.size());
        const double slope = centre - run.at(run.rc - 2, c);
        // Compares the rise towards the centre with that mean. Half-lines rising by 40 and 60 give
        // 50; a centre of 300 with 100 two rows above rises by 200, a ratio of 4, so it is a
        // shoulder. At most five half-lines may exist, leaving the sixth letter for it.
        if (mean != 0.0 && slope / mean <= 10.0 && h.size() <= 5) return 2;
        return 1;
    }
    return 0;
}

// Finds, records and names the multiplet of column c (none when the column
// holds no line or a half-line lies beyond the doublet limit).
void jres_search_column(JresRun& run, int first_row, int c, int doublet_limit) {
    const JresTables& t = *run.tables;
    if (run.multiplets >= t.t) return;
    std::vector<HalfLine> h = jres_half_lines(run, first_row, c);
    // Checked for all half-lines before any is recorded, so a rejected column leaves no trace in
    // the tables or the projection.
    for (const HalfLine& l : h)
        if (run.si0 / 2 - l.row > doublet_limit) {
            std::printf("skipping multiplet at column %d\n", c);
            return;
        }
    const int m = run.multiplets;
    // The most slots ever used is seven: six half-lines and a centre line.
    std::vector<double> intens(kMaxHalfLines + 2, 0.0);
    char name[40];
    t.integrals[m] = 0.0;
    for (std::size_t i = 0; i < h.size(); ++i) {
        // For the third multiplet the pairs are named 3a and 3a', 3b and 3b'. Its centre line is
        // called 3, or S3 when it stands alone.
        std::snprintf(name, sizeof name, "%d%c", m + 1, static_cast<char>('a' + i));
        jres_record_line(run, h[i].row, c, m, static_cast<int>(i), name, intens);
        std::snprintf(name, sizeof name, "%d%c'", m + 1, static_cast<char>('a' + i));
        jres_record_line(run, run.si0 - 1 - h[i].row, c, m, static_cast<int>(i), name, intens);
    }
    int count = static_cast<int>(h.size());
    bool centre = run.at(run.rc, c) > run.noise && run.local_max(run.rc, c);
    if (!centre && count > 0) {
        const int found = jres_centre_from_neighbours(run, c, h);
        if (found == 2) {
            std::snprintf(name, sizeof name, "%d%c", m + 1, static_cast<char>('a' + count));
            jres_record_line(run, run.rc - 2, c, m, count, name, intens);
            std::snprintf(name, sizeof name, "%d%c'", m + 1, static_cast<char>('a' + count));
            jres_record_line(run, run.rc + 2, c, m, count, name, intens);
            ++count;
        }
        // A shoulder was recorded as a pair instead, so no centre line follows in that case.
        centre = found == 1;
    }
    if (centre) {
        std::snprintf(name, sizeof name, count == 0 ? "S%d" : "%d", m + 1);
        jres_record_line(run, run.rc, c, m, count, name, intens);
        ++count;
    }
    // The multiplet number is not used up here, and the next column starts again with the same
    // entry.
    if (count < 1) return;
    t.positions[m] = run.tilted_shift(run.rc, c);
    char text[kMultipletNameSize];
    // The intensities are in slot order, with the centre line, if there is one, in the last slot.
    t.line_counts[m] = multiplet_name(intens.data(), count, centre ? 1 : 0, text, sizeof text);
    run.classes.emplace_back(text);
    // Raised only once all entries of the multiplet are filled, so numbers run without gaps and
    // classes stays in step with the tables.
    ++run.multiplets;
}

// The processing number of a data-file path (.../pdata/<n>/2rr), or -1.
int jres_path_procno(const char* path) {
    const std::string s(path);
    const auto last = s.rfind('/');
    if (last == std::string::npos || last == 0) return -1;
    const auto prev = s.rfind('/', last - 1);
    const std::string part = s.substr(prev == std::string::npos ? 0 : prev + 1,
                                      last - (prev == std::string::npos ? 0 : prev + 1));
    // Nine digits at most keep std::stoi within the range of int.
    if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos || part.size() > 9) return -1;
    return std::stoi(part);
}

// Writes "1r" and its reduced parameters beside it. 0 or -1.
int jres_write_result(JresRun& run, const std::vector<std::int32_t>& points) {
    const int procno = run.settings->procno;
    if (!(run.jres->file_flags & kFbFileCompressedOnly)) {
        // Refused so that the projection does not go into the folder the matrix was read from.
        if (jres_path_procno(run.jres->path) == procno) {
            char text[160];
            std::snprintf(text, sizeof text, "J-resolved projection: procno %d is the data set's own processing number",
                          procno);
            msg_info(text);
            return -1;
        }
        std::snprintf(run.out.path, sizeof run.out.path, "%s", run.jres->path);
    }
    if (path_set_procno(run.out.path, sizeof run.out.path, procno) != 0) return -1;
    std::string folder(run.out.path);
    const auto cut = folder.rfind('/');
    if (cut == std::string::npos) return -1;
    folder.resize(cut);
    if (io_make_dirs(folder.c_str(), io_default_mode()) < 0) return -1;
    const std::string file = folder + "/1r";
    // The path must fit with its terminating zero; otherwise the copy below would cut it short.
    if (file.size() >= sizeof run.out.path) return -1;
    const std::int64_t bytes = static_cast<std::int64_t>(run.settings->a12) * 4;
    // A short write counts as a failure too.
    if (io_write_data_file(run.jres, file.c_str(), std::span<const std::int32_t>(points), bytes, 0) != bytes)
        return -1;
    // The header must name the new file before its parameters are written.
    std::snprintf(run.out.path, sizeof run.out.path, "%s", file.c_str());
    run.out.path_length = static_cast<std::int32_t>(file.size());
    return par_write_reduced(&run.out) < 0 ? -1 : 0;
}

void jres_summary(const JresRun& run) {
    const JresTables& t = *run.tables;
    double big = 0.0;
    // Scales the caller's integrals in place, so that the largest becomes 1. When none is above 0,
    // the divisor 1 leaves them unchanged and avoids a division by zero.
    for (int m = 0; m < run.multiplets; ++m) big = std::max(big, t.integrals[m]);
    if (big == 0.0) big = 1.0;
    std::printf("\nproject_Jresolved:\n");
    for (int m = 0; m < run.multiplets; ++m) {
        t.integrals[m] /= big;
        std::printf("multiplet %2d (count=%2d) integral %5.3f, pos = %5.3f  %s\n", m + 1, t.line_counts[m],
                    t.integrals[m], t.positions[m], run.classes[static_cast<std::size_t>(m)].c_str());
    }
}

}  // namespace

// Scales by the value of largest magnitude, sign included, so that it becomes exactly 1000000.
// With -200 as the extreme, 100 becomes about -500000. Other values are cut towards zero, an
// all-zero input gives zeros, and entries of out beyond the input are not touched.
void jres_normalise_projection(std::span<const double> points, std::span<std::int32_t> out) {
    double v = 0.0;
    for (double p : points)
        if (std::abs(p) > std::abs(v)) v = p;
    const std::size_t n = std::min(points.size(), out.size());
    for (std::size_t i = 0; i < n; ++i)
        out[i] = v == 0.0        ? 0
                 : points[i] == v ? 1000000  // exact, whatever the rounding of v / 1e6
                                  : static_cast<std::int32_t>(points[i] / (v / 1000000.0));
}

// Each table must hold tables.t entries, and projection, if given, settings.a12 values. Returns
// the number of multiplets, or -1 for unusable arguments and failed reads or writes. When writing
// fails, the tables are already filled but the integrals are not yet scaled.
int project_Jresolved(SpectrumHeader* jres, SpectrumHeader* result, const Region* region, char* path_out,
                      std::size_t path_size, const JresTables& tables, const JresSettings& settings,
                      std::int32_t* projection) {
    if (!jres || !region || tables.t < 1 || settings.a12 < 1 || !tables.lines_2d || !tables.intensities ||
        !tables.lines_1d || !tables.integrals || !tables.positions || !tables.line_counts || !tables.line_multiplet)
        return -1;
    JresRun run;
    run.jres = jres;
    run.tables = &tables;
    run.settings = &settings;
    run.si0 = jres->SI[0];
    run.si1 = jres->SI[1];
    // The smallest matrix in which the 5 x 5 window fits around a row above the centre and around
    // one column.
    if (run.si0 < 8 || run.si1 < 5) return -1;
    run.rc = run.si0 / 2 - 1;
    std::fill_n(tables.lines_2d, tables.t, PeakRecord{});
    std::fill_n(tables.intensities, tables.t, JresLineIntensity{});
    std::fill_n(tables.lines_1d, tables.t, PeakRecord{});
    std::fill_n(tables.line_multiplet, tables.t, 0);
    if (jres_read_matrix(run) < 0) return -1;
    // Exclusions come before symmetrising so that they act on the mirror rows too, and the noise
    // level is taken from the result of both.
    jres_apply_exclusions(run);
    jres_symmetrise(run);
    run.noise = settings.noise > 0 ? settings.noise : jres_noise(run);
    std::printf("noise = %d\n", run.noise);
    jres_result_header(run, result);
    run.projection.assign(static_cast<std::size_t>(settings.a12), 0.0);

    // Regions count from 1. The lower limit of 2 leaves room for the window of local_max.
    const int first_row = std::max(region->first_row - 1, 2);
    const int first_col = std::max(region->first_col - 1, 2);
    const int last_col = std::min(run.si1 - 2, region->last_col - 1);
    const double hz = jres->hz_per_point[0];
    // Half the largest coupling, in rows: 50 Hz at 0.5 Hz per row allows 50 rows from the centre.
    // Without a valid step the limit is 0, and then only columns without half-lines, that is
    // single centre lines, pass.
    const int doublet_limit = hz > 0.0 ? static_cast<int>(settings.max_coupling / 2.0 / hz) : 0;
    for (int c = first_col; c < last_col && c <= run.si1 - 3; ++c) jres_search_column(run, first_row, c, doublet_limit);

    // Entry 0 carries the count as a 16-bit number, which holds it for tables of up to 32768
    // entries.
    const auto count = static_cast<std::int16_t>(run.line - 1);
    tables.lines_2d[0].type = count;
    tables.intensities[0].value = count;
    tables.lines_1d[0].type = count;

    std::vector<std::int32_t> points(run.projection.size());
    jres_normalise_projection(run.projection, points);
    if (projection) std::copy(points.begin(), points.end(), projection);
    // A negative procno skips writing; path_out then receives the path the result header started
    // with.
    if (settings.procno >= 0 && jres_write_result(run, points) < 0) return -1;
    if (path_out && path_size > 0) std::snprintf(path_out, path_size, "%s", run.out.path);
    jres_summary(run);
    return run.multiplets;
}
