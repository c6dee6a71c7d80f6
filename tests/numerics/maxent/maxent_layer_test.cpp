// The deconvolution layer without a data set run: classes, defaults, line
// shapes of a region, storing, peak extraction, the segment plan, error
// texts and the result report.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <cctype>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/fb_lib.h"
#include "numerics/maxent/MaxEntInterface.h"
#include "toolkit/l_msg_lib.h"

namespace {

// Checks the deconvolution layer through direct calls on small hand-made inputs, so no spectrum
// file is read. The header builder supplies just the dimension and the sizes: a 1D header keeps
// its column count in SI[0], a 2D header keeps rows in SI[0] and columns in SI[1]. Tests then add
// the spacings they need and pass header, region and line shape to the call under test. The report
// tests share a fixture that fixes user and host, writes into a temporary folder and reads the
// text back. Line shapes put w2 at index 0 and w1 at index 1, the reverse of the 2D header, so
// indices cannot be carried over from one to the other.
SpectrumHeader layer_header(int dim_code, int rows, int cols) {
    SpectrumHeader h{};
    h.dim_code = dim_code;
    if (dim_code == 1) {
        h.SI[0] = cols;
    } else {
        h.SI[0] = rows;
        h.SI[1] = cols;
    }
    return h;
}

// Covers the tables behind the speed and background choices, then the reset of a parameter record.
// A free value snaps to a class index, and the index leads back to the class value, so a round
// trip may change the number: 1.5 gives class 3, which stands for 2.0.
TEST(MaxentLayer, ClassesAndDefaults) {
    struct RateCase {
        double rate;
        int index;
    };
    // A rate goes to the first class whose value is not below it. 0.25 still fits class 0 while
    // 0.3 moves on to class 1, and 9.0, beyond the table, stays in the last class, 4.
    for (const RateCase& c : {RateCase{0.1, 0}, RateCase{0.25, 0}, RateCase{0.3, 1}, RateCase{1.0, 2},
                              RateCase{1.5, 3}, RateCase{2.0, 3}, RateCase{9.0, 4}})
        EXPECT_EQ(maxent_rate_class(c.rate), c.index) << c.rate;
    // Background classes run the other way, with larger values at smaller indices, but values
    // still snap upwards: 0.0005 lands in class 2 and 0.005 in class 1, the class of 0.01. 0.00001
    // lies below the smallest value, 0.0001, and takes class 3.
    for (const RateCase& c : {RateCase{0.00001, 3}, RateCase{0.0001, 3}, RateCase{0.0005, 2}, RateCase{0.005, 1},
                              RateCase{0.01, 1}, RateCase{0.02, 0}})
        EXPECT_EQ(maxent_background_class(c.rate), c.index) << c.rate;
    EXPECT_EQ(maxent_rate_value(3), 2.0);
    // An index outside the table, above or below, yields the default value instead of an error:
    // 1.0 for the rate and 0.01 for the background, the same numbers maxent_defaults sets.
    EXPECT_EQ(maxent_rate_value(7), 1.0);
    EXPECT_EQ(maxent_background_value(3), 0.0001);
    EXPECT_EQ(maxent_background_value(-1), 0.01);

    MaxEntParams p;
    // Two fields are given other values first, so the checks below show that maxent_defaults
    // overwrites a used record.
    p.noise_level = 5;
    p.line_shape = 2;
    maxent_defaults(&p);
    EXPECT_EQ(p.noise_level, 0.0);
    EXPECT_EQ(p.background, 0.01);
    EXPECT_EQ(p.aim, 1.0);
    EXPECT_EQ(p.rate, 1.0);
    EXPECT_EQ(p.utol, 0.03);
    EXPECT_EQ(p.negative_peaks, 0);
    EXPECT_EQ(p.max_iterations, 999);
    EXPECT_EQ(p.n_samples, 10);
    EXPECT_EQ(p.message_level, 10);
    EXPECT_EQ(p.line_shape, 0);
    EXPECT_EQ(p.lorentz_fraction, 1.0);
    EXPECT_EQ(p.peak_file, nullptr);
    EXPECT_EQ(p.reference_data_set, nullptr);
    EXPECT_EQ(p.shape_samples, nullptr);
    EXPECT_EQ(p.shape_counts, nullptr);
}

// Follows the width in Hz to a half width in points, and the choice of the Lorentz fraction from
// the parameters, the dimension and the caller's value. The output variables are reused from call
// to call, so a check is valid just for the call directly above it.
TEST(MaxentLayer, SetupRegionHalfWidthsAndFractions) {
    SpectrumHeader h = layer_header(2, 64, 128);
    h.hz_per_point[1] = 2.0f;  // w2, the direct dimension
    h.hz_per_point[0] = 4.0f;  // w1
    const Region region{1, 64, 1, 128};
    const float widths[] = {8.0f, 12.0f};
    const SpectrumHeader* used = nullptr;
    Region used_region{};
    MaxEntLineShape shape;
    MaxEntParams run;
    ASSERT_EQ(maxent_setup_region(&h, &region, &used, &used_region, &shape, widths, &run, nullptr, 1, 0.4), 0);
    EXPECT_EQ(used, &h);
    EXPECT_EQ(used_region.last_col, 128);
    // Half width in points is the width in Hz divided by the spacing and by 2. Index 0 is w2: 8 /
    // 2 / 2 = 2.0. Index 1 is w1: 12 / 4 / 2 = 1.5. The spacings come from header entries 1 and 0,
    // so the index order turns round here.
    EXPECT_EQ(shape.half_width[0], 2.0);
    EXPECT_EQ(shape.half_width[1], 1.5);
    EXPECT_EQ(shape.half_width_2[1], 1.5);
    // Without a parameter record the negative peak flag comes from the argument 1, and a 2D run
    // takes line shape 0, whose fraction is 1.0 whatever the caller's 0.4 says.
    EXPECT_EQ(run.negative_peaks, 1);
    EXPECT_EQ(run.line_shape, 0);
    EXPECT_EQ(shape.lorentz_fraction[0], 1.0);  // Lorentz

    MaxEntParams given;
    // Line shape 1 means a Lorentz fraction of 0 in both dimensions; the 0.4 passed in plays no
    // part.
    given.line_shape = 1;
    ASSERT_EQ(maxent_setup_region(&h, &region, &used, &used_region, &shape, widths, &run, &given, 0, 0.4), 0);
    EXPECT_EQ(shape.lorentz_fraction[0], 0.0);
    EXPECT_EQ(shape.lorentz_fraction[1], 0.0);
    given.line_shape = 2;
    // For the mixed shape, the fraction in the given record wins over the argument: 0.25 is
    // expected, not 0.4.
    given.lorentz_fraction = 0.25;
    ASSERT_EQ(maxent_setup_region(&h, &region, &used, &used_region, &shape, widths, &run, &given, 0, 0.4), 0);
    EXPECT_EQ(shape.lorentz_fraction_2[1], 0.25);

    // 1D takes the mixed shape with the caller's fraction.
    SpectrumHeader one = layer_header(1, 1, 256);
    one.hz_per_point[0] = 0.5f;
    const Region r1{1, 1, 1, 256};
    ASSERT_EQ(maxent_setup_region(&one, &r1, &used, &used_region, &shape, widths, &run, nullptr, 0, 0.4), 0);
    EXPECT_EQ(run.line_shape, 2);
    // 8 Hz at 0.5 Hz per point is 16 points, hence a half width of 8.
    EXPECT_EQ(shape.half_width[0], 8.0);
    EXPECT_FLOAT_EQ(static_cast<float>(shape.lorentz_fraction[0]), 0.4f);

    // A reference data set with twice the points: the region is mapped
    // onto its points and its spacing gives the half width.
    SpectrumHeader fine = layer_header(1, 1, 2048);
    one.width[0] = fine.width[0] = 10.0f;
    // The ratio of the two steps is 2, and it carries the region over: columns 101 to 200 become
    // 202 to 400. The half width follows the reference spacing in the same way, 8 / 0.25 / 2 = 16.
    one.step[0] = 10.0f / 256;
    fine.step[0] = 10.0f / 512;
    fine.hz_per_point[0] = 0.25f;
    MaxEntParams with_reference;
    with_reference.reference_data_set = &fine;
    const Region r201{1, 1, 101, 200};
    ASSERT_EQ(
        maxent_setup_region(&one, &r201, &used, &used_region, &shape, widths, &run, &with_reference, 0, 0.4), 0);
    EXPECT_EQ(used, &fine);
    EXPECT_EQ(used_region.first_col, 202);
    EXPECT_EQ(used_region.last_col, 400);
    EXPECT_EQ(shape.half_width[0], 16.0);
    EXPECT_EQ(run.reference_data_set, &fine);

    // With a spacing of zero a width in Hz has no length in points, so the setup reports -1.
    one.hz_per_point[0] = 0.0f;
    EXPECT_EQ(maxent_setup_region(&one, &r1, &used, &used_region, &shape, widths, &run, nullptr, 0, 0.4), -1);
}

TEST(MaxentLayer, StoreScalesAndPlacesValues) {
    // The exponent is the power of two that brings the largest magnitude into the range from 2^28
    // up to, but not including, 2^29. 3.0e9 / 2^3 is 375000000, so 3; -268435456 is exactly -2^28,
    // so 0; 1.0 needs -28. Data of zeros has no magnitude to scale and gets the fixed value -32.
    EXPECT_EQ(maxent_scale_exponent(std::vector<double>(4, 0.0)), -32);
    EXPECT_EQ(maxent_scale_exponent(std::vector<double>{3.0e9}), 3);
    EXPECT_EQ(maxent_scale_exponent(std::vector<double>{-268435456.0}), 0);
    EXPECT_EQ(maxent_scale_exponent(std::vector<double>{1.0}), -28);

    SpectrumHeader one = layer_header(1, 1, 8);
    const Region r1{1, 1, 3, 5};
    // The array starts at 77, so the zeros expected outside columns 3 to 5 prove that the store
    // clears the whole row and not just its own region.
    std::vector<std::int32_t> out(8, 77);
    int e = 99;
    ASSERT_EQ(maxent_store_result(&one, &r1, std::vector<double>{-2.7, 2.7, 1e3}, out, 3, &e), 0);
    // The largest value, 1000, would allow a negative exponent, but storing does not scale up: the
    // exponent stays 0. Fractions are cut towards zero, so -2.7 becomes -2 and 2.7 becomes 2.
    EXPECT_EQ(e, 0);
    EXPECT_EQ(out, (std::vector<std::int32_t>{0, 0, -2, 2, 1000, 0, 0, 0}));
    ASSERT_EQ(maxent_store_result(&one, &r1, std::vector<double>{3.0e9, -1.0e9, 8.0}, out, 3, &e), 0);
    // 3.0e9 does not fit into 32 bits, so the whole set is divided by 2^3 and the exponent is
    // handed back: 8.0 is stored as 1, and a reader needs the exponent to recover the size.
    EXPECT_EQ(e, 3);
    EXPECT_EQ(out[2], 375000000);
    EXPECT_EQ(out[3], -125000000);
    EXPECT_EQ(out[4], 1);
    // The target must hold the full row of 8 points, not just the 3 of the region; room for 4 is
    // refused.
    std::vector<std::int32_t> small(4);
    EXPECT_EQ(maxent_store_result(&one, &r1, std::vector<double>{1, 2, 3}, small, 3), -1);

    // 2D: region row r starts at (r - 1) x row length + first column - 1.
    SpectrumHeader two = layer_header(2, 4, 5);
    const Region r2{2, 3, 2, 4};
    std::vector<std::int32_t> grid(20, 9);
    // With rows of 5 the first region value goes to (2 - 1) x 5 + 2 - 1 = 6 and the second region
    // row starts at 11. The old content, 9, must be gone from the other cells.
    ASSERT_EQ(maxent_store_result(&two, &r2, std::vector<double>{1, 2, 3, 4, 5, 6}, grid, 6), 0);
    EXPECT_EQ(grid, (std::vector<std::int32_t>{0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 4, 5, 6, 0, 0, 0, 0, 0, 0}));
    std::int32_t hi = 0, lo = 0;
    std::vector<std::int32_t> ints(3);
    // Exponent 1 halves the values before the cut towards zero: -7.9 / 2 = -3.95 becomes -3 and
    // 4.5 / 2 = 2.25 becomes 2. The highest and lowest results are those of the stored integers,
    // not of the input.
    maxent_to_int(std::vector<double>{-7.9, 4.5, 16.0}, 1, ints, &hi, &lo);
    EXPECT_EQ(ints, (std::vector<std::int32_t>{-3, 2, 8}));
    EXPECT_EQ(hi, 8);
    EXPECT_EQ(lo, -3);
}

// Builds the arrays a run would hand to the extraction, with w2 positions at index 0. The errors
// are a tenth of the volumes, which makes the expected quality, volume over error, 10. Both
// vectors need the same length; a 2D caller must still fill index 1.
MaxEntPeakArrays layer_arrays(const std::vector<double>& pos, const std::vector<double>& volumes) {
    MaxEntPeakArrays a;
    a.volume = volumes;
    a.volume_error.assign(volumes.size(), 0.0);
    for (std::size_t i = 0; i < volumes.size(); ++i) a.volume_error[i] = 0.1 * volumes[i];
    a.position[0] = pos;
    a.position_error[0].assign(pos.size(), 0.0);
    return a;
}

// Takes peaks through the filters of the extraction: borders first, then the threshold on the
// intensity. The peak list is reused, and each call must replace the earlier content, since
// peaks[0] is read as the first peak of the latest call.
TEST(MaxentLayer, ExtractionBordersIntensityAndThreshold) {
    SpectrumHeader one = layer_header(1, 1, 1024);
    const Region region{1, 1, 201, 300};  // 100 columns
    MaxEntLineShape shape;
    shape.half_width[0] = shape.half_width_2[0] = 2.0;
    // Intensity per volume for a 1D line of half width 2. Dividing by f below turns a wanted
    // intensity into the volume that produces it.
    const double f = 1.0 / (4.0 * 2.0 * std::sqrt(2.0 / 3.14159265358979323846));
    // Positions 1.0 and column count - 2 are dropped, 1.5 kept.
    const MaxEntPeakArrays a = layer_arrays({1.0, 1.5, 97.9, 98.0, 50.25}, {1000, 2000, 3000, 4000, 5000});
    std::vector<PeakRecord> peaks;
    int count = 0;
    ASSERT_EQ(maxent_extract_peaks(&one, &region, a, 5, 1, 0.0, nullptr, nullptr, shape, &peaks, &count), 0);
    ASSERT_EQ(count, 3);
    ASSERT_EQ(peaks.size(), 3u);
    EXPECT_EQ(peaks[0].type, 3);
    // Positions count from 0 within the region, so the first column is added: 201 + 1.5 = 202.5.
    // The survivors keep their input order and are not sorted, which is why 298.9 comes before
    // 251.25.
    EXPECT_FLOAT_EQ(peaks[0].w2, 202.5f);
    EXPECT_FLOAT_EQ(peaks[1].w2, 298.9f);
    EXPECT_FLOAT_EQ(peaks[2].w2, 251.25f);
    // 1D peaks have no row position, so w1 is 0.
    EXPECT_EQ(peaks[0].w1, 0.0f);
    EXPECT_EQ(peaks[2].volume, 5000.0);
    EXPECT_NEAR(peaks[2].intensity, 5000.0 * f, 1e-12 * 5000.0 * f);
    EXPECT_FLOAT_EQ(peaks[1].quality, 10.0f);

    // Threshold 350 (noise factor 3.5 x noise 100): |intensity| decides.
    const double v400 = -400.0 / f, v349 = 349.9 / f;
    const MaxEntPeakArrays b = layer_arrays({10, 20, 30}, {v400, v349, 351.0 / f});
    ASSERT_EQ(maxent_extract_peaks(&one, &region, b, 3, 350, 100.0, nullptr, nullptr, shape, &peaks, &count), 0);
    // The peak at -400 stays, since its sign is ignored in the comparison, and 349.9 falls just
    // short of 350. The sign survives in the stored intensity.
    ASSERT_EQ(count, 2);
    EXPECT_NEAR(peaks[0].intensity, -400.0, 1e-9);
    EXPECT_NEAR(peaks[1].intensity, 351.0, 1e-9);
    // A threshold of 0 becomes the noise found.
    ASSERT_EQ(maxent_extract_peaks(&one, &region, b, 3, 0, 352.7, nullptr, nullptr, shape, &peaks, &count), 0);
    // With 352.7 as the limit, 351.0 drops out as well and just the peak at -400 remains.
    EXPECT_EQ(count, 1);

    // Sampled shapes of 1D data: sum over largest sample.
    const double samples[] = {1, 2, 5, 2, 1};
    const double* arrays[] = {samples};
    const std::int32_t counts[] = {5};
    ASSERT_EQ(maxent_extract_peaks(&one, &region, a, 5, 1, 0.0, arrays, counts, shape, &peaks, &count), 0);
    EXPECT_NEAR(peaks[0].intensity, 2000.0 * 11.0 / 5.0, 1e-9);

    // 2D: rows too.
    SpectrumHeader two = layer_header(2, 64, 64);
    const Region r2{11, 30, 21, 40};  // 20 x 20
    MaxEntPeakArrays c = layer_arrays({5, 5, 5}, {100, 200, 300});
    c.position[1] = {1.0, 4.5, 18.0};
    c.position_error[1].assign(3, 0.0);
    shape.half_width[1] = shape.half_width_2[1] = 1.0;
    // One row and a 2D header are still accepted as input. The return value is the point here; the
    // list is replaced by the next call.
    ASSERT_EQ(maxent_extract_peaks(&two, &region, c, 3, -1, 0.0, nullptr, nullptr, shape, &peaks, &count), 0);
    ASSERT_EQ(maxent_extract_peaks(&two, &r2, c, 3, 1, 0.0, nullptr, nullptr, shape, &peaks, &count), 0);
    // The region has 20 rows, so row positions 1.0 and 18.0 sit on the excluded borders and 4.5 is
    // kept. It becomes row 11 + 4.5 = 15.5 and column 21 + 5 = 26.
    ASSERT_EQ(count, 1);
    EXPECT_FLOAT_EQ(peaks[0].w1, 15.5f);
    EXPECT_FLOAT_EQ(peaks[0].w2, 26.0f);
}

// Checks how a large region is cut into overlapping segments. A segment spans first to last but
// owns just the peaks in its core, so a peak seen by two neighbours is kept once. W in the notes
// is last column minus first column.
TEST(MaxentLayer, SegmentPlans) {
    auto columns = [](int dim, Region r) { return maxent_segment_plan(dim, r); };
    EXPECT_EQ(columns(1, {1, 1, 1, 2049}).segments(), 2);   // W 2048
    EXPECT_EQ(columns(1, {1, 1, 1, 2048}).segments(), 1);   // W 2047
    const MaxEntSegmentPlan p = columns(1, {1, 1, 101, 2193});  // W 2092
    ASSERT_EQ(p.columns.size(), 2u);
    EXPECT_EQ(p.columns[0].first, 101);
    // Cores are 1792 columns apart, and the segment reaches 128 columns past its core on the inner
    // side: the first ends at 1792 + 128 = 1920, the second starts at 1792 - 128 = 1664, counted
    // from column 101.
    EXPECT_EQ(p.columns[0].last, 101 + 1920);
    EXPECT_EQ(p.columns[0].core_first, 101);
    EXPECT_EQ(p.columns[0].core_end, 101 + 1792);
    EXPECT_FALSE(p.columns[0].closed);
    EXPECT_EQ(p.columns[1].first, 101 + 1664);
    EXPECT_EQ(p.columns[1].last, 2193);
    EXPECT_EQ(p.columns[1].core_first, 101 + 1792);
    EXPECT_EQ(p.columns[1].core_end, 2193);
    // The last core has no successor to take a peak on its upper bound, so it is closed and
    // includes that bound.
    EXPECT_TRUE(p.columns[1].closed);
    EXPECT_EQ(columns(2, {1, 64, 1, 128}).segments(), 1);
    const MaxEntSegmentPlan q = columns(2, {1, 65, 1, 193});
    ASSERT_EQ(q.bands.size(), 2u);
    ASSERT_EQ(q.columns.size(), 2u);
    // In 2D the rows split in the same manner with smaller numbers: cores meet at row 33 and each
    // band runs 16 rows beyond, to 49 and from 17.
    EXPECT_EQ(q.bands[0].first, 1);
    EXPECT_EQ(q.bands[0].last, 49);
    EXPECT_EQ(q.bands[1].first, 17);
    EXPECT_EQ(q.bands[1].core_first, 33);
    EXPECT_EQ(q.bands[1].last, 65);
    // Cores are half open: a peak on a bound belongs to the later core only.
    EXPECT_TRUE(q.columns[0].holds(96.99));
    EXPECT_FALSE(q.columns[0].holds(97.0));
    EXPECT_TRUE(q.columns[1].holds(97.0));
    EXPECT_TRUE(q.columns[1].holds(193.0));
    EXPECT_FALSE(q.bands[0].holds(33.0));
    EXPECT_TRUE(q.bands[1].holds(33.0));
    EXPECT_TRUE(q.bands[1].holds(65.0));
}

// The return value says whether the status has a text, and the buffer receives as much of it as
// fits. Both must hold for any buffer size, including none.
TEST(MaxentLayer, ErrorTexts) {
    MaxEntResult r;
    char text[256] = "old";
    // The untouched result has no error: 0 comes back and the old buffer content is replaced by an
    // empty string.
    EXPECT_EQ(maxent_error_text(&r, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    r.status = 3;
    EXPECT_EQ(maxent_error_text(&r, text, sizeof text), 1);
    EXPECT_STREQ(text,
                 "MAXENT: could not determine a reliable result\nPlease check your lineshape settings, decrease\nthe "
                 "calculation speed and increase the number of iterations.");
    // Shares its first line with status 3 but goes on with other advice, so the check compares the
    // beginning of the text.
    r.status = 17;
    EXPECT_EQ(maxent_error_text(&r, text, sizeof text), 1);
    EXPECT_EQ(std::string(text).rfind("MAXENT: could not determine a reliable result\nPlease decrease", 0), 0u);
    r.status = 8;
    char ten[10];
    EXPECT_EQ(maxent_error_text(&r, ten, sizeof ten), 1);
    // Ten bytes take nine characters and the closing zero; the text is cut there, not refused.
    EXPECT_STREQ(ten, "MAXENT: A");
    // With no room at all nothing can be written, yet the return value still tells that there is
    // an error.
    EXPECT_EQ(maxent_error_text(&r, nullptr, 0), 1);
    EXPECT_EQ(maxent_error_text(&r, ten, 0), 1);
    r.status = 32;
    EXPECT_EQ(maxent_error_text(&r, text, sizeof text), 0);
}

// Compared character by character with the end of the report, so wording, spelling and line breaks
// can change only together with the report itself.
const char kLayerExplanation[] =
    "\n\nExplanation of parameter\n\nEvidence:\nEvidence describes the reliability of the deconvolution\nresult. "
    "It can be used to compare calculations with\ndifferent parameter / line shapes. The highest value\nindicates "
    "the most propable and most reliable result\n";

class MaxentReport : public ::testing::Test {
protected:
    // The header of the report names user and host; fixed names make these lines the same on every
    // machine. TearDown takes the override back so that later tests see the real ones.
    void SetUp() override { text_header_identity_override("tester", "testhost"); }
    void TearDown() override { text_header_identity_override(nullptr, nullptr); }
    vexa_test::TempDir dir_;

    static int write(const MaxEntResult& r, const std::string& path) { return maxent_result_report(&r, path.c_str()); }
    // Takes full widths in points and stores halves, w2 at index 0 and w1 at index 1. Mind the
    // argument order, w1 before w2.
    static MaxEntResult result_of(int dimension, double w1, double w2) {
        MaxEntResult r;
        r.dimension = dimension;
        r.peaks = 3;
        r.noise_found = 12.5;
        r.seconds = 4;
        r.evidence = -1234.5;
        r.shape.half_width[0] = r.shape.half_width_2[0] = w2 / 2;
        r.shape.half_width[1] = r.shape.half_width_2[1] = w1 / 2;
        return r;
    }
    // "Www YYYY-MM-DD hh:mm:ss"
    static bool date_form(const std::string& d) {
        const std::string form = "Aaa 0000-00-00 00:00:00";
        if (d.size() != form.size()) return false;
        for (std::size_t i = 0; i < d.size(); ++i) {
            const char f = form[i], c = d[i];
            // In the pattern 0 stands for any digit, A and a for any letter, and other characters
            // for themselves. The casts are needed because the character tests are undefined for
            // negative char values.
            if (f == '0' ? !std::isdigit(static_cast<unsigned char>(c))
                         : f == 'A' || f == 'a' ? !std::isalpha(static_cast<unsigned char>(c)) : c != f)
                return false;
        }
        return true;
    }
    // The report after the header lines, the header checked line by line.
    std::string body_of(const std::string& path) {
        const std::string text = vexa_test::read_file(path);
        const std::vector<std::string> head = {"! TITLE = MAXENT Deconvolution result", "! DATE  = ",
                                               "! FILE  = " + path, "! USER  = tester", "! HOST  = testhost", "!"};
        std::size_t at = 0;
        for (const std::string& expected : head) {
            const std::size_t end = text.find('\n', at);
            if (end == std::string::npos) {
                // A fatal assertion cannot be used in a function that returns a value, so the
                // failure is recorded and the whole text returned.
                ADD_FAILURE() << text;
                return text;
            }
            const std::string line = text.substr(at, end - at);
            // The date changes from run to run, so just its form is checked; the other lines must
            // match exactly.
            if (expected == "! DATE  = ")
                EXPECT_TRUE(line.rfind(expected, 0) == 0 && date_form(line.substr(expected.size()))) << line;
            else
                EXPECT_EQ(line, expected);
            at = end + 1;
        }
        return text.substr(at);
    }
};

TEST_F(MaxentReport, OneDimensionalReport) {
    // Nothing in the test creates sub/dir, so a return of 0 also shows that the report makes its
    // folders.
    const std::string path = dir_.file("sub/dir/maxent.txt");
    ASSERT_EQ(write(result_of(1, 4, 4), path), 0);
    EXPECT_EQ(body_of(path), std::string("\n\nNumber of peaks found   : 3\n"
                                         "statistical noise level : 12.50000 (calculated by MAXENT)\n"
                                         "time elapsed            : 4 s\n"
                                         "Evidence                : -1234.50000\n") +
                                 kLayerExplanation);
    // A narrow 1D line, a given noise and a status with a problem.
    MaxEntResult r = result_of(1, 3, 3);
    r.noise_given = 12.5;
    r.status = 3;
    ASSERT_EQ(maxent_result_report(&r, path.c_str()), 0);
    const std::string body = body_of(path);
    EXPECT_NE(body.find("Number of peaks found   : 3\n\nError occured           : MAXENT: could not determine a "
                        "reliable result\nPlease check your lineshape settings, decrease\n"),
              std::string::npos);
    EXPECT_NE(body.find("the number of iterations.\n\nstatistical noise level : 12.50000 (user defined)\n"),
              std::string::npos);
    EXPECT_NE(body.find("Evidence                : -1234.50000\n\nAttention: MAXENT needs at least 4 points for "
                        "line width\nat half height to generate a reliable result!\nThere are only 3.0000 points "
                        "for line width at half height\n\n\nExplanation"),
              std::string::npos);
}

// Each dimension is checked against the minimum by itself, and the text names the narrow one. When
// both are too narrow, one sentence covers them, with w1 first and the w2 number printed to six
// decimals.
TEST_F(MaxentReport, TwoDimensionalWidthChecks) {
    const std::string path = dir_.file("r2.txt");
    ASSERT_EQ(write(result_of(2, 10, 10), path), 0);
    EXPECT_EQ(body_of(path).find("Attention"), std::string::npos);
    ASSERT_EQ(write(result_of(2, 3, 10), path), 0);
    EXPECT_NE(body_of(path).find("result!\nThere are only 3.0000 points for line width at half height in w1\n\n\n"),
              std::string::npos);
    ASSERT_EQ(write(result_of(2, 10, 2), path), 0);
    EXPECT_NE(body_of(path).find("There are only 2.0000 points for line width at half height in w2\n"),
              std::string::npos);
    ASSERT_EQ(write(result_of(2, 3, 2), path), 0);
    EXPECT_NE(body_of(path).find("in w1\nand 2.000000 points in w2\n"), std::string::npos);
}

TEST_F(MaxentReport, UnwritableFolderKeepsTheOldReport) {
    const std::string path = dir_.file("locked/report.txt");
    ASSERT_EQ(write(result_of(1, 4, 4), path), 0);
    const std::string before = vexa_test::read_file(path);
    // Without write permission on the folder no new file can be created in it. The right is given
    // back before the checks, so the temporary folder can be removed even if they fail.
    ASSERT_EQ(::chmod(dir_.file("locked").c_str(), 0500), 0);
    MaxEntResult other = result_of(1, 4, 4);
    other.peaks = 7;
    const int rc = maxent_result_report(&other, path.c_str());
    ::chmod(dir_.file("locked").c_str(), 0700);
    // Root ignores permission bits, so the write may succeed there and the two checks would not
    // hold.
    if (::geteuid() != 0) {
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(vexa_test::read_file(path), before);
    }
    // A folder that cannot be made.
    dir_.write("plain", "x");
    // plain is an ordinary file, so no folder can be created below it, whatever the user's rights.
    EXPECT_EQ(maxent_result_report(&other, dir_.file("plain/sub/report.txt").c_str()), -1);
}

}  // namespace
