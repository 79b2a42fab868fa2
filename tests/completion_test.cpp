// The bash completions of mox and moxx (completion/), run in a bash with
// bash-completion loaded, as a user's shell runs them: the words so far in
// COMP_WORDS, the function called, its COMPREPLY compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "harness.h"

namespace {

// Checks the completions by letting one bash process work through a whole table of command lines.
// completion_script turns the cases into a script, run_shell executes it in a scratch directory,
// and replies_of cuts the output back into one string per case, matched to the table by position.
// The first test has a fixed table; the second builds its own at run time, taking the expected
// options from the program's help through help_options. Both skip when bash-completion is absent.
const char* const BASH_COMPLETION = "/usr/share/bash-completion/bash_completion";

struct completion_case {
    std::vector<std::string> words; // the last one is being completed
    std::string replies;            // sorted, one a line
};

// One bash runs every case: for each, its replies and a line "--".
std::string completion_script(const std::vector<completion_case>& cases) {
    // The directory of $MOX goes first on PATH, so a program that a completion calls by name is
    // looked up there before anywhere else. COMPREPLY is emptied before each call so that no case
    // inherits the replies of the one before. Sorting under LC_ALL=C gives byte order in any
    // locale: B.LBR before c.txt, --help before -h. The printf is skipped for an empty COMPREPLY
    // because it would still print a blank line.
    std::string script = std::string("source ") + BASH_COMPLETION + "\n" + "source '" +
                         MOX_SOURCE_DIR + "/completion/mox'\n" + "source '" + MOX_SOURCE_DIR +
                         "/completion/moxx'\n" + "PATH=\"$(dirname \"$MOX\"):$PATH\"\n" +
                         "complete_words() {\n"
                         "    COMP_WORDS=(\"$@\")\n"
                         "    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                         "    COMP_LINE=\"${COMP_WORDS[*]}\"\n"
                         "    COMP_POINT=${#COMP_LINE}\n"
                         "    COMPREPLY=()\n"
                         "    \"_$1\"\n"
                         "    if ((${#COMPREPLY[@]})); then printf '%s\\n' \"${COMPREPLY[@]}\" | "
                         "LC_ALL=C sort; fi\n"
                         "    echo --\n"
                         "}\n";
    for (const completion_case& c : cases) {
        script += "complete_words";
        // The quotes keep an empty last word as an argument of its own, which is how completing
        // after a space is expressed. A word must not contain a single quote itself.
        for (const std::string& w : c.words) script += " '" + w + "'";
        script += "\n";
    }
    return script;
}

// The replies of each case, as completion_script prints them.
std::vector<std::string> replies_of(const std::string& out) {
    std::vector<std::string> replies;
    std::string current;
    // Only lines ended by a newline count. For "a\nd\n--\n--\n" the result is "a\nd\n" and then an
    // empty string, the second case having offered nothing.
    for (std::size_t from = 0, end; (end = out.find('\n', from)) != std::string::npos;
         from = end + 1) {
        std::string line = out.substr(from, end - from);
        if (line == "--") {
            replies.push_back(current);
            current.clear();
        } else {
            current += line + "\n";
        }
    }
    return replies;
}

// Runs the cases in `dir` and compares the replies of each.
void expect_completions(const std::string& dir, const std::vector<completion_case>& cases) {
    run_result r = run_shell(dir, completion_script(cases));
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> replies = replies_of(r.out);
    ASSERT_EQ(replies.size(), cases.size()) << r.out << r.err;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string line;
        for (const std::string& w : cases[i].words) line += w + " ";
        EXPECT_EQ(replies[i], cases[i].replies) << "completing: " << line;
    }
}

TEST(Completion, CommandsOptionsAndLibrariesOfBothPrograms) {
    if (!file_exists(BASH_COMPLETION))
        SKIP_WITHOUT_TOOL("bash-completion is not installed (" << BASH_COMPLETION << ")");
    scratch_dir dir;
    write_file(dir / "k.lbr",
               pack_library(4, {{fcb("READ", "ME"), "r"}, {fcb("NEWS", "TXT"), "n"}}));
    write_file(dir / "B.LBR", "");
    write_file(dir / "c.txt", "");
    std::filesystem::create_directory(dir / "sub");
    const std::vector<completion_case> cases = {
        // clang-format off
        {{"moxx", "ex"}, "extract\n"},
        {{"moxx", ""}, "convert\ncreate\nextract\nhelp\nlist\nstamp\ntest\n"},
        {{"moxx", "--"}, "--help\n--version\n"},
        {{"moxx", "-"}, "--help\n--version\n-h\n"},
        {{"moxx", "list", "--"}, "--all\n--help\n--json\n"},
        {{"moxx", "extract", "k.lbr", "-"}, "--deleted\n--directory\n--help\n--overwrite\n--quiet\n--raw\n--skip-existing\n"
         "--stdout\n--sync\n--text\n-C\n-h\n-n\n-p\n-q\n"},
        {{"moxx", "extract", "--o"}, "--overwrite\n"},
        {{"moxx", "extract", "-C", ""}, "sub\n"},
        {{"moxx", "extract", "k.lbr", "--", ""}, "news.txt\nread.me\n"},
        {{"moxx", "convert", "--"}, "--best\n--crunch\n--date\n--deleted\n--help\n--lzh\n--overwrite\n--quiet\n--raw\n--skip-existing\n--slots\n--squeeze\n--text\n"},
        {{"moxx", "convert", "k.lbr", ""}, "B.LBR\nc.txt\nk.lbr\nsub\n"},
        {{"moxx", "convert", "k.lbr", "k.zip", ""}, ""},
        {{"moxx", "create", ""}, "B.LBR\nk.lbr\nsub\n"},
        {{"moxx", "create", "--slots", "8", "new.lbr", ""}, "B.LBR\nc.txt\nk.lbr\nsub\n"},
        {{"moxx", "create", "--date", ""}, ""},
        {{"moxx", "help", "s"}, "stamp\n"},
        {{"moxx", "test", ""}, "B.LBR\nk.lbr\nsub\n"},
        {{"moxx", "stamp", "k"}, "k.lbr\n"},
        {{"mox", ""}, "a\nd\ne\nl\np\nr\n"},
        {{"mox", "-"}, "-a\n-d\n-e\n-l\n-p\n-r\n"},
        {{"mox", "l", ""}, "B.LBR\nk.lbr\nsub\n"},
        {{"mox", "e", "k", ""}, "news.txt\nread.me\n"},
        {{"mox", "-p", "k.lbr", "r"}, "read.me\n"},
        {{"mox", "d", "none", ""}, ""},
        {{"mox", "a", "k", ""}, "B.LBR\nc.txt\nk.lbr\nsub\n"},
        {{"mox", "r", "k", ""}, ""},
        // clang-format on
    };
    expect_completions(dir.path, cases);
    // Completion only reads: the library is as it was, nothing was made.
    EXPECT_EQ(dir_names(dir.path), (std::vector<std::string>{"B.LBR", "c.txt", "k.lbr", "sub"}));
}

// moxx extract completes the members of its first library by either name:
// the stored one and the decoded one that a compressed member's header
// gives, as extract takes them.
TEST(Completion, MoxxExtractOffersStoredAndDecodedMemberNames) {
    if (!file_exists(BASH_COMPLETION))
        SKIP_WITHOUT_TOOL("bash-completion is not installed (" << BASH_COMPLETION << ")");
    scratch_dir dir;
    // Squeezed: 31 'A's, decoded name A.TXT (the sum 31 x 0x41 = 0x07DF).
    const std::string squeezed("\x76\xff\xdf\x07"
                               "A.TXT\0\x01\x00\xbe\xff\xff\xfe\x00\x00\x00\x80",
                               20);
    write_file(dir / "q.lbr", pack_library(4, {{fcb("A", "TQT"), squeezed},
                                               {fcb("-README", "1ST"), "label"},
                                               {fcb("NOTES"), "n"}}));
    write_file(dir / "k.lbr", pack_library(4, {{fcb("READ", "ME"), "r"}}));
    std::filesystem::create_directory(dir / "sub");
    const std::vector<completion_case> cases = {
        // clang-format off
        {{"moxx", "extract", "q.lbr", ""}, "-readme.1st\na.tqt\na.txt\nnotes.\n"},
        {{"moxx", "extract", "q", "a"}, "a.tqt\na.txt\n"},
        {{"moxx", "extract", "q.lbr", "a.tx"}, "a.txt\n"},
        {{"moxx", "extract", "-C", "sub", "--raw", "q.lbr", "a.tq"}, "a.tqt\n"},
        {{"moxx", "extract", "q.lbr", "--", "-"}, "-readme.1st\n"},
        {{"moxx", "extract", "q.lbr", "k.lbr", "--", "r"}, ""},
        // No member begins so: another library.
        {{"moxx", "extract", "q.lbr", "k"}, "k.lbr\n"},
        {{"moxx", "extract", "none.lbr", ""}, "k.lbr\nq.lbr\nsub\n"},
        // clang-format on
    };
    expect_completions(dir.path, cases);
}

// The options that a command's --help shows, sorted: what its completion
// must offer after "-".
std::string help_options(const std::string& help) {
    std::vector<std::string> options;
    bool in_options = false;
    std::size_t from = 0;
    for (std::size_t end; (end = help.find('\n', from)) != std::string::npos; from = end + 1) {
        std::string line = help.substr(from, end - from);
        if (line == "Options:") {
            in_options = true;
        } else if (line.empty()) {
            in_options = false;
        } else if (in_options && line.rfind("  -", 0) == 0) {
            // Takes the text from the dash up to the next space: "  -h,--help  Text" gives
            // "-h,--help". Names of one option must therefore be joined by a comma without a
            // space.
            std::string names = line.substr(2, line.find(' ', 2) - 2);
            // For "-h,--help" the comma at 2 yields "-h" and moves on to 3; no further comma is
            // found, so the rest, "--help", is taken and the npos ends the loop.
            for (std::size_t at = 0, comma; at != std::string::npos;
                 at = comma == std::string::npos ? comma : comma + 1) {
                comma = names.find(',', at);
                options.push_back(names.substr(at, comma - at));
            }
        }
    }
    // String comparison goes by bytes, the same order that the script's LC_ALL=C sort produces.
    std::sort(options.begin(), options.end());
    std::string sorted;
    for (const std::string& o : options) sorted += o + "\n";
    return sorted;
}

// The completion cannot drift from the program: each command's options are
// those that its --help shows.
TEST(Completion, OffersEveryOptionThatTheHelpShows) {
    if (!file_exists(BASH_COMPLETION))
        SKIP_WITHOUT_TOOL("bash-completion is not installed (" << BASH_COMPLETION << ")");
    scratch_dir dir;
    std::vector<completion_case> cases;
    for (std::string command : {"", "list", "test", "extract", "stamp", "convert", "create"}) {
        std::vector<std::string> args{"--help"};
        if (!command.empty()) args.insert(args.begin(), command);
        run_result help = run_moxx(dir.path, args);
        ASSERT_EQ(help.status, 0) << command;
        std::string options = help_options(help.out);
        ASSERT_NE(options.find("--help\n"), std::string::npos) << help.out;
        cases.push_back({command.empty() ? std::vector<std::string>{"moxx", "-"}
                                         : std::vector<std::string>{"moxx", command, "-"},
                         options});
    }
    run_result r = run_shell(dir.path, completion_script(cases));
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> replies = replies_of(r.out);
    ASSERT_EQ(replies.size(), cases.size()) << r.out << r.err;
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(replies[i], cases[i].replies) << "moxx " << cases[i].words[1];
}

} // namespace
