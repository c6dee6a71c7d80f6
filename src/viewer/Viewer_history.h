#pragma once
// Command histories of viewer objects.
//
// Not part of this build yet: no history can be recorded, so the release
// only ever sees none.
struct CommandHistory;

// Frees the entries of a history and clears the record.
void free_command_history(CommandHistory* history);
