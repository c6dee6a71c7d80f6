/*
 * Settles output and input file names, writes the history of used paths, and keeps DataLocation
 * records that tell where a data set lies. The asking functions share settle_name, which turns a
 * remembered name, the user's answer and the preference folder into one final name and access;
 * opening or writing follows only when it returns 1. A DataLocation of kind 1 works on its session
 * copy, the others on their disk names, and current_file and current_folder point into the
 * record's own arrays accordingly. Those two references must therefore be set again after a copy
 * or a change of kind, which io_location_point_refs does.
 */
#include "data/dump_lib.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "data/io_base_2.h"
#include "data/services.h"
#include "toolkit/PathUtils.h"
#include "toolkit/WSelect.h"
#include "toolkit/err_lib.h"
#include "platform/file_replace.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/prompts.h"
#include "toolkit/settings_store.h"
#include "data/sql_storage.h"
#include "data/file_search.h"

namespace {

constexpr std::size_t kHistoryTrimSize = 524288;
// Upper limit of line starts gathered for a trim; with the size limit of 524288 bytes this covers
// a whole history whose lines average 64 bytes or more.
constexpr std::size_t kHistoryLineStarts = 8192;
constexpr int kHistoryTimeWidth = 28;
constexpr int kLocationLineSize = 257;  // 256 characters and the end
constexpr int kDescriptionWidth = 64;

// The name buffer used when a caller passes none.
char g_default_name[kFileNameSize] = "filename.txt";

// Copies text into a kFileNameSize field; false (field unchanged) when it
// does not fit.
bool set_field(char* field, std::string_view text, std::size_t size = kFileNameSize) {
    // The end character needs a place too, so a field of 256 bytes takes at most 255 characters.
    // Callers rely on the old content surviving a refusal.
    if (text.size() >= size) return false;
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
    return true;
}

// folder + "/" + name, without doubling a separator that ends the folder.
std::string join_path(std::string_view folder, std::string_view name) {
    // An empty folder gives the bare name, so no separator is put in front that would make it an
    // absolute path. "/tmp" and "/tmp/" with "a" both give "/tmp/a".
    std::string out(folder);
    if (!out.empty() && !path_is_separator(static_cast<unsigned char>(out.back()))) out += '/';
    out += name;
    return out;
}

std::string current_folder() {
    std::string buffer(4096, '\0');
    // A failure, also a path that does not fit into 4096 bytes with its end, falls back to ".", so
    // callers can join the result without a check.
    if (!::getcwd(buffer.data(), buffer.size())) return ".";
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

// Passes anything that exists and is not a directory, so devices and pipes count too; stat follows
// symbolic links. Null and empty paths give false.
bool is_plain_file(const char* path) {
    struct stat st;
    return path && *path && ::stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

// The question and the join of the preference folder. false after a refusal
// (the message is shown).
bool apply_preference_folder(char* name, std::size_t name_size, const char* access) {
    const DataServices services = data_services_registered();
    if (!services.preference_folder) return true;  // no tool window: no preferences
    char folder[kFileNameSize] = {};
    int store = 0;
    int ask = 1;
    // A nonzero result means there is no usable preference; the name stays as it is and opening
    // goes on, since 1 (true) is not tied to a folder being added.
    if (services.preference_folder(folder, sizeof folder, &store, &ask) != 0) return true;
    if (!store || !folder[0] || !name[0]) return true;
    // Null access (a name without opening) and access starting with 'w' may get the folder.
    // Appending and reading keep the name as given, because the file meant there may already exist
    // relative to the working folder.
    if (access && access[0] != 'w') return true;
    if (!path_is_relative(name)) return true;
    const std::string joined = join_path(folder, name);
    // Checked before the question, so a yes can always be carried out and the set_field below
    // cannot fail.
    if (joined.size() >= name_size) {
        file_error("file name too long", joined.c_str());
        return false;
    }
    if (ask) {
        const std::string question = std::string(name) + " is only a relative name\nSuggestion: Add preference folder " +
                                     folder + "\nAdd preference folder ?";
        // A no is not a refusal: the relative name is kept and opening continues.
        if (!prompt_yes_no(question.c_str())) return true;
    }
    set_field(name, joined, name_size);
    return true;
}

// Steps 1 to 5 of opening: the remembered name, the question, the saved
// name, the preference folder and the missing folders. access_out receives
// the access to open with ("aw" resolved). 1, or 0 after Cancel or a refusal.
int settle_name(const char* title, char* name, int mode, const char* access, const char* key,
                std::string* access_out) {
    // Every name buffer that reaches this point must hold kFileNameSize bytes, as no size is
    // passed along.
    const std::size_t name_size = kFileNameSize;
    if (key && *key) {
        std::string remembered;
        // A remembered name replaces the caller's suggestion; one that is too long is ignored and
        // the suggestion stays.
        if (settings_load(key, "%s", &remembered) == 0 && remembered.size() < name_size)
            set_field(name, remembered, name_size);
    }
    std::string resolved = access ? access : "";
    const bool has_w = access && std::strchr(access, 'w');
    // Both letters together, as in "aw", leave the choice between overwriting and appending to the
    // user. It has to be resolved to one letter before fopen sees it.
    const bool choose = has_w && std::strchr(access, 'a');
    if (mode == 1) {
        // 1 stands for overwriting, any other value for appending; the last choice is kept under
        // "file_access" and offered again next time.
        int exists_mode = 0;
        if (choose) exists_mode = settings_load_int("file_access", 0);
        const int answer = prompt_output_file(title ? title : "", name, static_cast<int>(name_size),
                                              choose ? &exists_mode : nullptr, has_w ? 1 : 0);
        // Leaving here, before anything is saved, keeps the remembered name and access choice
        // unchanged after Cancel.
        if (answer <= 0) return 0;
        if (choose) {
            settings_save_int("file_access", exists_mode);
            resolved = exists_mode == 1 ? "w" : "a";
        }
    } else if (choose) {
        // Without the question the file is appended to.
        resolved = "a";
    }
    // Saved before the preference folder is joined, so the setting keeps the name as entered. With
    // the joined path stored instead, a later change of the preference folder would have no effect
    // on the remembered name.
    if (key && *key) settings_save(key, "%s", static_cast<const char*>(name));
    // Null is passed on when the caller gave no access, since an empty string would count as "not
    // writing" and suppress the folder.
    if (!apply_preference_folder(name, name_size, access ? resolved.c_str() : nullptr)) return 0;
    // Has to follow the join above, as the folders to create are those of the final name.
    io_make_parent_dir(name);
    if (access_out) *access_out = resolved;
    return 1;
}

// Replaces path by content (mode kept from the old file, else 0644 less the
// umask).
int replace_file(const std::string& path, std::string_view content) {
    return replace_file_atomically(path, content);
}

}  // namespace

int io_replace_file(const char* path, const char* data, std::size_t size) {
    // Null data is accepted with size 0 and then gives an empty file; null data with a size is
    // refused before anything is written.
    if (!path || !*path || (!data && size)) return -1;
    return replace_file(path, std::string_view(data ? data : "", size));
}

// ------------------------------------------------------------ file opening

int io_ask_file_name(const char* title, char* name, int mode, const char* key) {
    // The default buffer is shared by the asking functions and keeps its content, so a name
    // settled in it is the suggestion of the next call that passes null.
    if (!name) name = g_default_name;
    return settle_name(title, name, mode, nullptr, key, nullptr);
}

// A null result has three causes: no access was given and just the name was settled, the user
// cancelled or a name was refused, or fopen failed. The last one shows a message here.
std::FILE* io_ask_open_file(const char* title, char* name, int mode, const char* access, const char* key) {
    if (!name) name = g_default_name;
    if (!access) {
        io_ask_file_name(title, name, mode, key);
        return nullptr;
    }
    std::string resolved;
    if (!settle_name(title, name, mode, access, key, &resolved)) return nullptr;
    std::FILE* stream = std::fopen(name, resolved.c_str());
    if (!stream) {
        const std::string text = std::string(name) + " could not be opened for " + resolved + " access";
        msg_info(text.c_str());
    }
    return stream;
}

// Settles name and access without opening, for callers that open the file themselves; resolved
// then holds "a" or "w" where access held both letters. It is left untouched when the result is 0.
int io_ask_file_access(const char* title, char* name, int mode, const char* access, const char* key,
                       std::string* resolved) {
    if (!name) name = g_default_name;
    return settle_name(title, name, mode, access, key, resolved);
}

int io_ask_replace_file(const char* title, char* name, int mode, const char* key,
                        const std::function<bool(std::FILE*)>& writer) {
    // Plain "w" has no 'a', so the overwrite-or-append choice is not offered and the content
    // replaces the file.
    return io_ask_write_file(title, name, mode, "w", key, writer);
}

// Returns 1 after writing, 0 when no access was given or the name was not settled, and -1 after a
// failed write, for which the message is shown. The writer returns false to give up.
int io_ask_write_file(const char* title, char* name, int mode, const char* access, const char* key,
                      const std::function<bool(std::FILE*)>& writer) {
    if (!name) name = g_default_name;
    std::string resolved;
    if (!access || !settle_name(title, name, mode, access, key, &resolved)) return 0;
    int rc = -1;
    if (resolved.find('a') != std::string::npos) {
        // The writer fills memory first, so when it fails nothing has been added to the existing
        // file. The finished text is then appended in one call.
        MemoryStream stream;
        std::string text;
        if (stream.get() && writer(stream.get()) && stream.take(&text)) rc = append_file_whole(name, text);
    } else {
        rc = replace_file_with_stream(name, writer);
    }
    if (rc == 0) return 1;
    const std::string text = std::string(name) + " could not be opened for " + resolved + " access";
    msg_info(text.c_str());
    return -1;
}

// ------------------------------------------------------------ file history

std::string file_history_path() {
    // An empty result stands for "no session path"; file_history_add then records nothing.
    char path[kSessionPathSize] = {};
    if (session_file_path(path, sizeof path, "file_history") != 0) return {};
    return path;
}

void file_history_add(const char* path, const char* note) {
    if (!path) return;
    const std::string history = file_history_path();
    if (history.empty()) return;

    struct stat st;
    // Trimming comes before the new line is added, so that line cannot be cut off. A history that
    // does not exist yet fails stat and skips this.
    if (::stat(history.c_str(), &st) == 0 && static_cast<std::size_t>(st.st_size) > kHistoryTrimSize) {
        std::size_t size = 0;
        std::unique_ptr<char[]> content = file_read_all(history.c_str(), &size);
        if (content) {
            std::vector<std::size_t> starts;
            // Each entry is the byte after a newline, so a cut at one of them never splits a line;
            // entry 0 is the start of the second line.
            for (std::size_t i = 0; i < size && starts.size() < kHistoryLineStarts; ++i)
                if (content[i] == '\n') starts.push_back(i + 1);
            if (!starts.empty()) {
                const std::size_t from = starts[starts.size() / 2];
                replace_file(history, std::string_view(content.get() + from, size - from));
            }
        }
    }

    char time[kTimeStringSize] = {};
    time_string(time, sizeof time);
    std::string line = time;
    // A time of up to 28 characters is brought to a common width, so with the blank after it the
    // path begins in column 30.
    str_pad_blanks(line, kHistoryTimeWidth);
    line += ' ';
    // A relative path loses its meaning once the working folder changes, so the folder of the
    // moment is recorded with it.
    if (path_is_relative(path)) line += join_path(current_folder(), path);
    else line += path;
    if (note) {
        line += "\t (";
        line += note;
        line += ')';
    }
    line += '\n';
    (void)append_file_whole(history, line);  // the whole line or nothing
}

// ------------------------------------------------------------ data locations

DataLocation::DataLocation(const DataLocation& other) { *this = other; }

// Copies the fields but not current_file and current_folder: copied pointers would lead into the
// other record's arrays and dangle once it is gone. They are derived from kind instead, so the
// copy of a kind 1 record refers to its cache names even if the source still pointed to its disk
// names. A new member of DataLocation must be added here as well.
DataLocation& DataLocation::operator=(const DataLocation& other) {
    if (this == &other) return *this;
    kind = other.kind;
    search = other.search;
    std::memcpy(file_name, other.file_name, sizeof file_name);
    std::memcpy(search_start, other.search_start, sizeof search_start);
    std::memcpy(cache_path, other.cache_path, sizeof cache_path);
    std::memcpy(folder_name, other.folder_name, sizeof folder_name);
    std::memcpy(cache_copy, other.cache_copy, sizeof cache_copy);
    target = other.target;
    std::memcpy(entry_name, other.entry_name, sizeof entry_name);
    entry_key = other.entry_key;
    confirmed = other.confirmed;
    second_key = other.second_key;
    io_location_point_refs(this);
    return *this;
}

// The references are writable views of the record's own arrays: text stored through current_file
// lands in cache_path for kind 1 and in file_name otherwise. Call this after changing kind.
void io_location_point_refs(DataLocation* location) {
    if (!location) return;
    if (location->kind == 1) {
        location->current_file = location->cache_path;
        location->current_folder = location->cache_copy;
    } else {
        location->current_file = location->file_name;
        location->current_folder = location->folder_name;
    }
}

int io_location_set_name(DataLocation* location, const char* cache_name) {
    if (!location) return -1;
    // Null falls back to the entry name, while an empty string asks for no cache path at all and
    // is not an error.
    const char* name = cache_name ? cache_name : location->entry_name;
    int result = 0;
    location->cache_path[0] = '\0';
    if (name && *name) {
        if (session_file_path(location->cache_path, sizeof location->cache_path, name) != 0) {
            // A failed call may not leave a partial path behind; the references are still set, so
            // the record stays usable with an empty cache name.
            location->cache_path[0] = '\0';
            result = -1;
        }
    }
    std::memcpy(location->cache_copy, location->cache_path, sizeof location->cache_copy);
    io_location_point_refs(location);
    return result;
}

void io_location_init(DataLocation* location, const char* name, const char* entry_name, int entry_key,
                      int second_key, const char* cache_name, int target) {
    if (!location) return;
    *location = DataLocation{};
    // The assignment above resets the whole record, so these values must come after it.
    location->target = target;
    location->entry_key = entry_key;
    location->second_key = second_key;
    // The folder name starts out equal to the file name. A name that is too long leaves both at
    // their reset values, so the two never disagree.
    if (name && set_field(location->file_name, name)) set_field(location->folder_name, name);
    if (entry_name) set_field(location->entry_name, entry_name);
    // Comes last because a null cache_name makes it read entry_name, which has just been filled.
    io_location_set_name(location, cache_name);
}

void io_location_copy(DataLocation* destination, const DataLocation* source) {
    if (!destination || !source) return;
    *destination = *source;
}

int io_location_read(DataLocation* location, const char* key) {
    if (!location) return -1;
    *location = DataLocation{};
    // Defaults set before the file is opened, so they also hold after a -1 for a file that could
    // not be read.
    location->entry_key = 1;
    set_field(location->search_start, "*");
    io_location_point_refs(location);

    char path[kSessionPathSize] = {};
    if (session_file_path(path, sizeof path, key) != 0) return -1;
    std::FILE* in = std::fopen(path, "rb");
    if (!in) return -1;

    int result = 0;
    char line[kLocationLineSize];
    // A line that does not start with a number leaves the default in place and is not an error.
    auto number = [&](int* value) {
        int v = 0;
        if (std::sscanf(line, "%d", &v) == 1) *value = v;
    };
    // A text that is too long keeps the field's former value and turns the result to -1, but the
    // remaining lines are still read.
    auto text = [&](char* field) {
        if (!set_field(field, line)) result = -1;
    };
    // Lines are told apart by position alone, in the order io_location_write puts them out. A
    // shorter file ends the loop early and the later fields keep their defaults.
    for (int k = 0; k < 9; ++k) {
        line[0] = '\0';
        // A last line without a newline may come with EOF, so reading stops only when the line is
        // empty as well.
        if (stream_read_line(line, sizeof line, in) == EOF && !line[0]) break;
        switch (k) {
        case 0: number(&location->kind); break;
        case 1: text(location->file_name); break;
        case 2: {
            // Takes the first word: "abc def" gives "abc", and a blank line leaves the entry name
            // empty. The width 256 in the format belongs to this buffer of 257 and must change
            // with it.
            char word[kLocationLineSize] = {};
            if (std::sscanf(line, "%256s", word) == 1 && !set_field(location->entry_name, word)) result = -1;
            break;
        }
        case 3: number(&location->confirmed); break;
        case 4: text(location->folder_name); break;
        case 5: number(&location->entry_key); break;
        case 6: number(&location->second_key); break;
        case 7: number(&location->search); break;
        case 8: text(location->search_start); break;
        }
    }
    std::fclose(in);
    // The references stay on the disk names; callers switch them.
    location->current_file = location->file_name;
    location->current_folder = location->folder_name;
    return result;
}

// Writes nine lines in the order io_location_read expects, so both must change together. The cache
// paths are not stored; io_location_set_name builds them again.
int io_location_write(const DataLocation* location, const char* key) {
    if (!location) return -1;
    // Works on a copy because the location is const, and forces an end into the last byte. Each
    // field has to stay on one line, or the reader would assign all later lines to the wrong
    // fields.
    auto cleaned = [](const char* field) {
        char copy[kFileNameSize];
        std::memcpy(copy, field, kFileNameSize);
        copy[kFileNameSize - 1] = '\0';
        str_clean_line(copy);
        return std::string(copy);
    };
    std::string content;
    content += std::to_string(location->kind) + '\n';
    content += cleaned(location->file_name) + '\n';
    content += cleaned(location->entry_name) + '\n';
    content += std::to_string(location->confirmed) + '\n';
    content += cleaned(location->folder_name) + '\n';
    content += std::to_string(location->entry_key) + '\n';
    content += std::to_string(location->second_key) + '\n';
    content += std::to_string(location->search) + '\n';
    content += cleaned(location->search_start) + '\n';
    return session_file_write_text(key, content.c_str());
}

// Appends to names without clearing it; maximum limits what this call adds, so 2 names already
// there and a maximum of 5 give at most 7. Names too long for a kFileNameSize field are skipped
// and not counted. A failed scan gives 0, like an empty folder.
int io_location_list_files(const char* directory, const char* pattern, std::vector<std::string>& names,
                           int maximum) {
    std::vector<std::string> found;
    if (scan_directory_files(directory, pattern, found) < 0) return 0;
    int count = 0;
    for (std::string& f : found) {
        if (count >= maximum) break;
        if (f.size() >= kFileNameSize) continue;
        names.push_back(std::move(f));
        ++count;
    }
    return count;
}

// Gathers candidates, lets the user pick one and stores it through current_folder and
// current_file, so those references must already match kind. Returns -1, with the location
// unchanged, when nothing was found or nothing was chosen.
int io_location_choose_file(DataLocation* location, const char* file_name, const char* title,
                            LocationSearchFunction search) {
    if (!location) return -1;
    const std::string name = file_name ? file_name : "";
    std::vector<std::string> found;
    // The caller's own search takes precedence. Otherwise an empty name searches by the pattern in
    // search_start, and a given name is looked for with search_start as the directory.
    if (search) {
        search(location->search_start, file_name, found);
    } else if (name.empty()) {
        std::string pattern = location->search_start;
        if (!pattern.empty() && pattern[0] == '*') pattern = "./" + pattern;
        // One slot more than the candidates, all null, so the loop below meets an end even when
        // the list is full.
        std::vector<char*> list(kLocationCandidates + 1, nullptr);
        std::vector<char> buffer(static_cast<std::size_t>(kLocationCandidates) * kFileNameSize);
        const int n = search_files_to_list(pattern.c_str(), list.data(), buffer.data(), kLocationCandidates);
        for (int i = 0; i < n && list[static_cast<std::size_t>(i)]; ++i) found.emplace_back(list[static_cast<std::size_t>(i)]);
    } else {
        io_location_list_files(location->search_start, name.c_str(), found, kLocationCandidates);
    }
    std::vector<std::string> candidates;
    for (std::string& f : found) {
        // Limits and filters again, since a caller's search is not bound by the limit or the name
        // size.
        if (static_cast<int>(candidates.size()) >= kLocationCandidates) break;
        if (f.empty() || f.size() >= kFileNameSize) continue;
        candidates.push_back(std::move(f));
    }
    if (candidates.empty()) return -1;

    // The first candidate decides for the whole list: if it contains the name, the entries are
    // taken as file paths and cut to their folders, because the name is joined again after the
    // choice.
    if (!name.empty() && candidates[0].find(name) != std::string::npos) {
        for (std::string& c : candidates) {
            char path[kFileNameSize];
            // Cannot fail, as longer candidates were dropped above; path would otherwise stay
            // uninitialised.
            set_field(path, c);
            char dir[kFileNameSize] = {};
            path_split(path, dir, sizeof dir, nullptr, 0);
            c = dir;
        }
    }
    std::sort(candidates.begin(), candidates.end());

    std::vector<const char*> items;
    items.reserve(candidates.size() + 1);
    // The items point into the candidate strings, so candidates must not be sorted or changed from
    // here until the selection is over.
    for (const std::string& c : candidates) items.push_back(c.c_str());
    items.push_back(nullptr);
    std::vector<int> flags(candidates.size(), 0);
    int count = 1;
    if (SelectList(nullptr, title, nullptr, items, flags, &count, {}) != 0 || count < 1) return -1;
    // The first chosen line carries rank 1.
    const auto first = std::find(flags.begin(), flags.end(), 1);
    if (first == flags.end()) return -1;
    const auto chosen = static_cast<std::size_t>(first - flags.begin());
    std::string folder = candidates[chosen];
    // Text from the first semicolon on is not part of the path: "/data/a;note" gives "/data/a".
    if (const auto semicolon = folder.find(';'); semicolon != std::string::npos) folder.resize(semicolon);
    set_field(location->current_folder, folder);
    const std::string file = name.empty() ? folder : join_path(folder, name);
    // When folder and name together are too long, the file reference receives the folder alone.
    if (!set_field(location->current_file, file)) set_field(location->current_file, folder);
    return 0;
}

// Settles where a data set is read from or written to, asking before an existing target is
// overwritten. Kind 0 is handled on disk, other kinds through the data base. Returns 0 to go on
// and -1 when the user cancels or the data set cannot be read or chosen.
int io_confirm_overwrite(DataLocation* location, int reading, const char* file_name, const char* table,
                         const char* key_column, const char* title, const char* cache_name,
                         LocationSearchFunction search) {
    if (!location) return -1;
    const std::string name = file_name ? file_name : "";
    const char* heading = title ? title : "";
    if (location->kind == 0) {
        // A record fresh from io_location_read refers to its disk names whatever its kind, so the
        // references are set before they are used.
        io_location_point_refs(location);
        if (!reading) {
            // Target 1 is a single file, any other value a folder. This decides which reference is
            // tested and which kind of question is asked; the two helpers report existence
            // differently, 1 for a folder and 0 for a file.
            const bool folder_target = location->target != 1;
            char* field = folder_target ? location->current_folder : location->current_file;
            const bool exists = folder_target ? path_is_directory(field) == 1 : file_exists(field) == 0;
            if (field[0] && exists) {
                const std::string question = std::string(field) + " already exists\ndo you want to overwrite ?";
                if (!prompt_yes_no(question.c_str())) {
                    int answer;
                    if (folder_target) answer = prompt_line(field, 30, "folder ", heading, kFileNameSize);
                    else answer = prompt_output_file(heading, field, static_cast<int>(kFileNameSize), nullptr, 1);
                    if (answer <= 0) return -1;
                }
                // Reached after a yes and after a new name alike. A target that did not exist
                // leaves confirmed as it was.
                location->confirmed = 1;
            }
        } else if (location->search) {
            // Without a star and without a search function, search_start names one definite
            // folder, so it is taken directly and no list is shown.
            if (!search && !std::strchr(location->search_start, '*')) {
                set_field(location->folder_name, location->search_start);
                if (!name.empty()) set_field(location->current_file, join_path(location->folder_name, name));
            } else if (io_location_choose_file(location, file_name, heading, search) != 0) {
                return -1;
            }
        }
    } else {
        location->entry_key = 0;
        if (reading && sql_read_dataset(location, table, key_column) != 0) return -1;
        // Follows the data base read, since with a null cache_name the cache path is built from
        // the entry name as it stands then.
        io_location_set_name(location, cache_name);
        if (reading) {
            location->confirmed = 1;
        } else {
            if (sql_dataset_exists(table, location->entry_name, key_column) != 0) {
                const std::string question =
                    std::string(location->entry_name) + " already exists in data base\nDo you want to overwrite ?";
                if (!prompt_yes_no(question.c_str())) {
                    char description[kDescriptionWidth + 1] = {};
                    // After a no, the user may enter another description of up to 64 characters,
                    // which becomes the entry name; Cancel ends with -1.
                    const int answer = prompt_text("description", "Update description", location->entry_name,
                                                   description, kDescriptionWidth, sizeof description);
                    if (answer <= 0) return -1;
                    set_field(location->entry_name, description);
                }
            }
            location->confirmed = 1;
        }
    }
    if (!name.empty()) {
        // Where the settled folder holds a file of the wanted name, the file reference moves to
        // it: folder "/data/a" and name "x" give "/data/a/x" if that exists. Otherwise
        // current_file keeps what was set above.
        const std::string path = join_path(location->current_folder, name);
        if (path.size() < kFileNameSize && is_plain_file(path.c_str())) set_field(location->current_file, path);
    }
    return 0;
}

int io_delete_file(const void* dataset, const char* path) { return sql_remove_file(dataset, path); }
