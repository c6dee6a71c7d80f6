#include "toolkit/WMessage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "toolkit/err_lib.h"

// Until the window toolkit provides real boxes and status lines, these write
// their text to the log and to standard error.
namespace {

constexpr const char kLogPrefixNoWindow[] = "no window :     ";

void no_window(const char* what, const char* text)
{
    std::string line = "(no window system available) ";
    line += what;
    line += ": ";
    line += text ? text : "";
    log_message(kLogPrefixNoWindow, line.c_str());
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace

void MessageWarningBox(plat::Window, const char* text) { no_window("warning", text); }
void MessageWarningBox2(plat::Window, const char* text) { no_window("warning", text); }
void MessageErrorBox(plat::Window, const char* text) { no_window("error", text); }

bool MessageYesNo(plat::Window, const char* text)
{
    no_window("question, answered No", text);
    return true;
}

void SystemErrorShow(const char* text)
{
    const int code = errno;
    if (code == 0) return;
    std::string s = text ? text : "";
    s += '\n';
    s += std::strerror(code);
    MessageErrorBox(nullptr, s.c_str());
}

void ShellInfoLineSet(ShellRecord*, const char* text) { no_window("info line", text); }
void ShellMessageLineSet(ShellRecord*, const char* text) { no_window("message line", text); }
