#pragma once
// The data viewer's SOAP server thread. It binds the host as given (the data
// viewer passes 127.0.0.1, never every interface), serves only peers of this
// process's user id, and refuses requests above its limits; every transfer
// that touches the viewer is carried out on the GUI thread (see
// vexaSoapServerFuncs.h).
#include <cstddef>
#include <string_view>

// Limits of the server; the defaults hold unless a start names others.
struct SoapServerLimits {
    std::size_t max_message_bytes = 64u << 20;  // whole request
    std::size_t max_array_items = 1048576;      // items of one array
    unsigned max_xml_depth = 64;                // element nesting
    long max_string_chars = 65536;              // one text
    int receive_timeout_s = 10;
    int send_timeout_s = 10;
    int request_deadline_s = 10;                // a whole request, first byte to end
};

// Starts the server thread on host and port: 0, or 1 when the thread could
// not be created (or one runs already); the caller runs without a server.
int start_soap_server_thread(const char* host, int port);
int start_soap_server_thread_with(const char* host, int port, const SoapServerLimits& limits);
// Ends the server: its loop sees the stop at the next accept timeout (at
// most 1 s), transfers still waiting for the GUI thread are answered with a
// fault, and the thread is joined. Nothing when no server runs.
void stop_soap_server_thread(void);
// 1 while a server thread runs (also after its bind failed, until stopped).
int soap_server_thread_running(void);
// 1 when the stop was asked (the loop and the waiting transfers end).
int soap_server_stopping(void);

// The listening loop; the thread's body. Connections are received side by
// side (at most 64 at once), each within request_deadline_s; accepted ones
// whose request has not arrived whole wait together in one poll (at most
// 256; closed after receive_timeout_s of silence, or at request_deadline_s
// when part came), holding no thread.
// -1 when binding or accepting fails; returns 0 after a stop.
int soap_server_loop(const char* host, int port, const SoapServerLimits& limits);
// 1 when the peer of the connected socket fd is a TCP socket of this
// process's user id on this machine (looked up in /proc/net/tcp by the
// address pair), else 0.
int soap_peer_is_same_user(int fd);

// True when received holds a whole HTTP request: its header block and, when
// it declares a Content-Length, that many bytes of body.
bool soap_request_arrived(std::string_view received);
