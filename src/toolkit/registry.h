#pragma once
// Installation paths, installation settings (ini file) and user environment.
#include <cstddef>
#include <string>

struct InstallPaths {
    char name[128];            // program path as started
    char install_dir[128];     // installation folder, ends with a separator
    char help_folder[40];      // "docu/help/"
    char manual_folder[40];    // "docu/manual/"
    char example_folder[40];   // "example/"
    char help_name[120];       // "help"
    char build_date[80];       // build time stamp as text
};

// The one record filled at start-up.
extern InstallPaths g_install_paths;

// Fills record; the installation folder comes from the "Morvena-Vexa"
// section (ProgPath), else the folder of this installation.
void install_paths_init(InstallPaths* record, const char* name);
const char* install_dir(void);
void build_date_set(const char* text);
const char* build_date(void);
// The time this program was built, as "Sun Oct 11 08:55:05 2009" (the
// build writes it into a file of its own).
extern const char kBuildDate[];

// Installation settings of one section: fills each non-null output (at most
// size-1 characters); a key missing from the ini file leaves its output as it was.
void read_registry(const char* section, char* prog_path, char* prog_name,
                   char* win_name, char* user, int size);
// Replaces the section in the ini file; 1 on success, 0 when a write fails.
int registry_write_ini(const char* section, const char* prog_path,
                       const char* prog_name, const char* win_name,
                       const char* user);
void registry_delete_ini_section(const char* section);
// One setting of the ini file: 1 with value filled, 0 when the section or
// the key is missing (value unchanged).
int registry_read_value(const char* section, const char* key, std::string* value);
// The ini file's path (looked up once).
const char* registry_ini_file(void);
// Forgets the looked-up ini file and the cached user environment, so that
// the next use looks them up again.
void registry_reset_cache(void);

// Application name of the running tool.
void program_name_set(const char* name);
const char* program_name_get(void);

// Short display name of a data set; 0 on success, -1 for a null or empty path.
int dataset_name_from_path(const char* path, char* out, std::size_t out_size);

// User environment (static buffers, filled on first use).
const char* user_name(void);
const char* home_dir(void);
const char* computer_name(void);
const char* current_dir(void);

// External programs.
int pdf_reader_find(void);                 // 1 when a reader is known
void pdf_reader_set(const char* path);
const char* pdf_open(const char* file);    // null on success, else a message text
// The web browser: the ini file's "HtmlBrowser" of the installation
// section, else xdg-open from PATH; "" when there is none.
const char* html_browser_path(void);
void url_open(const char* url);
