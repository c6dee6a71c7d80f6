#pragma once
// Requests of the services (DDE executes, SOAP transfers) to the tool
// window. A service thread never works on the viewer state itself: it queues
// a request, which wakes the GUI thread; the main loop runs the queued
// requests one after another, and only while no command holds the command
// state. A request posted during a command (or inside any nested modal or
// pointer loop) waits until the command has ended.
#include <cstdint>
#include <functional>

#include "platform/win_types.h"

struct ShellRecord;

// Runs on the GUI thread with the tool window's record.
using ServiceRequest = std::function<void(ShellRecord* window)>;

// Any thread. Queues a request for the tool window window and wakes its
// thread. The request (and what it holds) is destroyed unrun when the window
// is gone by the time it would run; the drop is logged.
void service_request_post(plat::Window window, ServiceRequest request);
// Any thread. The same for the running tool window (see
// service_target_set); dropped with a log line when there is none.
void service_request_post_viewer(ServiceRequest request);
// The tool window that service_request_post_viewer addresses (null: none).
void service_target_set(plat::Window window);
plat::Window service_target(void);

// GUI thread, main loop only. Runs queued requests while the command-state
// mask of their window's viewer is 0; returns the number run.
int service_requests_run(void);
// Requests waiting.
int service_requests_pending(void);
// Drops every waiting request (test fixtures, end of the tool).
void service_requests_clear(void);

// Message code that wakes the GUI thread for a request.
inline constexpr uint32_t kServiceWakeCode = 0x400 + 0x51;
