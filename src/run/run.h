// The run: what it was asked to do, the errors it has counted, and the ways
// it ends early. This is the one header that every layer may include,
// whether above or below src/run, the platform too: ending the run and
// counting an error are needs of every layer, so they cannot belong to any
// one of them. The header itself includes nothing of MOX, and run.cpp uses
// only the platform's console and files, so no include made here can loop.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Places of the table of file names: twice the most names that a run
// takes (the 256 slots of the largest directory), so that a name is found
// in a place or two.
constexpr std::size_t FILE_NAME_PLACES = 512;

struct FileName {
    std::string name; // display form, optional prefix in front
    bool found;       // a member of this name was met
};

// Everything that lives for one run and that more than one layer reads.
// Each layer keeps what only it needs and clears that itself.
struct run_state {
    std::string library_name;
    // The names from the command line, patterns replaced by their matches.
    std::vector<FileName> file_names;
    // For Add alone, one for each of file_names: the argument as typed,
    // letter case kept, where it named the file itself; empty for a match
    // of a pattern. Of several files that differ only in case, Add reads
    // the one spelled so. Kept apart: the other functions never need it,
    // and each name's entry in the list takes fewer fresh pages without.
    std::vector<std::string> typed_names;
    // The names by hash (see file_name_index), made by the first lookup
    // once the list is complete, unmade by a change of it: each place the
    // index of a name plus one, 0 where none is; `first_repeated` the first
    // name that a later one repeats, -1 for none.
    struct {
        bool made;
        int first_repeated;
        uint16_t place[FILE_NAME_PLACES];
    } file_name_table;
    int error_count = 0;
    // A file that this run created and that is worthless if the run ends
    // early (an empty new library, a half-built temporary library): fatal
    // removes it. Empty when there is none; set through set_scratch_file.
    std::string scratch_file;
    // The library that Add appends to and its length before this run's
    // first member: an early end cuts it back to that length, so that it is
    // byte for byte as it was. Handle -1 when nothing is being appended.
    struct {
        int handle = -1;
        int64_t length = 0;
    } appending;
};
extern run_state run;

// The hash of a file name in the table of file names (and of Add's slot
// names). Names are compared as C strings: a display name holds what a
// stored name held up to its first NUL.
inline uint64_t file_name_hash(const char* s) {
    // Eight bytes a step: every typed name is hashed, and the name of every
    // member that a run looks up.
    std::size_t n = std::strlen(s);
    uint64_t h = 14695981039346656037u ^ n;
    for (; n >= 8; s += 8, n -= 8) {
        uint64_t word;
        std::memcpy(&word, s, 8);
        h = (h ^ word) * 1099511628211u;
        h ^= h >> 31;
    }
    uint64_t tail = 0;
    for (std::size_t i = 0; i < n; ++i) tail |= uint64_t(uint8_t(s[i])) << (8 * i);
    h = (h ^ tail) * 1099511628211u;
    return h ^ (h >> 29);
}

// The index in run.file_names of the first name in list order that equals
// `name`, -1 for none: looked up by hash, not compared with every name.
int file_name_index(const char* name);
// The first name in list order that a later one repeats, -1 for none: as
// comparing every pair in list order finds it.
int first_repeated_file_name();

// Names the scratch file ("" for none) here and to the platform, so that a
// signal that ends the run removes it as well.
void set_scratch_file(const std::string& name);

// How a run ends early: thrown by fatal and open_error (and the front end's
// usage), caught only by main, the tests and the fuzz target.
struct mox_exit {
    int status;
};
// Ends the run early with that status: by the ending that the program set
// with end_runs_by, which must not return, or else by throwing mox_exit.
[[noreturn]] void end_run(int status);
// The program's own way to end a run early: the process itself may end
// there, without unwinding a stack that nothing will use again.
void end_runs_by(void (*end)(int status));

[[noreturn]] void fatal(const std::string& message);
[[noreturn]] void open_error(const std::string& file_name);
// An error that ends only the work on one file or member: the message goes
// out and the run counts it; the run goes on as far as the function allows.
void count_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Ends the run when standard output fails, which the console cannot say:
// one line on standard error (none for a closed pipe), the scratch file
// removed, exit status 1. Given to the console at the start of a run.
[[noreturn]] void console_failed(const char* reason);

// Back to the state before any run.
void reset_run();
