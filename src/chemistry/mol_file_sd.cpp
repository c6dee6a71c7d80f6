// SD files: the record list and the choice of one record, the record count,
// and the split of an SD file into one molfile per record.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "chemistry/mol_file.h"
#include "data/dump_lib.h"
#include "data/io_base.h"
#include "data/io_base_2.h"
#include "platform/file_replace.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WSelect.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"

namespace {

constexpr std::size_t kListLine = 254;   // lines of the record scan
constexpr std::size_t kTitleLimit = 127;
constexpr std::size_t kMaxEntries = 1023;
constexpr char kListTitle[] = "select molecule from SD file";

struct SdFileCloser {
    void operator()(std::FILE* f) const {
        if (f != nullptr) std::fclose(f);
    }
};
using SdFileHandle = std::unique_ptr<std::FILE, SdFileCloser>;

struct SdEntry {
    std::string title;
    int record = 0;     // 1-based, file order
    long start = 0;     // file position of the record's first line
};

bool read_scan_line(std::FILE* f, std::string* line) {
    if (!read_text_line(f, line)) return false;
    if (line->size() > kListLine) line->resize(kListLine);
    return true;
}

bool holds_letter(const std::string& line) {
    return std::any_of(line.begin(), line.end(), [](char c) { return c >= 'A' && c <= 'z'; });
}

// The listed text of a title: up to its first byte outside 32 .. 127, at most
// 127 characters.
std::string title_text(const std::string& line) {
    std::size_t n = 0;
    while (n < line.size() && n < kTitleLimit) {
        const auto c = static_cast<unsigned char>(line[n]);
        if (c < 32 || c > 127) break;
        ++n;
    }
    return line.substr(0, n);
}

// Reads on to the line containing "$$$$" (or the end of the file).
void skip_past_record_end(std::FILE* f) {
    std::string line;
    while (read_scan_line(f, &line))
        if (line.find("$$$$") != std::string::npos) return;
}

// The records of an SD file from its current position: title (the title
// line, or the value of the first data item when the title line holds no
// letter), number and start. At most kMaxEntries are listed.
std::vector<SdEntry> sd_index_records(std::FILE* f) {
    std::vector<SdEntry> entries;
    auto add = [&entries](const std::string& line, long start) {
        if (entries.size() < kMaxEntries)
            entries.push_back({title_text(line), static_cast<int>(entries.size()) + 1, start});
    };
    bool record_start = true;
    bool titled = false;
    long start = std::ftell(f);
    std::string line;
    while (true) {
        const long here = std::ftell(f);
        if (!read_scan_line(f, &line)) break;
        if (record_start) {
            record_start = false;
            start = here;
            titled = holds_letter(line);
            if (titled) add(line, start);
        }
        if (line.find("M  END") == std::string::npos) continue;
        if (!titled) {
            // The value of the first data item: the second line after "M  END".
            std::string header, value;
            read_scan_line(f, &header);
            const bool ended = header.find("$$$$") != std::string::npos;  // a record without data items
            if (!ended) read_scan_line(f, &value);
            add(value, start);
            if (ended || value.find("$$$$") != std::string::npos) {
                record_start = true;
                continue;
            }
        }
        skip_past_record_end(f);
        record_start = true;
    }
    return entries;
}

// Shows the sorted titles; the chosen entry, null for nothing marked, and
// cancelled set after Cancel.
const SdEntry* sd_choose_entry(const std::vector<SdEntry>& sorted, bool* cancelled) {
    *cancelled = true;
    if (sorted.empty()) return nullptr;
    std::vector<const char*> items;
    items.reserve(sorted.size() + 1);
    for (const SdEntry& e : sorted) items.push_back(e.title.c_str());
    items.push_back(nullptr);
    std::vector<int> flags(sorted.size(), 0);
    int count = 1;
    if (SelectList(ToplevelGet(), kListTitle, nullptr, items, flags, &count, {}) != 0) return nullptr;
    *cancelled = false;
    for (std::size_t k = 0; k < sorted.size(); ++k)
        if (flags[k] > 0) return &sorted[k];
    return nullptr;
}

// The record's name for sd_split_to_ref: the cleaned data value with path
// characters replaced; "record_N" when nothing usable is left.
std::string split_name(const std::string& value, int record) {
    std::vector<char> text(value.begin(), value.end());
    text.push_back('\0');
    str_clean_line(text.data());
    std::string name = text.data();
    for (char& c : name)
        if (c == '/' || c == '\\' || c == '"' || c == ':') c = '_';
    if (name.empty() || name == "." || name == "..") name = "record_" + std::to_string(record);
    return name;
}

// One line with its line end as it stands in the file; false at the end.
bool sd_read_raw_line(std::FILE* f, std::string* line) {
    line->clear();
    int c = 0;
    while ((c = std::getc(f)) != EOF) {
        line->push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return !line->empty();
}

// The scratch copy of the current record: a per-process session file,
// removed when the split ends.
class ScratchRecord {
public:
    ScratchRecord() {
        if (session_process_file_path(path_, sizeof path_, "tmpMol.mol") != 0) path_[0] = '\0';
    }
    ~ScratchRecord() {
        file_.reset();
        if (path_[0] != '\0') std::remove(path_);
    }
    ScratchRecord(const ScratchRecord&) = delete;
    ScratchRecord& operator=(const ScratchRecord&) = delete;

    bool open() {
        file_.reset();
        if (path_[0] == '\0') return false;
        std::remove(path_);
        file_.reset(std::fopen(path_, "wb"));
        record_.clear();
        return file_ != nullptr;
    }
    bool write(const std::string& line) {
        record_ += line;
        return file_ && std::fwrite(line.data(), 1, line.size(), file_.get()) == line.size();
    }
    // Closes the scratch file and puts its record in place of target whole
    // (an old target stays when that fails).
    bool copy_to(const std::string& target) {
        const bool closed = file_ && std::fclose(file_.release()) == 0;
        return closed && replace_file_atomically(target, record_) == 0;
    }

private:
    char path_[kSessionPathSize] = {};
    SdFileHandle file_;
    std::string record_;  // the lines written since open()
};

// Target file of a record named name.
std::string split_target(const std::string& dir, const std::string& name, int per_compound) {
    if (per_compound == 0) return dir + "/" + name + ".mol";
    return dir + "/" + name + "/" + name + ".mol";
}

}  // namespace

std::FILE* sd_select_molecule(std::FILE* file, int* record_out, std::string* title_out) {
    if (file == nullptr) return nullptr;
    std::vector<SdEntry> entries = sd_index_records(file);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const SdEntry& a, const SdEntry& b) { return a.title < b.title; });
    bool cancelled = false;
    const SdEntry* chosen = sd_choose_entry(entries, &cancelled);
    if (chosen == nullptr) {
        if (cancelled) {
            if (record_out != nullptr) *record_out = 0;
            if (title_out != nullptr) title_out->clear();
        }
        return nullptr;
    }
    if (record_out != nullptr) *record_out = chosen->record;
    if (title_out != nullptr) *title_out = chosen->title;
    std::clearerr(file);
    std::fseek(file, chosen->start, SEEK_SET);
    return file;
}

int sd_choose_molecule(const char* path) {
    if (path == nullptr) return -1;
    char name[kFileNameSize];
    str_copy_n(name, path, sizeof name);
    SdFileHandle f(io_ask_open_file(nullptr, name, 0, "r", nullptr));
    if (!f) return -1;
    int record = 0;
    if (sd_select_molecule(f.get(), &record, nullptr) == nullptr || record < 1) return -1;
    return record;
}

int sd_count_records(const char* path) {
    if (path == nullptr) return 0;
    SdFileHandle f(std::fopen(path, "r"));
    if (!f) return 0;
    int count = 0;
    char* line = nullptr;
    std::size_t capacity = 0;
    while (getline(&line, &capacity, f.get()) >= 0)
        if (std::strstr(line, "M  END") != nullptr) ++count;
    std::free(line);
    return count;
}

int sd_split_to_ref(const char* sd_path, const char* dir, int per_compound) {
    if (sd_path == nullptr || dir == nullptr) return -1;
    const std::string target_dir = per_compound != 0 ? std::string(dir) + "/ref" : std::string(dir);
    if (io_make_dirs(target_dir.c_str(), io_default_mode()) != 0) return -1;
    SdFileHandle sd(std::fopen(sd_path, "rb"));
    if (!sd) return -1;
    ScratchRecord scratch;
    if (!scratch.open()) return -1;

    int copied = 0;
    int after_end = 0;  // lines since the record's "M  END" line (0: none yet)
    std::string name;
    std::string line;
    while (sd_read_raw_line(sd.get(), &line)) {
        if (!scratch.write(line)) return -1;
        if (after_end > 0 && ++after_end == 3) name = line;
        if (after_end == 0 && line.find("M  END") != std::string::npos) after_end = 1;
        if (line.find("$$$$") == std::string::npos) continue;
        const std::string record_name = split_name(name, copied + 1);
        const std::string target = split_target(target_dir, record_name, per_compound);
        if (per_compound != 0 && io_make_parent_dir(target.c_str()) != 0) return -1;
        if (!scratch.copy_to(target) || !scratch.open()) return -1;
        ++copied;
        after_end = 0;
        name.clear();
    }
    return copied;
}
