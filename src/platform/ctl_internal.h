#pragma once
// Inside the controls: the state record of a control window and the helpers
// its procedures share. Not for code outside src/platform/ctl_*.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ctl_base.h"
#include "platform/font.h"
#include "platform/raster.h"
#include "platform/win_system.h"

namespace plat::ctl {

// One control window's state. The procedure keeps a reference while it
// handles a message, so a control destroyed from inside a notification stays
// valid until the handler returns; alive() tells whether the window is still
// there.
class Ctl {
public:
    virtual ~Ctl() = default;
    Window w = nullptr;
    uint32_t style = 0;
    uint64_t serial = 0;
    bool focused = false;
    bool colours_custom = false;
    uint32_t text_rgb = kCtlColourText;
    uint32_t back_rgb = kCtlColourFace;
    CtlPointerHook hook = nullptr;
    void* hook_data = nullptr;

    // Called once from Msg::Create; false refuses the window.
    virtual bool create(const CtlParams*) { return true; }
    // The control's own handling; the default handles focus, Tab, Paint.
    virtual int64_t on(Message& m);
    virtual void paint(Painter& p, int width, int height);
    // Whether Tab may stop here (besides kCtlTabStop).
    virtual bool can_take_focus() const { return true; }
    virtual void on_focus(bool) {}
    // The focus came by Tab.
    virtual void on_tab_in() {}
    virtual void on_destroy() {}

    bool alive() const;
    int id() const { return window_control_id(w); }
    WinRect client() const { return client_rect(w); }
    void redraw() const { invalidate(w, false); }
    // Msg::Command to the parent.
    int64_t command(int code) const;
    // kMsgNotify to the parent; n.control, n.id and n.code are filled here.
    int64_t notify(CtlNotify& n, int code) const;
};

using Factory = std::shared_ptr<Ctl> (*)();

std::shared_ptr<Ctl> make_label();
std::shared_ptr<Ctl> make_edit();
std::shared_ptr<Ctl> make_button();
std::shared_ptr<Ctl> make_combo();
std::shared_ptr<Ctl> make_combo_list();
std::shared_ptr<Ctl> make_report_list();
std::shared_ptr<Ctl> make_tree();
std::shared_ptr<Ctl> make_progress();
std::shared_ptr<Ctl> make_toolbar();
std::shared_ptr<Ctl> make_tip();

// The state of a control window, null for other windows.
std::shared_ptr<Ctl> find(Window w);
// The state when the window is of the given class.
template <class T>
T* as(Window w, std::string_view class_name) {
    if (window_class_name(w) != class_name) return nullptr;
    return dynamic_cast<T*>(find(w).get());
}

// Font of a window (null when the face cannot be loaded).
const Font* font_of(Window w);
CellMetrics cell_of(Window w);
// Painter over a paint target's client area.
void painter_target(Painter& p, const DrawTarget& t, int width, int height);
void draw_text_at(Painter& p, const Font* f, int x, int top, std::string_view text, uint32_t rgb);
void fill(Painter& p, int x, int y, int w, int h, uint32_t rgb);
void frame_rect(Painter& p, int x, int y, int w, int h, uint32_t rgb);
// A window and all its ancestors enabled.
bool enabled_tree(Window w);

}  // namespace plat::ctl
