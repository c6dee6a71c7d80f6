#pragma once
// Clipboard of the window-system layer. Under X the data is offered as the
// CLIPBOARD selection in the given target (e.g. "image/x-emf") until
// another program takes the selection; with the headless backend it goes to
// an in-process store that tests read.
//
// GUI thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

enum class ClipboardResult : int {
    Ok = 0,
    CannotOpen = 1,  // the clipboard could not be had
    CannotCopy = 2,  // it was had, but the data could not be put on it
};

// Replaces the clipboard's contents with bytes in target.
ClipboardResult clipboard_put(std::string_view target, std::vector<uint8_t> bytes, std::string* error = nullptr);

// The in-process store: the bytes put last in target (empty when none).
std::vector<uint8_t> clipboard_store_get(std::string_view target);
void clipboard_store_clear();
// Tests: makes clipboard_put refuse (CannotOpen) while set.
void clipboard_set_refusing(bool refusing);

}  // namespace plat
