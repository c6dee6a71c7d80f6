#include "viewer/vexaSoapServer.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <atomic>
#include <iterator>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "soapH.h"
#include "vexa.nsmap"  // the namespace table, defined here only
#include "platform/connection_workers.h"
#include "viewer/vexaSoapContext.h"
#include "viewer/vexaSoapServerFuncs.h"

namespace {

constexpr int kListenBacklog = 25;
constexpr int kAcceptTimeoutSeconds = 1;
constexpr int kMaxConnections = 64;  // received at once; more wait until one ends
constexpr int kMaxWaitingConnections = 256;  // accepted, request not yet whole
// What a waiting connection may bring before it gets a worker anyway (a
// large request is then received by its worker within the deadline).
constexpr std::size_t kMaxPrefetchBytes = 256u << 10;

std::mutex g_server_mutex;  // the thread handle
std::thread g_server_thread;
std::atomic<bool> g_stop{false};

// "%08X:%04X" of an IPv4 socket address as /proc/net/tcp writes it (the
// address word as stored, the port in host order).
std::string proc_net_address(const sockaddr_in& a) {
    char text[32];
    std::snprintf(text, sizeof text, "%08X:%04X", static_cast<unsigned>(a.sin_addr.s_addr),
                  static_cast<unsigned>(ntohs(a.sin_port)));
    return text;
}

// The user id that owns the TCP socket with local address local and remote
// address remote, or -1 when no such socket is listed.
long proc_net_tcp_owner(const std::string& local, const std::string& remote) {
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local_address, remote_address, st, queues, timer, retransmits;
        long uid = -1;
        if (!(fields >> slot >> local_address >> remote_address >> st >> queues >> timer >> retransmits >> uid))
            continue;
        if (local_address == local && remote_address == remote) return uid;
    }
    return -1;
}

// The last byte of the connection's previous chunk (a "<!" may be split).
thread_local char g_previous_byte = 0;
// The last three bytes before the current one that are not white space
// (an attribute name and its "=" may be split between chunks).
thread_local char g_name_tail[3] = {0, 0, 0};

bool xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// True when the bytes before an "=" end in "id" or "ref": an id, href or
// ref attribute of multi-reference encoding may follow (or a longer name
// ending so, which only costs the id bookkeeping).
bool reference_attribute_before_equals() {
    const bool id = g_name_tail[1] == 'i' && g_name_tail[2] == 'd';
    const bool ref = g_name_tail[0] == 'r' && g_name_tail[1] == 'e' && g_name_tail[2] == 'f';
    return id || ref;
}

// A request is parsed as a tree (no id bookkeeping, which costs a walk of
// gSOAP's whole id table per decoded array item) until its bytes show an id
// or reference attribute; from that chunk on ids and references are
// resolved as gSOAP always does. Our clients send no multi-references.
void note_reference_attributes(struct soap* soap, const char* data, std::size_t n) {
    if (!(soap->imode & SOAP_XML_TREE)) return;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = data[i];
        if (xml_space(c)) continue;
        if (c == '=' && reference_attribute_before_equals()) {
            soap->imode &= ~SOAP_XML_TREE;
            return;
        }
        g_name_tail[0] = g_name_tail[1];
        g_name_tail[1] = g_name_tail[2];
        g_name_tail[2] = c;
    }
}

// Every received chunk: markup declarations ("<!DOCTYPE", "<!ENTITY", and
// any other "<!") are refused; our clients never send them.
int refuse_markup_declarations(struct soap* soap, const char* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (data[i] == '!' && g_previous_byte == '<')
            return soap_set_sender_error(soap, "markup declarations are refused", nullptr, SOAP_SYNTAX_ERROR);
        g_previous_byte = data[i];
    }
    note_reference_attributes(soap, data, n);
    return SOAP_OK;
}

void apply_limits(struct soap* soap, const SoapServerLimits& limits) {
    soap->recv_maxlength = limits.max_message_bytes;
    soap->maxoccurs = limits.max_array_items;
    soap->maxlevel = limits.max_xml_depth;
    soap->maxlength = limits.max_string_chars;
    soap->recv_timeout = limits.receive_timeout_s;
    soap->send_timeout = limits.send_timeout_s;
    // The whole request, from its first byte to its end, within the
    // deadline: a peer that trickles bytes is cut off then.
    soap->transfer_timeout = limits.request_deadline_s;
    soap->accept_timeout = kAcceptTimeoutSeconds;
    soap->bind_flags = SO_REUSEADDR;
    soap->fpreparerecv = refuse_markup_declarations;
    soap->imode |= SOAP_XML_TREE;  // until a request shows references (see above)
    // No HTTP GET, PUT or other handlers are installed: gSOAP's defaults
    // refuse them, and its default refuses DTDs.
}

// The peer's IPv4 address of the connected socket (0 when it has none).
unsigned long peer_ipv4(int fd) {
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 || peer.sin_family != AF_INET) return 0;
    return ntohl(peer.sin_addr.s_addr);
}

// The bytes the waiting set read before the connection got its worker:
// gSOAP receives them first, then what follows on the socket.
struct Prefetched {
    std::string bytes;
    std::size_t at = 0;
    size_t (*next)(struct soap*, char*, size_t) = nullptr;
};
thread_local Prefetched* t_prefetched = nullptr;

size_t receive_prefetched_first(struct soap* soap, char* s, size_t n) {
    Prefetched* p = t_prefetched;
    if (p && p->at < p->bytes.size()) {
        const std::size_t k = std::min(n, p->bytes.size() - p->at);
        std::memcpy(s, p->bytes.data() + p->at, k);
        p->at += k;
        return k;
    }
    return p && p->next ? p->next(soap, s, n) : 0;
}

bool same_text_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The value of the header field name (blanks before it skipped) in an HTTP
// header block, or an empty view.
std::string_view header_value(std::string_view headers, std::string_view name) {
    std::size_t at = 0;
    while (at < headers.size()) {
        std::size_t end = headers.find('\n', at);
        if (end == std::string_view::npos) end = headers.size();
        std::string_view line = headers.substr(at, end - at);
        at = end + 1;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !same_text_ignoring_case(line.substr(0, colon), name)) continue;
        line.remove_prefix(colon + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        return line;
    }
    return {};
}

// The Content-Length of an HTTP header block, or -1 when it has none (or
// the client waits for a "100 Continue" before it sends the body).
long long declared_body_length(std::string_view headers) {
    if (!header_value(headers, "expect").empty()) return -1;
    const std::string_view value = header_value(headers, "content-length");
    long long length = -1;
    const auto r = std::from_chars(value.data(), value.data() + value.size(), length);
    return r.ec == std::errc() && length >= 0 ? length : -1;
}

}  // namespace

bool soap_request_arrived(std::string_view received) {
    std::size_t end = received.find("\r\n\r\n");
    std::size_t body = end == std::string_view::npos ? end : end + 4;
    if (end == std::string_view::npos) {
        end = received.find("\n\n");
        body = end == std::string_view::npos ? end : end + 2;
    }
    if (end == std::string_view::npos) return false;
    // Without a declared length (chunked, or no body) the headers suffice:
    // gSOAP reads the rest within its own deadline.
    const long long length = declared_body_length(received.substr(0, end));
    return length < 0 || received.size() - body >= static_cast<unsigned long long>(length);
}

namespace {

// One accepted connection: the peer check, then the request.
void serve_connection(struct soap* soap) {
    const int fd = soap->socket;
    const unsigned long ip = peer_ipv4(fd);
    std::fprintf(stderr, "\nServer: accept socket %d connection from IP %lu.%lu.%lu.%lu\n", fd, (ip >> 24) & 0xFF,
                 (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
    g_previous_byte = 0;
    std::fill(std::begin(g_name_tail), std::end(g_name_tail), '\0');
    if (!soap_peer_is_same_user(fd)) {
        std::fprintf(stderr, "Server: connection of another user closed unanswered\n");
    } else if (soap_serve(soap) != SOAP_OK && soap->error != SOAP_EOF) {
        soap_print_fault(soap, stderr);
    }
    soap_destroy(soap);
    soap_end(soap);
    soap_force_closesock(soap);
}

// Hands the accepted fd to a worker with a context of its own (a copy of
// the listening one: its limits and hooks). gSOAP gets a duplicate to close;
// the workers keep fd, so that a stop can end the connection.
void start_connection(struct soap* listening, int fd, std::string received, plat::ConnectionWorkers& workers) {
    std::shared_ptr<struct soap> copy(soap_copy(listening), [](struct soap* c) {
        soap_destroy(c);
        soap_end(c);
        soap_free(c);
    });
    const int own = copy ? ::dup(fd) : -1;
    if (own < 0) {
        ::close(fd);
        return;
    }
    copy->socket = own;
    copy->master = SOAP_INVALID_SOCKET;  // the listening socket stays the loop's
    auto prefetched = std::make_shared<Prefetched>();
    prefetched->bytes = std::move(received);
    prefetched->next = copy->frecv;
    copy->frecv = receive_prefetched_first;
    workers.start(fd, [copy, prefetched](int) {
        t_prefetched = prefetched.get();
        serve_connection(copy.get());
        t_prefetched = nullptr;
    });
}

// Waits until a worker is free for the next connection; false after a stop.
bool soap_wait_for_worker(plat::ConnectionWorkers& workers) {
    while (!g_stop)
        if (workers.wait_for_room(kAcceptTimeoutSeconds * 1000)) return true;
    return false;
}

// Freed heap memory is kept for reuse rather than given back to the system
// after every request: each transfer's buffers (megabytes for a column of
// 10,000 labelled values) come back with the next one, and fresh pages from
// the kernel cost more than the transfer's own work. Blocks of 8 MiB and
// more are still mapped and returned apart.
void keep_freed_heap_for_requests() {
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 8 << 20);
        mallopt(M_TRIM_THRESHOLD, 32 << 20);
    });
}

void server_thread_main(std::string host, int port, SoapServerLimits limits) {
    soap_server_loop(host.c_str(), port, limits);
}

}  // namespace

int soap_peer_is_same_user(int fd) {
    sockaddr_in local{}, peer{};
    socklen_t local_size = sizeof local, peer_size = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 || local.sin_family != AF_INET)
        return 0;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0 || peer.sin_family != AF_INET) return 0;
    // The peer's own socket has the pair the other way round.
    const long uid = proc_net_tcp_owner(proc_net_address(peer), proc_net_address(local));
    return uid >= 0 && static_cast<unsigned long>(uid) == static_cast<unsigned long>(geteuid()) ? 1 : 0;
}

int soap_server_loop(const char* host, int port, const SoapServerLimits& limits) {
    SoapContextHolder context(SOAP_C_UTFSTRING);
    struct soap* soap = context.get();
    if (!soap) return -1;
    apply_limits(soap, limits);
    if (!soap_valid_socket(soap_bind(soap, host, port, kListenBacklog))) {
        std::printf("\nServer: soap_bind failed\n");
        std::fflush(stdout);
        soap_print_fault(soap, stderr);
        return -1;
    }
    // Accepted connections wait together in one poll until their headers
    // and declared body have arrived (idle ones are closed after the receive
    // timeout, partial ones at the request deadline); only then is a request
    // received on a thread of its own, so a slow peer holds no worker and
    // complete requests go on to the GUI thread.
    plat::ConnectionWorkers workers(kMaxConnections);
    plat::WaitingConnections waiting(kMaxWaitingConnections, std::max(limits.receive_timeout_s, 1) * 1000,
                                     std::max(limits.request_deadline_s, 1) * 1000, soap_request_arrived,
                                     std::min<std::size_t>(limits.max_message_bytes, kMaxPrefetchBytes));
    while (!g_stop) {
        bool incoming = false;
        for (plat::WaitingConnections::Ready& r : waiting.wait(soap->master, kAcceptTimeoutSeconds * 1000, &incoming)) {
            if (soap_wait_for_worker(workers)) start_connection(soap, r.fd, std::move(r.received), workers);
            else ::close(r.fd);
        }
        if (!incoming || g_stop) continue;
        if (!soap_valid_socket(soap_accept(soap))) {
            if (soap->errnum == 0) continue;  // the accept timeout: look at the stop flag
            std::printf("\nServer: soap_accept failed\n");
            std::fflush(stdout);
            soap_print_fault(soap, stderr);
            return -1;
        }
        waiting.add(soap->socket);
        soap->socket = SOAP_INVALID_SOCKET;  // the waiting set owns it now
    }
    workers.stop();  // open connections end at once
    return 0;  // the holder closes the listening socket and the waiting set its connections
}

int start_soap_server_thread_with(const char* host, int port, const SoapServerLimits& limits) {
    std::lock_guard lock(g_server_mutex);
    if (g_server_thread.joinable()) return 1;
    g_stop = false;
    keep_freed_heap_for_requests();
    soap_transfers_open();
    try {
        g_server_thread = std::thread(server_thread_main, std::string(host ? host : "127.0.0.1"), port, limits);
    } catch (const std::system_error&) {
        return 1;
    }
    return 0;
}

int start_soap_server_thread(const char* host, int port) {
    return start_soap_server_thread_with(host, port, SoapServerLimits{});
}

void stop_soap_server_thread(void) {
    std::lock_guard lock(g_server_mutex);
    if (!g_server_thread.joinable()) return;
    g_stop = true;
    soap_transfers_close();
    g_server_thread.join();
}

int soap_server_thread_running(void) {
    std::lock_guard lock(g_server_mutex);
    return g_server_thread.joinable() ? 1 : 0;
}

int soap_server_stopping(void) { return g_stop ? 1 : 0; }
