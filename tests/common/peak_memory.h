#pragma once
// The peak resident memory a piece of a test adds: the process's high-water
// mark is reset (Linux /proc/self/clear_refs) before the body runs and read
// back after it, less the resident memory at the start.
#include <fstream>
#include <functional>
#include <string>

namespace vexa_test {

// How far the resident memory rose above its level at the start of body, in
// bytes (the high-water mark reset just before it); -1 where the kernel does
// not let the mark be reset.
inline long long peak_rss_during(const std::function<void()>& body) {
    auto read_field = [](const char* field) -> long long {
        std::ifstream status("/proc/self/status");
        std::string line;
        const std::string key = field;
        while (std::getline(status, line))
            if (line.rfind(key, 0) == 0) return std::stoll(line.substr(key.size())) * 1024;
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
    const long long start = read_field("VmRSS:");
    body();
    const long long peak = read_field("VmHWM:");
    return peak < 0 || start < 0 ? -1 : peak - start;
}

}  // namespace vexa_test
