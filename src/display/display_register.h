#pragma once
// Puts the display layer's services into the data layer's service table
// (data/services.h): the axis unit conversions. The other slots stay as
// they are. Called once at start (main, the batch start) and by test
// fixtures.
void display_register();
