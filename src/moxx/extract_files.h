// moxx extract's files: each written whole through the public library's
// batch of files (mox/files.h), synced first where a crash could lose what
// it replaces. What extract.cpp and extract_files.cpp share.
#pragma once

#include <mox/files.h>
#include <string>
#include <vector>

#include "shared.h"

// What one library's extraction keeps from member to member: where the
// files go, which blocks are taken already and what has been written.
struct ExtractState {
    explicit ExtractState(MoxxState& of) : run(of) {}
    MoxxState& run;
    std::string library; // its name, for messages
    int directory = -1;
    std::string shown_directory; // for messages: "." for the current one
    mox::TakenBlocks taken;      // the blocks of members taken so far
    NameTable names;             // the names of the files that the run has made
    uint64_t written = 0;
    mox::FileBatch files; // written, and those that wait to be made durable and named
    uint64_t bound = 0;
    bool stopped = false; // the bound was reached
};

std::string in_directory(const ExtractState& x, const std::string& name);
// The state of one library's extraction into an open directory (-1 for
// standard output), shown in messages as `shown` ("" for the current one),
// after naming what an earlier run that was killed left there.
void start_extract(const LoadedLibrary& lib, int directory, const std::string& shown,
                   ExtractState& x);
// The files that wait for their sync are named, and the names of the files
// made durable reach the disk.
void finish_extract(ExtractState& x);
// The member's bytes, and nothing else, to standard output, within the
// same bound as files; false when they could not go.
bool write_to_stdout(const LoadedLibrary& lib, ExtractState& x, const mox::Entry& m,
                     const MemberOutput& out);
// Writes one file after the lines of standard output that name it (`line`
// and, for a name that changed, "saved as"); false after the message that
// says why it was not written.
bool write_output(const LoadedLibrary& lib, ExtractState& x, const mox::Entry& m,
                  const MemberOutput& out, const std::string& line);
