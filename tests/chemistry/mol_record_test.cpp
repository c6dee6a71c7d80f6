// The molecule record: set-up defaults and work-area layout, the readers'
// common finish, copied display options, screen projection and bond sets;
// the colour tables, the bond-colour file and the colour rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chemistry/mol_colours.h"
#include "chemistry/mol_record.h"
#include "chemistry/mol_record_support.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/settings_store.h"

namespace {

using molrec_test::MoleculeTest;

// Distance in bytes from the start of the work area, used to pin the layout.
std::ptrdiff_t offset_in(const MoleculeWorkArea* area, const void* p) {
    return static_cast<const char*>(p) - reinterpret_cast<const char*>(area);
}

// --- set-up and the readers' finish ------------------------------------------------------

TEST_F(MoleculeTest, InitDisplayDefaultsAndWorkAreaLayout) {
    const Molecule& m = *mol_;
    EXPECT_EQ(m.sd_record, 1);
    EXPECT_EQ(m.bond_count, 0);
    EXPECT_EQ(m.display_flags, 5);
    EXPECT_EQ(m.display_flags2, 0x1000000);
    EXPECT_EQ(m.depth_cue, 1);
    EXPECT_EQ(m.label_mode, 32);
    EXPECT_EQ(m.label_mask, 1);
    EXPECT_EQ(m.current_residue, 0);
    EXPECT_EQ(m.display_flags3, 0);
    EXPECT_EQ(m.extra_line_count, 0);
    EXPECT_EQ(m.extra_lines, nullptr);
    EXPECT_EQ(m.marker_size, 0);
    EXPECT_EQ(m.atom_mode, 0);
    EXPECT_EQ(m.scale, 1.0f);
    // In a 4 by 4 matrix stored as 16 values, the indices 0, 5, 10 and 15 are the diagonal, so
    // this is the identity.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m.rotation[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
    for (int i = 0; i < kMolListSize; ++i) {
        // 0xFFFF marks an unused list entry; 0 would be a valid atom index.
        EXPECT_EQ(m.highlight_atoms[i], 0xFFFF);
        EXPECT_EQ(m.distance_pairs[i], 0xFFFF);
    }
    for (int i = 0; i < kMolMaxPoints; ++i) {
        ASSERT_EQ(m.charges[i], 0);
        ASSERT_EQ(m.atom_labels[i], nullptr);
        // Names are 64 bytes apart in the last block of the work area. The last one, index 6143,
        // starts at 638912 and ends at 638976, which is the size of the whole area.
        ASSERT_EQ(offset_in(area_.get(), m.atom_names[i]), 245760 + 64 * i);
    }
    EXPECT_EQ(std::vector<int>(m.bond_colours, m.bond_colours + 13),
              (std::vector<int>{3, 1, 4, 3, 2, 5, 0, 0, 2, 3, 1, 7, 8}));
    const MoleculeWorkArea* a = area_.get();
    EXPECT_EQ(sizeof(MoleculeWorkArea), 638976u);
    // The blocks follow each other without gaps, 6,144 entries each. The two bond blocks use 8
    // bytes per entry, 49152 in all, and the six after them use 4 bytes, 24576 each. Resizing one
    // block moves those behind it.
    EXPECT_EQ(offset_in(a, m.bond_atoms), 0);
    EXPECT_EQ(offset_in(a, m.bond_bits), 49152);
    EXPECT_EQ(offset_in(a, m.atom_flags), 98304);
    EXPECT_EQ(offset_in(a, m.atom_residue), 122880);
    EXPECT_EQ(offset_in(a, m.screen_x), 147456);
    EXPECT_EQ(offset_in(a, m.screen_y), 172032);
    EXPECT_EQ(offset_in(a, m.radius), 196608);
    EXPECT_EQ(offset_in(a, m.radius2), 221184);

    // A whole-record copy shares the work area.
    auto copy = std::make_unique<Molecule>(m);
    std::snprintf(copy->atom_names[3], kMolNameSize, "X9");
    EXPECT_STREQ(m.atom_names[3], "X9");
}

// The finish takes the atom count, the residue count and the type. It also clears bond_count, so a
// count set before the call is lost.
TEST_F(MoleculeTest, FinishReadSetsCountsAndResidueRange) {
    Molecule& m = *mol_;
    std::fill(std::begin(m.residue_codes), std::end(m.residue_codes), -1);
    m.residue_codes[3] = 2;
    m.residue_codes[5] = 7;
    m.bond_count = 9;
    m.marker_size = 4;
    mol_finish_read(&m, 5, 7, 1);
    EXPECT_EQ(m.type, 1);
    EXPECT_EQ(m.atom_count, 5);
    EXPECT_EQ(m.bond_count, 0);
    EXPECT_EQ(m.residue_codes[0], 7);
    EXPECT_EQ(m.atom_residue[5], -1);
    // The first residue is the first index from 1 up whose code is not -1, here 3, and the current
    // residue is the one before it. Index 0 does not take part, since the call itself writes 7
    // there.
    EXPECT_EQ(m.first_residue, 3);
    EXPECT_EQ(m.current_residue, 2);
    EXPECT_EQ(m.last_residue, 7);
    EXPECT_EQ(m.marker_size, 0);

    std::fill(std::begin(m.residue_codes), std::end(m.residue_codes), -1);
    mol_finish_read(&m, 5, 7, 1);
    // With no code set, the search runs past the last residue: first is 7 + 1 = 8 and current is
    // 7.
    EXPECT_EQ(m.first_residue, 8);
    EXPECT_EQ(m.current_residue, 7);
}

// The first molecule of the array is the source for those after it. Flag 2 keeps each target's own
// label mode, label mask, highlighted atoms and distance pairs; the other options tested are
// copied either way.
TEST_F(MoleculeTest, CopyDisplayOptionsKeepsLabelsWithFlagTwo) {
    auto work = std::make_unique<MoleculeWorkArea>();
    auto mols = std::make_unique<Molecule[]>(3);
    for (int k = 0; k < 3; ++k) mol_init_display(&mols[k], work.get());
    Molecule& src = mols[0];
    src.display_flags = 7;
    src.display_flags2 = 3;
    src.depth_cue = 0;
    src.current_residue = 4;
    src.selected_residue_code = 12;
    src.first_residue = 2;
    src.last_residue = 9;
    src.label_mode = 16;
    src.label_mask = 0x2000;
    src.highlight_atoms[0] = 5;
    src.distance_pairs[0] = 1;
    src.distance_pairs[1] = 2;
    src.bond_colours[4] = 8;
    for (int row = 0; row < 10; ++row) src.shade_cells[row][0] = 100 + row;

    for (int flags : {2, 0}) {
        // The label fields are set back before each pass, so the copy made with flag 0 is measured
        // against known values.
        for (int k = 1; k < 3; ++k) {
            mols[k].label_mode = 1;
            mols[k].label_mask = 3;
            mols[k].highlight_atoms[0] = 0xFFFF;
            mols[k].distance_pairs[0] = 0xFFFF;
        }
        mol_copy_display_options(mols.get(), 3, flags);
        for (int k = 1; k < 3; ++k) {
            const Molecule& to = mols[k];
            SCOPED_TRACE("flags " + std::to_string(flags) + " molecule " + std::to_string(k));
            EXPECT_EQ(to.display_flags, 7);
            EXPECT_EQ(to.display_flags2, 3);
            EXPECT_EQ(to.depth_cue, 0);
            EXPECT_EQ(to.current_residue, 4);
            EXPECT_EQ(to.selected_residue_code, 12);
            EXPECT_EQ(to.first_residue, 2);
            EXPECT_EQ(to.last_residue, 9);
            EXPECT_EQ(to.bond_colours[4], 8);
            EXPECT_EQ(to.shade_cells[7][0], 107);
            // The source holds 108 in row 8, but the target keeps its default 24.
            EXPECT_EQ(to.shade_cells[8][0], 24);  // rows from 8 on stay
            EXPECT_EQ(to.label_mode, flags == 2 ? 1 : 16);
            EXPECT_EQ(to.label_mask, flags == 2 ? 3 : 0x2000);
            EXPECT_EQ(to.highlight_atoms[0], flags == 2 ? 0xFFFF : 5);
            EXPECT_EQ(to.distance_pairs[0], flags == 2 ? 0xFFFF : 1);
        }
    }
}

// Coordinates are cut toward zero before the origin is added. For x = -0.7 at origin 100 this
// gives 100, where cutting the sum 99.3 would give 99; for y = -2.9 at origin 50 it gives 48, not
// 47.
TEST_F(MoleculeTest, ProjectionTruncatesTowardZeroAndDistance) {
    Molecule& m = *mol_;
    m.atom_count = 3;
    m.x[0] = -0.7f, m.y[0] = 1.9f;
    m.x[1] = 2.9f, m.y[1] = -2.9f;
    m.x[2] = 0.0f, m.y[2] = 4.0f, m.z[2] = 0.0f;
    // A marker value that shows whether the projection writes beyond the last atom.
    m.screen_x[3] = 77;
    mol_project_screen(&m, 100, 50);
    EXPECT_EQ(m.screen_x[0], 100);
    EXPECT_EQ(m.screen_y[0], 51);
    EXPECT_EQ(m.screen_x[1], 102);
    EXPECT_EQ(m.screen_y[1], 48);
    EXPECT_EQ(m.screen_x[3], 77);  // past atom_count
    EXPECT_EQ(m.centre_x, 100);
    EXPECT_EQ(m.centre_y, 50);

    const float xs[] = {-1.5f, 3.5f}, ys[] = {0.5f, -0.5f};
    points_project_screen(&m, xs, ys, 2, 10, 20);
    EXPECT_EQ(m.screen_x[0], 9);
    EXPECT_EQ(m.screen_x[1], 13);
    EXPECT_EQ(m.screen_y[0], 20);
    EXPECT_EQ(m.screen_y[1], 20);
    // Projecting loose points uses the origin 10, 20 but leaves the stored centre from the earlier
    // call as it was.
    EXPECT_EQ(m.centre_x, 100);

    m.x[0] = 0, m.y[0] = 0, m.z[0] = 0;
    m.x[1] = 3, m.y[1] = 4, m.z[1] = 0;
    EXPECT_DOUBLE_EQ(atom_distance(&m, 0, 1), 5.0);
}

// Bit n lies in word n / 32 at position n % 32, so bit 36 is 0x10 in word 1. The full mask covers
// bits 1, 4, 5, 7 to 14, 17 to 27 and 36, and leaves out direction bit 28 and the order bits 29 to
// 31.
TEST(MoleculeBondSet, MaskListsAndClear) {
    BondSet s;
    bond_mask_all(&s);
    EXPECT_EQ(s.word[0], 0x0FFE7FB2u);
    EXPECT_EQ(s.word[1], 0x00000010u);
    BondSet kept;
    kept.word[0] = 1;
    kept.word[1] = 0x40;
    // The mask is added to what is already set: bit 0 turns 0x0FFE7FB2 into 0x0FFE7FB3, and 0x40
    // with 0x10 gives 0x50.
    bond_mask_all(&kept);
    EXPECT_EQ(kept.word[0], 0x0FFE7FB3u);
    EXPECT_EQ(kept.word[1], 0x50u);

    BondSet l;
    // A zero ends the list, so bit 7 is not set, and bit 0 cannot be set in this way.
    bits_set_list(&l, 4, 0, 7);
    EXPECT_EQ(l.word[0], 0x10u);
    EXPECT_EQ(l.word[1], 0u);
    bits_set_list(&l, 36, 33);
    EXPECT_EQ(l.word[1], 0x12u);

    BondSet a;
    bits_set_list(&a, 5);
    // The search stops at the zero as well: bit 5 is set but stands behind it, so the answer is 0.
    EXPECT_EQ(any_bit_set(&a, 36, 0, 5), 0);
    bits_set_list(&a, 36);
    EXPECT_EQ(any_bit_set(&a, 36, 0, 5), 1);
    EXPECT_EQ(any_bit_set(&a, 7, 8, 5), 1);
    bits_clear(&a);
    EXPECT_EQ(a.word[0], 0u);
    EXPECT_EQ(a.word[1], 0u);
}

// --- colours -----------------------------------------------------------------------

class MoleculeColourTest : public MoleculeTest {
protected:
    void SetUp() override {
        MoleculeTest::SetUp();
        // The background mode outlives the fixture's molecule, so it is saved here and put back
        // before the base class closes down.
        old_mode_ = gr_background_mode();
        gr_named_colours_set();
    }
    void TearDown() override {
        gr_set_background_mode(old_mode_);
        MoleculeTest::TearDown();
    }
    void write_colours(const std::string& words) {
        char dir[kSessionPathSize];
        ASSERT_EQ(session_dir_path(dir, sizeof dir), 0);
        std::FILE* f = std::fopen((std::string(dir) + kBondColoursFile).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(words.c_str(), f);
        std::fclose(f);
    }
    int old_mode_ = kBackgroundWhite;
};

// The words fill the slots from the last to the first: word 1 goes to slot 12 and word 13 to slot
// 0. Fewer than 13 words leave the defaults in place and a fourteenth is ignored. Blanks, tabs and
// line ends all separate words, and the unknown word "orange" gives 0, the same index as green.
TEST_F(MoleculeColourTest, BondColourFileWords) {
    const std::vector<int> defaults = {3, 1, 4, 3, 2, 5, 0, 0, 2, 3, 1, 7, 8};
    struct Case {
        const char* words;
        std::vector<int> slots;
    } cases[] = {
        {"red red red red red red red red red red red red green", {0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
        {"red red red red red red red red red red red red", defaults},
        {"grey white violet cyan red blue yellow green grey white violet cyan red yellow",
         {3, 4, 5, 7, 8, 0, 1, 2, 3, 4, 5, 7, 8}},
        {"red\tred\nred red red red red red red red red red orange", {0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
    };
    for (const Case& c : cases) {
        write_colours(c.words);
        // Setting up a molecule reads the colour file, so the file has to be written first.
        fresh();
        EXPECT_EQ(std::vector<int>(mol_->bond_colours, mol_->bond_colours + 13), c.slots) << c.words;
    }
    std::int32_t slots[2] = {9, 9};
    // A file that is not there returns -1, leaves the slots untouched and shows no message.
    EXPECT_EQ(bond_colours_read(dir_.file("none").c_str(), slots, 2), -1);
    EXPECT_EQ(slots[0], 9);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(MoleculeColourTest, ShadeAndPaletteTables) {
    const Molecule& m = *mol_;
    // Each colour has four shades in neighbouring cells, and the number here is the first of them.
    // -1 stands for rows without cells, which hold zeros in the molecule.
    const int first[16] = {12, 16, 4, 8, 0, 20, -1, 28, 24, 32, -1, -1, -1, -1, -1, -1};
    for (int row = 0; row < 16; ++row)
        for (int s = 0; s < 4; ++s) EXPECT_EQ(m.shade_cells[row][s], first[row] < 0 ? 0 : first[row] + s) << row;
    // Nine colours with four shades make 36 cells. Red, for example, starts at cell 8, so its
    // shades are the entries 136, 138, 140 and 142.
    const std::vector<int> palette = {128, 129, 130, 131, 132, 133, 134, 135, 136, 138, 140, 142,
                                      144, 146, 148, 150, 152, 154, 156, 158, 168, 170, 172, 174,
                                      160, 162, 164, 166, 255, 255, 163, 165, 0,   2,   4,   6};
    EXPECT_EQ(std::vector<int>(m.cell_palette, m.cell_palette + 36), palette);
}

// Hydrogen and carbon change with the background: 0 and 9 on white, 7 and 0 on black. Without the
// present bit there is no colour, hence -1.
TEST_F(MoleculeColourTest, ElementColoursByBackground) {
    gr_set_background_mode(kBackgroundWhite);
    EXPECT_EQ(element_colour(0), -1);
    EXPECT_EQ(element_colour(kAtomPresent | kAtomHydrogen), 0);
    EXPECT_EQ(element_colour(kAtomPresent | kAtomCarbon), 9);
    gr_set_background_mode(kBackgroundBlack);
    EXPECT_EQ(element_colour(kAtomPresent | kAtomHydrogen), 7);
    EXPECT_EQ(element_colour(kAtomPresent | kAtomCarbon), 0);
    // These run while the background is still black; elements without a colour of their own get 0.
    struct Case {
        std::uint32_t flags;
        int colour;
    } cases[] = {{kAtomOxygen, 3},   {kAtomNitrogen, 4}, {kAtomSulfur, 1}, {kAtomPhosphorus, 5},
                 {kAtomChlorine, 0}, {kAtomPresent, 0},  {kAtomBromine, 0}};
    for (const Case& c : cases) EXPECT_EQ(element_colour(kAtomPresent | c.flags), c.colour) << c.flags;
}

// The shade is the number of depth limits that z has reached, and a z equal to a limit counts: -10
// gives 1, 0 gives 2 and 10 gives 3. With depth_cue off it is 0 at any depth.
TEST_F(MoleculeColourTest, DepthShades) {
    Molecule& m = *mol_;
    m.depth_limits[0] = -10, m.depth_limits[1] = 0, m.depth_limits[2] = 10;
    const float zs[] = {-20, -10, -5, 0, 5, 10};
    const int shades[] = {0, 1, 1, 2, 2, 3};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(mol_depth_shade(&m, zs[k]), shades[k]) << zs[k];
    m.depth_cue = 0;
    for (float z : zs) EXPECT_EQ(mol_depth_shade(&m, z), 0);

    // Atom and slot-0 cells take the shade of their depth.
    m.depth_cue = 1;
    m.atom_flags[0] = kAtomPresent | kAtomOxygen;
    m.z[0] = 5;
    m.atom_flags[1] = 0;
    EXPECT_EQ(atom_cell(&m, 0), 10);  // red, shade 2
    EXPECT_EQ(atom_cell(&m, 1), -1);
    // Slot 0 is red by default, whose cells start at 8, and z = -5 has shade 1, which makes 9.
    // With slot 0 set to green the cells start at 12, and shade 3 makes 15.
    EXPECT_EQ(colour_cell_slot0(&m, -5), 9);
    m.bond_colours[0] = 0;
    EXPECT_EQ(colour_cell_slot0(&m, 10), 15);
}

// A bond with bit 2, an aromatic one or one without a kind takes a single slot colour for both
// ends. Other kinds colour each end by its element, and bit 28 swaps the two ends.
TEST_F(MoleculeColourTest, BondEndCells) {
    gr_set_background_mode(kBackgroundWhite);
    Molecule& m = *mol_;  // depth limits 0: z = -1 is shade 0
    auto set = [](std::vector<int> bits) {
        BondSet s;
        for (int b : bits) bitarr_set(b, s.word);
        return s;
    };
    const int carbon = m.shade_cells[9][0], oxygen = m.shade_cells[3][0], green = m.shade_cells[0][0];
    struct Case {
        std::vector<int> bits;
        int end1, end2;
    } cases[] = {
        {{7}, carbon, oxygen},                                          // side-chain C-O
        {{7, 28}, oxygen, carbon},                                      // stored O-C
        {{5, 2, 32}, 0, 0},                                             // backbone N-CA: slot 2 cyan
        {{1, 2, 32}, 16, 16},                                           // peptide link: slot 1 yellow
        {{10, 2}, 4, 4},                                                // backbone C-H: slot 4 blue
        {{7, 2}, 8, 8},                                                 // backbone C=O: slot 3 red
        {{2}, 28, 28},                                                  // backbone without kind: slot 11
        {{14, 4}, 20, 20},                                              // aromatic: slot 5 violet
        {{}, 28, 28},                                                   // no kind: slot 11 white
        {{19}, carbon, green}, {{22}, carbon, green}, {{27}, carbon, green},  // halogens index 0
        {{8, 28}, m.shade_cells[1][0], carbon},                         // S-C
        {{36}, m.shade_cells[5][0], carbon},                            // P-C
        {{12}, oxygen, green},  // O-H, hydrogen index 0 on white
    };
    for (const Case& c : cases) {
        const BondSet s = set(c.bits);
        EXPECT_EQ(bond_end_cell(&m, s, 1, -1.0f), c.end1) << ::testing::PrintToString(c.bits);
        EXPECT_EQ(bond_end_cell(&m, s, 2, -1.0f), c.end2) << ::testing::PrintToString(c.bits);
    }
    EXPECT_EQ(m.cell_palette[bond_end_cell(&m, set({5, 2, 32}), 1, -1.0f)], 128);
    m.depth_limits[0] = -10, m.depth_limits[1] = 0, m.depth_limits[2] = 10;
    // The oxygen end starts at cell 8, and z = 5 adds shade 2.
    EXPECT_EQ(bond_end_cell(&m, set({7}), 2, 5.0f), 10);
}

}  // namespace
