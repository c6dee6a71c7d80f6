#pragma once
// A tool window with a 1D NMR object of 1000 points over 10..0 ppm for the
// region integration and the pattern explorer: zero points with a spike at
// point 275 (inside 7.5..7.0 ppm) and one at point 375 (inside 6.5..6.0
// ppm), the forms and the segmentation services registered, and an empty
// pattern pool afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "data/cpress_fixture.h"
#include "data/fb_lib.h"
#include "data/services.h"
#include "display/display_register.h"
#include "display/window_lib.h"
#include "forms/form_services.h"
#include "forms/forms_register.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pattern.h"
#include "patterns/pattern_geometry.h"
#include "patterns/patterns_register.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/prompts.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer_services.h"
#include "viewer/viewer_mouse_fixture.h"

namespace regions_test {

// Box A holds the spike at point 275, box B the one at point 375.
constexpr float kA[2] = {7.5f, 7.0f};
constexpr float kB[2] = {6.5f, 6.0f};

class RegionsTest : public mouse_test::MouseWindowTest {
protected:
    void SetUp() override {
        MouseWindowTest::SetUp();
        old_prompts_ = prompts_registered();
        old_forms_ = form_data_services();
        old_data_ = data_services_registered();
        old_viewer_ = viewer_services_registered();
        forms_register();
        patterns_register();
        display_register();
    }
    void TearDown() override {
        pattern_pool_clear();
        MouseWindowTest::TearDown();
        prompts_register(old_prompts_);
        form_data_services_register(old_forms_);
        data_services_register(old_data_);
        viewer_services_register(old_viewer_);
    }

    static std::vector<std::int32_t> spikes(std::int32_t at_275, std::int32_t at_375) {
        std::vector<std::int32_t> p(1000, 0);
        p[275] = at_275;
        p[375] = at_375;
        return p;
    }
    // The 1D object over the whole spectrum; on disk (1r with procs) when
    // on_disk is set, else in memory under a path ending in "1r".
    ViewerObject* spectrum(const std::vector<std::int32_t>& points, bool on_disk) {
        ViewerObject* o = add(kKind1D, 1);
        trace_1d(o, 0, 1000, 1, 1000);
        auto* d = dynamic_cast<DataSet1D*>(o->data_sets[0].record.get());
        if (on_disk) {
            const cpress_test::DiskDataSet disk(dir_);
            const std::string path = disk.make_1d(points, 10.0, io_host_byte_order());
            d->header = SpectrumHeader{};
            EXPECT_EQ(fb_read(&d->header, path.c_str()), 0);
        } else {
            std::snprintf(d->header.path, sizeof d->header.path, "%s", dir_.file("mem/1/pdata/1/1r").c_str());
        }
        d->points = points;
        d->trace.data_set = &d->header;
        d->trace.data = d->points.data();
        return o;
    }
    // A pool pattern of 1D boxes (w2 pairs).
    static Pattern* pool_pattern(const char* name, const std::vector<std::pair<float, float>>& boxes,
                                 const std::vector<std::string>& names = {}) {
        Pattern t{};
        str_copy_n(t.name, name, sizeof t.name);
        t.dim = 1;
        Pattern* p = pattern_new(&t);
        for (std::size_t k = 0; k < boxes.size(); ++k) {
            const float pair[2] = {boxes[k].first, boxes[k].second};
            pattern_add_item(p, pair, k < names.size() ? names[k].c_str() : "");
        }
        EXPECT_EQ(pattern_pool_add(p), 1);
        return p;
    }
    // The drawing-area x of a ppm value of the object's data set.
    static int x_of_ppm(ViewerObject* o, float ppm) {
        const Region* r = object_data_region(o, 0);
        const GrRect* g = object_data_rect(o, 0);
        float fx = 1.0f, fy = 1.0f;
        window_scale_factors(r, g, &fx, &fy);
        const int point = pattern_point_of_ppm(object_data_header(o, 0), 1, ppm);
        return g->x + static_cast<int>(static_cast<float>(point - r->first_col) * fx);
    }
    void key(int character) {
        queue([character](const plat::ScriptContext&) { plat::inject_char(character); });
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const plat::ShownRecord& r : shown()) out.push_back(r.text);
        return out;
    }
    static std::string session_file(const char* name) {
        char p[kSessionPathSize];
        session_file_path(p, sizeof p, name);
        return p;
    }
    static std::vector<std::string> labels(const Pattern* p) {
        std::vector<std::string> out;
        for (int k = 0; k < p->count; ++k) out.push_back(p->items[static_cast<std::size_t>(k)].label);
        return out;
    }

private:
    PromptTable old_prompts_{};
    FormDataServices old_forms_{};
    DataServices old_data_{};
    ViewerServices old_viewer_{};
};

}  // namespace regions_test
