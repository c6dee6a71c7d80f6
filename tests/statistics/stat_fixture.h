#pragma once
// Headless fixture of the statistics tests: every text shown (boxes and the
// info line) is recorded, a viewer state stands for the tool window, and
// bucket tables are made from generated 1D spectra by the batch bucketing.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "buckets/bucket_batch.h"
#include "buckets/bucket_data_sets.h"
#include "data/dump_lib.h"
#include "common/gui_fixture.h"
#include "platform/script_queue.h"
#include "platform/win_inject.h"
#include "statistics/StatObject.h"
#include "statistics/StatViewer.h"
#include "toolkit/ShellManager.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "tools/cmd_lib.h"
#include "viewer/model/Viewer_objects.h"

namespace stat_test {

inline std::vector<std::string>& boxes() {
    static std::vector<std::string> texts;
    return texts;
}
inline std::vector<std::string>& info_lines() {
    static std::vector<std::string> texts;
    return texts;
}

// Seeded 1D spectra: a few lines whose heights vary with the seed.
inline std::vector<std::int32_t> seeded_points(unsigned seed, int n = 2048) {
    std::vector<std::int32_t> p(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        double v = 100.0 + (seed * 37 + static_cast<unsigned>(i) * 11) % 17;
        for (int k = 1; k <= 4; ++k) {
            const double centre = n * k / 5.0 + seed;
            v += (1e5 + 2e4 * ((seed + k) % 5)) * std::exp(-0.5 * std::pow((i - centre) / 4.0, 2));
        }
        p[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(v);
    }
    return p;
}

// Spectra of two classes for the class models: four lines at 8, 6, 4 and
// 2 ppm whose heights vary by a few per cent with the seed, a low line at
// 7 ppm, and for class 1 one more line at 5 ppm. An outlier (class 2) has
// its largest line at 7 ppm.
inline std::vector<std::int32_t> class_points(int klass, unsigned seed, int n = 2048) {
    std::vector<std::int32_t> p(static_cast<std::size_t>(n));
    const double low = klass == 2 ? 6e5 : 2e3 * (seed % 3 + 1);
    for (int i = 0; i < n; ++i) {
        const auto line = [&](double centre, double height) {
            return height * std::exp(-0.5 * std::pow((i - centre) / 4.0, 2));
        };
        double v = 100.0 + (seed * 37 + static_cast<unsigned>(i) * 11) % 17;
        for (int k = 1; k <= 4; ++k) v += line(n * k / 5.0, 1e5 * (1.0 + 0.02 * ((seed * 7 + k * 3) % 5)));
        v += line(n * 0.3, low) + (klass == 1 ? line(n * 0.5, 8e4) : 0.0);
        p[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(v);
    }
    return p;
}

// Closes the file browser that shows a table or a report.
inline plat::ScriptStep close_file_display() {
    return plat::step_run([](const plat::ScriptContext& c) {
        EXPECT_EQ(c.title, "File Display");
        plat::Message m;
        m.code = plat::Msg::Close;
        m.window = c.window;
        plat::post(c.window, m);
    });
}

class StatTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        vexa_test::GuiTest::SetUp();
        ToplevelSet(vexa_test::make_test_toplevel("StatTestTop"));
        boxes().clear();
        info_lines().clear();
        const MessageOutput out{[](const char* t) { boxes().push_back(t ? t : ""); },
                                [](const char* t) { info_lines().push_back(t ? t : ""); }, nullptr};
        message_output_set(&out);
    }
    void TearDown() override {
        message_output_set(nullptr);
        vexa_test::GuiTest::TearDown();
        close_new_windows();
        plat::run_until_idle();
        ToplevelSet(nullptr);
    }
    static bool box_with(const std::string& part) {
        for (const std::string& t : boxes())
            if (t.find(part) != std::string::npos) return true;
        return false;
    }
    // The location of a table folder.
    static DataLocation table_location(const std::string& folder) {
        DataLocation l;
        str_copy_n(l.folder_name, folder, sizeof l.folder_name);
        str_copy_n(l.file_name, folder + "/bucket_table", sizeof l.file_name);
        return l;
    }
    // A table folder "<dir>/<name>" of n seeded spectra by the batch
    // bucketing (0.5 ppm buckets over 9.5 .. 0.5 ppm); the folder path.
    std::string make_table(const std::string& name, int n, unsigned first_seed = 1) {
        std::vector<std::string> inputs;
        for (int i = 0; i < n; ++i)
            inputs.push_back(bucket_test::write_1d_set(dir_.file("spectra_" + name), "s" + std::to_string(i),
                                                       seeded_points(first_seed + static_cast<unsigned>(i))));
        return make_table_of(name, inputs);
    }
    // The same table folder of the given 1D data sets.
    std::string make_table_of(const std::string& name, std::vector<std::string> inputs) {
        const int n = static_cast<int>(inputs.size());
        auto c = std::make_unique<BatchContext>();
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            c->input_list[i] = inputs[i].data();
            c->file_list_ids[i] = static_cast<int>(i) + 1;
        }
        c->input_count = n;
        const std::string folder = dir_.file(name);
        std::snprintf(c->output_dir, sizeof c->output_dir, "%s", folder.c_str());
        c->left_ppm = 9.5f;
        c->right_ppm = 0.5f;
        c->bucket_width = 0.5f;
        c->bucket_multiplier = 1.0f;
        c->bucket_scale_mode = 2;
        EXPECT_EQ(batch_nmr_1d_bucket_table(c.get()), 0) << c->reason;
        return folder;
    }
};

}  // namespace stat_test
