// The shipped example series in the statistics engine: its table separates
// the two groups on the first principal component, and a PLS model on its
// Y table of the groups fits them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "demo_data.h"
#include "statistics/StatIO.h"
#include "statistics/StatPca.h"
#include "statistics/StatPls.h"
#include "statistics/stat_pca_fixture.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"

namespace {

class ExampleSeriesTest : public stat_test::PcaTest {
protected:
    // A copy of the shipped table folder (loading may write beside it).
    std::unique_ptr<statObject> load_series() {
        const std::string folder = dir_.file("table");
        std::filesystem::copy(std::filesystem::path(VEXA_SHARE_DIR) / "example" / vexa_demo::kSeriesTable, folder);
        auto s = stat_object_new();
        DataLocation l;
        str_copy_n(l.folder_name, folder, sizeof l.folder_name);
        str_copy_n(l.file_name, folder + "/bucket_table", sizeof l.file_name);
        EXPECT_EQ(load_bucket_table(s.get(), &l, 0), 0);
        return s;
    }
};

// Spectrum i (1-based) of column k in a matrix of n spectra.
double series_at(const std::vector<double>& m, int i, int k, int n) {
    return m[static_cast<std::size_t>((k - 1) * (n + 1) + i)];
}

TEST_F(ExampleSeriesTest, ThePcaSeparatesTheGroupsAndThePlsFitsThem) {
    auto s = load_series();
    ASSERT_TRUE(s->bt);
    const int n = s->bt->nSpectra;
    ASSERT_EQ(n, vexa_demo::kSeriesCount);
    s->nPc = 2;
    ASSERT_EQ(pca_run(s.get(), 0, 1), 0);
    // Every spectrum of group 1 on one side of PC 1, every one of group 2
    // on the other.
    const double sign = series_at(s->scores, 1, 1, n) > 0 ? 1.0 : -1.0;
    for (int i = 1; i <= n; ++i)
        EXPECT_GT(sign * series_at(s->scores, i, 1, n) * (i <= n / 2 ? 1 : -1), 0.0) << i;

    stat_set_batch_mode();
    char suffix[96] = "group";
    ASSERT_EQ(y_table_load(s.get(), suffix, sizeof suffix), 0);
    settings_save_int(kPlsComponentsKey, 2);
    ASSERT_EQ(pls_calculate(s.get()), 0);
    // The fitted group of every spectrum of group 1 lies below that of
    // every spectrum of group 2.
    double highest_first = -1e300, lowest_second = 1e300;
    for (int i = 1; i <= n; ++i) {
        const double fitted = series_at(s->plsModel->yFitted, i, 1, n);
        if (i <= n / 2) highest_first = std::max(highest_first, fitted);
        else lowest_second = std::min(lowest_second, fitted);
    }
    EXPECT_LT(highest_first, lowest_second);
    stat_clear_batch_mode();
}

}  // namespace
