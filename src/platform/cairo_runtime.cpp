#include "platform/cairo_runtime.h"

#include <dlfcn.h>

#include <mutex>

namespace plat::cairo_rt {

namespace {

constexpr const char kCairoDefaultLibrary[] = "libcairo.so.2";

struct CairoLoad {
    std::string wanted = kCairoDefaultLibrary;
    bool tried = false;
    bool loaded = false;  // the wanted library is loaded
    std::string missing;
    // The calls of the library loaded last: kept when a later name fails,
    // so that fonts and devices made before can still be released.
    CairoCalls calls;
};

CairoLoad& cairo_load_state() {
    static CairoLoad state;
    return state;
}

std::mutex g_cairo_mutex;

template <class F>
bool cairo_resolve(void* handle, const char* symbol, F* out) {
    *out = reinterpret_cast<F>(dlsym(handle, symbol));
    return *out != nullptr;
}

// Loads the library and resolves every call: all or none.
void load_cairo(CairoLoad& s) {
    s.tried = true;
    s.loaded = false;
    void* h = dlopen(s.wanted.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        const char* why = dlerror();
        s.missing = "cairo library " + s.wanted + " not found: PDF files can not be written" +
                    (why ? std::string(" (") + why + ")" : std::string());
        return;
    }
    CairoCalls calls;
    bool all = true;
#define VEXA_CAIRO_RESOLVE(f) all = all && cairo_resolve(h, #f, &calls.f);
    VEXA_CAIRO_CALLS(VEXA_CAIRO_RESOLVE)
#undef VEXA_CAIRO_RESOLVE
    if (!all) {
        s.missing = "cairo library " + s.wanted + " lacks a needed call: PDF files can not be written";
        dlclose(h);
        return;
    }
    s.calls = calls;  // kept loaded for the rest of the run
    s.loaded = true;
    s.missing.clear();
}

}  // namespace

bool cairo_library_loaded() {
    std::lock_guard lock(g_cairo_mutex);
    CairoLoad& s = cairo_load_state();
    if (!s.tried) load_cairo(s);
    return s.loaded;
}

std::string cairo_missing_text() {
    std::lock_guard lock(g_cairo_mutex);
    return cairo_load_state().missing;
}

std::string cairo_library_name() {
    std::lock_guard lock(g_cairo_mutex);
    return cairo_load_state().wanted;
}

void cairo_library_name_set(const char* name) {
    std::lock_guard lock(g_cairo_mutex);
    CairoLoad& s = cairo_load_state();
    s.wanted = name ? name : kCairoDefaultLibrary;
    s.tried = false;
}

const CairoCalls& cairo_calls() { return cairo_load_state().calls; }

}  // namespace plat::cairo_rt
