// " Report" of the multiplets: the journal line in its orders, the
// normalisation of the integrals, the carbon shift list, the multiplet
// table file and the command with its report file and copies.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/list_line_locator.h"
#include "common/temp_dir.h"
#include "forms/forms_fixture.h"
#include "patterns/Viewer_multiplet.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/multiplet_report.h"
#include "peaks/peak_lineshape_fit.h"
#include "platform/ctl_listview.h"
#include "platform/script_queue.h"
#include "platform/win_system.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

// 16384 points over 10 ppm (low edge 0) at 400.13 MHz.
constexpr double kRpPointsPerPpm = 1638.4;
// One point is about 0.2442 Hz wide, which turns couplings in Hz into distances in points.
constexpr double kRpHzPerPoint = 400.13 * 10.0 / 16384.0;

// Points run against the shift: 10 ppm is point 0, and 7.26 ppm is 2.74 x 1638.4, about point
// 4489.2.
float rp_point(double ppm) { return static_cast<float>((10.0 - ppm) * kRpPointsPerPpm); }

// The tests steer the integrals through the volume; the intensity stays at 1 throughout.
PeakRecord rp_peak(float w2, double volume) {
    PeakRecord p{};
    p.w1 = 1.0f;
    p.w2 = w2;
    p.intensity = 1.0;
    p.volume = volume;
    return p;
}

// A depth-0 multiplet of the given line positions (points) and peaks.
Multiplet rp_multiplet(MultipletKindId kind, bool with_kind, const char* name, std::vector<float> lines,
                       std::vector<int32_t> peaks, std::vector<double> couplings, const char* j_info) {
    // Needs at least one line, since the centre is a mean over their number. Count and centre are
    // taken before the lines are moved away. An empty peak list is allowed and is used for
    // multiplets of multiplets.
    Multiplet m;
    m.n_peaks = static_cast<int32_t>(lines.size());
    float sum = 0.0f;
    for (float s : lines) sum += s;
    m.center = sum / static_cast<float>(lines.size());
    m.s = std::make_shared<std::vector<float>>(std::move(lines));
    m.peak_index = std::move(peaks);
    m.intensity.assign(static_cast<std::size_t>(m.n_peaks), 1.0);
    m.coupling = std::move(couplings);
    // Counted on the member, because the parameter has been moved from by now.
    m.n_coupling = static_cast<int32_t>(m.coupling.size());
    // Without a kind the multiplet is reported as m with a shift range, whatever kind the caller
    // passed.
    m.description = with_kind ? multiplet_kind(kind) : nullptr;
    std::snprintf(m.name, sizeof m.name, "%s", name);
    std::snprintf(m.j_info, sizeof m.j_info, "%s", j_info);
    return m;
}

// A doublet of 7.10 Hz at ppm whose two lines are peaks first and first + 1.
Multiplet rp_doublet(double ppm, int first) {
    const float c = rp_point(ppm);
    // 7.10 Hz are about 29.07 points, so the lines lie 14.54 points or 0.0089 ppm from the centre.
    // At 7.26 ppm this gives the 7.2689 and 7.2511 of the table text.
    const float half = static_cast<float>(7.10 / kRpHzPerPoint / 2.0);
    return rp_multiplet(MultipletKindId::doublet, true, "d", {c - half, c + half}, {first, first + 1}, {7.10}, "7.10");
}

Multiplet rp_singlet(double ppm, int peak) {
    return rp_multiplet(MultipletKindId::singulet, true, "s", {rp_point(ppm)}, {peak}, {}, "");
}

class MultipletReportTest : public mouse_test::MouseWindowTest {
protected:
    void SetUp() override {
        MouseWindowTest::SetUp();
        // Set after the base fixture and before any test queues a click on a list line.
        plat::script_line_locator_set(plat::kCtlReportList, vexa_test::locate_list_line);
    }

    // A 1D NMR object of n data sets; data set i reads its data file
    // "<tmp>/ds<i>/1/pdata/1/1r" and the acquisition parameters beside it.
    ViewerObject* spectra(int n, const char* nucleus = "1H", const char* solvent = "CDCl3") {
        // The data files themselves are not written; only their paths are set, and the points live
        // in the object. The acquisition parameters go two directories above the data file's own.
        ViewerObject* o = add(kKind1D, n);
        for (int i = 0; i < n; ++i) {
            trace_1d(o, i, 16384, 1, 16384);
            SpectrumHeader* h = object_data_header(o, i);
            h->SF[0] = h->SF[1] = 400.13f;
            const std::string ds = "ds" + std::to_string(i);
            std::snprintf(h->path, sizeof h->path, "%s", dir_.file(ds + "/1/pdata/1/1r").c_str());
            // NC_proc 0 means a scale factor of 1; the line-shape test replaces this file to get
            // another factor.
            dir_.write(ds + "/1/pdata/1/procs", "##TITLE= procs\n##JCAMPDX= 5.0\n##$NC_proc= 0\n##END=\n");
            std::string acqus = "##TITLE= acqus\n##JCAMPDX= 5.0\n##$NUC1= <" + std::string(nucleus) + ">\n";
            // Without this entry the head of the journal line has no solvent part.
            if (solvent != nullptr) acqus += "##$SOLVENT= <" + std::string(solvent) + ">\n";
            dir_.write(ds + "/1/acqus", acqus + "##END=\n");
        }
        return o;
    }

    // The doublet at 7.26 ppm and the singlet at 3.50 ppm; the peak volumes
    // give the integrals 2 x scale and 3 x scale.
    void doublet_and_singlet(ViewerObject* o, int i, double scale) {
        // The indices 0, 1 and 2 refer to the order of the peak list set below, so the two have to
        // be changed together.
        const Multiplet d = rp_doublet(7.26, 0);
        const Multiplet s = rp_singlet(3.50, 2);
        set_peak_list(o, i, {rp_peak((*d.s)[0], scale), rp_peak((*d.s)[1], scale), rp_peak(s.center, 3.0 * scale)});
        set_multiplet_list(o, i, {d, s});
    }

    std::string report(ViewerObject* o, int i, int format, int line_mode = 0, int line_break = 60,
                       int* rc = nullptr, std::size_t size = kMultipletReportTextSize) {
        // The buffer starts full of x and not of zeros, so the returned text ends properly only if
        // the report terminated it. That also covers the refusals, where an empty text is
        // expected.
        std::vector<char> text(size, 'x');
        const int r = report_multiplets_1d(o, i, format, text, line_mode, line_break);
        if (rc != nullptr) *rc = r;
        return text.data();
    }

    void ok() { plat::script_push(plat::step_click("OK")); }
    // Closes the file display the command ends with.
    void close_display() { plat::script_push(plat::step_close()); }
    void answer_ok() { plat::script_push(plat::step_answer(plat::BoxResult::Ok)); }
    // Answers the proton number form. Like the other helpers it only queues steps, so it has to be
    // called before the report that opens the form, and in the order in which the forms appear.
    void protons(const std::string& n) {
        for (plat::ScriptStep& step : forms_test::retype(0, n)) plat::script_push(std::move(step));
        ok();
    }
    // Picks the message boxes out of everything shown, so that file displays and forms do not
    // count.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const plat::ShownRecord& r : shown())
            if (r.kind == plat::ShownKind::Box) out.push_back(r.text);
        return out;
    }
    void run() { multiplet_report_cb(nullptr, rec_, nullptr); }
};

bool rp_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

TEST_F(MultipletReportTest, OrdersOfTheParts) {
    // Formats 0 to 5 are the six orders of kind, coupling and proton number. 6, 9 and -1 lie
    // outside and fall back to the order of 0. A singlet has no coupling, and its separator
    // disappears with it.
    ViewerObject* o = spectra(1);
    doublet_and_singlet(o, 0, 1.0);  // integrals 2 and 3: no normalisation
    const char* head = "1H NMR (400 MHz, CDCl3): ";
    struct Case {
        int format;
        const char* doublet;
        const char* singlet;
    };
    const Case cases[] = {
        {0, "(d, J=7.10 Hz, 2H)", "(s, 3H)"}, {1, "(d, 2H, J=7.10 Hz)", "(s, 3H)"},
        {2, "(2H, d, J=7.10 Hz)", "(3H, s)"}, {3, "(2H, J=7.10 Hz, d)", "(3H, s)"},
        {4, "(J=7.10 Hz, d, 2H)", "(s, 3H)"}, {5, "(J=7.10 Hz, 2H, d)", "(3H, s)"},
        {6, "(d, J=7.10 Hz, 2H)", "(s, 3H)"}, {9, "(d, J=7.10 Hz, 2H)", "(s, 3H)"},
        {-1, "(d, J=7.10 Hz, 2H)", "(s, 3H)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // -2 is neither success nor refusal, so the 0 checked below must come from the call.
        int rc = -2;
        EXPECT_EQ(report(o, 0, c.format, 0, 60, &rc),
                  std::string(head) + "7.26ppm " + c.doublet + ", 3.50ppm " + c.singlet);
        EXPECT_EQ(rc, 0);
    }
}

TEST_F(MultipletReportTest, NormalisationByTheChosenMultiplet) {
    ViewerObject* o = spectra(1);
    doublet_and_singlet(o, 0, 1000.0);  // integrals 2000 and 3000
    std::vector<std::string> lines;
    std::string title;
    // This step runs while the list is open and only looks; the clicks queued after it answer the
    // list. The failing ASSERT would leave the lambda, not the test.
    plat::script_push(plat::step_run([&](const plat::ScriptContext& c) {
        title = c.title;
        plat::Window list = plat::window_child_by_id(c.window, 100);
        ASSERT_NE(list, nullptr);
        for (int k = 0; k < plat::list_count(list); ++k) lines.push_back(plat::list_item_text(list, k, 0));
    }));
    // The doublet of 2000 is set to 2 protons, so one proton is 1000 and the singlet of 3000 gives
    // 3H.
    plat::script_push({plat::step_click_line(0), plat::step_click("OK")});
    protons("2");
    EXPECT_EQ(report(o, 0, 0), "1H NMR (400 MHz, CDCl3): 7.26ppm (d, J=7.10 Hz, 2H), 3.50ppm (s, 3H)");
    EXPECT_EQ(title, kMultipletNormaliseList);
    EXPECT_EQ(lines, (std::vector<std::string>{"7.26 ppm, d     2000.000000", "3.50 ppm, s     3000.000000"}));

    // A cancelled list asks no proton number: the smallest integral is 1.
    plat::script_push(plat::step_click("Cancel"));
    EXPECT_EQ(report(o, 0, 0), "1H NMR (400 MHz, CDCl3): 7.26ppm (d, J=7.10 Hz, 1H), 3.50ppm (s, 2H)");

    // A cancelled proton form: no report.
    plat::script_push({plat::step_click_line(1), plat::step_click("OK"), plat::step_click("Cancel")});
    // Starts at 0 because a refusal is expected here.
    int rc = 0;
    EXPECT_EQ(report(o, 0, 0, 0, 60, &rc), "");
    EXPECT_EQ(rc, -1);

    // A number of 0 keeps the chosen integral as the base.
    plat::script_push({plat::step_click_line(1), plat::step_click("OK")});
    // The singlet of 3000 becomes 1H, and the doublet's 2000 / 3000 = 0.67 is rounded to 1H as
    // well.
    protons("0");
    EXPECT_EQ(report(o, 0, 0), "1H NMR (400 MHz, CDCl3): 7.26ppm (d, J=7.10 Hz, 1H), 3.50ppm (s, 1H)");
}

TEST_F(MultipletReportTest, ShiftTextsProtonPartsAndHeads) {
    ViewerObject* o = spectra(2, "1H", nullptr);
    // Three lines without a kind from 7.32 to 7.20 ppm, lowest point first.
    const Multiplet m = rp_multiplet(MultipletKindId::singulet, false, "m",
                                     {rp_point(7.32), rp_point(7.26), rp_point(7.20)}, {0, 1, 2}, {24.0, 24.0}, "");
    // The three peaks add up to 1.0 and then to 0.4. The first gives 1H; the second rounds to 0,
    // and the whole proton part is left out. The couplings of 24 Hz do not appear in either text.
    for (double volume : {1.0 / 3.0, 0.4 / 3.0}) {
        set_peak_list(o, 0, {rp_peak((*m.s)[0], volume), rp_peak((*m.s)[1], volume), rp_peak((*m.s)[2], volume)});
        set_multiplet_list(o, 0, {m});
        EXPECT_EQ(report(o, 0, 0), volume > 0.3 ? "1H NMR (400 MHz): 7.32 - 7.20ppm (m, 1H)"
                                                : "1H NMR (400 MHz): 7.32 - 7.20ppm (m)");
    }

    // A multiplet of multiplets carries the couplings down its first
    // components.
    Multiplet d1 = rp_doublet(7.00, 0), d2 = rp_doublet(6.96, 2);
    // The outer coupling is a stored 12 Hz, although the centres lie 0.04 ppm or about 16 Hz
    // apart, so the text must come from the stored value and not from the positions. The shift is
    // the mean of 7.00 and 6.96.
    Multiplet dd = rp_multiplet(MultipletKindId::doublet, true, "dd", {d1.center, d2.center}, {}, {12.0}, "12.00");
    dd.depth = 1;
    dd.sub = {d1, d2};
    dd.n_multiplet = 2;
    // The outer multiplet has no peak indices, so the 4H can only come from the four peaks of its
    // components.
    set_peak_list(o, 1, {rp_peak((*d1.s)[0], 1.0), rp_peak((*d1.s)[1], 1.0), rp_peak((*d2.s)[0], 1.0),
                         rp_peak((*d2.s)[1], 1.0)});
    set_multiplet_list(o, 1, {dd});
    EXPECT_EQ(report(o, 1, 0), "1H NMR (400 MHz): 6.98ppm (dd, J=12.00, 7.10 Hz, 4H)");

    // No multiplets, or no peaks: no report.
    int rc = 0;
    set_multiplet_list(o, 1, {});
    EXPECT_EQ(report(o, 1, 0, 0, 60, &rc), "");
    EXPECT_EQ(rc, -1);
    // The multiplets are put back first, so that the missing peaks alone cause the second refusal.
    set_multiplet_list(o, 1, {dd});
    set_peak_list(o, 1, {});
    report(o, 1, 0, 0, 60, &rc);
    EXPECT_EQ(rc, -1);
}

TEST_F(MultipletReportTest, MultipleLinesAndTheCutAtTheBuffer) {
    ViewerObject* o = spectra(1);
    std::vector<PeakRecord> peaks;
    std::vector<Multiplet> list;
    for (int k = 0; k < 3; ++k) {
        list.push_back(rp_singlet(7.0 - k, k));
        peaks.push_back(rp_peak(list.back().center, 1.0));
    }
    set_peak_list(o, 0, peaks);
    set_multiplet_list(o, 0, list);
    // Entries of 17, 17 and 15 characters: the second passes 20 and starts
    // a line, and the count starts again from 0.
    EXPECT_EQ(report(o, 0, 0, 1, 20),
              "1H NMR (400 MHz, CDCl3): 7.00ppm (s, 1H), \n  6.00ppm (s, 1H), 5.00ppm (s, 1H)");
    // In line mode 0 the width of 20 has no effect.
    EXPECT_EQ(report(o, 0, 0, 0, 20), "1H NMR (400 MHz, CDCl3): 7.00ppm (s, 1H), 6.00ppm (s, 1H), 5.00ppm (s, 1H)");

    // 400 singlets make a text of more than 4,095 characters.
    peaks.clear();
    list.clear();
    // The shifts run from 9.00 down to 1.02 ppm and stay on the axis. Each entry takes 17
    // characters with its separator, so with the head of 25 the text has 25 + 400 x 17 - 2 = 6823
    // characters.
    for (int k = 0; k < 400; ++k) {
        list.push_back(rp_singlet(9.0 - 0.02 * k, k));
        peaks.push_back(rp_peak(list.back().center, 1.0));
    }
    set_peak_list(o, 0, peaks);
    set_multiplet_list(o, 0, list);
    // The larger buffer holds the whole text and serves as the reference for the cut one.
    const std::string whole = report(o, 0, 0, 0, 60, nullptr, 16384);
    ASSERT_GT(whole.size(), 4095u);
    const std::string cut = report(o, 0, 0);
    // The cut falls at the 4095th character, wherever that lies in an entry; one more place goes
    // to the terminator.
    EXPECT_EQ(cut, whole.substr(0, 4095));
}

TEST_F(MultipletReportTest, CarbonShifts) {
    for (const char* solvent : {"CDCl3", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(solvent != nullptr ? solvent : "none");
        // Each pass adds an object of its own, while its parameter files take the place of those
        // of the pass before.
        ViewerObject* o = spectra(1, "13C", solvent);
        // A 13C axis of 200 ppm.
        SpectrumHeader* h = object_data_header(o, 0);
        // The fixture's axis is 10 ppm wide, so width and step are both changed to keep them in
        // agreement with the conversion below.
        for (int a = 0; a < 2; ++a) {
            h->width[a] = 200.0f;
            h->step[a] = 200.0f / 16384.0f;
        }
        auto at = [](double ppm) { return static_cast<float>((200.0 - ppm) * 16384.0 / 200.0); };
        // Given out of order on purpose: the list is expected in rising shift. The equal volumes
        // play no part in the text.
        set_peak_list(o, 0, {rp_peak(at(128.5), 1.0), rp_peak(at(20.1), 1.0), rp_peak(at(77.0), 1.0)});
        // The journal line of a 13C data set is its carbon list, also
        // without multiplets.
        int rc = -2;
        const std::string text = report(o, 0, 0, 0, 60, &rc);
        EXPECT_EQ(rc, 0);
        // Without a solvent the colon is followed directly by the first shift, with no blank.
        EXPECT_EQ(text, solvent != nullptr ? "13C NMR (CDCl3): 20.1, 77.0, 128.5" : "13C NMR:20.1, 77.0, 128.5");
        std::vector<char> buffer(kMultipletReportTextSize);
        EXPECT_EQ(report_carbon_shifts(o, 0, buffer), 0);
        EXPECT_EQ(std::string(buffer.data()), text);
        set_peak_list(o, 0, {});
        EXPECT_EQ(report_carbon_shifts(o, 0, buffer), -1);
    }
}

TEST_F(MultipletReportTest, AllIntegralsZeroUseLineShapesForTheReportOnly) {
    ViewerObject* o = spectra(1);
    // A scale of 0 makes every volume 0, which is what sends the report to the line shapes.
    doublet_and_singlet(o, 0, 0.0);
    // NC_proc 1 doubles the integrals, so a forgotten factor would show in the list text below.
    dir_.write("ds0/1/pdata/1/procs", "##TITLE= procs\n##JCAMPDX= 5.0\n##$NC_proc= 1\n##END=\n");
    // Equal lines under the three peaks: the doublet holds twice the
    // singlet's integral.
    std::vector<int32_t>& points = dynamic_cast<DataSet1D*>(o->data_sets[0].record.get())->points;
    std::fill(points.begin(), points.end(), 0);
    for (int k = 0; k < 3; ++k) {
        // Rounds to the nearest point: the singlet at 10649.6 is drawn around 10650.
        const int at = static_cast<int>(peak_list(o, 0)[k].w2 + 0.5f);
        // A triangle of nine points, from 10000 at the top to 2000 at four points away. The
        // doublet's lines are about 29 points apart, so their triangles do not overlap.
        for (int d = -4; d <= 4; ++d) points[static_cast<std::size_t>(at + d)] = 10000 - 2000 * std::abs(d);
    }
    std::vector<std::string> lines;
    plat::script_push(plat::step_run([&](const plat::ScriptContext& c) {
        plat::Window list = plat::window_child_by_id(c.window, 100);
        ASSERT_NE(list, nullptr);
        for (int k = 0; k < plat::list_count(list); ++k) lines.push_back(plat::list_item_text(list, k, 0));
    }));
    // Taking the singlet as 1 proton makes the doublet 2H, since it has two lines of the same
    // shape.
    plat::script_push({plat::step_click_line(1), plat::step_click("OK")});
    protons("1");
    EXPECT_EQ(report(o, 0, 0), "1H NMR (400 MHz, CDCl3): 7.26ppm (d, J=7.10 Hz, 2H), 3.50ppm (s, 1H)");
    ASSERT_EQ(lines.size(), 2u);
    // The singlet's integral: its line-shape integral times 2^NC_proc.
    const int at = static_cast<int>(peak_list(o, 0)[2].w2 + 0.5f);
    // The window of 50 points on each side holds only the singlet's line. Its integral is computed
    // here with the same fit, so the test does not depend on a fixed number.
    const double shape = peak_lineshape_fit_single(object_data_header(o, 0), at, points[static_cast<std::size_t>(at)],
                                                   points.data(), nullptr, at - 50, at + 50, kLineshapeModeShape);
    // Rules out that the comparison below passes with an integral of 0.
    ASSERT_GT(shape, 1000.0);
    char expected[64];
    std::snprintf(expected, sizeof expected, "3.50 ppm, s     %f", 2.0 * shape);
    EXPECT_EQ(lines[1], expected);
    // The fitted integrals must not end up in the peak list, nor mark it as changed.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(peak_list(o, 0)[k].volume, 0.0);
    EXPECT_EQ(o->data_sets[0].peaks_changed, 0);
}

// The doublet, the singlet and a doublet of two doublets at 7.00 and
// 6.96 ppm.
void rp_three_multiplets(ViewerObject* o, int i) {
    // The components start at peaks 3 and 5, behind the doublet's two peaks and the singlet's one.
    // The peak list below has to keep this order.
    Multiplet d1 = rp_doublet(7.00, 3), d2 = rp_doublet(6.96, 5);
    Multiplet dd = rp_multiplet(MultipletKindId::doublet, true, "dd", {d1.center, d2.center}, {}, {12.0}, "12.00");
    dd.depth = 1;
    dd.sub = {d1, d2};
    dd.n_multiplet = 2;
    const Multiplet d = rp_doublet(7.26, 0);
    const Multiplet s = rp_singlet(3.50, 2);
    set_peak_list(o, i, {rp_peak((*d.s)[0], 1.0), rp_peak((*d.s)[1], 1.0), rp_peak(s.center, 3.0),
                         rp_peak((*d1.s)[0], 1.0), rp_peak((*d1.s)[1], 1.0), rp_peak((*d2.s)[0], 1.0),
                         rp_peak((*d2.s)[1], 1.0)});
    set_multiplet_list(o, i, {d, s, dd});
}

// The outer doublet takes two rows, the second with only the coupling of its first component. The
// lines table counts 9 entries for 7 peaks, because the centres 7.00 and 6.96 are listed as lines
// of their own before those of the components.
const char kRpTableBody[] =
    "\nNumber    Shift [ppm]    J [Hz]    M         Connection     Identifier\n"
    "     1         7.2600    7.1000    2             J(1,0)         \"d\"\n"
    "     2         3.5000    0.0000    1             J(2,0)         \"s\"\n"
    "     3         6.9800   12.0000    2             J(3,0)        \"dd\"\n"
    "                         7.1000    2             J(3,0)\n"
    "\n! 1D VEXA Multiplet Lines Table\n"
    "Number      Position [PPM]\n"
    "     1              7.2689\n"
    "     2              7.2511\n"
    "     3              3.5000\n"
    "     4              7.0000\n"
    "     5              6.9600\n"
    "     6              7.0089\n"
    "     7              6.9911\n"
    "     8              6.9689\n"
    "     9              6.9511\n";

TEST_F(MultipletReportTest, MultipletTableFile) {
    ViewerObject* o = spectra(2);
    rp_three_multiplets(o, 0);
    // Neither directory exists yet, so the writer has to create both.
    const std::string path = dir_.file("tables/new/list.txt");
    ASSERT_EQ(write_multiplet_table(o, 0, path.c_str()), 0);
    const std::string text = vexa_test::read_file(path);
    EXPECT_EQ(text.rfind("! TITLE = VEXA 1D Multiplet list\n", 0), 0u);
    EXPECT_NE(text.find("! FILE  = " + path + "\n"), std::string::npos);
    const std::size_t body = text.find("!\n\nNumber");
    ASSERT_NE(body, std::string::npos);
    // Skipping two characters drops the closing comment line of the header and keeps the empty
    // line with which the expected body starts.
    EXPECT_EQ(text.substr(body + 2), kRpTableBody);

    // No multiplets: nothing written; a file that cannot be made: -1.
    const std::string none = dir_.file("tables/none.txt");
    // Having nothing to write counts as success, so a return of 0 does not promise a file.
    EXPECT_EQ(write_multiplet_table(o, 1, none.c_str()), 0);
    EXPECT_FALSE(rp_exists(none));
    // A plain file stands where the directory would have to be, so the path cannot be created.
    dir_.write("plain", "x");
    EXPECT_EQ(write_multiplet_table(o, 0, dir_.file("plain/list.txt").c_str()), -1);

    EXPECT_DOUBLE_EQ(multiplet_mean_coupling(multiplet_list(o, 0)[0]), 7.10);
    EXPECT_EQ(multiplet_mean_coupling(multiplet_list(o, 0)[1]), 0.0);
    Multiplet dd_kind = multiplet_list(o, 0)[0];
    // The coupling of 7.10 is still stored; the changed kind alone makes the mean 0.
    dd_kind.description = multiplet_kind(MultipletKindId::doublet_of_doublets);
    EXPECT_EQ(multiplet_mean_coupling(dd_kind), 0.0);
}

TEST_F(MultipletReportTest, CommandWritesEveryReportAndTheCopies) {
    ViewerObject* o = spectra(3);
    doublet_and_singlet(o, 0, 1.0);
    doublet_and_singlet(o, 2, 1.0);
    // The peak list keeps all three peaks, so the singlet's index 2 stays valid.
    set_multiplet_list(o, 2, {multiplet_list(o, 2)[1]});  // the singlet alone
    ok();  // the form with the defaults
    close_display();
    run();
    const std::string first = "1H NMR (400 MHz, CDCl3): 7.26ppm (d, J=7.10 Hz, 2H), 3.50ppm (s, 3H)";
    const std::string third = "1H NMR (400 MHz, CDCl3): 3.50ppm (s, 3H)";
    // Two line breaks precede each report, also the first. The middle data set has no multiplets
    // and leaves no gap, and the copies hold the bare line.
    EXPECT_EQ(vexa_test::read_file("multiplet_report.txt"), "\n\n" + first + "\n\n" + third);
    EXPECT_EQ(vexa_test::read_file(dir_.file("ds0/1/pdata/1/multiplet_report")), first);
    EXPECT_FALSE(rp_exists(dir_.file("ds1/1/pdata/1/multiplet_report")));
    EXPECT_EQ(vexa_test::read_file(dir_.file("ds2/1/pdata/1/multiplet_report")), third);
    const MultipletReportSettings saved = load_multiplet_report_settings();
    EXPECT_STREQ(saved.file_name, "multiplet_report.txt");
    EXPECT_EQ(saved.copy_to_spectrum, 1);
    EXPECT_EQ(saved.line_break, 60);
    EXPECT_EQ(saved.line_mode, 0);
    EXPECT_EQ(saved.format, 0);
    EXPECT_EQ(s().command_state, 0);
    EXPECT_TRUE(texts().empty());
}

TEST_F(MultipletReportTest, CommandGoesOnAfterAnUnwritableCopy) {
    ViewerObject* o = spectra(2);
    doublet_and_singlet(o, 0, 1.0);
    doublet_and_singlet(o, 1, 1.0);
    // Nothing exists under this path. The copy cannot be written, and the acquisition parameters
    // are not found either, which is why this data set's line has no solvent.
    std::snprintf(object_data_header(o, 0)->path, sizeof object_data_header(o, 0)->path, "%s",
                  dir_.file("gone/1/pdata/1/1r").c_str());
    MultipletReportSettings settings;
    std::snprintf(settings.file_name, sizeof settings.file_name, "%s", dir_.file("out/report.txt").c_str());
    settings.format = 2;
    save_multiplet_report_settings(settings);
    // The steps follow the order of appearance: the form, two message boxes for the first data
    // set, and the file display at the end.
    ok();
    answer_ok();  // the write error of the data location
    answer_ok();
    close_display();
    run();
    const std::vector<std::string> boxes = texts();
    EXPECT_NE(std::find(boxes.begin(), boxes.end(), kMultipletReportNoCopy), boxes.end());
    const std::string line = "1H NMR (400 MHz, CDCl3): 7.26ppm (2H, d, J=7.10 Hz), 3.50ppm (3H, s)";
    const std::string line_without_solvent = "1H NMR (400 MHz): 7.26ppm (2H, d, J=7.10 Hz), 3.50ppm (3H, s)";
    // The unwritable copy costs only the copy; both lines still reach the common report file.
    EXPECT_EQ(vexa_test::read_file(settings.file_name), "\n\n" + line_without_solvent + "\n\n" + line);
    EXPECT_EQ(vexa_test::read_file(dir_.file("ds1/1/pdata/1/multiplet_report")), line);
}

TEST_F(MultipletReportTest, CommandRefusalsWriteNothing) {
    // Not a 1D NMR object.
    add(kKind2D, 1);
    answer_ok();
    run();
    EXPECT_EQ(texts().size(), 1u);
    MultipletReportSettings stored;
    // A load result other than 0 means that nothing is stored under the key, so the refused
    // command did not get as far as saving.
    EXPECT_NE(settings_load(kMultipletReportKey, kMultipletReportFormat, stored.file_name, &stored.copy_to_spectrum,
                            &stored.line_break, &stored.line_mode, &stored.format),
              0);

    // A cancelled form saves nothing.
    ViewerObject* o = spectra(1);
    doublet_and_singlet(o, 0, 1.0);
    plat::script_push(plat::step_click("Cancel"));
    run();
    EXPECT_NE(settings_load(kMultipletReportKey, kMultipletReportFormat, stored.file_name, &stored.copy_to_spectrum,
                            &stored.line_break, &stored.line_mode, &stored.format),
              0);
    // The default name is relative, so this looks in the working directory.
    EXPECT_FALSE(rp_exists("multiplet_report.txt"));

    // A report file that cannot be made.
    dir_.write("plain", "x");
    MultipletReportSettings settings;
    std::snprintf(settings.file_name, sizeof settings.file_name, "%s", dir_.file("plain/report.txt").c_str());
    settings.copy_to_spectrum = 0;
    save_multiplet_report_settings(settings);
    // No step closes a file display here, since the command ends with the message box.
    ok();
    answer_ok();
    run();
    EXPECT_EQ(texts().back(), kMultipletReportNoFile);
    EXPECT_FALSE(rp_exists(dir_.file("ds0/1/pdata/1/multiplet_report")));
    EXPECT_EQ(s().command_state, 0);
}

TEST_F(MultipletReportTest, CommandWritesTheTableOfTheFirstShownDataSet) {
    ViewerObject* o = spectra(2);
    rp_three_multiplets(o, 1);
    // Data set 0 is hidden and also has no multiplets; the table has to come from data set 1.
    o->data_sets[0].visible = 0;
    MultipletReportSettings settings;
    std::snprintf(settings.file_name, sizeof settings.file_name, "%s", dir_.file("table.txt").c_str());
    settings.format = kMultipletReportTable;
    save_multiplet_report_settings(settings);
    ok();
    close_display();
    run();
    const std::string text = vexa_test::read_file(settings.file_name);
    EXPECT_EQ(text.rfind("! TITLE = VEXA 1D Multiplet list\n", 0), 0u);
    EXPECT_NE(text.find(kRpTableBody), std::string::npos);
    // The table format makes no copy beside the data, although copying is on by default in the
    // settings.
    EXPECT_FALSE(rp_exists(dir_.file("ds1/1/pdata/1/multiplet_report")));
}

}  // namespace
