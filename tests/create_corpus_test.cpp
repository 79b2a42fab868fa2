// Every member of the real libraries, decoded, made into new libraries by
// each method and by --best: moxx test calls each sound, and moxx extract
// gives every file back byte for byte.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "codec/encode.h"
#include "harness.h"

namespace {

// A name of the test's own for the n-th file, keeping an extension of up to
// three letters and digits, so that the kinds' names meet extensions of
// every length, none included.
std::string file_name_for(int n, const std::string& original) {
    std::string ext;
    std::size_t dot = original.rfind('.');
    if (dot != std::string::npos) ext = original.substr(dot + 1);
    bool plain = !ext.empty() && ext.size() <= 3;
    for (char c : ext) plain = plain && std::isalnum(static_cast<unsigned char>(c));
    char base[16];
    std::snprintf(base, sizeof base, "f%05d", n);
    return plain ? std::string(base) + "." + ext : base;
}

// Each real library's members, decoded, under names of the test's own, in
// folders in0, in1, ... of `work`; how many members in all in `n`.
std::vector<std::map<std::string, std::string>> decoded_sets(const scratch_dir& work, int& n) {
    std::vector<std::string> libraries = copy_libraries(corpus_dir(), work / "corpus");
    std::vector<std::map<std::string, std::string>> sets;
    n = 0;
    for (const std::string& lib : libraries) {
        scratch_dir x;
        run_moxx(x.path, {"extract", work / ("corpus/" + lib)});
        std::map<std::string, std::string> set;
        for (const auto& [name, facts] : files_under(x.path)) {
            // A damaged compressed member is kept as stored: a file that a
            // library holds would be just as damaged.
            const std::string& b = facts.bytes;
            if (b.size() >= 2 && b[0] == '\x76' && (b[1] & 0xFC) == 0xFC) continue;
            set[file_name_for(++n, name)] = b;
        }
        if (!set.empty()) sets.push_back(std::move(set));
    }
    for (std::size_t i = 0; i < sets.size(); ++i) {
        std::string folder = work / ("in" + std::to_string(i));
        std::filesystem::create_directory(folder);
        for (const auto& [name, bytes] : sets[i]) write_file(folder + "/" + name, bytes);
    }
    return sets;
}

TEST(CreateCorpus, EveryMemberComesBackFromEachMethod) {
    SKIP_WITHOUT_CORPUS();
    scratch_dir work;
    int n = 0;
    std::vector<std::map<std::string, std::string>> sets = decoded_sets(work, n);
    ASSERT_GT(n, 1000) << "the corpus gave too few members";
    const std::pair<const char*, MemberKind> methods[] = {{"--squeeze", KIND_SQUEEZED},
                                                          {"--crunch", KIND_CRUNCHED},
                                                          {"--lzh", KIND_LZH_CRUNCHED},
                                                          {"--best", KIND_PLAIN}};
    for (const auto& [option, kind] : methods) {
        if (kind != KIND_PLAIN && !encodable(kind)) {
            ADD_FAILURE() << option << ": this build makes no " << kind_name(kind) << " members";
            continue;
        }
        int compressed = 0;
        for (std::size_t i = 0; i < sets.size(); ++i) {
            std::string tag = std::string(option + 2) + std::to_string(i);
            SCOPED_TRACE(tag);
            std::string lib = work / (tag + ".lbr");
            run_result made =
                run_moxx(work.path, {"create", option, lib, work / ("in" + std::to_string(i))});
            ASSERT_EQ(made.status, 0) << made.err;
            compressed += count_of(made.out, "crunched)") + count_of(made.out, "squeezed)");
            run_result test = run_moxx(work.path, {"test", lib});
            EXPECT_EQ(test.out, lib + ": sound, " + std::to_string(sets[i].size()) +
                                    (sets[i].size() == 1 ? " member\n" : " members\n"));
            scratch_dir out;
            run_result x = run_moxx(out.path, {"extract", lib});
            ASSERT_EQ(x.status, 0) << x.out << x.err;
            auto files = files_under(out.path);
            ASSERT_EQ(files.size(), sets[i].size());
            for (const auto& [name, bytes] : sets[i])
                EXPECT_TRUE(files.count(name) && files[name].bytes == bytes) << name;
        }
        // Most real members are text and code that every method makes smaller.
        EXPECT_GT(compressed, n / 2) << option;
    }
}

// A tar file of each library's members becomes through convert the
// library that create makes of the same files.
TEST(CreateCorpus, ATarOfTheMembersConvertsToWhatCreateMakes) {
    SKIP_WITHOUT_CORPUS();
    if (run_shell("/", "command -v bsdtar >/dev/null").status != 0)
        SKIP_WITHOUT_TOOL("bsdtar is not installed");
    scratch_dir work;
    int n = 0;
    std::vector<std::map<std::string, std::string>> sets = decoded_sets(work, n);
    ASSERT_GT(n, 1000) << "the corpus gave too few members";
    for (std::size_t i = 0; i < sets.size(); ++i) {
        std::string in = "in" + std::to_string(i);
        SCOPED_TRACE(in);
        // In name order, as create takes a folder's files.
        std::string list;
        for (const auto& entry : sets[i]) list += entry.first + "\n";
        write_file(work / (in + ".list"), list);
        ASSERT_EQ(run_shell(work.path, "bsdtar -cf " + in + ".tar -C " + in + " -T " + in + ".list")
                      .status,
                  0);
        run_result made = run_moxx(work.path, {"create", in + "-made.lbr", in});
        ASSERT_EQ(made.status, 0) << made.err;
        run_result converted = run_moxx(work.path, {"convert", in + ".tar", in + "-tar.lbr"});
        ASSERT_EQ(converted.status, 0) << converted.err;
        EXPECT_TRUE(read_file(work / (in + "-made.lbr")) == read_file(work / (in + "-tar.lbr")));
    }
}

} // namespace
