#pragma once
// The client of the data viewer's SOAP service: one transfer (load data,
// change a setting, show a column of values) and the test whether a data
// viewer's server answers. Both post to http://127.0.0.1 at the port of the
// setting "soap_server_port" with an empty SOAPAction.
#include <string>

#include "viewer/model/transfer_data.h"

// 1 when a data viewer's server answers transferDataTest with r != 0, else
// 0 (connecting waits at most 5 s, the answer at most 5 s).
int soap_test_server(void);
// Sends the transfer. 0, or -1 with the record's error text set ("SOAP error
// code: %d" and the fault on the error output; "argument count %d out of
// range (0..32)" with nothing sent). Connecting waits at most 5 s; the answer
// is awaited without a limit (a dialog it opens is answered when closed).
int vexaSoapClient(TransferData* transfer);
// vexaSoapClient that also gives the server's answer r (when answer is not
// null and the call succeeded).
int soap_send_transfer(TransferData* transfer, int* answer);
// Error code -1 and "soap_malloc of %d bytes failed (%s)".
void soap_alloc_failed(TransferData* transfer, long bytes, const char* field);

// "http://127.0.0.1:<port>" of the setting.
std::string data_viewer_soap_url(void);
