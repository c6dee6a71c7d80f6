#pragma once
// The one call-back of the viewer table: the attribute-table choice of the
// statistics tool.
//
// The viewer start fills this table with the real functions
// (viewer_services_register_defaults of viewer/Viewer_services.h); tests
// install recording doubles in their place. Commands call the svc_* wrappers below: a slot that is not
// filled logs "not available in this build" with the service's name once and
// answers -1 (or does nothing).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct BucketTable;
struct MatchRun;
struct RackContainer;
struct RackPosition;
struct SampleRack;
struct ContourLevels;
struct CubeRegion;
struct Object3D;
struct Region;
struct SpectrumHeader;
struct HyphenationRun;
struct GrRect;
struct Pattern;
struct UserPeak;
struct MoMolManager;
struct Molecule;
struct ShellRecord;
struct ViewerObject;
struct ViewerState;
struct VuvodSelection;
// 3D plots
struct ContourColours;
struct PlotParams;
struct SubmatrixCache;

struct ViewerServices {
    // --- statistics tool (src/statistics) ----------------------------------------------
    // The user chooses an attribute table and keys and values; matched[i]
    // becomes 1 for every name that passes, else 0. The number passing, or
    // -1 after Cancel.
    int (*attribute_table_matches)(const char* const* names, int n, int* matched);

    // @slots-end (new slots go above this line)
};

// Replaces the registered table (null slots are unregistered) and returns the
// one registered before, so that a caller can put it back.
ViewerServices viewer_services_register(const ViewerServices& table);
ViewerServices viewer_services_registered();

// --- calls through the table -------------------------------------------------------------

// -1 when the slot is empty.
int svc_attribute_table_matches(const char* const* names, int n, int* matched);

