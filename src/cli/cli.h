// The command front end: the state that lives for the whole run, the ways a
// run ends early, and the services over the list of file names.
#pragma once

#include <array>
#include <string>

constexpr int MAX_SLOTS = 256;

struct FileName {
    std::string name; // display form, optional prefix in front
    int found;
};
using FileNameList = std::array<FileName, MAX_SLOTS>;

extern FileNameList file_names;
extern int name_count;
extern int error_count;
extern std::string library_name;

// How a run ends early: thrown by fatal, open_error and usage, caught only by
// main, the tests and the fuzz target.
struct mox_exit {
    int status;
};

[[noreturn]] void fatal(const std::string& message);
[[noreturn]] void open_error(const std::string& file_name);
[[noreturn]] void usage();

// A file that this run created and that is worthless if the run ends early
// (an empty new library, a half-built temporary library): fatal removes it.
// Empty when there is none.
extern std::string run_scratch_file;

int find_substring(const std::string& text, const std::string& part);
void collect_file_names(int argc, char** argv, char function);
int name_selected(const std::string& display_name);
void report_unmatched();

// One whole run on the given arguments (argv[0] is the program); returns
// the exit status.
int mox_main(int argc, char** argv);
// Clears every piece of run state so that another run can follow in-process.
void reset_run_state();
