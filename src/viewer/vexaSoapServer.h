#pragma once
// The data viewer's SOAP server thread. Not part of this build: starting it
// fails (logged once with "not available in this build"), stopping does
// nothing.

// Starts the server thread on host (null: every interface) and port. 0, or
// -1 when it could not be started (kNotAvailableInBuild here).
int start_soap_server_thread(const char* host, int port);
// Asks the server thread to stop and waits for it.
void stop_soap_server_thread(void);
