// The pages of the profiling run wizard and the classifier display names.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "forms/edit_lib_DAvured.h"
#include "forms_fixture.h"
#include "profiling/profiling_records.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"

namespace {

using namespace forms_test;

void mv_click(plat::Window control) {
    plat::inject_button_at(control, 2, 2, plat::kButtonLeft, true);
    plat::inject_button_at(control, 2, 2, plat::kButtonLeft, false);
    plat::run_until_idle();
}

std::vector<Row> mv_rows_from(const DialogRecord* d, std::size_t from) {
    const std::vector<Row> all = rows(d);
    return from < all.size() ? std::vector<Row>(all.begin() + static_cast<long>(from), all.end())
                             : std::vector<Row>{};
}

int mv_index_of(const DialogRecord* d, const std::string& label, int from = 0) {
    for (std::size_t i = static_cast<std::size_t>(from); i < d->field_table.size(); ++i)
        if (d->field_table[i].label && label == d->field_table[i].label) return static_cast<int>(i);
    return -1;
}

bool radio_enabled(const DialogRecord* d, int i) {
    const auto& buttons = d->radio_buttons[static_cast<std::size_t>(i)];
    return !buttons.empty() && plat::window_enabled(buttons[0]);
}

// What the test double of the general data selection was asked and answers.
struct MvSelectCall {
    int calls = 0;
    int maximum = 0, kind = 0, dims = 0, source = 0;
    std::string title;
    std::vector<std::string> answer;
};
MvSelectCall g_mv_select;

int mv_select_double(char** list, char* buffer, int maximum, int kind, int dims, int source, const char* title,
                     const char*) {
    MvSelectCall& c = g_mv_select;
    ++c.calls;
    c.maximum = maximum;
    c.kind = kind;
    c.dims = dims;
    c.source = source;
    c.title = title ? title : "";
    char* at = buffer;
    int n = 0;
    for (const std::string& path : c.answer) {
        std::memcpy(at, path.c_str(), path.size() + 1);
        list[n++] = at;
        at += path.size() + 1;
    }
    list[n] = nullptr;
    return n > 0 ? n : -1;
}

class ProfilingPagesTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        std::filesystem::create_directories(dir_.file("home/MO_SESSION"));
        state_ = std::make_unique<ProfilingState>();
        AppWizardOn();
    }
    void TearDown() override {
        AppWizardOff();
        FormsTest::TearDown();
    }
    void register_bases(const std::vector<std::string>& bases) {
        std::string ini;
        for (std::size_t i = 0; i < bases.size(); ++i)
            ini += "[VUVOD" + std::to_string(i + 1) + "]\nProgPath=" + bases[i] + "\n";
        dir_.write("korvel.ini", ini);
        registry_reset_cache();
    }
    // A 1D data set with a spectrometer frequency of 500.13 MHz; its data file.
    std::string write_1d_dataset(const std::string& name) {
        const std::string folder = dir_.file(name + "/1/pdata/1");
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/procs", std::ios::binary)
            << "##TITLE= Parameter file\r\n##$SI= 1024\r\n##$SW_p= 5000.0\r\n##$SF= 500.13\r\n"
               "##$OFFSET= 12.0\r\n##$XDIM= 0\r\n##$BYTORDP= 0\r\n##$NC_proc= 0\r\n##$FT_mod= 6\r\n##END=\r\n";
        std::ofstream(folder + "/1r", std::ios::binary);
        return folder + "/1r";
    }
    std::unique_ptr<ProfilingState> state_;
};

// --- spectra and description ------------------------------------------------------------

TEST_F(ProfilingPagesTest, SpectraPageStoresTheChosenNames) {
    FormDataServices services = form_data_services();
    services.general_data_select = &mv_select_double;
    form_data_services_register(services);
    const std::string first = write_1d_dataset("mix1");
    g_mv_select = {};
    g_mv_select.answer = {first, "/data/mix2/1/pdata/1/1r"};
    EXPECT_EQ(mv_page_spectra(state_.get(), 1), 2);
    EXPECT_EQ(g_mv_select.calls, 1);
    EXPECT_EQ(g_mv_select.maximum, 6143);
    EXPECT_EQ(g_mv_select.kind, 64);
    EXPECT_EQ(g_mv_select.dims, 1);
    EXPECT_EQ(g_mv_select.source, 51209);
    EXPECT_EQ(g_mv_select.title, "Select 1D spectra for analytical profiling");
    EXPECT_EQ(state_->spectrum_count, 2);
    EXPECT_EQ(std::string(state_->spectrum_names[0]), first);
    EXPECT_STREQ(state_->spectrum_names[1], "/data/mix2/1/pdata/1/1r");
    EXPECT_EQ(state_->spectrum_names[2], nullptr);
    EXPECT_EQ(state_->spectrum_names[0], state_->names_buffer.get());
    EXPECT_FLOAT_EQ(static_cast<float>(state_->frequency), 500.13f);
    EXPECT_EQ(AppWizardIsFirst(), 0);  // the page marks are undone

    // Nothing chosen: 0, the names kept.
    g_mv_select.answer.clear();
    EXPECT_EQ(mv_page_spectra(state_.get(), 1), 0);
    EXPECT_EQ(state_->spectrum_count, 2);
}

TEST_F(ProfilingPagesTest, DescriptionPageOnTheKnowledgeBaseFile) {
    state_->kb_location.kind = 1;
    state_->kb_location.current_file = state_->kb_location.cache_path;
    std::snprintf(state_->kb_location.file_name, kFileNameSize, "kb.txt");
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Knowledge Base");
              EXPECT_EQ(d->style, 184);  // first page: Back disabled
              ASSERT_EQ(rows(d).size(), 7u);
              EXPECT_EQ(rows(d)[0], (Row{kDialogText,
                                        "Analytical profiling of pure compounds in mixtures includes identification",
                                        0}));
              EXPECT_EQ(rows(d)[4], (Row{kDialogText, "'Knowledge Base' pulldown menu.", 0}));
              EXPECT_EQ(rows(d)[5], (Row{kDialogText, "         ", 0}));
              EXPECT_EQ(rows(d)[6], (Row{kDialogFileSave, "knowlegdge base", 60}));
              EXPECT_EQ(text_of(d, 6), "kb.txt");
          }),
          plat::step_click(kDialogIdNext)});
    EXPECT_EQ(mv_page_description(state_.get(), 1), 2);
    EXPECT_EQ(state_->kb_location.kind, 0);
    EXPECT_EQ(state_->kb_location.target, 1);
    EXPECT_EQ(state_->kb_location.current_file, state_->kb_location.file_name);

    push({check([](DialogRecord* d) { EXPECT_EQ(d->style, 56); }), plat::step_click(kDialogIdBack)});
    EXPECT_EQ(mv_page_description(state_.get(), 2), 3);
}

// --- identification -------------------------------------------------------------------

TEST_F(ProfilingPagesTest, IdentificationWithoutSessionUsesTheBaseCheckBoxes) {
    register_bases({"/b/one/", "/b/two/", "/" + std::string(80, 'x') + "/"});
    ProfilingState& s = *state_;
    s.identification = 0;
    s.identification_kinds = kMvKindCarbon;
    s.ionisation = -1;
    std::snprintf(s.sbase, sizeof s.sbase, "old");
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Identification of pure compounds");
              const int box = mv_index_of(d, "");
              EXPECT_EQ(box, 5);
              EXPECT_STREQ(field(d, 5).trailer, "Perform identification ?");
              EXPECT_EQ(rows(d)[6], (Row{kDialogSeparator, "", 0}));
              EXPECT_EQ(rows(d)[7].type, kDialogCheck);
              EXPECT_EQ(rows(d)[10], (Row{kDialogSeparator, "", 0}));
              EXPECT_EQ(mv_rows_from(d, 11), (std::vector<Row>{{kDialogText, "Use which data for identification ?", 0},
                                                               {kDialogCheck, "", 0},
                                                               {kDialogCheck, "", 0},
                                                               {kDialogCheck, "", 0},
                                                               {kDialogCheck, "", 0},
                                                               {kDialogCheck, "", 0},
                                                               {kDialogDouble, " delta mass ", 10},
                                                               {kDialogRadio, "ionization ", 0}}));
              EXPECT_STREQ(field(d, 16).trailer, " LCMS   ");
              EXPECT_EQ(checked_choice(d, 18), 2);  // negative
              EXPECT_FALSE(enabled(d, 17));         // LC-MS unchecked
              mv_click(d->controls[16]);
              EXPECT_TRUE(enabled(d, 17));
              mv_click(d->controls[16]);
          }),
          plat::step_click("Cancel")});
    EXPECT_EQ(mv_page_identification(&s, 2), 0);
    EXPECT_EQ(s.identification_kinds, 0);  // the Carbon bit goes, also after Cancel
    EXPECT_EQ(s.ionisation, -1);
    EXPECT_STREQ(s.sbase, "");
    EXPECT_EQ(s.sbase_source, 0);

    // Identification wanted, no base selected: Next is refused with 6.
    s.identification = 1;
    s.identification_kinds = kMvKind1d | kMvKindHsqc;
    push({plat::step_click(kDialogIdNext), plat::step_answer(plat::BoxResult::Ok)});
    EXPECT_EQ(mv_page_identification(&s, 2), 6);
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().text,
              "Identification is wanted bot no Vuvod is selected !\nPlease correct\n"
              "(select Vuvod or switch identification off)");
    EXPECT_EQ(s.identification_kinds, kMvKind1d | kMvKindHsqc);
    const std::size_t boxes = shown().size();
    push({plat::step_click(kDialogIdBack)});
    EXPECT_EQ(mv_page_identification(&s, 2), 3);
    EXPECT_EQ(shown().size(), boxes);

    // Slot 2 flagged: its folder, cut to 63 characters, is the spectra base.
    s.sbase_list.selected[2] = 1;
    push({plat::step_click(kDialogIdNext)});
    EXPECT_EQ(mv_page_identification(&s, 2), 2);
    EXPECT_EQ(std::string(s.sbase), ("/" + std::string(80, 'x')).substr(0, 63));
    EXPECT_EQ(s.ionisation, -1);
}

// --- match mode -----------------------------------------------------------------------

TEST_F(ProfilingPagesTest, MatchModeChoicesMapToMethods) {
    struct Case {
        int method, opens;
        const char* click;
        int stored;
    };
    const Case cases[] = {{256, 2, "positional matches                   ", 1},
                          {7, 0, "match based on sub-spectra           ", 256},
                          {1, 0, nullptr, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        state_->match_method_1d = c.method;
        std::vector<plat::ScriptStep> steps = {check([&](DialogRecord* d) {
            EXPECT_EQ(title(d), "Details for spectra matching");
            EXPECT_EQ(rows(d).size(), 5u);
            EXPECT_EQ(rows(d)[4], (Row{kDialogRadio, "available 1D match options", 1}));
            EXPECT_EQ(checked_choice(d, 4), c.opens);
        })};
        if (c.click) steps.push_back(plat::step_click(c.click));
        steps.push_back(plat::step_click(kDialogIdNext));
        push(steps);
        EXPECT_EQ(mv_page_match_mode(state_.get(), 2), 2);
        EXPECT_EQ(state_->match_method_1d, c.stored);
    }
    // Peak lists open on the second choice; the peak-match step starts
    // from the defaults and remembers them.
    state_->match_method_1d = 512;
    push({check([](DialogRecord* d) { EXPECT_EQ(checked_choice(d, 4), 1); }), plat::step_click("Cancel"),
          plat::step_answer(plat::BoxResult::Ok)});
    EXPECT_EQ(mv_page_match_mode(state_.get(), 2), 0);
    EXPECT_EQ(state_->match_method_1d, 512);
    float shifts[3] = {};
    int missing = -1, intensity = -1, selection = -1, rule = -1;
    ASSERT_EQ(settings_load("match.peaks", "%f %f %f %d %d %d %d", &shifts[0], &shifts[1], &shifts[2], &missing,
                            &intensity, &selection, &rule),
              0);
    EXPECT_FLOAT_EQ(shifts[0], 0.01f);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(rule, 1);

    state_->match_method_1d = 512;
    push({plat::step_click("positional matches                   "), plat::step_click(kDialogIdBack)});
    EXPECT_EQ(mv_page_match_mode(state_.get(), 2), 3);
    EXPECT_EQ(state_->match_method_1d, 1);
}

// --- noise ------------------------------------------------------------------------------

TEST_F(ProfilingPagesTest, NoisePageShowsTheKindsInUse) {
    ProfilingState& s = *state_;
    s.quantify_hsqc = 1;
    s.reserved_noise = 7;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Noise level estimation");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogRadio, "NMR noise level handling", 0},
                                                   {kDialogText, "user defined noise level ", 0},
                                                   {kDialogInt, "2D HSQC         ", 10},
                                                   {kDialogText, "noise area in HSQC", 0},
                                                   {kDialogFloat, "left          ", 10},
                                                   {kDialogFloat, "right         ", 10},
                                                   {kDialogFloat, "bottom        ", 10},
                                                   {kDialogFloat, "top           ", 10},
                                                   {kDialogFloat, "noise factor  ", 10}}));
              EXPECT_STREQ(field(d, 8).trailer, "(e.g. 3.5)");
              EXPECT_STREQ(field(d, 4).trailer, "ppm");
          }),
          plat::step_click("Cancel")});
    EXPECT_EQ(mv_page_noise(&s, 2), 0);
    EXPECT_EQ(s.reserved_noise, 0);

    // 1D, COSY and HSQC used: three levels, a column break before COSY/TOCSY.
    s.quantify_1d = 1;
    s.identification = 1;
    s.identification_kinds = kMvKindCosy;
    s.noise_handling = 0;
    s.noise_area_1h[0] = 3.5f;
    push({check([](DialogRecord* d) {
              const int levels = mv_index_of(d, "1D NMR          ");
              EXPECT_EQ(levels, 2);
              EXPECT_EQ(rows(d)[3], (Row{kDialogInt, "2D COSY         ", 10}));
              EXPECT_EQ(rows(d)[4], (Row{kDialogInt, "2D HSQC         ", 10}));
              EXPECT_EQ(rows(d)[5], (Row{kDialogText, "noise area in 1H spectra", 0}));
              EXPECT_EQ(rows(d)[9], (Row{kDialogColumn, "", 0}));
              EXPECT_EQ(rows(d)[10], (Row{kDialogText, "noise area in COSY / TOCSY", 0}));
              for (int i : {2, 3, 4, 6, 7, 8, 11, 15}) EXPECT_FALSE(enabled(d, i)) << i;
          }),
          plat::step_click("user defined level (by number)"), check([](DialogRecord* d) {
              for (int i : {2, 3, 4}) EXPECT_TRUE(enabled(d, i)) << i;
              for (int i : {6, 7, 8, 11, 15}) EXPECT_FALSE(enabled(d, i)) << i;
          }),
          plat::step_click("individual noise calculation"), check([](DialogRecord* d) {
              for (int i : {2, 3, 4}) EXPECT_FALSE(enabled(d, i)) << i;
              for (int i : {6, 7, 8, 11, 15}) EXPECT_TRUE(enabled(d, i)) << i;
          })});
    push(retype(8, "4.5"));
    push({plat::step_click(kDialogIdNext)});
    EXPECT_EQ(mv_page_noise(&s, 2), 2);
    EXPECT_EQ(s.noise_handling, 2);
    EXPECT_FLOAT_EQ(s.noise_area_1h[0], 4.5f);
}

// --- quantification, underground, T1, report -----------------------------------------------

TEST_F(ProfilingPagesTest, QuantificationTypesAndAlgorithms) {
    ProfilingState& s = *state_;
    s.quantify_1d = 1;
    s.quantify_hsqc = 0;
    s.algorithm_1d = 7;
    s.quantification_type = 2;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Quantification of pure compounds");
              EXPECT_EQ(mv_rows_from(d, 7),
                        (std::vector<Row>{{kDialogCheck, "", 0},
                                          {kDialogCheck, "", 0},
                                          {kDialogRadio, "Type of quantification       ", 0},
                                          {kDialogFileOpen, "file containing absolute weights", 40},
                                          {kDialogRadio, "Scaling of quantification results", 0},
                                          {kDialogRadio, "Algorithm for 1D integral calculation", 0},
                                          {kDialogRadio, "Algorithm for 2D HSQC integral calculation", 0}}));
              EXPECT_EQ(checked_choice(d, 12), 0);
              EXPECT_FALSE(enabled(d, 10));
              EXPECT_FALSE(radio_enabled(d, 11));
              EXPECT_TRUE(radio_enabled(d, 12));
              EXPECT_FALSE(radio_enabled(d, 13));  // HSQC quantification off
          }),
          plat::step_click("calculate absolute concentrations (create new weights file)  "),
          check([](DialogRecord* d) {
              EXPECT_TRUE(enabled(d, 10));
              EXPECT_FALSE(radio_enabled(d, 11));
          }),
          plat::step_click("calculate relative concentrations                            "),
          check([](DialogRecord* d) {
              EXPECT_FALSE(enabled(d, 10));
              EXPECT_TRUE(radio_enabled(d, 11));
          }),
          plat::step_click(kDialogIdNext)});
    EXPECT_EQ(mv_page_quantification(&s, 2), 2);
    EXPECT_EQ(s.algorithm_1d, 0);
    EXPECT_EQ(s.quantification_type, 0);
}

TEST_F(ProfilingPagesTest, PagesOfOneDQuantificationAreSkippedWhenOff) {
    state_->quantify_1d = 0;
    EXPECT_EQ(mv_page_underground(state_.get(), 2), 6);
    EXPECT_EQ(mv_page_t1(state_.get(), 2), 6);
    EXPECT_TRUE(shown().empty());

    state_->quantify_1d = 1;
    state_->t1_correction = 0;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "T1 values: get acquistion time");
              EXPECT_EQ(rows(d)[4], (Row{kDialogRadio, "Perform T1 correction", 0}));
          }),
          plat::step_click("yes"), plat::step_click(kDialogIdNext)});
    EXPECT_EQ(mv_page_t1(state_.get(), 2), 2);
    EXPECT_EQ(state_->t1_correction, 1);
}

TEST_F(ProfilingPagesTest, ReportPageDiscardRowsOnlyWithIdentification) {
    ProfilingState& s = *state_;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Generate Result Display and Report");
              EXPECT_NE(d->style & kDialogFinish, 0);  // last page
              EXPECT_EQ(mv_rows_from(d, 4),
                        (std::vector<Row>{{kDialogCheck, "", 0},
                                          {kDialogRadio, "Select Report for display ", 0},
                                          {kDialogFolder, "Result path ", 40},
                                          {kDialogText, "Save in result path automatically includes:", 0},
                                          {kDialogText, " - mprofile_1dbt.txt (can be used for PCA)", 0},
                                          {kDialogText, " - macros.txt        (can be used inside statistics)", 0},
                                          {kDialogText, " - mprofile.xml", 0}}));
          }),
          plat::step_click("Cancel")});
    EXPECT_EQ(mv_page_report(&s, 3), 0);
    EXPECT_EQ(s.show_result_panel, 1);

    s.identification = 1;
    s.max_results = 100;
    s.discard_threshold = 50;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(rows(d)[6], (Row{kDialogRadio, "Discard results from report  ", 0}));
              EXPECT_EQ(rows(d)[7], (Row{kDialogFloat, "discard threshold                  ", 5}));
              EXPECT_EQ(rows(d)[8], (Row{kDialogInt, "max. number of results per mixture ", 5}));
              EXPECT_STREQ(field(d, 7).extra1.as_text(), "1");
              EXPECT_STREQ(field(d, 7).extra2.as_text(), "100");
              EXPECT_STREQ(field(d, 8).extra1.as_text(), "1");
              EXPECT_FALSE(enabled(d, 7));
              EXPECT_FALSE(enabled(d, 8));
          }),
          plat::step_click("report the N best results per mixture "), check([](DialogRecord* d) {
              EXPECT_FALSE(enabled(d, 7));
              EXPECT_TRUE(enabled(d, 8));
          }),
          plat::step_click("report if high matches in all mixtures (for PCA)"), check([](DialogRecord* d) {
              EXPECT_TRUE(enabled(d, 7));
              EXPECT_FALSE(enabled(d, 8));
          }),
          plat::step_click(kDialogIdOK)});
    EXPECT_EQ(mv_page_report(&s, 3), 1);
    EXPECT_EQ(s.discard_mode, 3);
}

// A run of pages the way the Profile command drives them.
TEST_F(ProfilingPagesTest, PageDriverGoesOnInTheDirectionOfTravel) {
    using Page = int (*)(ProfilingState*, int);
    const Page pages[] = {&mv_page_description, &mv_page_underground, &mv_page_t1, &mv_page_report};
    state_->quantify_1d = 0;
    std::vector<std::string> titles;
    const auto note = [&titles](DialogRecord* d) { titles.push_back(title(d)); };
    push({check(note), plat::step_click(kDialogIdNext), check(note), plat::step_click(kDialogIdBack), check(note),
          plat::step_click(kDialogIdNext), check(note), plat::step_click(kDialogIdOK)});
    int page = 0, direction = 1, result = 0;
    while (page >= 0 && page < 4) {
        result = pages[page](state_.get(), page == 0 ? 1 : page == 3 ? 3 : 2);
        if (result == 0) break;
        if (result == 1 || result == 2) direction = 1;
        if (result == 3) direction = -1;
        page += direction;
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(page, 4);
    EXPECT_EQ(titles, (std::vector<std::string>{"Knowledge Base", "Generate Result Display and Report",
                                                "Knowledge Base", "Generate Result Display and Report"}));
}

// --- classifier display names ------------------------------------------------------------

TEST(ProfilingLabels, ClassifierDisplayNames) {
    auto s = std::make_unique<ProfilingState>();
    s->nmr_classifier_kind = 5;
    std::snprintf(s->nmr_classifier_location.folder_name, kFileNameSize, "/models/nmr");
    s->ms_classifier_location.kind = 1;
    std::snprintf(s->ms_classifier_location.entry_name, kFileNameSize, "ms model");
    s->ms_classifier_location.second_key = 4;
    mv_classifier_labels_update(s.get());
    EXPECT_EQ(s->nmr_classifier_kind, 0);
    EXPECT_STREQ(s->nmr_classifier_name, "/models/nmr");
    EXPECT_EQ(s->ms_classifier_kind, 1);
    EXPECT_STREQ(s->ms_classifier_name, "ms model (version: 4)");

    char name[16] = "keep";
    int kind = 3;
    DataLocation other;
    other.kind = 2;
    location_display_label(name, &kind, &other);
    EXPECT_STREQ(name, "keep");
    EXPECT_EQ(kind, 3);
}

}  // namespace
