// The acquisition peak list and the import form on a headless viewer.
#include "peaks/import_command_fixture.h"

#include <string>

#include "toolkit/WDialog.h"

namespace {

using import_test::ImportCommandTest;
using import_test::g_import_answer;
using import_test::g_import_offered;

TEST_F(ImportCommandTest, QavoPeaksReplaceTheListOnlyWhenTheFileReads) {
    ViewerObject* o = spectrum_1d();
    // No to overwrite: nothing asked further.
    answer(plat::BoxResult::No);
    EXPECT_EQ(read_qavo_peaks(rec_), -1);
    EXPECT_TRUE(g_import_offered.empty());

    // A name that does not open keeps the old list.
    answer(plat::BoxResult::Yes);
    g_import_answer = tmp_.file("missing");
    // The first answer accepts the overwrite, this one closes the error box that follows the
    // failed open.
    answer(plat::BoxResult::Ok);
    EXPECT_EQ(read_qavo_peaks(rec_), -1);
    ASSERT_EQ(g_import_offered.size(), 1u);
    // The file question proposes "peaks" in the data folder, and it was asked once: the refused
    // overwrite before it never got that far.
    EXPECT_EQ(g_import_offered[0], folder_ + "/peaks");
    EXPECT_EQ(peak_count(o, 0), 2);

    // Two records: an empty list, the old one stays.
    answer(plat::BoxResult::Yes);
    // Two of the file's records do not become peaks, so 2 records leave nothing and 5 records
    // leave 3.
    g_import_answer = write_peaks_file(2);
    answer(plat::BoxResult::Ok);
    EXPECT_EQ(read_qavo_peaks(rec_), -1);
    EXPECT_EQ(peak_count(o, 0), 2);
    // A failed read must not mark the list as changed either; only the successful one below sets
    // the flag.
    EXPECT_EQ(o->data_sets[0].peaks_changed, 0);

    answer(plat::BoxResult::Yes);
    g_import_answer = write_peaks_file(5);
    // Success shows no closing box, so the overwrite answer is the only one queued.
    EXPECT_EQ(read_qavo_peaks(rec_), 0);
    ASSERT_EQ(peak_count(o, 0), 3);
    EXPECT_EQ(peak_list(o, 0)[0].w2, 200.5f);
    EXPECT_EQ(peak_list(o, 0)[2].w1, 400.5f);
    EXPECT_EQ(o->data_sets[0].peaks_changed, 1);

    // The texts accumulate over all four calls: one overwrite question each, followed by an error
    // text in the second and third.
    EXPECT_EQ(texts(), (std::vector<std::string>{kQavoOverwrite, kQavoOverwrite,
                                                 std::string(kQavoCannotOpen) + "\n" + tmp_.file("missing"),
                                                 kQavoOverwrite, kQavoEmpty, kQavoOverwrite}));
}

TEST_F(ImportCommandTest, QavoPeaksOnlyOnOneDimensionalNmr) {
    add(kKind2D, 1);
    answer(plat::BoxResult::Ok);
    EXPECT_EQ(read_qavo_peaks(rec_), -1);
    // The kind is checked before anything else is asked, so no overwrite question appears.
    EXPECT_EQ(texts(), std::vector<std::string>{kQavoOnly1dNmr});
}

TEST_F(ImportCommandTest, ImportFormRefusesOtherKindsAndRemembersItsChoices) {
    ViewerObject* uv = add(kKindUv2D, 1);
    ImportChoice choice;
    std::array<char, kSettingsTextSize> name{};
    answer(plat::BoxResult::Ok);
    // The form returns 0 when it is refused or cancelled and 1 when it is accepted.
    EXPECT_EQ(ask_import_peaks(uv, name, &choice), 0);
    EXPECT_EQ(texts(), std::vector<std::string>{"Attention !\nWorks only on NMR data"});

    ViewerObject* o = spectrum_1d();
    plat::script_push(plat::step_click("Cancel"));
    EXPECT_EQ(ask_import_peaks(o, name, &choice), 0);
    std::string stored;
    // Cancel stores nothing, so loading the key still fails. Only OK writes the file name and the
    // settings.
    EXPECT_LT(settings_load(kUserPeakFileKey, "%s", &stored), 0);
    plat::script_push(plat::step_click("OK"));
    EXPECT_EQ(ask_import_peaks(o, name, &choice), 1);
    EXPECT_STREQ(name.data(), kUserPeakFileDefault);
    ASSERT_EQ(settings_load(kUserPeakFileKey, "%s", &stored), 0);
    EXPECT_EQ(stored, kUserPeakFileDefault);
    // Starting from -1 shows that the values checked below came from the stored text. Its order is
    // format, mode, four shifts, verify.
    int format = -1, mode = -1, verify = -1;
    float s[4] = {};
    ASSERT_EQ(settings_load(kUserPeakSetKey, "%d %d %f %f %f %f %d", &format, &mode, &s[0], &s[1], &s[2], &s[3],
                            &verify),
              0);
    EXPECT_EQ(mode, kImportOverwrite);
    EXPECT_FLOAT_EQ(s[0], kImportShiftDefault);
}

TEST_F(ImportCommandTest, ImportFormShowsOneShiftPerAxisAndVerifyFor2DOnly) {
    struct Case {
        ObjectKind kind;
        int shifts;
        bool verify;
    };
    for (const Case& c : {Case{kKind1D, 1, false}, Case{kKind2D, 2, true}, Case{kKind3D, 3, false},
                          Case{kKind4D, 4, false}}) {
        SCOPED_TRACE(c.shifts);
        ViewerObject* o = add(c.kind, 1);
        int shift_rows = 0, checks = 0;
        // The step runs while the form is open, before the click on OK closes it, so the locals
        // captured by reference are still alive. It counts the fields in the dialog's own table.
        plat::script_push({plat::step_run([&](const plat::ScriptContext& ctx) {
                               const auto* d = static_cast<const DialogRecord*>(ctx.record);
                               // A failed assertion returns from the lambda alone; the script
                               // still goes on to click OK.
                               ASSERT_NE(d, nullptr);
                               for (const DialogField& f : d->field_table) {
                                   // The null test has to come first, since a std::string cannot
                                   // be built from a null label.
                                   if (f.label != nullptr && std::string(f.label).starts_with("allowed shift of w"))
                                       ++shift_rows;
                                   if (f.type == kDialogCheck) ++checks;
                               }
                           }),
                           plat::step_click("OK")});
        ImportChoice choice;
        std::array<char, kSettingsTextSize> name{};
        EXPECT_EQ(ask_import_peaks(o, name, &choice), 1);
        EXPECT_EQ(shift_rows, c.shifts);
        EXPECT_EQ(checks, c.verify ? 1 : 0);
    }
}

TEST_F(ImportCommandTest, CubeShiftsAreCountedInTheCubesPoints) {
    ViewerObject* o = add(kKind3D, 1);
    DataSet3D* cube = object_cube(o, 0);
    ASSERT_NE(cube, nullptr);
    // The two headers disagree on purpose, so the result shows which one converts the shifts from
    // ppm to points.
    for (int k = 0; k < 3; ++k) {
        cube->cube_header.step[k] = 0.005f;     // 0.01 ppm: 2 points
        object_data_header(o, 0)->step[k] = 0.0001f;  // the plane's header would allow 100
    }
    PeakRecord old;
    old.w1 = old.w2 = old.w3 = 100.0f;
    PeakRecord near = old, far = old;
    near.w1 = near.w2 = near.w3 = 101.5f;
    far.w1 = far.w2 = far.w3 = 110.0f;
    set_peak_list(o, 0, {old});
    const float shifts[4] = {0.01f, 0.01f, 0.01f, 0.01f};
    // With 2 points allowed, near is 1.5 away and counts as the old peak, while far is 10 away and
    // is added, which makes two. With 100 points allowed, far would match as well.
    EXPECT_EQ(merge_imported_peaks(o, std::vector<PeakRecord>{near, far}, kImportMerge, shifts, 1), 2);
}

}  // namespace
