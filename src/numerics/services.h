#pragma once
// Services of higher layers that the fits call.
//
// src/numerics never includes the peak or data-selection headers: those
// layers fill this table at start-up (peaks_register, vuvod_register_services) and
// the fits call the numerics_* wrappers below. A slot that is not filled
// shows "not available in this build" with the service's name and answers
// its failure (no curves shown, no exclusion regions).
#include <cstdint>

struct SpectrumHeader;
struct ExclusionRegion;

struct NumericsServices {
    // Shows the fitted sum (length points, or null) and npeaks per-peak
    // curves (rows of length points, or null) in the current viewer.
    void (*show_fitted_peaks)(const std::int32_t* sum, int length, const std::int32_t* curves, int npeaks);
    int (*get_auto_exclusions)(const SpectrumHeader* header, int solvent, int reference, const char* solvent_name,
                               int water, ExclusionRegion* regions, int* count, char* error_text);
};

// Replaces the registered table and returns the previous one.
NumericsServices numerics_services_register(const NumericsServices& table);
NumericsServices numerics_services_registered();

void numerics_show_fitted_peaks(const std::int32_t* sum, int length, const std::int32_t* curves, int npeaks);
// -1 without the service.
int numerics_get_auto_exclusions(const SpectrumHeader* header, int solvent, int reference, const char* solvent_name,
                                 int water, ExclusionRegion* regions, int* count, char* error_text);
