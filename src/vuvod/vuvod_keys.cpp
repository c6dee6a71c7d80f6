/*
 * Carries user keys from the file beside a spectrum's data into that spectrum's contents line and
 * into the key definitions of its base or project. contents_apply_keys does this for a whole list:
 * it reads the keys of each listed spectrum, rebuilds the line and collects names and values for
 * write_key_values. key_change_all edits the spectrum files first and then runs that pass, so
 * these files are the source the other two follow. Nothing is held in memory between calls, and
 * each text is rewritten whole through keys_replace. The remainder keeps the session's project
 * choice and lists the registered projects.
 */
#include "vuvod/vuvod_keys.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "data/fb_lib.h"
#include "data/vuvod_records.h"
#include "platform/file_replace.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/settings_store.h"
#include "vuvod/vuvod_lib.h"
#include "vuvod/vuvod_pending.h"
#include "vuvod/vuvod_reg.h"

namespace {

// Characters of a line that read_user_keys_file and contents_apply_keys look at; what follows is
// cut off before any parsing.
constexpr std::size_t kKeysLineMax = 1471;

// Reads a text file line by line, dropping LF and a trailing CR.
bool keys_read_lines(const std::string& path, std::vector<std::string>* lines) {
    // Binary mode hands CR through on every platform, so the test below treats files with either
    // line end alike.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    // A last line without LF is still delivered, and a file that ends in LF gives no extra empty
    // line. Lines are appended, so the caller passes an empty vector.
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines->push_back(std::move(line));
    }
    return true;
}

// Folds every failure into -1. The mode asked for a new file lets other users read it but only its
// owner write it.
int keys_replace(const std::string& path, const std::string& text) {
    ReplaceOptions options;
    options.new_file_mode = 0644;
    return replace_file_atomically(path, text, options) == 0 ? 0 : -1;
}

// size counts the terminator of a buffer, so at most size - 1 characters stay: with 128, a name of
// 130 characters is cut to 127. size must be at least 1, or the subtraction wraps round.
std::string keys_cut(std::string_view text, std::size_t size) {
    return std::string(text.substr(0, std::min(text.size(), size - 1)));
}

// Key part of a line as "name=value;" pairs.
std::string keys_part(const std::vector<std::string>& names, const std::vector<std::string>& values) {
    std::string part;
    // The shorter list ends the loop. The last pair gets its ';' too: KEY_A=1 and KEY_B=2 give
    // "KEY_A=1;KEY_B=2;".
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
        part += names[i] + "=" + values[i] + ";";
    return part;
}

// The full data path of a contents line (its key part cut): a base's
// "./..." lines lie below the base, a project's lines are full paths.
std::string keys_full_path(const char* folder, const std::string& line, int kind) {
    // Only the leading '.' is dropped for a base: "/data/b" and "./ref/c/e/1r" give
    // "/data/b/ref/c/e/1r". line must not be empty, because substr(1) would throw; both callers
    // skip empty lines first.
    return kind == kContentsKindProject ? line : std::string(folder) + line.substr(1);
}

}  // namespace

// Swaps the file name for user_keys and keeps the folder with its separator: "/d/10/pdata/1/1r"
// gives "/d/10/pdata/1/user_keys", and a bare "1r" gives "user_keys". After a -1 a non-null out is
// empty.
int user_keys_path(const char* data_path, std::string* out) {
    if (out) out->clear();
    if (!data_path || !out) return -1;
    const std::string_view path(data_path);
    const std::size_t slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto is_r = [](char c) { return c == 'r' || c == 'R'; };
    // Only the file name is lowered for the comparison, so want has to be given in lower case.
    const auto same = [&](std::string_view want) {
        return name.size() == want.size() && std::equal(name.begin(), name.end(), want.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == b;
               });
    };
    // The middle character of a three-character name is left open, so 2rr and 2ir both pass.
    const bool known = same("1r.cpr") || same("arr.cpr") || (name.size() == 2 && name[0] == '1' && is_r(name[1])) ||
                       (name.size() == 3 && name[0] == '2' && is_r(name[2]));
    if (!known) return -1;
    *out = std::string(path.substr(0, path.size() - name.size())) + "user_keys";
    return 0;
}

// Takes at most one pair from a line. The name starts where prefix is found, not at the start of
// the line, and runs to the first '='; the value runs on to the next ';'. So "  KEY_A=x=y; z"
// gives KEY_A and "x=y". Without '=' the whole rest is the name and the value is empty. Repeated
// names are all returned, in file order.
int read_user_keys_file(const char* path, const char* prefix, std::vector<std::string>* names,
                        std::vector<std::string>* values) {
    if (names) names->clear();
    if (values) values->clear();
    if (!path || !names || !values) return 0;
    const std::string_view key = prefix ? prefix : "KEY_";
    std::vector<std::string> lines;
    if (!keys_read_lines(path, &lines)) return 0;
    for (std::string_view line : lines) {
        line = line.substr(0, std::min(line.size(), kKeysLineMax));
        const std::size_t at = line.find(key);
        // An empty prefix would be found at the start of every line, so it is taken to match
        // nothing.
        if (key.empty() || at == std::string_view::npos) continue;
        const std::string_view rest = line.substr(at);
        const std::size_t eq = rest.find('=');
        const std::string_view name = rest.substr(0, eq);
        std::string_view value = eq == std::string_view::npos ? std::string_view{} : rest.substr(eq + 1);
        value = value.substr(0, value.find(';'));
        names->push_back(keys_cut(name, kUserKeyNameSize));
        values->push_back(keys_cut(value, kUserKeyValueSize));
    }
    return static_cast<int>(names->size());
}

// Mode "a" rewrites the whole file as well, old pairs first and the given ones after them. A given
// name with an empty value removes its key, because it displaces the old pair and is then left out
// itself: KEY_A=1 and KEY_B=2 merged with an empty KEY_B leave only KEY_A=1.
int write_user_keys_file(const char* path, const char* mode, const std::vector<std::string>& names,
                         const std::vector<std::string>& values) {
    if (!path || !mode) return -1;
    std::vector<std::string> out_names, out_values;
    if (mode[0] == 'a') {
        std::vector<std::string> old_names, old_values;
        read_user_keys_file(path, nullptr, &old_names, &old_values);
        for (std::size_t i = 0; i < old_names.size(); ++i) {
            // Of a name repeated in the file only the last pair is carried over, so the later
            // entry wins.
            const auto later = std::find(old_names.begin() + static_cast<long>(i) + 1, old_names.end(), old_names[i]);
            if (later != old_names.end()) continue;
            // Names the caller gives are left to the next loop; otherwise old and new value would
            // both stand in the file.
            if (std::find(names.begin(), names.end(), old_names[i]) != names.end()) continue;
            out_names.push_back(old_names[i]);
            out_values.push_back(old_values[i]);
        }
    }
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
        out_names.push_back(names[i]);
        out_values.push_back(values[i]);
    }
    std::string text;
    // Dropping pairs with an empty part is what makes removal work: key_change_all blanks the
    // name, a merge blanks the value.
    for (std::size_t i = 0; i < out_names.size(); ++i)
        if (!out_names[i].empty() && !out_values[i].empty()) text += out_names[i] + "=" + out_values[i] + ";\n";
    return keys_replace(path, text);
}

int vuvod_spectrum_set_keys(const char* data_path, const std::vector<std::string>& names,
                            const std::vector<std::string>& values) {
    std::string path;
    if (user_keys_path(data_path, &path) != 0) return -1;
    return write_user_keys_file(path.c_str(), "a", names, values);
}

// A non-empty path wins over the one in header. No usable path gives 0 with both lists empty, the
// same result as a spectrum without keys.
int get_spectrum_user_keys(const SpectrumHeader* header, const char* path, std::vector<std::string>* keys,
                           std::vector<std::string>* values) {
    if (keys) keys->clear();
    if (values) values->clear();
    std::string data_path;
    // The length of header->path is bounded by its array, so a path that fills it without a
    // terminator is not read past the end.
    if (path && *path) data_path = path;
    else if (header) data_path.assign(header->path, ::strnlen(header->path, sizeof header->path));
    std::string file;
    if (data_path.empty() || user_keys_path(data_path.c_str(), &file) != 0) return 0;
    return read_user_keys_file(file.c_str(), nullptr, keys, values);
}

// Everything after the first ";KEY_" counts as pairs, and later names need not start with KEY_.
// "./ref/c/e/1r;KEY_A=1;KEY_B=2;" gives two pairs; the text is empty after the final ';', which
// ends the loop.
int parse_contents_keys(const char* line, std::vector<std::string>* names, std::vector<std::string>* values) {
    if (names) names->clear();
    if (values) values->clear();
    if (!line || !names || !values) return 0;
    std::string_view text(line);
    const std::size_t at = text.find(";KEY_");
    if (at == std::string_view::npos) return 0;
    // Skips just the ';' of the marker, so the first name keeps its KEY_.
    text = text.substr(at + 1);
    while (!text.empty()) {
        const std::size_t end = text.find(';');
        const std::string_view pair = text.substr(0, end);
        const std::size_t eq = pair.find('=');
        // Pieces without '=' and the empty piece between two ';' are passed over and not counted.
        if (!pair.empty() && eq != std::string_view::npos) {
            names->push_back(keys_cut(pair.substr(0, eq), kUserKeyNameSize));
            values->push_back(keys_cut(pair.substr(eq + 1), kUserKeyValueSize));
        }
        if (end == std::string_view::npos) break;
        text = text.substr(end + 1);
    }
    return static_cast<int>(names->size());
}

// A project's folder is used as a plain prefix with no separator added, so it has to end in one; a
// base gets its '/' here.
std::string key_values_path(const char* folder, int kind) {
    const std::string base = folder ? folder : "";
    return kind == kContentsKindProject ? base + "project.user_keys_values" : base + "/vuvod.user_keys_values";
}

// Once the key limit is reached, new names are ignored while known ones still take values. The
// value limit applies to each key by itself.
void user_key_values_add(std::vector<UserKeyValues>* records, const std::string& name, const std::string& value) {
    if (!records || name.empty()) return;
    auto it = std::find_if(records->begin(), records->end(), [&](const UserKeyValues& r) { return r.name == name; });
    if (it == records->end()) {
        if (static_cast<int>(records->size()) >= kUserKeyMaxKeys) return;
        records->push_back({name, {}});
        // push_back may move the records and invalidate the iterator, so it is taken afresh.
        it = records->end() - 1;
    }
    if (static_cast<int>(it->values.size()) >= kUserKeyMaxValues) return;
    if (std::find(it->values.begin(), it->values.end(), value) == it->values.end()) it->values.push_back(value);
}

// Reads the blocks that write_key_values writes: a USER_KEY_NAME= line, a VALUES line, one value
// per line and END. Lines outside a block are ignored, and a new name line starts the next block
// even when END is absent.
int read_key_values(const char* folder, std::vector<UserKeyValues>* records, int kind) {
    if (!records) return 0;
    records->clear();
    std::vector<std::string> lines;
    if (!folder || !keys_read_lines(key_values_path(folder, kind), &lines)) return 0;
    bool in_block = false;
    for (std::string& line : lines) {
        if (line.size() > 127) line.resize(127);
        const std::size_t at = line.find("USER_KEY_NAME=");
        if (at != std::string::npos) {
            if (static_cast<int>(records->size()) >= kUserKeyMaxKeys) break;
            // 14 is the length of "USER_KEY_NAME=". The record is added before in_block is set, so
            // records->back() below has an element to refer to.
            records->push_back({keys_cut(std::string_view(line).substr(at + 14), kUserKeyNameSize), {}});
            in_block = true;
        } else if (!in_block || line.find("VALUES") != std::string::npos) {
            continue;
        } else if (line == "END") {
            in_block = false;
        } else if (static_cast<int>(records->back().values.size()) < kUserKeyMaxValues) {
            records->back().values.push_back(line);
        }
    }
    return static_cast<int>(records->size());
}

int write_key_values(const char* folder, const std::vector<UserKeyValues>& records, int kind) {
    if (!folder) return -1;
    const std::string path = key_values_path(folder, kind);
    if (records.empty()) {
        // The result is not looked at, since a definitions file that was not there leaves the same
        // state.
        std::remove(path.c_str());
        return 0;
    }
    std::string text;
    for (const UserKeyValues& record : records) {
        text += "USER_KEY_NAME=" + record.name + "\nVALUES\n";
        for (const std::string& value : record.values) text += value + "\n";
        text += "END\n";
    }
    if (keys_replace(path, text) != 0) {
        msg_info("Error while adding user keys & values to file");
        return -1;
    }
    return 0;
}

// records starts empty instead of from the existing definitions, so values no listed spectrum uses
// any more disappear. The contents file is replaced first; if that fails, the definitions stay as
// they were.
int contents_apply_keys(const char* folder, int strip_first, int kind) {
    if (!folder || !*folder) return -1;
    const std::string contents = vuvod_contents_path(folder, kind);
    std::vector<std::string> lines;
    if (!keys_read_lines(contents, &lines)) {
        file_error("Error while adding user keys to contents file", contents.c_str());
        return -1;
    }
    std::vector<UserKeyValues> records;
    std::string text;
    int too_long = 0;
    show_progress("updating keys", 0, static_cast<int>(lines.size()));
    for (std::string& line : lines) {
        if (line.size() > kKeysLineMax) line.resize(kKeysLineMax);
        // The old key part has to go before the path is formed, because user_keys_path compares
        // the exact file name and would not recognise "1r;KEY_A=1;".
        if (strip_first) {
            const std::size_t at = line.find(";KEY_");
            if (at != std::string::npos) line.resize(at);
        }
        if (line.empty()) continue;
        const std::string full = keys_full_path(folder, line, kind);
        std::string keys_file;
        // A path too long for the readers keeps its line, without keys;
        // the warning counts the spectra whose keys are left out.
        const bool keys_known = user_keys_path(full.c_str(), &keys_file) == 0;
        // A full path of 179 characters still gets its keys, one of 180 does not.
        if (full.size() >= kKeyPassPathLimit || !keys_known) {
            std::error_code error;
            // Only spectra that have a user_keys file are counted, as the others lose nothing. The
            // error_code form of exists reports a file system error without throwing, so the pass
            // goes on.
            if (keys_known && std::filesystem::exists(keys_file, error)) ++too_long;
            text += line + "\n";
            continue;
        }
        std::vector<std::string> names, values;
        read_user_keys_file(keys_file.c_str(), nullptr, &names, &values);
        // The ';' put in front forms the ";KEY_" marker by which the key part is found and
        // stripped later. A spectrum without keys keeps a bare line.
        if (!names.empty()) line += ";" + keys_part(names, values);
        for (std::size_t i = 0; i < names.size(); ++i) user_key_values_add(&records, names[i], values[i]);
        text += line + "\n";
    }
    show_progress("", 1, 1);
    if (keys_replace(contents, text) != 0) {
        file_error("Error creating tmp file", contents.c_str());
        return -1;
    }
    if (too_long > 0) {
        char message[160];
        std::snprintf(message, sizeof message, "Warning: %d spectra names too long\nno user keys added to them",
                      too_long);
        msg_info(message);
    }
    return write_key_values(folder, records, kind);
}

// The given keys replace the entry's whole key part, and an empty list leaves it without one. Only
// the first matching line is changed. No match also gives 0, with the key definitions left alone.
int contents_set_entry_keys(const char* base, const char* compound, const char* experiment,
                            const std::vector<std::string>& names, const std::vector<std::string>& values) {
    if (!base || !compound || !experiment) return -1;
    const std::string contents = vuvod_contents_path(base, kContentsKindBase);
    std::vector<std::string> lines;
    if (!keys_read_lines(contents, &lines)) {
        char message[kVuvodNameSize + 64];
        std::snprintf(message, sizeof message, "Error ! cannot open contents file for %s", base);
        msg_info(message);
        return -1;
    }
    std::string text;
    bool done = false;
    for (std::string& line : lines) {
        // Compound and experiment: the first two tokens after "./ref".
        std::vector<std::string_view> tokens;
        // "./ref" has five characters: "./ref/cmp/exp/1r" leaves "/cmp/exp/1r", whose empty first
        // piece is skipped because cut is 0. The tokens are then cmp and exp.
        std::string_view rest = line.size() > 5 ? std::string_view(line).substr(5) : std::string_view{};
        while (tokens.size() < 2 && !rest.empty()) {
            const std::size_t cut = rest.find_first_of("/\\");
            if (cut != 0) tokens.push_back(rest.substr(0, cut));
            if (cut == std::string_view::npos) break;
            rest = rest.substr(cut + 1);
        }
        if (tokens.empty()) continue;
        // The experiment may be followed directly by its keys, as in "exp;KEY_A=1;", so it is
        // compared up to the ';'. The tokens are views into line and must not be used once line is
        // changed below.
        if (!done && tokens.size() == 2 && tokens[0] == compound && tokens[1].substr(0, tokens[1].find(';')) == experiment) {
            const std::size_t at = line.find(";KEY_");
            if (at != std::string::npos) line.resize(at);
            if (!names.empty()) line += ";" + keys_part(names, values);
            done = true;
        }
        text += line + "\n";
    }
    if (keys_replace(contents, text) != 0) return -1;
    if (!done) return 0;
    // Loads the existing definitions and only adds to them, because other spectra may use the
    // rest. A value replaced here stays listed until contents_apply_keys rebuilds the set.
    std::vector<UserKeyValues> records;
    read_key_values(base, &records, kContentsKindBase);
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) user_key_values_add(&records, names[i], values[i]);
    return write_key_values(base, records, kContentsKindBase);
}

// '=' and ';' separate names and values in the files: a key called KEY_A=B would be read back as
// KEY_A.
int vuvod_key_name_check(const char* name) {
    if (vuvod_name_check(name) != 0) return 1;
    return std::strpbrk(name, "=;") ? 1 : 0;
}

// Changes the spectrum files first, since the closing pass takes its keys from them. Any mode
// other than 1 removes the key. Renaming a key to itself returns 0 before a file is touched.
int key_change_all(const char* folder, const char* key, const char* new_name, int mode, int kind) {
    if (!folder || !key || !*key) return -1;
    if (mode == 1 && (!new_name || vuvod_key_name_check(new_name) != 0)) return -1;
    if (mode == 1 && std::strcmp(key, new_name) == 0) return 0;
    const std::string contents = vuvod_contents_path(folder, kind);
    std::vector<std::string> lines;
    if (!keys_read_lines(contents, &lines)) {
        file_error("Error while adding user keys to contents file", contents.c_str());
        return -1;
    }
    for (std::string& line : lines) {
        // A quick filter that spares opening the files of other spectra. It may hit too much, as
        // KEY_A is also found in KEY_AB; the exact comparison of names below decides.
        if (line.find(key) == std::string::npos) continue;
        const std::size_t at = line.find(";KEY_");
        if (at != std::string::npos) line.resize(at);
        if (line.empty()) continue;
        const std::string full = keys_full_path(folder, line, kind);
        std::string keys_file;
        if (full.size() >= kKeyPassPathLimit || user_keys_path(full.c_str(), &keys_file) != 0) continue;
        std::vector<std::string> names, values;
        if (read_user_keys_file(keys_file.c_str(), nullptr, &names, &values) <= 0) continue;
        for (std::string& name : names)
            if (name == key) name = mode == 1 ? new_name : "";
        // Mode "w" is needed here: a merge would read the old pair from the file and put it back.
        write_user_keys_file(keys_file.c_str(), "w", names, values);
    }
    // strip_first is 1 because the contents lines still carry the old key.
    return contents_apply_keys(folder, 1, kind);
}

// Line one holds a mark per project slot, line two four numbers, line three the title text. A
// missing file is no error and leaves the cleared choice; numbers missing from line two keep their
// cleared values.
int project_defaults_load(ProjectSelection* selection) {
    if (!selection) return -1;
    *selection = ProjectSelection{};
    char path[512];
    if (session_file_path(path, sizeof path, "project_defaults") != 0) return 0;
    std::vector<std::string> lines;
    if (!keys_read_lines(path, &lines) || lines.empty()) return 0;
    const std::string& marks = lines[0];
    // Stops at the end of the marks or at either limit, so a longer line cannot write past the
    // slots.
    for (std::size_t i = 0; i < marks.size() && i < 127 && i < static_cast<std::size_t>(kVuvodSlots); ++i)
        if (marks[i] == '1') selection->selected[i] = 1;
    if (lines.size() > 1)
        std::sscanf(lines[1].c_str(), "%d %d %d %d", &selection->evaluateKeys, &selection->evaluateTitle,
                    &selection->keysAnyMatch, &selection->caseSensitive);
    if (lines.size() > 2) {
        const std::string title = keys_cut(lines[2], sizeof selection->titleText);
        std::memcpy(selection->titleText, title.c_str(), title.size() + 1);
    }
    return 0;
}

// The order of the four numbers must match the sscanf in project_defaults_load. The title comes
// last, bounded by its array in case it has no terminator.
int project_defaults_save(const ProjectSelection* selection) {
    if (!selection) return -1;
    char path[512];
    if (session_file_path(path, sizeof path, "project_defaults") != 0) return -1;
    std::string text;
    for (int i = 0; i < kVuvodSlots; ++i) text += selection->selected[i] ? '1' : '0';
    char line[64];
    std::snprintf(line, sizeof line, "\n%d %d %d %d", selection->evaluateKeys, selection->evaluateTitle,
                  selection->keysAnyMatch, selection->caseSensitive);
    text += line;
    text += "\n";
    text.append(selection->titleText, ::strnlen(selection->titleText, sizeof selection->titleText));
    return keys_replace(path, text);
}

// An empty file gives 0, which project_info_text tells apart from the -1 of an unreadable one.
// Lines are cut to fit a buffer of kVuvodNameSize.
int project_contents_read(const char* project, std::vector<std::string>* lines) {
    if (lines) lines->clear();
    if (!project || !lines) return -1;
    if (!keys_read_lines(vuvod_contents_path(project, kContentsKindProject), lines)) return -1;
    for (std::string& line : *lines)
        if (line.size() > kVuvodNameSize - 1) line.resize(kVuvodNameSize - 1);
    return static_cast<int>(lines->size());
}

// Replaces the whole list, so a line keeps its key part only when paths carries it.
int project_contents_write(const char* project, const std::vector<std::string>& paths) {
    if (!project) return -1;
    std::string text;
    for (const std::string& path : paths) text += path + "\n";
    return keys_replace(vuvod_contents_path(project, kContentsKindProject), text);
}

std::string project_info_text(const std::vector<std::string>& projects) {
    char line[kVuvodNameSize + 64];
    std::snprintf(line, sizeof line, "Number of registered projects: %d\n\n", static_cast<int>(projects.size()));
    std::string text = line;
    // Entries and counts are kept from the first loop, so the summary and the detailed listing
    // show the same reading of each file.
    std::vector<std::vector<std::string>> entries(projects.size());
    std::vector<int> counts(projects.size());
    for (std::size_t i = 0; i < projects.size(); ++i) {
        counts[i] = project_contents_read(projects[i].c_str(), &entries[i]);
        if (counts[i] < 0)
            std::snprintf(line, sizeof line, "%s (no contents description available)\n", projects[i].c_str());
        else
            std::snprintf(line, sizeof line, "%s (%d entries)\n", projects[i].c_str(), counts[i]);
        text += line;
    }
    text += "\nDetailed listing\n";
    for (std::size_t i = 0; i < projects.size(); ++i) {
        if (counts[i] < 0) continue;
        std::snprintf(line, sizeof line, "\n%s (%d entries)\n", projects[i].c_str(), counts[i]);
        text += line;
        // Entries are appended directly rather than through line, so its size does not shorten
        // them.
        for (const std::string& entry : entries[i]) text += entry + "\n";
    }
    return text;
}

int project_info() {
    // The extra element leaves room for a null after the last name. The names are kept in buffer,
    // so both must live until the copies in projects are made.
    std::vector<char*> names(kVuvodRegSlotCount + 1, nullptr);
    std::vector<char> buffer(static_cast<std::size_t>(kVuvodRegSlotCount) * kVuvodRegNameSize, '\0');
    const int count = vuvod_reg_list_projects(names.data(), buffer.data());
    if (count <= 0) {
        msg_info("No registered projects found");
        return -1;
    }
    std::vector<std::string> projects;
    for (int i = 0; i < count && names[static_cast<std::size_t>(i)]; ++i) projects.emplace_back(names[static_cast<std::size_t>(i)]);
    char path[512];
    if (session_file_path(path, sizeof path, "project_info") != 0 || keys_replace(path, project_info_text(projects)) != 0)
        return -1;
    // The window is given a path, so the report goes through a session file that is removed once
    // the call returns.
    show_text_window(path, 0, -1);
    std::remove(path);
    return 0;
}
