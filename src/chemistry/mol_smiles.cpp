/*
 * Gets a SMILES code for a molfile from an external converter program, and writes molfile copies
 * whose coordinates are zero. smiles_from_molfile makes its paths absolute, runs the converter
 * under the shared time limit and takes its result from a session file that it deletes before
 * returning. mol_without_coordinates builds the whole copy in memory first, so an input that is
 * rejected halfway never touches the target file.
 */
#include "chemistry/mol_smiles.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "chemistry/mol_file.h"
#include "data/io_base_2.h"
#include "platform/file_replace.h"
#include "toolkit/WUtils.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"

namespace {

std::atomic<int> g_time_limit_ms{kSmilesTimeLimitMs};

constexpr std::size_t kSmilesLine = 511;
constexpr std::size_t kCopyLine = 255;
// Exactly 30 characters, the same width that copy_without_coordinates cuts from an atom line. With
// any other length the element symbol and the columns after it would shift.
constexpr char kZeroCoordinates[] = "    0.0000   0.0000     0.0000";

std::string absolute_path(const char* path) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(path, ec);
    // An empty string stands for failure; smiles_from_molfile tests for it before it runs
    // anything.
    return ec ? std::string() : p.lexically_normal().string();
}

void remove_file(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// The first word of the first line (up to kSmilesLine characters) of path.
std::string first_word(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return {};
    std::string line;
    read_text_line(f, &line);
    std::fclose(f);
    if (line.size() > kSmilesLine) line.resize(kSmilesLine);
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) return {};
    const std::size_t end = line.find_first_of(" \t\r\n", start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool read_line_255(std::FILE* f, std::string* line) {
    if (!read_text_line(f, line)) return false;
    if (line->size() > kCopyLine) line->resize(kCopyLine);
    return true;
}

// The copy of mol_without_coordinates from an open molfile, into out.
bool copy_without_coordinates(std::FILE* in, std::string* out) {
    std::string line;
    int atoms = 0;
    int bonds = 0;
    for (int i = 0; i < 4; ++i) {
        if (!read_line_255(in, &line)) return false;
        // The fourth line holds the counts. It is checked before it is copied, and its atom count
        // decides how many of the following lines lose their coordinates.
        if (i == 3 && ctab_counts_line(line, &atoms, &bonds) != 0) return false;
        *out += line + "\n";
    }
    for (int i = 0; i < atoms; ++i) {
        if (!read_line_255(in, &line)) return false;
        // An atom line of 30 characters or fewer has nothing after the coordinates, and substr(30)
        // would throw on a shorter one.
        const std::string rest = line.size() > 30 ? line.substr(30) : std::string();
        *out += std::string(kZeroCoordinates) + rest + "\n";
    }
    while (read_line_255(in, &line)) *out += line + "\n";
    return true;
}

}  // namespace

std::string smiles_converter_path() {
    std::string program;
    if (registry_read_value(kSmilesConverterSection, kSmilesConverterKey, &program) && !program.empty())
        return program;
    // Joined without a separator, so install_dir() has to end in one.
    return std::string(install_dir()) + "DbTools/babel";
}

int smiles_time_limit_set(int milliseconds) { return g_time_limit_ms.exchange(milliseconds < 1 ? 1 : milliseconds); }

int smiles_from_molfile(const char* molfile, std::string* smiles) {
    if (smiles) smiles->clear();
    if (molfile == nullptr || *molfile == '\0') return -1;
    char session[1024];
    if (session_process_file_path(session, sizeof session, "smiles.smi") != 0) return -1;
    const std::string output = absolute_path(session);
    const std::string input = absolute_path(molfile);
    // A bare program name from the setting becomes a path under the current directory; it is not
    // looked up in PATH.
    const std::string program = absolute_path(smiles_converter_path().c_str());
    if (output.empty() || input.empty() || program.empty()) return -1;
    // A result left by an earlier run must not pass for this one if the converter writes nothing.
    remove_file(output);
    int status = -1;
    const int rc = ProgramRunMinimized(std::vector<std::string>{program, input, output}, g_time_limit_ms.load(),
                                       &status);
    const std::string word = rc == 1 && status == 0 ? first_word(output) : std::string();
    remove_file(output);
    if (word.empty()) return -1;
    if (smiles) *smiles = word;
    return 0;
}

int mol_without_coordinates(const char* molfile, const char* new_file) {
    if (molfile == nullptr || new_file == nullptr) return -1;
    std::FILE* in = std::fopen(molfile, "r");
    if (in == nullptr) return -1;
    std::string copy;
    const bool ok = copy_without_coordinates(in, &copy);
    std::fclose(in);
    // The copy replaces the new file whole, or an old one stays.
    if (!ok || io_make_parent_dir(new_file) != 0 || replace_file_atomically(new_file, copy) != 0) return -1;
    return 0;
}
