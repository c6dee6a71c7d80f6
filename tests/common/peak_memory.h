#pragma once
// The peak resident memory a piece of a test adds: the process's high-water
// mark is reset (Linux /proc/self/clear_refs) before the body runs and read
// back after it.
#include <fstream>
#include <functional>
#include <string>

namespace vexa_test {

// Resident high-water mark in bytes after body, counted from a reset just
// before it; -1 where the kernel does not let the mark be reset.
inline long long peak_rss_during(const std::function<void()>& body) {
    auto read_hwm = []() -> long long {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
        return -1;
    };
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
        if (!reset.flush()) {
            body();
            return -1;
        }
    }
    body();
    return read_hwm();
}

}  // namespace vexa_test
