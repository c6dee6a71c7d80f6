/*
 * Opens a two-row dialog that edits the caller's user and disc unit texts directly, and returns 0
 * without a dialog if either span is empty.
 */
#include "forms/edit_lib_series.h"

#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"

int edit_kwel_protocol_user(std::span<char> user, std::span<char> disc_unit) {
    if (user.empty() || disc_unit.empty()) return 0;
    DialogField table[] = {{"new user      : ", nullptr, kDialogString, 40, DialogValue(user)},
                           {"new disc unit : ", nullptr, kDialogString, 40, DialogValue(disc_unit)},
                           DialogField{}};
    return AppDialogOpen(ToplevelGet(), "Update KWEL protocol file", nullptr, table);
}
