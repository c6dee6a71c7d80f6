// The header forms of multidimensional spectra: segment integration and
// calibration of the ppm axes.
#include "forms/edit_lib_4.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "forms_fixture.h"

namespace {

using namespace forms_test;

// The four text rows take the indices 0 to 3, so the level is field 4 and the two widths are
// fields 5 and 6. The widths for further dimensions follow from index 7 on.
const std::vector<Row> kSegmentRows2D = {
    {kDialogText, "Line shape analysis is done from top to bottom for each peak.", 0},
    {kDialogText, "The bottom is defined relative to each peak maximum (0.5 would be", 0},
    {kDialogText, "be half height). The maximum size of each integration area should", 0},
    {kDialogText, "be that large that the peak bottom area is fully covered", 0},
    {kDialogFloat, "relative peak bottom level          ", 6},
    {kDialogFloat, "max w1 integration width (in Hz)    ", 6},
    {kDialogFloat, "max w2 integration width (in Hz)    ", 6},
};

TEST_F(FormsTest, SegmentIntegrationOn2DHeader) {
    SpectrumHeader h{};
    h.dim_code = 2;
    h.D20 = 5;
    h.D19 = 0.5f;
    push({check([&](DialogRecord* d) {
              EXPECT_EQ(title(d), "Volume calculation by iterative segmentation");
              EXPECT_EQ(rows(d), kSegmentRows2D);
              // The 5 set above has already become 30 while the form is open. This value is not
              // tied to OK, so a caller that cancels still gets a changed D20.
              EXPECT_EQ(h.D20, 30);
              const DialogField& level = field(d, 4);
              EXPECT_STREQ(level.trailer, "[0.0 ... 1.0]");
              EXPECT_STREQ(level.extra1.as_text(), "0.0");
              EXPECT_STREQ(level.extra2.as_text(), "1.0");
              // Compares addresses: the field is bound to the header's own member and not to a
              // copy, so a mix-up of two members shows here even when both hold the same number.
              EXPECT_EQ(level.value.as_float(), &h.D19);
              EXPECT_STREQ(field(d, 5).trailer, "Hz");
              EXPECT_EQ(field(d, 5).value.as_float(), &h.D12);
              EXPECT_EQ(field(d, 6).value.as_float(), &h.D13);
              EXPECT_EQ(field(d, 6).extra1.as_text(), nullptr);
          }),
          plat::step_click("Cancel")});
    EXPECT_EQ(edit_segment_integration(&h), 0);
    EXPECT_EQ(h.D20, 30);  // also after Cancel
    EXPECT_FLOAT_EQ(h.D19, 0.5f);

    // 1.5 lies above the upper limit 1.0 given with the field. OK is still accepted and returns 1,
    // with the value brought down to the limit.
    push(retype(4, "1.5"));
    push({plat::step_click("OK")});
    EXPECT_EQ(edit_segment_integration(&h), 1);
    EXPECT_FLOAT_EQ(h.D19, 1.0f);  // held at the upper limit
}

TEST_F(FormsTest, SegmentIntegrationAddsW3AndW4ByDimension) {
    struct Case {
        int dim_code;
        std::vector<float SpectrumHeader::*> extra;
    };
    // Pairs a dimension code with the members that its extra rows have to edit. Code 4 adds one
    // row for w3, code 8 adds w3 and w4. Pointers to members let one loop check both headers.
    const Case cases[] = {{4, {&SpectrumHeader::D14}}, {8, {&SpectrumHeader::D14, &SpectrumHeader::D15}}};
    const char* const labels[] = {"max w3 integration width (in Hz)    ", "max w4 integration width (in Hz)    "};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dim_code);
        SpectrumHeader h{};
        h.dim_code = c.dim_code;
        push({check([&](DialogRecord* d) {
                  // Has to be an ASSERT, as the rows after the common seven are indexed below: the
                  // first extra row is 7 + 0, the second 7 + 1.
                  ASSERT_EQ(d->field_table.size(), kSegmentRows2D.size() + c.extra.size());
                  for (std::size_t k = 0; k < c.extra.size(); ++k) {
                      const int i = static_cast<int>(kSegmentRows2D.size() + k);
                      // The extra parentheses around Row are needed: the preprocessor does not
                      // treat braces as grouping, so the commas inside would split the macro's
                      // arguments.
                      EXPECT_EQ(rows(d)[static_cast<std::size_t>(i)], (Row{kDialogFloat, labels[k], 6}));
                      EXPECT_EQ(field(d, i).value.as_float(), &(h.*c.extra[k]));
                  }
              }),
              plat::step_click("Cancel")});
        EXPECT_EQ(edit_segment_integration(&h), 0);
    }
}

// A 1D axis of 1024 points over 10 ppm. Passing 0 as step makes the form work it out as 10 / 1024
// = 0.009765625, while another value lets a test see whether a step already set is kept.
SpectrumHeader header_1d(float step) {
    SpectrumHeader h{};
    h.dim_code = 1;
    h.SI[0] = 1024;
    h.width[0] = 10.0f;
    h.step[0] = step;
    h.low_edge[0] = 1.25f;
    return h;
}

TEST_F(FormsTest, CalibrationFromReferencePoint) {
    SpectrumHeader h = header_1d(0.0f);
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Calibrate spectra");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogFloat, "sweep width/w1         ", 9},
                                                   {kDialogInt, "reference point        ", 9},
                                                   {kDialogFloat, "ref ppm                ", 9}}));
              EXPECT_STREQ(field(d, 0).trailer, "ppm");
              EXPECT_STREQ(field(d, 2).trailer, "ppm");
              EXPECT_STREQ(field(d, 1).extra1.as_text(), "1");
              // The upper limit is the number of points, padded on the left to eight characters,
              // so the spaces count in the comparison. The reference point itself opens on the
              // last point, 1024.
              EXPECT_STREQ(field(d, 1).extra2.as_text(), "    1024");
              EXPECT_EQ(text_of(d, 1), "1024");
          })});
    push(retype(1, "512"));
    push(retype(2, "4.7"));
    push({plat::step_click("OK")});
    EXPECT_EQ(edit_spectrum_calibration(&h), 1);
    EXPECT_FLOAT_EQ(h.step[0], 0.009765625f);
    // The low edge is the reference ppm minus the reference point times the step: 4.7 - 512 *
    // 0.009765625 = 4.7 - 5.0 = -0.3.
    EXPECT_NEAR(h.low_edge[0], -0.3f, 1e-6);

    // Confirmed unchanged with a step already set: the low edge stays.
    SpectrumHeader k = header_1d(0.01f);
    push({plat::step_click("OK")});
    EXPECT_EQ(edit_spectrum_calibration(&k), 1);
    // 0.01 differs from width / points, about 0.00977, so this shows that a w1 step already
    // present is not worked out again.
    EXPECT_FLOAT_EQ(k.step[0], 0.01f);
    EXPECT_FLOAT_EQ(k.low_edge[0], 1.25f);

    // Cancel leaves the header alone.
    push(retype(1, "1"));
    push({plat::step_click("Cancel")});
    EXPECT_EQ(edit_spectrum_calibration(&k), 0);
    EXPECT_FLOAT_EQ(k.low_edge[0], 1.25f);
}

TEST_F(FormsTest, CalibrationAxesByDimensionCode) {
    const std::vector<Row> w1 = {{kDialogFloat, "sweep width/w1         ", 9},
                                 {kDialogInt, "reference point        ", 9},
                                 {kDialogFloat, "ref ppm                ", 9}};
    // The empty text row parts the two axes, so w2 takes the fields 4 to 6 and its reference point
    // is field 5.
    std::vector<Row> w1w2 = w1;
    w1w2.push_back({kDialogText, "", 0});
    w1w2.push_back({kDialogFloat, "sweep width/w2         ", 9});
    w1w2.push_back({kDialogInt, "reference point        ", 9});
    w1w2.push_back({kDialogFloat, "ref ppm                ", 9});

    // 2D: w2's step is always recalculated.
    SpectrumHeader h{};
    h.dim_code = 2;
    h.SI[0] = 512;
    h.SI[1] = 256;
    h.width[0] = 8.0f;
    h.width[1] = 4.0f;
    h.step[0] = 0.5f;
    h.step[1] = 0.5f;
    h.low_edge[0] = 1.0f;
    h.low_edge[1] = 2.0f;
    push({check([&](DialogRecord* d) {
              EXPECT_EQ(rows(d), w1w2);
              EXPECT_STREQ(field(d, 5).extra2.as_text(), "     256");
          }),
          plat::step_click("OK")});
    EXPECT_EQ(edit_spectrum_calibration(&h), 1);
    // Both steps start at 0.5 and both widths divided by their points give 0.015625. w1 keeps 0.5
    // and w2 gets the quotient, so the two axes follow different rules. The low edge of w2 stays
    // at 2.0 although its step changes.
    EXPECT_FLOAT_EQ(h.step[0], 0.5f);
    EXPECT_FLOAT_EQ(h.step[1], 4.0f / 256);
    EXPECT_FLOAT_EQ(h.low_edge[1], 2.0f);

    // 4D: w1 only is shown and recalculated.
    SpectrumHeader q{};
    q.dim_code = 8;
    for (int a = 0; a < 4; ++a) {
        q.SI[a] = 64;
        q.width[a] = 6.4f;
        q.low_edge[a] = 3.0f;
    }
    push({check([&](DialogRecord* d) { EXPECT_EQ(rows(d), w1); })});
    push(retype(1, "32"));
    push({plat::step_click("OK")});
    EXPECT_EQ(edit_spectrum_calibration(&q), 1);
    EXPECT_FLOAT_EQ(q.step[0], 0.1f);
    // The step becomes 6.4 / 64 = 0.1, and 32 points of it are taken from 3.0, which gives -0.2.
    // The tolerance allows for float rounding.
    EXPECT_NEAR(q.low_edge[0], 3.0f - 32 * 0.1f, 1e-5);
    // The second axis has a width and points too, yet its step stays 0 and its low edge 3.0, as
    // the form does not touch an axis it does not show.
    EXPECT_FLOAT_EQ(q.step[1], 0.0f);
    EXPECT_FLOAT_EQ(q.low_edge[1], 3.0f);
}

}  // namespace
