#include "buckets/bucket_pars.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "bucket_fixture.h"
#include "buckets/bucket_table.h"
#include "common/temp_dir.h"
#include "platform/script_queue.h"
#include "toolkit/settings_store.h"

namespace {

using bucket_test::BucketTest;
using vexa_test::read_file;

enum Kind { k1d, k2d, kLcms, kHplc };

// A table of two spectra with the parameters of one kind of table.
std::unique_ptr<BucketTable> kind_table(Kind kind) {
    auto t = bucket_table_new();
    t->nSpectra = 2;
    t->nBuckets = 12;
    EXPECT_EQ(bucket_table_alloc_arrays(t.get()), 0);
    BucketParams& b = *t->b;
    b.byteOrder = 0;
    b.dataSource = 1;
    b.format = 2;
    b.delimiter = ' ';
    b.scaleMode = 2;
    b.multiplier = 0.5f;
    b.integrationMode = 1;
    b.calibration = 1;
    b.calib[0] = 0.25f;
    b.baselineStop[1] = 0.75f;
    b.normRegion[0] = 9.0f;
    b.normRegion[1] = 8.0f;
    const char* paths[2] = {"/data/s1/10/pdata/1/1r", "/data/s2/10/pdata/1/1r"};
    switch (kind) {
        case k1d:
            b.dimension = 1;
            b.dataType = 64;
            b.from[0] = 10.0f;
            b.to[0] = 0.5f;
            b.height = 0.04f;
            b.nExclusions = 1;
            b.exclusions[0][0] = 5.0f;
            b.exclusions[0][1] = 4.5f;
            b.patScale = 1;
            break;
        case k2d:
            b.dimension = 2;
            b.dataType = 64;
            b.from[0] = 9.0f;
            b.to[0] = 1.0f;
            b.from[1] = 8.0f;
            b.to[1] = 2.0f;
            b.height = 0.2f;
            b.width = 0.1f;
            b.gap = 1;
            b.triangle = 2;
            b.nExclusions = 2;
            b.exclusions[1][0] = 5.0f;
            b.exclusions[1][1] = 4.5f;
            b.exclusions[1][2] = 3.0f;
            b.exclusions[1][3] = 2.5f;
            b.normRegion[2] = 7.0f;
            b.normRegion[3] = 6.0f;
            break;
        case kLcms:
            b.dimension = 2;
            b.dataType = 0x100000;
            b.dataSource = 16;
            b.format = 0x1002;
            b.from[0] = 0.0f;
            b.to[0] = 3.0f;
            b.height = 1.0f;
            b.from[1] = 100.0f;
            b.to[1] = 102.0f;
            b.width = 0.5f;
            b.normPeak[1] = 150.5f;
            b.spikeRemoval = 1;
            b.dmass = 0.25;
            b.cleanUp = 1;
            b.deisotoping = 1;
            b.reduction = 1;
            b.trMode = 2;
            b.trMin = 10.0f;
            b.trMax = 1000.0f;
            paths[0] = "/runs/a.d/FAC.xml";
            paths[1] = "/runs/b.d/FAC.xml";
            break;
        case kHplc:
            b.dimension = 1;
            b.dataType = 1024;
            b.dataSource = 2048;
            b.from[0] = 0.0f;
            b.to[0] = 1.2f;
            b.height = 0.1f;
            break;
    }
    for (int s = 0; s < 2; ++s) {
        std::snprintf(t->spectrumPaths[static_cast<std::size_t>(s)], kBucketNameSize, "%s", paths[s]);
        t->attributes->values[2][static_cast<std::size_t>(s)] = 7 + s;
        t->attributes->values[3][static_cast<std::size_t>(s)] = 70 + s;
    }
    return t;
}

DataLocation location_of(const std::string& data_file) {
    DataLocation loc;
    std::snprintf(loc.file_name, sizeof loc.file_name, "%s", data_file.c_str());
    std::filesystem::create_directories(std::filesystem::path(data_file).parent_path());
    return loc;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

bool has_line_starting(const std::string& text, const std::string& start) {
    for (const std::string& l : lines_of(text))
        if (l.rfind(start, 0) == 0) return true;
    return false;
}

// Reads the information file of data_file into a fresh table.
std::unique_ptr<BucketTable> read_back(const std::string& data_file, int* rc) {
    auto t = bucket_table_new();
    t->location = location_of(data_file);
    *rc = read_bucket_pars(t.get());
    return t;
}

TEST_F(BucketTest, WriteReadWriteIsByteIdentical) {
    for (const Kind kind : {k1d, k2d, kLcms, kHplc}) {
        auto t = kind_table(kind);
        const DataLocation first = location_of(dir_.file("a" + std::to_string(kind) + "/bucket_table"));
        ASSERT_EQ(bucket_pars_save(t.get(), &first, 0, 0), 0);
        const std::string text = read_file(std::string(first.file_name) + ".pars");
        int rc = -1;
        auto back = read_back(first.file_name, &rc);
        ASSERT_EQ(rc, 0) << kind;
        EXPECT_EQ(back->parsLoaded, 1);
        EXPECT_EQ(back->nSpectra, 2);
        EXPECT_EQ(back->nBuckets, 12);
        EXPECT_EQ(back->attributes->values[3][1], 71);
        EXPECT_EQ(back->b->dataType, t->b->dataType);
        const DataLocation second = location_of(dir_.file("b" + std::to_string(kind) + "/bucket_table"));
        ASSERT_EQ(bucket_pars_save(back.get(), &second, 0, 0), 0);
        EXPECT_EQ(read_file(std::string(second.file_name) + ".pars"), text) << kind;

        EXPECT_EQ(text.find('\r'), std::string::npos);
        const bool two = kind == k2d || kind == kLcms;
        for (const char* key : {"bottom ", "top    ", "height ", "gap ", "triangle "})
            EXPECT_EQ(has_line_starting(text, key), two) << kind << " " << key;
        EXPECT_EQ(has_line_starting(text, "CALIBRATION"), kind != kHplc);
        EXPECT_EQ(has_line_starting(text, "MSPARAMETER"), kind == kLcms);
        EXPECT_EQ(has_line_starting(text, "PATTERN"), kind == k1d || kind == k2d);

        std::int32_t type = -1, dim = -1, format = -1, source = -1;
        ASSERT_EQ(bucket_pars_read_kind(&first, &type, &dim, &format, &source), 0);
        EXPECT_EQ(type, t->b->dataType);
        EXPECT_EQ(dim, t->b->dimension);
        EXPECT_EQ(format, t->b->format);
        EXPECT_EQ(source, kind == kLcms ? 2 : 0);
    }
}

TEST_F(BucketTest, LineFormatsAndReadBackRules) {
    auto t = kind_table(k1d);
    t->b->delimiter = ';';
    std::snprintf(t->spectrumPaths[1], kBucketNameSize, "%s", "C:\\data\\s2\\1r");
    const DataLocation loc = location_of(dir_.file("t/bucket_table"));
    ASSERT_EQ(bucket_pars_save(t.get(), &loc, 0, 0), 0);
    std::string text = read_file(std::string(loc.file_name) + ".pars");
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[0], "$##021009");
    EXPECT_EQ(lines[1], "#VEXA3.5 bucket information file");
    EXPECT_EQ(lines[2], "# --> do not edit this file <--");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "dimension=1");
    EXPECT_NE(text.find("\nSCALE\nscale mode =2\nmulitplier =0.500000\nEND\n"), std::string::npos);
    EXPECT_NE(text.find("\nnumber of exclusions =1\nexclusion 1 =5.000000, 4.500000\nEND\n"), std::string::npos);
    EXPECT_NE(text.find("\ndelimiter =;\n"), std::string::npos);
    EXPECT_NE(text.find("\n\"/data/s1/10/pdata/1/1r\" initialID=7 userDefID=70\n"), std::string::npos);

    // The second spectrum line without ids, with CR LF line ends.
    const std::size_t at = text.find("\"C:\\data");
    const std::size_t end = text.find('\n', at);
    text.replace(at, end - at, "\"C:\\data\\s2\\1r\"\r");
    dir_.write("t/bucket_table.pars", text);
    int rc = -1;
    auto back = read_back(loc.file_name, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(back->b->delimiter, ' ');
    EXPECT_EQ(back->b->multiplier, 0.5f);
    EXPECT_STREQ(back->spectrumPaths[1], "C:/data/s2/1r");
    EXPECT_EQ(back->attributes->values[2][1], 0);
    EXPECT_EQ(back->attributes->values[3][1], 0);
    EXPECT_EQ(back->attributes->usedValues[2][0], 7);
    EXPECT_EQ(back->b->nExclusions, 1);
    EXPECT_EQ(back->b->exclusions[0][1], 4.5f);
    EXPECT_EQ(back->b->nBuckets1, 238);
    EXPECT_EQ(back->b->uniqueNormPeak, -1);
    EXPECT_STREQ(back->b->unitName1, "ppm");
    EXPECT_EQ(back->descriptors.size(), 12u);
}

TEST_F(BucketTest, FailedWriteKeepsTheOldFile) {
    auto t = kind_table(k2d);
    const DataLocation loc = location_of(dir_.file("w/bucket_table"));
    ASSERT_EQ(bucket_pars_save(t.get(), &loc, 0, 0), 0);
    const std::string old = read_file(std::string(loc.file_name) + ".pars");
    t->nSpectra = 0;  // a different file, written where no file can be made
    const DataLocation nowhere = location_of(dir_.file("missing/deeper/bucket_table"));
    std::filesystem::remove_all(dir_.file("missing"));
    EXPECT_EQ(bucket_pars_save(t.get(), &nowhere, 0, 0), -1);
    EXPECT_TRUE(shown_with("Can't open or create this file."));
    // A write cut short by the file size limit leaves the old file as it was.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 200;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int rc = bucket_pars_save(t.get(), &loc, 0, 0);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(read_file(std::string(loc.file_name) + ".pars"), old);
}

TEST_F(BucketTest, UsedSpectraOnly) {
    auto t = kind_table(k2d);
    t->usedSpectrumIndex[1] = 2;
    t->nUsedSpectra = 1;
    const DataLocation loc = location_of(dir_.file("u/bucket_table"));
    ASSERT_EQ(bucket_pars_save(t.get(), &loc, 1, 1), 0);
    const std::string text = read_file(std::string(loc.file_name) + ".pars");
    EXPECT_NE(text.find("\nnumber of buckets    =12\n"), std::string::npos);
    EXPECT_NE(text.find("\nnumber of spectra =1\n\"/data/s2/10/pdata/1/1r\" initialID=8 userDefID=71\nEND\n"),
              std::string::npos);
    EXPECT_EQ(text.find("/data/s1/"), std::string::npos);
    EXPECT_EQ(t->nUsedSpectra, 1);
    // The descriptors went beside it.
    EXPECT_TRUE(std::filesystem::exists(dir_.file("u/bucket_description")));
}

TEST_F(BucketTest, LcmsFolderAsksOncePerTable) {
    auto t = kind_table(kLcms);
    t->b->dataSource = 1;
    for (int s = 0; s < 2; ++s) {
        const std::string run = dir_.file("run" + std::to_string(s) + ".d");
        std::filesystem::create_directories(run);
        dir_.write("run" + std::to_string(s) + ".d/FAC.xml", "<?xml version=\"1.0\"?><Miravex Results>\n</x>\n");
        dir_.write("run" + std::to_string(s) + ".d/Analysis.ascii", "1 2 3\n");
        std::snprintf(t->spectrumPaths[static_cast<std::size_t>(s)], kBucketNameSize, "%s", run.c_str());
    }
    const DataLocation loc = location_of(dir_.file("lc/bucket_table"));
    ASSERT_EQ(bucket_pars_save(t.get(), &loc, 0, 0), 0);
    int questions = 0;
    const auto ask = [&questions](const plat::ScriptContext&) { ++questions; };
    plat::script_push({plat::step_run(ask), plat::step_click("Analysis.ascii file   "), plat::step_click("OK")});
    int rc = -1;
    auto back = read_back(loc.file_name, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(back->msSource, 1);
    EXPECT_EQ(std::string(back->spectrumPaths[0]), dir_.file("run0.d/Analysis.ascii"));
    EXPECT_EQ(std::string(back->spectrumPaths[1]), dir_.file("run1.d/Analysis.ascii"));
    int source = -1;
    double threshold = 0.0;
    ASSERT_EQ(settings_load("statistics_dsp_source", "%d %F", &source, &threshold), 0);
    EXPECT_EQ(source, 1);
    EXPECT_EQ(questions, 1);
    // A second table asks again, once; Cancel keeps the remembered choice.
    plat::script_push({plat::step_run(ask), plat::step_click("Cancel")});
    back = read_back(loc.file_name, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(std::string(back->spectrumPaths[1]), dir_.file("run1.d/Analysis.ascii"));
}

TEST_F(BucketTest, RecognisingInformationFiles) {
    const std::string data = dir_.write("x/bucket_table", "1 2\n");
    EXPECT_EQ(is_bucket_pars_file(data.c_str()), 0);  // no information file
    dir_.write("x/bucket_table.pars", "$##021009\nrest\n");
    EXPECT_EQ(is_bucket_pars_file(data.c_str()), 1);
    dir_.write("x/bucket_table.pars", std::string(54, ' ') + "$##021009\n");
    EXPECT_EQ(is_bucket_pars_file(data.c_str()), 1);
    dir_.write("x/bucket_table.pars", std::string(56, ' ') + "$##021009\n");
    EXPECT_EQ(is_bucket_pars_file(data.c_str()), 0);  // beyond the first 64 characters
    dir_.write("x/bucket_table.pars", "$##021010\n");
    EXPECT_EQ(is_bucket_pars_file(data.c_str()), 0);
    EXPECT_EQ(is_bucket_pars_file(dir_.file("x/none").c_str()), 0);
    EXPECT_EQ(is_bucket_pars_file(nullptr), 0);
}

TEST_F(BucketTest, SectionsInAnotherOrder) {
    auto t = kind_table(k2d);
    const DataLocation loc = location_of(dir_.file("o/bucket_table"));
    ASSERT_EQ(bucket_pars_save(t.get(), &loc, 0, 0), 0);
    const std::string text = read_file(std::string(loc.file_name) + ".pars");
    // SCALE moved behind FILE; a section after the spectra is not read.
    std::string moved = text;
    const std::string scale = "\nSCALE\nscale mode =2\nmulitplier =0.500000\nEND\n";
    moved.erase(moved.find(scale), scale.size());
    const std::size_t file_end = moved.find("\nEND\n", moved.find("\nFILE\n")) + 5;
    moved.insert(file_end, scale);
    ASSERT_NE(moved, text);
    moved += "\nINTEGRATION\nmode      =3\nEND\n";
    dir_.write("o/bucket_table.pars", moved);
    int rc = -1;
    auto back = read_back(loc.file_name, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(back->b->integrationMode, 1);
    const DataLocation again = location_of(dir_.file("o2/bucket_table"));
    ASSERT_EQ(bucket_pars_save(back.get(), &again, 0, 0), 0);
    EXPECT_EQ(read_file(std::string(again.file_name) + ".pars"), text);
}

TEST_F(BucketTest, BadInformationFiles) {
    auto t = kind_table(k1d);
    t->location = location_of(dir_.file("bad/bucket_table"));
    dir_.write("bad/bucket_table.pars", "$##021010-extra\ndimension=1\n");
    EXPECT_EQ(read_bucket_pars(t.get()), -1);
    ASSERT_EQ(texts().size(), 1u);
    EXPECT_EQ(texts()[0], dir_.file("bad/bucket_table.pars") +
                              "\nunknown format in line 1 ($##021010-...)\nunable to continue");
    EXPECT_EQ(t->nSpectra, 2);
    EXPECT_STREQ(t->spectrumPaths[0], "/data/s1/10/pdata/1/1r");
    EXPECT_EQ(t->attributes->values[2][1], 8);
    ASSERT_TRUE(t->b);
    EXPECT_EQ(t->b->dimension, 0);  // a new, zeroed record
    dir_.write("bad/bucket_table.pars", "");
    EXPECT_EQ(read_bucket_pars(t.get()), -1);
    EXPECT_NE(texts().back().find("unknown format in line 1 ()"), std::string::npos);

    // A folder named as the data file: no information file, no message.
    t->location = location_of(dir_.file("bad"));
    const auto shown = texts().size();
    EXPECT_EQ(read_bucket_pars(t.get()), -1);
    EXPECT_EQ(texts().size(), shown);

    // Files cut inside a section and inside the spectrum list.
    auto good = kind_table(k1d);
    const DataLocation loc = location_of(dir_.file("cut/bucket_table"));
    ASSERT_EQ(bucket_pars_save(good.get(), &loc, 0, 0), 0);
    const std::string text = read_file(std::string(loc.file_name) + ".pars");
    for (const std::string& cut : {text.substr(0, text.find("right  =")),
                                   text.substr(0, text.find("\"/data/s2")),
                                   text.substr(0, text.find("\nSPECTRA"))}) {
        dir_.write("cut/bucket_table.pars", cut);
        int rc = 0;
        auto back = read_back(loc.file_name, &rc);
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(back->nSpectra, 0);
        EXPECT_EQ(back->nBuckets, 0);
        EXPECT_TRUE(back->pathBlock.empty() && back->data.empty());
    }
    EXPECT_EQ(texts().size(), shown);
}

}  // namespace
