// X11 display backend (Xlib): every top-level window of the layer is an X
// window that shows the window's surface; X input becomes layer input.
//
// The layer's headers come first: Xlib defines macros (None, Bool, ...)
// that would clash with their names.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/win_backend.h"
#include "platform/win_system.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace plat::detail {
namespace {

// Errors are counted, not reported: a request that may fail (the shared
// memory of a remote server) is tested by the count.
std::atomic<unsigned long> g_x_errors{0};

int ignore_x_errors(Display*, XErrorEvent*) {
    ++g_x_errors;
    return 0;
}

// An image of a window's size in memory the X server shares (MIT-SHM): the
// server takes the pixels from there instead of through the connection.
struct SharedImage {
    XShmSegmentInfo info{};
    XImage* image = nullptr;
    int width = 0, height = 0;
};

// A checksum of a row of pixels, in four lanes of 64-bit words. Rows that
// differ in one word never share it (each step and the final mix are
// one-to-one in the lane that differs), other changed rows only by chance.
uint64_t row_sum(const uint32_t* row, int width) {
    constexpr uint64_t kMul = 0xFF51AFD7ED558CCDull;
    uint64_t h[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                     0x27D4EB2F165667C5ull ^ static_cast<uint64_t>(width)};
    auto step = [](uint64_t& lane, uint64_t w) {
        lane = (lane ^ w) * kMul;
        lane ^= lane >> 32;
    };
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        uint64_t w[4];
        std::memcpy(w, row + x, sizeof w);
        for (int k = 0; k < 4; ++k) step(h[k], w[k]);
    }
    for (int k = 0; x < width; ++x, k = (k + 1) & 3) step(h[k], row[x] | (uint64_t{1} << 32));
    uint64_t sum = 0;
    for (int k = 0; k < 4; ++k) {
        step(h[k], static_cast<uint64_t>(k));
        sum ^= h[k] * (2 * static_cast<uint64_t>(k) + 1);
    }
    return sum;
}

struct Top {
    ::Window xwin = 0;
    // The checksum of each row the server was last given (none: the
    // server holds nothing of the window's pixels).
    std::vector<uint64_t> shown_rows;
    int shown_w = 0;
    // The request that last gave the server every row (0: none yet).
    unsigned long all_rows_serial = 0;
    WinRect configured;  // geometry last sent to or received from the server
    bool mapped = false;
    SharedImage shared;  // none (image null) until the first presentation
};

class X11 final : public Backend {
public:
    explicit X11(Display* dpy) : dpy_(dpy) {
        screen_ = DefaultScreen(dpy_);
        root_ = RootWindow(dpy_, screen_);
        visual_ = DefaultVisual(dpy_, screen_);
        depth_ = DefaultDepth(dpy_, screen_);
        // Both atoms in one round trip to the server.
        char* names[2] = {const_cast<char*>("WM_PROTOCOLS"), const_cast<char*>("WM_DELETE_WINDOW")};
        Atom atoms[2] = {0, 0};
        XInternAtoms(dpy_, names, 2, False, atoms);
        wm_protocols_ = atoms[0];
        wm_delete_ = atoms[1];
        fast_ = depth_ >= 24 && visual_->red_mask == 0xFF0000 && visual_->green_mask == 0xFF00 &&
                visual_->blue_mask == 0xFF && ImageByteOrder(dpy_) == LSBFirst;
        shm_ = fast_ && XShmQueryExtension(dpy_);
        XSetErrorHandler(ignore_x_errors);
    }
    ~X11() override {
        for (auto& [w, t] : tops_) {
            drop_shared(t.shared);
            XDestroyWindow(dpy_, t.xwin);
        }
        XCloseDisplay(dpy_);
    }
    X11(const X11&) = delete;
    X11& operator=(const X11&) = delete;

    const char* name() const override { return "x11"; }
    void screen_size(int& width, int& height) override {
        width = DisplayWidth(dpy_, screen_);
        height = DisplayHeight(dpy_, screen_);
    }
    void pointer_get(int& x, int& y) override {
        ::Window r = 0, c = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        if (XQueryPointer(dpy_, root_, &r, &c, &rx, &ry, &wx, &wy, &mask)) {
            x = rx;
            y = ry;
        }
    }
    void pointer_warp(int x, int y) override {
        XWarpPointer(dpy_, 0, root_, 0, 0, 0, 0, x, y);
        XFlush(dpy_);
    }
    void pointer_moved(int, int) override {}
    int mouse_buttons() override {
        unsigned char map[32];
        const int n = XGetPointerMapping(dpy_, map, sizeof map);
        return n > 0 ? std::min(n, 3) : 3;
    }

    void toplevel_created(Window w) override {
        const WinRect r = window_rect(w);
        Top t;
        XSetWindowAttributes attrs;
        attrs.background_pixel = WhitePixel(dpy_, screen_);
        attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                           KeyReleaseMask | StructureNotifyMask | FocusChangeMask |
                           LeaveWindowMask;
        t.xwin = XCreateWindow(dpy_, root_, r.x, r.y, static_cast<unsigned>(std::max(1, r.width)),
                               static_cast<unsigned>(std::max(1, r.height)), 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWBackPixel | CWEventMask, &attrs);
        XSetWMProtocols(dpy_, t.xwin, &wm_delete_, 1);
        placement_hints(t.xwin, r);
        // A window made with its title (dialogs, boxes) shows it from the start.
        const std::string title = window_text(w);
        if (!title.empty()) XStoreName(dpy_, t.xwin, title.c_str());
        t.configured = r;
        by_x_[t.xwin] = w;
        tops_[w] = std::move(t);
        XFlush(dpy_);
    }
    void toplevel_destroyed(Window w) override {
        auto it = tops_.find(w);
        if (it == tops_.end()) return;
        by_x_.erase(it->second.xwin);
        drop_shared(it->second.shared);
        XDestroyWindow(dpy_, it->second.xwin);
        tops_.erase(it);
        XFlush(dpy_);
    }
    void toplevel_shown(Window w, bool shown) override {
        Top* t = top(w);
        if (!t) return;
        const bool mapping = shown && !t->mapped;
        if (mapping) {
            XMapWindow(dpy_, t->xwin);
            t->shown_rows.clear();
        } else if (!shown && t->mapped) {
            XUnmapWindow(dpy_, t->xwin);
        }
        t->mapped = shown;
        // A new window waits for the server to take it: the server shows it
        // before this process goes on with the window's contents, which
        // would otherwise keep the server from the processor on a busy
        // machine.
        if (mapping)
            XSync(dpy_, False);
        else
            XFlush(dpy_);
    }
    // The place the program chose, for the window manager: a window it
    // placed on the screen (a tall dialog shrunk to fit) stays there.
    void placement_hints(::Window xwin, const WinRect& r) {
        XSizeHints hints;
        std::memset(&hints, 0, sizeof hints);
        hints.flags = USPosition | USSize;
        hints.x = r.x;
        hints.y = r.y;
        hints.width = r.width;
        hints.height = r.height;
        XSetWMNormalHints(dpy_, xwin, &hints);
    }
    void toplevel_geometry(Window w) override {
        Top* t = top(w);
        if (!t) return;
        const WinRect r = window_rect(w);
        if (r.x == t->configured.x && r.y == t->configured.y && r.width == t->configured.width &&
            r.height == t->configured.height)
            return;
        t->configured = r;
        placement_hints(t->xwin, r);
        XMoveResizeWindow(dpy_, t->xwin, r.x, r.y, static_cast<unsigned>(std::max(1, r.width)),
                          static_cast<unsigned>(std::max(1, r.height)));
        t->shown_rows.clear();
        XFlush(dpy_);
    }
    void toplevel_title(Window w) override {
        Top* t = top(w);
        if (!t) return;
        const std::string title = window_text(w);
        XStoreName(dpy_, t->xwin, title.c_str());
        XFlush(dpy_);
    }
    void toplevel_raise(Window w) override {
        if (Top* t = top(w)) {
            XRaiseWindow(dpy_, t->xwin);
            XFlush(dpy_);
        }
    }

    void present(Window w) override {
        Top* t = top(w);
        if (!t || !t->mapped) return;
        const DrawTarget target = window_draw_target(w);
        const Surface* s = target.surface;
        if (!s || s->width <= 0 || s->height <= 0) return;
        // Only the rows that changed since the server was last given them
        // go (all of them after a map, a resize or an exposure).
        const auto rows = static_cast<size_t>(s->height);
        if (t->shown_w != s->width || t->shown_rows.size() != rows) {
            // Every row goes; their checksums are made while the server
            // takes them.
            t->all_rows_serial = NextRequest(dpy_);
            put(*t, *s, 0, s->height);
            XFlush(dpy_);
            t->shown_rows.assign(rows, 0);
            t->shown_w = s->width;
            for (int y = 0; y < s->height; ++y) t->shown_rows[static_cast<size_t>(y)] = row_sum(row_of(*s, y), s->width);
        } else {
            int y0 = -1, y1 = -1;
            for (int y = 0; y < s->height; ++y) {
                const uint64_t sum = row_sum(row_of(*s, y), s->width);
                if (sum != t->shown_rows[static_cast<size_t>(y)]) {
                    t->shown_rows[static_cast<size_t>(y)] = sum;
                    if (y0 < 0) y0 = y;
                    y1 = y + 1;
                }
            }
            if (y0 < 0) return;
            put(*t, *s, y0, y1);
        }
        XSync(dpy_, False);
    }

    int event_fd() override { return ConnectionNumber(dpy_); }

    void pump() override {
        while (XPending(dpy_) > 0) {
            XEvent ev;
            XNextEvent(dpy_, &ev);
            handle(ev);
        }
    }

    uint64_t native_id(Window w) {
        Top* t = top(w);
        return t ? t->xwin : 0;
    }

private:
    Top* top(Window w) {
        auto it = tops_.find(w);
        return it == tops_.end() ? nullptr : &it->second;
    }

    // Lets go of a shared image (the server first).
    void drop_shared(SharedImage& sh) {
        if (!sh.image) return;
        XShmDetach(dpy_, &sh.info);
        XSync(dpy_, False);
        sh.image->data = nullptr;
        XDestroyImage(sh.image);
        shmdt(sh.info.shmaddr);
        sh = SharedImage();
    }

    // The shared image of the surface's size (made on first use), or null:
    // the server cannot share memory with this process (another machine),
    // and every presentation goes through the connection.
    XImage* shared_image(Top& t, const Surface& s) {
        if (!shm_) return nullptr;
        SharedImage& sh = t.shared;
        if (sh.image && sh.width == s.width && sh.height == s.height) return sh.image;
        drop_shared(sh);
        sh.image = XShmCreateImage(dpy_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr, &sh.info,
                                   static_cast<unsigned>(s.width), static_cast<unsigned>(s.height));
        if (!sh.image) return nullptr;
        if (sh.image->bits_per_pixel != 32) {
            XDestroyImage(sh.image);
            sh = SharedImage();
            shm_ = false;
            return nullptr;
        }
        const size_t bytes = static_cast<size_t>(sh.image->bytes_per_line) * static_cast<size_t>(s.height);
        sh.info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        void* at = sh.info.shmid < 0 ? reinterpret_cast<void*>(-1) : shmat(sh.info.shmid, nullptr, 0);
        if (at == reinterpret_cast<void*>(-1)) {
            if (sh.info.shmid >= 0) shmctl(sh.info.shmid, IPC_RMID, nullptr);
            XDestroyImage(sh.image);
            sh = SharedImage();
            shm_ = false;
            return nullptr;
        }
        sh.info.shmaddr = sh.image->data = static_cast<char*>(at);
        sh.info.readOnly = True;
        sh.width = s.width;
        sh.height = s.height;
        const unsigned long errors = g_x_errors;
        XShmAttach(dpy_, &sh.info);
        XSync(dpy_, False);
        // The segment goes when both sides have let go of it.
        shmctl(sh.info.shmid, IPC_RMID, nullptr);
        if (g_x_errors != errors) {
            sh.image->data = nullptr;
            XDestroyImage(sh.image);
            shmdt(sh.info.shmaddr);
            sh = SharedImage();
            shm_ = false;
            return nullptr;
        }
        return sh.image;
    }

    // Sends rows y0..y1-1 of the surface to the server: in one request
    // through shared memory where the server has it (the caller waits for
    // the server before the rows change again), else through the
    // connection.
    void put(Top& t, const Surface& s, int y0, int y1) {
        const int rows = y1 - y0;
        if (XImage* shared = fast_ ? shared_image(t, s) : nullptr) {
            for (int y = y0; y < y1; ++y)
                std::memcpy(shared->data + static_cast<size_t>(y) * static_cast<size_t>(shared->bytes_per_line),
                            row_of(s, y), static_cast<size_t>(s.width) * sizeof(uint32_t));
            XShmPutImage(dpy_, t.xwin, DefaultGC(dpy_, screen_), shared, 0, y0, 0, y0, static_cast<unsigned>(s.width),
                         static_cast<unsigned>(rows), False);
            return;
        }
        const uint32_t* src = s.pixels.data() + static_cast<size_t>(y0) * s.width;
        XImage* img = nullptr;
        std::vector<uint32_t> converted;
        if (fast_) {
            img = XCreateImage(dpy_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                               reinterpret_cast<char*>(const_cast<uint32_t*>(src)), static_cast<unsigned>(s.width),
                               static_cast<unsigned>(rows), 32, s.width * 4);
        } else {
            converted.assign(static_cast<size_t>(s.width) * rows, 0);
            img = XCreateImage(dpy_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                               reinterpret_cast<char*>(converted.data()), static_cast<unsigned>(s.width),
                               static_cast<unsigned>(rows), 32, s.width * 4);
            if (img) {
                for (int y = 0; y < rows; ++y)
                    for (int x = 0; x < s.width; ++x) {
                        const uint32_t p = src[static_cast<size_t>(y) * s.width + x];
                        XPutPixel(img, x, y, pixel_of(p));
                    }
            }
        }
        if (!img) return;
        GC gc = DefaultGC(dpy_, screen_);
        XPutImage(dpy_, t.xwin, gc, img, 0, 0, 0, y0, static_cast<unsigned>(s.width), static_cast<unsigned>(rows));
        img->data = nullptr;  // the pixels are not Xlib's to free
        XDestroyImage(img);
    }

    static const uint32_t* row_of(const Surface& s, int y) { return s.pixels.data() + static_cast<size_t>(y) * s.width; }

    unsigned long pixel_of(uint32_t rgb) const {
        auto scale = [](uint32_t v, unsigned long mask) -> unsigned long {
            if (!mask) return 0;
            int shift = 0;
            while (!((mask >> shift) & 1)) ++shift;
            unsigned long max = mask >> shift;
            return ((static_cast<unsigned long>(v) * max + 127) / 255) << shift;
        };
        return scale((rgb >> 16) & 0xFF, visual_->red_mask) | scale((rgb >> 8) & 0xFF, visual_->green_mask) |
               scale(rgb & 0xFF, visual_->blue_mask);
    }

    static uint32_t modifiers(unsigned int state) {
        uint32_t m = 0;
        if (state & ShiftMask) m |= kStateShift;
        if (state & ControlMask) m |= kStateControl;
        if (state & Mod1Mask) m |= kStateAlt;
        return m;
    }

    static Key key_of(KeySym sym) {
        switch (sym) {
            case XK_Return:
            case XK_KP_Enter: return kKeyReturn;
            case XK_Escape: return kKeyEscape;
            case XK_Left: return kKeyLeft;
            case XK_Right: return kKeyRight;
            case XK_Up: return kKeyUp;
            case XK_Down: return kKeyDown;
            case XK_Insert: return kKeyInsert;
            case XK_Delete: return kKeyDelete;
            case XK_BackSpace: return kKeyBackspace;
            case XK_Tab:
            case XK_ISO_Left_Tab: return kKeyTab;
            case XK_Home: return kKeyHome;
            case XK_End: return kKeyEnd;
            case XK_Prior: return kKeyPageUp;
            case XK_Next: return kKeyPageDown;
            case XK_Shift_L:
            case XK_Shift_R: return kKeyShift;
            case XK_Control_L:
            case XK_Control_R: return kKeyControl;
            case XK_Alt_L:
            case XK_Alt_R:
            case XK_Meta_L:
            case XK_Meta_R: return kKeyAlt;
            default: break;
        }
        if (sym >= XK_F1 && sym <= XK_F12) return static_cast<Key>(kKeyF1 + static_cast<int>(sym - XK_F1));
        return kKeyCharacter;
    }

    void handle(XEvent& ev) {
        auto it = by_x_.find(ev.xany.window);
        if (it == by_x_.end()) return;
        const Window w = it->second;
        Top* t = top(w);
        const WinRect r = window_rect(w);
        switch (ev.type) {
            case Expose:
                // An exposure from before the server was last given every
                // row (the one of the map) is painted over already.
                if (t && ev.xexpose.count == 0 && !(t->all_rows_serial != 0 && ev.xexpose.serial < t->all_rows_serial)) {
                    t->shown_rows.clear();
                    // A held window shows every row when its hold ends.
                    if (!present_held(w)) present(w);
                }
                break;
            case ConfigureNotify: {
                int x = ev.xconfigure.x, y = ev.xconfigure.y;
                if (!ev.xconfigure.send_event && t) {
                    ::Window child = 0;
                    XTranslateCoordinates(dpy_, t->xwin, root_, 0, 0, &x, &y, &child);
                }
                if (t) t->configured = WinRect{x, y, ev.xconfigure.width, ev.xconfigure.height};
                if (x != r.x || y != r.y) input_moved(w, x, y);
                if (ev.xconfigure.width != r.width || ev.xconfigure.height != r.height)
                    input_resize(w, ev.xconfigure.width, ev.xconfigure.height);
                break;
            }
            case ButtonPress:
            case ButtonRelease: {
                const bool down = ev.type == ButtonPress;
                const int sx = r.x + ev.xbutton.x, sy = r.y + ev.xbutton.y;
                const uint32_t mods = modifiers(ev.xbutton.state);
                switch (ev.xbutton.button) {
                    case Button1: input_button(sx, sy, kButtonLeft, down, mods); break;
                    case Button2: input_button(sx, sy, kButtonMiddle, down, mods); break;
                    case Button3: input_button(sx, sy, kButtonRight, down, mods); break;
                    case Button4:
                        if (down) input_wheel(sx, sy, 120, mods);
                        break;
                    case Button5:
                        if (down) input_wheel(sx, sy, -120, mods);
                        break;
                    default: break;
                }
                break;
            }
            case LeaveNotify:
                if (ev.xcrossing.mode == NotifyNormal) input_pointer_left();
                break;
            case MotionNotify:
                input_mouse_move(r.x + ev.xmotion.x, r.y + ev.xmotion.y, modifiers(ev.xmotion.state));
                break;
            case KeyPress:
            case KeyRelease: {
                char buf[8] = {};
                KeySym sym = 0;
                const int n = XLookupString(&ev.xkey, buf, sizeof buf - 1, &sym, nullptr);
                const Key key = key_of(sym);
                int ch = 0;
                if (n > 0) ch = static_cast<unsigned char>(buf[0]);
                if (key == kKeyCharacter && ch == 0) break;
                if (key == kKeyShift || key == kKeyControl || key == kKeyAlt) ch = 0;
                input_key(key, ch, ev.type == KeyPress, modifiers(ev.xkey.state));
                break;
            }
            case FocusIn:
                input_focus(w);
                break;
            case ClientMessage:
                if (ev.xclient.message_type == wm_protocols_ &&
                    static_cast<Atom>(ev.xclient.data.l[0]) == wm_delete_)
                    input_close(w);
                break;
            default:
                break;
        }
    }

    Display* dpy_;
    int screen_ = 0;
    ::Window root_ = 0;
    Visual* visual_ = nullptr;
    int depth_ = 24;
    Atom wm_protocols_ = 0;
    Atom wm_delete_ = 0;
    bool fast_ = false;
    bool shm_ = false;  // the server shares memory with this process
    std::unordered_map<Window, Top> tops_;
    std::unordered_map<::Window, Window> by_x_;
};

}  // namespace

std::unique_ptr<Backend> make_x11_backend(const char* display_name) {
    Display* dpy = XOpenDisplay(display_name);
    if (!dpy) return nullptr;
    return std::make_unique<X11>(dpy);
}

uint64_t x11_native_id(Backend& b, Window w) {
    auto* x = dynamic_cast<X11*>(&b);
    return x ? x->native_id(w) : 0;
}

}  // namespace plat::detail
