/*
 * Wraps the platform's message box and the two status lines of a shell, with null text tolerated
 * throughout: a box shows it as empty, a status line is left as it was.
 */
#include "toolkit/WMessage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/msgbox_system.h"
#include "platform/win_system.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"

namespace {

plat::BoxResult box(plat::Window owner, const char* text, plat::BoxIcon icon, plat::BoxButtons buttons)
{
    return plat::message_box(owner, text ? text : "", "", icon, buttons);
}

}  // namespace

void MessageWarningBox(plat::Window owner, const char* text)
{
    box(owner, text, plat::BoxIcon::Exclamation, plat::BoxButtons::Ok);
}

void MessageWarningBox2(plat::Window owner, const char* text)
{
    box(owner, text, plat::BoxIcon::Exclamation, plat::BoxButtons::Ok);
}

void MessageErrorBox(plat::Window owner, const char* text)
{
    box(owner, text, plat::BoxIcon::Stop, plat::BoxButtons::Ok);
}

// Anything but Yes gives true, so a box that ends without an answer counts as No.
bool MessageYesNo(plat::Window owner, const char* text)
{
    return box(owner, text, plat::BoxIcon::Question, plat::BoxButtons::YesNo) != plat::BoxResult::Yes;
}

void SystemErrorShow(const char* text)
{
    // Read before any other call, since library calls may change errno.
    const int code = errno;
    if (code != 0) {
        std::string s = text ? text : "";
        s += '\n';
        s += std::strerror(code);
        MessageErrorBox(plat::focus_get(), s.c_str());
    }
    // Checked apart from errno, so one call can show two boxes in turn.
    const int dialog_code = plat::common_dialog_error();
    if (dialog_code != 0) {
        char line[64];
        std::snprintf(line, sizeof line, "Common dialog error %x", static_cast<unsigned>(dialog_code));
        MessageErrorBox(plat::focus_get(), line);
    }
}

void ShellInfoLineSet(ShellRecord* record, const char* text) {
    // An empty string still goes through and clears the line; MenuSelectHelp relies on that.
    if (record && record->info_line && text) plat::window_text_set(record->info_line, text);
}

void ShellMessageLineSet(ShellRecord* record, const char* text) {
    if (record && record->message_line && text) plat::window_text_set(record->message_line, text);
}
