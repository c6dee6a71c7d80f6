/*
 * Checks the text summaries of viewer objects, comparing exact strings or fragments. The tests
 * build objects and headers with small round numbers, let a writer print into a temporary stream,
 * and read that stream back as a string. Lower-level writers are called directly for axes, 3D
 * planes, statistics plots and run data, while the later tests send a whole summary through the
 * browser window, the print device and the popup commands. Window tests queue their script steps
 * before the call that opens the window, because the steps run during that call.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "data/fb_lib.h"
#include "data/shared_records.h"
#include "display/graph_lib.h"
#include "platform/ctl_edit.h"
#include "platform/script_queue.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer_info.h"
#include "viewer/model/Viewer_objects.h"

namespace {

using vexa_test::read_file;

// One axis of a generated header: width, low edge, size.
struct InfoAxis {
    // Width and edge share the unit of the axis. A point p lies at edge + width - p * width / si,
    // so 10, 0, 1000 puts point 1 at 9.990 and point 1000 at 0.000.
    float width;
    float edge;
    // Must not be zero, since the step of the axis is the width divided by this size.
    int si;
};

// Builds a header from nothing but its arguments. Axis k of the list lands in slot k of each
// array, so the list may not be longer than those arrays.
void info_fill_header(SpectrumHeader* h, int32_t type, int32_t dim, std::initializer_list<InfoAxis> axes,
                      const std::string& path) {
    // Clears the whole record first, which also wipes fields a test set earlier. Extra fields such
    // as subtype therefore have to be set after this call.
    std::memset(h, 0, sizeof *h);
    h->DataTypeCode = type;
    h->dim_code = dim;
    int k = 0;
    for (const InfoAxis& a : axes) {
        h->width[k] = a.width;
        h->low_edge[k] = a.edge;
        h->SI[k] = a.si;
        h->step[k] = a.width / static_cast<float>(a.si);
        // Gives the axes different frequencies, 400, 500 and 600 for three axes, so that a swapped
        // axis shows up in the expected text.
        h->SF[k] = 400.0f + static_cast<float>(k) * 100.0f;
        ++k;
    }
    if (dim == 1) {  // 1D data sets keep axes 1 and 2 equal
        h->width[1] = h->width[0];
        h->low_edge[1] = h->low_edge[0];
        h->SI[1] = h->SI[0];
        h->step[1] = h->step[0];
    }
    // Cuts a path that is too long for the field instead of writing past its end.
    std::snprintf(h->path, sizeof h->path, "%s", path.c_str());
}

// What was written to a temporary file; the file is closed.
std::string info_read_back(std::FILE* f) {
    std::string text;
    // The writer leaves the position at the end of the stream; without going back to the start the
    // read would return nothing.
    std::rewind(f);
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    // Takes over the stream from the caller, who must not use it afterwards. Closing also deletes
    // the file, as it came from tmpfile.
    std::fclose(f);
    return text;
}

// The summary of a whole object (or one data set) as written.
std::string info_summary(ViewerObject* o, int index = kAllObjects, int short_form = 0) {
    // Each call gets its own stream, so two summaries in one test cannot mix. If none can be made,
    // the marker text returned below fails the comparison instead of crashing the test.
    std::FILE* f = std::tmpfile();
    if (f == nullptr) return "<no file>";
    write_object_summary(f, o, index, short_form);
    return info_read_back(f);
}

// Takes a plain function pointer, so a lambda passed here may not capture anything. That is why
// the tests hand over their object or header through static local variables.
std::string info_with(void (*writer)(std::FILE*)) {
    std::FILE* f = std::tmpfile();
    if (f == nullptr) return "<no file>";
    writer(f);
    return info_read_back(f);
}

// Labels are padded to 20 columns and followed by a colon and a blank, so continuation lines of a
// title start after 22 blanks. The name is a placeholder because the temporary directory differs
// between runs.
constexpr const char kInfo1dExpected[] =
    "Type of this object : 1D NMR         \n"
    "Name of this object : %NAME%\n"
    "Title               : Sample A\n"
    "                      second line\n"
    "data points         : 1000\n"
    "sweep width         : 10.000 ppm\n"
    "right end           :  0.000 ppm\n"
    "left end of display :  9.990 ppm (point 1)\n"
    "right end of display:  0.000 ppm (point 1000)\n"
    "nucleus             : 1H\n"
    "solvent             : XYZ \n"
    "pulse program       : zg30\n"
    "analysis            : no peak list\n";

// Lays out a small NMR data directory on disk and offers 1D objects that point into it. The
// summary takes title, nucleus, solvent and pulse program from these files, and the axis values
// from the header in memory.
class InfoTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // The places relative to this path matter: the title file lies beside 1r, while acqus lies
        // in the directory 10, two levels above pdata/1. The 1r file itself is not created.
        name_ = dir_.file("demo/10/pdata/1/1r");
        dir_.write("demo/10/pdata/1/title", "Sample A\nsecond line\n");
        dir_.write("demo/10/acqus",
                   "##TITLE= test file\n##JCAMPDX= 5.0\n##$NUC1= <1H>\n##$SOLVENT= <XYZ>\n##$PULPROG= <zg30>\n##END=\n");
    }
    std::string expected_1d() const {
        std::string s = kInfo1dExpected;
        // The 6 is the length of the placeholder %NAME%.
        s.replace(s.find("%NAME%"), 6, name_);
        return s;
    }
    // A 1D NMR object of the File menu (origin 1) with SI 1000, W 10, E 0.
    std::unique_ptr<ViewerObject> object_1d() const {
        std::unique_ptr<ViewerObject> o = new_object(kKind1D);
        add_1d(o.get(), 0);
        // The handler supplies the part of the summary that depends on the kind; the statistics
        // plot test puts in stat_plot_info at the same place.
        o->summary_handler = nmr_info;
        return o;
    }
    void add_1d(ViewerObject* o, int i) const {
        // A new object already has data set 0, so only higher indices add one. Indices have to be
        // used in rising order without gaps, or the record fetched next would not be the one just
        // added.
        if (i > 0) add_data_set(o, kKind1D);
        auto* d = static_cast<DataSet1D*>(o->data_sets[i].record.get());
        info_fill_header(&d->header, kDataNmr1, 1, {{10.0f, 0.0f, 1000}}, name_);
        // The first pair is the range on axis 1 and the second pair the range on axis 2. A 1D
        // spectrum uses the second pair, here points 1 to 1000.
        d->region = Region{1, 1, 1, 1000};
        o->data_sets[i].origin = 1;
    }
    std::string properties_path() const {
        // Starts out empty, so the result is a valid string whatever the call writes.
        char path[kSessionPathSize] = {};
        session_process_file_path(path, sizeof path, "properties");
        return path;
    }
    std::string name_;
};

// Compares the complete text, so any change of label, padding, order or number format in the 1D
// summary fails here.
TEST_F(InfoTest, OneDimensionalNmrSummaryIsExact) {
    std::unique_ptr<ViewerObject> o = object_1d();
    EXPECT_EQ(info_summary(o.get()), expected_1d());
}

// Goes through the lines ahead of the axis block. Origin 1024 prints no title, a description takes
// the place of an origin sentence, and the short form drops the type and Info lines even though an
// info text is set.
TEST_F(InfoTest, OriginDescriptionInfoAndShortFormLines) {
    const std::string type = "Type of this object : 1D NMR         \n";
    const std::string name = "Name of this object : " + name_ + "\n";
    const std::string title = "Title               : Sample A\n                      second line\n";
    struct Case {
        int origin;
        const char* description;
        const char* info;
        int short_form;
        std::string head;  // the lines before the axis lines
    };
    const Case cases[] = {
        {1024, "", "", 0, type + "This object is derived from another object\n" + name},
        {16384, "", "", 0, type + "This object was loaded from disk\n" + name + title},
        {8192, "", "", 0, type + "This object was sent from a SOAP server\n" + name + title},
        {4096, "", "", 0, type + "This object was sent from a SOAP client\n" + name + title},
        {1, "made by hand", "from the panel", 0,
         type + "made by hand\n" + name + "Info                : from the panel\n" + title},
        {1, "", "from the panel", 1, name + title},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin);
        std::unique_ptr<ViewerObject> o = object_1d();
        o->data_sets[0].origin = c.origin;
        *data_set_description_ref(o.get(), 0) = c.description;
        *data_set_origin_text_ref(o.get(), 0) = c.info;
        // Only the part before the first axis line is compared; the rest does not depend on the
        // origin and is covered by the exact 1D test.
        const std::string text = info_summary(o.get(), kAllObjects, c.short_form);
        EXPECT_EQ(text.substr(0, text.find("data points")), c.head);
    }
}

// With two data sets the summary starts with a count line and numbers each block from 0. Asking
// for one data set keeps its own number, so index 1 still prints as object 1.
TEST_F(InfoTest, OverlaidDataSetsAndPeakCounts) {
    std::unique_ptr<ViewerObject> o = object_1d();
    add_1d(o.get(), 1);
    std::vector<PeakRecord> peaks(3);
    // One of the three peaks gets a name, which gives the expected "3 (1 annotated)".
    std::snprintf(peaks[1].name, sizeof peaks[1].name, "CH3");
    ASSERT_EQ(set_peak_list(o.get(), 1, peaks), 0);
    const std::string text = info_summary(o.get());
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the text.
    EXPECT_EQ(text.rfind("2 spectra are overlaid\n\n\nType of object 0    : 1D NMR         \n", 0), 0u) << text;
    EXPECT_NE(text.find("\n\nType of object 1    : 1D NMR         \n"), std::string::npos);
    // Equal first and last positions rule out a second such line: data set 1 has peaks and must
    // not print it.
    EXPECT_EQ(text.find("analysis            : no peak list\n"), text.rfind("analysis            : no peak list\n"));
    const std::string tail =
        "analysis            : peak list with 3 peaks exist\nnumber of peaks     : 3 (1 annotated)\n";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // One data set of the two: the count line, then only its lines.
    const std::string one = info_summary(o.get(), 1);
    EXPECT_EQ(one.find("Type of object 0"), std::string::npos);
    EXPECT_NE(one.find("Type of object 1"), std::string::npos);
}

// The display lines follow from the point formula. On axis 2, 1 + 12 - 12/1024 gives 12.988 for
// point 1; on axis 1, 10 - 10/512 gives 9.980.
TEST_F(InfoTest, AxisLinesOfTwoAndThreeDimensions) {
    SpectrumHeader h2{};
    info_fill_header(&h2, kDataNmr, 2, {{10.0f, 0.0f, 512}, {12.0f, 1.0f, 1024}}, "");
    const Region whole{1, 512, 1, 1024};
    // Static so that the captureless lambdas below can reach them; they are set anew before use.
    static SpectrumHeader* g2 = nullptr;
    static const Region* r2 = nullptr;
    g2 = &h2;
    r2 = &whole;
    EXPECT_EQ(info_with([](std::FILE* f) { write_axis_info(f, g2, r2, "ppm", "ppm"); }),
              "data points (w1, w2): 512, 1024\n"
              "sweep width         : 10.000 ppm, 12.000 ppm\n"
              "top, right end      :  0.000 ppm,  1.000 ppm\n"
              "left - right display: 12.988,  1.000 ppm (1 - 1024)\n"
              "bottom - top display:  9.980,  0.000 ppm (1 - 512)\n");

    // Dimension code 4 goes with three axes here. With no region passed, the writer leaves out the
    // display lines and prints the frequencies instead.
    SpectrumHeader h3{};
    info_fill_header(&h3, kDataNmr, 4, {{10.0f, 0.5f, 64}, {20.0f, 1.0f, 128}, {30.0f, 2.0f, 256}}, "");
    g2 = &h3;
    EXPECT_EQ(info_with([](std::FILE* f) { write_axis_info(f, g2, nullptr, "ppm", "ppm"); }),
              "data points         : 64, 128, 256\n"
              "sweep width         :  10.000,  20.000,  30.000 ppm\n"
              "end along w1, w2, w3:   0.500,   1.000,   2.000 ppm\n"
              "nucleus frequenies  : 400.000, 500.000, 600.000 MHz\n");
    // Other dimension codes write nothing.
    h3.dim_code = 8;
    // The lambda reads the header through the pointer, so the changed code takes effect without
    // filling the header again.
    EXPECT_EQ(info_with([](std::FILE* f) { write_axis_info(f, g2, nullptr, "ppm", "ppm"); }), "");
}

TEST_F(InfoTest, CubeAndPlaneLinesOfThreeDimensionalObjects) {
    std::unique_ptr<ViewerObject> o = new_object(kKind3D);
    DataSet3D* d = object_cube(o.get(), 0);
    ASSERT_NE(d, nullptr);
    info_fill_header(&d->cube_header, kDataNmr, 4, {{10.0f, 0.0f, 100}, {10.0f, 0.0f, 100}, {10.0f, 0.0f, 100}}, "");
    for (int k = 0; k < 3; ++k) {
        // First bounds sit in slots 0 to 2 and last bounds in slots 6 to 8, one per axis. With a
        // step of 0.1, point 11 lies at 10 - 1.1 = 8.900 and point 51 at 10 - 5.1 = 4.900.
        d->cube_region[k] = 11;       // first bounds
        d->cube_region[6 + k] = 51;   // last bounds
    }
    static ViewerObject* g = nullptr;
    g = o.get();
    d->current_plane = kPlaneCube;
    const std::string cube = info_with([](std::FILE* f) { nmr_3d_info(f, g, 0); });
    EXPECT_NE(cube.find("nucleus frequenies  : "), std::string::npos);
    EXPECT_NE(cube.find("current display     : 3D cube\n"
                        "current region / w1 :   8.900,   4.900 ppm (11 - 51)\n"
                        "current region / w2 :   8.900,   4.900 ppm (11 - 51)\n"
                        "current region / w3 :   8.900,   4.900 ppm (11 - 51)\n"),
              std::string::npos)
        << cube;
    // The plane number selects the entry in plane_index, plane_headers and plane_regions alike, so
    // all three are filled at index 1. This plane is printed as w1w3, and its index value 7 as the
    // plane number.
    d->current_plane = 1;
    d->plane_index[1] = 7;
    info_fill_header(&d->plane_headers[1], kDataNmr, 2, {{10.0f, 0.0f, 100}, {10.0f, 0.0f, 100}}, "");
    d->plane_regions[1] = Region{1, 100, 1, 100};
    const std::string plane = info_with([](std::FILE* f) { nmr_3d_info(f, g, 0); });
    EXPECT_EQ(plane.rfind("current display     : 2D plane of type w1w3 (plane 7)\ndata points (w1, w2): 100, 100\n", 0),
              0u)
        << plane;
}

TEST_F(InfoTest, KindWritersChooseTheirUnits) {
    // Statistics data of sub-type 4: ppm on the first axis, m/z on the second.
    std::unique_ptr<ViewerObject> o = new_object(kKindGeneric);
    auto* d = static_cast<DataSet2D*>(o->data_sets[0].record.get());
    info_fill_header(&d->header, kDataGenericPair, 2, {{10.0f, 0.0f, 10}, {100.0f, 50.0f, 100}}, "");
    // Has to follow the header fill, which sets it back to zero.
    d->header.subtype = 4;
    d->region = Region{1, 10, 1, 100};
    static ViewerObject* g = nullptr;
    g = o.get();
    const std::string mixed = info_with([](std::FILE* f) { mixed_axis_info(f, g, 0); });
    EXPECT_NE(mixed.find("sweep width         : 10.000 ppm, 100.000 m/z\n"), std::string::npos) << mixed;
    EXPECT_NE(mixed.find(" m/z (1 - 100)\n"), std::string::npos);
    EXPECT_NE(mixed.find(" ppm (1 - 10)\n"), std::string::npos);
    // Without units the blank after each number stays, hence "10.000 , 100.000 " in the expected
    // text.
    d->header.subtype = 3;  // no units
    EXPECT_NE(info_with([](std::FILE* f) { mixed_axis_info(f, g, 0); }).find("sweep width         : 10.000 , 100.000 \n"),
              std::string::npos);
}

// The flags in sub_kind choose the wording for the same 7 points: spectra with their components,
// loadings, points, or spectra alone.
TEST_F(InfoTest, StatisticsPlotLinesFollowTheFlags) {
    std::unique_ptr<ViewerObject> o = new_object(kKindStatPlot);
    // The count and the record created below both hold 7 points, so the two agree.
    ASSERT_EQ(set_stat_plot_point_count(o.get(), 0, 7), 0);
    PointDisplayPtr p(createPointDisplay(7, 0));
    ASSERT_NE(p, nullptr);
    std::snprintf(p->x_title, sizeof p->x_title, "PC 1");
    std::snprintf(p->y_title, sizeof p->y_title, "PC 3");
    ASSERT_EQ(set_stat_plot_record(o.get(), 0, std::move(p)), 0);
    static ViewerObject* g = nullptr;
    g = o.get();
    // Captures o and is called directly, while the inner lambda has to use the static pointer. The
    // flags stay set on the object after each call.
    const auto text = [&](int flags) {
        o->sub_kind = flags;
        return info_with([](std::FILE* f) { stat_plot_info(f, g, 0); });
    };
    EXPECT_EQ(text(2), "Calculated PCs      : PC 1, PC 3\nNumber of spectra   : 7\n");
    EXPECT_EQ(text(8), "Number of loadings  : 7\n");
    EXPECT_EQ(text(1), "Number of points    : 7\n");
    EXPECT_EQ(text(16), "Number of spectra   : 7\n");
    // Neither peaks nor a peak analysis line for statistics plots.
    o->summary_handler = stat_plot_info;
    o->sub_kind = 32;
    EXPECT_EQ(info_summary(o.get()).find("analysis"), std::string::npos);
}

// The second and third comma-separated fields of the run file come out as polarity and ion source.
TEST_F(InfoTest, RunInformationAndCompanionInfoFile) {
    // An ASCII run gives polarity and ion source; the name is read without
    // its ".2rr" companion suffix.
    dir_.write("run.ascii", "x,+,APCI\n");
    std::unique_ptr<ViewerObject> o = new_object(kKindMs2D);
    auto* d = static_cast<DataSetMS*>(o->data_sets[0].record.get());
    // The size of 1 only keeps the step division valid; none of the axis values appear in the
    // expected text.
    info_fill_header(&d->header, 0, 0, {{1.0f, 0.0f, 1}}, dir_.file("run.ascii.2rr"));
    std::snprintf(d->molecule_name, sizeof d->molecule_name, "caffeine");
    static ViewerObject* g = nullptr;
    g = o.get();
    EXPECT_EQ(info_with([](std::FILE* f) { lcms_info(f, g, 0); }),
              "polarity            : +\nion source          : APCI\nattached molecule   : caffeine\n");

    static std::string info_path;
    // Mixes both kinds of line end to show that the carriage return does not reach the output.
    info_path = dir_.write("info", "first line\r\nsecond line\nthird\n");
    EXPECT_EQ(info_with([](std::FILE* f) { write_compound_info_file(f, nullptr, info_path.c_str()); }),
              "info file           : first line\n                      second line\n                      third\n");
    // A missing file and a data set outside a spectra base write nothing.
    info_path = dir_.file("no_info");
    EXPECT_EQ(info_with([](std::FILE* f) { write_compound_info_file(f, nullptr, info_path.c_str()); }), "");
}

// Follows the properties file through its life: it exists while the browser is open and is gone
// once the call returns, also when no window is shown.
TEST_F(InfoTest, PropertiesAreShownInTheBrowserAndTheFileRemoved) {
    ShellRecord* top = ShellOpen(nullptr, nullptr, "Main", kShellMessageLine, 300, 200, nullptr);
    ASSERT_NE(top, nullptr);
    ToplevelSet(top->window);
    std::unique_ptr<ViewerObject> o = object_1d();
    const std::string path = properties_path();
    EXPECT_NE(path.find("properties." + std::to_string(::getpid())), std::string::npos);
    std::string shown_text;
    std::string title;
    bool existed = false;
    // Runs while the browser is open, the only time its title, text and file can be seen together.
    // The captured locals are filled by reference and checked after the call.
    plat::script_push(plat::step_run([&](const plat::ScriptContext& c) {
        ShellRecord* r = ShellRecordOf(c.window);
        title = plat::window_text(r->window);
        shown_text = plat::edit_text(r->drawing_child);
        existed = std::filesystem::exists(path);
    }));
    plat::script_push(plat::step_close());
    show_object_properties(o.get(), kAllObjects, nullptr);
    EXPECT_EQ(title, "File Display");
    EXPECT_TRUE(existed);
    std::string crlf;
    // The edit control holds its lines with CR LF, so each line feed of the expected text is
    // widened before comparing.
    for (char ch : expected_1d()) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(shown_text, crlf);
    EXPECT_FALSE(std::filesystem::exists(path));

    // Without windows nothing is shown, and no file stays behind.
    ui_mode = 8;
    show_object_properties(o.get(), kAllObjects, nullptr);
    EXPECT_FALSE(std::filesystem::exists(path));
    // Goes back to the window mode before the shell is closed, so that ui_mode 8 does not carry
    // over into later tests.
    ui_mode = 1;
    ShellClose(top);
    ToplevelSet(nullptr);
}

// Kept in a static because the text_at callback captures nothing. The list outlives a test, so it
// is cleared before printing starts.
std::vector<std::string>& info_printed() {
    static std::vector<std::string> lines;
    return lines;
}

// Replaces the print device with callbacks that only record text. A frame passed as third argument
// sends the summary to the printer in short form, so the name line comes first and the Info text
// is missing.
TEST_F(InfoTest, PrintingWritesTheShortFormIntoTheDocument) {
    TextPrintDevice d{};
    d.start_printer_document = [](int) { return 0; };
    d.font_upright = [] { return 0; };
    d.reset_pen = [] {};
    // A simple scale of 100 device units per cm, the same on both axes.
    d.cm_to_dev_x = [](float cm) { return static_cast<int>(100.0f * cm); };
    d.cm_to_dev_y = [](float cm) { return static_cast<int>(100.0f * cm); };
    d.char_height = [] { return 0.35; };
    d.new_page = [] {};
    d.text_at = [](const char* t, int, int) { info_printed().push_back(t); };
    d.end_document = [] {};
    const TextPrintDevice old = text_print_device_register(d);
    info_printed().clear();
    std::unique_ptr<ViewerObject> o = object_1d();
    *data_set_origin_text_ref(o.get(), 0) = "from the panel";
    const GrRect frame{10, 5000, 2000, 5000};
    show_object_properties(o.get(), kAllObjects, &frame);
    // Puts the earlier device back before the checks, so a failing assertion cannot leave the
    // recording callbacks registered.
    text_print_device_register(old);
    ASSERT_FALSE(info_printed().empty());
    EXPECT_EQ(info_printed().front(), "Name of this object : " + name_);
    EXPECT_EQ(info_printed().back(), "analysis            : no peak list");
    for (const std::string& line : info_printed()) EXPECT_EQ(line.find("Info"), std::string::npos) << line;
    EXPECT_FALSE(std::filesystem::exists(properties_path()));
}

// Both commands get the same popup state: the first prints only data set 1, the second the whole
// object with both blocks.
TEST_F(InfoTest, PopupCommandsClearTheFlagAndShowTheirDataSets) {
    std::unique_ptr<ViewerState> state = new_viewer_state();
    ShellRecord shell{};
    // The commands receive only the shell, so this pointer is their way to the viewer state and
    // its popup.
    shell.client_data = state.get();
    std::unique_ptr<ViewerObject> o = object_1d();
    add_1d(o.get(), 1);
    state->popup.object = o.get();
    state->popup.data_set = 1;
    std::vector<std::string> texts;
    const auto browse = [&] {
        // Queues two steps for each expected window: one copies the text, the next closes it.
        // Called once before each command, so texts keeps the order of the commands.
        plat::script_push(plat::step_run([&](const plat::ScriptContext& c) {
            texts.push_back(plat::edit_text(ShellRecordOf(c.window)->drawing_child));
        }));
        plat::script_push(plat::step_close());
    };
    browse();
    state->popup.active = 1;
    data_set_properties_cmd(nullptr, &shell, nullptr);
    EXPECT_EQ(state->popup.active, 0);
    browse();
    // Set again because the first command cleared it; otherwise the second check would pass
    // without the command doing anything.
    state->popup.active = 1;
    object_properties_cmd(nullptr, &shell, nullptr);
    EXPECT_EQ(state->popup.active, 0);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].find("Type of object 0"), std::string::npos);
    EXPECT_NE(texts[0].find("Type of object 1"), std::string::npos);
    EXPECT_NE(texts[1].find("Type of object 0"), std::string::npos);
    EXPECT_NE(texts[1].find("Type of object 1"), std::string::npos);
    // A popup data set outside the object shows nothing.
    state->popup.data_set = 5;
    // No steps are queued for this call, as index 5 is outside the two data sets and no window is
    // expected.
    data_set_properties_cmd(nullptr, &shell, nullptr);
    // Done while o is still alive: o was declared after the state and would otherwise be destroyed
    // before it, leaving popup.object pointing at a dead object.
    free_viewer_state(&state);
}

// The process id goes before the extension, or at the end if there is none: smiles.smi becomes
// smiles.<pid>.smi.
TEST_F(InfoTest, SessionProcessFileHasTheProcessIdBeforeTheExtension) {
    const std::string pid = std::to_string(::getpid());
    char path[kSessionPathSize] = {};
    ASSERT_EQ(session_process_file_path(path, sizeof path, "properties"), 0);
    EXPECT_EQ(std::filesystem::path(path).filename().string(), "properties." + pid);
    ASSERT_EQ(session_process_file_path(path, sizeof path, "smiles.smi"), 0);
    EXPECT_EQ(std::filesystem::path(path).filename().string(), "smiles." + pid + ".smi");
    // A name that leads out of the directory is refused. The buffer still holds the smiles path
    // from the call above, so the empty string checked next shows that failure clears it.
    EXPECT_EQ(session_process_file_path(path, sizeof path, "../x"), -1);
    EXPECT_STREQ(path, "");
}

}  // namespace
