// What each host side of the platform supplies to the shared parts.
#pragma once

#include <cstddef>

#include "platform.h"

// Writes every byte to standard output, as far as it will take them.
void host_console_write(const char* bytes, std::size_t count);
// One read from standard input: the count read, 0 or less at its end.
long host_console_read(char* buffer, std::size_t size);
// Forgets the cached directory listings.
void plat_reset_files();

// Records why a name operation failed; returns -1, the failure of a handle.
int host_fail(plat_error e);
// Records whether the create that just succeeded made a new file.
void host_created(bool new_file);
// Forgets the last error.
void host_reset_outcome();
