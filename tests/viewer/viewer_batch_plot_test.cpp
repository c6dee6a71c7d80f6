/*
 * Checks the pictures that batch mode writes as EMF metafiles, for a molecule and for a contour
 * plot of a 2D spectrum. Each backend takes its file names from a BatchContext and leaves an error
 * code and a reason there on failure, while the open document lives in the shared plot_device().
 * Failure tests therefore look at the return value, the context, a closed device and a folder
 * without metafiles. Success tests parse the written file and look for its text and line records,
 * and the last one starts from a command line instead of calling the backend directly.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/emf_test_reader.h"
#include "common/gui_fixture.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "data/plot_params.h"
#include "data/region.h"
#include "display/contour_plot.h"
#include "display/contour_test_support.h"
#include "display/display_types.h"
#include "display/plot_common.h"
#include "display/w_pl_lib.h"
#include "patterns/pattern.h"
#include "platform/metafile_writer.h"
#include "tools/batch_backends.h"
#include "tools/cmd_lib.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "viewer/Viewer_batch_plot.h"
#include "viewer/Viewer_services.h"
#include "viewer/Viewer_startup.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a new BatchContext and runs with ui_mode 8; the earlier mode is put back
// afterwards.
class BatchPlotTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        old_mode_ = ui_mode;
        ui_mode = 8;  // batch mode: messages go to the log
        context_ = std::make_unique<BatchContext>();
    }
    void TearDown() override {
        // The plot device outlives a single test, so a document left open by a failed check is
        // ended and the device reset before the base class tears down.
        plot_end_document();
        plot_device() = PlotDevice{};
        ui_mode = old_mode_;
        GuiTest::TearDown();
    }
    // Text longer than 191 characters is cut to leave room for the terminator, and the field
    // passed in must hold 192 bytes.
    void set(char* field, const std::string& value) { std::snprintf(field, 192, "%s", value.c_str()); }
    // No metafile, finished or temporary, anywhere in the test folder.
    void expect_no_metafile() {
        // The search finds ".emf" anywhere in a name, so a temporary file with something added
        // after the extension is caught as well.
        for (const auto& e : fs::recursive_directory_iterator(dir_.path()))
            EXPECT_EQ(e.path().filename().string().find(".emf"), std::string::npos) << e.path();
    }
    std::unique_ptr<BatchContext> context_;
    int old_mode_ = 8;
};

// The folder "missing" does not exist, so opening fails and must leave no device context. A path
// that can be opened then fills the plot parameters with offsets of 10 and the full page size, and
// abandoning that document must remove its file.
TEST_F(BatchPlotTest, MetafileThatCannotBeOpened) {
    PlotParams p{};
    testing::internal::CaptureStdout();
    EXPECT_EQ(open_metafile(context_.get(), dir_.file("missing/picture.emf").c_str(), &p), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(context_->error_code, -1);
    EXPECT_STREQ(context_->reason, "metafile cannot be opened");
    EXPECT_FALSE(plot_device().dc);
    PlotParams q{};
    ASSERT_EQ(open_metafile(context_.get(), dir_.file("ok.emf").c_str(), &q), 0);
    EXPECT_EQ(q.x_offset, 10);
    EXPECT_EQ(q.y_offset, 10);
    EXPECT_EQ(q.plot_width, plot_device().page_width);
    EXPECT_EQ(q.plot_height, plot_device().page_height);
    plot_abandon_metafile();
    EXPECT_FALSE(plot_device().dc);
    expect_no_metafile();
}

TEST_F(BatchPlotTest, MoleculeThatCannotBeReadLeavesNoFile) {
    set(context_->input_file, dir_.file("none.mol"));
    set(context_->output_file, dir_.file("mol.emf"));
    EXPECT_EQ(batch_mol_to_emf(context_.get()), -1);
    EXPECT_EQ(context_->error_code, -1);
    EXPECT_STREQ(context_->reason, "Reading molecule from mol file failed");
    EXPECT_FALSE(plot_device().dc);
    expect_no_metafile();
}

TEST_F(BatchPlotTest, VerificationPictureFailures) {
    const std::string spectrum =
        contour_test::write_contour_data_set(dir_.path(), "s", 64, 64, {{30, 30, 5, 100000}});
    ASSERT_FALSE(spectrum.empty());
    // No output name: -1 at once.
    set(context_->input_file, spectrum);
    EXPECT_EQ(batch_plot_verification_emf(context_.get(), nullptr), -1);
    EXPECT_EQ(context_->error_code, -1);
    // A parent that is a regular file.
    const std::string blocker = dir_.write("blocker", "x");
    const std::string below = blocker + "/out/picture.emf";
    set(context_->output_plot_file, below);
    EXPECT_EQ(batch_plot_verification_emf(context_.get(), nullptr), -1);
    EXPECT_EQ(std::string(context_->reason), "Error: Creating  " + below + " failed");

    struct Case {
        std::string input, mol, reason;
    };
    const std::string no_data = contour_test::write_contour_data_set(dir_.path(), "nodata", 64, 64, {});
    // The data file goes but its parameter files stay, so loading the parameters works and opening
    // the data is what fails.
    ASSERT_EQ(::unlink(no_data.c_str()), 0);
    const std::string no_params = dir_.file("nothing/10/pdata/1/2rr");
    const std::string no_mol = dir_.file("absent.mol");
    // Each case gets one step further than the one before: no parameters, then parameters without
    // data, then a complete spectrum with a missing mol file. The context is reset for each, so an
    // old reason cannot pass for the new one.
    for (const Case& c : {Case{no_params, "", "Error: Can't load parameters of " + no_params},
                          Case{no_data, "", "Error: Can't open " + no_data},
                          Case{spectrum, no_mol, "Error: mol file " + no_mol + " does not exist"}}) {
        SCOPED_TRACE(c.reason);
        *context_ = BatchContext{};
        set(context_->input_file, c.input);
        set(context_->mol_file, c.mol);
        const std::string out = dir_.file("made/for/it/picture.emf");
        set(context_->output_plot_file, out);
        testing::internal::CaptureStdout();
        EXPECT_EQ(batch_plot_verification_emf(context_.get(), nullptr), -1);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(context_->error_code, -1);
        EXPECT_EQ(std::string(context_->reason), c.reason);
        EXPECT_TRUE(fs::is_directory(dir_.file("made/for/it")));  // missing parents are made
        EXPECT_FALSE(plot_device().dc);
        expect_no_metafile();
    }
}

// The contour levels are first worked out here from the same reduced data, then the picture is
// written without and with a pattern and the two files are compared.
TEST_F(BatchPlotTest, VerificationPictureOfALargeSpectrum) {
    contour_test::attach_plane_cache();
    const std::string spectrum = contour_test::write_contour_data_set(
        dir_.path(), "big", 1024, 1024, {{400, 500, 40, 2000000}, {700, 300, 30, 1500000}});
    ASSERT_FALSE(spectrum.empty());
    // What the picture shows: the spectrum reduced to 512 x 512.
    SpectrumHeader h{};
    ASSERT_EQ(fb_read(&h, spectrum.c_str()), 0);
    const int fd = io_open_2d_data(&h);
    ASSERT_GE(fd, 0);
    // 1024 points become 512 in each direction, so the buffer below must hold 512 x 512 values.
    // The region counts from 1 and includes its last point.
    h.reduced_size[0] = h.reduced_size[1] = 512;
    const Region all{1, 1024, 1, 1024};
    std::vector<int32_t> shown(512 * 512);
    ASSERT_EQ(get_data_2d(&h, &all, fd, shown, nullptr), 0);
    ::close(fd);
    ContourLevels l;
    ContourColours c;
    contour_levels_above_noise(shown, &l, &c);
    EXPECT_EQ(l.words[0], 17);
    EXPECT_EQ(l.words[1], static_cast<int32_t>(int_array_noise_level(shown.data(), 512 * 512, 3.0)));
    // Each level is 1.1 times the one before, cut to a whole number before the next step: from 100
    // the levels would run 110, 121, 133, the last from 133.1. Multiplying the first level by
    // powers of 1.1 could give other values.
    for (int k = 2; k <= 16; ++k) EXPECT_EQ(l.words[k], static_cast<int32_t>(l.words[k - 1] * 1.1)) << k;
    for (int k = 17; k < 32; ++k) EXPECT_EQ(l.words[k], 0);
    for (int k = 1; k < 32; ++k) EXPECT_EQ(c.words[k], 0);

    const std::string out = dir_.file("pictures/verify.emf");
    set(context_->input_file, spectrum);
    set(context_->output_plot_file, out);
    ASSERT_EQ(batch_plot_verification_emf(context_.get(), nullptr), 0);
    // The device must be closed by now, since the file is parsed next and has to be complete.
    EXPECT_FALSE(plot_device().dc);
    const vexa_test::EmfFile f = vexa_test::emf_parse(vexa_test::read_bytes(out));
    ASSERT_EQ(f.error, "");
    EXPECT_GE(f.of_type(plat::kEmrPolyline16).size(), 2u);  // closed contours around both peaks
    const int page_h = f.header().i32(72);
    bool title = false;
    // In these records offset 44 holds the number of characters and 48 the start of the string,
    // while 36 and 40 hold the reference point. The title is recognised by its text, the
    // spectrum's path.
    for (const auto* r : f.of_type(plat::kEmrExtTextOutW)) {
        if (r->utf16(r->u32(48), r->u32(44)) != spectrum) continue;
        title = true;
        EXPECT_EQ(r->i32(36), 15);
        EXPECT_EQ(page_h - r->i32(40), 1551);
    }
    EXPECT_TRUE(title);

    // With the verified pattern: its box around the first peak, in lines
    // the bare picture does not hold, and the item's name.
    Pattern t{};
    std::snprintf(t.name, sizeof t.name, "%s", "verified");
    t.dim = 2;
    // The smart pointer keeps the pattern for the rest of the test; the calls below borrow it.
    const PatternPtr pattern(pattern_new(&t));
    const float box[4] = {6.4f, 5.8f, 5.4f, 4.8f};
    ASSERT_NE(pattern_add_item(pattern.get(), box, "CH-1"), nullptr);
    const std::string with = dir_.file("pictures/verify_pattern.emf");
    set(context_->output_plot_file, with);
    ASSERT_EQ(batch_plot_verification_emf(context_.get(), pattern.get()), 0);
    const vexa_test::EmfFile g = vexa_test::emf_parse(vexa_test::read_bytes(with));
    ASSERT_EQ(g.error, "");
    bool name = false;
    for (const auto* r : g.of_type(plat::kEmrExtTextOutW)) name = name || r->utf16(r->u32(48), r->u32(44)) == "CH-1";
    EXPECT_TRUE(name);
    // Line, polyline and polygon records are counted together, so the comparison does not depend
    // on which of them draws the box.
    auto lines = [](const vexa_test::EmfFile& e) {
        return e.of_type(plat::kEmrLineTo).size() + e.of_type(plat::kEmrPolyline16).size() +
               e.of_type(plat::kEmrPolygon16).size();
    };
    const std::size_t bare = lines(f);
    const std::size_t marked = lines(g);
    EXPECT_GE(marked, bare + 1);  // the box's outline
}

}  // namespace

// Declared between the two unnamed namespaces because inside one it would name a different
// variable from the C library's.
extern char** environ;

namespace {

// Runs the installed EMF converter; false when it is missing or fails.
bool emf_to_svg(const std::string& emf, const std::string& svg) {
    const char* tool = "/usr/bin/emf2svg-conv";
    if (::access(tool, X_OK) != 0) return false;
    const std::string in = "--input=" + emf, out = "--output=" + svg;
    // The array points into the strings above, which must live until the process is spawned, and
    // the null entry ends the list.
    char* argv[] = {const_cast<char*>(tool), const_cast<char*>(in.c_str()), const_cast<char*>(out.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, tool, nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    // Success needs a normal exit with status 0 and an existing output file, so a converter that
    // ends well without writing anything counts as failed.
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && fs::exists(svg);
}

// The batch command mol_to_emf reaches its backend through the batch table
// and writes a picture of the molecule: one line per bond, the formula.
TEST_F(BatchPlotTest, MolToEmfCommandDrawsTheMolecule) {
    // Both registrations are shared by the whole process. They are put back right after the
    // command and before the first ASSERT, which would leave the test early on failure.
    const ViewerServices old = viewer_services_registered();
    const BatchBackends old_batch = batch_backends_registered();
    viewer_services_register_defaults();
    viewer_batch_register();
    // Three atoms and two single bonds. Hydrogens are not listed, so the expected C2H6O requires
    // them to be filled in: 3 and 2 on the carbons, 1 on the oxygen.
    const std::string mol = dir_.write("ethanol.mol",
                                       "ethanol\n  vexa-test\n\n"
                                       "  3  2  0  0  0  0  0  0  0  0999 V2000\n"
                                       "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                       "    1.3000    0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                       "    2.6000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                       "  1  2  1  0\n  2  3  1  0\nM  END\n");
    const std::string out = dir_.file("ethanol.emf");
    std::vector<std::string> texts = {"prog", "-c", "command=mol_to_emf", "input_file=" + mol, "output_file=" + out};
    // The pointers refer to the strings in texts, so that vector must not change until the command
    // has run. The closing null is not part of the count passed, which is 5.
    std::vector<char*> argv;
    for (auto& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    const int code = run_batch_command(static_cast<int>(texts.size()), argv.data());
    const std::string printed = testing::internal::GetCapturedStdout();
    viewer_services_register(old);
    batch_backends_register(old_batch);
    ASSERT_EQ(code, 0) << printed;
    EXPECT_EQ(printed.find("not available in this build"), std::string::npos) << printed;
    const vexa_test::EmfFile f = vexa_test::emf_parse(vexa_test::read_bytes(out));
    ASSERT_EQ(f.error, "");
    EXPECT_GE(f.of_type(plat::kEmrLineTo).size(), 2u);  // the two bonds
    bool formula = false;
    // A match at position 0 is enough, so the formula may be followed by more text.
    for (const auto* r : f.of_type(plat::kEmrExtTextOutW))
        formula = formula || r->utf16(r->u32(48), r->u32(44)).rfind("C2H6O", 0) == 0;
    EXPECT_TRUE(formula);
    // The skip comes after the checks of the metafile itself, so those run even where the
    // converter is not installed.
    if (::access("/usr/bin/emf2svg-conv", X_OK) != 0) GTEST_SKIP() << "emf2svg-conv not installed";
    const std::string svg = dir_.file("ethanol.svg");
    ASSERT_TRUE(emf_to_svg(out, svg));
    const std::string text = vexa_test::read_file(svg);
    EXPECT_NE(text.find("C2H6O"), std::string::npos);
    EXPECT_NE(text.find("<path"), std::string::npos);
}

}  // namespace
