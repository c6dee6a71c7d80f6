#pragma once
// Making fresh memory present in one step: memory the process has not used
// before costs far more when it is touched page by page.
#include <cstddef>

namespace plat {

// Makes the whole pages inside [p, p + bytes) present and writable; does
// nothing where the system cannot (the first touch then does it as usual).
void make_pages_present(void* p, std::size_t bytes);

}  // namespace plat
