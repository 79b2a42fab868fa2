// Which members the names of a run choose: by the name in the directory or
// by the name that a compressed member's header gives, and what to say of a
// name that chose nothing.
#include "choose.h"

#include "../platform/console.h"

namespace {

// How many active members `typed` with ".*" added would choose: a name
// without '.' chooses only members without an extension, which is seldom
// what was meant.
int chosen_with_any_extension(const MoxxState& run, LoadedLibrary& lib, const std::string& typed) {
    mox::Names any;
    if (typed.find('.') != std::string::npos || !mox::add_name(any, typed + ".*")) return 0;
    int count = 0;
    for (std::size_t i = 1; i < slot_count(lib); ++i)
        if (is_active(lib, i) && member_chosen(run, any, lib, i)) ++count;
    return count;
}

// Under --raw: the stored names of the active members whose decoded name
// name `i` would choose.
std::vector<std::string> stored_as(LoadedLibrary& lib, const mox::Names& names, std::size_t i) {
    std::vector<std::string> found;
    for (std::size_t slot = 1; slot < slot_count(lib); ++slot) {
        if (!is_active(lib, slot)) continue;
        std::string stored;
        mox::Entry m = facts_of(lib, slot, false);
        if (mox::decoded_stored_form(m.decoded_name, stored) &&
            mox::picks_stored_form(names, i, stored))
            found.push_back(m.name);
    }
    return found;
}

} // namespace

bool member_chosen(const MoxxState& run, mox::Names& names, LoadedLibrary& lib, std::size_t slot) {
    if (mox::name_count(names) == 0) return true;
    return mox::picks(names, facts_of(lib, slot, false), !run.raw);
}

void report_not_chosen(MoxxState& run, LoadedLibrary& lib, const mox::Names& names) {
    for (std::size_t i = 0; i < mox::name_count(names); ++i) {
        if (mox::picked(names, i)) continue;
        const char* typed = mox::typed_name(names, i).c_str();
        std::vector<std::string> stored;
        if (run.raw) stored = stored_as(lib, names, i);
        int more = chosen_with_any_extension(run, lib, typed);
        if (!stored.empty()) {
            std::string others;
            if (stored.size() > 1) others = " and " + std::to_string(stored.size() - 1) + " more";
            complain("%s: %s: not in the library (stored as %s%s)", name_of(lib), typed,
                     con_shown(stored[0], CON_ERR).c_str(), others.c_str());
        } else if (more > 0)
            complain("%s: %s: not in the library (%s.* would select %d)", name_of(lib), typed,
                     typed, more);
        else
            complain("%s: %s: not in the library", name_of(lib), typed);
        note_status(run, STATUS_PROBLEM);
    }
}
