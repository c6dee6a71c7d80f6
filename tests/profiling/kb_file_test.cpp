// The knowledge-base text file and the line patterns of multiplet codes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "profiling/KbFile.h"
#include "profiling/KbList.h"
#include "profiling/kb_compound.h"
#include "profiling/mv_fixture.h"

namespace {

using forms_test::push;
using mv_test::MvTest;

// The text after the header lines.
std::string body(const std::string& text) {
    // The bare "#!" line closes the header. The match starts at the newline before it and is four
    // characters long, so p + 4 is the first character of the compounds. Text without such a line
    // comes back whole.
    const std::size_t p = text.find("\n#!\n");
    return p == std::string::npos ? text : text.substr(p + 4);
}

// Rows and columns run from the last region down to the first, the order the writer uses. For n =
// 2 the rows are "1 0 " and "0 1 ", with a blank after the last number too, since the result is
// compared byte for byte.
std::string diagonal_topology(int n) {
    std::string out = "TOPOLOGY_MATRIX\n";
    for (int r = n - 1; r >= 0; --r) {
        for (int c = n - 1; c >= 0; --c) out += (r == c ? "1 " : "0 ");
        out += "\n";
    }
    return out;
}

// Serves both as input and as the expected output of kb_write, so key spellings, six-digit
// decimals, trailing blanks and the empty line after END must stay exactly as the writer produces
// them.
const std::string kReference =
    "REFERENCE = \"TSP\"\n"
    "RESONANCES = 1\n"
    "REGION=0.100000,-0.100000\n"
    "MULTIP=S INTENSITY=9 INTENSITY_C=1 T1=3.000000 INT_FAC=1.000000 QUANTIFY=1 IDENTIFY=1 KEEPRATIOS=0 \n"
    "TOPOLOGY_MATRIX\n1 \n"
    "MAX_COUPLING=18.000000\nCOUPLING_TOLERANCE=0.400000\nMULTIPLET_INTENSITY_TOL=0.200000\n"
    "MULITPLET_USE_INTENSITY_TOL=1\nEND\n\n";

// Without the tolerance line the text tests the value the reader fills in, 0.3. With it, the text
// is what the writer gives back for the same compound.
std::string lactate(bool with_tolerance) {
    return std::string("METABOLITE = \"lactate\"\n"
                       "COMMENT = \"from serum\"\n"
                       "RESONANCES = 2\n"
                       "REGION=1.350000,1.310000,22.000000,19.000000\n"
                       "MULTIP=D N_COUP=1 COUPLING=\" 6.90 \" NAME=\"CH3\" INTENSITY=3 INTENSITY_C=3 T1=1.500000 "
                       "INT_FAC=1.000000 QUANTIFY=1 IDENTIFY=1 KEEPRATIOS=1 \n"
                       "REGION=4.140000,4.080000\n"
                       "MULTIP=QIN N_COUP=4 COUPLING=\" 6.90  6.90  6.90  6.90 \" NAME=\"CH\" INTENSITY=1 "
                       "INTENSITY_C=1 T1=2.000000 INT_FAC=0.500000 QUANTIFY=0 IDENTIFY=1 KEEPRATIOS=0 \n"
                       "VUVOD_COMPOUND_NAME=\"Lactic acid\"\n"
                       "HTML_PAGE=\"http://example.org/lactate\"\n"
                       "MASS=90.078000\n"
                       "TOPOLOGY_MATRIX\n1 1 \n1 1 \n"
                       "MIN_LINEWIDTH=0.800000\nMAX_COUPLING=18.000000\nCOUPLING_TOLERANCE=0.400000\n") +
           (with_tolerance ? "MULTIPLET_INTENSITY_TOL=0.300000\n" : "") + "MULITPLET_USE_INTENSITY_TOL=0\nEND\n\n";
}

// The head must end with its own blank, because INTENSITY follows directly: "M " gives "MULTIP=M
// INTENSITY=1 ...".
std::string attributes(const char* head) {
    return std::string("MULTIP=") + head + "INTENSITY=1 INTENSITY_C=1 T1=0.000000 INT_FAC=1.000000 QUANTIFY=1 "
                                           "IDENTIFY=1 KEEPRATIOS=0 \n";
}

// Eight regions, so that one compound covers products of couplings, an AB pair, an unpaired
// ABX(AB), explicit ratios and the two codes without a line count. The two AB regions share the
// spacing 7.00 and have centres 3.99 and 3.89, which lets them be matched as a pair.
std::string mixture() {
    return "METABOLITE = \"mix\"\n"
           "RESONANCES = 8\n"
           "REGION=7.000000,6.900000\n" + attributes("DD N_COUP=3 COUPLING=\" 1.50  5.70  1.50 \" ") +
           "REGION=3.000000,2.900000\n" + attributes("T N_COUP=2 COUPLING=\" 7.20  7.20 \" ") +
           "REGION=4.000000,3.980000\n" + attributes("AB N_COUP=1 COUPLING=\" 7.00 \" ") +
           "REGION=3.900000,3.880000\n" + attributes("AB N_COUP=1 COUPLING=\" 7.00 \" ") +
           "REGION=5.000000,4.900000\n" + attributes("ABX(AB) N_COUP=3 COUPLING=\" 8.00  2.00  8.00 \" ") +
           "REGION=6.000000,5.900000\n" +
           attributes("ARTIFICIAL N_COUP=2 COUPLING=\" 3.00  4.00 \" NPEAKS=3 RATIOS=\"1.0000 2.0000 1.5000 \" ") +
           "REGION=2.000000,1.000000\n" + attributes("M ") + "REGION=0.900000,0.800000\n" + attributes("R ") +
           diagonal_topology(8) +
           "MAX_COUPLING=12.000000\nCOUPLING_TOLERANCE=0.500000\nMULTIPLET_INTENSITY_TOL=0.250000\n"
           "MULITPLET_USE_INTENSITY_TOL=1\nEND\n\n";
}

class KbFileTest : public MvTest {
protected:
    // Reads a file into a list.
    int read_into(const std::string& path, KbCompoundList* list, int need_reference = 0) {
        // The reader delivers the compounds in a separate vector, and the list is passed along for
        // the file header. Appending moves each compound into the list, which owns it from then
        // on. The return value is the reader's count, or -1 on failure.
        KbCompounds read;
        const int n = kb_read_file(path.c_str(), read, list, need_reference, 600.0, 0.0);
        for (auto& c : read) kb_append_compound(list, std::move(c));
        return n;
    }
};

// Reads a file, writes it, reads that result and writes again. The first pass may add values the
// input left out; the second must change nothing in the body.
TEST_F(KbFileTest, WriteReadWriteKeepsTheFile) {
    const std::string literal = kReference + lactate(false) + mixture();
    const std::string first = dir_.write("kb.txt", "#! TITLE   = Knowledge base\n#! VERSION = 2.0\n#!\n" + literal);
    KbCompoundList list;
    ASSERT_EQ(read_into(first, &list), 3);
    EXPECT_STREQ(list.header.version, "2.0");
    const KbCompound& lac = *list.compounds[1];
    EXPECT_EQ(lac.kind, 1);
    EXPECT_STREQ(lac.comment, "from serum");
    // A REGION line with four numbers holds the x limits, then the y limits, so 22 and 19 give the
    // y centre (22 + 19) / 2 = 20.5.
    EXPECT_EQ(lac.region_y1[0], 22.0);
    EXPECT_EQ(lac.centre_y[0], 20.5);
    // The input has no tolerance line for lactate, so 0.3 is the reader's own value.
    EXPECT_EQ(lac.multiplet_intensity_tol, 0.3);
    // QIN is a quintet: four couplings, five lines.
    EXPECT_EQ(lac.npeaks[1], 5);
    EXPECT_EQ(lac.mass, 90.078);
    EXPECT_EQ(lac.int_fac[1], 0.5);
    EXPECT_STREQ(lac.region_name[0], "CH3");
    const KbCompound& mix = *list.compounds[2];
    EXPECT_EQ(mix.region_count, 8);
    EXPECT_EQ(mix.npeaks[0], 4);
    EXPECT_EQ(mix.npeaks[5], 3);
    EXPECT_EQ(mix.ratio[5][1], 2.0);
    // Negative counts mark codes without a fixed number of lines, -1 for M and -2 for R. Code that
    // loops up to npeaks or sizes an array by it must allow for them.
    EXPECT_EQ(mix.npeaks[6], -1);
    EXPECT_EQ(mix.npeaks[7], -2);
    EXPECT_EQ(mix.multiplet_type[7], 12);
    EXPECT_EQ(mix.topology[3][3], 1);
    EXPECT_EQ(mix.topology[3][2], 0);
    // The AB pair: roof effect at 600 MHz; the ABX(AB) region has no partner.
    const double s = 7.0 / std::sqrt(49.0 + 60.0 * 60.0);
    // The centres are 0.1 ppm apart, 60 Hz at 600 MHz, so s = 7 / 60.407 = 0.1159. The ratios are
    // then about 1.131 and 0.896, and the second region mirrors the first.
    EXPECT_NEAR(mix.ratio[2][0], 1 / (1 - s), 1e-9);
    EXPECT_NEAR(mix.ratio[2][1], 1 / (1 + s), 1e-9);
    EXPECT_NEAR(mix.ratio[3][0], 1 / (1 + s), 1e-9);
    EXPECT_NEAR(mix.ratio[3][1], 1 / (1 - s), 1e-9);
    EXPECT_EQ(mix.ratios_fixed[2], 1);
    EXPECT_EQ(mix.ratios_fixed[4], 0);

    const std::string second = dir_.file("out/kb2.txt");
    ASSERT_EQ(kb_write(&list, second.c_str()), 0);
    const std::string written = vexa_test::read_file(second);
    EXPECT_NE(written.find("#! VERSION = 2.0\n"), std::string::npos);
    // Only the body is compared as a whole; the version in the header is checked by itself above.
    // The expected text now has lactate's tolerance line, because the writer puts out the value
    // that was filled in on reading.
    EXPECT_EQ(body(written), kReference + lactate(true) + mixture());
    KbCompoundList again;
    ASSERT_EQ(read_into(second, &again), 3);
    const std::string third = dir_.file("kb3.txt");
    ASSERT_EQ(kb_write(&again, third.c_str()), 0);
    EXPECT_EQ(body(vexa_test::read_file(third)), body(written));
}

// Builds a compound by hand to pin down the text forms of the writer, then checks which of them
// the reader accepts.
TEST_F(KbFileTest, WriterForms) {
    auto c = kb_compound_new();
    std::snprintf(c->name, kKbNameSize, "x");
    c->kind = 1;
    c->region_count = 3;
    std::snprintf(c->multip[0], kKbMultipSize, "D");
    c->n_coup[0] = 1;  // first spacing 0: no couplings written
    std::snprintf(c->multip[1], kKbMultipSize, "ARTIFICIAL");
    // Three lines and two couplings agree in number, but the spacings are left unset, so the
    // writer leaves out N_COUP and COUPLING and puts out only NPEAKS and RATIOS.
    c->npeaks[1] = 3;
    c->n_coup[1] = 2;
    c->ratio[1][0] = c->ratio[1][1] = c->ratio[1][2] = 1.0;
    for (int r = 0; r < 3; ++r) {
        c->region_x1[r] = 3.0 - r;
        c->region_x2[r] = 2.9 - r;
        c->topology[r][r] = 1;
    }
    // Two unequal entries off the diagonal make the matrix asymmetric, so a swap of rows and
    // columns or a change of direction would show.
    c->topology[2][0] = 2;
    c->topology[0][1] = 3;
    std::string out;
    ASSERT_EQ(kb_write_compound(out, nullptr, *c), 0);
    EXPECT_NE(out.find("REGION=3.000000,2.900000\nMULTIP=D INTENSITY=1 "), std::string::npos);
    EXPECT_NE(out.find("MULTIP=ARTIFICIAL NPEAKS=3 RATIOS=\"1.0000 1.0000 1.0000 \" INTENSITY=1"), std::string::npos);
    // Both indices count down. The first row is topology[2][2], [2][1], [2][0] = 1 0 2, and the
    // last is [0][2], [0][1], [0][0] = 0 3 1.
    EXPECT_NE(out.find("TOPOLOGY_MATRIX\n1 0 2 \n0 1 0 \n0 3 1 \n"), std::string::npos);
    // Read back: the ARTIFICIAL region with three lines and no couplings fails.
    const std::string path = dir_.write("w.txt", out + "END\n");
    KbCompounds read;
    // The answer to a message box is queued before the call that shows it.
    push({ok()});
    EXPECT_EQ(kb_read_file(path.c_str(), read, nullptr, 0, 600.0, 0.0), -1);
    // The message counts regions from one, so index 1 is reported as region 2.
    EXPECT_NE(shown().back().text.find("compound x, region 2"), std::string::npos);
    // Without the ARTIFICIAL region the topology comes back.
    std::snprintf(c->multip[1], kKbMultipSize, "S");
    // Emptied so that good.txt can hold only the text of the changed compound.
    out.clear();
    kb_write_compound(out, nullptr, *c);
    const std::string good = dir_.write("good.txt", out + "END\n");
    ASSERT_EQ(kb_read_file(good.c_str(), read, nullptr, 0, 600.0, 0.0), 1);
    // Compares the whole array, not just the three used rows, so the reader must also leave the
    // unused entries as a new compound has them.
    EXPECT_EQ(std::memcmp(read[0]->topology, c->topology, sizeof c->topology), 0);
    EXPECT_EQ(read[0]->region_y1[0], 0.0);
    // Values the reader could not give back are refused.
    for (const char* bad : {"a#b", "THE END", "say \"x\"", "two\nlines"}) {
        SCOPED_TRACE(bad);
        // The format has no way to escape these: a # cuts the value short, END inside a value
        // closes the block, and quotes and line breaks are what delimit values and lines. The
        // writer therefore gives up the compound rather than store a changed comment.
        auto d = kb_compound_new();
        std::snprintf(d->name, kKbNameSize, "y");
        std::snprintf(d->comment, kKbCommentSize, "%s", bad);
        std::string text;
        push({ok()});
        EXPECT_EQ(kb_write_compound(text, nullptr, *d), -1);
        // A search with rfind at position 0 matches only at the start, so this tests the beginning
        // of the message.
        EXPECT_EQ(shown().back().text.rfind("compound y not written:\nits comment", 0), 0u);
    }
}

// Pins down quirks that existing files may meet: the reader looks for marks and keys as plain
// text, even inside quoted values.
TEST_F(KbFileTest, ReaderRulesOfTheFormat) {
    const std::string text =
        "METABOLITE = \"a\"\nCOMMENT = \"one#two\"\nRESONANCES = 1\nREGION=1.0,0.9\n"
        "MULTIP=S NAME=\"HT1\" INTENSITY=2 INTENSITY_C=1 T1=4.0 QUANTIFY=1 IDENTIFY=0 KEEPRATIOS=0 \nEND\n"
        "METABOLITE = \"b\"\nCOMMENT = \"THE END\"\nRESONANCES = 1\nREGION=1.0,0.9\nMULTIP=S INTENSITY=2 \nEND\n";
    const std::string path = dir_.write("r.txt", text);
    KbCompounds read;
    ASSERT_EQ(kb_read_file(path.c_str(), read, nullptr, 0, 600.0, 0.0), 2);
    EXPECT_STREQ(read[0]->comment, "one");
    // The name "HT1" contains the key T1 ahead of the real T1=4.0, so that value is not picked up
    // and t1 stays 0.
    EXPECT_EQ(read[0]->t1[0], 0.0);  // the key is found in the name first
    EXPECT_EQ(read[0]->int_fac[0], 1.0);
    // The proton count comes from INTENSITY (2), not from INTENSITY_C (1).
    EXPECT_EQ(read[0]->protons[0], 2);
    EXPECT_STREQ(read[1]->comment, "");
    // END within the comment closes block b on its second line, before RESONANCES. The compound
    // still counts, but it has neither comment nor regions.
    EXPECT_EQ(read[1]->region_count, 0);

    // A reference is required but missing: the message, no compounds.
    push({ok()});
    // The result is 0 here, not -1, and the two compounds still in the vector from the first read
    // are gone afterwards.
    EXPECT_EQ(kb_read_file(path.c_str(), read, nullptr, 1, 600.0, 0.0), 0);
    EXPECT_EQ(shown().back().text,
              "A reference needs to be defined in knowledge base.\nPlease add a reference or change a compound into "
              "reference");
    EXPECT_TRUE(read.empty());
    // No file, no compound.
    EXPECT_EQ(kb_read_file(dir_.file("none.txt").c_str(), read, nullptr, 0, 600.0, 0.0), -1);
    EXPECT_EQ(kb_read_file(dir_.write("empty.txt", "# nothing\n").c_str(), read, nullptr, 0, 600.0, 0.0), -1);
}

// Each case puts a valid compound before one that breaks a limit, so the test sees both the
// refusal and what remains of the part already read.
TEST_F(KbFileTest, BlocksBeyondTheArraysAreRefused) {
    const std::string good = "METABOLITE = \"good\"\nRESONANCES = 0\nEND\n";
    std::string couplings, ratios;
    // One more than each limit: 32 couplings where 31 fit, and 33 ratios where 32 lines fit.
    for (int i = 0; i < 32; ++i) couplings += "1.0 ";
    for (int i = 0; i < 33; ++i) ratios += "1.0 ";
    struct Case {
        const char* name;
        std::string block;
        const char* message;
    };
    // In the last case N_COUP=1 allows two lines while NPEAKS says three: an ARTIFICIAL region
    // needs one line more than it has couplings.
    const Case cases[] = {
        {"resonances", "RESONANCES = 11\n", "bad has 11 resonances, at most 10 are allowed"},
        {"couplings", "RESONANCES = 1\nREGION=1,0.9\nMULTIP=D N_COUP=32 COUPLING=\"" + couplings + "\"\n",
         "more than 31 couplings"},
        {"ratios", "RESONANCES = 1\nREGION=1,0.9\nMULTIP=ARTIFICIAL N_COUP=2 COUPLING=\"1 1\" NPEAKS=3 RATIOS=\"" +
                       ratios + "\"\n",
         "RATIOS do not match NPEAKS"},
        {"lines", "RESONANCES = 1\nREGION=1,0.9\nMULTIP=40\n", "more than 32 lines"},
        {"npeaks", "RESONANCES = 1\nREGION=1,0.9\nMULTIP=ARTIFICIAL N_COUP=1 COUPLING=\"1\" NPEAKS=3 RATIOS=\"1 1 1\"\n",
         "NPEAKS does not match N_COUP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_.write("bad.txt", good + "METABOLITE = \"bad\"\n" + c.block + "END\n");
        KbCompounds read;
        push({ok()});
        EXPECT_EQ(kb_read_file(path.c_str(), read, nullptr, 0, 600.0, 0.0), -1);
        EXPECT_NE(shown().back().text.find("bad"), std::string::npos);
        EXPECT_NE(shown().back().text.find(c.message), std::string::npos) << shown().back().text;
        ASSERT_EQ(read.size(), 1u);  // the compounds before the failure stay with the caller
        EXPECT_STREQ(read[0]->name, "good");
    }
    std::string many;
    // 513 minimal blocks, one above the limit. The read fails at the last, and the first 512 stay
    // in the vector.
    for (int i = 0; i < 513; ++i) many += "METABOLITE = \"c" + std::to_string(i) + "\"\nEND\n";
    KbCompounds read;
    push({ok()});
    EXPECT_EQ(kb_read_file(dir_.write("many.txt", many).c_str(), read, nullptr, 0, 600.0, 0.0), -1);
    EXPECT_EQ(shown().back().text, "maximum of 512 compounds reached");
    EXPECT_EQ(read.size(), 512u);
}

// --- line patterns -----------------------------------------------------------------------

struct PatternCase {
    const char* code;
    int npeaks;
    std::vector<double> ratios;
    // Expected ratios_fixed: 1 where the code itself sets the ratios of the lines, 0 where they
    // stay open.
    int fixed;
};

TEST(KbPattern, CodesGiveLinesAndRatios) {
    const double third = 1.0 / 3;
    // The ratios are reciprocals of the binomial intensities: a triplet 1:2:1 gives 1, 1/2, 1 and
    // a quintet 1:4:6:4:1 gives 1, 1/4, 1/6, 1/4, 1. Case matters: "dd" is a doublet of doublets
    // with four lines, but mixed "Dd" counts as D with two, and "Qin" as a quartet.
    const PatternCase cases[] = {
        {"t", 3, {1, 0.5, 1}, 1},
        {"Dd", 2, {1, 1}, 1},
        {"dd", 4, {1, 1, 1, 1}, 1},
        {"DT", 6, {1, 0.5, 1, 1, 0.5, 1}, 1},
        {"dq", 8, {1, third, third, 1, 1, third, third, 1}, 1},
        {"qin", 5, {1, 0.25, 1.0 / 6, 0.25, 1}, 1},
        {"QIN", 5, {1, 0.25, 1.0 / 6, 0.25, 1}, 1},
        {"Qin", 4, {1, third, third, 1}, 1},
        {"3", 3, {1, 1, 1}, 0},
        {"7", 7, {9, 9, 9, 9, 9, 9, 9}, 0},
        {"ABX(AB)", 4, {9, 9, 9, 9}, 0},
        {"AB", 2, {9, 9}, 0},
        {"M", -1, {}, 0},
        {"r", -2, {}, 0},
        {"S", 1, {9}, 0},
        {"LINESHAPE", 1, {9}, 0},
    };
    for (const PatternCase& c : cases) {
        SCOPED_TRACE(c.code);
        auto k = kb_compound_new();
        k->region_count = 1;
        std::snprintf(k->multip[0], kKbMultipSize, "%s", c.code);
        // 9 marks a ratio that was not touched. It separates "3", which writes ones, from "7" and
        // AB, which set the line count but leave the ratios alone.
        for (double& r : k->ratio[0]) r = 9.0;
        ASSERT_EQ(kb_region_pattern(k.get(), 0, 0.0), 0);
        EXPECT_EQ(k->npeaks[0], c.npeaks);
        EXPECT_EQ(k->ratios_fixed[0], c.fixed);
        for (std::size_t i = 0; i < c.ratios.size(); ++i) EXPECT_NEAR(k->ratio[0][i], c.ratios[i], 1e-12) << i;
    }
    // A lower-case code is replaced in the compound by its upper-case form, so later comparisons
    // can rely on it. The same compound is then reused for a second code.
    auto k = kb_compound_new();
    std::snprintf(k->multip[0], kKbMultipSize, "r");
    kb_region_pattern(k.get(), 0, 0.0);
    EXPECT_STREQ(k->multip[0], "R");
    EXPECT_EQ(k->multiplet_type[0], 12);
    std::snprintf(k->multip[0], kKbMultipSize, "dt");
    kb_region_pattern(k.get(), 0, 0.0);
    EXPECT_EQ(k->multiplet_type[0], 6);
}

// Four lines with spacings 0.5, 6.5 and 0.5. With threshold 1.0 the two narrow gaps close, which
// leaves a doublet with one spacing; with 0.0 no spacing lies below the threshold and the region
// stays as it is.
TEST(KbPattern, MergingSpacingsBelowTheThreshold) {
    for (double threshold : {1.0, 0.0}) {
        SCOPED_TRACE(threshold);
        auto k = kb_compound_new();
        k->region_count = 1;
        std::snprintf(k->multip[0], kKbMultipSize, "DD");
        k->n_coup[0] = 3;
        k->spacing[0][0] = 0.5;
        k->spacing[0][1] = 6.5;
        k->spacing[0][2] = 0.5;
        ASSERT_EQ(kb_region_pattern(k.get(), 0, threshold), 0);
        if (threshold == 1.0) {
            // The code, line count, coupling count and ratios change together; a region still
            // named DD with two lines would contradict itself.
            EXPECT_STREQ(k->multip[0], "D");
            EXPECT_EQ(k->npeaks[0], 2);
            EXPECT_EQ(k->n_coup[0], 1);
            EXPECT_EQ(k->spacing[0][0], 6.75);
            EXPECT_EQ(k->ratio[0][1], 1.0);
        } else {
            EXPECT_STREQ(k->multip[0], "DD");
            EXPECT_EQ(k->npeaks[0], 4);
            EXPECT_EQ(k->n_coup[0], 3);
        }
    }
}

TEST(KbPattern, RoofEffectPairs) {
    // Builds two AB regions with plain ratios of 1 and applies the roof effect at 500 MHz, so a
    // ratio still at 1 afterwards means that no pair was formed.
    const auto pair = [](double j1, double j2, double c1, double c2) {
        auto k = kb_compound_new();
        k->region_count = 2;
        for (int r = 0; r < 2; ++r) {
            std::snprintf(k->multip[r], kKbMultipSize, "AB");
            k->npeaks[r] = 2;
            k->ratio[r][0] = k->ratio[r][1] = 1.0;
        }
        k->spacing[0][0] = j1;
        k->spacing[1][0] = j2;
        k->centre_x[0] = c1;
        k->centre_x[1] = c2;
        kb_ab_roof_ratios(k.get(), 500.0);
        return k;
    };
    auto paired = pair(7.0, 7.005, 3.0, 3.1);
    // 0.1 ppm at 500 MHz is 50 Hz, so s = 7 / 50.488 = 0.1386 and the ratios are about 1.161 and
    // 0.878. The coupling used is 7.0, that of region 0, and not the mean with 7.005; the limit of
    // 1e-9 would show the difference.
    const double s = 7.0 / std::sqrt(49.0 + 50.0 * 50.0);
    EXPECT_NEAR(paired->ratio[1][0], 1 / (1 - s), 1e-9);  // the higher region
    EXPECT_NEAR(paired->ratio[0][0], 1 / (1 + s), 1e-9);
    EXPECT_EQ(paired->ratios_fixed[0], 1);
    // Spacings 0.02 apart are no longer taken as equal, while 0.005 was still accepted, so the
    // limit for a pair lies between these.
    auto apart = pair(7.0, 7.02, 3.0, 3.1);
    EXPECT_EQ(apart->ratio[0][0], 1.0);
    EXPECT_EQ(apart->ratios_fixed[0], 0);
    // Coinciding centres would divide by zero: the plain ratios stay.
    auto same = pair(7.0, 7.0, 3.0, 3.0);
    EXPECT_EQ(same->ratio[0][0], 1.0);
    EXPECT_EQ(same->ratio[1][1], 1.0);
    EXPECT_EQ(same->ratios_fixed[1], 0);
}

}  // namespace
