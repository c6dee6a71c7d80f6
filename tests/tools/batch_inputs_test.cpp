// Input kinds, list files and selections of batch runs.
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "vuvod/vuvod_select.h"
#include "tools/batch_inputs.h"
#include "forms/batch_keywords.h"

namespace {

// Builds a batch record from keyword texts as if they came from the command line. The record works
// on pointers into texts, so both must live equally long; the unique_ptr and the declared
// destructor keep an InRun from being copied or moved, which would leave those pointers behind.
struct InRun {
    std::vector<std::string> texts;
    std::vector<char*> argv;
    std::unique_ptr<BatchContext> c = std::make_unique<BatchContext>();

    explicit InRun(std::vector<std::string> args) {
        texts = {"prog", "-c"};
        texts.insert(texts.end(), args.begin(), args.end());
        // Pointers are taken only after texts is complete, since a growing vector moves its
        // strings and would invalidate them.
        for (auto& t : texts) argv.push_back(t.data());
        batch_context_init(static_cast<int>(argv.size()), argv.data(), c.get());
    }
    // Runs for every record, also where a test read no input at all, as in RackSelection.
    ~InRun() { batch_free_inputs(c.get()); }
    std::vector<std::string> entries() const {
        return std::vector<std::string>(c->input_list, c->input_list + c->input_count);
    }
};

// Creates an empty file with its parent folders. ASSERT_NE needs a function returning void and
// leaves only this helper, so a caller goes on after a failure.
void make_file(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
}

TEST(BatchInputs, KindsOfInputValues) {
    vexa_test::TempDir dir;
    const std::string file_list = dir.write("fl.txt", "FileList\n/t/a/pdata/1/1r\n");
    const std::string meridal = dir.write("ml.txt", "sucrose 10 1 nounit data_user\n");
    struct Case {
        std::string value;
        int kind;
        int count;
    };
    // The kind is judged by path or content: a path ending like a spectrum is 1 even though it
    // does not exist, a file starting with FileList is 4, a line of blank-separated fields is 8,
    // and a name matching none of these is 32. The last row keeps kind 8 with no entries, because
    // its data set cannot be found.
    const Case cases[] = {{"/t/x/pdata/1/1r", 1, 1}, {"results.txt", 32, 1}, {file_list, 4, 1},
                          {meridal, 8, 0}};
    for (const Case& k : cases) {
        InRun r({"input_file = " + k.value});
        batch_kw_input_file(r.c.get());
        EXPECT_EQ(r.c->input_kind, k.kind) << k.value;
        EXPECT_EQ(r.c->input_count, k.count) << k.value;
    }
    // A binary spectrum file whose first bytes hold five blank-separated runs
    // is still a single spectrum.
    const std::string binary = dir.write("1r", std::string("a b c d e\0\0\x01 f g", 17) + "\n");
    InRun spectrum({"input_file = " + binary});
    batch_kw_input_file(spectrum.c.get());
    EXPECT_EQ(spectrum.c->input_kind, 1);
    EXPECT_EQ(spectrum.c->input_count, 1);

    // The same value gives 32 as input_file but 1 as input2_file, so the two keywords do not share
    // one classification.
    InRun second({"input2_file = results.txt"});
    batch_kw_input2_file(second.c.get());
    EXPECT_EQ(second.c->input2_kind, 1);
}

TEST(BatchInputs, MeridalListLines) {
    vexa_test::TempDir dir;
    // The list names the unit without its leading slash, and the path is put together as
    // /<unit>/data/<user>/nmr/<name>/<number>/pdata/<number>/.
    const std::string unit = dir.path().substr(1);
    const std::string base = dir.path() + "/data/data_user/nmr/sucrose/";
    make_file(base + "10/pdata/1/1r");
    // This data set has only a 2rr, so its list line must be resolved to the 2D file when there is
    // no 1r.
    make_file(base + "11/pdata/1/2rr");
    make_file(base + "12/pdata/1/1r");
    // Fields left out are taken from earlier lines: "sucrose 11" uses processing number 1, the
    // unit and the user of the first line, whose carriage return must not stick to the user. "1 2
    // 3 4 5" and "sucrose 13" match no file and are dropped without an error, and the former must
    // not replace the unit and user that "sucrose 12 1" still needs.
    const std::string list = dir.write("ml.txt", "sucrose 10 1 " + unit + " data_user\r\n"
                                       "sucrose 11\n"
                                       "1 2 3 4 5\n"
                                       "sucrose 13\n"
                                       "sucrose 12 1\n");
    InRun r({"input_file = " + list});
    batch_kw_input_file(r.c.get());
    EXPECT_EQ(r.c->input_kind, 8);
    EXPECT_EQ(r.entries(), (std::vector<std::string>{base + "10/pdata/1/1r", base + "11/pdata/1/2rr",
                                                      base + "12/pdata/1/1r"}));

    // A single unfound line is skipped silently, but a list that yields nothing at all is an input
    // error.
    const std::string none = dir.write("none.txt", "sucrose 99 1 " + unit + " data_user\n");
    InRun e({"input_file = " + none});
    batch_kw_input_file(e.c.get());
    EXPECT_EQ(e.c->error_count, 1);
    EXPECT_EQ(e.c->error_code, -1);
    EXPECT_STREQ(e.c->reason, "No suitable spectra found in MERIDAL File List");
}

TEST(BatchInputs, FileListEntriesAndDelivery) {
    vexa_test::TempDir dir;
    // The lines cover the rules in turn: quotes protect a blank in a path and ID= is kept,
    // backslashes become slashes and an unquoted path ends at the blank before "x", a bare number
    // is no entry, and nothing after END is read. None of the paths exist, so entries are not
    // checked on disk here.
    const std::string list =
        dir.write("fl.txt", "FileList v1\n\"/t/my data/1/pdata/1/1r\" ID=17\n\\t\\b\\pdata\\1\\1r x\n12345\nEND\n/t/c/1r\n");
    InRun r({"input_file = " + list});
    batch_kw_input_file(r.c.get());
    EXPECT_EQ(r.entries(), (std::vector<std::string>{"/t/my data/1/pdata/1/1r", "/t/b/pdata/1/1r"}));
    EXPECT_EQ(r.c->file_list_ids[0], 17);
    // Each call moves current_input one entry further and returns 1; 0 means the list is used up.
    EXPECT_EQ(batch_next_input(r.c.get()), 1);
    EXPECT_STREQ(r.c->current_input, "/t/my data/1/pdata/1/1r");
    EXPECT_EQ(batch_next_input(r.c.get()), 1);
    EXPECT_STREQ(r.c->current_input, "/t/b/pdata/1/1r");
    EXPECT_EQ(batch_next_input(r.c.get()), 0);

    testing::internal::CaptureStdout();
    print_batch_input_kind(r.c.get(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "input_file                 = " + list + " (FileList)\n");

    // The header is accepted in capitals too, and a list with END right after it counts as empty.
    const std::string empty = dir.write("empty.txt", "FILELIST\nEND\n");
    InRun e({"input_file = " + empty});
    batch_kw_input_file(e.c.get());
    EXPECT_EQ(e.c->error_count, 1);
    EXPECT_STREQ(e.c->reason, "No suitable spectra found in File List");
}

TEST(BatchInputs, LongListsAreCutWithAnError) {
    vexa_test::TempDir dir;
    std::string text = "FileList\n";
    for (int i = 0; i < 10000; ++i) text += "/d/" + std::to_string(i) + "/pdata/1/1r\n";
    InRun r({"input_file = " + dir.write("big.txt", text)});
    batch_kw_input_file(r.c.get());
    EXPECT_EQ(r.c->input_count, kBatchMaxInputs);
    EXPECT_EQ(r.c->error_count, 1);
    // Entries are kept from the front: with a limit of 6144 the last index is 6143, and the
    // remaining 3856 lines are dropped with one error in total, not one each.
    EXPECT_STREQ(r.c->input_list[kBatchMaxInputs - 1], "/d/6143/pdata/1/1r");
    // The protocol's reason names the limit and the list's length.
    EXPECT_EQ(r.c->error_code, -1);
    EXPECT_STREQ(r.c->reason, "input list of 10000 data sets is longer than the limit of 6144");
}

TEST(BatchInputs, RackSelection) {
    struct Case {
        std::vector<std::string> args;
        int accepted;
        int errors;
        bool all_racks;
    };
    // "?" means different things by keyword. For the number it selects all racks, shown by a null
    // rack_number_selected; for the label it turns the selection down without an error. A label
    // that is missing altogether is an error.
    const Case cases[] = {
        {{"rack_number=?", "rack_label=L", "rack_type=T"}, 1, 0, true},
        {{"rack_number=2", "rack_type=T"}, 0, 1, false},
        {{"rack_number=2", "rack_label=?", "rack_type=T"}, 0, 0, false},
        {{"rack_number=2", "rack_label=L", "rack_type=T"}, 1, 0, false},
    };
    for (const Case& k : cases) {
        InRun r(k.args);
        EXPECT_EQ(batch_kw_rack_selection(r.c.get()), k.accepted) << k.args[0] << k.args[1];
        EXPECT_EQ(r.c->error_count, k.errors) << k.args[1];
        EXPECT_EQ(r.c->rack_number_selected == nullptr, k.all_racks);
    }
    // Each call uses up the arguments it has read, so the second call finds the second group of
    // three.
    InRun twice({"rack_number=1", "rack_label=A", "rack_type=T", "rack_number=2", "rack_label=B", "rack_type=U"});
    batch_kw_rack_selection(twice.c.get());
    batch_kw_rack_selection(twice.c.get());
    EXPECT_EQ(twice.c->rack_number, 2);
    EXPECT_STREQ(twice.c->rack_label, "B");
    EXPECT_STREQ(twice.c->rack_type, "U");
}

TEST(BatchInputs, SampleRunProtocols) {
    vexa_test::TempDir dir;
    const std::string unit = dir.file("u");
    const std::string spectrum = unit + "/data/guest/nmr/s1/10/pdata/1/1r";
    const std::string other = unit + "/data/guest/nmr/s2/11/pdata/1/1r";
    make_file(spectrum);
    make_file(other);
    // Both rows have a 4th field starting with 1 and the type 8x12; they differ in the label, R1
    // or R2. The row gives no processing number, and the expected paths use pdata/1.
    const std::string run = dir.write("run.txt", "#TEVO-NMR (SampleRun)\na,b,guest,1 5,8x12,R1," + unit +
                                                     ",s1,10\na,b,guest,1 6,8x12,R2," + unit + ",s2,11\n");
    // The first group of rack keywords belongs to input_file and the second to input2_file, so the
    // calls below must keep this order. With "?" as number, the label x and type y do not filter,
    // though no row has them; the second group leaves only the R2 row.
    InRun r({"input_file = " + run, "input2_file = " + run, "rack_number = ?", "rack_label = x", "rack_type = y",
             "rack_number = 1", "rack_label = R2", "rack_type = 8x12"});
    testing::internal::CaptureStdout();
    batch_kw_input_file(r.c.get());
    batch_kw_input2_file(r.c.get());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.c->input_kind, 2);
    EXPECT_EQ(r.entries(), (std::vector<std::string>{spectrum, other}));
    EXPECT_NE(out.find(spectrum + "\n"), std::string::npos);
    EXPECT_EQ(r.c->input2_kind, 2);
    // The count is asserted before the first entry is read.
    ASSERT_EQ(r.c->input2_count, 1);
    EXPECT_STREQ(r.c->input2_list[0], other.c_str());
    EXPECT_EQ(r.c->error_count, 0);
}

struct VuvodCall {
    std::string base, compound, exptype;
    int kind_mask = 0, field_mask = 0, limit = 0;
};
// Global because the collector is installed as a plain function, which has no object to store its
// arguments in.
VuvodCall g_vuvod_call;

int collect_spectra_double(const char* base, const char* compound, const char* exptype, int kind_mask,
                           int field_mask, int limit, std::vector<std::string>* names) {
    g_vuvod_call = {base, compound, exptype, kind_mask, field_mask, limit};
    names->push_back("/base/a/1r");
    return 1;
}

TEST(BatchInputs, SpectraBaseSelection) {
    batch_collect_spectra_set_run(collect_spectra_double);
    {
        // Without vuvod_name the request is incomplete: an error, and no spectra are collected.
        InRun r({"input_file=from_vuvod", "compound=c", "exptype=e"});
        batch_kw_input_file(r.c.get());
        EXPECT_EQ(r.c->error_count, 1);
        EXPECT_EQ(r.c->input_count, 0);
    }
    {
        // A "?" as compound ends the selection quietly, with neither error nor input. Status 0
        // shows that row 6 was not looked up any more.
        InRun r({"input_file=from_vuvod", "vuvod_name=b", "compound=?", "exptype=e"});
        batch_kw_input_file(r.c.get());
        EXPECT_EQ(r.c->error_count, 0);
        EXPECT_EQ(r.c->input_count, 0);
        EXPECT_EQ(r.c->status[6], 0);
    }
    {
        // With all three keywords given, the base name and the limit of 6144, the same as for list
        // files, reach the collector, and the names it adds become the input list.
        InRun r({"input_file=from_vuvod", "vuvod_name=b", "compound=c", "exptype=e"});
        batch_kw_input_file(r.c.get());
        EXPECT_EQ(r.c->input_kind, 16);
        EXPECT_EQ(r.entries(), std::vector<std::string>{"/base/a/1r"});
        EXPECT_EQ(g_vuvod_call.base, "b");
        EXPECT_EQ(g_vuvod_call.kind_mask, 3693311);
        EXPECT_EQ(g_vuvod_call.field_mask, 127);
        EXPECT_EQ(g_vuvod_call.limit, 6144);
    }
    batch_collect_spectra_set_run(nullptr);
}

}  // namespace
