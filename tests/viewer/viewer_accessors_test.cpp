/*
 * Checks the accessors that read and change one data set of a viewer object, and the functions
 * that build or free the records behind them. A first table runs over object kinds and states
 * which accessor has something to serve for each kind; later tests cover plane selection, plot
 * sub-kinds, colours and multiplet lists. The last tests make derived objects through a shell
 * record whose client data is the viewer state, so object count and input mode can be checked
 * around each call. Where a kind lacks a field, getters are expected to answer null, 0 or -1 and
 * setters -1.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "common/temp_dir.h"
#include "toolkit/WShell.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"

namespace {

using vexa_test::ScopedCwd;
using vexa_test::TempDir;

// Gives the point arrays of a data set some points, so that a served
// accessor answers a real pointer.
void fill_points(ViewerObject* o) {
    DataSet* d = o->data_sets[0].record.get();
    // A cast to a class the record does not have gives null and skips its line, so such a record
    // stays as new_object made it.
    if (auto* r = dynamic_cast<DataSet1D*>(d)) r->points.assign(8, 1);
    if (auto* r = dynamic_cast<DataSet2D*>(d)) r->display_block.assign(8, 1);
    if (auto* r = dynamic_cast<DataSetMS*>(d)) r->points.assign(8, 1);
}

// Each row makes one object and compares whether an accessor answers non-null with the flag for
// it. Counts and thresholds are written first and read back, so a kind without the field must both
// refuse the write with -1 and read as 0.
TEST(Accessors, EveryKindServesItsFields) {
    // Rows are filled by position: the kind, then fifteen flags in the order the bools are
    // declared. For 0x20 the seventh flag is 0 and the eighth 1, so it has no multiplets but does
    // have fits. A row one value short still compiles and leaves molecule_name false, so a new
    // column must be added to every row.
    struct Row {
        ObjectKind kind;
        bool header, region, field, points, trace, peaks, multiplets, fits, aux, axis_block, axes, levels, cube,
            plot, molecule_name;
    };
    // 3D and 4D data sets show no plane yet (2048): header is the cube's,
    // region none. A plot's axis record is a pointer that starts empty.
    const Row rows[] = {
        {0x2, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1},
        {0x82, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1},
        {0x20, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1},
        {0x100, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
        {0x400, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1},
        {0x2000, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1},
        {0x4, 1, 1, 1, 1, 0, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1},
        {0x40, 1, 1, 1, 1, 0, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1},
        {0x200, 1, 1, 1, 1, 0, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1},
        {0x8, 1, 0, 1, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0},
        {0x10, 1, 0, 1, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0},
        {0x800, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 1},
        {0x1000, 1, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 1},
        {0x4000, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << "kind 0x" << r.kind);
        // A fresh object per row keeps the counts and texts set below from reaching the next kind.
        std::unique_ptr<ViewerObject> holder = new_object(r.kind);
        ASSERT_NE(holder, nullptr);
        ViewerObject* o = holder.get();
        fill_points(o);
        EXPECT_EQ(object_data_header(o, 0) != nullptr, r.header);
        EXPECT_EQ(object_data_region(o, 0) != nullptr, r.region);
        EXPECT_EQ(object_data_field(o, 0) != nullptr, r.field);
        EXPECT_EQ(object_data_points(o, 0) != nullptr, r.points);
        EXPECT_EQ(object_1d_data(o, 0) != nullptr, r.trace);
        EXPECT_EQ(peak_list_ref(o, 0) != nullptr, r.peaks);
        EXPECT_EQ(set_peak_count(o, 0, 3), r.peaks ? 0 : -1);
        EXPECT_EQ(peak_count(o, 0), r.peaks ? 3 : 0);
        EXPECT_EQ(peak_list(o, 0) != nullptr, r.peaks);
        // The undo count is 2 while the peak count is 3, so an accessor that mixed up the two
        // fields would be noticed.
        EXPECT_EQ(set_undo_peak_count(o, 0, 2), r.peaks ? 0 : -1);
        EXPECT_EQ(undo_peak_count(o, 0), r.peaks ? 2 : 0);
        EXPECT_EQ(set_data_set_threshold(o, 0, 77), r.peaks ? 0 : -1);
        EXPECT_EQ(data_set_threshold(o, 0), r.peaks ? 77 : 0);
        EXPECT_EQ(multiplet_list_ref(o, 0) != nullptr, r.multiplets);
        EXPECT_EQ(set_multiplet_count(o, 0, 1), r.multiplets ? 0 : -1);
        EXPECT_EQ(multiplet_count(o, 0), r.multiplets ? 1 : 0);
        EXPECT_EQ(data_set_fit_record(o, 0) != nullptr, r.fits);
        EXPECT_EQ(data_set_aux_record(o, 0) != nullptr, r.aux);
        EXPECT_EQ(data_set_axis_block(o, 0) != nullptr, r.axis_block);
        EXPECT_EQ(stat_plot_axes(o, 0) != nullptr, r.axes);
        EXPECT_EQ(object_contour_levels(o, 0) != nullptr, r.levels);
        EXPECT_EQ(initial_contour_levels(o, 0) != nullptr, r.levels);
        EXPECT_EQ(object_cube(o, 0) != nullptr, r.cube);
        EXPECT_EQ(current_plane(o, 0), r.cube ? 2048 : -1);
        EXPECT_EQ(stat_plot_state(o, 0) != nullptr, r.plot);
        EXPECT_EQ(stat_plot_labels(o, 0) != nullptr, r.plot);
        EXPECT_EQ(stat_plot_values(o, 0) != nullptr, r.plot);
        EXPECT_EQ(stat_plot_axis_limits(o, 0) != nullptr, r.plot);
        // This has to follow the stat_plot_axes check above, which expects a plot's axis record to
        // be still empty.
        EXPECT_EQ(set_stat_plot_axes(o, 0, std::make_unique<PlotParams>()), r.plot ? 0 : -1);
        EXPECT_EQ(attached_molecule_name(o, 0) != nullptr, r.molecule_name);
        // Served by every kind with a header.
        EXPECT_NE(data_set_label(o, 0), nullptr);
        // The address is compared, not the contents: the accessor must hand out the data set's own
        // rectangle and not a copy.
        EXPECT_EQ(object_data_rect(o, 0), &o->data_sets[0].rect);
        EXPECT_EQ(set_data_set_info_2(o, 0, "second line"), 0);
        EXPECT_STREQ(data_set_info_2(o, 0), "second line");
        // Still null although the second info line was just set, so the two lines are kept apart.
        EXPECT_EQ(data_set_info(o, 0), nullptr);
        ASSERT_NE(data_set_description_ref(o, 0), nullptr);
        *data_set_description_ref(o, 0) = "about";
        EXPECT_STREQ(data_set_description(o, 0), "about");
        EXPECT_EQ(object_molecule(o, 0), nullptr);
        EXPECT_EQ(first_current_data_set(o), 0);
    }
    EXPECT_EQ(first_current_data_set(nullptr), -1);
}

// A 3D record keeps a header, region, index and position per plane beside the cube's own header,
// and current_plane decides which of them the accessors serve. With 1 they answer from slot 1;
// with 1024 they answer the cube header, no region, and -1 for index and position.
TEST(Accessors, CubePlanesAndPlotSpecials) {
    std::unique_ptr<ViewerObject> cube = new_object(kKind3D);
    DataSet3D* d = object_cube(cube.get(), 0);
    ASSERT_NE(d, nullptr);
    // Slot 1 is filled before any plane is chosen, so the -1 answers under 1024 come from the
    // selection and not from empty fields.
    d->plane_index[1] = 17;
    d->plane_position[1] = 4.5f;
    std::strcpy(d->cube_header.path, "/data/cube/3rrr");
    // The cube display: no plane.
    EXPECT_EQ(set_current_plane(cube.get(), 0, 1024), 0);
    EXPECT_EQ(d->current_plane, 1024);
    EXPECT_EQ(object_data_region(cube.get(), 0), nullptr);
    EXPECT_EQ(object_data_header(cube.get(), 0), &d->cube_header);
    EXPECT_EQ(plane_index(cube.get(), 0), -1);
    EXPECT_EQ(plane_position(cube.get(), 0), -1.0f);
    EXPECT_STREQ(data_set_name(cube.get(), 0), "/data/cube/3rrr");
    // Plane 1.
    EXPECT_EQ(set_current_plane(cube.get(), 0, 1), 0);
    EXPECT_EQ(object_data_header(cube.get(), 0), &d->plane_headers[1]);
    EXPECT_EQ(object_data_region(cube.get(), 0), &d->plane_regions[1]);
    EXPECT_EQ(data_set_name(cube.get(), 0), nullptr);  // the plane header has no name yet
    EXPECT_EQ(plane_index(cube.get(), 0), 17);
    EXPECT_EQ(plane_position(cube.get(), 0), 4.5f);
    cube->kind = kKind3D | kKindFlag;  // plane_position reads the kind unmasked
    EXPECT_EQ(plane_position(cube.get(), 0), -1.0f);
    // The added flag bit makes no difference here: plane 1 is still found and its index read.
    EXPECT_EQ(plane_index(cube.get(), 0), 17);

    std::unique_ptr<ViewerObject> four = new_object(kKind4D);
    EXPECT_EQ(set_current_plane(four.get(), 0, 4096), 0);
    EXPECT_EQ(object_data_region(four.get(), 0), nullptr);
    EXPECT_EQ(object_data_header(four.get(), 0), &object_cube(four.get(), 0)->cube_header);
    std::unique_ptr<ViewerObject> one = new_object(kKind1D);
    // A 1D data set has no planes to choose from, so the call is refused.
    EXPECT_EQ(set_current_plane(one.get(), 0, 1), -1);

    std::unique_ptr<ViewerObject> plot = new_object(kKindStatPlot);
    EXPECT_EQ(set_stat_plot_point_count(plot.get(), 0, 12), 0);
    EXPECT_EQ(stat_plot_point_count(plot.get(), 0), 12);
    // With the flag bit added the setter refuses and stores nothing, while the getter goes on
    // answering the earlier 12.
    plot->kind = kKindStatPlot | kKindFlag;
    EXPECT_EQ(set_stat_plot_point_count(plot.get(), 0, 3), -1);
    EXPECT_EQ(stat_plot_point_count(plot.get(), 0), 12);
    // Principal components by sub-kind; the second values by their own list.
    for (int sub : {2, 4, 8, 16, 0x400000, 64}) {
        plot->sub_kind = sub;
        const bool pcs = sub == 2 || sub == 4 || sub == 8 || sub == 0x400000;
        const bool second = sub == 2 || sub == 8 || sub == 16 || sub == 0x400000;
        EXPECT_EQ(stat_plot_pc_x(plot.get(), 0) != nullptr, pcs) << sub;
        EXPECT_EQ(stat_plot_pc_z(plot.get(), 0) != nullptr, pcs) << sub;
        EXPECT_EQ(stat_plot_second_values(plot.get(), 0) != nullptr, second) << sub;
    }

    // A header marked as a spectra-base entry.
    SpectrumHeader* h = object_data_header(one.get(), 0);
    EXPECT_EQ(data_set_in_spectra_base(one.get(), 0), 0);
    // h points into the data set's own header, so setting the bit here is what turns the next
    // answer from 0 to 1.
    h->file_flags |= 0x1000;
    EXPECT_EQ(data_set_in_spectra_base(one.get(), 0), 1);
}

// The first data set takes the viewer's data colour, 140, while nothing is attached to its object,
// and its own colour, 150, once something is. The second data set answers its own 151 even with
// nothing attached.
TEST(Accessors, ColoursAndDimensionCodes) {
    ViewerState state;
    std::unique_ptr<ViewerObject> o = new_object(kKind1D);
    // Linking gives the object its way to the state, from which the colour 140 is read.
    link_object(&state, o.get());
    state.colours.data = 140;
    o->data_sets[0].colour = 150;
    EXPECT_EQ(data_set_color(o.get(), 0), 140);
    ViewerObject attached;
    o->attached = &attached;
    EXPECT_EQ(data_set_color(o.get(), 0), 150);
    // The attached object is a local of this test, and the check of the second data set needs an
    // object with nothing attached.
    o->attached = nullptr;
    ASSERT_NE(add_data_set(o.get(), kKind1D), nullptr);
    o->data_sets[1].colour = 151;
    EXPECT_EQ(data_set_color(o.get(), 1), 151);
    set_object_draw_color(o.get(), 9);
    set_object_data_color(o.get(), 10);
    EXPECT_EQ(object_draw_color(o.get()), 9);
    // The data colour set through the object ends up in the shared viewer state.
    EXPECT_EQ(state.colours.data, 10);

    struct Dim {
        ObjectKind kind;
        int code;
    };
    for (const Dim& d : {Dim{0x2, 1}, Dim{0x20, 1}, Dim{0x100, 1}, Dim{0x400, 1}, Dim{0x2000, 1}, Dim{0x800, 1},
                         Dim{0x4, 2}, Dim{0x40, 2}, Dim{0x200, 2}, Dim{0x1000, 2}, Dim{0x4000, 2}, Dim{0x8, 4},
                         Dim{0x10, 8}, Dim{0x1, 0}, Dim{0x8000, 0}}) {
        // This object has a kind but no data sets, so the code must come from the kind alone: 0x8
        // gives 4, 0x10 gives 8, and 0x1 and 0x8000 give 0.
        ViewerObject x;
        x.kind = d.kind;
        EXPECT_EQ(object_dimension_code(&x), d.code) << d.kind;
    }
}

// A doublet of doublets built from two doublets of the list, the way the
// multiplet definition makes one: the components share the positions of
// the entries they came from.
TEST(Multiplets, ListWithSharedComponentsIsFreedOnce) {
    // Makes a doublet with lines at the given position and 5 above it, held by a shared pointer so
    // that copies of the entry refer to the same positions.
    auto doublet = [](float at) {
        Multiplet m;
        m.n_peaks = 2;
        m.peak_index = {1, 2};
        m.s = std::make_shared<std::vector<float>>(std::vector<float>{at, at + 5.0f});
        m.intensity = {1.0, 1.0};
        m.coupling = {2.0};
        m.n_coupling = 1;
        return m;
    };
    std::vector<Multiplet> list = {doublet(10.0f), doublet(30.0f)};
    Multiplet dd;
    dd.depth = 1;
    dd.n_peaks = 2;
    dd.sub = {list[0], list[1]};
    dd.n_multiplet = 2;
    // The new positions are the centres of the two doublets: 10 and 15 give 12.5, 30 and 35 give
    // 32.5.
    dd.s = std::make_shared<std::vector<float>>(std::vector<float>{12.5f, 32.5f});
    EXPECT_EQ(dd.sub[0].s, list[0].s);  // shared, recognised by identity
    list.push_back(dd);
    free_multiplet_list(&list, static_cast<int>(list.size()));
    EXPECT_TRUE(list.empty());
    // The list must give up its storage too, not just its entries. The local dd still holds its
    // own shares of the positions at this point.
    EXPECT_EQ(list.capacity(), 0u);
    free_multiplet_list(&list, 3);  // nothing left: no effect
    free_multiplet_list(nullptr, 2);
}

// Gives each test an empty viewer state behind a shell record, working inside a temporary folder.
// Members are initialised in declaration order, so dir_ has to stay ahead of cwd_, which is built
// from its path.
class DerivedObjects : public ::testing::Test {
protected:
    DerivedObjects() : cwd_(dir_.path()), state_(new_viewer_state()) {
        shell_.client_data = state_.get();
        // No object is current at the start.
        state_->current_index = -1;
    }
    ~DerivedObjects() override { free_viewer_state(&state_); }
    TempDir dir_;
    ScopedCwd cwd_;
    std::unique_ptr<ViewerState> state_;
    ShellRecord shell_{};
};

TEST_F(DerivedObjects, OneDimensionalDataMadeInMemory) {
    const std::vector<int32_t> points = {5, 6, 7, 8};
    // No header and no previous data set: nothing is made, nothing is left.
    EXPECT_EQ(new_derived_1d_object(&shell_, nullptr, kInputNew, points, "sum"), nullptr);
    EXPECT_EQ(state_->object_count, 0);

    SpectrumHeader h{};
    h.SI[0] = h.SI[1] = 4;
    std::strcpy(h.path, "/data/a/1r");
    // The state's mode differs from the kInputNew passed below, which shows that the argument
    // governs the call and that the state's own mode is back afterwards.
    state_->input_mode = kInputAddSameKind;
    ViewerObject* o = new_derived_1d_object(&shell_, &h, kInputNew, points, "difference");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(state_->input_mode, kInputAddSameKind);
    const int last = o->data_set_count - 1;
    EXPECT_STREQ(data_set_name(o, last), "difference");
    EXPECT_EQ(object_data_header(o, last)->SI[0], 4);
    EXPECT_EQ(*object_data_field(o, last), -1);
    EXPECT_EQ(data_set_origin(o, last), kOriginDerived);
    ASSERT_NE(object_data_points(o, last), nullptr);
    EXPECT_EQ(std::vector<int32_t>(object_data_points(o, last), object_data_points(o, last) + 4), points);

    // Without a header the previous data set's header is copied.
    ViewerObject* o2 = new_derived_1d_object(&shell_, nullptr, kInputAddSameKind, points, "copy");
    // In add mode the data joins the existing object as its second data set, so the same pointer
    // comes back.
    ASSERT_EQ(o2, o);
    EXPECT_EQ(o->data_set_count, 2);
    EXPECT_STREQ(data_set_name(o, 1), "copy");
    EXPECT_EQ(object_data_header(o, 1)->SI[0], 4);
    EXPECT_EQ(state_->input_mode, kInputAddSameKind);
    // Fewer points than the header holds: the rest is zero, nothing is read
    // past the caller's points.
    h.SI[0] = 6;
    ViewerObject* o3 = new_derived_1d_object(&shell_, &h, kInputNew, points, "short");
    ASSERT_NE(o3, nullptr);
    EXPECT_EQ(object_data_points(o3, 0)[5], 0);

    SpectrumHeader h2{};
    h2.SI[0] = 2;
    h2.SI[1] = 3;
    // Six values for the 2 by 3 sizes set in the header.
    const std::vector<int32_t> matrix = {1, 2, 3, 4, 5, 6};
    ViewerObject* m = new_derived_object(&shell_, &h2, kKind2D, 0, kInputNew, matrix, "matrix");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(static_cast<DataSet2D*>(m->data_sets[0].record.get())->matrix, matrix);
    EXPECT_EQ(data_set_origin(m, 0), kOriginDerived);
    EXPECT_EQ(*object_data_field(m, 0), -1);
    // A plot is made from no points at all; the 8 passed in becomes its sub-kind.
    ViewerObject* p = new_derived_object(&shell_, &h2, kKindStatPlot, 8, kInputNew, {}, "plot");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->sub_kind, 8);
    EXPECT_STREQ(data_set_name(p, 0), "plot");
}

}  // namespace
