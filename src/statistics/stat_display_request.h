#pragma once
// The display request from which every statistics plot object is made: the
// tools fill it through stat_display_request_new and the viewer core's
// create_tool_object reads it. Fields follow the request's parameter order;
// absent arrays and texts are empty.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "viewer/model/Viewer_objects.h"

struct ShellRecord;
struct statObject;

// A per-point callback of a statistics plot (a left click on a point).
using StatPointCallback = void (*)(ShellRecord* shell, ViewerObject* object, int index);

// The limit lines of a statistics plot, drawn by its point display: a
// vertical line at x_value when x_line is 1, a horizontal one at y_value
// when y_line is 1 (plot coordinates).
struct PlotLimitLines {
    int32_t x_line = 0;
    double x_value = 0.0;
    int32_t y_line = 0;
    double y_value = 0.0;
};

struct StatPlotRequest {
    ShellRecord* window = nullptr;               // 1 the top-level shell
    ViewerObject* source = nullptr;              // 2 colours the points by its groups
    std::string title;                           // 3 the plot data set's name
    std::string description;                     // 4 the data set's origin text
    std::string data_title;                      // 5 the second legend text
    std::string text_6;                          // 6 the data set's description
    double x_min = 0, x_max = 0;                 // 7, 8
    double y_min = 0, y_max = 0;                 // 9, 10
    double z_min = 0, z_max = 0;                 // 11, 12 written, not read
    int32_t word_13 = 0, word_14 = 0;            // 13, 14 not read
    int32_t point_count = 0;                     // 15
    std::vector<double> x_values, y_values;      // 16, 17
    std::vector<double> z_values;                // 18 empty: 2D plot
    std::vector<std::string> point_labels;       // 19 empty: no labels
    std::vector<int32_t> group_ids;              // 20 not read
    int32_t pc_x = 0, pc_y = 0;                  // 21, 22
    int32_t pc_z = 0;                            // 23
    std::vector<int32_t> display_options;        // 24 display-state block (first word: axes mode)
    int32_t label_mode = 0;                      // the point labels: 0 none, 1 and 2 labels, 3 second labels
    int32_t dimension = 0;                       // 25 object mode word
    int32_t object_kind = 0;                     // 26 0x4000 or 0x2000
    int32_t sub_kind = 0;                        // 27
    std::vector<int32_t> molecule_block;         // 28 eight words, or empty
    int32_t x_axis_code = 0, y_axis_code = 0;    // 29, 30 axis quantity codes
    int32_t z_axis_code = 0;                     // 31
    std::vector<double> parent_x, parent_y;      // 32, 33
    std::vector<double> parent_z;                // 34
    int32_t x_unit = 0, y_unit = 0;              // 35, 36 physical units of the parents
    int32_t z_unit = 0;                          // 37
    std::string x_axis_text, y_axis_text;        // 38, 39
    std::string z_axis_text;                     // 40
    int32_t unit_code = 0;                       // 41 point-display type
    int32_t display_option = 0;                  // 42 marker: the point display's display mode
    ObjectSummaryHandler description_writer = nullptr;  // 43 information-text writer
    void* callback_object = nullptr;             // 44 the writer's argument
    StatPointCallback point_callback = nullptr;  // 45
    int32_t extra_flag = 0;                      // 46 clear-writer switch: own texts
    int32_t visible = 0;                         // set to 1 by stat_display_request_new
    std::optional<PlotLimitLines> limit_lines;   // none: no limit lines
};

// A new request holding values, with visible 1 and, when the clear-writer
// switch (the last value) is not 0, no information-text writer.
std::unique_ptr<StatPlotRequest> stat_display_request_new(StatPlotRequest values);
