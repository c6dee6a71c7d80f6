// User peak files and master lists imported on a headless viewer, and the
// import entries of the Analysis menu.
#include "patterns/mlist_lib.h"
#include "peaks/import_command_fixture.h"

namespace {

using import_test::ImportCommandTest;
using import_test::g_import_answer;
using import_test::g_import_offered;

// Each import here reads the settings, opens its dialog and then works on the list, so every step
// saves settings and queues its clicks before calling read_external_peaks.
TEST_F(ImportCommandTest, ExternalPeaksOfAOneDimensionalFile) {
    ViewerObject* o = spectrum_1d();
    SpectrumHeader* h = object_data_header(o, 0);
    fb_init_1d(h, (folder_ + "/1r").c_str(), kDataNmr, 16384, 0.0f, 10.0f);
    h->low_edge[0] = 0.0f;
    std::vector<UserPeak> user(4);
    // Slot 0 of the vector carries only the number of peaks, here 3; the peaks themselves start at
    // slot 1, which is why the vector has 4 elements.
    user[0].number = 3;
    const float at[] = {1000.0f, 2000.0f, 3000.0f};
    for (int k = 1; k <= 3; ++k) {
        user[k].number = static_cast<std::int16_t>(k);
        user[k].w1 = user[k].w2 = at[k - 1];
        std::snprintf(user[k].name, sizeof user[k].name, "H%d", k);
    }
    const std::string file = tmp_.file("user_peaks.txt");
    ASSERT_GT(write_user_peaks_file(h, user, file.c_str()), 0);
    ASSERT_EQ(settings_save(kUserPeakFileKey, "%s", file.c_str()), 0);
    // The stored line reads format, mode, four shifts and the verify switch; overwrite mode makes
    // each later import replace the list instead of adding to it.
    ASSERT_EQ(settings_save(kUserPeakSetKey, "%d %d %f %f %f %f %d", 0, kImportOverwrite, 0.01f, 0.01f, 0.01f,
                            0.01f, 1),
              0);
    plat::script_push(plat::step_click("OK"));
    ASSERT_EQ(read_external_peaks(rec_), 0);
    ASSERT_EQ(peak_count(o, 0), 3);
    for (int k = 0; k < 3; ++k) {
        // The positions have passed through the text file and back, so they are compared with a
        // tolerance of 0.02 points and not exactly.
        EXPECT_NEAR(peak_list(o, 0)[k].w2, at[k], 0.02) << k;
        EXPECT_EQ(std::string(peak_list(o, 0)[k].name), "H" + std::to_string(k + 1));
    }
    EXPECT_EQ(o->data_sets[0].peaks_changed, 1);

    // More peaks than the 4,093 an older reader kept.
    std::vector<UserPeak> many(5001);
    // Again slot 0 is the count. The positions run from 2 to 10,000 and so stay inside the 16,384
    // points, and 5000 fits the 16-bit number field.
    many[0].number = 5000;
    for (int k = 1; k <= 5000; ++k) {
        many[k].number = static_cast<std::int16_t>(k);
        many[k].w1 = many[k].w2 = 2.0f * k;
    }
    ASSERT_GT(write_user_peaks_file(h, many, file.c_str()), 0);
    plat::script_push(plat::step_click("OK"));
    ASSERT_EQ(read_external_peaks(rec_), 0);
    EXPECT_EQ(peak_count(o, 0), 5000);
    // The same file name is rewritten with the short list, so the stored setting still applies;
    // going from 5000 back to 3 shows that no tail of the long list survives an overwrite.
    user.resize(4);
    ASSERT_GT(write_user_peaks_file(h, user, file.c_str()), 0);
    plat::script_push(plat::step_click("OK"));
    ASSERT_EQ(read_external_peaks(rec_), 0);
    ASSERT_EQ(peak_count(o, 0), 3);

    // A file that does not read leaves the list alone.
    const std::string missing = tmp_.file("gone.txt");
    ASSERT_EQ(settings_save(kUserPeakFileKey, "%s", missing.c_str()), 0);
    plat::script_push(plat::step_click("OK"));
    // This answer is for the error box that follows the dialog; the successful imports above
    // needed only the OK click.
    answer(plat::BoxResult::Ok);
    EXPECT_EQ(read_external_peaks(rec_), -1);
    EXPECT_EQ(peak_count(o, 0), 3);
    // The whole vector is compared, so an additional message would fail the test as much as a
    // wrong one.
    EXPECT_EQ(texts(), std::vector<std::string>{std::string(kImportReadError) + "\n" + missing});
}

TEST_F(ImportCommandTest, MasterListEntriesBecomePeaks) {
    ViewerObject* o = add(kKind2D, 1);
    SpectrumHeader* h = object_data_header(o, 0);
    h->dim_code = 2;
    h->DataTypeCode = kDataNmr;
    std::snprintf(h->path, sizeof h->path, "%s", (folder_ + "/2rr").c_str());
    // One peak is present beforehand: it must survive the import of an empty master list and must
    // be gone after the overwrite, which leaves 2 peaks and not 3.
    PeakRecord old;
    old.w1 = old.w2 = 5.0f;
    set_peak_list(o, 0, {old});
    ASSERT_EQ(settings_save(kUserPeakSetKey, "%d %d %f %f %f %f %d", 0, kImportOverwrite, 0.01f, 0.01f, 0.01f,
                            0.01f, 1),
              0);
    // The companion name is derived from the spectrum's path; the last check of the test confirms
    // that it is the Arr.ml file written here, so the import finds its input without a file
    // setting.
    const std::string ml = make_companion_name(std::string_view(h->path), "ml");
    // No entry: nothing happens.
    tmp_.write("Arr.ml", "");
    plat::script_push(plat::step_click("OK"));
    EXPECT_EQ(read_master_list_peaks(rec_), -1);
    EXPECT_EQ(peak_count(o, 0), 1);

    // The label has 45 characters, more than the peak's name takes; the import must cut it to the
    // first 39.
    const std::string long_label(45, 'L');
    tmp_.write("Arr.ml", "PEAKLABEL: HN1\nCOMMENT: amide\nPEAKDESCRIPTION:\nhead\n8.1 0.02 120.5 0.3 7 1.5 2.5\nend\n"
                         "PEAKLABEL: " + long_label + "\nCOMMENT: x\nPEAKDESCRIPTION:\nhead\n"
                         "7.5 0.01 110.0 0.2 -3 4.0 0.5\nend\n");
    plat::script_push(plat::step_click("OK"));
    ASSERT_EQ(read_master_list_peaks(rec_), 0);
    ASSERT_EQ(peak_count(o, 0), 2);
    const PeakRecord& a = peak_list(o, 0)[0];
    // The first data line is 8.1 0.02 120.5 0.3 7 1.5 2.5: its first and third numbers become w1
    // and w2, the fifth the intensity, the sixth the volume and the seventh the quality.
    EXPECT_FLOAT_EQ(a.w1, 8.1f);
    EXPECT_FLOAT_EQ(a.w2, 120.5f);
    EXPECT_EQ(a.intensity, 7.0);
    EXPECT_DOUBLE_EQ(a.volume, 1.5);
    EXPECT_FLOAT_EQ(a.quality, 2.5f);
    EXPECT_STREQ(a.name, "HN1");
    // A negative intensity keeps its sign.
    EXPECT_EQ(peak_list(o, 0)[1].intensity, -3.0);
    EXPECT_EQ(std::string(peak_list(o, 0)[1].name), long_label.substr(0, 39));
    EXPECT_EQ(o->data_sets[0].peak_flags[0], 1);
    EXPECT_EQ(o->data_sets[0].peaks_changed, 1);
    EXPECT_EQ(ml, tmp_.file("Arr.ml"));
}

TEST_F(ImportCommandTest, ExternalPeaksOfATwoDimensionalFileAreVerified) {
    const int side = 64;
    std::vector<std::int32_t> m(side * side, 0);
    // Indices count from 0 and peak positions from 1, so index 30 * 64 + 20 = 1940 is the point
    // (31, 21) that the verified peak must reach.
    m[static_cast<std::size_t>(30) * side + 20] = 5000;  // row 31, column 21
    vexa_test::DataSetDir d(folder_);
    d.params_2d(side, side, side, side, 0);
    vexa_test::write_bytes(d.file("2rr"), vexa_test::tiled_bytes(m, side, side, side, side, 0));
    ViewerObject* o = add(kKind2D, 1);
    SpectrumHeader* h = object_data_header(o, 0);
    ASSERT_EQ(fb_read(h, d.file("2rr").c_str()), 0);
    // One point off the maximum: verification moves it there.
    const double w1_ppm = h->low_edge[0] + h->width[0] - 30.0 * h->step[0];
    const double w2_ppm = h->low_edge[1] + h->width[1] - 19.0 * h->step[1];
    char line[128];
    // Everything after the two positions is the name, so the space in "HN ALA10" has to survive
    // the import.
    std::snprintf(line, sizeof line, "# %.6f %.6f HN ALA10\n", w1_ppm, w2_ppm);
    const std::string file = tmp_.write("peaks2d.txt", line);
    ASSERT_EQ(settings_save(kUserPeakFileKey, "%s", file.c_str()), 0);
    ASSERT_EQ(settings_save(kUserPeakSetKey, "%d %d %f %f %f %f %d", 0, kImportOverwrite, 0.01f, 0.01f, 0.01f,
                            0.01f, 1),
              0);
    // The report is diverted to a temporary file so that its text can be compared at the end.
    std::FILE* out = std::tmpfile();
    std::FILE* old = peak_report_stream_set(out);
    plat::script_push(plat::step_click("OK"));
    // Two boxes follow the dialog, one with the count of peaks that fit and one with the count
    // verified.
    for (int k = 0; k < 2; ++k) answer(plat::BoxResult::Ok);
    const int r = read_external_peaks(rec_);
    // The old stream goes back before the first ASSERT, because a failing ASSERT leaves the
    // function and would keep the report pointed at this test's file.
    peak_report_stream_set(old);
    ASSERT_EQ(r, 0) << testing::PrintToString(texts());
    ASSERT_EQ(peak_count(o, 0), 1);
    EXPECT_EQ(std::string(peak_list(o, 0)[0].name), "HN ALA10");
    // The exact comparison is possible because verification puts the peak on a whole data point.
    EXPECT_EQ(peak_list(o, 0)[0].w1, 31.0f);
    EXPECT_EQ(peak_list(o, 0)[0].w2, 21.0f);
    EXPECT_EQ(o->data_sets[0].peaks_changed, 1);
    EXPECT_EQ(texts(), (std::vector<std::string>{"1 peaks (of 1) fit to new spectral region",
                                                 "1 out of 1 peaks verified"}));
    std::rewind(out);
    char buffer[512] = {};
    const std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, out);
    std::fclose(out);
    EXPECT_EQ(std::string(buffer, got), "Viewer_peak: name1 = " + file + "\nViewer_peak: name2 = " + h->path + "\n");
}

TEST_F(ImportCommandTest, ExternalPeaksOfACubeComeThroughItsHeader) {
    ViewerObject* o = add(kKind3D, 1);
    DataSet3D* cube = object_cube(o, 0);
    ASSERT_NE(cube, nullptr);
    SpectrumHeader& h = cube->cube_header;
    h.DataTypeCode = kDataNmr;
    h.dim_code = 4;
    std::snprintf(h.path, sizeof h.path, "%s", (folder_ + "/3rrr").c_str());
    // All three axes are alike, 64 steps of 0.1 from 1.0 to 7.4, so only the different point
    // numbers below can reveal swapped axes.
    for (int k = 0; k < 3; ++k) {
        h.SI[k] = 64;
        h.SF[k] = 400.0f;
        h.width[k] = 6.4f;
        h.low_edge[k] = 1.0f;
        h.step[k] = 0.1f;
    }
    // Points 10, 20 and 30 along w1, w2 and w3 of the cube (the plane's own
    // header is empty: through it the peak would not fit).
    char line[128];
    // With the upper end at 7.4 the three positions are 6.4, 5.4 and 4.4.
    std::snprintf(line, sizeof line, "# %.6f %.6f %.6f CA12\n", 1.0 + 6.4 - 10 * 0.1, 1.0 + 6.4 - 20 * 0.1,
                  1.0 + 6.4 - 30 * 0.1);
    const std::string file = tmp_.write("peaks3d.txt", line);
    ASSERT_EQ(settings_save(kUserPeakFileKey, "%s", file.c_str()), 0);
    // Verify is 0 here: the test writes no data file for the cube, and with verification off a
    // single box follows the dialog.
    ASSERT_EQ(settings_save(kUserPeakSetKey, "%d %d %f %f %f %f %d", 0, kImportOverwrite, 0.01f, 0.01f, 0.01f,
                            0.01f, 0),
              0);
    plat::script_push(plat::step_click("OK"));
    answer(plat::BoxResult::Ok);  // the count of the peaks that fit
    ASSERT_EQ(read_external_peaks(rec_), 0) << testing::PrintToString(texts());
    ASSERT_EQ(peak_count(o, 0), 1);
    const PeakRecord& p = peak_list(o, 0)[0];
    EXPECT_NEAR(p.w1, 10.0f, 0.01);
    EXPECT_NEAR(p.w2, 20.0f, 0.01);
    EXPECT_NEAR(p.w3, 30.0f, 0.01);
    EXPECT_EQ(o->data_sets[0].peaks_changed, 1);
}

TEST(ImportMenu, TheThreeImportEntriesCloseTheAnalysisMenu) {
    std::vector<const MenuEntry*> entries;
    // The menu is an array that ends at the entry with a null label.
    for (const MenuEntry* e = peak_analysis_menu(); e != nullptr && e->label != nullptr; ++e) entries.push_back(e);
    ASSERT_GE(entries.size(), 3u);
    // The size check above must come first, since size() - 3 is unsigned and would wrap for a
    // shorter menu. last then points at the third entry from the end.
    const MenuEntry* const* last = &entries[entries.size() - 3];
    EXPECT_STREQ(last[0]->label, "Read QAVO-NMR peaks");
    EXPECT_EQ(last[0]->handler, &read_qavo_peaks_cb);
    EXPECT_STREQ(last[1]->label, "Read TESSLAN master list");
    EXPECT_EQ(last[1]->handler, &read_master_list_cb);
    EXPECT_STREQ(last[2]->label, "Read external peaks (NMR)");
    EXPECT_EQ(last[2]->handler, &read_external_peaks_cb);
    EXPECT_STREQ(last[2]->help, "select and read a text file with peak and put into peak list of current spectrum");
}

}  // namespace
