#pragma once
// The operations of the data viewer's SOAP service. transferDataTest and
// transferPeakData are answered on the server thread and touch nothing;
// every transferData is handed to the GUI thread through the service queue,
// carried out there one at a time in the order of arrival, and answered only
// after it has finished.
#include <optional>

#include "viewer/vexaSoapClient.h"

struct ShellRecord;

// GUI thread. Carries out one transfer on the data viewer of shell: the
// version message, the trace on the standard output, the settings dialogs,
// the loading of the words, the generic data object. r: 0 when loading was
// asked and no data set was loaded, or values were asked and no object was
// made; 1 otherwise.
int serve_transfer(ShellRecord* shell, const TransferData& transfer);
// The trace of a received transfer (standard output), named by the viewer.
void print_transfer_trace(const char* viewer_name, const TransferData& transfer);

// Server thread. Queues the transfer for the GUI thread and waits until it
// was carried out, at most the wait limit: its r, or nothing when it was not
// carried out (the server stops, the request was dropped with its window, or
// the limit passed: *timed_out set; a transfer not begun by then is never
// carried out).
std::optional<int> soap_transfer_hand_off(TransferData transfer, bool* timed_out = nullptr);
// The longest wait of a transfer for the GUI thread (default
// kSoapTransferWaitMs); the old value.
int soap_transfer_wait_limit_set(int milliseconds);
// Lets hand-offs through again (the start of a server).
void soap_transfers_open(void);
// Refuses new hand-offs and wakes every transfer still waiting; those are
// not carried out.
void soap_transfers_close(void);
// Transfers waiting for the GUI thread.
int soap_transfers_waiting(void);

// The fault text of a transfer refused because the server stops.
inline constexpr const char kSoapClosingText[] = "data viewer is closing";
// The fault text of a transfer the GUI thread did not carry out in time.
inline constexpr const char kSoapBusyText[] = "data viewer is busy, the transfer was not carried out";
// The version of transfers this server serves; others get a fault with
// kSoapVersionText (also shown to the user).
inline constexpr int kSoapServerVersion = kTransferVersion;
inline constexpr const char kSoapVersionText[] = "VEXA and data viewer do not have the same SOAP version";
inline constexpr int kSoapTransferWaitMs = 60000;
