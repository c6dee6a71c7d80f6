/*
 * Checks asking for files, the file history, stored data locations and the overwrite question,
 * with form answers scripted by the test. The fixture registers fake prompt functions that log a
 * call in the current FakeForms and then hand it to a function set by the test; without one they
 * answer 0, meaning no or Cancel. A test therefore sets its answers, calls the library, and
 * compares returned values, files on disk and the logged calls. The plain function pointers reach
 * the fixture's members through globals, set before use and cleared when it ends. The choosing
 * tests at the end drive a dialog with queued script steps instead.
 */
#include "data/dump_lib.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "common/temp_dir.h"
#include "data/services.h"
#include "platform/script_queue.h"
#include "toolkit/err_lib.h"
#include "toolkit/prompts.h"
#include "toolkit/settings_store.h"
#include "toolkit/user_env_fixture.h"

namespace {

using vexa_test::read_file;

// Scripted answers of the forms: each call is recorded and answered by the
// test's function (or Cancel / no when none is set).
struct FakeForms {
    // Entries are a form name followed by its texts and numbers, and tests compare them as whole
    // strings. Changing the format in one of the fakes breaks the expected lists below.
    std::vector<std::string> calls;
    std::function<int(const char*)> yes_no;
    // exists_mode goes both ways: it holds the preselected choice on entry and the answer on
    // return, 0 for append and 1 for overwrite. It may be null when that choice is not offered.
    std::function<int(char* name, int length, int* exists_mode, int writing)> output_file;
    std::function<int(char* folder, int width, const char* prompt, std::size_t size)> line;
    // Unlike line, this function is not told the size of out, so a test has to bound its own
    // writing by what it knows of the width.
    std::function<int(const char* prompt, const char* title, const char* def, char* out, int width)> text;
};
// The prompt table holds plain function pointers that carry no state, so the fakes find the
// running test's answers here. It does not own the object; the fixture sets it before registering
// the fakes and clears it after taking them out.
FakeForms* g_forms = nullptr;

// Logs first and answers second, so a question appears in calls even when the test set no answer
// and the result is 0, a no.
int fake_yes_no(const char* question) {
    g_forms->calls.push_back(std::string("yes_no: ") + question);
    return g_forms->yes_no ? g_forms->yes_no(question) : 0;
}
int fake_output_file(const char* prompt, char* name, int length, int* exists_mode, int writing) {
    // The mode is written into the log before the test's function can change it, so the entry
    // shows the preset and not the answer. With a null exists_mode the suffix is left out, as in
    // "output_file: store as writing 1".
    g_forms->calls.push_back(std::string("output_file: ") + prompt + " writing " + std::to_string(writing) +
                             (exists_mode ? " mode " + std::to_string(*exists_mode) : ""));
    return g_forms->output_file ? g_forms->output_file(name, length, exists_mode, writing) : 0;
}
int fake_line(char* folder, int width, const char* prompt, const char* title, std::size_t size) {
    // The width is logged but the buffer size is not; the size goes on to the test's function,
    // which needs it to bound its snprintf.
    g_forms->calls.push_back(std::string("line: ") + prompt + "|" + title + "|" + std::to_string(width));
    return g_forms->line ? g_forms->line(folder, width, prompt, size) : 0;
}
// The buffer size is left unnamed because the test's function has no parameter for it; width is
// the number that gets logged.
int fake_text(const char* prompt, const char* title, const char* def, char* out, int width, std::size_t) {
    g_forms->calls.push_back(std::string("text: ") + prompt + "|" + title + "|" + std::to_string(width));
    return g_forms->text ? g_forms->text(prompt, title, def, out, width) : 0;
}

// What the fake preference service reports. With ask 1 the library puts the yes/no question before
// adding the folder; with ask 0 it adds the folder without one. The tests here keep store at 1.
struct Preference {
    std::string folder;
    int store = 1;
    int ask = 1;
};
// Null stands for having no preference. use_preference sets it before it registers the fake, so
// the fake finds a value from its first call on.
Preference* g_preference = nullptr;

// Returns 0 when the three outputs are filled and -1, leaving them untouched, when there is no
// preference.
int fake_preference(char* folder, std::size_t size, int* store, int* ask) {
    if (!g_preference) return -1;
    std::snprintf(folder, size, "%s", g_preference->folder.c_str());
    *store = g_preference->store;
    *ask = g_preference->ask;
    return 0;
}

// Base of the tests without a real dialog. It keeps the previous prompt table, services and mode,
// and owns the objects the two globals point to, so these live as long as the fakes are
// registered.
class DumpLibTest : public vexa_test::UserEnvTest {
protected:
    DumpLibTest() {
        std::filesystem::create_directory(home_);
        old_mode_ = ui_mode;
        ui_mode = 8;
        g_forms = &forms_;
        // Value-initialised, so prompts not assigned below stay null instead of holding stray
        // pointers.
        PromptTable table{};
        table.ask_yes_no = fake_yes_no;
        table.ask_output_file = fake_output_file;
        table.ask_line = fake_line;
        table.ask_text = fake_text;
        // Registering returns the table that was in force, which is the only copy the destructor
        // can put back. The services are merely read here; they change when a test calls
        // use_preference.
        old_prompts_ = prompts_register(table);
        old_services_ = data_services_registered();
    }
    // The old prompts and services go back before the globals become null. In the other order a
    // fake could still be registered while g_forms is null, and it dereferences that pointer
    // unchecked.
    ~DumpLibTest() override {
        prompts_register(old_prompts_);
        data_services_register(old_services_);
        g_forms = nullptr;
        g_preference = nullptr;
        ui_mode = old_mode_;
    }
    // May be called again within a test to change the preference, as the relative-name test does
    // to switch the question off.
    void use_preference(const std::string& folder, int store, int ask) {
        preference_ = {folder, store, ask};
        g_preference = &preference_;
        // Starts from the services saved by the constructor, so everything but the preference
        // folder keeps its real function, and repeated calls do not build on one another.
        DataServices s = old_services_;
        s.preference_folder = fake_preference;
        data_services_register(s);
    }
    // Expected place of history, location and cache files. Some tests write to the same folder as
    // home/MO_SESSION below dir_.
    std::string session(const std::string& name) const { return home_ + "/MO_SESSION/" + name; }

    FakeForms forms_;
    Preference preference_;
    int old_mode_ = 8;
    PromptTable old_prompts_{};
    DataServices old_services_{};
};

// ---------------------------------------------------------------- opening

TEST_F(DumpLibTest, KeyRemembersTheNameAndMissingFoldersAreMade) {
    // The name saved under the key must win over the one in the buffer: "unused.txt" is replaced
    // by "sub/dir/first.txt" although mode 0 asks nothing.
    ASSERT_EQ(settings_save("out_key", "%s", "sub/dir/first.txt"), 0);
    char name[kFileNameSize] = "unused.txt";
    std::FILE* f = io_ask_open_file("store as", name, 0, "w", "out_key");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_STREQ(name, "sub/dir/first.txt");
    // Neither sub nor sub/dir existed, so opening for writing has to create the whole chain of
    // folders first.
    EXPECT_TRUE(std::filesystem::is_regular_file(dir_.file("sub/dir/first.txt")));

    // Mode 1 asks (a name to write), and the answer is saved under the key.
    forms_.output_file = [](char* n, int length, int*, int) {
        // The form is told the full kFileNameSize, so callers must pass a buffer of at least that
        // size.
        EXPECT_EQ(length, static_cast<int>(kFileNameSize));
        std::snprintf(n, static_cast<std::size_t>(length), "second.txt");
        return 1;
    };
    f = io_ask_open_file("store as", name, 1, "w", "out_key");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // The log covers both openings. A single entry proves that the mode 0 opening asked nothing,
    // and the missing " mode" suffix that "w" offers no append choice.
    EXPECT_EQ(forms_.calls, std::vector<std::string>{"output_file: store as writing 1"});
    char loaded[kSettingsTextSize] = "";
    ASSERT_EQ(settings_load("out_key", "%s", loaded), 0);
    EXPECT_STREQ(loaded, "second.txt");

    // Name only: folders made, nothing opened.
    char only[kFileNameSize] = "new/a/b.txt";
    // A result of 1 means a name was obtained; the cancelled request in the next test gives 0.
    EXPECT_EQ(io_ask_file_name("t", only, 0, nullptr), 1);
    EXPECT_TRUE(std::filesystem::is_directory(dir_.file("new/a")));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("new/a/b.txt")));
}

// Both outcomes give a null file, and the log tells them apart: Cancel is the user's decision and
// stays silent, while a file that cannot be opened is reported with its name and access.
TEST_F(DumpLibTest, ReadingAsksForANameToReadAndCancelAndFailureGiveNull) {
    // The file exists, so the null result below can come from the cancelled form alone.
    dir_.write("in.txt", "x");
    char name[kFileNameSize] = "in.txt";
    // Cancel: null and no message.
    EXPECT_EQ(io_ask_open_file("read", name, 1, "r", nullptr), nullptr);
    EXPECT_EQ(forms_.calls, std::vector<std::string>{"output_file: read writing 0"});
    EXPECT_EQ(log_text().find("could not be opened"), std::string::npos);
    EXPECT_EQ(io_ask_file_name("read", name, 1, nullptr), 0);

    char missing[kFileNameSize] = "none.txt";
    EXPECT_EQ(io_ask_open_file("read", missing, 0, "r", nullptr), nullptr);
    EXPECT_NE(log_text().find("none.txt could not be opened for r access"), std::string::npos);
}

// Access "aw" leaves the choice between append and overwrite to the form. The last answer becomes
// the next preset, so the two openings depend on their order.
TEST_F(DumpLibTest, AppendOrOverwriteIsAskedAndRemembered) {
    const std::string path = dir_.write("log.txt", "old\n");
    // Starts at a value that is neither append nor overwrite, so a form that was not called would
    // fail the check on the mode.
    int seen_mode = -1;
    forms_.output_file = [&](char*, int, int* exists_mode, int writing) {
        EXPECT_EQ(writing, 1);
        seen_mode = *exists_mode;
        *exists_mode = 1;  // overwrite
        return 1;
    };
    char name[kFileNameSize] = "log.txt";
    std::FILE* f = io_ask_open_file("t", name, 1, "aw", nullptr);
    ASSERT_NE(f, nullptr);
    std::fputs("new\n", f);
    std::fclose(f);
    EXPECT_EQ(seen_mode, 0);  // append preset at first
    // Overwriting dropped "old\n"; the second opening then appends, which gives "new\nmore\n"
    // further down.
    EXPECT_EQ(read_file(path), "new\n");

    forms_.output_file = [&](char*, int, int* exists_mode, int) {
        seen_mode = *exists_mode;
        *exists_mode = 0;  // append
        return 1;
    };
    f = io_ask_open_file("t", name, 1, "aw", nullptr);
    ASSERT_NE(f, nullptr);
    std::fputs("more\n", f);
    std::fclose(f);
    EXPECT_EQ(seen_mode, 1);  // overwrite preselected from the last answer
    EXPECT_EQ(read_file(path), "new\nmore\n");
}

// The folder is offered for relative names that are to be written. Reading, absolute names and a
// declined offer must leave the name as it was.
TEST_F(DumpLibTest, PreferenceFolderIsOfferedForRelativeNamesToWrite) {
    const std::string pref = dir_.file("P");
    use_preference(pref, 1, 1);
    // Made so that the opening for reading succeeds in the current folder, without the preference
    // folder.
    dir_.write("x.txt", "");
    const std::string question =
        "yes_no: x.txt is only a relative name\nSuggestion: Add preference folder " + pref + "\nAdd preference folder ?";

    char name[kFileNameSize] = "x.txt";
    std::FILE* f = io_ask_open_file("t", name, 0, "r", nullptr);
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_STREQ(name, "x.txt");
    EXPECT_TRUE(forms_.calls.empty());

    forms_.yes_no = [](const char*) { return 1; };
    f = io_ask_open_file("t", name, 0, "w", nullptr);
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // The caller's buffer is rewritten, so after a yes it holds the full path and not the name
    // that was passed in. The folder P itself is created on the way.
    EXPECT_EQ(std::string(name), pref + "/x.txt");
    ASSERT_EQ(forms_.calls.size(), 1u);
    EXPECT_EQ(forms_.calls[0], question);
    EXPECT_TRUE(std::filesystem::is_regular_file(pref + "/x.txt"));

    forms_.calls.clear();
    forms_.yes_no = [](const char*) { return 0; };
    // The buffer still holds the absolute path from the accepted offer; without this reset the
    // name would not be relative and no question would come.
    std::snprintf(name, sizeof name, "x.txt");
    f = io_ask_open_file("t", name, 0, "w", nullptr);
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_STREQ(name, "x.txt");
    EXPECT_EQ(forms_.calls.size(), 1u);

    // Absolute names are never changed; without asking the folder is added.
    forms_.calls.clear();
    const std::string absolute = dir_.file("abs.txt");
    std::snprintf(name, sizeof name, "%s", absolute.c_str());
    f = io_ask_open_file("t", name, 0, "w", nullptr);
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(std::string(name), absolute);
    // With ask 0 the folder is joined to y.txt with no entry in the call log.
    use_preference(pref, 1, 0);
    std::snprintf(name, sizeof name, "y.txt");
    EXPECT_EQ(io_ask_file_name("t", name, 0, nullptr), 1);
    EXPECT_EQ(std::string(name), pref + "/y.txt");
    EXPECT_TRUE(forms_.calls.empty());
}

// ---------------------------------------------------------------- history

TEST_F(DumpLibTest, HistoryLinesHoldTimePathAndNote) {
    std::filesystem::create_directory(dir_.file("out"));
    // A null note ends the line after the path, while the note below is added as a tab, a blank
    // and the text in parentheses.
    file_history_add("out/x.txt", nullptr);
    file_history_add("/abs/y.txt", "Peak list");
    const std::string text = read_file(file_history_path());
    EXPECT_EQ(file_history_path(), session("file_history"));
    const auto first_end = text.find('\n');
    ASSERT_NE(first_end, std::string::npos);
    const std::string first = text.substr(0, first_end);
    // Runs to the end of the file, newline included, so the comparison below also proves that
    // nothing follows the second entry.
    const std::string second = text.substr(first_end + 1);
    // "Mon 2024-01-01 12:00:00" padded to 28, then a blank.
    ASSERT_GT(first.size(), 29u);
    EXPECT_EQ(first[3], ' ');
    // The time text is 23 characters long. Padding to 28 gives five blanks and the separator a
    // sixth, so columns 23 to 28 are blank and the path starts at column 29.
    EXPECT_EQ(first.substr(23, 6), std::string(6, ' '));
    // A relative path is stored with the current folder in front; the absolute one in the second
    // entry is kept unchanged.
    EXPECT_EQ(first.substr(29), dir_.path() + "/out/x.txt");
    EXPECT_EQ(second.substr(29), "/abs/y.txt\t (Peak list)\n");
}

// Adding to a history this long first drops its older part. The cut has to fall on a line start,
// or the first kept entry would be a fragment.
TEST_F(DumpLibTest, LongHistoryKeepsItsNewerHalf) {
    // 10,000 lines, 600,000 bytes: line k is "%059d\n" of k.
    std::string big;
    for (int k = 1; k <= 10000; ++k) {
        char line[64];
        std::snprintf(line, sizeof line, "%059d\n", k);
        big += line;
    }
    ASSERT_EQ(big.size(), 600000u);
    std::filesystem::create_directories(home_ + "/MO_SESSION");
    dir_.write("home/MO_SESSION/file_history", big);
    file_history_add("/new.txt", nullptr);
    const std::string text = read_file(file_history_path());
    // Lines are 59 digits and a newline, 60 bytes. Dropping 4,097 of them removes 245,820 bytes
    // and leaves 354,180, which are the 5,903 lines from 4,098 to 10,000.
    const std::string kept = big.substr(4097 * 60);
    ASSERT_GT(text.size(), kept.size());
    EXPECT_EQ(text.substr(0, kept.size()), kept);  // from line 4,098 on
    EXPECT_EQ(text.substr(text.size() - 10), " /new.txt\n");
    // The first newline after the kept part is the last byte of the file, so exactly one line was
    // added.
    EXPECT_EQ(text.find('\n', kept.size()), text.size() - 1);  // one new line

    // An unwritable history (a folder in its place) changes nothing silently.
    const std::string log_before = log_text();
    // The file has to go first, because a folder cannot be created under a name that is in use.
    std::filesystem::remove(file_history_path());
    std::filesystem::create_directory(file_history_path());
    file_history_add("/z.txt", nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(file_history_path()));
    EXPECT_EQ(log_text(), log_before);
}

// ---------------------------------------------------------------- locations

TEST_F(DumpLibTest, LocationRoundTripsItsNineLines) {
    DataLocation a;
    // The leading blanks and the "# old" remark are no part of the name: the file written below
    // holds "/data/table.txt".
    io_location_init(&a, "  /data/table.txt # old", "entry", 7, 3, nullptr, 1);
    a.kind = 0;
    a.confirmed = 1;
    a.search = 1;
    // The tab would be kept in memory, but the format has one value per line and the written text
    // shows it as a blank.
    std::snprintf(a.search_start, sizeof a.search_start, "/data/*\tx");
    std::snprintf(a.folder_name, sizeof a.folder_name, "/data");
    ASSERT_EQ(io_location_write(&a, "bucket_IO"), 0);
    // The order is kind, file, entry, confirmed, folder, entry key, second key, search and search
    // start. The reader relies on position, since the lines carry no names.
    EXPECT_EQ(read_file(session("bucket_IO")), "0\n/data/table.txt\nentry\n1\n/data\n7\n3\n1\n/data/* x\n");

    DataLocation b;
    ASSERT_EQ(io_location_read(&b, "bucket_IO"), 0);
    EXPECT_STREQ(b.file_name, "/data/table.txt");
    EXPECT_STREQ(b.entry_name, "entry");
    EXPECT_EQ(b.confirmed, 1);
    EXPECT_STREQ(b.folder_name, "/data");
    EXPECT_EQ(b.entry_key, 7);
    EXPECT_EQ(b.second_key, 3);
    EXPECT_EQ(b.search, 1);
    EXPECT_STREQ(b.search_start, "/data/* x");
    // Compares addresses, not text: with kind 0 the current pointers must refer to the fields of b
    // itself.
    EXPECT_EQ(b.current_file, b.file_name);
    EXPECT_EQ(b.current_folder, b.folder_name);
}

TEST_F(DumpLibTest, ShortMissingAndRefusedLocationFiles) {
    std::filesystem::create_directories(home_ + "/MO_SESSION");
    // Only the first three values are present; the remaining six must come out as the defaults
    // checked below, such as entry key 1 and search start "*".
    dir_.write("home/MO_SESSION/short", "1\nf.txt\nname more\n");
    DataLocation l;
    ASSERT_EQ(io_location_read(&l, "short"), 0);
    EXPECT_EQ(l.kind, 1);
    EXPECT_STREQ(l.file_name, "f.txt");
    EXPECT_STREQ(l.entry_name, "name");  // one word
    EXPECT_EQ(l.confirmed, 0);
    EXPECT_STREQ(l.folder_name, "");
    EXPECT_EQ(l.entry_key, 1);
    EXPECT_EQ(l.second_key, 0);
    EXPECT_EQ(l.search, 0);
    EXPECT_STREQ(l.search_start, "*");

    DataLocation m;
    // Put in beforehand to show that a failed read still resets the record instead of leaving old
    // values in it.
    std::snprintf(m.file_name, sizeof m.file_name, "keep");
    EXPECT_EQ(io_location_read(&m, "missing"), -1);
    EXPECT_STREQ(m.file_name, "");
    EXPECT_STREQ(m.search_start, "*");
    EXPECT_EQ(m.entry_key, 1);

    // A name longer than its field is refused, not cut.
    dir_.write("home/MO_SESSION/long", "0\n" + std::string(200, 'a') + "\n");
    EXPECT_EQ(io_location_read(&m, "long"), -1);
    EXPECT_STREQ(m.file_name, "");

    // Keys and cache names that would leave the session folder.
    for (const char* key : {"../escape", "/tmp/abs", "a/b", ".."}) {
        // Both the writer and the renaming function must refuse these names, and a refused name
        // leaves no cache path behind.
        EXPECT_EQ(io_location_write(&l, key), -1) << key;
        EXPECT_EQ(io_location_set_name(&l, key), -1) << key;
        EXPECT_STREQ(l.cache_path, "") << key;
    }
    // Taken from the session folder, "../escape" would end up here, one level higher.
    EXPECT_FALSE(std::filesystem::exists(home_ + "/escape"));
}

// The current pointers refer to the file and folder names for kind 0 and to the two cache paths
// for kind 1. They have to stay inside their own record through renaming and copying.
TEST_F(DumpLibTest, CopiesAndRenamesPointIntoTheirOwnRecordByKind) {
    DataLocation a;
    io_location_init(&a, "/f", "entry", 1, 0, "cache", 1);
    EXPECT_EQ(std::string(a.cache_path), session("cache"));
    EXPECT_STREQ(a.cache_copy, a.cache_path);
    a.kind = 1;
    // With a null name the entry name serves as the name of the cache file.
    ASSERT_EQ(io_location_set_name(&a, nullptr), 0);
    EXPECT_EQ(std::string(a.cache_path), session("entry"));
    EXPECT_EQ(a.current_file, a.cache_path);
    EXPECT_EQ(a.current_folder, a.cache_copy);

    DataLocation b;
    io_location_copy(&b, &a);
    // The addresses must be those of b; the text comparison two lines on would also pass if b
    // still pointed into a.
    EXPECT_EQ(b.current_file, b.cache_path);
    EXPECT_EQ(b.current_folder, b.cache_copy);
    EXPECT_STREQ(b.current_file, a.current_file);
    b.kind = 0;
    io_location_set_name(&b, "other");
    EXPECT_EQ(b.current_file, b.file_name);
    EXPECT_EQ(b.current_folder, b.folder_name);
    const DataLocation c = b;  // plain copies re-point too
    EXPECT_EQ(c.current_file, c.file_name);
}

// A no to overwriting leads on to a form for another target: a line form for a folder, the
// file-name form for a file. Cancelling that form gives -1 and leaves a fresh record unconfirmed.
TEST_F(DumpLibTest, OverwritingAnExistingFolderOrFileIsConfirmed) {
    const std::string folder = dir_.file("models");
    std::filesystem::create_directory(folder);
    DataLocation l;
    io_location_init(&l, folder.c_str(), nullptr, 1, 0, nullptr, 2);

    // no, then Cancel of the folder form.
    EXPECT_EQ(io_confirm_overwrite(&l, 0, nullptr, nullptr, nullptr, "edit model folder", nullptr, nullptr), -1);
    EXPECT_EQ(forms_.calls, (std::vector<std::string>{
                                "yes_no: " + folder + " already exists\ndo you want to overwrite ?",
                                "line: folder |edit model folder|30"}));
    EXPECT_EQ(l.confirmed, 0);

    forms_.calls.clear();
    forms_.line = [](char* f, int, const char*, std::size_t size) {
        std::snprintf(f, size, "/elsewhere");
        return 1;
    };
    EXPECT_EQ(io_confirm_overwrite(&l, 0, nullptr, nullptr, nullptr, "t", nullptr, nullptr), 0);
    EXPECT_STREQ(l.folder_name, "/elsewhere");
    EXPECT_EQ(l.confirmed, 1);

    // A file target goes through the file-name form; yes confirms at once.
    const std::string file = dir_.write("table.txt", "x");
    DataLocation f;
    io_location_init(&f, file.c_str(), nullptr, 1, 0, nullptr, 1);
    forms_.calls.clear();
    forms_.yes_no = [](const char*) { return 1; };
    EXPECT_EQ(io_confirm_overwrite(&f, 0, nullptr, nullptr, nullptr, "t", nullptr, nullptr), 0);
    EXPECT_EQ(f.confirmed, 1);
    EXPECT_EQ(forms_.calls.size(), 1u);
    // Back to a no by default. The file form has no answer either, so the call ends in Cancel,
    // although f was confirmed by the call before.
    forms_.yes_no = nullptr;
    forms_.calls.clear();
    EXPECT_EQ(io_confirm_overwrite(&f, 0, nullptr, nullptr, nullptr, "t", nullptr, nullptr), -1);
    EXPECT_EQ(forms_.calls.back(), "output_file: t writing 1");
}

TEST_F(DumpLibTest, FolderAndFileNameAreJoinedWithASeparator) {
    const std::string out = dir_.file("out");
    std::filesystem::create_directory(out);
    // A decoy: joining "out" and "x.txt" without a separator would find this file and change
    // file_name in the first call below.
    dir_.write("outx.txt", "wrong");
    DataLocation l;
    io_location_init(&l, nullptr, nullptr, 1, 0, nullptr, 2);
    std::snprintf(l.folder_name, sizeof l.folder_name, "%s", out.c_str());
    std::snprintf(l.file_name, sizeof l.file_name, "unchanged");
    EXPECT_EQ(io_confirm_overwrite(&l, 1, "x.txt", nullptr, nullptr, "t", nullptr, nullptr), 0);
    EXPECT_STREQ(l.file_name, "unchanged");  // out/x.txt does not exist
    dir_.write("out/x.txt", "right");
    EXPECT_EQ(io_confirm_overwrite(&l, 1, "x.txt", nullptr, nullptr, "t", nullptr, nullptr), 0);
    EXPECT_EQ(std::string(l.file_name), out + "/x.txt");
    // A folder that already ends in a slash must not get a second one.
    std::snprintf(l.folder_name, sizeof l.folder_name, "%s/", out.c_str());
    EXPECT_EQ(io_confirm_overwrite(&l, 1, "x.txt", nullptr, nullptr, "t", nullptr, nullptr), 0);
    EXPECT_EQ(std::string(l.file_name), out + "/x.txt");
}

TEST_F(DumpLibTest, ReadingWithAPlainSearchStartTakesItAsTheFolder) {
    DataLocation l;
    io_location_init(&l, nullptr, nullptr, 1, 0, nullptr, 2);
    l.search = 1;
    // There is no wildcard in this text, so it can be used directly as the folder; no form or
    // search is needed.
    std::snprintf(l.search_start, sizeof l.search_start, "/data/models");
    EXPECT_EQ(io_confirm_overwrite(&l, 1, "m.txt", nullptr, nullptr, "t", nullptr, nullptr), 0);
    EXPECT_STREQ(l.folder_name, "/data/models");
    EXPECT_STREQ(l.file_name, "/data/models/m.txt");
    EXPECT_TRUE(forms_.calls.empty());
}

// For kind 1 the target is a database entry, so the question names the entry and a no leads to the
// form for a new description.
TEST_F(DumpLibTest, DatabaseLocationsAskBeforeOverwritingAnEntry) {
    DataLocation l;
    io_location_init(&l, nullptr, "my entry", 5, 0, nullptr, 1);
    l.kind = 1;
    forms_.text = [](const char*, const char*, const char* def, char* out, int) {
        EXPECT_STREQ(def, "my entry");
        // The form is given a width of 64, so 65 leaves room for the terminating zero.
        std::snprintf(out, 65, "renamed");
        return 1;
    };
    EXPECT_EQ(io_confirm_overwrite(&l, 0, nullptr, "table", "key", "t", "cachefile", nullptr), 0);
    // The renamed entry no longer carries key 5, the key of the entry that was not to be
    // overwritten.
    EXPECT_EQ(l.entry_key, 0);
    EXPECT_EQ(l.confirmed, 1);
    EXPECT_STREQ(l.entry_name, "renamed");
    EXPECT_EQ(std::string(l.cache_path), session("cachefile"));
    EXPECT_EQ(l.current_file, l.cache_path);
    EXPECT_EQ(forms_.calls, (std::vector<std::string>{
                                "yes_no: my entry already exists in data base\nDo you want to overwrite ?",
                                "text: description|Update description|64"}));
    forms_.text = nullptr;
    // Still 1 from the accepted rename; cleared so that the check after the cancelled form means
    // something.
    l.confirmed = 0;
    EXPECT_EQ(io_confirm_overwrite(&l, 0, nullptr, "table", "key", "t", nullptr, nullptr), -1);
    EXPECT_EQ(l.confirmed, 0);
    // Reading confirms without a question.
    forms_.calls.clear();
    EXPECT_EQ(io_confirm_overwrite(&l, 1, nullptr, "table", "key", "t", nullptr, nullptr), 0);
    EXPECT_EQ(l.confirmed, 1);
    EXPECT_TRUE(forms_.calls.empty());
}

TEST_F(DumpLibTest, DeleteFileRemovesIt) {
    const std::string f = dir_.write("peaks", "x");
    EXPECT_EQ(io_delete_file(nullptr, f.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(f));
    // Deleting the same path again reports -1, since the file is already gone.
    EXPECT_EQ(io_delete_file(nullptr, f.c_str()), -1);
}

// ---------------------------------------------------------------- choosing

std::vector<std::string> g_found;
// Holds the arguments of the last search as "start|name", with "(null)" for a missing name, so a
// test can check what the chooser passed on.
std::string g_search_args;
// Appends the prepared candidates in their given order, leaving any sorting to the chooser, and
// returns their number.
int fake_search(const char* start, const char* name, std::vector<std::string>& out) {
    g_search_args = std::string(start) + "|" + (name ? name : "(null)");
    out.insert(out.end(), g_found.begin(), g_found.end());
    return static_cast<int>(g_found.size());
}

class ChooseFileTest : public vexa_test::GuiTest {};

TEST_F(ChooseFileTest, CandidatesAreSortedAndTheChoiceIsCutAtSemicolon) {
    // Deliberately out of order, so that the line clicked below shows whether the list was sorted.
    g_found = {"/b/two;x", "/a/one;y", "/c/three"};
    DataLocation l;
    io_location_init(&l, nullptr, nullptr, 1, 0, nullptr, 2);
    std::snprintf(l.search_start, sizeof l.search_start, "/start");
    plat::script_push({plat::step_run([](const plat::ScriptContext& c) { EXPECT_EQ(c.title, "pick folder"); }),
                       plat::step_click_line(1), plat::step_click("OK")});
    ASSERT_EQ(io_location_choose_file(&l, nullptr, "pick folder", fake_search), 0);
    EXPECT_EQ(g_search_args, "/start|(null)");
    EXPECT_STREQ(l.folder_name, "/b/two");  // sorted: /a/one;y, /b/two;x, /c/three
    EXPECT_STREQ(l.file_name, "/b/two");

    plat::script_push(plat::step_click("Cancel"));
    EXPECT_EQ(io_location_choose_file(&l, nullptr, "pick folder", fake_search), -1);
    // With no candidates the result is -1 at once; no step is queued because no dialog is
    // expected.
    g_found.clear();
    EXPECT_EQ(io_location_choose_file(&l, nullptr, "pick folder", fake_search), -1);
}

TEST_F(ChooseFileTest, FilesFoundByNameGiveTheirFolders) {
    dir_.write("z/model.txt", "");
    dir_.write("a/model.txt", "");
    DataLocation l;
    io_location_init(&l, nullptr, nullptr, 1, 0, nullptr, 2);
    std::snprintf(l.search_start, sizeof l.search_start, "%s", dir_.path().c_str());
    plat::script_push({plat::step_click_line(1), plat::step_click("OK")});
    ASSERT_EQ(io_location_choose_file(&l, "model.txt", "t", nullptr), 0);
    // The folder is the found path without its last part, while file_name keeps the whole path.
    EXPECT_EQ(std::string(l.folder_name), dir_.file("z"));
    EXPECT_EQ(std::string(l.file_name), dir_.file("z/model.txt"));
}

}  // namespace
