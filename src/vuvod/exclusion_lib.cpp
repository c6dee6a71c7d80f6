#include "vuvod/exclusion_lib.h"

#include "forms/edit_lib_1.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"

namespace {

constexpr const char kFileListKey[] = "load_file_list_to_rack";

}  // namespace

int ask_file_list_file(std::span<char> name) {
    if (name.empty()) return 0;
    char remembered[kSettingsTextSize] = "";
    if (settings_load(kFileListKey, "%s", remembered) != 0 || !remembered[0])
        str_copy_n(remembered, "file_list.txt", sizeof remembered);
    str_copy_n(name.data(), remembered, name.size());
    const int result = ask_file_remembered("file list", nullptr, name.data(), name.size(), nullptr);
    if (result) settings_save(kFileListKey, "%s", name.data());
    return result;
}
