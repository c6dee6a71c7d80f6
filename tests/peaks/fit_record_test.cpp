/*
 * Checks how fit records are filled from picked peaks and how they travel through the ".int_areas"
 * text file beside the data. FitObject supplies a 1D object whose peaks have known volumes, and
 * the tests reach its record through fits(). One group fills the record from the points or from
 * marked peaks; the other writes it, reads it back and feeds the reader damaged text. A record is
 * used only with its valid flag set and a count that matches its entries, so the tests set or
 * check these together.
 */
#include "peaks/fit_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/fb_lib.h"
#include "peaks/Viewer_peak.h"
#include "data/peak_records.h"
#include "peaks/peak_report.h"
#include "viewer/model/Viewer_objects.h"

namespace {

// A 1D NMR object with one data set holding the given points and peaks.
struct FitObject {
    std::unique_ptr<ViewerObject> object = new_object(kKind1D);
    // Points into the record owned by the object and must not be used after the object is freed.
    DataSet1D* d = nullptr;
    FitObject(const std::vector<int32_t>& points, const std::vector<float>& peak_w2, const std::string& path = "/x/1r") {
        d = dynamic_cast<DataSet1D*>(object->data_sets[0].record.get());
        fb_init_1d(&d->header, path.c_str(), kDataNmr, static_cast<int>(points.size()), 0.0f, 10.0f);
        d->points = points;
        std::vector<PeakRecord> peaks(peak_w2.size());
        for (std::size_t k = 0; k < peaks.size(); ++k) {
            peaks[k].w2 = peak_w2[k];
            // Volumes 10, 20, 30 tell the peaks apart in the entries and in the printed lines.
            peaks[k].volume = 10.0 * (k + 1);
            peaks[k].intensity = 7.0;
        }
        set_peak_list(object.get(), 0, peaks);
    }
    ~FitObject() { free_object(&object); }
    FitRecord& fits() { return *data_set_fit_record(object.get(), 0); }
};

// Captures the peaks' report stream.
struct PeakReportCapture {
    std::FILE* file = std::tmpfile();
    // Declared after the file because members are initialised in that order and the file must
    // exist when it is installed.
    std::FILE* previous = peak_report_stream_set(file);
    ~PeakReportCapture() {
        // The earlier stream goes back before the temporary file is closed, so that nothing can
        // print to a closed file.
        peak_report_stream_set(previous);
        std::fclose(file);
    }
    std::string text() {
        // Between writing and reading the same stream C requires a flush or a repositioning; the
        // rewind also starts the reading at the first line.
        std::fflush(file);
        std::rewind(file);
        std::string s;
        for (int c; (c = std::fgetc(file)) != EOF;) s += static_cast<char>(c);
        return s;
    }
};

TEST(FitRecordFill, ExtentsRunningIntegralsAndSkippedPeaks) {
    PeakReportCapture cap;
    FitObject f({0, 10, 40, 100, 60, 20, 5, 0}, {2.6f, 1.0f, 9.0f});
    f.fits().entries.resize(5);  // an older record is released first
    fill_fit_record_from_peaks(f.object.get(), 0);
    FitRecord& r = f.fits();
    ASSERT_EQ(r.count, 3);
    ASSERT_EQ(r.entries.size(), 3u);
    EXPECT_EQ(r.valid, 1);
    // Position 2.6 goes to the nearest point, 3, with the value 100. Point 4 (60) is above half of
    // that; points 2 (40) and 5 (20) are below, so the extent is 3 to 4.
    const FitEntry& e = r.entries[0];
    EXPECT_EQ(e.first, 3);
    EXPECT_EQ(e.last, 4);
    EXPECT_EQ(e.points, 2);
    // The running integral starts at 0 and adds the values after the first point, here only the
    // 60.
    EXPECT_EQ(e.running, (std::vector<double>{0.0, 60.0}));
    EXPECT_EQ(e.volume, 10.0);
    EXPECT_EQ(e.peak.w2, 2.6f);
    // Point 1 (10) between 0 and 40: the neighbour 40 is higher on one side
    // and 0 is below half on the other: one point.
    EXPECT_EQ(r.entries[1].points, 1);
    EXPECT_EQ(r.entries[1].running, (std::vector<double>{0.0}));
    // Point 9 lies outside the data: entry zeroed, no line.
    EXPECT_EQ(r.entries[2].points, 0);
    EXPECT_EQ(r.entries[2].volume, 0.0);
    EXPECT_EQ(cap.text(), "fitted volume 0: 10.000000\nfitted volume 1: 20.000000\n");
}

TEST(FitRecordFill, StoreMarkedPeaks) {
    FitObject f({0, 10, 40, 100, 60, 20, 5, 0}, {2.6f, 1.0f, 5.0f});
    FitRecord& r = f.fits();
    r.count = 3;
    r.entries.resize(3);
    // One mark for each peak; the entry of an unmarked peak keeps what it held, here the zeros
    // from the resize.
    const int marks[3] = {1, 0, 1};
    store_peaks_in_fit_record(f.object.get(), 0, marks);
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(r.entries[0].volume, 10.0);
    EXPECT_EQ(r.entries[1].volume, 0.0);
    EXPECT_EQ(r.entries[2].peak.w2, 5.0f);
    r.valid = 0;
    r.count = 2;  // differs from the peak count: nothing
    store_peaks_in_fit_record(f.object.get(), 0, nullptr);
    EXPECT_EQ(r.valid, 0);
}

// Two areas of 3 and 5 points.
void two_areas(FitRecord& r) {
    r.count = 2;
    r.valid = 1;
    r.entries.resize(2);
    r.entries[0].peak.w2 = 120.5f;
    // The number of points includes both ends: 121 - 119 + 1 = 3, and the running integral has as
    // many values.
    r.entries[0].first = 119, r.entries[0].last = 121, r.entries[0].points = 3;
    r.entries[0].volume = 1234.5;
    r.entries[0].running = {0, 10.25, 30.5};
    r.entries[1].peak.w2 = 300.25f;
    r.entries[1].first = 298, r.entries[1].last = 302, r.entries[1].points = 5;
    r.entries[1].volume = 99;
    r.entries[1].running = {0, 1, 2, 3, 4};
    r.entries[1].peak.intensity = 5.0;  // not stored
}

TEST(IntAreasFile, WritesTheLayoutAndReadsItBack) {
    vexa_test::TempDir dir;
    FitObject f(std::vector<int32_t>(400, 0), {120.5f, 300.25f}, dir.file("1r"));
    two_areas(f.fits());
    ASSERT_EQ(write_int_areas(f.object.get(), 0), 0);
    const std::string text = vexa_test::read_file(dir.file("1r.int_areas"));
    EXPECT_EQ(text,
              "$$#021014\nnareas=2\nAREA\ns2=120.500000\nfirst=119\nlast=121\nintegral=1234.500000\nnpoints=3\n"
              "DATA\n0.000000\n10.250000\n30.500000\nEND\nEND\nAREA\ns2=300.250000\nfirst=298\nlast=302\n"
              "integral=99.000000\nnpoints=5\nDATA\n0.000000\n1.000000\n2.000000\n3.000000\n4.000000\nEND\nEND\n"
              "END\n");
    // 2 head lines, 12 for the area with 3 points, 14 for the one with 5, and the closing END.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 29);

    FitRecord& r = f.fits();
    // Reading builds the entries anew: the intensity 5 set before is gone afterwards, because the
    // file has no field for it.
    ASSERT_EQ(read_int_areas(f.object.get(), 0), 0);
    ASSERT_EQ(r.count, 2);
    EXPECT_EQ(r.entries[0].first, 119);
    EXPECT_EQ(r.entries[0].points, 3);
    EXPECT_EQ(r.entries[0].running, (std::vector<double>{0, 10.25, 30.5}));
    EXPECT_EQ(r.entries[0].volume, 1234.5);
    EXPECT_EQ(r.entries[1].peak.w2, 300.25f);
    EXPECT_EQ(r.entries[1].last, 302);
    EXPECT_EQ(r.entries[1].running.size(), 5u);
    EXPECT_EQ(r.entries[1].peak.intensity, 0.0);

    // Not valid: the file stays as it is.
    const auto stamp = std::filesystem::last_write_time(dir.file("1r.int_areas"));
    r.valid = 0;
    // Having nothing to write is not an error, hence 0.
    EXPECT_EQ(write_int_areas(f.object.get(), 0), 0);
    EXPECT_EQ(std::filesystem::last_write_time(dir.file("1r.int_areas")), stamp);
    // No entries: the file goes.
    r.valid = 1;
    r.count = 0;
    r.entries.clear();
    // Valid but empty means that there are no areas, so an old file must not stay behind and be
    // read again.
    EXPECT_EQ(write_int_areas(f.object.get(), 0), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("1r.int_areas")));
}

TEST(IntAreasFile, DamagedFiles) {
    vexa_test::TempDir dir;
    FitObject f(std::vector<int32_t>(10, 0), {}, dir.file("1r"));
    struct Case {
        const char* text;
        int result, count;
    } cases[] = {
        {"", 0, 0},
        {"#021014\nnareas=1\n", -1, 0},
        {"$$#021014\nAREA\nEND\n", -1, 0},
        {"$$#021014\nnareas=0\n", -1, 0},
        {"$$#021014\nnareas=2000000000\nAREA\n", -1, 0},
        {"$$#021014\nnareas=2\nAREA\nfirst=4\nEND\nEND\n", 0, 2},  // fewer areas than announced
        {"$$#021014\nnareas=1\nAREA\nnpoints=-5\nDATA\nEND\nEND\nEND\n", 0, 1},
        {"$$#021014\nnareas=1\nAREA\nnpoints=99999\nDATA\n1\nEND\nEND\nEND\n", 0, 1},
        {"$$#021014\nnareas=1\nAREA\nintegral=abc\nEND\nEND\n", 0, 1},
        {"$$#021014\nnareas=1\nAREA\nnpoints=3\nDATA\n1.5\nEND\nEND\nEND\n", 0, 1},  // data ends early
    };
    // All cases use the same object, so the count left by one must be replaced by the next.
    // Refused files give -1 and an empty record; a file damaged inside an area still gives as many
    // entries as it announced.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        dir.write("1r.int_areas", c.text);
        EXPECT_EQ(read_int_areas(f.object.get(), 0), c.result);
        EXPECT_EQ(f.fits().count, c.count);
    }
    // Looks at what the last case left behind: the announced 3 points are kept and the values not
    // found are 0.
    FitRecord& r = f.fits();
    EXPECT_EQ(r.entries[0].points, 3);
    EXPECT_EQ(r.entries[0].running, (std::vector<double>{1.5, 0.0, 0.0}));
    // A negative number of points is taken as 0 and gives no running integral.
    dir.write("1r.int_areas", "$$#021014\nnareas=1\nAREA\nnpoints=-5\nEND\nEND\n");
    read_int_areas(f.object.get(), 0);
    EXPECT_EQ(r.entries[0].points, 0);
    EXPECT_TRUE(r.entries[0].running.empty());
    // No file at all is a normal state: the result is 0 and the old entries are cleared.
    std::filesystem::remove(dir.file("1r.int_areas"));
    EXPECT_EQ(read_int_areas(f.object.get(), 0), 0);
    EXPECT_EQ(r.count, 0);
}

// Each call returns the place where the next line starts. The line end is cut off, with or without
// a carriage return, a last line without one still counts, and null comes only after it.
TEST(IntAreasFile, NextTextLine) {
    std::string line;
    const char* text = "a\r\nbc\nd";
    const char* p = next_text_line(text, &line);
    EXPECT_EQ(line, "a");
    p = next_text_line(p, &line);
    EXPECT_EQ(line, "bc");
    p = next_text_line(p, &line);
    EXPECT_EQ(line, "d");
    EXPECT_EQ(next_text_line(p, &line), nullptr);
}

}  // namespace
