// The public library's state behind mox::Library, and what its files share.
#pragma once

#include <mox/mox.h>
#include <mox/read.h>

#include "../codec/kinds.h"
#include "../library/entry_facts.h"
#include "../library/library.h"
#include "../library/member_reader.h"

namespace mox {

struct Library::State {
    ::Library library;
    int64_t size = 0; // of the file at the open; a standalone file's in whole blocks
    // The file as far as members can reach, where it is in memory (see
    // Look): mapped, or else read into `read`; null where it is not.
    const unsigned char* data = nullptr;
    std::size_t data_size = 0;
    bool mapped = false;
    std::vector<unsigned char> read;
    bool standalone = false;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State();
};

Library::State& state_of(Library& library);
const Library::State& state_of(const Library& library);

// The public Date of a date the model keeps, and the public Method of a
// member's kind and back: the one conversion between the two sets of names.
Date date_of(const civil_time& when, bool has_time);
Method method_of(MemberKind kind);
MemberKind kind_of(Method method);

// The bytes of `span` of the library's file, to where the file ends, into
// `sink` through the one reader of members; fails with the sink's Status
// or with "can't read NAME: " and the host's words.
Status read_span(const Library::State& s, const MemberSpan& span, const Sink& sink);

// Takes `bytes` from what is left of a bound; false, and nothing left, when
// there are not that many.
bool spend(uint64_t& left, uint64_t bytes);

inline Status failed(std::string reason) {
    return Status{false, std::move(reason)};
}
// "can't read k.lbr: " and the host's words for the failure just met.
Status host_failed(const char* what, const std::string& name);

// The facts of one entry as the file holds them, for every reader.
inline EntryFacts facts_in(const Library::State& s, const DirectoryEntry& e) {
    return entry_facts(e, s.size);
}
// The entry's facts from the directory alone, into `entry` (each field
// set): no byte of the member read.
void describe(const DirectoryEntry& e, int slot, const EntryFacts& f, Entry& entry);
// What the first bytes of a member say of it: its method, and a compressed
// member's name, comment, version and stamp.
void read_header_facts(const unsigned char* head, std::size_t size, Entry& entry);

} // namespace mox
