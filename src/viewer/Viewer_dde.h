#pragma once
// The viewer's local command service "MO_VIEWER": other programs of the same
// user tell a running tool window to load or replace data. The service keeps
// a registry of topics (LOAD_CMD, LOAD_C_CMD, CLOSE_CMD and System) and
// their items and listens on a local socket in the session folder,
// "<session folder>MO_VIEWER.<pid>". One connection is one conversation of
// one request line (and its data) and one answer:
//
//   CONNECT <topic>                      ACK, or NONE for an unknown topic
//   EXECUTE <topic>  + data              ACK when the topic's handler did it,
//                                        NOTPROCESSED for a topic without one
//   REQUEST <topic> <command text>       NODATA after the command ran
//   ADVISE <topic> <item> <format>       ACK for an item in the text format
//   POKE <topic> <item> <format> + data  ACK under the same test, no effect
//   TOPICS [<service> [<topic>]]         "MO_VIEWER <topic>" lines, then ""
//
// Unknown verbs, topics and items get NONE and nothing runs. Commands run on
// the GUI thread from the main loop, between commands only, and the answer
// goes out after they ran. Only peers of this process's user are served.
#include <functional>
#include <span>
#include <string>
#include <vector>

struct ShellRecord;

inline constexpr const char kDdeServiceName[] = "MO_VIEWER";
inline constexpr int kDdeMaxWords = 128;
inline constexpr int kDdeTextFormat = 1;

// Handlers of a topic or item (format, registered topic name, then the
// transaction data or the item name). Results as the transaction asks.
using DdeExecuteHandler = int (*)(int format, const char* topic, const std::string& data);
using DdeRequestHandler = int (*)(int format, const char* topic, const char* item);
using DdePokeHandler = int (*)(int format, const char* topic, const char* item, const std::string& data);

struct DdeItem {
    const char* name = nullptr;       // a constant text, not copied
    int handle = 0;                   // non-zero while the service runs
    const char* topic = nullptr;      // the owning topic's name
    std::vector<int> formats;         // the clipboard formats accepted
    DdeRequestHandler request = nullptr;
    DdePokeHandler poke = nullptr;
};

struct DdeTopic {
    const char* name = nullptr;  // a constant text, not copied
    int handle = 0;
    std::vector<DdeItem> items;  // newest first
    DdeExecuteHandler execute = nullptr;
    DdeRequestHandler request = nullptr;
    DdePokeHandler poke = nullptr;
};

// Limits of one conversation; the defaults hold unless a start names others.
struct DdeServiceLimits {
    std::size_t max_header_bytes = 1024;
    std::size_t max_data_bytes = 65536;
    int arrival_timeout_ms = 5000;  // the whole request
};

// Starts the service of the tool window: the registry, the socket (stale
// sockets of this user removed first) and its listener thread. 0, or -1
// when the session folder is not private, the path does not fit a socket
// address or the socket cannot be bound (nothing is registered then).
int start_dde_server(ShellRecord* window);
int start_dde_server_with(ShellRecord* window, const DdeServiceLimits& limits);
// Stops accepting, answers a command still queued with NOTPROCESSED, joins
// the listener, removes the socket and clears the registry's handles: 1.
// Without a running service nothing is done: 0.
int stop_dde_server(void);
// The socket path of the service of process pid ("" when the session
// folder's path does not fit).
std::string dde_socket_path(long pid);

// The registry, topics newest first; names are compared without regard to
// case. An existing topic gets the new handlers, an existing item the new
// formats and handlers; dde_add_item makes a missing topic (no handlers).
void dde_add_topic(const char* name, DdeExecuteHandler execute, DdeRequestHandler request, DdePokeHandler poke);
void dde_add_item(const char* topic, const char* item, std::span<const int> formats, DdeRequestHandler request,
                  DdePokeHandler poke);
const std::vector<DdeTopic>& dde_topics(void);
const DdeTopic* dde_find_topic(const std::string& name);
const DdeItem* dde_find_item(const DdeTopic* topic, const std::string& name);

// GUI thread. The execute handler of the command topics: LOAD_CMD and
// CLOSE_CMD load the words of the data (separated by '"') like command-line
// words, LOAD_C_CMD removes every data set first; the window is raised.
// Always 1.
int dde_execute_command(int format, const char* topic, const std::string& data);
// GUI thread. The same with the item text as the command, words separated
// by blanks.
int dde_request_command(int format, const char* topic, const char* item);

// Cuts text at every separator character (a run counts as one cut, empty
// pieces are dropped) into at most kDdeMaxWords words, followed by one empty
// entry. The number of words.
int split_quoted_words(std::string& text, const char* separators, std::vector<std::string>& words);
void free_words(std::vector<std::string>& words, int count);

// The answer of the service to one request (header line without its LF,
// data as received); commands are handed to the GUI thread and waited for.
std::string dde_serve_request(const std::string& header, const std::string& data);
// 1 when a peer of user id uid may be served.
int dde_peer_allowed(long uid);
// Any thread but the GUI thread: runs job from the GUI thread's main loop
// (between commands) and waits for it. Its result, or -1 when it could not
// run (no service, the service stopped, the window gone).
int dde_run_on_gui_thread(std::function<int()> job);
// Gives every topic and item a handle (on) or clears them; empties the
// registry.
void dde_set_handles(bool on);
void dde_clear_registry(void);

// Client: sends one request to the service of process pid (pid 0: the
// newest live service of this user) and fills answer. Exit code: 0 for ACK,
// NODATA or a listing, 1 for NOTPROCESSED or NONE, 2 when no live service is
// found, 3 when no answer comes within timeout_ms.
int dde_client_request(long pid, const std::string& header, const std::string& data, std::string& answer,
                       int timeout_ms = 60000);
// "viewer --dde [--pid N] connect|execute|request|advise|poke|topics ...":
// the request of the words, its answer printed; the exit code as above.
int dde_client_main(int argc, char** argv);
