// The run: the errors it has counted and the ways it ends early. It stands
// right above the platform, whose console and scratch file it uses, and
// every layer above may include it: ending the run and counting an error
// are needs of each of them, so they belong to none. The platform never
// calls it: it reports a failure, and its callers decide what it ends.
#pragma once

#include <string>

// The errors that a run has counted: their messages go to the platform's
// one console, and the count decides what a run with errors still does.
// One for each run, passed by reference to what reports.
struct ErrorCount {
    int count = 0;
};

// How a run ends early: thrown by fatal and open_error (and the front end's
// usage), caught only by main, the tests and the fuzz target.
struct mox_exit {
    int status;
};
// Ends the run early with that status: the process ends there when the
// program asked the platform for that (plat_end_process_with_run), else
// mox_exit is thrown.
[[noreturn]] void end_run(int status);

// The one end of a run on an error that allows no going on: the message,
// then the scratch file that the platform holds (a new library still
// empty, a half-built temporary one) removed; no other file is touched.
[[noreturn]] void fatal(const std::string& message);
[[noreturn]] void open_error(const std::string& file_name);
// An error that ends only the work on one file or member: the message goes
// out and the run counts it; the run goes on as far as the function allows.
void count_error(ErrorCount& errors, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Ends the run when standard output fails, which the console cannot say:
// one line on standard error (none for a closed pipe), the scratch file
// removed, exit status 1. Given to the console at the start of a run.
[[noreturn]] void console_failed(const char* reason);
