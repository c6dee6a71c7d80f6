#pragma once
// 3D data sets for the cube, plane and projection tests: a logical cube in
// memory, written as a tiled "3rrr" (and optionally its ".cpr") by a writer
// of the tests' own; session folder and prompt stand-ins; a recorder of
// progress titles.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "data/cpress_lib.h"
#include "data/fb_lib.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/prompts.h"
#include "toolkit/ShellManager.h"
#include "toolkit/registry.h"

namespace io3d_test {

struct Dims {
    int s[3];
    int x[3];
};

// Values in -range..range (many equal magnitudes).
inline std::vector<std::int32_t> random_cube(const Dims& d, int range, unsigned seed) {
    std::vector<std::int32_t> c(static_cast<std::size_t>(d.s[0]) * d.s[1] * d.s[2]);
    unsigned v = seed;
    for (auto& x : c) {
        v = v * 1103515245u + 12345u;
        x = static_cast<std::int32_t>((v >> 8) % static_cast<unsigned>(2 * range + 1)) - range;
    }
    return c;
}

inline std::int64_t at(const Dims& d, std::int64_t i0, std::int64_t i1, std::int64_t i2) {
    return (i0 * d.s[1] + i1) * d.s[2] + i2;
}

// Calls f(i0, i1, i2) for every point in file order (tile after tile).
template <class F>
void for_each_in_file_order(const Dims& d, F f) {
    for (int t0 = 0; t0 < d.s[0]; t0 += d.x[0])
        for (int t1 = 0; t1 < d.s[1]; t1 += d.x[1])
            for (int t2 = 0; t2 < d.s[2]; t2 += d.x[2])
                for (int a0 = 0; a0 < d.x[0]; ++a0)
                    for (int a1 = 0; a1 < d.x[1]; ++a1)
                        for (int a2 = 0; a2 < d.x[2]; ++a2) f(t0 + a0, t1 + a1, t2 + a2);
}

inline std::uint32_t swap_word(std::uint32_t u) {
    return (u >> 24) | ((u >> 8) & 0xff00u) | ((u << 8) & 0xff0000u) | (u << 24);
}

inline bool host_big_endian() {
    const std::uint32_t one = 1;
    unsigned char b = 0;
    std::memcpy(&b, &one, 1);
    return b == 0;
}

// The file words (in file order, host order).
inline std::vector<std::int32_t> file_order(const Dims& d, const std::vector<std::int32_t>& cube) {
    std::vector<std::int32_t> w;
    w.reserve(cube.size());
    for_each_in_file_order(d, [&](int i0, int i1, int i2) { w.push_back(cube[static_cast<std::size_t>(at(d, i0, i1, i2))]); });
    return w;
}

inline void write_raw(const std::string& path, std::vector<std::int32_t> words, int order) {
    if ((order == 1) != host_big_endian())
        for (auto& x : words) x = static_cast<std::int32_t>(swap_word(static_cast<std::uint32_t>(x)));
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!words.empty()) std::fwrite(words.data(), 4, words.size(), f);
    std::fclose(f);
}

inline std::vector<std::int32_t> read_raw(const std::string& path, int order) {
    const std::string b = vexa_test::read_file(path);
    std::vector<std::int32_t> w(b.size() / 4);
    std::memcpy(w.data(), b.data(), w.size() * 4);
    if ((order == 1) != host_big_endian())
        for (auto& x : w) x = static_cast<std::int32_t>(swap_word(static_cast<std::uint32_t>(x)));
    return w;
}

// Header of a 3D data set in memory; reduced_size = SI unless given.
inline SpectrumHeader header_3d(const std::string& path, const Dims& d, int order) {
    SpectrumHeader h{};
    h.version = kFbVersionMemory;
    std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
    h.dim_code = 4;
    h.DataTypeCode = kDataNmr;
    h.BYTORDP = static_cast<std::uint32_t>(order);
    for (int k = 0; k < 3; ++k) {
        h.SI[k] = d.s[k];
        h.XDIM[k] = d.x[k];
        h.reduced_size[k] = d.s[k];
    }
    h.submatrix_bytes = d.x[0] * d.x[1] * d.x[2] * 4;
    return h;
}

// Writes the data file (and, with compressed, the ".cpr" beside it and the
// header's compressed-only flag; the plain file is then removed).
inline void write_data_set(SpectrumHeader* h, const Dims& d, const std::vector<std::int32_t>& cube, bool compressed) {
    const std::vector<std::int32_t> words = file_order(d, cube);
    write_raw(h->path, words, static_cast<int>(h->BYTORDP));
    if (!compressed) return;
    CprWriter w;
    std::string name;
    ASSERT_GT(cpr_writer_open(h, &w, {}, nullptr, &name, nullptr), 0);
    const std::size_t tile = static_cast<std::size_t>(d.x[0]) * d.x[1] * d.x[2];
    for (std::size_t i = 0; i < words.size(); i += tile)
        ASSERT_GT(cpr_write_block(h, &w, std::span<const std::int32_t>(words.data() + i, tile), 0, {}), 0);
    ASSERT_EQ(cpr_writer_close(h, &w, name.c_str()), 0);
    ::unlink(h->path);
    h->file_flags |= kFbFileCompressedOnly;
}

inline void set_time(const std::string& path, long sec, long nsec = 0) {
    timespec t[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, 0), 0) << path;
}

// Session folder in the test's temp dir, windowless mode, log there.
class Session {
public:
    explicit Session(const vexa_test::TempDir& dir)
        : home_("ANALYSIS_HOME_D", dir.file("home").c_str()),
          drive_("HOMEDRIVE", nullptr),
          hpath_("HOMEPATH", nullptr),
          ini_("KORVEL_REGISTRY_FILE", dir.file("korvel.ini").c_str()),
          cwd_(dir.path()),
          old_mode_(ui_mode),
          old_prompts_(prompts_registered()) {
        ::mkdir(dir.file("home").c_str(), 0755);
        registry_reset_cache();
        log_close();
        ui_mode = 8;
        titles().clear();
        show_progress_observer_set(&Session::observe);
    }
    ~Session() {
        show_progress_observer_set(nullptr);
        prompts_register(old_prompts_);
        ui_mode = old_mode_;
        log_close();
        registry_reset_cache();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Titles of the runs started (i == 0).
    static std::vector<std::string>& titles() {
        static std::vector<std::string> t;
        return t;
    }

private:
    static void observe(const char* text, int i, int) {
        if (i == 0) titles().push_back(text ? text : "");
    }
    vexa_test::ScopedEnv home_, drive_, hpath_, ini_;
    vexa_test::ScopedCwd cwd_;
    int old_mode_;
    PromptTable old_prompts_;
};

// Scripted answers of the yes/no question and the projection form.
struct Answers {
    static Answers& get() {
        static Answers a;
        return a;
    }
    int yes = 0;
    int form_ok = 1;
    int form_type = 0;      // chosen type (when form_type_set)
    bool form_type_set = false;
    int preset_seen = -1;
    std::vector<std::string> questions;

    static int ask(const char* q) {
        get().questions.push_back(q ? q : "");
        return get().yes;
    }
    static int projection(int* type) {
        get().preset_seen = *type;
        if (get().form_type_set) *type = get().form_type;
        return get().form_ok;
    }
    static void install() {
        get() = Answers{};
        PromptTable t = prompts_registered();
        t.ask_yes_no = &Answers::ask;
        t.ask_projection_type = &Answers::projection;
        prompts_register(t);
    }
};

// Interactive mode with a stand-in top-level window: warning boxes, info
// and message lines are collected (no window or panel is opened).
class Capture {
public:
    Capture() : old_mode_(ui_mode), old_top_(ToplevelGet()) {
        texts().clear();
        const MessageOutput out{&Capture::box, &Capture::info, &Capture::info};
        message_output_set(&out);
        ui_mode = 1;
        ToplevelSet(reinterpret_cast<plat::Window>(static_cast<std::uintptr_t>(0x10)));
    }
    ~Capture() {
        ToplevelSet(old_top_);
        ui_mode = old_mode_;
        message_output_set(nullptr);
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    // Boxes as "box:<text>", lines as "info:<text>", in order, joined by "|".
    static std::string all() {
        std::string s;
        for (const auto& t : texts()) s += (s.empty() ? "" : "|") + t;
        return s;
    }
    static std::vector<std::string>& texts() {
        static std::vector<std::string> t;
        return t;
    }

private:
    static void box(const char* t) { texts().push_back(std::string("box:") + (t ? t : "")); }
    static void info(const char* t) { texts().push_back(std::string("info:") + (t ? t : "")); }
    int old_mode_;
    plat::Window old_top_;
};

}  // namespace io3d_test
