// The console: standard output with LF turned into CR LF, buffered so that
// output costs a few system calls per message or copy pass, never one per
// byte; and line input from standard input. The host files supply only the
// raw writes and reads.
#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host.h"
#include "platform.h"

namespace {

// Output on its way to standard output, and input read ahead of the lines
// asked for. Zero at start, with no code run for it, and the counts ahead of
// the buffers: a short run touches no page of it that it does not use.
struct {
    std::size_t out_used;
    bool held;
    bool plain_line_ends;
    std::size_t in_used, in_next;
    bool in_ended;
    bool in_failed;
    // Standard output failed once: nothing more goes there this run.
    bool out_failed;
    void (*failure_handler)(const char*);
    // Whether standard output and standard error are terminals: 0 not
    // asked yet, 1 yes, 2 no.
    unsigned char terminal[2];
    char out_buffer[1 << 16];
    char in_buffer[4096];
} console;

void out_drain() {
    if (!console.out_used) return;
    std::size_t count = console.out_used;
    console.out_used = 0;
    if (console.out_failed) return;
    std::string reason;
    console_write_result result = host_console_write(console.out_buffer, count, reason);
    if (result == CONSOLE_WRITTEN) return;
    console.out_failed = true;
    if (console.failure_handler)
        console.failure_handler(result == CONSOLE_CLOSED ? nullptr : reason.c_str());
}

int in_byte() {
    if (console.in_next == console.in_used) {
        if (console.in_ended) return -1;
        long n = host_console_read(console.in_buffer, sizeof console.in_buffer);
        if (n <= 0) {
            console.in_ended = true;
            console.in_failed = n < 0;
            return -1;
        }
        console.in_used = std::size_t(n);
        console.in_next = 0;
    }
    return (unsigned char)console.in_buffer[console.in_next++];
}

#if defined(__SSE2__)
// LF as CR LF, sixteen bytes a step: a member's message or a pass of text
// holds few line ends, and a search and a copy for each line cost more
// than the bytes. Each step stores sixteen bytes, whatever it keeps of
// them: `to` must have room for twice the text and sixteen bytes more.
char* convert_in_steps(const char* text, const char* end, char* to) {
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - text >= 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
        unsigned line_ends = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)));
        if (line_ends == 0) {
            to += 16;
            text += 16;
            continue;
        }
        int k = std::countr_zero(line_ends);
        to += k;
        *to++ = '\r';
        *to++ = '\n';
        text += k + 1;
    }
    // Never a byte past the text: the last ones come from a copy.
    while (text < end) {
        std::size_t left = std::size_t(end - text);
        alignas(16) char tail[16] = {};
        std::memcpy(tail, text, left);
        __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
        // The zeros past the text hold no line end.
        unsigned line_ends = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)));
        if (line_ends == 0) return to + left;
        int k = std::countr_zero(line_ends);
        to += k;
        *to++ = '\r';
        *to++ = '\n';
        text += k + 1;
    }
    return to;
}
#endif

// Into the buffer, LF as CR LF, draining it as it fills.
void put(const char* text, std::size_t length) {
    const char* end = text + length;
#if defined(__SSE2__)
    if (!console.plain_line_ends &&
        sizeof console.out_buffer - console.out_used >= 2 * length + 16) {
        char* to = convert_in_steps(text, end, console.out_buffer + console.out_used);
        console.out_used = std::size_t(to - console.out_buffer);
        return;
    }
#endif
    while (text < end) {
        std::size_t room = sizeof console.out_buffer - console.out_used;
        if (room < 2) {
            out_drain();
            continue;
        }
        // A piece of half the room fits even if every byte is a line end, so
        // that each line costs a search and a copy, not a check of the room.
        const char* stop = text + std::min(std::size_t(end - text), room / 2);
        char* to = console.out_buffer + console.out_used;
        while (text < stop) {
            const char* lf =
                console.plain_line_ends
                    ? nullptr
                    : static_cast<const char*>(std::memchr(text, '\n', std::size_t(stop - text)));
            const char* line_end = lf ? lf : stop;
            std::memcpy(to, text, std::size_t(line_end - text));
            to += line_end - text;
            text = line_end;
            if (lf) {
                *to++ = '\r';
                *to++ = '\n';
                ++text;
            }
        }
        console.out_used = std::size_t(to - console.out_buffer);
    }
}

} // namespace

void con_write(const char* text, std::size_t length) {
    put(text, length);
    if (!console.held) out_drain();
}

void con_say(std::string_view before, std::string_view text, std::string_view after) {
    std::size_t a = before.size(), b = text.size(), c = after.size();
    // Put together first, a message costs one pass of the line-end
    // conversion instead of three.
    char line[512];
    if (a + b + c <= sizeof line) {
        std::memcpy(line, before.data(), a);
        std::memcpy(line + a, text.data(), b);
        std::memcpy(line + a + b, after.data(), c);
        put(line, a + b + c);
    } else {
        put(before.data(), a);
        put(text.data(), b);
        put(after.data(), c);
    }
    if (!console.held) out_drain();
}

void con_puts(const char* text) {
    con_write(text, std::strlen(text));
}

void con_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    con_vprintf(format, args);
    va_end(args);
}

std::string con_format(const char* format, va_list args) {
    char small[512];
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(small, sizeof small, format, args);
    std::string text;
    if (n >= 0 && std::size_t(n) < sizeof small) {
        text.assign(small, std::size_t(n));
    } else if (n >= 0) {
        text.assign(std::size_t(n) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(std::size_t(n));
    }
    va_end(again);
    return text;
}

void con_vprintf(const char* format, va_list args) {
    std::string text = con_format(format, args);
    con_write(text.data(), text.size());
}

namespace {

bool control_byte(unsigned char c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool is_terminal(con_stream stream) {
    unsigned char& known = console.terminal[stream == CON_OUT ? 0 : 1];
    if (known == 0) known = host_is_terminal(stream) ? 1 : 2;
    return known == 1;
}

} // namespace

void con_mask(char* text, std::size_t length, con_stream stream) {
    if (!is_terminal(stream)) return;
    for (std::size_t i = 0; i < length; ++i)
        if (control_byte(static_cast<unsigned char>(text[i]))) text[i] = '?';
}

std::string con_shown(std::string_view name, con_stream stream) {
    std::string shown(name);
    con_mask(shown.data(), shown.size(), stream);
    return shown;
}

void con_flush() {
    out_drain();
}

void con_plain_line_ends() {
    console.plain_line_ends = true;
}

void con_hold(bool hold) {
    console.held = hold;
    if (!hold) out_drain();
}

int con_read_line(char* buffer, std::size_t size) {
    con_flush();
    std::size_t len = 0;
    int c = in_byte();
    if (c < 0) return console.in_failed ? -2 : -1;
    for (; c >= 0 && c != '\n'; c = in_byte())
        if (c != '\r' && len + 1 < size) buffer[len++] = char(c);
    buffer[len] = '\0';
    // A line that the failure cut short is no answer.
    if (console.in_failed) return -2;
    return int(len);
}

void con_on_failure(void (*handler)(const char* reason)) {
    console.failure_handler = handler;
}

namespace {

// Set once, at the start of a program that ends its process with an early
// end of its run.
bool process_ends_with_run = false;

} // namespace

void plat_end_process_with_run() {
    process_ends_with_run = true;
}

void plat_end_run(int status) {
    if (!process_ends_with_run) return;
    // A flush that fails ends the run here again, with its own status.
    static bool flushing = false;
    if (!flushing) {
        flushing = true;
        con_flush();
    }
    std::exit(status);
}

void plat_reset() {
    // Between runs in one process: output that fails now belongs to no run.
    void (*handler)(const char*) = console.failure_handler;
    console.failure_handler = nullptr;
    out_drain();
    console.failure_handler = handler;
    console.held = false;
    console.plain_line_ends = false;
    console.out_failed = false;
    console.in_used = console.in_next = 0;
    console.in_ended = console.in_failed = false;
    console.terminal[0] = console.terminal[1] = 0;
    plat_reset_files();
    host_reset_outcome();
}
