// A directory of any size that the format allows (up to 65535 blocks), read
// whole for the programs that only look at a library; mox's fixed image of
// 64 blocks and its limits are library.h's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library.h"

struct whole_directory {
    std::vector<DirectoryEntry> entries; // entry 0 first
    std::vector<unsigned char> bytes;    // the directory blocks as stored
    int64_t file_size = 0;
};

// Reads the directory of an open library; "" when it is one, else why the
// file cannot be read as a library.
std::string load_whole_directory(int handle, whole_directory& out);
