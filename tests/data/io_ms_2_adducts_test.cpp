/*
 * Checks how adduct tables are read, how peaks are filtered by isotope partners and how ion masses
 * are turned into molecular weights. A table file becomes a vector of MsAdduct, and each ionMass
 * in it is the signed amount that separates an ion from its molecule. AssignTest hands such
 * adducts and a peak list to ms_assign_adducts, which joins peaks of neighbouring rows to traces
 * and looks for traces that agree on one weight. The last test runs the whole path, from the table
 * on disk to a peak list replaced by the identified ions.
 */
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/fb_lib.h"
#include "data/io_ms_2.h"
#include "data/io_ms_2_fixture.h"

namespace {

using AdductTest = vexa_test::MsServicesTest;

// The comment and the free text stand between records, where they are skipped; within a record a
// comment line is an error. The second record gives a mass and no ion, the third a formula with a
// negative sign.
constexpr const char* kThree =
    "# adducts of the ESI runs\n"
    "ADDUCT\nname=[M+H]+\nion=H\ncharge=1\nEND\n"
    "some text between records\n"
    "ADDUCT\nname=[M+Na]+\nionMass=22.989218\nEND\n"
    "ADDUCT\nname=[M-H]-\nion=H\nsign=-\ncharge=-1\nranking=50\nEND\n";

// The last argument selects by the sign of the charge: 0 takes all three records, -1 the one
// negative and 1 the two positive ones.
TEST_F(AdductTest, ReadsRecordsWithDefaultsAndFilters) {
    const std::string path = write("adducts", kThree);
    std::vector<MsAdduct> table;
    int count = -1;
    ASSERT_EQ(ms_read_adducts(path.c_str(), &table, &count, 0, 0, 0), 0);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(table[0].name, "[M+H]+");
    EXPECT_NEAR(table[0].ionMass, 1.007825, 1e-9);
    EXPECT_EQ(table[0].sign, '+');
    EXPECT_EQ(table[0].nMolecule, 1);
    EXPECT_EQ(table[0].ranking, 100);
    EXPECT_NEAR(table[1].ionMass, 22.989218, 1e-9);
    // The ion falls back on "H" even though the mass was given directly, and that default must not
    // overwrite 22.989218.
    EXPECT_STREQ(table[1].ion, "H");
    EXPECT_EQ(table[1].charge, 1);
    // The formula H weighs 1.007825, and sign=- makes it a loss.
    EXPECT_NEAR(table[2].ionMass, -1.007825, 1e-9);
    EXPECT_EQ(table[2].charge, -1);
    EXPECT_EQ(table[2].ranking, 50);

    // The vector still holds three records from the call before; the result replaces them and is
    // not appended.
    ASSERT_EQ(ms_read_adducts(path.c_str(), &table, &count, 0, 0, -1), 0);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(table[0].name, "[M-H]-");
    ASSERT_EQ(ms_read_adducts(path.c_str(), &table, &count, 0, 0, 1), 0);
    EXPECT_EQ(count, 2);

    // Defaults of an empty record; the installation path of the table.
    const std::string plain = write("plain", "ADDUCT\nEND\n");
    ASSERT_EQ(ms_read_adducts(plain.c_str(), &table, &count, 0, 0, 0), 0);
    EXPECT_STREQ(table[0].name, "unknown");
    EXPECT_STREQ(table[0].ion, "H");
    char p[512];
    ms_adducts_path(p, sizeof p);
    EXPECT_EQ(std::string(p), file("VuZezur/adducts"));
}

// The mass comes from the formula when ionMass is absent, with the sign applied afterwards: Cl
// with sign=- becomes -34.968853. An unknown element makes the whole table fail, as there is no
// mass to go on with.
TEST_F(AdductTest, IonFormulas) {
    // "ion" with an empty value: an empty formula that adds nothing.
    const std::string empty = write("empty", "ADDUCT\nname=M+\nion=\nEND\n");
    std::vector<MsAdduct> table;
    int count = 0;
    ASSERT_EQ(ms_read_adducts(empty.c_str(), &table, &count, 0, 0, 0), 0);
    // An empty value is kept as such and is not the same as a missing ion line, which would give
    // "H" and 1.007825.
    EXPECT_STREQ(table[0].ion, "");
    EXPECT_EQ(table[0].ionMass, 0.0);
    const std::string na = write("na", "ADDUCT\nname=[M+Na]+\nion=Na\nEND\nADDUCT\nname=x\nion=Cl\nsign=-\nEND\n");
    ASSERT_EQ(ms_read_adducts(na.c_str(), &table, &count, 0, 0, 0), 0);
    EXPECT_NEAR(table[0].ionMass, 22.98977, 1e-9);
    EXPECT_NEAR(table[1].ionMass, -34.968853, 1e-9);
    const std::string bad = write("bad", "ADDUCT\nname=x\nion=Qq\nEND\n");
    EXPECT_EQ(ms_read_adducts(bad.c_str(), &table, &count, 0, 0, 0), -1);
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(count, 0);
}

// A single bad record discards the whole table, including a good record read before it, as in the
// first text.
TEST_F(AdductTest, BrokenTablesLeaveNoTable) {
    const char* broken[] = {
        "ADDUCT\nname=a\nEND\nADDUCT\nname=b\ncharge=\nEND\n",   // charge without value
        "ADDUCT\nname=a\n# comment\nEND\n",                       // comment line in a record
        "ADDUCT\nname=a\ncharge 2\nEND\n",                        // no '='
        "ADDUCT\nname=a\ncharge=1\n",                             // end of file before END
    };
    for (const char* text : broken) {
        const std::string path = write("broken", text);
        // Three entries and a count of 3 go in, so the checks below prove that a failure clears
        // what the caller had.
        std::vector<MsAdduct> table(3);
        int count = 3;
        EXPECT_EQ(ms_read_adducts(path.c_str(), &table, &count, 0, 0, 0), -1) << text;
        EXPECT_TRUE(table.empty());
        EXPECT_EQ(count, 0);
    }
    // A line outside ADDUCT and END is passed over, so this file is readable but yields no record,
    // which is an error too.
    const std::string none = write("none", "name=a\n");
    std::vector<MsAdduct> table;
    EXPECT_EQ(ms_read_adducts(none.c_str(), &table, nullptr, 0, 0, 0), -1);
    EXPECT_NE(dir.log().find("no adducts in file"), std::string::npos);
    EXPECT_EQ(ms_read_adducts(file("missing").c_str(), &table, nullptr, 0, 0, 0), -1);
}

// With one record there is nothing to choose, so it stays and the call succeeds; an empty table
// has nothing to select and fails.
TEST_F(AdductTest, SelectionOfOneRecordNeedsNoList) {
    std::vector<MsAdduct> one(1);
    int count = 0;
    EXPECT_EQ(ms_select_adducts(&one, &count, 1), 0);
    EXPECT_EQ(count, 1);
    std::vector<MsAdduct> none;
    EXPECT_EQ(ms_select_adducts(&none, &count, 0), -1);
}

// A partner has to lie about 1 or 4 above the peak, be weaker than it and not be zero: 0.99 and
// 1.01 pass, 0.98 and 4.02 do not. A partner below the peak, as with -1.0, does not count.
TEST(IdentifyPeaks, KeepsPeaksWithWeakerIsotopePartners) {
    struct Case {
        double partner_offset;
        double partner_intensity;
        bool kept;
    };
    const Case cases[] = {{0.99, 50, true},  {1.01, 50, true},  {4.01, 50, true},  {3.99, 50, true},
                          {1.5, 50, false},  {0.98, 50, false}, {1.0, 150, false}, {1.0, 0, false},
                          {4.02, 50, false}, {-1.0, 50, false}};
    for (const Case& c : cases) {
        // The third peak has the mass of the partner and a low intensity but another retention
        // time. If scans were mixed, it would wrongly keep 300 in the cases with a partner
        // intensity of 150 or 0.
        std::vector<MsPeakEntry> peaks = {{300.0, 1.0, 100}, {300.0 + c.partner_offset, 1.0, c.partner_intensity},
                                          {300.0 + c.partner_offset, 2.0, 10}};
        int count = 3;
        ms_identify_peaks(&peaks, &count, 0);
        // The list can come back empty, so that is tested before the first entry is looked at. The
        // mass is passed through unchanged and can be compared exactly.
        const bool kept = !peaks.empty() && peaks[0].mass == 300.0;
        EXPECT_EQ(kept, c.kept) << c.partner_offset << " " << c.partner_intensity;
        EXPECT_EQ(count, static_cast<int>(peaks.size()));
    }
    // A partner in another scan does not count.
    std::vector<MsPeakEntry> peaks = {{300.0, 1.0, 100}, {301.0, 1.5, 50}};
    ms_identify_peaks(&peaks, nullptr, 0);
    EXPECT_TRUE(peaks.empty());
}

// --- traces and molecular weights ------------------------------------------------------

class AssignTest : public vexa_test::MsServicesTest {
protected:
    void SetUp() override {
        vexa_test::MsServicesTest::SetUp();
        // LC-MS header: 100 rows over 0..100 min, so row = round(t) - 1.
        header.DataTypeCode = kDataLcMsNew;
        header.dim_code = 2;
        header.SI[0] = 100;
        header.width[0] = 100.0f;
        header.low_edge[0] = 100.0f;
        header.SI[1] = 1000;
        header.width[1] = 1000.0f;
        header.low_edge[1] = 1000.0f;
    }
    // The sign follows from the charge, while ion_mass has to carry its own sign: a lost proton is
    // passed as -1.007825.
    static MsAdduct adduct(const char* name, double ion_mass, int charge = 1, int n = 1, int ranking = 100) {
        MsAdduct a;
        std::snprintf(a.name, sizeof a.name, "%s", name);
        a.ionMass = ion_mass;
        a.charge = charge;
        a.nMolecule = n;
        a.ranking = ranking;
        a.sign = charge < 0 ? '-' : '+';
        return a;
    }
    std::vector<MsWeightCandidate> assign(const std::vector<MsPeakEntry>& peaks, const std::vector<MsAdduct>& a,
                                          char polarity = '+') {
        std::vector<MsWeightCandidate> out;
        int n = -1;
        EXPECT_EQ(ms_assign_adducts(&header, peaks, polarity, 15.0, 1.0, a, &out, &n, 0), 0);
        EXPECT_EQ(n, static_cast<int>(out.size()));
        return out;
    }
    // The limit of 1e-4 is far below the 0.003 between 301.1000 and 301.1030, so the weights of
    // the two can be told apart. The pointer leads into the given vector and is stale once that is
    // assigned again.
    static const MsWeightCandidate* near(const std::vector<MsWeightCandidate>& c, double mw) {
        for (const auto& x : c)
            if (std::fabs(x.mw - mw) < 1e-4) return &x;
        return nullptr;
    }
    SpectrumHeader header{};
    const MsAdduct h_ = adduct("[M+H]+", 1.007825);
    const MsAdduct na_ = adduct("[M+Na]+", 22.989218);
};

TEST_F(AssignTest, NeighbouringRowsJoinOneTrace) {
    // 301.1000 in row 4 and the stronger 301.1030 (10 ppm off) in row 5, the
    // sodium ion of the same molecule in row 4 only.
    const double na_ion = 301.1000 - 1.007825 + 22.989218;
    std::vector<MsPeakEntry> joined = {{301.1000, 5.0, 100}, {na_ion, 5.0, 80}, {301.1030, 6.0, 200}};
    // (The sodium trace is also taken for an [M+H]+ ion of its own.)
    auto c = assign(joined, {h_, na_});
    ASSERT_EQ(c.size(), 2u);
    // The weight comes from the stronger peak and is 300.095175. Its sodium ion would be at
    // 323.084393, about 9 ppm from the peak in the list, and is still accepted.
    const MsWeightCandidate* m = near(c, 301.1030 - 1.007825);
    ASSERT_NE(m, nullptr);
    EXPECT_DOUBLE_EQ(m->ion_mass, 301.1030);  // the trace's strongest peak
    EXPECT_EQ(m->matches, 2);
    // Both adducts were found and have the default ranking of 100, which adds up to 200.
    EXPECT_EQ(m->rank_sum, 200);
    EXPECT_EQ(m->adduct_count, 2);
    EXPECT_EQ(m->adduct_hits[0], 1);
    EXPECT_EQ(m->adduct_hits[1], 1);
    EXPECT_EQ(m->polarity, '+');
    EXPECT_EQ(near(c, 301.1000 - 1.007825), nullptr);
    EXPECT_NE(near(c, na_ion - 1.007825), nullptr);

    // Three rows between them: two traces; only the first has the partner.
    std::vector<MsPeakEntry> apart = {{301.1000, 5.0, 100}, {na_ion, 5.0, 80}, {301.1030, 9.0, 200}};
    c = assign(apart, {h_, na_});
    ASSERT_EQ(c.size(), 2u);
    m = near(c, 301.1000 - 1.007825);
    ASSERT_NE(m, nullptr);
    EXPECT_DOUBLE_EQ(m->ion_mass, 301.1000);
    EXPECT_EQ(m->matches, 2);
    // The trace at 9.0 has no other trace near its time and gives no weight, just as a lone trace
    // does in the next test.
    EXPECT_EQ(near(c, 301.1030 - 1.007825), nullptr);
}

// Position in the vector decides, not the kind of adduct: with the two swapped, the same ions are
// read as sodium ions instead. An adduct further back needs a second ion that confirms the weight.
TEST_F(AssignTest, OnlyTheFirstAdductNeedsNoPartner) {
    // Two unrelated ions at one time: each is explained by adduct 0 alone.
    std::vector<MsPeakEntry> peaks = {{250.0, 5.0, 100}, {420.0, 5.0, 100}};
    auto c = assign(peaks, {h_, na_});
    EXPECT_NE(near(c, 250.0 - 1.007825), nullptr);
    EXPECT_EQ(near(c, 250.0 - 22.989218), nullptr);
    c = assign(peaks, {na_, h_});
    EXPECT_NE(near(c, 250.0 - 22.989218), nullptr);
    EXPECT_EQ(near(c, 250.0 - 1.007825), nullptr);
    // A lone trace gives nothing.
    EXPECT_TRUE(assign({{250.0, 5.0, 100}}, {h_, na_}).empty());
}

// The second ion is 1.0 heavier and half as strong, so its weight is taken for an isotope of the
// first and dropped, and isotope_parent marks the one that stays. With 100 against 500 the heavier
// one is too strong for that.
TEST_F(AssignTest, IsotopeCandidatesAreDropped) {
    std::vector<MsPeakEntry> peaks = {{301.107825, 5.0, 1000}, {302.107825, 5.0, 500}};
    auto c = assign(peaks, {h_});
    ASSERT_EQ(c.size(), 1u);
    EXPECT_NEAR(c[0].mw, 300.1, 1e-9);
    EXPECT_EQ(c[0].isotope_parent, 1);
    // The weaker first one keeps both.
    peaks[0].intensity = 100;
    c = assign(peaks, {h_});
    EXPECT_EQ(c.size(), 2u);
}

TEST_F(AssignTest, SixteenAdductsOfAPolarityTakePart) {
    std::vector<MsAdduct> many;
    // One more than can take part. The negative adduct added after the loop does not fit the
    // polarity '+' and is not counted, so the expected 16 is the limit itself.
    for (int i = 0; i < 17; ++i) many.push_back(adduct("a", 1.007825 + 100.0 * i));
    many.push_back(adduct("[M-H]-", -1.007825, -1));
    std::vector<MsPeakEntry> peaks = {{250.0, 5.0, 100}, {420.0, 5.0, 100}};
    auto c = assign(peaks, many);
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(c[0].adduct_count, 16);
}

// Since ionMass is signed, subtracting it works for losses as well: 179.055565 + 1.007825 and
// 215.032243 - 34.968853 both give 180.06339. The polarity goes in as 'N' and is reported as '-'.
TEST_F(AssignTest, NegativeIonsFindTheirPartners) {
    const MsAdduct mh = adduct("[M-H]-", -1.007825, -1);
    const MsAdduct cl = adduct("[M+Cl]-", 34.968853, -1);
    const double M = 180.06339;
    std::vector<MsPeakEntry> peaks = {{M - 1.007825, 5.0, 300}, {M + 34.968853, 5.0, 100}};
    auto c = assign(peaks, {mh, cl}, 'N');
    const MsWeightCandidate* m = near(c, M);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->matches, 2);
    EXPECT_EQ(m->polarity, '-');
    EXPECT_EQ(c[0].mw, m->mw);  // the strongest first
}

// The number of matches decides here and not the intensity: the third trace is the strongest with
// 500, but its weight 322.989218 rests on one ion, while 300 rests on two.
TEST_F(AssignTest, AWeightThatIsAnIonOfAnotherLoses) {
    // 300 as [M+H]+ and [M+Na]+; a third trace read as [M+H]+ has a weight
    // equal to the sodium ion of 300, and fewer matches.
    const double na300 = 300.0 + 22.989218;
    std::vector<MsPeakEntry> peaks = {{301.007825, 5.0, 100}, {na300, 5.0, 50}, {na300 + 1.007825, 5.0, 500}};
    auto c = assign(peaks, {h_, na_});
    EXPECT_NE(near(c, 300.0), nullptr);
    EXPECT_EQ(near(c, na300), nullptr);
    EXPECT_NE(near(c, na300 - 1.007825), nullptr);  // no conflict with it
}

// The same two peaks give weights in an earlier test with a usable first adduct, so the empty
// result comes from the charge of 0 and the nMolecule of 0.
TEST_F(AssignTest, UnusableAdductsAreNeverTried) {
    std::vector<MsPeakEntry> peaks = {{250.0, 5.0, 100}, {420.0, 5.0, 100}};
    auto c = assign(peaks, {adduct("zero", 1.0, 0), adduct("none", 1.0, 1, 0)});
    EXPECT_TRUE(c.empty());
}

TEST_F(AssignTest, DeisotopeReplacesPeaksByIdentifiedIons) {
    std::filesystem::create_directories(file("VuZezur"));
    // The table goes where ms_adducts_path looks for it, as ms_deisotope_peaks is given no
    // adducts. Sodium is named by formula, so its mass is 22.98977, and the ion below is built
    // with that value and not with the 22.989218 used elsewhere.
    write("VuZezur/adducts", "ADDUCT\nname=[M+H]+\nion=H\nEND\nADDUCT\nname=[M+Na]+\nion=Na\nEND\n");
    std::snprintf(header.path, sizeof header.path, "%s", file("run.ascii.2rr").c_str());
    const double na_ion = 301.1 - 1.007825 + 22.98977;
    std::vector<MsPeakEntry> peaks = {{301.1, 5.0, 100}, {na_ion, 5.0, 40}, {150.0, 30.0, 7}};
    int count = 3;
    ASSERT_EQ(ms_deisotope_peaks(&header, '+', 1.0, 15.0, &peaks, &count), 0);
    ASSERT_EQ(count, 2);  // both ions of the molecule at 5 min; 150 stands alone
    ASSERT_EQ(peaks.size(), 2u);
    EXPECT_DOUBLE_EQ(peaks[0].mass, 301.1);
    EXPECT_DOUBLE_EQ(peaks[0].retention_time, 5.0);
    EXPECT_DOUBLE_EQ(peaks[0].intensity, 100);
}

}  // namespace
