// Files and the text that runs leave behind, as the tests look at them: no
// part of the harness, so that any test or fuzz target can take them.
#pragma once

#include <ctime>
#include <string>
#include <vector>

// The descriptors that this process has open, in order (Linux: from
// /proc/self/fd; empty where it cannot be read).
std::vector<int> descriptors_open();
// Closes the descriptors that are open now and were not in `before`: what a
// run that ended early, by design, left to the end of its process.
void close_descriptors_since(const std::vector<int>& before);
// A file's modification time; -1 when it cannot be looked at.
time_t mtime_of(const std::string& path);
// The lines of `text` without their line ends; a last line without one too.
std::vector<std::string> lines_of(const std::string& text);
// The writes into one file that a trace of strace shows: of the write(
// lines, those into the descriptor that the last openat( of a name holding
// `opened` returned (up to a close( of it, where the trace holds closes),
// each by its number among all the write( lines from 1. That is the number
// that strace's when= takes; a sanitizer's runtime writes too, before the
// program does, so it is not the program's own count.
std::vector<int> writes_into(const std::string& trace, const std::string& opened);
