// A fault at every host call: each scenario is run once cleanly with the
// fault point counting its calls, then again once for every call of every
// kind, that one call failing (EIO for all; ENOSPC and EFBIG for writes too;
// EINTR for reads and writes, which the platform must retry; ENOMEM, ENOSPC
// and EINTR for a copy straight from a mapped file, where the buffer must
// take over without a trace). Every injected
// run must end by itself with 0 or 1, say so when its result differs from
// the clean one, leave the library as it was or sound (for r and d: the old
// or the new one exactly), leave no file that the clean run does not make,
// keep the files given to it, write each extracted file whole or not at
// all, and touch nothing beside its directory.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include "harness.h"

namespace {

using snapshot = std::map<std::string, std::string>;

// Bytes that differ from block to block, so that data shifted or mixed up
// with another member's cannot compare equal.
std::string data_of(int seed, std::size_t size) {
    return varied_bytes(uint32_t(seed), size, 7);
}

std::string member_name(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "m%02d.dat", i);
    return name;
}

std::string stored_of(const std::string& display) {
    std::string base = display.substr(0, display.find('.'));
    std::string ext = display.substr(display.find('.') + 1);
    for (char& c : base) c = char(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
    return fcb(base, ext);
}

// Members of the test libraries: 1 to 7 blocks each, one of them over the
// 255 blocks of a console pass and the 1000 of a file pass, which is copied
// from a window of the library where the host can map it.
std::string member_data(int i) {
    return data_of(i, i == 9 ? 130000 : std::size_t(90 + 97 * (i % 7) + 13 * i));
}

std::vector<test_member> members(int count) {
    std::vector<test_member> list;
    for (int i = 0; i < count; ++i) list.push_back({stored_of(member_name(i)), member_data(i)});
    return list;
}

// A library of 40 members of which every fifth one is deleted.
std::string with_deleted(std::string lib) {
    for (int i = 1; i <= 40; i += 5) lib[std::size_t(i) * 32] = char(0xFE);
    return lib;
}

// The same members with their slots in the reverse order of their data, so
// that a copy which misses its seek reads some other member's blocks.
std::string reversed_slots(std::string lib) {
    for (int i = 1, j = 40; i < j; ++i, --j)
        for (int k = 0; k < 32; ++k)
            std::swap(lib[std::size_t(i * 32 + k)], lib[std::size_t(j * 32 + k)]);
    return lib;
}

// A tar file (ustar) of plain files, each dated 2001-02-03.
std::string tar_of(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string tar;
    for (const auto& [name, bytes] : files) {
        std::string header(512, '\0');
        auto put = [&](std::size_t at, const std::string& field) {
            header.replace(at, field.size(), field);
        };
        char number[16];
        put(0, name);
        put(100, "0000644");
        put(108, "0000000");
        put(116, "0000000");
        std::snprintf(number, sizeof number, "%011o", unsigned(bytes.size()));
        put(124, number);
        put(136, "07225341400"); // 2001-02-03
        put(148, "        ");
        put(156, "0");
        put(257, std::string("ustar\0"
                             "00",
                             8));
        unsigned sum = 0;
        for (char c : header) sum += static_cast<unsigned char>(c);
        std::snprintf(number, sizeof number, "%06o", sum);
        put(148, std::string(number, 7));
        tar += header + bytes + std::string((512 - bytes.size() % 512) % 512, '\0');
    }
    return tar + std::string(1024, '\0');
}

enum library_rule {
    KEPT,        // byte for byte as before
    OLD_OR_NEW,  // as before or exactly as the clean run left it
    SOUND_ADDED, // every old member intact, every other member one of the files
};

struct sweep_case {
    std::string name;
    snapshot files; // the directory before the run
    std::vector<std::string> args;
    std::string input;
    library_rule rule;
    bool scratch = false; // the run makes a file that an early end removes
    bool moxx = false;    // a run of moxx: status 2 for a library it could not read,
                          // and each output file whole or absent
};

std::vector<sweep_case> cases() {
    std::string forty = pack_library(48, members(40));
    snapshot base{{"lib.lbr", forty}};
    snapshot new_files{{"n1.txt", data_of(101, 300)},
                       {"n2.txt", data_of(102, 40000)},
                       {"n3.txt", ""},
                       {"n4.txt", data_of(104, 129)}};
    snapshot update = base;
    update["m03.dat"] = data_of(203, 700);
    update["m17.dat"] = data_of(217, 5000);
    update["new.dat"] = data_of(250, 200);
    snapshot reversed{{"lib.lbr", reversed_slots(forty)}};
    snapshot stale = reversed;
    stale["m07.dat"] = std::string(20000, 'X');
    // moxx makes each file durable before it names it: fewer members keep
    // the sweep short.
    snapshot few{{"lib.lbr", pack_library(12, members(10))}};
    snapshot few_stale = few;
    few_stale["m07.dat"] = std::string(20000, 'X');
    // Dated members: an archive made of them is the same bytes in every run.
    std::string dated = pack_library(12, members(10));
    for (int slot = 1; slot <= 10; ++slot)
        set_stamps(dated, slot, {0, 8000, 8000, 0x6000, 0x6000, 0});
    snapshot few_dated{{"lib.lbr", dated}};
    return {
        {"AddToNewLibrary",
         new_files,
         {"a", "lib", "n1.txt", "n2.txt", "n3.txt", "n4.txt"},
         "8\n",
         SOUND_ADDED,
         true},
        // The pattern is matched against a listing of the directory.
        {"AddByPatternToNewLibrary", new_files, {"a", "lib", "*.txt"}, "8\n", SOUND_ADDED, true},
        {"AddUpdatesLibrary",
         update,
         {"a", "lib", "m03.dat", "new.dat", "m17.dat"},
         "",
         SOUND_ADDED},
        // Each output under a temporary name first, then renamed.
        {"ExtractOverStaleFile", stale, {"e", "lib"}, "", KEPT, true},
        // Members one behind the other, more of them than the buffer holds:
        // they go straight from a window of the library.
        {"ExtractInFileOrder", base, {"e", "lib"}, "", KEPT, true},
        {"Print", reversed, {"p", "lib"}, "", KEPT},
        {"List", base, {"l", "lib"}, "", KEPT},
        {"Delete", base, {"d", "lib", "m05.dat", "m20.dat", "m39.dat"}, "", OLD_OR_NEW},
        {"ReorganizeWithDeleted",
         {{"lib.lbr", with_deleted(forty)}},
         {"r", "lib"},
         "40\n",
         OLD_OR_NEW,
         true},
        // Each output under a temporary name first, then renamed.
        {"MoxxExtract", few, {"extract", "lib.lbr"}, "", KEPT, true, true},
        {"MoxxExtractOverStaleFile",
         few_stale,
         {"extract", "--overwrite", "lib.lbr"},
         "",
         KEPT,
         true,
         true},
        // The library replaced by a stamped copy.
        {"MoxxStamp", few, {"stamp", "lib.lbr"}, "", OLD_OR_NEW, true, true},
        {"MoxxExtractToStandardOutput", few, {"extract", "-p", "lib.lbr"}, "", KEPT, false, true},
        // The archive under a temporary name first, then renamed.
        {"MoxxConvertToZip", few_dated, {"convert", "lib.lbr", "out.zip"}, "", KEPT, true, true},
        {"MoxxConvertToTar",
         few_dated,
         {"convert", "--overwrite", "lib.lbr", "out.tar"},
         "",
         KEPT,
         true,
         true},
        {"MoxxConvertFromTar",
         {{"in.tar", tar_of({{"n1.txt", data_of(101, 300)},
                             {"n2.txt", data_of(102, 40000)},
                             {"n3.txt", ""},
                             {"n4.txt", data_of(104, 129)}})}},
         {"convert", "in.tar", "out.lbr"},
         "",
         SOUND_ADDED,
         true,
         true},
        // No library before the run: out.lbr is an output, whole or absent.
        {"MoxxCreate",
         new_files,
         {"create", "--date", "2001-02-03", "--best", "out.lbr", "n1.txt", "n2.txt", "n3.txt",
          "n4.txt"},
         "",
         SOUND_ADDED,
         true,
         true},
    };
}

snapshot take_snapshot(const std::string& dir) {
    snapshot s;
    for (const std::string& name : dir_names(dir)) s[name] = read_file(dir + "/" + name);
    return s;
}

void put_snapshot(const std::string& dir, const snapshot& s) {
    for (const std::string& name : dir_names(dir)) std::remove((dir + "/" + name).c_str());
    for (const auto& [name, bytes] : s) write_file(dir + "/" + name, bytes);
}

// Whether the run's console or standard error says that something failed.
bool says_failure(const run_result& r) {
    if (!r.err.empty()) return true;
    for (const char* sign :
         {"MOX: ", "moxx: ", "File open error", "can't create output file", "not extracted",
          "can't find library", "Can't add ", "fatal errors", "library not updated", "cut short"})
        if (r.out.find(sign) != std::string::npos) return true;
    return false;
}

// The library holds every member it held, with its data, except those that
// the run replaced by a file of the same name; every other member is one of
// those files; the old data stay where they were.
void expect_sound_add(const snapshot& before, const std::string& lib) {
    std::map<std::string, std::string> old_members, from_files;
    std::string old_lib = before.count("lib.lbr") ? before.at("lib.lbr") : "";
    for (const read_slot& s : slots_of(old_lib))
        if (s.slot > 0 && s.status == 0)
            old_members[display_of(s.stored)] = blocks_of(old_lib, s.index, s.length);
    for (const auto& [name, bytes] : before)
        if (name != "lib.lbr") from_files[name] = padded(bytes);
    ASSERT_GE(lib.size(), 32u) << "no directory";
    std::vector<read_slot> slots = slots_of(lib);
    ASSERT_GE(slots.size(), 4u);
    ASSERT_EQ(slots.size() * 32, std::size_t(u16(lib, 14)) * 128) << "directory cut short";
    std::set<std::string> seen;
    for (const read_slot& s : slots) {
        if (s.slot == 0 || s.status != 0) continue;
        std::string name = display_of(s.stored);
        EXPECT_TRUE(seen.insert(name).second) << name << " twice";
        std::string data = blocks_of(lib, s.index, s.length);
        bool old_data = old_members.count(name) && old_members[name] == data;
        bool file_data = from_files.count(name) && from_files[name] == data;
        EXPECT_TRUE(old_data || file_data) << name << " holds other data";
    }
    for (const auto& [name, data] : old_members)
        EXPECT_TRUE(seen.count(name)) << name << " is gone";
    if (!old_lib.empty()) {
        std::size_t directory_end = std::size_t(u16(old_lib, 14)) * 128;
        ASSERT_GE(lib.size(), old_lib.size());
        EXPECT_EQ(lib.compare(directory_end, old_lib.size() - directory_end, old_lib, directory_end,
                              old_lib.size() - directory_end),
                  0)
            << "old member data changed";
    }
}

std::map<std::string, long> read_counts(const std::string& path) {
    std::map<std::string, long> counts;
    std::istringstream in(read_file(path));
    std::string kind;
    long n;
    while (in >> kind >> n) counts[kind] = n;
    return counts;
}

// The test's name shows the scenario, not the bytes of its files.
void PrintTo(const sweep_case& c, std::ostream* os) {
    *os << c.name;
}

class FaultSweep : public testing::TestWithParam<sweep_case> {};

TEST_P(FaultSweep, EveryFailedCallEndsCleanlyAndSaysSo) {
    const sweep_case& c = GetParam();
    scratch_dir root;
    const std::string work = root / "work", outside = root / "outside.txt";
    const std::string sentinel = "beside the run's directory, never to change\n";
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    write_file(outside, sentinel);
    auto run_with = [&](const std::vector<std::string>& env) {
        // A run that hangs is killed, and its status then fails the checks;
        // an extract of 40 members takes some 30 ms under the sanitizers.
        std::vector<std::string> argv{"/usr/bin/timeout", "-s", "KILL", "20", "/usr/bin/env"};
        argv.insert(argv.end(), env.begin(), env.end());
        argv.push_back(c.moxx ? moxx_faults_binary_path() : faults_binary_path());
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        return run_program(work, argv, c.input);
    };

    put_snapshot(work, c.files);
    run_result clean = run_with({"MOX_FAULT_COUNTS=" + (root / "counts")});
    ASSERT_EQ(clean.status, 0) << clean.out;
    ASSERT_EQ(clean.err, "");
    ASSERT_FALSE(says_failure(clean)) << clean.out;
    const snapshot clean_after = take_snapshot(work);
    std::map<std::string, long> counts = read_counts(root / "counts");
    std::remove((root / "counts").c_str());
    ASSERT_GT(counts["write"], 0);

    std::set<std::string> allowed;
    for (const auto& [name, bytes] : c.files) allowed.insert(name);
    for (const auto& [name, bytes] : clean_after) allowed.insert(name);

    bool had_library = c.files.count("lib.lbr") != 0;
    // The invariants of one injected run. With `removal_failed`, removing
    // the scratch file failed as well: a file may then stay, if the run
    // says that it could not remove it.
    auto check = [&](const run_result& r, bool removal_failed) {
        snapshot after = take_snapshot(work);
        ASSERT_TRUE(r.status == 0 || r.status == 1 || (c.moxx && r.status == 2)) << r.status << "\n"
                                                                                 << r.out << r.err;
        bool said = says_failure(r);
        if (r.status != 0) {
            EXPECT_TRUE(said) << r.out;
        }
        // Nothing hidden: a run that says nothing did all of the clean run.
        if (!said) {
            EXPECT_EQ(r.out, clean.out);
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(after == clean_after) << "files differ, nothing said:\n" << r.out;
        }
        auto announced = [&](const std::string& name) {
            return removal_failed &&
                   (r.out + r.err).find("can't remove " + name) != std::string::npos;
        };
        for (const auto& [name, bytes] : after)
            EXPECT_TRUE(allowed.count(name) || announced(name)) << name << " left behind\n"
                                                                << r.out;
        // Extracted files and moxx's outputs appear whole or not at all: as
        // the clean run left them, or as they were.
        bool whole_outputs = c.moxx || c.args[0] == "e";
        for (const auto& [name, bytes] : after)
            if (whole_outputs && name != "lib.lbr" && !announced(name)) {
                bool whole = clean_after.count(name) && clean_after.at(name) == bytes;
                bool kept = c.files.count(name) && c.files.at(name) == bytes;
                EXPECT_TRUE(whole || kept) << name << " is part of a file\n" << r.err;
            }
        for (const auto& [name, bytes] : c.files) {
            bool output = (c.args[0] == "e" || c.args[0] == "extract") && name != "lib.lbr";
            if (name != "lib.lbr" && !output) {
                EXPECT_TRUE(after.count(name) && after[name] == bytes) << name << " changed";
            }
        }
        if (announced("lib.lbr")) {
            // The new library that could not go, as the run said.
        } else if (c.rule == KEPT) {
            EXPECT_TRUE(after.count("lib.lbr") && after["lib.lbr"] == c.files.at("lib.lbr"))
                << "library changed\n"
                << r.out;
        } else if (c.rule == OLD_OR_NEW) {
            ASSERT_TRUE(after.count("lib.lbr")) << r.out;
            EXPECT_TRUE(after["lib.lbr"] == c.files.at("lib.lbr") ||
                        after["lib.lbr"] == clean_after.at("lib.lbr"))
                << "neither the old nor the new library\n"
                << r.out;
        } else if (after.count("lib.lbr")) {
            expect_sound_add(c.files, after["lib.lbr"]);
        } else {
            EXPECT_FALSE(had_library) << "the library is gone\n" << r.out;
        }
        EXPECT_EQ(dir_names(root.path), (std::vector<std::string>{"outside.txt", "work"}));
        EXPECT_EQ(read_file(outside), sentinel);
    };

    long runs = 0, reported = 0;
    auto started = std::chrono::steady_clock::now();
    for (const auto& [kind, calls] : counts) {
        std::vector<std::string> errors{"EIO"};
        if (kind == "write") errors.insert(errors.end(), {"ENOSPC", "EFBIG", "EINTR"});
        if (kind == "read") errors.push_back("EINTR");
        if (kind == "copy") errors.insert(errors.end(), {"ENOMEM", "ENOSPC", "EINTR"});
        for (long n = 1; n <= calls; ++n)
            for (const std::string& error : errors) {
                std::string fault = kind + ":" + std::to_string(n) + ":" + error;
                SCOPED_TRACE(c.name + ", " + fault);
                put_snapshot(work, c.files);
                run_result r = run_with({"MOX_FAULT=" + fault});
                ++runs;
                if (error == "EINTR" || kind == "copy") {
                    // Retried, or taken over by the buffer: nothing of the
                    // run may differ.
                    EXPECT_EQ(r.out, clean.out);
                    EXPECT_EQ(r.err, "");
                    EXPECT_EQ(r.status, 0);
                    EXPECT_TRUE(take_snapshot(work) == clean_after);
                    continue;
                }
                reported += says_failure(r);
                check(r, false);
                if (HasFatalFailure()) return;
                // A run that ended early may have had a scratch file to
                // remove: the removal fails too.
                if (r.status == 0 || kind == "unlink" || !c.scratch) continue;
                SCOPED_TRACE("and unlink:1:EIO");
                put_snapshot(work, c.files);
                run_result twice = run_with({"MOX_FAULT=" + fault + ",unlink:1:EIO"});
                ++runs;
                EXPECT_NE(twice.status, 0);
                check(twice, true);
                if (HasFatalFailure()) return;
            }
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::string summary;
    for (const auto& [kind, calls] : counts)
        if (calls) summary += " " + kind + "=" + std::to_string(calls);
    std::cout << "[ sweep    ] " << c.name << ": " << runs << " injected runs in " << seconds
              << " s; calls of the clean run:" << summary << std::endl;
    // The sweep reached calls whose failure the run had to report.
    EXPECT_GT(reported, 0);
}

INSTANTIATE_TEST_SUITE_P(Functions, FaultSweep, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<sweep_case>& info) {
                             return info.param.name;
                         });

} // namespace
