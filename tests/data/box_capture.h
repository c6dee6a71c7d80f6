#pragma once
// Interactive mode with a stand-in top-level window whose warning boxes are
// collected instead of shown, so that tests can read the whole text of a
// message (title, code and every line). Not for code that opens windows or
// progress panels.
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/ShellManager.h"
#include "toolkit/err_lib.h"

namespace vexa_test {

class BoxCapture {
public:
    BoxCapture() : old_mode_(ui_mode), old_toplevel_(ToplevelGet()) {
        boxes().clear();
        const MessageOutput out{&BoxCapture::take, nullptr, nullptr};
        message_output_set(&out);
        ui_mode = 1;
        ToplevelSet(reinterpret_cast<plat::Window>(static_cast<std::uintptr_t>(0x10)));
    }
    ~BoxCapture() {
        ToplevelSet(old_toplevel_);
        ui_mode = old_mode_;
        message_output_set(nullptr);
    }
    BoxCapture(const BoxCapture&) = delete;
    BoxCapture& operator=(const BoxCapture&) = delete;

    static std::vector<std::string>& boxes() {
        static std::vector<std::string> b;
        return b;
    }
    // The texts shown so far, joined by "|".
    std::string all() const {
        std::string s;
        for (const auto& b : boxes()) s += (s.empty() ? "" : "|") + b;
        return s;
    }

private:
    static void take(const char* text) { boxes().push_back(text ? text : ""); }
    int old_mode_;
    plat::Window old_toplevel_;
};

}  // namespace vexa_test
