/*
 * Passes a tool's requests to its window through one replaceable table of function pointers. The
 * wrappers fetch the table anew at call time, so the order that matters is installing before the
 * first call. An empty slot gives a neutral answer: null for an object, 0 for a colour, nothing
 * for the void calls. Only the start reports the gap, since a program cannot go on without its
 * window.
 */
#include "viewer/model/model_tool_window.h"

#include "toolkit/service_table.h"
#include "toolkit/unbuilt.h"

namespace {

ServiceTable<ToolWindowServices>& tool_window_table() {
    static ServiceTable<ToolWindowServices> table;
    return table;
}

}  // namespace

// The returned table lets a caller put the former services back, as a test with doubles has to.
ToolWindowServices install_tool_window_services(const ToolWindowServices& services) {
    return tool_window_table().replace(services);
}

ToolWindowServices tool_window_services(void) { return tool_window_table().registered(); }

int tool_window_start(int argc, char** argv, const int* menu_ids, const int* toolbar_groups,
                      const ToolButton* tool_buttons, int shown_groups, int available_groups, const char* button_key,
                      const char* const* accepted_files, void* tool_record, ToolWindowReady ready,
                      const char* title, const char* viewer_key, const char* pattern_key) {
    const ToolWindowStart start = tool_window_services().start;
    // The report's result becomes the start's result, so the caller receives a code and no window;
    // ready is not called from here.
    if (!start) return start_not_available_in_build("tool_window_start");
    return start(argc, argv, menu_ids, toolbar_groups, tool_buttons, shown_groups, available_groups, button_key,
                 accepted_files, tool_record, ready, title, viewer_key, pattern_key);
}

void tool_window_set_redraw_hook(ShellRecord* window, ToolWindowHook hook) {
    if (auto f = tool_window_services().set_redraw_hook) f(window, hook);
}

int tool_window_verdict_colour(int code) {
    const auto f = tool_window_services().verdict_colour;
    // 0 can also be a colour the service itself chose, so it does not prove that the slot is
    // empty.
    return f ? f(code) : 0;
}

void tool_window_reopen_vuvod_browser(ShellRecord* window) {
    if (const auto f = tool_window_services().reopen_vuvod_browser) f(window);
}

ViewerObject* tool_window_create_external_object(const char* directory, ShellRecord* window) {
    const auto f = tool_window_services().create_external_object;
    return f != nullptr ? f(directory, window) : nullptr;
}

ViewerObject* tool_window_create_object(StatPlotRequest* request) {
    const auto f = tool_window_services().create_tool_object;
    return f ? f(request) : nullptr;
}

void tool_window_set_layout(ViewerState* state, const LayoutPair* layout_template) {
    if (const auto f = tool_window_services().set_special_layout) f(state, layout_template);
}
