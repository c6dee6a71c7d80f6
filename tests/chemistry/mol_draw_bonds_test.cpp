// Bonds of a molecule drawing pass, read through the recording table of the
// drawing calls and from the headless surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "mol_draw_support.h"

namespace {

using namespace moldraw_test;

class MolBondsTest : public MolDrawTest {
protected:
    // A C-O bond from view (x1, y1) to (x2, y2) with the given attributes.
    BuiltMolecule co_bond(float x1, float y1, float x2, float y2, std::initializer_list<int> bits) {
        BuiltMolecule b;
        const int c = b.atom(x1, y1, 0, kC, "C1");
        const int o = b.atom(x2, y2, 0, kO, "O2");
        b.bond(c, o, bits);
        return b;
    }
    static std::multiset<Seg> as_set(const std::vector<Seg>& s) { return {s.begin(), s.end()}; }
};

// Window coordinates with H = 200: view (-20, 0) is (80, 100).
TEST_F(MolBondsTest, BondTypesSplitAtTheMidpointBetweenTheirHalves) {
    struct Case {
        const char* what;
        float x1, y1, x2, y2;
        int type;
        std::vector<std::array<int, 5>> want;  // end (1 or 2), x1, y1, x2, y2
    };
    const std::vector<Case> cases = {
        {"single", -20, 0, 20, 0, kBondSingle, {{1, 80, 100, 100, 100}, {2, 100, 100, 120, 100}}},
        {"horizontal double",
         -20, 0, 20, 0, kBondDouble,
         {{1, 80, 102, 100, 102}, {2, 100, 102, 120, 102}, {1, 80, 98, 100, 98}, {2, 100, 98, 120, 98}}},
        {"vertical double",
         0, 20, 0, -20, kBondDouble,
         {{1, 98, 80, 98, 100}, {2, 98, 100, 98, 120}, {1, 102, 80, 102, 100}, {2, 102, 100, 102, 120}}},
        {"triple",
         -20, 0, 20, 0, kBondTriple,
         {{1, 80, 100, 100, 100}, {2, 100, 100, 120, 100}, {1, 80, 103, 100, 103}, {2, 100, 103, 120, 103},
          {1, 80, 97, 100, 97}, {2, 100, 97, 120, 97}}},
    };
    for (const Case& k : cases) {
        BuiltMolecule b = co_bond(k.x1, k.y1, k.x2, k.y2, {kBondCO, k.type});
        draw(b);
        const int ca = half_colour(b, 0, 1), cb = half_colour(b, 0, 2);
        ASSERT_NE(ca, cb);
        std::vector<Seg> want;
        for (const auto& w : k.want) want.push_back({w[0] == 1 ? ca : cb, w[1], w[2], w[3], w[4]});
        EXPECT_EQ(as_set(segments()), as_set(want)) << k.what;
    }
}

TEST_F(MolBondsTest, BondsWithoutColourOrOutsideTheMaskAreNotDrawn) {
    BuiltMolecule masked = co_bond(-20, 0, 20, 0, {kBondSingle});  // no element pair: outside the mask
    draw(masked);
    EXPECT_TRUE(segments().empty());
    BuiltMolecule uncoloured = co_bond(-20, 0, 20, 0, {kBondCO, kBondSingle});
    for (int s = 0; s < kMolShades; ++s) uncoloured->shade_cells[kMolRed][s] = -1;  // the O half has no cell
    draw(uncoloured);
    EXPECT_TRUE(segments().empty());
    BuiltMolecule broken = co_bond(-20, 0, 20, 0, {kBondCO, kBondSingle});
    broken->bond_atoms[0].second = 7;  // past the atoms
    draw(broken);
    EXPECT_TRUE(segments().empty());
}

TEST_F(MolBondsTest, WedgeFillsItsTriangleAndRecoloursTheFirstHalf) {
    BuiltMolecule b = co_bond(-20, 0, 20, 0, {kBondCO, kBondSingle, kBondStereoUp});
    b->marker_size = 0;  // half-width 5
    draw(b);
    const std::vector<DrawCall> p = calls("polygon");
    ASSERT_EQ(p.size(), 2u);
    // View coordinates (y up): atom 1, then the base corners (x2 +- 1, y2 +- 5).
    EXPECT_EQ(p[0].v, (std::vector<int>{80, 100, 121, 105, 119, 95}));
    EXPECT_EQ(p[0].colour, half_colour(b, 0, 2));
    EXPECT_EQ(p[1].v, (std::vector<int>{80, 100, 100, 102, 99, 97}));
    EXPECT_EQ(p[1].colour, half_colour(b, 0, 1));
    EXPECT_TRUE(segments().empty());

    // Both halves in one colour: the triangle alone.
    BuiltMolecule cc;
    cc.bond(cc.atom(-20, 0, 0, kC), cc.atom(20, 0, 0, kC), {kBondCC, kBondSingle, kBondStereoUp});
    draw(cc);
    EXPECT_EQ(calls("polygon").size(), 1u);
}

TEST_F(MolBondsTest, HashedWedgeStrokesAreSplitAndBounded) {
    struct Case {
        float half_length;
        int marker;
        int strokes;
    };
    // 40 pixels long with half-width 5 (marker 1): |A - B-| = 39.3 -> 8
    // strokes; 180 long: 37 -> 20; 2 long: 2.
    for (const Case& k : {Case{20, 1, 8}, Case{90, 0, 20}, Case{1, 1, 2}}) {
        BuiltMolecule b = co_bond(-k.half_length, 0, k.half_length, 0, {kBondCO, kBondSingle, kBondStereoDown});
        b->marker_size = k.marker;
        draw(b);
        const std::vector<Seg> s = segments();
        ASSERT_EQ(static_cast<int>(s.size()), k.strokes) << k.half_length;
        const int ca = half_colour(b, 0, 1);
        const auto in_a = std::count_if(s.begin(), s.end(), [&](const Seg& x) { return x.colour == ca; });
        EXPECT_EQ(in_a, k.strokes / 2);
        // Stroke 0 is the point at atom 1, the last one spans nearly the whole base.
        EXPECT_TRUE(std::any_of(s.begin(), s.end(), [&](const Seg& x) {
            return x.x1 == x.x2 && x.x1 == 100 - static_cast<int>(k.half_length) && x.y1 == 100 && x.y2 == 100;
        }));
    }
}

TEST_F(MolBondsTest, WavyBondStepsEndAtTheSecondAtom) {
    for (const auto& [half_length, steps] : {std::pair{2.0f, 2}, std::pair{90.0f, 10}}) {
        BuiltMolecule b = co_bond(-half_length, 0, half_length, 0, {kBondCO, kBondSingle, kBondStereoEither});
        draw(b);
        const std::vector<Seg> s = segments();
        ASSERT_EQ(static_cast<int>(s.size()), steps + 1) << half_length;
        const int ca = half_colour(b, 0, 1), cb = half_colour(b, 0, 2);
        const auto in_a = std::count_if(s.begin(), s.end(), [&](const Seg& x) { return x.colour == ca; });
        EXPECT_EQ(in_a, steps / 2);
        // The last segment of the second half runs to atom 2.
        EXPECT_TRUE(std::any_of(s.begin(), s.end(), [&](const Seg& x) {
            return x.colour == cb && x.x2 == 100 + static_cast<int>(half_length) && x.y2 == 100;
        }));
    }
}

// 300 bonds of one cell pair: per cell buffers of 128, each drawn in one
// call after one colour setting.
TEST_F(MolBondsTest, SegmentsReachTheScreenInBuffersOf128PerCell) {
    BuiltMolecule b;
    const int c = b.atom(-20, 0, 0, kC), o = b.atom(20, 0, 0, kO);
    for (int k = 0; k < 300; ++k) b.bond(c, o, {kBondCO, kBondSingle});
    draw(b);
    const int ca = half_colour(b, 0, 1), cb = half_colour(b, 0, 2);
    std::vector<std::pair<int, int>> drawn;  // colour, segment count
    int colour_calls = 0;
    for (const DrawCall& d : DrawLog::calls) {
        if (d.op == "segments") drawn.push_back({d.colour, static_cast<int>(d.v.size() / 4)});
        if (d.op == "colour") ++colour_calls;
    }
    // Full buffers as they fill, the rest at the end in cell order; a colour
    // is set only where the drawn cell changes.
    const Molecule& m = *b.m;
    const int cell_a = bond_end_cell(&m, m.bond_bits[0], 1, 0.0f), cell_b = bond_end_cell(&m, m.bond_bits[0], 2, 0.0f);
    std::vector<std::pair<int, int>> want = {{ca, 128}, {cb, 128}, {ca, 128}, {cb, 128}};
    if (cell_a < cell_b) want.insert(want.end(), {{ca, 44}, {cb, 44}});
    else want.insert(want.end(), {{cb, 44}, {ca, 44}});
    EXPECT_EQ(drawn, want);
    int changes = 0;
    for (std::size_t k = 0; k < drawn.size(); ++k) changes += k == 0 || drawn[k].first != drawn[k - 1].first;
    EXPECT_EQ(colour_calls, changes);
}

// Label mode 16 with the proton mask: the bond stops one small-font
// character (8 x 13) short of the H atom.
TEST_F(MolBondsTest, BondsStopShortOfLabelledAtoms) {
    BuiltMolecule b;
    const int c = b.atom(-20, 0, 0, kC), h = b.atom(20, 0, 0, kH);
    b.bond(c, h, {kBondCH, kBondSingle});
    b->label_mode = 16;
    b->label_mask = static_cast<int32_t>(kH);
    draw(b);
    std::vector<Seg> s = segments();
    ASSERT_EQ(s.size(), 2u);
    std::sort(s.begin(), s.end(), [](const Seg& p, const Seg& q) { return p.x1 < q.x1; });
    EXPECT_EQ(s[0].x1, 80);
    EXPECT_EQ(s[1].x2, 112);

    // Diagonal at 45 degrees: (trunc(cos a x 8), trunc(sin a x 13)) = (5, 9)
    // toward the carbon; H at view (120, 120) ends at (115, 111), window row 89.
    b->x[c] = -20, b->y[c] = -20, b->x[h] = 20, b->y[h] = 20;
    draw(b);
    s = segments();
    ASSERT_EQ(s.size(), 2u);
    const Seg& to_h = s[0].x2 == 115 || s[0].x1 == 115 ? s[0] : s[1];
    EXPECT_TRUE((to_h.x2 == 115 && to_h.y2 == 89) || (to_h.x1 == 115 && to_h.y1 == 89));
    EXPECT_EQ(std::min({s[0].x1, s[1].x1, s[0].x2, s[1].x2}), 80);
}

// On the surface: the two halves of a single bond in their colours.
TEST_F(MolBondsTest, SingleBondHalvesOnTheSurface) {
    BuiltMolecule b = co_bond(-40, 0, 40, 0, {kBondCO, kBondSingle});
    draw(b);
    EXPECT_EQ(pixel_up(70, 100), gr_palette_rgb(half_colour(b, 0, 1)));
    EXPECT_EQ(pixel_up(130, 100), gr_palette_rgb(half_colour(b, 0, 2)));
    EXPECT_EQ(pixel_up(100, 110), 0xFFFFFFu);
}

}  // namespace
