// moxx test: every check that one pass over a library can make, one line per
// problem and a summary line per library.
#include "../platform/console.h"
#include "shared.h"

namespace {

// One library's test: what it found so far, and the blocks of the members.
struct Test {
    explicit Test(LoadedLibrary& of) : lib(of) {}
    LoadedLibrary& lib;
    int problems = 0;
    std::vector<mox::Extent> spans; // of members with blocks, `who` in `names`
    std::vector<std::string> names;
    mox::TakenBlocks decoded_spans;

    void problem(const std::string& what) {
        say("%s: %s", name_of(lib), what.c_str());
        ++problems;
    }
};

// The checks of one member, `n` its name as shown; a decoding where its
// blocks were not decoded for another member.
void test_member(Test& t, std::size_t slot) {
    LoadedLibrary& lib = t.lib;
    auto problem = [&](const std::string& what) { t.problem(what); };
    char text[160];
    std::vector<unsigned char> held;
    mox::Entry m = facts_of(lib, slot, true, &held);
    const std::string n = con_shown(m.name);
    if (m.blocks > 0 && m.index < mox::directory_blocks(lib.library)) {
        std::snprintf(text, sizeof text, "starts at block %u, inside the directory",
                      unsigned(m.index));
        problem(n + ": " + text);
    }
    if (m.in_file < m.blocks) {
        std::snprintf(text, sizeof text, "blocks %u to %u, the file holds %u of them: cut short",
                      unsigned(m.index), unsigned(m.index + m.blocks - 1), m.in_file);
        problem(n + ": " + text);
    }
    if (m.crc == mox::Crc::wrong) {
        std::snprintf(text, sizeof text, "CRC wrong: 0x%04X stored, 0x%04X computed",
                      unsigned(m.crc_stored), unsigned(m.crc_computed));
        problem(n + ": " + text);
    }
    // Reserved bytes that hold no stamps have no pad count either: the
    // size is then the member's blocks, and the library is none the worse.
    if (m.pad >= 128) say("%s: %s: pad count %d ignored", name_of(lib), n.c_str(), m.pad);
    // Blocks that another member holds are decoded once, for the first:
    // the overlap is reported after the members.
    uint32_t end = m.index + m.in_file;
    if (mox::decodable(m.method) && !t.decoded_spans.taken_by(m.index, end)) {
        t.decoded_spans.take(m.index, end, n);
        std::vector<unsigned char> out;
        const unsigned char* data = member_bytes(lib, m, held);
        mox::DecodeResult tried =
            data ? mox::decode_within(lib.budget, data, m.in_file_bytes, out) : mox::DecodeResult{};
        std::string kind = mox::kind_name(m.method);
        if (!data)
            problem(n + ": " + kind + " data not checked: the member can't be read");
        else if (tried.outcome == mox::Decoding::unchecked)
            problem(n + ": " + kind +
                    " data not checked: the bound on work for the library is spent");
        else if (tried.outcome == mox::Decoding::damaged)
            problem(n + ": " + kind + " data damaged: " + tried.why);
    }
    if (m.blocks > 0) {
        t.spans.push_back({m.index, m.index + m.blocks, t.names.size()});
        t.names.push_back(n);
    }
}

int test_library(LoadedLibrary& lib) {
    Test t(lib);
    auto problem = [&](const std::string& what) { t.problem(what); };
    for (const std::string& fault : mox::entry0_faults(lib.library)) problem(fault);
    mox::DirectoryCrc crc = mox::directory_crc(lib.library);
    if (crc.state == mox::Crc::wrong) {
        char text[160];
        std::snprintf(text, sizeof text, "directory CRC wrong: 0x%04X stored, 0x%04X computed",
                      unsigned(crc.stored), unsigned(crc.computed));
        problem(text);
    }
    unsigned members = 0;
    for (std::size_t i = 1; i < slot_count(lib); ++i) {
        if (!is_active(lib, i)) continue;
        ++members;
        test_member(t, i);
    }
    for (const auto& [who, whom] : mox::overlaps(std::move(t.spans)))
        problem(t.names[who] + ": overlaps " + t.names[whom]);
    int problems = t.problems;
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
        if (!load_library(run, name, lib, mox::Look::heads)) continue;
        if (test_library(lib) > 0) note_status(run, STATUS_PROBLEM);
        unload_library(run, lib);
    }
    return run.status;
}
