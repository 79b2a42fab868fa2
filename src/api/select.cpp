// The choice of members by name over the model's selection, which mox's
// own runs use too: one rule of matching for both programs.
#include <mox/select.h>

#include "../library/library.h"
#include "../library/selection.h"

namespace mox {

// Keeps the names typed by the user and answers which members they pick, with the matching itself
// left to the model. Adding a name marks the lookup table as out of date, and the next pick that
// needs it builds it again, so a run of adds costs one build. Picks also need the names as
// changeable state, since clear_picked resets the found marks between runs.
struct Names::State {
    Selection selection;
    // The table of names is made again at the first pick after an add.
    bool indexed = false;
};

Names::Names() : state_(std::make_unique<State>()) {}
// Destroying the state needs State to be a complete type, which it is here.
Names::~Names() = default;
Names::Names(Names&&) noexcept = default;
Names& Names::operator=(Names&&) noexcept = default;

Names::State& state_of(Names& names) {
    return *names.state_;
}
const Names::State& state_of(const Names& names) {
    return *names.state_;
}

namespace {

void index_if_needed(Names::State& s) {
    if (s.indexed) return;
    index_names(s.selection);
    s.indexed = true;
}

} // namespace

bool add_name(Names& names, const std::string& typed) {
    Names::State& s = state_of(names);
    if (!add_member_name(s.selection, typed)) return false;
    // Reached only when the name was accepted; a refused one leaves the table in use.
    s.indexed = false;
    return true;
}

std::size_t name_count(const Names& names) {
    return state_of(names).selection.names.size();
}

const std::string& typed_name(const Names& names, std::size_t i) {
    return state_of(names).selection.names[i].typed;
}

bool picks(Names& names, const Entry& entry, bool by_decoded) {
    Names::State& s = state_of(names);
    // With no names typed, every member is picked. This comes before the length test, so it holds
    // for any stored name.
    if (s.selection.names.empty()) return true;
    if (entry.stored_name.size() != 11) return false;
    index_if_needed(s);
    // The model gets a bare pointer, hence the check for 11 characters above. An empty decoded
    // name is passed when the caller does not match by it.
    return stored_selected(s.selection, entry.stored_name.c_str(),
                           by_decoded ? entry.decoded_name : std::string());
}

bool picked(const Names& names, std::size_t i) {
    return name_found(state_of(names).selection, i);
}

void clear_picked(Names& names) {
    for (SelectedName& name : state_of(names).selection.names) name.found = false;
}

bool decoded_stored_form(const std::string& decoded, std::string& stored) {
    char form[11];
    if (!::decoded_stored_form(decoded, form)) return false;
    // The form has no terminator, so its length is given; blanks are kept.
    stored.assign(form, sizeof form);
    return true;
}

bool picks_stored_form(const Names& names, std::size_t i, const std::string& stored) {
    if (stored.size() != 11) return false;
    return ::picks_stored_form(state_of(names).selection, i, stored.c_str());
}

std::string host_file_name(const std::string& member_name) {
    return safe_file_name(member_name);
}

bool names_no_plain_file(const std::string& host_name) {
    return ::names_no_plain_file(host_name);
}

std::string lowered_name(const std::string& name) {
    return ascii_lowered(name);
}

} // namespace mox
