/*
 * Sets up the input of `segment_prepare_2d` and owns the buffers it writes to. A test writes data
 * through `at`, describes the cluster with `cluster`, then calls `prepare` and reads the public
 * fields. Data uses zero-based rows and columns, while cluster members use spectrum coordinates
 * that include `first_row` and `first_col`.
 */
#pragma once
// An integration area of the 2D segmentation tests with its cluster (header
// at entry 1 of a clist) and the outputs of segment_prepare_2d.
#include <cstdint>
#include <memory>
#include <vector>

#include "patterns/list_lib.h"
#include "patterns/segment_lib.h"

namespace segment_test {

struct Member {
    int row, col, value;
};

struct Area {
    int rows, cols, first_row, first_col;
    std::vector<std::int32_t> values;
    std::unique_ptr<ColumnPeakList> clist = std::make_unique<ColumnPeakList>();
    // Indexed by member from 0, so `cluster` can select members 0 to 63 only.
    std::vector<std::uint8_t> member_flags = std::vector<std::uint8_t>(64, 0);
    std::unique_ptr<SegmentPointList> list = std::make_unique<SegmentPointList>();
    std::vector<SegmentSeed> seeds = std::vector<SegmentSeed>(1024);
    std::vector<std::uint8_t> seed_flags = std::vector<std::uint8_t>(1024);
    std::vector<std::int32_t> sectors = std::vector<std::int32_t>(kSegmentListLength);
    int count = 0, seed_count = 0;

    Area(int r, int c, int fr, int fc) : rows(r), cols(c), first_row(fr), first_col(fc), values(static_cast<std::size_t>(r) * c, 0) {}

    std::int32_t& at(int r, int c) { return values[static_cast<std::size_t>(r * cols + c)]; }
    // The 1 skips the guard at entry 0: in an area of 5 columns, (2, 2) is entry 13.
    int entry(int r, int c) const { return r * cols + c + 1; }

    // Members in falling magnitude; the header carries the first one's
    // intensity.
    void cluster(const std::vector<Member>& members, const std::vector<int>& selected) {
        clist->at(0, 1) = -1;
        clist->at(1, 1) = static_cast<int>(members.size());
        clist->at(2, 1) = members.empty() ? 0 : members[0].value;
        for (std::size_t j = 0; j < members.size(); ++j) {
            clist->at(0, 2 + static_cast<int>(j)) = members[j].row;
            clist->at(1, 2 + static_cast<int>(j)) = members[j].col;
            clist->at(2, 2 + static_cast<int>(j)) = members[j].value;
        }
        // Flags are only set here, so a second call keeps the earlier selection.
        for (int s : selected) member_flags[static_cast<std::size_t>(s)] = 1;
    }

    // `show_errors` goes in and out: it can return as 0 after a question is answered with no.
    int prepare(int own_entry, int* show_errors, float fraction = 0.1f) {
        return segment_prepare_2d(values, rows, cols, first_row, first_col, own_entry, &clist->at(0, 1), list.get(),
                                  &count, seeds, &seed_count, fraction, member_flags, show_errors, seed_flags,
                                  sectors);
    }
};

}  // namespace segment_test
