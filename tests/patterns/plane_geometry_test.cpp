// Plane headers and regions of the remaining orientations, plane positions
// of the w1w2 planes, the plane dialog, plane sizes and the cache size.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/box_capture.h"
#include "data/fb_lib.h"
#include "data/io_3d_1.h"
#include "data/region.h"
#include "forms/form_layout_check.h"
#include "forms/forms_fixture.h"
#include "patterns/lib_3d_3.h"

namespace {

// The entries of each array differ from dimension to dimension, so a test notices when two are
// exchanged or taken from the wrong one. Entry k belongs to dimension k + 1; for example w3 has
// 128 points, width 12, low edge -3 and step 1.5.
SpectrumHeader pg_cube() {
    SpectrumHeader h{};
    h.dim_code = 4;
    const int si[4] = {32, 64, 128, 16};
    for (int k = 0; k < 4; ++k) {
        h.SI[k] = si[k];
        h.XDIM[k] = 4 << k;
        h.reduced_size[k] = si[k] / 2;
        h.width[k] = 10.0f + static_cast<float>(k);
        h.low_edge[k] = -1.0f - static_cast<float>(k);
        h.step[k] = 0.5f * static_cast<float>(k + 1);
        h.SF[k] = 600.0f / static_cast<float>(k + 1);
        h.hz_per_point[k] = 3.0f * static_cast<float>(k + 1);
    }
    return h;
}

// Orientation 1 exchanges entries 1 and 2 of the moved arrays only; an
// orientation outside 0-5 copies, sets the codes and the display sizes.
TEST(PlaneGeometry, HeadersKeepFrequenciesTileSizesAndHzPerPoint) {
    const SpectrumHeader cube = pg_cube();
    SpectrumHeader p{};
    plane_header_from_cube(&cube, &p, 1, 0);
    EXPECT_EQ(p.SI[1], 128);
    EXPECT_EQ(p.SI[2], 64);
    EXPECT_EQ(p.width[1], cube.width[2]);
    EXPECT_EQ(p.step[2], cube.step[1]);
    // These three keep the cube's order while sizes, widths and steps are exchanged. After
    // orientation 1, SI[1] is the 128 points of w3 but SF[1] is still the cube's second entry, so
    // equal indices need not mean the same dimension.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(p.SF[k], cube.SF[k]) << k;
        EXPECT_EQ(p.XDIM[k], cube.XDIM[k]) << k;
        EXPECT_EQ(p.hz_per_point[k], cube.hz_per_point[k]) << k;
    }
    SpectrumHeader q{};
    plane_header_from_cube(&cube, &q, 7, 1);
    EXPECT_EQ(q.dim_code, 2);
    EXPECT_EQ(q.aux_code, 4);
    EXPECT_EQ(q.aux_int, 7);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(q.SI[k], cube.SI[k]) << k;
        EXPECT_EQ(q.low_edge[k], cube.low_edge[k]) << k;
    }
    // The display sizes follow SI and not the halved sizes of the cube (16, 32). The third equals
    // 32 x 64 x 128.
    EXPECT_EQ(q.reduced_size[0], 32);
    EXPECT_EQ(q.reduced_size[1], 64);
    EXPECT_EQ(q.reduced_size[2], 262144);
}

TEST(PlaneGeometry, RegionsOfTheW1PlanesAndPositionsAlongW3) {
    CubeRegion cube{};
    // Eight different bounds, so that a mixed-up row, column or end shows.
    const int first[4] = {2, 3, 4, 5}, last[4] = {20, 30, 40, 50};
    for (int k = 0; k < 4; ++k) {
        cube.first[k] = first[k];
        cube.last[k] = last[k];
    }
    Region r{};
    // Rows run along w1 in both regions; the columns are w2 for orientation 0 and w3 for
    // orientation 1.
    plane_region_of_cube(&cube, &r, 0);
    EXPECT_EQ((std::vector<int>{r.first_row, r.last_row, r.first_col, r.last_col}), (std::vector<int>{2, 20, 3, 30}));
    plane_region_of_cube(&cube, &r, 1);
    EXPECT_EQ((std::vector<int>{r.first_row, r.last_row, r.first_col, r.last_col}), (std::vector<int>{2, 20, 4, 40}));
    // w1w2 planes lie along w3 (dimension 2): 12 + (-3) - index x 1.5.
    const SpectrumHeader h = pg_cube();
    EXPECT_DOUBLE_EQ(plane_position_ppm(&h, 0, 0), 9.0);
    EXPECT_DOUBLE_EQ(plane_position_ppm(&h, 128, 0), 9.0 - 128 * 1.5);
    // The inverse of the position: 9 - 15 = -6 ppm lies 10 steps of 1.5 below the start.
    EXPECT_EQ(plane_index_from_ppm(&h, 9.0 - 10 * 1.5, 0), 10);
    // These orientations give index 0 for a ppm value.
    for (int orientation : {3, 5}) EXPECT_EQ(plane_index_from_ppm(&h, 5.0, orientation), 0) << orientation;
}

TEST(PlaneGeometry, LargestPlanesByDimensionCode) {
    SpectrumHeader h{};
    h.SI[0] = 10;
    h.SI[1] = 300;
    h.SI[2] = 20;
    h.SI[3] = 400;
    h.reduced_size[0] = 7;
    h.reduced_size[1] = 9;
    // Code 2 multiplies the reduced sizes, 7 x 9. Code 4 takes the two largest of the first three
    // sizes, 300 x 20, and code 8 the two largest of all four, 300 x 400. Other codes give 0.
    const std::pair<int, int32_t> cases[] = {{2, 63}, {4, 6000}, {8, 120000}, {16, 0}, {0, 0}};
    for (const auto& [code, want] : cases) {
        h.dim_code = code;
        EXPECT_EQ(max_plane_size(&h), want) << code;
    }
}

// The slabs are formed in 64 bits: 4 x 128 x 2048 x 2048 is 2 GiB.
TEST(PlaneGeometry, CacheOfATwoGigabyteSlabIsCapped) {
    SpectrumHeader h{};
    h.SI[0] = 128;
    h.SI[1] = 2048;
    h.SI[2] = 2048;
    h.XDIM[0] = 128;
    h.XDIM[1] = 1;
    h.XDIM[2] = 1;
    {
        vexa_test::BoxCapture boxes;
        // The full slab needs 2,147,483,648 bytes, one more than a signed 32-bit number can hold.
        // The result is cut to 33,554,432 bytes and a box tells the user.
        EXPECT_EQ(cache_size_3d(&h), 33554432);
        EXPECT_NE(boxes.all().find("Needed cache 2048.0 Mb, will only provide 33554432"), std::string::npos)
            << boxes.all();
    }
    // A largest slab of 1,000,000 bytes: 4 x 50 x 100 x 50.
    h.SI[0] = 100;
    h.SI[1] = 100;
    h.SI[2] = 100;
    h.XDIM[0] = 25;
    h.XDIM[1] = 1;
    h.XDIM[2] = 1;
    vexa_test::BoxCapture boxes;
    // The largest slab lies below the cap, so its size is returned unchanged and no box appears.
    EXPECT_EQ(cache_size_3d(&h), 1000000);
    EXPECT_EQ(boxes.all(), "");
}

// --- the plane dialog ----------------------------------------------------------------

class PlaneDialogTest : public forms_test::FormsTest {
protected:
    // Answers the dialog with text after checking its prompt, title and
    // proposal; OK, or Cancel when text is null.
    void answer(const char* prompt, const char* title, const char* proposal, const char* text) {
        // Copies, because the check runs later, when the dialog opens, and must not depend on the
        // caller's text buffers.
        const std::string p = prompt, t = title, pr = proposal;
        std::vector<plat::ScriptStep> steps = {forms_test::check([p, t, pr](DialogRecord* d) {
            EXPECT_EQ(forms_test::title(d), t);
            EXPECT_EQ(forms_test::rows(d)[0].label, p);
            EXPECT_EQ(forms_test::text_of(d, 2), pr);
        })};
        if (text == nullptr) {
            steps.push_back(form_layout::cancel());
        } else {
            // Control 2 is the input field whose proposal was checked above; its text is replaced
            // before OK.
            for (auto& s : forms_test::retype(2, text)) steps.push_back(std::move(s));
            steps.push_back(form_layout::ok());
        }
        // The script has to be queued before the dialog is called, as the call does not return
        // until it is answered.
        forms_test::push(std::move(steps));
    }
    // Planes across w1 start at 10 - 1 = 9 ppm and step by 0.5.
    SpectrumHeader header_ = pg_cube();
};

// Shown when the caller passes no prompt. The title then starts with a small letter, with a
// caller's prompt with a capital one.
constexpr char kPgStandardPrompt[] = "Plane (e.g. p10 = plane 10, 8.5 = plane at 8.5 ppm) ? ";

TEST_F(PlaneDialogTest, ProposalsPromptsAndAnswers) {
    // w2w3 planes along w1: 10 - 1 - index x 0.5, 32 planes. Cancel keeps the plane.
    struct Case {
        // The result depends on the kind of answer. A "p" number gives 1 and stores the plane,
        // even plane 0, while a ppm value gives the plane number itself. Unreadable text and
        // Cancel both give 0, but the text also sets the plane to 0 where Cancel leaves it.
        int32_t plane_in;
        const char* prompt;
        const char* answer_text;
        int result;
        int32_t plane_out;
    } cases[] = {
        {7, nullptr, "p10", 1, 10},
        {0, nullptr, "p0", 1, 0},
        {3, "Which plane ?", "6.1", 6, 6},  // (9 - 6.1) / 0.5 + 0.5 = 6.3
        {5, nullptr, "abc", 0, 0},
        {9, nullptr, nullptr, 0, 9},
    };
    for (const Case& c : cases) {
        char proposal[16];
        // A plane of 0 is proposed as "p1".
        std::snprintf(proposal, sizeof proposal, "p%d", c.plane_in != 0 ? c.plane_in : 1);
        answer(c.prompt ? c.prompt : kPgStandardPrompt, c.prompt ? "Select plane" : "select plane", proposal,
               c.answer_text);
        int32_t plane = c.plane_in;
        EXPECT_EQ(select_plane_dialog(&header_, 2, &plane, c.prompt), c.result) << (c.answer_text ? c.answer_text : "cancel");
        EXPECT_EQ(plane, c.plane_out) << (c.answer_text ? c.answer_text : "cancel");
    }
}

}  // namespace
