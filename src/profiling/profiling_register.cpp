/*
 * Holds one table of replaceable calls for the whole process and opens URLs through it, using
 * url_open directly when none is installed.
 */
#include "profiling/profiling_register.h"

#include "toolkit/registry.h"
#include "toolkit/service_table.h"

namespace {

ServiceTable<ProfilingViewerCalls>& profiling_calls_table() {
    // Created on first use, so registration does not depend on the initialisation order of static
    // objects.
    static ServiceTable<ProfilingViewerCalls> table;
    return table;
}

}  // namespace

ProfilingViewerCalls profiling_viewer_calls_install(const ProfilingViewerCalls& calls) {
    return profiling_calls_table().replace(calls);
}

ProfilingViewerCalls profiling_viewer_calls() { return profiling_calls_table().registered(); }

void profiling_url_open(const char* url) {
    const ProfilingViewerCalls calls = profiling_viewer_calls();
    if (calls.url_open) calls.url_open(url);
    else url_open(url);
}

void profiling_register() {
    ProfilingViewerCalls calls = profiling_viewer_calls();
    // A call installed earlier, such as a test's double, is kept.
    if (!calls.url_open) calls.url_open = url_open;
    profiling_viewer_calls_install(calls);
}
