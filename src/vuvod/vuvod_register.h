#pragma once
// Installs the data-selection services that the forms call (wildcard file
// search, data-tree search). Called once at start (and by test fixtures).
void vuvod_register();
