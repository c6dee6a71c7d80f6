#include "toolkit/prompts.h"

#include <mutex>
#include <string>

#include "toolkit/err_lib.h"

namespace {

// A header read on a worker thread may ask while the GUI thread registers.
std::mutex g_mutex;
PromptTable g_table{};

}  // namespace

PromptTable prompts_registered() {
    std::lock_guard lock(g_mutex);
    return g_table;
}

PromptTable prompts_register(const PromptTable& table) {
    std::lock_guard lock(g_mutex);
    PromptTable old = g_table;
    g_table = table;
    return old;
}

int prompt_unregistered(const char* name, int cancel_value) {
    std::string text = "Developer:\n";
    text += name ? name : "";
    text += ": no form registered";
    msg_info(text.c_str());
    return cancel_value;
}
