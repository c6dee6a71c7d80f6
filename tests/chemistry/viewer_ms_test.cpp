/*
 * Builds small scan tables by hand, asks for the label of the current scan and compares the text,
 * including scan numbers out of range and a buffer too short for the whole label.
 */
#include <gtest/gtest.h>

#include <string>

#include "chemistry/Viewer_MS.h"
#include "data/io_ms.h"
#include "data/ms_records.h"

namespace {

TEST(MsScanLabel, ByLevelAndScanCount) {
    struct Case {
        int scans;
        int current;
        const char* expected;
    };
    // Scan 0 '+' MS at 0.5 min, scan 1 '-' MS at 1.25 min, scan 2 '+'
    // MS/MS at 2 min.
    const Case cases[] = {
        {1, 0, "+ MS (#0)"},
        {3, 1, "- MS 1.25 min (#1)"},
        {3, 2, "+ MS/MS (full ms2 250.00@cid35.00) 2.00 min (#2)"},
        {3, 3, ""},
        {3, -1, ""},
    };
    for (const Case& c : cases) {
        MsScanTable t;
        t.scan_count = c.scans;
        // The count is set first because the allocation gets nothing but the table to size its
        // arrays from.
        ASSERT_EQ(ms_alloc_scan_arrays(&t), 0);
        const double times[] = {0.5, 1.25, 2.0};
        const char pol[] = {'+', '-', '+'};
        const int levels[] = {1, 1, 2};
        for (int s = 0; s < c.scans; ++s) {
            t.scan_time[s] = times[s];
            t.scan_polarity[s] = pol[s];
            t.scan_level[s] = levels[s];
            t.scan_text[s] = s == 2 ? "full ms2 250.00@cid35.00" : "full";
        }
        t.current_scan = c.current;
        const DataSetMSView view{nullptr, nullptr, &t};
        // Filled beforehand so that the empty label expected for scans 3 and -1 must really be
        // written.
        char out[128] = "x";
        ms_scan_label(&view, out, sizeof out);
        EXPECT_EQ(std::string(out), c.expected) << c.scans << " " << c.current;
        ms_free_buffers(&t);
    }
    // The text is cut to the buffer.
    MsScanTable t;
    t.scan_count = 1;
    ASSERT_EQ(ms_alloc_scan_arrays(&t), 0);
    t.scan_polarity[0] = '+';
    t.scan_level[0] = 1;
    const DataSetMSView view{nullptr, nullptr, &t};
    // Room for four characters and the terminator, so "+ MS (#0)" ends after "+ MS".
    char small[5];
    ms_scan_label(&view, small, sizeof small);
    EXPECT_STREQ(small, "+ MS");
    ms_free_buffers(&t);
}

}  // namespace
