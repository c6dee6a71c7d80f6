#pragma once
// Installs the data-selection services that the forms call (wildcard file
// search, data-tree search) and the slots of vuvod_services.h that this build
// holds. Called once at start (and by test fixtures).
void vuvod_register_services();
