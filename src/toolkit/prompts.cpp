#include "toolkit/prompts.h"

#include <string>

#include "toolkit/err_lib.h"
#include "toolkit/service_table.h"

namespace {

// A header read on a worker thread may ask while the GUI thread registers.
ServiceTable<PromptTable>& prompts() {
    static ServiceTable<PromptTable> table;
    return table;
}

}  // namespace

PromptTable prompts_registered() { return prompts().registered(); }

PromptTable prompts_register(const PromptTable& table) { return prompts().replace(table); }

int prompt_unregistered(const char* name, int cancel_value) {
    std::string text = "Developer:\n";
    text += name ? name : "";
    text += ": no form registered";
    msg_info(text.c_str());
    return cancel_value;
}
