// X11 display backend (Xlib).
#include "platform/win_backend.h"

namespace plat::detail {
std::unique_ptr<Backend> make_x11_backend(const char*) { return nullptr; }
}  // namespace plat::detail
