#pragma once
// Small handle types of the window-system layer, for headers that only pass
// windows around.

namespace plat {

// A window: an opaque identifier, never dereferenced. Identifiers are not
// reused, so a handle of a destroyed window is recognised as invalid.
struct WindowTag;
using Window = WindowTag*;

// A menu bar or menu.
struct MenuTag;
using Menu = MenuTag*;

}  // namespace plat
