// Every readable library of the corpus and the samples, each copied into a
// scratch directory first, through Delete of one member, Add of a new file
// and Reorganize: a directory CRC that was right is right afterwards, and so
// is every member CRC that was; a library without a right directory CRC
// comes out with the reserved bytes that it had (and none on a new member).
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>

#include "harness.h"

namespace {

// The corpus and the samples, either where the clone has only one.
std::vector<std::string> libraries() {
    std::vector<std::string> paths = libraries_in(corpus_dir()),
                             samples = libraries_in(samples_dir());
    paths.insert(paths.end(), samples.begin(), samples.end());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// What MOX reads: a directory of 1 to 64 blocks that the file holds whole.
bool readable(const std::string& lib) {
    if (lib.size() < 32) return false;
    unsigned blocks = u16(lib, 14);
    return blocks >= 1 && blocks <= 64 && lib.size() >= blocks * 128;
}

// After a change: a stamped library's directory holds its CRC, which is 0
// once in 65,536 directories (a value that readers take for none, but
// right all the same); another library's holds no right CRC.
void expect_directory_crc(const std::string& now, bool stamped) {
    if (stamped)
        EXPECT_EQ(u16(now, 16), directory_crc_of(now)) << "directory CRC";
    else
        EXPECT_FALSE(holds_directory_crc(now)) << "no directory CRC made up";
}

bool member_crc_right(const std::string& lib, const read_slot& e) {
    std::string blocks = blocks_of(lib, e.index, e.length);
    return blocks.size() == std::size_t(e.length) * 128 && u16(e.reserved, 0) == crc16(blocks);
}

// A member whose name can be typed as it is shown: letters, digits and a
// few marks, one '.'.
std::string typeable_member(const std::string& lib) {
    for (const read_slot& e : slots_of(lib)) {
        if (e.slot == 0 || e.status != 0) continue;
        bool plain = e.stored[0] != ' ';
        for (char c : e.stored)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != ' ' && c != '-' && c != '_' &&
                c != '$' && c != '@')
                plain = false;
        if (plain) return display_of(e.stored);
    }
    return "";
}

void check_delete(const std::string& original, bool stamped) {
    std::string name = typeable_member(original);
    if (name.empty()) return; // no member name that a user could type
    SCOPED_TRACE("d " + name);
    scratch_dir dir;
    write_file(dir / "lib.lbr", original);
    run_result r = run_mox(dir.path, {"d", "lib", name});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
    std::string now = read_file(dir / "lib.lbr"), expected = original;
    for (const read_slot& e : slots_of(original))
        if (e.slot > 0 && std::strcmp(display_of(e.stored).c_str(), name.c_str()) == 0)
            expected[std::size_t(e.slot) * 32] = char(0xFE);
    if (stamped) expected = stamped_like(expected, now);
    EXPECT_TRUE(now == expected) << "only status bytes (and in a stamped library entry 0) change";
    expect_directory_crc(now, stamped);
}

void check_add(const std::string& original, bool stamped) {
    SCOPED_TRACE("a");
    scratch_dir dir;
    write_file(dir / "lib.lbr", original);
    const std::string data(200, 'q');
    write_file(dir / "qzxnew.tst", data);
    run_mox(dir.path, {"a", "lib", "qzxnew.tst"});
    std::string now = read_file(dir / "lib.lbr");
    std::vector<read_slot> before = slots_of(original), after = slots_of(now);
    ASSERT_EQ(after.size(), before.size());
    // The members' data stay where they were.
    std::size_t dir_size = before.size() * 32;
    EXPECT_TRUE(now.compare(dir_size, original.size() - dir_size, original, dir_size) == 0);
    std::string expected = original.substr(0, dir_size);
    for (const read_slot& e : after)
        if (e.slot > 0 && e.stored == "QZXNEW  TST") {
            EXPECT_EQ(e.length, 2u);
            EXPECT_TRUE(blocks_of(now, e.index, e.length) == padded(data));
            if (stamped) {
                EXPECT_TRUE(member_crc_right(now, e)) << "the new member's CRC";
                EXPECT_EQ(uint8_t(e.reserved[10]), 56) << "pad count";
                EXPECT_NE(u16(e.reserved, 2), 0u) << "creation date";
            } else {
                EXPECT_EQ(e.reserved, std::string(16, '\0'));
            }
            expected.replace(std::size_t(e.slot) * 32, 32, now, std::size_t(e.slot) * 32, 32);
        }
    if (stamped) expected = stamped_like(expected, now);
    EXPECT_TRUE(now.compare(0, dir_size, expected) == 0) << "the other slots and entry 0";
    expect_directory_crc(now, stamped);
}

void check_reorganize(const std::string& original, bool stamped) {
    SCOPED_TRACE("r");
    scratch_dir dir;
    write_file(dir / "lib.lbr", original);
    std::vector<read_slot> before = slots_of(original);
    run_result r = run_mox(dir.path, {"r", "lib"}, std::to_string(before.size()) + "\n");
    EXPECT_EQ(r.status, 0);
    std::string now = read_file(dir / "lib.lbr");
    if (r.out.find("Errors, library not updated") != std::string::npos) {
        EXPECT_TRUE(now == original) << "a damaged library is left alone";
        return;
    }
    std::vector<read_slot> after = slots_of(now);
    ASSERT_EQ(after.size(), before.size());
    std::string entry0 = after[0].reserved, old_entry0 = before[0].reserved;
    if (stamped) {
        expect_directory_crc(now, true);
        if (u16(old_entry0, 4) != 0) {
            entry0.replace(4, 2, old_entry0, 4, 2);
            entry0.replace(8, 2, old_entry0, 8, 2);
        }
        entry0.replace(0, 2, old_entry0, 0, 2);
    }
    EXPECT_EQ(entry0, old_entry0) << "entry 0's reserved bytes";
    std::size_t next = 1;
    for (const read_slot& o : before) {
        if (o.slot == 0 || o.status != 0) continue;
        ASSERT_LT(next, after.size());
        const read_slot& n = after[next++];
        SCOPED_TRACE(display_of(o.stored));
        EXPECT_EQ(n.stored, o.stored);
        EXPECT_EQ(n.reserved, o.reserved);
        if (member_crc_right(original, o)) {
            EXPECT_TRUE(member_crc_right(now, n)) << "member CRC";
        }
    }
}

TEST(Corpus, StampsStayRightThroughDeleteAddAndReorganize) {
    std::vector<std::string> paths = libraries();
    if (paths.empty()) SKIP_WITHOUT_TOOL("../shared holds no corpus or samples in this clone");
    int checked = 0;
    for (const std::string& path : paths) {
        std::string original = read_file(path);
        if (!readable(original)) continue;
        SCOPED_TRACE(std::filesystem::path(path).filename().string());
        ++checked;
        bool stamped = holds_directory_crc(original);
        check_delete(original, stamped);
        check_add(original, stamped);
        check_reorganize(original, stamped);
    }
    EXPECT_GT(checked, 0);
}

// Well-formed libraries whose directories are larger than MOX can hold are
// refused as such, not as files that are no library.
TEST(Corpus, DirectoriesOfMoreThan64BlocksAreNamedSo) {
    std::vector<std::string> paths = libraries();
    if (paths.empty()) SKIP_WITHOUT_TOOL("../shared holds no corpus or samples in this clone");
    int met = 0;
    for (const std::string& path : paths) {
        std::string original = read_file(path);
        if (original.size() < 32) continue;
        unsigned blocks = u16(original, 14);
        if (blocks <= 64 || original.size() < blocks * 128) continue;
        SCOPED_TRACE(std::filesystem::path(path).filename().string());
        ++met;
        scratch_dir dir;
        write_file(dir / "lib.lbr", original);
        run_result r = run_mox(dir.path, {"l", "lib"});
        EXPECT_EQ(r.out, "MOX: Directory has " + std::to_string(blocks) +
                             " blocks, more than the 64 that MOX can hold\r\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(read_file(dir / "lib.lbr") == original);
    }
    EXPECT_GT(met, 0) << "the corpus holds two such libraries";
}

} // namespace
