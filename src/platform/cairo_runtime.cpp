#include "platform/cairo_runtime.h"

#include "platform/runtime_library.h"

namespace plat::cairo_rt {

namespace {

RuntimeLibrary& cairo_library() {
    static RuntimeLibrary library("libcairo.so.2", "cairo", "PDF files can not be written");
    return library;
}

// The calls of the library loaded last: kept when a later name fails, so
// that fonts and devices made before can still be released.
CairoCalls g_cairo_calls;

bool resolve_cairo(void* handle) {
    CairoCalls calls;
    bool all = true;
#define VEXA_CAIRO_RESOLVE(f) all = all && runtime_symbol(handle, #f, &calls.f);
    VEXA_CAIRO_CALLS(VEXA_CAIRO_RESOLVE)
#undef VEXA_CAIRO_RESOLVE
    if (all) g_cairo_calls = calls;
    return all;
}

}  // namespace

bool cairo_library_loaded() { return cairo_library().load(resolve_cairo); }

std::string cairo_missing_text() { return cairo_library().missing_text(); }

std::string cairo_library_name() { return cairo_library().file_name(); }

void cairo_library_name_set(const char* name) { cairo_library().file_name_set(name); }

const CairoCalls& cairo_calls() { return g_cairo_calls; }

}  // namespace plat::cairo_rt
