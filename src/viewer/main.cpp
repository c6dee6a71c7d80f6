// Process entry of the viewer executable.
#include "viewer/Viewer.h"

int main(int argc, char** argv) {
    return viewer_main(argc, argv);
}
