/*
 * Fills the result cells of a profiling run, one per pair of spectrum and compound, by comparing
 * mixture spectra with reference data of the compounds. mv_identify allocates the cells and one
 * MatchRun, then takes the spectra in turn: the 1D kind first, then carbon and the 2D kinds, then
 * LC-MS. For the NMR kinds the mixture experiment and the compound's reference are located as
 * files and put into the run, and its intensity[0] goes into the cell. LC-MS compares picked mass
 * peaks with ion masses from the compound's molfile. Missing experiments and references become
 * flag bits in the cells. The one run serves all matches, so a setting stays in force until a
 * later step overwrites it.
 */
#include "profiling/MvIdentify.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "chemistry/mol2sum.h"
#include "data/file_search.h"
#include "data/io_ms.h"
#include "data/io_read.h"
#include "data/noise.h"
#include "data/profiling_records.h"
#include "data/shared_records.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_similarity.h"
#include "profiling/MvQuant.h"
#include "profiling/MvState.h"
#include "profiling/kb_compound.h"
#include "patterns/profile_report.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_events.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_window.h"
#include "vuvod/compound_identification.h"
#include "vuvod/match_lib.h"
#include "vuvod/match_run.h"
#include "vuvod/vuvod_lib.h"

namespace {

// The match call of carbon and the 2D kinds, and of 1D unless the method is sub-spectra or peak
// list. It is module-wide state, changed through mv_identify_set_match and never null.
MvMatchCall g_match = &run_bucket_match;

// Bits of a cell's flags. They are distinct from each other and from those in the two tables
// below, so one cell can carry several reasons at once.
constexpr std::uint32_t kMixtureNotTested = 0x1000;
constexpr std::uint32_t kMixtureHeaderMissing = 0x100;
constexpr std::uint32_t kLcmsMissing = 0x800;
constexpr std::uint32_t kReference1dMissing = 0x1;

// One 2D (or 13C) kind: its code, slots and bits.
struct IdKind {
    int code;
    int expno;     // MvExpno slot
    int exp_type;  // MvExpType slot
    int noise;     // MvNoiseKind slot
    // Index into the cell's matches array. Index 0 belongs to the 1D match, which has no row here,
    // so the rows start at 1.
    int match;     // index of the cell's match factor
    // The first bit goes to every cell of the spectrum, because without the mixture experiment no
    // compound can be tested. The second goes only to the cell of the compound that lacks a
    // reference.
    std::uint32_t mixture_missing, compound_missing;
    const char* label;
};
// The row order is the run order. It matters because an unreadable mixture header ends the rows
// after it for that spectrum. Carbon shares the table with the 2D kinds although its data have one
// dimension; the path and noise code tells them apart.
constexpr IdKind kKinds[] = {
    {kMvKindCarbon, kExpnoCarbon, kExpTypeCarbon, kNoiseCarbon, 1, 0x10000, 0x80, "carbon match "},
    {kMvKindCosy, kExpnoCosy, kExpTypeCosy, kNoiseCosy, 2, 0x200, 0x2, "COSY match "},
    {kMvKindTocsy, kExpnoTocsy, kExpTypeTocsy, kNoiseTocsy, 3, 0x2000, 0x10, "TOCSY match "},
    {kMvKindHsqc, kExpnoHsqc, kExpTypeHsqc, kNoiseHsqc, 4, 0x400, 0x4, "HSQC match "},
    {kMvKindHmbc, kExpnoHmbc, kExpTypeHmbc, kNoiseHmbc, 5, 0x4000, 0x20, "HMBC match "},
    {kMvKindJres, kExpnoJres, kExpTypeJres, kNoiseJres, 6, 0x8000, 0x40, "JRES match "},
};

// Not-requested bits of the kinds in the order they run.
struct NotRequested {
    int code;
    std::uint32_t bit;
};
constexpr NotRequested kNotRequested[] = {{kMvKind1d, 0x20000},    {kMvKindCarbon, 0x1000000}, {kMvKindCosy, 0x40000},
                                          {kMvKindTocsy, 0x200000}, {kMvKindHsqc, 0x80000},    {kMvKindHmbc, 0x400000},
                                          {kMvKindJres, 0x800000},  {kMvKindLcms, 0x100000}};

// The bits are added to those already set, so earlier reasons survive. The cells must have been
// allocated by mv_cells_alloc before.
void flag_spectrum(ProfilingState* s, int i, std::uint32_t bits) {
    for (int j = 0; j < s->compounds.count; ++j) mv_cell(s, i, j)->flags |= bits;
}

// Index into the expnos and procnos of the state. The 1D kind gives -1, since its mixture path is
// used as it stands and needs no experiment number.
int expno_slot(int kind) {
    for (const IdKind& k : kKinds)
        if (k.code == kind) return k.expno;
    return kind == kMvKindLcms ? kExpnoLcms : -1;
}

// The noise handling of a match of the kind (slot of the user level).
void set_match_noise(const ProfilingState* s, MatchRun* run, SpectrumHeader* mixture, int noise_slot, bool one_d) {
    // The three settings are a noise factor (0), the user's fixed level (1) and a level measured
    // in a noise region of the mixture (2). Any other value leaves the run's noise fields as the
    // previous match left them.
    switch (s->noise_handling) {
        case 0:
            run->noise_mode = 1;
            // A 1D match keeps the factor that identify_1d has just taken from noise_area_1h. The
            // other kinds need their own, or they would inherit that 1D value from the shared run.
            if (!one_d) run->noise_factor = 3.5f;
            break;
        case 1:
            run->noise_mode = 2;
            run->noise_level = s->user_noise_levels[noise_slot];
            break;
        case 2: {
            const float* area = nullptr;
            switch (noise_slot) {
                case kNoise1d: area = s->noise_area_1h; break;
                case kNoiseCarbon: area = s->noise_area_13c; break;
                case kNoiseCosy:
                case kNoiseTocsy: area = s->noise_area_cosy; break;
                case kNoiseHsqc: area = s->noise_area_hsqc; break;
                case kNoiseHmbc: area = s->noise_area_hmbc; break;
                default: area = s->noise_area_jres; break;
            }
            // 1D and carbon data have one axis, so the second pair of region limits is read only
            // for the 2D areas and passed as 0 otherwise.
            const bool planar = noise_slot != kNoise1d && noise_slot != kNoiseCarbon;
            const double level = data_region_noise(mixture, area[1], area[2], planar ? area[3] : 0.0f,
                                                   planar ? area[4] : 0.0f, one_d ? 0 : 1, area[0], -1, 0);
            run->noise_mode = 2;
            // The measured level loses its fraction here: 1234.9 becomes 1234.
            run->noise_level = static_cast<int>(level);
            break;
        }
        default: break;
    }
}

// The run's list holds the one reference path.
void set_reference(MatchRun* run, const char* path) {
    const char* list[] = {path};
    match_run_set_names(run, std::span<const char* const>(list, 1));
}

// The sum of the mixture's points of the columns of the region (1-based).
double region_sum(std::span<const std::int32_t> data, const Region& r) {
    double sum = 0.0;
    // Both column bounds are inclusive, and the range is clipped to the data: columns 3 to 5 add
    // the elements 2, 3 and 4. Empty data give 0.
    for (int k = std::max(r.first_col - 1, 0); k < r.last_col && k < static_cast<int>(data.size()); ++k)
        sum += data[static_cast<std::size_t>(k)];
    return sum;
}

// The region results of the sub-spectra match into the cell.
void store_region_results(const MatchRun& run, ProfilingResultCell* cell, const KbCompound* c,
                          std::span<const std::int32_t> data, double tr) {
    // The run may have no counts at all, which means no regions. The upper limit keeps the loop
    // inside the fixed arrays of the cell and the block.
    const int n = std::min(run.region_counts ? run.region_counts[0] : 0, kKbMaxRegions);
    QuantBlock* b = &cell->blocks[kQuantMatch];
    for (int k = 0; k < n; ++k) {
        const Region& m = run.master_regions[static_cast<std::size_t>(k)];
        const Region& e = run.entry_regions[static_cast<std::size_t>(k)];
        // The size copied is that of the destination, so the cell's region entries and Region must
        // keep matching layouts.
        std::memcpy(cell->regions[k], &m, sizeof cell->regions[k]);
        std::memcpy(cell->second_regions[k], &e, sizeof cell->second_regions[k]);
        cell->second_values[k] = run.region_values_entry[k];
        const double integral = region_sum(data, m);
        b->region_raw_integral[k] = integral;
        // Dividing by the proton count makes regions of different size comparable: an integral of
        // 900 over 3 protons gives 300. A region without protons gets 0 instead of a division by
        // zero. The raw integral is kept beside it.
        cell->region_integrals[k] = c->protons[k] > 0 ? integral / c->protons[k] : 0.0;
        b->region_integral[k] = cell->region_integrals[k];
    }
    // The sum and the statistics read the region integrals of the block, so they must follow the
    // loop that stores them.
    b->raw_integral_sum = mv_raw_integral_sum(b, c->region_count);
    mv_region_statistics(c->region_count, c->quantify, c->t1, c->int_fac, tr, b->region_integral, &b->integral,
                         &b->integral_error, &b->corrected);
    cell->match_count = n;
}

// The 1D kind of spectrum i; the last match answer through last.
void identify_1d(ProfilingState* s, MatchRun* run, int i, int* last) {
    SpectrumHeader* h = mv_header(s, i);
    if (!h) {
        flag_spectrum(s, i, kMixtureHeaderMissing);
        return;
    }
    const double tr = mv_repetition_time(h, s->t1_correction);
    remove_mm_companion(h);
    std::vector<std::int32_t> data;
    // The intensities are needed only for the region integrals of the sub-spectra method. When the
    // read fails the data are emptied, so the match still runs but its integrals come out as 0.
    if (s->match_method_1d == kMatchSubSpectra && h->SI[0] > 0) {
        data.assign(static_cast<std::size_t>(h->SI[0]), 0);
        if (io_read_1d(h, data) != 0) data.clear();
    }
    for (int j = 0; j < s->compounds.count; ++j) {
        KbCompound* c = s->compounds.compounds[static_cast<std::size_t>(j)].get();
        ProfilingResultCell* cell = mv_cell(s, i, j);
        char reference[kMvNameSize];
        // vuvod_compound_name takes precedence for finding the reference; the plain name is used
        // only when it is empty. The same choice is made for the other kinds and for the molfile.
        if (!c || !mv_reference_path(s, c->vuvod_compound_name[0] ? c->vuvod_compound_name : c->name, kMvKind1d,
                                     reference)) {
            cell->flags |= kReference1dMissing;
            continue;
        }
        run->master = h;
        run->method = s->match_method_1d;
        set_reference(run, reference);
        // Has to run before the two lines below, which take the compound's ppm_range into the
        // match.
        kb_compound_ppm_range(c);
        run->compound_range[0] = c->ppm_range[0];
        run->compound_range[1] = c->ppm_range[1];
        run->shift_variation = 0.3f;
        // Set again for each compound, because the carbon and 2D matches of the previous spectrum
        // may have left 3.5 in the shared run.
        run->noise_factor = static_cast<float>(s->noise_area_1h[0]);
        run->desc_count = std::min(c->region_count, kKbMaxRegions);
        for (int r = 0; r < run->desc_count; ++r) {
            run->desc_from[r] = c->region_x1[r];
            run->desc_to[r] = c->region_x2[r];
            // The identify flag decides whether a region takes part in the match. The separate
            // quantify flag is used later, in the region statistics.
            run->desc_use[r] = c->identify[r];
        }
        std::snprintf(run->compound_name, sizeof run->compound_name, "%s", c->name);
        run->report_mismatch = s->match_debug;
        set_match_noise(s, run, h, kNoise1d, true);
        if (run->method == kMatchSubSpectra) {
            *last = match_identify_compounds(run);
            store_region_results(*run, cell, c, data, tr);
        } else if (run->method == kMatchPeakList) {
            *last = mv_match_peak_lists(run);
        } else {
            *last = g_match(run);
        }
        // Whichever of the three methods ran, its match factor is read from the same place in the
        // run.
        cell->matches[0] = run->intensity[0];
    }
}

// A 2D (or 13C) kind of spectrum i; false when the mixture's header of the
// kind cannot be read (the spectrum's remaining kinds are skipped).
bool identify_kind(ShellRecord* window, ProfilingState* s, MatchRun* run, int i, const IdKind& k, int* last) {
    char mixture[kMvNameSize];
    // A missing experiment is an ordinary case: the cells are flagged and the answer is true, so
    // the next kinds still run. Only an unreadable header returns false.
    if (!mv_find_experiment(s, s->spectrum_names[i], k.code, mixture)) {
        flag_spectrum(s, i, k.mixture_missing);
        return true;
    }
    auto h = std::make_unique<SpectrumHeader>();
    if (fb_read(h.get(), mixture) != 0) return false;
    const auto started = std::chrono::steady_clock::now();
    // Stays true until a reference has been handed to mv_show_reference. Compounds skipped for
    // want of a reference do not use it up, so the first one found still starts a fresh display.
    bool first = true;
    for (int j = 0; j < s->compounds.count; ++j) {
        const KbCompound* c = s->compounds.compounds[static_cast<std::size_t>(j)].get();
        ProfilingResultCell* cell = mv_cell(s, i, j);
        char reference[kMvNameSize];
        if (!c || !mv_reference_path(s, c->vuvod_compound_name[0] ? c->vuvod_compound_name : c->name, k.code,
                                     reference)) {
            cell->flags |= k.compound_missing;
            continue;
        }
        // The header is owned by this function, so run->master is valid only until it returns. The
        // 1D kind and each later kind set their own master before matching.
        run->master = h.get();
        run->method = k.code == kMvKindJres ? kMatchJres : kMatchPositional;
        set_reference(run, reference);
        set_match_noise(s, run, h.get(), k.noise, false);
        mv_show_reference(window, s, run, reference, first);
        first = false;
        *last = g_match(run);
        cell->matches[k.match] = run->intensity[0];
    }
    // The time covers the whole compound loop, including the loading and drawing of reference
    // spectra when these are shown.
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    profile_report().console(profile_format("%-40s %6.2f s\n", k.label, took.count()));
    return true;
}

// The search mass of compound j by the ionisation; -1 when it has none.
double lcms_search_mass(ProfilingState* s, const KbCompound* c) {
    // The mass is computed from the molfile, and the ionisation picks the form: 1 the plus ion, 0
    // the neutral molecule, -1 the minus ion. Any failure gives -1.0, which mv_lcms_cells skips
    // because it takes only positive masses.
    char molfile[kMvNameSize];
    double neutral = -1.0, plus = -1.0, minus = -1.0;
    if (!c || s->ionisation < -1 || s->ionisation > 1 ||
        !mv_reference_path(s, c->vuvod_compound_name[0] ? c->vuvod_compound_name : c->name, kMvKindMolfile, molfile) ||
        mol_ion_masses(molfile, 0, {}, &neutral, &plus, &minus) != 0)
        return -1.0;
    return s->ionisation == 1 ? plus : s->ionisation == 0 ? neutral : minus;
}

// The LC-MS kind of spectrum i.
void identify_lcms(ProfilingState* s, int i) {
    char path[kMvNameSize];
    std::vector<MsPeakEntry> peaks;
    if (mv_find_experiment(s, s->spectrum_names[i], kMvKindLcms, path)) peaks = mv_lcms_peaks(s, path);
    if (peaks.empty()) {
        flag_spectrum(s, i, kLcmsMissing);
        return;
    }
    // Gets one entry per compound, -1 included, so that index j means the same compound here and
    // in the cells.
    std::vector<double> masses;
    for (int j = 0; j < s->compounds.count; ++j)
        masses.push_back(lcms_search_mass(s, s->compounds.compounds[static_cast<std::size_t>(j)].get()));
    mv_lcms_cells(s, i, peaks, masses);
}

// Every requested kind of spectrum i.
void identify_spectrum(ShellRecord* window, ProfilingState* s, MatchRun* run, int i, int* last) {
    // Done before any kind runs, because the loop over the 2D kinds can return early and these
    // flags would then be missing.
    for (const NotRequested& n : kNotRequested)
        if (!(s->identification_kinds & n.code)) flag_spectrum(s, i, n.bit);
    if (s->identification_kinds & kMvKind1d) identify_1d(s, run, i, last);
    for (const IdKind& k : kKinds)
        if ((s->identification_kinds & k.code) && !identify_kind(window, s, run, i, k, last)) return;
    if (s->identification_kinds & kMvKindLcms) identify_lcms(s, i);
}

// A temporary 1D object holding header and its stored peak list.
std::unique_ptr<ViewerObject> peak_list_object(const SpectrumHeader& header) {
    std::unique_ptr<ViewerObject> o = new_object(kKind1D);
    if (!o) return o;
    // The header is copied in first, so that reload_peak_list works on an object that already
    // describes the spectrum.
    if (SpectrumHeader* h = object_data_header(o.get(), 0)) *h = header;
    reload_peak_list(o.get(), 0);
    return o;
}

}  // namespace

void mv_show_reference(ShellRecord* window, ProfilingState* s, MatchRun* run, const char* reference, int first) {
    ViewerState* viewer = shell_viewer_state(window);
    // Cleared before any early return. Otherwise the run would keep pointers into an object shown
    // by an earlier call, which may since have been removed from the viewer.
    run->draw_rect = nullptr;
    run->master_region = nullptr;
    if (!viewer || !s->show_reference_spectra || file_exists(reference) != 0) return;
    // The first reference replaces the input, later ones are added to it. This changes the
    // viewer's mode for good; mv_identify puts the old one back at the end.
    viewer->input_mode = first ? kInputNew : kInputAddSameKind;
    std::vector<std::string> names{reference};
    model_load_objects(names, nullptr, 0, 0, 0, 0, 0, window, nullptr, nullptr);
    invalidate_layout(viewer);
    redraw_viewer(nullptr, window, nullptr);
    if (ViewerObject* shown = viewer->current) {
        run->draw_rect = object_data_rect(shown, 0);
        run->master_region = object_data_region(shown, 0);
    }
}

// Scores the stored peak lists of the reference and the mixture against each other. Returns 1 once
// a score is stored, even a score of 0, and 0 when the run is incomplete or the reference header
// cannot be read.
int mv_match_peak_lists(MatchRun* run) {
    if (!run || !run->master || !run->names || !run->names[0]) return 0;
    auto reference = std::make_unique<SpectrumHeader>();
    // Zeroed before the reference is read, so a failed read leaves 0 and not the factor of the
    // previous compound.
    run->intensity[0] = 0.0f;
    char path[kMvNameSize];
    std::snprintf(path, sizeof path, "%s", run->names[0]);
    // Works on the local copy, so the name held by the run stays as it was.
    strip_companion_suffix(path, "cpr");
    if (fb_read(reference.get(), path) != 0) return 0;
    // The peak-match settings: shifts, allowed misses, intensity, selection, find rule.
    float shifts[3] = {0.01f, 0.01f, 0.01f};
    int misses = 0, intensity = 0, selection = 0, find_rule = 1;
    settings_load("match.peaks", "%f %f %f %d %d %d %d", &shifts[0], &shifts[1], &shifts[2], &misses, &intensity,
                  &selection, &find_rule);
    std::unique_ptr<ViewerObject> a = peak_list_object(*reference);
    std::unique_ptr<ViewerObject> b = peak_list_object(*run->master);
    float cosine = 0.0f;
    const double score =
        a && b ? peak_list_similarity(a.get(), b.get(), 0, 0, shifts, find_rule, misses, &cosine, selection) : 0.0;
    // A nonzero intensity setting selects the cosine value as the answer; with 0 it is the
    // similarity score. If either temporary object could not be made, both are 0.
    run->intensity[0] = static_cast<float>(intensity ? cosine : score);
    free_object(&a);
    free_object(&b);
    return 1;
}

// Returns the call that was in force, so a caller can put it back afterwards. Null selects
// run_bucket_match.
MvMatchCall mv_identify_set_match(MvMatchCall call) {
    const MvMatchCall old = g_match;
    g_match = call ? call : &run_bucket_match;
    return old;
}

// Builds the path of a sibling experiment from the mixture's own path and the state's experiment
// numbers. The buffer out must hold kMvNameSize characters. It may contain a path even when the
// answer is 0, so callers must go by the return value.
int mv_find_experiment(ProfilingState* s, const char* mixture, int kind, char* out, MvMissing missing) {
    out[0] = '\0';
    if (!mixture) return 0;
    if (kind == kMvKind1d) {
        std::snprintf(out, kMvNameSize, "%s", mixture);
        return file_exists(out) == 0 ? 1 : 0;
    }
    const int slot = expno_slot(kind);
    if (slot < 0) return 0;
    char partition[kVuvodPathSize], data_dir[kVuvodPathSize], user[kVuvodPathSize], spectroscopy[kVuvodPathSize],
        name[kVuvodPathSize], pdata[kVuvodPathSize], file[kVuvodPathSize], expno[kVuvodPathSize],
        procno[kVuvodPathSize];
    split_data_path(mixture, partition, data_dir, user, spectroscopy, name, pdata, file, expno, procno);
    std::string path;
    for (const char* part : {partition, data_dir, user, spectroscopy, name})
        if (part[0]) {
            // The first part gets no leading slash when it is already rooted or holds a drive
            // colon. The parts /opt, data, u1, nmr and mix with experiment 12 give
            // /opt/data/u1/nmr/mix/12, while C: stays C: at the front.
            const bool rooted = path.empty() && (part[0] == '/' || std::strchr(part, ':'));
            path += (rooted ? "" : "/") + std::string(part);
        }
    path += "/" + std::to_string(s->expnos[slot]);
    if (kind == kMvKindLcms) {
        // The experiment folder's first netCDF file.
        char* list[17] = {};
        // The search is limited to 16 results, each with its own stretch of this buffer. The
        // pointers in list refer to it, so it has to outlive the loop below.
        std::vector<char> buffer(static_cast<std::size_t>(16) * kSearchPathSize);
        const int n = search_files_to_list((path + "/*.cdf").c_str(), list, buffer.data(), 16);
        for (int k = 0; k < n; ++k) {
            const std::size_t len = std::strlen(list[k]);
            // The comparison is case-sensitive and checks the end of the name, so run.CDF is
            // passed over even if the search returns it.
            if (len >= 4 && std::strcmp(list[k] + len - 4, ".cdf") == 0) {
                std::snprintf(out, kMvNameSize, "%s", list[k]);
                return 1;
            }
        }
        return 0;
    }
    // A processing number below 1 means that the one in the mixture's path is taken over.
    const std::string proc = s->procnos[slot] >= 1 ? std::to_string(s->procnos[slot]) : std::string(procno);
    path += "/" + std::string(pdata[0] ? pdata : "pdata") + "/" + proc + (kind == kMvKindCarbon ? "/1r" : "/2rr");
    // Refused here because a truncated path could name a different file. In this case out stays
    // empty.
    if (path.size() >= kMvNameSize) return 0;
    std::snprintf(out, kMvNameSize, "%s", path.c_str());
    if (file_exists(out) == 0) return 1;
    if (missing == MvMissing::Report) profile_report().console(profile_format("%s not found on disk\n", out));
    return 0;
}

// Asks the selected databases in list order, and the first one that has the reference wins. Order
// therefore decides when a compound is present in several.
int mv_reference_path(ProfilingState* s, const char* compound, int kind, char* out) {
    out[0] = '\0';
    int type = -1;
    for (const IdKind& k : kKinds)
        if (k.code == kind) type = k.exp_type;
    if (kind == kMvKind1d) type = kExpType1d;
    const bool molfile = kind == kMvKindMolfile;
    if (type < 0 && !molfile) return 0;
    // The number of data dimensions: 0 for a molfile, 1 for 1D and carbon, 2 for the rest. A
    // molfile also has no experiment type and passes an empty one.
    const int dim = molfile ? 0 : (kind == kMvKind1d || kind == kMvKindCarbon) ? 1 : 2;
    for (int b = 0; b < s->sbase_list.vuvodCount && b < kVuvodSlots; ++b) {
        if (!s->sbase_list.selected[b] || !s->sbase_list.slots[b].path[0]) continue;
        char path[kVuvodPathSize];
        if (vuvod_reference_path(s->sbase_list.slots[b].path, compound, molfile ? "" : s->exp_types[type], dim, path) ==
            0) {
            std::snprintf(out, kMvNameSize, "%s", path);
            return 1;
        }
    }
    return 0;
}

std::vector<MsPeakEntry> mv_lcms_peaks(const ProfilingState* s, const char* path) {
    BucketParams params{};
    params.trMin = static_cast<float>(s->ms_peak_threshold);
    params.spikeRemoval = 1;
    params.dmass = 0.001;
    std::vector<MsPeakEntry> peaks;
    // Picking has to succeed before the peak list belonging to this path is read. A failure in
    // either step, or a list without peaks, gives an empty vector, which identify_lcms reports as
    // missing LC-MS data.
    if (ms_pick_peaks(path, &params, 0) != 0) return {};
    if (ms_read_peaks(ms_peaks_path(path).c_str(), &peaks, static_cast<double>(s->ms_peak_threshold),
                      std::numeric_limits<double>::max()) <= 0)
        return {};
    return peaks;
}

void mv_lcms_cells(ProfilingState* s, int i, std::span<const MsPeakEntry> peaks, std::span<const double> masses) {
    double reference_sum = 0.0;
    for (int j = 0; j < s->compounds.count && static_cast<std::size_t>(j) < masses.size(); ++j) {
        const double mass = masses[static_cast<std::size_t>(j)];
        if (mass <= 0.0) continue;
        // The tolerance is in parts per million of the mass: for mass 200 and tolerance 10 the
        // half width is 0.002, so peaks from 199.998 to 200.002 qualify.
        const int at = mv_lcms_pick(peaks, mass, mass * s->mass_tolerance * 1e-6);
        const MsPeakEntry* p = at >= 0 ? &peaks[static_cast<std::size_t>(at)] : nullptr;
        ProfilingResultCell* cell = mv_cell(s, i, j);
        cell->search_mass = static_cast<float>(mass);
        // No peak in the window is recorded as mass and retention time -1 with intensity 0, which
        // keeps it apart from a compound without a search mass, whose cell is left untouched here.
        cell->mass_found = p ? static_cast<float>(p->mass) : -1.0f;
        cell->retention_time = p ? p->retention_time : -1.0;
        cell->mass_intensity = p ? p->intensity : 0.0;
        const KbCompound* c = s->compounds.compounds[static_cast<std::size_t>(j)].get();
        if (c && c->kind == 0) reference_sum += cell->mass_intensity;
    }
    // Intensities become relative to the sum over the compounds of kind 0: with 400 for the only
    // such compound, another with 100 ends at 0.25. This needs a second pass, since the sum is
    // complete only after the first. With a sum of 0 the absolute values stay.
    if (reference_sum != 0.0)
        for (int j = 0; j < s->compounds.count; ++j) mv_cell(s, i, j)->mass_intensity /= reference_sum;
}

// Picks the most intense peak in the window, not the nearest in mass. Both limits are inclusive,
// peaks without positive intensity are ignored, and of equal peaks the first is kept. Returns -1
// when none qualifies.
int mv_lcms_pick(std::span<const MsPeakEntry> peaks, double mass, double half) {
    int best = -1;
    for (std::size_t k = 0; k < peaks.size(); ++k) {
        const MsPeakEntry& p = peaks[k];
        if (p.mass < mass - half || p.mass > mass + half || p.intensity <= 0.0) continue;
        if (best < 0 || p.intensity > peaks[static_cast<std::size_t>(best)].intensity) best = static_cast<int>(k);
    }
    return best;
}

// Returns -1 when the cells or the run cannot be allocated, otherwise the answer of the last NMR
// match that ran, or 0 if there was none. A missing experiment or reference does not make it fail.
int mv_identify(ShellRecord* window, ProfilingState* s) {
    if (mv_cells_alloc(s) != 0) return -1;
    if (!s->identification) {
        // With identification off the flags are assigned, not added, so this bit is the only one
        // left in each cell.
        for (std::size_t k = 0; k < s->cell_count; ++k) s->cells[k].flags = kMixtureNotTested;
        return 0;
    }
    auto run = std::make_unique<MatchRun>();
    if (!match_run_alloc(run.get())) {
        match_run_free(run.get());
        return -1;
    }
    run->flags = kMatchSelectedOnly | kMatchQuiet;  // the mode word 6
    // Lends the run to the state for the duration of the loop. The run is owned here, so the
    // pointer must be reset before this function returns.
    s->match = run.get();
    show_attention("Enter ESC to abort");
    ViewerState* viewer = shell_viewer_state(window);
    // Remembered because showing reference spectra changes the viewer's input mode. The viewer may
    // be null, and then nothing is shown or restored.
    const int input_mode = viewer ? viewer->input_mode : 0;
    int last = 0;
    for (int i = 0; i < s->spectrum_count; ++i) {
        // The key is polled here once per spectrum, before its work starts. Leaving the loop keeps
        // the cells filled so far and still passes through the clean-up below.
        if (gr_wait_event(2) == kEventEscape) break;
        char text[96];
        std::snprintf(text, sizeof text, "Identifying compounds in spectrum no. %d of %d", i + 1, s->spectrum_count);
        show_progress(text, i, s->spectrum_count);
        if (viewer) keep_objects_of_kinds(viewer, static_cast<ObjectKind>(0x4000));
        identify_spectrum(window, s, run.get(), i, &last);
    }
    show_progress("", s->spectrum_count, s->spectrum_count);
    restore_message_line();
    match_run_free(run.get());
    s->match = nullptr;
    if (viewer) viewer->input_mode = input_mode;
    return last;
}
