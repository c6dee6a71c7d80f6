#pragma once
// The preparation tool's data services (src/tools) as the peak and pattern
// commands reach them: a slot table that the tool layer fills at start
// (tools_register); tests install doubles in its place. A slot that is not
// filled logs "not available in this build" with the service's name once and
// answers -1 (or does nothing). GUI thread only.

struct ColumnPeakList;
struct Region;
struct ViewerObject;

struct PrepServices {
    // prep_ensure_full_data of src/tools/Viewer_preparation.h: 0, or -1
    // (nothing loaded, a message shown).
    int (*ensure_full_data)(ViewerObject* object);
    // prep_lineshape_analysis: 0, or -1.
    int (*lineshape_analysis)(ViewerObject* object, int i, int cutoff, ColumnPeakList* list, int count,
                              int record);
    // prep_remove_t1_noise (type 0 conventional, 1 skyline).
    void (*remove_t1_noise)(ViewerObject* object, const Region* region, int type);
};

// Replaces the registered table (null slots are unregistered) and returns the
// one registered before, so that a caller can put it back.
PrepServices prep_services_register(const PrepServices& table);
PrepServices prep_services_registered();

// The calls through the table.
int svc_prep_ensure_full_data(ViewerObject* object);
int svc_prep_lineshape_analysis(ViewerObject* object, int i, int cutoff, ColumnPeakList* list, int count,
                                int record);
void svc_prep_remove_t1_noise(ViewerObject* object, const Region* region, int type);
