#pragma once
// Runs a piece of a test in a forked child, for limits that must not touch
// the test process: a file size limit (a full disk for the writes of the
// child) or an unprivileged user.
#include <sys/resource.h>

#include <functional>

namespace vexa_test {

struct ChildEnd {
    bool exited = false;  // true: code holds the exit code
    int code = -1;
    int signal = 0;       // the signal that ended the child, else 0
};

struct ChildLimits {
    // Largest file size the child may write (RLIM_INFINITY: none).
    rlim_t file_size = RLIM_INFINITY;
    // SIGXFSZ ignored: writes past the limit fail with EFBIG instead of
    // ending the child.
    bool ignore_file_size_signal = true;
    // Run as an unprivileged user (when the test runs as root), so that
    // file permissions hold.
    bool unprivileged = false;
};

// Runs body in a child with the limits; its result is the exit code.
ChildEnd run_in_child(const ChildLimits& limits, const std::function<int()>& body);

}  // namespace vexa_test
