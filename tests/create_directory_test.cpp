// The slot prompt of a new library and the directory that it writes.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

const std::string PROMPT = "Number of slots to allocate: \r\n";
const std::string TOO_FEW = PROMPT + "Must have at least one!\r\n";
const std::string TOO_MANY = PROMPT + "Too many slots\r\n";

// The directory of a library that Add has just created: entry 0 active with
// the block count, every other slot unused, blank, and zero behind the name.
std::string empty_directory(int slots) {
    std::string d;
    d += '\0';
    d += std::string(11, ' ');
    d += std::string(2, '\0');
    d += char(slots / 4);
    d += '\0';
    d += std::string(16, '\0');
    for (int i = 1; i < slots; ++i)
        d += std::string(1, '\xff') + std::string(11, ' ') + std::string(20, '\0');
    return d;
}

struct answer_case {
    std::string input;  // what the user types, line ends included
    std::string output; // everything on the console before the run ends
    int slots;          // slot count of the library made
};

TEST(SlotPrompt, EveryAnswerGivesItsMessageOrItsSlotCount) {
    const std::string long_blanks(100, ' ');
    const std::string long_digits(200, '1');
    const std::string long_zero_fives = std::string(1, '0') + std::string(150, '5');
    const std::vector<answer_case> cases = {
        {"0\n256\n", TOO_FEW + PROMPT, 256},
        {"-5\n256\n", TOO_FEW + PROMPT, 256},
        {"\n256\n", TOO_FEW + PROMPT, 256},
        {"abc\n256\n", TOO_FEW + PROMPT, 256},
        {"-0\n256\n", TOO_FEW + PROMPT, 256},
        {"-99999999999\n256\n", TOO_FEW + PROMPT, 256},
        {"- 5\n256\n", TOO_FEW + PROMPT, 256},
        {"257\n8\n", TOO_MANY + PROMPT, 8},
        {"1000\n8\n", TOO_MANY + PROMPT, 8},
        // Would wrap to 1 slot in 16 bits.
        {"65537\n8\n", TOO_MANY + PROMPT, 8},
        {"99999999999\n8\n", TOO_MANY + PROMPT, 8},
        {long_digits + "\n8\n", TOO_MANY + PROMPT, 8},
        {"0\n300\n-1\n3\n", TOO_FEW + TOO_MANY + TOO_FEW + PROMPT, 4},
        {"  +12\n", PROMPT, 12},
        {"\t+ +\t12\n", PROMPT, 12},
        {"12abc\n", PROMPT, 12},
        {"4.5\n", PROMPT, 4},
        {"1\n", PROMPT, 4},
        {"4\n", PROMPT, 4},
        {"5\n", PROMPT, 8},
        {"7\n", PROMPT, 8},
        {"255\n", PROMPT, 256},
        {"256\n", PROMPT, 256},
        {"7\r\n", PROMPT, 8},
        // A last line without its line end is still an answer.
        {"7", PROMPT, 8},
        {"0\n9", TOO_FEW + PROMPT, 12},
        // A long line is read whole: its number comes from its start and its
        // tail is not taken as the next answer.
        {long_blanks + "9\n256\n", TOO_FEW + PROMPT, 256},
        {"12" + std::string(150, 'x') + "\n", PROMPT, 12},
        {long_zero_fives + "\n4\n", TOO_MANY + PROMPT, 4},
    };
    for (const answer_case& c : cases) {
        SCOPED_TRACE("answer " + testing::PrintToString(c.input));
        scratch_dir dir;
        run_result r = run_mox(dir.path, {"a", "new"}, c.input);
        EXPECT_EQ(r.out, c.output);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(read_file(dir / "new.lbr"), empty_directory(c.slots));
    }
}

TEST(SlotPrompt, AnswerSevenMakesTwoBlocksByteForByte) {
    scratch_dir dir;
    run_result r = run_mox(dir.path, {"a", "seven"}, "7\n");
    ASSERT_EQ(r.status, 0);
    std::string lib = read_file(dir / "seven.lbr");
    ASSERT_EQ(lib.size(), 256u);
    // Entry 0: active, blank, index 0, length 2, nothing behind.
    EXPECT_EQ(lib.substr(0, 32), std::string("\0", 1) + std::string(11, ' ') +
                                     std::string("\0\0\x02\0", 4) + std::string(16, '\0'));
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(lib.substr(std::size_t(i) * 32, 32),
                  std::string(1, '\xff') + std::string(11, ' ') + std::string(20, '\0'))
            << "slot " << i;
    EXPECT_EQ(run_mox(dir.path, {"l", "seven"}).out,
              crlf("Name         Index    Length (128 byte blocks)\n"
                   "Directory       0         2\n"
                   "-----------------------------\n"
                   "Total blocks              2\n"
                   "\n"
                   "Library seven.lbr has 8 slots, 0 deleted, 0 active, 7 unused\n"));
}

TEST(SlotPrompt, EndOfInputEndsTheRunAndRemovesTheNewLibrary) {
    const std::string fatal = "MOX: no answer to the slot prompt (end of input)\r\n";
    const std::vector<answer_case> cases = {
        {"", PROMPT + fatal, 0},
        {"0\n", TOO_FEW + PROMPT + fatal, 0},
        {"abc\n999\n", TOO_FEW + TOO_MANY + PROMPT + fatal, 0},
    };
    for (const answer_case& c : cases) {
        SCOPED_TRACE("answer " + testing::PrintToString(c.input));
        scratch_dir dir;
        write_file(dir / "a.txt", "data");
        run_result r = run_mox(dir.path, {"a", "new", "a.txt"}, c.input);
        EXPECT_EQ(r.out, c.output);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(dir_names(dir.path), std::vector<std::string>{"a.txt"});
        // The next run is not stopped by an empty leftover.
        run_result again = run_mox(dir.path, {"a", "new", "a.txt"}, "1\n");
        EXPECT_EQ(again.out, PROMPT + "Adding new file a.txt\r\n");
        EXPECT_EQ(read_file(dir / "new.lbr").size(), 256u);
    }
}

} // namespace
