#include "viewer/Viewer.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "display/plane_cache.h"
#include "display/plot_colours.h"
#include "profiling/DAvuredViewer.h"
#include "statistics/StatViewer.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WSystem.h"
#include "toolkit/err_lib.h"
#include "toolkit/registry.h"
#include "tools/MultiIntegrateViewer.h"
#include "tools/Viewer_algebra.h"
#include "tools/Viewer_preparation.h"
#include "tools/cmd_lib.h"
#include "verification/dov_common.h"
#include "viewer/Viewer_startup.h"
#include "toolkit/unbuilt.h"

namespace {

const ToolOption kToolOptions[] = {
    {"-ZANTHE", nullptr, 2, "Zanthe", nullptr, dov_start_tool, kDovModeZanthe},
    {"-DOV", nullptr, 1, "DOV", nullptr, dov_start_tool, kDovModeDov},
    {"-QUESSA", nullptr, 15, "QUESSA", nullptr, dov_start_tool, kDovModeQuessa},
    {"-MULTI", "-MULTI_INTEGRATE", 4, "Multi_Integrate", multi_int_start_tool, nullptr, 0},
    {"-ALGEBRA", nullptr, 9, "Algebra", algebra_start_tool, nullptr, 0},
    {"-PREP", "-PREPARATION", 10, "Preparation", prep_start_tool, nullptr, 0},
    {"-STAT", "-STATISTICS", 11, "Statistics", start_statistics_tool, nullptr, 0},
    {"-MV", nullptr, 12, "Metabolic Vantor (3.5)", mv_start_tool, nullptr, 0},
    {"-DATA", nullptr, 14, "Data_Viewer", start_data_viewer, nullptr, 0},
};

// Batch command mode: no window; the plot colours and the shared plane cache
// are what the commands draw and trace with.
int run_batch_mode(int argc, char** argv, int (*run_batch)(int, char**)) {
    ui_mode = 8;
    plot_colours_init();
    static PlaneCacheBlock plane_cache;  // for the whole process
    plane_cache_attach(plane_cache);
    return run_batch(argc, argv);
}

// A start that answers "not built" ends the process with one line on
// standard error and exit code 1; any other result is returned unchanged.
int start_result(const char* name, int result) {
    if (result != kNotAvailableInBuild) return result;
    std::fprintf(stderr, "%s: not available in this build\n", name);
    return 1;
}

int start_chosen_tool(const ToolOption& t, int argc, char** argv) {
    return t.start_mode ? t.start_mode(argc, argv, t.mode) : t.start(argc, argv);
}

int start_general_viewer(int argc, char** argv) {
    return viewer_start(argc, argv, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr,
                        kViewerTitleStem, nullptr, nullptr);
}

}  // namespace



const ToolOption* tool_option_find(const char* argument) {
    // A file or folder to load is never a tool option.
    if (!argument || names_existing_path(argument)) return nullptr;
    for (const ToolOption& t : kToolOptions) {
        if (std::strstr(argument, t.option) || (t.long_option && std::strstr(argument, t.long_option)))
            return &t;
    }
    return nullptr;
}

int viewer_main_with(int argc, char** argv, const EntryCalls& calls) {
    if (argc < 0 || !argv) argc = 0;
    install_paths_init(&g_install_paths, argc > 0 && argv[0] ? argv[0] : "viewer");
    viewer_register_services();
    // Files are opened without newline translation on this platform anyway.

    const ToolOption* tool = nullptr;
    if (argc >= 2) {
        int v_index = 0, p_index = 0, command_mode = 0;
        if (check_start_options(argc, argv, 1, &v_index, &p_index, &command_mode) == 0) return 0;
        if (command_mode == 8)
            return start_result(kBatchModeName, run_batch_mode(argc, argv, calls.run_batch));
        tool = tool_option_find(argv[1]);
    }
    // Every other start opens windows.
    if (calls.open_display() != 0) return 1;
    if (tool) {
        set_tool_id(tool->tool);
        program_name_set(tool->app_name);
        return start_result(tool->app_name, calls.start_tool(*tool, argc, argv));
    }
    set_tool_id(0);
    program_name_set("Viewer");
    return start_result("Viewer", calls.start_viewer(argc, argv));
}

int viewer_main(int argc, char** argv) {
    const EntryCalls calls{ToolkitDisplayOpen, run_batch_command, start_chosen_tool, start_general_viewer};
    return viewer_main_with(argc, argv, calls);
}
