// The acquisition peak list and the import form on a headless viewer.
#include "peaks/import_command_fixture.h"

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
    answer(plat::BoxResult::Ok);
    EXPECT_EQ(read_qavo_peaks(rec_), -1);
    ASSERT_EQ(g_import_offered.size(), 1u);
    EXPECT_EQ(g_import_offered[0], folder_ + "/peaks");
    EXPECT_EQ(peak_count(o, 0), 2);

    // Two records: an empty list, the old one stays.
    answer(plat::BoxResult::Yes);
    g_import_answer = write_peaks_file(2);
    answer(plat::BoxResult::Ok);
    EXPECT_EQ(read_qavo_peaks(rec_), -1);
    EXPECT_EQ(peak_count(o, 0), 2);
    EXPECT_EQ(o->data_sets[0].peaks_changed, 0);

    answer(plat::BoxResult::Yes);
    g_import_answer = write_peaks_file(5);
    EXPECT_EQ(read_qavo_peaks(rec_), 0);
    ASSERT_EQ(peak_count(o, 0), 3);
    EXPECT_EQ(peak_list(o, 0)[0].w2, 200.5f);
    EXPECT_EQ(peak_list(o, 0)[2].w1, 400.5f);
    EXPECT_EQ(o->data_sets[0].peaks_changed, 1);

    EXPECT_EQ(texts(), (std::vector<std::string>{kQavoOverwrite, kQavoOverwrite,
                                                 std::string(kQavoCannotOpen) + "\n" + tmp_.file("missing"),
                                                 kQavoOverwrite, kQavoEmpty, kQavoOverwrite}));
}

TEST_F(ImportCommandTest, QavoPeaksOnlyOnOneDimensionalNmr) {
    add(kKind2D, 1);
    answer(plat::BoxResult::Ok);
    EXPECT_EQ(read_qavo_peaks(rec_), -1);
    EXPECT_EQ(texts(), std::vector<std::string>{kQavoOnly1dNmr});
}

TEST_F(ImportCommandTest, ImportFormRefusesOtherKindsAndRemembersItsChoices) {
    ViewerObject* uv = add(kKindUv2D, 1);
    ImportChoice choice;
    std::array<char, kSettingsTextSize> name{};
    answer(plat::BoxResult::Ok);
    EXPECT_EQ(ask_import_peaks(uv, name, &choice), 0);
    EXPECT_EQ(texts(), std::vector<std::string>{"Attention !\nWorks only on NMR data"});

    ViewerObject* o = spectrum_1d();
    plat::script_push(plat::step_click("Cancel"));
    EXPECT_EQ(ask_import_peaks(o, name, &choice), 0);
    std::string stored;
    EXPECT_LT(settings_load(kUserPeakFileKey, "%s", &stored), 0);
    plat::script_push(plat::step_click("OK"));
    EXPECT_EQ(ask_import_peaks(o, name, &choice), 1);
    EXPECT_STREQ(name.data(), kUserPeakFileDefault);
    ASSERT_EQ(settings_load(kUserPeakFileKey, "%s", &stored), 0);
    EXPECT_EQ(stored, kUserPeakFileDefault);
    int format = -1, mode = -1, verify = -1;
    float s[4] = {};
    ASSERT_EQ(settings_load(kUserPeakSetKey, "%d %d %f %f %f %f %d", &format, &mode, &s[0], &s[1], &s[2], &s[3],
                            &verify),
              0);
    EXPECT_EQ(mode, kImportOverwrite);
    EXPECT_FLOAT_EQ(s[0], kImportShiftDefault);
}

}  // namespace
