#pragma once
// A prediction program for the HSQC tests: a shell script in its own folder
// (handed over through PERCH_KORVEL) that reads the command file it is
// given, records the molecule and output folder it names, and writes the
// prediction text of the test as "verify_<case>.pred" into that folder.
// With the file "fail" in its folder it writes nothing.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <string>

#include "common/temp_dir.h"
#include "platform/script_queue.h"
#include "platform/sys_threads.h"
#include "platform/win_system.h"

namespace perch_stub {

// The result file of one carbon at w1 with one proton at w2, each +-0.3 ppm.
inline std::string one_correlation(float w1, float w2) {
    std::ostringstream out;
    out << "PERCH NMR PREDICTOR RESULTS\nATOM INFORMATION:\n"
        << "1 C \"C1\" 1 0 0 t 0.0 " << w1 << " 0.0 t 0.3 t\n"
        << "2 H \"H1\" 0 0 0 t 0.0 " << w2 << " 0.0 t 0.3 t\n";
    return out.str();
}

// The first step after an interactive run: the program runs on a job
// thread whose wait takes queued steps too, so this step holds them back
// until the job has posted its end (at most 10 s).
inline plat::ScriptStep wait_for_the_run() {
    return plat::step_run([](const plat::ScriptContext&) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        plat::Message m;
        while (plat::job_wait_active() && !plat::message_peek(m, false) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
}

class Program {
public:
    // Writes the program into folder (created).
    explicit Program(const std::string& folder) : folder_(folder), env_("PERCH_KORVEL", folder.c_str()) {
        std::filesystem::create_directories(folder_);
        const std::string script = R"(#!/bin/sh
here=')" + folder_ + R"('
echo run >> "$here/runs.txt"
cp "$1" "$here/command.txt"
field() { sed -n "s/^#define char $1=\"\(.*\)\";\$/\1/p" "$2" | tr '\\' '/'; }
molecule=$(field STRUCTURE_FILE "$1")
out=$(field SPECT_OUTPUT_PATH "$1")
name=$(field WORKING_CASE "$1")
printf '%s' "$molecule" > "$here/molecule.txt"
printf '%s' "$out" > "$here/folder.txt"
rm -f "$here/molecule_seen"
[ -f "$molecule" ] && cp "$molecule" "$here/molecule_seen"
[ -f "$here/fail" ] && exit 1
cp "$here/prediction.txt" "${out}verify_${name}.pred"
)";
        write("t1", script);
        ::chmod((folder_ + "/t1").c_str(), 0755);
    }
    // The prediction text the program writes.
    void prediction(const std::string& text) const { write("prediction.txt", text); }
    // Whether the program fails (writes no result).
    void fails(bool on) const {
        if (on)
            write("fail", "");
        else
            std::filesystem::remove(folder_ + "/fail");
    }
    int runs() const {
        int n = 0;
        std::ifstream in(folder_ + "/runs.txt");
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    }
    std::string command() const { return vexa_test::read_file(folder_ + "/command.txt"); }
    std::string molecule() const { return vexa_test::read_file(folder_ + "/molecule.txt"); }
    // The output folder without its trailing separator.
    std::string folder() const {
        std::string f = vexa_test::read_file(folder_ + "/folder.txt");
        while (f.size() > 1 && f.back() == '/') f.pop_back();
        return f;
    }
    // Whether the molecule file existed while the program ran.
    bool molecule_existed() const { return std::filesystem::exists(folder_ + "/molecule_seen"); }

private:
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(folder_ + "/" + name, std::ios::binary) << text;
    }
    std::string folder_;
    vexa_test::ScopedEnv env_;
};

}  // namespace perch_stub
