/*
 * Stands in for a system registry with an ini file, and derives from it and from the environment
 * the installation folder, user, home and host names and the programs that open PDFs and web
 * pages. Readers and writers first ask registry_ini_file for the file; reads scan it afresh for
 * one section and key, while writes rebuild its lines in memory and replace it in one step. Most
 * lookups are kept in static buffers until registry_reset_cache, and the returned pointers refer
 * to those buffers. install_paths_init must run on the global record before install_dir gives a
 * folder.
 */
#include "toolkit/registry.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "toolkit/l_proc_lib.h"
#include "toolkit/PathUtils.h"
#include "toolkit/WSystem.h"
#include "toolkit/err_lib.h"
#include "toolkit/spectrum_name.h"
#include "platform/file_replace.h"

// The record behind install_dir and build_date. It starts zeroed, so install_dir gives an empty
// string until install_paths_init has run with a null record or with this one.
InstallPaths g_install_paths{};

namespace {

constexpr const char kRegistryPrefix[] = "read registry :    ";
// Section that holds both the ProgPath override of the installation folder and the HtmlBrowser
// entry.
constexpr const char kInstallSection[] = "Morvena-Vexa";

bool is_directory(const std::string& path) {
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// An empty dir becomes "/", the root folder, so default_install_dir tests for an empty folder
// before calling this.
std::string with_slash(std::string dir) {
    if (dir.empty() || !path_is_separator(dir.back())) dir += '/';
    return dir;
}

// Folder of the running executable.
std::string executable_dir() {
    // The error_code form reports failure without throwing; an unreadable link gives an empty
    // folder, which default_install_dir turns into "./".
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path().string();
}

// Installation folder of this build: the build folder's share/ folder while
// it exists, else the folder of the running executable.
std::string default_install_dir() {
#ifdef VEXA_SHARE_DIR
    if (is_directory(VEXA_SHARE_DIR)) return with_slash(VEXA_SHARE_DIR);
#endif
    const std::string dir = executable_dir();
    return dir.empty() ? std::string("./") : with_slash(dir);
}

// The user's own home as the system knows it (for the config folder).
std::string login_home() {
    // HOME wins over the password entry. The result may be empty, and unlike home_dir this ignores
    // ANALYSIS_HOME_D, so the place of the settings does not move with the data home.
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

// A relative XDG_CONFIG_HOME is ignored, since it would make the settings depend on the current
// folder. The result has no slash added, and is empty when no home is known.
std::string config_dir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/') return xdg;
    const std::string home = login_home();
    return home.empty() ? std::string() : home + "/.config";
}

// --- ini file ---------------------------------------------------------------

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Compares without regard to case. The casts to unsigned char are needed because tolower is
// undefined for negative char values other than EOF.
bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (std::tolower(ca) != std::tolower(cb)) return false;
    }
    return true;
}

// Lines of file; false when the file exists but cannot be read to its end
// (a missing file has no lines).
bool read_lines_checked(const std::string& file, std::vector<std::string>* lines) {
    lines->clear();
    std::ifstream in(file, std::ios::binary);
    // A failed open counts as success only when the path does not exist. This lets a first write
    // create the file, while an existing but unreadable one is reported.
    if (!in) return !exists(file);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines->push_back(line);
    }
    // getline ends the loop by setting the end and fail bits, which is normal; only the bad bit
    // means that reading broke off early.
    return !in.bad();
}

std::vector<std::string> read_lines(const std::string& file) {
    std::vector<std::string> lines;
    read_lines_checked(file, &lines);
    return lines;
}

// "[name]" lines open a section; returns the name or "" for other lines.
bool section_header(const std::string& line, std::string* name) {
    // Blanks around the brackets and around the name are dropped, and text after the first ']' is
    // ignored: " [ Abc ] x" gives "Abc". On false, name is left as it was.
    const std::string t = trim(line);
    if (t.size() < 2 || t.front() != '[') return false;
    const auto close = t.find(']');
    if (close == std::string::npos) return false;
    *name = trim(t.substr(1, close - 1));
    return true;
}

// The first matching key wins, and sections repeated under the same name are searched as if they
// were one. A read error looks the same as a missing key.
bool ini_read(const std::string& file, const char* section, const char* key, std::string* value) {
    bool in_section = false;
    for (const std::string& line : read_lines(file)) {
        std::string name;
        if (section_header(line, &name)) {
            in_section = same_name(name, section);
            continue;
        }
        if (!in_section) continue;
        // The split is at the first '=', so the value may hold more of them: "Key = a=b" gives the
        // key "Key" and the value "a=b".
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        if (same_name(trim(line.substr(0, eq)), key)) {
            *value = trim(line.substr(eq + 1));
            return true;
        }
    }
    return false;
}

// Lines of file without the section; *found tells whether it was there.
// False when the file exists but cannot be read: it must not be replaced.
bool lines_without_section(const std::string& file, const char* section, bool* found,
                           std::vector<std::string>* kept_lines) {
    std::vector<std::string>& kept = *kept_lines;
    kept.clear();
    // Lines before the first header are kept because skipping starts false. Each header sets it
    // anew, so every section of this name is dropped, up to the next header of another name.
    bool skipping = false;
    *found = false;
    std::vector<std::string> all;
    if (!read_lines_checked(file, &all)) return false;
    for (const std::string& line : all) {
        std::string name;
        if (section_header(line, &name)) {
            skipping = same_name(name, section);
            if (skipping) *found = true;
        }
        if (!skipping) kept.push_back(line);
    }
    return true;
}

// Replaces file by lines (a new file gets 0644 less the umask, an old one
// keeps its mode).
bool write_lines(const std::string& file, const std::vector<std::string>& lines) {
    const std::filesystem::path target(file);
    std::error_code ec;
    // Errors from creating the folder are not returned here; if the folder is still missing, the
    // replacement below fails and the caller gets false.
    if (target.has_parent_path() && !std::filesystem::exists(target.parent_path(), ec))
        std::filesystem::create_directories(target.parent_path(), ec);
    std::string text;
    // Every line gets a LF. As reading removed the CR of CR LF ends, a rewritten file has LF ends
    // throughout.
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return replace_file_atomically(file, text) == 0;
}

// True when value has no line end. A line end inside a name or value would be read back as a
// separate ini line, possibly as a new header or key.
bool value_is_clean(const char* value) {
    for (const char* p = value; *p; ++p)
        if (*p == '\n' || *p == '\r') return false;
    return true;
}

// --- caches -------------------------------------------------------------------

std::string g_ini_file;
bool g_ini_file_known = false;
char g_program_name[128] = "";
char g_user_name[128] = "";
char g_home_dir[260] = "";
char g_computer_name[48] = "";
char g_current_dir[260] = "";
std::string g_pdf_reader;
bool g_pdf_reader_known = false;
std::string g_browser;
bool g_browser_looked_up = false;

// An executable file of the given name in a folder of PATH, or "".
std::string find_in_path(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // The test is <= so that an empty last entry is seen too: "/a:/b:" has 6 characters and start
    // takes 0, 3 and 6, the last giving an empty entry. An empty entry means the current folder.
    while (start <= dirs.size()) {
        auto end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (dir.empty()) dir = ".";
        const std::string candidate = dir + "/" + program;
        // Folders usually carry the execute bit as well, so access alone would accept a folder
        // with the program's name.
        if (::access(candidate.c_str(), X_OK) == 0 && !is_directory(candidate)) return candidate;
        start = end + 1;
    }
    return {};
}

}  // namespace

// --- installation -------------------------------------------------------------

void install_paths_init(InstallPaths* record, const char* name) {
    if (!record) record = &g_install_paths;
    str_copy_n(record->name, name, sizeof record->name);
    char dir[128];
    // The default goes in first because read_registry leaves a buffer alone when its key is
    // missing; a ProgPath entry in the ini file replaces it.
    str_copy_n(dir, default_install_dir().c_str(), sizeof dir);
    read_registry(kInstallSection, dir, nullptr, nullptr, nullptr, 128);
    std::size_t len = std::strlen(dir);
    if (len == 0 || !path_is_separator(dir[len - 1])) {
        // There is room for the slash and the end zero up to a length of 126. At 127 the buffer is
        // full, and the last character gives way to the slash so that file names can still be
        // appended directly.
        if (len + 1 < sizeof dir) {
            dir[len] = '/';
            dir[len + 1] = '\0';
        } else {
            dir[len - 1] = '/';  // keep the separator within 127 characters
        }
    }
    str_copy_n(record->install_dir, dir, sizeof record->install_dir);
    str_copy_n(record->help_folder, "docu/help/", sizeof record->help_folder);
    str_copy_n(record->manual_folder, "docu/manual/", sizeof record->manual_folder);
    str_copy_n(record->example_folder, "example/", sizeof record->example_folder);
    str_copy_n(record->help_name, "help", sizeof record->help_name);
}

const char* install_dir(void) { return g_install_paths.install_dir; }

// The limit of 79 includes the end zero, so at most 78 characters are kept.
void build_date_set(const char* text) { str_copy_n(g_install_paths.build_date, text, 79); }

const char* build_date(void) { return g_install_paths.build_date; }

// The choice is made once and kept until registry_reset_cache, so later changes to the environment
// or newly created files have no effect before that. The returned pointer is into the cached
// string and ends with a reset.
const char* registry_ini_file(void) {
    if (!g_ini_file_known) {
        const char* env = std::getenv("KORVEL_REGISTRY_FILE");
        if (env && *env) {
            g_ini_file = env;
        } else {
            const std::string cfg = config_dir();
            const std::string user_file = cfg.empty() ? std::string() : cfg + "/korvel.ini";
            const std::string install_file = default_install_dir() + "korvel.ini";
            // An existing user file wins over the installed one. When neither exists the user file
            // is chosen, so that a first write creates it in the user's folder; without a config
            // folder the installed name remains.
            if (exists(user_file) || !exists(install_file))
                g_ini_file = user_file.empty() ? install_file : user_file;
            else
                g_ini_file = install_file;
        }
        g_ini_file_known = true;
    }
    return g_ini_file.c_str();
}

void read_registry(const char* section, char* prog_path, char* prog_name, char* win_name,
                   char* user, int size) {
    // The one size applies to each non-null buffer, so all of them must hold at least that many
    // bytes.
    if (!section || size <= 0) return;
    const std::string key_path = std::string("SOFTWARE\\Korvel\\") + section;
    log_message(kRegistryPrefix, key_path.c_str());
    // There is no registry on this platform: the ini file holds the settings.
    log_message(kRegistryPrefix, "RegOpenKeyEx failed");
    const std::string file = registry_ini_file();
    struct Output {
        char* buffer;
        const char* key;
    } outputs[] = {{prog_path, "ProgPath"}, {prog_name, "ProgName"}, {win_name, "WinName"},
                   {user, "User"}};
    // Outputs without an entry in the ini file keep their former contents, which callers use to
    // supply defaults.
    for (const Output& o : outputs) {
        if (!o.buffer) continue;
        std::string value;
        if (ini_read(file, section, o.key, &value))
            str_copy_n(o.buffer, value.c_str(), static_cast<std::size_t>(size));
    }
}

// Replaces the section whole and puts it at the end of the file. A null value leaves its key out,
// and other keys of the old section are not carried over. Returns 1 when written, else 0.
int registry_write_ini(const char* section, const char* prog_path, const char* prog_name,
                       const char* win_name, const char* user) {
    // A ']' is refused because section_header ends the name at the first one, so the section could
    // not be found again under its full name.
    if (!section || !*section || !value_is_clean(section) || std::strchr(section, ']'))
        return 0;
    const std::string file = registry_ini_file();
    bool found = false;
    std::vector<std::string> lines;
    // Stopping here keeps a file that could not be read from being replaced by the new section
    // alone.
    if (!lines_without_section(file, section, &found, &lines)) return 0;
    lines.push_back(std::string("[") + section + "]");
    const struct {
        const char* key;
        const char* value;
    } entries[] = {{"ProgPath", prog_path}, {"ProgName", prog_name}, {"WinName", win_name},
                   {"User", user}};
    for (const auto& e : entries) {
        if (!e.value) continue;
        // The new lines are still only in memory, so a refused value leaves the file as it was.
        if (!value_is_clean(e.value)) return 0;
        lines.push_back(std::string(e.key) + "=" + e.value);
    }
    return write_lines(file, lines) ? 1 : 0;
}

// On 0 the caller's value is unchanged. An entry that is present but empty returns 1 with an empty
// string.
int registry_read_value(const char* section, const char* key, std::string* value) {
    if (!section || !key || !value) return 0;
    std::string found;
    if (!ini_read(registry_ini_file(), section, key, &found)) return 0;
    *value = found;
    return 1;
}

void registry_delete_ini_section(const char* section) {
    if (!section || !*section) return;
    const std::string file = registry_ini_file();
    bool found = false;
    std::vector<std::string> lines;
    // Nothing is written when the section was not there, which also avoids creating a file just to
    // delete from it.
    if (lines_without_section(file, section, &found, &lines) && found) write_lines(file, lines);
}

// Makes the next calls look everything up again, including the choice of ini file. A reader given
// to pdf_reader_set is forgotten too. The program name and g_install_paths stay, so a changed
// ProgPath needs another install_paths_init.
void registry_reset_cache(void) {
    g_ini_file.clear();
    g_ini_file_known = false;
    g_user_name[0] = '\0';
    g_home_dir[0] = '\0';
    g_computer_name[0] = '\0';
    g_pdf_reader.clear();
    g_pdf_reader_known = false;
    g_browser.clear();
    g_browser_looked_up = false;
}

// --- program and data-set names -------------------------------------------------

void program_name_set(const char* name) { str_copy_n(g_program_name, name, sizeof g_program_name); }

const char* program_name_get(void) { return g_program_name; }

// Tries three ways in turn: the two folders above a marker file, spectrum_short_name, then the
// last path component. Returns -1 only for a missing output buffer or an empty path; a name too
// long for out is cut.
int dataset_name_from_path(const char* path, char* out, std::size_t out_size) {
    if (!out || out_size == 0) return -1;
    if (!path || !*path) {
        out[0] = '\0';
        return -1;
    }
    static const char* const kMarkers[] = {".ascii", "PeakList.csv", "Analysis.", "analysis.",
                                           "ANALYSIS."};
    // The markers are tried in list order, not by their position in the path, and the first one
    // found decides.
    for (const char* marker : kMarkers) {
        const char* hit = std::strstr(path, marker);
        if (!hit) continue;
        // Start of the component that holds the marker.
        std::size_t comp = static_cast<std::size_t>(hit - path);
        while (comp > 0 && !path_is_separator(path[comp - 1])) --comp;
        // Example: in "/data/exp/10/Analysis.txt" the component starts at 13, and dropping the
        // separator gives dir_end 12. The two steps back move start to 10 and then to 6, so the
        // name is "exp/10". With a single folder above, that folder alone is the name.
        std::size_t dir_end = comp;  // end of the two folders before it
        while (dir_end > 0 && path_is_separator(path[dir_end - 1])) --dir_end;
        std::size_t start = dir_end;
        for (int dirs = 0; dirs < 2; ++dirs) {
            while (start > 0 && path_is_separator(path[start - 1])) --start;
            while (start > 0 && !path_is_separator(path[start - 1])) --start;
        }
        while (start < dir_end && path_is_separator(path[start])) ++start;
        // Leaves the marker loop altogether, so a bare "Analysis.txt" goes on to the two other
        // ways.
        if (start >= dir_end) break;  // no folder before it
        const std::string name(path + start, path + dir_end);
        str_copy_n(out, name.c_str(), out_size);
        return 0;
    }
    char short_name[192];
    if (spectrum_short_name(path, short_name) == 0) {
        str_copy_n(out, short_name, out_size);
        return 0;
    }
    // Last component, trailing separators ignored.
    std::string p(path);
    while (p.size() > 1 && path_is_separator(p.back())) p.pop_back();
    // For "/a/b/" p is now "/a/b" and cut moves from 4 to 3, giving "b". The path "/" keeps its
    // one character and gives an empty name.
    std::size_t cut = p.size();
    while (cut > 0 && !path_is_separator(p[cut - 1])) --cut;
    str_copy_n(out, p.c_str() + cut, out_size);
    return 0;
}

// --- user environment -----------------------------------------------------------

const char* user_name(void) {
    // An empty buffer means not yet known, so when all three sources fail the next call tries
    // again. The account of the effective user goes before the environment variables.
    if (!g_user_name[0]) {
        if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name && *pw->pw_name) {
            str_copy_n(g_user_name, pw->pw_name, sizeof g_user_name);
        } else if (const char* env = std::getenv("USER"); env && *env) {
            str_copy_n(g_user_name, env, sizeof g_user_name);
        } else if (const char* log = std::getenv("LOGNAME"); log && *log) {
            str_copy_n(g_user_name, log, sizeof g_user_name);
        }
    }
    return g_user_name;
}

// Takes the first usable source and keeps it until a reset. A folder too long for the buffer is
// passed over rather than cut, because a cut path would name a different folder.
const char* home_dir(void) {
    if (g_home_dir[0]) return g_home_dir;
    if (const char* env = std::getenv("ANALYSIS_HOME_D"); env && *env) {
        std::string dir = env;
        // A folder named by ANALYSIS_HOME_D is created when missing; if that fails, the
        // is_directory test below moves on to the next source.
        if (!exists(dir)) io_make_dirs(dir.c_str(), io_default_mode());
        if (is_directory(dir) && dir.size() < sizeof g_home_dir) {
            str_copy_n(g_home_dir, dir.c_str(), sizeof g_home_dir);
            return g_home_dir;
        }
    }
    {
        const char* drive = std::getenv("HOMEDRIVE");
        const char* path = std::getenv("HOMEPATH");
        if (drive && *drive && path && *path) {
            // The two parts are joined without adding a separator, and the result is not tested
            // for existence.
            const std::string dir = std::string(drive) + path;
            if (dir.size() < sizeof g_home_dir) {
                str_copy_n(g_home_dir, dir.c_str(), sizeof g_home_dir);
                return g_home_dir;
            }
        }
    }
    if (const char* home = std::getenv("HOME"); home && *home && std::strlen(home) < sizeof g_home_dir) {
        str_copy_n(g_home_dir, home, sizeof g_home_dir);
        return g_home_dir;
    }
    str_copy_n(g_home_dir, "/tmp", sizeof g_home_dir);
    return g_home_dir;
}

const char* computer_name(void) {
    if (!g_computer_name[0]) {
        char host[256] = "";
        if (::gethostname(host, sizeof host - 1) == 0) {
            // gethostname may leave out the end zero when it cuts a long name, so it is set here.
            // The cached copy keeps at most 47 characters.
            host[sizeof host - 1] = '\0';
            str_copy_n(g_computer_name, host, sizeof g_computer_name);
        }
    }
    return g_computer_name;
}

const char* current_dir(void) {
    // Asked anew on each call, since the program may change folders; each call overwrites the text
    // returned before. A folder that is gone or a path that does not fit gives an empty string.
    if (!::getcwd(g_current_dir, sizeof g_current_dir)) g_current_dir[0] = '\0';
    return g_current_dir;
}

// --- external programs -------------------------------------------------------------

int pdf_reader_find(void) {
    if (!g_pdf_reader_known) {
        g_pdf_reader = find_in_path("xdg-open");
        // Only a success is remembered: a missing opener is searched for again on the next call,
        // so one installed meanwhile is found.
        g_pdf_reader_known = !g_pdf_reader.empty();
    }
    return g_pdf_reader_known ? 1 : 0;
}

// A null or empty path keeps the present reader. The path is not tested here but in pdf_open.
void pdf_reader_set(const char* path) {
    if (!path || !*path) return;
    g_pdf_reader = path;
    g_pdf_reader_known = true;
}

// Returns null when the reader was started, else a message for the user.
const char* pdf_open(const char* file) {
    if (!pdf_reader_find()) return "Acrobat reader not found";
    if (!file) file = "";
    // A reader that cannot be run is reported, not taken as started.
    if (::access(g_pdf_reader.c_str(), X_OK) != 0 || process_start_detached({g_pdf_reader, file}) != 0)
        return "the PDF reader could not be started";
    return nullptr;
}

const char* html_browser_path(void) {
    // Unlike the PDF reader, a failed search is remembered too, so the result may stay empty until
    // registry_reset_cache. A browser named in the ini file is taken without testing that it
    // exists.
    if (!g_browser_looked_up) {
        // The ini file may name the browser; else the desktop's URL opener.
        std::string named;
        if (ini_read(registry_ini_file(), kInstallSection, "HtmlBrowser", &named) && !named.empty())
            g_browser = named;
        else
            g_browser = find_in_path("xdg-open");
        g_browser_looked_up = true;
    }
    return g_browser.c_str();
}

void url_open(const char* url) {
    if (!url || !*url) return;
    // The copy is independent of the cached string. With no browser found the call does nothing,
    // and a failed start is not reported to the caller.
    const std::string browser = html_browser_path();
    if (browser.empty()) return;
    process_start_detached({browser, url});
}
