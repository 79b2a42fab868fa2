// moxx create, and convert into a library: files of the host, or entries of
// a zip or tar file, made into a new library by one set of rules.
#pragma once

#include <cstdint>
#include <mox/make.h>
#include <string>
#include <vector>

#include "shared.h"

// One file that is to become a member.
struct InputFile {
    std::string shown; // as the messages name it: the path given, the entry's name
    std::string name;  // the file's own name, which the member's is made from
    std::vector<unsigned char> bytes;
    bool has_time = false;
    int64_t seconds = 0; // when it last changed, since 1970 (UTC)
};

// The most bytes that one member can hold. A file larger than that is
// refused unread.
constexpr int64_t MOST_MEMBER_BYTES = mox::MOST_MEMBER_BLOCKS * mox::LIBRARY_BLOCK;
// All the inputs of a run together: 16 times what a library holds, more
// than compression brings into one; a crafted archive of many large
// entries is refused before it fills the memory.
constexpr int64_t MOST_INPUT_BYTES = 16 * (mox::MOST_MEMBER_BLOCKS + 1) * mox::LIBRARY_BLOCK;
// Counts `size` more bytes of the input `shown` into the run's `taken`;
// false after the message once they pass MOST_INPUT_BYTES.
bool take_input(int64_t& taken, int64_t size, const std::string& shown);

// Whether the command line set any of them but --overwrite, which convert
// takes for an archive too.
bool making_options_given(const MoxxState& run);
// Whether convert's output is a library: its name ends in ".lbr".
bool names_new_library(const std::string& output);

// Makes the library `output` from the inputs, in their order; the run's
// status. Where not every input could be read (`read_whole` false, after
// the messages), those that were still have their names checked, and
// nothing is written.
int make_library(MoxxState& run, const std::string& output, std::vector<InputFile>& inputs,
                 bool read_whole);

int create_command(MoxxState& run);
// convert ARCHIVE OUTPUT.lbr.
int convert_to_library(MoxxState& run);
