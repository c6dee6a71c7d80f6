#pragma once
// Installs the data-selection services that the forms call (data-tree
// search, spectra-base choice and lists) and this folder's call-backs of
// the lower layers' tables. Called once at start (and by test fixtures).
void vuvod_register_services();
