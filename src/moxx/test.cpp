// moxx test: every check that one pass over a library can make, one line per
// problem and a summary line per library.
#include <algorithm>

#include "../platform/platform.h"
#include "moxx.h"

namespace {

struct Span {
    uint32_t start, end; // blocks, end exclusive
    std::string name;
};

int test_library(LoadedLibrary& lib) {
    int problems = 0;
    auto problem = [&](const std::string& what) {
        say("%s: %s", name_of(lib), what.c_str());
        ++problems;
    };
    char text[160];
    for (const std::string& fault : entry0_faults(entries_of(lib)[0])) problem(fault);
    uint16_t stored = stamp_u16(entries_of(lib)[0].reserved, STAMP_CRC);
    if (directory_crc_state(lib) == CRC_WRONG) {
        std::vector<unsigned char> bytes = directory_bytes(lib.library.directory);
        std::snprintf(text, sizeof text, "directory CRC wrong: 0x%04X stored, 0x%04X computed",
                      unsigned(stored), unsigned(directory_crc(bytes.data(), bytes.size())));
        problem(text);
    }
    uint32_t directory_blocks = entries_of(lib)[0].length;
    std::vector<Span> spans;
    ExtentSet decoded_spans;
    unsigned members = 0;
    for (std::size_t i = 1; i < entries_of(lib).size(); ++i) {
        const DirectoryEntry& e = entries_of(lib)[i];
        if (e.status != ACTIVE) continue;
        ++members;
        std::vector<unsigned char> held;
        MemberFacts m = facts_of(lib, int(i), true, &held);
        const std::string n = con_shown(m.name);
        if (m.blocks > 0 && e.index < directory_blocks) {
            std::snprintf(text, sizeof text, "starts at block %u, inside the directory",
                          unsigned(e.index));
            problem(n + ": " + text);
        }
        if (m.in_file < m.blocks) {
            std::snprintf(text, sizeof text,
                          "blocks %u to %u, the file holds %u of them: cut short",
                          unsigned(e.index), unsigned(e.index + m.blocks - 1), m.in_file);
            problem(n + ": " + text);
        }
        // A wrong CRC was computed over the whole member, which facts_of
        // read and holds.
        if (m.crc == CRC_WRONG) {
            std::snprintf(text, sizeof text, "CRC wrong: 0x%04X stored, 0x%04X computed",
                          unsigned(stamp_u16(e.reserved, STAMP_CRC)),
                          unsigned(member_crc(member_bytes(lib, m, held), m.blocks)));
            problem(n + ": " + text);
        }
        // Reserved bytes that hold no stamps have no pad count either: the
        // size is then the member's blocks, and the library is none the worse.
        if (m.pad >= BLOCK_SIZE)
            say("%s: %s: pad count %d ignored", name_of(lib), n.c_str(), m.pad);
        // Blocks that another member holds are decoded once, for the first:
        // the overlap is reported below.
        if (decodable(m.kind) && !decoded_spans.taken_by(e.index, e.index + m.in_file)) {
            decoded_spans.take(e.index, e.index + m.in_file, n);
            Decoded out;
            const unsigned char* data = member_bytes(lib, m, held);
            DecodeAttempt tried =
                data ? decode_within_bound(lib, data, m.in_file_bytes, out) : DecodeAttempt{};
            if (!data)
                problem(n + ": " + kind_name(m.kind) +
                        " data not checked: the member can't be read");
            else if (tried.outcome == DECODE_UNCHECKED)
                problem(n + ": " + kind_name(m.kind) +
                        " data not checked: the bound on work for the library is spent");
            else if (tried.outcome == DECODE_DAMAGED)
                problem(n + ": " + kind_name(m.kind) + " data damaged: " + tried.why);
        }
        if (m.blocks > 0) spans.push_back({uint32_t(e.index), uint32_t(e.index) + m.blocks, n});
    }
    // Sorted by start, a member overlaps another when it starts before the
    // furthest end of those before it.
    std::stable_sort(spans.begin(), spans.end(),
                     [](const Span& a, const Span& b) { return a.start < b.start; });
    std::size_t furthest = 0;
    for (std::size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].start < spans[furthest].end)
            problem(spans[i].name + ": overlaps " + spans[furthest].name);
        if (spans[i].end > spans[furthest].end) furthest = i;
    }
    if (problems == 0)
        say("%s: sound, %u member%s", name_of(lib), members, members == 1 ? "" : "s");
    else
        say("%s: %d problem%s, %u member%s", name_of(lib), problems, problems == 1 ? "" : "s",
            members, members == 1 ? "" : "s");
    return problems;
}

} // namespace

int test_command(MoxxState& run) {
    for (const std::string& name : run.libraries) {
        LoadedLibrary lib;
        // Read as list reads it: the first block of each member, and the
        // whole member only where there is a CRC to check or data to decode.
        if (!load_library(run, name, lib, LOAD_HEADS)) continue;
        if (test_library(lib) > 0) note_status(run, STATUS_PROBLEM);
        unload_library(run, lib);
    }
    return run.status;
}
