/*
 * Writes short JCAMP-DX texts to a temporary file, has jcamp_read_spectrum read them and compares
 * points, axis values and messages. read_text does this for most tests: it captures the standard
 * output around the call and returns everything in one Result. The text comes from block, which
 * wraps given data lines, or from xydata_block, which writes a whole spectrum out of a vector. The
 * reader scales small spectra up at the end, so an ordinate of 40000 is put into many inputs to
 * keep the other values as written.
 */
#include "data/io_jcamp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/temp_dir.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using vexa_test::TempDir;

namespace {

// The fields start at -1, so an output the reader never wrote differs from a 0 it did write.
struct Result {
    std::vector<int32_t> points;
    int n = -1;
    double sf = -1, width = -1, low = -1;
    std::string out;
};

// The same file name is used for each call, so a later text replaces the earlier one. The capture
// has to end before the function returns, as only one can be active at a time.
Result read_text(const TempDir& dir, const std::string& text) {
    const std::string path = dir.write("s.dx", text);
    Result r;
    CaptureStdout();
    r.points = jcamp_read_spectrum(path.c_str(), &r.n, &r.sf, &r.width, &r.low);
    r.out = GetCapturedStdout();
    return r;
}

// A spectrum block around the given data lines.
std::string block(const std::string& head, const std::string& data, const char* type = "NMR SPECTRUM") {
    // The header lines go before XYDATA because the data lines follow that label directly. Head
    // and data have to bring their own line ends.
    return std::string("##TITLE= test\r\n##DATA TYPE= ") + type + "\r\n" + head + "##XYDATA= (X++(Y..Y))\r\n" + data +
           "##END=\r\n";
}

const std::string kPoints5 = "##NPOINTS= 5\r\n##XUNITS= HZ\r\n##.OBSERVE FREQUENCY= 400\r\n";

}  // namespace

// The first number of a data line is its abscissa and no point. Letters carry a sign and a first
// digit: A5 is 15, B6 is 26 and a1 is -11. J and % are differences of 1 and 0, so 1000J%J gives
// 1000, 1001, 1001, 1002. T counts the value before it twice in all. Places without data stay 0,
// and 1.5 is cut to 1.
TEST(JcampRead, AsdfTokens) {
    TempDir dir;
    struct Case {
        const char* data;
        std::vector<int32_t> expected;  // before scaling: values chosen at or above 32,768
    };
    const std::string head = "##NPOINTS= 6\r\n##FIRSTX= 0\r\n##LASTX= 5\r\n##DELTAX= -1\r\n";
    const std::vector<Case> cases = {
        {"0 40000 1234A5B6 $$ comment 7\r\n", {40000, 1234, 15, 26, 0, 0}},   // SQZ
        {"0 40000 1000J%J\r\n", {40000, 1000, 1001, 1001, 1002, 0}},          // DIF
        {"0 40000 500T a1\r\n", {40000, 500, 500, -11, 0, 0}},                 // DUP, negative SQZ
        {"0 40000 1000J%J\r\n4 1002K\r\n", {40000, 1000, 1001, 1001, 1002, 1004}},  // Y check skipped
        {"0 40000 -5 +7 @ 1.5\r\n", {40000, -5, 7, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        const Result r = read_text(dir, block(head, c.data));
        EXPECT_EQ(r.points, c.expected) << c.data << r.out;
    }
}

// When the largest magnitude is below 32768 the spectrum is stretched until it reaches that value.
// With 1234 as the largest, 15 * 32768 / 1234 = 398.3 is stored as 398. The sign is kept, and a
// negative point can be the largest.
TEST(JcampRead, FinishingScalesSmallSpectra) {
    TempDir dir;
    const std::string head = "##NPOINTS= 3\r\n##FIRSTX= 0\r\n##LASTX= 2\r\n##DELTAX= -1\r\n";
    Result r = read_text(dir, block(head, "0 1234A5B6\r\n"));
    EXPECT_EQ(r.points, (std::vector<int32_t>{32768, 398, 690}));
    r = read_text(dir, block(head, "0 -100 200 50\r\n"));
    EXPECT_EQ(r.points, (std::vector<int32_t>{-16384, 32768, 8192}));
    // YFACTOR is applied before the size is judged: 16000 alone would be stretched, but 16000 *
    // 2.5 = 40000 is large enough to stay.
    r = read_text(dir, block("##YFACTOR= 2.5\r\n" + head, "0 16000 10 -4\r\n"));
    EXPECT_EQ(r.points, (std::vector<int32_t>{40000, 25, -10}));
    // Beyond the int32 range the largest becomes 2,147,483,647.
    r = read_text(dir, block("##YFACTOR= 1E6\r\n" + head, "0 4000 -8000 2\r\n"));
    // The products are 4E9, -8E9 and 2E6. Multiplied by 2147483647 / 8E9 they are cut toward zero,
    // so 1073741823.5 loses its half.
    EXPECT_EQ(r.points, (std::vector<int32_t>{1073741823, -2147483647, 536870}));
}

TEST(JcampRead, HzAxisInEitherDirection) {
    TempDir dir;
    // No DELTAX is given, so the step has to come from the ends and the number of points: 4000 / 4
    // = 1000 Hz. Divided by the 400 MHz of the observe frequency, the 4000 Hz are a width of 10
    // ppm.
    const Result down = read_text(dir, block(kPoints5 + "##FIRSTX= 4000\r\n##LASTX= 0\r\n", "4000 40000 1 2 3 4\r\n"));
    ASSERT_EQ(down.points, (std::vector<int32_t>{40000, 1, 2, 3, 4})) << down.out;
    EXPECT_EQ(down.n, 5);
    EXPECT_DOUBLE_EQ(down.sf, 400.0);
    EXPECT_DOUBLE_EQ(down.width, 10.0);
    EXPECT_DOUBLE_EQ(down.low, 0.0);
    // Low to high with a positive DELTAX: stored from index 4 downward.
    const Result up = read_text(
        dir, block(kPoints5 + "##FIRSTX= 0\r\n##LASTX= 4000\r\n##DELTAX= 1000\r\n", "0 4 3 2 1\r\n4000 40000\r\n"));
    EXPECT_EQ(up.points, down.points);
    // ppm unit: (width + low - FIRSTX) / |DELTAX|; points outside the array dropped.
    const Result ppm = read_text(dir, block("##NPOINTS= 3\r\n##XUNITS= PPM\r\n##.OBSERVE FREQUENCY= 400\r\n"
                                            "##FIRSTX= 11\r\n##LASTX= 8\r\n##DELTAX= -1\r\n",
                                            "11 40000 7 8 9\r\n"));
    // The start index is (3 + 8 - 11) / 1 = 0. Four ordinates meet three places, and the 9 is
    // dropped.
    EXPECT_EQ(ppm.points, (std::vector<int32_t>{40000, 7, 8})) << ppm.out;
    EXPECT_DOUBLE_EQ(ppm.width, 3.0);
    EXPECT_DOUBLE_EQ(ppm.low, 8.0);
}

TEST(JcampRead, BlocksAndLabels) {
    TempDir dir;
    const std::string head = "##NPOINTS= 2\r\n##FIRSTX= 0\r\n##LASTX= 1\r\n##DELTAX= -1\r\n";
    // An FID block before the spectrum is passed over up to its END.
    const std::string fid = "##TITLE= fid\r\n##DATA TYPE= NMR FID\r\n##NPOINTS= 9\r\n##XYDATA= (X++(R..R))\r\n1 2 3\r\n##END=\r\n";
    Result r = read_text(dir, fid + block(head, "1 40000 7\r\n"));
    EXPECT_EQ(r.points, (std::vector<int32_t>{40000, 7})) << r.out;
    // A DATA CLASS other than XYDATA passes its block over too.
    const std::string peaks = "##DATA TYPE= NMR SPECTRUM\r\n##DATA CLASS= PEAK TABLE\r\n##NPOINTS= 3\r\n##END=\r\n";
    r = read_text(dir, peaks + "##DATA TYPE= NMR SPECTRUM\r\n##DATA CLASS= XYDATA\r\n" + head +
                           "##XYDATA= (X++(Y..Y))\r\n1 40000 8\r\n##END=\r\n");
    EXPECT_EQ(r.points, (std::vector<int32_t>{40000, 8}));
    // "##$" lines are no records; only the period form gives the observe frequency.
    r = read_text(dir, block("##$NPOINTS= 7\r\n##OBSERVE FREQUENCY= 300\r\n##XUNITS= HZ\r\n" + head, "1 40000 9\r\n"));
    // The 7 of the "##$" line is ignored in favour of NPOINTS= 2, and the label without a period
    // leaves the frequency at 0.
    EXPECT_EQ(r.n, 2);
    EXPECT_DOUBLE_EQ(r.sf, 0.0);
    // One point: no step, start index 0, no division by zero.
    r = read_text(dir, block("##NPOINTS= 1\r\n##XUNITS= PPM\r\n##.OBSERVE FREQUENCY= 400\r\n##FIRSTX= 5\r\n##LASTX= 5\r\n",
                             "5 40000\r\n"));
    EXPECT_EQ(r.points, (std::vector<int32_t>{40000}));
}

// Every failure gives an empty vector and n = 0, whether or not it has a text to print. The blank
// line in the second case has no abscissa to read, and NPOINTS= 0 ends without a message.
TEST(JcampRead, FailuresPrintTheirTexts) {
    TempDir dir;
    const std::string head = "##NPOINTS= 2\r\n##FIRSTX= 1\r\n##LASTX= 0\r\n";
    struct Case {
        std::string text;
        std::string message;
    };
    std::string many;
    for (int i = 0; i < 65536; ++i) many += "x\n";
    const std::vector<Case> cases = {
        {"##NPOINTS= 2\r\n##XYDATA= (XY..XY)\r\n", "Can't interpret data setction, name = XYDATA, value =  (XY..XY)\n"},
        {block(head, "1 40000\r\n\r\n2 3\r\n"), "Error getting index\n"},
        {block("##NPOINTS= 0\r\n", "1 2\r\n"), ""},
        {many, "JCAMP file has more than 65536 lines\n"},
    };
    for (const Case& c : cases) {
        const Result r = read_text(dir, c.text);
        EXPECT_TRUE(r.points.empty());
        EXPECT_EQ(r.out, c.message);
        EXPECT_EQ(r.n, 0);
    }
    // 65,535 lines are read whole.
    const Result ok = read_text(dir, many.substr(2) );
    EXPECT_EQ(ok.out, "");
    CaptureStdout();
    int n = 0;
    EXPECT_TRUE(jcamp_read_spectrum(dir.file("missing.dx").c_str(), &n, nullptr, nullptr, nullptr).empty());
    EXPECT_EQ(GetCapturedStdout(), "Can't open " + dir.file("missing.dx") + " for reading\n");
}

namespace {

// A 1D spectrum as one XYDATA block in the (X++(Y..Y)) form, ten ordinates a
// line, from high to low ppm.
std::string xydata_block(const std::vector<int>& y, const char* title = "spectrum") {
    // At least two ordinates are needed, since the step divides by n - 1. For 37 points it is
    // -4000 / 36, about -111.1 Hz.
    const int n = static_cast<int>(y.size());
    std::string t = std::string("##TITLE= ") + title + "\r\n##JCAMP-DX= 5.01\r\n##DATA TYPE= NMR SPECTRUM\r\n" +
                    "##DATA CLASS= XYDATA\r\n##XUNITS= HZ\r\n##YUNITS= ARBITRARY UNITS\r\n" +
                    "##.OBSERVE FREQUENCY= 400.0\r\n##FIRSTX= 4000.0\r\n##LASTX= 0.0\r\n##DELTAX= " +
                    std::to_string(-4000.0 / (n - 1)) + "\r\n##NPOINTS= " + std::to_string(n) +
                    "\r\n##XYDATA= (X++(Y..Y))\r\n";
    for (int k = 0; k < n; k += 10) {
        t += std::to_string(4000.0 - 4000.0 * k / (n - 1));
        for (int j = k; j < std::min(n, k + 10); ++j) t += " " + std::to_string(y[static_cast<std::size_t>(j)]);
        t += "\r\n";
    }
    return t + "##END=\r\n";
}

std::string fid_block() {
    return "##TITLE= fid\r\n##JCAMP-DX= 5.01\r\n##DATA TYPE= NMR FID\r\n##DATA CLASS= NTUPLES\r\n"
           "##NPOINTS= 4\r\n##END=\r\n";
}

}  // namespace

// The file holds an FID, the wanted spectrum and a second one inside an outer LINK block. The END
// of an inner block must not end the search, and the first readable spectrum is the one returned.
TEST(JcampRead, SpectrumNestedInALinkBlockReadsLikeThePlainFile) {
    TempDir dir;
    std::vector<int> y;
    // The values lie from 40000 to 44999 except for k = 20, which is 43380 - 90000 = -46620. The
    // spectrum is therefore large enough to be left unscaled and has a negative point to carry
    // through.
    for (int k = 0; k < 37; ++k) y.push_back(40000 + (k * 7919) % 5000 - (k == 20 ? 90000 : 0));
    const Result plain = read_text(dir, xydata_block(y));
    ASSERT_EQ(plain.n, 37) << plain.out;
    EXPECT_EQ(plain.points[0], 40000);

    // A second spectrum of the same length but with other values, so that taking the last one or
    // mixing the two would show.
    std::vector<int> other(37, 12345);
    const std::string link = "##TITLE= compound\r\n##JCAMP-DX= 5.01\r\n##DATA TYPE= LINK\r\n##BLOCKS= 3\r\n" +
                             fid_block() + xydata_block(y) + xydata_block(other, "second spectrum") + "##END=\r\n";
    const Result nested = read_text(dir, link);
    EXPECT_EQ(nested.points, plain.points) << nested.out;
    EXPECT_EQ(nested.n, plain.n);
    EXPECT_DOUBLE_EQ(nested.sf, plain.sf);
    EXPECT_DOUBLE_EQ(nested.width, plain.width);
    EXPECT_DOUBLE_EQ(nested.low, plain.low);
    EXPECT_EQ(nested.out, "");

    // Nothing readable: no points and the reason for the caller.
    for (const std::string& text : {std::string("##TITLE= compound\r\n##DATA TYPE= LINK\r\n##BLOCKS= 1\r\n") +
                                        fid_block() + "##END=\r\n",
                                    std::string("##TITLE= x\r\n##DATA TYPE= NMR SPECTRUM\r\n##NPOINTS= 3\r\n##END=\r\n"),
                                    std::string("just text\n")}) {
        const std::string path = dir.write("none.dx", text);
        std::string why;
        CaptureStdout();
        // The outputs may be null one by one or together; the reason is still delivered through
        // the last argument.
        EXPECT_TRUE(jcamp_read_spectrum(path.c_str(), nullptr, nullptr, nullptr, nullptr, &why).empty());
        // The text is not needed, but the call must be made: it ends the capture and gives the
        // standard output back.
        GetCapturedStdout();
        EXPECT_EQ(why, "no 1D XYDATA spectrum in the file");
    }
    std::string why;
    CaptureStdout();
    EXPECT_TRUE(jcamp_read_spectrum(dir.file("missing.dx").c_str(), nullptr, nullptr, nullptr, nullptr, &why).empty());
    GetCapturedStdout();
    // The reason has no line end, unlike the printed form of the same message.
    EXPECT_EQ(why, "Can't open " + dir.file("missing.dx") + " for reading");
}
