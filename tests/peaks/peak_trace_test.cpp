// Peak traces over overlaid 2D spectra: partner search, links, the report
// and the links file, and the reload of the links file.
#include "peaks/Viewer_peak_trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "forms/forms_fixture.h"
#include "platform/file_replace.h"
#include "peaks/peak_trace_fixture.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_objects.h"

namespace {

using trace_test::session;
using trace_test::tpeak;
using trace_test::TraceTest;

TEST(TracePartner, RadiiBoundsDirectionsAndTies) {
    const PeakRecord from = tpeak(100, 300);
    struct Case {
        const char* what;
        std::vector<PeakRecord> list;
        int code;
        int expected;
    };
    // The tie case also shows that distances are not scaled by the radii. If they were, one column
    // (1/25) would beat one row (1/5) and index 1 would win instead of 0.
    const std::vector<Case> cases = {
        {"5 rows away: row bound included", {tpeak(95, 300), tpeak(120, 300)}, 0, 0},
        {"6 rows away", {tpeak(94, 300)}, 0, -1},
        {"25 columns away: strict", {tpeak(100, 325)}, 0, -1},
        {"24 columns away", {tpeak(100, 276)}, 0, 0},
        {"code 1: 6 columns of 6.25", {tpeak(100, 306)}, 1, 0},
        {"code 1: 7 columns", {tpeak(100, 307)}, 1, -1},
        {"code 2: 1 row of 1.25", {tpeak(101, 300)}, 2, 0},
        {"code 2: 2 rows", {tpeak(102, 300)}, 2, -1},
        {"the nearest wins", {tpeak(98, 300), tpeak(100, 301), tpeak(103, 300)}, 0, 1},
        {"equal scores: the first", {tpeak(99, 300), tpeak(100, 299), tpeak(100, 301)}, 0, 0},
        {"empty list", {}, 0, -1},
    };
    for (const Case& c : cases) {
        // Set anew for each case, because trace_direction_radii changes both values in place.
        double r1 = 5.0, r2 = 25.0;
        trace_direction_radii(c.code, &r1, &r2);
        EXPECT_EQ(find_trace_partner(c.list.data(), static_cast<int>(c.list.size()), from, r1, r2), c.expected)
            << c.what;
    }
}

// A and B have partners in all three spectra, C only in the second. This fixes how a broken trace
// is stored in the table and which peak names tracing fills in.
TEST_F(TraceTest, LinksFollowTheSeriesAndBreakWhereAPartnerIsMissing) {
    ViewerObject* o = three_spectra();
    ASSERT_EQ(trace(o), 0);
    const PeakTraceRecord* r = trace_record(o);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->data_sets, 3);
    EXPECT_EQ(r->stride, 3);
    // Three rows of three entries, one row per data set. The first row keeps a peak's own index
    // only if its trace reaches the last spectrum, so C has -1 there although its partner in the
    // second row still points to 2. The final -1 fills the row of the third spectrum, which has
    // two peaks.
    EXPECT_EQ(r->links, (std::vector<int32_t>{0, 1, -1, 0, 1, 2, 0, 1, -1}));
    EXPECT_EQ(trace_root_index(*r, 2, 1), 1);
    EXPECT_EQ(trace_root_index(*r, 2, 2), -1);
    EXPECT_STREQ(r->names[2], object_data_header(o, 2)->path);
    EXPECT_EQ(r->counts[2], 2);
    // Unnamed lists are numbered; the named one keeps its names.
    EXPECT_STREQ(peak_list(o, 1)[2].name, "3");
    EXPECT_STREQ(peak_list(o, 0)[0].name, "A");
}

// Covers three input cases: a list out of order, two peaks competing for one partner, and a
// spectrum without peaks.
TEST_F(TraceTest, SharedPartnerUnsortedListAndUnpickedSpectrum) {
    ViewerObject* o = series(2);
    // Unsorted by w1: sorted and marked changed.
    set_peak_list(o, 0, {tpeak(52, 102, "Y"), tpeak(50, 100, "X")});
    set_peak_list(o, 1, {tpeak(51, 101)});
    ASSERT_EQ(trace(o), 0);
    // Sorting by w1 puts X at index 0 and Y at index 1, and the links refer to this new order.
    // Only the reordered list is marked changed; the second stays at 0.
    EXPECT_STREQ(peak_list(o, 0)[0].name, "X");
    EXPECT_EQ(o->data_sets[0].peaks_changed, 1);
    EXPECT_EQ(o->data_sets[1].peaks_changed, 0);
    // Both find the one partner: the later peak's link survives.
    EXPECT_EQ(trace_record(o)->at(1, 0), 1);
    // Copied so that the refused trace below can be shown to leave the existing links as they
    // were.
    const std::vector<int32_t> before = trace_record(o)->links;

    set_peak_list(o, 1, {});
    ok_box();
    EXPECT_EQ(trace(o), -1);
    EXPECT_EQ(texts(), (std::vector<std::string>{kTraceNotPicked}));
    ASSERT_NE(trace_record(o), nullptr);
    EXPECT_EQ(trace_record(o)->links, before);
}

// Pins the time string, because the report prints the current date in its head and is compared as
// text.
class TraceResults : public TraceTest {
protected:
    void SetUp() override {
        TraceTest::SetUp();
        time_string_override("Mon 2026-01-05 10:00:00");
    }
    void TearDown() override {
        // The override outlasts the test object, so it is taken back here; otherwise later tests
        // would go on with the fixed time.
        time_string_override(nullptr);
        TraceTest::TearDown();
    }
    // Writes both files and returns the report. The link table goes to standard output, which is
    // captured and handed over through out when the caller wants it.
    std::string write(ViewerObject* o, std::string* out = nullptr) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(write_trace_results(o, 0), 0);
        const std::string printed = testing::internal::GetCapturedStdout();
        if (out != nullptr) *out = printed;
        return vexa_test::read_file(session(kTraceReportFile));
    }
};

// Checks the report by its exact head, one chain and its exact tail, then the printed table and
// the links file. The table prints as many entries per row as the spectrum has peaks, while the
// file holds full rows with the filling -1.
TEST_F(TraceResults, ReportLinksFileAndTable) {
    ViewerObject* o = three_spectra();
    ASSERT_EQ(trace(o), 0);
    std::string printed;
    const std::string report = write(o, &printed);
    const std::string head = std::string("VEXA Sun Oct 11 08:55:05 2009\nDate Mon 2026-01-05 10:00:00\n\nspectra:\n") +
                             object_data_header(o, 0)->path + " (3 peaks)\n" + object_data_header(o, 1)->path +
                             " (3 peaks)\n" + object_data_header(o, 2)->path + " (2 peaks)\n" +
                             "peak shifts given in Hz\n\nInformation of traced peaks :\n" +
                             "   ppm/F1\t  ppm/F2\tdistance\t intensity\t    volume\t name\n\n\n";
    EXPECT_EQ(report.substr(0, head.size()), head) << report;
    // Row 100 is 130 - 10.0 = 120.000 ppm and column 300 is 10 - 1.5 = 8.500 ppm. The partner is
    // 0.1 ppm away on F1 and 0.02 ppm on F2; times 60.81 and 600.13 MHz that makes 6.081 and
    // 12.003 Hz, and the root of the sum of squares is 13.455.
    const std::string chain_a = "\npeak 0 name: A\n"
                                "  120.000\t   8.500\t   0.000\t      1000\t      2000\t A\n"
                                "  119.900\t   8.480\t  13.455\t      1000\t      2000\t 1\n";
    EXPECT_NE(report.find(chain_a), std::string::npos) << report;
    EXPECT_NE(report.find("\npeak 1 name: B\n"), std::string::npos);
    EXPECT_EQ(report.find("name: C"), std::string::npos);
    // C is listed here in spite of its partner in the second spectrum, since its trace does not
    // reach the third.
    const std::string untraced = "\npeaks not traced:\n\n  110.000\t   6.500\t      1000\t      2000\t C\n";
    EXPECT_EQ(report.substr(report.size() - untraced.size()), untraced) << report;
    EXPECT_NE(printed.find("\nlinktable:\n  0   1  -1 \n  0   1   2 \n  0   1 \n\n"), std::string::npos) << printed;

    const std::string links = vexa_test::read_file(session(kTraceLinksFile));
    // The first line holds the number of data sets, the stride, the shift mode and the two
    // weights. Then come a peak count and path for each spectrum, and the whole table on one line.
    const std::string expected_links = std::string("3 3 0 0.230000 1.440000\n") + "3 " + object_data_header(o, 0)->path +
                                       "\n3 " + object_data_header(o, 1)->path + "\n2 " +
                                       object_data_header(o, 2)->path + "\n0 1 -1 0 1 2 0 1 -1 \n";
    EXPECT_EQ(links, expected_links);

    // Weighted ppm.
    trace_record(o)->shift_mode = 1;
    const std::string weighted = write(o);
    EXPECT_NE(weighted.find("peak shifts given in ppm with weight1= 1.440000, weight2=0.230000\n"), std::string::npos);
    // The same shift in weighted ppm: 0.1 * 1.44 = 0.144 on F1 and 0.02 * 0.23 = 0.0046 on F2,
    // together 0.144. The larger weight therefore belongs to F1.
    EXPECT_NE(weighted.find("  119.900\t   8.480\t   0.144\t"), std::string::npos) << weighted;
}

TEST_F(TraceResults, AnUncreatableReportWritesNeitherFile) {
    ViewerObject* o = three_spectra();
    ASSERT_EQ(trace(o), 0);
    // A directory standing at the report's path makes it impossible to create the file.
    std::filesystem::create_directories(session(kTraceReportFile));
    ok_box();
    testing::internal::CaptureStdout();
    EXPECT_EQ(write_trace_results(o, 0), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(texts(), (std::vector<std::string>{std::string(kTraceCannotStore) + "\n" + session(kTraceReportFile)}));
    // The links file must not appear without its report, since the reload command uses the two
    // together.
    EXPECT_FALSE(std::filesystem::exists(session(kTraceLinksFile)));
}

// --- the reload ---------------------------------------------------------------------------------

class TraceReload : public TraceResults {
protected:
    // Traces the fixture and writes both files; the record is kept aside.
    ViewerObject* traced() {
        ViewerObject* o = three_spectra();
        EXPECT_EQ(trace(o), 0);
        write(o);
        // Kept by value, because the tests drop or alter the object's own record.
        saved_ = *trace_record(o);
        return o;
    }
    // Runs the menu command with its printed output captured. The caller must script the boxes and
    // the closing of the editor beforehand.
    void reload() {
        testing::internal::CaptureStdout();
        trace_test::run_analysis_entry("Show latest peak trace", rec_);
        testing::internal::GetCapturedStdout();
    }
    // The report opens in the editor.
    void editor_closes() { plat::script_push(plat::step_close()); }
    PeakTraceRecord saved_;
};

// Names are compared as strings, so bytes behind the terminator do not matter. The weights may be
// compared exactly: 0.230000 and 1.440000 in the file read back as the same doubles that were
// traced with.
bool same_record(const PeakTraceRecord& a, const PeakTraceRecord& b) {
    if (a.links != b.links || a.data_sets != b.data_sets || a.stride != b.stride || a.shift_mode != b.shift_mode ||
        a.f1_weight != b.f1_weight || a.f2_weight != b.f2_weight)
        return false;
    for (int k = 0; k < kTraceMaxDataSets; ++k)
        if (a.counts[k] != b.counts[k] || std::strcmp(a.names[k], b.names[k]) != 0) return false;
    return true;
}

// With record and hook both removed, the files alone must bring back an equal record and switch
// the overlay on again, without a message.
TEST_F(TraceReload, TheSameSpectraGetTheTracedRecordBack) {
    ViewerObject* o = traced();
    set_trace_record(o, nullptr);
    o->overlay_hook = nullptr;
    editor_closes();
    reload();
    ASSERT_NE(trace_record(o), nullptr);
    EXPECT_TRUE(same_record(*trace_record(o), saved_));
    EXPECT_EQ(o->overlay_hook, &trace_overlay_plain);
    EXPECT_TRUE(texts().empty());
}

TEST_F(TraceReload, OtherSpectraOrCountsKeepTheOldRecord) {
    ViewerObject* o = traced();
    // Reordered spectra: the names differ.
    char first[kFbPathSize];
    // The paths of the second and third spectrum change places, so the set of names is the same
    // and only the order differs. That is enough for a refusal.
    std::snprintf(first, sizeof first, "%s", object_data_header(o, 1)->path);
    std::snprintf(object_data_header(o, 1)->path, kFbPathSize, "%s", object_data_header(o, 2)->path);
    std::snprintf(object_data_header(o, 2)->path, kFbPathSize, "%s", first);
    // The links file holds 0 at this place, so a 7 that is still there at the end shows that
    // neither reload replaced the record.
    trace_record(o)->links[0] = 7;  // marks the old record
    ok_box();
    // The report is shown even when the links are refused, so each reload needs the box answered
    // first and the editor closed after it.
    editor_closes();
    reload();
    // Undoes the exchange: the second header still holds the third spectrum's path, and first
    // holds the second's. Only the count is wrong in the next reload.
    std::snprintf(object_data_header(o, 2)->path, kFbPathSize, "%s", object_data_header(o, 1)->path);
    std::snprintf(object_data_header(o, 1)->path, kFbPathSize, "%s", first);
    // A changed peak count.
    peak_list_ref(o, 2)->push_back(tpeak(60, 60));
    ok_box();
    editor_closes();
    reload();
    EXPECT_EQ(texts(), (std::vector<std::string>{kTraceNamesDiffer, kTraceCountsDiffer}));
    ASSERT_NE(trace_record(o), nullptr);
    EXPECT_EQ(trace_record(o)->links[0], 7);
}

// Each damaged file must be refused as a whole, with the existing record untouched.
TEST_F(TraceReload, DamagedLinksFilesAreRefused) {
    ViewerObject* o = traced();
    const std::string good = vexa_test::read_file(session(kTraceLinksFile));
    // The lines with counts and paths that match the loaded object, so that in most cases only the
    // header or the table is at fault.
    const std::string names = std::string("3 ") + object_data_header(o, 0)->path + "\n3 " +
                              object_data_header(o, 1)->path + "\n2 " + object_data_header(o, 2)->path + "\n";
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    };
    // Three spectra with 3, 3 and 2 peaks need nine entries, each from -1 up to the last peak
    // index. A bad header or table gives the message on counts, while a path that is too long
    // gives the one on names.
    const std::vector<Case> cases = {
        {"short first line", "3 3 0\n" + names + "0 1 -1 0 1 2 0 1 -1 \n", kTraceCountsDiffer},
        {"not numeric", "3 x 0 0.23 1.44\n" + names + "0 1 -1 0 1 2 0 1 -1 \n", kTraceCountsDiffer},
        {"stride above the limit", "3 65537 0 0.23 1.44\n" + names, kTraceCountsDiffer},
        {"negative stride", "3 -1 0 0.23 1.44\n" + names, kTraceCountsDiffer},
        {"more than 16 data sets", "17 3 0 0.23 1.44\n" + names, kTraceCountsDiffer},
        {"a count above the stride", "3 2 0 0.23 1.44\n" + names + "0 1 0 1 0 1 \n", kTraceCountsDiffer},
        {"a name over 191 characters", "3 3 0 0.23 1.44\n3 " + std::string(192, 'n') + "\n", kTraceNamesDiffer},
        {"too few entries", "3 3 0 0.23 1.44\n" + names + "0 1 -1 0 1 2 0 1\n", kTraceCountsDiffer},
        {"an entry beyond the peaks", "3 3 0 0.23 1.44\n" + names + "0 1 -1 0 1 3 0 1 -1 \n", kTraceCountsDiffer},
        {"an entry below -1", "3 3 0 0.23 1.44\n" + names + "0 1 -1 0 1 -2 0 1 -1 \n", kTraceCountsDiffer},
    };
    // Set once before the loop: as no case may replace the record, the mark has to last through
    // all of them.
    trace_record(o)->links[0] = 7;
    for (const Case& c : cases) {
        ASSERT_EQ(replace_file_atomically(session(kTraceLinksFile), c.text), 0);
        ok_box();
        editor_closes();
        reload();
        ASSERT_FALSE(shown().empty());
        // The list of shown boxes grows from case to case, so only the last one belongs to this
        // file.
        EXPECT_EQ(shown().back().text, c.message) << c.what;
        ASSERT_NE(trace_record(o), nullptr);
        EXPECT_EQ(trace_record(o)->links[0], 7) << c.what;
    }
    // A hand-made link is read masked.
    ASSERT_EQ(replace_file_atomically(session(kTraceLinksFile),
                                      "3 3 0 0.23 1.44\n" + names + "0 1 -1 0 1073741825 2 0 1 -1 \n"),
              0);
    editor_closes();
    reload();
    // 1073741825 is the manual bit plus index 1. The range check has to look at the index without
    // the bit, or the entry would lie far beyond the last peak; the stored entry keeps the bit.
    EXPECT_EQ(trace_record(o)->at(1, 1), 1 | kTraceManualBit);
    EXPECT_NE(good, "");
}

// Without a links file the command stops after one box and does not go on to the report. With one
// that does not match, it reports the names and then still tries the report, which is missing too,
// hence two boxes.
TEST_F(TraceReload, MissingFiles) {
    ViewerObject* o = three_spectra();
    ok_box();
    reload();
    // Nothing has been written by this test yet, so the directory may not exist for the file put
    // there by hand.
    std::filesystem::create_directories(std::filesystem::path(session(kTraceLinksFile)).parent_path());
    ASSERT_EQ(replace_file_atomically(session(kTraceLinksFile), "1 1 0 0.23 1.44\n"), 0);
    ok_box();
    ok_box();
    reload();
    EXPECT_EQ(texts(), (std::vector<std::string>{kTraceNoLinks, kTraceNamesDiffer, kTraceNoReport}));
    EXPECT_EQ(trace_record(o), nullptr);
}

// --- the command ---------------------------------------------------------------------------------

TEST_F(TraceTest, TraceCommandFormsSettingsAndDirections) {
    // Both peaks have a partner at code 0: N5 is 5 rows and 6 columns from the first, and the
    // other has one on its own spot. The second name is longer than the form's column.
    ViewerObject* o = series(2);
    set_peak_list(o, 0, {tpeak(95, 300, "N5"), tpeak(100, 400, "a_name_of_twenty_chars")});
    set_peak_list(o, 1, {tpeak(100, 306), tpeak(100, 400)});
    std::vector<std::string> lines;
    // The steps are used up in order. A check only looks at the open form, so each is followed by
    // the click that closes it; the last step closes the report.
    plat::script_push({forms_test::check([](DialogRecord* d) {
                           EXPECT_EQ(forms_test::title(d), "Details for peak shift calculation");
                       }),
                       plat::step_click("OK"), forms_test::check([&](DialogRecord* d) {
                           EXPECT_EQ(forms_test::title(d), "peak shift details of peak tracing");
                           for (const DialogField& f : d->field_table)
                               if (f.label != nullptr) lines.emplace_back(f.label);
                       }),
                       plat::step_click("OK"), plat::step_close()});
    testing::internal::CaptureStdout();
    ASSERT_TRUE(trace_test::run_analysis_entry("Trace peaks (2D NMR)", rec_));
    testing::internal::GetCapturedStdout();
    ASSERT_GE(lines.size(), 3u);
    // Row 95 is 130 - 9.5 = 120.50 ppm and column 300 is 8.500 ppm. The name column is 20
    // characters wide; a longer name keeps its first 17 and gets two dots. The first label is not
    // a peak line, so peaks start at index 1.
    EXPECT_EQ(lines[1], "120.50  8.500   N5                  ");
    EXPECT_EQ(lines[2], "120.00  8.000   a_name_of_twenty_.. ");
    ASSERT_NE(trace_record(o), nullptr);
    EXPECT_EQ(o->overlay_hook, &trace_overlay_plain);
    // Starts at -1 so that the 0 expected below can only come from the stored setting.
    int mode = -1;
    double w1 = 0, w2 = 0, r1 = 0, r2 = 0;
    ASSERT_EQ(settings_load(kTraceShiftKey, "%d %F %F %F %F", &mode, &w1, &w2, &r1, &r2), 0);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(w1, 1.44);
    EXPECT_EQ(w2, 0.23);
    EXPECT_EQ(r1, 0.5);
    EXPECT_EQ(r2, 0.125);
    int n = 0;
    std::string codes;
    ASSERT_EQ(settings_load(kTraceDirectionKey, "%d %s", &n, &codes), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(codes, "0 0 ");

    // Stored codes of the right count are used: code 2 loses the partner 5
    // rows away, code 1 still finds the one on the same spot.
    settings_save(kTraceDirectionKey, "%d %s", 2, std::string("2 1 "));
    plat::script_push({plat::step_click("OK"), plat::step_click("OK"), plat::step_close()});
    testing::internal::CaptureStdout();
    trace_test::run_analysis_entry("Trace peaks (2D NMR)", rec_);
    testing::internal::GetCapturedStdout();
    // Code 2 allows 1.25 rows, so N5 loses its partner and has -1 in the first row; the partner's
    // own entry is -1 as well.
    EXPECT_EQ(trace_record(o)->links, (std::vector<int32_t>{-1, 1, -1, 1}));
}

// With kTraceFormPeaks peaks the second form is left out, so one OK is scripted instead of two.
// The codes then come from the settings, provided their number equals the number of peaks.
TEST_F(TraceTest, ManyPeaksSkipTheDirectionForm) {
    ViewerObject* o = series(2);
    std::vector<PeakRecord> many;
    // Peaks stand 0.2 rows apart, so several of them reach the single partner and the index that
    // keeps the link shows which radius was used.
    for (int k = 0; k < kTraceFormPeaks; ++k) many.push_back(tpeak(10.0f + 0.2f * static_cast<float>(k), 500, "p"));
    set_peak_list(o, 0, many);
    set_peak_list(o, 1, {tpeak(15.1f, 500)});  // within 5 rows of peaks 0 .. 50
    // Stored codes of another count are not used: the last peak in reach
    // keeps the link.
    settings_save(kTraceDirectionKey, "%d %s", 3, std::string("2 2 2 "));
    plat::script_push({plat::step_click("OK"), plat::step_close()});
    testing::internal::CaptureStdout();
    trace_test::run_analysis_entry("Trace peaks (2D NMR)", rec_);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(trace_record(o), nullptr);
    // Peak 50 at row 20.0 is 4.9 rows from 15.1, peak 51 at 20.2 is 5.1 rows away.
    EXPECT_EQ(trace_root_index(*trace_record(o), 1, 0), 50);
    // Codes of the right count are used: code 2 leaves 1.25 rows, peaks 20 .. 31.
    std::string codes;
    for (int k = 0; k < kTraceFormPeaks; ++k) codes += "2 ";
    settings_save(kTraceDirectionKey, "%d %s", kTraceFormPeaks, codes);
    plat::script_push({plat::step_click("OK"), plat::step_close()});
    testing::internal::CaptureStdout();
    trace_test::run_analysis_entry("Trace peaks (2D NMR)", rec_);
    testing::internal::GetCapturedStdout();
    // Peak 31 at row 16.2 is 1.1 rows away, peak 32 at 16.4 is 1.3 and so outside 1.25.
    EXPECT_EQ(trace_root_index(*trace_record(o), 1, 0), 31);
}

// The commands need at least two data sets and take at most 16. The reload checks the upper limit
// too, before it looks for any file.
TEST_F(TraceTest, TraceCommandRefusals) {
    ViewerObject* one = series(1);
    set_peak_list(one, 0, {tpeak(1, 1)});
    ok_box();
    trace_test::run_analysis_entry("Trace peaks (2D NMR)", rec_);
    ViewerObject* many = series(17);
    for (int i = 0; i < 17; ++i) set_peak_list(many, i, {tpeak(1, 1)});
    ok_box();
    trace_test::run_analysis_entry("Trace peaks (2D NMR)", rec_);
    ok_box();
    trace_test::run_analysis_entry("Show latest peak trace", rec_);
    ViewerObject* o = series(2);
    set_peak_list(o, 0, {tpeak(1, 1)});
    set_peak_list(o, 1, {tpeak(1, 1)});
    // Cancel is tried on the first form and then on the second. Either way the command ends
    // without a message and without a record.
    plat::script_push(plat::step_click("Cancel"));
    trace_test::run_analysis_entry("Trace peaks (2D NMR)", rec_);
    plat::script_push({plat::step_click("OK"), plat::step_click("Cancel")});
    trace_test::run_analysis_entry("Trace peaks (2D NMR)", rec_);
    EXPECT_EQ(texts(), (std::vector<std::string>{kTraceNeedsTwo, kTraceTooMany, kTraceTooMany}));
    EXPECT_EQ(trace_record(o), nullptr);
    EXPECT_EQ(trace_record(many), nullptr);
}

}  // namespace
