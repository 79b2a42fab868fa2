// moxx on what compressed members carry besides their data: the names,
// comments and date stamps of their headers, reserved bytes that hold no
// stamps, compressed files that travel alone, and text conversion.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

nlohmann::json listing(const std::string& dir, const std::vector<std::string>& libraries) {
    std::vector<std::string> args{"list", "--json"};
    args.insert(args.end(), libraries.begin(), libraries.end());
    run_result r = run_moxx(dir, args);
    // The corpus holds files that are no libraries: each is named, the rest listed.
    EXPECT_EQ(r.err.find(": not a library") == std::string::npos ? r.err : "", "");
    return nlohmann::json::parse(r.out);
}

const nlohmann::json* member_of(const nlohmann::json& lib, const std::string& name) {
    for (const auto& m : lib["members"])
        if (m["name"] == name) return &m;
    return nullptr;
}

bool printable(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c >= 0x7F) return false;
    return true;
}

// Every header of the corpus gives a clean name; comments and binary date
// stamps are read as such, and a stamp dates a member that the directory
// leaves undated.
TEST(MoxxHeaders, NamesCommentsAndDateStampsOfTheCorpus) {
    SKIP_WITHOUT_CORPUS();
    scratch_dir dir;
    nlohmann::json libs = listing(dir.path, copy_libraries(corpus_dir(), dir.path));
    int named = 0;
    for (const auto& lib : libs)
        for (const auto& m : lib["members"]) {
            if (m["original_name"].is_null()) continue;
            ++named;
            std::string name = m["original_name"];
            EXPECT_TRUE(printable(name) && name.find(' ') == std::string::npos)
                << lib["library"] << " " << m["name"] << ": " << name;
            if (!m["comment"].is_null()) {
                EXPECT_TRUE(printable(m["comment"].get<std::string>())) << m["comment"];
            }
        }
    EXPECT_EQ(named, 310); // every compressed member of the corpus has a header that reads

    struct row {
        const char* library;
        const char* member;
        const char* original;
        const char* comment; // nullptr: none
        const char* date;    // nullptr: none
        const char* kind;
    };
    const row rows[] = {
        // A binary stamp, bytes that once reached the terminal raw.
        {"CPM_UTILS_FILUTL_PWD20.LBR", "bits.zz0", "BITS.Z80", nullptr, "1989-10-24T22:30:00",
         "crunched"},
        // A modification time whose hour is not BCD: the day alone.
        {"ENTERPRS_CPM_TEXT_ZNODES66.LBR", "znodes66.lzt", "ZNODES66.LST", nullptr, "1992-05-30",
         "crunched"},
        // The directory's date stands over the stamp's.
        {"JSAGE_ZSUS_PROGPACK_PRTASM19.LBR", "prtasm19.dzc", "PRTASM19.DOC", nullptr,
         "1990-07-19T00:00:00", "crunched"},
        {"Common_NZ3PLUS_u10_DOCFILES.LBR", "rcpcled.dzc", "RCPCLED.DOC", "GUIDE TO CLED",
         "1989-10-07T13:22:00", "crunched"},
        {"CPM_BBSING_PBBS_PBBSUP50.LBR", "news.yyy", "NEWS", "NEWS MENU TEXT FILE",
         "1990-10-09T00:00:00", "LZH-crunched"},
        {"CPM_UTILS_FILCPY_ACOPY30.LBR", "acopy30.cym", "ACOPY30.COM", "FEBRUARY 18, 1990",
         "1990-02-18T00:00:00", "LZH-crunched"},
        {"ENTERPRS_CPM_UTILS_S_UUCODE.LBR", "uudecode.czm", "UUDECODE.COM",
         "unix uu[de/en]code for cpm", "1988-11-13T11:51:00", "crunched"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.member);
        const nlohmann::json* lib = nullptr;
        for (const auto& l : libs) {
            std::string name = l["library"];
            if (name.size() >= std::strlen(r.library) &&
                name.compare(name.size() - std::strlen(r.library), std::string::npos, r.library) ==
                    0)
                lib = &l;
        }
        ASSERT_NE(lib, nullptr);
        const nlohmann::json* m = member_of(*lib, r.member);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ((*m)["original_name"], r.original);
        EXPECT_EQ((*m)["comment"], r.comment ? nlohmann::json(r.comment) : nlohmann::json());
        EXPECT_EQ((*m)["date"], r.date ? nlohmann::json(r.date) : nlohmann::json());
        EXPECT_EQ((*m)["kind"], r.kind);
    }

    // The text listing shows the same, the version and the comment after the name.
    run_result text = run_moxx(dir.path, {"list", copy_corpus_library(dir.path, "PWD20.LBR")});
    EXPECT_NE(text.out.find("  1989-10-24T22:30:00  right      crunched v2 BITS.Z80\n"),
              std::string::npos)
        << text.out;
}

// Reserved bytes all 0xFF hold no stamps: no dates, and a pad count that is
// noted and ignored, in a library whose CRCs are all right.
TEST(MoxxHeaders, ReservedBytesAllSetHoldNoStamps) {
    SKIP_WITHOUT_CORPUS();
    scratch_dir dir;
    std::string lib = copy_corpus_library(dir.path, "LLF11.LBR");
    ASSERT_NE(lib, "");
    nlohmann::json l = listing(dir.path, {lib})[0];
    ASSERT_EQ(l["members"].size(), 3u);
    for (const auto& m : l["members"]) {
        EXPECT_TRUE(m["date"].is_null()) << m;
        EXPECT_EQ(m["crc"], "right");
        EXPECT_EQ(m["bytes"].get<int>(), m["blocks"].get<int>() * 128);
    }
    run_result t = run_moxx(dir.path, {"test", lib});
    EXPECT_EQ(t.out, "LLF11.LBR: llf11.com: pad count 255 ignored\n"
                     "LLF11.LBR: llf11.doc: pad count 255 ignored\n"
                     "LLF11.LBR: sludir11.zq0: pad count 255 ignored\n"
                     "LLF11.LBR: sound, 3 members\n");
    EXPECT_EQ(t.status, 0);
    fs::create_directory(dir / "out");
    time_t before = std::time(nullptr);
    run_result x = run_moxx(dir.path, {"extract", "-C", "out", lib});
    EXPECT_EQ(x.status, 0) << x.err;
    for (const char* f : {"llf11.com", "llf11.doc"}) {
        // Not 2157: the files keep the time they were written.
        EXPECT_GE(mtime_of(dir / (std::string("out/") + f)), before - 5) << f;
        EXPECT_LE(mtime_of(dir / (std::string("out/") + f)), std::time(nullptr) + 5) << f;
    }
}

// A compressed file outside any library is a library of that one member.
TEST(MoxxStandalone, ACompressedFileAloneListsTestsAndExtracts) {
    struct row {
        const char* library;
        const char* member;   // in the library
        const char* alone;    // the file it travels as
        const char* original; // what extract makes of it
    };
    const row rows[] = {
        {"LLF11.LBR", "sludir11.zq0", "SLUDIR11.ZQ0", "sludir11.z80"},
        {"PWD20.LBR", "pwd.dzc", "PWD.DZC", "pwd.doc"},
        {"FINDF26A.LBR", "findf26.zz0", "FINDF26.ZZ0", "findf26.z80"},
        {"PBBSUP50.LBR", "pbbs50.wy", "PBBS50.WY", "pbbs50.ws"},
        {"ZD16OZ8D.LBR", "zd16oz8d.zy0", "ZD16OZ8D.ZY0", "zd16oz8d.z80"},
    };
    SKIP_WITHOUT_CORPUS();
    for (const row& r : rows) {
        SCOPED_TRACE(r.alone);
        scratch_dir work;
        std::string lib = copy_corpus_library(work.path, r.library);
        ASSERT_NE(lib, "");
        fs::create_directory(work / "raw");
        ASSERT_EQ(run_moxx(work.path, {"extract", "--raw", "-C", "raw", lib, r.member}).status, 0);
        fs::create_directory(work / "from-lib");
        ASSERT_EQ(run_moxx(work.path, {"extract", "-C", "from-lib", lib, r.member}).status, 0);
        // Alone, the file is not padded to whole blocks.
        std::string data = read_file(work / (std::string("raw/") + r.member));
        std::size_t end = data.find_last_not_of('\x1a');
        data.resize(end + 1);
        write_file(work / r.alone, data);

        run_result l = run_moxx(work.path, {"list", r.alone});
        EXPECT_EQ(l.status, 0) << l.err;
        EXPECT_EQ(l.out.rfind(std::string(r.alone) + ": a compressed file, not a library\n", 0), 0u)
            << l.out;
        run_result t = run_moxx(work.path, {"test", r.alone});
        EXPECT_EQ(t.out, std::string(r.alone) + ": sound, 1 member\n");
        EXPECT_EQ(t.status, 0);
        fs::create_directory(work / "alone");
        run_result x = run_moxx(work.path, {"extract", "-C", "alone", r.alone});
        EXPECT_EQ(x.status, 0) << x.err;
        EXPECT_EQ(dir_names(work / "alone"), std::vector<std::string>{r.original});
        EXPECT_EQ(read_file(work / (std::string("alone/") + r.original)),
                  read_file(work / (std::string("from-lib/") + r.original)));
        // Stamping rewrites libraries only.
        run_result s = run_moxx(work.path, {"stamp", r.alone});
        EXPECT_EQ(s.status, 2);
        EXPECT_EQ(read_file(work / r.alone), data);
    }
}

// --text converts what is text, and leaves a program as it is, with a note.
TEST(MoxxExtract, TextConvertsOnlyText) {
    scratch_dir dir;
    std::string text = "one\r\ntwo\rthree\r\n\x1a\x1a";
    std::string program = std::string("\xc3\x00\x01\x1a\x0d\x0a", 6) + "rest";
    write_file(dir / "t.lbr",
               pack_library(4, {{fcb("NOTE", "TXT"), text}, {fcb("PROG", "COM"), program}}));
    run_result r = run_moxx(dir.path, {"extract", "--text", "t.lbr"});
    EXPECT_EQ(r.out, "note.txt\nprog.com\n");
    EXPECT_EQ(r.err, "moxx: t.lbr: prog.com: not text (a NUL before its end mark), written "
                     "unchanged\n");
    EXPECT_EQ(r.status, 0);
    // A CR alone is no line end: it stays.
    EXPECT_EQ(read_file(dir / "note.txt"), "one\ntwo\rthree\n");
    EXPECT_EQ(read_file(dir / "prog.com"), padded(program));
}

} // namespace

namespace {

// Deleted members come back where their blocks are whole and no live
// member has taken them, under names that say so and take no live file's.
TEST(MoxxSalvage, WholeDeletedMembersComeBackUnderTheirOwnNames) {
    scratch_dir dir;
    std::string a = varied_bytes(1, 300, 1), b = varied_bytes(2, 200, 2),
                c = varied_bytes(3, 128, 3), live = varied_bytes(4, 256, 4);
    // Slots: a live member, a deleted one whole, a second deleted of the
    // same name, one whose blocks the live member holds, one past the end.
    std::string lib = pack_library(8, {{fcb("LIVE", "TXT"), live},
                                       {fcb("OLD", "TXT"), a},
                                       {fcb("OLD", "TXT"), b},
                                       {fcb("TAKEN", "TXT"), c}});
    for (int slot : {2, 3, 4}) lib[std::size_t(slot) * 32] = char(0xFE);
    // "taken" points at the live member's blocks; "far" beyond the file.
    lib.replace(4 * 32 + 12, 2, std::string(1, char(u16(lib, 32 + 12))) + '\0');
    lib.replace(5 * 32, 32,
                lay_out_directory(8, {{0xFE, fcb("FAR", "TXT"), 200, 2, std::string(16, '\0')}})
                    .substr(32, 32));
    write_file(dir / "s.lbr", lib);

    run_result l = run_moxx(dir.path, {"list", "--all", "s.lbr"});
    EXPECT_EQ(count_of(l.out, "(deleted, whole)"), 2) << l.out;
    EXPECT_EQ(count_of(l.out, "(deleted, not whole)"), 2) << l.out;

    write_file(dir / "old.txt.deleted3", "someone's file");
    run_result x = run_moxx(dir.path, {"extract", "--deleted", "s.lbr"});
    EXPECT_EQ(x.out, "live.txt\n"
                     "old.txt (deleted) -> old.txt.deleted\n"
                     "old.txt (deleted) -> old.txt.deleted2\n");
    EXPECT_EQ(x.err, "moxx: s.lbr: taken.txt (deleted): not whole, a live member holds its blocks "
                     "now\n"
                     "moxx: s.lbr: far.txt (deleted): not whole, the file does not reach all of "
                     "its blocks\n");
    EXPECT_EQ(x.status, 0);
    // No pad counts are stored: whole blocks.
    EXPECT_EQ(read_file(dir / "old.txt.deleted"), padded(a));
    EXPECT_EQ(read_file(dir / "old.txt.deleted2"), padded(b));
    EXPECT_EQ(read_file(dir / "live.txt"), live);
    EXPECT_EQ(read_file(dir / "old.txt.deleted3"), "someone's file");
    EXPECT_EQ(dir_names(dir.path),
              (std::vector<std::string>{"live.txt", "old.txt.deleted", "old.txt.deleted2",
                                        "old.txt.deleted3", "s.lbr"}));

    // Without --deleted, and by name, only what was asked for.
    scratch_dir again;
    write_file(again / "s.lbr", lib);
    run_result named = run_moxx(again.path, {"extract", "--deleted", "s.lbr", "old.txt"});
    EXPECT_EQ(named.out, "old.txt (deleted) -> old.txt.deleted\n"
                         "old.txt (deleted) -> old.txt.deleted2\n");
    run_result plain = run_moxx(again.path, {"extract", "s.lbr", "old.txt"});
    EXPECT_EQ(plain.err, "moxx: s.lbr: old.txt: not in the library\n");
    EXPECT_EQ(plain.status, 1);
}

// A real library's deleted members come back with the CRCs that their
// entries hold.
TEST(MoxxSalvage, ARealLibrarysDeletedMembers) {
    SKIP_WITHOUT_CORPUS();
    scratch_dir dir;
    std::string lib = copy_corpus_library(dir.path, "UTIL_QK-21.LBR");
    ASSERT_NE(lib, "");
    std::string bytes = read_file(dir / lib);
    fs::create_directory(dir / "out");
    run_result x = run_moxx(dir.path, {"extract", "--deleted", "-C", "out", lib});
    EXPECT_EQ(x.status, 0) << x.err;
    int salvaged = 0;
    for (const read_slot& s : slots_of(bytes)) {
        if (s.slot == 0 || s.status != 0xFE) continue;
        std::string name;
        for (std::size_t i = 0; i < 11; ++i) {
            if (i == 8) name += '.';
            if (s.stored[i] != ' ')
                name += char(std::tolower(static_cast<unsigned char>(s.stored[i])));
        }
        name += ".deleted";
        std::string data = read_file(dir / ("out/" + name));
        std::string blocks = blocks_of(bytes, s.index, s.length);
        EXPECT_EQ(crc16(blocks), u16(s.reserved, 0)) << name;
        EXPECT_EQ(data, blocks.substr(0, data.size())) << name;
        EXPECT_GT(data.size(), blocks.size() - 128) << name;
        ++salvaged;
    }
    EXPECT_EQ(salvaged, 2);

    // A deleted crunched member comes back decoded, under its original name.
    std::string crunched = copy_corpus_library(dir.path, "EDITORS_VDKCOM12.LBR");
    fs::create_directory(dir / "c");
    run_result c = run_moxx(dir.path, {"extract", "--deleted", "-C", "c", crunched, "vdkcom.czm"});
    // A live member of the name stands beside it: an older edition and its successor.
    EXPECT_EQ(c.out, "vdkcom.czm (deleted) -> vdkcom.com.deleted\nvdkcom.czm -> vdkcom.com\n");
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_NE(read_file(dir / "c/vdkcom.com.deleted"), read_file(dir / "c/vdkcom.com"));
}

} // namespace

namespace {

// The "saved as" line names the file as it is made: without the dot of an
// empty extension, which the host drops, as mox e says it.
TEST(MoxxExtract, TheSavedAsLineNamesTheFileAsMade) {
    scratch_dir dir;
    write_file(dir / "s.lbr", pack_library(4, {{fcb("A/B"), "x"}, {fcb("C/D", "TXT"), "y"}}));
    run_result r = run_moxx(dir.path, {"extract", "s.lbr"});
    EXPECT_EQ(r.out, "a/b.\n  a/b. saved as a_b\nc/d.txt\n  c/d.txt saved as c_d.txt\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir_names(dir.path), (std::vector<std::string>{"a_b", "c_d.txt", "s.lbr"}));
}

} // namespace
