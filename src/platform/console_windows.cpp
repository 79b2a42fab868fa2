// The console's raw input and output on Windows. Both go straight through
// the system's handles, so no runtime library text mode can add a second CR to
// the CR LF that MOX writes, or eat a 0x1A of printed member text.
#include "host.h"
#include "platform.h"

#include <windows.h>

// The runtime library must hand over the command line as typed: '*' and
// '?' are MOX's own wildcards, matched against the disk or the library, not
// something to expand before the program starts.
extern "C" {
int _dowildcard = 0;
}

void host_console_write(const char* bytes, std::size_t count) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    std::size_t done = 0;
    while (out != nullptr && out != INVALID_HANDLE_VALUE && done < count) {
        DWORD put = 0;
        if (!WriteFile(out, bytes + done, DWORD(count - done), &put, nullptr) || put == 0) break;
        done += put;
    }
}

// A closed pipe, a console read of Ctrl-Z at the start of a line and a
// missing standard input all end the input.
long host_console_read(char* buffer, std::size_t size) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD got = 0;
    if (in == nullptr || in == INVALID_HANDLE_VALUE ||
        !ReadFile(in, buffer, DWORD(size), &got, nullptr))
        return -1;
    return long(got);
}

// The handles of the run are numbered from 3 on and the console is reached
// through the standard handles themselves, so a closed standard handle
// can neither lend its number to a file nor turn output into an error.
void plat_init() {}
