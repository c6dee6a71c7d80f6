// The pages of the profiling run wizard and the classifier display names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "forms/edit_lib_DAvured.h"
#include "form_fit_check.h"
#include "forms_fixture.h"
#include "sbase_fixture.h"
#include "data/profiling_records.h"
#include "toolkit/err_lib.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"

namespace {

using namespace forms_test;

// A start beyond the last row yields an empty vector instead of an invalid iterator range, so a
// form that is too short fails the comparison rather than crashing the test.
std::vector<Row> mv_rows_from(const DialogRecord* d, std::size_t from) {
    const std::vector<Row> all = rows(d);
    return from < all.size() ? std::vector<Row>(all.begin() + static_cast<long>(from), all.end())
                             : std::vector<Row>{};
}

// Returns the position in the field table of the first exact match from the given start, or -1.
// Null labels are skipped, but an empty label counts as a match: searching for "" stops at the
// first check box or separator, whichever comes first, because both carry empty labels here.
int mv_index_of(const DialogRecord* d, const std::string& label, int from = 0) {
    for (std::size_t i = static_cast<std::size_t>(from); i < d->field_table.size(); ++i)
        if (d->field_table[i].label && label == d->field_table[i].label) return static_cast<int>(i);
    return -1;
}

// A radio group has one window per button, and the first one stands for the group. A field without
// buttons counts as disabled. The index is the field number and must lie within the table, as it
// is not checked.
bool radio_enabled(const DialogRecord* d, int i) {
    const auto& buttons = d->radio_buttons[static_cast<std::size_t>(i)];
    return !buttons.empty() && plat::window_enabled(buttons[0]);
}

// What the test double of the general data selection was asked and answers.
struct MvSelectCall {
    int calls = 0;
    int maximum = 0, kind = 0, dims = 0, source = 0;
    std::string title;
    // The paths the next call hands back; an empty list plays the user who chooses nothing.
    std::vector<std::string> answer;
};
// The double is registered as a plain function pointer and cannot carry state of its own, so
// question and answer pass through this global. It outlives a test and has to be reset before use.
MvSelectCall g_mv_select;

// Plays the selection dialog: it records its arguments, then packs the answers one behind the
// other into the caller's buffer and points the list at them. The buffer must hold every path with
// its terminator, and the list one slot more than there are paths; neither is checked here.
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
        // The extra byte copies the terminating zero, so the next path starts at size() + 1. For a
        // path of 10 characters that is offset 11.
        std::memcpy(at, path.c_str(), path.size() + 1);
        list[n++] = at;
        at += path.size() + 1;
    }
    // The null entry marks the end of the list, and with no answer it is the first entry. The
    // count is then reported as -1, not 0.
    list[n] = nullptr;
    return n > 0 ? n : -1;
}

class ProfilingPagesTest : public FormsTest {
protected:
    // The base set-up comes first because it provides dir_. The wizard is switched on here because
    // the tests call the pages directly, without the command that would normally surround them;
    // TearDown undoes this in the reverse order.
    void SetUp() override {
        FormsTest::SetUp();
        std::filesystem::create_directories(dir_.file("home/MO_SESSION"));
        // A fresh state for each test, so that the defaults hold wherever a test sets nothing.
        state_ = std::make_unique<ProfilingState>();
        AppWizardOn();
    }
    void TearDown() override {
        AppWizardOff();
        FormsTest::TearDown();
    }
    void register_bases(const std::vector<std::string>& bases) { register_sbases(dir_, bases); }
    // A 1D data set with a spectrometer frequency of 500.13 MHz; its data file.
    std::string write_1d_dataset(const std::string& name) {
        // The folders follow the layout name/1/pdata/1, with the parameters in procs beside the
        // data file 1r. The returned path is that of the data file, as the selection dialog would
        // deliver it.
        const std::string folder = dir_.file(name + "/1/pdata/1");
        std::filesystem::create_directories(folder);
        // Binary mode keeps the \r\n line ends as written on every platform.
        std::ofstream(folder + "/procs", std::ios::binary)
            << "##TITLE= Parameter file\r\n##$SI= 1024\r\n##$SW_p= 5000.0\r\n##$SF= 500.13\r\n"
               "##$OFFSET= 12.0\r\n##$XDIM= 0\r\n##$BYTORDP= 0\r\n##$NC_proc= 0\r\n##$FT_mod= 6\r\n##END=\r\n";
        // The unnamed stream creates an empty file and closes it at the end of the statement. No
        // data points are needed, as the frequency the page picks up stands in procs.
        std::ofstream(folder + "/1r", std::ios::binary);
        return folder + "/1r";
    }
    std::unique_ptr<ProfilingState> state_;
};

// --- spectra and description ------------------------------------------------------------

TEST_F(ProfilingPagesTest, SpectraPageStoresTheChosenNames) {
    // The current services are copied and one entry is replaced, so the others stay as the fixture
    // registered them.
    FormDataServices services = form_data_services();
    services.general_data_select = &mv_select_double;
    form_data_services_register(services);
    const std::string first = write_1d_dataset("mix1");
    g_mv_select = {};
    // The second path was never created on disk, so the 500.13 expected below can only come from
    // the first data set.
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
    // The names are pointers into names_buffer and not separate copies: the first one sits at the
    // very start of the buffer, and a null entry ends the list. They are valid only as long as
    // that buffer is.
    EXPECT_EQ(state_->spectrum_names[0], state_->names_buffer.get());
    EXPECT_FLOAT_EQ(static_cast<float>(state_->frequency), 500.13f);
    EXPECT_EQ(AppWizardIsFirst(), 0);  // the page marks are undone

    // Nothing chosen: 0, the names kept.
    g_mv_select.answer.clear();
    EXPECT_EQ(mv_page_spectra(state_.get(), 1), 0);
    EXPECT_EQ(state_->spectrum_count, 2);
}

TEST_F(ProfilingPagesTest, DescriptionPageOnTheKnowledgeBaseFile) {
    // Kind and current_file start on the cache so that the switch can be seen: afterwards the kind
    // is 0 and current_file points at file_name in the same record. The last check compares
    // addresses, not text.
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

    // The second argument is the page's place in the run: 1 for the first, 2 for a middle and 3
    // for the last page. Styles 184 and 56 differ by the single bit 128, the one that disables
    // Back.
    push({check([](DialogRecord* d) { EXPECT_EQ(d->style, 56); }), plat::step_click(kDialogIdBack)});
    EXPECT_EQ(mv_page_description(state_.get(), 2), 3);
}

// --- identification -------------------------------------------------------------------

TEST_F(ProfilingPagesTest, IdentificationWithoutSessionUsesTheBaseCheckBoxes) {
    // The third folder has 82 characters, long enough to show how the page cuts a base name later
    // in this test.
    register_bases({"/b/one/", "/b/two/", "/" + std::string(80, 'x') + "/"});
    ProfilingState& s = *state_;
    s.identification = 0;
    s.identification_kinds = kMvKindCarbon;
    s.ionisation = -1;
    std::snprintf(s.sbase, sizeof s.sbase, "old");
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Identification of pure compounds");
              // Check boxes have an empty label and keep their text in the trailer. Field 5 is the
              // main switch, 7 to 9 are the three registered bases, 12 to 16 the kinds of data, 17
              // the mass and 18 the ionization.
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
              // The mass field follows the LCMS box. The second press unchecks the box again, so
              // the form closes in the state it opened with.
              press_control(d->controls[16]);
              EXPECT_TRUE(enabled(d, 17));
              press_control(d->controls[16]);
          }),
          plat::step_click("Cancel")});
    EXPECT_EQ(mv_page_identification(&s, 2), 0);
    EXPECT_EQ(s.identification_kinds, 0);  // the Carbon bit goes, also after Cancel
    EXPECT_EQ(s.ionisation, -1);
    // The base name is cleared even though the form was cancelled, so "old" does not survive the
    // page.
    EXPECT_STREQ(s.sbase, "");
    EXPECT_EQ(s.sbase_source, 0);

    // Identification wanted, no base selected: Next is refused with 6.
    s.identification = 1;
    s.identification_kinds = kMvKind1d | kMvKindHsqc;
    // The refusal shows a message box, which needs an answer of its own after Next; without that
    // step the script would run out.
    push({plat::step_click(kDialogIdNext), plat::step_answer(plat::BoxResult::Ok)});
    EXPECT_EQ(mv_page_identification(&s, 2), 6);
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().text,
              "Identification is wanted bot no Vuvod is selected !\nPlease correct\n"
              "(select Vuvod or switch identification off)");
    EXPECT_EQ(s.identification_kinds, kMvKind1d | kMvKindHsqc);
    // Back is not validated. Forms leave no entry among the shown records, so an unchanged count
    // means that no message came up.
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

// A database session of a test double: two disk and two database bases.
int mv_connected() { return 1; }
// Plays the dialog that lists the bases of a connected session. Disk index 1 is valid and picks
// "/b/disk1/", while database index 7 lies beyond the two entries, as an index left from an
// earlier and longer list would.
int mv_spectra_source(SqlSpectraSource* r, int, int) {
    *r = SqlSpectraSource{};
    std::snprintf(r->disk_names[0], sizeof r->disk_names[0], "/b/disk0/");
    std::snprintf(r->disk_names[1], sizeof r->disk_names[1], "/b/disk1/");
    std::snprintf(r->db_names[0], sizeof r->db_names[0], "db0");
    std::snprintf(r->db_names[1], sizeof r->db_names[1], "db1");
    // The lists point at the name arrays inside the same record. A copy of the record would still
    // point into this one, so the caller has to use it in place.
    for (int i = 0; i < 2; ++i) {
        r->disk_list[i] = r->disk_names[i];
        r->db_list[i] = r->db_names[i];
    }
    r->disk_count = r->db_count = 2;
    r->disk_index = 1;
    r->db_index = 7;  // stale
    return 0;
}

TEST_F(ProfilingPagesTest, IdentificationWithSessionCopiesTheChosenBase) {
    FormDataServices services = form_data_services();
    services.sql_is_connected = &mv_connected;
    services.sql_select_spectra_dialog = &mv_spectra_source;
    form_data_services_register(services);
    ProfilingState& s = *state_;
    s.identification = 1;
    // A flag left over from an earlier choice. It must be gone after Next, or two bases would
    // count as selected.
    s.sbase_list.selected[5] = 1;
    push({check([](DialogRecord* d) {
              // With a session, a radio group and two lists take the place of the check boxes per
              // base. The rows for the kinds of data follow unchanged, but their numbers now
              // depend on this part of the form.
              EXPECT_EQ(mv_rows_from(d, 6), (std::vector<Row>{{kDialogSeparator, "", 0},
                                                             {kDialogRadio, "VUVOD", 0},
                                                             {kDialogList, "VUVOD from disk ", 20},
                                                             {kDialogList, "VUVOD from SQL  ", 20},
                                                             {kDialogSeparator, "", 0},
                                                             {kDialogText, "Use which data for identification ?", 0},
                                                             {kDialogCheck, "", 0},
                                                             {kDialogCheck, "", 0},
                                                             {kDialogCheck, "", 0},
                                                             {kDialogCheck, "", 0},
                                                             {kDialogCheck, "", 0},
                                                             {kDialogDouble, " delta mass ", 10},
                                                             {kDialogRadio, "ionization ", 0}}));
              // The source decides which list can be used: 0 enables the disk list in field 8, 1
              // is the database list in field 9.
              EXPECT_TRUE(enabled(d, 8));
              EXPECT_FALSE(enabled(d, 9));
          }),
          plat::step_click(kDialogIdNext)});
    EXPECT_EQ(mv_page_identification(&s, 2), 2);
    EXPECT_STREQ(s.sbase, "/b/disk1/");
    // The chosen base goes into slot 0, becomes the current one, and slot 0 is the one flagged;
    // the old flag on slot 5 is cleared.
    EXPECT_STREQ(s.sbase_list.slots[0].path, "/b/disk1/");
    EXPECT_STREQ(s.sbase_list.currentVuvod, "/b/disk1/");
    EXPECT_EQ(s.sbase_list.selected[0], 1);
    EXPECT_EQ(s.sbase_list.selected[5], 0);

    // The database source with a stale index copies nothing.
    s.sbase_source = 1;
    push({plat::step_click(kDialogIdNext)});
    // Index 7 is checked against the two entries and not used. The page still goes on with 2 and
    // keeps the base chosen before.
    EXPECT_EQ(mv_page_identification(&s, 2), 2);
    EXPECT_STREQ(s.sbase, "/b/disk1/");
}

TEST_F(ProfilingPagesTest, IdentificationPageHoldsAFullRegistry) {
    // As many bases as the registry has slots: every one gets its check box.
    std::vector<std::string> bases;
    // Numbering starts at 1, so the folders run from /b/s1/ to /b/s31/ and share the prefix the
    // count below looks for.
    for (int i = 1; i <= 31; ++i) bases.push_back("/b/s" + std::to_string(i) + "/");
    register_bases(bases);
    ProfilingState& s = *state_;
    s.identification = 1;
    std::size_t boxes = 0;
    // The form has other check boxes too, so the trailer decides which ones are counted. The step
    // runs inside the page call, which is why it may refer to the local counter.
    push({check([&](DialogRecord* d) {
              for (const DialogField& f : d->field_table)
                  if (f.type == kDialogCheck && f.trailer && std::strncmp(f.trailer, "/b/s", 4) == 0) ++boxes;
          }),
          plat::step_click(kDialogIdNext), plat::step_answer(plat::BoxResult::Ok)});
    // None chosen: the page says so and asks again.
    EXPECT_EQ(mv_page_identification(&s, 2), 6);
    EXPECT_EQ(boxes, bases.size());
}

// --- match mode -----------------------------------------------------------------------

TEST_F(ProfilingPagesTest, MatchModeChoicesMapToMethods) {
    // method is the value before the page opens, opens the choice it should show, click an
    // optional change, and stored the value expected after Next.
    struct Case {
        int method, opens;
        const char* click;
        int stored;
    };
    // Choice 0 stands for method 1 and choice 2 for 256. The unknown value 7 opens on choice 0. In
    // the last case nothing is clicked and 1 comes back unchanged, which shows that the mapping
    // works in both directions.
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
    // The two forms are answered in turn: with method 512 the peak list form follows the match
    // form even after Cancel there, and the button of the second form decides the result.
    push({check([](DialogRecord* d) { EXPECT_EQ(checked_choice(d, 4), 1); }), plat::step_click("Cancel"),
          check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Matching peak lists");
              EXPECT_EQ(text_of(d, 4), "0.01");
              EXPECT_EQ(checked_choice(d, 1), 1);
          }),
          plat::step_click(kDialogIdNext)});
    EXPECT_EQ(mv_page_match_mode(state_.get(), 2), 2);
    EXPECT_EQ(state_->match_method_1d, 512);
    // The integers start at -1, a value none of the checks expects, so a setting that was not read
    // cannot pass for a stored 0.
    float shifts[3] = {};
    int missing = -1, intensity = -1, selection = -1, rule = -1;
    // Reads back what the peak form stored. Number, order and types of the values must agree with
    // what the form writes under this key; 0 means that all of it was read.
    const auto load = [&] {
        return settings_load("match.peaks", "%f %f %f %d %d %d %d", &shifts[0], &shifts[1], &shifts[2], &missing,
                             &intensity, &selection, &rule);
    };
    ASSERT_EQ(load(), 0);
    EXPECT_FLOAT_EQ(shifts[0], 0.01f);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(rule, 1);
    // "at least one peak" lets every other peak be missing.
    push({plat::step_click(kDialogIdNext), plat::step_click("at least one peak "), plat::step_click(kDialogIdNext)});
    EXPECT_EQ(mv_page_match_mode(state_.get(), 2), 2);
    ASSERT_EQ(load(), 0);
    EXPECT_EQ(rule, 0);
    // The largest 32-bit integer serves as "no limit" for the missing peaks.
    EXPECT_EQ(missing, 2147483647);

    state_->match_method_1d = 512;
    push({plat::step_click("positional matches                   "), plat::step_click(kDialogIdBack)});
    // Back stores the choice as well: the method changes from 512 to 1 although the page returns
    // 3. The peak form does not open, since peak lists are no longer chosen.
    EXPECT_EQ(mv_page_match_mode(state_.get(), 2), 3);
    EXPECT_EQ(state_->match_method_1d, 1);
}

// --- noise ------------------------------------------------------------------------------

TEST_F(ProfilingPagesTest, NoisePageShowsTheKindsInUse) {
    ProfilingState& s = *state_;
    s.quantify_hsqc = 1;
    // A value other than 0 shows that the page resets this word, and that it does so even when the
    // form is cancelled.
    s.reserved_noise = 7;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Noise level estimation");
              // HSQC is the one kind in use, so the form has a single level and a single area. An
              // area in a 2D spectrum has four edges and a factor.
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
    // COSY comes in through identification, which must be switched on for its kinds to count,
    // while 1D and HSQC come in through quantification. Either way is enough for a kind to get its
    // rows.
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
              // Fields 2 to 4 are the levels, 6 to 8 the 1H area, 11 and 15 belong to the COSY /
              // TOCSY area. Handling 0 uses neither levels nor areas. The index is printed on
              // failure because the loop hides it.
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
    // Typing has to wait until the area fields are enabled, so these steps are queued behind the
    // last click. Field 8, the last of the 1H group, is the one that holds noise_area_1h[0], not
    // the first field of the group.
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
    // 7 is no valid algorithm. The form opens on choice 0, and Next stores that 0 in its place.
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
              // Fields 10 to 13 are the weights file, the scaling and the two algorithms. Each
              // algorithm follows its own switch, so the one for HSQC is off here whatever the
              // type of quantification is.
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
    // 6 means that the page had nothing to ask. No step is queued, so a form opening here would
    // find the script empty.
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

TEST_F(ProfilingPagesTest, UndergroundPageAsksAgainUntilTheNoiseLiesInTheFilter) {
    state_->quantify_1d = 1;
    state_->underground_removal = 1;
    // The first two values bound the filter region and the last two the noise area. Noise from 12
    // to 11 lies outside 10 to 0.5; the range from 8 to 2 used further down lies inside.
    const double outside[5] = {10.0, 0.5, 5.0, 12.0, 11.0};
    std::copy(outside, outside + 5, state_->underground_filter);
    // Counts the forms over both halves of the test, so the second half expects 3 and not 1.
    int forms = 0;
    const auto form = [&] {
        return check([&](DialogRecord* d) {
            ++forms;
            EXPECT_EQ(title(d), "remove underground signals by special filter");
        });
    };
    // Next with the noise outside: the message, then the form again; Cancel
    // ends the page (after the message once more).
    push({form(), plat::step_click(kDialogIdNext), plat::step_answer(plat::BoxResult::Ok), form(),
          plat::step_click("Cancel"), plat::step_answer(plat::BoxResult::Ok)});
    EXPECT_EQ(mv_page_underground(state_.get(), 2), 0);
    EXPECT_EQ(forms, 2);
    // The message may be shown more than once, so the whole record is searched instead of its last
    // entry.
    bool told = false;
    for (const plat::ShownRecord& r : shown())
        told = told || r.text == "noise area must be inside the specified filter region";
    EXPECT_TRUE(told);

    const double inside[5] = {10.0, 0.5, 5.0, 8.0, 2.0};
    std::copy(inside, inside + 5, state_->underground_filter);
    push({form(), plat::step_click(kDialogIdNext)});
    EXPECT_EQ(mv_page_underground(state_.get(), 2), 2);
    EXPECT_EQ(forms, 3);
}

TEST_F(ProfilingPagesTest, ReportPageDiscardRowsOnlyWithIdentification) {
    ProfilingState& s = *state_;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Generate Result Display and Report");
              EXPECT_NE(d->style & kDialogFinish, 0);  // last page
              // Without identification there is nothing to discard, and the result path follows
              // the report choice directly. With identification three more rows start at field 6.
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
              // The threshold in field 7 and the number of results in field 8 are never enabled
              // together: the N best results use the number, high matches in all mixtures the
              // threshold. The first choice uses neither.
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
    // The last page ends with OK and returns 1, where the pages before it return 2 for Next.
    EXPECT_EQ(mv_page_report(&s, 3), 1);
    EXPECT_EQ(s.discard_mode, 3);
}

// A run of pages the way the Profile command drives them.
TEST_F(ProfilingPagesTest, PageDriverGoesOnInTheDirectionOfTravel) {
    using Page = int (*)(ProfilingState*, int);
    const Page pages[] = {&mv_page_description, &mv_page_underground, &mv_page_t1, &mv_page_report};
    // Switches off the two middle pages, so both return 6 and the run has to cross them without a
    // form, once forwards and twice in all directions of the script below.
    state_->quantify_1d = 0;
    std::vector<std::string> titles;
    const auto note = [&titles](DialogRecord* d) { titles.push_back(title(d)); };
    // Four forms for ten page calls. The page number runs 0, 1, 2, 3, then after Back 2, 1, 0, and
    // again 1, 2, 3.
    push({check(note), plat::step_click(kDialogIdNext), check(note), plat::step_click(kDialogIdBack), check(note),
          plat::step_click(kDialogIdNext), check(note), plat::step_click(kDialogIdOK)});
    int page = 0, direction = 1, result = 0;
    while (page >= 0 && page < 4) {
        result = pages[page](state_.get(), page == 0 ? 1 : page == 3 ? 3 : 2);
        if (result == 0) break;
        // 6 changes nothing here, so a skipped page is left the way it was entered. If it counted
        // as Next, Back on the report page would reach the T1 page, turn round there and show the
        // report again.
        if (result == 1 || result == 2) direction = 1;
        if (result == 3) direction = -1;
        page += direction;
    }
    EXPECT_EQ(result, 1);
    // OK on the last page also moves forward by one, so 4 shows that the loop ended behind the
    // last page and not through a Cancel, which would have left the page number where it was.
    EXPECT_EQ(page, 4);
    EXPECT_EQ(titles, (std::vector<std::string>{"Knowledge Base", "Generate Result Display and Report",
                                                "Knowledge Base", "Generate Result Display and Report"}));
}

// --- the pages on small and large screens --------------------------------------------------

// Every page of the wizard and every setup form of the profiling tool, at
// their tallest (all kinds of data in use), fits the screen with its buttons
// in reach, below 800x600 too, and no group title is cut.
TEST_F(ProfilingPagesTest, EveryPageAndSetupFormFitsTheScreen) {
    ProfilingState& s = *state_;
    s.quantify_1d = 1;
    s.quantify_hsqc = 1;
    s.identification = 1;
    s.identification_kinds = kMvKindCosy;
    s.noise_handling = 2;
    s.underground_removal = 1;
    // The noise area has to lie inside the filter. Otherwise the underground page would show its
    // message even after Cancel and need a step that is not queued below.
    const double inside[5] = {10.0, 0.5, 5.0, 8.0, 2.0};
    std::copy(inside, inside + 5, s.underground_filter);
    for (const auto& [sw, sh] : kFitScreens) {
        SCOPED_TRACE(std::to_string(sw) + "x" + std::to_string(sh));
        // The size is set before a form opens, so that the form is laid out for this screen.
        plat::headless_screen_size_set(sw, sh);
        int opened = 0;
        // The width and height are copied into the lambda under their own names, because
        // structured bindings cannot be captured directly before C++20.
        const auto fits = [&opened, sw = sw, sh = sh](DialogRecord* d) {
            ++opened;
            expect_fits(d, sw, sh);
        };
        for (int (*page)(ProfilingState*, int) : {&mv_page_description, &mv_page_identification, &mv_page_noise,
                                                   &mv_page_quantification, &mv_page_underground, &mv_page_t1}) {
            // Cancel closes the form with as little effect on the state as possible, and one
            // script per page keeps a failure from shifting the steps of the next one.
            push({check(fits), plat::step_click("Cancel")});
            page(&s, 2);
        }
        push({check(fits), plat::step_click("Cancel")});
        mv_page_report(&s, 3);
        push({check(fits), plat::step_click("Cancel")});
        edit_profiling_expnos(&s);
        // Declared inside the loop, so that every screen size starts from the same values whatever
        // a form writes back.
        double sample = 1, reference = 2, significance = 0.05, noise = 3;
        char result[259] = "", peaks[259] = "", input[259] = "";
        int use_ref = 0, mode = 0, use_peaks = 0, read = 1;
        std::int32_t lines = 5;
        double v[8] = {1, 2, 0, 1, 1, 2, 0, 1};
        push({check(fits), plat::step_click("Cancel")});
        edit_global_weights(&sample, &reference);
        push({check(fits), plat::step_click("Cancel")});
        edit_compare_files(&significance, result, &use_ref, &mode, &noise);
        push({check(fits), plat::step_click("Cancel")});
        edit_peak_file_use(&use_peaks, peaks);
        push({check(fits), plat::step_click("Cancel")});
        edit_test_fit_spectrum(result, input, &read, &lines, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                               &v[7]);
        // Six pages, the report page and five setup forms make 12. Without the count, a page that
        // was skipped would pass as one that fits.
        EXPECT_EQ(opened, 12);
        EXPECT_EQ(plat::script_steps_left(), 0u);
    }
    // The screen size is global and would otherwise stay at the last tested size for the tests
    // that follow.
    plat::headless_screen_size_set(1280, 1024);  // the headless default
}

// --- knowledge base --------------------------------------------------------------------

class KbFormsTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        std::filesystem::create_directories(dir_.file("home/MO_SESSION"));
    }
    // Remembered choices are files in the session folder, named after their key, so the presence
    // of a file tells whether a form stored anything.
    bool session_present(const std::string& name) const {
        return std::filesystem::exists(dir_.file("home/MO_SESSION/" + name));
    }
    void register_bases(const std::vector<std::string>& bases) { register_sbases(dir_, bases); }
};

TEST_F(KbFormsTest, KnowledgeBaseLocationRememberedPerTool) {
    DataLocation l;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Load knowledge base");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogRadio, "search", 0},
                                                   {kDialogFileOpen, "knowlegdge base ", 60},
                                                   {kDialogFileOpen, "start search in ", 60}}));
              EXPECT_EQ(text_of(d, 1), "knowledge_base.txt");
          }),
          plat::step_click("OK")});
    // The three flags mean loading or saving, showing the form or not, and using the screening
    // tool's own key.
    EXPECT_EQ(select_knowledge_base_location(&l, 1, 1, 0), 1);
    EXPECT_TRUE(session_present("knowledge_base_io"));
    EXPECT_FALSE(session_present("quessa_knowledge_base_io"));

    // The stored name is used as stored; Cancel returns 0.
    std::snprintf(l.file_name, kFileNameSize, "/kb/mine.txt");
    // The name is written under the tool's key, and the next call opens with it. Saving asks for a
    // target and therefore has neither a search nor a start folder.
    ASSERT_EQ(io_location_write(&l, "knowledge_base_io"), 0);
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Save knowledge base");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogFileSave, "knowlegdge base ", 60}}));  // no search
              EXPECT_EQ(text_of(d, 0), "/kb/mine.txt");
          }),
          plat::step_click("Cancel")});
    EXPECT_EQ(select_knowledge_base_location(&l, 0, 1, 0), 0);

    // The screening tool's own key; without the form the location is stored at once.
    EXPECT_EQ(select_knowledge_base_location(&l, 0, 0, 1), 1);
    EXPECT_TRUE(session_present("quessa_knowledge_base_io"));
    EXPECT_STREQ(l.file_name, "knowledge_base.txt");
}

TEST_F(KbFormsTest, KnowledgeBaseSearchOffersFilesThatNameAKnowledgeBase) {
    const std::string folder = dir_.file("kbs");
    std::filesystem::create_directories(folder);
    // The text in the file and not its name decides: both files end in .txt, but the list offers
    // the one that begins with the knowledge base line.
    std::ofstream(folder + "/a.txt") << "#! Knowledge base\nREFERENCE\n";
    std::ofstream(folder + "/b.txt") << "something else\n";
    DataLocation l;
    // Pressing the second button switches from a given file to the search, which then starts in
    // the folder set in field 2. OK opens the list of hits, and the list needs a line and an OK of
    // its own.
    push({check([](DialogRecord* d) { press_control(d->radio_buttons[0][1]); }), set_text(2, folder),
          plat::step_click("OK"), check_list([&](const plat::ScriptContext& c) {
              EXPECT_EQ(list_lines(c), (std::vector<std::string>{folder + "/a.txt"}));
          }),
          plat::step_click_line(0), plat::step_click("OK")});
    EXPECT_EQ(select_knowledge_base_location(&l, 1, 1, 0), 1);
}

// The values of one compound for the compound wizard.
struct KbTestCompound {
    // Owns the storage for one compound with up to ten regions. The wizard works on pointers into
    // it, so it has to outlive the call, and the tests read the results here. A region has room
    // for 16 lines and thus for 15 distances between them.
    char name[80] = "glucose";
    char sbase_name[192] = "";
    char comment[260] = "";
    char html[192] = "";
    std::int32_t type = 1;
    double mass = 180.0;
    double x1[10] = {}, x2[10] = {}, y1[10] = {}, y2[10] = {}, t1[10] = {};
    std::int32_t protons[10] = {}, carbons[10] = {};
    char shapes[10][kKbShapeSize] = {};
    char couplings[10][kKbCouplingTextSize] = {};
    char region_names[10][kKbRegionLabelSize] = {};
    std::int32_t identify[10] = {}, quantify[10] = {}, keep[10] = {};
    std::int32_t lines[10] = {};
    double intensities[10][16] = {};
    double distances[10][15] = {};
    // Kept as a fraction, while the tolerance page shows it in percent.
    double intensity_tol = 0.2;
    std::int32_t use_tol = 1;
    double coupling_tol = 0.0;

    // "S" is the plain case: such a region has no couplings to edit, and the wizard adds no
    // further page for it. A test then changes just the region it is about.
    KbTestCompound() {
        for (auto& s : shapes) std::snprintf(s, kKbShapeSize, "S");
    }
    // Copies addresses, not values, so whatever the wizard changes is found in this object. Each
    // call gives a new form onto the same storage.
    KbCompoundForm form() {
        KbCompoundForm f;
        f.name = name;
        f.sbase_name = sbase_name;
        f.comment = comment;
        f.html_page = html;
        f.type = &type;
        f.mass = &mass;
        f.x1 = x1;
        f.x2 = x2;
        f.y1 = y1;
        f.y2 = y2;
        f.t1 = t1;
        f.protons = protons;
        f.carbons = carbons;
        f.shapes = shapes;
        f.couplings = couplings;
        f.region_names = region_names;
        f.identify = identify;
        f.quantify = quantify;
        f.keep_ratios = keep;
        f.line_counts = lines;
        f.intensities = intensities;
        f.distances = distances;
        f.intensity_tolerance = &intensity_tol;
        f.use_intensity_tolerance = &use_tol;
        f.coupling_tolerance = &coupling_tol;
        return f;
    }
};

TEST_F(KbFormsTest, CompoundWizardRequiresANameAndMapsShapes) {
    KbTestCompound c;
    c.name[0] = '\0';
    // Known codes are mixed with "XY" and "LX", which the wizard replaces: the first becomes "M"
    // and the second "LINESHAPE".
    const char* const shapes[] = {"DT", "XY", "M", "LX", "S", "DD", "ARTIFICIAL", "QIN", "ABX(AB)", "T"};
    for (int r = 0; r < 10; ++r) std::snprintf(c.shapes[r], kKbShapeSize, "%s", shapes[r]);
    DataLocation l;
    std::snprintf(l.file_name, kFileNameSize, "%s", dir_.file("kb.txt").c_str());
    char kb_file[192] = "";
    std::vector<std::string> titles;
    const auto note = [&titles](DialogRecord* d) { titles.push_back(title(d)); };
    // The two checks before Next look at the same form. The empty name makes Next bring up a
    // message, and after its answer the compound page opens again, which is the second title
    // noted.
    push({check([](DialogRecord* d) {
              EXPECT_EQ(d->style, 184);
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogString, "name of compound           ", 40},
                                                   {kDialogRadio, "type of compound           ", 4},
                                                   {kDialogString, "compound name in Vuvod     ", 40},
                                                   {kDialogString, "comment (optional)         ", 40},
                                                   {kDialogString, "html page (optional)       ", 40},
                                                   {kDialogDouble, "average mass               ", 15},
                                                   {kDialogSeparator, "", 0},
                                                   {kDialogFileSave, "knowlegdge base ", 60}}));
              EXPECT_STREQ(field(d, 5).trailer, "g/mol");
          }),
          check(note), plat::step_click(kDialogIdNext), plat::step_answer(plat::BoxResult::Ok), check(note)});
    push(retype(0, "alanine"));
    push({plat::step_click(kDialogIdNext), check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Resonance positions and names of compound items");
              // Shape column: header rows 0..2 of each column, 14 records a column.
              const int shape0 = 6 * 14 + 3;
              EXPECT_EQ(rows(d)[static_cast<std::size_t>(shape0)], (Row{kDialogList, "", 6}));
              EXPECT_EQ(rows(d)[6 * 14], (Row{kDialogText, "shape", 0}));
              EXPECT_EQ(rows(d)[7 * 14], (Row{kDialogText, "  couplings  ", 0}));
              EXPECT_EQ(rows(d)[13 * 14 - 1], (Row{kDialogColumn, "", 0}));
              EXPECT_EQ(rows(d).size(), 13u * 14u);
              const int couplings0 = 7 * 14 + 3;
              const int keep0 = 10 * 14 + 3;
              EXPECT_EQ(rows(d)[static_cast<std::size_t>(keep0)], (Row{kDialogCheck, "", 0}));
              // Rows 4 "S", 5 "DD", 6 "ARTIFICIAL", 0 "DT", 2 "M".
              for (int r : {0, 5}) {
                  EXPECT_TRUE(enabled(d, couplings0 + r)) << r;
                  EXPECT_TRUE(enabled(d, keep0 + r)) << r;
              }
              for (int r : {2, 4, 6}) {
                  EXPECT_FALSE(enabled(d, couplings0 + r)) << r;
                  EXPECT_FALSE(enabled(d, keep0 + r)) << r;
              }
              EXPECT_EQ(text_of(d, shape0 + 0), "DT");
              EXPECT_EQ(text_of(d, shape0 + 1), "M");
              EXPECT_EQ(text_of(d, shape0 + 3), "LINESHAPE");
          }),
          plat::step_click(kDialogIdBack), check(note), plat::step_click(kDialogIdNext), check(note),
          plat::step_click("Cancel")});
    EXPECT_EQ(edit_metabolite_items(c.form(), &l, kb_file, nullptr), 0);
    EXPECT_EQ(titles, (std::vector<std::string>{"Define new compound", "Define new compound", "Define new compound",
                                                "Resonance positions and names of compound items"}));
    EXPECT_EQ(shown().front().text, "\"Compound name\" is required!");
    // The wizard was cancelled on its second page, yet the name typed on the first is kept, as are
    // the file name and the replaced shapes.
    EXPECT_STREQ(c.name, "alanine");
    EXPECT_STREQ(kb_file, dir_.file("kb.txt").c_str());
    const char* const codes[] = {"DT", "M", "M", "LINESHAPE", "S", "DD", "ARTIFICIAL", "QIN", "ABX(AB)", "T"};
    for (int r = 0; r < 10; ++r) EXPECT_STREQ(c.shapes[r], codes[r]) << r;
    EXPECT_EQ(AppWizardIsOn(), 0);
}

TEST_F(KbFormsTest, CompoundWizardPageOrder) {
    struct Case {
        const char* shape;
        std::vector<std::string> titles;
        // The default applies to the cases that leave it out. The last case sets 0, which drops
        // the region page although the shape is still "ARTIFICIAL"; the tolerance page stays.
        int protons = 2;
    };
    const std::string resonances = "Resonance positions and names of compound items";
    const std::vector<Case> cases = {
        {"S", {"Define new compound", resonances}},
        {"LINESHAPE", {"Define new compound", resonances}},
        {"DD", {"Define new compound", resonances, "Multiplet tolerances"}},
        {"ARTIFICIAL", {"Define new compound", resonances, "describe region 7.50-7.20 ppm", "Multiplet tolerances"}},
        {"ARTIFICIAL", {"Define new compound", resonances, "Multiplet tolerances"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        KbTestCompound k;
        // The second region is used, so the page order must come from a look at all regions and
        // not just the first. Its limits 7.5 and 7.2 also appear in the title of the region page.
        std::snprintf(k.shapes[1], kKbShapeSize, "%s", c.shape);
        k.protons[1] = c.protons;
        k.x1[1] = 7.5;
        k.x2[1] = 7.2;
        DataLocation l;
        std::vector<std::string> titles;
        std::vector<plat::ScriptStep> steps;
        for (std::size_t i = 0; i < c.titles.size(); ++i) {
            steps.push_back(check([&titles](DialogRecord* d) { titles.push_back(title(d)); }));
            // The tolerance page closes with OK because it is always the last one. Where it is
            // missing, Next on the resonance page ends the wizard, also with 1.
            steps.push_back(plat::step_click(c.titles[i] == "Multiplet tolerances" ? kDialogIdOK : kDialogIdNext));
        }
        push(steps);
        // The empty argument says that the caller does not want the file name back.
        EXPECT_EQ(edit_metabolite_items(k.form(), &l, {}, nullptr), 1);
        EXPECT_EQ(titles, c.titles);
    }
    // Cancel on the compound page: 0, the file name still reaches the caller.
    KbTestCompound k;
    DataLocation l;
    std::snprintf(l.file_name, kFileNameSize, "/kb/base.txt");
    char kb_file[16] = "";
    push({check([](DialogRecord* d) { EXPECT_EQ(title(d), "Edit compound"); }), plat::step_click("Cancel")});
    // A title given by the caller replaces "Define new compound" on the first page.
    EXPECT_EQ(edit_metabolite_items(k.form(), &l, kb_file, "Edit compound"), 0);
    EXPECT_STREQ(kb_file, "/kb/base.txt");
}

TEST_F(KbFormsTest, ToleranceCancelGoesBackAndPercentShown) {
    KbTestCompound k;
    // A doublet has a coupling, so the tolerance page follows the resonance page.
    std::snprintf(k.shapes[0], kKbShapeSize, "D");
    DataLocation l;
    std::vector<std::string> titles;
    const auto note = [&titles](DialogRecord* d) { titles.push_back(title(d)); };
    push({plat::step_click(kDialogIdNext), plat::step_click(kDialogIdNext), check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Multiplet tolerances");
              EXPECT_EQ(mv_rows_from(d, 5), (std::vector<Row>{{kDialogCheck, "", 0},
                                                              {kDialogDouble, "Intensity tolerance ", 8},
                                                              {kDialogDouble, "Coupling tolerance  ", 8}}));
              EXPECT_EQ(text_of(d, 6), "20");
              EXPECT_EQ(text_of(d, 7), "0.4");
          }),
          plat::step_click("Cancel"), check(note), plat::step_click("Cancel")});
    EXPECT_EQ(edit_metabolite_items(k.form(), &l, {}, nullptr), 0);
    EXPECT_EQ(titles, (std::vector<std::string>{"Resonance positions and names of compound items"}));
    // The value went to percent and back, 0.2 to 20 to 0.2, which may leave a rounding error. The
    // coupling tolerance was 0, and the default 0.4 shown in its place reaches the caller even
    // after Cancel.
    EXPECT_NEAR(k.intensity_tol, 0.2, 1e-15);
    EXPECT_EQ(k.coupling_tol, 0.4);
}

TEST_F(KbFormsTest, ArtificialSignalAsRatiosToTheWeakestLine) {
    std::int32_t count = 3;
    // The weakest line has intensity 2, so 4, 2, 8 become the ratios 2, 1, 4. These ratios replace
    // the intensities on OK.
    double intensities[16] = {4, 2, 8};
    double distances[15] = {1.5, 2.5};
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "describe region 7.50-7.20 ppm");
              EXPECT_EQ(rows(d)[0], (Row{kDialogText, "Intensity ratio", 0}));
              EXPECT_EQ(rows(d)[1], (Row{kDialogDouble, "", 8}));
              EXPECT_STREQ(field(d, 1).extra1.as_text(), "0");
              EXPECT_EQ(rows(d)[33], (Row{kDialogColumn, "", 0}));
              EXPECT_EQ(rows(d)[34], (Row{kDialogText, "distance (Hz)", 0}));
              // The ratios stand in the odd fields from 1 to 31, the column break in 33, and the
              // distances in every second field from 36 to 64. That makes 16 ratios, 15 distances
              // and 65 records.
              EXPECT_EQ(rows(d)[36], (Row{kDialogDouble, "", 8}));
              EXPECT_EQ(rows(d).size(), 65u);
              EXPECT_EQ(text_of(d, 1), "2");
              EXPECT_EQ(text_of(d, 3), "4");
              EXPECT_EQ(text_of(d, 5), "1");
              // The fourth line is beyond the count of 3, so it shows 0.
              EXPECT_EQ(text_of(d, 7), "0");
              EXPECT_EQ(text_of(d, 36), "1.5");
          }),
          plat::step_click("OK")});
    EXPECT_EQ(kb_page_artificial_signal(&count, intensities, distances, "describe region 7.50-7.20 ppm", 2), 1);
    EXPECT_EQ(count, 3);
    EXPECT_DOUBLE_EQ(intensities[0], 2);
    EXPECT_DOUBLE_EQ(intensities[1], 1);
    EXPECT_DOUBLE_EQ(intensities[2], 4);

    // Middle ratio 0: two lines, the second taking the distance above it.
    std::vector<plat::ScriptStep> steps = retype(3, "0");
    push(steps);
    push({plat::step_click("OK")});
    EXPECT_EQ(kb_page_artificial_signal(&count, intensities, distances, "t", 2), 1);
    EXPECT_EQ(count, 2);
    EXPECT_DOUBLE_EQ(intensities[0], 1);
    EXPECT_DOUBLE_EQ(intensities[1], 2);
    EXPECT_DOUBLE_EQ(distances[0], 2.5);

    // A zero intensity shows ratio 0; all-zero lines stay unchanged.
    std::int32_t zeros = 2;
    double none[16] = {};
    double gaps[15] = {3.0};
    push({check([](DialogRecord* d) { EXPECT_EQ(text_of(d, 1), "0"); }), plat::step_click("OK")});
    EXPECT_EQ(kb_page_artificial_signal(&zeros, none, gaps, "t", 2), 1);
    EXPECT_EQ(zeros, 2);
    EXPECT_EQ(gaps[0], 3.0);
}

TEST_F(KbFormsTest, ReferenceCompoundFromTheRegisteredBases) {
    register_bases({"/b/lib1/", "/b/lib2/"});
    // The short name is matched against the last folder of the registered bases, so "lib2" opens
    // on the second choice. OK then replaces it by the full folder.
    char text[192] = "lib2";
    char type[64] = "1D";
    int source = 1;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Select VUVOD with reference spectra");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogText, "Reference spectra stored in spectra base (VUVOD)", 0},
                                                   {kDialogText, "are needed to compare spectra visually. The", 0},
                                                   {kDialogText, "compound name is already defined in the ", 0},
                                                   {kDialogText, "Knowledge Base.", 0},
                                                   {kDialogRadio, "spectra bases", 32},
                                                   {kDialogString, "experiment type ", 20}}));
              EXPECT_EQ(checked_choice(d, 4), 1);
          }),
          plat::step_click("Cancel")});
    EXPECT_EQ(edit_reference_compound(text, &source, type), 0);
    // The source is set to 0 even on Cancel, whereas the definition file is written on OK alone.
    EXPECT_EQ(source, 0);
    EXPECT_FALSE(session_present("morvena.sbfdef"));
    push({plat::step_click("OK")});
    EXPECT_EQ(edit_reference_compound(text, &source, type), 1);
    EXPECT_STREQ(text, "/b/lib2/");
    EXPECT_TRUE(session_present("morvena.sbfdef"));
}

TEST_F(KbFormsTest, SetupFormsLayout) {
    float w2 = 0.01f, w1 = 0.5f;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Create knowledge base");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogText, "The compound regions are automatically", 0},
                                                   {kDialogText, "calculated from VUVOD spectra.", 0},
                                                   {kDialogFloat, "expand regions in w2 by ", 10}}));
          }),
          plat::step_click("Cancel")});
    EXPECT_EQ(edit_compound_regions(&w2, &w1, 0), 0);
    push({check([](DialogRecord* d) { EXPECT_EQ(rows(d)[3], (Row{kDialogFloat, "expand regions in w1 by ", 10})); }),
          plat::step_click("Cancel")});
    // The last argument decides whether the w1 row is added behind the w2 row; the text above them
    // is the same.
    EXPECT_EQ(edit_compound_regions(&w2, &w1, 1), 0);

    auto s = std::make_unique<ProfilingState>();
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Analytical Vantor Rulebase");
              EXPECT_EQ(rows(d)[1], (Row{kDialogText, "e.g. C:\\data\\guest\\nmr\\sample", 0}));
              EXPECT_EQ(rows(d)[6], (Row{kDialogInt, "expno 1D           ", 5}));
              EXPECT_EQ(rows(d)[12], (Row{kDialogInt, "expno JRES         ", 5}));
              EXPECT_EQ(rows(d)[18], (Row{kDialogText, "VUVOD experiment type settings", 0}));
              EXPECT_EQ(rows(d)[19], (Row{kDialogString, "1D    ", 15}));
              EXPECT_EQ(rows(d).back(), (Row{kDialogDouble, "peak position     ", 10}));
              EXPECT_EQ(rows(d).size(), 33u);
          }),
          plat::step_click("Cancel")});
    EXPECT_EQ(edit_profiling_expnos(s.get()), 0);

    double sample = 1, reference = 2;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Weights");
              EXPECT_EQ(mv_rows_from(d, 4), (std::vector<Row>{{kDialogDouble, "sample weight    ", 10},
                                                              {kDialogDouble, "reference weight ", 10}}));
          }),
          plat::step_click("Cancel")});
    EXPECT_EQ(edit_global_weights(&sample, &reference), 0);

    double significance = 0.05, noise = 3;
    char result[259] = "";
    int use_ref = 0, mode = 0;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "compare files");
              // The significance is shown in percent: 0.05 appears as 5. The conversion back may
              // not be exact, hence the comparison with a tolerance below.
              EXPECT_EQ(text_of(d, 3), "5");
          }),
          plat::step_click("Cancel")});
    EXPECT_EQ(edit_compare_files(&significance, result, &use_ref, &mode, &noise), 0);
    EXPECT_NEAR(significance, 0.05, 1e-17);

    int use_peaks = 0;
    char peaks[259] = "";
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "use peaks");
              EXPECT_FALSE(enabled(d, 1));
              // The file name can be edited once the box is checked, so the press shows that the
              // field follows the box while the form is open.
              press_control(d->controls[0]);
              EXPECT_TRUE(enabled(d, 1));
          }),
          plat::step_click("Cancel")});
    EXPECT_EQ(edit_peak_file_use(&use_peaks, peaks), 0);
}

TEST_F(KbFormsTest, TestFitSpectrumReadLinesEnablesOnlyTheFile) {
    char spectrum[259] = "", input[259] = "";
    int read = 1;
    std::int32_t peaks = 5;
    double v[8] = {1, 2, 0, 1, 1, 2, 0, 1};
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "create test fit spectrum");
              ASSERT_EQ(rows(d).size(), 12u);
              EXPECT_TRUE(enabled(d, 1));
              EXPECT_TRUE(enabled(d, 11));
              // Reading the lines from a file makes fields 2 to 10 pointless, so they are
              // disabled. Field 11 is needed either way and stays enabled; pressing the box swaps
              // the file field 1 against the others.
              for (int i = 2; i <= 10; ++i) EXPECT_FALSE(enabled(d, i)) << i;
              press_control(d->controls[0]);
              EXPECT_FALSE(enabled(d, 1));
              for (int i = 2; i <= 11; ++i) EXPECT_TRUE(enabled(d, i)) << i;
          }),
          plat::step_click("Cancel")});
    // The text buffers go in as spans, which carry their length of 259 with them. The eight
    // numbers are passed one by one, since the form takes a pointer for each.
    EXPECT_EQ(edit_test_fit_spectrum(std::span<char>(spectrum), std::span<char>(input), &read, &peaks, &v[0], &v[1],
                                     &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]),
              0);
}

// --- classifier display names ------------------------------------------------------------

TEST(ProfilingLabels, ClassifierDisplayNames) {
    auto s = std::make_unique<ProfilingState>();
    // A stale kind that the update must replace by the kind of the location, 0. For that kind the
    // display name is the folder.
    s->nmr_classifier_kind = 5;
    std::snprintf(s->nmr_classifier_location.folder_name, kFileNameSize, "/models/nmr");
    s->ms_classifier_location.kind = 1;
    std::snprintf(s->ms_classifier_location.entry_name, kFileNameSize, "ms model");
    // For kind 1 the display name is built from the entry name and this key: "ms model (version:
    // 4)".
    s->ms_classifier_location.second_key = 4;
    mv_classifier_labels_update(s.get());
    EXPECT_EQ(s->nmr_classifier_kind, 0);
    EXPECT_STREQ(s->nmr_classifier_name, "/models/nmr");
    EXPECT_EQ(s->ms_classifier_kind, 1);
    EXPECT_STREQ(s->ms_classifier_name, "ms model (version: 4)");

    char name[16] = "keep";
    int kind = 3;
    DataLocation other;
    // For kind 2 there is no display name, so both the text and the kind of the caller stay as
    // they were.
    other.kind = 2;
    location_display_label(name, &kind, &other);
    EXPECT_STREQ(name, "keep");
    EXPECT_EQ(kind, 3);
}

}  // namespace
