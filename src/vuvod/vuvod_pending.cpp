/*
 * Answers the user-key look-up with no pairs: clears the lists given, reports unavailability,
 * returns 0.
 */
#include "vuvod/vuvod_pending.h"

#include "toolkit/unbuilt.h"

int get_spectrum_user_keys(const SpectrumHeader*, const char*, std::vector<std::string>* keys,
                           std::vector<std::string>* values) {
    if (keys) keys->clear();
    if (values) values->clear();
    not_available_in_build("get_spectrum_user_keys");
    return 0;
}
