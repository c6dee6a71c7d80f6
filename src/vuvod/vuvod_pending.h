#pragma once
// Spectra-base look-ups that the viewer's texts ask for (built in
// vuvod_keys.cpp).
#include <string>
#include <vector>

struct SpectrumHeader;

// User keys of a spectrum (from path, else from the data set's path): the
// number of key and value pairs.
int get_spectrum_user_keys(const SpectrumHeader* header, const char* path, std::vector<std::string>* keys,
                           std::vector<std::string>* values);
