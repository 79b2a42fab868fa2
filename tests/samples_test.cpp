// Libraries made by other programs in the wild, each copied into a scratch
// directory first: listed, extracted and reorganized, with every member's
// bytes and its own reserved bytes (checksum and dates) kept. The damaged
// ones give back what they hold, name each member cut short, and are never
// replaced. What mox prints is compared with reviewed transcripts in
// tests/expected/samples/.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"

namespace {

using names = std::vector<std::string>;

using entry = read_slot;

// What the file holds of a member's blocks.
std::string blocks_of(const std::string& lib, const entry& e) {
    return ::blocks_of(lib, e.index, e.length);
}

bool cut_short(const std::string& lib, const entry& e) {
    return blocks_of(lib, e).size() < std::size_t(e.length) * 128;
}

bool crc_matches(const std::string& lib, const entry& e) {
    return !cut_short(lib, e) && crc16(blocks_of(lib, e)) == u16(e.reserved, 0);
}

const std::string cut_message = " : cut short - the library ends inside this member\n";

struct sample {
    std::string file;
    // Active members whose checksum matches their data in the sample as shipped.
    int matching_crcs;
    bool damaged; // a member runs past the end of the file
};

const std::vector<sample> samples = {
    // clang-format off
    {"Z3TCAP.LBR", 85, false},
    {"ZSLSRC36.LBR", 215, false},
    {"TURBSCR.LBR", 0, false},
    {"PRNTXT14.LBR", 9, false},
    {"ZCPR2-MD.LBR", 0, false},
    {"SLANT.LBR", 0, false},
    {"ZDE16.LBR", 3, true},
    {"RATFOR.LBR", 12, true},
    // clang-format on
};

// A copy of the sample in a scratch directory, as lib.lbr.
struct sample_copy {
    scratch_dir dir;
    std::string original;
    explicit sample_copy(const std::string& path) : original(read_file(path)) {
        write_file(dir / "lib.lbr", original);
    }
};

std::string slot_answer(const std::string& lib) {
    return std::to_string(slots_of(lib).size()) + "\n";
}

// A library that Reorganize made from `old_lib` with its slot count, keeping
// the active members in `kept`, in order.
void expect_reorganized(const std::string& old_lib, const std::vector<entry>& kept,
                        const std::string& new_lib) {
    std::vector<entry> new_dir = slots_of(new_lib);
    ASSERT_EQ(new_dir.size(), slots_of(old_lib).size());
    std::size_t blocks = new_dir.size() / 4;
    for (const entry& e : kept) blocks += e.length;
    EXPECT_EQ(new_lib.size(), blocks * 128);
    std::vector<entry> now = active_slots_of(new_lib);
    ASSERT_EQ(now.size(), kept.size());
    unsigned next_index = unsigned(new_dir.size() / 4);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const entry& o = kept[i];
        const entry& n = now[i];
        SCOPED_TRACE(o.stored);
        EXPECT_EQ(n.slot, int(i) + 1);
        EXPECT_EQ(n.stored, o.stored);
        EXPECT_EQ(n.length, o.length);
        EXPECT_EQ(n.index, next_index);
        next_index += n.length;
        EXPECT_EQ(n.reserved, o.reserved) << "the member's own reserved bytes";
        EXPECT_TRUE(blocks_of(new_lib, n) == blocks_of(old_lib, o)) << "data differ";
        if (crc_matches(old_lib, o)) {
            EXPECT_TRUE(crc_matches(new_lib, n)) << "checksum lost";
        }
    }
}

TEST(Samples, ListShowsEveryActiveMember) {
    for (const sample& s : samples) {
        std::string path = sample_path(s.file);
        if (path.empty()) SKIP_WITHOUT_TOOL("the sample libraries are not in this clone");
        SCOPED_TRACE(s.file);
        sample_copy c(path);
        run_result r = run_mox(c.dir.path, {"l", "lib"});
        EXPECT_EQ(r.out, crlf(output_of(transcript_of(s.file), "mox l lib")));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(read_file(c.dir / "lib.lbr"), c.original);
        int matching = 0;
        for (const entry& e : active_slots_of(c.original)) matching += crc_matches(c.original, e);
        EXPECT_EQ(matching, s.matching_crcs) << "checksums as the sample was shipped";
    }
}

TEST(Samples, ExtractGivesEachMemberItsBlocksAndNamesTheCutShortOnes) {
    for (const sample& s : samples) {
        std::string path = sample_path(s.file);
        if (path.empty()) SKIP_WITHOUT_TOOL("the sample libraries are not in this clone");
        SCOPED_TRACE(s.file);
        sample_copy c(path);
        std::vector<step> steps = transcript_of(s.file);
        run_result r = run_mox(c.dir.path, {"e", "lib"});
        EXPECT_EQ(r.out, crlf(output_of(steps, "mox e lib")));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(count_of(r.out, crlf(cut_message)) > 0, s.damaged);
        // Every file that is left holds the blocks of its member, as far as
        // the library holds them.
        std::vector<entry> slots = slots_of(c.original);
        names files{"lib.lbr"};
        for (const auto& [file, slot] : files_of(output_of(steps, "ls"))) {
            files.push_back(file);
            ASSERT_LT(std::size_t(slot), slots.size()) << file;
            EXPECT_TRUE(read_file(c.dir / file) == blocks_of(c.original, slots[std::size_t(slot)]))
                << file;
        }
        std::sort(files.begin(), files.end());
        EXPECT_EQ(dir_names(c.dir.path), files);
        EXPECT_EQ(read_file(c.dir / "lib.lbr"), c.original);
    }
}

TEST(Samples, ReorganizeKeepsEveryMemberOrLeavesADamagedLibraryAlone) {
    for (const sample& s : samples) {
        std::string path = sample_path(s.file);
        if (path.empty()) SKIP_WITHOUT_TOOL("the sample libraries are not in this clone");
        SCOPED_TRACE(s.file);
        sample_copy c(path);
        run_result r = run_mox(c.dir.path, {"r", "lib"}, slot_answer(c.original));
        EXPECT_EQ(r.out, crlf(output_of(transcript_of(s.file), "mox r lib")));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(dir_names(c.dir.path), names{"lib.lbr"});
        std::string now = read_file(c.dir / "lib.lbr");
        if (s.damaged) {
            EXPECT_EQ(now, c.original);
        } else {
            expect_reorganized(c.original, active_slots_of(c.original), now);
        }
    }
}

TEST(Samples, DeleteThenReorganizeDropsExactlyTheDeletedMember) {
    for (const sample& s : samples) {
        std::string path = sample_path(s.file);
        if (path.empty()) SKIP_WITHOUT_TOOL("the sample libraries are not in this clone");
        // A member named "/" cannot be typed; the damaged ones are not reorganized.
        if (s.damaged || s.file == "SLANT.LBR") continue;
        SCOPED_TRACE(s.file);
        sample_copy c(path);
        std::vector<step> steps = transcript_of(s.file);
        std::vector<entry> active = active_slots_of(c.original);
        ASSERT_GE(active.size(), 2u);
        // The transcript deletes the second member by its name.
        const entry gone = active[1];
        std::string command;
        std::string deleted_out = output_of(steps, "mox d lib ", 0, &command);
        std::string name = command.substr(std::string("mox d lib ").size());
        run_result d = run_mox(c.dir.path, {"d", "lib", name});
        EXPECT_EQ(d.out, crlf(deleted_out));
        EXPECT_EQ(d.status, 0);
        // Only status bytes changed, those of every slot of that name, and in
        // a library whose directory CRC was right, that CRC and the change
        // date and time of entry 0 when it keeps them.
        std::string deleted = c.original, now = read_file(c.dir / "lib.lbr");
        for (const entry& e : slots_of(c.original))
            if (e.slot > 0 && e.stored == gone.stored) deleted[std::size_t(e.slot) * 32] = '\xfe';
        if (holds_directory_crc(c.original)) deleted = stamped_like(deleted, now);
        EXPECT_EQ(now, deleted);

        std::vector<entry> kept;
        for (const entry& e : active)
            if (e.stored != gone.stored) kept.push_back(e);
        run_result r = run_mox(c.dir.path, {"r", "lib"}, slot_answer(c.original));
        EXPECT_EQ(r.out, crlf(output_of(steps, "mox r lib", 1)));
        EXPECT_EQ(r.status, 0);
        expect_reorganized(c.original, kept, read_file(c.dir / "lib.lbr"));
    }
}

} // namespace
