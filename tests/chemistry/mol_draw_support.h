/*
 * Builds molecules in memory, draws them on a headless window and logs each drawing call, so that
 * tests can check both the calls and the pixels. BuiltMolecule holds the input, and MolDrawTest
 * puts the recording table in place during SetUp and the former one back in TearDown. A test calls
 * draw(), which empties the log and runs one pass; the table's entries append to DrawLog, and
 * calls() and segments() read it back. DrawLog is static and shared by all tests of the program,
 * so SetUp resets it before each one.
 */
#pragma once
// Shared pieces of the molecule drawing and plotting tests: molecules built
// atom by atom on their work area, a headless 200 x 200 drawing area and a
// recording table of the screen drawing calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chemistry/mol_colours.h"
#include "chemistry/mol_draw.h"
#include "chemistry/mol_manager.h"
#include "chemistry/mol_record.h"
#include "common/gui_fixture.h"
#include "platform/surface.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/w_gr_lib.h"

namespace moldraw_test {

// A molecule on a work area of its own, built point by point in view
// coordinates (y up, around the view's centre).
struct BuiltMolecule {
    // Both objects live on the heap, so the addresses handed to mol_init_display stay good when a
    // BuiltMolecule is returned or moved.
    std::unique_ptr<Molecule> m = std::make_unique<Molecule>();
    std::unique_ptr<MoleculeWorkArea> area = std::make_unique<MoleculeWorkArea>();

    BuiltMolecule() {
        mol_init_display(m.get(), area.get());
        m->depth_cue = 0;
        m->type = kMolTypeMolFile;
    }
    // Returns the zero-based index that bond() takes. The present flag is added here, so callers
    // pass only the element.
    int atom(float x, float y, float z, std::uint32_t flags, const char* name = "") {
        const int i = m->atom_count++;
        m->x[i] = x;
        m->y[i] = y;
        m->z[i] = z;
        m->atom_flags[i] = flags | kAtomPresent;
        str_copy_n(m->atom_names[i], name, kMolNameSize);
        return i;
    }
    // A bond with the listed attributes.
    int bond(int a, int b, std::initializer_list<int> bits) {
        // The indices are stored unchecked, which lets a test build a bond that names a missing
        // atom. Each entry of bits is a bit number, not a mask: two entries set two bits, and an
        // empty list leaves the bond without attributes.
        const int k = m->bond_count++;
        m->bond_atoms[k] = {a, b};
        m->bond_bits[k] = BondSet{};
        for (int n : bits) bitarr_set(n, m->bond_bits[k].word);
        return k;
    }
    Molecule* operator->() { return m.get(); }
};

inline constexpr std::uint32_t kC = kAtomCarbon, kO = kAtomOxygen, kH = kAtomHydrogen, kN = kAtomNitrogen;

// One recorded drawing call: its name, integer arguments, text and the
// colour set last (kXorColour while XOR drawing).
struct DrawCall {
    std::string op;
    std::vector<int> v;
    std::string text;
    // Stays -1 for calls made before the first colour is set.
    int colour = -1;
};

struct DrawLog {
    // Static, because the recording lambdas capture nothing and can reach only static state.
    static inline std::vector<DrawCall> calls;
    static inline int colour = -1;
    // Stamps the current colour on the record, so an entry that changes the colour must store it
    // before calling this.
    static void add(const char* op, std::vector<int> v, const std::string& text = {}) {
        calls.push_back({op, std::move(v), text, colour});
    }
};

// The toolkit's table with every call recorded first.
inline MolDrawOps recording_ops() {
    // Static, so that the lambdas can name it without a capture. It is the toolkit's table, not
    // the recording one, so forwarding cannot come back here.
    static const MolDrawOps real = mol_draw_ops_default();
    using L = DrawLog;
    // Starts as a copy, so an entry that is not replaced below keeps the toolkit's function.
    MolDrawOps o = real;
    o.set_colour = [](int c) {
        L::colour = c;
        L::add("colour", {c});
        real.set_colour(c);
    };
    o.set_xor_mode = [] {
        L::colour = kXorColour;
        L::add("xor", {});
        real.set_xor_mode();
    };
    o.set_line_style = [](int s) { L::add("style", {s}), real.set_line_style(s); };
    o.set_clip = [](int a, int b, int c, int d) { L::add("clip", {a, b, c, d}), real.set_clip(a, b, c, d); };
    // A clear counts as a colour change: its own record and later ones carry the background colour
    // until another colour is set.
    o.clear_rect = [](const GrRect* r) {
        L::colour = gr_background_colour();
        L::add("clear", {r->x, r->y, r->w, r->h});
        real.clear_rect(r);
    };
    o.draw_rect = [](int a, int b, int c, int d) { L::add("rect", {a, b, c, d}), real.draw_rect(a, b, c, d); };
    o.move_to = [](int x, int y) { L::add("move", {x, y}), real.move_to(x, y); };
    o.line_to = [](int x, int y) { L::add("line", {x, y}), real.line_to(x, y); };
    // n counts segments of four values, x1, y1, x2, y2, so three segments record 12 integers. The
    // values are copied, and the record outlives the caller's buffer.
    o.segments = [](const int32_t* s, int n) {
        L::add("segments", std::vector<int>(s, s + 4 * n));
        real.segments(s, n);
    };
    o.points = [](const int16_t* p, int n) {
        L::add("points", std::vector<int>(p, p + 2 * n));
        real.points(p, n);
    };
    o.polyline_window = [](int n, const int16_t* p) {
        L::add("polyline", std::vector<int>(p, p + 2 * n));
        real.polyline_window(n, p);
    };
    // Recorded before the real call, which gets a writable pointer, so the log holds the points as
    // the pass gave them.
    o.fill_polygon = [](int n, int16_t* p) {
        L::add("polygon", std::vector<int>(p, p + 2 * n));
        real.fill_polygon(n, p);
    };
    o.circle_outline = [](int x, int y, int r) { L::add("circle", {x, y, r}), real.circle_outline(x, y, r); };
    o.filled_circle = [](int x, int y, int r) { L::add("disc", {x, y, r}), real.filled_circle(x, y, r); };
    // The seven marker entries are logged but not forwarded, so markers leave no pixels on the
    // surface.
    o.marker_cross = [](int x, int y, int s) { L::add("cross", {x, y, s}); };
    o.marker_plus = [](int x, int y, int s) { L::add("plus", {x, y, s}); };
    o.marker_asterisk = [](int x, int y, int s) { L::add("asterisk", {x, y, s}); };
    o.marker_triangle_up = [](int x, int y, int s) { L::add("triangle_up", {x, y, s}); };
    o.marker_triangle_down = [](int x, int y, int s) { L::add("triangle_down", {x, y, s}); };
    o.marker_diamond = [](int x, int y, int s) { L::add("diamond", {x, y, s}); };
    o.marker_square = [](int x, int y, int s) { L::add("square", {x, y, s}); };
    o.text = [](const char* t, int x, int y) { L::add("text", {x, y}, t), real.text(t, x, y); };
    o.text_box = [](const GrRect* r, const char* t, int c) {
        L::add("text_box", {r->x, r->y, r->w, r->h, c}, t);
        real.text_box(r, t, c);
    };
    o.draw_to_pixmap = [](int s) { L::add("to_pixmap", {s}), real.draw_to_pixmap(s); };
    o.draw_to_window = [] { L::add("to_window", {}), real.draw_to_window(); };
    // The rectangle may be null here, so only its presence is logged, as 1 or 0.
    o.pixmap_clear = [](const GrRect* r, int s) { L::add("pixmap_clear", {r ? 1 : 0, s}), real.pixmap_clear(r, s); };
    o.pixmap_show = [](int s) { L::add("pixmap_show", {s}), real.pixmap_show(s); };
    // Eleven integers: the first rectangle, the second one, then s, d and mode.
    o.copy_area = [](const GrRect* a, const GrRect* b, int s, int d, int mode) {
        L::add("copy", {a->x, a->y, a->w, a->h, b->x, b->y, b->w, b->h, s, d, mode});
        real.copy_area(a, b, s, d, mode);
    };
    return o;
}

// A headless 200 x 200 drawing area (white background, small font) with the
// recording table in place.
class MolDrawTest : public vexa_test::GuiTest {
protected:
    static constexpr int kSize = 200;

    void SetUp() override {
        vexa_test::GuiTest::SetUp();
        // SetUp runs for each test, but the static initialiser registers the window class only
        // once per process.
        static const bool registered = [] {
            plat::WindowClass wc;
            wc.name = "MolDrawTestArea";
            wc.proc = plat::default_proc;
            return plat::class_register(wc);
        }();
        (void)registered;
        plat::CreateParams top;
        top.class_name = "MolDrawTestArea";
        // Ten pixels larger than the child placed at (5, 5), which leaves a border of 5 on each
        // side.
        top.width = kSize + 10;
        top.height = kSize + 10;
        top_ = plat::window_create(top);
        ASSERT_NE(top_, nullptr);
        plat::CreateParams child;
        child.class_name = "MolDrawTestArea";
        child.style = plat::kStyleChild | plat::kStyleVisible;
        child.x = 5;
        child.y = 5;
        child.width = kSize;
        child.height = kSize;
        child.parent = top_;
        area_ = plat::window_create(child);
        ASSERT_NE(area_, nullptr);
        DrawAreaSet(area_);
        g_draw_geometry.font_size_class = 0;
        gr_set_background_mode(kBackgroundWhite);
        gr_attach_window(area_, 1);
        gr_set_line_width(0);
        gr_set_line_style(0);
        gr_clear_window();
        mol_init_trig_tables();
        mol_init_sphere_tables();
        // Installed after the setup work, and the log is emptied afterwards, so a test starts
        // without records. The returned table is kept for TearDown.
        before_ = mol_draw_ops_set(recording_ops());
        DrawLog::calls.clear();
        DrawLog::colour = -1;
    }
    void TearDown() override {
        mol_draw_ops_set(before_);
        gr_detach_window(nullptr);
        gr_pixmaps_clear();
        DrawAreaSet(nullptr);
        // googletest also runs TearDown after a failed assertion in SetUp, so there may be no
        // window yet.
        if (top_) plat::window_destroy(top_);
        top_ = area_ = nullptr;
        vexa_test::GuiTest::TearDown();
    }

    // One pass straight into the window over the whole area.
    void draw(BuiltMolecule& b, const std::uint8_t* marks = nullptr) {
        // Only the calls are dropped; DrawLog::colour carries over from the pass before.
        DrawLog::calls.clear();
        mol_draw(view_, nullptr, b.m.get(), marks, -1, 0);
    }
    static std::vector<DrawCall> calls(const std::string& op) {
        std::vector<DrawCall> out;
        for (const DrawCall& c : DrawLog::calls)
            if (c.op == op) out.push_back(c);
        return out;
    }
    // Every recorded segment (window coordinates) with the colour it was drawn in.
    struct Seg {
        // The defaulted comparisons order by colour, then coordinates, which lets tests sort
        // segments or keep them in a multiset.
        int colour, x1, y1, x2, y2;
        bool operator==(const Seg&) const = default;
        auto operator<=>(const Seg&) const = default;
    };
    static std::vector<Seg> segments() {
        std::vector<Seg> out;
        // One call may carry many segments: 512 values become 128 entries, all with the colour of
        // that call.
        for (const DrawCall& c : calls("segments"))
            for (std::size_t k = 0; k + 3 < c.v.size(); k += 4)
                out.push_back({c.colour, c.v[k], c.v[k + 1], c.v[k + 2], c.v[k + 3]});
        return out;
    }
    // Palette index of a bond half (end 1 or 2) as the pass colours it.
    static int half_colour(const BuiltMolecule& b, int bond, int end) {
        // Both ends use the depth of the bond's first atom to find their cell.
        const Molecule& m = *b.m;
        const int cell = bond_end_cell(&m, m.bond_bits[bond], end, m.z[m.bond_atoms[bond].first]);
        return m.cell_palette[cell];
    }
    // y counts up from the bottom edge and runs from 1 to the height: with 200 rows, y = 110 reads
    // row 90.
    uint32_t pixel_up(int x, int y) const {
        const plat::Surface s = plat::window_snapshot(area_);
        return s.get(x, s.height - y);
    }

    GrRect view_{0, 0, kSize, kSize};
    plat::Window top_ = nullptr;
    plat::Window area_ = nullptr;
    MolDrawOps before_{};
};

}  // namespace moldraw_test
