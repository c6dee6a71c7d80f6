// The result panels of a profiling run and the concentration statistics,
// through a recording double of the viewer's panel table.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "display/graph_lib.h"
#include "numerics/chemometric.h"
#include "platform/win_system.h"
#include "profiling/MvPanels.h"
#include "profiling/MvResultText.h"
#include "profiling/mv_results_fixture.h"
#include "vuvod/SampleRack.h"
#include "toolkit/WShell.h"
#include "toolkit/settings_store.h"
#include "viewer/model/model_tool_window.h"
#include "viewer/model/model_window.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_panel.h"
#include "viewer/Viewer_startup.h"

namespace {

using mv_test::MvResultsTest;

// The panels the double built, by id.
struct RecordedPanel {
    // A freed panel loses its container but keeps its entry, so the ids of later panels do not
    // shift and a test can still see that it was freed.
    ToolPanelRequest request;
    std::unique_ptr<RackContainer> container;
};
// The index in this vector is the panel id. Containers live on the heap, so pointers handed out to
// them stay valid when the vector grows.
std::vector<RecordedPanel> g_panels;
std::vector<std::string> g_hints;
std::vector<ViewerObject*> g_removed;
// The removal is only noted. The object stays in the viewer, so a test can go on comparing and
// reading its pointer.
int record_removal(ViewerState*, ViewerObject* o) {
    g_removed.push_back(o);
    return 0;
}

// Builds just enough of a rack for the code under test: names, indices and colours are copied from
// the request into the rack positions. Later recolouring works on those copies, while the stored
// request keeps what was asked for at the start.
int record_panel(const ToolPanelRequest& r) {
    RecordedPanel p{r, std::make_unique<RackContainer>()};
    SampleRack& rack = p.container->racks[0];
    // This back pointer survives the move into g_panels below, because moving a unique_ptr leaves
    // the container where it is.
    rack.container = p.container.get();
    rack.owner = r.window;
    rack.select_callback = r.click;
    rack.colour_count = r.colour_count;
    for (int k = 0; k < r.count; ++k) {
        RackPosition& pos = rack.positions[static_cast<std::size_t>(k)];
        std::snprintf(pos.name, sizeof pos.name, "%s", r.names[k]);
        pos.index = static_cast<std::uint16_t>(k);
        for (int c = 0; c < r.colour_count; ++c) pos.colours[c] = r.colour_lists[k][c];
    }
    g_panels.push_back(std::move(p));
    return static_cast<int>(g_panels.size()) - 1;
}
// Null is returned both for an id out of range, such as -1, and for a panel already freed, whose
// entry has an empty container.
RackContainer* recorded_panel(int id) {
    return id >= 0 && id < static_cast<int>(g_panels.size()) ? g_panels[static_cast<std::size_t>(id)].container.get()
                                                              : nullptr;
}
// Entries are emptied and not erased, as erasing would renumber the panels behind them. A null
// argument matches only entries that are empty already and changes nothing.
void free_recorded_panel(RackContainer* c) {
    for (RecordedPanel& p : g_panels)
        if (p.container.get() == c) p.container.reset();
}
int record_hint(const char* text, int*) {
    g_hints.emplace_back(text);
    return 1;
}

class MvPanelsTest : public MvResultsTest {
protected:
    // The double starts as a copy of the current service table and replaces five entries, so the
    // other services keep working. The logs are globals and are cleared here to keep one test's
    // records out of the next.
    void SetUp() override {
        MvResultsTest::SetUp();
        ToolWindowServices ops = tool_window_services();
        ops.build_panel = record_panel;
        ops.panel_by_id = recorded_panel;
        ops.show_hint_text = record_hint;
        ops.free_panel = free_recorded_panel;
        ops.remove_object = record_removal;
        g_removed.clear();
        // Installing returns the table that was in force, which TearDown puts back before the
        // recorded panels go away, so that no later call reaches them through the double.
        old_ = install_tool_window_services(ops);
        g_panels.clear();
        g_hints.clear();
    }
    void TearDown() override {
        install_tool_window_services(old_);
        g_panels.clear();
        MvResultsTest::TearDown();
    }
    // A negative id turns into a huge index in the cast, and at() then throws, so a panel that was
    // never built fails the test instead of reading outside the vector.
    const RecordedPanel& compound_panel() const { return g_panels.at(static_cast<std::size_t>(mv_compound_panel_id())); }
    const RecordedPanel& spectrum_panel() const { return g_panels.at(static_cast<std::size_t>(mv_spectrum_panel_id())); }
    // Read from the rack and not from the request, so the result shows the colours after any
    // recolouring. The panel must not have been freed, as its container is used without a test.
    std::vector<int> colours(const RecordedPanel& p, int item) const {
        const RackPosition& pos = p.container->racks[0].positions[static_cast<std::size_t>(item)];
        return std::vector<int>(pos.colours, pos.colours + p.request.colour_count);
    }
    ToolWindowServices old_{};
};

TEST_F(MvPanelsTest, PanelsShowTheMatchClassesOfTheRequestedKinds) {
    three_results();
    // Three kinds give three colour columns per position, in the order 1D, HSQC and LC-MS, the
    // last one labelled "M".
    s().identification_kinds = kMvKind1d | kMvKindHsqc | kMvKindLcms;
    cell(0, 0).mass_found = 90.0f;
    cell(0, 0).matches[4] = 0.5f;
    cell(1, 0).flags = 0x400;  // HSQC of the mixture missing
    cell(1, 0).mass_found = -1.0f;
    cell(2, 0).flags = 0x1000;  // not tested
    // This result belongs to compound 1 and so has no effect on the spectrum colours checked
    // below, which are those of compound 0.
    result(2, 1, 0.1f, 0.2);
    attach();
    ASSERT_EQ(mv_show_results(&shell_), 0);
    EXPECT_EQ(compound_panel().request.kind, kPanelCompoundResult);
    EXPECT_EQ(compound_panel().request.count, 3);
    EXPECT_EQ(compound_panel().request.colour_count, 3);
    EXPECT_EQ(spectrum_panel().request.count, 3);
    EXPECT_EQ(s().panel_columns, 3);
    // green, yellow, green (mass found); red, white, red; not tested throughout
    EXPECT_EQ(colours(spectrum_panel(), 0), (std::vector<int>{22, 25, 22}));
    // For spectrum 1 the 1D column stays at 22, the flag 0x400 turns the HSQC column to 26 and the
    // mass of -1 turns the last column to 20.
    EXPECT_EQ(colours(spectrum_panel(), 1), (std::vector<int>{22, 26, 20}));
    // The flag 0x1000 outranks the single kinds: every column shows 32, whatever the matches say.
    EXPECT_EQ(colours(spectrum_panel(), 2), (std::vector<int>{32, 32, 32}));
    EXPECT_STREQ(spectrum_panel().container->racks[0].positions[0].colour_labels[2], "M");
    // The panel request carries one click callback only, and the double copies just that one. The
    // second callback must have been set on the rack after the panel was built.
    EXPECT_EQ(compound_panel().container->racks[0].second_select_callback, mv_compound_info);
    EXPECT_TRUE(g_hints.empty());
}

TEST_F(MvPanelsTest, ChoosingACompoundRecoloursTheSpectraOnlyWhenItChanges) {
    three_results();
    // A match of 0.1 for Lactate on spectrum 1 puts it in another class than spectrum 0, so the
    // recolouring has two different colours to show.
    result(1, 2, 0.1f, 0.5);
    attach();
    ASSERT_EQ(mv_show_results(&shell_), 0);
    const std::size_t built = g_panels.size();
    // Compound 0 is current already and -1 is no compound. Both calls return 0, which means
    // nothing changed, and the colours stay as they were.
    EXPECT_EQ(mv_set_current_compound(&shell_, 0, 1, 0), 0);
    EXPECT_EQ(mv_set_current_compound(&shell_, -1, 1, 0), 0);
    EXPECT_EQ(colours(spectrum_panel(), 1), (std::vector<int>{22}));
    EXPECT_EQ(mv_set_current_compound(&shell_, 2, 1, 0), 1);
    EXPECT_EQ(s().current_compound, 2);
    EXPECT_EQ(colours(spectrum_panel(), 0), (std::vector<int>{25}));
    EXPECT_EQ(colours(spectrum_panel(), 1), (std::vector<int>{20}));
    // The rack is recoloured in place; an unchanged panel count shows that no panel was built
    // again for the new compound.
    EXPECT_EQ(g_panels.size(), built);
}

TEST_F(MvPanelsTest, SixHundredSpectraShowTheFirst512) {
    three_compounds();
    spectra(600);
    attach();
    ASSERT_EQ(mv_show_results(&shell_), 0);
    EXPECT_EQ(g_hints, (std::vector<std::string>{"Only the first 512 spectra will be displayed in data panel"}));
    EXPECT_EQ(spectrum_panel().request.count, 512);
    EXPECT_EQ(s().spectra_in_panel, 512);
    // Switched off: no hint. Showing again replaces the two panels.
    settings_save_int(kMvPanelHintKey, 0);
    ASSERT_EQ(mv_show_results(&shell_), 0);
    EXPECT_EQ(g_hints.size(), 1u);
    // Two calls built two panels each. The first pair was freed but keeps ids 0 and 1, so the new
    // compound panel, built before the spectrum panel, has id 2.
    ASSERT_EQ(g_panels.size(), 4u);
    EXPECT_FALSE(g_panels[0].container);
    EXPECT_FALSE(g_panels[1].container);
    EXPECT_EQ(mv_compound_panel_id(), 2);
}

TEST_F(MvPanelsTest, WithoutIdentificationNoColumnsAndNotTested) {
    three_results();
    s().identification = 0;
    attach();
    ASSERT_EQ(mv_show_results(&shell_), 0);
    EXPECT_EQ(s().panel_columns, 0);
    EXPECT_TRUE(mv_panel_labels(&s()).empty());
    // Even with no columns the request asks for one colour, so that each spectrum still has a
    // field to show 32 in.
    EXPECT_EQ(spectrum_panel().request.colour_count, 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(colours(spectrum_panel(), i), (std::vector<int>{32}));
}

TEST_F(MvPanelsTest, AnInformationFileThatCannotBeOpenedShowsOnlyTheMessage) {
    three_results();
    attach();
    // A directory in the place of the file makes opening it for writing fail on any platform,
    // without touching access rights.
    std::filesystem::create_directories(session_file(kMvInfoFile));
    SampleRack rack;
    rack.owner = &shell_;
    RackPosition position;
    position.index = 1;
    // The answer has to be queued before the call, because the message is put up and answered
    // while mv_compound_info runs.
    push({ok()});
    mv_compound_info(&rack, &position);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, session_file(kMvInfoFile) + " could not be opened for w access");
}

TEST_F(MvPanelsTest, TheCurrentCompoundOnTheDisplayedSpectra) {
    three_results();
    // Flag 0x1 together with a match of zero makes the title read "missing" instead of giving a
    // match value.
    cell(1, 1).flags = 0x1;
    cell(1, 1).matches[0] = 0.0f;
    attach();
    // A displayed spectrum of the run, a spectrum of no run and a molecule.
    ViewerObject* shown = append_object(viewer_.get(), kKind1D);
    ViewerObject* stranger = append_object(viewer_.get(), kKind1D);
    ViewerObject* molecule = append_object(viewer_.get(), kKindMolecule);
    ASSERT_TRUE(shown && stranger && molecule);
    // Objects are tied to the run by path alone: this one equals spectrum_names[1], while the next
    // path occurs in no result and so must stay without a quant block.
    std::snprintf(object_data_header(shown, 0)->path, kFbPathSize, "%s", s().spectrum_names[1]);
    std::snprintf(object_data_header(stranger, 0)->path, kFbPathSize, "/data/other/1r");
    ASSERT_EQ(mv_show_results(&shell_), 0);
    s().current_spectrum = 1;
    ASSERT_EQ(mv_set_current_compound(&shell_, 1, 1, 1), 1);
    EXPECT_EQ(*data_set_origin_text_ref(shown, 0), "1D NMR of Alanine missing");
    EXPECT_EQ(shown->compounds, (std::vector<KbCompound*>{s().compounds.compounds[1].get()}));
    EXPECT_EQ(shown->profiling_overlay, 1);
    // The pointer leads straight into the results of spectrum 1, compound 1. It is not a copy, so
    // the results must outlive its use in the viewer.
    EXPECT_EQ(shown->data_sets[0].quant_block, &shape(1, 1));
    EXPECT_EQ(stranger->data_sets[0].quant_block, nullptr);
    EXPECT_TRUE(molecule->compounds.empty());
    ASSERT_EQ(mv_set_current_compound(&shell_, 2, 1, 0), 1);
    EXPECT_EQ(*data_set_origin_text_ref(shown, 0), "Lactate: 0.60");
    // After this second choice the pointer is null again, so the trace of the compound chosen
    // before cannot stay on the spectrum.
    EXPECT_EQ(shown->data_sets[0].quant_block, nullptr);
    // Only the compound marked last carries the display mark, until the
    // results are shown anew.
    const auto marks = [&] {
        // The marks are read afresh at each call, which lets the same lambda check them before and
        // after the results are shown again.
        std::vector<int> out;
        for (int j = 0; j < 3; ++j) out.push_back(s().compounds.compounds[static_cast<std::size_t>(j)]->display_mark);
        return out;
    };
    EXPECT_EQ(marks(), (std::vector<int>{0, 0, 1}));
    ASSERT_EQ(mv_show_results(&shell_), 0);
    EXPECT_EQ(marks(), (std::vector<int>{0, 0, 0}));
}

TEST_F(MvPanelsTest, ChosenSpectraKeepTheirObjectsAndTheRegionIsRemembered) {
    three_results();
    result(0, 1, 0.2f, 0.1);
    attach();
    ViewerObject* first = append_object(viewer_.get(), kKind1D);
    ViewerObject* third = append_object(viewer_.get(), kKind1D);
    ASSERT_TRUE(first && third);
    std::snprintf(object_data_header(first, 0)->path, kFbPathSize, "%s", s().spectrum_names[0]);
    std::snprintf(object_data_header(third, 0)->path, kFbPathSize, "%s", s().spectrum_names[2]);
    *object_data_region(first, 0) = Region{1, 1, 100, 200};
    // A scores plot of the three spectra with a point selected before.
    ViewerObject* plot = append_object(viewer_.get(), kKindStatPlot);
    plot->data_sets[0].record = new_data_set(kKindStatPlot);
    plot->data_set_count = 1;
    PointDisplayPtr points(createPointDisplay(3, 0));
    points->labels = {s().spectrum_names[0], s().spectrum_names[1], s().spectrum_names[2]};
    // Point 2 is preselected although its spectrum is not among the chosen ones, so the test sees
    // that old selections are dropped and not only new ones added.
    points->selection_flags[2] = kSelectSquare;
    ASSERT_EQ(set_stat_plot_record(plot, 0, std::move(points)), 0);
    // Fetched from the plot again because points was moved away above. The plot owns the record
    // from then on.
    PointDisplay* scores = stat_plot_record(plot, 0);
    select_object_ptr(viewer_.get(), first);
    ASSERT_EQ(mv_show_results(&shell_), 0);
    // Spectrum 0 becomes the current one and spectrum 1 is chosen along with it. The object of
    // spectrum 2 is the only one on display outside this list, hence the single removal.
    mv_show_spectra(&shell_, 0, {s().spectrum_names[0], s().spectrum_names[1]});
    EXPECT_EQ(g_removed, (std::vector<ViewerObject*>{third}));
    // The chosen spectra are selected in the plot, the current one in the
    // low colour; choosing a compound clears the plot's selection.
    EXPECT_EQ(scores->selection_flags, (std::vector<int32_t>{kSelectSquare | kSelectFilled, kSelectSquare, 0}));
    EXPECT_EQ(scores->selection_colours[0], mv_class_colour(kMvClassLow));
    EXPECT_EQ(scores->selection_colours[1], mv_class_colour(kMvClassHigh));
    ASSERT_EQ(mv_set_current_compound(&shell_, 1, 1, 0), 1);
    EXPECT_EQ(scores->selection_flags, (std::vector<int32_t>{0, 0, 0}));
    ASSERT_EQ(mv_set_current_compound(&shell_, 0, 1, 0), 1);
    EXPECT_EQ(s().current_spectrum, 0);
    // These are the 100 and 200 set as the region of the first object above, kept together with
    // its header so that the view is remembered with the results.
    EXPECT_EQ(s().display_region[2], 100);
    EXPECT_EQ(s().display_region[3], 200);
    EXPECT_STREQ(s().display_header.path, s().spectrum_names[0]);
    EXPECT_EQ(*data_set_origin_text_ref(first, 0), "TSP: 1.00");
    // The compounds are coloured by the chosen spectrum's matches.
    EXPECT_EQ(colours(compound_panel(), 0), (std::vector<int>{22}));
    EXPECT_EQ(colours(compound_panel(), 1), (std::vector<int>{20}));
    EXPECT_EQ(colours(compound_panel(), 2), (std::vector<int>{25}));
    // A negative choice changes nothing.
    mv_show_spectra(&shell_, -1, {});
    EXPECT_EQ(s().current_spectrum, 0);
}

// Loads of the viewer's loader double: each name becomes a data set of the
// object the input mode picks (2D for "2rr" and "Arr.cpr" names).
struct RecordedLoad {
    // The input mode is noted at the time of the load, since the viewer's state may have moved on
    // when the test looks at it.
    std::string name, title;
    int input_mode, origin;
};
std::vector<RecordedLoad> g_loads;
// Scalings asked of the viewer: the object's scaling mode and region then.
struct RecordedScaling {
    // Mode and region are copied when the call arrives, as the object itself can be changed
    // afterwards.
    ViewerObject* object;
    int r, which, mode;
    float left, right;
};
std::vector<RecordedScaling> g_scalings;
void record_scaling(ShellRecord*, ViewerObject* o, int r, int which, int) {
    g_scalings.push_back({o, r, which, o->scaling_mode, o->scale_regions[0], o->scale_regions[1]});
}
void record_load(std::vector<std::string>& names, char** texts, int, int, int, int origin, int, ShellRecord* window,
                 const MsScanRef*, const LoadOptions*) {
    ViewerState* vs = shell_viewer_state(window);
    for (std::size_t k = 0; k < names.size(); ++k) {
        const std::string& name = names[k];
        // The file name alone decides the kind, so the files written by the test can be empty.
        const bool two_d = name.ends_with("2rr") || name.ends_with("Arr.cpr");
        g_loads.push_back({name, texts && texts[k] ? texts[k] : "", vs->input_mode, origin});
        ViewerObject* o = object_for_input_mode(vs, two_d ? kKind2D : kKind1D);
        // A load without an object to go to is still in g_loads but adds no data set.
        if (!o) continue;
        // The new data set is taken to be the last one of the object, whether the object is new or
        // already held others.
        const int d = o->data_set_count - 1;
        std::snprintf(object_data_header(o, d)->path, kFbPathSize, "%s", name.c_str());
        o->data_sets[d].origin = origin;
        if (std::string* title = data_set_origin_text_ref(o, d)) *title = g_loads.back().title;
    }
}

TEST_F(MvPanelsTest, ChosenSpectraBringTheirOtherExperimentsAndTheCompoundsReferences) {
    three_results();
    // Spectrum 0 in a data tree with its HSQC experiment; a spectra base with
    // the 1D and HSQC references of Alanine, only the 1D one of Lactate.
    const std::string mixture = dir_.file("data/nmr/mix1/10/pdata/1/1r");
    const std::string hsqc = dir_.file("data/nmr/mix1/22/pdata/1/2rr");
    std::snprintf(s().spectrum_names[0], kMvNameSize, "%s", mixture.c_str());
    dir_.write("data/nmr/mix1/22/pdata/1/2rr", "");
    std::snprintf(s().exp_types[kExpType1d], kMvNameSize, "1H");
    // These names are also directory names in the spectra base: a reference lies under ref, then
    // the compound, then the experiment type.
    std::snprintf(s().exp_types[kExpTypeHsqc], kMvNameSize, "HSQC");
    const std::string ref_1d = dir_.write("sbase/ref/Alanine/1H/1r.cpr", "");
    const std::string ref_hsqc = dir_.write("sbase/ref/Alanine/HSQC/Arr.cpr", "");
    const std::string lactate_1d = dir_.write("sbase/ref/Lactate/1H/1r.cpr", "");
    std::snprintf(s().sbase_list.slots[0].path, sizeof s().sbase_list.slots[0].path, "%s", dir_.file("sbase").c_str());
    s().sbase_list.selected[0] = 1;
    s().sbase_list.vuvodCount = 1;
    s().identification = 1;
    s().identification_kinds = kMvKind1d | kMvKindHsqc | kMvKindCosy;  // no COSY data: nothing to show
    // The HSQC match differs from the 1D match, so the two titles, 0.90 and 0.40, show that each
    // object uses the value of its own kind.
    cell(0, 1).matches[4] = 0.4f;
    s().current_compound = 1;
    attach();
    // Installing an empty table serves to get hold of the one in force. A copy of that with two
    // entries replaced then goes in, and the old one is put back at the end.
    const ModelWindow old = install_model_window(ModelWindow{});
    ModelWindow ops = old;
    ops.load_object_names = record_load;
    ops.scale_any_objects = record_scaling;
    install_model_window(ops);
    g_loads.clear();
    g_scalings.clear();
    ASSERT_EQ(mv_show_results(&shell_), 0);
    mv_show_spectra(&shell_, 0, {mixture});
    // The mixture and its HSQC as objects, each with Alanine's reference overlaid.
    ASSERT_EQ(viewer_->object_count, 2);
    ViewerObject* one_d = viewer_->objects[0].get();
    ViewerObject* two_d = viewer_->objects[1].get();
    ASSERT_EQ(one_d->data_set_count, 2);
    ASSERT_EQ(two_d->data_set_count, 2);
    // The new spectrum, not scaled before, scales its reference over the
    // proton range once it is overlaid.
    ASSERT_EQ(g_scalings.size(), 1u);
    EXPECT_EQ(g_scalings[0].object, one_d);
    EXPECT_EQ(g_scalings[0].r, 0);
    EXPECT_EQ(g_scalings[0].which, kAllObjects);
    EXPECT_EQ(g_scalings[0].mode, kScaleIntegral);
    EXPECT_EQ(g_scalings[0].left, 10.0f);
    EXPECT_EQ(g_scalings[0].right, -0.5f);
    EXPECT_STREQ(data_set_name(one_d, 1), ref_1d.c_str());
    EXPECT_STREQ(data_set_name(two_d, 0), hsqc.c_str());
    EXPECT_STREQ(data_set_name(two_d, 1), ref_hsqc.c_str());
    EXPECT_EQ(*data_set_origin_text_ref(one_d, 0), "Alanine: 0.90");
    EXPECT_EQ(*data_set_origin_text_ref(two_d, 0), "Alanine: 0.40");
    EXPECT_EQ(one_d->overlay_hook, mv_draw_identified_regions);  // the regions are those of the 1D spectrum
    EXPECT_EQ(two_d->overlay_hook, nullptr);
    // Lactate: its 1D reference replaces Alanine's; the HSQC has none.
    ASSERT_EQ(mv_set_current_compound(&shell_, 2, 1, 0), 1);
    ASSERT_EQ(viewer_->object_count, 2);
    ASSERT_EQ(one_d->data_set_count, 2);
    EXPECT_STREQ(data_set_name(one_d, 1), lactate_1d.c_str());
    // With no HSQC reference for Lactate, the one of Alanine is taken off and only the mixture
    // remains, so no reference of another compound stays on display.
    EXPECT_EQ(two_d->data_set_count, 1);
    EXPECT_EQ(*data_set_origin_text_ref(one_d, 0), "Lactate: 0.60");
    // Every reference load has to use the mode that adds to an object of the same kind; in another
    // mode it could open an object of its own instead of lying over the mixture.
    for (const RecordedLoad& l : g_loads)
        if (l.name.find("/sbase/") != std::string::npos) EXPECT_EQ(l.input_mode, kInputAddSameKind) << l.name;
    install_model_window(old);
}

// The viewer's own panel table builds what the tool asks for.
TEST_F(MvResultsTest, TheViewersPanelTableBuildsBothPanels) {
    // This test uses the base fixture, so the recording double is not installed. The table is
    // saved here because registering the tool replaces it.
    const ToolWindowServices before = tool_window_services();
    tool_window_register();
    three_results();
    s().identification_kinds = kMvKind1d | kMvKindHsqc;
    cell(1, 0).flags = 0x400;
    attach();
    init_panels();
    // Position and size give the numbers checked below: the right edge at 20 + 400 = 420 is where
    // the compound panel starts, with its top at 30.
    ShellCreatePlain(nullptr, &shell_, 20, 30, 400, 300, "viewer");  // the tool window
    ASSERT_TRUE(plat::window_valid(shell_.window));
    ASSERT_EQ(mv_show_results(&shell_), 0);
    RackContainer* spectra = tool_window_services().panel_by_id(mv_spectrum_panel_id());
    RackContainer* compounds = tool_window_services().panel_by_id(mv_compound_panel_id());
    ASSERT_TRUE(spectra && compounds);
    EXPECT_EQ(spectra->racks[0].colour_count, 2);
    EXPECT_EQ(spectra->racks[0].positions[1].colours[0], 22);
    EXPECT_EQ(spectra->racks[0].positions[1].colours[1], 26);
    EXPECT_STREQ(spectra->racks[0].positions[2].name, s().spectrum_names[2]);
    EXPECT_STREQ(compounds->racks[0].positions[2].name, "Lactate");
    EXPECT_EQ(compounds->racks[0].second_select_callback, mv_compound_info);
    // The panels open next to the tool window, the spectra beside the
    // compounds, none over another.
    const plat::WinRect left = plat::window_rect(compounds->window->window);
    const plat::WinRect right = plat::window_rect(spectra->window->window);
    EXPECT_EQ(right.x, left.right());
    EXPECT_EQ(right.y, left.y);
    EXPECT_EQ(left.x, 420);
    EXPECT_EQ(left.y, 30);
    // The panels are closed while the tool window still exists, then the window goes, and last of
    // all the old table returns.
    close_panels_of_kind(-1);
    ShellDestroy(&shell_);
    install_tool_window_services(before);
}

// --- concentration statistics ------------------------------------------------------------

TEST_F(MvResultsTest, ThreeSpectraGiveZeroStatistics) {
    three_results();
    // Too few values are no failure: the call returns 0 and reports the lack through
    // statistics_available, with zeros left in the statistics.
    ASSERT_EQ(mv_concentration_statistics(&s()), 0);
    EXPECT_EQ(s().statistics_available, 0);
    s().conc_check = 1;
    const std::string info = mv_compound_info_text(&s(), 1);
    EXPECT_EQ(info.rfind("current metablite: Alanine\n\n", 0), 0u);
    const std::size_t at = info.find("\nStatistical information for Alanine\n");
    ASSERT_NE(at, std::string::npos);
    // Compared through to the end of the text, so the statistics must be its last part and nothing
    // may follow them.
    EXPECT_EQ(info.substr(at),
              "\nStatistical information for Alanine\n"
              "mean:      0.00000\nstdDev:    0.00000\nmax:       0.00000\nmin:       0.00000\n"
              "range:     0.00000\nvariance:  0.00000\nrelStdDev: 0.00000\nstdError:  0.00000\n"
              "skewness:  0.00000\nkurtosis:  0.00000\nquartile1: 0.00000\nmedian:    0.00000\n"
              "quartile3: 0.00000\ninterquartileRange: 0.00000\n"
              "confidence level:   95.00%\nconfidence interval: 0.00000\nconf. lower value  : 0.00000\n"
              "conf. upper value  : 0.00000\n");
}

TEST_F(MvResultsTest, PValuesAreThoseOfStudentsTTest) {
    // Two-sided p of (x_i - mean) sqrt(n) / sd with n - 1 degrees of
    // freedom: scipy.stats.ttest_1samp(values, x_i).pvalue for each x_i (the
    // incomplete beta function of the library agrees to about 1e-8).
    struct Sample {
        // Traced for 0.9 in the first sample: the mean is 0.41 and the deviation 0.2837, so t =
        // 0.49 x 2.236 / 0.2837, about 3.86, and with 4 degrees of freedom p is about 0.018.
        std::vector<double> values;
        std::vector<double> p;
    };
    const Sample samples[] = {
        {{0.2, 0.3, 0.25, 0.4, 0.9},
         {0.17326031529853356, 0.4348937943055183, 0.2758518518518519, 0.9409680809041445, 0.01812036845725171}},
        {{1.0, 2.0, 4.0, 8.0, 16.0, 32.0},
         {0.10704267885994408, 0.1395687518990203, 0.23722756164220773, 0.6276847472594593, 0.30754288412487174,
          0.006765890617311942}},
    };
    three_compounds();
    spectra(6);
    for (int i = 0; i < 6; ++i) result(i, 0, 1.0f, 1.0);
    for (int k = 0; k < 2; ++k) {
        const Sample& x = samples[k];
        // Sample k goes to compound k + 1, one value per spectrum; compound 0 has the same
        // concentration throughout.
        for (std::size_t i = 0; i < x.values.size(); ++i) result(static_cast<int>(i), k + 1, 0.9f, x.values[i]);
    }
    s().spectrum_count = 5;  // the first sample has five values
    ASSERT_EQ(mv_concentration_statistics(&s()), 0);
    EXPECT_EQ(s().statistics_available, 1);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(cell(i, 1).p_value, samples[0].p[static_cast<std::size_t>(i)], 1e-8) << i;
    EXPECT_NEAR(s().conc_statistics[1][0], 0.41, 1e-12);
    EXPECT_NEAR(s().conc_statistics[1][1], 0.28372521918222215, 1e-12);
    // The compound keeps the confidence bounds of its concentrations.
    const KbCompound& alanine = *s().compounds.compounds[1];
    EXPECT_EQ(alanine.confidence_bounds[0], s().conc_statistics[1][kStatLowerBound]);
    EXPECT_EQ(alanine.confidence_bounds[1], s().conc_statistics[1][kStatUpperBound]);
    // The mean of 0.41 has to lie strictly between the two bounds.
    EXPECT_LT(alanine.confidence_bounds[0], 0.41);
    EXPECT_GT(alanine.confidence_bounds[1], 0.41);
    s().spectrum_count = 6;
    // The statistics cover the first spectrum_count spectra, so raising the count to 6 needs a new
    // run before the second sample can be checked.
    ASSERT_EQ(mv_concentration_statistics(&s()), 0);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(cell(i, 2).p_value, samples[1].p[static_cast<std::size_t>(i)], 1e-8) << i;
    // The result text flags a concentration outside the confidence level.
    s().conc_check = 1;
    s().report_style = 0;
    std::string out;
    // Spectrum 5 holds the value 32 of the second sample. Its p of 0.00677 is printed as 0.68% and
    // lies below the 5% level, so the line appears.
    mv_result_text(out, &s(), 5);
    EXPECT_NE(out.find("compound concentration outside significance p-level (5.00%): (0.68%)\n"), std::string::npos)
        << out;
}

}  // namespace
