#pragma once
// Enhanced Metafile writer of the window-system layer: a device (see
// print_device.h) whose drawing becomes the records of an Enhanced Metafile,
// little-endian, in device units of a reference resolution with y pointing
// down. A metafile with a path is written to a temporary file in the path's
// folder (made when the device is opened) and renamed into place by
// metafile_finish, so a failure leaves no partial file; one without a path
// is kept in memory.
//
// GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/print_device.h"

namespace plat {

struct MetafileSpec {
    std::string path;  // empty: in memory
    int ref_dpi_x = 300;  // reference device resolution
    int ref_dpi_y = 300;
    int width = 0;  // page extent in device units
    int height = 0;
};

// A metafile device; null when the temporary file cannot be made, the
// extent or the resolution is not positive (error says why).
PrintDeviceHandle metafile_open(const MetafileSpec& spec, std::string* error = nullptr);
// True for a device made by metafile_open.
bool metafile_device(const PrintDevice* device);
// Completes the metafile: the header and the end record are written, the
// file (with a path) is renamed into place; bytes, when given, receives the
// whole metafile. 0, or -1 with error set (no file is left then). Drawing
// afterwards is ignored.
int metafile_finish(PrintDevice* device, std::vector<uint8_t>* bytes, std::string* error = nullptr);

// Record types written.
enum MetafileRecord : uint32_t {
    kEmrHeader = 1,
    kEmrPolygon16 = 86,
    kEmrPolyline16 = 87,
    kEmrEof = 14,
    kEmrSetMapMode = 17,
    kEmrSetBkMode = 18,
    kEmrSetPolyFillMode = 19,
    kEmrSetTextAlign = 22,
    kEmrSetTextColor = 24,
    kEmrMoveToEx = 27,
    kEmrSelectObject = 37,
    kEmrCreatePen = 38,
    kEmrCreateBrushIndirect = 39,
    kEmrDeleteObject = 40,
    kEmrEllipse = 42,
    kEmrLineTo = 54,
    kEmrExtTextOutW = 84,
    kEmrExtCreateFontIndirectW = 82,
};

}  // namespace plat
