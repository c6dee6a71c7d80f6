#pragma once
// Fixture of the peak import command tests: a headless viewer window with
// the forms registered and a fake output-file prompt.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/dataset_maker.h"
#include "data/fb_lib.h"
#include "forms/form_services.h"
#include "forms/forms_register.h"
#include "patterns/tlist_lib.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_import.h"
#include "peaks/peak_report.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/WMenu.h"
#include "toolkit/settings_store.h"
#include "toolkit/prompts.h"
#include "viewer/viewer_mouse_fixture.h"

namespace import_test {

// The file name the fake output-file prompt answers with ("" cancels) and
// the names it was offered.
inline std::string g_import_answer;
inline std::vector<std::string> g_import_offered;

inline int import_fake_output_file(const char*, char* name, int length, int*, int) {
    g_import_offered.emplace_back(name);
    if (g_import_answer.empty()) return 0;
    std::snprintf(name, static_cast<std::size_t>(length), "%s", g_import_answer.c_str());
    return 1;
}

class ImportCommandTest : public mouse_test::MouseWindowTest {
protected:
    void SetUp() override {
        MouseWindowTest::SetUp();
        old_prompts_ = prompts_registered();
        old_services_ = form_data_services();
        forms_register();
        PromptTable table = prompts_registered();
        table.ask_output_file = &import_fake_output_file;
        prompts_register(table);
        g_import_answer.clear();
        g_import_offered.clear();
    }
    void TearDown() override {
        prompts_register(old_prompts_);
        form_data_services_register(old_services_);
        MouseWindowTest::TearDown();
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const plat::ShownRecord& r : shown()) out.push_back(r.text);
        return out;
    }
    void answer(plat::BoxResult r) { plat::script_push(plat::step_answer(r)); }
    // A current 1D NMR object whose data file is <tmp>/pdata/1/1r with a list
    // of two peaks.
    ViewerObject* spectrum_1d() {
        ViewerObject* o = add(kKind1D, 1);
        SpectrumHeader* h = object_data_header(o, 0);
        h->dim_code = 1;
        h->DataTypeCode = kDataNmr;
        std::snprintf(h->path, sizeof h->path, "%s", (folder_ + "/1r").c_str());
        PeakRecord a, b;
        a.w2 = 10.0f;
        b.w2 = 20.0f;
        set_peak_list(o, 0, {a, b});
        return o;
    }
    std::string write_peaks_file(int records) {
        std::string bytes;
        for (int k = 0; k < records; ++k) {
            std::string record(16, '\0');
            const float f = 100.0f * k + 0.5f;
            std::memcpy(&record[4], &f, 4);  // the host order is little-endian, BYTORDP 0
            bytes += record;
        }
        return tmp_.write("peaks", bytes);
    }
    vexa_test::TempDir tmp_;
    std::string folder_ = tmp_.path();

private:
    PromptTable old_prompts_{};
    FormDataServices old_services_{};
};

}  // namespace import_test
