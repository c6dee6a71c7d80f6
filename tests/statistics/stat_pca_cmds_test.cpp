// The PCA commands with scripted forms: Basic PCA and the reuse of its
// decomposition, Cross validation with the cross-validated scores, the
// refusals and restored action codes, the critical group ids, View results
// of a classification and the PC toolbar driven by injected clicks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/forms_fixture.h"
#include "forms/forms_register.h"
#include "platform/ctl_toolbar.h"
#include "stat_plot_fixture.h"
#include "toolkit/WButtons.h"
#include "toolkit/settings_store.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

using stat_test::boxes;
using stat_test::StatPlotTest;

// Going by the rows, 0 is within both limits, 3 is beyond T2 only, 2 beyond the distance only and
// 1 beyond both. A T2 exactly on its limit counts as within when the distance is within (1, 1
// gives 0) but as beyond when the distance is beyond (2, 1 gives 1). pca_group_of numbers its
// groups differently, so the two results are not interchangeable.
TEST(StatCriticalGroups, ZonesOfDistanceAndT2) {
    struct Case {
        double d, t;
        int group;
    };
    // Limits 1 and 1.
    const Case cases[] = {{0.5, 2, 3}, {2, 2, 1}, {2, 1, 1}, {2, 0.5, 2}, {0.5, 0.5, 0}, {1, 2, 3}, {1, 1, 0}};
    for (const Case& c : cases) EXPECT_EQ(stat_critical_group(c.d, c.t, 1.0, 1.0), c.group) << c.d << " " << c.t;
}

class StatPcaCommandTest : public StatPlotTest {
protected:
    void SetUp() override {
        StatPlotTest::SetUp();
        forms_register();
    }
    // The titles of the forms opened by the next command, each answered
    // with answer.
    void answer_forms(std::vector<std::string>* titles, int count, const char* answer = "OK") {
        // One script is queued for each expected form, and it reads the title before the click
        // closes the form. The lambda keeps the pointer, so the vector has to outlive the command
        // that opens the forms.
        for (int i = 0; i < count; ++i)
            plat::script_push({forms_test::check([titles](DialogRecord* d) { titles->push_back(forms_test::title(d)); }),
                               plat::step_click(answer)});
    }
    static std::vector<std::string> titles_of_scores() { return titles(kStatPlotScores); }
};

TEST_F(StatPcaCommandTest, BasicPcaReusesItsDecompositionUntilAnOptionChanges) {
    statObject* s = pca_workspace(10, 12, 3);
    s->statContext = kStatContextBucketing;
    s->currentStatAction = kStatActionBucketing;
    // A cleared flag forces the first run to compute the decomposition; the run sets it to 1, and
    // later runs rely on that to decide whether they may reuse it.
    s->svdDoneFlag = 0;
    std::vector<std::string> titles;
    answer_forms(&titles, 3);
    stat_basic_pca(nullptr, window(), nullptr);
    EXPECT_EQ(titles, (std::vector<std::string>{"Details of PCA calculation", "Set parameter for PCA calculation",
                                                "specify PCA model plot"}));
    EXPECT_EQ(s->currentStatAction, kStatActionBasicPca);
    // The previous current action moves into lastStatAction, here bucketing. After the second run
    // it is Basic PCA, because the command then followed itself.
    EXPECT_EQ(s->lastStatAction, kStatActionBucketing);
    EXPECT_EQ(s->statContext, kStatContextPca);
    EXPECT_EQ(s->svdDoneFlag, 1);
    // The default plot settings ask for a single score plot, of PC 1 against PC 2.
    EXPECT_EQ(titles_of_scores(), std::vector<std::string>{"scores PC1, PC2 "});

    // The same options again: only the number of PCs is asked, the
    // decomposition stays (a marked eigenvalue survives).
    s->eigenvalues[1] = 12345.0;
    // The titles are cleared so that index 1 below refers to the second form of this run and not
    // of the first one.
    titles.clear();
    answer_forms(&titles, 3);
    stat_basic_pca(nullptr, window(), nullptr);
    EXPECT_EQ(titles[1], "Set parameter for PCA calculation");
    EXPECT_EQ(s->eigenvalues[1], 12345.0);
    EXPECT_EQ(s->lastStatAction, kStatActionBasicPca);

    // Confidence 95 -> 99: computed again.
    plat::script_push({forms_test::check([](DialogRecord* d) {
                           // The confidence control is found by its text: rfind with position 0 is
                           // a test for a leading "95", so it also matches a text such as "95.0".
                           // The script then replaces the text before OK is clicked.
                           for (plat::Window c : d->controls)
                               if (plat::window_text(c).rfind("95", 0) == 0) ButtonTextSet(c, "99");
                       }),
                       plat::step_click("OK")});
    // Only two more answers are queued, since the first form of this run already has its own
    // script above.
    answer_forms(&titles, 2);
    stat_basic_pca(nullptr, window(), nullptr);
    // The marker has been overwritten, which proves that the changed confidence led to a new
    // computation.
    EXPECT_NE(s->eigenvalues[1], 12345.0);
    // The form and the settings hold the level in percent, the record holds a fraction: 99 becomes
    // 0.99. Mixing up the two would put the critical limits far off.
    EXPECT_DOUBLE_EQ(s->confidence, 0.99);
    EXPECT_DOUBLE_EQ(settings_load_double("stat_confidence_level", 0.0), 99.0);

    // Cancel in the scaling form leaves the decomposition.
    s->eigenvalues[1] = 777.0;
    // The requests of the earlier runs are dropped so that an empty list at the end shows that
    // cancelling plots nothing.
    requests().clear();
    plat::script_push(plat::step_click("Cancel"));
    stat_basic_pca(nullptr, window(), nullptr);
    EXPECT_EQ(s->eigenvalues[1], 777.0);
    EXPECT_EQ(s->svdDoneFlag, 1);
    EXPECT_TRUE(requests().empty());
}

TEST_F(StatPcaCommandTest, AFailedPcaRestoresBothActionCodes) {
    statObject* s = pca_workspace(10, 12, 3);
    s->bt->nUsedSpectra = 3;  // too few for a PCA
    // The two codes differ from each other and from Basic PCA, so a run that fails to put back
    // either of them is caught.
    s->currentStatAction = kStatActionPcaCrossValidation;
    s->lastStatAction = kStatActionBucketing;
    s->svdDoneFlag = 0;
    // Only the first form is answered, because the refusal for too few spectra comes before the
    // number of PCs is asked.
    plat::script_push(plat::step_click("OK"));
    stat_basic_pca(nullptr, window(), nullptr);
    EXPECT_EQ(boxes(), std::vector<std::string>{"Too few spectra for PCA"});
    EXPECT_EQ(s->currentStatAction, kStatActionPcaCrossValidation);
    EXPECT_EQ(s->lastStatAction, kStatActionBucketing);
    EXPECT_TRUE(requests().empty());

    // A cross validation whose form is cancelled.
    s->bt->nUsedSpectra = 10;
    // The context has to be PCA here, or the guard would refuse the command before its form opens
    // and the cancel path would not be reached.
    s->statContext = kStatContextPca;
    plat::script_push(plat::step_click("Cancel"));
    stat_cross_validation(nullptr, window(), nullptr);
    // The current code was cross validation already, so this line alone proves little. The next
    // one is the real test: had the command kept its shift of the codes, lastStatAction would now
    // be cross validation.
    EXPECT_EQ(s->currentStatAction, kStatActionPcaCrossValidation);
    EXPECT_EQ(s->lastStatAction, kStatActionBucketing);
    EXPECT_TRUE(requests().empty());
}

TEST_F(StatPcaCommandTest, RefusalsOfTheCommands) {
    statObject* s = pca_workspace(10, 12, 3);
    s->currentStatAction = kStatActionClassification;
    stat_number_of_pcs(nullptr, window(), nullptr);
    stat_cross_validation(nullptr, window(), nullptr);
    stat_basic_pca(nullptr, window(), nullptr);
    // One box for each of the three commands, all stopped by the forbidden classification action
    // before a form opens. No script is queued for them.
    EXPECT_EQ(boxes(), std::vector<std::string>(3, "function not available in classification context"));
    boxes().clear();
    s->currentStatAction = kStatActionBasicPca;
    // The context still says PCA, so the guard lets the command pass and the missing decomposition
    // is reported by a message of its own.
    s->svdDoneFlag = 0;
    stat_number_of_pcs(nullptr, window(), nullptr);
    EXPECT_EQ(boxes(), std::vector<std::string>{"perform PCA analysis first"});
    boxes().clear();
    // Now the context itself is wrong, and the refusal has the text that stat_check_context gives
    // when it requires context 2.
    s->statContext = kStatContextBucketing;
    stat_view_pca_results(nullptr, window(), nullptr);
    EXPECT_EQ(boxes(), std::vector<std::string>{"do PCA first"});
    EXPECT_TRUE(requests().empty());
}

TEST_F(StatPcaCommandTest, CrossValidationOffersTheCrossValidatedScores) {
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes);
        // The record of the first round is released here, so the second round starts from a new
        // workspace and not from one that already holds cross-validated scores.
        stat_free_all_workspaces(state_.get());
        requests().clear();
        statObject* s = pca_workspace(12, 14, 5);
        // The thirteen stored values preset the plot form, so a plain OK is enough. This set
        // yields the score plots of PC 1/2 and PC 3/4.
        settings_save("pca_model_plot", "%d %d %d %d %d %d %d %d %d %d %d %d %d", 0, 0, 0, 1, 0, 1, 2, 0, 1, 1, 0, 0,
                      0);
        std::vector<std::string> titles;
        answer_forms(&titles, 2);
        // The answer to the yes or no question is queued after the two forms because scripts are
        // used up in the order in which they are pushed.
        plat::script_push(plat::step_answer(yes ? plat::BoxResult::Yes : plat::BoxResult::No));
        stat_cross_validation(nullptr, window(), nullptr);
        EXPECT_EQ(titles, (std::vector<std::string>{"Cross-validation parameters", "specify PCA model plot"}));
        EXPECT_EQ(s->currentStatAction, kStatActionPcaCrossValidation);
        EXPECT_EQ(s->lastStatAction, kStatActionBasicPca);
        // The set: PC 1/2 and 3/4; yes adds the cross-validated ones of both.
        std::vector<std::string> expected{"scores PC1, PC2 ", "scores PC3, PC4 "};
        // The cross-validated plots carry the same titles as the ordinary ones, so the titles only
        // prove how many plots there are, four instead of two. Which scores they show is checked
        // by the values below.
        if (yes) expected.insert(expected.end(), {"scores PC1, PC2 ", "scores PC3, PC4 "});
        EXPECT_EQ(titles_of_scores(), expected);
        if (yes) {
            // The score arrays count from 1 and leave row 0 unused, so a column is nSpectra + 1
            // long. The last plot is PC 3 against PC 4, hence column 3 of cvScores on its x axis
            // for the 12 spectra.
            const int ld = s->bt->nSpectra + 1;
            EXPECT_EQ(requests().back().x_values, column(s->cvScores, 3, ld, 12));
        }
    }
}

TEST_F(StatPcaCommandTest, WithoutScoresPlotsNoCrossValidatedScoresAreOffered) {
    pca_workspace(12, 14, 5);
    // Only the first, fourth and fifth values differ from the set in the test above; the result is
    // two loadings plots and no score plot.
    settings_save("pca_model_plot", "%d %d %d %d %d %d %d %d %d %d %d %d %d", 1, 0, 0, 0, 1, 1, 2, 0, 1, 1, 0, 0, 0);
    std::vector<std::string> forms;
    answer_forms(&forms, 2);  // no question follows: the script would be left over
    stat_cross_validation(nullptr, window(), nullptr);
    EXPECT_TRUE(titles_of_scores().empty());
    EXPECT_EQ(titles(kStatPlotLoadings).size(), 2u);
}

TEST_F(StatPcaCommandTest, StatusTextOfTheNumberOfPcs) {
    statObject* s = pca_workspace(10, 12, 3);
    // The entry at index nPc is the one the status line shows, since the array counts PCs from 1.
    // The value is printed with three decimals.
    s->cumExplainedVariance[3] = 97.0;
    stat_pc_status(s);
    EXPECT_EQ(stat_test::info_lines().back(), "nPc's: 3, explained Variance: 97.000 %");
}

TEST_F(StatPcaCommandTest, CriticalGroupsAndTheZoneGroupingOfEveryPca) {
    statObject* s = pca_workspace(10, 12, 3);
    // The command both switches the zone grouping to 2 and fills the second attribute column with
    // a group for each used spectrum.
    stat_set_critical_groups(window());
    EXPECT_EQ(s->displayOptions.zoneGrouping, 2);
    const int ld = s->bt->nSpectra + 1;
    for (int i = 1; i <= 10; ++i) {
        // Column k of an array with leading dimension ld starts at (k - 1) * ld, so 2 * ld is the
        // start of PC 3. With ld 11, spectrum 1 is at 23. The attribute values count from 0 and
        // the critical limits from 1, which is why three index forms meet in this comparison.
        const std::size_t at = 2 * ld + i;
        EXPECT_EQ(s->bt->attributes->usedValues[1][i - 1],
                  stat_critical_group(s->distToModel[at], s->t2[at], s->criticalDist[3], s->criticalT2[3]));
    }
    // A Basic PCA while grouped by zones regroups (the column is spoiled first).
    std::fill(s->bt->attributes->usedValues[1].begin(), s->bt->attributes->usedValues[1].end(), 9);
    std::vector<std::string> titles;
    answer_forms(&titles, 3);
    stat_basic_pca(nullptr, window(), nullptr);
    // The groups run from 0 to 3, so a remaining 9 would be an entry that the new PCA did not
    // regroup.
    EXPECT_EQ(std::count(s->bt->attributes->usedValues[1].begin(), s->bt->attributes->usedValues[1].end(), 9), 0);
}

TEST_F(StatPcaCommandTest, ViewResultsOfAClassification) {
    statObject* s = pca_workspace(10, 12, 3);
    stat_view_class_results(nullptr, window(), nullptr);
    EXPECT_EQ(boxes(), std::vector<std::string>{"Nothing to display, do 'classify' first!"});
    EXPECT_TRUE(requests().empty());
    // The view needs the classification action and a class model; the first call had neither and
    // was refused without a form.
    s->currentStatAction = kStatActionClassification;
    // The record owns the model through a pointer with its own deleter, so the test does not free
    // it.
    s->classModel = ClassModelPtr(new ClassModel, class_model_delete);
    plat::script_push(plat::step_click("OK"));
    stat_view_class_results(nullptr, window(), nullptr);
    EXPECT_EQ(titles_of_scores(), std::vector<std::string>{"scores PC1, PC2 "});
    EXPECT_EQ(s->statContext, kStatContextPca);
}

TEST_F(StatPcaCommandTest, ScoreModelTestOfTheMoleculeCommands) {
    // Without a workspace the answer is 0, not an error. The last check shows that computed scores
    // are not enough: the context must be PCA too.
    EXPECT_EQ(stat_has_score_model(state_.get()), 0);
    statObject* s = pca_workspace(10, 12, 3);
    EXPECT_EQ(stat_has_score_model(state_.get()), 1);
    s->statContext = kStatContextBucketing;
    EXPECT_EQ(stat_has_score_model(state_.get()), 0);
}

// The PC toolbar in a headless window: clicks on its buttons.
class PcToolbarTest : public mouse_test::MouseWindowTest {
protected:
    void SetUp() override {
        MouseWindowTest::SetUp();
        // The lists behind infos() and plots() are static and outlive a single test, so each start
        // has to empty them.
        infos().clear();
        // The output functions are lambdas without captures, which is why they reach the lists
        // through static functions. Only the info lines are collected; the message line keeps just
        // its latest text.
        const MessageOutput out{[](const char*) {}, [](const char* t) { infos().push_back(t ? t : ""); },
                                [](const char* t) { message_line_text() = t ? t : ""; }};
        message_output_set(&out);
        // The installed services are copied and a single entry is replaced, so the others keep
        // working. The replacement counts the plots and returns null, so no plot window is made.
        ToolWindowServices t = tool_window_services();
        t.create_tool_object = [](StatPlotRequest*) -> ViewerObject* {
            ++plots();
            return nullptr;
        };
        saved_ = install_tool_window_services(t);
        plots() = 0;
        std::unique_ptr<statObject> o = stat_test::make_object(stat_test::make_rank_table(10, 12, 4, 0.05, 3), 0);
        o->nPc = 3;
        EXPECT_EQ(pca_run(o.get(), 0, 1), 0);
        o->statContext = kStatContextPca;
        o->currentStatAction = kStatActionBasicPca;
        // Ownership passes to the state, and stat_current is a second pointer to the same record.
        // TearDown frees it through stat_free_all_workspaces, so it must not be deleted anywhere
        // else.
        s().stat_objects[0] = o.release();
        s().stat_current = s().stat_objects[0];
        s().stat_count = 1;
    }
    void TearDown() override {
        // The saved services go back before the base class takes down the window, so the counting
        // function does not leak into the next test.
        install_tool_window_services(saved_);
        stat_free_all_workspaces(&s());
        MouseWindowTest::TearDown();
    }
    static std::vector<std::string>& infos() {
        static std::vector<std::string> v;
        return v;
    }
    static int& plots() {
        static int n = 0;
        return n;
    }
    static plat::Window toolbar() {
        // The toolbar exists only while the command runs, so null is a normal answer here and
        // callers have to test for it.
        ShellRecord* b = ButtonShellGet();
        if (b == nullptr || b->toolbar_panel == nullptr) return nullptr;
        const std::vector<plat::Window> c = plat::window_children(b->toolbar_panel);
        return c.empty() ? nullptr : c.front();
    }
    // A click on button k of the toolbar, then (unless last) a pointer move
    // that lets the loop look at the result.
    void button(int k, bool last = false) {
        // The step runs later, inside the event loop of the command. The toolbar must be looked up
        // at that moment, because it does not exist yet when the step is queued.
        queue([k](const plat::ScriptContext&) {
            plat::Window t = toolbar();
            ASSERT_NE(t, nullptr);
            const plat::WinRect r = plat::toolbar_button_rect(t, k);
            plat::inject_button_at(t, r.x + r.width / 2, r.y + r.height / 2, plat::kButtonLeft, true);
            plat::inject_button_at(t, r.x + r.width / 2, r.y + r.height / 2, plat::kButtonLeft, false);
        });
        if (!last) move(300, 300);
    }
    // What the waits for released buttons at the start take.
    void settle() {
        move(301, 300);
        move(302, 300);
    }
    ToolWindowServices saved_{};
};

TEST_F(PcToolbarTest, ButtonsChangeTheNumberOfPcsWithinItsBounds) {
    statObject* o = s().stat_current;
    // The upper bound comes from the decomposition, so the test reads it and does not assume a
    // number.
    const int max_pc = o->maxPc;
    std::vector<std::string> tips, hint;
    std::vector<int> images;
    settle();
    // This step is queued ahead of the clicks, so it sees the toolbar in its initial state. The
    // captured vectors are filled during the command and compared after it returns.
    queue([&](const plat::ScriptContext&) {
        for (int i = 0; i < plat::toolbar_button_count(toolbar()); ++i) {
            plat::ToolbarButton b;
            plat::toolbar_button(toolbar(), i, b);
            tips.push_back(b.text);
            images.push_back(b.image);
        }
        hint.push_back(message_line_text());
        EXPECT_EQ(plat::window_text(ButtonShellGet()->window), "PCA");
    });
    button(0);  // 3 -> 2
    button(0);  // stays 2
    // Going from 2 to maxPc takes maxPc - 2 clicks and the loop makes one more. With a maxPc of 6
    // that is five clicks, the last of which must leave the number at 6.
    for (int k = 2; k <= max_pc; ++k) button(1);  // up to maxPc and once beyond
    button(3);  // reset: 3
    button(4, true);  // "PCA" ends
    // The call blocks until the exit button is handled, so all input has to be queued before it.
    stat_number_of_pcs(nullptr, rec_, nullptr);
    EXPECT_EQ(tips, (std::vector<std::string>{" PC - 1", " PC + 1", " set PC", " reset ", "exit"}));
    EXPECT_EQ(images, (std::vector<int>{100, 104, 102, 120, kButtonShellExitImage}));
    ASSERT_EQ(hint.size(), 1u);
    EXPECT_NE(hint[0].find("click (left) at toolbar icons  or  spectrum objects"), std::string::npos);
    char start[96], two[96], top[96];
    std::snprintf(start, sizeof start, "nPc's: 3, explained Variance: %3.3f %%", o->cumExplainedVariance[3]);
    std::snprintf(two, sizeof two, "nPc's: 2, explained Variance: %3.3f %%", o->cumExplainedVariance[2]);
    std::snprintf(top, sizeof top, "nPc's: %d, explained Variance: %3.3f %%", max_pc, o->cumExplainedVariance[max_pc]);
    ASSERT_GE(infos().size(), 5u);
    EXPECT_EQ(infos()[0], start);
    EXPECT_EQ(infos()[1], two);
    // The second click at the lower bound writes the same line again: the status is reported even
    // though the number stays at 2.
    EXPECT_EQ(infos()[2], two);
    EXPECT_NE(std::find(infos().begin(), infos().end(), std::string(top)), infos().end());
    EXPECT_EQ(o->nPc, 3);
    // The number is also stored in the settings, where the next choice of PCs finds it.
    EXPECT_EQ(settings_load_int("n_pc", 0), 3);
    EXPECT_GT(plots(), 0);  // the plot set was rebuilt after the changes
    // After the end the button shell must be gone and the viewer's own mouse callback back in
    // place, or later clicks in the window would go to a toolbar that no longer exists.
    EXPECT_EQ(ButtonShellGet(), nullptr);
    EXPECT_EQ(rec_->button_callback, viewer_mouse_cb);
    EXPECT_EQ(o->displayOptions.resultDisplay, 1);
}

TEST_F(PcToolbarTest, TheRightButtonEndsTheToolbar) {
    settle();
    button(1);  // 3 -> 4
    press(300, 300, plat::kButtonRight);
    release(300, 300, plat::kButtonRight);
    stat_number_of_pcs(nullptr, rec_, nullptr);
    // Ending with the right button keeps the number reached so far; it is not a cancel that
    // returns to 3.
    EXPECT_EQ(s().stat_current->nPc, 4);
    EXPECT_EQ(ButtonShellGet(), nullptr);
    EXPECT_EQ(rec_->button_callback, viewer_mouse_cb);
    // Pressed and released before the loop looks (one event wait takes both).
    queue([this](const plat::ScriptContext&) {
        plat::inject_button_at(area_, 300, height_ - 300, plat::kButtonRight, true);
        plat::inject_button_at(area_, 300, height_ - 300, plat::kButtonRight, false);
    });
    // If the loop only looked at whether the button is down at that moment, it would miss this
    // click and the call would not return.
    stat_number_of_pcs(nullptr, rec_, nullptr);
    EXPECT_EQ(ButtonShellGet(), nullptr);
    EXPECT_EQ(rec_->button_callback, viewer_mouse_cb);
}

}  // namespace
