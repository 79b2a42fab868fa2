// End-to-end tests of moxx, the companion program: the real binary on small
// libraries laid out byte by byte and on the shared real libraries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"

namespace {

// Duplicate lines in an expected file collapse and their order doesn't matter, because the callers
// compare whole sets. A member that is missing from the result and one that is too many both fail
// the comparison.
std::set<std::string> expected_set(const std::string& file) {
    std::string text = read_file(std::string(MOX_SOURCE_DIR) + "/tests/expected/" + file);
    std::vector<std::string> lines = lines_of(text);
    return std::set<std::string>(lines.begin(), lines.end());
}

// Squeezed data for `coded` (the bytes before the run-length expansion) with
// a balanced code tree and `sum` as the checksum to store.
std::string squeeze(const std::string& name, const std::string& coded, unsigned sum) {
    // A std::set gives the distinct bytes in ascending order, so the same input gives the same
    // tree each time. The stop code 256 is pushed after them and so stays last. With n symbols the
    // tree gets n - 1 nodes: "abcabc" has a, b, c and the stop code, hence 3 nodes.
    std::set<int> present;
    for (unsigned char c : coded) present.insert(c);
    std::vector<int> symbols(present.begin(), present.end());
    symbols.push_back(256); // the stop code
    std::vector<std::pair<int, int>> nodes;
    std::map<int, std::string> codes; // symbol -> bits from the root
    // Builds the subtree for symbols[from, to) and returns the number to put in its parent: a
    // node's index, or a negative value for a leaf. A leaf is -(symbol + 1), so 'a' (97) is -98,
    // stored as 0xFF9E, and the stop code is -257, stored as 0xFEFF. It is a std::function because
    // the lambda calls itself. The range must not be empty.
    std::function<int(std::size_t, std::size_t, const std::string&)> build =
        [&](std::size_t from, std::size_t to, const std::string& path) -> int {
        if (to - from == 1) {
            codes[symbols[from]] = path;
            return symbols[from] == 256 ? -257 : -(symbols[from] + 1);
        }
        // The slot is reserved before the recursion so that the root gets index 0 and parents come
        // before their children. The children are written through the index afterwards, since the
        // recursive calls append to the vector and may move its storage.
        int index = int(nodes.size());
        nodes.emplace_back(0, 0);
        // Halving the range keeps the code lengths within one bit of each other. For a, b, c and
        // the stop code the paths are 00, 01, 10 and 11.
        std::size_t mid = from + (to - from) / 2;
        int left = build(from, mid, path + "0");
        int right = build(mid, to, path + "1");
        nodes[std::size_t(index)] = {left, right};
        return index;
    };
    // With no coded bytes there is just the stop code. build() would then return a bare leaf and
    // make no node, so one node is made by hand with the stop code on both sides, and its code is
    // one bit long.
    if (symbols.size() == 1) {
        nodes.emplace_back(-257, -257);
        codes[256] = "0";
    } else {
        build(0, symbols.size(), "");
    }
    std::string bits;
    for (unsigned char c : coded) bits += codes[c];
    // The stop code ends the data. A decoder can't tell the end from the bytes alone, as the last
    // byte may hold padding bits and the library pads members to whole blocks.
    bits += codes[256];
    // Layout: two magic bytes, the checksum, the name with its NUL, the node count, the nodes at 4
    // bytes each, then the coded bits. With the name S.DOC the count is at offset 10 and node 0 at
    // offset 12, which the damage fixtures further down rely on.
    std::string out = "\x76\xff" + le16(sum) + name + std::string(1, '\0') + le16(nodes.size());
    // The mask turns a negative leaf into its 16-bit two's complement form before it is stored.
    for (auto [l, r] : nodes) out += le16(unsigned(l) & 0xFFFF) + le16(unsigned(r) & 0xFFFF);
    // Bits fill each byte from the lowest bit up, and what is left of the last byte stays 0.
    // "abcabc" gives 00 01 10 00 01 10 11, which is 14 bits and packs to 0x18 0x36.
    for (std::size_t i = 0; i < bits.size(); i += 8) {
        unsigned char byte = 0;
        for (std::size_t b = 0; b < 8 && i + b < bits.size(); ++b)
            if (bits[i + b] == '1') byte = static_cast<unsigned char>(byte | 1 << b);
        out += char(byte);
    }
    return out;
}

// The checksum is taken over the expanded bytes, not the coded ones, and wraps at 16 bits. Bytes
// are summed as unsigned, so 0x90 adds 144 even where char is signed. "ab" gives 97 + 98 = 0x00C3.
unsigned sum_of(const std::string& data) {
    unsigned sum = 0;
    for (unsigned char c : data) sum += c;
    return sum & 0xFFFF;
}

// Copies the shared libraries that tests run on into `dir`: the samples as
// lbr-samples/NAME, the corpus as lbr-corpus/NAME. Empty unless ../shared
// holds both.
std::vector<std::string> copy_real_libraries(const std::string& dir) {
    std::vector<std::string> copied;
    // Both sets are needed, not just one: the expected lists and the counts in the tests cover the
    // two together. Callers take an empty result as the sign to skip.
    if (samples_dir().empty() || corpus_dir().empty()) return copied;
    for (auto [from, to] :
         {std::pair{samples_dir(), "lbr-samples"}, std::pair{corpus_dir(), "lbr-corpus"}})
        for (const std::string& name : copy_libraries(from, dir + "/" + to))
            copied.push_back(std::string(to) + "/" + name);
    // Sorted, so that the runs and the numbered output directories don't depend on the order in
    // which the file system lists names.
    std::sort(copied.begin(), copied.end());
    return copied;
}

// ----------------------------------------------------------------------
// Real data

TEST(MoxxRealData, TestFindsExactlyTheWrongCrcsAndNoLibraries) {
    scratch_dir dir;
    std::vector<std::string> libraries = copy_real_libraries(dir.path);
    if (libraries.empty()) SKIP_WITHOUT_TOOL("../shared/lbr-samples or lbr-corpus is missing");
    // Both sets are collected over the whole run and compared at the end, so one failure shows the
    // full difference instead of stopping at the first library.
    std::set<std::string> wrong, no_library;
    for (const std::string& lib : libraries) {
        run_result r = run_moxx(dir.path, {"test", lib});
        std::vector<std::string> lines = lines_of(r.out);
        // Status 2 means that the file was refused as a library: nothing on standard output, the
        // reason on standard error. Such a file has no summary line, so the checks below must be
        // skipped for it.
        if (r.status == 2) {
            no_library.insert(lib);
            EXPECT_TRUE(r.out.empty()) << lib;
            EXPECT_EQ(r.err.rfind("moxx: " + lib + ": not a library", 0), 0u) << r.err;
            continue;
        }
        // The comparison below is a prefix test: it is true just when the last line starts with
        // the name and ": sound, ", which is 9 characters long. The substr would throw on a line
        // shorter than that, so a summary must be at least as long.
        ASSERT_FALSE(lines.empty()) << lib;
        // One line per problem, then the summary, which tells the status.
        bool sound = lines.back() == lib + ": sound, " + lines.back().substr(lib.size() + 9);
        EXPECT_EQ(r.status, sound ? 0 : 1) << r.out;
        // Notes of what was ignored are no problems.
        std::size_t problems = 0;
        // The loop stops before the last line, the summary. A line is left out of the count only
        // if it both speaks of a pad count and ends in " ignored" (8 characters).
        for (std::size_t i = 0; i + 1 < lines.size(); ++i)
            if (lines[i].find(": pad count ") == std::string::npos ||
                lines[i].substr(lines[i].size() - 8) != " ignored")
                ++problems;
        EXPECT_EQ(problems == 0, sound) << r.out;
        for (const std::string& line : lines) {
            // The leading colon matters: a member's line reads "LIB: member: CRC wrong: ", while
            // the directory's reads "LIB: directory CRC wrong: " and doesn't match. So this set
            // holds members alone, each as the library, a space and the member name cut from
            // between the two colons.
            std::size_t at = line.find(": CRC wrong: ");
            if (at != std::string::npos)
                wrong.insert(lib + " " + line.substr(lib.size() + 2, at - lib.size() - 2));
        }
    }
    EXPECT_EQ(wrong, expected_set("moxx_wrong_crcs.txt"));
    EXPECT_EQ(no_library, expected_set("moxx_not_libraries.txt"));
}

// Every compressed member of the real libraries (squeezed, crunched, CrLZH)
// is decoded to its original name, unless `test` reports it damaged; those
// are kept as stored. Squeezed members are judged by the sum in their header
// here, every kind by a sample of digests of what it decodes to, and the
// decoders' own tests judge the rest by the stored sums.
TEST(MoxxRealData, EveryCompressedMemberDecodesOrIsReportedDamaged) {
    scratch_dir dir;
    std::vector<std::string> libraries = copy_real_libraries(dir.path);
    if (libraries.empty()) SKIP_WITHOUT_TOOL("../shared/lbr-samples or lbr-corpus is missing");
    std::set<std::string> damaged, expected_damaged = expected_set("moxx_damaged_compressed.txt");
    // library (its name's end) and original name -> size and digest.
    struct sample {
        const char* library;
        const char* file;
        std::size_t size;
        uint32_t digest;
        // Set once the sample has been met and checked. Without it, a renamed library or member
        // would drop the digest check unnoticed.
        bool seen = false;
    };
    sample samples[] = {
        {"DU-V88.LBR", "du-v87.doc", 11392, 3442741929u},    // squeezed
        {"PWD20.LBR", "bits.z80", 4480, 3539418028u},        // crunched v2
        {"SPECTRAL.LBR", "spectral.for", 7040, 3650439040u}, // crunched v1, its library cut short
        {"PBBSUP50.LBR", "pbbs50.ws", 185856, 4199622608u},  // CrLZH v1, a rebuild of the tree
        {"ZD16OZ8D.LBR", "zd16oz8d.z80", 1920, 2276117113u}, // CrLZH v2
    };
    std::map<std::string, int> decoded;
    int libs = 0;
    for (const std::string& lib : libraries) {
        // The same look at the first entry that tells a library: 32 bytes, status 0 and a name of
        // 11 blanks. Files that fail it have no slots to walk and are left to the test above.
        std::string bytes = read_file(dir / lib);
        if (bytes.size() < 32 || bytes[0] != 0 || bytes.substr(1, 11) != std::string(11, ' '))
            continue;
        std::vector<read_slot> slots = slots_of(bytes);
        // Classifies a member by its first two bytes rather than by its file type. The directory's
        // own entry, entries that are not active and members shorter than two bytes give an empty
        // string. The words returned are those moxx prints before " data damaged", and the search
        // below depends on that.
        auto kind_of = [&](const read_slot& s) -> std::string {
            std::string head = blocks_of(bytes, s.index, s.length).substr(0, 2);
            if (s.slot == 0 || s.status != 0 || head.size() < 2 || head[0] != '\x76') return "";
            return head[1] == '\xff'   ? "squeezed"
                   : head[1] == '\xfe' ? "crunched"
                   : head[1] == '\xfd' ? "LZH-crunched"
                                       : "";
        };
        bool any = false;
        // Libraries without a compressed member are passed over before three runs of the program
        // are spent on them.
        for (const read_slot& s : slots) any = any || !kind_of(s).empty();
        if (!any) continue;
        run_result t = run_moxx(dir.path, {"test", lib});
        // The listing's decoded sizes, by slot: what extract writes.
        nlohmann::json listed =
            nlohmann::json::parse(run_moxx(dir.path, {"list", "--json", lib}).out);
        // The key is the first block of the member, the same number that read_slot holds as index,
        // so the two views of a member can be joined. Should two entries start at one block, the
        // later one wins here, and the name check below would show the mismatch.
        std::map<int, nlohmann::json> listed_at;
        for (const auto& m : listed[0]["members"]) listed_at[m["index"].get<int>()] = m;
        // Each library gets its own output directory. Many hold files of the same name, and a file
        // that exists is not replaced without --overwrite.
        std::string out = dir / ("out-" + std::to_string(libs++));
        std::filesystem::create_directory(out);
        run_result x = run_moxx(dir.path, {"extract", "-C", out, lib});
        for (const read_slot& s : slots) {
            std::string kind = kind_of(s);
            if (kind.empty()) continue;
            std::string data = blocks_of(bytes, s.index, s.length);
            std::string member = display_of(s.stored);
            std::string key = lib + " " + member;
            // operator[] gives a null value if the listing has no member at that block, and the
            // name comparison that follows then fails with the key in its message.
            const nlohmann::json& entry = listed_at[int(s.index)];
            EXPECT_EQ(entry["name"], member) << key;
            if (t.out.find(lib + ": " + member + ": " + kind + " data damaged") !=
                std::string::npos) {
                // A damaged member has to be told of in three places: the `test` output, the
                // listing (no decoded size, but a reason) and extract (status 1 and a line on
                // standard error).
                damaged.insert(key);
                EXPECT_TRUE(entry["decoded_bytes"].is_null()) << key;
                EXPECT_NE(entry["not_decoded"].get<std::string>(), "") << key;
                EXPECT_EQ(x.status, 1) << key;
                EXPECT_NE(x.err.find(member + ": "), std::string::npos) << key << x.err;
                continue;
            }
            // The newline in front keeps a member from matching the tail of a longer name. The
            // first line of the output has no newline before it, so that case is tested separately
            // and sets the position to 0.
            std::size_t at = x.out.find("\n" + member + " -> ");
            if (x.out.rfind(member + " -> ", 0) == 0) at = 0;
            ASSERT_NE(at, std::string::npos) << key << x.out;
            // Moves past the arrow, so that the position is the start of the original name for the
            // lookups below.
            at = x.out.find(" -> ", at) + 4;
            std::string original = x.out.substr(at, x.out.find('\n', at) - at);
            // A name that is no file name here is saved under a safe one.
            std::string saved = "\n  " + original + " saved as ";
            std::size_t as = x.out.find(saved, at);
            // The note counts only if it begins at the newline that ends this member's own line. A
            // match further on belongs to another member with the same original name.
            if (as != std::string::npos && as == x.out.find('\n', at)) {
                as += saved.size();
                original = x.out.substr(as, x.out.find('\n', as) - as);
            }
            ASSERT_TRUE(file_exists(out + "/" + original)) << key << " -> " << original << x.out;
            std::string file = read_file(out + "/" + original);
            EXPECT_EQ(entry["decoded_bytes"], file.size()) << key;
            EXPECT_TRUE(entry["not_decoded"].is_null()) << key;
            if (kind == "squeezed") {
                // The sum at offset 2 of a squeezed member covers the decoded bytes, so this
                // checks the decoder against the data itself, without a stored copy of the result.
                EXPECT_EQ(sum_of(file), u16(data, 2)) << key;
            }
            // A sample is matched by the end of the library path, since the copies sit under
            // lbr-samples or lbr-corpus, and by the name that the file was saved under.
            for (sample& sm : samples)
                if (lib.size() >= std::strlen(sm.library) &&
                    lib.compare(lib.size() - std::strlen(sm.library), std::string::npos,
                                sm.library) == 0 &&
                    original == sm.file) {
                    sm.seen = true;
                    EXPECT_EQ(file.size(), sm.size) << sm.file;
                    EXPECT_EQ(fnv1a_32(file), sm.digest) << sm.file;
                }
            // The key joins the part of the path before the slash with the kind, as in "lbr-corpus
            // squeezed". Damaged members have already left the loop and aren't counted.
            ++decoded[lib.substr(0, lib.find('/')) + " " + kind];
        }
    }
    EXPECT_EQ(damaged, expected_damaged);
    // The corpus: 77 squeezed members, 195 crunched and 38 CrLZH, less the damaged.
    EXPECT_EQ(decoded["lbr-corpus squeezed"], 74);
    // The difference to the totals above is the damaged ones: 77 - 74 = 3 squeezed, 195 - 190 = 5
    // crunched and none of the CrLZH members.
    EXPECT_EQ(decoded["lbr-corpus crunched"], 190);
    EXPECT_EQ(decoded["lbr-corpus LZH-crunched"], 38);
    // A sample that was never met would otherwise pass without a single check.
    for (const sample& sm : samples) EXPECT_TRUE(sm.seen) << sm.library << " " << sm.file;
}

// The two real libraries whose directories are longer than mox can hold.
TEST(MoxxRealData, LongDirectoriesListAndExtract) {
    scratch_dir dir;
    std::vector<std::string> libraries = copy_real_libraries(dir.path);
    if (libraries.empty()) SKIP_WITHOUT_TOOL("../shared/lbr-samples or lbr-corpus is missing");
    int long_ones = 0;
    for (const std::string& lib : libraries) {
        std::string bytes = read_file(dir / lib);
        // Offset 14 of the first entry is the directory's length in blocks. At 4 entries a block,
        // 64 blocks are 256 slots. The last condition drops files that end inside their directory,
        // whose slots could not all be read.
        if (bytes.size() < 32 || bytes[0] != 0 || bytes.substr(1, 11) != std::string(11, ' ') ||
            u16(bytes, 14) <= 64 || bytes.size() < u16(bytes, 14) * 128u)
            continue;
        ++long_ones;
        run_result l = run_moxx(dir.path, {"list", lib});
        EXPECT_EQ(l.status, 0) << l.err;
        std::string out = dir / ("out-" + std::to_string(long_ones));
        std::filesystem::create_directory(out);
        // With --raw compressed members are written as they are stored, so each file can be
        // compared with the library's own blocks and no decoder takes part.
        run_result x = run_moxx(dir.path, {"extract", "--raw", "-C", out, lib});
        EXPECT_EQ(x.status, 0) << x.err;
        int members = 0;
        for (const read_slot& s : slots_of(bytes)) {
            if (s.slot == 0 || s.status != 0) continue;
            ++members;
            std::string name = display_of(s.stored);
            // A row of the listing starts with the name, so the newline before it and the blank
            // after it keep M1 from being found in M10.
            EXPECT_NE(l.out.find("\n" + name + " "), std::string::npos) << name;
            // Byte 10 of the reserved part, offset 26 of the entry, counts the unused bytes in the
            // last block. A value of 128 or more can't be true of a 128-byte block and is not
            // applied: a member of 2 blocks with a pad count of 28 has 256 - 28 = 228 bytes.
            unsigned pad = uint8_t(s.reserved[10]);
            std::string data = blocks_of(bytes, s.index, s.length);
            if (s.length > 0 && pad < 128) data.resize(data.size() - pad);
            // A name without a type is shown with its dot at the end, as "a.", but the file is
            // written without it.
            std::string file = name.back() == '.' ? name.substr(0, name.size() - 1) : name;
            EXPECT_EQ(read_file(out + "/" + file), data) << lib << " " << name;
        }
        // As many files as members: none was lost, none replaced another of the same name, and
        // nothing extra was left behind.
        EXPECT_EQ(int(dir_names(out).size()), members);
        EXPECT_NE(l.out.find(std::to_string(members) + " active"), std::string::npos) << l.out;
    }
    // Without this count the test would pass with no library checked at all.
    EXPECT_EQ(long_ones, 2);
}

// Every member of the real libraries that carry dates comes out at its exact
// size, with its date as the file's time (the zone fixed to UTC, so that
// the stored local time is those seconds since 1970).
TEST(MoxxRealData, ExtractGivesExactSizesAndDates) {
    scratch_dir dir;
    std::vector<std::string> libraries = copy_real_libraries(dir.path);
    if (libraries.empty()) SKIP_WITHOUT_TOOL("../shared/lbr-samples or lbr-corpus is missing");
    std::set<std::string> no_library = expected_set("moxx_not_libraries.txt");
    const time_t day_one = 252460800; // 1978-01-01T00:00:00Z
    // The first two count checks that really ran, which the end of the test looks at. The third
    // numbers the output directories.
    int dated = 0, sized = 0, n = 0;
    for (const std::string& lib : libraries) {
        if (no_library.count(lib)) continue;
        std::string bytes = read_file(dir / lib);
        std::string out = dir / ("dated-" + std::to_string(n++));
        std::filesystem::create_directory(out);
        // A shell is used to set TZ for this one command. The exit status is not checked here,
        // since some of the real libraries hold members that extract reports.
        run_result x = run_shell(dir.path, "TZ=UTC0 \"$MOXX\" extract --raw -C " + out + " " + lib);
        // The file names met so far in this library. The first member of a name is the one
        // compared: extract runs without --overwrite, so a file that is there already stays as it
        // is.
        std::set<std::string> names;
        for (const read_slot& s : slots_of(bytes)) {
            if (s.slot == 0 || s.status != 0) continue;
            std::string name = display_of(s.stored);
            // The file name that the safe naming of mox e gives it.
            std::string safe = name;
            // Slashes, backslashes, control characters and DEL become underscores. The cast is
            // needed because a byte above 0x7F is negative where char is signed and would wrongly
            // count as a control character.
            for (char& c : safe)
                if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                    c = '_';
            if (safe.back() == '.') safe.pop_back();
            // Names such as "." and ".." can't name a file, so extract writes nothing for them and
            // there is nothing to compare.
            if (safe.empty() || safe == "." || safe == "..") continue;
            std::string file = out + "/" + safe;
            // Two members of one name: only the later one's file is left.
            if (!names.insert(file).second) continue;
            std::string data = blocks_of(bytes, s.index, s.length);
            if (data.size() < s.length * 128u) continue; // cut short: reported, not whole
            unsigned pad = uint8_t(s.reserved[10]);
            // The pad count is applied just from 1 to 127 and to members that have a block.
            // Counting these cases shows at the end that exact sizes were tried.
            if (s.length > 0 && pad > 0 && pad < 128) {
                data.resize(data.size() - pad);
                ++sized;
            }
            ASSERT_TRUE(file_exists(file)) << lib << " " << name << x.err;
            EXPECT_EQ(read_file(file), data) << lib << " " << name;
            // Two date fields and two time fields: the change date wins if it is not 0, and its
            // own time goes with it. Otherwise the creation date and time are used. Mixing the
            // pairs would give a time that the entry never held.
            unsigned created = u16(s.reserved, 2), changed = u16(s.reserved, 4);
            unsigned day = changed ? changed : created;
            unsigned time = changed ? u16(s.reserved, 8) : u16(s.reserved, 6);
            // Day 0 means no date. The time packs hours in the top 5 bits, minutes in the next 6
            // and seconds halved in the low 5, so those bits can hold values that no clock shows.
            // Such entries make no claim about the file's time here.
            if (day == 0 || (time >> 11) > 23 || (time >> 5 & 63) > 59 || (time & 31) > 29)
                continue;
            // Day 1 is 1 January 1978, hence day - 1. Day 2377 with time 0x73C4 gives 2376 whole
            // days plus 14 h, 30 min and 4 * 2 s, which is 457799408, or 1984-07-04 14:30:08.
            time_t want = day_one + time_t(day - 1) * 86400 + (time >> 11) * 3600 +
                          (time >> 5 & 63) * 60 + (time & 31) * 2;
            EXPECT_EQ(mtime_of(file), want) << lib << " " << name;
            ++dated;
        }
    }
    // The corpus holds dated members and pad counts: the checks ran on them.
    EXPECT_GT(dated, 0);
    EXPECT_GT(sized, 0);
}

// Runs the text and the JSON listing over the same libraries, prints the JSON through the text
// layout again and compares the two line by line. A field that is missing, or formatted in one
// form by other rules than in the other, shows up as a differing line.
TEST(MoxxRealData, JsonAgreesWithTheListing) {
    scratch_dir dir;
    std::vector<std::string> libraries = copy_real_libraries(dir.path);
    if (libraries.empty()) SKIP_WITHOUT_TOOL("../shared/lbr-samples or lbr-corpus is missing");
    std::set<std::string> no_library = expected_set("moxx_not_libraries.txt");
    std::vector<std::string> all;
    // One file that is no library would make the exit status of the whole run nonzero, and the two
    // status checks below would fail.
    for (const std::string& lib : libraries)
        if (!no_library.count(lib)) all.push_back(lib);
    std::vector<std::string> args{"list", "--all"};
    args.insert(args.end(), all.begin(), all.end());
    run_result text = run_moxx(dir.path, args);
    // Inserted at position 2, behind "list" and "--all", so that it stands before the library
    // names.
    args.insert(args.begin() + 2, "--json");
    run_result json = run_moxx(dir.path, args);
    ASSERT_EQ(text.status, 0) << text.err;
    ASSERT_EQ(json.status, 0) << json.err;
    nlohmann::json parsed = nlohmann::json::parse(json.out);
    ASSERT_EQ(parsed.size(), all.size());
    // The text form, rebuilt from the JSON, gives the listing back.
    std::string rebuilt;
    // snprintf cuts a longer line off, newline included, so a line of more than 511 characters
    // would show up as a mismatch, not as an overrun.
    char line[512];
    for (const auto& lib : parsed) {
        // The listing separates libraries with an empty line and has none before the first.
        if (!rebuilt.empty()) rebuilt += "\n";
        std::snprintf(
            line, sizeof line,
            "%s: %d slots, %d active, %d deleted, %d unused; directory %d block%s, CRC %s\n",
            lib["library"].get<std::string>().c_str(), lib["slots"].get<int>(),
            lib["active"].get<int>(), lib["deleted"].get<int>(), lib["unused"].get<int>(),
            lib["directory_blocks"].get<int>(), lib["directory_blocks"] == 1 ? "" : "s",
            lib["directory_crc"].get<std::string>().c_str());
        rebuilt += line;
        rebuilt +=
            "name            bytes   decoded ratio blocks  date                 crc        kind\n";
        // Recomputed from the members, so that the totals in the JSON are checked against a sum
        // and not just copied into the rebuilt text.
        long long stored = 0, made = 0;
        int not_decoded = 0;
        for (const auto& m : lib["members"]) {
            std::string kind = m["kind"].get<std::string>();
            // Squeezed members carry a version in the JSON that the text form leaves out, so it is
            // added only for the other kinds.
            if (!m["version"].is_null() && kind != "squeezed")
                kind += " v" + std::to_string(m["version"].get<int>());
            if (!m["original_name"].is_null()) {
                kind += ' ';
                kind += m["original_name"].get<std::string>();
            }
            if (!m["comment"].is_null()) kind += " [" + m["comment"].get<std::string>() + "]";
            if (m["deleted"].get<bool>())
                kind += m["whole"].get<bool>() ? " (deleted, whole)" : " (deleted, not whole)";
            // The defaults are for a member without a decoded size. "unchecked" stays if the
            // reason speaks of the bound on work; for other reasons it becomes "damaged".
            std::string size = "unchecked", ratio = "-";
            if (!m["decoded_bytes"].is_null()) {
                size = std::to_string(m["decoded_bytes"].get<long long>());
                made += m["decoded_bytes"].get<long long>();
                // The ratio can be null even where a size is known, and the dash then stays. It is
                // tested apart from the size for that reason.
                if (!m["ratio"].is_null()) ratio = std::to_string(m["ratio"].get<int>()) + "%";
            } else {
                ++not_decoded;
                if (m["not_decoded"].get<std::string>().find("bound") == std::string::npos)
                    size = "damaged";
            }
            stored += m["bytes"].get<long long>();
            // The widths must match the header line above. A name longer than 12 characters pushes
            // the rest of its row to the right, here as in the listing.
            std::snprintf(line, sizeof line, "%-12s %8lld %9s %5s %6d  %-19s  %-9s  %s\n",
                          m["name"].get<std::string>().c_str(), m["bytes"].get<long long>(),
                          size.c_str(), ratio.c_str(), m["blocks"].get<int>(),
                          m["date"].is_null() ? "-" : m["date"].get<std::string>().c_str(),
                          m["crc"].get<std::string>().c_str(), kind.c_str());
            rebuilt += line;
        }
        // The totals are the members' own.
        const nlohmann::json& total = lib["total"];
        EXPECT_EQ(total["members"], lib["members"].size());
        EXPECT_EQ(total["bytes"], stored);
        EXPECT_EQ(total["decoded_bytes"], made);
        EXPECT_EQ(total["not_decoded"], not_decoded);
        // The tail of the totals line has three forms: the number of members not decoded if there
        // are some, else the percentage saved, else nothing. The test for made > 0 also keeps the
        // division from a zero. Stored 464 and decoded 408 give 100 * (408 - 464) / 408 = -13.7,
        // rounded to -14%.
        int members = total["members"].get<int>();
        std::string end =
            not_decoded > 0 ? " (" + std::to_string(not_decoded) +
                                  (not_decoded == 1 ? " member" : " members") + " not decoded)"
            : made > 0
                ? ": " + std::to_string(std::lround(100.0 * double(made - stored) / double(made))) +
                      "%"
                : "";
        rebuilt += std::to_string(members) + (members == 1 ? " member, " : " members, ") +
                   std::to_string(stored) + (stored == 1 ? " byte stored, " : " bytes stored, ") +
                   std::to_string(made) + (made == 1 ? " byte decoded" : " bytes decoded") + end +
                   "\n";
    }
    // Names with bytes that are no UTF-8 differ by design (U+FFFD in JSON).
    std::vector<std::string> a = lines_of(text.out), b = lines_of(rebuilt);
    // An assertion, because the loop below indexes both lists with one counter.
    ASSERT_EQ(a.size(), b.size());
    int compared = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The check looks at the rebuilt line, as the replacement character comes from the JSON.
        // Such lines are left out of the comparison, and the count below makes sure that plenty
        // remain.
        if (b[i].find("\xef\xbf\xbd") != std::string::npos) continue;
        EXPECT_EQ(a[i], b[i]);
        ++compared;
    }
    EXPECT_GT(compared, 1000);
}

// ----------------------------------------------------------------------
// Fixtures

constexpr unsigned JULY_4_1984 = 2377, JULY_27_1984 = 2400;
// Hours, minutes and halved seconds packed into 16 bits, so the 4 stands for 8 seconds.
constexpr unsigned HALF_PAST_TWO = 14 << 11 | 30 << 5 | 4; // 14:30:08

// 14 bytes, so its pad count is 128 - 14 = 114.
const std::string text_member = "hello\r\nworld\r\n";
// Expands to "aabbbbc" + 0x90: a repeat of 'b' and a literal 0x90.
const std::string squeezed_member = squeeze("DOC.TXT",
                                            std::string("aab\x90\x04"
                                                        "c\x90\x00",
                                                        8),
                                            sum_of("aabbbbc\x90"));
// "hi" crunched (version 2): the 9-bit codes 0x068, 0x069 and the end code
// 0x100 from the top bit down, the rest of that byte, the sum 0x00D1.
const std::string crunched_member = std::string("\x76\xfeX.COM [1.0]\0\x20\x20\x00\x00", 18) +
                                    std::string("\x34\x1a\x60\x00\xd1\x00", 6);

// Five slots in use: a dated text member with a pad count and a right CRC,
// a program with only a creation date, a squeezed member with a wrong CRC,
// a crunched one, and a deleted entry.
std::string dated_library() {
    // All 256 byte values once, exactly two blocks. It holds 0x1A, CR and LF, so handling the
    // program as text would change it.
    std::string binary;
    for (int i = 0; i < 256; ++i) binary += char(i);
    // 16 slots make a directory of 4 blocks (0 to 3), so read.me is block 4 and prog.com blocks 5
    // and 6. The tests below use these positions.
    std::string lib = pack_library(16, {{fcb("READ", "ME"), text_member},
                                        {fcb("PROG", "COM"), binary},
                                        {fcb("DOC", "DQC"), squeezed_member},
                                        {fcb("X", "CZM"), crunched_member},
                                        {fcb("OLD", "TXT"), "gone"}});
    set_stamps(lib, 1,
               {crc16(padded(text_member)), JULY_4_1984, 0, HALF_PAST_TWO, 0,
                unsigned(128 - text_member.size())});
    // This entry holds both dates, and the later one, the change date, is what the listing and
    // extract use. Its time field is 0, hence midnight; the 14:30:08 belongs to the creation date.
    set_stamps(lib, 2, {0, JULY_4_1984, JULY_27_1984, HALF_PAST_TWO, 0, 0});
    // Any value other than the true CRC serves here; 0 would not, because it stands for no CRC.
    // The member itself decodes without trouble.
    set_stamps(lib, 3, {0x1234, 0, 0, 0, 0, unsigned(128 - squeezed_member.size())});
    set_stamps(lib, 4, {0, 0, 0, 0, 0, unsigned(128 - crunched_member.size())});
    // The first byte of an entry is its status, and 0xFE marks it deleted. Name, start and length
    // remain, which is why the listing can still call the member whole.
    lib[5 * 32] = char(0xFE);
    // Has to come last: the directory CRC covers all the entries, so any change to one of them
    // after this would make it wrong.
    lib = with_directory_crc(lib);
    return lib;
}

// The figures follow from the fixture. doc.dqc is 4 + 8 + 2 + 6 * 4 = 38 bytes of header and nodes
// plus 26 bits in 4 bytes, 42 in all, and 8 decoded, so (8 - 42) / 8 = -425%. The sum 14 + 256 +
// 42 + 24 + 128 = 464 includes the deleted member, which has no pad count and so shows its full
// block.
TEST(MoxxList, ShowsSizesDatesCrcsAndKinds) {
    scratch_dir dir;
    write_file(dir / "d.lbr", dated_library());
    run_result r = run_moxx(dir.path, {"list", "--all", "d"});
    EXPECT_EQ(
        r.out,
        "d.lbr: 16 slots, 4 active, 1 deleted, 10 unused; directory 4 blocks, CRC right\n"
        "name            bytes   decoded ratio blocks  date                 crc        kind\n"
        "read.me            14        14    0%      1  1984-07-04T14:30:08  right      plain\n"
        "prog.com          256       256    0%      2  1984-07-27T00:00:00  none       plain\n"
        "doc.dqc            " +
            std::to_string(squeezed_member.size()) +
            "         8 -425%      1  -                    wrong      squeezed DOC.TXT\n"
            "x.czm              24         2 -1100%      1  -                    none       "
            "crunched v2 X.COM [1.0]\n"
            "old.txt           128       128    0%      1  -                    none       "
            "plain (deleted, whole)\n"
            "5 members, 464 bytes stored, 408 bytes decoded: -14%\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    run_result plain = run_moxx(dir.path, {"list", "d.lbr"});
    EXPECT_EQ(plain.out.find("old.txt"), std::string::npos);
    // The summary, the column heads, four active members and the totals line. Without --all the
    // deleted entry gets no row.
    EXPECT_EQ(lines_of(plain.out).size(), 7u);
}

// Each fixture changes one thing in a library and names the lines that `test` must print for it.
// Expected problems are prefixes, so a computed CRC needn't be spelled out, while notes must match
// in full. The number of lines is checked too, so an extra report fails as surely as a missing
// one.
TEST(MoxxTest, ReportsEachProblemOfAFixture) {
    // 300 bytes fill 3 blocks, so the member can be cut or overlapped at a block in its middle.
    std::string text(300, 't');
    struct fixture {
        const char* what;
        std::function<std::string()> make;
        std::vector<std::string> problems; // after "x.lbr: "
        // Lines that tell of something ignored, before the summary: no problems.
        std::vector<std::string> notes = {};
    };
    auto squeezed_library = [](const std::string& data) {
        return pack_library(4, {{fcb("S", "DQC"), data}});
    };
    // An undamaged member to patch at known offsets: node count at 10, node 0 at 12, coded data at
    // 12 + 3 * 4 = 24.
    std::string good = squeeze("S.DOC", "abcabc", sum_of("abcabc"));
    std::vector<fixture> fixtures = {
        {"sound",
         [&] {
             // Offset 16 of an entry is its CRC. Writing 0 into slot 3 takes the wrong one away,
             // and the directory CRC must then be made anew, as the entry it covers has changed.
             std::string lib = dated_library().replace(3 * 32 + 16, 2, le16(0));
             lib = with_directory_crc(lib);
             return lib;
         },
         {}},
        {"wrong member CRC",
         [&] { return dated_library(); },
         {"doc.dqc: CRC wrong: 0x1234 stored, 0x"}},
        {"wrong directory CRC",
         [&] {
             std::string lib = pack_library(4, {{fcb("A"), text}});
             lib.replace(16, 2, le16(0xBEEF));
             return lib;
         },
         {"directory CRC wrong: 0xBEEF stored, 0x"}},
        {"cut short",
         [&] {
             // One block of directory, two of the member and 5 bytes of its third. A block that is
             // there in part is not counted, so the file holds 2 of the 3.
             return pack_library(4, {{fcb("A"), text}}).substr(0, 128 + 2 * 128 + 5);
         },
         {"a.: blocks 1 to 3, the file holds 2 of them: cut short"}},
        {"overlap",
         [&] {
             // Packed one after another, a. has blocks 1 to 3 and b. blocks 4 to 6. Offset 12 is
             // the start block, so moving b. to 2 makes it share blocks 2 and 3 with a.
             std::string lib = pack_library(4, {{fcb("A"), text}, {fcb("B"), text}});
             lib.replace(2 * 32 + 12, 2, le16(2));
             return lib;
         },
         {"b.: overlaps a."}},
        {"overlap with an earlier, longer member",
         [&] {
             // a. spans blocks 1 to 6; b. lies inside it, and c. inside it after b.
             std::string lib = pack_library(
                 4, {{fcb("A"), std::string(6 * 128, 'a')}, {fcb("B"), text}, {fcb("C"), text}});
             // b. now has blocks 2 to 4 and c. blocks 5 to 7. c. doesn't touch b., its neighbour
             // by start, but shares blocks 5 and 6 with a. A check that compared each member just
             // with the one before it would miss that.
             lib.replace(2 * 32 + 12, 2, le16(2));
             lib.replace(3 * 32 + 12, 2, le16(5));
             return lib;
         },
         {"b.: overlaps a.", "c.: overlaps a."}},
        {"inside the directory",
         [&] {
             // 8 slots take 2 blocks, 0 and 1, so a start at block 1 falls on the directory's
             // second half.
             std::string lib = pack_library(8, {{fcb("A"), text}});
             lib.replace(32 + 12, 2, le16(1));
             return lib;
         },
         {"a.: starts at block 1, inside the directory"}},
        {"pad count",
         [&] {
             std::string lib = pack_library(4, {{fcb("A"), text}});
             // Offset 26 is the pad count. 200 is more than a block holds, so it is ignored with a
             // note, and the library still counts as sound.
             lib[32 + 26] = char(200);
             return lib;
         },
         {},
         {"a.: pad count 200 ignored"}},
        {"squeezed, wrong checksum",
         [&] { return squeezed_library(squeeze("S.DOC", "abc", 7)); },
         {"s.dqc: squeezed data damaged: checksum 0x0126, the header says 0x0007"}},
        {"squeezed, node out of range",
         [&] { return squeezed_library(std::string(good).replace(12, 2, le16(9))); },
         {"s.dqc: squeezed data damaged: node 0 holds 9, no node, byte or stop code"}},
        {"squeezed, a loop",
         [&] { return squeezed_library(std::string(good).replace(12, 2, le16(0))); },
         {"s.dqc: squeezed data damaged: the node table has a loop"}},
        {"squeezed, no stop code",
         [&] {
             // With every coded bit 0 the decoder reads the code 00 again and again, so it runs
             // out of data without meeting the stop code 11. The nodes before offset 24 stay as
             // they are.
             std::string data = good;
             // Codes of 'a' (00) only, for every bit that there is.
             for (std::size_t i = 12 + 4 * 3; i < data.size(); ++i) data[i] = 0;
             return squeezed_library(data);
         },
         {"s.dqc: squeezed data damaged: coded data ends before the stop code"}},
        {"squeezed, too many nodes",
         [&] { return squeezed_library(std::string(good).replace(10, 2, le16(300))); },
         {"s.dqc: squeezed data damaged: node count 300 is more than 256"}},
        {"squeezed, repeat first",
         [&] { return squeezed_library(squeeze("S.DOC", "\x90\x05", 0)); },
         {"s.dqc: squeezed data damaged: a repeat count with no byte before it"}},
        {"squeezed, no end of name",
         [&] { return squeezed_library("\x76\xff\x00\x00" + std::string(120, 'N')); },
         {"s.dqc: squeezed data damaged: no end to the original name"}},
    };
    for (const fixture& f : fixtures) {
        SCOPED_TRACE(f.what);
        scratch_dir dir;
        std::string lib = f.make();
        write_file(dir / "x.lbr", lib);
        run_result r = run_moxx(dir.path, {"test", "x.lbr"});
        std::vector<std::string> lines = lines_of(r.out);
        // An assertion, as the loops below index the lines. The extra 1 is the summary.
        ASSERT_EQ(lines.size(), f.problems.size() + f.notes.size() + 1) << r.out;
        for (std::size_t i = 0; i < f.problems.size(); ++i)
            EXPECT_EQ(lines[i].rfind("x.lbr: " + f.problems[i], 0), 0u) << lines[i];
        for (std::size_t i = 0; i < f.notes.size(); ++i)
            EXPECT_EQ(lines[f.problems.size() + i], "x.lbr: " + f.notes[i]);
        if (f.problems.empty())
            EXPECT_EQ(lines.back().rfind("x.lbr: sound, ", 0), 0u) << r.out;
        else
            EXPECT_NE(lines.back().find(std::to_string(f.problems.size()) + " problem"),
                      std::string::npos)
                << r.out;
        EXPECT_EQ(r.status, f.problems.empty() ? 0 : 1);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_file(dir / "x.lbr"), lib); // read, never written
    }
}

// A file that can't be taken as a library is refused the same way by all four commands: status 2,
// nothing on standard output and one and the same message. The fixtures run from wrong content
// through files cut short to names that are no plain file or don't exist.
TEST(MoxxTest, FilesThatAreNoLibraries) {
    struct fixture {
        const char* what;
        // Returns nothing, because an ASSERT inside a function or lambda needs a void return type.
        std::function<void(const std::string&)> make; // makes x.lbr in the directory
        std::string message;                          // after "moxx: x.lbr: "
    };
    std::vector<fixture> fixtures = {
        {"text", [](const std::string& d) { write_file(d + "/x.lbr", std::string(300, 'x')); },
         "not a library (no directory entry at its start)"},
        {"short", [](const std::string& d) { write_file(d + "/x.lbr", std::string(10, '\0')); },
         "too short to hold a directory"},
        {"empty", [](const std::string& d) { write_file(d + "/x.lbr", ""); },
         "too short to hold a directory"},
        {"directory of 0 blocks",
         [](const std::string& d) {
             // Offset 14 of the first entry is the directory's length in blocks. The rest of the
             // entry stays valid, so the refusal can come from this field alone.
             std::string lib = pack_library(4, {});
             lib.replace(14, 2, le16(0));
             write_file(d + "/x.lbr", lib);
         },
         "not a library (its first entry gives the directory no blocks)"},
        {"directory cut short",
         [](const std::string& d) {
             // 32 slots need 32 * 32 = 1024 bytes, or 8 blocks, and the file ends at 900, inside
             // the directory.
             write_file(d + "/x.lbr", pack_library(32, {}).substr(0, 900));
         },
         "cut short: the directory has 8 blocks, the file holds 900 bytes"},
        {"FIFO", [](const std::string& d) { ASSERT_EQ(mkfifo((d + "/x.lbr").c_str(), 0600), 0); },
         "not a plain file"},
        {"directory", [](const std::string& d) { std::filesystem::create_directory(d + "/x.lbr"); },
         "a directory, not a library"},
        {"missing", [](const std::string&) {}, "no such file"},
    };
    for (const fixture& f : fixtures) {
        SCOPED_TRACE(f.what);
        scratch_dir dir;
        f.make(dir.path);
        // Opening a FIFO for reading blocks until a writer comes, and here none does. If that
        // happened, timeout would end the run with status 124 and the check for 2 would fail
        // instead of hanging the tests.
        for (const char* command : {"list", "test", "extract", "stamp"}) {
            // A FIFO must be refused at once, never waited on.
            run_result r =
                run_shell(dir.path, std::string("timeout 10 \"$MOXX\" ") + command + " x");
            EXPECT_EQ(r.status, 2) << command;
            EXPECT_EQ(r.out, "") << command;
            EXPECT_EQ(r.err, "moxx: x.lbr: " + f.message + "\n") << command;
        }
    }
}

// A library of several files: each is reported, the others still served.
TEST(MoxxTest, EveryLibraryGetsItsSummary) {
    scratch_dir dir;
    write_file(dir / "good.lbr", pack_library(4, {{fcb("A"), "a"}}));
    write_file(dir / "bad.lbr", "no library");
    run_result r = run_moxx(dir.path, {"test", "good.lbr", "bad.lbr", "missing"});
    EXPECT_EQ(r.out, "good.lbr: sound, 1 member\n");
    EXPECT_EQ(r.err,
              "moxx: bad.lbr: too short to hold a directory\nmoxx: missing.lbr: no such file\n");
    // One file that can't be read as a library decides the status, even though another was sound.
    EXPECT_EQ(r.status, 2);
}

// The times that the stamps give are local times; with the zone fixed they
// are known seconds since 1970.
time_t utc_seconds(int year, int month, int day, int hour, int minute, int second) {
    // Zeroed first, so no field is left unset. tm counts years from 1900 and months from 0, hence
    // the two subtractions. timegm reads the fields as UTC, whatever zone the test itself runs in,
    // which fits the TZ=UTC0 given to the program.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return timegm(&t);
}

// Members come out in directory order, and decoded ones get the name from their own header, in
// lower case. The deleted entry is not written. doc.dqc carries a wrong CRC, yet extract prints
// nothing about it and ends with 0; that report is left to `test`.
TEST(MoxxExtract, ExactSizesDatesAndDecodedMembers) {
    scratch_dir dir;
    std::string lib = dated_library();
    write_file(dir / "d.lbr", lib);
    std::filesystem::create_directory(dir / "out");
    run_result r = run_shell(dir.path, "TZ=UTC0 \"$MOXX\" extract -C out d.lbr");
    EXPECT_EQ(r.out, "read.me\nprog.com\ndoc.dqc -> doc.txt\nx.czm -> x.com\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir_names(dir / "out"),
              (std::vector<std::string>{"doc.txt", "prog.com", "read.me", "x.com"}));
    EXPECT_EQ(read_file(dir / "out/read.me"), text_member);
    // No pad count in this entry, so the file is the two whole blocks 5 and 6.
    EXPECT_EQ(read_file(dir / "out/prog.com"), blocks_of(lib, 5, 2));
    EXPECT_EQ(read_file(dir / "out/doc.txt"), "aabbbbc\x90");
    EXPECT_EQ(read_file(dir / "out/x.com"), "hi");
    EXPECT_EQ(mtime_of(dir / "out/read.me"), utc_seconds(1984, 7, 4, 14, 30, 8));
    EXPECT_EQ(mtime_of(dir / "out/prog.com"), utc_seconds(1984, 7, 27, 0, 0, 0));
    // The directory around it is listed as well, to show that no temporary file stays behind and
    // nothing was written beside out.
    EXPECT_EQ(dir_names(dir.path), (std::vector<std::string>{"d.lbr", "out"}));
    EXPECT_EQ(read_file(dir / "d.lbr"), lib);
}

TEST(MoxxExtract, RawTextSelectionAndExistingFiles) {
    scratch_dir dir;
    std::string lib = dated_library();
    write_file(dir / "d.lbr", lib);

    run_result raw = run_moxx(dir.path, {"extract", "--raw", "d.lbr", "doc.dqc"});
    EXPECT_EQ(raw.out, "doc.dqc\n");
    EXPECT_EQ(raw.status, 0);
    // The file is 42 bytes, not a block of 128: the pad count applies to a raw member as well.
    EXPECT_EQ(read_file(dir / "doc.dqc"), squeezed_member);

    // A file that is there stays as it is, and is reported.
    write_file(dir / "read.me", "mine");
    // Two failures in one run: a file in the way and a pattern that matches nothing. Both are
    // reported, and the closing count goes to standard error too, so standard output stays a list
    // of what was written.
    run_result kept = run_moxx(dir.path, {"extract", "--text", "d.lbr", "*.me", "nothere.txt"});
    EXPECT_EQ(kept.out, "");
    EXPECT_EQ(kept.err,
              "moxx: d.lbr: read.me: read.me exists (--overwrite replaces it), not extracted\n"
              "moxx: d.lbr: nothere.txt: not in the library\n"
              "moxx: 0 written, 1 exists (--overwrite replaces it)\n");
    EXPECT_EQ(kept.status, 1);
    EXPECT_EQ(read_file(dir / "read.me"), "mine");

    // The pattern is in upper case and the member is shown in lower case, so this also checks that
    // case doesn't matter in a selection.
    run_result text = run_moxx(dir.path, {"extract", "--text", "--overwrite", "d.lbr", "READ.*"});
    EXPECT_EQ(text.out, "read.me\n");
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(read_file(dir / "read.me"), "hello\nworld\n");
    // Decoded text too; the CP/M end mark ends it.
    write_file(dir / "t.lbr",
               pack_library(4, {{fcb("T", "TQT"),
                                 squeeze("T.TXT", "a\r\nb\x1azz", sum_of("a\r\nb\x1azz"))}}));
    run_result decoded = run_moxx(dir.path, {"extract", "--text", "t"});
    EXPECT_EQ(decoded.out, "t.tqt -> t.txt\n");
    // CR LF becomes LF, and the 0x1A drops itself and the "zz" behind it.
    EXPECT_EQ(read_file(dir / "t.txt"), "a\nb");
    EXPECT_EQ(dir_names(dir.path),
              (std::vector<std::string>{"d.lbr", "doc.dqc", "read.me", "t.lbr", "t.txt"}));
}

// Nothing is written outside the directory, nothing through a link, and a
// member that is not whole says so in the exit status.
TEST(MoxxExtract, HostileLibrariesWriteOnlyInsideTheDirectory) {
    scratch_dir dir;
    std::string text(200, 'q');
    // The directory takes blocks 0 and 1, then each of the first six members takes one block:
    // /etc.pwd is block 2 and s.dqc block 5. The last one has blocks 8 and 9.
    std::string lib = pack_library(8, {{fcb("/ETC", "PWD"), "slash"},
                                       {fcb(".."), "dots"},
                                       {fcb("LINK", "TXT"), "through a link"},
                                       {fcb("S", "DQC"), squeeze("../../S.DOC", "ab", 1)},
                                       {fcb("GOOD", "TXT"), "good"},
                                       {fcb("S2", "DQC"), squeeze("../UP.TXT", "up", sum_of("up"))},
                                       {fcb("CUT"), text}});
    // The last block keeps 128 - 100 = 28 bytes, so the member counts as having 1 of its 2 blocks.
    lib.resize(lib.size() - 100); // the last member loses its last block
    write_file(dir / "h.lbr", lib);
    std::filesystem::create_directory(dir / "out");
    write_file(dir / "target", "untouched");
    // The link leads out of the output directory to a file that exists. Writing through it would
    // change target, which is checked after both runs.
    ASSERT_EQ(symlink("../target", (dir / "out/link.txt").c_str()), 0);
    // The order matters: the run without --overwrite needs an empty directory, while the second
    // finds the files of the first and must replace them. The messages are the same both times, so
    // --overwrite doesn't lift any of the refusals, the one for the link included.
    for (bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "--overwrite" : "");
        std::vector<std::string> args{"extract", "-C", "out", "h.lbr"};
        if (overwrite) args.insert(args.begin() + 1, "--overwrite");
        run_result r = run_moxx(dir.path, args);
        EXPECT_EQ(r.status, 1);
        // Standard output names only what was written.
        EXPECT_EQ(r.out, "/etc.pwd\n  /etc.pwd saved as _etc.pwd\ns.dqc\ngood.txt\n"
                         "s2.dqc -> ../up.txt\n  ../up.txt saved as .._up.txt\ncut.\n");
        EXPECT_EQ(r.err,
                  "moxx: h.lbr: ...: no safe file name for ..., not extracted\n"
                  "moxx: h.lbr: link.txt: link.txt is a symbolic link, not extracted\n"
                  "moxx: h.lbr: s.dqc: squeezed data damaged (checksum 0x00C3, the header says "
                  "0x0001), kept as stored\n"
                  "moxx: h.lbr: cut.: cut short, 1 of its 2 blocks are in the file\n");
        EXPECT_EQ(read_file(dir / "target"), "untouched");
        EXPECT_EQ(dir_names(dir.path), (std::vector<std::string>{"h.lbr", "out", "target"}));
        EXPECT_EQ(dir_names(dir / "out"),
                  (std::vector<std::string>{".._up.txt", "_etc.pwd", "cut", "good.txt", "link.txt",
                                            "s.dqc"}));
        // s.dqc has the sum 97 + 98 = 0x00C3 against a stored 1, so its block is saved unchanged
        // under the member's own name. The path in its header is not used.
        EXPECT_EQ(read_file(dir / "out/s.dqc"), blocks_of(lib, 2 + 3, 1).substr(0, 128));
        EXPECT_EQ(read_file(dir / "out/.._up.txt"), "up");
        // What the file holds of a member that it cuts short is saved.
        EXPECT_EQ(read_file(dir / "out/cut"), text.substr(0, 128 + 28));
    }
}

// A directory that is missing is made, as unzip -d makes it, but not its
// parents; a file that is no directory is refused.
TEST(MoxxExtract, TheDirectoryMustBeOne) {
    scratch_dir dir;
    write_file(dir / "d.lbr", pack_library(4, {{fcb("A"), "a"}}));
    write_file(dir / "file", "");
    run_result made = run_moxx(dir.path, {"extract", "-C", "new/", "d.lbr"});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, "a.\n");
    EXPECT_EQ(read_file(dir / "new/a"), padded("a"));
    // Removed so that the list at the end shows that the three refused runs made nothing.
    std::filesystem::remove_all(dir / "new");
    struct row {
        const char* where;
        const char* err;
    };
    // The target doesn't exist. The name is taken all the same, so the directory can't simply be
    // made there.
    std::filesystem::create_symlink("nowhere", dir / "dangling");
    for (row r : {row{"missing/sub", "moxx: missing/sub: no such directory\n"},
                  row{"file", "moxx: file: not a directory\n"},
                  row{"dangling", "moxx: dangling: a symbolic link that leads nowhere\n"}}) {
        run_result x = run_moxx(dir.path, {"extract", "-C", r.where, "d.lbr"});
        EXPECT_EQ(x.status, 2);
        EXPECT_EQ(x.out, "");
        EXPECT_EQ(x.err, r.err);
    }
    EXPECT_EQ(dir_names(dir.path), (std::vector<std::string>{"d.lbr", "dangling", "file"}));
}

// The member has the name of the library that it is read from, and the output goes to the same
// directory. Replacing that file would destroy the source, so extract must refuse even with
// --overwrite.
TEST(MoxxExtract, RefusesToReplaceTheLibraryItself) {
    scratch_dir dir;
    std::string lib = pack_library(4, {{fcb("SELF", "LBR"), "inner"}});
    write_file(dir / "self.lbr", lib);
    run_result r = run_moxx(dir.path, {"extract", "--overwrite", "self.lbr"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "moxx: self.lbr: self.lbr: self.lbr is the library itself, not extracted\n");
    EXPECT_EQ(read_file(dir / "self.lbr"), lib);
    // Nor when a look at a file fails, whichever look it is: where the
    // library cannot be told apart, it is not replaced.
    for (int n = 1; n <= 12; ++n) {
        SCOPED_TRACE(n);
        run_result f = run_program(
            dir.path, {"/usr/bin/env", "MOX_FAULT=stat:" + std::to_string(n) + ":EIO",
                       moxx_faults_binary_path(), "extract", "--overwrite", "self.lbr"});
        EXPECT_NE(f.status, 0);
        EXPECT_NE(f.err, "");
        EXPECT_EQ(read_file(dir / "self.lbr"), lib);
        EXPECT_EQ(dir_names(dir.path), std::vector<std::string>{"self.lbr"});
    }
}

// Checks stamp on a library made by mox by putting the new CRC fields into the old bytes and
// comparing the whole file. Anything else that had changed would show. It also checks that mox
// lists the result as before and that a second stamp does nothing.
TEST(MoxxStamp, ThenTestIsCleanOnALibraryThatMoxMade) {
    scratch_dir dir;
    write_file(dir / "a.txt", "first file\n");
    write_file(dir / "b.com", std::string(300, 'b'));
    // An empty member has no blocks to sum. It keeps 0 in its CRC field, and that is why 2 CRCs
    // are reported for 3 members.
    write_file(dir / "e.txt", "");
    ASSERT_EQ(run_mox(dir.path, {"a", "m", "a.txt", "b.com", "e.txt"}, "8\n").status, 0);
    std::string before = read_file(dir / "m.lbr");
    std::string listing = run_mox(dir.path, {"l", "m"}).out;
    run_result t0 = run_moxx(dir.path, {"test", "m.lbr"});
    EXPECT_EQ(t0.out, "m.lbr: sound, 3 members\n");

    run_result s = run_moxx(dir.path, {"stamp", "m"});
    EXPECT_EQ(s.out, "m.lbr: 2 member CRCs and the directory CRC stamped\n");
    EXPECT_EQ(s.status, 0);
    std::string after = read_file(dir / "m.lbr");
    ASSERT_EQ(after.size(), before.size());
    // Only the CRC fields changed, and they hold the CRCs of what they cover.
    std::vector<read_slot> slots = slots_of(after);
    for (const read_slot& slot : slots) {
        std::size_t at = std::size_t(slot.slot) * 32 + 16;
        if (slot.slot == 0) continue;
        if (slot.status != 0) {
            // Entries that aren't active must keep their field as it was.
            EXPECT_EQ(after.substr(at, 2), before.substr(at, 2));
            continue;
        }
        EXPECT_EQ(u16(after, at),
                  slot.length ? crc16(blocks_of(after, slot.index, slot.length)) : 0u);
        // Copies the checked CRC into the old image, so the comparison at the end covers all the
        // other bytes.
        before.replace(at, 2, after.substr(at, 2));
    }
    std::string directory = after.substr(0, 2 * 128);
    // The field lies within the bytes that the directory CRC covers, so it counts as 0 while the
    // sum is made. The member CRCs are covered as well and must be in place first.
    directory[16] = directory[17] = '\0';
    EXPECT_EQ(u16(after, 16), crc16(directory));
    before.replace(16, 2, after.substr(16, 2));
    EXPECT_EQ(after, before);

    EXPECT_EQ(run_moxx(dir.path, {"test", "m"}).out, "m.lbr: sound, 3 members\n");
    run_result l = run_moxx(dir.path, {"list", "m"});
    EXPECT_EQ(count_of(l.out, "  right  "), 2) << l.out;
    EXPECT_NE(l.out.find("CRC right"), std::string::npos);
    EXPECT_EQ(run_mox(dir.path, {"l", "m"}).out, listing);
    // Once stamped, nothing is left to do and the file is not rewritten.
    struct stat st1, st2;
    ASSERT_EQ(stat((dir / "m.lbr").c_str(), &st1), 0);
    EXPECT_EQ(run_moxx(dir.path, {"stamp", "m"}).out, "m.lbr: nothing to stamp\n");
    ASSERT_EQ(stat((dir / "m.lbr").c_str(), &st2), 0);
    // stamp replaces a library by renaming a copy over it, which would give the name another
    // inode. The same inode means that no copy took its place.
    EXPECT_EQ(st1.st_ino, st2.st_ino);
    EXPECT_EQ(dir_names(dir.path), (std::vector<std::string>{"a.txt", "b.com", "e.txt", "m.lbr"}));
}

// A CRC that is there but wrong may be the sole sign of damage, so stamp reports it and keeps it.
// A field of 0 holds no CRC and is filled. Here a. and the directory carry wrong values and b. has
// none, so just b. gets one, and the status is 1.
TEST(MoxxStamp, WrongCrcsAreReportedAndKept) {
    scratch_dir dir;
    std::string lib = pack_library(4, {{fcb("A"), "aaa"}, {fcb("B"), "bbb"}});
    set_stamps(lib, 1, {0x1111, 0, 0, 0, 0, 0});
    lib.replace(16, 2, le16(0x2222));
    write_file(dir / "w.lbr", lib);
    run_result r = run_moxx(dir.path, {"stamp", "w.lbr"});
    EXPECT_EQ(r.out,
              "w.lbr: a.: CRC wrong, left as it is\nw.lbr: directory CRC wrong, left as it is\n"
              "w.lbr: 1 member CRC stamped\n");
    EXPECT_EQ(r.status, 1);
    std::string after = read_file(dir / "w.lbr");
    EXPECT_EQ(u16(after, 32 + 16), 0x1111u);
    EXPECT_EQ(u16(after, 16), 0x2222u);
    EXPECT_EQ(u16(after, 64 + 16), crc16(padded("bbb")));
    // The comparison starts at byte 18, behind the directory's CRC field, which was checked above.
    // From there on, the two bytes at 64 + 16 = 80, the CRC of b., are the only ones allowed to
    // differ.
    EXPECT_EQ(after.substr(18),
              std::string(lib).replace(64 + 16 - 18 + 18, 2, after.substr(64 + 16, 2)).substr(18));
}

// What gets no CRC says so: a member that the file cuts short, and the
// members past the bound of 4 x the library's size that the sums may cost
// (entries that all lay over one extent). The others get theirs, and the
// bytes of the file beyond the directory stay as they were.
TEST(MoxxStamp, ACutShortMemberAndThosePastTheBoundGetNone) {
    struct row {
        const char* what;
        std::string lib;
        std::string out;
        std::vector<int> given; // the slots that get a CRC
    };
    std::string cut = pack_library(4, {{fcb("A"), "aaa"}, {fcb("B"), std::string(300, 'b')}});
    // Blocks 0 to 3 remain. a. is block 1 and whole; b. would need blocks 2 to 4.
    cut.resize(4 * 128); // 2 of the 3 blocks of b.
    const std::string data = varied_bytes(3, 10 * 128, 1);
    const row rows[] = {
        {"cut short",
         cut,
         "x.lbr: b.: cut short, no CRC to give it\n"
         "x.lbr: 1 member CRC and the directory CRC stamped\n",
         {1}},
        // 12 blocks of file, 10 a member: four sums of 10 fit in 48.
        {"past the bound",
         entries_on_one_extent(8, 7, data),
         "x.lbr: m4.dat: no CRC given, the bound on work for the library is spent\n"
         "x.lbr: m5.dat: no CRC given, the bound on work for the library is spent\n"
         "x.lbr: m6.dat: no CRC given, the bound on work for the library is spent\n"
         "x.lbr: 4 member CRCs and the directory CRC stamped\n",
         {1, 2, 3, 4}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        scratch_dir dir;
        write_file(dir / "x.lbr", r.lib);
        run_result s = run_moxx(dir.path, {"stamp", "x.lbr"});
        EXPECT_EQ(s.out, r.out);
        EXPECT_EQ(s.err, "");
        // Status 1, although the other CRCs were written: the library is not stamped in full.
        EXPECT_EQ(s.status, 1);
        std::string after = read_file(dir / "x.lbr");
        ASSERT_EQ(after.size(), r.lib.size());
        // A member that got no CRC must still have 0 in the field, not a sum over the part that
        // was there.
        for (const read_slot& slot : active_slots_of(after)) {
            bool given = std::find(r.given.begin(), r.given.end(), slot.slot) != r.given.end();
            EXPECT_EQ(u16(after, std::size_t(slot.slot) * 32 + 16),
                      given ? crc16(blocks_of(after, slot.index, slot.length)) : 0u)
                << slot.slot;
        }
        std::size_t directory = std::size_t(u16(after, 14)) * 128;
        EXPECT_EQ(after.substr(directory), r.lib.substr(directory));
        EXPECT_EQ(dir_names(dir.path), std::vector<std::string>{"x.lbr"});
    }
}

// The library is replaced by a copy, never written in place: a name that
// is taken stops the run before anything changes, and a link stays a link.
TEST(MoxxStamp, ReplacesThroughATemporaryFile) {
    scratch_dir dir;
    std::string lib = pack_library(4, {{fcb("A"), "aaa"}});
    write_file(dir / "l.lbr", lib);
    // The name that stamp uses for its copy is the library's with .tmp added. The file there
    // belongs to someone else, so it must be neither overwritten nor removed.
    write_file(dir / "l.lbr.tmp", "someone's");
    run_result r = run_moxx(dir.path, {"stamp", "l.lbr"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "moxx: l.lbr: can't make l.lbr.tmp (it exists: remove it, then run again), library "
              "not stamped\n");
    EXPECT_EQ(read_file(dir / "l.lbr"), lib);
    EXPECT_EQ(read_file(dir / "l.lbr.tmp"), "someone's");
    std::filesystem::remove(dir / "l.lbr.tmp");

    std::filesystem::create_directory(dir / "real");
    std::filesystem::rename(dir / "l.lbr", dir / "real/l.lbr");
    ASSERT_EQ(symlink("real/l.lbr", (dir / "link.lbr").c_str()), 0);
    r = run_moxx(dir.path, {"stamp", "link"});
    EXPECT_EQ(r.status, 0) << r.err;
    // A rename over link.lbr itself would have put a plain file in place of the link and left the
    // real library unstamped. The copy has to go beside the file that the link leads to.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.lbr"));
    EXPECT_EQ(u16(read_file(dir / "real/l.lbr"), 32 + 16), crc16(padded("aaa")));
    EXPECT_EQ(dir_names(dir / "real"), std::vector<std::string>{"l.lbr"});
}

// The copy that is to replace the library goes when the run cannot finish
// it, whether a write fails or a signal ends the run; the library stays.
TEST(MoxxStamp, AFailureOrASignalLeavesTheLibraryAsItWas) {
    std::string why;
    if (!strace_usable(why)) SKIP_WITHOUT_TOOL(why);
    std::string lib = pack_library(4, {{fcb("A"), "aaa"}, {fcb("B"), std::string(300, 'b')}});
    // The first write into the copy in a clean run.
    int first_copy_write = 0;
    {
        scratch_dir dir;
        write_file(dir / "l.lbr", lib);
        ASSERT_EQ(run_shell(dir.path, strace_moxx("-o trace -e trace=openat,write", "stamp l.lbr"))
                      .status,
                  0);
        std::vector<int> into_copy = writes_into(read_file(dir / "trace"), "\"l.lbr.tmp\"");
        ASSERT_FALSE(into_copy.empty()) << read_file(dir / "trace");
        first_copy_write = into_copy[0];
    }
    std::string at_write = ":when=" + std::to_string(first_copy_write);
    // One way for the run to go wrong. The status is 1 where moxx sees an error and reports it,
    // and 128 plus the signal number where a signal ends it, in which case nothing is printed.
    struct fault {
        std::string inject;
        int status;
        const char* err;
    };
    const fault faults[] = {
        // clang-format off
        {"write:error=ENOSPC" + at_write, 1, "moxx: l.lbr: can't write l.lbr.tmp, library not stamped: No space left on device\n"},
        {"fsync:error=EIO:when=1", 1, "moxx: l.lbr: can't write l.lbr.tmp, library not stamped: Input/output error\n"},
        {"rename:error=EXDEV:when=1", 1, "moxx: l.lbr: can't rename l.lbr.tmp over it, library not stamped: Invalid cross-device link\n"},
        {"fsync:signal=TERM:when=1", 128 + 15, ""},
        {"write:signal=INT" + at_write, 128 + 2, ""},
        // clang-format on
    };
    for (const fault& f : faults) {
        SCOPED_TRACE(f.inject);
        scratch_dir dir;
        write_file(dir / "l.lbr", lib);
        // strace's own output goes to /dev/null, so that standard error holds just what moxx
        // prints and can be compared exactly.
        run_result r =
            run_shell(dir.path, strace_moxx("-o /dev/null -e inject=" + f.inject, "stamp l.lbr"));
        EXPECT_EQ(r.status, f.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, f.err);
        EXPECT_EQ(read_file(dir / "l.lbr"), lib);
        // The copy must be gone after each of the faults, the signals included; if it stayed, the
        // next stamp would be refused because of it.
        EXPECT_EQ(dir_names(dir.path), std::vector<std::string>{"l.lbr"});
    }
}

// A directory of 65 blocks: more than mox can hold, nothing special here.
TEST(MoxxLongDirectory, ListsAndExtracts) {
    scratch_dir dir;
    std::vector<test_member> members;
    // 259 members and the directory's own entry fill all 260 slots, and 260 / 4 = 65 blocks.
    for (int i = 0; i < 259; ++i) {
        std::string number = std::to_string(i);
        members.push_back({fcb("M" + number), "member " + number});
    }
    std::string lib = pack_library(260, members);
    write_file(dir / "long.lbr", lib);
    run_result l = run_moxx(dir.path, {"list", "long.lbr"});
    EXPECT_EQ(l.status, 0);
    std::vector<std::string> lines = lines_of(l.out);
    // The summary, the column heads, 259 rows and the totals, so the last member, m258, is at
    // index 2 + 258 = 260. No entry has a pad count, hence 259 * 128 = 33152 bytes.
    ASSERT_EQ(lines.size(), 262u);
    EXPECT_EQ(
        lines[0],
        "long.lbr: 260 slots, 259 active, 0 deleted, 0 unused; directory 65 blocks, CRC none");
    EXPECT_EQ(lines[260].substr(0, 12), "m258.       ");
    EXPECT_EQ(lines[261], "259 members, 33152 bytes stored, 33152 bytes decoded: 0%");
    // The pattern is given without a dot and still finds the member that is listed as "m258.".
    run_result x = run_moxx(dir.path, {"extract", "long.lbr", "m258"});
    EXPECT_EQ(x.status, 0) << x.err;
    EXPECT_EQ(read_file(dir / "m258"), padded("member 258"));
    EXPECT_EQ(run_mox(dir.path, {"l", "long.lbr"}).status, 1); // as designed: more than mox holds
}

// Help and version go to standard output with status 0. A mistake in the command line gives 2, a
// message on standard error and nothing on standard output, so that a script can't take an error
// text for a result.
TEST(MoxxCommandLine, HelpVersionAndMistakes) {
    scratch_dir dir;
    run_result help = run_moxx(dir.path, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("moxx - ", 0), 0u) << help.out;
    for (const char* command : {"list", "test", "extract", "stamp"})
        EXPECT_NE(help.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
    struct with_help {
        const char* command;
        const char* shows;
    };
    for (with_help h : {with_help{"list", "--json"},
                        {"test", "LIBRARY"},
                        {"extract", "--overwrite"},
                        {"stamp", "LIBRARY"}}) {
        run_result r = run_moxx(dir.path, {h.command, "--help"});
        EXPECT_EQ(r.status, 0) << h.command;
        EXPECT_EQ(r.out.rfind("Usage: ", std::string::npos) != std::string::npos, true);
        EXPECT_NE(r.out.find(std::string("Usage: moxx ") + h.command), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(h.shows), std::string::npos) << r.out;
    }
    run_result version = run_moxx(dir.path, {"--version"});
    EXPECT_EQ(version.out, "moxx " MOX_VERSION "\n");
    EXPECT_EQ(version.status, 0);
    // The manual page names the version that the program shows.
    std::string page = read_file(std::string(MOX_SOURCE_DIR) + "/moxx.1");
    // MOX_VERSION is a string literal that the compiler joins to its neighbours, so the page is
    // held to the version that this test was built with. Only the first line is searched, where
    // the title stands.
    EXPECT_NE(page.substr(0, page.find('\n')).find("\"MOXX " MOX_VERSION "\""), std::string::npos)
        << page.substr(0, 80);
    for (std::vector<std::string> wrong : {std::vector<std::string>{},
                                           {"frobnicate"},
                                           {"list"},
                                           {"list", "--bogus", "x"},
                                           {"extract"}}) {
        run_result r = run_moxx(dir.path, wrong);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
    }
    // None of these runs may leave a file behind, not even the ones that fail.
    EXPECT_EQ(dir_names(dir.path), std::vector<std::string>{});
}

// Read-only media: list, test and extract never ask to write the library.
TEST(MoxxReadOnly, LibraryIsOpenedForReadingOnly) {
    std::string why;
    if (!strace_usable(why)) SKIP_WITHOUT_TOOL(why);
    scratch_dir dir;
    write_file(dir / "r.lbr", dated_library());
    std::filesystem::create_directory(dir / "out");
    for (const char* command : {"list r.lbr", "test r.lbr", "extract -C out r.lbr"}) {
        // The trace goes to a file and the program's own output to /dev/null, since this test
        // looks at how the library is opened, not at what is printed.
        run_result r =
            run_shell(dir.path, strace_moxx("-e trace=openat -o trace", command) + " >/dev/null");
        EXPECT_LE(r.status, 1) << command << r.err; // the fixture holds a wrong CRC
        std::vector<std::string> opens;
        for (const std::string& line : lines_of(read_file(dir / "trace")))
            if (line.find("\"r.lbr\"") != std::string::npos) opens.push_back(line);
        // Exactly one open: a second one, perhaps for writing, would fail here before its flags
        // were looked at.
        ASSERT_EQ(opens.size(), 1u) << command;
        EXPECT_NE(opens[0].find("O_RDONLY"), std::string::npos) << opens[0];
    }
}

} // namespace
