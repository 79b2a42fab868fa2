// The public library (include/mox/mox.h): on every library of the corpus
// its facts are moxx's, as `moxx list --json` prints them, and its decoded
// members are what `moxx extract` writes; on small libraries made here, each
// way that opening, reading and replacing fails says why and prints
// nothing.
#include <gtest/gtest.h>
#include <mox/mox.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "harness.h"
#include "platform/faults.h"

namespace fs = std::filesystem;

namespace {

// Gives a date in the form that `moxx list --json` prints, so the two can be compared as text: 2
// January 1991 is "1991-01-02", and with a time of 20:04 it is "1991-01-02T20:04:00". A date
// without a time must not get a "T00:00:00", since the listing leaves the time out too.
std::string iso(const mox::Date& d) {
    char text[32];
    if (d.has_time)
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", d.year, d.month, d.day,
                      d.hour, d.minute, d.second);
    else
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
    return text;
}

// Maps the enum to moxx's own words for the "kind" field. With no default label, a compiler that
// checks switches over enums can point out a method added later; `stored` breaks out to the
// "plain" at the end.
const char* moxx_kind(mox::Method m) {
    switch (m) {
    case mox::Method::squeezed:
        return "squeezed";
    case mox::Method::crunched:
        return "crunched";
    case mox::Method::crlzh:
        return "LZH-crunched";
    case mox::Method::stored:
        break;
    }
    return "plain";
}

// The same mapping for the "crc" field. `none` is a different answer from `unchecked`: the cut
// member further down has `none`, while the bound on CRC checks gives `unchecked`.
const char* moxx_crc(mox::Crc c) {
    switch (c) {
    case mox::Crc::right:
        return "right";
    case mox::Crc::wrong:
        return "wrong";
    case mox::Crc::unchecked:
        return "unchecked";
    case mox::Crc::none:
        break;
    }
    return "none";
}

// The member's bytes as the sink gets them, with the call's outcome.
mox::Status decoded_bytes(const mox::Library& lib, const mox::Entry& e, std::string& bytes) {
    // Callers reuse one string for several members, so bytes of the member before must go first.
    // After a refused read, an empty string then shows that the sink was given nothing.
    bytes.clear();
    return mox::read_decoded(lib, e, [&](const unsigned char* b, std::size_t n) {
        // Appending gives the whole member whether it comes in one piece or in many. The default
        // Status returned below it tells the reader to go on.
        bytes.append(reinterpret_cast<const char*>(b), n);
        return mox::Status{};
    });
}

TEST(PublicApi, CorpusFactsAndBytesAreMoxxs) {
    SKIP_WITHOUT_CORPUS();
    scratch_dir dir;
    std::vector<std::string> names = copy_libraries(corpus_dir(), dir / "corpus");
    // An almost empty corpus would let the loop pass without comparing much, so the number of
    // files is checked before it starts.
    ASSERT_GT(names.size(), 100u);
    int libraries = 0, members = 0, decoded = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string path = dir / ("corpus/" + name);
        run_result listed = run_moxx(dir.path, {"list", "--json", path});
        mox::Library lib;
        mox::Status opened = mox::open_library(path, mox::Access::read_only, lib);
        // moxx refuses the same files, in the same words.
        if (listed.status == 2) {
            EXPECT_FALSE(opened.ok);
            // The reason is looked for inside moxx's error output, not compared with all of it, as
            // the command may put other words around it.
            EXPECT_NE(listed.err.find(opened.reason), std::string::npos) << opened.reason;
            continue;
        }
        ASSERT_TRUE(opened.ok) << opened.reason;
        ++libraries;
        nlohmann::json facts = nlohmann::json::parse(listed.out)[0]["members"];
        std::vector<mox::Entry> entries;
        ASSERT_TRUE(mox::list_entries(lib, entries).ok);
        // An assertion, not an expectation: the loop below uses one index for both lists, and a
        // missing element would make its comparisons meaningless.
        ASSERT_EQ(entries.size(), facts.size());
        // Made anew for each library and removed at the end of its turn. Otherwise a file
        // extracted from an earlier library could stand in for a member of the same name in this
        // one.
        fs::create_directory(dir / "x");
        run_result x = run_moxx(dir.path, {"extract", "-C", "x", path});
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const mox::Entry& e = entries[i];
            const nlohmann::json& f = facts[i];
            SCOPED_TRACE(e.name);
            ++members;
            EXPECT_EQ(e.name, f["name"].get<std::string>());
            EXPECT_EQ(e.blocks, f["blocks"].get<unsigned>());
            EXPECT_EQ(e.stored_size, f["bytes"].get<int64_t>());
            EXPECT_EQ(moxx_kind(e.method), f["kind"].get<std::string>());
            EXPECT_EQ(moxx_crc(e.crc), f["crc"].get<std::string>());
            // A member without a date has null in the listing and `has_date` false here. Both
            // become the empty string, so a date present on one side alone still shows as a
            // difference.
            EXPECT_EQ(e.has_date ? iso(e.date) : "", f["date"].is_null() ? "" : f["date"]);
            // The original name and the version are compared for compressed members alone; a
            // stored member is held to the fields above.
            if (e.method != mox::Method::stored) {
                EXPECT_EQ(e.decoded_name, f["original_name"].get<std::string>());
                EXPECT_EQ(e.version, f["version"].get<int>());
            }
            // What extract wrote under the member's name (decoded, under
            // the original name) is what the library decodes.
            std::string file = e.method == mox::Method::stored ? e.name : e.decoded_name;
            // Extracted files are looked up in lower case. The cast matters because std::tolower
            // is undefined for a negative char, which a name byte above 127 can be.
            for (char& c : file) c = char(std::tolower(static_cast<unsigned char>(c)));
            std::string bytes;
            // Decoding comes first in the condition, so it runs for stored members too, although
            // their bytes are not compared. A member that fails to decode or has no extracted file
            // is passed over, and `decoded` counts the comparisons really made.
            if (decoded_bytes(lib, e, bytes).ok && file_exists(dir / ("x/" + file)) &&
                e.method != mox::Method::stored) {
                EXPECT_EQ(bytes, read_file(dir / ("x/" + file)));
                ++decoded;
            }
        }
        fs::remove_all(dir / "x");
    }
    // Lower limits on what was compared. Refused libraries and skipped members add nothing to
    // these counts, so a change that made most of them drop out would fail here instead of passing
    // unseen.
    EXPECT_GT(libraries, 100);
    EXPECT_GT(members, 1000);
    EXPECT_GT(decoded, 200);
}

// moxx test's verdict on each library: sound where the library finds no
// problem.
TEST(PublicApi, CorpusTestAgreesWithMoxxTest) {
    SKIP_WITHOUT_CORPUS();
    scratch_dir dir;
    int sound = 0, unsound = 0;
    for (const std::string& name : copy_libraries(corpus_dir(), dir.path)) {
        SCOPED_TRACE(name);
        mox::Library lib;
        // A file that does not open counts as neither sound nor unsound; the words of such
        // refusals are compared in the test above.
        if (!mox::open_library(dir / name, mox::Access::read_only, lib)) continue;
        std::vector<mox::Problem> problems;
        ASSERT_TRUE(mox::test_library(lib, problems).ok);
        run_result t = run_moxx(dir.path, {"test", name});
        EXPECT_EQ(t.status == 0, problems.empty()) << t.out << t.err;
        (problems.empty() ? sound : unsound)++;
    }
    // Both verdicts have to occur, or two sides that called everything sound would agree as well.
    EXPECT_GT(sound, 50);
    EXPECT_GT(unsound, 3);
}

TEST(PublicApi, OpenSaysWhyAFileIsNoLibraryAndPrintsNothing) {
    scratch_dir dir;
    // Eight slots of 32 bytes make a directory of 256 bytes, two blocks of 128. Cut to 200 bytes,
    // the file still holds the first entry, which states the length, but not the whole directory.
    std::string two_blocks = pack_library(8, {{fcb("A", "TXT"), "a"}});
    write_file(dir / "short.lbr", two_blocks.substr(0, 200));
    // Long enough to hold a directory entry, so this file is refused for what its first entry
    // contains and not for its size.
    write_file(dir / "text.lbr", std::string(300, 'x'));
    write_file(dir / "empty.lbr", "");
    // Four slots fit in a block, so 65 * 4 slots take 65 blocks, one past the limit for updating.
    write_file(dir / "big.lbr", pack_library(65 * 4, {}));
    struct open_case {
        const char* file;
        mox::Access access;
        std::string reason;
    };
    const open_case cases[] = {
        {"none.lbr", mox::Access::read_only, "can't open " + dir / "none.lbr" + ": no such file"},
        {"short.lbr", mox::Access::read_only,
         "cut short: the directory has 2 blocks, the file holds 200 bytes"},
        {"text.lbr", mox::Access::read_only, "not a library (no directory entry at its start)"},
        {"empty.lbr", mox::Access::read_only, "too short to hold a directory"},
        {"big.lbr", mox::Access::update,
         "the directory has 65 blocks, more than the 64 that MOX can hold"},
    };
    for (const open_case& c : cases) {
        SCOPED_TRACE(c.file);
        // Declared outside the lambda so that the outcome can be checked once the console capture
        // has ended.
        mox::Status s;
        std::pair<std::string, int> printed = console_of([&] {
            mox::Library lib;
            s = mox::open_library(dir / c.file, c.access, lib);
        });
        EXPECT_FALSE(s.ok);
        EXPECT_EQ(s.reason, c.reason);
        EXPECT_EQ(printed.first, "");
        EXPECT_EQ(printed.second, -1);
    }
    // Read-only, any directory that the format allows.
    mox::Library lib;
    EXPECT_TRUE(mox::open_library(dir / "big.lbr", mox::Access::read_only, lib).ok);
}

TEST(PublicApi, MembersAsStoredAndDecoded) {
    scratch_dir dir;
    std::string data = varied_bytes(7, 300, 1);
    // Each member has 300 bytes, which take three blocks of 128, or 384 bytes. The remaining 84
    // are padding, the last value in both sets of stamps.
    std::string lib_bytes =
        pack_library(8, {{fcb("DATA", "BIN"), data}, {fcb("CUT", "TXT"), data}});
    // The CRC is taken over the padded blocks, not over the 300 bytes. Day 4749 is 1 January 1991,
    // counting 1 January 1978 as day 1. A time has its hour from bit 11 and its minute from bit 5,
    // so 20 << 11 | 2 << 5 is 20:02.
    set_stamps(lib_bytes, 1,
               {crc16(padded(data)), 4749, 4750, 20 << 11 | 2 << 5, 20 << 11 | 4 << 5, 84});
    set_stamps(lib_bytes, 2, {0, 0, 0, 0, 0, 84});
    // The second member's last block is not in the file.
    write_file(dir / "k.lbr", lib_bytes.substr(0, lib_bytes.size() - 100));
    mox::Library lib;
    ASSERT_TRUE(mox::open_library(dir / "k.lbr", mox::Access::read_only, lib).ok);
    std::vector<mox::Entry> entries;
    ASSERT_TRUE(mox::list_entries(lib, entries).ok);
    ASSERT_EQ(entries.size(), 2u);
    const mox::Entry& whole = entries[0];
    EXPECT_EQ(whole.stored_name, "DATA    BIN");
    EXPECT_EQ(whole.name, "data.bin");
    EXPECT_TRUE(whole.whole);
    // Three blocks less the 84 bytes of padding: 384 - 84 = 300.
    EXPECT_EQ(whole.stored_size, 300);
    EXPECT_EQ(whole.decoded_size, 300);
    EXPECT_EQ(whole.crc, mox::Crc::right);
    ASSERT_TRUE(whole.has_created && whole.has_changed && whole.has_date);
    EXPECT_EQ(iso(whole.created), "1991-01-01T20:02:00");
    EXPECT_EQ(iso(whole.changed), "1991-01-02T20:04:00");
    // With both dates set, `date` is the changed one.
    EXPECT_EQ(iso(whole.date), "1991-01-02T20:04:00");
    std::string bytes;
    EXPECT_TRUE(decoded_bytes(lib, whole, bytes).ok);
    EXPECT_EQ(bytes, data);
    bytes.clear();
    EXPECT_TRUE(mox::read_stored(lib, whole, [&](const unsigned char* b, std::size_t n) {
                    bytes.append(reinterpret_cast<const char*>(b), n);
                    return mox::Status{};
                }).ok);
    // The stored read gives whole blocks, 384 bytes with the padding, where the decoded read above
    // stopped at 300.
    EXPECT_EQ(bytes, padded(data));

    const mox::Entry& cut = entries[1];
    EXPECT_FALSE(cut.whole);
    EXPECT_EQ(cut.crc, mox::Crc::none);
    // Taking 100 bytes off the end leaves 28 of the last block, and a block held in part does not
    // count.
    EXPECT_EQ(decoded_bytes(lib, cut, bytes).reason, "cut short: 2 of 3 blocks in the file");
    EXPECT_EQ(bytes, "");
    // A sink that says no ends the read with its words.
    mox::Status stopped = mox::read_stored(lib, cut, [](const unsigned char*, std::size_t) {
        return mox::Status{false, "full"};
    });
    EXPECT_EQ(stopped.reason, "full");
    std::vector<mox::Problem> problems;
    // The status tells whether the test could be run, not whether the library is sound: it is ok
    // here although a problem is found.
    ASSERT_TRUE(mox::test_library(lib, problems).ok);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].name, "cut.txt");
    EXPECT_EQ(problems[0].what, "cut short: 2 of 3 blocks in the file");
}

// Members laid over each other or over the directory, as moxx test finds them.
TEST(PublicApi, TestFindsOverlapsAndMembersInTheDirectory) {
    scratch_dir dir;
    // The directory takes blocks 0 and 1, a.txt blocks 2 to 4 and b.txt block 5. Byte 12 of an
    // entry is the low byte of its first block, so copying it from slot 1 to slot 2 moves b.txt
    // from block 5 to block 2.
    std::string lib = pack_library(
        8, {{fcb("A", "TXT"), std::string(300, 'a')}, {fcb("B", "TXT"), std::string(100, 'b')}});
    // b.txt at a.txt's first block; c.txt in the directory's first block.
    lib[2 * 32 + 12] = lib[1 * 32 + 12];
    // Slot 3 is overwritten with slot 1 of a directory made for the purpose, 32 bytes for 32, so
    // nothing else in the file moves.
    lib.replace(3 * 32, 32,
                lay_out_directory(8, {{0x00, fcb("C", "TXT"), 0, 1, std::string(16, '\0')}})
                    .substr(32, 32));
    write_file(dir / "k.lbr", lib);
    mox::Library library;
    ASSERT_TRUE(mox::open_library(dir / "k.lbr", mox::Access::read_only, library).ok);
    std::vector<mox::Problem> problems;
    ASSERT_TRUE(mox::test_library(library, problems).ok);
    // The order is part of what is checked: slot 3's bad start comes ahead of the overlap of
    // b.txt, though b.txt has the lower slot.
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0].slot, 3);
    EXPECT_EQ(problems[0].what, "starts at block 0, inside the directory");
    EXPECT_EQ(problems[1].name, "b.txt");
    EXPECT_EQ(problems[1].what, "overlaps a.txt");
    run_result t = run_moxx(dir.path, {"test", "k.lbr"});
    // Problems found give status 1; the corpus test above takes 2 as a file refused. The
    // directory's own slot is not among the three members.
    EXPECT_EQ(t.status, 1);
    EXPECT_NE(t.out.find("k.lbr: 2 problems, 3 members"), std::string::npos) << t.out;
}

TEST(PublicApi, ReplaceLibraryWritesWholeOrNotAtAll) {
    scratch_dir dir;
    std::string old = pack_library(4, {{fcb("OLD", "TXT"), "old"}});
    std::string fresh = pack_library(4, {{fcb("NEW", "TXT"), "new"}});
    // The inner lambda keeps its own copy of the bytes and returns the sink's status, so a failed
    // write reaches replace_library as the fill's failure.
    auto writes = [](const std::string& bytes) {
        return [bytes](const mox::Sink& write) {
            return write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        };
    };
    write_file(dir / "k.lbr", old);
    // The fill's own failure keeps the old library, and no temporary file.
    mox::Status refused = mox::replace_library(dir / "k.lbr", [](const mox::Sink& write) {
        (void)write(reinterpret_cast<const unsigned char*>("half"), 4);
        return mox::Status{false, "no more"};
    });
    // The fill had written four bytes before it failed, so keeping the old library also means
    // clearing away a replacement already begun.
    EXPECT_EQ(refused.reason, "no more");
    EXPECT_EQ(read_file(dir / "k.lbr"), old);
    EXPECT_EQ(dir_names(dir.path), (std::vector<std::string>{"k.lbr"}));
    // A file of the temporary name is the user's: never touched.
    write_file(dir / "k.lbr.tmp", "mine");
    mox::Status taken = mox::replace_library(dir / "k.lbr", writes(fresh));
    EXPECT_EQ(taken.reason, "a file has the temporary name " + dir / "k.lbr.tmp" + " already");
    EXPECT_EQ(read_file(dir / "k.lbr.tmp"), "mine");
    EXPECT_EQ(read_file(dir / "k.lbr"), old);
    fs::remove(dir / "k.lbr.tmp");
    // No library there to replace.
    EXPECT_FALSE(mox::replace_library(dir / "none.lbr", writes(fresh)).ok);
    EXPECT_FALSE(file_exists(dir / "none.lbr"));
    // Replaced whole, through a link that stays a link.
    fs::create_symlink("k.lbr", dir / "link.lbr");
    mox::Status replaced;
    std::pair<std::string, int> printed =
        console_of([&] { replaced = mox::replace_library(dir / "link.lbr", writes(fresh)); });
    EXPECT_TRUE(replaced.ok) << replaced.reason;
    EXPECT_EQ(printed.first, "");
    // Renaming the new file over the link's own name would have turned the link into a plain file
    // and left k.lbr with its old bytes.
    EXPECT_TRUE(fs::is_symlink(dir / "link.lbr"));
    EXPECT_EQ(read_file(dir / "k.lbr"), fresh);
    EXPECT_EQ(dir_names(dir.path), (std::vector<std::string>{"k.lbr", "link.lbr"}));
}

// What the host refuses comes back in its own words, and a replacement that
// fails leaves the old library and no temporary file.
TEST(PublicApi, HostFailuresComeBackWithTheHostsWords) {
    scratch_dir dir;
    std::string old = pack_library(4, {{fcb("OLD", "TXT"), "old"}});
    std::string fresh = pack_library(4, {{fcb("NEW", "TXT"), "new"}});
    auto writes = [&fresh](const mox::Sink& write) {
        return write(reinterpret_cast<const unsigned char*>(fresh.data()), fresh.size());
    };
    struct fault_case {
        fault_kind kind;
        long nth;
        std::string reason;
    };
    std::string tmp = dir / "k.lbr.tmp";
    // One case for each step that can fail: writing, syncing and renaming. A failed sync is
    // reported in the same words as a failed write.
    const fault_case cases[] = {
        {FAULT_WRITE, 1, "can't write " + tmp + ": No space left on device"},
        {FAULT_SYNC, 1, "can't write " + tmp + ": No space left on device"},
        {FAULT_RENAME, 1,
         "can't rename " + tmp + " to " + dir / "k.lbr" + ": No space left on device"},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(fault_kind_name(c.kind));
        // The library is laid down before the fault is armed, so that the setup cannot use the
        // fault up, and the fault is cleared before the checks read the file back.
        write_file(dir / "k.lbr", old);
        fault_clear();
        fault_arm(c.kind, c.nth, ENOSPC);
        mox::Status s = mox::replace_library(dir / "k.lbr", writes);
        fault_clear();
        EXPECT_FALSE(s.ok);
        EXPECT_EQ(s.reason, c.reason);
        EXPECT_EQ(read_file(dir / "k.lbr"), old);
        EXPECT_EQ(dir_names(dir.path), (std::vector<std::string>{"k.lbr"}));
    }
    // A member's read.
    mox::Library lib;
    // No replacement succeeded, so k.lbr still holds the old library. It is opened before the
    // fault is armed, which makes the failing read one that list_entries does.
    ASSERT_TRUE(mox::open_library(dir / "k.lbr", mox::Access::read_only, lib).ok);
    std::vector<mox::Entry> entries;
    fault_clear();
    fault_arm(FAULT_READ, 1, EIO);
    mox::Status listed = mox::list_entries(lib, entries);
    fault_clear();
    EXPECT_EQ(listed.reason, "can't read " + dir / "k.lbr" + ": Input/output error");
}

} // namespace
