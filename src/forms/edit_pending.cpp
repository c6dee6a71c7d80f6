/*
 * Form functions that leave their arguments unnamed and unread and go through one shared helper,
 * which shows a message and returns 0, the cancel result.
 */
#include "forms/edit_pending.h"

#include "toolkit/err_lib.h"

namespace {

int not_available() {
    msg_info("not available in this build");
    return 0;
}

}  // namespace

int edit_user_keys(const char* const*, const char* const* const*, char**, int*, int*, int, int*, char*, char*, int,
                   int, int*, const char*) {
    return not_available();
}

int edit_sum_formula(std::span<char>) { return not_available(); }

int select_attribute_table(std::span<char>, int*, int*, int*, int*, int) { return not_available(); }
