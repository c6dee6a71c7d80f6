// Data-location fields and the model, bucket-table, result and plot
// location forms: records, enable arrays, remembered locations and the
// overwrite questions.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "forms/edit_lib_3.h"
#include "forms/form_table.h"
#include "forms_fixture.h"
#include "toolkit/settings_store.h"

namespace {

using namespace forms_test;

// The enable entry of the dependents table of field `control` under state
// for the record at field position `at` (0 when the array is shorter).
int loc_enable_entry(const DialogField& control, int state, int at) {
    const DialogArg& arg = control.type == kDialogCheck ? control.extra1 : control.extra2;
    const int32_t* const* table = arg.as_dependents();
    if (!table || state < 0 || static_cast<std::size_t>(state) >= arg.rows) return 0;
    return table[state][at];
}

[[maybe_unused]] std::string loc_session_text(const char* key) {
    char path[1024] = {};
    if (session_file_path(path, sizeof path, key) != 0) return "";
    if (!std::filesystem::exists(path)) return "<none>";
    return vexa_test::read_file(path);
}

[[maybe_unused]] std::vector<std::string> loc_lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t nl = text.find('\n', start);
        out.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

// ------------------------------------------------------------ location fields

TEST(LocationFields, KindsLabelsAndCounterFollowModeAndSearch) {
    const struct {
        int target;
        int search;
        const char* label;
        int kind;
        std::string name;
        std::string start;
        const char* first_choice;
    } cases[] = {
        {2, 1, nullptr, kDialogFolder, "named folder    ", "start search in ", "open named folder "},
        {1, 1, nullptr, kDialogFileOpen, "named file      ", "start search in ", "open named file "},
        {1, 0, nullptr, kDialogFileSave, "named file      ", "", nullptr},
        {2, 1, "name of folder", kDialogFolder, "name of folder  ", "start search in ", "open named folder "},
        {1, 1, "classify result file", kDialogFileOpen, "classify result file", "start search in     ",
         "open named file "},
        {2, 0, "bucket table folder", kDialogFolder, "bucket table folder", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DataLocation l;
        l.kind = 1;
        l.target = c.target;
        FormTable t;
        t.add({"first", nullptr, kDialogText});
        const int added = form_add_location_fields(t, &l, c.search, c.label);
        EXPECT_EQ(added, c.search ? 3 : 1);
        EXPECT_EQ(t.count(), 1 + added);
        EXPECT_EQ(l.kind, 0);
        EXPECT_EQ(l.current_file, l.file_name);
        t.finish();
        const int name_at = c.search ? 2 : 1;
        const DialogField& name = t[name_at];
        EXPECT_EQ(name.label, c.name);
        EXPECT_EQ(name.type, c.kind);
        EXPECT_EQ(name.width, 60);
        EXPECT_EQ(name.value.as_text(), c.target == 2 ? l.folder_name : l.file_name);
        EXPECT_EQ(name.value.capacity, kFileNameSize);
        if (!c.search) continue;
        const DialogField& group = t[1];
        EXPECT_STREQ(group.label, "search");
        EXPECT_EQ(group.type, kDialogRadio);
        EXPECT_EQ(group.width, 0);
        EXPECT_EQ(group.value.as_int(), &l.search);
        EXPECT_STREQ(group.extra1.as_choices()[0], c.first_choice);
        const DialogField& start = t[3];
        EXPECT_EQ(start.label, c.start);
        EXPECT_EQ(start.type, c.kind);
        EXPECT_EQ(start.width, 60);
        EXPECT_EQ(start.value.as_text(), l.search_start);
        // Choice 0 names, choice 1 searches.
        EXPECT_EQ(loc_enable_entry(group, 0, 2), 1);
        EXPECT_EQ(loc_enable_entry(group, 0, 3), -1);
        EXPECT_EQ(loc_enable_entry(group, 1, 2), -1);
        EXPECT_EQ(loc_enable_entry(group, 1, 3), 1);
        EXPECT_EQ(loc_enable_entry(group, 0, 0), 0);
    }
}

TEST(LocationFields, LongLabelsLateRecordsAndTwoSetsInOneTable) {
    DataLocation first, second;
    first.target = 2;
    second.target = 1;
    const std::string long_label(80, 'x');
    FormTable t;
    for (int i = 0; i < 55; ++i) t.add({"row", nullptr, kDialogText});
    EXPECT_EQ(form_add_location_fields(t, &first, 1, long_label.c_str()), 3);
    EXPECT_EQ(form_add_location_fields(t, &second, 1, "second"), 3);
    t.finish();
    EXPECT_EQ(t[56].label, long_label);
    EXPECT_EQ(std::string(t[57].label), "start search in " + std::string(64, ' '));
    EXPECT_EQ(std::string(t[59].label), "second          ");
    EXPECT_EQ(t[59].value.as_text(), second.file_name);
    // Each group enables only its own records.
    for (int state : {0, 1}) {
        for (int at : {59, 60}) EXPECT_EQ(loc_enable_entry(t[55], state, at), 0);
        for (int at : {56, 57}) EXPECT_EQ(loc_enable_entry(t[58], state, at), 0);
    }
    EXPECT_EQ(loc_enable_entry(t[55], 1, 57), 1);
    EXPECT_EQ(loc_enable_entry(t[58], 0, 59), 1);
    EXPECT_EQ(loc_enable_entry(t[58], 0, 60), -1);
}

TEST(LocationFields, OwnedLabelsStayPutWhileTheTableGrows) {
    FormTable t;
    const char* first = t.own_label("short");
    std::vector<const char*> more;
    for (int i = 0; i < 200; ++i) more.push_back(t.own_label(std::string(static_cast<std::size_t>(i % 70), 'a')));
    EXPECT_STREQ(first, "short");
    EXPECT_EQ(std::string(more[69]), std::string(69, 'a'));
    EXPECT_EQ(t.owned_labels(), 201);
}

TEST(LocationFields, BucketLocationDefaults) {
    DataLocation l;
    l.kind = 1;
    l.confirmed = 1;
    bucket_location_defaults(&l);
    EXPECT_EQ(l.kind, 0);
    EXPECT_STREQ(l.file_name, "bucket.txt");
    EXPECT_STREQ(l.entry_name, "buckets");
    EXPECT_STREQ(l.folder_name, "bucket_output");
    EXPECT_EQ(l.entry_key, 1);
    EXPECT_EQ(l.confirmed, 0);
    EXPECT_EQ(l.current_folder, l.folder_name);
}

}  // namespace
