// The choice of members by name, and the host file name that a member's
// name gives. A set of Names is made from what a user typed: member names
// ("read.me") and patterns ("*.doc", "read.?"), each as one CP/M name. It
// then picks members by their stored name or by the name that a compressed
// member's header gives, marking each typed name that picked one, and
// says afterwards which names picked nothing.
//
// Nothing here prints, prompts, ends the process or touches a disk.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <mox/mox.h>

namespace mox {

// The names that a run was given, in the order they were added.
class Names {
  public:
    Names();
    ~Names();
    Names(Names&&) noexcept;
    Names& operator=(Names&&) noexcept;
    Names(const Names&) = delete;
    Names& operator=(const Names&) = delete;
    struct State;

  private:
    std::unique_ptr<State> state_;
    friend State& state_of(Names&);
    friend const State& state_of(const Names&);
};

// Adds a member name or pattern as typed (letter case does not matter; '*'
// stands for the rest of the name or of the extension). False, with
// `names` left as it was, when it names no member: no CP/M name, a
// directory part, a NUL byte.
bool add_name(Names& names, const std::string& typed);
// How many names were added.
std::size_t name_count(const Names& names);
// Name `i` (below name_count) as it was typed.
const std::string& typed_name(const Names& names, std::size_t i);

// Whether the names pick `entry` (every member when there are none): by
// its stored name and, with `by_decoded`, by its decoded name too where
// that is a CP/M name exactly. A name picks by the name shown, a pattern by
// the stored form. Marks every name that picked it, by either name. An
// entry whose stored_name is not 11 characters long is picked by no name.
bool picks(Names& names, const Entry& entry, bool by_decoded);
// Whether name `i` picked a member since the names were made or last
// cleared; a name repeated counts as picked where its first occurrence did.
bool picked(const Names& names, std::size_t i);
// Forgets which names picked a member, for the next library.
void clear_picked(Names& names);

// The stored form (11 characters, blank padded, as Entry::stored_name) of
// a decoded name: false where it has none, shows as another name, or holds
// a wildcard.
bool decoded_stored_form(const std::string& decoded, std::string& stored);
// Whether name `i`, a name or a pattern, picks a member of the stored form
// `stored` (11 characters, as Entry::stored_name; false for another
// length). Marks nothing.
bool picks_stored_form(const Names& names, std::size_t i, const std::string& stored);

// The file name on this host for a member's name (Entry::name, or a
// decoded name): each byte that cannot stand in a plain file name here
// becomes '_'. Member names come from the library file, outside input.
std::string host_file_name(const std::string& member_name);
// Whether a name that host_file_name gave still names no plain file here
// (empty, ".", "..", a device name of the host): no file is to be made
// under it.
bool names_no_plain_file(const std::string& host_name);
// The name with each ASCII capital lowered, and no other byte changed: the
// form in which CP/M names, and the names of a host that ignores case,
// compare equal.
std::string lowered_name(const std::string& name);

} // namespace mox
