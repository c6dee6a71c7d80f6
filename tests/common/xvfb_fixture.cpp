/*
 * Runs an Xvfb process for the lifetime of an object and sends close requests to X windows. The
 * constructor spawns the server with the write end of a pipe as descriptor 3, and the server
 * reports its display number through it. Each early return leaves a text in problem_ and display_
 * empty, while the destructor ends whatever process was started.
 */
#include "common/xvfb_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include <X11/Xlib.h>

extern char** environ;

namespace vexa_test {

VirtualServer::VirtualServer() {
    const char* candidates[] = {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"};
    std::string binary;
    // The loop does not stop at a hit, so /usr/local/bin wins when both exist.
    for (const char* c : candidates)
        if (access(c, X_OK) == 0) binary = c;
    if (binary.empty()) {
        problem_ = "Xvfb is not installed";
        return;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        problem_ = "no pipe";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);  // first: it may be descriptor 3
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {binary, "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, the read below sees end of file if the server exits
    // without writing.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        pid_ = -1;
        problem_ = "Xvfb could not be started";
        return;
    }
    // The server writes its display number when it is ready.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // The 20 seconds apply to each byte, not to the whole number; "99" and a line end give ":99".
    while (poll(&p, 1, 20000) > 0) {
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        problem_ = "Xvfb did not start in time";
        return;
    }
    display_ = ":" + number;
}

// Also ends a server that never reported its number, as pid_ stays set then; waitpid reaps it so
// that no zombie remains.
VirtualServer::~VirtualServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

void send_close_request(Display* display, unsigned long window) {
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    // An empty event mask sends the message to the client that created the window.
    XSendEvent(display, window, False, NoEventMask, &close);
    XSync(display, False);
}

}  // namespace vexa_test
