/*
 * Starts the viewer in a child process, with its folder, HOME and output streams set up there so
 * that the test process keeps its own.
 */
#include "common/viewer_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "common/child_process.h"

namespace vexa_test {

int run_viewer_command(const ViewerRun& run, const std::vector<std::string>& args) {
    const ChildEnd end = run_in_child({}, [&]() {
        // Inside the child 126 means the setup failed and 127 that execv did not start the viewer.
        if (::chdir(run.dir.c_str()) != 0) return 126;
        if (run.own_home && ::setenv("HOME", run.dir.c_str(), 1) != 0) return 126;
        const int out_fd = run.stdout_path.empty() ? ::open("/dev/null", O_WRONLY)
                                                   : ::open(run.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null_fd = ::open("/dev/null", O_WRONLY);
        if (out_fd < 0 || null_fd < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(null_fd, 2) < 0) return 126;
        std::vector<std::string> words{run.viewer, "-c"};
        words.insert(words.end(), args.begin(), args.end());
        // argv points into words, so words must not change from here on.
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        ::execv(run.viewer.c_str(), argv.data());
        return 127;
    });
    // -1000 lies outside 0 to 255 and so cannot be mistaken for an exit code.
    return end.exited ? end.code : -1000;
}

}  // namespace vexa_test
