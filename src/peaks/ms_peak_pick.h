#pragma once
// Automatic peak picking of mass spectra (MS 1D and LC-MS objects) and the
// m/z names of their peaks. ms_auto_peak_pick itself is declared with the
// other peak services in peaks/Viewer_peak.h.
struct ViewerObject;

// Names every peak of data set i after its w2 value in the axis unit,
// "%5.3f" ("0.000" when the unit cannot be converted).
void ms_peak_names(ViewerObject* object, int i);
