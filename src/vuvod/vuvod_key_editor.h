#pragma once
// The user-key editor: the key definitions of spectra bases or data
// projects in the key form, for a key search or for assigning key values.
#include <string>
#include <vector>

struct ProjectSelection;

// bases: null-ended root folders; list_kind 1 bases, 2 projects. The keys in
// use come back as names ("KEY_...") and values; any_match (may be null)
// offers the AND/OR choice; allow_new offers the definition of a new key;
// default_value (may be null) is offered among every key's values. 1
// confirmed (also with nothing to edit), 0 cancelled or a new key name
// refused.
int edit_spectrum_user_keys(const char* const* bases, std::vector<std::string>* names,
                            std::vector<std::string>* values, int* any_match, int allow_new,
                            const char* default_value, int list_kind);
// Replaces the run of edit_spectrum_user_keys (null: the form of this module) and returns the
// one before; tests of the commands that call it use it.
using UserKeyEditRun = int (*)(const char* const* bases, std::vector<std::string>* names,
                               std::vector<std::string>* values, int* any_match, int allow_new,
                               const char* default_value, int list_kind);
UserKeyEditRun edit_spectrum_user_keys_set_run(UserKeyEditRun run);

// The key search over the marked projects of selection: its key names,
// values, count and AND/OR choice are set (the texts stay valid until the
// next call). 1 confirmed, 0 cancelled.
int project_key_editor(ProjectSelection* selection);
// 1 when the key part of a contents line passes the selection's keys.
int project_user_keys_match(const char* line, const ProjectSelection* selection);
