// The registry, the commands and the answers of the local command service.
#include "viewer/Viewer_dde.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "toolkit/ShellManager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_startup.h"
#include "viewer/Viewer_window.h"

namespace {

// Shared by the registration functions, the lookups and the request answers below. Lookups return
// pointers into this vector, and inserting at the front moves the topics already there, so such a
// pointer holds only until the next added topic or dde_clear_registry.
std::vector<DdeTopic> g_topics;  // newest first; fixed while the service runs

bool same_name(const char* a, const std::string& b) { return a != nullptr && ::strcasecmp(a, b.c_str()) == 0; }

DdeTopic* find_topic(const std::string& name) {
    for (DdeTopic& t : g_topics)
        if (same_name(t.name, name)) return &t;
    return nullptr;
}

// Loads the words of text (cut at the separators) like command-line words
// and brings the application's window to the front.
void load_command_words(ShellRecord* shell, std::string text, const char* separators) {
    std::vector<std::string> words;
    const int count = split_quoted_words(text, separators, words);
    // These pointers refer to the buffers of words, so words must stay unchanged until the loader
    // returns.
    std::vector<char*> pointers;
    for (int i = 0; i < count; ++i) pointers.push_back(words[static_cast<std::size_t>(i)].data());
    // The list ends with a null pointer like argv; count leaves it out.
    pointers.push_back(nullptr);
    load_command_line_sections(count, pointers.data(), shell);
    WindowRaise(ToplevelGet());
    free_words(words, count);
}

// Runs one command of the topic on the GUI thread.
int run_command(const char* topic, const std::string& text, const char* separators) {
    ShellRecord* shell = CurrentWindowGet();
    ViewerState* state = shell_viewer_state(shell);
    // Without a viewer state nothing runs, yet the result is still 1, which an EXECUTE reports as
    // ACK.
    if (state == nullptr) return 1;
    // Removal has to come before the load below, or the newly loaded sets would go too. The
    // comparison is exact, but a client may still write "load_c_cmd": dde_serve_request passes on
    // the registered spelling.
    if (std::strcmp(topic, "LOAD_C_CMD") == 0) remove_data_sets_by_name(state, nullptr);
    if (std::strcmp(topic, "LOAD_CMD") == 0 || std::strcmp(topic, "LOAD_C_CMD") == 0 ||
        std::strcmp(topic, "CLOSE_CMD") == 0)
        load_command_words(shell, text, separators);
    return 1;
}

// The words of a request line after the verb: the first count words, then
// the rest of the line as one.
std::vector<std::string> request_fields(const std::string& header, std::string& rest_of_line, int count) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    auto skip_blanks = [&] {
        while (at < header.size() && header[at] == ' ') ++at;
    };
    // One pass more than count: the last only skips blanks, so the rest starts at a word. "REQUEST
    // LOAD_CMD a b" with count 2 gives the fields REQUEST and LOAD_CMD and the rest "a b".
    for (int k = 0; k <= count; ++k) {
        skip_blanks();
        if (k == count) break;
        const std::size_t end = std::min(header.find(' ', at), header.size());
        // Blanks are already skipped, so an empty word means the line has ended. Callers get fewer
        // fields than they asked for and must check the size.
        if (end == at) break;
        fields.push_back(header.substr(at, end - at));
        at = end;
    }
    rest_of_line = at < header.size() ? header.substr(at) : "";
    return fields;
}

bool text_format(const std::string& format) { return format == "TEXT" || format == "1"; }

// ADVISE and POKE: ACK for an existing item that takes the text format.
std::string item_format_answer(const std::vector<std::string>& f) {
    if (f.size() < 4) return "NONE";
    // An unknown topic gives null here, which dde_find_item passes through as a null item.
    const DdeItem* item = dde_find_item(dde_find_topic(f[1]), f[2]);
    if (item == nullptr || !text_format(f[3])) return "NONE";
    return std::find(item->formats.begin(), item->formats.end(), kDdeTextFormat) != item->formats.end() ? "ACK"
                                                                                                        : "NONE";
}

std::string topics_answer(const std::vector<std::string>& f) {
    std::string out;
    // Without a service word the topics are listed; another service's name leaves just the closing
    // empty line.
    const bool other_service = f.size() >= 2 && !same_name(kDdeServiceName, f[1]);
    if (!other_service)
        for (const DdeTopic& t : g_topics)
            if (f.size() < 3 || same_name(t.name, f[2])) out += std::string(kDdeServiceName) + " " + t.name + "\n";
    return out + "\n";  // the pair of zero handles
}

}  // namespace

void dde_add_topic(const char* name, DdeExecuteHandler execute, DdeRequestHandler request, DdePokeHandler poke) {
    if (name == nullptr) return;
    DdeTopic* t = find_topic(name);
    if (t == nullptr) {
        // New topics start with handle 0 until dde_set_handles numbers them.
        g_topics.insert(g_topics.begin(), DdeTopic{});
        t = &g_topics.front();
        t->name = name;
    }
    // Handlers are replaced even by null, while the items of an existing topic stay.
    t->execute = execute;
    t->request = request;
    t->poke = poke;
}

void dde_add_item(const char* topic, const char* item, std::span<const int> formats, DdeRequestHandler request,
                  DdePokeHandler poke) {
    if (topic == nullptr || item == nullptr) return;
    if (find_topic(topic) == nullptr) dde_add_topic(topic, nullptr, nullptr, nullptr);
    // Looked up only after the possible insert above, which would have moved the topics.
    DdeTopic* t = find_topic(topic);
    DdeItem* it = nullptr;
    for (DdeItem& i : t->items)
        if (same_name(i.name, item)) it = &i;
    if (it == nullptr) {
        t->items.insert(t->items.begin(), DdeItem{});
        it = &t->items.front();
        it->name = item;
        // Takes the topic's stored name pointer rather than the argument, whose text need not
        // outlive this call when the topic already exists.
        it->topic = t->name;
    }
    // The new list replaces the old one and is not merged: {1, 0, 5} leaves just format 1.
    it->formats.clear();
    for (int f : formats) {
        if (f == 0) break;  // the list's end
        it->formats.push_back(f);
    }
    it->request = request;
    it->poke = poke;
}

const std::vector<DdeTopic>& dde_topics(void) { return g_topics; }

// Numbers run through each topic and then its items: a first topic with two items gets 1, 2 and 3,
// and the next topic 4.
void dde_set_handles(bool on) {
    int next = 1;
    for (DdeTopic& t : g_topics) {
        t.handle = on ? next++ : 0;
        for (DdeItem& i : t.items) i.handle = on ? next++ : 0;
    }
}

void dde_clear_registry(void) { g_topics.clear(); }

const DdeTopic* dde_find_topic(const std::string& name) { return find_topic(name); }

const DdeItem* dde_find_item(const DdeTopic* topic, const std::string& name) {
    if (topic == nullptr) return nullptr;
    for (const DdeItem& i : topic->items)
        if (same_name(i.name, name)) return &i;
    return nullptr;
}

int split_quoted_words(std::string& text, const char* separators, std::vector<std::string>& words) {
    words.clear();
    const char* cuts = separators != nullptr ? separators : "";
    std::size_t at = 0;
    // Text after the last permitted word is left uncut and ignored.
    while (at < text.size() && static_cast<int>(words.size()) < kDdeMaxWords) {
        // Skipping the whole run drops empty pieces: "a""b c" cut at the quotes gives a and b c.
        // With no separators the whole text is one word.
        const std::size_t start = text.find_first_not_of(cuts, at);
        if (start == std::string::npos) break;
        const std::size_t end = std::min(text.find_first_of(cuts, start), text.size());
        words.push_back(text.substr(start, end - start));
        if (end < text.size()) text[end] = '\0';  // the cut, as in the text buffer
        at = end + 1;
    }
    const int count = static_cast<int>(words.size());
    // Not counted, so words holds count + 1 entries.
    words.emplace_back();  // the empty entry after the last word
    return count;
}

void free_words(std::vector<std::string>& words, int) {
    words.clear();
    words.shrink_to_fit();
}

int dde_execute_command(int, const char* topic, const std::string& data) {
    if (topic == nullptr) return 1;
    // Data ends at its first NUL, or at its full length without one. Cutting at quotes keeps
    // blanks inside a word, as in file names.
    return run_command(topic, data.substr(0, data.find('\0')), "\"");
}

int dde_request_command(int, const char* topic, const char* item) {
    if (topic == nullptr || item == nullptr) return 1;
    return run_command(topic, item, " ");
}

// The sign is tested first because the cast would turn a negative id into a large positive one.
int dde_peer_allowed(long uid) { return uid >= 0 && static_cast<unsigned long>(uid) == ::geteuid() ? 1 : 0; }

std::string dde_serve_request(const std::string& header, const std::string& data) {
    std::string rest;
    // The verb is split off first, since it decides how many words the next split takes before the
    // rest.
    std::vector<std::string> f = request_fields(header, rest, 1);
    if (f.empty()) return "NONE";
    const std::string verb = f[0];
    if (verb == "TOPICS") return topics_answer(request_fields(header, rest, 3));
    if (verb == "ADVISE" || verb == "POKE") return item_format_answer(request_fields(header, rest, 4));
    f = request_fields(header, rest, 2);
    const DdeTopic* topic = f.size() >= 2 ? dde_find_topic(f[1]) : nullptr;
    if (topic == nullptr) return "NONE";
    if (verb == "CONNECT") return "ACK";
    if (verb == "EXECUTE") {
        if (topic->execute == nullptr) return "NOTPROCESSED";
        const std::string text = data.substr(0, data.find('\0'));
        // Handler, name and text are copied into the job, so it needs neither the topic pointer
        // nor the caller's data.
        const DdeExecuteHandler execute = topic->execute;
        const char* name = topic->name;
        const int r = dde_run_on_gui_thread([execute, name, text] { return execute(kDdeTextFormat, name, text); });
        // A job that could not run returns -1 and is answered like a refusal.
        return r == 1 ? "ACK" : "NOTPROCESSED";
    }
    if (verb == "REQUEST") {
        if (rest.empty()) return "NONE";
        const char* name = topic->name;
        // The job owns its copy of rest, which keeps the c_str pointer valid while the command
        // runs on the GUI thread.
        const int r =
            dde_run_on_gui_thread([name, rest] { return dde_request_command(kDdeTextFormat, name, rest.c_str()); });
        // The command's result is never sent back; a non-negative value just shows that it ran.
        return r < 0 ? "NOTPROCESSED" : "NODATA";
    }
    return "NONE";
}
