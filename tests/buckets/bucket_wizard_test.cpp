// The table calculation wizard with scripted answers under the viewer's
// services: a new 1D table of three copies of the example data set, its
// recalculation with wider buckets, and the round trip through export and
// import; the parameter pages' settings and checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bucket_fixture.h"
#include "buckets/bucket_export.h"
#include "buckets/bucket_folder.h"
#include "buckets/bucket_pages.h"
#include "buckets/bucket_pars.h"
#include "buckets/bucket_table.h"
#include "buckets/bucket_wizard.h"
#include "common/temp_dir.h"
#include "data/dump_lib.h"
#include "forms/forms_fixture.h"
#include "patterns/pattern.h"
#include "toolkit/WDialog.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer_startup.h"

namespace {

using bucket_test::BucketTest;
using forms_test::check;
namespace fs = std::filesystem;

plat::ScriptStep next() { return plat::step_click("Next >"); }
plat::ScriptStep ok() { return plat::step_click("OK"); }

// The first field of the open form of the given type.
int field_of_type(const DialogRecord* d, int type) {
    // The lowest matching index wins. Without a match the result is -1, which a caller must rule
    // out before casting to std::size_t, since the cast turns it into a huge index.
    for (std::size_t i = 0; i < d->field_table.size(); ++i)
        if (d->field_table[i].type == type) return static_cast<int>(i);
    return -1;
}

// The title is captured by value because the step runs later, when a form is open, and the
// caller's argument may be gone by then.
plat::ScriptStep expect_title(const std::string& title) {
    return check([title](DialogRecord* d) { EXPECT_EQ(forms_test::title(d), title); });
}

// Clicks choice k of the radio group of field i.
plat::ScriptStep pick_choice(int field_index, int choice) {
    return check([field_index, choice](DialogRecord* d) {
        const auto& buttons = d->radio_buttons[static_cast<std::size_t>(field_index)];
        // ASSERT_LT returns from this lambda alone: a missing choice skips the click and marks the
        // test as failed, while the remaining steps still run.
        ASSERT_LT(static_cast<std::size_t>(choice), buttons.size());
        plat::button_click(buttons[static_cast<std::size_t>(choice)]);
    });
}

// The new table is shown in the text window when it is made.
plat::ScriptStep close_table_display() {
    return plat::step_run([](const plat::ScriptContext& c) {
        EXPECT_EQ(c.title, "File Display");
        // The inner lambda is called on the spot, so post receives a finished Close message and
        // the reference to c is not kept beyond this statement.
        plat::post(c.window, [&] {
            plat::Message m;
            m.code = plat::Msg::Close;
            m.window = c.window;
            return m;
        }());
    });
}

// atof gives 0.0 for text that does not start with a number, so an empty field reads as 0.0 here.
double field_value(const DialogRecord* d, int i) { return std::atof(forms_test::text_of(d, i).c_str()); }

// Each test starts with the viewer's services registered and batch mode cleared, and ends with the
// wizard mode off. Tests that call the page functions directly may therefore switch the wizard
// mode on without handing it to the next test.
class BucketWizardTest : public BucketTest {
protected:
    void SetUp() override {
        BucketTest::SetUp();
        viewer_register_services();
        bucket_clear_batch_mode();
    }
    // This undoes the AppWizardOn of the tests that use it, before the base fixture is taken down.
    void TearDown() override {
        AppWizardOff();
        BucketTest::TearDown();
    }

    // Three copies of the example 1D data set and a file list of them.
    std::string example_list() {
        // The list is plain text: a FILELIST line, one spectrum path a line, and END. The paths
        // also go to spectra_ in the same order, which the recalculation test relies on when it
        // compares path k of the table with spectra_[k].
        std::string text = "FILELIST\n";
        for (int k = 1; k <= 3; ++k) {
            const fs::path to = fs::path(dir_.path()) / ("copy" + std::to_string(k));
            fs::copy(fs::path(VEXA_SHARE_DIR) / "example" / "nmr_1d", to, fs::copy_options::recursive);
            spectra_.push_back((to / "10/pdata/1/1r").string());
            text += spectra_.back() + "\n";
        }
        text += "END\n";
        return dir_.write("filelist.txt", text);
    }

    // The steps of a new 1D rectangular table over 9.5 .. 0.5 ppm in 0.5 ppm
    // buckets into folder.
    std::vector<plat::ScriptStep> new_table_steps(const std::string& list, const std::string& folder) {
        // The steps have to stand in the order in which the wizard opens its forms and boxes,
        // since each one acts on what is open at that moment. A page added to or removed from the
        // wizard needs the same change here.
        std::vector<plat::ScriptStep> s = {expect_title("Spectroscopy and Bucket method"), next(),
                                           check([](DialogRecord* d) {
                                               // First use: 10.0 .. 0.0 ppm in 1.0 ppm buckets.
                                               EXPECT_EQ(forms_test::title(d), "Bucket 1D");
                                               EXPECT_DOUBLE_EQ(field_value(d, 0), 10.0);
                                               EXPECT_DOUBLE_EQ(field_value(d, 1), 0.0);
                                               EXPECT_DOUBLE_EQ(field_value(d, 2), 1.0);
                                           })};
        // retype yields several steps for one field, so they are spliced in one after the other.
        // The typed values give (9.5 - 0.5) / 0.5 = 18 buckets, the count behind the file size
        // checked in the first test.
        for (auto& v : {forms_test::retype(0, "9.5"), forms_test::retype(1, "0.5"), forms_test::retype(2, "0.5")})
            s.insert(s.end(), v.begin(), v.end());
        s.push_back(next());
        s.push_back(expect_title("select output directory for bucket table"));
        s.push_back(forms_test::set_text(0, folder));
        s.push_back(next());
        // The spectra: the file list through the data source form.
        s.push_back(pick_choice(0, 3));  // "Zanthe input file ": a FILELIST file
        s.push_back(ok());
        // The path is captured by value because this function has returned by the time the step
        // runs. The file field may be of the open or the save type; the open type is taken when
        // both are there.
        s.push_back(check([list](DialogRecord* d) {
            const int f = field_of_type(d, kDialogFileOpen) >= 0 ? field_of_type(d, kDialogFileOpen)
                                                                  : field_of_type(d, kDialogFileSave);
            ASSERT_GE(f, 0);
            ButtonTextSet(d->controls[static_cast<std::size_t>(f)], list.c_str());
        }));
        s.push_back(ok());
        // Answering No ends the collecting of spectra; one file list has already brought in all
        // three.
        s.push_back(plat::step_answer(plat::BoxResult::No));  // "select next"
        s.push_back(close_table_display());
        return s;
    }

    // Paths of the copied spectra in the order of the file list, filled by example_list.
    std::vector<std::string> spectra_;
};

// One test carries the whole chain because each stage feeds the next: the folder made first is the
// source of the recalculation, and the recalculated table is what gets exported and compared after
// import.
TEST_F(BucketWizardTest, NewTableThenRecalculationThenExportAndImport) {
    const std::string list = example_list();
    const std::string folder = dir_.file("tables/first");
    // The script is queued before the call because the forms open and are answered inside
    // calc_bucket_table, which returns when the wizard is finished.
    plat::script_push(new_table_steps(list, folder));
    DataLocation location;
    // The second argument selects the start of the wizard: 0 begins with the method page for a new
    // table, 1 with the "Recalculate" page.
    ASSERT_EQ(calc_bucket_table(&location, 0), 0);
    EXPECT_EQ(std::string(location.current_folder), folder);
    for (const char* name : {"bucket_table", "bucket_table.pars", "bucket_description"})
        EXPECT_TRUE(fs::exists(folder + "/" + name)) << name;
    // One record of 152 bytes for each of the 18 buckets, 2736 bytes in all. A change to the size
    // of the stored record shows up here.
    EXPECT_EQ(fs::file_size(folder + "/bucket_description"), 18u * 152u);
    EXPECT_NE(vexa_test::read_file(file_history_path()).find(folder), std::string::npos);
    EXPECT_NE(vexa_test::read_file(folder + "/history").find("New bucket table created"), std::string::npos);
    // The numbers start at -1, which is not among the expected values, so one that was not read
    // cannot pass for a stored 0 or 1.
    int six[6] = {-1, -1, -1, -1, -1, -1};
    ASSERT_EQ(settings_load(kBucketWizardKey, "%d %d %d %d %d %d", &six[0], &six[1], &six[2], &six[3], &six[4],
                            &six[5]),
              0);
    EXPECT_EQ((std::vector<int>(six, six + 6)), (std::vector<int>{0, 0, 0, 0, 0, 1}));
    // First-use values kept by the page: scale mode 0, multiplier 1.0.
    float v[9] = {};
    // v is indexed by position in the format. Positions 6 and 7 are the two %d, which go to
    // integration and scale, so v[6] and v[7] stay unused and the multiplier lands in v[8].
    int integration = -1, scale = -1;
    ASSERT_EQ(settings_load("bucket2D_pars", "%f %f %f %f %f %f %d %d %f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                            &integration, &scale, &v[8]),
              0);
    EXPECT_EQ(scale, 0);
    EXPECT_EQ(v[8], 1.0f);
    // The bucket width typed on the page. 0.5 has an exact binary form, so it survives the trip
    // through text and can be compared for equality.
    EXPECT_EQ(v[4], 0.5f);

    // Recalculation of that folder with 1.0 ppm buckets: the spectra and ids stay.
    const std::string second = dir_.file("tables/second");
    // There are no steps for choosing spectra in this script, unlike in new_table_steps: a
    // recalculation takes them from the table in the given folder. The result goes to a second
    // folder, so the first table stays as it was.
    std::vector<plat::ScriptStep> s = {expect_title("Recalculate"),
                                       check([](DialogRecord* d) {
                                           // The stored choice is preselected.
                                           EXPECT_EQ(forms_test::checked_choice(d, 3), 0);
                                       }),
                                       forms_test::set_text(1, folder), next(),
                                       expect_title("Spectroscopy and Bucket method"), next(),
                                       check([](DialogRecord* d) {
                                           // The table's own parameters.
                                           EXPECT_DOUBLE_EQ(field_value(d, 0), 9.5);
                                           EXPECT_DOUBLE_EQ(field_value(d, 2), 0.5);
                                       })};
    // Only the width changes. The range stays 9.5 .. 0.5, so the new table must have 9.0 / 1.0 = 9
    // buckets, half of the first one's 18.
    for (auto& step : forms_test::retype(2, "1.0")) s.push_back(step);
    s.push_back(next());
    s.push_back(forms_test::set_text(0, second));
    s.push_back(next());
    s.push_back(close_table_display());
    plat::script_push(std::move(s));
    DataLocation recalculated;
    ASSERT_EQ(calc_bucket_table(&recalculated, 1), 0);
    auto t = bucket_table_new();
    // read_bucket_table finds the files through the table's own location, so that has to be set
    // before the read.
    io_location_copy(&t->location, &recalculated);
    ASSERT_EQ(read_bucket_table(t.get()), 0);
    EXPECT_EQ(t->nBuckets, 9);
    // This is an ASSERT because the loop below indexes the paths and ids by spectrum; a smaller
    // count would read past their ends.
    ASSERT_EQ(t->nSpectra, 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_STREQ(t->spectrumPaths[static_cast<std::size_t>(k)], spectra_[static_cast<std::size_t>(k)].c_str());
        // The third attribute column holds the spectrum ids, which count from 1: spectra 0, 1 and
        // 2 carry 1, 2 and 3.
        EXPECT_EQ(t->attributes->values[2][static_cast<std::size_t>(k)], k + 1);
    }
    const std::string history = vexa_test::read_file(second + "/history");
    // The search is literal, so the spelling here must equal the message written to the history,
    // letter for letter.
    EXPECT_NE(history.find("Bucket table recalcuated"), std::string::npos);
    EXPECT_NE(history.find("New bucket table created"), std::string::npos);

    // Export (tab-separated, a spectrum a line) and import give the same values.
    const std::string exported = dir_.file("export.txt");
    // The stored settings fill in the export and import forms beforehand, so the script can
    // confirm them with OK and type nothing. Both sides name the same file, which makes the import
    // read what the export wrote.
    settings_save("bucket_outfile", "%s", exported.c_str());
    settings_save("bucket_outformat", "%d %d %d %d", 2, 0, 0, static_cast<int>('\t'));
    settings_save("attribute_table_fname", "%s %d %d %d", exported.c_str(), 1, 0, 0);
    // One script is queued for both calls, the export and the import that follows it.
    plat::script_push({ok(), ok(), plat::step_answer(plat::BoxResult::No)});
    ASSERT_EQ(export_bucket_table(t.get()), 0);
    auto back = bucket_table_new();
    ASSERT_EQ(import_bucket_table(back.get()), 0);
    // Both counts must hold before the loop below reads bucket values by spectrum and bucket
    // index.
    ASSERT_EQ(back->nSpectra, 3);
    ASSERT_EQ(back->nBuckets, 9);
    // The tolerance of 5e-9 is half a unit in the eighth decimal place, which leaves room for the
    // rounding of values written as text.
    for (int s2 = 0; s2 < 3; ++s2)
        for (int b = 0; b < 9; ++b)
            EXPECT_NEAR(bucket_value(back.get(), s2, b), bucket_value(t.get(), s2, b), 5e-9) << s2 << " " << b;
}

// A stored table of one spectrum (1D or 2D, rectangular) in folder.
void store_source_table(const std::string& folder, int dimension, const std::string& spectrum) {
    // A failed ASSERT in here returns from this helper and not from the test that called it; the
    // test then goes on with a folder that lacks some of the files.
    auto t = bucket_table_new();
    t->nSpectra = 1;
    t->nBuckets = 2;
    // The array sizes come from nSpectra and nBuckets, so both are set before this call.
    ASSERT_EQ(bucket_table_alloc_arrays(t.get()), 0);
    bucket_set_kind_defaults(t.get(), dimension == 2 ? 1 : 0);
    BucketParams& b = *t->b;
    // The range and width are set after the kind's defaults, which would otherwise overwrite them.
    // 10.0 .. 0.0 in steps of 5.0 makes two buckets.
    b.from[0] = b.from[1] = 10.0f;
    b.to[0] = b.to[1] = 0.0f;
    b.height = b.width = 5.0f;
    b.nBuckets1 = 2;
    b.nBuckets2 = dimension == 2 ? 2 : 0;
    fs::create_directories(folder);
    const char* paths[1] = {spectrum.c_str()};
    std::int32_t ids[1] = {1};
    ASSERT_EQ(write_bucket_pars(t.get(), (folder + "/bucket_table").c_str(), paths, ids, nullptr, 1, 2, 0), 0);
    // The table itself is written by hand beside its parameters. The heading holds the bucket
    // centres: 10.0 - 2.5 = 7.5 and 5.0 - 2.5 = 2.5. One spectrum line with two values follows.
    std::ofstream(folder + "/bucket_table") << "\"  \" \"7.5\" \"2.5\"\n\"s\" 1 1\n";
}

TEST_F(BucketWizardTest, RecalculationOffersRenamingAndSkipsTheMethodOf2dTables) {
    // Spectra that no longer exist: the renaming is offered first.
    const std::string gone = dir_.file("gone_table");
    // The spectrum path is never created, and that is what brings up the question about renaming.
    store_source_table(gone, 1, dir_.file("nowhere/10/pdata/1/1r"));
    plat::script_push({expect_title("Recalculate"), forms_test::set_text(1, gone), next(),
                       plat::step_answer(plat::BoxResult::No), expect_title("Spectroscopy and Bucket method"),
                       plat::step_click("Cancel")});
    DataLocation location;
    EXPECT_EQ(calc_bucket_table(&location, 1), -1);
    ASSERT_FALSE(shown().empty());
    bool asked = false;
    // The boxes are searched for the question, so others shown before or after it do not matter.
    for (const auto& r : shown()) asked = asked || r.text == "Files of bucket table do not exist, rename ?";
    EXPECT_TRUE(asked);

    // A 2D table: straight to its parameters.
    const std::string two = dir_.file("table_2d");
    // Here the spectrum file exists, so no answer to the renaming question is scripted. A single
    // byte is enough, because the test cancels on the parameter page.
    store_source_table(two, 2, dir_.write("here/10/pdata/1/2rr", "x"));
    plat::script_push({expect_title("Recalculate"), forms_test::set_text(1, two), next(),
                       expect_title("Bucket table 2D"), plat::step_click("Cancel")});
    EXPECT_EQ(calc_bucket_table(&location, 1), -1);
}

TEST_F(BucketWizardTest, CancelledPageGivesNoTable) {
    plat::script_push({expect_title("Spectroscopy and Bucket method"), plat::step_click("Cancel")});
    DataLocation location;
    EXPECT_EQ(calc_bucket_table(&location, 0), -1);
    // The && keeps a missing history file from being read. The check passes when there is no file,
    // and also when there is one without a table entry.
    EXPECT_FALSE(fs::exists(file_history_path()) &&
                 vexa_test::read_file(file_history_path()).find("Bucket table") != std::string::npos);
}

// With an empty selection the wizard neither makes a table nor ends. It returns to the parameter
// page, and from there "< Back" must still lead to the method page.
TEST_F(BucketWizardTest, NoSpectraGoesBackToTheParameterPage) {
    const std::string folder = dir_.file("tables/none");
    std::vector<plat::ScriptStep> s = {next()};
    for (auto& step : forms_test::retype(0, "9.0")) s.push_back(step);
    s.insert(s.end(), {next(), forms_test::set_text(0, folder), next(),
                       // No source chosen and no more: back to the parameters, which keep their values.
                       plat::step_click("Cancel"), plat::step_answer(plat::BoxResult::No),
                       check([](DialogRecord* d) {
                           EXPECT_EQ(forms_test::title(d), "Bucket 1D");
                           // 9.0 is the value typed before the source form was opened, not the
                           // first-use 10.0, so the page was not reset on the way back.
                           EXPECT_DOUBLE_EQ(field_value(d, 0), 9.0);
                       }),
                       plat::step_click("< Back"), expect_title("Spectroscopy and Bucket method"),
                       plat::step_click("Cancel")});
    plat::script_push(std::move(s));
    DataLocation location;
    EXPECT_EQ(calc_bucket_table(&location, 0), -1);
}

// The page functions report how the user left them: in these tests 0 ends the wizard, 2 goes on
// and 3 goes back. A width of 0 is answered with a message and 0, without showing the page again.
TEST_F(BucketWizardTest, TwoDimensionalWidthZeroEndsTheWizard) {
    auto t = bucket_table_new();
    bucket_set_kind_defaults(t.get(), 1);
    std::vector<plat::ScriptStep> s = {expect_title("Bucket table 2D")};
    for (auto& step : forms_test::retype(4, "0")) s.push_back(step);
    s.push_back(next());
    plat::script_push(std::move(s));
    // The pages are called here without calc_bucket_table, so the test switches the wizard mode on
    // itself; TearDown switches it off.
    AppWizardOn();
    Pattern* p = nullptr;
    EXPECT_EQ(bucket_nmr_pages(t.get(), &p, 0, nullptr, 1), 0);
    EXPECT_TRUE(shown_with("bucket width must be greater than '0'"));
    // Points and advanced bucketing of 2D tables go back.
    EXPECT_EQ(bucket_nmr_pages(t.get(), &p, 2, nullptr, 1), 3);
    EXPECT_TRUE(shown_with("pointwise bucketing of 2D NMR data not implemented yet"));
}

// The nine numbers are stored in the order the loader reads them: the first becomes from[0], the
// fifth the height, the eighth the scale mode and the ninth the multiplier. The stored 0.0 must
// come back as 1.0, while the others are taken as they are.
TEST_F(BucketWizardTest, StoredMultiplierZeroReadsAsOne) {
    settings_save("bucket2D_pars", "%f %f %f %f %f %f %d %d %f", 9.0, 1.0, 120.0, 100.0, 0.25, 1.0, 1, 2, 0.0);
    BucketParams b;
    b.dimension = 1;
    // Starting from -1 shows that the loader really sets the exclusion source. Neither it nor the
    // file name is among the nine numbers saved above, so 0 and "exclusions.txt" are what it gives
    // without a stored value.
    std::int32_t source = -1;
    char file[192] = {};
    bucket_nmr_settings_load(&b, &source, file, sizeof file, nullptr);
    EXPECT_EQ(b.multiplier, 1.0f);
    EXPECT_EQ(b.from[0], 9.0f);
    EXPECT_EQ(b.height, 0.25f);
    EXPECT_EQ(b.scaleMode, 2);
    EXPECT_EQ(source, 0);
    EXPECT_STREQ(file, "exclusions.txt");
}

TEST_F(BucketWizardTest, LcmsThresholdCheck) {
    // In the first case the maximum 200 lies below the minimum 500, so it is dropped and becomes
    // 0. In the second the minimum is 0, so 200 is kept and no warning appears.
    const struct {
        float min, max;
        bool warned;
        float max_after;
    } cases[] = {{500.0f, 200.0f, true, 0.0f}, {0.0f, 200.0f, false, 200.0f}};
    for (const auto& c : cases) {
        auto t = bucket_table_new();
        bucket_set_kind_defaults(t.get(), 2);
        t->b->trMin = c.min;
        t->b->trMax = c.max;
        t->b->scaleMode = 0;
        // The collected messages outlive one pass of the loop. Without clearing them the second
        // case would find the warning of the first.
        texts().clear();
        std::int32_t type = 0, source = 0;
        char list[192] = "filelist.txt", folder[192] = "/tmp";
        // The wizard mode is not switched on in this test, and the page is left with OK instead of
        // "Next >".
        plat::script_push({check([this](DialogRecord* d) {
                               // The table folder is the last folder field.
                               for (int i = static_cast<int>(d->field_table.size()) - 1; i >= 0; --i)
                                   if (d->field_table[static_cast<std::size_t>(i)].type == kDialogFolder) {
                                       // The loop runs backwards from the last field and stops at
                                       // the first folder field it meets, so an earlier folder
                                       // field keeps its text.
                                       ButtonTextSet(d->controls[static_cast<std::size_t>(i)],
                                                     dir_.file("lcms_table").c_str());
                                       break;
                                   }
                           }),
                           plat::step_click("OK")});
        const int r = bucket_lcms_pages(t.get(), &type, &source, list, folder, 0, nullptr, 0);
        EXPECT_EQ(r, 2);
        EXPECT_EQ(shown_with("Warning: max threshold (200.00) is lower than min threshold (500.00) !\nIt will be discarded."),
                  c.warned);
        EXPECT_EQ(t->b->trMax, c.max_after);
    }
}

// Saving from one table and loading into another checks that both functions agree on the order and
// the formats of the stored values. A field added to one of them has to be added to the other at
// the same place.
TEST_F(BucketWizardTest, LcmsSettingsRoundTrip) {
    auto t = bucket_table_new();
    bucket_set_kind_defaults(t.get(), 2);
    BucketParams& b = *t->b;
    // The fractions are 0.5, 0.25 and 0.125, which are exact in binary and short in decimal, so
    // the values can be compared for equality after passing through text.
    b.from[1] = 60.0f, b.to[1] = 600.0f, b.width = 0.5f, b.from[0] = 1.0f, b.to[0] = 20.0f, b.height = 0.25f;
    b.scaleMode = 1, b.generation = 1, b.trMin = 10.0f, b.trMax = 99.0f;
    b.calib[0] = 2.0f, b.calib[1] = 3.0f, b.calibDelta[0] = 0.5f, b.calibDelta[1] = 0.125f;
    b.calibration = 1, b.calibrationAction = 2, b.reduction = 1, b.trMode = 3;
    b.cleanUp = 1, b.spikeRemoval = 1, b.dmass = 0.25, b.deisotoping = 1;
    b.normPeak[0] = 4.0f, b.normPeak[1] = 5.0f, b.normPeakDelta[0] = 0.5f, b.normPeakDelta[1] = 0.25f;
    b.normRegion[0] = 1.0f, b.normRegion[1] = 2.0f, b.normRegion[2] = 3.0f, b.normRegion[3] = 4.0f;
    // The source is saved as 0 on purpose: the check below expects 1 back, whatever was stored.
    const std::int32_t type = 3, source = 0;
    lcms_bucket_settings(t.get(), &type, &source, "list.txt", "/data/lcms");

    // The second table gets no kind defaults, and the other outputs start at -1 or empty, so
    // values that match must come from the settings.
    auto r = bucket_table_new();
    std::int32_t type_back = -1, source_back = -1;
    char list[192] = {}, folder[192] = {};
    // No script is queued for this call: it fills its arguments from the stored settings without
    // waiting for the user.
    lcms_bucket_dialog(r.get(), &type_back, &source_back, list, folder);
    const BucketParams& a = *r->b;
    EXPECT_EQ(type_back, 3);
    EXPECT_EQ(source_back, 1);  // always searched in the folder
    EXPECT_STREQ(list, "list.txt");
    EXPECT_STREQ(folder, "/data/lcms");
    EXPECT_EQ((std::vector<float>{a.from[1], a.to[1], a.width, a.from[0], a.to[0], a.height, a.trMin, a.trMax,
                                  a.calib[0], a.calib[1], a.calibDelta[0], a.calibDelta[1], a.normPeak[0],
                                  a.normPeak[1], a.normPeakDelta[0], a.normPeakDelta[1], a.normRegion[0],
                                  a.normRegion[1], a.normRegion[2], a.normRegion[3]}),
              (std::vector<float>{60, 600, 0.5f, 1, 20, 0.25f, 10, 99, 2, 3, 0.5f, 0.125f, 4, 5, 0.5f, 0.25f, 1, 2, 3,
                                  4}));
    EXPECT_EQ((std::vector<int>{a.scaleMode, a.generation, a.calibration, a.calibrationAction, a.reduction, a.trMode,
                                a.cleanUp, a.spikeRemoval, a.deisotoping}),
              (std::vector<int>{1, 1, 1, 2, 1, 3, 1, 1, 1}));
    EXPECT_EQ(a.dmass, 0.25);
    // Null arguments are skipped.
    lcms_bucket_dialog(nullptr, nullptr, nullptr, nullptr, nullptr);
    lcms_bucket_settings(nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(BucketWizardTest, HplcExclusionSourceOfferedNextTime) {
    // The exclusion source is the 1 after the folder, followed by its file name. Both must still
    // be there after the page has been opened and left.
    settings_save("hlpc_bucket_par", "%f %f %f %d %f %f %s %d %s", 1.0, 9.0, 0.5, 2, 1.0, 9.0, "/data/hplc", 1,
                  "hplc_ex.txt");
    auto t = bucket_table_new();
    bucket_set_kind_defaults(t.get(), 3);
    char search[192] = {};
    AppWizardOn();
    plat::script_push({check([](DialogRecord* d) {
                           EXPECT_EQ(forms_test::title(d), "Parameters for bucketing of HPLC data");
                           const int group = field_of_type(d, kDialogRadio);
                           ASSERT_GE(group, 0);
                       }),
                       plat::step_click("< Back")});
    // The result 3 stands for "< Back". The checks that follow show that the stored range, bucket
    // size and folder had reached the table and the buffer by then.
    EXPECT_EQ(bucket_hplc_pages(t.get(), search, 1, 0), 3);
    EXPECT_EQ(t->b->from[0], 1.0f);
    EXPECT_EQ(t->b->height, 0.5f);
    EXPECT_STREQ(search, "/data/hplc");
    // Going back wrote the key again with the same exclusion source.
    float f[5] = {};
    int scale = -1, source = -1;
    char folder[256] = {}, file[256] = {};
    // Reading the key with the format it was saved with shows that leaving backwards stores the
    // settings too, and does not put the source back to 0.
    ASSERT_EQ(settings_load("hlpc_bucket_par", "%f %f %f %d %f %f %s %d %s", &f[0], &f[1], &f[2], &scale, &f[3], &f[4],
                            folder, &source, file),
              0);
    EXPECT_EQ(source, 1);
    EXPECT_STREQ(file, "hplc_ex.txt");
}

// ------------------------------------------------------------ Y tables and listers

TEST_F(BucketWizardTest, YTablesAndTheLister) {
    // The table object lives in the inner block and is gone before the listers run, so what they
    // report has to come from the files in the folder.
    const std::string folder = dir_.file("root/table_a");
    {
        // A 2D table of variable-size buckets.
        auto t = bucket_table_new();
        t->nSpectra = 1;
        t->nBuckets = 2;
        ASSERT_EQ(bucket_table_alloc_arrays(t.get()), 0);
        t->b->dataType = 64;
        t->b->dimension = 2;
        t->b->format = 0x4002;
        // One descriptor for each of the two buckets, matching nBuckets.
        t->descriptors.resize(2);
        fs::create_directories(folder);
        const char* paths[1] = {"/x/1/pdata/1/2rr"};
        ASSERT_EQ(write_bucket_pars(t.get(), (folder + "/bucket_table").c_str(), paths, nullptr, nullptr, 1, 2, 0), 0);
        // The table file holds no real values: the listers need it to be there and take the
        // description from the parameters.
        dir_.write("root/table_a/bucket_table", "x");
    }
    // Each Y table is a file with a .pars partner. The four files here count as two tables, and
    // the partners are not listed by themselves.
    dir_.write("root/table_a/ytable.one", "y");
    dir_.write("root/table_a/ytable.one.pars", "y");
    dir_.write("root/table_a/ytable.two", "y");
    dir_.write("root/table_a/ytable.two.pars", "y");
    DataLocation l;
    bucket_location_set_folder(&l, folder.c_str());
    // Room for ten names of 192 bytes each. The pointer list has an eleventh place for the null
    // pointer that ends it.
    std::vector<char> buffer(10 * 192);
    std::vector<char*> list(11);
    ASSERT_EQ(list_y_tables(&l, list.data(), buffer.data(), 0), 2);
    // The names are copied into strings because the buffer is used again by the listers below.
    // They are sorted because the order of files in a directory is not fixed.
    std::vector<std::string> names = {list[0], list[1]};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{folder + "/ytable.one", folder + "/ytable.two"}));
    EXPECT_EQ(list[2], nullptr);
    // Without a list and a buffer the function just counts.
    EXPECT_EQ(list_y_tables(&l, nullptr, nullptr, 0), 2);

    ASSERT_EQ(bucket_table_lister(dir_.file("root").c_str(), "bucket_table", list.data(), buffer.data(), 10), 1);
    std::string label = folder + ";";
    // The folder and its semicolon are padded with blanks to 50 characters so that the
    // descriptions line up. A folder of 30 characters gets 19 blanks; one that already fills the
    // column is not cut.
    if (label.size() < 50) label.append(50 - label.size(), ' ');
    EXPECT_EQ(std::string(list[0]), label + "  2D NMR Var.  Bucketing  2 Y tables");
    ASSERT_EQ(bucket_folder_lister(dir_.file("root").c_str(), "bucket_table", list.data(), buffer.data(), 10), 1);
    EXPECT_EQ(std::string(list[0]), folder);
}

// ------------------------------------------------------------ variable-size buckets

TEST_F(BucketWizardTest, BucketsFromPatternSpanTheOuterBorders) {
    Pattern templ{};
    templ.dim = 2;
    PatternPtr p(pattern_new(&templ));
    ASSERT_TRUE(p);
    // The pattern has two dimensions, so an area takes four numbers. The 1D buckets come from the
    // last two, and the first two stay 0.
    const float areas[3][4] = {{0, 0, 9.0f, 8.0f}, {0, 0, 5.0f, 4.75f}, {0, 0, 2.0f, 0.5f}};
    const char* names[3] = {"CH3", "CH2", "OH"};
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(pattern_add_item(p.get(), areas[k], names[k]));
    auto t = bucket_table_new();
    t->b->dimension = 1;
    ASSERT_EQ(bucket_buckets_from_pattern(t.get(), p.get()), 0);
    ASSERT_EQ(t->descriptors.size(), 3u);
    EXPECT_STREQ(t->descriptors[1].label, "CH2");
    // The centre of the second area: (5.0 + 4.75) / 2 = 4.875.
    EXPECT_DOUBLE_EQ(t->descriptors[1].values[0], 4.875);
    EXPECT_EQ(t->b->from[0], 9.0f);
    EXPECT_EQ(t->b->to[0], 0.5f);
    // The smallest extent.
    EXPECT_EQ(t->b->height, 0.25f);
}

TEST_F(BucketWizardTest, VariablePagesStayOnEmptyOrUnreadablePatterns) {
    const std::string empty = dir_.write("empty_regions.txt", "nothing here\n");
    // The page offers the remembered file, so the script can click "Next >" without typing a name.
    settings_save("bucket_pat_file", "%s", empty.c_str());
    auto t = bucket_table_new();
    t->b->dimension = 1;
    Pattern* p = nullptr;
    AppWizardOn();
    // The same title is expected twice: after the failed read the page opens again instead of
    // ending, and the test leaves it with Cancel.
    plat::script_push({expect_title("NMR variable size bucketing (based on spectral pattern)"), next(),
                       expect_title("NMR variable size bucketing (based on spectral pattern)"),
                       plat::step_click("Cancel")});
    EXPECT_EQ(bucket_variable_pages(t.get(), &p, nullptr), 0);
    EXPECT_TRUE(shown_with("unable to read regions from file\n" + empty));
    // No pattern was handed out, so there is nothing for the caller to free.
    EXPECT_EQ(p, nullptr);
}


TEST_F(BucketWizardTest, VariablePagesTakeThePatternOfTheFile) {
    Pattern templ{};
    // This pattern has one dimension, so its areas take two numbers each, not four as in the test
    // above.
    templ.dim = 1;
    std::snprintf(templ.name, sizeof templ.name, "regions");
    PatternPtr p(pattern_new(&templ));
    ASSERT_TRUE(p);
    const float areas[3][2] = {{9.0f, 8.0f}, {5.0f, 4.75f}, {2.0f, 0.5f}};
    const char* names[3] = {"CH3", "CH2", "OH"};
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(pattern_add_item(p.get(), areas[k], names[k]));
    // A pattern without areas is still written as a valid file. It can be read, unlike the text in
    // the test above, and so reaches the check for an empty pattern.
    PatternPtr none(pattern_new(&templ));
    std::string text;
    Pattern* one[1] = {p.get()};
    ASSERT_EQ(pattern_write_all_text(one, 1, &text), 1);
    const std::string file = dir_.write("regions.txt", text);
    Pattern* empty_list[1] = {none.get()};
    std::string empty_text;
    ASSERT_EQ(pattern_write_all_text(empty_list, 1, &empty_text), 1);
    const std::string empty = dir_.write("empty_pattern.txt", empty_text);

    auto t = bucket_table_new();
    t->b->dimension = 1;
    Pattern* chosen = nullptr;
    AppWizardOn();
    // An empty pattern keeps the user on the page; then the file of three areas.
    plat::script_push({check([empty](DialogRecord* d) {
                           ButtonTextSet(d->controls[static_cast<std::size_t>(field_of_type(d, kDialogFileOpen))],
                                         empty.c_str());
                       }),
                       next(),
                       check([file](DialogRecord* d) {
                           EXPECT_EQ(forms_test::title(d), "NMR variable size bucketing (based on spectral pattern)");
                           ButtonTextSet(d->controls[static_cast<std::size_t>(field_of_type(d, kDialogFileOpen))],
                                         file.c_str());
                       }),
                       next(), expect_title("select output directory for bucket table"),
                       forms_test::set_text(0, dir_.file("variable")), next()});
    EXPECT_EQ(bucket_variable_pages(t.get(), &chosen, nullptr), 2);
    // The pages pass the chosen pattern to the caller. Wrapping it at once frees it even when a
    // later ASSERT ends the test early.
    PatternPtr owned(chosen);
    EXPECT_TRUE(shown_with("Selected Pattern is empty!\n(no pattern box defined)\nPlease select another pattern"));
    ASSERT_TRUE(owned);
    EXPECT_EQ(owned->count, 3);
    ASSERT_EQ(t->descriptors.size(), 3u);
    EXPECT_STREQ(t->descriptors[2].label, "OH");
    EXPECT_EQ(t->b->from[0], 9.0f);
    EXPECT_EQ(t->b->to[0], 0.5f);
    EXPECT_EQ(t->b->integrationMode, 1);
    EXPECT_EQ(std::string(t->location.current_file), dir_.file("variable") + "/bucket_table");
    // The remembered file is the one that was accepted, not the empty one tried first.
    char remembered[256] = {};
    settings_load("bucket_pat_file", "%s", remembered);
    EXPECT_EQ(std::string(remembered), file);
}

}  // namespace

namespace {

// The advanced bucketing of 1D spectra from the "New" wizard: a data set
// whose data file is gone names it on the console and makes no table.
TEST_F(BucketWizardTest, AdvancedBucketingNamesTheSpectrumThatCannotOpen) {
    const fs::path copy = fs::path(dir_.path()) / "adv1";
    fs::copy(fs::path(VEXA_SHARE_DIR) / "example" / "nmr_1d", copy, fs::copy_options::recursive);
    const std::string spectrum = (copy / "10/pdata/1/1r").string();
    fs::remove(spectrum);
    fs::remove(spectrum + ".cpr");  // the example also keeps its compressed form
    const std::string list = dir_.write("adv_list.txt", "FILELIST\n" + spectrum + "\nEND\n");
    const std::string folder = dir_.file("tables/advanced");
    // Choice 3 of the second field selects the advanced method. There is no step for closing the
    // table display, since no table is made.
    plat::script_push({expect_title("Spectroscopy and Bucket method"), pick_choice(1, 3), next(),
                       expect_title("Bucket 1D"), next(), expect_title("select output directory for bucket table"),
                       forms_test::set_text(0, folder), next(), pick_choice(0, 3), ok(),
                       check([list](DialogRecord* d) {
                           const int f = field_of_type(d, kDialogFileOpen) >= 0 ? field_of_type(d, kDialogFileOpen)
                                                                                 : field_of_type(d, kDialogFileSave);
                           ASSERT_GE(f, 0);
                           ButtonTextSet(d->controls[static_cast<std::size_t>(f)], list.c_str());
                       }),
                       ok(), plat::step_answer(plat::BoxResult::No)});
    DataLocation location;
    // The capture encloses just this one call. The result is checked with EXPECT because an ASSERT
    // could return before the capture is ended, and later output would be swallowed.
    testing::internal::CaptureStdout();
    EXPECT_EQ(calc_bucket_table(&location, 0), -1);
    const std::string printed = testing::internal::GetCapturedStdout();
    // The line break belongs to the search text, so the message must end right after the full
    // path.
    EXPECT_NE(printed.find("error open spectrum " + spectrum + "\n"), std::string::npos) << printed;
    EXPECT_FALSE(fs::exists(folder + "/bucket_table"));
}

}  // namespace
