// Batch pictures: molecule and pattern-verification metafiles.
#include "viewer/Viewer_batch_plot.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "chemistry/mol2sum.h"
#include "chemistry/mol_manager.h"
#include "chemistry/msInterface.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "data/plot_params.h"
#include "data/region.h"
#include "display/contour_plot.h"
#include "display/display_types.h"
#include "display/h_gr_lib.h"
#include "display/plot_common.h"
#include "display/w_pl_lib.h"
#include "patterns/pat_gr_lib.h"
#include "tools/cmd_lib.h"
#include "viewer/Viewer_services.h"
#include "toolkit/l_proc_lib.h"

namespace {

// Shown points of the verification picture.
constexpr int kVerificationPoints = 262144;
constexpr float kMolCharHeight = 0.5f;

// Result code -1 and the reason text; -1.
int fail(BatchContext* c, const char* format, const char* name = nullptr) {
    // A null format sets the code but leaves the reason text as it was. The result is -1 in each
    // case, so callers can return it directly.
    c->error_code = -1;
    if (format) std::snprintf(c->reason, sizeof c->reason, format, name ? name : "");
    return -1;
}

// The same after the metafile was opened: nothing is left at its path.
int fail_open(BatchContext* c, const char* format, const char* name = nullptr) {
    plot_abandon_metafile();
    return fail(c, format, name);
}

// Owns a molecule viewer block for one picture.
struct MolBlock {
    // The block may be null, so users test m before reading into it. Copying is ruled out because
    // two owners would free the same block.
    MoMolManager* m = mol_manager_new();
    ~MolBlock() { mol_manager_free(m); }
    MolBlock() = default;
    MolBlock(const MolBlock&) = delete;
    MolBlock& operator=(const MolBlock&) = delete;
};

// Owns an open data file.
struct DataFile {
    // -1 means nothing is open. The destructor closes the file on each way out of read_spectrum,
    // its error returns included.
    int fd = -1;
    ~DataFile() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads the spectrum of the picture at no more than 262,144 shown points.
int read_spectrum(BatchContext* c, SpectrumHeader& h, Region& region, std::vector<int32_t>& shown, int& rows,
                  int& columns) {
    // Expects the metafile to be open already, since each failure here abandons it; the caller
    // then only has to return -1.
    const char* path = c->input_file;
    if (fb_read(&h, path) != 0) return fail_open(c, "Error: Can't load parameters of %s", path);
    DataFile file;
    file.fd = io_open_2d_data(&h);
    if (file.fd < 0) return fail_open(c, "Error: Can't open %s", path);
    // The whole spectrum, counted from 1: sizes 1024 and 2048 give the region 1..1024 by 1..2048.
    region = Region{1, h.SI[0], 1, h.SI[1]};
    if (region_display_reduce(&h, &region, kVerificationPoints, &rows, &columns) != 0 || rows < 1 || columns < 1)
        return fail_open(c, "Error: Reading from %s failed", path);
    try {
        // Both factors are widened before multiplying, so the product is not formed in int.
        shown.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns), 0);
    } catch (const std::bad_alloc&) {
        return fail_open(c, "Error: Reading from %s failed", path);
    }
    if (get_data_2d(&h, &region, file.fd, shown, nullptr) != 0) return fail_open(c, "Error: Reading from %s failed", path);
    return 0;
}

// The molecule of mol_file in the upper left third of the plot area.
int draw_molecule_third(BatchContext* c, const PlotParams& p) {
    // file_exists reports an existing file with 0. A missing or unreadable molecule fails the
    // whole picture.
    if (file_exists(c->mol_file) != 0) return fail_open(c, "Error: mol file %s does not exist", c->mol_file);
    MolBlock mol;
    if (!mol.m || mol_read_coordinates(mol.m, c->mol_file) < 0) return fail_open(c, "Error: Can't load %s ", c->mol_file);
    // Device y grows upwards here. With offset 10 and height 3000 the box starts at 10 + 2000 -
    // 100 = 1910 and is 1000 high, so it sits 100 units below the top edge.
    const int x = p.x_offset, y = p.y_offset + 2 * (p.plot_height / 3) - 100;
    const int w = p.plot_width / 3, h = p.plot_height / 3;
    mol_scale_all(mol.m, static_cast<float>(w), 1.0f);
    simple_plot_mol(mol.m, x, y, w, h);
    char formula[128];
    double mass = 0.0, mono = 0.0;
    int charge = 0;
    // Without a sum formula the picture simply goes without this text, whereas batch_mol_to_emf
    // treats the same case as an error.
    if (mol_sum_formula(c->mol_file, 0, formula, &mass, &mono, &charge) == 0) {
        char text[256];
        std::snprintf(text, sizeof text, "%s   %-7.2f g/mol", formula, mass);
        const int cw = plot_cm_to_dev_x(static_cast<float>(plot_char_width()));
        plot_text_at(text, x + w, y - 3 * cw);
    }
    return 0;
}

// The verified pattern over the spectrum on the plot rectangle: its items
// with their names, each item in its own colour, nothing else.
void draw_verified_pattern(const SpectrumHeader& h, const Region& region, const PlotParams& p,
                           const Pattern* pattern) {
    PatternDrawOptions options;
    options.show_item_names = 1;
    options.item_colours = 1;
    const GrRect rect{p.x_offset, p.y_offset, p.plot_width, p.plot_height};
    // Drawing only reads the pattern.
    Pattern* const list[2] = {const_cast<Pattern*>(pattern), nullptr};
    // The list holds one pattern followed by a null entry, and the count passed is 1.
    draw_patterns(&h, &region, &rect, list, 1, &options, nullptr, 0, 1);
}

}  // namespace

// Missing parameters are reported like a metafile that cannot be opened. Without a context there
// is nowhere to put the reason, and only -1 is returned.
int open_metafile(BatchContext* context, const char* path, PlotParams* params) {
    GrRect rect{};
    if (!context || !params || plot_open_metafile(&rect, path) != 0) {
        if (context) fail(context, kBatchMetafileFailed);
        return -1;
    }
    params->x_offset = rect.x;
    params->y_offset = rect.y;
    params->plot_width = rect.w;
    params->plot_height = rect.h;
    return 0;
}

// The metafile is opened before the molecule is read, so each later failure has to go through
// fail_open to remove it.
int batch_mol_to_emf(BatchContext* context) {
    if (!context) return -1;
    BatchContext* c = context;
    PlotParams p{};
    p.orientation = 'p';
    p.output = kOutputPlot;
    if (open_metafile(c, c->output_file, &p) != 0) return -1;
    // The entry the batch run took from the input list (the input file
    // itself when no entry was taken).
    const char* molfile = c->current_input[0] != '\0' ? c->current_input : c->input_file;
    MolBlock mol;
    if (!mol.m || mol_read_coordinates(mol.m, molfile) < 0) return fail_open(c, kBatchMolReadFailed);
    mol_scale_all(mol.m, static_cast<float>(p.plot_width), 1.0f);
    plot_select_font(0);
    plot_set_char_height(kMolCharHeight);
    simple_plot_mol(mol.m, p.x_offset, p.y_offset, p.plot_width, p.plot_height);
    char formula[128];
    double mass = 0.0, mono = 0.0;
    int charge = 0;
    const int code = mol_sum_formula(molfile, 0, formula, &mass, &mono, &charge);
    // The error text is passed as an argument and not as the format, so a percent sign in it is
    // printed as it is.
    if (code != 0) return fail_open(c, "%s", ms_error_text(code));
    char text[256];
    // The mass is left-aligned in 7 places: 180.156 becomes "180.16" and one blank, followed by
    // the blank before the unit.
    std::snprintf(text, sizeof text, "%s   %-7.2f g/mol", formula, mass);
    plot_move_to(10, 10);
    plot_text_here(text);
    plot_close_metafile();
    return 0;
}

// Draws from back to front: contours, title, molecule, then the pattern on top. The output path is
// checked and its folder made before the metafile is opened, so up to there plain fail is enough.
int batch_plot_verification_emf(BatchContext* context, const Pattern* pattern) {
    if (!context) return -1;
    BatchContext* c = context;
    // An empty output path gives result code -1 without a new reason text.
    if (c->output_plot_file[0] == '\0') return fail(c, nullptr);
    const std::filesystem::path parent = std::filesystem::path(c->output_plot_file).parent_path();
    std::error_code ec;
    // A file name without a folder has an empty parent, and nothing is created. After creation the
    // folder is tested again, so a path that still is no directory is reported.
    if (!parent.empty() && !std::filesystem::is_directory(parent, ec)) {
        std::filesystem::create_directories(parent, ec);
        if (ec || !std::filesystem::is_directory(parent, ec)) return fail(c, "Error: Creating  %s failed", c->output_plot_file);
    }
    PlotParams p{};
    p.orientation = 'l';
    p.output = kOutputPlot;
    if (open_metafile(c, c->output_plot_file, &p) != 0) return -1;
    SpectrumHeader h{};
    Region region{};
    std::vector<int32_t> shown;
    int rows = 0, columns = 0;
    // The reason is already set and the metafile abandoned when this fails. The molecule step
    // below behaves the same way.
    if (read_spectrum(c, h, region, shown, rows, columns) != 0) return -1;
    ContourLevels levels;
    ContourColours colours;
    // The levels come from the same reduced points that are plotted, so they fit what is shown and
    // not the full data.
    contour_levels_above_noise(shown, &levels, &colours);
    plot_contour(&h, &region, -1, shown.data(), rows, columns, &levels, &colours, &p);
    const int char_height = plot_cm_to_dev_y(static_cast<float>(plot_char_height()));
    const std::string title(h.path, strnlen(h.path, sizeof h.path));
    // One character height above the plot rectangle, which keeps the title clear of the contours.
    plot_text_at(title.c_str(), p.x_offset + 5, p.y_offset + p.plot_height + char_height);
    if (c->mol_file[0] != '\0' && draw_molecule_third(c, p) != 0) return -1;
    if (pattern) draw_verified_pattern(h, region, p, pattern);
    plot_close_metafile();
    // Success is recorded only after the metafile has been closed.
    c->error_code = 0;
    return 0;
}
