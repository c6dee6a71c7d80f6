/*
 * Plots library spectra to PostScript documents, with the fragment patterns and the compound's
 * molecule drawn over them. The entry point settles the overwrite question, the parameter form and
 * the folder once, then walks the spectra and hands the chosen ones to a per-spectrum routine.
 * That routine takes the plot parameters by value, so what a 1D trace changes in them does not
 * reach the next spectrum. The spectrum is drawn first because it sets the region the patterns are
 * placed by; molecule, patterns and page end follow. The plot device is shared state, so a started
 * document has to end before the next one starts.
 */
#include "verification/dov_plot.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "chemistry/mol_manager.h"
#include "data/combichem_records.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "data/plot_params.h"
#include "data/region.h"
#include "display/contour_plot.h"
#include "display/display_lib.h"
#include "display/display_types.h"
#include "display/h_gr_lib.h"
#include "display/multi_window.h"
#include "display/plot_common.h"
#include "display/w_pl_lib.h"
#include "display/window_lib.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_3.h"
#include "patterns/pat_gr_lib.h"
#include "patterns/pattern.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/spectrum_name.h"
#include "verification/dov_io.h"
#include "vuvod/vuvod_lib.h"

namespace {

// Null means the plot device's own plot_contour; dp_plot_2d decides this at each call, so an
// installed replacement takes effect at once.
PatternPlotContour g_contour = nullptr;

constexpr int kMaxCodeWords = 15;

// Ends the started plot document when the spectrum's plot is left, also
// when the spectrum is skipped half-way.
struct DocumentEnd {
    // Not copyable, since the destructor of a copy would end the document a second time.
    DocumentEnd() = default;
    DocumentEnd(const DocumentEnd&) = delete;
    DocumentEnd& operator=(const DocumentEnd&) = delete;
    ~DocumentEnd() { plot_end_document(); }
};

// Owns the open data file of one spectrum.
struct PlotDataFile {
    // -1 stands for no open file, so a failed open needs no special handling in the destructor.
    int fd = -1;
    PlotDataFile() = default;
    PlotDataFile(const PlotDataFile&) = delete;
    PlotDataFile& operator=(const PlotDataFile&) = delete;
    ~PlotDataFile() {
        if (fd >= 0) ::close(fd);
    }
};

// The format must hold exactly one %s. Text beyond 599 characters is cut.
std::string dp_format(const char* format, const std::string& value) {
    char text[600];
    std::snprintf(text, sizeof text, format, value.c_str());
    return text;
}

// Any directory entry counts, subfolders included. A path that is missing or cannot be listed
// gives false, so no overwrite question is asked for it; a missing folder is made later in
// dp_prepare.
bool dp_folder_has_files(const char* path) {
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) return false;
    return std::filesystem::directory_iterator(path, ec) != std::filesystem::directory_iterator();
}

// Steps before the first spectrum: overwrite question, plot parameters and
// the plot path. 0, or -1 to stop.
int dp_prepare(combichem_parameter* p, PlotParams* params, std::int32_t* pens) {
    // Either the overwrite flag or the open mode "w" answers the question in advance.
    const bool overwrite = p->overwrite != 0 || std::strcmp(p->plot_open_mode, "w") == 0;
    if (!overwrite && dp_folder_has_files(p->plot_path) && ask_yes_no("overwrite existing plot files") != 1) {
        char other[sizeof p->plot_path] = "";
        if (ask_file_remembered("new plot path", "plot path", other, sizeof other, nullptr) != 1) return -1;
        // Both buffers have the same size, so the whole block is copied with its terminator. The
        // new path is kept in the caller's parameters and is not itself checked for existing
        // files.
        std::memcpy(p->plot_path, other, sizeof other);
    }
    plot_params_read(params, pens, kPatternPlotParamsFile);
    // The form opens the printer document for its page sizes; every
    // spectrum starts its own document with that printer's settings.
    const int confirmed = edit_plot_parameters(params, nullptr, pens, kPatternPlotParamsFile);
    // Dropped before the answer is looked at, so that a cancelled form leaves no open document
    // behind either.
    plot_abandon_document();
    if (confirmed != 1) return -1;
    if (io_make_dirs(p->plot_path, 0775) != 0) {
        msg_info(dp_format("Error: can't write to %s", p->plot_path).c_str());
        return -1;
    }
    return 0;
}

// Whether the plot option chooses spectrum i.
bool dp_chosen(int option, std::size_t i, const std::string& short_name, const std::vector<std::string>& descriptions,
               const std::vector<int>* verdicts) {
    // Options 3, 4 and 5 map to verdicts 1, -2 and -1. With verdicts {1, -1, -2}, option 4 plots
    // just the third spectrum. A spectrum past the end of the verdicts is not chosen.
    switch (option) {
        case 1: return true;
        case 2: return std::find(descriptions.begin(), descriptions.end(), short_name) != descriptions.end();
        case 3:
        case 4:
        case 5: {
            if (!verdicts || i >= verdicts->size()) return false;
            const int wanted = option == 3 ? 1 : option == 4 ? -2 : -1;
            return (*verdicts)[i] == wanted;
        }
        default: return false;
    }
}

// Starts the document of one spectrum; the refusal is shown. True when started.
bool dp_start(PlotParams* params, const std::string& file) {
    switch (plot_start_printer(params, file.c_str(), "w")) {
        case 0: return true;
        case -1: msg_info("illegal device selected"); return false;
        case -2: msg_info("plot file not writeable"); return false;
        case -3: msg_info("initialization failed"); return false;
        default: return false;
    }
}

// The contour plot of a 2D spectrum from at most 262,144 points. 0 or -1.
int dp_plot_2d(SpectrumHeader* h, int fd, PlotParams* params, Region* region) {
    *region = Region{1, h->SI[0], 1, h->SI[1]};
    int rows = 0, columns = 0;
    if (region_display_reduce(h, region, kPlotReducedPoints, &rows, &columns) != 0) return -1;
    // The size is asked for again because the reduction may have changed the region; the buffer
    // and the data read must agree on these rows and columns.
    region_display_size(h, region, &rows, &columns);
    if (rows < 1 || columns < 1) return -1;
    std::vector<std::int32_t> shown;
    try {
        // A buffer that cannot be allocated skips this one spectrum instead of ending the whole
        // run.
        shown.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns), 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (get_data_2d(h, region, fd, shown, nullptr) != 0) return -1;
    ContourLevels levels;
    ContourColours pens;
    contour_levels_above_noise(shown, &levels, &pens);
    const PatternPlotContour contour = g_contour ? g_contour : plot_contour;
    contour(h, region, -1, shown.data(), rows, columns, &levels, &pens, params);
    return 0;
}

// The trace of a 1D spectrum with its scales and the title. 0 or -1.
int dp_plot_1d(SpectrumHeader* h, PlotParams* params, const char* title, Region* region) {
    if (h->SI[0] < 1) return -1;
    std::vector<std::int32_t> points(static_cast<std::size_t>(h->SI[0]), 0);
    TraceView trace;
    // The trace works on the points buffer owned here, which therefore has to outlive the drawing
    // calls.
    trace.data = points.data();
    const GrRect rect{params->x_offset, params->y_offset, params->plot_width, params->plot_height};
    if (trace_on_2d(nullptr, h, nullptr, &rect, &trace, kTracePlot) < 0) return -1;
    *region = Region{1, 1, trace.first, trace.last};
    // Narrow plots get smaller letters: a width of 3999 gives 0.18, a width of 4000 gives 0.24.
    plot_set_char_height(params->plot_width < 4000 ? 0.18f : 0.24f);
    params->options[kScaleFirstRuler] = 'n';
    params->options[kScaleSecondRuler] = 'y';
    params->options[kScaleGrid] = 'n';
    params->output = kOutputPlot;
    plot_set_origin(params->x_offset, params->y_offset);
    display_draw_scales(h, region, params);
    // Placed relative to the origin set above, 0.25 cm over the top edge of the plot.
    plot_text(title, 0, params->plot_height + plot_cm_to_dev_y(0.25f));
    return 0;
}

// The compound's molecule in the upper left third of the plot. 0 when
// drawn or when there is none, -1 when its file cannot be read.
int dp_plot_molecule(const std::string& path, const PlotParams& params) {
    char name[kVuvodPathSize] = "";
    // A path without a data set name, or a compound without a molecule file, is no error: the plot
    // goes on without a molecule.
    if (data_path_parts(path.c_str(), name) != 0) return 0;
    char found[kVuvodPathSize] = "";
    if (find_file_in_parent_dirs(path.c_str(), (std::string(name) + ".mol").c_str(), found) != 0) return 0;
    MoMolManager* mol = mol_manager_new();
    if (!mol) return -1;
    std::printf("mol file = %s\n", found);
    if (mol_read_coordinates(mol, found) < 0) {
        mol_manager_free(mol);
        return -1;
    }
    // The box is a third of the plot each way, its lower edge 200 units below the upper third.
    // With a height of 3000 it starts 1800 above the offset and ends at 2800.
    const int w = params.plot_width / 3, hh = params.plot_height / 3;
    mol_scale_all(mol, static_cast<float>(w), 1.0f);
    simple_plot_mol(mol, params.x_offset, params.y_offset + 2 * hh - 200, w, hh);
    mol_manager_free(mol);
    return 0;
}

// Every pattern over the spectrum, those named in the structure code marked.
void dp_plot_patterns(const SpectrumHeader* h, const Region* region, const PlotParams& params, const std::string& code,
                      std::span<Pattern* const> patterns) {
    plot_select_font(3);
    plot_set_char_height(0.15f);
    std::vector<std::string> words = split_words(code);
    // Words after the fifteenth are dropped, so a pattern named only there is drawn unmarked.
    if (words.size() > kMaxCodeWords) words.resize(kMaxCodeWords);
    // One mark per pattern at the same index; null patterns keep their slot with mark 0 so that
    // the two arrays stay parallel.
    std::vector<std::int32_t> marks(patterns.size(), 0);
    for (std::size_t k = 0; k < patterns.size(); ++k)
        marks[k] = patterns[k] && name_list_index(words, patterns[k]->name) >= 0 ? 1 : 0;
    PatternDrawOptions options;
    options.show_pattern_name = 1;
    options.show_1d_labels = 1;
    const GrRect rect{params.x_offset, params.y_offset, params.plot_width, params.plot_height};
    draw_patterns(h, region, &rect, patterns.data(), static_cast<int>(patterns.size()), &options, marks.data(), 0, 1);
}

// One spectrum's document: plot, molecule, patterns, page. A spectrum that
// cannot be plotted ends its document where it stopped.
void dp_plot_spectrum(PlotParams params, const std::string& path, const std::string& file, const std::string& title,
                      const std::string& code, std::span<Pattern* const> patterns) {
    if (!dp_start(&params, file)) return;
    // Declared after the successful start, so a refused start ends nothing, while each return
    // below closes the document.
    DocumentEnd end;
    // Every document starts in the plot parameters' font, whatever the one
    // before ended with.
    plot_select_font(params.font_type);
    plot_set_char_height(params.font_size);
    SpectrumHeader h{};
    if (fb_read(&h, path.c_str()) != 0) return;
    std::snprintf(params.title, sizeof params.title, "%s", title.c_str());
    Region region{};
    if (h.dim_code == 2) {
        // Lives in this block alone, so the data file is closed before the molecule and the
        // patterns are drawn.
        PlotDataFile data;
        data.fd = io_open_2d_data(&h);
        if (data.fd < 0 || dp_plot_2d(&h, data.fd, &params, &region) != 0) return;
    } else if (dp_plot_1d(&h, &params, title.c_str(), &region) != 0) {
        return;
    }
    if (dp_plot_molecule(path, params) != 0) return;
    dp_plot_patterns(&h, &region, params, code, patterns);
    plot_new_page();
}

}  // namespace

// Returns the former value so that a caller can put it back afterwards; null restores the default.
PatternPlotContour combichem_plot_contour_install(PatternPlotContour contour) {
    const PatternPlotContour old = g_contour;
    g_contour = contour;
    return old;
}

int combichem_plot_patterns(combichem_parameter* parameters, const std::vector<std::string>& spectra,
                            const std::vector<std::string>& codes, std::span<Pattern* const> patterns,
                            const std::vector<int>* verdicts) {
    if (!parameters) return -1;
    PlotParams params{};
    std::int32_t pens[kPlotPenCount] = {};
    if (dp_prepare(parameters, &params, pens) != 0) return -1;
    // The reference spectra that plot option 2 looks for. Descriptions that are empty or start
    // with a blank or control character are left out; the unsigned cast keeps characters above 127
    // from counting as negative.
    std::vector<std::string> descriptions;
    for (const Pattern* pattern : patterns)
        if (pattern && static_cast<unsigned char>(pattern->description[0]) > ' ')
            descriptions.emplace_back(pattern->description);
    // Skipped spectra still advance i, which keeps codes and verdicts matched to their spectrum. A
    // spectrum past the end of codes gets an empty code.
    for (std::size_t i = 0; i < spectra.size(); ++i) {
        char short_name[kVuvodPathSize] = "";
        if (spectrum_short_name(spectra[i].c_str(), short_name) != 0) continue;
        if (!dp_chosen(parameters->plot_option, i, short_name, descriptions, verdicts)) continue;
        const std::string code = i < codes.size() ? codes[i] : "";
        const std::string title = std::string(" ") + short_name + "  " + code;
        const std::string file = std::string(parameters->plot_path) + "/" + short_name + ".ps";
        dp_plot_spectrum(params, spectra[i], file, title, code, patterns);
    }
    plot_end_document();
    return 0;
}
