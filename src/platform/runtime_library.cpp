/*
 * Opens a shared library with dlopen() at the first load() and remembers the outcome, so later
 * calls return the stored answer. file_name_set() makes the next load() try again. The mutex
 * guards the changing state in every public method, and open() relies on load() holding it.
 */
#include "platform/runtime_library.h"

#include <utility>

namespace plat {

RuntimeLibrary::RuntimeLibrary(std::string file, std::string kind, std::string consequence)
    : default_file_(std::move(file)), kind_(std::move(kind)), consequence_(std::move(consequence)),
      wanted_(default_file_) {}

// resolve runs with the mutex held, so it must not call back into this object.
bool RuntimeLibrary::load(const std::function<bool(void*)>& resolve) {
    std::lock_guard lock(mutex_);
    if (!tried_) open(resolve);
    return loaded_;
}

// Opens the wanted file and resolves its calls: all or none.
void RuntimeLibrary::open(const std::function<bool(void*)>& resolve) {
    // Set before the attempt, so a failure is remembered too and not repeated on each call.
    tried_ = true;
    loaded_ = false;
    void* handle = dlopen(wanted_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        missing_ = kind_ + " library " + wanted_ + " not found: " + consequence_ +
                   (why ? std::string(" (") + why + ")" : std::string());
        return;
    }
    if (!resolve(handle)) {
        missing_ = kind_ + " library " + wanted_ + " lacks a needed call: " + consequence_;
        dlclose(handle);
        return;
    }
    loaded_ = true;  // kept loaded for the rest of the run
    missing_.clear();
}

std::string RuntimeLibrary::missing_text() const {
    std::lock_guard lock(mutex_);
    return missing_;
}

std::string RuntimeLibrary::file_name() const {
    std::lock_guard lock(mutex_);
    return wanted_;
}

void RuntimeLibrary::file_name_set(const char* file) {
    std::lock_guard lock(mutex_);
    wanted_ = file ? file : default_file_;
    tried_ = false;
}

}  // namespace plat
