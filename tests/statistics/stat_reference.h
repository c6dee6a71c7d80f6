#pragma once
// Runs tests/statistics/stat_reference.py (numpy and scipy) with
// /usr/bin/python3 and reads its output numbers.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "toolkit/WUtils.h"

namespace stat_test {

inline constexpr char kPython[] = "/usr/bin/python3";

// True when python3 with numpy and scipy can run.
inline bool reference_available() {
    int status = -1;
    return ProgramRunMinimized({kPython, "-c", "import numpy, scipy.stats"}, 60000, &status) == 1 && status == 0;
}

// Runs the script (the caller names it from VEXA_TEST_DATA_DIR) with the
// arguments; the numbers of its output file, empty on failure.
inline std::vector<double> run_reference(const std::string& script, const std::vector<std::string>& args,
                                         const std::string& output) {
    std::vector<std::string> argv{kPython, script};
    argv.insert(argv.end(), args.begin(), args.end());
    int status = -1;
    std::vector<double> values;
    if (ProgramRunMinimized(argv, 120000, &status) != 1 || status != 0) return values;
    std::ifstream in(output);
    for (double v = 0.0; in >> v;) values.push_back(v);
    return values;
}

// A rows x cols matrix given as x(i, j) (1-based) in the script's text form.
template <class F>
std::string matrix_text(int rows, int cols, F x) {
    std::ostringstream out;
    out.precision(17);
    out << rows << " " << cols << "\n";
    for (int i = 1; i <= rows; ++i) {
        for (int j = 1; j <= cols; ++j) out << (j > 1 ? " " : "") << x(i, j);
        out << "\n";
    }
    return out.str();
}

}  // namespace stat_test
