#pragma once
// The data-project commands of the File menu and the key commands shared by
// spectra bases and projects: create, remove, add and remove data, add,
// rename and remove user-defined keys.
#include <string>
#include <vector>

struct ProjectSelection;

// The marked folders of a project selection, in slot order.
std::vector<std::string> project_marked_folders(const ProjectSelection* selection);

// folder null: asked (setting "project_name"). 0, or -1 when cancelled or
// refused.
int project_create(const char* folder);
int project_remove();
int project_add_data();
int project_remove_data();
int project_add_user_key();
int project_rename_user_key();
int project_remove_user_key();

// Renames a key over every folder (kind 1 bases, 2 projects), asking which
// and the new name. 0, or -1 when a folder has no keys or a form was
// cancelled.
int user_key_rename_command(const std::vector<std::string>& folders, int kind);
// Removes a key from every folder after confirmation; with remove_all
// every key of each folder goes without questions. 0 or -1.
int user_key_remove_command(const std::vector<std::string>& folders, int kind, int remove_all);

// Merges the keys into the user_keys file of every spectrum of the base's
// contents on the worker threads: the number of spectra not updated.
int vuvod_add_keys_to_all(const char* base, const std::vector<std::string>& names,
                          const std::vector<std::string>& values);

struct VuvodSelection;

// Adds keys to spectra of spectra bases: the paths are cut into runs of
// consecutive spectra of one base; per run whose base exists the key form
// edits names and values, every spectrum of the run gets them and the
// base's contents get the keys. The number of bases updated, -1 when a key
// form was cancelled.
int vuvod_add_keys_to_paths(const std::vector<std::string>& paths);
// The spectra-base key commands over the user's selection: add (spectra
// chosen from the marked bases), rename and remove. 0 or -1.
int vuvod_add_user_key_command();
int vuvod_rename_user_key_command();
int vuvod_remove_user_key_command();
