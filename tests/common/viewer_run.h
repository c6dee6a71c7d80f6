#pragma once
// Runs the built viewer's command mode ("viewer -c <args>") in a child
// process started from an argument vector, in a folder of the test's.
#include <string>
#include <vector>

namespace vexa_test {

struct ViewerRun {
    // The viewer executable of this build (tests pass VEXA_VIEWER_BIN).
    std::string viewer;
    // The current folder of the run.
    std::string dir;
    // HOME set to dir, so that settings written by tests running beside it
    // cannot reach this run.
    bool own_home = true;
    // Where the standard output goes ("": discarded); standard error is
    // always discarded.
    std::string stdout_path;
};

// The exit code as the process's byte, -1000 when it did not exit.
int run_viewer_command(const ViewerRun& run, const std::vector<std::string>& args);

}  // namespace vexa_test
