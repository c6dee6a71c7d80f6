#pragma once
// A system library the program opens on its first use instead of with the
// program: every library loaded at start is paid for by the start of every
// window, also where its feature is never used. The library is opened once
// (again after a change of name) and its calls are resolved all or none; a
// library once loaded stays in memory, so calls handed out stay valid.
// Without it loaded() is false and missing_text() says which library is
// missing and what can not be done.
#include <dlfcn.h>

#include <functional>
#include <mutex>
#include <string>

namespace plat {

class RuntimeLibrary {
public:
    // file: the Debian library ("libcairo.so.2"); kind: its name in the
    // messages ("cairo"); consequence: what fails without it ("PDF files can
    // not be written").
    RuntimeLibrary(std::string file, std::string kind, std::string consequence);
    RuntimeLibrary(const RuntimeLibrary&) = delete;
    RuntimeLibrary& operator=(const RuntimeLibrary&) = delete;

    // True once the library is loaded. The first ask opens it and hands its
    // handle to resolve, which takes every call it needs and answers true,
    // or false when one is missing (the library is closed again).
    bool load(const std::function<bool(void* handle)>& resolve);
    // Why the library could not be loaded (empty while it is loaded or not
    // yet asked for).
    std::string missing_text() const;
    // The file name loaded: the default unless a test named another one.
    std::string file_name() const;
    // Tests: the library to load from the next ask on (null: the default).
    void file_name_set(const char* file);

private:
    void open(const std::function<bool(void*)>& resolve);

    const std::string default_file_;
    const std::string kind_;
    const std::string consequence_;
    mutable std::mutex mutex_;
    std::string wanted_;
    bool tried_ = false;
    bool loaded_ = false;
    std::string missing_;
};

// The call symbol of the library as F; false when the library lacks it.
template <class F>
bool runtime_symbol(void* handle, const char* symbol, F* out) {
    *out = reinterpret_cast<F>(dlsym(handle, symbol));
    return *out != nullptr;
}

}  // namespace plat
