/*
 * Keeps the workers flag, scans the command line for start-up options and launches further
 * processes. The option scan skips names of existing paths, so its result depends on the file
 * system as well as on the arguments. start_tool_process picks a program and splits its argument
 * string, then leaves the launch to process_start_detached, which forks twice and waits just for
 * the short-lived first child.
 */
#include "toolkit/WSystem.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "toolkit/registry.h"

namespace {
std::atomic<int> g_workers_active{0};

bool holds(const char* arg, const char* text) { return arg && std::strstr(arg, text); }

// The regular-file test is needed because X_OK also succeeds for folders that may be searched.
bool is_executable_file(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool names_existing_path(const char* arg) {
    struct stat st{};
    return arg && *arg && ::stat(arg, &st) == 0;
}

int AppWorkersActive(void) { return g_workers_active.load(); }
// The flag is set, not counted: after two AppWorkersBegin calls, the first AppWorkersEnd clears
// it.
void AppWorkersBegin(void) { g_workers_active.store(1); }
void AppWorkersEnd(void) { g_workers_active.store(0); }

const char kStartUsageText[] =
    "\nstart this program like:\n\n"
    "vexa-viewer [-option]\n\n"
    "possible options are:\n\n"
    " -h         this start-up\n"
    " -v         only get version number\n"
    " -c         go into special command mode\n\n"
    "typical example:  viewer\n";

int check_start_options(int argc, char** argv, int viewer, int* v_index, int* p_index,
                        int* command_mode) {
    (void)viewer;  // only the viewer's usage text exists
    int v = 0, p = 0, mode = 0, h = 0;
    const auto store = [&]() {
        if (v_index) *v_index = v;
        if (p_index) *p_index = p;
        if (command_mode) *command_mode = mode;
    };
    // Zeroes the outputs first, so the early returns leave defined values.
    store();
    if (argc < 1 || !argv) return 1;

    bool objects = false, end = false;
    for (int i = 1; i < argc; ++i) {
        if (holds(argv[i], "OBJECTS")) objects = true;
        if (holds(argv[i], "END")) end = true;
    }
    if (objects && end) return 1;

    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!arg || names_existing_path(arg)) continue;  // a name to load
        // A command-mode keyword and its value ("input_file=/data/run-h2/list")
        // is never an option, whatever its value holds.
        if (std::strchr(arg, '=')) continue;
        // Matches anywhere in the argument, and the first hit in this chain wins: "-v-c" sets v
        // and leaves mode at 0. For a repeated option the last position counts.
        if (holds(arg, "-h"))
            h = i;
        else if (holds(arg, "-v"))
            v = i;
        else if (holds(arg, "-p"))
            p = i;
        else if (holds(arg, "-c"))
            mode = 8;
    }
    store();
    if (!h) return 1;

    // Printed line by line as the usage text has always been.
    const char* text = kStartUsageText;
    while (*text) {
        const char* nl = std::strchr(text, '\n');
        const std::size_t len = nl ? static_cast<std::size_t>(nl - text) + 1 : std::strlen(text);
        std::fwrite(text, 1, len, stdout);
        text += len;
    }
    std::fflush(stdout);
    return 0;
}

int process_start_detached(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return -1;
    // Everything the child needs is prepared before fork.
    std::vector<char*> cargv;
    cargv.reserve(argv.size() + 1);
    // The pointers borrow from argv, which outlives their use; allocating after fork could hang if
    // another thread held the allocator's lock.
    for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);

    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        // The intermediate child starts the program and ends at once, so the
        // program is not our child and leaves no zombie behind.
        ::setsid();
        // After setsid the new program belongs to a session without a controlling terminal. A
        // failing execv ends the grandchild with 127, which the caller doesn't learn: 0 means that
        // both forks worked.
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::close_range(3, ~0U, 0);
            ::execv(cargv[0], cargv.data());
            ::_exit(127);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    // Collects the intermediate child and tries again when a signal interrupts the wait.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

int start_tool_process(const char* args, const char* dir, int show_mode) {
    (void)show_mode;
    std::string folder = dir && *dir ? dir : install_dir();
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    std::string program = folder.empty() ? std::string("viewer") : folder + "/viewer";
    if (!is_executable_file(program)) {
        std::error_code ec;
        const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
        program = ec ? std::string("/proc/self/exe") : self.string();
    }
    std::vector<std::string> argv{program};
    // Splits at blanks only and knows no quoting: "-c  a" gives "-c" and "a", with no empty word
    // between them, and a quote mark stays part of its word.
    if (args) {
        const char* p = args;
        while (*p) {
            while (*p == ' ') ++p;
            const char* start = p;
            while (*p && *p != ' ') ++p;
            if (p > start) argv.emplace_back(start, p);
        }
    }
    return process_start_detached(argv);
}
