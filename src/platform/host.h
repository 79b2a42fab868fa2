// What each host side of the platform supplies to the shared parts.
#pragma once

#include <cstddef>

// Writes every byte to standard output, as far as it will take them.
void host_console_write(const char* bytes, std::size_t count);
// One read from standard input: the count read, 0 or less at its end.
long host_console_read(char* buffer, std::size_t size);
// Forgets the cached directory listings and the last error.
void plat_reset_files();
