#pragma once
// Fills the data layer's service table with the pattern layer's peak-region
// filter (peak_removal_statistics) and segment growers; the other slots stay as they
// are. Called once at
// start (and by test fixtures).
void patterns_register();
