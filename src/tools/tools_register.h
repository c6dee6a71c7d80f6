#pragma once
// Fills the preparation-service slots that the peak and pattern commands
// call (prep_ensure_full_data, prep_lineshape_analysis,
// prep_remove_t1_noise). Called once at start (and by test fixtures).
void tools_register();
