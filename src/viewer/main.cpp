// Process entry of the viewer executable: the program's own entry is
// registered with the toolkit, which starts and hands it the arguments.
#include "toolkit/ShellManager.h"
#include "viewer/Viewer.h"

int main(int argc, char** argv) {
    AppEntrySet(viewer_main);
    return AppMain(argc, argv);
}
