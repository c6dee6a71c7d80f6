#include "viewer/model/model_tool_window.h"

namespace {

ToolWindowOps& tool_window_slots() {
    static ToolWindowOps ops;
    return ops;
}

}  // namespace

ToolWindowOps install_tool_window_ops(const ToolWindowOps& ops) {
    ToolWindowOps old = tool_window_slots();
    tool_window_slots() = ops;
    return old;
}

ToolWindowOps tool_window_ops() { return tool_window_slots(); }
