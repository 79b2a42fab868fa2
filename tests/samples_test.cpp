// Libraries made by other programs in the wild, each copied into a scratch
// directory first: listed, extracted and reorganized, with every member's
// bytes and its own reserved bytes (checksum and dates) kept. The damaged
// ones give back what they hold, name each member cut short, and are never
// replaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "harness.h"

namespace {

using names = std::vector<std::string>;

using entry = read_slot;

std::vector<entry> active_of(const std::string& lib) {
    std::vector<entry> active;
    for (const entry& e : slots_of(lib))
        if (e.slot > 0 && e.status == 0) active.push_back(e);
    return active;
}

std::string display_of(const std::string& stored) {
    std::string d;
    for (int i = 0; i < 8 && stored[std::size_t(i)] != ' '; ++i)
        d += char(std::tolower(stored[std::size_t(i)]));
    d += '.';
    for (int i = 8; i < 11 && stored[std::size_t(i)] != ' '; ++i)
        d += char(std::tolower(stored[std::size_t(i)]));
    return d;
}

// The display name with every byte that cannot stand in a file name mapped.
std::string safe_name_of(const std::string& display) {
    std::string f = display;
    for (char& c : f)
        if (c == '/' || c == '\\' || uint8_t(c) < 0x20 || c == 0x7F) c = '_';
    return f;
}

// The file that holds it: a trailing dot is no part of a host name.
std::string file_name_of(const std::string& display) {
    std::string f = safe_name_of(display);
    if (!f.empty() && f.back() == '.') f.pop_back();
    return f;
}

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

std::string listing_of(const std::string& lib, const std::string& library_name) {
    std::vector<entry> dir = slots_of(lib);
    char line[80];
    std::string out = "Name         Index    Length (128 byte blocks)\n";
    std::snprintf(line, sizeof line, "Directory    %4u    %6u\n", 0u, dir[0].length);
    out += line;
    unsigned total = dir[0].length, active = 0, unused = 0, deleted = 0;
    for (const entry& e : dir) {
        if (e.slot == 0) continue;
        if (e.status == 0xFF) {
            ++unused;
        } else if (e.status != 0) {
            ++deleted;
        } else {
            ++active;
            total += e.length;
            std::snprintf(line, sizeof line, "%-12s %4u   %7u\n", display_of(e.stored).c_str(),
                          e.index, e.length);
            out += line;
        }
    }
    out += "-----------------------------\n";
    std::snprintf(line, sizeof line, "Total blocks        %7u\n", total);
    out += line;
    std::snprintf(line, sizeof line,
                  "\nLibrary %s has %zu slots, %u deleted, %u active, %u unused\n",
                  library_name.c_str(), dir.size(), deleted, active, unused);
    return out + line;
}

std::string copying_line(const entry& e) {
    return "Copying: " + e.stored.substr(0, 8) + "." + e.stored.substr(8, 3) + "\n";
}

const std::string cut_message = " : cut short - the library ends inside this member\n";

struct sample {
    std::string file;
    // Active members whose checksum matches their data in the sample as shipped.
    int matching_crcs;
    bool damaged; // a member runs past the end of the file
};

const std::vector<sample> samples = {
    {"Z3TCAP.LBR", 85, false},  {"ZSLSRC36.LBR", 215, false}, {"TURBSCR.LBR", 0, false},
    {"PRNTXT14.LBR", 9, false}, {"ZCPR2-MD.LBR", 0, false},   {"SLANT.LBR", 0, false},
    {"ZDE16.LBR", 3, true},     {"RATFOR.LBR", 12, true},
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

std::string reorganize_head(const std::string& lib) {
    return "Old library has " + std::to_string(slots_of(lib).size()) +
           " slots\nNumber of slots to allocate: \n";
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
    std::vector<entry> now = active_of(new_lib);
    ASSERT_EQ(now.size(), kept.size());
    unsigned next_index = unsigned(new_dir.size() / 4);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const entry& o = kept[i];
        const entry& n = now[i];
        SCOPED_TRACE(display_of(o.stored));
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
        EXPECT_EQ(r.out, crlf(listing_of(c.original, "lib.lbr")));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(read_file(c.dir / "lib.lbr"), c.original);
        int matching = 0;
        for (const entry& e : active_of(c.original)) matching += crc_matches(c.original, e);
        EXPECT_EQ(matching, s.matching_crcs) << "checksums as the sample was shipped";
    }
}

TEST(Samples, ExtractGivesEachMemberItsBlocksAndNamesTheCutShortOnes) {
    for (const sample& s : samples) {
        std::string path = sample_path(s.file);
        if (path.empty()) SKIP_WITHOUT_TOOL("the sample libraries are not in this clone");
        SCOPED_TRACE(s.file);
        sample_copy c(path);
        std::string expected_out;
        names files{"lib.lbr"};
        int damaged = 0;
        for (const entry& e : active_of(c.original)) {
            std::string display = display_of(e.stored), file = file_name_of(display);
            expected_out += "Extracting " + display + "\n";
            std::string held = blocks_of(c.original, e);
            if (held.empty() && e.length > 0) {
                expected_out += display + cut_message;
                ++damaged;
                EXPECT_FALSE(file_exists(c.dir / file)) << display;
                continue;
            }
            if (safe_name_of(display) != display) expected_out += "  saved as " + file + "\n";
            if (cut_short(c.original, e)) expected_out += display + cut_message, ++damaged;
            files.push_back(file);
        }
        run_result r = run_mox(c.dir.path, {"e", "lib"});
        EXPECT_EQ(r.out, crlf(expected_out));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(damaged > 0, s.damaged);
        std::sort(files.begin(), files.end());
        EXPECT_EQ(dir_names(c.dir.path), files);
        for (const entry& e : active_of(c.original)) {
            std::string file = file_name_of(display_of(e.stored));
            if (file_exists(c.dir / file)) {
                EXPECT_TRUE(read_file(c.dir / file) == blocks_of(c.original, e)) << file;
            }
        }
        EXPECT_EQ(read_file(c.dir / "lib.lbr"), c.original);
    }
}

TEST(Samples, ReorganizeKeepsEveryMemberOrLeavesADamagedLibraryAlone) {
    for (const sample& s : samples) {
        std::string path = sample_path(s.file);
        if (path.empty()) SKIP_WITHOUT_TOOL("the sample libraries are not in this clone");
        SCOPED_TRACE(s.file);
        sample_copy c(path);
        std::string expected_out = reorganize_head(c.original);
        for (const entry& e : active_of(c.original)) {
            expected_out += copying_line(e);
            if (cut_short(c.original, e)) {
                // The copy stops at the first member the file does not hold whole.
                expected_out +=
                    display_of(e.stored) + cut_message + "Errors, library not updated\n";
                break;
            }
        }
        run_result r = run_mox(c.dir.path, {"r", "lib"}, slot_answer(c.original));
        EXPECT_EQ(r.out, crlf(expected_out));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(dir_names(c.dir.path), names{"lib.lbr"});
        std::string now = read_file(c.dir / "lib.lbr");
        if (s.damaged) {
            EXPECT_EQ(now, c.original);
        } else {
            expect_reorganized(c.original, active_of(c.original), now);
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
        std::vector<entry> active = active_of(c.original);
        ASSERT_GE(active.size(), 2u);
        const entry gone = active[1];
        std::string name = display_of(gone.stored);
        run_result d = run_mox(c.dir.path, {"d", "lib", name});
        EXPECT_EQ(d.out, "");
        EXPECT_EQ(d.status, 0);
        // Only status bytes changed, those of every slot of that name, and in
        // a library whose directory CRC was right, that CRC and the change
        // date and time of entry 0 when it keeps them.
        std::string deleted = c.original, now = read_file(c.dir / "lib.lbr");
        for (const entry& e : slots_of(c.original))
            if (e.slot > 0 && e.stored == gone.stored) deleted[std::size_t(e.slot) * 32] = '\xfe';
        if (u16(c.original, 16) != 0 && u16(c.original, 16) == directory_crc_of(c.original)) {
            if (u16(c.original, 20) != 0) {
                deleted.replace(20, 2, now, 20, 2);
                deleted.replace(24, 2, now, 24, 2);
            }
            deleted = with_directory_crc(deleted);
        }
        EXPECT_EQ(now, deleted);

        std::vector<entry> kept;
        std::string expected_out = reorganize_head(c.original);
        for (const entry& e : active)
            if (e.stored != gone.stored) kept.push_back(e), expected_out += copying_line(e);
        run_result r = run_mox(c.dir.path, {"r", "lib"}, slot_answer(c.original));
        EXPECT_EQ(r.out, crlf(expected_out));
        EXPECT_EQ(r.status, 0);
        expect_reorganized(c.original, kept, read_file(c.dir / "lib.lbr"));
    }
}

} // namespace
