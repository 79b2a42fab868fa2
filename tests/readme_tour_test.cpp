// README.md and the EXAMPLES of mox.1 show commands and what they print.
// Each document's examples are run here, in order, in one shell in a fresh
// directory, and each command's output must be what the document shows: the
// docs may not drift away from what the program really prints.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>
#include <sstream>

#include "harness.h"

namespace {

struct tour_step {
    std::string command;
    std::string shown; // output as the README shows it, LF line ends
    int line;          // where the command is in README.md
    int block;         // which block of the document holds it, from 1
};

// "$ command" lines and the lines after them up to the next command or the
// end of the block, in the blocks that `opens` and `closes` delimit; `plain`
// gives a line of the source as the reader sees it.
std::vector<tour_step> tour_steps(const std::string& source, bool (*opens)(const std::string&),
                                  bool (*closes)(const std::string&),
                                  std::string (*plain)(const std::string&)) {
    std::vector<tour_step> steps;
    std::istringstream in(source);
    std::string text;
    bool in_block = false;
    int blocks = 0;
    for (int line = 1; std::getline(in, text); ++line) {
        if (!in_block) {
            in_block = opens(text);
            blocks += in_block;
        } else if (closes(text)) {
            in_block = false;
        } else {
            std::string seen = plain(text);
            if (seen.rfind("$ ", 0) == 0)
                steps.push_back(tour_step{seen.substr(2), "", line, blocks});
            else if (!steps.empty())
                steps.back().shown += seen + "\n";
        }
    }
    return steps;
}

// README.md: the ```console blocks.
std::vector<tour_step> readme_steps(const std::string& readme) {
    return tour_steps(
        readme, [](const std::string& line) { return line == "```console"; },
        [](const std::string& line) { return line.rfind("```", 0) == 0; },
        [](const std::string& line) { return line; });
}

// A line of an example of the manual page as it renders: its escapes
// replaced. An escape not known here stays as written, and the comparison
// with the real output then fails on it.
std::string unroff(const std::string& line) {
    static const std::pair<const char*, const char*> escapes[] = {
        // clang-format off
        {"\\-", "-"},
        {"\\(aq", "'"},
        {"\\(dq", "\""},
        {"\\e", "\\"},
        {"\\ ", " "},
        {"\\&", ""},
        // clang-format on
    };
    std::string seen;
    for (std::size_t i = 0; i < line.size();) {
        bool replaced = false;
        for (const auto& [roff, text] : escapes)
            if (line.compare(i, std::strlen(roff), roff) == 0) {
                seen += text;
                i += std::strlen(roff);
                replaced = true;
                break;
            }
        if (!replaced) seen += line[i++];
    }
    return seen;
}

// mox.1: every .EX block, all of which are in EXAMPLES.
std::vector<tour_step> manual_steps(const std::string& page) {
    return tour_steps(
        page, [](const std::string& line) { return line == ".EX"; },
        [](const std::string& line) { return line == ".EE"; }, unroff);
}

// Where mox alone prints what a command shows, the output is compared byte
// for byte, CR LF included. Where other programs print too (a pipe through
// od, an echo after mox), the README shows what a terminal shows, and each
// CR LF of the output counts as the LF that the reader sees.
bool mox_prints_alone(const std::string& command) {
    // Where the last "mox" word starts a command: at the very start, or
    // behind a pipe, list or subshell character.
    std::size_t last = std::string::npos;
    for (std::size_t at = command.find("mox"); at != std::string::npos;
         at = command.find("mox", at + 1)) {
        if (at + 3 >= command.size() || !std::isspace((unsigned char)command[at + 3])) continue;
        std::size_t before = at;
        while (before > 0 && std::isspace((unsigned char)command[before - 1])) --before;
        if (at == 0)
            last = 0;
        else if (before > 0 && std::strchr("|&;(", command[before - 1]))
            last = before - 1;
    }
    return last != std::string::npos && command.find_first_of("|;&", last + 1) == std::string::npos;
}

std::string as_seen(const std::string& out) {
    std::string seen;
    for (std::size_t i = 0; i < out.size(); ++i)
        if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')) seen += out[i];
    return seen;
}

const char MARK = '\036';

// One shell runs the whole tour, so that a "cd" holds for the commands after
// it as it does for a reader; a mark with the exit status ends each step.
// MOX_TOUR_COMMAND and MOXX_TOUR_COMMAND, when set, run the tour with
// another build of the programs (the Windows binaries under an emulator,
// for one).
std::string tour_script(const std::vector<tour_step>& steps) {
    std::string script = "mox() { ${MOX_TOUR_COMMAND:-\"$MOX\"} \"$@\"; }\n"
                         "moxx() { ${MOXX_TOUR_COMMAND:-\"$MOXX\"} \"$@\"; }\n";
    for (const tour_step& s : steps) script += s.command + "\nprintf '\\036%d\\036' $?\n";
    return script;
}

struct step_result {
    std::string out;
    int status;
};

std::vector<step_result> split_marks(const std::string& out) {
    std::vector<step_result> results;
    std::size_t from = 0;
    for (;;) {
        std::size_t open = out.find(MARK, from);
        if (open == std::string::npos) break;
        std::size_t close = out.find(MARK, open + 1);
        if (close == std::string::npos) break;
        results.push_back(
            {out.substr(from, open - from), std::stoi(out.substr(open + 1, close - open - 1))});
        from = close + 1;
    }
    return results;
}

// Runs the steps of `document` in one shell and compares what each prints.
void expect_tour_runs(const std::string& document, const std::vector<tour_step>& steps) {
    scratch_dir dir;
    run_result r = run_shell(dir.path, tour_script(steps));
    std::vector<step_result> results = split_marks(r.out);
    ASSERT_EQ(results.size(), steps.size())
        << document << ": the run stopped early; its output was:\n"
        << r.out << r.err;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const tour_step& s = steps[i];
        bool exact = mox_prints_alone(s.command);
        EXPECT_EQ(exact ? results[i].out : as_seen(results[i].out), exact ? crlf(s.shown) : s.shown)
            << document << " line " << s.line << ": $ " << s.command;
        EXPECT_EQ(results[i].status, 0) << document << " line " << s.line << ": $ " << s.command;
    }
}

// A moxx built without libarchive (the Windows one) has no convert: the
// blocks that use it are left out of its tour, and only those, so that the
// rest still runs there. The build under test here must have it where the
// tools are required.
std::vector<tour_step> runnable(std::vector<tour_step> steps) {
    if (std::getenv("MOXX_TOUR_COMMAND") == nullptr && tools_required()) return steps;
    scratch_dir dir;
    run_result probe = run_shell(dir.path, "moxx() { ${MOXX_TOUR_COMMAND:-\"$MOXX\"} \"$@\"; }\n"
                                           "moxx convert none.lbr none.zip");
    if (probe.err.find("not in this build") == std::string::npos) return steps;
    std::set<int> converting;
    for (const tour_step& s : steps)
        if (s.command.find("moxx convert") != std::string::npos) converting.insert(s.block);
    std::vector<tour_step> kept;
    for (const tour_step& s : steps)
        if (converting.count(s.block) == 0) kept.push_back(s);
    std::cerr << "moxx has no convert in this build: " << steps.size() - kept.size()
              << " steps that need it are left out\n";
    return kept;
}

TEST(ReadmeTour, EveryCommandPrintsWhatTheReadmeShows) {
    std::string readme = read_file(std::string(MOX_SOURCE_DIR) + "/README.md");
    ASSERT_FALSE(readme.empty()) << "README.md not found";
    std::vector<tour_step> steps = readme_steps(readme);
    ASSERT_FALSE(steps.empty()) << "README.md has no ```console block with $ commands";
    expect_tour_runs("README.md", runnable(steps));
}

TEST(ManualExamples, EveryCommandPrintsWhatThePageShows) {
    std::string page = read_file(std::string(MOX_SOURCE_DIR) + "/mox.1");
    ASSERT_FALSE(page.empty()) << "mox.1 not found";
    std::vector<tour_step> steps = manual_steps(page);
    ASSERT_FALSE(steps.empty()) << "mox.1 has no .EX block with $ commands";
    expect_tour_runs("mox.1", steps);
}

// moxx.1 too: its examples make the library that they use, with mox.
TEST(ManualExamples, EveryCommandPrintsWhatTheMoxxPageShows) {
    std::string page = read_file(std::string(MOX_SOURCE_DIR) + "/moxx.1");
    ASSERT_FALSE(page.empty()) << "moxx.1 not found";
    std::vector<tour_step> steps = manual_steps(page);
    ASSERT_FALSE(steps.empty()) << "moxx.1 has no .EX block with $ commands";
    expect_tour_runs("moxx.1", runnable(steps));
}

// The first indented line under a "## " heading of README.md: the command
// that the section gives.
std::string readme_command(const std::string& readme, const std::string& heading) {
    std::istringstream in(readme);
    std::string text;
    bool under = false;
    while (std::getline(in, text)) {
        if (text.rfind("## ", 0) == 0)
            under = text == "## " + heading;
        else if (under && text.rfind("    ", 0) == 0)
            return text.substr(4);
    }
    return "";
}

// CI runs the README's test command as written, so that the command a
// newcomer copies is the one that is known to work.
TEST(ReadmeTour, CiRunsTheTestCommandAsWritten) {
    std::string readme = read_file(std::string(MOX_SOURCE_DIR) + "/README.md");
    std::string command = readme_command(readme, "Build and run the tests");
    ASSERT_NE(command.find("ctest --test-dir build"), std::string::npos)
        << "README.md has no test command under \"## Build and run the tests\"";
    std::string ci = read_file(std::string(MOX_SOURCE_DIR) + "/.ci/run");
    ASSERT_FALSE(ci.empty()) << ".ci/run not found";
    bool found = false;
    for (const std::string& line : lines_of(ci)) found = found || line == command;
    EXPECT_TRUE(found) << ".ci/run has no line that is exactly the README's test command:\n"
                       << command;
}

// The parsers themselves: a wrong split would make the checks above vacuous.
TEST(ReadmeTour, ParsesCommandsAndTheirOutput) {
    std::vector<tour_step> steps = readme_steps("text\n"
                                                "```console\n"
                                                "$ mox l x\n"
                                                "line 1\n"
                                                "\n"
                                                "$ true\n"
                                                "```\n"
                                                "$ not a command\n"
                                                "```sh\n"
                                                "$ nor this\n"
                                                "```\n"
                                                "```console\n"
                                                "$ false\n"
                                                "```\n");
    ASSERT_EQ(steps.size(), 3u);
    // Blocks are counted as they open, those of other languages not.
    EXPECT_EQ(steps[0].block, 1);
    EXPECT_EQ(steps[1].block, 1);
    EXPECT_EQ(steps[2].block, 2);
    EXPECT_EQ(steps[0].command, "mox l x");
    EXPECT_EQ(steps[0].shown, "line 1\n\n");
    EXPECT_EQ(steps[0].line, 3);
    EXPECT_EQ(steps[1].command, "true");
    EXPECT_EQ(steps[1].shown, "");
    EXPECT_TRUE(mox_prints_alone("echo 8 | mox a tour x"));
    EXPECT_TRUE(mox_prints_alone("mkdir out && cd out && mox e ../t.lbr"));
    EXPECT_FALSE(mox_prints_alone("mox e t x; echo $?"));
    EXPECT_FALSE(mox_prints_alone("mox l t | od -c"));
    EXPECT_FALSE(mox_prints_alone("wc -c moxie.txt"));
    EXPECT_EQ(as_seen("a\r\nb\rc\r"), "a\nb\rc\r");

    steps = manual_steps(".SH EXAMPLES\n"
                         "$ not in a block\n"
                         ".EX\n"
                         "$ printf \\(aqa\\en\\(aq > x\\-1\n"
                         "$ echo 4 | mox a t x\\-1\n"
                         "Number of slots to allocate:\\ \n"
                         "\n"
                         "\\&.\\(dq\\fB\n"
                         ".EE\n"
                         ".PP\n");
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].command, "printf 'a\\n' > x-1");
    EXPECT_EQ(steps[0].line, 4);
    EXPECT_EQ(steps[1].command, "echo 4 | mox a t x-1");
    EXPECT_EQ(steps[1].shown, "Number of slots to allocate: \n\n.\"\\fB\n");
}

} // namespace
