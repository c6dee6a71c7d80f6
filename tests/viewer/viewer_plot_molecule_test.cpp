// The plot handler of molecule objects, read through a recording table of
// the molecule plot calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "chemistry/mol_lib_2.h"
#include "chemistry/mol_manager.h"
#include "chemistry/mol_plot_lib.h"
#include "display/plot_common.h"
#include "toolkit/l_proc_lib.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_plot.h"
#include "viewer/viewer_test_fixture.h"

namespace {

// The counters are static because the recorder's lambdas capture nothing and can reach only static
// data. They keep their values between plots, so clear() has to run before each plot that is to be
// counted.
struct MolObjPlotLog {
    static inline int lines = 0;
    static inline int circles = 0;
    static inline std::vector<std::string> texts;
    static void clear() {
        lines = circles = 0;
        texts.clear();
    }
};

// Starts from the default table and replaces the drawing calls, so an entry not replaced here
// keeps its real function. Lines, circles and texts are recorded; the other replaced calls do
// nothing, which keeps the plot from needing a real output device.
MolPlotOps mol_obj_plot_recorder() {
    static const MolPlotOps real = mol_plot_ops_default();
    using L = MolObjPlotLog;
    MolPlotOps o = real;
    o.set_origin = [](int, int) {};
    o.move_to = [](int, int) {};
    o.line_to = [](int, int) { ++L::lines; };
    o.text = [](const char* t, int, int) { L::texts.push_back(t); };
    o.text_here = [](const char* t) { L::texts.push_back(t); };
    o.circle_cm = [](int, int, float) { ++L::circles; };
    // One call counts once, however many circles it is given, so the counter tells whether circles
    // were drawn and not how many.
    o.circles = [](const int32_t*, const int32_t*, int, int) { ++L::circles; };
    o.filled_circle = [](int, int, int) {};
    o.fill_polygon = [](int, int16_t*) {};
    o.set_colour = [](int) {};
    o.set_line_style = [](int) {};
    o.reset_pen = [] {};
    o.set_line_width_f = [](float) {};
    o.font_bold = [] {};
    o.fill_mode = [](int) {};
    o.text_box = [](int, const GrRect*) {};
    return o;
}

// Ethanol's heavy atoms as a MOL record.
const char kMolObjEthanol[] =
    "ethanol\n  test\n\n"
    "  3  2  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.5200    0.0000    0.3000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    2.0000    1.3560    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\n  2  3  1  0\nM  END\n";

// Swaps the global plot table for the recorder during a test. The drawing geometry and the
// previous table are saved in SetUp and put back in TearDown, since both are shared with code
// outside the fixture.
class MolObjectPlotTest : public viewer_test::LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        geometry_ = g_draw_geometry;
        // mol_plot_ops_set returns the table it replaces, which is kept for TearDown.
        before_ = mol_plot_ops_set(mol_obj_plot_recorder());
        MolObjPlotLog::clear();
    }
    void TearDown() override {
        g_draw_geometry = geometry_;
        mol_plot_ops_set(before_);
        // Plotting may leave settings in the shared plot device, so it goes back to its default
        // state.
        plot_device() = PlotDevice{};
        LoaderTest::TearDown();
    }
    // A molecule object holding ethanol loaded into a 200 x 200 view.
    std::unique_ptr<ViewerObject> molecule_object() {
        const std::string path = dir_.path() + "/ethanol.mol";
        std::ofstream(path) << kMolObjEthanol;
        std::unique_ptr<ViewerObject> o = new_object(kKindMolecule);
        auto* d = dynamic_cast<DataSetMolecule*>(o->data_sets[0].record.get());
        // Failures are returned as nullptr, because gtest's ASSERT macros cannot be used in a
        // function that returns a value. The test asserts on the result instead.
        if (d == nullptr) return nullptr;
        d->molecule = MolManagerPtr(mol_manager_new());
        MoMolManager* m = d->molecule.get();
        m->view = GrRect{0, 0, 200, 200};
        mol_manager_set_source(m, kMolFileMol, path.c_str());
        // A load counts as good only if it returns 0 and also leaves a current molecule, which the
        // test dereferences.
        if (mol_viewer_load(m, 1, 0) != 0 || m->current == nullptr) return nullptr;
        str_copy_n(d->label, "ethanol label", sizeof d->label);
        o->data_sets[0].rect = GrRect{0, 0, 400, 300};
        return o;
    }

    MolPlotOps before_{};
    DrawGeometry geometry_{};
};

// Plots the same molecule under four type values and tells the two plot routines apart by their
// printed line and their circles. It also checks that plotting leaves the coordinates as they
// were.
TEST_F(MolObjectPlotTest, TypeChoosesThePlotAndCoordinatesComeBack) {
    with_viewer([&](ShellRecord* w) {
        std::unique_ptr<ViewerObject> o = molecule_object();
        ASSERT_NE(o, nullptr);
        MoMolManager* m = object_molecule(o.get(), 0);
        ASSERT_NE(m, nullptr);
        Molecule* mol = m->current;
        // The object takes the left half of an 800 x 600 drawing area.
        ViewerState* s = shell_viewer_state(w);
        g_draw_geometry.inner_width = 800;
        g_draw_geometry.inner_height = 600;
        s->plot_params.x_offset = s->plot_params.y_offset = 10;
        s->plot_params.plot_width = s->plot_params.plot_height = 1500;
        PlotParams where{};
        // The expected rectangle comes from plot_data_set_rect, so the printed line is compared
        // with the layout's own numbers and not with fixed ones.
        plot_data_set_rect(w, o.get(), &where, 0);
        char head[96];
        std::snprintf(head, sizeof head, "simple_plot_mol: gw = %d %d %d %d\n", where.x_offset, where.y_offset,
                      where.plot_width, where.plot_height);
        o->data_sets[0].legend_mode = 1;
        struct Case {
            int type;
            bool simple;
        };
        // Type 8 leads to the simple plot, while 1, 2 and 16 lead to mol_plot.
        for (const Case& c : {Case{8, true}, Case{1, false}, Case{2, false}, Case{16, false}}) {
            SCOPED_TRACE(c.type);
            mol->type = c.type;
            // These are copies of single coordinates covering x, y and z, taken before the plot
            // works on the molecule's own arrays.
            const std::vector<float> before = {mol->x[0], mol->y[1], mol->z[1], mol->x[2]};
            MolObjPlotLog::clear();
            // The simple plot reports its rectangle on standard output, so the output is captured
            // around this one call.
            testing::internal::CaptureStdout();
            plot_object_molecule(w, o.get(), 0);
            const std::string out = testing::internal::GetCapturedStdout();
            // The comparison works both ways: type 8 must print the line first, and the other
            // types must not.
            EXPECT_EQ(out.starts_with(head), c.simple) << out;
            // The simple plot draws no circles at all, while the other must draw at least one.
            EXPECT_EQ(MolObjPlotLog::circles == 0, c.simple);
            // Ethanol's three heavy atoms have two single bonds, so either plot needs at least two
            // lines.
            EXPECT_GE(MolObjPlotLog::lines, 2);
            if (!c.simple) {
                // mol_plot writes the data set's label as its title.
                bool titled = false;
                for (const std::string& t : MolObjPlotLog::texts) titled = titled || t == "ethanol label";
                EXPECT_TRUE(titled);
            }
            const std::vector<float> after = {mol->x[0], mol->y[1], mol->z[1], mol->x[2]};
            // The coordinates come back exactly, so repeated plots do not drift.
            for (std::size_t k = 0; k < before.size(); ++k) EXPECT_EQ(after[k], before[k]) << k;
        }

        // A hidden data set is not plotted.
        o->data_sets[0].visible = 0;
        // The log still holds the last case's calls; without clearing it the zero counts below
        // could not hold.
        MolObjPlotLog::clear();
        plot_object_molecule(w, o.get(), 0);
        EXPECT_EQ(MolObjPlotLog::lines, 0);
        EXPECT_TRUE(MolObjPlotLog::texts.empty());
    });
}

}  // namespace
