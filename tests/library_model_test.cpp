// The run's state lives in the values that a run makes: two libraries, their
// selections and error counts side by side in one process, each function as the
// binary runs it, nothing cleared in between.
#include <gtest/gtest.h>

#include "cli/cli.h"
#include "harness.h"
#include "ops/ops.h"

#include <unistd.h>

namespace {

Selection select(const std::vector<std::string>& args, Library& library) {
    std::vector<std::string> all = args;
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    return make_selection(int(all.size()), argv.data(), NameSource::members, library);
}

TEST(LibraryModel, TwoFunctionsOnTwoLibrariesInOneProcess) {
    std::string one = pack_library(4, {{fcb("A", "TXT"), "alpha\n"}, {fcb("B", "TXT"), "beta\n"}});
    std::string two =
        pack_library(8, {{fcb("C", "TXT"), std::string(3000, 'c')}, {fcb("D", "TXT"), "delta\n"}});
    // What the binary does, one run after another.
    scratch_dir binary;
    write_file(binary / "one.lbr", one);
    write_file(binary / "two.lbr", two);
    std::string expected;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"p", "one", "*.txt", "x.txt"},
                                               {"d", "two", "c*.*"},
                                               {"l", "two"},
                                               {"p", "one", "b.txt"}})
        expected += run_mox(binary.path, args).out;

    scratch_dir dir;
    write_file(dir / "one.lbr", one);
    write_file(dir / "two.lbr", two);
    inside here(dir.path);
    Library first("one.lbr"), second("two.lbr");
    ErrorCount first_errors, second_errors;
    Outcome printed, deleted, listed, again;
    auto [out, status] = console_of([&] {
        // Both libraries are open and loaded before either function runs.
        Selection first_names = select({"mox", "p", "one", "*.txt", "x.txt"}, first);
        Selection second_names = select({"mox", "d", "two", "c*.*"}, second);
        printed = extract_members(first, first_names, first_errors, true);
        deleted = delete_members(second, second_names, second_errors);
        Library listed_library("two.lbr");
        ErrorCount list_errors;
        listed = list_library(listed_library, Selection{}, list_errors);
        // The first library again, closed and opened anew: its buffer
        // held the other library's bytes meanwhile.
        Selection b = select({"mox", "p", "one", "b.txt"}, first);
        ErrorCount again_errors;
        again = extract_members(first, b, again_errors, true);
    });
    EXPECT_EQ(status, -1);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(read_file(dir / "one.lbr"), one);
    EXPECT_EQ(read_file(dir / "two.lbr"), read_file(binary / "two.lbr"));
    EXPECT_EQ(printed.errors, 1); // x.txt
    EXPECT_FALSE(printed.wrote_library);
    EXPECT_EQ(first_errors.count, 1);
    EXPECT_EQ(deleted.errors, 0);
    EXPECT_TRUE(deleted.wrote_library);
    EXPECT_EQ(second_errors.count, 0);
    EXPECT_EQ(listed.errors, 0);
    EXPECT_EQ(again.errors, 0);
}

} // namespace

namespace {

// What a writer that fills the temporary file with `bytes` leaves, and
// whether it says yes.
ReplaceFill writer(const std::string& bytes, bool keep_old = false) {
    return [bytes, keep_old](int handle, const std::string&) {
        return plat_write(handle, bytes.data(), bytes.size()) == long(bytes.size()) && !keep_old;
    };
}

std::string dot_new(const std::string& final_name) {
    return final_name + ".new";
}

TEST(LibraryModel, ReplaceAtomicallyReachesOneStepAndLeavesTheFilesSo) {
    scratch_dir dir;
    inside here(dir.path);
    write_file(dir / "lib.lbr", "old");

    // Kept: the old file stays, the temporary file is still the scratch
    // file until it is discarded.
    Replacement kept = replace_atomically("lib.lbr", dot_new, writer("new", true));
    EXPECT_EQ(kept.step, ReplaceStep::kept);
    EXPECT_EQ(kept.temporary, "lib.lbr.new");
    EXPECT_EQ(read_file(dir / "lib.lbr"), "old");
    EXPECT_TRUE(file_exists(dir / "lib.lbr.new"));
    EXPECT_EQ(plat_scratch_name(), "lib.lbr.new");
    EXPECT_TRUE(discard_temporary(kept));
    EXPECT_EQ(plat_scratch_name(), "");
    EXPECT_EQ(dir_names(dir.path), std::vector<std::string>{"lib.lbr"});

    // A file of the temporary name is never replaced, and nothing is written.
    write_file(dir / "lib.tmp", "mine");
    bool filled = false;
    Replacement taken = replace_atomically("lib.lbr", mox_temporary_name,
                                           [&](int, const std::string&) { return filled = true; });
    EXPECT_EQ(taken.step, ReplaceStep::temporary_exists);
    EXPECT_FALSE(filled);
    EXPECT_EQ(read_file(dir / "lib.tmp"), "mine");
    EXPECT_EQ(read_file(dir / "lib.lbr"), "old");
    ASSERT_EQ(unlink((dir / "lib.tmp").c_str()), 0);

    // Through a symbolic link the file that it leads to is replaced.
    ASSERT_EQ(symlink("lib.lbr", (dir / "link.lbr").c_str()), 0);
    Replacement done = replace_atomically("link.lbr", mox_temporary_name, writer("new"));
    EXPECT_EQ(done.step, ReplaceStep::replaced);
    // Beside the file that the link leads to, whatever path reaches it.
    EXPECT_TRUE(done.temporary.ends_with("/lib.tmp")) << done.temporary;
    EXPECT_EQ(read_file(dir / "lib.lbr"), "new");
    EXPECT_EQ(std::filesystem::read_symlink(dir / "link.lbr"), "lib.lbr");
    EXPECT_EQ(dir_names(dir.path), (std::vector<std::string>{"lib.lbr", "link.lbr"}));
    EXPECT_EQ(plat_scratch_name(), "");

    EXPECT_EQ(replace_atomically("", dot_new, writer("x")).step, ReplaceStep::no_final_name);
}

} // namespace
