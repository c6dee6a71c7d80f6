#pragma once
// The "Auto peak pick" road: its 1D data set and picking settings, and the
// peak files that File > Exit leaves beside the data file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "patterns/tlist_lib.h"
#include "peaks/peak_pick_fixture.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"

namespace peak_road_test {

// Four lines above 5 % of the biggest point, one below.
inline const std::vector<peak_pick_test::PointLine> kRoadLines = {
    {3001, 1.0e6}, {6001, 5.0e5}, {9001, 2.0e5}, {12001, 1.0e5}, {14001, 3.0e4}};
inline constexpr int kRoadPicks[4] = {3001, 6001, 9001, 12001};

struct RoadData {
    std::string path;  // ".../demo/10/pdata/1/1r", "" when it could not be written
    std::vector<std::int32_t> points;
    std::int32_t biggest = 0;
};

// Writes the trace under root and stores the picking settings (threshold
// mode 3, ratio 5 %).
inline RoadData prepare_road(const std::string& root) {
    RoadData road;
    road.points = peak_pick_test::trace_points(16384, kRoadLines, 11);
    road.path = peak_pick_test::write_trace(root, road.points, 400.13, 4001.3, 10.0);
    road.biggest = *std::max_element(road.points.begin(), road.points.end());
    if (settings_save("viewer_peakpick", "%d %d %d %f %f %f %f %f %f %d", 0, 0, 3, 2.0, 1.0, 120.0, 100.0, 3.5, 5.0,
                      0) != 0 ||
        settings_save("viewer_peakpick_2", "%d %d %d %F %F", 0, 0, 0, 0.0, 0.0) != 0)
        road.path.clear();
    write_back_register_defaults();
    return road;
}

// The first words of the values file "<path>.vl".
struct ValuesFileHead {
    std::uintmax_t size = 0;
    std::int16_t kind = -1;
    std::int16_t count = -1;
};

inline ValuesFileHead read_values_head(const std::string& path) {
    ValuesFileHead head;
    const std::string vl = path + ".vl";
    std::error_code ec;
    head.size = std::filesystem::file_size(vl, ec);
    if (ec) return ValuesFileHead{};
    char bytes[4] = {};
    FILE* f = std::fopen(vl.c_str(), "rb");
    if (f == nullptr) return head;
    if (std::fread(bytes, 1, sizeof bytes, f) == sizeof bytes) {
        std::memcpy(&head.kind, bytes, 2);
        std::memcpy(&head.count, bytes + 2, 2);
    }
    std::fclose(f);
    return head;
}

// Peaks of the names file "<path>.inf" read back, -1 when it does not read;
// line_form tells whether it holds the line form.
inline int read_names_file(const std::string& path, bool* line_form) {
    SpectrumHeader h{};
    h.DataTypeCode = kDataNmr;
    if (fb_read(&h, path.c_str()) != 0) return -1;
    std::vector<UserPeak> records(64);
    const int n = read_user_peaks_file(&h, records, static_cast<int>(records.size()), (path + ".inf").c_str(), 0);
    if (line_form != nullptr) *line_form = n > 0 && records[0].kind == 0;
    return n;
}

}  // namespace peak_road_test
