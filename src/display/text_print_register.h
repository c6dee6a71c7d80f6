#pragma once
// Puts the plot device's printer operations into the toolkit's text-print
// table (toolkit/help_lib.h), so that the file browser's "Print" and the
// text printing of the lower layers reach the plot device. Called once at
// start and by test fixtures.
void text_print_register();
