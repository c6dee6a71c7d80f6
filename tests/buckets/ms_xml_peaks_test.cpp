#include "buckets/ms_xml_peaks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/fb_lib.h"
#include "data/ms_records.h"

using vexa_test::TempDir;
using vexa_test::read_file;

namespace {

std::string fac_block(double mass, double seconds, double intensity, bool with_intensity = true) {
    std::string s = "<ISOTOPE>\n  <AVE_MASS>" + std::to_string(mass) + "</AVE_MASS>\n  <RET_TIME>" +
                    std::to_string(seconds) + "</RET_TIME>\n";
    if (with_intensity) s += "  <INTENSITY>" + std::to_string(intensity) + "</INTENSITY>\n";
    return s + "</ISOTOPE>\n";
}

std::vector<int32_t> words(const std::string& bytes) {
    std::vector<int32_t> w(bytes.size() / 4);
    if (!w.empty()) std::memcpy(w.data(), bytes.data(), w.size() * 4);
    return w;
}

}  // namespace

TEST(ReadMsXmlPeaks, ElementForm) {
    TempDir dir;
    const std::string path = dir.write("run.xml",
                                       "<?xml version=\"1.0\"?>\n<list><ms_spectrum rt=\"2.5\">"
                                       "<pk mz=\"300.1\" i=\"1000\"/><pk i=\"5\"/><pk mz=\"301.1\"/></ms_spectrum>"
                                       "<ms_spectrum rt=\"3.0\"><pk mz=\"400\" i=\"7\"/></ms_spectrum></list>");
    MsPeakEntry peaks[8];
    int count = -1;
    ASSERT_EQ(read_ms_xml_peaks(path.c_str(), peaks, &count, 8), 0);
    ASSERT_EQ(count, 3);  // a pk without mz is no peak
    EXPECT_DOUBLE_EQ(peaks[0].mass, 300.1);
    EXPECT_DOUBLE_EQ(peaks[0].retention_time, 2.5);
    EXPECT_DOUBLE_EQ(peaks[0].intensity, 1000.0);
    EXPECT_DOUBLE_EQ(peaks[1].intensity, 0.0);  // missing "i"
    EXPECT_DOUBLE_EQ(peaks[2].retention_time, 3.0);
}

TEST(ReadMsXmlPeaks, FacFormStopsAtIncompleteBlockAndBackslashesWork) {
    TempDir dir;
    const std::string text = "<FAC>\n" + fac_block(300.5, 120.0, 50.0) + fac_block(301.5, 180.0, 60.0) +
                             fac_block(302.5, 240.0, 0.0, false) + fac_block(303.5, 300.0, 70.0) + "</FAC>\n";
    dir.write("FAC.xml", text);
    std::string path = dir.path() + "\\FAC.xml";
    MsPeakEntry peaks[8];
    int count = 0;
    ASSERT_EQ(read_ms_xml_peaks(path.c_str(), peaks, &count, 8), 0);
    ASSERT_EQ(count, 2);
    EXPECT_DOUBLE_EQ(peaks[0].mass, 300.5);
    EXPECT_DOUBLE_EQ(peaks[0].retention_time, 2.0);
    EXPECT_DOUBLE_EQ(peaks[1].intensity, 60.0);
}

TEST(ReadMsXmlPeaks, CapacityAndErrors) {
    TempDir dir;
    std::string text = "<l><ms_spectrum rt=\"1\">";
    for (int i = 0; i < 12; ++i) text += "<pk mz=\"" + std::to_string(100 + i) + "\" i=\"1\"/>";
    text += "</ms_spectrum></l>";
    const std::string path = dir.write("a.xml", text);
    MsPeakEntry peaks[10];
    int count = 0;
    EXPECT_EQ(read_ms_xml_peaks(path.c_str(), peaks, &count, 10), 0);
    EXPECT_EQ(count, 10);
    EXPECT_DOUBLE_EQ(peaks[9].mass, 109.0);

    const std::string bad = dir.write("bad.xml", "<l>\n<ms_spectrum rt=\"1\">\n</l>");
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_ms_xml_peaks(bad.c_str(), peaks, &count, 10), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(" at line 3\n"), std::string::npos);
    EXPECT_EQ(read_ms_xml_peaks(dir.file("missing.xml").c_str(), peaks, &count, 10), -1);
}

TEST(ReadMsXmlPeaks, ExternalEntityIsNotFetched) {
    TempDir dir;
    dir.write("secret.txt", "<pk mz=\"999\" i=\"1\"/>");
    const std::string path = dir.write(
        "e.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE l [<!ENTITY x SYSTEM \"" + dir.file("secret.txt") +
                     "\">]>\n<l><ms_spectrum rt=\"1\"><pk mz=\"100\" i=\"2\"/>&x;</ms_spectrum></l>");
    MsPeakEntry peaks[4];
    int count = 0;
    EXPECT_EQ(read_ms_xml_peaks(path.c_str(), peaks, &count, 4), 0);
    EXPECT_EQ(count, 1);
}

TEST(MsXmlPeakRanges, LowerLimitsStayAtZeroAndFacTimesInMinutes) {
    TempDir dir;
    const std::string el = dir.write("r.xml",
                                     "<l><ms_spectrum rt=\"2.1\"><pk mz=\"150\" i=\"1\"/></ms_spectrum>"
                                     "<ms_spectrum rt=\"2.9\"><pk mz=\"500.2\" i=\"1\"/></ms_spectrum></l>");
    double t0 = -9, t1 = -9, m0 = -9, m1 = -9;
    testing::internal::CaptureStdout();
    ASSERT_EQ(ms_xml_peak_ranges(el.c_str(), &t0, &t1, &m0, &m1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "min_t=0.000, max_t=2.900000, min_m=0.000000, max_m=500.200\n");
    EXPECT_EQ(t0, 0.0);
    EXPECT_DOUBLE_EQ(t1, 2.9);
    EXPECT_EQ(m0, 0.0);
    EXPECT_DOUBLE_EQ(m1, 500.2);

    const std::string fac = dir.write("fac.xml", fac_block(200.0, 90.0, 5.0) + fac_block(250.0, 150.0, 5.0));
    testing::internal::CaptureStdout();
    ASSERT_EQ(ms_xml_peak_ranges(fac.c_str(), &t0, &t1, &m0, &m1), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_DOUBLE_EQ(t1, 2.5);
    EXPECT_DOUBLE_EQ(m1, 250.0);
}

TEST(GetMSxml, WritesBothDataSetsListsAndMarker) {
    TempDir dir;
    // Defaults of the console: masses 1..600 (16384 points), times 1..15 (64 points).
    const std::string list = dir.write("p.xml",
                                       "<l><ms_spectrum rt=\"7.5\"><pk mz=\"100\" i=\"1000\"/>"
                                       "<pk mz=\"600\" i=\"40\"/></ms_spectrum></l>");
    const std::string folder = dir.path() + "/";
    const char* texts[9] = {"", list.c_str(), folder.c_str(), "1.0", "600.0", "16384", "1.0", "15.0", "64"};
    testing::internal::CaptureStdout();
    ASSERT_EQ(getMSxml(8, texts), 0);
    testing::internal::GetCapturedStdout();

    const auto m2 = words(read_file(list + ".2rr"));
    ASSERT_EQ(m2.size(), 64u * 16384u);
    const int mass_point = static_cast<int>((100.0 - 1.0) * 16384 / 599.0 + 0.5);
    EXPECT_EQ(m2[29 * 16384 + mass_point], 1000);  // 7.5 min: time point 29
    int64_t sum = 0;
    for (int32_t v : m2) sum += v;
    EXPECT_EQ(sum, 1000);  // the peak at the last mass misses the 2rr

    const auto m1 = words(read_file(list + ".1r"));
    ASSERT_EQ(m1.size(), 131072u);
    const int p600 = static_cast<int>(599.0 * 131072 / 600.0 + 0.5);
    EXPECT_EQ(m1[p600], 40);

    SpectrumHeader h{};
    h.DataTypeCode = kDataLcMsNew;
    ASSERT_EQ(fb_read_plain(&h, (list + ".2rr").c_str()), 0);
    EXPECT_EQ(h.DataTypeCode, kDataLcMsNew);
    EXPECT_EQ(h.SI[0], 64);
    EXPECT_EQ(h.SI[1], 16384);
    EXPECT_TRUE(h.status_bits & kFbStatusHl);
    EXPECT_TRUE(h.status_bits & kFbStatusVl);
    const int32_t levels[9] = {10, 110, 210, 310, 410, 510, 610, 710, 810};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(h.display_ints[k], levels[k]) << k;
    EXPECT_TRUE(std::filesystem::exists(dir.file("keltaMS")));
    EXPECT_FALSE(read_file(list + ".Arr.vl").empty());

    const char* bad[9] = {"", list.c_str(), folder.c_str(), "x", "600.0", "16384", "1.0", "15.0", "64"};
    EXPECT_EQ(getMSxml(8, bad), -1);
}

TEST(GetMSxml, AFailedListOrHeaderWriteLeavesNeitherDataSet) {
    TempDir dir;
    const char* outputs[] = {".1r", ".1r.fb", ".1r.Arr.hl", ".1r.Arr.vl", ".2rr", ".Arr.fb", ".Arr.hl", ".Arr.vl"};
    // A folder where an output file should go makes its write fail.
    for (const char* blocked : {".1r.fb", ".1r.Arr.vl", ".Arr.hl", ".Arr.vl", ".Arr.fb"}) {
        const std::string list = dir.write(std::string("b") + blocked + ".xml",
                                           "<l><ms_spectrum rt=\"2\"><pk mz=\"150\" i=\"1000\"/></ms_spectrum></l>");
        std::filesystem::create_directory(list + blocked);
        const std::string folder = dir.path() + "/";
        const char* texts[9] = {"", list.c_str(), folder.c_str(), "100", "200", "500", "1", "4", "6"};
        testing::internal::CaptureStdout();
        EXPECT_EQ(getMSxml(8, texts), -1) << blocked;
        testing::internal::GetCapturedStdout();
        for (const char* out : outputs)
            EXPECT_FALSE(std::filesystem::is_regular_file(list + out)) << blocked << ": " << out;
    }
}

TEST(CopyNameList, AppendsTheExtensionToEachName) {
    const char* names[] = {"/runs/a.cdf", "b", nullptr};
    std::vector<std::string> out = {"older"};
    ASSERT_EQ(copy_name_list(names, &out, "msPeaks", 2), 0);
    EXPECT_EQ(out, (std::vector<std::string>{"/runs/a.cdf.msPeaks", "b.msPeaks"}));
    const std::string long_name(300, 'x');
    const char* one[] = {long_name.c_str()};
    ASSERT_EQ(copy_name_list(one, &out, "msPeaks", 1), 0);
    EXPECT_EQ(out[0].size(), 191u);
    EXPECT_EQ(copy_name_list(names, nullptr, "msPeaks", 2), -1);
}
