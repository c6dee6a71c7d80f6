// Imports into a spectra base: the mass-spectrometry library text, HMDB
// metabocards (cards from a template, InChIs of the fixture molecules
// computed by the InChI library) and keys from attribute tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "chemistry/mol_inchi.h"
#include "common/temp_dir.h"
#include "data/io_title.h"
#include "data/services.h"
#include "peaks/Viewer_peak.h"
#include "data/ms_records.h"
#include "forms/forms_fixture.h"
#include "vuvod/vuvod_import.h"
#include "vuvod/vuvod_keys.h"
#include "vuvod/vuvod_lib.h"

namespace fs = std::filesystem;

namespace {

using namespace forms_test;
using vexa_test::read_file;

constexpr char kEthanolMol[] =
    "\n  test\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.5000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    2.0000    1.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\n  2  3  1  0\nM  END\n";
// Differs from the ethanol block in the last atom alone, so an import that matched by anything
// coarser than the structure could mix up the two compounds.
constexpr char kPropaneMol[] =
    "\n  test\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.5000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    2.0000    1.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\n  2  3  1  0\nM  END\n";

// Sets up a base "A" with two compounds: EtOH with molecule and one spectrum, Propane with its
// molecule alone. The tests feed text files to the imports and then read what was written into
// that base.
class ImportTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        // The mass spectra are stored with their peak lists.
        DataServices table = data_services_registered();
        // The registered table is shared by the whole process, so the old one is kept for TearDown
        // to put back.
        old_data_ = table;
        table.write_peak_list_file = &write_peak_list_file;
        data_services_register(table);
        base_ = dir_.file("A");
        dir_.write("A/ref/EtOH/EtOH.mol", kEthanolMol);
        dir_.write("A/ref/EtOH/1H/1r.cpr", "x");
        dir_.write("A/ref/Propane/Propane.mol", kPropaneMol);
        // Two molecules and one spectrum. The imports need the index files of the base, and a
        // failed build would make the later checks meaningless.
        ASSERT_GE(vuvod_build_contents(base_.c_str(), 0), 3);
        std::string message;
        // Computed here rather than written out, so the cards carry the InChI that belongs to this
        // very molecule file.
        ASSERT_EQ(inchi_from_molfile((base_ + "/ref/EtOH/EtOH.mol").c_str(), &ethanol_, nullptr, &message), 0) << message;
    }
    // One card: its sections as header / value pairs, a value "" leaves the
    // header as the last line of the file when last is set.
    std::string card(const std::string& id, const std::vector<std::pair<std::string, std::string>>& sections,
                     bool end = true) const {
        std::string t = "#BEGIN_METABOCARD\nBeginning of HMDB" + id + "\n";
        // A filled section becomes header, value and a blank line. An empty value leaves the bare
        // header, so with end set to false the file stops right after it.
        for (const auto& [header, value] : sections) t += header + "\n" + value + (value.empty() ? "" : "\n\n");
        if (end) t += "End of HMDB" + id + "\n";
        return t;
    }
    // Runs the information import over text with the flags set.
    int info_run(const std::string& text, std::vector<int> flags, std::string* errors = nullptr) {
        const std::string input = dir_.write("cards.txt", text);
        HmdbInfoSettings s{};
        // Each number is used as an index into the flags array, so tests must pass valid ones;
        // flags not named stay 0.
        for (int f : flags) s.flags[f] = 1;
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> e(std::fopen(dir_.file("errors.txt").c_str(), "w"), std::fclose);
        const int result = hmdb_import_info_run(e.get(), input.c_str(), base_.c_str(), s);
        // Closing the file writes out what is still buffered. Reading it back before this could
        // miss messages.
        e.reset();
        if (errors) *errors = read_file(dir_.file("errors.txt"));
        return result;
    }
    void TearDown() override {
        // Restored before the base class cleans up, so later tests do not see the replaced peak
        // list writer.
        data_services_register(old_data_);
        FormsTest::TearDown();
    }
    std::string base_, ethanol_;
    DataServices old_data_{};
};

TEST_F(ImportTest, LibraryBlocksBecomeMassSpectraFoldersOfTheirCompounds) {
    // Five blocks, of which two are good. The third has no colon after "Name", the fourth a name
    // that climbs out of the base, and the fifth no peaks. They must be dropped without stopping
    // the import.
    const std::string lib = dir_.write("lib.txt",
                                       "Name: Caffeine\nIonPolarity: Positive\nMSMS: 2\nPreIon: 195.08765\n"
                                       "ProdIon: 138.06619\nNum Peaks: 2\n138.0662 100\n110.0713 40\n"
                                       "Name: Theobromine  # a remark\nProdIon: 181.072\nNum Peaks: 1\n181.072 100\n"
                                       "Name\nProdIon: 5\nNum Peaks: 1\n5 1\n"
                                       "Name: ../../escape\nNum Peaks: 1\n5 1\n"
                                       "Name: Orphan\nProdIon: 1.0\n");
    // Each import reports through message boxes, and the answers have to be queued before the
    // call.
    push({plat::step_answer(plat::BoxResult::Ok), plat::step_answer(plat::BoxResult::Ok)});
    EXPECT_EQ(vuvod_lib_import(lib.c_str(), base_.c_str()), 2);
    // A positive second-level spectrum is named by its sign, the product ion and the precursor in
    // parentheses.
    EXPECT_TRUE(fs::is_directory(base_ + "/ref/Caffeine/MS+138.06619(195.08765)"));
    // Masses get five decimals, so 181.072 becomes 181.07200. The minus sign also shows that the
    // positive polarity of the Caffeine block before it was not carried over.
    EXPECT_TRUE(fs::is_directory(base_ + "/ref/Theobromine/MS-181.07200"));  // no polarity, no MSMS
    EXPECT_FALSE(fs::exists(base_ + "/ref/Orphan"));
    EXPECT_FALSE(fs::exists(dir_.file("escape")));
    // This is where the block without a compound name would have ended up.
    EXPECT_FALSE(fs::exists(base_ + "/ref/MS-5.00000"));
    EXPECT_TRUE(fs::exists(base_ + "/ref/Caffeine/MS+138.06619(195.08765)/1rm"));
    // The imported compounds reach the compound list beside the ones there before.
    std::vector<char*> names(16);
    std::vector<char> storage(16 * 200);
    ASSERT_EQ(vuvod_compound_list(base_.c_str(), names, storage, 15), 4);
    std::vector<std::string> listed;
    // Entries are whole lines of the compound list, so each is cut at its first blank to get the
    // name.
    for (int i = 0; i < 4; ++i) listed.push_back(std::string(names[i]).substr(0, std::string(names[i]).find(' ')));
    EXPECT_EQ(listed, (std::vector<std::string>{"EtOH", "Propane", "Caffeine", "Theobromine"}));
    // The single 1 in the last column is the imported mass spectrum; Caffeine has no other spectra
    // and no molecule here.
    EXPECT_NE(std::string(names[2]).find(" 0  0  0  1"), std::string::npos) << names[2];

    MsLibraryEntry e;
    e.compound = "x";
    e.polarity = '+';
    e.ms_level = 3;
    // The defaults after a reset are level 1 and negative polarity, the ones a block gets when it
    // does not state them.
    ms_entry_reset(&e);
    EXPECT_EQ(e.ms_level, 1);
    EXPECT_EQ(e.polarity, '-');
    EXPECT_TRUE(e.compound.empty());

    push({plat::step_answer(plat::BoxResult::Ok)});
    EXPECT_EQ(vuvod_lib_import(dir_.write("empty.txt", "").c_str(), base_.c_str()), -1);
    EXPECT_EQ(shown().back().text, "file is empty or does not exist");
}

TEST_F(ImportTest, InformationImportKeepsOneHmdbBlockAndAddsTheNames) {
    dir_.write("A/ref/EtOH/info", "My own notes\n");
    const std::string text = card("00108", {{"# Common_Name:", "Ethanol"},
                                            {"# Synonyms:", "alcohol; ethyl alcohol;; spirit"},
                                            {"# InChI:", ethanol_},
                                            {"# State:", "Liquid"},
                                            {"# Melting_Point:", "Not Available"},
                                            {"# Pathway_Names:", "Glycolysis; Fermentation"}});
    // Run twice on purpose: the second run has to replace the imported block, not append another,
    // and must not add the names again.
    ASSERT_EQ(info_run(text, {5, 3, 7, kHmdbFlagNames}), 0);
    ASSERT_EQ(info_run(text, {5, 3, 7, kHmdbFlagNames}), 0);
    // The user's own notes stay in front. The melting point is left out because its value is "Not
    // Available". The pathways are split at the semicolon, and the second keeps its leading blank.
    EXPECT_EQ(read_file(base_ + "/ref/EtOH/info"),
              "My own notes\n\nInformation imported from HMDB\n# State: Liquid\n# Pathway_Names:\nGlycolysis\n"
              " Fermentation\n");
    // The common name comes first, then the synonyms, trimmed this time. The empty one between two
    // semicolons is skipped.
    EXPECT_EQ(read_file(base_ + "/ref/EtOH/compound_names"), "Ethanol\nalcohol\nethyl alcohol\nspirit\n");
    EXPECT_FALSE(fs::exists(base_ + "/ref/Propane/info"));

    // Flag 35 replaces the whole file.
    ASSERT_EQ(info_run(text, {5, kHmdbFlagReplace}), 0);
    // The own notes and the pathways of the earlier runs are gone, since this run selects the
    // state alone.
    EXPECT_EQ(read_file(base_ + "/ref/EtOH/info"), "Information imported from HMDB\n# State: Liquid\n");
}

TEST_F(ImportTest, UnmatchedCardsChangeNothingAndTruncatedCardsFail) {
    // The InChI of methane, which no compound of the base has. That is not an error: the run
    // answers 0 and writes nothing.
    const std::string other = card("00999", {{"# InChI:", "InChI=1S/CH4/h1H4"}, {"# State:", "Gas"}});
    EXPECT_EQ(info_run(other, {5, kHmdbFlagNames}), 0);
    EXPECT_FALSE(fs::exists(base_ + "/ref/EtOH/info"));
    EXPECT_FALSE(fs::exists(base_ + "/ref/EtOH/compound_names"));
    // The value of these headers stands on the next line. When the file ends first, the run has to
    // fail instead of using an empty or old value.
    for (const char* header : {"# InChI:", "# Common_Name:", "# Synonyms:"}) {
        const std::string cut = card("00108", {{header, ""}}, false);
        EXPECT_EQ(info_run(cut, {5}), -1) << header;
    }
}

TEST_F(ImportTest, KeysFromHmdbWarnAboutLongValuesAndKeepUnknownOnes) {
    // Longer than a key value may be: 510 of the 600 characters are kept and a warning is written,
    // but the import goes on.
    const std::string pathway(600, 'p');
    const std::string input = dir_.write(
        "cards.txt", card("00108", {{"# InChI:", ethanol_},
                                    {"# Pathway_Names:", pathway},
                                    {"# Tissue_Location:", "Not Available"},
                                    {"# Biofluid_Location:", "Blood; Urine"}}));
    HmdbKeySettings s{};
    for (int& f : s.flags) f = 1;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> e(std::fopen(dir_.file("errors.txt").c_str(), "w"), std::fclose);
    EXPECT_EQ(hmdb_import_keys_run(e.get(), input.c_str(), base_.c_str(), s), 1);
    e.reset();
    EXPECT_EQ(read_file(dir_.file("errors.txt")), "warning: 00108: Pathway key to long\n");
    std::string keys_file;
    ASSERT_EQ(user_keys_path((base_ + "/ref/EtOH/1H/1r.cpr").c_str(), &keys_file), 0);
    std::vector<std::string> names, values;
    read_user_keys_file(keys_file.c_str(), nullptr, &names, &values);
    const auto value_of = [&](const std::string& key) {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == key) return values[i];
        return std::string("<none>");
    };
    EXPECT_EQ(value_of("KEY_PATHWAY"), std::string(510, 'p'));
    // Here "Not Available" is stored as "unknown", whereas the information import leaves such a
    // section out.
    EXPECT_EQ(value_of("KEY_TISSUE"), "unknown");
    // A semicolon ends a key in the index files, so inside a value it is replaced by a bar.
    EXPECT_EQ(value_of("KEY_BIOFLUID"), "Blood| Urine");
    // The keys also have to reach the contents file, not just the key file beside the spectrum.
    EXPECT_NE(read_file(base_ + "/vuvod.contents").find("KEY_PATHWAY="), std::string::npos);
}

TEST_F(ImportTest, AttributeTableKeysGoToTheSpectraOfTheRowsCompounds) {
    AttributeTable t;
    t.attribute_count = 2;
    t.row_count = 2;
    t.names = {"solvent", "origin"};
    t.row_names = {"EtOH", "Missing"};
    // Cells run row by row: the first two belong to EtOH, the last two to the row without a
    // compound in the base.
    t.cells = {"D2O;H2O", "lab\nnote", "CDCl3", "x"};
    ASSERT_EQ(vuvod_keys_from_table(&t, {0, 1}, base_.c_str()), 0);
    std::string keys_file;
    ASSERT_EQ(user_keys_path((base_ + "/ref/EtOH/1H/1r.cpr").c_str(), &keys_file), 0);
    // The semicolon inside the value became a bar. The cell with a line break gives no key, and
    // the row "Missing" is passed over while the call still succeeds.
    EXPECT_EQ(read_file(keys_file), "KEY_solvent=D2O|H2O;\n");

    // Header texts that cannot stand as key names are refused.
    t.names = {"sol=vent", "origin"};
    push({plat::step_answer(plat::BoxResult::Ok)});
    EXPECT_EQ(vuvod_keys_from_table(&t, {0}, base_.c_str()), -1);
    t.names = {"solvent", "origin"};
    // One unknown row is tolerated above, but when no row matches a compound the import fails and
    // tells the user.
    t.row_names = {"Nobody", "Missing"};
    push({plat::step_answer(plat::BoxResult::Ok)});
    EXPECT_EQ(vuvod_keys_from_table(&t, {0}, base_.c_str()), -1);
    EXPECT_EQ(shown().back().text,
              "First column of attribute table and compound\nnames of target spectra base do not match.\nNo keys "
              "imported");
}

}  // namespace
