/*
 * Turns measured spectra into knowledge-base compounds. kb_create_from_vuvod collects the user's
 * choice and hands it to kb_create_from_spectra, which matches spectra by compound name, builds
 * one compound per 1D spectrum and then one per HSQC spectrum still unmatched, and writes the list
 * once at the end. Each compound passes through kb_prefill_compound: a pattern gives the areas,
 * the areas are integrated, and regions, protons, multiplet codes and couplings follow. The
 * regions must be set before the last three steps, which read the region count or the region
 * limits.
 */
#include "profiling/kb_auto.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "chemistry/mol2sum.h"
#include "chemistry/msInterface.h"
#include "data/fb_lib.h"
#include "data/hlist_file.h"
#include "data/io_read.h"
#include "data/io_seg_int_series.h"
#include "data/multiplet_records.h"
#include "patterns/Viewer_multiplet.h"
#include "patterns/pat_gr_lib.h"
#include "patterns/pattern.h"
#include "patterns/pattern_define.h"
#include "patterns/pattern_geometry.h"
#include "peaks/peak_lists.h"
#include "profiling/KbList.h"
#include "profiling/kb_compound.h"
#include "forms/edit_lib_DAvured.h"
#include "toolkit/WReport.h"
#include "toolkit/prompts.h"
#include "toolkit/settings_store.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "patterns/combichem_peaks.h"
#include "data/dump_lib.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "vuvod/vuvod_lib.h"
#include "vuvod/vuvod_select.h"

namespace {

constexpr int kMaxAutoRegions = 9;
constexpr int kProtonRounds = 50;
constexpr double kMergeTolerance = 0.1;
constexpr double kLineshapeLevel = 0.05;
constexpr float kLineshapeMargin = 0.01f;
constexpr double kWidening = 0.05;
constexpr int kMaxExplicitLines = 11;
constexpr int kHlistRecords = 16384;

// Merges the areas of a pattern that overlap or lie within 0.1 ppm.
PatternPtr merged(PatternPtr p) {
    // When merging yields nothing, the unmerged pattern is handed back, so a valid pattern never
    // turns into null here. The list only borrows p; the result is a pattern with its own owner.
    if (!p) return p;
    Pattern* const list[] = {p.get()};
    PatternPtr m(pattern_merge_overlapping(list, 1, static_cast<float>(kMergeTolerance), 1));
    return m ? std::move(m) : std::move(p);
}

// The automatic pattern of an HSQC spectrum, its areas named after the
// assigned peaks inside them, merged.
PatternPtr hsqc_pattern(SpectrumHeader* hsqc) {
    PatternPtr p(auto_pattern_from_spectrum(hsqc));
    if (!p) return p;
    std::vector<UserPeak> peaks(kHlistRecords);
    if (hlist_present(hsqc) == 1 && read_hlist(hsqc, peaks) == 0) {
        // Record 0 carries the number of peaks and the peaks start at 1, so the count is capped at
        // the last index of the vector.
        const int n = std::min<int>(peaks[0].number, kHlistRecords - 1);
        for (int k = 1; k <= n; ++k) {
            const UserPeak& u = peaks[static_cast<std::size_t>(k)];
            // Only peaks with an assignment can name an area.
            if (u.name[0] == '\0') continue;
            const auto w1 = static_cast<float>(pattern_ppm_of_point(hsqc, 1, u.w1));
            const auto w2 = static_cast<float>(pattern_ppm_of_point(hsqc, 2, u.w2));
            for (int i = 0; i < p->count; ++i) {
                PatternItem& item = p->items[static_cast<std::size_t>(i)];
                if (point_in_pattern_item(w1, w2, item) == 0) continue;
                // Names add up: an area holding the peaks H1 and H2 ends as "H1; H2", cut to the
                // size of the name field. A peak inside two overlapping areas names both, as the
                // loop does not stop at the first hit.
                std::string name = item.name;
                if (!name.empty()) name += "; ";
                name += u.name;
                std::snprintf(item.name, sizeof item.name, "%s", name.c_str());
            }
        }
    }
    // Merging comes last, so each peak is tested against the original areas.
    return merged(std::move(p));
}

// The pattern of regions: HSQC cross peaks, else the 1D line shapes.
PatternPtr region_pattern(SpectrumHeader* one_d, SpectrumHeader* hsqc) {
    // The HSQC spectrum wins when both are given; the line shapes of the 1D spectrum are used only
    // without it.
    if (hsqc != nullptr) return hsqc_pattern(hsqc);
    if (one_d == nullptr) return nullptr;
    char* paths[] = {one_d->path};
    return PatternPtr(pattern_from_lineshapes(nullptr, paths, 1, kLineshapeLevel, kLineshapeMargin, 1));
}

// The regions of the compound from the pattern's areas, widened by 5 %.
void set_regions(KbCompound* c, const Pattern& p, double hx, double hy, bool two_d) {
    // The caller has limited the count to kMaxAutoRegions before the arrays are indexed here. The
    // x limits come from w2 and the y limits from w1, with the higher ppm value in x1 and y1.
    c->region_count = p.count;
    for (int k = 0; k < p.count; ++k) {
        const PatternItem& a = p.items[static_cast<std::size_t>(k)];
        c->region_x1[k] = hx + a.w2_high;
        c->region_x2[k] = a.w2_low - hx;
        c->region_y1[k] = two_d ? hy + a.w1_high : 0.0;
        c->region_y2[k] = two_d ? a.w1_low - hy : 0.0;
        c->quantify[k] = c->identify[k] = 1;
        std::snprintf(c->region_name[k], sizeof c->region_name[k], "%s", a.name);
        // The shift is taken once, before either limit moves, so both sides grow equally and the
        // centre stays. An area from 3.20 to 3.10 with hx 0.005 becomes 3.205 to 3.095; 5 % of
        // 0.11 is 0.0055, which gives 3.2105 to 3.0895.
        const double dx = (c->region_x1[k] - c->region_x2[k]) * kWidening;
        c->region_x1[k] += dx;
        c->region_x2[k] -= dx;
        if (two_d) {
            const double dy = (c->region_y1[k] - c->region_y2[k]) * kWidening;
            c->region_y1[k] += dy;
            c->region_y2[k] -= dy;
        }
        // The code M stands until kb_codes_from_multiplets finds something better.
        std::snprintf(c->multip[k], sizeof c->multip[k], "M");
    }
}

// The region couplings from the automatic pattern of a COSY or TOCSY
// spectrum: regions a and b couple when an area holds (centre a, centre b).
void set_topology(KbCompound* c, SpectrumHeader* cosy) {
    PatternPtr p = merged(PatternPtr(auto_pattern_from_spectrum(cosy)));
    const int n = c->region_count;
    // The diagonal is set before the pattern is checked, so each region couples with itself even
    // when the spectrum gives no pattern.
    for (int a = 0; a < n; ++a) c->topology[a][a] = 1;
    if (!p) return;
    for (int a = 0; a < n; ++a) {
        const auto ca = static_cast<float>((c->region_x1[a] + c->region_x2[a]) / 2.0);
        // Each pair is tested once, with a before b, and the result is stored in both directions.
        // Regions centred at 3.15 and 1.25 couple when an area holds the point (3.15, 1.25).
        for (int b = a + 1; b < n; ++b) {
            const auto cb = static_cast<float>((c->region_x1[b] + c->region_x2[b]) / 2.0);
            for (int i = 0; i < p->count; ++i) {
                if (point_in_pattern_item(ca, cb, p->items[static_cast<std::size_t>(i)]) == 0) continue;
                c->topology[a][b] = c->topology[b][a] = 1;
                break;
            }
        }
    }
}

// The code, lines and couplings of one taken multiplet into region k.
void take_multiplet(KbCompound* c, int k, const Multiplet& m, const SpectrumHeader& h) {
    std::vector<double> couplings;
    std::string code;
    // Walks down the splitting tree along the first child of each level, since one branch is
    // enough to give the line count and one coupling per level.
    for (const Multiplet* level = &m; level != nullptr && level->depth >= 1;
         level = level->sub.empty() ? nullptr : &level->sub.front()) {
        // Only the outermost level names the code. It is put in upper case because the tests for
        // 'M' below compare capitals.
        if (level == &m) {
            code = level->name;
            std::transform(code.begin(), code.end(), code.begin(), [](unsigned char ch) { return std::toupper(ch); });
        }
        const int lines = level->n_multiplet > 0 ? level->n_multiplet : level->n_peaks;
        // Line counts multiply from level to level: a doublet of triplets gives 2 x 3 = 6. A count
        // still at 0 is treated as 1.
        c->npeaks[k] = std::max(c->npeaks[k], 1) * std::max(lines, 1);
        if (level->n_coupling > 0 && !level->coupling.empty()) {
            couplings.push_back(level->coupling.front());
            c->keep_ratios[k] = 1;
        }
    }
    std::snprintf(c->multip[k], sizeof c->multip[k], "%s", code.c_str());
    // A code starting with M has no fixed line scheme, so no spacings are derived from its
    // couplings.
    const bool coded = !code.empty() && code[0] != 'M';
    if (couplings.size() == 1 && coded) {
        // n lines have n - 1 equal gaps: a triplet with a coupling of 7 gets the spacings 7, 7.
        c->n_coup[k] = std::min(c->npeaks[k] - 1, kKbMaxLines - 1);
        for (int i = 0; i < c->n_coup[k]; ++i) c->spacing[k][i] = couplings[0];
    } else if (couplings.size() == 2 && coded) {
        // The smaller coupling a spaces the lines within a group and the larger one b separates
        // the groups. Couplings of 3 and 10 with four lines give 3, 7, 3, so the lines lie at 0,
        // 3, 10 and 13; six lines with 2 and 10 give 2, 2, 6, 2, 2.
        const double a = std::min(couplings[0], couplings[1]), b = std::max(couplings[0], couplings[1]);
        std::vector<double> s;
        const char* name = nullptr;
        switch (c->npeaks[k]) {
            case 4: name = "DD", s = {a, b - a, a}; break;
            case 6: name = "DT", s = {a, a, b - 2 * a, a, a}; break;
            case 8: name = "DQ", s = {a, a, a, b - 3 * a, a, a, a}; break;
            // No spacings are set for ten lines; the code M lets the block below take the measured
            // lines instead.
            case 10: name = "M"; break;
            default: break;
        }
        if (name != nullptr) std::snprintf(c->multip[k], sizeof c->multip[k], "%s", name);
        c->n_coup[k] = static_cast<int>(s.size());
        std::copy(s.begin(), s.end(), c->spacing[k]);
    }
    // A multiplet without a fixed code and few lines: its lines as they are.
    const std::vector<float>* s = m.s.get();
    // Positions and intensities must both cover n_peaks entries, as the loops below index them
    // without a further check.
    if (c->multip[k][0] == 'M' && s != nullptr && m.n_peaks < kMaxExplicitLines && m.n_peaks >= 1 &&
        static_cast<int>(s->size()) >= m.n_peaks && static_cast<int>(m.intensity.size()) >= m.n_peaks) {
        std::snprintf(c->multip[k], sizeof c->multip[k], "ARTIFICIAL");
        const int n = m.n_peaks;
        double largest = 0.0;
        for (int p = 0; p < n; ++p) {
            c->ratio[k][p] = m.intensity[static_cast<std::size_t>(p)];
            largest = std::max(largest, c->ratio[k][p]);
        }
        for (int p = 1; p < n; ++p) {
            // The distance is cut to whole points before it becomes Hz: positions 1000.0 and
            // 1006.8 give 6 points, which at 0.5 Hz per point is 3.0 Hz. The absolute value makes
            // the direction of the list irrelevant.
            const auto points = static_cast<int>(std::fabs((*s)[static_cast<std::size_t>(p)] - (*s)[static_cast<std::size_t>(p - 1)]));
            c->spacing[k][p - 1] = points * static_cast<double>(h.hz_per_point[0]);
        }
        c->n_coup[k] = n - 1;
        // The ratios are stored inverted, so the strongest line gets 1 and weaker ones more:
        // intensities 1, 2, 1 become 2, 1, 2. A zero intensity stays 0 instead of being divided
        // by. This needs the largest value of all lines, hence the separate loop.
        for (int p = 0; p < n; ++p) c->ratio[k][p] = c->ratio[k][p] != 0.0 ? largest / c->ratio[k][p] : 0.0;
    }
}

}  // namespace

// Looks for the integral of one proton, called unit, for which the rounded region values add up to
// n_h. The unit starts at the average and is corrected until the total fits or the rounds are used
// up.
int kb_assign_protons(KbCompound* c, std::span<const double> integrals, int n_h, int messages) {
    const int n = std::min<int>(c->region_count, static_cast<int>(integrals.size()));
    // An unknown proton count (0) is no failure; the protons of the compound stay untouched.
    if (n_h == 0 || n < 1) return 0;
    if (n == n_h) {
        for (int k = 0; k < n; ++k) c->protons[k] = 1;
        return 0;
    }
    double sum = 0.0;
    for (int k = 0; k < n; ++k) sum += integrals[static_cast<std::size_t>(k)];
    double unit = sum / n_h;
    // The -1 makes the loop start. A sum of 0 gives a unit of 0, which skips the loop before any
    // division and ends as inexact.
    int total = -1;
    for (int r = 1; r <= kProtonRounds && total != n_h && unit != 0.0; ++r) {
        total = 0;
        for (int k = 0; k < n; ++k) {
            c->protons[k] = static_cast<int>(integrals[static_cast<std::size_t>(k)] / unit + 0.5);
            total += c->protons[k];
        }
        // The steps shrink with the round so that the unit settles. Integrals 1.45, 2.45 and 2.1
        // for 6 protons start at unit 1.0 with a total of 5; 0.9 and 0.945 both give 7, and 0.9765
        // gives 1 + 3 + 2 = 6 in round four.
        if (total < n_h) unit *= 1.0 - 0.1 / r;
        else if (total > n_h) unit *= 1.0 + 0.1 / r;
    }
    if (total == n_h) return 0;
    // The numbers of the last round stay in the compound even though the result is -1.
    if (messages) msg_info(kKbProtonsInexact);
    return -1;
}

// Needs the region limits of the compound to be set. An empty list leaves the codes as they are.
void kb_codes_from_multiplets(KbCompound* c, const SpectrumHeader& h, std::span<const Multiplet> list) {
    if (list.empty()) return;
    for (int k = 0; k < c->region_count; ++k) {
        Region region{};
        // The region is converted to points for the comparison with the multiplets; the first pair
        // is 0 because a 1D spectrum has one axis only.
        region_ppm_to_points(&h, &region, 0.0, 0.0, c->region_x1[k], c->region_x2[k]);
        // The emptied code shows after the loop whether a multiplet supplied one; if not, M is put
        // back.
        c->multip[k][0] = '\0';
        bool several_lines = false;
        for (const Multiplet& m : list) {
            if (peak_region_inside(&region, &m) == 0) continue;
            // The first multiplet with more than one line closes the region. After a single line
            // the search goes on, and the next multiplet inside replaces the code.
            if (several_lines) break;
            take_multiplet(c, k, m, h);
            several_lines = m.n_peaks > 1;
        }
        if (c->multip[k][0] == '\0') std::snprintf(c->multip[k], sizeof c->multip[k], "M");
    }
}

// The compound is filled step by step, so after -1 it can already hold a name and a mass without
// regions; auto_compound discards it then.
int kb_prefill_compound(KbCompound* c, SpectrumHeader* one_d, SpectrumHeader* hsqc, SpectrumHeader* cosy,
                        const char* molfile, double carbon_expansion, double proton_expansion, int messages) {
    if (c == nullptr || (one_d == nullptr && hsqc == nullptr)) return -1;
    // The expansions are total widths, so half goes to each side. Carbon limits exist only with an
    // HSQC spectrum.
    const double hx = proton_expansion / 2.0, hy = hsqc != nullptr ? carbon_expansion / 2.0 : 0.0;
    // The 1D spectrum, when given, supplies the name and is also the one integrated, even if the
    // areas come from the HSQC spectrum.
    SpectrumHeader* named = one_d != nullptr ? one_d : hsqc;
    const std::string name = vuvod_compound_of_path(named->path);
    std::snprintf(c->name, sizeof c->name, "%s", name.c_str());
    std::snprintf(c->vuvod_compound_name, sizeof c->vuvod_compound_name, "%s", name.c_str());
    c->mass = 0.0;
    int n_h = 0;
    if (molfile != nullptr && molfile[0] != '\0') {
        double mass = 0.0;
        // An unreadable molecule does not stop the prefill: the mass stays 0, and a proton count
        // of 0 makes kb_assign_protons leave the protons alone.
        if (formula_average_mass(nullptr, molfile, 1, &mass, nullptr) == 0) c->mass = mass;
        if (molfile_ch_counts(molfile, 1, &n_h, nullptr) != 0) n_h = 0;
    }
    PatternPtr p = region_pattern(one_d, hsqc);
    // This limit protects the region arrays, which set_regions fills without a check of its own.
    if (!p || p->count < 1 || p->count > kMaxAutoRegions) return -1;
    // The areas integrated in the spectrum they come from.
    std::vector<double> integrals(static_cast<std::size_t>(p->count), 0.0);
    IntegrationParams pint{};
    std::snprintf(pint.protocol_mode, sizeof pint.protocol_mode, "w");
    pint.level = 1e-4f;
    pint.multiplicator = 1.0f;
    const char* files[] = {named->path, nullptr};
    // Integration runs before set_regions, so it sees the areas without the expansion and the 5 %
    // widening. Entry k of the integrals belongs to region k.
    if (segment_integrate_pattern_regions(p.get(), files, &pint, integrals, nullptr) < 0) return -1;
    set_regions(c, *p, hx, hy, hsqc != nullptr);
    // The result is ignored on purpose of the flow: an inexact split still leaves a usable
    // compound.
    kb_assign_protons(c, integrals, n_h, messages);
    if (one_d != nullptr) {
        std::vector<Multiplet> multiplets;
        int count = 0;
        if (read_multiplets(one_d, &multiplets, &count) == 0 && count > 0)
            kb_codes_from_multiplets(c, *one_d, std::span<const Multiplet>(multiplets.data(), static_cast<std::size_t>(count)));
    }
    if (cosy != nullptr) set_topology(c, cosy);
    return 0;
}

namespace {

// A compound of one spectrum (1D or HSQC) with its partners; null when its
// prefill fails.
std::unique_ptr<KbCompound> auto_compound(SpectrumHeader* one_d, SpectrumHeader* hsqc, SpectrumHeader* cosy,
                                          double carbon_expansion, double proton_expansion) {
    std::unique_ptr<KbCompound> c = kb_compound_new();
    if (!c) return nullptr;
    c->kind = 1;
    char mol[kMoleculeNameSize] = {};
    const ViewerDisplayOptions options{};
    SpectrumHeader* own = one_d != nullptr ? one_d : hsqc;
    const bool has_mol = find_spectrum_molecule_file(&options, own, mol, static_cast<int>(sizeof mol)) == 0;
    // Messages are off (0), so an inexact proton split in one compound does not interrupt a long
    // run.
    if (kb_prefill_compound(c.get(), one_d, hsqc, cosy, has_mol ? mol : nullptr, carbon_expansion, proton_expansion,
                            0) != 0)
        return nullptr;
    return c;
}

// The partner of a spectrum among paths: its header, or null.
SpectrumHeader* partner_of(SpectrumHeader* out, const char* path, std::vector<int>* used,
                           std::span<const char* const> paths) {
    const std::string name = vuvod_compound_of_path(path);
    if (name.empty()) return nullptr;
    // The result is the caller's own header, not a new one, so that header must outlive the use of
    // the partner.
    return kb_find_partner_spectrum(out, name.c_str(), used, paths.data(), static_cast<int>(paths.size())) == 1
               ? out
               : nullptr;
}

}  // namespace

int kb_find_partner_spectrum(SpectrumHeader* out, const char* name, std::vector<int>* used, const char* const* paths,
                             int count) {
    if (out == nullptr || name == nullptr || name[0] == '\0' || paths == nullptr) return 0;
    for (int i = 0; i < count; ++i) {
        // Without a used list, or beyond its end, a path counts as free.
        if (used != nullptr && static_cast<std::size_t>(i) < used->size() && (*used)[static_cast<std::size_t>(i)])
            continue;
        const char* p = paths[i];
        // The path must contain the name and also belong to that very compound: a path that merely
        // contains a longer name with this one in it does not match.
        if (p == nullptr || std::strstr(p, name) == nullptr || vuvod_compound_of_path(p) != name) continue;
        // An unreadable candidate is not marked as used, and the search goes on with the next
        // path.
        if (fb_read(out, p) != 0) continue;
        if (used != nullptr && static_cast<std::size_t>(i) < used->size()) (*used)[static_cast<std::size_t>(i)] = 1;
        return 1;
    }
    return 0;
}

int kb_create_from_spectra(const char* path, std::span<const char* const> one_d, std::span<const char* const> hsqc,
                           std::span<const char* const> cosy, double carbon_expansion, double proton_expansion) {
    KbCompoundList list;
    // Shared by both passes: the first marks each HSQC spectrum it matches, the second skips the
    // marked ones.
    std::vector<int> hsqc_used(hsqc.size(), 0);
    const auto add = [&](std::unique_ptr<KbCompound> c) {
        return kb_append_compound(&list, std::move(c)) == 0 ? 0 : -1;
    };
    for (std::size_t i = 0; i < one_d.size(); ++i) {
        show_progress("processing ....", static_cast<int>(i), static_cast<int>(one_d.size()));
        auto h = std::make_unique<SpectrumHeader>();
        if (fb_read(h.get(), one_d[i]) != 0) continue;  // an unreadable header is skipped
        auto hsqc_header = std::make_unique<SpectrumHeader>();
        auto cosy_header = std::make_unique<SpectrumHeader>();
        SpectrumHeader* partner = partner_of(hsqc_header.get(), one_d[i], &hsqc_used, hsqc);
        // No used list is passed for COSY spectra, so one of them can serve several compounds.
        SpectrumHeader* coupled = partner_of(cosy_header.get(), one_d[i], nullptr, cosy);
        std::unique_ptr<KbCompound> c = auto_compound(h.get(), partner, coupled, carbon_expansion, proton_expansion);
        // A spectrum whose prefill fails is left out; only a failed append ends the run, and then
        // nothing is written.
        if (!c) continue;
        std::snprintf(c->comment, sizeof c->comment, "created by automation");
        if (add(std::move(c)) != 0) return -1;
    }
    if (!one_d.empty()) show_progress("processing ....", static_cast<int>(one_d.size()), static_cast<int>(one_d.size()));
    for (std::size_t i = 0; i < hsqc.size(); ++i) {
        if (hsqc_used[i]) continue;
        auto h = std::make_unique<SpectrumHeader>();
        if (fb_read(h.get(), hsqc[i]) != 0) continue;
        auto cosy_header = std::make_unique<SpectrumHeader>();
        SpectrumHeader* coupled = partner_of(cosy_header.get(), hsqc[i], nullptr, cosy);
        // Without a 1D spectrum there are no stored multiplets to read, so the regions of these
        // compounds keep the code M.
        std::unique_ptr<KbCompound> c = auto_compound(nullptr, h.get(), coupled, carbon_expansion, proton_expansion);
        if (c && add(std::move(c)) != 0) return -1;
    }
    if (kb_write(&list, path) != 0) {
        msg_info(kKbAutoWriteFailed);
        return -1;
    }
    file_history_add(path, "Knowledgebase (automated generation)");
    return 0;
}

namespace {

constexpr int kAutoMaxSpectra = 512;
constexpr int kAutoSlotSize = 192;
constexpr const char kAutoKbKey[] = "auto_create_kb";

// Spectra chosen from the spectra bases (dims 1 or 2), at most 512.
struct ChosenSpectra {
    std::vector<char> buffer = std::vector<char>(static_cast<std::size_t>(kAutoMaxSpectra + 1) * kAutoSlotSize, '\0');
    std::vector<char*> list = std::vector<char*>(static_cast<std::size_t>(kAutoMaxSpectra + 1), nullptr);
    int count = 0;
    void choose(int dims, const char* title) {
        const int n = general_data_select(list.data(), buffer.data(), kAutoMaxSpectra, kDataTypeNmr, dims,
                                          kDataFromVuvod, title, nullptr);
        // A negative answer counts as nothing chosen, which keeps the size of the span valid.
        count = std::max(n, 0);
    }
    // The span points into this object's list, so the object must live as long as the span is
    // used.
    std::span<const char* const> paths() const {
        return {const_cast<const char* const*>(list.data()), static_cast<std::size_t>(count)};
    }
};

}  // namespace

int kb_create_from_vuvod(const char* path, int with_2d) {
    msg_info("Please select 1D 1H NMR spectra from VUVOD. They are\nused to determine the compound region and the "
             "number\nof protons for each region");
    ChosenSpectra one_d, hsqc, cosy;
    one_d.choose(1, "select 1D spectra");
    if (with_2d) {
        if (prompt_yes_no("Do you want to use HSQC spectra from VUVOD to\ndetermine the 13C borders of the regions?"))
            hsqc.choose(2, "select HSQC spectra");
        if (prompt_yes_no("Do you want to use COSY/TOCSY spectra from VUVOD\nfor COSY/TOCSY analysis?"))
            cosy.choose(2, "select COSY/TOCSY spectra");
    }
    // Starting values in ppm; as the prefill halves them, each side grows by 0.05 for carbon and
    // 0.005 for proton.
    float carbon = 0.1f, proton = 0.01f;
    // Carbon comes first here and in settings_save, while the form takes proton first; load and
    // save must keep the same order or the stored values swap.
    settings_load(kAutoKbKey, "%f %f", &carbon, &proton);
    // Cancelling the form returns before the save, so the stored expansions stay as they were.
    if (edit_compound_regions(&proton, &carbon, hsqc.count) == 0) return -1;
    settings_save(kAutoKbKey, "%f %f", carbon, proton);
    return kb_create_from_spectra(path, one_d.paths(), hsqc.paths(), cosy.paths(), carbon, proton);
}
