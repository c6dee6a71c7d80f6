#include "viewer/Viewer.h"

#include <sys/stat.h>

#include <cstring>

#include "display/plane_cache.h"
#include "display/plot_colours.h"
#include "profiling/DAvuredViewer.h"
#include "statistics/StatViewer.h"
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

int g_tool_id = 0;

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
int run_batch_mode(int argc, char** argv) {
    ui_mode = 8;
    plot_colours_init();
    static PlaneCacheBlock plane_cache;  // for the whole process
    plane_cache_attach(plane_cache);
    return run_batch_command(argc, argv);
}

}  // namespace

void set_tool_id(int id) { g_tool_id = id; }

int tool_id(void) { return g_tool_id; }

const ToolOption* tool_option_find(const char* argument) {
    // A file or folder to load is never a tool option.
    if (!argument || names_existing_path(argument)) return nullptr;
    for (const ToolOption& t : kToolOptions) {
        if (std::strstr(argument, t.option) || (t.long_option && std::strstr(argument, t.long_option)))
            return &t;
    }
    return nullptr;
}

int viewer_main(int argc, char** argv) {
    if (argc < 0 || !argv) argc = 0;
    install_paths_init(&g_install_paths, argc > 0 && argv[0] ? argv[0] : "viewer");
    viewer_register_services();
    // Files are opened without newline translation on this platform anyway.

    if (argc >= 2) {
        int v_index = 0, p_index = 0, command_mode = 0;
        if (check_start_options(argc, argv, 1, &v_index, &p_index, &command_mode) == 0) return 0;
        if (command_mode == 8) return run_batch_mode(argc, argv);

        if (const ToolOption* t = tool_option_find(argv[1])) {
            set_tool_id(t->tool);
            program_name_set(t->app_name);
            return t->start_mode ? t->start_mode(argc, argv, t->mode) : t->start(argc, argv);
        }
    }
    set_tool_id(0);
    program_name_set("Viewer");
    return viewer_start(argc, argv, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr,
                        kViewerTitleStem, nullptr, nullptr);
}
