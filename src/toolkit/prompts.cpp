#include "toolkit/prompts.h"

#include <atomic>

namespace {

// Each entry is its own atomic so that a header read on a worker thread may
// ask while the GUI thread registers.
std::atomic<int (*)(const char*)> g_ask_yes_no{nullptr};
std::atomic<int (*)(SpectrumHeader*)> g_edit_calibration{nullptr};

}  // namespace

PromptTable prompts_registered() {
    return PromptTable{g_ask_yes_no.load(), g_edit_calibration.load()};
}

PromptTable prompts_register(const PromptTable& table) {
    PromptTable old{g_ask_yes_no.exchange(table.ask_yes_no),
                    g_edit_calibration.exchange(table.edit_spectrum_calibration)};
    return old;
}

int prompt_yes_no(const char* question) {
    auto fn = g_ask_yes_no.load();
    return fn ? fn(question) : 0;
}

int prompt_edit_spectrum_calibration(SpectrumHeader* header) {
    auto fn = g_edit_calibration.load();
    return fn ? fn(header) : 0;
}
