#pragma once
// Joins groups of scripted steps (a layout check, a retyped field, OK) into
// the one list a form's run takes.
#include <utility>
#include <vector>

#include "platform/script_queue.h"

namespace form_steps {

inline std::vector<plat::ScriptStep> joined(std::vector<std::vector<plat::ScriptStep>> parts) {
    std::vector<plat::ScriptStep> out;
    for (auto& part : parts)
        for (auto& s : part) out.push_back(std::move(s));
    return out;
}

}  // namespace form_steps
