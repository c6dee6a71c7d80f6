// MS peak lists of runs (".msPeaks"), their threshold files and the noise
// estimates, peak collection and clean-up.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_ms.h"
#include "data/io_ms_deiso.h"
#include "data/io_ms_internal.h"
#include "data/shared_records.h"
#include "data/list_sorts.h"
#include "data/netcdf_runtime.h"
#include "toolkit/err_lib.h"
#include "platform/file_replace.h"
#include "toolkit/l_proc_lib.h"

using namespace ms_detail;

namespace {

// Noise thresholds are the mean plus this many standard deviations of the kept intensities.
constexpr double kNoiseFactor = 3.5;
constexpr double kNoiseWindow = 1.0 / 6.0;  // minutes: the first 10 seconds
// Most points get_ascii_noise_level keeps for the estimate; later pairs are still parsed but not
// stored.
constexpr int kAsciiNoisePoints = 16383;

// ---------------------------------------------------------------- isotope ratios

struct IsotopeLimit {
    // Highest accepted intensity ratio of the +1 peak to its main peak; m2 is the same for the +2
    // peak.
    double m1 = 0.0;
    double m2 = 0.0;
};

// Upper bound of the isotope ratios at a mass: each element contributes as many atoms as would fit
// if it made up the whole mass, and the shares are added. For mass 100 that is 8 C, 32 H, 6 O, 7 N
// and 3 S, giving m1 of about 0.151 and m2 of about 0.145.
IsotopeLimit isotope_limit_for(double mass) {
    struct Element {
        double mass, r1, r2;
    };
    static constexpr Element kC{12.0, 0.01183, 0.0};
    static constexpr Element kOthers[] = {
        {15.994914622, 0.00037, 0.00204}, {14.003074005, 0.00368, 0.0}, {31.97207069, 0.00789, 0.04431}};
    constexpr double kHMass = 1.007825032, kHr1 = 0.00015;
    IsotopeLimit r;
    const double nc = std::floor(mass / kC.mass);
    r.m1 += nc * kC.r1;
    // Hydrogen is capped at four per carbon, so below mass 12, where no carbon fits, it adds
    // nothing.
    const double nh = std::min(std::floor(mass / kHMass), 4.0 * nc);
    r.m1 += nh * kHr1;
    for (const Element& e : kOthers) {
        const double n = std::floor(mass / e.mass);
        r.m1 += n * e.r1;
        r.m2 += n * e.r2;
    }
    return r;
}

// Limits for the whole masses 0 to 1999, index equal to mass. call_once fills the table on first
// use, so concurrent callers wait for a complete table; after that it is only read.
const std::array<IsotopeLimit, 2000>& isotope_table() {
    static std::array<IsotopeLimit, 2000> table;
    static std::once_flag once;
    std::call_once(once, [] {
        for (int m = 0; m < 2000; ++m) table[m] = isotope_limit_for(m);
    });
    return table;
}

// ---------------------------------------------------------------- files

std::string thresh_path(const char* ms_name) { return std::string(ms_name) + ".msPeaks.thresh"; }

// Stores the records as their raw memory image, so the file depends on the layout of MsPeakEntry
// and the host byte order; ms_read_peaks expects the same. Failure to open, write or commit shows
// a message and gives -1.
int write_peak_file(std::span<const MsPeakEntry> peaks, const char* file_name) {
    ReplaceOptions options;
    options.new_file_mode = 0600;
    FileReplacement replacement;
    char text[512];
    if (replacement.open(file_name, options) != 0) {
        std::snprintf(text, sizeof text, "Can't open/create %s to store ms peaks", file_name);
        msg_info(text);
        return -1;
    }
    if (replacement.write(peaks.data(), peaks.size_bytes()) != 0 || replacement.commit() != 0) {
        std::snprintf(text, sizeof text, "Error while storing  ms peaks to %s", file_name);
        msg_info(text);
        return -1;
    }
    return 0;
}

// Mapped polarity character of a run ('+' when unknown).
char run_polarity(const char* ms_name) {
    std::string polarity;
    if (ms_read_file_info(ms_name, nullptr, nullptr, nullptr, nullptr, nullptr, &polarity, nullptr) != 0 ||
        polarity.empty())
        return '+';
    return ms_polarity_sign(polarity[0]) < 0 ? '-' : '+';
}

// Spike removal over peaks of several scan times.
void remove_spikes(std::vector<MsPeakEntry>* peaks, double dmass) {
    // A peak survives when another peak of non-zero intensity lies within dmass of its mass and
    // within the time window. The list comes back in mass order, so callers needing time order
    // must sort again.
    std::vector<double> times;
    times.reserve(peaks->size());
    for (const MsPeakEntry& p : *peaks) times.push_back(p.retention_time);
    std::sort(times.begin(), times.end());
    // Times no more than 0.000001 above the last one kept count as the same scan.
    std::vector<double> distinct;
    for (double t : times)
        if (distinct.empty() || t > distinct.back() + 0.000001) distinct.push_back(t);
    // With fewer than two scan times there is no neighbouring scan to confirm a peak, so the list
    // stays untouched.
    if (distinct.size() < 2) return;
    // Window: the larger of the first interval and the span of t1 .. t(n-1).
    const std::size_t n = distinct.size() - 1;
    double window = distinct[1] - distinct[0];
    if (n >= 2) window = std::max(window, distinct[n - 1] - distinct[1]);

    auto& v = *peaks;
    // Both searches below stop at the first mass more than dmass away, which is only right when
    // masses ascend.
    if (v.size() > 1) qsort_ms_entries_by_first(v.data(), 0, static_cast<int>(v.size()) - 1);
    std::vector<char> confirmed(v.size(), 0);
    const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(v.size());
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        if (confirmed[i]) continue;
        bool found = false;
        // A forward match confirms both peaks, so the partner is passed over when its own turn
        // comes.
        for (std::ptrdiff_t j = i + 1; j < count && v[j].mass - v[i].mass <= dmass; ++j) {
            if (v[j].intensity != 0.0 && std::fabs(v[j].retention_time - v[i].retention_time) <= window) {
                confirmed[i] = confirmed[j] = 1;
                found = true;
                break;
            }
        }
        // An earlier peak stops at its first partner and may have left this one unconfirmed, so
        // look back too. With masses 100.00, 100.01 and 100.02, dmass 0.02 and times inside the
        // window, the first confirms the second, and the third is kept only through this backward
        // search.
        for (std::ptrdiff_t j = i - 1; !found && j >= 0 && v[i].mass - v[j].mass <= dmass; --j) {
            if (v[j].intensity != 0.0 && std::fabs(v[j].retention_time - v[i].retention_time) <= window) {
                confirmed[i] = 1;
                found = true;
            }
        }
        // Zero intensity is the deletion mark. It also keeps a rejected peak from confirming later
        // ones, and the actual erase waits until the loops no longer need the indices.
        if (!found) v[i].intensity = 0.0;
    }
    v.erase(std::remove_if(v.begin(), v.end(), [](const MsPeakEntry& p) { return p.intensity == 0.0; }), v.end());
}

// Whether a peak strictly above the given intensity lies in the calibration window of params.
bool first_calibration_hit(const std::vector<MsPeakEntry>& peaks, const BucketParams& params, double above) {
    return std::any_of(peaks.begin(), peaks.end(), [&](const MsPeakEntry& p) {
        return p.intensity > above && ms_calibration_peak_matches(p, params) == 1;
    });
}

}  // namespace

// ================================================================ peak files

std::string ms_peaks_path(const char* ms_name) { return std::string(ms_name ? ms_name : "") + ".msPeaks"; }

int ms_write_peaks(std::span<const MsPeakEntry> peaks, const char* file_name) {
    if (!file_name || !*file_name) return -1;
    return write_peak_file(peaks, file_name);
}

// Returns the number of peaks left after filtering, or -1. Both bounds are exclusive and 0.0 means
// unset; with lower at 0.0 no filtering happens, even if upper is given.
int ms_read_peaks(const char* file_name, std::vector<MsPeakEntry>* peaks, double lower, double upper) {
    if (!file_name || !peaks) return -1;
    const int fd = ::open(file_name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::printf("\ncan't open %s to read peaks\n", file_name);
        return -1;
    }
    struct stat st {};
    // The size is checked before anything is allocated; a file of exactly kMsPeakFileLimit bytes
    // is already refused.
    if (::fstat(fd, &st) != 0 || st.st_size >= kMsPeakFileLimit) {
        ::close(fd);
        return -1;
    }
    // The division drops an incomplete record at the end of the file.
    const std::size_t count = static_cast<std::size_t>(st.st_size) / sizeof(MsPeakEntry);
    try {
        peaks->assign(count, MsPeakEntry{});
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return out_of_memory();
    }
    const std::int64_t bytes = static_cast<std::int64_t>(count * sizeof(MsPeakEntry));
    const std::int64_t got = io_read_swapped(fd, std::as_writable_bytes(std::span(*peaks)), bytes,
                                             io_host_byte_order());
    ::close(fd);
    // After a short read the list is emptied, so the caller never sees default-filled records as
    // peaks.
    if (got != bytes) {
        std::printf("\nError while reading %s\n", file_name);
        peaks->clear();
        return -1;
    }
    auto& v = *peaks;
    if (lower != 0.0 && upper != 0.0) {
        // Testing the negated condition also removes NaN intensities, for which each comparison is
        // false.
        std::erase_if(v, [&](const MsPeakEntry& p) { return !(p.intensity > lower && p.intensity < upper); });
    } else if (lower != 0.0) {
        std::erase_if(v, [&](const MsPeakEntry& p) { return !(p.intensity > lower); });
    }
    return static_cast<int>(v.size());
}

// ================================================================ threshold files

int ms_read_thresholds(const char* ms_name, float* threshold, float* noise, int* spike, double* dmass,
                       int* cleanup, int* deisotoping, float* noise_all) {
    // Every output pointer may be null. Without a threshold file the outputs get -1 for the
    // measured values and spike settings and 0 for the two switches, and the result is -1;
    // ms_pick_peaks takes a negative noise as not yet measured.
    if (!ms_name) return -1;
    FilePtr f(std::fopen(thresh_path(ms_name).c_str(), "r"), &std::fclose);
    if (!f) {
        if (threshold) *threshold = -1.0f;
        if (noise) *noise = -1.0f;
        if (noise_all) *noise_all = -1.0f;
        if (dmass) *dmass = -1.0;
        if (spike) *spike = -1;
        if (cleanup) *cleanup = 0;
        if (deisotoping) *deisotoping = 0;
        return -1;
    }
    std::string line;
    float t = -1.0f, n = -1.0f, all = -1.0f;
    int sp = 0, cl = 0, de = 0;
    double dm = 0.0;
    // The first line must yield at least the threshold; otherwise the outputs are left as the
    // caller set them.
    if (!read_line(f.get(), &line) || std::sscanf(line.c_str(), "%f %f", &t, &n) < 1) return -1;
    // The remaining lines are optional and keep their defaults when absent: a file of two lines
    // gives cleanup 0, deisotoping 0 and noise_all -1.
    if (read_line(f.get(), &line)) {
        if (std::sscanf(line.c_str(), "%d %lf", &sp, &dm) < 1) sp = 0;
        if (read_line(f.get(), &line)) {
            (void)std::sscanf(line.c_str(), "%d", &cl);
            if (read_line(f.get(), &line)) {
                (void)std::sscanf(line.c_str(), "%d", &de);
                if (read_line(f.get(), &line)) (void)std::sscanf(line.c_str(), "%f", &all);
            }
        }
    }
    if (threshold) *threshold = t;
    if (noise) *noise = n;
    if (spike) *spike = sp;
    if (dmass) *dmass = dm;
    if (cleanup) *cleanup = cl;
    if (deisotoping) *deisotoping = de;
    if (noise_all) *noise_all = all;
    return 0;
}

int ms_read_peak_threshold(const char* ms_name, float* threshold, float* noise, int* cleanup, int* deisotoping,
                           float* noise_all) {
    return ms_read_thresholds(ms_name, threshold, noise, nullptr, nullptr, cleanup, deisotoping, noise_all);
}

// Writes the five lines that ms_read_thresholds parses, in the same order: threshold and noise,
// spike and dmass, cleanup, deisotoping, noise_all. Keep the two in step. The %f format stores six
// decimals, so finer values come back rounded.
int ms_write_thresholds(const char* ms_name, float threshold, float noise, int spike, double dmass, int cleanup,
                        int deisotoping, float noise_all) {
    if (!ms_name) return -1;
    char text[512];
    const int n = std::snprintf(text, sizeof text, "%f %f\n%d %f\n%d\n%d\n%f\n", threshold, noise, spike, dmass,
                                cleanup, deisotoping, noise_all);
    // %f prints large numbers in full, up to some 300 digits for dmass, so a text that did not fit
    // is refused instead of being stored cut off.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof text) return -1;
    if (io_replace_file(thresh_path(ms_name).c_str(), text, static_cast<std::size_t>(n)) != 0) return -1;
    const std::string old_noise = std::string(ms_name) + ".msPeaks.noise";
    // The separate noise file is removed only once the new threshold file is in place. file_exists
    // answers 0 for a file that is there.
    if (file_exists(old_noise.c_str()) == 0) ::unlink(old_noise.c_str());
    return 0;
}

// ================================================================ noise

double ms_noise_from_points(std::span<MsPeakEntry> points, double factor) {
    const std::size_t count = points.size();
    // Ten points are left out below, so at least eleven are needed; this also keeps the unsigned
    // count - 10 from wrapping and m from being zero.
    if (count <= 10) return 0.0;
    // Reorders the caller's points. The ten that come first in the sorted order are left out of
    // the statistics.
    qsort_ms_peaks_by_intensity(points.data(), 0, static_cast<int>(count) - 1);
    const double m = static_cast<double>(count - 10);
    // Sums of the differences from the first value kept: the same mean and
    // variance, without the cancellation of large sums.
    const double k = points[10].intensity;
    double sum = 0.0, sumsq = 0.0;
    for (std::size_t i = 10; i < count; ++i) {
        const double d = points[i].intensity - k;
        sum += d;
        sumsq += d * d;
    }
    // If 4, 6 and 8 were kept in that order, k is 4, sum 6 and sumsq 20: the mean is 4 + 6/3 = 6,
    // the variance (20 - 36/3)/3 = 2.67, and factor 3.5 gives about 11.7.
    const double mean = k + sum / m;
    // Rounding can push the variance of nearly equal values slightly below zero, which would make
    // the square root NaN.
    const double variance = std::max(0.0, (sumsq - sum * sum / m) / m);
    return mean + factor * std::sqrt(variance);
}

// Estimates the noise from the scans of the first 10 seconds and leaves it in params->trMin. After
// an error trMin stays at the 0 set at the start.
int get_ascii_noise_level(BucketParams* params, int skip_fields, const char* ms_name) {
    if (!params || !ms_name) return -1;
    params->trMin = 0.0f;
    auto message = [&](const char* first) {
        const std::string text = std::string(first) + ":\n" + ms_name + "\n" + "unable to read all points";
        msg_info(text.c_str());
        return -1;
    };
    FilePtr f(std::fopen(ms_name, "r"), &std::fclose);
    if (!f) return message("could not open spectrum");
    std::vector<MsPeakEntry> points;
    std::string line;
    while (next_data_line(f.get(), &line)) {
        const auto fields = split_fields(line);
        double time = 0.0;
        // Lines whose first field is not a number, such as titles, are passed over.
        if (fields.empty() || !to_double(fields[0], &time)) continue;
        // Stops at the first later scan, which relies on scan times ascending in the file.
        if (time > kNoiseWindow) break;
        // Field 0 is the time; skip_fields more follow before the mass and intensity pairs. With
        // the 7 passed by ms_pick_peaks the first pair is fields 8 and 9.
        const std::size_t first = 1 + static_cast<std::size_t>(std::max(skip_fields, 0));
        for (std::size_t i = first; i < fields.size(); i += 2) {
            double mass = 0.0, intensity = 0.0;
            // A mass without an intensity or a field that is not a number ends the estimate with
            // -1, even after the point limit has been reached.
            if (i + 1 >= fields.size() || !to_double(fields[i], &mass) || !to_double(fields[i + 1], &intensity))
                return message("get_ascii_noise_level");
            if (static_cast<int>(points.size()) < kAsciiNoisePoints)
                points.push_back(MsPeakEntry{mass, time, intensity});
        }
    }
    params->trMin = points.size() < 11 ? 0.0f : static_cast<float>(ms_noise_from_points(points, kNoiseFactor));
    return 0;
}

// The netCDF counterpart of get_ascii_noise_level; with all_scans the time limit is infinite and
// the whole run counts.
int ms_cdf_noise_level(BucketParams* params, const char* ms_name, int all_scans) {
    if (!params || !ms_name) return -1;
    const double limit = all_scans ? HUGE_VAL : kNoiseWindow;
    NcFile nc;
    int status = netcdf_rt::nc_open(ms_name, NC_NOWRITE, &nc.id);
    if (status != NC_NOERR) {
        nc.id = -1;
        nc_message(status);
        return -1;
    }
    MsScanTable table;
    if (ms_read_scan_table(kMsKindCdf, nullptr, nc.id, &table, nullptr, nullptr, nullptr) != 0) return -1;
    std::int64_t total = 0;
    for (int s = 0; s < table.scan_count; ++s) total += table.scan_points[s];
    std::vector<MsPeakEntry> points;
    try {
        // Only the advance reservation is capped. The list can still grow past it in the scan
        // loop, which is why push_back has its own handler.
        points.reserve(static_cast<std::size_t>(std::min<std::int64_t>(total, kMsPeakBufferMax)));
    } catch (const std::bad_alloc&) {
        char text[128];
        std::snprintf(text, sizeof text, "Can't get %lld bytes for noise calculation",
                      static_cast<long long>(total * 24));
        msg_info(text);
        return -1;
    }
    // Reset only here, so the failures above leave the caller's trMin unchanged.
    params->trMin = 0.0f;
    int mass_var = -1, intensity_var = -1;
    if (ms_read_mass_intensity(nc.id, &mass_var, &intensity_var) != 0) {
        nc.release();
        return -1;
    }
    std::vector<double> masses, intensities;
    std::int64_t offset = 0;
    for (int s = 0; s < table.scan_count && table.scan_time[s] <= limit; ++s) {
        const int n = table.scan_points[s];
        status = ms_cdf_read_scan_points(nc.id, mass_var, intensity_var, &masses, &intensities, offset, n);
        if (status != NC_NOERR) {
            nc_message(status);
            return -1;
        }
        // Scans lie one after another in the variables, so the start of each is the sum of the
        // point counts before it. The loop must therefore begin at scan 0 and skip none.
        offset += n;
        try {
            for (int i = 0; i < n; ++i) points.push_back(MsPeakEntry{masses[i], table.scan_time[s], intensities[i]});
        } catch (const std::bad_alloc&) {
            return out_of_memory();
        }
    }
    params->trMin = points.size() < 11 ? 0.0f : static_cast<float>(ms_noise_from_points(points, kNoiseFactor));
    return 0;
}

// Chooses the estimate by file kind: skip_fields matters only for ASCII runs and all_scans only
// for netCDF. For XML files it succeeds without touching params->trMin.
int ms_noise_level(int kind, BucketParams* params, int skip_fields, const char* ms_name, int all_scans) {
    switch (kind) {
        case kMsKindAscii:
            return get_ascii_noise_level(params, skip_fields, ms_name);
        case kMsKindCdf:
            return ms_cdf_noise_level(params, ms_name, all_scans);
        case kMsKindXml:
            return 0;
        default:
            return -1;
    }
}

// ================================================================ collection and clean-up

int ms_calibration_peak_matches(const MsPeakEntry& peak, const BucketParams& params) {
    // Index 0 of calib and calibDelta is the time, index 1 the mass. Both limits are exclusive, so
    // a delta of 0 matches nothing.
    return (std::fabs(peak.mass - params.calib[1]) < params.calibDelta[1] &&
            std::fabs(peak.retention_time - params.calib[0]) < params.calibDelta[0])
               ? 1
               : 0;
}

// Keeps peaks equal to the minimum, whereas ms_collect_peaks requires more than it. NaN
// intensities are removed and the order is kept.
void ms_filter_peaks_min_intensity(std::vector<MsPeakEntry>* peaks, double minimum) {
    if (!peaks) return;
    std::erase_if(*peaks, [&](const MsPeakEntry& p) { return !(p.intensity >= minimum); });
}

// Marks isotope peaks of one scan by setting their intensity to -1.0. Nothing is removed, so
// masses and intensities stay aligned; with a threshold of 0 or more, the intensity test in
// ms_collect_peaks then drops the marked points.
void ms_cleanup_mass_list(std::span<const double> masses, std::span<double> intensities, int count,
                          double threshold) {
    count = std::min<int>(count, static_cast<int>(std::min(masses.size(), intensities.size())));
    if (count < 2) return;
    // Masses ascend: the partner windows are found by binary search.
    const auto& table = isotope_table();
    // When the masses span less than 2.01, no point meets this limit, e stays 0 and nothing is
    // marked.
    const double limit = masses[count - 1] - 2.01;
    int e = 0;
    for (int i = count - 2; i >= 0; --i) {
        if (masses[i] <= limit) {
            e = i;
            break;
        }
    }
    // Strongest point of [low, high) above the threshold and below below_of.
    auto partner = [&](double low, double high, double below_of, bool* any) {
        int best = -1;
        const auto first = std::lower_bound(masses.begin(), masses.begin() + e, low);
        for (int j = static_cast<int>(first - masses.begin()); j < e && masses[j] < high; ++j) {
            *any = true;
            const double v = intensities[j];
            // Points already marked -1.0 fail the threshold test when it is 0 or more. Of equally
            // strong points the one with the lowest mass wins.
            if (v > threshold && v < below_of && (best < 0 || v > intensities[best])) best = j;
        }
        return best;
    };
    for (int p = 0; p < e; ++p) {
        const double ip = intensities[p];
        // Going up in mass, a point marked as an isotope of a lighter peak fails here for
        // thresholds from 0 up and does not start a pattern of its own.
        if (!(ip >= threshold)) continue;
        const double mp = masses[p];
        bool any1 = false, any2 = false;
        const int j1 = partner(mp + 0.99, mp + 1.01, ip, &any1);
        // Without a usable +1 partner nothing is marked, even if a +2 peak exists.
        if (!any1 || j1 < 0) continue;
        const int j2 = partner(mp + 1.99, mp + 2.01, ip, &any2);
        if (ip == 0.0) continue;
        const double r1 = intensities[j1] / ip;
        const double r2 = j2 >= 0 ? intensities[j2] / ip : 0.0;
        // Rounds up, so mass 100.05 uses the limits of 101. Masses beyond the table are computed
        // directly.
        const double nominal = std::ceil(mp);
        const IsotopeLimit lim = (nominal >= 0.0 && nominal <= 1999.0) ? table[static_cast<int>(nominal)]
                                                                       : isotope_limit_for(mp);
        // Both ratios must fit, or neither peak is marked. For a main peak of 1000 at mass 100.0,
        // partners of 120 and 10 give 0.12 and 0.01, within 0.151 and 0.145, and both are marked;
        // a +1 partner of 200 gives 0.2 and both stay.
        if (r1 <= lim.m1 && r2 <= lim.m2) {
            intensities[j1] = -1.0;
            if (j2 >= 0) intensities[j2] = -1.0;
        }
    }
}

// Refills peaks with the points above params->trMin, so the threshold must be settled before the
// call. A read error midway returns -1 with the peaks gathered so far still in the list.
int ms_collect_peaks(const char* ms_name, int kind, std::vector<MsPeakEntry>* peaks, BucketParams* params,
                     int* hits, int cleanup) {
    if (hits) *hits = 0;
    if (!ms_name || !peaks || !params) return -1;
    peaks->clear();
    OpenRun run;
    MsScanTable table;
    if (open_run(ms_name, kind, &run, &table) != 0) return -1;
    if (table.spectrum_type == 1) {
        msg_info("unable to use profile spectra");
        return -1;
    }
    // Reading the scan table moved through the run, so it has to be set back to its first points
    // before the loop.
    if (start_points(&run, 0, 0.0) != 0) return -1;
    const double minimum = params->trMin;
    bool hit = false;
    const std::vector<double>& masses = run.masses;
    std::vector<double>& intensities = run.intensities;
    // Collection ends quietly at kMsPeakBufferMax peaks; the rest of the run is not read and the
    // result is still 0.
    for (int s = 0; s < table.scan_count && static_cast<int>(peaks->size()) < kMsPeakBufferMax; ++s) {
        if (run.read(table, s) != 0) return -1;
        const int n = run.points();
        // Works in place on the run's own intensity buffer, which the next read refills.
        if (cleanup) ms_cleanup_mass_list(masses, intensities, n, minimum);
        for (int i = 0; i < n && static_cast<int>(peaks->size()) < kMsPeakBufferMax; ++i) {
            if (!(intensities[i] > minimum)) continue;
            const MsPeakEntry p{masses[i], table.scan_time[s], intensities[i]};
            try {
                peaks->push_back(p);
            } catch (const std::bad_alloc&) {
                return out_of_memory();
            }
            // Only the first match is counted, so hits ends as 0 or 1.
            if (params->calibration && !hit && ms_calibration_peak_matches(p, *params)) {
                hit = true;
                if (hits) ++*hits;
            }
        }
    }
    return 0;
}

// ================================================================ picking

int ms_pick_peaks(const char* ms_name, BucketParams* params, int all_scans) {
    // Settles the threshold, decides whether the stored peak file still fits the settings, and
    // otherwise picks, cleans and stores the peaks again. With calibration set, -1 can also mean
    // that no calibration peak was found, even though the peak file was written.
    if (!ms_name || !params) return -1;
    const int kind = ms_file_kind(ms_name);
    if (kind < 0) return -1;
    const std::string peak_file = ms_peaks_path(ms_name);

    float stored_threshold = -1.0f, noise = -1.0f, noise_all = -1.0f;
    int stored_spike = -1, stored_cleanup = 0, stored_deiso = 0;
    double stored_dmass = -1.0;
    const int read = ms_read_thresholds(ms_name, &stored_threshold, &noise, &stored_spike, &stored_dmass,
                                        &stored_cleanup, &stored_deiso, &noise_all);
    bool remake = file_exists(peak_file.c_str()) != 0 || read != 0;
    bool rewrite = false;
    if (params->trMode) {
        // In trMode the threshold comes from a noise value kept in the threshold file, one for the
        // start of the run and one for all scans; a negative value means it must be measured now.
        const float level = all_scans ? noise_all : noise;
        if (level < 0.0f) {
            if (ms_noise_level(kind, params, 7, ms_name, all_scans) != 0) params->trMin = 0.0f;
            (all_scans ? noise_all : noise) = params->trMin;
            // A newly measured noise must be stored, but does not by itself make the peak list
            // outdated.
            rewrite = true;
        } else {
            params->trMin = level;
        }
    }
    // A list picked at a lower threshold still contains the peaks needed now, so only a higher
    // stored one forces a new pick: stored 100 serves a request for 500, but not one for 50. The
    // mass tolerance matters only while spike removal is on.
    if (stored_threshold > params->trMin || stored_spike != params->spikeRemoval ||
        (params->spikeRemoval && stored_dmass != params->dmass) || stored_cleanup != params->cleanUp ||
        stored_deiso != params->deisotoping)
        remake = true;
    if (remake || rewrite) {
        if (ms_write_thresholds(ms_name, params->trMin, noise, params->spikeRemoval, params->dmass, params->cleanUp,
                                params->deisotoping, noise_all) != 0)
            return -1;
    }
    if (!remake) {
        if (!params->calibration) return 0;
        std::vector<MsPeakEntry> stored;
        if (ms_read_peaks(peak_file.c_str(), &stored, 0.0, 0.0) < 0) return -1;
        // The stored list may reach below the current threshold, so only peaks above it count as
        // calibration hits.
        return first_calibration_hit(stored, *params, params->trMin) ? 0 : -1;
    }

    // De-isotoping takes the place of the simple clean-up. This follows the comparison and the
    // writing of the settings, so the file records the cleanUp asked for, while the caller's
    // params comes back with 0.
    if (params->deisotoping) params->cleanUp = 0;
    std::vector<MsPeakEntry> peaks;
    int hits = 0;
    if (kind == kMsKindXml) {
        try {
            // The XML reader fills a buffer of fixed size, so the full limit is allocated first
            // and then cut to the count it reports.
            peaks.resize(kMsPeakBufferMax);
        } catch (const std::bad_alloc&) {
            char text[512];
            std::snprintf(text, sizeof text, "Can't get %d bytes of memory\n(%s)",
                          static_cast<int>(kMsPeakFileLimit), ms_name);
            msg_info(text);
            return -1;
        }
        int count = 0;
        if (ms_read_xml_peak_file(ms_name, peaks, &count) < 0) return -1;
        peaks.resize(static_cast<std::size_t>(std::max(count, 0)));
        peaks.shrink_to_fit();
        if (params->calibration && first_calibration_hit(peaks, *params, params->trMin)) hits = 1;
    } else {
        if (ms_collect_peaks(ms_name, kind, &peaks, params, &hits, params->cleanUp) != 0) return -1;
        if (params->spikeRemoval) remove_spikes(&peaks, params->dmass);
    }
    if (params->deisotoping) {
        SpectrumHeader header{};
        if (ms_run_header(&header, ms_name) != 0) return -1;
        const char polarity = run_polarity(ms_name);
        // ms_deisotope_run_peaks needs ascending times, and spike removal may have left the list
        // in mass order.
        if (peaks.size() > 1) qsort_ms_peaks_by_time(peaks.data(), 0, static_cast<int>(peaks.size()) - 1);
        ms_filter_peaks_min_intensity(&peaks, params->trMin);
        if (ms_deisotope_run_peaks(&header, polarity, params->trMin, 15.0, &peaks) != 0) return -1;
    }
    if (ms_write_peaks(peaks, peak_file.c_str()) != 0) return -1;
    // hits was determined before spike removal and de-isotoping, so a calibration peak removed by
    // those steps still counts as found.
    return (params->calibration && hits == 0) ? -1 : 0;
}
