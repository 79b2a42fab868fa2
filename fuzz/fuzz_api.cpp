// libFuzzer target: the public library (include/mox/mox.h) on arbitrary
// bytes as a library file, opened both ways: its entries, each member as
// stored and decoded, and the test. A finding is a crash, a sanitizer
// report, a leak, a hang (-timeout) or a failed check:
//   - a library that opens lists its entries and tests without a failure
//     (the file is there and readable: every refusal is the bytes');
//   - a member's stored bytes are what the file holds of its blocks, all
//     of them exactly when it is whole;
//   - a member whose decoded size is known decodes to that many bytes, a
//     stored one to its stored size;
//   - the test finds a problem in a library with a member that is not
//     whole or whose CRC is wrong.
// Run it from build-fuzz (fuzz/run builds the targets there):
//   build-fuzz/api_fuzz -max_total_time=60 -timeout=5
#include <mox/mox.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "decoded_checks.h"

namespace {

constexpr const char* TARGET = "api_fuzz";

void check(bool ok, const char* what) {
    fuzz_check(TARGET, ok, what);
}

// The file that each input becomes, made once.
const std::string& library_file() {
    static const std::string name = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/api-fuzz-XXXXXX";
        int fd = mkstemp(pattern.data());
        check(fd >= 0, "no scratch file");
        close(fd);
        return pattern;
    }();
    return name;
}

int64_t bytes_through(mox::Status (*read)(const mox::Library&, const mox::Entry&, const mox::Sink&),
                      const mox::Library& lib, const mox::Entry& e, bool& ok) {
    int64_t count = 0;
    ok = read(lib, e, [&](const unsigned char*, std::size_t n) {
             count += int64_t(n);
             return mox::Status{};
         }).ok;
    return count;
}

void look(const mox::Library& lib) {
    std::vector<mox::Entry> entries;
    check(mox::list_entries(lib, entries).ok, "a library that opened could not be listed");
    bool damaged = false;
    for (mox::Entry& e : entries) {
        bool ok = false;
        int64_t stored = bytes_through(mox::read_stored, lib, e, ok);
        check(ok, "a member's blocks could not be read");
        int64_t blocks = int64_t(e.blocks) * 128;
        check(stored <= blocks && (stored == blocks) == e.whole, "stored bytes against whole");
        damaged = damaged || !e.whole || e.crc == mox::Crc::wrong;
        if (!mox::decoded_size(lib, e)) continue;
        int64_t decoded = bytes_through(mox::read_decoded, lib, e, ok);
        check(ok && decoded == e.decoded_size, "decoded bytes against the decoded size");
        check(e.method != mox::Method::stored || decoded == e.stored_size,
              "a stored member decoded to other than its size");
    }
    std::vector<mox::Problem> problems;
    check(mox::test_library(lib, problems).ok, "a library that opened could not be tested");
    check(!damaged || !problems.empty(), "a damaged member passed the test");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& name = library_file();
    std::FILE* file = std::fopen(name.c_str(), "wb");
    check(file && std::fwrite(data, 1, size, file) == size && std::fclose(file) == 0,
          "the scratch file could not be written");
    for (mox::Access access : {mox::Access::read_only, mox::Access::update}) {
        mox::Library lib;
        if (mox::open_library(name, access, lib)) look(lib);
    }
    return 0;
}
