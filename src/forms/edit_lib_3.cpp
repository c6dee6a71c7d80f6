#include "forms/edit_lib_3.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "data/io_base_2.h"
#include "toolkit/WDialog.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WEdit.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

constexpr char kNewFileLine[] = "! Enter any text into any number of lines\n";

// Creates the file with its one line; an existing file is never touched.
void create_text_file(const char* path) {
    io_make_parent_dir(path);
    std::FILE* f = std::fopen(path, "wx");
    if (!f) return;  // left missing: the editor opens on the path anyway
    std::fwrite(kNewFileLine, 1, std::strlen(kNewFileLine), f);
    std::fclose(f);
}

// The editor is a window: without the interactive windows (batch mode)
// none can be made.
int open_text_editor(plat::Window parent, const char* path, const char* title, int line) {
    if (ui_mode != 1) return -2;
    return TextEditorOpenPlain(parent, path, title, line);
}

}  // namespace

int edit_text_file(const char* path, const char* title) {
    if (!path || !*path) return -2;
    if (file_exists(path) != 0) create_text_file(path);
    return open_text_editor(ToplevelGet(), path, title ? title : " ", -1);
}

namespace {

const char* const kProcessorLines[] = {"Intensive calculations like Maximum Entropy deconvolution",
                                       "will keep all processors busy. If you want to use the",
                                       "computer for other calculations too, you can keep one or",
                                       "more processors free for other applications."};

}  // namespace

int edit_processor_usage(std::int32_t* free_processors) {
    if (!free_processors) return 0;
    std::vector<DialogField> table;
    for (const char* line : kProcessorLines) table.push_back({line, nullptr, kDialogText});
    table.push_back({"number of processors free for other programs ", "", kDialogInt, 5, free_processors, "0"});
    table.push_back(DialogField{});
    return AppDialogOpen(ToplevelGet(), "Processor usage", nullptr, table);
}
