/*
 * Runs read_panel_input_file on panel texts written to a temporary directory and compares the
 * arrays, return values and message boxes it leaves behind. PanelDir makes that directory the
 * working directory, so relative names in a text resolve there, while Panel owns the caller's
 * arrays and decides which of them are passed as null. A test writes a text, calls read, then
 * inspects the Panel's vectors and the boxes gathered by UiCapture. Boxes are reached through a
 * static call and pile up over several reads, so a test clears them before a read whose messages
 * it compares.
 */
#include "data/io_panel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/foreign_fixture.h"

using vexa_test::ScopedCwd;
using vexa_test::TempDir;
using vexa_test::UiCapture;

namespace {

// Caller-side arrays for up to `max` entries.
struct Panel {
    // The pointer arrays get one slot more than max, so the null after the last entry can be
    // checked even when the panel is full: with max 3, spectra[3] is still a valid element. Each
    // text buffer has room for kPanelPathSize characters per entry.
    explicit Panel(int max) : max(max), spectra(max + 1), lcms(max + 1), mols(max + 1), records(max),
                              rows(max), cols(max), sbuf(max * kPanelPathSize), lbuf(max * kPanelPathSize),
                              mbuf(max * kPanelPathSize) {}
    // count goes in as the capacity and comes back as the number of entries, so it is reset to max
    // before the call; otherwise a second read would be limited to what the first one found. A
    // false flag passes null for that array, which changes how the matching lines are treated.
    int read(const std::string& path, bool with_spectra = true, bool with_lcms = true, bool with_places = true) {
        count = max;
        return read_panel_input_file(path.c_str(), with_spectra ? spectra.data() : nullptr,
                                     with_lcms ? lcms.data() : nullptr, mols.data(), records.data(), &count,
                                     sbuf.data(), lbuf.data(), mbuf.data(), with_places ? rows.data() : nullptr,
                                     with_places ? cols.data() : nullptr, "/inst/example/panel.txt");
    }
    static std::string s(const char* p) { return p ? p : "(null)"; }
    int max, count = 0;
    std::vector<char*> spectra, lcms, mols;
    std::vector<int> records, rows, cols;
    std::vector<char> sbuf, lbuf, mbuf;
};

// dir must stay declared before cwd, which is built from its path; destruction runs in reverse and
// ends cwd first. In the mkdir list "data" has to precede its subdirectories, because mkdir makes
// one level at a time.
struct PanelDir {
    TempDir dir;
    ScopedCwd cwd{dir.path()};
    PanelDir() {
        for (const char* d : {"data", "data/a", "data/b", "data/c", "data/WEEKEND"}) ::mkdir(dir.file(d).c_str(), 0755);
        dir.write("data/a.ascii", "ms");
        dir.write("data/a.mol", "mol");
        dir.write("lib.sdf", "sdf");
    }
    std::string write(const std::string& text) { return dir.write("panel.txt", text); }
};

}  // namespace

TEST(PanelFile, EntriesWithLcmsMoleculesAndRecordNumbers) {
    PanelDir d;
    UiCapture ui;
    // The line before FILELIST and the path after END must not become entries, which leaves two.
    // The blank after "NMR=" is dropped from the stored path.
    const std::string text = "# panel\nignored\nFILELIST\ndata/a/pdata/1\nMS=data/a.ascii\nMOL=data/a.mol\n"
                             "PANEL_ROW=B\nPANEL_COL=3\nNMR= data/b/pdata/1\nMOL=lib.sdf:12\nEND\ndata/c/pdata/1\n";
    Panel p(8);
    EXPECT_EQ(p.read(d.write(text)), 2);
    EXPECT_EQ(p.count, 2);
    EXPECT_EQ(Panel::s(p.spectra[0]), "data/a/pdata/1");
    EXPECT_EQ(Panel::s(p.spectra[1]), "data/b/pdata/1");
    EXPECT_EQ(p.spectra[2], nullptr);
    EXPECT_EQ(Panel::s(p.lcms[0]), "data/a.ascii");
    EXPECT_EQ(p.lcms[1], nullptr);
    EXPECT_EQ(Panel::s(p.mols[0]), "data/a.mol");
    EXPECT_EQ(Panel::s(p.mols[1]), "lib.sdf:12");
    EXPECT_EQ(p.mols[2], nullptr);
    EXPECT_EQ(p.records[0], 0);
    // The number after the colon becomes the record while the stored name keeps its suffix; a
    // plain mol file gets record 0.
    EXPECT_EQ(p.records[1], 12);
    // Only the first entry has a place: reported and every place cleared.
    ASSERT_EQ(UiCapture::boxes().size(), 1u);
    EXPECT_NE(UiCapture::boxes()[0].find("for some of th spectra"), std::string::npos);
    EXPECT_EQ(p.rows[0], 0);
    EXPECT_EQ(p.cols[0], 0);

    // Without a spectrum array: LC-MS lines plus molecule lines.
    UiCapture::boxes().clear();
    // One MS line and two MOL lines give 1 + 2 = 3.
    EXPECT_EQ(p.read(d.write(text), false), 3);
}

// A first entry that mixes a letter and a number, such as B and 3, requires a mix from the second
// one too, in either order: 2 and C pass, C and C clear the places and raise a box. A first entry
// of two numbers or two letters sets no such requirement. Letters are stored as character codes,
// numbers by value.
TEST(PanelFile, PlacesAreCheckedFromTheFirstEntry) {
    PanelDir d;
    UiCapture ui;
    struct Case {
        const char* places;  // row/col lines of the two entries
        std::vector<int> rows, cols;
        bool message;
    };
    const std::vector<Case> cases = {
        {"PANEL_ROW=B\nPANEL_COL=3\n|PANEL_ROW=2\nPANEL_COL=C\n", {'B', 2}, {3, 'C'}, false},
        {"PANEL_ROW=2\nPANEL_COL=3\n|PANEL_ROW=B\nPANEL_COL=3\n", {2, 'B'}, {3, 3}, false},  // two numbers
        {"PANEL_ROW=A\nPANEL_COL=B\n|PANEL_ROW=B\nPANEL_COL=3\n", {'A', 'B'}, {'B', 3}, false},  // two letters
        {"PANEL_ROW=B\nPANEL_COL=3\n|PANEL_ROW=C\nPANEL_COL=C\n", {0, 0}, {0, 0}, true},
    };
    for (const Case& c : cases) {
        std::string places = c.places;
        const std::size_t bar = places.find('|');
        const std::string text = "FILELIST\ns1\n" + places.substr(0, bar) + "s2\n" + places.substr(bar + 1) + "END\n";
        UiCapture::boxes().clear();
        Panel p(4);
        EXPECT_EQ(p.read(d.write(text)), 2) << c.places;
        EXPECT_EQ(std::vector<int>(p.rows.begin(), p.rows.begin() + 2), c.rows) << c.places;
        EXPECT_EQ(std::vector<int>(p.cols.begin(), p.cols.begin() + 2), c.cols) << c.places;
        EXPECT_EQ(!UiCapture::boxes().empty(), c.message) << c.places;
    }
}

TEST(PanelFile, KeywordsWithoutTheirArraysStartEntries) {
    PanelDir d;
    UiCapture ui;
    // The place line, the WEEKEND path and x fill the capacity of 3; y and z are dropped without
    // turning the result into an error.
    Panel p(3);
    // A place line before any entry; "END" inside a path; too many entries.
    EXPECT_EQ(p.read(d.write("FILELIST\nPANEL_ROW=B\n# comment\ndata/WEEKEND/pdata/1\nx\ny\nz\nEND now\n")), 3);
    EXPECT_EQ(Panel::s(p.spectra[0]), "PANEL_ROW=B");
    EXPECT_EQ(Panel::s(p.spectra[1]), "data/WEEKEND/pdata/1");
    EXPECT_EQ(Panel::s(p.spectra[2]), "x");
    EXPECT_EQ(p.spectra[3], nullptr);
    // Without place or LC-MS arrays those lines are entries too.
    EXPECT_EQ(p.read(d.write("FILELIST\na\nPANEL_COL=3\nMS=data/a.ascii\nEND\n"), true, false, false), 3);
    EXPECT_EQ(Panel::s(p.spectra[1]), "PANEL_COL=3");
    EXPECT_EQ(Panel::s(p.spectra[2]), "MS=data/a.ascii");
}

TEST(PanelFile, MissingFilesAndRefusals) {
    PanelDir d;
    UiCapture ui;
    Panel p(4);
    // An LC-MS file without a mol file gives 0 even though data/a.ascii exists.
    EXPECT_EQ(p.read(d.write("FILELIST\ns1\nMS=data/a.ascii\nEND\n")), 0);
    EXPECT_EQ(UiCapture::joined(UiCapture::boxes()),
              "A verification based on LC-MS needs corresponding\npairs of LC-MS spectra and mol files\n"
              "An example input file can be found in:\n/inst/example/panel.txt");
    UiCapture::boxes().clear();
    // Both mol files are missing, but a single box names just the first.
    EXPECT_EQ(p.read(d.write("FILELIST\ns1\nMOL=gone.mol\ns2\nMOL=gone.sdf:3\nEND\n")), 0);
    EXPECT_EQ(UiCapture::joined(UiCapture::boxes()),
              "MOL files are defined in input file but not found on disk\nExample: gone.mol");
    UiCapture::boxes().clear();
    // Unlike the missing mol files above, a missing LC-MS file is reported and the entry still
    // counts.
    EXPECT_EQ(p.read(d.write("FILELIST\ns1\nMS=gone.ascii\nMOL=data/a.mol\nEND\n")), 1);
    EXPECT_EQ(UiCapture::joined(UiCapture::boxes()),
              "LC-MS files are defined in input file but not found on disk\nExample: gone.ascii");

    UiCapture::boxes().clear();
    EXPECT_EQ(p.read(d.dir.file("none.txt")), -1);
    EXPECT_EQ(UiCapture::joined(UiCapture::boxes()), "Can't open " + d.dir.file("none.txt") + " for reading");
    EXPECT_EQ(p.read(""), -1);
    // A capacity of zero is refused with -1 although the text itself is valid.
    Panel zero(0);
    EXPECT_EQ(zero.read(d.write("FILELIST\ns1\nEND\n")), -1);
}
