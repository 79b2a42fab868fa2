// moxx: what its commands share (shared.h, over the public library), and
// what the commands that still reach into the library model below it use:
// the writing of a library (create, stamp) and the files that extract and
// convert make. A command that only reads a library includes shared.h
// alone.
#pragma once

#include "../api/api.h"
#include "../codec/compressed.h"
#include "../library/library.h"
#include "../library/stamps.h"
#include "shared.h"

// The model under a loaded library.
inline ::Library& model_of(LoadedLibrary& lib) {
    return mox::state_of(lib.library).library;
}
inline const ::Library& model_of(const LoadedLibrary& lib) {
    return mox::state_of(lib.library).library;
}
// The entries, entry 0 first.
inline const std::vector<DirectoryEntry>& entries_of(const LoadedLibrary& lib) {
    return model_of(lib).directory.entry;
}
// The names that extract_files.h and stamp.cpp know the public types by.
using MemberFacts = mox::Entry;
using ExtentSet = mox::TakenBlocks;
inline uint64_t work_bound(int64_t library_size) {
    return mox::decode_bound(library_size);
}

// The directory's bytes as the file holds them; with `sum`, a stamped
// image's CRC made for them, as a library that is written holds them.
std::vector<unsigned char> directory_bytes(const DirectoryImage& image, bool sum = false);

// Says how a replacement of `name` ended, in the words of the command:
// `done` what it made of the file ("stamped"), `kept` what a failure left
// (", library not stamped", or ""). A temporary file that a failure left is
// removed. True when the file was replaced.
struct ReplaceWords {
    const char* done;
    const char* kept;
};
bool report_replacement(const char* name, const Replacement& r, std::string reason,
                        const ReplaceWords& words);
