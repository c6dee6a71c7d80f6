// Peaks and the atoms of a molecule object loaded from a small molfile: the
// atom crosshair, atom names given to peaks and the shifts shown on atoms.
#include "peaks/peak_molecule.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chemistry/mol_lib_1.h"
#include "chemistry/mol_lib_2.h"
#include "chemistry/mol_manager.h"
#include "chemistry/mol_record_support.h"
#include "data/fb_lib.h"
#include "display/multi_window.h"
#include "peaks/peak_define.h"
#include "peaks/peak_lists.h"
#include "toolkit/l_gr_common.h"
#include "viewer/Viewer_menu_internal.h"
#include "viewer/Viewer_services.h"
#include "toolkit/WButtons.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

using molrec_test::Atom;
using mouse_test::MouseWindowTest;

// The tests load small molecules from molfile records, give spectra hand-made peak lists, and
// check how the peak and molecule commands match the two by atom name. An interactive command runs
// its own event loop, so pointer moves, clicks and box answers are scripted before it is called,
// and the call then consumes them in order. Callbacks queued between those events sample the
// window, the prompt and the command state while the loop is still running. What is checked after
// the call is mostly that labels, crosshairs and texts were put back.
PeakRecord named_peak(float w1, float w2, const char* name) {
    PeakRecord p{};
    p.w1 = w1;
    p.w2 = w2;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    return p;
}

TEST(FindPeakByAtomName, MatchesWholeWordsOnly) {
    // The names overlap so that a plain substring search would fail: "H2" also occurs in "H2a" at
    // index 0, yet index 1 is expected, because there the comma ends the word. "H" is found only
    // at index 3, where a blank sets it apart from "CH3".
    const std::vector<PeakRecord> peaks = {named_peak(1, 1, "H2a"), named_peak(1, 2, "H2,H3"),
                                           named_peak(1, 3, "H2|H3"), named_peak(1, 4, "CH3 H")};
    struct Case {
        const char* atom;
        int index;
    } cases[] = {{"H2", 1}, {"H3", 1}, {"H", 3}, {"H2a", 0}, {"CH3", 3}, {"C", -1}, {"", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.atom);
        EXPECT_EQ(find_peak_by_atom_name(peaks.data(), static_cast<int>(peaks.size()), c.atom), c.index);
    }
    // In the table "H3" stops at the comma peak, index 1, and never reaches the "|" peak, so that
    // one is searched alone. The index counts from the pointer passed in, hence 0 and not 2.
    EXPECT_EQ(find_peak_by_atom_name(&peaks[2], 1, "H3"), 0);  // "|" separates too
    EXPECT_EQ(find_peak_by_atom_name(nullptr, 0, "H2"), -1);
}

TEST(PeakAtomLabel, ShiftsByAxisAndNamePart) {
    // Both axes: 100 ppm at point 0, 1 ppm per point.
    SpectrumHeader h{};
    h.dim_code = 2;
    for (int a = 0; a < 2; ++a) {
        h.width[a] = 100.0f;
        h.step[a] = 1.0f;
    }
    // Positions are points, so these are 54.877 and 96.544. The label must convert them back, 100
    // - 54.877 = 45.123 ppm, printed with two decimals as 45.12.
    const float w1 = 100.0f - 45.123f, w2 = 100.0f - 3.456f;
    struct Case {
        int dim;
        const char* peak;
        const char* atom;
        int result;
        const char* label;
    } cases[] = {
        {2, "C3/H3", "C3", 1, "C3 45.12"}, {2, "C3/H3", "H3", 1, "H3  3.46"}, {2, "H7", "H7", 1, "H7 (45.12, 3.46)"},
        {1, "H7", "H7", 1, "H7  3.46"},    {1, "H11", "H1", 1, "H1  3.46"},   {2, "C3/H3", "H4", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.peak) + " " + c.atom);
        h.dim_code = c.dim;
        const PeakRecord p = named_peak(w1, w2, c.peak);
        // Cleared for each case, so the refused atom "H4" can be compared with an empty string
        // even if nothing is written.
        char label[kAtomLabelSize] = {};
        EXPECT_EQ(peak_atom_label(&h, &p, c.atom, label), c.result);
        EXPECT_STREQ(label, c.label);
    }
}

// Base for the tests that need a window. It registers the default viewer services, offers builders
// for molecules and spectra, and reads results back from the window's pixels and from the boxes
// shown. Pointer helpers take their coordinates from the loaded molecule, so molecule() has to
// come before over_atom().
class AtomPeakTest : public MouseWindowTest {
protected:
    void SetUp() override {
        MouseWindowTest::SetUp();
        mol_init_trig_tables();
        mol_init_sphere_tables();
        // Saved before the defaults replace the registration, so that TearDown can put it back for
        // tests that follow.
        old_services_ = viewer_services_registered();
        viewer_services_register_defaults();
    }
    void TearDown() override {
        // Some tests install a redraw hook that writes to g_labels; it is removed here so that it
        // does not outlive its test.
        mol_viewer_redraw_set_run(nullptr);
        viewer_services_register(old_services_);
        MouseWindowTest::TearDown();
    }

    // A molecule object over rect, loaded from a molfile of the atoms and
    // drawn straight into the window.
    ViewerObject* molecule(const std::vector<Atom>& atoms, GrRect rect = GrRect{20, 330, 250, 250}) {
        ViewerObject* o = add(kKindMolecule, 1, rect);
        MoMolManager* m = object_molecule(o, 0);
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function
        // returning void.
        EXPECT_NE(m, nullptr);
        mol_manager_set_placement(m, &o->rect, 1);
        // A second molecule in the same test uses the file name m.mol again; by then the first one
        // has already been loaded.
        mol_manager_set_source(m, kMolFileMol, dir_.write("m.mol", molrec_test::record("m", atoms, {})).c_str());
        EXPECT_EQ(mol_viewer_load(m, 1, 0), 0);
        mol_reset_view(m);
        return o;
    }
    // A reference into the object's current molecule, not a copy: tests change names through it
    // and read the highlights a command leaves behind.
    static Molecule& mol(ViewerObject* o) { return *object_molecule(o, 0)->current; }
    static std::string name(ViewerObject* o, int atom) { return mol(o).atom_names[atom]; }
    // The pointer over an atom (dx, dy pixels beside it).
    void over_atom(ViewerObject* o, int atom, int dx = 0, int dy = 0) {
        move(mol(o).screen_x[atom] + dx, mol(o).screen_y[atom] + dy);
    }
    // A 1D NMR object of 1000 points over rect.
    ViewerObject* spectrum_1d(GrRect rect = GrRect{320, 330, 600, 250}) {
        ViewerObject* o = add(kKind1D, 1, rect);
        trace_1d(o, 0, 1000, 1, 1000);
        return o;
    }
    // A 2D NMR object of 256 x 256 points over rect.
    ViewerObject* spectrum_2d(GrRect rect = GrRect{320, 20, 600, 280}) {
        ViewerObject* o = add(kKind2D, 1, rect);
        levels_2d(o, 0, 256, 256, 1000);
        SpectrumHeader* h = object_data_header(o, 0);
        for (int a = 0; a < 2; ++a) {
            // 10 ppm spread over 256 points, about 0.039 ppm per point, on both axes.
            h->SF[a] = 500.0f;
            h->width[a] = 10.0f;
            h->step[a] = 10.0f / 256.0f;
        }
        return o;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const plat::ShownRecord& r : shown()) out.push_back(r.text);
        return out;
    }
    // Has to be pushed before the call that opens the box, since the box takes its answer from the
    // script.
    void ok_box() { plat::script_push(plat::step_answer(plat::BoxResult::Ok)); }

    // The column (or row) of the rectangle's inside that holds a foreground
    // line along most of it, or -1.
    int vertical_line(const plat::Surface& s, const GrRect& r) const {
        // The scan starts one pixel inside the rectangle and leaves out five at either end, which
        // keeps a frame drawn on the edge from being taken for a crosshair.
        const uint32_t fg = gr_palette_rgb(gr_foreground_colour());
        for (int x = r.x + 1; x < r.x + r.w - 1; ++x) {
            int n = 0;
            // Window y and surface rows run in opposite directions: y = 1 is read from row height
            // - 1.
            for (int y = r.y + 5; y < r.y + r.h - 5; ++y) n += s.get(x, s.height - y) == fg ? 1 : 0;
            // For a height of 250, 240 pixels are looked at and more than 216 must have the
            // foreground colour, so a trace or text that merely crosses the column does not count.
            if (n > (r.h - 10) * 9 / 10) return x;
        }
        return -1;
    }
    int horizontal_line(const plat::Surface& s, const GrRect& r) const {
        const uint32_t fg = gr_palette_rgb(gr_foreground_colour());
        for (int y = r.y + 1; y < r.y + r.h - 1; ++y) {
            int n = 0;
            for (int x = r.x + 5; x < r.x + r.w - 5; ++x) n += s.get(x, s.height - y) == fg ? 1 : 0;
            // The same nine-tenths rule along the row: for a width of 600, more than 531 of 590
            // pixels.
            if (n > (r.w - 10) * 9 / 10) return y;
        }
        return -1;
    }

    ViewerServices old_services_{};
};

// With a single molecule the lookup returns it, even after a spectrum was added. With none, and
// here with two, it opens a box and returns null; the second argument replaces the standard text
// for the case of two.
TEST_F(AtomPeakTest, MoleculeObjectOfTheViewer) {
    ok_box();
    EXPECT_EQ(current_molecule_object(&s(), nullptr), nullptr);
    ViewerObject* first = molecule({{0, 0, 0, "C"}, {1.5, 0, 0, "O"}});
    spectrum_1d();
    EXPECT_EQ(current_molecule_object(&s(), nullptr), first);
    molecule({{0, 0, 0, "C"}, {1.5, 0, 0, "O"}}, GrRect{20, 20, 250, 250});
    ok_box();
    EXPECT_EQ(current_molecule_object(&s(), nullptr), nullptr);
    ok_box();
    EXPECT_EQ(current_molecule_object(&s(), kSeveralMoleculesAnnotate), nullptr);
    EXPECT_EQ(texts(), (std::vector<std::string>{kNoMoleculeLoaded, kSeveralMolecules, kSeveralMoleculesAnnotate}));
}

// The molecule is checked before the peaks. A spectrum whose peak list is empty counts as no
// spectrum at all.
TEST_F(AtomPeakTest, CursorRefusals) {
    ok_box();
    atom_peak_cursor(rec_);
    molecule({{0, 0, 0, "C"}, {1.5, 0, 0, "O"}});
    spectrum_1d();  // no peaks
    ok_box();
    atom_peak_cursor(rec_);
    EXPECT_EQ(texts(), (std::vector<std::string>{"read molecule file first",
                                                 "First load 1D or 2D NMR spectra\nwith already picked peaks"}));
}

// Atoms 1 and 2 stand on one spot: the higher index wins. Atom 3 has no
// name.
TEST_F(AtomPeakTest, CrosshairsGoToThePeaksOfTheAtomUnderThePointer) {
    ViewerObject* m = molecule({{0, 0, 0, "C"}, {4, 0, 0, "H"}, {4, 0, 0, "H"}, {0, 4, 0, "O"}});
    // An empty atom name must not match a peak, so the pointer over this atom has to show no
    // crosshair.
    mol(m).atom_names[3][0] = '\0';
    const std::string h_low = name(m, 1), h_high = name(m, 2);
    // If both names were equal, the test could not tell which of the two stacked atoms was chosen.
    ASSERT_NE(h_low, h_high);
    ViewerObject* one = spectrum_1d();
    // Point 700 falls near column 320 + 699 * 600 / 999 = 740 and point 300 near 500, so taking
    // the lower atom misses the expected column by far more than the tolerance of 2. The added
    // ",X" makes the match depend on words rather than on the entire name.
    set_peak_list(one, 0, {named_peak(1, 300, h_low.c_str()), named_peak(1, 700, (h_high + ",X").c_str())});
    ViewerObject* two = spectrum_2d();
    set_peak_list(two, 0, {named_peak(64, 192, h_high.c_str())});
    select_object_ptr(&s(), m);
    const plat::Surface before = shot();
    const GrRect r1 = one->rect, r2 = two->rect;

    struct Seen {
        // -2 means never sampled, which keeps it apart from the -1 that stands for no line found.
        int x1 = -2, y1 = -2, x2 = -2, y2 = -2;
    };
    std::vector<Seen> seen;
    auto look = [&] {
        // Runs inside the command's event loop, after the move queued before it. It captures by
        // reference, so the vector and the rectangles must live until atom_peak_cursor returns.
        queue([&](const plat::ScriptContext&) {
            const plat::Surface now = shot();
            seen.push_back({vertical_line(now, r1), horizontal_line(now, r1), vertical_line(now, r2),
                            horizontal_line(now, r2)});
        });
    };
    over_atom(m, 0, 1, 0);  // C: no peak of that name
    look();
    over_atom(m, 1, 1, 1);  // the shared spot: the second H
    look();
    over_atom(m, 3, 0, 1);  // unnamed
    look();
    move(m->rect.x + m->rect.w + 20, m->rect.y + 10);  // out of the view: ends
    atom_peak_cursor(rec_);

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].x1, -1);
    EXPECT_EQ(seen[0].x2, -1);
    // x from w2, and in 2D y from w1.
    EXPECT_NEAR(seen[1].x1, r1.x + (700 - 1) * r1.w / 999.0, 2.0);
    // A 1D peak has no second position, so its horizontal line is expected at half the height.
    EXPECT_NEAR(seen[1].y1, r1.y + r1.h / 2, 1.0);
    // Here 320 + 191 * 600 / 255 is about column 769, and for y 20 + 63 * 280 / 255 is about 89.
    EXPECT_NEAR(seen[1].x2, r2.x + (192 - 1) * r2.w / 255.0, 2.0);
    EXPECT_NEAR(seen[1].y2, r2.y + (64 - 1) * r2.h / 255.0, 2.0);
    EXPECT_EQ(seen[2].x1, -1);
    EXPECT_EQ(seen[2].x2, -1);

    // Every crosshair is gone, the marks cleared.
    const plat::Surface after = shot();
    EXPECT_EQ(vertical_line(after, r1), -1);
    EXPECT_EQ(vertical_line(after, r2), -1);
    // Every seventh pixel in both directions is compared with the picture taken before the
    // command, so damage left under the erased crosshair is noticed as well as a leftover line.
    for (int y = r2.y; y < r2.y + r2.h; y += 7)
        for (int x = r2.x; x < r2.x + r2.w; x += 7) ASSERT_EQ(after.get(x, after.height - y), before.get(x, before.height - y));
    EXPECT_EQ(crosshair_state().active, 0);
    // 0xFFFF ends the highlight list; in the first slot it means that no atom is marked.
    EXPECT_EQ(mol(m).highlight_atoms[0], 0xFFFF);
}

// The entry "cursor" of the molecule popups (a molecule, or a molecule
// attached to another object, with peaks elsewhere) runs the crosshair.
class AtomPopupTest : public AtomPeakTest {
protected:
    // The crosshair column in the spectrum while the pointer is over the
    // atom named in its peak, after the popup's entry was chosen.
    void crosshair_from_popup(bool attached) {
        ViewerObject* m = molecule({{0, 0, 0, "C"}, {4, 0, 0, "H"}});
        m->attached_marker = attached ? kAttachedMarker : 0;
        ViewerObject* one = spectrum_1d();
        set_peak_list(one, 0, {named_peak(1, 700, name(m, 1).c_str())});
        select_object_ptr(&s(), m);
        int column = -2;
        // Pushed before the click, because the popup takes its choice from the script as soon as
        // it opens.
        plat::script_push(plat::step_menu_choose("cursor"));
        mouse(m->rect.x + 5, m->rect.y + 5, 0x402);
        over_atom(m, 1, 1, 1);
        // Writes to a local by reference, which is valid because run_until_idle below handles the
        // whole queue before the function returns.
        queue([&](const plat::ScriptContext&) { column = vertical_line(shot(), one->rect); });
        move(m->rect.x + m->rect.w + 20, m->rect.y + 10);  // out of the view: ends
        plat::run_until_idle();
        EXPECT_NEAR(column, one->rect.x + (700 - 1) * one->rect.w / 999.0, 2.0);
        EXPECT_EQ(crosshair_state().active, 0);
        // A command started from the popup has to leave the viewer as idle as one called directly.
        EXPECT_EQ(s().command_state, 0);
        EXPECT_EQ(rec_->input_off, 0);
    }
};

TEST_F(AtomPopupTest, MoleculeWithPeaksElsewhere) { crosshair_from_popup(false); }
TEST_F(AtomPopupTest, AttachedMoleculeWithPeaksElsewhere) { crosshair_from_popup(true); }

// --- "Annotate from molecule" --------------------------------------------------------------

TEST_F(AtomPeakTest, SelectedPeakTakesOrKeepsTheAtomNames) {
    ViewerObject* o = spectrum_1d();
    // With 38 of 39 characters used there is no room for a blank and a name that still leaves the
    // last character free, so "No" keeps the old name unchanged.
    const std::string n38(38, 'N');
    struct Case {
        const char* old_name;
        const char* answer;  // "" none asked
        const char* text;
        std::string result;
    } cases[] = {
        {"", "", "C1,H1", "C1,H1"},
        {"H5", "No", "C1,H1", "H5 C1,H1"},
        {n38.c_str(), "No", "C1,H1", n38},
        // Cut at 39 characters; an appended text leaves the last free one.
        {"H5", "Yes", "C1,H1,C2,H2,C3,H3,C4,H4,C5,H5,C6,H6,C7,H7", "C1,H1,C2,H2,C3,H3,C4,H4,C5,H5,C6,H6,C7,"},
        {"H5", "No", "C11,H11,C12,H12,C13,H13,C14,H14,C15,H15", "H5 C11,H11,C12,H12,C13,H13,C14,H14,C15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.old_name) + " / " + c.text);
        // A fresh list for each case, so that no name carries over from the one before.
        set_peak_list(o, 0, {named_peak(1, 300, c.old_name)});
        // An answer is scripted only where a question is expected: a peak without a name takes the
        // text unasked. "Yes" replaces the old name, "No" appends the text after a blank.
        if (std::string(c.answer) == "Yes") plat::script_push(plat::step_answer(plat::BoxResult::Yes));
        if (std::string(c.answer) == "No") plat::script_push(plat::step_answer(plat::BoxResult::No));
        EXPECT_EQ(annotate_selected_peak(rec_, o, 0, 0, 400, 400, c.text), 1);
        EXPECT_EQ(peak_list(o, 0)[0].name, c.result);
        EXPECT_LE(std::strlen(peak_list(o, 0)[0].name), 39u);
    }
    EXPECT_EQ(texts().back(), "overwrite annotation ?");
}

TEST_F(AtomPeakTest, ClickBesidePeaksOffersANewNamedPeak) {
    ViewerObject* copy = spectrum_1d(GrRect{320, 20, 600, 250});
    // Both objects get the same path, which marks them as showing the same data set; this is what
    // later makes the copy follow.
    std::snprintf(object_data_header(copy, 0)->path, sizeof object_data_header(copy, 0)->path, "/d/1/pdata/1/1r");
    ViewerObject* o = spectrum_1d();
    std::snprintf(object_data_header(o, 0)->path, sizeof object_data_header(o, 0)->path, "/d/1/pdata/1/1r");
    set_peak_list(o, 0, {named_peak(1, 100, "")});
    // Reset after the list was set, so that the 1 checked below can only come from the new peak.
    o->data_sets[0].peaks_changed = 0;

    plat::script_push(plat::step_answer(plat::BoxResult::No));
    // The index -1 stands for a click that hit no peak. Answering "No" returns 0 and leaves the
    // list as it was.
    EXPECT_EQ(annotate_selected_peak(rec_, o, 0, -1, 620, 400, "C1,H1"), 0);
    EXPECT_EQ(peak_count(o, 0), 1);

    plat::script_push(plat::step_answer(plat::BoxResult::Yes));
    // Column 620 is 300 pixels into a spectrum 600 wide, so the new peak belongs at point 1 + 300
    // * 999 / 600 = 500.5.
    EXPECT_EQ(annotate_selected_peak(rec_, o, 0, -1, 620, 400, "C1,H1"), 1);
    ASSERT_EQ(peak_count(o, 0), 2);
    const PeakRecord& added = peak_list(o, 0)[1];
    EXPECT_STREQ(added.name, "C1,H1");
    // First point + pixel offset / pixels per point.
    EXPECT_NEAR(added.w2, 1.0 + (620 - 320) * 999.0 / 600.0, 1e-3);
    EXPECT_EQ(o->data_sets[0].peaks_changed, 1);
    // The copy receives only the added peak, not the unnamed one at point 100 that was already in
    // the other list.
    ASSERT_EQ(peak_count(copy, 0), 1);  // the same data set elsewhere follows
    EXPECT_STREQ(peak_list(copy, 0)[0].name, "C1,H1");
    EXPECT_EQ(texts(), (std::vector<std::string>{"create a new peak with this name ?", "create a new peak with this name ?"}));
}

TEST_F(AtomPeakTest, AnnotateRefusals) {
    ok_box();
    annotate_from_molecule(rec_);
    // An overlay molecule attached to a spectrum.
    ViewerObject* host = spectrum_1d();
    auto overlay = std::make_unique<ViewerObject>();
    overlay->kind = kKindMolecule;
    overlay->attached_marker = kAttachedMarker;
    // The raw pointer is taken first, because the move on the next line empties the unique_ptr;
    // from then on the host owns the overlay.
    host->attached = overlay.get();
    host->attached_owned = std::move(overlay);
    s().current = host->attached;
    ok_box();
    annotate_from_molecule(rec_);
    // Two molecules, a spectrum current.
    molecule({{0, 0, 0, "C"}, {1.5, 0, 0, "O"}});
    molecule({{0, 0, 0, "C"}, {1.5, 0, 0, "O"}}, GrRect{20, 20, 250, 250});
    select_object_ptr(&s(), host);
    ok_box();
    annotate_from_molecule(rec_);
    // One molecule current, no spectrum with peaks.
    select_object(&s(), 1);
    ok_box();
    annotate_from_molecule(rec_);
    EXPECT_EQ(texts(), (std::vector<std::string>{kReadMoleculeFirst, kOverlayMolecule, kSeveralMoleculesAnnotate,
                                                 kNeedPickedSpectra}));
}

TEST_F(AtomPeakTest, ClickedAtomsJoinTheAtomText) {
    ViewerObject* m = molecule({{0, 0, 0, "C"}, {3, 0, 0, "H"}, {0, 3, 0, "O"}});
    MoMolManager* view = object_molecule(m, 0);
    // The command uses the readout for the collected names and must put this text back when it
    // ends.
    view->readout = "old text";
    ViewerObject* one = spectrum_1d();
    // A single unnamed peak is enough for the command to start; without a peaked spectrum it would
    // refuse.
    set_peak_list(one, 0, {named_peak(1, 300, "")});
    ViewerObject* cube = add(kKind3D, 1, GrRect{320, 20, 280, 250});
    ViewerObject* bare = spectrum_1d(GrRect{640, 20, 280, 250});
    select_object_ptr(&s(), m);
    (void)cube;
    (void)bare;

    std::string during, prompt;
    int state_during = 0;
    auto click_at = [&](int x, int y) {
        move(x, y);
        press(x, y);
        release(x, y);
    };
    click_at(mol(m).screen_x[0], mol(m).screen_y[0]);
    click_at(mol(m).screen_x[1], mol(m).screen_y[1]);
    // Sampled after both clicks and before the refusals, while the readout still holds the joined
    // names.
    queue([&](const plat::ScriptContext&) {
        state_during = s().command_state;
        during = view->readout;
        prompt = message_line_text();
    });
    // The left button held over a cube and over a spectrum without peaks.
    move(400, 100);
    press(400, 100);
    // The answer goes between press and release, since the box opens while the button is still
    // held down.
    ok_box();
    release(400, 100);
    move(700, 100);
    press(700, 100);
    ok_box();
    release(700, 100);
    // This point lies outside all four objects; the right button there ends the loop.
    move(200, 300);
    press(200, 300, plat::kButtonRight);
    release(200, 300, plat::kButtonRight);
    annotate_from_molecule_cb(nullptr, rec_, nullptr);

    EXPECT_EQ(during, name(m, 0) + "," + name(m, 1));
    EXPECT_NE(prompt.find(kClickAtomsPrompt), std::string::npos);
    EXPECT_EQ(texts(), (std::vector<std::string>{kOnly1D2D, "You must first create peaks (e.g. Manual pick, Auto pick)"}));
    EXPECT_EQ(view->readout, "old text");
    EXPECT_EQ(message_line_text(), "");
    EXPECT_EQ(state_during, kCommandInteractive2);
    EXPECT_EQ(s().command_state, 0);
}

// --- "InfAtom" ------------------------------------------------------------------------------

// What the molecule redraw saw of the labels and highlights.
struct LabelRecord {
    std::vector<std::string> labels;
    std::vector<int> highlighted;
    int redraws = 0;
};
// Global because the redraw hooks are lambdas without captures and can reach no local variable of
// a test.
LabelRecord g_labels;

TEST_F(AtomPeakTest, InfAtomLabelsAtomsFromTheOtherObject) {
    // 70 hydrogens, each named in a peak of its own; one carbon without.
    std::vector<Atom> atoms = {{0, 0, 0, "C"}};
    // More hydrogens than the highlight list can hold, so the cut at its end is exercised.
    for (int k = 0; k < 70; ++k) atoms.push_back({0.1 * (k + 1), 0.05 * k, 0, "H"});
    ViewerObject* m = molecule(atoms);
    ViewerObject* one = spectrum_1d();
    std::vector<PeakRecord> peaks;
    for (int k = 1; k <= 70; ++k) peaks.push_back(named_peak(1, static_cast<float>(10 * k), name(m, k).c_str()));
    set_peak_list(one, 0, peaks);
    select_object_ptr(&s(), m);

    g_labels = LabelRecord{};
    mol_viewer_redraw_set_run([](MoMolManager* v) {
        ++g_labels.redraws;
        // Cleared on each redraw, so the record describes the last one while the counter keeps the
        // total.
        g_labels.labels.clear();
        g_labels.highlighted.clear();
        const Molecule& mm = *v->current;
        // A missing label is recorded as "?", which tells it apart from the empty label expected
        // for the carbon.
        for (int a = 0; a < mm.atom_count; ++a) g_labels.labels.emplace_back(mm.atom_labels[a] ? mm.atom_labels[a] : "?");
        for (int k = 0; k < kMolListSize && mm.highlight_atoms[k] != 0xFFFF; ++k)
            g_labels.highlighted.push_back(mm.highlight_atoms[k]);
    });
    show_ppm_on_molecule(rec_);

    EXPECT_EQ(g_labels.redraws, 1);
    ASSERT_EQ(g_labels.labels.size(), 71u);
    EXPECT_EQ(g_labels.labels[0], "");
    const SpectrumHeader* h = object_data_header(one, 0);
    char expected[kAtomLabelSize];
    // Peak k sits at point 10 k on the w2 axis, so atom 1 is expected at the upper edge, low_edge
    // + width, minus 10 steps.
    std::snprintf(expected, sizeof expected, "%s %5.2f", name(m, 1).c_str(),
                  static_cast<double>(h->low_edge[1]) + h->width[1] - 10.0 * h->step[1]);
    EXPECT_EQ(g_labels.labels[1], expected);
    // Only 63 of the 70 named atoms are highlighted, because slot 63 has to keep the 0xFFFF that
    // ends the list.
    ASSERT_EQ(g_labels.highlighted.size(), 63u);
    EXPECT_EQ(g_labels.highlighted.front(), 1);
    EXPECT_EQ(mol(m).highlight_atoms[63], 0xFFFF);
    // The labels are gone with the command.
    for (int a = 0; a < mol(m).atom_count; ++a) ASSERT_EQ(mol(m).atom_labels[a], nullptr);
}

// With more than two objects the spectrum is the one under the pointer.
TEST_F(AtomPeakTest, InfAtomLabelsFromTheSpectrumUnderThePointer) {
    ViewerObject* m = molecule({{0, 0, 0, "C"}, {1.5, 0, 0, "H"}});
    ViewerObject* one = spectrum_1d();
    set_peak_list(one, 0, {named_peak(1, 300, name(m, 1).c_str())});
    spectrum_1d(GrRect{320, 20, 600, 250});  // no peaks
    select_object_ptr(&s(), m);
    g_labels = LabelRecord{};
    mol_viewer_redraw_set_run([](MoMolManager* v) {
        ++g_labels.redraws;
        g_labels.labels.clear();
        for (int a = 0; a < v->current->atom_count; ++a)
            g_labels.labels.emplace_back(v->current->atom_labels[a] ? v->current->atom_labels[a] : "?");
    });
    std::string prompt;
    // The pointer starts over the spectrum without peaks, where the prompt is up and nothing is
    // labelled yet.
    move(500, 100);  // the spectrum without peaks
    queue([&](const plat::ScriptContext&) { prompt = message_line_text(); });
    move(500, 400);
    move(510, 410);  // still the same spectrum: labelled once
    move(500, 100);
    press(500, 100, plat::kButtonRight);
    release(500, 100, plat::kButtonRight);
    show_ppm_on_molecule_cb(nullptr, rec_, nullptr);
    EXPECT_NE(prompt.find(kMoveToSpectrumPrompt), std::string::npos);
    // One redraw in all: neither the second move within the spectrum nor the return to the one
    // without peaks causes another.
    EXPECT_EQ(g_labels.redraws, 1);
    ASSERT_EQ(g_labels.labels.size(), 2u);
    // rfind from position 0 tests for a prefix: the label starts with the atom name and a blank.
    EXPECT_EQ(g_labels.labels[1].rfind(name(m, 1) + " ", 0), 0u);
    EXPECT_EQ(message_line_text(), "");
    EXPECT_EQ(mol(m).atom_labels[1], nullptr);
}

TEST(InfAtomCommand, ViewCommand19RunsTheShiftLabels) {
    const ToolButton* b = view_command_table();
    while (b->label != nullptr && b->image != 19) ++b;
    // The table ends with a null label, so this stops the test if the search ran through without
    // finding the image, before the label is compared as a string.
    ASSERT_NE(b->label, nullptr);
    EXPECT_STREQ(b->label, "InfAtom");
    EXPECT_EQ(b->handler, show_ppm_on_molecule_cb);
}

}  // namespace
