#pragma once
// Helpers shared by the files of the match panels.
#include <string>

#include "vuvod/SampleRack.h"
#include "viewer/Viewer_panel.h"

struct MatchRun;
struct ViewerObject;

namespace match_panel_detail {

// The slot of a panel container, -1 when none holds it.
int slot_of_container(const RackContainer* c);
MatchPanelRecord* record_of(const RackContainer* c);
MatchPanelRecord* record_of_rack(const SampleRack* rack);
MatchRun* first_run(MatchPanelRecord* record);
const void* first_extra(const MatchPanelRecord* record);
// The leading number of a "<n>. Result panel" window title, -1 for others.
int result_panel_number(const RackContainer* c);
// The open panel whose window is shell, null when none.
RackContainer* panel_of_shell(const void* shell);
// Gives the object match buffers when it has none, a copy of run, the
// holding-results mark and the popup table extra.
void give_object_run(ViewerObject* object, const MatchRun& run, const void* extra);

}  // namespace match_panel_detail
