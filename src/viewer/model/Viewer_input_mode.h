#pragma once
// The viewer's input mode (kInputNew, ...) held for a scope.
#include <cstdint>

#include "viewer/model/Viewer_objects.h"

// Saves the input mode of the state on construction (and sets mode when
// given) and restores the saved mode on leaving the scope.
class InputModeScope {
public:
    explicit InputModeScope(ViewerState* state) : state_(state), saved_(state->input_mode) {}
    InputModeScope(ViewerState* state, int mode) : InputModeScope(state) { state_->input_mode = mode; }
    ~InputModeScope() { state_->input_mode = saved_; }
    InputModeScope(const InputModeScope&) = delete;
    InputModeScope& operator=(const InputModeScope&) = delete;

private:
    ViewerState* state_;
    std::int32_t saved_;
};
