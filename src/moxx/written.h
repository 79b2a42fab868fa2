// How the writing of a library file ended, in moxx's words.
#pragma once

#include <mox/make.h>

#include "shared.h"

// What a command calls the end of its writing: `done` what it made of the
// file ("stamped"), `kept` what a failure left (", library not stamped",
// or "").
struct ReplaceWords {
    const char* done;
    const char* kept;
};

// Says how the writing of the file `name` ended, in the command's words;
// and that a temporary file that the failure left could not be removed.
// True when the file is in place.
bool report_written(const char* name, const mox::Written& written, const ReplaceWords& words);
// The same last line alone, where the command words the failure itself.
void report_left(const char* name, const mox::Written& written);
