// The one reader of members, in-process on a temporary file: its pieces,
// a member that the file cuts short, the read-ahead that serves the members
// after it, a sink that stops it and a read that fails in the host's words.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "harness.h"
#include "library/member_reader.h"
#include "platform/faults.h"

namespace {

// Every piece that the reader gives, kept; it says no after `stop_after`.
struct Collected final : MemberSink {
    std::string bytes;
    std::vector<std::size_t> pieces;
    std::size_t stop_after = SIZE_MAX;
    bool take(const char* at, std::size_t count) override {
        bytes.append(at, count);
        pieces.push_back(count);
        return pieces.size() < stop_after;
    }
};

// A file of `size` bytes, each its offset's low byte, open for reading.
struct Source {
    scratch_dir dir;
    std::string bytes;
    int handle = -1;
    explicit Source(std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) bytes += char(i * 7 + i / 256);
        write_file(dir / "lib", bytes);
        handle = open((dir / "lib").c_str(), O_RDONLY);
    }
    ~Source() {
        close(handle);
    }
};

TEST(MemberReader, GivesWhatTheFileHoldsInPiecesAndSaysWhereItWasCutShort) {
    struct Case {
        const char* what;
        std::size_t file_size;
        int64_t start, length;
        std::size_t piece;
        MemberEnd end;
        std::vector<std::size_t> pieces;
    };
    const Case cases[] = {
        {"pieces that divide it", 4096, 128, 1024, 256, MemberEnd::whole, {256, 256, 256, 256}},
        {"a last piece shorter", 4096, 256, 640, 256, MemberEnd::whole, {256, 256, 128}},
        {"the file ends inside it", 1000, 512, 1024, 256, MemberEnd::cut_short, {256, 232}},
        {"the file ends on a piece", 1024, 512, 1024, 256, MemberEnd::cut_short, {256, 256}},
        {"it starts past the end", 1000, 2048, 256, 256, MemberEnd::cut_short, {}},
        {"an empty member", 1000, 128, 0, 256, MemberEnd::whole, {}},
        {"a piece past the limit",
         2 * MEMBER_PIECE_LIMIT,
         0,
         int64_t(MEMBER_PIECE_LIMIT) + 128,
         SIZE_MAX,
         MemberEnd::whole,
         {MEMBER_PIECE_LIMIT, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Source file(c.file_size);
        CopyBuffer buffer;
        Collected sink;
        MemberRead read = read_member(file.handle, buffer, {c.start, c.length}, c.piece, sink);
        EXPECT_EQ(read.end, c.end);
        EXPECT_EQ(sink.pieces, c.pieces);
        std::size_t from = std::min<std::size_t>(std::size_t(c.start), c.file_size);
        std::string held = file.bytes.substr(from, std::size_t(c.length));
        EXPECT_EQ(sink.bytes, held);
        EXPECT_EQ(read.bytes, int64_t(held.size()));
        EXPECT_EQ(read.reason, "");
    }
}

TEST(MemberReader, AMemberThatARunBeginsBringsTheNextAlongInOneRead) {
    Source file(8192);
    CopyBuffer buffer;
    fault_clear();
    Collected first, second, apart;
    ASSERT_EQ(read_member(file.handle, buffer, {1024, 512, 3072}, 65536, first).end,
              MemberEnd::whole);
    ASSERT_EQ(read_member(file.handle, buffer, {1536, 1536, 3072}, 65536, second).end,
              MemberEnd::whole);
    EXPECT_EQ(fault_calls(FAULT_READ), 1);
    EXPECT_EQ(second.bytes, file.bytes.substr(1536, 1536));
    // A member outside what was read along is read afresh.
    ASSERT_EQ(read_member(file.handle, buffer, {6144, 256}, 65536, apart).end, MemberEnd::whole);
    EXPECT_EQ(fault_calls(FAULT_READ), 2);
    EXPECT_EQ(apart.bytes, file.bytes.substr(6144, 256));
}

TEST(MemberReader, ASinkThatSaysNoOrAReadThatFailsStopsIt) {
    Source file(4096);
    {
        CopyBuffer buffer;
        Collected sink;
        sink.stop_after = 1;
        MemberRead read = read_member(file.handle, buffer, {0, 1024}, 256, sink);
        EXPECT_EQ(read.end, MemberEnd::refused);
        EXPECT_EQ(read.bytes, 0); // the piece that it refused is not counted as gone
        EXPECT_EQ(sink.pieces, std::vector<std::size_t>{256});
    }
    {
        CopyBuffer buffer;
        Collected sink;
        fault_clear();
        fault_arm(FAULT_READ, 2, EIO);
        MemberRead read = read_member(file.handle, buffer, {0, 1024}, 512, sink);
        fault_clear();
        EXPECT_EQ(read.end, MemberEnd::failed);
        EXPECT_EQ(read.bytes, 512);
        EXPECT_EQ(read.reason, "Input/output error");
        EXPECT_EQ(sink.bytes, file.bytes.substr(0, 512));
    }
}

} // namespace
