/*
 * Finds reference compounds of a spectra base whose mass fits a measured m/z. Both searches first
 * turn the m/z into a neutral mass and a ppm window with ms_mass_window. The one-mass search then
 * runs the spectra-base selection once or twice, reads formula and mass from the molfiles found
 * and sorts by mass distance. The list search instead scans the compound-information table once
 * and tests each row against the windows. Result arrays belong to the caller, and list results
 * also point into the caller's text store, which must outlive them. The remaining functions handle
 * the stored settings and the text of the hits.
 */
#include "chemistry/ms_mass_search.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "chemistry/mol2sum.h"
#include "forms/edit_lib_4.h"
#include "patterns/list_lib.h"
#include "platform/file_replace.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "vuvod/SQLinterface.h"
#include "vuvod/fselect.h"
#include "vuvod/vuvod_lib.h"
#include "data/vuvod_records.h"
#include "vuvod/vuvod_select.h"

namespace {

constexpr char kKeyIonisation[] = "search_mass_pubchem";
constexpr char kKeyElements[] = "search_mass_elements";
constexpr char kKeyRemoveUnusual[] = "search_mass_remove_unusual";
constexpr char kDefaultElements[] = "C H O N P S";

// Arguments of the spectra-base selection handed on unchanged.
constexpr int kSelectKind = 128;
constexpr int kSelectDims = 127;
// Table rows between two progress updates: rows 0, 50, 100 and so on report.
constexpr int kProgressEvery = 50;

// A selection of the one base with the compound filter on the window and
// the charge.
void restrict_selection(VuvodSelection* s, const char* base, double start, double end, int charge) {
    // Base, filters, window and charge are all overwritten, so the same selection object can be
    // restricted again for the second step.
    str_copy_n(s->slots[0].path, base, sizeof s->slots[0].path);
    s->selected[0] = 1;
    s->vuvodCount = 1;
    // Filters left in the loaded selection would narrow the mass search, so both are opened to
    // everything.
    str_copy_n(s->compoundFilter, "*", sizeof s->compoundFilter);
    str_copy_n(s->experimentFilter, "*", sizeof s->experimentFilter);
    s->evaluateMolecule = 1;
    s->massRange = 1;
    s->massMin = start;
    s->massMax = end;
    s->chargeFilter = 1;
    s->charge = charge;
}

// Runs one selection step into results[first..]: the number added, -1.
int select_step(VuvodSelection* s, std::span<MassSearchResult> results, int first) {
    // first is the number of results already filled. A full array is no failure: the step adds
    // nothing and returns 0.
    const int room = static_cast<int>(results.size()) - first;
    if (room <= 0) return 0;
    std::vector<std::string> paths;
    if (vuvod_select_spectra_paths(s, &paths, room, kSelectKind, kSelectDims, 0) < 0) return -1;
    // Bounds the copy by the free room even if more paths come back than were asked for.
    const int n = std::min(room, static_cast<int>(paths.size()));
    for (int i = 0; i < n; ++i) {
        MassSearchResult& r = results[static_cast<std::size_t>(first + i)];
        // The array is the caller's and may hold an earlier search; the reset clears mass, formula
        // and compound.
        r = MassSearchResult{};
        r.reference = paths[static_cast<std::size_t>(i)];
        str_copy_n(r.name, r.reference.c_str(), sizeof r.name);
    }
    return n;
}

// Formula and mass of each result's molfile and the sort key |target -
// mass| (the largest double when there is no formula).
std::vector<double> result_keys(std::span<MassSearchResult> results, int count, int first_step_count,
                                double neutral, double mz) {
    std::vector<double> keys(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        MassSearchResult& r = results[static_cast<std::size_t>(i)];
        double mono = 0.0;
        if (mol_sum_formula(r.reference.c_str(), 0, std::span<char>(r.formula, sizeof r.formula), nullptr, &mono,
                            nullptr) != 0 ||
            r.formula[0] == '\0') {
            r.mass = -1.0;
            r.formula[0] = '\0';
            // Gives all entries without a formula the same extreme key, so they stay together at
            // one end of the order.
            keys[static_cast<std::size_t>(i)] = std::numeric_limits<double>::max();
            continue;
        }
        r.mass = mono;
        // First-step hits are neutral compounds, later ones are stored as ions. For m/z 181.0707
        // protonated, the former are compared with about 180.0634, the latter with 181.0707
        // itself.
        const double target = i < first_step_count ? neutral : mz;
        keys[static_cast<std::size_t>(i)] = std::fabs(target - mono);
    }
    return keys;
}

// Puts the results into the order of the keys, largest first.
void sort_results(std::span<MassSearchResult> results, int count, std::vector<double>& keys) {
    if (count < 2) return;
    // Sorted along with the keys; afterwards order[i] is the old index of the record that belongs
    // at i.
    std::vector<std::int32_t> order(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) order[static_cast<std::size_t>(i)] = i;
    qsort_double_pair(keys.data(), order.data(), 0, count - 1);
    // A second array is needed, since moving within results would overwrite records that are still
    // to be read.
    std::vector<MassSearchResult> sorted(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        sorted[static_cast<std::size_t>(i)] = std::move(results[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])]);
    for (int i = 0; i < count; ++i) results[static_cast<std::size_t>(i)] = std::move(sorted[static_cast<std::size_t>(i)]);
}

void compound_from_reference(MassSearchResult* r) {
    // Split into a full-size path buffer first and cut to the smaller result field afterwards.
    char compound[kVuvodPathSize] = {};
    sql_split_ref_path(r->reference.c_str(), nullptr, compound, nullptr, nullptr);
    std::memset(r->compound, 0, sizeof r->compound);
    str_copy_n(r->compound, compound, sizeof r->compound);
}

// 1 when path resolves to a file below root (both resolved).
bool lies_below(const std::string& path, const std::filesystem::path& root) {
    std::error_code ec;
    // Resolves symbolic links and "..", so the comparison sees the real location. A path that does
    // not exist fails here and counts as not below.
    const std::filesystem::path resolved = std::filesystem::canonical(path, ec);
    if (ec) return false;
    // The added slash keeps siblings out: with root "/b/ref", the file "/b/reference/x.mol" does
    // not match.
    const std::string r = root.string() + "/";
    const std::string p = resolved.string();
    return p.size() > r.size() && p.compare(0, r.size(), r) == 0;
}

// The first molfile of the compound under <base>/ref/, empty when none.
std::string compound_molfile(const char* base, const char* name, const std::filesystem::path& ref_root) {
    // name goes into the pattern as it is, so the caller must have passed it through
    // ms_compound_name_safe.
    std::string pattern = std::string(base) + "/ref/" + name + "/*.mol";
    char* list[2] = {nullptr, nullptr};
    char found[kSearchPathSize] = {};
    if (search_files_to_list(pattern.c_str(), list, found, 1) < 1 || !list[0]) return {};
    // Copied into a string because the search buffers end with this function.
    const std::string path = list[0];
    // file_exists answers 0 for success here.
    if (file_exists(path.c_str()) != 0 || !lies_below(path, ref_root)) return {};
    return path;
}

}  // namespace

int ms_compound_name_safe(const char* name) {
    if (!name || !*name) return 0;
    const std::string_view n = name;
    // Rejected anywhere in the name, so "a..b" fails too, not only a name that is itself "..".
    if (n.find("..") != std::string_view::npos) return 0;
    for (const char c : n) {
        // With a signed char, bytes from 0x80 up would be negative and fall under the
        // control-character test; the cast lets UTF-8 names pass.
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == '*' || c == '?' || c == '[' || u < 0x20 || u == 0x7f) return 0;
    }
    return 1;
}

int ms_mass_search_settings(int* ionisation, double* ppm, std::span<char> elements, int* remove_unusual) {
    if (!ionisation || !ppm) return -1;
    // The form edits local copies of these two, so Cancel leaves the caller's ionisation and ppm
    // untouched.
    int ion = 0;
    double accuracy = 15.0;
    settings_load(kKeyIonisation, "%d %F", &ion, &accuracy);
    const bool with_elements = elements.data() && !elements.empty();
    if (with_elements) {
        // The stored text is loaded into a buffer of fixed size and then cut to whatever size the
        // caller's span has.
        char text[256];
        str_copy_n(text, kDefaultElements, sizeof text);
        settings_load(kKeyElements, "%s", text);
        str_copy_n(elements.data(), text, elements.size());
    }
    if (remove_unusual) *remove_unusual = settings_load_int(kKeyRemoveUnusual, 0);
    if (edit_mass_search(&ion, &accuracy, elements, remove_unusual) != 1) return -1;
    *ionisation = ion;
    *ppm = accuracy;
    settings_save(kKeyIonisation, "%d %F", ion, accuracy);
    if (with_elements) settings_save(kKeyElements, "%s", elements.data());
    if (remove_unusual) settings_save_int(kKeyRemoveUnusual, *remove_unusual);
    return 0;
}

int ms_mass_window(int ionisation, double ppm, double* mass, double* start, double* end) {
    if (!mass) return -1;
    // Works on a copy, so an unknown ionisation returns before any output is changed.
    double m = *mass;
    switch (ionisation) {
    case kMsIonProtonated: m -= kProtonMass; break;
    case kMsIonDeprotonated: m += kProtonMass; break;
    case kMsIonNeutral: break;
    default: return -1;
    }
    // The tolerance is taken from the neutral mass, not the m/z. For m/z 500 protonated at 10 ppm,
    // m is 498.99272, half is 0.00499 and the window runs from 498.98773 to 498.99771.
    const double half = ppm * m * 1e-6;
    *mass = m;
    if (start) *start = m - half;
    if (end) *end = m + half;
    return 0;
}

int ms_mass_search_sql(int ionisation, double mz, double ppm, const char* base, std::span<MassSearchResult> results,
                       int* count) {
    if (count) *count = 0;
    if (!base) return -1;
    // neutral goes in as the m/z and comes out as the neutral mass; mz itself is kept for the
    // second step and the sort keys.
    double neutral = mz, start = 0.0, end = 0.0;
    if (ms_mass_window(ionisation, ppm, &neutral, &start, &end) != 0) return -1;
    auto selection = std::make_unique<VuvodSelection>();
    vuvod_selection_load(selection.get());
    restrict_selection(selection.get(), base, start, end, 0);
    const bool in_db = is_db_path(base) != 0;
    // A neutral search needs one step only, because its window already lies around the m/z itself.
    const bool two_steps = ionisation == kMsIonProtonated || ionisation == kMsIonDeprotonated;
    if (in_db) show_progress("searching masses in SQL data base: Step 1", 0, 2);
    const int first = select_step(selection.get(), results, 0);
    if (first < 0) {
        // Each exit after the first progress call has to bring the progress to its end as well.
        if (in_db) show_progress("", 2, 2);
        return -1;
    }
    int total = first;
    if (two_steps) {
        if (in_db) show_progress("searching masses in SQL data base: Step 2", 1, 2);
        double around = mz, start2 = 0.0, end2 = 0.0;
        // Compounds stored as ions carry the ion's mass already, so the window is centred on the
        // m/z without a proton shift. The neutral case cannot fail, hence the unused return value.
        ms_mass_window(kMsIonNeutral, ppm, &around, &start2, &end2);
        restrict_selection(selection.get(), base, start2, end2, ionisation == kMsIonProtonated ? 1 : -1);
        // Appends behind the first step's hits; if those filled the array, this adds nothing.
        const int second = select_step(selection.get(), results, first);
        if (second < 0) {
            if (in_db) show_progress("", 2, 2);
            return -1;
        }
        total += second;
    }
    // first must still mark the border between the two steps here, so the keys are computed before
    // the sorting mixes them.
    std::vector<double> keys = result_keys(results, total, first, neutral, mz);
    sort_results(results, total, keys);
    for (int i = 0; i < total; ++i) compound_from_reference(&results[static_cast<std::size_t>(i)]);
    if (in_db) show_progress("", 2, 2);
    if (count) *count = total;
    return total;
}

int ms_mass_search_list(int ionisation, std::span<const double> mz, double ppm, const char* base,
                        std::span<MassListResult> results, std::span<char> store, int* count) {
    if (count) *count = 0;
    if (!base) return -1;
    // Parallel to mz, so a window's index is also the query index reported in each hit.
    std::vector<double> starts(mz.size()), ends(mz.size());
    for (std::size_t i = 0; i < mz.size(); ++i) {
        double m = mz[i];
        if (ms_mass_window(ionisation, ppm, &m, &starts[i], &ends[i]) != 0) return -1;
    }
    if (is_db_path(base)) {
        // The database twin of the search has no connection in this program.
        msg_info(kSqlNotConnected);
        return -1;
    }
    // The windows hold neutral masses, hence charge 0. The number of hits reaches the caller
    // through count only.
    return ms_mass_search_reference_files(base, starts, ends, 0, results, store, count) < 0 ? -1 : 0;
}

int ms_mass_search_reference_files(const char* base, std::span<const double> starts, std::span<const double> ends,
                                   int charge, std::span<MassListResult> results, std::span<char> store, int* count) {
    if (count) *count = 0;
    if (!base) return -1;
    std::vector<std::uint8_t> table;
    if (read_compound_info_file(vuvod_compound_info_path(base).c_str(), 0, &table) != 0) return -1;
    const std::size_t queries = std::min(starts.size(), ends.size());
    // Start values are inverted on purpose: without queries lowest stays above highest, and every
    // row fails the bounds test.
    double lowest = std::numeric_limits<double>::max(), highest = -std::numeric_limits<double>::max();
    for (std::size_t q = 0; q < queries; ++q) {
        lowest = std::min(lowest, starts[q]);
        highest = std::max(highest, ends[q]);
    }
    // Each hit needs a result slot and a text slot. With 10 results but 1000 bytes of store, 1000
    // / 192 allows only 5 hits.
    const std::size_t capacity = std::min(results.size(), store.size() / kMassSearchNameSize);
    std::error_code ec;
    // A missing ref folder does not fail the search; ec is tested at each match, so the result is
    // then 0 hits.
    const std::filesystem::path ref_root = std::filesystem::canonical(std::string(base) + "/ref", ec);
    // The whole-number division leaves out an incomplete record at the end of the table.
    const std::size_t compounds = table.size() / sizeof(CompoundInfoRecord);
    std::size_t found = 0;
    const int steps = static_cast<int>(compounds) + 1;
    show_progress("searching for mass...", 0, steps);
    for (std::size_t c = 0; c < compounds && found < capacity; ++c) {
        if (c % kProgressEvery == 0) show_progress("searching for mass...", static_cast<int>(c) + 1, steps);
        CompoundInfoRecord rec;
        // Copied out because the byte table gives no alignment guarantee for the record type.
        std::memcpy(&rec, table.data() + c * sizeof rec, sizeof rec);
        // The texts come from a file and may fill their fields completely, so they are terminated
        // before any use as strings.
        rec.name[sizeof rec.name - 1] = '\0';
        rec.formula[sizeof rec.formula - 1] = '\0';
        if (rec.charge != static_cast<double>(charge)) continue;
        // Cheap rejection by the bounds of all windows; a mass in a gap between windows is sorted
        // out by the inner loop.
        if (rec.mass < lowest || rec.mass > highest) continue;
        // Windows may overlap: a compound that fits queries 0 and 2 gives two hits, one for each
        // query.
        for (std::size_t q = 0; q < queries && found < capacity; ++q) {
            if (rec.mass < starts[q] || rec.mass > ends[q]) continue;
            // Leaves the query loop, since neither the name nor the root changes for the remaining
            // queries.
            if (ec || !ms_compound_name_safe(rec.name)) break;
            const std::string molfile = compound_molfile(base, rec.name, ref_root);
            if (molfile.empty()) continue;
            // found indexes store and results alike, so each hit keeps its own text after the
            // local string is gone.
            char* slot = store.data() + found * kMassSearchNameSize;
            str_copy_n(slot, molfile.c_str(), kMassSearchNameSize);
            MassListResult& r = results[found];
            r = MassListResult{};
            r.molfile = slot;
            r.mass = rec.mass;
            str_copy_n(r.formula, rec.formula, sizeof r.formula);
            str_copy_n(r.compound, rec.name, sizeof r.compound);
            r.query = static_cast<int>(q);
            ++found;
        }
    }
    show_progress("", steps, steps);
    if (count) *count = static_cast<int>(found);
    return static_cast<int>(found);
}

std::string mass_search_text(double mass, int adduct_mode, double range_ppm, const std::vector<MassSearchHit>& hits) {
    static const char* const kModes[] = {"[M+H]+,", "[M-H]-,", "neutral,"};
    char line[512];
    // Mode 2 with mass 180.06339 and 10 ppm gives "Mass search for 180.06339,neutral,search range:
    // 10.00 ppm". Any other mode outside 0 to 2 leaves the ion text empty.
    std::snprintf(line, sizeof line, "Mass search for %.5f,%ssearch range: %.2f ppm\n", mass,
                  adduct_mode >= 0 && adduct_mode <= 2 ? kModes[adduct_mode] : "", range_ppm);
    std::string out = line;
    for (const MassSearchHit& h : hits) {
        // Names are padded to 15 characters; longer ones are not cut to that width but push the
        // mass to the right.
        std::snprintf(line, sizeof line, "%-15s %8.4f %s\n", h.name.c_str(), h.mass, h.formula.c_str());
        out += line;
    }
    return out;
}

int write_mass_search_file(const char* path, double mass, int adduct_mode, double range_ppm,
                           const std::vector<MassSearchHit>& hits) {
    if (path == nullptr) return -1;
    // The text is complete in memory before the file is replaced.
    return replace_file_atomically(path, mass_search_text(mass, adduct_mode, range_ppm, hits)) == 0 ? 0 : -1;
}
