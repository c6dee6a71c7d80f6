/*
 * Puts one block of bytes on the clipboard, either through an X selection or into a map.
 * clipboard_put looks at the refusing flag first and then picks the path by backend. On the X path
 * the data belongs to one process-wide SelectionOwner, whose thread answers other clients from its
 * own display connection. A new put first ends the previous thread, so connection, window and
 * bytes change only while no thread runs. The map path keeps one entry per target under a mutex.
 */
#include "platform/clipboard.h"

// Before the X headers, whose macros clash with the layer's names.
#include "platform/win_system.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace plat {

namespace {

std::mutex g_mutex;
// The transparent comparator lets clipboard_store_get look up a string_view without building a
// string.
std::map<std::string, std::vector<uint8_t>, std::less<>> g_store;
bool g_refusing = false;

// Offers the data as the owner of the CLIPBOARD selection on a connection
// of its own, served by a thread until another client takes the selection
// or the data is replaced.
class SelectionOwner {
public:
    ~SelectionOwner() { stop(); }

    // Whatever was offered before is given up first, so after a failure the old data is no longer
    // offered either.
    bool start(std::string_view target, std::vector<uint8_t> bytes, std::string* error) {
        stop();
        display_ = XOpenDisplay(nullptr);
        if (!display_) {
            if (error) *error = "no X display";
            return false;
        }
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
        target_ = XInternAtom(display_, std::string(target).c_str(), False);
        targets_ = XInternAtom(display_, "TARGETS", False);
        XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
        // XSetSelectionOwner returns no result of its own, so ownership is asked back from the
        // server.
        if (XGetSelectionOwner(display_, clipboard_) != window_) {
            if (error) *error = "the CLIPBOARD selection could not be had";
            XDestroyWindow(display_, window_);
            XCloseDisplay(display_);
            display_ = nullptr;
            return false;
        }
        XFlush(display_);
        // Set before the thread starts; serve() then reads the bytes without a lock, and they stay
        // unchanged until stop() has joined it.
        bytes_ = std::move(bytes);
        // Without a pipe both ends are -1 and the thread notices stop_ only when its poll ends,
        // after at most 1000 ms.
        if (::pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
        stop_ = false;
        thread_ = std::thread([this] { serve(); });
        return true;
    }

    // Each step checks its own handle, so this also works before any start and a second time in a
    // row.
    void stop() {
        if (thread_.joinable()) {
            // Set before the byte is written, so the thread finds the flag once the pipe wakes it.
            stop_ = true;
            if (wake_[1] >= 0) {
                const char c = 0;
                [[maybe_unused]] const ssize_t n = ::write(wake_[1], &c, 1);
            }
            // Joined before anything is closed, because serve() uses both the connection and the
            // pipe. A thread that already returned on SelectionClear is still joinable and is
            // collected here.
            thread_.join();
        }
        for (int& fd : wake_)
            if (fd >= 0) {
                ::close(fd);
                fd = -1;
            }
        if (display_) {
            XDestroyWindow(display_, window_);
            XCloseDisplay(display_);
            display_ = nullptr;
        }
    }

private:
    void serve() {
        const int xfd = ConnectionNumber(display_);
        while (!stop_) {
            // Drained before polling: events Xlib has already read into its queue no longer make
            // the socket readable, so poll would sleep past them.
            while (XPending(display_) > 0) {
                XEvent ev;
                XNextEvent(display_, &ev);
                if (ev.type == SelectionClear) return;
                if (ev.type == SelectionRequest) answer(ev.xselectionrequest);
            }
            pollfd fds[2] = {{xfd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            ::poll(fds, wake_[0] >= 0 ? 2 : 1, 1000);
        }
    }

    void answer(const XSelectionRequestEvent& req) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = req.display;
        reply.requestor = req.requestor;
        reply.selection = req.selection;
        reply.target = req.target;
        reply.time = req.time;
        reply.property = None;
        // A requestor that names no property gets the data in a property named after the target,
        // the convention for old clients.
        const Atom property = req.property != None ? req.property : req.target;
        if (req.target == targets_) {
            // Xlib takes format 32 data as an array of long, which is the width of Atom, even
            // where long has 64 bits.
            const Atom list[2] = {targets_, target_};
            XChangeProperty(display_, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list), 2);
            reply.property = property;
        } else if (req.target == target_) {
            XChangeProperty(display_, req.requestor, property, target_, 8, PropModeReplace, bytes_.data(),
                            static_cast<int>(bytes_.size()));
            reply.property = property;
        }
        // Sent in every case: a property still None tells the requestor that the target was
        // refused, so it does not wait for an answer.
        XSendEvent(display_, req.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        XFlush(display_);
    }

    Display* display_ = nullptr;
    ::Window window_ = 0;
    Atom clipboard_ = 0, target_ = 0, targets_ = 0;
    std::vector<uint8_t> bytes_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    int wake_[2] = {-1, -1};
};

SelectionOwner& owner() {
    // Built on the first put under X; its destructor joins the thread at program exit.
    static SelectionOwner o;
    return o;
}

}  // namespace

ClipboardResult clipboard_put(std::string_view target, std::vector<uint8_t> bytes, std::string* error) {
    if (g_refusing) {
        if (error) *error = "the clipboard is not available";
        return ClipboardResult::CannotOpen;
    }
    if (backend_is_x11()) {
        if (!owner().start(target, std::move(bytes), error)) return ClipboardResult::CannotOpen;
        return ClipboardResult::Ok;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_store[std::string(target)] = std::move(bytes);
    return ClipboardResult::Ok;
}

std::vector<uint8_t> clipboard_store_get(std::string_view target) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = g_store.find(target);
    return it == g_store.end() ? std::vector<uint8_t>{} : it->second;
}

void clipboard_store_clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_store.clear();
}

void clipboard_set_refusing(bool refusing) { g_refusing = refusing; }

}  // namespace plat
