#pragma once
// 1D objects over data sets written to a temporary data tree, and scripted
// answers of the measurement forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/korv_par_lib.h"
#include "peaks/Viewer_measure.h"
#include "peaks/Viewer_peak.h"
#include "platform/script_queue.h"
#include "platform/win_system.h"
#include "toolkit/WDialog.h"
#include "toolkit/WMenu.h"
#include "viewer/viewer_mouse_fixture.h"

namespace measure_test {

// A Lorentz line of half width hw points at a fractional 1-based point.
struct Line {
    double point;
    double height;
    double hw = 3.0;
};

inline std::vector<std::int32_t> lines_on(int si, double base, const std::vector<Line>& lines) {
    std::vector<std::int32_t> out(static_cast<std::size_t>(si));
    for (int k = 0; k < si; ++k) {
        double v = base;
        for (const Line& l : lines) {
            const double d = (k + 1 - l.point) / l.hw;
            v += l.height / (1.0 + d * d);
        }
        out[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(std::lround(v));
    }
    return out;
}

// Axis of a written 1D data set: SF MHz, width and low edge in ppm.
struct Axis {
    double sf = 400.0;
    double width = 10.0;
    double low_edge = 0.0;
};

class MeasureTest : public mouse_test::MouseWindowTest {
protected:
    // Writes "<tmp>/<name>/1/pdata/1/1r" with its parameter files in the
    // given byte order (host order when -1); the header read back.
    SpectrumHeader write_1d(const std::string& name, const std::vector<std::int32_t>& points, Axis axis = {},
                            int byte_order = -1) {
        const std::string path = dir_.file(name) + "/1/pdata/1/1r";
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        SpectrumHeader h{};
        std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
        h.BYTORDP = static_cast<std::uint32_t>(byte_order < 0 ? io_host_byte_order() : byte_order);
        h.SF[0] = static_cast<float>(axis.sf);
        h.SI[0] = static_cast<std::int32_t>(points.size());
        h.width[0] = static_cast<float>(axis.width);
        h.low_edge[0] = static_cast<float>(axis.low_edge);
        EXPECT_EQ(par_write_reduced(&h), 0);
        const auto bytes = static_cast<std::int64_t>(points.size() * 4);
        EXPECT_EQ(io_write_data_file(&h, path.c_str(), std::span<const std::int32_t>(points), bytes, 0), bytes);
        SpectrumHeader read{};
        read.DataTypeCode = kDataNmr;
        EXPECT_EQ(fb_read(&read, path.c_str()), 0);
        return read;
    }

    // A 1D object of the headers with their points, each shown whole.
    ViewerObject* object_of(const std::vector<SpectrumHeader>& headers,
                            const std::vector<std::vector<std::int32_t>>& points) {
        ViewerObject* o = add(kKind1D, static_cast<int>(headers.size()));
        for (std::size_t i = 0; i < headers.size(); ++i) {
            const int si = headers[i].SI[0];
            trace_1d(o, static_cast<int>(i), si, 1, si);
            auto* d = dynamic_cast<DataSet1D*>(o->data_sets[i].record.get());
            d->header = headers[i];
            d->points = points[i];
            d->trace.data_set = &d->header;
            d->trace.data = d->points.data();
        }
        return o;
    }

    std::vector<std::int32_t>& points(ViewerObject* o, int i) {
        return dynamic_cast<DataSet1D*>(o->data_sets[i].record.get())->points;
    }

    // The points of a data file in the byte order of header.
    static std::vector<std::int32_t> read_points(const SpectrumHeader& h) {
        std::vector<std::int32_t> out(static_cast<std::size_t>(h.SI[0]));
        const auto bytes = static_cast<std::int64_t>(out.size() * 4);
        EXPECT_EQ(io_read_data_file(&h, h.path, std::span<std::int32_t>(out), bytes, 0), bytes);
        return out;
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const plat::ShownRecord& r : shown()) out.push_back(r.text);
        return out;
    }

    // The next form: its field texts by label into *seen (when given), the
    // fields whose label starts with a key of set retyped, then OK.
    static void answer_form(std::map<std::string, std::string>* seen, std::map<std::string, std::string> set = {}) {
        plat::script_push({plat::step_run([seen, set](const plat::ScriptContext& c) {
                               auto* d = static_cast<DialogRecord*>(c.record);
                               ASSERT_NE(d, nullptr);
                               for (std::size_t i = 0; i < d->field_table.size() && i < d->controls.size(); ++i) {
                                   const char* label = d->field_table[i].label;
                                   if (label == nullptr || d->controls[i] == nullptr) continue;
                                   if (seen != nullptr) (*seen)[label] = plat::window_text(d->controls[i]);
                                   for (const auto& [prefix, text] : set)
                                       if (std::string(label).starts_with(prefix))
                                           plat::window_text_set(d->controls[i], text);
                               }
                           }),
                           plat::step_click("OK")});
    }

    // The next form: its number fields retyped in order ("" keeps one),
    // then OK.
    static void answer_numbers(std::vector<std::string> values) {
        plat::script_push({plat::step_run([values](const plat::ScriptContext& c) {
                               auto* d = static_cast<DialogRecord*>(c.record);
                               ASSERT_NE(d, nullptr);
                               std::size_t k = 0;
                               for (std::size_t i = 0; i < d->field_table.size() && i < d->controls.size(); ++i) {
                                   const int type = d->field_table[i].type;
                                   if (d->controls[i] == nullptr ||
                                       (type != kDialogDouble && type != kDialogFloat && type != kDialogInt))
                                       continue;
                                   if (k < values.size() && !values[k].empty())
                                       plat::window_text_set(d->controls[i], values[k]);
                                   ++k;
                               }
                           }),
                           plat::step_click("OK")});
    }

    void run_measure_entry(const char* label) {
        for (MenuEntry* e = peak_measure_menu(); e != nullptr && e->label != nullptr; ++e)
            if (std::string(e->label) == label) {
                e->handler(nullptr, rec_, reinterpret_cast<void*>(e->argument));
                return;
            }
        ADD_FAILURE() << "no entry " << label;
    }
};

}  // namespace measure_test
