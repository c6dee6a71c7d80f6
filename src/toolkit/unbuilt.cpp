/*
 * Reports each name that is asked for but not built once per process, and remembers the names in a
 * set that all callers share.
 */
#include "toolkit/unbuilt.h"

#include <mutex>
#include <set>
#include <string>

#include "toolkit/err_lib.h"

namespace {
constexpr const char kPrefix[] = "not built :     ";
constexpr const char kNotAvailableText[] = "not available in this build";
}

int not_available_in_build(const char* name) {
    static std::mutex mutex;
    static std::set<std::string> logged;
    // A null name counts as the empty one, because std::string cannot be built from null.
    const std::string key = name ? name : "";
    bool first = false;
    {
        // Held for the set only, so logging and showing run unlocked.
        std::lock_guard lock(mutex);
        first = logged.insert(key).second;
    }
    if (first) {
        const std::string text = "not available in this build\n" + key;
        log_message(kPrefix, text.c_str());
        // The user sees it too, in the message line (interactive, GUI thread).
        show_attention(kNotAvailableText);
    }
    return -1;
}

int start_not_available_in_build(const char* name) {
    not_available_in_build(name);
    return kNotAvailableInBuild;
}
