// Small text rules that every layer shares, the platform too.
#pragma once

#include <string>

// Names are lower case where they are shown and compared; only ASCII
// letters have a case here, whatever the host's locale says.
inline char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
inline std::string ascii_lowered(std::string text) {
    for (char& c : text) c = ascii_lower(c);
    return text;
}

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
