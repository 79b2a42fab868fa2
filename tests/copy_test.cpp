// The block copies, in-process on temporary files: pass boundaries, the
// end-of-text fill, console text and the fatal messages.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "cli/cli.h"
#include "harness.h"
#include "library/library.h"
#include "library/mox_copy.h"
#include "platform/platform.h"

namespace {

// Standard output redirected into a file while alive; text() gives what
// reached it.
struct captured_stdout {
    std::string path;
    int saved;
    explicit captured_stdout(const std::string& file) : path(file) {
        fflush(stdout);
        saved = dup(1);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        close(fd);
    }
    std::string text() {
        con_flush();
        fflush(stdout);
        dup2(saved, 1);
        close(saved);
        saved = -1;
        return read_file(path);
    }
    ~captured_stdout() {
        if (saved >= 0) text();
    }
};

int open_with(const std::string& path, const std::string& bytes) {
    write_file(path, bytes);
    return open(path.c_str(), O_RDWR);
}

struct copy_result {
    uint32_t returned;
    std::string written; // the destination file afterwards
    std::string console; // what reached standard output
};

// acopy of `blocks` blocks from a file holding `source`, beginning at byte
// `start`, to a file or to the console.
// A library value around a handle of the test's own; it closes it.
struct opened_library {
    Library library;
    explicit opened_library(int handle) {
        library.handle = handle;
    }
};

copy_result run_acopy(const std::string& source, uint32_t blocks, bool console, int64_t start = 0) {
    scratch_dir dir;
    int to = open_with(dir / "to", "");
    captured_stdout out(dir / "stdout");
    uint32_t n;
    {
        opened_library from(open_with(dir / "from", source));
        n = acopy(from.library, start, to, blocks, console);
    }
    copy_result r{n, "", out.text()};
    close(to);
    r.written = read_file(dir / "to");
    return r;
}

TEST(Acopy, FileModeCopiesWholeBlocksAcrossPasses) {
    // A file takes passes of 1000 blocks: 1001 and 2001 need two and three;
    // every byte, end-of-text marks included, reaches the destination.
    for (uint32_t blocks : {0u, 1u, 255u, 256u, 511u, 1000u, 1001u, 2001u}) {
        std::string source;
        for (uint32_t b = 0; b < blocks; ++b)
            source += filled_blocks(char(b % 251 ? b % 251 : 0x1A), 1);
        copy_result r = run_acopy(source + "tail", blocks, false);
        EXPECT_EQ(r.returned, blocks) << blocks;
        EXPECT_EQ(r.written, source) << blocks;
        EXPECT_EQ(r.console, "") << blocks;
    }
}

TEST(Acopy, BeginsAtTheGivenByte) {
    // What lies before the start is neither copied nor shown; a pass that
    // reaches behind the end of the source ends the copy as usual.
    std::string before = filled_blocks('b', 3), member = filled_blocks('m', 300) + "\n";
    copy_result to_file = run_acopy(before + member, 300, false, 3 * 128);
    EXPECT_EQ(to_file.returned, 300u);
    EXPECT_EQ(to_file.written, filled_blocks('m', 300));
    copy_result shown = run_acopy(before + member, 301, true, 3 * 128);
    EXPECT_EQ(shown.returned, 300u);
    EXPECT_EQ(shown.console, filled_blocks('m', 300) + "\r\n");
}

TEST(Acopy, ConsoleModeShowsEachPassUpToItsFirstEndOfTextMark) {
    // A source of nothing but end-of-text marks shows CR LF CR LF once per
    // pass, which makes the pass boundaries visible.
    struct row {
        uint32_t blocks;
        std::string expected;
    };
    const std::string mark = "\r\n\r\n";
    for (const row& r : std::vector<row>{{0, ""},
                                         {1, mark},
                                         {255, mark},
                                         {256, mark + mark},
                                         {510, mark + mark},
                                         {511, mark + mark + mark}}) {
        copy_result c = run_acopy(filled_blocks(CTRL_Z, r.blocks), r.blocks, true);
        EXPECT_EQ(c.console, r.expected) << r.blocks;
        EXPECT_EQ(c.returned, r.blocks) << r.blocks;
        EXPECT_EQ(c.written, "") << r.blocks;
    }
}

TEST(Acopy, ConsoleTextExpandsLineFeedsAndStopsAtTheMark) {
    struct row {
        const char* what;
        std::string source;
        uint32_t blocks;
        std::string expected;
    };
    std::string first = "one\nline\n" + std::string(1, CTRL_Z) + "hidden";
    first.resize(255 * 128, 'h');
    std::string second = "second\n" + std::string(1, CTRL_Z);
    second.resize(45 * 128, 's');
    std::string no_mark = std::string(10, 'x') + "\n" + std::string(2 * 128 - 11, 'x');
    std::string no_mark_shown = std::string(10, 'x') + "\r\n" + std::string(2 * 128 - 11, 'x');
    for (const row& r : std::vector<row>{
             // clang-format off
             {"ab CR LF then fill", padded("ab\r\n"), 1, "ab\r\r\n\r\n\r\n"},
             {"no mark at all", no_mark, 2, no_mark_shown},
             {"300 blocks, a mark in each pass", first + second, 300, "one\r\nline\r\n\r\n\r\nsecond\r\n\r\n\r\n"},
             {"300 blocks, no mark in the second pass", first + std::string(45 * 128, 's'), 300, "one\r\nline\r\n\r\n\r\n" + std::string(45 * 128, 's')},
             // clang-format on
         }) {
        copy_result c = run_acopy(r.source, r.blocks, true);
        EXPECT_EQ(c.console, r.expected) << r.what;
        EXPECT_EQ(c.returned, r.blocks) << r.what;
    }
}

TEST(Acopy, EndsWhenTheSourceEndsInsideTheCount) {
    // The whole blocks held are counted; a partial block is still copied.
    struct row {
        std::string source;
        uint32_t blocks;
        uint32_t returned;
    };
    for (const row& r : std::vector<row>{{"", 3, 0},
                                         {std::string(50, 'p'), 3, 0},
                                         {std::string(300, 'p'), 3, 2},
                                         {std::string(256 * 128 + 5, 'p'), 600, 256},
                                         {std::string(128, 'p'), 40000, 1}}) {
        copy_result c = run_acopy(r.source, r.blocks, false);
        EXPECT_EQ(c.returned, r.returned) << r.source.size();
        EXPECT_EQ(c.written, r.source) << r.source.size();
    }
    copy_result shown = run_acopy("abc\ndef", 2, true);
    EXPECT_EQ(shown.returned, 0u);
    EXPECT_EQ(shown.console, "abc\r\ndef");
}

TEST(Acopy, MembersReadAheadTogetherComeFromTheFileTheyBelongTo) {
    // Three members one behind the other: the last, asked for more than the
    // file holds, stops at its end; the first is read together with the
    // others, which then come from memory. Another library at the same
    // handle number gives its own bytes: what was read ahead belonged to
    // the library that is gone, and nothing had to forget it.
    scratch_dir dir;
    std::string a = filled_blocks('a', 2), b = filled_blocks('b', 3), c = filled_blocks('c', 1);
    int to = open_with(dir / "to", "");
    int number;
    {
        opened_library from(open_with(dir / "from", a + b + c));
        number = from.library.handle;
        EXPECT_EQ(acopy(from.library, 5 * 128, to, 4, false, 6 * 128), 1u);
        EXPECT_EQ(acopy(from.library, 0, to, 2, false, 6 * 128), 2u);
        EXPECT_EQ(acopy(from.library, 2 * 128, to, 3, false, 6 * 128), 3u);
    }
    EXPECT_TRUE(read_file(dir / "to") == c + a + b);

    opened_library again(open_with(dir / "other", filled_blocks('z', 6)));
    close(to);
    ASSERT_EQ(again.library.handle, number);
    int to_again = open_with(dir / "to2", "");
    EXPECT_EQ(acopy(again.library, 2 * 128, to_again, 3, false), 3u);
    close(to_again);
    EXPECT_TRUE(read_file(dir / "to2") == filled_blocks('z', 3));
}

TEST(Console, HeldTextLongerThanTheBufferArrivesWhole) {
    // More than the console's buffer holds, once as line ends only (each
    // doubles) and once with long lines: every byte arrives, LF as CR LF.
    std::string lines;
    for (int i = 0; i < 3000; ++i)
        lines += std::string(std::size_t(i % 97), 'a' + char(i % 26)) + "\n";
    for (const std::string& text : {std::string(70000, '\n'), lines}) {
        scratch_dir dir;
        captured_stdout out(dir / "stdout");
        con_hold(true);
        con_write(text.data(), text.size());
        con_write("x\n", 2);
        con_hold(false);
        std::string expected;
        for (char c : text + "x\n") expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
        EXPECT_TRUE(out.text() == expected) << text.size();
    }
}

TEST(Console, EveryPieceArrivesWithEachLineEndAsCrLf) {
    // Pieces of every length around the sixteen-byte steps, line ends at
    // every place in them (one after another, at the edges of a step), some
    // long enough to fill the buffer mid-piece, through both ways in.
    scratch_dir dir;
    captured_stdout out(dir / "stdout");
    uint32_t seed = 3;
    auto next = [&seed](uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    std::string expected;
    auto piece = [&]() {
        std::size_t length = next(8) == 0 ? next(40000) : next(48);
        uint32_t lf_every = 1 + next(20);
        std::string text;
        for (std::size_t i = 0; i < length; ++i)
            text += next(lf_every) == 0 ? '\n' : char('a' + next(26));
        for (char c : text) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return text;
    };
    for (int n = 0; n < 3000; ++n) {
        bool held = next(2) == 0;
        con_hold(held);
        if (next(2) == 0) {
            std::string text = piece();
            con_write(text.data(), text.size());
        } else {
            std::string a = piece(), b = piece(), c = piece();
            con_say(a, b, c);
        }
    }
    con_hold(false);
    EXPECT_TRUE(out.text() == expected) << out.text().size() << " bytes for " << expected.size();
}

TEST(Acopy, CountsAboveSignedSixteenBits) {
    std::string source = filled_blocks('a', 33000);
    source[0] = 'S';
    source[source.size() - 1] = 'E';
    copy_result c = run_acopy(source, 33000, false);
    EXPECT_EQ(c.returned, 33000u);
    EXPECT_EQ(c.written, source);
}

struct fcopy_result {
    uint32_t returned;
    std::string written;
};

// fcopy of a file holding `source` onto the end of a destination that
// already holds one block.
fcopy_result run_fcopy(const std::string& source) {
    scratch_dir dir;
    int from = open_with(dir / "from", source);
    uint32_t n;
    {
        opened_library to(open_with(dir / "to", filled_blocks('D', 1)));
        lseek(to.library.handle, 0, SEEK_END);
        n = fcopy(from, to.library);
    }
    close(from);
    return {n, read_file(dir / "to")};
}

TEST(Fcopy, AppendsWholeBlocksFilledWithTheEndOfTextMark) {
    struct row {
        std::size_t size;
        uint32_t blocks;
    };
    // 32640 is one full pass followed by one that reads nothing; 65240
    // leaves a last pass that the fill brings to exactly 32640.
    for (const row& r : std::vector<row>{{0, 0},
                                         {1, 1},
                                         {127, 1},
                                         {128, 1},
                                         {129, 2},
                                         {32640, 255},
                                         {32641, 256},
                                         {32640 + 32600, 510},
                                         {3 * 32640 + 7, 766}}) {
        std::string source(r.size, '\0');
        for (std::size_t i = 0; i < r.size; ++i) source[i] = char("data\x1a\n"[i % 6]);
        fcopy_result c = run_fcopy(source);
        EXPECT_EQ(c.returned, r.blocks) << r.size;
        std::string expected = filled_blocks('D', 1) + source;
        expected.resize(128 + r.blocks * 128, CTRL_Z);
        EXPECT_EQ(c.written, expected) << r.size;
    }
}

// The fatal message that a copy between these two handles ends with.
template <typename copy> std::string fatal_text(copy run) {
    scratch_dir dir;
    captured_stdout out(dir / "stdout");
    int status = 0;
    try {
        run(dir);
    } catch (const mox_exit& end) {
        status = end.status;
    }
    std::string text = out.text();
    EXPECT_EQ(status, 1) << text;
    return text;
}

TEST(CopyFailures, ReadAndWriteErrorsAreFatal) {
    // A directory cannot be read as a file; a read-only handle cannot be written.
    auto unreadable = [](const scratch_dir&) { return open(".", O_RDONLY | O_DIRECTORY); };
    auto read_only = [](const scratch_dir& dir, const std::string& bytes) {
        write_file(dir / "ro", bytes);
        return open((dir / "ro").c_str(), O_RDONLY);
    };
    EXPECT_EQ(fatal_text([&](const scratch_dir& dir) {
                  opened_library from(unreadable(dir));
                  acopy(from.library, 0, open_with(dir / "to", ""), 1, false);
              }),
              "MOX: acopy: read error\r\n");
    EXPECT_EQ(fatal_text([&](const scratch_dir& dir) {
                  opened_library from(unreadable(dir));
                  acopy(from.library, 0, -1, 1, true);
              }),
              "MOX: acopy: read error\r\n");
    EXPECT_EQ(fatal_text([&](const scratch_dir& dir) {
                  opened_library from(open_with(dir / "from", filled_blocks('a', 2)));
                  acopy(from.library, 0, read_only(dir, ""), 2, false);
              }),
              "MOX: acopy: write error\r\n");
    EXPECT_EQ(fatal_text([&](const scratch_dir& dir) {
                  opened_library to(open_with(dir / "to", ""));
                  fcopy(unreadable(dir), to.library);
              }),
              "MOX: fcopy: read error\r\n");
    EXPECT_EQ(fatal_text([&](const scratch_dir& dir) {
                  opened_library to(read_only(dir, ""));
                  fcopy(open_with(dir / "from", "x"), to.library);
              }),
              "MOX: fcopy: write error\r\n");
}

TEST(CopyFailures, AClosedHandleIsAReadError) {
    EXPECT_EQ(fatal_text([&](const scratch_dir& dir) {
                  int closed = open_with(dir / "from", filled_blocks('a', 1));
                  int to = open_with(dir / "to", "");
                  close(closed);
                  Library from;
                  from.handle = closed;
                  // Not closed again, whatever the copy does.
                  struct forget {
                      Library& library;
                      ~forget() {
                          library.handle = -1;
                      }
                  } guard{from};
                  acopy(from, 0, to, 1, false);
              }),
              "MOX: acopy: read error\r\n");
}

} // namespace
