// The console, and the start of a program's process: what a program's
// main and its messages need of the host. The rest of the host's services
// are in platform.h, which includes this; a program that reaches the host
// only through MOX's public library includes this alone.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

// Called once at start: standard handles that are closed are opened on the
// null device, so that no library or extracted file can take their numbers;
// and a write over the file-size limit fails instead of ending the run.
// False when a closed standard handle could not be filled: the run must not
// go on.
bool plat_init();

// Console. Every LF goes out as CR LF. Output is buffered and reaches
// standard output when a message is complete, before input is read and
// before the run ends.
void con_write(const char* text, std::size_t length);
void con_puts(const char* text);
// before, text and after as one message, without the cost of formatting:
// the message of each member, a pass of text and what ends it.
void con_say(std::string_view before, std::string_view text, std::string_view after = "");
void con_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void con_vprintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
// The text that printf would make of it, however long.
std::string con_format(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
void con_flush();
// While held, complete messages stay in the buffer (a listing goes out in
// one piece); releasing flushes.
void con_hold(bool hold);
// From now on LF goes out as it is: for programs whose output is host text.
void con_plain_line_ends();
// One line of standard input without its line end; CR bytes are dropped and
// a line longer than the buffer loses its tail. Returns its length, -1 at
// the end of input before any character, -2 when standard input failed.
int con_read_line(char* buffer, std::size_t size);
// What the run does when standard output fails: the console cannot say it.
// `reason` is the one line for standard error, or null for a closed pipe,
// which ends the run quietly. The handler does not return; until one is
// set, output that fails is dropped. Output after a failure is dropped.
void con_on_failure(void (*handler)(const char* reason));
// One line on standard error, for the failure that the console cannot show.
void plat_error_line(const char* text);

// A name of a library shown on the console or in a message: where that
// stream is a terminal, each control byte (below 0x20, 0x7F, 0x80 to 0x9F)
// becomes '?', so that no name from a file can move the cursor, clear the
// screen or retitle the window; elsewhere the bytes stay as they are.
enum con_stream { CON_OUT, CON_ERR };
std::string con_shown(std::string_view name, con_stream stream = CON_OUT);
// The same in place, for output formed by hand.
void con_mask(char* text, std::size_t length, con_stream stream = CON_OUT);

// `value` in decimal, right-justified in `width` characters as "%*u" puts
// it, at `at`; returns the end. By hand: a printf for each line of a
// listing would cost more than the rest of it.
inline char* put_number(char* at, unsigned value, int width) {
    char digits[10];
    int n = 0;
    do digits[n++] = char('0' + value % 10);
    while ((value /= 10) != 0);
    for (int pad = width - n; pad > 0; --pad) *at++ = ' ';
    while (n) *at++ = digits[--n];
    return at;
}
