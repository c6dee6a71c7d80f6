#pragma once
// Runs a writer that replaces a file on a "full disk" (a file size limit in a
// child process) and as a process killed in mid-write, and checks that the
// old file survives both.
#include <functional>
#include <string>

namespace vexa_test {

struct FullDiskResult {
    bool reported_failure = false;  // the writer's result said so on the full disk
    bool old_kept_full = false;     // old bytes intact after the full disk
    bool old_kept_killed = false;   // old bytes intact after the kill
    bool killed = false;            // the second child was ended by the signal
    bool temp_left = false;         // a temp file stayed after the full disk
    bool killed_temp_removed = false;  // the kill's temp file went with the next write, once old
};

// target gets old_bytes; write() is run twice in a child whose files may not
// grow beyond limit bytes: with SIGXFSZ ignored (the write fails with EFBIG;
// write answers true when the writer reported failure), and with SIGXFSZ
// ending the child (killed in mid-write). Then a temp file left by the kill
// is aged past a minute and one more replacement in the folder must remove it.
FullDiskResult run_on_full_disk(const std::string& target, const std::string& old_bytes, long limit,
                                const std::function<bool()>& write);

}  // namespace vexa_test
