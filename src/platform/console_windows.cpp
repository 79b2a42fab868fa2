// The console on Windows: standard output with LF turned into CR LF,
// buffered so that output costs a few system calls per message or copy
// pass; and line input from standard input. Both go straight through the
// system's handles, so no runtime library text mode can add a second CR to
// the CR LF that MOX writes, or eat a 0x1A of printed member text.
#include "platform.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <windows.h>

void plat_reset_files();

// The runtime library must hand over the command line as typed: '*' and
// '?' are MOX's own wildcards, matched against the disk or the library, not
// something to expand before the program starts.
extern "C" {
int _dowildcard = 0;
}

namespace {

char out_buffer[1 << 16];
std::size_t out_used = 0;
bool held = false;

void out_drain() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    std::size_t done = 0;
    while (out != nullptr && out != INVALID_HANDLE_VALUE && done < out_used) {
        DWORD put = 0;
        if (!WriteFile(out, out_buffer + done, DWORD(out_used - done), &put, nullptr) || put == 0)
            break;
        done += put;
    }
    out_used = 0;
}

void out_byte(char c) {
    if (out_used == sizeof out_buffer) out_drain();
    out_buffer[out_used++] = c;
}

char in_buffer[4096];
std::size_t in_used = 0, in_next = 0;
bool in_ended = false;

// A closed pipe, a console read of Ctrl-Z at the start of a line and a
// missing standard input all end the input.
int in_byte() {
    if (in_next == in_used) {
        if (in_ended) return -1;
        HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
        DWORD got = 0;
        if (in == nullptr || in == INVALID_HANDLE_VALUE ||
            !ReadFile(in, in_buffer, sizeof in_buffer, &got, nullptr) || got == 0) {
            in_ended = true;
            return -1;
        }
        in_used = got;
        in_next = 0;
    }
    return (unsigned char)in_buffer[in_next++];
}

} // namespace

void con_write(const char* text, std::size_t length) {
    const char* end = text + length;
    while (text < end) {
        const char* lf = static_cast<const char*>(std::memchr(text, '\n', std::size_t(end - text)));
        const char* stop = lf ? lf : end;
        std::size_t run = std::size_t(stop - text);
        while (run) {
            if (out_used == sizeof out_buffer) out_drain();
            std::size_t take = std::min(run, sizeof out_buffer - out_used);
            std::memcpy(out_buffer + out_used, text, take);
            out_used += take;
            text += take;
            run -= take;
        }
        if (lf) {
            out_byte('\r');
            out_byte('\n');
            text = lf + 1;
        }
    }
    if (!held) out_drain();
}

void con_puts(const char* text) {
    con_write(text, std::strlen(text));
}

void con_printf(const char* format, ...) {
    char small[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return;
    if (std::size_t(n) < sizeof small) {
        con_write(small, std::size_t(n));
        return;
    }
    std::string big(std::size_t(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    con_write(big.data(), std::size_t(n));
}

void con_flush() {
    out_drain();
}

void con_hold(bool hold) {
    held = hold;
    if (!hold) out_drain();
}

int con_read_line(char* buffer, std::size_t size) {
    con_flush();
    std::size_t len = 0;
    int c = in_byte();
    if (c < 0) return -1;
    for (; c >= 0 && c != '\n'; c = in_byte())
        if (c != '\r' && len + 1 < size) buffer[len++] = char(c);
    buffer[len] = '\0';
    return int(len);
}

// The handles of the run are numbered from 3 on and the console is reached
// through the standard handles themselves, so a closed standard handle
// can neither lend its number to a file nor turn output into an error.
void plat_init() {}

void plat_reset() {
    out_drain();
    held = false;
    in_used = in_next = 0;
    in_ended = false;
    plat_reset_files();
}
