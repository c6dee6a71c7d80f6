/*
 * Runs a writer twice in a child with a file size limit, first with the failing write reported to
 * it and then with the signal ending it. After each run the parent compares the target with its
 * old bytes and looks for temp files. The order matters, as the first look must come before the
 * kill can leave anything.
 */
#include "common/full_disk.h"

#include <signal.h>
#include <sys/time.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/child_process.h"
#include "platform/file_replace.h"

namespace vexa_test {

namespace {

namespace fs = std::filesystem;

// A missing file reads as empty, so a target that vanished differs from any non-empty old
// contents.
std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The temp files beside target (any name with the temp mark).
std::vector<std::string> temps_in(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    // With the error code a folder that cannot be read gives an empty list and no exception.
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().filename().string().find(".vxtmp-") != std::string::npos) found.push_back(e.path().string());
    return found;
}

}  // namespace

FullDiskResult run_on_full_disk(const std::string& target, const std::string& old_bytes, long limit,
                                const std::function<bool()>& write) {
    FullDiskResult r;
    const std::string folder = fs::path(target).parent_path().string();
    put(target, old_bytes);
    ChildLimits full;
    full.file_size = static_cast<rlim_t>(limit);
    // Exit code 0 stands for a reported failure, so a child that could not set its limits, code
    // 125 or 126, does not count as one.
    const ChildEnd failed = run_in_child(full, [&] { return write() ? 0 : 1; });
    r.reported_failure = failed.exited && failed.code == 0;
    r.old_kept_full = bytes_of(target) == old_bytes;
    r.temp_left = !temps_in(folder).empty();

    ChildLimits kill = full;
    kill.ignore_file_size_signal = false;
    const ChildEnd killed = run_in_child(kill, [&] {
        write();
        return 0;
    });
    // A writer that finishes within the limit exits normally and leaves this false.
    r.killed = !killed.exited && killed.signal == SIGXFSZ;
    r.old_kept_killed = bytes_of(target) == old_bytes;

    // Aged past a minute, what the kill left goes with the next replacement.
    const timeval old{std::time(nullptr) - 120, 0};
    const timeval times[2] = {old, old};
    for (const std::string& t : temps_in(folder)) ::utimes(t.c_str(), times);
    (void)replace_file_atomically(folder + "/.full_disk_probe", "x");
    std::error_code ec;
    fs::remove(folder + "/.full_disk_probe", ec);
    r.killed_temp_removed = temps_in(folder).empty();
    return r;
}

}  // namespace vexa_test
