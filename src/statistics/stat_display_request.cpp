/*
 * Moves the given values into a heap request, marks it visible and applies the clear-writer
 * switch.
 */
#include "statistics/stat_display_request.h"

#include <utility>

std::unique_ptr<StatPlotRequest> stat_display_request_new(StatPlotRequest values) {
    auto request = std::make_unique<StatPlotRequest>(std::move(values));
    request->visible = 1;
    if (request->extra_flag != 0) request->description_writer = nullptr;
    return request;
}
