#pragma once
// Where the peak commands write their console lines: one report stream,
// standard output unless replaced (tests read it, benchmarks silence it).
#include <cstdio>

// The current report stream (stdout when none was set).
std::FILE* peak_report_stream();
// Replaces the report stream (null: standard output again); returns the
// previous one.
std::FILE* peak_report_stream_set(std::FILE* stream);
// printf to the report stream. Texts holding paths or names go in as "%s"
// arguments, never as the format.
void peak_report(const char* format, ...) __attribute__((format(printf, 1, 2)));
