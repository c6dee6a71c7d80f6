#pragma once
// Fills the batch-backend slots of the verification tool
// (auto_define_pattern, auto_verify_pattern). Called once at start (and by
// test fixtures).
void verification_register();
