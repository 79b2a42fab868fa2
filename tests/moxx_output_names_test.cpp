// The names that extract and convert give their files: safe on every host
// that unpacks a zip or tar file, and never two members in one file.
#include <gtest/gtest.h>

#include <filesystem>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

bool have(const char* tool) {
    return run_shell("/", std::string("command -v ") + tool + " >/dev/null").status == 0;
}

// A squeezed member that decodes to "A" under `original`: its tree is
// (0x90 or 0xFF, 'A' or the end), its bits 'A' and the end.
std::string squeezed_a(const std::string& original) {
    std::string member("\x76\xff");
    member += le16('A');
    member += original;
    member += '\0';
    for (unsigned word : {3u, 1u, 2u, 0xFF6Fu, 0xFF00u, 0xFFBEu, 0xFEFFu}) member += le16(word);
    return member + "\x0d";
}

// Names that meet once a drive's ':' or letter case is no more, and names
// that Windows keeps for its devices, with any extension.
std::vector<test_member> unsafe_names() {
    return {{fcb("EVIL", "BAT"), "one"},     {fcb("C:EVIL", "BAT"), "two"},
            {fcb("C_EVIL", "BAT"), "three"}, {fcb("CON"), "four"},
            {fcb("NUL", "TXT"), "five"},     {fcb("aux", "c"), "six"},
            {fcb("COM1", "DOC"), "seven"},   {fcb("LPT9"), "eight"},
            {fcb("PRN", "Z"), "nine"},       {fcb("ab", "txt"), "ten"},
            {fcb("AB", "TXT"), "eleven"}};
}

// Unpacked by bsdtar and by unzip, the file holds one file a member; no
// entry is a name that Windows keeps for a device or holds a ':'.
TEST(MoxxOutputNames, ConvertedNamesUnpackIntoAFileAMember) {
    if (!have("bsdtar") || !have("unzip")) SKIP_WITHOUT_TOOL("bsdtar or unzip is not installed");
    scratch_dir dir;
    std::vector<test_member> members = unsafe_names();
    write_file(dir / "n.lbr", pack_library(12, members));
    struct row {
        const char* output;
        const char* unpack; // run in a folder of its own
    };
    const row rows[] = {{"n.tar", "bsdtar -xf ../n.tar"},
                        {"n.zip", "bsdtar -xf ../n.zip"},
                        {"n.zip", "unzip -q ../n.zip"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.unpack);
        run_result c = run_moxx(dir.path, {"convert", "--overwrite", "n.lbr", r.output});
        ASSERT_EQ(c.status, 0) << c.err;
        run_result listed = run_shell(dir.path, std::string("bsdtar -tf ") + r.output);
        for (const std::string& entry : lines_of(listed.out)) {
            EXPECT_EQ(entry.find(':'), std::string::npos) << entry;
            std::string base = entry.substr(0, entry.find('.'));
            for (const char* device : {"con", "nul", "aux", "com1", "lpt9", "prn"})
                EXPECT_NE(base, device) << entry;
        }
        fs::remove_all(dir / "back");
        fs::create_directory(dir / "back");
        ASSERT_EQ(run_shell(dir / "back", r.unpack).status, 0);
        std::map<std::string, file_facts> back = files_under(dir / "back");
        EXPECT_EQ(back.size(), members.size()) << c.out;
        std::multiset<std::string> contents, wanted;
        for (const auto& [name, facts] : back) contents.insert(facts.bytes);
        for (const test_member& m : members) wanted.insert(padded(m.data));
        EXPECT_EQ(contents, wanted) << c.out;
    }
}

// Members whose files would have the same name, in letter case or once
// their bytes are made safe, get a file each, with --overwrite too: the run
// never replaces a file that it wrote, and says what it named each.
TEST(MoxxOutputNames, ARunNeverReplacesAFileItWrote) {
    scratch_dir dir;
    // A deleted A.TXT comes back as a.txt.deleted; a live member decodes
    // to the same name.
    std::string lib = pack_library(8, {{fcb("A/B", "TXT"), "slash"},
                                       {fcb("A_B", "TXT"), "underscore"},
                                       {fcb("ab", "txt"), "lower"},
                                       {fcb("AB", "TXT"), "upper"},
                                       {fcb("A", "TXT"), "deleted"},
                                       {fcb("D", "TQT"), squeezed_a("A.TXT.DELETED")}});
    lib = with_status(lib, {5});
    write_file(dir / "l.lbr", lib);
    for (const char* overwrite : {"", "--overwrite "}) {
        SCOPED_TRACE(overwrite);
        fs::remove_all(dir / "out");
        fs::create_directory(dir / "out");
        write_file(dir / "out/ab.txt", "there before");
        run_result x = run_shell(dir.path, std::string("\"$MOXX\" extract --deleted ") + overwrite +
                                               "-C out l.lbr");
        std::map<std::string, std::string> files;
        for (const auto& [name, facts] : files_under(dir / "out")) files[name] = facts.bytes;
        if (*overwrite) {
            EXPECT_EQ(x.status, 0) << x.err;
            EXPECT_EQ(x.err, "");
            EXPECT_EQ(x.out, "a/b.txt\n  a/b.txt saved as a_b.txt\na_b.txt\n"
                             "  a_b.txt saved as a_b~2.txt\nab.txt\nab.txt\n"
                             "  ab.txt saved as ab~2.txt\na.txt (deleted) -> a.txt.deleted\n"
                             "d.tqt -> a.txt.deleted\n  a.txt.deleted saved as a.txt~2.deleted\n");
            EXPECT_EQ(files,
                      (std::map<std::string, std::string>{{"a_b.txt", padded("slash")},
                                                          {"a_b~2.txt", padded("underscore")},
                                                          {"ab.txt", padded("lower")},
                                                          {"ab~2.txt", padded("upper")},
                                                          {"a.txt.deleted", padded("deleted")},
                                                          {"a.txt~2.deleted", "A"}}));
        } else {
            // The file that was there before stays; the next of its name
            // gets a name of its own.
            EXPECT_EQ(x.status, 1);
            EXPECT_EQ(files["ab.txt"], "there before");
            EXPECT_EQ(files["ab~2.txt"], padded("upper"));
            EXPECT_EQ(files.size(), 6u);
        }
    }
}

} // namespace
