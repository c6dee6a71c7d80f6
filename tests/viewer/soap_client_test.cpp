/*
 * Checks the messages that vexaSoapClient puts on the wire by catching them on a local socket and
 * parsing them back. A test fills a TransferData, send() starts a one-shot listener on its own
 * thread and stores its port in the settings, and the client then posts to it and gets a canned
 * reply. The captured body goes through expat into a flat element tree, which the tests query by
 * name and parent index. The last test needs no listener and covers the failure results instead.
 */
#include <arpa/inet.h>
#include <expat.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/settings_store.h"
#include "viewer/viewer_test_fixture.h"
#include "viewer/vexaSoapClient.h"

namespace {

// One XML element as read: its name, attributes and text.
struct SoapCapElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;
    // Indexes stay valid when the element list grows and reallocates, which pointers to elements
    // would not.
    std::vector<int> children;  // indexes into the element list
    // A missing attribute and one with an empty value both give "", so callers compare against a
    // non-empty expected value.
    std::string attribute(const std::string& key) const {
        for (const auto& [k, v] : attributes)
            if (k == key) return v;
        return "";
    }
};

// Elements are stored in the order of their start tags. The open list is a stack of indexes used
// while parsing: its back is the innermost unclosed element, which receives new children and text.
struct SoapCapTree {
    std::vector<SoapCapElement> elements;
    std::vector<int> open;
    // The first element of that name (-1 none).
    int find(const std::string& name) const {
        for (std::size_t i = 0; i < elements.size(); ++i)
            if (elements[i].name == name) return static_cast<int>(i);
        return -1;
    }
    // Looks at direct children only. The parent must be a real index: a -1 from find() would turn
    // into a huge subscript, so check it first. The reference points into this tree and lasts only
    // as long as the tree does.
    const SoapCapElement& child(int parent, const std::string& name) const {
        for (int c : elements[static_cast<std::size_t>(parent)].children)
            if (elements[static_cast<std::size_t>(c)].name == name) return elements[static_cast<std::size_t>(c)];
        // A missing child yields this shared blank element, so a text comparison fails normally.
        // An "is empty" check, however, also passes when the child is absent.
        static const SoapCapElement none;
        return none;
    }
};

void XMLCALL soap_cap_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* tree = static_cast<SoapCapTree*>(data);
    SoapCapElement e;
    e.name = name;
    // Expat passes attributes as alternating names and values ended by a null pointer, hence the
    // step of two.
    for (int i = 0; attributes[i]; i += 2) e.attributes.emplace_back(attributes[i], attributes[i + 1]);
    // Taken before the push_back, so it equals the position the new element will get.
    const int index = static_cast<int>(tree->elements.size());
    // The parent is linked before this element goes on the stack; otherwise the element would
    // become its own child. The root finds the stack empty and gets no parent.
    if (!tree->open.empty()) tree->elements[static_cast<std::size_t>(tree->open.back())].children.push_back(index);
    tree->elements.push_back(std::move(e));
    tree->open.push_back(index);
}
void XMLCALL soap_cap_end(void* data, const XML_Char*) { static_cast<SoapCapTree*>(data)->open.pop_back(); }
void XMLCALL soap_cap_text(void* data, const XML_Char* s, int len) {
    auto* tree = static_cast<SoapCapTree*>(data);
    // Expat may deliver one run of text in several calls and does not null-terminate it, so pieces
    // are appended by length.
    if (!tree->open.empty()) tree->elements[static_cast<std::size_t>(tree->open.back())].text.append(s, len);
}

// Namespace-aware parse: names come as "uri|local".
SoapCapTree soap_cap_parse(const std::string& body) {
    SoapCapTree tree;
    // Elements without a namespace keep their bare name, which is why the tests look for
    // "urn:|transferData" but plain "genericdata".
    XML_Parser p = XML_ParserCreateNS(nullptr, '|');
    XML_SetUserData(p, &tree);
    XML_SetElementHandler(p, soap_cap_start, soap_cap_end);
    XML_SetCharacterDataHandler(p, soap_cap_text);
    const bool ok = XML_Parse(p, body.data(), static_cast<int>(body.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    // A non-fatal check: after malformed XML the caller still receives whatever was parsed up to
    // the error.
    EXPECT_TRUE(ok) << body;
    return tree;
}

// A plain loopback listener: records one request and answers it with a
// canned transferDataResponse.
class SoapCapListener {
public:
    // The port is left at 0 so the system picks a free one, and getsockname reads it back.
    // Listening starts before the thread does, so a client may connect as soon as the constructor
    // returns; the connection waits in the backlog until accept.
    SoapCapListener() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 4);
        socklen_t size = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve_one(); });
    }
    // The thread uses fd_, so it is joined before the socket is closed. Destroying a std::thread
    // that is still joinable would also end the program.
    ~SoapCapListener() {
        if (thread_.joinable()) thread_.join();
        close(fd_);
    }
    int port() const { return port_; }
    // The whole request (after the client's call returned).
    std::string request() {
        // Joining first means the thread has finished writing request_ before it is read here.
        if (thread_.joinable()) thread_.join();
        return request_;
    }

private:
    void serve_one() {
        pollfd p{fd_, POLLIN, 0};
        // The ten-second limit lets the thread end, and so the joins return, even if no client
        // ever connects.
        if (poll(&p, 1, 10000) != 1) return;
        const int c = accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        // Total bytes expected, unknown until the whole head has arrived. With the blank line at
        // offset 200 and a Content-Length of 500, it becomes 200 + 4 + 500 = 704. The 16 added
        // below skips the "Content-Length: " text itself, and stoul stops at the line end.
        std::size_t need = std::string::npos;
        char buffer[65536];
        while (need == std::string::npos || request_.size() < need) {
            pollfd q{c, POLLIN, 0};
            if (poll(&q, 1, 10000) != 1) break;
            const ssize_t n = read(c, buffer, sizeof buffer);
            if (n <= 0) break;
            request_.append(buffer, static_cast<std::size_t>(n));
            const std::size_t head = request_.find("\r\n\r\n");
            const std::size_t length = request_.find("Content-Length: ");
            if (head != std::string::npos && length != std::string::npos)
                need = head + 4 + std::stoul(request_.substr(length + 16));
        }
        const std::string body =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
            "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:nsvexa=\"urn:\"><SOAP-ENV:Body>"
            "<nsvexa:transferDataResponse><r>1</r></nsvexa:transferDataResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        (void)!write(c, answer.data(), answer.size());
        close(c);
    }
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::string request_;
};

// Expected children of genericdata in sequence; comparing whole lists makes a missing, extra or
// moved field fail.
const std::vector<std::string> kSoapCapOrder = {
    "version", "command-type", "command", "argv",  "argc",        "ddata",   "iddata", "infodata",
    "info-correspondence", "title", "pdata", "adata", "sub-typeData", "xOrigin", "yOrigin"};

// Each send() call builds its own listener, so one test can send several messages without mixing
// their captures.
class SoapClientTest : public viewer_test::ViewerGuiTest {
protected:
    // Sends t to a capturing listener; the parsed request and its head.
    SoapCapTree send(TransferData& t, std::string* head = nullptr) {
        SoapCapListener listener;
        // Must be saved before the client call, since this setting is how the client learns where
        // to connect.
        settings_save_int("soap_server_port", listener.port());
        EXPECT_EQ(vexaSoapClient(&t), 0) << t.error_text;
        const std::string request = listener.request();
        const std::size_t split = request.find("\r\n\r\n");
        EXPECT_NE(split, std::string::npos);
        if (head) *head = request.substr(0, split);
        return soap_cap_parse(request.substr(split + 4));
    }
    static std::vector<std::string> child_names(const SoapCapTree& tree, int parent) {
        std::vector<std::string> names;
        for (int c : tree.elements[static_cast<std::size_t>(parent)].children)
            names.push_back(tree.elements[static_cast<std::size_t>(c)].name);
        return names;
    }
};

// The trailing bar matches expat's separator, so kXsi + "nil" is exactly the name the parser
// reports.
const std::string kXsi = "http://www.w3.org/2001/XMLSchema-instance|";
const std::string kEnc = "http://schemas.xmlsoap.org/soap/encoding/|";

TEST_F(SoapClientTest, LoadCommandMessageShape) {
    TransferData t;
    t.command_type = SERVE_CMD_TYPE_LOAD;
    t.command = SERVE_LOAD_CMD;
    t.argument_count = 3;
    t.arguments[0] = "OBJECTS";
    t.arguments[1] = "/d/1r";
    t.arguments[2] = "END";
    std::string head;
    const SoapCapTree tree = send(t, &head);
    EXPECT_EQ(head.rfind("POST ", 0), 0u);
    EXPECT_NE(head.find("SOAPAction: \"\""), std::string::npos) << head;
    const int call = tree.find("urn:|transferData");
    ASSERT_GE(call, 0);
    // Proves that genericdata sits directly inside the call element; the find() below would accept
    // it at any depth.
    const SoapCapElement& g = tree.child(call, "genericdata");
    ASSERT_FALSE(g.children.empty());
    const int gi = tree.find("genericdata");
    EXPECT_EQ(child_names(tree, gi), kSoapCapOrder);
    EXPECT_EQ(tree.child(gi, "version").text, "1");
    EXPECT_EQ(tree.child(gi, "command-type").text, "2");
    EXPECT_EQ(tree.child(gi, "command").text, "2");
    EXPECT_EQ(tree.child(gi, "argc").text, "3");
    const SoapCapElement& argv = tree.child(gi, "argv");
    EXPECT_EQ(argv.attribute(kEnc + "arrayType"), "xsd:string[32]");
    ASSERT_EQ(argv.children.size(), 32u);
    // The array always has 32 items: the three arguments come first and slots 3 to 31 are present
    // but marked nil. Only argc tells how many are in use.
    for (std::size_t i = 0; i < 32; ++i) {
        const SoapCapElement& item = tree.elements[static_cast<std::size_t>(argv.children[i])];
        EXPECT_EQ(item.name, "item");
        if (i < 3) {
            EXPECT_EQ(item.text, (std::vector<std::string>{"OBJECTS", "/d/1r", "END"})[i]);
        } else {
            EXPECT_EQ(item.attribute(kXsi + "nil"), "true") << i;
        }
    }
    // No values: the arrays are present and empty.
    for (const char* name : {"ddata", "iddata", "infodata", "adata", "pdata"})
        EXPECT_TRUE(tree.child(gi, name).children.empty()) << name;
}

TEST_F(SoapClientTest, ValuesInfoTextsAndBoxWhiskers) {
    TransferData t;
    t.command_type = SERVE_CMD_TYPE_LOAD;
    t.command = SERVE_LOAD_DATA;
    t.values = {0.5, 1.5, 2.5};
    t.integers = {4, 5, 6};
    // The empty middle text must arrive as a nil item, not be dropped, so that "s2" keeps its
    // position.
    t.info_texts = {"s0", "", "s2"};
    t.box_whiskers = {{1, 2, 3, 4, 5, 6, 7}};
    t.title = "bucket 3 (1.250)";
    const SoapCapTree tree = send(t);
    const int gi = tree.find("genericdata");
    ASSERT_GE(gi, 0);
    const SoapCapElement& info = tree.child(gi, "infodata");
    ASSERT_EQ(info.children.size(), 3u);
    EXPECT_EQ(tree.elements[static_cast<std::size_t>(info.children[0])].text, "s0");
    EXPECT_EQ(tree.elements[static_cast<std::size_t>(info.children[1])].attribute(kXsi + "nil"), "true");
    EXPECT_EQ(tree.elements[static_cast<std::size_t>(info.children[2])].text, "s2");
    EXPECT_EQ(tree.child(gi, "ddata").children.size(), 3u);
    EXPECT_EQ(tree.child(gi, "iddata").children.size(), 3u);
    EXPECT_EQ(tree.child(gi, "title").text, "bucket 3 (1.250)");
    EXPECT_TRUE(tree.child(gi, "pdata").children.empty());
    const SoapCapElement& adata = tree.child(gi, "adata");
    ASSERT_EQ(adata.children.size(), 1u);
    const int box = adata.children[0];
    const std::vector<std::string> fields = {"lQuartile", "median", "uQuartile", "lWhisker", "uWhisker", "min", "max"};
    EXPECT_EQ(child_names(tree, box), fields);
    // The box was filled with 1 to 7 in field order, so field i must hold i + 1; median, at index
    // 1, must read 2. Swapped fields would show up here. Comparing as numbers leaves the text
    // format free.
    for (std::size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(std::stod(tree.child(box, fields[i]).text), static_cast<double>(i + 1));
}

TEST_F(SoapClientTest, SettingsSendersAndEmptyArguments) {
    for (int command : {SERVE_USR_SET_INPUTMODE, SERVE_USR_SET_GEOMETRY, SERVE_LOAD_CMD}) {
        TransferData t;
        // The load command needs the load type; the other two commands go out as settings.
        t.command_type = command == SERVE_LOAD_CMD ? SERVE_CMD_TYPE_LOAD : SERVE_CMD_TYPE_SETTINGS;
        t.command = command;
        const SoapCapTree tree = send(t);
        const int gi = tree.find("genericdata");
        ASSERT_GE(gi, 0);
        EXPECT_EQ(tree.child(gi, "command").text, std::to_string(command));
        EXPECT_EQ(tree.child(gi, "argc").text, "0");
        const SoapCapElement& argv = tree.child(gi, "argv");
        // Even with no arguments the full array is sent, every item nil.
        ASSERT_EQ(argv.children.size(), 32u);
        for (int c : argv.children) EXPECT_EQ(tree.elements[static_cast<std::size_t>(c)].attribute(kXsi + "nil"), "true");
    }
}

TEST_F(SoapClientTest, NothingListeningAndBadRecords) {
    // A port that was free a moment ago: connecting is refused.
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t size = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
        settings_save_int("soap_server_port", ntohs(a.sin_port));
        // The socket was bound but never listened on, and closing it frees the port, so the calls
        // below find nobody there.
        close(fd);
    }
    EXPECT_EQ(soap_test_server(), 0);
    TransferData t;
    t.command_type = SERVE_CMD_TYPE_SETTINGS;
    t.command = SERVE_USR_SET_INPUTMODE;
    testing::internal::CaptureStderr();
    EXPECT_EQ(vexaSoapClient(&t), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(t.error_text.rfind("SOAP error code: ", 0), 0u) << t.error_text;
    // The prefix check alone would accept a zero code, so this requires a real error number.
    EXPECT_NE(t.error_text, "SOAP error code: 0");
    EXPECT_FALSE(err.empty());

    EXPECT_EQ(vexaSoapClient(nullptr), -1);
    // The values just outside each end of 0 to 32. The saved port still has no listener, so the
    // exact text shows that the count is what gets reported, not a connection error.
    for (int count : {-1, 33}) {
        TransferData bad;
        bad.argument_count = count;
        EXPECT_EQ(vexaSoapClient(&bad), -1);
        EXPECT_EQ(bad.error_text, "argument count " + std::to_string(count) + " out of range (0..32)");
    }
    TransferData a;
    // Calls the failure handler directly, so its effect on the record is tested without exhausting
    // memory.
    soap_alloc_failed(&a, 80, "data");
    EXPECT_EQ(a.error_code, -1);
    EXPECT_EQ(a.error_text, "soap_malloc of 80 bytes failed (data)");
}

}  // namespace
