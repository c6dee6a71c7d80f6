#pragma once
// A virtual X server for one test: started on a display number it chooses
// itself (-displayfd), stopped with the object. Without an Xvfb binary, or
// when it does not come up, problem() says why and display() is empty;
// tests then skip:
//
//   vexa_test::VirtualServer server;
//   if (!server.problem().empty()) GTEST_SKIP() << server.problem();
//   Display* peer = XOpenDisplay(server.display().c_str());
#include <sys/types.h>

#include <string>

struct _XDisplay;  // Xlib's Display

namespace vexa_test {

class VirtualServer {
public:
    VirtualServer();
    ~VirtualServer();
    VirtualServer(const VirtualServer&) = delete;
    VirtualServer& operator=(const VirtualServer&) = delete;
    // Empty when the server runs.
    const std::string& problem() const { return problem_; }
    // ":N" of the running server.
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string problem_;
    std::string display_;
};

// Sends the window manager's close request (WM_PROTOCOLS, WM_DELETE_WINDOW)
// to a top-level X window, as its close box would, and waits until the
// server has it.
void send_close_request(_XDisplay* display, unsigned long window);

}  // namespace vexa_test
