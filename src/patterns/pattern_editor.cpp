// The interactive pattern box editor.
#include "patterns/pattern_editor.h"

#include "patterns/pattern.h"
#include "toolkit/unbuilt.h"

Pattern* pattern_box_editor(ShellRecord*, ViewerObject*, int, Pattern* pattern, std::span<std::int32_t>) {
    not_available_in_build("pattern_box_editor");
    if (pattern != nullptr) pattern->modified = 1;
    return pattern;
}

int editor_add_box_by_drag(SpectrumHeader*, Region*, const GrRect*, Pattern*, ShellRecord*) { return -1; }
int editor_add_box_by_text(Pattern*, int) { return -1; }
int pattern_split_box(const SpectrumHeader*, Pattern*, const float[2], int) { return 0; }
int pattern_split_item(const SpectrumHeader*, Pattern*, int, int, int, int, float, float, int) { return 0; }
int pattern_combine_boxes(SpectrumHeader*, Region*, const GrRect*, Pattern*, ShellRecord*) { return 0; }
int pattern_combine_in_box(Pattern*, float, float, float, float, int) { return 0; }
