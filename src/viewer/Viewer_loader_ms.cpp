// Loader branches of mass spectra: 1rm profiles, instrument files in batch
// and interactive loads, MS peak lists in XML.
#include <string>

#include "viewer/Viewer_loader_internal.h"

namespace loader_detail {

Turn load_1rm(const LoadCall&, int, std::string&, SpectrumHeader&) { return not_in_build("1rm loading"); }
Turn load_ms_batch(const LoadCall&, int, std::string&, SpectrumHeader&) { return not_in_build("mass spectrum loading"); }
Turn load_ms_instrument(const LoadCall&, int, std::string&, std::string&, SpectrumHeader&) {
    return not_in_build("mass spectrum loading");
}
Turn convert_ms_xml(const LoadCall&, int, std::string&, std::string&, SpectrumHeader&) {
    return not_in_build("MS peak-list conversion");
}

}  // namespace loader_detail
