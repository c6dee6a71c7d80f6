// Bucketing parameters, bucket export, bucket method, pattern scaling,
// screening input and the bucket-table creation forms of mass spectra:
// records, enable arrays, code maps and the remembered bucket-table folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "forms/edit_lib_3.h"
#include "forms_fixture.h"
#include "toolkit/settings_store.h"

namespace {

using namespace forms_test;

std::string bkt_session_text(const char* key) {
    char path[1024] = {};
    // A nonzero result means path was not filled in usefully, so it must be tested before path is
    // used as a file name.
    if (session_file_path(path, sizeof path, key) != 0) return "";
    if (!std::filesystem::exists(path)) return "<none>";
    return vexa_test::read_file(path);
}

// Splits on '\n' and keeps blank lines in the middle, so a line's index equals its position in the
// file. A final newline adds no extra entry: "a\n\nb\n" gives {"a", "", "b"}. Empty text gives an
// empty vector, which callers must rule out before indexing.
std::vector<std::string> bkt_lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t nl = text.find('\n', start);
        // Without a further newline the length is npos, which makes substr take the rest of the
        // text; the loop then ends on the next line.
        out.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

// Returns the first row at or after from whose label matches exactly, padding included, or -1 if
// there is none. Rows may have a null label and are skipped, since comparing a string with a null
// pointer is undefined. A label can occur twice in one form ("Exclusions" names both a radio group
// and a file row), in which case from selects the later one.
int bkt_index_of(const DialogRecord* d, const std::string& label, int from = 0) {
    for (std::size_t i = static_cast<std::size_t>(from); i < d->field_table.size(); ++i)
        if (d->field_table[i].label && label == d->field_table[i].label) return static_cast<int>(i);
    return -1;
}

// The indices among those given whose controls are enabled.
std::set<int> bkt_enabled_of(const DialogRecord* d, const std::vector<int>& indices) {
    // A set makes the result independent of the order of indices, so each expectation can name the
    // enabled rows directly and an empty set means that all the rows asked about are disabled.
    std::set<int> out;
    for (int i : indices)
        if (enabled(d, i)) out.insert(i);
    return out;
}

// Fixture for all tests below. Each test queues scripted steps with push() and then opens a form;
// the steps run while that form is up, so the queue has to be filled before the call that uses it.
class BucketFormsTest : public FormsTest {
protected:
    void TearDown() override {
        // Several tests switch wizard mode on and leave it on. It is reset here, before the base
        // class tears down, because a wizard left active would change the buttons and return codes
        // seen by the next test.
        AppWizardOff();
        FormsTest::TearDown();
    }
    // Text of the latest message box. The empty case is handled separately because back() on an
    // empty container is undefined.
    std::string last_box() const { return shown().empty() ? "" : shown().back().text; }
};

// ------------------------------------------------------------ NMR bucketing

struct BucketValues {
    // Starting values chosen to force corrections. Left is below right and bottom below top, so
    // both pairs need swapping; width 0 and height -1 are not usable sizes and should become 0.05;
    // scaling 7 matches no normal choice. Integration 4 is accepted in 1D but not in 2D.
    float left = 0.5f, right = 10.0f, bottom = 1.0f, top = 8.0f, width = 0.0f, height = -1.0f;
    std::int32_t integration = 4, exclusion = 0, scaling = 7, calibration = 0, baseline = 1;
    char file[192] = "excl.txt";
    float reference[4] = {1, 2, 3, 4};

    // Passes pointers to the members, so the form changes this object directly and a step that
    // captures it can see corrections made before the dialog appears. With checks false both
    // check-box pointers are null. The object must outlive the call.
    int open(int dimension, bool checks, int hide_sizes = 0, int hide_integration = 0) {
        return edit_bucket_parameters(dimension, &left, &right, &bottom, &top, &width, &height, &integration,
                                      &exclusion, file, &scaling, reference, checks ? &calibration : nullptr,
                                      checks ? &baseline : nullptr, hide_sizes, hide_integration, "NMR bucketing");
    }
};

// Walks through the 1D form in one session, checking the layout first and then how the two radio
// groups switch rows 7, 10 and 11. Row numbers count every row, including the column break at 5,
// the separator at 8 and the blank text at 12.
TEST_F(BucketFormsTest, BucketParameters1DLayoutAndOrderedBorders) {
    BucketValues v;
    push({check([&](DialogRecord* d) {
              EXPECT_EQ(title(d), "NMR bucketing");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogFloat, "left border   (eg. 10.0)", 8},
                                                   {kDialogFloat, "right border  (eg. 0.0) ", 8},
                                                   {kDialogFloat, "bucket width  (eg. 0.05)", 8},
                                                   {kDialogRadio, "Integration mode", 0},
                                                   {kDialogRadio, "Scaling         ", 0},
                                                   {kDialogColumn, "", 0},
                                                   {kDialogRadio, "Exclusions", 0},
                                                   {kDialogFileOpen, "Exclusions", 17},
                                                   {kDialogSeparator, "", 0},
                                                   {kDialogText, "Reference region", 0},
                                                   {kDialogFloat, "left   ", 10},
                                                   {kDialogFloat, "right  ", 10},
                                                   {kDialogText, "", 0},
                                                   {kDialogCheck, "check calibration (1D)", 0},
                                                   {kDialogCheck, "check baseline (1D)   ", 0}}));
              EXPECT_STREQ(field(d, 0).trailer, "ppm");
              // For number rows extra1 holds the lower limit as text; for radio rows the same slot
              // holds the list of choices.
              EXPECT_STREQ(field(d, 2).extra1.as_text(), "0");
              EXPECT_STREQ(field(d, 3).extra1.as_choices()[4], "special integration mode   ");
              // Checked while the dialog is still open, which shows that the zero width was
              // replaced by the default before display and not on OK.
              EXPECT_EQ(v.width, 0.05f);
              EXPECT_EQ(checked_choice(d, 3), 4);
              // The stored 7 is not a known scaling, so the form falls back to choice 2 instead of
              // opening with no button checked.
              EXPECT_EQ(checked_choice(d, 4), 2);
              // Row 7 is the exclusion file, rows 10 and 11 the reference borders. The file
              // depends on the exclusion choice and the borders on the scaling choice, so the two
              // are independent: the clicks below enable first {10, 11}, then {7, 10, 11}.
              EXPECT_EQ(bkt_enabled_of(d, {7, 10, 11}), std::set<int>{});
          }),
          plat::step_click("scale to reference region "),
          check([](DialogRecord* d) { EXPECT_EQ(bkt_enabled_of(d, {7, 10, 11}), (std::set<int>{10, 11})); }),
          plat::step_click("load exclusions from file"),
          check([](DialogRecord* d) { EXPECT_EQ(bkt_enabled_of(d, {7, 10, 11}), (std::set<int>{7, 10, 11})); }),
          plat::step_click("scale to total intensity  "), plat::step_click("OK")});
    EXPECT_EQ(v.open(1, true), 1);
    // On OK the larger value becomes the left border, as usual on a ppm axis that runs from high
    // to low: 0.5 and 10.0 come back as 10.0 and 0.5.
    EXPECT_EQ(v.left, 10.0f);
    EXPECT_EQ(v.right, 0.5f);
    // Bottom and top are ordered also in 1D, where they are not shown.
    EXPECT_EQ(v.bottom, 8.0f);
    EXPECT_EQ(v.top, 1.0f);
    // The choices are translated back into stored codes on OK: total intensity is 2 and loading
    // exclusions from a file is 2, whatever the fields held before. The untouched integration mode
    // keeps its 4.
    EXPECT_EQ(v.scaling, 2);
    EXPECT_EQ(v.exclusion, 2);
    EXPECT_EQ(v.integration, 4);
}

// Runs the 2D form with each hide flag and leaves it by Cancel. This separates corrections made
// before the dialog, which survive Cancel, from edits applied on OK, which do not.
TEST_F(BucketFormsTest, BucketParameters2DLayoutsAndCancel) {
    const struct {
        const char* name;
        int hide_sizes, hide_integration;
        std::vector<std::string> first_rows;
    } cases[] = {
        {"all", 0, 0,
         {"left border   (eg. 10.0)", "right border  (eg. 0.0) ", "bottom border (eg. 10.0)",
          "top border    (eg. 0.0) ", "bucket width  (eg. 0.05)", "bucket height (eg. 0.05)", "Integration mode",
          "Scaling         "}},
        {"sizes hidden", 1, 0,
         {"left border   (eg. 10.0)", "right border  (eg. 0.0) ", "bottom border (eg. 10.0)",
          "top border    (eg. 0.0) ", "Integration mode", "Scaling         "}},
        {"integration hidden", 0, 1,
         {"left border   (eg. 10.0)", "right border  (eg. 0.0) ", "bottom border (eg. 10.0)",
          "top border    (eg. 0.0) ", "bucket width  (eg. 0.05)", "bucket height (eg. 0.05)",
          "Scaling         "}},
    };
    // A new BucketValues is made on each pass, because the form changes height and integration
    // even when it is cancelled and the next case needs the raw values again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BucketValues v;
        push({check([&](DialogRecord* d) {
                  const std::vector<Row> r = rows(d);
                  // The indexing below needs at least this many rows. A failed ASSERT leaves the
                  // lambda but not the test, so the Cancel step still closes the form.
                  ASSERT_GE(r.size(), c.first_rows.size());
                  for (std::size_t i = 0; i < c.first_rows.size(); ++i) EXPECT_EQ(r[i].label, c.first_rows[i]);
                  // Four reference rows, no check boxes in 2D.
                  EXPECT_EQ(r.back().label, "top    ");
                  if (!c.hide_integration) {
                      // The group is looked up by label because its index moves: it is row 6 with
                      // both size rows present and row 4 when they are hidden.
                      const int group = bkt_index_of(d, "Integration mode");
                      EXPECT_EQ(checked_choice(d, group), 0);
                      // Choice lists end with a null pointer. Null at index 4 means 2D offers four
                      // modes, without the special mode that 1D has at that index, so the stored 4
                      // falls back to choice 0.
                      EXPECT_EQ(field(d, group).extra1.as_choices()[4], nullptr);
                  }
                  // A hidden size is left as the caller passed it, so -1 survives; a visible one
                  // gets the default 0.05 before the dialog is shown.
                  EXPECT_EQ(v.height, c.hide_sizes ? -1.0f : 0.05f);
              }),
              plat::step_click("Cancel")});
        EXPECT_EQ(v.open(2, true, c.hide_sizes, c.hide_integration), 0);
        // Sorting of the borders happens on OK, so Cancel keeps 0.5 on the left, and the unknown
        // scaling 7 is kept too. Integration is different: it was already reset to 0 before the
        // dialog and stays so, even where its row is hidden.
        EXPECT_EQ(v.left, 0.5f);  // unchanged after Cancel
        EXPECT_EQ(v.scaling, 7);
        EXPECT_EQ(v.integration, 0);
    }
}

// ------------------------------------------------------------ export and method

TEST_F(BucketFormsTest, TableExportMapsFormatsAndDelimiters) {
    // Each case gives the stored input, the choice it should open with, optional clicks, and the
    // stored result. Formats 2 and 3 map to choices 0 and 1, and the unknown 7 opens as choice 0.
    // Delimiter choices 0 to 3 stand for blank, comma, tab and percent. Of the unknown delimiters,
    // ';' opens as choice 0 and '#' as choice 3.
    const struct {
        char delimiter;
        std::int32_t format;
        int shown_delimiter, shown_format;
        const char* click_delimiter;
        const char* click_format;
        char stored_delimiter;
        std::int32_t stored_format;
    } cases[] = {
        {';', 2, 0, 0, nullptr, nullptr, ' ', 2},
        {'\t', 3, 2, 1, nullptr, nullptr, '\t', 3},
        {',', 7, 1, 0, "%      ", "table (spectrum per column) ", '%', 3},
        {'#', 3, 3, 1, "commas ", "table (spectrum per row)    ", ',', 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown_delimiter);
        char file[192] = "table.txt";
        char delimiter = c.delimiter;
        std::int32_t format = c.format, zeros = 0;
        std::vector<plat::ScriptStep> steps = {check([&](DialogRecord* d) {
            EXPECT_EQ(title(d), "Define parameters for bucket export");
            EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogFileSave, "output text file ", 60},
                                                 {kDialogRadio, "Output format   ", 0},
                                                 {kDialogRadio, "delimiters used in table output ", 0},
                                                 {kDialogCheck, "eliminate colums with zeros", 2}}));
            EXPECT_EQ(checked_choice(d, 1), c.shown_format);
            EXPECT_EQ(checked_choice(d, 2), c.shown_delimiter);
        })};
        // A null click leaves the initial choice alone, so OK must store what was displayed. In
        // the first case ';' is shown as choice 0 and comes back as a blank although the user
        // changed nothing.
        if (c.click_delimiter) steps.push_back(plat::step_click(c.click_delimiter));
        if (c.click_format) steps.push_back(plat::step_click(c.click_format));
        steps.push_back(plat::step_click("OK"));
        push(std::move(steps));
        EXPECT_EQ(edit_table_export(file, &format, &delimiter, &zeros), 1);
        EXPECT_EQ(delimiter, c.stored_delimiter);
        EXPECT_EQ(format, c.stored_format);
    }
    char file[192] = "";
    // Cancel must leave even unknown values as they are: ';' and 7 come back unchanged, so
    // translation into stored codes happens on OK and not when the form opens.
    char delimiter = ';';
    std::int32_t format = 7, zeros = 0;
    push({plat::step_click("Cancel")});
    EXPECT_EQ(edit_table_export(file, &format, &delimiter, &zeros), 0);
    EXPECT_EQ(delimiter, ';');
    EXPECT_EQ(format, 7);
}

// A null pointer removes its group from the form. The first part shows the LC-MS group alone, the
// second all groups together with the spectroscopy choice that governs them.
TEST_F(BucketFormsTest, BucketMethodGroupsFollowTheSpectroscopy) {
    std::int32_t lcms = 1;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Spectroscopy and Bucket method");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogRadio, "LC-MS Bucket method", 0}}));
              // With no spectroscopy group to control it, a lone method group must be enabled, or
              // nothing could be chosen.
              EXPECT_TRUE(enabled(d, 0));
              EXPECT_EQ(checked_choice(d, 0), 1);
          }),
          plat::step_click("OK")});
    EXPECT_EQ(edit_bucket_method(nullptr, nullptr, &lcms, nullptr), 1);

    std::int32_t spectroscopy = 5, one_d = 0, hplc = 0;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogRadio, "Spectroscopy", 0},
                                                   {kDialogRadio, "1D NMR Bucket method", 0},
                                                   {kDialogRadio, "2D NMR Bucket method", 0},
                                                   {kDialogRadio, "LC-MS Bucket method", 0},
                                                   {kDialogRadio, "HPLC Bucket method", 0}}));
              // Spectroscopy 5 is out of range and becomes 3, the last choice. Method groups
              // follow in the same order one row lower, so choice n enables row n + 1: 3 enables
              // row 4 (HPLC), and the clicks on 1D and 2D enable rows 1 and 2.
              EXPECT_EQ(checked_choice(d, 0), 3);
              EXPECT_EQ(bkt_enabled_of(d, {1, 2, 3, 4}), std::set<int>{4});
          }),
          plat::step_click("1D NMR "),
          check([](DialogRecord* d) { EXPECT_EQ(bkt_enabled_of(d, {1, 2, 3, 4}), std::set<int>{1}); }),
          plat::step_click("2D NMR "),
          check([](DialogRecord* d) { EXPECT_EQ(bkt_enabled_of(d, {1, 2, 3, 4}), std::set<int>{2}); }),
          plat::step_click("Cancel")});
    EXPECT_EQ(edit_bucket_method(&spectroscopy, &one_d, &lcms, &hplc), 0);
    // The corrected spectroscopy is written before the dialog runs, so it stays 3 rather than 5
    // although the form was cancelled.
    EXPECT_EQ(spectroscopy, 3);
}

// Checks the 2D variant, which shows four reference borders in rows 4 to 7. They are enabled for
// scaling 1 and disabled as a group once no scaling is chosen.
TEST_F(BucketFormsTest, PatternScalingLayout) {
    char pattern[192] = "p.pat";
    std::int32_t scaling = 1, region = 0, calibration = 0;
    float reference[4] = {};
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "NMR variable size bucketing (based on spectral pattern)");
              EXPECT_EQ(rows(d), (std::vector<Row>{
                                     {kDialogText, "pattern must have been defined (see Pulldown \"pattern\") ", 0},
                                     {kDialogFileOpen, "pattern file ", 50},
                                     {kDialogRadio, "Scaling         ", 0},
                                     {kDialogText, "Reference region", 0},
                                     {kDialogFloat, "left   ", 11},
                                     {kDialogFloat, "right  ", 11},
                                     {kDialogFloat, "bottom ", 11},
                                     {kDialogFloat, "top    ", 11},
                                     {kDialogRadio, "Scale pattern regions ", 0},
                                     {kDialogText, "", 0},
                                     {kDialogCheck, "check calibration", 0}}));
              EXPECT_EQ(checked_choice(d, 2), 1);
              EXPECT_EQ(bkt_enabled_of(d, {4, 5, 6, 7}), (std::set<int>{4, 5, 6, 7}));
              EXPECT_STREQ(field(d, 8).extra1.as_choices()[1], "divide by region size             ");
          }),
          plat::step_click("no scaling                "),
          check([](DialogRecord* d) { EXPECT_EQ(bkt_enabled_of(d, {4, 5, 6, 7}), std::set<int>{}); }),
          plat::step_click("OK")});
    EXPECT_EQ(edit_pattern_scaling(2, pattern, &scaling, &region, reference, &calibration,
                                   "NMR variable size bucketing (based on spectral pattern)"),
              1);
    // No scaling is stored as 3, a code that the chromatogram form uses as well, so the mapping
    // must stay the same in both.
    EXPECT_EQ(scaling, 3);
}

// ------------------------------------------------------------ chromatograms and screening

TEST_F(BucketFormsTest, ChromatogramSearchStoresTheFolderOnlyWhenConfirmed) {
    char start[192] = "/data";
    char excl[192] = "";
    float left = 0.5f, right = 10.0f, width = 0.1f, reference[2] = {1, 2};
    std::int32_t scaling = 1, exclusion = 0;
    DataLocation l;
    // Wraps the full form with the start folder and bucket width present; the Back case below
    // calls the function directly because it leaves both out.
    auto open = [&](int hide_width) {
        return edit_chromatogram_search(start, &left, &right, &width, &scaling, reference, &exclusion, excl, &l,
                                        hide_width);
    };
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Parameters for bucketing of HPLC data");
              EXPECT_EQ(rows(d), (std::vector<Row>{
                                     {kDialogText, "Directories containing chromatograms in CTX format are searched", 0},
                                     {kDialogFolder, "start search in        ", 40},
                                     {kDialogFloat, "left border   (eg. 0.5)", 8},
                                     {kDialogFloat, "right border (eg. 10.0)", 8},
                                     {kDialogFloat, "bucket width  (eg. 0.1)", 8},
                                     {kDialogRadio, "Scaling         ", 0},
                                     {kDialogText, "Reference region", 0},
                                     {kDialogFloat, "left   ", 10},
                                     {kDialogFloat, "right  ", 10},
                                     {kDialogRadio, "Exclusions", 0},
                                     {kDialogFileOpen, "Exclusions", 17},
                                     {kDialogFolder, "bucket table folder", 60}}));
              EXPECT_STREQ(field(d, 7).trailer, "min");
              // Scaling 1 enables the two reference borders, while exclusion 0 keeps the exclusion
              // file in row 10 disabled.
              EXPECT_EQ(bkt_enabled_of(d, {7, 8, 10}), (std::set<int>{7, 8}));
          }),
          plat::step_click("Cancel")});
    EXPECT_EQ(open(0), 0);

    AppWizardOn();
    // The directory has to exist beforehand, since it is an existing folder that triggers the
    // overwrite question.
    const std::string existing = dir_.file("hplc");
    std::filesystem::create_directory(existing);
    // The folder row is at 8 here, not 11: without a start folder and a width, three rows above it
    // are gone (the search heading, the start folder and the bucket width).
    push({set_text(8, existing), plat::step_click("< Back")});
    EXPECT_EQ(edit_chromatogram_search({}, &left, &right, nullptr, &scaling, reference, &exclusion, excl, &l, 1), 3);
    // Going back asks nothing, even though the folder exists, and leaves the session file
    // unwritten. The mass spectra form behaves differently and does store its folder on Back.
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(bkt_session_text("bucket_IO"), "<none>");

    // Answering Yes is part of the script because the question appears after Next has been
    // clicked; once confirmed, the form returns 2 and the folder reaches both the location and the
    // session.
    push({set_text(11, existing), plat::step_click("no scaling                "), plat::step_click("Next >"),
          plat::step_answer(plat::BoxResult::Yes)});
    EXPECT_EQ(open(0), 2);
    EXPECT_EQ(last_box(), existing + " already exists\ndo you want to overwrite ?");
    EXPECT_EQ(scaling, 3);
    EXPECT_EQ(std::string(l.current_file), existing);
    // Index 4, the fifth line of the session file, holds the folder that was last confirmed.
    EXPECT_EQ(bkt_lines(bkt_session_text("bucket_IO"))[4], existing);
}

// OK alone is not enough for success: the form also has to end up with a knowledge base. The same
// kb object is reused through all three openings, so each one starts from what the previous one
// left.
TEST_F(BucketFormsTest, ScreeningInputNeedsAUsableKnowledgeBase) {
    char input[192] = "quessa.txt";
    DataLocation kb;
    kb.target = 1;
    kb.kind = 1;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Quessa input");
              const std::vector<Row> r = rows(d);
              // Must be an ASSERT, since the lines below index up to r[13].
              ASSERT_EQ(r.size(), 14u);
              EXPECT_EQ(r[0].label, "The Quessa input file is a file list which contains all spectra");
              EXPECT_EQ(r[4], (Row{kDialogFileOpen, "Quessa input  ", 40}));
              EXPECT_EQ(r[5].label, "A Knowledge base describes the ligands by singal regions, multiplicity,");
              EXPECT_EQ(r[10].label, "in a spectra base (VUVOD)");
              EXPECT_EQ(r[11], (Row{kDialogRadio, "search", 0}));
              EXPECT_EQ(r[12], (Row{kDialogFileOpen, "Knowledge base  ", 60}));
              EXPECT_EQ(r[13], (Row{kDialogFileOpen, "start search in ", 60}));
          }),
          plat::step_click("search for file "), set_text(13, dir_.file("none*.kb")), plat::step_click("OK")});
    EXPECT_EQ(edit_screening_input(input, &kb), 0);
    EXPECT_EQ(kb.kind, 0);

    // Switching back to the named file needs no search, so the same object is accepted and the
    // result is 1.
    push({plat::step_click("open named file "), plat::step_click("OK")});
    EXPECT_EQ(edit_screening_input(input, &kb), 1);
    push({plat::step_click("Cancel")});
    EXPECT_EQ(edit_screening_input(input, &kb), 0);
}

// ------------------------------------------------------------ mass spectra

struct MsValues {
    // Backing storage for the mass spectra form. The form works through pointers, so the values
    // live here and can be inspected during and after the dialog.
    std::int32_t type = 1, source = 0;
    char list[192] = "files.txt";
    char start[192] = "/ms";
    float masses[3] = {100, 1000, 0.5f}, times[3] = {1, 20, 0.2f};
    std::int32_t noise = 0, scaling = 2, generation = 0, lcms = 0, calibration = 0, spikes = 0, isotopes = 0,
                 info = 0;
    float min_threshold = 10, max_threshold = 1e6f;
    double spike_delta = 0.1;
    DataLocation location;

    // Points every field at this object, which must therefore outlive the returned struct. The
    // file source and the table-generation offer are left at their defaults; a test that wants
    // those rows sets them afterwards, and one that wants a row gone sets its pointer to null.
    MsBucketingFields fields(int ms_flag) {
        MsBucketingFields f;
        f.data_file_type = &type;
        f.start_folder = start;
        f.file_list = list;
        f.start_mass = &masses[0];
        f.end_mass = &masses[1];
        f.delta_mass = &masses[2];
        f.start_time = &times[0];
        f.end_time = &times[1];
        f.delta_time = &times[2];
        f.noise_mode = &noise;
        f.min_threshold = &min_threshold;
        f.max_threshold = &max_threshold;
        f.scaling = &scaling;
        f.table_generation = &generation;
        f.lcms_flag = &lcms;
        f.calibration = &calibration;
        f.spike_removal = &spikes;
        f.spike_delta_mass = &spike_delta;
        f.isotope_cleanup = &isotopes;
        f.location = &location;
        f.ms_flag = ms_flag;
        f.info_flag = &info;
        return f;
    }
};

// Rows shared by the mass spectra layouts, from scaling downwards. With ms_flag 1 they start at
// row 6, so the thresholds are rows 8 and 9, the spike delta is 12 and the folder is 15. The check
// boxes have empty labels because their text is in the trailer.
const std::vector<Row> kMsTail = {{kDialogRadio, "scaling", 0},
                                  {kDialogRadio, "noise level", 0},
                                  {kDialogFloat, "min threshold ", 10},
                                  {kDialogFloat, "max threshold ", 10},
                                  {kDialogCheck, "", 1},
                                  {kDialogCheck, "", 1},
                                  {kDialogDouble, "spike removal: delta mass", 10},
                                  {kDialogCheck, "", 1},
                                  {kDialogText, "bucket table and parameters will be saved to disk", 0},
                                  {kDialogFolder, "bucket table folder", 60},
                                  {kDialogCheck, "", 0}};

// Takes head by value so it can be extended without changing the caller's list, which allows
// nested calls to build a layout from shared parts.
std::vector<Row> bkt_concat(std::vector<Row> head, const std::vector<Row>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Compares three layouts: MS, LC-MS with all optional groups, and a reduced LC-MS form without a
// start folder. Time rows appear when ms_flag is 0, and the rows below them shift accordingly.
TEST_F(BucketFormsTest, MsBucketingLayoutFollowsTheMsFlag) {
    const std::vector<Row> masses = {{kDialogFloat, "start mass  ", 10},
                                     {kDialogFloat, "end mass    ", 10},
                                     {kDialogFloat, "delta mass  ", 10}};
    const std::vector<Row> times = {{kDialogFloat, "start time  ", 10},
                                    {kDialogFloat, "end time    ", 10},
                                    {kDialogFloat, "delta time  ", 10}};
    {
        MsValues v;
        push({check([&](DialogRecord* d) {
                  EXPECT_EQ(title(d), "MS Spectra Bucketing");
                  EXPECT_EQ(rows(d), bkt_concat(bkt_concat({{kDialogList, "MS data file types", 20},
                                                            {kDialogText, "Directories containing MS data are searched", 4},
                                                            {kDialogFolder, "Directory to start search", 50}},
                                                           masses),
                                                kMsTail));
                  EXPECT_STREQ(field(d, 0).extra1.as_choices()[0], "CSV    files (peak lists)       ");
                  EXPECT_STREQ(field(d, 10).trailer, "check calibration");
                  EXPECT_STREQ(field(d, 11).trailer, "remove spikes");
                  EXPECT_STREQ(field(d, 12).extra1.as_text(), "0");
                  EXPECT_STREQ(field(d, 12).trailer, "u");
                  EXPECT_STREQ(field(d, 13).trailer, "clean-up mass list (remove isotope peaks)");
                  EXPECT_STREQ(field(d, 16).trailer, "edit info file");
                  // Noise choice 0 enables the minimum; the spike box (unchecked) disables its delta.
                  EXPECT_EQ(bkt_enabled_of(d, {8, 9, 12}), (std::set<int>{8, 9}));
              }),
              plat::step_click("calculate automatically "),
              check([](DialogRecord* d) { EXPECT_EQ(bkt_enabled_of(d, {8, 9}), std::set<int>{9}); }),
              plat::step_click("Cancel")});
        EXPECT_EQ(edit_ms_bucketing(v.fields(1)), 0);
        // With ms_flag 1 the LC-MS flag stays 0, and a cancelled form leaves no session file
        // behind.
        EXPECT_EQ(v.lcms, 0);
        EXPECT_EQ(bkt_session_text("bucket_IO"), "<none>");
    }
    {
        // LC-MS with the file source and the table-generation choice.
        MsValues v;
        MsBucketingFields f = v.fields(0);
        f.file_source = &v.source;
        f.table_generation_offered = 1;
        push({check([&](DialogRecord* d) {
                  const std::vector<Row> head = {{kDialogList, "LC-MS data file types", 20},
                                                 {kDialogRadio, "LC-MS data files", 1},
                                                 {kDialogFileOpen, "File containing Filelist ", 50},
                                                 {kDialogFolder, "Directory to start search", 50}};
                  std::vector<Row> expected = bkt_concat(bkt_concat(head, masses), times);
                  // The table-generation group sits between scaling and noise level, so the shared
                  // tail has to be split after its first row instead of being appended whole.
                  expected.push_back(kMsTail[0]);
                  expected.push_back({kDialogRadio, "table generation", 0});
                  expected.insert(expected.end(), kMsTail.begin() + 1, kMsTail.end());
                  EXPECT_EQ(rows(d), expected);
                  EXPECT_STREQ(field(d, 0).extra1.as_choices()[1], "ASCII  files (extension .ascii)          ");
                  // Four head rows, three mass rows and three time rows put scaling at 10, table
                  // generation at 11 and noise level at 12. Source 0 enables the file list in row
                  // 2 and disables the directory in row 3; the noise level stays disabled until
                  // dynamic table build-up is chosen.
                  EXPECT_EQ(bkt_enabled_of(d, {2, 3, 12}), (std::set<int>{2}));
                  EXPECT_EQ(v.lcms, 1);  // set before the dialog
              }),
              plat::step_click("Select from a list of directories  "),
              check([](DialogRecord* d) { EXPECT_EQ(bkt_enabled_of(d, {2, 3, 12}), (std::set<int>{3})); }),
              plat::step_click("perform dynamic Table build-up     "),
              check([](DialogRecord* d) { EXPECT_TRUE(enabled(d, 12)); }), plat::step_click("Cancel")});
        EXPECT_EQ(edit_ms_bucketing(f), 0);
    }
    {
        // No start folder and no optional boxes: the mass range comes first.
        MsValues v;
        MsBucketingFields f = v.fields(0);
        // Removing the start folder also removes the file type list, although its pointer is still
        // set, so the form begins with the mass range.
        f.start_folder = {};
        f.spike_removal = nullptr;
        f.isotope_cleanup = nullptr;
        f.info_flag = nullptr;
        v.generation = 1;
        push({check([&](DialogRecord* d) {
                  EXPECT_EQ(rows(d).front(), masses[0]);
                  // Six range rows, then scaling, noise level, two thresholds and the calibration
                  // check, then the saving note and the folder: 13 rows. The spike delta
                  // disappears along with its check box.
                  EXPECT_EQ(rows(d).size(), 6u + 5u + 2u);
                  EXPECT_EQ(rows(d).back(), (Row{kDialogFolder, "bucket table folder", 60}));
              }),
              plat::step_click("Cancel")});
        EXPECT_EQ(edit_ms_bucketing(f), 0);
        EXPECT_EQ(v.lcms, 1);  // a table-generation mode already set
    }
}

// Follows the remembered folder through a new folder, a refused overwrite and a wizard Back. The
// steps build on each other, since each opening starts from the folder stored by the one before.
TEST_F(BucketFormsTest, MsBucketingStoresTheConfirmedFolder) {
    MsValues v;
    const std::string fresh = dir_.file("ms_tables");
    // The folder does not exist yet, so OK goes through without a question and no answer is
    // scripted.
    push({set_text(15, fresh), plat::step_click("OK")});
    EXPECT_EQ(edit_ms_bucketing(v.fields(1)), 1);
    std::vector<std::string> lines = bkt_lines(bkt_session_text("bucket_IO"));
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[1], fresh);
    EXPECT_EQ(lines[4], fresh);

    // Refused overwrite (No, then Cancel of the folder form): 0, nothing stored.
    std::filesystem::create_directory(fresh);
    // The whole file is kept for comparison, so any change made by the refused attempt shows up,
    // not just a changed folder line.
    const std::string before = bkt_session_text("bucket_IO");
    const std::string other = dir_.file("other");
    std::filesystem::create_directory(other);
    // Answering No does not end the call: a folder form follows to pick another place, and it
    // needs its own Cancel before the result becomes 0.
    push({set_text(15, other), plat::step_click("OK"), plat::step_answer(plat::BoxResult::No),
          plat::step_click("Cancel")});
    EXPECT_EQ(edit_ms_bucketing(v.fields(1)), 0);
    EXPECT_EQ(last_box(), other + " already exists\ndo you want to overwrite ?");
    EXPECT_EQ(bkt_session_text("bucket_IO"), before);

    // Back in a wizard stores the folder without a question.
    AppWizardOn();
    // Boxes add up over the whole test, so the count is taken first and compared afterwards to
    // prove that Back showed no new one.
    const std::size_t boxes = shown().size();
    // The form opens with the folder confirmed first, which shows that the refused one was not
    // remembered. The folder typed now exists as well, yet Back stores it without asking.
    push({check([&](DialogRecord* d) { EXPECT_EQ(text_of(d, 15), fresh); }), set_text(15, other),
          plat::step_click("< Back")});
    EXPECT_EQ(edit_ms_bucketing(v.fields(1)), 3);
    EXPECT_EQ(shown().size(), boxes);
    lines = bkt_lines(bkt_session_text("bucket_IO"));
    EXPECT_EQ(lines[1], other);
    EXPECT_EQ(lines[4], other);
}

// The upper limit for the delta time is an argument of the call. With 0.5 it restricts the input,
// and with 0.0 there is no upper limit; null pointers remove the matching rows.
TEST_F(BucketFormsTest, LcmsCalibrationCheckLimitsTheDeltaTime) {
    float mass = 200, delta_mass = 0.1f, rt = 5, delta_time = 0.2f;
    std::int32_t action = 2;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Check MS Spectra calibration");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogText, "reference signal", 0},
                                                   {kDialogFloat, "mass        ", 10},
                                                   {kDialogFloat, "delta mass  ", 10},
                                                   {kDialogFloat, "ret. time   ", 10},
                                                   {kDialogFloat, "delta time  ", 10},
                                                   {kDialogRadio, "action if calibration check fails", 0}}));
              EXPECT_STREQ(field(d, 4).extra1.as_text(), "0.0");
              EXPECT_STREQ(field(d, 4).extra2.as_text(), "0.50");
              EXPECT_EQ(checked_choice(d, 5), 2);
          })});
    // The script is queued in parts, and they run in the order pushed: layout check, retyping of
    // row 4, then leaving the field. Leaving it with Tab triggers the range message, and OK
    // afterwards closes the form with the value brought down from 0.7 to 0.5.
    push(retype(4, "0.7"));
    push({plat::step_tab(),
          check([](DialogRecord* d) { EXPECT_EQ(hint(d).rfind("Error : Input out of range", 0), 0u) << hint(d); }),
          plat::step_click("OK")});
    EXPECT_EQ(edit_lcms_calibration_check(&mass, &delta_mass, &rt, &delta_time, &action, 0, 0.5,
                                          "Check MS Spectra calibration"),
              1);
    EXPECT_FLOAT_EQ(delta_time, 0.5f);

    push({check([](DialogRecord* d) {
              // The null action removes the radio group, leaving five of the six rows. The missing
              // extra2 means no upper limit, so the 7 typed next is accepted as it is.
              EXPECT_EQ(rows(d).size(), 5u);
              EXPECT_EQ(field(d, 4).extra2.kind, DialogArg::Kind::None);
          })});
    push(retype(4, "7"));
    push({plat::step_click("OK")});
    EXPECT_EQ(edit_lcms_calibration_check(&mass, &delta_mass, &rt, &delta_time, nullptr, 0, 0.0, "Normalize to peak"),
              1);
    EXPECT_FLOAT_EQ(delta_time, 7.0f);

    // Without the retention time and its delta, four rows remain: the heading, the two mass rows
    // and the action group.
    push({check([](DialogRecord* d) { EXPECT_EQ(rows(d).size(), 4u); }), plat::step_click("Cancel")});
    EXPECT_EQ(edit_lcms_calibration_check(&mass, &delta_mass, nullptr, nullptr, &action, 1, 0.5, "t"), 0);
}

// Covers two small forms: the normalization region, whose values have a lower limit of 0, and the
// display source, which decides whether a threshold can be entered.
TEST_F(BucketFormsTest, LcmsNormalizationAndThresholdForms) {
    float from = 1, to = 2, t_from = 3, t_to = 4;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "LCMS normalization region");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogFloat, "mass from   ", 10},
                                                   {kDialogFloat, "mass to     ", 10},
                                                   {kDialogFloat, "time from   ", 10},
                                                   {kDialogFloat, "time to     ", 10}}));
              EXPECT_STREQ(field(d, 3).trailer, "min");
              EXPECT_STREQ(field(d, 3).extra1.as_text(), "0");
          })});
    push(retype(0, "-1"));
    push({plat::step_click("OK")});
    EXPECT_EQ(edit_lcms_normalization(&from, &to, &t_from, &t_to, 0), 1);
    // The typed -1 is below the limit of 0, so OK stores 0 instead of rejecting the form.
    EXPECT_EQ(from, 0.0f);
    // Null time pointers, passed together with flag 1, leave just the two mass rows.
    push({check([](DialogRecord* d) { EXPECT_EQ(rows(d).size(), 2u); }), plat::step_click("Cancel")});
    EXPECT_EQ(edit_lcms_normalization(&from, &to, nullptr, nullptr, 1), 0);

    std::int32_t source = 0;
    double threshold = 5.0;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Select LC-MS files used for display");
              EXPECT_EQ(rows(d),
                        (std::vector<Row>{{kDialogRadio, "display sources", 1},
                                          {kDialogText, "An intensity threshold is used to generate an", 0},
                                          {kDialogText, "additional VEXA peak list from ascii file", 0},
                                          {kDialogDouble, "intensity threshold ", 8}}));
              EXPECT_STREQ(field(d, 3).trailer, "%");
              // The threshold is used to build a peak list from the ascii file, so it stays
              // disabled for source 0 and is enabled once that file is selected, which is stored
              // as source 1.
              EXPECT_FALSE(enabled(d, 3));
          }),
          plat::step_click("Analysis.ascii file   "), check([](DialogRecord* d) { EXPECT_TRUE(enabled(d, 3)); }),
          plat::step_click("OK")});
    EXPECT_EQ(edit_ms_peaklist_threshold(&source, &threshold), 1);
    EXPECT_EQ(source, 1);
}

// Both checks share a signature and a row layout and differ in their texts, so one table with a
// function pointer per form covers them. The notes appear as trailers because the number rows have
// empty labels.
TEST_F(BucketFormsTest, NmrCalibrationAndBaselineChecks) {
    float a = 0.0f, b = 0.01f;
    std::int32_t action = 0;
    const struct {
        const char* title;
        const char* notes[2];
        const char* group;
        int (*open)(float*, float*, std::int32_t*);
    } cases[] = {
        {"check calibration of 1D NMR spectra",
         {"ppm of calibration peak", "epsilon, largest allowed distance"},
         "action if calibration check fails",
         edit_calibration_check},
        {"check baseline of 1D NMR spectra",
         {"left ppm of baseline area  ", "right ppm of baseline area "},
         "action if baseline check fails",
         edit_baseline_check},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        push({check([&](DialogRecord* d) {
                  EXPECT_EQ(title(d), c.title);
                  EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogFloat, "", 10}, {kDialogFloat, "", 10},
                                                       {kDialogRadio, c.group, 0}}));
                  EXPECT_STREQ(field(d, 0).trailer, c.notes[0]);
                  EXPECT_STREQ(field(d, 1).trailer, c.notes[1]);
                  EXPECT_STREQ(field(d, 2).extra1.as_choices()[1], "abort bucket calculation       ");
              }),
              plat::step_click("ignore                         "), plat::step_click("OK")});
        // Reset before each call, because the first form leaves 2 behind and the second could then
        // pass without storing anything.
        action = 0;
        EXPECT_EQ(c.open(&a, &b, &action), 1);
        EXPECT_EQ(action, 2);
    }
}

}  // namespace
