// What a listing costs a library of very many members: its memory stays
// that of a small one, since the listing goes out as it is made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness.h"

namespace {

// The peak resident memory (KiB) of a run of moxx with standard output
// thrown away; -1 where it did not end with status 0.
long peak_kib_of_moxx(const std::string& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv{MOXX_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t child = fork();
    if (child == 0) {
        // A sanitized build keeps what is freed in quarantine, 256 MiB of it:
        // memory that the run no longer holds, which would count here.
        const char* asan = std::getenv("ASAN_OPTIONS");
        std::string options = std::string(asan ? asan : "") + ":quarantine_size_mb=1";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        exec_in(dir, argv);
    }
    int status = 0;
    rusage use{};
    if (child < 0 || wait4(child, &status, 0, &use) != child) return -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return use.ru_maxrss;
}

} // namespace

// The largest directory that the format allows, 65535 blocks: entry 0 and
// 262,139 empty members, in a file of 16 MiB.
TEST(MoxxListCost, ManyEmptyMembersListInLittleMemory) {
    scratch_dir dir;
    const int slots = 65535 * 4;
    std::string lib(std::size_t(16) << 20, '\x1a');
    for (int i = 0; i < slots; ++i) {
        char* e = &lib[std::size_t(i) * 32];
        std::fill(e, e + 32, '\0');
        const std::string number = std::to_string(i);
        std::string name = i == 0 ? std::string(11, ' ') : fcb("M" + number, "TXT");
        std::copy(name.begin(), name.end(), e + 1);
        e[14] = e[15] = char(0xFF); // entry 0: 65535 blocks
        if (i > 0) e[12] = e[13] = char(0xFF), e[14] = e[15] = 0;
    }
    lib[12] = lib[13] = 0;
    write_file(dir / "many.lbr", lib);
    run_result head = run_shell(dir.path, "\"$MOXX\" list many.lbr | head -c 300");
    EXPECT_EQ(head.out.rfind("many.lbr: 262140 slots, 262139 active, 0 deleted, 0 unused", 0), 0u)
        << head.out;
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the peak memory of a run under AddressSanitizer is mostly its shadow and "
                    "quarantine, not the program's";
#endif
    // Each listing's output is some 30 and 100 MB; held whole, a JSON
    // listing peaked at 673 MB.
    for (const auto& args : {std::vector<std::string>{"list", "many.lbr"},
                             std::vector<std::string>{"list", "--all", "--json", "many.lbr"}}) {
        long kib = peak_kib_of_moxx(dir.path, args);
        EXPECT_GT(kib, 0) << args.back();
        EXPECT_LT(kib, 120 * 1024) << ::testing::PrintToString(args);
    }
}
