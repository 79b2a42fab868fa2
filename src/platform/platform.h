// The host services that the rest of MOX relies on: files, the console,
// the places of a break poll and directory listings. Nothing outside this
// directory talks to the operating system.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"

// Why the last name operation failed; the callers that need more than
// "it failed" ask for it right after the failing call.
enum plat_error {
    PLAT_OK,
    PLAT_NOT_FOUND, // no such file, no such drive, no such directory
    PLAT_AMBIGUOUS, // several entries equal the name without regard to case
    PLAT_EXISTS,    // exclusive create of a name that is taken
    PLAT_IS_LINK,   // create without following met a symbolic link
    PLAT_NOT_FILE,  // a directory, device, FIFO or socket where a plain file is wanted
    PLAT_FAILED,    // anything else
};
plat_error plat_last_error();

// Opens an existing regular file for reading and writing; -1 on failure,
// also for a FIFO, a device or a directory, which it never waits for.
int plat_open(const std::string& name, struct plat_file_facts* facts = nullptr);

// Opens an existing regular file for reading only; never waits on a FIFO
// or device, which it refuses (PLAT_NOT_FILE). -1 on failure. `found`, where
// given, gets the name of the file as the host holds it: the name as given,
// or the name that differs from it only in letter case that was opened.
int plat_open_read(const std::string& name, std::string* found = nullptr);

enum plat_create_mode {
    CREATE_TRUNCATE,  // new or truncated to length 0
    CREATE_EXCLUSIVE, // only when no file of that name (or a case variant) exists
    CREATE_NO_FOLLOW, // new or existing, never through a symbolic link, not truncated
    // As exclusive, and the new file is the scratch file (plat_scratch_file)
    // from the instant it exists: no signal can end the run in between.
    CREATE_SCRATCH,
    // As scratch, and readable by the process's user alone from its first
    // byte (0600 on POSIX): a file that takes the mode of what it replaces
    // (plat_copy_mode_of) or of a new file (plat_give_new_mode) only once
    // it is written.
    CREATE_PRIVATE_SCRATCH,
    // No file is made: an existing regular file is opened, never through a
    // symbolic link (PLAT_IS_LINK); PLAT_NOT_FOUND where the name reaches
    // nothing.
    OPEN_NO_FOLLOW,
};
// Creates a file and opens it for reading and writing; -1 on failure.
int plat_create(const std::string& name, plat_create_mode mode);
// Whether the last successful create made a new file rather than opening an
// existing one.
bool plat_created_new();

// A directory to make files in, held open so that renames of the path
// around it change nothing; -1 on failure (PLAT_NOT_FILE: not a directory).
int plat_open_directory(const std::string& name);
// A directory of that name (no separators) inside an open directory, made
// when there is none, and held open as plat_open_directory holds one; never
// through a symbolic link (PLAT_IS_LINK), nor a file that is no directory
// (PLAT_NOT_FILE). -1 on failure.
int plat_directory_in(int directory, const std::string& name);

// What a name in an open directory is, looked at without following a
// link: nothing, a regular file (its facts in `facts`), a symbolic link or
// anything else; ENTRY_UNKNOWN when the host could not look.
enum plat_entry { ENTRY_NONE, ENTRY_FILE, ENTRY_LINK, ENTRY_OTHER, ENTRY_UNKNOWN };
plat_entry plat_entry_in(int directory, const std::string& name, struct plat_file_facts& facts);
// The same for a name as the other name operations take it.
plat_entry plat_entry_of(const std::string& name, struct plat_file_facts& facts);
// Creates a new file under a name of its own in an open directory and
// opens it for writing: `name` gets that name, which plat_is_temporary_name
// tells from any other. The file is the scratch file (plat_scratch_file)
// from the instant it exists, so that no ending signal can leave it, and it
// is private as CREATE_PRIVATE_SCRATCH makes one. -1 on failure.
int plat_create_temporary_in(int directory, std::string& name);
// The same beside the file that `final_name` names, in its directory, by
// name: opened for reading and writing, `name` the path of the new file.
int plat_create_temporary_beside(const std::string& final_name, std::string& name);
// A new file with no name, in the directory that `final_name` names, with
// the mode of a new file, open for reading and writing: it goes with its
// handle, so that no end of the run can leave it behind. -1 on failure,
// `unsupported` set where the host makes no such file there: then a named
// temporary file serves.
int plat_create_unnamed_beside(const std::string& final_name, bool& unsupported);
// Gives the unnamed file of `handle` the name `final_name`, never replacing
// what has that name (PLAT_EXISTS).
int plat_name_unnamed(int handle, const std::string& final_name);
// Whether a name is one that plat_create_temporary_in makes: left by a run
// that was killed, or made by one that runs now.
bool plat_is_temporary_name(const std::string& name);
// Gives the file `from` of an open directory the name `to` in one step.
// With `replace`, whatever file has that name is replaced (the entry, never
// what a link there leads to); without it an existing name is never
// replaced (PLAT_EXISTS), even one that appeared a moment ago. 0 on success.
int plat_rename_in(int directory, const std::string& from, const std::string& to, bool replace);
// Makes the entries of an open directory durable; 0 on success.
int plat_sync_directory(int directory);
// The names of an open directory that plat_is_temporary_name takes, sorted.
std::vector<std::string> plat_temporaries_in(int directory);
// The host's own words for why the last failing call failed ("Permission
// denied"), to end a message with; asked right after that call.
std::string plat_failure_reason();

// Reads up to count bytes, retrying interrupted and short reads until count
// bytes or the end of the file; -1 on an error.
long plat_read(int handle, void* buffer, std::size_t count);
// Writes every byte or fails: count on success, anything else is a failure.
long plat_write(int handle, const void* buffer, std::size_t count);
// Reads as plat_read does, from the given offset; the handle's position is
// not to be relied on afterwards.
long plat_read_at(int handle, void* buffer, std::size_t count, int64_t offset);
// A window of a file mapped for copies straight from it, kept by the caller
// with the file that it copies from, so that the members that follow one
// another cost a map a window; and whether the host could not copy so,
// after which the caller's buffer copies all the rest.
struct plat_copy_window {
    int handle = -1;
    int64_t start = 0;
    std::size_t length = 0;
    void* map = nullptr;
    bool host_cannot = false;
};
// Up to count bytes of `from` at the offset appended to `to` at its
// position, straight from a window of the file where the host can map one,
// so that they are copied once instead of read into a buffer and written
// from there: the count (0 at the end of `from`; fewer than asked may be
// followed by more), or -1 when the host cannot copy so or the copy failed.
// The window reaches towards `reach` and stays for the bytes that follow.
// After -1 the caller copies the rest through its buffer, which meets and
// names any error again; the window's file is not asked again.
long plat_copy_at(plat_copy_window& window, int from, int64_t offset, int to, std::size_t count,
                  int64_t reach);
// Lets the window go: before the file's bytes change or its handle closes.
void plat_copy_forget(plat_copy_window& window);
// A piece of a file: `count` bytes from `offset`.
struct plat_piece {
    int64_t offset;
    std::size_t count;
};
// The pieces of `from`, which follow one another in it, appended to `to` at
// its position in one gathering write straight from a mapping of the span
// that holds them: true when every byte was written. False when a piece lies
// past the end of `from` (nothing written), when the host cannot copy so or
// when the write failed, maybe after some bytes: the caller puts the
// position back and copies the pieces another way, which meets and names
// any error again; after a failure the window's file is not asked again.
bool plat_copy_pieces(plat_copy_window& window, int from, const plat_piece* pieces, int count,
                      int to);
// One read of up to count bytes from the offset, retried only when it was
// interrupted: fewer bytes than asked need not be the end of the file. For a
// caller that asks more than it may need and reads on only where it must.
long plat_read_at_once(int handle, void* buffer, std::size_t count, int64_t offset);
// The first `size` bytes of the file mapped for reading, so that a reader
// that needs a few bytes here and there pays no call for each; null when
// the host cannot map it (the caller reads instead). A file that another
// program cuts short while it is mapped ends the run with SIGBUS.
const unsigned char* plat_map_read(int handle, std::size_t size);
void plat_unmap(const unsigned char* at, std::size_t size);

enum plat_seek_from { SEEK_FROM_START, SEEK_FROM_END };
// The new position from the start of the file, or -1.
int64_t plat_seek(int handle, int64_t offset, plat_seek_from whence);
int64_t plat_file_size(int handle);
int plat_truncate(int handle);
// Cuts the file to `length` bytes; 0 on success.
int plat_truncate_to(int handle, int64_t length);
// Makes the file's data durable; 0 on success.
int plat_sync(int handle);
// Gives the file of `to` the access bits of the file that `from` names
// (which need not be open, nor readable), and its owner and group where the
// process may set them (a replacement keeps them: a file of another user
// stays that user's); 0 on success.
int plat_copy_mode_of(const std::string& from, int to);
// The same for the entry `from` of an open directory, never through a link.
int plat_copy_mode_in(int directory, const std::string& from, int to);
// Gives the file of `to` the access bits that a file made new gets (on
// POSIX those that the process's umask leaves); 0 on success.
int plat_give_new_mode(int to);
// 0 on success. A handle is gone after its close either way; a failure can
// mean that data written through it never reached the file.
int plat_close(int handle);

int plat_delete(const std::string& name);
// Renames over an existing `to` in one step; 0 on success. Without
// `replace`, an existing `to` is never replaced (PLAT_EXISTS), even one
// that appeared a moment ago.
int plat_rename(const std::string& from, const std::string& to, bool replace = true);
// Makes the directory entries of the directory that holds `name` durable,
// as a rename into it needs; 0 on success.
int plat_sync_directory_of(const std::string& name);

// What one look at an open file tells: its size, whether it is a regular
// file (whose size is what reading it gives), and which file it is.
struct plat_file_facts {
    int64_t size;
    bool regular;
    uint64_t volume, index;
};
// False when the host cannot tell.
bool plat_look(int handle, plat_file_facts& facts);
inline bool plat_same_facts(const plat_file_facts& a, const plat_file_facts& b) {
    return a.volume == b.volume && a.index == b.index;
}
// 1 when both handles are the same file, 0 when not, -1 when that cannot be told.
int plat_same_file(int a, int b);
// 1 when both names (resolved) reach the same existing file, 0 when not (a
// name that reaches no file is no other file's), -1 when that cannot be told.
int plat_names_same_file(const std::string& a, const std::string& b);
// The file that a name finally reaches: a symbolic link gives the path of
// what it leads to, any other name comes back unchanged; "" when the name
// cannot be examined.
std::string plat_final_name(const std::string& name);

// A date and time as a clock on the wall shows it; no time zone.
struct civil_time {
    int year, month, day;
    int hour, minute, second;
};
// When the file's data last changed, in local time; false when the host
// cannot tell.
bool plat_file_local_time(int handle, civil_time& out);
// The local time now; false when the host cannot tell.
bool plat_local_now(civil_time& out);
// When the file's data last changed, in seconds since 1970 (UTC); false
// when the host cannot tell.
bool plat_file_seconds(int handle, int64_t& seconds);
// The local time of seconds since 1970 (UTC); false when the host cannot tell.
bool plat_local_civil(int64_t seconds, civil_time& out);
// Sets the file's modification time to a time of this host's zone (its
// rules for that date, summer time included); 0 on success.
int plat_set_local_mtime(int handle, const civil_time& when);
// The seconds since 1970 (UTC) of a time of this host's zone, taken as
// plat_set_local_mtime takes it; false when the host cannot tell.
bool plat_local_seconds(const civil_time& when, int64_t& seconds);
// The seconds since 1970 (UTC) now.
int64_t plat_now_seconds();

// The value of an environment variable; false where it is not set.
bool plat_environment(const char* name, std::string& value);

// Length of the directory part of a path: up to and including its last separator.
std::size_t plat_directory_length(const std::string& path);

// The regular files of a directory ("" is the current one), sorted bytewise;
// a directory that does not exist has none. False when the directory could
// not be read to its end.
bool plat_list_files(const std::string& directory, std::vector<std::string>& names);

// Characters that cannot stand in a plain file name on this host, beyond
// the separators and control bytes that no host accepts.
bool plat_name_byte_forbidden(unsigned char c);
// A name the host reserves for devices, whatever file would be meant.
bool plat_name_reserved(const std::string& name);

// A file that the run made and that is worthless if the run ends early: a
// break, hang-up, termination or closed pipe removes it before it ends the
// run as it would have ended it anyway, and so does the run's own early end
// (plat_remove_scratch_file). "" clears it. The one record of it, for the
// whole process: a signal can only find it here.
void plat_scratch_file(const std::string& name);
// Removes the scratch file now, as an ending signal would, and forgets it:
// for a run that ends early by its own decision. False when it could not
// be removed.
bool plat_remove_scratch_file();
// Several scratch files at once: the scratch file is kept aside, still
// removed by an ending signal or by plat_remove_scratch_file, so that the
// next can be made while it waits (to be made durable with others, then
// renamed). Its record's number, or -1 when there is no room (or the host
// keeps one alone): the caller then finishes it first.
int plat_keep_scratch_file();
// The kept file has its name now: forgotten, not removed.
void plat_forget_kept_file(int slot);
// Removes the kept file and forgets it; false when it could not be removed.
bool plat_remove_kept_file(int slot);
// Removes every kept file, as the run's own early end does (and
// plat_remove_scratch_file with the scratch file); `left` gets the names of
// those that could not be removed, and false says there are some.
bool plat_remove_kept_files(std::vector<std::string>& left);
// The scratch file's name as the run gave it, for a message that it could
// not be removed; "" for none.
std::string plat_scratch_name();
// Gives the scratch file (and the kept file that it becomes) the name that
// such a message shows: a file made in an open directory, with the name
// that the user gave the directory.
void plat_scratch_shown_as(const std::string& name);
// A file that the run is appending to and its length before: the run's own
// early end cuts it back to that length (plat_cut_back), so that a library
// that a failed write ended is byte for byte as it was. Handle -1 clears
// it. Kept with the scratch file's record, for the same end.
void plat_appending(int handle, int64_t length, const std::string& name);
// Cuts that file back and forgets it; false, with its name in `name`, when
// it could not be cut back.
bool plat_cut_back(std::string& name);

// Where a long loop would look for a pending break on a host that only
// reports one when asked. The hosts here deliver it as a signal (or a
// console event) that ends the run wherever it comes, so the poll does
// nothing; the calls mark the places that a polling host would need.
inline void plat_poll_break() {}

// For a program whose process ends with a run that ends early (mox): the
// console flushed, the process ends there, with no stack unwound that
// nothing would use again. Set once at start; without it (the tests, the
// fuzz target) plat_end_run returns and the run's end is thrown instead.
void plat_end_process_with_run();
// Ends the process with `status` when the program asked for that.
void plat_end_run(int status);

// Forgets what one run learned (cached directory listings, buffered input)
// so that another run can follow in the same process.
void plat_reset();
