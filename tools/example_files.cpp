// The installation's example files beyond the two example data sets: the
// command files the batch help names, the inputs the tools point to, a
// small 3D set, a molecule, a 2D pattern and a series of 24 1D spectra in
// two groups with its file list and knowledge base.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "buckets/bucket_batch.h"
#include "buckets/bucket_folder.h"
#include "buckets/bucket_table.h"
#include "data/cpress_lib.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "demo_data.h"
#include "patterns/pattern.h"
#include "peaks/peak_manual.h"
#include "platform/file_replace.h"
#include "profiling/KbFile.h"
#include "profiling/kb_compound.h"
#include "statistics/StatIO.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "forms/batch_context.h"
#include "vuvod/vuvod_reg.h"
#include "viewer/model/Viewer_history.h"

namespace vexa_demo {

namespace {

namespace fs = std::filesystem;

// The error code is not tested, because a folder that could not be made shows when the file does
// not open: the stream is then in a failed state and the flush returns false. An existing file is
// replaced.
bool write_text(const std::string& path, const std::string& text) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

// The acquisition parameters beside the processed data: the experiment
// folder of "<expno>/pdata/<procno>/<file>".
bool write_acquisition(const std::string& data_file, int dimension) {
    // Three steps up from the data file: ".../10/pdata/1/1r" goes to "1", then "pdata", then "10".
    // A path with fewer folders would put the files in the wrong place.
    const fs::path expno = fs::path(data_file).parent_path().parent_path().parent_path();
    const std::string acqus =
        "##TITLE= Parameter file, example data set\n##JCAMPDX= 5.0\n##$NUC1= <1H>\n##$PULPROG= <zg30>\n"
        "##$SOLVENT= <D2O>\n##$SFO1= 400.13\n##$SW= 10.0\n##$TD= 32768\n##$NS= 16\n##END=\n";
    if (!write_text((expno / "acqus").string(), acqus)) return false;
    // Any dimension from 2 up gets the one acqu2s file, so the cube, which is passed as 3, has
    // acqus and acqu2s.
    if (dimension < 2) return true;
    return write_text((expno / "acqu2s").string(),
                      "##TITLE= Parameter file, example data set\n##JCAMPDX= 5.0\n##$NUC1= <1H>\n"
                      "##$SFO1= 400.13\n##$SW= 10.0\n##$TD= 256\n##END=\n");
}

// A 16 x 16 x 16 cube over 10 .. 0 ppm on every axis, one tile, with one
// peak; the reduced parameter files of the three axes.
bool write_cube(const std::string& path) {
    constexpr int kSide = 16;
    const fs::path folder = fs::path(path).parent_path();
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The axes are alike, so the three files share one text. Its "16" for SI and XDIM is written
    // out and has to change together with kSide. SW_p / SF = 4001.3 / 400.13 gives the 10 ppm
    // width, or 0.625 ppm per point.
    for (const char* name : {"procs", "proc2s", "proc3s"})
        if (!write_text((folder / name).string(),
                        "##TITLE= reduced parameter file\n##JCAMPDX= 5.0\n##$BYTORDP= " +
                            std::to_string(io_host_byte_order()) +
                            "\n##$NC_proc= 0\n##$OFFSET= 10.0\n##$SF= 400.13\n##$SI= 16\n##$XDIM= 16\n"
                            "##$SW_p= 4001.3\n##END= \n"))
            return false;
    std::vector<std::int32_t> cube(kSide * kSide * kSide, 100);
    // The last axis runs fastest, so the index is (7 * 16 + 5) * 16 + 9 = 1881. At 0.625 ppm per
    // point from 10 ppm down, the peak lies at 5.625, 6.875 and 4.375 ppm. user_peaks_3d.txt names
    // these same positions, so moving the peak means changing that file too.
    cube[static_cast<std::size_t>((7 * kSide + 5) * kSide + 9)] = 900000;
    {
        // The block closes the file before fb_read opens the same path.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(cube.data()), static_cast<std::streamsize>(cube.size() * 4));
        if (!out.flush()) return false;
    }
    // Contour levels inside the data (the default of a cube lies far above
    // its peak), so that its planes and its 3D view show the peak.
    SpectrumHeader h{};
    // Needs the parameter files and the points on disk, so it comes after both. The header read
    // here goes back through fb_write with only the levels changed.
    if (fb_read(&h, path.c_str()) != 0) return false;
    constexpr std::int32_t kLevels[] = {100000, 200000, 400000, 600000};
    // The four levels lie between the background of 100 and the peak of 900000. Entries 0 to 3
    // take the positive levels and entries 8 to 11 the same values with a minus sign.
    for (std::size_t k = 0; k < std::size(kLevels); ++k) {
        h.display_ints[k] = kLevels[k];
        h.display_ints[k + 8] = -kLevels[k];
    }
    return fb_write(&h) == 0;
}

// 4-methylanisole, whose shifts the example spectra show.
constexpr char kMolecule[] =
    "4-methylanisole\n  example\n\n"
    "  9  9  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    1.4000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.2124    0.7000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.2124   -0.7000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.0000   -1.4000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -1.2124   -0.7000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -1.2124    0.7000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.0000    2.8000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.2124    3.5000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.0000   -2.8000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  2  0\n  2  3  1  0\n  3  4  2  0\n  4  5  1  0\n  5  6  2  0\n  6  1  1  0\n"
    "  1  7  1  0\n  7  8  1  0\n  4  9  1  0\n"
    "M  END\n";

// One box around the methoxy and methyl cross peak of the 2D example.
bool write_pattern(const std::string& path) {
    // Builds a pattern of two items, the methoxy diagonal peak and its cross peak with the methyl
    // group, and turns it into text before writing. The pattern belongs to this function: once it
    // is made, there is no return before pattern_free.
    Pattern* p = pattern_new(nullptr);
    if (!p) return false;
    str_copy_n(p->name, "example_pattern", sizeof p->name);
    p->dim = 2;
    // Each pair is a ppm range, larger value first. Here both axes run 4.0 to 3.6, centred on the
    // diagonal peak at 3.80 that write_examples makes.
    const float methoxy[] = {4.0f, 3.6f, 4.0f, 3.6f};
    // The second pair, 2.5 to 2.1, is centred on the methyl shift at 2.30, so the box holds the
    // cross peak at 3.80 / 2.30.
    const float cross[] = {4.0f, 3.6f, 2.5f, 2.1f};
    pattern_add_item(p, methoxy, "OCH3");
    pattern_add_item(p, cross, "OCH3-CH3");
    Pattern* list[2] = {p, nullptr};
    std::string text;
    // The text is complete in memory before the pattern is freed, and a result other than 1 keeps
    // the file from being written.
    const bool made = pattern_write_all_text(list, 1, &text) == 1;
    pattern_free(p);
    return made && write_text(path, text);
}

// --- the series ------------------------------------------------------------------------

std::string series_name(int i) {
    // Takes a 0-based index and names from 1: 0 gives "sample_01" and 23 gives "sample_24".
    // write_installation_files spells some of these names out, so a new format has to be carried
    // over there.
    char name[16];
    std::snprintf(name, sizeof name, "sample_%02d", i + 1);
    return name;
}

}  // namespace

// Group 1 (samples 1-12) and group 2 (13-24) differ in the heights of
// compounds A and B; compound C moves with the sample's pH; the reference
// line at 0 ppm stays.
std::vector<SeriesSample> series_samples() {
    // The fixed seed makes repeated calls return the same samples, so a caller can compare results
    // with what write_series put into the spectra. The draws are taken in the order a, b, c_shift,
    // c; adding or moving one changes the values that follow.
    std::mt19937 rng(11);
    // Heights vary by up to 10 percent and the shift of compound C by up to 0.02 ppm. That keeps C
    // between 2.43 and 2.47 ppm, inside its knowledge base region of 2.50 to 2.40.
    std::uniform_real_distribution<double> spread(0.9, 1.1), ph(-0.02, 0.02);
    std::vector<SeriesSample> samples;
    for (int i = 0; i < kSeriesCount; ++i) {
        const bool second = i >= kSeriesCount / 2;
        SeriesSample x;
        // Compound A doubles from group 1 to group 2 and B halves. With the 10 percent spread A
        // stays within 5.4e5 to 6.6e5 in group 1 and 1.08e6 to 1.32e6 in group 2, so the groups do
        // not overlap in either compound.
        x.a = (second ? 1.2e6 : 6.0e5) * spread(rng);
        x.b = (second ? 5.0e5 : 1.0e6) * spread(rng);
        x.c_shift = ph(rng);
        x.c = 8.0e5 * spread(rng);
        // The same height in all samples, which makes the line fit to normalise by. For a = 6.0e5,
        // relative_a is (6.0e5 / 3) / (3.0e5 / 9) = 6.
        x.reference = 3.0e5;
        samples.push_back(x);
    }
    return samples;
}

namespace {

// Writes the spectra below root, while the list text names them below named_root, where they will
// lie later. The list is complete only when 0 is returned; on -1 it may hold part of the samples,
// and the spectra written so far stay.
int write_series(const std::string& root, const std::string& named_root, std::string* file_list) {
    *file_list = "FileList\n";
    const std::vector<SeriesSample> samples = series_samples();
    // 10.0 - (-1.5) = 11.5 ppm. It is multiplied by the frequency for write_1d, which divides by
    // it again to get the ppm width.
    const double width = kSeriesOffset - kSeriesLowPpm;
    for (int i = 0; i < kSeriesCount; ++i) {
        const bool second = i >= kSeriesCount / 2;
        const SeriesSample& x = samples[static_cast<std::size_t>(i)];
        // The line at 4.11 ppm stands for one proton and the one at 1.33 ppm for three, hence a
        // third of the height. The positions must agree with the entries in write_knowledge_base,
        // and only C takes the shift of the sample.
        const std::vector<Line1d> lines = {{4.11, x.a / 3}, {3.25, x.b}, {2.45 + x.c_shift, x.c},
                                           {1.33, x.a},     {0.00, x.reference}};
        const std::string path = root + "/" + series_name(i) + "/10/pdata/1/1r";
        // Seeds 100 to 123 give each spectrum its own noise, and the same noise on each run.
        if (write_1d(path, kSeriesPoints, 400.13, width * 400.13, kSeriesOffset, lines,
                     100 + static_cast<unsigned>(i)) != 0 ||
            !write_acquisition(path, 1))
            return -1;
        *file_list += named_root + "/" + series_name(i) + "/10/pdata/1/1r ID=" + std::to_string(second ? 2 : 1) + "\n";
    }
    *file_list += "END\n";
    return 0;
}

// The region of one singlet, 0.05 ppm on each side.
void add_singlet(KbCompound* c, double ppm, int protons, const char* name) {
    // Takes the next free slot and raises the count in one step, so r is the index for all the
    // arrays below.
    const int r = c->region_count++;
    // The larger ppm value goes into x1. A singlet at 4.11 ppm gets 4.16 to 4.06, the borders that
    // regions_1d.txt also lists for it.
    c->region_x1[r] = ppm + 0.05;
    c->region_x2[r] = ppm - 0.05;
    c->protons[r] = protons;
    c->quantify[r] = 1;
    c->identify[r] = 1;
    c->topology[r][r] = 1;
    str_copy_n(c->multip[r], "S", sizeof c->multip[r]);
    str_copy_n(c->region_name[r], name, sizeof c->region_name[r]);
}

// The knowledge base written at path names named in its FILE line: the
// place it will have once it is moved there.
int write_knowledge_base(const std::string& path, const std::string& named) {
    // Builds the compounds in memory and writes them with kb_write_all. If the file is to name
    // another place than the one it is written to, its FILE line is then exchanged in the finished
    // text. Returns 0 on success; the last step passes on the result of replace_file_atomically,
    // so callers should compare with 0.
    KbCompoundList list;
    struct Entry {
        const char* name;
        int kind;
        std::vector<std::pair<double, int>> singlets;
    };
    // Shifts and proton numbers repeat those of the lines in write_series. The proton numbers are
    // also the divisors in the relative_ functions of SeriesSample, so a change here has to be
    // made in all three places.
    const Entry entries[] = {{"Reference", 0, {{0.00, 9}}},
                             {"Compound A", 1, {{4.11, 1}, {1.33, 3}}},
                             {"Compound B", 1, {{3.25, 3}}},
                             {"Compound C", 1, {{2.45, 2}}}};
    for (const Entry& e : entries) {
        std::unique_ptr<KbCompound> c = kb_compound_new();
        if (!c) return -1;
        c->kind = e.kind;
        str_copy_n(c->name, e.name, sizeof c->name);
        for (std::size_t k = 0; k < e.singlets.size(); ++k) {
            // Region names count from 1 within each compound: Compound A gets H1 at 4.11 ppm and
            // H2 at 1.33 ppm.
            const std::string region = "H" + std::to_string(k + 1);
            add_singlet(c.get(), e.singlets[k].first, e.singlets[k].second, region.c_str());
        }
        // The list takes over ownership, so c is empty after this line.
        list.compounds[static_cast<std::size_t>(list.count++)] = std::move(c);
    }
    str_copy_n(list.header.version, "1.0", sizeof list.header.version);
    if (kb_write_all(list, path.c_str(), nullptr) != 0) return -1;
    // Nothing to exchange when the file stays where it was written.
    if (named == path) return 0;
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Must match the line of the writer to the character, including the four blanks after FILE. If
    // the writer prints it in another way, the search fails and the function returns -1 instead of
    // leaving the temporary path in the file.
    const std::string line = "#! FILE    = " + path + "\n";
    const std::size_t at = text.find(line);
    if (at == std::string::npos) return -1;
    text.replace(at, line.size(), "#! FILE    = " + named + "\n");
    return replace_file_atomically(path, text);
}

// The 1D example prepared for a spectra base as the viewer leaves it: its
// compressed companion and the history of that command.
bool prepare_1d(const std::string& path) {
    // Compresses first and records the command only when that worked, so the history does not name
    // a step that failed. Both the return value and error_code of the job have to be 0.
    BatchCompressJob job;
    job.input_path = path;
    job.low_cut_status = 4;
    if (batch_compress_1d(&job) != 0 || job.error_code != 0) return false;
    CommandHistory history;
    return append_command_history(&history, "compress_1d", "low_cut=0") == 0 &&
           write_command_history("command history", "1.0", path.c_str(), &history) == 0;
}

// --- command files -------------------------------------------------------------------------

struct CommandFile {
    // One command file to write: its name within the examples folder and its text. An entry of
    // lines may itself hold several lines, and the last of them carries no line break, because
    // write_command_files adds one after each entry.
    const char* name;
    std::vector<std::string> lines;
};

std::vector<CommandFile> command_files(const std::string& share) {
    // Two folders that differ by one letter: "example" holds the data sets that are read,
    // "examples" the command files and their results. Both start from share, the final place, and
    // not from the folder the files are written to.
    const std::string ex = share + "/example/", out = share + "/examples/results/";
    const std::string one = ex + kExample1d, two = ex + kExample2d, three = ex + kExample3d;
    const std::string series = ex + kSeriesList, mol = ex + kExampleMolecule;
    // One entry that holds five lines, shared by the three 2D commands that need a noise area. 9.8
    // to 8.5 ppm on both axes lies above the highest shift of the 2D example, 7.26 ppm, so no peak
    // is centred there.
    const std::string noise2d = "noise_left_ppm=9.8\nnoise_right_ppm=8.5\nnoise_bottom_ppm=9.8\nnoise_top_ppm=8.5\n"
                                "n_standard_deviation=5";
    // The inputs named below share + "/examples/" are made by write_installation_files, so a
    // renamed file has to be changed there as well. bucket_1d_table covers 9.5 to 0.5 ppm in steps
    // of 0.04, which is 225 buckets; the 2D table has 9 / 0.5 = 18 per axis. match_pos_2d compares
    // the 2D example with itself. multi_integrate_1d normalises to 0.05 .. -0.05 ppm, around the
    // reference line at 0.
    return {
        {"compress_1d.vexa", {"command=compress_1d", "input_file=" + one, "low_cut=0"}},
        {"adv_compress_1d.vexa",
         {"command=advanced_compress_1d", "input_file=" + one, "delete1_left_ppm=5.0", "delete2_left_ppm=0",
          "delete3_left_ppm=0", "delete1_right_ppm=4.5", "delete2_right_ppm=0", "delete3_right_ppm=0",
          "noise_left_ppm=9.8", "noise_right_ppm=8.5", "n_standard_deviation=3", "exclude_solvents=0"}},
        {"compress_2d.vexa", {"command=compress_2d", "input_file=" + two, "low_cut=0"}},
        {"bucket_1d_table.vexa",
         {"command=bucket_1d_table", "input_file=" + series, "output_file=" + out + "bucket_1d_table.txt",
          "left_ppm=9.5", "right_ppm=0.5", "bucket_width=0.04", "exclude1_left_ppm=0", "exclude2_left_ppm=0",
          "exclude3_left_ppm=0", "exclude1_right_ppm=0", "exclude2_right_ppm=0", "exclude3_right_ppm=0",
          "bucket_mode=0", "bucket_scale_mode=0", "bucket_multiplier=1", "bucket_output_format=2",
          "bucket_output_delimiter=2", "normalization_region_left=0", "normalization_region_right=0"}},
        {"bucket_2d_table.vexa",
         {"command=bucket_2d_table", "input_file=" + two, "output_file=" + out + "bucket_2d_table.txt",
          "left_ppm=9.5", "right_ppm=0.5", "top_ppm=0.5", "bottom_ppm=9.5", "exclude1_left_ppm=0",
          "exclude2_left_ppm=0", "exclude3_left_ppm=0", "exclude1_right_ppm=0", "exclude2_right_ppm=0",
          "exclude3_right_ppm=0", "exclude1_bottom_ppm=0", "exclude2_bottom_ppm=0", "exclude3_bottom_ppm=0",
          "exclude1_top_ppm=0", "exclude2_top_ppm=0", "exclude3_top_ppm=0", "bucket_width=0.5",
          "bucket_height=0.5", "bucket_mode=0", "bucket_scale_mode=0", "bucket_multiplier=1",
          "bucket_output_format=2", "bucket_output_delimiter=2"}},
        {"match_pos_2d.vexa",
         {"command=pos_match_2d", "input_file=" + two, "input2_file=" + two, "output_file=" + out + "match_pos_2d.txt",
          "projection_mode=1", "lineshape_mode=1", "noise_mode=1", "ref_noise_mode=1", "exclusion_file=" + share + "/examples/exclusions.txt"}},
        {"match_pos_1d.vexa",
         {"command=pos_match_1d", "input_file=" + one, "input2_file=" + series,
          "output_file=" + out + "match_pos_1d.txt", "projection_mode=1", "lineshape_mode=1", "noise_mode=1",
          "ref_noise_mode=1", "exclusion_file=" + share + "/examples/exclusions.txt"}},
        {"write_to_vuvod.vexa",
         {"command=write_to_vuvod", "input_file=" + one, "vuvod_name=" + out + "example_vuvod",
          "compound=4-methylanisole", "exptype=1H", "overwrite=1"}},
        {"upeak_trans_2.morvena",
         {"command=import_upeaks_2d", "user_peak_file=" + share + "/examples/user_peaks_2d.txt",
          "target_spectrum=" + two}},
        {"upeak_trans_3.morvena",
         {"command=import_upeaks_3d", "user_peak_file=" + share + "/examples/user_peaks_3d.txt",
          "target_spectrum=" + three}},
        {"moltoemf.vexa", {"command=mol_to_emf", "input_file=" + mol, "output_file=" + out + "molecule.emf",
                           "label_type=0"}},
        {"moltosumformula.vexa",
         {"command=mol_to_sumformula", "input_file=" + mol, "output_file=" + out + "sumformula.txt"}},
        {"multi_integrate_1d.vexa",
         {"command=multi_integrate_1d", "input_file=" + series, "output_dir=" + out + "multi_integrate_1d",
          "pattern_file=" + share + "/examples/regions_1d.txt", "normalization_region_left=0.05",
          "normalization_region_right=-0.05"}},
        {"verify_2d_pattern.vexa",
         {"command=verify_2d_pattern", "input_file=" + two, noise2d, "exclusion_file=" + share + "/examples/exclusions.txt",
          "pattern_file=" + share + "/examples/pattern_2d.txt", "mol_file=" + mol,
          "output_file=" + out + "verify_2d_pattern.txt", "output_plot_file=" + out + "verify_2d_pattern.emf",
          "J_coupling=0", "exclude_reference=0", "exclude_solvents=0", "is_wet_solvent=0"}},
        {"special_peakpick_2d.vexa",
         {"command=special_peakpick_2d", "input_file=" + two, noise2d, "exclusion_file=" + share + "/examples/exclusions.txt",
          "output_file=" + out + "special_peakpick_2d.txt", "J_coupling=0"}},
        {"predict_verify_2d_pattern.vexa",
         {"command=predict_verify_2d_pattern", "input_file=" + two, noise2d, "exclude_reference=0",
          "exclude_solvents=0", "is_wet_solvent=0", "exclusion_file=" + share + "/examples/exclusions.txt"}},
        {"predict_2d_pattern.vexa", {"command=predict_2d_pattern", "input_file=" + two}},
    };
}

// Writes into folder, but the comment at the head of each file gives the path below share, so that
// the printed command works after a move. Stops at the first file that fails and leaves the
// earlier ones.
bool write_command_files(const std::string& folder, const std::string& share) {
    for (const CommandFile& f : command_files(share)) {
        std::string text = std::string("# Example command file of the batch mode: viewer -c command_file=") +
                           share + "/examples/" + f.name + "\n";
        for (const std::string& line : f.lines) text += line + "\n";
        if (!write_text(folder + "/" + f.name, text)) return false;
    }
    return true;
}

}  // namespace

// Writes the 1D set, then a 2D set with the same shifts, then the acquisition files of both. The
// first failure ends the run with -1. The shifts at 3.80 and 2.30 ppm are used again by
// write_pattern, user_peaks_2d.txt and write_reference_base, so they have to be changed together.
int write_examples(const std::string& root) {
    // A small molecule's look: a few multiplet-free lines over 10 .. 0 ppm.
    const std::vector<Line1d> lines = {
        {7.26, 2.0e5}, {7.05, 6.0e5}, {6.85, 6.0e5}, {3.80, 1.5e6}, {2.30, 9.0e5}, {1.25, 4.0e5}, {0.00, 3.0e5},
    };
    if (write_1d(root + "/" + kExample1d, 16384, 400.13, 4001.3, 10.0, lines) != 0) return -1;
    // Diagonal and cross peaks of the same shifts.
    std::vector<Peak2d> peaks;
    // Each 1D line becomes a peak with the same shift on both axes, at four times its height.
    for (const Line1d& l : lines) peaks.push_back({l.ppm, l.ppm, l.height * 4});
    // Cross peaks come in pairs mirrored at the diagonal: 7.05 / 6.85 with 6.85 / 7.05, and 3.80 /
    // 2.30 with 2.30 / 3.80.
    peaks.push_back({7.05, 6.85, 1.2e6});
    peaks.push_back({6.85, 7.05, 1.2e6});
    peaks.push_back({3.80, 2.30, 1.5e6});
    peaks.push_back({2.30, 3.80, 1.5e6});
    // In the 64 x 64 tiles the layout check keeps, so viewing it rewrites nothing.
    if (write_2d(root + "/" + kExample2d, 256, 256, 400.13, 4001.3, 10.0, peaks, 7, 64, 64) != 0) return -1;
    return write_acquisition_files(root);
}

// Writes only the small parameter files and does not touch the points, so it can also be run on
// data sets that are already there. If the 1D part fails, the 2D part is not tried.
int write_acquisition_files(const std::string& root) {
    return write_acquisition(root + "/" + kExample1d, 1) && write_acquisition(root + "/" + kExample2d, 2) ? 0 : -1;
}

int write_example_extras(const std::string& root, const std::string& named_root) {
    // Everything is written below root; named is used only for paths that stand inside the files.
    // Without a named_root the two are the same.
    const std::string named = named_root.empty() ? root : named_root;
    if (!write_cube(root + "/" + kExample3d) || !write_acquisition(root + "/" + kExample3d, 3)) return -1;
    // The molecule beside the 2D example is the one its predictions use.
    if (!write_text(root + "/" + kExampleMolecule, kMolecule)) return -1;
    // Goes into the folder of the 2rr file itself, which parent_path gives, and not into the
    // experiment folder.
    if (!write_text(fs::path(root + "/" + kExample2d).parent_path().string() + "/4-methylanisole.mol", kMolecule))
        return -1;
    std::string list;
    // The list is written only after the whole series succeeded, so a list file from this call
    // does not name spectra that are absent.
    if (write_series(root + "/nmr_series", named + "/nmr_series", &list) != 0 || !write_text(root + "/" + kSeriesList, list)) return -1;
    return write_knowledge_base(root + "/" + kSeriesKnowledgeBase, named + "/" + kSeriesKnowledgeBase) == 0 ? 0 : -1;
}

// Runs the bucket table command on the 24 spectra, reads its result back and derives the Y table
// from it. ui_mode is a shared setting that is changed for the time of the run, so failures are
// carried in rc and in empty pointers down to the end instead of returning early; an early return
// would leave the mode changed.
int write_series_table(const std::string& root) {
    const int mode = ui_mode;
    ui_mode = 8;  // no window: failures go into the record, not into dialogs
    const std::string folder = root + "/" + kSeriesTable;
    auto c = std::make_unique<BatchContext>();
    std::vector<std::string> inputs;
    // All paths are stored before the next loop takes pointers to them. Taking them while the
    // vector still grows would leave them dangling, as growth moves the strings. The vector also
    // has to outlive the batch call, which reads the paths through input_list.
    for (int i = 0; i < kSeriesCount; ++i) inputs.push_back(root + "/nmr_series/" + series_name(i) + "/10/pdata/1/1r");
    for (int i = 0; i < kSeriesCount; ++i) {
        c->input_list[i] = inputs[static_cast<std::size_t>(i)].data();
        // Samples 1 to 12 get id 1 and samples 13 to 24 id 2, the same split as the ID values in
        // the file list of write_series.
        c->file_list_ids[i] = i < kSeriesCount / 2 ? 1 : 2;
    }
    c->input_count = kSeriesCount;
    str_copy_n(c->output_dir, folder, sizeof c->output_dir);
    c->left_ppm = 9.5f;
    c->right_ppm = 0.5f;
    c->bucket_width = 0.04f;
    c->bucket_multiplier = 1.0f;
    // A window of 0.05 ppm on each side of the reference line at 0 ppm. Its height is the same in
    // all samples, so dividing by it keeps the differences between the groups.
    c->normalization_region_left = 0.05f;
    c->normalization_region_right = -0.05f;
    int rc = batch_nmr_1d_bucket_table(c.get()) == 0 && c->error_code == 0 ? 0 : -1;
    // The Y table: one column, the group of each spectrum.
    std::unique_ptr<BucketTable> table = rc == 0 ? bucket_table_new() : nullptr;
    // The table is read from these two names, so they must point to the folder the batch run wrote
    // to. If the run failed, table is empty and this step is skipped.
    if (table) {
        str_copy_n(table->location.folder_name, folder, sizeof table->location.folder_name);
        str_copy_n(table->location.file_name, folder + "/bucket_table", sizeof table->location.file_name);
    }
    // Read first, then build: y stays empty if the table is missing, cannot be read or gives no Y
    // table.
    std::unique_ptr<BucketTable> y = table && read_bucket_table(table.get()) == 0 ? y_table_build(*table, 1, true) : nullptr;
    if (y) y_table_location(*table, kSeriesYTable, &y->location);
    // rc may be overwritten here without losing an earlier error, since y exists only if the
    // bucket run succeeded. An empty y gives -1.
    rc = y && write_bucket_table_data(y.get(), &y->location, 0, 0, 0, "Y table of the two groups") == 0 ? 0 : -1;
    ui_mode = mode;
    return rc;
}

int prepare_example_1d(const std::string& root) { return prepare_1d(root + "/" + kExample1d) ? 0 : -1; }

// Files go below write_root, while the paths inside them start from share. The example data sets
// are only named here and not made. The first failure returns -1 and leaves the files written
// before it.
int write_installation_files(const std::string& write_root, const std::string& share) {
    const std::string examples = write_root + "/examples";
    std::error_code ec;
    // The results folder is made first, since the spectra base is created inside it and the
    // command files send their output there.
    fs::create_directories(examples + "/results", ec);
    if (ec || !write_command_files(examples, share)) return -1;
    // The spectra base write_to_vuvod.vexa stores into, made as "Create new"
    // makes one (a base must exist before spectra go into it).
    if (vuvod_create((examples + "/results/example_vuvod").c_str(), 0, 1) != 0) return -1;
    // The names must stay as they are here, because the command files refer to pattern_2d.txt and
    // exclusions.txt.
    if (!write_pattern(examples + "/pattern_2d.txt") || !write_text(examples + "/exclusions.txt", "5.0 4.6 0 0\n"))
        return -1;
    const std::string ex = share + "/example/";
    // The 2D peaks by ppm (w1 w2 name), the 3D peak by ppm (w1 w2 w3 name).
    if (!write_text(examples + "/user_peaks_2d.txt", "# 3.800 3.800 OCH3\n# 2.300 2.300 CH3\n# 3.800 2.300 OCH3-CH3\n") ||
        !write_text(examples + "/user_peaks_3d.txt", "# 5.625 6.875 4.375 P1\n"))
        return -1;
    // N counts the borders and not the regions: the 8 values are four pairs, larger value first.
    // 4.16 / 4.06 and 1.38 / 1.28 hold the lines of Compound A, 3.30 / 3.20 that of B, and the
    // wider 2.55 / 2.40 that of C with its moving shift.
    if (!write_text(examples + "/regions_1d.txt",
                    "# Vexa region file - positions are in PPM\nN= 8\n4.16\n4.06\n3.30\n3.20\n2.55\n2.40\n1.38\n1.28\n"))
        return -1;
    const std::string series = ex + "nmr_series/";
    // Samples 01 and 02 come from group 1 and carry A1, samples 13 and 14 from group 2 and carry
    // A2. All four share the fragment B1.
    if (!write_text(examples + "/Zanthe.txt",
                    "# Example input of the fragment-based verification\nFRAGMENTS\nA1 name=series group 1\n"
                    "A2 name=series group 2\nB1 name=common core\nEND\nFILELIST\nNMR= " +
                        series + "sample_01/10/pdata/1/1r A1 B1\nNMR= " + series + "sample_02/10/pdata/1/1r A1 B1\nNMR= " +
                        series + "sample_13/10/pdata/1/1r A2 B1\nNMR= " + series +
                        "sample_14/10/pdata/1/1r A2 B1\nEND\nEXCLUSIONS\n4.9 4.6 0 0\nEND\n"))
        return -1;
    const std::string mol = ex + kExampleMolecule;
    std::string products = "# Example input of the parallel synthesis\nFILELIST\n";
    // The rows follow the groups: samples 1 and 2 fill A1 and A2 of the panel, samples 13 and 14
    // fill B1 and B2. The column is k % 2 + 1, so k = 2 gives 1.
    const char rows[] = {'A', 'A', 'B', 'B'};
    const int samples[] = {1, 2, 13, 14};
    // The sample numbers count from 1 but series_name takes a 0-based index, hence the - 1.
    for (int k = 0; k < 4; ++k)
        products += "NMR= " + series + series_name(samples[k] - 1) + "/10/pdata/1/1r\nMOL=" + mol + "\nPANEL_ROW=" +
                    rows[k] + "\nPANEL_COL=" + std::to_string(k % 2 + 1) + "\n";
    if (!write_text(examples + "/Psynthesis.txt", products + "END\n")) return -1;
    // The screening of two ligands of the series' knowledge base: a sample
    // of group 1 without and one of group 2 with the competitor.
    if (!write_text(examples + "/screening_input.txt", "NMR1D=" + series + "sample_01/10/pdata/1/1r\nNMR1D_COMP=" +
                                                           series + "sample_13/10/pdata/1/1r\nCOMPOUNDS\nCompound A\n"
                                                           "Compound B\nEND\n"))
        return -1;
    if (write_reference_base(write_root + "/" + kPeakReferenceBase) != 0) return -1;
    // One entry per singlet of the knowledge base, with the same names and shifts, so Compound A
    // appears twice.
    return write_text(write_root + "/example_ppm_list.txt",
                      "# Example ppm list: one compound a line\n"
                      "COMPOUND=\"Compound A\" PPM=1.33 SUMFORMULA=C3H6O3\n"
                      "COMPOUND=\"Compound A\" PPM=4.11 SUMFORMULA=C3H6O3\n"
                      "COMPOUND=\"Compound B\" PPM=3.25 SUMFORMULA=C5H14NO\n"
                      "COMPOUND=\"Compound C\" PPM=2.45 SUMFORMULA=C4H6O4\n"
                      "COMPOUND=\"Reference\" PPM=0.00 SUMFORMULA=C6H16O2SSi\n")
               ? 0
               : -1;
}

namespace {

// Prints the value over the blanks that already fill the buffer; what it does not cover stays as
// padding. 3.9 with "%f" becomes "3.900000", 8 of the 16 bytes. No closing zero is copied, and a
// longer text is cut so that it cannot run into the next slot. The caller must keep offset plus
// slot size within bytes.
void put_slot(std::string& bytes, std::size_t offset, const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    const std::size_t n = std::min(std::strlen(text), static_cast<std::size_t>(kDbaseSlotBytes));
    std::memcpy(bytes.data() + offset, text, n);
}

// The form for whole numbers. The longest 32-bit value, -2147483648, has 11 characters and fits
// the slot.
void put_slot(std::string& bytes, std::size_t offset, int value) {
    const std::string text = std::to_string(value);
    std::memcpy(bytes.data() + offset, text.data(), std::min(text.size(), static_cast<std::size_t>(kDbaseSlotBytes)));
}

// A positive single peak searched inside w1 (ppm, larger first) x w2.
ReferenceBaseEntry single_peak(int id, const char* name, float w1_from, float w1_to, float w2_from, float w2_to) {
    // Fields not set here stay 0 through the initialisers of ReferenceBaseEntry and are still
    // printed, so that each slot of the record holds a number.
    ReferenceBaseEntry e;
    e.ints[0] = 1;   // multiplet size
    e.ints[1] = 1;   // positive peaks
    e.ints[4] = id;  // record id
    e.ints[6] = 1;   // enabled
    e.ints[10] = 1;  // geometry
    e.profile.intensity[0] = 1.0f;
    // Fields 9 to 12 are the search window: the w1 range, then the w2 range.
    e.floats[9] = w1_from;
    e.floats[10] = w1_to;
    e.floats[11] = w2_from;
    e.floats[12] = w2_to;
    e.name = name;
    return e;
}

}  // namespace

// Lays out a header and then records of fixed size, so record r starts at kDbaseHeaderBytes + r *
// kDbaseRecordBytes. With no records only the header is left, with a count of 0.
std::string reference_base_bytes(const std::vector<ReferenceBaseEntry>& records, int mark) {
    // Filled with blanks from the start, which supplies the padding of the slots and of the names.
    // The full size is set here because put_slot writes in place and does not extend the string.
    std::string bytes(kDbaseHeaderBytes + records.size() * kDbaseRecordBytes, ' ');
    put_slot(bytes, 16, mark);
    put_slot(bytes, 32, 7);
    put_slot(bytes, 48, static_cast<int>(records.size()));
    for (std::size_t r = 0; r < records.size(); ++r) {
        const std::size_t base = kDbaseHeaderBytes + r * kDbaseRecordBytes;
        const ReferenceBaseEntry& rec = records[r];
        // The order of the four arrays is their order in the file. Each gives 64 values: slot 130
        // is blocks[2][2], the third intensity, at base + 2080.
        const float* blocks[4] = {rec.profile.w1, rec.profile.w2, rec.profile.intensity, rec.profile.outline_order};
        // 256 slots of 16 bytes end at 4096, where the whole numbers begin. Their 12 slots end at
        // 4288 and the 17 floating-point slots at 4560, where the name starts, so a change in one
        // count moves all the offsets behind it.
        for (int s = 0; s < 256; ++s) put_slot(bytes, base + 16 * s, "%f\n", blocks[s / 64][s % 64]);
        for (int s = 0; s < 12; ++s) put_slot(bytes, base + 4096 + 16 * s, rec.ints[s]);
        for (int s = 0; s < 17; ++s) put_slot(bytes, base + 4288 + 16 * s, "%f", rec.floats[s]);
        // Copied as it is, without a closing zero. A name of 18 characters leaves 14 blanks of its
        // 32 bytes, and a longer one is cut.
        std::memcpy(bytes.data() + base + 4560, rec.name.data(), std::min<std::size_t>(rec.name.size(), 32));
    }
    return bytes;
}

// Each window reaches 0.1 ppm to both sides of its peak: 3.80 gives 3.90 to 3.70 and 2.30 gives
// 2.40 to 2.20. The ids count from 1.
int write_reference_base(const std::string& path) {
    const std::vector<ReferenceBaseEntry> records = {
        single_peak(1, "OCH3 3.80/3.80", 3.90f, 3.70f, 3.90f, 3.70f),
        single_peak(2, "CH3 2.30/2.30", 2.40f, 2.20f, 2.40f, 2.20f),
        single_peak(3, "OCH3-CH3 3.80/2.30", 3.90f, 3.70f, 2.40f, 2.20f),
    };
    return write_text(path, reference_base_bytes(records)) ? 0 : -1;
}

}  // namespace vexa_demo
