// Loader branches of UV data, chromatograms and histograms.
#include <string>

#include "viewer/Viewer_loader_internal.h"

namespace loader_detail {

Turn load_histogram(const LoadCall&, int, std::string&, SpectrumHeader&) { return not_in_build("histogram loading"); }
Turn load_dad_column(const LoadCall&, int, std::string&, SpectrumHeader&) { return Turn::kSkip; }
Turn load_u2(const LoadCall&, int, std::string&, SpectrumHeader&) { return not_in_build("2D UV loading"); }
Turn load_unt(const LoadCall&, int, std::string&, SpectrumHeader&) { return not_in_build("chromatogram loading"); }

}  // namespace loader_detail
