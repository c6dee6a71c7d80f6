// " Report" of the "Multiplet" cascade: the journal line of the multiplets
// of a 1D data set, the carbon shift list, the multiplet table and the menu
// handler that writes them to the report file.
#include "patterns/multiplet_report.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_base_2.h"
#include "data/korv_par_lib.h"
#include "display/window_lib.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_vexa.h"
#include "patterns/Viewer_multiplet.h"
#include "patterns/Viewer_pattern.h"
#include "peaks/peak_define.h"
#include "peaks/peak_lineshape_fit.h"
#include "platform/file_replace.h"
#include "toolkit/CommonShell.h"
#include "toolkit/WSelect.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "toolkit/checked_number.h"

// --- settings ------------------------------------------------------------------------

MultipletReportSettings load_multiplet_report_settings() {
    MultipletReportSettings s;
    // The pointers follow kMultipletReportFormat, in the same order in which
    // save_multiplet_report_settings passes the values: name, copy flag, line break, line mode,
    // format. On a nonzero result the whole record is built anew, so fields that were already
    // overwritten cannot mix with defaults.
    if (settings_load(kMultipletReportKey, kMultipletReportFormat, s.file_name, &s.copy_to_spectrum, &s.line_break,
                      &s.line_mode, &s.format) != 0)
        s = MultipletReportSettings{};
    return s;
}

// The argument order has to stay in step with the load function and the format string. A new field
// needs a change in all three, or stored values land in the wrong members.
void save_multiplet_report_settings(const MultipletReportSettings& s) {
    settings_save(kMultipletReportKey, kMultipletReportFormat, static_cast<const char*>(s.file_name),
                  s.copy_to_spectrum, s.line_break, s.line_mode, s.format);
}

namespace {

// printf-style text appended to out.
[[gnu::format(printf, 2, 3)]] void append_format(std::string* out, const char* format, ...) {
    char small[256];
    std::va_list args;
    va_start(args, format);
    // The first vsnprintf uses up args, so a possible second pass over the same arguments needs
    // its own copy, taken before that call.
    std::va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    // A negative count means the text could not be formatted. Nothing is appended then, but the
    // copied argument list still has to be ended.
    if (n < 0) {
        va_end(again);
        return;
    }
    // n does not count the terminator, so 255 characters still fit the 256-byte buffer, while a
    // text of 256 takes the second pass.
    if (static_cast<std::size_t>(n) < sizeof small) {
        out->append(small, static_cast<std::size_t>(n));
    } else {
        // One byte more than n gives vsnprintf room for its terminator. Only n characters are
        // appended, so the zero byte does not get into out.
        std::string big(static_cast<std::size_t>(n) + 1, '\0');
        std::vsnprintf(big.data(), big.size(), format, again);
        out->append(big.data(), static_cast<std::size_t>(n));
    }
    va_end(again);
}

// A name or coupling text of a record (at most its array's size).
std::string field_text(const char (&field)[64]) { return std::string(field, strnlen(field, sizeof field)); }

// A failed conversion yields 0.0 instead of an error, so one unusable axis does not stop a report;
// the entry then shows a shift of zero.
float ppm_of(const SpectrumHeader* header, float point) {
    float value = 0.0f;
    if (unit_point_to_value(header, 2, point, &value) != 0) value = 0.0f;
    return value;
}

// The result of the read is not looked at; an empty nucleus is the sign of failure. The fallback
// "1H" sends such a data set down the multiplet path of report_multiplets_1d, not the carbon one.
std::string nucleus_of(const SpectrumHeader* header) {
    std::string nucleus;
    par_read_acqu_info(header->path, 0, &nucleus, nullptr, nullptr, nullptr);
    return nucleus.empty() ? std::string("1H") : nucleus;
}

// The solvent of the acquisition; false when it cannot be read (an empty
// entry counts as none).
bool solvent_of(const SpectrumHeader* header, std::string* solvent) {
    // Reading into a local string keeps the caller's text untouched when the function returns
    // false.
    std::string read;
    if (par_read_solvent(header->path, 0, &read) != 0 || read.empty()) return false;
    *solvent = read;
    return true;
}

// The integrals of the multiplets: the volumes of their peaks.
std::vector<double> multiplet_integrals(const Multiplet* list, int count, const PeakRecord* peaks, int peak_count) {
    std::vector<double> integrals(static_cast<std::size_t>(count), 0.0);
    for (int k = 0; k < count; ++k) {
        double sum = 0.0;
        // A failed sum counts as 0.0, which the callers treat as "no integral":
        // normalise_integrals leaves such a multiplet out of its list, and build_multiplet_report
        // looks for a data set where all are zero.
        if (multiplet_volume_sum(list[k], peaks, peak_count, &sum) != 0) sum = 0.0;
        integrals[static_cast<std::size_t>(k)] = sum;
    }
    return integrals;
}

// Gives every peak its line-shape integral as volume for as long as it
// lives, and the old volumes back at the end.
class TemporaryPeakVolumes {
public:
    TemporaryPeakVolumes(ViewerObject* object, int i) : peaks_(peak_list(object, i)) {
        const int n = peak_count(object, i);
        // With nothing saved the destructor's loop runs zero times, so a null peak list is not
        // touched there either.
        if (peaks_ == nullptr || n < 1) return;
        // All old volumes are stored before the first one is changed. If memory runs out here the
        // constructor throws, no destructor runs, and the peak list is still as it was.
        saved_.reserve(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k) saved_.push_back(peaks_[k].volume);
        SpectrumHeader* header = object_data_header(object, i);
        const std::int32_t* data = object_data_points(object, i);
        const int points = object_data_point_count(object, i);
        // The 1.0 is only a filler: without a header the loop below skips the fit for each peak
        // and leaves its volume at 0.
        const double scale = header != nullptr ? fb_intensity_scale(header) : 1.0;
        for (int k = 0; k < n; ++k) {
            PeakRecord& p = peaks_[k];
            // Set first, so that a peak that is skipped below contributes nothing, instead of its
            // old volume being mixed with fitted ones.
            p.volume = 0.0;
            int at = -1;
            // Adding 0.5 before the truncation picks the nearest data point: 99.6 becomes 100.1
            // and then 100. A position that cannot be converted or lies outside the data would
            // make data[at] read out of bounds, so it is skipped.
            if (!truncate_to(p.w2 + 0.5f, &at) || header == nullptr || data == nullptr || at < 0 || at >= points) continue;
            p.volume = peak_lineshape_fit_single(header, at, data[at], data, nullptr, at - 50, at + 50,
                                                 kLineshapeModeShape) *
                       scale;
        }
    }
    ~TemporaryPeakVolumes() {
        // Writes through the pointer taken at construction, so the object's peak list must neither
        // move nor shrink while this object lives.
        for (std::size_t k = 0; k < saved_.size(); ++k) peaks_[k].volume = saved_[k];
    }
    // A copy would write the saved volumes back a second time, possibly over later changes, so
    // copying is ruled out.
    TemporaryPeakVolumes(const TemporaryPeakVolumes&) = delete;
    TemporaryPeakVolumes& operator=(const TemporaryPeakVolumes&) = delete;

private:
    PeakRecord* peaks_;
    std::vector<double> saved_;
};

// Scales the integrals so that the chosen multiplet holds the number of
// protons the user gives. false when the proton form is cancelled.
bool normalise_integrals(const SpectrumHeader* header, const Multiplet* list, std::vector<double>* integrals) {
    std::vector<double>& in = *integrals;
    // Without a single integral above 1000 the values stay as they are and the user is not asked.
    // An empty list also ends here, which keeps min_element below from being dereferenced on an
    // empty range.
    if (std::none_of(in.begin(), in.end(), [](double v) { return v > 1000.0; })) return true;
    // The fallback when the list is left without a usable choice: the smallest integral becomes 1
    // and the others multiples of it.
    double base = *std::min_element(in.begin(), in.end());

    // One line per multiplet with an integral.
    std::vector<std::string> lines;
    // Maps a row of the selection list to its multiplet, because rows without an integral are left
    // out. Integrals 0, 5000 and 2500 give two rows, which stand for multiplets 1 and 2.
    std::vector<std::size_t> line_multiplet;
    for (std::size_t k = 0; k < in.size(); ++k) {
        if (in[k] == 0.0) continue;
        std::string line;
        append_format(&line, "%.2f ppm, %-5s %f", static_cast<double>(ppm_of(header, list[k].center)),
                      field_text(list[k].name).c_str(), in[k]);
        lines.push_back(std::move(line));
        line_multiplet.push_back(k);
    }
    std::vector<const char*> items;
    // The pointers are taken only once lines is complete; a later push_back could move the strings
    // and leave the pointers dangling.
    for (const std::string& l : lines) items.push_back(l.c_str());
    items.push_back(nullptr);
    std::vector<int> flags(lines.size() + 1, 0);
    int count = 1;
    int order[1] = {0};
    // Dismissing the list is not a cancel: base keeps the smallest integral and the scaling goes
    // on. Only the proton form below can make the function return false. The returned row is
    // range-checked before it is used as an index.
    if (SelectList(nullptr, kMultipletNormaliseList, nullptr, items, flags, &count, order) == 0 && count == 1 &&
        order[0] >= 0 && static_cast<std::size_t>(order[0]) < line_multiplet.size()) {
        base = in[line_multiplet[static_cast<std::size_t>(order[0])]];
        std::int32_t protons = 1;
        if (ask_int_titled(kMultipletNormaliseLabel, &protons, kMultipletNormaliseTitle) != 1) return false;
        // base is the integral of one proton. A chosen integral of 6000 with 3 protons gives 2000,
        // so another multiplet of 4000 ends as 2. For zero or a negative number the chosen
        // integral itself becomes 1.
        if (protons > 0) base /= protons;
    }
    // base is 0 when a multiplet has no integral and no row was chosen. The integrals then stay
    // unscaled, which avoids a division by zero.
    if (base != 0.0)
        for (double& v : in) v *= 1.0 / base;
    return true;
}

// The three parts of an entry in the order of a format: 0 name, 1 coupling,
// 2 protons.
const int* part_order(int format) {
    // Each row lists indices into the parts array of multiplet_entry, in print order. Format 3,
    // for example, is {2, 1, 0}: protons, coupling, name.
    static const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {2, 0, 1}, {2, 1, 0}, {1, 0, 2}, {1, 2, 0}};
    // Any value outside 1 to 5 falls back to row 0, so a stored format that makes no sense cannot
    // index past the table.
    return orders[format >= 1 && format <= 5 ? format : 0];
}

// "<shift>ppm (<parts>)" of one multiplet.
std::string multiplet_entry(const SpectrumHeader* header, const Multiplet& m, double integral, int format,
                            const std::string& letters) {
    std::string shift, coupling;
    const double centre = ppm_of(header, m.center);
    // Three forms: a single line gets its shift alone, a multiplet of a known kind its centre and
    // couplings, and one without a kind the range it covers. Where coupling stays empty, the loop
    // at the end leaves that part out.
    if (m.n_peaks == 1) {
        append_format(&shift, "%.2f", centre);
    } else if (m.description != nullptr) {
        append_format(&shift, "%.2f", centre);
        std::string j = field_text(m.j_info);
        multiplet_collect_j_info(m, &j);
        coupling = "J=" + j + " Hz";
    } else {
        // Both ends start at the centre, so they hold a defined value before multiplet_extent
        // works on them. They are in points and are converted to ppm only when printed.
        float lowest = m.center, highest = m.center;
        multiplet_extent(m, &lowest, &highest);
        append_format(&shift, "%.2f - %.2f", static_cast<double>(ppm_of(header, lowest)),
                      static_cast<double>(ppm_of(header, highest)));
    }
    std::string protons;
    // Rounds halves up: 2.5 gives 3 and 0.5 gives 1, while 0.4 gives 0 and the proton part is
    // dropped. With letters "H", 1.6 is printed as "2H".
    const double rounded = std::floor(integral + 0.5);
    if (rounded >= 1.0) {
        append_format(&protons, "%.0f", rounded);
        protons += letters;
    }
    // The order here is fixed by part_order, whose numbers index this array.
    const std::string parts[3] = {field_text(m.name), coupling, protons};
    std::string entry = shift + "ppm";
    bool any = false;
    const int* order = part_order(format);
    for (int k = 0; k < 3; ++k) {
        const std::string& part = parts[order[k]];
        if (part.empty()) continue;
        // The first part that is not empty opens the bracket, later ones follow a comma, and with
        // no part at all there is no bracket. Shift 1.25, name "t", coupling text "7.1" and three
        // protons give "1.25ppm (t, J=7.1 Hz, 3H)" in format 0 and "1.25ppm (3H, J=7.1 Hz, t)" in
        // format 3.
        entry += any ? ", " : " (";
        entry += part;
        any = true;
    }
    if (any) entry += ")";
    return entry;
}

// The whole journal line of data set i, whose nucleus is given. 0 or -1.
int build_multiplet_report(ViewerObject* o, int i, const std::string& nucleus, int format, int line_mode,
                           int line_break, std::string* text) {
    SpectrumHeader* header = object_data_header(o, i);
    const int count = multiplet_count(o, i);
    const Multiplet* list = multiplet_list(o, i);
    // Peaks are required as well as multiplets, because the integrals are summed from the volumes
    // of the peaks.
    if (header == nullptr || count < 1 || list == nullptr || peak_count(o, i) < 1) return -1;

    std::vector<double> integrals = multiplet_integrals(list, count, peak_list(o, i), peak_count(o, i));
    // Only when no multiplet has an integral are the line shapes fitted. If just one sum is
    // nonzero the stored volumes are used for all, so fitted and stored values do not meet in one
    // report.
    if (std::all_of(integrals.begin(), integrals.end(), [](double v) { return v == 0.0; })) {
        // Must be a named object: it has to live until the second summation is done. At the end of
        // the block the old volumes return, while integrals keeps the fitted sums.
        const TemporaryPeakVolumes volumes(o, i);
        integrals = multiplet_integrals(list, count, peak_list(o, i), peak_count(o, i));
    }
    if (!normalise_integrals(header, list, &integrals)) return -1;

    // Ascending by shift; the text runs from the highest shift down.
    std::vector<int> by_shift(static_cast<std::size_t>(count));
    std::iota(by_shift.begin(), by_shift.end(), 0);
    std::vector<float> shifts(by_shift.size());
    // The shifts are converted once and kept by multiplet index, so the comparison does not repeat
    // the conversion for each pair.
    for (int k = 0; k < count; ++k) shifts[static_cast<std::size_t>(k)] = ppm_of(header, list[k].center);
    std::stable_sort(by_shift.begin(), by_shift.end(), [&shifts](int a, int b) {
        return shifts[static_cast<std::size_t>(a)] < shifts[static_cast<std::size_t>(b)];
    });

    std::string solvent;
    // Rounded to whole MHz, so 400.13 is printed as 400.
    const int mhz = static_cast<int>(std::lround(header->SF[1]));
    if (solvent_of(header, &solvent))
        append_format(text, "%s NMR (%d MHz, %s): ", nucleus.c_str(), mhz, solvent.c_str());
    else
        append_format(text, "%s NMR (%d MHz): ", nucleus.c_str(), mhz);
    // Drops the leading digits of the nucleus: "1H" leaves "H", "19F" leaves "F". For a text of
    // digits only the search finds nothing, and the min with the size makes the result empty where
    // substr would otherwise throw.
    const std::string letters = nucleus.substr(std::min(nucleus.find_first_not_of("0123456789"), nucleus.size()));

    int running = 0;
    // Runs backwards through the ascending order, so r == 0 is the last entry printed and the only
    // one without a comma.
    for (int r = count - 1; r >= 0; --r) {
        const int k = by_shift[static_cast<std::size_t>(r)];
        std::string entry = multiplet_entry(header, list[k], integrals[static_cast<std::size_t>(k)], format, letters);
        if (r > 0) entry += ", ";
        if (line_mode == 1) {
            // The count includes the comma and space but not the heading. With a limit of 60 and
            // entries of 25 characters it goes 25, 50, 75, so the break comes before the third
            // entry; the count then restarts at 0.
            running += static_cast<int>(entry.size());
            if (running > line_break) {
                *text += "\n  ";
                running = 0;
            }
        }
        *text += entry;
    }
    return 0;
}

}  // namespace

// --- reports ---------------------------------------------------------------------------

int report_multiplets_1d(ViewerObject* o, int i, int format, std::span<char> text, int line_mode, int line_break) {
    // Cleared before any check, so a caller that ignores a -1 finds an empty text and not that of
    // the previous data set.
    if (!text.empty()) text[0] = '\0';
    SpectrumHeader* header = object_data_header(o, i);
    if (header == nullptr) return -1;
    try {
        const std::string nucleus = nucleus_of(header);
        // Carbon data need no multiplets, so this branch comes before the checks of
        // build_multiplet_report, which would refuse a data set without them.
        if (nucleus.find("13C") != std::string::npos) return report_carbon_shifts(o, i, text);
        std::string built;
        // The text is built in full in a string and cut only when copied, so a cancelled
        // normalisation leaves no half-written line in the buffer.
        if (build_multiplet_report(o, i, nucleus, format, line_mode, line_break, &built) != 0) return -1;
        str_copy_n(text.data(), std::string_view(built), text.size());
        return 0;
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
}

// Works from the peak list alone and repeats the clearing and the checks of report_multiplets_1d,
// because it can also be called directly.
int report_carbon_shifts(ViewerObject* o, int i, std::span<char> text) {
    if (!text.empty()) text[0] = '\0';
    SpectrumHeader* header = object_data_header(o, i);
    const PeakRecord* peaks = peak_list(o, i);
    const int n = peak_count(o, i);
    if (header == nullptr || peaks == nullptr || n < 1) return -1;
    try {
        std::vector<float> shifts;
        for (int k = 0; k < n; ++k) shifts.push_back(ppm_of(header, peaks[k].w2));
        std::sort(shifts.begin(), shifts.end());
        std::string built;
        std::string solvent;
        if (solvent_of(header, &solvent))
            append_format(&built, "13C NMR (%s): ", solvent.c_str());
        else
            built = "13C NMR:";
        // The first value goes without a separator, the others with a leading comma: "13C NMR
        // (CDCl3): 21.4, 77.0".
        for (std::size_t k = 0; k < shifts.size(); ++k)
            append_format(&built, k == 0 ? "%.1f" : ", %.1f", static_cast<double>(shifts[k]));
        str_copy_n(text.data(), std::string_view(built), text.size());
        return 0;
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
}

double multiplet_mean_coupling(const Multiplet& m) {
    // A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
    // number. The second limit is the number of couplings actually stored.
    const std::size_t n = std::min(static_cast<std::size_t>(std::max(m.n_coupling, 0)), m.coupling.size());
    // Different couplings have no meaningful mean, so such kinds return 0.0 and the table prints
    // 0.0000 for them. The n == 0 test also guards the division below.
    if (m.description == nullptr || m.description->equal_couplings != 1 || n == 0) return 0.0;
    double sum = 0.0;
    for (std::size_t k = 0; k < n; ++k) sum += m.coupling[k];
    return sum / static_cast<double>(n);
}

namespace {

// The positions of a record, then those of each component, as table lines.
void append_line_positions(const SpectrumHeader* header, const Multiplet& m, int* line, std::string* out) {
    // The walk is depth first: a record's own positions, then those of its components in turn. A
    // record without a position array still has its components listed.
    if (m.s != nullptr) {
        const std::size_t n = std::min(static_cast<std::size_t>(std::max(m.n_peaks, 0)), m.s->size());
        for (std::size_t k = 0; k < n; ++k)
            append_format(out, "%6d%20.4f\n", ++*line, static_cast<double>(ppm_of(header, (*m.s)[k])));
    }
    // The same counter is passed down, so the numbering runs on through components and from one
    // multiplet to the next.
    for (const Multiplet& component : m.sub) append_line_positions(header, component, line, out);
}

std::string multiplet_table_text(const SpectrumHeader* header, const Multiplet* list, int count,
                                 const char* file_name) {
    std::string out = text_header_text(kMultipletTableTitle, file_name);

    out += "\nNumber    Shift [ppm]    J [Hz]    M         Connection     Identifier\n";
    for (int k = 0; k < count; ++k) {
        const Multiplet& m = list[k];
        // The quotes are added before formatting so that they count towards the twelve-character
        // column and the names stay right-aligned.
        const std::string quoted = "\"" + field_text(m.name) + "\"";
        append_format(&out, "%6d%15.4f%10.4f%5d             J(%d,0)%12s\n", k + 1,
                      static_cast<double>(ppm_of(header, m.center)), multiplet_mean_coupling(m), m.n_peaks, k + 1,
                      quoted.c_str());
        // Follows the first component of each level, one row per level, so a nested multiplet
        // shows its successive couplings. These rows have no number or shift and repeat the
        // parent's number in J(n,0). The siblings appear only in the lines table below.
        for (const Multiplet* c = m.sub.empty() ? nullptr : &m.sub[0]; c != nullptr;
             c = c->sub.empty() ? nullptr : &c->sub[0])
            append_format(&out, "                     %10.4f%5d             J(%d,0)\n", multiplet_mean_coupling(*c),
                          c->n_peaks, k + 1);
    }
    out += "\n! 1D VEXA Multiplet Lines Table\n";
    out += "Number      Position [PPM]\n";
    int line = 0;
    for (int k = 0; k < count; ++k) append_line_positions(header, list[k], &line, &out);
    return out;
}

}  // namespace

int write_multiplet_table(ViewerObject* o, int i, const char* file_name) {
    const int count = multiplet_count(o, i);
    const Multiplet* list = multiplet_list(o, i);
    SpectrumHeader* header = object_data_header(o, i);
    // Tested before the file name: a data set without multiplets is a success that leaves the disk
    // alone, even when no name is given.
    if (count < 1 || list == nullptr || header == nullptr) return 0;
    if (file_name == nullptr || file_name[0] == '\0') return -1;
    try {
        // The complete text exists before the disk is touched, so running out of memory here
        // leaves an older file in place.
        const std::string text = multiplet_table_text(header, list, count, file_name);
        // Its result is not checked; a folder that could not be made shows up as a failed
        // replacement on the next line.
        io_make_parent_dir(file_name);
        return replace_file_atomically(file_name, text) == 0 ? 0 : -1;
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
}

// --- the command ---------------------------------------------------------------------

namespace {

// "<folder of the data file>/multiplet_report", or "" without a data file.
std::string report_copy_path(const SpectrumHeader* header) {
    // The path is a fixed array, so the length is limited to its size in case it has no
    // terminator.
    const std::string data(header->path, strnlen(header->path, sizeof header->path));
    std::string folder(data.size() + 1, '\0');
    if (path_dirname(data.c_str(), folder.data(), folder.size()) != 0) return {};
    // The buffer was sized for the whole path; this cuts it at the terminator, or zero bytes would
    // sit between the folder and the appended name.
    folder.resize(std::strlen(folder.c_str()));
    return folder + "/" + kMultipletReportCopyName;
}

// The text alone beside the data file of data set i. false when it cannot
// be written.
bool store_report_copy(ViewerObject* o, int i, const char* text) {
    const SpectrumHeader* header = object_data_header(o, i);
    if (header == nullptr) return false;
    const std::string path = report_copy_path(header);
    if (path.empty()) return false;
    // Relies on the terminator that report_multiplets_1d sets. The terminator itself is not
    // written.
    const std::size_t n = std::strlen(text);
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(text), n);
    // Success means that every byte was written; a short count is a failure just like an error
    // value.
    return io_write_data_file(header, path.c_str(), bytes, static_cast<std::int64_t>(n), 1) ==
           static_cast<std::int64_t>(n);
}

// Format 6: the table of the first shown data set, then the file is shown.
void report_table(ViewerObject* o, const MultipletReportSettings& s) {
    const int rc = write_multiplet_table(o, first_shown_data_set(o), s.file_name);
    if (rc != 0) {
        msg_info(kMultipletReportNoFile);
        return;
    }
    struct stat st;
    // Writing returns 0 also for a data set without multiplets, and then there may be no file to
    // show.
    if (::stat(s.file_name, &st) == 0) show_text_window(s.file_name, 0, -1);
}

// The journal line of every data set into the report file, which replaces
// the old one when all are written.
void report_lines(ShellRecord* viewer, ViewerState* state, ViewerObject* o, MultipletReportSettings s) {
    FileReplacement file;
    // s is this function's own copy and the settings were saved before the call, so a name changed
    // in this dialog counts for this run only.
    if (io_ask_file_name("multiplet report", s.file_name, 0, nullptr) != 1 || file.open(s.file_name) != 0) {
        msg_info(kMultipletReportNoFile);
        return;
    }
    std::vector<char> text(kMultipletReportTextSize, '\0');
    for (int i = 0; i < o->data_set_count; ++i) {
        // A data set without multiplets, or one whose normalisation the user cancels, is left out
        // and the loop goes on with the next one.
        if (report_multiplets_1d(o, i, s.format, text, s.line_mode, s.line_break) != 0) continue;
        file.write("\n\n", 2);
        file.write(text.data(), std::strlen(text.data()));
        // A failed copy is only announced. The line is already in the report file, and the
        // remaining data sets still follow.
        if (s.copy_to_spectrum == 1 && !store_report_copy(o, i, text.data())) msg_info(kMultipletReportNoCopy);
    }
    // One redraw covers the whole object, so the loop stops at the first data set with changed
    // peaks.
    for (int i = 0; i < o->data_set_count; ++i)
        if (o->data_sets[i].peaks_changed != 0) {
            draw_object(viewer, object_index(state, o));
            break;
        }
    // The results of the single writes are not looked at; commit decides whether the report counts
    // as stored, and the file is displayed only after it succeeds.
    if (file.commit() != 0) {
        msg_info(kMultipletReportNoFile);
        return;
    }
    display_text_file(s.file_name, -1);
}

}  // namespace

void multiplet_report_command(plat::Window, void* client_data, void*) {
    auto* viewer = static_cast<ShellRecord*>(client_data);
    ViewerState* state = shell_viewer_state(viewer);
    if (state == nullptr) return;
    ViewerObject* o = check_current_object(state, state->current, kKind1D, kPlaneRuleNo3D, nullptr);
    if (o == nullptr) return;
    // The claim is a local object that lives until the function returns, so it spans the form as
    // well as the report, on every way out.
    CommandClaim claim(viewer, kCommandBusy, 0);
    if (!claim.claimed()) return;

    MultipletReportSettings s = load_multiplet_report_settings();
    std::int32_t line_break = s.line_break;
    // Any answer but 1 leaves before the save, so edits in a cancelled form do not reach the
    // stored settings.
    if (edit_multiplet_report(&s.format, s.file_name, &s.copy_to_spectrum, &s.line_mode, &line_break) != 1) return;
    s.line_break = line_break;
    // Saved before the report is written, so the choices in the form are kept even if the report
    // then fails.
    save_multiplet_report_settings(s);

    if (s.format == kMultipletReportTable)
        report_table(o, s);
    else
        report_lines(viewer, state, o, s);
}

void multiplet_report_cb(plat::Window widget, void* client_data, void* call_data) {
    multiplet_report_command(widget, client_data, call_data);
}
