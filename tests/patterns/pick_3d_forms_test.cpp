// The 3D picking command with its forms and the integration of the
// hypothesis list, headless with scripted answers.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/gui_fixture.h"
#include "data/fb_lib.h"
#include "data/io_3d_1.h"
#include "data/io_3d_fixture.h"
#include "forms/form_services.h"
#include "forms/forms_register.h"
#include "patterns/pick_3d.h"
#include "patterns/tlist_lib.h"
#include "platform/script_queue.h"
#include "platform/win_inject.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"
#include "toolkit/prompts.h"
#include "toolkit/settings_store.h"

namespace {

using io3d_test::Dims;

// Entries per column in the peak buffers: column c of peak k is at c * kPfStride + k, with the
// peak count plus one in word 0.
constexpr int kPfStride = 16384;

// Answers are queued before the call that opens the window and are used in order, so a test must
// push exactly one per form or box it expects. Forms are answered by a click on a button, message
// boxes by a box result.
plat::ScriptStep pf_ok() { return plat::step_click("OK"); }
plat::ScriptStep pf_cancel() { return plat::step_click("Cancel"); }
plat::ScriptStep pf_box_ok() { return plat::step_answer(plat::BoxResult::Ok); }

// Runs the picking command on a small cube without a user. A test calls make, sets points through
// at, calls write and passes the returned descriptor to the command. The fixture also swaps in the
// real forms and a top-level window, and puts the former prompts and services back afterwards.
class Pick3dFormTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        vexa_test::GuiTest::SetUp();
        // The old tables must be saved before forms_register installs its own, or TearDown would
        // restore the wrong ones.
        old_prompts_ = prompts_registered();
        old_services_ = form_data_services();
        forms_register();
        top_ = vexa_test::make_test_toplevel("Pick3dFormTop");
        ToplevelSet(top_);
    }
    void TearDown() override {
        if (fd_ >= 0) ::close(fd_);
        vexa_test::GuiTest::TearDown();
        // Windows are closed and pending messages handled while the top-level window and the form
        // services are still registered; only then are these taken away.
        close_new_windows();
        plat::run_until_idle();
        ToplevelSet(nullptr);
        prompts_register(old_prompts_);
        form_data_services_register(old_services_);
    }

    // A cube of zeros in the test folder (values set with at before write).
    void make(Dims d, int order = 0, int dim_code = 4) {
        d_ = d;
        data_.assign(static_cast<std::size_t>(d.s[0]) * d.s[1] * d.s[2], 0);
        h = io3d_test::header_3d(dir_.file("3rrr"), d, order);
        h.dim_code = dim_code;
        // Bit 17 says that D8 already holds a threshold. With 1000, the test peaks of 5000 and
        // -5000 are both strong enough to be picked.
        h.D8 = 1000;
        h.status_bits = 1u << 17;
    }
    // Takes coordinates from 1, as the peak lists store them, and shifts them to the 0-based
    // index. Changes made after write do not reach the file.
    std::int32_t& at(int w1, int w2, int w3) {
        return data_[static_cast<std::size_t>(io3d_test::at(d_, w1 - 1, w2 - 1, w3 - 1))];
    }
    // The fixture owns the descriptor and closes it in TearDown. It remembers only the latest one,
    // so call this once per test.
    int write() {
        io3d_test::write_data_set(&h, d_, data_, false);
        fd_ = ::open(h.path, O_RDONLY);
        return fd_;
    }
    bool exists(const char* name) const { return ::access(dir_.file(name).c_str(), F_OK) == 0; }
    // Reads the list back from disk and not from the buffer given to the command, so it also
    // checks that the file was written. A failed read gives an empty vector.
    std::vector<std::int32_t> picked() {
        std::vector<std::int32_t> back(4 * kPfStride, 0);
        if (read_pl_file(&h, back.data(), 4, kPfStride) != 0) back.clear();
        return back;
    }
    // Texts of the boxes shown so far.
    std::vector<std::string> box_texts() const {
        std::vector<std::string> out;
        for (const plat::ShownRecord& r : shown())
            if (r.kind == plat::ShownKind::Box) out.push_back(r.text);
        return out;
    }

    SpectrumHeader h{};
    std::vector<std::int32_t> buffer = std::vector<std::int32_t>(4 * kPfStride, 0);

private:
    plat::Window top_ = nullptr;
    PromptTable old_prompts_{};
    FormDataServices old_services_{};
    Dims d_{};
    std::vector<std::int32_t> data_;
    int fd_ = -1;
};

TEST_F(Pick3dFormTest, StoredModeAndGapsAreLoadedAndSavedAroundTheForm) {
    make({{32, 32, 32}, {8, 8, 8}});
    at(12, 12, 12) = 5000;
    at(20, 20, 20) = -5000;
    const int fd = write();
    // No stored key: all peaks, and the four zeros are stored.
    plat::script_push(pf_ok());
    plat::script_push(pf_box_ok());
    ASSERT_EQ(pick_3d_peaks_cb(&h, fd, buffer.data(), 4, kPfStride, 0, 0), 0);
    EXPECT_EQ(picked()[0], 3);
    // Starting from nines, the zeros below can only come from the stored setting.
    int v[4] = {9, 9, 9, 9};
    ASSERT_EQ(settings_load("peak_pick_3d", "%d %d %d %d", &v[0], &v[1], &v[2], &v[3]), 0);
    EXPECT_EQ(std::vector<int>(v, v + 4), (std::vector<int>{0, 0, 0, 0}));

    // A stored positive mode is what the form proposes and what is picked.
    ASSERT_EQ(settings_save("peak_pick_3d", "%d %d %d %d", 1, 0, 0, 3), 0);
    plat::script_push(pf_ok());
    plat::script_push(pf_box_ok());
    ASSERT_EQ(pick_3d_peaks_cb(&h, fd, buffer.data(), 4, kPfStride, 0, 0), 0);
    const std::vector<std::int32_t> list = picked();
    ASSERT_EQ(list[0], 2);
    // Column 3 holds the intensity; the value 5000 proves that the positive peak was the one kept.
    EXPECT_EQ(list[3 * kPfStride + 1], 5000);
    ASSERT_EQ(settings_load("peak_pick_3d", "%d %d %d %d", &v[0], &v[1], &v[2], &v[3]), 0);
    EXPECT_EQ(std::vector<int>(v, v + 4), (std::vector<int>{1, 0, 0, 3}));
    EXPECT_EQ(box_texts(), (std::vector<std::string>{"Found peaks : 2", "Found peaks : 1"}));
}

TEST_F(Pick3dFormTest, ThresholdNotSetYetOpensTheFormWithTenMillion) {
    make({{32, 32, 32}, {8, 8, 8}});
    at(12, 12, 12) = 5000;
    const int fd = write();
    // Clearing bit 17 makes the command ignore the 1000 set by make. The form then proposes
    // 10,000,000, OK stores it and sets the bit, and the peak of 5000 is far below it.
    h.status_bits = 0;
    plat::script_push(pf_ok());
    plat::script_push(pf_box_ok());
    ASSERT_EQ(pick_3d_peaks_cb(&h, fd, buffer.data(), 4, kPfStride, 0, 0), 0);
    EXPECT_EQ(h.D8, 10000000);
    EXPECT_TRUE((h.status_bits >> 17) & 1u);
    EXPECT_EQ(box_texts(), (std::vector<std::string>{"Found peaks : 0"}));
}

TEST_F(Pick3dFormTest, ExclusionFormProposesTheWholeCubeAndCancelsWriteNothing) {
    // The three sizes differ, so a form that mixes up the axes would propose the wrong limits.
    make({{32, 16, 8}, {8, 8, 8}});
    at(12, 12, 4) = 5000;
    const int fd = write();
    // The exclusion form: its first and last fields hold 1 and the sizes.
    std::vector<std::string> proposed;
    // The click selects the exclusion option in the picking form, and OK then opens the second
    // form.
    plat::script_push(plat::step_click(kDialogFieldIdBase + 1));
    plat::script_push(pf_ok());
    // This step only looks at the open form and does not close it, so the Cancel after it in the
    // queue is needed to end the call. It collects the title first and then every control text
    // that is not empty.
    plat::script_push(plat::step_run([&proposed](const plat::ScriptContext& c) {
        auto* d = static_cast<DialogRecord*>(c.record);
        ASSERT_NE(d, nullptr);
        proposed.push_back(plat::window_text(d->shell));
        for (std::size_t i = 0; i < d->controls.size(); ++i) {
            const std::string t = plat::window_text(d->controls[i]);
            if (!t.empty()) proposed.push_back(t);
        }
    }));
    plat::script_push(pf_cancel());
    EXPECT_EQ(pick_3d_peaks_cb(&h, fd, buffer.data(), 4, kPfStride, 0, 0), -1);
    // An assertion that fails inside the step leaves only the step, so the test itself must stop
    // here before it uses proposed[0].
    ASSERT_FALSE(proposed.empty());
    EXPECT_EQ(proposed[0], "Select area to be excluded from peak picking");
    const std::vector<std::string> numbers(proposed.begin() + 1, proposed.end());
    EXPECT_EQ(numbers, (std::vector<std::string>{"1", "32", "1", "16", "1", "8"}));
    EXPECT_FALSE(exists("3rrr.pl"));

    // Cancel of the picking form.
    plat::script_push(pf_cancel());
    EXPECT_EQ(pick_3d_peaks_cb(&h, fd, buffer.data(), 4, kPfStride, 0, 0), -1);
    EXPECT_FALSE(exists("3rrr.pl"));
    EXPECT_FALSE(exists("3rrr.hl"));
}

TEST_F(Pick3dFormTest, TwoDimensionalDataSetReturnsAfterTheForm) {
    make({{32, 32, 32}, {8, 8, 8}}, 0, 2);
    plat::script_push(pf_ok());
    // No data file was written and the descriptor is -1: for dimension code 2 the command returns
    // 0 once the form is accepted, without a result box.
    EXPECT_EQ(pick_3d_peaks_cb(&h, -1, buffer.data(), 4, kPfStride, 0, 0), 0);
    EXPECT_FALSE(exists("3rrr.pl"));
}

// --- integration ----------------------------------------------------------------

class Integrate3dTest : public Pick3dFormTest {
protected:
    // A Gaussian of height 10,000 centred on (c0, c1, c2).
    void gaussian(int c0, int c1, int c2, int size) {
        for (int a = 1; a <= size; ++a)
            for (int b = 1; b <= size; ++b)
                for (int e = 1; e <= size; ++e) {
                    // Uses the squared distance in points and stops at a radius of 4. The value
                    // falls from 10,000 at the centre to 7165 one point away and to 48 at the cut,
                    // so a peak at 12 fills points 8 to 16 on each axis.
                    const double d2 = (a - c0) * (a - c0) + (b - c1) * (b - c1) + (e - c2) * (e - c2);
                    if (d2 <= 16.0) at(a, b, e) = static_cast<std::int32_t>(10000.0 * std::exp(-d2 / 3.0));
                }
    }
    // 5 Hz per point and the widths in Hz on every axis.
    void set_widths(float hz) {
        // At 5 Hz per point, 30 Hz is 6 points, which gives the box 9 to 15 around a peak at 12.
        for (int k = 0; k < 3; ++k) h.hz_per_point[k] = 5.0f;
        h.D12 = h.D13 = h.D14 = hz;
        h.D19 = 0.5f;
    }
    // The pl list with one peak per position and the hypothesis list.
    void store_lists(const std::vector<std::array<int, 4>>& peaks, int hypotheses) {
        std::vector<std::int32_t> list(4 * kPfStride, 0);
        list[0] = static_cast<std::int32_t>(peaks.size()) + 1;
        for (std::size_t k = 0; k < peaks.size(); ++k)
            for (std::size_t c = 0; c < 4; ++c) list[c * kPfStride + k + 1] = peaks[k][c];
        ASSERT_GT(write_pl_file(&h, list.data(), 4, kPfStride), 0);
        // The hypotheses are built from a copy made after the peak file was written, so the extra
        // positions at 12 never reach that file.
        std::vector<std::int32_t> points = list;
        points[0] = hypotheses + 1;
        for (int k = static_cast<int>(peaks.size()) + 1; k <= hypotheses; ++k)
            for (std::size_t c = 0; c < 3; ++c) points[c * kPfStride + static_cast<std::size_t>(k)] = 12;
        // One entry more than the hypotheses, for the head.
        std::vector<HypothesisEntry> hl(static_cast<std::size_t>(hypotheses) + 1);
        ASSERT_EQ(hlist3d_from_points(hl, points, kPfStride), 0);
        ASSERT_EQ(write_hlist(&h, hl), 0);
    }
    std::vector<VolumeRecord> volumes() {
        // The 64 records are capacity. After a successful read the size stays 64, so the size
        // checks in the tests only prove that the read worked; the real count is in v[0].count.
        std::vector<VolumeRecord> v(64);
        if (read_vlist(&h, v) < 0) v.clear();
        return v;
    }
    CubeRegion whole() const { return cube3d_whole_region(&h); }
};

TEST_F(Integrate3dTest, PeakVolumeIsPrintedAndStoredInTheVolumeList) {
    make({{32, 32, 32}, {8, 8, 8}}, 1);
    gaussian(12, 12, 12, 32);
    set_widths(30.0f);
    const int fd = write();
    store_lists({{12, 12, 12, 10000}}, 1);
    const CubeRegion r = whole();
    plat::script_push(pf_ok());
    // The result line goes to standard output, so the capture must start before the call.
    testing::internal::CaptureStdout();
    ASSERT_EQ(integrate_3d_hlist(&h, &r, fd), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::vector<VolumeRecord> v = volumes();
    ASSERT_GE(v.size(), 2u);
    EXPECT_EQ(v[0].mark, 1);
    EXPECT_EQ(v[0].count, 1);
    EXPECT_EQ(v[1].intensity, 10000.0f);
    // The volume adds up the points of the box, so it must exceed the height of the centre point
    // alone.
    EXPECT_GT(v[1].volume, 10000.0f);
    char line[96];
    // The uneven spaces around the dashes are part of the expected text. The volume is taken from
    // the stored record, which ties the printed line to the list.
    std::snprintf(line, sizeof line, "  1: 9 -15, 9 - 15, 9 -15, v = %.1f\n", static_cast<double>(v[1].volume));
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_TRUE((h.status_bits >> 19) & 1u);
    // The width of 30 Hz used for the integration is kept in the header.
    EXPECT_EQ(h.D20, 30);
}

TEST_F(Integrate3dTest, TooLargeBoxIsReportedForThatPeakOnly) {
    make({{64, 64, 64}, {8, 8, 8}});
    gaussian(32, 32, 32, 64);
    set_widths(400.0f);  // half widths 40: the box is clamped to the whole cube
    const int fd = write();
    store_lists({{32, 32, 32, 10000}}, 1);
    const CubeRegion r = whole();
    plat::script_push(pf_ok());
    // The second answer is for the error box. The call still returns 0, because one peak that
    // cannot be integrated does not stop the run; its record is written with volume 0.
    plat::script_push(pf_box_ok());
    ASSERT_EQ(integrate_3d_hlist(&h, &r, fd), 0);
    const std::vector<std::string> boxes = box_texts();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("3D integration area too large"), std::string::npos);
    const std::vector<VolumeRecord> v = volumes();
    ASSERT_GE(v.size(), 2u);
    EXPECT_EQ(v[0].count, 1);
    EXPECT_EQ(v[1].volume, 0.0f);
}

TEST_F(Integrate3dTest, RegionWithoutPeaksAndStaleNumbersGiveRecordsWithoutVolumes) {
    make({{32, 32, 32}, {8, 8, 8}});
    gaussian(12, 12, 12, 32);
    set_widths(30.0f);
    const int fd = write();
    // Three hypotheses over a list that holds one peak now.
    store_lists({{12, 12, 12, 10000}}, 3);
    CubeRegion r = whole();
    plat::script_push(pf_ok());
    ASSERT_EQ(integrate_3d_hlist(&h, &r, fd), 0);
    std::vector<VolumeRecord> v = volumes();
    ASSERT_GE(v.size(), 4u);
    EXPECT_EQ(v[0].count, 3);
    EXPECT_GT(v[1].volume, 0.0f);
    EXPECT_EQ(v[2].volume, 0.0f);
    EXPECT_EQ(v[3].volume, 0.0f);

    // The peak sits at 12, so a region starting at 20 on the first axis leaves it out. The second
    // run must replace the positive volume of the first with 0, not keep it.
    r.first[0] = 20;  // no peak inside
    plat::script_push(pf_ok());
    ASSERT_EQ(integrate_3d_hlist(&h, &r, fd), 0);
    v = volumes();
    ASSERT_GE(v.size(), 4u);
    EXPECT_EQ(v[0].count, 3);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(v[static_cast<std::size_t>(k)].volume, 0.0f);
}

TEST_F(Integrate3dTest, OldHypothesisMarkerIsRewritten) {
    make({{32, 32, 32}, {8, 8, 8}});
    gaussian(12, 12, 12, 32);
    set_widths(30.0f);
    const int fd = write();
    store_lists({{12, 12, 12, 10000}}, 1);
    const std::string hl = dir_.file("3rrr.hl");
    std::string bytes = vexa_test::read_file(hl);
    // The search starts at byte 8, behind the start of the file header, and finds the marker after
    // the head's text line.
    const std::size_t at_marker = bytes.find("$##336", 8);
    ASSERT_NE(at_marker, std::string::npos);
    // Both markers are six characters long, so no other byte of the file moves.
    bytes.replace(at_marker, 6, "$##335");
    {
        // The file is closed before the integration runs, so the changed bytes are on disk when
        // the list is read.
        std::FILE* f = std::fopen(hl.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    const CubeRegion r = whole();
    plat::script_push(pf_ok());
    ASSERT_EQ(integrate_3d_hlist(&h, &r, fd), 0);
    // The integration itself writes the list again: the old marker is gone and the current one is
    // back.
    EXPECT_EQ(vexa_test::read_file(hl).find("$##335"), std::string::npos);
    EXPECT_NE(vexa_test::read_file(hl).find("$##336", 8), std::string::npos);
}

TEST_F(Integrate3dTest, MissingHypothesisListAndCancelledForm) {
    make({{32, 32, 32}, {8, 8, 8}});
    set_widths(30.0f);
    const int fd = write();
    std::vector<std::int32_t> list(4 * kPfStride, 0);
    // The value 2 means one peak, at 12 on each axis, so the peak list is present and only the
    // hypothesis list is missing.
    list[0] = 2;
    list[1] = list[kPfStride + 1] = list[2 * kPfStride + 1] = 12;
    ASSERT_GT(write_pl_file(&h, list.data(), 4, kPfStride), 0);
    const CubeRegion r = whole();
    // Only a box answer is queued: the missing list is reported before the form would open, and
    // the call returns -1.
    plat::script_push(pf_box_ok());
    EXPECT_EQ(integrate_3d_hlist(&h, &r, fd), -1);
    EXPECT_EQ(box_texts(), (std::vector<std::string>{"No (cleaned, ('clean plist/process 4') 3D hlist found"}));

    store_lists({{12, 12, 12, 10000}}, 1);
    // Taken after store_lists, because writing the lists changes the status bits as well.
    const std::uint32_t bits = h.status_bits;
    plat::script_push(pf_cancel());
    // Cancel counts as a normal end here and returns 0, unlike in pick_3d_peaks_cb, where it
    // returns -1. The unchanged bits and the absent volume file show that nothing was stored.
    EXPECT_EQ(integrate_3d_hlist(&h, &r, fd), 0);
    EXPECT_EQ(h.status_bits, bits);
    EXPECT_FALSE(exists("3rrr.vl"));
}

}  // namespace
