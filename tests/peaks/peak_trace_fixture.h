#pragma once
// Overlaid 2D spectra for the peak-trace tests: 0.1 ppm per point on F1
// (256 rows from 130 ppm down), 0.005 ppm per point on F2 (1024 columns from
// 10 ppm down), SF1 60.81 and SF2 600.13 MHz; the default radii of 0.5 and
// 0.125 ppm are 5 and 25 points.
#include <cstdio>
#include <string>
#include <vector>

#include "peaks/Viewer_peak.h"
#include "peaks/Viewer_peak_trace.h"
#include "toolkit/WMenu.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/viewer_mouse_fixture.h"

namespace trace_test {

inline PeakRecord tpeak(float w1, float w2, const char* name = "", double intensity = 1000, double volume = 2000) {
    PeakRecord p{};
    p.w1 = w1;
    p.w2 = w2;
    p.intensity = intensity;
    p.volume = volume;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    return p;
}

inline std::string session(const char* name) {
    char p[kSessionPathSize];
    session_file_path(p, sizeof p, name);
    return p;
}

inline bool run_analysis_entry(const char* label, void* shell) {
    for (MenuEntry* e = peak_analysis_menu(); e != nullptr && e->label != nullptr; ++e) {
        if (std::string(e->label) != label || e->handler == nullptr) continue;
        e->handler(nullptr, shell, reinterpret_cast<void*>(e->argument));
        return true;
    }
    return false;
}

class TraceTest : public mouse_test::MouseWindowTest {
protected:
    // A 2D NMR object of n data sets named ".../hsqc<k>/2rr".
    ViewerObject* series(int n, GrRect rect = GrRect{100, 100, 600, 400}) {
        ViewerObject* o = add(kKind2D, n, rect);
        for (int i = 0; i < n; ++i) {
            levels_2d(o, i, 256, 1024, 1000);
            SpectrumHeader* h = object_data_header(o, i);
            h->SF[0] = 60.81f;
            h->SF[1] = 600.13f;
            h->width[0] = 25.6f;
            h->low_edge[0] = 104.4f;
            h->width[1] = 5.12f;
            h->low_edge[1] = 4.88f;
            std::snprintf(h->path, sizeof h->path, "%s/hsqc%d/2rr", dir_.path().c_str(), i);
        }
        return o;
    }
    // The fixture of the report: A, B, C in the first spectrum, partners of
    // all three in the second, of A and B only in the third.
    ViewerObject* three_spectra() {
        ViewerObject* o = series(3);
        set_peak_list(o, 0, {tpeak(100, 300, "A"), tpeak(150, 500, "B"), tpeak(200, 700, "C")});
        set_peak_list(o, 1, {tpeak(101, 304), tpeak(151, 505), tpeak(201, 705)});
        set_peak_list(o, 2, {tpeak(102, 308), tpeak(152, 510)});
        return o;
    }
    int trace(ViewerObject* o, int mode = 0, std::vector<int> codes = {}) {
        return trace_peak_links(o, mode, 0.23, 1.44, codes, 0.5, 0.125);
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const plat::ShownRecord& r : shown()) out.push_back(r.text);
        return out;
    }
    void ok_box() { plat::script_push(plat::step_answer(plat::BoxResult::Ok)); }
};

}  // namespace trace_test
