/*
 * Supplies solvent data and reads, edits and writes lists of excluded spectral regions. A solvent
 * name is mapped to a row of a fixed table, and the signals in that row become text that depends
 * on the dimension and nuclei of the data set. Regions are held in a table of kSlots slots with
 * four floats each; exclusions_load_save fills it from the last session or from a file, offers the
 * editor and hands the result to the write functions. Region files are either plain lines of
 * numbers or pattern files, told apart by a marker line.
 */
#include "vuvod/exclusion_lib.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "data/io_read.h"
#include "data/korv_par_lib.h"
#include "data/noise.h"
#include "display/multi_window.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_vexa.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/lib_3d_2.h"
#include "patterns/pattern.h"
#include "platform/file_replace.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "vuvod/match_cache.h"
#include "vuvod/match_lib.h"

namespace {

constexpr const char kFileListKey[] = "load_file_list_to_rack";
constexpr int kSlots = kExclusionSlots;

// solvent_index returns positions in this table, so the row order must stay in step with it.
// Values left out are 0.0, which the text functions take as no signal: Acetone has count 2 for its
// two 13C shifts, so its second 1H shift is 0.0 and is skipped.
const SolventRecord kSolvents[kSolventRows] = {
    {"None", "", 0, {}, {}, {}, {}, {}, {}, 0.0, 0.0},
    {"DMSO", "C2D6OS", 1, {2.50}, {5}, {1.9}, {39.15}, {7}, {21.9}, 3.85, 1.0},
    {"D2O", "D2O", 1, {4.81}, {1}, {0}, {}, {}, {}, 0.0, 0.0},
    {"Chloroform", "CDCl3", 1, {7.24}, {1}, {0}, {77.23}, {3}, {32.0}, 1.55, 0.1},
    {"Acetic Acid", "C2D4O2", 2, {11.65, 2.04}, {1, 5}, {0, 2.2}, {178.99, 20.0}, {1, 7}, {0, 20.0}, 11.5, 0.1},
    {"Acetone", "C3D6O", 2, {2.05}, {5}, {2.2}, {29.92, 206.68}, {7, 13}, {19.4, 0.9}, 2.83, 0.1},
    {"Acetonitril", "C2D3N", 2, {1.94}, {5}, {2.5}, {1.39, 118.69}, {7, 1}, {21.0, 0}, 2.12, 0.1},
    {"Benzene", "C6D6", 1, {7.16}, {1}, {0}, {128.39}, {3}, {24.3}, 0.4, 0.1},
    {"MeOD", "CD4O", 2, {3.31, 4.87}, {5, 1}, {1.7, 0}, {49.15}, {7}, {21.4}, 4.86, 0.1},
};

// Tests for a usable file name or data line: null, blanks and pure punctuation give false. The
// cast is needed because isalnum is undefined for negative char values.
bool has_alnum(const char* s) {
    if (!s) return false;
    for (; *s; ++s)
        if (std::isalnum(static_cast<unsigned char>(*s))) return true;
    return false;
}

bool same_name(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    // At least one string has ended here, so equality means that both have; "D2" does not match
    // "D2O".
    return *a == *b;
}

// The first pair of limits alone decides: {1.0, 0.0, 0, 0} is in use, while a slot with nothing
// but w1 limits counts as empty and is dropped on compaction.
bool slot_empty(const ExclusionRegion& r) { return r.v[0] == 0.0f && r.v[1] == 0.0f; }

}  // namespace

// Both results are preset and then replaced independently, so a data set that names just one
// nucleus still yields a complete pair. All three pointers must be valid.
void solvent_nuclei(const SpectrumHeader* h, std::string* n1, std::string* n2) {
    *n1 = "1H";
    *n2 = "1H";
    std::string a, b;
    par_read_acqu_info(h->path, 0, &a, &b, nullptr, nullptr);
    if (!a.empty() && a != "unknown") *n1 = a;
    if (!b.empty() && b != "unknown") *n2 = b;
}

namespace {

// 1: narrow, 2: heteronuclear, 3: symmetric 2D data set.
int kind_2d(const SpectrumHeader* h) {
    // The narrow test comes first, so a data set that is both narrow and symmetric gives 1.
    if (dataset_narrow_2d(h)) return 1;
    if (!dataset_is_symmetric_2d(h)) return 2;
    return 3;
}

}  // namespace

int ask_file_list_file(std::span<char> name) {
    if (name.empty()) return 0;
    char remembered[kSettingsTextSize] = "";
    // A failed load and an empty stored value both lead to the default name.
    if (settings_load(kFileListKey, "%s", remembered) != 0 || !remembered[0])
        str_copy_n(remembered, "file_list.txt", sizeof remembered);
    str_copy_n(name.data(), remembered, name.size());
    const int result = ask_file_remembered("file list", nullptr, name.data(), name.size(), nullptr);
    // A cancelled question leaves the remembered name as it was.
    if (result) settings_save(kFileListKey, "%s", name.data());
    return result;
}

// --- solvents ------------------------------------------------------------------------

const SolventRecord& solvent_row(int index) { return kSolvents[std::clamp(index, 0, kSolventRows - 1)]; }

int solvent_index(const char* name) {
    if (!name) return -1;
    struct Row {
        // Unused entries are null, which is why the search tests n before comparing.
        const char* names[20];
        int index;
    };
    // An index of -1 marks a solvent that is recognised but has no row in kSolvents; it returns at
    // once and does not reach the substring test below.
    static const Row rows[] = {
        {{"Acetic", "acetic acid-d4"}, 4},
        {{"Acetone", "acetone-d6"}, 5},
        {{"CD3CN", "acetonitrile-d3"}, 6},
        {{"C6D6", "benzene-d6"}, 7},
        {{"CDCl3", "chloroform-d"}, 3},
        {{"D2O", "deuteriumoxide"}, 2},
        {{"pC6D4Br2", "p-dibromobenzene-d4", "oC6D4Cl2", "o-dichlorobenzene-d4", "DEE", "diethylether-d10", "DME",
          "dimethylether-d6", "DMF", "dimethylformamide-d7"},
         -1},
        {{"HDMSO", "dimethylsulfoxide", "DMSO", "dimethylsulfoxide-d6"}, 1},
        {{"Dioxane", "dioxane-d8", "EtOD", "ethanol-d6"}, -1},
        {{"MeOD", "methanol-d4"}, 8},
        {{"CD2Cl2", "methylenechloride-d2", "Pyr", "pyridine-d5", "THF", "tetrahydrofurane-d8", "Tol", "toluene-d8",
          "C6F6", "hexafluorobenzene", "TFA", "trifluoroacetic acid-d", "C6H5CF3", "trifluorotoluene", "C6H5F",
          "fluorobenzene", "pC6H4F2", "p-difluorobenzene"},
         -1},
        {{"H2O", "D2O"}, 2},
        {{"None", "no Solvent"}, 0},
    };
    for (const Row& r : rows)
        for (const char* n : r.names)
            if (n && same_name(n, name)) return r.index;
    // Catches mixtures such as "90% H2O/10% D2O". Unlike the table search, this test is
    // case-sensitive.
    if (std::strstr(name, "H2O") || std::strstr(name, "D2O")) return 2;
    return -1;
}

// Builds one entry: 2.50, 5 and 1.9 give "2.50 ppm, qin,  J(HD)=1.9 Hz". A multiplicity of 1 gives
// "s" without a coupling, and values outside 1 to 7 give "m".
void solvent_signal_text(std::string* text, double shift, int mult, double j) {
    if (!text) return;
    char line[96];
    std::snprintf(line, sizeof line, "%.2f ppm, ", shift);
    *text += line;
    static const char* const forms[] = {"d,    J(HD)=%.1f Hz", "t,    J(HD)=%.1f Hz", "q,    J(HD)=%.1f Hz",
                                        "qin,  J(HD)=%.1f Hz", "sext, J(HD)=%.1f Hz", "sept, J(HD)=%.1f Hz"};
    if (mult == 1) {
        *text += "s";
    } else if (mult >= 2 && mult <= 7) {
        // The forms start at multiplicity 2, so 5 picks forms[3], the quintet.
        std::snprintf(line, sizeof line, forms[mult - 2], j);
        *text += line;
    } else {
        *text += "m";
    }
}

void hsqc_signal_text(std::string* text, double h_shift, double c_shift, double j) {
    if (!text) return;
    char line[96];
    std::snprintf(line, sizeof line, "%.2f, %.2f ppm ", h_shift, c_shift);
    *text += line;
    if (j != 0.0) {
        std::snprintf(line, sizeof line, "J(CD)=%.1f Hz", j);
        *text += line;
    }
}

// Clears text before the checks, so a failure leaves it empty. The "None" row has count 0 and no
// water shift, so it succeeds with empty text, as does a dim_code other than 1 or 2.
int solvent_info_text(const SpectrumHeader* header, const char* solvent, std::string* text) {
    if (text) text->clear();
    const int index = solvent_index(solvent);
    if (index < 0 || !header || !text) return -1;
    const SolventRecord& s = kSolvents[index];
    std::string n1, n2;
    solvent_nuclei(header, &n1, &n2);
    // The record arrays have eight entries; the cap keeps the loops inside them.
    const int count = std::min(s.count, 8);
    auto list_1h = [&] {
        for (int k = 0; k < count; ++k) {
            if (s.h_shift[k] == 0.0) continue;
            if (!text->empty()) *text += "; ";
            solvent_signal_text(text, s.h_shift[k], s.h_mult[k], s.h_j[k]);
        }
        // Water follows the signals without a separator: DMSO ends in "J(HD)=1.9 Hz residual water
        // signal: 3.85 ppm".
        if (s.water_shift != 0.0) {
            char line[64];
            std::snprintf(line, sizeof line, " residual water signal: %.2f ppm", s.water_shift);
            *text += line;
        }
    };
    if (header->dim_code == 1) {
        if (n1 == "1H") {
            list_1h();
        } else if (n1 == "13C") {
            for (int k = 0; k < count; ++k) {
                if (s.c_shift[k] == 0.0) continue;
                if (!text->empty()) *text += "; ";
                solvent_signal_text(text, s.c_shift[k], s.c_mult[k], s.c_j[k]);
            }
        } else {
            return -1;
        }
    } else if (header->dim_code == 2) {
        if (kind_2d(header) == 2) {
            // Another pair of nuclei is not an error here; the caller gets 0 and empty text.
            if (n1 != "1H" || n2 != "13C") return 0;
            for (int k = 0; k < count; ++k) {
                // Proton and carbon are paired by index and both must be present: Acetone lists
                // 2.05 with 29.92, while its carbon at 206.68 has no proton entry and is skipped.
                if (s.h_shift[k] == 0.0 || s.c_shift[k] == 0.0) continue;
                if (!text->empty()) *text += "; ";
                hsqc_signal_text(text, s.h_shift[k], s.c_shift[k], s.c_j[k]);
            }
        } else {
            list_1h();
        }
    }
    return 0;
}

// --- exclusion files -------------------------------------------------------------------

namespace {

// Takes the regions from one pattern of the file. A single pattern is used without asking and
// several open a selection; no pattern, no choice or a refused cut to kSlots areas gives -1 with
// regions untouched.
int regions_from_patterns(std::FILE* f, int* count, ExclusionRegion* regions) {
    std::vector<Pattern*> read(1024, nullptr);
    const int n = pattern_read_all(read.data(), 1024, f);
    std::vector<PatternPtr> owned;
    // The owned list takes over all patterns read, so every return path releases them; chosen
    // merely borrows one and must not outlive it.
    for (int i = 0; i < n; ++i) owned.emplace_back(read[static_cast<std::size_t>(i)]);
    Pattern* chosen = nullptr;
    if (n == 1) {
        chosen = read[0];
    } else if (n > 1) {
        Pattern* out[2] = {nullptr, nullptr};
        if (select_patterns(read.data(), n, out, 1) == 1) chosen = out[0];
    }
    if (!chosen) return -1;
    int areas = chosen->count;
    if (areas > kSlots) {
        char question[160];
        std::snprintf(question, sizeof question,
                      "maximum number of exclusion segments  reached.\nDo you want to use the first %d areas", kSlots);
        if (ask_yes_no(question) != 1) return -1;
        areas = kSlots;
    }
    for (int a = 0; a < areas; ++a) {
        const PatternItem& it = chosen->items[static_cast<std::size_t>(a)];
        // The slot order is w2 high, w2 low, w1 high, w1 low, the same as in the plain files.
        regions[a] = ExclusionRegion{{it.w2_high, it.w2_low, it.w1_high, it.w1_low}};
    }
    *count = areas;
    return 0;
}

// Plain lines "high low [w1 high w1 low] # comment".
void regions_from_plain(std::FILE* f, int* count, ExclusionRegion* regions) {
    char line[256];
    // The slot count is tested before reading, so a full table ends the loop and further lines are
    // ignored.
    while (*count < kSlots && std::fgets(line, sizeof line, f)) {
        // Cutting the comment first makes a line holding nothing but a comment fail the has_alnum
        // test.
        if (char* hash = std::strchr(line, '#')) *hash = '\0';
        if (!has_alnum(line)) continue;
        // Starts from zeros so that numbers missing on the line stay 0: "7.5 7.2" gives {7.5, 7.2,
        // 0, 0}.
        ExclusionRegion r{};
        std::sscanf(line, "%f %f %f %f", &r.v[0], &r.v[1], &r.v[2], &r.v[3]);
        // Puts the higher limit first in each pair, so "1.0 2.0" is stored as 2.0, 1.0.
        if (r.v[0] < r.v[1]) std::swap(r.v[0], r.v[1]);
        if (r.v[2] < r.v[3]) std::swap(r.v[2], r.v[3]);
        regions[(*count)++] = r;
    }
}

}  // namespace

// Scans the whole file for the marker before choosing a parser. The count is zeroed only after the
// file has opened, so a failed open leaves the caller's value in place.
int exclusions_read_file(const char* file_name, int* count, ExclusionRegion* regions) {
    if (!has_alnum(file_name) || !count || !regions) return -1;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(file_name, "r"), &std::fclose);
    if (!f) return -1;
    *count = 0;
    bool pattern_file = false;
    char line[256];
    while (std::fgets(line, sizeof line, f.get()))
        if (std::strncmp(line, kPatternFileVersion, std::strlen(kPatternFileVersion)) == 0) pattern_file = true;
    // The scan ended at the end of the file; without the rewind both parsers would find nothing.
    std::rewind(f.get());
    if (pattern_file) return regions_from_patterns(f.get(), count, regions);
    regions_from_plain(f.get(), count, regions);
    return 0;
}

// Writes four numbers per line in slot order, which regions_from_plain can read back. A count of 0
// is allowed, even with null regions, and writes no lines.
int exclusions_write_file(const char* file_name, int count, const ExclusionRegion* regions) {
    if (!has_alnum(file_name) || count < 0 || (count > 0 && !regions)) return -1;
    // Working on a copy keeps the caller's file_name unchanged.
    char name[kFileNameSize];
    str_copy_n(name, file_name, sizeof name);
    const auto write = [&](std::FILE* f) {
        for (int i = 0; i < count; ++i)
            std::fprintf(f, "%f %f %f %f\n", regions[i].v[0], regions[i].v[1], regions[i].v[2], regions[i].v[3]);
        return true;
    };
    // Any answer other than 1 is reported as -1.
    return io_ask_replace_file(nullptr, name, 0, nullptr, write) == 1 ? 0 : -1;
}

// Closes the gaps left by empty slots before writing. The count is stored before the write, so it
// is valid even when the result is -1.
int pattern_regions_to_exclusions(const char* file_name, const ExclusionRegion* table, int* count) {
    if (!table) return -1;
    ExclusionRegion compact[kSlots];
    int n = 0;
    for (int i = 0; i < kSlots; ++i)
        if (!slot_empty(table[i])) compact[n++] = table[i];
    if (count) *count = n;
    return exclusions_write_file(file_name, n, compact);
}

// Writes every slot on a single line, empty ones too, so that each region returns to the same slot
// in exclusions_load_last.
int exclusions_save_last(const ExclusionRegion* table) {
    if (!table) return -1;
    std::string line;
    char value[48];
    for (int i = 0; i < kSlots; ++i)
        for (int k = 0; k < 4; ++k) {
            std::snprintf(value, sizeof value, "%f ", table[i].v[k]);
            line += value;
        }
    char path[kSessionPathSize];
    if (session_file_path(path, sizeof path, "exclusions_last") != 0) return -1;
    return replace_file_atomically(path, line) == 0 ? 0 : -1;
}

int exclusions_load_last(ExclusionRegion* table) {
    if (!table) return -1;
    // Clearing first means that a missing or short file leaves empty slots rather than old values.
    std::fill(table, table + kSlots, ExclusionRegion{});
    char path[kSessionPathSize];
    if (session_file_path(path, sizeof path, "exclusions_last") != 0) return -1;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path, "r"), &std::fclose);
    if (!f) return -1;
    std::string line;
    // Reads character by character because the line holds 128 numbers and no fixed buffer length
    // is assumed.
    for (int c; (c = std::fgetc(f.get())) != EOF && c != '\n';) line += static_cast<char>(c);
    const char* p = line.c_str();
    for (int k = 0; k < 4 * kSlots; ++k) {
        char* end = nullptr;
        const float v = std::strtof(p, &end);
        // strtof leaves end at p when no number follows, which ends the loop; the remaining values
        // stay 0.
        if (end == p) break;
        // Four values fill one slot, so value 6 goes to table[1].v[2].
        table[k / 4].v[k % 4] = v;
        p = end;
    }
    return 0;
}

// The name buffer is passed to the file question, so file_name must be writable. Any answer but 1
// shows the error and writes nothing.
int exclusions_savefile(char* file_name, int ask, int count, const ExclusionRegion* regions) {
    if (!file_name) return -1;
    if (io_ask_file_name("Exclusion File", file_name, ask ? 1 : 0, nullptr) != 1) {
        file_error("can not create exclusion file", file_name);
        return -1;
    }
    return exclusions_write_file(file_name, count, regions);
}

// The table keeps its slot positions throughout, while count and the optional file use the
// compacted list.
int exclusions_load_save(ExclusionRegion* table, int* count, char* file_name, int dimension, int source, int edit,
                         int* result) {
    if (!table || !count) return -1;
    std::fill(table, table + kSlots, ExclusionRegion{});
    if (result) *result = 2;
    // Source 0 returns here even when edit is set: no editor opens and nothing is stored.
    if (source == 0) {
        *count = 0;
        return 0;
    }
    int save_flag = 0;
    settings_load("exclusions_savefile", "%d", &save_flag);
    if (source == 1) {
        // The result is ignored on purpose of the flow: with no stored regions the work starts
        // from an empty table.
        exclusions_load_last(table);
    } else if (source == 2) {
        ExclusionRegion read[kSlots] = {};
        int n = 0;
        if (exclusions_read_file(file_name, &n, read) != 0) {
            file_error("unable to open exclusion file", file_name);
            return -1;
        }
        std::copy_n(read, std::clamp(n, 0, kSlots), table);
    }
    if (edit) {
        // The editor works on a copy, so the table takes over the values only after an accepted
        // answer.
        float values[kSlots][4];
        for (int i = 0; i < kSlots; ++i) std::copy_n(table[i].v, 4, values[i]);
        const int answer = ask_edit_exclusions(dimension, values, &save_flag);
        if (result) *result = answer;
        // Cancelling returns before the save flag, the count or any file is changed; the table
        // keeps what was loaded.
        if (answer == 0) return -1;
        for (int i = 0; i < kSlots; ++i) std::copy_n(values[i], 4, table[i].v);
    }
    settings_save("exclusions_savefile", "%d", save_flag);
    ExclusionRegion compact[kSlots];
    int n = 0;
    for (int i = 0; i < kSlots; ++i)
        if (!slot_empty(table[i])) compact[n++] = table[i];
    *count = n;
    // An empty list is not written to a file. Source 1 asks for a name and remembers it, while
    // source 2 reuses the name it was read from.
    if (save_flag && n != 0 && file_name) {
        if (exclusions_savefile(file_name, source == 1, n, compact) != 0) return -1;
        if (source == 1) settings_save("bucket.exclusion.fname", "%s", file_name);
    }
    // Stores the slot table, not the compacted list, so gaps survive to the next session. A failed
    // file write above returns before this step.
    if (source == 1) exclusions_save_last(table);
    return 0;
}
