#pragma once
// Forms of the series tools: the sample-run protocol's user and disc unit.
//
// Each returns the dialog's result (1 confirmed, 0 cancelled); text
// destinations are bounded by their span and keep their value on Cancel.
#include <span>

// "Update KWEL protocol file": the new user and the new disc unit of a
// sample-run protocol whose spectra were not found on disc.
int edit_kwel_protocol_user(std::span<char> user, std::span<char> disc_unit);
