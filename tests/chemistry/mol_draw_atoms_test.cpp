// Atoms, labels, highlights, the axis frame and the view redraws of molecule
// drawing, read through the recording table and from the headless surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "chemistry/mol_lib_2.h"
#include "mol_draw_support.h"

namespace {

using namespace moldraw_test;

// The tests build a small molecule by hand, draw it, and compare the calls kept in the log. The
// log is shared and static, so a test that draws directly more than once empties it between
// passes.
class MolAtomsTest : public MolDrawTest {
protected:
    static std::vector<std::string> ops_of(const std::vector<DrawCall>& c) {
        std::vector<std::string> out;
        for (const DrawCall& d : c) out.push_back(d.op);
        return out;
    }
    static std::vector<DrawCall> texts() { return calls("text"); }
    // Needs the text and both coordinates to match exactly, so it can also show that a label is
    // missing from one given place.
    static bool has_text(const std::string& t, int x, int y) {
        for (const DrawCall& c : calls("text"))
            if (c.text == t && c.v[0] == x && c.v[1] == y) return true;
        return false;
    }
};

TEST_F(MolAtomsTest, CentreOfTheWindowAndOfAPixmap) {
    BuiltMolecule b;
    b.atom(0, 0, 0, kC);
    const GrRect view{10, 20, 120, 80};
    mol_draw(view, nullptr, b.m.get(), nullptr, -1, 0);
    ASSERT_GE(DrawLog::calls.size(), 2u);
    EXPECT_EQ(DrawLog::calls[0].op, "clear");
    // The clear gets x, y, width and height, while the clip gets two opposite corners.
    EXPECT_EQ(DrawLog::calls[0].v, (std::vector<int>{10, 20, 120, 80}));
    EXPECT_EQ(DrawLog::calls[1].op, "clip");
    // The clip lies 2 pixels inside the view on each side: 10 + 2 = 12, 20 + 2 = 22, 10 + 120 - 2
    // = 128 and 20 + 80 - 2 = 98.
    EXPECT_EQ(DrawLog::calls[1].v, (std::vector<int>{12, 22, 128, 98}));
    // The middle of the view: 10 + 120 / 2 = 70 and 20 + 80 / 2 = 60. An atom at x = 0 lands on
    // it.
    EXPECT_EQ(b->centre_x, 70);
    EXPECT_EQ(b->centre_y, 60);
    EXPECT_EQ(b->screen_x[0], 70);
    EXPECT_TRUE(calls("to_pixmap").empty());

    // Into a pixmap of origin (30, 40), height 60: cx = x + w/2 - px,
    // cy = H - y - h/2 + py.
    const GrRect area{30, 40, 100, 60};
    ASSERT_EQ(gr_pixmap_create(&area, 5), 5);
    for (int show : {0, 1}) {
        DrawLog::calls.clear();
        mol_draw(area, &area, b.m.get(), nullptr, 5, show);
        // Gives 50, half the width: the view's x and the pixmap's origin cancel out because they
        // are equal. The line below gives 30, half the height, in the same way.
        EXPECT_EQ(b->centre_x, 30 + 50 - 30);
        EXPECT_EQ(b->centre_y, 60 - 40 - 30 + 40);
        ASSERT_GE(DrawLog::calls.size(), 2u);
        EXPECT_EQ(DrawLog::calls[0].op, "to_pixmap");
        EXPECT_EQ(DrawLog::calls[1].op, "pixmap_clear");
        // Only the last call depends on the flag: with 1 the pixmap is shown, with 0 drawing just
        // goes back to the window.
        EXPECT_EQ(DrawLog::calls.back().op, show ? "pixmap_show" : "to_window");
        EXPECT_TRUE(calls("clip").empty());
    }
}

// Markers for atoms of the nine marked elements; none for an atom without
// an element or for display points after the atoms.
TEST_F(MolAtomsTest, AtomMarkersByElement) {
    BuiltMolecule b;
    const std::uint32_t elements[] = {kH, kC, kO, kN, kAtomSulfur, kAtomPhosphorus, kAtomBromine, kAtomChlorine,
                                      kAtomFluorine};
    // The atoms stand 20 apart from x = -80 to 80, so with the centre at 100 their markers fall on
    // x = 20 to 180, at y = 100 + 10.
    for (int k = 0; k < 9; ++k) b.atom(-80.0f + 20 * k, 10, 0, elements[k]);
    b.atom(0, -30, 0, 0);   // no element
    b.atom(0, -60, 0, kC);  // a display point
    // The extra points are counted from the end of the atom arrays, so this turns the last carbon
    // into a display point. It gets no marker even though it has an element.
    b->extra_count = 1;
    b->marker_size = 3;
    for (const auto& [mode, op] : {std::pair{1, "circle"}, std::pair{2, "disc"}}) {
        b->atom_mode = mode;
        draw(b);
        const std::vector<DrawCall> c = calls(op);
        ASSERT_EQ(c.size(), 9u) << mode;
        for (int k = 0; k < 9; ++k) EXPECT_EQ(c[k].v, (std::vector<int>{20 + 20 * k, 110, 3}));
        EXPECT_EQ(c[1].colour, b->cell_palette[atom_cell(b.m.get(), 1)]);
    }

    // Dot clouds: the unit sphere around the model position, turned by the
    // view matrix (the identity here), radius factor 1.7 for carbon.
    float mx[kMolMaxPoints] = {}, my[kMolMaxPoints] = {}, mz[kMolMaxPoints] = {};
    // The clouds are placed by the model coordinates and not by x and y. The molecule only points
    // at these local arrays, so they must live until the last draw.
    std::copy(b->x, b->x + b->atom_count, mx);
    std::copy(b->y, b->y + b->atom_count, my);
    b->model_x = mx, b->model_y = my, b->model_z = mz;
    b->atom_mode = 8;
    draw(b);
    const std::vector<DrawCall> clouds = calls("points");
    ASSERT_EQ(clouds.size(), 9u);
    const MolDotSphere& u = mol_dot_sphere();
    ASSERT_EQ(u.count, 410);
    // Each dot takes two numbers, x and then y, so one cloud has 820.
    EXPECT_EQ(clouds[1].v.size(), 2u * 410u);
    // Atom 1 has a model x of -60, so its cloud lies around 40, between 38.3 and 41.7, and is cut
    // to whole pixels.
    EXPECT_EQ(clouds[1].v[0], static_cast<int>(std::trunc(1.7f * u.x[0] + mx[1] + 100)));
    // The points call counts y from the top, unlike the markers above: the atom at y = 10 sits at
    // 200 - 100 - 10 = 90.
    EXPECT_EQ(clouds[1].v[1], static_cast<int>(std::trunc(1.7f * u.y[0] + 200 - 100 - my[1])));
}

// Mode 4: outlines and no bonds; the far atom's outline leaves out what the
// nearer one covers, the nearer one is closed from direction 71 to 0.
TEST_F(MolAtomsTest, VanDerWaalsOutlinesHideCoveredParts) {
    BuiltMolecule b;
    // On either side of a cell border of the overlap search (cells of 40).
    const int far = b.atom(-5, 0, 0, kC), near = b.atom(20, 0, 5, kO);
    b.bond(far, near, {kBondCO, kBondSingle});
    b->atom_mode = 4;
    // The square is stored beside the radius and must match it, here 20 x 20 = 400.
    for (int i : {far, near}) b->radius[i] = 20, b->radius2[i] = 400;
    draw(b);
    EXPECT_TRUE(segments().empty());
    const std::vector<DrawCall> lines = calls("polyline");
    const int near_colour = b->cell_palette[atom_cell(b.m.get(), near)];
    int closed_runs = 0, near_points = 0;
    for (const DrawCall& l : lines) {
        // The log doesn't say which atom a line belongs to, so the colour decides; this works
        // because the two atoms are of different elements.
        if (l.colour == near_colour) {
            near_points += static_cast<int>(l.v.size() / 2);
            // Four numbers are two points, the short line that closes the circle.
            closed_runs += l.v.size() == 4;
            continue;
        }
        // Far atom: no point of its outline inside the nearer circle.
        for (std::size_t k = 0; k + 1 < l.v.size(); k += 2) {
            // Polylines count y from the top, so it is turned over before it is measured from the
            // nearer atom's centre at (120, 100).
            const double dx = l.v[k] - 120.0, dy = (200 - l.v[k + 1]) - 100.0;
            // One less than 20 x 20, to allow for points rounded to whole pixels on the circle's
            // edge.
            EXPECT_GE(dx * dx + dy * dy, 399.0) << l.v[k] << "," << l.v[k + 1];
        }
    }
    // The 72 points of directions 0 to 71, plus the two ends of the closing line.
    EXPECT_EQ(near_points, 72 + 2);
    EXPECT_EQ(closed_runs, 1);
    // On the surface: the far atom's leftmost point is drawn, its rightmost
    // (inside the nearer atom) is not.
    EXPECT_NE(pixel_up(75, 100), 0xFFFFFFu);
    // This point, 95 + 20, lies only 5 pixels from the nearer atom's centre, so the surface must
    // still be white there.
    EXPECT_EQ(pixel_up(115, 100), 0xFFFFFFu);
}

TEST_F(MolAtomsTest, VanDerWaalsRadiiByElement) {
    BuiltMolecule b;
    // Chlorine has a marker of its own but no radius here, the same as a point without an element:
    // both give 0.
    const std::pair<std::uint32_t, float> cases[] = {{kH, 1.0f}, {kC, 1.7f}, {kO, 1.5f}, {kN, 1.6f},
                                                     {kAtomSulfur, 1.8f}, {kAtomChlorine, 0.0f}, {0, 0.0f}};
    for (const auto& [flags, factor] : cases) b.atom(0, 0, 0, flags);
    b->scale = 4.0f;
    mol_vdw_radii(b.m.get());
    for (int i = 0; i < b->atom_count; ++i) {
        // The radius is the element's factor times the scale, so carbon gets 1.7 x 4 = 6.8 and a
        // square of 46.24.
        EXPECT_FLOAT_EQ(b->radius[i], cases[i].second * 4.0f) << i;
        EXPECT_FLOAT_EQ(b->radius2[i], b->radius[i] * b->radius[i]) << i;
    }
}

TEST_F(MolAtomsTest, PointMarksByKind) {
    BuiltMolecule b;
    // Each shape has one bit of its own and 0 is the plain disc. The last value, 3, combines two
    // bits and matches no shape.
    const int kinds[] = {0, 1, 2, 4, 8, 16, 32, 64, 3};
    for (int k = 0; k < 9; ++k) {
        const int i = b.atom(-80.0f + 20 * k, 0, 0, 0, "p");
        b->atom_flags[i] = 0;  // no element: the point's own colour
        b->point_marker[i] = kinds[k];
        b->point_colour[i] = 134;
    }
    // This point gets an element, so its cross takes the element's colour and not the 134 stored
    // for it.
    b->atom_flags[2] = kN;
    b->marker_size = 4;
    b->label_mode = 32;
    b->atom_mode = 50;  // point marks, per-point kinds, filled
    draw(b);
    std::vector<std::string> drawn;
    for (const DrawCall& c : DrawLog::calls)
        if (c.op != "colour" && c.op != "clear" && c.op != "clip" && c.op != "text") drawn.push_back(c.op);
    // Eight shapes for nine points, in point order: the one of kind 3 draws nothing.
    EXPECT_EQ(drawn, (std::vector<std::string>{"disc", "triangle_down", "cross", "plus", "diamond", "asterisk",
                                               "square", "triangle_up"}));
    EXPECT_EQ(calls("disc")[0].colour, 134);
    EXPECT_EQ(calls("cross")[0].colour, b->cell_palette[atom_cell(b.m.get(), 2)]);
    EXPECT_TRUE(texts().empty());

    // Without per-point kinds: bit 1 outlines, else bit 2 discs; names in label mode 16.
    b->atom_mode = 16 | 1;
    b->label_mode = 16;
    draw(b);
    // Without bit 32 the stored kinds are ignored, so all nine points, even the one of kind 3, get
    // the same outline.
    EXPECT_EQ(calls("circle").size(), 9u);
    EXPECT_EQ(texts().size(), 9u);
    b->atom_mode = 16 | 2;
    draw(b);
    EXPECT_EQ(calls("disc").size(), 9u);
    b->atom_mode = 16 | 32;  // kind 0 without bit 2: an outline
    draw(b);
    // Only the point of kind 0 depends on the fill bit; the others keep their own shapes and add
    // no circle.
    EXPECT_EQ(calls("circle").size(), 1u);
}

TEST_F(MolAtomsTest, NameForms) {
    struct Case {
        std::int32_t mask;
        const char* name;
        std::uint32_t flags;
        const char* shown;
    };
    // With 0x40000000 only the leading letters are kept, so "CA1" gives "CA" and "O'" gives "O".
    // With 0x20000000 carbon and hydrogen keep only their number, "C12" giving "12", while
    // nitrogen keeps its letter. With 0x1 the name stays whole.
    const Case cases[] = {
        {0x40000001, "CA1", kC, "CA"},  {0x40000001, "HB2", kH, "HB"}, {0x20000001, "C12", kC, "12"},
        {0x20000001, "HB2", kH, "2"},   {0x20000001, "N5", kN, "N"},   {0x1, "HB2", kH, "HB2"},
        {0x40000001, "O'", kO, "O"},   {0x40000001, "", kO, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(mol_label_text(c.name, c.flags, c.mask), c.shown) << c.name << c.mask;
    // The number comes before the sign. In the drawing below, a charge of 1 shows as the bare
    // sign.
    EXPECT_EQ(mol_charge_text(2), "2+");
    EXPECT_EQ(mol_charge_text(-3), "3-");
}

// Label mode 16: names centred by half a character (8 x 13), charges in
// front, marked atoms left out, notes 8 pixels to the right.
TEST_F(MolAtomsTest, NamesChargesAndNotes) {
    BuiltMolecule b;
    const int n = b.atom(-20, 0, 0, kN, "N5");
    const int c = b.atom(20, 0, 0, kC, "C1");
    const int h = b.atom(0, 40, 0, kH, "H7");
    b->charges[n] = 1;
    char note[] = "7.26";
    b->atom_labels[c] = note;
    b->label_mode = 16;
    b->label_mask = 0x1;
    // One mark for each atom in index order; only the hydrogen is marked, which hides its name.
    std::uint8_t marks[3] = {0, 0, 1};
    draw(b, marks);
    // The atom is at (80, 100). Half a character is 4 pixels across and, in whole numbers, 6 down.
    EXPECT_TRUE(has_text("(+)N5", 80 - 4, 100 - 6));
    EXPECT_TRUE(has_text("C1", 120 - 4, 100 - 6));
    // The note is placed from the atom's own position at (120, 100), without the half-character
    // shift the name gets.
    EXPECT_TRUE(has_text("7.26", 128, 100));
    EXPECT_FALSE(has_text("H7", 100 - 4, 140 - 6));
    (void)h;

    // Any other label mode: charges only.
    b->label_mode = 32;
    b->charges[c] = 2;
    b->charges[h] = -1;
    draw(b, marks);
    EXPECT_TRUE(has_text("+", 80, 100));
    EXPECT_TRUE(has_text("2+", 120, 100));
    // The hydrogen is still marked, yet its charge appears: in this mode a mark doesn't hide it.
    EXPECT_TRUE(has_text("-", 100, 140));
    // Looks at (116, 94), where mode 16 had put the name.
    EXPECT_FALSE(has_text("C1", 116, 94));
}

// Both lists end at their first 0xFFFF entry or at an entry that names no
// atom.
TEST_F(MolAtomsTest, HighlightsAndDistanceLines) {
    BuiltMolecule b;
    b.atom(-20, 0, 0, kC, "C2");
    b.atom(20, 10, 0, kO, "O3");
    b->highlight_atoms[0] = 0;
    b->highlight_atoms[1] = 1;
    b->distance_pairs[0] = 0;
    b->distance_pairs[1] = 1;
    draw(b);
    std::vector<std::vector<int>> circles;
    for (const DrawCall& c : calls("circle")) circles.push_back(c.v);
    // Each highlighted atom gets three rings of radius 2, 4 and 6, and all rings of one atom come
    // before those of the next.
    EXPECT_EQ(circles, (std::vector<std::vector<int>>{
                           {80, 100, 2}, {80, 100, 4}, {80, 100, 6}, {120, 110, 2}, {120, 110, 4}, {120, 110, 6}}));
    EXPECT_TRUE(has_text("C2", 88, 100));
    EXPECT_TRUE(has_text("O3", 128, 110));
    std::vector<std::vector<int>> path;
    for (const DrawCall& c : DrawLog::calls)
        if (c.op == "move" || c.op == "line") path.push_back(c.v);
    // The line runs to the second atom and back, ending one pixel left of where it began, so the
    // two strokes lie side by side over part of their length.
    EXPECT_EQ(path, (std::vector<std::vector<int>>{{80, 100}, {120, 110}, {79, 100}}));
    EXPECT_EQ(calls("circle")[0].colour, gr_foreground_colour());

    // With two atoms, 2 is the first index past the end, and 40000 is far beyond it without being
    // the end mark.
    for (std::uint16_t bad : {std::uint16_t{2}, std::uint16_t{40000}}) {
        // The valid second entry must not be drawn either: the list stops at the bad one and
        // doesn't skip it.
        b->highlight_atoms[0] = bad;
        b->distance_pairs[1] = bad;
        draw(b);
        EXPECT_TRUE(calls("circle").empty()) << bad;
        EXPECT_TRUE(calls("line").empty()) << bad;
    }
}

// A point display's frame: 2 data points, 13 frame points, 4 corners.
class MolFrameTest : public MolAtomsTest {
protected:
    void build() {
        b_.atom(10, 10, 0, 0, "a");
        b_.atom(-20, 5, 0, 0, "b");
        // The origin, then for each axis its tip and two barbs 4 units back, as in (44, 0), (40,
        // 4), (40, -4); the last three are the negative ends. The drawing finds them by position,
        // so the order matters.
        const float f[13][3] = {{0, 0, 0},  {44, 0, 0},  {40, 4, 0},  {40, -4, 0}, {0, 22, 0},
                                {4, 18, 0}, {-4, 18, 0}, {0, 0, 33}, {4, 0, 29}, {-4, 0, 29},
                                {-44, 0, 0}, {0, -22, 0}, {0, 0, -33}};
        const char* names[13] = {"", "PC1", "", "", "PC2", "", "", "PC3", "", "", "", "", ""};
        for (int k = 0; k < 13; ++k) b_.atom(f[k][0], f[k][1], f[k][2], 0, names[k]);
        for (const auto& [x, y] : {std::pair{44, 22}, std::pair{-44, 22}, std::pair{-44, -22}, std::pair{44, -22}})
            b_.atom(float(x), float(y), 0, 0);
        for (int i = 0; i < b_->atom_count; ++i) b_->atom_flags[i] = 0;
        // The 13 frame points and the 4 corners, which leaves the first two of the 19 as data
        // points.
        b_->extra_count = 17;
        b_->atom_mode = 50;
        b_->marker_size = 2;
    }
    BuiltMolecule b_;
};

TEST_F(MolFrameTest, DottedAxesWithTitlesThenSolid) {
    build();
    draw(b_);
    std::vector<std::string> seq;
    for (const DrawCall& c : DrawLog::calls)
        if (c.op == "style" || c.op == "text") seq.push_back(c.op == "style" ? "style" + std::to_string(c.v[0]) : c.text);
    // The dotted style is set before the first title and the solid one restored after the last, so
    // later drawing isn't dotted.
    EXPECT_EQ(seq, (std::vector<std::string>{"style1", "PC1", "PC2", "PC3", "style0"}));
    EXPECT_TRUE(has_text("PC1", 144, 100));
    // Three lines for each axis, a shaft and two barbs, and one for each of the three negative
    // halves.
    EXPECT_EQ(calls("line").size(), 3u * 3u + 3u);
    EXPECT_TRUE(calls("polygon").empty());
}

TEST_F(MolFrameTest, FilledOutlineIsDrawnInXorAndASecondPassRestoresIt) {
    build();
    b_->frame_fill = 1;
    const GrRect all{0, 0, kSize, kSize};
    ASSERT_EQ(gr_pixmap_create(&all, 3), 3);
    gr_draw_to_pixmap(3);
    // The pixmap is cleared by hand, with drawing redirected only for that moment, so that the
    // first pass starts from known contents.
    gr_pixmap_clear(nullptr, 3);
    gr_draw_to_window();
    // Inside the outline, which spans 56 to 144 by 78 to 122, but away from the data points at
    // (110, 110) and (80, 105) and from the axes.
    const std::uint32_t before = pixel_up(130, 115);
    mol_draw(all, nullptr, b_.m.get(), nullptr, 3, 1);
    const std::vector<DrawCall> p = calls("polygon");
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].colour, kXorColour);
    EXPECT_EQ(p[0].v, (std::vector<int>{144, 122, 56, 122, 56, 78, 144, 78}));
    EXPECT_NE(pixel_up(130, 115), before);
    mol_draw(all, nullptr, b_.m.get(), nullptr, 3, 1);
    // Applying the same exclusive-or twice gives back the old value, so the second pass removes
    // the fill.
    EXPECT_EQ(pixel_up(130, 115), before);
}

// --- the view redraws -------------------------------------------------------------------------

class MolRedrawTest : public MolAtomsTest {
protected:
    void SetUp() override {
        MolAtomsTest::SetUp();
        manager_ = mol_manager_new();
        ASSERT_NE(manager_, nullptr);
        b_.atom(-20, 0, 0, kC, "C1");
        b_.atom(20, 0, 0, kO, "O2");
        b_.bond(0, 1, {kBondCO, kBondSingle});
        // The builder keeps the molecule; the manager is only given a plain pointer to it.
        manager_->current = b_.m.get();
        manager_->count = 1;
        manager_->file_type = kMolFileMol;
        manager_->view = view_;
    }
    void TearDown() override {
        // The manager goes first, while the base fixture's drawing setup still stands.
        mol_manager_free(&manager_);
        MolAtomsTest::TearDown();
    }
    // Null if there was no such call. The pointer leads into the log, so it must not be used once
    // the log is emptied or drawn into again.
    static const DrawCall* first(const std::string& op) {
        for (const DrawCall& c : DrawLog::calls)
            if (c.op == op) return &c;
        return nullptr;
    }
    BuiltMolecule b_;
    MoMolManager* manager_ = nullptr;
    const GrRect view_{20, 30, 150, 120};
};

TEST_F(MolRedrawTest, RedrawGoesThroughThePixmapIntoTheBackingStore) {
    ASSERT_EQ(gr_pixmap_create(&view_, 4), 4);
    const GrRect all{0, 0, kSize, kSize};
    // Slot 0 covers the whole surface and serves as the backing store that the redraw copies the
    // view into.
    ASSERT_EQ(gr_pixmap_create(&all, 0), 0);
    manager_->pixmap_slot = 4;
    // Longer than the read-out box accepts: the check below finds it cut to 300 characters.
    manager_->readout = std::string(400, 'x');
    DrawLog::calls.clear();
    mol_viewer_redraw(manager_);
    std::vector<std::string> seq;
    for (const DrawCall& c : DrawLog::calls)
        if (c.op != "segments" && c.op != "colour") seq.push_back(c.op);
    EXPECT_EQ(seq, (std::vector<std::string>{"to_pixmap", "pixmap_clear", "rect", "to_pixmap", "to_window",
                                             "pixmap_show", "text_box", "copy"}));
    ASSERT_NE(first("rect"), nullptr);
    EXPECT_EQ(first("rect")->colour, 20);
    // The frame is drawn inside the pixmap, so it starts at (0, 0). The text box comes after the
    // switch to the window and starts at the view's corner (20, 30).
    EXPECT_EQ(first("rect")->v, (std::vector<int>{0, 0, 150, 120}));
    const DrawCall* box = first("text_box");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->v, (std::vector<int>{20, 30, 150, g_draw_geometry.text_box_height, gr_foreground_colour()}));
    EXPECT_EQ(box->text, std::string(300, 'x'));
    // Source and target rectangles are the same, because the backing store uses window
    // coordinates; then come pixmap 4 and store 0.
    EXPECT_EQ(first("copy")->v, (std::vector<int>{20, 30, 150, 120, 20, 30, 150, 120, 4, 0, 8}));

    // Nothing loaded: nothing drawn.
    manager_->file_type = 0;
    DrawLog::calls.clear();
    mol_viewer_redraw(manager_);
    EXPECT_TRUE(DrawLog::calls.empty());
}

TEST_F(MolRedrawTest, ExposePathShowsTheReadOutBoxAndThePixmap) {
    ASSERT_EQ(gr_pixmap_create(&view_, 4), 4);
    manager_->pixmap_slot = 4;
    // The box is 8 pixels a character plus 5, so "abc" needs 29. A hundred characters would need
    // 805 and are held to the view's width less 5, which is 145.
    for (const auto& [text, width] : {std::pair{std::string("abc"), 8 * 3 + 5}, std::pair{std::string(100, 'y'), 145}}) {
        manager_->readout = text;
        DrawLog::calls.clear();
        draw_molecule_window(manager_);
        const DrawCall* box = first("text_box");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->v, (std::vector<int>{5, 5, width, g_draw_geometry.text_box_height, gr_foreground_colour()}));
        EXPECT_EQ(DrawLog::calls.back().op, "pixmap_show");
        // A slot of -1 means drawing is back on the window, which the routine has to restore
        // itself because it did the redirecting.
        EXPECT_EQ(gr_drawing_slot(), -1);
    }
    // Without a read-out no box; the bond is drawn into the pixmap.
    manager_->readout.clear();
    DrawLog::calls.clear();
    draw_molecule_window(manager_);
    EXPECT_EQ(first("text_box"), nullptr);
    // The single bond comes out as two segments.
    EXPECT_EQ(segments().size(), 2u);
}

// Drawn while the owner has drawing redirected into its pixmap, a view
// without a pixmap of its own draws there, placed by the pixmap's origin.
TEST_F(MolRedrawTest, ExposePathIntoTheOwnersPixmap) {
    ASSERT_EQ(gr_pixmap_create(&view_, 6), 6);
    // The redirection is shared state set by the owner before the call; the view itself is given
    // no pixmap in this test.
    gr_draw_to_pixmap(6);
    manager_->readout = "abc";
    draw_molecule_window(manager_);
    EXPECT_EQ(b_->centre_x, 150 / 2);
    // By the same rule as for a pixmap above, 120 - 30 - 60 + 30 = 60: the view's y and the
    // pixmap's origin cancel out.
    EXPECT_EQ(b_->centre_y, 120 - 120 / 2);
    // The routine leaves the owner's redirection in place and doesn't show the pixmap, since the
    // owner may have more to draw into it.
    EXPECT_EQ(gr_drawing_slot(), 6);
    const DrawCall* box = first("text_box");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->v[0], 5);
    EXPECT_EQ(first("pixmap_show"), nullptr);
    // Undone by hand, or the tests that follow would go on drawing into this pixmap.
    gr_draw_to_window();
}

}  // namespace
