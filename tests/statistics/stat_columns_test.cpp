// Column statistics and box-whisker displays sent to the data viewer: a
// recording test server of its SOAP service on a free port stands for it.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <cstring>
#include <filesystem>

#include "buckets/bucket_folder.h"
#include "common/temp_dir.h"
#include "buckets/bucket_table.h"
#include "display/graph_lib.h"
#include "forms/form_layout_check.h"
#include "forms/forms_register.h"
#include "numerics/chemometric.h"
#include "stat_plot_fixture.h"
#include "stat_soap_recorder.h"
#include "statistics/StatColumns.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "viewer/model/model_tool_window.h"
#include "viewer/vexaSoapClient.h"

namespace {

using stat_test::RecordedTransfer;
using stat_test::SoapRecorder;
using stat_test::StatPlotTest;

// Waits (bounded) until the file holds at least lines lines; its text.
std::string columns_wait_lines(const std::string& path, int lines) {
    std::string text;
    for (int i = 0; i < 500; ++i) {
        text = vexa_test::read_file(path);
        if (std::count(text.begin(), text.end(), '\n') >= lines) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return text;
}

class StatColumnsTest : public StatPlotTest {
protected:
    void SetUp() override {
        StatPlotTest::SetUp();
        forms_register();
        // The viewer's own SOAP client, as the viewer start installs it.
        ToolWindowServices t = tool_window_services();
        t.data_viewer_answers = soap_test_server;
        t.data_viewer_send = vexaSoapClient;
        install_tool_window_services(t);
        std::memcpy(saved_install_, g_install_paths.install_dir, sizeof saved_install_);
    }
    void TearDown() override {
        std::memcpy(g_install_paths.install_dir, saved_install_, sizeof saved_install_);
        StatPlotTest::TearDown();
    }
    // The current workspace on a table folder of n generated spectra, with
    // the given initial group ids.
    statObject* table_workspace(int n, std::vector<int32_t> ids) {
        const std::string folder = make_table("tab", n);
        std::unique_ptr<statObject> s = stat_object_new();
        s->bt = bucket_table_new();
        s->bt->location = table_location(folder);
        EXPECT_EQ(read_bucket_table(s->bt.get()), 0);
        s->bt->attributes->usedValues[2] = std::move(ids);
        s->confidence = 0.95;
        stat_object_delete(state_->stat_objects[0]);
        state_->stat_objects[0] = s.release();
        state_->stat_current = state_->stat_objects[0];
        state_->stat_count = 1;
        return state_->stat_current;
    }
    // The raw values of bucket b (1-based) for the spectra of group id
    // (all for id < 0) and their box-whisker record.
    static BoxWhisker box_of(const BucketTable& t, int b, int id) {
        std::vector<double> v;
        for (int i = 0; i < t.nSpectra; ++i)
            if (id < 0 || t.attributes->usedValues[2][static_cast<std::size_t>(i)] == id)
                v.push_back(t.data[static_cast<std::size_t>(b - 1) * (t.nSpectra + 1) + i + 1]);
        BoxWhisker box{};
        EXPECT_EQ(ChemoCreateBoxWhisker(v.data(), static_cast<int>(v.size()), &box), 0);
        return box;
    }
    // Runs "Statistics" choosing the list lines (0-based) and answering the
    // group question when given; what was printed.
    std::string run_statistics(std::vector<int> lines, std::optional<bool> per_group) {
        std::vector<plat::ScriptStep> steps;
        for (int l : lines) steps.push_back(plat::step_click_line(l, plat::kStateControl));
        steps.push_back(plat::step_click("OK"));
        if (per_group) steps.push_back(plat::step_answer(*per_group ? plat::BoxResult::Yes : plat::BoxResult::No));
        plat::script_push(std::move(steps));
        testing::internal::CaptureStdout();
        stat_table_statistics(nullptr, window(), nullptr);
        std::fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(plat::script_steps_left(), 0u);
        return out;
    }
    // An installation folder whose "viewer" records its arguments.
    std::string stub_viewer() {
        const std::string folder = dir_.file("install") + "/";
        std::filesystem::create_directories(folder);
        const std::string stub = dir_.write("install/viewer", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$0.args\"\n");
        chmod(stub.c_str(), 0755);
        std::snprintf(g_install_paths.install_dir, sizeof g_install_paths.install_dir, "%s", folder.c_str());
        return stub + ".args";
    }
    char saved_install_[sizeof g_install_paths.install_dir] = {};
};

TEST_F(StatColumnsTest, BoxWhiskersOfChosenBucketsForAllSpectraOrPerGroup) {
    statObject* s = table_workspace(8, {1, 1, 1, 2, 2, 2, 3, 3});
    s->varianceScalingMode = 1;
    const BucketTable& t = *s->bt;
    SoapRecorder server;

    // One pass over all spectra when the question is answered no.
    std::string out = run_statistics({1, 3}, false);
    EXPECT_EQ(s->varianceScalingMode, 0);
    std::vector<RecordedTransfer> got = server.transfers();
    ASSERT_EQ(got.size(), 1u);
    const int b1 = t.usedBucketIndex[2], b2 = t.usedBucketIndex[4];
    const auto label = [&](int b) {
        char text[80];
        std::snprintf(text, sizeof text, "%.4f %s", t.descriptors[static_cast<std::size_t>(b - 1)].values[0],
                      t.b->unitName1);
        return std::string(text);
    };
    const RecordedTransfer& all = got[0];
    EXPECT_EQ(all.command_type, 2);
    EXPECT_EQ(all.command, 4);
    EXPECT_EQ(all.title, "variable statistics");
    EXPECT_EQ(all.info_texts, (std::vector<std::optional<std::string>>{label(b1), label(b2)}));
    EXPECT_TRUE(all.integers.empty());
    ASSERT_EQ(all.box_whiskers.size(), 2u);
    const BoxWhisker w = box_of(t, b2, -1);
    EXPECT_EQ(all.box_whiskers[1], (std::vector<double>{w.lQuartile, w.median, w.uQuartile, w.lWhisker, w.uWhisker,
                                                        w.min, w.max}));
    EXPECT_EQ(all.values, (std::vector<double>{box_of(t, b1, -1).median, w.median}));
    EXPECT_EQ(all.argc, 0);
    EXPECT_NE(out.find("id = 0, ndata = 8, used buckets = 2\n"), std::string::npos) << out;

    // Yes: one pass per group id in order of first occurrence.
    for (int i = 0; i < 256; ++i) state_->colour_table[i] = 100 + i;
    out = run_statistics({0}, true);
    got = server.transfers();
    ASSERT_EQ(got.size(), 4u);
    // Each pass names itself (pass, passes, group id) and colours its boxes
    // as the plots colour the group.
    for (int g = 1; g <= 3; ++g) {
        const RecordedTransfer& r = got[static_cast<std::size_t>(g)];
        EXPECT_EQ(r.values, std::vector<double>{box_of(t, t.usedBucketIndex[1], g).median});
        ASSERT_EQ(r.argc, 4);
        ASSERT_GE(r.argv.size(), 4u);
        const std::string id = std::to_string(g);
        EXPECT_EQ(r.argv[0], std::optional<std::string>("BOX_GROUP"));
        EXPECT_EQ(r.argv[1], std::optional<std::string>(id));
        EXPECT_EQ(r.argv[2], std::optional<std::string>("3"));
        EXPECT_EQ(r.argv[3], std::optional<std::string>(id));
        EXPECT_EQ(r.integers, std::vector<int>{stat_group_colour(window(), g)});
    }
    EXPECT_NE(stat_group_colour(window(), 1), stat_group_colour(window(), 2));
    EXPECT_NE(out.find("id = 3, ndata = 2, used buckets = 1\n"), std::string::npos) << out;

    // A single group id: one pass without the question.
    s->bt->attributes->usedValues[2].assign(8, 5);
    run_statistics({0}, std::nullopt);
    EXPECT_EQ(server.transfers().size(), 5u);
    EXPECT_TRUE(boxes().empty()) << boxes().front();
}

TEST_F(StatColumnsTest, BoxWhiskerRefusalsAndExtremeDistributionsOnce) {
    // No table.
    stat_current_object(window());
    stat_table_statistics(nullptr, window(), nullptr);
    EXPECT_EQ(boxes(), std::vector<std::string>{"open or create (new) bucket table first"});

    // A bucket of zeros in both groups (the decomposition kept the list of
    // used buckets): nothing sent, the text once over both passes.
    statObject* s = table_workspace(6, {1, 1, 1, 2, 2, 2});
    s->svdDoneFlag = 1;
    BucketTable& t = *s->bt;
    for (int i = 1; i <= 6; ++i) t.data[static_cast<std::size_t>(2) * 7 + i] = 0.0;
    SoapRecorder server;
    boxes().clear();
    run_statistics({2}, true);
    EXPECT_TRUE(server.transfers().empty());
    EXPECT_EQ(boxes(), std::vector<std::string>{
                           "Could not display selected columns.\nExtreme intensity distributions can not be shown"});

    // Nothing chosen ends the command.
    boxes().clear();
    plat::script_push({plat::step_click("Cancel")});
    stat_table_statistics(nullptr, window(), nullptr);
    EXPECT_TRUE(server.transfers().empty());
    EXPECT_TRUE(boxes().empty());
}

// A loadings plot of the table's used buckets with point 2 under the
// pointer.
class StatBucketStatisticTest : public StatColumnsTest {
protected:
    PointDisplay* loadings(const BucketTable& t) {
        ViewerObject* o = append_object(state_.get(), kKindStatPlot);
        o->sub_kind = kStatPlotLoadings;
        const int p = t.nUsedBuckets;
        PointDisplay* d = createPointDisplay(p, 0);
        d->x.assign(static_cast<std::size_t>(p), 0.0);
        d->y.assign(static_cast<std::size_t>(p), 0.0);
        d->inside.assign(static_cast<std::size_t>(p), 1);
        d->px.assign(static_cast<std::size_t>(p), 0);
        d->py.assign(static_cast<std::size_t>(p), 20);
        for (int k = 0; k < p; ++k) {
            d->px[static_cast<std::size_t>(k)] = 10 + 40 * k;
            d->parent_x.push_back(t.descriptors[static_cast<std::size_t>(t.usedBucketIndex[k + 1] - 1)].values[0]);
        }
        set_stat_plot_record(o, 0, PointDisplayPtr(d));
        select_object_ptr(state_.get(), o);
        PopupContext* at = last_pointer_position(window());
        at->x = 50;
        at->y = 20;
        return d;
    }
    std::string run_bucket_statistic(std::vector<plat::ScriptStep> steps = {}) {
        if (!steps.empty()) plat::script_push(std::move(steps));
        testing::internal::CaptureStdout();
        stat_bucket_statistic(window());
        std::fflush(stdout);
        EXPECT_EQ(plat::script_steps_left(), 0u);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(StatBucketStatisticTest, ColumnWithGroupColoursToTheDataViewerAndItsSessionFile) {
    statObject* s = table_workspace(5, {0, 6, 7, 33, 1});
    const BucketTable& t = *s->bt;
    for (int i = 0; i < 256; ++i) state_->colour_table[i] = 100 + i;
    PointDisplay* d = loadings(t);
    SoapRecorder server;
    run_bucket_statistic();
    const std::vector<RecordedTransfer> got = server.transfers();
    ASSERT_EQ(got.size(), 1u);
    const RecordedTransfer& r = got[0];
    const int bucket = t.usedBucketIndex[2];
    std::vector<double> column;
    for (int i = 1; i <= 5; ++i) column.push_back(t.data[static_cast<std::size_t>(bucket - 1) * 6 + i]);
    char label[64];
    std::snprintf(label, sizeof label, "bucket 2 (%.3f)", d->parent_x[1]);
    EXPECT_EQ(r.command_type, 2);
    EXPECT_EQ(r.command, 4);
    EXPECT_EQ(r.title, label);
    EXPECT_EQ(r.values, column);
    // Group 0 takes entry 0, group g entry g of a 32-entry cycle.
    EXPECT_EQ(r.integers, (std::vector<int>{100, 106, 107, 101, 101}));
    ASSERT_EQ(r.info_texts.size(), 5u);
    EXPECT_EQ(r.info_texts[3], std::string(t.spectrumPaths[3]));
    EXPECT_EQ(r.sub_type, 0x80000);
    EXPECT_DOUBLE_EQ(r.x_origin, d->parent_x[1]);
    EXPECT_TRUE(r.box_whiskers.empty());

    char path[kFileNameSize];
    ASSERT_EQ(session_file_path(path, sizeof path, "column_statistics"), 0);
    const std::string text = vexa_test::read_file(path);
    char first[96];
    std::snprintf(first, sizeof first, "%s\n%-20s %f\n", label, t.shortNames[0], column[0]);
    EXPECT_EQ(text.rfind(first, 0), 0u) << text;
    EXPECT_NE(text.find(std::string("\n Statistics of ") + label + "\n mean:"), std::string::npos);
    EXPECT_NE(text.find(" level:     5.00%)\n"), std::string::npos);

    // Spectra taken out: the popup command's own text.
    s->bt->nUsedSpectra = 4;
    run_bucket_statistic();
    EXPECT_EQ(boxes().back(), "Attention:\nthis command works only if no spectra are taken out.\n"
                              "Please save the modified table, reload and execute PCA");
    EXPECT_EQ(server.transfers().size(), 1u);
}

TEST_F(StatBucketStatisticTest, StartsTheDataViewerOnceAndShowsTheFileWhenTheTransferFails) {
    table_workspace(4, {1, 1, 2, 2});
    loadings(*current()->bt);
    const std::string args = stub_viewer();
    {
        // No data viewer answers the test: "-DATA" is started, then sent.
        SoapRecorder server;
        server.set_running(false);
        run_bucket_statistic();
        EXPECT_EQ(columns_wait_lines(args, 1), "-DATA\n");
        EXPECT_EQ(server.transfers().size(), 1u);
        // Now it answers: sent without a start.
        server.set_running(true);
        run_bucket_statistic();
        EXPECT_EQ(server.transfers().size(), 2u);
        EXPECT_EQ(server.tests(), 2);
    }
    // Nobody listens: the failure is printed and the file shown instead.
    const std::string out = run_bucket_statistic({stat_test::close_file_display()});
    EXPECT_NE(out.find("vexaSoapClient returns -1\n"), std::string::npos) << out;
    EXPECT_EQ(columns_wait_lines(args, 2), "-DATA\n-DATA\n");
}

// The combined covariance plot of the workspace's table and a second table
// (its combinedBt) as the current object, with the cursor on the centres of
// bucket b1 of table 1 and bucket b2 of table 2.
class StatCombinedStatisticTest : public StatColumnsTest {
protected:
    void combined(int n1, int n2, int b1, int b2) {
        statObject* s = table_workspace(n1, std::vector<int32_t>(static_cast<std::size_t>(n1), 1));
        const std::string second = make_table("tab2", n2, 20);
        s->combinedBt = bucket_table_new();
        s->combinedBt->location = table_location(second);
        ASSERT_EQ(read_bucket_table(s->combinedBt.get()), 0);
        ViewerObject* o = append_object(state_.get(), kKindGeneric);
        auto d = std::make_unique<DataSet2D>();
        d->header.SI[0] = s->bt->nBuckets;
        d->header.SI[1] = s->combinedBt->nBuckets;
        d->matrix.assign(static_cast<std::size_t>(d->header.SI[0]) * d->header.SI[1], 250000);
        o->data_sets[0].record = std::move(d);
        o->data_set_count = 1;
        o->last_cursor.value_1 = static_cast<float>(s->bt->descriptors[static_cast<std::size_t>(b1)].values[0]);
        o->last_cursor.value_2 = static_cast<float>(s->combinedBt->descriptors[static_cast<std::size_t>(b2)].values[0]);
        o->last_cursor.point_1 = static_cast<float>(b1);
        o->last_cursor.point_2 = static_cast<float>(b2);
        select_object_ptr(state_.get(), o);
    }
    // Column b (0-based) of a table divided by its largest magnitude.
    static std::vector<double> scaled(const BucketTable& t, int b) {
        double largest = 0;
        for (int c = 0; c < t.nBuckets; ++c)
            for (int i = 1; i <= t.nSpectra; ++i)
                largest = std::max(largest, std::fabs(t.data[static_cast<std::size_t>(c) * (t.nSpectra + 1) + i]));
        std::vector<double> v;
        for (int i = 1; i <= t.nSpectra; ++i) v.push_back(t.data[static_cast<std::size_t>(b) * (t.nSpectra + 1) + i] / largest);
        return v;
    }
    static void scale_column(BucketTable& t, int b, double f) {
        for (int i = 1; i <= t.nSpectra; ++i) t.data[static_cast<std::size_t>(b) * (t.nSpectra + 1) + i] *= f;
    }
    std::string run(std::vector<plat::ScriptStep> form) {
        form.push_back(plat::step_click("OK"));
        plat::script_push(std::move(form));
        testing::internal::CaptureStdout();
        stat_combined_bucket_statistic(window());
        std::fflush(stdout);
        EXPECT_EQ(plat::script_steps_left(), 0u);
        return testing::internal::GetCapturedStdout();
    }
    static std::string position(const BucketTable& t, int b) {
        char text[64];
        std::snprintf(text, sizeof text, "column at %.2f ppm", t.descriptors[static_cast<std::size_t>(b)].values[0]);
        return text;
    }
};

TEST_F(StatCombinedStatisticTest, TheOnlyPositivePairOrTheCheckedBucketsAreSent) {
    combined(6, 6, 8, 10);
    statObject* s = current();
    BucketTable& t1 = *s->bt;
    BucketTable& t2 = *s->combinedBt;
    std::snprintf(s->displayOptions.nameCorrespondenceKey.data(), 128, "%s", "GWN");
    // Only bucket 8 of table 1 is not 0 and only bucket 10 of table 2 is
    // positive: (8, 10) is the one pair of positive covariance.
    for (int b = 0; b < t1.nBuckets; ++b)
        if (b != 8) scale_column(t1, b, 0.0);
    for (int b = 0; b < t2.nBuckets; ++b)
        if (b != 10) scale_column(t2, b, -1.0);
    SoapRecorder server;
    const std::string out = run({});
    std::vector<RecordedTransfer> got = server.transfers();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].title, position(t1, 8));
    EXPECT_EQ(got[1].title, position(t2, 10));
    EXPECT_EQ(got[0].sub_type, 0x80000);
    EXPECT_FLOAT_EQ(static_cast<float>(got[1].x_origin), static_cast<float>(t2.descriptors[10].values[0]));
    const std::vector<double> c1 = scaled(t1, 8), c2 = scaled(t2, 10);
    ASSERT_EQ(got[0].values.size(), c1.size());
    for (std::size_t i = 0; i < c1.size(); ++i) {
        EXPECT_DOUBLE_EQ(got[0].values[i], c1[i]);
        EXPECT_DOUBLE_EQ(got[1].values[i], c2[i]);
    }
    EXPECT_EQ(got[1].info_correspondence, "GWN");
    EXPECT_EQ(got[1].info_texts.size(), 6u);
    EXPECT_EQ(got[0].command, 4);
    EXPECT_NE(out.find("index1_range 1..18, index2_range 1..18\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" 14   0.250  0.250"), std::string::npos) << out;

    // No positive pair: nothing sent.
    scale_column(t2, 10, -1.0);
    run({});
    EXPECT_EQ(server.transfers().size(), 2u);

    // From the list: the checked nearest buckets of both tables.
    run({form_layout::pick(0, 0), form_layout::toggle(2), form_layout::toggle(8)});
    got = server.transfers();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[2].title, position(t1, 8));
    EXPECT_EQ(got[3].title, position(t2, 10));

    // Cancel ends the command.
    plat::script_push({plat::step_click("Cancel")});
    testing::internal::CaptureStdout();
    stat_combined_bucket_statistic(window());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(server.transfers().size(), 4u);
}

TEST_F(StatCombinedStatisticTest, TablesOfDifferentSpectrumCountsAreRefused) {
    combined(6, 5, 8, 10);
    stat_combined_bucket_statistic(window());
    EXPECT_EQ(boxes(), std::vector<std::string>{"number of spectra not identical in tables"});
}

}  // namespace
