#pragma once
// Window-system layer: window classes with procedures, windows (parent and
// owner, style, visibility, enabled state, geometry, z-order, focus, named
// properties), a message queue per GUI thread, paint requests, screen and
// pointer. Each top-level window owns a Surface holding the pixels of the
// whole window; a child window draws into its top-level's surface at the
// origin of its client area, clipped to what of it is inside its ancestors.
//
// Threads: windows, their surfaces and their properties belong to the
// thread that created them. Only post() and post_quit() may be called from
// any thread.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/surface.h"
#include "platform/win_types.h"

namespace plat {

// A rectangle: x, y of its top-left corner, width and height.
struct WinRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
    bool empty() const { return width <= 0 || height <= 0; }
};
WinRect rect_intersect(const WinRect& a, const WinRect& b);

// --- errors -----------------------------------------------------------------
// The calling thread's last error, set by failing calls.
enum WinError : int {
    kErrNone = 0,
    kErrInvalidWindow = 1,
    kErrClassNotFound = 2,
    kErrClassExists = 3,
    kErrInvalidClassName = 4,
    kErrCreateRefused = 5,
    kErrWrongThread = 6,
    kErrInvalidArgument = 7,
};
int last_error();
void last_error_set(int code);

// --- messages ---------------------------------------------------------------
enum class Msg : uint32_t {
    None = 0,
    Create,      // ptr: creation parameter; the procedure returns -1 to refuse
    Destroy,
    Size,        // p1, p2: new client width, height
    Paint,
    Close,
    SetFocus,
    KillFocus,
    KeyDown,     // p1: Key, p2: character the key types (0 none); keys: modifiers
    KeyUp,       // as KeyDown
    Char,        // p1: character code
    MouseMove,   // x, y: client position; keys: state word
    ButtonDown,  // p1: MouseButton; x, y, keys as MouseMove
    ButtonUp,
    ButtonDouble,
    Wheel,       // p1: signed delta (120 a notch); x, y: screen position; keys
    HScroll,     // p1: ScrollRequest; p2: thumb position
    VScroll,
    Command,     // p1: control id; p2: notification code; control: sender
    DropFiles,   // files: the dropped names
    SetCursor,   // sent when a mouse message is taken; p1: its code (default_proc: to the parent)
    Quit,        // p1: exit code
    MouseLeave,  // the pointer left the window (to another window or off every top-level window)
    User = 0x400,
};

enum MouseButton : int { kButtonLeft = 0, kButtonRight = 1, kButtonMiddle = 2 };
// Pointer capture: from a press until every button is up, the pointer's
// messages go to the window that was pressed (positions may lie outside
// it); it gets Msg::MouseLeave at the release when the pointer is then
// elsewhere. Presses on the scroll bars of a window with kStyleHScroll /
// kStyleVScroll become Msg::HScroll / Msg::VScroll to it instead: an arrow
// gives a line, the track beside the thumb a page, dragging the thumb
// kScrollThumbTrack with the position under it; the release sends
// kScrollThumbPosition after a drag, then kScrollEnd.

// Key-and-button state word of mouse messages; modifiers of key messages.
inline constexpr uint32_t kStateLeft = 0x1;
inline constexpr uint32_t kStateRight = 0x2;
inline constexpr uint32_t kStateShift = 0x4;
inline constexpr uint32_t kStateControl = 0x8;
inline constexpr uint32_t kStateMiddle = 0x10;
inline constexpr uint32_t kStateAlt = 0x20;  // key messages only

enum Key : int {
    kKeyNone = 0,
    kKeyReturn,
    kKeyEscape,
    kKeyLeft,
    kKeyRight,
    kKeyUp,
    kKeyDown,
    kKeyInsert,
    kKeyDelete,
    kKeyBackspace,
    kKeyTab,
    kKeyHome,
    kKeyEnd,
    kKeyPageUp,
    kKeyPageDown,
    kKeyShift,
    kKeyControl,
    kKeyAlt,
    kKeyF1,  // kKeyF1 + n - 1 for Fn, n = 1..12
    kKeyCharacter = 100,  // a key that types the character in p2
};

enum ScrollRequest : int {
    kScrollLineUp = 0,
    kScrollLineDown = 1,
    kScrollPageUp = 2,
    kScrollPageDown = 3,
    kScrollThumbPosition = 4,
    kScrollThumbTrack = 5,
    kScrollTop = 6,
    kScrollBottom = 7,
    kScrollEnd = 8,
};

struct Message {
    Window window = nullptr;
    Msg code = Msg::None;
    int64_t p1 = 0;
    int64_t p2 = 0;
    int x = 0;
    int y = 0;
    uint32_t keys = 0;
    void* ptr = nullptr;
    Window control = nullptr;
    std::shared_ptr<const std::vector<std::string>> files;
};

// --- classes ------------------------------------------------------------------
using WindowProc = int64_t (*)(Window window, Message& message);

inline constexpr uint32_t kClassRedrawOnResize = 0x1;
inline constexpr uint32_t kClassDoubleClicks = 0x2;

struct WindowClass {
    std::string name;          // 1..255 characters
    WindowProc proc = nullptr;
    uint32_t style = 0;
    bool has_background = false;
    uint32_t background = 0;   // 0x00RRGGBB, erased with when has_background
    int extra_words = 0;       // 0..8 words of window_word()
    std::string icon;
};

// false with kErrClassExists, kErrInvalidClassName or kErrInvalidArgument.
bool class_register(const WindowClass& window_class);
bool class_registered(std::string_view name);
// Fails for an unknown class or while windows of it exist.
bool class_unregister(std::string_view name);
// The background of the window's class (shared by all its windows).
void class_background_set(Window window, bool has_background, uint32_t rgb);
std::string window_class_name(Window window);

// Built-in control classes drawn by the layer.
inline constexpr const char kClassStatic[] = "static";
inline constexpr const char kClassEdit[] = "edit";
inline constexpr const char kClassStatusBar[] = "statusbar";

// --- windows ------------------------------------------------------------------
inline constexpr uint32_t kStyleChild = 0x1;
inline constexpr uint32_t kStyleVisible = 0x2;
inline constexpr uint32_t kStyleDisabled = 0x4;
inline constexpr uint32_t kStyleHScroll = 0x8;
inline constexpr uint32_t kStyleVScroll = 0x10;
inline constexpr uint32_t kStyleBorder = 0x20;
inline constexpr uint32_t kStyleCaption = 0x40;
inline constexpr uint32_t kStyleSizeFrame = 0x80;
inline constexpr uint32_t kStyleMinimizeBox = 0x100;
inline constexpr uint32_t kStyleMaximizeBox = 0x200;
inline constexpr uint32_t kStyleSystemMenu = 0x400;
inline constexpr uint32_t kStyleToolWindow = 0x800;
inline constexpr uint32_t kStyleTaskBar = 0x1000;
inline constexpr uint32_t kStyleMultiLine = 0x2000;
inline constexpr uint32_t kStyleSizeGrip = 0x4000;

inline constexpr int kDefaultPosition = -32768;
inline constexpr int kMenuBarHeight = 28;
inline constexpr int kScrollBarSize = 16;
inline constexpr int kStatusBarHeight = 24;
inline constexpr uint32_t kColourButtonFace = 0xD4D4D4;

struct CreateParams {
    std::string_view class_name;
    std::string_view title;
    uint32_t style = 0;
    // Outer rectangle: screen position for top-level windows (either
    // coordinate kDefaultPosition lets the layer choose), parent client
    // position for children.
    int x = kDefaultPosition;
    int y = kDefaultPosition;
    int width = 0;
    int height = 0;
    Window parent = nullptr;  // children: parent; top-level windows: owner
    int id = 0;               // control id of a child
    void* param = nullptr;    // handed to Msg::Create
};

// Sends Msg::Create and then Msg::Size; null with last_error() on failure.
Window window_create(const CreateParams& params);
// Sends Msg::Destroy to the window, then to its children, and removes them.
// Owned top-level windows are destroyed first.
bool window_destroy(Window window);
bool window_valid(Window window);

Window window_parent(Window window);    // null for top-level windows
Window window_owner(Window window);     // null for children
Window window_toplevel(Window window);  // the top-level window it belongs to
std::vector<Window> window_children(Window window);
Window window_child_by_id(Window parent, int id);
int window_control_id(Window window);
uint32_t window_style(Window window);
void window_style_set(Window window, uint32_t style);

// Visibility: the window's own flag; window_visible() also needs every
// ancestor shown.
void window_show(Window window, bool show);
bool window_shown(Window window);
bool window_visible(Window window);
void window_enable(Window window, bool enable);
bool window_enabled(Window window);
void window_minimize(Window window);
void window_restore(Window window);
bool window_iconic(Window window);

// Outer rectangle in screen coordinates.
WinRect window_rect(Window window);
// Client rectangle: {0, 0, client width, client height}.
WinRect client_rect(Window window);
// Moves and sizes the outer rectangle (screen for top-level windows, parent
// client coordinates for children); sends Msg::Size when the client size
// changes; repaint invalidates the window (with erase).
void window_move(Window window, int x, int y, int width, int height, bool repaint);
void client_to_screen(Window window, int& x, int& y);
void screen_to_client(Window window, int& x, int& y);
// The deepest shown, enabled-or-not window under a screen point; null
// outside every top-level window.
Window window_from_point(int screen_x, int screen_y);
// Size of a maximised window (the screen).
void work_area_size(int& width, int& height);

// Z-order of top-level windows.
void window_to_top(Window window);
// Children lie over their siblings in creation order (the last on top); a
// child draws nowhere a shown sibling above it (or above one of its
// ancestors) lies. window_raise() puts a child above its siblings; for a
// top-level window it is window_to_top().
void window_raise(Window window);
// The next top-level window above this one, null at the top.
Window window_above(Window window);
// Top-level windows, topmost first.
std::vector<Window> toplevel_windows();

// Keyboard focus and the foreground window.
void focus_set(Window window);
Window focus_get();
void foreground_set(Window window);
Window foreground_get();

void window_text_set(Window window, std::string_view text);
std::string window_text(Window window);

// Named properties.
bool prop_set(Window window, std::string_view name, void* value);
void* prop_get(Window window, std::string_view name);
void* prop_remove(Window window, std::string_view name);
// Extra words of the class (0..extra_words-1); out of range: null / false.
bool window_word_set(Window window, int index, void* value);
void* window_word(Window window, int index);

// Menu bar of a top-level window: takes kMenuBarHeight of its outer height.
Menu menu_create();
bool menu_destroy(Menu menu);
bool menu_valid(Menu menu);
void window_menu_set(Window window, Menu menu);
Menu window_menu(Window window);
void window_menu_redraw(Window window);

// Dropped files.
void window_accept_files(Window window, bool accept);
bool window_accepts_files(Window window);

// Scroll bars of a window with kStyleHScroll / kStyleVScroll.
enum ScrollBar : int { kBarHorizontal = 0, kBarVertical = 1 };
struct ScrollInfo {
    int minimum = 0;
    int maximum = 100;
    int page = 0;
    int position = 0;
};
inline constexpr uint32_t kScrollSetRange = 0x1;
inline constexpr uint32_t kScrollSetPage = 0x2;
inline constexpr uint32_t kScrollSetPosition = 0x4;
void scroll_info_set(Window window, ScrollBar bar, const ScrollInfo& info, uint32_t what, bool redraw);
ScrollInfo scroll_info(Window window, ScrollBar bar);
void scroll_arrows_enable(Window window, ScrollBar bar, bool enable);
bool scroll_arrows_enabled(Window window, ScrollBar bar);

// Text metrics of the window's font (the system fixed-pitch font unless set).
struct FontMetrics {
    int average_width = 8;
    int maximum_width = 8;
    int height = 15;
    bool italic = false;
    bool bold = false;
};
void window_font_metrics_set(Window window, const FontMetrics& metrics);
FontMetrics window_font_metrics(Window window);

// --- painting -------------------------------------------------------------------
// Where a window's pixels are: client point (0, 0) is surface pixel
// (origin_x, origin_y); clip is the part of the surface the window may
// change (its client area inside all ancestors). surface is null for an
// invalid window.
struct DrawTarget {
    Surface* surface = nullptr;
    int origin_x = 0;
    int origin_y = 0;
    WinRect clip;
};
DrawTarget window_draw_target(Window window);

// Paint requests: the window gets Msg::Paint when its thread's queue is
// empty; with erase the client area is filled with the class background at
// paint_begin(). Hiding or destroying a shown child repaints what it
// covered: that part of its parent and the siblings it overlapped. The
// target of paint_begin() is clipped to what waits for the paint; what
// windows above it cover is put back at paint_end() (at the latest when
// the next message is taken).
void invalidate(Window window, bool erase);
void invalidate_rect(Window window, const WinRect& client_area, bool erase);
void validate(Window window);
bool paint_pending(Window window);
// Paints the window at once when a paint is pending.
void window_update(Window window);
DrawTarget paint_begin(Window window);
void paint_end(Window window);
// Shows the window's pixels on the display now (X11); nothing headless.
void window_present(Window window);
// Holds back the display of a top-level window's pixels while its first
// picture is built: drawing goes on into its surface, the display shows the
// window's background until the hold ends. It ends with
// window_present_hold(nullptr), when another top-level window is shown, or
// kPresentHoldLimitMs after it began (so that a long start still shows its
// progress); the window's pixels go with the next presentation (the queue
// idle, window_present). One window at a time.
inline constexpr int kPresentHoldLimitMs = 100;
void window_present_hold(Window window);

// A copy of the window's client pixels.
Surface window_snapshot(Window window);
// Writes window_snapshot() as a PNG file; false when it cannot.
bool window_write_png(Window window, const char* path);

// --- queue ----------------------------------------------------------------------
// Any thread. False for an invalid window. A null window posts to the
// calling thread's queue.
bool post(Window window, Message message);
// Queues the quit message on the calling thread's queue.
void post_quit(int exit_code);
// Blocks for the next message; false when it is the quit message.
bool message_get(Message& message);
// Non-blocking; false when nothing is waiting. With remove the message is
// taken out of the queue.
bool message_peek(Message& message, bool remove);
// A key-down that types a character queues its Msg::Char to be taken next.
bool message_translate(const Message& message);
// Calls the window procedure; a message for no (or an invalid) window is
// dropped (returns 0).
int64_t message_dispatch(Message& message);
// Calls the window procedure at once (the window's own thread only).
int64_t message_send(Window window, Message message);
// Default handling: Paint validates, Close destroys, Wheel and SetCursor
// go to the parent, a left click on a menu band opens the item under it.
int64_t default_proc(Window window, Message& message);

// --- screen and pointer ---------------------------------------------------------
void screen_size(int& width, int& height);
void pointer_get(int& screen_x, int& screen_y);
void pointer_warp(int screen_x, int screen_y);
int mouse_button_count();

// --- backends ---------------------------------------------------------------------
// The headless backend is used until another is chosen (screen 1280x1024).
// Opens the display (null: $DISPLAY); false when it cannot.
bool backend_use_x11(const char* display_name);
// Returns to the headless backend; only while no window exists.
bool backend_use_headless();
bool backend_is_x11();
const char* backend_name();

}  // namespace plat
