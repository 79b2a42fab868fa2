// Entry 0 decides whether a file is a library at all (check_library, by the
// strict rules): every real library meets them; text, images and programs
// that happen to carry a library's name do not.
#include "whole_directory.h"

#include <algorithm>

#include "../platform/platform.h"

namespace {

// Why a read of the library failed, in the host's words where it refused.
std::string read_failure(const char* what, long got) {
    return std::string("can't read ") + what + ": " +
           (got < 0 ? plat_failure_reason() : std::string("it ended early"));
}

} // namespace

std::string load_whole_directory(int handle, whole_directory& out) {
    out = whole_directory{};
    out.file_size = plat_file_size(handle);
    if (out.file_size < 0) return "can't find the size of the file: " + plat_failure_reason();
    // One read takes a directory of the size that most libraries have;
    // only a larger one needs a second.
    constexpr int64_t FIRST_READ = int64_t(MAX_DIRECTORY_BLOCKS) * BLOCK_SIZE;
    out.bytes.resize(std::size_t(std::min(out.file_size, FIRST_READ)));
    long got = plat_read_at(handle, out.bytes.data(), out.bytes.size(), 0);
    if (got != long(out.bytes.size())) return read_failure("the file", got);
    DirectoryEntry zero{};
    if (got >= ENTRY_SIZE) decode_entry(out.bytes.data(), zero);
    switch (check_library(zero, std::size_t(got), out.file_size, LibraryRules{})) {
    case LibraryVerdict::too_short:
        return "too short to hold a directory";
    case LibraryVerdict::not_a_library:
        return "not a library (no directory entry at its start)";
    case LibraryVerdict::cut_short:
        return "cut short: the directory has " + std::to_string(zero.length) +
               (zero.length == 1 ? " block" : " blocks") + ", the file holds " +
               std::to_string(out.file_size) + " bytes";
    case LibraryVerdict::no_size: // the size is known already
    case LibraryVerdict::too_large:
    case LibraryVerdict::library:
        break;
    }
    int64_t size = int64_t(zero.length) * BLOCK_SIZE;
    std::size_t have = out.bytes.size();
    out.bytes.resize(std::size_t(size));
    if (out.bytes.size() > have) {
        long more =
            plat_read_at(handle, out.bytes.data() + have, out.bytes.size() - have, int64_t(have));
        if (more != long(out.bytes.size() - have)) return read_failure("the directory", more);
    }
    std::size_t slots = std::size_t(size) / ENTRY_SIZE;
    out.entries.resize(slots);
    for (std::size_t i = 0; i < slots; ++i)
        decode_entry(out.bytes.data() + i * ENTRY_SIZE, out.entries[i]);
    return "";
}
