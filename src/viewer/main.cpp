// Process entry of the viewer executable: the toolkit starts and hands the
// arguments to the program's own entry.
#include "toolkit/ShellManager.h"

int main(int argc, char** argv) {
    return AppMain(argc, argv);
}
