// Peak import: the acquisition peak list, the import settings and the merge
// of imported peaks into a data set's list.
#include "peaks/peak_import.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/gui_fixture.h"
#include "data/fb_lib.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WShell.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_objects.h"

namespace {

// A file of 16-byte records whose f32 at byte 4 is the given position (in
// the byte order), followed by extra bytes.
std::string qavo_bytes(const std::vector<float>& positions, int order, std::size_t extra = 0) {
    std::string bytes;
    for (float f : positions) {
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        // The filler is nonzero, so a reader that took the position from another offset would not
        // see a plausible 0.
        std::string record(16, '\x11');
        // Order 1 writes the highest byte first, order 0 the lowest. For 3.0f, which is
        // 0x40400000, order 1 gives 40 40 00 00 and order 0 gives 00 00 40 40.
        for (int i = 0; i < 4; ++i) record[4 + i] = static_cast<char>((u >> (order == 1 ? 24 - 8 * i : 8 * i)) & 0xff);
        bytes += record;
    }
    bytes += std::string(extra, '\x22');
    return bytes;
}

std::vector<float> qavo_read(const std::string& bytes, std::uint32_t order) {
    // The file is closed by the pointer on every way out; the rewind below is needed because the
    // reader starts at the current position.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::tmpfile(), &std::fclose);
    std::fwrite(bytes.data(), 1, bytes.size(), f.get());
    std::rewind(f.get());
    std::vector<float> out;
    for (const PeakRecord& p : read_qavo_peak_records(f.get(), order)) {
        EXPECT_EQ(p.w1, p.w2);
        out.push_back(p.w2);
    }
    return out;
}

TEST(QavoPeaks, DefaultNameIsThePeaksFileOfTheProcessingFolder) {
    // Only the last part of the path is replaced, so a data file with a suffix leads to the same
    // peaks file.
    EXPECT_EQ(qavo_peaks_default_name("/d/10/pdata/1/1r"), "/d/10/pdata/1/peaks");
    EXPECT_EQ(qavo_peaks_default_name("/d/10/pdata/1/1r.cpr"), "/d/10/pdata/1/peaks");
}

TEST(QavoPeaks, RecordsAfterTheTwoHeaderRecords) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Both byte orders must give the same positions, with the bytes built and read in the same
    // order.
    for (int order : {0, 1}) {
        EXPECT_EQ(qavo_read(qavo_bytes({0, 0, 101.5f, 202.25f, 303.0f}, order), order),
                  (std::vector<float>{101.5f, 202.25f, 303.0f}))
            << order;
        EXPECT_TRUE(qavo_read(qavo_bytes({1, 2}, order), order).empty());
        // A trailing partial record and a non-finite position are skipped.
        EXPECT_EQ(qavo_read(qavo_bytes({0, 0, 7.0f, nan, 9.0f}, order, 15), order), (std::vector<float>{7.0f, 9.0f}));
    }
    // The reader stops at a limit: 4094 peaks and the two header records make 4096 records,
    // although the file holds 5000.
    std::vector<float> many(5000, 3.0f);
    EXPECT_EQ(qavo_read(qavo_bytes(many, 0), 0).size(), 4094u);
}

class ImportTest : public vexa_test::GuiTest {
protected:
    // A 1D NMR object of 16,384 points at 0.005 ppm per point holding list.
    ViewerObject* object_with(std::vector<PeakRecord> list) {
        ViewerObject* o = append_object(state_.get(), kKind1D);
        SpectrumHeader* h = object_data_header(o, 0);
        fb_init_1d(h, dir_.file("1r").c_str(), kDataNmr, 16384, 0.0f, 81.92f);
        // The step is set outright, so that 0.01 ppm is 2 points in the merge test: 0.01 / 0.005.
        h->step[0] = 0.005f;
        set_peak_list(o, 0, std::move(list));
        return o;
    }
    static PeakRecord at(float w) {
        PeakRecord p;
        p.w1 = p.w2 = w;
        return p;
    }
    // The base fixture has to be up before a shell can be opened.
    void SetUp() override {
        vexa_test::GuiTest::SetUp();
        // Information boxes need the top-level window.
        ShellRecord* top = ShellOpen(nullptr, nullptr, "Main", kShellMessageLine, 300, 200, nullptr);
        ASSERT_NE(top, nullptr);
        ToplevelSet(top->window);
    }
    // Teardown runs in reverse: the viewer state goes first, then the top-level window is
    // forgotten and the windows closed, and the base fixture comes last.
    void TearDown() override {
        free_viewer_state(&state_);
        ToplevelSet(nullptr);
        close_new_windows();
        vexa_test::GuiTest::TearDown();
    }
    std::unique_ptr<ViewerState> state_ = new_viewer_state();
};

TEST_F(ImportTest, OverwriteAppendAndMergeWithinTheShifts) {
    std::vector<PeakRecord> twelve, ten;
    for (int k = 1; k <= 12; ++k) twelve.push_back(at(100.0f * k));
    // Within 0.01 ppm = 2 points; w1 is no axis of a 1D list and never compared.
    for (int k = 1; k <= 4; ++k) {
        // These four lie 1.5 points from the peaks at 100 to 400, inside the limit of 2; their w1
        // of 1.0 is far off and would prevent a match if it were compared.
        ten.push_back(at(100.0f * k + 1.5f));
        ten.back().w1 = 1.0f;
    }
    // Six more at 5000 to 5500 have no neighbour among the twelve, so a merge gives 12 + 6 = 18
    // peaks and an append 12 + 10 = 22.
    for (int k = 0; k < 6; ++k) ten.push_back(at(5000.0f + 100.0f * k));
    const float shifts[4] = {0.01f, 0.01f, 0.01f, 0.01f};

    ViewerObject* merged = object_with(twelve);
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    EXPECT_EQ(merge_imported_peaks(merged, ten, kImportMerge, shifts, 0), 18);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, "12 and 10 peaks merged into 18 peaks");
    EXPECT_EQ(merged->data_sets[0].peak_flags[0], 1);
    EXPECT_EQ(merged->data_sets[0].peaks_changed, 1);

    ViewerObject* appended = object_with(twelve);
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    EXPECT_EQ(merge_imported_peaks(appended, ten, kImportAppend, shifts, 0), 22);
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[1].text, "Spectrum now contains 22 peaks");

    ViewerObject* replaced = object_with(twelve);
    // No answer is queued, because an overwrite shows no box.
    EXPECT_EQ(merge_imported_peaks(replaced, ten, kImportOverwrite, shifts, 0), 10);
    EXPECT_EQ(peak_list(replaced, 0)[9].w2, 5500.0f);
    // Merging the ten into themselves adds nothing, as each one finds its match in the list.
    EXPECT_EQ(merge_imported_peaks(replaced, ten, kImportMerge, shifts, 1), 10);  // quiet: no box
    EXPECT_EQ(shown().size(), 2u);
}

TEST_F(ImportTest, SettingsDefaultsAndTheValueWithOrWithoutTheComma) {
    // The fields start away from their defaults so that a reset can be seen. With nothing stored
    // the format keeps the caller's 2, while mode, verify and shifts are reset.
    ImportChoice choice;
    choice.format = 2;
    choice.mode = 1;
    choice.verify = 0;
    choice.shifts[1] = 0.5f;
    load_import_settings(&choice);  // nothing stored
    EXPECT_EQ(choice.format, 2);
    EXPECT_EQ(choice.mode, 0);
    EXPECT_EQ(choice.verify, 1);
    EXPECT_EQ(choice.shifts[1], kImportShiftDefault);

    // The values are all different from the defaults checked above, so a field left unread would
    // show.
    ASSERT_EQ(settings_save(kUserPeakSetKey, "%d %d %f %f %f %f %d", 1, 2, 0.05f, 0.1f, 0.2f, 0.3f, 0), 0);
    load_import_settings(&choice);
    EXPECT_EQ(choice.format, 1);
    EXPECT_EQ(choice.mode, 2);
    EXPECT_FLOAT_EQ(choice.shifts[0], 0.05f);
    EXPECT_FLOAT_EQ(choice.shifts[3], 0.3f);
    EXPECT_EQ(choice.verify, 0);

    // An older value written with a comma after the format.
    ASSERT_EQ(session_file_write_text(kUserPeakSetKey, "0, 1 0.02 0.04 0.06 0.08 1\n"), 0);
    load_import_settings(&choice);
    EXPECT_EQ(choice.format, 0);
    EXPECT_EQ(choice.mode, 1);
    EXPECT_FLOAT_EQ(choice.shifts[1], 0.04f);
    EXPECT_EQ(choice.verify, 1);
}

}  // namespace
