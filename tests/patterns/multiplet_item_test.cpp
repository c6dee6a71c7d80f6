/*
 * Checks how lists of 1D multiplets are stored as a text item beside a spectrum's data file and
 * read back. Each test points a header into its own temporary directory, stores an item through
 * write_multiplets or as hand-made text, and looks at what read_multiplets returns. One doublet
 * and its exact stored text are the shared reference, and a recursive comparison covers trees of
 * components. The later tests fix what ends a reading early, what is skipped, and which return
 * value and count go with each outcome.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../common/temp_dir.h"
#include "data/fb_lib.h"
#include "patterns/Viewer_multiplet.h"

namespace {

// The item functions take the place of the companion file from this path, so 1r leads to
// 1r.multiplet in the same directory. No data file has to exist there.
SpectrumHeader mi_header(const std::string& data_file) {
    SpectrumHeader h{};
    std::snprintf(h.path, sizeof h.path, "%s", data_file.c_str());
    h.dim_code = 1;
    return h;
}

// The doublet of the stored example.
Multiplet mi_doublet() {
    // Every number fits in six decimals, so the text form loses nothing and the strict comparisons
    // after reading can hold.
    Multiplet m;
    m.n_peaks = 2;
    m.peak_index = {3, 4};
    m.s = std::make_shared<std::vector<float>>(std::vector<float>{100.0f, 110.0f});
    m.intensity = {1.0, 0.9};
    m.intensity_sum = 1900.0;
    m.center = 105.0f;
    m.n_coupling = 1;
    m.coupling = {7.0};
    m.lsq = 0.005525;
    m.description = multiplet_kind(MultipletKindId::doublet);
    std::strcpy(m.name, "d");
    std::strcpy(m.j_info, "7.00");
    return m;
}

// A failed ASSERT leaves only the current call. The check of both line vectors guards the
// dereference after it, and the size check guards the index into b.sub; the calling test itself
// goes on.
void mi_expect_equal(const Multiplet& a, const Multiplet& b) {
    EXPECT_EQ(a.depth, b.depth);
    EXPECT_EQ(a.n_peaks, b.n_peaks);
    EXPECT_EQ(a.peak_index, b.peak_index);
    ASSERT_TRUE(a.s && b.s);
    EXPECT_EQ(*a.s, *b.s);
    EXPECT_EQ(a.center, b.center);
    EXPECT_EQ(a.n_coupling, b.n_coupling);
    EXPECT_EQ(a.coupling, b.coupling);
    EXPECT_DOUBLE_EQ(a.lsq, b.lsq);
    EXPECT_EQ(a.intensity, b.intensity);
    EXPECT_DOUBLE_EQ(a.intensity_sum, b.intensity_sum);
    // Kinds compare by identity, not by wording, so the reader has to hand back the very entry
    // that multiplet_kind returns.
    EXPECT_EQ(a.description, b.description);
    EXPECT_STREQ(a.name, b.name);
    EXPECT_STREQ(a.j_info, b.j_info);
    EXPECT_EQ(a.n_multiplet, b.n_multiplet);
    ASSERT_EQ(a.sub.size(), b.sub.size());
    for (std::size_t k = 0; k < a.sub.size(); ++k) mi_expect_equal(a.sub[k], b.sub[k]);
}

// Lists end with a blank before the line break and single values do not. The kind is stored as a
// number, and the marker line stands once in front of the first block. The comparison is byte for
// byte, so any change of the format shows here.
constexpr char kDoubletItem[] =
    "$$#020930\n"
    "MULTIPLET_1D\n"
    "depth=0\n"
    "n_peaks=2\n"
    "peak_index=3 4 \n"
    "s=100.000000 110.000000 \n"
    "intensity=1.000000 0.900000 \n"
    "intensity_sum=1900.000000\n"
    "center=105.000000\n"
    "n_coupling=1\n"
    "coupling=7.000000 \n"
    "lsq=0.005525\n"
    "description=1\n"
    "name=d\n"
    "j_info=7.00\n"
    "n_multiplet=0\n"
    "END\n";

TEST(MultipletItem, DoubletIsStoredAsSeventeenLinesAndReadBack) {
    vexa_test::TempDir t;
    const SpectrumHeader h = mi_header(t.file("1r"));
    const Multiplet d = mi_doublet();
    const int written = write_multiplets(&h, 1, &d);
    const std::string text = vexa_test::read_file(t.file("1r.multiplet"));
    EXPECT_EQ(text, kDoubletItem);
    // The writer returns the number of characters written, marker line included.
    EXPECT_EQ(written, static_cast<int>(std::strlen(kDoubletItem)));

    // Appended to a list that already holds an entry.
    std::vector<Multiplet> list(1);
    list[0] = mi_doublet();
    // A different name tells the old entry from the new one, so an overwritten or reordered list
    // would be noticed.
    std::strcpy(list[0].name, "first");
    int count = 1;
    ASSERT_EQ(read_multiplets(&h, &list, &count), 0);
    ASSERT_EQ(count, 2);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_STREQ(list[0].name, "first");
    mi_expect_equal(list[1], d);
}

TEST(MultipletItem, CompanionOfTwoRrIsSpelledArr) {
    vexa_test::TempDir t;
    const SpectrumHeader h = mi_header(t.file("2rr"));
    const Multiplet d = mi_doublet();
    ASSERT_GT(write_multiplets(&h, 1, &d), 0);
    // The item's name is not simply the data name plus a suffix: 2rr becomes Arr, while 1r stays
    // as it is.
    EXPECT_TRUE(std::filesystem::exists(t.file("Arr.multiplet")));
}

TEST(MultipletItem, KindsTreesAndTextsSurviveTheRoundTrip) {
    vexa_test::TempDir t;
    const SpectrumHeader h = mi_header(t.file("1r"));
    std::vector<Multiplet> list;
    // A quintett, a hexett, a septett and a depth-0 dd.
    const MultipletKindId kinds[] = {MultipletKindId::quintett, MultipletKindId::hexett, MultipletKindId::septett,
                                     MultipletKindId::doublet_of_doublets};
    // The names hold a comment sign, words and a key=value pair that could be mistaken for parts
    // of the format. They must come back as plain text.
    const char* names[] = {"CH3 # 1", "BLENDED", "s=1", "dd"};
    for (int k = 0; k < 4; ++k) {
        Multiplet m = mi_doublet();
        m.description = multiplet_kind(kinds[k]);
        std::strcpy(m.name, names[k]);
        list.push_back(m);
    }
    // As a value this END must not close the block; only a line consisting of it may.
    std::strcpy(list[1].j_info, "END");
    // A depth-1 doublet of two doublets, without peak indices.
    Multiplet dd;
    // The indices stay empty at this level because the lines are the centres of the components,
    // not peaks of the list.
    dd.depth = 1;
    dd.n_peaks = 2;
    dd.s = std::make_shared<std::vector<float>>(std::vector<float>{105.0f, 125.0f});
    dd.intensity = {1900.0, 1900.0};
    dd.intensity_sum = 3800.0;
    dd.center = 115.0f;
    dd.n_coupling = 1;
    dd.coupling = {10.0};
    dd.description = multiplet_kind(MultipletKindId::doublet);
    std::strcpy(dd.name, "dd");
    std::strcpy(dd.j_info, "10.00");
    dd.sub = {mi_doublet(), mi_doublet()};
    dd.n_multiplet = 2;
    list.push_back(dd);

    ASSERT_GT(write_multiplets(&h, static_cast<int>(list.size()), list.data()), 0);
    const std::string text = vexa_test::read_file(t.file("1r.multiplet"));
    // The last depth-1 block goes from n_peaks straight to s, so an empty index list writes no
    // line at all. Both searches would also agree if neither found anything, which the next check
    // rules out.
    EXPECT_EQ(text.find("MULTIPLET_1D\ndepth=1\nn_peaks=2\ns="), text.rfind("MULTIPLET_1D\ndepth=1"));
    EXPECT_NE(text.find("MULTIPLET_1D\ndepth=1\nn_peaks=2\ns=105.000000 125.000000 \n"), std::string::npos);

    std::vector<Multiplet> back;
    int count = 0;
    ASSERT_EQ(read_multiplets(&h, &back, &count), 0);
    // Four plain entries and one tree make 5; the two components of the tree are not counted.
    ASSERT_EQ(count, 5);
    EXPECT_EQ(back[0].description, multiplet_kind(MultipletKindId::quintett));
    // Of the four kinds only the quintett is restored. Hexett, septett and dd come back without a
    // kind, though their names and couplings survive.
    for (int k = 1; k < 4; ++k) EXPECT_EQ(back[static_cast<std::size_t>(k)].description, nullptr) << k;
    for (int k = 0; k < 4; ++k) EXPECT_STREQ(back[static_cast<std::size_t>(k)].name, names[k]) << k;
    EXPECT_STREQ(back[1].j_info, "END");
    EXPECT_STREQ(back[2].j_info, "7.00");
    // The tree comes back with zeroed peak indices at depth 1.
    Multiplet expected = dd;
    expected.peak_index = {0, 0};
    mi_expect_equal(back[4], expected);
}

TEST(MultipletItem, ReaderToleratesBlankLinesAndStopsAtEmptyBlocks) {
    vexa_test::TempDir t;
    const SpectrumHeader h = mi_header(t.file("1r"));
    // Blocks without the marker line can be joined freely behind a single marker.
    std::string doublet_block = std::string(kDoubletItem).substr(std::strlen("$$#020930\n"));
    std::string with_blank = doublet_block;
    // Puts an empty line, a line of blanks and another empty line between two keys.
    with_blank.insert(with_blank.find("center="), "\n   \n\n");
    // A bad block is not an error: the result stays 0 and the records before it are kept, but
    // nothing after it is read. Only the absent marker line gives -1.
    struct Case {
        const char* what;
        std::string text;
        int result;
        std::size_t records;
    } cases[] = {
        {"blank lines inside a block", std::string("$$#020930\n") + with_blank + doublet_block, 0, 2},
        {"n_peaks 0 ends the reading", std::string("$$#020930\n") + doublet_block +
                                           "MULTIPLET_1D\nn_peaks=0\nEND\n" + doublet_block, 0, 1},
        {"n_peaks missing ends the reading", std::string("$$#020930\n") + doublet_block +
                                                 "MULTIPLET_1D\ndepth=0\nEND\n" + doublet_block, 0, 1},
        {"count above the limit", std::string("$$#020930\n") + doublet_block +
                                      "MULTIPLET_1D\nn_peaks=65537\nEND\n" + doublet_block, 0, 1},
        {"negative coupling count", std::string("$$#020930\n") + doublet_block +
                                        "MULTIPLET_1D\nn_peaks=1\nn_coupling=-1\nEND\n", 0, 1},
        {"bad component count", std::string("$$#020930\nMULTIPLET_1D\nn_peaks=2\nn_multiplet=70000\nEND\n"), 0, 0},
        {"no marker line", doublet_block, -1, 0},
        {"marker only", "$$#020930\n", 0, 0},
        {"number that is not a number", "$$#020930\nMULTIPLET_1D\nn_peaks=1\ns=abc\ndepth=x\nEND\n", 0, 1},
        {"values beyond the count", "$$#020930\nMULTIPLET_1D\nn_peaks=1\ns=5 6 7\nEND\n", 0, 1},
    };
    for (const Case& c : cases) {
        t.write("1r.multiplet", c.text);
        std::vector<Multiplet> list;
        // The start value shows whether count was touched. With an empty list and -7, a result of
        // 2 also proves that count is set from the list and not added to.
        int count = -7;
        EXPECT_EQ(read_multiplets(&h, &list, &count), c.result) << c.what;
        EXPECT_EQ(list.size(), c.records) << c.what;
        if (c.result == 0 && c.records > 0) EXPECT_EQ(count, static_cast<int>(c.records)) << c.what;
        if (c.result != 0) EXPECT_EQ(count, -7) << c.what;
    }
    // Values read on the last two cases: 0 for text, extra values ignored.
    t.write("1r.multiplet", "$$#020930\nMULTIPLET_1D\nn_peaks=1\ns=5 6 7\ndepth=x\nEND\n");
    std::vector<Multiplet> list;
    int count = 0;
    ASSERT_EQ(read_multiplets(&h, &list, &count), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(*list[0].s, std::vector<float>{5.0f});
    EXPECT_EQ(list[0].depth, 0);
}

TEST(MultipletItem, DeepTreesEndTheReading) {
    vexa_test::TempDir t;
    const SpectrumHeader h = mi_header(t.file("1r"));
    // Each level opens a block whose component follows the n_multiplet line, and its END comes
    // after that of the component. nested(2) gives three blocks inside each other and three END
    // lines.
    auto nested = [](int levels) {
        std::string text;
        for (int k = 0; k < levels; ++k) text += "MULTIPLET_1D\nn_peaks=1\nn_multiplet=1\n";
        text += "MULTIPLET_1D\nn_peaks=1\nn_multiplet=0\nEND\n";
        for (int k = 0; k < levels; ++k) text += "END\n";
        return text;
    };
    const std::string single = "MULTIPLET_1D\nn_peaks=1\nEND\n";
    struct Case {
        int levels;
        std::size_t records;
    } cases[] = {{16, 2}, {17, 1}};
    for (const Case& c : cases) {
        // The single blocks on both sides show that earlier records are kept and whether reading
        // continues behind the tree.
        t.write("1r.multiplet", "$$#020930\n" + single + nested(c.levels) + single);
        std::vector<Multiplet> list;
        int count = 0;
        ASSERT_EQ(read_multiplets(&h, &list, &count), 0);
        EXPECT_GE(list.size(), c.records) << c.levels;
        // 16 levels above the innermost block are accepted, giving single, tree and single. With
        // 17 the tree is dropped and the last single is never reached.
        if (c.levels > 16) EXPECT_EQ(list.size(), 1u);
        else EXPECT_EQ(list.size(), 3u);
    }
}

TEST(MultipletItem, EmptyListDeletesTheItemAndMissingItemsReadNothing) {
    vexa_test::TempDir t;
    const SpectrumHeader h = mi_header(t.file("1r"));
    std::vector<Multiplet> list;
    int count = 0;
    EXPECT_EQ(read_multiplets(&h, &list, &count), 0);  // no item
    EXPECT_TRUE(list.empty());
    t.write("1r.multiplet", "");
    // An item of size 0 counts as no multiplets, unlike a text without the marker line, which is
    // refused with -1.
    EXPECT_EQ(read_multiplets(&h, &list, &count), 0);  // size 0
    const Multiplet d = mi_doublet();
    ASSERT_GT(write_multiplets(&h, 1, &d), 0);
    // Writing zero multiplets returns -1 although the removal worked, so a caller cannot take -1
    // as a plain write error.
    EXPECT_EQ(write_multiplets(&h, 0, &d), -1);
    EXPECT_FALSE(std::filesystem::exists(t.file("1r.multiplet")));
    EXPECT_EQ(read_multiplets(nullptr, &list, &count), -1);
}

}  // namespace
