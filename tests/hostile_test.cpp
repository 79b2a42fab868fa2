// Every function over libraries that are broken or built to mislead: each run
// ends with status 0 or 1 and a message, never a signal; it writes nowhere
// but its own directory; and it changes the library only when that is its
// job, and then keeps what the library held.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include "harness.h"

namespace {

using names = std::vector<std::string>;

// These 11 bytes fill less than one 128-byte block, so expect_added compares the stored member
// with the padded form, not with this text itself.
const std::string new_file = "a new file\n";

// A case takes one of two routes through check_run. A non-empty fatal_out is compared with the
// whole output and ends the checks there; otherwise `says` is looked up by function letter, and a
// letter without an entry gets only the general checks. The `says` texts are searched for in the
// raw output, so a line end inside one is written \r\n, while fatal_out goes through crlf first.
struct hostile_case {
    std::string what;
    std::string library;
    // When the directory itself is unusable: the whole output of every function.
    std::string fatal_out;
    // Otherwise text that the output of a function must contain.
    std::map<char, std::string> says;
};

// Index and length count 128-byte blocks from the start of the library. Nothing here checks them
// against the data that follows, which lets a case describe members that overlap or lie past the
// end. Status 0 marks an active member.
test_entry member(const std::string& stored, uint16_t index, uint16_t length, uint8_t status = 0) {
    return {status, stored, index, length, ""};
}

// Slot 0 describes the directory itself: a blank name, index 0 and, as length, the number of
// blocks that the directory takes.
test_entry entry0(uint16_t length, uint8_t status = 0) {
    return {status, fcb(""), 0, length, ""};
}

// Four slots of 32 bytes fill block 0 exactly, so the single member at index 1 starts right behind
// the directory. Only the stored name varies between the cases built here.
std::string one_member(const std::string& stored) {
    return lay_out_directory(4, {member(stored, 1, 1)}) + filled_blocks('A');
}

// Follows directly on a member's file name in the output, hence the leading space.
const std::string cut = " : cut short - the library ends inside this member";
// The second newline belongs to the expected output, because fatal_out is compared whole.
const std::string no_directory = "MOX: No directory\n\n";
const std::string not_a_library = "MOX: Can't read directory - is it a library?\n";

// The expected counts follow from the layouts. In "members past the end" the directory's 2 blocks
// and members of 1, 3 and 65535 make the total of 65541. In the slot counts, slot 0 is part of the
// total but of no other figure: 8 slots are 3 deleted, 1 active, 3 unused and the directory's own.
// The three odd status bytes there count as deleted.
std::vector<hostile_case> hostile_cases() {
    std::string sound = lay_out_directory(4, {member(fcb("A", "TXT"), 1, 1)}) + filled_blocks('A');
    std::string not_active = sound;
    // Byte 0 is the status of the directory's own entry. The rest stays sound, and the case
    // expects the member to be listed and extracted all the same.
    not_active[0] = char(0xFF);
    return {
        // clang-format off
        {"empty file", "", no_directory, {}},
        {"shorter than one entry", sound.substr(0, 20), no_directory, {}},
        {"directory longer than the file", lay_out_directory(8, {}).substr(0, 100), not_a_library, {}},
        {"entry 0 of length 0", lay_out_directory(4, {entry0(0)}, true) + filled_blocks('A'), not_a_library, {}},
        {"entry 0 of length 65", lay_out_directory(4, {entry0(65)}, true) + filled_blocks('\0', 65), "MOX: Directory has 65 blocks, more than the 64 that MOX can hold\n", {}},
        {"entry 0 of length 0xFFFF", lay_out_directory(4, {entry0(0xFFFF)}, true) + filled_blocks('A'), not_a_library, {}},
        {"every byte 0xE5", std::string(4096, char(0xE5)), not_a_library, {}},
        {"entry 0 not active", not_active, "", {{'l', "Library lib.lbr has 4 slots, 0 deleted, 1 active, 2 unused"}, {'e', "Extracting a.txt"}}},
        {"members past the end", lay_out_directory(8, {member(fcb("A", "TXT"), 2, 1), member(fcb("B", "TXT"), 4, 3), member(fcb("FAR", "TXT"), 0xFFFF, 0xFFFF)}) + filled_blocks('A') + filled_blocks('B'), "", {{'l', "Total blocks          65541"}, {'e', "Extracting b.txt\r\nb.txt" + cut + "\r\nExtracting far.txt\r\nfar.txt" + cut}, {'p', "b.txt" + cut}, {'r', "Errors, library not updated"}}},
        {"overlapping members", lay_out_directory(4, {member(fcb("A", "TXT"), 1, 2), member(fcb("B", "TXT"), 2, 1), member(fcb("C", "TXT"), 1, 3)}) + filled_blocks('A') + filled_blocks('B'), "", {{'e', "c.txt" + cut}, {'r', "Errors, library not updated"}, {'a', "Can't add new.txt, library is full"}}},
        {"overlapping members inside the file", lay_out_directory(4, {member(fcb("A", "TXT"), 1, 2), member(fcb("B", "TXT"), 2, 1)}) + filled_blocks('A') + filled_blocks('B'), "", {{'r', "Copying: B       .TXT"}}},
        {"not a whole number of blocks", lay_out_directory(4, {member(fcb("A", "TXT"), 1, 1), member(fcb("B", "TXT"), 2, 1)}) + filled_blocks('A') + std::string(50, 'B'), "", {{'e', "b.txt" + cut}, {'r', "Errors, library not updated"}}},
        {"stray bytes behind the last member", lay_out_directory(4, {member(fcb("A", "TXT"), 1, 1)}) + filled_blocks('A') + "stray", "", {{'e', "Extracting a.txt"}, {'a', "Adding new file new.txt"}}},
        {"status bytes other than 00, FE, FF", lay_out_directory(8, {member(fcb("A", "TXT"), 2, 1, 0x01), member(fcb("B", "TXT"), 2, 1, 0x80), member(fcb("C"), 2, 1, 0xE5), member(fcb("D", "TXT"), 2, 1)}) + filled_blocks('A'), "", {{'l', "has 8 slots, 3 deleted, 1 active, 3 unused"}, {'e', "Extracting d.txt"}, {'r', "Copying: D       .TXT"}}},
        {"NUL in a name", one_member(fcb(std::string("A\0B", 3), "TXT")), "", {{'e', "  saved as a_b.txt"}}},
        {"end-of-text mark in a name", one_member(fcb("A\x1a" "B", "TXT")), "", {{'e', "  saved as a_b.txt"}}},
        {"bytes from 0x80 in a name", one_member(fcb("\x80\xff" "B", "TXT")), "", {{'e', "Extracting \x80\xff" "b.txt"}}},
        {"lower case name", one_member(fcb("abc", "txt")), "", {{'e', "Extracting abc.txt"}}},
        {"parent path in a name", one_member(fcb("../x", "TXT")), "", {{'e', "  saved as .._x.txt"}}},
        {"slash as the name", one_member(fcb("/", "ETC")), "", {{'e', "  saved as _.etc"}}},
        {"name \".\"", one_member(fcb(".")), "", {{'e', ".. - no safe file name, not extracted"}}},
        {"name \"..\"", one_member(fcb("..")), "", {{'e', "... - no safe file name, not extracted"}}},
        // clang-format on
    };
}

// The scratch directory holds "up", which holds "work", where mox runs: a
// file written through a hostile name would show up in one of the two.
struct nested_dir {
    // Members are initialized in the order of declaration, and each path is built from the one
    // before, so root, up and work must stay in this order.
    scratch_dir root;
    std::string up = root / "up";
    std::string work = up + "/work";
    nested_dir() {
        mkdir(up.c_str(), 0755);
        mkdir(work.c_str(), 0755);
    }
    // Names resolve inside work, not root, so the files a test writes are where mox runs.
    std::string operator/(const std::string& name) const {
        return work + "/" + name;
    }
};

// Delete gets a.txt, which is the stored name A.TXT that after_delete looks for; add gets the file
// that check_run writes. The others get no member name and so work on the whole library.
std::vector<std::string> run_args(char letter) {
    std::string f(1, letter);
    if (letter == 'd') return {f, "lib", "a.txt"};
    if (letter == 'a') return {f, "lib", "new.txt"};
    return {f, "lib"};
}

// Delete marks every slot whose stored name is A.TXT, whatever its status,
// and changes nothing else.
std::string after_delete(const std::string& lib) {
    std::string expected = lib;
    // An entry is 32 bytes with its status first, so slot 3 is changed at byte 96. Slot 0 is left
    // out, and duplicates of the name are all marked. A library without the name must come back
    // unchanged.
    for (const read_slot& s : slots_of(lib))
        if (s.slot > 0 && s.stored == fcb("A", "TXT")) expected[std::size_t(s.slot) * 32] = '\xfe';
    return expected;
}

// A new library from Reorganize: every active member of the old one, in
// slot order, with its name, its own reserved bytes and its blocks.
void expect_reorganized(const std::string& old_lib, const std::string& new_lib) {
    std::vector<read_slot> old_slots = slots_of(old_lib), new_slots = slots_of(new_lib);
    // The 4 is the answer that check_run gives on standard input. It leaves three slots for
    // members, as slot 0 is the directory's.
    ASSERT_EQ(new_slots.size(), 4u) << "the answer was 4 slots";
    std::size_t next = 1;
    for (const read_slot& o : old_slots) {
        // Any status but 0 means that the member is not carried over, the odd values as well as
        // 0xFE and 0xFF.
        if (o.slot == 0 || o.status != 0) continue;
        // This has to be fatal, since the next line indexes new_slots with `next`.
        ASSERT_LT(next, new_slots.size()) << "members lost";
        const read_slot& n = new_slots[next++];
        EXPECT_EQ(n.status, 0);
        EXPECT_EQ(n.stored, o.stored);
        EXPECT_EQ(n.length, o.length);
        EXPECT_EQ(n.reserved, o.reserved);
        // Members may move, so the index is not compared; each library is read at its own index
        // instead. Members that overlapped in the old library must still each read back in full.
        EXPECT_EQ(blocks_of(new_lib, n.index, n.length), blocks_of(old_lib, o.index, o.length));
    }
    // Slots behind the last copied member must be marked unused.
    for (; next < new_slots.size(); ++next) EXPECT_EQ(new_slots[next].status, 0xFF);
}

// Add keeps every byte of the old data where it was and puts the new file
// into an active slot that points at it.
void expect_added(const std::string& old_lib, const std::string& new_lib) {
    // Offset 14 holds the length of entry 0 in blocks: 1 for four slots, so the data starts at
    // byte 128.
    std::size_t directory_end = std::size_t(u16(old_lib, 14)) * 128;
    ASSERT_GE(new_lib.size(), old_lib.size());
    // Stray bytes behind the last member count as old data too: with 5 of them behind two blocks,
    // bytes 128 to 260 must stay as they were.
    EXPECT_EQ(new_lib.substr(directory_end, old_lib.size() - directory_end),
              old_lib.substr(directory_end));
    // Counted rather than stopped at the first hit, so that a second entry for the new file fails
    // the test as well.
    int found = 0;
    for (const read_slot& s : slots_of(new_lib))
        if (s.slot > 0 && s.status == 0 && s.stored == fcb("NEW", "TXT")) {
            ++found;
            EXPECT_EQ(blocks_of(new_lib, s.index, s.length), padded(new_file));
            EXPECT_EQ(s.reserved, std::string(16, '\0'));
        }
    EXPECT_EQ(found, 1);
    std::vector<read_slot> old_slots = slots_of(old_lib), new_slots = slots_of(new_lib);
    // The slot that now holds the new file is skipped; the other active slots must keep their name
    // and reserved bytes.
    for (std::size_t i = 1; i < old_slots.size(); ++i)
        if (old_slots[i].status == 0 && new_slots[i].stored != fcb("NEW", "TXT")) {
            EXPECT_EQ(new_slots[i].stored + new_slots[i].reserved,
                      old_slots[i].stored + old_slots[i].reserved);
        }
}

// Each run gets a fresh directory, so no function sees what another one did to the library. The 4
// on standard input answers the slot prompt of reorganize.
void check_run(const hostile_case& c, char letter) {
    SCOPED_TRACE(c.what + ", function " + std::string(1, letter));
    nested_dir dir;
    write_file(dir / "lib.lbr", c.library);
    write_file(dir / "new.txt", new_file);
    run_result r = run_mox(dir.work, run_args(letter), "4\n");
    EXPECT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status;
    EXPECT_EQ(r.err, "");
    // A name such as ../x, if followed, would leave its file in up beside work; these two checks
    // would show it.
    EXPECT_EQ(dir_names(dir.root.path), (names{"up"}));
    EXPECT_EQ(dir_names(dir.up), (names{"work"}));
    std::string now = read_file(dir / "lib.lbr");
    names files = dir_names(dir.work);
    // The temporary library of reorganize must be gone whether the run succeeded or refused.
    EXPECT_EQ(std::count(files.begin(), files.end(), "lib.tmp"), 0);

    // With an unusable directory the outcome is the same for all functions, and the checks further
    // down, which read the slots, would have nothing to work on.
    if (!c.fatal_out.empty()) {
        EXPECT_EQ(r.out, crlf(c.fatal_out));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(now, c.library);
        EXPECT_EQ(files, (names{"lib.lbr", "new.txt"}));
        return;
    }
    EXPECT_EQ(r.status, 0) << r.out;
    auto says = c.says.find(letter);
    if (says != c.says.end()) {
        EXPECT_NE(r.out.find(says->second), std::string::npos) << r.out;
    }

    bool refused = r.out.find("Errors, library not updated") != std::string::npos;
    switch (letter) {
    case 'd':
        EXPECT_EQ(now, after_delete(c.library));
        break;
    case 'r':
        // A refusal still ends with status 0, so the message is what tells the two outcomes apart,
        // and the library must then be untouched byte for byte.
        if (refused) {
            EXPECT_EQ(now, c.library);
        } else {
            expect_reorganized(c.library, now);
        }
        break;
    case 'a':
        if (r.out.find("Can't add") != std::string::npos) {
            EXPECT_EQ(now, c.library);
        } else {
            expect_added(c.library, now);
        }
        break;
    // List, extract and print only read the library.
    default:
        EXPECT_EQ(now, c.library);
    }
    // Whatever extract made is a plain file of the working directory.
    for (const std::string& f : files) {
        struct stat st;
        // lstat looks at the entry itself, so a symbolic link fails the check even when it points
        // at a regular file.
        ASSERT_EQ(lstat((dir / f).c_str(), &st), 0) << f;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << f;
    }
    if (letter != 'e') {
        EXPECT_EQ(files, (names{"lib.lbr", "new.txt"}));
    }
}

TEST(HostileLibraries, EveryFunctionEndsCleanlyAndKeepsWhatItShould) {
    for (const hostile_case& c : hostile_cases())
        for (char letter : {'l', 'e', 'p', 'd', 'r', 'a'}) check_run(c, letter);
}

// Extract gives back exactly what the file holds of each member under the
// hostile names, and nothing for what it lies about.
TEST(HostileLibraries, ExtractedFilesHoldWhatTheLibraryHolds) {
    struct row {
        std::string what;
        std::string library;
        // A member that must not produce a file is simply absent here, and the directory
        // comparison at the end catches it if it appears.
        std::map<std::string, std::string> files; // besides lib.lbr and new.txt
    };
    // Two different fills show which block each extracted byte came from. With a two-block
    // directory these are blocks 2 and 3, so a member at 3 with length 3 yields only the B block.
    std::string ab = filled_blocks('A') + filled_blocks('B');
    for (const row& r : std::vector<row>{
             // clang-format off
             {"members past the end", lay_out_directory(8, {member(fcb("A", "TXT"), 2, 1), member(fcb("B", "TXT"), 3, 3), member(fcb("FAR", "TXT"), 0xFFFF, 0xFFFF)}) + ab, {{"a.txt", filled_blocks('A')}, {"b.txt", filled_blocks('B')}}},
             {"overlapping members", lay_out_directory(4, {member(fcb("A", "TXT"), 1, 2), member(fcb("B", "TXT"), 2, 1)}) + ab, {{"a.txt", ab}, {"b.txt", filled_blocks('B')}}},
             {"not a whole number of blocks", lay_out_directory(4, {member(fcb("A", "TXT"), 1, 1), member(fcb("B", "TXT"), 2, 1)}) + filled_blocks('A') + "BBBB", {{"a.txt", filled_blocks('A')}, {"b.txt", "BBBB"}}},
             {"hostile names", lay_out_directory(8, {member(fcb("../x", "TXT"), 2, 1), member(fcb("/", "ETC"), 3, 1), member(fcb("."), 2, 1), member(fcb("\x80"), 3, 1)}) + ab, {{".._x.txt", filled_blocks('A')}, {"_.etc", filled_blocks('B')}, {"\x80", filled_blocks('B')}}},
             // clang-format on
         }) {
        SCOPED_TRACE(r.what);
        nested_dir dir;
        write_file(dir / "lib.lbr", r.library);
        run_result res = run_mox(dir.work, {"e", "lib"});
        EXPECT_EQ(res.status, 0);
        names expected{"lib.lbr"};
        for (const auto& [name, bytes] : r.files) {
            expected.push_back(name);
            EXPECT_EQ(read_file(dir / name), bytes) << name;
        }
        // lib.lbr was put in first, and the comparison of the two lists depends on order.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(dir_names(dir.work), expected);
        EXPECT_EQ(dir_names(dir.up), (names{"work"}));
    }
}

} // namespace
