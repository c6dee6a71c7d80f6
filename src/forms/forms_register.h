#pragma once
// Installs the forms that the toolkit and the data layer open: the prompt
// table of toolkit/prompts.h and the background dialog of the palette.
// Called once at start (and by test fixtures).
void forms_register();
