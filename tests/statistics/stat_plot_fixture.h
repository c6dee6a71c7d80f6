#pragma once
// A tool window's state with one PCA workspace on a generated table, and a
// test double of the viewer's object creation that records every plot
// request and makes a bare object of its kind and sub-kind (or fails).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "stat_fixture.h"
#include "stat_pca_fixture.h"
#include "statistics/StatPca.h"
#include "statistics/StatPlots.h"
#include "statistics/StatViewer.h"
#include "toolkit/WShell.h"
#include "viewer/Viewer_window.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_tool_window.h"

namespace stat_test {

class StatPlotTest : public StatTest {
protected:
    void SetUp() override {
        StatTest::SetUp();
        requests().clear();
        fail_creation() = false;
        layout() = nullptr;
        state_ = new_viewer_state();
        shell_.client_data = state_.get();
        g_state = state_.get();
        ToolWindowServices t = tool_window_services();
        t.create_tool_object = record_request;
        t.remove_object = remove_object;
        t.set_special_layout = [](ViewerState*, const LayoutPair* l) { layout() = l; };
        saved_ = install_tool_window_services(t);
    }
    void TearDown() override {
        install_tool_window_services(saved_);
        stat_free_all_workspaces(state_.get());
        free_viewer_state(&state_);
        g_state = nullptr;
        StatTest::TearDown();
    }

    // A workspace after a quiet PCA of a seeded n x b table of rank 4 with
    // nPc PCs, as its current one.
    statObject* pca_workspace(int n = 10, int b = 12, int npc = 3) {
        std::unique_ptr<statObject> s = make_object(make_rank_table(n, b, 4, 0.05, 7), 0);
        s->nPc = npc;
        names_.clear();
        for (int i = 0; i < n; ++i) names_.push_back("spectrum_" + std::to_string(i));
        for (std::string& name : names_) s->bt->usedSpectrumPaths.push_back(name.data());
        for (std::string& name : names_) s->bt->usedShortNames.push_back(name.data() + 9);
        EXPECT_EQ(pca_run(s.get(), 0, 1), 0);
        s->statContext = kStatContextPca;
        s->currentStatAction = kStatActionBasicPca;
        s->scoresPcX = 1;
        s->scoresPcY = 2;
        state_->stat_objects[0] = s.release();
        state_->stat_current = state_->stat_objects[0];
        state_->stat_count = 1;
        return state_->stat_current;
    }
    // The n values of PC k of a per-PC array with ld rows per column.
    static std::vector<double> column(const std::vector<double>& m, int k, int ld, int n) {
        return std::vector<double>(m.begin() + (k - 1) * ld + 1, m.begin() + (k - 1) * ld + 1 + n);
    }
    // The titles of the recorded requests of a sub-kind, in order.
    static std::vector<std::string> titles(int sub_kind) {
        std::vector<std::string> out;
        for (const StatPlotRequest& r : requests())
            if (r.sub_kind == sub_kind && r.object_kind == kKindStatPlot) out.push_back(r.title);
        return out;
    }
    // The objects of the window of a sub-kind.
    int objects_of(int sub_kind) const {
        int n = 0;
        for (int i = 0; i < state_->object_count; ++i)
            if (state_->objects[i]->kind == kKindStatPlot && state_->objects[i]->sub_kind == sub_kind) ++n;
        return n;
    }

    static std::vector<StatPlotRequest>& requests() {
        static std::vector<StatPlotRequest> r;
        return r;
    }
    static bool& fail_creation() {
        static bool f = false;
        return f;
    }
    static const LayoutPair*& layout() {
        static const LayoutPair* l = nullptr;
        return l;
    }
    static inline ViewerState* g_state = nullptr;
    static inline int g_input_mode_seen = -1;
    static ViewerObject* record_request(StatPlotRequest* r) {
        requests().push_back(*r);
        g_input_mode_seen = g_state->input_mode;
        if (fail_creation()) return nullptr;
        ViewerObject* o = append_object(g_state, r->object_kind == kKindLoading ? kKindLoading : kKindStatPlot);
        if (o == nullptr) return nullptr;
        o->sub_kind = r->sub_kind;
        if (int32_t* x = stat_plot_pc_x(o, 0)) *x = r->pc_x;
        if (int32_t* y = stat_plot_pc_y(o, 0)) *y = r->pc_y;
        select_object_ptr(g_state, o);
        return o;
    }

    ShellRecord* window() { return &shell_; }
    statObject* current() { return state_->stat_current; }
    std::unique_ptr<ViewerState> state_;
    ShellRecord shell_{};
    ToolWindowServices saved_{};
    std::vector<std::string> names_;
};

}  // namespace stat_test
