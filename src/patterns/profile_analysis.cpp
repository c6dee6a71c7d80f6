// The pattern profile analysis: report stream, input file, file lists, the
// run sequence and the results.
#include "patterns/profile_analysis.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <utility>

#include "data/dump_lib.h"
#include "patterns/profile_report.h"
#include "toolkit/checked_number.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/l_proc_lib.h"

// --- report stream ------------------------------------------------------------------

namespace {

// A local static is built on first use, so a sink can be set even while other static objects are
// still being constructed.
ProfileConsoleSink& console_sink() {
    static ProfileConsoleSink sink;
    return sink;
}

}  // namespace

// An empty function as sink switches the console text back to standard output.
void profile_set_console_sink(ProfileConsoleSink sink) { console_sink() = std::move(sink); }

void profile_console(std::string_view text) { profile_report().console(text); }

// Closing first commits the files of an earlier run in the same process before the streams are
// reused. An empty path leaves its stream unopened.
void ProfileReport::open(const std::string& log_path, const std::string& result_path) {
    close();
    if (!log_path.empty()) log_.open(log_path);
    if (!result_path.empty()) {
        // An earlier run's result must not pass for this one's when the new
        // file cannot be made.
        std::error_code ec;
        // Only a regular file is removed, so a device or directory given as the result path stays.
        // The error code form keeps a failed check or removal from throwing.
        if (std::filesystem::is_regular_file(result_path, ec)) std::filesystem::remove(result_path, ec);
        result_.open(result_path);
    }
}

// Does nothing for a stream that has no open file, so both open() and the guard of the run can
// call it without checking.
void ProfileReport::close() {
    if (log_.fd() >= 0) log_.commit();
    if (result_.fd() >= 0) result_.commit();
}

// A sink takes the place of standard output; the text does not go to both.
void ProfileReport::console(std::string_view text) const {
    if (console_sink()) {
        console_sink()(text);
        return;
    }
    // Written by length, since a string_view need not end in a zero. The flush makes progress
    // lines appear at once during a long fit.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Text is dropped silently while no log is open, so callers need not check whether one was asked
// for; result() behaves the same way.
void ProfileReport::log(std::string_view text) {
    if (log_.fd() >= 0) log_.write(text.data(), text.size());
}

void ProfileReport::result(std::string_view text) {
    if (result_.fd() >= 0) result_.write(text.data(), text.size());
}

void ProfileReport::all(std::string_view text) {
    console(text);
    log(text);
    result(text);
}

// One report for the whole process, which lets the reading functions print messages without having
// it passed to them.
ProfileReport& profile_report() {
    static ProfileReport report;
    return report;
}

// Formats twice: once without a buffer to get the length, then into a string of that size. A
// formatting error or an empty result gives an empty string.
std::string profile_format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring call uses up its argument list, so it gets a copy and the original stays
    // usable for the real output.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        // One character more for the terminating zero that vsnprintf writes, dropped again
        // afterwards. "WIDTH = 12" and its newline measure 11, so the buffer has 12 for a moment.
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, args);
        out.resize(static_cast<std::size_t>(n));
    }
    va_end(args);
    return out;
}

double ProfileInput::concentration(int m, int r) const {
    // Stored mixture by mixture: with 3 references, mixture 2 and reference 1 are at 2 * 3 + 1 =
    // 7.
    const std::size_t nr = references.size();
    const std::size_t at = static_cast<std::size_t>(m) * nr + static_cast<std::size_t>(r);
    // The test on r is needed besides the one on the total index: with 3 references, mixture 0 and
    // r = 3 would otherwise read the first value of mixture 1. A table not yet filled gives 0.0.
    if (m < 0 || r < 0 || static_cast<std::size_t>(r) >= nr || at >= concentrations.size()) return 0.0;
    return concentrations[at];
}

// --- input file ----------------------------------------------------------------------

namespace {

// Lines of a text file, each cut at kProfileLineSize characters, a final CR dropped.
std::vector<std::string> read_lines(const std::string& path, bool* opened) {
    std::vector<std::string> lines;
    // Binary mode leaves the CR of a CR LF file in place on every platform, so it is dropped in
    // one way below.
    std::ifstream in(path, std::ios::binary);
    *opened = static_cast<bool>(in);
    std::string line;
    while (in && std::getline(in, line)) {
        // The CR goes before the cut, so it does not count towards kProfileLineSize.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > kProfileLineSize) line.resize(kProfileLineSize);
        // The moved-from string can be used again because getline clears it before filling it.
        lines.push_back(std::move(line));
    }
    return lines;
}

// Only the first character marks a comment line; one with a blank before the "#" is not skipped.
bool skipped_line(const std::string& line) { return line.empty() || line[0] == '#' || line[0] == '!'; }

bool has(const std::string& line, const char* key) { return line.find(key) != std::string::npos; }

// The text after the first "=", or null.
const char* after_equals(const std::string& line) {
    const std::size_t at = line.find('=');
    // The pointer leads into the string of line and is valid only as long as that is alive and
    // unchanged.
    return at == std::string::npos ? nullptr : line.c_str() + at + 1;
}

// Only blanks in front are dropped; the value runs to the end of the line, so a path may contain
// blanks. Without "=" the result is empty.
std::string path_value(const std::string& line) {
    const char* p = after_equals(line);
    if (!p) return {};
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

// A line without "=" or without a readable number leaves *out alone, so the value set before stays
// in force. double_value() follows the same rule.
void int_value(const std::string& line, std::int32_t* out) {
    if (const char* p = after_equals(line)) std::sscanf(p, "%d", out);
}

void double_value(const std::string& line, double* out) {
    if (const char* p = after_equals(line)) std::sscanf(p, "%lf", out);
}

// A region section: the count line, then one line per region; regions past
// kProfileMaxRegions are skipped. Returns the index of the last line used.
std::size_t read_regions(const std::vector<std::string>& lines, std::size_t i, const char* count_key,
                         std::vector<ProfileRegion>* regions) {
    // A second section of the same kind replaces the first one instead of adding to it.
    regions->clear();
    if (i + 1 >= lines.size()) return i;
    ++i;
    std::int32_t count = 0;
    // The line after the section name is used as the count line in any case; without the key the
    // count stays 0 and no region lines are taken.
    if (has(lines[i], count_key)) int_value(lines[i], &count);
    // With the section name at index 10 and a count of 2, the count is at 11 and the regions at 12
    // and 13. The return value is then 13, and the caller's loop goes on at 14. A count larger
    // than the rest of the file ends with the last line.
    for (std::int32_t k = 0; k < count && i + 1 < lines.size(); ++k) {
        ++i;
        // The line is already consumed here, so surplus regions are not taken for keywords by the
        // caller.
        if (k >= kProfileMaxRegions) continue;
        ProfileRegion r;
        // The blank before the comma in the format matches any white space or none, so "5.2,4.6"
        // and "5.2 , 4.6" both give the two limits.
        if (const char* p = after_equals(lines[i])) std::sscanf(p, "%lf ,%lf", &r.left, &r.right);
        regions->push_back(r);
    }
    return i;
}

// Reads the value of key from the next line into out when it holds key;
// the line is used either way.
std::size_t next_value(const std::vector<std::string>& lines, std::size_t i, const char* key, double* out) {
    if (i + 1 >= lines.size()) return i;
    ++i;
    if (has(lines[i], key)) double_value(lines[i], out);
    return i;
}

}  // namespace

// Values missing from the file keep what *input held before. Returns -1, with *input untouched,
// when the file cannot be opened.
int profile_read_input(const char* path, ProfileInput* input) {
    bool opened = false;
    const std::vector<std::string> lines = read_lines(path ? path : "", &opened);
    if (!opened) {
        profile_report().console(profile_format("%s could not be opened\n", path ? path : ""));
        return -1;
    }
    // path is not null at this point: a null was read as an empty name, which cannot be opened.
    input->input_file = path;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (skipped_line(line)) continue;
        // Keywords are looked for anywhere in the line, and the first branch that matches takes
        // it.
        if (has(line, "mixture_spectra")) {
            input->mixture_list = path_value(line);
        } else if (has(line, "reference_spectra")) {
            input->reference_list = path_value(line);
        } else if (has(line, "first width")) {
            int_value(line, &input->first_width);
        } else if (has(line, "last width")) {
            int_value(line, &input->last_width);
        } else if (has(line, "EXCLUSIONS")) {
            i = read_regions(lines, i, "number of exclusions", &input->exclusions);
        } else if (has(line, "KEEPREGIONS")) {
            i = read_regions(lines, i, "number of keepregions", &input->keep);
        } else if (has(line, "NOISE")) {
            // The four lines must follow in this order, since next_value() uses up a line whether
            // or not it holds the key. The same goes for the two lines of NORMALISATION.
            i = next_value(lines, i, "left", &input->noise_region.left);
            i = next_value(lines, i, "right", &input->noise_region.right);
            i = next_value(lines, i, "noise_factor", &input->noise_factor);
            i = next_value(lines, i, "mixt_noise_factor", &input->mixt_noise_factor);
        } else if (has(line, "NORMALISATION")) {
            i = next_value(lines, i, "left", &input->normalisation.left);
            i = next_value(lines, i, "right", &input->normalisation.right);
        }
    }
    // The debug switch counts only on the last line of the file.
    if (!lines.empty() && has(lines.back(), "debug output")) int_value(lines.back(), &input->debug_output);
    return 0;
}

// --- file lists ----------------------------------------------------------------------

namespace {

// The value of item key ("weight=" ...) after the path; the key must start
// an item, so "tspweight=" is no "weight=". False when absent.
bool item_value(const std::string& rest, const char* key, double* out) {
    const std::size_t n = std::strlen(key);
    // In " tspweight=2 weight=3" the first hit for "weight=" follows a "p" and is passed over; the
    // second follows a blank and gives 3.
    for (std::size_t at = rest.find(key); at != std::string::npos; at = rest.find(key, at + 1)) {
        if (at > 0 && rest[at - 1] != ' ' && rest[at - 1] != '\t') continue;
        // The first proper item decides. If no number follows it, the result is false and *out
        // keeps its value.
        return std::sscanf(rest.c_str() + at + n, "%lf", out) == 1;
    }
    return false;
}

// rest keeps the blank that ended the name, so its first item also has a blank in front of it.
struct ListEntry {
    std::string name;
    std::string rest;
};

// Name and item text of every entry; an unreadable list prints its message.
std::vector<ListEntry> read_list(const std::string& path) {
    bool opened = false;
    std::vector<ListEntry> entries;
    std::vector<std::string> lines;
    try {
        lines = read_lines(path, &opened);
        if (!opened) {
            profile_report().console(profile_format("%s could not be opened for reading\n", path.c_str()));
            return {};
        }
        for (const std::string& line : lines) {
            if (skipped_line(line) || has(line, "FILELIST") || has(line, "END")) continue;
            // The name ends at the first blank or tab, so paths in a list cannot contain any.
            // "/data/r1 weight=2.5" gives the name "/data/r1" and the rest " weight=2.5".
            const std::size_t end = line.find_first_of(" \t");
            ListEntry e;
            e.name = line.substr(0, end);
            if (end != std::string::npos) e.rest = line.substr(end);
            // A line that starts with a blank has an empty name and is no entry.
            if (e.name.empty()) continue;
            entries.push_back(std::move(e));
            // The entry that reaches the limit is kept; lines after it are not read.
            if (static_cast<int>(entries.size()) >= kProfileMaxListEntries) {
                profile_report().console("Developper: N_PROFILE_SPECTRA too low\n");
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        // Entries collected so far are given up, so the caller gets no partial list.
        profile_report().console("Can't get memory\n");
        return {};
    }
    return entries;
}

// The noise= item of an entry refused: the value does not fit the noise
// level's integer.
bool noise_refused(const std::string& path, const ListEntry& e, double noise) {
    // Has to be checked before the conversion, because casting a double outside the range of the
    // integer is undefined. A noise of 3e9, for example, is above 2147483647.
    if (number_fits<std::int32_t>(noise)) return false;
    const std::size_t at = e.rest.find("noise=");
    // Cuts out the number as typed for the message: in " noise=3e9 weight=1" the item starts at 1
    // and the next blank is at 10, which leaves 10 - 1 - 6 = 3 characters. When no blank follows,
    // the length comes out huge and substr stops at the end of the text.
    const std::string text = at == std::string::npos ? "" : e.rest.substr(at + 6, e.rest.find_first_of(" \t", at) - at - 6);
    profile_report().console(number_refusal(path, e.name + " noise", text) + "\n");
    return true;
}

// The items of an entry; false when one is refused (with its message).
template <class Entry>
bool read_common(const std::string& path, const ListEntry& e, unsigned items, Entry* out) {
    out->name = e.name;
    // A weight of 1.0 holds when the item is absent or its bit is not set in items.
    out->weight = 1.0;
    out->area_weight = 1.0;
    if (items & kProfileItemWeight) item_value(e.rest, "weight=", &out->weight);
    if (items & kProfileItemAreaWeight) item_value(e.rest, "tspweight=", &out->area_weight);
    double noise = 0.0;
    if ((items & kProfileItemNoise) && item_value(e.rest, "noise=", &noise)) {
        if (noise_refused(path, e, noise)) return false;
        // The fraction is cut off, so 12.7 becomes 12.
        out->noise = static_cast<std::int32_t>(noise);
        // Set only when the item was read, which tells a given noise=0 from no noise item at all.
        out->user_noise = 1;
    }
    return true;
}

}  // namespace

// One refused entry empties the whole list, so a run does not go on with some of its mixtures
// missing. The bits of items select which items are looked at.
std::vector<ProfileMixture> profile_read_mixture_list(const std::string& path, unsigned items) {
    std::vector<ProfileMixture> out;
    for (const ListEntry& e : read_list(path)) {
        ProfileMixture m;
        if (!read_common(path, e, items, &m)) return {};
        if (items & kProfileItemStandard) {
            // Upper and lower case matter here: m_Norm= fills the mass and M_Norm= the molar mass.
            item_value(e.rest, "m_Norm=", &m.standard_mass);
            item_value(e.rest, "M_Norm=", &m.standard_molar_mass);
            item_value(e.rest, "NP_Norm=", &m.standard_protons);
        }
        out.push_back(std::move(m));
    }
    return out;
}

// Treats a refused entry as the mixture list does: the result is empty, not shortened.
std::vector<ProfileReference> profile_read_reference_list(const std::string& path, unsigned items) {
    std::vector<ProfileReference> out;
    for (const ListEntry& e : read_list(path)) {
        ProfileReference r;
        if (!read_common(path, e, items, &r)) return {};
        if (items & kProfileItemReference) {
            item_value(e.rest, "M_ref=", &r.molar_mass);
            item_value(e.rest, "NP_ref=", &r.protons);
        }
        out.push_back(std::move(r));
    }
    return out;
}

// --- the run -------------------------------------------------------------------------

namespace {

void write_heading(ProfileReport& report) {
    char now[kTimeStringSize];
    // Taken once, so console, log and result file show the same time.
    time_string(now, sizeof now);
    report.console(profile_format("\n\n%s)", kProfileVersion));
    report.console("\n\nProgram takes spectra of mixtures and references\n");
    report.console("and calculates relative concentrations\n\n");
    report.console(profile_format("task executed %s\n\n", now));
    report.log(profile_format("\n%s\n", kProfileVersion));
    report.log(profile_format("task executed %s\n\n", now));
    report.result(profile_format("\n%s\n", kProfileVersion));
    report.result(profile_format("task executed %s\n\n", now));
}

// Goes to all three outputs, so a result file also records the settings it was made with. Regions
// are numbered from 1.
void write_parameters(ProfileReport& report, const ProfileInput& in, const std::string& log_path) {
    report.all(profile_format("input parameter file         %s\n", in.input_file.c_str()));
    report.all(profile_format("list of mixture spectra      %s\n", in.mixture_list.c_str()));
    report.all(profile_format("list of reference spectra    %s\n", in.reference_list.c_str()));
    report.all(profile_format("number of excluded regions   %d\n", static_cast<int>(in.exclusions.size())));
    for (std::size_t k = 0; k < in.exclusions.size(); ++k)
        report.all(profile_format("excluded region %d            %f - %f\n", static_cast<int>(k + 1),
                                  in.exclusions[k].left, in.exclusions[k].right));
    report.all(profile_format("number of keep regions       %d\n", static_cast<int>(in.keep.size())));
    for (std::size_t k = 0; k < in.keep.size(); ++k)
        report.all(profile_format("kept region %d                %f - %f\n", static_cast<int>(k + 1), in.keep[k].left,
                                  in.keep[k].right));
    report.all(profile_format("noise level from region      %f - %f\n", in.noise_region.left, in.noise_region.right));
    report.all(profile_format("noise level factor           %f\n", in.noise_factor));
    report.all(profile_format("mixture noise level factor   %f\n", in.mixt_noise_factor));
    report.all(profile_format("normalization region         %f - %f\n", in.normalisation.left, in.normalisation.right));
    report.all(profile_format("flexible bucket width        %d - %d\n", in.first_width, in.last_width));
    report.all(profile_format("residual_analysis            %d\n", in.residual_analysis));
    report.all(profile_format("log file with more details   %s\n", log_path.c_str()));
}

// For each mixture one row per reference, with the share in percent and the concentration itself
// in brackets.
void write_results(ProfileReport& report, const ProfileInput& in) {
    for (std::size_t m = 0; m < in.mixtures.size(); ++m) {
        const ProfileMixture& mix = in.mixtures[m];
        const int mi = static_cast<int>(m);
        report.all(profile_format("\nmixture %s, weight = %.3f\n", mix.name.c_str(), mix.weight));
        report.all(profile_format("%76s  %s\n", "[% mixtweight]", "[abs conc]"));
        // The line on the standard is left out only when all three of its values are zero.
        if (mix.standard_mass != 0.0 || mix.standard_molar_mass != 0.0 || mix.standard_protons != 0.0)
            report.all(profile_format("m_Norm=%.3f, M_Norm=%.3f, NP_Norm=%.1f\n", mix.standard_mass,
                                      mix.standard_molar_mass, mix.standard_protons));
        report.all("\n");
        // The percentages refer to the mixture's weight. With a weight of 0 the sum of the
        // absolute concentrations takes its place, so that the shares add up to 100 when none is
        // negative.
        double base = mix.weight;
        if (base == 0.0)
            for (std::size_t r = 0; r < in.references.size(); ++r)
                base += std::fabs(in.concentration(mi, static_cast<int>(r)));
        // Dividing by 100 here makes c / base a percentage: a weight of 50 gives a base of 0.5,
        // and a concentration of 10 prints as 20.000. Without a weight, concentrations of 1 and 3
        // give 0.04 and so 25 and 75. A base of 1.0 avoids dividing by zero when everything is 0,
        // and the absolute value keeps the sign of c.
        base = base == 0.0 ? 1.0 : std::fabs(base / 100.0);
        for (std::size_t r = 0; r < in.references.size(); ++r) {
            const ProfileReference& ref = in.references[r];
            const double c = in.concentration(mi, static_cast<int>(r));
            // Names are padded to 65 characters but not cut, so a longer one pushes its numbers to
            // the right.
            std::string row = profile_format("%-65s  %7.3f", ref.name.c_str(), c / base);
            // The amount m(X) is added as soon as the reference has a molar mass or a number of
            // protons.
            if (ref.molar_mass == 0.0 && ref.protons == 0.0)
                row += profile_format("   [%7.3f] \n", c);
            else
                row += profile_format(" [%.3f]  m(X) = %.3f (M_ref=%.3f, NP_ref=%.1f)\n", c,
                                      profile_amount(in, mi, static_cast<int>(r)), ref.molar_mass, ref.protons);
            report.all(row);
        }
    }
}

// Uses the layout of ProfileInput::concentration(), one row of references per mixture, so a caller
// finds a factor at m * nr + r.
void write_out_factors(const ProfileInput& in, std::vector<double>* out) {
    const std::size_t nr = in.references.size();
    out->assign(in.mixtures.size() * nr, 0.0);
    for (std::size_t m = 0; m < in.mixtures.size(); ++m)
        for (std::size_t r = 0; r < nr; ++r) {
            // Divides the reference's scale out of the concentration: 6 at a scale of 2 gives 3. A
            // scale of 0 gives 0.0 instead of an infinite factor.
            const double scale = in.references[r].scale;
            const double c = in.concentration(static_cast<int>(m), static_cast<int>(r));
            (*out)[m * nr + r] = scale != 0.0 ? c / scale : 0.0;
        }
}

// Closes the report files on every way out of the run.
struct ReportGuard {
    // A reference, so the report must outlive the guard; the one used in the run is static and
    // does.
    ProfileReport& report;
    ~ReportGuard() { report.close(); }
};

}  // namespace

// Takes its arguments as a main function does: input file, log file and result file at 1, 2 and 3.
// Returns 0 after a complete run and -1 without a usable input file.
int profile_analysis(int argc, const char* const* argv, std::vector<double>* out_factors) {
    // Cleared at the start, so a failed run leaves no factors of an earlier one behind.
    if (out_factors) out_factors->clear();
    const std::string log_path = argc >= 3 && argv[2] ? argv[2] : kProfileDefaultLog;
    const std::string result_path = argc >= 4 && argv[3] ? argv[3] : kProfileDefaultResult;
    ProfileReport& report = profile_report();
    // Must precede the first output, because log and result text is dropped while the files are
    // closed.
    report.open(log_path, result_path);
    // From here on the early returns below also commit what was written, if only the heading.
    ReportGuard guard{report};
    // A result file that could not be made is not entered in the history.
    if (report.result_open()) file_history_add(result_path.c_str(), kProfileHistoryNote);
    write_heading(report);

    std::string input_path;
    if (argc < 2 || !argv[1]) {
        report.console("\n\nUsage:\n");
        report.console("profile name\n");
        report.console("(name = name of a suitable input file)\n\n");
        // file_exists() returns 0 for a file that is there, so any other value ends the run after
        // the usage text.
        if (file_exists(kProfileDefaultInput) != 0) return -1;
        report.console(profile_format("found %s, will take it\n\n", kProfileDefaultInput));
        input_path = kProfileDefaultInput;
    } else {
        input_path = argv[1];
    }

    ProfileInput input;
    if (profile_read_input(input_path.c_str(), &input) != 0) return -1;
    write_parameters(report, input, log_path);

    // Keep regions replace the bucket widths altogether: when there are any, first_width and
    // last_width are not used for fitting.
    if (input.keep.empty()) {
        // Both ends are included, so widths 4 to 6 make three fits. A first width above the last
        // makes none.
        for (int w = input.first_width; w <= input.last_width; ++w) {
            report.console(profile_format("WIDTH = %d\n", w));
            profile_fit_buckets(&input, w);
        }
    } else {
        profile_fit_regions(&input);
    }
    // Comes after the fits, since reading the input file stores only the paths of the lists and no
    // concentrations.
    write_results(report, input);
    if (out_factors) write_out_factors(input, out_factors);
    return 0;
}
