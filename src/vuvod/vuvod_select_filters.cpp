// The filter chain of the spectra-base scan and of the compound selection.
#include "vuvod/vuvod_select_filters.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "chemistry/mol2sum.h"
#include "chemistry/msCommonFunctions.h"
#include "data/axis_units.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "data/io_title.h"
#include "data/region.h"
#include "display/multi_window.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "vuvod/vuvod_lib.h"

namespace {

// Smallest work arrays for peak counting, in 32-bit points; a larger spectrum or region gets a
// larger array.
constexpr int kPeakWork2d = 66560;
constexpr int kPeakWork1d = 262144;
constexpr std::size_t kPeakAreaLine = 512;

// A null previous never matches, so the first line of a scan is always evaluated.
bool same_compound(const char* compound, const char* previous) {
    return previous && compound && std::strcmp(compound, previous) == 0;
}

// The part of a contents line before its keys and first blank.
std::string_view filter_line_path(const char* line) {
    std::string_view text(line ? line : "");
    // Keys are cut first, then everything from the first blank: "./benzene/1/1r.fb;KEY_a=b" gives
    // "./benzene/1/1r.fb".
    text = text.substr(0, text.find(";KEY_"));
    const std::size_t end = text.find_first_of(" \t\r\n");
    return text.substr(0, end);
}

// base + "/" + the line without a leading "./" (or '.').
std::string filter_spectrum_path(const char* base, const char* line) {
    std::string_view rel = filter_line_path(line);
    // "./" is tested before the lone dot so that its slash goes too; exactly one slash is then put
    // between base and path. Base "/base/" with "./benzene/1/1r.fb" gives "/base/benzene/1/1r.fb".
    if (rel.starts_with("./")) rel.remove_prefix(2);
    else if (rel.starts_with('.')) rel.remove_prefix(1);
    std::string path = base ? base : "";
    while (!path.empty() && path.back() == '/') path.pop_back();
    path += '/';
    path.append(rel);
    return path;
}

bool line_is_molecule(std::string_view path) {
    std::string lower(path);
    // The cast matters because std::tolower is undefined for negative char values, which bytes
    // above 127 can be.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.ends_with(".mol") || lower.ends_with(".sdf");
}

// The point of an axis value, 0 when it cannot be converted.
int filter_axis_point(const SpectrumHeader* header, int axis, float ppm) {
    std::int32_t point = 0;
    if (unit_value_to_point_int(header, axis, ppm, &point) != 0) return 0;
    return point;
}

// Reads all rows of the region's columns into one array, then tests each inner point. Returns -1
// when memory or data cannot be had.
int count_peaks_2d(SpectrumHeader* header, const Region& r, int threshold) {
    // A single row or column has no inner point, hence no peak.
    if (r.last_row - r.first_row < 1 || r.last_col - r.first_col < 1) return 0;
    const int rows_all = header->SI[0];
    const int cols = r.last_col - r.first_col + 1;
    const std::size_t words = static_cast<std::size_t>(rows_all) * static_cast<std::size_t>(cols);
    std::vector<std::int32_t> stack;
    try {
        stack.assign(std::max<std::size_t>(words, kPeakWork2d), 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    int fd = -1;
    // A spectrum that exists only in compressed form has no data file to open; read_column_stack
    // then gets -1 as descriptor.
    if (!(header->file_flags & kFbFileCompressedOnly)) {
        fd = io_open_2d_data(header);
        if (fd < 0) return -1;
    }
    const int rc = read_column_stack(header, r.first_col, r.last_col, fd, std::span(stack).first(words));
    // Closed before the result is tested, so a failed read does not leak the descriptor.
    if (fd >= 0) ::close(fd);
    if (rc != 0) return -1;
    // Rows count from the start of the spectrum, columns from the region's first one. For columns
    // 11 to 20 a row has 10 points, so row 3, column 12 is element 2 * 10 + 1 = 21.
    auto at = [&](int row, int col) {  // 1-based row, column of the region
        return stack[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(cols) +
                     static_cast<std::size_t>(col - r.first_col)];
    };
    int peaks = 0;
    // Starting one row and one column inside the border gives every tested point eight neighbours
    // in the array. Columns 1 to 10 are tested from 2 to 9.
    for (int row = r.first_row + 1; row < r.last_row; ++row) {
        for (int col = r.first_col + 1; col < r.last_col; ++col) {
            const std::int32_t v = at(row, col);
            if (v <= threshold) continue;
            bool top = true;
            // An equal neighbour also disqualifies the point, so a flat top of two or more equal
            // points counts as no peak.
            for (int dr = -1; dr <= 1 && top; ++dr)
                for (int dc = -1; dc <= 1 && top; ++dc)
                    if ((dr || dc) && at(row + dr, col + dc) >= v) top = false;
            if (top) ++peaks;
        }
    }
    return peaks;
}

int count_peaks_1d(SpectrumHeader* header, const Region& r, int threshold) {
    const int n = header->SI[0];
    if (n < 1) return -1;
    std::vector<std::int32_t> points;
    try {
        points.assign(static_cast<std::size_t>(std::max(n, kPeakWork1d)), 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (io_read_1d(header, std::span(points).first(static_cast<std::size_t>(n))) != 0) return -1;
    int peaks = 0;
    // The lower limit 2 and col < n keep both neighbours inside the data: columns 1 to 10 of an
    // 8-point spectrum are tested from 2 to 7. The neighbour left of first_col may lie outside the
    // region.
    for (int col = std::max(r.first_col, 2); col < r.last_col && col < n; ++col) {
        const std::int32_t v = points[static_cast<std::size_t>(col - 1)];
        // col is 1-based, so the point itself is at col - 1 and its neighbours are at col - 2 and
        // col.
        if (v > threshold && v > points[static_cast<std::size_t>(col - 2)] && v > points[static_cast<std::size_t>(col)])
            ++peaks;
    }
    return peaks;
}

// Fields of the peak-area line: for each area four bounds and a count.
void read_peak_areas(VuvodSelection* s, const char* text) {
    // Cleared first, because reading stops at the first field that is not a number; all later
    // fields then stay 0, which marks an area as unused.
    std::memset(s->peakAreas, 0, sizeof s->peakAreas);
    std::memset(s->peakCounts, 0, sizeof s->peakCounts);
    const char* p = text;
    for (int a = 0; a < 4; ++a) {
        for (int k = 0; k < 5; ++k) {
            char* end = nullptr;
            if (k < 4) {
                const float v = std::strtof(p, &end);
                // strtof leaves end at p when it finds no number. An empty text therefore gives
                // four unused areas.
                if (end == p) return;
                s->peakAreas[a][k] = v;
            } else {
                const long v = std::strtol(p, &end, 10);
                if (end == p) return;
                s->peakCounts[a] = static_cast<int>(v);
            }
            p = end;
        }
    }
}

}  // namespace

int vuvod_compound_name_matches(const char* base, const char* compound, const char* pattern, int exact_names,
                                int case_sensitive) {
    if (!compound || !pattern) return 0;
    // The compound's own name is tried first; the list of alternative names is read only when that
    // fails and exact_names is off.
    if (search_value_matches(compound, pattern, case_sensitive ? 1 : 0)) return 1;
    if (exact_names) return 0;
    auto names = std::make_unique<CompoundNames>();
    const int n = compound_names_read_list(base, compound, names.get());
    // A count of 0 or less skips the loop and means no match; the second limit keeps the index
    // inside the names array.
    for (int i = 0; i < n && i < kCompoundNamesMax; ++i)
        if (search_value_matches(names->names[i], pattern, case_sensitive ? 1 : 0)) return 1;
    return 0;
}

int vuvod_compound_filter(const char* base, const char* compound, const char* previous, int* cached,
                          const char* pattern, int exact_names, int case_sensitive, int pattern_kind) {
    if (pattern_kind == kSearchAny) return 1;
    // The cache holds one verdict, so it pays off when lines of the same compound follow each
    // other. The caller has to pass the compound of the last evaluated line as previous and keep
    // the pattern unchanged during a scan.
    if (cached && same_compound(compound, previous)) return *cached;
    const int r = vuvod_compound_name_matches(base, compound, pattern, exact_names, case_sensitive);
    if (cached) *cached = r;
    return r;
}

// The 1D and 2D kinds look at the whole contents line, the other patterns at the spectrum name.
// Null texts count as empty.
int vuvod_experiment_filter(const char* line, const char* spectrum, const char* pattern, int case_sensitive,
                            int pattern_kind) {
    const char* l = line ? line : "";
    switch (pattern_kind) {
    case kSearchAny: return 1;
    case kSearch1D: return std::strstr(l, "1r.") || std::strstr(l, "1R.") ? 1 : 0;
    case kSearch2D: return std::strstr(l, "Arr.") || std::strstr(l, "ARR.") ? 1 : 0;
    default: return search_value_matches(spectrum ? spectrum : "", pattern ? pattern : "", case_sensitive ? 1 : 0);
    }
}

std::vector<CompoundInfoRecord> vuvod_compound_info_records(const char* base) {
    std::vector<CompoundInfoRecord> records;
    std::vector<std::uint8_t> bytes;
    // A file that cannot be read gives an empty result, with which vuvod_molecule_filter lets
    // every compound pass.
    if (read_compound_info_file(vuvod_compound_info_path(base).c_str(), io_host_byte_order(), &bytes) != 0)
        return records;
    std::int32_t count = 0;
    // The number of records stands in the count field of the first one. It is copied out because a
    // byte array need not be aligned for a 32-bit access.
    std::memcpy(&count, bytes.data() + offsetof(CompoundInfoRecord, count), sizeof count);
    // The stored number is not relied on alone: a negative one becomes 0, and 100 announced
    // records in a file with room for 40 give 40.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(count, 0)),
                                                bytes.size() / sizeof(CompoundInfoRecord));
    records.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::memcpy(&records[i], bytes.data() + i * sizeof(CompoundInfoRecord), sizeof(CompoundInfoRecord));
        // Terminators are forced so that later comparisons of name and formula end inside their
        // fields.
        records[i].name[sizeof records[i].name - 1] = '\0';
        records[i].formula[sizeof records[i].formula - 1] = '\0';
    }
    return records;
}

// The tests run one after another and the first failure rejects. If several records bear the same
// name, the first one decides.
int compound_properties_match(std::span<const CompoundInfoRecord> info, const FormulaPattern* condition,
                              const ElementRecord* table, int table_count, const char* compound,
                              int evaluate_molecule, int mass_range, double mass_min, double mass_max,
                              int charge_filter, int charge) {
    if (!evaluate_molecule) return 1;
    if (!compound) return 0;
    const auto it = std::find_if(info.begin(), info.end(),
                                 [compound](const CompoundInfoRecord& r) { return std::strcmp(r.name, compound) == 0; });
    if (it == info.end()) return 0;
    // Both limits belong to the range: with 50 to 200, masses of exactly 50 and 200 pass.
    if (mass_range && (it->mass < mass_min || it->mass > mass_max)) return 0;
    if (charge_filter && static_cast<int>(it->charge) != charge) return 0;
    if (condition && formula_compare(condition, it->formula, table, table_count, 0) != 1) return 0;
    return 1;
}

int vuvod_molecule_filter(const VuvodSelection* s, const char* compound, const char* previous, int* cached,
                          std::span<const CompoundInfoRecord> info, const FormulaPattern* condition,
                          const ElementRecord* table, int table_count) {
    // An empty record list passes here, even with evaluateMolecule set. Once there are records, a
    // compound missing from them is rejected by compound_properties_match.
    if (info.empty() || !s) return 1;
    // The cached verdict is tied to the compound name alone, so settings and condition must not
    // change while the cache is in use.
    if (cached && same_compound(compound, previous)) return *cached;
    const int r = compound_properties_match(info, condition, table, table_count, compound, s->evaluateMolecule,
                                            s->massRange, s->massMin, s->massMax, s->chargeFilter, s->charge);
    if (cached) *cached = r;
    return r;
}

bool vuvod_formula_condition(VuvodSelection* s, FormulaPattern* condition) {
    if (!s || !condition) return false;
    if (!s->evaluateFormula) return false;
    // The terminator is set before the text is copied and parsed, so neither step runs past the
    // field.
    s->sumFormula[sizeof s->sumFormula - 1] = '\0';
    char kind_text[sizeof s->sumFormula];
    std::memcpy(kind_text, s->sumFormula, sizeof kind_text);
    if (search_pattern_kind(kind_text) != kSearchText) {
        // This changes the selection itself; a later vuvod_property_settings_save then stores "*"
        // for the empty text.
        s->sumFormula[0] = '\0';
        return false;
    }
    int count = 0;
    const ElementRecord* table = periodic_table_builtin(&count);
    return sum_formula_parse(condition, table, count, 1, 0, s->sumFormula) == 0;
}

int vuvod_key_filter(char* const* names, char* const* values, int count, int any_match, const char* key_text,
                     int case_sensitive) {
    // Missing arrays count as no criteria.
    if (count <= 0 || !names || !values) return 1;
    std::string_view text(key_text ? key_text : "");
    const std::size_t at = text.find(";KEY_");
    if (at == std::string_view::npos) return 0;
    // Only the semicolon is removed, so key names keep their prefix: ";KEY_a=1;KEY_b=2" is read as
    // "KEY_a=1" and "KEY_b=2", and a criterion must be named "KEY_a" to meet the first.
    text.remove_prefix(at + 1);
    for (int k = 0; k < count; ++k) {
        const char* want = names[k] ? names[k] : "";
        bool met = false;
        // Each criterion searches the keys from the start, so their order does not matter. If a
        // key occurs more than once, one matching value is enough.
        std::string_view rest = text;
        while (!rest.empty() && !met) {
            const std::size_t end = rest.find(';');
            const std::string_view pair = rest.substr(0, end);
            const std::size_t eq = pair.find('=');
            if (eq != std::string_view::npos && pair.substr(0, eq) == want) {
                const std::string value(pair.substr(eq + 1));
                met = search_value_matches(value.c_str(), values[k] ? values[k] : "", case_sensitive ? 1 : 0) == 1;
            }
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
        // The result is settled early where possible: by the first criterion met with any_match,
        // otherwise by the first one missed.
        if (any_match && met) return 1;
        if (!any_match && !met) return 0;
    }
    // Reached with any_match only if no criterion was met, and without it only if all were.
    return any_match ? 0 : 1;
}

int vuvod_title_filter(const VuvodSelection* s, const char* base, const char* line) {
    if (!s || !s->evaluateTitle) return 1;
    const std::string path = filter_spectrum_path(base, line);
    const std::unique_ptr<char[]> title = read_title_file(path.c_str());
    // A spectrum without a readable title is rejected, whatever the pattern is.
    if (!title) return 0;
    return search_value_matches(title.get(), s->titleText, s->caseSensitive ? 1 : 0);
}

// Only an exact 0 counts as unset, the value read_peak_areas leaves in missing fields. The
// required counts are not looked at.
bool vuvod_peak_areas_used(const VuvodSelection* s) {
    if (!s) return false;
    for (const auto& area : s->peakAreas)
        for (float v : area)
            if (v != 0.0f) return true;
    return false;
}

int vuvod_peak_filter(const VuvodSelection* s, const char* base, const char* line) {
    if (!s || !s->evaluatePeaks) return 1;
    // The tests on the path come first, since they spare opening the spectrum.
    if (line_is_molecule(filter_line_path(line))) return 0;
    std::string path = filter_spectrum_path(base, line);
    if (path.size() >= kFbPathSize) return 0;
    auto header = std::make_unique<SpectrumHeader>();
    strip_companion_suffix(path.data(), "cpr");
    // The suffix is removed in place inside the string's own memory, so the string's length has to
    // be brought back in line with its terminator.
    path.resize(std::strlen(path.c_str()));
    if (fb_read(header.get(), path.c_str()) != 0) return 0;
    bool two_d = false;
    // Row bounds in one area make the whole set 2D, and 1D spectra are then rejected.
    for (const auto& area : s->peakAreas)
        if (area[2] != 0.0f || area[3] != 0.0f) two_d = true;
    if (header->dim_code != (two_d ? 2 : 1)) return 0;
    for (int a = 0; a < 4; ++a) {
        const float* area = s->peakAreas[a];
        // An area is skipped when its first two bounds are both 0. All the others have to pass.
        if (area[0] == 0.0f && area[1] == 0.0f) continue;
        Region region{1, 1, 1, 1};
        if (two_d) {
            // In 2D the first two bounds are column limits on axis 2 and the last two row limits
            // on axis 1. A 1D spectrum has its columns on axis 1.
            region.first_col = filter_axis_point(header.get(), 2, area[0]);
            region.last_col = filter_axis_point(header.get(), 2, area[1]);
            region.first_row = filter_axis_point(header.get(), 1, area[2]);
            region.last_row = filter_axis_point(header.get(), 1, area[3]);
        } else {
            region.first_col = filter_axis_point(header.get(), 1, area[0]);
            region.last_col = filter_axis_point(header.get(), 1, area[1]);
            region.first_row = region.last_row = 0;
        }
        // Tested on the converted points, before region_clamp adjusts the region to the spectrum.
        if (region.last_col < 0 || region.last_row < 0) return 0;
        if (!two_d) region.first_row = region.last_row = 1;
        region_clamp(header.get(), &region);
        // With threshold 0 only positive maxima count. A read failure (-1) rejects the line just
        // like an area without peaks.
        const int peaks = count_peaks_in_region(header.get(), &region, 0);
        if (peaks <= 0) return 0;
        // The number must be exact: 3 required and 4 found is a rejection.
        if (s->peakCounts[a] != 0 && s->peakCounts[a] != peaks) return 0;
    }
    return 1;
}

int count_peaks_in_region(SpectrumHeader* header, const Region* region, int threshold) {
    if (!header || !region) return -1;
    // Every dimension code other than 2 is treated as 1D, where the region's rows are ignored.
    if (header->dim_code == 2) return count_peaks_2d(header, *region, threshold);
    return count_peaks_1d(header, *region, threshold);
}

void vuvod_property_settings_load(VuvodSelection* s) {
    if (!s) return;
    s->selectBy = settings_load_int("sql_use_which_prop", 3);
    s->evaluateMolecule = settings_load_int("sql_comp_naem_use_molecule", 0);
    s->evaluateFormula = settings_load_int("sql_compound_sumformula_eval", 0);
    char formula[kSettingsTextSize] = "*";
    // The default is written again on failure, since a failed read may have changed the buffer.
    if (settings_load("sql_compound_sumformula", "%s", formula) != 0) std::snprintf(formula, sizeof formula, "*");
    str_copy_n(s->sumFormula, formula, sizeof s->sumFormula);
    int flag = 0;
    double low = 50.0, high = 200.0;
    // The three values stand or fall together: if reading fails, all go back to no range and 50 to
    // 200, so no half-read mixture is used.
    if (settings_load("sql_compound_mass", "%d %F %F", &flag, &low, &high) != 0) {
        flag = 0;
        low = 50.0;
        high = 200.0;
    }
    s->massRange = flag;
    s->massMin = low;
    s->massMax = high;
    int charge_flag = 0, charge = 0;
    if (settings_load("sql_compound_charge", "%d %d", &charge_flag, &charge) != 0) charge_flag = charge = 0;
    s->chargeFilter = charge_flag;
    s->charge = charge;
}

// Names and formats must stay the same as in vuvod_property_settings_load, or the values will not
// be read back.
void vuvod_property_settings_save(const VuvodSelection* s) {
    if (!s) return;
    settings_save_int("sql_use_which_prop", s->selectBy);
    settings_save_int("sql_comp_naem_use_molecule", s->evaluateMolecule);
    settings_save_int("sql_compound_sumformula_eval", s->evaluateFormula);
    // An empty formula is stored as "*", the same text the load function uses as its default.
    settings_save("sql_compound_sumformula", "%s", s->sumFormula[0] ? s->sumFormula : "*");
    settings_save("sql_compound_mass", "%d %F %F", s->massRange, s->massMin, s->massMax);
    settings_save("sql_compound_charge", "%d %d", s->chargeFilter, s->charge);
}

void vuvod_peak_settings_load(VuvodSelection* s) {
    if (!s) return;
    s->evaluatePeaks = settings_load_int("vuvod_use_peaks", 0);
    char line[kPeakAreaLine + 1] = "";
    // A missing file becomes an empty line, and read_peak_areas then clears all areas and counts.
    if (session_file_read_first_line("sql_peak_areas", line, sizeof line) != 0) line[0] = '\0';
    read_peak_areas(s, line);
}

void vuvod_peak_settings_save(const VuvodSelection* s) {
    if (!s) return;
    settings_save_int("vuvod_use_peaks", s->evaluatePeaks);
    std::string text;
    char item[64];
    // Writes the order read_peak_areas expects: four bounds and a count for each area, 20 fields
    // in all. They stay on one line, because loading reads only the first line of the file.
    for (int a = 0; a < 4; ++a) {
        for (int k = 0; k < 4; ++k) {
            std::snprintf(item, sizeof item, "%f ", static_cast<double>(s->peakAreas[a][k]));
            text += item;
        }
        std::snprintf(item, sizeof item, "%d ", s->peakCounts[a]);
        text += item;
    }
    session_file_write_text("sql_peak_areas", text.c_str());
}
