#pragma once
// A synthetic data tree for profiling runs: <root>/<user>/nmr/<sample>/<expno>/pdata/1/1r
// mixtures of a three-compound knowledge base (the reference REF with 9
// protons at 1 ppm, A with 2 protons at 5 ppm, B with 1 proton at 8 ppm) of
// known amounts, each signal a block of equal points, and a state set up
// for a run over them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "buckets/bucket_data_sets.h"
#include "data/profiling_records.h"
#include "profiling/MvRules.h"
#include "profiling/MvState.h"
#include "profiling/mv_fixture.h"
#include "profiling/profiling_register.h"
#include "profiling/profile_fixture.h"
#include "toolkit/err_lib.h"

namespace mv_run_test {

inline constexpr int kRunSi = 1024;  // over 10 .. 0 ppm
inline constexpr int kBlockHalf = 5;  // a block covers 11 points
inline constexpr std::int32_t kPerProton = 1000;

inline int point_of(double ppm) { return static_cast<int>((10.0 - ppm) * kRunSi / 10.0); }

// One KB region line pair; quantify 0 leaves the region out of quantification.
inline std::string kb_region(const char* bounds, int protons, int quantify = 1) {
    return std::string("REGION=") + bounds + "\nMULTIP=R INTENSITY=" + std::to_string(protons) +
           " INTENSITY_C=1 T1=0.000000 INT_FAC=1.000000 QUANTIFY=" + std::to_string(quantify) +
           " IDENTIFY=1 KEEPRATIOS=0 \n";
}
inline std::string kb_compound(const char* kind, const char* name, const std::string& region, double mass = 0.0) {
    std::string t = std::string(kind) + " = \"" + name + "\"\n";
    if (mass > 0.0) t += "MASS=" + std::to_string(mass) + "\n";
    return t + "RESONANCES = 1\n" + region +
           "TOPOLOGY_MATRIX\n1 \nMAX_COUPLING=18.000000\nCOUPLING_TOLERANCE=0.400000\n"
           "MULTIPLET_INTENSITY_TOL=0.200000\nMULITPLET_USE_INTENSITY_TOL=1\nEND\n\n";
}

// Amounts of A and B relative to the reference in each mixture.
struct Mixture {
    double a, b;
};
inline const std::vector<Mixture> kMixtures = {{0.5, 1.5}, {1.0, 0.75}, {2.0, 0.25}};

class MvRunTest : public mv_test::MvTest {
public:
    void SetUp() override {
        MvTest::SetUp();
        std::ofstream(installed_rules()) << "";
        static std::vector<std::string>* sink = nullptr;
        sink = &info_lines_;
        output_ = MessageOutput{nullptr, [](const char* t) { sink->push_back(t ? t : ""); }, nullptr};
        message_output_set(&output_);
        static std::vector<std::string>* urls = nullptr;
        urls = &opened_urls_;
        ProfilingViewerCalls calls = profiling_viewer_calls();
        calls.url_open = [](const char* url) { urls->push_back(url ? url : ""); };
        old_calls_ = profiling_viewer_calls_install(calls);
    }
    void TearDown() override {
        profiling_viewer_calls_install(old_calls_);
        message_output_set(nullptr);
        MvTest::TearDown();
    }
    std::string root() const { return dir_.file("data/guest/nmr"); }
    std::string spectrum_path(int k, int expno = 10) const {
        return root() + "/mix" + std::to_string(k + 1) + "/" + std::to_string(expno) + "/pdata/1/1r";
    }
    // The mixtures of kMixtures as spectra.
    std::vector<std::string> write_mixtures() {
        std::vector<std::string> paths;
        for (std::size_t k = 0; k < kMixtures.size(); ++k) {
            std::vector<std::int32_t> p(kRunSi, 0);
            block(&p, 1.0, 9 * kPerProton);
            block(&p, 5.0, static_cast<std::int32_t>(2 * kPerProton * kMixtures[k].a));
            block(&p, 8.0, static_cast<std::int32_t>(kPerProton * kMixtures[k].b));
            paths.push_back(spectrum_path(static_cast<int>(k)));
            profile_test::write_spectrum(paths.back(), p, 10.0, 10.0);
        }
        return paths;
    }
    // A 2D data set beside the mixtures (<root>/cosy/10/pdata/1/2rr).
    std::string write_2d() const {
        return bucket_test::write_2d_set(root(), "cosy", 16, 4, [](int r, int c) { return r * 16 + c; });
    }
    static void block(std::vector<std::int32_t>* p, double ppm, std::int32_t height) {
        for (int d = -kBlockHalf; d <= kBlockHalf; ++d) (*p)[static_cast<std::size_t>(point_of(ppm) + d)] = height;
    }
    // The knowledge base; reference_quantify 0 leaves the reference without
    // a quantification region.
    std::string write_kb(int reference_quantify = 1, double mass = 100.0, double mass_b = 100.0) {
        return dir_.write("kb.txt", "Knowledge base\n#!\n" +
                                        kb_compound("REFERENCE", "REF", kb_region("1.200000,0.800000", 9, reference_quantify), mass) +
                                        kb_compound("METABOLITE", "A", kb_region("5.200000,4.800000", 2), mass) +
                                        kb_compound("METABOLITE", "B", kb_region("8.200000,7.800000", 1), mass_b));
    }
    // A state for a run over the mixtures: 1D area integration (algorithm 0),
    // identification and HSQC off, no underground removal.
    void prepare(ProfilingState* s, const std::vector<std::string>& spectra, const std::string& kb) {
        mv_state_defaults(s);
        s->names_buffer = std::make_unique<char[]>(spectra.size() * kMvNameSize);
        for (std::size_t k = 0; k < spectra.size(); ++k) {
            s->spectrum_names[k] = s->names_buffer.get() + k * kMvNameSize;
            std::snprintf(s->spectrum_names[k], kMvNameSize, "%s", spectra[k].c_str());
        }
        s->spectrum_names[spectra.size()] = nullptr;
        s->spectrum_count = static_cast<int>(spectra.size());
        s->kb_location.kind = 0;
        std::snprintf(s->kb_location.file_name, sizeof s->kb_location.file_name, "%s", kb.c_str());
        // Every run prepared gets a result folder of its own: "res", "res2", ...
        const std::string folder = ++prepared_ == 1 ? "res" : "res" + std::to_string(prepared_);
        std::snprintf(s->result_path, sizeof s->result_path, "%s", dir_.file(folder).c_str());
        mv_rulebase_defaults(s);  // the experiment numbers of the installation's (empty) rule base
        s->identification = 0;
        s->quantify_1d = 1;
        s->quantify_hsqc = 0;
        s->algorithm_1d = 0;
        s->t1_correction = 0;
        s->underground_removal = 0;
        s->show_result_panel = 0;
        s->html_report = 1;  // the report goes to the browser double, not to a text window
        s->run_state = 2;
    }
    bool info_said(const std::string& text) const {
        for (const std::string& t : info_lines_)
            if (t == text) return true;
        return false;
    }

    std::vector<std::string> info_lines_;
    std::vector<std::string> opened_urls_;
    MessageOutput output_{};
    ProfilingViewerCalls old_calls_{};
    int prepared_ = 0;
};

}  // namespace mv_run_test
