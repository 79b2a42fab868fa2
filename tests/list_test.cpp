#include <gtest/gtest.h>

#include "harness.h"

namespace {

// demo.lbr of 8 slots: FOO.C at block 2 (3 blocks), a deleted slot,
// README at block 6 (10 blocks), slots 4 to 7 unused.
std::string demo_library() {
    test_entry foo{0x00, fcb("FOO", "C"), 2, 3, ""};
    test_entry gone{0xFE, fcb("OLD", "TXT"), 5, 1, ""};
    test_entry readme{0x00, fcb("README"), 6, 10, ""};
    return lay_out_directory(8, {foo, gone, readme}) + std::string(16 * 128 - 256, 'x');
}

TEST(List, PrintsTheDirectoryByteForByte) {
    scratch_dir dir;
    write_file(dir / "demo.lbr", demo_library());
    run_result r = run_mox(dir.path, {"l", "demo"});
    EXPECT_EQ(r.out, crlf("Name         Index    Length (128 byte blocks)\n"
                          "Directory       0         2\n"
                          "foo.c           2         3\n"
                          "readme.         6        10\n"
                          "-----------------------------\n"
                          "Total blocks             15\n"
                          "\n"
                          "Library demo.lbr has 8 slots, 1 deleted, 2 active, 4 unused\n"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "demo.lbr"), demo_library());
}

} // namespace
