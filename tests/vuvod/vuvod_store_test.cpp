// Storing processed spectra into a spectra base: the contents line of a new
// spectrum and the batch command "write_to_vuvod" through the interpreter.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/cmd_lib.h"
#include "vuvod/vuvod_fixture.h"
#include "vuvod/vuvod_register.h"
#include "vuvod/vuvod_store.h"
#include "data/fb_lib.h"
#include "data/vuvod_records.h"
#include <memory>

namespace {

namespace fs = std::filesystem;

std::string store_read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class StoreTest : public vuvod_test::HomeTest {
protected:
    StoreTest() {
        vuvod_register_services();
        base_ = dir_.file("base");
        fs::create_directories(base_ + "/ref");
    }

    // A processed 1D data set <name>/10/pdata/1/1r with its companions,
    // without the files listed in skip.
    std::string data_set(const std::string& name, const std::vector<std::string>& skip = {}) const {
        const std::string proc = "data/" + name + "/10/pdata/1";
        fs::create_directories(dir_.file(proc));
        for (const char* f : {"1r", "1r.cpr", "procs", "1r.hist", "1r.fb"})
            if (std::find(skip.begin(), skip.end(), f) == skip.end()) dir_.write(proc + "/" + f, std::string(f) + "\n");
        if (std::find(skip.begin(), skip.end(), "acqus") == skip.end())
            dir_.write("data/" + name + "/10/acqus", "##TITLE= acqus\n");
        return dir_.file(proc + "/1r");
    }
    int run(const std::vector<std::string>& args, std::string* out = nullptr) {
        std::vector<std::string> texts = {"prog", "-c", "command=write_to_vuvod"};
        texts.insert(texts.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& t : texts) argv.push_back(t.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        const int code = run_batch_command(static_cast<int>(texts.size()), argv.data());
        const std::string printed = testing::internal::GetCapturedStdout();
        if (out) *out = printed;
        return code;
    }
    std::string contents() const { return store_read_all(base_ + "/vuvod.contents"); }

    std::string base_;
};

TEST_F(StoreTest, ContentsLineGoesAfterTheCompoundsFirstLineOrAtTheEnd) {
    dir_.write("base/vuvod.contents", "./ref/Alanine/1H/1r.cpr\n./ref/Glucose/1H/1r.cpr;KEY_a=1\n"
                                      "./ref/Glucose/13C/1r.cpr\n./ref/Valine/1H/1r.cpr\n");
    ASSERT_EQ(vuvod_contents_insert(base_.c_str(), (base_ + "/ref/Glucose/HSQC/Arr.cpr").c_str(), "Glucose"), 0);
    EXPECT_EQ(contents(), "./ref/Alanine/1H/1r.cpr\n./ref/Glucose/1H/1r.cpr;KEY_a=1\n./ref/Glucose/HSQC/Arr.cpr\n"
                          "./ref/Glucose/13C/1r.cpr\n./ref/Valine/1H/1r.cpr\n");
    // "Glu" is no prefix match of "Glucose": appended at the end.
    ASSERT_EQ(vuvod_contents_insert(base_.c_str(), (base_ + "/ref/Glu/1H/1r.cpr").c_str(), "Glu"), 0);
    EXPECT_EQ(contents().substr(contents().size() - 20), "./ref/Glu/1H/1r.cpr\n");
    EXPECT_EQ(vuvod_contents_insert(base_.c_str(), "/elsewhere/x/1r.cpr", "x"), -1);
}

TEST_F(StoreTest, BatchStoreWritesTheSpectrumOnceAndRefusesToOverwrite) {
    const std::string input = data_set("Glucose");
    const std::vector<std::string> args = {"input_file=" + input, "vuvod_name=" + base_, "compound=Glucose",
                                           "exptype=1H", "overwrite=0"};
    ASSERT_EQ(run(args), 0);
    const std::string stored = base_ + "/ref/Glucose/1H/1r.cpr";
    EXPECT_EQ(store_read_all(stored), "1r.cpr\n");
    EXPECT_TRUE(fs::exists(base_ + "/ref/Glucose/1H/acqus"));
    EXPECT_TRUE(fs::exists(base_ + "/ref/Glucose/1H/1r.hist"));
    EXPECT_NE(contents().find("./ref/Glucose/1H/1r.cpr\n"), std::string::npos) << contents();

    // Again without overwriting: exit 254 and the stored bytes kept.
    dir_.write("data/Glucose/10/pdata/1/1r.cpr", "changed\n");
    std::string printed;
    EXPECT_EQ(static_cast<unsigned char>(run(args, &printed)), 254);
    EXPECT_NE(printed.find("already existed but no overwriting wanted"), std::string::npos) << printed;
    EXPECT_EQ(store_read_all(stored), "1r.cpr\n");
    std::vector<std::string> again = args;
    again.back() = "overwrite=1";
    ASSERT_EQ(run(again), 0);
    EXPECT_EQ(store_read_all(stored), "changed\n");
    EXPECT_EQ(contents(), "./ref/Glucose/1H/1r.cpr\n");
}

TEST_F(StoreTest, AutomaticCompoundNameIsPrinted) {
    const std::string input = data_set("Sucrose");
    std::string printed;
    ASSERT_EQ(run({"input_file=" + input, "vuvod_name=" + base_, "compound=?", "exptype=1H", "overwrite=0"},
                  &printed),
              0);
    EXPECT_NE(printed.find("automatic compound name = Sucrose_10_1\n"), std::string::npos) << printed;
    EXPECT_TRUE(fs::exists(base_ + "/ref/Sucrose_10_1/1H/1r.cpr"));
}

// Every refusal of the backend, called directly on a context.
TEST_F(StoreTest, BatchStoreFailuresSetTheReason) {
    struct Case {
        std::string input, compound, exptype, reason;
        std::vector<std::string> skip;
    };
    const std::string good = data_set("Good");
    const std::string target = base_ + "/ref/";
    const std::vector<Case> cases = {
        {dir_.file("data/Good/10/pdata/1/procs"), "G", "1H", "Dimension of " + dir_.file("data/Good/10/pdata/1/procs") + " not recognized", {}},
        {"", "G", "1H", "", {"1r.cpr"}},
        {good, "../x", "1H", target + "../x/1H contains illegal characters\n (e.g. * is not allowed)", {}},
        {good, "a b", "1H", target + "a b/1H contains illegal characters\n (e.g. * is not allowed)", {}},
        {good, "G", "1?", target + "G/1? contains illegal characters\n (e.g. * is not allowed)", {}},
        {good, "G", "a\\b", target + "G/a\\b contains illegal characters\n (e.g. * is not allowed)", {}},
        {"", "G", "1H", "Can't copy proc pars to " + target + "G/1H", {"1r.hist"}},
        {"", "G", "1H", "Can't copy acqu pars to " + target + "G/1H", {"acqus"}},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.compound + " " + k.exptype + " " + k.reason);
        std::string input = k.input;
        if (input.empty()) input = data_set("Set" + std::to_string(n), k.skip);
        ++n;
        fs::remove_all(target + "G");
        auto c = std::make_unique<BatchContext>();
        std::snprintf(c->input_file, sizeof c->input_file, "%s", input.c_str());
        std::snprintf(c->vuvod_name, sizeof c->vuvod_name, "%s", base_.c_str());
        std::snprintf(c->compound, sizeof c->compound, "%s", k.compound.c_str());
        std::snprintf(c->exptype, sizeof c->exptype, "%s", k.exptype.c_str());
        EXPECT_EQ(batch_write_to_vuvod(c.get()), -1);
        EXPECT_EQ(c->error_code, -1);
        const std::string reason =
            k.reason.empty() ? input + " has not yet been prepared" : k.reason;
        EXPECT_EQ(std::string(c->reason), reason);
    }
    // Nothing was made outside the base, and the refused names made no folder.
    EXPECT_FALSE(fs::exists(dir_.file("x")));
    EXPECT_FALSE(fs::exists(base_ + "/ref/a b"));
    // A missing required file is found before any folder is made.
    EXPECT_FALSE(fs::exists(target + "G"));
}

// The base must be an absolute folder that exists; a relative name made a
// new tree below the working folder.
TEST_F(StoreTest, BatchStoreNeedsAnExistingAbsoluteBase) {
    const std::string input = data_set("Ex1");
    const fs::path work = dir_.file("work");
    fs::create_directories(work);
    const fs::path before = fs::current_path();
    fs::current_path(work);
    struct Case {
        std::string base, printed;
    };
    const Case cases[] = {
        {"My_vuvod", "The specified directory must be an absolute pathname\nMy_vuvod"},
        {dir_.file("missing"), "The VUVOD directory does not exist"},
    };
    for (const Case& c : cases) {
        std::string printed;
        EXPECT_EQ(static_cast<unsigned char>(run({"input_file=" + input, "vuvod_name=" + c.base, "compound=Ex1",
                                                  "exptype=1H", "overwrite=0"},
                                                 &printed)),
                  254)
            << c.base;
        EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
        EXPECT_EQ(printed.find("No error during command execution"), std::string::npos) << printed;
    }
    fs::current_path(before);
    // Only the command protocol is written there.
    for (const auto& e : fs::directory_iterator(work))
        EXPECT_EQ(e.path().filename(), "Vexa.prot") << e.path();
    EXPECT_FALSE(fs::exists(dir_.file("missing")));
}

// A store that fails on a required file leaves no half spectrum: the retry
// works and the next store lists only complete spectra.
TEST_F(StoreTest, FailedBatchStoreLeavesNoHalfSpectrum) {
    const std::string input = data_set("Ex1", {"1r.hist"});
    const std::vector<std::string> args = {"input_file=" + input, "vuvod_name=" + base_, "compound=Ex1",
                                           "exptype=1H", "overwrite=0"};
    std::string printed;
    EXPECT_EQ(static_cast<unsigned char>(run(args, &printed)), 254);
    EXPECT_NE(printed.find("Can't copy proc pars to " + base_ + "/ref/Ex1/1H"), std::string::npos) << printed;
    EXPECT_FALSE(fs::exists(base_ + "/ref/Ex1"));
    dir_.write("data/Ex1/10/pdata/1/1r.hist", "1r.hist\n");
    ASSERT_EQ(run(args), 0);
    EXPECT_TRUE(fs::exists(base_ + "/ref/Ex1/1H/1r.hist"));

    // Overwriting a complete spectrum with an incomplete one keeps the old
    // files byte for byte.
    const std::string stored = store_read_all(base_ + "/ref/Ex1/1H/1r.cpr");
    fs::remove(dir_.file("data/Ex1/10/pdata/1/1r.hist"));
    dir_.write("data/Ex1/10/pdata/1/1r.cpr", "changed\n");
    std::vector<std::string> over = args;
    over.back() = "overwrite=1";
    EXPECT_EQ(static_cast<unsigned char>(run(over)), 254);
    EXPECT_EQ(store_read_all(base_ + "/ref/Ex1/1H/1r.cpr"), stored);
    EXPECT_TRUE(fs::exists(base_ + "/ref/Ex1/1H/1r.hist"));

    // A missing acquisition file leaves nothing either; the next store of
    // another compound lists complete spectra only.
    const std::string no_acqus = data_set("Ex2", {"acqus"});
    printed.clear();
    EXPECT_EQ(static_cast<unsigned char>(run({"input_file=" + no_acqus, "vuvod_name=" + base_, "compound=Ex2",
                                              "exptype=1H", "overwrite=0"},
                                             &printed)),
              254);
    EXPECT_NE(printed.find("Can't copy acqu pars to " + base_ + "/ref/Ex2/1H"), std::string::npos) << printed;
    EXPECT_FALSE(fs::exists(base_ + "/ref/Ex2"));
    ASSERT_EQ(run({"input_file=" + data_set("Ex3"), "vuvod_name=" + base_, "compound=Ex3", "exptype=1H",
                   "overwrite=0"}),
              0);
    EXPECT_EQ(contents().find("Ex2"), std::string::npos) << contents();
    EXPECT_NE(contents().find("./ref/Ex3/1H/1r.cpr"), std::string::npos) << contents();
}

// The files of a folder (name and bytes), sub-folders left out.
std::map<std::string, std::string> folder_files(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.is_regular_file()) files[e.path().filename()] = store_read_all(e.path());
    return files;
}

// Overwriting a stored spectrum when the disk fills up during the copy (a
// file size limit in a child process stands in for the full disk): the old
// spectrum stays whole, and a store stopped half way leaves nothing the
// contents would list.
TEST_F(StoreTest, AnOverwriteThatFailsMidCopyKeepsTheOldSpectrum) {
    const std::string input = data_set("Big");
    std::vector<std::string> args = {"input_file=" + input, "vuvod_name=" + base_, "compound=Big", "exptype=1H",
                                     "overwrite=1"};
    ASSERT_EQ(run(args), 0);
    const std::string folder = base_ + "/ref/Big/1H";
    fs::create_directories(folder + "/extra");
    dir_.write("base/ref/Big/1H/extra/note", "kept\n");
    const auto old_files = folder_files(folder);
    // The new spectrum's histogram no longer fits: 1r.cpr and procs are
    // copied before it fails.
    dir_.write("data/Big/10/pdata/1/1r.cpr", "new\n");
    dir_.write("data/Big/10/pdata/1/1r.hist", std::string(64 * 1024, 'h'));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{8192, 8192};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(run(args) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(folder_files(folder), old_files);
    EXPECT_EQ(store_read_all(folder + "/extra/note"), "kept\n");
    for (const auto& e : fs::directory_iterator(base_ + "/ref/Big"))
        EXPECT_EQ(e.path().filename(), "1H") << "left behind: " << e.path();

    // What a killed store leaves beside the spectrum is not listed, and the
    // next store of that spectrum removes it once it is old.
    const std::string leftover = base_ + "/ref/Big/.1H.vxnew-a1b2c3";
    fs::create_directories(leftover);
    dir_.write("base/ref/Big/.1H.vxnew-a1b2c3/1r.cpr", "half\n");
    fs::last_write_time(leftover, fs::file_time_type::clock::now() - std::chrono::hours(1));
    dir_.write("data/Big/10/pdata/1/1r.hist", "1r.hist\n");
    ASSERT_EQ(run(args), 0);
    EXPECT_EQ(store_read_all(folder + "/1r.cpr"), "new\n");
    EXPECT_EQ(store_read_all(folder + "/extra/note"), "kept\n");
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_EQ(contents(), "./ref/Big/1H/1r.cpr\n");
    fs::create_directories(leftover);
    dir_.write("base/ref/Big/.1H.vxnew-a1b2c3/1r.cpr", "half\n");
    ASSERT_EQ(run({"input_file=" + data_set("Other"), "vuvod_name=" + base_, "compound=Other", "exptype=1H",
                   "overwrite=0"}),
              0);
    EXPECT_EQ(contents().find("vxnew"), std::string::npos) << contents();
}

}  // namespace

namespace {

class PutTest : public StoreTest {
protected:
    std::unique_ptr<VuvodSelection> selection(const std::string& base, const std::string& compound,
                                              const std::string& experiment) const {
        auto s = std::make_unique<VuvodSelection>();
        std::snprintf(s->currentVuvod, sizeof s->currentVuvod, "%s", base.c_str());
        std::snprintf(s->compoundFilter, sizeof s->compoundFilter, "%s", compound.c_str());
        std::snprintf(s->experimentFilter, sizeof s->experimentFilter, "%s", experiment.c_str());
        return s;
    }
    int put(const std::string& input, const std::string& compound, const std::string& experiment,
            const std::string& base = "") {
        auto header = std::make_unique<SpectrumHeader>();
        std::snprintf(header->path, sizeof header->path, "%s", input.c_str());
        header->dim_code = 1;
        auto s = selection(base.empty() ? base_ : base, compound, experiment);
        return vuvod_store_batch(s.get(), header.get(), 0);
    }
};

TEST_F(PutTest, FilesByTheirNamesOrAlternativesAndOneContentsLine) {
    // PROCS only: stored under that name; no peaks file: still stored.
    const std::string input = data_set("Glucose", {"procs"});
    dir_.write("data/Glucose/10/pdata/1/PROCS", "upper\n");
    ASSERT_GT(put(input, "Glucose", "1H"), 0);
    const std::string folder = base_ + "/ref/Glucose/1H/";
    EXPECT_EQ(store_read_all(folder + "PROCS"), "upper\n");
    EXPECT_FALSE(fs::exists(folder + "procs"));
    EXPECT_TRUE(fs::exists(folder + "acqus"));
    EXPECT_EQ(contents(), "./ref/Glucose/1H/1r.cpr\n");
    // Stored again over it (no questions in batch form): no second line.
    ASSERT_GT(put(input, "Glucose", "1H"), 0);
    EXPECT_EQ(contents(), "./ref/Glucose/1H/1r.cpr\n");
    // A second experiment goes right after the compound's first line.
    dir_.write("base/vuvod.contents", "./ref/Glucose/1H/1r.cpr\n./ref/Valine/1H/1r.cpr\n");
    ASSERT_GT(put(input, "Glucose", "13C"), 0);
    EXPECT_EQ(contents(), "./ref/Glucose/1H/1r.cpr\n./ref/Glucose/13C/1r.cpr\n./ref/Valine/1H/1r.cpr\n");
}

TEST_F(PutTest, RefusalsAndIncompleteStores) {
    const std::string input = data_set("Glucose");
    testing::internal::CaptureStdout();
    EXPECT_EQ(put(input, "Glucose", "1?"), -1);
    EXPECT_EQ(put(input, "../x", "1H"), -1);
    EXPECT_EQ(put(input, "Glu cose", "1?"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "invalid experiment type (must not contain wild char)\n"
              "invalid compound name (must not contain wild char)\n"
              "invalid compound and experiment name (must not contain wild char)\n");
    EXPECT_FALSE(fs::exists(dir_.file("x")));
    // A base path that makes the compound folder reach 185 characters.
    const std::string deep = dir_.file(std::string(185 - dir_.path().size() - 1 - 13, 'b'));
    fs::create_directories(deep);
    testing::internal::CaptureStdout();
    EXPECT_EQ(put(input, "Glucose", "1H", deep), -2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "The destination name is too long\n");
    EXPECT_FALSE(fs::exists(deep + "/ref"));
    // One character less is stored.
    const std::string shorter = deep.substr(0, deep.size() - 1);
    fs::create_directories(shorter);
    EXPECT_GT(put(input, "Glucose", "1H", shorter), 0);
    // A missing required spectrum file: -2 and no folder made, so nothing
    // is listed; an existing spectrum keeps its files.
    const std::string no_hist = data_set("NoHist", {"1r.hist"});
    EXPECT_EQ(put(no_hist, "NoHist", "1H"), -2);
    EXPECT_FALSE(fs::exists(base_ + "/ref/NoHist"));
    EXPECT_EQ(contents().find("NoHist"), std::string::npos);
    ASSERT_GT(put(input, "Glucose", "1H"), 0);
    const std::string kept = store_read_all(base_ + "/ref/Glucose/1H/1r.hist");
    fs::remove(dir_.file("data/Glucose/10/pdata/1/1r.hist"));
    EXPECT_EQ(put(input, "Glucose", "1H"), -2);
    EXPECT_EQ(store_read_all(base_ + "/ref/Glucose/1H/1r.hist"), kept);
    // A missing acquisition file is a failure too (the store is incomplete).
    const std::string no_acqus = data_set("NoAcqus", {"acqus"});
    EXPECT_EQ(put(no_acqus, "NoAcqus", "1H"), -2);
    EXPECT_TRUE(fs::exists(base_ + "/ref/NoAcqus/1H/1r.cpr"));
}

}  // namespace
