#pragma once
// Reading parameters from a parameter file into a parameter table.
#include <span>

#include "data/par/ptable.h"

// what: a class name with "$" ("$PROC", "$ACQU", "$ALL", ...) or a list of
// names separated by "/". Copies the values the file holds into table (the
// others keep theirs). Returns the number of parameters read (0: none of the
// class in the file), -6 when names of the list are missing from the file
// (the others are still read; par_err_text(-6) names them), or a negative
// code of parutil.h. The file is read under a shared lock on byte 0.
int getpar(const char* path, const char* what, ParameterTable& table);

// what "ORIGIN" or "OWNER": the file's text, or the default ("Korvel Tiravon
// GmbH", the login name) when it has none, into text (at least 256 bytes;
// cut to its size). 1, or a negative code.
int getpar(const char* path, const char* what, std::span<char> text);
