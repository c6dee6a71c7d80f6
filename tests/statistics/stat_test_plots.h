#pragma once
// A statistics plot of five points (x = k, y = k + 1, labelled s0 .. s4)
// made as the statistics tool makes it, over a rectangle of a test window.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "statistics/stat_display_request.h"
#include "viewer/Viewer_layout.h"
#include "viewer/Viewer_tools.h"
#include "viewer/model/model_redraw.h"

namespace stat_test {

// Sub-kind 2 scores and 16 influence (points are spectra), 8 loadings
// (points are buckets); zero axis and unit codes of r take the defaults.
inline ViewerObject* five_point_plot(ShellRecord* window, GrRect rect, int sub_kind, StatPlotRequest r = {}) {
    r.window = window;
    r.title = sub_kind == 8 ? "loadings" : "scores";
    r.x_min = -0.5;
    r.x_max = 4.5;
    r.y_min = 0;
    r.y_max = 7;
    r.point_count = 5;
    for (int i = 0; i < 5; ++i) {
        r.x_values.push_back(i);
        r.y_values.push_back(i + 1);
        r.point_labels.push_back("s" + std::to_string(i));
    }
    r.display_options = std::vector<int32_t>(8, 0);
    r.dimension = 2;
    r.object_kind = kKindStatPlot;
    r.sub_kind = sub_kind;
    if (r.x_axis_code == 0) r.x_axis_code = 0x4000;
    if (r.y_axis_code == 0) r.y_axis_code = 0x8000;
    if (r.unit_code == 0) r.unit_code = sub_kind == 8 ? 1 : 3;
    r.extra_flag = 1;
    auto request = stat_display_request_new(std::move(r));
    ViewerObject* o = create_tool_object(request.get());
    EXPECT_NE(o, nullptr);
    if (o == nullptr) return nullptr;
    o->rect = rect;
    fit_data_set_rect(o);
    redraw_viewer(nullptr, window, nullptr);
    return o;
}

}  // namespace stat_test
