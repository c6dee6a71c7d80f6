#pragma once
// PostScript printer of the window-system layer: a device (see
// print_device.h) whose drawing becomes a DSC-conforming PostScript
// document, one page per print_page_end, in device units of the chosen
// resolution and paper. The document is written to a temporary file in
// the path's folder (made when the device is opened) and renamed into
// place when the document ends, so an unfinished or failed document leaves
// no partial file under the path.
//
// Texts are drawn in the standard PostScript faces (Times, Helvetica,
// Courier, re-encoded to Latin-1) chosen from the selected font's face,
// weight and slant; their strings stay readable in the file. The document
// title of print_document_start becomes its %%Title comment. Every document
// opened is recorded in print_journal() as the PDF printer's are.
//
// GUI thread only.
#include <string>

#include "platform/print_device.h"

namespace plat {

// The PostScript face of a font description: "Times-Roman", "Courier-Bold",
// "Helvetica-Oblique", ... (Courier for fixed-pitch faces, Helvetica for
// sans-serif ones, Times otherwise).
std::string postscript_face(const PrintFontSpec& spec);

// A PostScript device for setup (setup.file is the path of the document);
// null when the file name is empty, the resolution is outside the range or
// the temporary file cannot be made (error says why).
PrintDeviceHandle postscript_open(const PrintSetup& setup, std::string* error = nullptr);

// True for a device made by postscript_open.
bool postscript_device(const PrintDevice* device);

}  // namespace plat
