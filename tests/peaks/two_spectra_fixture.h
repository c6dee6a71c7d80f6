#pragma once
// 2D data sets written to a temporary data tree, objects showing them, and
// a recording double of the data selection for the two-spectrum tools.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/korv_par_lib.h"
#include "peaks/measure_fixture.h"
#include "platform/script_queue.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "vuvod/vuvod_select.h"

namespace two_spectra_test {

// One axis of a written 2D data set: points, width and low edge in ppm, SF.
struct Axis2d {
    int si = 16;
    double width = 10.0;
    double low_edge = 0.0;
    double sf = 500.0;
};

// What the selection double answers: its result and the path it offers.
struct SelectAnswer {
    int result = 1;
    std::string path;
};

struct SelectRecord {
    int maximum, kind, dims;
    std::string title;
};

inline std::deque<SelectAnswer>& select_answers() {
    static std::deque<SelectAnswer> answers;
    return answers;
}
inline std::vector<SelectRecord>& select_calls() {
    static std::vector<SelectRecord> calls;
    return calls;
}

inline int select_double(char** list, char* buffer, int maximum, int kind, int dims, int, const char* title,
                         const char*) {
    select_calls().push_back({maximum, kind, dims, title != nullptr ? title : ""});
    if (select_answers().empty()) return -1;
    const SelectAnswer a = select_answers().front();
    select_answers().pop_front();
    std::snprintf(buffer, 192, "%s", a.path.c_str());
    list[0] = buffer;
    list[1] = nullptr;
    return a.result;
}

class TwoSpectraTest : public measure_test::MeasureTest {
protected:
    void SetUp() override {
        MeasureTest::SetUp();
        select_answers().clear();
        select_calls().clear();
        general_data_select_set_answer(&select_double);
    }
    void TearDown() override {
        general_data_select_set_answer(nullptr);
        MeasureTest::TearDown();
    }

    // Writes "<tmp>/<name>/1/pdata/1/2rr" (rows = f1.si, columns = f2.si,
    // row-major values, host byte order) with its parameter files; the
    // header read back.
    SpectrumHeader write_2d(const std::string& name, Axis2d f1, Axis2d f2, const std::vector<std::int32_t>& m) {
        const std::string path = dir_.file(name) + "/1/pdata/1/2rr";
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        SpectrumHeader h{};
        fb_init_2d_plain(&h, path.c_str(), kDataNmr, f1.si, f2.si, 0.0f, 1.0f, 0.0f, 1.0f);
        h.width[0] = static_cast<float>(f1.width);
        h.low_edge[0] = static_cast<float>(f1.low_edge);
        h.SF[0] = static_cast<float>(f1.sf);
        h.width[1] = static_cast<float>(f2.width);
        h.low_edge[1] = static_cast<float>(f2.low_edge);
        h.SF[1] = static_cast<float>(f2.sf);
        h.FT_mod = 6;
        h.BYTORDP = static_cast<std::uint32_t>(io_host_byte_order());
        h.XDIM[0] = f1.si;
        h.XDIM[1] = f2.si;
        h.submatrix_bytes = f1.si * f2.si * 4;
        fb_derive(&h);
        EXPECT_EQ(par_write_reduced(&h), 0);
        EXPECT_GE(par_write_procs_2d(&h), 0);
        const auto bytes = static_cast<std::int64_t>(m.size() * 4);
        EXPECT_EQ(io_write_data_file(&h, path.c_str(), std::span<const std::int32_t>(m), bytes, 1), bytes);
        EXPECT_EQ(fb_write(&h), 0);
        SpectrumHeader read{};
        read.DataTypeCode = kDataNmr;
        EXPECT_EQ(fb_read(&read, path.c_str()), 0);
        return read;
    }

    // A 2D object of the header with its matrix in memory over rect.
    ViewerObject* object_2d(const SpectrumHeader& h, std::vector<std::int32_t> m,
                            GrRect rect = GrRect{100, 100, 600, 400}) {
        ViewerObject* o = add(kKind2D, 1, rect);
        levels_2d(o, 0, h.SI[0], h.SI[1], 1000);
        auto* d = dynamic_cast<DataSet2D*>(o->data_sets[0].record.get());
        d->header = h;
        d->matrix = std::move(m);
        return o;
    }
    // An object of the kind (no data) over rect.
    ViewerObject* plain(ObjectKind kind, GrRect rect, bool visible = true) {
        ViewerObject* o = add(kind, 1, rect);
        o->visible = visible ? 1 : 0;
        return o;
    }

    int object_count() const { return state_->object_count; }
    ViewerObject* object(int i) { return state_->objects[i].get(); }

    // The click waits end on exposes of an earlier redraw: drain them, then
    // queue a left click at (x, y) (y up); message, when given, receives
    // the message line as it stands at the click.
    void click(int x, int y, std::string* message = nullptr) {
        plat::run_until_idle();
        while (gr_wait_event(2) != -1) {
        }
        queue([message](const plat::ScriptContext&) {
            if (message != nullptr) *message = message_line_text();
        });
        move(x, y);
        press(x, y);
        release(x, y);
    }
    static void answer(plat::BoxResult r) { plat::script_push(plat::step_answer(r)); }

};

}  // namespace two_spectra_test
