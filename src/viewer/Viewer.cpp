#include "viewer/Viewer.h"

int viewer_main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    return 0;
}
