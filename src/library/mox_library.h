// mox's procedures for a library file, as its design has them: each one
// either does its work or ends the run with mox's own words (mox_library.cpp).
// The neutral model (library.h) returns every outcome instead; a program
// that must never print, prompt or end a run does not include this header.
#pragma once

#include "library.h"

// Opens it when needed, else ends the run with the open error.
void open_or_end(Library& library);
// Creates a new library file of that name, the scratch file until its
// directory is written, and asks for its size (create_directory); false
// when the file cannot be made.
bool create(Library& library);
// Opens the library and reads its directory, unless that was done already
// (a pattern of the command line needed it).
void load(Library& library);
// The directory by MOX's rules; ends the run when the file is no library
// that MOX can hold. The file stands behind the directory afterwards.
void read_directory(Library& library);
// Writes a directory at the start of a file: the library's own into it, or
// a new library's into the file being filled. A directory that cannot be
// written ends the run with "Can't write directory - " and what that means
// for the library: by default that it may be botched; for a temporary
// library that replaces the old one only once whole, that the old one was
// not updated. The image is one that mox holds: at most MAX_SLOTS slots.
constexpr const char* MAY_BE_BOTCHED = "library may be botched";
constexpr const char* NOT_UPDATED = "library not updated";
void write_directory(const DirectoryImage& image, int handle,
                     const char* consequence = MAY_BE_BOTCHED);
void write_directory(Library& library);
// A new directory of the size that the user gives at the slot prompt, in
// `image`, written at the start of `handle`.
void create_directory(DirectoryImage& image, int handle, const char* consequence = MAY_BE_BOTCHED);
// In a stamped directory whose entry 0 keeps a change date: that date and
// time become now. Ends the run when the host cannot tell the time.
void stamp_directory_change(DirectoryImage& image);
