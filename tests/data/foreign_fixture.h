#pragma once
// Helpers of the foreign-format tests: byte builders in either byte order,
// int32 data files read back, and status/box texts collected in the
// interactive mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "toolkit/ShellManager.h"
#include "toolkit/err_lib.h"

namespace vexa_test {

// Appends the bytes of fields in a chosen byte order (0 little, 1 big).
class Bytes {
public:
    explicit Bytes(int order = 0) : order_(order) {}
    template <class T>
    Bytes& put(T v) {
        unsigned char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        if (host_order() != order_)
            for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(b[i], b[sizeof(T) - 1 - i]);
        s_.append(reinterpret_cast<const char*>(b), sizeof(T));
        return *this;
    }
    Bytes& raw(const std::string& t) {
        s_ += t;
        return *this;
    }
    Bytes& zeros(std::size_t n) {
        s_.append(n, '\0');
        return *this;
    }
    // Writes v at an absolute offset (the text grows with zeros as needed).
    template <class T>
    Bytes& at(std::size_t offset, T v) {
        Bytes one(order_);
        one.put(v);
        if (s_.size() < offset + sizeof(T)) s_.resize(offset + sizeof(T), '\0');
        s_.replace(offset, sizeof(T), one.str());
        return *this;
    }
    const std::string& str() const { return s_; }
    std::size_t size() const { return s_.size(); }
    static int host_order() {
        const std::uint16_t one = 1;
        unsigned char b;
        std::memcpy(&b, &one, 1);
        return b == 1 ? 0 : 1;
    }

private:
    int order_;
    std::string s_;
};

// The int32 words of bytes stored in the given order.
inline std::vector<std::int32_t> words_of(const std::string& bytes, int order) {
    std::vector<std::int32_t> w(bytes.size() / 4);
    for (std::size_t i = 0; i < w.size(); ++i) {
        unsigned char b[4];
        std::memcpy(b, bytes.data() + 4 * i, 4);
        if (Bytes::host_order() != order) {
            std::swap(b[0], b[3]);
            std::swap(b[1], b[2]);
        }
        std::memcpy(&w[i], b, 4);
    }
    return w;
}

// Interactive mode whose warning boxes and info-line texts are collected.
class UiCapture {
public:
    UiCapture() : old_mode_(ui_mode), old_toplevel_(ToplevelGet()) {
        boxes().clear();
        infos().clear();
        const MessageOutput out{&UiCapture::box, &UiCapture::info, nullptr};
        message_output_set(&out);
        ui_mode = 1;
        ToplevelSet(reinterpret_cast<plat::Window>(static_cast<std::uintptr_t>(0x10)));
    }
    ~UiCapture() {
        ToplevelSet(old_toplevel_);
        ui_mode = old_mode_;
        message_output_set(nullptr);
    }
    UiCapture(const UiCapture&) = delete;
    UiCapture& operator=(const UiCapture&) = delete;

    static std::vector<std::string>& boxes() {
        static std::vector<std::string> b;
        return b;
    }
    static std::vector<std::string>& infos() {
        static std::vector<std::string> b;
        return b;
    }
    static std::string joined(const std::vector<std::string>& v) {
        std::string s;
        for (const auto& t : v) s += (s.empty() ? "" : "|") + t;
        return s;
    }

private:
    static void box(const char* text) { boxes().push_back(text ? text : ""); }
    static void info(const char* text) { infos().push_back(text ? text : ""); }
    int old_mode_;
    plat::Window old_toplevel_;
};

}  // namespace vexa_test
