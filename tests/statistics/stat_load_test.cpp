// The Select spectra commands: which spectra of the table go to the
// viewer's loader, with which colours, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buckets/bucket_table.h"
#include "forms/forms_fixture.h"
#include "stat_plot_fixture.h"
#include "statistics/StatGroups.h"
#include "viewer/model/model_window.h"

namespace {

using stat_test::boxes;
using stat_test::StatPlotTest;

// Holds the arguments of the latest load, while calls counts them since SetUp; an unchanged count
// shows that a command loaded nothing.
struct Loaded {
    std::vector<std::string> names;
    std::vector<int> colours;
    std::vector<float> region;
    int origin = 0;
    int calls = 0;
};
// The loader hook is a plain function without a context argument, so its record has to live in a
// static.
Loaded& loaded() {
    static Loaded l;
    return l;
}
// Stands in for the viewer's loader and copies what it is given, as the option arrays belong to
// the caller. Colours and region are cleared first, so a load without them reads as empty and not
// as the previous one.
void record_load(std::vector<std::string>& names, char**, int, int, int, int origin, int, ShellRecord*,
                 const MsScanRef*, const LoadOptions* options) {
    Loaded& l = loaded();
    ++l.calls;
    l.names = names;
    l.origin = origin;
    l.colours.clear();
    l.region.clear();
    // The colour array carries no length of its own; it is read as one entry per name.
    if (options != nullptr && options->colours != nullptr) l.colours.assign(options->colours, options->colours + names.size());
    if (options != nullptr && options->region != nullptr) l.region.assign(options->region, options->region + 4);
}

class StatLoadTest : public StatPlotTest {
protected:
    void SetUp() override {
        StatPlotTest::SetUp();
        loaded() = Loaded{};
        ModelWindow ops{};
        ops.load_object_names = record_load;
        // The install call hands back the table it replaces, which TearDown puts back before the
        // base class takes the state down.
        saved_ops_ = install_model_window(ops);
        // Colour k becomes 50 + k, so an expected colour shows which entry of the table was used.
        for (int k = 0; k < 256; ++k) state_->colour_table[k] = 50 + k;
    }
    void TearDown() override {
        install_model_window(saved_ops_);
        StatPlotTest::TearDown();
    }
    ModelWindow saved_ops_{};
};

TEST_F(StatLoadTest, AllSpectraLoadsAtMost6144InTableOrder) {
    statObject* s = pca_workspace(10, 12, 3);
    BucketTable* t = s->bt.get();
    stat_select_all_spectra(nullptr, window(), nullptr);
    ASSERT_EQ(loaded().names.size(), 10u);
    EXPECT_EQ(loaded().names[3], "spectrum_3");
    EXPECT_EQ(loaded().origin, 256);
    EXPECT_TRUE(loaded().colours.empty());

    // 7000 spectra in use: the first 6144.
    std::vector<std::string> many;
    for (int i = 0; i < 7000; ++i) many.push_back("p" + std::to_string(i));
    // The used paths are bare pointers into the strings of many. That vector is filled completely
    // first, since growing it could move the strings, and it must outlive the load.
    t->usedSpectrumPaths.clear();
    for (std::string& n : many) t->usedSpectrumPaths.push_back(n.data());
    t->nUsedSpectra = 7000;
    stat_select_all_spectra(nullptr, window(), nullptr);
    ASSERT_EQ(loaded().names.size(), 6144u);
    // The cut keeps the front of the list: 6144 names counted from p0 end at p6143.
    EXPECT_EQ(loaded().names.back(), "p6143");
}

// Loads twice: first with point colours on but no attributes, then with group ids and a bucket
// area.
TEST_F(StatLoadTest, ColoursFromTheGroupsAndTheBucketArea) {
    statObject* s = pca_workspace(6, 12, 3);
    BucketTable* t = s->bt.get();
    s->displayOptions.usePointColour = 1;
    s->groupIdSettings = {0, 0, 1, 0};
    // No groups: every spectrum the first colour.
    stat_select_all_spectra(nullptr, window(), nullptr);
    EXPECT_EQ(loaded().colours, std::vector<int>(6, 50));
    t->attributes = std::make_unique<SpectrumAttributeColumns>();
    // Column 2 matches the entry switched on in groupIdSettings. An id g selects colour 50 + g, so
    // 3 gives 53 and the ungrouped 0 gives 50.
    t->attributes->usedValues[2] = {1, 1, 2, 0, 3, 2};
    s->displayOptions.useBucketArea = 1;
    t->b->dimension = 1;
    t->b->from[0] = 9.5f;
    t->b->to[0] = 0.5f;
    stat_select_all_spectra(nullptr, window(), nullptr);
    EXPECT_EQ(loaded().colours, (std::vector<int>{51, 51, 52, 50, 53, 52}));
    // A table of one dimension has one range, which is passed for both axes.
    EXPECT_EQ(loaded().region, (std::vector<float>{9.5f, 0.5f, 9.5f, 0.5f}));
}

// The three predicates read different attribute columns of the same six spectra, and the running
// call count then shows which later commands stop before the loader.
TEST_F(StatLoadTest, PredicatesAndRefusals) {
    statObject* s = pca_workspace(6, 12, 3);
    BucketTable* t = s->bt.get();
    t->attributes = std::make_unique<SpectrumAttributeColumns>();
    // A value other than 0 counts as critical, whether 1 or 2; the noncritical command takes
    // exactly the remaining spectra.
    t->attributes->usedValues[1] = {0, 2, 0, 1, 0, 0};
    t->attributes->usedValues[3] = {0, 0, 0, 0, 5, 0};
    stat_select_critical_spectra(nullptr, window(), nullptr);
    EXPECT_EQ(loaded().names, (std::vector<std::string>{"spectrum_1", "spectrum_3"}));
    stat_select_noncritical_spectra(nullptr, window(), nullptr);
    EXPECT_EQ(loaded().names, (std::vector<std::string>{"spectrum_0", "spectrum_2", "spectrum_4", "spectrum_5"}));
    stat_select_user_id_spectra(nullptr, window(), nullptr);
    EXPECT_EQ(loaded().names, (std::vector<std::string>{"spectrum_4"}));
    EXPECT_EQ(loaded().calls, 3);

    // A list: the chosen ones; Cancel ends silently.
    plat::script_push({forms_test::ctrl_click(2), forms_test::ctrl_click(5), plat::step_click("OK")});
    stat_select_spectra_from_list(nullptr, window(), nullptr);
    EXPECT_EQ(loaded().names, (std::vector<std::string>{"spectrum_2", "spectrum_5"}));
    plat::script_push(plat::step_click("Cancel"));
    stat_select_spectra_from_list(nullptr, window(), nullptr);
    plat::script_push(plat::step_click("OK"));
    stat_select_spectra_from_list(nullptr, window(), nullptr);
    // One message after two commands: Cancel added none, and OK without a choice added this one.
    // The count of 4 below confirms that neither reached the loader.
    EXPECT_EQ(boxes(), std::vector<std::string>{"nothing selected!"});
    EXPECT_EQ(loaded().calls, 4);

    // Before a PCA.
    boxes().clear();
    // Empty scores are how the commands recognise that no PCA was done. The toolbar command
    // refuses with a wording of its own.
    s->scores.clear();
    stat_select_critical_spectra(nullptr, window(), nullptr);
    stat_select_spectra_toolbar(nullptr, window(), nullptr);
    EXPECT_EQ(boxes(), (std::vector<std::string>{"No spectra to select\n do PCA or classification first",
                                                 "nothing to select"}));
    EXPECT_EQ(loaded().calls, 4);
}

}  // namespace
