// The index files of a spectra base: the contents built from the tree, the
// compound list and compound information, the contents reader and the
// reference paths.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "toolkit/err_lib.h"
#include "vuvod/vuvod_fixture.h"
#include "vuvod/vuvod_lib.h"
#include "data/vuvod_records.h"

namespace fs = std::filesystem;
using vexa_test::read_file;

namespace {

// Ethanol without its hydrogens (C2H6O, monoisotopic mass 46.04).
const char kEthanol[] =
    "ethanol\n  test\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.3000    0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    2.6000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\n  2  3  1  0\nM  END\n";

// Gives each test a spectra base "lib" inside the temporary folder of the fixture. Tests lay out
// files with add(), run vuvod_build_contents and read the index files back with file().
class ContentsTest : public vuvod_test::HomeTest {
protected:
    std::string base() const { return dir_.file("lib"); }
    // Returns the full path of the new file. The default text "x" is enough for spectra, because
    // the build lists them without needing valid data in them.
    std::string add(const std::string& relative, const std::string& text = "x") const {
        return dir_.write("lib/" + relative, text);
    }
    std::string file(const std::string& name) const { return read_file(base() + "/" + name); }
    // What msg_info has logged so far.
    std::string logged() const {
        // The log is closed before it is read back. Logging can go on afterwards: the long path
        // test reads it, builds again and reads it a second time.
        log_close();
        return read_file(dir_.file("vexalog.txt"));
    }
    // A base with two spectra and a molecule of Glucose, an upper-case 1D
    // spectrum of Alanine and mass spectra of Caffeine only.
    void make_base() const {
        add("ref/Glucose/1H/1r.cpr");
        add("ref/Glucose/HSQC/Arr.cpr");
        add("ref/Glucose/Glucose.mol", kEthanol);
        // A parameter file is neither spectrum nor molecule and must not show up in the contents.
        add("ref/Glucose/1H/procs");
        add("ref/Alanine/1H_D2O/1R.CPR");
        // The listed mass spectra have no files on disk, so Caffeine is known from this index
        // alone.
        add("vuvod.contents.ms", "./ref/Caffeine/ms1/ms.cpr\n./ref/Caffeine/ms2/ms.cpr\n");
    }
};

TEST_F(ContentsTest, BuildWritesContentsCompoundListAndInformation) {
    make_base();
    // The link leads back to one of its own parent folders. A walk that followed it would list the
    // same spectra again and again.
    fs::create_directory_symlink(base() + "/ref", base() + "/ref/Glucose/loop");
    // Three spectra and one molecule make 4; the two lines of the mass spectra index are not
    // counted.
    EXPECT_EQ(4, vuvod_build_contents(base().c_str(), 1));
    EXPECT_EQ(file("vuvod.contents"),
              "./ref/Alanine/1H_D2O/1R.CPR\n"
              "./ref/Glucose/1H/1r.cpr\n"
              "./ref/Glucose/Glucose.mol\n"
              "./ref/Glucose/HSQC/Arr.cpr\n");
    char line[200];
    std::string compounds;
    // The first number counts 1D spectra and the last one mass spectra; the 2D spectrum and the
    // molecule of Glucose fill the two between.
    std::snprintf(line, sizeof line, "%-32s %2d %2d %2d %2d\n", "Alanine", 1, 0, 0, 0);
    compounds += line;
    // Compounds with a molecule also get formula and mass. The hydrogens are filled in from the
    // free valences: C, C and O take 3, 2 and 1, which gives C2H6O and 46.04.
    std::snprintf(line, sizeof line, "%-32s %2d %2d %2d %2d  %-15s %5.2f\n", "Glucose", 1, 1, 1, 0, "C2H6O", 46.04);
    compounds += line;
    // Caffeine comes last despite its initial, since compounds known from the mass spectra index
    // follow those of the tree.
    std::snprintf(line, sizeof line, "%-32s %2d %2d %2d %2d\n", "Caffeine", 0, 0, 0, 2);
    compounds += line;
    EXPECT_EQ(file("vuvod.compounds"), compounds);

    const std::string info = file("vuvod.compound.info");
    // A wrong size has to stop the test here, because the reads below use fixed offsets into the
    // record.
    ASSERT_EQ(info.size(), kCompoundInfoRecordSize);
    EXPECT_STREQ(info.c_str(), "#060124");
    std::int32_t count = 0;
    // The charge starts at 1.0 so that the 0.0 expected below must come from the record. The
    // values are copied with memcpy since their place in the string need not be aligned for their
    // type.
    double mass = 0.0, charge = 1.0;
    std::memcpy(&count, info.data() + 8, 4);
    std::memcpy(&mass, info.data() + 656, 8);
    std::memcpy(&charge, info.data() + 920, 8);
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(info.c_str() + 12, "Glucose");
    EXPECT_STREQ(info.c_str() + 524, "C2H6O");
    EXPECT_NEAR(mass, 46.041865, 1e-5);
    EXPECT_EQ(charge, 0.0);
    struct stat st;
    ASSERT_EQ(0, ::stat((base() + "/vuvod.contents").c_str(), &st));
    // Masking with 0022 removes no bit from 0644, so the mode must be exactly 0644.
    EXPECT_EQ(st.st_mode & 0777, 0644u & ~0022u & 0777u) << "no world-writable index";
    EXPECT_EQ(st.st_mode & 0002, 0u);
}

TEST_F(ContentsTest, MoleculeRecordsFollowTheTree) {
    make_base();
    add("ref/Alanine/Alanine.mol", kEthanol);
    vuvod_build_contents(base().c_str(), 0);
    // Each compound with a molecule has one record of fixed size, hence two records here.
    EXPECT_EQ(file("vuvod.compound.info").size(), 2 * kCompoundInfoRecordSize);
    // Another compound keeps its molecule: the removed one loses its record.
    fs::remove(base() + "/ref/Glucose/Glucose.mol");
    vuvod_build_contents(base().c_str(), 0);
    const std::string one = file("vuvod.compound.info");
    ASSERT_EQ(one.size(), kCompoundInfoRecordSize);
    EXPECT_STREQ(one.c_str() + 12, "Alanine");
    // The last molecule of the base gone: the old file stays byte for byte.
    fs::remove(base() + "/ref/Alanine/Alanine.mol");
    vuvod_build_contents(base().c_str(), 0);
    // With no molecule left the build does not touch this file, so a reader still finds Alanine in
    // it although its molecule is gone.
    EXPECT_EQ(file("vuvod.compound.info"), one);
}

TEST_F(ContentsTest, StoredMassSpectraJoinTheMsContentsWithoutDroppingItsLines) {
    make_base();
    // These folders hold a 1rm file, which the build adds to the mass spectra index and not to the
    // ordinary contents.
    add("ref/Glucose/MS+181.07066/1rm");
    add("ref/Caffeine/MS+138.06619(195.08765)/1rm");
    add("ref/Lactate/MS-89.02442/1rm");
    vuvod_build_contents(base().c_str(), 0);
    const std::string ms = file("vuvod.contents.ms");
    // The listed Caffeine spectra have no files here: they stay, and the new
    // Caffeine spectrum joins them so that the three are counted together.
    EXPECT_EQ(ms,
              "./ref/Caffeine/ms1/ms.cpr\n./ref/Caffeine/ms2/ms.cpr\n./ref/Caffeine/MS+138.06619(195.08765)/1rm\n"
              "./ref/Glucose/MS+181.07066/1rm\n./ref/Lactate/MS-89.02442/1rm\n");
    char line[200];
    std::string compounds;
    std::snprintf(line, sizeof line, "%-32s %2d %2d %2d %2d\n", "Alanine", 1, 0, 0, 0);
    compounds += line;
    // Glucose now shows 1 in the last column for its new mass spectrum; the other counts are the
    // same as without it.
    std::snprintf(line, sizeof line, "%-32s %2d %2d %2d %2d  %-15s %5.2f\n", "Glucose", 1, 1, 1, 1, "C2H6O", 46.04);
    compounds += line;
    // Two listed spectra plus the one found in the tree make 3. This works because the new line
    // was placed right after the old Caffeine lines.
    std::snprintf(line, sizeof line, "%-32s %2d %2d %2d %2d\n", "Caffeine", 0, 0, 0, 3);
    compounds += line;
    std::snprintf(line, sizeof line, "%-32s %2d %2d %2d %2d\n", "Lactate", 0, 0, 0, 1);
    compounds += line;
    EXPECT_EQ(file("vuvod.compounds"), compounds);
    // A second build finds nothing new and leaves the index as it is.
    vuvod_build_contents(base().c_str(), 0);
    // Were lines compared less strictly, each build would add the same spectra again and the
    // counts would grow.
    EXPECT_EQ(file("vuvod.contents.ms"), ms);
}

TEST_F(ContentsTest, LongPathsAreReportedAndStillWritten) {
    // "ref/<c>/<s>/1r.cpr" of exactly 177 and 178 characters.
    const std::string c177(177 - std::strlen("ref//x/1r.cpr"), 'a');
    add("ref/" + c177 + "/x/1r.cpr");
    EXPECT_EQ(1, vuvod_build_contents(base().c_str(), 1));
    EXPECT_EQ(logged().find("too long"), std::string::npos);
    add("ref/" + c177 + "b/x/1r.cpr");
    // The overlong path is counted as well: the warning does not shorten the result.
    EXPECT_EQ(2, vuvod_build_contents(base().c_str(), 1));
    EXPECT_NE(logged().find("Warning: 1 spectra names too long\nthese spectra cannot be used"), std::string::npos);
    EXPECT_NE(file("vuvod.contents").find(c177 + "b/x/1r.cpr\n"), std::string::npos);
}

TEST_F(ContentsTest, BlanksEndTheLineAndAnUnwritableContentsKeepsTheList) {
    add("ref/Two words/1H/1r.cpr");
    EXPECT_EQ(1, vuvod_build_contents(base().c_str(), 0));
    // The line stops at the first blank, so "./ref/Two words/1H/1r.cpr" is stored as "./ref/Two",
    // yet the build still counts one spectrum.
    EXPECT_EQ(file("vuvod.contents"), "./ref/Two\n");
    const std::string list = file("vuvod.compounds");
    // A contents "file" that is a folder cannot be written (also not by root).
    fs::remove(base() + "/vuvod.contents");
    fs::create_directory(base() + "/vuvod.contents");
    add("ref/Other/1H/1r.cpr");
    EXPECT_EQ(-1, vuvod_build_contents(base().c_str(), 0));
    EXPECT_NE(logged().find("Error opening " + base() + "/vuvod.contents"), std::string::npos);
    // The new compound "Other" is missing from the list: when the contents cannot be written, the
    // build gives up before it replaces the compound list, and the old list stays.
    EXPECT_EQ(file("vuvod.compounds"), list);
}

TEST_F(ContentsTest, NextPathCutsKeysAndLineEnds) {
    // The first line carries a key after a semicolon and a Windows line end, the second starts
    // with a backslash after the dot. Both forms have to be understood.
    const std::string path = add("vuvod.contents", "./ref/Glucose/1H/1r.cpr;KEY_solvent=D2O\r\n.\\ref/Ala 1r.cpr\n");
    std::FILE* in = std::fopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    char out[kVuvodPathSize];
    ASSERT_EQ(0, vuvod_contents_next_path(in, "/b", out, sizeof out));
    EXPECT_STREQ("/b/ref/Glucose/1H/1r.cpr", out);
    // Eight bytes hold seven characters and the closing null, exactly "/b/ref/".
    char small[8];
    ASSERT_EQ(0, vuvod_contents_next_path(in, "/b", small, sizeof small));
    EXPECT_STREQ("/b/ref/", small);  // cut at the buffer, never past it
    // The shortened read still consumed its whole line. Otherwise the rest of it would come back
    // here as a further path.
    EXPECT_EQ(-1, vuvod_contents_next_path(in, "/b", out, sizeof out));
    std::fclose(in);
}

TEST_F(ContentsTest, ReferencePaths) {
    add("ref/Glucose/1H/1r.cpr");
    add("ref/Glucose/Glucose.mol", kEthanol);
    char out[kVuvodPathSize];
    EXPECT_EQ(0, vuvod_reference_path(base().c_str(), "Glucose", "1H", 1, out));
    EXPECT_EQ(base() + "/ref/Glucose/1H/1r.cpr", out);
    // The file does not exist, so the answer is -1, but the path is filled in all the same. Only
    // the return value tells whether the file is there.
    EXPECT_EQ(-1, vuvod_reference_path(base().c_str(), "Glucose", "1H", 2, out));
    EXPECT_EQ(base() + "/ref/Glucose/1H/Arr.cpr", out);
    // Kind 3 leads to the molecule of the compound, so the spectrum name "1H" does not appear in
    // the path.
    EXPECT_EQ(0, vuvod_reference_path(base().c_str(), "Glucose", "1H", 3, out));
    EXPECT_EQ(base() + "/ref/Glucose/Glucose.mol", out);
    EXPECT_EQ(-1, vuvod_reference_path("/x/db:lib", "Glucose", nullptr, 0, out));
    // A name that could leave the compound folder, holds a control character or is empty yields no
    // path at all, unlike a good name whose file is missing.
    for (const char* bad : {"../..", "a/b", "a\x01", ""}) {
        EXPECT_EQ(-1, vuvod_reference_path(base().c_str(), bad, "1H", 1, out)) << bad;
        EXPECT_STREQ("", out);
        EXPECT_EQ("", compound_names_path(base().c_str(), bad)) << bad;
    }
    EXPECT_EQ(-1, vuvod_reference_path(base().c_str(), "Glucose", "../../x", 1, out));
    EXPECT_EQ("Glucose", vuvod_compound_of_path((base() + "/ref/Glucose/1H/1r.cpr").c_str()));
}

TEST_F(ContentsTest, TotalLinesOfTheSelectedBases) {
    add("vuvod.contents", "a\nb\nc\n");
    auto s = std::make_unique<VuvodSelection>();
    // Cleared slots have an empty path, which leaves slots 0 and 3 as the selected bases.
    std::memset(s.get(), 0, sizeof *s);
    std::snprintf(s->slots[0].path, sizeof s->slots[0].path, "%s/", base().c_str());
    std::snprintf(s->slots[3].path, sizeof s->slots[3].path, "%s", dir_.file("missing").c_str());
    // The total is far above the three lines on disk because a selected base is missing, so it
    // must not be taken for the exact number of entries.
    EXPECT_EQ(1 + 3 + 12288, vuvod_contents_total_lines(s.get()));
}

TEST_F(ContentsTest, CompoundNameFiles) {
    add("ref/Glucose/1H/1r.cpr");
    CompoundNames names{};
    std::snprintf(names.compound, sizeof names.compound, "Glucose");
    compound_names_add("Dextrose", &names);
    ASSERT_EQ(0, vuvod_write_compound_names(base().c_str(), "Glucose", 0, &names));
    EXPECT_EQ(file("ref/Glucose/compound_names"), "Dextrose\n");
    CompoundNames more{};
    std::snprintf(more.compound, sizeof more.compound, "Glucose");
    compound_names_add("Grape sugar", &more);
    // With 1 the new names go in front of those already in the file; the call above with 0 wrote
    // just its own.
    ASSERT_EQ(0, vuvod_write_compound_names(base().c_str(), "Glucose", 1, &more));
    EXPECT_EQ(file("ref/Glucose/compound_names"), "Grape sugar\nDextrose\n");
    // The list reader skips a first line equal to the compound's own name.
    add("ref/Glucose/compound_names", "Glucose\nDextrose\n!!\n");
    CompoundNames list{};
    EXPECT_EQ(2, compound_names_read_list(base().c_str(), "Glucose", &list));
    EXPECT_STREQ("!!", list.names[1]);
    CompoundNames empty{};
    // Writing an empty list succeeds by deleting the file, so no empty file stays behind.
    EXPECT_EQ(0, vuvod_write_compound_names(base().c_str(), "Glucose", 0, &empty));
    EXPECT_FALSE(fs::exists(base() + "/ref/Glucose/compound_names"));
}

TEST(VuvodNameCheck, AcceptableNames) {
    // Leading dots are fine as long as the name is not exactly "." or "..", which stand for
    // folders.
    for (const char* ok : {"Glucose", "1H_D2O", "a-b.c", "..x"}) EXPECT_EQ(0, vuvod_name_check(ok)) << ok;
    for (const char* bad : {"", "a+b", "a?", "x[1]", "a*", "tab\there", "`x`", "a b", "../x", "a/b", "a\\b",
                            "c:x", ".", ".."})
        EXPECT_EQ(1, vuvod_name_check(bad)) << bad;
    // The longest accepted name has 127 characters; one more is refused.
    EXPECT_EQ(0, vuvod_name_check(std::string(127, 'a').c_str()));
    EXPECT_EQ(1, vuvod_name_check(std::string(128, 'a').c_str()));
}

}  // namespace
