#include "viewer/vexaSoapServer.h"

#include "toolkit/unbuilt.h"

int start_soap_server_thread(const char*, int) { return start_not_available_in_build("start_soap_server_thread"); }

void stop_soap_server_thread(void) {}
