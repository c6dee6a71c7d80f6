/*
 * Builds the text block of one mixture spectrum in memory, in one of three report styles, together
 * with the row builders behind it. mv_result_text prints the heading and titles, then
 * mv_table_rows walks the compounds kept by mv_discard_selection, has mv_match_row fill an MvRow
 * and hands it to callbacks that print it. Titles and cells come from separate functions that test
 * the same state fields in the same order, so a column added to one has to be added to the other.
 * Match factors are stored as fractions and printed as percentages.
 */
#include "profiling/MvResultText.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>

#include "data/axis_units.h"
#include "data/io_title.h"
#include "data/profiling_records.h"
#include "profiling/KbList.h"
#include "profiling/MvState.h"
#include "profiling/mv_text.h"

namespace {

// One requested identification kind: its bit, the slot of its match factor
// and the key of style 2.
struct MatchKind {
    // Tested against identification_kinds, so it has to be one of the kMvTextKind values.
    int bit;
    // Index into the matches array of a result cell; discard_factor reads slots 0 and 4 of the
    // same array for 1D and HSQC, so the numbers must agree.
    int slot;
    // A printf format with one floating-point conversion, filled with 100 times the factor: 0.874
    // gives "1D_MATCH= 87.40".
    const char* key;
};
// The order of the match cells of a row: 1D, 13C, COSY, TOCSY, HSQC, HMBC, JRES.
constexpr std::array<MatchKind, 7> kRowKinds = {{
    {kMvTextKind1d, 0, "1D_MATCH= %1.2f"},
    {kMvTextKindCarbon, 1, "CARBON_MATCH= %1.2f"},
    {kMvTextKindCosy, 2, "COSY_MATCH= %1.2f"},
    {kMvTextKindTocsy, 3, "TOCSY_MATCH= %1.2f"},
    {kMvTextKindHsqc, 4, "HSQC_MATCH= %1.2f"},
    {kMvTextKindHmbc, 5, "HMBC_MATCH= %1.2f"},
    {kMvTextKindJres, 6, "JRES_MATCH= %1.2f"},
}};

std::string rt_format(const char* format, double value) {
    std::string s;
    mv_appendf(s, format, value);
    return s;
}

bool rt_requested(const ProfilingState* s, int bit) { return s->identification && (s->identification_kinds & bit); }

// A compound without regions counts as having one, so the region loop still runs once and the
// compound gets its row; the upper limit keeps r inside the region arrays.
int rt_regions(const KbCompound& c) { return std::clamp(c.region_count, 1, kKbMaxRegions); }

// The match factor of the discard selection's kind.
double discard_factor(ProfilingState* s, int i, int j, int kind) {
    // Gives the stored fraction, so callers divide the percentage in discard_threshold by 100
    // before comparing.
    return mv_cell(s, i, j)->matches[kind == 2 ? 4 : 0];
}

// Mode 3: compounds matched above the threshold with a nonzero value in
// every spectrum.
void discard_all_spectra(ProfilingState* s, std::vector<int>& show, int kind) {
    const double threshold = s->discard_threshold / 100.0;
    // Unlike mode 1, this loop starts at 0, so the first compound has to pass too. The outcome is
    // the same for all spectra, which lets reported_count and mv_table_text ask for spectrum 0
    // alone.
    for (int j = 0; j < s->compounds.count; ++j) {
        show[static_cast<std::size_t>(j)] = 1;
        for (int i = 0; i < s->spectrum_count; ++i) {
            ProfilingResultCell* cell = mv_cell(s, i, j);
            const QuantBlock* block = kind == 2 ? mv_hsqc_block(cell) : mv_quant_block(s, cell);
            // A missing block counts like a zero value. One failing spectrum settles the compound,
            // hence the break.
            if (discard_factor(s, i, j, kind) < threshold || !block || block->relative == 0.0) {
                show[static_cast<std::size_t>(j)] = 0;
                break;
            }
        }
    }
}

// The chemical shift of region r: centre +/- half width.
std::string shift_text(ProfilingState* s, const KbCompound& c, const ProfilingResultCell& cell, int spectrum, int r,
                       int kind) {
    double left = c.region_x1[r], right = c.region_x2[r];
    // The region found in the spectrum replaces the knowledge-base limits for the 1D kind alone,
    // and only when its two end points differ.
    if (kind == 1 && s->use_identified_regions && cell.regions[r][2] != cell.regions[r][3]) {
        float a = 0.0f, b = 0.0f;
        const SpectrumHeader* h = mv_header(s, spectrum);
        // Both end points have to convert, otherwise both stored limits stay, so that a measured
        // end is not paired with a stored one.
        if (h && unit_point_to_value(h, 1, static_cast<float>(cell.regions[r][2]), &a) == 0 &&
            unit_point_to_value(h, 1, static_cast<float>(cell.regions[r][3]), &b) == 0) {
            // Ordering the two values keeps the half width from becoming negative, whichever way
            // the points run along the axis.
            left = std::max(a, b);
            right = std::min(a, b);
        }
    }
    // Limits 3.30 and 3.20 give half = 0.05 and the text "3.250 +/- 0.050".
    const double half = (left - right) / 2.0;
    std::string out;
    if (kind == 1) {
        mv_appendf(out, "%-3.3f +/- %-3.3f", right + half, half);
    } else {
        const double half_c = (c.region_y1[r] - c.region_y2[r]) / 2.0;
        mv_appendf(out, "%-3.3f +/- %-3.3f; %-3.3f +/- %-3.3f; ", right + half, half, c.region_y2[r] + half_c, half_c);
    }
    return out;
}

// The quantified value of region r with its method mark.
std::string region_value_text(const QuantBlock* b, int r, double factor) {
    // The factor is 100 for percentages and 1 when absolute values are shown. Methods other than 1
    // and 2 get no mark.
    std::string out = rt_format("%5.3f", factor * b->region_relative[r]);
    if (b->region_method[r] == 1)
        out += b->region_jres[r] == 1 ? " (JRES+)" : b->region_jres[r] == 2 ? " (JRES Error)" : " (JRES-)";
    else if (b->region_method[r] == 2)
        out += " (LS)";
    return out;
}

// The region columns of style 1.
void region_columns(ProfilingState* s, const QuantBlock* b, const KbCompound& c, const ProfilingResultCell& cell,
                    double factor, int spectrum, int r, int kind, int first, MvRow& row, int absolute) {
    // With both kinds on, 1D and HSQC columns share one row, so the HSQC call adds the region name
    // only when no 1D call came before it.
    if (kind != 2 || first) row.add(c.region_name[r]);
    row.add(shift_text(s, c, cell, spectrum, r, kind));
    // The same test as in mv_quant_titles; if the two differ, cells no longer stand under their
    // titles.
    const bool peak_counts = kind == 2 && (s->algorithm_hsqc == 1 || s->algorithm_hsqc == 2);
    if (c.quantify[r] && b) {
        row.add(region_value_text(b, r, factor));
        if (absolute) row.add(rt_format("%5.3f", b->region_concentration[r]));
        if (peak_counts) {
            std::string count;
            // Three peaks found of four expected print as "3 (4)"; with an expected count of 0 the
            // text is "3 (-)".
            if (b->hsqc_expected[r]) mv_appendf(count, "%d (%d)", b->hsqc_found[r], b->hsqc_expected[r]);
            else mv_appendf(count, "%d (-)", b->hsqc_found[r]);
            row.add(count);
        }
        return;
    }
    // An unused region, or one without a block, fills as many cells as a used one, so the columns
    // after it keep their places.
    row.add("not used");
    if (absolute) row.add("-");
    if (peak_counts) row.add("-");
}

std::string rt_error_text(double value) { return value < 0.0 ? "  -  " : rt_format("%5.3f", value); }

}  // namespace

// --- rows -------------------------------------------------------------------------------

void MvRow::add(const std::string& text) {
    if (slots.size() >= static_cast<std::size_t>(kMvRowSlots)) return;
    slots.push_back(text.substr(0, kMvSlotSize - 1));
}

void mv_clear_row(MvRow& row, int n) {
    for (int k = 0; k < std::min(n, row.count()); ++k) row.slots[static_cast<std::size_t>(k)].clear();
}

void mv_print_row(std::string& out, const MvRow& row, int name_width) {
    if (row.slots.empty()) return;
    if (name_width > 0) mv_appendf(out, "%-*s\t", name_width, row.slots[0].c_str());
    else mv_appendf(out, "%-24s", row.slots[0].c_str());
    for (int k = 1; k < row.count(); ++k) {
        // The wide test comes first, so slot 1 gets 36 characters when it holds the chemical
        // shift. Widths are minimums: longer text pushes the rest of the line right and is not
        // cut.
        const char* format = k == row.wide ? "%-36s\t" : k == 1 ? "%-18s\t" : "%-10s\t";
        mv_appendf(out, format, row.slots[static_cast<std::size_t>(k)].c_str());
    }
    out += '\n';
}

int mv_name_width(ProfilingState* s, int key_style) {
    // A longest name of 12 gives 14, or 28 in key style, where the first cell also carries
    // "COMPOUND= " and two quotes.
    const int n = kb_longest_name(&s->compounds) + 2;
    return key_style ? n + static_cast<int>(std::strlen("COMPOUND= ")) + 4 : n;
}

// --- cells ---------------------------------------------------------------------------------

std::string mv_missing_text(int kind, std::uint32_t flags, const char* name, double value) {
    const char* n = name && name[0] ? name : "compound";
    std::string out;
    if (flags & 0x1000) {
        mv_appendf(out, "%s: Mixture not tested", n);
        return out;
    }
    struct Missing {
        int kind;
        std::uint32_t compound_bit, mixture_bit;
        const char* compound_text;
        const char* mixture_text;
    };
    static constexpr Missing kTable[] = {
        {kMvTextKind1d, 0x1, 0x100, "1D NMR of %s missing", "1D NMR of mixture missing"},
        {kMvTextKindCarbon, 0x80, 0x10000, "13C NMR of %s missing", "13C NMR of mixture missing"},
        {kMvTextKindCosy, 0x2, 0x200, "2D COSY of %s missing", "2D COSY of mixture missing"},
        {kMvTextKindHsqc, 0x4, 0x400, "2D HSQC of %s missing", "2D HSQC of mixture missing"},
        {kMvTextKindLcms, 0x8, 0x800, "MASS of %s missing", "LCMS of mixture missing"},
    };
    // The compound's missing bit is reported before the mixture's when both are set. Kinds without
    // an entry, such as TOCSY, HMBC and JRES, drop through to the plain value.
    for (const Missing& m : kTable) {
        if (m.kind != kind) continue;
        if (flags & m.compound_bit) {
            mv_appendf(out, m.compound_text, n);
            return out;
        }
        if (flags & m.mixture_bit) return m.mixture_text;
    }
    if (name && name[0]) mv_appendf(out, "%s: %4.2f", name, value);
    else mv_appendf(out, " %4.2f ", value);
    return out;
}

std::string mv_match_text(int kind, double value, std::uint32_t flags) {
    if (flags && value == 0.0) return "  -  ";
    if (value >= 0.0) return rt_format("%1.2f", value);
    // The negative value itself is read as the flag word, and the flags argument is not used. -100
    // is 0xFFFFFF9C in 32 bits, which contains 0x1000, so it prints "compound: Mixture not
    // tested"; -0.5 truncates to 0, has no bits and prints as -0.50. The lower limit keeps the
    // conversion to 32 bits defined.
    const double code = std::max(value, static_cast<double>(INT32_MIN));
    return mv_missing_text(kind, static_cast<std::uint32_t>(static_cast<std::int32_t>(code)), nullptr, value);
}

void mv_quant_titles(const ProfilingState* s, MvRow& row, int absolute, int kind, int* wide) {
    const bool detailed = s->report_style == 1;
    if (detailed) {
        // Taken before the shift title is added, so it is that title's own index: 1 for the first
        // kind, right after the compound title.
        if (wide) *wide = row.count();
        row.add(kind == 1 ? " chem.shift (1H) " : "        chem.shift (1H/13C)        ");
        if (absolute) {
            row.add("abs.int.");
            row.add("conc.");
        } else {
            row.add("rel. int.");
        }
        if (kind == 2 && (s->algorithm_hsqc == 1 || s->algorithm_hsqc == 2)) row.add("peak count");
    }
    if (s->report_style == 0 || detailed) row.add("mean int.");
    if (detailed) row.add("st.dev");
    if (absolute) {
        row.add(" conc. ");
        if (detailed) row.add("st.dev.");
    }
}

void mv_header_titles(const ProfilingState* s, MvRow& row, int absolute, int* wide) {
    if (wide) *wide = -1;
    row.add(" compound ");
    int w = -1;
    if (s->quantify_1d) mv_quant_titles(s, row, absolute, 1, &w);
    // A row has one wide slot. The 1D shift column claims it, and the HSQC one gets it only when w
    // is still -1.
    if (s->quantify_hsqc) mv_quant_titles(s, row, absolute, 2, w < 0 ? &w : nullptr);
    if (wide) *wide = w;
    if (!s->identification) return;
    // 13C has a cell after 1D in every row, so it gets a title there too.
    static constexpr std::pair<int, const char*> kTitles[] = {
        {kMvTextKind1d, "1D match"},     {kMvTextKindCarbon, "13C match"}, {kMvTextKindCosy, "COSY match"},
        {kMvTextKindTocsy, "TOCSY match"}, {kMvTextKindHsqc, "HSQC match"}, {kMvTextKindHmbc, "HMBC match"},
        {kMvTextKindJres, "JRES match"},
    };
    // The order has to match kRowKinds, from which mv_match_row fills the cells.
    for (const auto& [bit, title] : kTitles)
        if (s->identification_kinds & bit) row.add(title);
    if (s->identification_kinds & kMvTextKindLcms) {
        for (const char* t : {"search mass", "mass identified", "retention time ", "mass intensity"}) row.add(t);
    }
}

int mv_quant_columns(ProfilingState* s, const QuantBlock* b, const KbCompound& c, const ProfilingResultCell& cell,
                     double factor, int spectrum, int r, int kind, int first, MvRow& row, int absolute) {
    // A compound's totals and match cells belong to the row of its last region.
    const bool last = r >= rt_regions(c) - 1;
    if (s->report_style == 1) {
        region_columns(s, b, c, cell, factor, spectrum, r, kind, first, row, absolute);
        if (!last) {
            // Blanks stand in for mean and deviation, and for two more cells with concentrations,
            // so that HSQC columns following 1D ones stay aligned.
            for (int k = 0; k < (absolute ? 4 : 2); ++k) row.add("");
            return -1;
        }
    } else {
        if (!last) return -1;
        if (first) row.add(c.name);
    }
    if (!b) return 0;
    row.add(rt_format("%5.3f", factor * b->relative));
    if (s->report_style == 1) row.add(b->relative_error < 0.0 ? "  -  " : rt_format("%5.3f", factor * b->relative_error));
    if (absolute) {
        row.add(rt_format("%5.3f", b->concentration));
        if (s->report_style == 1) row.add(rt_error_text(b->concentration_error));
    }
    return 0;
}

int mv_match_row(ProfilingState* s, int i, int j, int r, MvRow& row, int absolute) {
    const double factor = absolute ? 1.0 : 100.0;
    ProfilingResultCell* cell = mv_cell(s, i, j);
    const KbCompound& c = *s->compounds.compounds[static_cast<std::size_t>(j)];
    int answer = 0;
    // Both kinds are called even after an answer of -1, because the HSQC region cells share the
    // row. They derive the last region from the same count, so the second answer equals the first.
    if (s->quantify_1d) answer = mv_quant_columns(s, mv_quant_block(s, cell), c, *cell, factor, i, r, 1, 1, row, absolute);
    if (s->quantify_hsqc)
        answer = mv_quant_columns(s, mv_hsqc_block(cell), c, *cell, factor, i, r, 2, !s->quantify_1d, row, absolute);
    if (answer != 0) return -1;
    // Without quantification nothing has put the compound's name into slot 0 yet.
    if (!s->quantify_1d && !s->quantify_hsqc) row.add(c.name);
    if (!s->identification) return 0;
    for (const MatchKind& k : kRowKinds)
        if (s->identification_kinds & k.bit) row.add(mv_match_text(k.bit, 100.0 * cell->matches[k.slot], cell->flags));
    if (s->identification_kinds & kMvTextKindLcms) {
        // Four dashes keep the four mass titles filled when no mass was found.
        if (cell->mass_found <= 0.0f) {
            for (int k = 0; k < 4; ++k) row.add("-");
        } else {
            row.add(rt_format("%9.4f", cell->search_mass));
            row.add(rt_format("%9.4f", cell->mass_found));
            row.add(rt_format("%9.2f", cell->retention_time));
            row.add(rt_format("%9.2f", 100.0 * cell->mass_intensity));
        }
    }
    return 0;
}

void mv_key_row(ProfilingState* s, int i, int j, MvRow& row) {
    ProfilingResultCell* cell = mv_cell(s, i, j);
    const KbCompound& c = *s->compounds.compounds[static_cast<std::size_t>(j)];
    std::string first;
    mv_appendf(first, "COMPOUND= \"%s\"", c.name);
    row.add(first);
    if (s->quantify_1d) {
        const QuantBlock* b = mv_quant_block(s, cell);
        row.add(rt_format("INTEGRAL_1D=%6.3f", b ? 100.0 * b->relative : 0.0));
    }
    if (s->quantify_hsqc) row.add(rt_format("INTEGRAL_2D=%6.3f", 100.0 * mv_hsqc_block(cell)->relative));
    if (!s->identification) return;
    for (const MatchKind& k : kRowKinds)
        if (s->identification_kinds & k.bit) row.add(rt_format(k.key, 100.0 * cell->matches[k.slot]));
    if (s->identification_kinds & kMvTextKindLcms) {
        // Unlike the table, a mass without a value leaves its key out. A search mass of 0 is still
        // written, a found mass of 0 is not.
        if (cell->search_mass >= 0.0f) row.add(rt_format("MASS= %.4f", cell->search_mass));
        if (cell->mass_found > 0.0f) row.add(rt_format("MASS_FOUND= %.4f", cell->mass_found));
    }
}

void mv_discard_selection(ProfilingState* s, int i, std::vector<int>& show, int kind) {
    const int n = s->compounds.count;
    // Showing all compounds is the default, and also the answer for mode 0 and for a kind that was
    // not identified.
    show.assign(static_cast<std::size_t>(n), 1);
    const int bit = kind == 2 ? kMvTextKindHsqc : kMvTextKind1d;
    if (!rt_requested(s, bit) || s->discard_mode == 0 || n == 0) return;
    if (s->discard_mode == 1) {
        // The loop starts at 1, so compound 0 is reported whatever its factor.
        for (int j = 1; j < n; ++j)
            show[static_cast<std::size_t>(j)] = discard_factor(s, i, j, kind) >= s->discard_threshold / 100.0;
    } else if (s->discard_mode == 2) {
        if (s->max_results >= n) return;
        std::vector<int> order(static_cast<std::size_t>(n - 1));
        for (int j = 1; j < n; ++j) order[static_cast<std::size_t>(j - 1)] = j;
        // The sort is stable, so compounds with equal factors keep their list order.
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return discard_factor(s, i, a, kind) > discard_factor(s, i, b, kind); });
        std::fill(show.begin(), show.end(), 0);
        // Compound 0 takes one of the places: a max_results of 3 shows it and the best two others,
        // and 0 shows none.
        show[0] = s->max_results > 0;
        for (int k = 0; k + 1 < s->max_results && k < static_cast<int>(order.size()); ++k)
            show[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])] = 1;
    } else if (s->discard_mode == 3) {
        discard_all_spectra(s, show, kind);
    }
}

void mv_title_lines(std::string& out, const ProfilingState* s, int i) {
    std::array<std::array<char, 128>, 5> buffers{};
    std::array<char*, 5> lines{};
    for (std::size_t k = 0; k < lines.size(); ++k) lines[k] = buffers[k].data();
    const int n = read_title_lines(s->spectrum_names[i], lines.data(), 5, 128);
    for (int k = 0; k < n; ++k) mv_appendf(out, k == 0 ? "\ntitle: %s\n" : "       %s\n", lines[static_cast<std::size_t>(k)]);
}

void mv_table_rows(ProfilingState* s, int i, int absolute, const std::function<void(int j)>& name_row,
                   const std::function<void(int j, MvRow& row)>& row, const std::function<void(int j)>& compound_end) {
    std::vector<int> show;
    // Compounds are chosen by the 1D factors here, even when HSQC alone is quantified.
    mv_discard_selection(s, i, show, 1);
    const bool quantified = s->quantify_1d || s->quantify_hsqc;
    for (int j = 0; j < s->compounds.count; ++j) {
        if (!show[static_cast<std::size_t>(j)]) continue;
        const int regions = rt_regions(*s->compounds.compounds[static_cast<std::size_t>(j)]);
        if (quantified) {
            name_row(j);
            // Style 0 prints only the compound's totals, on its last region.
            for (int r = 0; r < regions; ++r) {
                MvRow line;
                // Style 1 passes on a row for each region, including those answered -1; the other
                // styles pass on the complete row alone.
                if (mv_match_row(s, i, j, r, line, absolute) == 0 || s->report_style == 1) row(j, line);
            }
        } else {
            MvRow line;
            mv_match_row(s, i, j, regions - 1, line, absolute);
            row(j, line);
        }
        compound_end(j);
    }
}

int mv_result_text(std::string& out, ProfilingState* s, int i) {
    const int style = s->report_style;
    if (s->positions[i]) mv_appendf(out, "Spectrum %d: %s", s->positions[i], s->spectrum_names[i]);
    else mv_appendf(out, "Spectrum: %s", s->spectrum_names[i]);
    if (s->reference_weights[i] != 0.0 && s->sample_weights[i] != 0.0)
        mv_appendf(out, "  (reference weight = %.3f %s, sample weight = %.3f %s)", s->reference_weights[i],
                   s->weight_unit, s->sample_weights[i], s->weight_unit);
    if (style == 1 || style == 2) mv_title_lines(out, s, i);
    out += "\n\n";
    if (s->classification_flags & 0x1)
        out += mv_in_model(s, i) ? "Classification result: in model\n" : "Classification result: not in model\n";
    // Asked per spectrum, so the blocks of one report can differ in their columns.
    const int absolute = mv_absolute_weights_known(s, i);
    const int width = mv_name_width(s, 0);
    int wide = -1;
    if (style == 0 || style == 1) {
        MvRow titles;
        mv_header_titles(s, titles, absolute, &wide);
        titles.wide = wide;
        mv_print_row(out, titles, width);
    }
    const bool table = style == 0 || style == 1;
    const auto name_row = [&](int j) {
        // Style 1 rows start with a region name, so the compound's name gets a line of its own
        // above them.
        if (style != 1) return;
        MvRow name;
        name.add(s->compounds.compounds[static_cast<std::size_t>(j)]->name);
        mv_print_row(out, name, width);
    };
    const auto table_row = [&](int, MvRow& row) {
        row.wide = wide;
        if (table) mv_print_row(out, row, width);
    };
    const auto compound_end = [&](int j) {
        const ProfilingResultCell* cell = mv_cell(s, i, j);
        // Compound 0 is exempt. With a confidence level of 0.95 the limit is 0.05, and a p-value
        // of 0.03 prints "p-level (5.00%): (3.00%)".
        if (j > 0 && s->conc_check && s->statistics_available && cell->p_value < 1.0 - s->confidence_level)
            mv_appendf(out, "compound concentration outside significance p-level (%3.2f%%): (%3.2f%%)\n",
                       100.0 * (1.0 - s->confidence_level), 100.0 * cell->p_value);
        if (style == 1) out += '\n';
        // Style 2 has no table: table_row drops its rows, and the key line is written here once
        // per reported compound.
        if (style == 2) {
            MvRow keys;
            mv_key_row(s, i, j, keys);
            mv_print_row(out, keys, mv_name_width(s, 1));
        }
    };
    mv_table_rows(s, i, absolute, name_row, table_row, compound_end);
    out += '\n';
    return 0;
}
