/*
 * Turns the spectra of a profiling run into integrals, values relative to a reference and, with
 * weights, concentrations, all kept in the quantification blocks of the state's result cells.
 * mv_quantify_1d drives the 1D path: reference integrals and weights first, then one spectrum
 * after another through the area sums or the peak-shape engine, then mv_normalise and
 * mv_concentrations. Those two work on all blocks of a cell, and the HSQC path ends with them too.
 * Normalisation has to come first, because the concentrations step scales the relative values in
 * place. mv_check_references reads the finished integrals and reports the spectra without a usable
 * reference.
 */
#include "profiling/MvIntegrate.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "data/profiling_records.h"
#include "peaks/Viewer_peak.h"
#include "peaks/jres_multiplets.h"
#include "profiling/MvIdentify.h"
#include "profiling/MvLineshape.h"
#include "profiling/MvQuant.h"
#include "profiling/MvRun.h"
#include "profiling/MvState.h"
#include "profiling/MvWeights.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

constexpr char kIntegrationDone[] = "integrating spectra finished";

// A null name gives an empty path, and a name too long for the buffer is cut. The copy is needed
// because the suffix is stripped in place.
std::string without_cpr(const char* name) {
    char path[kMvNameSize];
    std::snprintf(path, sizeof path, "%s", name ? name : "");
    strip_companion_suffix(path, "cpr");
    return path;
}

int integral_error(const char* text, const char* path) {
    file_error(text, path);
    return -1;
}

// Sets no reason itself: callers fill quantification_failure before they return through here.
int integration_failed() {
    morvena_info(kMvIntegrationFailed);
    show_progress("", 1, 1);
    return -1;
}

// Why spectrum i of the run cannot be quantified in 1D before any
// integration: a folder in its place, its parameters unreadable, or not a
// 1D spectrum. Empty when it can.
std::string spectrum_unfit(ProfilingState* s, int i) {
    const std::string path = s->spectrum_names[i] ? without_cpr(s->spectrum_names[i]) : std::string();
    struct stat st{};
    // A folder is named as such before its parameters are tried, so the text gives the more
    // specific cause.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return path + " is a folder, not a data set";
    const SpectrumHeader* h = mv_header(s, i);
    if (!h) return "cannot read the parameters of " + path;
    if (h->dim_code != 1) return path + " is not a 1D spectrum";
    return {};
}

// Reference integrals of the three 1D blocks (scaling 2).
int reference_integrals_1d(ProfilingState* s) {
    show_progress("calculating reference integral", 0, s->spectrum_count);
    for (int i = 0; i < s->spectrum_count; ++i) {
        // The first spectrum that fails ends the run before any compound is integrated; the
        // progress display is finished on that path too.
        if (mv_reference_integral(s, without_cpr(s->spectrum_names[i]).c_str(), &s->ref_integrals_1d[i]) != 0) {
            show_progress("", s->spectrum_count, s->spectrum_count);
            return -1;
        }
    }
    show_progress("", s->spectrum_count, s->spectrum_count);
    return 0;
}

// The weights of the run (all 0 for relative quantification).
int run_weights(ProfilingState* s) {
    if (s->quantification_type != 0) return mv_weights_read(s);
    // The whole fixed arrays are wiped, not just the spectra in use, so no weight of an earlier
    // absolute run survives when the list grows.
    for (int i = 0; i < kMvMaxSpectra; ++i) s->reference_weights[i] = s->sample_weights[i] = 0.0;
    return 0;
}

// The spectrum names and counts copied into the compound list, its
// per-spectrum tables cleared and the regions numbered.
void prepare_compound_list(ProfilingState* s) {
    KbCompoundList* list = &s->compounds;
    list->reference_width = -1.0;
    list->reference_fraction = -1.0;
    // The old tables are freed before the count changes, and the reset comes after it so that it
    // sees the new count.
    mv_explained_free(list);
    list->spectrum_count = s->spectrum_count;
    mv_explained_reset(list);
    mv_number_regions(list);
}

// Algorithms 2 to 4 on spectrum i through the one-spectrum engine; the
// named fitted lines become the spectrum's peak list.
int quantify_spectrum_shape(ProfilingState* s, int i, const SpectrumHeader* jres_header,
                            std::span<const Multiplet> jres) {
    // The engine call receives the state and a path but not the index, so the index has to be in
    // the list beforehand.
    s->compounds.current_spectrum = i;
    const std::string path = without_cpr(s->spectrum_names[i]);
    if (mv_quantify_spectrum(jres_header, path.c_str(), s, jres) < 0) return -1;
    std::vector<PeakRecord> lines;
    // Without a named line nothing is written and a peak list already on disk stays as it was. The
    // outcome of the write does not decide whether the spectrum succeeded.
    if (mv_fitted_lines(&s->compounds, i, 1, &lines) > 0)
        if (SpectrumHeader* h = mv_header(s, i))
            write_peak_list_file(h, kPeakKind1dNmr, lines.data(), static_cast<int>(lines.size()));
    return 0;
}

// The reference is taken per block slot, so each kind of integral is divided by a figure of its
// own kind. row must point at compound 0 of spectrum i, since the cells are read as row[j]. With
// scaling 1, two compounds of kind 0 with integrals 2 and 3 give the reference 5. A scaling other
// than 0 to 2 gives 1.0, which leaves the integrals unchanged.
double block_reference(const ProfilingState* s, int i, int slot, const ProfilingResultCell* row) {
    switch (s->scaling) {
        case 0: return row[0].blocks[slot].integral;
        case 1: {
            double sum = 0.0;
            for (int j = 0; j < s->compounds.count; ++j)
                if (const KbCompound* c = s->compounds.compounds[static_cast<std::size_t>(j)].get(); c && c->kind == 0)
                    sum += row[j].blocks[slot].integral;
            return sum;
        }
        case 2: return slot == kQuantHsqc ? s->ref_integrals_hsqc[i] : s->ref_integrals_1d[i];
        default: return 1.0;
    }
}

// State of a block whose reference is unusable: values 0, errors -1. The integral goes as well, so
// normalising again with another scaling cannot bring it back; the spectrum has to be integrated
// again. Concentrations are not touched here.
void clear_block(QuantBlock* b) {
    b->integral = 0.0;
    b->integral_error = -1.0;
    b->relative = 0.0;
    b->relative_error = -1.0;
    for (int r = 0; r < kKbMaxRegions; ++r) {
        b->region_integral[r] = 0.0;
        b->region_relative[r] = 0.0;
        b->region_raw_integral[r] = 0.0;
    }
    b->raw_integral_sum = 0.0;
}

// An HSQC block that could not be integrated (no pattern or no data set)
// holds the integral -1: it stays "not quantified", relative values and
// concentrations -1 too, instead of -1 divided by the reference.
bool not_integrated(int slot, const QuantBlock& b) { return slot == kQuantHsqc && b.integral == -1.0; }

// The integral keeps its -1, by which mv_concentrations recognises the block and passes it over.
void mark_not_quantified(QuantBlock* b) {
    b->relative = b->relative_error = -1.0;
    b->concentration = b->concentration_error = -1.0;
    for (int r = 0; r < kKbMaxRegions; ++r) b->region_relative[r] = b->region_concentration[r] = 0.0;
}

}  // namespace

// The result is 0 until the last step, so a failed call leaves 0 and not a partial sum. Negative
// points count with their sign.
int mv_reference_integral(ProfilingState* s, const char* path, double* out) {
    *out = 0.0;
    auto header = std::make_unique<SpectrumHeader>();
    if (fb_read(header.get(), path) != 0) return integral_error("could not find spectrum", path);
    // The header may name a different data file; that one is measured and read, while most
    // messages keep the caller's path.
    const char* file = header->path[0] ? header->path : path;
    struct stat st {};
    const std::int64_t size = ::stat(file, &st) == 0 ? st.st_size : -1;
    if (size <= 0) return integral_error("file is empty", path);
    std::vector<std::int32_t> data;
    try {
        // A point takes 4 bytes: a file of 262144 bytes holds 65536 points.
        data.assign(static_cast<std::size_t>(size / 4), 0);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    // The whole file: a size that is not a whole number of points fails.
    if (io_read_data_file(header.get(), file, std::span<std::int32_t>(data), size, 0) != size)
        return integral_error("error reading spectrum", path);
    // A plain data file must hold every point of its header.
    const std::int64_t points = header->dim_code == 1 ? header->SI[0]
                                : header->dim_code == 2 || header->dim_code == 64
                                    ? static_cast<std::int64_t>(header->SI[0]) * header->SI[1]
                                    : 0;
    // A data set kept only in compressed form is exempt from the size test. Dimension codes other
    // than 1, 2 and 64 give 0 points and so cannot fail it. A 2D header of 1024 by 512 asks for
    // 524288 points, which is 2097152 bytes.
    if ((header->file_flags & kFbFileCompressedOnly) == 0 && size / 4 < points) {
        refuse_short_data_file(file, size / 4, points);
        return -1;
    }
    mv_remove_underground(s, header.get(), data);
    // Two points near the 32-bit limit would already overflow a 32-bit sum.
    std::int64_t sum = 0;
    for (const std::int32_t v : data) sum += v;
    *out = static_cast<double>(sum) * fb_intensity_scale(header.get());
    return 0;
}

// region_points belongs to the compound, not to the spectrum, so it holds the bounds of one
// spectrum at a time and must be refreshed before each one is integrated. Zeros are written too;
// otherwise bounds of the spectrum before would pass for found ones.
void mv_region_bounds(ProfilingState* s, int i, int j, int use_identified) {
    KbCompound* c = s->compounds.compounds[static_cast<std::size_t>(j)].get();
    if (!c) return;
    const ProfilingResultCell* cell = mv_cell(s, i, j);
    for (int r = 0; r < kKbMaxRegions; ++r) {
        // Entries 2 and 3 are the left and right point; equal values mean that no region was
        // identified.
        const bool found = use_identified && cell->regions[r][2] != cell->regions[r][3];
        for (int k = 0; k < 4; ++k) c->region_points[r][k] = found ? cell->regions[r][k] : 0;
    }
}

int mv_integrate_1d_area(ProfilingState* s, int i) {
    SpectrumHeader* h = mv_header(s, i);
    if (!h || h->SI[0] < 1) return -1;
    std::vector<std::int32_t> data;
    try {
        data.assign(static_cast<std::size_t>(h->SI[0]), 0);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    if (io_read_1d(h, data) != 0) return -1;
    mv_remove_underground(s, h, data);
    const double scale = fb_intensity_scale(h);
    // The threshold is determined after the underground removal, on the same values it is compared
    // with below.
    const std::int32_t threshold = mv_pick_threshold(s, h, data);
    const int si = static_cast<int>(data.size());
    for (int j = 0; j < s->compounds.count; ++j) {
        const KbCompound* c = s->compounds.compounds[static_cast<std::size_t>(j)].get();
        if (!c) continue;
        QuantBlock* b = &mv_cell(s, i, j)->blocks[kQuantArea];
        for (int r = 0; r < c->region_count && r < kKbMaxRegions; ++r) {
            if (!c->quantify[r]) continue;
            int left = c->region_points[r][2], right = c->region_points[r][3];
            // An empty range, such as the zeros left by mv_region_bounds, falls back to the points
            // of the compound's own region.
            if (!s->use_identified_regions || left == right) mv_region_points(h, c, r, &left, &right);
            std::int64_t sum = 0;
            // The right bound is excluded and both ends are held inside the data: left -3 and
            // right 5 sum the points 0 to 4.
            for (int k = std::max(left, 0); k < right && k < si; ++k) {
                const std::int32_t v = data[static_cast<std::size_t>(k)];
                // A point equal to the threshold does not count. With threshold 100 the points 90,
                // 100 and 130 give 130 under algorithm 1 and 320 under algorithm 0.
                if (s->algorithm_1d == 0 || v > threshold) sum += v;
            }
            mv_store_region_value(b, c, r, scale * static_cast<double>(sum), 1.0);
        }
    }
    // Takes the whole spectrum, so it runs once, after the regions of all compounds are stored.
    mv_compound_statistics(h, s, i);
    return 0;
}

// An index without a table is no error: out is emptied and the result is 0. The table has one
// intensity per line, which serves as both height and volume of the record.
int mv_fitted_lines(const KbCompoundList* list, int i, int named_only, std::vector<PeakRecord>* out) {
    out->clear();
    if (i < 0 || static_cast<std::size_t>(i) >= list->peak_tables.size()) return 0;
    for (const ProfilingPeak& p : list->peak_tables[static_cast<std::size_t>(i)]) {
        if (named_only && !p.compound[0]) continue;
        PeakRecord r;
        r.w2 = p.position;
        r.intensity = r.volume = p.intensity;
        std::snprintf(r.name, sizeof r.name, "%.*s", static_cast<int>(sizeof r.name - 1), p.compound);
        out->push_back(r);
    }
    return static_cast<int>(out->size());
}

int mv_quantify_1d(ShellRecord*, ProfilingState* s) {
    s->quantification_failure.clear();
    if (s->scaling == 2 && reference_integrals_1d(s) != 0) return -1;
    prepare_compound_list(s);
    if (run_weights(s) != 0) return -1;
    // Depends on the compound list alone, so it is worked out once for all spectra.
    const double widest = mv_max_multiplet_width(&s->compounds);
    for (int i = 0; i < s->spectrum_count; ++i) {
        for (int j = 0; j < s->compounds.count; ++j) mv_region_bounds(s, i, j, s->use_identified_regions);
        char text[96];
        std::snprintf(text, sizeof text, "Integrating spectrum no. %d of %d", i + 1, s->spectrum_count);
        show_progress(text, i, s->spectrum_count);
        // The J-resolved multiplets of the spectrum for the engine's checks,
        // when the mixture has its J-resolved data (looked for quietly: a
        // 1D run does not need them).
        std::vector<Multiplet> jres;
        std::unique_ptr<SpectrumHeader> jres_header;
        char jres_path[kMvNameSize];
        if (s->spectrum_names[i] && mv_find_experiment(s, s->spectrum_names[i], kMvKindJres, jres_path, MvMissing::Quiet) == 1) {
            int n = 0;
            if (SpectrumHeader* h = mv_header(s, i);
                h && jres_multiplets_from_spectra(h, jres_path, &jres, &n, widest, 0) == 0) {
                jres_header = std::make_unique<SpectrumHeader>();
                // Header and multiplets go to the engine as a pair; without the header both are
                // dropped and the spectrum is still quantified.
                if (fb_read(jres_header.get(), jres_path) != 0) jres_header.reset(), jres.clear();
            }
        }
        // A 2D or 3D data set in the list is named, not integrated.
        if (const SpectrumHeader* h = mv_header(s, i); h && h->dim_code != 1) {
            s->quantification_failure = spectrum_unfit(s, i);
            return integration_failed();
        }
        const int r = s->algorithm_1d <= 1 ? mv_integrate_1d_area(s, i)
                                           : quantify_spectrum_shape(s, i, jres_header.get(), jres);
        // The first failure ends the run without normalisation, so spectra already done keep their
        // integrals but get no new relative values.
        if (r < 0) {
            s->quantification_failure = spectrum_unfit(s, i);
            if (s->quantification_failure.empty())
                s->quantification_failure = without_cpr(s->spectrum_names[i]) + ": the integration failed";
            return integration_failed();
        }
    }
    show_progress("", s->spectrum_count, s->spectrum_count);
    morvena_info(kIntegrationDone);
    mv_normalise(s);
    mv_concentrations(s);
    return 0;
}

void mv_normalise(ProfilingState* s) {
    const int m = s->compounds.count;
    if (m < 1 || !s->cells) return;
    for (int i = 0; i < s->spectrum_count; ++i) {
        const ProfilingResultCell* row = mv_cell(s, i, 0);
        double reference[kQuantBlocks];
        // All references are read before a block of the row changes, because the loop below can
        // clear the very integral they come from.
        for (int slot = 0; slot < kQuantBlocks; ++slot) reference[slot] = block_reference(s, i, slot, row);
        for (int j = m - 1; j >= 0; --j) {
            for (int slot = 0; slot < kQuantBlocks; ++slot) {
                QuantBlock* b = &mv_cell(s, i, j)->blocks[slot];
                const double ref = reference[slot];
                // Tested ahead of the not-integrated mark, so with an unusable reference an HSQC
                // integral of -1 is cleared to 0 as well.
                if (ref <= 0.0) {
                    clear_block(b);
                    continue;
                }
                if (not_integrated(slot, *b)) {
                    mark_not_quantified(b);
                    continue;
                }
                // An integral of 6 with error 0.3 against the reference 3 gives 2 with error 0.1.
                b->relative = b->integral / ref;
                b->relative_error = b->integral_error / ref;
                for (int r = 0; r < kKbMaxRegions; ++r) b->region_relative[r] = b->region_integral[r] / ref;
            }
        }
    }
}

int mv_check_references(ProfilingState* s, std::string* message) {
    message->clear();
    const int m = s->compounds.count;
    if (m < 1 || !s->cells || s->spectrum_count < 1) return 0;
    ProfilingResultCell probe{};
    const QuantBlock* used = mv_quant_block(s, &probe);
    if (!used) return 0;
    // mv_quant_block picks a block inside the cell it is handed; on a dummy cell its distance from
    // the first block is the slot index.
    const auto slot = static_cast<int>(used - probe.blocks);
    constexpr int kListed = 10;
    int missing = 0;
    for (int i = 0; i < s->spectrum_count; ++i) {
        // Also holds after mv_normalise: a reference it cleared reads 0 and still counts as
        // missing.
        if (block_reference(s, i, slot, mv_cell(s, i, 0)) > 0.0) continue;
        if (++missing <= kListed)
            *message += std::string("reference compound not found in ") +
                        (s->spectrum_names[i] ? s->spectrum_names[i] : "?") + "\n";
    }
    // With 13 spectra missing, ten lines are followed by "... and 3 more spectra".
    if (missing > kListed) *message += "... and " + std::to_string(missing - kListed) + " more spectra\n";
    if (!message->empty()) message->pop_back();
    if (missing < s->spectrum_count) return 0;
    std::string names;
    for (int j = 0; j < m && s->scaling <= 1; ++j) {
        const KbCompound* c = s->compounds.compounds[static_cast<std::size_t>(j)].get();
        // Scaling 0 names the compound in slot 0, scaling 1 those of kind 0. With scaling 2 the
        // reference is the whole spectrum and no name is added.
        if (!c || (s->scaling == 0 ? j != 0 : c->kind != 0)) continue;
        names += (names.empty() ? " " : ", ") + std::string(c->name);
    }
    *message = "no spectrum holds the reference" + (names.empty() ? std::string() : " compound" + names) + "\n" + *message;
    return -1;
}

// Multiplies the relative values in place, so each call needs a fresh mv_normalise before it; a
// second call alone would apply the factor twice.
void mv_concentrations(ProfilingState* s) {
    if (s->quantification_type == 0 || s->compounds.count < 1 || !s->compounds.compounds[0] || !s->cells) return;
    const double m0 = s->compounds.compounds[0]->mass;
    for (int i = 0; i < s->spectrum_count; ++i) {
        const double w_ref = s->reference_weights[i], w_s = s->sample_weights[i];
        // A zero weight or mass leaves the spectrum's relative values unscaled and its
        // concentrations as they were.
        if (w_ref == 0.0 || w_s == 0.0 || m0 == 0.0) continue;
        for (int j = 0; j < s->compounds.count; ++j) {
            const KbCompound* c = s->compounds.compounds[static_cast<std::size_t>(j)].get();
            if (!c) continue;
            // Masses are related to compound 0 whatever the scaling. Reference weight 0.5, mass
            // 300 and m0 100 give f = 1.5; a relative value of 2 becomes 3, and with sample weight
            // 10 the concentration is 0.3.
            const double f = w_ref * c->mass / m0;
            for (int slot = 0; slot < kQuantBlocks; ++slot) {
                QuantBlock* b = &mv_cell(s, i, j)->blocks[slot];
                if (not_integrated(slot, *b)) continue;
                b->relative *= f;
                b->relative_error *= f;
                b->concentration = b->relative / w_s;
                b->concentration_error = b->relative_error / w_s;
                // The match block gets its totals converted, but its region values stay relative
                // to the reference.
                if (slot == kQuantMatch) continue;
                for (int r = 0; r < kKbMaxRegions; ++r) {
                    b->region_relative[r] *= f;
                    b->region_concentration[r] = b->region_relative[r] / w_s;
                }
            }
        }
    }
}
