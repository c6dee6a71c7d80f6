#include "viewer/Viewer.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <iterator>

#include "display/display_register.h"
#include "forms/forms_register.h"
#include "patterns/patterns_register.h"
#include "toolkit/WSystem.h"
#include "toolkit/err_lib.h"
#include "toolkit/registry.h"

namespace {

int g_tool_id = 0;

// The start functions join as the tools are built.
const ToolOption kToolOptions[] = {
    {"-ZANTHE", nullptr, 2, "Zanthe", nullptr},
    {"-DOV", nullptr, 1, "DOV", nullptr},
    {"-QUESSA", nullptr, 15, "QUESSA", nullptr},
    {"-MULTI", "-MULTI_INTEGRATE", 4, "Multi_Integrate", nullptr},
    {"-ALGEBRA", nullptr, 9, "Algebra", nullptr},
    {"-PREP", "-PREPARATION", 10, "Preparation", nullptr},
    {"-STAT", "-STATISTICS", 11, "Statistics", nullptr},
    {"-MV", nullptr, 12, "Metabolic Vantor (3.5)", nullptr},
    {"-DATA", nullptr, 14, "Data_Viewer", nullptr},
};

bool names_existing_path(const char* arg) {
    struct stat st{};
    return arg && *arg && ::stat(arg, &st) == 0;
}

int not_available(const char* what) {
    std::fprintf(stderr, "%s: not available in this build\n", what);
    return -1;
}

}  // namespace

void set_tool_id(int id) { g_tool_id = id; }

int tool_id(void) { return g_tool_id; }

const ToolOption* tool_option_find(const char* argument) {
    // A file or folder to load is never a tool option.
    if (!argument || names_existing_path(argument)) return nullptr;
    for (const ToolOption& t : kToolOptions) {
        if (std::strstr(argument, t.option) ||
            (t.long_option && std::strstr(argument, t.long_option)))
            return &t;
    }
    return nullptr;
}

int viewer_main(int argc, char** argv) {
    install_paths_init(&g_install_paths, argc > 0 && argv ? argv[0] : "viewer");
    forms_register();
    display_register();
    patterns_register();
    // Files are opened without newline translation on this platform anyway.

    if (argc < 2 || !argv) {
        // Until the general viewer is built, a bare start shows how to start.
        std::fputs(kStartUsageText, stdout);
        std::fflush(stdout);
        return 0;
    }
    int v_index = 0, p_index = 0, command_mode = 0;
    if (check_start_options(argc, argv, 1, &v_index, &p_index, &command_mode) == 0) return 0;

    if (command_mode == 8) {
        ui_mode = 8;
        return not_available("batch command mode");
    }

    if (const ToolOption* t = tool_option_find(argv[1])) {
        set_tool_id(t->tool);
        program_name_set(t->app_name);
        if (t->start) return t->start(argc, argv);
        return not_available(t->app_name);
    }
    set_tool_id(0);
    program_name_set("Viewer");
    return not_available("Viewer");
}
