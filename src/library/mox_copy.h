// mox's copies of member data in whole blocks (mox_copy.cpp): out of a
// library into a file or onto the console, and from a file into a library.
// A read or write that fails ends the run with mox's words.
#pragma once

#include <array>
#include <cstdint>

#include "library.h"

// Copies `blocks` blocks of the library, beginning at byte `start`, to the
// current position of `to`, or shows them on the console. Returns the
// number of whole blocks that the library held: less than asked when it
// ends inside the member (whatever part of a block it still held has been
// copied too). `through`, when it lies beyond the member, is where the
// members that follow it in the file end: what the buffer can hold of them
// is read with this one, and their copies are served from it.
uint32_t acopy(Library& from, int64_t start, int to, uint32_t blocks, bool console,
               int64_t through = 0);
// For each active slot of a directory, where the members that lie one
// behind the other in the file from that member's start end, small gaps
// between them read along: the `through` of acopy. With `chosen`, only the
// slots it marks are copied: the others are gaps. The image is one that
// mox holds: at most MAX_SLOTS slots, as the tables are long.
using MemberRuns = std::array<int64_t, MAX_SLOTS>;
using ChosenSlots = std::array<bool, MAX_SLOTS>;
void member_runs(const DirectoryImage& image, MemberRuns& through,
                 const ChosenSlots* chosen = nullptr);
// Appends the whole of `from`, from its current position, to the library at
// its position in blocks, the last one filled up with CTRL_Z; returns the
// number of blocks written, and their sums when asked. `size` is the file's
// size when it is a regular file whose size was just looked at, or -1: then
// it is read to its end.
uint32_t fcopy(int from, Library& to, CopySums* sums = nullptr, int64_t size = -1);
