/*
 * Keeps the list of commands run on a data set, stores it as a text file beside the data file, and
 * packs command arguments into "KEY=value" strings that can be unpacked later. The put functions
 * build an argument list, append_command_history copies it into the record, and
 * write_command_history and read_command_history move the record to and from disk. The matching
 * get functions then take values back out of a list by key. Throughout, count and not the vector's
 * size says how many entries are valid.
 */
#include "viewer/model/Viewer_history.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "data/fb_lib.h"
#include "data/io_base_2.h"
#include "data/region.h"
#include "data/shared_records.h"
#include "display/multi_window.h"
#include "platform/file_replace.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"

// Is 1 while the newest entry may still be taken back: append_command_history sets it and
// drop_last_history_entry clears it.
int history_entry_pending = 0;

namespace {

constexpr const char kListFull[] = "can not put all arguments to history\nHistory will be incomplete";
constexpr const char kFileError[] = "error in command history file";
// Lines of a history file are read in pieces of at most this many
// characters.
constexpr std::size_t kLineRead = 1024;

// Null becomes an empty string, and text longer than limit characters loses its tail without a
// message.
std::string cut(const char* text, std::size_t limit) {
    std::string s = text ? text : "";
    if (s.size() > limit) s.resize(limit);
    return s;
}

// Runs snprintf twice, first only to measure. The buffer gets one character more than n because
// snprintf also writes a terminator, which the last resize takes off again. An encoding error or
// an empty result gives an empty string.
std::string format(const char* fmt, auto... values) {
    const int n = std::snprintf(nullptr, 0, fmt, values...);
    if (n <= 0) return {};
    std::string s(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(s.data(), s.size(), fmt, values...);
    s.resize(static_cast<std::size_t>(n));
    return s;
}

// Appends item when the list stays within its limit; else the message and
// -1.
int append_item(std::string* arguments, const std::string& item) {
    // An item goes in whole or not at all, so a list never ends in half a key. A total of exactly
    // kHistoryArgumentsLength still fits.
    if (arguments->size() + item.size() > kHistoryArgumentsLength) {
        msg_info(kListFull);
        return -1;
    }
    *arguments += item;
    return 0;
}

// The item after one blank, or alone in an empty list.
int append_first_or_blank(std::string* arguments, const std::string& item) {
    // With an empty list "A=1" goes in as it is; a following "B=2" makes it "A=1 B=2". The added
    // blank counts towards the length limit.
    return append_item(arguments, arguments->empty() ? item : " " + item);
}

// The text between the first and the second double quote of line (to its
// end when there is no second one); false without a first one.
bool quoted_value(const char* line, std::string* out) {
    // For COMMAND="zoom" the result is zoom. Without a closing quote the line end would belong to
    // the value, so trailing newline and carriage return characters are removed. When false is
    // returned, *out is untouched.
    const char* open = std::strchr(line, '"');
    if (open == nullptr) return false;
    const char* close = std::strchr(open + 1, '"');
    std::string value = close ? std::string(open + 1, close) : std::string(open + 1);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    *out = std::move(value);
    return true;
}

// The name of the compressed data file beside the data file.
std::string compressed_data_name(std::string_view data_file_path) {
    std::string copy(data_file_path);
    // The suffix is stripped in place in the character buffer, which the string does not notice;
    // the resize to the terminator brings its length back in step.
    strip_companion_suffix(copy.data(), "cpr");
    copy.resize(std::strlen(copy.c_str()));
    return make_companion_name(copy, "cpr");
}

// Writes the first count entries, so one taken back by drop_last_history_entry stays out of the
// file even while it is still in the vector. The argument line must directly follow its command
// line, because read_entries accepts no line between them.
std::string history_text(const CommandHistory& h) {
    std::string text = format("%s=%d\n\n", "N COMMANDS", h.count);
    for (int i = 0; i < h.count; ++i) {
        const CommandHistoryEntry& e = h.entries[static_cast<std::size_t>(i)];
        text += format("%s=\"%s\"\n", "COMMAND", e.command.c_str());
        text += format("%s=\"%s\"\n\n", "ARGUMENT LIST", e.arguments.c_str());
    }
    return text;
}

// The header lines into a text, filling header as write_file_header does.
std::string header_text(TextFileHeader* header, const std::string& file_name) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* memory = ::open_memstream(&buffer, &size);
    if (memory == nullptr) return {};
    write_file_header(memory, header->title, header->version, file_name.c_str());
    // The stream must be closed before buffer and size are used: open_memstream brings them up to
    // date only on a flush or close. The buffer then belongs to this function and is freed after
    // the copy.
    std::fclose(memory);
    std::string text(buffer, size);
    std::free(buffer);
    // The stored header holds what was written.
    TextFileHeader written{};
    // Reads the fresh text back so that the record in memory matches the file header. If the
    // memory stream cannot be opened, header keeps the values it had.
    if (std::FILE* in = ::fmemopen(text.data(), text.size(), "r")) {
        read_file_header(in, &written);
        std::fclose(in);
        *header = written;
    }
    return text;
}

// Reads the count after the first '=' of the "N COMMANDS" line; false
// without one.
bool read_count(std::FILE* f, long long* count) {
    char line[kLineRead];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        // "N COMMANDS" also contains "COMMAND", the word read_entries looks for. Reading past this
        // line first leaves the stream at the entries.
        if (std::strstr(line, "N COMMANDS") == nullptr) continue;
        const char* eq = std::strchr(line, '=');
        *count = eq ? std::strtoll(eq + 1, nullptr, 10) : 0;
        return true;
    }
    return false;
}

// Reads entries until count are complete or the file ends; the number read.
long long read_entries(std::FILE* f, long long count, std::vector<CommandHistoryEntry>* entries) {
    char line[kLineRead];
    long long n = 0;
    while (n < count && std::fgets(line, sizeof line, f) != nullptr) {
        std::string command;
        // Blank lines and lines without a quoted value are skipped, not treated as errors.
        if (std::strstr(line, "COMMAND") == nullptr || !quoted_value(line, &command)) continue;
        // A command without its argument line right behind it ends the reading. The number
        // returned is then below count, which makes read_command_history reject the whole file.
        if (std::fgets(line, sizeof line, f) == nullptr || std::strstr(line, "ARGUMENT LIST") == nullptr) break;
        std::string arguments;
        // The result can be ignored: without a quote, arguments stays empty and the entry is kept
        // with an empty list.
        quoted_value(line, &arguments);
        str_clean_line(arguments.data());
        arguments.resize(std::strlen(arguments.c_str()));
        entries->push_back({cut(command.c_str(), kHistoryCommandLength),
                            cut(arguments.c_str(), kHistoryArgumentsLength)});
        ++n;
    }
    return n;
}

// Region bounds as the multi-axis form of the region transfer: 1D axis 1
// is the column pair, 2D axis 1 the rows and axis 2 the columns.
MultiRegion multi_of(const SpectrumHeader* h, const Region& r) {
    // Axes that are not set stay zero. For 1D data the row bounds are not carried over.
    MultiRegion m{};
    if (h->dim_code == 1) {
        m.first[0] = r.first_col;
        m.last[0] = r.last_col;
    } else {
        m.first[0] = r.first_row;
        m.last[0] = r.last_row;
        m.first[1] = r.first_col;
        m.last[1] = r.last_col;
    }
    return m;
}

// The reverse of multi_of, with h describing the data the bounds now belong to. For 1D data the
// row bounds in r stay as they were.
void region_of(const SpectrumHeader* h, const MultiRegion& m, Region* r) {
    if (h->dim_code == 1) {
        r->first_col = m.first[0];
        r->last_col = m.last[0];
    } else {
        r->first_row = m.first[0];
        r->last_row = m.last[0];
        r->first_col = m.first[1];
        r->last_col = m.last[1];
    }
}

}  // namespace

// --- the record ----------------------------------------------------------------------

void free_command_history(CommandHistory* h) {
    if (h == nullptr || h->count == 0) return;
    h->entries.clear();
    h->entries.shrink_to_fit();
    h->header = TextFileHeader{};
    h->count = 0;
}

// The new list is built aside and swapped in only when complete, so running out of memory leaves
// the record as it was. Only the first count old entries are copied, which finally discards an
// entry taken back earlier: with three stored and count 2, the copy takes two and adds the new one
// as the third.
int append_command_history(CommandHistory* h, const char* command, const char* arguments) {
    if (h == nullptr) return -1;
    try {
        std::vector<CommandHistoryEntry> entries;
        entries.reserve(static_cast<std::size_t>(h->count) + 1);
        entries.insert(entries.end(), h->entries.begin(), h->entries.begin() + h->count);
        entries.push_back({cut(command, kHistoryCommandLength), cut(arguments, kHistoryArgumentsLength)});
        h->entries.swap(entries);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    ++h->count;
    history_entry_pending = 1;
    return 0;
}

// Only lowers count; the entry itself stays in the vector until the next append or free. Clearing
// the flag means a second call without an append in between removes nothing.
void drop_last_history_entry(CommandHistory* h) {
    if (h == nullptr || h->count == 0 || history_entry_pending != 1) return;
    --h->count;
    history_entry_pending = 0;
}

// --- the file ------------------------------------------------------------------------

std::string history_file_name(std::string_view data_file_path) {
    std::string copy(data_file_path);
    strip_companion_suffix(copy.data(), "cpr");
    copy.resize(std::strlen(copy.c_str()));
    return make_companion_name(copy, "hist");
}

// An empty history returns 0 and leaves the disk alone. Otherwise title and version go into the
// record's header even if the file cannot be written afterwards.
int write_command_history(const char* title, const char* version, const char* data_file_path,
                          CommandHistory* h) {
    if (h == nullptr || h->count == 0) return 0;
    if (data_file_path == nullptr) return -1;
    const std::string name = history_file_name(data_file_path);
    str_copy_n(h->header.title, title ? title : "", sizeof h->header.title);
    str_copy_n(h->header.version, version ? version : "", sizeof h->header.version);
    const std::string text = header_text(&h->header, name) + history_text(*h);

    // The text and its checksum line go into a temp file beside the history
    // file, which then takes its place.
    FileReplacement file;
    if (file.open(name) != 0 || file.write(text.data(), text.size()) != 0) {
        msg_info((name + " could not be opened for w access").c_str());
        return -1;
    }
    const std::string data_file = compressed_data_name(data_file_path);
    const char* data_files[] = {data_file.c_str()};
    // Has to come before commit, or the history file would be in place without its checksum line.
    if (checksum_line_create(file.temp_path().c_str(), nullptr, nullptr, {}, data_files) != 0) return -1;
    return file.commit();
}

// The record is emptied first, so after a failed read no old entries count as valid. New entries
// are collected in a local vector and moved in only when all of them were read.
int read_command_history(const char* data_file_path, CommandHistory* h) {
    if (h == nullptr) return -1;
    free_command_history(h);
    if (data_file_path == nullptr) return -1;
    const std::string name = history_file_name(data_file_path);
    // Any result but 0 ends the read without a message, unlike a file that is there but cannot be
    // opened.
    if (file_exists(name.c_str()) != 0) return -1;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(name.c_str(), "r"), &std::fclose);
    if (!f) {
        msg_info((name + " could not be opened for r access").c_str());
        return -1;
    }
    read_file_header(f.get(), &h->header);
    // Reading the header moves the stream, so the search for the count line starts again from the
    // top.
    std::rewind(f.get());
    long long count = 0;
    // A file with no count line, or a count below 1, is a valid empty history: 0 is returned and
    // the header just read is kept.
    if (!read_count(f.get(), &count) || count < 1) return 0;

    // The entries grow as they are read, never by the stated count.
    std::vector<CommandHistoryEntry> entries;
    long long n = 0;
    try {
        n = read_entries(f.get(), count, &entries);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    // Reading stops at count, so a difference means too few entries. Entries beyond the stated
    // count are ignored.
    if (n != count) {
        msg_info(kFileError);
        h->header = TextFileHeader{};
        return -1;
    }
    h->entries = std::move(entries);
    h->count = static_cast<int32_t>(n);
    return 0;
}

// --- argument-list codec ----------------------------------------------------------

int history_put_window(const Region* r, std::string* arguments) {
    if (r == nullptr || arguments == nullptr) return -1;
    return append_first_or_blank(arguments, format("FW_FCOL=%d FW_LCOL=%d FW_FROW=%d FW_LROW=%d", r->first_col,
                                                   r->last_col, r->first_row, r->last_row));
}

// The bounds are stored in the points of the data set the command ran on. When to is another data
// set they are converted from one to the other and then clamped to its size. Without to they are
// returned as stored.
void history_get_window(Region* r, const SpectrumHeader* from, const SpectrumHeader* to, const char* arguments) {
    if (r == nullptr) return;
    *r = Region{};
    const char* a = arguments ? arguments : "";
    r->first_col = key_value_int(a, "FW_FCOL");
    r->last_col = key_value_int(a, "FW_LCOL");
    r->first_row = key_value_int(a, "FW_FROW");
    r->last_row = key_value_int(a, "FW_LROW");
    if (to == nullptr) return;
    if (from != nullptr && from != to) {
        MultiRegion m = multi_of(from, *r);
        // If the transfer fails, the stored bounds stay in r and are only clamped.
        if (region_transfer_by_values(&m, from, to) == 0) region_of(to, m, r);
    }
    region_clamp(to, r);
}

// %f keeps six decimals, so 7.25 is stored as 7.250000 and 0.0000004 comes back as zero.
int history_put_region(const float values[4], std::string* arguments) {
    if (values == nullptr || arguments == nullptr) return -1;
    return append_first_or_blank(arguments, format("REGION_1=%f REGION_2=%f REGION_3=%f REGION_4=%f", values[0],
                                                   values[1], values[2], values[3]));
}

void history_get_region(float values[4], const char* arguments) {
    if (values == nullptr) return;
    const char* a = arguments ? arguments : "";
    const char* keys[] = {"REGION_1", "REGION_2", "REGION_3", "REGION_4"};
    for (int k = 0; k < 4; ++k) values[k] = static_cast<float>(key_value_double(a, keys[k]));
}

// The count is written even for n = 0. Keys are numbered from 1, so the first area gives EXCL1L,
// EXCL1R, EXCL1B and EXCL1T from v[0] to v[3]; history_get_exclusions depends on the same order.
int history_put_exclusions(const ExclusionRegion* areas, int n, std::string* arguments) {
    if (arguments == nullptr || n < 0 || (n > 0 && areas == nullptr)) return -1;
    if (append_item(arguments, format(" N_EXCL=%d", n)) != 0) return -1;
    for (int i = 1; i <= n; ++i) {
        const float* v = areas[i - 1].v;
        const std::string item = format(" EXCL%dL=%f EXCL%dR=%f EXCL%dB=%f EXCL%dT=%f", i, v[0], i, v[1], i, v[2],
                                        i, v[3]);
        if (append_item(arguments, item) != 0) return -1;
    }
    return 0;
}

void history_get_exclusions(ExclusionRegion* areas, int capacity, int* n_out, const char* arguments) {
    const char* a = arguments ? arguments : "";
    int n = key_value_int(a, "N_EXCL");
    if (n < 0 || areas == nullptr) n = 0;
    // Keeps the loop inside the caller's array: N_EXCL=5 with capacity 3 reads three areas and
    // reports 3. A null areas reports 0.
    if (n > capacity) n = capacity < 0 ? 0 : capacity;
    for (int i = 1; i <= n; ++i) {
        float* v = areas[i - 1].v;
        const char suffix[] = {'L', 'R', 'B', 'T'};
        for (int k = 0; k < 4; ++k)
            v[k] = static_cast<float>(key_value_double(a, format("EXCL%d%c", i, suffix[k]).c_str()));
    }
    if (n_out) *n_out = n;
}

// An empty list adds nothing and succeeds, even with null pointers. With name "X" and the values 4
// and 7 the text added is " NPXNP=2 PX1NP=4 PX2NP=7".
int history_put_int_list(const int32_t* values, int n, const char* name, std::string* arguments) {
    if (n == 0) return 0;
    if (arguments == nullptr || name == nullptr || n < 0 || values == nullptr) return -1;
    if (append_item(arguments, format(" NP%sNP=%d", name, n)) != 0) return -1;
    for (int i = 1; i <= n; ++i)
        if (append_item(arguments, format(" P%s%dNP=%d", name, i, values[i - 1])) != 0) return -1;
    return 0;
}

void history_get_int_list(std::vector<int32_t>* values, int* n_out, const char* name, const char* arguments) {
    const char* a = arguments ? arguments : "";
    const std::string key = format("NP%sNP", name ? name : "");
    int n = key_value_int(a, key.c_str());
    // More items than an argument list can hold mean a damaged list.
    if (n < 0 || n > static_cast<int>(kHistoryArgumentsLength)) n = 0;
    // The number is reported even when values is null, so a caller can ask for the size alone.
    // With a count of 0 the vector keeps its old contents, so callers must go by *n_out.
    if (n_out) *n_out = n;
    if (n == 0 || values == nullptr) return;
    values->assign(static_cast<std::size_t>(n), 0);
    for (int i = 1; i <= n; ++i)
        (*values)[static_cast<std::size_t>(i - 1)] = key_value_int(a, format("P%s%dNP", name ? name : "", i).c_str());
}
