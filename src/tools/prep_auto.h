#pragma once
// Automatic preparation of a data set (exclusion regions deleted, cutoff
// determined, negative points removed, line-shape analysis; one
// PREP_AUTOPREP entry) and "Auto prepare + save" into a spectra base.
//
// GUI thread only.
#include <cstdint>

struct ExclusionRegion;
struct ShellRecord;
struct ViewerObject;

inline constexpr char kPrepWildCharMessage[] =
    "Compound name and experiment type\nmust not contain wild char.\nSpectrum not added to spectra base";

// 1 when a compound name or experiment type may name a spectrum in a
// spectra base: not empty, no control character, nothing above 'z', none
// of "+?[]*`", and a usable folder name.
int prep_store_name_valid(const char* name);

// 0, or -1 (the argument list does not fit: nothing changed; the automatic
// exclusions or the cutoff definition failed).
int prep_auto_prepare(ShellRecord* shell, ViewerObject* object, int i, int threshold_mode, const float area[4],
                      float factor, int32_t cutoff, float ratio, int remove_negative, int exclusion_count,
                      const ExclusionRegion* exclusions, int neglect_solvent, int neglect_reference);
// "Auto prepare + save".
void prep_auto_prepare_save(ShellRecord* shell);
