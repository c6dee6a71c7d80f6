#pragma once
// Where the fits write their reports and how they read the time.
//
// Every console line of the least-squares engine and of the line-shape fits
// goes to one report stream (standard output unless replaced), so that a
// test can read it and a benchmark can silence it. Time limits use the
// calling thread's processor time in milliseconds, read through a clock
// function that a test may replace.
#include <cstdarg>
#include <cstdio>

// The current report stream (stdout when none was set).
std::FILE* fit_report_stream();
// Replaces the report stream (null: standard output again); returns the
// previous one.
std::FILE* fit_report_stream_set(std::FILE* stream);

// printf to the report stream.
void fit_report(const char* format, ...) __attribute__((format(printf, 1, 2)));
// printf to the report stream and, when log is not null, the same to log.
void fit_report_and_log(std::FILE* log, const char* format, ...) __attribute__((format(printf, 2, 3)));

using FitClockFn = int (*)();
// Processor time of the calling thread in milliseconds (or the replacement's
// value).
int fit_clock_ms();
// Replaces the clock (null: the thread's processor time again); returns the
// previous replacement or null.
FitClockFn fit_clock_set(FitClockFn clock);

// True on the thread that runs the windows (the program's main thread): the
// only one on which the fits poll the keyboard for ESC.
bool fit_on_gui_thread();
// 1 when an ESC (27) is waiting on the GUI thread's queue (the poll consumes
// one event); always 0 on other threads.
int fit_escape_pressed();
