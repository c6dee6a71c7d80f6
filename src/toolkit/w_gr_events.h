#pragma once
// Pointer and keyboard events of the drawing layer: interactive commands
// run their own loops with gr_wait_event and read the pointer and buttons.
//
// GUI thread only, except gr_post_key.
#include "platform/win_types.h"

struct GrRect;

// Event codes of gr_wait_event (other positive values: a typed character).
inline constexpr int kEventExpose = 9;
inline constexpr int kEventReturn = 13;
inline constexpr int kEventEscape = 27;
inline constexpr int kEventInsert = 127;
inline constexpr int kEventLeft = 1024;
inline constexpr int kEventRight = 1025;
inline constexpr int kEventDown = 1026;
inline constexpr int kEventUp = 1027;
inline constexpr int kEventDelete = 1029;
inline constexpr int kEventNone = -1;

// Processes messages and returns an event code. Modes: 1 wait for a mouse
// event or a code, 2 poll, 3 one message, others wait for a code. A quit
// message ends the process with exit code 0.
int gr_wait_event(int mode);
// gr_wait_event(1).
int gr_next_event();
// Processes messages until the next one is a character message (left
// queued) or the queue is empty.
void gr_wait_key();

// Pointer position in the current drawing area, y up; -1 outside.
int gr_pointer_x();
int gr_pointer_y();
void gr_pointer_refresh();

// Button state of the last mouse message of a drawing area.
int gr_button1_down();
int gr_button2_down();
int gr_button3_down();
// The buttons among mask (plat::kStateLeft, kStateMiddle, kStateRight)
// pressed in a drawing area since they were last taken, also a press that
// one gr_wait_event saw released again; taking clears them.
int gr_take_button_presses(int mask);
// Wheel steps of the last wheel message; reading sets them to 0.
int gr_wheel_delta();
// gr_next_event until the button is up (at least once).
void gr_wait_button1_up();
void gr_wait_button2_up();
void gr_wait_button3_up();
// Queues a pointer move at the pointer's position, with the buttons as
// they are, to the current drawing area: a wait for a release that an
// earlier wait already took then ends on it instead of on the next input.
void gr_repost_pointer();

// Moves the pointer to (x, y) of the current drawing area (y up).
void gr_warp_pointer(int x, int y);
void gr_warp_pointer_to_rect(const GrRect* rect);
// Moves the pointer into the rectangle's centre when it is outside, then
// waits until the left, middle and right buttons are released.
void gr_pointer_into_rect(const GrRect* rect);

// Any thread: posts the first character of text to the top-level window.
void gr_post_key(plat::Window window, const char* text);
// 1 for a "GraphArea" window, else 0.
int gr_is_graph_area(plat::Window window);

// The key-and-button word of the last mouse message of a drawing area.
int gr_key_state();
