// What each host side of the platform supplies to the shared parts.
#pragma once

#include <cstddef>
#include <string>

#include "platform.h"

enum console_write_result { CONSOLE_WRITTEN, CONSOLE_CLOSED, CONSOLE_FAILED };
// Writes every byte to standard output. CONSOLE_CLOSED: nothing reads it
// any more; CONSOLE_FAILED: any other failure, described in `reason`.
console_write_result host_console_write(const char* bytes, std::size_t count, std::string& reason);
// Whether that stream is a terminal (a console window), asked once a run.
bool host_is_terminal(con_stream stream);
// One read from standard input: the count read, 0 at its end, -1 on a failure.
long host_console_read(char* buffer, std::size_t size);
// The host path of the scratch file for the handler of the signals or
// console events that end the run; null clears it.
#ifdef _WIN32
void host_scratch_path(const wchar_t* path);
#else
void host_scratch_path(const char* path);
// The same for a path inside an open directory.
void host_scratch_at(int directory, const char* path);
// The directory is being closed: a scratch file named inside it is
// forgotten, since the handle's number may soon stand for another
// directory, where the removal would take a file of the same name.
void host_scratch_directory_closed(int directory);
// While held, the signals that end the run wait. A hold also takes them
// over for the scratch file, the first time.
void host_hold_signals(bool hold);
// Takes the signals that end the run over for the scratch file, once a
// process; they wait while it does.
void host_take_ending_signals();
#endif
// Records the scratch file's name as given ("" for none), for the run's
// own early end.
void host_scratch_named(const std::string& name);
// The names that plat_create_temporary_in makes: the prefix, the process
// and a count, the suffix.
constexpr char TEMPORARY_PREFIX[] = ".mox-", TEMPORARY_SUFFIX[] = ".part";
// The next such name of this process.
std::string host_temporary_name();
// Forgets the cached directory listings.
void plat_reset_files();

// Records why a name operation failed; returns -1, the failure of a handle.
int host_fail(plat_error e);
// Records whether the create that just succeeded made a new file.
void host_created(bool new_file);
// Forgets the last error.
void host_reset_outcome();

// The name as MS-DOS takes it: one trailing '.' goes ("readme." is the file
// readme), but a last component "." or ".." stays what it is. That last
// component starts at `last`.
std::string host_dotless(const std::string& name, std::size_t last);

#ifdef _WIN32
// The system's words for an error code, without the period and line end
// that it puts after them.
std::string host_system_message(unsigned long code);
#endif
