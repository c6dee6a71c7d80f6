// The weights file of absolute quantification: written for unnumbered
// spectra, read back, its format errors, and spectra it does not list.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "profiling/MvRun.h"
#include "profiling/MvState.h"
#include "profiling/MvWeights.h"
#include "profiling/mv_run_fixture.h"
#include "toolkit/l_msg_lib.h"

namespace {

using mv_run_test::MvRunTest;

// Holds a prepared run whose state points at weights.txt in the test folder. The tests differ in
// how that file comes to exist: written by mv_weights_write or laid down by hand. They then check
// what reading it does to s_.
class MvWeightsTest : public MvRunTest {
protected:
    void SetUp() override {
        MvRunTest::SetUp();
        // The written file carries the time in its first line, so a fixed time lets the whole text
        // be compared.
        time_string_override("Thu 2026-12-17 00:00:00");
        s_ = mv_window_state_set(viewer_.get(), std::make_unique<ProfilingState>());
        spectra_ = write_mixtures();
        prepare(s_, spectra_, write_kb());
        std::snprintf(s_->weights_file, sizeof s_->weights_file, "%s", dir_.file("weights.txt").c_str());
        s_->quantification_type = 3;
    }
    void TearDown() override {
        // The override was set through a free function and outlives the fixture object unless it
        // is lifted here.
        time_string_override(nullptr);
        MvRunTest::TearDown();
    }
    // Builds one expected entry. pos is the number printed after POS= and i the zero-based index
    // into spectra_; they are separate so that a valid file name can be paired with a wrong
    // number.
    std::string line(int pos, int i, double sample, double reference) const {
        char text[512];
        std::snprintf(text, sizeof text, "POS=%d FILE=\"%s\" WEIGHT_SAMPLE=%f WEIGHT_REF=%f\n", pos,
                      spectra_[static_cast<std::size_t>(i)].c_str(), sample, reference);
        return text;
    }
    // A file that cannot be opened gives an empty string, so the comparison fails rather than the
    // read.
    std::string read(const std::string& path) const {
        std::ifstream in(path);
        std::stringstream t;
        t << in.rdbuf();
        return t.str();
    }
    // Not owned here: the unique_ptr was handed to mv_window_state_set, so the fixture must not
    // delete it.
    ProfilingState* s_ = nullptr;
    std::vector<std::string> spectra_;
};

TEST_F(MvWeightsTest, UnnumberedSpectraAreNumberedAndReadBackEqual) {
    // These values are binary fractions with few decimals, so the six digits of %f lose nothing
    // (0.125 becomes 0.125000) and the exact comparisons below are allowed.
    const double sample[3] = {1.25, 2.5, 0.125}, reference[3] = {0.5, 0.75, 1.0};
    for (int i = 0; i < 3; ++i) {
        s_->sample_weights[i] = sample[i];
        s_->reference_weights[i] = reference[i];
    }
    ASSERT_EQ(mv_weights_write(s_), 0);
    const std::string written = read(s_->weights_file);
    EXPECT_EQ(written, "#created by VEXA version " + std::string(build_date()) + ", Thu 2026-12-17 00:00:00\n#\n" +
                           line(1, 0, 1.25, 0.5) + line(2, 1, 2.5, 0.75) + line(3, 2, 0.125, 1.0));
    // The weight file beside each spectrum.
    EXPECT_EQ(read(spectra_[1] + ".weight"), "weight = 2.500000  weight_standard = 0.750000\n");

    ASSERT_EQ(mv_weights_read(s_), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s_->sample_weights[i], sample[i]);
        EXPECT_EQ(s_->reference_weights[i], reference[i]);
        EXPECT_EQ(s_->positions[i], i + 1);
    }
    // Reading must leave the file as it was written.
    EXPECT_EQ(read(s_->weights_file), written);
}

TEST_F(MvWeightsTest, SpectraTheFileDoesNotListGetNoConcentrations) {
    // Only the second spectrum, and one that is not selected (passed over).
    dir_.write("weights.txt", "# weights\n! comment\nPOS=2 FILE=\"/other/1/pdata/1/1r\" WEIGHT_SAMPLE=9 WEIGHT_REF=9\n" +
                                  line(2, 1, 2.0, 0.5));
    ASSERT_EQ(mv_run(&shell_, s_), 0);
    // A list with gaps is no format error, so the type stays at 3.
    EXPECT_EQ(s_->quantification_type, 3);
    EXPECT_EQ(s_->sample_weights[1], 2.0);
    for (int i : {0, 2}) {
        EXPECT_EQ(s_->sample_weights[i], 0.0);
        EXPECT_EQ(mv_cell(s_, i, 1)->blocks[kQuantArea].concentration, 0.0);
    }
    // The relative amount 1.0 is multiplied by the reference weight and divided by the sample
    // weight, giving 0.25.
    EXPECT_NEAR(mv_cell(s_, 1, 1)->blocks[kQuantArea].concentration, 1.0 * 0.5 / 2.0, 0.01);
    EXPECT_EQ(s_->positions[1], 2);
}

TEST_F(MvWeightsTest, FormatErrorsFallBackToRelativeQuantification) {
    const std::string tail = "\nCan only do relative quantification !";
    struct Case {
        std::string text, message;
    };
    // Three spectra are selected, so POS may run from 1 to 3; 0 and 4 lie just outside. Both
    // entries name a selected spectrum, which leaves the number as the sole error.
    const Case cases[] = {
        {line(0, 0, 1.0, 1.0),
         "Error\nillegal value of macro POS (0)\nweight file and selected spectra don't fit" + tail},
        {line(4, 0, 1.0, 1.0),
         "Error\nillegal value of macro POS (4)\nweight file and selected spectra don't fit" + tail},
        {"POS=1 FILE=/a/1r WEIGHT_SAMPLE=1\n",
         "Error\nweight file has wrong format\nmissing quotes at beginning of file name" + tail},
        {"POS=1 FILE=\"/a/1r WEIGHT_SAMPLE=1\n",
         "Error\nweight file has wrong format\nmissing quotes at end of file name" + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        dir_.write("weights.txt", c.text);
        // The previous case has set the type to 0, so it is put back before the next read.
        s_->quantification_type = 3;
        // The answer to the error message has to be queued before the call that shows it.
        push({ok()});
        EXPECT_EQ(mv_weights_read(s_), -1);
        EXPECT_EQ(shown().back().text, c.message);
        EXPECT_EQ(s_->quantification_type, 0);
    }
}

}  // namespace
