// The command front end: the run from its arguments to its exit status.
#pragma once

#include <string>

#include "../run/run.h"

// The help text; ends the run like fatal.
[[noreturn]] void usage();

int find_substring(const std::string& text, const std::string& part);
// Fills run.file_names from the arguments behind the library name.
void collect_file_names(int argc, char** argv, char function);

// One whole run on the given arguments (argv[0] is the program); returns
// the exit status.
int mox_main(int argc, char** argv);
// The program's ending of a run that ends early (see end_runs_by): the
// console flushed, then the process ends with the status. A fatal run so
// costs no unwinding, and no search of the program's frame tables.
[[noreturn]] void end_process(int status);
// Clears every layer's run state so that another run can follow in-process.
void reset_run_state();
