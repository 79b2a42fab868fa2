// What extract writes and convert stores for a member: decoded where its
// kind is known and it decodes whole, else its bytes as the library holds
// them.
#include <mox/select.h>

#include <algorithm>
#include <cstdarg>

#include "shared.h"

namespace {

// The end-of-text mark, the fill of a member's partial last block.
constexpr unsigned char CTRL_Z = 0x1A;

// CP/M text ends at its first 0x1A and ends its lines with CR LF. A NUL
// before the end mark says that the member is no text: a program or data,
// which the conversion would cut at its first 0x1A byte.
bool is_cpm_text(const std::vector<unsigned char>& data) {
    for (unsigned char b : data) {
        if (b == CTRL_Z) return true;
        if (b == 0) return false;
    }
    return true;
}

std::vector<unsigned char> host_text(const std::vector<unsigned char>& data) {
    std::vector<unsigned char> text;
    text.reserve(data.size());
    for (std::size_t i = 0; i < data.size() && data[i] != CTRL_Z; ++i) {
        if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') continue;
        text.push_back(data[i]);
    }
    return text;
}

} // namespace

MemberOutput make_output(const MoxxState& run, LoadedLibrary& lib, const mox::Entry& m,
                         const char* member) {
    const unsigned char* data = member_data(lib, m);
    MemberOutput out;
    out.name = m.name;
    bool cut_short = m.in_file < m.blocks;
    std::string why;
    if (!run.raw && mox::decodable(m.method)) {
        std::vector<unsigned char> decoded;
        // A member cut short may still hold its coded data whole: the codes
        // and the sum end before the fill of its last block.
        mox::DecodeResult tried = mox::decode_within(lib.budget, data, m.in_file_bytes, decoded);
        if (tried.outcome == mox::Decoding::unchecked) {
            out.bound_spent = true;
            return out;
        }
        why = tried.why;
        if (why.empty()) {
            out.name = mox::lowered_name(m.decoded_name);
            out.bytes = std::move(decoded);
            out.decoded = true;
        }
    }
    if (cut_short)
        complain("%s: %s: cut short, %u of its %u blocks are in the file%s", name_of(lib), member,
                 m.in_file, m.blocks, out.decoded ? "; its coded data and checksum are whole" : "");
    else if (!why.empty())
        complain("%s: %s: %s data damaged (%s), kept as stored", name_of(lib), member,
                 mox::kind_name(m.method), why.c_str());
    out.whole = out.decoded || (!cut_short && why.empty());
    if (!out.decoded) {
        // Of a member cut short, whatever the file still holds.
        std::size_t size = m.in_file < m.blocks ? m.in_file_bytes : std::size_t(m.stored_size);
        out.bytes.assign(data, data + size);
    }
    bool stored_compressed = !out.decoded && m.method != mox::Method::stored;
    if (run.text && !stored_compressed) {
        if (is_cpm_text(out.bytes))
            out.bytes = host_text(out.bytes);
        else
            out.not_text = true;
    }
    return out;
}

bool in_run(const MoxxState& run, const LoadedLibrary& lib, std::size_t slot) {
    mox::SlotStatus status = mox::slot_status(lib.library, slot);
    return status == mox::SlotStatus::active || (run.deleted && status == mox::SlotStatus::deleted);
}

bool whole_or_said(LoadedLibrary& lib, const std::vector<std::string>& lost, std::size_t slot) {
    if (mox::slot_status(lib.library, slot) != mox::SlotStatus::deleted || lost[slot].empty())
        return true;
    // Not this run's failure: what the library no longer holds.
    complain("%s: %s (deleted): not whole, %s", name_of(lib),
             con_shown(facts_of(lib, slot, false).name, CON_ERR).c_str(), lost[slot].c_str());
    return false;
}

// The names tried for one name are the same for every member of it (in
// lower case), and a name once taken stays taken: the search goes on from
// the number that the last of them took, or a directory of many namesakes
// would cost the square of their number.
std::string distinct_name(NameTable& names, const std::string& host) {
    std::size_t dot = host.rfind('.');
    if (dot == 0 || dot == std::string::npos) dot = host.size();
    int& last = names.last_number[mox::lowered_name(host)];
    for (int n = last + 1;; ++n) {
        std::string name =
            n == 1 ? host : host.substr(0, dot) + "~" + std::to_string(n) + host.substr(dot);
        if (names.taken.insert(mox::lowered_name(name)).second) {
            last = n;
            return name;
        }
    }
}

// A deleted member's file says so by its name, and never takes a live
// member's: ".deleted" makes a name that no 8.3 name is. The second of one
// name in a run is ".deleted2", and so on: a count per name, since every
// name made ends in ".deleted" or in digits after it, and two names never
// meet. A search of the names made so far would cost a directory of many
// namesakes the cube of their number.
void name_as_deleted(MemberOutput& out, DeletedCounts& named) {
    std::string base = std::string(mox::without_trailing_dot(out.name)) + ".deleted";
    int n = ++named[base];
    out.name = n == 1 ? base : base + std::to_string(n);
}

void existing_file(MoxxState& run, const std::string& what, const char* not_done) {
    if (run.skip_existing) {
        ++run.skipped;
        return;
    }
    ++run.existing;
    complain("%s exists (--overwrite replaces it)%s", what.c_str(), not_done);
}

void summarize_writes(MoxxState& run) {
    if (run.existing == 0 && run.skipped == 0) return;
    auto count = [](uint64_t n) { return std::to_string(n); };
    std::string line = count(run.written) + " written";
    if (run.existing > 0)
        line += ", " + count(run.existing) +
                (run.existing == 1 ? " exists (--overwrite replaces it)"
                                   : " exist (--overwrite replaces them)");
    if (run.skipped > 0) line += ", " + count(run.skipped) + " skipped (they exist)";
    complain("%s", line.c_str());
    note_status(run, STATUS_PROBLEM);
}

void note_not_text(const LoadedLibrary& lib, const char* member, const MemberOutput& out) {
    if (out.not_text)
        complain("%s: %s: not text (a NUL before its end mark), written unchanged", name_of(lib),
                 member);
}
