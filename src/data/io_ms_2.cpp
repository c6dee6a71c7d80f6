/*
 * Turns a mass-spectrometry run's peaks into molecular weights, stores and reads reference
 * spectra, and sums runs into bucket table rows. For the weights, adducts come from a text file,
 * time-sorted peaks are joined into traces, and each trace is tested against the adducts;
 * ms_deisotope_peaks runs that chain. Rejected entries are first marked (0.0 for a merged trace,
 * -1.0 for a peak or candidate) and erased later, so positions stay valid meanwhile. Reference
 * spectra are files of (mass, intensity) double pairs that ms_read_1rm spreads onto points.
 * ms_bucket_table calls ms_bucket_row per run and renames a temporary file over the table.
 */
#include "data/io_ms_2.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "data/axis_units.h"
#include "data/bucket_values.h"
#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_base_2.h"
#include "data/io_ms.h"
#include "data/io_ms_internal.h"
#include "data/services.h"
#include "data/shared_records.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WReport.h"
#include "toolkit/WSelect.h"
#include "toolkit/err_lib.h"
#include "toolkit/file_replace.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"

using namespace ms_detail;

namespace {

// str_clean_line edits the C string in place, so the std::string's length has to be taken again
// from the new terminator; without the resize, old characters would stay behind it.
void clean(std::string* s) {
    if (s->empty()) return;
    str_clean_line(s->data());
    s->resize(std::strlen(s->c_str()));
}

bool contains(std::string_view s, std::string_view what) { return s.find(what) != std::string_view::npos; }

// Numbers as atof/atoi read them (C locale): leading blanks, optional sign,
// as many characters as form a number; 0 when none.
template <class Number>
Number leading_number(std::string_view s) {
    // std::from_chars accepts neither leading blanks nor a '+', so both are stepped over by hand.
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i < s.size() && s[i] == '+') ++i;
    Number v = 0;
    // On failure from_chars leaves v untouched, so text without a number and a number out of range
    // both come back as 0.
    std::from_chars(s.data() + i, s.data() + s.size(), v);
    return v;
}

double ms2_to_double(std::string_view s) { return leading_number<double>(s); }

int to_int(std::string_view s) {
    // The lower bound is -2147483647 rather than the smallest int, so std::abs of a charge read
    // through here cannot overflow.
    return static_cast<int>(std::clamp<long>(leading_number<long>(s), -2147483647L, 2147483647L));
}

// Takes the signed difference "heavier minus lighter": 1.003 lies in the first window, while
// -1.003 and 1.5 lie in none. Callers must therefore subtract the supposed main signal from the
// supposed isotope.
bool in_isotope_window(double d) {
    return (d >= 0.99 && d <= 1.01) || (d >= 1.99 && d <= 2.01) || (d >= 2.99 && d <= 3.01) ||
           (d >= 3.99 && d <= 4.01);
}

// Keeps zero divisors out of the two conversions below: the charge divides in one direction,
// nMolecule in the other.
bool adduct_usable(const MsAdduct& a) { return a.charge != 0 && a.nMolecule >= 1; }

}  // namespace

// The ion mass is added after the division, so it counts per charge. With a weight of 180,
// nMolecule 1 and ionMass 1.00728, charge 1 gives 181.00728 and charge 2 gives 90 + 1.00728 =
// 91.00728. An unusable adduct gives 0.0.
double ms_ion_from_mw(double mw, const MsAdduct& adduct) {
    if (!adduct_usable(adduct)) return 0.0;
    // The charge's sign is carried by the ion mass; dividing by the signed
    // charge would give negative m/z for negative ions.
    return adduct.nMolecule * mw / std::abs(adduct.charge) + adduct.ionMass;
}

// Inverse of ms_ion_from_mw: m/z 91.00728 with charge 2 and ionMass 1.00728 gives 2 x 90 = 180.
// The fabs takes away the minus sign that a negative charge brings in.
double ms_mw_from_ion(double mz, const MsAdduct& adduct) {
    if (!adduct_usable(adduct)) return 0.0;
    return std::fabs(adduct.charge * (mz - adduct.ionMass) / adduct.nMolecule);
}

// ============================================================ adduct table

void ms_adducts_path(char* out, std::size_t size) {
    if (!out || size == 0) return;
    std::string path = install_dir() ? install_dir() : "";
    // No separator is put in between, so the install folder has to end with its own slash. Without
    // an install folder the path is relative to the working folder.
    path += "VuZezur/adducts";
    str_copy_n(out, path.c_str(), size);
}

void periodic_table_path(char* buffer, std::size_t size) {
    if (!buffer || size == 0) return;
    std::string path = install_dir() ? install_dir() : "";
    path += "VuZezur/periodic_tab";
    str_copy_n(buffer, path.c_str(), size);
}

// Reads the "key=value" lines that follow an "ADDUCT" line, which the caller has already consumed,
// up to a line containing "END". The defaults are set first, so a record may leave keys out;
// without an ionMass the mass stays 0 and ms_read_adducts derives it from the ion formula.
int ms_read_adduct_record(std::FILE* file, MsAdduct* out) {
    if (!file || !out) return -1;
    *out = MsAdduct{};
    copy_text(out->name, sizeof out->name, "unknown");
    copy_text(out->ion, sizeof out->ion, "H");
    out->sign = '+';
    out->nMolecule = 1;
    out->charge = 1;
    out->ranking = 100;
    std::string line;
    while (read_text_line(file, &line)) {
        clean(&line);
        // Tested before the search for '=', because the closing line has none and would otherwise
        // count as malformed.
        if (contains(line, "END")) return 0;
        const std::size_t eq = line.find('=');
        // A blank line inside a record has no '=' either and so fails the whole record.
        if (eq == std::string::npos || eq == 0) return -1;  // no key or no value
        std::string value = line.substr(eq + 1);
        clean(&value);
        // Lines with "ion" may have an empty value: an empty formula stands for an ion that adds
        // nothing, and an empty ionMass reads as 0, the mark for "derive it from the formula".
        if (value.empty() && !contains(line, "ion")) return -1;
        // Keys are looked for anywhere in the line, so the order of the tests matters: "ionMass"
        // must come before "ion", which it contains. A new key must not contain an earlier one, or
        // has to be tested ahead of it.
        if (contains(line, "name"))
            copy_text(out->name, sizeof out->name, value);
        else if (contains(line, "ionMass"))
            out->ionMass = ms2_to_double(value);
        else if (contains(line, "ion"))
            copy_text(out->ion, sizeof out->ion, value);
        else if (contains(line, "charge"))
            out->charge = to_int(value);
        else if (contains(line, "nMolecule"))
            out->nMolecule = to_int(value);
        else if (contains(line, "ranking"))
            out->ranking = to_int(value);
        else if (contains(line, "sign"))
            out->sign = value[0];
    }
    return -1;  // end of file before "END"
}

// Goes through the file twice: once to count the "ADDUCT" lines, once to parse and filter the
// records. Then missing ion masses are computed and, with selection set, the user picks from the
// table. From the null checks onward a failure leaves the table empty and the count 0.
int ms_read_adducts(const char* file_name, std::vector<MsAdduct>* table, int* count, int selection, int smallest,
                    int polarity_filter) {
    if (!table) return -1;
    table->clear();
    if (count) *count = 0;
    if (!file_name) return -1;
    char name[kFileNameSize];
    str_copy_n(name, file_name, sizeof name);
    FilePtr f(io_ask_open_file("adduct table", name, 0, "r", nullptr), &std::fclose);
    if (!f) return -1;
    auto fail = [&]() {
        table->clear();
        table->shrink_to_fit();
        if (count) *count = 0;
        return -1;
    };

    std::string line;
    std::size_t records = 0;
    while (read_text_line(f.get(), &line)) {
        clean(&line);
        // This is an upper bound for the records, used for the reserve and the empty-file message;
        // the final count is taken from the filtered table.
        if (contains(line, "ADDUCT")) ++records;
    }
    if (records == 0) {
        msg_info("no adducts in file");
        return -1;
    }
    try {
        table->reserve(records);
    } catch (const std::bad_alloc&) {
        msg_info("out of memory");
        return -1;
    }
    std::rewind(f.get());
    while (read_text_line(f.get(), &line)) {
        clean(&line);
        if (!contains(line, "ADDUCT")) continue;
        MsAdduct a;
        // One malformed record gives up the whole table, even if the polarity filter would have
        // dropped that record.
        if (ms_read_adduct_record(f.get(), &a) != 0) return fail();
        // The filter goes by the sign character, whereas split_adducts later goes by the sign of
        // the charge. A record for negative ions therefore needs both sign '-' and a negative
        // charge; the default charge is 1.
        const bool keep = polarity_filter == -1 ? a.sign == '-' : polarity_filter == 1 ? a.sign == '+' : true;
        if (keep) table->push_back(a);
    }
    f.reset();

    char table_path[kFileNameSize];
    periodic_table_path(table_path, sizeof table_path);
    for (MsAdduct& a : *table) {
        // A mass given in the file has priority; 0.0 means that it is to be computed from the
        // formula.
        if (a.ionMass != 0.0 || a.ion[0] == '\0') continue;  // an empty formula adds nothing
        double m = 0.0;
        if (data_formula_monoisotopic_mass(a.ion, nullptr, 0, &m, table_path) != 0) {
            const std::string text = std::string("unknown ion of adduct ") + a.name + ": " + a.ion;
            msg_info(text.c_str());
            return fail();
        }
        // For sign '-' the formula is what the molecule loses. Ion "H" gives about -1.00783, so a
        // weight of 180 with charge -1 is expected at 178.99217.
        a.ionMass = a.sign == '-' ? -m : m;
    }
    if (count) *count = static_cast<int>(table->size());
    if (selection) return ms_select_adducts(table, count, smallest);
    return 0;
}

// Lets the user reduce the table to the chosen adducts, kept in table order. A failed dialog or
// too few choices leaves the table empty and returns -1.
int ms_select_adducts(std::vector<MsAdduct>* table, int* count, int smallest) {
    if (!table) return -1;
    auto fail = [&]() {
        table->clear();
        if (count) *count = 0;
        return -1;
    };
    const int n = static_cast<int>(table->size());
    if (n < 1) return fail();
    // With one adduct there is nothing to choose, so the dialog is left out and smallest is not
    // looked at.
    if (n == 1) {
        if (count) *count = 1;
        return 0;
    }
    char title[64];
    if (smallest == 2)
        std::snprintf(title, sizeof title, "Select at least two adducts");
    else
        std::snprintf(title, sizeof title, "Select up to %d adducts", n);
    std::vector<const char*> items;
    items.reserve(static_cast<std::size_t>(n) + 1);
    // The items point into the table's own records, so the table must not be changed before the
    // dialog has returned.
    for (const MsAdduct& a : *table) items.push_back(a.name);
    items.push_back(nullptr);
    std::vector<int> flags(static_cast<std::size_t>(n) + 1, 0);
    int chosen = n;
    const int rc = SelectList(ToplevelGet(), title, nullptr, items, flags, &chosen, {});
    if (rc < 0) return fail();
    if (rc != 0) chosen = 0;  // Cancel chooses nothing
    // With smallest 0 a cancelled dialog passes this test and ends with an empty table and result
    // 0; with 1 or more it ends here with a message.
    if (chosen < smallest) {
        table->clear();
        if (count) *count = 0;
        if (smallest < 2) {
            msg_info("you must select at least one adduct");
        } else {
            char text[64];
            std::snprintf(text, sizeof text, "you must select at least %d adducts", smallest);
            msg_info(text);
        }
        return -1;
    }
    // When everything was chosen the table already is the result and the flags need not be read.
    if (chosen < n) {
        std::vector<MsAdduct> kept;
        for (int i = 0; i < n; ++i)
            if (rc == 0 && flags[static_cast<std::size_t>(i)] > 0) kept.push_back((*table)[static_cast<std::size_t>(i)]);
        *table = std::move(kept);
    }
    if (count) *count = static_cast<int>(table->size());
    return 0;
}

// ============================================================ identification

void ms_identify_peaks(std::vector<MsPeakEntry>* peaks, int* count, int progress) {
    // Keeps a peak when the same scan time holds a weaker peak 1 to 4 mass units above it. For
    // masses 100, 101.003 and 102.006 with intensities 1000, 100 and 10, the first two each find a
    // weaker heavier partner and stay; the last finds none and goes. Peaks of equal time must be
    // adjacent, though their masses may come in any order.
    if (!peaks) return;
    std::size_t n = peaks->size();
    // A negative count, or one beyond the vector, is ignored in favour of the vector's size.
    if (count && *count >= 0 && static_cast<std::size_t>(*count) < n) n = static_cast<std::size_t>(*count);
    static constexpr const char* kText = "identifing peaks ...";
    auto& p = *peaks;
    std::size_t group_start = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (progress && i % 201 == 0) show_progress(kText, static_cast<int>(i), static_cast<int>(n));
        // Retention times are compared exactly: peaks of one scan are expected to carry the
        // identical value. The group start lets the partner search look at earlier peaks of the
        // scan too.
        if (p[i].retention_time != p[group_start].retention_time) group_start = i;
        // Written as a negation so that NaN is passed over here as well; the compaction below then
        // drops it with zero and negative intensities.
        if (!(p[i].intensity > 0.0)) continue;
        bool partner = false;
        for (std::size_t j = group_start; j < n && p[j].retention_time == p[i].retention_time; ++j) {
            if (j == i) continue;
            if (p[j].intensity > 0.0 && p[j].intensity < p[i].intensity &&
                in_isotope_window(p[j].mass - p[i].mass)) {
                partner = true;
                break;
            }
        }
        // Marking in place means that a rejected peak no longer serves as partner for a peak
        // visited later, because partners need an intensity above 0.
        if (!partner) p[i].intensity = -1.0;
    }
    if (progress) show_progress(kText, static_cast<int>(n), static_cast<int>(n));
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (p[i].intensity > 0.0) p[kept++] = p[i];
    // The resize also cuts off peaks beyond the given count, which were not examined.
    p.resize(kept);
    if (count) *count = static_cast<int>(kept);
}

// An unknown polarity is treated as positive, so a trace has one of two signs and fits the two-way
// split into adduct lists.
char ms_trace_polarity(char polarity) { return ms_polarity_sign(polarity) < 0 ? '-' : '+'; }

// ============================================================ traces and weights

namespace {

// Row of a time on axis 1 of the run's 2D header: its point rounded, minus 1.
int time_row(const SpectrumHeader* header, double time) {
    float p = 0.0f;
    // A failed or non-finite conversion gives row -1, which is also the row of point 0.
    if (unit_value_to_point(header, 1, static_cast<float>(time), &p) != 0 || !std::isfinite(p)) return -1;
    const double r = std::floor(static_cast<double>(p) + 0.5);
    // Points count from 1, rows from 0: point 12.5 rounds up to 13 and gives row 12. The clamp
    // keeps the cast defined, and its lower bound leaves room for subtracting 1.
    return static_cast<int>(std::clamp(r, -2147483647.0, 2147483647.0)) - 1;
}

// Makes p the representative peak of the trace and centres the mass window on it: at 10 ppm a mass
// of 500 accepts 499.995 to 500.005. The row range is left to the caller.
void set_trace_peak(MsTrace& t, const MsPeakEntry& p, double down, double up) {
    t.mass = p.mass;
    t.time = p.retention_time;
    t.intensity = p.intensity;
    t.mass_low = p.mass * down;
    t.mass_high = p.mass * up;
}

// Traces of one polarity: how many overlap a row range.
struct RowCoverage {
    std::vector<int> firsts;  // sorted
    std::vector<int> lasts;   // sorted
    // Ranges starting no later than last, minus those that ended before first. Each range of the
    // second group is also in the first as long as its own first row does not exceed its last, so
    // the difference is the overlap. For ranges 0-2, 5-8 and 9-12 and the query 6-10 that is 3 - 1
    // = 2. Both vectors must be sorted, and a trace that asks about itself is counted.
    int overlapping(int first, int last) const {
        const auto a = std::upper_bound(firsts.begin(), firsts.end(), last) - firsts.begin();
        const auto b = std::lower_bound(lasts.begin(), lasts.end(), first) - lasts.begin();
        return static_cast<int>(a - b);
    }
};

}  // namespace

namespace {

// Joins the peaks (sorted by time) into ion traces: a peak within the ppm
// window of a trace whose last row is at most one row back extends it.
void build_traces(const SpectrumHeader* run_header, std::span<const MsPeakEntry> peaks,
                  char pol, double down, double up, double min_intensity, std::vector<MsTrace>* out) {
    std::vector<MsTrace>& traces = *out;
    std::size_t i = 0;
    while (i < peaks.size() && !(peaks[i].intensity > min_intensity)) ++i;
    // No peak reaches the threshold, so the list stays empty, which later steps accept.
    if (i >= peaks.size()) return;
    // Traces that may still take peaks: last row at most one row back.
    std::vector<std::size_t> active;
    // The new index goes to the end of active, so the backward searches below meet the youngest
    // trace first.
    auto start_trace = [&](const MsPeakEntry& p, int row) {
        MsTrace t;
        set_trace_peak(t, p, down, up);
        t.first_row = t.last_row = row;
        t.polarity = pol;
        traces.push_back(t);
        active.push_back(traces.size() - 1);
    };
    int previous_row = time_row(run_header, peaks[i].retention_time);
    start_trace(peaks[i], previous_row);
    for (++i; i < peaks.size(); ++i) {
        const MsPeakEntry& p = peaks[i];
        if (!(p.intensity >= min_intensity)) continue;
        const int row = time_row(run_header, p.retention_time);
        std::size_t found = traces.size();
        if (row >= previous_row) {
            // For row 10 this keeps traces ending in row 9 or 10 and drops one ending in row 8.
            // While rows do not fall, a dropped trace could not take a peak any more, so the
            // search stays short.
            std::erase_if(active, [&](std::size_t k) { return !(row - traces[k].last_row < 2); });
            // Where several mass windows hold the peak, the youngest active trace gets it.
            for (auto it = active.rbegin(); it != active.rend(); ++it) {
                const MsTrace& t = traces[*it];
                if (p.mass >= t.mass_low && p.mass <= t.mass_high) {
                    found = *it;
                    break;
                }
            }
        } else {
            // Out of time order: every trace is a candidate again.
            for (std::size_t k = traces.size(); k-- > 0;) {
                const MsTrace& t = traces[k];
                if (p.mass >= t.mass_low && p.mass <= t.mass_high &&
                    (row - t.last_row < 2 || row - t.first_row < 2)) {
                    found = k;
                    break;
                }
            }
            // The list is refilled before start_trace may append its own index, so no index gets
            // in twice. Traces too far back are pruned again at the next peak in time order.
            active.clear();
            for (std::size_t k = 0; k < traces.size(); ++k) active.push_back(k);
        }
        previous_row = row;
        if (found < traces.size()) {
            MsTrace& t = traces[found];
            t.last_row = row;
            // A stronger peak moves the mass window to itself; a weaker one extends the rows but
            // leaves mass, time and window alone.
            if (p.intensity > t.intensity) set_trace_peak(t, p, down, up);
        } else {
            start_trace(p, row);
        }
    }
}

// Sorts the traces by mass and merges neighbouring pieces of one trace (one
// row apart, overlapping masses) into the stronger piece.
void merge_trace_pieces(std::vector<MsTrace>* list) {
    std::vector<MsTrace>& traces = *list;
    // Since the window borders are the mass times fixed factors, sorting by mass also sorts
    // mass_low and mass_high. The partition_point and the early break below depend on that.
    std::stable_sort(traces.begin(), traces.end(),
                     [](const MsTrace& a, const MsTrace& b) { return a.mass < b.mass; });
    for (std::size_t a = 0; a < traces.size(); ++a) {
        // Intensity 0.0 marks a piece already absorbed by another one; it stays in place until the
        // final erase so that the order is kept.
        if (traces[a].intensity == 0.0) continue;
        const auto first_b = std::partition_point(traces.begin(), traces.end(), [&](const MsTrace& t) {
            return t.mass_high < traces[a].mass_low;
        });
        for (auto bi = first_b; bi != traces.end(); ++bi) {
            const std::size_t b = static_cast<std::size_t>(bi - traces.begin());
            MsTrace& ta = traces[a];
            MsTrace& tb = traces[b];
            if (tb.mass_low > ta.mass_high) break;
            if (b == a || tb.intensity == 0.0 || tb.mass_high < ta.mass_low) continue;
            // Adjacent in either order: rows 3-7 and 8-11 join to 3-11, whereas 3-7 and 9-11 have
            // a gap and stay apart. Pieces sharing a row are not joined either.
            if (ta.first_row == tb.last_row + 1 || tb.first_row == ta.last_row + 1) {
                MsTrace& loser = ta.intensity <= tb.intensity ? ta : tb;
                MsTrace& winner = ta.intensity <= tb.intensity ? tb : ta;
                winner.first_row = std::min(ta.first_row, tb.first_row);
                winner.last_row = std::max(ta.last_row, tb.last_row);
                loser.intensity = 0.0;
                // If a was the weaker piece, its rows now belong to b, and there is nothing left
                // of a to compare.
                if (ta.intensity == 0.0) break;
            }
        }
    }
    std::erase_if(traces, [](const MsTrace& t) { return t.intensity == 0.0; });
}

}  // namespace

// Peaks to weights in three steps: join peaks into traces, merge the pieces of broken traces, then
// test the traces against the adducts. Peaks should be sorted by time; others are handled by a
// slower search over all traces. The outputs are cleared before the arguments are checked, so an
// early -1 leaves no old candidates behind.
int ms_assign_adducts(const SpectrumHeader* run_header, std::span<const MsPeakEntry> peaks, char polarity,
                      double ppm, double min_intensity, std::span<const MsAdduct> adducts,
                      std::vector<MsWeightCandidate>* candidates, int* candidate_count, int progress) {
    if (candidates) candidates->clear();
    if (candidate_count) *candidate_count = 0;
    if (!run_header || !candidates) return -1;
    const double up = 1.0 + ppm * 0.000001;
    const double down = 1.0 - ppm * 0.000001;
    std::vector<MsTrace> traces;
    try {
        build_traces(run_header, peaks, ms_trace_polarity(polarity), down, up, min_intensity, &traces);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    merge_trace_pieces(&traces);
    return ms_determine_molecular_weights(traces, adducts, ppm, min_intensity, candidates, candidate_count, progress);
}

namespace {

// The adducts of each polarity (at most kMsMaxAdductsPerPolarity each).
struct AdductLists {
    // A position in one of these lists is also the index into a candidate's adduct_hits, so the
    // lists must keep their order while candidates exist.
    std::vector<MsAdduct> positive, negative;
    const std::vector<MsAdduct>& of(char polarity) const { return polarity == '+' ? positive : negative; }
};

AdductLists split_adducts(std::span<const MsAdduct> adducts) {
    AdductLists lists;
    for (const MsAdduct& a : adducts) {
        auto& list = a.charge >= 0 ? lists.positive : lists.negative;
        // Adducts beyond the limit are left out, because the list position later indexes
        // adduct_hits. A charge of 0 lands in the positive list and takes up a place there, but
        // adduct_usable skips it.
        if (static_cast<int>(list.size()) < kMsMaxAdductsPerPolarity) list.push_back(a);
    }
    return lists;
}

// The traces of one polarity (in mass order): their masses with their
// positions in the trace list, and their row ranges.
struct PolarityIndex {
    // masses and index run in parallel and are searched by mass.
    std::vector<double> masses;
    std::vector<std::size_t> index;
    // Its two vectors are sorted independently, so their positions no longer lead back to a trace;
    // they serve for counting overlaps.
    RowCoverage rows;
};

// Does not sort the masses: traces must arrive in ascending mass, as merge_trace_pieces leaves
// them, or the binary search in collect_candidates misses ions.
void index_traces(std::span<const MsTrace> traces, PolarityIndex (&by_pol)[2]) {
    for (std::size_t i = 0; i < traces.size(); ++i) {
        PolarityIndex& x = by_pol[traces[i].polarity == '+' ? 0 : 1];
        x.masses.push_back(traces[i].mass);
        x.index.push_back(i);
        x.rows.firsts.push_back(traces[i].first_row);
        x.rows.lasts.push_back(traces[i].last_row);
    }
    for (PolarityIndex& x : by_pol) {
        std::sort(x.rows.firsts.begin(), x.rows.firsts.end());
        std::sort(x.rows.lasts.begin(), x.rows.lasts.end());
    }
}

// Relative mass window of the ppm tolerance.
struct Tolerance {
    // Factors for a mass: 10 ppm gives 0.99999 and 1.00001.
    double down, up;
};

// Candidates of each polarity by weight, pointing into the candidate list.
using WeightIndex = std::multimap<double, std::size_t>;

// Adds a candidate, or lets it replace or join the first candidate of the
// same polarity at its weight.
void merge_candidate(const MsWeightCandidate& cand, Tolerance tol, WeightIndex* by_weight,
                     std::vector<MsWeightCandidate>* out) {
    const double M = cand.mw;
    std::size_t existing = out->size();
    for (auto it = by_weight->lower_bound(M * tol.down); it != by_weight->end() && it->first <= M * tol.up; ++it)
        existing = std::min(existing, it->second);
    if (existing < out->size()) {
        MsWeightCandidate& e = (*out)[existing];
        // More matching adducts win regardless of intensity. The entry is overwritten at its old
        // position, so positions held in the weight index stay valid.
        if (cand.matches > e.matches) {
            // The weight is the key of the multimap, so the old entry must go before the new
            // weight is put in. Equal keys are possible, hence the comparison of the position.
            for (auto it = by_weight->lower_bound(e.mw); it != by_weight->end(); ++it)
                if (it->second == existing) {
                    by_weight->erase(it);
                    break;
                }
            const int parent = e.isotope_parent;
            e = cand;
            e.isotope_parent = parent;
            by_weight->emplace(e.mw, existing);
            return;
        }
        const bool hits_differ =
            !std::equal(std::begin(cand.adduct_hits), std::end(cand.adduct_hits), std::begin(e.adduct_hits));
        // A candidate with no more matches than the first one survives if it has at least two and
        // another hit pattern: {1,1,0} beside {1,0,1} is kept as a second reading of the same
        // weight, a repeated {1,1,0} is dropped.
        if (!(cand.matches >= 2 && hits_differ)) return;
    }
    out->push_back(cand);
    by_weight->emplace(M, out->size() - 1);
}

// Weights of each trace through each adduct, kept when the ions of at least
// two adducts (or the first adduct alone) are present among the traces of
// the same polarity that overlap it in time.
void collect_candidates(std::span<const MsTrace> traces, const AdductLists& lists, Tolerance tol, int progress,
                        std::vector<MsWeightCandidate>* out) {
    PolarityIndex by_pol[2];
    index_traces(traces, by_pol);
    WeightIndex by_weight[2];
    static constexpr const char* kText = "determine molecular weights";
    const int n = static_cast<int>(traces.size());
    for (std::size_t ti = 0; ti < traces.size(); ++ti) {
        if (progress && ti % 64 == 0) show_progress(kText, static_cast<int>(ti), n);
        const MsTrace& t = traces[ti];
        const int pi = t.polarity == '+' ? 0 : 1;
        const std::vector<MsAdduct>& list = lists.of(t.polarity);
        const PolarityIndex& x = by_pol[pi];
        // The count includes t itself, so below 2 means that no other trace of its polarity runs
        // at the same time, and t gives no candidate at all.
        if (x.rows.overlapping(t.first_row, t.last_row) < 2) continue;
        // A trace of this polarity overlapping t with a mass in [lo, hi).
        auto present = [&](double lo, double hi) {
            for (auto it = std::lower_bound(x.masses.begin(), x.masses.end(), lo); it != x.masses.end() && *it < hi;
                 ++it) {
                const MsTrace& c = traces[x.index[static_cast<std::size_t>(it - x.masses.begin())]];
                // Row ranges include both ends, so sharing a single row is enough.
                if (c.first_row <= t.last_row && c.last_row >= t.first_row) return true;
            }
            return false;
        };
        for (std::size_t k = 0; k < list.size(); ++k) {
            if (!adduct_usable(list[k])) continue;
            MsWeightCandidate cand;
            // Assumes that t is the ion of adduct k and predicts the others from there. For ion
            // masses 1.00728 and 22.98922 (charge 1), a trace at 181.00728 gives weight 180
            // through the first adduct, so the second is expected at 202.98922. Through the second
            // it gives 158.01806, with the first expected at 159.02534.
            cand.mw = ms_mw_from_ion(t.mass, list[k]);
            cand.adduct_count = static_cast<int>(list.size());
            // Adduct k is checked too; its predicted mass is that of t, so t normally supplies the
            // first match itself.
            for (std::size_t a = 0; a < list.size(); ++a) {
                if (!adduct_usable(list[a])) continue;
                const double mz = ms_ion_from_mw(cand.mw, list[a]);
                if (present(mz * tol.down, mz * tol.up)) {
                    cand.adduct_hits[a] = 1;
                    cand.rank_sum += list[a].ranking;
                    ++cand.matches;
                }
            }
            // A single match is accepted for the first adduct of the list alone, which makes the
            // order in the adduct file matter.
            if (!(cand.matches >= 2 || (cand.matches == 1 && k == 0))) continue;
            cand.polarity = t.polarity;
            cand.ion_mass = t.mass;
            cand.time = t.time;
            cand.intensity = t.intensity;
            merge_candidate(cand, tol, &by_weight[pi], out);
        }
    }
    if (progress) show_progress(kText, n, n);
}

// Of two candidates where one's weight is an ion of the other, the one with
// fewer matches, a smaller rank sum, no sum formula or less intensity is
// dropped (candidates sorted by weight).
void drop_ion_conflicts(const AdductLists& lists, Tolerance tol, double ppm, std::vector<MsWeightCandidate>* out) {
    auto lower_weight = [&](double w) {
        // Needs the candidates sorted by weight; nothing in this function moves or erases one, so
        // the iterators stay usable.
        return std::lower_bound(out->begin(), out->end(), w,
                                [](const MsWeightCandidate& c, double v) { return c.mw < v; });
    };
    for (std::size_t i = 0; i < out->size(); ++i) {
        const std::vector<MsAdduct>& list = lists.of((*out)[i].polarity);
        for (std::size_t k = 0; k < list.size(); ++k) {
            // Only adducts found for this candidate can explain another candidate's weight as one
            // of its ions.
            if (!(*out)[i].adduct_hits[k] || !adduct_usable(list[k])) continue;
            const double mz = ms_ion_from_mw((*out)[i].mw, list[k]);
            for (auto it = lower_weight(mz * tol.down); it != out->end() && it->mw <= mz * tol.up; ++it) {
                const std::size_t p = static_cast<std::size_t>(it - out->begin());
                if (p == i) continue;
                MsWeightCandidate& ci = (*out)[i];
                MsWeightCandidate& cp = (*out)[p];
                MsWeightCandidate* loser = nullptr;
                // The tests run from strongest evidence to weakest, each reached when the previous
                // one ties. The formula test and the intensity test need both candidates still
                // unmarked.
                if (ci.matches != cp.matches) {
                    loser = ci.matches > cp.matches ? &cp : &ci;
                } else if (ci.rank_sum != cp.rank_sum) {
                    // The larger rank sum loses, so a low ranking number in the adduct file marks
                    // a preferred adduct.
                    loser = ci.rank_sum < cp.rank_sum ? &cp : &ci;
                } else if (ci.intensity > 0.0 && cp.intensity > 0.0) {
                    // The ppm tolerance is turned into an absolute mass: 10 ppm of a weight of 500
                    // is 0.005.
                    const int pli = data_mass_has_sum_formula(ci.mw, ci.mw * 0.000001 * ppm, 0) == 1;
                    const int plp = data_mass_has_sum_formula(cp.mw, cp.mw * 0.000001 * ppm, 0) == 1;
                    if (pli != plp)
                        loser = pli ? &cp : &ci;
                    else
                        loser = ci.intensity > cp.intensity ? &cp : &ci;
                }
                // A marked candidate stays in the list and can still win later comparisons by
                // matches or rank sum.
                if (loser) loser->intensity = -1.0;
            }
        }
    }
}

// Drops the isotopes of a stronger candidate of the same polarity
// (candidates sorted by weight).
void drop_isotopes(std::vector<MsWeightCandidate>* out) {
    auto& c = *out;
    for (std::size_t i = 0; i < c.size(); ++i) {
        // Starts at the lower edge of the first isotope window; the loop ends at 4.01, the upper
        // edge of the last one.
        auto it = std::lower_bound(c.begin(), c.end(), c[i].mw + 0.99,
                                   [](const MsWeightCandidate& x, double v) { return x.mw < v; });
        for (; it != c.end() && it->mw - c[i].mw <= 4.01; ++it) {
            const std::size_t j = static_cast<std::size_t>(it - c.begin());
            if (j <= i) continue;
            // A candidate already marked with -1.0 cannot drop others here, since its intensity is
            // not above theirs. A heavier candidate that is stronger than the lighter one stays:
            // 300 with intensity 50 does not remove 301.003 with 200.
            if (c[j].polarity != c[i].polarity || !(c[i].intensity > c[j].intensity)) continue;
            if (in_isotope_window(c[j].mw - c[i].mw)) {
                c[j].intensity = -1.0;
                // Set on the stronger candidate, as a flag that at least one isotope of it was
                // found; it holds no position or count.
                c[i].isotope_parent = 1;
            }
        }
    }
}

}  // namespace

// Collects candidates, sorts them by weight, drops ion conflicts and then isotopes, and returns
// the rest by falling intensity. The traces must be in ascending mass. Finding no weight is a
// success with an empty list; running out of memory clears the list and gives -1.
int ms_determine_molecular_weights(std::span<const MsTrace> traces, std::span<const MsAdduct> adducts, double ppm,
                                   double min_intensity, std::vector<MsWeightCandidate>* candidates,
                                   int* candidate_count, int progress) {
    if (candidate_count) *candidate_count = 0;
    if (!candidates) return -1;
    candidates->clear();
    const Tolerance tol{1.0 - ppm * 0.000001, 1.0 + ppm * 0.000001};
    try {
        const AdductLists lists = split_adducts(adducts);
        std::vector<MsWeightCandidate>& out = *candidates;
        collect_candidates(traces, lists, tol, progress, &out);
        // Both drop steps search by weight, so this sort has to come before them.
        std::stable_sort(out.begin(), out.end(),
                         [](const MsWeightCandidate& a, const MsWeightCandidate& b) { return a.mw < b.mw; });
        drop_ion_conflicts(lists, tol, ppm, &out);
        drop_isotopes(&out);
        // Also removes the candidates marked with -1.0, which requires a min_intensity above -1.0.
        // The negated test takes out NaN as well.
        std::erase_if(out, [&](const MsWeightCandidate& c) { return !(c.intensity >= min_intensity); });
        std::stable_sort(out.begin(), out.end(), [](const MsWeightCandidate& a, const MsWeightCandidate& b) {
            return a.intensity > b.intensity;
        });
    } catch (const std::bad_alloc&) {
        candidates->clear();
        return out_of_memory();
    }
    if (candidate_count) *candidate_count = static_cast<int>(candidates->size());
    return 0;
}

// Replaces the peaks by one peak for each molecular weight found, with mass, time and intensity of
// the trace it came from; peaks that led to no weight disappear. The result is in falling
// intensity, no longer in time order. On failure peaks and count are unchanged, because the new
// list is built apart and moved in at the end.
int ms_deisotope_peaks(const SpectrumHeader* run_header, char polarity, double min_intensity, double ppm,
                       std::vector<MsPeakEntry>* peaks, int* count) {
    if (!run_header || !peaks) return -1;
    char path[kFileNameSize];
    ms_adducts_path(path, sizeof path);
    const char* run = run_header->path;
    std::vector<MsAdduct> adducts;
    // The adducts are filtered by the polarity stored for the run, while the traces take the
    // polarity argument; the two have to agree for adducts to match. An unknown run polarity loads
    // all adducts.
    if (ms_read_adducts(path, &adducts, nullptr, 0, 0, ms_get_polarity(run)) != 0) return -1;
    std::size_t n = peaks->size();
    if (count && *count >= 0 && static_cast<std::size_t>(*count) < n) n = static_cast<std::size_t>(*count);
    std::vector<MsWeightCandidate> candidates;
    if (ms_assign_adducts(run_header, std::span<const MsPeakEntry>(peaks->data(), n), polarity, ppm, min_intensity,
                          adducts, &candidates, nullptr, 0) != 0)
        return -1;
    try {
        std::vector<MsPeakEntry> out;
        out.reserve(candidates.size());
        for (const MsWeightCandidate& c : candidates) out.push_back(MsPeakEntry{c.ion_mass, c.time, c.intensity});
        *peaks = std::move(out);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    if (count) *count = static_cast<int>(peaks->size());
    return 0;
}

// ============================================================ reference spectra

namespace {

// A compound name is one folder inside the spectra base.
bool compound_name_safe(const std::string& name) {
    // The name becomes one component of the path built in reference_data_file. Separators and
    // control characters are refused, as is ".." anywhere, so "a..b" is turned down too.
    if (name.empty() || name == "." || name.find("..") != std::string::npos) return false;
    for (const char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32 || c == 127) return false;
    return true;
}

// Next line of a text at *cursor (whole, its LF and a CR before it
// removed); false at the end of the text.
bool next_text_line(const char** cursor, std::string* line) {
    // An empty line in the middle still returns true with an empty string; false means that the
    // text is used up. A last line without LF is returned like the others.
    if (!cursor || !*cursor || !**cursor) return false;
    const char* p = *cursor;
    const char* e = std::strchr(p, '\n');
    const std::size_t n = e ? static_cast<std::size_t>(e - p) : std::strlen(p);
    line->assign(p, n);
    if (!line->empty() && line->back() == '\r') line->pop_back();
    *cursor = e ? e + 1 : p + n;
    return true;
}

// f64 values in BYTORDP order: reversed whole when it is not the host's.
void swap_doubles_for(const SpectrumHeader* header, std::span<double> values) {
    // Reversing is its own inverse, so the same call serves before writing and after reading.
    if (static_cast<int>(header->BYTORDP) == io_host_byte_order()) return;
    for (double& v : values) {
        unsigned char b[8];
        std::memcpy(b, &v, 8);
        std::reverse(b, b + 8);
        std::memcpy(&v, b, 8);
    }
}

int point_of(const SpectrumHeader* header, double value, float* point) {
    // Masses are looked up on axis 2, also for the one-dimensional reference spectra; time_row
    // uses axis 1 for times.
    return unit_value_to_point(header, 2, static_cast<float>(value), point);
}

}  // namespace

namespace {

// The folder "<base>/ref/<compound>/MS<pol><ion>" of a reference spectrum,
// made when missing. Its "1rm" path, or empty after a message.
std::string reference_data_file(const char* base_folder, const MsLibraryEntry& entry) {
    char ion[128];
    // Level 1 with product ion 195 gives "MS+195.00000"; level 2 with product ion 138 from
    // precursor 195 gives "MS+138.00000(195.00000)". Five decimals keep close ions in separate
    // folders.
    if (entry.ms_level < 2)
        std::snprintf(ion, sizeof ion, "MS%c%.5f", entry.polarity, entry.product_ion);
    else
        std::snprintf(ion, sizeof ion, "MS%c%.5f(%.5f)", entry.polarity, entry.product_ion, entry.precursor_ion);
    const std::string folder = std::string(base_folder) + "/ref/" + entry.compound + "/" + ion;
    const std::string data_file = folder + "/1rm";
    // Checked before any folder is made, so a path that is too long leaves nothing on disk; the >=
    // keeps a byte for the terminator.
    if (data_file.size() >= static_cast<std::size_t>(kFbPathSize)) {
        file_error("path of MS reference spectrum too long", data_file.c_str());
        return {};
    }
    if (io_make_dirs(folder.c_str(), 0775) != 0) {
        file_error("can not create folder", folder.c_str());
        return {};
    }
    return data_file;
}

// The scan table ("pars") of a reference spectrum: one scan. 0 or -1.
int write_reference_scan_table(SpectrumHeader& header, const MsLibraryEntry& entry) {
    MsScanTable table;
    table.source = kMsSourceSingle;
    // Must be set before ms_alloc_scan_arrays, which sizes the arrays by it.
    table.scan_count = 1;
    if (ms_alloc_scan_arrays(&table) != 0) return out_of_memory();
    const bool msms = entry.ms_level >= 2;
    table.ms1_count = msms ? 0 : 1;
    table.msn_count = msms ? 1 : 0;
    copy_text(table.ionisation, sizeof table.ionisation, entry.ionisation);
    table.scan_time[0] = entry.retention_time;
    table.scan_polarity[0] = entry.polarity;
    table.scan_level[0] = entry.ms_level;
    table.scan_row[0] = 0;
    table.scan_mass_min[0] = entry.mass_from;
    table.scan_mass_max[0] = entry.mass_to;
    table.scan_points[0] = entry.peak_count;
    if (msms) {
        char text[64];
        std::snprintf(text, sizeof text, "%.5f", entry.precursor_ion);
        table.scan_text[0] = text;
    }
    DataSetMSView view;
    // The view borrows the header and the local table for this one write; the header's path
    // decides where the "pars" file goes, so fb_init_1d has to run first.
    view.header = &header;
    view.scans = &table;
    const std::int64_t written = ms_write_scan_table(&view);
    ms_free_buffers(&table);
    return written < 0 ? -1 : 0;
}

// Reads n (mass, intensity) pairs from the text at *cursor, over any number
// of lines; missing pairs stay 0. The number of values read.
std::size_t read_peak_pairs(const char** cursor, int* line_counter, std::size_t n, std::vector<double>* out) {
    std::vector<double>& pairs = *out;
    std::size_t values = 0;
    std::string line;
    // out must already hold 2n zeros. The cursor moves by whole lines, so values behind the n-th
    // pair on the same line are skipped, and the next entry starts on a fresh line.
    while (values < 2 * n && next_text_line(cursor, &line)) {
        if (line_counter) ++*line_counter;
        clean(&line);
        std::size_t pos = 0;
        while (values < 2 * n) {
            while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
            if (pos >= line.size()) break;
            const std::size_t end = std::min(line.find_first_of(" \t", pos), line.size());
            // A token that is no number reads as 0 but still takes its place, so later masses and
            // intensities do not change roles.
            pairs[values++] = ms2_to_double(std::string_view(line).substr(pos, end - pos));
            pos = end;
        }
    }
    return values;
}

}  // namespace

// Writes the scan table, the peak list, the data file and finally the header of one reference
// spectrum, and moves the cursor behind its peak lines. An entry without peaks returns 0 with
// nothing written and the cursor unmoved. Failures before read_peak_pairs also leave the cursor in
// front of the peak lines.
int ms_store_reference_spectrum(const char* base_folder, const MsLibraryEntry& entry, const char** cursor,
                                int* line_counter) {
    if (entry.peak_count < 1) return 0;
    if (!base_folder) return -1;
    if (!compound_name_safe(entry.compound)) {
        file_error("compound name not usable as a folder of the spectra base", entry.compound.c_str());
        return -1;
    }
    if (entry.polarity != '+' && entry.polarity != '-') {
        msg_info("polarity of MS reference spectrum must be '+' or '-'");
        return -1;
    }
    const std::string data_file = reference_data_file(base_folder, entry);
    if (data_file.empty()) return -1;

    SpectrumHeader header{};
    // 100 points per mass unit, rounded: 50 to 550 gives 50000.5, cut to 50000 points. An empty,
    // reversed or huge range gives 0 points, which also keeps the cast within int.
    const double span = (entry.mass_to - entry.mass_from) * 100.0 + 0.5;
    const int points = span > 0.0 && span < 2.0e9 ? static_cast<int>(span) : 0;
    fb_init_1d(&header, data_file.c_str(), kDataMsNew, points, static_cast<float>(entry.mass_from),
               static_cast<float>(entry.mass_to));

    if (write_reference_scan_table(header, entry) != 0) return -1;

    const std::size_t n = static_cast<std::size_t>(entry.peak_count);
    std::vector<double> pairs;
    std::vector<PeakRecord> records;
    try {
        pairs.assign(2 * n, 0.0);
        records.reserve(n);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    const std::size_t values = read_peak_pairs(cursor, line_counter, n, &pairs);
    // An odd last value is a mass without intensity and gets no peak record.
    const std::size_t read_pairs = values / 2;

    double largest = 0.0;
    for (std::size_t k = 0; k < n; ++k) largest = std::max(largest, pairs[2 * k + 1]);
    // The strongest intensity becomes 2147483647, the top of the int32 range that ms_read_1rm
    // returns: intensities 50 and 200 become 536870911.75 and 2147483647. If none is above zero
    // the factor is 0, which avoids the division.
    const double factor = largest != 0.0 ? 2147483647.0 / largest : 0.0;
    for (std::size_t k = 0; k < n; ++k) pairs[2 * k + 1] *= factor;

    for (std::size_t k = 0; k < read_pairs; ++k) {
        PeakRecord r;
        float point = 0.0f;
        point_of(&header, pairs[2 * k], &point);
        r.w1 = r.w2 = point;
        r.intensity = r.volume = pairs[2 * k + 1];
        std::snprintf(r.name, sizeof r.name, "%.5f", pairs[2 * k]);
        records.push_back(r);
    }
    data_write_peak_list_file(&header, 0x800, records.data(), static_cast<int>(records.size()));

    // Must follow the building of the peak records, since on a foreign byte order the pairs are no
    // longer usable as numbers afterwards.
    swap_doubles_for(&header, pairs);
    const auto bytes = std::as_bytes(std::span<const double>(pairs));
    // 16 bytes per pair, for all n announced pairs; those missing from the text are written as
    // zeros. ms_read_1rm checks the file size against the same 16 bytes.
    const std::int64_t want = static_cast<std::int64_t>(n) * 16;
    if (io_write_data_file(&header, data_file.c_str(), bytes, want, 1) != want) {
        msg_info("error writing converted 1rm spectrum");
        return -1;
    }
    return fb_write(&header) == 0 ? 0 : -1;
}

// Reads the pairs written by ms_store_reference_spectrum and places them on SI[0] points, with 0
// where no pair falls. A missing file, a size that is no multiple of 16 or a short read gives
// nullopt; an empty file gives a spectrum of zeros.
std::optional<std::vector<std::int32_t>> ms_read_1rm(const SpectrumHeader* header, const char* file_name) {
    if (!header || !file_name) return std::nullopt;
    std::vector<std::int32_t> values;
    std::vector<double> pairs;
    const std::int64_t size = file_size(file_name);
    try {
        values.assign(static_cast<std::size_t>(std::max(header->SI[0], 0)), 0);
        if (size < 0 || size % 16 != 0) return std::nullopt;
        pairs.assign(static_cast<std::size_t>(size / 8), 0.0);
    } catch (const std::bad_alloc&) {
        out_of_memory();
        return std::nullopt;
    }
    if (size > 0) {
        const auto bytes = std::as_writable_bytes(std::span<double>(pairs));
        if (io_read_data_file(header, file_name, bytes, size, 1) != size) return std::nullopt;
        swap_doubles_for(header, pairs);
    }
    for (std::size_t k = 0; k + 1 < pairs.size(); k += 2) {
        float p = 0.0f;
        if (point_of(header, pairs[k], &p) != 0 || !std::isfinite(p)) continue;
        const double r = std::floor(static_cast<double>(p) + 0.5);
        // Compared as doubles before the cast, so far-off points are skipped instead of
        // overflowing.
        if (r < 0.0 || r >= static_cast<double>(values.size())) continue;
        // Converting NaN or an out-of-range double to int32 is undefined, so NaN becomes 0 and the
        // rest is clamped; fractions are cut off.
        const double v = std::isnan(pairs[k + 1]) ? 0.0 : std::clamp(pairs[k + 1], -2147483648.0, 2147483647.0);
        // Pairs that round to the same point are not added up: the later one in the file replaces
        // the earlier.
        values[static_cast<std::size_t>(r)] = static_cast<std::int32_t>(v);
    }
    return values;
}

// ============================================================ bucket rows

namespace {

// The bucket grid of one run.
struct BucketGrid {
    double mass_from, mass_to;
    int mass_buckets;
    double time_from, time_to;
    int time_buckets;
    // Buckets per mass unit and per time unit, filled by fit_grid_to_run; 0.0 stands for a zero
    // span.
    double mass_factor = 0.0;
    double time_factor = 0.0;
};

// Ranges of from == to become the run's own; then the factors.
void fit_grid_to_run(const MsScanTable& t, BucketGrid* g) {
    const auto scans = static_cast<std::ptrdiff_t>(t.scan_count);
    if (g->mass_from == g->mass_to && scans > 0) {
        g->mass_from = *std::min_element(t.scan_mass_min.begin(), t.scan_mass_min.begin() + scans);
        g->mass_to = *std::max_element(t.scan_mass_max.begin(), t.scan_mass_max.begin() + scans);
    }
    if (g->time_from == g->time_to && scans > 0) {
        // Takes the first and last scan as the limits, which relies on the scans being in time
        // order; the mass limits are searched over all scans instead.
        g->time_from = t.scan_time[0];
        g->time_to = t.scan_time[static_cast<std::size_t>(scans - 1)];
    }
    // A zero span puts everything into bucket 0.
    g->time_factor = g->time_to != g->time_from ? (g->time_buckets - 1) / (g->time_to - g->time_from) : 0.0;
    // Mass uses the full bucket count: 100 to 600 in 500 buckets gives factor 1, so 599.9 falls
    // into bucket 499 and 600 itself lies just outside. Time uses the count minus 1, so time_to
    // maps onto the last bucket.
    g->mass_factor = g->mass_to != g->mass_from ? g->mass_buckets / (g->mass_to - g->mass_from) : 0.0;
}

// With "intensity_mode" the run's stored noise level becomes the threshold;
// without one it is estimated and stored.
void take_noise_threshold(BucketParams* params, int kind, const char* run_file) {
    // Without the mode the caller's trMin stays. With it trMin is overwritten in params, so runs
    // that share one BucketParams each set it anew.
    if (!params->trMode) return;
    float threshold = -1.0f, noise = -1.0f;
    const int rc = ms_read_peak_threshold(run_file, &threshold, &noise, nullptr, nullptr, nullptr);
    if (rc == 0 && noise >= 0.0f) {
        params->trMin = noise;
        return;
    }
    ms_noise_level(kind, params, 7, run_file, 0);
    ms_write_thresholds(run_file, params->trMin, noise, 0, params->dmass, params->cleanUp, params->deisotoping, 0.0f);
}

// The normalisation region of scaling mode 1 (bounds included).
struct NormRegion {
    // The bounds come ordered from norm_region; sum grows over the scans and becomes the divisor
    // of scaling mode 1.
    double mass_lo = 0.0, mass_hi = 0.0, time_lo = 0.0, time_hi = 0.0;
    double sum = 0.0;
    // Adds the intensities above minimum of a scan's points inside the
    // region (points in mass order).
    void add(double time, std::span<const double> masses, std::span<const double> intensities, double minimum) {
        if (!(time >= time_lo && time <= time_hi)) return;
        for (std::size_t k = 0; k < masses.size() && k < intensities.size(); ++k) {
            // Ends the scan early, which is right only because the masses ascend.
            if (masses[k] > mass_hi) break;
            if (masses[k] >= mass_lo && intensities[k] > minimum) sum += intensities[k];
        }
    }
};

NormRegion norm_region(const BucketParams& params, int scaling_mode) {
    NormRegion r;
    if (scaling_mode != 1) return r;
    const float* n = params.normRegion;
    // The first two values are the mass limits and the last two the time limits, each pair in
    // either order.
    r.mass_lo = std::min(n[0], n[1]);
    r.mass_hi = std::max(n[0], n[1]);
    r.time_lo = std::min(n[2], n[3]);
    r.time_hi = std::max(n[2], n[3]);
    return r;
}

// Sums the points of every scan into its bucket of the row. 0 or -1.
int sum_scans(const BucketParams& params, const MsScanTable& t, const BucketGrid& g, OpenRun* run,
              int scaling_mode, NormRegion* region, std::span<double> row) {
    const double minimum = params.trMin;
    return walk_scans(t, run, g.time_from, g.time_factor, g.time_buckets, [&](int s, int time_bucket) {
        if (run->read(t, s) != 0) return -1;
        const int count = run->points();
        // The clean-up sets isotope signals to -1.0, so the threshold test below drops them for
        // any minimum of -1.0 or more. With deisotoping set this step is left out.
        if (params.cleanUp && !params.deisotoping) ms_cleanup_mass_list(run->masses, run->intensities, count, minimum);
        // Cells lie time bucket by time bucket: with 500 mass buckets, time bucket 2 and mass
        // bucket 7 give cell 2 x 500 + 7 = 1007.
        double* bucket_row = row.data() + static_cast<std::size_t>(time_bucket) * static_cast<std::size_t>(g.mass_buckets);
        for (int k = 0; k < count; ++k) {
            const double I = run->intensities[static_cast<std::size_t>(k)];
            if (!(I > minimum)) continue;
            // floor rather than a plain cast, because a mass just below mass_from would otherwise
            // be cut to 0 and counted in the first bucket.
            const double mb = std::floor((run->masses[static_cast<std::size_t>(k)] - g.mass_from) * g.mass_factor);
            if (mb < 0.0 || mb >= g.mass_buckets) continue;
            bucket_row[static_cast<std::size_t>(mb)] += I;
        }
        // Runs after the clean-up, so isotope signals are left out of the divisor as well. Points
        // count by the region's limits, even where their mass lies outside the bucket grid.
        if (scaling_mode == 1) region->add(t.scan_time[static_cast<std::size_t>(s)], run->masses, run->intensities, minimum);
        return 0;
    });
}

// Multiplies the row by the factor of its scaling mode, when usable.
void scale_row(std::span<double> row, int scaling_mode, double region_sum) {
    double divisor = 1.0;
    switch (scaling_mode) {
        // Mode 0 makes the largest cell 1, mode 2 makes the cells add up to 1: {2, 6, 2} becomes
        // {0.33, 1, 0.33} or {0.2, 0.6, 0.2}. The row must not be empty here, which the bucket
        // counts of at least 1 ensure.
        case 0: divisor = *std::max_element(row.begin(), row.end()); break;
        case 1: divisor = region_sum; break;
        case 2:
            divisor = 0.0;
            for (double v : row) divisor += v;
            break;
        default: divisor = 1.0; break;
    }
    // An empty row or region has divisor 0; the row then keeps its raw sums instead of turning
    // into NaN.
    if (divisor != 0.0 && std::isfinite(divisor)) {
        const double factor = 1.0 / divisor;
        for (double& v : row) v *= factor;
    }
}

}  // namespace

// Fills one table row from one run: open it, settle the grid limits and the threshold, sum the
// points above trMin, then scale. The row must hold at least mass_buckets x time_buckets cells;
// cells beyond that are untouched. After a failure while summing, the row may hold partial sums.
int ms_bucket_row(BucketParams* params, const char* run_file, double mass_from, double mass_to, int mass_buckets,
                  double time_from, double time_to, int time_buckets, int scaling_mode, std::span<double> row) {
    if (!params || !run_file || mass_buckets < 1 || time_buckets < 1) return -1;
    const std::size_t cells = static_cast<std::size_t>(mass_buckets) * static_cast<std::size_t>(time_buckets);
    if (row.size() < cells) return -1;

    const int kind = ms_file_kind(run_file);
    OpenRun run;
    MsScanTable table;
    // Frees the scan arrays on every way out; it is set up before open_run, since that call may
    // already have filled the table when it fails.
    struct TableGuard {
        MsScanTable* t;
        ~TableGuard() { ms_free_buffers(t); }
    } guard{&table};
    if (open_run(run_file, kind, &run, &table) != 0) return -1;
    NormRegion region = norm_region(*params, scaling_mode);
    BucketGrid g{mass_from, mass_to, mass_buckets, time_from, time_to, time_buckets};
    fit_grid_to_run(table, &g);
    take_noise_threshold(params, kind, run_file);

    const std::span<double> r = row.first(cells);
    std::fill(r.begin(), r.end(), 0.0);
    // Hands over the width of a mass bucket, the inverse of the factor, or 0 when the mass span is
    // zero.
    if (start_points(&run, table.spectrum_type, g.mass_factor != 0.0 ? 1.0 / g.mass_factor : 0.0) != 0) return -1;
    try {
        // Reserving for the largest scan once keeps the vectors from growing again while the scans
        // are read.
        const int largest = *std::max_element(table.scan_points.begin(), table.scan_points.begin() + table.scan_count);
        run.masses.reserve(static_cast<std::size_t>(std::max(largest, 0)));
        run.intensities.reserve(static_cast<std::size_t>(std::max(largest, 0)));
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    if (sum_scans(*params, table, g, &run, scaling_mode, &region, r) != 0) return -1;
    run.close();
    if (scaling_mode != 3) scale_row(r, scaling_mode, region.sum);
    return 0;
}

// Writes one row of raw doubles per spectrum, in list order, so row i starts at i x nBuckets x 8
// bytes. Index 0 of the ranges is time and index 1 is mass. The bucket counts are stored in the
// table and its parameters before they are checked.
int ms_bucket_table(BucketTable* table) {
    if (!table || !table->b) return -1;
    BucketParams& p = *table->b;
    const int time_buckets = bucket_count_for_width(p.to[0] - p.from[0], p.height);
    const int mass_buckets = bucket_count_for_width(p.to[1] - p.from[1], p.width);
    p.nBuckets1 = time_buckets;
    p.nBuckets2 = mass_buckets;
    table->nBuckets = time_buckets * mass_buckets;
    if (time_buckets < 1 || mass_buckets < 1) {
        msg_info("no buckets in the given ranges");
        return -1;
    }
    const char* path = table->location.current_file ? table->location.current_file : table->location.file_name;
    std::vector<double> row;
    try {
        // One buffer serves all runs, because ms_bucket_row sets its cells to zero before summing.
        row.assign(static_cast<std::size_t>(time_buckets) * static_cast<std::size_t>(mass_buckets), 0.0);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    std::string temp;
    // Created beside the target so that the rename stays within one file system and replaces the
    // old table in a single step.
    const int fd = io_create_temp_beside(path, &temp);
    if (fd < 0) {
        char text[kFileNameSize + 64];
        std::snprintf(text, sizeof text, "Can't open %s to store new table", path);
        msg_info(text);
        return -1;
    }
    // The rows written stay, also when a later run fails.
    auto finish = [&](int result) {
        ::close(fd);
        if (std::rename(temp.c_str(), path) != 0) {
            ::unlink(temp.c_str());
            // A failed rename is reported only when nothing failed before, so the user does not
            // get a second message for the same run.
            if (result == 0) {
                char text[kFileNameSize + 64];
                std::snprintf(text, sizeof text, "writing to %s failed", path);
                msg_info(text);
                result = -1;
            }
        }
        return result;
    };
    static constexpr const char* kText = "calculating bucket table";
    const int n = table->nSpectra;
    for (int i = 0; i < n; ++i) {
        show_progress(kText, i, n);
        // A path list shorter than nSpectra gives a null name, which ms_bucket_row answers with
        // -1; the table then ends with the rows before it.
        const char* run = i < static_cast<int>(table->spectrumPaths.size()) ? table->spectrumPaths[static_cast<std::size_t>(i)] : nullptr;
        if (ms_bucket_row(&p, run, p.from[1], p.to[1], mass_buckets, p.from[0], p.to[0], time_buckets, p.scaleMode,
                          row) != 0) {
            show_progress(kText, n, n);
            return finish(-1);
        }
        if (fd_write_all(fd, row.data(), row.size() * sizeof(double)) != 0) {
            show_progress(kText, n, n);
            char text[kFileNameSize + 64];
            std::snprintf(text, sizeof text, "writing to %s failed", path);
            msg_info(text);
            return finish(-1);
        }
    }
    show_progress(kText, n, n);
    return finish(0);
}
