/*
 * Forks, applies the limits in the child alone, runs the body there and turns the wait status into
 * a ChildEnd.
 */
#include "common/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace vexa_test {

ChildEnd run_in_child(const ChildLimits& limits, const std::function<int()>& body) {
    ChildEnd end;
    const pid_t pid = ::fork();
    if (pid < 0) return end;
    if (pid == 0) {
        if (limits.unprivileged && ::geteuid() == 0) {
            constexpr uid_t kNobody = 65534;
            // The group goes first, since after setuid the process no longer has the right to
            // change it.
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(125);
        }
        if (limits.ignore_file_size_signal) ::signal(SIGXFSZ, SIG_IGN);
        if (limits.file_size != RLIM_INFINITY) {
            const rlimit limit{limits.file_size, limits.file_size};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
        }
        ::_exit(body());
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return end;
    }
    if (WIFEXITED(status)) {
        end.exited = true;
        end.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        end.signal = WTERMSIG(status);
    }
    return end;
}

}  // namespace vexa_test
