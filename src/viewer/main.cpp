// Process entry of the viewer executable: the program's own entry is
// registered with the toolkit, which starts and hands it the arguments.
// "viewer --dde ..." is a client of a running viewer's command service and
// starts no window.
#include <cstring>

#include "toolkit/ShellManager.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_dde.h"

int main(int argc, char** argv) {
    if (argc > 1 && argv[1] != nullptr && std::strcmp(argv[1], "--dde") == 0) return dde_client_main(argc, argv);
    AppEntrySet(viewer_main);
    return AppMain(argc, argv);
}
