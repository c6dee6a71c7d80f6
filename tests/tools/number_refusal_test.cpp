// Numbers of text inputs that do not fit the integer they are stored in (or
// are not finite) are refused with a message naming the file, the key and
// the value, before any cast.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "forms/forms_fixture.h"
#include "profiling/KbFile.h"
#include "profiling/kb_compound.h"
#include "patterns/profile_analysis.h"
#include "vuvod/SampleRack.h"
#include "vuvod/SampleRun.h"

namespace {

// Fixture that catches a refusal on either channel a reader may use: a message box, recorded by
// the forms fixture, or the profile console, collected through a sink. A test marks the number of
// boxes before calling a reader, so message() can tell a new box from an old one and otherwise
// falls back to the console text.
class NumberRefusal : public forms_test::FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        // The sink holds this fixture's pointer and appends, so text written in several pieces
        // still adds up to one message.
        profile_set_console_sink([this](std::string_view t) { console_.append(t); });
    }
    void TearDown() override {
        // Detach the sink before the fixture goes away, or later console output would write into a
        // destroyed console_.
        profile_set_console_sink(nullptr);
        FormsTest::TearDown();
    }
    // The message of a case: the box shown since boxes_ were counted, else
    // the profile console.
    std::string message() const { return shown().size() == boxes_ ? console_ : shown().back().text; }
    std::size_t boxes_ = 0;
    std::string console_;
};

const std::string kKbStart = "METABOLITE = \"m\"\n";
// The last line is left open with a trailing space, so a case adds N_COUP or NPEAKS to the same
// region line.
const std::string kRegion = "REGION=1,0.9\nMULTIP=S INTENSITY=1 ";
const std::string kRun = "#TEVO-NMR (SampleRun)\n";

TEST_F(NumberRefusal, ValuesOutOfTheirIntegerAreRefused) {
    struct Case {
        const char* name;
        const char* file;
        std::string text;
        std::function<bool(const std::string& path)> refused;  // true when the reader refused the input
        std::string expected;                                  // the message after "<file>: "
    };
    // The three readers signal failure differently (-1, an empty list, a null pointer); these
    // lambdas reduce that to one bool for the table.
    const auto kb = [](const std::string& path) {
        KbCompounds read;
        return kb_read_file(path.c_str(), read, nullptr, 0, 600.0, 0.0) == -1;
    };
    const auto mixtures = [](const std::string& path) {
        return profile_read_mixture_list(path, kProfileItemNoise).empty();
    };
    const auto run = [](const std::string& path) { return sample_run_read(path.c_str()) == nullptr; };
    // With a 32-bit int, 1e10 is above 2147483647, -3e9 is below -2147483648 and nan is not
    // finite. The expected text repeats the value as spelled in the input, 1e10 and not
    // 10000000000. In the rack type case the position 1 B7 is small, yet the message names it
    // although the oversized number is in the rack type.
    const Case cases[] = {
        {"resonances", "kb.txt", kKbStart + "RESONANCES = 1e10\nEND\n", kb, "RESONANCES = 1e10"},
        {"n_coup", "kb.txt", kKbStart + "RESONANCES = 1\n" + kRegion + "N_COUP=nan NPEAKS=1\nEND\n", kb, "N_COUP = nan"},
        {"npeaks", "kb.txt", kKbStart + "RESONANCES = 1\n" + kRegion + "NPEAKS=-3e9\nEND\n", kb, "NPEAKS = -3e9"},
        {"noise", "mix.txt", "FileList\nspectrum_a noise=1e10\nEND\n", mixtures, "spectrum_a noise = 1e10"},
        {"numbered position", "run.txt", kRun + "a,b,user,1 12345678901234567890,8x12,lab,u,name,1\n", run,
         "position = 1 12345678901234567890"},
        {"lettered position", "run.txt", kRun + "a,b,user,12345678901234567890 B7,8x12,lab,u,name,1\n", run,
         "position = 12345678901234567890 B7"},
        {"rack type of a position", "run.txt", kRun + "a,b,user,1 B7,8x99999999999999999999,lab,u,name,1\n", run,
         "position = 1 B7"},
        {"kind 2 position", "other.txt", "#TEVO-NMR\na,b,user,99999999999999999999,u,name,1\n", run,
         "position = 99999999999999999999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_.write(c.file, c.text);
        console_.clear();
        // Must be taken before the reader runs: boxes from earlier cases stay in shown(), and an
        // equal count afterwards means that no new box appeared.
        boxes_ = shown().size();
        const bool on_console = std::string(c.file) == "mix.txt";  // the profile list reports there
        // The answer is queued before the call that shows the box; the mixture list shows none, so
        // an answer there would be left over.
        if (!on_console) forms_test::push({plat::step_answer(plat::BoxResult::Ok)});
        EXPECT_TRUE(c.refused(path));
        // Console text ends in a newline, box text does not.
        EXPECT_EQ(message(), path + ": " + c.expected + " is not a number in range" +
                                 (on_console ? "\n" : ""));
    }
}

TEST_F(NumberRefusal, RackDescriptionsBeyondTheIntRange) {
    // Each form is tried with a number above 2147483647: alone, after the x and after a prefix.
    for (const char* text : {"21500000000", "8x21500000000", "2H-99999999999"}) {
        SCOPED_TRACE(text);
        const RackGeometry g = rack_description_parse(text);
        EXPECT_TRUE(g.refused);
        EXPECT_EQ(g.across, 0);
        EXPECT_EQ(g.down, 0);
    }
    // An ordinary description guards against a parser that refuses everything.
    EXPECT_FALSE(rack_description_parse("8x12").refused);
    // "2" asks for the double density: the doubled count must fit too.
    EXPECT_TRUE(rack_description_parse("2 1500000000x8").refused);
    // Doubling gives 2000000000, which still fits, whereas 1500000000 above doubles to 3000000000
    // and does not. The count that fits comes back as kRackPositions.
    EXPECT_EQ(rack_description_parse("2 1000000000x8").across, kRackPositions);

    const int number = 3;
    const char* label = "lab";
    const char* type = "21500000000";
    forms_test::push({plat::step_answer(plat::BoxResult::Ok)});
    // The descriptions are parallel arrays, here one element each, passed by address with a count
    // of 1.
    EXPECT_EQ(data_panel_from_rack_descriptions(&number, &label, &type, 1, "panel", nullptr, nullptr, 0, nullptr,
                                                nullptr, 0, 0),
              nullptr);
    // Stops the test here if no box was shown, since back() on an empty container is undefined.
    ASSERT_FALSE(shown().empty());
    // With no input file involved, the rack number 3 takes the place of the path in the message.
    EXPECT_EQ(shown().back().text, "Rack 3: rack type = 21500000000 is not a number in range");
}

}  // namespace
