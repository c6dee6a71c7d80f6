#include "vuvod/match_concentration.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "toolkit/err_lib.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"
#include "toolkit/unbuilt.h"
#include "vuvod/match_run.h"

namespace {

constexpr const char* kVerificationTitle = "compound verification";

template <class T>
T conc_column(const MatchBuffer<T>& column, int i) {
    return column && static_cast<std::size_t>(i) < column.size() ? column[static_cast<std::size_t>(i)] : T{};
}

}  // namespace

const char* compound_short_name(const char* path) {
    static char name[kMatchNameSize];
    name[0] = '\0';
    if (dataset_name_from_path(path, name, sizeof name) != 0) name[0] = '\0';
    // Cut at the last '_', then at the last '_' before it.
    for (int k = 0; k < 2; ++k) {
        char* cut = std::strrchr(name, '_');
        if (!cut) break;
        *cut = '\0';
    }
    return name;
}

double compound_water_content(const char* path) {
    if (!path) return 0.0;
    const char* sep = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    if (!sep || (back && back > sep)) sep = back;
    const std::string folder = sep ? std::string(path, static_cast<std::size_t>(sep - path)) : std::string(".");
    const std::string file = folder + "/watercontent.txt";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(file.c_str(), "r"), &std::fclose);
    if (!f) return 0.0;
    char line[127] = {};
    if (!std::fgets(line, sizeof line, f.get())) return 0.0;
    const char* colon = std::strchr(line, ':');
    if (!colon) return 0.0;
    return std::strtod(colon + 1, nullptr);
}

int write_compound_verification_table(const MatchRun& run) {
    std::FILE* f = std::fopen(run.result_file, "w");
    if (!f) {
        file_error("cannot open file", run.result_file);
        return -1;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> owner(f, &std::fclose);
    write_text_header(f, kVerificationTitle, run.result_file);
    std::fprintf(f, "%-30s\t%s\t%s\t%s\t%s\t%s\t%s\n", "spectrum", "concentration", "water", "proton", "shift", "NMR",
                 "MS");
    for (int i = 0; i < run.count && run.names && run.names[static_cast<std::size_t>(i)]; ++i) {
        const char* path = run.names[static_cast<std::size_t>(i)];
        const int32_t shift_bits = conc_column(run.ext_values_b, i);
        float shift = 0.0f;
        std::memcpy(&shift, &shift_bits, sizeof shift);
        std::fprintf(f, "%-30s\t%3.2f\t%5.3f\t%d\t%3.2f\t%3.2f\t%d\t\n", compound_short_name(path),
                     conc_column(run.values, i), compound_water_content(path), conc_column(run.ext_values_a, i),
                     static_cast<double>(shift), static_cast<double>(conc_column(run.lineshape, i)),
                     conc_column(run.ms_results, i));
    }
    return 0;
}

void multiplet_verification_cb(plat::Window, void*, void*) { msg_info("Multiplet verification"); }

void calc_scaffold_concentration(plat::Window, void*, void*) {
    not_available_in_build("calc_scaffold_concentration");
}

void calc_compound_concentration(plat::Window, void*, void*) {
    not_available_in_build("calc_compound_concentration");
}

void redefine_match_result(plat::Window, void*, void*) { not_available_in_build("redefine_match_result"); }
