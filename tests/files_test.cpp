// Files written whole into a folder (mox/files.h), in-process on temporary
// folders, and moxx extract's batch of durable files when one of them
// fails to be written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <mox/files.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"
#include "support/lbr.h"

namespace {

using names = std::vector<std::string>;

// A folder held open for a batch, and the batch.
struct Folder {
    // The folder is declared first, so it is destroyed last: the batch has gone before scratch_dir
    // clears the folder away.
    scratch_dir dir;
    int handle = -1;
    mox::FileBatch batch;
    std::vector<std::string> leftovers;
    // The default identity counts as known but belongs to no file that these tests make, so
    // replacing is allowed. A default-constructed FileIdentity is the opposite: the first test
    // ends by checking that it makes a replacement refused as may_be_kept_file.
    explicit Folder(const mox::FileIdentity& never = {true, 0, 0}) {
        handle = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
        EXPECT_TRUE(mox::start_files(batch, handle, dir.path, never, leftovers));
    }
    ~Folder() {
        close(handle);
    }
};

// The tag differs from the name on purpose, so that a check on outcome.tag shows the caller's own
// text coming back and not the file name.
mox::FileRequest request(const std::string& name, bool replace = false, bool durable = false) {
    mox::FileRequest r;
    r.name = name;
    r.replace = replace;
    r.durable = durable;
    r.tag = "member " + name;
    return r;
}

// The lambda holds its own copy of the text, so a literal may be passed although the temporary
// string ends before the sink is called. The whole text goes in one call, and an empty text gives
// one call of length zero.
std::function<mox::Status(const mox::Sink&)> bytes_of(const std::string& text) {
    return [text](const mox::Sink& sink) {
        return sink(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    };
}

// The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky. A
// file that can't be looked at gives 0, which cannot pass for an expected mode such as 0640.
mode_t mode_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Puts one kind of thing under the name x, then asks check_file and write_file the same question;
// both must give the same step. Naming and finishing run even after a refusal, to show that a
// refused write leaves nothing for them to act on.
TEST(Files, ANameIsRefusedForWhatHoldsIt) {
    struct Case {
        const char* what;
        bool replace;
        mox::FileStep step;
        bool replacing;
    };
    const Case cases[] = {
        {"nothing", false, mox::FileStep::ready, false},
        {"a file", false, mox::FileStep::exists, false},
        {"a file", true, mox::FileStep::ready, true},
        {"a link", true, mox::FileStep::is_link, false},
        {"a folder", true, mox::FileStep::not_plain_file, false},
        {"the kept file", true, mox::FileStep::is_kept_file, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.replace ? ", replacing" : ""));
        scratch_dir outside;
        write_file(outside / "kept", "the library\n");
        // The kept file lies outside the batch's folder and is known by the identity read from its
        // descriptor. Its path plays no part, so the descriptor can be closed before the checks.
        int kept = open((outside / "kept").c_str(), O_RDONLY);
        Folder f(mox::identity_of(kept));
        close(kept);
        std::string what = c.what;
        int made = 0;
        if (what == "a file") write_file(f.dir / "x", "theirs\n");
        // The link leads to the kept file itself, yet the step expected is is_link: the link is
        // judged as a link, not by what it points to.
        if (what == "a link") made = symlink((outside / "kept").c_str(), (f.dir / "x").c_str());
        if (what == "a folder") made = mkdir((f.dir / "x").c_str(), 0755);
        // A hard link is a second name for the same inode, so only a comparison of identities can
        // tell that x is the kept file.
        if (what == "the kept file") made = link((outside / "kept").c_str(), (f.dir / "x").c_str());
        ASSERT_EQ(made, 0);
        mox::FileOutcome look = mox::check_file(f.batch, request("x", c.replace));
        EXPECT_EQ(look.step, c.step);
        EXPECT_EQ(look.replacing, c.replacing);
        EXPECT_EQ(look.tag, "member x");
        // A write that is refused makes nothing and leaves what is there.
        mox::FileOutcome w = mox::write_file(f.batch, request("x", c.replace), bytes_of("ours\n"));
        EXPECT_EQ(w.step, c.step);
        std::vector<mox::FileOutcome> named;
        mox::name_file(f.batch, named);
        mox::finish_files(f.batch, named);
        // In every case x is the one name left, either ours or the thing put there before, so a
        // forgotten temporary file would show here.
        EXPECT_EQ(dir_names(f.dir.path), names{"x"});
        // For "a file" without replace, ours is false and the old "theirs\n" must still be there;
        // with replace it is true and "ours\n" is expected. The link and the folder are not read
        // here.
        bool ours = what == "nothing" || (what == "a file" && c.replace);
        if (ours || what == "a file") {
            EXPECT_EQ(read_file(f.dir / "x"), ours ? "ours\n" : "theirs\n");
        }
        // A write that went through the symbolic or the hard link would change these bytes.
        EXPECT_EQ(read_file(outside / "kept"), "the library\n");
    }
    // Where the kept file could not be looked at, no file is replaced.
    Folder unknown(mox::FileIdentity{});
    write_file(unknown.dir / "x", "theirs\n");
    EXPECT_EQ(mox::check_file(unknown.batch, request("x", true)).step,
              mox::FileStep::may_be_kept_file);
    // Nothing is called y, so nothing can be lost, and the unknown identity does not matter.
    EXPECT_EQ(mox::check_file(unknown.batch, request("y", true)).step, mox::FileStep::ready);
}

// Follows two files through one batch: write_file fills a temporary file, name_file leaves it
// waiting, and finish_files gives both their names. The first waits because it replaces a file,
// although it did not ask to be durable; the second waits because it did ask.
TEST(Files, DurableFilesWaitThenTakeTheirNamesModesAndDates) {
    Folder f;
    write_file(f.dir / "old", "old bytes\n");
    // A mode unlike the usual 0644 of a new file, so that the check at the end shows it was taken
    // over from the file replaced.
    ASSERT_EQ(chmod((f.dir / "old").c_str(), 0640), 0);
    mox::FileRequest replacing = request("old", true);
    replacing.has_date = true;
    replacing.date = {1985, 2, 10, 14, 30, 0, true};
    ASSERT_EQ(mox::write_file(f.batch, replacing, bytes_of("new bytes\n")).step,
              mox::FileStep::ready);
    // A second write before the first is named is refused, and makes nothing.
    EXPECT_EQ(mox::write_file(f.batch, request("other"), bytes_of("x")).step,
              mox::FileStep::not_created);
    std::vector<mox::FileOutcome> outcomes;
    mox::name_file(f.batch, outcomes);
    // The refused write of "other" added no outcome. name_file appends to the list, so the next
    // call brings it to two.
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].step, mox::FileStep::waiting);
    ASSERT_EQ(mox::write_file(f.batch, request("new", false, true), bytes_of("")).step,
              mox::FileStep::ready);
    mox::name_file(f.batch, outcomes);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[1].step, mox::FileStep::waiting);
    // Waiting, neither has its name: the old file is as it was.
    EXPECT_EQ(read_file(f.dir / "old"), "old bytes\n");
    EXPECT_FALSE(file_exists(f.dir / "new"));
    // The three are old and the two temporary files.
    EXPECT_EQ(dir_names(f.dir.path).size(), 3u);
    outcomes.clear();
    mox::finish_files(f.batch, outcomes);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].step, mox::FileStep::named);
    EXPECT_EQ(outcomes[0].tag, "member old");
    EXPECT_EQ(outcomes[1].step, mox::FileStep::named);
    EXPECT_EQ(dir_names(f.dir.path), (names{"new", "old"}));
    EXPECT_EQ(read_file(f.dir / "old"), "new bytes\n");
    EXPECT_EQ(mode_of(f.dir / "old"), 0640u);
    EXPECT_EQ(read_file(f.dir / "new"), "");
    struct stat st;
    ASSERT_EQ(stat((f.dir / "old").c_str(), &st), 0);
    struct tm local {};
    time_t when = st.st_mtime;
    // The date was given as local time, so it is read back through the same zone, and the test
    // holds in whichever zone it runs.
    localtime_r(&when, &local);
    EXPECT_EQ(local.tm_year + 1900, 1985);
    EXPECT_EQ(local.tm_hour, 14);
    EXPECT_EQ(local.tm_min, 30);
}

TEST(Files, AFailedFillRemovesItsFileAndABatchDroppedNamesNothing) {
    Folder f;
    mox::FileOutcome failed = mox::write_file(f.batch, request("x"), [](const mox::Sink&) {
        return mox::Status{false, "the bytes ran out"};
    });
    EXPECT_EQ(failed.step, mox::FileStep::not_filled);
    EXPECT_EQ(failed.reason, "the bytes ran out");
    EXPECT_EQ(failed.not_removed, "");
    EXPECT_TRUE(mox::is_temporary_name(failed.temporary));
    EXPECT_EQ(dir_names(f.dir.path), names{});
    {
        // This batch ends with its block while one file waits and another is written but not yet
        // named. Its destructor has to remove both temporary files, which the empty folder after
        // the block shows.
        mox::FileBatch dropped;
        std::vector<std::string> leftovers;
        // The second batch works on the handle that Folder opened, so f must outlive it.
        ASSERT_TRUE(mox::start_files(dropped, f.handle, f.dir.path, {true, 0, 0}, leftovers));
        std::vector<mox::FileOutcome> outcomes;
        ASSERT_EQ(mox::write_file(dropped, request("a", false, true), bytes_of("a")).step,
                  mox::FileStep::ready);
        mox::name_file(dropped, outcomes);
        ASSERT_EQ(mox::write_file(dropped, request("b"), bytes_of("b")).step, mox::FileStep::ready);
        EXPECT_EQ(dir_names(f.dir.path).size(), 2u);
    }
    EXPECT_EQ(dir_names(f.dir.path), names{});
}

// With --sync every file waits for its sync, and so does a file that
// replaces one with --overwrite; a later file that fails to be written goes
// alone, and those that wait are still named.
TEST(Files, ExtractKeepsTheWaitingFilesWhenALaterWriteFails) {
    struct Case {
        const char* option;
        bool existing; // a.txt and c.txt are there before, to be replaced
    };
    for (const Case& c : {Case{"--sync", false}, Case{"--overwrite", true}}) {
        SCOPED_TRACE(c.option);
        scratch_dir dir;
        write_file(dir / "t.lbr", pack_library(4, {{fcb("A", "TXT"), "first\r\n"},
                                                   {fcb("B", "TXT"), "second\r\n"},
                                                   {fcb("C", "TXT"), "third\r\n"}}));
        ASSERT_EQ(mkdir((dir / "out").c_str(), 0755), 0);
        // There is no old b.txt in either case, so its absence from the final listing shows that
        // the failed write left neither a file nor a temporary one.
        if (c.existing) {
            write_file(dir / "out/a.txt", "old a\n");
            write_file(dir / "out/c.txt", "old c\n");
        }
        // Quiet, the writes are the files' own: the second file's fails.
        run_result r = run_program(dir.path, {"/usr/bin/env", "MOX_FAULT=write:2:ENOSPC",
                                              moxx_faults_binary_path(), "extract", c.option, "-q",
                                              "-C", "out", "t.lbr"});
        // One failed file is enough for status 1, although the other two are written and named.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "moxx: t.lbr: b.txt: can't write b.txt: No space left on device\n");
        EXPECT_EQ(dir_names(dir / "out"), (names{"a.txt", "c.txt"}));
        // No pad count: whole blocks.
        EXPECT_EQ(read_file(dir / "out/a.txt"), padded("first\r\n"));
        EXPECT_EQ(read_file(dir / "out/c.txt"), padded("third\r\n"));
    }
}

} // namespace
