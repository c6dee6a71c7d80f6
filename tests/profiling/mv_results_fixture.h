/*
 * Sets up a ProfilingState whose results are given by hand, and reads back the spreadsheet written
 * from it. SetUp fills in the defaults, points the result folder into the test's own directory and
 * swaps in a recorder for opened links; TearDown puts the replaced calls back. A test then adds
 * compounds, allocates spectra and fills cells, in the order three_results() shows. For reading
 * back, parse_workbook() runs three expat callbacks that share one Workbook through the user data
 * pointer.
 */
#pragma once
// A profiling state with results filled in directly: compounds with their
// regions, mixture spectra, and cells with match factors and quantities,
// as a finished run leaves them. Time, user and host of the written
// headers are fixed.
#include <expat.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/profiling_records.h"
#include "profiling/KbList.h"
#include "profiling/MvRules.h"
#include "profiling/MvState.h"
#include "profiling/mv_fixture.h"
#include "profiling/profiling_register.h"
#include "toolkit/l_msg_lib.h"

namespace mv_test {

struct RegionSpec {
    const char* name;
    // left is the higher shift, as on a plotted spectrum: 1.52 and 1.44 describe a region centred
    // on 1.48 with a half width of 0.04.
    double left, right;  // ppm
    int protons;
    int quantify;
};

// The tests pass kind 0 for the reference and 1 for a metabolite. Names longer than their buffers
// are cut by snprintf.
inline std::unique_ptr<KbCompound> make_compound(const char* name, int kind, std::initializer_list<RegionSpec> regions) {
    auto c = std::make_unique<KbCompound>();
    c->kind = kind;
    std::snprintf(c->name, sizeof c->name, "%s", name);
    for (const RegionSpec& r : regions) {
        // The post-increment makes the old count the index of the new region, so count and arrays
        // stay in step.
        const int k = c->region_count++;
        std::snprintf(c->region_name[k], sizeof c->region_name[k], "%s", r.name);
        c->region_x1[k] = r.left;
        c->region_x2[k] = r.right;
        c->protons[k] = r.protons;
        c->quantify[k] = r.quantify;
    }
    return c;
}

// The cells of a workbook: per sheet its rows of (type, text).
struct Workbook {
    // Shares its index with rows, because a Worksheet start tag appends to both.
    std::vector<std::string> sheets;
    std::vector<std::vector<std::vector<std::pair<std::string, std::string>>>> rows;  // sheet, row, cell
    // Type and text of the cell being read; they move into rows when its Data element ends.
    std::string type, text;
    bool in_data = false;
};

// The parser is made without namespace handling, so attribute names arrive with their prefix, as
// in "ss:Name".
inline void XMLCALL workbook_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* w = static_cast<Workbook*>(data);
    const std::string tag = name;
    const auto attribute = [&](const char* key) {
        // expat passes names and values alternately and ends the array with a null pointer, hence
        // the step of two. An absent attribute gives an empty string.
        for (int k = 0; attributes[k]; k += 2)
            if (std::string(attributes[k]) == key) return std::string(attributes[k + 1]);
        return std::string();
    };
    if (tag == "Worksheet") {
        w->sheets.push_back(attribute("ss:Name"));
        w->rows.emplace_back();
    } else if (tag == "Row") {
        // Needs an open Worksheet, since back() of an empty vector is undefined.
        w->rows.back().emplace_back();
    } else if (tag == "Data") {
        w->type = attribute("ss:Type");
        w->text.clear();
        w->in_data = true;
    }
}
// The cell is stored here and not at the start tag because its text is complete only now. A cell
// without a Data element is not stored, so column indices count Data elements.
inline void XMLCALL workbook_end(void* data, const XML_Char* name) {
    auto* w = static_cast<Workbook*>(data);
    if (std::string(name) != "Data") return;
    w->rows.back().back().emplace_back(w->type, w->text);
    w->in_data = false;
}
// expat may split one text over several calls and does not terminate it, so n characters are
// appended each time. Text between cells is dropped by the in_data test.
inline void XMLCALL workbook_text(void* data, const XML_Char* text, int n) {
    auto* w = static_cast<Workbook*>(data);
    if (w->in_data) w->text.append(text, static_cast<std::size_t>(n));
}

// Parses the workbook; fails the test when expat refuses it.
inline Workbook parse_workbook(const std::string& path) {
    Workbook w;
    const std::string text = vexa_test::read_file(path);
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &w);
    XML_SetElementHandler(parser, workbook_start, workbook_end);
    XML_SetCharacterDataHandler(parser, workbook_text);
    // The last argument marks this buffer as the final one, so an unfinished document is an error
    // too.
    const bool parsed = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    // EXPECT and not ASSERT: the function returns a value, and the parser must still be freed
    // after a failure.
    EXPECT_TRUE(parsed) << XML_ErrorString(XML_GetErrorCode(parser)) << " at line "
                        << XML_GetCurrentLineNumber(parser);
    XML_ParserFree(parser);
    return w;
}

// A global, because url_open is a plain function pointer without a data argument. SetUp empties it
// for each test.
inline std::vector<std::string> g_opened_urls;
inline void record_url(const char* url) { g_opened_urls.emplace_back(url); }

class MvResultsTest : public MvTest {
protected:
    void SetUp() override {
        // The base class is set up first and torn down last, so the overrides live inside its
        // lifetime.
        MvTest::SetUp();
        text_header_identity_override("tester", "testhost");
        time_string_override("Thu 2026-12-17 12:00:00");
        // Opening for "w" and closing at once leaves an empty rules file.
        std::FILE* rules = std::fopen(installed_rules().c_str(), "w");
        if (rules) std::fclose(rules);
        ProfilingViewerCalls calls = profiling_viewer_calls();
        calls.url_open = record_url;
        // Only url_open differs from the installed calls; the returned old set is kept for
        // TearDown.
        old_calls_ = profiling_viewer_calls_install(calls);
        g_opened_urls.clear();
        state_ = std::make_unique<ProfilingState>();
        // Stays usable after attach() has moved the owner away, for as long as the new owner keeps
        // the state.
        state_ptr_ = state_.get();
        mv_state_defaults(state_.get());
        mv_rulebase_defaults(state_.get());
        s().frequency = kMvDefaultFrequency;
        s().quantify_hsqc = 0;
        std::snprintf(s().compounds.result_folder, sizeof s().compounds.result_folder, "%s",
                      dir_.file("res").c_str());
    }
    void TearDown() override {
        profiling_viewer_calls_install(old_calls_);
        text_header_identity_override(nullptr, nullptr);
        time_string_override(nullptr);
        MvTest::TearDown();
    }
    ProfilingState& s() { return *state_ptr_; }
    // Gives the state to the tool window (s() still reaches it).
    void attach() { mv_window_state_set(viewer_.get(), std::move(state_)); }

    // The three compounds of the examples: the reference and two metabolites.
    void three_compounds() {
        add(make_compound("TSP", 0, {{"TSP", 0.1, -0.1, 9, 1}}));
        add(make_compound("Alanine", 1, {{"Ala-CH3", 1.52, 1.44, 3, 1}}));
        add(make_compound("Lactate", 1, {{"Lac-CH", 4.15, 4.07, 1, 1}, {"Lac-CH3", 1.37, 1.29, 3, 1}}));
    }
    // A failing ASSERT leaves only this helper; the calling test runs on.
    void add(std::unique_ptr<KbCompound> c) { ASSERT_EQ(kb_append_compound(&s().compounds, std::move(c)), 0); }
    // n spectra named "/data/nmr/mix<k>/10/pdata/1/1r" (not on disk), cells allocated.
    void spectra(int n) {
        // One buffer owns all names, and each spectrum_names entry points at its slot of
        // kMvNameSize bytes.
        s().names_buffer = std::make_unique<char[]>(static_cast<std::size_t>(n) * kMvNameSize);
        for (int i = 0; i < n; ++i) {
            s().spectrum_names[i] = s().names_buffer.get() + static_cast<std::size_t>(i) * kMvNameSize;
            std::snprintf(s().spectrum_names[i], kMvNameSize, "/data/nmr/mix%d/10/pdata/1/1r", i + 1);
        }
        // The list ends with a null pointer, so n names take n + 1 entries.
        s().spectrum_names[n] = nullptr;
        s().spectrum_count = n;
        s().compounds.spectrum_count = n;
        ASSERT_EQ(mv_cells_alloc(&s()), 0);
    }
    ProfilingResultCell& cell(int i, int j) { return *mv_cell(&s(), i, j); }
    QuantBlock& shape(int i, int j) { return cell(i, j).blocks[kQuantShape]; }
    // Spectrum i, compound j: 1D match factor and relative value (regions
    // share it equally).
    void result(int i, int j, float match, double relative) {
        // Stored as a fraction: 0.9 is printed as 90.00.
        cell(i, j).matches[0] = match;
        QuantBlock& b = shape(i, j);
        b.relative = relative;
        // A tenth of the value, so the error columns can be told from the values: 0.3 gives 0.03,
        // printed as 3.000.
        b.relative_error = relative / 10.0;
        const KbCompound& c = *s().compounds.compounds[static_cast<std::size_t>(j)];
        // Each region gets the whole value, not a part of it: Lactate at 0.4 shows 40.000 in both
        // region rows.
        for (int r = 0; r < c.region_count; ++r) b.region_relative[r] = relative;
    }
    // Three spectra with matches and quantities for the three compounds.
    void three_results() {
        three_compounds();
        spectra(3);
        for (int i = 0; i < 3; ++i) {
            result(i, 0, 1.0f, 1.0);
            // Alanine rises 0.2, 0.3, 0.4 while Lactate falls 0.5, 0.4, 0.3, so swapped spectra or
            // compounds show up in the expected texts.
            result(i, 1, 0.9f, 0.2 + 0.1 * i);
            result(i, 2, 0.6f, 0.5 - 0.1 * i);
        }
    }

    std::unique_ptr<ProfilingState> state_;
    ProfilingState* state_ptr_ = nullptr;
    ProfilingViewerCalls old_calls_{};
};

}  // namespace mv_test
