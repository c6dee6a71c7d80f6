// The statistics report, alternative names and the preparation history of
// spectra-base entries.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "buckets/bucket_data_sets.h"
#include "common/temp_dir.h"
#include "data/cpress_lib.h"
#include "data/fb_lib.h"
#include "data/vuvod_records.h"
#include "forms/edit_vexa.h"
#include "forms/forms_fixture.h"
#include "viewer/model/Viewer_history.h"
#include "vuvod/ref_spectrum_fixture.h"
#include "vuvod/vuvod_lib.h"
#include "vuvod/vuvod_maint.h"
#include "vuvod/vuvod_store.h"

namespace fs = std::filesystem;

namespace {

using namespace forms_test;
using vexa_test::read_file;

// Fixture for the statistics, names, history and molecule tests. The boxes a call shows are
// answered from steps queued with push beforehand, and their texts are read back afterwards
// through last_box.
class InfoCommandTest : public FormsTest {
protected:
    // A compressed 1D spectrum of n points at <base>/<relative folder>/<name>.
    std::string spectrum(const std::string& folder, int n, const char* name = "1r.cpr") {
        // n must be at least 11, because the point at index 10 is set without a check.
        std::vector<std::int32_t> points(static_cast<std::size_t>(n), 0);
        points[10] = 1000;
        vuvod_test::write_compressed_1d(folder, points);
        // The writer names its file 1r.cpr, so another ending is obtained by renaming the finished
        // file, which leaves the content a valid compressed spectrum.
        if (std::string(name) != "1r.cpr") fs::rename(folder + "/1r.cpr", folder + "/" + name);
        return folder + "/" + name;
    }
    // Gives an empty string when no box was shown, so that a comparison fails cleanly instead of
    // calling back() on an empty list.
    std::string last_box() const { return shown().empty() ? std::string() : shown().back().text; }
};

TEST_F(InfoCommandTest, StatisticsCountCompressedSpectraByTheirExactEndings) {
    const std::string base = dir_.file("A");
    const std::string one = spectrum(base + "/ref/Glucose/1H", 16384);
    spectrum(base + "/ref/Valine/1H", 512, "1R.cpr");   // not a 1D ending
    spectrum(base + "/ref/Alanine/1H", 512, "1R.CPR");  // counted, its parameters unreadable
    // All three spectra are listed here, while the compounds file below names Glucose only. The
    // report still gives 3 compounds, so that number does not come from the compounds file.
    dir_.write("A/vuvod.contents", "./ref/Glucose/1H/1r.cpr\n./ref/Valine/1H/1R.cpr\n./ref/Alanine/1H/1R.CPR\n");
    dir_.write("A/vuvod.compounds", "Glucose                           1  0  0  0\n");
    VuvodStatistics t{};
    std::string text;
    ASSERT_EQ(vuvod_statistics_of_base(base.c_str(), &t, &text), 0);
    EXPECT_EQ(t.count_1d, 2);
    // Glucose alone accounts for 16384 points of 4 bytes, which is 65536 bytes. Only a lower bound
    // is checked because the parameters of the Alanine spectrum cannot be read.
    EXPECT_GE(t.original_1d, 65536.0);
    EXPECT_EQ(t.count_2d, 0);
    EXPECT_NE(text.find("compounds              :   3\n\n"), std::string::npos) << text;
    EXPECT_NE(text.find("compressed 1D spectra  :   2  (total size =  0.00 Mb, originally   0.1 Mb)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("list of compounds                (1D 2D MOL)\n\nGlucose"), std::string::npos) << text;
    // The compressed size is the sum of the two counted files; the Valine file with the ending
    // 1R.cpr adds nothing.
    EXPECT_DOUBLE_EQ(t.size_1d, static_cast<double>(fs::file_size(one) + fs::file_size(base + "/ref/Alanine/1H/1R.CPR")));

    // The answer has to be queued before the call, since the error box is shown and answered
    // inside it.
    push({plat::step_answer(plat::BoxResult::Ok)});
    EXPECT_EQ(vuvod_statistics_of_base(dir_.file("empty").c_str(), &t, &text), -1);
    EXPECT_EQ(last_box(), "Error : " + dir_.file("empty") + " does not exist.");
}

TEST_F(InfoCommandTest, EditedNamesDropEmptyDuplicateAndPunctuationFields) {
    const std::string base = dir_.file("A");
    fs::create_directories(base + "/ref/Glucose");
    auto form = std::make_unique<AlternativeNames>();
    // Of the six fields two survive. The second Dextrose is a duplicate, the blank field and the
    // one made of punctuation carry no name, and Glucose repeats the name of the compound itself.
    const char* fields[] = {"Dextrose", "", "Dextrose", "--;;", "Glucose", "Grape sugar"};
    for (std::size_t i = 0; i < std::size(fields); ++i) std::snprintf(form->alternatives[i], kAlternativeNameSize, "%s", fields[i]);
    ASSERT_EQ(vuvod_save_alternative_names(base.c_str(), "Glucose", form.get()), 0);
    EXPECT_EQ(read_file(base + "/ref/Glucose/compound_names"), "Dextrose\nGrape sugar\n");

    // A folder where the name file belongs cannot be replaced.
    fs::remove(base + "/ref/Glucose/compound_names");
    // The inner folder x keeps compound_names from being empty, so a plain remove of it fails as
    // well.
    fs::create_directories(base + "/ref/Glucose/compound_names/x");
    push({plat::step_answer(plat::BoxResult::Ok)});
    EXPECT_EQ(vuvod_save_alternative_names(base.c_str(), "Glucose", form.get()), -1);
    EXPECT_EQ(last_box(), "could not save compound names to disk");
}

// Tells three outcomes apart: -1 means the viewer function was not called, -2 that it was called
// without a history or with another verbose value than 1, and anything else is the number of
// commands received.
int g_shown_count = -1;
int record_history(const SpectrumHeader*, const CommandHistory* history, int verbose) {
    g_shown_count = verbose == 1 && history ? history->count : -2;
    return 0;
}

TEST_F(InfoCommandTest, HistoryOfASpectrumGoesToTheViewerOrIsReportedMissing) {
    const std::string path = spectrum(dir_.file("A/ref/Glucose/1H"), 64);
    // Reset here because a global keeps its value when the test is repeated in the same process.
    g_shown_count = -1;
    push({plat::step_answer(plat::BoxResult::Ok)});
    EXPECT_EQ(vuvod_show_history_of(path.c_str(), record_history), -1);
    EXPECT_EQ(last_box(), "No preparation command history available for selected spectrum");
    EXPECT_EQ(g_shown_count, -1);

    CommandHistory history;
    ASSERT_EQ(append_command_history(&history, "PREP_BASELINE", "MODE=1"), 0);
    // The history is written under the name 1r, without the .cpr ending, and is then found through
    // the path of the compressed file.
    ASSERT_EQ(write_command_history("t", "v", dir_.file("A/ref/Glucose/1H/1r").c_str(), &history), 0);
    EXPECT_EQ(vuvod_show_history_of(path.c_str(), record_history), 0);
    EXPECT_EQ(g_shown_count, 1);
}

TEST_F(InfoCommandTest, MoleculeRemovalRebuildsTheLastBaseAndCountsFailures) {
    const std::string a = dir_.file("A"), b = dir_.file("B");
    // The first two files exist in different bases and the third was never created, which gives
    // one failure in a list of three.
    std::vector<std::string> paths = {dir_.write("A/ref/Glucose/Glucose.mol", "m"), dir_.write("B/ref/Valine/Valine.mol", "m"),
                                      dir_.file("B/ref/Gone/Gone.mol")};
    dir_.write("A/vuvod.contents", "./ref/Glucose/Glucose.mol\n");
    dir_.write("B/vuvod.contents", "./ref/Valine/Valine.mol\n");
    std::vector<char*> list;
    // The list points into the strings of paths, so paths must not be changed or resized while the
    // list is in use.
    for (std::string& p : paths) list.push_back(p.data());
    list.push_back(nullptr);
    push({plat::step_answer(plat::BoxResult::Ok)});
    // One failure makes the whole call return -1, yet the loop does not stop or undo anything:
    // both existing files are gone afterwards.
    EXPECT_EQ(vuvod_remove_molecule_files(list.data(), 3), -1);
    EXPECT_EQ(last_box(), "1 molecule files could not be removed");
    EXPECT_FALSE(fs::exists(paths[0]));
    EXPECT_FALSE(fs::exists(paths[1]));
    EXPECT_EQ(read_file(b + "/vuvod.contents"), "");                             // rebuilt
    // The last path of the list lies in B, so B is rebuilt even though that very file could not be
    // removed. A keeps a line for a molecule that no longer exists until its own contents are
    // built.
    EXPECT_EQ(read_file(a + "/vuvod.contents"), "./ref/Glucose/Glucose.mol\n");  // only the last base
}

TEST_F(InfoCommandTest, AnSdFileOfSeveralMoleculesAsksOnceAndIsCopiedWhole) {
    // Three records of one atom each, closed by $$$$ as the SD format requires; that separator is
    // what makes the file count as several molecules.
    std::string sd;
    for (const char* name : {"one", "two", "three"})
        sd += std::string(name) + "\n  test\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n"
              "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\nM  END\n$$$$\n";
    const std::string file = dir_.write("three.sdf", sd);
    fs::create_directories(dir_.file("A/ref/Glucose"));
    push({plat::step_answer(plat::BoxResult::No)});
    EXPECT_FALSE(vuvod_confirm_sd_import(file.c_str()));
    push({plat::step_answer(plat::BoxResult::Yes)});
    EXPECT_TRUE(vuvod_confirm_sd_import(file.c_str()));
    // Two calls have shown two boxes, so the question comes once per file and not once per
    // molecule.
    EXPECT_EQ(shown().size(), 2u);
    EXPECT_TRUE(vuvod_confirm_sd_import(dir_.write("one.mol", "x").c_str()));  // no question
    std::string error;
    ASSERT_EQ(vuvod_import_molfile(dir_.file("A").c_str(), "Glucose", file.c_str(), &error), 0) << error;
    std::string copied;
    // The name given to the stored copy is not assumed. The loop keeps the text of the last file
    // it meets, which is enough because the folder was empty before the import.
    for (const auto& e : fs::directory_iterator(dir_.file("A/ref/Glucose"))) copied = read_file(e.path().string());
    EXPECT_EQ(copied, sd);
}

}  // namespace
