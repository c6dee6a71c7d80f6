// Peak lists written as text tables and XEASY files, and the table of the
// biggest peak of a region over a series of 1D spectra.
#include "peaks/Viewer_peak_export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "forms/forms_fixture.h"
#include "peaks/Viewer_peak.h"
#include "toolkit/WMenu.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/prompts.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

// Builds peaks and spectrum headers in memory, writes them as text tables and XEASY lists, and
// compares the result with the expected text. The later tests run the same exports, and the table
// of biggest peaks, through their menu entries on objects in a test window. There the output file
// comes from g_answer_file through a replaced prompt, and the dialogs are answered by steps that
// must be queued before the command, in the order it asks. Files go into a temporary directory,
// and user, host and, where whole texts are compared, the time are fixed.
PeakRecord ex_peak(float w1, float w2, double intensity, double volume, const char* name, float w3 = 0.0f) {
    PeakRecord p{};
    p.w1 = w1;
    p.w2 = w2;
    p.w3 = w3;
    p.intensity = intensity;
    p.volume = volume;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    return p;
}

// Sets axis a (1-based) so that point p0 shows value v0 at step s ppm per
// point over si points.
void set_axis(SpectrumHeader& h, int a, int si, double step, double p0, double v0) {
    h.SI[a - 1] = si;
    h.width[a - 1] = static_cast<float>(si * step);
    // Values fall as points rise, and low_edge is the value at the far end. With 512 points of
    // 0.01, point 10 at 8.5 gives 8.5 + 0.1 - 5.12 = 3.48, so the axis starts at 8.6 and reaches
    // 8.5 after ten points.
    h.low_edge[a - 1] = static_cast<float>(v0 + p0 * step - si * step);
}

std::string write_to_string(const std::function<void(std::FILE*)>& write) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* f = ::open_memstream(&text, &size);
    write(f);
    // The text and its size are only settled once the stream is flushed or closed, so they are
    // read after this. The buffer belongs to the caller and is freed below.
    std::fclose(f);
    std::string out(text, size);
    std::free(text);
    return out;
}

// Empty lines inside the text are kept, but the newline at its end does not add one: "a\n\n" gives
// "a" and "".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// Compares whole lines, blanks included, so it also checks the column widths. Where the line
// stands is not checked.
bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

// A 1D data set on disk whose procs holds NC_proc 2; its header in memory.
SpectrumHeader nc2_header(const vexa_test::TempDir& dir) {
    SpectrumHeader h{};
    const std::string path = dir.path() + "/demo/3/pdata/1/1r";
    // The directories have to exist before the parameter files are written into them.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
    h.BYTORDP = static_cast<std::uint32_t>(io_host_byte_order());
    h.SF[0] = 400.0f;
    h.SI[0] = 16384;
    h.width[0] = 16.384f;
    EXPECT_EQ(par_write_reduced(&h), 0);
    const std::string procs = std::filesystem::path(path).parent_path().string() + "/procs";
    std::string text = vexa_test::read_file(procs);
    const std::size_t at = text.find("##END=");
    EXPECT_NE(at, std::string::npos);
    // Put ahead of the end mark, so that the entry still belongs to the parameter list.
    if (at != std::string::npos) text.insert(at, "##$NC_proc= 2\n");
    // The temporary stream closes at the end of this statement, so the changed procs is on disk
    // before the header is returned.
    std::ofstream(procs, std::ios::trunc) << text;
    h.DataTypeCode = kDataNmr;
    h.dim_code = 1;
    // Both axes get the same scale, with point 1234.6 at 7.2603 ppm.
    for (int a = 1; a <= 2; ++a) set_axis(h, a, 16384, 0.001, 1234.6, 7.2603);
    return h;
}

class PeakTextExport : public ::testing::Test {
protected:
    void SetUp() override {
        // The head of the table names the user, the host and the date. Fixed values make it
        // possible to compare the whole text.
        text_header_identity_override("tester", "host1");
        time_string_override("Mon 2026-01-05 10:00:00");
    }
    void TearDown() override {
        text_header_identity_override(nullptr, nullptr);
        time_string_override(nullptr);
    }
    vexa_test::TempDir dir_;
};

TEST_F(PeakTextExport, OneDimensionalBlockWithTheScaledIntensity) {
    SpectrumHeader h = nc2_header(dir_);
    const PeakRecord p = ex_peak(0.0f, 1234.6f, 5000.0, 12.4, "H3");
    // The writer also prints the sum of the integrals to standard output. It is captured to check
    // it and to keep it out of the test log.
    testing::internal::CaptureStdout();
    const std::string text = write_to_string([&](std::FILE* f) { EXPECT_EQ(write_peak_list_text(f, &h, &p, 1), 0); });
    const std::string out = testing::internal::GetCapturedStdout();
    // NC_proc 2 means a factor of 2 to the power 2, so the intensity 5000 is written as 20000. The
    // position shows 7.2603 as 7.260 with the point cut to 1234, not rounded to 1235.
    const std::string expected = std::string("! TITLE = Peak list output (VEXA Sun Oct 11 08:55:05 2009)\n") +
                                 "! DATE  = Mon 2026-01-05 10:00:00\n! USER  = tester\n! HOST  = host1\n!\n" +
                                 "! Peak list\n! spectrum: " + h.path + "\n!\n" +
                                 "! Intensities and volumes are corrected for NC_Proc\n"
                                 "! i.e. they have been multiplied by 4.000000\n\n" +
                                 "                   w   intensity      volumes  annotation\n" +
                                 "      7.260 (  1234)       20000           12  H3\n\n\n";
    EXPECT_EQ(text, expected);
    EXPECT_NE(out.find("sum of all peak integrals = 12.400000\n"), std::string::npos) << out;
}

TEST_F(PeakTextExport, TwoDimensionalRowsWithFitDistancesAndOtherDimensions) {
    SpectrumHeader h{};
    std::snprintf(h.path, sizeof h.path, "%s", dir_.file("none/2rr").c_str());
    h.DataTypeCode = kDataNmr;
    h.dim_code = 2;
    // With this bit set and both distances filled in, the table has the columns di and dv. The 1D
    // block above does not set it and has neither.
    h.status_bits = 1u << 21;
    set_axis(h, 1, 1024, 0.1, 301.7, 120.5);
    set_axis(h, 2, 1024, 0.005, 801.2, 8.25);
    // The name holds a format sequence on purpose. It has to come out unchanged, which fails if it
    // is ever used as a format string.
    PeakRecord p = ex_peak(301.7f, 801.2f, 1500.0, 3000.0, "N5%s");
    p.idistance = 0.5;
    p.vdistance = 1.25;
    std::vector<std::string> lines =
        lines_of(write_to_string([&](std::FILE* f) { write_peak_list_text(f, &h, &p, 1); }));
    EXPECT_TRUE(has_line(lines, "                 w1                 w2   intensity      volumes     di     dv  annotation"));
    EXPECT_TRUE(has_line(lines, "    120.500 (  301)      8.250 (  801)        1500         3000   0.50   1.25  N5%s"));
    // Without NMR data and with a dimension code of 3 only the comment lines.
    h.DataTypeCode = 0;
    // The 3D tables in these tests use dimension code 4, so 3 does not stand for three dimensions.
    h.dim_code = 3;
    lines = lines_of(write_to_string([&](std::FILE* f) { write_peak_list_text(f, &h, &p, 1); }));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "!");
    // A match at position 0 means that the line starts with the comment sign, so no table row got
    // through.
    for (const std::string& l : lines) EXPECT_EQ(l.rfind("!", 0), 0u) << l;
}

TEST_F(PeakTextExport, XeasyNamesTheAxesByFrequencyAndWritesThreeDimensionsOnly) {
    SpectrumHeader h{};
    h.DataTypeCode = kDataNmr;
    // Code 4 is the three-dimensional case, the one for which a list is written.
    h.dim_code = 4;
    // The names follow from the ratios to the highest frequency: 60.81 / 600.13 is about 0.101,
    // which is nitrogen, and 150.90 / 600.13 about 0.251, which is carbon. The highest itself
    // becomes HN.
    h.SF[0] = 600.13f;
    h.SF[1] = 60.81f;
    h.SF[2] = 150.90f;
    set_axis(h, 1, 512, 0.01, 10.0, 8.5);
    set_axis(h, 2, 512, 0.1, 20.0, 120.25);
    set_axis(h, 3, 512, 0.1, 30.0, 55.125);
    // Axes count from 1, so both 0 and 4 fall outside the three axes and give a question mark
    // instead of a read past the arrays.
    EXPECT_STREQ(xeasy_axis_name(&h, 0), "?");
    EXPECT_STREQ(xeasy_axis_name(&h, 4), "?");
    const PeakRecord p = ex_peak(10.0f, 20.0f, 1.0, 20000.0, "", 30.0f);
    const std::string text = write_to_string([&](std::FILE* f) { EXPECT_EQ(write_xeasy_peaks(f, &h, &p, 1), 0); });
    // The row carries the positions in ppm and the volume, 20000 as 2.000E+04. The intensity of
    // 1.0 does not appear in it.
    EXPECT_EQ(text, "# Number of dimensions 3\n#INAME 1 HN\n#INAME 2 N\n#INAME 3 C\n\n"
                    "     1   8.500 120.250  55.125 1 U   2.000E+04  0.000E+00 e 0     0     0     0\n");
    // For two dimensions nothing is written, not even the head lines.
    h.dim_code = 2;
    EXPECT_EQ(write_to_string([&](std::FILE* f) { write_xeasy_peaks(f, &h, &p, 1); }), "");
}

TEST(BiggestPeakInRange, BoundsZeroIntensitiesAndTies) {
    std::vector<std::int32_t> data(100, 0);
    data[40] = 900;
    // Peak "b" has no intensity of its own and, at 39.6, takes the value of data[40]. Peak "d" is
    // the highest of all but lies outside the range.
    std::vector<PeakRecord> peaks = {ex_peak(0, 10.0f, 500, 0, "a"), ex_peak(0, 39.6f, 0, 0, "b"),
                                     ex_peak(0, 60.0f, 900, 0, "c"), ex_peak(0, 80.0f, 2000, 0, "d")};
    // Both bounds included; the zero peak takes 900 from point 40 and wins
    // the tie against the later peak.
    EXPECT_EQ(biggest_peak_in_range(peaks.data(), 4, 10, 60, data.data(), 100), 1);
    // The value read from the data is stored in the peak itself, so the search changes the list it
    // is given.
    EXPECT_EQ(peaks[1].intensity, 900.0);
    // Reversed bounds are not swapped; they simply match no peak. Callers have to pass the lower
    // point first.
    EXPECT_EQ(biggest_peak_in_range(peaks.data(), 4, 60, 10, data.data(), 100), -1);  // reversed
    EXPECT_EQ(biggest_peak_in_range(peaks.data(), 4, 61, 79, data.data(), 100), -1);
    std::vector<PeakRecord> zero = {ex_peak(0, 5.0f, 0, 0, "z")};
    // The data are 0 at this point too, and a peak that stays at 0 is never reported as the
    // biggest.
    EXPECT_EQ(biggest_peak_in_range(zero.data(), 1, 1, 10, data.data(), 100), -1);
}

// --- the menu commands ----------------------------------------------------------------------

std::string g_answer_file;
// Stands in for the output file dialog. An empty g_answer_file plays a cancelled dialog: it
// returns 0 and leaves the name untouched.
int answer_output_file(const char*, char* name, int length, int*, int) {
    if (g_answer_file.empty()) return 0;
    std::snprintf(name, static_cast<std::size_t>(length), "%s", g_answer_file.c_str());
    return 1;
}

// Walks the menu up to the entry with a null label and calls the first one that has this label and
// a handler. True means that the handler was called, not that the command succeeded.
bool run_entry(const char* label, void* shell) {
    for (MenuEntry* e = peak_analysis_menu(); e != nullptr && e->label != nullptr; ++e) {
        if (std::strcmp(e->label, label) != 0 || e->handler == nullptr) continue;
        e->handler(nullptr, shell, reinterpret_cast<void*>(e->argument));
        return true;
    }
    return false;
}

class PeakExportCommands : public mouse_test::MouseWindowTest {
protected:
    void SetUp() override {
        MouseWindowTest::SetUp();
        saved_ = prompts_registered();
        // Starts from the registered table, so only the output file prompt is replaced and the
        // others keep working.
        PromptTable t = saved_;
        t.ask_output_file = &answer_output_file;
        prompts_register(t);
        g_answer_file = dir_.file("out/peaks.txt");
        text_header_identity_override("tester", "host1");
    }
    void TearDown() override {
        text_header_identity_override(nullptr, nullptr);
        // Puts the saved prompts back before the base class tears down, so later tests do not get
        // the fixed answer.
        prompts_register(saved_);
        MouseWindowTest::TearDown();
    }
    // n overlaid 1D spectra of 1000 points over 2 .. 12 ppm (0.01 ppm per
    // point: point 175 is 10.25 ppm).
    ViewerObject* series(int n) {
        ViewerObject* o = add(kKind1D, n);
        for (int i = 0; i < n; ++i) {
            trace_1d(o, i, 1000, 1, 1000);
            // With 1000 points of 0.01 ppm above a low edge of 2, the axis begins at 12 ppm, and
            // 12 - 1.75 is the 10.25 of point 175.
            object_data_header(o, i)->low_edge[0] = object_data_header(o, i)->low_edge[1] = 2.0f;
            // The label appears in the name column of the table of biggest peaks.
            std::snprintf(data_set_label(o, i), kDataSetLabelSize, "sample_%d", i + 1);
            std::snprintf(object_data_header(o, i)->path, kFbPathSize, "%s/s%d/1r", dir_.path().c_str(), i);
        }
        return o;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const plat::ShownRecord& r : shown()) out.push_back(r.text);
        return out;
    }
    PromptTable saved_{};
};

TEST_F(PeakExportCommands, SavePeaksWritesTheChosenFileAndRecordsIt) {
    ViewerObject* o = series(2);
    set_peak_list(o, 0, {ex_peak(0, 250.0f, 10, 1, "A")});
    set_peak_list(o, 1, {ex_peak(0, 260.0f, 20, 2, "B")});
    // First run: the question about all data sets is answered, then the file dialog is cancelled.
    // No file may be left behind.
    g_answer_file.clear();
    plat::script_push(plat::step_answer(plat::BoxResult::Yes));  // all data sets
    ASSERT_TRUE(run_entry("Save peaks to text file", rec_));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("out/peaks.txt")));

    g_answer_file = dir_.file("out/peaks.txt");
    // Second run: the same question, and then the window that shows the written file is closed.
    plat::script_push({plat::step_answer(plat::BoxResult::Yes), plat::step_close()});
    testing::internal::CaptureStdout();
    ASSERT_TRUE(run_entry("Save peaks to text file", rec_));
    // Fetched only to end the capture. The sums printed by the writer are not checked here.
    testing::internal::GetCapturedStdout();
    const std::string text = vexa_test::read_file(g_answer_file);
    int blocks = 0;
    for (const std::string& l : lines_of(text)) blocks += l == "! Peak list" ? 1 : 0;
    // One block for each of the two data sets, which shows that the answer Yes reached both.
    EXPECT_EQ(blocks, 2) << text;
    EXPECT_NE(text.find("  A\n"), std::string::npos);
    EXPECT_NE(text.find("  B\n"), std::string::npos);
    const std::string history = vexa_test::read_file(file_history_path());
    EXPECT_NE(history.find(g_answer_file + "\t (Peak list in text format)"), std::string::npos) << history;
}

TEST_F(PeakExportCommands, ACubeWritesItsCurrentDataSetWithTheCubeHeader) {
    ViewerObject* o = add(kKind3D, 2);
    for (int i = 0; i < 2; ++i) {
        DataSet3D* cube = object_cube(o, i);
        ASSERT_NE(cube, nullptr);
        cube->cube_header.DataTypeCode = kDataNmr;
        cube->cube_header.dim_code = 4;
        // Point 1 is at 100.0 and each further point 0.1 lower, so the peak at points 2, 3 and 4
        // is written as 99.9, 99.8 and 99.7.
        for (int a = 0; a < 3; ++a) set_axis(cube->cube_header, a + 1, 64, 0.1, 1.0, 100.0);
        std::snprintf(cube->cube_header.path, kFbPathSize, "%s/cube%d/3rrr", dir_.path().c_str(), i);
        set_current_plane(o, i, 0);
        // The two cubes differ in the peak's name and in the path, so the text shows which one was
        // written.
        set_peak_list(o, i, {ex_peak(2, 3, 10, 1, i == 0 ? "first" : "second", 4)});
    }
    plat::script_push(plat::step_close());  // no apply-to-all question, the file shown
    ASSERT_TRUE(run_entry("Save peaks to text file", rec_));
    const std::string text = vexa_test::read_file(g_answer_file);
    const std::vector<std::string> lines = lines_of(text);
    EXPECT_TRUE(has_line(lines, "! spectrum: " + dir_.path() + "/cube0/3rrr"));
    EXPECT_TRUE(has_line(lines, "                w1                w2                w3   intensity      volumes  annotation"))
        << text;
    EXPECT_TRUE(has_line(lines, "     99.900 (   2)     99.800 (   3)     99.700 (   4)          10            1  first"))
        << text;
    EXPECT_EQ(text.find("second"), std::string::npos);
}

TEST_F(PeakExportCommands, BiggestPeaksTableOverTheSeries) {
    ViewerObject* o = series(3);
    // The search area from 10.5 to 10.0 ppm covers points 150 to 200. Point 500 is at 7 ppm, so
    // the peak "far" must not win although it is more than twice as high.
    set_peak_list(o, 0, {ex_peak(0, 175.0f, 4000, 0, "x"), ex_peak(0, 500.0f, 9000, 0, "far")});
    set_peak_list(o, 1, {ex_peak(0, 175.0f, 4000, 0, "y")});
    set_peak_list(o, 2, {ex_peak(0, 500.0f, 7000, 0, "z")});
    set_data_set_info_2(o, 0, "second");
    // The region form with 10.5 and 10.0, the file shown, the message.
    plat::script_push({plat::step_click("OK"), plat::step_close(), plat::step_answer(plat::BoxResult::Ok)});
    ASSERT_TRUE(run_entry("Find position of biggest peaks (1D NMR)", rec_));
    const std::vector<std::string> lines = lines_of(vexa_test::read_file(g_answer_file));
    // The columns are padded and separated by tabs. Only the first spectrum has a title, so the
    // second row ends after its padded name. The third spectrum has its one peak outside the area
    // and gets no row, just the closing message.
    const std::vector<std::string> tail = {"! Intensities are corrected for NC_Proc",
                                           "! search area 10.500 - 10.000 ppm",
                                           "! ",
                                           "ppm     \tintensity   \tname                \ttitle",
                                           "! ",
                                           "10.250  \t4000.0      \tsample_1            \tsecond",
                                           "10.250  \t4000.0      \tsample_2            ",
                                           ""};
    // Has to stop the test when the file is too short, because the next statement steps back from
    // the end by the length of the tail.
    ASSERT_GE(lines.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(tail.size()), lines.end()), tail);
    EXPECT_EQ(texts(), (std::vector<std::string>{"1 out of 3 spectra did not contains picked peaks\nin the specified region"}));
    double left = 0, right = 0;
    // The region accepted in the form is kept in the settings, left edge first.
    ASSERT_EQ(settings_load(kBiggestRegionKey, "%F %F", &left, &right), 0);
    EXPECT_EQ(left, 10.5);
    EXPECT_EQ(right, 10.0);
}

TEST_F(PeakExportCommands, BiggestPeaksRefusals) {
    // A single spectrum is refused even though it has a peak list.
    ViewerObject* one = series(1);
    set_peak_list(one, 0, {ex_peak(0, 175.0f, 4000, 0, "x")});
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    run_entry("Find position of biggest peaks (1D NMR)", rec_);
    ViewerObject* o = series(3);
    // Only one of the three spectra has peaks, which leads to the message about the other two.
    set_peak_list(o, 0, {ex_peak(0, 175.0f, 4000, 0, "x")});
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    run_entry("Find position of biggest peaks (1D NMR)", rec_);
    // Now every spectrum of the series has peaks, so the command gets as far as the region form,
    // where Cancel ends it.
    set_peak_list(o, 1, {ex_peak(0, 175.0f, 4000, 0, "x")});
    set_peak_list(o, 2, {ex_peak(0, 175.0f, 4000, 0, "x")});
    plat::script_push(plat::step_click("Cancel"));
    run_entry("Find position of biggest peaks (1D NMR)", rec_);
    // Exactly two messages for three runs: cancelling the form ends the command without one.
    EXPECT_EQ(texts(), (std::vector<std::string>{
                           kBiggestNeedsTwo,
                           "2 out of 3 spectra are not peak picked\nPlease used tools in Analysis first"}));
    EXPECT_FALSE(std::filesystem::exists(g_answer_file));
}

}  // namespace
