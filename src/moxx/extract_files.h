// moxx extract's files: each written under a temporary name of its own in
// the directory and named once whole, synced first where a crash could
// lose what it replaces. What extract.cpp and extract_files.cpp share.
#pragma once

#include <string>
#include <vector>

#include "moxx.h"

// A file being written: the member's and the library's names for
// messages, the file's name, and its temporary file with its handle and, for
// one that waits for its sync, the platform's record of it.
struct WrittenFile {
    std::string library, member, host;
    std::string temporary;
    int handle = -1;
    int kept = -1;
};

// What one library's extraction keeps from member to member: where the
// files go, which blocks are taken already and what has been written.
struct ExtractState {
    explicit ExtractState(MoxxState& of) : run(of) {}
    MoxxState& run;
    int directory = -1;
    std::string shown_directory; // for messages: "." for the current one
    plat_file_facts library{};
    bool library_known = false;
    ExtentSet taken; // the blocks of members taken so far
    NameTable names; // the names of the files that the run has made
    uint64_t written = 0;
    std::vector<WrittenFile> kept; // written, to be made durable and named
    uint64_t synced = 0;           // files made durable before they were named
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
bool write_to_stdout(const LoadedLibrary& lib, ExtractState& x, const MemberFacts& m,
                     const MemberOutput& out);
// Writes one file after the lines of standard output that name it (`line`
// and, for a name that changed, "saved as"); false after the message that
// says why it was not written.
bool write_output(const LoadedLibrary& lib, ExtractState& x, const MemberFacts& m,
                  const MemberOutput& out, const std::string& line);
