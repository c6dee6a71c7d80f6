/*
 * Predicts the 1D NMR spectrum of a molecule with an external program and loads the result beside
 * the measured one. The viewer command takes the header of the current object, asks for the
 * settings, finds a molecule file and starts the run in a staging folder. The run writes a command
 * file of quoted statements, passes its path to the program and judges success by a result file.
 * After that the files move into the output folder and are loaded. Destructors remove the staging
 * folder and the temporary molecule file, so both objects must outlive the run.
 */
#include "vuvod/perch_prediction.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "chemistry/mol_file.h"
#include "data/fb_lib.h"
#include "data/io_base_2.h"
#include "data/file_search.h"
#include "data/korv_par_lib.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_4.h"
#include "peaks/peak_define.h"
#include "platform/file_replace.h"
#include "toolkit/WReport.h"
#include "toolkit/WUtils.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_window.h"
#include "vuvod/Viewer_match.h"
#include "vuvod/match_panel_ops.h"

namespace {

// Size that perch_error assumes for the buffer behind error_text. A caller of run_perch_prediction
// has to pass at least this many bytes, or null.
constexpr std::size_t kPerchErrorSize = 256;
constexpr const char* kPerchCommandFile = "perch_command.txt";
constexpr const char* kPerchProgram = "t1";

// A null error_text means the caller wants no reason, so the message is dropped.
void perch_error(char* error_text, const std::string& text) {
    if (error_text) str_copy_n(error_text, text.c_str(), kPerchErrorSize);
}

// The Windows form of a path: backslash separators.
std::string perch_windows_form(std::string path) {
    // Works on the by-value copy, so the caller's path keeps its form and stays usable for file
    // access here. Backslashes already present are left alone.
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// The file part of a path up to its first '.'.
std::string perch_case_name(const std::string& molecule) {
    // Both separators count, and the cut is at the first '.', not the last: "/data/strych.v2.mol"
    // gives "strych". A name that starts with '.' gives an empty case name.
    const std::size_t slash = molecule.find_last_of("/\\");
    std::string name = slash == std::string::npos ? molecule : molecule.substr(slash + 1);
    const std::size_t dot = name.find('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

// The regular-file test is needed because access with X_OK also succeeds on a directory that can
// be entered.
bool perch_is_executable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Carries the argument vector through the void pointer that perch_job takes, so one function
// serves both the direct call and AppThreadRun. Element 0 is the program path.
struct PerchJob {
    std::vector<std::string> argv;
};

int perch_job(void* argument) { return AppProcessRunArgs(static_cast<PerchJob*>(argument)->argv); }

// The line of the command file, or false when it does not fit.
bool perch_line(std::FILE* f, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool perch_line(std::FILE* f, const char* format, ...) {
    // Holds at most 231 characters plus the terminator. A longer statement is refused instead of
    // being written cut off, because a cut could drop the closing quote and semicolon.
    char line[232];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, so 232 or more means truncation
    // and a negative value means a formatting error.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof line) return false;
    return std::fprintf(f, "%s\n", line) > 0;
}

// Removes the temporary molecule file when the scope ends.
struct PerchTempFile {
    // Empty means there is nothing to remove. The path is set as soon as the file exists, so a
    // failed extraction is cleaned up too, and a molecule file the user named is never put here.
    std::string path;
    ~PerchTempFile() {
        if (!path.empty()) std::remove(path.c_str());
    }
};

}  // namespace

// Works on an upper-case copy that ends at the first line end, and looks for known names anywhere
// in it, so "DMSO-d6" gives "DMSO". The order of the tests decides mixtures. Null, empty or
// unrecognised text ends as "POLYSOLV".
std::string perch_solvent_name(const char* solvent) {
    std::string text;
    for (const char* p = solvent ? solvent : ""; *p && *p != '\n' && *p != '\r'; ++p)
        text += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    auto has = [&](const char* word) { return text.find(word) != std::string::npos; };
    static const char* const direct[] = {"CCL4",   "CDCL3", "DMSO", "ACETONE-D6", "CH3COCH3", "(CH3)2CO",
                                         "CD3CN",  "CD3OD", "D2O",  "CD2CL2",     "POLYSOLV"};
    // Names that are passed on as they stand are tried first, in list order: "D2O/DMSO" gives
    // "DMSO" because that entry comes earlier. A bare "Acetone" matches none of them and is caught
    // by the synonyms below.
    for (const char* name : direct)
        if (has(name)) return name;
    // Water is tested before the other synonyms, so "MeOH/H2O" becomes "D2O" and not "CD3OD".
    if (has("H2O")) return "D2O";
    if (has("TETRA")) return "CCL4";
    if (has("CH3CN") || has("ACETONITRIL")) return "CD3CN";
    if (has("CH2CL2")) return "CD2CL2";
    if (has("CH3OD") || has("MEOD") || has("MEOH")) return "CD3OD";
    if (has("ACETONE") || has("CD3COCD3") || has("MECOME") || has("(CD3)2CO") || has("(ME)2CO"))
        return "ACETONE-D6";
    return "POLYSOLV";
}

// Null passes because an environment variable or installation folder that is not set cannot break
// a statement; run_perch_prediction deals with the missing value later.
int perch_text_is_safe(const char* text) {
    if (!text) return 1;
    return std::strpbrk(text, "\";\r\n") == nullptr ? 1 : 0;
}

// Expects texts that already passed perch_text_is_safe, since they are pasted between quotes
// without escaping. Returns -1 for a null stream or as soon as one line fails.
int write_perch_command_file(std::FILE* f, const PerchCommand& c) {
    if (!f) return -1;
    // Trailing separators are stripped because the format adds exactly one backslash: "/tmp/out/"
    // is written as "\tmp\out\".
    std::string output = perch_windows_form(c.output_folder);
    while (!output.empty() && output.back() == '\\') output.pop_back();
    const std::string molecule = perch_windows_form(c.molecule_file);
    // The && chain keeps the statements in this order and stops at the first line that is too long
    // or cannot be written, so the later ones are not attempted.
    bool ok = perch_line(f, "< PERCHDEFINE VERSION=1.0; >") &&
              perch_line(f, "#define char STRUCTURE_FILE=\"%s\";", molecule.c_str()) &&
              perch_line(f, "#define char STRUCTURE_TYPE=\"MOL\";") &&
              perch_line(f, "#define char SPECT_OUTPUT_PATH=\"%s\\\";", output.c_str()) &&
              perch_line(f, "#define char SPECT_OUTPUT_FORMAT=\"Korvel QaVoNMR\";") &&
              perch_line(f, "#define char WORKING_DIR=\"%s\\\";", c.working_dir.c_str()) &&
              perch_line(f, "#define char WORKING_CASE=\"%s\";", c.case_name.c_str()) &&
              perch_line(f, "#define float NMR_FREQ=%f;", c.frequency) &&
              perch_line(f, "#define float LINE_WIDTH=%f;", c.line_width) &&
              perch_line(f, "#define float SPECT_OFFSET=%f;", c.first_ppm) &&
              perch_line(f, "#define float SWEEP_WIDTH=%f;", c.sweep_hz) &&
              perch_line(f, "#define int SPECT_NP=%d;", c.points) && perch_line(f, "#define int SPECT_NT=0;") &&
              perch_line(f, "#define char SOLVENT=\"%s\";", c.solvent.c_str()) &&
              perch_line(f, "#define float SAMPLE_PH=%f;", c.ph) &&
              perch_line(f, "#define float SAMPLE_IS=%f;", 0.0) &&
              perch_line(f, "#define float SAMPLE_CONC=%f;", 0.0) &&
              perch_line(f, "#define float SPECT_GAUSSIAN=%f;", 0.0) &&
              perch_line(f, "#define float SPECT_DISPERSION=%f;", 0.0) &&
              perch_line(f, "#define char SPECT_TITEL=\"Perch prediction\";") &&
              perch_line(f, "#define int RETVAL_SUCCESS=0;") && perch_line(f, "#define int RETVAL_FAILED=-1;") &&
              perch_line(f, "#define int MAX_INT=%d;", c.max_intensity) && perch_line(f, "#define int MIN_INT=%d;", 0);
    // The two cases differ in the element flags and in the script that is executed. With both
    // nuclei the carbon field is not looked at. The Execute line follows the definitions and comes
    // just before the closing tag.
    if (ok && c.both_nuclei) {
        ok = perch_line(f, "#define int SPECT_ELEMENT=PERCH_FLAGS_SHIFT_1H | PERCH_FLAGS_SHIFT_13C;") &&
             perch_line(f, "Execute(\"%s\\Perch\\vexa_pred.script\");", c.install_dir.c_str());
    } else if (ok) {
        ok = perch_line(f, c.carbon ? "#define int SPECT_ELEMENT=PERCH_FLAGS_SHIFT_13C;"
                                    : "#define int SPECT_ELEMENT=PERCH_FLAGS_SHIFT_1H;") &&
             perch_line(f, "Execute(\"%s\\Perch\\vexa_pred_sim.script\");", c.install_dir.c_str());
    }
    // The closing tag is written only when every earlier line succeeded, so a file that ends with
    // it is complete.
    ok = ok && perch_line(f, "</PERCHDEFINE>");
    return ok ? 0 : -1;
}

// Must agree with the name under which the program stores its result, since run_perch_prediction
// deletes this file beforehand and looks for it afterwards when both nuclei are predicted. For
// example "out/" and "a/strych.mol" give "out/strych.pred", or "out/verify_strych.pred" with both
// nuclei.
std::string perch_prediction_file(const char* output_folder, const char* molecule_file, int both_nuclei) {
    std::string folder = output_folder ? output_folder : "";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const std::string name = perch_case_name(molecule_file ? molecule_file : "");
    return both_nuclei ? folder + "/verify_" + name + ".pred" : folder + "/" + name + ".pred";
}

// Checks the paths, makes the output folder, fills a PerchCommand from the header, writes the
// command file, runs the program and looks for the result. A null header, molecule file or output
// folder returns -1 without touching error_text; the other failures leave a message there.
int run_perch_prediction(const SpectrumHeader* header, const char* molecule_file, int both_nuclei,
                         const char* solvent, const double* ph, const double* line_width, char* output_folder,
                         char* error_text) {
    if (!header || !molecule_file || !output_folder) return -1;
    const char* perch = std::getenv("PERCH_KORVEL");
    const char* install = install_dir();
    // Paths go into quoted statements of the command file: nothing in them
    // may end a statement or a string.
    for (const char* text : {molecule_file, static_cast<const char*>(output_folder), perch, install}) {
        // A null text passes this test, so text is a valid string wherever it is appended to the
        // message.
        if (!perch_text_is_safe(text)) {
            perch_error(error_text, std::string("Path not allowed for the prediction (holds '\"', ';' or a line end):\n") + text);
            return -1;
        }
    }
    // A nonzero return is accepted when the folder is there anyway; only a missing folder stops
    // the run.
    if (io_make_dirs(output_folder, io_default_mode()) != 0 && path_is_directory(output_folder) != 1) {
        perch_error(error_text, "Output folder cannot be created");
        return -1;
    }
    // Empties the buffer before the remaining steps, so text left from an earlier call cannot be
    // taken for the reason of this one.
    perch_error(error_text, "");
    if (!perch || !perch[0]) {
        perch_error(error_text, "Perch not installed");
        return -1;
    }
    PerchCommand command;
    // The nucleus is read only for a single-nucleus run on a header whose dim_code is not 2.
    // Otherwise carbon keeps its default 0, and anything but exactly "13C" also means 1H.
    if (!both_nuclei && header->dim_code != 2) {
        std::string nucleus;
        par_read_acqu_info(header->path, 0, &nucleus, nullptr, nullptr, nullptr);
        command.carbon = nucleus == "13C" ? 1 : 0;
    }
    command.ph = ph ? *ph : 7.0;
    command.line_width = line_width ? *line_width : 1.0;
    // Only a null solvent falls back to the spectrum's own parameters, and to "D2O" when these
    // cannot be read. An empty string counts as given and becomes "POLYSOLV".
    std::string solvent_text = solvent ? solvent : "";
    if (!solvent && par_read_solvent(header->path, 0, &solvent_text) != 0) solvent_text = "D2O";
    command.solvent = perch_solvent_name(solvent_text.c_str());
    command.molecule_file = molecule_file;
    command.output_folder = output_folder;
    command.working_dir = perch;
    command.install_dir = install ? install : "";
    command.case_name = perch_case_name(molecule_file);
    command.both_nuclei = both_nuclei;
    command.frequency = header->SF[0];
    // Multiplying a width in ppm by the frequency in MHz gives Hz: 10 ppm at 500 MHz is 5000 Hz.
    // With a low edge of -1 ppm the offset below is 10 + (-1) = 9 ppm, the high end of the
    // spectrum.
    command.sweep_hz = static_cast<double>(header->width[0]) * header->SF[0];
    command.first_ppm = static_cast<double>(header->width[0]) + header->low_edge[0];
    command.points = header->SI[0];
    command.max_intensity = header->YMAX_p;
    std::string folder = output_folder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const std::string prediction = perch_prediction_file(output_folder, molecule_file, both_nuclei);
    // A prediction file from an earlier run has to go first, because with both nuclei its presence
    // is the sign of success. The return value does not matter, as usually there is nothing to
    // delete.
    std::remove(prediction.c_str());
    char command_path[kSessionPathSize] = {};
    session_file_path(command_path, sizeof command_path, kPerchCommandFile);
    // An empty command_path means no session file name could be formed, and the write is then not
    // tried. The lambda turns the 0 or -1 of the writer into the bool that the replacement takes.
    const bool written =
        command_path[0] &&
        replace_file_with_stream(command_path, [&](std::FILE* f) { return write_perch_command_file(f, command) == 0; }) ==
            0;
    if (!written) {
        perch_error(error_text, std::string("Error writing ") + command_path);
        return -1;
    }
    const std::string program = std::string(perch) + "/" + kPerchProgram;
    // When the program is missing or not executable the start is skipped, and the marker test at
    // the end decides what is reported.
    if (perch_is_executable(program)) {
        PerchJob job{{program, command_path}};
        // Stays one element of the vector although it contains a space. It has to be added before
        // the job starts, since perch_job reads the vector from there.
        if (ui_mode == 4 || ui_mode == 8) job.argv.emplace_back("-MAX_RUNTIME=1200, 60");
        show_progress("Perch prediction running. Press 'ESC' to cancel calculation.", 0, 1);
        int result = 0;
        // In these modes the job runs directly on the calling thread; otherwise AppThreadRun
        // receives it. Both job and result are locals passed by address, so they must stay alive
        // until the job is done.
        if ((ui_mode & (4 | 8)) != 0)
            perch_job(&job);
        else
            AppThreadRun(perch_job, &job, &result);
        show_progress("", 1, 1);
    }
    // The process result is not consulted: the run counts as successful when this file exists.
    // file_exists returns 0 for a file that is there, hence the comparison with != 0.
    const std::string marker = both_nuclei ? prediction : folder + "/1r";
    if (file_exists(marker.c_str()) != 0) {
        perch_error(error_text, "prediction failed");
        return -1;
    }
    return 0;
}

namespace {

// The first molecule file that matches pattern, or "".
std::string perch_first_match(const std::string& pattern) {
    // One slot more than the single match asked for, preset to null, so list[0] can be tested
    // after the search. The result is returned as a std::string, a copy that outlives both
    // vectors.
    std::vector<char*> list(2, nullptr);
    std::vector<char> buffer(kSearchPathSize, '\0');
    if (search_files_to_list(pattern.c_str(), list.data(), buffer.data(), 1) < 1 || !list[0]) return {};
    return list[0];
}

// The molecule of an SD file (a record reference, or the record the user
// picks) in a temporary file of the session folder; "" after a message.
std::string perch_molecule_from_sd(const std::string& given, PerchTempFile* temp) {
    char file[kSessionPathSize] = {};
    int record = 0;
    // When the text is no record reference it is taken whole as the file name, and record stays
    // below 1 so that the user is asked.
    if (sdf_record_ref(given.c_str(), file, sizeof file, &record) == 0) str_copy_n(file, given.c_str(), sizeof file);
    std::FILE* sd = std::fopen(file, "r");
    if (!sd) {
        msg_info("Cannot open file");
        return {};
    }
    // Closes the SD file on every return below, whether the selection, the temporary file or the
    // extraction fails.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> owner(sd, &std::fclose);
    if (record < 1) {
        std::string title;
        if (!sd_select_molecule(sd, &record, &title) || record < 1) {
            char text[kSessionPathSize + 64];
            std::snprintf(text, sizeof text, "selection from SD returns 0, index = %d\ninfo=%s", record, title.c_str());
            msg_info(text);
            return {};
        }
        // The selection works on the same stream, so it is set back to the start before
        // mol_extract looks for the record.
        std::rewind(sd);
    }
    // A file of our own, never a name beside the user's SD file.
    char path[kSessionPathSize] = {};
    if (session_dir_path(path, sizeof path) != 0) return {};
    std::string pattern = std::string(path) + "perch_molecule_XXXXXX.mol";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // The 4 is the length of the suffix ".mol", which mkstemps keeps while it replaces the X
    // characters in place. That is why the name sits in a writable, terminated buffer.
    const int fd = ::mkstemps(name.data(), 4);
    if (fd < 0) return {};
    ::close(fd);
    // Handed to the caller's object before the extraction, so the file is removed even if that
    // fails. The descriptor is already closed because mol_extract takes the path.
    temp->path = name.data();
    if (mol_extract(sd, record, temp->path.c_str(), 0) != 0) {
        char text[kSessionPathSize * 2];
        std::snprintf(text, sizeof text, "extraction from SD %d, index = %d\ntmp molfile = %s", record, record,
                      temp->path.c_str());
        msg_info(text);
        return {};
    }
    return temp->path;
}

// The data-set folder of a spectrum folder <name>/<expno>/pdata/<procno>/
// (written with its trailing separator): the text cut at its last
// separator four times, here <name>; "" when it has too few separators.
std::string perch_dataset_folder(std::string folder) {
    for (int k = 0; k < 4; ++k) {
        // For "/data/exam/10/pdata/1/" the cuts leave "/data/exam/10/pdata/1",
        // "/data/exam/10/pdata", "/data/exam/10" and finally "/data/exam". Without the trailing
        // separator the result would be one level too high.
        const std::size_t s = folder.find_last_of("/\\");
        if (s == std::string::npos) return {};
        folder.resize(s);
    }
    return folder;
}

// A path without its trailing separators.
std::string perch_without_separator(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    return path;
}

// Whether two folder names name the same folder.
bool perch_same_folder(const std::string& a, const std::string& b) {
    std::error_code ec;
    // Recognises one folder under two spellings, for example through a symbolic link. It reports
    // an error through ec for folders that do not exist, and then the text comparison decides,
    // with "pdata/2" and "pdata/2/" equal.
    if (std::filesystem::equivalent(a, b, ec)) return true;
    return perch_without_separator(a) == perch_without_separator(b);
}

// The folder the prediction runs into: made beside the output folder, so
// that the old results there stay until a new prediction is complete, and
// removed when the scope ends.
class PerchStaging {
public:
    ~PerchStaging() {
        // Deletes whatever is left, be it a failed prediction or the emptied folder after
        // move_into. path_ is set only once mkdtemp has succeeded, so an object that made nothing
        // removes nothing.
        if (!path_.empty()) io_remove_tree(path_.c_str());
    }
    // false when the folder cannot be made.
    bool make(const std::string& output) {
        // For the output "/data/exam/10/pdata/2" this makes "/data/exam/10/pdata/.2.vxpred-" plus
        // six characters. A sibling folder normally shares the file system of the output, which
        // the rename in move_into needs. Being new, it holds no old "1r" that run_perch_prediction
        // could take for a result.
        const std::string folder = perch_without_separator(output);
        const std::size_t cut = folder.find_last_of("/\\");
        const std::string parent = cut == std::string::npos ? std::string(".") : folder.substr(0, cut);
        const std::string name = cut == std::string::npos ? folder : folder.substr(cut + 1);
        if (io_make_dirs(parent.c_str(), io_default_mode()) != 0 && path_is_directory(parent.c_str()) != 1)
            return false;
        std::string pattern = parent + "/." + name + ".vxpred-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!::mkdtemp(buffer.data())) return false;
        path_ = buffer.data();
        return true;
    }
    const std::string& path() const { return path_; }
    // Moves the predicted files into output (made when missing), the file
    // "1r" that marks a complete prediction last. false when one could not
    // be moved.
    bool move_into(const std::string& output) const {
        if (io_make_dirs(output.c_str(), io_default_mode()) != 0 && path_is_directory(output.c_str()) != 1)
            return false;
        std::error_code ec;
        // The names are collected before anything is renamed, because moving entries out of a
        // folder while iterating over it makes the listing unreliable.
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path_, ec)) names.push_back(e.path().filename());
        if (ec) return false;
        // Puts "1r" behind all other names and keeps their order, so it arrives only after every
        // other file has been moved.
        std::stable_partition(names.begin(), names.end(), [](const std::string& n) { return n != "1r"; });
        // A file of the same name in output is replaced by the rename; files there with other
        // names stay. The first failure ends the move.
        for (const std::string& n : names)
            if (std::rename((path_ + "/" + n).c_str(), (output + "/" + n).c_str()) != 0) return false;
        return true;
    }

private:
    std::string path_;
};

}  // namespace

// Each step returns early on failure or cancel, and the local objects then clean up. Settings are
// saved once the dialog is confirmed, while the output folder is not touched before the prediction
// has succeeded.
void prediction_1d_cb(plat::Window, void* toplevel, void*) {
    auto* shell = static_cast<ShellRecord*>(toplevel);
    ViewerState* state = shell_viewer_state(shell);
    if (!state) return;
    CommandClaim claim(shell, kCommandBusy, 0);
    if (!claim.claimed()) return;
    ViewerObject* object = check_current_object(state, state->current, kKind1D, kPlaneRuleNo3D, nullptr);
    if (!object) return;
    // The first visible data set; in the structure-verification tool the
    // last one (the spectrum it verifies).
    const int i = tool_id() == 1 ? object->data_set_count - 1 : match_first_visible(object);
    const SpectrumHeader* header = object_data_header(object, i);
    if (!header) return;
    std::string nucleus;
    par_read_acqu_info(header->path, 0, &nucleus, nullptr, nullptr, nullptr);
    // An unreadable nucleus is treated as 1H. run_perch_prediction reads it again and also ends at
    // 1H, so both agree.
    if (nucleus.empty() || nucleus == "unknown") nucleus = "1H";
    if (nucleus != "1H" && nucleus != "13C") {
        msg_info("Only 1H and 13C prediction available");
        return;
    }
    std::string folder = header->path;
    const std::size_t cut = folder.find_last_of("/\\");
    // Keeps the trailing separator, which perch_dataset_folder counts on and which lets "*.mol" be
    // appended directly. A path without a separator gives "", and the search pattern is then
    // relative.
    folder = cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
    char molecule[kSettingsTextSize] = "molecule.mol";
    char procdir[kSettingsTextSize] = "2";
    double ph = 7.0, line_width = 1.0;
    int where = 1;
    settings_load("verification_molfile", "%s", molecule);
    settings_load("verification_procdir", "%s", procdir);
    // Three values share this entry, so their order must be the same here and in the settings_save
    // call below.
    settings_load("verification_ph", "%F %F %d", &ph, &line_width, &where);
    std::string solvent_text;
    if (par_read_solvent(header->path, 0, &solvent_text) != 0) solvent_text = "D2O";
    char solvent[kSettingsTextSize] = {};
    str_copy_n(solvent, solvent_text.c_str(), sizeof solvent);
    // A return of 0 ends the command before anything is saved. Otherwise the edited values are in
    // the same variables and are used from here on.
    if (edit_1h_simulation({}, solvent, &ph, &line_width, procdir, &where, molecule,
                           "1D NMR shift prediction of molecular structure") == 0)
        return;
    settings_save("verification_molfile", "%s", molecule);
    settings_save("verification_procdir", "%s", procdir);
    settings_save("verification_ph", "%F %F %d", ph, line_width, where);
    PerchTempFile temp;
    std::string molecule_file;
    // The value of where selects the source: 0 searches beside the spectrum, 1 searches the
    // data-set folder, and anything else uses the text in molecule.
    if (where == 0) {
        molecule_file = perch_first_match(folder + "*.mol");
    } else if (where == 1) {
        const std::string dataset = perch_dataset_folder(folder);
        if (!dataset.empty()) molecule_file = perch_first_match(dataset + "/*.mol");
    } else {
        std::string given = molecule;
        std::string lower = given;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // The length test comes first because size() - 3 would wrap around for shorter text. Text
        // ending in "mol" in any letter case is a molecule file; everything else is handled as an
        // SD file or a record in one.
        if (lower.size() < 3 || lower.compare(lower.size() - 3, 3, "mol") != 0) {
            molecule_file = perch_molecule_from_sd(given, &temp);
            if (molecule_file.empty()) return;
        } else if (file_exists(given.c_str()) != 0) {
            msg_info("mol file does not exist");
            return;
        } else {
            molecule_file = given;
        }
    }
    if (molecule_file.empty()) {
        msg_info("Could not find mol file");
        return;
    }
    // The output folder beside the spectrum's processed-data folder.
    std::string output = folder;
    while (!output.empty() && (output.back() == '/' || output.back() == '\\')) output.pop_back();
    // Replaces the last folder by procdir: "/data/exam/10/pdata/1" with "2" becomes
    // "/data/exam/10/pdata/2".
    const std::size_t parent = output.find_last_of("/\\");
    output = (parent == std::string::npos ? std::string() : output.substr(0, parent + 1)) + procdir;
    // The measured spectrum is never a prediction's output.
    if (perch_same_folder(output, folder)) {
        const std::string text = output + "\nholds the measured spectrum:\nchoose another PROC dir for the prediction";
        msg_info(text.c_str());
        return;
    }
    const std::string old_result = output + "/1r";
    // The question depends on an existing "1r", not on the folder, so a folder without a result is
    // used without asking.
    if (file_exists(old_result.c_str()) == 0) {
        const std::string question = output + " already exists, overwrite ?";
        if (ask_yes_no(question.c_str()) != 1) return;
    }
    // The old results stay in place until the new prediction is complete.
    PerchStaging staging;
    if (!staging.make(output)) {
        msg_info("Output folder cannot be created");
        return;
    }
    char error_text[kPerchErrorSize] = {};
    // run_perch_prediction takes a non-const char pointer, so it gets a terminated copy of the
    // staging path.
    std::vector<char> output_buffer(staging.path().begin(), staging.path().end());
    output_buffer.push_back('\0');
    const std::string solvent_name = solvent;
    // The solvent is passed as a non-null string even when the field was emptied, so the value
    // from the dialog counts and the spectrum's parameter is not read again.
    if (run_perch_prediction(header, molecule_file.c_str(), 0, solvent_name.c_str(), &ph, &line_width,
                             output_buffer.data(), error_text) != 0) {
        if (error_text[0]) msg_info(error_text);
        return;
    }
    // Must come before the load, which opens the result under its final name; the staging folder
    // vanishes when this function returns.
    if (!staging.move_into(output)) {
        file_error("The prediction could not be moved into its folder", output.c_str());
        return;
    }
    char result_path[kSessionPathSize] = {};
    str_copy_n(result_path, old_result.c_str(), sizeof result_path);
    char origin_text[] = "predicted by PERCH";
    char* names[] = {result_path, nullptr};
    char* texts[] = {origin_text, nullptr};
    const int old_mode = state->input_mode;
    const int before = object->data_set_count;
    // Changed only for the load and restored right after it, so later commands see the mode they
    // had before.
    state->input_mode = 2;
    model_load_objects(names, 1, texts, 0, 0, 0, 0, 0, shell, nullptr, nullptr);
    state->input_mode = old_mode;
    // A higher count is the sign that the load added a data set. It is then the last one, and the
    // peak flag must not be set on the measured spectrum if nothing was added.
    if (object->data_set_count > before) {
        // The predicted peaks are shown; the prediction file and the popup
        // table lead back to the molecule.
        object->data_sets[object->data_set_count - 1].peak_flags[0] = 1;
        const std::size_t slash = molecule_file.find_last_of("/\\");
        const std::string molecule_name = slash == std::string::npos ? molecule_file : molecule_file.substr(slash + 1);
        if (char* prediction = attached_molecule_name(object, 0))
            std::snprintf(prediction, kMoleculeNameSize, "%s/verify_%s", output.c_str(), molecule_name.c_str());
        set_object_result_popup(object, model_prediction_popup_menu());
    }
    redraw_viewer(nullptr, shell, nullptr);
}
