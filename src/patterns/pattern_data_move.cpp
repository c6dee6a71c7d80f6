// Data movement of the box editor and the special preparation tool.
#include "patterns/pattern_data_move.h"

#include "toolkit/unbuilt.h"

void pattern_preparation_tool(ShellRecord*) { not_available_in_build("pattern_preparation_tool"); }
Pattern* preparation_edit_data_set(ShellRecord*, ViewerObject*, int) { return nullptr; }
bool pattern_item_screen_rect(const SpectrumHeader*, const Region*, const GrRect*, const Pattern*, int, GrRect*) {
    return false;
}
int editor_shift_with_data(ViewerObject*, Pattern*, float, float, float, std::span<std::int32_t>, int,
                           std::span<const MovePointRect>, int) {
    return -1;
}
