// The one reader of a member's bytes, for every program and command: the
// blocks of a member that the library file holds, cut short where the file
// ends, read in pieces through a buffer and handed to a sink one piece at a
// time. A run of members that lie one behind the other is read ahead
// together, and a long member goes straight from the library into a file
// where the host can copy so. Nothing here prints or ends the run: a read
// that fails comes back with the host's words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "library.h"

// Where a member's pieces go.
class MemberSink {
  public:
    // Takes the next `count` bytes of the member; false stops the read.
    virtual bool take(const char* bytes, std::size_t count) = 0;
    // A file that the host may append the member to straight from the
    // library, without the buffer; -1 where the pieces must come to take().
    virtual int file() const {
        return -1;
    }

  protected:
    ~MemberSink() = default;
};

// The bytes of a library file to read: a member's are its blocks.
struct MemberSpan {
    int64_t start = 0;  // the first byte in the file
    int64_t length = 0; // as many as the directory gives it
    // Where the members that lie one behind the other from this one end in
    // the file: what the buffer can hold of them is read along with this
    // one, and served to the reads that follow. At most `start + length`:
    // nothing is read ahead.
    int64_t through = 0;
};
// A member's span as its entry gives it.
MemberSpan member_span(const DirectoryEntry& e, int64_t through = 0);

// The most that one piece holds; a larger piece is taken as this.
constexpr std::size_t MEMBER_PIECE_LIMIT = std::size_t(8192) * BLOCK_SIZE;

enum class MemberEnd {
    whole,     // every byte of the span went to the sink
    cut_short, // the file ends inside the span: what it held went
    failed,    // a read failed (`reason`), after `bytes` went
    refused,   // the sink said no, after `bytes` went
};
struct MemberRead {
    MemberEnd end = MemberEnd::whole;
    // Taken by the sink (not the piece that it refused), or copied into
    // its file.
    int64_t bytes = 0;
    std::string reason; // the host's words, where a read failed
};
// Reads the span of the library open as `handle` in pieces of at most
// `piece` bytes through `copy`, the buffer that the library's reads share
// (a buffer of its own serves a reader that reads alone), into `sink`.
MemberRead read_member(int handle, CopyBuffer& copy, const MemberSpan& span, std::size_t piece,
                       MemberSink& sink);

// The first `count` bytes of the span read whole into `into`, for a reader
// that holds a member in memory (`count` no more than the file holds of
// it); false where the read fails or gives fewer, plat_failure_reason
// then saying why.
bool read_member_whole(int handle, const MemberSpan& span, unsigned char* into, std::size_t count);

// The buffer's bytes, MEMBER_PIECE_LIMIT of them, for a caller that fills
// it itself (a file copied into a library): made at the first use and
// uninitialised, so that only the pages that copies reach are touched. A
// caller that puts bytes there calls forget_copies first.
char* copy_buffer_bytes(CopyBuffer& copy);
