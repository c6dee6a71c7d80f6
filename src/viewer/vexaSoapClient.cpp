/*
 * Turns a TransferData record into one gSOAP call to the data viewer and brings the answer back.
 * soap_send_transfer checks the argument count, makes a context, lets fill_message copy the record
 * into that context's memory, then posts the message and reads r. A helper that cannot get memory
 * writes the failure into the record and returns null or false, which ends the send with -1 before
 * anything is posted. The copies live only as long as the context, so the message must not be used
 * after its holder is gone.
 */
#include "viewer/vexaSoapClient.h"

#include <cstdio>
#include <cstring>

#include "soapH.h"
#include "viewer/Viewer_startup.h"
#include "viewer/vexaSoapContext.h"

namespace {

constexpr int kConnectTimeoutSeconds = 5;
constexpr int kTestAnswerTimeoutSeconds = 5;
// Texts pass as UTF-8 bytes; null entries of arrays go out as nil items.
constexpr int kClientMode = SOAP_C_UTFSTRING | SOAP_XML_NIL;
// A transfer's message is written once into memory and sent with its length
// (not written twice, to count and to send), as a tree: its items are
// copies of their own, so it holds no multi-references to look for.
constexpr int kTransferMode = kClientMode | SOAP_IO_STORE | SOAP_XML_TREE;

// The format must take a %ld first and, only when text is given, a %s after it. The long parameter
// widens int arguments, so %ld fits them too: "info [%ld]" with 3 gives "info [3]". Results over
// 255 characters are cut off.
std::string format_text(const char* format, long value, const char* text = nullptr) {
    char buffer[256];
    if (text)
        std::snprintf(buffer, sizeof buffer, format, value, text);
    else
        std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// A copy of n items in the context's memory; null (and the failure
// recorded) when it cannot be had.
template <typename T>
T* copy_into_message(struct soap* soap, const T* items, std::size_t n, TransferData* transfer, const char* field) {
    const std::size_t bytes = n * sizeof(T);
    // The callers pass at least one item (a text counts its end byte, so "abc" asks for 4 bytes),
    // hence null here means failure, not an empty request. Nothing is freed singly: the memory
    // goes with the context.
    T* out = static_cast<T*>(soap_malloc(soap, bytes));
    if (!out) {
        soap_alloc_failed(transfer, static_cast<long>(bytes), field);
        return nullptr;
    }
    std::memcpy(out, items, bytes);
    return out;
}

// A text in the context's memory; false (failure recorded) when it cannot be had.
bool copy_text_into_message(struct soap* soap, const std::string& text, char** out, TransferData* transfer,
                            const char* field) {
    *out = copy_into_message(soap, text.c_str(), text.size() + 1, transfer, field);
    return *out != nullptr;
}

// The values, integers, info texts and box-whisker records; false on an
// allocation failure.
bool fill_arrays(struct soap* soap, const TransferData& t, nsvexa__GenericData* g, TransferData* transfer) {
    if (!t.values.empty()) {
        g->ddata.__ptr = copy_into_message(soap, t.values.data(), t.values.size(), transfer, "data");
        if (!g->ddata.__ptr) return false;
        g->ddata.__size = static_cast<int>(t.values.size());
    }
    if (!t.integers.empty()) {
        // The cast below reads int32_t items as int, so the build must stop where the sizes
        // differ.
        static_assert(sizeof(int) == sizeof(int32_t));
        const int* ids = reinterpret_cast<const int*>(t.integers.data());
        g->iddata.__ptr = copy_into_message(soap, ids, t.integers.size(), transfer, "ids");
        if (!g->iddata.__ptr) return false;
        g->iddata.__size = static_cast<int>(t.integers.size());
    }
    if (!t.info_texts.empty()) {
        const std::size_t n = t.info_texts.size();
        // The pointer array starts all null, so entries skipped in the loop are nil without
        // further work, and every label keeps the index of its value.
        std::vector<char*> nulls(n, nullptr);
        g->infodata.__ptr = copy_into_message(soap, nulls.data(), n, transfer, "info data");
        if (!g->infodata.__ptr) return false;
        g->infodata.__size = static_cast<int>(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::optional<std::string>& text = t.info_texts[i];
            if (!text || text->empty()) continue;  // sent as a nil entry
            const std::string field = format_text("info [%ld]", static_cast<long>(i));
            if (!copy_text_into_message(soap, *text, &g->infodata.__ptr[i], transfer, field.c_str())) return false;
        }
    }
    if (!t.box_whiskers.empty()) {
        // The message has its own record type, so the fields are carried over by name; the vector
        // is temporary and its contents are copied into the context before it goes.
        std::vector<nsvexa__tagboxWhisker> boxes;
        boxes.reserve(t.box_whiskers.size());
        for (const TransferBoxWhisker& b : t.box_whiskers) {
            nsvexa__tagboxWhisker m;
            m.lQuartile = b.l_quartile;
            m.median = b.median;
            m.uQuartile = b.u_quartile;
            m.lWhisker = b.l_whisker;
            m.uWhisker = b.u_whisker;
            m.min = b.min;
            m.max = b.max;
            boxes.push_back(m);
        }
        g->adata.__ptr = copy_into_message(soap, boxes.data(), boxes.size(), transfer, "adata");
        if (!g->adata.__ptr) return false;
        g->adata.__size = static_cast<int>(boxes.size());
    }
    return true;
}

// The whole message from the record; false on an allocation failure.
bool fill_message(struct soap* soap, TransferData* transfer, nsvexa__GenericData* g) {
    const TransferData& t = *transfer;
    // The caller's message is uninitialised. The defaults give null pointers and zero sizes, which
    // is what the parts skipped below rely on to go out as absent or empty.
    soap_default_nsvexa__GenericData(soap, g);
    if (!fill_arrays(soap, t, g, transfer)) return false;
    if (t.info_correspondence &&
        !copy_text_into_message(soap, *t.info_correspondence, &g->info_correspondence, transfer, "info_correspondence"))
        return false;
    if (t.title && !copy_text_into_message(soap, *t.title, &g->title, transfer, "title")) return false;
    // The index stays within argv[32] because soap_send_transfer has already refused counts
    // outside 0..32. A null word keeps its place: words "a", null, "b" still give argc 3.
    for (int i = 0; i < t.argument_count; ++i) {
        const std::optional<std::string>& word = t.arguments[static_cast<std::size_t>(i)];
        if (word && !copy_text_into_message(soap, *word, &g->argv[i], transfer, "argv")) return false;
    }
    // The version comes from the constant, not from the record's own version field.
    g->version = kTransferVersion;
    g->argc = t.argument_count;
    g->command_type = t.command_type;
    g->command = t.command;
    g->sub_typeData = t.sub_type;
    g->xOrigin = t.x_origin;
    g->yOrigin = t.y_origin;
    return true;
}

}  // namespace

std::string data_viewer_soap_url(void) {
    const SoapEndpoint endpoint = data_viewer_soap_endpoint();
    return std::string("http://") + endpoint.host + ":" + std::to_string(endpoint.port);
}

void soap_alloc_failed(TransferData* transfer, long bytes, const char* field) {
    if (!transfer) return;
    // Only this failure sets error_code in this file; the others leave it alone and set
    // error_text.
    transfer->error_code = -1;
    transfer->error_text = format_text("soap_malloc of %ld bytes failed (%s)", bytes, field ? field : "");
}

int soap_test_server(void) {
    SoapContextHolder context(kClientMode);
    struct soap* soap = context.get();
    if (!soap) return 0;
    soap->connect_timeout = kConnectTimeoutSeconds;
    soap->recv_timeout = kTestAnswerTimeoutSeconds;
    soap->send_timeout = kTestAnswerTimeoutSeconds;
    const std::string url = data_viewer_soap_url();
    // The call takes a char*, so it gets a writable array rather than a string literal.
    char empty[] = "";
    nsvexa__transferDataResponse response{};
    const int rc = soap_call_nsvexa__transferDataTest(soap, url.c_str(), "", empty, &response);
    // Since response starts zeroed, an r that was never filled in counts as no server, even if the
    // call itself reports success.
    return rc == SOAP_OK && soap->error == SOAP_OK && response.r != 0 ? 1 : 0;
}

int vexaSoapClient(TransferData* transfer) { return soap_send_transfer(transfer, nullptr); }

int soap_send_transfer(TransferData* transfer, int* answer) {
    if (!transfer) return -1;
    if (transfer->argument_count < 0 || transfer->argument_count > kTransferMaxArguments) {
        transfer->error_text = format_text("argument count %ld out of range (0..32)", transfer->argument_count);
        return -1;
    }
    SoapContextHolder context(kTransferMode);
    struct soap* soap = context.get();
    if (!soap) {
        soap_alloc_failed(transfer, static_cast<long>(sizeof(struct soap)), "context");
        return -1;
    }
    soap->connect_timeout = kConnectTimeoutSeconds;
    // Declared after the context holder, whose memory it points into; the holder stays alive
    // through the call and the fault printing below.
    nsvexa__GenericData message;
    if (!fill_message(soap, transfer, &message)) return -1;
    const std::string url = data_viewer_soap_url();
    nsvexa__transferDataResponse response{};
    const int rc = soap_call_nsvexa__transferData(soap, url.c_str(), "", &message, &response);
    if (rc == SOAP_OK && soap->error == SOAP_OK) {
        if (answer) *answer = response.r;
        return 0;
    }
    // The context's own error is preferred; rc is reported only when the context holds SOAP_OK.
    // The fault must be printed before returning, as the context that holds it is released then.
    transfer->error_text = format_text("SOAP error code: %ld", soap->error != SOAP_OK ? soap->error : rc);
    soap_print_fault(soap, stderr);
    return -1;
}
