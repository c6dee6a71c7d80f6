/* A stand-in "viewer" for the tests of the Tools menu. It writes its
 * arguments, one a line, into "argv.<pid>" of the folder named by
 * VEXA_TOOL_STUB_OUT, waits (at most 30 s) until a file "release" appears
 * there, and then writes "ended.<pid>", so that a test sees the process
 * still running after the menu handler has returned. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static int stub_exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

int main(int argc, char** argv) {
    const char* dir = getenv("VEXA_TOOL_STUB_OUT");
    if (!dir || !*dir) return 2;
    char temp[4096], done[4096], release[4096], ended[4096];
    const long pid = (long)getpid();
    snprintf(temp, sizeof temp, "%s/argv.%ld.part", dir, pid);
    snprintf(done, sizeof done, "%s/argv.%ld", dir, pid);
    snprintf(release, sizeof release, "%s/release", dir);
    snprintf(ended, sizeof ended, "%s/ended.%ld", dir, pid);

    FILE* out = fopen(temp, "w");
    if (!out) return 3;
    for (int i = 0; i < argc; ++i) fprintf(out, "%s\n", argv[i]);
    if (fclose(out) != 0 || rename(temp, done) != 0) return 4;

    const struct timespec step = {0, 10 * 1000 * 1000};
    for (int i = 0; i < 3000 && !stub_exists(release); ++i) nanosleep(&step, NULL);

    out = fopen(ended, "w");
    if (out) fclose(out);
    return 0;
}
