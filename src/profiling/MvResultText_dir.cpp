// The result directory of a profiling run: paths, the Calculation Parameter
// section, the tables, the text results, the copies of settings, rules and
// weights, and the checks the run makes before it quantifies.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "buckets/bucket_folder.h"
#include "data/checksum.h"
#include "data/dump_lib.h"
#include "data/io_base_2.h"
#include "data/profiling_records.h"
#include "platform/file_replace.h"
#include "profiling/KbList.h"
#include "profiling/MvReport.h"
#include "profiling/MvResultText.h"
#include "profiling/MvRules.h"
#include "profiling/MvSetup.h"
#include "profiling/MvState.h"
#include "profiling/mv_text.h"
#include "statistics/StatIO.h"
#include "statistics/StatModel.h"
#include "statistics/StatObject.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/l_proc_lib.h"
#include "viewer/model/Viewer_objects.h"

namespace {

// The line helpers below take one of these two as br, so the same code serves the text and the
// HTML report.
constexpr char kBreakText[] = "\n";
constexpr char kBreakHtml[] = "<br>\n";

// One "%-30s: %s" line.
void param_line(std::string& out, const char* key, const std::string& value, const char* br) {
    // The value goes out as it is, so text for the HTML report has to be escaped by the caller. A
    // key longer than 30 characters is not cut but pushes the colon to the right.
    mv_appendf(out, "%-30s: %s%s", key, value.c_str(), br);
}

// The noise lines of one kind: automatic, level or region and factor.
struct NoiseGroup {
    // Printed as it stands; the three texts after it are printf formats whose conversions have to
    // match the arguments in noise_group.
    const char* automatic;
    const char* level;
    const char* region;
    const char* factor;
    // Points into the state, so a group must not outlive it. Three entries are read for a
    // one-dimensional kind, five when two_d is set.
    const float* area;  // factor, left, right (, bottom, top)
    bool two_d;
};

void noise_group(std::string& out, const ProfilingState* s, const NoiseGroup& g, const char* br) {
    // The mode applies to all groups alike: 0 prints the fixed text, 1 the level, which is one
    // number shared by all kinds, and other values the region and factor from the group's own
    // area.
    if (s->noise_handling == 0) {
        mv_appendf(out, "%s%s", g.automatic, br);
    } else if (s->noise_handling == 1) {
        mv_appendf(out, g.level, s->report_noise_level);
        out += br;
    } else {
        if (g.two_d)
            mv_appendf(out, g.region, double(g.area[1]), double(g.area[2]), double(g.area[3]), double(g.area[4]));
        else
            mv_appendf(out, g.region, double(g.area[1]), double(g.area[2]));
        out += br;
        mv_appendf(out, g.factor, double(g.area[0]));
        out += br;
    }
}

void noise_lines(std::string& out, const ProfilingState* s, const char* br) {
    // With identification off the kind bits are taken as 0, so bits left in the state bring in no
    // noise lines. 1D and HSQC can still appear through quantification.
    const int kinds = s->identification ? s->identification_kinds : 0;
    // Parallel to applies below: entry k of one belongs to entry k of the other, so a new kind
    // needs an entry at the same place in both. COSY and TOCSY share one entry and one noise area.
    const NoiseGroup groups[] = {
        {"1D NMR noise handling         : automatic", "1D NMR noise level            : %d",
         "1D NMR noise region           : %.1f - %.1f ppm", "1D NMR noise factor           : %.1f", s->noise_area_1h,
         false},
        {"HSQC noise handling           : automatic", "HSQC noise level              : %d",
         "HSQC noise region             : %3.1f - %3.1f; %3.1f - %3.1f ppm", "HSQC noise factor             : %.1f",
         s->noise_area_hsqc, true},
        {"Carbon noise handling         : automatic", "Carbon noise level            : %d",
         "Carbon noise region           : %3.1f - %3.1f ppm", "Carbon noise factor           : %.1f", s->noise_area_13c,
         false},
        {"HMBC noise handling           : automatic", "HMBC noise level              : %d",
         "HMBC noise region             : %3.1f - %3.1f; %3.1f - %3.1f ppm", "HMBC noise factor             : %.1f",
         s->noise_area_hmbc, true},
        {"JRES noise handling: automatic", "JRES noise level              : %d",
         "JRES noise region             : %3.1f - %3.1f; %3.1f - %3.1f ppm", "JRES noise factor: %.1f",
         s->noise_area_jres, true},
        {"COSY / TOCSY noise handling   : automatic", "COSY / TOCSY noise level      : %d",
         "COSY / TOCSY noise region     : %3.1f - %3.1f; %3.1f - %3.1f ppm", "COSY / TOCSY noise factor     : %.1f",
         s->noise_area_cosy, true},
    };
    // The loop below runs over the length of groups, so this array must not be shorter.
    const bool applies[] = {
        s->quantify_1d || (kinds & kMvTextKind1d),
        s->quantify_hsqc || (kinds & kMvTextKindHsqc),
        (kinds & kMvTextKindCarbon) != 0,
        (kinds & kMvTextKindHmbc) != 0,
        (kinds & kMvTextKindJres) != 0,
        (kinds & (kMvTextKindCosy | kMvTextKindTocsy)) != 0,
    };
    for (std::size_t k = 0; k < std::size(groups); ++k)
        if (applies[k]) noise_group(out, s, groups[k], br);
}

// The knowledge base a run used: a file by the full path the run read it
// from (so a result names it whatever the working folder), else the
// location's title.
std::string used_knowledge_base(const ProfilingState* s) {
    if (s->kb_location.kind == 0 && s->kb_location.file_name[0] != '\0' && s->metabolite_file[0] != '\0')
        return s->metabolite_file;
    return kb_location_title(&s->kb_location);
}

// The number of compounds the discard mode reports (see the discard line).
int reported_count(ProfilingState* s) {
    const int n = s->compounds.count;
    if (s->discard_mode == 0 || s->spectrum_count < 1) return n;
    std::vector<int> any(static_cast<std::size_t>(n), 0), show;
    // Mode 3 judges a compound over all spectra at once, so the answer for spectrum 0 holds for
    // the others.
    if (s->discard_mode == 3) {
        mv_discard_selection(s, 0, show, s->quantify_1d ? 1 : 2);
        return static_cast<int>(std::count(show.begin(), show.end(), 1));
    }
    for (int i = 0; i < s->spectrum_count; ++i) {
        mv_discard_selection(s, i, show, 1);
        // In the remaining modes a compound counts as reported when at least one spectrum keeps
        // it. If the best three are compounds 0, 1 and 2 in one spectrum and 0, 3 and 4 in the
        // next, five are reported, and of ten tested five are discarded.
        for (int j = 0; j < n; ++j) any[static_cast<std::size_t>(j)] |= show[static_cast<std::size_t>(j)];
    }
    return static_cast<int>(std::count(any.begin(), any.end(), 1));
}

void discard_line(std::string& out, ProfilingState* s, const char* br) {
    const int tested = s->compounds.count;
    const int discarded = tested - reported_count(s);
    const double threshold = s->discard_threshold;
    switch (s->discard_mode) {
    case 0: out += "Discard results               : none"; break;
    case 1:
        mv_appendf(out, "Discard results by match      : %.1f %% (%d compounds tested, %d discarded)", threshold, tested,
                   discarded);
        break;
    case 2:
        mv_appendf(out, "Discard results by number             : best %d matches (%d compounds tested, %d discarded)",
                   s->max_results, tested, discarded);
        break;
    // Mode 3 and values not named above get this text.
    default:
        mv_appendf(out,
                   "Discard results by match      : %.1f %% and concentrations > 0 in all spectra (%d compounds "
                   "tested, %d discarded)",
                   threshold, tested, discarded);
        break;
    }
    out += br;
}

void scaling_lines(std::string& out, const ProfilingState* s, const char* br, bool html) {
    const KbCompoundList& list = s->compounds;
    // Returns a string by value, so a c_str() taken from it is valid only until the end of the
    // statement that calls it. Names are escaped for HTML alone; the text report shows them
    // unchanged.
    const auto name = [&](int j) {
        const char* n = list.compounds[static_cast<std::size_t>(j)]->name;
        return html ? mv_escape(n) : std::string(n);
    };
    if (s->scaling == 0) {
        mv_appendf(out, "Reference compound: %s%s", list.count > 0 ? name(0).c_str() : "", br);
    } else if (s->scaling == 1) {
        out += "Reference compounds: ";
        bool first = true;
        for (int j = 0; j < list.count; ++j) {
            // Kind 0 is what makes a compound a reference here, the same test as in
            // mv_check_reference_regions.
            if (list.compounds[static_cast<std::size_t>(j)]->kind != 0) continue;
            // Later names are indented by the length of "Reference compounds: ", so they stand
            // under the first one.
            mv_appendf(out, "%s%s%s", first ? "" : "                     ", name(j).c_str(), br);
            first = false;
        }
        // Without a reference compound the heading's line still has to be ended.
        if (first) out += br;
    } else {
        mv_appendf(out, "Reference integral: entire spectrum%s", br);
    }
    out += br;
    out += br;
}

// The centre of a compound's main region: the first quantified region,
// replaced by a later quantified one with more protons; 0 when none.
double main_region_centre(const KbCompound& c) {
    // -1 means that no quantified region was found so far. The comparison below is strict, so of
    // two regions with equal protons the earlier one stays; limits of 3.30 and 3.20 then give
    // 3.25.
    int best = -1;
    for (int r = 0; r < std::min(c.region_count, kKbMaxRegions); ++r)
        if (c.quantify[r] && (best < 0 || c.protons[r] > c.protons[best])) best = r;
    return best < 0 ? 0.0 : (c.region_x1[best] + c.region_x2[best]) * 0.5;
}

std::string rd_path(const std::string& folder, const char* name) { return folder + "/" + name; }

// The text results of the state in one report style, with the header when
// asked for.
std::string report_text(ProfilingState* s, int style, const std::string& path, bool header, bool parameters) {
    std::string out;
    if (header) {
        // The standard header lines, written into memory.
        char* buffer = nullptr;
        std::size_t size = 0;
        // write_file_header wants a FILE, so a memory stream serves as one. Buffer and size are
        // settled only after fclose, which is why the append follows it. If the stream cannot be
        // opened, the report goes on without a header.
        if (std::FILE* f = open_memstream(&buffer, &size)) {
            write_file_header(f, kMvReportTitle, kMvReportVersion, path.c_str());
            std::fclose(f);
            out.append(buffer, size);
        }
        // The buffer of a memory stream belongs to the caller once the stream is closed.
        std::free(buffer);
    }
    if (parameters) mv_write_calc_parameters(out, s, 0);
    // mv_result_text reads the style from the state, so it is switched for the loop and put back
    // afterwards. An early return in between would leave the state in the borrowed style.
    const int kept = s->report_style;
    s->report_style = style;
    for (int i = 0; i < s->spectrum_count; ++i) mv_result_text(out, s, i);
    s->report_style = kept;
    return out;
}

// The NMR or MS classification of the run's spectra against the class
// model of location: the group of every spectrum into flags. 0 or -1.
int classify_against_model(const ProfilingState* s, const DataLocation* location, std::int32_t* flags) {
    const std::string model = class_model_folder(*location);
    std::vector<const char*> list;
    // A null name becomes an empty string and is not skipped, so that group i keeps belonging to
    // spectrum i.
    for (int i = 0; i < s->spectrum_count; ++i) list.push_back(s->spectrum_names[i] ? s->spectrum_names[i] : "");
    // Results are collected here first, so flags stays untouched when the classification fails. On
    // success flags needs room for spectrum_count entries.
    std::vector<int> groups(list.size(), 0);
    if (stat_classify_spectra(nullptr, model.c_str(), list.data(), s->spectrum_count, 0, nullptr, nullptr,
                              groups.data()) != 0)
        return -1;
    for (std::size_t i = 0; i < groups.size(); ++i) flags[i] = groups[i];
    return 0;
}

}  // namespace

// --- paths and files --------------------------------------------------------------------------

std::string mv_result_folder(const ProfilingState* s) {
    // mv_result_paths and mv_write_result_dir both take the folder from here, so the folder that
    // is created is the one the files go to.
    return s->compounds.result_folder[0] ? s->compounds.result_folder : s->result_path;
}

MvResultPaths mv_result_paths(const ProfilingState* s) {
    const std::string f = mv_result_folder(s);
    MvResultPaths p;
    p.html = rd_path(f, "mprofile.html");
    p.txt = rd_path(f, "mprofile.txt");
    p.short_txt = rd_path(f, "short_result.txt");
    p.macros = rd_path(f, "macros.txt");
    p.xml = rd_path(f, "mprofile.xml");
    p.table_1d = rd_path(f, "mprofile_1dbt.txt");
    p.table_2d = rd_path(f, "mprofile_2dbt.txt");
    p.settings = rd_path(f, "settings");
    p.rules = rd_path(f, "rules");
    // Built from the settings path, so the two names stay paired when it changes.
    p.settings_companion = p.settings + "_metabolite";
    p.weights = rd_path(f, "weights");
    return p;
}

int mv_result_dir_exists(const char* folder) {
    // An empty folder would otherwise turn into "/result.txt" and test the root directory.
    if (!folder || !folder[0]) return 0;
    struct stat st {};
    return ::stat(rd_path(folder, kMvResultMarker).c_str(), &st) == 0 ? 1 : 0;
}

int mv_result_file_writable(const std::string& path) {
    struct stat st {};
    // A failing stat is taken as a file that is not there yet; a folder that cannot be reached
    // shows up later, when the file is put in place.
    if (::stat(path.c_str(), &st) != 0) return 0;
    if (!S_ISREG(st.st_mode)) return -1;
    // The permission bits count even for a user whom the system lets write.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0) return -1;
    return 0;
}

void mv_open_failed(const std::string& path) {
    const std::string text = path + " could not be opened for w access";
    msg_info(text.c_str());
}

int mv_put_result_file(const std::string& path, const std::string& text) {
    // The write test has to come first: a rename needs permission for the folder, not for the file
    // it replaces, so a read-only result could be overwritten without it. Both failures give their
    // message here, and callers just add up the -1.
    if (mv_result_file_writable(path) != 0 || replace_file_atomically(path, text) != 0) {
        mv_open_failed(path);
        return -1;
    }
    return 0;
}

// --- texts ---------------------------------------------------------------------------------------

void mv_write_calc_parameters(std::string& out, ProfilingState* s, int html) {
    const char* br = html ? kBreakHtml : kBreakText;
    if (html) out += "<P ALIGN=\"JUSTIFY\">\n";
    mv_appendf(out, "Calculation Parameter%s", br);
    std::string part;
    const auto text = [&](const std::string& t) { return html ? mv_escape(t) : t; };
    param_line(out, "Knowledge base", text(used_knowledge_base(s)), br);
    part.clear();
    mv_appendf(part, "%s by %s", s->compounds.header.date, s->compounds.header.user);
    param_line(out, "created", text(part), br);
    if (s->nmr_classification && (s->classification_flags & 0x1))
        param_line(out, "NMR statistic model", text(s->nmr_classifier_name), br);
    if (s->nmr_classification && (s->classification_flags & 0x2))
        param_line(out, "MS  statistic model", text(s->ms_classifier_name), br);
    if (s->identification) {
        // Source 0 prints one line for each selected slot of the list; other sources name the
        // single path in sbase.
        if (s->sbase_source == 0) {
            const VuvodSelection& list = s->sbase_list;
            for (int k = 0; k < std::min(list.vuvodCount, kVuvodSlots); ++k)
                if (list.selected[k]) param_line(out, "used VUVOD", text(list.slots[k].path), br);
        } else {
            param_line(out, "used VUVOD", text(s->sbase), br);
        }
    }
    if (s->quantify_1d) {
        static const char* const kAlgorithms[] = {"region integration", "region integration above noise level",
                                                  "integration by peak shape analysis", "integration by peak fit",
                                                  "integration by advanced peak shape analysis"};
        // An unknown algorithm number prints the nearest name and does not read past the five
        // entries: 7 gives the last one.
        const int a = std::clamp(s->algorithm_1d, 0, 4);
        mv_appendf(out, "quantfication                 : %s%s", kAlgorithms[a], br);
        if (s->algorithm_1d == 4)
            mv_appendf(out, "signal used for lineshape determination: %5.3f%s", s->lineshape_ref_signal, br);
    }
    if (s->underground_removal) {
        // The array is not in printing order: entry 2 is the width, 0 and 1 are the region, 3 and
        // 4 the region for the offset correction.
        const double* f = s->underground_filter;
        mv_appendf(out,
                   "Underground removal applied   : filter widht %.1f Hz, region: %.2f - %.2f ppm, region for offset "
                   "correction: %.2f - %.2f ppm%s",
                   f[2], f[0], f[1], f[3], f[4], br);
    }
    if (s->quantify_hsqc) {
        const char* how = s->algorithm_hsqc == 1   ? "pattern line shape integration (automated peak picking)"
                          : s->algorithm_hsqc == 2 ? "pattern line shape integration (user defined peak list)"
                                                   : "pattern area integration";
        mv_appendf(out, "HSQC quantfication            : %s%s", how, br);
    }
    noise_lines(out, s, br);
    // Without identification the selection keeps all compounds, so there is nothing to tell about
    // discarding.
    if (s->identification) discard_line(out, s, br);
    scaling_lines(out, s, br, html != 0);
    if (html) out += "</p>\n";
}

std::string mv_table_text(ProfilingState* s, int kind) {
    std::vector<int> show(static_cast<std::size_t>(s->compounds.count), 1);
    // The columns are chosen once, from spectrum 0, and used for all rows. This relies on
    // mv_write_result_dir asking for tables in modes 0 and 3 alone, where the selection does not
    // depend on the spectrum.
    if (s->spectrum_count > 0) mv_discard_selection(s, 0, show, kind);
    std::string out = "spectrum";
    for (int j = 0; j < s->compounds.count; ++j)
        if (show[static_cast<std::size_t>(j)]) mv_appendf(out, "\t %s", s->compounds.compounds[static_cast<std::size_t>(j)]->name);
    out += "\nppm";
    for (int j = 0; j < s->compounds.count; ++j)
        if (show[static_cast<std::size_t>(j)])
            mv_appendf(out, "\t %f", main_region_centre(*s->compounds.compounds[static_cast<std::size_t>(j)]));
    out += "\n";
    for (int i = 0; i < s->spectrum_count; ++i) {
        out += s->spectrum_names[i];
        for (int j = 0; j < s->compounds.count; ++j) {
            if (!show[static_cast<std::size_t>(j)]) continue;
            ProfilingResultCell* cell = mv_cell(s, i, j);
            const QuantBlock* b = kind == 1 ? mv_quant_block(s, cell) : mv_hsqc_block(cell);
            // Fractions are written unscaled, unlike the percentages of the relative reports: 0.25
            // gives "0.250000". A missing block writes 0, so the row keeps its columns.
            mv_appendf(out, "\t %f", b ? b->relative : 0.0);
        }
        out += "\n";
    }
    return out;
}

int mv_write_text_results(ProfilingState* s, bool* show) {
    const MvResultPaths p = mv_result_paths(s);
    // All three files are tried even when one fails; the failures add up to a negative sum.
    int sum = mv_put_result_file(p.txt, report_text(s, s->report_style, p.txt, true, true));
    // Depends on "mprofile.txt" alone, so a later failure does not clear it; mv_write_result_dir
    // stops on the returned -1 before using it. In style 2 the text is shown even with the HTML
    // report on.
    if (show != nullptr) *show = sum == 0 && !(s->html_report && s->report_style != 2);
    sum += mv_put_result_file(p.macros, report_text(s, 2, p.macros, true, false));
    sum += mv_put_result_file(p.short_txt, report_text(s, 0, p.short_txt, false, false));
    return sum < 0 ? -1 : 0;
}

// --- the directory -----------------------------------------------------------------------------

int mv_write_result_dir(ProfilingState* s) {
    KbCompoundList& list = s->compounds;
    const std::string folder = mv_result_folder(s);
    // Set before the guard, so the state names the marker path even when the run is turned away.
    list.result_file = rd_path(folder, kMvResultMarker);
    if (mv_result_dir_exists(folder.c_str()) && list.overwrite_results == 0) {
        msg_info("result directory already exists\n overwrite is not allowed");
        return -1;
    }
    if (io_make_dirs(folder.c_str(), io_default_mode()) != 0) {
        file_error("Error: can not create folder", folder.c_str());
        return -1;
    }
    file_history_add(folder.c_str(), "Analytical Vantor result directory");
    const MvResultPaths p = mv_result_paths(s);
    int sum = 0;
    // Modes 1 and 2 can keep different compounds in different spectra, which a table with one
    // fixed set of columns cannot show.
    if (s->quantify_1d && (s->discard_mode == 0 || s->discard_mode == 3)) {
        sum += mv_put_result_file(p.table_1d, mv_table_text(s, 1));
        if (s->quantify_hsqc) sum += mv_put_result_file(p.table_2d, mv_table_text(s, 2));
    }
    // A failure only lowers the sum, so the text results are still attempted after a failed
    // workbook. The sum is tested before weights, rules and settings are begun.
    sum += mv_write_workbook(s);
    bool show_report = false;
    sum += mv_write_text_results(s, &show_report);
    if (sum < 0) {
        msg_info("unable to write results to disk");
        return -1;
    }
    char earlier[sizeof s->weights_file];
    // The path is kept because weights_file can name the copy in the result folder while rules and
    // settings are written.
    std::memcpy(earlier, s->weights_file, sizeof earlier);
    if (s->quantification_type != 0) {
        // A copy that answers 0 or less leaves the original path in place, and the run goes on.
        if (io_copy_file(s->weights_file, p.weights.c_str()) > 0)
            std::snprintf(s->weights_file, sizeof s->weights_file, "%s", p.weights.c_str());
    }
    if (mv_rulebase_write(s, p.rules.c_str()) != 0) {
        msg_info("error writing rule base to disk");
        return -1;
    }
    // The answer is held until the weights path has been dealt with, so a failed write does not
    // skip the next step.
    const int setup = mv_setup_write_result(s, p.settings.c_str());
    // Type 1 gets its earlier weights path back; other nonzero types go on naming the copy once it
    // was made.
    if (s->quantification_type == 1) std::memcpy(s->weights_file, earlier, sizeof earlier);
    if (setup != 0) {
        msg_info("error writing metabolites and settings to disk");
        return -1;
    }
    // The text report opens only once the directory is complete: while its
    // window is open every file is already there.
    if (show_report) display_text_file(p.txt.c_str(), -1);
    return 0;
}

int mv_write_result_dir(ShellRecord* window) {
    ProfilingState* s = mv_window_state(shell_viewer_state(window));
    return s ? mv_write_result_dir(s) : -1;
}

// --- checks ----------------------------------------------------------------------------------------

int mv_check_reference_regions(const ProfilingState* s, std::string* message) {
    // Scaling 2 relates to the entire spectrum, so no reference compound has to be usable.
    if (s->scaling == 2) return 0;
    // Tells the two failures apart: it turns true once a quantified region without protons was
    // seen.
    bool quantified = false;
    for (int j = 0; j < s->compounds.count; ++j) {
        const KbCompound* compound = s->compounds.compounds[static_cast<std::size_t>(j)].get();
        if (!compound || compound->kind != 0) continue;
        const KbCompound& c = *compound;
        for (int r = 0; r < std::min(c.region_count, kKbMaxRegions); ++r) {
            if (!c.quantify[r]) continue;
            // One such region in one reference compound is enough. If a reference has two
            // quantified regions with 0 protons each, the loop runs to its end and the message
            // about zero protons is chosen.
            if (c.protons[r] > 0) return 0;
            quantified = true;
        }
    }
    if (message)
        *message = quantified ? "Number of protons zero for all quantification\nareas of reference compound."
                              : "No quantification region defined for reference compound";
    return -1;
}

int mv_classify_spectra(ShellRecord*, ProfilingState* s) {
    const bool nmr = s->nmr_classification && (s->classification_flags & 0x1);
    // The MS part depends on nmr_classification as well; its own bit alone does not start it.
    const bool ms = s->nmr_classification && (s->classification_flags & 0x2);
    if (!nmr && !ms) return 0;
    // Statistics and bucketing run without dialogs while the spectra are
    // classified; their modes are given back afterwards, so that the
    // statistics tool of an interactive session keeps its dialogs.
    const bool stat_quiet = stat_batch_mode() != 0, bucket_quiet = bucket_batch_mode() != 0;
    stat_set_batch_mode();
    bucket_set_batch_mode();
    int r = 0;
    if (nmr && classify_against_model(s, &s->nmr_classifier_location, s->nmr_not_in_model) != 0) r = -1;
    // MS is skipped after an NMR failure, so -2 means that NMR succeeded or was not asked for.
    if (r == 0 && ms && classify_against_model(s, &s->ms_classifier_location, s->ms_classification) != 0) r = -2;
    // A mode is cleared only when it was off on entry, so a batch run that had it on keeps it.
    // Failures above set r and do not return, so the modes are given back after them too.
    if (!stat_quiet) stat_clear_batch_mode();
    if (!bucket_quiet) bucket_clear_batch_mode();
    return r;
}
