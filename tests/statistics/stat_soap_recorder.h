/*
 * One background thread takes connections in turn, reads each request to its Content-Length, tells
 * a server test from a transfer by the body text, answers and closes. Transfers go through expat,
 * whose callbacks sort values into a record by element depth. The finished record joins a list
 * under a mutex before the answer is written, so a client that has its answer can already find the
 * transfer there. Clients learn the port from a setting, so the recorder must exist before they
 * read it.
 */
#pragma once
// A test server of the data viewer's SOAP service on a free loopback port:
// it answers every request (the server test with a settable answer, every
// transfer with r = 1) and records the fields of each transfer received.
#include <arpa/inet.h>
#include <expat.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/settings_store.h"

namespace stat_test {

// The fields of one received transfer (genericdata).
struct RecordedTransfer {
    // The -1 marks a command field that never arrived; a missing sub_type or argc reads as 0.
    int command_type = -1, command = -1, sub_type = 0;
    double x_origin = 0, y_origin = 0;
    std::vector<double> values;
    std::vector<int> integers;
    // An empty optional stands for a nil element, which keeps it distinct from an empty text and
    // keeps later entries at their positions.
    std::vector<std::optional<std::string>> info_texts;
    std::vector<std::vector<double>> box_whiskers;  // lQuartile .. max
    std::optional<std::string> title, info_correspondence;
    int argc = 0;
    std::vector<std::optional<std::string>> argv;  // all 32 entries
};

class SoapRecorder {
public:
    // The socket listens before the port is published, so a client that connects before the thread
    // runs waits in the backlog. The thread starts last because it uses the socket at once.
    SoapRecorder() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        // Zero initialisation leaves the port at 0, which lets the system pick a free one;
        // getsockname then reads it back.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        listen(fd_, 8);
        socklen_t size = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
        port_ = ntohs(a.sin_port);
        settings_save_int("soap_server_port", port_);
        thread_ = std::thread([this] { serve(); });
    }
    // The join waits for the current poll, up to 50 ms, or for the request being served. Closing
    // comes after it, as the thread still uses the descriptor until then.
    ~SoapRecorder() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    // The answer r of the server test (1: a data viewer runs).
    void set_running(bool running) { running_ = running; }
    int tests() const { return tests_; }
    // Returns a copy made under the lock, so the caller can examine it while more transfers
    // arrive.
    std::vector<RecordedTransfer> transfers() {
        std::lock_guard<std::mutex> lock(mutex_);
        return transfers_;
    }

private:
    // Expat hands this state to each callback. The path depth tells what an element is: 1
    // genericdata, 2 a field, 3 a list item, 4 a value inside an item.
    struct Parse {
        std::vector<std::string> path;  // local element names from genericdata down
        std::string text;
        RecordedTransfer t;
        bool nil = false;
    };
    // The parser joins namespace and name with a bar, so "urn:|genericdata" becomes "genericdata";
    // a name without a namespace passes unchanged.
    static std::string local(const XML_Char* name) {
        const std::string n = name;
        const std::size_t bar = n.rfind('|');
        return bar == std::string::npos ? n : n.substr(bar + 1);
    }
    static void XMLCALL start(void* data, const XML_Char* name, const XML_Char** attributes) {
        auto* p = static_cast<Parse*>(data);
        const std::string n = local(name);
        // Envelope and body elements are skipped, since the path stays empty until genericdata
        // opens.
        if (p->path.empty() && n != "genericdata") return;
        p->path.push_back(n);
        p->text.clear();
        p->nil = false;
        for (int i = 0; attributes[i]; i += 2)
            if (local(attributes[i]) == "nil" && std::string(attributes[i + 1]) == "true") p->nil = true;
        // Each adata item opens its own vector here, so an item without values still counts and
        // back() is valid when its values close.
        if (p->path.size() == 3 && p->path[1] == "adata") p->t.box_whiskers.emplace_back();
    }
    static void XMLCALL end(void* data, const XML_Char*) {
        auto* p = static_cast<Parse*>(data);
        if (p->path.empty()) return;
        // Mixing a string with a literal makes this a temporary copy, which the reference keeps
        // alive to the end of the function.
        const std::string& field = p->path.size() >= 2 ? p->path[1] : "";
        const std::string& text = p->text;
        RecordedTransfer& t = p->t;
        // List fields such as ddata also close at this depth, but match none of these names; their
        // values were stored when the items closed.
        if (p->path.size() == 2) {
            if (field == "command-type") t.command_type = std::stoi(text);
            if (field == "command") t.command = std::stoi(text);
            if (field == "sub-typeData") t.sub_type = std::stoi(text);
            if (field == "xOrigin") t.x_origin = std::stod(text);
            if (field == "yOrigin") t.y_origin = std::stod(text);
            if (field == "argc") t.argc = std::stoi(text);
            if (field == "title" && !p->nil) t.title = text;
            if (field == "info-correspondence" && !p->nil) t.info_correspondence = text;
        } else if (p->path.size() == 3) {
            if (field == "ddata") t.values.push_back(std::stod(text));
            if (field == "iddata") t.integers.push_back(std::stoi(text));
            if (field == "infodata") t.info_texts.push_back(p->nil ? std::nullopt : std::optional<std::string>(text));
            if (field == "argv") t.argv.push_back(p->nil ? std::nullopt : std::optional<std::string>(text));
        } else if (p->path.size() == 4 && field == "adata") {
            t.box_whiskers.back().push_back(std::stod(text));
        }
        // The path is shortened only now because the depth tests above count the closing element
        // itself.
        p->path.pop_back();
        p->text.clear();
    }
    // Expat may deliver one text in several pieces, so they are appended and converted only at the
    // end tag.
    static void XMLCALL chars(void* data, const XML_Char* s, int len) { static_cast<Parse*>(data)->text.append(s, len); }

    // The body arrives whole, hence the final flag 1. The lock is taken only after parsing, to
    // keep transfers() from waiting on it.
    void record(const std::string& body) {
        Parse p;
        XML_Parser x = XML_ParserCreateNS(nullptr, '|');
        XML_SetUserData(x, &p);
        XML_SetElementHandler(x, start, end);
        XML_SetCharacterDataHandler(x, chars);
        EXPECT_EQ(XML_Parse(x, body.data(), static_cast<int>(body.size()), 1), XML_STATUS_OK) << body;
        XML_ParserFree(x);
        std::lock_guard<std::mutex> lock(mutex_);
        transfers_.push_back(std::move(p.t));
    }
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The short timeout makes the loop look at stop_ again even when no client connects.
            if (poll(&p, 1, 50) != 1) continue;
            const int c = accept(fd_, nullptr, nullptr);
            if (c >= 0) serve_one(c);
        }
    }
    void serve_one(int c) {
        std::string request;
        std::size_t need = std::string::npos;
        char buffer[65536];
        // The needed size is unknown until the header is complete. Ten seconds of silence, a
        // closed connection or a read error ends the wait, and what has arrived is still handled.
        while (need == std::string::npos || request.size() < need) {
            pollfd q{c, POLLIN, 0};
            if (poll(&q, 1, 10000) != 1) break;
            const ssize_t n = read(c, buffer, sizeof buffer);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
            const std::size_t head = request.find("\r\n\r\n");
            const std::size_t length = request.find("Content-Length: ");
            // The 4 skips the blank line and the 16 is the length of "Content-Length: ". A header
            // ending at 120 with a length of 300 needs 424 bytes.
            if (head != std::string::npos && length != std::string::npos)
                need = head + 4 + std::stoul(request.substr(length + 16));
        }
        const std::size_t head = request.find("\r\n\r\n");
        const std::string body = head == std::string::npos ? "" : request.substr(head + 4);
        int r = 1;
        // Only server tests are counted and follow running_; any other body is taken as a transfer
        // and answered with 1.
        if (body.find("transferDataTest") != std::string::npos) {
            ++tests_;
            r = running_ ? 1 : 0;
        } else {
            record(body);
        }
        const std::string answer_body =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
            "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:nsvexa=\"urn:\"><SOAP-ENV:Body>"
            "<nsvexa:transferDataResponse><r>" +
            std::to_string(r) + "</r></nsvexa:transferDataResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                                   std::to_string(answer_body.size()) + "\r\nConnection: close\r\n\r\n" + answer_body;
        (void)!write(c, answer.data(), answer.size());
        close(c);
    }

    int fd_ = -1;
    int port_ = 0;
    // The test thread and the server thread share these without a lock, so they are atomic; the
    // transfer list needs the mutex.
    std::atomic<bool> stop_{false}, running_{true};
    std::atomic<int> tests_{0};
    std::mutex mutex_;
    std::vector<RecordedTransfer> transfers_;
    std::thread thread_;
};

}  // namespace stat_test
