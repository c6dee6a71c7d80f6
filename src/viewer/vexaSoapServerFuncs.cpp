#include "viewer/vexaSoapServerFuncs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "soapH.h"
#include "toolkit/err_lib.h"
#include "viewer/Viewer_config.h"
#include "viewer/Viewer_generic.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_requests.h"
#include "viewer/Viewer_startup.h"
#include "viewer/model/model_redraw.h"

namespace {

// --- hand-off to the GUI thread ------------------------------------------------------

enum class TransferState { Waiting, Running, Done, Dropped };

struct PendingTransfer {
    TransferData transfer;
    TransferState state = TransferState::Waiting;
    int r = 0;
};

std::mutex g_transfer_mutex;
std::condition_variable g_transfer_changed;
bool g_transfers_closed = false;
int g_transfers_waiting = 0;
// Transfers handed to the GUI thread so far.
unsigned long long g_transfers_posted = 0;
std::atomic<int> g_transfer_wait_ms{kSoapTransferWaitMs};

// The window's redraw after transfers: drawn once a series of transfers has
// settled (no next one handed over within the settle wait after the last
// one was done), not after every one. The wait follows the gaps of the
// series: twice the longest of the last gaps between one transfer done and
// the next handed over (one slow round trip on a busy machine does not end
// the series), within 100 ms .. 1 s (200 ms before a series). GUI thread,
// but for the times (under g_transfer_mutex).
constexpr std::size_t kSettleGaps = 8;
bool g_transfer_redraw_owed = false;
bool g_transfer_settle_queued = false;
std::chrono::steady_clock::time_point g_transfer_done_at{};
double g_transfer_gaps_ms[kSettleGaps] = {};
std::size_t g_transfer_gap_count = 0;  // gaps recorded (the last kSettleGaps are kept)

int settle_wait_ms() {
    std::lock_guard lock(g_transfer_mutex);
    if (g_transfer_gap_count == 0) return 200;
    const std::size_t kept = std::min(g_transfer_gap_count, kSettleGaps);
    const double longest = *std::max_element(g_transfer_gaps_ms, g_transfer_gaps_ms + kept);
    return static_cast<int>(std::clamp(2.0 * longest + 20.0, 100.0, 1000.0));
}

// Waits (at most ms) for another transfer to be handed over; true when one
// was, false at the end of the wait or when the transfers are closed.
bool transfer_follows_within(int ms) {
    std::unique_lock lock(g_transfer_mutex);
    const unsigned long long seen = g_transfers_posted;
    return g_transfer_changed.wait_for(lock, std::chrono::milliseconds(ms),
                                       [&] { return g_transfers_posted != seen || g_transfers_closed; }) &&
           g_transfers_posted != seen;
}

// Queues the settled redraw of the window (one at a time).
void queue_settled_redraw(ShellRecord* shell) {
    g_transfer_redraw_owed = true;
    if (g_transfer_settle_queued || !shell) return;
    g_transfer_settle_queued = true;
    service_request_post(shell->window, [](ShellRecord* w) {
        g_transfer_settle_queued = false;
        // A following transfer queues the redraw again when it is done.
        if (!g_transfer_redraw_owed || transfer_follows_within(settle_wait_ms())) return;
        g_transfer_redraw_owed = false;
        redraw_viewer(nullptr, w, nullptr);
    });
}

// Held by the queued request: when the request is destroyed unrun (its
// window is gone, the queue is cleared) the waiting server thread is woken.
struct TransferTicket {
    std::shared_ptr<PendingTransfer> pending;
    explicit TransferTicket(std::shared_ptr<PendingTransfer> p) : pending(std::move(p)) {}
    TransferTicket(const TransferTicket&) = delete;
    TransferTicket& operator=(const TransferTicket&) = delete;
    ~TransferTicket() {
        std::lock_guard lock(g_transfer_mutex);
        if (pending->state == TransferState::Waiting) pending->state = TransferState::Dropped;
        g_transfer_changed.notify_all();
    }
};

// GUI thread: runs the transfer unless its waiter gave up.
void run_ticket(TransferTicket& ticket, ShellRecord* shell) {
    {
        std::lock_guard lock(g_transfer_mutex);
        if (ticket.pending->state != TransferState::Waiting) return;
        ticket.pending->state = TransferState::Running;
    }
    const int r = serve_transfer(shell, ticket.pending->transfer);
    std::lock_guard lock(g_transfer_mutex);
    g_transfer_done_at = std::chrono::steady_clock::now();
    ticket.pending->r = r;
    ticket.pending->state = TransferState::Done;
    g_transfer_changed.notify_all();
}

// --- decoding --------------------------------------------------------------------------

std::optional<std::string> optional_text(const char* text) {
    if (!text) return std::nullopt;
    return std::string(text);
}

// The record of a decoded message (copies: the message's memory belongs to
// the server thread's context). argc outside 0..32 keeps at most 32 words.
TransferData transfer_from_message(const nsvexa__GenericData& g) {
    TransferData t;
    t.version = g.version;
    t.command_type = g.command_type;
    t.command = g.command;
    t.argument_count = std::clamp(g.argc, 0, kTransferMaxArguments);
    for (int i = 0; i < t.argument_count; ++i) t.arguments[static_cast<std::size_t>(i)] = optional_text(g.argv[i]);
    if (g.ddata.__ptr && g.ddata.__size > 0) t.values.assign(g.ddata.__ptr, g.ddata.__ptr + g.ddata.__size);
    if (g.iddata.__ptr && g.iddata.__size > 0) t.integers.assign(g.iddata.__ptr, g.iddata.__ptr + g.iddata.__size);
    if (g.infodata.__ptr && g.infodata.__size > 0) {
        t.info_texts.reserve(static_cast<std::size_t>(g.infodata.__size));
        for (int i = 0; i < g.infodata.__size; ++i) t.info_texts.push_back(optional_text(g.infodata.__ptr[i]));
    }
    if (g.adata.__ptr && g.adata.__size > 0) {
        t.box_whiskers.reserve(static_cast<std::size_t>(g.adata.__size));
        for (int i = 0; i < g.adata.__size; ++i) {
            const nsvexa__tagboxWhisker& b = g.adata.__ptr[i];
            t.box_whiskers.push_back({b.lQuartile, b.median, b.uQuartile, b.lWhisker, b.uWhisker, b.min, b.max});
        }
    }
    t.info_correspondence = optional_text(g.info_correspondence);
    t.title = optional_text(g.title);
    t.sub_type = g.sub_typeData;
    t.x_origin = g.xOrigin;
    t.y_origin = g.yOrigin;
    return t;
}

// --- carrying out -----------------------------------------------------------------------

const char* command_type_name(int32_t type) {
    switch (type) {
        case SERVE_CMD_TYPE_SOAP: return "(SERVE_CMD_TYPE_SOAP)";
        case SERVE_CMD_TYPE_LOAD: return "(SERVE_CMD_TYPE_LOAD)";
        case SERVE_CMD_TYPE_SETTINGS: return "(SERVE_CMD_TYPE_SETTINGS)";
        default: return "";
    }
}

const char* command_name(int32_t command) {
    switch (command) {
        case SERVE_LOAD_CMD: return "(SERVE_LOAD_CMD)";
        case SERVE_LOAD_DATA: return "(SERVE_LOAD_DATA)";
        case SERVE_USR_SET_INPUTMODE: return "(SERVE_USR_SET_INPUTMODE)";
        case SERVE_USR_SET_GEOMETRY: return "(SERVE_USR_SET_GEOMETRY)";
        default: return "";
    }
}

// Loads the present words of the transfer; the data sets loaded.
int load_transfer_words(ShellRecord* shell, const TransferData& t) {
    std::vector<std::string> words;
    for (int i = 0; i < t.argument_count; ++i) {
        const std::optional<std::string>& w = t.arguments[static_cast<std::size_t>(i)];
        if (w) words.push_back(*w);  // null words are never loaded
    }
    std::vector<char*> pointers;
    for (std::string& w : words) pointers.push_back(w.data());
    pointers.push_back(nullptr);
    return load_command_line_sections(static_cast<int>(words.size()), pointers.data(), shell);
}

}  // namespace

void print_transfer_trace(const char* viewer_name, const TransferData& t) {
    std::printf("\nnsvexa_transferData sends\n");
    std::printf("current d->id = %s\n", viewer_name ? viewer_name : "");
    if (t.title) std::printf("title : %s\n", t.title->c_str());
    for (std::size_t i = 0; i < t.values.size(); i += 5) {
        std::printf("%d %f", static_cast<int>(i), t.values[i]);
        if (i < t.integers.size()) std::printf("  %d ", t.integers[i]);
        if (i < t.box_whiskers.size()) std::printf("  %f ", t.box_whiskers[i].median);
        if (i < t.info_texts.size() && t.info_texts[i]) std::printf("  info = %s", t.info_texts[i]->c_str());
        std::printf("\n");
    }
    std::printf("cmd type = %d %s\n", t.command_type, command_type_name(t.command_type));
    std::printf("command  = %d %s\n", t.command, command_name(t.command));
    for (int i = 0; i < t.argument_count; ++i) {
        const std::optional<std::string>& w = t.arguments[static_cast<std::size_t>(i)];
        std::printf("argv[%d]  = %s\n", i, w ? w->c_str() : "(null)");
    }
    std::fflush(stdout);
}

int serve_transfer(ShellRecord* shell, const TransferData& t) {
    ViewerState* state = shell_viewer_state(shell);
    if (!state) return 0;
    if (t.version != state->soap_server) msg_info(kSoapVersionText);
    print_transfer_trace(state->name, t);
    if (t.command_type & SERVE_CMD_TYPE_SETTINGS) {
        if (t.command & SERVE_USR_SET_INPUTMODE) input_options(shell);
        if (t.command & SERVE_USR_SET_GEOMETRY) geometry_options(shell);
    }
    int r = 1;
    if (t.command_type & SERVE_CMD_TYPE_LOAD) {
        if ((t.command & SERVE_LOAD_CMD) && load_transfer_words(shell, t) == 0) r = 0;
        if (t.command & SERVE_LOAD_DATA) {
            GenericRedrawDeferral deferred;
            if (!StatDspColumn(shell, t)) r = 0;
        }
    }
    if (generic_redraw_take_owed() || g_transfer_redraw_owed) queue_settled_redraw(shell);
    return r;
}

int soap_transfer_wait_limit_set(int milliseconds) {
    return g_transfer_wait_ms.exchange(milliseconds < 1 ? 1 : milliseconds);
}

std::optional<int> soap_transfer_hand_off(TransferData transfer, bool* timed_out) {
    if (timed_out) *timed_out = false;
    auto pending = std::make_shared<PendingTransfer>();
    pending->transfer = std::move(transfer);
    {
        std::lock_guard lock(g_transfer_mutex);
        if (g_transfers_closed) return std::nullopt;
        ++g_transfers_waiting;
        ++g_transfers_posted;
        // The gap after the transfer before, when this one continues a series.
        if (g_transfer_done_at != std::chrono::steady_clock::time_point{}) {
            const double gap = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                                         g_transfer_done_at)
                                   .count();
            if (gap < 2000.0) g_transfer_gaps_ms[g_transfer_gap_count++ % kSettleGaps] = gap;
        }
        g_transfer_changed.notify_all();
    }
    auto ticket = std::make_shared<TransferTicket>(pending);
    service_request_post_viewer([ticket](ShellRecord* shell) { run_ticket(*ticket, shell); });
    ticket.reset();  // the queue holds the only ticket now
    std::unique_lock lock(g_transfer_mutex);
    // Answered within the limit whatever the GUI thread does (a modal
    // dialog, a long command): after it the request gets a fault.
    const bool ended = g_transfer_changed.wait_for(lock, std::chrono::milliseconds(g_transfer_wait_ms.load()), [&] {
        return pending->state == TransferState::Done || pending->state == TransferState::Dropped ||
               (g_transfers_closed && pending->state == TransferState::Waiting);
    });
    --g_transfers_waiting;
    if (pending->state != TransferState::Done) {
        if (timed_out) *timed_out = !ended;
        if (pending->state == TransferState::Waiting) pending->state = TransferState::Dropped;  // a later run does nothing
        return std::nullopt;
    }
    return pending->r;
}

void soap_transfers_open(void) {
    std::lock_guard lock(g_transfer_mutex);
    g_transfers_closed = false;
}

void soap_transfers_close(void) {
    std::lock_guard lock(g_transfer_mutex);
    g_transfers_closed = true;
    g_transfer_changed.notify_all();
}

int soap_transfers_waiting(void) {
    std::lock_guard lock(g_transfer_mutex);
    return g_transfers_waiting;
}

// --- the operations (called by soap_serve with the request decoded) ----------------------

int nsvexa__transferDataTest(struct soap*, char*, struct nsvexa__transferDataResponse* response) {
    response->r = 1;
    return SOAP_OK;
}

int nsvexa__transferData(struct soap* soap, struct nsvexa__GenericData* genericdata,
                         struct nsvexa__transferDataResponse* response) {
    response->r = 0;
    if (!genericdata) return soap_sender_fault(soap, "no genericdata in the request", nullptr);
    if (genericdata->version != kSoapServerVersion) {
        // Refused at once; the user is told on the GUI thread, and the
        // message box holds no request.
        service_request_post_viewer([](ShellRecord*) { msg_info(kSoapVersionText); });
        return soap_sender_fault(soap, kSoapVersionText, nullptr);
    }
    bool timed_out = false;
    const std::optional<int> r = soap_transfer_hand_off(transfer_from_message(*genericdata), &timed_out);
    if (!r) return soap_receiver_fault(soap, timed_out ? kSoapBusyText : kSoapClosingText, nullptr);
    response->r = *r;
    return SOAP_OK;
}

int nsvexa__transferPeakData(struct soap*, struct nsvexa__PeakData*, struct nsvexa__transferDataResponse* response) {
    response->r = 0;
    return SOAP_OK;
}
