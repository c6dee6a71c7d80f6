#pragma once
#include <string>
#include <vector>
// The spectra-base services that the pattern, peak and verification tools
// reach without linking against this folder's forms: exclusion files and
// regions, the general data selection and the external shift prediction.
//
// vuvod_register_services fills the slots whose services this build holds; an empty
// slot logs "not available in this build" with the service's name and
// answers its failure (-1, or null for the prediction pattern). Tests put
// their own doubles in with vuvod_services_register and put the old table
// back afterwards.
struct SpectrumHeader;
struct ExclusionRegion;
struct Pattern;
struct MatchRun;

struct VuvodServices {
    // Runs the match of the run's spectra against its master by its method:
    // scores, segments and the segment arrays. Negative when stopped.
    int (*run_bucket_match)(MatchRun* run);
    // --- sources of the general data selection built by other modules
    // Spectra of the chosen spectra bases, through their selection forms:
    // paths into buffer (192 characters each) and list, ended by null; the
    // number chosen, below 1 when none.
    int (*select_vuvod_spectra)(char** list, char* buffer, int maximum, int kind, int dims, const char* title,
                                const char* header);
};

// Replaces the registered table and returns the previous one.
VuvodServices vuvod_services_register(const VuvodServices& table);
VuvodServices vuvod_services_registered();

int vuvod_run_bucket_match(MatchRun* run);

int vuvod_select_vuvod_spectra(char** list, char* buffer, int maximum, int kind, int dims, const char* title,
                               const char* header);
